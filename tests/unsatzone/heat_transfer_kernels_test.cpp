// Heat transfer and frozen soil on plain columns of the loam (theta_r 0.078,
// theta_s 0.43, alpha 3.6 1/m, n 1.56) with the default thermal values of
// "[heat_transfer]" (dry conductivity 0.58 W/(m K), dry density 1500 kg/m3,
// dry heat capacity 800 J/(kg K), freezing curves with factor 1.22).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/unsatzone/column_fixture.h"
#include "unsatzone/column_step_kernels.h"
#include "unsatzone/heat_transfer_kernels.h"
#include "unsatzone/soil_thermal_completion.h"

namespace heat_transfer_kernels_test {

using namespace unsatkernels;

namespace {

// [W/(m K)] and [J/(m3 K)] of the saturated, unfrozen loam.
constexpr double kLambdaSaturated = 0.569644;
constexpr double kHeatSaturated = 3.00041e6;

// The loam with its thermal values completed by the section's defaults.
// layers: the layer count of each horizon, thickness: the horizons'
// thicknesses.
SoilTableEntry ThermalLoam(const std::string& thickness, const std::string& layers)
{
    std::vector<SoilTableEntry> table(2);
    table[1] = SoilTableEntry(1);
    table[1].ReadEntry(nullptr, "1 loam method MultipleHorizons { layers = " + layers +
                                    "; ksat = 1e-5; theta_sat = 0.43; theta_res = 0.078; alpha = 3.6;"
                                    " Par_n = 1.56; thickness = " + thickness + "; }");
    CompleteSoilThermalValues(table.data(), 1, HeatTransferParameters{});
    return table[1];
}

// The heat arrays of one column of n layers (index 0 the surface slot).
struct HeatColumn {
    int n;
    std::vector<double> T, T0, liquid, slope, latent, C, lambda, G, dT, lower, main, upper, rhs, Tnew, theta,
        thetaRes, thetaSat, dz, macro, q, z;
    ThermalLayerCache cache;
    HeatColumnInput in;

    HeatColumn(const SoilTableEntry& soil, int layers, double start) : n(layers)
    {
        const size_t size = static_cast<size_t>(n + 1);
        for (auto* v : {&T, &T0, &liquid, &slope, &latent, &C, &lambda, &G, &dT, &lower, &main, &upper, &rhs,
                        &Tnew, &theta, &thetaRes, &thetaSat, &dz, &macro, &q, &z}) {
            v->assign(size, 0.0);
        }
        for (int k = 0; k <= n; ++k) {
            const size_t i = static_cast<size_t>(k);
            T[i] = start;
            thetaRes[i] = soil.theta_res[i];
            thetaSat[i] = soil.theta_sat[i];
            theta[i] = soil.theta_sat[i];
            dz[i] = soil.thickness[i];
            liquid[i] = 1.0;
        }
        z[0] = 0.0;
        for (int k = 1; k <= n; ++k) z[static_cast<size_t>(k)] = z[static_cast<size_t>(k) - 1] - dz[static_cast<size_t>(k)];
        cache = BuildThermalCache(soil, in.physics.lamWat);
        in.soil = &soil;
        in.lambdaDry = soil.DryThermalConduct.data();
        in.dryPart = cache.dryPart.data();
        in.waterPart = cache.waterPart.data();
    }

    HeatColumnArrays Arrays()
    {
        HeatColumnArrays c;
        c.T = T.data();
        c.T0 = T0.data();
        c.liquid = liquid.data();
        c.slope = slope.data();
        c.latent = latent.data();
        c.C = C.data();
        c.lambda = lambda.data();
        c.G = G.data();
        c.dT = dT.data();
        c.lower = lower.data();
        c.main = main.data();
        c.upper = upper.data();
        c.rhs = rhs.data();
        c.Tnew = Tnew.data();
        c.theta = theta.data();
        c.thetaRes = thetaRes.data();
        c.thetaSat = thetaSat.data();
        c.dz = dz.data();
        c.macroInflow = macro.data();
        c.q = q.data();
        return c;
    }

