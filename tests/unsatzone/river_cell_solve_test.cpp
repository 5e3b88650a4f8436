// River cells through the column solver's step: the exchange runs in every
// iteration, each internal step books its re-infiltration into the record of
// the cell's link, and cells solved one after the other in link order share
// what the river carries in the sub-interval.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/unsatzone/column_fixture.h"
#include "unsatzone/column_cell_kernel.h"
#include "unsatzone/river_exchange_kernels.h"
#include "unsatzone/unsatzon_state_kernels.h"

namespace river_cell_solve_test {

using columntest::LoamLayers;
using namespace unsatkernels;

namespace {

// A column of 20 layers of 0.1 m loam under a ground at 500 m, the table
// 1.5 m deep after a cold start in equilibrium; a river 1 m deep, 5 m wide,
// leakage 1e-6 1/s, in cells of 100 m.
struct RiverColumn {
    SoilTableEntry soil = LoamLayers(20, 0.1);
    int n = 20;
    std::vector<double> h = std::vector<double>(21), theta = std::vector<double>(21),
                        heads = std::vector<double>(21), q = std::vector<double>(21, 0.0);
    ColumnCellState state;
    ColumnCellWorkspace ws{20};

    RiverColumn()
    {
        LayerBoundaries(soil, n, 500.0, h.data());
        EquilibriumTheta(soil, n, 15, h.data(), theta.data());
        HydraulicHeads(soil, n, h.data(), theta.data(), heads.data());
        const GroundwaterSearch found = SearchGroundwater(soil, n, h.data(), theta.data());
        state.groundwaterDistance = found.distance;
        state.groundwaterLevel = found.level;
        state.thetaInTableLayer = found.thetaAbove;
    }

    double ProfileWater() const
    {
        double w = 0.0;
        for (int k = 1; k <= n; ++k) w += 1000.0 * theta[k] * 0.1;
        return w;
    }

    ColumnCellOutput Step(const RiverCellExchange* river, int subIntervals = 1,
                          UnsatzonMethod methode = UnsatzonMethod::FixedStep)
    {
        ws.Load(soil, n, 0, theta.data(), heads.data(), h.data(), q.data());
        HoistFieldCapacity(soil, n, ws);
        ColumnCellInput in;
        in.soil = &soil;
        in.n = n;
        in.subIntervalSeconds = 3600.0;
        in.subIntervals = subIntervals;
        in.methode = methode;
        in.minStep = 60.0;
        in.iteration = {1e-5, 100.0, 10};
        in.cellSize = 100.0;
        in.inverseRecession = 1.0;
        in.river = river;
        ColumnCellOutput out;
        SolveCellColumn(in, state, ws, out);
        for (int k = 1; k <= n; ++k) {
            theta[k] = ws.theta[k];
            heads[k] = ws.H[k];
            h[k] = ws.z[k];
            q[k] = ws.q[k];
        }
        return out;
    }
};

RiverCellExchange River(std::vector<RiverExchangeRecord>& table)
{
    RiverCellExchange river;
    river.interaction = 2;
    river.depth = 1.0;
    river.width = 5.0;
    river.kolmation = 1e-6;
    river.link = 1.0;
    river.record = 1;
    river.table = table.data();
    river.cellSize = 100.0;
    river.subIntervals = 1;
    return river;
}

// [m3/s] what a step's re-infiltration [mm] over the cell amounts to.
double Discharge(double mm) { return mm / 1000.0 / 3600.0 * 100.0 * 100.0; }

}  // namespace

// The record takes what the soil receives, with one internal step and with
// the several of the dynamic step (each adds its share of the sub-interval).
TEST(RiverCellSolve, ReinfiltrationIsBookedAndBalanced)
{
    for (const UnsatzonMethod methode : {UnsatzonMethod::FixedStep, UnsatzonMethod::DynamicStep}) {
    SCOPED_TRACE(methode == UnsatzonMethod::FixedStep ? "methode 2" : "methode 3");
    RiverColumn c;
    c.soil.ksat.assign(c.soil.ksat.size(), 2e-4);  // a fast soil: several internal steps
    ASSERT_LT(c.state.groundwaterDistance, -1.0);  // table below the river bed
    std::vector<RiverExchangeRecord> table(2);
    table[1].flowm3s = 2.0;
    table[1].speed = 1.0;
    const RiverCellExchange river = River(table);
    const double before = c.ProfileWater();
    const ColumnCellOutput out = c.Step(&river, 1, methode);
    if (methode == UnsatzonMethod::DynamicStep) {
        EXPECT_GT(out.substeps, 1);
    }

    EXPECT_GT(out.riverInfiltration, 0.0);
    EXPECT_EQ(out.riverExfiltration, 0.0);
    EXPECT_NEAR(table[1].withdrawal, Discharge(out.riverInfiltration), 1e-15);
    EXPECT_LE(table[1].withdrawal, 1e-6 * 1.4 * 5 * 100);  // Q with the head at most 1.4 m below the water
    const double budget = out.riverInfiltration - out.directflow - out.interflow - out.baseflow -
                          out.realTranspiration[0] - out.riverExfiltration;
    EXPECT_NEAR(c.ProfileWater() - before, budget, 1e-6);
    }
}

// Three cells of one link, in link order, on a river that carries less
// than they would take: the first takes what it can, the later ones the
// rest, and together they never take more than the river's share.
TEST(RiverCellSolve, CellsInLinkOrderShareTheRiver)
{
    struct Case {
        const char* name;
        double flowm3s;
        int subIntervals;
    } cases[] = {{"small river", 5e-4, 1}, {"one of two sub-intervals", 1e-3, 2}, {"routing off", 0.0, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<RiverExchangeRecord> table(2);
        table[1].flowm3s = k.flowm3s;
        table[1].speed = k.flowm3s > 0.0 ? k.flowm3s / 2.0 : 0.0;  // water depth 0.4 m
        RiverCellExchange river = River(table);
        river.subIntervals = k.subIntervals;
        const double share = k.flowm3s / k.subIntervals;
        std::vector<double> taken;
        for (int cell = 0; cell < 3; ++cell) {
            RiverColumn c;
            const double before = table[1].withdrawal;
            const ColumnCellOutput out = c.Step(&river, k.subIntervals);
            taken.push_back(table[1].withdrawal - before);
            EXPECT_NEAR(taken.back(), Discharge(out.riverInfiltration), 1e-15);
            EXPECT_GE(taken.back(), 0.0);
        }
        EXPECT_LE(table[1].withdrawal, share * (1.0 + 1e-12));
        if (k.flowm3s == 0.0) {
            EXPECT_EQ(table[1].withdrawal, 0.0);
        } else {
            EXPECT_GT(taken[0], 0.0);
            EXPECT_GE(taken[0], taken[2]);
        }
    }
}

TEST(RiverCellSolve, ExfiltrationWhereTheTableStandsAboveTheBed)
{
    RiverColumn c;
    std::vector<RiverExchangeRecord> table(2);
    RiverCellExchange river = River(table);
    river.depth = 2.0;  // bed below the table
    const double before = c.ProfileWater();
    const ColumnCellOutput out = c.Step(&river);
    EXPECT_GT(out.riverExfiltration, 0.0);
    EXPECT_EQ(out.riverInfiltration, 0.0);
    EXPECT_EQ(table[1].withdrawal, 0.0);
    const double budget = -out.directflow - out.interflow - out.baseflow - out.realTranspiration[0] -
                          out.riverExfiltration;
    EXPECT_NEAR(c.ProfileWater() - before, budget, 1e-6);
}

}  // namespace river_cell_solve_test
