// Excess ice of ice wedges on plain data: the start-up rule on one column
// and over a grid (neighbours, lakes), the layer set-up of the column
// solver and the thaw after a step. The column is the loam of the fixture
// uz-profile at cell (3, 3): ground 503 m, layers 0.1 0.2 0.3 0.4 0.5 0.5 m,
// theta_s 0.43, theta_r 0.078.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unsatzone/excess_ice_kernels.h"

namespace excess_ice_kernels_test {

using namespace excessice;

namespace {

constexpr double kNodata = -9999.0;
const std::vector<double> kThickness{0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.5};
const std::vector<double> kThetaSat(7, 0.43);

struct Column {
    std::vector<double> heights{503.0, 502.9, 502.7, 502.4, 502.0, 501.5, 501.0};
    std::vector<double> theta{0.43, 0.3, 0.35, 0.4, 0.43, 0.43, 0.43};
    std::vector<double> factor = std::vector<double>(7, kNodata);
};

// A small grid of rows 1..nrows and columns 1..ncols (row and column 0
// present and unused), every cell `value`.
struct Grid {
    Grid(int nrows, int ncols, double value)
        : cells(static_cast<std::size_t>(nrows + 1), std::vector<double>(static_cast<std::size_t>(ncols + 1), value))
    {
        for (auto& row : cells) rows.push_back(row.data());
    }
    double** data() { return rows.data(); }
    double& at(int r, int c) { return cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]; }
    std::vector<std::vector<double>> cells;
    std::vector<double*> rows;
};

}  // namespace

TEST(ExcessIceKernels, RuleDoublesTheLayersBetweenTheWedgeDepths)
{
    Column c;
    ApplyToColumn({0.25, 1.0}, 6, kThickness.data(), kThetaSat.data(), kNodata, c.heights.data(), c.theta.data(),
                  c.factor.data());
    // Layer 1 ends at 0.1 m, above the wedge: untouched.
    EXPECT_EQ(c.factor[1], kNodata);
    EXPECT_EQ(c.heights[1], 502.9);
    EXPECT_EQ(c.theta[1], 0.3);
    // Layers 2 and 3 (0.3 m, then 0.5 + 0.3 = 0.8 m counted twice for the
    // ice of layer 2) lie in the wedge: their own thickness in ice.
    EXPECT_NEAR(c.factor[2], 183.6, 1e-9);
    EXPECT_NEAR(c.factor[3], 275.4, 1e-9);
    EXPECT_NEAR(c.heights[2], 502.5, 1e-12);
    EXPECT_NEAR(c.heights[3], 501.9, 1e-12);
    EXPECT_NEAR(c.theta[2], 0.674, 1e-12);
    EXPECT_NEAR(c.theta[3], 0.674, 1e-12);
    // Depth 1.1 + 0.4 passes the lower depth: the rest shifts down.
    for (int k = 4; k <= 6; ++k) EXPECT_EQ(c.factor[k], kNodata) << k;
    EXPECT_NEAR(c.heights[4], 501.5, 1e-12);
    EXPECT_NEAR(c.heights[5], 501.0, 1e-12);
    EXPECT_NEAR(c.heights[6], 500.5, 1e-12);
    EXPECT_EQ(c.theta[4], 0.43);
    EXPECT_EQ(c.heights[0], 503.0);
}

TEST(ExcessIceKernels, RuleEdgeCases)
{
    struct Case {
        const char* name;
        WedgeDepths depths;
        std::vector<double> factor;   // levels 1..6
        double bottom;                // heights[6]
    } cases[] = {
        // Wedges below the column (the ArcVeg run): nothing doubles.
        {"wedge 5..6 m below the column", {5.0, 6.0}, {kNodata, kNodata, kNodata, kNodata, kNodata, kNodata}, 501.0},
        // Upper depth equal to a boundary: the layer ending there stays.
        {"upper depth at a boundary", {0.3, 0.9},
         {kNodata, kNodata, 275.4, kNodata, kNodata, kNodata}, 500.7},
        // Wedge from the ground: layer 1 (0.1), then 0.2 + 0.2 = 0.5 < 0.6.
        {"wedge from the ground", {0.0, 0.6}, {91.8, 183.6, kNodata, kNodata, kNodata, kNodata}, 500.7},
        // Lower depth not above the boundary: no ice.
        {"lower depth equal to the first boundary", {0.0, 0.1},
         {kNodata, kNodata, kNodata, kNodata, kNodata, kNodata}, 501.0},
    };
    for (const Case& c : cases) {
        Column col;
        ApplyToColumn(c.depths, 6, kThickness.data(), kThetaSat.data(), kNodata, col.heights.data(),
                      col.theta.data(), col.factor.data());
        for (int k = 1; k <= 6; ++k) EXPECT_NEAR(col.factor[k], c.factor[k - 1], 1e-9) << c.name << ", layer " << k;
        EXPECT_NEAR(col.heights[6], c.bottom, 1e-12) << c.name;
    }
}

