// The vegetation coupling of the soil-water model on the fixture uz-profile
// with heat transfer on and "[ArcVegIntegration]" 1 (window days 1..11,
// waiting period 7, five periods, AVLUSEType 1, AVLayerCnt 2, dry density
// 1), the air at 5 deg C as a standard grid, biomass 100 and retranslocated
// nitrogen 2 in every cell: the grids registered at start-up, the season
// and the core driven through RunArcVegCore (the surface of the elevation
// grid too), the reset only on the start day, a window over the new year,
// the standard-grid failures, the state read with readgrid 3, the excess
// ice in the inundation scaling and the seedling draws of the C library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "tests/unsatzone/heat_section.h"
#include "tests/unsatzone/uz_profile.h"

namespace arcveg_grids_test {

using uzprofile::BasinGrid;
using uzprofile::BasinStack;
using uzprofile::InDomain;
using uzprofile::kNodata;
using uzprofile::Replace;
using uzprofile::UzProfile;

namespace {

const std::string kStandardCount = "4       number of standard grids\n";

std::string HeatSection()
{
    return uzheat::HeatTransferSection(11, "2001");
}

struct Window {
    int start = 1;
    int end = 11;
    int periods = 5;
};

std::string ArcVegSection(const Window& w)
{
    std::string text = "[ArcVegIntegration]\n1       switch\n" + std::to_string(w.start) + "       start day\n" +
                       std::to_string(w.end) + "      end day\n7       waiting period\n1 " +
                       std::to_string(w.periods) + "     climate zones and periods\n";
    for (int p = 1; p <= w.periods; ++p) text += p < w.periods ? "0 " : "0\n";
    text += "1       AVActClim\n1       AVLUSEType\n2       AVLayerCnt\n1       AVSoilDryDensity\n";
    for (const char* name : {"excess.stk", "gdd.grd", "inmax.grd", "inhlp.stk", "tdavg.grd", "indavg.grd",
                             "snowfree.grd", "pgp.grd", "inscal.stk", "nmin.stk", "nmintot.grd", "son.grd"}) {
        text += std::string(name) + "\n0\n";
    }
    return text;
}

const char* kLanduseKeys =
    "  ArcVegBNratio = 10; ArcVegMaxBio = 1000; ArcVegRetran = 0.5; ArcVegFoliarProp = 0.5; ArcVegPropN = 0.02;\n"
    "  ArcVegSenesce = 0.1; ArcVegSeedMaxProb = 0 0 0 0 0 0 0; ArcVegUptakeEfficiency = 1 1 1 1 1;\n";

// The fixture with the coupling on; `grids` are the ArcVeg and ice-wedge
// standard grids (all by default).
void SwitchArcVegOn(UzProfile& run, const Window& window = {},
                    std::vector<std::string> grids = {"avfrac.asc ArcVeg_Fraction_1 0", "avbio.asc ArcVeg_Biomass_1 0",
                                                      "avret.asc ArcVeg_Retrans_1 0",
                                                      "iwu.asc IceWedgeUpperDepth 0", "iwl.asc IceWedgeLowerDepth 0"})
{
    run.control = Replace(run.control, "[SurfaceRoutingModel]", HeatSection() + "[SurfaceRoutingModel]");
    grids.insert(grids.begin(), "air.asc temperature 0");
    std::string text = std::to_string(4 + grids.size()) + "       number of standard grids\n";
    for (const std::string& line : grids) text += line + "\n";
    run.control = Replace(run.control, kStandardCount, text);
    run.control = Replace(run.control, "psi_FC = 345;", "psi_FC = 345; isArcVegType = 1;");
    run.control = Replace(run.control, "AltDep = 0 0 0 0;\n", std::string("AltDep = 0 0 0 0;\n") + kLanduseKeys);
    run.control += ArcVegSection(window);
    run.Write("air.asc", BasinGrid([](int, int) { return 5.0; }));
    run.Write("avfrac.asc", BasinGrid([](int, int) { return 1.0; }));
    run.Write("avbio.asc", BasinGrid([](int, int) { return 100.0; }));
    run.Write("avret.asc", BasinGrid([](int, int) { return 2.0; }));
    run.Write("iwu.asc", BasinGrid([](int, int) { return 5.0; }));
    run.Write("iwl.asc", BasinGrid([](int, int) { return 6.0; }));
}

ModelDate Day(int year, int month, int day) { return ModelDate{year, month, day, 0, 0}; }

int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(ArcVegGrids, RegisteredAtStartUpWithTwoWarnings)
{
    UzProfile run;
    SwitchArcVegOn(run);
    ASSERT_EQ(run.Build(UnsatzonStartup::Complete), -1) << run.console.str();
    struct Expect {
        const char* name;
        int levels;  // highest level index; 0 for a grid
    } expected[] = {{"AVINHLP", 8}, {"AVGDD", 0},    {"AVINMAX7DAVG", 0}, {"AVTDAVG", 0},  {"AVINDAVG", 0},
                    {"AVSNOWFREE", 0}, {"AVSON", 0}, {"AVPGP", 0},        {"AVINSCAL", 1}, {"AVNMINTOT", 0},
                    {"AVNMIN", 5}};
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.name);
        const int index = run.IndexOf(e.name);
        ASSERT_GT(index, 0);
        EXPECT_EQ(run.table[index].levelCount, e.levels);
        for (int row = 1; row <= 6; ++row) {
            for (int column = 1; column <= 8; ++column) {
                const double expect = InDomain(row, column) ? 0.0 : kNodata;
                if (e.levels == 0) {
                    EXPECT_EQ(run.table[index].data[row][column], expect);
                } else {
                    for (int k = 0; k <= e.levels; ++k) EXPECT_EQ(run.table[index].stack[row][column][k], expect);
                }
            }
        }
    }
    // The grids of the step line up in table order.
    EXPECT_LT(run.IndexOf("AVINHLP"), run.IndexOf("AVSON"));
    EXPECT_LT(run.IndexOf("AVSON"), run.IndexOf("baseflow"));
    EXPECT_LT(run.IndexOf("drainage_flow") > 0 ? run.IndexOf("drainage_flow") : run.IndexOf("infiltration_saturation"),
              run.IndexOf("AVPGP"));
    EXPECT_EQ(run.table[run.IndexOf("AVGDD")].fileName.value_or(""), "gdd.grd");
    const std::string console = run.console.str();
    EXPECT_EQ(Count(console, "ArcVeg in unsatzon_model: "), 2) << console;
    EXPECT_NE(console.find("\"snow_storage_total\""), std::string::npos);
    EXPECT_NE(console.find("\"DirectRunoffSiltingUp\""), std::string::npos);
    EXPECT_EQ(console.find("not available"), std::string::npos);
}

