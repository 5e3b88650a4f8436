#include "meteo/precicorr_kernels.h"

#include <cmath>
#include <limits>

namespace precicorr {

namespace {

// Samples per zone: heights 0/10 .. 10/10 of the zone's span.
constexpr int kSampleIntervals = 10;
// [unit per m] zones 2 and 3 closer in gradient than this are taken as
// parallel: the upper inversion stays.
constexpr double kParallelGradients = 1e-4;
// Index of the zones in RegressionZones::zones.
constexpr int kZone1 = 0;
constexpr int kZone2 = 1;
constexpr int kZone3 = 2;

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

bool LineFit::Fit(RegressionLine& line) const noexcept
{
    const double denominator = n * sumHH - sumH * sumH;
    if (denominator == 0.0) return false;
    line.gradient = (n * sumHV - sumH * sumV) / denominator;
    line.intercept = (sumV - line.gradient * sumH) / n;
    return true;
}

SampleHeights ZoneSamples(const RegressionZones& set, int zone, double maxElevation) noexcept
{
    const double intervals = kSampleIntervals;
    const bool zone1Refitted = set.lower > 0.0 && set.zones[kZone1].gradient != 0.0;
    switch (zone) {
        case kZone1:
            if (zone1Refitted) return {0.0, set.lower / intervals, kSampleIntervals + 1};
            return {};
        case kZone2:
            // At upper <= 0 there is no span to sample: the line stays.
            if (!zone1Refitted && set.upper > 0.0) return {0.0, set.upper / intervals, kSampleIntervals + 1};
            return {};
        case kZone3: {
            if (set.zones[kZone3].gradient == 0.0 || !(maxElevation > set.upper)) return {};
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

RegressionZones ReconnectZones(const RegressionZones& set) noexcept
{
    RegressionZones out = set;
    const RegressionLine& z1 = set.zones[kZone1];
    const RegressionLine& z3 = set.zones[kZone3];
    RegressionLine& z2 = out.zones[kZone2];
    if (set.lower > 0.0) {
        // Zone 2 joins zone 1 at the lower and zone 3 at the upper inversion.
        const double span = set.upper - set.lower;
        if (span != 0.0) {
            z2.gradient = (set.upper * z3.gradient + z3.intercept - set.lower * z1.gradient - z1.intercept) / span;
            z2.intercept = z1.intercept + (z1.gradient - z2.gradient) * set.lower;
        }
    } else if (std::fabs(z3.gradient - z2.gradient) > kParallelGradients) {
        out.upper = (z2.intercept - z3.intercept) / (z3.gradient - z2.gradient);
    }
    return out;
}

}  // namespace precicorr
