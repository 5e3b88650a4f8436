// Control and water terms of the column solver's internal step on plain
// columns of the loam (theta_r 0.078, theta_s 0.43, ksat 2.889e-6 m/s).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/unsatzone/column_fixture.h"
#include "unsatzone/column_step_kernels.h"

namespace column_step_kernels_test {

using columntest::Column;
using columntest::LoamLayers;
using namespace unsatkernels;

namespace {

SoilTableEntry FastLoam(int layers, double thickness)
{
    SoilTableEntry e(1);
    e.ReadEntry(nullptr, "1 fast method MultipleHorizons { layers = " + std::to_string(layers) +
                             "; ksat = 1e-4; theta_sat = 0.43; theta_res = 0.078; alpha = 3.6; Par_n = 1.56;"
                             " thickness = " + std::to_string(thickness) + "; maxratio = 1000; }");
    return e;
}

StepCountInput CountInput(const SoilTableEntry& soil, Column& col, double level, bool input)
{
    StepCountInput in;
    in.soil = &soil;
    in.n = col.n;
    in.groundwaterLevel = level;
    in.waterInput = input;
    in.theta = col.theta.data();
    in.thetaRes = col.thetaRes.data();
    in.thetaSat = col.thetaSat.data();
    in.dz = col.dz.data();
    return in;
}

}  // namespace

TEST(ColumnStepKernels, CellSelectionFirstRuleDecides)
{
    struct Case {
        const char* what;
        CellSelectionInput in;
        CellRole role;
    };
    const Case cases[] = {
        {"plain cell", {}, CellRole::kComputed},
        {"nodata zone before everything", {true, false, false, false, 0, true, true, 1.0}, CellRole::kPassedOver},
        {"other process", {false, true, false, false, 0, false, false, 0.0}, CellRole::kPassedOver},
        {"other process in the exchange row", {false, true, true, false, 0, false, false, 0.0}, CellRole::kComputed},
        {"river cell, interaction 2", {false, false, false, true, 2, false, false, 0.0}, CellRole::kPassedOver},
        {"river cell, interaction 1", {false, false, false, true, 1, false, false, 0.0}, CellRole::kComputed},
        {"river cell in the exchange row", {false, false, true, true, 2, false, false, 0.0}, CellRole::kComputed},
        {"HRU without master before glacier", {false, false, false, false, 0, true, true, 1.0}, CellRole::kHruCopy},
        {"fully glacierized", {false, false, false, false, 0, false, false, 1.0}, CellRole::kGlacierized},
        {"partly glacierized", {false, false, false, false, 0, false, false, 0.99}, CellRole::kComputed},
    };
    for (const Case& c : cases) EXPECT_EQ(SelectCell(c.in), c.role) << c.what;
    const double over = 1.7;
    const double under = -0.2;
    EXPECT_EQ(GlacierFraction(nullptr), 0.0);
    EXPECT_EQ(GlacierFraction(&over), 1.0);
    EXPECT_EQ(GlacierFraction(&under), 0.0);
}

TEST(ColumnStepKernels, DynamicStepCount)
{
    // ksat 1e-4 m/s in layers of 0.05 m: dz / ksat = 500 s.
    const SoilTableEntry fast = FastLoam(60, 0.05);
    Column col(60, 0.05);
    for (int k = 1; k <= 60; ++k) col.SetTheta(k, 0.2);
    EXPECT_DOUBLE_EQ(SubIntervalSeconds(60, 1), 3600.0);
    EXPECT_DOUBLE_EQ(SubIntervalSeconds(60, 4), 900.0);
    StepCountInput in = CountInput(fast, col, 30.0, true);
    EXPECT_EQ(DynamicStepCount(in, 3600.0, 0.0), 8);    // ceil(7.2)
    EXPECT_EQ(DynamicStepCount(in, 3600.0, 900.0), 4);  // the minimum step rules
    EXPECT_EQ(DynamicStepCount(in, 1000.0, 0.0), 2);       // ceil(2.0)
    EXPECT_EQ(DynamicStepCount(in, 1000.0005, 0.0), 3);    // ceil(2.000001)
    EXPECT_EQ(DynamicStepCount(in, 300.0, 900.0), 1);      // a short sub-interval stays one step

    // Without input the layers limit by dz / (Krel ksat); dry layers (Krel 0)
    // do not limit, and only layers above the groundwater level are visited.
    in.waterInput = false;
    for (int k = 1; k <= 60; ++k) col.SetTheta(k, 0.078);
    EXPECT_EQ(DynamicStepCount(in, 3600.0, 0.0), 1);
    col.SetTheta(40, 0.43);  // below the level of 30: not visited
    EXPECT_EQ(DynamicStepCount(in, 3600.0, 0.0), 1);
    col.SetTheta(5, 0.43);   // saturated: Krel 1
    EXPECT_EQ(DynamicStepCount(in, 3600.0, 0.0), 8);
    // At least the top layer, even with the level at 1.
    in.groundwaterLevel = 1.0;
    col.SetTheta(1, 0.43);
    EXPECT_EQ(DynamicStepCount(in, 3600.0, 0.0), 8);
}

// Two snow layers of 0.05 m (ksat 1e-4 m/s: dz / ksat = 500 s) above 60
// dry loam layers: the layers holding snow count from the highest one down.
TEST(ColumnStepKernels, DynamicStepCountWithSnowLayers)
{
    SoilTableEntry snow(1);
    snow.ReadEntry(nullptr, "1 snow method MultipleHorizons { layers = 2; ksat = 1e-4; theta_sat = 0.9;"
                            " theta_res = 0.02; alpha = 10; Par_n = 2; thickness = 0.05; maxratio = 1000; }");
    const SoilTableEntry soil = LoamLayers(60, 0.05);
    Column col(60, 0.05, 0.0, 2);
    for (int k = 1; k <= 60; ++k) col.SetTheta(k, 0.078);  // Krel 0: no limit
    col.SetTheta(-1, 0.9);
    col.SetTheta(0, 0.02);                                   // dry snow: Krel 0
    std::vector<double> liquid(col.liquid);
    StepCountInput in = CountInput(soil, col, 30.0, false);
    in.theta = col.theta.data() + col.m;
    in.thetaRes = col.thetaRes.data() + col.m;
    in.thetaSat = col.thetaSat.data() + col.m;
    in.dz = col.dz.data() + col.m;
    in.liquid = liquid.data() + col.m;
    in.snow = &snow;
    in.m = 2;
    struct Case {
        const char* what;
        int top;
        bool input;
        int steps;
    };
    const Case cases[] = {
        {"wet snow layer on top", -1, false, 8},
        {"only the dry lower snow layer", 0, false, 1},
        {"no snow: the soil", 1, false, 1},
        {"input: Krel 1 in the snow", 0, true, 8},
        // With input the loam's own dz / ksat (17307 s) does not limit.
        {"input without snow", 1, true, 1},
    };
    for (const Case& c : cases) {
        in.top = c.top;
        in.waterInput = c.input;
        EXPECT_EQ(DynamicStepCount(in, 3600.0, 0.0), c.steps) << c.what;
    }
}

TEST(ColumnStepKernels, HeatStepCoupling)
{
    struct Case {
        int S, h;
        int waterSteps, heatSteps, ratio;
    };
    const Case cases[] = {
        {1, 1, 1, 1, 1}, {3, 2, 3, 3, 1},  // h <= S
        {1, 2, 2, 2, 1}, {3, 5, 5, 5, 1},  // S < h <= 2S: S = h
        {1, 3, 1, 4, 4}, {2, 7, 2, 8, 4},  // h > 2S: (h div S + 1) S
    };
    for (const Case& c : cases) {
        const StepPlan p = CoupleHeatSteps(c.S, c.h);
        EXPECT_EQ(p.waterSteps, c.waterSteps) << c.S << " " << c.h;
        EXPECT_EQ(p.heatSteps, c.heatSteps) << c.S << " " << c.h;
        EXPECT_EQ(p.ratio, c.ratio) << c.S << " " << c.h;
    }
}

TEST(ColumnStepKernels, IterationLimitsAndLogLine)
{
    const SoilTableEntry loam = LoamLayers(20, 0.1);
    struct Case {
        double maxError;
        double maxIterations;
        int expected;
    };
    // A wetting column (1 mm/h on a dry top): a tolerance of 0 is never met.
    const Case cases[] = {{0.0, 150.0, 150}, {0.0, 100.0, 100}, {0.0, 100.5, 101}, {1.0, 150.0, 1}};
    for (const Case& c : cases) {
        Column col(20, 0.1);
        for (int k = 1; k <= 20; ++k) col.SetTheta(k, k < 15 ? 0.15 : 0.43);
        ColumnCell cell;
        cell.soil = &loam;
        cell.groundwaterLayer = 15;
        cell.b = 1;
        cell.maxratio = loam.maxratio;
        ColumnWorkspace ws(20);
        double drainage = 0.0;
        RiverAccumulators river;
        int relax = 0;
        std::vector<double> result = col.theta;
        const IterationOutcome out =
            IterateStep(col.View(), result.data(), cell, 1.0 / 3600000.0, 3600.0, {c.maxError, c.maxIterations, 10}, ws,
                        drainage, river, relax);
        EXPECT_EQ(out.iterations, c.expected) << c.maxIterations;
        if (c.maxError == 0.0) {
            EXPECT_GT(out.error, 0.0);
        }
    }
    char buf[128];
    const std::size_t len = FormatIterationNote(buf, sizeof buf, 1, 2, 3, 4, 25, 150, 0.00125);
    EXPECT_EQ(std::string(buf, len), " 1. 2.,  3 h r=  4, c= 25 : ziter=150, max_err = 0.00125 \n");
    char small[10];
    EXPECT_EQ(FormatIterationNote(small, sizeof small, 1, 2, 3, 4, 25, 150, 0.00125), 9u);
}

// The iteration fills the saturated conductivities (and limits the top
// inflow by a thawed layer 1) once for all its passes: the same bits as
// passes that each fill them, with no thaw depth, with layer 1 reduced
// (the inflow limited) and with a thaw depth inside the column.
TEST(ColumnStepKernels, ConductivitiesFilledOnceGiveTheSameIteration)
{
    const SoilTableEntry loam = LoamLayers(6, 0.1);
    const double dt = 3600.0;
    const double qIn = 5e-6;  // [m/s] onto a dry top
    for (const double thaw : {-9999.0, 0.05, 0.35}) {
        SCOPED_TRACE(thaw);
        Column once(6, 0.1);
        for (int k = 1; k <= 6; ++k) once.SetTheta(k, k < 5 ? 0.15 : 0.43);
        Column each = once;
        ColumnCell cell;
        cell.soil = &loam;
        cell.groundwaterLayer = 5;
        cell.b = 1;
        cell.maxratio = loam.maxratio;
        cell.thawDepth = thaw;
        cell.reducedKsat = 1e-6;
        const IterationControl control{1e-6, 20.0, 10};
        ColumnWorkspace wsOnce(6);
        ColumnWorkspace wsEach(6);
        double drainOnce = 0.0;
        double drainEach = 0.0;
        RiverAccumulators river;
        int relaxOnce = 0;
        int relaxEach = 0;
        std::vector<double> resultOnce = once.theta;
        std::vector<double> resultEach = each.theta;
        const IterationOutcome out =
            IterateStep(once.View(), resultOnce.data(), cell, qIn, dt, control, wsOnce, drainOnce, river, relaxOnce);
        SoilColumnView v = each.View();
        SoilColumnView balance = v;
        balance.theta = resultEach.data();
        int i = 0;
        double err = 0.0;
        do {
            CalcSuctionAndHeads(v, cell, i);
            CalcConductivitiesAndFluxes(v, cell, qIn, dt, wsEach, drainEach);
            const bool balanced = LayerWaterBalance(balance, cell, control.passLimit, dt, river).balanced;
            ++i;
            err = UpdateSaturation(v, cell, i, dt, relaxEach, balanced ? resultEach.data() : nullptr);
        } while (err > control.maxError && i < 20);  // stops before the tolerance is widened
        EXPECT_EQ(out.iterations, i);
        EXPECT_EQ(std::memcmp(&out.error, &err, sizeof(double)), 0);
        for (std::size_t k = 0; k < once.q.size(); ++k) {
            EXPECT_EQ(std::memcmp(&once.q[k], &each.q[k], sizeof(double)), 0) << k;
            EXPECT_EQ(std::memcmp(&once.theta[k], &each.theta[k], sizeof(double)), 0) << k;
        }
    }
}

TEST(ColumnStepKernels, BaseflowFactor)
{
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_NEAR(10.0 * BaseflowFactor(-2.0, 1.0), 1.353353, 1e-6);
    EXPECT_DOUBLE_EQ(BaseflowFactor(0.0, 1.0), 1.0);
    EXPECT_EQ(BaseflowFactor(-2.0, inf), 0.0);  // kelsqlat 0
    EXPECT_EQ(BaseflowFactor(0.0, inf), 1.0);
    EXPECT_FALSE(std::isnan(BaseflowFactor(0.0, inf)));
}

namespace {
struct BaseflowFixture {
    Column col{4, 0.1};
    std::vector<double> fc = std::vector<double>(5, 0.2);
    BaseflowColumn View()
    {
        BaseflowColumn b;
        b.n = 4;
        b.dt = 3600.0;
        b.theta = col.theta.data();
        b.thetaSat = col.thetaSat.data();
        b.dz = col.dz.data();
        b.fieldCapacity = fc.data();
        b.inflowBelow = col.q.data();  // stands in for p
        b.draw = col.interflow.data();  // stands in for b
        return b;
    }
};
// [m/s] rate that moves x of content in a 0.1 m layer over an hour.
double Rate(double x) { return x * 0.1 / 3600.0; }
}  // namespace

TEST(ColumnStepKernels, NegativeBaseflowFillsFromBelow)
{
    struct Case {
        const char* what;
        double Q;
        std::vector<double> theta;  // 1..4 after
        double surface;             // p[0]
    };
    const Case cases[] = {
        {"part of the lowest open layer", -Rate(0.1), {0.3, 0.3, 0.4, 0.43}, 0.0},
        {"fills one layer, then the next", -Rate(0.2), {0.3, 0.37, 0.43, 0.43}, 0.0},
        {"everything saturated, the rest leaves at the top", -Rate(0.5), {0.43, 0.43, 0.43, 0.43}, Rate(0.11)},
    };
    for (const Case& c : cases) {
        BaseflowFixture f;
        for (int k = 1; k <= 3; ++k) f.col.SetTheta(k, 0.3);
        f.col.SetTheta(4, 0.43);
        const BaseflowResult r = PushBaseflow(f.View(), c.Q, 0.0);
        for (int k = 1; k <= 4; ++k) EXPECT_NEAR(f.col.theta[k], c.theta[k - 1], 1e-12) << c.what << " " << k;
        EXPECT_NEAR(f.col.q[0], c.surface, 1e-15) << c.what;
        EXPECT_EQ(r.remaining, 0.0);
        double pushed = 0.0;
        for (int k = 0; k <= 4; ++k) pushed += f.col.q[k];
        EXPECT_NEAR(pushed, -c.Q, 1e-15) << c.what;
    }
}

TEST(ColumnStepKernels, PositiveBaseflowDrawsToFieldCapacity)
{
    struct Case {
        const char* what;
        double Q;
        int g;
        std::vector<double> theta;
        double remaining;
        double level;
    };
    const Case cases[] = {
        {"from the table layer", Rate(0.08), 2, {0.3, 0.22, 0.43, 0.43}, 0.0, 2},
        {"down to field capacity, then the next", Rate(0.15), 2, {0.3, 0.2, 0.38, 0.43}, 0.0, 3},
        {"layer at field capacity gives nothing", Rate(0.1), 1, {0.2, 0.2, 0.33, 0.43}, 0.0, 3},
        {"what the column cannot give is left", Rate(1.0), 3, {0.3, 0.15, 0.2, 0.2}, Rate(0.54), 4},
    };
    for (const Case& c : cases) {
        BaseflowFixture f;
        f.col.SetTheta(1, c.g == 1 ? 0.2 : 0.3);
        f.col.SetTheta(2, c.g == 3 ? 0.15 : 0.3);
        if (c.g == 1) f.col.SetTheta(2, 0.2);
        f.col.SetTheta(3, 0.43);
        f.col.SetTheta(4, 0.43);
        const BaseflowResult r = DrawBaseflow(f.View(), c.Q, c.g, 0.0);
        for (int k = 1; k <= 4; ++k) EXPECT_NEAR(f.col.theta[k], c.theta[k - 1], 1e-12) << c.what << " " << k;
        EXPECT_NEAR(r.remaining, c.remaining, 1e-15) << c.what;
        EXPECT_EQ(r.groundwaterLevel, c.level) << c.what;
        double drawn = 0.0;
        for (int k = 1; k <= 4; ++k) drawn += f.col.interflow[k];
        EXPECT_NEAR(drawn + r.remaining, c.Q, 1e-15) << c.what;
    }
}

// The irrigation pump's last resort: below field capacity to the residual
// contents (0.078), from the table layer down, then upward; the draw adds
// to what the base flow drew.
TEST(ColumnStepKernels, DrawBelowFieldCapacityDownThenUp)
{
    struct Case {
        const char* what;
        double Q;
        std::vector<double> theta;
        double remaining;
    };
    const Case cases[] = {
        {"the table layer and below, then the layer above", Rate(0.3), {0.3, 0.144, 0.078, 0.078}, 0.0},
        {"the whole column, the rest left", Rate(1.0), {0.078, 0.078, 0.078, 0.078}, Rate(1.0 - 0.588)},
    };
    for (const Case& c : cases) {
        BaseflowFixture f;
        f.col.SetTheta(1, 0.3);
        for (int k = 2; k <= 4; ++k) f.col.SetTheta(k, 0.2);
        f.col.interflow[3] = Rate(0.5);
        const double remaining = DrawBelowFieldCapacity(f.View(), c.Q, 3, f.col.thetaRes.data());
        for (int k = 1; k <= 4; ++k) EXPECT_NEAR(f.col.theta[k], c.theta[k - 1], 1e-12) << c.what << " " << k;
        EXPECT_NEAR(remaining, c.remaining, 1e-15) << c.what;
        double drawn = -Rate(0.5);
        for (int k = 1; k <= 4; ++k) drawn += f.col.interflow[k];
        EXPECT_NEAR(drawn + remaining, c.Q, 1e-15) << c.what;
    }
}

TEST(ColumnStepKernels, TableHeight)
{
    Column col(4, 0.5, 10.0);  // z: 10, 9.5, 9, 8.5, 8
    for (int k = 1; k <= 4; ++k) col.SetTheta(k, 0.3);
    TableInput in;
    in.z = col.z.data();
    in.theta = col.theta.data();
    in.thetaSat = col.thetaSat.data();
    in.dz = col.dz.data();
    in.dt = 3600.0;
    in.fieldCapacity = 0.2;
    struct Case {
        const char* what;
        int g;
        double level, G, outflow;
        double expectedG, height;
    };
    const Case cases[] = {
        {"halfway between field capacity and saturation", 3, 3.0, 0.315, 0.0, 0.315, 8.75},
        {"at field capacity: bottom of the layer", 3, 3.0, 0.2, 0.0, 0.2, 8.5},
        {"saturated: top of the layer", 3, 3.0, 0.43, 0.0, 0.43, 9.0},
        {"outflow lowers G", 3, 3.0, 0.315, 0.115 * 0.5 / 3600.0, 0.2, 8.5},
        {"a fraction takes field capacity", 3, 3.5, 0.315, 0.0, 0.2, 8.5},
    };
    for (const Case& c : cases) {
        in.g = c.g;
        in.groundwaterLevel = c.level;
        in.G = c.G;
        in.outflow = c.outflow;
        const TableResult r = TableHeight(in);
        EXPECT_NEAR(r.G, c.expectedG, 1e-12) << c.what;
        EXPECT_NEAR(r.height, c.height, 1e-12) << c.what;
    }
    // A saturated top layer holding the table: the surface.
    col.SetTheta(1, 0.43);
    in.g = 1;
    in.groundwaterLevel = 1.0;
    in.G = 0.43;
    EXPECT_DOUBLE_EQ(TableHeight(in).height, 10.0);
}

// The table rises through the layers above it that saturated, counted from
// the table layer up: a trace of water missing below it (layer 5 of six
// lacks 0.02 mm, as a drained layer the table rose past once did) does not
// hold it down, and water perched above a table layer that is not saturated
// (a drained bottom layer) does not lift it.
TEST(ColumnStepKernels, RaisedTableLayer)
{
    constexpr double kSat = 0.43;
    constexpr double kStale = 0.42954;  // 0.9995 kSat = 0.429785
    constexpr double kDrained = 0.2;
    struct Case {
        const char* what;
        int g;
        double theta[6];  // layers 1..6
        int expected;
    };
    const Case cases[] = {
        {"nothing saturated above: stays", 4, {0.3, 0.3, 0.35, kSat, kSat, kSat}, 4},
        {"two layers saturated above: rises by two", 4, {0.3, kSat, kSat, kSat, kSat, kSat}, 2},
        {"a stale deficit below the table", 4, {0.3, kSat, kSat, kSat, kStale, kSat}, 2},
        {"the run from the table layer stops at a gap", 5, {kSat, 0.3, kSat, kSat, kSat, kDrained}, 3},
        {"a table layer not saturated: perched water does not lift it", 6, {kSat, kSat, kSat, kSat, kSat, kDrained}, 6},
        {"a partly saturated table layer under saturated layers", 4, {kSat, kSat, kSat, 0.35, kSat, kSat}, 4},
        {"saturated to the surface", 3, {kSat, kSat, kSat, kSat, kSat, kSat}, 1},
        {"just below the share: not saturated", 4, {0.3, 0.3, 0.9995 * kSat, kSat, kSat, kSat}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        double theta[7] = {0.0};
        double thetaSat[7];
        for (int k = 0; k <= 6; ++k) thetaSat[k] = kSat;
        for (int k = 1; k <= 6; ++k) theta[k] = c.theta[k - 1];
        EXPECT_EQ(RaisedTableLayer(c.g, 6, theta, thetaSat), c.expected);
    }
}

TEST(ColumnStepKernels, SurfaceWaterAndPond)
{
    const double D = 3600000.0;
    const double mmh = 1.0 / D;
    struct Case {
        const char* what;
        SurfaceInput in;
        double excess, infiltration, direct;
    };
    const Case cases[] = {
        {"all infiltrates", {-1.0 * mmh, 1.0 * mmh, 0.0, D, false, 0.0, 0.0, 0.0}, 0.0, 1.0, 0.0},
        {"half infiltrates", {-0.5 * mmh, 1.0 * mmh, 0.0, D, false, 0.0, 0.0, 0.0}, 0.5, 0.5, 0.5 * mmh},
        {"outflow at the top", {0.2 * mmh, 1.0 * mmh, 0.3 * mmh, D, false, 0.0, 0.0, 0.0}, 1.3, 0.0, 1.3 * mmh},
        {"pond holds the excess", {-0.5 * mmh, 1.0 * mmh, 0.0, D, true, 0.4, 0.0, 0.0}, 0.1, 0.5, 0.1 * mmh},
        {"base flow at the surface", {-1.0 * mmh, 1.0 * mmh, 0.0, D, false, 0.0, 0.0, 2.0 * mmh}, 0.0, 1.0,
         2.0 * mmh},
    };
    for (const Case& c : cases) {
        const SurfaceSplit s = SplitSurfaceWater(c.in);
        EXPECT_NEAR(s.excess, c.excess, 1e-12) << c.what;
        EXPECT_NEAR(s.infiltration, c.infiltration, 1e-12) << c.what;
        EXPECT_NEAR(s.directRate, c.direct, 1e-18) << c.what;
    }
}

// The pond after a step: above its largest depth at the start it spills
// what the soil's infiltration and exfiltration of the same step leave
// (water neither made nor lost: the pond and the spill are the pond less
// what went into the soil, with what came out of it); below it, it keeps
// the water left at the surface. Under a snow pack the column's top is the
// pack's: the pond loses what the pack's top took (what the pack passes on
// to the soil is no longer the pond's), and the pack's lateral outflow
// arrives in it, whether it brims over or not.
TEST(ColumnStepKernels, PondAfterStepKeepsTheWater)
{
    const double D = 3600000.0;
    const double mmh = 1.0 / D;
    struct Case {
        const char* what;
        double pond, macropore, p0, qIn, qTop, arrived;  // [mm], [mm], [mm/h] x3, [mm]
        bool overflow;
        double after, spilt;  // [mm]
    };
    const Case cases[] = {
        {"spills what is above", 12.0, 0.0, 0.0, 12.0, 0.0, 0.0, true, 10.0, 2.0},
        {"spills the table's water that comes up", 12.0, 0.0, 1.5, 12.0, 0.0, 0.0, true, 10.0, 3.5},
        {"spills less what infiltrates", 12.0, 0.0, 0.0, 12.0, -0.5, 0.0, true, 10.0, 1.5},
        {"macropores and the top take more than is above", 12.0, 1.5, 0.0, 10.5, -1.0, 0.0, true, 9.5, 0.0},
        {"below the largest depth: the water left", 5.0, 0.0, 0.0, 3.0, -1.0, 0.0, false, 2.0, 0.0},
        {"a pack's top takes all the pond", 5.0, 0.0, 0.0, 5.0, -5.0, 0.0, false, 0.0, 0.0},
        {"a thin pack's top takes a part", 5.0, 0.0, 0.0, 5.0, -2.0, 0.0, false, 3.0, 0.0},
        {"the pack's lateral outflow joins the pond", 5.0, 0.0, 0.0, 5.0, -5.0, 0.5, false, 0.5, 0.0},
        {"and brims over with it", 12.0, 0.0, 0.0, 12.0, -1.0, 0.5, true, 10.0, 1.5},
        {"a brimming pond takes what a full pack pushes up", 12.0, 0.0, 0.0, 12.0, 0.5, 0.0, true, 10.0, 2.5},
    };
    for (const Case& c : cases) {
        const PondResult r =
            PondAfterStep(c.pond, 10.0, c.macropore, c.p0 * mmh, c.qIn * mmh, c.qTop * mmh, c.arrived, D);
        EXPECT_EQ(r.overflow, c.overflow) << c.what;
        EXPECT_NEAR(r.pond, c.after, 1e-12) << c.what;
        EXPECT_NEAR(r.directRate * D, c.spilt, 1e-12) << c.what;
        // The tracers spill their share of the water the overflow came from.
        const double surface = c.pond + c.arrived - c.macropore + c.p0 + c.qTop;
        EXPECT_NEAR(r.spilledFrom, c.overflow ? surface : 0.0, 1e-12) << c.what;
        // Where the pond is the step's input as the column hands it (the
        // macropores took their part of it first), the water left at the
        // surface is the pond and what spilt, whether it brims over or not.
        if (c.overflow || c.pond == c.qIn + c.macropore) {
            EXPECT_NEAR(r.pond + r.directRate * D, surface, 1e-12) << c.what;
        }
    }
}

// The three integrals of a step's end in one pass: bit for bit the three
// IntegrateProfile calls, for root depths off the profile, at and between
// layer boundaries, below it, the whole-profile marker and not a number, on
// a column with a layer of no thickness, one thinner than the limit and an
// empty one.
TEST(ColumnStepKernels, RootZoneAndProfileInOnePassAsThreeIntegrals)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Profile {
        const char* name;
        int n;
        double dz[5];  // layers 1..n at 1..
    };
    const Profile profiles[] = {{"four layers", 4, {0.0, 0.1, 0.2, 0.0, 0.3}},
                                {"thinner than the limit", 2, {0.0, 4e-9, 5e-9, 0.0, 0.0}},
                                {"no layer", 0, {0.0, 0.0, 0.0, 0.0, 0.0}}};
    const double theta[] = {0.0, 0.31, 0.27, 0.4, 0.22};
    const double thetaSat[] = {0.0, 0.43, 0.41, 0.43, 0.39};
    const double depths[] = {-1.0, 0.0, 1e-9, 0.05, 0.1, 0.3, 0.3 + 1e-9, 0.6 - 1e-9, 0.6, 5.0, 9999.0, nan};
    const auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; };
    for (const Profile& p : profiles) {
        for (const double depth : depths) {
            SCOPED_TRACE(testing::Message() << p.name << ", root depth " << depth);
            const ProfileIntegrals one = IntegrateRootZoneAndProfile(p.dz, p.n, theta, thetaSat, depth, -9999.0);
            EXPECT_PRED2(same, one.rootWater, IntegrateProfile(p.dz, p.n, theta, thetaSat, 1, 0.0, depth, -9999.0));
            EXPECT_PRED2(same, one.rootSaturation,
                         IntegrateProfile(p.dz, p.n, theta, thetaSat, 2, 0.0, depth, -9999.0));
            EXPECT_PRED2(same, one.profileWater,
                         IntegrateProfile(p.dz, p.n, theta, thetaSat, 1, 0.0, 9999.0, -9999.0));
        }
    }
}

}  // namespace column_step_kernels_test
