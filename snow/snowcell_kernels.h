// Snow cover of one cell in one step: rain/snow split, melt by the method
// families (temperature index, temperature-wind index, rain-on-snow
// combination, energy balance), refreezing, sublimation, liquid-water
// retention, snow age and albedo, the values of the day (monthly rows,
// radiation melt factor), the snow layers above the soil column, tracers
// carried by the snow and the permafrost thaw depth.
//
// Units: water in mm (kg/m2), air temperatures in degC, snow temperatures
// in K, energy fluxes in W/m2, global radiation in Wh/m2 per step, relative
// humidity as a fraction of 1, time step dt in minutes, n = 1440/dt steps per
// day, f the part of the step a call covers (1, or the day/night share of a
// daily step).
//
// Energy balance (Anderson-type point snow model):
//   Q = (SW + LWin + LWout + QH + QE + QP + 1) * scaling, with
//   SW = (1 - albedo) G 60/dt, LWin = c_in sigma TK^4 (0.61 + 0.05 sqrt(ea)) (1 + k N^2),
//   LWout = -c_out sigma Ts^4, QH = 18.85 fu (TK - Ts), QE = 32.82 fu (ea - es_ice(Ts)),
//   fu = 0.18 + 0.098 u, QP = T (4180 R + 2100 S)/(60 dt); 1 W/m2 ground heat.
// Cold packs solve Q(Ts) = 0 for the surface temperature by a bracketing
// secant search (tolerance 0.25 W/m2, at most 151 evaluations).
//
// All functions are free, allocation-free and noexcept; they touch only the
// values handed to them.
#pragma once

