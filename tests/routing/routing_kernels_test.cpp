// The arithmetic of the channel tables: Manning's iteration, the tables of
// a channel (rows, sub-channels, delays, the flood plain, the defaults), the
// row of a discharge, the unit conversions, the area shares and the
// key-word count.
#include "routing/routing_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace routing_kernels_test {

using namespace routing;

namespace {

// The tributary channel of the routing basin fixture.
const ChannelValues kFixtureChannel{2, 1, 10, 100, 2, 30, 20, 0.001, 1400, 1.0};

WQTable FixtureTable(const TableBounds& bounds, ChannelValues values = kFixtureChannel)
{
    return BuildWQTable(ChannelParametersOf(values), bounds, 60.0, 1.0);
}

}  // namespace

TEST(ManningVelocity, IteratesToTheTolerance)
{
    struct Case {
        const char* name;
        double discharge, width, start, manning, sqrtSlope;
        double velocity, tolerance;
        int iterations;
    };
    const Case cases[] = {
        // The exact velocity is 0.893696 m/s; the iteration stops within 0.005.
        {"ten cubic metres", 10.0, 10.0, 1.0, 30.0, std::sqrt(0.001), 0.892258, 1e-6, 7},
        {"no start velocity", 10.0, 10.0, 0.0, 30.0, std::sqrt(0.001), 0.0, 0.0, 1},
        {"no discharge", 0.0, 10.0, 1.0, 30.0, std::sqrt(0.001), 0.0, 0.0, 2},
    };
    for (const Case& c : cases) {
        const ManningFlow flow = ManningVelocity(c.discharge, c.width, c.start, c.manning, c.sqrtSlope);
        EXPECT_NEAR(flow.velocity, c.velocity, c.tolerance) << c.name;
        EXPECT_EQ(flow.iterations, c.iterations) << c.name;
    }
    // The depth and radius belong to the last velocity tried.
    const ManningFlow flow = ManningVelocity(10.0, 10.0, 1.0, 30.0, std::sqrt(0.001));
    EXPECT_NEAR(flow.radius, flow.depth * 10.0 / (10.0 + 2.0 * flow.depth), 1e-12);
    // The iteration limit ends a slow iteration.
    EXPECT_EQ(ManningVelocity(10.0, 10.0, 1.0, 30.0, std::sqrt(0.001), 1e-12, 3).iterations, 3);
}

TEST(WQTable, FixtureChannelOverFourDecades)
{
    const WQTable t = FixtureTable({1.0, 10000.0, 40, 1});
    EXPECT_EQ(t.rows, 41);
    EXPECT_NEAR(t.q[1], 1.0, 1e-9);
    EXPECT_NEAR(t.q[41], 10000.0, 1e-6);
    EXPECT_NEAR(t.t[1], 16.59, 0.005);
    EXPECT_EQ(t.subChannels, 17);
    for (int i = 1; i <= 41; ++i) EXPECT_EQ(t.delta[static_cast<size_t>(i)], 0) << i;
    EXPECT_EQ(t.maxDelta, 0);
    EXPECT_EQ(t.storageElements, 17);
    // Faster with more water; mm per hour of the specific discharge.
    for (int i = 2; i <= 41; ++i) EXPECT_LT(t.t[static_cast<size_t>(i)], t.t[static_cast<size_t>(i) - 1]) << i;
    EXPECT_NEAR(t.qmm[1], 0.0036, 1e-12);
}

TEST(WQTable, TwoRowsOfTheFixture)
{
    const WQTable t = FixtureTable({100.0, 110.0, 1, 1});
    EXPECT_EQ(t.rows, 2);
    EXPECT_EQ(t.subChannels, 1);  // 2.52 h against 2.42 h: within one step
    EXPECT_EQ(t.delta[1], 2);
    EXPECT_EQ(t.delta[2], 2);
    EXPECT_EQ(t.storageElements, 3);
    EXPECT_NEAR(t.Q[1], 0.1, 1e-12);
    EXPECT_NEAR(t.t[1], 2.52, 0.005);
    // More sub-intervals lengthen the delays in proportion.
    EXPECT_EQ(FixtureTable({100.0, 110.0, 1, 4}).delta[1], 10);
}

