// orvanvzo64 with heat transfer on the saturated variant of the fixture
// uz-profile (the table at the ground, every layer at theta_s 0.43: no
// water moves), the "[heat_transfer]" defaults, air 5 deg C on day 1 and
// 15 deg C on days 2..365, the grids written in double precision: the
// lower-boundary temperature written at start-up, the start profile kept on
// day 1, the profile after the warm day 2 and the steady state after a
// year for the explicit and the implicit scheme, method 12 alike method 11
// without water flux, a glacierized cell following its donor for any
// thread count; and from the cold start, warm rain warming the soil with
// method 12 more than with method 11.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/unsatzone/heat_section.h"
#include "tests/unsatzone/uz_profile.h"
#include "tests/unsatzone/uz_run_support.h"

namespace uz_heat_run_test {

namespace fs = std::filesystem;
using testsupport::ProgramRun;
using testsupport::ReadFile;
using testsupport::TempDir;
using uzprofile::BasinGrid;
using uzprofile::InDomain;
using uzprofile::kNodata;

namespace {

using uzruns::BinaryValues;

// "[heat_transfer]" on with method `method` and its defaults; the
// temperature stack written every step (dated), the thaw-depth grid at the
// end, the liquid share not at all.
std::string HeatSection(int method)
{
    return uzheat::HeatTransferSection(method, "2001", 2, 3);
}

// A station file of one value per day of 2001 (and the first of 2002).
std::string StationFile(const std::string& name, double first, double rest)
{
    return uzruns::DailyStation(name, 366, [&](int day) { return day == 1 ? first : rest; });
}

// Levels 0..6 of cell (row, column) of a stack of the 8 x 6 basin.
std::vector<double> Levels(const std::vector<double>& stack, int row, int column)
{
    return uzruns::CellLevels(stack, row, column, 7);
}

// The saturated fixture with heat transfer by `method`: a year of daily
// steps (or fewer), the table at the ground, the grids in double precision,
// air 5 deg C on day 1 and 15 deg C after, no rain; two threads.
void Heat(ProgramRun& run, int method, int days = 365)
{
    run.threads = "2";
    uzruns::WriteDoubleGrids(run);
    run.Edit("[SurfaceRoutingModel]", HeatSection(method) + "[SurfaceRoutingModel]");
    const int lastMonth = days == 365 ? 12 : 1;
    const int lastDay = days == 365 ? 31 : days;
    run.Edit("10      end day\n1       end month",
             std::to_string(lastDay) + "      end day\n" + std::to_string(lastMonth) + "       end month");
    run.Edit("0       readgrid", "2       readgrid");
    uzruns::WithoutEvapotranspirationOutput(run);
    run.Write("temperature.txt", StationFile("temperature", 5.0, 15.0));
    run.Write("precipitation.txt", StationFile("precipitation", 0.0, 0.0));
    run.Write("gwstand.grd", BasinGrid([](int, int) { return 0.0; }));
}

// The temperature stack written for a day of 2001.
std::vector<double> Temperatures(const ProgramRun& run, int month, int day)
{
    char name[32];
    std::snprintf(name, sizeof name, "temp_2001%02d%02d.000", month, day);
    return run.OutValues(name);
}

void ExpectLayers(const std::vector<double>& levels, const std::vector<double>& expected, double tolerance,
                  const std::string& what)
{
    ASSERT_EQ(levels.size(), 7u) << what;
    for (size_t k = 1; k <= 6; ++k) EXPECT_NEAR(levels[k], expected[k - 1], tolerance) << what << ", level " << k;
}

const std::vector<double> kSteadyYear{14.836975, 14.347900, 13.532775, 12.391600, 10.924375, 9.294125};

}  // namespace

TEST(UzHeatRun, ExplicitSchemeKeepsTheStartProfileThenWarmsToTheNewSteadyState)
{
    ProgramRun run(uzprofile::FixtureFolder());
    Heat(run, 1);
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out << run.FirstFatal();

    // Start-up: the lower boundary 12 - 0.007 (500 + column) in the domain.
    const std::vector<double> lower = run.OutValues("T_Lower_Boundary_Condition_000");
    ASSERT_EQ(lower.size(), 48u);
    for (int row = 1; row <= 6; ++row) {
        for (int column = 1; column <= 8; ++column) {
            const double expected = InDomain(row, column) ? 12.0 - 0.007 * (500 + column) : kNodata;
            EXPECT_NEAR(lower[static_cast<size_t>((row - 1) * 8 + column - 1)], expected, 1e-12) << row << column;
        }
    }
    EXPECT_NEAR(lower[2 * 8 + 1], 8.486, 1e-12);
    EXPECT_NEAR(lower[2 * 8 + 6], 8.451, 1e-12);
    const auto thaw = testsupport::ReadLines(run.Out("thaw.stat"));
    ASSERT_EQ(thaw.size(), 368u);
    EXPECT_EQ(thaw[1], "soil thaw depth [m] _submodel:unsatzon_model");

    // Day 1: the start profile, linear between the air and 8.479 deg C, is
    // already steady.
    ExpectLayers(Levels(Temperatures(run, 1, 1), 3, 3), {5.086975, 5.347900, 5.782775, 6.391600, 7.174375, 8.044125},
                 1e-6, "day 1");
    // Day 2 at 15 deg C: 49 heat steps of 1763 s.
    ExpectLayers(Levels(Temperatures(run, 1, 2), 3, 3), {12.958129, 7.711411, 5.989273, 6.398384, 7.174479, 8.044126},
                 1e-6, "day 2");
    ExpectLayers(Levels(Temperatures(run, 12, 31), 3, 3), kSteadyYear, 1e-5, "day 365");

    // Nothing froze: thaw depth and its statistic stay 0.
    const std::vector<double> thawGrid = run.OutValues("thaw.grd");
    ASSERT_EQ(thawGrid.size(), 48u);
    EXPECT_EQ(thawGrid[2 * 8 + 2], 0.0);
    for (size_t i = 3; i < thaw.size(); ++i) {
        std::istringstream values(thaw[i]);
        double year = 0, month = 0, day = 0, hour = 0, a = -1, b = -1, all = -1;
        values >> year >> month >> day >> hour >> a >> b >> all;
        EXPECT_EQ(a, 0.0) << thaw[i];
        EXPECT_EQ(b, 0.0) << thaw[i];
        EXPECT_EQ(all, 0.0) << thaw[i];
    }
}

TEST(UzHeatRun, ImplicitSchemeAndWaterHeatWithoutFlux)
{
    ProgramRun eleven(uzprofile::FixtureFolder());
    Heat(eleven, 11);
    eleven.Run();
    ASSERT_EQ(eleven.result.exitStatus, 0) << eleven.result.out << eleven.FirstFatal();
    ExpectLayers(Levels(Temperatures(eleven, 1, 2), 3, 3),
                 {12.917649, 7.685022, 5.996367, 6.399333, 7.174512, 8.044127}, 1e-6, "method 11, day 2");
    ExpectLayers(Levels(Temperatures(eleven, 12, 31), 3, 3), kSteadyYear, 1e-5, "method 11, day 365");

    // Method 12: no water flux, so the same bytes in every output file.
    ProgramRun twelve(uzprofile::FixtureFolder());
    Heat(twelve, 12);
    twelve.Run();
    ASSERT_EQ(twelve.result.exitStatus, 0) << twelve.result.out;
    std::vector<std::string> files;
    for (const auto& file : fs::directory_iterator(eleven.Out(""))) files.push_back(file.path().filename().string());
    ASSERT_GT(files.size(), 365u);
    for (const std::string& name : files) {
        ASSERT_TRUE(fs::exists(twelve.Out(name))) << name;
        EXPECT_TRUE(ReadFile(eleven.Out(name)) == ReadFile(twelve.Out(name))) << name;
    }
}

TEST(UzHeatRun, GlacierizedCellFollowsItsDonorForAnyThreadCount)
{
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        ProgramRun run(uzprofile::FixtureFolder());
        Heat(run, 1, 5);
        run.threads = threads;
        // The dynamic glaciers' extent and the former one, as the snow
        // model's glaciers keep them.
        run.Edit("4       number of standard grids\n",
                 "6       number of standard grids\nglacier.asc GlacierizedCells 0\n"
                 "glacier.asc GlacierizedCellsOld 0\n");
        run.Write("glacier.asc", BasinGrid([](int row, int column) { return row == 3 && column == 3 ? 1.0 : 0.0; }));
        run.Run();
        ASSERT_EQ(run.result.exitStatus, 0) << run.result.out << run.FirstFatal();
        for (int day = 1; day <= 5; ++day) {
            const std::vector<double> stack = Temperatures(run, 1, day);
            const std::vector<double> donor = Levels(stack, 2, 2);
            const std::vector<double> cell = Levels(stack, 3, 3);
            ASSERT_EQ(cell.size(), 7u);
            for (size_t k = 0; k <= 6; ++k) {
                EXPECT_DOUBLE_EQ(cell[k], donor[k] - 0.007) << "day " << day << ", level " << k;
            }
        }
    }
}

