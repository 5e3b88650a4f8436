// The land-use layer and parameter grids on the fixture basin
// "basin8x6links" (tests/settings/basin_run.h): generation at the start
// date, the daily update, the limits, the balance vegetation period, and the
// rules of the day's end and the INFO line.
//
// The land-use grid holds 1 in columns 2-4 and 2 in columns 5-7; the table's
// codes equal their positions, so the grid reads the same before and after
// the code check. The model starts on 1.5.2001 (day 121), min_to_int_end 60.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/parallel_work.h"
#include "settings/landuse_grids_kernels.h"
#include "tests/settings/basin_run.h"

namespace landuse_grids_test {

using basintest::InDomain;
using basintest::kNodata;

namespace {

// A "VariableDayCount" entry; `extra` adds or overrides keys (the first
// occurrence of a key counts, so extra comes first).
std::string Entry(int code, const std::string& extra, const std::string& lai = "1 1 2 2",
                  const std::string& albedo = "0.2 0.2 0.3 0.3")
{
    return std::to_string(code) + " class" + std::to_string(code) + " method VariableDayCount {\n  " + extra +
           "\n  RootDist = 1; TReduWet = 0.9; HReduDry = 3; JulDays = 1 121 131 366;\n"
           "  Albedo = " + albedo + "; rsc = 80 80 60 60; rs_interception = 10 10 10 10;\n"
           "  rs_evaporation = 100 100 100 100; LAI = " + lai + "; Z0 = 0.1 0.1 0.1 0.1;\n"
           "  VCF = 0.5 0.5 0.9 0.9; RootDepth = 0.2 0.2 0.4 0.4; AltDep = 0 0 0 0;\n}\n";
}

struct LanduseBasin : basintest::BasinRun<> {
    basintest::ControlText control;

    explicit LanduseBasin(const std::string& entry1 = Entry(1, ""), const std::string& entry2 = Entry(2, ""),
                          const std::string& moreStandardGrids = "", int moreCount = 0)
    {
        control.outputInterval =
            "[output_interval]\n24\n1\n0\n60\nWriteAsciiGrids = 1\nDefaultOutputDirectory = out/\n\n";
        control.modelTime = "[model_time]\n0\n1\n5\n2001\n23\n2\n5\n2001\n";
        control.landuseTable = "[landuse_table]\n2\n" + entry1 + entry2 + "[soil_table]\n0\n";
        control.standardGrids = std::to_string(3 + moreCount) +
                                "\nriver_links.asc river_links 0\nregions.asc regression_regions 0\n"
                                "lu.asc landuse 0\n" +
                                moreStandardGrids;
        control.variableGrids = "1\nalb.asc albedo 0 0.9\n0\n2\n";
        WriteGrid("lu.asc", [](int, int column) { return column <= 4 ? 1 : 2; });
    }