TEST(ExcessIceKernels, NeighbourLendsUpperAndHalfLowerDepth)
{
    // 4 x 3 grid, zone everywhere but (1, 3).
    Grid zone(4, 3, 1.0);
    zone.at(1, 3) = kNodata;
    Grid upper(4, 3, kNodata);
    Grid lower(4, 3, kNodata);
    const auto at = [&](int r, int c) {
        return WedgeDepthsAt(upper.data(), lower.data(), zone.data(), 4, 3, kNodata, r, c);
    };
    EXPECT_FALSE(at(2, 2).has_value()) << "no depths anywhere";

    // (1, 3) has depths but no zone: lends none.
    upper.at(1, 3) = 0.1;
    lower.at(1, 3) = 2.0;
    EXPECT_FALSE(at(2, 2).has_value());
    // (3, 1) and (2, 3) have depths: (2, 3) comes first in the order.
    upper.at(3, 1) = 0.3;
    lower.at(3, 1) = 1.0;
    upper.at(2, 3) = 0.2;
    lower.at(2, 3) = 1.6;
    ASSERT_TRUE(at(2, 2).has_value());
    EXPECT_EQ(at(2, 2)->upper, 0.2);
    EXPECT_EQ(at(2, 2)->lower, 0.8);
    // Only one of the two depths: no depths.
    upper.at(2, 3) = kNodata;
    ASSERT_TRUE(at(2, 2).has_value());
    EXPECT_EQ(at(2, 2)->upper, 0.3);
    EXPECT_EQ(at(2, 2)->lower, 0.5);
    // A cell's own depths come first and are not halved.
    upper.at(2, 2) = 0.25;
    lower.at(2, 2) = 1.0;
    EXPECT_EQ(at(2, 2)->upper, 0.25);
    EXPECT_EQ(at(2, 2)->lower, 1.0);
    // The grid's edge: (4, 1) sees (3, 1) above it.
    ASSERT_TRUE(at(4, 1).has_value());
    EXPECT_EQ(at(4, 1)->lower, 0.5);
}

