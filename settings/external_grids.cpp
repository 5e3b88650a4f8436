// The grids and statistics exchanged with a coupled program (see
// settings/external_grids.h).
#include "settings/external_grids.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>

#include "frame/c_file.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "frame/parallel.h"
#include "frame/signals.h"
#include "frame/string_helpers.h"
#include "settings/defltuzr.h"

namespace {

// Ticks of the processor clock between the two attempts to delete the
// semaphore file: the other program may still hold it for a moment.
constexpr long kSemaphoreRetryTicks = 100;
// Characters of a statistic's name text in the file head.
constexpr size_t kHeadNameChars = 150;

}  // namespace

// The stamp goes behind the whole path, extension included, and the precisions pad with leading
// zeros: "t.grd" with 2020, 3, 7, 5 and clock reading 1234 becomes "t.grd_2020_03_07_05_1234".
std::string RenamedExternalGridName(std::string_view path, int64_t year, int64_t month, int64_t day, int64_t hour,
                                    long clockReading)
{
    char stamp[128];
    std::snprintf(stamp, sizeof stamp, "_%.4ld_%.2ld_%.2ld_%.2ld_%ld", static_cast<long>(year), static_cast<long>(month),
                  static_cast<long>(day), static_cast<long>(hour), clockReading);
    return std::string(path) + stamp;
}

// Spins on std::clock() because that clock measures processor time, which a sleeping process need
// not use up. A reading of -1 means the clock is unavailable; it ends the loop at once and is
// returned.
long BusyWaitClockTicks(long ticks)
{
    const std::clock_t start = std::clock();
    std::clock_t now = start;
    while (static_cast<long>(now - start) < ticks && now != static_cast<std::clock_t>(-1)) now = std::clock();
    return static_cast<long>(now);
}

// ---------------------------------------------------------------- reading

void defaultini::ReadExternalGrids(int64_t year, int64_t month, int64_t day, int64_t hour)
{
    GridTable& table = Table();
    for (CouplingGridEntry& entry : coupling.gridsToRead) {
        // The reader gets the bare file name, while renaming and deleting need the full path, so
        // both forms are kept.
        std::string path = entry.fileName;
        PrependDirectory(initialStateDirectory, path);
        try {
            // The reader puts the grid into a matrix of the model grid; the
            // bound grid belongs to its owner and takes the cells over.
            Grid2D grid;
            ReadGrid(entry.fileName, grid,
                     {.fillMode = entry.fillCode, .allocate = true, .verbose = true, .defaultValue = 0.0,
                      .strict = true, .wholeGrid = true, .halo = false, .useDate = true});
            // A grid index of 0 or an entry without a matrix gives no target; the exception thrown
            // for it is turned into the kExternalGridRead error below.
            double** target = entry.gridIndex > 0 ? table[entry.gridIndex].data : nullptr;
            if (target == nullptr) throw std::runtime_error("grid without data");
            double** source = grid.rows();
            // Cells count from 1, hence the "+ 1" on both sides. Just this process's rows firstRow
            // to lastRow are replaced; other rows of the bound grid keep their values.
            ForRows(firstRow, lastRow, [&](int row) {
                std::copy(source[row] + 1, source[row] + 1 + ncols, target[row] + 1);
            });
        } catch (const ModelError&) {
            // The grid reader's own error codes pass through unchanged; other standard exceptions
            // are reported as kExternalGridRead.
            throw;
        } catch (const std::exception&) {
            fatal(*log, err::kExternalGridRead, "error reading external grid ", entry.fileName);
        }
        // Code 1 renames, 0 deletes, and any other code leaves the file where it is. This comes
        // after the copy, so a grid that failed to read stays on disk under its own name.
        if (entry.renameCode == 1) {
            // The clock reading helps to tell apart files read more than once within the same
            // model hour.
            const std::string renamed = RenamedExternalGridName(path, year, month, day, hour, static_cast<long>(std::clock()));
            if (std::rename(path.c_str(), renamed.c_str()) != 0) {
                fatal(*log, err::kExternalGridRemove, "error renaming external grid ", path, " nach ", renamed);
            }
        } else if (entry.renameCode == 0) {
            if (std::remove(path.c_str()) != 0) fatal(*log, err::kExternalGridRemove, "error deleting external grid ", path);
        }
    }
    // The semaphore goes last, when every grid has been taken over and its file dealt with.
    // Removing it any earlier would signal the end of reading too soon.
    std::string semaphore = coupling.semaphoreFile;
    PrependDirectory(initialStateDirectory, semaphore);
    // A missing file also counts as a failure here, so the semaphore must still exist when this
    // method is called.
    if (std::remove(semaphore.c_str()) != 0) {
        BusyWaitClockTicks(kSemaphoreRetryTicks);
        if (std::remove(semaphore.c_str()) != 0) {
            fatal(*log, err::kSemaphoreDelete, "error deleting semaphore file ", semaphore);
        }
    }
}