// Eleven daily steps at 5 deg C: the season collects days 1..10, the core
// runs once on day 11 and the top two layers share 0.008 m 1:2.
TEST(ArcVegGrids, SeasonAndCoreOfElevenDays)
{
    UzProfile run;
    SwitchArcVegOn(run);
    ASSERT_EQ(run.Build(), -1) << run.console.str();
    for (int day = 1; day <= 10; ++day) run.soil->RunArcVegCore(Day(2001, 1, day));
    EXPECT_DOUBLE_EQ(run.Grid("AVGDD")[3][3], 15.0);
    EXPECT_DOUBLE_EQ(run.Grid("AVSNOWFREE")[3][3], 1.0);
    EXPECT_EQ(Count(run.console.str(), "ArcVeg Core runs now"), 0);
    EXPECT_DOUBLE_EQ(run.Grid("ArcVeg_Biomass_1")[3][3], 100.0);

    run.soil->RunArcVegCore(Day(2001, 1, 11));
    EXPECT_EQ(Count(run.console.str(), "ArcVeg Core runs now"), 1);
    for (int row = 1; row <= 6; ++row) {
        for (int column = 1; column <= 8; ++column) {
            if (!InDomain(row, column)) continue;
            SCOPED_TRACE(std::to_string(row) + "," + std::to_string(column));
            EXPECT_DOUBLE_EQ(run.Grid("AVPGP")[row][column], 2.0);
            EXPECT_DOUBLE_EQ(run.Stack("AVINSCAL")[row][column][1], 1.0);
            EXPECT_DOUBLE_EQ(run.Grid("AVNMINTOT")[row][column], 0.0);
            EXPECT_NEAR(run.Grid("AVSON")[row][column], 0.672, 1e-12);
            EXPECT_NEAR(run.Grid("ArcVeg_Biomass_1")[row][column], 108.0, 1e-12);
            EXPECT_NEAR(run.Grid("ArcVeg_Retrans_1")[row][column], 0.528, 1e-12);
        }
    }
    double* h = run.Stack("geodetic_heads")[3][3];
    EXPECT_NEAR(h[0], 503.008, 1e-9);
    EXPECT_NEAR(h[1], 502.905333333333, 1e-9);
    EXPECT_NEAR(h[2], 502.7, 1e-9);
    EXPECT_NEAR(h[3], 502.4, 1e-9);
    EXPECT_NEAR(run.table[2].data[3][3], 503.008, 1e-9);
    EXPECT_DOUBLE_EQ(run.table[2].data[1][1], 501.0);  // outside: untouched

    // Outside the window the grids keep their values until the next start day.
    run.soil->RunArcVegCore(Day(2001, 1, 12));
    EXPECT_DOUBLE_EQ(run.Grid("AVGDD")[3][3], 15.0);
    EXPECT_EQ(Count(run.console.str(), "ArcVeg Core runs now"), 1);
}