TEST(WQTable, FloodPlainTakesTheWaterAboveBankfull)
{
    ChannelValues shallow = kFixtureChannel;
    shallow[4] = 0.5;
    const WQTable t = FixtureTable({1.0, 10000.0, 40, 1}, shallow);
    EXPECT_LE(std::fabs(t.dm[41] - t.df[41] - 0.5), 0.01);
    EXPECT_NEAR(t.floodShare[41], 0.49, 0.005);
    EXPECT_GT(t.vf[41], 0.0);
    // The shares still carry the whole discharge: v is their weighted mean.
    const double Qf = t.floodShare[41] * t.Q[41];
    EXPECT_NEAR(t.v[41], (1.0 - t.floodShare[41]) * t.vm[41] + t.floodShare[41] * t.vf[41], 1e-12);
    EXPECT_NEAR(Qf + (1.0 - t.floodShare[41]) * t.Q[41], t.Q[41], 1e-12);
    // Row 1 stays in the mean channel.
    EXPECT_EQ(t.floodShare[1], 0.0);
    EXPECT_EQ(t.vf[1], 0.0);
}

TEST(WQTable, ZeroParametersTakeTheDefaults)
{
    const ChannelParameters p = ChannelParametersOf(ChannelValues{});
    EXPECT_EQ(p.kMain, 0.01);
    EXPECT_EQ(p.kFlood, 0.01);
    EXPECT_EQ(p.widthMain, 0.1);
    EXPECT_EQ(p.widthFlood, 0.1);
    EXPECT_EQ(p.depth, 0.1);
    EXPECT_EQ(p.manningMain, 1.0);
    EXPECT_EQ(p.manningFlood, 1.0);
    EXPECT_EQ(p.sqrtSlope, kDefaultSqrtSlope);
    EXPECT_EQ(p.length, 1.0);
    EXPECT_EQ(p.area, 1e-6);
    EXPECT_EQ(ChannelParametersOf({-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}).sqrtSlope, kDefaultSqrtSlope);

    const WQTable t = FixtureTable({1.0, 10000.0, 40, 1}, ChannelValues{});
    for (int i = 1; i <= t.rows; ++i) {
        const auto r = static_cast<size_t>(i);
        for (double value : {t.q[r], t.Q[r], t.v[r], t.vm[r], t.vf[r], t.t[r], t.dm[r], t.df[r], t.floodShare[r]}) {
            EXPECT_TRUE(std::isfinite(value)) << i;
        }
        EXPECT_GT(t.v[r], 0.0) << i;
    }
    EXPECT_GE(t.subChannels, 1);
}

TEST(WQTable, AreaFactorDividesTheDischarge)
{
    const WQTable whole = BuildWQTable(ChannelParametersOf(kFixtureChannel), {100.0, 110.0, 1, 1}, 60.0, 1.0);
    const WQTable half = BuildWQTable(ChannelParametersOf(kFixtureChannel), {100.0, 110.0, 1, 1}, 60.0, 2.0);
    EXPECT_NEAR(half.Q[1], whole.Q[1] / 2.0, 1e-15);
    EXPECT_EQ(half.q[1], whole.q[1]);
}

TEST(WQTableIndex, RowOfAFlow)
{
    const WQTable t = FixtureTable({100.0, 110.0, 1, 1});
    struct Case {
        double flowMm;
        int row;
    };
    // 0 is taken as 1e-7 l/s/km2; qmin (0.36 mm) falls into row 1, the q of
    // row 2 (0.396 mm) into row 1 still, anything above into row 2.
    const Case cases[] = {{0.0, 1}, {0.36, 1}, {0.3961, 2}, {36.0, 2}, {-5.0, 1}};
    for (const Case& c : cases) EXPECT_EQ(WQTableIndex(t, c.flowMm, 60.0), c.row) << c.flowMm;

    const WQTable wide = FixtureTable({1.0, 10000.0, 40, 1});
    const double qOfRow = [&] { return wide.q[11] / 16666.668 * 60.0; }();
    EXPECT_EQ(WQTableIndex(wide, qOfRow, 60.0), 10);
    EXPECT_EQ(WQTableIndex(wide, qOfRow * 1.001, 60.0), 11);
    WQTable flat = t;
    flat.dlog = 0.0;
    EXPECT_EQ(WQTableIndex(flat, 36.0, 60.0), 1);
}

