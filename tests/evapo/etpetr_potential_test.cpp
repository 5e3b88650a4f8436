// Potential evapotranspiration: the Penman-Monteith layer function with its
// parts (saturation pressure, slope, psychrometric constant, latent heat,
// resistances, open water), the methods of the cell, and the cell
// computation of a step on a small grid (4 x 3 cells, cell (1, 1) checked).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "evapo/etpetr_kernels.h"

namespace etpetr_potential_test {

namespace {

using namespace etpkernels;

constexpr double kNodata = -9999.0;

// The layer of the one-layer meadow of the run tests at 0 m, 20 deg C,
// relative humidity 0.6, wind 2 m/s, full sunshine and 600 Wh/m2 at albedo
// 0.2 in one hourly daylight step.
LayerInput Meadow()
{
    LayerInput in;
    in.leafArea = 3.0;
    in.cover = 1.0;
    in.canopyResistance = 60.0;
    in.interceptionResistance = 0.0;
    in.roughness = 0.1;
    in.windSpeed = 2.0;
    in.soilResistance = 250.0;
    in.humidity = 0.6;
    in.elevation = 0.0;
    in.shortWave = 480.0;
    in.sunshine = 1.0;
    in.temperature = 20.0;
    in.part = 1.0;
    in.daylight = true;
    in.diffuseFraction = 0.2;
    in.stefanBoltzmannStep = 5.67e-8;
    in.timeStepMinutes = 60.0;
    return in;
}

TEST(PotentialEtpLayer, MeadowAtNoonGivesTheTermsOfTheEquation)
{
    LayerAccumulators acc;
    const LayerResult r = PenmanMonteith(Meadow(), acc);
    EXPECT_NEAR(r.longWave, 99.0517, 1e-4);
    EXPECT_NEAR(r.net, 0.503092, 1e-6);
    EXPECT_NEAR(r.canopy, 0.298550, 1e-6);
    EXPECT_NEAR(acc.dayRadiation, 0.204542, 1e-6);
    EXPECT_NEAR(r.slope, 1.446186, 1e-6);
    EXPECT_NEAR(r.gamma, 0.667169, 1e-6);
    EXPECT_NEAR(r.ra, 63.7022, 1e-4);
    EXPECT_NEAR(acc.topRa, 63.7022, 1e-4);
    EXPECT_NEAR(r.rc, 76.5306, 1e-4);
    EXPECT_NEAR(r.deficitTerm, 0.391001, 1e-6);
    // (s/g c + d) / (s/g + 1 + rc/ra), the same without rc and for the soil
    // with the radiation left and rs 250 s/m.
    EXPECT_NEAR(r.transpiration, 0.237616488403, 1e-10);
    EXPECT_NEAR(r.interception, 0.327736358716, 1e-10);
    EXPECT_NEAR(r.soil, 0.117647761398, 1e-10);
}

TEST(PotentialEtpLayer, SmallFunctionsOneByOne)
{
    EXPECT_NEAR(SaturationVapourPressure(20.0), 6.1078 * std::exp(17.269 * 20.0 / 257.3), 1e-12);
    EXPECT_NEAR(SaturationSlope(0.0), 25029.0 / (237.3 * 237.3), 1e-12);  // 17.26, not 17.269: e^0 either way
    EXPECT_NEAR(SaturationSlope(20.0), 25029.0 * std::exp(17.26 * 20.0 / 257.3) / (257.3 * 257.3), 1e-12);
    EXPECT_NEAR(PsychrometricConstant(821.246, 20.0), 1.6158 * 821.246 / (2500.8 - 47.44), 1e-12);
    EXPECT_NEAR(LatentHeat(20.0), 681.492, 1e-9);
    EXPECT_NEAR(AirPressure(1800.0, 20.0), 821.246, 1e-3);
    struct RaCase {
        const char* name;
        double z0, u, ra;
    };
    for (const RaCase& c : {RaCase{"rough z0 3", 3.0, 2.0, 25.0 / 2.08},
                            RaCase{"smooth z0 0.1", 0.1, 2.0, 4.72 * std::pow(std::log(200.0), 2) / 2.08},
                            RaCase{"z0 2 is smooth", 2.0, 0.0, 4.72 * std::pow(std::log(10.0), 2)},
                            RaCase{"negative wind counts as calm", 3.0, -5.0, 25.0}}) {
        EXPECT_NEAR(AerodynamicResistance(c.z0, c.u), c.ra, 1e-9) << c.name;
    }
    struct RcCase {
        const char* name;
        double lai, cover, rsc;
        bool day;
        double rc;
    };
    for (const RcCase& c : {RcCase{"day", 3.0, 1.0, 60.0, true, 60.0 / (1.0 - 0.216)},
                            RcCase{"night", 3.0, 0.5, 60.0, false, 1.0 / (4e-4 * 1.5)},
                            RcCase{"no leaves, resistance", 0.0, 0.0, 100.0, true, 2500.0},
                            RcCase{"no cover, resistance, night", 2.0, 0.0, 100.0, false, 2500.0},
                            RcCase{"no resistance", 3.0, 1.0, 0.0, true, 0.0},
                            RcCase{"no leaves, no resistance", 0.0, 0.0, 0.0, false, 0.0}}) {
        EXPECT_NEAR(CanopyResistance(c.lai, c.cover, c.rsc, c.day), c.rc, 1e-9) << c.name;
    }
    EXPECT_NEAR(Cloudiness(1.0), 0.0384, 1e-12);
    EXPECT_EQ(Cloudiness(1.2), 0.0);
    EXPECT_EQ(Cloudiness(0.0), 0.997);
    EXPECT_EQ(Cloudiness(0.1), 1.0);  // capped
}

TEST(PotentialEtpLayer, CasesOfTheLayer)
{
    // No leaves and no cover: rc 2500, the canopy takes nothing, the soil
    // all the radiation.
    {
        LayerInput in = Meadow();
        in.leafArea = 0.0;
        in.cover = 0.0;
        in.canopyResistance = 100.0;
        LayerAccumulators acc;
        const LayerResult r = PenmanMonteith(in, acc);
        EXPECT_EQ(r.rc, 2500.0);
        EXPECT_EQ(r.canopy, 0.0);
        EXPECT_NEAR(acc.dayRadiation, 0.503092442107, 1e-10);
        EXPECT_NEAR(r.transpiration, 0.0092189593702, 1e-12);
    }
    // z0 3: the rough-surface resistance.
    {
        LayerInput in = Meadow();
        in.roughness = 3.0;
        LayerAccumulators acc;
        EXPECT_NEAR(PenmanMonteith(in, acc).ra, 25.0 / (1.0 + 0.54 * 2.0), 1e-12);
    }
    // Net-radiation mode: the full net radiation in the night and in the day
    // part of a daily step, no long-wave term.
    {
        LayerInput in = Meadow();
        in.netRadiationMode = true;
        in.netRadiation = 3000.0;
        in.timeStepMinutes = 1440.0;
        LayerAccumulators acc;
        in.daylight = false;
        in.part = 0.4;
        in.temperature = 10.0;
        const LayerResult night = PenmanMonteith(in, acc);
        in.daylight = true;
        in.part = 0.6;
        in.temperature = 20.0;
        const LayerResult day = PenmanMonteith(in, acc);
        EXPECT_NEAR(night.net, 4.359951808, 1e-10);  // 3000 over the latent heat 688.081 at 10 deg C
        EXPECT_NEAR(day.net, 4.40210596749, 1e-10);
        EXPECT_EQ(day.longWave, 0.0);
        EXPECT_NEAR(acc.nightRadiation, 1.77262412306, 1e-10);
        EXPECT_NEAR(acc.dayRadiation, 1.78976272535, 1e-10);
    }
    // A night part: the negative long-wave balance, negative canopy terms.
    {
        LayerInput in = Meadow();
        in.daylight = false;
        in.humidity = 1.0;  // no deficit
        LayerAccumulators acc;
        const LayerResult r = PenmanMonteith(in, acc);
        EXPECT_LT(r.net, 0.0);
        EXPECT_LT(r.transpiration, 0.0);
        EXPECT_EQ(acc.nightRadiation, 0.0);
        EXPECT_NEAR(r.rc, 1.0 / (4e-4 * 3.0), 1e-9);
    }
    // Open water: leaves, cover and resistance 0, rc 0; the whole radiation
    // evaporates, interception and soil 0.
    {
        LayerInput in = Meadow();
        in.openWater = true;
        in.roughness = 0.001;
        LayerAccumulators acc;
        const LayerResult r = PenmanMonteith(in, acc);
        EXPECT_EQ(r.rc, 0.0);
        EXPECT_EQ(r.canopy, 0.0);
        EXPECT_EQ(r.interception, 0.0);
        EXPECT_EQ(r.soil, 0.0);
        EXPECT_NEAR(r.transpiration, 0.379600055914, 1e-10);
    }
    // A lower layer: the rest of the radiation above, ra from the top layer's
    // and the leaves above; not the lowest: no soil evaporation.
    {
        LayerAccumulators acc;
        LayerInput top = Meadow();
        top.lowest = false;
        const LayerResult upper = PenmanMonteith(top, acc);
        EXPECT_EQ(upper.soil, 0.0);
        const double left = acc.dayRadiation;
        LayerInput lower = Meadow();
        lower.top = false;
        lower.leafArea = 1.0;
        lower.leafAreaScale = 10.0;
        acc.leafAreaAbove = 3.0;
        const LayerResult r = PenmanMonteith(lower, acc);
        EXPECT_NEAR(left, 0.204542123005, 1e-10);
        EXPECT_NEAR(r.ra, 93.7022249263, 1e-9);  // 30 s/m for the three leaves above
        EXPECT_NEAR(r.canopy, 0.0530135913861, 1e-12);
        EXPECT_NEAR(acc.dayRadiation, 0.151528531619, 1e-10);
        EXPECT_GT(r.soil, 0.0);
    }
}

TEST(PotentialEtpMethods, CellMethods)
{
    EXPECT_EQ(SunSampleCount(1440.0, 0.5), 12);
    EXPECT_EQ(SunSampleCount(2880.0, 0.5), 24);  // a two-day step: 24 samples in a table of 49
    EXPECT_EQ(SunSampleCount(60.0, 1.0), 1);
    EXPECT_EQ(SunSampleCount(60.0, 0.0), 0);
    EXPECT_NEAR(HamonEtp(1.0, 0.5, 20.0, 1440.0), 2.851955, 1e-6);
    EXPECT_NEAR(WendlingEtp(5000.0, 0.23, 1.0, 15.0, 1440.0), 2.965362, 1e-6);
    EXPECT_NEAR(0.2 * WendlingEtp(5000.0, 0.23, 1.0, -25.0, 1440.0), -0.067714, 1e-6);
    EXPECT_NEAR(HaudeEtp(20.0, 0.3, 0.5, 1440.0), 3.497749, 1e-6);
    EXPECT_EQ(HaudeEtp(30.0, 0.39, 0.8, 1440.0), 7.0);
    EXPECT_EQ(HaudeEtp(30.0, 0.39, 0.8, 720.0), 3.5);  // the cap before the scaling
    EXPECT_NEAR(HaudeSaturationPressure(-5.0), 6.11 * std::exp(22.46 * -5.0 / 267.46), 1e-12);
    EXPECT_NEAR(HaudeSaturationPressure(5.0), 6.11 * std::exp(17.62 * 5.0 / 248.12), 1e-12);
    EXPECT_EQ(HamonLandFactor(1.0, true, 0.8), 0.8);
    EXPECT_EQ(HamonLandFactor(1.0, false, 0.8), 1.0);
    EXPECT_EQ(HamonLandFactor(1.2, true, 0.8), 1.2);
}

// A 4 x 3 grid set with one vegetation layer (or two) and every grid the
// cell computation reads; the step is an hourly daylight step of day
// fraction 1 with full sunshine given.
struct SmallGrids {
    static constexpr int kRows = 4;
    static constexpr int kCols = 3;
    // One grid: rows 0..kRows of columns 0..kCols.
    struct Owned {
        std::vector<double> cells;
        std::vector<double*> rows;
    };
    std::vector<std::unique_ptr<Owned>> owned;
    std::vector<EtpLayerGrids> layers;
    EtpStep step;
    std::vector<double> samples = std::vector<double>(3, 0.0);

