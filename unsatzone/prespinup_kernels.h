// The soil-temperature pre-SpinUp on plain data: the degree days of a pass
// through the air-temperature record and the start profile of one column
// derived from them.
//
// Method. The pass sums the air temperature of each day; at the end of the
// day its mean D adds -D to the freezing index (D < 0) or D to the thawing
// index (D >= 0). At the end the temperature at the top of the permafrost
// follows from the frost number balance of the Stefan solution (the
// "TTOP" estimate):
//
//   T_p = (lambda_t n_t TDD - lambda_f n_f FDD) / (lambda_f Y 365)
//
// with the thawed and frozen conductivities of a reference layer, the
// n-factors of the land use and Y years of record. The conductivities are
// geometric means of solid, fluid (water or ice) and air:
//
//   F = theta + 1 - theta_s
//   lambda = F lambda_s^((1 - theta_s) / F) lambda_fluid^(theta / F) + 0.0262 (theta_s - theta)
//
// Below the depth of the permafrost top the geothermal flux g raises the
// temperature by dz g / lambda per layer; above it the profile is linear
// in height up to the mean annual air temperature at the ground.
//
// Literature: Smith & Riseborough (1996), Permafrost and Periglacial
// Processes 7, 301-309 (TTOP); Johansen (1975) for the geometric-mean
// conductivity.
#pragma once

namespace prespinup {

// [W/(m K)] Conductivity of air in the pores.
inline constexpr double kAirConductivity = 0.0262;
// [W/m2] Geothermal flux without a heat-flux grid.
inline constexpr double kDefaultGeothermalFlux = 0.06;
// [min] The minutes of a day; the length of a year in minutes (365.25 d).
inline constexpr double kMinutesPerDay = 1440.0;
inline constexpr double kMinutesPerYear = 525960.0;
// n-factors at or below this mean "not given in the land use".
inline constexpr double kNoNFactor = -9999.0;

// True when a step stamped hour:minute ends its day: the minute of the day
// at the step end, hour x 60 + minute + minToIntEnd, is 1440. minToIntEnd
// [min] is the shift from the stamp to the step end, so hourly steps
// stamped 0..23 with 60 and daily steps stamped 00 with 1440 both end
// their day in the step stamped last.
bool DayEnds(long hour, long minute, double minToIntEnd) noexcept;

// Adds the day's mean dailySum / steps to the freezing (mean < 0, as -mean)
// or thawing (mean >= 0) index [K d]. Steps must be above 0.
void AddDailyMean(double dailySum, int steps, double& freezingIndex, double& thawingIndex) noexcept;

// [a] Years of record: steps x step minutes / 525960.
double YearsOfRecord(long steps, double stepMinutes) noexcept;

// [W/(m K)] Conductivity of a layer with solid conductivity lambdaSolid,
// saturated content thetaSat and content theta, its pores filled with a
// fluid of conductivity lambdaFluid (water when thawed, ice when frozen).
double LayerConductivity(double thetaSat, double lambdaSolid, double theta, double lambdaFluid) noexcept;

// n-factor of a land use: its own value, or the default when it has none.
inline double NFactor(double landuseValue, double defaultValue) noexcept
{
    return landuseValue < kNoNFactor ? defaultValue : landuseValue;
}

// [deg C] Temperature at the top of the permafrost.
double PermafrostTopTemperature(double lambdaThawed, double lambdaFrozen, double nThawing, double nFreezing,
                                double thawingIndex, double freezingIndex, double years) noexcept;

// One column of the profile. Arrays indexed 1..layers (0 unused) unless
// said; heights 0..layers are the geodetic heights [m] of the ground (0)
// and of each layer's lower boundary.
struct ColumnInput {
    int layers = 0;
    const double* thickness = nullptr;     // [m]
    const double* thetaSat = nullptr;      // [-]
    const double* lambdaSolid = nullptr;   // [W/(m K)] DryThermalConduct
    const double* theta = nullptr;         // [-]
    const double* heights = nullptr;       // [m] levels 0..layers
    double lambdaWater = 0.5562;           // [W/(m K)]
    double lambdaIce = 2.33;               // [W/(m K)]
    double meanAirTemperature = 0.0;       // [deg C] T_a
    double freezingIndex = 0.0;            // [K d]
    double thawingIndex = 0.0;             // [K d]
    double years = 1.0;                    // [a]
    double nFreezing = 1.0;
    double nThawing = 1.0;
    double geothermalFlux = kDefaultGeothermalFlux;  // [W/m2]
};

// [m] Summed thicknesses within this of a depth count as reaching it (ten
// layers of 0.1 m reach 1 m although their floating-point sum falls short).
inline constexpr double kDepthTolerance = 1e-9;

// Layers counted until their summed thickness first reaches 1 m (all
// layers when the column is shallower): the depth of the permafrost top.
int PermafrostTopLayer(const double* thickness, int layers) noexcept;
// The reference layer of the conductivities: topLayer / 3, at least 1.
inline int ReferenceLayer(int topLayer) noexcept { return topLayer / 3 < 1 ? 1 : topLayer / 3; }

// What the profile was derived from, for tests and the caller.
struct ColumnResult {
    int topLayer = 0;           // c
    int referenceLayer = 0;     // r
    double lambdaThawed = 0.0;  // [W/(m K)] of layer r
    double lambdaFrozen = 0.0;  // [W/(m K)] of layer r
    double permafrostTop = 0.0; // [deg C] T_p
};

// Writes the start temperatures [deg C] of the column into temperature
// (levels 0..layers). Permafrost (T_p < 0): layer c takes T_p, each deeper
// layer the one above plus dz g / lambda (water conductivity when the layer
// above is above 0 deg C, ice otherwise), each layer above c and level 0
// the value linear in height between (height of c, T_p) and (ground, T_a).
// Otherwise layer 1 takes T_a and each deeper layer adds dz g / lambda_t;
// level 0 is left as it is.
ColumnResult PreSpinUpColumn(const ColumnInput& in, double* temperature) noexcept;

}  // namespace prespinup
