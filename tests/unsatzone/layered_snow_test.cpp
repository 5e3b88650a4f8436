// Layered snow on the soil column: the kernels on plain data (settling,
// top index, sums, pack water into the soil, snow-surface temperature) and
// the start-up on the fixture uz-profile (the two sections with their
// failures, the created and read snow stacks).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "tests/unsatzone/heat_section.h"
#include "tests/unsatzone/uz_profile.h"
#include "unsatzone/layered_snow_kernels.h"

namespace layered_snow_test {

using uzprofile::BasinGrid;
using uzprofile::BasinStack;
using uzprofile::InDomain;
using uzprofile::kNodata;
using uzprofile::Replace;
using uzprofile::UzProfile;

namespace {

constexpr double kE = snowlayers::kEmpty;

// ------------------------------------------------------------ a pack on plain data

// The fixture's snow type: three layers of 0.1 m, DryDensity 100 kg/m3
// with a dry heat capacity of 800 J/(kg K), theta_s 0.9.
struct Pack {
    static constexpr int m = 3;
    std::array<double, m + 1> thickness{0.1, 0.1, 0.1, 0.1};
    std::array<double, m + 1> dryDensity{100, 100, 100, 100};
    std::array<double, m + 1> thetaRes{0.02, 0.02, 0.02, 0.02};
    std::array<double, m + 1> dryHeatCapacity{800, 800, 800, 800};
    // Stack levels 0..m.
    std::array<double, m + 1> solid{}, liquid{}, density{kE, kE, kE, kE};
    // Column arrays: element i holds column index i - m (layer d at d).
    std::array<double, m + 1> theta{0, kE, kE, kE}, thetaSat{0.9, 0.9, 0.9, 0.9}, dz{0, kE, kE, kE},
        share{0, 0, 0, 0}, T{0, kE, kE, kE};

    // Layer d holding content th over thickness h with liquid share l.
    void Set(int d, double th, double h, double l, double t, double solidBefore)
    {
        theta[d] = th;
        dz[d] = h;
        share[d] = l;
        T[d] = t;
        solid[d] = solidBefore;
        density[d] = th;
    }
    snowlayers::SnowType Type()
    {
        return {m, thickness.data(), dryDensity.data(), thetaRes.data(), dryHeatCapacity.data()};
    }
    double Settle(double holding = 0.1)
    {
        snowlayers::SnowPack p{solid.data(),        liquid.data(), density.data(), theta.data() + m,
                               thetaSat.data() + m, dz.data() + m, share.data() + m, T.data() + m};
        snowlayers::SettleConstants c;
        c.holdingCapacity = holding;
        return snowlayers::SettleSnowLayers(Type(), c, p);
    }
    void ExpectEmpty(int d) const
    {
        EXPECT_EQ(theta[d], kE) << d;
        EXPECT_EQ(dz[d], kE) << d;
        EXPECT_EQ(density[d], kE) << d;
        EXPECT_EQ(T[d], kE) << d;
        EXPECT_EQ(solid[d], 0.0) << d;
        EXPECT_EQ(liquid[d], 0.0) << d;
    }
    double Water(int d) const { return solid[d] + liquid[d]; }
};

}  // namespace

TEST(SnowLayerSettle, LiquidAboveTheHoldingCapacityDrainsAndTheLayerShrinks)
{
    // At 0 deg C: 10 mm of ice and 10 mm of liquid; the layer holds 1 mm.
    Pack p;
    p.Set(3, 0.2, 0.1, 0.5, 0.0, 10.0);
    EXPECT_NEAR(p.Settle(), 9.0, 1e-12);
    EXPECT_NEAR(p.solid[3], 10.0, 1e-12);
    EXPECT_NEAR(p.liquid[3], 1.0, 1e-12);
    EXPECT_NEAR(p.share[3], 1.0 / 11.0, 1e-12);
    // The layer stays at 0 deg C and shrinks with the water it lost.
    EXPECT_EQ(p.T[3], 0.0);
    EXPECT_NEAR(p.dz[3], 0.055, 1e-12);
    EXPECT_NEAR(p.theta[3], 0.2, 1e-12);
    EXPECT_NEAR(p.density[3], 0.2, 1e-12);
    p.ExpectEmpty(1);
    p.ExpectEmpty(2);
}

// A layer of 20 mm of ice (0.1 m, so it holds 2 mm of liquid) with liquid
// water around its holding capacity at -5, 0 and +2 deg C. Below 0 deg C
// the liquid refreezes and its latent heat warms the layer, to 0 deg C at
// most; heat above 0 deg C melts ice; only a layer at 0 deg C lets liquid
// above its holding capacity go. Water and heat are conserved: the heat
// capacity C·T plus the latent heat of the liquid (drained water included)
// stays, C = 8000 J/(m2 K) of the dry matrix + 4187 per mm of liquid + the
// ice's heat capacity per mm of ice.
TEST(SnowLayerSettle, PhaseAndHoldingCapacityAtMinusFiveZeroAndPlusTwo)
{
    struct Case {
        const char* name;
        double liquid, T, iceHeat;  // before; iceHeat [J/(kg K)] at T
        double drained, solid, liquidAfter, tAfter, dzAfter;
    } cases[] = {
        {"-5 deg C, little liquid: it all refreezes and warms the layer", 0.5, -5.0, 2052.5, 0.0, 20.5, 0.0,
         -1.7346779160597143, 0.1},
        {"-5 deg C, liquid above the capacity: it refreezes until 0 deg C, the rest is held", 2.5, -5.0, 2052.5, 0.0,
         20.890980538922157, 1.6090194610778443, 0.0, 0.1},
        {"0 deg C, below the capacity: nothing moves", 1.5, 0.0, 2090.0, 0.0, 20.0, 1.5, 0.0, 0.1},
        {"0 deg C, above the capacity: the excess drains", 2.5, 0.0, 2090.0, 0.5, 20.0, 2.0, 0.0,
         0.1 * 22.0 / 22.5},
        {"+2 deg C, below the capacity: ice melts, the layer holds it", 1.0, 2.0, 2090.0, 0.0, 19.676724550898204,
         1.3232754491017964, 0.0, 0.1},
        {"+2 deg C, near the capacity: the melt drains what the layer cannot hold", 1.9, 2.0, 2090.0,
         0.2804241317365268, 19.654159880239522, 1.9654159880239523, 0.0, 0.0987195245126186},
    };
    constexpr double kLatent = 334000.0;  // [J/m2] per mm
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pack p;
        const double water = 20.0 + c.liquid;
        p.Set(3, water / 100.0, 0.1, c.liquid / water, c.T, 20.0);
        const double drained = p.Settle();
        EXPECT_NEAR(drained, c.drained, 1e-9);
        EXPECT_NEAR(p.solid[3], c.solid, 1e-9);
        EXPECT_NEAR(p.liquid[3], c.liquidAfter, 1e-9);
        EXPECT_NEAR(p.T[3], c.tAfter, 1e-9);
        EXPECT_LE(p.T[3], 0.0);
        EXPECT_NEAR(p.dz[3], c.dzAfter, 1e-12);
        // Liquid only at 0 deg C; its share of the layer's water.
        EXPECT_NEAR(p.share[3], p.T[3] < 0.0 ? 0.0 : p.liquid[3] / p.Water(3), 1e-12);
        EXPECT_NEAR(p.theta[3], p.Water(3) / (1000.0 * p.dz[3]), 1e-12);
        EXPECT_NEAR(drained + p.Water(3), water, 1e-9);
        const double capacity = 8000.0 + 4187.0 * c.liquid + c.iceHeat * 20.0;
        EXPECT_NEAR(capacity * c.T + kLatent * c.liquid,
                    capacity * p.T[3] + kLatent * (p.liquid[3] + drained), 1e-6);
    }
}

