// Snow held in a forest canopy: the rain/snow split of precipitation, the
// radiation, albedo, melt and heat-exchange terms of canopy snow, and the
// record `CanopySnowState` with its three operations (interception of
// snowfall with sublimation, melt, unloading and the conditions below the
// crowns; the canopy energy residual; the canopy temperature that closes it).
//
// The interception model runs these per cell and land-use layer, so
// everything here is a free function or a plain record of doubles: no grid
// table, no log, no allocation, noexcept. Other sub-models include this
// header only (kernels rule of the layering).
//
// Units: temperatures in K (the split takes whatever unit its caller uses for
// all three temperatures), relative humidity in %, radiation in W/m2, water
// in mm, times in s, wind in m/s, the leaf area index without unit.
//
// Interception follows the exponential loading of Hedstrom and Pomeroy with a
// capacity of 4.4 mm per unit of LAI; sublimation is the single-particle mass
// balance of Thorpe and Mason scaled by an exposure coefficient (Pomeroy et
// al.); the canopy energy balance is solved for the canopy temperature by
// bisection between 240 and 350 K (short wave with multiple reflection to the
// snow below, long wave exchange with sky and ground, neutral sensible heat,
// heat stored in needles and stems; no latent heat).
#pragma once

namespace canopysnow {

inline constexpr double kFreezingK = 273.16;
inline constexpr double kNodata = -9999.0;
inline constexpr double kStefanBoltzmann = 5.67e-8;     // W/(m2 K4)
inline constexpr double kSecondsPerDay = 86400.0;
// Energy residual written when the balance has the same sign at both ends
// of the search interval (no canopy temperature between 240 and 350 K).
inline constexpr double kNoBracketResidual = 666.0;
inline constexpr double kSearchLow = 240.0;             // K
inline constexpr double kSearchHigh = 350.0;            // K
inline constexpr double kResidualTolerance = 1.0;       // W/m2
inline constexpr double kIntervalTolerance = 1e-8;      // K
inline constexpr int kMaxMidpoints = 300;

// Snow and rain parts of precipitation P.
struct SnowRainSplit {
  double snow = 0.0;
  double rain = 0.0;
};

// All snow at or below T0R - tz, all rain above T0R + tz, linear in between;
// tz = 0 splits at T0R (snow at T0R itself) without dividing.
SnowRainSplit SplitRainSnow(double T, double T0R, double tz, double P) noexcept;

// Vapour pressure [hPa] at T [K] and relative humidity rh [%] (Magnus form
// over water at or above 273.15 K, over ice below).
double VapourPressure(double T, double rh) noexcept;

// Incoming long-wave radiation [W/m2] of air at T [K], humidity rh [%],
// precipitation P (any value other than 0 means overcast) and cloud cover N.
double LongwaveRadiation(double T, double rh, double P, double N) noexcept;

// Ages the albedo of canopy snow by one step of dt seconds: more than 0.5 mm
// of snowfall S per hour renews it (albedoMin + albedoRange, age 0); else an
// aged snow decays towards albedoMin by kWarm at or above 273.16 K, kCold
// below [1/day]. The age [days] grows by the step in both cases.
void AgeSnowAlbedo(double& albedo, double& age, double albedoMin, double albedoRange, double kWarm,
                   double kCold, double S, double T, double dt) noexcept;

// Melt of canopy snow in one step of dt whole seconds [mm]: temperature
// factor TF [mm/(K h)] and radiation factor SRF [mm/h per W/m2] on the
// radiation G1 + G2 not reflected by the snow.
double CanopySnowMeltRate(int dt, double T, double albedo, double G1, double G2, double TF,
                          double SRF) noexcept;

// Short wave absorbed by a canopy of leaf area LAI under global radiation G,
// with canopy albedo albedoCanopy over snow of albedo albedoSnow [W/m2].
double CanopyShortwaveAbsorbed(double LAI, double G, double albedoCanopy, double albedoSnow) noexcept;

// Net long wave of the canopy [W/m2]: sky LWin and ground at Ts in, both
// faces at Tc out; Ts = -9999 counts as 273.16.
double CanopyLongwaveNet(double LAI, double Ts, double Tc, double LWin) noexcept;

// Neutral aerodynamic resistance [s/m] between the canopy of height h [m] and
// the 15 m reference height; a wind speed of 0 counts as 0.01 m/s.
double AerodynamicResistance(double h, double u) noexcept;

// Sensible heat flux [W/m2] from T1 to T2.
double SensibleHeatFlux(double h, double airDensity, double heatCapacity, double T1, double T2,
                        double u) noexcept;

// Heat taken up by needles and stems per unit time [W/m2] when the canopy
// warms from TcPrevious to Tc within dt seconds.
double CanopyHeatStorage(double Tc, double TcPrevious, double LAI, double h, double dt) noexcept;

// One cell and one step of canopy snow. The caller fills the inputs, calls
// InterceptSnow and, with the energy balance, SolveCanopyTemperature, then
// reads the outputs back; the persistent state lives in the caller's grids.
struct CanopySnowState {
  double airTemperature = 273.16;            // [K] in: air; out: below the canopy
  double airDensity = 1.257;                 // [kg/m3]
  double airHeatCapacity = 1005.0;           // [J/(kg K)]
  double recentMeanTemperature = 273.16;     // [K] mean of the recent days
  double temperatureOffset = 0.0;            // [K] offset of the below-canopy temperature
  double relativeHumidity = 90.0;            // [%] in: open; out: below the canopy
  double precipitation = 0.0;                // [mm/step]
  double snowfall = 0.0;                     // [mm/step] in: snow; out: snow reaching the ground
  double rainfall = 0.0;                     // [mm/step] in: rain; out: rain reaching the ground
  double shortwave = 0.0;                    // [W/m2] in: global; out: below the canopy
  double windSpeed = 0.0;                    // [m/s] in: open; out: below the canopy
  double longwaveIn = 316.0;                 // [W/m2] out: incoming long wave below the canopy
  double cloudCover = 0.0;                   // [-] 0..1
  double timeStep = 3600.0;                  // [s]
  double albedoMin = 0.1;                    // [-]
  double albedoRange = 0.7;                  // [-] fresh-snow albedo minus albedoMin
  double albedoDecayWarm = 0.3;              // [1/day] at or above 273.16 K
  double albedoDecayCold = 0.1;              // [1/day] below 273.16 K
  double leafAreaIndex = 4.0;                // [-]
  double canopyHeight = 10.0;                // [m]
  double meltFactorTemperature = 0.025;      // [mm/(K h)]
  double meltFactorRadiation = 0.005;        // [mm/h per W/m2]
  double canopySnowAlbedo = 0.2;             // [-] state
  double canopySnowLoad = 0.0;               // [mm] out: load at the end of the step
  double previousSnowLoad = 0.0;             // [mm] in: load at the start of the step
  double drip = 0.0;                         // [mm/step] out: melt water
  double unloadedSnow = 0.0;                 // [mm/step] out: snow falling with the melt
  double sublimation = 0.0;                  // [mm/step] out
  double canopySnowAge = 0.0;                // [days] state
  double canopyAlbedo = 0.1;                 // [-] canopy in the energy balance
  double groundSnowAlbedo = 0.75;            // [-] snow below the canopy
  double groundSurfaceTemperature = 273.16;  // [K] snow surface below; -9999 when unknown
  double canopyTemperature = 273.16;         // [K] trial value, then the solution
  double previousCanopyTemperature = 273.15; // [K] of the previous step
  double aboveCanopyShortwave = 0.0;         // [W/m2] global radiation for the energy balance
  double openAirTemperature = 272.16;        // [K] set by InterceptSnow
  double openRelativeHumidity = 0.0;         // [%] set by InterceptSnow
  double openWindSpeed = 0.0;                // [m/s] set by InterceptSnow
  double energyResidual = -2000.0;           // [W/m2] at the solution; 666 without a bracket
  double canopyAirDifference = 0.0;          // [K] canopy minus open air temperature

  // Interception, sublimation, melt and unloading of the step, ageing of the
  // canopy snow and the conditions below the canopy. With LAI <= 0 the canopy
  // intercepts nothing and nothing sublimates.
  void InterceptSnow() noexcept;

  // Energy residual [W/m2] of the canopy at canopyTemperature; sets
  // longwaveIn to the open-sky long wave.
  double EnergyResidual() noexcept;
};

// Canopy temperature closing the energy balance (bisection), its residual,
// its difference to the open air and the long wave below the canopy. A canopy
// of 3 m or less, or a balance without a sign change in 240..350 K, takes the
// below-canopy air temperature and the residual 666.
void SolveCanopyTemperature(CanopySnowState& state) noexcept;

}  // namespace canopysnow
