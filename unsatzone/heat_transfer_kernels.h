// Heat transfer and frozen soil in one soil column: thermal conductivity,
// latent and volumetric heat capacity, the explicit and the implicit scheme
// of one-dimensional conduction (the implicit one optionally with heat
// carried by water), the heat sub-step as the column solver runs it, the
// number of heat steps of a module step, the n-factor of the surface, and
// the end-of-cell values (thaw depth, frozen soil below the groundwater
// table, frozen bottom for the groundwater colmation).
//
// Method: the column is discretised in the layers of the water solver;
// each layer k has one temperature T[k] [deg C] at its centre, a volumetric
// heat capacity C[k] [J/(m3 K)] and a conductivity lambda[k] [W/(m K)]. The
// heat flux G[k] [W/m2] through the lower boundary of layer k is positive
// upward:
//   G[k] = -lambda[k] (T[k] - T[k+1]) / ((dz[k] + dz[k+1]) / 2)
// with the surface (half a layer above the top centre) and the lower
// boundary (half a layer below the bottom centre) as Dirichlet values. The
// explicit scheme advances C dz dT/dt = G[k] - G[k-1] by forward Euler
// with a neighbour clamp against overshooting; the implicit scheme is
// backward Euler (a tridiagonal system solved by the Thomas algorithm).
// Freezing enters the solve as an apparent heat capacity (the latent heat
// times the temperature derivative of the liquid share of the water); after
// the solve each layer's phase change is settled on its heat content, so
// the latent heat is paid for the change a step makes (SettlePhaseChange).
// Conductivity: the geometric mean of solid, water, ice (and air in the
// unsaturated pore space) weighted by their volume shares.
//
// Layer indexing as the water kernels: arrays address index 0 and are valid
// for a..n; layer k lies between the boundaries k-1 and k, the first active
// layer is a+1 (a = 0 without snow layers). Per-layer soil values
// (lambdaDry and the caches) are indexed by soil layer k.
//
// Rules: free functions on plain data, no grid table, log, file or
// allocation; noexcept. Called per cell from the threads of the solver.
#pragma once

#include <cstddef>
#include <vector>

#include "tables/soil_table.h"