// ------------------------------------------------------------ accumulating

void defaultini::AccumulateGrid(CouplingGridEntry& entry)
{
    // The bound entry supplies both the values and, where set, its own row range.
    const GridEntry& bound = Table()[entry.gridIndex];
    double** values = bound.data;
    // Without a region grid every cell that has a zone counts, whichever process this is.
    double** regions = coupling.processRegionIndex > 0 ? Table()[coupling.processRegionIndex].data : nullptr;
    if (values == nullptr || !entry.accumulator || rowExtents == nullptr) return;
    // The rows are the overlap of the grid's range and the accumulator's. A grid row limit of 0
    // means unset and falls back to the model's: with model rows 1 to 50 and accumulator rows 11
    // to 40, rows 11 to 40 are summed.
    const int64_t first = std::max<int64_t>(bound.firstRow > 0 ? bound.firstRow : firstRow, entry.accumulator.first());
    const int64_t last = std::min<int64_t>(bound.lastRow > 0 ? bound.lastRow : lastRow, entry.accumulator.last());
    // Region cells are doubles, so the rank is converted once for the comparison.
    const double rank = processRank;
    double** sums = entry.accumulator.rows();
    ForRowExtents(static_cast<int>(first), static_cast<int>(last), rowExtents, [&](int row, int from, int to) {
        double* sum = sums[row];
        const double* value = values[row];
        const double* zone = zoneMatrix[row];
        const double* region = regions != nullptr ? regions[row] : nullptr;
        for (int column = from; column <= to; ++column) {
            if (zone[column] == nodata || (region != nullptr && region[column] != rank)) {
                // Marked again at each step, so an excluded cell never carries a partial sum.
                sum[column] = nodata;
            } else {
                sum[column] += value[column];
            }
        }
    });
}

// Puts the sums back to their starting state. The row range and the cell test must stay the same
// as in AccumulateGrid, which adds to whatever it finds here.
void defaultini::ResetAccumulator(CouplingGridEntry& entry)
{
    const GridEntry& bound = Table()[entry.gridIndex];
    double** regions = coupling.processRegionIndex > 0 ? Table()[coupling.processRegionIndex].data : nullptr;
    if (!entry.accumulator || rowExtents == nullptr) return;
    const int64_t first = std::max<int64_t>(bound.firstRow > 0 ? bound.firstRow : firstRow, entry.accumulator.first());
    const int64_t last = std::min<int64_t>(bound.lastRow > 0 ? bound.lastRow : lastRow, entry.accumulator.last());
    const double rank = processRank;
    double** sums = entry.accumulator.rows();
    ForRowExtents(static_cast<int>(first), static_cast<int>(last), rowExtents, [&](int row, int from, int to) {
        double* sum = sums[row];
        const double* zone = zoneMatrix[row];
        const double* region = regions != nullptr ? regions[row] : nullptr;
        for (int column = from; column <= to; ++column) {
            const bool counted = zone[column] != nodata && (region == nullptr || region[column] == rank);
            // Counted cells need 0 and not nodata, since the next addition would otherwise build
            // on the marker value.
            sum[column] = counted ? 0.0 : nodata;
        }
    });
}

