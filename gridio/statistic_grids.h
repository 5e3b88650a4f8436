// Statistic grids of a registered grid: the per-cell rules behind
// modelobject::WriteStatisticGrids (statistic_grids.cpp).
//
// One call of WriteStatisticGrids(index, regionFlag, suppress), in order:
//   1. entries without data or without any output digit are left alone;
//   2. MPIRegions is looked up once per model object (missing: code 33);
//   3. the step counter of the entry grows by 1 (the divisor of the means);
//   4. an entry with a stack takes level 1 of the stack into its grid, in the
//      counted cells, when it keeps any statistic (unless its layer-copy
//      suppression flag is set);
//   5. running sum, 6. minimum and maximum, 7. vegetation-period sum;
//   8. the grid itself, by its write mode (gridio/grid_output.h);
//   9. with `suppress` the call ends here (the radiation correction passes 1
//      while sub-steps follow);
//  10. minimum and maximum at or after the end date, on every such call;
//  11. the running statistic when its period ends: a mean divides by the
//      step counter; then sum and counter start again.
// Statistics of an incomplete period are never written.
//
// Counted cells: rows first..last of the entry, the row's domain columns,
// zone value above nodata and, with the region flag, MPIRegions equal to
// the process number (0). Statistic cells that are not counted hold nodata.
//
// Nodata never enters a statistic: a nodata value in a counted cell makes
// its running sum nodata until the period is written and started again;
// minimum and maximum pass nodata values over, and a cell still at nodata
// takes the next valid value. The vegetation-period sum skips nodata values;
// its mean is nodata where the vegetation duration is not positive.
#pragma once

#include "frame/model_settings.h"

struct GridEntry;

// Whether WriteStatisticGrids does anything for the entry: it has data and
// an output digit (a write mode, a running statistic, a minimum, a maximum
// or a vegetation-period sum). A caller that updates a grid in several
// stages between calls may merge the stages when it does not.
bool WritesStatisticGrids(const GridEntry& e) noexcept;

// The counted cells of one call: rows first..last, the rows' domain
// columns (`extents`), zone above nodata and, with `region`, the process's
// own region.
struct StatisticCells {
    const RowExtent* extents = nullptr;
    int first = 1;
    int last = 0;
    double* const* zone = nullptr;
    double* const* region = nullptr;
    double nodata = 0.0;
    double ownRegion = 0.0;

    bool Counted(int i, int j) const
    {
        return zone != nullptr && zone[i][j] > nodata && (region == nullptr || region[i][j] == ownRegion);
    }
};

// Running sum of one cell.
constexpr void AddToSum(double& sum, double value, double nodata) noexcept
{
    if (sum == nodata) return;
    sum = value == nodata ? nodata : sum + value;
}

constexpr void KeepMinimum(double& minimum, double value, double nodata) noexcept
{
    if (value == nodata) return;
    if (minimum == nodata || value < minimum) minimum = value;
}

constexpr void KeepMaximum(double& maximum, double value, double nodata) noexcept
{
    if (value == nodata) return;
    if (maximum == nodata || value > maximum) maximum = value;
}

// Mean of a running sum over `count` calls; nodata stays nodata.
constexpr double MeanOfSum(double sum, double count, double nodata) noexcept
{
    return sum == nodata || count <= 0.0 ? nodata : sum / count;
}

// Vegetation-period sum of one cell: within the period (start >= 0 and
// stop <= 0) a valid value is added.
constexpr void AddToVegetationSum(double& sum, double value, double start, double stop, double nodata) noexcept
{
    if (start >= 0.0 && stop <= 0.0 && value != nodata) sum += value;
}

// Vegetation-period mean of one cell; nodata for a duration of 0 or less.
constexpr double VegetationMean(double sum, double duration, double nodata) noexcept
{
    return duration > 0.0 ? sum / duration : nodata;
}
