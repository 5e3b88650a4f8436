// orvanvzo64 with dynamic phenology on the example basin (8 x 6 cells,
// domain rows 2-5 and columns 2-7, elevation 500 m + column, every sub-model
// off) with one hourly temperature station of constant 18.4 °C, model time
// 1.5.2001 00:00 - 3.5.2001 23:00: the start of the season and the fix-point
// days a hydrologist sees written, and the run that lacks a temperature.
// Then runs of daily steps (rows stamped 00, min_to_int_end and every
// module's interval 1440) over parts of 2001: a season that keeps to its
// year, a stop that names its cell, a phase begun on its latest day, fix
// points shifted across the year's end; and an hourly run continued by a
// second one from the stack and forcing sum the first wrote.
//
// The runs depend on the OpenMP thread count only through the program's
// own cell loops (results must not).
//
// Land-use grid: 10 in columns 2-4 (only the albedo from the table), 20 in
// columns 5-7 (the dynamic entry under test).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/memory_handling.h"
#include "frame/modelobject.h"
#include "tests/support/small_model.h"
#include "tests/support/test_support.h"

namespace phenology_run_test {

using testsupport::DiagLine;
using testsupport::ProcessResult;
using testsupport::ProgramPath;
using testsupport::RunProcess;
using testsupport::TempDir;

namespace {

const std::string kEntry10 =
    "10 forest method VariableDayCount {\n"
    "  useInternalParameters = 00000001;\n"
    "  RootDist = 1; TReduWet = 0.9; HReduDry = 3; JulDays = 1 121 131 366;\n"
    "  Albedo = 0.15 0.15 0.15 0.15; rsc = 70 70 50 50; LAI = 3 3 5 5; Z0 = 1 1 1 1;\n"
    "  VCF = 0.8 0.8 0.95 0.95; RootDepth = 1 1 1 1; AltDep = 0 0 0 0;\n}\n";

// Entry 20 of `method` with `keys` and the fix points `julDays`.
std::string Entry20(const std::string& method, const std::string& julDays, const std::string& keys)
{
    return "20 meadow method " + method + " {\n  RootDist = 1; TReduWet = 0.9; HReduDry = 3; JulDays = " + julDays +
           ";\n  " + keys +
           "\n  DP1_T_Bf = 0; DP1_t1_dorm = 1; JDReset_TStart = 300; maxStartJDforDP1 = 200;\n"
           "  Albedo = 0.2 0.2 0.3 0.3; rsc = 80 80 60 60; LAI = 1 1 5 5; Z0 = 0.1 0.1 0.1 0.1;\n"
           "  VCF = 0.5 0.5 0.9 0.9; RootDepth = 0.2 0.2 0.4 0.4; AltDep = 0 0 0 0;\n}\n";
}

struct Run : testsupport::ModelRun {
    // Cells of an ASCII grid the run wrote, [row][column] from 1.
    std::vector<std::vector<double>> Cells(const std::string& name) const
    {
        return testsupport::AsciiGridCells(dir.file(name));
    }
};

std::string Stations()
{
    std::string text = "temperature\nYYYY MM DD HH 500\nYYYY MM DD HH 3500400\nYYYY MM DD HH 5500300\nstation\n";
    for (int hour = 0; hour < 72; ++hour) {
        char row[64];
        std::snprintf(row, sizeof row, "2001 05 %02d %02d 18.4\n", 1 + hour / 24, hour % 24);
        text += row;
    }
    return text;
}

std::unique_ptr<Run> RunModel(const std::string& entry20, bool temperature = true)
{
    auto run = std::make_unique<Run>();
    std::vector<std::string> args{run->dir.path().string()};
    for (const char* section : {"output_interval", "meteo_data_count", "meteo_names", "model_time", "landuse_table",
                                "standard_grids", "variable_grids"}) {
        args.insert(args.end(), {"--without", section});
    }
    const ProcessResult made = RunProcess(ProgramPath("make_example_basin"), args, run->dir.path());
    EXPECT_EQ(made.exitStatus, 0) << made.err;

    std::string control = testsupport::ReadFile(run->dir.file("basin.ctl"));
    control += "[output_interval]\n24 log output interval\n1 warnings\n0\n60 min_to_int_end\n"
               "WriteAsciiGrids = 1\nDefaultOutputDirectory = out/\n\n";
    if (temperature) {
        control += "[meteo_data_count]\n1\n[meteo_names]\ntemperature\n";
        control += "[temperature]\n1 method\nstations.txt\nregression.txt\ntemperature result grid\n0 write code\n"
                   "1 scaling\ntemperature.stat 1001\n9999 nodata\n2 idw weight\n0.5 idw fraction\n10000 distance\n"
                   "0 slope\n1 ratio\n-100\n-100\n100\n100\n0 SzenUse\n";
    } else {
        control += "[meteo_data_count]\n0\n[meteo_names]\n";
    }
    control += "[model_time]\n0\n1\n5\n2001\n23\n3\n5\n2001\n";
    control += "[landuse_table]\n2\n" + entry20 + kEntry10;
    control += "[standard_grids]\n3\nriver_links.asc river_links 0\nregions.asc regression_regions 0\n"
               "landuse.asc landuse 0\n";
    control += "[variable_grids]\n3\nalb.asc albedo 0 0.9\n0\n2\nlai1.asc leaf_area_index1 0 7\n2\n2\n"
               "ps1.asc Pheno_start1 0 -1\n2\n2\n";
    testsupport::WriteFile(run->dir.file("basin.ctl"), control);
    testsupport::WriteFile(run->dir.file("stations.txt"), Stations());
    testsupport::WriteFile(run->dir.file("landuse.asc"),
                           testsupport::ExampleBasinGrid([](int, int column) { return column <= 4 ? 10.0 : 20.0; }));
    run->result = RunProcess(ProgramPath("orvanvzo64"), {"basin.ctl"}, run->dir.path());
    run->messages = testsupport::DiagMessageLines(run->dir.file("Orvan_Diag.xml"));
    EXPECT_TRUE(testsupport::XmlWellFormed(run->dir.file("Orvan_Diag.xml")));
    return run;
}

// Expects `value` in the domain cells of columns 5-7.
void ExpectDynamicColumns(const Run& run, const std::string& file, double value)
{
    const auto cells = run.Cells(file);
    ASSERT_EQ(cells.size(), 7u) << file;
    for (int row = 2; row <= 5; ++row) {
        ASSERT_EQ(cells[static_cast<size_t>(row)].size(), 9u) << file;
        for (int column = 5; column <= 7; ++column) {
            EXPECT_NEAR(cells[static_cast<size_t>(row)][static_cast<size_t>(column)], value, 1e-5)
                << file << " row " << row << " column " << column;
        }
    }
}

}  // namespace

// The day's mean is 18.4 °C, 14.2 forcing units a day: the sum passes F* 20
// on the second day (122), and the leaf area index climbs from the next day
// on toward the fix point 30 days later (1 + 4/30 on day 123).
TEST(PhenologyRun, SeasonStartsOnTheDayTheForcingSumPassesFStar)
{
    const auto run = RunModel(Entry20("DynamicPhenology_1", "1 -1 30 366", "F* = 20;"));
    ASSERT_EQ(run->result.exitStatus, 0) << run->result.out;
    ExpectDynamicColumns(*run, "out/ps1_20010501.2300", -1.0);
    ExpectDynamicColumns(*run, "out/ps1_20010502.2300", 122.0);
    ExpectDynamicColumns(*run, "out/lai1_20010502.2300", 1.0);
    ExpectDynamicColumns(*run, "out/lai1_20010503.2300", 1.133333);
    // Only a stack of fix points is written at the end; this method has none.
    EXPECT_FALSE(std::filesystem::exists(run->dir.file("out/MultipleStartTimes1_End")));
}

// Degree days of 18.4 a day reach the threshold 30 of fix point 2 on day
// 122; the date-based fix points keep their days. The stack is written at
// the end for a later run.
TEST(PhenologyRun, FixPointStackWrittenAtTheEndOfTheRun)
{
    const auto run =
        RunModel(Entry20("DynamicPhenology_3", "1 150 250 366", "ForcingThreshold = -1 30 -1 -1;"));
    ASSERT_EQ(run->result.exitStatus, 0) << run->result.out;
    testsupport::SmallModel model({8, 6, 3500000.0, 5500000.0, 100.0, -9999.0});
    model.settings.initialStateDirectory = run->dir.file("out") + "/";
    modelobject reader(model.settings);
    Stack3D stack;
    ASSERT_EQ(reader.ReadStack("MultipleStartTimes1_End", stack, 0), 4);
    const std::vector<double> expected{30, 1, 122, 250, 366};
    for (int level = 0; level <= 4; ++level) EXPECT_EQ(stack[2][5][level], expected[static_cast<size_t>(level)]);
    // Land use 10 has no fix-point stack of its own: nodata beyond level 0.
    EXPECT_EQ(stack[2][2][1], -9999.0);
}

TEST(PhenologyRun, WithoutTemperatureTheFirstStepStops)
{
    const auto run = RunModel(Entry20("DynamicPhenology_1", "1 -1 30 366", "F* = 20;"), false);
    EXPECT_EQ(run->result.exitStatus, err::kGridRequired);
    EXPECT_TRUE(run->Logged(0, "could not find grid with label \"temperature\". \nThis grid must be present (either by "
                               "interpolating or by reading or as standard grid) for using dynamic phenology"));
    // A run that fails writes no fix-point stack.
    const auto stacked =
        RunModel(Entry20("DynamicPhenology_3", "1 150 250 366", "ForcingThreshold = -1 30 -1 -1;"), false);
    EXPECT_EQ(stacked->result.exitStatus, err::kGridRequired);
    EXPECT_FALSE(std::filesystem::exists(stacked->dir.file("out/MultipleStartTimes1_End")));
}

// ------------------------------------------------------------ a year of days

namespace {

// One run of the basin with entry 20 of `method`, its fix points, LAI and
// altitude shifts and `keys`, and one temperature station.
struct YearSetup {
    std::string method;
    std::string julDays;
    std::string lai;
    std::string altDep = "0 0 0 0";
    std::string keys;
    // [model_time]: start hour, day, month, year, end hour, day, month, year.
    std::string modelTime;
    std::string stations;     // the whole station file
    bool daily = true;        // min_to_int_end and every module's interval 1440
    double elevation = 0.0;   // every cell; 0: 500 m + column
    std::string output = "WriteAsciiGrids = 1";
    // Further variable grids and their count.
    std::string moreGrids;
    int moreGridCount = 0;
};

std::string EntryOf(const YearSetup& s)
{
    return "20 meadow method " + s.method + " {\n  RootDist = 1; TReduWet = 0.9; HReduDry = 3; JulDays = " +
           s.julDays + ";\n  " + s.keys +
           "\n  F* = 100; DP1_T_Bf = 0; DP1_t1_dorm = 1; JDReset_TStart = 300; maxStartJDforDP1 = 200;\n"
           "  Albedo = 0.2 0.2 0.3 0.3; rsc = 80 80 60 60; LAI = " +
           s.lai +
           "; Z0 = 0.1 0.1 0.1 0.1;\n"
           "  VCF = 0.5 0.5 0.9 0.9; RootDepth = 0.2 0.2 0.4 0.4; AltDep = " +
           s.altDep + ";\n}\n";
}

// A station file of the daily (or hourly) temperatures of 2001 from day
// `first` to day `last`: temperature(day of year).
template <typename Temperature>
std::string DailyStations(int first, int last, Temperature temperature, bool hourly = false)
{
    std::string text = "temperature\nYYYY MM DD HH 500\nYYYY MM DD HH 3500400\nYYYY MM DD HH 5500300\nstation\n";
    static constexpr int kMonthStart[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    for (int day = first; day <= last; ++day) {
        int month = 12;
        while (kMonthStart[month] >= day) --month;
        for (int hour = 0; hour < (hourly ? 24 : 1); ++hour) {
            char row[64];
            std::snprintf(row, sizeof row, "2001 %02d %02d %02d %.6f\n", month, day - kMonthStart[month], hour,
                          temperature(day));
            text += row;
        }
    }
    return text;
}

std::unique_ptr<Run> RunSetup(const YearSetup& s, const std::filesystem::path& folder = {})
{
    auto run = std::make_unique<Run>();
    const std::filesystem::path at = folder.empty() ? run->dir.path() : folder;
    if (!std::filesystem::exists(at / "basin.ctl")) {
        std::vector<std::string> args{at.string()};
        for (const char* section : {"output_interval", "meteo_data_count", "meteo_names", "model_time",
                                    "landuse_table", "standard_grids", "variable_grids"}) {
            args.insert(args.end(), {"--without", section});
        }
        const ProcessResult made = RunProcess(ProgramPath("make_example_basin"), args, at);
        EXPECT_EQ(made.exitStatus, 0) << made.err;
        std::string control = testsupport::ReadFile(at / "basin.ctl");
        testsupport::WriteFile(at / "basin.generated", control);
    }
    std::string control = testsupport::ReadFile(at / "basin.generated");
    if (s.daily) {
        for (size_t k = control.find("60      time interval"); k != std::string::npos;
             k = control.find("60      time interval", k)) {
            control.replace(k, 2, "1440");
        }
    }
    control += "[output_interval]\n24 log output interval\n1 warnings\n0\n" +
               std::string(s.daily ? "1440" : "60") + " min_to_int_end\n" + s.output +
               "\nDefaultOutputDirectory = out/\n\n";
    control += "[meteo_data_count]\n1\n[meteo_names]\ntemperature\n";
    control += "[temperature]\n1 method\nstations.txt\nregression.txt\ntemperature result grid\n0 write code\n"
               "1 scaling\ntemperature.stat 1001\n9999 nodata\n2 idw weight\n0.5 idw fraction\n10000 distance\n"
               "0 slope\n1 ratio\n-100\n-100\n100\n100\n0 SzenUse\n";
    control += "[model_time]\n" + s.modelTime;
    control += "[landuse_table]\n2\n" + EntryOf(s) + kEntry10;
    control += "[standard_grids]\n3\nriver_links.asc river_links 0\nregions.asc regression_regions 0\n"
               "landuse.asc landuse 0\n";
    control += "[variable_grids]\n" + std::to_string(3 + s.moreGridCount) +
               "\nalb.asc albedo 0 0.9\n0\n2\nlai1.asc leaf_area_index1 0 7\n2\n2\n"
               "ps1.asc Pheno_start1 0 -1\n2\n2\n" + s.moreGrids;
    testsupport::WriteFile(at / "basin.ctl", control);
    testsupport::WriteFile(at / "stations.txt", s.stations);
    testsupport::WriteFile(at / "landuse.asc",
                           testsupport::ExampleBasinGrid([](int, int column) { return column <= 4 ? 10.0 : 20.0; }));
    if (s.elevation > 0.0) {
        std::string dem = "ncols 8\nnrows 6\nxllcorner 3500000\nyllcorner 5500000\ncellsize 100\nnodata_value -9999\n";
        for (int row = 1; row <= 6; ++row) {
            for (int column = 1; column <= 8; ++column) {
                const bool domain = row >= 2 && row <= 5 && column >= 2 && column <= 7;
                dem += (domain ? std::to_string(s.elevation) : std::string("-9999")) + (column < 8 ? " " : "\n");
            }
        }
        testsupport::WriteFile(at / "dem.asc", dem);
    }
    run->result = RunProcess(ProgramPath("orvanvzo64"), {"basin.ctl"}, at);
    run->messages = testsupport::DiagMessageLines(at / "Orvan_Diag.xml");
    return run;
}

// Day `d` of 2001 as the date stamp of a daily output, "YYYYMMDD.0000".
std::string Stamp(int d, const std::string& time = "0000")
{
    static constexpr int kMonthStart[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    int month = 12;
    while (kMonthStart[month] >= d) --month;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "2001%02d%02d.%s", month, d - kMonthStart[month], time.c_str());
    return stamp;
}

}  // namespace

// A season starts once a year: forcing from day 30 at 15 deg C (4.956 units
// a day) passes F* = 100 on day 50; the reset on day 330 ends it, and the
// warm days after it start nothing before January 1.
TEST(PhenologyRun, DynamicPhenology1KeepsToItsYear)
{
    YearSetup s;
    s.method = "DynamicPhenology_1";
    s.julDays = "1 -1 30 300";
    s.lai = "1 1 5 5";
    s.keys = "DP1_T_Bf = 5; DP1_t1_dorm = 30; JDReset_TStart = 330; maxStartJDforDP1 = 366;";
    s.modelTime = "0\n1\n1\n2001\n0\n31\n12\n2001\n";
    s.stations = DailyStations(1, 365, [](int) { return 15.0; });
    const auto run = RunSetup(s);
    ASSERT_EQ(run->result.exitStatus, 0) << run->result.out;
    struct Day {
        int day;
        double start;
    };
    for (const Day& d : {Day{49, -1.0}, Day{50, 50.0}, Day{329, 50.0}, Day{330, -1.0}, Day{351, -1.0},
                         Day{365, -1.0}}) {
        ExpectDynamicColumns(*run, "out/ps1_" + Stamp(d.day), d.start);
    }
}

// A season that starts too late for its fix points stops the run with 152,
// and the cell is named.
TEST(PhenologyRun, DynamicPhenology1TooLateNamesTheCell)
{
    YearSetup s;
    s.method = "DynamicPhenology_1";
    s.julDays = "1 -1 30 300";
    s.lai = "1 1 5 5";
    s.keys = "DP1_T_Bf = 5; DP1_t1_dorm = 340; JDReset_TStart = 365; maxStartJDforDP1 = 366;";
    s.modelTime = "0\n1\n12\n2001\n0\n31\n12\n2001\n";
    s.stations = DailyStations(335, 365, [](int) { return 15.0; });
    const auto run = RunSetup(s);
    EXPECT_EQ(run->result.exitStatus, err::kFixPointDay);
    const long shift = run->Find(0, "\n---ERROR--\naltitude correction resulted in a Julian day of 390 for fix point 3 "
                                    "(JD should be between 1 and 366)");
    ASSERT_GE(shift, 0);
    EXPECT_EQ(run->Find(0, "Coordinates: i=2, j=5\nLayer=1\nAltitude=505m\nJulday=360\nLanduse Code=20\nTStart=-1"),
              shift + 1);
}

// "leaf_area_index1" of a fix point the forcing did not reach by its latest
// day (T = 8 - 12 cos(2 pi (d - 15) / 365)): it runs by date from that day
// to the next fix point's and stays between their values.
TEST(PhenologyRun, DynamicPhenology3PhaseBegunOnItsLatestDay)
{
    YearSetup s;
    s.method = "DynamicPhenology_3";
    s.julDays = "1 100 150 366";
    s.lai = "1 2 6 1";
    s.keys = "ForcingThreshold = -1 300 600 -1; DP1_T_Bf = 5;";
    s.modelTime = "0\n1\n1\n2001\n0\n31\n7\n2001\n";
    s.stations = DailyStations(1, 212, [](int d) { return 8.0 - 12.0 * std::cos(2.0 * M_PI * (d - 15) / 365.0); });
    const auto run = RunSetup(s);
    ASSERT_EQ(run->result.exitStatus, 0) << run->result.out;
    ExpectDynamicColumns(*run, "out/lai1_" + Stamp(100), 2.0);
    ExpectDynamicColumns(*run, "out/lai1_" + Stamp(125), 4.0);
    ExpectDynamicColumns(*run, "out/lai1_" + Stamp(149), 5.92);
    ExpectDynamicColumns(*run, "out/lai1_" + Stamp(150), 6.0);
    for (int d = 100; d <= 150; ++d) {
        const auto cells = run->Cells("out/lai1_" + Stamp(d));
        EXPECT_GE(cells[3][6], 2.0 - 1e-9) << d;
        EXPECT_LE(cells[3][6], 6.0 + 1e-9) << d;
    }
}

// At 1400 m the fix points lie on days 85 145 215 275; after the last one
// the value runs from 2 toward 1 over the 176 days to the first one of the
// next year, starting from the shifted last fix point.
TEST(PhenologyRun, ShiftedFixPointsWrapIntoTheNextYear)
{
    YearSetup s;
    s.method = "VariableDayCount";
    s.julDays = "60 120 240 300";
    s.lai = "1 4 5 2";
    s.altDep = "0.025 0.025 -0.025 -0.025";
    s.modelTime = "0\n1\n9\n2001\n0\n31\n12\n2001\n";
    s.stations = DailyStations(244, 365, [](int) { return 10.0; });
    s.elevation = 1400.0;
    const auto run = RunSetup(s);
    ASSERT_EQ(run->result.exitStatus, 0) << run->result.out;
    ExpectDynamicColumns(*run, "out/lai1_" + Stamp(275), 2.0);
    ExpectDynamicColumns(*run, "out/lai1_" + Stamp(276), 1.99432);
    ExpectDynamicColumns(*run, "out/lai1_" + Stamp(300), 1.85795);
    ExpectDynamicColumns(*run, "out/lai1_" + Stamp(365), 1.48864);
}

// A later run continues the phenology from the fix-point days and the
// forcing sum an earlier run wrote at its end: 1.-2.5. then 3.-4.5. give
// what 1.-4.5. gives (18.4 deg C, 18.4 degree days a day: fix point 2 on
// day 122), with ASCII and with double-precision output.
TEST(PhenologyRun, DynamicPhenology3ContinuesFromTheStackOfTheRunBefore)
{
    for (const std::string output : {"WriteAsciiGrids = 1", "WriteDoubleGrids = 1"}) {
        YearSetup s;
        s.method = "DynamicPhenology_3";
        s.julDays = "1 150 250 366";
        s.lai = "1 3 5 5";
        s.keys = "ForcingThreshold = -1 30 -1 -1; DP1_T_Bf = 0;";
        s.daily = false;
        s.output = output;
        s.stations = DailyStations(121, 124, [](int) { return 18.4; }, true);
        // The forcing sum is written at the end of the run (write code 3).
        s.moreGrids = "sfu1.asc SumOfForcingUnits1 0 0\n3\n0\n";
        s.moreGridCount = 1;
        s.modelTime = "0\n1\n5\n2001\n23\n4\n5\n2001\n";
        const auto whole = RunSetup(s);
        ASSERT_EQ(whole->result.exitStatus, 0) << output << "\n" << whole->result.out;

        testsupport::TempDir folder;
        s.modelTime = "0\n1\n5\n2001\n23\n2\n5\n2001\n";
        const auto first = RunSetup(s, folder.path());
        ASSERT_EQ(first->result.exitStatus, 0) << output << "\n" << first->result.out;
        s.modelTime = "0\n3\n5\n2001\n23\n4\n5\n2001\n";
        s.moreGrids = "out/sfu1.asc SumOfForcingUnits1 0 0\n0\n1\n"
                      "out/MultipleStartTimes1_End MultipleStartTimes1 0 0\n0\n1\n";
        s.moreGridCount = 2;
        const auto second = RunSetup(s, folder.path());
        ASSERT_EQ(second->result.exitStatus, 0) << output << "\n" << second->result.out;

        testsupport::SmallModel model({8, 6, 3500000.0, 5500000.0, 100.0, -9999.0});
        const auto lai = [&](const std::filesystem::path& out, const std::string& file) {
            model.settings.initialStateDirectory = out.string() + "/";
            modelobject at(model.settings);
            Grid2D grid;
            at.ReadGrid(file, grid, GridReadOptions{.fillMode = 0, .verbose = false});
            return grid[3][6];
        };
        for (const std::filesystem::path& out : {whole->dir.path() / "out", folder.path() / "out"}) {
            EXPECT_NEAR(lai(out, "lai1_20010503.2300"), 3.015625, 1e-5) << output << " " << out;
            EXPECT_NEAR(lai(out, "lai1_20010504.2300"), 3.03125, 1e-5) << output << " " << out;
            model.settings.initialStateDirectory = out.string() + "/";
            modelobject stacks(model.settings);
            Stack3D stack;
            ASSERT_EQ(stacks.ReadStack("MultipleStartTimes1_End", stack, 0), 4) << output;
            const std::vector<double> expected{30, 1, 122, 250, 366};
            for (int level = 0; level <= 4; ++level) {
                EXPECT_EQ(stack[2][5][level], expected[static_cast<size_t>(level)]) << output << " " << out;
            }
        }
    }
}

// ------------------------------------------------------------ carried state

namespace {

// The entries of a carried_state.bin (gridio/carried_state.h), each its
// bytes and where its carried count lies in them, to write the file an
// older run or a broken disk leaves.
struct CarriedFile {
    std::string head;  // magic, rows, columns
    struct Entry {
        std::string name;
        std::string bytes;
        size_t countAt = 0;
    };
    std::vector<Entry> entries;

