// Per-cell rules of the unsaturated zone's time step outside the column
// solver, on plain data: how a cell's values enter the zonal statistics
// (the glacier split, the irrigation withdrawal, the soil water set free or
// bound by a changing glacier) and the initial soil-temperature profile.
#pragma once

#include <algorithm>

namespace uzstep {

// [-] Glacier fraction of a cell clamped to 0..1; 0 without a glacier grid.
// Inline: the booking takes it for every cell of every sub-interval.
inline double GlacierFraction(const double* const* glacierGrid, int row, int column) noexcept
{
    if (glacierGrid == nullptr) return 0.0;
    const double g = glacierGrid[row][column];
    if (!(g > 0.0)) return 0.0;
    return std::min(g, 1.0);
}

// The glacier extent the columns stand beside: GlacierizedCells (`fraction`)
// with GlacierizedCellsOld (`fractionOld`), which the dynamic glaciers keep
// while they run; else null. Without them (the snow model off) nothing holds
// the glacierized shares' water: they are open ground, and each column stands
// for its whole cell, as beside static glaciers.
inline double** DynamicGlacierExtent(double** fraction, double** fractionOld) noexcept
{
    return fractionOld != nullptr ? fraction : nullptr;
}

// [mm per sub-interval] What a cell adds to the base-flow statistic:
// without the groundwater model its base flow (groundwater pumped for
// irrigation leaves the saturated layers apart from it), with it the
// exfiltration into the rivers.
inline double StatisticBaseflow(bool groundwaterModel, double baseflow, double riverExfiltration) noexcept
{
    return groundwaterModel ? riverExfiltration : baseflow;
}

// [m3/m3] Soil water immobilised (negative) or mobilised (positive) by a
// changing glacier: (previous - current fraction) x sb2; 0 when the two
// fractions are equal or either is negative.
double GlacierResizingWater(double previousFraction, double currentFraction, double sb2) noexcept;

// Initial soil temperatures of one column [deg C]: level 0 takes the
// lower-boundary temperature; layer k = 1..layers, whose boundaries are the
// geodetic heights heights[k - 1] (above) and heights[k] (below; heights[0]
// the surface), takes r x lower + (1 - r) x air with r the relative depth of
// the layer's middle within the column, (h0 - (h[k-1] + h[k]) / 2) / (h0 - hL).
void InitialSoilTemperatures(const double* heights, int layers, double lowerBoundary, double air,
                             double* temperatures) noexcept;

}  // namespace uzstep