// Each step must pass through either this method or WriteExternalStatistics, not both: the latter
// adds the current step itself and would count it twice.
void defaultini::AccumulateExternalStatistics()
{
    for (CouplingGridEntry& entry : coupling.gridsToWrite) {
        if (entry.kind != CouplingWriteKind::Current) AccumulateGrid(entry);
    }
    for (CouplingStatisticEntry& entry : coupling.statisticsToWrite) {
        if (entry.kind == CouplingWriteKind::Current || !entry.isBound) continue;
        const StatisticsRegistryEntry& s = entry.bound;
        // Slot 0 holds no exchanged value, so the loop starts at 1, as it does when the file is
        // written.
        for (int64_t k = 1; k < s.valueSlots; ++k) s.runningSums[k] += s.currentValues[k];
    }
    // Counted even if no entry accumulates; the count is the divisor for the means.
    ++coupling.accumulatedSteps;
}

// ----------------------------------------------------------------- writing

void defaultini::WriteExternalStatistics(int hour, int day, int month, int year, bool /*hourChanged*/,
                                         bool dayChanged, bool monthChanged, bool yearChanged)
{
    // The current step counts.
    ++coupling.accumulatedSteps;
    const int steps = coupling.accumulatedSteps;
    for (CouplingGridEntry& entry : coupling.gridsToWrite) {
        double** values = entry.gridIndex > 0 ? Table()[entry.gridIndex].data : nullptr;
        switch (entry.kind) {
        case CouplingWriteKind::Sum:
        case CouplingWriteKind::SumTotal: {
            AccumulateGrid(entry);
            WriteGrid(entry.fileName, entry.accumulator.rows(), writeAsciiGrids, writeDoubleGrids, writeNetcdfGrids,
                      -1, -1, -1, -1, -1);
            // Period files are extra copies of the same sums under their own names, so they have
            // to be written before the reset below.
            const PeriodFiles periods = PeriodFilesOf(entry.writeCode);
            if (dayChanged && periods.day) {
                WriteGrid(EndOfPeriodFileName(entry.fileName, PeriodKind::Day, year, month, day),
                          entry.accumulator.rows(), writeAsciiGrids, writeDoubleGrids, writeNetcdfGrids, -1, -1, -1,
                          -1, -1);
            }
            if (monthChanged && periods.month) {
                WriteGrid(EndOfPeriodFileName(entry.fileName, PeriodKind::Month, year, month, day),
                          entry.accumulator.rows(), writeAsciiGrids, writeDoubleGrids, writeNetcdfGrids, -1, -1, -1,
                          -1, -1);
            }
            if (yearChanged && periods.year) {
                WriteGrid(EndOfPeriodFileName(entry.fileName, PeriodKind::Year, year, month, day),
                          entry.accumulator.rows(), writeAsciiGrids, writeDoubleGrids, writeNetcdfGrids, -1, -1, -1,
                          -1, -1);
            }
            // SumTotal is left out here and goes on growing across exchanges.
            if (entry.kind == CouplingWriteKind::Sum) ResetAccumulator(entry);
            break;
        }
        case CouplingWriteKind::Mean: {
            // The current step's values are added here, and every step since
            // the last exchange counts once.
            AccumulateGrid(entry);
            double** sums = entry.accumulator.rows();
            const auto firstRowOfSums = static_cast<int>(entry.accumulator.first());
            ForRows(firstRowOfSums, static_cast<int>(entry.accumulator.last()), [&](int row) {
                double* sum = sums[row];
                for (int column = 1; column <= ncols; ++column) {
                    // The sums are divided in place. With two accumulated steps of 1 and 2 and a
                    // current value of 6, the cell becomes 9 / 3 = 3. Nodata cells are skipped to
                    // keep the marker exact.
                    if (sum[column] != nodata) sum[column] /= steps;
                }
            });
            WriteGrid(entry.fileName, entry.accumulator.rows(), writeAsciiGrids, writeDoubleGrids, writeNetcdfGrids,
                      -1, -1, -1, -1, -1);
            // The accumulator now holds means, so it must be cleared before another step is added.
            ResetAccumulator(entry);
            break;
        }
        case CouplingWriteKind::Current:
            // An entry without a bound grid or without data writes no file.
            if (values != nullptr) {
                WriteGrid(entry.fileName, values, writeAsciiGrids, writeDoubleGrids, writeNetcdfGrids, -1, -1, -1, -1,
                          -1);
            }
            break;
        }
    }
    for (CouplingStatisticEntry& entry : coupling.statisticsToWrite) {
        if (entry.isBound) WriteExchangedStatistic(entry, hour, day, month, year);
    }
    // Cleared only after the statistics, because WriteExchangedStatistic reads this count as its
    // divisor.
    coupling.accumulatedSteps = 0;
}

