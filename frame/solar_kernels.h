// Solar geometry of the sub-models: the sun's declination and the equation
// of time of a day, the sun's elevation and azimuth at a local hour, the
// cosine of the angle of incidence on a slope, sunrise and sunset, and the
// split of a time step into day and night.
//
// Method: the declination is the cosine approximation
//   delta = -23.4 cos((n + 10) / 58.09155423)   [deg]
// with n the day of the year and 58.09155423 = 365 / 2pi days per radian;
// the equation of time is interpolated linearly between its values on the
// first of each month (kEquationOfTimeTable). A local hour h becomes solar
// time t = h - (meridian - longitude) / 15 + E, the hour angle is
// (12 - t) x 15 deg, and elevation, azimuth and the hour angle of sunrise
// follow from the spherical triangle pole - zenith - sun.
//
// Everything here is a pure function on plain numbers: no log, no globals,
// no allocation. teilmodellklasse (frame/teilmod.h) wraps them in its solar
// operations; per-cell loops call them directly with a SolarDay computed
// once per step.
//
// Units: angles of SunElevationDegrees in degrees, of SunPosition and
// IncidenceCosine in radians; times in hours; latitude and longitude in
// degrees (north and east positive).
#pragma once

#include <array>
#include <cstdint>

namespace solar {

// The value of pi and of 180/pi of all conversions here.
inline constexpr double kPi = 3.141592653;
inline constexpr double kDegreesPerRadian = 57.29577952383886;

// [min] equation of time on the first day of month m (1 = January ..
// 12 = December); entry 13 is 1 January of the next year, entry 0
// 1 December of the year before.
inline constexpr std::array<double, 14> kEquationOfTimeTable{11.3, -3.2, -13.6, -12.6, -4.2, 2.8, 2.5,
                                                             -3.5, -6.3, -0.3,  10.0,  16.4, 11.3, -3.2};

// Days of months 1..12 (entry 0 unused), as modelobject keeps them.
using MonthLengthTable = std::array<int, 13>;

// Where the sun is seen from [deg].
struct Site {
    double latitude = 0.0;
    double longitude = 0.0;
    double referenceMeridian = 0.0;  // of the local time
};

// The sun on one day.
struct SolarDay {
    double declination = 0.0;     // [deg]
    double equationOfTime = 0.0;  // [h]
};

struct SolarPosition {
    double azimuth = 0.0;    // [rad] clockwise from north, 0..2pi
    double elevation = 0.0;  // [rad] negative below the horizon
};

enum class PolarCase {
    None,   // the sun rises and sets
    Day,    // the sun stays above the horizon all day
    Night,  // the sun stays below the horizon all day
};

struct SunTimes {
    // [h] local time; 24 and 0 when the sun neither rises nor sets.
    double sunrise = 0.0;
    double sunset = 0.0;
    PolarCase polar = PolarCase::None;
};

// The day and night parts of one time step.
struct DayNightSplit {
    double sunrise = 0.0;             // [h] local, 0..24
    double sunset = 0.0;              // [h] local, 0..24
    double nightBeforeSunrise = 0.0;  // [h] within the step
    double nightAfterSunset = 0.0;    // [h] within the step
    double nightFraction = 0.0;       // [-] of the step
    double dayFraction = 0.0;         // [-] of the step
    int nightFlag = 0;                // 1: the step counts as all night
};

// n = day + the days of the months before; months outside 1..12 count the
// whole year before them.
int64_t DayOfYear(int64_t day, int month, const MonthLengthTable& monthLength) noexcept;

// [deg] declination of the sun.
double SolarDeclination(int64_t day, int month, const MonthLengthTable& monthLength) noexcept;

// [h] equation of time, linear between the table values of the first of
// this month and of the next; 0 for a month outside 1..12.
double EquationOfTime(int64_t day, int month, const MonthLengthTable& monthLength) noexcept;

inline SolarDay SolarDayOf(int64_t day, int month, const MonthLengthTable& monthLength) noexcept
{
    return {SolarDeclination(day, month, monthLength), EquationOfTime(day, month, monthLength)};
}

// [h] solar time of a local hour, and back.
double SolarTime(double localHour, double longitude, double referenceMeridian, double equationOfTime) noexcept;
double LocalTime(double solarTime, double longitude, double referenceMeridian, double equationOfTime) noexcept;

// [deg] elevation of the sun above the horizon; below the horizon its
// depression is returned, also as a positive angle.
double SunElevationDegrees(const SolarDay& sun, const Site& site, double localHour) noexcept;

// Azimuth and elevation of the sun [rad]; latitude and longitude are taken
// modulo 360.
SolarPosition SunPosition(const SolarDay& sun, const Site& site, double localHour) noexcept;

// Cosine of the angle between the directions (azimuth1, zenith1) and
// (azimuth2, zenith2) [rad], e.g. the sun against a slope's normal given by
// aspect and slope angle.
double IncidenceCosine(double azimuth1, double zenith1, double azimuth2, double zenith2) noexcept;

// Sunrise and sunset in local hours; latitude and longitude are taken
// modulo 360. Without sunrise and sunset (polar day or night) they are 24
// and 0, not converted to local time, and `polar` says which.
SunTimes SunriseSunset(const SolarDay& sun, const Site& site) noexcept;

// Splits the step ending at `hour` (+ the hour shift) of length
// `timeStepMinutes` into day and night, with the sunrise and sunset of its
// day. A step whose night fraction is above 0.95 counts as all night
// (night fraction 1, night flag 1); a day of polar night is all night, one
// of polar day has no night.
DayNightSplit DayNightFraction(const SunTimes& sunTimes, double hour, double timeStepMinutes,
                               double hourShift) noexcept;

}  // namespace solar