    double** Grid(const std::string& name)
    {
        const int index = table.FindByGridName(name);
        return index > 0 ? table[index].data : nullptr;
    }
    void Update(int day, int hour) { settings->UpdateLanduseParameterGrids({2001, 5, day, hour, 0}, 60); }
};

}  // namespace

TEST(LanduseGrids, GenerationFollowsTheMaskAndTheLandUse)
{
    struct Case {
        const char* name;
        std::string entry1;
        double albedo1;  // columns 2-4
        double lai1;
        double rsc1;
    };
    const Case cases[] = {
        {"default mask: all eight from the table", Entry(1, ""), 0.2, 1.0, 80.0},
        {"mask 11111111", Entry(1, "useInternalParameters = 11111111;"), 0.2, 1.0, 80.0},
        // The read leaf area index (7) stays; a new canopy-resistance grid
        // keeps the 0 it was created with.
        {"mask 00000001", Entry(1, "useInternalParameters = 00000001;"), 0.2, 7.0, 0.0},
        {"mask 00000000", Entry(1, "useInternalParameters = 00000000;"), 0.9, 7.0, 0.0},
    };
    for (const Case& c : cases) {
        LanduseBasin run(c.entry1, Entry(2, ""), "lai.asc leaf_area_index1 fillcode=0 readcode=0 defaultValue=7\n", 1);
        ASSERT_EQ(run.Run(run.control.Text()), 0) << c.name;
        double** albedo = run.Grid(gridname::kAlbedo);
        double** lai = run.Grid("leaf_area_index1");
        double** rsc = run.Grid("SurfaceCanopyResistance1");
        ASSERT_NE(rsc, nullptr) << c.name;
        for (int row = 1; row <= 6; ++row) {
            for (int column = 1; column <= 8; ++column) {
                if (!InDomain(row, column)) {
                    EXPECT_EQ(lai[row][column], kNodata) << c.name;
                    EXPECT_EQ(albedo[row][column], kNodata) << c.name;
                    continue;
                }
                const bool one = column <= 4;
                EXPECT_DOUBLE_EQ(albedo[row][column], one ? c.albedo1 : 0.2) << c.name;
                EXPECT_DOUBLE_EQ(lai[row][column], one ? c.lai1 : 1.0) << c.name;
                EXPECT_DOUBLE_EQ(rsc[row][column], one ? c.rsc1 : 80.0) << c.name;
            }
        }
    }
}

TEST(LanduseGrids, ACellWithoutLandUseIsNodataInEveryGrid)
{
    // The code check refuses nodata in the land-use grid itself; a layer
    // without land use (multilayer) looks the same to the generation, so
    // the cell is cleared between the check (state 13) and state 14.
    LanduseBasin run;
    ASSERT_EQ(run.Run(run.control.Text(), 14), 0);
    run.Grid("landuse1")[3][3] = kNodata;
    ASSERT_EQ(settingstest::ErrorCodeOf([&] {
                  while (!run.done) run.settings->InitStep(run.done);
              }),
              -1);
    for (const std::string name : {"albedo", "SurfaceEvaporationResistance", "root_depth1", "leaf_area_index1",
                                   "vegetation_coverage_degree1", "SurfaceCanopyResistance1",
                                   "SurfaceIntercepResistance1", "RoughnessLength1", "VegetationStart1",
                                   "VegetationStop1", "VegetationDuration1"}) {
        double** grid = run.Grid(name);
        ASSERT_NE(grid, nullptr) << name;
        EXPECT_EQ(grid[3][3], kNodata) << name;
        EXPECT_NE(grid[3][2], kNodata) << name;
    }
    // And it stays so in the daily update.
    run.Update(1, 23);
    EXPECT_EQ(run.Grid("leaf_area_index1")[3][3], kNodata);
    EXPECT_EQ(run.Grid("albedo")[3][3], kNodata);
}

// Each grid sits in the first free entry at its registration; a grid read
// from a file (leaf_area_index1) is used where it is.
TEST(LanduseGrids, RegistrationOrderAndCount)
{
    LanduseBasin run(Entry(1, ""), Entry(2, ""), "lai.asc leaf_area_index1 fillcode=0 readcode=0 defaultValue=7\n", 1);
    ASSERT_EQ(run.Run(run.control.Text(), 14), 0);
    const int firstFree = run.table.FirstFreeByFileName();
    const int countBefore = run.settings->GetStandardGridCount();
    run.settings->InitStep(run.done);  // state 14
    const std::vector<std::string> expected = {"SurfaceEvaporationResistance", "root_depth1",
                                               "vegetation_coverage_degree1", "SurfaceCanopyResistance1",
                                               "SurfaceIntercepResistance1", "RoughnessLength1",
                                               "VegetationStart1", "VegetationStop1", "VegetationDuration1"};
    for (size_t k = 0; k < expected.size(); ++k) {
        const int index = firstFree + static_cast<int>(k);
        EXPECT_EQ(run.table[index].gridName.value_or(""), expected[k]);
        EXPECT_EQ(run.table[index].fileName.value_or(""), expected[k]);
        EXPECT_EQ(run.table[index].writeMode, 0) << expected[k];
    }
    EXPECT_EQ(run.settings->GetStandardGridCount(), countBefore + static_cast<int>(expected.size()));
    EXPECT_EQ(run.table.FirstFreeByFileName(), firstFree + static_cast<int>(expected.size()));
}

TEST(LanduseGrids, NoFreeEntryAndNoAlbedo)
{
    {
        LanduseBasin run;
        ASSERT_EQ(run.Run(run.control.Text(), 14), 0);
        for (int index = run.table.FirstFreeByFileName(); index <= kLastGridIndex; ++index) {
            run.table[index].fileName = "taken";
            run.table[index].gridName = "taken";
        }
        const int code = settingstest::ErrorCodeOf([&] { run.settings->InitStep(run.done); });
        EXPECT_EQ(code, err::kNoFreeGrid);
        const auto entries = run.Entries();
        EXPECT_NE(std::find(entries.begin(), entries.end(),
                            settingstest::Expected(0, "no free grid found in memory (at position 1000)\n")),
                  entries.end());
    }
    {
        LanduseBasin run;
        run.control.variableGrids = "0\n";
        EXPECT_EQ(run.Run(run.control.Text()), err::kNoFreeGrid);
        const auto entries = run.Entries();
        EXPECT_NE(std::find(entries.begin(), entries.end(),
                            settingstest::Expected(0, "Albedo Grid not found for use within Landuse-Table.\n This grid "
                                                      "must be read in as standard or variable grid (there, it can be "
                                                      "created automatically)")),
                  entries.end());
    }
}

TEST(LanduseGrids, LimitsAtTheStartAndInTheDailyUpdate)
{
    struct Case {
        const char* name;
        std::string keys;  // of entry 2 (columns 5-7)
        const char* grid;
        double atStart;
        double daily;
    };
    const Case cases[] = {
        {"Z0 0.005", "Z0 = 0.005 0.005 0.005 0.005;", "RoughnessLength1", 0.01, 0.005},
        {"Z0 0", "Z0 = 0 0 0 0;", "RoughnessLength1", 0.01, 0.01},
        {"RootDepth 0", "RootDepth = 0 0 0 0;", "root_depth1", 0.01, 0.01},
    };
    for (const Case& c : cases) {
        LanduseBasin run(Entry(1, ""), Entry(2, c.keys));
        ASSERT_EQ(run.Run(run.control.Text()), 0) << c.name;
        double** grid = run.Grid(c.grid);
        EXPECT_DOUBLE_EQ(grid[2][6], c.atStart) << c.name;
        run.Update(1, 23);
        EXPECT_DOUBLE_EQ(grid[2][6], c.daily) << c.name;
    }
}

TEST(LanduseGrids, ValuesNoPhysicsAllowsStopNamingTheKey)
{
    struct Case {
        std::string keys;  // of entry 2
        std::string lai;
        std::string refused;  // the start of the FATAL's key and value
    };
    const Case cases[] = {
        {"rsc = -5 -5 -5 -5;", "1 1 2 2", "\"rsc\" is -5;"},
        {"rs_evaporation = -3 -3 -3 -3;", "1 1 2 2", "\"rs_evaporation\" is -3;"},
        {"rs_interception = -2 -2 -2 -2;", "1 1 2 2", "\"rs_interception\" is -2;"},
        {"VCF = 1.5 1.5 1.5 1.5;", "1 1 2 2", "\"VCF\" is 1.5;"},
        {"", "-1 -1 -1 -1", "\"LAI\" is -1;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        LanduseBasin run(Entry(1, ""), Entry(2, c.keys, c.lai));
        EXPECT_EQ(run.Run(run.control.Text()), err::kTableEntry);
        EXPECT_NE(run.console.str().find(c.refused), std::string::npos) << run.console.str();
    }
}

TEST(LanduseGrids, DailyUpdateOnlyAtTheDaysEnd)
{
    LanduseBasin run;
    ASSERT_EQ(run.Run(run.control.Text()), 0);
    double** lai = run.Grid("leaf_area_index1");
    double** albedo = run.Grid("albedo");
    EXPECT_DOUBLE_EQ(lai[2][6], 1.0);
    run.Update(2, 22);  // 22:00 + 60 min is no day's end
    EXPECT_DOUBLE_EQ(lai[2][6], 1.0);
    run.Update(2, 23);  // ends 2.5.2001, day 122
    EXPECT_DOUBLE_EQ(lai[2][6], 1.1);
    EXPECT_DOUBLE_EQ(albedo[2][6], 0.21);
    EXPECT_EQ(run.settings->GetLanduseParameterGrids().lastUpdate, (ModelDate{2001, 5, 2, 23, 0}));
    const auto entries = run.Entries();
    EXPECT_NE(std::find(entries.begin(), entries.end(),
                        settingstest::Expected(3, "   actual parameters 2.5.2001 23. h (time of meteo data)")),
              entries.end());
}

TEST(LanduseGrids, ResetDayOfAnEntryRecomputesTheVegetationStart)
{
    // Period from fix point 2 (day 121) to fix point 3 (day 131).
    struct Case {
        const char* name;
        int resetDay;
        double start;     // VegetationStart after the update of day 121
        double duration;  // VegetationDuration after it
    };
    const Case cases[] = {
        {"reset on day 121", 121, 121.0, 1.0},
        {"reset on another day", 200, 50.0, 6.0},
    };
    for (const Case& c : cases) {
        const std::string keys = "StartVegetationPeriodForBalance = 2; StopVegetationPeriodForBalance = 3; "
                                 "JDVegetationResetForBalance = " + std::to_string(c.resetDay) + ";";
        LanduseBasin run(Entry(1, ""), Entry(2, keys));
        ASSERT_EQ(run.Run(run.control.Text()), 0) << c.name;
        double** start = run.Grid("VegetationStart1");
        double** stop = run.Grid("VegetationStop1");
        double** duration = run.Grid("VegetationDuration1");
        EXPECT_EQ(start[2][6], 121.0) << c.name;  // the start date is the period's first day
        EXPECT_EQ(stop[2][6], -1.0) << c.name;
        EXPECT_EQ(start[2][2], 0.0) << c.name;    // entry 1 has no period
        start[2][6] = 50.0;
        duration[2][6] = 5.0;
        run.Update(1, 23);
        EXPECT_EQ(start[2][6], c.start) << c.name;
        EXPECT_EQ(stop[2][6], -1.0) << c.name;
        EXPECT_EQ(duration[2][6], c.duration) << c.name;
    }
}

TEST(LanduseGrids, BalanceResetAndWriteDaysMarkEveryNamedGrid)
{
    LanduseBasin run(Entry(1, "JDVegetationResetForBalance = 121; JDVegetationWriteForBalance = 122;"));
    ASSERT_EQ(run.Run(run.control.Text()), 0);
    const int last = run.table.FirstFreeByGridName();
    auto all = [&](int GridEntry::*flag, int value) {
        for (int index = 1; index < last; ++index) {
            if ((run.table[index].*flag) != value) return false;
        }
        return true;
    };
    run.Update(1, 12);  // no day's end
    EXPECT_TRUE(all(&GridEntry::vegetationReset, 0));
    run.Update(1, 23);  // day 121
    EXPECT_TRUE(all(&GridEntry::vegetationReset, 1));
    EXPECT_TRUE(all(&GridEntry::vegetationWrite, 0));
    run.Update(2, 23);  // day 122
    EXPECT_TRUE(all(&GridEntry::vegetationWrite, 1));
}

TEST(LanduseGrids, VegetationDurationCountsEveryCallInsideThePeriod)
{
    LanduseBasin run(Entry(1, ""),
                     Entry(2, "StartVegetationPeriodForBalance = 2; StopVegetationPeriodForBalance = 3;"));
    ASSERT_EQ(run.Run(run.control.Text()), 0);
    double** duration = run.Grid("VegetationDuration1");
    for (int hour = 0; hour < 5; ++hour) run.Update(2, hour);
    EXPECT_EQ(duration[2][6], 5.0);  // inside the period
    // Entry 1 has no balance period (start 0): the whole year counts.
    EXPECT_EQ(duration[2][2], 5.0);
    EXPECT_EQ(duration[1][1], kNodata);
}

TEST(LanduseGrids, AFailingDailyLookupNamesTheFirstFailingCellInRowOrderWhateverTheTeam)
{
    // The altitude shift stays within the year at the basin's 501-508 m and
    // leaves it at 100 km: raised after the start, two cells of different
    // rows and entries fail in the daily update. The rows go to a team of
    // four; the entry names the first cell in row order, once.
    const std::string shift = "AltDep = 0 0 0 0.0001;";
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        const ScopedParallelWorkThreshold everyLoop(0);
        const int saved = omp_get_max_threads();
        omp_set_num_threads(threads);
        LanduseBasin run(Entry(1, shift), Entry(2, shift));
        ASSERT_EQ(run.Run(run.control.Text()), 0);
        double** elevation = run.table[2].data;
        elevation[4][3] = 100000.0;
        elevation[3][6] = 100000.0;
        EXPECT_EQ(settingstest::ErrorCodeOf([&] { run.Update(1, 23); }), err::kFixPointDay);
        omp_set_num_threads(saved);
        const auto entries = run.Entries();
        const auto naming = [&](const std::string& part) {
            return std::count_if(entries.begin(), entries.end(), [&](const settingstest::LogEntry& e) {
                return e.description.find(part) != std::string::npos;
            });
        };
        EXPECT_EQ(naming("Coordinates: i=3, j=6"), 1);
        EXPECT_EQ(naming("Coordinates: i=4, j=3"), 0);
        EXPECT_EQ(naming("altitude correction resulted in a Julian day of"), 1);
    }
}

// ------------------------------------------------------------ the rules

TEST(LanduseGridRules, DaysEnd)
{
    struct Case {
        int step;       // [min]
        double shift;   // [h] min_to_int_end / 60
        int hour;
        int minute;
        bool closes;
    };
    const Case cases[] = {
        {15, 0.0, 0, 0, true},     {15, 0.0, 23, 45, false},  {15, 0.25, 23, 45, true}, {15, 0.25, 23, 30, false},
        {15, 0.25, 0, 0, false},   {60, 0.0, 0, 0, true},     {60, 0.0, 23, 0, false},  {60, 0.0, 24, 0, true},
        {60, 1.0, 23, 0, true},    {60, 1.0, 22, 0, false},   {60, 1.0, 0, 0, false},   {1440, 0.0, 0, 0, true},
        {1440, 24.0, 0, 0, true},  {1440, 24.0, 12, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClosesDay({2001, 5, 2, c.hour, c.minute}, c.shift), c.closes)
            << c.step << " min, shift " << c.shift << " h, " << c.hour << ":" << c.minute;
    }
    EXPECT_FALSE(ClosesDay(ModelDate{}, 0.0));
}

// The day whose land-use values a run holds when it reaches a start: a
// midnight start holds the day before, a noon start its own day; a shifted
// day's end moves the boundary; month and year turn back.
TEST(LanduseGridRules, LastDayCloseBeforeAStart)
{
    struct Case {
        ModelDate start;
        double shift;  // [h]
        ModelDate close;
    };
    const Case cases[] = {
        {{2001, 5, 3, 0, 0}, 0.0, {2001, 5, 2, 0, 0}},   {{2001, 5, 2, 12, 0}, 0.0, {2001, 5, 2, 0, 0}},
        {{2001, 5, 2, 23, 45}, 0.0, {2001, 5, 2, 0, 0}}, {{2001, 5, 3, 23, 0}, 1.0, {2001, 5, 2, 23, 0}},
        {{2001, 5, 3, 0, 0}, 1.0, {2001, 5, 2, 23, 0}},  {{2001, 5, 1, 0, 0}, 0.0, {2001, 4, 30, 0, 0}},
        {{2001, 1, 1, 6, 0}, 12.0, {2000, 12, 31, 12, 0}}, {{2000, 3, 1, 0, 0}, 0.0, {2000, 2, 29, 0, 0}},
    };
    for (const Case& c : cases) {
        const ModelDate got = LastDayCloseBefore(c.start, c.shift);
        EXPECT_EQ(got.Key(), c.close.Key()) << MessageDateText(c.start) << ", shift " << c.shift << " h: got "
                                            << MessageDateText(got);
        EXPECT_TRUE(ClosesDay(got, c.shift));
    }
}

TEST(LanduseGridRules, InfoLine)
{
    EXPECT_EQ(ActualParametersText({2001, 5, 1, 23, 0}, 60),
              "   actual parameters 1.5.2001 23. h (time of meteo data)");
    EXPECT_EQ(ActualParametersText({2001, 5, 1, 23, 45}, 15),
              "   actual parameters 1.5.2001 23:45 h (time of meteo data)");
    EXPECT_TRUE(LogsActualParameters(24, {2001, 5, 1, 23, 0}));
    EXPECT_TRUE(LogsActualParameters(6, {2001, 5, 1, 23, 0}));
    EXPECT_FALSE(LogsActualParameters(5, {2001, 5, 1, 23, 0}));
    EXPECT_FALSE(LogsActualParameters(24, {2001, 5, 2, 0, 0}));
    EXPECT_FALSE(LogsActualParameters(0, {2001, 5, 1, 23, 0}));
}

TEST(LanduseGrids, VegetationCouplingGridsFromTheMultilayerTypes)
{
    // Types 1 (layers 1, 2) and 2 (layers 2, none); the land-use grid holds
    // type 1 in columns 2-4 and type 2 in columns 5-7.
    auto multilayer = [](const std::string& list) {
        return "[multilayer_landuse]\n2\n1 both { Landuse_Layers = 1, 2;\n  " + list + "\n}\n" +
               "2 one { Landuse_Layers = 2, -9999;\n  " + list + "\n}\n";
    };
    const std::string fractions = "ArcVeg_Initial_Fractions = 0.3, 0.7;";
    const std::string fractionGrids =
        "f1.asc ArcVeg_Fraction_1 fillcode=0 readcode=0 defaultValue=-1\n"
        "f2.asc ArcVeg_Fraction_2 fillcode=0 readcode=0 defaultValue=0.5\n";
    {
        // The list asks for grids the control file does not give.
        LanduseBasin run;
        run.control.landuseTable += multilayer(fractions);
        EXPECT_EQ(run.Run(run.control.Text()), err::kGridRequired);
    }
    {
        LanduseBasin run(Entry(1, ""), Entry(2, ""), fractionGrids, 2);
        run.control.landuseTable += multilayer(fractions);
        ASSERT_EQ(run.Run(run.control.Text()), 0);
        double** f1 = run.Grid("ArcVeg_Fraction_1");
        double** f2 = run.Grid("ArcVeg_Fraction_2");
        EXPECT_EQ(f1[2][2], 0.3);
        EXPECT_EQ(f1[2][6], 0.3);
        EXPECT_EQ(f1[1][1], kNodata);
        EXPECT_EQ(f2[2][2], 0.5);      // read at 0 or more: kept
        EXPECT_EQ(f2[2][6], 0.5);      // no land use in layer 2 of type 2: only values below 0 go
        // Written once as ".filled" only where the types filled cells.
        EXPECT_EQ(run.table[run.table.FindByGridName("ArcVeg_Fraction_1")].writeMode, 8);
        EXPECT_EQ(run.table[run.table.FindByGridName("ArcVeg_Fraction_2")].writeMode, 0);
        EXPECT_EQ(run.settings->GetLanduseLayers().layerCount, 2);
        EXPECT_EQ(run.Grid("landuse2")[2][6], kNodata);
        EXPECT_EQ(run.Grid("leaf_area_index2")[2][6], kNodata);
        EXPECT_EQ(run.Grid("leaf_area_index2")[2][2], 1.0);
    }
    {
        // Biomass only: no fraction grid is asked for.
        LanduseBasin run(Entry(1, ""), Entry(2, ""),
                         "b1.asc ArcVeg_Biomass_1 fillcode=0 readcode=0 defaultValue=-1\n"
                         "b2.asc ArcVeg_Biomass_2 fillcode=0 readcode=0 defaultValue=-1\n",
                         2);
        run.control.landuseTable += multilayer("ArcVeg_Initial_Biomass = 120, 40;");
        ASSERT_EQ(run.Run(run.control.Text()), 0);
        EXPECT_EQ(run.Grid("ArcVeg_Biomass_2")[2][2], 40.0);
        EXPECT_EQ(run.Grid("ArcVeg_Fraction_1"), nullptr);
    }
}

TEST(LanduseGrids, AnOldFormatEntryTakesItsResistancesByMonth)
{
    // Monthly canopy resistances 101 .. 112 on the 15th of their months:
    // 1 May lies between April (104) and May (105) with weight 16/30.
    const std::string oldFormat =
        "2 arable 0.18 101 102 103 104 105 106 107 108 109 110 111 112 1 110 280 366 1 3 4 1 0.05 0.1 0.2 0.05 "
        "0.3 0.6 0.9 0.3 0.1 0.3 0.5 0.1 1.1 3.3\n";
    LanduseBasin run(Entry(1, ""), oldFormat);
    ASSERT_EQ(run.Run(run.control.Text()), 0);
    double** rsc = run.Grid("SurfaceCanopyResistance1");
    EXPECT_NEAR(rsc[2][6], 104.0 + 16.0 / 30.0, 1e-12);
    EXPECT_DOUBLE_EQ(run.Grid("albedo")[2][6], 0.18);
    run.Update(2, 23);  // 2 May: weight 17/30
    EXPECT_NEAR(rsc[2][6], 104.0 + 17.0 / 30.0, 1e-12);
}

}  // namespace landuse_grids_test