TEST(ExcessIceKernels, GridPassSkipsLakesWhichLendNothingToLaterCells)
{
    // 3 x 3 grid of one-layer columns 1 m thick; depths only at (1, 1).
    constexpr int kLayers = 1;
    Grid zone(3, 3, 1.0);
    Grid upper(3, 3, kNodata);
    Grid lower(3, 3, kNodata);
    Grid lakes(3, 3, kNodata);
    upper.at(1, 1) = 0.0;
    lower.at(1, 1) = 8.0;  // half of it, 4 m, still holds the 1 m layer
    // The lake cell (1, 2) has depths of its own, which it must not lend.
    lakes.at(1, 2) = 5.0;
    upper.at(1, 2) = 0.0;
    lower.at(1, 2) = 8.0;
    zone.at(3, 3) = kNodata;
    // Stacks of one layer per cell.
    std::vector<std::vector<double>> heights(16, {500.0, 499.0});
    std::vector<std::vector<double>> theta(16, {0.4, 0.3});
    std::vector<std::vector<double>> factor(16, {kNodata, kNodata});
    std::vector<std::vector<double*>> hRows(4), tRows(4), fRows(4);
    std::vector<double**> hPlanes, tPlanes, fPlanes;
    for (int r = 0; r <= 3; ++r) {
        for (int c = 0; c <= 3; ++c) {
            hRows[r].push_back(heights[r * 4 + c].data());
            tRows[r].push_back(theta[r * 4 + c].data());
            fRows[r].push_back(factor[r * 4 + c].data());
        }
    }
    for (int r = 0; r <= 3; ++r) {
        hPlanes.push_back(hRows[r].data());
        tPlanes.push_back(tRows[r].data());
        fPlanes.push_back(fRows[r].data());
    }
    const std::vector<double> thickness{0, 1.0};
    const std::vector<double> thetaSat{0, 0.5};
    GridPass g;
    g.nrows = 3;
    g.ncols = 3;
    g.layers = kLayers;
    g.nodata = kNodata;
    g.zone = zone.data();
    g.upper = upper.data();
    g.lower = lower.data();
    g.lakeCodes = lakes.data();
    g.heights = hPlanes.data();
    g.theta = tPlanes.data();
    g.factor = fPlanes.data();
    ApplyToGrid(g, [&](int, int) { return SoilLayers{thickness.data(), thetaSat.data(), kLayers}; });

    const auto ice = [&](int r, int c) { return factor[static_cast<std::size_t>(r * 4 + c)][1]; };
    const auto bottom = [&](int r, int c) { return heights[static_cast<std::size_t>(r * 4 + c)][1]; };
    EXPECT_NEAR(ice(1, 1), 918.0, 1e-9);
    EXPECT_NEAR(bottom(1, 1), 498.0, 1e-12);
    EXPECT_NEAR(theta[5][1], (0.5 + 0.918) / 2.0, 1e-12);
    // The lake cell gets none and loses its depths.
    EXPECT_EQ(ice(1, 2), kNodata);
    EXPECT_EQ(bottom(1, 2), 499.0);
    // Neighbours of (1, 1) borrow 0 and 4 m.
    for (const auto& [r, c] : {std::pair{2, 1}, std::pair{2, 2}}) {
        EXPECT_NEAR(ice(r, c), 918.0, 1e-9) << r << c;
        EXPECT_NEAR(bottom(r, c), 498.0, 1e-12) << r << c;
    }
    // (1, 3) and (2, 3) touch only the lake and cells without own depths;
    // (3, 3) has no zone.
    for (const auto& [r, c] : {std::pair{1, 3}, std::pair{2, 3}, std::pair{3, 1}, std::pair{3, 3}}) {
        EXPECT_EQ(ice(r, c), kNodata) << r << c;
        EXPECT_EQ(bottom(r, c), 499.0) << r << c;
    }
    EXPECT_EQ(upper.at(1, 2), kNodata);
    EXPECT_EQ(lower.at(1, 2), kNodata);
    EXPECT_EQ(upper.at(1, 1), 0.0) << "borrowed depths are not written back";
    EXPECT_EQ(upper.at(2, 1), kNodata);
}

TEST(ExcessIceKernels, SolverSetUpCountsTheIceAsSaturatedContent)
{
    // Heights after the rule at (3, 3); entry thicknesses of the loam.
    const std::vector<double> heights{503.0, 502.9, 502.5, 501.9, 501.5, 501.0, 500.5};
    const std::vector<double> factor{kNodata, kNodata, 183.6, 275.4, kNodata, kNodata, kNodata};
    struct Case {
        const char* name;
        bool arcVegSoil;
        std::vector<double> dz;  // 1..6
    } cases[] = {
        {"ordinary soil: only ice layers from the heights", false, {0.1, 0.4, 0.6, 0.4, 0.5, 0.5}},
        {"ArcVeg soil: every layer from the heights", true, {0.1, 0.4, 0.6, 0.4, 0.5, 0.5}},
    };
    for (const Case& c : cases) {
        std::vector<double> dz(7, 0.0);
        std::vector<double> ts(7, 0.43);
        std::vector<double> tr(7, 0.078);
        SetUpLayers(6, heights.data(), factor.data(), kThickness.data(), c.arcVegSoil, kNodata, dz.data(), ts.data(),
                    tr.data());
        for (int k = 1; k <= 6; ++k) EXPECT_NEAR(dz[k], c.dz[k - 1], 1e-12) << c.name << ", layer " << k;
        EXPECT_NEAR(ts[2], 0.674, 1e-12) << c.name;
        EXPECT_NEAR(ts[3], 0.674, 1e-12) << c.name;
        EXPECT_NEAR(tr[2], 0.039, 1e-12) << c.name;
        EXPECT_EQ(ts[1], 0.43) << c.name;
        EXPECT_EQ(tr[4], 0.078) << c.name;
    }
    // A layer thinner in the heights than in the table keeps the table's
    // thickness; an ArcVeg soil takes a thicker one from the heights.
    const std::vector<double> grown{503.1, 502.9, 502.7, 502.4, 502.0, 501.5, 501.0};
    const std::vector<double> none(7, kNodata);
    for (bool arcVeg : {false, true}) {
        std::vector<double> dz(7, 0.0), ts(7, 0.43), tr(7, 0.078);
        SetUpLayers(6, grown.data(), none.data(), kThickness.data(), arcVeg, kNodata, dz.data(), ts.data(), tr.data());
        EXPECT_NEAR(dz[1], arcVeg ? 0.2 : 0.1, 1e-12) << arcVeg;
        EXPECT_EQ(ts[1], 0.43);
    }
}