// The accumulators are reset only when the window is entered on its start
// day itself; a window entered later (here at day 6) keeps them.
TEST(ArcVegGrids, ResetOnlyOnTheStartDay)
{
    for (const int firstDay : {5, 6}) {
        SCOPED_TRACE("first day " + std::to_string(firstDay));
        UzProfile run;
        SwitchArcVegOn(run, Window{5, 8, 5});
        ASSERT_EQ(run.Build(), -1) << run.console.str();
        run.Grid("AVGDD")[3][3] = 99.0;
        run.Grid("AVSNOWFREE")[3][3] = 2.0;
        run.Stack("AVINHLP")[3][3][4] = 3.0;
        run.soil->RunArcVegCore(Day(2001, 1, firstDay));
        if (firstDay == 5) {
            EXPECT_DOUBLE_EQ(run.Grid("AVGDD")[3][3], 0.0);
            EXPECT_DOUBLE_EQ(run.Grid("AVSNOWFREE")[3][3], 5.0);
            EXPECT_DOUBLE_EQ(run.Stack("AVINHLP")[3][3][4], 0.0);
        } else {
            EXPECT_DOUBLE_EQ(run.Grid("AVGDD")[3][3], 99.0);
            EXPECT_DOUBLE_EQ(run.Grid("AVSNOWFREE")[3][3], 2.0);
        }
    }
}

// A window from day 300 to day 60 runs over the new year: the core runs on
// the first step with 60 <= d < 300, 1 March of the next year.
TEST(ArcVegGrids, WindowOverTheNewYear)
{
    UzProfile run;
    SwitchArcVegOn(run, Window{300, 60, 5});
    ASSERT_EQ(run.Build(), -1) << run.console.str();
    run.soil->RunArcVegCore(Day(2001, 10, 26));  // day 299: outside, nothing
    EXPECT_DOUBLE_EQ(run.Grid("AVSNOWFREE")[3][3], 0.0);
    for (const ModelDate& date : {Day(2001, 10, 27), Day(2001, 12, 31), Day(2002, 1, 1), Day(2002, 2, 28)}) {
        run.soil->RunArcVegCore(date);
    }
    EXPECT_DOUBLE_EQ(run.Grid("AVSNOWFREE")[3][3], 300.0);
    EXPECT_EQ(Count(run.console.str(), "ArcVeg Core runs now"), 0);
    run.soil->RunArcVegCore(Day(2002, 3, 1));
    EXPECT_EQ(Count(run.console.str(), "ArcVeg Core runs now"), 1);
    EXPECT_DOUBLE_EQ(run.Grid("AVPGP")[3][3], 2.0);
}

