#include "meteo/precicorr_kernels.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace precicorr {

namespace {

// Samples per zone: heights 0/10 .. 10/10 of the zone's span.
constexpr int kSampleIntervals = 10;
// [unit per m] zones 2 and 3 closer in gradient than this are taken as
// parallel: the upper inversion stays.
constexpr double kParallelGradients = 1e-4;
constexpr int kZone1 = 1;
constexpr int kZone2 = 2;
constexpr int kZone3 = 3;

}  // namespace

double TemperatureOrRain(double temperature, double bound, double threshold) noexcept
{
    return temperature < -bound ? threshold + 1.0 : temperature;
}

double WindOrCalm(double wind, double bound) noexcept { return wind < -bound ? 0.0 : wind; }

double CatchFactor(const CatchCoefficients& c, double temperature, double wind) noexcept
{
    return temperature > c.threshold ? c.bRain + c.aRain * wind : c.bSnow + c.aSnow * wind;
}

double PointCatchFactor(const CatchCoefficients& c, const MissingBounds& bounds, const PointWeather& weather) noexcept
{
    const double temperature = weather.temperature.has_value()
                                   ? TemperatureOrRain(*weather.temperature, bounds.temperature, c.threshold)
                                   : c.threshold + 1.0;
    const double wind = weather.wind.has_value() ? WindOrCalm(*weather.wind, bounds.wind) : 0.0;
    return CatchFactor(c, temperature, wind);
}

double CorrectedPrecipitation(double precipitation, double bound, double factor) noexcept
{
    return precipitation < -bound ? precipitation : factor * precipitation;
}

void LineFit::Add(double height, double value) noexcept
{
    n += 1.0;
    sumH += height;
    sumV += value;
    sumHH += height * height;
    sumHV += height * value;
}

bool LineFit::Fit(double& intercept, double& gradient) const noexcept
{
    const double denominator = n * sumHH - sumH * sumH;
    if (denominator == 0.0) return false;
    gradient = (n * sumHV - sumH * sumV) / denominator;
    intercept = (sumV - gradient * sumH) / n;
    return true;
}

SampleHeights ZoneSamples(const meteo::RegressionSet& set, int zone, double maxElevation) noexcept
{
    const double intervals = kSampleIntervals;
    const bool zone1Refitted = set.lower > 0.0;
    switch (zone) {
        case kZone1:
            if (zone1Refitted) return {0.0, set.lower / intervals, kSampleIntervals + 1};
            return {};
        case kZone2:
            // At upper <= 0 there is no span to sample: the line stays.
            if (!zone1Refitted && set.upper > 0.0) return {0.0, set.upper / intervals, kSampleIntervals + 1};
            return {};
        case kZone3: {
            if (!(maxElevation > set.upper)) {
                // No cell above upper: the zone is still corrected, for the
                // cells the trend or a later step may put there.
                const double top = std::max(maxElevation, 2.0 * set.upper);
                return {set.upper, (top - set.upper) / intervals, kSampleIntervals + 1};
            }
            SampleHeights heights{set.upper, (maxElevation - set.upper) / intervals, kSampleIntervals + 1};
            // Above the maximum elevation up to twice the upper inversion.
            while (heights.count < std::numeric_limits<int>::max() && heights.At(heights.count) <= 2.0 * set.upper) {
                ++heights.count;
            }
            return heights;
        }
        default:
            return {};
    }
}

meteo::RegressionSet ReconnectZones(const meteo::RegressionSet& set, bool zone3Refitted) noexcept
{
    meteo::RegressionSet out = set;
    const double i1 = set.intercept[kZone1];
    const double g1 = set.gradient[kZone1];
    const double i2 = set.intercept[kZone2];
    const double g2 = set.gradient[kZone2];
    const double i3 = set.intercept[kZone3];
    const double g3 = set.gradient[kZone3];
    if (set.lower > 0.0) {
        // Zone 2 joins zone 1 at the lower and zone 3 at the upper inversion.
        const double span = set.upper - set.lower;
        if (span != 0.0) {
            out.gradient[kZone2] = (set.upper * g3 + i3 - set.lower * g1 - i1) / span;
            out.intercept[kZone2] = i1 + (g1 - out.gradient[kZone2]) * set.lower;
        }
    } else if (zone3Refitted && std::fabs(g3 - g2) > kParallelGradients) {
        out.upper = (i2 - i3) / (g3 - g2);
    }
    return out;
}

}  // namespace precicorr
