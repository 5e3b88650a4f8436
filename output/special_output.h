// SpecialOutputClass: time series of named grids at points (module and
// section special_output).
//
// Every time step each output file gets one row: the date and, for every
// entity of the file and every point of it, the value of the entity's grid
// at the point's cell. A state grid is sampled at the end of the step; a
// flux grid that the sub-models rebuild in every soil sub-step (the IDs
// holding one of kSummedFluxNames) is summed over the sub-steps when there
// is more than one. A level of a stack is chosen per point with "Level".
// Rows are buffered (about 2097152 bytes per file) and appended when the
// buffer is full, on FlushBuffers (Ctrl-C option 3, end of run) and on
// DeleteModule.
//
// Control-file section (after the switch and time interval of every
// sub-model; the rest is brace-block text, output/rule_text.h):
//
//   [special_output]
//   1
//   60
//   numfiles = 1;
//   {                        one block per file
//     filename = so.txt;     the output directory in front unless "/" or "~"
//     header = probes;       one word, the file's second line
//     entity {               any number of them
//       ID = elevation_copy;           the grid's name in the grid table
//       Symbol = z;                    the column label
//       Xcoords = 3500250, 3500650;    model coordinates
//       Ycoords = 5500350, 5500150;
//       Level = 0, 3;                  optional: a stack level per point
//     }
//   }
//
// "filename" and "header" are found anywhere in the file block, entities
// included (first occurrence). The point's cell: column ceil((x - xll)/cs),
// row nrows - floor((y - yll)/cs); the western and northern edges lie
// outside, the eastern and southern inside.
//
// Files: one per block, created with three header lines at set-up
//   YY MM DD HH <Symbol>/<column>/<row>[/<level>] ...
//   <header>
//   YY MM DD HH <Symbol>/<x>/<y>[/<level>] ...
// and rows "year month day hour value..." (tab-separated, %g). A value is
// -9999 for a grid name not in the table, a cell of another process
// (MPIRegions; without it every cell is the own process's) and a level
// below 0 or above the stack's level count. The files are created once
// every module named its files (CreateFiles): a file the run reads or
// writes, or another block's, is refused. Log entries per append:
// "write <file>" and "(<(P + 4) x rows x 8> of 2097152 buffer-bytes)".
//
// Grids looked up: each entity's ID (FindGrid with data required) and
// MPIRegions. Registers none. No state-file section.
// Errors: 104 (a missing key or brace, the control file ends inside a block,
// "numfiles" below 0: kSpecialOutputText), 1006 (x and y counts differ), 1007 (level count
// differs from the point count, or a file cannot be created), 1008 (a point
// outside the grid), 1010 (a file the run reads or writes), 65 during the run (a file cannot be opened for
// appending). A missing section leaves the module off with its INFO entry.
#pragma once

#include <array>
#include <optional>
#include <cstdio>
#include <string>
#include <vector>

#include "gridio/grid_output.h"
#include <string_view>
#include <vector>

#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "output/special_output_contract.h"

// Names that mark a grid as a flux of a sub-step when the ID holds one of
// them anywhere (case-sensitive).
inline constexpr std::array<std::string_view, 22> kSummedFluxNames = {
    gridname::kBaseflow,       gridname::kIrrigationAmounts,
    "macropore_infiltration",  gridname::kGroundwaterRecharge,
    "Capillar_Uprise",         "Percolation",
    gridname::kDirectRunoffSiltingUp, gridname::kDirectflow,
    gridname::kInterflow,      "infiltration_excess",
    "total_infiltration",      "drainage_flow",
    "river_infiltration",      "river_exfiltration",
    "q_down",                  "SurfaceRoutingFluxes",
    "SurfaceRoutingHead",      "SurfaceRoutingQIn",
    "SurfaceRoutingQOut",      "gw_flow_x_",
    "gw_flow_y_",              "gw_leakage_"};

// Row buffer capacity of a file with P values per row.
int SpecialOutputCapacity(long long valuesPerRow);

