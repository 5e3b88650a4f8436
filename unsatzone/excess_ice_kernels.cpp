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
        if (depths.upper >= depth - kDepthTolerance) continue;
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
        const double soil = dz[k] - x / kIceMillimetresPerMetre;
        thetaSat[k] = (soil * thetaSat[k] + x / 1000.0) / dz[k];
        thetaRes[k] = soil * thetaRes[k] / dz[k];
    }
}

bool Thaw(int layers, double unitDivisor, const double* interflow, const double* entryThickness,
          const double* thetaStart, double* factor, double* dz, double* theta, double* heights,
          double* heightsStack) noexcept
{
    bool treating = false;
    for (int k = layers; k >= 1; --k) {
        if (!treating) {
            if (!(factor[k] > 0.0 && interflow[k] > 0.0)) continue;
            treating = true;
        }
        if (factor[k] > 0.0) {
            const double left = factor[k] - unitDivisor * interflow[k];
            if (left <= 0.0) {
                factor[k] = kNoIce;
            } else {
                factor[k] = left;
                if (interflow[k] > 0.0) {
                    dz[k] = std::max(entryThickness[k], dz[k] - kMeltSubsidence * unitDivisor * interflow[k] / 1000.0);
                }
            }
        } else if (factor[k] > kNoIce) {
            factor[k] = kNoIce;
        }
        theta[k] = thetaStart[k];
        heights[k - 1] = heights[k] + dz[k];
        heightsStack[k - 1] = heights[k - 1];
    }
    return treating;
}

}  // namespace excessice
