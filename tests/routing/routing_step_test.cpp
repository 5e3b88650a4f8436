// The routing step of one stretch (subbasin 20 at position 2, its tributary
// 10 at position 1, a third subbasin 30 at position 3): the delay line that
// keeps its water when the delay changes, the convergence of the storages, the mixing
// of a sum of tributaries and the unrouted pass of a flagged position.
#include "routing/routingclass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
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

TEST(DelayLine, GrowingAndShrinkingDelayKeepTheWater)
{
    Stretch s(ChannelKind::Tributary);
    s.Start(0.1);
    EXPECT_EQ(s.Channel().lineEnd[1], 3);

    // 5 mm: delay 1; the 0.1 still in the line where the inflow now lands
    // is added onto it (0.1 leaves, 5.1 follows).
    s.Step(5.0);
    EXPECT_DOUBLE_EQ(s.Line(1), 0.1);
    EXPECT_DOUBLE_EQ(s.Line(2), 5.1);
    EXPECT_EQ(s.Channel().lineEnd[1], 2);

    // 0.2 mm: delay 2 again; the inflow is spread over the gap and its own
    // position, 0.1 each.
    s.Step(0.2);
    EXPECT_DOUBLE_EQ(s.Line(1), 5.1);
    EXPECT_DOUBLE_EQ(s.Line(2), 0.1);
    EXPECT_DOUBLE_EQ(s.Line(3), 0.1);
    EXPECT_EQ(s.Channel().lineEnd[1], 3);
}

namespace {

// A channel of 21 table rows, 4 sub-intervals and 2 sub-channels whose rows
// have the delays `delays` (index 1..21), both storages of k = 2 h.
struct WideChannel {
    static constexpr int kRows = 21;
    static constexpr int kSub = 4;
    std::vector<std::vector<double>> input;
    std::vector<std::vector<std::vector<double>>> sub;
    std::vector<std::vector<std::vector<double>>> lines;
    std::vector<double> cells{2.0, 0.5, 0.5};
    std::vector<double> factors{1.0, 1.0, 1.0};
    std::vector<int> positionOf = std::vector<int>(21, 0);
    std::vector<double> decay{1.0, 1.0};
    ConnectionFlagMap flags;
    routingclass stretch;

    // Storage constants [h] of the mean channel and the flood plain: the
    // fixture's mean channel's for both unless given.
    WideChannel(const std::vector<int>& delays, const std::vector<double>& shares, double kMain = kChannel[0],
                double kFlood = kChannel[0])
        : stretch(Setup())
    {
        positionOf[10] = 1;
        positionOf[20] = 2;
        input.assign(kTracers + 1, std::vector<double>(3, 0.0));
        sub.assign(kTracers + 1, std::vector<std::vector<double>>(kSub + 1, std::vector<double>(3, 0.0)));
        lines.assign(kTracers + 1, std::vector<std::vector<double>>(3));
        routing::ChannelValues values = kChannel;
        values[0] = kMain;
        values[1] = kFlood;
        stretch.BuildWQTable(1, ChannelKind::Tributary, 10, {}, values, {1.0, 10000.0, kRows - 1, kSub}, true);
        routingclass::Channel& channel = stretch.MutableChannel(1);
        channel.table.subChannels = 2;
        channel.table.delta = delays;
        channel.table.floodShare = shares;
        channel.table.maxDelta = *std::max_element(delays.begin(), delays.end());
        stretch.CheckSubbasinArea(cells, factors, positionOf.data());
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
        for (auto& line : lines[0]) std::fill(line.begin(), line.end(), 0.0);
        stretch.InitChannelStorages();
    }

    static StretchSetup Setup()
    {
        StretchSetup setup;
        setup.code = 20;
        setup.position = 2;
        setup.subbasinCount = 2;
        setup.area = 1.0;
        setup.stepMinutes = 60.0;
        setup.subIntervals = kSub;
        setup.tracerCount = kTracers;
        setup.tributaries = 1;
        return setup;
    }

