/*
 * Finds the first intolerable humidity value of a grid in row order, even when rows are scanned in
 * parallel. Each scan packs a bad cell's position into one integer and lowers a shared atomic
 * minimum to it; Report unpacks the minimum after the loop and stops the run. CheckHumidityGrid
 * does the whole sequence, while HumidityScan lets a caller spread it over its own loop.
 */
#include "frame/humidity_check.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "frame/parallel.h"

namespace humidity {

namespace {

constexpr int64_t kNoCell = std::numeric_limits<int64_t>::max();

// A cell's place in row order: row in the high half, column in the low one.
constexpr int64_t CellKey(int row, int column)
{
    // Comparing keys compares rows first, then columns: row 2, column 9 comes before row 3, column
    // 1.
    return (static_cast<int64_t>(row) << 32) | static_cast<int64_t>(static_cast<uint32_t>(column));
}

// NaN already fails the comparison; the finite test is needed for minus infinity.
bool Tolerated(double value) { return std::isfinite(value) && value <= kLargestTolerated; }

// The first scanned cell of columns first..last of `row` that the scan does
// not tolerate, kept in `found` when it comes before the one kept there.
void ScanRow(int row, int first, int last, double* const* grid, const ScannedCells& cells,
             std::atomic<int64_t>& found)
{
    // A row after the first bad cell found so far cannot hold an earlier one.
    if (CellKey(row, 0) > found.load(std::memory_order_relaxed)) return;
    const double* values = grid[row];
    const double* zones = cells.zoneGrid != nullptr ? cells.zoneGrid[row] : nullptr;
    const double* regions = cells.processRegions != nullptr ? cells.processRegions[row] : nullptr;
    for (int column = first; column <= last; ++column) {
        if (zones != nullptr && zones[column] == cells.nodata) continue;
        if (regions != nullptr && regions[column] != cells.processRank) continue;
        if (Tolerated(values[column])) continue;
        const int64_t key = CellKey(row, column);
        int64_t kept = found.load(std::memory_order_relaxed);
        // A failed exchange reloads `kept`, so the loop ends once this key is stored or another
        // thread has kept an earlier cell.
        while (key < kept && !found.compare_exchange_weak(kept, key, std::memory_order_relaxed)) {
        }
        // Later columns of this row have larger keys and could not replace this one.
        return;
    }
}

}  // namespace

HumidityScan::HumidityScan(double* const* grid, const ScannedCells& cells) noexcept
    : grid_(grid), cells_(cells), found_(kNoCell)
{
}

void HumidityScan::ScanRow(int row, int first, int last) noexcept
{
    // The qualifier is needed because the member function hides the free function of the same
    // name.
    if (grid_ != nullptr) humidity::ScanRow(row, first, last, grid_, cells_, found_);
}

bool HumidityScan::Found() const noexcept { return found_.load(std::memory_order_relaxed) != kNoCell; }

void HumidityScan::Report(DiagStream* log, const char* gridName, const ModelDate& date) const
{
    const int64_t key = found_.load(std::memory_order_relaxed);
    if (key == kNoCell) return;
    const auto row = static_cast<int>(key >> 32);
    const auto column = static_cast<int>(key & 0xffffffff);
    // The value is read from the grid again here, so the grid must still hold what was scanned.
    fatal(log, err::kMeteoInputRead, gridName, " holds ", grid_[row][column], " at row ", row, ", column ", column,
          " on ", MessageDateText(date), ": relative humidity is a fraction 0..1 (values up to ", kLargestTolerated,
          " are taken as 1); is the input given in percent, without a scaling factor of 0.01?");
}

void CheckHumidityGrid(DiagStream* log, const char* gridName, double* const* grid, const ScannedCells& cells,
                       const ModelDate& date)
{
    if (grid == nullptr) return;
    HumidityScan scan(grid, cells);
    if (cells.extents != nullptr) {
        ParallelRowExtents(cells.firstRow, cells.lastRow, cells.extents,
                           [&](int row, int first, int last) { scan.ScanRow(row, first, last); });
    } else {
        // Widened before multiplying, since 50000 rows of 50000 columns exceed a 32-bit int.
        const LoopWork work{static_cast<std::int64_t>(cells.lastRow - cells.firstRow + 1) * cells.ncols};
        ParallelRows(cells.firstRow, cells.lastRow, work, [&](int row) { scan.ScanRow(row, 1, cells.ncols); });
    }
    scan.Report(log, gridName, date);
}

}  // namespace humidity
