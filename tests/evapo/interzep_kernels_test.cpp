// The interception kernels on single cells: the step cases of one and two
// layers, the glacier blend and the tracers through one layer's storage.
#include "evapo/interzep_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using interception::CellSettings;
using interception::FillRecord;
using interception::LayerCell;

constexpr double kTol = 1e-12;

// A land-use layer: IntercepCap, LAI, VCF, ArcVeg share, storage, ETp, EI.
LayerCell Layer(double cap, double lai, double vcf, double share = 1.0, double storage = 0.0, double potential = 0.0,
                double potentialInterception = 0.0)
{
    LayerCell cell;
    cell.capacityFactor = cap;
    cell.lai = lai;
    cell.vcf = vcf;
    cell.share = share;
    cell.storage = storage;
    cell.potential = potential;
    cell.potentialInterception = potentialInterception;
    return cell;
}

LayerCell WithoutLanduse()
{
    LayerCell cell = Layer(0.3, 2.0, 0.8);
    cell.hasLanduse = false;
    return cell;
}

struct Expected {
    double throughfall;
    double storage;
    double evaporation;
    double potential;
};

struct StepCase {
    std::string name;
    CellSettings settings;
    double input;
    std::vector<LayerCell> layers;  // 0..n; entry 0's potential is ETp_0 at the start
    std::vector<Expected> expected;  // 0..n
};

TEST(InterceptionKernel, StepCasesKeepTheWaterBalance)
{
    const CellSettings method1{1, 0.2, false};
    const CellSettings method2{2, 0.2, false};
    const CellSettings arcVeg{1, 0.2, true};
    const std::vector<StepCase> cases = {
        // K = 0.6; T = 2 + (8 - 0.6); layer 0 mirrors layer 1, ETp_0 included.
        {"one layer, method 1", method1, 10.0, {Layer(0, 0, 0, 1, 0, 0.5), Layer(0.3, 2, 0.8, 1, 0, 0.2)},
         {{9.4, 0.4, 0.2, 0.0}, {9.4, 0.4, 0.2, 0.0}}},
        {"one layer, method 2", method2, 10.0, {Layer(0, 0, 0), Layer(0.3, 2, 0.8, 1, 0, 0.3, 1.0)},
         {{9.4, 0.0, 0.6, 0.0}, {9.4, 0.0, 0.6, 0.0}}},
        // IntercepCap -1: K = LAI Smax = 0.4.
        {"capacity from the storage maximum", method1, 10.0, {Layer(0, 0, 0), Layer(-1, 2, 0.8, 1, 0, 0.2)},
         {{9.6, 0.2, 0.2, 0.0}, {9.6, 0.2, 0.2, 0.0}}},
        // No input: the stored water evaporates, the rest of ETp stays.
        {"one layer drying", method1, 0.0, {Layer(0, 0, 0), Layer(0.3, 4, 0.8, 1, 0.40044, 0.79956)},
         {{0.0, 0.0, 0.40044, 0.39912}, {0.0, 0.0, 0.40044, 0.39912}}},
        // Layer 2 takes T_1 = 4.4 as its input; T_0 = T_2.
        {"two layers without ArcVeg", method1, 5.0,
         {Layer(0, 0, 0, 1, 0, 0.3), Layer(0.3, 2, 0.8, 1, 0, 0.1), Layer(0.5, 1, 0.5, 1, 0, 0.2)},
         {{3.9, 0.8, 0.3, 0.0}, {4.4, 0.5, 0.1, 0.0}, {3.9, 0.3, 0.2, 0.0}}},
        // Both layers take W over their halves of the cell:
        // T_0 = 0.5 T_1 + 0.5 T_2, S_0 = 0.5 S_1 + 0.5 S_2.
        {"two layers with ArcVeg 0.5/0.5", arcVeg, 5.0,
         {Layer(0, 0, 0, 1, 0, 0.3), Layer(0.3, 2, 0.8, 0.5, 0, 0.1), Layer(0.5, 1, 0.5, 0.5, 0, 0.2)},
         {{4.45, 0.25, 0.3, 0.0}, {4.4, 0.4, 0.1, 0.0}, {4.5, 0.1, 0.2, 0.0}}},
        // Layer 1 without land use passes W on to layer 2.
        {"layer 1 without land use", method1, 5.0,
         {Layer(0, 0, 0, 1, 0, 0.3), WithoutLanduse(), Layer(0.5, 1, 0.5, 1, 0, 0.2)},
         {{4.5, 0.3, 0.2, 0.1}, {5.0, 0.0, 0.0, 0.0}, {4.5, 0.3, 0.2, 0.0}}},
        // One layer whose land use is nodata: everything passes, ETp kept.
        {"one layer without land use", method1, 10.0, {Layer(0, 0, 0, 1, 0, 0.7), WithoutLanduse()},
         {{10.0, 0.0, 0.0, 0.0}, {10.0, 0.0, 0.0, 0.0}}},
    };
    for (const StepCase& c : cases) {
        std::vector<LayerCell> cells = c.layers;
        double before = 0.0;
        for (size_t l = 1; l < cells.size(); ++l) before += (c.settings.arcVeg ? cells[l].share : 1.0) * cells[l].storage;
        FillRecord fill;
        interception::InterceptCell(c.settings, c.input, cells, fill);
        for (size_t l = 0; l < cells.size(); ++l) {
            const std::string where = c.name + ", layer " + std::to_string(l);
            EXPECT_NEAR(cells[l].throughfall, c.expected[l].throughfall, kTol) << where;
            EXPECT_NEAR(cells[l].storage, c.expected[l].storage, kTol) << where;
            EXPECT_NEAR(cells[l].evaporation, c.expected[l].evaporation, kTol) << where;
            EXPECT_NEAR(cells[l].potential, c.expected[l].potential, kTol) << where;
        }
        // W = dS_0 + E_0 + T_0.
        EXPECT_NEAR(c.input, cells[0].storage - before + cells[0].evaporation + cells[0].throughfall, kTol) << c.name;
    }
}

