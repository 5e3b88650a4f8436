// orvanvzo64 with the soil-temperature pre-SpinUp on the fixture uz-profile
// (cold start, ini_gw_level 2: layer 1 at theta 0.267098, layers 4..6
// saturated): "[SpinUp]" 2 / 1 / 1 / 0 with a standard grid
// HydrologicResponseUnits giving each cell its own code, heat transfer by
// method 11, daily steps through 2001 with the air at -10 deg C on days
// 1..150 and +5 deg C on days 151..365. The numbers are worked by hand:
// FDD 1500, TDD 1075, T_a = -425 / 365; layer 4 first reaches 1 m, so the
// reference layer is 1 (lambda_t 0.483337, lambda_f 0.760933), Y = 525600 /
// 525960 and T_p = -2.240356; below it + 0.5 x 0.06 / 1.054671 per layer,
// above it linear in height up to T_a at the ground. And the same run with
// heat transfer off stops with 1040.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/unsatzone/heat_section.h"
#include "tests/unsatzone/uz_profile.h"
#include "tests/unsatzone/uz_run_support.h"

namespace uz_prespinup_run_test {

namespace fs = std::filesystem;
using testsupport::ProgramRun;
using uzprofile::BasinGrid;
using uzprofile::InDomain;
using uzprofile::kNodata;

namespace {

std::string HeatSection()
{
    return uzheat::HeatTransferSection(11, "2001", 2);
}

// One value per day of 2001 (and the first of 2002): cold for the first
// `coldDays` days, warm after.
std::string StationFile(const std::string& name, int coldDays, double cold, double warm)
{
    return uzruns::DailyStation(name, 366, [&](int day) { return day <= coldDays ? cold : warm; });
}

// The fixture with the pre-SpinUp, a year of daily steps, each cell its own
// response unit, heat transfer on or off, the grids in double precision;
// two threads.
void PreSpinUp(ProgramRun& run, bool heatOn)
{
    run.threads = "2";
    uzruns::WriteDoubleGrids(run);
    if (heatOn) run.Edit("[SurfaceRoutingModel]", HeatSection() + "[SurfaceRoutingModel]");
    run.Edit("10      end day\n1       end month", "31      end day\n12      end month");
    run.Edit("[SpinUp]\n0\n",
             "[SpinUp]\n2       SpinUp-switch\n1       doTemperaturePreSpinUp\n1       repeatCnt\n0       numGrids\n");
    run.Edit("4       number of standard grids\n",
             "5       number of standard grids\nhru.asc HydrologicResponseUnits 0\n");
    uzruns::WithoutEvapotranspirationOutput(run);
    run.Write("hru.asc", BasinGrid([](int row, int column) { return row * 10.0 + column; }));
    run.Write("temperature.txt", StationFile("temperature", 150, -10.0, 5.0));
    run.Write("precipitation.txt", StationFile("precipitation", 0, 0.0, 0.0));
}

// Levels 0..6 of cell (row, column) of a written stack of the basin.
std::vector<double> Levels(const std::vector<double>& stack, int row, int column)
{
    return uzruns::CellLevels(stack, row, column, 7);
}

}  // namespace

TEST(UzPreSpinUpRun, DegreeDaysAndPermafrostProfileOfAYear)
{
    ProgramRun run(uzprofile::FixtureFolder());
    PreSpinUp(run, true);
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out << run.FirstFatal();
    EXPECT_TRUE(run.Logged(3,
                           "pre-SpinUp reached end of defined time range. Soil-temperatures are going to be set "
                           "now."));

    const std::vector<double> freezing = run.OutValues("FreezingDegreeDays");
    const std::vector<double> thawing = run.OutValues("thawingDegreeDays");
    const std::vector<double> annual = run.OutValues("AnnualTemperature");
    const std::vector<double> stack = run.OutValues("Soil_Temperature_Stack");
    ASSERT_EQ(freezing.size(), 48u);
    ASSERT_EQ(thawing.size(), 48u);
    ASSERT_EQ(annual.size(), 48u);
    ASSERT_EQ(stack.size(), 48u * 7u);
    const std::vector<double> profile{-1.271981, -1.487175, -1.809967, -2.240356, -2.211912, -2.183467};
    for (int row = 1; row <= 6; ++row) {
        for (int column = 1; column <= 8; ++column) {
            const size_t i = static_cast<size_t>((row - 1) * 8 + column - 1);
            if (!InDomain(row, column)) {
                EXPECT_EQ(freezing[i], kNodata) << row << column;
                EXPECT_EQ(annual[i], kNodata) << row << column;
                continue;
            }
            EXPECT_NEAR(freezing[i], 1500.0, 1e-9) << row << column;
            EXPECT_NEAR(thawing[i], 1075.0, 1e-9) << row << column;
            EXPECT_NEAR(annual[i], -1.164384, 1e-6) << row << column;
            const std::vector<double> levels = Levels(stack, row, column);
            EXPECT_NEAR(levels[0], -1.164384, 1e-6) << row << column;
            for (int k = 1; k <= 6; ++k) EXPECT_NEAR(levels[k], profile[k - 1], 2e-6) << row << column << " " << k;
        }
    }

    // The normal run starts from this profile, not from the cold-start
    // profile (linear from the air at -10 to the lower boundary at 8.479
    // deg C by the depth of the layer middles: layers 4..6 at -2.61, 1.55
    // and 6.17 deg C): after the first day at -10 deg C layers 4 and 5 are
    // still near it, the bottom layer warmed a little by the lower boundary.
    const std::vector<double> day1 = Levels(run.OutValues("temp_20010101.000"), 3, 3);
    ASSERT_EQ(day1.size(), 7u);
    for (int k = 4; k <= 5; ++k) EXPECT_NEAR(day1[k], profile[k - 1], 0.1) << k;
    EXPECT_GT(day1[6], profile[5]);
    EXPECT_LT(day1[6], 0.0);
    EXPECT_LT(day1[1], profile[0]);
}

TEST(UzPreSpinUpRun, HeatTransferOffStopsWith1040)
{
    ProgramRun run(uzprofile::FixtureFolder());
    PreSpinUp(run, false);
    run.Run();
    EXPECT_EQ(run.result.exitStatus, err::kPreSpinUpWithoutHeat % 256) << run.result.out;
    EXPECT_EQ(run.result.exitStatus, 16);
    EXPECT_TRUE(run.Logged(0, "heat transfer model not active in unsatzon_model. This is required for pre-SpinUp!"))
        << run.FirstFatal();
    EXPECT_FALSE(fs::exists(run.Out("FreezingDegreeDays")));
}

}  // namespace uz_prespinup_run_test