    explicit CarriedFile(const std::string& bytes)
    {
        size_t at = bytes.find('\n') + 1;
        const auto int32 = [&](size_t where) {
            int32_t v = 0;
            std::memcpy(&v, bytes.data() + where, sizeof v);
            return v;
        };
        const int32_t rows = int32(at);
        const int32_t columns = int32(at + 4);
        at += 8;
        head = bytes.substr(0, at);
        const size_t grid = static_cast<size_t>(rows) * static_cast<size_t>(columns) * sizeof(double);
        while (int32(at) != 0) {
            const size_t begin = at;
            const size_t length = static_cast<size_t>(int32(at + 4));
            Entry e;
            e.name = bytes.substr(at + 8, length);
            at += 8 + length;
            const size_t statisticRows = static_cast<size_t>(std::max(0, int32(at + 4) - int32(at) + 1));
            const int32_t holds = int32(at + 8);
            e.countAt = at + 12 + sizeof(double) - begin;
            at += 12 + 2 * sizeof(double) + 8;
            if (holds & 1) at += grid;
            if (holds & 8) at += 4 + grid * static_cast<size_t>(int32(at) + 1);
            const size_t statistic = statisticRows * static_cast<size_t>(columns) * sizeof(double);
            if (holds & 2) at += statistic;
            if (holds & 4) at += statistic;
            e.bytes = bytes.substr(begin, at - begin);
            entries.push_back(std::move(e));
        }
    }
    std::string Bytes() const
    {
        std::string text = head;
        for (const Entry& e : entries) text += e.bytes;
        return text + std::string(4, '\0');
    }
    void SetCount(const std::string& name, double value)
    {
        for (Entry& e : entries) {
            if (e.name == name) std::memcpy(e.bytes.data() + e.countAt, &value, sizeof value);
        }
    }
    void Drop(const std::string& name)
    {
        std::erase_if(entries, [&](const Entry& e) { return e.name == name; });
    }
};

bool Mentioned(const Run& run, const std::string& part)
{
    return std::any_of(run.messages.begin(), run.messages.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

}  // namespace

// A run continued at noon from its carried_state.bin reads the phenology's
// day state from it: a file of an older run without the day grids starts
// them afresh with a WARNING naming each; a count no run writes stops the
// start-up with 22 naming the file and the grid.
TEST(PhenologyRun, ContinuedRunReadsTheDayStateItCarries)
{
    YearSetup s;
    s.method = "DynamicPhenology_4";
    s.julDays = "1 -1 20 200 366";
    s.lai = "1 1 5 5 1";
    s.altDep = "0 0 0 0 0";
    s.keys = "DP4_t0_dorm = 250; DP4_t1_dorm = 30; DP4_T0 = 5; DP4_T1 = 0; DP4_Par_a = 40; DP4_Par_b = -2; "
             "DP4_T_xylstop = 30; DP4_t_xs1 = 100; DP4_SPSLF = 4;\n"
             "  Albedo = 0.2 0.2 0.3 0.3 0.2; rsc = 80 80 60 60 80; Z0 = 0.1 0.1 0.1 0.1 0.1;\n"
             "  VCF = 0.5 0.5 0.9 0.9 0.5; RootDepth = 0.2 0.2 0.4 0.4 0.2;";
    s.daily = false;
    s.stations = DailyStations(121, 124, [](int) { return 10.0; }, true);
    s.output = "WriteAsciiGrids = 1\nWriteCarriedState = 1";
    s.modelTime = "0\n1\n5\n2001\n11\n2\n5\n2001\n";
    testsupport::TempDir folder;
    const auto first = RunSetup(s, folder.path());
    ASSERT_EQ(first->result.exitStatus, 0) << first->result.out;
    const std::string written = testsupport::ReadFile(folder.path() / "out" / "carried_state.bin");
    ASSERT_FALSE(written.empty());

    struct Case {
        const char* what;
        std::function<void(CarriedFile&)> change;
        int status;
        std::vector<std::string> messages;
    };
    const std::string path = "state/carried_state.bin";
    const auto missing = [&](const std::string& name) {
        return path + " holds no carried grid " + name + " (written by an older run): it starts from its input grid";
    };
    const auto broken = [&](const std::string& grid, const std::string& value, const std::string& expected) {
        return "error reading " + path + ": grid " + grid + " carries " + value + "; it must be " + expected;
    };
    const std::vector<Case> cases{
        {"as written", [](CarriedFile&) {}, 0, {}},
        {"older",
         [](CarriedFile& f) {
             for (const char* name : {"TemperatureAVG", "TemperatureMOVAVG7", "StartDayOfLeaveFall"}) f.Drop(name);
         },
         0,
         {missing("TemperatureAVG"), missing("TemperatureMOVAVG7"), missing("StartDayOfLeaveFall")}},
        {"days", [](CarriedFile& f) { f.SetCount("TemperatureMOVAVG7", 9.0); }, err::kGridFormat,
         {broken("TemperatureMOVAVG7", "9", "a whole count of days 0 to 7")}},
        {"steps", [](CarriedFile& f) { f.SetCount("TemperatureAVG", 2.5); }, err::kGridFormat,
         {broken("TemperatureAVG", "2.5", "a whole count of steps 0 or more")}},
        {"marks", [](CarriedFile& f) { f.SetCount("StartDayOfLeaveFall", 0.0); }, err::kGridFormat,
         {broken("StartDayOfLeaveFall", "0", "whole forcing marks from 1 to 2^52")}},
    };
    s.output = "WriteAsciiGrids = 1\nInitialStateDirectory = state/";
    s.modelTime = "12\n2\n5\n2001\n23\n3\n5\n2001\n";
    for (const Case& c : cases) {
        // The state folder: the former part's output with the inputs beside it.
        const std::filesystem::path state = folder.path() / "state";
        std::filesystem::remove_all(state);
        std::filesystem::copy(folder.path() / "out", state, std::filesystem::copy_options::recursive);
        for (const auto& file : std::filesystem::directory_iterator(folder.path())) {
            if (file.path().extension() == ".asc") {
                std::filesystem::copy_file(file.path(), state / file.path().filename(),
                                           std::filesystem::copy_options::overwrite_existing);
            }
        }
        CarriedFile carried(written);
        ASSERT_EQ(carried.Bytes(), written) << "the entries cover the file";
        c.change(carried);
        testsupport::WriteFile(state / "carried_state.bin", carried.Bytes());
        const auto run = RunSetup(s, folder.path());
        EXPECT_EQ(run->result.exitStatus, c.status) << c.what << "\n" << run->result.out;
        for (const std::string& message : c.messages) {
            EXPECT_TRUE(Mentioned(*run, message)) << c.what << ": " << message;
        }
        if (c.messages.empty()) {
            EXPECT_FALSE(Mentioned(*run, "holds no carried grid")) << c.what;
        }
    }
}

}  // namespace phenology_run_test