// Edge cases of the water holding, one layer each.
TEST(SnowLayerSettle, WaterHoldingEdgeCases)
{
    // Without a holding capacity a layer at 0 deg C keeps no liquid.
    Pack none;
    none.Set(3, 0.3, 0.1, 0.5, 0.0, 15.0);
    EXPECT_NEAR(none.Settle(0.0), 15.0, 1e-9);
    EXPECT_NEAR(none.solid[3], 15.0, 1e-9);
    EXPECT_EQ(none.liquid[3], 0.0);
    EXPECT_EQ(none.share[3], 0.0);
    EXPECT_EQ(none.T[3], 0.0);
    EXPECT_NEAR(none.dz[3], 0.05, 1e-12);

    // Solid lost in a saturated layer: the thickness follows the solid
    // water, but not below the pore room of the ice that is left (180 ->
    // 90 mm would halve it to 0.05 m, where 90 mm of ice fill 0.1 m at a
    // saturation of 0.9): the content holds all the layer's water.
    Pack lost;
    lost.Set(3, 0.9, 0.1, 0.0, -2.0, 180.0);
    EXPECT_NEAR(lost.Settle(), 0.0, 1e-9);
    EXPECT_NEAR(lost.solid[3], 90.0, 1e-9);
    EXPECT_EQ(lost.liquid[3], 0.0);
    EXPECT_NEAR(lost.dz[3], 0.1, 1e-12);
    EXPECT_EQ(lost.T[3], -2.0);
    EXPECT_NEAR(lost.theta[3], 0.9, 1e-12);
    EXPECT_NEAR(1000.0 * lost.theta[3] * lost.dz[3], lost.Water(3), 1e-9);

    // Melted while saturated, then drained: the thickness follows the ice
    // and then the drained liquid, but keeps the room of the ice. 90 mm of
    // water in 0.1 m at +30 deg C melt about 18 mm of their 88 mm of ice;
    // the second settle, on the content the first left, keeps the water.
    Pack melted;
    melted.Set(3, 0.9, 0.1, 2.0 / 90.0, 30.0, 88.0);
    const double drained = melted.Settle();
    const double kept = melted.Water(3);
    EXPECT_GT(drained, 0.0);
    EXPECT_NEAR(drained + kept, 90.0, 1e-9);
    EXPECT_LE(melted.theta[3], 0.9 + 1e-12);
    EXPECT_NEAR(1000.0 * melted.theta[3] * melted.dz[3], kept, 1e-9);
    EXPECT_NEAR(melted.Settle(), 0.0, 1e-9);
    EXPECT_NEAR(melted.Water(3), kept, 1e-9);
}