TEST(WQTableIndex, AnyFlowGivesARowOfTheTable)
{
    const WQTable t = FixtureTable({100.0, 110.0, 4, 1});
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double flow;
        int row;
    } cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), 1}, {inf, t.rows}, {-inf, 1}, {0.0, 1}, {-1.0, 1},
        {1e300, t.rows}, {-1e300, 1}, {std::numeric_limits<double>::denorm_min(), 1},
    };
    for (const auto& c : cases) {
        for (const double step : {60.0, 1440.0}) EXPECT_EQ(WQTableIndex(t, c.flow, step), c.row) << c.flow << " " << step;
    }
    EXPECT_EQ(t.rows, 5);
}

TEST(RoutingUnits, ConversionsAreInverse)
{
    // 1 m3/s over 1 km2 for an hour: 3.6 mm.
    EXPECT_NEAR(M3sToMm(1.0, 1.0, 60.0), 3.6, 1e-12);
    EXPECT_NEAR(MmToM3s(3.6, 1.0, 60.0), 1.0, 1e-15);
    // A round trip keeps the amount to the last bits (a reservoir passes
    // water without making any).
    for (const double q : {2.5, 1e-6, 1234.5678, 3e5}) {
        EXPECT_NEAR(MmToM3s(M3sToMm(q, 7.0, 15.0), 7.0, 15.0), q, 4e-16 * q);
        EXPECT_NEAR(M3sToMm(MmToM3s(q, 7.0, 60.0), 7.0, 60.0), q, 4e-16 * q);
    }
    // Irrigation's reservoir water: 0.5024 mm over subbasin 2 of the
    // complete valley (4.94 km2) are 2481.856 m3; no area holds no depth.
    EXPECT_NEAR(MmToM3(0.5024, 4.94), 2481.856, 1e-9);
    EXPECT_NEAR(M3ToMm(MmToM3(0.043, 4.94), 4.94), 0.043, 1e-15);
    EXPECT_EQ(M3ToMm(100.0, 0.0), 0.0);
}

TEST(RoutingUnits, StorageConstantsRoundTrip)
{
    for (const double step : {15.0, 60.0, 1440.0}) {
        EXPECT_NEAR(StorageHours(StorageFactor(2.0, step), step), 2.0, 1e-12) << step;
    }
    EXPECT_EQ(StorageHours(0.0, 60.0), -9999.0);
    EXPECT_EQ(StorageHours(1.0, 1440.0), 0.0);
}

TEST(RoutingUnits, StorageFactorPerRoutingStep)
{
    // k in hours whatever the step: an hourly step keeps exp(-1/k) bit for
    // bit, a daily one exp(-24/k), a quarter hour exp(-0.25/k).
    EXPECT_EQ(StorageFactor(12.0, 60.0), std::exp(-1.0 / 12.0));
    EXPECT_DOUBLE_EQ(StorageFactor(12.0, 1440.0), std::exp(-2.0));
    EXPECT_DOUBLE_EQ(StorageFactor(2.0, 15.0), std::exp(-0.125));
}

TEST(AreaShares, SharesOfTheCatchment)
{
    // Own 0.5, a tributary 0.5, an inflow without a share; factor 2.
    const AreaShares shares = ChannelAreaShares(0.5, {0.0, 0.5, 0.0}, 2.0);
    EXPECT_DOUBLE_EQ(shares.total, 1.0);
    EXPECT_DOUBLE_EQ(shares.shares[0], 1.0);
    EXPECT_DOUBLE_EQ(shares.shares[1], 1.0);
    EXPECT_DOUBLE_EQ(shares.shares[2], 0.0);
    // Equal within 0.001 km2, also at exactly 0.001.
    EXPECT_FALSE(AreaDiffers(2.001, 2.0));
    EXPECT_FALSE(AreaDiffers(2.499, 2.5));
    EXPECT_TRUE(AreaDiffers(2.0011, 2.0));
    EXPECT_TRUE(AreaDiffers(2.5, 2.0));
}

TEST(CountPattern, OverlappingOccurrencesCount)
{
    struct Case {
        const char* text;
        const char* pattern;
        int count;
    };
    const Case cases[] = {
        {"aaa", "aa", 2},
        {"OL 1 OL 2", "OL", 2},
        {"SUMTRIB 3&4&5", "&", 2},
        {"SP in SPILLWAY.txt", "SP", 2},  // inside words too
        {"", "OL", 0},
        {"OL", "", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(CountPattern(c.text, c.pattern), c.count) << c.text;
}

}  // namespace routing_kernels_test