    // One module step of dtModule seconds: the pre-pass decides the heat
    // steps (one water step), then the sub-steps run.
    int ModuleStep(double dtModule)
    {
        HeatColumnArrays c = Arrays();
        const int h = HeatPrePass(in, n, c, dtModule, 60.0, 1800.0);
        const StepPlan plan = CoupleHeatSteps(1, h);
        for (int s = 0; s < plan.heatSteps; ++s) HeatSubStep(in, n, c, dtModule / plan.heatSteps);
        return plan.heatSteps;
    }
};

}  // namespace

TEST(HeatTransferKernels, ConductivityOfWaterIceAndAir)
{
    const SoilTableEntry loam = ThermalLoam("0.1", "1");
    const ThermalLayerCache cache = BuildThermalCache(loam, 0.5562);
    const double cached = cache.dryPart[1] * cache.waterPart[1];
    struct Case {
        const char* what;
        double thetaSat, theta, liquid, lambdaDry, expected;
    };
    const Case cases[] = {
        {"saturated, unfrozen (cache)", 0.43, 0.43, 1.0, 0.58, 0.569644},
        {"saturated, half frozen", 0.43, 0.43, 0.5, 0.58, 0.775104},
        {"unsaturated, unfrozen, with air", 0.43, 0.3, 1.0, 0.58, 0.500768},
        {"unsaturated, half frozen, with air", 0.43, 0.3, 0.5, 0.58, 0.640107},
        {"nothing filled: the dry solid", 1.0, 0.0, 1.0, 0.58, 0.58},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(ThermalConductivity(c.lambdaDry, c.thetaSat, c.theta, c.liquid, 0.5562, 2.33, cached),
                    c.expected, 5e-7)
            << c.what;
    }
    EXPECT_NEAR(cached, kLambdaSaturated, 5e-7);

    // The slot above the first active layer carries -9999.
    std::vector<double> lambda(3, 0.0), dry(3, 0.58), part(3, 1.0), liquid(3, 1.0), theta(3, 0.43), sat(3, 0.43);
    CalcThermalConductivities(0, 1, 2, lambda.data(), dry.data(), part.data(), part.data(), liquid.data(),
                              theta.data(), sat.data(), 0.5562, 2.33);
    EXPECT_EQ(lambda[0], -9999.0);
    EXPECT_EQ(lambda[1], -9999.0);
    EXPECT_EQ(lambda[2], 1.0);  // saturated and unfrozen: the (here fake) cached product
}

TEST(HeatTransferKernels, LatentTermAndHeatCapacity)
{
    const SoilTableEntry loam = ThermalLoam("0.1", "1");
    std::vector<double> latent(2, 0.0), slope{0.0, 0.05}, theta{0.0, 0.3}, res{0.0, 0.078};
    CalcLatentHeat(0, 1, latent.data(), slope.data(), theta.data(), res.data(), 334000.0, 1000.0);
    EXPECT_NEAR(latent[1], 3.7074e6, 1.0);
    theta[1] = 0.078;  // at the residual content no water freezes
    CalcLatentHeat(0, 1, latent.data(), slope.data(), theta.data(), res.data(), 334000.0, 1000.0);
    EXPECT_EQ(latent[1], 0.0);

    struct Case {
        double T, theta, liquid, latent, expected;
    };
    const Case cases[] = {
        {-10.0, 0.3, 0.2, 0.0, 1934820.0},       // ice heat blended halfway between 0 and -20 deg C
        {5.0, 0.43, 1.0, 0.0, kHeatSaturated},   // wholly liquid
        {-25.0, 0.3, 0.0, 0.0, 1.2e6 + 300.0 * 1940.0},
        {-1.0, 0.3, 0.5, 1.0e6, 1.2e6 + 300.0 * (0.5 * 4187.0 + 0.5 * (2090.0 * 0.95 + 1940.0 * 0.05)) + 1.0e6},
    };
    for (const Case& c : cases) {
        std::vector<double> T{0.0, c.T}, heat(2, 0.0), l{0.0, c.liquid}, extra{0.0, c.latent}, th{0.0, c.theta};
        loam.LayerHeatTerms(0, T.data(), heat.data(), l.data(), extra.data(), 1000.0, 4187.0, 2090.0, 1940.0,
                            th.data());
        EXPECT_NEAR(heat[1], c.expected, 1e-3) << c.T;
    }
}

TEST(HeatTransferKernels, ClampBoundsALayerByItsNeighbours)
{
    // One middle layer (k = 2) of three whose start neighbours are 4 (above)
    // and 8 (below); the change would take it to 20 or -20.
    struct Case {
        const char* what;
        double gUpper, gLower, dT, expected;
    };
    const Case cases[] = {
        {"heat rising: at most the lower neighbour", 1.0, 1.0, 14.0, 8.0},
        {"heat leaving both sides: at least the smaller neighbour", 1.0, -1.0, -26.0, 4.0},
        {"heat entering both sides: at most the larger neighbour", -1.0, 1.0, 14.0, 8.0},
        {"heat sinking: at most the upper neighbour", -1.0, -1.0, 14.0, 4.0},
        {"within the bounds nothing changes", 1.0, 1.0, 1.0, 7.0},
    };
    for (const Case& c : cases) {
        std::vector<double> T{0.0, 4.0, 6.0, 8.0}, T0 = T, dT{0.0, 0.0, c.dT, 0.0}, G{0.0, c.gUpper, c.gLower, 0.0};
        UpdateTemperatures(0, 3, T.data(), T0.data(), dT.data(), G.data(), 9.0, 2.0, -9999.0, true);
        EXPECT_DOUBLE_EQ(T[2], c.expected) << c.what;
        std::vector<double> free{0.0, 4.0, 6.0, 8.0};
        UpdateTemperatures(0, 3, free.data(), T0.data(), dT.data(), G.data(), 9.0, 2.0, -9999.0, false);
        EXPECT_DOUBLE_EQ(free[2], 6.0 + c.dT) << c.what << " (without the clamp)";
    }
    // The top layer's upper neighbour is the surface value, else the air.
    std::vector<double> T{0.0, 6.0}, T0 = T, dT{0.0, 10.0}, G{-1.0, -1.0};
    UpdateTemperatures(0, 1, T.data(), T0.data(), dT.data(), G.data(), 9.0, 2.0, 12.0, true);
    EXPECT_DOUBLE_EQ(T[1], 12.0);
    T[1] = 6.0;
    UpdateTemperatures(0, 1, T.data(), T0.data(), dT.data(), G.data(), 9.0, 2.0, -9999.0, true);
    EXPECT_DOUBLE_EQ(T[1], 2.0);
}

// The method number of "[heat_transfer]" picks the scheme: below 11 the
// explicit one, 11 the implicit one, from 12 on the implicit one with heat
// carried by the water.
TEST(HeatTransferKernels, MethodNumberPicksTheScheme)
{
    struct Case {
        int method;
        HeatScheme scheme;
        bool water;
    };
    for (const Case c : {Case{0, HeatScheme::kExplicit, false}, Case{1, HeatScheme::kExplicit, false},
                         Case{10, HeatScheme::kExplicit, false}, Case{11, HeatScheme::kImplicit, false},
                         Case{12, HeatScheme::kImplicitWithWater, true},
                         Case{15, HeatScheme::kImplicitWithWater, true}}) {
        EXPECT_EQ(HeatSchemeOf(c.method), c.scheme) << c.method;
        EXPECT_EQ(CarriesWaterHeat(HeatSchemeOf(c.method)), c.water) << c.method;
    }
}

TEST(HeatTransferKernels, ExplicitConductionFollowsTheHalfSpaceSolution)
{
    // 40 layers of 0.05 m at 12 deg C over a 12 deg C boundary, air 2 deg C.
    const SoilTableEntry loam = ThermalLoam("0.05", "40");
    HeatColumn col(loam, 40, 12.0);
    col.in.scheme = HeatScheme::kExplicit;
    col.in.tAir = 2.0;
    col.in.tSurface = 2.0;
    col.in.tBottom = 12.0;
    std::vector<int> heatSteps;
    for (int hour = 1; hour <= 240; ++hour) heatSteps.push_back(col.ModuleStep(3600.0));
    EXPECT_EQ(heatSteps[0], 4);
    EXPECT_EQ(heatSteps[1], 2);
    EXPECT_EQ(heatSteps[239], 2);
    EXPECT_NEAR(col.C[1], kHeatSaturated, 1.0);
    EXPECT_NEAR(col.lambda[1], kLambdaSaturated, 5e-7);

    const double kappa = kLambdaSaturated / kHeatSaturated;
    EXPECT_NEAR(kappa, 1.898553e-7, 1e-12);
    const double t = 240.0 * 3600.0;
    struct Case {
        int layer;
        double expected;
    };
    for (const Case c : {Case{1, 2.3481}, Case{3, 3.7275}, Case{6, 5.6886}, Case{11, 8.4064}, Case{21, 11.2647}}) {
        const double depth = (c.layer - 0.5) * 0.05;
        const double analytic = 2.0 + 10.0 * std::erf(depth / (2.0 * std::sqrt(kappa * t)));
        EXPECT_NEAR(analytic, c.expected, 1e-4) << c.layer;
        EXPECT_NEAR(col.T[static_cast<size_t>(c.layer)], analytic, 0.01) << "layer " << c.layer;
    }
}

TEST(HeatTransferKernels, ImplicitConductionFollowsTheHalfSpaceSolution)
{
    const SoilTableEntry loam = ThermalLoam("0.05", "40");
    HeatColumn col(loam, 40, 12.0);
    col.in.scheme = HeatScheme::kImplicit;
    col.in.tAir = 2.0;
    col.in.tSurface = 2.0;
    col.in.tBottom = 12.0;
    for (int hour = 1; hour <= 240; ++hour) col.ModuleStep(3600.0);
    const double kappa = kLambdaSaturated / kHeatSaturated;
    const double t = 240.0 * 3600.0;
    for (int layer : {1, 3, 6, 11, 21}) {
        const double depth = (layer - 0.5) * 0.05;
        const double analytic = 2.0 + 10.0 * std::erf(depth / (2.0 * std::sqrt(kappa * t)));
        EXPECT_NEAR(col.T[static_cast<size_t>(layer)], analytic, 0.01) << "layer " << layer;
    }
}

TEST(HeatTransferKernels, ExplicitStepsConserveEnergy)
{
    const SoilTableEntry loam = ThermalLoam("0.05", "40");
    HeatColumn col(loam, 40, 12.0);
    col.in.scheme = HeatScheme::kExplicit;
    col.in.tAir = 2.0;
    col.in.tSurface = 2.0;
    col.in.tBottom = 12.0;
    double stored = 0.0;    // sum C dT dz [J/m2]
    double boundary = 0.0;  // sum (G_n - G_0) dt [J/m2]
    for (int step = 0; step < 200; ++step) {
        HeatColumnArrays c = col.Arrays();
        const std::vector<double> before = col.T;
        HeatSubStep(col.in, col.n, c, 900.0);
        for (int k = 1; k <= col.n; ++k) {
            const size_t i = static_cast<size_t>(k);
            stored += col.C[i] * (col.T[i] - before[i]) * col.dz[i];
        }
        boundary += (col.G[static_cast<size_t>(col.n)] - col.G[0]) * 900.0;
    }
    ASSERT_GT(std::fabs(boundary), 1e5);
    EXPECT_NEAR(stored / boundary, 1.0, 1e-9);
}

namespace {

// Six layers of 0.1 m at 10 deg C, lambda 0.57, C 3.0e6, surface and inflow
// 20 deg C, lower boundary 10 deg C, one hour.
struct SixLayers {
    std::vector<double> lambda = std::vector<double>(7, 0.57), C = std::vector<double>(7, 3.0e6),
                        dz = std::vector<double>(7, 0.1), T0 = std::vector<double>(7, 10.0),
                        lower = std::vector<double>(7, 0.0), main = lower, upper = lower, rhs = lower, T = T0,
                        macro = lower, q = lower;