namespace {

// An ASCII grid of 40 x 30 cells of 100 m.
std::string LargeGrid(double (*value)(int row, int column))
{
    std::string text = "ncols 40\nnrows 30\nxllcorner 3500000\nyllcorner 5500000\ncellsize 100\nNODATA_value -9999\n";
    for (int row = 1; row <= 30; ++row) {
        for (int column = 1; column <= 40; ++column) {
            char number[32];
            std::snprintf(number, sizeof number, "%g", value(row, column));
            text += number;
            text += column < 40 ? " " : "\n";
        }
    }
    return text;
}

bool LargeDomain(int row, int column) { return row > 1 && row < 30 && column > 1 && column < 40; }

// The 40 x 30 variant: zones 7 and 3 split at column 20, a loam and a sand
// in stripes, ground rising to the east; 60 daily steps from the cold start
// with air from -10 to +10 deg C and 3 mm of rain every third day; the
// temperature and water-content stacks written every day.
void LargeHeat(ProgramRun& run, int method)
{
    Heat(run, method, 10);
    run.Write("zone.asc", LargeGrid([](int r, int c) { return LargeDomain(r, c) ? (c <= 20 ? 7.0 : 3.0) : -9999.0; }));
    run.Write("dem.asc", LargeGrid([](int r, int c) { return 500.0 + 10.0 * c + r; }));
    run.Write("soil.asc", LargeGrid([](int r, int) { return r % 3 == 0 ? 2.0 : 1.0; }));
    run.Write("slope.asc", LargeGrid([](int, int) { return 5.0; }));
    run.Write("landuse.asc", LargeGrid([](int, int) { return 1.0; }));
    run.Edit("1       number of soil types\n", "2       number of soil types\n");
    run.Edit("  thickness = 0.1 0.2 0.3 0.4 0.5 0.5;\n}\n",
             "  thickness = 0.1 0.2 0.3 0.4 0.5 0.5;\n}\n2 sand method MultipleHorizons {\n"
             "  layers = 1 1 1 1 1 1;\n  ksat = 1e-4; theta_sat = 0.41; theta_res = 0.065; alpha = 7.5;"
             " Par_n = 1.89; Par_tau = 0.5;\n  psi_FC = 345;\n  thickness = 0.1 0.2 0.3 0.4 0.5 0.5;\n}\n");
    run.Edit("10      end day\n1       end month", "1      end day\n3       end month");
    run.Edit("2       readgrid", "0       readgrid");
    run.Edit("theta.stk\n0\n", "theta.stk\n2\n");
    run.Write("temperature.txt", uzruns::DailyStation(
                                     "temperature", 62, [](int d) { return -10.0 + 20.0 * (d - 1) / 59.0; }, 2));
    run.Write("precipitation.txt",
              uzruns::DailyStation("precipitation", 62, [](int d) { return (d - 1) % 3 == 0 ? 3.0 : 0.0; }));
}

}  // namespace

