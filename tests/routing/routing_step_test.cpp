// The routing step of one stretch (subbasin 20 at position 2, its tributary
// 10 at position 1, a third subbasin 30 at position 3): the delay line with
// its gap fill and side store, the convergence of the storages, the mixing
// of a sum of tributaries and the unrouted pass of a flagged position.
#include "routing/routingclass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace routing_step_test {

namespace {

// The tributary channel of the routing basin fixture: k_main 2 h.
const routing::ChannelValues kChannel{2, 1, 10, 100, 2, 30, 20, 0.001, 1400, 1.0};
const routing::TableBounds kBounds{100.0, 110.0, 1, 1};  // [l/s/km2], hourly steps
constexpr int kTracers = 1;

// A stretch of subbasin 20 with one channel and the flow arrays it works on.
struct Stretch {
    std::vector<std::vector<double>> input;                 // [tracer][position]
    std::vector<std::vector<std::vector<double>>> sub;      // [tracer][sub-interval][position]
    std::vector<std::vector<std::vector<double>>> lines;    // [tracer][position][..]
    std::vector<double> cells{2.0, 0.5, 0.5, 0.5};          // basin area, shares of 10, 20, 30
    std::vector<double> factors{1.0, 1.0, 1.0, 2.0};
    std::vector<int> positionOf = std::vector<int>(31, 0);
    std::vector<double> decay{1.0, 1.0};
    ConnectionFlagMap flags;
    routingclass stretch;

    explicit Stretch(ChannelKind kind, std::vector<int> members = {}) : stretch(Setup(kind))
    {
        positionOf[10] = 1;
        positionOf[20] = 2;
        positionOf[30] = 3;
        input.assign(kTracers + 1, std::vector<double>(5, 0.0));
        sub.assign(kTracers + 1, std::vector<std::vector<double>>(2, std::vector<double>(5, 0.0)));
        lines.assign(kTracers + 1, std::vector<std::vector<double>>(5));
        stretch.BuildWQTable(1, kind, 10, members, kChannel, kBounds, true);
        // One sub-channel, delays of 2 and 1 sub-intervals, no flood plain.
        routingclass::Channel& channel = stretch.MutableChannel(1);
        channel.table.subChannels = 1;
        channel.table.delta = {0, 2, 1};
        channel.table.floodShare = {0.0, 0.0, 0.0};
        stretch.CheckSubbasinArea(cells, factors, positionOf.data());
    }

    static StretchSetup Setup(ChannelKind kind)
    {
        StretchSetup setup;
        setup.code = 20;
        setup.position = 2;
        setup.subbasinCount = 3;
        setup.area = 1.0;  // the catchment, as the cells give it
        setup.stepMinutes = 60.0;
        setup.tracerCount = kTracers;
        (kind == ChannelKind::TributarySum ? setup.tributarySums : setup.tributaries) = 1;
        return setup;
    }

    // Fills the line of position 1 with `water` and the storages from it.
    void Start(double water)
    {
        input[0][1] = water;
        RoutingFlows flows;
        flows.input = &input;
        flows.subInput = &sub;
        flows.lines = &lines;
        flows.cells = cells.data();
        flows.factors = factors.data();
        flows.positionOf = positionOf.data();
        flows.connectionFlags = &flags;
        flows.decayPerSubInterval = &decay;
        stretch.AllocFlowArrays(flows);
        stretch.InitChannelStorages();
    }

    // One step with `water` and `tracer` from 10 and no runoff of 20 itself.
    void Step(double water, double tracer = 0.0)
    {
        sub[0][1][1] = water;
        sub[1][1][1] = tracer;
        sub[0][1][2] = 0.0;
        sub[1][1][2] = 0.0;
        stretch.RouteStep(2000, 1, 1, 1, 0, 0, 1);
    }

    const routingclass::Channel& Channel() { return stretch.MutableChannel(1); }
    double Line(int p) const { return lines[0][1][static_cast<size_t>(p)]; }
};

}  // namespace

