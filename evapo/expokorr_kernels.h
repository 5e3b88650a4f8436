// Kernels of the radiation correction (evapo/expokorr.h): the night part of
// one sub-step, the clear-sky direct radiation a cell's inclined surface
// receives in it, the final correction factor and corrected temperature, and
// the trace of the relief's shadows.
//
// Method. A computed step is split into s sub-steps of length l [h]. In each
// one the sun stands at azimuth phi and elevation e (zenith z = pi/2 - e) at
// the middle of the sub-step's daylight; the clear-sky direct radiation on a
// horizontal surface is
//   F cos z,  F = 1367 l d 0.86^(0.9 / cos z)   [W h m-2]
// with d the day fraction of the sub-step and 0.86 the transmissivity of a
// clear atmosphere at one air mass. A slope (angle beta, aspect a) receives
// F C with C the cosine of the angle of incidence
//   C = cos z cos beta + sin z sin beta cos(phi - a)
// (solar::IncidenceCosine), 0 in the relief's shadow or facing away from the
// sun, cos z where the sky is overcast (relative sunshine below 0.1: only
// diffuse light, no exposure effect) and at most 5 cos z, so that a grazing
// sun does not make a slope receive more than five times the horizontal
// radiation. The correction factor of the step is f = sum(F C) / sum(F cos z)
// and the corrected temperature T + c ln(f) w g, with ln f held at ln 0.2 for
// f <= 0.2 (w relative sunshine, g the sun's elevation relative to midday
// when the step is one sub-step).
//
// Shadows: rays start on the two grid edges that face the sun and run away
// from it, one cell per step along the major axis, the minor axis advancing
// by an integer line-drawing (Bresenham) error term; the ray's shadow line
// sinks by the step length times tan e and a cell below it lies in shadow.
//
// Everything here is a pure function on plain values: no grid table, no log,
// no allocation. Angles in radians, times in hours, lengths in m.
#pragma once

#include <cstddef>
#include <cstdint>

namespace expokorr {

// Upper limit of the ratio of slope to horizontal radiation in a sub-step.
inline constexpr double kIncidenceCap = 5.0;
// [rad] a sun at or below this elevation gives no radiation.
inline constexpr double kMinimumSunElevation = 0.017;
// -ln(0.2): the temperature correction of factors at or below 0.2.
inline constexpr double kLowFactorLog = 1.6094;
inline constexpr double kLowFactor = 0.2;
// Relative sunshine below which a lit cell counts as under an overcast sky.
inline constexpr double kOvercastSunshine = 0.1;
// Relative sunshine without a sunshine grid.
inline constexpr double kDefaultSunshine = 0.5;

// The night part of one sub-step [t0, t0 + l] with the day's sunrise and
// sunset, all in local hours 0..24.
struct SubStepLight {
    double beforeSunrise = 0.0;  // [h] pre: night at the sub-step's start
    double nightFraction = 0.0;  // [-] I
    double dayFraction = 0.0;    // [-] d
    bool night = false;
};
SubStepLight SubStepLightOf(double t0, double length, double sunrise, double sunset) noexcept;

// The sun of one sub-step as every cell sees it; set once per sub-step.
struct SubStepSun {
    bool night = true;
    double radiation = 0.0;  // F [W h m-2]
    double azimuth = 0.0;    // phi [rad]
    double zenith = 0.0;     // z [rad]
    double capCosine = 1.0;  // c0: cos z, 1 without sun
    // cos z and sin z as the incidence cosine takes them (SetZenithTerms).
    double zenithCosine = 1.0;
    double zenithSine = 0.0;
};

// Sets the sun's zenith terms from its zenith, once per sub-step.
void SetZenithTerms(SubStepSun& sun) noexcept;

// A cell's slope as the incidence cosine takes it: the aspect [rad] and the
// cosine and sine of the slope angle; the same for every sub-step of a step.
struct SlopeGeometry {
    double aspect = 0.0;
    double slopeCosine = 1.0;
    double slopeSine = 0.0;
};
SlopeGeometry SlopeGeometryOf(double aspectDeg, double slopeDeg) noexcept;

// One cell's radiation on its inclined surface in the sub-step: F times the
// capped incidence cosine. aspect and slope in degrees; `shadow` the cell's
// shadow value; `overcast` a sunshine grid exists and the cell's value is
// below 0.1.
double SlopeRadiation(const SubStepSun& sun, double aspectDeg, double slopeDeg, double shadow,
                      bool overcast) noexcept;

// The same value as SlopeRadiation from the cell's geometry and a sun whose
// zenith terms are set: the cell's angles and the sun's are not taken again
// for every sub-step.
double SlopeRadiation(const SubStepSun& sun, const SlopeGeometry& cell, double shadow, bool overcast) noexcept;

// f = S / H, 0 when H is not positive.
double CorrectionFactor(double slopeSum, double horizontalSum) noexcept;

// The temperature corrected with factor f: T + c ln(f) w g for f > 0.2,
// T - c 1.6094 w g at or below when H > 0, T when H is not positive.
double CorrectedTemperature(double temperature, double factor, double horizontalSum, double scaling,
                            double sunshine, double elevationWeight) noexcept;

// The grids of a shadow trace: rows 1..nrows (1 north), columns 1..ncols
// (1 west), as row tables.
struct ShadowTraceGrids {
    double** shadow = nullptr;               // written: 1 shaded, 0 lit
    const double* const* elevation = nullptr;  // [m]
    const double* const* zone = nullptr;       // cells at nodata are passed over
    int nrows = 0;
    int ncols = 0;
    double cellsize = 0.0;  // [m]
    double nodata = -9999.0;
};

// Traces the shadows of the relief for a sun at azimuth phi (clockwise from
// north) and elevation e [rad]. Only cells reached by a ray are written.
void TraceShadows(const ShadowTraceGrids& grids, double azimuth, double elevation) noexcept;

// The same trace as a mark per cell instead of a write into grids.shadow:
// marks[row * (ncols + 1) + column] becomes 1 shaded, 0 lit, and
// kNoShadowMark where no ray came (every cell is set first). Laying the
// marks of a trace over a shadow grid gives the grid TraceShadows leaves,
// so several sub-steps can be traced side by side, each into its own marks.
inline constexpr std::int8_t kNoShadowMark = -1;
constexpr std::size_t ShadowMarkCount(int nrows, int ncols) noexcept
{
    return (static_cast<std::size_t>(nrows) + 1) * (static_cast<std::size_t>(ncols) + 1);
}
void TraceShadowMarks(const ShadowTraceGrids& grids, double azimuth, double elevation, std::int8_t* marks) noexcept;

// A trace is nrows - 1 rays from the row edge away from the sun and ncols
// from the edge facing it, later rays overwriting earlier ones. Each ray
// starts from its own cell and marks only its own line, so a trace can be
// split: rays firstRay..endRay-1 into marks of their own, and the marks of
// the parts laid over a grid in ray order leave what the whole trace's do.
constexpr int ShadowRayCount(int nrows, int ncols) noexcept
{
    return nrows >= 1 && ncols >= 1 ? nrows - 1 + ncols : 0;
}
void TraceShadowMarks(const ShadowTraceGrids& grids, double azimuth, double elevation, std::int8_t* marks,
                      int firstRay, int endRay) noexcept;

}  // namespace expokorr
