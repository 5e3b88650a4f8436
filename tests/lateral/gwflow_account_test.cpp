// The groundwater model on ragged outlines and in the water account: cells
// outside the domain carry no face, and the part "groundwater" closes by
// itself step by step, with fixed heads and inflows in both layers and a
// border of two subbasins across the aquifer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "frame/water_account.h"
#include "tests/lateral/gwflow_fixture.h"

namespace gwflow_account_test {

using namespace gwtest;

namespace {

testsupport::SmallGrid Small() { return testsupport::SmallGrid{.ncols = 3, .nrows = 4, .cellsize = 100.0}; }

// 4 x 3 cells, both layers conducting, leakage between them; `outside`
// says which cells lie outside the domain (nodata in the zone grid and in
// the process regions, as the settings make them).
template <class Outside>
void PutGrids(Model& m, Outside outside)
{
    const double nodata = m.small.grid.nodata;
    const auto domain = [&](double value) {
        return [value, outside, nodata](int r, int c) { return outside(r, c) ? nodata : value; };
    };
    m.Put("[zone_grid]", [outside, nodata](int r, int c) { return outside(r, c) ? nodata : (c < 3 ? 1.0 : 2.0); });
    m.Put("MPIRegions", domain(0.0));
    m.Put("[elevation_model]", domain(100.5));
    m.Put("soil_types", domain(2.0));
    m.Put("groundwater_distance", [outside, nodata](int r, int c) {
        return outside(r, c) ? nodata : -0.5 - 0.25 * (r - 1) - 0.1 * (c - 1);
    });
    m.Put("groundwater_recharge", domain(0.0));
    m.Put("baseflow", domain(0.0));
    m.Put("aquifer_thickness_1", domain(5.0));
    m.Put("aquifer_thickness_2", domain(10.0));
    m.Put("gw_k_x_1", domain(1e-4));
    m.Put("gw_k_y_1", domain(2e-4));
    m.Put("gw_k_x_2", domain(1e-4));
    m.Put("gw_k_y_2", domain(1e-4));
    m.Put("gw_storage_coeff_1", domain(0.2));
    m.Put("gw_storage_coeff_2", domain(1e-3));
    m.Put("gw_boundary_fix_h_1", Constant(nodata));
    m.Put("gw_boundary_fix_h_2", Constant(nodata));
    m.Put("gw_boundary_fix_q_1", Constant(nodata));
    m.Put("gw_boundary_fix_q_2", Constant(nodata));
    m.Put("gw_kolmation_1", domain(1e-6));
}

// The lowest and highest head of layer m over the domain cells.
std::pair<double, double> HeadRange(const Model& m, int layer, double nodata)
{
    double** h = m.Grid("gw_head_" + std::to_string(layer));
    double** zone = m.Grid("[zone_grid]");
    double low = 1e300;
    double high = -1e300;
    for (int r = 1; r <= 4; ++r) {
        for (int c = 1; c <= 3; ++c) {
            if (zone[r][c] == nodata) continue;
            low = std::min(low, h[r][c]);
            high = std::max(high, h[r][c]);
        }
    }
    return {low, high};
}

}  // namespace

// A corner, a hole and an edge cell outside the domain: every head stays
// within the range of the start heads (the table 0.5 to 1.45 m below the
// surface, layer 2 starting from it), whichever method solves them.
TEST(GwOutline, CellsOutsideTheDomainCarryNoFace)
{
    for (const int method : {1, 2}) {
        SCOPED_TRACE("method " + std::to_string(method));
        Model m(Small());
        const auto outside = [](int r, int c) { return (r == 1 && c == 1) || (r == 2 && c == 2) || (r == 4 && c == 3); };
        PutGrids(m, outside);
        m.subSteps = 4;
        Section s;
        s.method = method;
        s.maxError = 1e-12;
        s.interval = 60;
        m.Build(s);
        m.Start();
        for (int day = 1; day <= 2; ++day) m.Step(day);
        for (int layer : {1, 2}) {
            const auto [low, high] = HeadRange(m, layer, m.small.grid.nodata);
            EXPECT_GE(low, 100.5 - 1.45 - 1e-9) << "layer " << layer;
            EXPECT_LE(high, 100.5 - 0.5 + 1e-9) << "layer " << layer;
        }
        m.Finish();
    }
}

namespace {

// The account of the 4 x 3 cells: subbasin 1 in columns 1-2 (code 1),
// subbasin 2 in column 3 (code 2), 10 m3 per mm of a cell.
WaterCells Cells()
{
    WaterCells cells;
    cells.Resize(4, 3, 2);
    cells.zoneCodes = {0, 1, 2};
    for (int r = 1; r <= 4; ++r) {
        for (int c = 1; c <= 3; ++c) {
            const int zone = c < 3 ? 1 : 2;
            cells.zone[cells.Index(r, c)] = zone;
            cells.m3PerMm[cells.Index(r, c)] = 10.0;
            cells.zoneArea[static_cast<size_t>(zone)] += 1e4;
        }
    }
    return cells;
}

struct PartClosure {
    double worst = 0.0;     // [m3] the largest |change - net| of a subbasin and step
    double moved = 0.0;     // [m3] what crossed the border over the run
    double boundary = 0.0;  // [m3] what entered and left over the run
    double soil = 0.0;      // [m3] what went to and came from the soil over the run
};

// Steps of the model, the book taken after each as the application does.
PartClosure RunAndClose(Model& m, WaterAccount& account, int steps)
{
    WaterBook& book = *account.Find(waterpart::kGroundwater);
    std::vector<WaterFlows> flows;
    std::vector<double> held;
    std::vector<double> before;
    const auto take = [&] {
        book.ClearHeld();
        m.gw->HoldWater();
        book.Take(flows, held);
    };
    m.gw->SetWaterAccount(&account);
    take();
    PartClosure result;
    for (int step = 1; step <= steps; ++step) {
        before = held;
        m.Step(step);
        take();
        for (size_t zone = 1; zone < held.size(); ++zone) {
            const WaterFlows& f = flows[zone];
            result.worst = std::max(result.worst, std::fabs(held[zone] - before[zone] - f.Net()));
            result.moved += f[WaterFlow::kToSubbasins];
            result.boundary += f[WaterFlow::kEntered] + f[WaterFlow::kLeft];
            result.soil += f[WaterFlow::kGiven] + f[WaterFlow::kReceived];
        }
    }
    return result;
}

}  // namespace

struct AccountCase {
    const char* name;
    int method;
    int maxIterations;
    double maxError;  // [m]
    double drain;     // [m/s] fixed outflow of layer 2 at row 2, column 2 (0: none)
};

// Fixed heads and fixed inflows in both layers, water crossing the border
// of the subbasins in both layers, the exchange with the soil through the
// base flow in transit: the part closes per subbasin and step to the
// rounding of its sums, whatever the method and however far method 1's
// sweeps converged (its conservative pass moves each head to what its flows
// brought). With a drain in layer 2 the head of its cell falls through the
// layer's top: the water the layer keeps there is the same function of
// the head as at the start, S_1 dx dy per metre below the top and S_2 dx dy
// above it, whichever way the head came.
class GwAccount : public ::testing::TestWithParam<AccountCase> {};

TEST_P(GwAccount, ThePartClosesWithFixedHeadsAndInflowsInEveryLayer)
{
    const AccountCase& k = GetParam();
    Model m(Small());
    PutGrids(m, [](int, int) { return false; });
    m.grids["gw_boundary_fix_h_1"][4][1] = 98.9;
    m.grids["gw_boundary_fix_h_2"][1][3] = 99.7;
    m.grids["gw_boundary_fix_q_1"][1][2] = 2e-6;
    m.grids["gw_boundary_fix_q_2"][3][1] = -1e-6;
    m.grids["gw_boundary_fix_q_2"][4][3] = 3e-6;
    if (k.drain != 0.0) m.grids["gw_boundary_fix_q_2"][2][2] = k.drain;
    m.subSteps = 3;
    Section s;
    s.method = k.method;
    s.maxIterations = k.maxIterations;
    s.maxError = k.maxError;
    s.interval = 60;
    m.Build(s);
    m.Start();
    WaterAccount account(Cells(), {waterpart::kGroundwater});
    const PartClosure closure = RunAndClose(m, account, 3);
    EXPECT_LT(closure.worst, 1e-6) << "m3, of some 10^2 m3 moved";
    EXPECT_GT(closure.moved, 1.0) << "water crosses the border of the subbasins";
    EXPECT_GT(closure.boundary, 1.0) << "the fixed heads and inflows move water";
    EXPECT_GT(closure.soil, 1.0) << "layer 1 exchanges with the soil";
    if (k.drain != 0.0) {
        // Layer 2 started full at 99.65 m, its water S_1 dx dy b (b = 10 m);
        // its top lies the soil's depth below the surface.
        const double h = m.Grid("gw_head_2")[2][2];
        const double top = m.Grid("aquifer_upper_limit2")[2][2];
        ASSERT_LT(h, top) << "the drained head stays above the layer's top";
        const double expected = 0.2 * 1e4 * (10.0 - (top - h)) - 1e-3 * 1e4 * (99.65 - top);
        EXPECT_NEAR(m.Grid("gw_layer_water_2")[2][2], expected, 1e-9 * 0.2 * 1e4 * 10.0);
    }
    m.Finish();
}

INSTANTIATE_TEST_SUITE_P(
    Methods, GwAccount,
    ::testing::Values(AccountCase{"PointIterationConverged", 1, 100000, 1e-12, 0.0},
                      AccountCase{"PointIterationOneSweep", 1, 1, 1e-12, 0.0},
                      AccountCase{"PointIterationLoose", 1, 100000, 1e-2, 0.0},
                      AccountCase{"PointIterationHeadFallsThroughTheTop", 1, 100000, 1e-12, -2e-4},
                      AccountCase{"PointIterationOneSweepThroughTheTop", 1, 1, 1e-12, -2e-4},
                      AccountCase{"RowSolver", 2, 1, 1e-12, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace gwflow_account_test
