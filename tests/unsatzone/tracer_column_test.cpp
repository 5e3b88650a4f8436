// Tracers through the whole water step of one soil column (20 layers of
// 0.1 m loam, the table 1.3 m deep at the cold start): a tracer keeps its
// mass over wetting, drying, a negative base flow and rain beyond the
// infiltration capacity, held as an amount or (evaporating, leaving with the
// roots' and the soil surface's water) as a concentration, and the column
// books what it received; without tracers the column's water is the same.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/unsatzone/column_fixture.h"
#include "unsatzone/column_cell_kernel.h"
#include "unsatzone/unsatzon_state_kernels.h"

namespace tracer_column_test {

using columntest::LoamLayers;
using namespace unsatkernels;

namespace {

constexpr int kLayers = 20;

struct TracerColumn {
    explicit TracerColumn(bool evaporating = false) : spec{evaporating, false, 1e9, 1.0}
    {
        LayerBoundaries(soil, kLayers, 500.0, h.data());
        EquilibriumTheta(soil, kLayers, ColdStartGroundwaterLayer(kLayers, 1.3), h.data(), theta.data());
        HydraulicHeads(soil, kLayers, h.data(), theta.data(), heads.data());
        const GroundwaterSearch found = SearchGroundwater(soil, kLayers, h.data(), theta.data());
        state.groundwaterDistance = found.distance;
        state.groundwaterLevel = found.level;
        state.thetaInTableLayer = found.thetaAbove;
        for (int k = 1; k <= kLayers; ++k) levels[k] = evaporating ? 3.0 : 3.0 * theta[k] * 1000.0 * 0.1;
        values.v = levels.data();
        values.start = start.data();
        tracers.count = 1;
        tracers.specs = &spec;
        tracers.halfTimes = &halfTime;
        tracers.values = &values;
        tracers.input = &input;
        tracers.directRunoff = &direct;
        tracers.phi = phi.data();
    }
    SoilTableEntry soil = LoamLayers(kLayers, 0.1);
    std::vector<double> h = std::vector<double>(kLayers + 1), theta = std::vector<double>(kLayers + 1),
                        heads = std::vector<double>(kLayers + 1), q = std::vector<double>(kLayers + 1, 0.0);
    ColumnCellState state;
    ColumnCellWorkspace ws{kLayers};
    // One tracer, 3 per mm in every layer at the start: amounts, or
    // concentrations.
    std::vector<double> levels = std::vector<double>(kLayers + 1, 0.0);
    std::vector<double> start = std::vector<double>(kLayers + 1, 0.0), phi = std::vector<double>(kLayers + 1, 0.0);
    uztracer::TracerRule spec;
    double halfTime = 0.0;
    double input = 2.0;
    double direct = 0.0;
    uztracer::TracerCellValues values;
    uztracer::ColumnTracers tracers;

    ColumnCellOutput Step(ColumnCellInput in, bool withTracers)
    {
        ws.Load(soil, kLayers, 0, theta.data(), heads.data(), h.data(), q.data());
        HoistFieldCapacity(soil, kLayers, ws);
        in.tracers = withTracers ? &tracers : nullptr;
        ColumnCellOutput out;
        SolveCellColumn(in, state, ws, out);
        for (int k = 1; k <= kLayers; ++k) {
            theta[k] = ws.theta[k];
            heads[k] = ws.H[k];
            h[k] = ws.z[k];
            q[k] = ws.q[k];
        }
        return out;
    }
    double Mass() const
    {
        // The surface store of an evaporating tracer holds no water between
        // the steps (no ponding here).
        double sum = spec.evaporating ? 0.0 : levels[0];
        for (int k = 1; k <= kLayers; ++k) sum += spec.evaporating ? levels[k] * theta[k] * 1000.0 * 0.1 : levels[k];
        return sum;
    }
    // What left the column (interflow, base flow, the river, the bottom,
    // evaporating with the roots' water) less what came in with river water;
    // the direct runoff's tracer apart.
    double Gone() const
    {
        return values.interflowOut + values.baseflowOut + values.riverOutflow + values.bottomOut + values.evaporated -
               values.riverInflow;
    }
};

struct Phase {
    const char* name;
    int hours;
    double rain;       // [mm/h]
    double baseflow;   // QB-Red.Faktor [mm/h]; negative pushes water in from below
    bool roots;        // transpiration and soil evaporation
};

const Phase kPhases[] = {
    {"wetting", 24, 5.0, 2.0, false},
    {"drying", 24, 0.0, 2.0, true},
    {"negative base flow", 12, 0.0, -2.0, false},
    {"rain beyond the infiltration capacity", 6, 40.0, 2.0, false},
};

ColumnCellInput PhaseInput(const TracerColumn& c, const Phase& p, const LanduseLayerInput* landuse)
{
    ColumnCellInput in;
    in.soil = &c.soil;
    in.n = kLayers;
    in.subIntervalSeconds = 3600.0;
    in.iteration = {1e-5, 100.0, 10};
    in.waterInput = p.rain;
    in.baseflowQ0 = p.baseflow;
    in.inverseRecession = 1.0;
    if (p.roots) {
        in.landuse = landuse;
        in.landuseLayers = 1;
        in.potEvaporation = 0.1;
    }
    return in;
}

}  // namespace

TEST(TracerColumn, ATracerKeepsItsMassThroughTheWaterStep)
{
    LanduseLayerInput landuse[2];
    landuse[1].present = true;
    landuse[1].potTranspiration = 0.3;
    landuse[1].rootDepth = 0.5;
    landuse[1].coverage = 0.8;
    landuse[1].hReduDry = 3.45;
    landuse[1].tReduWet = 0.95;
    landuse[1].rootDist = 1.0;
    for (const bool evaporating : {false, true}) {
        SCOPED_TRACE(evaporating ? "evaporating" : "non-evaporating");
        TracerColumn c(evaporating);
        TracerColumn water;  // the same column without tracers
        const double startMass = c.Mass();
        double brought = 0.0;
        double directflow = 0.0;
        double directTracer = 0.0;
        for (const Phase& p : kPhases) {
            SCOPED_TRACE(p.name);
            for (int hour = 1; hour <= p.hours; ++hour) {
                const ColumnCellOutput out = c.Step(PhaseInput(c, p, landuse), true);
                const ColumnCellOutput plain = water.Step(PhaseInput(water, p, landuse), false);
                brought += c.input * p.rain;
                directflow += out.directflow;
                // An amount adds up over the steps; a concentration goes with
                // the step's water.
                directTracer = evaporating ? directTracer + c.direct * out.directflow : c.direct;
                ASSERT_NEAR(c.values.surfaceIn, brought, 1e-12 * brought) << "hour " << hour;
                ASSERT_NEAR(c.Mass() + c.Gone() + directTracer, startMass + brought, 1e-9 * (startMass + brought))
                    << "hour " << hour;
                // The tracers change nothing of the water.
                ASSERT_EQ(out.profileWater, plain.profileWater) << "hour " << hour;
                ASSERT_EQ(out.directflow, plain.directflow) << "hour " << hour;
            }
        }
        // Every path was taken: direct runoff carried tracer off, base flow too.
        EXPECT_GT(directflow, 0.0);
        EXPECT_GT(directTracer, 0.0);
        EXPECT_GT(c.values.baseflowOut, 0.0);
        EXPECT_EQ(c.values.evaporated > 0.0, evaporating);
    }
}

}  // namespace tracer_column_test
