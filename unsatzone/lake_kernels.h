// Lake cells of the soil-water model: which cells are lakes and how their
// columns start. The lake water itself is routed by channel routing; the soil
// under a lake starts saturated with the groundwater table at the surface,
// and with the terrain method the ground is lowered by the pond depth and the
// cell's slope, drains and irrigation are switched off, so that the water
// stands in a basin.
//
// Free functions on plain data, no grid table, no log.
#pragma once

#include <vector>

namespace unsatkernels {

// "initialization method for [lake_model]".
enum class LakeInitMethod {
    kKeepGrids = 1,     // theta and groundwater only
    kAdjustTerrain = 2, // also elevation, slope, drains and irrigation
};

// [mm] Stored ponding above which a warm start still counts as a lake,
// for each method.
inline constexpr double kLakePondKeepGrids = 1.0;
inline constexpr double kLakePondAdjustTerrain = 0.3;

// A lake cell lies in the domain (zone value not nodata), in this process's
// region, and has a lake code of 0 or more (nodata and negative codes are no
// lakes; code 0 is one).
bool IsLakeCell(double lakeCode, double zone, double region, int process, double nodata) noexcept;

// What a lake cell's start does.
struct LakeCellActions {
    bool saturate = false;        // theta of layers 1..n-1 to theta_s, table at the surface
    bool switchOffTerrain = false; // slope 0, drains off, irrigation 0
    bool lowerElevation = false;  // ground lowered by the largest pond depth
};

// readgrid 0 (cold start): every lake cell acts; a warm start (readgrid above
// 0) only where the stored pond [mm] is deep enough, and a read state
// (readgrid 1 or 3) keeps its water and table (no saturation) and switches
// the terrain off on every lake cell (terrain method); a negative
// readgrid only lowers the ground (terrain method). The terrain method always
// lowers the ground.
LakeCellActions LakeActions(LakeInitMethod method, int readgrid, double ponding) noexcept;

// Layers 1..n-1 take their saturated water content; the lowest layer n and
// level 0 keep theirs. Arrays indexed 0..n.
void SaturateLakeColumn(const double* thetaSat, int n, double* theta) noexcept;

// A lake cell's pond is the channel routing's when its code is one of the
// routing's lakes (`routedCodes`, ascending); the pond of any other lake
// cell is the soil's own water.
bool IsRoutedLakeCode(double lakeCode, const std::vector<int>& routedCodes) noexcept;

// [m] The ground of a terrain-method lake cell: lowered by the largest pond
// depth [mm].
inline double LoweredLakeElevation(double elevation, double maxPondMm) noexcept
{
    return elevation - maxPondMm / 1000.0;
}

}  // namespace unsatkernels
