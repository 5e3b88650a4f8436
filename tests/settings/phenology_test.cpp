// Dynamic phenology and the land-use update with soil state on a one-row
// basin (1 x 3 cells of 100 m, elevation 400 m, all in the domain), every
// cell of land use 1. The model starts on 1.5.2001 (day 121), min_to_int_end
// 60. A test sets the day's mean temperature per cell ("TemperatureAVG")
// and runs `DynamicPhenologyStep` for a day of the year.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/grid_table.h"
#include "frame/zonal_statistic.h"
#include "gridio/grid_formats.h"
#include "settings/defltuzr.h"
#include "settings/phenology_kernels.h"
#include "tests/settings/settings_test_support.h"

namespace phenology_test {

namespace {

constexpr double kNodata = -9999.0;

// `value` n times.
std::string Repeat(const std::string& value, int n)
{
    std::string text;
    for (int i = 0; i < n; ++i) text += (i > 0 ? " " : "") + value;
    return text;
}

// An entry of land use 1 of `method`; `keys` come first (the first
// occurrence of a key counts). Fix points 1 -1 30 366 unless given; the
// value lists follow their count.
std::string Entry(const std::string& method, const std::string& keys, const std::string& julDays = "1 -1 30 366",
                  const std::string& rootDepth = "")
{
    const int n = static_cast<int>(std::count(julDays.begin(), julDays.end(), ' ')) + 1;
    return "1 class1 method " + method + " {\n  " + keys + "\n  RootDist = 1; TReduWet = 0.9; HReduDry = 3; JulDays = " +
           julDays + ";\n  F* = 1000; DP1_t1_dorm = 1; DP1_T_Bf = 0; JDReset_TStart = 300; maxStartJDforDP1 = 200;\n"
           "  Albedo = " + Repeat("0.2", n) + "; rsc = " + Repeat("80", n) + "; LAI = 1 1 " + Repeat("5", n - 2) +
           "; Z0 = " + Repeat("0.1", n) + ";\n  VCF = " + Repeat("0.5", n) + "; RootDepth = " +
           (rootDepth.empty() ? Repeat("0.2", n) : rootDepth) + "; AltDep = " + Repeat("0", n) + ";\n}\n";
}

// Variable grids of the phenology state that start undetermined (-1), as a
// hydrologist gives them; grids no file supplies would start at 0.
const std::string kUndetermined = "ps.asc Pheno_start1 0 -1\n0\n2\nfs.asc FStar_ForcingThreshold1 0 -1\n0\n2\n";

const std::string kMethod4Keys =
    "DP2_t0_dorm = 250; DP2_t1_dorm = 30; DP2_T_Bf = 0; DP2_T_Bc = 5; DP2_Par_a = 10; DP2_Par_b = -0.1;";
const std::string kMethod6Keys =
    "DP4_t0_dorm = 250; DP4_t1_dorm = 30; DP4_T0 = 5; DP4_T1 = 0; DP4_Par_a = 40; DP4_Par_b = -2; "
    "DP4_T_xylstop = 10; DP4_t_xs1 = 200; DP4_SPSLF = 3;";

struct Row : settingstest::LoggedRun {
    GridTable table;
    std::vector<StatisticsRegistryEntry> registry = std::vector<StatisticsRegistryEntry>(kStatisticsRegistrySize);
    std::unique_ptr<defaultini> settings;
    std::vector<Grid2D> owned;
    int columns;

    // `moreVariable` adds `moreCount` grids to "[variable_grids]",
    // `moreStandard` `moreStandardCount` to "[standard_grids]".
    explicit Row(const std::string& entry, int columns = 3, const std::string& moreVariable = kUndetermined,
                 int moreCount = 2,
                 const std::string& moreStandard = "", int moreStandardCount = 0)
        : columns(columns)
    {
        std::filesystem::create_directory(file("out"));
        WriteGrid("zone.asc", 1.0);
        WriteGrid("dem.asc", 400.0);
        WriteGrid("lu.asc", 1.0);
        const std::string control =
            "[output_interval]\n24\n1\n0\n60\nWriteAsciiGrids = 1\nDefaultOutputDirectory = out/\n\n"
            "[output_list]\n0\n[coordinates]\n50.5\n8.25\n15\n1\n[meteo_data_count]\n0\n[meteo_names]\n"
            "[radiation_correction]\n0\n[irrigation]\n0\n[model_time]\n0\n1\n5\n2001\n23\n5\n5\n2001\n[landuse_table]\n1\n" +
            entry + "[soil_table]\n0\n[zone_grid]\nzone.asc\n[elevation_model]\ndem.asc\n[standard_grids]\n" +
            std::to_string(1 + moreStandardCount) + "\nlu.asc landuse 0\n" + moreStandard + "[variable_grids]\n" +
            std::to_string(1 + moreCount) + "\nalb.asc albedo 0 0.9\n0\n2\n" + moreVariable +
            "[region_transition_distance]\n300\n";
        Write("basin.ctl", control);
    }

