// The excess-ice rule at the start-up of the soil-water model on the fixture
// uz-profile with heat transfer and "[ArcVegIntegration]" on: ice wedges
// from 0.25 to 1.0 m at cell (3, 3) double layers 2 and 3 there, the
// neighbours borrow the upper and half the lower depth, the other cells
// keep nodata; the wedge grids are required; with readgrid 1 the stack is
// read and the rule does not run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "tests/unsatzone/heat_section.h"
#include "tests/unsatzone/uz_profile.h"
#include "unsatzone/excess_ice_kernels.h"

namespace unsatzon_excess_ice_test {

using uzprofile::BasinGrid;
using uzprofile::BasinStack;
using uzprofile::InDomain;
using uzprofile::kNodata;
using uzprofile::Replace;
using uzprofile::UzProfile;

namespace {

const std::string kStandardCount = "4       number of standard grids\n";

std::string HeatAndArcVegSections()
{
    std::string text = uzheat::HeatTransferSection(11, "2001");
    text += "[ArcVegIntegration]\n1       switch\n1       start day\n11      end day\n7       waiting days\n"
            "1 5     climate zones and growing periods\n0 0 0 0 0\n1       actual climate zone\n"
            "1       land-use type\n2       layer count\n500     dry density\n";
    for (const char* name : {"eif.stk", "avgdd.grd", "avinmax.grd", "avinhlp.stk", "avtdavg.grd", "avindavg.grd",
                             "avsnowfree.grd", "avpgp.grd", "avinscal.stk", "avnmin.stk", "avnmintot.grd",
                             "avson.grd"}) {
        text += std::string(name) + "\n0\n";
    }
    return text;
}

// Heat transfer and ArcVeg on, the air temperature and the wedge depths as
// standard grids (`wedges`: false leaves the wedge grids out).
void Prepare(UzProfile& run, bool wedges = true)
{
    run.control = Replace(run.control, "[SurfaceRoutingModel]", HeatAndArcVegSections() + "[SurfaceRoutingModel]");
    std::vector<std::string> lines{"air.asc temperature 0", "avfrac.asc ArcVeg_Fraction_1 0",
                                   "avbio.asc ArcVeg_Biomass_1 0", "avret.asc ArcVeg_Retrans_1 0"};
    for (const char* name : {"avfrac.asc", "avbio.asc", "avret.asc"}) {
        run.Write(name, BasinGrid([](int, int) { return 1.0; }));
    }
    if (wedges) {
        lines.push_back("upper.asc IceWedgeUpperDepth 0");
        lines.push_back("lower.asc IceWedgeLowerDepth 0");
    }
    std::string text = std::to_string(4 + lines.size()) + "       number of standard grids\n";
    for (const std::string& line : lines) text += line + "\n";
    run.control = Replace(run.control, kStandardCount, text);
    run.Write("air.asc", BasinGrid([](int, int) { return 0.0; }));
    run.Write("upper.asc", BasinGrid([](int r, int c) { return r == 3 && c == 3 ? 0.25 : kNodata; }));
    run.Write("lower.asc", BasinGrid([](int r, int c) { return r == 3 && c == 3 ? 1.0 : kNodata; }));
}

struct Expected {
    std::vector<double> factor;   // layers 1..6
    std::vector<double> heights;  // levels 0..6
};

}  // namespace

TEST(UzExcessIce, RuleAtTheWedgeCellAndItsNeighbours)
{
    UzProfile run;
    Prepare(run);
    ASSERT_EQ(run.Build(), -1);
    double*** factor = run.Stack("ExcessIceFactor");
    double*** heights = run.Stack("geodetic_heads");
    double*** theta = run.Stack("theta");
    double*** heads = run.Stack("hydraulic_heads");
    ASSERT_NE(factor, nullptr);
    EXPECT_EQ(run.table[run.IndexOf("ExcessIceFactor")].fileName.value_or(""), "eif.stk");

    // (3, 3): ground 503 m; layers 2 and 3 in the wedge hold their own
    // thickness in ice and are saturated soil plus ice.
    const Expected wedge{{kNodata, 183.6, 275.4, kNodata, kNodata, kNodata},
                         {503.0, 502.9, 502.5, 501.9, 501.5, 501.0, 500.5}};
    for (int k = 1; k <= 6; ++k) EXPECT_NEAR(factor[3][3][k], wedge.factor[k - 1], 1e-9) << "layer " << k;
    for (int k = 0; k <= 6; ++k) EXPECT_NEAR(heights[3][3][k], wedge.heights[k], 1e-9) << "level " << k;
    EXPECT_NEAR(theta[3][3][2], 0.674, 1e-12);
    EXPECT_NEAR(theta[3][3][3], 0.674, 1e-12);
    EXPECT_EQ(theta[3][3][4], 0.43);
    EXPECT_LT(theta[3][3][1], 0.43);
    // The heads were computed before the rule and stay: layer 4's head is
    // that of its old middle (502.2 m) at saturation.
    EXPECT_NEAR(heads[3][3][4], 502.2, 1e-6);

    // (2, 2) has no depths: the first neighbour with both, (3, 3), lends
    // 0.25 and 0.5 m: only layer 2 (0.1..0.3 m) lies in the wedge.
    const Expected borrowed{{kNodata, 183.6, kNodata, kNodata, kNodata, kNodata},
                            {502.0, 501.9, 501.5, 501.2, 500.8, 500.3, 499.8}};
    for (int k = 1; k <= 6; ++k) EXPECT_NEAR(factor[2][2][k], borrowed.factor[k - 1], 1e-9) << "layer " << k;
    for (int k = 0; k <= 6; ++k) EXPECT_NEAR(heights[2][2][k], borrowed.heights[k], 1e-9) << "level " << k;
    // A cell with no wedge anywhere near keeps its column.
    for (int k = 1; k <= 6; ++k) EXPECT_EQ(factor[5][7][k], kNodata) << k;
    EXPECT_NEAR(heights[5][7][6], 505.0, 1e-9);
    // Outside the domain: nodata in every layer.
    EXPECT_EQ(factor[1][1][3], kNodata);
}

TEST(UzExcessIce, WedgeGridsAreRequired)
{
    UzProfile run;
    Prepare(run, false);
    EXPECT_EQ(run.Build(), err::kGridRequired);
}

TEST(UzExcessIce, ReadStateKeepsTheStackAndSkipsTheRule)
{
    UzProfile run;
    Prepare(run, false);
    run.control = Replace(run.control, "0       readgrid", "1       readgrid");
    const auto stack = [](double value) {
        return BasinStack(6, [value](int r, int c, int k) { return InDomain(r, c) ? value + k : kNodata; });
    };
    // Contents a layer can hold: the start state is checked.
    run.Write("theta.stk", BasinStack(6, [](int r, int c, int) { return InDomain(r, c) ? 0.3 : kNodata; }));
    run.Write("hgeo.stk", stack(400.0));
    run.Write("hh.stk", stack(400.0));
    run.Write("temper.stk", stack(1.0));
    run.Write("eif.stk", stack(10.0));
    for (const char* name : {"gwstand.grd", "gwlevel.grd", "gwtheta.grd", "baseflow.grd", "avgdd.grd", "avinmax.grd",
                             "avtdavg.grd", "avindavg.grd", "avsnowfree.grd", "avson.grd"}) {
        run.Write(name, BasinGrid([](int, int) { return 0.0; }));
    }
    run.Write("avinhlp.stk", BasinStack(8, [](int, int, int) { return 0.0; }));
    ASSERT_EQ(run.Build(), -1);
    double*** factor = run.Stack("ExcessIceFactor");
    ASSERT_NE(factor, nullptr);
    EXPECT_EQ(factor[3][3][2], 12.0);
    EXPECT_EQ(run.Stack("geodetic_heads")[3][3][2], 402.0);

    // A stack of another level count: 13.
    UzProfile wrong;
    Prepare(wrong, false);
    wrong.control = run.control;
    for (const char* name : {"theta.stk", "hgeo.stk", "hh.stk", "temper.stk", "avinhlp.stk"}) {
        wrong.Write(name, testsupport::ReadFile(run.dir.path() / name));
    }
    for (const char* name : {"gwstand.grd", "gwlevel.grd", "gwtheta.grd", "baseflow.grd"}) {
        wrong.Write(name, BasinGrid([](int, int) { return 0.0; }));
    }
    wrong.Write("eif.stk", BasinStack(5, [](int, int, int) { return 0.0; }));
    EXPECT_EQ(wrong.Build(), err::kStackLevels);
}

// One day of the column solver at 5 deg C without water input: the ice of
// (3, 3) counts as saturated content, so the doubled layers keep their
// water; layer 2, the first ice layer, gives interflow, as much of its ice
// melts into the room left, and the ground above it subsides, the elevation
// grid following; cells without ice keep their ground.
TEST(UzExcessIce, SolverThawsTheIceAndTheGroundSubsides)
{
    UzProfile run;
    Prepare(run);
    run.Write("air.asc", BasinGrid([](int, int) { return 5.0; }));
    ASSERT_EQ(run.Build(), -1);
    int error = 0;
    run.soil->InitTracers(error, 0, nullptr, run.registry.data(), kStatisticsRegistryCapacity);
    ASSERT_EQ(error, 0);
    const ModelDate date{2001, 1, 1, 0, 0};
    run.soil->StartTimeStep(date, 1);
    run.soil->RunSubInterval(date, 1);

    double*** factor = run.Stack("ExcessIceFactor");
    double*** heights = run.Stack("geodetic_heads");
    double*** theta = run.Stack("theta");
    double** elevation = run.table[2].data;
    EXPECT_TRUE(factor[3][3][2] == kNodata || (factor[3][3][2] >= 0.0 && factor[3][3][2] < 183.6))
        << factor[3][3][2];
    EXPECT_GT(run.Grid("interflow")[3][3], 0.0);
    EXPECT_LT(heights[3][3][0], 503.0);
    EXPECT_EQ(elevation[3][3], heights[3][3][0]);
    // Every boundary lies above the one below it, and the bottom of layer 3
    // (below the melt) did not move.
    for (int k = 1; k <= 6; ++k) EXPECT_LT(heights[3][3][k], heights[3][3][k - 1]) << k;
    EXPECT_NEAR(heights[3][3][3], 501.9, 1e-9);
    // No layer holds more than its theta_s with the ice it has left, as the
    // next sub-interval's set-up takes it.
    const std::vector<double> entry{0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.5};
    std::vector<double> dz(7, 0.0), ts(7, 0.43), tr(7, 0.078);
    excessice::SetUpLayers(6, heights[3][3], factor[3][3], entry.data(), false, kNodata, dz.data(), ts.data(),
                           tr.data());
    for (int k = 1; k <= 6; ++k) EXPECT_LE(theta[3][3][k], ts[static_cast<std::size_t>(k)] + 1e-12) << k;
    EXPECT_EQ(elevation[5][7], 507.0);
    EXPECT_EQ(heights[5][7][0], 507.0);
    for (int k = 1; k <= 6; ++k) EXPECT_EQ(factor[5][7][k], kNodata) << k;
}

}  // namespace unsatzon_excess_ice_test