namespace snowcell {

inline constexpr double kFreezingK = 273.16;
inline constexpr double kNodata = -9999.0;
inline constexpr double kStefanBoltzmann = 5.67e-8;
inline constexpr double kLatentFusion = 337500.0;       // J/kg
inline constexpr double kLatentSublimation = 2835500.0; // J/kg
inline constexpr double kHeatCapacityIce = 2100.0;      // J/(kg K)
inline constexpr double kHeatCapacityWater = 4180.0;    // J/(kg K)
inline constexpr double kGroundHeatFlux = 1.0;          // W/m2
inline constexpr double kPackConductivity = 0.3;
inline constexpr double kResidualTolerance = 0.25;      // W/m2
inline constexpr int kMaxSurfaceEvaluations = 151;
inline constexpr double kFirstSurfaceStep = -10.0;      // K
inline constexpr double kMaxAirSurfaceDifference = 13.0;// K
inline constexpr double kRainOnSnowPerDay = 2.4;        // mm/d
inline constexpr double kMinutesPerDay = 1440.0;
// Thresholds of the cell procedure [mm]: albedo of the land use at or below
// 2.5 mm of snow, snow days, fresh-snow age reset and aged albedo above 5 mm.
inline constexpr double kAlbedoSnowThreshold = 2.5;
inline constexpr double kSnowCoverThreshold = 5.0;
inline constexpr double kAgeingColdRate = 0.12;  // per day, air <= 0 degC
inline constexpr double kAgeingWarmRate = 0.05;  // per day, air > 0 degC

// How a snow method melts (the method's traits, snow/snow_method.h).
enum class MeltFamily { TemperatureIndex, TemperatureWind, RainOnSnow, EnergyBalance };

// Share of the precipitation that falls as snow, 0..1: 0 above T0R + tz, 1 at
// or below T0R - tz, linear in between; tz = 0 splits at T0R without dividing.
double SnowFraction(double T, double T0R, double transzone) noexcept;

// Saturation vapour pressure over ice [hPa], T in degC.
double SatVapourPressureIce(double T) noexcept;

// Melt of the index methods (not limited to the storage).
double TemperatureIndexMelt(double T, double T0, double ddf, double n) noexcept;
double TemperatureWindMelt(double T, double T0, double c0, double c1, double wind, double n) noexcept;
// Rain-on-snow combination: P > 2.4/n takes the rain-on-snow formula with the
// vapour pressure e [hPa], else the radiation melt w RMF (T - T0)/n with the
// radiation weight w ((1 + c)/2 of the correction grid, 1 without it).
double RainOnSnowMelt(double T, double T0, double P, double n, double c0, double c1, double wind,
                      double e, double rmf, double radiationWeight) noexcept;
// Refreezing of the rain-on-snow methods (T <= T0): moves up to
// f |(T - T0) CRFR RMF / n| from liquid to solid; returns the moved amount.
double RefreezeRainOnSnow(double T, double T0, double crfr, double rmf, double n, double f,
                          double& solid, double& liquid) noexcept;

// Settles the stored snow temperatures before an energy-balance call: a
// surface temperature of 0 or nodata becomes T + 273.16 - 3, a pack
// temperature of 0 or nodata min(T + 273.16, 273.16). Returns the working
// surface temperature: the "surfacetemperature" input when present (degC
// below 100), else the stored one, never above 273.16.
double SettleSnowTemperatures(double T, double& surfaceK, double& packK, bool hasSurfaceInput,
                              double surfaceInput) noexcept;

struct EnergyBalanceInput {
    double T = 0.0;            // air temperature [degC]
    double P = 0.0;            // precipitation of the step [mm]
    double snow = 0.0;         // snow amount of the step [mm]
    double rain = 0.0;         // rain amount of the step [mm]
    double wind = 0.0;         // [m/s]
    double humidity = 0.0;     // relative humidity, fraction of 1
    double radiation = 0.0;    // global radiation [Wh/m2 per step]
    double cloudiness = 0.0;   // 0..1
    double albedo = 0.0;
    double elevation = 0.0;    // [m]
    double dtMinutes = 60.0;
    double f = 1.0;            // part of the step of this call
    double lwInCorr = 1.0;
    double lwOutCorr = 1.0;
    double scaling = 1.0;      // EnBalScaling (warm branch only)
    bool hasSurfaceInput = false;   // "surfacetemperature" exists
    double workingSurfaceK = kFreezingK;  // from SettleSnowTemperatures
    bool hasCanopyLongwave = false; // the canopy's long-wave grid exists
    double canopyLongwave = 0.0;
    bool heatAndLayered = false;    // heat transfer and layered snow both on
    bool presplit = false;
};

struct EnergyBalanceResult {
    double melt = 0.0;          // melt of the call, already times f [mm]
    double sublimation = 0.0;   // applied loss of solid water [mm], positive = loss
    double energy = 0.0;        // energy of the pack [W/m2]
    double layerSublimation = 0.0;  // amount for the snow layers (signed, 0: none)
    double layerRefreeze = 0.0;     // refrozen amount for the snow layers
    int evaluations = 0;        // surface-temperature evaluations (cold branch)
    double residual = 0.0;      // last residual (cold branch)
};

// Vapour pressure of the air ea [hPa] as the energy balance takes it.
double AirVapourPressure(double T, double humidity) noexcept;
// Cloud factor k of the incoming long-wave radiation.
double CloudFactor(double P, double cloudiness) noexcept;
// Wet-bulb temperature [degC] at elevation z by the bounded search.
double WetBulbTemperature(double T, double ea, double elevation) noexcept;

// Warm branch (T > T0, solid > 0). Changes solid (only a negative
// sublimation), pack and surface temperatures; returns melt times f.
EnergyBalanceResult WarmEnergyBalance(const EnergyBalanceInput& in, double& solid, double& liquid,
                                      double& packK, double& surfaceK) noexcept;
// Cold branch (T <= T0). Solves the surface temperature, updates the pack
// temperature, applies sublimation of either sign and refreezes liquid water.
EnergyBalanceResult ColdEnergyBalance(const EnergyBalanceInput& in, double& solid, double& liquid,
                                      double& total, double& packK, double& surfaceK) noexcept;

// Melt application: M' = min(solid, M) moves to liquid, a negative M'
// (refreezing) no more than the liquid water (M' >= -liquid); liquid above
// CWH * solid leaves as outflow (meltOut = M' when there is outflow and
// M' > 0).
struct MeltApplication {
    double applied = 0.0;
    double outflow = 0.0;
    double meltOut = 0.0;
};
MeltApplication ApplyMelt(double melt, double cwh, double& solid, double& liquid) noexcept;

// Albedo of aged snow: ALBmin + (ALBmax - ALBmin) exp(-k A), k 0.12 for air
// at or below 0 degC, 0.05 above.
double AgedSnowAlbedo(double albMin, double albMax, double ageDays, double T) noexcept;

// Counters after the step: snow days (1/n above 5 mm, else 0) and the age
// (reset by fresh snowfall on a snow cover, else grows by 1/n).
void UpdateSnowCounters(double T, double T0R, double transzone, double P, double n, double storage,
                        double& daysSnow, double& ageDays) noexcept;

// Values of the day. Monthly rows hold December at 0, months at 1..12 and
// January at 13. The knots of the linear interpolation at day D of month M
// (LM its length): (-15, r[M-1]) and (15, r[M]) before the 16th, else
// (16, r[M]) and (LM + 16, r[M+1]).
struct LinearKnots {
    double x1, y1, x2, y2;
};
LinearKnots MonthlyKnots(const double* row, int day, int month, int monthLength) noexcept;
// Day number N = d + Lm (m - 1) (not the day of the year, kept so).
int SeasonalDayNumber(int day, int month, int monthLength) noexcept;
// (lo + hi)/2 + (hi - lo)/2 sin((N - 80) 0.017214206).
double SeasonalFactor(double lo, double hi, int dayNumber) noexcept;

// Snow layers of one cell, levels 0..N (layer 1 highest, N on the soil).
struct SnowLayerCell {
    double* solid = nullptr;      // level 0: sum of 1..N
    double* liquid = nullptr;     // level 0: water released this step
    double* thickness = nullptr;  // [m], nodata when empty
    double* density = nullptr;    // relative to water, nodata when empty
    double* temperature = nullptr;// [degC], only with heat transfer
    double* upperIndex = nullptr; // uppermost layer with snow, N + 1 when none
};
struct SnowLayerType {
    int layers = 0;                      // N
    const double* dryDensity = nullptr;  // [kg/m3] per layer 1..N
    const double* maxThickness = nullptr;// [m] per layer 1..N
    double freshSnowOffset = 0.0;        // [K]
    bool heatTransfer = false;
};
// Sets the liquid water of layers 1..N to `target` [mm] and level 0 to
// their sum: what they lack joins the uppermost layer with snow (without
// one the lowest layer, until snow comes), what they hold beyond it leaves
// them from the top down; the densities follow.
void SettleLayerLiquid(const SnowLayerType& type, SnowLayerCell cell, double target) noexcept;
// Adds (amount >= 0) or removes (amount < 0) amount * f of snow.
void UpdateSnowLayers(const SnowLayerType& type, SnowLayerCell cell, double f, double amount,
                      double T) noexcept;

// Tracers in the snow cover.
// Before the kernel: mixing of the input concentration cin with precipitation P.
double MixTracerInput(double store, double cin, double storage, double P, bool evaporating) noexcept;
// After the melt: the store loses the outflow's share (non-evaporating, capped
// by maxConc times the outflow); returns the outflow concentration.
double ReleaseTracer(double& store, double outflow, double storageAfter, double maxConc,
                     bool evaporating) noexcept;

// Permafrost: snow-cover and snow-free day counters and the thaw depth d;
// returns d, which caps the root depth of land-use layer 1.
double UpdatePermafrost(double storage, double maxSweSnowFree, double minSnowAgeRefreeze, double n,
                        double thawCoeff, double& coverDays, double& freeDays,
                        double& thawDepth) noexcept;

}  // namespace snowcell