    const routingclass::Channel& Channel() { return stretch.MutableChannel(1); }
    // [mm per step] a flow of row `row`: halfway up its interval.
    double FlowOfRow(int row) const
    {
        const routing::WQTable& t = stretch.GetChannel(1).table;
        return t.qmm[static_cast<size_t>(row)] * std::exp(t.dlog / 2.0);
    }
    // One step with these inflows of 10 (and their concentrations; 20
    // itself gives nothing); returns what the channel let out over the
    // step's sub-intervals.
    double Step(const std::vector<double>& water, const std::vector<double>& tracer = {})
    {
        for (int s = 1; s <= kSub; ++s) {
            const auto si = static_cast<size_t>(s);
            sub[0][si][1] = water[si];
            sub[1][si][1] = tracer.empty() ? 0.0 : tracer[si];
            sub[0][si][2] = 0.0;
            sub[1][si][2] = 0.0;
        }
        stretch.RouteStep(2000, 1, 1, 1, 0, 0, 1);
        double out = 0.0;
        for (int s = 1; s <= kSub; ++s) out += Channel().outflow[1][static_cast<size_t>(s)];
        return out;
    }
    // The tracer mass the channel let out in the last step: its outflow
    // at the concentration the stretch received it with.
    double TracerOut()
    {
        double mass = 0.0;
        for (int s = 1; s <= kSub; ++s) {
            const auto si = static_cast<size_t>(s);
            mass += Channel().outflow[1][si] * sub[1][si][2];
        }
        return mass;
    }
};

// Delays that differ from row to row and flood shares, drawn by `random`.
void RandomRows(std::mt19937& random, std::vector<int>& delays, std::vector<double>& shares)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    delays.assign(WideChannel::kRows + 1, 0);
    shares.assign(WideChannel::kRows + 1, 0.0);
    for (int r = 1; r <= WideChannel::kRows; ++r) {
        delays[static_cast<size_t>(r)] = static_cast<int>(random() % 11);
        shares[static_cast<size_t>(r)] = unit(random);
    }
}

// The inflows of one step whose largest falls into `row`, some below it.
std::vector<double> InflowsOfRow(std::mt19937& random, const WideChannel& c, int row)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> water(WideChannel::kSub + 1, 0.0);
    const double largest = c.FlowOfRow(row);
    for (int s = 1; s <= WideChannel::kSub; ++s) water[static_cast<size_t>(s)] = largest * unit(random);
    water[1 + random() % WideChannel::kSub] = largest;
    return water;
}

}  // namespace

TEST(DelayLine, RandomDelaysBalanceAfterEveryStep)
{
    // Delays that differ from row to row, flood shares that do not matter
    // for the balance (both storages alike); every step's largest inflow
    // falls into a row of another delay than the step before, so the line
    // shrinks and grows and its parcels are moved and spread. A tracer
    // whose concentration changes with every sub-interval balances too:
    // each parcel keeps its own concentration, the storages theirs.
    std::mt19937 random(91);
    std::vector<int> delays;
    std::vector<double> shares;
    RandomRows(random, delays, shares);
    WideChannel c(delays, shares);
    std::uniform_real_distribution<double> concentration(0.0, 50.0);
    double in = 0.0;
    double out = 0.0;
    double mass = 0.0;     // the tracer's, entered
    double massOut = 0.0;  // and let out
    int previousDelay = -1;
    int changes = 0;
    for (int step = 1; step <= 400; ++step) {
        int row = 1;
        do {
            row = 1 + static_cast<int>(random() % WideChannel::kRows);
        } while (delays[static_cast<size_t>(row)] == previousDelay);
        if (previousDelay >= 0) ++changes;
        previousDelay = delays[static_cast<size_t>(row)];
        std::vector<double> water = InflowsOfRow(random, c, row);
        // Some dry steps too.
        if (step % 37 == 0) std::fill(water.begin(), water.end(), 0.0);
        std::vector<double> tracer(WideChannel::kSub + 1, 0.0);
        for (int s = 1; s <= WideChannel::kSub; ++s) {
            tracer[static_cast<size_t>(s)] = concentration(random);
            in += water[static_cast<size_t>(s)];
            mass += water[static_cast<size_t>(s)] * tracer[static_cast<size_t>(s)];
        }
        out += c.Step(water, tracer);
        massOut += c.TracerOut();
        ASSERT_NEAR(in, out + c.stretch.ChannelContent(1), 1e-9 * in) << "step " << step;
        ASSERT_NEAR(mass, massOut + c.stretch.ChannelContent(1, 1), 1e-9 * mass) << "step " << step;
    }
    EXPECT_GT(changes, 300);
    // 200 dry steps let almost all of it out, at no concentration above
    // the largest that entered.
    for (int step = 1; step <= 200; ++step) {
        out += c.Step(std::vector<double>(WideChannel::kSub + 1, 0.0));
        massOut += c.TracerOut();
        for (int s = 1; s <= WideChannel::kSub; ++s) ASSERT_LE(c.sub[1][static_cast<size_t>(s)][2], 50.0);
    }
    EXPECT_NEAR(in, out + c.stretch.ChannelContent(1), 1e-9 * in);
    EXPECT_LT(c.stretch.ChannelContent(1), 1e-6 * in);
    EXPECT_NEAR(mass, massOut + c.stretch.ChannelContent(1, 1), 1e-9 * mass);
    EXPECT_LT(c.stretch.ChannelContent(1, 1), 1e-6 * mass);
}