TEST(SnowLayerSettle, VanishedBottomLayerLetsTheLayersAboveSlideDownAndSplitsTheTop)
{
    Pack p;
    p.Set(1, 0.22, 0.15, 3.0 / 33.0, 0.0, 30.0);  // 30 mm solid, 3 mm liquid at 0 deg C
    p.Set(2, 0.19, 0.1, 0.0, -2.0, 19.0);          // 19 mm of ice
    p.Set(3, 0.0004, 0.1, 0.5, -1.0, 0.02);        // 0.02 mm of ice, 0.02 of liquid
    // The bottom layer's liquid refreezes; with 0.04 mm of ice it vanishes
    // and gives all its water.
    EXPECT_NEAR(p.Settle(), 0.04, 1e-12);
    // Layer 3 holds what layer 2 held, layer 2 and 1 share the old top layer
    // by thickness: 0.1 m with 20 and 2 mm, 0.05 m with 10 and 1 mm.
    EXPECT_NEAR(p.solid[3], 19.0, 1e-12);
    EXPECT_EQ(p.liquid[3], 0.0);
    EXPECT_NEAR(p.T[3], -2.0, 1e-12);
    EXPECT_NEAR(p.dz[2], 0.1, 1e-12);
    EXPECT_NEAR(p.solid[2], 20.0, 1e-12);
    EXPECT_NEAR(p.liquid[2], 2.0, 1e-12);
    EXPECT_NEAR(p.dz[1], 0.05, 1e-12);
    EXPECT_NEAR(p.solid[1], 10.0, 1e-12);
    EXPECT_NEAR(p.liquid[1], 1.0, 1e-12);
    for (int d : {1, 2}) {
        EXPECT_NEAR(p.theta[d], 0.22, 1e-12) << d;
        EXPECT_NEAR(p.density[d], 0.22, 1e-12) << d;
        EXPECT_EQ(p.T[d], 0.0) << d;
    }
}

TEST(SnowLayerSettle, ThinTopLayerSlidesDownWithoutSplit)
{
    // Two layers; the lowest vanishes, the top one (thinner than the type)
    // takes its place and layer 1 is emptied.
    Pack p;
    p.Set(2, 0.2, 0.08, 0.0, -3.0, 16.0);
    p.Set(3, 0.0, 0.1, 0.0, -1.0, 5.0);
    EXPECT_NEAR(p.Settle(), 0.0, 1e-12);
    EXPECT_NEAR(p.solid[3], 16.0, 1e-12);
    EXPECT_NEAR(p.dz[3], 0.08, 1e-12);
    p.ExpectEmpty(1);
    p.ExpectEmpty(2);
}

TEST(SnowLayerSettle, LightLayersAreCompactedAndThinOnesMerged)
{
    // Compaction below 0.8 of the type's 0.1: the bottom layer (10 mm over
    // 0.2 m) takes the type's density, 0.1 m.
    Pack compact;
    compact.Set(2, 0.2, 0.1, 0.0, -3.0, 20.0);
    compact.Set(3, 0.05, 0.2, 0.0, -1.0, 10.0);
    EXPECT_NEAR(compact.Settle(), 0.0, 1e-12);
    EXPECT_NEAR(compact.dz[3], 0.1, 1e-12);
    EXPECT_NEAR(compact.density[3], 0.1, 1e-12);
    EXPECT_NEAR(compact.theta[3], 0.1, 1e-12);
    EXPECT_NEAR(compact.solid[3], 10.0, 1e-12);

    // Compacted to 0.02 m, below a quarter of 0.1 m: merged with the layer
    // above, temperature weighted by the heat capacities of the ice.
    Pack merge;
    merge.Set(2, 0.2, 0.1, 0.0, -3.0, 20.0);
    merge.Set(3, 0.05, 0.04, 0.0, -1.0, 2.0);
    EXPECT_NEAR(merge.Settle(), 0.0, 1e-12);
    EXPECT_NEAR(merge.solid[3], 22.0, 1e-12);
    EXPECT_NEAR(merge.dz[3], 0.12, 1e-12);
    EXPECT_NEAR(merge.theta[3], 22.0 / 120.0, 1e-12);
    EXPECT_NEAR(merge.density[3], 22.0 / 120.0, 1e-12);
    EXPECT_NEAR(merge.T[3], (2.0 * -1.0 + 20.0 * -3.0) / 22.0, 1e-12);
    merge.ExpectEmpty(1);
    merge.ExpectEmpty(2);
}

