// Precipitation correction: the arithmetic of the gauge catch correction,
// free of interpolators and grids.
//
// Gauges catch too little precipitation, snow in wind far less than rain.
// A measured value P becomes
//
//   P' = (b + a u) P
//
// with u the wind speed [m/s] and the rain pair (b_rain, a_rain) when the
// air temperature T is above the threshold, the snow pair (b_snow, a_snow)
// otherwise (T equal to the threshold is snow). Missing values follow the
// interpolators' station convention: with the positive nodata bound d of an
// input, a value below -d is missing.
//   - missing precipitation stays as it is;
//   - missing temperature counts as rain (threshold + 1), and without a
//     temperature input the rain pair is used;
//   - missing wind, or no wind input, counts as calm (u = 0).
//
// Refit: an elevation regression (meteo::RegressionSet: three height zones
// of straight lines, split at the lower and upper inversion heights,
// optionally shifted by a trend plane) fitted to uncorrected station values
// is fitted again to corrected values, so that every cell gets corrected
// precipitation whatever zone it lies in. Each refitted zone is sampled at
// indexed heights, its line's value at each height corrected with the
// factor there, and a least-squares line laid through the samples:
//   zone 1 (when lower > 0):            h = i lower / 10,  i = 0..10
//   zone 2 (otherwise, when upper > 0): h = i upper / 10,  i = 0..10
//   zone 3 (always): with the maximum elevation above upper
//          h = upper + i (max - upper) / 10 for i = 0..10, and further
//          while h <= 2 upper; otherwise (no cell above upper)
//          h = upper + i (top - upper) / 10, i = 0..10, top = max(max, 2 upper)
// A flat zone is refitted too: its corrected samples need not be flat. A fit
// whose denominator is 0 keeps the zone's line. Then the zones are
// reconnected: with lower > 0 zone 2 becomes the line from zone 1 at lower
// to zone 3 at upper (kept when lower = upper); otherwise, when zone 3 was
// refitted and the zone-2 and zone-3 gradients differ by more than 1e-4,
// upper moves to where the two lines meet. A trend plane (t0 valid) stands
// in for the zone-1 intercept, so it is corrected with the mean factor f of
// all samples: t0 - i1, tx and ty are multiplied by f and t0 is rebased on
// the refitted i1. A set whose zone-1 intercept is missing is not refitted.
#pragma once

#include <optional>

#include "meteo/meteoint_kernels.h"

namespace precicorr {

// "[precipitation_correction]" values 2 to 6.
struct CatchCoefficients {
    double threshold = 0.0;  // [deg C] rain above, snow at and below
    double bRain = 1.0;      // [-]
    double aRain = 0.0;      // [s/m]
    double bSnow = 1.0;      // [-]
    double aSnow = 0.0;      // [s/m]
};

// The positive station nodata bounds d of the inputs: below -d is missing.
struct MissingBounds {
    double precipitation = 9999.0;
    double temperature = 9999.0;
    double wind = 9999.0;
};

// The temperature and wind at one station, cell or height; none where the
// model has no such input.
struct PointWeather {
    std::optional<double> temperature;  // [deg C]
    std::optional<double> wind;         // [m/s]
};

// The temperature a correction uses: a missing value counts as rain.
double TemperatureOrRain(double temperature, double bound, double threshold) noexcept;
// The wind a correction uses: a missing value counts as calm.
double WindOrCalm(double wind, double bound) noexcept;

// b + a u with the rain pair when T > threshold, else the snow pair.
double CatchFactor(const CatchCoefficients& c, double temperature, double wind) noexcept;
// The factor at a point with the rules for missing values and inputs.
double PointCatchFactor(const CatchCoefficients& c, const MissingBounds& bounds, const PointWeather& weather) noexcept;
// factor x P for P >= -bound; a missing P is returned unchanged.
double CorrectedPrecipitation(double precipitation, double bound, double factor) noexcept;

// Interpolation methods whose station values are corrected (all but the
// pure regressions 2 and 10) and whose regression is refitted (2, 3, 10,
// 11).
constexpr bool CorrectsStationValues(int method) noexcept { return method != 2 && method != 10; }
constexpr bool RefitsRegression(int method) noexcept
{
    return method == 2 || method == 3 || method == 10 || method == 11;
}

// Sums of a least-squares line through (h, v) samples.
struct LineFit {
    double n = 0.0;
    double sumH = 0.0;
    double sumV = 0.0;
    double sumHH = 0.0;
    double sumHV = 0.0;

    void Add(double height, double value) noexcept;
    // The line v = intercept + h gradient through the samples; false (both
    // unchanged) when the denominator is 0, as with fewer than two distinct
    // heights.
    bool Fit(double& intercept, double& gradient) const noexcept;
};

// Indexed sample heights of one zone: start + i step for i = 0..count-1.
struct SampleHeights {
    double start = 0.0;  // [m]
    double step = 0.0;   // [m]
    int count = 0;       // 0: the zone is not refitted

    double At(int i) const noexcept { return start + static_cast<double>(i) * step; }
};

// The samples of zone 1, 2 or 3 of `set` by the rules above.
SampleHeights ZoneSamples(const meteo::RegressionSet& set, int zone, double maxElevation) noexcept;

// The reconnection of the zones after their refit; `zone3Refitted` false
// keeps the upper inversion where it was when lower <= 0.
meteo::RegressionSet ReconnectZones(const meteo::RegressionSet& set, bool zone3Refitted) noexcept;

// The set refitted to corrected values; factorAt(h) is the catch factor at
// height h. `bound`: the precipitation's nodata bound (zone-1 intercept
// below -bound: the set is returned unchanged; the trend plane is refitted
// only when the set has one). The lower inversion is never changed.
template <typename FactorAt>
meteo::RegressionSet RefitRegression(const meteo::RegressionSet& set, double maxElevation, double bound,
                                     FactorAt&& factorAt) noexcept(noexcept(factorAt(0.0)))
{
    if (set.intercept[1] < -bound) return set;
    meteo::RegressionSet refitted = set;
    bool zone3Refitted = false;
    double factorSum = 0.0;
    int samples = 0;
    for (int zone = 1; zone <= 3; ++zone) {
        const SampleHeights heights = ZoneSamples(set, zone, maxElevation);
        if (heights.count == 0) continue;
        const auto z = static_cast<size_t>(zone);
        LineFit fit;
        for (int i = 0; i < heights.count; ++i) {
            const double h = heights.At(i);
            const double factor = factorAt(h);
            factorSum += factor;
            ++samples;
            fit.Add(h, factor * (set.intercept[z] + h * set.gradient[z]));
        }
        const bool fitted = fit.Fit(refitted.intercept[z], refitted.gradient[z]);
        if (zone == 3) zone3Refitted = fitted;
    }
    refitted = ReconnectZones(refitted, zone3Refitted);
    if (set.trend && samples > 0) {
        const double f = factorSum / samples;
        refitted.trendConstant = refitted.intercept[1] + f * (set.trendConstant - set.intercept[1]);
        refitted.trendX = f * set.trendX;
        refitted.trendY = f * set.trendY;
    }
    return refitted;
}

}  // namespace precicorr
