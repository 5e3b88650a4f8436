/*
 * Computes where the sun stands and how much of a time step is night, from the date, the place and
 * the clock. The day's declination and equation of time feed the position functions and
 * SunriseSunset, whose times and polar case then feed DayNightFraction. SolarTime and LocalTime
 * are inverses: positions go from local to solar time, sunrise and sunset come back. No state is
 * kept between calls.
 */
#include "frame/solar_kernels.h"

#include <algorithm>
#include <cmath>

namespace solar {

namespace {

// [d/rad] 365 / 2pi: the year as one turn of the declination cosine.
constexpr double kDaysPerRadian = 58.09155423;
// [deg] amplitude of the declination.
constexpr double kDeclinationAmplitude = 23.4;
// [deg/h] turn of the earth.
constexpr double kDegreesPerHour = 15.0;
// [rad] the azimuth of a sun in the zenith or nadir (due south), and a full
// turn: the values the azimuth has always been given with.
constexpr double kSouthAzimuth = 3.14159265359;
constexpr double kFullTurn = 6.28318530718;
// [-] a step whose night fraction is above this counts as all night.
constexpr double kAllNightFraction = 0.95;

double Radians(double degrees) noexcept { return degrees / kDegreesPerRadian; }

// Rounding may put a cosine a hair outside [-1, 1]; arccos would give NaN.
double ClampedCosine(double c) noexcept { return std::clamp(c, -1.0, 1.0); }

}  // namespace

int64_t DayOfYear(int64_t day, int month, const MonthLengthTable& monthLength) noexcept
{
    int64_t n = day;
    // The clamp keeps the table index within 1..12. With months of 31 and 28 days, 1 March gives 1
    // + 31 + 28 = 60; month 13 adds all twelve lengths, month 0 or less adds none.
    const int before = std::clamp(month, 1, 13) - 1;
    for (int m = 1; m <= before; ++m) n += monthLength[static_cast<size_t>(m)];
    return n;
}

double SolarDeclination(int64_t day, int month, const MonthLengthTable& monthLength) noexcept
{
    const auto n = static_cast<double>(DayOfYear(day, month, monthLength));
    // The shift of 10 days puts the minimum of -23.4 near n = 355 and the maximum of +23.4 near n
    // = 172.
    return -kDeclinationAmplitude * std::cos((n + 10.0) / kDaysPerRadian);
}

double EquationOfTime(int64_t day, int month, const MonthLengthTable& monthLength) noexcept
{
    if (month < 1 || month > 12) return 0.0;
    const auto length = static_cast<double>(monthLength[static_cast<size_t>(month)]);
    if (length <= 0.0) return 0.0;
    const auto d = static_cast<double>(day);
    // The two weights add up to 1, and day 1 takes this month's entry alone. For 16 January it is
    // 16/31 of -3.2 and 15/31 of -13.6, about -8.2 min or -0.14 h. Month 12 reads entry 13, hence
    // the extra entry of the table.
    return (length - d + 1.0) / length * kEquationOfTimeTable[static_cast<size_t>(month)] / 60.0 +
           (d - 1.0) / length * kEquationOfTimeTable[static_cast<size_t>(month) + 1] / 60.0;
}

double SolarTime(double localHour, double longitude, double referenceMeridian, double equationOfTime) noexcept
{
    // A place west of its meridian sees the sun later: at longitude 10 with meridian 15, local
    // noon is solar time 11.67 before the equation of time is added.
    return localHour - (referenceMeridian - longitude) / kDegreesPerHour + equationOfTime;
}

double LocalTime(double solarTime, double longitude, double referenceMeridian, double equationOfTime) noexcept
{
    return solarTime + (referenceMeridian - longitude) / kDegreesPerHour - equationOfTime;
}

double SunElevationDegrees(const SolarDay& sun, const Site& site, double localHour) noexcept
{
    const double t = SolarTime(localHour, site.longitude, site.referenceMeridian, sun.equationOfTime);
    const double hourAngle = Radians((12.0 - t) * kDegreesPerHour);
    const double phi = Radians(site.latitude);
    const double delta = Radians(sun.declination);
    const double c =
        ClampedCosine(std::sin(phi) * std::sin(delta) + std::cos(phi) * std::cos(delta) * std::cos(hourAngle));
    const double zenith = std::acos(c) * kDegreesPerRadian;
    // Both branches give a positive angle: a zenith angle of 80 and one of 100 both return 10, so
    // the sign cannot tell day from night.
    return c >= 0.0 ? 90.0 - zenith : zenith - 90.0;
}

SolarPosition SunPosition(const SolarDay& sun, const Site& site, double localHour) noexcept
{
    const double latitude = std::fmod(site.latitude, 360.0);
    const double longitude = std::fmod(site.longitude, 360.0);
    // Adding 24 before the modulo folds hours down to -24 into 0..24. The afternoon test below
    // relies on this range.
    const double t = std::fmod(SolarTime(localHour, longitude, site.referenceMeridian, sun.equationOfTime) + 24.0, 24.0);
    const double omega = (12.0 - t) / 12.0 * kPi;
    const double phi = Radians(latitude);
    const double delta = Radians(sun.declination);
    const double c =
        ClampedCosine(std::cos(phi) * std::cos(delta) * std::cos(omega) + std::sin(phi) * std::sin(delta));
    const double s = std::sqrt(1.0 - c * c);
    const double w = std::cos(phi) * std::sin(delta) - std::sin(phi) * std::cos(delta) * std::cos(omega);

    SolarPosition position;
    position.elevation = kPi / 2.0 - std::acos(c);
    // The cosine of the azimuth; rounding may put it a hair beyond +-1 with
    // the sun due north or south, and it is not a number with the sun in
    // the zenith or nadir (s = 0), where the sun is taken as south.
    const double ratio = w / s;
    position.azimuth = std::isnan(ratio) ? kSouthAzimuth : std::acos(ClampedCosine(ratio));
    // The arccos covers 0..pi only, the eastern half. After solar noon the sun is in the west, so
    // the angle is mirrored: 2 rad becomes 4.28 rad.
    if (t > 12.0) position.azimuth = kFullTurn - position.azimuth;
    return position;
}

double IncidenceCosine(double azimuth1, double zenith1, double azimuth2, double zenith2) noexcept
{
    // The result is not cut at zero: it is negative when the two directions are more than a right
    // angle apart.
    return std::cos(zenith1) * std::cos(zenith2) + std::sin(zenith1) * std::sin(zenith2) * std::cos(azimuth2 - azimuth1);
}

SunTimes SunriseSunset(const SolarDay& sun, const Site& site) noexcept
{
    const double latitude = std::fmod(site.latitude, 360.0);
    const double longitude = std::fmod(site.longitude, 360.0);
    const double x = std::tan(Radians(latitude)) * std::tan(Radians(sun.declination));

    SunTimes times;
    // Beyond 1 the arccos has no solution, as the sun's daily circle does not cross the horizon. A
    // positive x means that latitude and declination have the same sign, which is polar day.
    if (std::abs(x) > 1.0) {
        times.sunrise = 24.0;
        times.sunset = 0.0;
        times.polar = x > 0.0 ? PolarCase::Day : PolarCase::Night;
        return times;
    }
    double sunrise = 6.0;
    double sunset = 18.0;
    if (x != 0.0) {
        const double a = std::acos(x);
        // Sunrise and sunset lie symmetrically about solar noon. With x = 0.5 the arccos is pi/3,
        // which gives sunrise at 4 and sunset at 20.
        sunrise = 12.0 * a / kPi;
        sunset = 24.0 - 12.0 * a / kPi;
    }
    // The conversion can move a time outside 0..24; DayNightFraction folds it back.
    times.sunrise = LocalTime(sunrise, longitude, site.referenceMeridian, sun.equationOfTime);
    times.sunset = LocalTime(sunset, longitude, site.referenceMeridian, sun.equationOfTime);
    return times;
}

DayNightSplit DayNightFraction(const SunTimes& sunTimes, double hour, double timeStepMinutes,
                               double hourShift) noexcept
{
    DayNightSplit split;
    // The fixed times 24 and 0 of a polar case both fold to 0, so the switch below must go by the
    // polar case and not by the times.
    const double rise = std::fmod(24.0 + sunTimes.sunrise, 24.0);
    const double set = std::fmod(24.0 + sunTimes.sunset, 24.0);
    split.sunrise = rise;
    split.sunset = set;

    const double stepHours = timeStepMinutes / 60.0;                    // [h]
    const double length = timeStepMinutes <= 1440.0 ? stepHours : 24.0;  // [h] the span weighed
    const double end = hour + hourShift;
    // A step longer than a day is weighed by its last 24 hours. The beginning is negative when the
    // step reaches back over midnight.
    const double begin = timeStepMinutes <= 1440.0 ? end - stepHours : end - 24.0;

    switch (sunTimes.polar) {
        case PolarCase::Day:
            split.dayFraction = 1.0;
            return split;
        case PolarCase::Night:
            split.nightAfterSunset = length;
            split.nightFraction = 1.0;
            split.nightFlag = 1;
            return split;
        case PolarCase::None: break;
    }

    split.nightBeforeSunrise = begin <= rise && rise < end ? rise - begin : 0.0;
    // On the clock the day lies between sunrise and sunset here. A whole-day step ending at 24
    // with sunrise 6 and sunset 18 gets 6 h before sunrise and 6 h after sunset, a night fraction
    // of 0.5.
    if (set > rise) {
        if (set > end && end > rise) {
            split.nightAfterSunset = 0.0;
        } else if (set > begin && end > set) {
            split.nightAfterSunset = end - set;
        } else {
            split.nightAfterSunset = stepHours;
        }
    } else {
        // Sunset comes before sunrise on the clock here, so the daylight runs across midnight and
        // the night lies between the two.
        if (set > end) {
            split.nightAfterSunset = 0.0;
        } else if (set > begin) {
            split.nightAfterSunset = end - set;
        } else if (rise > end) {
            split.nightAfterSunset = stepHours;
        } else {
            // When sunrise falls inside the step, its night hours are already in
            // nightBeforeSunrise.
            split.nightAfterSunset = 0.0;
        }
    }

    double night = length > 0.0 ? (split.nightBeforeSunrise + split.nightAfterSunset) / length : 0.0;
    // With sunset 8 and sunrise 20, a whole-day step ending at 24 counts 20 h and 16 h, or 1.5
    // steps; taking one off leaves the true 12 h, 0.5.
    if (night > 1.0) night -= 1.0;
    // Only the fractions and the flag are rounded up to a full night; the hours in the split stay
    // as computed.
    if (night > kAllNightFraction) {
        split.nightFraction = 1.0;
        split.dayFraction = 0.0;
        split.nightFlag = 1;
    } else {
        split.nightFraction = night;
        split.dayFraction = 1.0 - night;
        split.nightFlag = 0;
    }
    return split;
}

}  // namespace solar
