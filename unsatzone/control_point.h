// The control-point files of the unsaturated zone: up to seven point files
// (frame/point_files.h) with the time series of one cell, one record per
// sub-interval.
//
// | file        | header label (row r, column c)                          | values                     |
// |-------------|---------------------------------------------------------|----------------------------|
// | Qbottom     | q_bottom[r][c] + [k]\t, k = 1..L                        | "q_down" levels 1..L [m/s] |
// | Theta       | theta[r][c] + [k]\t                                     | "theta" levels 1..L        |
// | hhyd        | hhyd[r][c] + [k]\t                                      | "hydraulic_heads" 1..L [m] |
// | Otherdata   | otherdata[r][c]QD\tQI\t...\tRSE + six per land-use layer| 6 n_lu + 18 (OtherDataValue)|
// | etr-detail  | etr[r][c](etr[0] is ...) + [k]\t, k = 0..L              | [mm] 0: soil evaporation   |
// | interflow   | interflow_per_layer[r][c] + [k]\t                       | [mm] per layer             |
// | temperature | temper[r][c] + [k]\t (heat transfer on)                 | Soil_Temperature_Stack   |
//
// The files are created (mode "w", header only) in the order hhyd,
// Otherdata, Theta, Qbottom, etr-detail, interflow, temperature; one that
// cannot be created stops with its own FATAL text (62), the files before it
// keeping their headers. Full buffers are flushed after a sub-interval in
// the order Qbottom, Theta, hhyd, temperature, Otherdata, etr-detail,
// interflow; FlushAll (end of the run, Ctrl-C "flush and go on") in the
// order Qbottom, Theta, hhyd, Otherdata, etr-detail, interflow, temperature.
//
// The column values of the control cell (etr-detail, interflow, QINF) come
// from the solver (`ControlCellCapture`, filled by the thread that computes
// the cell); when the solver did not compute the cell in the sub-interval
// (outside the zones, fully glacierized) they are the nodata value.
//
// Errors thrown: 62 (a file cannot be created), 65 (a flush cannot open its
// file).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "frame/model_date.h"
#include "frame/point_files.h"
#include "frame/run_file_registry.h"

class DiagStream;

namespace uzpoint {

// The files of the control point.
enum ControlPointFile : std::size_t {
    kFileBottomFlux,    // Qbottom
    kFileTheta,
    kFileHeads,         // hhyd
    kFileOtherData,
    kFileEtrDetail,
    kFileInterflow,
    kFileTemperature,   // heat transfer on
    kControlFileCount
};

// The values of the other-data file before the land-use layers, in the order
// of its header labels (value index = enum value + 1).
enum OtherDataValue : std::size_t {
    kOtherDirectflow,        // QD directflow
    kOtherInterflow,         // QI interflow
    kOtherBaseflow,          // DELTAGW/QB baseflow
    kOtherInfiltration,      // QINF -q_0 D of the last internal step
    kOtherRiverInfiltration, // GWIN "river_infiltration"
    kOtherRiverExfiltration, // GWEX "river_exfiltration"
    kOtherRecharge,          // GWN groundwater_recharge
    kOtherCapillaryRise,     // UPRISE "Capillar_Uprise"
    kOtherPercolation,       // PERCOL "Percolation"
    kOtherMacropores,        // MACR "macropore_infiltration"
    kOtherDrainage,          // QDRAIN "drainage_flow"
    kOtherPonding,           // ACT_POND ponding_storage
    kOtherInfiltrationExcess,// INFEX "infiltration_excess"
    kOtherGroundwaterDistance, // GWST groundwater_distance
    kOtherGroundwaterLevel,  // GWLEVEL "groundwater_level"
    kOtherRootDepth,         // ROOT "ROOTgrid"
    kOtherAlbedo,            // Albedo gridname::kAlbedo
    kOtherEvaporationResistance, // RSE gridname::kSurfaceEvaporationResistance
    kOtherFixedCount         // 18; then LAI, VCF, RSC, RSI, ROOT, Z0 per land-use layer
};
inline constexpr int kOtherValuesPerLanduseLayer = 6;

// The header lines of the seven files for control cell (row, column), L
// soil layers and n_lu land-use layers, in ControlPointFile order.
std::array<std::string, kControlFileCount> ControlPointHeaders(int row, int column, int L, int landuseLayers);

// The FATAL text of a file that cannot be created (without "FATAL: ").
const char* ControlPointCreateFailure(ControlPointFile file);

// The column values of the control cell in the last internal step of the
// sub-interval, kept by the solver: allocated once (levels 0..n), filled
// without allocating by the one thread that computes the cell.
struct ControlCellCapture {
    int row = 0;
    int column = 0;
    bool computed = false;             // set by the solver, cleared before each sub-interval
    std::vector<double> etr;           // [mm] 0: soil evaporation, k: transpiration from layer k
    std::vector<double> interflow;     // [mm] per layer 1..n
    double infiltration = 0.0;         // [mm] -q_0 D

    void Prepare(int controlRow, int controlColumn, int layers)
    {
        row = controlRow;
        column = controlColumn;
        etr.assign(static_cast<std::size_t>(layers) + 1, 0.0);
        interflow.assign(static_cast<std::size_t>(layers) + 1, 0.0);
    }
};

class ControlPointFiles {
public:
    // Paths in ControlPointFile order (output directory in front); the
    // temperature file only with heat transfer (nullopt otherwise).
    struct Layout {
        int row = 0;
        int column = 0;
        int layers = 0;          // L
        int landuseLayers = 1;   // n_lu
        std::array<std::string, kControlFileCount> paths;
        bool temperature = false;
    };

    // Allocates the buffers and creates the files with their headers.
    void Create(DiagStream& log, const Layout& layout);
    bool Exists() const { return exists_; }
    const Layout& GetLayout() const { return layout_; }
    // The buffer of a file (Exists() only; the temperature buffer only with
    // heat transfer).
    PointFileBuffer& Buffer(ControlPointFile file) { return *buffers_[file]; }
    bool Has(ControlPointFile file) const { return buffers_[file].has_value(); }

    // The files, and their headers once the run's files were checked.
    void RegisterFiles(RunFileRegistry& files) const;
    void WritePendingHeaders(DiagStream& log);
    // After the records of a sub-interval: the full buffers.
    void FlushFull(DiagStream& log);
    // Every buffer.
    void FlushAll(DiagStream& log);

private:
    bool exists_ = false;
    Layout layout_;
    std::array<std::optional<PointFileBuffer>, kControlFileCount> buffers_;
};

}  // namespace uzpoint