// Where the entities of a file look: the grid table, the own process's
// rows, the process map (null: every cell is the own process's).
struct SamplingContext {
    const GridTable* table = nullptr;
    int ncols = 0;
    int firstRow = 1;
    int lastRow = 0;
    double* const* processMap = nullptr;
    int processNumber = 0;
};

// One entity block: a grid sampled at its points.
class SpecialOutputEntity {
public:
    std::string id;
    std::string symbol;
    std::vector<double> xs;
    std::vector<double> ys;
    std::vector<int> levels;   // empty, or one per point
    std::vector<int> columns;  // of each point, 1-based
    std::vector<int> rows;     // of each point, 1-based, row 1 northernmost
    int gridIndex = 0;         // 0: no grid of that name, every value -9999
    bool summing = false;      // summed over the sub-steps

    int PointCount() const { return static_cast<int>(xs.size()); }
    // Writes the values of the points into values[first .. first + n - 1]
    // and returns first + n. subStepFlag 1 with subStep j in sub-step j, 0
    // and 0 at the end of the step. Allocates and logs nothing.
    int SampleValues(const SamplingContext& at, double* values, int first, int subStepFlag, int subStep) const;
};

// One output file with its entities and its row buffer.
class BufferedOutputFile {
public:
    // Parses the file's block text (rule texts; RuleTextError for a missing
    // key or brace), checks the points (1006, 1007, 1008), looks up the
    // grids through `owner`, allocates the buffer and, unless `deferCreate`,
    // creates the file (Create).
    BufferedOutputFile(modelobject& owner, DiagStream* log, const std::string& blockText, const GridGeometry& geometry,
                       const std::optional<std::string>& outputDirectory, int subSteps, bool deferCreate = false);

    // Creates the file with its header lines (1007 when it cannot be).
    void Create() const { WriteHeader(); }

    // Opens the step's row at its first call, samples every entity, and at
    // the end-of-step call appends the rows when the buffer is full.
    void WriteTimeStep(const SamplingContext& at, const ModelDate& date, int subStepFlag, int subStep);
    // Appends the buffered rows (65 when the file cannot be opened) and
    // empties the buffer.
    void WriteBuffer();
    int RowCount() const { return rowCount_; }
    int Capacity() const { return capacity_; }
    const std::string& FileName() const { return fileName_; }
    // The "filename" value as the block gives it.
    const std::string& RuleFileName() const { return ruleFileName_; }
    const std::vector<SpecialOutputEntity>& Entities() const { return entities_; }

private:
    SpecialOutputEntity ReadEntity(modelobject& owner, const std::string& text, const GridGeometry& geometry) const;
    void WriteHeader() const;
    double* RowValues(int row) { return values_.data() + static_cast<std::size_t>(row) * (valuesPerRow_ + 1); }

    DiagStream* log_ = nullptr;
    std::string header_;
    std::string fileName_;
    std::string ruleFileName_;
    std::vector<SpecialOutputEntity> entities_;
    int subSteps_ = 1;
    std::size_t valuesPerRow_ = 0;     // P
    int capacity_ = 1;                 // rows
    int rowCount_ = 0;                 // rows filled
    bool newRow_ = true;
    std::vector<ModelDate> dates_;     // rows 1..capacity
    std::vector<double> values_;       // rows 0..capacity of P + 1 values, element 0 unused
};

class SpecialOutputClass : public SpecialOutputContract {
public:
    SpecialOutputClass(const ModelSettings& common, const std::string& moduleName, int subSteps);

    void WriteTimeStep(const ModelDate& date, int subStepFlag, int subStep) override;
    void FlushBuffers() override;
    void DeleteModule() override;

    const std::vector<BufferedOutputFile>& Files() const { return files_; }

    // Its files, each claimed by its block (the run's check refuses, 1010, a
    // block's file that is any other file of the run); two blocks naming one
    // file stop here with 1010. CreateFiles creates them after the check.
    void RegisterFiles(RunFileRegistry& files) const override;
    void CreateFiles() override;

private:
    SamplingContext Context() const;

    std::vector<BufferedOutputFile> files_;
    int fileCount_ = 0;                   // "numfiles"
    double* const* processMap_ = nullptr;  // data of MPIRegions, null when absent
};
