#include "evapo/expokorr_kernels.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "frame/solar_kernels.h"

namespace expokorr {

namespace {

// Fraction of a sub-step above which it counts as all night, and the day
// fraction below which it does.
constexpr double kNightFractionLimit = 0.95;
constexpr double kDayFractionLimit = 0.05;

// Quadrant limits of the sun's azimuth [rad].
constexpr double kHalfPi = 1.570796326795;
constexpr double kThreeHalfPi = 4.7123889803850005;
// |cos phi| up to which the rays step along the columns (sun within 45 deg of
// east or west).
constexpr double kColumnsMajorCosine = 0.707106781;

}  // namespace

SubStepLight SubStepLightOf(double t0, double length, double sunrise, double sunset) noexcept
{
    const double t1 = t0 + length;
    SubStepLight light;
    light.beforeSunrise = (t0 <= sunrise && sunrise < t1) ? sunrise - t0 : 0.0;
    double afterSunset = 0.0;
    if (sunset > sunrise) {
        if (sunrise < t1 && t1 < sunset) {
            afterSunset = 0.0;
        } else if (sunset <= t0 || t1 <= sunset) {
            afterSunset = length;
        } else {
            afterSunset = t1 - sunset;
        }
    } else {
        // Daylight across midnight.
        if (t1 < sunset) {
            afterSunset = 0.0;
        } else if (t0 < sunset && sunset <= t1) {
            afterSunset = t1 - sunset;
        } else {
            afterSunset = t1 < sunrise ? length : 0.0;
        }
    }
    double night = (light.beforeSunrise + afterSunset) / length;
    if (night > 1.0) night -= 1.0;
    if (night > kNightFractionLimit) {
        light.nightFraction = 1.0;
        light.dayFraction = 0.0;
        light.night = true;
    } else {
        light.nightFraction = night;
        light.dayFraction = 1.0 - night;
        light.night = light.dayFraction < kDayFractionLimit;
    }
    return light;
}

double SlopeRadiation(const SubStepSun& sun, double aspectDeg, double slopeDeg, double shadow, bool overcast) noexcept
{
    double incidence = 0.0;
    if (!sun.night && shadow < 0.5) {
        const double toRadians = solar::kPi / 180.0;
        incidence = solar::IncidenceCosine(aspectDeg * toRadians, slopeDeg * toRadians, sun.azimuth, sun.zenith);
    }
    if (incidence <= 0.0) {
        incidence = 0.0;
    } else if (overcast) {
        incidence = std::cos(sun.zenith);
    }
    const double cap = kIncidenceCap * sun.capCosine;
    return sun.radiation * (incidence <= cap ? incidence : cap);
}

void SetZenithTerms(SubStepSun& sun) noexcept
{
    sun.zenithCosine = std::cos(sun.zenith);
    sun.zenithSine = std::sin(sun.zenith);
}

SlopeGeometry SlopeGeometryOf(double aspectDeg, double slopeDeg) noexcept
{
    const double toRadians = solar::kPi / 180.0;
    const double slope = slopeDeg * toRadians;
    return {aspectDeg * toRadians, std::cos(slope), std::sin(slope)};
}

double SlopeRadiation(const SubStepSun& sun, const SlopeGeometry& cell, double shadow, bool overcast) noexcept
{
    double incidence = 0.0;
    if (!sun.night && shadow < 0.5) {
        // solar::IncidenceCosine with the cosines and sines taken before,
        // the products and the sum in its order.
        incidence = cell.slopeCosine * sun.zenithCosine +
                    cell.slopeSine * sun.zenithSine * std::cos(sun.azimuth - cell.aspect);
    }
    if (incidence <= 0.0) {
        incidence = 0.0;
    } else if (overcast) {
        incidence = sun.capCosine;
    }
    const double cap = kIncidenceCap * sun.capCosine;
    return sun.radiation * (incidence <= cap ? incidence : cap);
}

double CorrectionFactor(double slopeSum, double horizontalSum) noexcept
{
    return horizontalSum > 0.0 ? slopeSum / horizontalSum : 0.0;
}

double CorrectedTemperature(double temperature, double factor, double horizontalSum, double scaling,
                            double sunshine, double elevationWeight) noexcept
{
    if (factor > kLowFactor) return temperature + scaling * std::log(factor) * sunshine * elevationWeight;
    if (horizontalSum > 0.0) return temperature - scaling * kLowFactorLog * sunshine * elevationWeight;
    return temperature;
}

namespace {

// Rays firstRay..endRay-1 of one trace (ShadowRayCount in all);
// mark(row, column, shaded) records each cell a ray reaches, in the order of
// the rays.
template <typename Mark>
void TraceRays(const ShadowTraceGrids& g, double azimuth, double elevation, int firstRay, int endRay,
               Mark&& mark) noexcept
{
    const int rows = g.nrows;
    const int columns = g.ncols;
    if (rows < 1 || columns < 1) return;

    // The sun lies towards column direction dx and row direction -dy; the
    // rays run the other way.
    int dx = 1;
    int dy = 1;
    if (azimuth <= kHalfPi) {
        dx = 1;
        dy = 1;
    } else if (azimuth <= solar::kPi) {
        dx = 1;
        dy = -1;
    } else if (azimuth <= kThreeHalfPi) {
        dx = -1;
        dy = -1;
    } else {
        dx = -1;
        dy = 1;
    }
    const int sunColumn = dx > 0 ? columns : 1;
    const int sunRow = dy > 0 ? 1 : rows;
    const int farRow = dy > 0 ? rows : 1;
    const int farColumn = dx > 0 ? 1 : columns;

    const double cosine = std::cos(azimuth);
    const double sine = std::sin(azimuth);
    const bool columnsMajor = std::fabs(cosine) <= kColumnsMajorCosine;
    int increment = 0;
    int modulus = 0;
    double step = 0.0;  // [m] along the ray per major-axis cell
    if (columnsMajor) {
        increment = static_cast<int>(std::fabs(columns * cosine / sine));
        modulus = columns;
        step = g.cellsize / std::fabs(sine);
    } else {
        increment = static_cast<int>(std::fabs(rows * sine / cosine));
        modulus = rows;
        step = g.cellsize / std::fabs(cosine);
    }
    const double drop = step * std::tan(elevation);  // [m] of the shadow line per step

    const auto ray = [&](int row, int column) {
        // A start cell without elevation casts nothing: its line lies below
        // every elevation until the ray meets the ground.
        double line = g.elevation[row][column];
        if (line == g.nodata) line = -std::numeric_limits<double>::infinity();
        int error = -(modulus / 2);
        for (;;) {
            line -= drop;
            error += increment;
            if (error >= 0) {
                if (columnsMajor) {
                    row += dy;
                } else {
                    column -= dx;
                }
                error -= modulus;
            }
            if (columnsMajor) {
                column -= dx;
            } else {
                row += dy;
            }
            if (row < 1 || row > rows || column < 1 || column > columns) return;
            if (g.zone[row][column] == g.nodata) continue;
            const double ground = g.elevation[row][column];
            if (line > ground) {
                mark(row, column, true);
            } else {
                mark(row, column, false);
                line = ground;
            }
        }
    };

    // From the row edge opposite the sun towards the sun-facing one; later
    // rays overwrite what earlier ones set.
    // A ray marks only cells of its own line, from its own start: the rays
    // of a range are those of the whole trace.
    int index = 0;
    for (int row = farRow; row != sunRow; row -= dy, ++index) {
        if (index >= firstRay && index < endRay) ray(row, sunColumn);
    }
    for (int column = farColumn;; column += dx, ++index) {
        if (index >= firstRay && index < endRay) ray(sunRow, column);
        if (column == sunColumn) break;
    }
}

}  // namespace

void TraceShadows(const ShadowTraceGrids& g, double azimuth, double elevation) noexcept
{
    double** const shadow = g.shadow;
    TraceRays(g, azimuth, elevation, 0, ShadowRayCount(g.nrows, g.ncols),
              [shadow](int row, int column, bool shaded) { shadow[row][column] = shaded ? 1.0 : 0.0; });
}

void TraceShadowMarks(const ShadowTraceGrids& g, double azimuth, double elevation, std::int8_t* marks) noexcept
{
    TraceShadowMarks(g, azimuth, elevation, marks, 0, ShadowRayCount(g.nrows, g.ncols));
}

void TraceShadowMarks(const ShadowTraceGrids& g, double azimuth, double elevation, std::int8_t* marks, int firstRay,
                      int endRay) noexcept
{
    const std::size_t stride = static_cast<std::size_t>(g.ncols) + 1;
    std::fill(marks, marks + ShadowMarkCount(g.nrows, g.ncols), kNoShadowMark);
    TraceRays(g, azimuth, elevation, firstRay, endRay, [marks, stride](int row, int column, bool shaded) {
        marks[static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(column)] = shaded ? 1 : 0;
    });
}

}  // namespace expokorr
