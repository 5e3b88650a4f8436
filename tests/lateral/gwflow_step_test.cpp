// One sub-step of the groundwater model on small grids: water balance,
// baseflow, glaciers, frozen ground, sweep counts, the progress line and
// heads read from files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "tests/lateral/gwflow_fixture.h"
#include "tests/support/test_support.h"

namespace gwflow_step_test {

using namespace gwtest;
using testsupport::CodeOf;

namespace {

testsupport::SmallGrid Small() { return testsupport::SmallGrid{.ncols = 3, .nrows = 4, .cellsize = 100.0}; }

// 4 x 3 cells, both layers conducting, leakage between them; layer 1's
// table at 0.5 to 1.45 m below the surface, 3 m of soil, so layer 2 (top
// 97.5 m) is confined; no fixed heads or inflows.
void PutClosedGrids(Model& m)
{
    const double nodata = m.small.grid.nodata;
    m.Put("[zone_grid]", Constant(1.0));
    m.Put("[elevation_model]", Constant(100.5));
    m.Put("soil_types", Constant(2.0));
    m.Put("groundwater_distance", [](int r, int c) { return -0.5 - 0.25 * (r - 1) - 0.1 * (c - 1); });
    m.Put("groundwater_recharge", Constant(0.0));
    m.Put("baseflow", Constant(0.0));
    m.Put("aquifer_thickness_1", Constant(5.0));
    m.Put("aquifer_thickness_2", Constant(10.0));
    m.Put("gw_k_x_1", Constant(1e-4));
    m.Put("gw_k_y_1", Constant(2e-4));
    m.Put("gw_k_x_2", Constant(1e-4));
    m.Put("gw_k_y_2", Constant(1e-4));
    m.Put("gw_storage_coeff_1", Constant(0.2));
    m.Put("gw_storage_coeff_2", Constant(1e-3));
    m.Put("gw_boundary_fix_h_1", Constant(nodata));
    m.Put("gw_boundary_fix_h_2", Constant(nodata));
    m.Put("gw_boundary_fix_q_1", Constant(nodata));
    m.Put("gw_boundary_fix_q_2", Constant(nodata));
    m.Put("gw_kolmation_1", Constant(1e-6));
}

// The balances are the model's own account of every cell: with the heads
// converged, storage change and exchange agree in both layers (layer 2
// stays confined, where the solver and the balance take the same storage
// coefficient), and the baseflow is layer 1's storage change handed back.
TEST(GwStep, BalanceAndBaseflowAgreeWithTheHeads)
{
    for (const int method : {1, 2}) {
        Model m(Small());
        PutClosedGrids(m);
        m.subSteps = 4;
        Section s;
        s.method = method;
        s.maxError = 1e-13;
        s.interval = 60;
        m.Build(s);
        m.Start();
        // The soil drains: the table falls by 0.5 m after the start.
        for (int r = 1; r <= 4; ++r) {
            for (int c = 1; c <= 3; ++c) m.grids["groundwater_distance"][r][c] -= 0.5;
        }
        m.Step(1);
        const double dt = m.gw->SubStepSeconds();
        ASSERT_DOUBLE_EQ(dt, 900.0);
        double** h1 = m.Grid("gw_head_1");
        double** old1 = m.Grid("gw_head_old_1");
        double** leakage = m.Grid("gw_leakage_1");
        double** baseflow = m.Grid("baseflow");
        double leaked = 0.0;
        for (int r = 1; r <= 4; ++r) {
            for (int c = 1; c <= 3; ++c) {
                EXPECT_DOUBLE_EQ(baseflow[r][c], (old1[r][c] - h1[r][c]) * 0.2 / dt);
                if (method == 1) {
                    EXPECT_NEAR(m.Grid("gw_balance1")[r][c], 0.0, 1e-7) << r << " " << c;
                    EXPECT_NEAR(m.Grid("gw_balance2")[r][c], 0.0, 1e-7) << r << " " << c;
                }
                leaked += leakage[r][c];
                ASSERT_GE(m.Grid("gw_head_old_2")[r][c], m.Grid("aquifer_upper_limit2")[r][c]);
            }
        }
        EXPECT_GT(leaked, 0.0) << "layer 2 stands higher: water rises";
        EXPECT_NE(baseflow[1][1], 0.0);
        m.Finish();
    }
}

TEST(GwStep, GlacierClosesFacesAndStopsFlows)
{
    Model m(Small());
    PutClosedGrids(m);
    m.Put("GlacierizedCells", [](int r, int c) { return r == 2 && c == 2 ? 0.3 : r == 4 && c == 3 ? 1.5 : 0.0; });
    m.Build(Section{});
    m.Start();
    m.Step(1);
    for (int layer = 1; layer <= 2; ++layer) {
        const std::string n = std::to_string(layer);
        double** tx = m.Grid("gw_transmissivity_x_" + n);
        double** ty = m.Grid("gw_transmissivity_y_" + n);
        // fraction 0.3: every face of the cell closed
        EXPECT_EQ(tx[2][2], 0.0);
        EXPECT_EQ(tx[2][1], 0.0);
        EXPECT_EQ(ty[2][2], 0.0);
        EXPECT_EQ(ty[1][2], 0.0);
        EXPECT_GT(tx[1][1], 0.0);
        // fraction 1 (clamped): no flow, no balance
        EXPECT_EQ(m.Grid("gw_flow_x_" + n)[4][3], 0.0);
        EXPECT_EQ(m.Grid("gw_flow_y_" + n)[4][3], 0.0);
        EXPECT_EQ(m.Grid("gw_balance" + n)[4][3], 0.0);
        EXPECT_EQ(m.Grid("gw_flow_x_" + n)[4][2], 0.0) << "towards the glacier";
    }
    EXPECT_EQ(m.Grid("baseflow")[4][3], 0.0);
    EXPECT_EQ(m.Grid("gw_leakage_1")[4][3], 0.0);
    m.Finish();
}

// Layer 1 loses the frozen depth (scaled) from its thickness unless it is
// full.
TEST(GwStep, FrozenGroundThinsLayerOne)
{
    struct Case {
        const char* name;
        std::string tuning;
        double distance;
        double expected;  // transmissivity in x / k
    };
    const Case cases[] = {
        {"scaling 1: b - f = 2, 1.5 of it wet", "", -0.5, 1.5},
        {"scaling 0.5: b - f/2 = 2.5, wet part 2", "[groundwater_tuning]\nfrozenDepthScaling = 0.5\n", -0.5, 2.0},
        {"full layer: whole thickness", "", 0.02, 3.0},
    };
    for (const Case& k : cases) {
        Model m(Small());
        PutClosedGrids(m);
        for (double* row : {m.grids["groundwater_distance"][1], m.grids["groundwater_distance"][2],
                            m.grids["groundwater_distance"][3], m.grids["groundwater_distance"][4]}) {
            std::fill(row + 1, row + 4, k.distance);
        }
        m.Put("ThawDepthTMod", Constant(0.0));
        m.Put("frozenSoilInGroundwater", Constant(1.0));
        Section s;
        s.tuning = k.tuning;
        m.Build(s);
        m.Start();
        m.Step(1);
        EXPECT_NEAR(m.Grid("gw_transmissivity_x_1")[2][1] / 1e-4, k.expected, 1e-9) << k.name;
        m.Finish();
    }
}

TEST(GwStep, SweepsPerMethod)
{
    struct Case {
        const char* name;
        int method, maxIterations;
        int sweeps1, sweeps2;
    };
    const Case cases[] = {
        {"point iteration stops at maxiter", 1, 3, 1, 3},
        {"row solver: one pass", 2, 100, 1, 1},
        {"another method solves nothing", 3, 100, 1, 1},
    };
    for (const Case& k : cases) {
        Model m(testsupport::SmallGrid{.ncols = 11, .nrows = 3, .cellsize = 100.0});
        PutStripGrids(m);
        if (k.method == 2) CloseAcrossTheStrip(m);
        Section s;
        s.method = k.method;
        s.maxIterations = k.maxIterations;
        m.Build(s);
        m.Start();
        m.Step(1);
        EXPECT_EQ(m.gw->LastIteration(1).sweeps, k.sweeps1) << k.name;
        EXPECT_EQ(m.gw->LastIteration(2).sweeps, k.sweeps2) << k.name;
        if (k.method == 3) {
            EXPECT_EQ(m.Grid("gw_head_2")[2][6], 100.0) << k.name;
        }
        m.Finish();
    }
}

// A fixed head holds in both methods; the point iteration also sets the
// heads at the start of this and of the last sub-step to it.
TEST(GwStep, FixedHeadsHold)
{
    for (const int method : {1, 2}) {
        Model m(testsupport::SmallGrid{.ncols = 11, .nrows = 3, .cellsize = 100.0});
        PutStripGrids(m);
        if (method == 2) CloseAcrossTheStrip(m);
        for (int r = 1; r <= 3; ++r) m.grids["gw_boundary_fix_h_2"][r][1] = 101.0;
        Section s;
        s.method = method;
        m.Build(s);
        m.Start();
        m.Step(1);
        for (int r = 1; r <= 3; ++r) {
            EXPECT_EQ(m.Grid("gw_head_2")[r][1], 101.0) << method;
            EXPECT_GT(m.Grid("gw_head_2")[r][2], m.Grid("gw_head_2")[r][10]) << method;
            if (method == 1) {
                EXPECT_EQ(m.Grid("gw_head_old_2")[r][1], 101.0);
                EXPECT_EQ(m.Grid("gw_head_old_old_2")[r][1], 101.0);
            }
        }
        m.Finish();
    }
}

// One layer: no leakance is looked up, the balance has no vertical terms.
TEST(GwStep, SingleLayer)
{
    Model m(Small());
    PutClosedGrids(m);
    m.small.table[m.IndexOf("gw_kolmation_1")].gridName = "unused";
    Section s;
    s.layers = 1;
    s.maxError = 1e-13;
    m.Build(s);
    m.Start();
    for (int r = 1; r <= 4; ++r) {
        for (int c = 1; c <= 3; ++c) m.grids["groundwater_distance"][r][c] -= 0.5;
    }
    m.Step(1);
    EXPECT_EQ(m.IndexOf("gw_head_2"), 0);
    for (int r = 1; r <= 4; ++r) {
        for (int c = 1; c <= 3; ++c) EXPECT_NEAR(m.Grid("gw_balance1")[r][c], 0.0, 1e-7) << r << " " << c;
    }
    EXPECT_NE(m.Grid("gw_flow_x_1")[1][1], 0.0);
    m.Finish();
}

// The log lines at a log interval of one hour, and none at midnight with
// an interval of a day.
TEST(GwStep, ProgressLine)
{
    for (const int method : {1, 2}) {
        for (const int interval : {1, 24}) {
            Model m(testsupport::SmallGrid{.ncols = 11, .nrows = 3, .cellsize = 100.0});
            PutStripGrids(m);
            if (method == 2) CloseAcrossTheStrip(m);
            m.small.settings.outputInterval = interval;
            Section s;
            s.method = method;
            m.Build(s);
            m.Start();
            m.Step(1);
            const int sweeps = m.gw->LastIteration(2).sweeps;
            m.Finish();
            std::vector<std::string> lines;
            for (const std::string& line : m.small.Messages()) {
                if (line.find("GWlevel") != std::string::npos) lines.push_back(line);
            }
            if (interval == 24) {
                EXPECT_TRUE(lines.empty()) << method;
                continue;
            }
            ASSERT_EQ(lines.size(), 2u) << method;
            const std::string head = "\t<line level=\"4\" description= \"GWlevel 2, MPI-rank 0, Steps ";
            if (method == 2) {
                EXPECT_EQ(lines[1], head + "\"/>");
                continue;
            }
            EXPECT_EQ(lines[1].rfind(head + std::to_string(sweeps) + " err ", 0), 0u) << lines[1];
            const std::string tail = ", SOR 1, osc. at 0 points (av: 0, max 0)\"/>";
            EXPECT_EQ(lines[1].substr(lines[1].size() - tail.size()), tail) << lines[1];
        }
    }
}

// A head grid of 11 x 3 cells holding 100 + its row; `centre` replaces the
// value of row 2, column 6 when given.
std::string HeadGrid(const std::string& centre = {})
{
    std::string text = "ncols 11\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n";
    for (int r = 1; r <= 3; ++r) {
        for (int c = 1; c <= 11; ++c) {
            text += (c == 1 ? "" : " ") + (r == 2 && c == 6 && !centre.empty() ? centre : std::to_string(100 + r));
        }
        text += "\n";
    }
    return text;
}

// Heads read from files (grid read parameter 1); an output of the same
// name would overwrite them.
TEST(GwStep, HeadsFromFiles)
{
    for (const int code : {0, 1}) {
        Model m(testsupport::SmallGrid{.ncols = 11, .nrows = 3, .cellsize = 100.0});
        m.small.WorkInFolder();
        for (const char* file : {"heads1.asc", "heads1_old.asc", "heads2.asc", "heads2_old.asc"}) {
            testsupport::WriteFile(m.small.file(file), HeadGrid());
        }
        PutStripGrids(m);
        Section s;
        s.readGrids = 1;
        s.headCode = code;
        if (code == 1) {
            EXPECT_EQ(CodeOf([&] { m.Build(s); }), err::kOutputOverwritesInput);
            continue;
        }
        m.Build(s);
        EXPECT_DOUBLE_EQ(m.Grid("gw_head_2")[3][5], 103.0);
        EXPECT_DOUBLE_EQ(m.Grid("gw_head_old_1")[1][5], 101.0);
        m.Finish();
    }
}

// A start head beyond any elevation (1e300 m drove the heads to 3.5e306 m
// after a step) stops the start-up, before the first step.
TEST(GwStep, StartHeadsBeyondAnyElevationStopTheStartUp)
{
    for (const char* file : {"heads1.asc", "heads2_old.asc"}) {
        SCOPED_TRACE(file);
        Model m(testsupport::SmallGrid{.ncols = 11, .nrows = 3, .cellsize = 100.0});
        m.small.WorkInFolder();
        for (const char* name : {"heads1.asc", "heads1_old.asc", "heads2.asc", "heads2_old.asc"}) {
            testsupport::WriteFile(m.small.file(name), HeadGrid(std::string(name) == file ? "1e300" : ""));
        }
        PutStripGrids(m);
        Section s;
        s.readGrids = 1;
        EXPECT_EQ(CodeOf([&] { m.Build(s); }), err::kControlValue);
    }
}

// Whether the log holds a message line with every piece of `pieces`.
bool LoggedWith(Model& m, const std::vector<std::string>& pieces)
{
    for (const std::string& line : m.small.Messages()) {
        bool all = true;
        for (const std::string& piece : pieces) all = all && line.find(piece) != std::string::npos;
        if (all) return true;
    }
    return false;
}

// The row solver takes the exchange across rows explicitly. On 21 rows of
// 100 m between fixed heads in the first and last row, T = 0.01 m²/s,
// hourly: with S = 0.002 (T dt / (S dy²) = 1.8) the heads would swing wider
// every hour, so the start-up stops naming the layer, the number and its
// limit; with S = 0.02 (0.18) the heads stay between the boundary and the
// rise the recharge gives, day after day.
TEST(GwStep, RowSolverAcrossRowsStableOrRefused)
{
    for (const double storage : {0.002, 0.02}) {
        SCOPED_TRACE(storage);
        Model m(testsupport::SmallGrid{.ncols = 3, .nrows = 21, .cellsize = 100.0});
        PutStripGrids(m, true);
        for (int r = 1; r <= 21; ++r) {
            for (int c = 1; c <= 3; ++c) {
                m.grids["gw_k_x_2"][r][c] = 1e-3;
                m.grids["gw_k_y_2"][r][c] = 1e-3;
                m.grids["gw_storage_coeff_2"][r][c] = storage;
            }
        }
        Section s;
        s.method = 2;
        s.interval = 60;
        if (storage < 0.01) {
            EXPECT_EQ(CodeOf([&] { m.Build(s); }), err::kControlValue);
            EXPECT_TRUE(LoggedWith(m, {"method 2 is unstable in layer 2: T dt / (S dy^2) is 1.8 at row 2, column 1",
                                       "allows at most 0.5"}));
            continue;
        }
        m.Build(s);
        m.Start();
        for (int hour = 1; hour <= 96; ++hour) m.Step(hour);
        for (int r = 1; r <= 21; ++r) {
            for (int c = 1; c <= 3; ++c) {
                const double h = m.Grid("gw_head_2")[r][c];
                EXPECT_GE(h, 100.0 - 1e-9) << r << " " << c;
                EXPECT_LE(h, 100.5) << r << " " << c;
            }
        }
        m.Finish();
    }
}

// A head that runs away (here a cell that conducts nothing, stores 1e-6
// and takes a fixed inflow of 0.5 m/s) stops the run after the sub-step
// beyond +-1e5 m, naming the layer and the cell, with either method.
TEST(GwStep, AHeadBeyondAnyAquiferStopsTheRun)
{
    for (const int method : {1, 2}) {
        SCOPED_TRACE(method);
        Model m(testsupport::SmallGrid{.ncols = 11, .nrows = 3, .cellsize = 100.0});
        PutStripGrids(m);
        CloseAcrossTheStrip(m);
        m.grids["gw_k_x_2"][2][6] = 0.0;
        m.grids["gw_storage_coeff_2"][2][6] = 1e-6;
        m.grids["gw_boundary_fix_q_2"][2][6] = 0.5;
        Section s;
        s.method = method;
        m.Build(s);
        m.Start();
        EXPECT_EQ(CodeOf([&] { m.Step(1); }), err::kControlValue);
        EXPECT_TRUE(LoggedWith(m, {"the head of layer 2 at row 2, column 6 is ", "beyond +-100000 m"}));
    }
}

}  // namespace

}  // namespace gwflow_step_test
