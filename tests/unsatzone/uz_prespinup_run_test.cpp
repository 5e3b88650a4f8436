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

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "tests/support/test_support.h"
#include "tests/unsatzone/heat_section.h"
#include "tests/unsatzone/uz_profile.h"
#include "tests/unsatzone/uz_run_support.h"

namespace uz_prespinup_run_test {

namespace fs = std::filesystem;
using testsupport::DiagLine;
using testsupport::DiagMessageLines;
using testsupport::ProcessResult;
using testsupport::ProgramPath;
using testsupport::ReadFile;
using testsupport::RunProcess;
using testsupport::TempDir;
using testsupport::WriteFile;
using uzprofile::BasinGrid;
using uzprofile::InDomain;
using uzprofile::kNodata;
using uzprofile::Replace;
using uzruns::BinaryValues;
using uzruns::ScopedEnvironment;

namespace {

std::string HeatSection()
{
    return uzheat::HeatTransferSection(11, "2001", 2);
}

// One value per day of 2001 (and the first of 2002): cold for the first
// `coldDays` days, warm after.
std::string StationFile(const std::string& name, int coldDays, double cold, double warm)
{
    std::string text = name + "\nYYYY MM DD HH 500\nYYYY MM DD HH 3500400\nYYYY MM DD HH 5500300\nstation\n";
    const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int n = 0;
    for (int month = 1; month <= 12; ++month) {
        for (int day = 1; day <= days[month - 1]; ++day) {
            char line[64];
            std::snprintf(line, sizeof line, "2001 %02d %02d 00 %.1f\n", month, day, n++ < coldDays ? cold : warm);
            text += line;
        }
    }
    return text + "2002 01 01 00 " + std::to_string(warm) + "\n";
}

struct PreSpinUpRun {
    TempDir dir;
    std::string control;
    ProcessResult result;
    std::vector<std::string> messages;

    explicit PreSpinUpRun(bool heatOn)
    {
        for (const auto& file : fs::directory_iterator(uzprofile::FixtureFolder())) {
            fs::copy_file(file.path(), dir.path() / file.path().filename());
        }
        fs::create_directory(dir.path() / "out");
        control = ReadFile(dir.path() / "basin.ctl");
        control = Replace(control, "DefaultOutputDirectory = out/\n",
                          "DefaultOutputDirectory = out/\nWriteDoubleGrids = 1\n");
        if (heatOn) control = Replace(control, "[SurfaceRoutingModel]", HeatSection() + "[SurfaceRoutingModel]");
        control = Replace(control, "10      end day\n1       end month", "31      end day\n12      end month");
        control = Replace(control, "[SpinUp]\n0\n",
                          "[SpinUp]\n2       SpinUp-switch\n1       doTemperaturePreSpinUp\n1       repeatCnt\n"
                          "0       numGrids\n");
        control = Replace(control, "4       number of standard grids\n",
                          "5       number of standard grids\nhru.asc HydrologicResponseUnits 0\n");
        for (const char* name : {"pot_transpiration0", "pot_transpiration1", "real_transpiration0",
                                 "real_transpiration1", "SurfaceEvaporationResistance", "potential_evaporation",
                                 "real_evaporation"}) {
            control = Replace(control, std::string(name) + ".asc " + name + " 0 0\n2\n",
                              std::string(name) + ".asc " + name + " 0 0\n0\n");
        }
        control = Replace(control, "albedo.asc albedo 0 0.2\n2\n", "albedo.asc albedo 0 0.2\n0\n");
        Write("hru.asc", BasinGrid([](int row, int column) { return row * 10.0 + column; }));
        Write("temperature.txt", StationFile("temperature", 150, -10.0, 5.0));
        Write("precipitation.txt", StationFile("precipitation", 0, 0.0, 0.0));
    }
    void Write(const std::string& name, const std::string& text) const { WriteFile(dir.path() / name, text); }
    void Run()
    {
        Write("basin.ctl", control);
        const ScopedEnvironment threads("OMP_NUM_THREADS", "2");
        result = RunProcess(ProgramPath("orvanvzo64"), {"basin.ctl"}, dir.path(), {}, 600);
        messages = DiagMessageLines(dir.path() / "Orvan_Diag.xml");
    }
    fs::path Out(const std::string& name) const { return dir.path() / "out" / name; }
    bool Logged(const std::string& line) const
    {
        return std::find(messages.begin(), messages.end(), line) != messages.end();
    }
    std::string FirstFatal() const
    {
        const auto at = std::find_if(messages.begin(), messages.end(),
                                     [](const std::string& l) { return l.find("level=\"0\"") != std::string::npos; });
        return at == messages.end() ? std::string() : *at;
    }
};

// Levels 0..6 of cell (row, column) of a written stack of the basin.
std::vector<double> Levels(const std::vector<double>& stack, int row, int column)
{
    const size_t base = static_cast<size_t>(((row - 1) * 8 + column - 1) * 7);
    if (stack.size() < base + 7) return {};
    return {stack.begin() + static_cast<std::ptrdiff_t>(base), stack.begin() + static_cast<std::ptrdiff_t>(base + 7)};
}

}  // namespace

TEST(UzPreSpinUpRun, DegreeDaysAndPermafrostProfileOfAYear)
{
    PreSpinUpRun run(true);
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out << run.FirstFatal();
    EXPECT_TRUE(run.Logged(DiagLine(3, "pre-SpinUp reached end of defined time range. Soil-temperatures are going "
                                       "to be set now.")));

    const std::vector<double> freezing = BinaryValues(run.Out("FreezingDegreeDays"));
    const std::vector<double> thawing = BinaryValues(run.Out("thawingDegreeDays"));
    const std::vector<double> annual = BinaryValues(run.Out("AnnualTemperature"));
    const std::vector<double> stack = BinaryValues(run.Out("Soil_Temperature_Stack"));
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
    const std::vector<double> day1 = Levels(BinaryValues(run.Out("temp_20010101.000")), 3, 3);
    ASSERT_EQ(day1.size(), 7u);
    for (int k = 4; k <= 5; ++k) EXPECT_NEAR(day1[k], profile[k - 1], 0.1) << k;
    EXPECT_GT(day1[6], profile[5]);
    EXPECT_LT(day1[6], 0.0);
    EXPECT_LT(day1[1], profile[0]);
}

TEST(UzPreSpinUpRun, HeatTransferOffStopsWith1040)
{
    PreSpinUpRun run(false);
    run.Run();
    EXPECT_EQ(run.result.exitStatus, err::kPreSpinUpWithoutHeat % 256) << run.result.out;
    EXPECT_EQ(run.result.exitStatus, 16);
    EXPECT_TRUE(run.Logged(
        DiagLine(0, "heat transfer model not active in unsatzon_model. This is required for pre-SpinUp!")))
        << run.FirstFatal();
    EXPECT_FALSE(fs::exists(run.Out("FreezingDegreeDays")));
}

}  // namespace uz_prespinup_run_test
