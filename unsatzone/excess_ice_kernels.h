// Excess ice of ice wedges in the soil column, on plain data.
//
// Method. Ice wedges between an upper and a lower depth hold ice beyond the
// pore space. At start-up every soil layer that lies wholly below the upper
// depth and above the lower depth doubles its thickness: its own soil plus
// as much ice as the layer is thick. The ice is booked per layer as mm of
// water (ExcessIceFactor, thickness x 0.918 x 1000, 0.918 the density of
// ice relative to water), the layer's water content becomes that of the
// soil saturated plus the ice, and every boundary below moves down. In the
// column solver such a layer holds its ice as extra saturated content: of
// its thickness dz the soil part dz - x / 918 keeps theta_s and theta_r, the
// ice part counts as saturated. Interflow out of a layer that still holds
// ice is its melt water: it lowers the ice and, by 1.1 times its volume,
// the thickness (never below the soil part of the layer), and the ground
// above subsides with it.
#pragma once

#include <optional>

namespace excessice {

// [-] Density of ice relative to water.
inline constexpr double kIceDensity = 0.918;
// The factor's value for "no excess ice".
inline constexpr double kNoIce = -9999.0;
// Subsidence per volume of melt water leaving a layer.
inline constexpr double kMeltSubsidence = 1.1;
// [m] A layer boundary within this of a wedge depth counts as lying at it
// (summed thicknesses such as 0.1 + 0.2 miss 0.3 in floating point).
inline constexpr double kDepthTolerance = 1e-9;

// [m] Upper and lower depth of the ice wedges at a cell.
struct WedgeDepths {
    double upper = 0.0;
    double lower = 0.0;
};

// The depths at (row, column) of the grids upper and lower (rows 1..nrows,
// columns 1..ncols): the cell's own when both are not nodata, else those of
// the first neighbour in the order (r-1, c-1), (r-1, c), (r-1, c+1),
// (r, c-1), (r, c+1), (r+1, c-1), (r+1, c), (r+1, c+1) that lies inside the
// grid, has a zone value and both depths, taken as its upper depth and half
// its lower depth; none when there is no such neighbour.
std::optional<WedgeDepths> WedgeDepthsAt(const double* const* upper, const double* const* lower,
                                         const double* const* zone, int nrows, int ncols, double nodata, int row,
                                         int column) noexcept;

// The excess-ice rule for one column of `layers` layers. thickness and
// thetaSat are the soil's (indexed 1..layers); heights (levels 0..layers:
// ground, then each layer's lower boundary) and theta (1..layers) are
// changed; factor (1..layers) must hold kNoIce-like nodata on entry and
// receives the ice [mm] of each doubled layer. Depths are summed from the
// ground; a doubled layer counts twice. A layer whose lower boundary lies
// at or above the upper depth keeps nodata; one whose boundary lies above
// the lower depth doubles; the others keep their thickness below the moved
// boundaries.
void ApplyToColumn(const WedgeDepths& depths, int layers, const double* thickness, const double* thetaSat,
                   double nodata, double* heights, double* theta, double* factor) noexcept;

// Set-up of a cell's layers in the column solver. For k = 1..layers with
// x = factor[k] [mm]: dz[k] = max(heights[k-1] - heights[k],
// entryThickness[k]) when the soil is an ArcVeg type or x is not nodata
// (else the entry's thickness); with x not nodata theta_s and theta_r of
// the layer become those of the soil part plus the ice as saturated:
//   theta_s = ((dz - x / 918) theta_s + x / 1000) / dz,
//   theta_r = (dz - x / 918) theta_r / dz.
void SetUpLayers(int layers, const double* heights, const double* factor, const double* entryThickness,
                 bool arcVegSoil, double nodata, double* dz, double* thetaSat, double* thetaRes) noexcept;

// Thaw of excess ice after an internal step. Layers are visited from the
// bottom up; nothing happens until the first layer with ice (x > 0) and
// interflow (rate > 0); that layer and every layer above it are treated:
// with ice, x -= D x interflow [mm] (D = 1000 x step seconds), gone at or
// below 0 (nodata), else the thickness shrinks by 1.1 x the melt volume,
// not below the entry's thickness; a layer without ice (-9999 < x <= 0)
// becomes nodata; theta goes back to thetaStart; the boundary above the
// layer is rebuilt from below, heights[k-1] = heights[k] + dz[k], and
// written into heightsStack[k-1] too. Returns true when any layer was
// treated (the ground heights[0] then moved).
bool Thaw(int layers, double unitDivisor, const double* interflow, const double* entryThickness,
          const double* thetaStart, double* factor, double* dz, double* theta, double* heights,
          double* heightsStack) noexcept;

// The grid pass at start-up over rows 1..nrows and columns 1..ncols in row
// and column order, every cell with a zone value: a lake cell (lake grid
// given and not nodata) loses its wedge depths (both set to nodata) and is
// left, so it serves as no neighbour to the cells after it; the others take
// WedgeDepthsAt and, when there are depths, ApplyToColumn with their soil's
// thickness and theta_s. soilOf(row, column) returns the soil's
// SoilLayers (thickness and thetaSat indexed 1..its layer count).
struct GridPass {
    int nrows = 0;
    int ncols = 0;
    int layers = 0;
    double nodata = -9999.0;
    double** zone = nullptr;
    double** upper = nullptr;       // [m] IceWedgeUpperDepth, changed for lake cells
    double** lower = nullptr;       // [m] IceWedgeLowerDepth, changed for lake cells
    double** lakeCodes = nullptr;   // null: no lakes
    double*** heights = nullptr;    // [m] "geodetic_heads" levels 0..layers
    double*** theta = nullptr;      // [-] "theta"
    double*** factor = nullptr;     // [mm] ExcessIceFactor
};

struct SoilLayers {
    const double* thickness = nullptr;
    const double* thetaSat = nullptr;
    int layers = 0;  // the soil's own count; layers below it are left alone
};

template <typename SoilOf>
void ApplyToGrid(const GridPass& g, SoilOf&& soilOf)
{
    for (int row = 1; row <= g.nrows; ++row) {
        for (int column = 1; column <= g.ncols; ++column) {
            if (g.zone[row][column] == g.nodata) continue;
            if (g.lakeCodes != nullptr && g.lakeCodes[row][column] != g.nodata) {
                g.upper[row][column] = g.nodata;
                g.lower[row][column] = g.nodata;
                continue;
            }
            const std::optional<WedgeDepths> depths =
                WedgeDepthsAt(g.upper, g.lower, g.zone, g.nrows, g.ncols, g.nodata, row, column);
            if (!depths) continue;
            const SoilLayers soil = soilOf(row, column);
            ApplyToColumn(*depths, soil.layers < g.layers ? soil.layers : g.layers, soil.thickness, soil.thetaSat,
                          g.nodata, g.heights[row][column], g.theta[row][column], g.factor[row][column]);
        }
    }
}

}  // namespace excessice
