/*
 * Doubles soil layers that contain ice wedges, then shrinks them again as interflow drains room
 * for meltwater. Start-up runs WedgeDepthsAt and ApplyToColumn per cell; SetUpLayers then turns
 * the heights and ice amounts into solver thicknesses and water limits, and Thaw updates the same
 * arrays after an internal step. The ice amount per layer is the shared state: nodata means no
 * ice, and every thickness or saturation is derived from it. Arrays count layers from 1, with
 * heights[0] the ground.
 */
#include "unsatzone/excess_ice_kernels.h"

#include <algorithm>

namespace excessice {

namespace {

// [mm of water per m of ice]
constexpr double kIceMillimetresPerMetre = kIceDensity * 1000.0;

struct Offset {
    int row;
    int column;
};
constexpr Offset kNeighbours[] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};

}  // namespace

std::optional<WedgeDepths> WedgeDepthsAt(const double* const* upper, const double* const* lower,
                                         const double* const* zone, int nrows, int ncols, double nodata, int row,
                                         int column) noexcept
{
    if (upper[row][column] != nodata && lower[row][column] != nodata) {
        return WedgeDepths{upper[row][column], lower[row][column]};
    }
    // The first usable neighbour wins, so the table's order decides the result. The bounds test
    // must precede the grid reads, because edge cells have offsets that fall outside the grid.
    for (const Offset& o : kNeighbours) {
        const int r = row + o.row;
        const int c = column + o.column;
        if (r < 1 || r > nrows || c < 1 || c > ncols) continue;
        if (zone[r][c] == nodata || upper[r][c] == nodata || lower[r][c] == nodata) continue;
        return WedgeDepths{upper[r][c], lower[r][c] / 2.0};
    }
    return std::nullopt;
}

void ApplyToColumn(const WedgeDepths& depths, int layers, const double* thickness, const double* thetaSat,
                   double nodata, double* heights, double* theta, double* factor) noexcept
{
    double depth = 0.0;
    for (int k = 1; k <= layers; ++k) {
        const double dz = thickness[k];
        depth += dz;
        // Skipping leaves heights[k] untouched, which is right only because no layer above has
        // moved yet; depth just grows, so no later layer is skipped once one passes.
        if (depths.upper >= depth - kDepthTolerance) continue;
        // Example with layers 0.1, 0.2, 0.2 m and wedge 0.1 to 0.6 m: layer 2 ends at 0.3, gets
        // 183.6 mm and becomes 0.4 m thick, so depth goes on from 0.5. Layer 3 then ends at 0.7,
        // beyond 0.6, and is only shifted down.
        if (depths.lower > depth + kDepthTolerance) {
            factor[k] = dz * kIceMillimetresPerMetre;
            heights[k] = heights[k - 1] - 2.0 * dz;
            theta[k] = (dz * thetaSat[k] + factor[k] / 1000.0) / (2.0 * dz);
            depth += dz;
        } else {
            factor[k] = nodata;
            heights[k] = heights[k - 1] - dz;
        }
    }
}

void SetUpLayers(int layers, const double* heights, const double* factor, const double* entryThickness,
                 bool arcVegSoil, double nodata, double* dz, double* thetaSat, double* thetaRes) noexcept
{
    for (int k = 1; k <= layers; ++k) {
        const double x = factor[k];
        const bool hasIce = x != nodata;
        dz[k] = hasIce || arcVegSoil ? std::max(heights[k - 1] - heights[k], entryThickness[k]) : entryThickness[k];
        if (!hasIce) continue;
        // thetaSat and thetaRes are overwritten in place, so they must hold the soil's own values
        // on entry; a second call would mix the ice in twice.
        const double soil = dz[k] - x / kIceMillimetresPerMetre;
        thetaSat[k] = (soil * thetaSat[k] + x / 1000.0) / dz[k];
        thetaRes[k] = soil * thetaRes[k] / dz[k];
    }
}

namespace {

// theta_s and theta_r of a layer of thickness dz holding x mm of ice, from
// the soil's own values (the set-up's rule).
void LayerWithIce(double dz, double x, double soilThetaSat, double soilThetaRes, double& thetaSat,
                  double& thetaRes) noexcept
{
    const double soil = dz - x / kIceMillimetresPerMetre;
    thetaSat = (soil * soilThetaSat + x / 1000.0) / dz;
    thetaRes = soil * soilThetaRes / dz;
}

// The thaw of one layer below which the melt has begun.
void ThawLayer(const ThawColumn& c, int k) noexcept
{
    double& x = c.factor[k];
    if (!(x > 0.0)) {
        if (x != c.nodata) {
            // A spent factor: the layer is its soil, with the soil's values.
            x = c.nodata;
            c.thetaSat[k] = c.soilThetaSat[k];
            c.thetaRes[k] = c.soilThetaRes[k];
        }
        return;
    }
    const double rate = c.interflow[k];
    if (!(rate > 0.0)) return;
    const double dz = c.dz[k];
    const double water = c.theta[k] * dz;  // [m] of water and ice
    const double room = 1000.0 * (c.thetaSat[k] * dz - water);
    // Example: dz 0.4 m, thetaSat 0.659 and theta 0.65 leave 3.6 mm of room. If that is the
    // smallest bound, 183.6 mm of ice drops to 180 and the layer to about 0.396 m, exactly
    // saturated again.
    const double melt = std::min({x, c.unitDivisor * rate, std::max(room, 0.0)});
    if (!(melt > 0.0)) return;
    // x refers to the stored factor, so the soil part must be taken before x is overwritten below.
    const double soil = dz - x / kIceMillimetresPerMetre;
    const double left = x - melt;
    double thickness = 0.0;
    if (left > 0.0) {
        thickness = std::max(c.entryThickness[k], soil + left / kIceMillimetresPerMetre);
        x = left;
        LayerWithIce(thickness, left, c.soilThetaSat[k], c.soilThetaRes[k], c.thetaSat[k], c.thetaRes[k]);
    } else {
        // The set-up gives a layer without ice of a soil that is not an
        // ArcVeg type the table's thickness, whatever the heights say.
        thickness = c.arcVegSoil ? std::max(c.entryThickness[k], soil) : c.entryThickness[k];
        x = c.nodata;
        c.thetaSat[k] = c.soilThetaSat[k];
        c.thetaRes[k] = c.soilThetaRes[k];
    }
    c.dz[k] = thickness;
    c.theta[k] = water / thickness;
}

}  // namespace

bool Thaw(const ThawColumn& c) noexcept
{
    int first = 0;
    for (int k = c.layers; k >= 1; --k) {
        if (c.factor[k] > 0.0 && c.interflow[k] > 0.0) {
            first = k;
            break;
        }
    }
    if (first == 0) return false;
    // Layers without ice are visited too, since any thinning below lowers them; going upward
    // ensures heights[k] is final before heights[k - 1] is built on it.
    for (int k = first; k >= 1; --k) {
        ThawLayer(c, k);
        c.heights[k - 1] = c.heights[k] + c.dz[k];
        c.heightsStack[k - 1] = c.heights[k - 1];
    }
    return true;
}

}  // namespace excessice
