/*
 * Keeps running sums, minima, maxima and vegetation-period sums of a registered grid, cell by
 * cell, and writes them out together with the grid itself. WriteStatisticGrids drives each call:
 * it fixes the counted cells, starts the statistic cells on an entry's first call, adds the step's
 * values, updates the vegetation sum, writes the grid, and then hands over to
 * WriteStatisticResults. The state between calls lives in the GridEntry: the statistic grids, the
 * step counter, the start flag and the one-shot vegetation flags. The order matters, since results
 * are written only after the current step has been added.
 */
#include "gridio/statistic_grids.h"

#include <algorithm>
#include <string>
#include <vector>

#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/modelobject.h"
#include "frame/parallel.h"
#include "gridio/grid_output.h"

namespace {

// The text after the first "_Layer_" of the output name up to the next ".",
// or "1": the land-use layer whose vegetation grids an entry uses.
std::string VegetationLayerSuffix(const std::string& outputName)
{
    // "runoff_Layer_3.grd" gives "3"; without a "." after the marker the rest of the name is
    // taken.
    constexpr std::string_view kLayer = "_Layer_";
    const size_t at = outputName.find(kLayer);
    if (at == std::string::npos) return "1";
    const size_t start = at + kLayer.size();
    const size_t dot = outputName.find('.', start);
    return outputName.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
}

}  // namespace

bool WritesStatisticGrids(const GridEntry& e) noexcept
{
    if (e.data == nullptr) return false;
    return e.writeMode != 0 || e.runningStatisticDigit != 0 || e.minimumWanted != 0 || e.maximumWanted != 0 ||
           e.vegetationDigit != 0;
}

void modelobject::WriteStatisticGrids(int index, int regionFlag, int suppress)
{
    // The range is tested before the table is indexed, so an index outside it returns without
    // touching any entry.
    if (index < 1 || index > kMaxGridIndex || gridTable == nullptr) return;
    GridEntry& e = (*gridTable)[index];
    if (!WritesStatisticGrids(e)) return;
    if (processRegionGrid == nullptr) processRegionGrid = (*gridTable)[RequireGrid(gridname::kMPIRegions)].data;

    // Counted before the results are written, so a period of 24 calls divides by 24. Calls with
    // suppress count too, because they also add to the sum.
    e.stepCounter += 1.0;
    const bool firstCall = e.extremesStarted == 0;

    // The cells of the rows and their domain columns; without row extents
    // (an object that has no zone ranking) the whole rows. The loops are
    // serial: the output runs on the main thread between the parallel cell
    // loops, and its work per cell is a few additions.
    std::vector<RowExtent> wholeRows;
    // Row limits are clamped as 64-bit values before they are narrowed to int: with 200 rows,
    // firstRow 0 and lastRow 500 become 1 and 200. A null region pointer switches the region test
    // off, whereas a null zone grid leaves no cell counted. cells holds only a pointer to the
    // extents, so wholeRows has to live as long as it does.
    const StatisticCells cells{ExtentsOrWholeRows(rowExtents, nrows, ncols, wholeRows),
                               static_cast<int>(std::max<int64_t>(e.firstRow, 1)),
                               static_cast<int>(std::min<int64_t>(e.lastRow, nrows)),
                               (*gridTable)[1].data,
                               regionFlag != 0 ? processRegionGrid : nullptr,
                               nodata,
                               static_cast<double>(processRank)};

    // Has to come before AccumulateStatistics, which sets extremesStarted; the sums need their
    // zeros before the first value is added.
    if (firstCall) StartStatisticCells(e, cells);
    AccumulateStatistics(e, cells);
    if (e.vegetationDigit != 0 && e.vegetationPeriod) UpdateVegetationStatistic(e, cells);

    const OutputClock clock{currentDate, endDateKey, timeStepMinutes / 60.0};
    const std::string outputName = e.outputName.value_or(e.fileName.value_or(std::string{}));
    for (const PlannedWrite& write :
         PlanGridWrites(e.writeMode, outputName, clock, {e.lastWrite, e.repeatCounter}, writeNetcdfGrids)) {
        // An end copy is passed -1 in all five date fields instead of the current date.
        const ModelDate date = write.endCopy ? ModelDate{-1, -1, -1, -1, -1} : currentDate;
        WriteGrid(write.name, e.data, writeAsciiGrids, writeDoubleGrids, writeNetcdfGrids, date.year, date.month,
                  date.day, date.hour, date.minute);
    }
    // The step is already in the sums and the counter, so a later call without suppress still
    // includes it in its results.
    if (suppress != 0) return;
    WriteStatisticResults(e, cells, clock);
}

