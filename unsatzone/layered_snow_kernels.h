// Layered snow on the soil column, on plain data: the snow pack of a cell as
// m layers above its soil (layer d = 1..m of the snow type, d = 1 the
// highest possible position, d = m on the soil). The column solver moves
// water and heat through these layers with the soil's kernels; what is
// particular to snow lives here:
//   - the start values of a cell's snow stacks (an empty pack of the type's
//     geometry on the ground),
//   - the top index a of the pack (the unbroken run of layers holding solid
//     water from the soil up),
//   - settling after a water step: the water of every layer split into the
//     ice it held (ice never moves) and liquid, the phase set by the
//     layer's heat (below 0 deg C the liquid refreezes, heat above 0 deg C
//     melts ice), liquid above the holding capacity drained, vanished
//     layers removed (the layers above slide down), thin layers compacted
//     and merged,
//   - the water a pack releases into the top soil layers,
//   - the snow-surface temperature of the heat transfer from the snow
//     model's energy balance,
//   - the initial temperatures of a pack.
//
// Indexing: the stacks (solid, liquid, density, thickness, temperature of
// the grid table) hold levels 0..m per cell, level d = layer d. The column
// arrays of the solver address index 0 and hold snow layer d at column
// index k = d - m (so -m+1 .. 0, 0 the lowest snow layer). The snow type's
// per-layer values are indexed by d (element 0 unused).
//
// Units: water [mm], thickness and heights [m], density relative to water
// [-], temperatures [deg C], energy balance [W/m2].
//
// Rules: free functions on plain data; no grid table, log, file or
// allocation; called per cell from the threads of the solver.
#pragma once

#include "tables/soil_table.h"