    void WriteGrid(const std::string& name, double value) const
    {
        std::string text = "ncols " + std::to_string(columns) +
                           "\nnrows 1\nxllcorner 3500000\nyllcorner 5500000\ncellsize 100\nnodata_value -9999\n";
        for (int column = 1; column <= columns; ++column) {
            text += std::to_string(value) + (column < columns ? " " : "\n");
        }
        Write(name, text);
    }

    // Runs the start-up; returns the code it ended with (0 when none).
    int Start()
    {
        int constructorCode = -1;
        settings = std::make_unique<defaultini>(constructorCode, log, "basin.ctl", registry.data(),
                                                kStatisticsRegistryCapacity, 2, &table);
        EXPECT_EQ(constructorCode, 0);
        bool done = false;
        const int code = settingstest::ErrorCodeOf([&] {
            while (!done) settings->InitStep(done);
        });
        if (code != -1) {
            for (const auto& e : Entries()) std::cerr << e << "\n";
        }
        return code == -1 ? 0 : code;
    }

    double** Grid(const std::string& name)
    {
        const int index = table.FindByGridName(name);
        return index > 0 ? table[index].data : nullptr;
    }
    double*** Stack(const std::string& name)
    {
        const int index = table.FindByGridName(name);
        return index > 0 ? table[index].stack : nullptr;
    }
    // A grid of the test in the grid table, every cell `value`.
    double** Register(const std::string& name, double value)
    {
        const int index = table.FirstFreeByFileName();
        return settings->RegisterOwnedGrid(owned, index, name, name, value);
    }
    // The first update (no day's end): finds "temperature" and the stress
    // grid once.
    void Bind()
    {
        Register("temperature", 0.0);
        settings->UpdateLanduseParameterGrids({2001, 5, 1, 5, 0}, 60);
    }
    // One day t with the day's mean temperatures of the three cells.
    void Day(int t, std::array<double, 3> temperatures)
    {
        double** avg = Grid("TemperatureAVG");
        for (int column = 1; column <= columns; ++column) avg[1][column] = temperatures[static_cast<size_t>(column - 1)];
        settings->DynamicPhenologyStep(t, 1);
    }
};

}  // namespace

// ------------------------------------------------------------ kernels

TEST(PhenologyKernels, ForcingChillingAndStress)
{
    struct Case {
        const char* name;
        double value;
        double expected;
    };
    const Case cases[] = {
        {"sigmoid at Tb + 18.4", SigmoidForcing(22.9, 4.5), 14.2},
        {"sigmoid at Tb", SigmoidForcing(4.5, 4.5), 0.0},
        {"sigmoid below Tb", SigmoidForcing(-3.0, 4.5), 0.0},
        {"degree days above Tb", LinearForcing(18.4, 3.0), 15.4},
        {"degree days at Tb", LinearForcing(3.0, 3.0), 0.0},
        {"chilling at the optimum", ChillingUnits(5.0, -3.4, 5.0, 12.0), 1.0},
        {"chilling at offset 1", ChillingUnits(-3.4, -3.4, 5.0, 12.0), 0.0},
        {"chilling rising", ChillingUnits(0.8, -3.4, 5.0, 12.0), 0.5},
        {"chilling falling", ChillingUnits(8.5, -3.4, 5.0, 12.0), 0.5},
        {"chilling at offset 2", ChillingUnits(12.0, -3.4, 5.0, 12.0), 0.0},
        {"stress at 150", WaterStress(150.0, 3.0), 1.0},
        {"stress below HReduDry", WaterStress(2.0, 3.0), 0.0},
        {"stress with HReduDry 150", WaterStress(150.0, 150.0), 0.0},
        {"stressed forcing doubled", StressedForcing(14.2, 1.0, 1.0), 28.4},
        {"no stress factor", StressedForcing(14.2, 0.0, 1.0), 14.2},
        {"running mean, third value", RunningMean(2.0, 5.0, 3), 3.0},
        {"running mean, first value", RunningMean(99.0, 5.0, 1), 5.0},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.value, c.expected, 1e-9) << c.name;
}

// P = 100 mm, nFKia 50, SBia 0.5, soil storage 0.8, SSP 0.5.
TEST(PhenologyKernels, RootZoneRedistribution)
{
    struct Case {
        const char* name;
        double q;
        RootZoneStorages expected;
    };
    const Case cases[] = {
        {"deeper, within the inactive capacity", 120.0, {0.75, 30.0, 0.5, 1.0 - 0.5 * 100.0 / 120.0}},
        {"deeper than both storages", 200.0, {0.775, 0.0, 1.0, 0.75}},
        {"shallower", 80.0, {0.8, 70.0, 41.0 / 70.0, 0.375}},
        {"unchanged", 100.0, {0.8, 50.0, 0.5, 0.5}},
    };
    for (const Case& c : cases) {
        RootZoneStorages s{0.8, 50.0, 0.5, 0.5};
        const double waterBefore = s.b * 100.0 + s.r * s.a;
        const double fromSaturatedZone = RedistributeRootZone(s, 100.0, c.q);
        EXPECT_NEAR(s.b, c.expected.b, 1e-9) << c.name;
        EXPECT_NEAR(s.a, c.expected.a, 1e-9) << c.name;
        EXPECT_NEAR(s.r, c.expected.r, 1e-9) << c.name;
        EXPECT_NEAR(s.s, c.expected.s, 1e-9) << c.name;
        // Capacity is conserved unless the new zone exceeds both storages;
        // the water of the capacity beyond them comes from the saturated
        // zone, and no other water is made or lost.
        EXPECT_NEAR(c.q + s.a, std::max(c.q, 150.0), 1e-9) << c.name;
        EXPECT_NEAR(fromSaturatedZone, std::max(c.q - 150.0, 0.0), 1e-9) << c.name;
        EXPECT_NEAR(s.b * c.q + s.r * s.a, waterBefore + fromSaturatedZone, 1e-9) << c.name;
    }
    RootZoneStorages dry{0.8, 50.0, 0.5, 0.5};
    EXPECT_EQ(RedistributeRootZone(dry, 0.0, 120.0), 0.0);
    EXPECT_EQ(dry.b, 0.8);
    EXPECT_EQ(dry.a, 50.0);
}

// ------------------------------------------------------------ the step

TEST(DynamicPhenologyStep, SigmoidForcingOfMethod3)
{
    Row row(Entry("DynamicPhenology_1", ""));
    ASSERT_EQ(row.Start(), 0);
    row.Bind();
    row.Day(130, {18.4, 0.0, -5.0});
    double** sum = row.Grid("SumOfForcingUnits1");
    EXPECT_NEAR(sum[1][1], 14.2, 1e-9);
    EXPECT_EQ(sum[1][2], 0.0);
    EXPECT_EQ(sum[1][3], 0.0);
}

TEST(DynamicPhenologyStep, StressDoublesTheForcing)
{
    struct Case {
        const char* name;
        std::string keys;
        double expected;
    };
    const Case cases[] = {
        {"factor 1", "StressFactorDynPhen = 1;", 28.4},
        {"factor 0", "StressFactorDynPhen = 0;", 14.2},
    };
    for (const Case& c : cases) {
        Row row(Entry("DynamicPhenology_1", c.keys));
        ASSERT_EQ(row.Start(), 0) << c.name;
        row.Register("MeanThetaInRootZone", 150.0);
        row.Bind();
        row.Day(130, {18.4, 18.4, 18.4});
        EXPECT_NEAR(row.Grid("SumOfForcingUnits1")[1][1], c.expected, 1e-9) << c.name;
    }
}

TEST(DynamicPhenologyStep, Method3StartAndReset)
{
    // F* 20: the second day of 14.2 units passes it.
    Row row(Entry("DynamicPhenology_1", "F* = 20;"));
    ASSERT_EQ(row.Start(), 0);
    row.Bind();
    double** start = row.Grid("Pheno_start1");
    double** sum = row.Grid("SumOfForcingUnits1");
    EXPECT_EQ(start[1][1], -1.0);  // the default start day before maxStartJDforDP1
    row.Day(150, {18.4, 18.4, 0.0});
    EXPECT_EQ(start[1][1], -1.0);
    row.Day(151, {18.4, 18.4, 0.0});
    EXPECT_EQ(start[1][1], 151.0);
    EXPECT_EQ(start[1][3], -1.0);
    row.Day(152, {18.4, 18.4, 0.0});
    EXPECT_NEAR(sum[1][1], 28.4, 1e-9);  // no forcing once begun
    row.Day(300, {18.4, 18.4, 0.0});
    EXPECT_EQ(start[1][1], -1.0);
    EXPECT_EQ(sum[1][1], 0.0);
}

// After an autumn reset (JDReset_TStart 330 after DP1_t1_dorm 1) warm days
// start no second season before January 1; with the reset before the
// dormancy's end (JDReset_TStart 1, DP1_t1_dorm 100) nothing is held back.
TEST(DynamicPhenologyStep, Method3KeepsToItsYear)
{
    Row autumn(Entry("DynamicPhenology_1", "F* = 20; JDReset_TStart = 330;"));
    ASSERT_EQ(autumn.Start(), 0);
    autumn.Bind();
    Row spring(Entry("DynamicPhenology_1", "F* = 20; JDReset_TStart = 1; DP1_t1_dorm = 100;"));
    ASSERT_EQ(spring.Start(), 0);
    spring.Bind();
    struct Case {
        int day;
        double autumnSum, autumnStart;  // the first cell after the day
        double springSum;
    };
    // 14.2 units a day at 18.4 deg C; the spring entry forces from day 100
    // on and resets on day 1.
    const Case cases[] = {
        {328, 14.2, -1.0, 14.2}, {329, 28.4, 329.0, 28.4}, {330, 0.0, -1.0, 28.4},
        {331, 0.0, -1.0, 28.4},  {365, 0.0, -1.0, 28.4},   {1, 14.2, -1.0, 0.0},
        {2, 28.4, 2.0, 0.0},
    };
    for (const Case& c : cases) {
        autumn.Day(c.day, {18.4, 18.4, 18.4});
        spring.Day(c.day, {18.4, 18.4, 18.4});
        EXPECT_NEAR(autumn.Grid("SumOfForcingUnits1")[1][1], c.autumnSum, 1e-9) << c.day;
        EXPECT_EQ(autumn.Grid("Pheno_start1")[1][1], c.autumnStart) << c.day;
        EXPECT_NEAR(spring.Grid("SumOfForcingUnits1")[1][1], c.springSum, 1e-9) << c.day;
    }
}

TEST(DynamicPhenologyStep, Method4ChillingAndFStar)
{
    // Without offsets the defaults -3.4 and 12 apply; a new chilling grid
    // (0) clears the forcing flag, so the entry's own forcing runs.
    Row row(Entry("DynamicPhenology_2", kMethod4Keys));
    ASSERT_EQ(row.Start(), 0);
    row.Bind();
    double** chilling = row.Grid("SumOfChillingUnits1");
    double** fStar = row.Grid("FStar_ForcingThreshold1");
    EXPECT_EQ(fStar[1][1], 1000.0);  // F* until the day before DP2_t1_dorm
    row.Day(260, {5.0, 0.8, 12.0});
    EXPECT_NEAR(chilling[1][1], 1.0, 1e-9);
    EXPECT_NEAR(chilling[1][2], 0.5, 1e-9);
    EXPECT_EQ(chilling[1][3], 0.0);
    // The day before DP2_t1_dorm (30) sets F* from the chilling.
    row.Day(29, {5.0, 5.0, 5.0});
    EXPECT_NEAR(chilling[1][1], 2.0, 1e-9);
    EXPECT_NEAR(fStar[1][1], 10.0 * std::exp(-0.1 * 2.0), 1e-9);
    // The day before DP2_t0_dorm (250) resets the chilling after the day's.
    row.Day(249, {5.0, 5.0, 5.0});
    EXPECT_EQ(chilling[1][1], 0.0);
}

TEST(DynamicPhenologyStep, Method6FStarWithoutChillingIsParA)
{
    Row row(Entry("DynamicPhenology_4", kMethod6Keys));
    ASSERT_EQ(row.Start(), 0);
    row.Bind();
    double** fStar = row.Grid("FStar_ForcingThreshold1");
    double** chilling = row.Grid("SumOfChillingUnits1");
    chilling[1][2] = 3.0;
    row.Day(29, {20.0, 20.0, 20.0});  // the day before DP4_t1_dorm, warm: no chilling
    EXPECT_EQ(fStar[1][1], 40.0);
    EXPECT_NEAR(fStar[1][2], 40.0 - 2.0 * std::log(3.0), 1e-9);
}

TEST(DynamicPhenologyStep, Method6StartMovesTheFixPoints)
{
    // F* from the day before DP4_t1_dorm on: DP4_Par_a (40) without
    // chilling; 20 degree days a day pass it on the third day.
    Row row(Entry("DynamicPhenology_4", kMethod6Keys));
    ASSERT_EQ(row.Start(), 0);
    row.Bind();
    double*** q = row.Stack("MultipleStartTimes1");
    double** start = row.Grid("Pheno_start1");
    for (int t = 130; t <= 131; ++t) row.Day(t, {20.0, 0.0, 0.0});
    EXPECT_EQ(start[1][1], -1.0);
    EXPECT_NEAR(row.Grid("SumOfForcingUnits1")[1][1], 40.0, 1e-9);
    row.Day(132, {20.0, 0.0, 0.0});
    EXPECT_EQ(start[1][1], 132.0);
    // Fix point 2 (the dynamic one) on the day, fix point 3 30 days later.
    const std::vector<double> moved{0, 1, 132, 162, 366};
    for (int level = 0; level <= 4; ++level) EXPECT_EQ(q[1][1][level], moved[static_cast<size_t>(level)]) << level;
    EXPECT_EQ(q[1][2][2], -1.0);
    // JDReset_TStart returns the fix points to their dates.
    row.Day(300, {20.0, 0.0, 0.0});
    EXPECT_EQ(start[1][1], -1.0);
    EXPECT_EQ(q[1][1][2], -1.0);
    EXPECT_EQ(q[1][1][3], 30.0);
}

TEST(DynamicPhenologyStep, ForcingFlagRunsMethod3UntilTheDormancy)
{
    // A chilling grid read with -1 everywhere keeps the entry's forcing flag:
    // sigmoid forcing of method 3 (14.2 at 18.4 °C) instead of degree days
    // (18.4); the dormancy day (DP4_t0_dorm 250) clears it.
    Row row(Entry("DynamicPhenology_4", kMethod6Keys), 3,
            kUndetermined + "cs.asc SumOfChillingUnits1 0 -1\n0\n2\n", 3);
    ASSERT_EQ(row.Start(), 0);
    row.Bind();
    double** sum = row.Grid("SumOfForcingUnits1");
    row.Day(130, {18.4, 18.4, 18.4});
    EXPECT_NEAR(sum[1][1], 14.2, 1e-9);
    row.Day(250, {18.4, 18.4, 18.4});
    EXPECT_NEAR(sum[1][1], 14.2 + 18.4, 1e-9);
}

TEST(DynamicPhenologyStep, Method6LeafFallByColdDays)
{
    // DP4_SPSLF 4: fix point 4 (day 366) is not reached.
    Row row(Entry("DynamicPhenology_4", "DP4_SPSLF = 4;" + kMethod6Keys));
    ASSERT_EQ(row.Start(), 0);
    row.Bind();
    double** start = row.Grid("Pheno_start1");
    double** moving = row.Grid("TemperatureMOVAVG7");
    double*** levels = row.Stack("TemperatureMOVAVG7");
    double** leafFall = row.Grid("StartDayOfLeaveFall");
    ASSERT_NE(levels, nullptr);
    start[1][1] = 130.0;
    // Cells 2 and 3 stay below DP4_T1: no forcing, no season.
    auto coldDay = [&](int t, double mean) {
        moving[1][1] = mean;
        row.Day(t, {20.0, -5.0, -5.0});
    };
    for (int t = 210; t < 214; ++t) coldDay(t, 5.0);
    EXPECT_EQ(levels[1][1][0], 4.0);
    coldDay(214, 15.0);  // a warm day resets the counter
    EXPECT_EQ(levels[1][1][0], 0.0);
    EXPECT_EQ(leafFall[1][1], 0.0);
    for (int t = 215; t < 219; ++t) coldDay(t, 5.0);
    EXPECT_EQ(leafFall[1][1], 0.0);
    coldDay(219, 5.0);  // the fifth cold day in a row
    EXPECT_EQ(leafFall[1][1], 219.0);
    // Cells whose season has not begun do not count.
    EXPECT_EQ(leafFall[1][2], 0.0);
}

TEST(DynamicPhenologyStep, Method6LeafFallOnTheFixPointDateMovesTheLevels)
{
    // Fix points 1 -1 30 250 366; DP4_SPSLF 4: leaf fall on day 250 at the
    // latest; level 5 keeps its distance to level 4, an earlier level after
    // the day moves to the day before.
    Row row(Entry("DynamicPhenology_4", "DP4_SPSLF = 4;" + kMethod6Keys, "1 -1 30 250 366"));
    ASSERT_EQ(row.Start(), 0);
    row.Bind();
    double*** q = row.Stack("MultipleStartTimes1");
    ASSERT_NE(q, nullptr);
    const std::vector<double> atStart{0, 1, -1, 30, 250, 366};
    for (int level = 0; level <= 5; ++level) EXPECT_EQ(q[1][1][level], atStart[static_cast<size_t>(level)]);
    row.Grid("Pheno_start1")[1][1] = 130.0;
    q[1][1][2] = 130.0;
    q[1][1][3] = 260.0;
    q[1][1][4] = 270.0;
    row.Day(249, {20.0, 20.0, 20.0});
    EXPECT_EQ(row.Grid("StartDayOfLeaveFall")[1][1], 0.0);
    row.Day(250, {20.0, 20.0, 20.0});
    EXPECT_EQ(row.Grid("StartDayOfLeaveFall")[1][1], 250.0);
    const std::vector<double> moved{0, 1, 130, 249, 250, 250 + (366 - 270)};
    for (int level = 0; level <= 5; ++level) EXPECT_EQ(q[1][1][level], moved[static_cast<size_t>(level)]) << level;
}

TEST(DynamicPhenologyStep, LeafFallIndexOutsideTheFixPointsMovesNoLevel)
{
    // The fifth cold day begins leaf fall; an index of 0 moves no level, an
    // index of n (4, the largest count) only level n.
    struct Case {
        const char* name;
        const char* spslf;
        std::vector<double> levels;  // after day 210
    };
    const Case cases[] = {
        {"DP4_SPSLF 0", "DP4_SPSLF = 0;", {0, 1, 130, 160, 366}},
        {"DP4_SPSLF n", "DP4_SPSLF = 4;", {0, 1, 130, 160, 210}},
    };
    for (const Case& c : cases) {
        Row row(Entry("DynamicPhenology_4", std::string(c.spslf) + kMethod6Keys));
        ASSERT_EQ(row.Start(), 0) << c.name;
        row.Bind();
        double*** q = row.Stack("MultipleStartTimes1");
        row.Grid("Pheno_start1")[1][1] = 130.0;
        q[1][1][2] = 130.0;
        q[1][1][3] = 160.0;
        row.Stack("TemperatureMOVAVG7")[1][1][0] = 4.0;
        row.Grid("TemperatureMOVAVG7")[1][1] = 5.0;
        row.Day(210, {20.0, 20.0, 20.0});
        EXPECT_EQ(row.Grid("StartDayOfLeaveFall")[1][1], 210.0) << c.name;
        for (int level = 0; level <= 4; ++level) {
            EXPECT_EQ(q[1][1][level], c.levels[static_cast<size_t>(level)]) << c.name << " level " << level;
        }
    }
}

TEST(DynamicPhenologyStep, Method5FixPointsByForcingAndDate)
{
    // Fix point 2 (day 150) at 30 degree days, fix point 3 (day 250) at 1000.
    Row row(Entry("DynamicPhenology_3", "ForcingThreshold = -1 30 1000 -1;", "1 150 250 366"));
    ASSERT_EQ(row.Start(), 0);
    row.Bind();
    double*** q = row.Stack("MultipleStartTimes1");
    ASSERT_NE(q, nullptr);
    const std::vector<double> atStart{0, 1, -1, -1, 366};
    for (int level = 0; level <= 4; ++level) EXPECT_EQ(q[1][1][level], atStart[static_cast<size_t>(level)]);
    row.Day(140, {18.4, 18.4, 0.0});
    row.Day(141, {18.4, 18.4, 0.0});  // 36.8 >= 30
    EXPECT_EQ(q[1][1][2], 141.0);
    EXPECT_EQ(q[1][1][0], 30.0);
    EXPECT_EQ(q[1][3][2], -1.0);
    // Still -1 on its date: the fix point falls on that date.
    row.Day(150, {0.0, 0.0, 0.0});
    EXPECT_EQ(q[1][3][2], 150.0);
    EXPECT_EQ(q[1][3][0], 30.0);
    row.Day(250, {0.0, 0.0, 0.0});
    EXPECT_EQ(q[1][1][3], 250.0);
    EXPECT_EQ(q[1][1][0], 1000.0);
    // January 1: the sum and level 0 return to 0, the fix points reached by
    // forcing to -1, the others to their dates.
    row.Day(1, {0.0, 0.0, 0.0});
    const std::vector<double> newYear{0, 1, -1, -1, 366};
    for (int level = 0; level <= 4; ++level) EXPECT_EQ(q[1][1][level], newYear[static_cast<size_t>(level)]);
    EXPECT_EQ(row.Grid("SumOfForcingUnits1")[1][1], 0.0);
}

TEST(DynamicPhenologyStep, InitialValuesOfTheStartDate)
{
    {
        // Start after maxStartJDforDP1: the season counts as begun so that
        // the next fix point falls on that day.
        Row row(Entry("DynamicPhenology_1", "maxStartJDforDP1 = 100;"));
        ASSERT_EQ(row.Start(), 0);
        EXPECT_EQ(row.Grid("Pheno_start1")[1][1], 100.0 - 30.0);
        EXPECT_EQ(row.Grid("FStar_ForcingThreshold1")[1][1], 1000.0);
        EXPECT_EQ(row.Stack("MultipleStartTimes1"), nullptr);
    }
    {
        // A method-5 threshold fix point on or before the start day begins
        // the phase at its threshold.
        Row row(Entry("DynamicPhenology_3", "ForcingThreshold = -1 30 1000 -1;", "1 100 250 366"));
        ASSERT_EQ(row.Start(), 0);
        double*** q = row.Stack("MultipleStartTimes1");
        EXPECT_EQ(q[1][1][0], 30.0);
        EXPECT_EQ(q[1][1][2], 100.0);
        EXPECT_EQ(q[1][1][3], -1.0);
    }
}

// An ASCII stack of the row (3 cells) with `levels` levels, cell c holding
// c * 100 + level.
std::string AsciiStack(int levels)
{
    std::string text = FormatAsciiStackHeader(MakeStackHeader({3, 1, 3500000, 5500000, 100, kNodata}, levels));
    for (int column = 1; column <= 3; ++column) {
        for (int level = 0; level < levels; ++level) text += std::to_string(column * 100 + level) + " ";
        text += "\n";
    }
    return text;
}

// "MultipleStartTimes<l>" given as a standard grid is read as a stack and
// kept as it is; another level count than the largest fix-point count + 1
// stops the start-up.
TEST(DynamicPhenologyStep, AStackFromAnEarlierRunIsReadAsIs)
{
    struct Case {
        int levels;
        int code;
    };
    for (const Case& c : {Case{5, 0}, Case{4, err::kPhenologyStackLevels}}) {
        Row row(Entry("DynamicPhenology_3", "ForcingThreshold = -1 30 1000 -1;", "1 150 250 366"), 3, "", 0,
                "ms.stk MultipleStartTimes1 0\n", 1);
        row.Write("ms.stk", AsciiStack(c.levels));
        ASSERT_EQ(row.Start(), c.code) << c.levels;
        if (c.code != 0) continue;
        double*** q = row.Stack("MultipleStartTimes1");
        ASSERT_NE(q, nullptr);
        for (int level = 0; level < 5; ++level) EXPECT_EQ(q[1][2][level], 200.0 + level);
    }
}

TEST(DynamicPhenologyStep, AStackOfTheWrongSizeStopsTheStartUp)
{
    Row row(Entry("DynamicPhenology_3", "ForcingThreshold = -1 30 1000 -1;", "1 150 250 366"), 3, "", 0,
            "ms.asc MultipleStartTimes1 0\n", 1);
    row.WriteGrid("ms.asc", 0.0);
    EXPECT_EQ(row.Start(), err::kPhenologyStackLevels);
    const auto entries = row.Entries();
    EXPECT_NE(std::find(entries.begin(), entries.end(),
                        settingstest::Expected(0, "grid MultipleStartTimes1 exists but is no stack of 5 levels")),
              entries.end());
}

// A run that carries its state (here: writes it) keeps the sigmoid forcing
// of at most 52 entries with a start day; a table with more stops the
// start-up naming the table, where a silent loss would change the continued
// run.
TEST(DynamicPhenologyStep, ACarriedStateHoldsTheForcingOf52EntriesWithAStartDay)
{
    struct Case {
        int entries;
        int code;
    };
    for (const Case& c : {Case{52, 0}, Case{53, err::kTableEntry}}) {
        std::string table;
        for (int k = 1; k <= c.entries; ++k) {
            const std::string code = std::to_string(k);
            table += code + " class" + code + Entry("DynamicPhenology_1", "").substr(std::string("1 class1").size());
        }
        Row row(table);
        std::string control = testsupport::ReadFile(row.file("basin.ctl"));
        const std::string count = "[landuse_table]\n" + std::to_string(c.entries) + "\n";
        control.replace(control.find("[landuse_table]\n1\n"), 18, count);
        control.replace(control.find("WriteAsciiGrids = 1"), 19, "WriteAsciiGrids = 1\nWriteCarriedState = 1");
        row.Write("basin.ctl", control);
        ASSERT_EQ(row.Start(), c.code) << c.entries;
        if (c.code == 0) continue;
        const auto entries = row.Entries();
        const std::string message = "error in control file basin.ctl.intern, [landuse_table]: 53 entries of "
                                    "DynamicPhenology_1, _2 or _4; a run that carries its state (WriteCarriedState, "
                                    "InitialStateDirectory) carries the forcing of 52 at most";
        EXPECT_NE(std::find(entries.begin(), entries.end(), settingstest::Expected(0, message)), entries.end());
    }
}

// ------------------------------------------------------------ orvanvco64

namespace {

// The soil model's five grids of a one-cell basin, the root-zone fill 0.
struct SoilArrays {
    std::array<std::array<double, 2>, 2> values{};  // [grid][column], row 1
    std::array<std::array<double*, 2>, 5> rows{};
    std::array<std::vector<double>, 5> cells;
    std::array<double**, 5> grids{};