// Statistic cells outside the domain hold nodata from the start, also beyond
// the domain columns, so the written grids show no zeros there.
void modelobject::StartStatisticCells(GridEntry& e, const StatisticCells& cells)
{
    for (Grid2D* grid : {&e.runningStatistic, &e.minimum, &e.maximum, &e.vegetationPeriod}) {
        if (!*grid) continue;
        // Sums start at 0 in counted cells, extremes at nodata everywhere. KeepMinimum replaces
        // nodata by the first valid value; from a start of 0, a series 3, 5 would wrongly give the
        // minimum 0.
        const bool sum = grid == &e.runningStatistic || grid == &e.vegetationPeriod;
        ForRows(cells.first, cells.last, [&](int i) {
            double* row = (*grid)[i];
            for (int j = 1; j <= ncols; ++j) row[j] = sum && cells.Counted(i, j) ? 0.0 : cells.nodata;
        });
    }
}

// The step's values into the running sum, the minimum and the maximum (an
// entry with a stack first takes its level 1).
void modelobject::AccumulateStatistics(GridEntry& e, const StatisticCells& cells)
{
    const double nodataValue = cells.nodata;
    double** data = e.data;
    double*** stack = e.stack;
    const bool copyLayer = stack != nullptr && e.suppressLayerCopy == 0 &&
                           (e.runningStatisticDigit > 0 || e.minimumWanted != 0 || e.maximumWanted != 0);
    // A null row table stands for a statistic that is not kept; the loop below tests only these
    // pointers.
    double** sum = e.runningStatisticDigit != 0 && e.runningStatistic ? e.runningStatistic.rows() : nullptr;
    double** minimum = e.minimumWanted != 0 && e.minimum ? e.minimum.rows() : nullptr;
    double** maximum = e.maximumWanted != 0 && e.maximum ? e.maximum.rows() : nullptr;
    if (copyLayer || sum != nullptr || minimum != nullptr || maximum != nullptr) {
        ForRowExtents(cells.first, cells.last, cells.extents, [&](int i, int firstColumn, int lastColumn) {
            for (int j = firstColumn; j <= lastColumn; ++j) {
                if (!cells.Counted(i, j)) {
                    if (sum != nullptr) sum[i][j] = nodataValue;
                    continue;
                }
                // The copy comes before the value is read, so the statistics and the later output
                // of the grid both see level 1 of this step.
                if (copyLayer) data[i][j] = stack[i][j][1];
                const double value = data[i][j];
                if (sum != nullptr) AddToSum(sum[i][j], value, nodataValue);
                if (minimum != nullptr) KeepMinimum(minimum[i][j], value, nodataValue);
                if (maximum != nullptr) KeepMaximum(maximum[i][j], value, nodataValue);
            }
        });
    }
    // Set even when no statistic is kept; otherwise the next call would start the cells again and
    // lose what they hold.
    e.extremesStarted = 1;
}

// The vegetation-period sum of the step, its sum or mean written when asked
// for, and its start again when asked for.
void modelobject::UpdateVegetationStatistic(GridEntry& e, const StatisticCells& cells)
{
    const int first = cells.first;
    const int last = cells.last;
    const RowExtent* extents = cells.extents;
    const double nodataValue = cells.nodata;
    double** data = e.data;
    // The three grids are looked up by name and their row tables kept in the entry, so later calls
    // skip the search once all are set. The suffix comes from the output name alone; an entry
    // without one uses layer "1".
    if (e.vegetationStart == nullptr || e.vegetationStop == nullptr || e.vegetationDuration == nullptr) {
        const std::string suffix = VegetationLayerSuffix(e.outputName.value_or(std::string{}));
        e.vegetationStart = (*gridTable)[RequireGrid(gridname::kVegetationStart + suffix)].data;
        e.vegetationStop = (*gridTable)[RequireGrid(gridname::kVegetationStop + suffix)].data;
        e.vegetationDuration = (*gridTable)[RequireGrid(gridname::kVegetationDuration + suffix)].data;
    }
    double** vegetation = e.vegetationPeriod.rows();
    double* const* start = e.vegetationStart;
    double* const* stop = e.vegetationStop;
    if (start != nullptr && stop != nullptr) {
        ForRowExtents(first, last, extents, [&](int i, int firstColumn, int lastColumn) {
            for (int j = firstColumn; j <= lastColumn; ++j) {
                if (cells.Counted(i, j))
                    AddToVegetationSum(vegetation[i][j], data[i][j], start[i][j], stop[i][j], nodataValue);
            }
        });
    }
    // A request is served once: the flag is cleared here, and the sum runs on unless a reset is
    // also asked for.
    if (e.vegetationWrite == 1) {
        e.vegetationWrite = 0;
        const std::string base = e.vegetationFileName.value_or(e.fileName.value_or(std::string{}));
        if (e.vegetationDigit == 2) {
            // The mean goes to a grid of its own: the sum runs on.
            Grid2D mean = matrix(1, nrows, 0, ncols, nrows);
            double* const* duration = e.vegetationDuration;
            ForRows(first, last, [&](int i) {
                for (int j = 1; j <= ncols; ++j) {
                    // A sum of 300 over a duration of 60 gives 5.
                    mean[i][j] = !cells.Counted(i, j) || duration == nullptr
                                     ? nodataValue
                                     : VegetationMean(vegetation[i][j], duration[i][j], nodataValue);
                }
            });
            WriteGridSimple(StatisticGridName(base, StatisticGridKind::VegetationMean, currentDate), mean.rows(),
                            writeAsciiGrids, writeDoubleGrids, writeNetcdfGrids);
            FreeMatrix(mean);
        } else {
            WriteGridSimple(StatisticGridName(base, StatisticGridKind::VegetationSum, currentDate), vegetation,
                            writeAsciiGrids, writeDoubleGrids, writeNetcdfGrids);
        }
    }
    // Comes after the writing, so when both flags are set in one step the finished sum is written
    // before it is cleared.
    if (e.vegetationReset == 1) {
        ForRowExtents(first, last, extents, [&](int i, int firstColumn, int lastColumn) {
            for (int j = firstColumn; j <= lastColumn; ++j) vegetation[i][j] = cells.Counted(i, j) ? 0.0 : nodataValue;
        });
        e.vegetationReset = 0;
    }
}