TEST(UzHeatRun, LargeBasinIdenticalForAnyThreadCountAndSchedule)
{
    for (int method : {1, 11}) {
        SCOPED_TRACE(method);
        std::vector<std::vector<std::pair<std::string, std::string>>> outputs;
        TempDir keep;
        const fs::path dirOfFirst = keep.path();
        for (const auto& [threads, schedule] : {std::pair<const char*, const char*>{"1", "static"}, {"4", "static"},
                                                {"4", "dynamic,1"}}) {
            ProgramRun run(uzprofile::FixtureFolder());
            LargeHeat(run, method);
            run.threads = threads;
            run.environment = {{"OMP_SCHEDULE", schedule}};
            run.Run();
            ASSERT_EQ(run.result.exitStatus, 0) << run.result.out << run.FirstFatal();
            outputs.push_back(run.OutBytes());
            if (outputs.size() == 1) fs::copy(run.Out(""), dirOfFirst / "out", fs::copy_options::recursive);
        }
        ASSERT_GT(outputs[0].size(), 120u);
        // The top layers froze on the cold days.
        bool frozen = false;
        for (const auto& [name, bytes] : outputs[0]) {
            if (name != "temp_20010115.000") continue;
            const std::vector<double> values = BinaryValues(dirOfFirst / "out" / name);
            for (double t : values) frozen = frozen || (t < -0.5 && t > -100.0);
        }
        EXPECT_TRUE(frozen);
        for (size_t i = 1; i < outputs.size(); ++i) {
            ASSERT_EQ(outputs[i].size(), outputs[0].size());
            for (size_t f = 0; f < outputs[0].size(); ++f) {
                EXPECT_EQ(outputs[i][f].first, outputs[0][f].first);
                EXPECT_TRUE(outputs[i][f].second == outputs[0][f].second) << outputs[0][f].first;
            }
        }
    }
}

