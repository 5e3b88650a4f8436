// The start state of one soil column: groundwater layer, equilibrium
// contents, groundwater search and drain layer.
#include "unsatzone/unsatzon_state_kernels.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace unsatzon_state_kernels_test {

namespace {

// `thicknesses.size()` horizons of one layer each, loam, optionally a
// different theta_sat for the last layer.
SoilTableEntry Column(const std::vector<double>& thicknesses, const std::string& thetaSat = "0.43")
{
    std::ostringstream text;
    text << "1 column method MultipleHorizons { layers =";
    // One layer per horizon, so that layer k of a test is simply the k-th thickness. A single
    // theta_sat serves all horizons, while a list such as "0.45 0.45 0.43" gives each its own.
    for (size_t i = 0; i < thicknesses.size(); ++i) text << " 1";
    text << "; ksat = 1e-5; theta_sat = " << thetaSat << "; theta_res = 0.078; alpha = 3.6; Par_n = 1.56; thickness =";
    for (const double t : thicknesses) text << " " << t;
    text << "; }";
    SoilTableEntry e(1);
    e.ReadEntry(nullptr, text.str());
    return e;
}

}  // namespace

TEST(ColumnStartState, GroundwaterLayerOfAColdStart)
{
    // The expected values agree with 1 + the whole part of (layers - 1) / iniGwLevel: 21 layers
    // and 2.0 give 1 + 10 = 11. The result is not limited to the column, as 6 layers and 0.5 give
    // 11.
    struct Case {
        int layers;
        double iniGwLevel;
        int u;
    } cases[] = {{21, 2.0, 11}, {6, 2.0, 3}, {6, 1.0, 6}, {6, 0.5, 11}, {6, 5.0, 2}, {1, 2.0, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(ColdStartGroundwaterLayer(c.layers, c.iniGwLevel), c.u) << c.layers << " " << c.iniGwLevel;
    }
}

TEST(ColumnStartState, GroundwaterLayerFromTheDistance)
{
    const SoilTableEntry soil = Column({0.1, 0.2, 0.3, 0.4, 0.5, 0.5});
    std::vector<double> h(7);
    LayerBoundaries(soil, 6, 503.0, h.data());
    // The layer bottoms lie 0.1, 0.3, 0.6, 1.0, 1.5 and 2.0 m deep, and u is the number of them
    // strictly above the water table. At -1.5 the fifth bottom is just reached and not counted,
    // giving 4; at -1.51 it is, giving 5. A table at or above the ground gives 0.
    struct Case {
        double distance;
        int u;
    } cases[] = {{-1.5, 4}, {-1.49, 4}, {-1.51, 5}, {0.0, 0}, {0.5, 0}, {-0.1, 0}, {-3.0, 6}};
    for (const Case& c : cases) {
        EXPECT_EQ(GroundwaterLayerFromDistance(h.data(), 6, c.distance), c.u) << c.distance;
    }
}

// A set-up with saturated layers at the bottom: the search reports the
// highest layer of the bottom block and the content above it.
TEST(ColumnStartState, SearchFindsTheSaturatedBottomBlock)
{
    const SoilTableEntry soil = Column({0.1, 0.2, 0.3, 0.4, 0.5, 0.5});
    std::vector<double> h(7);
    LayerBoundaries(soil, 6, 503.0, h.data());
    // For a block from layer 4 the distance is the depth of that layer's top, 0.1 + 0.2 + 0.3 =
    // 0.6 m, and the content above is that of layer 3. If the bottom layer alone is saturated,
    // level 0 comes back with the full depth of 2.0 m and the content of layer 1.
    struct Case {
        std::string name;
        std::vector<double> theta;  // levels 0..6
        int level;
        double distance;
        double above;
    } cases[] = {
        {"block from layer 4", {0.43, 0.2, 0.25, 0.3, 0.43, 0.43, 0.43}, 4, -0.6, 0.3},
        {"only the bottom layer", {0.43, 0.2, 0.25, 0.3, 0.35, 0.4, 0.43}, 0, -2.0, 0.2},
        {"a wet layer above a dry one", {0.43, 0.43, 0.25, 0.3, 0.43, 0.43, 0.43}, 4, -0.6, 0.3},
        {"all saturated", {0.43, 0.43, 0.43, 0.43, 0.43, 0.43, 0.43}, 1, 0.0, 0.43},
        {"bottom not saturated", {0.43, 0.2, 0.25, 0.3, 0.43, 0.43, 0.4}, 4, -0.6, 0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GroundwaterSearch found = SearchGroundwater(soil, 6, h.data(), c.theta.data());
        EXPECT_EQ(found.level, c.level);
        EXPECT_NEAR(found.distance, c.distance, 1e-12);
        EXPECT_DOUBLE_EQ(found.thetaAbove, c.above);
    }
}

// Above an unsaturated layer the search goes on only while the layers'
// theta_sat equals the bottom layer's content.
TEST(ColumnStartState, SearchStopsAtALayerOfOtherPorosity)
{
    const SoilTableEntry soil = Column({0.1, 0.2, 0.3}, "0.45 0.45 0.43");
    std::vector<double> h(4);
    LayerBoundaries(soil, 3, 100.0, h.data());
    // The bottom content 0.43 differs from the 0.45 of the layers above, so the search ends at the
    // dry layer 2. With 0.45 at the bottom it goes on past that layer and reports layer 1.
    const std::vector<double> theta = {0.45, 0.45, 0.3, 0.43};
    EXPECT_EQ(SearchGroundwater(soil, 3, h.data(), theta.data()).level, 0);
    const std::vector<double> sameSaturation = {0.45, 0.45, 0.3, 0.45};
    EXPECT_EQ(SearchGroundwater(soil, 3, h.data(), sameSaturation.data()).level, 1);
}

TEST(ColumnStartState, EquilibriumAboveASaturatedLayer)
{
    const SoilTableEntry soil = Column({0.1, 0.2, 0.3, 0.4, 0.5, 0.5});
    std::vector<double> h(7), theta(7), heads(7);
    LayerBoundaries(soil, 6, 503.0, h.data());
    EquilibriumTheta(soil, 6, 3, h.data(), theta.data());
    HydraulicHeads(soil, 6, h.data(), theta.data(), heads.data());
    const std::vector<double> expected = {0.43, 0.267098, 0.286090, 0.334366, 0.43, 0.43, 0.43};
    for (int k = 0; k <= 6; ++k) EXPECT_NEAR(theta[static_cast<size_t>(k)], expected[static_cast<size_t>(k)], 5e-7);
    // Equal heads mean no vertical flow between these layers. Their value is the middle of layer
    // 4, the first saturated one: 503.0 - 0.6 - 0.4 / 2 = 502.2.
    for (int k = 1; k <= 4; ++k) EXPECT_NEAR(heads[static_cast<size_t>(k)], 502.2, 1e-6) << k;
    EXPECT_NEAR(1000.0 * ColumnWater(soil, 6, theta.data()), 786.237759, 5e-7);
    EXPECT_NEAR(ColumnWaterSaturated(soil, 6), 0.86, 1e-12);
}

TEST(ColumnStartState, DrainLayerAndRootZone)
{
    const SoilTableEntry soil = Column({0.1, 0.2, 0.3, 0.4, 0.5, 0.5});
    std::vector<double> h(7);
    LayerBoundaries(soil, 6, 10.0, h.data());
    // A depth of up to 0.01 m means no drain layer. Slightly below a boundary the upper layer
    // still counts: 0.105 stays in layer 1, which ends at 0.1, while 0.12 is in layer 2. Depths
    // below the profile give the last layer.
    struct Case {
        double depth;
        int layer;
    } cases[] = {{0.005, 0}, {0.01, 0}, {0.05, 1}, {0.105, 1}, {0.12, 2}, {0.5, 3}, {2.005, 6}, {9.0, 6}};
    for (const Case& c : cases) EXPECT_EQ(DrainageLayer(h.data(), 6, c.depth), c.layer) << c.depth;

    const std::vector<double> theta = {0.43, 0.1, 0.2, 0.3, 0.4, 0.4, 0.4};
    // Layer 3 counts with the 0.2 m that the roots reach, not with its full 0.3 m: 0.2 * 0.3 =
    // 0.06.
    EXPECT_NEAR(RootZoneMeanTheta(soil, 6, theta.data(), 0.5), (0.01 + 0.04 + 0.06) / 0.5, 1e-12);
    EXPECT_NEAR(RootZoneMeanTheta(soil, 6, theta.data(), 0.05), 0.1, 1e-12);
    // Root depth 0 must not become a division by zero; the content of layer 1 is returned
    // unchanged, hence the exact comparison.
    EXPECT_EQ(RootZoneMeanTheta(soil, 6, theta.data(), 0.0), 0.1);
    // Roots below the profile: the water of the whole profile over the root depth.
    EXPECT_NEAR(RootZoneMeanTheta(soil, 6, theta.data(), 4.0), 0.70 / 4.0, 1e-7);
}

}  // namespace unsatzon_state_kernels_test
