// The interception kernels on single cells: the step cases of one and two
// layers, the glacier blend and the tracers through one layer's storage.
#include "evapo/interzep_kernels.h"

#include <gtest/gtest.h>

#include <cmath>

#include "snow/canopy_snow_kernels.h"

#include <algorithm>
#include <string>
#include <vector>

namespace interzep_kernels_test {

namespace {

using interception::BlendedGrid;
using interception::CellSettings;
using interception::FillRecord;
using interception::LayerCell;

constexpr double kTol = 1e-12;
// Method 1 on one layer: the potential transpiration bounds the evaporation.
constexpr CellSettings kOneLayerMethod1{interception::EvaporationBound::PotentialTranspiration, 0.2, false};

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
    const CellSettings method1{interception::EvaporationBound::PotentialTranspiration, 0.2, false};
    const CellSettings method2{interception::EvaporationBound::PotentialInterception, 0.2, false};
    const CellSettings arcVeg{interception::EvaporationBound::PotentialTranspiration, 0.2, true};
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
    interception::InterceptCell(kOneLayerMethod1, 10.0, cells, fill);
    interception::BlendGlacier(0.4, 10.0, cells);
    EXPECT_NEAR(cells[0].throughfall, 0.6 * 9.4 + 0.4 * 10.0, kTol);
    EXPECT_NEAR(cells[0].storage, 0.4, kTol);
    EXPECT_NEAR(cells[0].evaporation, 0.2, kTol);
    EXPECT_NEAR(cells[1].throughfall, 9.4, kTol);
    EXPECT_NEAR(cells[1].storage, 0.4, kTol);