TEST(DelayLine, GrowingAndShrinkingDelay)
{
    Stretch s(ChannelKind::Tributary);
    s.Start(0.1);
    EXPECT_EQ(s.Channel().lineEnd[1], 3);

    // 5 mm: delay 1, the inflow lands on water still in the line.
    s.Step(5.0);
    EXPECT_DOUBLE_EQ(s.Channel().sideStore[0][1], 0.1);
    EXPECT_DOUBLE_EQ(s.Line(1), 0.1);
    EXPECT_DOUBLE_EQ(s.Line(2), 5.0);
    EXPECT_DOUBLE_EQ(s.Line(3), 0.1);
    EXPECT_EQ(s.Channel().lineEnd[1], 2);

    // 0.2 mm: delay 2 again, the gap of one position is filled with 0.2.
    s.Step(0.2);
    EXPECT_NEAR(s.Channel().sideStore[0][1], -0.1, 1e-15);
    EXPECT_DOUBLE_EQ(s.Line(1), 5.0);
    EXPECT_DOUBLE_EQ(s.Line(2), 0.2);
    EXPECT_DOUBLE_EQ(s.Line(3), 0.2);
    EXPECT_EQ(s.Channel().lineEnd[1], 3);
}

TEST(DelayLine, ConstantInflowPassesDelayAndStorage)
{
    // One store, K = e^(-1/2): nothing while the water is in the delay, then
    // 1 - K^j; the stretch takes half of it (10 is half its catchment).
    Stretch s(ChannelKind::Tributary);
    s.Start(0.0);
    const double K = std::exp(-0.5);
    for (int step = 1; step <= 60; ++step) {
        s.Step(1.0);
        const double expected = step < 2 ? 0.0 : 1.0 - std::pow(K, step - 1);
        ASSERT_NEAR(s.Channel().outflow[1][1], expected, 1e-12) << "step " << step;
        ASSERT_NEAR(s.input[0][2], 0.5 * expected, 1e-12) << "step " << step;
        ASSERT_NEAR(s.sub[0][1][2], 0.5 * expected, 1e-12) << "step " << step;
    }
    EXPECT_NEAR(s.input[0][2], 0.5, 1e-12);
}

TEST(DelayLine, TracersDecayInTheLineOnly)
{
    // Concentration 8, factor 0.5 per sub-interval and delta 1: each step in
    // the line halves it; the outflow carries the inflow's concentration.
    Stretch s(ChannelKind::Tributary);
    s.decay = {1.0, 0.5};
    s.Start(1.0);
    s.Step(1.0, 8.0);
    EXPECT_DOUBLE_EQ(s.lines[1][1][2], 4.0);
    s.Step(1.0, 8.0);
    EXPECT_DOUBLE_EQ(s.lines[1][1][1], 2.0);
    EXPECT_DOUBLE_EQ(s.lines[1][1][2], 4.0);
    EXPECT_DOUBLE_EQ(s.input[1][2], 8.0);
}

TEST(SumOfTributaries, MixesByCellsOverFactor)
{
    // Weights: 10 0.5/1, 30 0.5/2.
    struct Case {
        const char* name;
        double water10, water30, conc10, conc30;
        double water, conc;
    };
    const Case cases[] = {
        {"both flowing", 2.0, 4.0, 1.0, 3.0, (0.5 * 2 + 0.25 * 4) / 0.75, (0.5 * 2 * 1 + 0.25 * 4 * 3) / 2.0},
        {"only 30", 0.0, 3.0, 7.0, 2.0, 0.25 * 3 / 0.75, 2.0},
        {"no water", 0.0, 0.0, 1.0, 3.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stretch s(ChannelKind::TributarySum, {30});
        s.Start(0.0);
        s.sub[0][1][3] = c.water30;
        s.sub[1][1][3] = c.conc30;
        s.Step(c.water10, c.conc10);
        EXPECT_NEAR(s.sub[0][1][1], c.water, 1e-12);
        EXPECT_NEAR(s.sub[1][1][1], c.conc, 1e-12);
    }
}

TEST(ConnectionFlag, PassesTheInflowUnrouted)
{
    struct Case {
        const char* name;
        int flag;
        double outlet;  // stretch input after one step of 3 mm
    };
    const Case cases[] = {
        {"flag set", 1, 0.5 * 3.0},
        {"flag 0", 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stretch s(ChannelKind::Tributary);
        s.flags[1] = c.flag;
        s.Start(0.0);
        s.Step(3.0, 4.0);
        EXPECT_DOUBLE_EQ(s.input[0][2], c.outlet);
        if (c.flag != 0) {
            EXPECT_DOUBLE_EQ(s.input[1][2], 4.0);
        }
    }
}

}  // namespace routing_step_test
