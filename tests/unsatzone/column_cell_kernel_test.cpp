// One soil column through the whole water step: 60 layers of 0.05 m loam
// under 1 mm/h for 480 hourly steps from the cold start with the table 2.0 m
// deep, base flow "QB-Red.Faktor" 10 and kelsqlat 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/unsatzone/column_fixture.h"
#include "unsatzone/column_cell_kernel.h"
#include "unsatzone/unsatzon_state_kernels.h"

namespace column_cell_kernel_test {

using columntest::LoamLayers;
using namespace unsatkernels;

namespace {

struct ColdColumn {
    SoilTableEntry soil;
    int n;
    std::vector<double> h, theta, heads;
    ColumnCellState state;
    ColumnCellWorkspace ws;

    ColdColumn(int layers, double thickness, double iniGwLevel)
        : soil(LoamLayers(layers, thickness)), n(layers), h(layers + 1), theta(layers + 1), heads(layers + 1),
          ws(layers)
    {
        LayerBoundaries(soil, n, 500.0, h.data());
        // As the soil model's start does: the table's layer is at most the
        // one above the bottom.
        const int u = std::min(ColdStartGroundwaterLayer(n, iniGwLevel), n - 1);
        EquilibriumTheta(soil, n, u, h.data(), theta.data());
        HydraulicHeads(soil, n, h.data(), theta.data(), heads.data());
        const GroundwaterSearch found = SearchGroundwater(soil, n, h.data(), theta.data());
        state.groundwaterDistance = found.distance;
        state.groundwaterLevel = found.level;
        state.thetaInTableLayer = found.thetaAbove;
    }

