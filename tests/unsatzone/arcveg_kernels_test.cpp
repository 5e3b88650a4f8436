// The tundra vegetation coupling on plain data: day of the year and season
// window (wrapped too), the end of a day for hourly and daily steps, the
// daily accumulators of one cell, the growing-period bands, the inundation
// scaling, the core of one cell (nitrogen limited and in surplus, the limit
// of AVNumPGPs, seedlings and their draws) and the thicker top layers.
#include <gtest/gtest.h>

#include <algorithm>

#include <array>
#include <vector>

#include "unsatzone/arcveg_kernels.h"

namespace arcveg_kernels_test {

using namespace arcveg;

namespace {

constexpr std::array<int, 13> kCommonYear{0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr std::array<int, 13> kLeapYear{0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

TEST(ArcVegKernels, DayOfYearFromTheMonthTable)
{
    EXPECT_EQ(DayOfYear(1, 1, kCommonYear.data()), 1);
    EXPECT_EQ(DayOfYear(1, 11, kCommonYear.data()), 11);
    EXPECT_EQ(DayOfYear(3, 1, kCommonYear.data()), 60);
    EXPECT_EQ(DayOfYear(3, 1, kLeapYear.data()), 61);
    EXPECT_EQ(DayOfYear(12, 31, kCommonYear.data()), 365);
}

TEST(ArcVegKernels, SeasonWindowIsHalfOpenAndWrapsOverTheYearsEnd)
{
    struct Case {
        int start, end, day;
        bool in;
    } cases[] = {
        {1, 11, 1, true},     {1, 11, 10, true},    {1, 11, 11, false},  {1, 11, 365, false},
        {300, 60, 299, false}, {300, 60, 300, true}, {300, 60, 365, true}, {300, 60, 1, true},
        {300, 60, 59, true},  {300, 60, 60, false}, {100, 100, 100, true}, {100, 100, 99, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end) + " day " + std::to_string(c.day));
        EXPECT_EQ(InSeasonWindow(c.day, c.start, c.end), c.in);
    }
}

// The day ends at minute 1440 of the step's end, for hourly steps stamped
// 1..24 and for daily steps stamped 00 (with the interval ending 1440
// minutes later) or 24 (ending at the stamp) alike.
TEST(ArcVegKernels, DayEndsForHourlyAndDailySteps)
{
    struct Case {
        const char* name;
        int hour, minute, minToIntEnd, expected;
    } cases[] = {
        {"hourly, first hour", 1, 0, 0, 60},
        {"hourly, stamped 24", 24, 0, 0, 1440},
        {"hourly, stamped 23 ending an hour later", 23, 0, 60, 1440},
        {"daily, stamped 00 + 1440", 0, 0, 1440, 1440},
        {"daily, stamped 24 + 0", 24, 0, 0, 1440},
        {"quarter hour", 23, 45, 15, 1440},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MinuteOfDayAtStepEnd(c.hour, c.minute, c.minToIntEnd), c.expected);
    }
}

struct Season {
    std::array<double, kHelperLevels + 1> helper{};
    SeasonCell cell;
    Season() { cell.helper = helper.data(); }
    void Day(int day, double temperature, double snow = 0.0, double inundation = 0.0, int waiting = 7)
    {
        DailyInputs in;
        in.snowTotal = snow;
        in.airTemperature = temperature;
        in.inundation = inundation;
        in.dayOfYear = day;
        in.minuteOfDay = 1440;
        in.stepMinutes = 1440;
        in.waitingDays = waiting;
        DailyStep(cell, in);
    }
};

// The run of the demonstration: ten daily steps at 5 deg C without snow,
// waiting period 7: snow-free from day 1, degree days from day 8 on.
TEST(ArcVegKernels, DegreeDaysCountFromTheWaitingPeriodAfterTheSnowFreeDay)
{
    Season s;
    for (int day = 1; day <= 10; ++day) {
        s.Day(day, 5.0);
        EXPECT_DOUBLE_EQ(s.cell.gdd, day >= 8 ? 5.0 * (day - 7) : 0.0) << "day " << day;
    }
    EXPECT_DOUBLE_EQ(s.cell.snowFreeDay, 1.0);
    EXPECT_DOUBLE_EQ(s.cell.dayMeanTemperature, 5.0);
    EXPECT_DOUBLE_EQ(s.cell.gdd, 15.0);

    // Snow until day 3: snow-free on day 4, so the first degree day is day 11;
    // frost days add nothing.
    Season late;
    for (int day = 1; day <= 12; ++day) late.Day(day, day == 12 ? -2.0 : 4.0, day <= 3 ? 5.0 : 0.005);
    EXPECT_DOUBLE_EQ(late.cell.snowFreeDay, 4.0);
    EXPECT_DOUBLE_EQ(late.cell.gdd, 4.0);
}

// A cell never snow-free collects no means, yet takes the 7-day maximum and
// adds a positive day mean left from before at every day's end.
TEST(ArcVegKernels, NeverSnowFreeCollectsNoMeans)
{
    Season s;
    s.helper[0] = 12.0;
    s.cell.dayMeanTemperature = 2.0;
    for (int day = 1; day <= 3; ++day) s.Day(day, 9.0, 50.0, 100.0);
    EXPECT_DOUBLE_EQ(s.cell.snowFreeDay, 0.0);
    EXPECT_DOUBLE_EQ(s.cell.dayMeanTemperature, 2.0);
    EXPECT_DOUBLE_EQ(s.cell.dayMeanInundation, 0.0);
    EXPECT_DOUBLE_EQ(s.cell.max7DayMean, 12.0);
    EXPECT_DOUBLE_EQ(s.cell.gdd, 6.0);
}

// The 7-day window with daily steps: each day's end pushes the mean of the
// day before; the running mean reaches the constant after eight days and
// stays there.
TEST(ArcVegKernels, SevenDayWindowMovesAtTheDaysEnd)
{
    Season s;
    for (int day = 1; day <= 12; ++day) {
        s.Day(day, 1.0, 0.0, 7.0, 0);
        const double expected = day <= 8 ? day - 1.0 : 7.0;
        EXPECT_NEAR(s.helper[0], expected, 1e-12) << "day " << day;
        EXPECT_NEAR(s.cell.max7DayMean, expected, 1e-12) << "day " << day;
    }
    for (int k = 1; k <= 7; ++k) EXPECT_DOUBLE_EQ(s.helper[static_cast<size_t>(k)], 7.0);
}

// Hourly steps: the running means weigh every hour, the window moves only
// at the day's end, and the degree days take the day's mean.
TEST(ArcVegKernels, HourlyStepsAverageTheDay)
{
    Season s;
    for (int hour = 1; hour <= 24; ++hour) {
        DailyInputs in;
        in.airTemperature = hour <= 12 ? 2.0 : 4.0;
        in.inundation = hour <= 12 ? 0.0 : 24.0;
        in.dayOfYear = 100;
        in.minuteOfDay = MinuteOfDayAtStepEnd(hour, 0, 0);
        in.stepMinutes = 60;
        in.waitingDays = 0;
        DailyStep(s.cell, in);
        if (hour == 1) {
            EXPECT_DOUBLE_EQ(s.cell.dayMeanTemperature, 2.0);
        }
        if (hour < 24) {
            EXPECT_DOUBLE_EQ(s.cell.gdd, 0.0);
        }
    }
    EXPECT_NEAR(s.cell.dayMeanTemperature, 3.0, 1e-12);
    EXPECT_NEAR(s.cell.dayMeanInundation, 12.0, 1e-12);
    EXPECT_NEAR(s.cell.gdd, 3.0, 1e-12);
    // The window takes the day's mean before its last step: 11 of 23 hours at 24.
    EXPECT_NEAR(s.helper[1], 11.0 * 24.0 / 23.0, 1e-12);
}

TEST(ArcVegKernels, ResetClearsEveryAccumulator)
{
    Season s;
    s.helper.fill(3.0);
    s.cell.gdd = s.cell.max7DayMean = s.cell.dayMeanTemperature = s.cell.dayMeanInundation = s.cell.snowFreeDay = 4.0;
    ResetSeason(s.cell);
    for (double v : s.helper) EXPECT_EQ(v, 0.0);
    EXPECT_EQ(s.cell.gdd + s.cell.max7DayMean + s.cell.dayMeanTemperature + s.cell.dayMeanInundation +
                  s.cell.snowFreeDay,
              0.0);
}

// The bands of growing periods; a draw only between 450 and 1000.
TEST(ArcVegKernels, GrowingPeriodBands)
{
    struct Case {
        double gdd, r;
        int periods, draws;
    } cases[] = {
        {0.0, 0.0, 2, 0},     {249.9, 0.0, 2, 0},  {250.0, 0.0, 3, 0},  {449.9, 0.0, 3, 0},
        {450.0, 0.0, 4, 1},   {600.0, 0.5, 4, 1},  {600.0, 0.49, 3, 1}, {749.9, 0.5, 3, 1},
        {750.0, 0.0, 5, 1},   {999.9, 0.5, 4, 1},  {999.9, 1.0, 5, 1},  {1000.0, 0.0, 5, 0},
        {5000.0, 0.0, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("G " + std::to_string(c.gdd) + ", r " + std::to_string(c.r));
        int draws = 0;
        EXPECT_EQ(GrowingPeriods(c.gdd, [&] { ++draws; return c.r; }), c.periods);
        EXPECT_EQ(draws, c.draws);
    }
}

TEST(ArcVegKernels, InundationScaling)
{
    struct Case {
        const char* name;
        double x;
        bool ice;
        double expected;
    } cases[] = {
        {"dry", 0.0, false, 1.0},
        {"half, no ice", 150.0, false, 0.5 + 0.5 * 0.6},
        {"half, ice wedges", 150.0, true, 0.5 * 0.8 + 0.5 * 0.6},
        {"300 is still some", 300.0, false, 0.6},
        {"full", 300.5, true, 0.3},
        {"negative", -1.0, false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(InundationScaling(c.x, 0.3, 0.6, 0.8, c.ice), c.expected, 1e-12);
    }
}

// One cell of up to two layers with the parameters of the demonstration
// (BNratio 10, MaxBio 1000, Retran 0.5, FoliarProp 0.5, PropN 0.02,
// Senesce 0.1, uptake efficiency 1).
struct Core {
    int layers;
    std::array<LayerParameters, 3> parameters{};
    std::array<double, 3> biomass{}, retrans{}, before{}, scaling{};
    std::array<double, kMaxGrowingPeriods + 1> nitrogen{};
    std::array<double, kMaxGrowingPeriods + 1> nmin{};
    CoreCell cell;
    explicit Core(int n) : layers(n)
    {
        for (LayerParameters& p : parameters) {
            p.valid = true;
            p.bnRatio = 10.0;
            p.maxBio = 1000.0;
            p.retran = 0.5;
            p.foliarProp = 0.5;
            p.propN = 0.02;
            p.senesce = 0.1;
            p.seedMaxProb = 0.0;
            p.uptakeEfficiency.fill(1.0);
        }
        cell.layers = n;
        cell.parameters = parameters.data();
        cell.biomass = biomass.data();
        cell.retrans = retrans.data();
        cell.biomassBefore = before.data();
        cell.inundationScaling = scaling.data();
        cell.nitrogen = nitrogen.data();
    }
    CoreResult Run(int periods, std::vector<double> draws = {})
    {
        size_t next = 0;
        return RunCoreCell(cell, NitrogenTable{nmin.data(), periods}, [&] {
            EXPECT_LT(next, draws.size()) << "more draws than expected";
            return next < draws.size() ? draws[next++] : 1.0;
        });
    }
};

// The numbers of the demonstration: no nitrogen, so growth comes from the
// retranslocated nitrogen alone (two periods of +10), then 10 % senescence.
TEST(ArcVegKernels, CoreOfTheDemonstrationCell)
{
    Core c(1);
    c.biomass[1] = 100.0;
    c.retrans[1] = 2.0;
    c.cell.gdd = 15.0;
    c.scaling[0] = 7.0;
    c.nitrogen[3] = 9.0;
    ASSERT_EQ(c.Run(5, {0.9}).periodAboveLimit, 0);
    EXPECT_EQ(c.cell.growingPeriods, 2);
    EXPECT_DOUBLE_EQ(c.scaling[0], 0.0);
    EXPECT_DOUBLE_EQ(c.scaling[1], 1.0);
    EXPECT_DOUBLE_EQ(c.cell.nitrogenTotal, 0.0);
    for (double n : c.nitrogen) EXPECT_DOUBLE_EQ(n, 0.0);
    EXPECT_DOUBLE_EQ(c.before[1], 100.0);
    EXPECT_NEAR(c.biomass[1], 108.0, 1e-12);
    EXPECT_NEAR(c.retrans[1], 0.528, 1e-12);
    EXPECT_NEAR(c.cell.soilNitrogen, 0.672, 1e-12);
    EXPECT_NEAR(ThicknessChange(c.biomass[1], c.before[1], 1.0), 0.008, 1e-15);
}

// Two layers share too little nitrogen by their demand; the soil pool
// loses what was mineralised and retranslocated and gains the senescence.
TEST(ArcVegKernels, NitrogenLimitedGrowthSharesByDemand)
{
    Core c(2);
    c.biomass = {0.0, 100.0, 50.0};
    c.cell.gdd = 100.0;
    c.cell.soilNitrogen = 100.0;
    c.nmin = {0.0, 0.01, 0.02, 0.0, 0.0, 0.0};
    ASSERT_EQ(c.Run(2, {0.9, 0.9}).periodAboveLimit, 0);
    EXPECT_NEAR(c.cell.nitrogenTotal, 3.0, 1e-12);
    EXPECT_NEAR(c.biomass[1], 108.0, 1e-9);
    EXPECT_NEAR(c.biomass[2], 54.0, 1e-9);
    EXPECT_NEAR(c.retrans[1], 0.528, 1e-12);
    EXPECT_NEAR(c.retrans[2], 0.282, 1e-12);
    EXPECT_NEAR(c.cell.soilNitrogen, 100.0 - 3.0 - 0.81 + 1.8, 1e-9);
    EXPECT_NEAR(c.nitrogen[1], 0.0, 1e-12);
    EXPECT_NEAR(c.nitrogen[2], 0.0, 1e-12);
}

// Nitrogen in surplus: each period takes its demand, the rest stays in its
// level and is carried into the next one.
TEST(ArcVegKernels, SurplusNitrogenCarriesIntoTheNextPeriod)
{
    Core c(1);
    c.biomass[1] = 10.0;
    c.parameters[1].uptakeEfficiency.fill(0.1);
    c.cell.gdd = 100.0;
    c.cell.soilNitrogen = 100.0;
    c.nmin = {0.0, 0.05, 0.01, 0.0, 0.0, 0.0};
    c.Run(2, {0.9});
    EXPECT_NEAR(c.nitrogen[1], 4.0, 1e-12);
    EXPECT_NEAR(c.nitrogen[2], 3.0, 1e-12);
    EXPECT_NEAR(c.nitrogen[3], 3.0, 1e-12);
    EXPECT_NEAR(c.biomass[1], 36.0, 1e-12);
    EXPECT_NEAR(c.cell.soilNitrogen, 94.0 - 0.192 + 0.4, 1e-12);

    // Five periods: what the fifth leaves stays in level 5, nothing beyond.
    Core five(1);
    five.biomass[1] = 1.0;
    five.parameters[1].uptakeEfficiency.fill(0.0);
    five.cell.gdd = 1000.0;
    five.cell.soilNitrogen = 10.0;
    five.nmin = {0.0, 0.1, 0.1, 0.1, 0.1, 0.1};
    five.Run(5, {0.9});
    EXPECT_EQ(five.cell.growingPeriods, 5);
    EXPECT_NEAR(five.nitrogen[5], 5.0, 1e-12);
}

// More growing periods than the control file allows: the first period
// above the limit is reported and nothing grows.
TEST(ArcVegKernels, PeriodsAboveTheLimitAreReported)
{
    Core c(1);
    c.biomass[1] = 100.0;
    c.cell.gdd = 15.0;
    EXPECT_EQ(c.Run(1).periodAboveLimit, 2);
    EXPECT_DOUBLE_EQ(c.biomass[1], 100.0);
    Core three(1);
    three.cell.gdd = 300.0;
    EXPECT_EQ(three.Run(1).periodAboveLimit, 2);
}

// Seedlings: one draw per layer after the growing periods; a draw below
// the probability adds 0.1 before growth. A layer without land use draws
// too and does not change.
TEST(ArcVegKernels, SeedlingsDrawOncePerLayer)
{
    Core c(2);
    c.parameters[1].seedMaxProb = 0.5;
    c.parameters[2].seedMaxProb = 0.5;
    c.parameters[1].retran = 0.0;
    c.parameters[2].retran = 0.0;
    c.parameters[1].senesce = 0.0;
    c.parameters[2].senesce = 0.0;
    c.cell.gdd = 600.0;  // a random band: the first draw decides 3 or 4 periods
    c.Run(5, {0.0, 0.49, 0.5});
    EXPECT_EQ(c.cell.growingPeriods, 3);
    EXPECT_NEAR(c.biomass[1], 0.1, 1e-15);
    EXPECT_DOUBLE_EQ(c.biomass[2], 0.0);

    Core none(2);
    none.parameters[2].valid = false;
    none.parameters[2].seedMaxProb = 1.0;
    none.biomass[2] = 5.0;
    none.cell.gdd = 10.0;
    none.Run(5, {0.9, 0.1});
    EXPECT_DOUBLE_EQ(none.biomass[2], 5.0);
    EXPECT_DOUBLE_EQ(none.scaling[2], 0.0);
}

TEST(ArcVegKernels, ThickerTopLayersRaiseTheSurface)
{
    // The demonstration cell: 0.008 m shared 1:2 by layers 1 and 2.
    double h[] = {503.0, 502.9, 502.7, 502.4, 502.0, 501.5, 501.0};
    ThickenTopLayers(h, 2, 0.008);
    EXPECT_NEAR(h[0], 503.008, 1e-12);
    EXPECT_NEAR(h[1], 502.905333333333333, 1e-12);
    EXPECT_DOUBLE_EQ(h[2], 502.7);
    EXPECT_DOUBLE_EQ(h[3], 502.4);

    // Losing biomass makes the layers thinner.
    double thin[] = {503.0, 502.9, 502.7};
    ThickenTopLayers(thin, 1, -0.01);
    EXPECT_NEAR(thin[0], 502.99, 1e-12);
    EXPECT_DOUBLE_EQ(thin[1], 502.9);

    // With the contents given the thicker layers keep their water; a layer
    // the solver takes at its entry's thickness keeps its content.
    struct Case {
        const char* name;
        double delta;
        double entry1;  // [m] entry thickness of layer 1
    } cases[] = {{"thicker", 0.008, 0.1}, {"thinner", -0.01, 0.1}, {"thinner than the entry", -0.01, 0.1 + 1e-3}};
    for (const Case& c : cases) {
        double heights[] = {503.0, 502.9, 502.7, 502.4};
        double theta[] = {0.0, 0.3, 0.4, 0.35};
        const double entry[] = {0.0, c.entry1, 0.2, 0.3};
        const auto water = [&](const double* hh, const double* t) {
            double sum = 0.0;
            for (int k = 1; k <= 3; ++k) sum += t[k] * std::max(hh[k - 1] - hh[k], entry[k]);
            return sum;
        };
        const double before = water(heights, theta);
        double elevation = 0.0;
        ChangeSoilThickness(heights, 2, c.delta, elevation, theta, entry);
        EXPECT_NEAR(water(heights, theta), before, 1e-15) << c.name;
        EXPECT_NEAR(elevation, 503.0 + c.delta, 1e-12) << c.name;
        EXPECT_DOUBLE_EQ(theta[3], 0.35) << c.name;
        if (c.entry1 > 0.1) {
            EXPECT_DOUBLE_EQ(theta[1], 0.3) << c.name;
        } else {
            EXPECT_NE(theta[1], 0.3) << c.name;
        }
    }

    // AVLayerCnt 0: the layers stay, but the elevation grid takes h0.
    double none[] = {503.0, 502.9, 502.7};
    double elevation = 510.0;
    ChangeSoilThickness(none, 0, 0.5, elevation);
    EXPECT_DOUBLE_EQ(none[0], 503.0);
    EXPECT_DOUBLE_EQ(none[1], 502.9);
    EXPECT_DOUBLE_EQ(elevation, 503.0);
}

}  // namespace

}  // namespace arcveg_kernels_test