// The standard grids of the coupling: each family whole, in order, 1400;
// the coupling layer must be a land-use layer.
TEST(ArcVegGrids, StandardGridFailures)
{
    struct Case {
        const char* name;
        std::vector<std::string> grids;
        std::string message;
    } cases[] = {
        {"no fraction", {"avbio.asc ArcVeg_Biomass_1 0", "avret.asc ArcVeg_Retrans_1 0", "iwu.asc IceWedgeUpperDepth 0", "iwl.asc IceWedgeLowerDepth 0"},
         "ERROR in initializing interception: [ArcVegIntegration] is active but there are no or not all fraction "
         "grids found as standard grids (ArcVeg_Fraction_1..n according to the number of land use layers)"},
        {"no biomass", {"avfrac.asc ArcVeg_Fraction_1 0", "avret.asc ArcVeg_Retrans_1 0", "iwu.asc IceWedgeUpperDepth 0", "iwl.asc IceWedgeLowerDepth 0"},
         "ERROR in initializing ArcVeg: [ArcVegIntegration] is active but there are no or not all biomass grids "
         "found as standard grids (ArcVeg_Biomass_1..n according to the number of land use layers)"},
        {"no retrans", {"avfrac.asc ArcVeg_Fraction_1 0", "avbio.asc ArcVeg_Biomass_1 0", "iwu.asc IceWedgeUpperDepth 0", "iwl.asc IceWedgeLowerDepth 0"},
         "ERROR in initializing ArcVeg: [ArcVegIntegration] is active but there are no or not all Retrans grids "
         "found as standard grids (ArcVeg_Retrans_1..n according to the number of land use layers)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UzProfile run;
        SwitchArcVegOn(run, {}, c.grids);
        EXPECT_EQ(run.Build(), err::kArcVegFractions);
        EXPECT_NE(run.console.str().find(c.message), std::string::npos) << run.console.str();
    }

    // Two land-use entries, one land-use layer: AVLUSEType 2 has no biomass.
    UzProfile run;
    SwitchArcVegOn(run);
    run.control = Replace(run.control, "1       number of land-use entries\n", "2       number of land-use entries\n");
    run.control = Replace(run.control, "[soil_table]",
                          "2 moss method VariableDayCount {\n  RootDist = 1; TReduWet = 0.9; HReduDry = 3; JulDays = 1 "
                          "366;\n  Albedo = 0.2 0.2; rsc = 80 80; LAI = 2 2; Z0 = 0.1 0.1;\n  VCF = 0.8 0.8; "
                          "RootDepth = 0.5 0.5; AltDep = 0 0;\n}\n[soil_table]");
    run.control = Replace(run.control, "1       AVLUSEType", "2       AVLUSEType");
    EXPECT_EQ(run.Build(), err::kArcVegLanduseType) << run.console.str();
    EXPECT_NE(run.console.str().find("(AVLUSEType) \"2\" is not one of the land use layers (1 to 1)"),
              std::string::npos)
        << run.console.str();
}

// Ice wedges from 0.25 to 1.0 m at (3, 3): the cell and its neighbours (which
// borrow the upper and half the lower depth) hold excess ice, so a dry
// season scales their uptake by ArcVegInUDIceWdg; the cells beyond keep 1.
TEST(ArcVegGrids, ExcessIceScalesTheDryInundation)
{
    UzProfile run;
    SwitchArcVegOn(run);
    run.control = Replace(run.control, "ArcVegBNratio = 10;", "ArcVegBNratio = 10; ArcVegInUDIceWdg = 0.5;");
    run.Write("iwu.asc", BasinGrid([](int r, int c) { return r == 3 && c == 3 ? 0.25 : kNodata; }));
    run.Write("iwl.asc", BasinGrid([](int r, int c) { return r == 3 && c == 3 ? 1.0 : kNodata; }));
    ASSERT_EQ(run.Build(), -1) << run.console.str();
    for (int day = 1; day <= 11; ++day) run.soil->RunArcVegCore(Day(2001, 1, day));
    for (int row = 1; row <= 6; ++row) {
        for (int column = 1; column <= 8; ++column) {
            if (!InDomain(row, column)) continue;
            SCOPED_TRACE(std::to_string(row) + "," + std::to_string(column));
            const bool ice = row >= 2 && row <= 4 && column >= 2 && column <= 4;
            EXPECT_DOUBLE_EQ(run.Stack("AVINSCAL")[row][column][1], ice ? 0.5 : 1.0);
        }
    }
}

// readgrid 3: the helper stack and the six season grids are read with the
// state (the core's grids are not); a helper stack without 8 levels is 13.
TEST(ArcVegGrids, SeasonStateReadWithTheState)
{
    const auto prepare = [](UzProfile& run, int helperLevels) {
        SwitchArcVegOn(run);
        run.control = Replace(run.control, "0       readgrid", "3       readgrid");
        const auto stack = [](double value) {
            return BasinStack(6, [value](int r, int c, int k) { return InDomain(r, c) ? value + k : kNodata; });
        };
        // Contents a layer can hold: the start state is checked.
        run.Write("theta.stk", BasinStack(6, [](int r, int c, int) { return InDomain(r, c) ? 0.3 : kNodata; }));
        run.Write("hgeo.stk", stack(400.0));
        run.Write("hh.stk", stack(400.0));
        run.Write("temper.stk", stack(1.0));
        run.Write("excess.stk", stack(0.0));
        for (const char* name : {"gwstand.grd", "gwlevel.grd", "gwtheta.grd", "baseflow.grd"}) {
            run.Write(name, BasinGrid([](int, int) { return 0.0; }));
        }
        double value = 1.0;
        for (const char* name : {"gdd.grd", "inmax.grd", "tdavg.grd", "indavg.grd", "snowfree.grd", "son.grd"}) {
            run.Write(name, BasinGrid([value](int, int) { return value; }));
            value += 1.0;
        }
        run.Write("inhlp.stk", BasinStack(helperLevels, [](int, int, int k) { return 10.0 + k; }));
    };
    UzProfile run;
    prepare(run, 8);
    ASSERT_EQ(run.Build(), -1) << run.console.str();
    EXPECT_DOUBLE_EQ(run.Grid("AVGDD")[3][3], 1.0);
    EXPECT_DOUBLE_EQ(run.Grid("AVINMAX7DAVG")[3][3], 2.0);
    EXPECT_DOUBLE_EQ(run.Grid("AVTDAVG")[3][3], 3.0);
    EXPECT_DOUBLE_EQ(run.Grid("AVINDAVG")[3][3], 4.0);
    EXPECT_DOUBLE_EQ(run.Grid("AVSNOWFREE")[3][3], 5.0);
    EXPECT_DOUBLE_EQ(run.Grid("AVSON")[3][3], 6.0);
    EXPECT_EQ(run.table[run.IndexOf("AVINHLP")].levelCount, 8);
    EXPECT_DOUBLE_EQ(run.Stack("AVINHLP")[3][3][8], 18.0);
    EXPECT_DOUBLE_EQ(run.Grid("AVPGP")[3][3], 0.0);

    UzProfile wrong;
    prepare(wrong, 7);
    EXPECT_EQ(wrong.Build(), err::kStackLevels);
    EXPECT_NE(wrong.console.str().find(
                  "wrong number of levels in stack inhlp.stk (there are 7 levels, but expected are 8 levels"),
              std::string::npos)
        << wrong.console.str();
}

// Seedlings with probability 0.5: one draw per cell (one layer, no band of
// growing periods) from the C library after srand(1), in row and column
// order; draws made elsewhere before the core change nothing.
TEST(ArcVegGrids, SeedlingDrawsFollowTheReseededGenerator)
{
    std::srand(1);
    std::vector<bool> seedling(6 * 9, false);
    for (int row = 1; row <= 6; ++row) {
        for (int column = 1; column <= 8; ++column) {
            if (!InDomain(row, column)) continue;
            seedling[static_cast<size_t>(row * 9 + column)] = std::rand() / 2147483647.0 < 0.5;
        }
    }
    for (const int drawsBefore : {0, 7}) {
        SCOPED_TRACE("draws before the core: " + std::to_string(drawsBefore));
        UzProfile run;
        SwitchArcVegOn(run);
        run.control = Replace(run.control, "ArcVegSeedMaxProb = 0 0 0 0 0 0 0;", "ArcVegSeedMaxProb = 0.5 0 0 0 0 0 0;");
        ASSERT_EQ(run.Build(), -1) << run.console.str();
        for (int day = 1; day <= 10; ++day) run.soil->RunArcVegCore(Day(2001, 1, day));
        for (int i = 0; i < drawsBefore; ++i) (void)std::rand();
        run.soil->RunArcVegCore(Day(2001, 1, 11));
        int seeded = 0;
        for (int row = 1; row <= 6; ++row) {
            for (int column = 1; column <= 8; ++column) {
                if (!InDomain(row, column)) continue;
                const bool s = seedling[static_cast<size_t>(row * 9 + column)];
                seeded += s ? 1 : 0;
                EXPECT_NEAR(run.Grid("ArcVeg_Biomass_1")[row][column], 0.9 * (120.0 + (s ? 0.1 : 0.0)), 1e-12)
                    << row << "," << column;
            }
        }
        EXPECT_GT(seeded, 0);
        EXPECT_LT(seeded, 23);
    }
}

}  // namespace arcveg_grids_test
