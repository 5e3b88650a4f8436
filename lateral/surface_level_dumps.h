// SurfaceLevelDumps: the dumps of the water-level scheme (method 6), a
// component of surfaceroutingclass. In dump mode a level that is not a
// number is written to
// "surfrout_dump_row_<r>_col_<c>_iteration_<k>_<YYYYMMDDhh>.dmp" in the
// output directory (45 little-endian doubles: dt; the stencils cell, north,
// east, south, west of terrain, face conveyances (cell 0), river depth,
// river width and level; the new level; per face the neighbour level used,
// the coefficient and their product; dx, dy; the level before the sweep, D,
// the sum of the products, alpha), after the sweep in row and column order,
// with two lines on standard output, at most the maximum number of dump
// files (0: no limit); with close after dump the run ends (199).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "frame/diag_stream.h"
#include "frame/model_date.h"

// A NaN level found by a sweep, with what the dump file holds.
struct SurfaceLevelDump {
    int row = 0;
    int column = 0;
    std::array<double, 45> values{};
};

class SurfaceLevelDumps {
public:
    void SetOptions(int dumpMode, int closeAfterDump, int repairAfterDump, long maxDumpFiles);
    bool Active() const { return dumpMode_ != 0; }
    // The date of the routing call, for the file names.
    void StartCall(const ModelDate& date) { date_ = date; }
    // Forgets what the last sweep found.
    void StartSweep() { found_.clear(); }
    // Keeps a record; safe to call from the threads of a sweep.
    void Add(const SurfaceLevelDump& dump);
    // Writes what sweep k found, in row and column order.
    void Write(int k, const std::optional<std::string>& outputDirectory, int processRank, DiagStream* log);
    // The level dumps found so far.
    long Count() const { return count_; }

private:
    int dumpMode_ = 0;
    int closeAfterDump_ = 0;
    int repairAfterDump_ = 0;
    long maxDumpFiles_ = 0;
    ModelDate date_{};
    std::vector<SurfaceLevelDump> found_;
    long count_ = 0;
};