// The column at (3, 3) after the rule, at the end of a step: layers 2 and 3
// hold ice (theta_s 0.674, theta_r 0.039 with it), the solver's thetas and
// the interflow rates of the step given.
struct ThawCase {
    std::vector<double> heights{503.0, 502.9, 502.5, 501.9, 501.5, 501.0, 500.5};
    std::vector<double> stack = heights;
    std::vector<double> factor{kNodata, kNodata, 183.6, 275.4, kNodata, kNodata, kNodata};
    std::vector<double> dz{0, 0.1, 0.4, 0.6, 0.4, 0.5, 0.5};
    std::vector<double> theta;
    std::vector<double> ts{0.43, 0.43, 0.674, 0.674, 0.43, 0.43, 0.43};
    std::vector<double> tr{0.078, 0.078, 0.039, 0.039, 0.078, 0.078, 0.078};
    std::vector<double> interflow;
    const std::vector<double> soilTr = std::vector<double>(7, 0.078);

    ThawCase(std::vector<double> thetaAfterStep, std::vector<double> rates)
        : theta(std::move(thetaAfterStep)), interflow(std::move(rates))
    {
    }
    ThawColumn Column(double D, bool arcVeg = false)
    {
        ThawColumn c;
        c.layers = 6;
        c.unitDivisor = D;
        c.interflow = interflow.data();
        c.entryThickness = kThickness.data();
        c.soilThetaSat = kThetaSat.data();
        c.soilThetaRes = soilTr.data();
        c.arcVegSoil = arcVeg;
        c.nodata = kNodata;
        c.factor = factor.data();
        c.dz = dz.data();
        c.theta = theta.data();
        c.thetaSat = ts.data();
        c.thetaRes = tr.data();
        c.heights = heights.data();
        c.heightsStack = stack.data();
        return c;
    }
    double Water(int k) const { return theta[static_cast<std::size_t>(k)] * dz[static_cast<std::size_t>(k)]; }
};

