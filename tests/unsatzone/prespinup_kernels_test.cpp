// The soil-temperature pre-SpinUp on plain data: day ends, degree days,
// conductivities and the start profile of a column, checked against values
// worked by hand from the formulas (the loam of the fixture uz-profile:
// six layers 0.1 0.2 0.3 0.4 0.5 0.5 m, theta_s 0.43, DryThermalConduct
// 0.58; water 0.5562, ice 2.33 W/(m K)).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unsatzone/prespinup_kernels.h"

namespace prespinup_kernels_test {

using namespace prespinup;

namespace {

// Layers 1..6 of the loam (index 0 unused).
const std::vector<double> kThickness{0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.5};
const std::vector<double> kThetaSat(7, 0.43);
const std::vector<double> kLambdaSolid(7, 0.58);
// Layer 1 at its cold-start content, the layers below saturated.
const std::vector<double> kTheta{0, 0.2670979443, 0.43, 0.43, 0.43, 0.43, 0.43};
// Ground at 503 m.
const std::vector<double> kHeights{503.0, 502.9, 502.7, 502.4, 502.0, 501.5, 501.0};

ColumnInput Loam()
{
    ColumnInput in;
    in.layers = 6;
    in.thickness = kThickness.data();
    in.thetaSat = kThetaSat.data();
    in.lambdaSolid = kLambdaSolid.data();
    in.theta = kTheta.data();
    in.heights = kHeights.data();
    in.lambdaWater = 0.5562;
    in.lambdaIce = 2.33;
    return in;
}

}  // namespace

TEST(PreSpinUpKernels, DayEndsAtMinute1440OfTheStepEnd)
{
    struct Case {
        const char* name;
        long hour;
        long minute;
        double minToIntEnd;
        bool ends;
    } cases[] = {
        {"daily, stamped 00, shift a day", 0, 0, 1440.0, true},
        {"daily, stamped 24, no shift", 24, 0, 0.0, true},
        {"daily, stamped 12, shift a day", 12, 0, 1440.0, false},
        {"hourly, last hour", 23, 0, 60.0, true},
        {"hourly, hour before", 22, 0, 60.0, false},
        {"hourly, first hour", 0, 0, 60.0, false},
        {"half-hourly, last step", 23, 30, 30.0, true},
        {"half-hourly, step before", 23, 0, 30.0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(DayEnds(c.hour, c.minute, c.minToIntEnd), c.ends) << c.name;
}

TEST(PreSpinUpKernels, DailyMeanGoesToFreezingOrThawingIndex)
{
    struct Case {
        const char* name;
        double sum;
        int steps;
        double freezing;
        double thawing;
    } cases[] = {
        {"frost day of 24 steps", -48.0, 24, 12.0, 5.0},
        {"mean exactly 0 is a thawing day adding 0", 0.0, 24, 10.0, 5.0},
        {"warm daily step", 7.5, 1, 10.0, 12.5},
        {"negative sum of mixed hours", -0.5, 2, 10.25, 5.0},
    };
    for (const Case& c : cases) {
        double freezing = 10.0;
        double thawing = 5.0;
        AddDailyMean(c.sum, c.steps, freezing, thawing);
        EXPECT_DOUBLE_EQ(freezing, c.freezing) << c.name;
        EXPECT_DOUBLE_EQ(thawing, c.thawing) << c.name;
    }
}

TEST(PreSpinUpKernels, ConductivitiesYearsAndNFactors)
{
    // Saturated: F = 1, lambda_s^0.57 lambda_fluid^0.43.
    EXPECT_NEAR(LayerConductivity(0.43, 0.58, 0.43, 2.33), 1.054671, 1e-6);
    EXPECT_NEAR(LayerConductivity(0.43, 0.58, 0.43, 0.5562), 0.5696437, 1e-6);
    // Dry: F = 0.57, only the solid and the air.
    EXPECT_NEAR(LayerConductivity(0.43, 0.58, 0.0, 2.33), 0.57 * 0.58 + 0.0262 * 0.43, 1e-12);
    EXPECT_NEAR(LayerConductivity(0.43, 0.58, kTheta[1], 0.5562), 0.483337, 1e-6);
    EXPECT_NEAR(LayerConductivity(0.43, 0.58, kTheta[1], 2.33), 0.760933, 1e-6);

    EXPECT_DOUBLE_EQ(YearsOfRecord(365, 1440.0), 525600.0 / 525960.0);
    EXPECT_DOUBLE_EQ(YearsOfRecord(8766, 60.0), 1.0);

    EXPECT_EQ(NFactor(-9999.9, 0.8), 0.8);
    EXPECT_EQ(NFactor(0.5, 0.8), 0.5);
    EXPECT_EQ(NFactor(-9999.0, 0.8), -9999.0);  // only below -9999 is "not given"
}

TEST(PreSpinUpKernels, PermafrostTopLayerAndReferenceLayer)
{
    struct Case {
        const char* name;
        std::vector<double> thickness;
        int top;
        int reference;
    } cases[] = {
        {"loam: 1 m reached exactly by layer 4", kThickness, 4, 1},
        {"shallower than 1 m: all layers", {0, 0.1, 0.2, 0.3}, 3, 1},
        {"ten layers of 0.1 m", {0, .1, .1, .1, .1, .1, .1, .1, .1, .1, .1, .1, .1}, 10, 3},
        {"first layer deeper than 1 m", {0, 1.5, 0.5}, 1, 1},
        {"seven layers to 1 m", {0, .1, .1, .1, .1, .1, .1, .4, 1}, 7, 2},
    };
    for (const Case& c : cases) {
        const int layers = static_cast<int>(c.thickness.size()) - 1;
        const int top = PermafrostTopLayer(c.thickness.data(), layers);
        EXPECT_EQ(top, c.top) << c.name;
        EXPECT_EQ(ReferenceLayer(top), c.reference) << c.name;
    }
}

TEST(PreSpinUpKernels, PermafrostProfileOfTheLoam)
{
    // 150 days at -10 deg C, 215 at +5 deg C, daily steps.
    ColumnInput in = Loam();
    in.freezingIndex = 1500.0;
    in.thawingIndex = 1075.0;
    in.years = YearsOfRecord(365, 1440.0);
    in.meanAirTemperature = (150 * -10.0 + 215 * 5.0) / 365.0;
    std::vector<double> t(7, 99.0);
    const ColumnResult r = PreSpinUpColumn(in, t.data());
    EXPECT_EQ(r.topLayer, 4);
    EXPECT_EQ(r.referenceLayer, 1);
    EXPECT_NEAR(r.lambdaThawed, 0.483337, 1e-6);
    EXPECT_NEAR(r.lambdaFrozen, 0.760933, 1e-6);
    EXPECT_NEAR(r.permafrostTop, -2.240356, 1e-6);
    const std::vector<double> expected{-1.164384, -1.271981, -1.487175, -1.809967, -2.240356, -2.211912, -2.183467};
    for (int k = 0; k <= 6; ++k) EXPECT_NEAR(t[k], expected[k], 2e-6) << "level " << k;
    EXPECT_NEAR(t[5] - t[4], 0.5 * 0.06 / 1.0546709949, 1e-9);
}

TEST(PreSpinUpKernels, ProfileBranches)
{
    struct Case {
        const char* name;
        double freezing;
        double thawing;
        double air;
        double flux;
        double nFreezing;
        double nThawing;
        std::vector<double> expected;  // levels 0..6; level 0 99 when untouched
    };
    const double gw = 0.06 / 0.5696437;  // per m of saturated thawed loam
    const Case cases[] = {
        // No frost: T_p > 0, layer 1 at the mean air temperature, the flux
        // of 0.06 W/m2 through thawed layers; level 0 left alone.
        {"no frost, default flux", 0.0, 1000.0, 2.0, 0.06, 1.0, 1.0,
         {99, 2.0, 2.0 + 0.2 * gw, 2.0 + 0.5 * gw, 2.0 + 0.9 * gw, 2.0 + 1.4 * gw, 2.0 + 1.9 * gw}},
        // Both indices 0: T_p = 0 is no permafrost.
        {"no degree days", 0.0, 0.0, -1.164384, 0.06, 1.0, 1.0,
         {99, -1.164384, -1.164384 + 0.2 * gw, -1.164384 + 0.5 * gw, -1.164384 + 0.9 * gw, -1.164384 + 1.4 * gw,
          -1.164384 + 1.9 * gw}},
        // A heat-flux grid of 0.12 W/m2 doubles the rise.
        {"heat flux 0.12", 0.0, 1000.0, 2.0, 0.12, 1.0, 1.0,
         {99, 2.0, 2.0 + 0.4 * gw, 2.0 + gw, 2.0 + 1.8 * gw, 2.0 + 2.8 * gw, 2.0 + 3.8 * gw}},
        // n-factors that make the thawing side win: no permafrost.
        {"thawing n-factor 3", 1500.0, 1075.0, -1.0, 0.06, 0.5, 3.0,
         {99, -1.0, -1.0 + 0.2 * gw, -1.0 + 0.5 * gw, -1.0 + 0.9 * gw, -1.0 + 1.4 * gw, -1.0 + 1.9 * gw}},
    };
    for (const Case& c : cases) {
        ColumnInput in = Loam();
        in.freezingIndex = c.freezing;
        in.thawingIndex = c.thawing;
        in.years = 1.0;
        in.meanAirTemperature = c.air;
        in.geothermalFlux = c.flux;
        in.nFreezing = c.nFreezing;
        in.nThawing = c.nThawing;
        std::vector<double> t(7, 99.0);
        const ColumnResult r = PreSpinUpColumn(in, t.data());
        EXPECT_GE(r.permafrostTop, 0.0) << c.name;
        for (int k = 0; k <= 6; ++k) EXPECT_NEAR(t[k], c.expected[k], 1e-6) << c.name << ", level " << k;
    }
}

TEST(PreSpinUpKernels, DeeperLayersUseWaterOnlyBelowAThawedLayer)
{
    // T_p just below 0 and a strong flux: layer 5 crosses 0 deg C with the
    // frozen conductivity, so layer 6 rises with the thawed one.
    ColumnInput in = Loam();
    in.freezingIndex = 100.0;
    in.thawingIndex = 100.0 * 0.760933 / 0.483337 - 1.0;
    in.years = 1.0;
    in.meanAirTemperature = 0.5;
    in.geothermalFlux = 1.0;
    std::vector<double> t(7, 99.0);
    const ColumnResult r = PreSpinUpColumn(in, t.data());
    ASSERT_LT(r.permafrostTop, 0.0);
    ASSERT_GT(r.permafrostTop, -0.01);
    EXPECT_DOUBLE_EQ(t[4], r.permafrostTop);
    EXPECT_NEAR(t[5], r.permafrostTop + 0.5 / 1.0546709949, 1e-9);
    EXPECT_NEAR(t[6], t[5] + 0.5 / 0.5696437, 1e-6);
    // Above layer 4 and at the ground: linear in height up to T_a.
    EXPECT_DOUBLE_EQ(t[0], 0.5);
    EXPECT_NEAR(t[2], 0.5 + (r.permafrostTop - 0.5) * 0.3, 1e-12);
}

TEST(PreSpinUpKernels, ShallowColumnTakesAllLayersForThePermafrostTop)
{
    // Three layers to 0.6 m: c = 3, T_p in layer 3, layers 1 and 2 linear.
    ColumnInput in = Loam();
    in.layers = 3;
    in.freezingIndex = 1500.0;
    in.thawingIndex = 1075.0;
    in.years = 1.0;
    in.meanAirTemperature = -1.0;
    std::vector<double> t(4, 99.0);
    const ColumnResult r = PreSpinUpColumn(in, t.data());
    EXPECT_EQ(r.topLayer, 3);
    EXPECT_EQ(t[3], r.permafrostTop);
    EXPECT_NEAR(t[1], -1.0 + (r.permafrostTop + 1.0) * 0.1 / 0.6, 1e-12);
    EXPECT_NEAR(t[2], -1.0 + (r.permafrostTop + 1.0) * 0.3 / 0.6, 1e-12);
    EXPECT_EQ(t[0], -1.0);
}

}  // namespace prespinup_kernels_test