    double** Make(double value)
    {
        auto grid = std::make_unique<Owned>();
        grid->cells.assign(static_cast<size_t>((kRows + 1) * (kCols + 1)), value);
        for (int r = 0; r <= kRows; ++r) grid->rows.push_back(grid->cells.data() + r * (kCols + 1));
        owned.push_back(std::move(grid));
        return owned.back()->rows.data();
    }

    explicit SmallGrids(int layerCount = 1)
    {
        layers.resize(static_cast<size_t>(layerCount) + 1);
        for (int k = 0; k <= layerCount; ++k) {
            EtpLayerGrids& g = layers[static_cast<size_t>(k)];
            g.pot = Make(-1.0);
            g.eip = Make(-1.0);
            g.real = Make(-1.0);
            if (k == 0) continue;
            g.landuse = Make(1.0);
            g.leafArea = Make(3.0);
            g.cover = Make(1.0);
            g.canopyResistance = Make(60.0);
            g.interceptionResistance = Make(0.0);
            g.roughness = Make(0.1);
        }
        EtpStep& s = step;
        s.layerCount = layerCount;
        s.layers = layers.data();
        s.radiationFlag = true;
        s.sunshineFlag = true;
        s.humidityFlag = true;
        s.dayFraction = 1.0;
        s.nightFraction = 0.0;
        s.samples = samples.data();
        s.stefanBoltzmannStep = 5.67e-8;
        s.d = {0.2, 0.8, 0.0, 0.0};
        s.cs = {0.072, -0.808, 1.749, -0.239};
        s.x0 = 0.243;
        s.amplitudeElevationScale = 1000.0;
        s.zone = Make(1.0);
        s.temperature = Make(20.0);
        s.nightTemperature = s.temperature;
        s.elevation = Make(0.0);
        s.albedo = Make(0.2);
        s.windSpeed = Make(2.0);
        s.humidity = Make(0.6);
        s.radiation = Make(600.0);
        s.sunshine = Make(1.0);
        s.soilResistance = Make(250.0);
        s.potEvaporation = Make(-1.0);
        s.realEvaporation = Make(-1.0);
        s.snowEvaporation = Make(-1.0);
        s.correctedRadiation = Make(-1.0);
        s.cloudiness = Make(-1.0);
        s.ssdTemp = Make(0.0);
    }
    void Cell() { PotentialEtpCell(step, 1, 1); }
};

TEST(PotentialEtpCell, RadiationSunshineAndCloudiness)
{
    // A correction factor: R = G (1 + (1 - d0) S (f - 1)), written back.
    {
        SmallGrids g;
        g.step.sunshine[1][1] = 0.5;
        g.step.correction = g.Make(0.848875);
        g.Cell();
        EXPECT_NEAR(g.step.correctedRadiation[1][1], 563.73, 1e-9);
        EXPECT_NEAR(g.step.radiation[1][1], 563.73, 1e-9);
        EXPECT_NEAR(g.step.ssdTemp[1][1], 0.5, 1e-15);
        EXPECT_NEAR(g.step.cloudiness[1][1], Cloudiness(0.6), 1e-15);
    }
    // Above 1260 Wh/m2 per hour of daylight: capped in the corrected
    // radiation only.
    {
        SmallGrids g;
        g.step.radiation[1][1] = 1500.0;
        g.step.correction = g.Make(1.0);
        g.step.dayFraction = 0.5;
        g.step.nightFraction = 0.5;
        g.Cell();
        EXPECT_EQ(g.step.correctedRadiation[1][1], 630.0);
        EXPECT_EQ(g.step.radiation[1][1], 1500.0);
    }
    // Only the radiation given: S from the sunshine polynomial of G / K.
    {
        SmallGrids g;
        g.step.sunshineFlag = false;
        g.step.sunshine = nullptr;
        g.step.sampleCount = 1;
        g.samples[1] = 0.8;
        g.step.sampleHours = 1.0;
        g.step.transmissivity = 0.75;
        const double k = 1367.0 * 0.8 * std::pow(0.75, AirPressure(0.0, 20.0) / 1013.0 / 0.8);
        g.step.radiation[1][1] = 0.5 * k;
        g.Cell();
        EXPECT_NEAR(g.step.ssdTemp[1][1], 0.072 - 0.808 * 0.5 + 1.749 * 0.25 - 0.239 * 0.125, 1e-12);
        EXPECT_NEAR(g.step.cloudiness[1][1], Cloudiness(0.5), 1e-12);
        // the middle sample at 0.017: no K, S 0, R = G
        SmallGrids low;
        low.step.sunshineFlag = false;
        low.step.sampleCount = 1;
        low.samples[1] = 0.017;
        low.step.sampleHours = 1.0;
        low.step.transmissivity = 0.75;
        low.Cell();
        EXPECT_EQ(low.step.ssdTemp[1][1], 0.0);
        EXPECT_EQ(low.step.correctedRadiation[1][1], 600.0);
    }
    // The night flag: no radiation, SSDTemp as sunshine, cloudiness 0.5.
    {
        SmallGrids g;
        g.step.nightFlag = true;
        g.step.dayFraction = 0.0;
        g.step.nightFraction = 1.0;
        g.step.ssdTemp[1][1] = 0.5;
        g.Cell();
        EXPECT_EQ(g.step.correctedRadiation[1][1], 0.0);
        EXPECT_EQ(g.step.cloudiness[1][1], 0.5);
        EXPECT_EQ(g.step.ssdTemp[1][1], 0.5);
        EXPECT_GT(g.layers[1].pot[1][1], 0.0);
    }
}

TEST(PotentialEtpCell, LayersLakesAmplitudeAndCellsOutside)
{
    // Layer 2 without land use: layer 1 is the lowest and gets the soil
    // evaporation, exactly as in a one-layer run.
    {
        SmallGrids one;
        one.Cell();
        SmallGrids two(2);
        two.layers[2].landuse[1][1] = kNodata;
        two.layers[2].leafArea[1][1] = kNodata;
        two.Cell();
        EXPECT_GT(one.step.potEvaporation[1][1], 0.0);
        EXPECT_EQ(two.step.potEvaporation[1][1], one.step.potEvaporation[1][1]);
        EXPECT_EQ(two.layers[1].pot[1][1], one.layers[1].pot[1][1]);
        EXPECT_EQ(two.layers[2].pot[1][1], 0.0);
        EXPECT_EQ(two.layers[2].eip[1][1], 0.0);
        EXPECT_EQ(two.layers[0].pot[1][1], one.layers[0].pot[1][1]);
        // The meadow of the layer tests: layer 0 holds the layer's
        // transpiration and the soil evaporation, and its interception.
        EXPECT_NEAR(one.layers[1].pot[1][1], 0.237616488403, 1e-10);
        EXPECT_NEAR(one.step.potEvaporation[1][1], 0.117647761398, 1e-10);
        EXPECT_NEAR(one.layers[0].pot[1][1], 0.355264249801, 1e-10);
        EXPECT_NEAR(one.layers[0].eip[1][1], 0.327736358716, 1e-10);
        EXPECT_EQ(one.layers[0].real[1][1], 0.0);
        EXPECT_EQ(one.step.realEvaporation[1][1], 0.0);
        EXPECT_EQ(one.step.snowEvaporation[1][1], 0.0);
    }
    // A lake cell in a one-layer run: open water, interception and soil 0.
    {
        SmallGrids g;
        g.step.lakeCodes = g.Make(4.0);
        g.step.ponding = g.Make(3.0);
        g.step.lakeSwitch = 1;
        g.step.lakeAlbedo = 0.08;
        g.step.lakeRoughness = 0.001;
        g.Cell();
        // The meadow's layer as open water: 552 Wh/m2 after the lake's
        // albedo, z0 0.001 m.
        EXPECT_NEAR(g.layers[1].pot[1][1], 0.444667828977, 1e-10);
        EXPECT_EQ(g.layers[1].eip[1][1], 0.0);
        EXPECT_EQ(g.step.potEvaporation[1][1], 0.0);
    }
    // A daily step with the amplitude: day and night temperatures.
    {
        SmallGrids g;
        g.step.timeStepMinutes = 1440.0;
        g.step.nightTemperature = g.Make(10.0);
        g.step.dailyAmplitude = true;
        g.step.amplitude = 6.0;
        g.step.annualTerm = 0.1;
        g.step.amplitudeDayShare = 0.5;
        g.step.dayFraction = 0.6;
        g.step.nightFraction = 0.4;
        g.Cell();
        EXPECT_NEAR(g.step.temperature[1][1], 20.0 + 6.0 * 0.6, 1e-12);
        EXPECT_NEAR(g.step.nightTemperature[1][1], 10.0 - 6.0 * 0.4, 1e-12);
    }
    // Cells outside: zone nodata or another process: nodata potentials.
    {
        SmallGrids g;
        g.step.zone[1][1] = kNodata;
        g.step.processRegions = g.Make(0.0);
        g.step.processRegions[1][2] = 1.0;
        PotentialEtpRows(g.step, 1, SmallGrids::kRows,
                         std::vector<RowExtent>(SmallGrids::kRows + 1, RowExtent{1, SmallGrids::kCols}).data());
        for (const int column : {1, 2}) {
            EXPECT_EQ(g.layers[0].pot[1][column], kNodata);
            EXPECT_EQ(g.layers[1].eip[1][column], kNodata);
            EXPECT_EQ(g.step.potEvaporation[1][column], kNodata);
            EXPECT_EQ(g.step.cloudiness[1][column], -1.0);
        }
        EXPECT_GT(g.layers[1].pot[1][3], 0.0);
        EXPECT_GT(g.layers[1].pot[4][3], 0.0);
    }
}

// A row reuses the results of the costly calls (air pressure, the leaves'
// light passage and limit, the roughness logarithm) while their operands
// keep their bits. The row loop must give every grid the very bits of the
// cells computed one by one, each from scratch: cells that share their land
// use with the cell before, cells that differ in one parameter only (the
// extinction of another multilayer type, a roughness of +0 and -0), lake
// cells, cells without a second layer, by day, by night, in a step with
// both parts and in a daily step with the temperature amplitude.
TEST(PotentialEtpCell, RowLoopGivesTheBitsOfSingleCells)
{
    struct Case {
        const char* name;
        int layers;
        double dayFraction;
        bool nightFlag;
        bool daily;
    };
    const std::vector<CanopyShape> shapes = {{}, {0.3, 10.0}, {0.5, 10.0}, {0.3, 12.0}};
    // Per cell (row r, column c) a land use that repeats along some rows and
    // changes along others.
    const auto fill = [&](SmallGrids& g, const Case& c) {
        EtpStep& s = g.step;
        s.dayFraction = c.dayFraction;
        s.nightFraction = 1.0 - c.dayFraction;
        s.nightFlag = c.nightFlag;
        s.sunshineFlag = false;  // the radiation alone: sun samples with the air pressure
        s.sampleCount = 1;
        g.samples[1] = 0.8;
        s.sampleHours = c.dayFraction;
        s.transmissivity = 0.75;
        s.correction = g.Make(1.1);
        s.lakeCodes = g.Make(0.0);
        s.ponding = g.Make(0.0);
        s.lakeSwitch = 1;
        s.lakeAlbedo = 0.08;
        s.lakeRoughness = 0.001;
        s.landuseTypes = g.Make(1.0);
        s.canopyShapes = shapes.data();
        s.canopyShapeCount = 3;
        if (c.daily) {
            s.timeStepMinutes = 1440.0;
            s.nightTemperature = g.Make(8.0);
            s.dailyAmplitude = true;
            s.amplitude = 6.0;
            s.annualTerm = 0.1;
            s.sampleCount = 2;
            g.samples[2] = 0.6;
        }
        // Rows 1 and 3 one land use, elevation and temperature; row 2 one
        // elevation and leaf area, but other temperatures, covers,
        // roughnesses and multilayer types (another extinction, another
        // leaf-area scale); row 4 one temperature, other elevations and a
        // roughness of +0 then -0 (a logarithm of +inf, then of -inf).
        for (int r = 1; r <= SmallGrids::kRows; ++r) {
            for (int col = 1; col <= SmallGrids::kCols; ++col) {
                const bool repeat = r % 2 == 1;
                s.elevation[r][col] = r == 4 ? 300.0 * col : 400.0;
                s.temperature[r][col] = r == 2 ? 10.0 + col : 12.0;
                s.radiation[r][col] = 500.0 + 10.0 * r;
                s.windSpeed[r][col] = 1.0 + 0.5 * col;
                for (int k = 1; k <= c.layers; ++k) {
                    EtpLayerGrids& l = g.layers[static_cast<size_t>(k)];
                    l.leafArea[r][col] = 3.0 * k;
                    l.cover[r][col] = repeat ? 0.9 : 0.5 + 0.1 * col;
                    l.roughness[r][col] = repeat ? 0.1 * k : 0.05 * col;
                }
            }
        }
        s.landuseTypes[2][2] = 2.0;
        s.landuseTypes[2][3] = 3.0;
        g.layers[1].roughness[4][1] = 0.0;
        g.layers[1].roughness[4][2] = -0.0;
        // a lake cell between two land cells
        s.lakeCodes[3][2] = 4.0;
        s.ponding[3][2] = 2.0;
        if (c.layers > 1) {  // a cell without a second layer
            g.layers[2].landuse[1][2] = kNodata;
            g.layers[2].leafArea[1][2] = kNodata;
        }
    };
    for (const Case& c : {Case{"day, one layer", 1, 1.0, false, false}, Case{"day, two layers", 2, 1.0, false, false},
                          Case{"sunrise: night and day parts", 2, 0.4, false, false},
                          Case{"night", 1, 0.0, true, false}, Case{"daily step with amplitude", 1, 0.6, false, true}}) {
        SmallGrids rows(c.layers);
        SmallGrids cells(c.layers);
        fill(rows, c);
        fill(cells, c);
        for (int r = 1; r <= SmallGrids::kRows; ++r) PotentialEtpCells(rows.step, r, 1, SmallGrids::kCols);
        for (int r = 1; r <= SmallGrids::kRows; ++r) {
            for (int col = 1; col <= SmallGrids::kCols; ++col) PotentialEtpCell(cells.step, r, col);
        }
        ASSERT_EQ(rows.owned.size(), cells.owned.size()) << c.name;
        for (size_t i = 0; i < rows.owned.size(); ++i) {
            const std::vector<double>& a = rows.owned[i]->cells;
            const std::vector<double>& b = cells.owned[i]->cells;
            EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0) << c.name << ", grid " << i;
        }
        // the cells did compute: potentials of both parts where there are
        EXPECT_GT(rows.layers[0].pot[1][1], 0.0) << c.name;
        EXPECT_NE(rows.layers[1].pot[2][2], rows.layers[1].pot[2][3]) << c.name;
    }
}

TEST(PotentialEtpCell, HamonWendlingAndHaudeFillLayersZeroAndOne)
{
    struct Case {
        const char* name;
        EtpStep::Method method;
        double temperature;
        double pot0, potEvaporation;
    };
    // Under a cover of 0.8 the soil evaporates 0.2 of the cell's value.
    for (const Case& c : {Case{"Hamon", EtpStep::Method::Hamon, 20.0, 2.85195516714, 0.570391033428},
                          // Wendling's (22 + T) turns negative below -22 deg C: no
                          // condensation is meant, both potentials are 0 there.
                          Case{"Wendling below -22", EtpStep::Method::Wendling, -25.0, 0.0, 0.0},
                          Case{"Wendling above 40", EtpStep::Method::Wendling, 45.0, 4.41083333333, 0.882166666667},
                          Case{"Haude", EtpStep::Method::Haude, 20.0, 3.49774910709, 0.699549821418}}) {
        SmallGrids g;
        EtpStep& s = g.step;
        s.method = c.method;
        s.timeStepMinutes = 1440.0;
        s.dayFraction = 0.5;
        s.nightFraction = 0.5;
        s.nightFlag = c.method != EtpStep::Method::Wendling;
        s.sunshineFlag = false;
        s.pec = 1.0;
        s.fh = 0.3;
        s.coastFactor = 1.0;
        s.radiation[1][1] = 5000.0;
        s.albedo[1][1] = 0.23;
        s.humidity[1][1] = 0.5;
        s.temperature[1][1] = c.temperature;
        g.layers[1].cover[1][1] = 0.8;
        g.Cell();
        EXPECT_NEAR(g.layers[0].pot[1][1], c.pot0, 1e-10) << c.name;
        EXPECT_NEAR(s.potEvaporation[1][1], c.potEvaporation, 1e-10) << c.name;
        EXPECT_GE(s.potEvaporation[1][1], 0.0) << c.name;
        EXPECT_NEAR(g.layers[0].eip[1][1], c.pot0, 1e-10) << c.name;
        EXPECT_NEAR(g.layers[1].pot[1][1], c.pot0, 1e-10) << c.name;
        EXPECT_NEAR(g.layers[1].eip[1][1], c.pot0, 1e-10) << c.name;
        EXPECT_EQ(g.layers[1].real[1][1], 0.0) << c.name;
        if (s.nightFlag) {
            EXPECT_EQ(s.correctedRadiation[1][1], 0.0) << c.name;
            EXPECT_EQ(s.cloudiness[1][1], 0.5) << c.name;
        }
    }
    // Hamon on lake cells: a land-use factor of exactly 1 and ponding above
    // 5 take the open-water correction; ponding 5 or another factor do not;
    // a cell without land use takes factor 1.
    const std::vector<double> factors = {0.0, 1.0, 1.2};
    struct LakeCase {
        const char* name;
        double landuse, ponding, lakeCode, factor;
    };
    for (const LakeCase& c : {LakeCase{"ponding 6", 1.0, 6.0, 4.0, 0.8}, LakeCase{"ponding 5", 1.0, 5.0, 4.0, 1.0},
                              LakeCase{"lake code 0", 1.0, 6.0, 0.0, 0.8},
                              LakeCase{"lake code nodata", 1.0, 6.0, kNodata, 1.0},
                              LakeCase{"factor 1.2", 2.0, 6.0, 4.0, 1.2},
                              LakeCase{"no land use", kNodata, 0.0, 4.0, 1.0}}) {
        SmallGrids g;
        EtpStep& s = g.step;
        s.method = EtpStep::Method::Hamon;
        s.timeStepMinutes = 1440.0;
        s.dayFraction = 0.5;
        s.nightFlag = true;
        s.pec = 1.0;
        s.lakeSwitch = 1;
        s.hamonOpenWater = 0.8;
        s.hamonFactors = factors.data();
        s.hamonFactorCount = 2;
        s.lakeCodes = g.Make(c.lakeCode);
        s.ponding = g.Make(c.ponding);
        g.layers[1].landuse[1][1] = c.landuse;
        g.Cell();
        EXPECT_NEAR(g.layers[0].pot[1][1], 2.85195516714 * c.factor, 1e-10) << c.name;
    }
}

}  // namespace

}  // namespace etpetr_potential_test