// Minimum and maximum at or after the end date; the running statistic when
// its period ends (a mean divided by the step counter), then started again.
void modelobject::WriteStatisticResults(GridEntry& e, const StatisticCells& cells, const OutputClock& clock)
{
    const int first = cells.first;
    const int last = cells.last;
    const RowExtent* extents = cells.extents;
    const double nodataValue = cells.nodata;
    const RunningStatistic running = RunningStatisticOf(e.runningStatisticDigit);
    // The same conditions as in AccumulateStatistics, so only grids that are being kept up are
    // written.
    const bool keepsSum = e.runningStatisticDigit != 0 && e.runningStatistic;
    const bool keepsMinimum = e.minimumWanted != 0 && e.minimum;
    const bool keepsMaximum = e.maximumWanted != 0 && e.maximum;
    double** sum = keepsSum ? e.runningStatistic.rows() : nullptr;
    double** minimum = keepsMinimum ? e.minimum.rows() : nullptr;
    double** maximum = keepsMaximum ? e.maximum.rows() : nullptr;
    // The extremes are not started again after writing; they cover all calls since the entry's
    // first.
    if (clock.AtOrAfterEnd()) {
        if (keepsMinimum) {
            WriteGridSimple(
                StatisticGridName(e.minimumFileName.value_or(std::string{}), StatisticGridKind::Minimum, currentDate),
                minimum, writeAsciiGrids, writeDoubleGrids, writeNetcdfGrids);
        }
        if (keepsMaximum) {
            WriteGridSimple(
                StatisticGridName(e.maximumFileName.value_or(std::string{}), StatisticGridKind::Maximum, currentDate),
                maximum, writeAsciiGrids, writeDoubleGrids, writeNetcdfGrids);
        }
    }

    if (keepsSum && PeriodComplete(running.period, clock)) {
        const double count = e.stepCounter;
        // The mean replaces the sum in place, which needs no second grid because the cells are
        // zeroed after writing. A sum of 48 over 24 calls becomes 2.
        if (running.mean) {
            ForRowExtents(first, last, extents, [&](int i, int firstColumn, int lastColumn) {
                for (int j = firstColumn; j <= lastColumn; ++j) {
                    if (cells.Counted(i, j)) sum[i][j] = MeanOfSum(sum[i][j], count, nodataValue);
                }
            });
        }
        WriteGridSimple(
            StatisticGridName(e.runningStatisticFileName.value_or(std::string{}), KindOf(running), currentDate), sum,
            writeAsciiGrids, writeDoubleGrids, writeNetcdfGrids);
        e.stepCounter = 0.0;
        // Zeroing also lifts the nodata that a missing value left in a counted cell, as AddToSum
        // would otherwise keep it there. Cells not counted stay at nodata.
        ForRowExtents(first, last, extents, [&](int i, int firstColumn, int lastColumn) {
            for (int j = firstColumn; j <= lastColumn; ++j) {
                if (cells.Counted(i, j)) sum[i][j] = 0.0;
            }
        });
    }
}