    SoilArrays(double old, double ssp, double nfkia, double sbia)
    {
        const double initial[5] = {old, ssp, nfkia, sbia, 0.0};
        for (size_t k = 0; k < 5; ++k) {
            cells[k] = {0.0, initial[k]};
            rows[k] = {nullptr, cells[k].data()};
            grids[k] = rows[k].data();
        }
    }
    double at(size_t k) const { return cells[k][1]; }
};

}  // namespace

TEST(UpdateLanduseParameterGridsWithSoilState, SoilWaterFollowsTheRootDepth)
{
    struct Case {
        const char* name;
        std::string rootDepth;  // the day's root depth after 0.5 at the start
        double available;       // P = 100 mm before
        double storage, nfkia, sbia, ssp, availableAfter;
        double fill;  // [mm] taken from the saturated zone
    };
    const Case cases[] = {
        {"0.5 m to 0.6 m", "0.5 0.5 0.6 0.6", 100.0, 0.75, 30.0, 0.5, 0.583333, 120.0, 0.0},
        {"0.5 m to 1.0 m", "0.5 0.5 1.0 1.0", 100.0, 0.775, 0.0, 1.0, 0.75, 200.0, 50.0},
        {"0.5 m to 0.4 m", "0.5 0.5 0.4 0.4", 100.0, 0.8, 70.0, 0.585714, 0.375, 80.0, 0.0},
        {"unchanged: Q = P", "0.5 0.5 0.5 0.5", 100.0, 0.8, 50.0, 0.5, 0.5, 100.0, 0.0},
        {"P = 0 keeps the storages", "0.5 0.5 0.6 0.6", 0.0, 0.8, 50.0, 0.5, 0.5, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        Row row(Entry("VariableDayCount", "", "1 121 122 366", c.rootDepth), 1, "sto.asc soil_storage 0 0.8\n0\n2\n", 1,
                "asm.asc available_soil_moisture 0\n", 1);
        row.WriteGrid("asm.asc", c.available);
        ASSERT_EQ(row.Start(), 0) << c.name;
        EXPECT_EQ(row.Grid("root_depth1")[1][1], 0.5) << c.name;
        SoilArrays soil(0.3, 0.5, 50.0, 0.5);
        row.settings->UpdateLanduseParameterGridsWithSoilState({2001, 5, 2, 23, 0}, 60, soil.grids[0], soil.grids[1],
                                                               soil.grids[2], soil.grids[3], soil.grids[4]);
        EXPECT_EQ(row.Grid("root_depth1")[1][1], std::stod(c.rootDepth.substr(8, 3))) << c.name;
        EXPECT_NEAR(row.Grid("soil_storage")[1][1], c.storage, 1e-6) << c.name;
        EXPECT_NEAR(soil.at(2), c.nfkia, 1e-6) << c.name;
        EXPECT_NEAR(soil.at(3), c.sbia, 1e-6) << c.name;
        EXPECT_NEAR(soil.at(1), c.ssp, 1e-6) << c.name;
        EXPECT_NEAR(row.Grid("available_soil_moisture")[1][1], c.availableAfter, 1e-9) << c.name;
        EXPECT_NEAR(soil.at(0), c.available > 0.0 ? c.storage : 0.3, 1e-6) << c.name;
        EXPECT_NEAR(soil.at(4), c.fill, 1e-9) << c.name;
    }
}

TEST(UpdateLanduseParameterGridsWithSoilState, OnlyAtTheDaysEndAndWithAllFiveGrids)
{
    Row row(Entry("VariableDayCount", "", "1 121 122 366", "0.5 0.5 0.6 0.6"), 1, "sto.asc soil_storage 0 0.8\n0\n2\n",
            1, "asm.asc available_soil_moisture 0\n", 1);
    row.WriteGrid("asm.asc", 100.0);
    ASSERT_EQ(row.Start(), 0);
    SoilArrays soil(0.3, 0.5, 50.0, 0.5);
    row.settings->UpdateLanduseParameterGridsWithSoilState({2001, 5, 2, 22, 0}, 60, soil.grids[0], soil.grids[1],
                                                           soil.grids[2], soil.grids[3], soil.grids[4]);
    EXPECT_EQ(row.Grid("root_depth1")[1][1], 0.5);
    row.settings->UpdateLanduseParameterGridsWithSoilState({2001, 5, 2, 23, 0}, 60, soil.grids[0], nullptr,
                                                           soil.grids[2], soil.grids[3], soil.grids[4]);
    EXPECT_EQ(row.Grid("root_depth1")[1][1], 0.5);
    EXPECT_EQ(row.Grid("soil_storage")[1][1], 0.8);
    const auto entries = row.Entries();
    EXPECT_NE(std::find(entries.begin(), entries.end(),
                        settingstest::Expected(3, "   actual parameters 2.5.2001 23. h (time of meteo data)")),
              entries.end());
}

TEST(UpdateLanduseParameterGridsWithSoilState, WithoutSoilStorage)
{
    Row row(Entry("VariableDayCount", "", "1 121 122 366", "0.5 0.5 0.6 0.6"), 1, "", 0,
            "asm.asc available_soil_moisture 0\n", 1);
    row.WriteGrid("asm.asc", 100.0);
    ASSERT_EQ(row.Start(), 0);
    SoilArrays soil(0.3, 0.5, 50.0, 0.5);
    const int code = settingstest::ErrorCodeOf([&] {
        row.settings->UpdateLanduseParameterGridsWithSoilState({2001, 5, 2, 23, 0}, 60, soil.grids[0], soil.grids[1],
                                                               soil.grids[2], soil.grids[3], soil.grids[4]);
    });
    EXPECT_EQ(code, err::kGridRequired);
}

}  // namespace phenology_test