    // All glacier, or all but a sliver below 1e-5: T_0 = P (none of the
    // input stays behind), every E and S 0, the layer throughfall kept.
    for (const double share : {0.999995, 1.0}) {
        std::vector<LayerCell> blended = cells;
        interception::BlendGlacier(share, 7.0, blended);
        EXPECT_EQ(blended[0].throughfall, 7.0) << share;
        for (const LayerCell& cell : blended) {
            EXPECT_EQ(cell.storage, 0.0) << share;
            EXPECT_EQ(cell.evaporation, 0.0) << share;
        }
        EXPECT_NEAR(blended[1].throughfall, 9.4, kTol) << share;
    }
}

TEST(InterceptionKernel, GlacierBlendOneValueAtATimeGivesTheCellsBits)
{
    // Two layers after a step, blended as a whole cell and value by value,
    // for shares from a sliver to all glacier, around the limit of 0.99999.
    std::vector<LayerCell> after = {Layer(0, 0, 0), Layer(0.3, 2, 0.8, 1, 0, 0.2), Layer(-1, 3, 0.6, 1, 0.1, 0.3)};
    FillRecord fill;
    interception::InterceptCell(kOneLayerMethod1, 7.3, after, fill);
    for (const double share : {1e-9, 0.37, 0.99998999, 0.99999, 0.999995, 1.0}) {
        std::vector<LayerCell> cells = after;
        interception::BlendGlacier(share, 7.3, cells);
        for (size_t l = 0; l < cells.size(); ++l) {
            const auto one = [&](BlendedGrid grid, double value) {
                return interception::BlendGlacierValue(grid, share, 7.3, value);
            };
            EXPECT_EQ(one(BlendedGrid::Storage, after[l].storage), cells[l].storage) << share << " layer " << l;
            EXPECT_EQ(one(BlendedGrid::Evaporation, after[l].evaporation), cells[l].evaporation) << share << " " << l;
            EXPECT_EQ(one(l == 0 ? BlendedGrid::CellThroughfall : BlendedGrid::LayerThroughfall, after[l].throughfall),
                      cells[l].throughfall)
                << share << " layer " << l;
        }
    }
}

TEST(InterceptionKernel, TracersThroughAFillWithOverflow)
{
    // S 0.2 before, K 0.6, W 10, VCF 0.8: filled 8.2, overflow 7.6,
    // direct throughfall 2, throughfall 9.6.
    std::vector<LayerCell> cells = {Layer(0, 0, 0), Layer(0.3, 2, 0.8, 1, 0.2, 0.1)};
    FillRecord fill;
    interception::InterceptCell(kOneLayerMethod1, 10.0, cells, fill);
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
    interception::InterceptCell(kOneLayerMethod1, 0.0, dry, fill);
    interception::TracerCell none{2.0, 3.0, 0.0};
    interception::CarryTracer({false, 1.0, 0.5}, fill, none);
    EXPECT_EQ(none.flux, 0.0);
    EXPECT_EQ(none.storage, 2.0);
}

// The snow canopy: a forest cell at -5 deg C (the last day's mean too),
// saturated air, no radiation, wind 2 m/s, 10 mm of precipitation, LAI 4,
// roughness 0.5 m; T0R 0 and a transition half-width of 1 K: all snow.
interception::CanopySettings CanopyAt(double minimumLai, double minimumRoughness, bool energyBalance)
{
    interception::CanopySettings settings;
    settings.minimumLai = minimumLai;
    settings.minimumRoughness = minimumRoughness;
    settings.laiScaling = 1.0;
    settings.threshold = 0.0;
    settings.transitionZone = 1.0;
    settings.timeStep = 86400.0;
    settings.energyBalance = energyBalance;
    return settings;
}

interception::CanopyCell ForestCell()
{
    interception::CanopyCell cell;
    cell.input = 10.0;
    cell.temperature = -5.0;
    cell.recentMean = -5.0;
    cell.humidity = 1.0;
    cell.radiation = 0.0;
    cell.wind = 2.0;
    cell.cloudiness = 0.5;
    cell.laiSum = 4.0;
    cell.roughnessMax = 0.5;
    cell.groundAlbedo = 0.8;
    cell.groundSurfaceTemperature = 265.0;
    cell.groundSnow = 0.0;
    return cell;
}

TEST(SnowCanopyKernel, RunsOnlyAboveBothThresholds)
{
    struct Case {
        const char* name;
        double minimumLai;
        double minimumRoughness;
        bool runs;
    };
    const Case cases[] = {
        {"both above", 1.0, 0.1, true},
        {"LAI equal to its minimum", 4.0, 0.1, false},
        {"LAI below its minimum", 5.0, 0.1, false},
        {"roughness equal to its minimum", 1.0, 0.5, false},
        {"roughness below its minimum", 1.0, 0.6, false},
    };
    for (const Case& c : cases) {
        interception::CanopyCell cell = ForestCell();
        cell.load = 3.0;
        cell.albedo = 0.5;
        cell.age = 2.0;
        EXPECT_EQ(interception::SnowCanopy(CanopyAt(c.minimumLai, c.minimumRoughness, false), cell), c.runs) << c.name;
        if (c.runs) {
            // 0.7 x 17.6 x (1 - e^(-10 / 17.6)) on top of the load.
            const double held = 3.0 + 0.7 * (17.6 - 3.0) * (1.0 - std::exp(-10.0 / 17.6));
            EXPECT_NEAR(cell.load, held, 1e-9) << c.name;
            EXPECT_NEAR(cell.solid, 10.0 - (held - 3.0), 1e-9) << c.name;
            EXPECT_EQ(cell.liquid, 0.0) << c.name;
        } else {
            // The open field: the input passes as water, the canopy drops
            // the snow it held and empties.
            EXPECT_EQ(cell.liquid, 10.0) << c.name;
            EXPECT_EQ(cell.solid, 3.0) << c.name;
            EXPECT_EQ(cell.load, 0.0) << c.name;
            EXPECT_EQ(cell.albedo, 0.2) << c.name;
            EXPECT_EQ(cell.age, 0.0) << c.name;
            EXPECT_EQ(cell.subTemperature, -5.0) << c.name;
            EXPECT_EQ(cell.subHumidity, 1.0) << c.name;
            EXPECT_EQ(cell.subWind, 2.0) << c.name;
            EXPECT_EQ(cell.longwave, 0.0) << c.name;
        }
    }
}

TEST(SnowCanopyKernel, EmptyForestCanopyUnderTenMillimetresOfSnow)
{
    interception::CanopyCell cell = ForestCell();
    ASSERT_TRUE(interception::SnowCanopy(CanopyAt(1.0, 0.1, false), cell));
    EXPECT_NEAR(cell.load, 5.34005, 1e-5);
    EXPECT_NEAR(cell.solid, 4.65995, 1e-5);
    EXPECT_EQ(cell.liquid, 0.0);
    EXPECT_EQ(cell.sublimation, 0.0);  // saturated air, no radiation
    // Closure 0.952025, offset -5/3, no departure from the day's mean.
    EXPECT_NEAR(cell.subTemperature, -3.41329, 1e-5);
    EXPECT_NEAR(cell.subHumidity, 1.0, 1e-12);
    EXPECT_NEAR(cell.subWind, 0.473856, 1e-6);
    EXPECT_EQ(cell.subRadiation, 0.0);
    // The water balance of the canopy: input = load gained + snow out + water out.
    EXPECT_NEAR(cell.load + cell.solid + cell.liquid + cell.sublimation, 10.0, 1e-12);
}

TEST(SnowCanopyKernel, RecentMeanAndLaiScalingEnterTheRecord)
{
    // A warm day's mean lifts the offset to its limit 2: the air below is
    // colder than above by closure x (0.2 (T - mean) + 2).
    interception::CanopyCell cell = ForestCell();
    cell.recentMean = 9.0;
    ASSERT_TRUE(interception::SnowCanopy(CanopyAt(1.0, 0.1, false), cell));
    const double closure = 0.55 + 0.29 * std::log(4.0);
    EXPECT_NEAR(cell.subTemperature, -5.0 - closure * (0.2 * (-14.0) + 2.0), 1e-9);

    // Scaling 0.5: the canopy of LAI 2 holds at most 8.8 mm.
    interception::CanopyCell scaled = ForestCell();
    interception::CanopySettings settings = CanopyAt(1.0, 0.1, false);
    settings.laiScaling = 0.5;
    ASSERT_TRUE(interception::SnowCanopy(settings, scaled));
    EXPECT_NEAR(scaled.load, 0.7 * 8.8 * (1.0 - std::exp(-10.0 / 8.8)), 1e-9);
}

TEST(SnowCanopyKernel, EnergyBalanceWithAndWithoutGroundSnow)
{
    // Without snow below: no solve; both canopy temperatures are the air
    // below the canopy.
    interception::CanopyCell bare = ForestCell();
    ASSERT_TRUE(interception::SnowCanopy(CanopyAt(1.0, 0.1, true), bare));
    EXPECT_NEAR(bare.canopyTemperature, 269.746709, 1e-6);
    EXPECT_EQ(bare.previousCanopyTemperature, bare.canopyTemperature);
    EXPECT_EQ(bare.residual, 0.0);
    EXPECT_EQ(bare.difference, 0.0);

    // With snow below: the canopy's own solve on the record the interception
    // fills (previous canopy temperature 0: the air + 0.5).
    interception::CanopyCell snowy = ForestCell();
    snowy.groundSnow = 50.0;
    ASSERT_TRUE(interception::SnowCanopy(CanopyAt(1.0, 0.1, true), snowy));
    canopysnow::CanopySnowState record;
    record.airTemperature = 268.16;
    record.recentMeanTemperature = 268.16;
    record.temperatureOffset = -5.0 / 3.0;
    record.relativeHumidity = 100.0;
    record.precipitation = 10.0;
    record.windSpeed = 2.0;
    record.cloudCover = 0.5;
    record.timeStep = 86400.0;
    record.leafAreaIndex = 4.0;
    record.canopySnowAlbedo = 0.2;
    record.canopyAlbedo = 0.2;
    record.groundSnowAlbedo = 0.8;
    record.groundSurfaceTemperature = 265.0;
    record.previousCanopyTemperature = 268.66;
    record.snowfall = 10.0;
    record.InterceptSnow();
    record.canopyTemperature = record.airTemperature + 0.5;
    canopysnow::SolveCanopyTemperature(record);
    EXPECT_EQ(snowy.canopyTemperature, record.canopyTemperature);
    EXPECT_EQ(snowy.previousCanopyTemperature, record.canopyTemperature);
    EXPECT_EQ(snowy.residual, record.energyResidual);
    EXPECT_EQ(snowy.difference, record.canopyAirDifference);
    EXPECT_EQ(snowy.longwave, record.longwaveIn);
    EXPECT_GT(snowy.canopyTemperature, 240.0);
    EXPECT_LT(snowy.canopyTemperature, 350.0);

    // Below the thresholds: T + 273.15 for both, residual and difference 0.
    interception::CanopyCell open = ForestCell();
    open.residual = 5.0;
    open.difference = 5.0;
    ASSERT_FALSE(interception::SnowCanopy(CanopyAt(4.0, 0.1, true), open));
    EXPECT_DOUBLE_EQ(open.canopyTemperature, 268.15);
    EXPECT_DOUBLE_EQ(open.previousCanopyTemperature, 268.15);
    EXPECT_EQ(open.residual, 0.0);
    EXPECT_EQ(open.difference, 0.0);
}

TEST(SnowCanopyKernel, RainAboveTheTransitionPassesAsWater)
{
    interception::CanopyCell cell = ForestCell();
    cell.temperature = 3.0;
    cell.recentMean = 3.0;
    ASSERT_TRUE(interception::SnowCanopy(CanopyAt(1.0, 0.1, false), cell));
    EXPECT_EQ(cell.load, 0.0);
    EXPECT_EQ(cell.solid, 0.0);
    EXPECT_EQ(cell.liquid, 10.0);
    EXPECT_EQ(cell.albedo, 0.1);  // an empty canopy returns to the smallest albedo
}

}  // namespace

}  // namespace interzep_kernels_test
