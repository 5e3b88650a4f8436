// The relative air humidity every sub-model reads is a fraction of 1. A
// station file in percent (or a scaling factor forgotten) gives values up
// to 100, which the physics would take without complaint: a vapour
// pressure a hundred times too high, a negative deficit. So each sub-model
// that reads a humidity grid scans it once per step, before its cells use
// it (before its cell loop, or row by row in it, see HumidityScan):
//
//   CheckHumidityGrid   stops the run at the first cell (in row order) whose
//                       value is above 1.5 or not a number at all, naming
//                       grid, cell, value and date (49);
//   HumidityAsUsed      the value a cell loop takes: values in (1, 1.5], an
//                       interpolation's or rounding's overshoot, count as 1.
//                       The grid itself keeps them.
//
// The scan runs on the parallel row loop, reads each cell once and
// allocates nothing; its result does not depend on the thread count.
//
// Errors thrown: 49.
#pragma once

#include <atomic>
#include <cstdint>

#include "frame/model_date.h"
#include "frame/model_settings.h"

class DiagStream;

namespace humidity {

// [-] the largest value taken as a fraction (and then as 1).
inline constexpr double kLargestTolerated = 1.5;

// The cells a sub-model computes: rows firstRow..lastRow, in each row the
// columns of its RowExtent (columns 1..ncols for every row when `extents`
// is null), without cells whose zone is `nodata` and, with a process-region
// grid, without cells of other processes.
struct ScannedCells {
    int firstRow = 1;
    int lastRow = 0;
    int ncols = 0;
    const RowExtent* extents = nullptr;
    double* const* zoneGrid = nullptr;
    double nodata = -9999.0;
    double* const* processRegions = nullptr;
    double processRank = 0.0;
};

// Stops the run (49) when a scanned cell of `grid` holds a value above
// kLargestTolerated or one that is not finite; a null grid is not scanned.
// `date` is the step's date, named in the message.
void CheckHumidityGrid(DiagStream* log, const char* gridName, double* const* grid, const ScannedCells& cells,
                       const ModelDate& date);

// CheckHumidityGrid in parts, for a sub-model that scans the grid in its
// own row loop: ScanRow(row, first, last) for the scanned rows, from any
// thread, each row once; Found() after that loop, the same on every thread;
// Report on one thread, not inside parallel work: it stops the run as
// CheckHumidityGrid does when a cell was found. With a null grid nothing is
// found. The loop may be the one that reads the grid: RowUsable scans a row
// before its cells are computed, which are not once a bad cell is found.
// Which cell Report names does not depend on the order of the rows: a row
// is scanned unless it lies after a bad cell found already.
class HumidityScan {
public:
    HumidityScan(double* const* grid, const ScannedCells& cells) noexcept;
    void ScanRow(int row, int first, int last) noexcept;
    bool Found() const noexcept;
    // ScanRow for a loop that computes the row's cells next: whether they
    // may be, that is no bad cell is found so far (in this row or another).
    bool RowUsable(int row, int first, int last) noexcept
    {
        ScanRow(row, first, last);
        return !Found();
    }
    void Report(DiagStream* log, const char* gridName, const ModelDate& date) const;

private:
    double* const* grid_;
    ScannedCells cells_;
    std::atomic<int64_t> found_;
};

// The humidity a cell computes with [-]: values above 1 (up to
// kLargestTolerated, which the scan lets through) are 1.
constexpr double HumidityAsUsed(double value) noexcept { return value > 1.0 ? 1.0 : value; }

}  // namespace humidity
