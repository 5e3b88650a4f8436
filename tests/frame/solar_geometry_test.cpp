/*
 * Checks the sun's geometry against closed forms and fixed numbers, first in the free kernels,
 * then through a sub-model object. Day and month give the declination and the equation of time;
 * with a site these lead to the sun's position and to sunrise and sunset, which in turn split a
 * time step into day and night. Latitude, longitude and declination are in degrees, positions in
 * radians, clock times in hours and step lengths in minutes. A sub-model needs LogTimeStep before
 * DayNightFraction, since the split is made for the step last logged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/solar_kernels.h"
#include "frame/teilmod.h"
#include "tests/support/small_model.h"
#include "tests/support/test_support.h"

namespace solar_geometry_test {

namespace {

using solar::DayNightSplit;
using solar::MonthLengthTable;
using solar::PolarCase;
using solar::Site;
using solar::SolarDay;
using solar::SunTimes;

// Entry 0 is a filler, so that months 1 to 12 index the table directly.
constexpr MonthLengthTable kCommonYear{0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr MonthLengthTable kLeapYear{0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr double kPi = 3.141592653589793;

double Deg(double radians) { return radians * 180.0 / kPi; }

// ------------------------------------------------------------ the day's sun

TEST(SolarKernels, DeclinationFollowsTheDayOfTheYear)
{
    // The exact rows follow -23.4 cos((n + 10) / 58.09155423), where the divisor is 365 / (2 pi)
    // and n is the day of the year. For n = 355 the angle is a full turn, which gives -23.4; for n
    // = 80 the result is about -0.50, hence the wide tolerance at the equinox.
    struct Case {
        const char* name;
        int day;
        int month;
        const MonthLengthTable& months;
        double expected;  // [deg]
        double tolerance;
    };
    const Case cases[] = {
        {"1 January, n = 1", 1, 1, kCommonYear, -23.4 * std::cos(11.0 / 58.09155423), 1e-12},
        {"21 June of a common year, n = 172", 21, 6, kCommonYear, 23.4, 0.01},
        {"21 March, near the equinox", 21, 3, kCommonYear, 0.0, 0.6},
        {"21 December, the winter solstice", 21, 12, kCommonYear, -23.4, 0.01},
        {"1 March of a leap year, n = 61", 1, 3, kLeapYear, -23.4 * std::cos(71.0 / 58.09155423), 1e-12},
        {"1 March of a common year, n = 60", 1, 3, kCommonYear, -23.4 * std::cos(70.0 / 58.09155423), 1e-12},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(solar::SolarDeclination(c.day, c.month, c.months), c.expected, c.tolerance) << c.name;
    }
    // 31 + 29 + 1 = 61; the leap day moves the days from March on by one.
    EXPECT_EQ(solar::DayOfYear(1, 3, kLeapYear), 61);
    EXPECT_EQ(solar::DayOfYear(31, 12, kCommonYear), 365);
}

TEST(SolarKernels, EquationOfTimeIsLinearBetweenTheFirstsOfTheMonths)
{
    // The table values apply to the first of each month, in minutes, and are divided by 60. 16
    // January lies 15 of 31 days along, so -3.2 weighs 16/31 and -13.6 weighs 15/31: -8.23
    // minutes. December runs on towards January's value: the 31st gives 11.3 - 14.5 * 30 / 31 =
    // -2.73 minutes, 0.008 h from -3.2 and so within 0.01.
    struct Case {
        const char* name;
        int day;
        int month;
        double expected;  // [h]
        double tolerance;
    };
    const Case cases[] = {
        {"1 February: the table value", 1, 2, -13.6 / 60.0, 1e-12},
        {"1 January", 1, 1, -3.2 / 60.0, 1e-12},
        {"16 January: between January and February", 16, 1, (16.0 * -3.2 + 15.0 * -13.6) / 31.0 / 60.0, 1e-12},
        {"31 December: close to 1 January of the next year", 31, 12, -3.2 / 60.0, 0.01},
        {"1 December", 1, 12, 11.3 / 60.0, 1e-12},
        {"a month outside 1..12 has none", 1, 13, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(solar::EquationOfTime(c.day, c.month, kCommonYear), c.expected, c.tolerance) << c.name;
    }
}

TEST(SolarKernels, LocalAndSolarTimeConvertBothWays)
{
    // 10 degrees east of a meridian of 15 degrees: 20 minutes behind.
    const double e = -0.2;
    // Solar time is local time + (longitude - meridian) / 15 + equation of time: 12 + (10 - 15) /
    // 15 - 0.2 = 11.467.
    EXPECT_NEAR(solar::SolarTime(12.0, 10.0, 15.0, e), 12.0 - 1.0 / 3.0 - 0.2, 1e-12);
    EXPECT_NEAR(solar::LocalTime(solar::SolarTime(7.25, 10.0, 15.0, e), 10.0, 15.0, e), 7.25, 1e-12);
}

// ------------------------------------------------------- the sun's position

TEST(SolarKernels, SunPositionAgreesWithTheSphericalTriangle)
{
    // Expected values from the hour-angle form atan2(sin H, cos H sin phi -
    // tan delta cos phi); solar time = local hour (longitude on the meridian,
    // no equation of time).
    struct Case {
        const char* name;
        double latitude;
        double declination;
        double hour;
        // Counted from north through east: mornings lie below pi, due south is pi and due north is
        // 0.
        double azimuth;    // [rad]
        double elevation;  // [rad]
    };
    // The morning and afternoon rows mirror each other about noon: their elevations are equal and
    // their azimuths add up to 2 pi. The last row repeats the first, as 407.5 - 360 = 47.5.
    const Case cases[] = {
        {"mid-latitude summer morning", 47.5, 23.4, 9.0, 1.883966342990636, 0.8201274240556885},
        {"mid-latitude summer afternoon", 47.5, 23.4, 15.0, 4.39921896418895, 0.8201274240556885},
        {"mid-latitude winter morning", 47.5, -23.0, 10.0, 2.646163928964962, 0.25318655712682686},
        {"southern hemisphere morning, sun in the north-east", -30.0, 23.4, 10.0, 0.5542614808749673,
         0.5117938392407138},
        {"equator morning", 0.0, -0.5, 7.0, 1.579830799337247, 0.2617891851288897},
        {"winter evening below the horizon", 47.5, -23.0, 21.0, 5.0326885065145746, -0.8151312977941283},
        {"noon: due south", 47.5, 23.4, 12.0, kPi, (90.0 - 47.5 + 23.4) / 180.0 * kPi},
        {"southern noon: due north", -30.0, 23.4, 12.0, 0.0, (90.0 - 53.4) / 180.0 * kPi},
        {"latitude taken modulo 360", 407.5, 23.4, 9.0, 1.883966342990636, 0.8201274240556885},
    };
    for (const Case& c : cases) {
        const solar::SolarPosition p = solar::SunPosition({c.declination, 0.0}, {c.latitude, 15.0, 15.0}, c.hour);
        // The difference is not taken modulo 2 pi, so a sun due north has to come out as 0 and not
        // as 2 pi.
        EXPECT_NEAR(p.azimuth, c.azimuth, 1e-6) << c.name;
        EXPECT_NEAR(p.elevation, c.elevation, 1e-6) << c.name;
    }
}

// The angle comes back without its sign, so it cannot tell day from night. A caller that needs to
// know takes the elevation from SunPosition.
TEST(SolarKernels, SunElevationReturnsTheDepressionAsAPositiveAngle)
{
    const SolarDay winter{-23.0, 0.0};
    const Site site{47.5, 15.0, 15.0};
    // Morning above the horizon: the same angle as SunPosition gives.
    EXPECT_NEAR(solar::SunElevationDegrees(winter, site, 10.0), Deg(solar::SunPosition(winter, site, 10.0).elevation),
                1e-6);
    // The same case as the mid-latitude winter morning above: 0.253187 rad is 14.5065 degrees.
    EXPECT_NEAR(solar::SunElevationDegrees(winter, site, 10.0), 14.506521152815093, 1e-6);
    // Midnight: the depression 90 - 47.5 - 23 = 65.5 degrees, positive,
    // while SunPosition's elevation is negative.
    EXPECT_NEAR(solar::SunElevationDegrees(winter, site, 0.0), 65.5, 1e-6);
    EXPECT_NEAR(Deg(solar::SunPosition(winter, site, 0.0).elevation), -65.5, 1e-6);
    // The longitude shifts solar noon: 10 degrees east of the meridian the
    // sun culminates 40 minutes before 12 local time.
    const Site east{47.5, 25.0, 15.0};
    // The local hour 11.333 plus (25 - 15) / 15 is solar noon, where the elevation is 90 - 47.5 +
    // 23.4 = 65.9 degrees.
    EXPECT_NEAR(solar::SunElevationDegrees({23.4, 0.0}, east, 12.0 - 2.0 / 3.0), 90.0 - 47.5 + 23.4, 1e-6);
}

// The expected values follow from cos z1 cos z2 + sin z1 sin z2 cos(a1 - a2). For the north slope
// of 45 degrees that is 0.5 + 0.5 * (-1) = 0, a sun that just grazes the surface. With z2 = 0 the
// azimuths drop out and cos 60 degrees = 0.5 remains.
TEST(SolarKernels, IncidenceCosineOfTwoDirections)
{
    struct Case {
        const char* name;
        double a1, z1, a2, z2;  // [rad]
        double expected;
    };
    const double deg = kPi / 180.0;
    const Case cases[] = {
        {"horizontal plane: cosine of the zenith angle", 2.0, 60.0 * deg, 0.7, 0.0, 0.5},
        {"the same direction", 1.2, 0.4, 1.2, 0.4, 1.0},
        {"south slope of 30 degrees, sun in the south at zenith 60", kPi, 60.0 * deg, kPi, 30.0 * deg,
         std::cos(30.0 * deg)},
        {"north slope of 45 degrees, sun in the south at zenith 45", kPi, 45.0 * deg, 0.0, 45.0 * deg, 0.0},
        {"sun at the horizon in the east, vertical wall facing north", kPi / 2.0, kPi / 2.0, 0.0, kPi / 2.0, 0.0},
        {"vertical wall facing the low sun", 1.0, kPi / 2.0, 1.0, kPi / 2.0, 1.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(solar::IncidenceCosine(c.a1, c.z1, c.a2, c.z2), c.expected, 1e-9) << c.name;
    }
}

// -------------------------------------------------------- sunrise and sunset

TEST(SolarKernels, SunriseAndSunsetInLocalHours)
{
    struct Case {
        const char* name;
        SolarDay sun;
        Site site;
        double sunrise;  // [h] local
        double sunset;
        double tolerance;
        // Polar day and polar night both report sunrise 24 and sunset 0, so this field alone tells
        // them apart.
        PolarCase polar;
    };
    const double e = -13.6 / 60.0;  // 1 February
    // Half the day length H follows from cos H = -tan(latitude) tan(declination). At 47.5 and 23.4
    // degrees that is -0.472, so H = 118.2 degrees or 7.879 h, and sunrise is 12 - 7.879 = 4.121.
    // At 80 degrees the value leaves the range -1 to 1 and no sunrise exists. Otherwise local
    // times move by -e and by 4 minutes for each degree west of the meridian. The polar night row
    // has an equation of time and a longitude offset to show that 24 and 0 are not shifted.
    const Case cases[] = {
        {"equator, declination 0: 6 and 18 solar time", {0.0, 0.0}, {0.0, 15.0, 15.0}, 6.0, 18.0, 1e-12,
         PolarCase::None},
        {"equator: the equation of time shifts both", {-17.0, e}, {0.0, 15.0, 15.0}, 6.0 - e, 18.0 - e, 1e-12,
         PolarCase::None},
        {"equator, 5 degrees west of the meridian", {-17.0, 0.0}, {0.0, 10.0, 15.0}, 6.0 + 1.0 / 3.0,
         18.0 + 1.0 / 3.0, 1e-12, PolarCase::None},
        {"47.5 N at the summer solstice: 15.76 h of day", {23.4, 0.0}, {47.5, 15.0, 15.0}, 4.121298,
         24.0 - 4.121298, 1e-5, PolarCase::None},
        {"47.5 N at the winter solstice: 8.24 h of day", {-23.4, 0.0}, {47.5, 15.0, 15.0}, 7.878702,
         24.0 - 7.878702, 1e-5, PolarCase::None},
        {"47.5 S in June: the short day", {23.4, 0.0}, {-47.5, 15.0, 15.0}, 7.878702, 24.0 - 7.878702, 1e-5,
         PolarCase::None},
        {"80 N in June: polar day", {23.4, 0.0}, {80.0, 15.0, 15.0}, 24.0, 0.0, 0.0, PolarCase::Day},
        {"80 N in December: polar night", {-23.4, 0.3}, {80.0, 40.0, 15.0}, 24.0, 0.0, 0.0, PolarCase::Night},
        {"80 S in June: polar night", {23.4, 0.0}, {-80.0, 15.0, 15.0}, 24.0, 0.0, 0.0, PolarCase::Night},
    };
    for (const Case& c : cases) {
        const SunTimes t = solar::SunriseSunset(c.sun, c.site);
        EXPECT_NEAR(t.sunrise, c.sunrise, c.tolerance) << c.name;
        EXPECT_NEAR(t.sunset, c.sunset, c.tolerance) << c.name;
        EXPECT_EQ(t.polar, c.polar) << c.name;
    }
}

// Ties two kernels together: the site lies 6 degrees west of its meridian and has an equation of
// time, so the elevation is zero only if both convert local time alike.
TEST(SolarKernels, SunIsAtTheHorizonAtSunriseAndSunset)
{
    const SolarDay sun{18.0, -0.05};
    const Site site{52.0, 9.0, 15.0};
    const SunTimes t = solar::SunriseSunset(sun, site);
    EXPECT_NEAR(solar::SunPosition(sun, site, t.sunrise).elevation, 0.0, 1e-6);
    EXPECT_NEAR(solar::SunPosition(sun, site, t.sunset).elevation, 0.0, 1e-6);
    // Halfway between the two times is solar noon, with an elevation of 90 - 52 + 18 = 56 degrees,
    // or 0.98 rad.
    EXPECT_GT(solar::SunPosition(sun, site, 0.5 * (t.sunrise + t.sunset)).elevation, 0.5);
}

// ------------------------------------------------------ day and night split

TEST(SolarKernels, DayNightSplitOfAStep)
{
    struct Case {
        const char* name;
        SunTimes sun;
        // The step covers the time up to hour + hourShift. Hour 6 with a shift of 1 and a length
        // of 60 minutes is the step from 6 to 7, and hour 0 with a shift of 24 ends at 24.
        double hour;         // step end as dated
        double timeStep;     // [min]
        double hourShift;    // [h]
        // No more than 24 hours are weighed: 2880 minutes give the same half night as 1440.
        double nightBefore;  // [h]
        // In hours from the start of the step to sunrise. An hourly step that lies wholly in the
        // night before sunrise has 0 here and its full hour in nightAfter, as the step ending at 2
        // shows.
        double nightAfter;   // [h]
        // The night hours over the step's length: from 6 to 6.25 with sunrise at 6.1 it is 0.1 /
        // 0.25 = 0.4. A share of 0.97 is raised to 1 while the hours stay 0.97; a share of 0.9 is
        // left alone.
        double nightFraction;
        // Set when the fraction is 1, after the raising; a step with part of its time in daylight
        // keeps 0.
        int nightFlag;
    };
    const SunTimes sixToSix{6.0, 18.0, PolarCase::None};
    // With sunrise 22 and sunset 10 the day runs over midnight and the night lasts from 10 to 22,
    // so a step from 9.5 to 10.5 is half night. In the last row sunrise -1 becomes 23: 23 hours
    // lie before sunrise and 13 after sunset at 11. These spans overlap and add up to 36, so one
    // step length of 24 comes off and 12 / 24 = 0.5 remains.
    const Case cases[] = {
        {"daily step ending at hour 24: half night", sixToSix, 24.0, 1440.0, 0.0, 6.0, 6.0, 0.5, 0},
        {"daily step dated hour 0 with a shift of a day", sixToSix, 0.0, 1440.0, 24.0, 6.0, 6.0, 0.5, 0},
        {"hourly step ending at 2: all night", sixToSix, 2.0, 60.0, 0.0, 0.0, 1.0, 1.0, 1},
        {"hourly step ending at 12: all day", sixToSix, 12.0, 60.0, 0.0, 0.0, 0.0, 0.0, 0},
        {"hourly step across sunrise", {6.5, 18.0}, 7.0, 60.0, 0.0, 0.5, 0.0, 0.5, 0},
        {"hourly step across sunrise by the shift", {6.5, 18.0}, 6.0, 60.0, 1.0, 0.5, 0.0, 0.5, 0},
        {"hourly step across sunset", {6.0, 18.25}, 19.0, 60.0, 0.0, 0.0, 0.75, 0.75, 0},
        {"hourly step after sunset", sixToSix, 23.0, 60.0, 0.0, 0.0, 1.0, 1.0, 1},
        {"quarter-hour step ending at 6:15 across sunrise", {6.1, 18.0}, 6.25, 15.0, 0.0, 0.1, 0.0, 0.4, 0},
        {"step of two days: weighed over 24 hours", sixToSix, 24.0, 2880.0, 0.0, 6.0, 6.0, 0.5, 0},
        {"sunset before sunrise in local time, step before sunrise", {22.0, 10.0}, 12.0, 60.0, 0.0, 0.0, 1.0, 1.0,
         1},
        {"sunset before sunrise in local time, step across sunset", {22.0, 10.0}, 10.5, 60.0, 0.0, 0.0, 0.5, 0.5,
         0},
        {"sunset before sunrise in local time, day step", {22.0, 10.0}, 23.0, 60.0, 0.0, 0.0, 0.0, 0.0, 0},
        {"97 percent night counts as all night", {6.97, 18.0}, 7.0, 60.0, 0.0, 0.97, 0.0, 1.0, 1},
        {"90 percent night is kept", {6.9, 18.0}, 7.0, 60.0, 0.0, 0.9, 0.0, 0.9, 0},
        {"a sunrise before midnight is taken modulo 24", {-1.0, 11.0}, 24.0, 1440.0, 0.0, 23.0, 13.0, 0.5, 0},
    };
    for (const Case& c : cases) {
        const DayNightSplit s = solar::DayNightFraction(c.sun, c.hour, c.timeStep, c.hourShift);
        EXPECT_NEAR(s.nightBeforeSunrise, c.nightBefore, 1e-12) << c.name;
        EXPECT_NEAR(s.nightAfterSunset, c.nightAfter, 1e-12) << c.name;
        EXPECT_NEAR(s.nightFraction, c.nightFraction, 1e-12) << c.name;
        // The two fractions add up to 1 even where the night share was raised.
        EXPECT_NEAR(s.dayFraction, 1.0 - c.nightFraction, 1e-12) << c.name;
        EXPECT_EQ(s.nightFlag, c.nightFlag) << c.name;
    }
}

// The times 24 and 0 are markers here and must not be weighed as clock times: the polar case
// decides the split at each tested hour, and the split reports 0 for both sunrise and sunset.
TEST(SolarKernels, PolarDayHasNoNightAndPolarNightNoDay)
{
    const SunTimes polarDay{24.0, 0.0, PolarCase::Day};
    const SunTimes polarNight{24.0, 0.0, PolarCase::Night};
    for (const double hour : {1.0, 12.0, 24.0}) {
        const DayNightSplit day = solar::DayNightFraction(polarDay, hour, 60.0, 0.0);
        EXPECT_DOUBLE_EQ(day.sunrise, 0.0);
        EXPECT_DOUBLE_EQ(day.sunset, 0.0);
        EXPECT_DOUBLE_EQ(day.nightFraction, 0.0) << hour;
        EXPECT_DOUBLE_EQ(day.dayFraction, 1.0) << hour;
        EXPECT_EQ(day.nightFlag, 0);

        const DayNightSplit night = solar::DayNightFraction(polarNight, hour, 60.0, 0.0);
        EXPECT_DOUBLE_EQ(night.sunrise, 0.0);
        EXPECT_DOUBLE_EQ(night.sunset, 0.0);
        EXPECT_DOUBLE_EQ(night.nightFraction, 1.0) << hour;
        EXPECT_DOUBLE_EQ(night.dayFraction, 0.0) << hour;
        EXPECT_EQ(night.nightFlag, 1);
    }
}

TEST(SolarKernels, AStepOfNoLengthIsDay)
{
    // Hour 2 is in the night, but dividing by a length of 0 would give 0 / 0. The split has to
    // come out as a number, and it counts as day.
    const DayNightSplit s = solar::DayNightFraction({6.0, 18.0, PolarCase::None}, 2.0, 0.0, 0.0);
    EXPECT_FALSE(std::isnan(s.nightFraction));
    EXPECT_DOUBLE_EQ(s.dayFraction, 1.0);
}

// ---------------------------------------------- the sub-model's operations

constexpr const char* kControlFile =
    "[hourly_model]\n"
    "1\n"
    "60\n"
    "[daily_model]\n"
    "1\n"
    "1440\n";

// Builds sub-models on a small model. The names given to Make are block headings of kControlFile,
// and the control file and the zone ranking are in place before the first sub-model is made.
class SolarOperationsTest : public ::testing::Test {
protected:
    SolarOperationsTest()
    {
        model_.WriteControlFile(kControlFile);
        model_.UseZoneRanking(std::vector<int>(2, 0), {});
        settings_.referenceMeridian = 15.0;
    }

    // The position goes into the shared settings_, so a later call overwrites that of an earlier
    // one. The tests finish with one sub-model before they make the next.
    std::unique_ptr<teilmodellklasse> Make(const std::string& name, double latitude, double longitude)
    {
        settings_.latitude = latitude;
        settings_.longitude = longitude;
        auto module = std::make_unique<teilmodellklasse>(&log_, nullptr, 0, name, settings_, 1, true);
        module->CloseControlFile();
        return module;
    }

    // Has to stay the first of these members: log_ and settings_ are references into it, and
    // members are initialised in the order of their declaration.
    testsupport::SmallModel model_;
    DiagStream& log_ = model_.log;
    ModelSettings& settings_ = model_.settings;
};

TEST_F(SolarOperationsTest, OperationsUseTheObjectsMeridianAndMonthTable)
{
    auto module = Make("hourly_model", 47.5, 15.0);
    // 1 January is day 1 in both month tables, so this holds before a step has been logged.
    EXPECT_NEAR(module->SolarDeclination(1, 1), -23.4 * std::cos(11.0 / 58.09155423), 1e-12);
    EXPECT_NEAR(module->EquationOfTime(1, 2), -13.6 / 60.0, 1e-12);
    // The month table follows the year of the step: 1 March is day 61 in 2024.
    module->LogTimeStep(0, 12, 1, 3, 2024);
    EXPECT_NEAR(module->SolarDeclination(1, 3), -23.4 * std::cos(71.0 / 58.09155423), 1e-12);
    // Going back to a common year shows that the table is chosen anew at each step: 1 March is day
    // 60 again, and the angle uses 70 instead of 71.
    module->LogTimeStep(0, 12, 1, 3, 2023);
    EXPECT_NEAR(module->SolarDeclination(1, 3), -23.4 * std::cos(70.0 / 58.09155423), 1e-12);

    // Sunrise and sunset at the equator on 1 February, 5 degrees west of the
    // meridian: 6 and 18 solar time, 20 minutes and the equation of time later.
    double sunrise = 0.0;
    double sunset = 0.0;
    // Latitude and longitude come from the arguments, not from the 47.5 and 15 of the settings;
    // the meridian of 15 is the object's. Sunrise is 6 + 0.3333 + 0.2267 = 6.56.
    module->SunriseSunset(1, 2, sunrise, sunset, 0.0, 10.0);
    EXPECT_NEAR(sunrise, 6.0 + 1.0 / 3.0 + 13.6 / 60.0, 1e-9);
    EXPECT_NEAR(sunset, 18.0 + 1.0 / 3.0 + 13.6 / 60.0, 1e-9);
    module->SunriseSunset(21, 6, sunrise, sunset, 80.0, 10.0);
    // The two outs carry no polar case, so a caller sees just the marker times 24 and 0.
    EXPECT_DOUBLE_EQ(sunrise, 24.0);
    EXPECT_DOUBLE_EQ(sunset, 0.0);

    // At midnight SunElevation gives the depression, SunPosition a negative
    // elevation; both outs and the result agree.
    double azimuth = -1.0;
    double elevation = 0.0;
    const double depression = module->SunElevation(1, 1, 47.5, 15.0, 0.0);
    const double result = module->SunPosition(1, 1, azimuth, elevation, 47.5, 15.0, 0.0);
    // With a declination of about -23 degrees the midnight sun stands some 65.5 degrees below the
    // horizon, so 60 is a loose bound; the exact agreement is checked two lines on.
    EXPECT_GT(depression, 60.0);
    EXPECT_LT(elevation, 0.0);
    EXPECT_NEAR(-Deg(elevation), depression, 1e-6);
    // The returned value is the azimuth; the elevation comes back through its out argument alone.
    EXPECT_DOUBLE_EQ(result, azimuth);
    // A second zenith angle of 0 is a horizontal plane, which leaves the cosine of the first.
    EXPECT_NEAR(module->IncidenceCosine(kPi, 1.0, kPi, 0.0), std::cos(1.0), 1e-12);
}

// DayNightFraction takes no arguments: it works out sunrise and sunset for the date and hour last
// logged and for the object's site, and leaves the result for GetDayNightSplit. Each reading below
// therefore follows the pair LogTimeStep and DayNightFraction.
TEST_F(SolarOperationsTest, DayNightFractionOfTheCurrentStep)
{
    // Equator, on the meridian: a daily step ending at hour 24 is half night
    // whatever the equation of time.
    auto daily = Make("daily_model", 0.0, 15.0);
    daily->LogTimeStep(0, 24, 1, 2, 1984);
    daily->DayNightFraction();
    const DayNightSplit& split = daily->GetDayNightSplit();
    EXPECT_NEAR(split.sunrise, 6.0 + 13.6 / 60.0, 1e-9);
    EXPECT_NEAR(split.sunset, 18.0 + 13.6 / 60.0, 1e-9);
    // The equation of time moves both ends alike: 6.227 h before sunrise and 5.773 h after sunset
    // still make 12 of 24.
    EXPECT_NEAR(split.nightFraction, 0.5, 1e-9);
    EXPECT_NEAR(split.dayFraction, 0.5, 1e-9);
    EXPECT_EQ(split.nightFlag, 0);

    // 80 N: every hourly step of a June day is day, every one of a December
    // day is night.
    auto hourly = Make("hourly_model", 80.0, 15.0);
    // June and December alternate on one object, so a polar day left over from the call before
    // would show up as a wrong split.
    for (const int hour : {1, 12, 24}) {
        hourly->LogTimeStep(0, hour, 21, 6, 1984);
        hourly->DayNightFraction();
        EXPECT_DOUBLE_EQ(hourly->GetDayNightSplit().nightFraction, 0.0) << "June, hour " << hour;
        hourly->LogTimeStep(0, hour, 21, 12, 1984);
        hourly->DayNightFraction();
        EXPECT_DOUBLE_EQ(hourly->GetDayNightSplit().nightFraction, 1.0) << "December, hour " << hour;
        EXPECT_EQ(hourly->GetDayNightSplit().nightFlag, 1);
    }

    // 47.5 N, an hourly step ending at 2 in the night.
    auto alpine = Make("hourly_model", 47.5, 11.0);
    // The step runs from 1 to 2. At longitude 11 the sun is 16 minutes behind the meridian's
    // clock, which puts the July sunrise still later.
    alpine->LogTimeStep(0, 2, 15, 7, 1984);
    alpine->DayNightFraction();
    EXPECT_EQ(alpine->GetDayNightSplit().nightFlag, 1);
    alpine->LogTimeStep(0, 13, 15, 7, 1984);
    alpine->DayNightFraction();
    // The step from 12 to 13 lies wholly between sunrise and sunset, so no night from the step
    // logged before may remain.
    EXPECT_DOUBLE_EQ(alpine->GetDayNightSplit().dayFraction, 1.0);
}

}  // namespace

}  // namespace solar_geometry_test