void defaultini::WriteExchangedStatistic(CouplingStatisticEntry& entry, int hour, int day, int month, int year)
{
    const StatisticsRegistryEntry& s = entry.bound;
    // Falls back to 1 so that a mean is never divided by zero.
    const double steps = coupling.accumulatedSteps > 0 ? coupling.accumulatedSteps : 1;
    std::string path = entry.fileName;
    PrependDirectory(outputDirectory, path);
    // The other program reads this file as the state of the exchange: a
    // file that cannot be written ends the run rather than leaving the
    // previous exchange in place.
    const auto fail = [&](int code, int error) {
        *log << "ERROR: error writing " << path << ": " << std::strerror(error) << kEndEntry;
        throw ModelError{code};
    };
    SigintGuard guard;
    CFile file = OpenCFile(path, "w");
    if (!file) fail(err::kGridOpenWrite, errno);
    std::FILE* f = file.get();
    std::fprintf(f, "date: %04d-%02d-%02d\n", year, month, day);
    std::fprintf(f, "hour: %02dh\n", hour);
    std::string name = s.nameText != nullptr ? *s.nameText : std::string();
    // A text of 160 characters is cut to 150 and ends up 153 long with the dots.
    if (name.size() > kHeadNameChars) name = name.substr(0, kHeadNameChars) + "...";
    std::fprintf(f, "%s; %d zones\n", name.c_str(), zoneCount);
    double average = 0.0;
    for (int64_t k = 1; k < s.valueSlots; ++k) {
        double value = s.currentValues[k];
        if (entry.kind != CouplingWriteKind::Current) {
            // The current step has not been added yet: AccumulateExternalStatistics handles only
            // the steps without exchange.
            s.runningSums[k] += s.currentValues[k];
            value = s.runningSums[k];
            if (entry.kind == CouplingWriteKind::Mean) value /= steps;
        }
        std::fprintf(f, "%llu\t%g\n", static_cast<unsigned long long>(s.zoneCodes[k]), value);
        // The weighted values are summed without dividing by the total share: shares 0.25 and 0.75
        // with values 4 and 8 give 7.
        average += s.areaShares[k] * value;
        if (entry.kind == CouplingWriteKind::Sum || entry.kind == CouplingWriteKind::Mean) s.runningSums[k] = 0.0;
    }
    std::fprintf(f, "average\t%g\n", average);
    // The stream's error flag has to be read before closing, as the stream is gone afterwards.
    const bool written = std::ferror(f) == 0;
    // The close runs first in either case, and it counts because buffered text may reach the disk
    // only then. errno describes a failed close; for an earlier failed write it may be stale, so
    // EIO is reported.
    if (!CloseCFile(file) || !written) fail(err::kGridCloseWrite, written ? errno : EIO);
}
