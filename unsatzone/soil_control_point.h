// SoilControlPoint: the control point of the soil-water model, a component
// of unsatzonmodellklasse: the time series of one cell in up to seven point
// files (unsatzone/control_point.h, the files, headers and flush orders),
// one record per sub-interval.
//
// Start-up: the model reads the control cell with "[unsatzon_model]" and
// checks it at once (Check: row 0..nrows, 8; column 0..ncols, 9; "0 0" is
// none). Init, after the start state and its grids are registered, creates
// the files when the cell is set (row and column 1 or more) and lies in this
// process's region (62 when one cannot be created); without them the
// component is inactive.
//
// Per sub-interval: the solver's slice (BindSolver, once: the cell's
// capture, not with response units, whose members the solver does not
// compute), the capture cleared before the solver (ClearCapture), the
// records of every file after it (AddRecords; the full buffers flushed, 65
// when one cannot be appended to). FlushAll writes every buffer (end of the
// run, Ctrl-C "flush and go on").
#pragma once

#include <array>
#include <string>
#include <vector>

#include "frame/model_date.h"
#include "frame/teilmod.h"
#include "unsatzone/column_grid_solver.h"
#include "unsatzone/control_point.h"
#include "unsatzone/landuse_layer_grids.h"
#include "unsatzone/soil_cells.h"

class SoilControlPoint {
public:
    // model: the soil-water model, for the grid table and the log.
    explicit SoilControlPoint(teilmodellklasse& model) : model_(model) {}

    // What the model hands at start-up.
    struct Setup {
        SoilCells cells;
        int row = 0;                 // 1-based; 0: none
        int column = 0;
        int layers = 0;              // L
        int landuseLayers = 1;       // n_lu
        // Qbottom, Theta, hhyd, Otherdata, etr-detail, interflow (output
        // directory in front), then the temperature file with heat transfer.
        std::array<std::string, uzpoint::kControlFileCount> paths;
        bool temperature = false;    // heat transfer on: the temperature file
    };

    // The control cell read from "[unsatzon_model]".
    void Check(int row, int column) const;
    void Init(const Setup& setup);
    bool IsActive() const { return files_.Exists(); }
    const uzpoint::ControlPointFiles& Files() const { return files_; }
    uzpoint::ControlPointFiles& MutableFiles() { return files_; }

    // The solver's slice of `b`, whose stacks the records then read, and the
    // other-data grids. hrus: response units are in use. temperature: the
    // soil-temperature stack, recorded when `temperatureRecords`.
    void BindSolver(unsatkernels::ColumnGridBinding& b, const std::vector<LanduseLayerGrids>& layers, bool hrus,
                    double*** temperature, bool temperatureRecords);
    void ClearCapture() { capture_.computed = false; }
    void AddRecords(const ModelDate& date);
    void FlushAll();

private:
    void BindOtherData(const std::vector<LanduseLayerGrids>& layers);
    void AddColumnRecords(const ModelDate& date);

    teilmodellklasse& model_;
    Setup setup_;
    uzpoint::ControlPointFiles files_;
    uzpoint::ControlCellCapture capture_;  // filled by the solver
    // Bound with the solver's slice.
    const unsatkernels::ColumnGridBinding* columns_ = nullptr;
    std::vector<double**> otherGrids_;     // other-data values 1..6 n_lu + 18 (index 0: value 1)
    bool hrus_ = false;
    double*** temperature_ = nullptr;
    bool temperatureRecords_ = false;
};
