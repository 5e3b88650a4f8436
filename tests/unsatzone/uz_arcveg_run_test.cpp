// orvanvzo64 with the vegetation coupling on the fixture uz-profile: heat
// transfer (method 11), "[ArcVegIntegration]" 1 with the window days 1 to
// 11, waiting period 7, one climate zone and five growing periods,
// AVLUSEType 1, AVLayerCnt 2, dry density 1; an "isArcVegType" soil, a land
// use with BNratio 10, MaxBio 1000, Retran 0.5, FoliarProp 0.5, PropN 0.02,
// Senesce 0.1, no seedlings and uptake efficiency 1; biomass 100 and
// retranslocated nitrogen 2 everywhere, ice wedges below the column; eleven
// daily steps at 5 deg C without snow model and soil sealing. Then the
// failures: multilayer settings without ArcVeg lists, no biomass grid, and
// more growing periods than AVNumPGPs; and members of a response unit
// taking the coupling grids of their master.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/unsatzone/heat_section.h"
#include "tests/unsatzone/uz_profile.h"
#include "tests/unsatzone/uz_run_support.h"

namespace uz_arcveg_run_test {

using testsupport::DiagLine;
using testsupport::ProgramRun;
using uzprofile::BasinGrid;
using uzprofile::Replace;

namespace {

std::string HeatSection()
{
    return uzheat::HeatTransferSection(11, "2001");
}

// The section with `periods` growing periods allowed; every grid and stack
// written at the end of the run (write mode 3).
std::string ArcVegSection(int periods)
{
    std::string text = "[ArcVegIntegration]\n1       switch\n1       start day\n11      end day\n7       waiting\n1 " +
                       std::to_string(periods) + "     climate zones and periods\n";
    for (int p = 1; p <= periods; ++p) text += p < periods ? "0 " : "0\n";
    text += "1       AVActClim\n1       AVLUSEType\n2       AVLayerCnt\n1       AVSoilDryDensity\n";
    for (const char* name : {"excess.stk", "gdd.grd", "inmax.grd", "inhlp.stk", "tdavg.grd", "indavg.grd",
                             "snowfree.grd", "pgp.grd", "inscal.stk", "nmin.stk", "nmintot.grd", "son.grd"}) {
        text += std::string(name) + "\n3\n";
    }
    return text;
}

// The fixture with heat transfer and the vegetation coupling of `periods`
// growing periods, eleven days at 5 deg C without rain, the grids in double
// precision; two threads.
void ArcVeg(ProgramRun& run, int periods = 5)
{
    run.threads = "2";
    uzruns::WriteDoubleGrids(run);
    run.Edit("[SurfaceRoutingModel]", HeatSection() + "[SurfaceRoutingModel]");
    run.Edit("10      end day", "11      end day");
    run.Edit("hgeo.stk\n0\n", "hgeo.stk\n3\n");
    run.Edit("4       number of standard grids\n",
             "9       number of standard grids\n"
             "avfrac.asc ArcVeg_Fraction_1 0\navbio.asc ArcVeg_Biomass_1 0\n"
             "avret.asc ArcVeg_Retrans_1 0\niwu.asc IceWedgeUpperDepth 0\niwl.asc IceWedgeLowerDepth 0\n");
    run.Edit("psi_FC = 345;", "psi_FC = 345; isArcVegType = 1;");
    run.Edit("AltDep = 0 0 0 0;\n",
             "AltDep = 0 0 0 0;\n  ArcVegBNratio = 10; ArcVegMaxBio = 1000; ArcVegRetran = 0.5; "
             "ArcVegFoliarProp = 0.5;\n  ArcVegPropN = 0.02; ArcVegSenesce = 0.1; ArcVegSeedMaxProb = 0 0 "
             "0 0 0 0 0;\n  ArcVegUptakeEfficiency = 1 1 1 1 1;\n");
    run.control += ArcVegSection(periods);
    uzruns::WithoutEvapotranspirationOutput(run);
    run.Write("temperature.txt", uzruns::DailyStation("temperature", 12, [](int) { return 5.0; }));
    run.Write("precipitation.txt", uzruns::DailyStation("precipitation", 12, [](int) { return 0.0; }));
    run.Write("avfrac.asc", BasinGrid([](int, int) { return 1.0; }));
    run.Write("avbio.asc", BasinGrid([](int, int) { return 100.0; }));
    run.Write("avret.asc", BasinGrid([](int, int) { return 2.0; }));
    run.Write("iwu.asc", BasinGrid([](int, int) { return 5.0; }));
    run.Write("iwl.asc", BasinGrid([](int, int) { return 6.0; }));
}

// Value of cell (row, column) at `level` of a grid (levels 1) or stack
// (levels 0..highest) of the 8 x 6 basin.
double At(const std::vector<double>& values, int row, int column, int level = 0, int highest = 0)
{
    const size_t index = static_cast<size_t>(((row - 1) * 8 + column - 1) * (highest + 1) + level);
    return index < values.size() ? values[index] : -1e300;
}

}  // namespace

TEST(UzArcVegRun, ElevenDaysGrowTheTundraAndThickenTheTopLayers)
{
    ProgramRun run(uzprofile::FixtureFolder());
    ArcVeg(run);
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out << run.FirstFatal();
    EXPECT_EQ(run.Count(3, "ArcVeg Core runs now"), 1);
    // In step 11, the first step after the window, and in no other.
    const auto step11 = std::find(run.messages.begin(), run.messages.end(),
                                  DiagLine(4, "      unsatzon_model 11.1.2001 0. h (time of meteo data)"));
    ASSERT_NE(step11, run.messages.end());
    ASSERT_NE(step11 + 1, run.messages.end());
    EXPECT_EQ(*(step11 + 1), DiagLine(3, "ArcVeg Core runs now"));
    const std::vector<std::string> warnings = run.LinesOfLevel(2);
    ASSERT_EQ(warnings.size(), 2u) << run.result.out;
    EXPECT_NE(warnings[0].find("snow_storage_total"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("DirectRunoffSiltingUp"), std::string::npos) << warnings[1];

    EXPECT_DOUBLE_EQ(At(run.OutValues("gdd.grd"), 3, 3), 15.0);
    EXPECT_DOUBLE_EQ(At(run.OutValues("pgp.grd"), 3, 3), 2.0);
    EXPECT_DOUBLE_EQ(At(run.OutValues("inscal.stk"), 3, 3, 1, 1), 1.0);
    EXPECT_DOUBLE_EQ(At(run.OutValues("nmintot.grd"), 3, 3), 0.0);
    EXPECT_NEAR(At(run.OutValues("son.grd"), 3, 3), 0.672, 1e-12);
    for (int k = 0; k <= 5; ++k) EXPECT_DOUBLE_EQ(At(run.OutValues("nmin.stk"), 3, 3, k, 5), 0.0) << "level " << k;
    const std::vector<double> heads = run.OutValues("hgeo.stk");
    EXPECT_NEAR(At(heads, 3, 3, 0, 6), 503.008, 1e-9);
    EXPECT_NEAR(At(heads, 3, 3, 1, 6), 502.905333333333, 1e-9);
    EXPECT_NEAR(At(heads, 3, 3, 2, 6), 502.7, 1e-9);
    EXPECT_NEAR(At(heads, 3, 3, 3, 6), 502.4, 1e-9);
    // The helper stack has levels 0..8, every value 0 without inundation.
    EXPECT_EQ(run.OutValues("inhlp.stk").size(), 48u * 9u);
}

// The biomass and retranslocation grids are standard grids: their new
// values reach the output through the standard-grid writer.
TEST(UzArcVegRun, BiomassAndRetranslocationOfTheStandardGrids)
{
    ProgramRun run(uzprofile::FixtureFolder());
    ArcVeg(run);
    run.Edit("avbio.asc ArcVeg_Biomass_1 0\navret.asc ArcVeg_Retrans_1 0\n",
             "avbio.asc ArcVeg_Biomass_1 0 writecode = 3 outname = bio.grd\n"
             "avret.asc ArcVeg_Retrans_1 0 writecode = 3 outname = ret.grd\n");
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out << run.FirstFatal();
    EXPECT_NEAR(At(run.OutValues("bio.grd"), 3, 3), 108.0, 1e-12);
    EXPECT_NEAR(At(run.OutValues("ret.grd"), 3, 3), 0.528, 1e-12);
}

TEST(UzArcVegRun, FailuresOfTheSettingsGridsAndGrowingPeriods)
{
    struct Case {
        const char* name;
        int periods;
        std::string (*edit)(std::string);
        int code;
        std::string message;
    } cases[] = {
        {"multilayer land use without ArcVeg lists", 5,
         [](std::string c) { return c + "[multilayer_landuse]\n1\n1 meadow_only { Landuse_Layers = 1;\n}\n"; },
         err::kArcVegFractions,
         "ERROR in initializing atcVeg: [ArcVegIntegration] is active but there are no or not all fraction and/or "
         "biomass and/or retrans grids found as standard grids (ArcVeg_Fraction_1..n and ArcVeg_Biomass_1...n "
         "according to the number of land use layers)"},
        {"no biomass grid", 5,
         [](std::string c) {
             c = Replace(c, "9       number of standard grids\n", "8       number of standard grids\n");
             return Replace(c, "avbio.asc ArcVeg_Biomass_1 0\n", "");
         },
         err::kArcVegFractions,
         "ERROR in initializing ArcVeg: [ArcVegIntegration] is active but there are no or not all biomass grids "
         "found as standard grids (ArcVeg_Biomass_1..n according to the number of land use layers)"},
        {"two periods, one allowed", 1, [](std::string c) { return c; }, err::kArcVegPGPCount,
         "ArcVeg actual PGP 2count is larger than allowed in the control file (AVNumPGPs = 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run(uzprofile::FixtureFolder());
        ArcVeg(run, c.periods);
        run.control = c.edit(run.control);
        run.Run();
        EXPECT_EQ(run.result.exitStatus, c.code & 0xff) << run.result.out;
        EXPECT_EQ(run.FirstFatal(), DiagLine(0, c.message));
    }
}

// Response units: cells (3, 3) and (3, 4) form one unit, (3, 3) its master.
// The member's soil is no ArcVeg type, so its core leaves "AVPGP" at 0; in
// step 12 it takes the master's 2 with the other coupling grids.
TEST(UzArcVegRun, ResponseUnitMembersTakeTheMastersCouplingGrids)
{
    ProgramRun run(uzprofile::FixtureFolder());
    ArcVeg(run);
    run.Edit("11      end day\n1       end month", "12      end day\n1       end month");
    run.Edit("[SpinUp]\n0\n",
             "[SpinUp]\n1       SpinUp-switch\n0       doTemperaturePreSpinUp\n1       repeatCnt\n"
             "0       numGrids\n");
    run.Edit("9       number of standard grids\n",
             "10      number of standard grids\nhru.asc HydrologicResponseUnits 0\n");
    run.Edit("1       number of soil types", "2       number of soil types");
    run.Edit("[zone_grid]",
             "2 loam_plain method MultipleHorizons {\n  layers = 1 1 1 1 1 1;\n  ksat = 1e-5; theta_sat = "
             "0.43; theta_res = 0.078; alpha = 3.6; Par_n = 1.56; Par_tau = 0.5;\n  psi_FC = 345;\n  "
             "thickness = 0.1 0.2 0.3 0.4 0.5 0.5;\n}\n[zone_grid]");
    run.Write("soil.asc", BasinGrid([](int r, int c) { return r == 3 && c == 4 ? 2.0 : 1.0; }));
    run.Write("hru.asc", BasinGrid([](int r, int c) { return r == 3 && c == 4 ? 33.0 : r * 10.0 + c; }));
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out << run.FirstFatal();
    const std::vector<double> periods = run.OutValues("pgp.grd");
    EXPECT_DOUBLE_EQ(At(periods, 3, 3), 2.0);
    EXPECT_DOUBLE_EQ(At(periods, 3, 4), 2.0);
    EXPECT_DOUBLE_EQ(At(run.OutValues("gdd.grd"), 3, 4), 15.0);
}

}  // namespace uz_arcveg_run_test