// The mean channel and the flood plain are storages of their own: whatever
// their constants, every step's change of the channel's water is its
// inflow less its outflow, with flood shares that change from step to step
// (water moves from one storage's share to the other's).
TEST(DelayLine, StoragesOfAnyConstantsKeepTheWater)
{
    struct Case {
        double kMain;   // [h]
        double kFlood;  // [h]
    };
    for (const Case k : {Case{2.0, 1.0}, Case{12.0, 24.0}, Case{0.5, 48.0}, Case{30.0, 0.01}, Case{6.0, 6.0}}) {
        SCOPED_TRACE(std::to_string(k.kMain) + " h and " + std::to_string(k.kFlood) + " h");
        std::mt19937 random(17);
        std::vector<int> delays;
        std::vector<double> shares;
        RandomRows(random, delays, shares);
        WideChannel c(delays, shares, k.kMain, k.kFlood);
        double held = c.stretch.ChannelContent(1);
        double largest = 0.0;
        for (int step = 1; step <= 300; ++step) {
            const int row = 1 + static_cast<int>(random() % WideChannel::kRows);
            std::vector<double> water = InflowsOfRow(random, c, row);
            if (step > 200) std::fill(water.begin(), water.end(), 0.0);
            double in = 0.0;
            for (int s = 1; s <= WideChannel::kSub; ++s) in += water[static_cast<size_t>(s)];
            const double out = c.Step(water);
            const double now = c.stretch.ChannelContent(1);
            largest = std::max(largest, now);
            ASSERT_NEAR(now - held, in - out, 1e-13 * std::max(largest, in)) << "step " << step;
            held = now;
        }
        EXPECT_GT(largest, 0.0);
    }
}

TEST(DelayLine, ConstantDelayIsAPureShiftThenTheStorages)
{
    // Every row delays by 3 sub-intervals: each sub-interval's inflow leaves
    // 3 sub-intervals later (over the steps' boundaries), then passes two
    // storages K = exp(-1/2) per slot, the same arithmetic as ever.
    const std::vector<int> delays(WideChannel::kRows + 1, 3);
    WideChannel c(delays, std::vector<double>(WideChannel::kRows + 1, 0.0));
    const double K = std::exp(-1.0 / 2.0);
    const int S = WideChannel::kSub;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 5.0);
    std::vector<double> series;
    std::vector<std::vector<double>> storage(3, std::vector<double>(S + 1, 0.0));
    std::vector<double> second;  // the second sub-channel's outflow series
    for (int step = 0; step < 30; ++step) {
        std::vector<double> water(S + 1, 0.0);
        for (int s = 1; s <= S; ++s) {
            water[static_cast<size_t>(s)] = unit(random);
            series.push_back(water[static_cast<size_t>(s)]);
        }
        c.Step(water);
        // Sub-channel 2 delays, stores; then sub-channel 1 the same.
        std::vector<double> x(S + 1, 0.0);
        for (int s = 1; s <= S; ++s) {
            const long i = static_cast<long>(step) * S + s - 1 - 3;
            x[static_cast<size_t>(s)] = i >= 0 ? series[static_cast<size_t>(i)] : 0.0;
        }
        for (int m = 2; m >= 1; --m) {
            for (int s = 1; s <= S; ++s) {
                double& q = storage[static_cast<size_t>(m)][static_cast<size_t>(s)];
                q = q * K + x[static_cast<size_t>(s)] * (1.0 - K);
            }
            // The second sub-channel's outflow enters the first one's line.
            std::vector<double> next(S + 1, 0.0);
            if (m == 2) {
                for (int s = 1; s <= S; ++s) second.push_back(storage[2][static_cast<size_t>(s)]);
                for (int s = 1; s <= S; ++s) {
                    const long i = static_cast<long>(step) * S + s - 1 - 3;
                    next[static_cast<size_t>(s)] = i >= 0 ? second[static_cast<size_t>(i)] : 0.0;
                }
                x = next;
            }
        }
        for (int s = 1; s <= S; ++s) {
            ASSERT_EQ(c.Channel().outflow[1][static_cast<size_t>(s)], storage[1][static_cast<size_t>(s)])
                << "step " << step << " slot " << s;
        }
    }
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

TEST(DelayLine, TracersDecayInTheLineAndMixInTheStorage)
{
    // Concentration 8 into a channel whose water starts without tracer,
    // factor 0.5 per sub-interval and delta 1: each step in the line halves
    // it. The outflow carries the storage's water, not the inflow: first
    // only the start water (0), then the parcel of 2 mixed into the
    // storage's K/(1-K) mm of tracer-free water, 2 (1-K) in all.
    Stretch s(ChannelKind::Tributary);
    s.decay = {1.0, 0.5};
    s.Start(1.0);
    s.Step(1.0, 8.0);
    EXPECT_DOUBLE_EQ(s.lines[1][1][2], 4.0);
    EXPECT_DOUBLE_EQ(s.input[1][2], 0.0);
    s.Step(1.0, 8.0);
    EXPECT_DOUBLE_EQ(s.lines[1][1][1], 2.0);
    EXPECT_DOUBLE_EQ(s.lines[1][1][2], 4.0);
    EXPECT_NEAR(s.input[1][2], 2.0 * (1.0 - std::exp(-0.5)), 1e-12);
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