TEST(InterceptionKernel, GlacierBlendsTheCellThroughfall)
{
    // The one-layer cell above, 40 % glacier: T_0 = 0.6 T_0 + 0.4 P.
    std::vector<LayerCell> cells = {Layer(0, 0, 0), Layer(0.3, 2, 0.8, 1, 0, 0.2)};
    FillRecord fill;
    interception::InterceptCell({1, 0.2, false}, 10.0, cells, fill);
    interception::BlendGlacier(0.4, 10.0, cells);
    EXPECT_NEAR(cells[0].throughfall, 0.6 * 9.4 + 0.4 * 10.0, kTol);
    EXPECT_NEAR(cells[0].storage, 0.4, kTol);
    EXPECT_NEAR(cells[0].evaporation, 0.2, kTol);
    EXPECT_NEAR(cells[1].throughfall, 9.4, kTol);
    EXPECT_NEAR(cells[1].storage, 0.4, kTol);

    // All glacier: T_0 = P, every E and S 0, the layer throughfall kept.
    interception::BlendGlacier(1.0, 7.0, cells);
    EXPECT_EQ(cells[0].throughfall, 7.0);
    for (const LayerCell& cell : cells) {
        EXPECT_EQ(cell.storage, 0.0);
        EXPECT_EQ(cell.evaporation, 0.0);
    }
    EXPECT_NEAR(cells[1].throughfall, 9.4, kTol);
}

TEST(InterceptionKernel, TracersThroughAFillWithOverflow)
{
    // S 0.2 before, K 0.6, W 10, VCF 0.8: filled 8.2, overflow 7.6,
    // direct throughfall 2, throughfall 9.6.
    std::vector<LayerCell> cells = {Layer(0, 0, 0), Layer(0.3, 2, 0.8, 1, 0.2, 0.1)};
    FillRecord fill;
    interception::InterceptCell({1, 0.2, false}, 10.0, cells, fill);
    ASSERT_NEAR(fill.overflow, 7.6, kTol);
    ASSERT_NEAR(fill.throughfall, 9.6, kTol);

    const double sBefore = 0.2, filled = 10.0 * 0.8, o = 8.2 - 0.6, direct = 2.0, t = 9.6;
    const auto mean = [](double a, double b, double c, double d) { return c + d != 0 ? (a * c + b * d) / (c + d) : 0; };

    // Radioactive and evaporating: decay, mix by volume, the overflow mixes
    // into the throughfall concentration.
    interception::TracerCell evaporating{2.0, 3.0, 0.0};
    interception::CarryTracer({true, 0.5, 100.0}, fill, evaporating);
    const double c1 = mean(2.0 * 0.5, 3.0, sBefore, filled);
    EXPECT_NEAR(evaporating.storage, c1, kTol);
    EXPECT_NEAR(evaporating.flux, mean(c1, 3.0, o, direct), kTol);

    // Not evaporating: C is an amount; the overflow takes at most o max_conc.
    interception::TracerCell carried{2.0, 3.0, 0.0};
    interception::CarryTracer({false, 1.0, 0.5}, fill, carried);
    const double amount = 2.0 + 3.0 * filled;
    const double moved = std::min(o * 0.5, o / 8.2 * amount);
    EXPECT_NEAR(carried.storage, amount - moved, kTol);
    EXPECT_NEAR(carried.flux, (3.0 * direct + moved) / t, kTol);

    // Without throughfall the throughfall concentration is 0.
    std::vector<LayerCell> dry = {Layer(0, 0, 0), Layer(0.3, 2, 1.0, 1, 0.0, 0.0)};
    interception::InterceptCell({1, 0.2, false}, 0.0, dry, fill);
    interception::TracerCell none{2.0, 3.0, 0.0};
    interception::CarryTracer({false, 1.0, 0.5}, fill, none);
    EXPECT_EQ(none.flux, 0.0);
    EXPECT_EQ(none.storage, 2.0);
}

}  // namespace
