// SoilDumpMode: dump mode of the soil-water model ("-dumpmode[:M]",
// "-closeAfterDump", "-repairAfterDump"), a component of
// unsatzonmodellklasse. The solver keeps the start-of-step records of the
// cell steps whose checks fail (unsatzone/column_dump.h); after its loop,
// on the main thread and in row, column and step order, every dumped cell
// step is counted and, while the limit M allows (M = 0: no limit), written
// to "<base>.dmp" and, with heat transfer or layered snow, "<base>.dmp_asc"
// in the output directory. So exactly the first M dumped cell steps of the
// run get files, the same for any number of threads; the repair entries
// follow the same order.
//
// The options are stored when the application hands them, also when the
// model is off; dump mode on is the component active. Per sub-interval: the
// solver's slice (BindSolver, once), the records a thread may keep
// (StartSubInterval, before the solver), the files after it (Write, also
// when the solver ended the run with close after dump, 199).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "frame/model_date.h"
#include "frame/teilmod.h"
#include "unsatzone/column_grid_solver.h"
#include "unsatzone/landuse_layer_grids.h"
#include "unsatzone/layered_snow.h"

class SoilDumpMode {
public:
    // model: the soil-water model, for the log.
    explicit SoilDumpMode(teilmodellklasse& model) : model_(model) {}

    // maxFiles: the largest number of dumped cell steps with files (0 or
    // less: no limit).
    void SetOptions(int dumpMode, int closeAfterDump, int repairAfterDump, long maxFiles);
    bool IsActive() const { return dumpMode_; }

    // What the files take besides the solver's records.
    struct Setup {
        int layers = 0;                                // n
        int landuseLayers = 1;                         // n_lu
        bool heat = false;                             // heat transfer on
        const LayeredSnowGrids* snow = nullptr;        // layered snow with its stacks; null: none
        double** soilTypes = nullptr;
        const std::vector<LanduseLayerGrids>* landuse = nullptr;  // layers 1..n_lu: the land-use grid
        double** airTemperature = nullptr;             // [deg C]; null without heat transfer
        double nodata = -9999.0;
        int processRank = 0;
        std::optional<std::string> outputDirectory;
    };
    void BindSolver(unsatkernels::ColumnGridBinding& b, unsatkernels::ColumnGridSolver& solver, const Setup& setup);
    void StartSubInterval();
    void Write(const ModelDate& date);

private:
    void FillRecord(unsatkernels::ColumnDumpRecord& record, const ModelDate& date) const;
    void FillSnowFields(unsatkernels::ColumnDumpRecord& record, int row, int column) const;

    teilmodellklasse& model_;
    bool dumpMode_ = false;
    bool closeAfterDump_ = false;
    bool repairAfterDump_ = false;
    unsigned long long maxFiles_ = 0;
    long long count_ = 0;  // dumped cell steps of the run
    Setup setup_;
    unsatkernels::ColumnGridSolver* solver_ = nullptr;
    unsatkernels::ColumnDumpBinding binding_;
    unsatkernels::ColumnDumps dumps_;
};