TEST(ExcessIceKernels, ThawMeltsIceIntoTheRoomOfItsInterflow)
{
    const double D = 1000.0 * 86400.0;  // a day
    const double iceMetres = 1.0 / 918.0;
    struct Case {
        const char* name;
        std::vector<double> theta;      // 1..6 after the step
        std::vector<double> interflow;  // [m/s] 1..6
        bool treated;
        std::vector<double> factor;     // 1..6 after
        std::vector<double> dz;         // 1..6 after
    } cases[] = {
        {"no interflow: nothing", {0.3, 0.6, 0.6, 0.43, 0.43, 0.43}, {0, 0, 0, 0, 0, 0}, false,
         {kNodata, 183.6, 275.4, kNodata, kNodata, kNodata}, {0.1, 0.4, 0.6, 0.4, 0.5, 0.5}},
        {"interflow only below the ice: nothing", {0.3, 0.6, 0.6, 0.43, 0.43, 0.43}, {0, 0, 0, 1e-7, 1e-7, 0}, false,
         {kNodata, 183.6, 275.4, kNodata, kNodata, kNodata}, {0.1, 0.4, 0.6, 0.4, 0.5, 0.5}},
        // Saturated layer 3 lost 8.64 mm as interflow: as much ice melts
        // into the room and the layer is saturated again, 8.64 / 918 m
        // thinner; layer 2 above without interflow keeps its ice.
        {"layer 3 melts what left it", {0.3, 0.674, 0.674 - 0.00864 / 0.6, 0.43, 0.43, 0.43}, {0, 0, 1e-7, 0, 0, 0},
         true, {kNodata, 183.6, 275.4 - 8.64, kNodata, kNodata, kNodata},
         {0.1, 0.4, 0.6 - 8.64 * iceMetres, 0.4, 0.5, 0.5}},
        // Water from above refilled part of the room: only 4.2 mm melt.
        {"the melt fills only the room", {0.3, 0.674, 0.674 - 0.0042 / 0.6, 0.43, 0.43, 0.43}, {0, 0, 1e-7, 0, 0, 0},
         true, {kNodata, 183.6, 275.4 - 4.2, kNodata, kNodata, kNodata},
         {0.1, 0.4, 0.6 - 4.2 * iceMetres, 0.4, 0.5, 0.5}},
        {"a full layer melts nothing", {0.3, 0.674, 0.674, 0.43, 0.43, 0.43}, {0, 0, 1e-7, 0, 0, 0}, true,
         {kNodata, 183.6, 275.4, kNodata, kNodata, kNodata}, {0.1, 0.4, 0.6, 0.4, 0.5, 0.5}},
        // Layer 2 drained to 0.2: its last ice melts, the layer is its soil.
        {"layer 2 melts away", {0.3, 0.2, 0.674, 0.43, 0.43, 0.43}, {0, 1e-5, 0, 0, 0, 0}, true,
         {kNodata, kNodata, 275.4, kNodata, kNodata, kNodata}, {0.1, 0.2, 0.6, 0.4, 0.5, 0.5}},
    };
    for (const Case& c : cases) {
        std::vector<double> theta{0.43};
        theta.insert(theta.end(), c.theta.begin(), c.theta.end());
        std::vector<double> interflow{0};
        interflow.insert(interflow.end(), c.interflow.begin(), c.interflow.end());
        ThawCase t(theta, interflow);
        std::vector<double> waterBefore(7, 0.0);
        for (int k = 1; k <= 6; ++k) waterBefore[static_cast<std::size_t>(k)] = t.Water(k);
        EXPECT_EQ(Thaw(t.Column(D)), c.treated) << c.name;
        for (int k = 1; k <= 6; ++k) {
            const auto i = static_cast<std::size_t>(k);
            EXPECT_NEAR(t.factor[i], c.factor[i - 1], 1e-9) << c.name << ", layer " << k;
            EXPECT_NEAR(t.dz[i], c.dz[i - 1], 1e-12) << c.name << ", layer " << k;
            // The thaw moves no water: every layer keeps its water and ice.
            EXPECT_NEAR(t.Water(k), waterBefore[i], 1e-15) << c.name << ", layer " << k;
            EXPECT_LE(t.theta[i], t.ts[i] + 1e-15) << c.name << ", layer " << k;
        }
        // theta_s and theta_r are those the next sub-interval's set-up takes
        // from the heights and the ice left.
        std::vector<double> dz(7, 0.0), ts(7, 0.43), tr(7, 0.078);
        SetUpLayers(6, t.stack.data(), t.factor.data(), kThickness.data(), false, kNodata, dz.data(), ts.data(),
                    tr.data());
        for (int k = 1; k <= 6; ++k) {
            const auto i = static_cast<std::size_t>(k);
            EXPECT_NEAR(dz[i], t.dz[i], 1e-12) << c.name << ", layer " << k;
            EXPECT_NEAR(ts[i], t.ts[i], 1e-12) << c.name << ", layer " << k;
            EXPECT_NEAR(tr[i], t.tr[i], 1e-12) << c.name << ", layer " << k;
        }
        // The ground is rebuilt from the bottom of layer 3 up; below stays.
        double ground = 501.9;
        for (int k = 3; k >= 1; --k) ground += c.dz[static_cast<std::size_t>(k - 1)];
        EXPECT_NEAR(t.heights[0], c.treated ? ground : 503.0, 1e-9) << c.name;
        EXPECT_EQ(t.stack[0], t.heights[0]) << c.name;
        EXPECT_EQ(t.stack[6], 500.5) << c.name;
    }
}