// No layer holds more than its position's saturated content: a type whose
// new-snow density lies above it, or whose layers differ in it, makes
// compaction, merging and the layers sliding down into another position
// give the layer the room its water needs, and no water is made or lost.
TEST(SnowLayerSettle, NoLayerEndsAboveItsSaturatedContent)
{
    struct Case {
        const char* name;
        std::array<double, 4> thetaSat;
        double dryDensity3;
        std::array<double, 4> theta, dz, solid, T;  // layers 1..3 at d
        int fitted;                                 // the layer the rule fits
    } cases[] = {
        // 50 mm over 0.1 m compacted towards a new-snow density of 950
        // kg/m3 in a type saturated at 0.9.
        {"compaction", {0.9, 0.9, 0.9, 0.9}, 950.0, {0, kE, 0.2, 0.5}, {0, kE, 0.1, 0.1}, {0, 0, 20, 50},
         {0, kE, -3, -1}, 3},
        // 2 mm compacted to 0.02 m merge with 80 mm of the layer above, whose
        // position holds 0.9; the bottom position holds 0.5.
        {"merge", {0.9, 0.9, 0.9, 0.5}, 100.0, {0, kE, 0.8, 0.05}, {0, kE, 0.1, 0.04}, {0, 0, 80, 2},
         {0, kE, -3, -1}, 3},
        // The bottom layer vanishes, the two above slide down and the top
        // one (0.15 m at 0.45) is split: its lower part lands in layer 2,
        // which holds 0.4.
        {"slide and split", {0.9, 0.5, 0.4, 0.9}, 100.0, {0, 0.45, 0.2, 0.0004}, {0, 0.15, 0.1, 0.1},
         {0, 67.5, 20, 0.02}, {0, -2, -2, -1}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pack p;
        p.thetaSat = c.thetaSat;
        p.dryDensity[3] = c.dryDensity3;
        double water = 0.0;
        for (int d = 1; d <= 3; ++d) {
            if (c.theta[d] == kE) continue;
            p.Set(d, c.theta[d], c.dz[d], 0.0, c.T[d], c.solid[d]);
            water += 1000.0 * c.theta[d] * c.dz[d];
        }
        const double drained = p.Settle();
        double kept = 0.0;
        for (int d = 1; d <= 3; ++d) {
            kept += p.Water(d);
            if (p.theta[d] == kE) continue;
            EXPECT_LE(p.theta[d], p.thetaSat[d] + 1e-12) << "layer " << d;
            EXPECT_NEAR(1000.0 * p.theta[d] * p.dz[d], p.Water(d), 1e-9) << "layer " << d;
            EXPECT_EQ(p.density[d], p.theta[d]) << "layer " << d;
        }
        EXPECT_NEAR(drained + kept, water, 1e-9);
        EXPECT_NEAR(p.theta[c.fitted], p.thetaSat[c.fitted], 1e-12);
    }
}

TEST(SnowLayerSettle, EmptyPackStaysEmpty)
{
    Pack p;
    EXPECT_EQ(p.Settle(), 0.0);
    for (int d = 1; d <= 3; ++d) p.ExpectEmpty(d);
}

// ------------------------------------------------------------ top index and sums

TEST(SnowLayerSums, TopIndexLevelSumsAndMelt)
{
    struct Case {
        const char* name;
        std::array<double, 4> solid, liquid;
        int a, upper;
        double sumSolid, sumLiquid, melt;
    } cases[] = {
        {"two layers", {9, 0, 5, 10}, {9, 0, 0.5, 1}, -2, 2, 15.0, 1.5, 3.5},
        {"whole pack", {0, 1, 2, 3}, {0, 0, 0, 0}, -3, 1, 6.0, 0.0, 14.0},
        {"no snow on the soil", {0, 4, 0, 0}, {0, 0, 0, 0}, 0, 1, 4.0, 0.0, 16.0},
        {"melted completely", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 4, 0.0, 0.0, 20.0},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(snowlayers::SnowTopIndex(c.solid.data(), 3), c.a);
        const snowlayers::SnowCellSums s = snowlayers::SumSnowLevels(c.solid.data(), c.liquid.data(), 3, 20.0);
        EXPECT_EQ(s.upperIndex, c.upper);
        EXPECT_DOUBLE_EQ(s.solid, c.sumSolid);
        EXPECT_DOUBLE_EQ(c.solid[0], c.sumSolid);
        EXPECT_DOUBLE_EQ(s.liquid, c.sumLiquid);
        EXPECT_DOUBLE_EQ(c.liquid[0], c.sumLiquid);
        EXPECT_DOUBLE_EQ(s.melt, c.melt);
    }
}

TEST(SnowLayerInitialTemperatures, LinearInThePackBetweenAirAndSoil)
{
    // Layers 2 (0.2 m) and 3 (0.1 m) hold snow, layer 1 none; air -6, soil
    // layer 1 at +3 deg C: centres at 1/3 and 5/6 of the pack's depth.
    const double thickness[4] = {0, kE, 0.2, -9999.0};
    const double solid[4] = {0, 0, 20, 10};
    const double liquid[4] = {0, 0, 0, 0};
    const double density[4] = {0, kE, 0.1, 0.1};
    const double dryDensity[4] = {100, 100, 100, 100};
    double T[4] = {7, 7, 7, 7};
    snowlayers::InitialSnowTemperatures(3, 2, {thickness, solid, liquid, density, dryDensity}, -6.0, 3.0, T);
    EXPECT_EQ(T[1], kE);
    EXPECT_NEAR(T[2], -6.0 + 9.0 / 3.0, 1e-12);
    EXPECT_NEAR(T[3], std::min(0.0, -6.0 + 9.0 * 5.0 / 6.0), 1e-12);
    // No snow: every layer empty.
    snowlayers::InitialSnowTemperatures(3, 4, {thickness, solid, liquid, density, dryDensity}, -6.0, 3.0, T);
    for (int d = 1; d <= 3; ++d) EXPECT_EQ(T[d], kE) << d;
}

TEST(SnowLayerSubsidence, PackFollowsASinkingGround)
{
    struct Case {
        const char* name;
        double ground, lowered, top;
    } cases[] = {{"ground sank 4 cm", 502.96, 0.04, 503.26}, {"ground unchanged", 503.0, 0.0, 503.3},
                 {"ground above the pack's base", 503.1, 0.0, 503.3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double heights[4] = {503.3, 503.2, 503.1, 503.0};
        EXPECT_NEAR(snowlayers::LowerPackOntoGround(heights, 3, c.ground), c.lowered, 1e-12);
        EXPECT_NEAR(heights[0], c.top, 1e-9);
        EXPECT_NEAR(heights[0] - heights[3], 0.3, 1e-9);
    }
}

// The water a pack releases before the iteration fills soil layers 1 and 2
// (0.1 m each, theta_s 0.43) up to saturation. The iteration under a pack
// may leave layer 1 a little above it (0.430166 in a pond cell of the
// complete valley, as the melt of 0.0993 mm came): a full layer takes
// nothing and keeps its water. The soil's water and the excess always hold
// what was there and what came.
TEST(SnowLayerSoilFill, ReleasedWaterFillsTheTopLayersAndKeepsTheirWater)
{
    struct Case {
        const char* name;
        double water;
        int n;
        double theta1, theta2;            // before
        double excess, after1, after2;    // [mm]; contents after
    } cases[] = {
        {"layer 1 above saturation, layer 2 takes it", 0.0993205, 6, 0.430166058, 0.40, 0.0, 0.430166058,
         0.400993205},
        {"both above saturation", 0.5, 6, 0.4302, 0.4301, 0.5, 0.4302, 0.4301},
        {"layer 1 above saturation, layer 2 fills", 4.0, 6, 0.4305, 0.41, 2.0, 0.4305, 0.43},
        {"one layer above saturation", 1.0, 1, 0.431, 0.0, 1.0, 0.431, 0.0},
        {"layer 1 fills up", 1.5, 6, 0.42, 0.40, 0.0, 0.43, 0.405},
    };
    const double thetaSat[3] = {0.9, 0.43, 0.43};
    const double dz[3] = {0.05, 0.1, 0.1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double theta[3] = {0.9, c.theta1, c.theta2};
        const double before = 100.0 * (c.theta1 + c.theta2);
        const double excess = snowlayers::FillTopSoilLayers(c.water, theta, thetaSat, dz, c.n);
        EXPECT_NEAR(excess, c.excess, 1e-9);
        EXPECT_NEAR(theta[1], c.after1, 1e-12);
        EXPECT_NEAR(theta[2], c.after2, 1e-12);
        EXPECT_EQ(theta[0], 0.9);
        EXPECT_NEAR(100.0 * (theta[1] + theta[2]) + excess, before + c.water, 1e-9);
    }
}

// ------------------------------------------------------------ surface temperature

TEST(SnowSurfaceTemperature, FromTheEnergyBalance)
{
    // One snow layer (theta 0.2, 0.1 m, liquid share 0.1, -1 deg C, lambda
    // 0.3) under air of 1 deg C, hourly steps; E_max = (18 * 337500 - (2 *
    // 4187 + 18 * 2100) * -1) / 3600 = 1700.326 W/m2.
    struct Case {
        const char* name;
        double E, surfaceK, tAir;
        double tSurface, nFactor, energy;
    } cases[] = {
        {"warm", 10.0, 273.16, 1.0, 0.1 * 10.0 / 0.6 - 1.0, 0.8, 10.0},
        {"never below 0", 3.0, 273.16, 1.0, 0.0, 0.8, 3.0},
        {"at most 13 K above the air", 100.0, 273.16, 1.0, 14.0, 0.8, 100.0},
        {"limited by the ice of one layer", 5000.0, 273.16, 1.0, 14.0, 0.8, 1700.326111},
        {"frozen surface", 0.0, 268.16, -2.0, -5.0, 0.6, 0.0},
        {"at most 13 K below the air", 0.0, 250.0, -2.0, -15.0, 0.6, 0.0},
        {"negative balance: the top layer", -20.0, 268.16, -2.0, -1.0, 1.0, -20.0},
        {"zero balance on a melting surface", 0.0, 273.16, -2.0, -1.0, 1.0, 0.0},
    };
    const double theta[1] = {0.2};
    const double dz[1] = {0.1};
    const double share[1] = {0.1};
    const double T[1] = {-1.0};
    const double lambda[1] = {0.3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        snowlayers::SurfaceTemperatureInput in;
        in.tAir = c.tAir;
        in.energyBalance = c.E;
        in.surfaceK = c.surfaceK;
        in.moduleStepSeconds = 3600.0;
        in.nfFreezing = 0.6;
        in.nfThawing = 0.8;
        in.a = -1;
        in.theta = theta;
        in.dz = dz;
        in.liquidShare = share;
        in.T = T;
        in.lambda = lambda;
        const snowlayers::SurfaceTemperature r = snowlayers::SnowSurfaceTemperature(in);
        EXPECT_NEAR(r.tSurface, c.tSurface, 1e-6);
        EXPECT_EQ(r.nFactor, c.nFactor);
        EXPECT_NEAR(r.energyBalance, c.energy, 1e-6);
    }
}

TEST(SnowSurfaceTemperature, TwoLayersTakeTheHeatCapacityMean)
{
    // Column indices -1 (top) and 0: 10 kg of ice at -4 and 10 kg of water
    // at 0 deg C; lambda of the top 0.25.
    const double theta[2] = {0.1, 0.1};
    const double dz[2] = {0.1, 0.1};
    const double share[2] = {0.0, 1.0};
    const double T[2] = {-4.0, 0.0};
    const double lambda[2] = {0.25, 0.3};
    snowlayers::SurfaceTemperatureInput in;
    in.tAir = 5.0;
    in.energyBalance = 20.0;
    in.a = -2;
    in.theta = theta + 1;
    in.dz = dz + 1;
    in.liquidShare = share + 1;
    in.T = T + 1;
    in.lambda = lambda + 1;
    const double mean = 10.0 * 2090.0 * -4.0 / (10.0 * 2090.0 + 10.0 * 4187.0);
    EXPECT_NEAR(snowlayers::SnowSurfaceTemperature(in).tSurface, 0.2 * 20.0 / 0.5 + mean, 1e-12);
}

// ------------------------------------------------------------ start-up on uz-profile

namespace {

// "[heat_transfer]" method 1 with its defaults, nothing written.
std::string HeatSection()
{
    return uzheat::HeatTransferSection(1);
}

// "[LayeredSnowModel]" on with dWaterHoldingCapacity 0.1 and the ten stack
// files swes.stk ... upper.grd, nothing written.
std::string LayeredSnowSection(const std::string& switchValue = "1")
{
    std::string text = "[LayeredSnowModel]\n" + switchValue +
                       "       switch\n1       method\n400\n500\n-1      dTOffsetFreshSnow\n0.5     "
                       "dDrainageDensitiySnow\n0.1     dWaterHoldingCapacity\n0       dSEeffectiveness\n1       "
                       "dSEeffectivenessSoil\n";
    for (const char* file : {"swes.stk", "swel.stk", "tsnow.stk", "thsnow.stk", "hhsnow.stk", "hgsnow.stk",
                             "qusnow.stk", "thick.stk", "dens.stk", "upper.grd"}) {
        text += std::string(file) + "\n0\n";
    }
    return text;
}

std::string SnowType(int code, const std::string& layers)
{
    return std::to_string(code) + " snow method MultipleHorizons {\n  layers = " + layers +
           ";\n  ksat = 1e-4; theta_sat = 0.9; theta_res = 0.02; alpha = 10; Par_n = 2; Par_tau = 0.5;\n  "
           "thickness = 0.1; DryDensity = 100;\n}\n";
}

std::string PropertiesSection(const std::string& entries, int count = 1)
{
    return "[LayeredSnowProperties]\n" + std::to_string(count) + "       number of snow types\n" + entries;
}

// The fixture with heat transfer, layered snow and the sections `more`.
void AddSections(UzProfile& run, const std::string& more)
{
    run.control = Replace(run.control, "[SurfaceRoutingModel]", more + "[SurfaceRoutingModel]");
    // The air temperature as a standard grid (no interpolator runs here).
    run.control = Replace(run.control, "4       number of standard grids\n",
                          "6       number of standard grids\nair.asc temperature 0\nrain.asc rain_fraction 0\n");
    run.Write("air.asc", BasinGrid([](int, int) { return -5.0; }));
    run.Write("rain.asc", BasinGrid([](int, int) { return 0.0; }));
}

bool Console(const UzProfile& run, const std::string& text) { return run.console.str().find(text) != std::string::npos; }

}  // namespace

TEST(LayeredSnowStartUp, CreatedStacksHoldAnEmptyPackOnTheGround)
{
    UzProfile run;
    AddSections(run, HeatSection() + LayeredSnowSection() + PropertiesSection(SnowType(1, "1 1 1")));
    ASSERT_EQ(run.Build(), -1) << run.console.str();
    ASSERT_TRUE(run.soil->IsLayeredSnowActive());
    const SoilTableEntry* types = run.soil->GetLayeredSnowProperties();
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types[0].code, 1);
    EXPECT_EQ(types[0].layers, 3);
    EXPECT_EQ(run.soil->GetFreshSnowTempOffset(), -1.0);
    // Thermal defaults as for the soils.
    EXPECT_EQ(types[1].DryDensity[2], 100.0);
    EXPECT_EQ(types[1].DryHeatCapacity[2], 800.0);
    EXPECT_EQ(types[1].KMinFrozenSoil, 1e-10);
    EXPECT_EQ(run.soil->GetLayeredSnow().Parameters().dDrainageDensitiySnow, 0.5);

    // Cell (3, 3): ground 503 m.
    const auto levels = [&](const char* name) {
        double*** stack = run.Stack(name);
        EXPECT_NE(stack, nullptr) << name;
        return stack != nullptr ? std::vector<double>(stack[3][3], stack[3][3] + 4) : std::vector<double>(4, 0.0);
    };
    const std::vector<double> heights = levels(gridname::kGeodeticHeightSnow);
    EXPECT_NEAR(heights[3], 503.0, 1e-9);
    EXPECT_NEAR(heights[2], 503.1, 1e-9);
    EXPECT_NEAR(heights[1], 503.2, 1e-9);
    EXPECT_NEAR(heights[0], 503.3, 1e-9);
    const std::vector<double> theta = levels(gridname::kThetaSnow);
    for (int d = 1; d <= 3; ++d) EXPECT_DOUBLE_EQ(theta[static_cast<size_t>(d)], 0.02) << d;
    // Heads: the centre less the suction at theta_r (150 m).
    const std::vector<double> heads = levels(gridname::kHydraulicHeadsSnow);
    EXPECT_NEAR(heads[3], 353.05, 1e-9);
    EXPECT_NEAR(heads[2], 353.15, 1e-9);
    EXPECT_NEAR(heads[1], 353.25, 1e-9);
    EXPECT_NEAR(heads[0], 353.3, 1e-9);
    for (const char* zero : {gridname::kSnowWaterEquivalentSolid, gridname::kSnowWaterEquivalentLiquid,
                             gridname::kQDownSnow}) {
        for (double v : levels(zero)) EXPECT_EQ(v, 0.0) << zero;
    }
    for (const char* empty : {gridname::kSnowLayerThickness, gridname::kSnowDensity, gridname::kTemperatureStackSnow}) {
        const std::vector<double> v = levels(empty);
        for (int d = 1; d <= 3; ++d) EXPECT_EQ(v[static_cast<size_t>(d)], kE) << empty;
    }
    EXPECT_EQ(run.Grid(gridname::kUpperIndexSnow)[3][3], 3.0);
    // Outside the domain every level is nodata.
    for (const char* name : {gridname::kThetaSnow, gridname::kGeodeticHeightSnow, gridname::kHydraulicHeadsSnow,
                             gridname::kSnowWaterEquivalentSolid, gridname::kQDownSnow}) {
        for (int level = 0; level <= 3; ++level) EXPECT_EQ(run.Stack(name)[1][1][level], kNodata) << name;
        EXPECT_EQ(run.Stack(name)[3][6][0], kNodata) << name;
    }
    EXPECT_EQ(run.Grid(gridname::kUpperIndexSnow)[1][1], kNodata);
    EXPECT_EQ(run.IndexOf("q_down_Snow"), run.IndexOf(gridname::kTemperatureStackSnow) + 1);
}

TEST(LayeredSnowStartUp, SectionsAndTheirFailures)
{
    const std::string heat = HeatSection();
    const std::string snow = LayeredSnowSection();
    const std::string one = PropertiesSection(SnowType(1, "1 1 1"));
    struct Case {
        const char* name;
        std::string sections;
        int code;
        std::string message;  // in the console
        bool layered;
    } cases[] = {
        {"no section: off, its broken properties not read", heat + PropertiesSection("1 snow 0.9 0.02 10 2\n"), -1, "",
         false},
        {"switched off", heat + LayeredSnowSection("0"), -1, "", false},
        {"heat transfer off: refused before any further value", "[LayeredSnowModel]\n1\n", err::kLayeredSnowWithoutHeat,
         "ERROR:\n-----------------\n Error in model configuration: when using [LayeredSnowModel], [heat_transfer] "
         "must be used as well.\n",
         false},
        {"a value missing", heat + "[LayeredSnowModel]\n1\n1\n400\n", err::kControlValue,
         "error in control file,  dLayeredSnowMaxDensity; unsatzon_modelnot found!", false},
        {"no properties", heat + snow, err::kControlValue, "[LayeredSnowProperties]", false},
        {"unequal layer counts", heat + snow + PropertiesSection(SnowType(1, "1 1 1") + SnowType(2, "1 1 1 1"), 2),
         err::kSoilTableMismatch,
         "the numbers of snow layers has to be equal for all snow types\n(here: snow type 2: 4 layers, but "
         "snow type 1: 3 layers)\n\n",
         false},
        {"not in the entry syntax", heat + snow + PropertiesSection("1 snow 0.9 0.02 10 2\n"),
         err::kSoilTableMismatch,
         "entries in [LayeredSnowProperties] must use the MultipleHorizons syntax, i.e. no very-old-style "
         "soil table entries are allowed here\n\n",
         false},
        {"no closing brace", heat + snow + "[LayeredSnowProperties]\n1\n1 snow method MultipleHorizons {\n  layers = 1;\n",
         err::kSoilTableMismatch, "snow type 1 in [LayeredSnowProperties] has no closing \"}\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UzProfile run;
        // The unterminated entry runs to the end of the file.
        AddSections(run, "");
        if (std::string(c.name) == "no closing brace") {
            run.control += c.sections;
        } else {
            run.control = Replace(run.control, "[SurfaceRoutingModel]", c.sections + "[SurfaceRoutingModel]");
        }
        ASSERT_EQ(run.Build(), c.code) << run.console.str();
        if (!c.message.empty()) {
            EXPECT_TRUE(Console(run, c.message)) << run.console.str();
        }
        if (c.code == -1) {
            EXPECT_EQ(run.soil->IsLayeredSnowActive(), c.layered);
            EXPECT_EQ(run.soil->GetLayeredSnowProperties(), nullptr);
            EXPECT_EQ(run.IndexOf(gridname::kSnowWaterEquivalentSolid), 0);
        }
        if (c.code == err::kLayeredSnowWithoutHeat) {
            EXPECT_EQ(run.console.str().find("method of layered snow"), std::string::npos);
        }
    }
}

TEST(LayeredSnowStartUp, RainFractionIsRequired)
{
    // Without the snow model there is no rain of its own.
    UzProfile run;
    run.control = Replace(run.control, "[SurfaceRoutingModel]",
                          HeatSection() + LayeredSnowSection() + PropertiesSection(SnowType(1, "1 1 1")) +
                              "[SurfaceRoutingModel]");
    run.control = Replace(run.control, "4       number of standard grids\n",
                          "5       number of standard grids\nair.asc temperature 0\n");
    run.Write("air.asc", BasinGrid([](int, int) { return -5.0; }));
    ASSERT_EQ(run.Build(), err::kGridRequired) << run.console.str();
    EXPECT_TRUE(Console(run, "rain_fraction")) << run.console.str();
}

TEST(LayeredSnowStartUp, StacksReadWithReadgridOne)
{
    const auto value = [](int row, int column, int level) { return row + column / 10.0 + level / 100.0; };
    const auto prepare = [&](UzProfile& run, int thetaLevels) {
        run.control = Replace(run.control, "0       readgrid", "1       readgrid");
        for (const char* stack : {"hgeo.stk", "hh.stk"}) run.Write(stack, BasinStack(6, value));
        // Contents a layer can hold: the start state is checked.
        run.Write("theta.stk", BasinStack(6, [](int, int, int) { return 0.3; }));
        for (const char* grid : {"gwstand.grd", "gwlevel.grd", "gwtheta.grd", "baseflow.grd"}) {
            run.Write(grid, BasinGrid([](int, int) { return 1.0; }));
        }
        run.Write("temper.stk", BasinStack(6, value));
        run.Write("se.stk", BasinStack(6, [](int, int, int) { return 1.0; }));
        for (const char* stack : {"swes.stk", "swel.stk", "tsnow.stk", "hhsnow.stk", "hgsnow.stk", "thick.stk",
                                  "dens.stk"}) {
            run.Write(stack, BasinStack(3, value));
        }
        run.Write("thsnow.stk", BasinStack(thetaLevels, value));
        run.Write("upper.grd", BasinGrid([](int, int) { return 2.0; }));
        AddSections(run, HeatSection() + LayeredSnowSection() + PropertiesSection(SnowType(1, "1 1 1")));
    };
    {
        UzProfile run;
        prepare(run, 3);
        ASSERT_EQ(run.Build(), -1) << run.console.str();
        EXPECT_EQ(run.Stack(gridname::kThetaSnow)[3][3][2], value(3, 3, 2));
        EXPECT_EQ(run.Stack(gridname::kTemperatureStackSnow)[4][5][1], value(4, 5, 1));
        EXPECT_EQ(run.Grid(gridname::kUpperIndexSnow)[3][3], 2.0);
        EXPECT_EQ(run.Stack(gridname::kQDownSnow)[3][3][1], 0.0);
    }
    {
        UzProfile run;
        prepare(run, 2);
        ASSERT_EQ(run.Build(), err::kStackLevels);
        EXPECT_TRUE(Console(run, "wrong number of snow levels in stack thsnow.stk (there are 2 level, it must be 3"))
            << run.console.str();
    }
}

TEST(LayeredSnowStartUp, PackWaterFillsTheTopSoilLayersOfTheColdStart)
{
    UzProfile run;
    AddSections(run, HeatSection() + LayeredSnowSection() + PropertiesSection(SnowType(1, "1 1 1")));
    ASSERT_EQ(run.Build(), -1) << run.console.str();
    const double* start = run.Stack("theta")[3][3];
    const double thetaSat[3] = {0.43, 0.43, 0.43};
    const double dz[3] = {0.1, 0.1, 0.2};
    EXPECT_NEAR((0.43 - start[1]) * 100.0, 16.290178, 5e-7);
    struct Case {
        double water, excess, theta2;
    } cases[] = {{30.0, 0.0, 0.354640}, {50.0, 4.927902, 0.43}, {10.0, 0.0, -1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.water);
        double theta[3] = {0.0, start[1], start[2]};
        EXPECT_NEAR(snowlayers::FillTopSoilLayers(c.water, theta, thetaSat, dz, 6), c.excess, 5e-7);
        if (c.theta2 < 0.0) {
            // Within layer 1's room.
            EXPECT_NEAR(theta[1], start[1] + 0.1, 1e-12);
            EXPECT_EQ(theta[2], start[2]);
        } else {
            EXPECT_EQ(theta[1], 0.43);
            EXPECT_NEAR(theta[2], c.theta2, 5e-7);
        }
    }
}

// Excess ice thawing under the pack (ice wedges at (3, 3) from 0.25 to
// 1.0 m, vegetation coupling on): the ground subsides and the snow layers'
// boundaries sink with it; elsewhere they stay.
TEST(LayeredSnowStartUp, PackSinksWithAThawingGround)
{
    UzProfile run;
    std::string arcVeg = "[ArcVegIntegration]\n1       switch\n1       start day\n11      end day\n7       waiting "
                         "days\n1 5     climate zones and growing periods\n0 0 0 0 0\n1       actual climate zone\n"
                         "1       land-use type\n2       layer count\n500     dry density\n";
    for (const char* name : {"eif.stk", "avgdd.grd", "avinmax.grd", "avinhlp.stk", "avtdavg.grd", "avindavg.grd",
                             "avsnowfree.grd", "avpgp.grd", "avinscal.stk", "avnmin.stk", "avnmintot.grd",
                             "avson.grd"}) {
        arcVeg += std::string(name) + "\n0\n";
    }
    std::string heat = HeatSection();
    heat = Replace(heat, "1       method", "11      method");
    AddSections(run, heat + arcVeg + LayeredSnowSection() + PropertiesSection(SnowType(1, "1 1 1")));
    run.control = Replace(run.control, "6       number of standard grids\n",
                          "11      number of standard grids\nupper.asc IceWedgeUpperDepth 0\n"
                          "lower.asc IceWedgeLowerDepth 0\navfrac.asc ArcVeg_Fraction_1 0\n"
                          "avbio.asc ArcVeg_Biomass_1 0\navret.asc ArcVeg_Retrans_1 0\n");
    for (const char* name : {"avfrac.asc", "avbio.asc", "avret.asc"}) {
        run.Write(name, BasinGrid([](int, int) { return 1.0; }));
    }
    run.Write("air.asc", BasinGrid([](int, int) { return 5.0; }));
    run.Write("upper.asc", BasinGrid([](int r, int c) { return r == 3 && c == 3 ? 0.25 : kNodata; }));
    run.Write("lower.asc", BasinGrid([](int r, int c) { return r == 3 && c == 3 ? 1.0 : kNodata; }));
    ASSERT_EQ(run.Build(), -1) << run.console.str();
    int error = 0;
    run.soil->InitTracers(error, 0, nullptr, run.registry.data(), kStatisticsRegistryCapacity);
    ASSERT_EQ(error, 0);
    const ModelDate date{2001, 1, 1, 0, 0};
    run.soil->StartTimeStep(date, 1);
    run.soil->RunSubInterval(date, 1);

    double*** ground = run.Stack("geodetic_heads");
    double*** pack = run.Stack(gridname::kGeodeticHeightSnow);
    ASSERT_LT(ground[3][3][0], 503.0);
    EXPECT_DOUBLE_EQ(pack[3][3][3], ground[3][3][0]);
    EXPECT_NEAR(pack[3][3][0] - pack[3][3][3], 0.3, 1e-9);
    EXPECT_NEAR(pack[3][3][1] - pack[3][3][3], 0.2, 1e-9);
    EXPECT_EQ(pack[5][7][3], 507.0);
    EXPECT_NEAR(pack[5][7][0], 507.3, 1e-9);
}

}  // namespace layered_snow_test
