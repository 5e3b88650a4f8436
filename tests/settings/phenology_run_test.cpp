// orvanvzo64 with dynamic phenology on the example basin (8 x 6 cells,
// domain rows 2-5 and columns 2-7, elevation 500 m + column, every sub-model
// off) with one hourly temperature station of constant 18.4 °C, model time
// 1.5.2001 00:00 - 3.5.2001 23:00: the start of the season and the fix-point
// days a hydrologist sees written, and the run that lacks a temperature.
//
// Land-use grid: 10 in columns 2-4 (only the albedo from the table), 20 in
// columns 5-7 (the dynamic entry under test).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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

struct Run {
    TempDir dir;
    ProcessResult result;
    std::vector<std::string> messages;

    bool Logged(int level, const std::string& text) const
    {
        return std::find(messages.begin(), messages.end(), DiagLine(level, text)) != messages.end();
    }
    // Cells of an ASCII grid the run wrote, [row][column] from 1.
    std::vector<std::vector<double>> Cells(const std::string& name) const
    {
        const auto lines = testsupport::ReadLines(dir.file(name));
        std::vector<std::vector<double>> cells(1);
        for (size_t k = 6; k < lines.size(); ++k) {
            std::istringstream in(lines[k]);
            std::vector<double> row{0.0};
            double value = 0.0;
            while (in >> value) row.push_back(value);
            cells.push_back(row);
        }
        return cells;
    }
};

std::string Grid(double (*value)(int row, int column))
{
    std::string text = "ncols 8\nnrows 6\nxllcorner 3500000\nyllcorner 5500000\ncellsize 100\nNODATA_value -9999\n";
    for (int row = 1; row <= 6; ++row) {
        for (int column = 1; column <= 8; ++column) {
            if (column > 1) text += ' ';
            text += std::to_string(value(row, column));
        }
        text += "\n";
    }
    return text;
}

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
    testsupport::WriteFile(run->dir.file("landuse.asc"), Grid([](int, int column) { return column <= 4 ? 10.0 : 20.0; }));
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
