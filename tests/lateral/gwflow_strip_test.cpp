// The groundwater model against the analytic solution of a confined strip
// between fixed heads with uniform recharge:
//   h(x) = 100 + q x (L - x) / (2 T),  T = 1e-3 m²/s, L = 1000 m, q = 1e-8 m/s,
// which the three-point scheme reproduces exactly at the cell centres. One
// sub-step of a day is one backward-Euler step from h = 100; after 40 days
// the strip is at its steady state.
#include <gtest/gtest.h>

#include <cmath>
#include <omp.h>

#include "frame/parallel.h"
#include "tests/lateral/gwflow_fixture.h"

namespace gwflow_strip_test {

using namespace gwtest;

namespace {

// Heads in columns 2..6 (symmetric about column 6).
// Rounded to 1e-9 m from an independent solution of the system.
constexpr double kAfterOneDay[] = {100.228637498, 100.383737670, 100.483251924, 100.538698113, 100.556493621};
constexpr double kSteady[] = {100.45, 100.8, 101.05, 101.2, 101.25};
constexpr double kRechargeBalance = 0.864;  // [mm] q dt 1000

struct StripCase {
    const char* name;
    int method;
    double relaxation;
    double headTolerance;  // [m] after one day
    bool turned;
};

class Strip : public ::testing::TestWithParam<StripCase> {};

// The head of layer 2 at distance index x (1..11) along the strip, in
// every cross row.
void ExpectHeads(Model& m, bool turned, const double* expected, double tolerance, const char* when)
{
    double** h = m.Grid("gw_head_2");
    const int across = turned ? m.small.grid.ncols : m.small.grid.nrows;
    for (int i = 1; i <= across; ++i) {
        for (int x = 2; x <= 10; ++x) {
            const int mirror = x <= 6 ? x : 12 - x;
            const double value = turned ? h[x][i] : h[i][x];
            EXPECT_NEAR(value, expected[mirror - 2], tolerance) << when << " row/column " << i << " at " << x;
        }
    }
}

void ExpectBalances(Model& m, bool turned, double boundary, double tolerance, const char* when)
{
    double** b = m.Grid("gw_balance2");
    const int across = turned ? m.small.grid.ncols : m.small.grid.nrows;
    for (int i = 1; i <= across; ++i) {
        for (int x = 1; x <= 11; ++x) {
            const double value = turned ? b[x][i] : b[i][x];
            if (x == 1 || x == 11) {
                EXPECT_NEAR(value, boundary, tolerance) << when << " at " << x;
            } else {
                EXPECT_NEAR(value, kRechargeBalance, 1e-6) << when << " at " << x;
            }
        }
    }
}

TEST_P(Strip, MatchesTheAnalyticSolution)
{
    const StripCase& k = GetParam();
    testsupport::SmallGrid grid{.ncols = 11, .nrows = 3, .cellsize = 100.0};
    if (k.turned) std::swap(grid.ncols, grid.nrows);
    Model m(grid);
    PutStripGrids(m, k.turned);
    if (k.method == 2) CloseAcrossTheStrip(m);
    Section s;
    s.method = k.method;
    s.relaxation = k.relaxation;
    m.Build(s);
    ASSERT_TRUE(m.gw->IsActive());
    m.Start();

    m.Step(1);
    ExpectHeads(m, k.turned, kAfterOneDay, k.headTolerance, "day 1");
    ExpectBalances(m, k.turned, -1.975428, 1e-5, "day 1");
    for (int day = 2; day <= 40; ++day) m.Step(day);
    ExpectHeads(m, k.turned, kSteady, 1e-6, "day 40");
    ExpectBalances(m, k.turned, -3.888, 1e-5, "day 40");

    // Layer 1 does not conduct and receives nothing: its head stays at the
    // table, and nothing flows back to the soil.
    double** h1 = m.Grid("gw_head_1");
    double** baseflow = m.Grid("baseflow");
    for (int r = 1; r <= grid.nrows; ++r) {
        for (int c = 1; c <= grid.ncols; ++c) {
            EXPECT_DOUBLE_EQ(h1[r][c], 100.0);
            EXPECT_NEAR(baseflow[r][c], 0.0, 1e-18);
        }
    }
    m.Finish();
}

INSTANTIATE_TEST_SUITE_P(Methods, Strip,
                         ::testing::Values(StripCase{"PointIteration", 1, 1.0, 1e-7, false},
                                           StripCase{"PointIterationAdaptive", 1, -1.0, 1e-7, false},
                                           StripCase{"PointIterationTurned", 1, 1.0, 1e-7, true},
                                           StripCase{"RowSolver", 2, 1.0, 1e-8, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// With module switch 3 a zone border across the strip (columns 1..6 zone 1,
// 7..11 zone 2) closes the faces between them: each half fills up from its
// recharge towards the closed end, and nothing crosses the border.
TEST(StripZones, ABorderAcrossTheStripClosesIt)
{
    for (const int method : {1, 2}) {
        Model m(testsupport::SmallGrid{.ncols = 11, .nrows = 3, .cellsize = 100.0});
        PutStripGrids(m);
        if (method == 2) CloseAcrossTheStrip(m);
        m.small.table[1].data = m.store.NewGrid(0.0);
        for (int r = 1; r <= 3; ++r) {
            for (int c = 1; c <= 11; ++c) m.small.table[1].data[r][c] = c <= 6 ? 1.0 : 2.0;
        }
        Section s;
        s.moduleSwitch = 3;
        s.method = method;
        m.Build(s);
        m.Start();
        for (int day = 1; day <= 3; ++day) m.Step(day);
        double** tx = m.Grid("gw_transmissivity_x_2");
        double** flow = m.Grid("gw_flow_x_2");
        double** h = m.Grid("gw_head_2");
        for (int r = 1; r <= 3; ++r) {
            EXPECT_EQ(tx[r][6], 0.0) << method;
            EXPECT_EQ(flow[r][6], 0.0) << method;
            EXPECT_GT(tx[r][5], 0.0) << method;
            // each half rises from its fixed head to the closed border
            for (int c = 2; c <= 6; ++c) EXPECT_GT(h[r][c], h[r][c - 1]) << method << " column " << c;
            for (int c = 7; c <= 10; ++c) EXPECT_GT(h[r][c], h[r][c + 1]) << method << " column " << c;
        }
        m.Finish();
    }
}

}  // namespace

}  // namespace gwflow_strip_test