    // Cell set-up: reset, copy levels 0..n, hoist; the step; write-back 1..n.
    ColumnCellOutput Step(const ColumnCellInput& in)
    {
        std::vector<double> q(n + 1, 0.0);
        ws.Load(soil, n, 0, theta.data(), heads.data(), h.data(), qStack.data());
        HoistFieldCapacity(soil, n, ws);
        ColumnCellOutput out;
        SolveCellColumn(in, state, ws, out);
        for (int k = 1; k <= n; ++k) {
            theta[k] = ws.theta[k];
            heads[k] = ws.H[k];
            h[k] = ws.z[k];
            qStack[k] = ws.q[k];
        }
        return out;
    }
    std::vector<double> qStack = std::vector<double>(static_cast<size_t>(n + 1), 0.0);
};

ColumnCellInput RainInput(const ColdColumn& c, double mmPerHour)
{
    ColumnCellInput in;
    in.soil = &c.soil;
    in.n = c.n;
    in.methode = UnsatzonMethod::FixedStep;
    in.subIntervalSeconds = 3600.0;
    in.subIntervals = 1;
    in.iteration = {1e-5, 100.0, 10};
    in.waterInput = mmPerHour;
    in.baseflowQ0 = 10.0;
    in.inverseRecession = 1.0;
    return in;
}

// One land-use layer with roots in landuse[1] (entry 0 is not read).
void RootedLanduse(LanduseLayerInput (&landuse)[2], double potTranspiration, double rootDepth)
{
    landuse[1].present = true;
    landuse[1].potTranspiration = potTranspiration;
    landuse[1].rootDepth = rootDepth;
    landuse[1].coverage = 0.8;
    landuse[1].hReduDry = 3.45;
    landuse[1].tReduWet = 0.95;
    landuse[1].rootDist = 1.0;
}

}  // namespace


// The grid solver keeps each layer's field capacity and the roots' dry
// limits from cell to cell while soil, suction and range stay: bit for bit
// the lookup per cell, for cells with their own ranges, with the layer's
// range and without one, when cells of another soil or suction come between
// and when a soil's tables change after ForgetSoil.
TEST(ColumnCellKernel, KeptSuctionLookupsGiveTheCellsValues)
{
    const SoilTableEntry loam = LoamLayers(3, 0.1);
    SoilTableEntry sand = LoamLayers(3, 0.1);
    sand.alpha.assign(sand.alpha.size(), 14.5);
    for (int k = 1; k <= 3; ++k) sand.BuildRetentionTables(k);
    struct Range {
        double thetaRes, thetaSat;
    };
    // Each list ends where it starts: a run that follows finds its first
    // lookup kept.
    const Range ranges[] = {{0.1, 0.38}, {0.078, 0.43}, {0.05, 0.45}, {0.0, 0.43}, {0.1, 0.38}, {0.1, 0.38}};
    const double suctions[] = {2.0, 0.05, 150.0, 2.0, 2.0};
    ColumnCellWorkspace memo(3);
    ColumnCellWorkspace each(3);
    const auto compare = [&](const SoilTableEntry& soil) {
        for (const Range& r : ranges) {
            for (ColumnCellWorkspace* ws : {&memo, &each}) {
                for (int k = 1; k <= 3; ++k) {
                    ws->thetaRes[k] = r.thetaRes;
                    ws->thetaSat[k] = r.thetaSat;
                }
            }
            memo.HoistFieldCapacity(soil, 3);
            HoistFieldCapacity(soil, 3, each);
            for (int k = 1; k <= 3; ++k) {
                SCOPED_TRACE(testing::Message() << (&soil == &loam ? "loam" : "sand") << " layer " << k << " range "
                                                << r.thetaRes << ".." << r.thetaSat);
                EXPECT_EQ(std::memcmp(&memo.fieldCapacity[k], &each.fieldCapacity[k], sizeof(double)), 0);
                for (const double psi : suctions) {
                    const double kept = memo.dryContents[1].At(soil, k, psi, r.thetaRes, r.thetaSat);
                    const double looked = soil.ThetaFromPsi(k, psi, r.thetaRes, r.thetaSat);
                    EXPECT_EQ(std::memcmp(&kept, &looked, sizeof(double)), 0) << "suction " << psi;
                }
            }
        }
    };
    const SoilTableEntry* const order[] = {&loam, &loam, &sand, &loam, &sand, &sand};
    for (const SoilTableEntry* soil : order) compare(*soil);
    // The same entry with other tables: forgotten, then looked up again.
    sand.alpha.assign(sand.alpha.size(), 2.0);
    for (int k = 1; k <= 3; ++k) sand.BuildRetentionTables(k);
    memo.ForgetSoil();
    compare(sand);
}

// A thread's field capacities stay from cell to cell while soil, depth and
// ranges stay bit for bit: every level equals a fresh workspace's, through
// cells of two soils, a shallower column after a deeper one, a layer whose
// range moves (as a cell's excess ice sets it), by 0.02 or by one unit in
// the last place, and the cells before again.
TEST(ColumnCellKernel, KeptFieldCapacitiesFollowSoilDepthAndRanges)
{
    constexpr int kCapacity = 5;
    const SoilTableEntry loam = LoamLayers(kCapacity, 0.1);
    SoilTableEntry sand = LoamLayers(kCapacity, 0.1);
    sand.alpha.assign(sand.alpha.size(), 14.5);
    for (int k = 1; k <= kCapacity; ++k) sand.BuildRetentionTables(k);
    struct Cell {
        const SoilTableEntry* soil;
        int n;
        int moved;     // layer whose theta_sat moves up; 0: none
        double shift;  // by this much; 0: by one unit in the last place
    };
    const Cell cells[] = {{&loam, 5, 0, 0.0},  {&loam, 5, 0, 0.0}, {&sand, 5, 0, 0.0}, {&sand, 3, 0, 0.0},
                          {&loam, 3, 2, 0.02}, {&loam, 3, 2, 0.02}, {&loam, 3, 0, 0.0}, {&loam, 5, 0, 0.0},
                          {&sand, 5, 4, 0.0},  {&loam, 5, 0, 0.0}};
    const std::vector<double> stack(kCapacity + 1, 0.3);
    ColumnCellWorkspace kept(kCapacity, 2);
    for (std::size_t i = 0; i < std::size(cells); ++i) {
        const Cell& c = cells[i];
        ColumnCellWorkspace fresh(kCapacity, 2);
        for (ColumnCellWorkspace* ws : {&kept, &fresh}) {
            ws->Load(*c.soil, c.n, 0, stack.data(), stack.data(), stack.data(), nullptr, false, false);
            double& sat = ws->thetaSat[c.moved];
            if (c.moved > 0) sat = c.shift > 0.0 ? sat + c.shift : std::nextafter(sat, 1.0);
            ws->HoistFieldCapacity(*c.soil, c.n);
        }
        for (int k = -2; k <= kCapacity; ++k) {
            SCOPED_TRACE(testing::Message() << "cell " << i << " level " << k);
            EXPECT_EQ(std::memcmp(&kept.fieldCapacity[k], &fresh.fieldCapacity[k], sizeof(double)), 0);
        }
    }
}

namespace {

// What a cell's solve leaves: its output, state and stacks, every workspace
// array over all levels and the dump's start-of-step record.
struct SolvedCell {
    ColumnCellOutput out;
    ColumnCellState state;
    std::vector<double> stacks, arrays, record;
};

// A cell as the grid solver runs it on a thread's workspace (the snow
// levels and the layers beyond the cell's unused): loaded, hoisted, solved,
// written back. `dump`: dump mode on, with its start-of-step record.
SolvedCell SolveOn(ColumnCellWorkspace& ws, ColdColumn& c, const ColumnCellInput& in, bool dump)
{
    ColumnDumpRecord record;
    record.Prepare(ColumnDumpLayout{ws.SnowCapacity(), ws.Capacity(), 1});
    ColumnCellInput::DumpHook hook;
    hook.record = &record;
    hook.found = [](void*, const ColumnDumpRecord&) {};
    ColumnCellInput input = in;
    if (dump) input.dump = &hook;
    ws.Load(c.soil, c.n, 0, c.theta.data(), c.heads.data(), c.h.data(), c.qStack.data(), false, dump);
    ws.HoistFieldCapacity(c.soil, c.n);
    SolvedCell s;
    SolveCellColumn(input, c.state, ws, s.out);
    for (int k = 1; k <= c.n; ++k) {
        for (const double v : {ws.theta[k], ws.H[k], ws.z[k], ws.q[k]}) s.stacks.push_back(v);
    }
    s.state = c.state;
    for (const ColumnArray* a :
         {&ws.theta, &ws.thetaOld, &ws.thetaNew, &ws.result, &ws.thetaRes, &ws.thetaSat, &ws.dz, &ws.z, &ws.H, &ws.q,
          &ws.psiOld, &ws.interflow, &ws.riverIn, &ws.riverOut, &ws.transpiration, &ws.evaporation, &ws.record,
          &ws.inflowBelow, &ws.draw, &ws.macroInflow, &ws.macroCapacity, &ws.relativeThickness, &ws.rootShare,
          &ws.fieldCapacity, &ws.thetaStart, &ws.thetaHeat, &ws.snowKeep}) {
        for (int k = -ws.SnowCapacity(); k <= ws.Capacity(); ++k) s.arrays.push_back((*a)[k]);
    }
    for (const LayerArray& a : record.columns) s.record.insert(s.record.end(), a.begin(), a.end());
    return s;
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

}  // namespace

// A thread's workspace goes from cell to cell with only the levels nothing
// overwrites first cleared: a cell solved right after a very different one
// (deeper, wet, ponded, without roots) gives bit for bit what it gives on a
// fresh workspace, in every output, its state and stacks, every workspace
// array at every level and, in dump mode, the start-of-step record of its
// last internal step.
TEST(ColumnCellKernel, ScratchLeftByAnotherCellGivesTheCellsValues)
{
    constexpr int kCapacity = 20;
    constexpr int kSnowCapacity = 2;
    LanduseLayerInput landuse[2];
    RootedLanduse(landuse, 0.3, 0.6);
    // The cell before: 20 layers of 0.1 m, the table in the bottom one, a
    // pond under heavy rain, dynamic steps.
    const auto before = [](ColdColumn& c) {
        ColumnCellInput in = RainInput(c, 30.0);
        in.methode = UnsatzonMethod::DynamicStep;
        in.ponding = true;
        in.maxPond = 5.0;
        in.baseflowQ0 = 40.0;
        c.state.pond = 3.0;
        return in;
    };
    // The cell: 8 layers of 0.25 m of a fast soil, the table in layer 6,
    // roots and soil evaporation, rain, several dynamic steps.
    SoilTableEntry fast(1);
    fast.ReadEntry(nullptr, "1 fast method MultipleHorizons { layers = 8; ksat = 1e-4; theta_sat = 0.43;"
                            " theta_res = 0.078; alpha = 3.6; Par_n = 1.56; thickness = 0.25; maxratio = 1000; }");
    const auto cell = [&](ColdColumn& c) {
        c.soil = fast;
        ColumnCellInput in = RainInput(c, 2.0);
        in.methode = UnsatzonMethod::DynamicStep;
        in.landuse = landuse;
        in.landuseLayers = 1;
        in.potEvaporation = 0.1;
        return in;
    };
    for (const bool dump : {false, true}) {
        SCOPED_TRACE(dump ? "dump mode" : "plain");
        ColumnCellWorkspace fresh(kCapacity, kSnowCapacity);
        ColdColumn alone(8, 0.25, 1.2);
        const SolvedCell expected = SolveOn(fresh, alone, cell(alone), dump);
        ASSERT_GT(expected.out.substeps, 1);

        ColumnCellWorkspace shared(kCapacity, kSnowCapacity);
        ColdColumn wet(20, 0.1, 1.0);
        const SolvedCell first = SolveOn(shared, wet, before(wet), dump);
        ASSERT_GT(first.out.directflow + first.out.interflow, 0.0);
        ColdColumn after(8, 0.25, 1.2);
        const SolvedCell got = SolveOn(shared, after, cell(after), dump);

        EXPECT_TRUE(SameBits(got.stacks, expected.stacks));
        EXPECT_TRUE(SameBits(got.arrays, expected.arrays));
        EXPECT_TRUE(SameBits(got.record, expected.record));
        EXPECT_EQ(got.out.substeps, expected.out.substeps);
        EXPECT_EQ(got.out.updates, expected.out.updates);
        const auto values = [](const SolvedCell& s) {
            const ColumnCellOutput& o = s.out;
            return std::vector<double>{o.directflow, o.interflow, o.baseflow, o.realTranspiration[0],
                                       o.realTranspiration[1], o.realEvaporation, o.infiltrationExcess,
                                       o.totalInfiltration, o.recharge, o.macropore, o.rootZoneTheta,
                                       o.rootZoneSuction, o.profileWater, o.storageCoefficient, o.etr2etp,
                                       o.iterationError, s.state.pond, s.state.groundwaterDistance,
                                       s.state.groundwaterLevel, s.state.thetaInTableLayer};
        };
        EXPECT_TRUE(SameBits(values(got), values(expected)));
    }
}

TEST(ColumnCellKernel, SteadyInfiltrationAndClosure)
{
    ColdColumn c(60, 0.05, 1.5);
    ASSERT_NEAR(c.state.groundwaterDistance, -2.0, 1e-9);
    const ColumnCellInput in = RainInput(c, 1.0);
    double previous = 0.0;
    for (int step = 1; step <= 480; ++step) {
        const ColumnCellOutput out = c.Step(in);
        if (step == 1) {
            EXPECT_NEAR(out.baseflow, 10.0 * std::exp(-2.0), 1e-6);
        } else {
            const double change = out.profileWater - previous;
            const double budget = 1.0 - out.directflow - out.interflow - out.baseflow - out.realTranspiration[0];
            ASSERT_NEAR(change, budget, 1e-6) << "step " << step;
            EXPECT_EQ(out.infiltrationExcess, 0.0) << step;
            EXPECT_EQ(out.directflow, 0.0) << step;
        }
        previous = out.profileWater;
    }
    // Unit-gradient flow in the top 0.5 m: Krel(theta) = r / ksat.
    for (int k = 1; k <= 10; ++k) EXPECT_NEAR(c.theta[k], 0.380443, 1e-4) << "layer " << k;
}

TEST(ColumnCellKernel, SnowShareAndPondServeFirst)
{
    // 30 % of the input runs off directly when the solid snow is above 10 mm.
    struct Case {
        bool snowAbove10mm;
        double direct;
    };
    for (const Case c : {Case{false, 0.0}, Case{true, 0.3}}) {
        ColdColumn col(20, 0.1, 1.3);
        ColumnCellInput in = RainInput(col, 1.0);
        in.snowShare = c.snowAbove10mm;
        in.snowRunoffFraction = 0.3;
        const ColumnCellOutput out = col.Step(in);
        EXPECT_NEAR(out.directflow, c.direct, 1e-12) << c.snowAbove10mm;
        EXPECT_NEAR(out.totalInfiltration, 1.0 - c.direct, 1e-9) << c.snowAbove10mm;
    }
    // The pond serves the transpiration demand before the soil does.
    ColdColumn col(20, 0.1, 1.3);
    LanduseLayerInput landuse[2];
    landuse[1].present = true;
    landuse[1].potTranspiration = 2.0;
    landuse[1].rootDepth = 0.5;
    landuse[1].coverage = 1.0;
    ColumnCellInput in = RainInput(col, 0.0);
    in.landuse = landuse;
    in.landuseLayers = 1;
    in.ponding = true;
    in.maxPond = 10.0;
    col.state.pond = 5.0;
    const ColumnCellOutput out = col.Step(in);
    EXPECT_DOUBLE_EQ(out.realTranspiration[1], 2.0);
    EXPECT_DOUBLE_EQ(out.realTranspiration[0], 2.0);
    EXPECT_LE(out.etr2etp, 1.0);
}

// The sealing's direct runoff holds the water of the model step, which the
// soil runs off in shares over its sub-intervals; the surface store holds
// one sub-interval's water, which each sub-interval takes whole.
TEST(ColumnCellKernel, SealingWaterOncePerModelStep)
{
    struct Case {
        SealingGrid grid;
        int subIntervals;
        double runoff;  // [mm] over the model step from 6 mm in the grid
    };
    for (const Case k : {Case{SealingGrid::DirectRunoff, 1, 6.0}, Case{SealingGrid::DirectRunoff, 2, 6.0},
                         Case{SealingGrid::DirectRunoff, 4, 6.0}, Case{SealingGrid::SurfaceStore, 1, 6.0},
                         Case{SealingGrid::SurfaceStore, 4, 24.0}}) {
        SCOPED_TRACE(std::to_string(k.subIntervals) + " sub-intervals, grid " + std::to_string(static_cast<int>(k.grid)));
        ColdColumn col(20, 0.1, 1.3);
        ColumnCellInput in = RainInput(col, 0.0);
        in.subIntervals = k.subIntervals;
        in.subIntervalSeconds = 3600.0 / k.subIntervals;
        in.sealing = k.grid;
        in.sealingMm = 6.0;
        in.sealingRunsOff = true;
        double runoff = 0.0;
        for (int j = 1; j <= k.subIntervals; ++j) runoff += col.Step(in).directflow;
        EXPECT_NEAR(runoff, k.runoff, 1e-9);
        EXPECT_DOUBLE_EQ(SealingShareMm(in) * k.subIntervals, k.runoff);
    }
}

TEST(ColumnCellKernel, DynamicStepsAndReportedBaseflow)
{
    // ksat 1e-4 m/s in layers of 0.05 m with input: 8 internal steps; the
    // base flow of the sub-interval is the sum of what the steps drew.
    SoilTableEntry fast(1);
    fast.ReadEntry(nullptr, "1 fast method MultipleHorizons { layers = 60; ksat = 1e-4; theta_sat = 0.43;"
                            " theta_res = 0.078; alpha = 3.6; Par_n = 1.56; thickness = 0.05; maxratio = 1000; }");
    for (const double minStep : {0.0, 900.0}) {
        ColdColumn col(60, 0.05, 1.5);
        col.soil = fast;
        ColumnCellInput in = RainInput(col, 1.0);
        in.soil = &col.soil;
        in.methode = UnsatzonMethod::DynamicStep;
        in.minStep = minStep;
        const ColumnCellOutput out = col.Step(in);
        EXPECT_EQ(out.substeps, minStep > 0.0 ? 4 : 8);
        EXPECT_GT(out.baseflow, 0.0);
        EXPECT_LE(out.baseflow, 10.0 * std::exp(-2.0) + 1e-9);
    }
}

// Macropores above 1e-8 m/s of input (0.036 mm/h) take up to 2e-6 m/s into
// the top 0.5 m; water standing on a lake's bed does not reach them. With
// the pond on and empty, the pond of the step is the step's input.
TEST(ColumnCellKernel, LakesTakeNoMacroporeWater)
{
    struct Case {
        const char* name;
        int lakeSwitch;
        bool lakeCell;
        double inputMm;  // [mm/h], the pond of the step
        bool macropores;
    };
    const Case cases[] = {
        {"lakes off", 0, true, 5.0, true},
        {"lake cell, pond 5 mm", 1, true, 5.0, false},
        {"lake cell, pond 1 mm", 1, true, 1.0, false},
        {"lake cell, pond 0.5 mm", 1, true, 0.5, true},
        {"no lake cell", 1, false, 5.0, true},
        {"switch 2, no lake cell", 2, false, 5.0, false},
        {"switch -1, no lake cell", -1, false, 5.0, false},
    };
    for (const Case& c : cases) {
        ColdColumn col(20, 0.1, 1.3);
        col.soil.PMacroThresh = 1e-8;
        col.soil.MacroCapacity = 2e-6;
        col.soil.MacroDepth = 0.5;
        ColumnCellInput in = RainInput(col, c.inputMm);
        in.ponding = true;
        in.maxPond = 100.0;
        in.lakeSwitch = c.lakeSwitch;
        in.lakeCell = c.lakeCell;
        const ColumnCellOutput out = col.Step(in);
        if (c.macropores) {
            EXPECT_GT(out.macropore, 0.0) << c.name;
        } else {
            EXPECT_EQ(out.macropore, 0.0) << c.name;
        }
    }
}

// Roots and soil evaporation take their water from the column: layer 0 of
// the real transpiration holds the layers' transpiration plus the soil
// evaporation, "real_evaporation" the soil evaporation alone, the ratio of
// real to potential transpiration stays at most 1, and the balance closes.
TEST(ColumnCellKernel, RootUptakeAndSoilEvaporationAreBooked)
{
    ColdColumn col(20, 0.1, 1.3);
    LanduseLayerInput landuse[2];
    RootedLanduse(landuse, 0.3, 0.5);
    ColumnCellInput in = RainInput(col, 0.0);
    in.landuse = landuse;
    in.landuseLayers = 1;
    in.potEvaporation = 0.1;
    double previous = col.Step(in).profileWater;
    for (int step = 2; step <= 5; ++step) {
        const ColumnCellOutput out = col.Step(in);
        EXPECT_GT(out.realTranspiration[1], 0.0) << step;
        EXPECT_GT(out.realEvaporation, 0.0) << step;
        EXPECT_NEAR(out.realTranspiration[0], out.realTranspiration[1] + out.realEvaporation, 1e-12) << step;
        EXPECT_LE(out.etr2etp, 1.0) << step;
        const double budget = -out.directflow - out.interflow - out.baseflow - out.realTranspiration[0];
        EXPECT_NEAR(out.profileWater - previous, budget, 1e-6) << step;
        previous = out.profileWater;
    }
}

// A negative water input is taken as none: the column, its state and every
// booked amount are those of a run with 0 there, with fixed and dynamic
// internal steps, with a pond and with the snow share, whose rules look at
// the input's sign.
TEST(ColumnCellKernel, NegativeWaterInputCountsAsNone)
{
    struct Case {
        const char* name;
        UnsatzonMethod methode;
        bool ponding;
        bool snowShare;
    } cases[] = {
        {"fixed steps", UnsatzonMethod::FixedStep, false, false},
        {"dynamic steps", UnsatzonMethod::DynamicStep, false, false},
        {"pond", UnsatzonMethod::FixedStep, true, false},
        {"snow share", UnsatzonMethod::FixedStep, false, true},
    };
    LanduseLayerInput landuse[2];
    RootedLanduse(landuse, 0.2, 0.5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ColdColumn zero(20, 0.1, 1.3);
        ColdColumn negative(20, 0.1, 1.3);
        const auto input = [&](const ColdColumn& col, double water) {
            ColumnCellInput in = RainInput(col, water);
            in.methode = c.methode;
            in.landuse = landuse;
            in.landuseLayers = 1;
            in.potEvaporation = 0.05;
            in.ponding = c.ponding;
            in.maxPond = 10.0;
            in.snowShare = c.snowShare;
            in.snowRunoffFraction = 0.3;
            return in;
        };
        zero.state.pond = negative.state.pond = c.ponding ? 2.0 : 0.0;
        for (int step = 1; step <= 3; ++step) {
            const ColumnCellOutput a = zero.Step(input(zero, 0.0));
            const ColumnCellOutput b = negative.Step(input(negative, -5.0));
            EXPECT_EQ(b.totalInfiltration, a.totalInfiltration) << step;
            EXPECT_EQ(b.directflow, a.directflow) << step;
            EXPECT_EQ(b.interflow, a.interflow) << step;
            EXPECT_EQ(b.baseflow, a.baseflow) << step;
            EXPECT_EQ(b.realTranspiration[0], a.realTranspiration[0]) << step;
            EXPECT_EQ(b.infiltrationExcess, a.infiltrationExcess) << step;
            EXPECT_EQ(b.recharge, a.recharge) << step;
            EXPECT_EQ(b.profileWater, a.profileWater) << step;
            EXPECT_EQ(b.substeps, a.substeps) << step;
            EXPECT_EQ(negative.state.pond, zero.state.pond) << step;
            EXPECT_GE(negative.state.pond, 0.0) << step;
            EXPECT_EQ(negative.theta, zero.theta) << step;
        }
    }
}

namespace {

// [mm] The saturated zone's water of a column's state: the table layer g
// and every layer below it, less the field-capacity water above the table.
double SaturatedZoneWater(const ColdColumn& c)
{
    const int g = std::clamp(static_cast<int>(c.state.groundwaterLevel), 1, c.n);
    const double table = c.h[0] + c.state.groundwaterDistance;
    double water = 0.0;
    for (int k = g; k <= c.n; ++k) water += c.theta[k] * (c.h[k - 1] - c.h[k]);
    return 1000.0 * (water - c.ws.fieldCapacity[g] * (c.h[g - 1] - table));
}

}  // namespace

// The recharge of every step is the change of the saturated zone's water
// plus the base flow drawn (negative: pushed in from below), whichever way
// the table moves: a table falling within its layer and into the next ones
// under a strong base flow, one rising through layers filled from below,
// and one drawn down into the bottom layer that rain then lifts to the
// surface (the whole column's rise booked in one step).
TEST(ColumnCellKernel, RechargeBalancesWhereverTheTableMoves)
{
    struct Phase {
        int steps;
        double baseflowQ0;  // [mm per step at the surface]
        double rain;        // [mm/h]
    };
    struct Case {
        const char* name;
        int layers;
        double iniGwLevel;  // the cold start's ini_gw_level
        Phase first, second;
        int levelFirst, levelLast;  // the table layer after each phase
    } cases[] = {
        {"falls within its layer", 20, 1.3, {6, 0.2, 0.0}, {0, 0.0, 0.0}, 16, 16},
        {"falls into the next layers", 20, 1.3, {24, 60.0, 0.0}, {0, 0.0, 0.0}, 20, 20},
        {"rises through layers filled from below", 20, 1.3, {24, -3.0, 0.0}, {0, 0.0, 0.0}, 14, 14},
        {"drawn into the bottom layer, then lifted by rain", 5, 2.0, {12, 200.0, 0.0}, {24, 0.0, 5.0}, 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ColdColumn col(c.layers, 0.1, c.iniGwLevel);
        // The cold start: the table at the top of layer 16 (of 20), of layer 4 (of 5).
        EXPECT_EQ(static_cast<int>(col.state.groundwaterLevel), c.layers == 20 ? 16 : 4);
        col.ws.Load(col.soil, col.n, 0, col.theta.data(), col.heads.data(), col.h.data(), nullptr);
        HoistFieldCapacity(col.soil, col.n, col.ws);
        int step = 0;
        const auto run = [&](const Phase& phase) {
            ColumnCellInput in = RainInput(col, phase.rain);
            in.baseflowQ0 = phase.baseflowQ0;
            for (int s = 0; s < phase.steps; ++s) {
                ++step;
                const double before = SaturatedZoneWater(col);
                const ColumnCellOutput out = col.Step(in);
                ASSERT_NEAR(out.recharge, SaturatedZoneWater(col) - before + out.baseflow, 1e-6) << "step " << step;
                EXPECT_EQ(out.recharge, out.percolation + out.capillaryRise) << step;
            }
        };
        run(c.first);
        EXPECT_EQ(static_cast<int>(col.state.groundwaterLevel), c.levelFirst);
        run(c.second);
        EXPECT_EQ(static_cast<int>(col.state.groundwaterLevel), c.levelLast);
    }
}

// Groundwater pumped for irrigation leaves the column whole, from the
// saturated layers and apart from the base flow: against a twin column
// without the pump the profile holds exactly the amount less, the base
// flow booked is the twin's and the recharge counts the pumped water as
// drawn. An amount beyond what the saturated zone holds above field
// capacity is still taken whole (from below field capacity).
TEST(ColumnCellKernel, PumpedIrrigationLeavesTheColumnApartFromBaseflow)
{
    for (const double pumped : {5.0, 300.0}) {
        SCOPED_TRACE(pumped);
        ColdColumn col(20, 0.1, 1.3);
        ColdColumn twin(20, 0.1, 1.3);
        ColumnCellInput in = RainInput(col, 0.0);
        in.baseflowQ0 = 0.2;
        ColumnCellInput twinIn = RainInput(twin, 0.0);
        twinIn.baseflowQ0 = 0.2;
        const double before = col.Step(in).profileWater;
        twin.Step(twinIn);
        in.pumpedMm = pumped;
        const double saturatedBefore = SaturatedZoneWater(col);
        const ColumnCellOutput out = col.Step(in);
        const ColumnCellOutput twinOut = twin.Step(twinIn);
        const double budget = -out.directflow - out.interflow - out.baseflow - out.realTranspiration[0] - pumped;
        EXPECT_NEAR(out.profileWater - before, budget, 1e-6);
        EXPECT_GE(out.baseflow, 0.0);
        if (pumped > 10.0) {
            EXPECT_GT(pumped, saturatedBefore);
            continue;
        }
        EXPECT_NEAR(twinOut.profileWater - out.profileWater, pumped, 1e-6);
        EXPECT_NEAR(out.baseflow, twinOut.baseflow, 1e-12);
        EXPECT_NEAR(out.recharge, SaturatedZoneWater(col) - saturatedBefore + out.baseflow + pumped, 1e-6);
    }
}

// With the groundwater model the base flow is what the aquifer's step has
// already moved out of its top layer: the column gives it whole, also when
// it is more than the saturated zone holds above field capacity (a table
// drawn out of the bottom layer), the rest from below field capacity. The
// column's own recession stops at field capacity, as it always has.
TEST(ColumnCellKernel, AquiferBaseflowIsGivenWhole)
{
    struct Case {
        const char* name;
        bool fromGroundwater;
        double mm;  // [mm] drawn over the hourly step
    } cases[] = {
        {"the aquifer draws what the saturated zone holds", true, 5.0},
        {"the aquifer draws more than it holds above field capacity", true, 300.0},
        {"the own recession draws more than that", false, 300.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ColdColumn col(20, 0.1, 1.3);
        ColumnCellInput in = RainInput(col, 0.0);
        in.baseflowQ0 = 0.2;
        const double before = col.Step(in).profileWater;
        const double saturatedBefore = SaturatedZoneWater(col);
        if (c.fromGroundwater) {
            in.baseflowFromGroundwater = true;
            in.groundwaterBaseflow = c.mm / 1000.0 / in.subIntervalSeconds;
        } else {
            in.baseflowQ0 = c.mm * std::exp(-col.state.groundwaterDistance * in.inverseRecession);
        }
        const ColumnCellOutput out = col.Step(in);
        EXPECT_NEAR(out.profileWater - before,
                    -out.directflow - out.interflow - out.baseflow - out.realTranspiration[0], 1e-6);
        if (c.fromGroundwater) {
            EXPECT_NEAR(out.baseflow, c.mm, 1e-9);
        } else {
            EXPECT_GT(c.mm, saturatedBefore);
            EXPECT_LT(out.baseflow, saturatedBefore + 1e-6);
        }
    }
}

}  // namespace column_cell_kernel_test
