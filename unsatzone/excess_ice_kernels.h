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
// ice makes room into which as much ice melts: the melt is water of that
// layer (no flux of its own), the ice part of the thickness shrinks by its
// volume, and the ground above subsides with it.
#pragma once

#include <optional>

namespace excessice {

// [-] Density of ice relative to water.
inline constexpr double kIceDensity = 0.918;
// The factor's value for "no excess ice".
inline constexpr double kNoIce = -9999.0;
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

// Thaw of excess ice after an internal step. The interflow that left a layer
// holding ice took water of the layer's content (the ice counts in it as
// saturated content); the ice melts into the room it left: the melt m =
// min(x, D x interflow, 1000 x (theta_s dz - theta dz)) [mm] (D = 1000 x step
// seconds) turns ice into water of the same layer, so the layer's water plus
// ice theta dz stays. The ice part of the thickness, x / 918 m, shrinks by
// m / 918; when the last ice goes (x - m <= 0, or a spent factor of 0 or below)
// the factor becomes nodata and the layer is its soil part (for a soil that
// is not an ArcVeg type: the table's thickness, as the set-up takes it),
// never thinner than the table's thickness. theta becomes the kept water over
// the new thickness, theta_s and theta_r those of the set-up (SetUpLayers)
// with the new ice, so theta never exceeds theta_s. Layers are visited from
// the bottom up; nothing happens until the first layer with ice (x > 0) and
// interflow (rate > 0); from there up the boundary above each layer is
// rebuilt from below, heights[k-1] = heights[k] + dz[k], and written into
// heightsStack[k-1] too. Returns true when any layer was treated (the ground
// heights[0] then moved).
struct ThawColumn {
    int layers = 0;
    double unitDivisor = 0.0;                // D [mm per m/s]
    const double* interflow = nullptr;       // [m/s] 1..layers
    const double* entryThickness = nullptr;  // [m] the soil table's, 1..layers
    const double* soilThetaSat = nullptr;    // [-] the soil table's, 1..layers
    const double* soilThetaRes = nullptr;    // [-] the soil table's, 1..layers
    bool arcVegSoil = false;                 // the soil's "isArcVegType"
    double nodata = kNoIce;                  // the factor's value for no ice
    double* factor = nullptr;     // [mm] ExcessIceFactor 1..layers
    double* dz = nullptr;         // [m]
    double* theta = nullptr;      // [-]
    double* thetaSat = nullptr;   // [-] with the ice, as SetUpLayers gives it
    double* thetaRes = nullptr;   // [-] with the ice
    double* heights = nullptr;    // [m] levels 0..layers
    double* heightsStack = nullptr;
};
bool Thaw(const ThawColumn& c) noexcept;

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
