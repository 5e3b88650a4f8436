// orvanvzo64 with layered snow on the fixture uz-profile: heat transfer
// (method 11), "[LayeredSnowModel]" with dWaterHoldingCapacity 0.1 and one
// snow type of three layers of 0.1 m (DryDensity 100, theta_s 0.9, theta_r
// 0.02, alpha 10, n 2, ksat 1e-4), the snow model on (temperature index,
// DDF 3), daily steps: a dry day at -5 deg C, five days of 10 mm at -5 deg
// C, then ten dry days at +5 deg C. No evapotranspiration, no base flow.
// After every step, in every domain cell: the snow model's solid storage is
// level 0 of the solid stack and the sum of its layers, the total is solid
// plus liquid, and the water balance holds; the bytes written are the same
// with 1 and 4 threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/unsatzone/heat_section.h"
#include "tests/unsatzone/uz_profile.h"
#include "tests/unsatzone/uz_run_support.h"

namespace layered_snow_run_test {

using testsupport::ProgramRun;
using uzprofile::InDomain;
using uzprofile::Replace;

namespace {

constexpr int kDays = 16;
constexpr int kLevels = 4;  // snow stack levels 0..3
constexpr int kSoilLayers = 6;
// "Soil_SE_Stack": levels 0..6 of the soil, then the three snow layers.
constexpr int kShareLevels = kSoilLayers + kLevels;

// The liquid-share stack "Soil_SE_Stack" written every step as se.stk.
std::string HeatSection()
{
    return uzheat::HeatTransferSection(11, "0", 0, 0, 2);
}

std::string LayeredSnowSections()
{
    std::string text = "[LayeredSnowModel]\n1       switch\n1       method\n400\n500\n0       dTOffsetFreshSnow\n0       "
                       "dDrainageDensitiySnow\n0.1     dWaterHoldingCapacity\n0       dSEeffectiveness\n1       "
                       "dSEeffectivenessSoil\n";
    // The solid, liquid and thickness stacks and the upper index written
    // every step; the others never.
    const char* files[] = {"swes.stk", "swel.stk", "tsno.stk", "thsn.stk", "hhsn.stk",
                           "hgsn.stk", "qusn.stk", "thik.stk", "dens.stk", "uppr.grd"};
    for (int i = 0; i < 10; ++i) text += std::string(files[i]) + (i < 2 || i >= 7 ? "\n2\n" : "\n0\n");
    return text + "[LayeredSnowProperties]\n1       number of snow types\n1 snow method MultipleHorizons {\n  "
                  "layers = 1 1 1;\n  ksat = 1e-4; theta_sat = 0.9; theta_res = 0.02; alpha = 10; Par_n = 2; "
                  "Par_tau = 0.5;\n  thickness = 0.1; DryDensity = 100;\n}\n";
}

std::string SnowSection()
{
    std::string text = "[snow_model]\n1       flow control parameter\n1440    time interval [min]\n1       method\n"
                       "1       transzone [K]\n0       T0R\n0       T0\n0.1     CWH\n0.5     CRFR\n3       DDF\n"
                       "3       c0\n3       c1\n0.01    z0\n1       RMFMIN\n3       RMFMAX\n0.4     ALBsnow_min\n"
                       "0.85    ALBsnow_max\n";
    // rain, snow, days, age (grid, code, statistics), albedo statistics,
    // outflow, melt, then solid, liquid, their statistics, total.
    text += "rain.grd\n0\nrain.stat 0\nsnow.grd\n0\nsnow.stat 0\nsnowdays.grd\n0\nsnowdays.stat 0\nsnowage.grd\n0\n"
            "snowage.stat 0\nalbedo.stat 0\nsout.grd\n0\nsout.stat 0\nmelt.grd\n2\nmelt.stat 0\n"
            "ssol.grd\n2\nsliq.grd\n2\nsnowstorage.stat 0\nstot.grd\n2\n0       readgrid\n";
    return text;
}

double Precipitation(int day) { return day >= 2 && day <= 6 ? 10.0 : 0.0; }
double Temperature(int day) { return day <= 6 ? -5.0 : 5.0; }

// The fixture with heat transfer, layered snow and the snow model, the
// stations of the sixteen days (and one more) and the soil's storage and
// runoff grids written every step.
void LayeredSnow(ProgramRun& run)
{
    uzruns::WriteDoubleGrids(run);
    run.Edit("10      end day", std::to_string(kDays) + "      end day");
    run.Edit("[snow_model]\n0       flow control parameter (0 = off)\n1440    time interval [min]\n", SnowSection());
    run.Edit("[SurfaceRoutingModel]", HeatSection() + LayeredSnowSections() + "[SurfaceRoutingModel]");
    // SB_2_grid, directflow, interflow and baseflow every step.
    run.Edit("sb1.grd\n0\n", "sb1.grd\n2\n");
    run.Edit("qd.grd\n0\n", "qd.grd\n2\n");
    run.Edit("qi.grd\n0\n", "qi.grd\n2\n");
    run.Edit("baseflow.grd\n0\n", "baseflow.grd\n2\n");
    run.Write("temperature.txt", uzruns::DailyStation("temperature", kDays + 1, Temperature));
    run.Write("precipitation.txt", uzruns::DailyStation("precipitation", kDays + 1, Precipitation));
}

// The dated files of an output, in date order (the end copy left out).
std::vector<std::vector<double>> Series(const ProgramRun& run, const std::string& prefix)
{
    std::vector<std::vector<double>> values;
    for (const std::string& name : run.OutNames(prefix + "_2001")) values.push_back(run.OutValues(name));
    return values;
}

size_t Cell(int row, int column) { return static_cast<size_t>((row - 1) * 8 + column - 1); }

}  // namespace

TEST(LayeredSnowRun, StoragesAgreeAndWaterIsConservedForAnyThreadCount)
{
    ProgramRun one(uzprofile::FixtureFolder());
    LayeredSnow(one);
    one.threads = "1";
    one.Run();
    ASSERT_EQ(one.result.exitStatus, 0) << one.result.out << one.result.err;

    const auto solidStack = Series(one, "swes");
    const auto liquidStack = Series(one, "swel");
    const auto solid = Series(one, "ssol");
    const auto liquid = Series(one, "sliq");
    const auto total = Series(one, "stot");
    const auto profile = Series(one, "sb1");
    const auto direct = Series(one, "qd");
    const auto inter = Series(one, "qi");
    const auto base = Series(one, "baseflow");
    const auto thickness = Series(one, "thik");
    const auto upper = Series(one, "uppr");
    const auto melt = Series(one, "melt");
    const auto share = Series(one, "se");
    for (const auto* series :
         {&solidStack, &liquidStack, &solid, &liquid, &total, &profile, &direct, &inter, &base, &share}) {
        ASSERT_EQ(series->size(), static_cast<size_t>(kDays));
    }

    int withSnow = 0;
    for (int row = 1; row <= 6; ++row) {
        for (int column = 1; column <= 8; ++column) {
            if (!InDomain(row, column)) continue;
            const size_t c = Cell(row, column);
            double precipitation = 0.0;
            double runoff = 0.0;
            for (int step = 0; step < kDays; ++step) {
                SCOPED_TRACE("day " + std::to_string(step + 1) + ", cell " + std::to_string(row) + " " +
                             std::to_string(column));
                const auto s = static_cast<size_t>(step);
                const std::vector<double>& levels = solidStack[s];
                ASSERT_EQ(levels.size(), 48u * kLevels);
                const double* L = &levels[c * kLevels];
                const double* W = &liquidStack[s][c * kLevels];
                EXPECT_NEAR(solid[s][c], L[0], 1e-9);
                EXPECT_NEAR(L[0], L[1] + L[2] + L[3], 1e-9);
                EXPECT_NEAR(liquid[s][c], W[0], 1e-9);
                EXPECT_NEAR(total[s][c], solid[s][c] + liquid[s][c], 1e-9);
                if (L[0] > 0.0) ++withSnow;
                // The snow layers' liquid shares follow the soil's: a share
                // where the layer holds snow, -9999 where it is empty.
                ASSERT_EQ(share[s].size(), 48u * kShareLevels);
                const double* S = &share[s][c * kShareLevels];
                for (int d = 1; d < kLevels; ++d) {
                    const double value = S[kSoilLayers + d];
                    if (L[d] > 0.0) {
                        EXPECT_GE(value, 0.0) << "snow layer " << d;
                        EXPECT_LE(value, 1.0) << "snow layer " << d;
                    } else {
                        EXPECT_EQ(value, -9999.0) << "snow layer " << d;
                    }
                }
                // From the end of the first (dry, cold) day on.
                if (step == 0) continue;
                precipitation += Precipitation(step + 1);
                runoff += direct[s][c] + inter[s][c] + base[s][c];
                const double stored = total[s][c] - total[0][c] + profile[s][c] - profile[0][c];
                EXPECT_NEAR(precipitation, stored + runoff, 1e-6);
            }
            // Cold snow stays snow: after three days of 10 mm at -5 deg C
            // the pack holds all 30 mm as ice, nothing melted or drained
            // into the soil.
            EXPECT_NEAR(total[3][c], 30.0, 0.1);
            EXPECT_EQ(liquid[3][c], 0.0);
            EXPECT_EQ(melt[3][c], 0.0);
            EXPECT_NEAR(profile[3][c], profile[0][c], 0.1);
            // The pack has melted completely by the end: every layer empty,
            // no layer holds snow.
            EXPECT_EQ(solid.back()[c], 0.0);
            for (int d = 1; d < kLevels; ++d) EXPECT_EQ(thickness.back()[c * kLevels + static_cast<size_t>(d)], -9999.0);
            EXPECT_EQ(upper.back()[c], 4.0);
        }
    }
    EXPECT_GT(withSnow, 0);

    ProgramRun four(uzprofile::FixtureFolder());
    LayeredSnow(four);
    four.threads = "4";
    four.Run();
    ASSERT_EQ(four.result.exitStatus, 0) << four.result.out;
    testsupport::ExpectSameOutBytes(one, four);
}

// The refusals of the start-up as the program reports them: exit status
// (the code's low byte) and the entry; the entry of each is checked in full
// in layered_snow_test.cpp.
TEST(LayeredSnowRun, StartUpRefusals)
{
    const std::string types3 = "layers = 1 1 1;";
    struct Case {
        const char* name;
        void (*edit)(std::string&);
        int status;
        int level;
        std::string entry;
    } cases[] = {
        {"heat transfer off", [](std::string& c) { c = Replace(c, HeatSection(), ""); }, 1041 & 0xff, 4,
         "ERROR:\n-----------------\n Error in model configuration: when using [LayeredSnowModel], [heat_transfer] "
         "must be used as well.\nIt is currently not implemented to rout water through the snow without accounting\n"
         "for the temperature of the snow pack. So you need to either switch heat_transfer on or LayeredSnowModel "
         "off\n-----------------\n"},
        {"snow types of 3 and 4 layers",
         [](std::string& c) {
             c = Replace(c, "1       number of snow types\n", "2       number of snow types\n");
             c = Replace(c, "DryDensity = 100;\n}\n",
                         "DryDensity = 100;\n}\n2 deep method MultipleHorizons {\n  layers = 1 1 1 1;\n  ksat = 1e-4; "
                         "theta_sat = 0.9; theta_res = 0.02; alpha = 10; Par_n = 2; thickness = 0.1;\n}\n");
         },
         30, 0,
         "the numbers of snow layers has to be equal for all snow types\n(here: snow type 2: 4 layers, but snow type "
         "1: 3 layers)\n\n"},
        {"old-style entry",
         [](std::string& c) { c = Replace(c, "1 snow method MultipleHorizons {", "1 snow 0.9 0.02 10 2\n1 {"); }, 30, 0,
         "entries in [LayeredSnowProperties] must use the MultipleHorizons syntax, i.e. no very-old-style soil table "
         "entries are allowed here\n\n"},
        {"no closing brace at the end of the file",
         [](std::string& c) {
             const size_t from = c.find("[LayeredSnowProperties]");
             const size_t to = c.find("[SurfaceRoutingModel]");
             const std::string section = c.substr(from, to - from);
             c.erase(from, to - from);
             c += section.substr(0, section.find("}"));
         },
         30, 0, "snow type 1 in [LayeredSnowProperties] has no closing \"}\""},
        {"snow model off: no rain_fraction",
         [](std::string& c) { c = Replace(c, SnowSection(), "[snow_model]\n0       flow control parameter\n1440\n"); }, 33,
         0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run(uzprofile::FixtureFolder());
        LayeredSnow(run);
        c.edit(run.control);
        run.threads = "2";
        run.Run();
        EXPECT_EQ(run.result.exitStatus, c.status) << run.result.out;
        const auto& messages = run.messages;
        const std::string wanted = c.entry.empty() ? std::string("rain_fraction") : testsupport::DiagLine(c.level, c.entry);
        const bool found = std::any_of(messages.begin(), messages.end(), [&](const std::string& m) {
            return c.entry.empty() ? m.find(wanted) != std::string::npos && m.find("level=\"0\"") != std::string::npos
                                   : m == wanted;
        });
        std::string logged;
        for (const std::string& m : messages) logged += m + "\n";
        EXPECT_TRUE(found) << logged;
    }
}

// One response unit over the whole basin: only its master (2, 2) is
// solved, every other cell takes the master's pack.
TEST(LayeredSnowRun, ResponseUnitMembersTakeTheMastersPack)
{
    ProgramRun run(uzprofile::FixtureFolder());
    LayeredSnow(run);
    run.Edit("4       number of standard grids\n",
             "5       number of standard grids\nhru.asc HydrologicResponseUnits 0\n");
    run.Edit("[SpinUp]\n0\n",
             "[SpinUp]\n1       SpinUp-switch\n0       doTemperaturePreSpinUp\n1       repeatCnt\n"
             "0       numGrids\n");
    run.Write("hru.asc",
              uzprofile::BasinGrid([](int row, int column) { return InDomain(row, column) ? 1.0 : -9999.0; }));
    run.threads = "2";
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    const auto solid = Series(run, "swes");
    const auto thickness = Series(run, "thik");
    ASSERT_GE(solid.size(), 4u);
    const size_t master = Cell(2, 2);
    for (int row = 2; row <= 5; ++row) {
        for (int column = 2; column <= 7; ++column) {
            if (!InDomain(row, column)) continue;
            for (size_t day : {1u, 3u}) {
                for (size_t level = 0; level < kLevels; ++level) {
                    EXPECT_EQ(solid[day][Cell(row, column) * kLevels + level], solid[day][master * kLevels + level])
                        << row << " " << column << " day " << day + 1 << " level " << level;
                    EXPECT_EQ(thickness[day][Cell(row, column) * kLevels + level],
                              thickness[day][master * kLevels + level]);
                }
            }
        }
    }
    EXPECT_GT(solid[3][master * kLevels], 0.0);
}

}  // namespace layered_snow_run_test
