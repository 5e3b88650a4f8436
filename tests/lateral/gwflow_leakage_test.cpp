// Leakage between two confined layers whose exchange over a sub-step can be
// larger than their storage takes: the strip of gwflow_strip_test.cpp
// (layer 2 between fixed heads of 100 m, T = 1e-3 m²/s) with a third layer
// of 10 m below it that does not conduct and receives a fixed inflow
// q = 1e-8 m/s in columns 2..10, hourly sub-steps, leakance 1e-7 1/s. At
// the steady state layer 3 hands q up through the leakance, h3 - h2 =
// q / leakance = 0.1 m, and layer 2 carries the strip's analytic solution
// 100 + q x (L - x) / (2 T).
//
// One explicit sub-step moves h3 - h2 by dt leakance (1/S2 + 1/S3) times
// itself; with S2 = 1e-4 and S3 = 1e-3 that is 3.96, and an exchange taken
// from the heads of the sub-step before flips the difference every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "tests/lateral/gwflow_fixture.h"

namespace gwflow_leakage_test {

using namespace gwtest;

namespace {

constexpr double kInflow = 1e-8;    // [m/s] into layer 3
constexpr double kLeakance = 1e-7;  // [1/s] between layers 2 and 3
constexpr double kT = 1e-3;         // [m²/s] layer 2
constexpr double kLength = 1000.0;  // [m] between the fixed heads
constexpr int kSteps = 240;         // hours

// The heads of row 2 after a step, columns 1..11.
struct Heads {
    double h2[12] = {};
    double h3[12] = {};
};

// The strip with a third layer; s2 and s3 the storage coefficients.
void PutThreeLayers(Model& m, double s2, double s3)
{
    const double nodata = m.small.grid.nodata;
    PutStripGrids(m);
    for (int r = 1; r <= m.small.grid.nrows; ++r) {
        for (int c = 1; c <= m.small.grid.ncols; ++c) {
            m.grids["gw_storage_coeff_2"][r][c] = s2;
            m.grids["gw_boundary_fix_q_2"][r][c] = nodata;
        }
    }
    const int length = m.small.grid.ncols;
    m.Put("aquifer_thickness_3", Constant(10.0));
    m.Put("gw_k_x_3", Constant(0.0));
    m.Put("gw_k_y_3", Constant(0.0));
    m.Put("gw_storage_coeff_3", Constant(s3));
    m.Put("gw_boundary_fix_h_3", Constant(nodata));
    m.Put("gw_boundary_fix_q_3", [=](int, int c) { return c == 1 || c == length ? nodata : kInflow; });
    m.Put("gw_kolmation_2", Constant(kLeakance));
}

Section Hourly(double alpha, int method = 1)
{
    Section s;
    s.interval = 60;
    s.layers = 3;
    s.alpha = alpha;
    s.method = method;
    return s;
}

// Runs kSteps hourly steps; the heads after each, and the balances of the
// last step in `balance2` and `balance3` (row 2).
std::vector<Heads> RunStrip(double s2, double s3, double alpha, Heads* balances = nullptr, int count = kSteps)
{
    Model m(testsupport::SmallGrid{.ncols = 11, .nrows = 3, .cellsize = 100.0});
    PutThreeLayers(m, s2, s3);
    m.Build(Hourly(alpha));
    m.Start();
    std::vector<Heads> steps;
    for (int step = 1; step <= count; ++step) {
        const ModelDate date{2020, 1, 1 + (step - 1) / 24, (step - 1) % 24, 0};
        m.gw->StartTimeStep(date, 0);
        m.gw->RunTimeStep(date, 1);
        Heads heads;
        double** h2 = m.Grid("gw_head_2");
        double** h3 = m.Grid("gw_head_3");
        for (int c = 1; c <= 11; ++c) {
            heads.h2[c] = h2[2][c];
            heads.h3[c] = h3[2][c];
        }
        steps.push_back(heads);
    }
    if (balances != nullptr) {
        for (int c = 1; c <= 11; ++c) {
            balances->h2[c] = m.Grid("gw_balance2")[2][c];
            balances->h3[c] = m.Grid("gw_balance3")[2][c];
        }
    }
    m.Finish();
    return steps;
}

struct LeakageCase {
    const char* name;
    double s2;
    double s3;
    double alpha;
    int steps;  // to the steady state within the tolerances
};

class Leakage : public ::testing::TestWithParam<LeakageCase> {};

TEST_P(Leakage, SettlesWithoutAlternating)
{
    const LeakageCase& k = GetParam();
    Heads balances;
    const std::vector<Heads> steps = RunStrip(k.s2, k.s3, k.alpha, &balances, k.steps);

    // No two successive changes of h3 - h2 in column 6 of opposite sign,
    // both above 1e-4 m.
    for (size_t i = 2; i < steps.size(); ++i) {
        const auto difference = [&](size_t j) { return steps[j].h3[6] - steps[j].h2[6]; };
        const double before = difference(i - 1) - difference(i - 2);
        const double now = difference(i) - difference(i - 1);
        EXPECT_FALSE((before > 1e-4 && now < -1e-4) || (before < -1e-4 && now > 1e-4))
            << "step " << i + 1 << ": " << before << " then " << now;
    }
    const Heads& last = steps.back();
    for (int c = 2; c <= 10; ++c) {
        const double x = (c - 1) * 100.0;
        EXPECT_NEAR(last.h3[c] - last.h2[c], kInflow / kLeakance, 1e-3) << "column " << c;
        EXPECT_NEAR(last.h2[c], 100.0 + kInflow * x * (kLength - x) / (2.0 * kT), 5e-3) << "column " << c;
        // The balance takes the exchange both layers took: layer 3 shows
        // its fixed inflow of the step (not counted), layer 2 nothing.
        EXPECT_NEAR(balances.h3[c], kInflow * 3600.0 * 1000.0, 1e-6) << "column " << c;
        EXPECT_NEAR(balances.h2[c], 0.0, 1e-6) << "column " << c;
    }
}

// Factor dt leakance (1/S2 + 1/S3): 0.72 (explicit), 3.96, 36.7 and 72.
// With S2 = S3 = 1e-3 the strip stores ten times the water of S2 = 1e-4
// and takes three times as long to its steady state.
INSTANTIATE_TEST_SUITE_P(Factors, Leakage,
                         ::testing::Values(LeakageCase{"Explicit072", 1e-3, 1e-3, 1.0, 3 * kSteps},
                                           LeakageCase{"Factor396", 1e-4, 1e-3, 1.0, kSteps},
                                           LeakageCase{"Factor396HalfWeight", 1e-4, 1e-3, 0.5, kSteps},
                                           LeakageCase{"Factor367", 1e-5, 1e-3, 1.0, kSteps},
                                           LeakageCase{"Factor72", 1e-5, 1e-5, 1.0, kSteps},
                                           LeakageCase{"LowerLayerSmall", 1e-3, 1e-5, 1.0, 3 * kSteps}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the factor is at most 1 the exchange is the explicit one of the
// heads of the sub-step before, as it always was: the heads of row 2 after
// 240 steps with S2 = S3 = 1e-3, as that exchange gave them (with the
// conservative pass that ends the sweeps, which moved them by 1e-9 m).
TEST(LeakageExplicit, HeadsAsBefore)
{
    // clang-format off
    constexpr double kH2[12] = {0, 0x1.9p+6, 0x1.91c5d14a72a62p+6, 0x1.9325eb27cc843p+6, 0x1.9420eb70aea24p+6, 0x1.94b74f6990ae5p+6, 0x1.94e9677fabe08p+6, 0x1.94b74f699056cp+6, 0x1.9420eb70adfbbp+6, 0x1.9325eb27cba4bp+6, 0x1.91c5d14a71bb3p+6, 0x1.9p+6};
    constexpr double kH3[12] = {0, 0x1.9p+6, 0x1.922bdf9d698a9p+6, 0x1.938baa066d7c1p+6, 0x1.94866b4121108p+6, 0x1.951ca6be17ed7p+6, 0x1.954eb0e109649p+6, 0x1.951ca6be17934p+6, 0x1.94866b4120645p+6, 0x1.938baa066c93fp+6, 0x1.922bdf9d6895bp+6, 0x1.9p+6};
    // clang-format on
    const Heads last = RunStrip(1e-3, 1e-3, 1.0).back();
    for (int c = 1; c <= 11; ++c) {
        EXPECT_EQ(last.h2[c], kH2[c]) << "column " << c;
        EXPECT_EQ(last.h3[c], kH3[c]) << "column " << c;
    }
}

// The row solver takes no leakage: a leakance above 0 between layers is
// reported once at start-up.
TEST(LeakageRowSolver, WarnsThatTheLayersStayApart)
{
    const std::string warning =
        testsupport::DiagLine(2, "in modul groundwater_flow: method 2 exchanges no water between layers, but the grid "
                    "gw_kolmation_2 holds a leakance above 0; the layers stay apart");
    for (const double leakance : {kLeakance, 0.0}) {
        Model m(testsupport::SmallGrid{.ncols = 11, .nrows = 3, .cellsize = 100.0});
        PutThreeLayers(m, 1e-3, 1e-3);
        for (int r = 1; r <= 3; ++r) {
            for (int c = 1; c <= 11; ++c) m.grids["gw_kolmation_2"][r][c] = leakance;
        }
        m.Build(Hourly(1.0, 2));
        const auto lines = m.small.Messages();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), warning), leakance > 0.0 ? 1 : 0) << leakance;
        m.Finish();
    }
}

}  // namespace

}  // namespace gwflow_leakage_test