TEST(ExcessIceKernels, OneMeltingIceLayerDrainsUntilItIsSoil)
{
    // Layer 3 alone holds ice and drains 30 mm a step, starting saturated:
    // each step the solver takes the interflow out of theta, the thaw melts
    // as much ice into the room. The layer stays saturated, loses exactly
    // its interflow, and ends as its soil part, 0.3 m, saturated at 0.43.
    const double D = 1000.0 * 3600.0;
    const double rate = 30.0 / D;  // [m/s]
    ThawCase t({0.43, 0.3, 0.43, 0.674, 0.43, 0.43, 0.43}, {0, 0, 0, rate, 0, 0, 0});
    t.factor[2] = kNodata;
    t.ts[2] = 0.43;
    t.tr[2] = 0.078;
    t.dz[2] = 0.2;
    const double start = t.Water(3);
    int steps = 0;
    for (; steps < 20 && t.factor[3] != kNodata; ++steps) {
        const double before = t.Water(3) - D * rate / 1000.0;
        t.theta[3] = before / t.dz[3];
        ASSERT_TRUE(Thaw(t.Column(D))) << steps;
        EXPECT_NEAR(t.Water(3), before, 1e-15) << steps;
        EXPECT_LE(t.theta[3], t.ts[3] + 1e-15) << steps;
        // Saturated as long as ice is left.
        if (t.factor[3] != kNodata) {
            EXPECT_NEAR(t.theta[3], t.ts[3], 1e-12) << steps;
        }
        EXPECT_NEAR(t.heights[0] - t.heights[3], 0.1 + 0.2 + t.dz[3], 1e-12) << steps;
    }
    // 275.4 mm of ice at 30 mm a step: gone in the tenth step.
    EXPECT_EQ(steps, 10);
    EXPECT_EQ(t.factor[3], kNodata);
    EXPECT_NEAR(t.dz[3], 0.3, 1e-12);
    EXPECT_EQ(t.ts[3], 0.43);
    EXPECT_EQ(t.tr[3], 0.078);
    EXPECT_NEAR(t.Water(3), start - 0.3, 1e-12);
    EXPECT_NEAR(t.theta[3], (0.674 * 0.6 - 0.3) / 0.3, 1e-12);
    EXPECT_NEAR(t.heights[0], 501.9 + 0.3 + 0.2 + 0.1, 1e-9);
}

TEST(ExcessIceKernels, ThawClearsSpentLayersAboveTheMeltAndKeepsAnArcVegLayerThick)
{
    // Layer 1 holds a spent factor of 0 (not nodata): above a melting layer
    // it becomes nodata with the soil's values. Layer 2 drains all its ice;
    // an ArcVeg soil keeps a soil part thicker than the table's thickness.
    const double D = 1000.0;
    for (bool arcVeg : {false, true}) {
        ThawCase t({0.43, 0.43, 0.2, 0.43, 0.43, 0.43, 0.43}, {0, 0, 0.5, 0, 0, 0, 0});
        t.factor[1] = 0.0;
        t.ts[1] = 0.5;
        t.factor[2] = 91.8;  // 0.1 m of ice over 0.3 m of soil (table: 0.2 m)
        t.dz[2] = 0.4;
        t.ts[2] = (0.3 * 0.43 + 0.0918) / 0.4;
        t.factor[3] = kNodata;
        EXPECT_TRUE(Thaw(t.Column(D, arcVeg))) << arcVeg;
        EXPECT_EQ(t.factor[1], kNodata);
        EXPECT_EQ(t.ts[1], 0.43);
        EXPECT_EQ(t.factor[2], kNodata);
        EXPECT_NEAR(t.dz[2], arcVeg ? 0.3 : 0.2, 1e-12) << arcVeg;
        EXPECT_NEAR(t.Water(2), 0.08, 1e-15) << arcVeg;
        EXPECT_NEAR(t.heights[0], 501.9 + 0.6 + t.dz[2] + 0.1, 1e-12) << arcVeg;
    }
}

}  // namespace excess_ice_kernels_test