namespace snowlayers {

// A value at or below this marks an empty snow layer.
inline constexpr double kEmpty = -9999.0;
// [mm] Solid water at or below which a layer vanishes.
inline constexpr double kVanishingSolid = 0.05;

// The snow type's per-layer values, index d = 1..m.
struct SnowType {
    int m = 0;
    const double* thickness = nullptr;   // [m] largest thickness of layer d
    const double* dryDensity = nullptr;  // [kg/m3] density of new snow
    const double* thetaRes = nullptr;    // [-]
    const double* dryHeatCapacity = nullptr;  // [J/(kg K)] of the dry matrix (with dryDensity)
};
// The per-layer values of snow-type entry `entry` (its vectors must hold m + 1 elements).
SnowType SnowTypeOf(const SoilTableEntry& entry) noexcept;

struct SettleConstants {
    double holdingCapacity = 0.1;  // dWaterHoldingCapacity: liquid per unit of solid water
    double cIce0 = 2090.0;         // [J/(kg K)] dTModCIce0
    double cIce20 = 1940.0;        // [J/(kg K)] dTModCIce20
    double cWater = 4187.0;        // [J/(kg K)] dTModCWater
    double latHeat = 334000.0;     // [J/kg] dTModLatHeat
    double rhoWater = 1000.0;      // [kg/m3] dTModRhoWater
};

// One cell's pack: stack levels (index d = 1..m) and column arrays (index
// d - m; the pointers address column index 0).
struct SnowPack {
    double* solid = nullptr;     // [mm] SnowWaterEquivalentSolid
    double* liquid = nullptr;    // [mm] SnowWaterEquivalentLiquid
    double* density = nullptr;   // [-] SnowDensity
    double* theta = nullptr;     // [-] water content (solid and liquid) of the layer
    const double* thetaSat = nullptr;
    double* dz = nullptr;        // [m]
    double* liquidShare = nullptr;  // [-] l
    double* T = nullptr;         // [deg C]
};

// [J/(m2 K)] Heat capacity of snow layer d of thickness dz holding solid
// and liquid water [mm] at T: the dry matrix and the water, as the heat
// transfer counts them.
double SnowLayerHeatCapacity(const SnowType& type, const SettleConstants& c, int d, double dz, double solid,
                             double liquid, double T) noexcept;

// The phase of a snow layer from its heat, solid and liquid water [mm] and
// T [deg C] in place: below 0 deg C liquid water refreezes, its latent heat
// warming the layer to at most 0 deg C; above 0 deg C the heat melts ice
// down to 0 deg C (a layer whose ice all melts keeps the rest of the heat).
// The layer's heat Σ capacity·T + latent heat of the liquid is kept.
// `capacity` [J/(m2 K)] is the layer's heat capacity. Returns the liquid
// share: 0 below 0 deg C, liquid/(solid + liquid) at 0 deg C.
double SnowPhase(const SettleConstants& c, double capacity, double& solid, double& liquid, double& T) noexcept;

// Settles the layers of one cell after a water step (top to bottom), then
// compacts and merges (bottom to top). A layer's water is the ice it held
// before (solid, stack level d; ice never moves) and liquid; SnowPhase
// sets its phase from its temperature. Returns [mm] the water drained out
// of the pack: liquid water above the holding capacity of a layer at 0 deg
// C or above the pore space, and the whole water of vanished layers. No
// layer ends above its position's saturated content: one whose water would
// not fit there (compacted, merged, slid down or split) grows thicker.
double SettleSnowLayers(const SnowType& type, const SettleConstants& c, SnowPack& pack) noexcept;

// [m] The water a snow layer keeps in a water step, per column index a+1..0
// into `keep`: its ice and the liquid it holds (dWaterHoldingCapacity·solid)
// at 0 deg C, all of it below 0 deg C (infinity: nothing leaves).
void SnowLayersKeep(const SettleConstants& c, const SnowPack& pack, int m, int a, double* keep) noexcept;

// Top index a of the column: with solid water in layer m, the column index
// just above the unbroken run of layers with solid water that starts at the
// soil (-m when the whole pack holds snow); 0 otherwise. solid: levels 0..m.
int SnowTopIndex(const double* solid, int m) noexcept;

// The water [mm] a pack releases, filled into soil layer 1 up to
// saturation, then layer 2 (theta and thetaSat of the column, layers 1..2
// with dz); a layer already above saturation takes nothing and keeps its
// water. Returns [mm] what does not fit.
double FillTopSoilLayers(double water, double* theta, const double* thetaSat, const double* dz, int n) noexcept;

// The pack's sums at the end of a cell: level 0 of solid and liquid becomes
// the sum of levels 1..m, the upper index the smallest level holding solid
// water (m + 1 when none), and the snow cover's melt of the step what the
// total before (the snow model's snow_storage_total) lost, at least 0.
struct SnowCellSums {
    double solid = 0.0;    // [mm]
    double liquid = 0.0;   // [mm]
    int upperIndex = 0;
    double melt = 0.0;     // [mm]
};
SnowCellSums SumSnowLevels(double* solid, double* liquid, int m, double totalBefore) noexcept;

// The pack follows a ground that sank (thaw of excess ice in soil layer 1):
// when the lowest snow boundary (level m of the heights) lies above the new
// ground by d > 0, every level 0..m is lowered by d. Returns d (0 when the
// pack stays).
double LowerPackOntoGround(double* geodetic, int m, double ground) noexcept;

// ---------------------------------------------------------- surface temperature

struct SurfaceTemperatureInput {
    double tAir = 0.0;             // [deg C]
    double energyBalance = 0.0;    // E [W/m2] EnergyBalance of the cell
    double surfaceK = 273.16;      // [K] surftemp of the cell
    double moduleStepSeconds = 3600.0;
    double nfFreezing = 1.0;       // dTModNFactorFreezing
    double nfThawing = 1.0;        // dTModNFactorThawing
    double cWater = 4187.0;        // dTModCWater
    double cIce0 = 2090.0;         // dTModCIce0
    int a = 0;                     // top index of the column
    // Column arrays (index 0 = lowest snow layer).
    const double* theta = nullptr;
    const double* dz = nullptr;
    const double* liquidShare = nullptr;
    const double* T = nullptr;
    const double* lambda = nullptr;  // [W/(m K)]
};

struct SurfaceTemperature {
    double tSurface = 0.0;         // [deg C] the column's upper boundary
    double nFactor = 1.0;
    double energyBalance = 0.0;    // E after the limit of a single layer
    bool limited = false;          // E was lowered (one layer, E above E_max)
};

// Upper boundary temperature of a column whose pack holds snow (a < 0),
// from the snow model's energy balance E:
//   E = 0 and a frozen surface: the surface temperature, not more than 13 K
//     below the air; n-factor dTModNFactorFreezing;
//   otherwise E <= 0: the top layer's temperature, n-factor 1;
//   E > 0: half a (one or two layer) thickness of conduction above the
//     heat-capacity mean temperature of the top layers,
//     max(0, min(T_air + 13, dz E / (2 lambda) + T_m)); with one layer E is
//     first limited to what melts its ice in the module step.
SurfaceTemperature SnowSurfaceTemperature(const SurfaceTemperatureInput& in) noexcept;

// ---------------------------------------------------------- start values

// Levels 0..m of the created stacks of a domain cell with ground height
// `ground` [m] (level 0 of "geodetic_heads"): heights (level k = level k + 1
// + the type's thickness of layer k, level m the ground), contents (the
// type's residual content), heads (centre minus the suction of that
// content; level 0 half a top layer above level 1). psi(d, theta) is the
// type's suction of layer d.
struct CreatedSnowColumn {
    double* geodetic = nullptr;  // levels 0..m
    double* theta = nullptr;
    double* heads = nullptr;
};
void FillCreatedSnowColumn(const SoilTableEntry& type, int m, double ground, CreatedSnowColumn out) noexcept;

// Initial temperatures of a pack (layers `top`..m; levels 1..m of the
// stacks): linear in the depth of each layer's centre between the air at
// the snow surface and soil layer 1 at the snow base, at most 0; levels
// above `top` take kEmpty. A layer without a thickness has its water at
// its density (the type's dryDensity [kg/m3] when it has none).
struct PackLevels {
    const double* thickness = nullptr;  // [m]
    const double* solid = nullptr;      // [mm]
    const double* liquid = nullptr;     // [mm]
    const double* density = nullptr;    // [-]
    const double* dryDensity = nullptr; // [kg/m3] of the type, index d
};
void InitialSnowTemperatures(int m, int top, const PackLevels& pack, double tAir, double tSoil1,
                             double* temperature) noexcept;

}  // namespace snowlayers
