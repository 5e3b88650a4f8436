// The per-cell snow kernels on plain values: rain/snow split, the melts,
// refreezing, the values of the day, the energy balance in its warm
// and cold branches, the melt application, the snow layers above the soil,
// tracers and the permafrost thaw depth.
#include "snow/snowcell_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace snowcell_kernels_test {

using namespace snowcell;

namespace {

constexpr double kTol = 1e-6;

double Interpolate(const LinearKnots& k, double x)
{
    return k.y1 + (k.y2 - k.y1) * (x - k.x1) / (k.x2 - k.x1);
}

struct FractionCase {
    double T, T0R, tz, expected;
};

TEST(SnowCellKernels, SnowFractionAcrossTheTransitionZone)
{
    const std::vector<FractionCase> cases = {
        {0.5, 0.0, 1.0, 0.25}, {1.0, 0.0, 1.0, 0.0},  {-1.0, 0.0, 1.0, 1.0}, {0.0, 0.0, 1.0, 0.5},
        {0.0, 0.0, 0.0, 1.0},  {0.1, 0.0, 0.0, 0.0},  {-0.1, 0.0, 0.0, 1.0}, {3.0, 2.0, 0.5, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(SnowFraction(c.T, c.T0R, c.tz), c.expected, 1e-12) << "T " << c.T << " tz " << c.tz;
}

TEST(SnowCellKernels, IndexAndRainOnSnowMelt)
{
    // Temperature-wind index: 720-minute step, n = 2.
    EXPECT_NEAR(TemperatureWindMelt(3.0, 0.0, 2.0, 0.5, 4.0, 2.0), 6.0, kTol);
    // Degree-day: 5 degC, DDF 3, hourly.
    EXPECT_NEAR(TemperatureIndexMelt(5.0, 0.0, 3.0, 24.0), 0.625, kTol);

    // Rain on snow, hourly, 2 degC, 10 mm.
    const double e = SatVapourPressureIce(2.0);
    EXPECT_NEAR(e, 7.193016, kTol);
    EXPECT_NEAR(RainOnSnowMelt(2.0, 0.0, 10.0, 24.0, 2.0, 0.0, 3.0, e, 1.0, 1.0), 0.472998, kTol);

    // 10 March: N = 10 + 31 * 2, P exactly 2.4/24 takes the radiation branch.
    const int N = SeasonalDayNumber(10, 3, 31);
    EXPECT_EQ(N, 72);
    const double rmf = SeasonalFactor(1.0, 3.0, N);
    EXPECT_NEAR(rmf, 1.862721, kTol);
    EXPECT_NEAR(RainOnSnowMelt(2.0, 0.0, 2.4 / 24.0, 24.0, 2.0, 0.0, 3.0, e, rmf, 1.0), 0.155227, kTol);
    // The radiation weight (1 + c)/2 scales that branch.
    EXPECT_NEAR(RainOnSnowMelt(2.0, 0.0, 0.0, 24.0, 2.0, 0.0, 3.0, e, rmf, 0.5), 0.155227 / 2, kTol);
    EXPECT_EQ(SeasonalDayNumber(20, 1, 31), 20);

    double solid = 10.0, liquid = 1.0;
    EXPECT_NEAR(RefreezeRainOnSnow(-2.0, 0.0, 0.5, rmf, 24.0, 1.0, solid, liquid), 0.077613, kTol);
    EXPECT_NEAR(liquid, 1.0 - 0.077613, kTol);
    EXPECT_NEAR(solid, 10.077613, kTol);
    // Less liquid than the refreezing capacity: all of it freezes.
    solid = 10.0;
    liquid = 0.01;
    EXPECT_NEAR(RefreezeRainOnSnow(-2.0, 0.0, 0.5, rmf, 24.0, 1.0, solid, liquid), 0.01, 1e-12);
    EXPECT_EQ(liquid, 0.0);
}

TEST(SnowCellKernels, MonthlyRowsOfTheDay)
{
    // December at 0, January .. December at 1..12, January again at 13.
    double row[14] = {2, 3, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 2, 3};
    const struct {
        int day;
        double expected;
    } cases[] = {{1, 2.533333}, {15, 3.0}, {16, 3.0}, {31, 3.483871}};
    for (const auto& c : cases)
        EXPECT_NEAR(Interpolate(MonthlyKnots(row, c.day, 1, 31), c.day), c.expected, kTol) << c.day;
    // December's second half runs towards January at position 13.
    EXPECT_NEAR(Interpolate(MonthlyKnots(row, 31, 12, 31), 31), 2.0 + 15.0 / 31.0, kTol);
}

TEST(SnowCellKernels, MeltApplicationLimitsAndRetains)
{
    double solid = 20.0, liquid = 0.0;
    auto m = ApplyMelt(50.0, 0.0, solid, liquid);
    EXPECT_EQ(m.applied, 20.0);
    EXPECT_EQ(m.outflow, 20.0);
    EXPECT_EQ(m.meltOut, 20.0);
    EXPECT_EQ(solid, 0.0);
    EXPECT_EQ(liquid, 0.0);

    // Holding capacity 10 % of the solid storage after the melt.
    solid = 100.0;
    liquid = 0.0;
    m = ApplyMelt(0.625, 0.1, solid, liquid);
    EXPECT_NEAR(liquid, 0.625, 1e-12);
    EXPECT_EQ(m.outflow, 0.0);
    EXPECT_EQ(m.meltOut, 0.0);

    // Rain alone leaves with CWH 0; no melt is reported.
    solid = 10.0;
    liquid = 2.0;
    m = ApplyMelt(0.0, 0.0, solid, liquid);
    EXPECT_EQ(m.outflow, 2.0);
    EXPECT_EQ(m.meltOut, 0.0);
}

// A negative melt (rain on snow in dry, windy air) freezes liquid water of
// the cover: at most the liquid it holds, the rest of the cover stays solid,
// and solid plus liquid plus outflow is the cover it started with.
TEST(SnowCellKernels, NegativeMeltFreezesAtMostTheLiquidWater)
{
    // One hour at 1 degC, 0.2 mm of rain, wind 10 m/s (c0 2, c1 0.5) over
    // air of 1 hPa: the melt is negative, more than a little rain holds.
    const double dryMelt = RainOnSnowMelt(1.0, 0.0, 0.2, 24.0, 2.0, 0.5, 10.0, 1.0, 1.0, 1.0);
    EXPECT_NEAR(dryMelt, -1.933518, kTol);
    const struct {
        const char* name;
        double melt, cwh, solid, liquid;
        double applied, solidAfter, liquidAfter;
    } cases[] = {
        {"dry air on a little rain", dryMelt, 0.1, 20.0, 0.2, -0.2, 20.2, 0.0},
        {"more liquid than the freeze", -0.5, 0.1, 20.0, 1.5, -0.5, 20.5, 1.0},
        {"exactly the liquid", -0.75, 0.0, 10.0, 0.75, -0.75, 10.75, 0.0},
        {"a dry cover", -0.3, 0.1, 5.0, 0.0, 0.0, 5.0, 0.0},
        {"no cover at all", -0.3, 0.1, 0.0, 0.0, 0.0, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        double solid = c.solid, liquid = c.liquid;
        const MeltApplication m = ApplyMelt(c.melt, c.cwh, solid, liquid);
        EXPECT_NEAR(m.applied, c.applied, 1e-12) << c.name;
        EXPECT_NEAR(solid, c.solidAfter, 1e-12) << c.name;
        EXPECT_NEAR(liquid, c.liquidAfter, 1e-12) << c.name;
        EXPECT_GE(liquid, 0.0) << c.name;
        EXPECT_EQ(m.outflow, 0.0) << c.name;
        EXPECT_EQ(m.meltOut, 0.0) << c.name;
        EXPECT_NEAR(solid + liquid + m.outflow, c.solid + c.liquid, 1e-12) << c.name;
    }
}

TEST(SnowCellKernels, AgeAlbedoAndSnowDays)
{
    EXPECT_NEAR(AgedSnowAlbedo(0.4, 0.85, 20.0 / 24.0, 5.0), 0.4 + 0.45 * std::exp(-0.05 * 20.0 / 24.0), 1e-12);
    EXPECT_NEAR(AgedSnowAlbedo(0.4, 0.85, 1.0, 0.0), 0.4 + 0.45 * std::exp(-0.12), 1e-12);

    double days = 0.0, age = 0.5;
    UpdateSnowCounters(5.0, 0.0, 1.0, 0.0, 24.0, 96.25, days, age);
    EXPECT_NEAR(days, 1.0 / 24.0, 1e-12);
    EXPECT_NEAR(age, 0.5 + 1.0 / 24.0, 1e-12);
    // Fresh snow (T at T0R + tz, P > 1 mm) on a snow cover resets the age.
    UpdateSnowCounters(1.0, 0.0, 1.0, 1.5, 24.0, 6.0, days, age);
    EXPECT_EQ(age, 0.0);
    // 5 mm exactly is no snow cover.
    UpdateSnowCounters(-3.0, 0.0, 1.0, 2.0, 24.0, 5.0, days, age);
    EXPECT_EQ(days, 0.0);
    EXPECT_NEAR(age, 1.0 / 24.0, 1e-12);
}

EnergyBalanceInput HourlyInput(double T, double humidity, double wind, double cloud, double radiation)
{
    EnergyBalanceInput in;
    in.T = T;
    in.humidity = humidity;
    in.wind = wind;
    in.cloudiness = cloud;
    in.radiation = radiation;
    in.albedo = 0.6;
    in.dtMinutes = 60.0;
    return in;
}

TEST(SnowCellKernels, SettleTemperaturesBeforeTheBalance)
{
    double surface = 0.0, pack = kNodata;
    EXPECT_NEAR(SettleSnowTemperatures(-5.0, surface, pack, false, 0.0), 265.16, 1e-12);
    EXPECT_NEAR(surface, 265.16, 1e-12);
    EXPECT_NEAR(pack, 268.16, 1e-12);
    surface = 0.0;
    pack = 0.0;
    EXPECT_NEAR(SettleSnowTemperatures(4.0, surface, pack, false, 0.0), 273.16, 1e-12);
    EXPECT_NEAR(pack, 273.16, 1e-12);
    // "surfacetemperature" in degC below 100, in K above; capped at 273.16.
    EXPECT_NEAR(SettleSnowTemperatures(-5.0, surface, pack, true, -4.0), 269.16, 1e-12);
    EXPECT_NEAR(SettleSnowTemperatures(-5.0, surface, pack, true, 270.0), 270.0, 1e-12);
    EXPECT_NEAR(SettleSnowTemperatures(-5.0, surface, pack, true, 5.0), 273.16, 1e-12);
}

TEST(SnowCellKernels, ColdEnergyBalanceDepositsVapour)
{
    auto in = HourlyInput(-5.0, 0.8, 2.0, 0.5, 0.0);
    double solid = 100.0, liquid = 0.0, total = 100.0, surface = 0.0, pack = 0.0;
    in.workingSurfaceK = SettleSnowTemperatures(in.T, surface, pack, false, 0.0);
    const auto r = ColdEnergyBalance(in, solid, liquid, total, pack, surface);
    EXPECT_NEAR(surface, 262.143908, kTol);
    EXPECT_NEAR(pack, 267.974361, kTol);
    EXPECT_NEAR(solid, 100.013152, kTol);
    EXPECT_NEAR(total, 100.013152, kTol);
    EXPECT_NEAR(r.sublimation, -0.013152, kTol);
    EXPECT_EQ(r.melt, 0.0);
    EXPECT_EQ(r.energy, 0.0);
    EXPECT_EQ(r.evaluations, 5);
    EXPECT_NEAR(std::fabs(r.residual), 0.0796, 5e-5);
    EXPECT_LE(std::fabs(r.residual), kResidualTolerance);
}

TEST(SnowCellKernels, ColdEnergyBalanceConvergesOrStopsAtTheLimit)
{
    const struct {
        double T, humidity, wind, cloud, radiation;
    } cases[] = {
        {-5, 0.8, 2, 0.5, 0},   {-20, 0.5, 0, 0, 0},   {-30, 0.9, 8, 1, 0},   {-1, 0.3, 1, 0.1, 300},
        {-0.5, 1.0, 10, 0.7, 50}, {-15, 0.6, 0.5, 0.3, 700}, {-40, 0.2, 3, 0, 0}, {0, 0.95, 4, 0.9, 100},
    };
    for (const auto& c : cases) {
        auto in = HourlyInput(c.T, c.humidity, c.wind, c.cloud, c.radiation);
        double solid = 80.0, liquid = 0.0, total = 80.0, surface = 0.0, pack = 0.0;
        in.workingSurfaceK = SettleSnowTemperatures(in.T, surface, pack, false, 0.0);
        const auto r = ColdEnergyBalance(in, solid, liquid, total, pack, surface);
        const double TK = c.T + kFreezingK;
        EXPECT_TRUE(std::fabs(r.residual) <= kResidualTolerance || r.evaluations == kMaxSurfaceEvaluations)
            << "T " << c.T;
        EXPECT_LE(r.evaluations, kMaxSurfaceEvaluations);
        EXPECT_GE(surface, TK - kMaxAirSurfaceDifference - 1e-9) << "T " << c.T;
        EXPECT_LE(surface, kFreezingK) << "T " << c.T;
        EXPECT_LE(pack, kFreezingK);
    }
}

TEST(SnowCellKernels, ColdEnergyBalanceEdgeCases)
{
    // Liquid water keeps the surface at 273.16 ...
    auto in = HourlyInput(-5.0, 0.8, 2.0, 0.5, 0.0);
    double solid = 100.0, liquid = 1.0, total = 101.0, surface = 0.0, pack = 0.0;
    in.workingSurfaceK = SettleSnowTemperatures(in.T, surface, pack, false, 0.0);
    auto r = ColdEnergyBalance(in, solid, liquid, total, pack, surface);
    EXPECT_EQ(r.evaluations, 1);
    EXPECT_NEAR(surface, kFreezingK, 1e-12);
    // ... and the pack loses heat at the surface: -R 3600/337500 = 1.83 mm
    // could refreeze, so all of the 1 mm freezes and warms the pack.
    EXPECT_NEAR(-r.residual * 3600.0 / kLatentFusion, 1.834834, 1e-6);
    EXPECT_EQ(r.layerRefreeze, 1.0);
    EXPECT_EQ(liquid, 0.0);
    EXPECT_NEAR(solid, 101.0 + r.layerSublimation, 1e-12);
    // Less loss than liquid water: only the loss refreezes.
    in = HourlyInput(-1.0, 0.9, 0.5, 0.9, 0.0);
    solid = 100.0, liquid = 5.0, total = 105.0, surface = 0.0, pack = 0.0;
    in.workingSurfaceK = SettleSnowTemperatures(in.T, surface, pack, false, 0.0);
    r = ColdEnergyBalance(in, solid, liquid, total, pack, surface);
    EXPECT_GT(r.layerRefreeze, 0.0);
    EXPECT_NEAR(r.layerRefreeze, -r.residual * 3600.0 / kLatentFusion, 1e-12);
    EXPECT_NEAR(liquid, 5.0 - r.layerRefreeze, 1e-12);

    // The 13 K rule bounds a surface below the air only: with liquid water
    // and air at -20 degC the surface stays at 273.16.
    in = HourlyInput(-20.0, 0.8, 2.0, 0.5, 0.0);
    solid = 100.0, liquid = 1.0, total = 101.0, surface = 0.0, pack = 0.0;
    in.workingSurfaceK = SettleSnowTemperatures(in.T, surface, pack, false, 0.0);
    ColdEnergyBalance(in, solid, liquid, total, pack, surface);
    EXPECT_NEAR(surface, kFreezingK, 1e-9);

    // "surfacetemperature": one evaluation at that value, no 13 K rule, no cap.
    in = HourlyInput(-5.0, 0.8, 2.0, 0.5, 0.0);
    in.hasSurfaceInput = true;
    solid = 100.0, liquid = 0.0, total = 100.0, surface = 0.0, pack = 0.0;
    in.workingSurfaceK = SettleSnowTemperatures(in.T, surface, pack, true, -30.0);
    r = ColdEnergyBalance(in, solid, liquid, total, pack, surface);
    EXPECT_EQ(r.evaluations, 1);
    EXPECT_NEAR(surface, -30.0 + kFreezingK, 1e-12);

    // No snow: both temperatures become nodata, nothing else happens.
    solid = 0.0, liquid = 0.0, total = 0.0, surface = 260.0, pack = 260.0;
    r = ColdEnergyBalance(HourlyInput(-5.0, 0.8, 2.0, 0.5, 0.0), solid, liquid, total, pack, surface);
    EXPECT_EQ(surface, kNodata);
    EXPECT_EQ(pack, kNodata);
    EXPECT_EQ(r.sublimation, 0.0);

    // Heat transfer and layered snow on: no refreezing, pack temperature kept.
    in = HourlyInput(-5.0, 0.8, 2.0, 0.5, 0.0);
    in.heatAndLayered = true;
    solid = 100.0, liquid = 1.0, total = 101.0, surface = 0.0, pack = 0.0;
    in.workingSurfaceK = SettleSnowTemperatures(in.T, surface, pack, false, 0.0);
    const double packBefore = pack;
    r = ColdEnergyBalance(in, solid, liquid, total, pack, surface);
    EXPECT_EQ(liquid, 1.0);
    EXPECT_EQ(r.layerRefreeze, 0.0);
    EXPECT_EQ(pack, packBefore);
}

TEST(SnowCellKernels, WarmEnergyBalanceMelts)
{
    auto in = HourlyInput(4.0, 0.9, 3.0, 0.3, 600.0);
    double solid = 100.0, liquid = 0.0, surface = 0.0, pack = 0.0;
    in.workingSurfaceK = SettleSnowTemperatures(in.T, surface, pack, false, 0.0);
    const auto r = WarmEnergyBalance(in, solid, liquid, pack, surface);
    EXPECT_NEAR(r.energy, 233.160942, kTol);
    EXPECT_NEAR(r.melt, 233.160942 * 3600.0 / 337500.0, kTol);
    EXPECT_NEAR(r.melt, 2.487050, kTol);
    // Vapour condenses on the pack (ea above 6.1071) but is not added.
    EXPECT_EQ(solid, 100.0);
    EXPECT_EQ(r.sublimation, 0.0);
    EXPECT_NEAR(surface, kFreezingK, 1e-12);
    EXPECT_NEAR(pack, kFreezingK, 1e-12);

    double s2 = solid, l2 = liquid;
    const auto applied = ApplyMelt(r.melt, 0.0, s2, l2);
    EXPECT_NEAR(s2, 97.512950, kTol);
    EXPECT_NEAR(applied.outflow, 2.487050, kTol);
}

TEST(SnowCellKernels, WarmEnergyBalanceEdgeCases)
{
    // Dry air: the negative sublimation is applied, limited to the storage.
    auto in = HourlyInput(4.0, 0.6, 3.0, 0.3, 0.0);
    double solid = 0.001, liquid = 0.0, surface = 0.0, pack = 0.0;
    in.workingSurfaceK = SettleSnowTemperatures(in.T, surface, pack, false, 0.0);
    auto r = WarmEnergyBalance(in, solid, liquid, pack, surface);
    EXPECT_EQ(solid, 0.0);
    EXPECT_NEAR(r.sublimation, 0.001, 1e-15);
    EXPECT_NEAR(r.layerSublimation, -0.001, 1e-15);
    EXPECT_EQ(surface, kNodata);
    EXPECT_EQ(pack, kNodata);

    // Heat transfer and layered snow on: no melt, pack temperature unchanged.
    in = HourlyInput(4.0, 0.9, 3.0, 0.3, 600.0);
    in.heatAndLayered = true;
    solid = 100.0, liquid = 0.0, surface = 0.0, pack = 0.0;
    in.workingSurfaceK = SettleSnowTemperatures(in.T, surface, pack, false, 0.0);
    pack = 270.0;
    r = WarmEnergyBalance(in, solid, liquid, pack, surface);
    EXPECT_EQ(r.melt, 0.0);
    EXPECT_EQ(pack, 270.0);
    EXPECT_NEAR(r.energy, 233.160942, kTol);

    // ... but with the presplit flag (snow on a glacier) it melts as usual.
    in.presplit = true;
    pack = kFreezingK;
    r = WarmEnergyBalance(in, solid, liquid, pack, surface);
    EXPECT_NEAR(r.melt, 2.487050, kTol);

    // The canopy long-wave input replaces the computed one when positive.
    in = HourlyInput(4.0, 0.9, 3.0, 0.3, 600.0);
    in.hasCanopyLongwave = true;
    in.canopyLongwave = 300.0;
    solid = 100.0, liquid = 0.0, surface = 0.0, pack = 0.0;
    in.workingSurfaceK = SettleSnowTemperatures(in.T, surface, pack, false, 0.0);
    r = WarmEnergyBalance(in, solid, liquid, pack, surface);
    const double lwModel = 5.67e-8 * std::pow(277.16, 4) * (0.61 + 0.05 * std::sqrt(AirVapourPressure(4.0, 0.9))) *
                           (1.0 + 0.17 * 0.09);
    EXPECT_NEAR(r.energy, 233.160942 - lwModel + 300.0, 1e-6);
}

TEST(SnowCellKernels, CloudFactorAndWetBulb)
{
    EXPECT_EQ(CloudFactor(0.1, 0.0), 0.24);
    EXPECT_EQ(CloudFactor(0.0, 0.6), 0.2);
    EXPECT_EQ(CloudFactor(0.0, 0.2), 0.08);
    EXPECT_EQ(CloudFactor(0.0, 0.4), 0.17);
    // Saturated air: the bounded search ends near the air temperature.
    const double saturated = WetBulbTemperature(4.0, AirVapourPressure(4.0, 1.0), 0.0);
    EXPECT_LE(saturated, 4.0);
    EXPECT_GT(saturated, 3.5);
    // Dry warm air: the wet bulb lies well below the air temperature.
    const double tw = WetBulbTemperature(2.0, AirVapourPressure(2.0, 0.2), 500.0);
    EXPECT_LT(tw, 0.0);
}

// Stand-in stacks of one cell: N = 3, density 100 kg/m3, thickness 0.2 m.
struct LayerFixture {
    static constexpr int N = 3;
    double solid[N + 1] = {0, 0, 0, 0};
    double liquid[N + 1] = {0, 0, 0, 0};
    double thickness[N + 1] = {kNodata, kNodata, kNodata, kNodata};
    double density[N + 1] = {kNodata, kNodata, kNodata, kNodata};
    double temperature[N + 1] = {kNodata, kNodata, kNodata, kNodata};
    double upper = N + 1;
    double dry[N + 1] = {0, 100, 100, 100};
    double maxH[N + 1] = {0, 0.2, 0.2, 0.2};
    SnowLayerType Type(bool heat = false)
    {
        return SnowLayerType{N, dry, maxH, -1.0, heat};
    }
    SnowLayerCell Cell() { return SnowLayerCell{solid, liquid, thickness, density, temperature, &upper}; }
};

TEST(SnowCellKernels, SnowLayersFillFromTheSoilUpwardsAndEmptyFromTheTop)
{
    LayerFixture s;
    UpdateSnowLayers(s.Type(), s.Cell(), 1.0, 50.0, -2.0);
    EXPECT_NEAR(s.solid[3], 20.0, 1e-12);
    EXPECT_NEAR(s.solid[2], 20.0, 1e-12);
    EXPECT_NEAR(s.solid[1], 10.0, 1e-12);
    EXPECT_NEAR(s.solid[0], 50.0, 1e-12);
    EXPECT_EQ(s.upper, 1.0);
    EXPECT_NEAR(s.thickness[3], 0.2, 1e-12);
    EXPECT_NEAR(s.thickness[1], 0.1, 1e-12);
    EXPECT_NEAR(s.density[2], 0.1, 1e-12);

    s.liquid[1] = 0.5;
    UpdateSnowLayers(s.Type(), s.Cell(), 1.0, -25.0, -2.0);
    EXPECT_EQ(s.solid[1], 0.0);
    EXPECT_EQ(s.thickness[1], kNodata);
    EXPECT_EQ(s.density[1], kNodata);
    EXPECT_NEAR(s.liquid[0], 0.5, 1e-12);
    EXPECT_NEAR(s.solid[2], 5.0, 1e-12);
    EXPECT_NEAR(s.thickness[2], 0.05, 1e-12);
    EXPECT_NEAR(s.solid[0], 25.0, 1e-12);
    EXPECT_EQ(s.upper, 2.0);

    UpdateSnowLayers(s.Type(), s.Cell(), 1.0, -100.0, -2.0);
    for (int d = 0; d <= 3; ++d) EXPECT_EQ(s.solid[d], 0.0) << d;
    EXPECT_EQ(s.upper, 4.0);
}

TEST(SnowCellKernels, SnowLayerEdgeCases)
{
    // Layer 1 takes whatever the full layers below leave, however large.
    LayerFixture s;
    UpdateSnowLayers(s.Type(), s.Cell(), 0.5, 400.0, -2.0);
    EXPECT_NEAR(s.solid[1], 160.0, 1e-9);
    EXPECT_NEAR(s.solid[0], 200.0, 1e-9);

    // A removal equal to the layer's water empties it; the index moves down.
    LayerFixture t;
    UpdateSnowLayers(t.Type(), t.Cell(), 1.0, 30.0, -2.0);
    EXPECT_EQ(t.upper, 2.0);
    UpdateSnowLayers(t.Type(), t.Cell(), 1.0, -10.0, -2.0);
    EXPECT_EQ(t.upper, 3.0);
    EXPECT_EQ(t.thickness[2], kNodata);

    // A layer without a usable density keeps its thickness on removal.
    t.density[3] = 0.0;
    UpdateSnowLayers(t.Type(), t.Cell(), 1.0, -5.0, -2.0);
    EXPECT_NEAR(t.solid[3], 15.0, 1e-12);
    EXPECT_NEAR(t.thickness[3], 0.2, 1e-12);

    // With heat transfer new snow mixes in at T + offset (at most 0 degC).
    LayerFixture h;
    UpdateSnowLayers(h.Type(true), h.Cell(), 1.0, 10.0, -4.0);
    EXPECT_NEAR(h.temperature[3], -5.0, 1e-12);
    UpdateSnowLayers(h.Type(true), h.Cell(), 1.0, 10.0, 3.0);
    EXPECT_NEAR(h.temperature[3], -2.5, 1e-12);
    UpdateSnowLayers(h.Type(true), h.Cell(), 1.0, -100.0, 3.0);
    EXPECT_EQ(h.temperature[3], kNodata);
}

// The layers' liquid water set to the cover's: what they lack joins the
// uppermost layer with snow (the lowest without any), what they hold beyond
// it leaves from the top down; level 0 holds the sum, the densities follow.
TEST(SnowCellKernels, LayerLiquidSettlesOnTheCover)
{
    struct Case {
        const char* name;
        double solid[4];
        double liquid[4];
        double target;
        double expected[4];
    };
    const Case cases[] = {
        {"lacking joins the top layer with snow", {30, 0, 10, 20}, {0, 0, 1, 2}, 5.0, {5, 0, 3, 2}},
        {"beyond leaves from the top", {30, 0, 10, 20}, {0, 0, 1, 2}, 1.5, {1.5, 0, 0, 1.5}},
        {"all of it", {30, 0, 10, 20}, {0, 0, 1, 2}, 0.0, {0, 0, 0, 0}},
        {"no snow: the lowest layer keeps it", {0, 0, 0, 0}, {0, 0, 0, 0}, 0.7, {0.7, 0, 0, 0.7}},
        {"as it is", {30, 0, 10, 20}, {0, 0, 1, 2}, 3.0, {3, 0, 1, 2}},
    };
    for (const Case& c : cases) {
        LayerFixture s;
        for (int d = 0; d <= 3; ++d) {
            s.solid[d] = c.solid[d];
            s.liquid[d] = c.liquid[d];
            if (d > 0 && c.solid[d] > 0.0) {
                s.thickness[d] = 0.1;
                s.density[d] = (c.solid[d] + c.liquid[d]) / 100.0;
            }
        }
        SettleLayerLiquid(s.Type(), s.Cell(), c.target);
        for (int d = 0; d <= 3; ++d) EXPECT_NEAR(s.liquid[d], c.expected[d], 1e-12) << c.name << " level " << d;
        for (int d = 1; d <= 3; ++d) {
            if (c.solid[d] > 0.0) { EXPECT_NEAR(s.density[d], (s.solid[d] + s.liquid[d]) / 100.0, 1e-12) << c.name; }
        }
    }
}

TEST(SnowCellKernels, TracersInTheSnowCover)
{
    // Non-evaporating: the input adds P * cin; the outflow takes its share,
    // at most max_conc times the outflow.
    EXPECT_NEAR(MixTracerInput(2.0, 0.5, 10.0, 4.0, false), 4.0, 1e-12);
    EXPECT_EQ(MixTracerInput(2.0, 0.5, 10.0, 0.0, false), 2.0);
    // Evaporating: a weighted mean concentration, 0 when nothing is stored.
    EXPECT_NEAR(MixTracerInput(2.0, 0.5, 10.0, 5.0, true), (2.0 * 10.0 + 0.5 * 5.0) / 15.0, 1e-12);
    EXPECT_EQ(MixTracerInput(2.0, 0.5, 0.0, 0.0, true), 2.0);
    EXPECT_EQ(MixTracerInput(2.0, 0.5, -1.0, 1.0, true), 0.0);

    double store = 8.0;
    EXPECT_NEAR(ReleaseTracer(store, 2.0, 6.0, 10.0, false), 1.0, 1e-12);  // m = 8 * 2/8 = 2
    EXPECT_NEAR(store, 6.0, 1e-12);
    store = 8.0;
    EXPECT_NEAR(ReleaseTracer(store, 2.0, 6.0, 0.25, false), 0.25, 1e-12);  // capped: m = 0.5
    EXPECT_NEAR(store, 7.5, 1e-12);
    store = 8.0;
    EXPECT_EQ(ReleaseTracer(store, 0.0, 0.0, 1.0, false), 0.0);
    EXPECT_EQ(store, 8.0);
    store = 3.0;
    EXPECT_EQ(ReleaseTracer(store, 2.0, 5.0, 1.0, true), 3.0);
    EXPECT_EQ(store, 3.0);
}

TEST(SnowCellKernels, PermafrostThawDepth)
{
    double cover = 0.0, freeDays = 0.0, depth = 0.0, d = 0.0;
    for (int step = 0; step < 96; ++step) d = UpdatePermafrost(0.0, 1.0, 3.0, 24.0, 0.1, cover, freeDays, depth);
    EXPECT_NEAR(freeDays, 4.0, 1e-9);
    EXPECT_NEAR(d, 0.2, 1e-9);
    EXPECT_NEAR(std::min(0.5, d), 0.2, 1e-9);
    // Under a lasting snow cover the thaw depth falls back to 0.
    for (int step = 0; step < 69; ++step) d = UpdatePermafrost(10.0, 1.0, 2.9, 24.0, 0.1, cover, freeDays, depth);
    EXPECT_NEAR(d, 0.2, 1e-9);
    d = UpdatePermafrost(10.0, 1.0, 2.9, 24.0, 0.1, cover, freeDays, depth);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(freeDays, 0.0);
}

}  // namespace

}  // namespace snowcell_kernels_test
