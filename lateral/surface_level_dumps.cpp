/*
 * Collects cells with a NaN or infinite head while they are being computed and later writes one
 * dump file per cell, up to a limit. Add may be called from several threads; Write reads the list
 * without a lock and so belongs after the parallel work.
 */
#include "lateral/surface_level_dumps.h"

#include <algorithm>
#include <cstdio>

#include "frame/dump_files.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "frame/string_helpers.h"

void SurfaceLevelDumps::SetOptions(int dumpMode, int closeAfterDump, int repairAfterDump, long maxDumpFiles)
{
    dumpMode_ = dumpMode;
    closeAfterDump_ = closeAfterDump;
    repairAfterDump_ = repairAfterDump;
    maxDumpFiles_ = maxDumpFiles;
}

void SurfaceLevelDumps::Add(const SurfaceLevelDump& dump)
{
    // Rare, and only in dump mode.
#pragma omp critical(surfrout_level_dumps)
    found_.push_back(dump);
}

void SurfaceLevelDumps::Write(int k, const std::optional<std::string>& outputDirectory, int processRank,
                              DiagStream* log)
{
    if (found_.empty()) return;
    // Threads add cells in varying order; sorting by row and column makes the files chosen under
    // the limit repeatable.
    std::sort(found_.begin(), found_.end(), [](const SurfaceLevelDump& a, const SurfaceLevelDump& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    for (const SurfaceLevelDump& d : found_) {
        // A limit of 0 means no limit. The count runs on across calls: with a limit of 2, a third
        // cell is counted but gets no file.
        if (maxDumpFiles_ == 0 || count_ < maxDumpFiles_) {
            std::printf("NaN or Inf found for HEAD[%d][%d] (value: %g) in rank %d\n", d.row, d.column, d.values[26],
                        processRank);
            std::printf("writing dump file...\n");
            std::fflush(stdout);
            DumpBytes bytes;
            bytes.Doubles(d.values.data(), d.values.size());
            std::string path = "surfrout_dump_row_" + std::to_string(d.row) + "_col_" + std::to_string(d.column) +
                               "_iteration_" + std::to_string(k) + "_" + DumpDateStamp(date_) + ".dmp";
            PrependDirectory(outputDirectory, path);
            WriteDumpFile(path, bytes.Bytes());
        }
        ++count_;
        // Tested after the write, so the dump is made before the run stops.
        if (closeAfterDump_ != 0) {
            fatal(log, err::kCloseAfterDump,
                  "\n\n -------- command line option -closeAfterDump active! "
                  "---------------------------------------------\n\n",
                  " a dumpfile has been written and Orvan aborts now.\n",
                  "-------------------------------------------------------------\n\n");
        }
    }
    found_.clear();
}