namespace unsatkernels {

// [J/(m3 K)] Volumetric heat capacity of water as the water-carried heat
// uses it.
inline constexpr double kWaterVolumetricHeat = 4187000.0;
// [W/(m K)] Conductivity of the air in the pore space.
inline constexpr double kAirConductivity = 0.0262;
// A temperature at or below this is "not given".
inline constexpr double kNoTemperature = -9999.0;

// The physical constants of "[heat_transfer]".
struct HeatPhysics {
    double lamWat = 0.5562;     // [W/(m K)]
    double lamIce = 2.33;       // [W/(m K)]
    double cWater = 4187.0;     // [J/(kg K)]
    double cIce20 = 1940.0;     // [J/(kg K)] ice at -20 deg C
    double cIce0 = 2090.0;      // [J/(kg K)] ice at 0 deg C
    double latHeat = 334000.0;  // [J/kg]
    double rhoWater = 1000.0;   // [kg/m3]
};

// Per soil entry and layer (index k, 1..layers): the two conductivity
// products of a saturated unfrozen layer, lambda_s^(1 - theta_s) and
// lambda_w^theta_s. Filled once before any cell loop.
struct ThermalLayerCache {
    std::vector<double> dryPart;    // lambda_s^(1 - theta_s)
    std::vector<double> waterPart;  // lambda_w^theta_s
};
ThermalLayerCache BuildThermalCache(const SoilTableEntry& soil, double lamWat);

// [W/(m K)] Conductivity of one layer from its dry conductivity, saturated
// content, content and liquid share; cachedSaturated = the product of the
// cache (used for a nearly saturated, unfrozen layer).
double ThermalConductivity(double lambdaDry, double thetaSat, double theta, double liquid, double lamWat,
                           double lamIce, double cachedSaturated) noexcept;

// lambda[a+1..n] per layer; indices at or above `lowest` up to a hold -9999.
// lambdaDry, dryPart, waterPart are indexed by layer k (1..n).
void CalcThermalConductivities(int lowest, int a, int n, double* lambda, const double* lambdaDry,
                               const double* dryPart, const double* waterPart, const double* liquid,
                               const double* theta, const double* thetaSat, double lamWat, double lamIce) noexcept;

// latent[a+1..n] = latHeat rhoWater (theta - thetaRes) slope where theta >
// thetaRes, else 0 [J/(m3 K)]. slope: the liquid share's derivative [1/K].
void CalcLatentHeat(int a, int n, double* latent, const double* slope, const double* theta,
                    const double* thetaRes, double latHeat, double rhoWater) noexcept;

// G[a..n] [W/m2]. Top: to the surface temperature when it is above -9999,
// else to nFactor times the air temperature; bottom: to tBottom.
void CalcHeatFlux(int a, int n, double* G, const double* lambda, const double* dz, const double* T, double tBottom,
                  double tAir, double nFactor, double tSurface) noexcept;

// dT[a+1..n] = dt / (C dz) (G[k] - G[k-1]); dt in whole seconds.
void CalcTemperatureChange(int a, int n, double* dT, const double* G, const double* C, const double* dz,
                           double dt) noexcept;

// T[k] += dT[k] for k = n up to a+1; with clamp, bounded by the neighbours
// of the start values T0 (surface or air above, tBottom below) in the
// direction the fluxes G indicate.
void UpdateTemperatures(int a, int n, double* T, const double* T0, const double* dT, const double* G,
                        double tBottom, double tAir, double tSurface, bool clamp) noexcept;

// The arrays of the implicit scheme.
struct ImplicitColumn {
    int a = 0;
    int n = 0;
    const double* lambda = nullptr;
    const double* C = nullptr;
    const double* dz = nullptr;
    const double* T0 = nullptr;       // start temperatures
    double* lower = nullptr;          // work arrays a..n
    double* main = nullptr;
    double* upper = nullptr;
    double* rhs = nullptr;
    double* T = nullptr;              // result a+1..n
    const double* macroInflow = nullptr;  // [m/s] per layer, >= 0; null: none
    const double* q = nullptr;        // [m/s] flux through each lower boundary, up > 0; null: none
};

struct ImplicitBoundary {
    double nFactor = 1.0;
    double tSurface = 0.0;          // [deg C] the top is coupled to nFactor * tSurface
    double tBottom = 0.0;           // [deg C]
    bool heatFluxBottom = false;    // a heat-flux lower boundary replaces tBottom
    double bottomHeatFlux = 0.0;    // [W/m2]
    double tInflow = 0.0;           // [deg C] temperature of macropore water
    bool waterHeat = false;         // heat carried by water (methods 12 and above)
};

// One backward-Euler step of dt seconds. Returns [J/m2] the heat conducted
// into the column through its surface and its bottom in the step.
double ImplicitHeatStep(const ImplicitColumn& col, const ImplicitBoundary& bc, double dt) noexcept;

// Smallest h >= 1 with (|dTTop| <= |0.25 (tAir - tTop) h| or dtModule / h <=
// shortest) and dtModule / h <= longest.
int HeatStepCount(double dTTop, double tAir, double tTop, double dtModule, double shortest,
                  double longest) noexcept;

// n-factor of the day: the land use's value of the day when not below
// -9999, else its freezing (air below 0) or thawing value, else the
// section's default.
double SelectNFactor(double ofDay, double landuseFreezing, double landuseThawing, double defaultFreezing,
                     double defaultThawing, double tAir) noexcept;

// ---------------------------------------------------------- a heat sub-step

// The snow surface as the upper boundary of a column whose snow layers hold
// snow (layered snow with the snow model's energy balance bound).
struct SnowSurfaceBoundary {
    double energyBalance = 0.0;      // [W/m2] of the cell; lowered to the single-layer limit
    double surfaceK = 273.16;        // [K] the snow model's surface temperature
    double nfFreezing = 1.0;         // dTModNFactorFreezing
    double nfThawing = 1.0;          // dTModNFactorThawing
    double moduleStepSeconds = 3600.0;
    bool limited = false;            // the energy balance was lowered
};

// The scheme of a heat sub-step, from the method number of
// "[heat_transfer]" (HeatSchemeOf, once per sub-interval).
enum class HeatScheme {
    kExplicit,           // methods below 11: forward Euler with a neighbour clamp
    kImplicit,           // method 11: backward Euler
    kImplicitWithWater,  // methods 12 and above: backward Euler, heat carried by water
};

// The scheme of a method number; every number has one.
HeatScheme HeatSchemeOf(int method) noexcept;

// Everything one heat sub-step reads besides the column arrays.
struct HeatColumnInput {
    const SoilTableEntry* soil = nullptr;
    const double* lambdaDry = nullptr;     // per layer k
    const double* dryPart = nullptr;       // cache, per layer k
    const double* waterPart = nullptr;
    HeatPhysics physics;
    HeatScheme scheme = HeatScheme::kExplicit;
    double tAir = 0.0;                     // [deg C]
    double tBottom = 0.0;                  // "T_Lower_Boundary_Condition"
    bool heatFluxBottom = false;           // "HeatFlux_Lower_Boundary_Condition" bound
    double bottomHeatFlux = 0.0;           // [W/m2]
    double nFactor = 1.0;
    double tSurface = 0.0;                 // [deg C] handed in by the solver
    double tInflow = 0.0;                  // [deg C] of macropore water
    // Snow layers above the soil (layered snow): m layers at -m+1..0 of the
    // snow-type entry `snow`, the column's top index a (the first layer is
    // a+1); lambdaDry, dryPart and waterPart then cover -m..n. The surface
    // (null: the air) gives the upper boundary while a < 0.
    int m = 0;
    int a = 0;
    const SoilTableEntry* snow = nullptr;
    SnowSurfaceBoundary* surface = nullptr;
};

// The heat arrays of one column (all valid for a..n).
struct HeatColumnArrays {
    double* T = nullptr;        // [deg C] in/out
    double* T0 = nullptr;       // start of the sub-step
    double* liquid = nullptr;   // [-] l
    double* slope = nullptr;    // [1/K] dl/dT
    double* latent = nullptr;   // [J/(m3 K)]
    double* C = nullptr;        // [J/(m3 K)]
    double* lambda = nullptr;   // [W/(m K)]
    double* G = nullptr;        // [W/m2]
    double* dT = nullptr;       // [K]
    double* lower = nullptr;
    double* main = nullptr;
    double* upper = nullptr;
    double* rhs = nullptr;
    double* Tnew = nullptr;
    const double* theta = nullptr;
    const double* thetaRes = nullptr;
    const double* thetaSat = nullptr;
    const double* dz = nullptr;
    const double* macroInflow = nullptr;
    const double* q = nullptr;
};

// Freezing state and thermal properties of layers 1..n (with snow layers
// a+1..n): liquid share, conductivity, latent term and heat capacity. The
// liquid share of a snow layer is kept as the caller set it (the phase of
// the pack's water); it has no latent term.
void HeatProperties(const HeatColumnInput& in, int n, HeatColumnArrays& c) noexcept;

// One heat sub-step of dt seconds (explicit with clamp, or implicit, as
// the scheme says): properties, then the scheme, then the phase change
// settled on the heat content (SettlePhaseChange); T holds the result. The
// implicit schemes solve again with each layer's capacity over the step
// (the chord of its heat content) until it holds: backward Euler on the
// heat content, so a long step neither skips nor overshoots a thaw.
// Returns [J/m2] the heat conducted in through surface and bottom (implicit
// scheme; 0 for the explicit one).
double HeatSubStep(const HeatColumnInput& in, int n, HeatColumnArrays& c, double dt) noexcept;

// [J/m3] Heat content of soil layer k at T (relative to ice at 0 deg C):
// the solid's heat, the sensible heat of the liquid (c_w T) and of the ice
// (the integral of its capacity from 0 to T), and the latent heat of the
// liquid share of the water above theta_r.
double LayerHeatContent(const SoilTableEntry& soil, int k, double T, double theta, double thetaRes,
                        double thetaSat, const HeatPhysics& p) noexcept;

// After a scheme moved the soil layers 1..n from T0 to T with the capacity
// C of T0, each layer takes the temperature whose heat content is its start
// content plus the heat the scheme gave it, C (T - T0) dz. The scheme's
// capacity holds the latent term of the start temperature only; this puts
// the latent heat of the phase change that the step really made into the
// balance, so the heat content follows the fluxes for any sub-step length.
void SettlePhaseChange(const HeatColumnInput& in, int n, HeatColumnArrays& c) noexcept;

// Whether the scheme carries heat with the water: its heat sub-steps follow
// the step's water fluxes, so they run after the iteration, on the heat
// capacities of the water at the step's start.
bool CarriesWaterHeat(HeatScheme scheme) noexcept;

// The pre-pass of a cell: properties and a trial explicit change over the
// module step dtModule (the top layer's on its capacity without the latent
// term); returns the heat step count h, for the explicit scheme at least
// the count that keeps it below its stability limit. T is not changed.
int HeatPrePass(const HeatColumnInput& in, int n, HeatColumnArrays& c, double dtModule, double shortest,
                double longest) noexcept;

// ---------------------------------------------------------- end of a cell

// [deg C] Freezing threshold of layer k of the soil entry: from the steps of
// its freezing curve, the first step from 2 on whose liquid share is at most
// seForStat (-range / c when already step 1 is, or c < 2).
double ThawThreshold(const SoilTableEntry& soil, int k, double seForStat) noexcept;

// [m] Thaw depth, an elevation relative to the ground (0 or negative): the
// last crossing from thawed above to frozen below between layer centres, or
// the bottom when only the lower boundary is frozen. threshold[1..n].
double ThawDepth(int n, const double* T, const double* z, const double* dz, const double* threshold,
                 double tLower) noexcept;

// [m] Length of frozen soil below the groundwater table (elevation
// tableHeight): the profile from the ground (tSurface) through the layer
// centres to the lower boundary z[n] (tLower), linear within each piece.
double FrozenLengthBelowTable(int n, const double* T, const double* z, const double* dz, const double* threshold,
                              double tSurface, double tLower, double tableHeight) noexcept;

}  // namespace unsatkernels