// Warm rain carries its heat: the fixture from its cold start (table in
// layer 2, water moving), the lower boundary at 2 deg C everywhere, air at
// 2 deg C on day 1 and 15 deg C after, 30 mm of rain on days 2-6. Method 12
// takes the heat of the rain into the soil with the step's water: at the
// end of day 2 it is warmer than method 11 by at least 0.2 K in layer 1
// and 0.4 K in layer 2, in every cell; on the dry day 1 both agree.
TEST(UzHeatRun, WarmRainWarmsTheSoilWithHeatCarriedByWater)
{
    std::vector<double> day1[2];
    std::vector<double> day2[2];
    for (int i = 0; i < 2; ++i) {
        const int method = i == 0 ? 11 : 12;
        ProgramRun run(uzprofile::FixtureFolder());
        Heat(run, method, 6);
        run.Edit("12\n-0.007\n", "2\n0\n");
        run.Edit("2       readgrid", "0       readgrid");
        run.Write("temperature.txt", StationFile("temperature", 2.0, 15.0));
        run.Write("precipitation.txt", StationFile("precipitation", 0.0, 30.0));
        run.Run();
        ASSERT_EQ(run.result.exitStatus, 0) << run.result.out << run.FirstFatal();
        day1[i] = Temperatures(run, 1, 1);
        day2[i] = Temperatures(run, 1, 2);
    }
    double least[3] = {1e9, 1e9, 1e9};
    for (int row = 1; row <= 6; ++row) {
        for (int column = 1; column <= 8; ++column) {
            if (!InDomain(row, column)) continue;
            const std::vector<double> a1 = Levels(day1[0], row, column);
            const std::vector<double> b1 = Levels(day1[1], row, column);
            const std::vector<double> a2 = Levels(day2[0], row, column);
            const std::vector<double> b2 = Levels(day2[1], row, column);
            ASSERT_EQ(b2.size(), 7u);
            for (size_t k = 1; k <= 6; ++k) EXPECT_NEAR(b1[k], a1[k], 1e-12) << row << " " << column << " " << k;
            for (size_t k = 1; k <= 2; ++k) least[k] = std::min(least[k], b2[k] - a2[k]);
        }
    }
    // Measured: +0.43 K and +0.83 K.
    EXPECT_GE(least[1], 0.2);
    EXPECT_GE(least[2], 0.4);
}

}  // namespace uz_heat_run_test