    std::vector<double> Run(bool water, double flux, double macropore, bool heatFlux = false, double g = 0.0)
    {
        std::fill(q.begin(), q.end(), flux);
        std::fill(macro.begin(), macro.end(), macropore);
        macro[0] = 0.0;
        ImplicitColumn col;
        col.a = 0;
        col.n = 6;
        col.lambda = lambda.data();
        col.C = C.data();
        col.dz = dz.data();
        col.T0 = T0.data();
        col.lower = lower.data();
        col.main = main.data();
        col.upper = upper.data();
        col.rhs = rhs.data();
        col.T = T.data();
        col.macroInflow = macro.data();
        col.q = q.data();
        ImplicitBoundary bc;
        bc.nFactor = 1.0;
        bc.tSurface = 20.0;
        bc.tBottom = 10.0;
        bc.tInflow = 20.0;
        bc.waterHeat = water;
        bc.heatFluxBottom = heatFlux;
        bc.bottomHeatFlux = g;
        ImplicitHeatStep(col, bc, 3600.0);
        return T;
    }
};

}  // namespace

TEST(HeatTransferKernels, ImplicitStepCarriesHeatWithTheWaterUpwind)
{
    struct Case {
        const char* what;
        bool water;
        double flux, macropore;
        std::vector<double> expected;  // layers 1..6 (0: not checked)
    };
    const Case cases[] = {
        {"conduction only (method 11), flux ignored", false, -1e-5, 0.0,
         {11.1390, 10.0688, 0.0, 0.0, 0.0, 0.0}},
        {"downward flux from a warm surface", true, -1e-5, 0.0,
         {13.7972, 11.3421, 10.4744, 10.1677, 10.0592, 10.0198}},
        {"macropore inflow into every layer", true, 0.0, 1e-6,
         {11.5192, 10.5386, 10.4819, 10.4784, 10.4754, 10.4261}},
    };
    for (const Case& c : cases) {
        SixLayers six;
        const std::vector<double> T = six.Run(c.water, c.flux, c.macropore);
        for (int k = 1; k <= 6; ++k) {
            const double e = c.expected[static_cast<size_t>(k - 1)];
            if (e != 0.0) {
                EXPECT_NEAR(T[static_cast<size_t>(k)], e, 5e-5) << c.what << ", layer " << k;
            }
        }
    }
    // Without water flux and macropore water the water terms change nothing.
    SixLayers a, b;
    EXPECT_EQ(a.Run(true, 0.0, 0.0), b.Run(false, 0.0, 0.0));
    // A strong downward flux (81 mm/h) stays finite and between the
    // boundary values.
    SixLayers strong;
    for (double t : strong.Run(true, -2.26e-5, 0.0)) {
        EXPECT_TRUE(std::isfinite(t));
        EXPECT_GE(t, 10.0 - 1e-9);
        EXPECT_LE(t, 20.0 + 1e-9);
    }
}

TEST(HeatTransferKernels, HeatFluxBottomActsInTheImplicitSchemeOnly)
{
    // Implicit: the heat-flux boundary replaces the temperature below.
    SixLayers withFlux, otherGrid;
    otherGrid.T0 = withFlux.T0;
    const std::vector<double> a = withFlux.Run(false, 0.0, 0.0, true, 0.0);
    std::vector<double> lambda(7, 0.57);
    // A different temperature grid value gives the same result with a flux.
    SixLayers changed;
    ImplicitColumn col;
    col.a = 0;
    col.n = 6;
    col.lambda = lambda.data();
    col.C = changed.C.data();
    col.dz = changed.dz.data();
    col.T0 = changed.T0.data();
    col.lower = changed.lower.data();
    col.main = changed.main.data();
    col.upper = changed.upper.data();
    col.rhs = changed.rhs.data();
    col.T = changed.T.data();
    ImplicitBoundary bc;
    bc.tSurface = 20.0;
    bc.tBottom = -40.0;
    bc.heatFluxBottom = true;
    ImplicitHeatStep(col, bc, 3600.0);
    EXPECT_EQ(changed.T, a);
    bc.heatFluxBottom = false;
    ImplicitHeatStep(col, bc, 3600.0);
    EXPECT_LT(changed.T[6], a[6] - 1.0);

    // Explicit: the temperature grid acts with or without a flux grid.
    const SoilTableEntry loam = ThermalLoam("0.1", "6");
    HeatColumn warm(loam, 6, 10.0), cold(loam, 6, 10.0);
    for (HeatColumn* h : {&warm, &cold}) {
        h->in.scheme = HeatScheme::kExplicit;
        h->in.tAir = 10.0;
        h->in.tSurface = 10.0;
        h->in.heatFluxBottom = true;
        h->in.bottomHeatFlux = 0.0;
    }
    warm.in.tBottom = 10.0;
    cold.in.tBottom = -40.0;
    HeatColumnArrays cw = warm.Arrays(), cc = cold.Arrays();
    HeatSubStep(warm.in, 6, cw, 600.0);
    HeatSubStep(cold.in, 6, cc, 600.0);
    EXPECT_EQ(warm.T[6], 10.0);
    EXPECT_LT(cold.T[6], 10.0);
}

TEST(HeatTransferKernels, ExplicitAndImplicitReachTheSteadyStateOfAHeatFluxBottom)
{
    // 0.2 W/m2 into the bottom: a steady profile rising by g / lambda per
    // metre below a 5 deg C surface.
    const SoilTableEntry loam = ThermalLoam("0.1 0.2 0.3 0.4 0.5 0.5", "1 1 1 1 1 1");
    const double g = 0.2;
    HeatColumn implicitCol(loam, 6, 5.0);
    implicitCol.in.scheme = HeatScheme::kImplicit;
    implicitCol.in.tAir = 5.0;
    implicitCol.in.tSurface = 5.0;
    implicitCol.in.heatFluxBottom = true;
    implicitCol.in.bottomHeatFlux = g;
    for (int day = 0; day < 3000; ++day) {
        HeatColumnArrays c = implicitCol.Arrays();
        HeatSubStep(implicitCol.in, 6, c, 86400.0);
    }
    double depth = 0.0;
    for (int k = 1; k <= 6; ++k) {
        const size_t i = static_cast<size_t>(k);
        const double centre = depth + implicitCol.dz[i] / 2.0;
        depth += implicitCol.dz[i];
        EXPECT_NEAR(implicitCol.T[i], 5.0 + g * centre / kLambdaSaturated, 1e-6) << k;
    }
    // The explicit scheme with the matching temperature below stays there.
    HeatColumn explicitCol(loam, 6, 5.0);
    explicitCol.T = implicitCol.T;
    explicitCol.in.scheme = HeatScheme::kExplicit;
    explicitCol.in.tAir = 5.0;
    explicitCol.in.tSurface = 5.0;
    explicitCol.in.tBottom = 5.0 + g * 2.0 / kLambdaSaturated;
    for (int step = 0; step < 100; ++step) {
        HeatColumnArrays c = explicitCol.Arrays();
        HeatSubStep(explicitCol.in, 6, c, 600.0);
    }
    for (int k = 1; k <= 6; ++k) {
        EXPECT_NEAR(explicitCol.T[static_cast<size_t>(k)], implicitCol.T[static_cast<size_t>(k)], 1e-6) << k;
    }
}

TEST(HeatTransferKernels, HeatStepCount)
{
    struct Case {
        const char* what;
        double dTTop, tAir, tTop, dtModule;
        int expected;
    };
    const Case cases[] = {
        {"hour, no change: the longest step bounds", 0.0, 5.0, 5.0, 3600.0, 2},
        {"day, no change", 0.0, 5.0, 5.0, 86400.0, 48},
        {"a quarter of the gap per step", -5.468, 2.0, 12.0, 3600.0, 3},
        {"exactly the bound", -5.0, 2.0, 12.0, 3600.0, 2},
        {"large change: the shortest step bounds", 1e6, 2.0, 12.0, 3600.0, 60},
        {"no gap but a change: the shortest step", 1.0, 3.0, 3.0, 3600.0, 60},
        {"short module step", 0.0, 0.0, 0.0, 600.0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HeatStepCount(c.dTTop, c.tAir, c.tTop, c.dtModule, 60.0, 1800.0), c.expected) << c.what;
    }
}

TEST(HeatTransferKernels, NFactorFallbacks)
{
    struct Case {
        const char* what;
        double ofDay, luFreezing, luThawing, tAir, expected;
    };
    const Case cases[] = {
        {"the land use's value of the day", 0.7, 0.3, 0.9, -5.0, 0.7},
        {"freezing value of the land use", -9999.9, 0.3, 0.9, -5.0, 0.3},
        {"thawing value of the land use", -9999.9, 0.3, 0.9, 5.0, 0.9},
        {"0 deg C counts as thawing", -9999.9, 0.3, 0.9, 0.0, 0.9},
        {"section default for freezing", -9999.9, -9999.9, 0.9, -5.0, 0.5},
        {"section default for thawing", -9999.9, 0.3, -9999.9, 5.0, 1.5},
        {"-9999 itself is a value", -9999.0, 0.3, 0.9, 5.0, -9999.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SelectNFactor(c.ofDay, c.luFreezing, c.luThawing, 0.5, 1.5, c.tAir), c.expected) << c.what;
    }
}

TEST(HeatTransferKernels, ThawDepthAndFrozenSoilBelowTheTable)
{
    const SoilTableEntry loam = ThermalLoam("0.1 0.2 0.3 0.4 0.5 0.5", "1 1 1 1 1 1");
    const double threshold = ThawThreshold(loam, 1, 0.5);
    EXPECT_NEAR(threshold, -0.72, 1e-12);
    // Step 72 is the first at or below one half, step 71 above.
    EXPECT_LE(loam.liquidTable[1][72], 0.5);
    EXPECT_GT(loam.liquidTable[1][71], 0.5);

    HeatColumn col(loam, 6, 0.0);
    std::vector<double> thresholds(7, threshold);
    struct Case {
        const char* what;
        std::vector<double> T;
        double tLower, expected;
    };
    const Case cases[] = {
        {"crossing between the centres of layers 3 and 4", {0, 5, 3, 1, -2, -3, -4}, -5.0, -0.650667},
        {"frozen throughout", {0, -5, -3, -1, -2, -3, -4}, -5.0, 0.0},
        {"thawed throughout", {0, 5, 3, 1, 2, 3, 4}, 5.0, 0.0},
        {"only the lower boundary frozen: the profile bottom", {0, 5, 3, 1, 2, 3, 4}, -1.0, -2.0},
        {"the last crossing stands", {0, 5, -3, 1, -2, 3, 4}, 5.0, -0.650667},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(ThawDepth(6, c.T.data(), col.z.data(), col.dz.data(), thresholds.data(), c.tLower), c.expected,
                    1e-6)
            << c.what;
    }
    const std::vector<double> T{0, 5, 3, 1, -2, -3, -4};
    EXPECT_NEAR(FrozenLengthBelowTable(6, T.data(), col.z.data(), col.dz.data(), thresholds.data(), 5.0, -5.0, -0.6),
                1.349333, 1e-6);
    // The whole profile below a table at the ground, frozen throughout.
    const std::vector<double> cold{0, -5, -5, -5, -5, -5, -5};
    EXPECT_NEAR(FrozenLengthBelowTable(6, cold.data(), col.z.data(), col.dz.data(), thresholds.data(), -5.0, -5.0,
                                       0.0),
                2.0, 1e-12);
    // A table below the profile: nothing below it.
    EXPECT_EQ(FrozenLengthBelowTable(6, cold.data(), col.z.data(), col.dz.data(), thresholds.data(), -5.0, -5.0,
                                     -3.0),
              0.0);
}

namespace {

// A closed column (no water moves) of the soil's layers, water content
// 0.3, at 2 deg C, its surface at -5 deg C on even days and +25 deg C on
// odd ones (both shifted by `shift`), lower boundary 2 deg C.
struct FreezingColumn {
    HeatColumn col;
    double shift;
    FreezingColumn(const SoilTableEntry& soil, HeatScheme scheme, double shift = 0.0)
        : col(soil, soil.layers, 2.0), shift(shift)
    {
        col.in.scheme = scheme;
        col.in.tBottom = 2.0;
        for (size_t i = 1; i <= static_cast<size_t>(col.n); ++i) col.theta[i] = 0.3;
    }
    // [J/m2] The column's heat content.
    double Content() const
    {
        double sum = 0.0;
        for (int k = 1; k <= col.n; ++k) {
            const size_t i = static_cast<size_t>(k);
            sum += LayerHeatContent(*col.in.soil, k, col.T[i], col.theta[i], col.thetaRes[i], col.thetaSat[i],
                                    col.in.physics) * col.dz[i];
        }
        return sum;
    }
    // One day in sub-steps of `step` seconds; returns [J/m2] the heat
    // conducted in through surface and bottom.
    double Day(int day, double step)
    {
        const double surface = (day % 2 == 0 ? -5.0 : 25.0) + shift;
        col.in.tAir = surface;
        col.in.tSurface = surface;
        double conducted = 0.0;
        const int steps = static_cast<int>(86400.0 / step);
        for (int s = 0; s < steps; ++s) {
            HeatColumnArrays c = col.Arrays();
            conducted += HeatSubStep(col.in, col.n, c, step);
        }
        return conducted;
    }
    // One day as a daily module step: the pre-pass decides the sub-steps
    // with `longest` [s] as dTModLongestStep.
    void ModelDay(int day, double longest)
    {
        const double surface = (day % 2 == 0 ? -5.0 : 25.0) + shift;
        col.in.tAir = surface;
        col.in.tSurface = surface;
        HeatColumnArrays c = col.Arrays();
        const int h = HeatPrePass(col.in, col.n, c, 86400.0, 60.0, longest);
        for (int s = 0; s < h; ++s) HeatSubStep(col.in, col.n, c, 86400.0 / h);
    }
};

}  // namespace

TEST(HeatTransferKernels, PhaseChangeKeepsTheHeatOfAClosedColumnForAnySubStep)
{
    // Twenty layers of 0.1 m freezing and thawing for 40 days; the surface
    // swings -5/+25 or -15/+15 deg C.
    const SoilTableEntry loam = ThermalLoam("0.1", "20");
    const HeatPhysics physics;
    const double latentOfWater = physics.latHeat * physics.rhoWater * 0.3 * 2.0;  // [J/m2]
    struct Case {
        HeatScheme scheme;
        double step;   // [s] the sub-step, as dTModLongestStep bounds it
        double shift;  // [K] of the surface temperatures
    };
    for (const Case& t : {Case{HeatScheme::kImplicit, 1800.0, 0.0}, Case{HeatScheme::kImplicit, 10800.0, 0.0},
                          Case{HeatScheme::kImplicit, 86400.0, 0.0}, Case{HeatScheme::kImplicit, 1800.0, -10.0},
                          Case{HeatScheme::kImplicit, 43200.0, -10.0}, Case{HeatScheme::kImplicit, 86400.0, -10.0},
                          Case{HeatScheme::kImplicitWithWater, 86400.0, -10.0}}) {
        FreezingColumn f(loam, t.scheme, t.shift);
        const double start = f.Content();
        double conducted = 0.0;
        double coldest = 2.0;
        for (int day = 0; day < 40; ++day) {
            conducted += f.Day(day, t.step);
            coldest = std::min(coldest, f.col.T[1]);
        }
        ASSERT_LT(coldest, 0.4 * t.shift - 0.2) << t.step;  // the top layer froze
        EXPECT_NEAR(f.Content() - start, conducted, 1e-6 * latentOfWater) << t.step << " " << t.shift;
    }
}

TEST(HeatTransferKernels, ExplicitStepsSettleThePhaseChangeToo)
{
    // Below its stability limit the explicit scheme (no boundary account)
    // reaches the heat content of the implicit one on a freezing column.
    const SoilTableEntry loam = ThermalLoam("0.1", "20");
    const double latentOfWater = HeatPhysics{}.latHeat * 1000.0 * 0.3 * 2.0;
    FreezingColumn explicitCol(loam, HeatScheme::kExplicit, -10.0);
    FreezingColumn implicitCol(loam, HeatScheme::kImplicit, -10.0);
    for (int day = 0; day < 7; ++day) {
        explicitCol.Day(day, 60.0);
        implicitCol.Day(day, 60.0);
    }
    ASSERT_LT(implicitCol.col.T[1], -1.0);
    EXPECT_NEAR(explicitCol.Content(), implicitCol.Content(), 1e-3 * latentOfWater);
    for (size_t i = 1; i <= 20; ++i) EXPECT_NEAR(explicitCol.col.T[i], implicitCol.col.T[i], 0.05) << i;
}

TEST(HeatTransferKernels, DailySubStepsFollowTheDefaultStepThroughAYearOfFreezing)
{
    // A year of days at -5 and +25 deg C as daily module steps: layers 2-5
    // with dTModLongestStep 86400 stay within 0.2 K of the default 1800 at
    // every day's end, their year's mean within 0.05 K, as without freezing
    // (+5/+35 deg C). The explicit scheme keeps below its stability limit
    // (its profile does not oscillate between layers).
    const SoilTableEntry loam = ThermalLoam("0.1", "20");
    struct Case {
        HeatScheme scheme;
        double shift;
    };
    for (const Case& t : {Case{HeatScheme::kImplicit, 0.0}, Case{HeatScheme::kImplicit, 10.0},
                          Case{HeatScheme::kExplicit, 0.0}}) {
        FreezingColumn daily(loam, t.scheme, t.shift);
        FreezingColumn fine(loam, t.scheme, t.shift);
        double mean[21] = {};  // daily - fine, mean over the days' ends
        double coldest = 99.0;
        double worst = 0.0;
        for (int day = 0; day < 365; ++day) {
            daily.ModelDay(day, 86400.0);
            fine.ModelDay(day, 1800.0);
            coldest = std::min(coldest, fine.col.T[1]);
            for (size_t i = 1; i <= 20; ++i) mean[i] += (daily.col.T[i] - fine.col.T[i]) / 365.0;
            for (size_t i = 2; i <= 5; ++i) worst = std::max(worst, std::fabs(daily.col.T[i] - fine.col.T[i]));
        }
        const std::string label = std::to_string(static_cast<int>(t.scheme)) + " shift " + std::to_string(t.shift);
        if (t.shift == 0.0) { ASSERT_LT(coldest, -0.2) << label; }  // the top layer froze
        for (size_t i = 2; i <= 5; ++i) EXPECT_LT(std::fabs(mean[i]), 0.05) << "layer " << i << " " << label;
        if (t.shift == 0.0) { EXPECT_LT(worst, 0.2) << label; }
    }
}

}  // namespace heat_transfer_kernels_test
