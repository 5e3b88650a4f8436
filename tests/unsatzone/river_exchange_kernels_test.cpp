// Exchange of a soil column with the river of its cell and the bookkeeping
// of the river exchange records.
#include "unsatzone/river_exchange_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "tests/unsatzone/column_fixture.h"

namespace river_exchange_kernels_test {

using namespace unsatkernels;

namespace {

// A river cell of 100 m beside a column of 20 layers of 0.1 m under a ground
// at 500 m: river 1 m deep and 5 m wide, leakage 1e-6 1/s, link 1, its record
// filled as routing would (2 m3/s at 1 m/s). Contents 0.35 down to the
// groundwater layer, saturated below.
struct RiverCell {
    columntest::Column col{20, 0.1, 500.0};
    std::vector<double> fieldCapacity = std::vector<double>(21, 0.25);
    std::vector<double> tracerValues = std::vector<double>(10, 0.0);
    std::vector<RiverExchangeRecord> table = std::vector<RiverExchangeRecord>(3);
    RiverCellExchange river;
    double dt = 3600.0;

    explicit RiverCell(int g = 15)
    {
        river.interaction = 2;
        river.depth = 1.0;
        river.width = 5.0;
        river.kolmation = 1e-6;
        river.link = 1.0;
        river.record = 1;
        river.table = table.data();
        river.cellSize = 100.0;
        river.subIntervals = 1;
        river.fieldCapacity = fieldCapacity.data();
        river.tracerValues = tracerValues.data();
        table[1].flowm3s = 2.0;
        table[1].speed = 1.0;
        SetTable(g);
    }
    void SetTable(int g)
    {
        for (int k = 1; k <= 20; ++k) col.SetTheta(k, k < g ? 0.35 : 0.43);
    }
    RiverAccumulators Run(int g, double distance, RiverAccumulators rates = {})
    {
        RiverReinfiltration(river, col.View(), g, distance, dt, rates);
        return rates;
    }
    double SumIn() { return std::accumulate(col.riverIn.begin() + 1, col.riverIn.end(), 0.0); }
    double SumOut() { return std::accumulate(col.riverOut.begin() + 1, col.riverOut.end(), 0.0); }
};

}  // namespace

TEST(RiverExchangeLayers, RiverBedLayerIsTheFirstReachingTheDepth)
{
    struct Case {
        const char* name;
        std::vector<double> dz;  // layers 1..n
        double depth;
        int layer;
    } cases[] = {
        {"uniform 0.1 m, 1 m deep (sum rounds below 1)", std::vector<double>(20, 0.1), 1.0, 10},
        {"thin first layer", {0.05, 0.1, 0.2, 0.4}, 0.3, 3},
        {"within the first layer", {0.05, 0.1, 0.2, 0.4}, 0.04, 1},
        {"at a boundary", {0.05, 0.1, 0.2, 0.4}, 0.15, 2},
        {"below the column", {0.05, 0.1, 0.2, 0.4}, 2.0, 4},
        {"no layers", {}, 1.0, 0},
    };
    for (const Case& c : cases) {
        std::vector<double> dz{0.0};
        dz.insert(dz.end(), c.dz.begin(), c.dz.end());
        EXPECT_EQ(RiverBedLayer(dz.data(), static_cast<int>(c.dz.size()), c.depth), c.layer) << c.name;
    }
}

TEST(RiverExchangeLayers, WaterSurfaceLayerIsOneBelowTheSurfaceLayer)
{
    std::vector<double> dz(21, 0.1);
    EXPECT_EQ(WaterSurfaceLayer(dz.data(), 20, 1.0, 0.4), 7);   // surface 0.6 m down, in layer 6
    EXPECT_EQ(WaterSurfaceLayer(dz.data(), 20, 1.0, 1.0), 1);   // river full to the brim
    EXPECT_EQ(WaterSurfaceLayer(dz.data(), 20, 1.0, 1.5), 1);
    EXPECT_EQ(WaterSurfaceLayer(dz.data(), 20, 5.0, 0.0), 21);  // deeper than the column: n + 1
    EXPECT_EQ(WaterSurfaceLayer(dz.data(), 0, 1.0, 0.4), 1);
}

// The demonstration cell: table 1.5 m deep, head 498.6 m in the bed layer.
TEST(RiverExchange, ReinfiltrationBelowTheBedFillsTheBedLayer)
{
    RiverCell cell;
    cell.col(cell.col.H, 10) = 498.6;
    RiverExchangeRecord& record = cell.table[1];
    EXPECT_DOUBLE_EQ(RiverWaterDepth(record, 5.0), 0.4);

    const RiverAccumulators rates = cell.Run(15, -1.5);
    EXPECT_NEAR(rates.in, 4e-8, 1e-20);  // Q = 1e-6 (499 + 0.4 - 498.6) 5 100 = 4e-4 m3/s
    EXPECT_EQ(rates.out, 0.0);
    EXPECT_NEAR(cell.col(cell.col.riverIn, 10), 4e-8, 1e-20);
    EXPECT_NEAR(cell.SumIn(), rates.in, 1e-22);
    EXPECT_EQ(cell.SumOut(), 0.0);
    EXPECT_EQ(record.withdrawal, 0.0);  // the solver books after the step

    BookRiverWithdrawal(cell.river, rates.in);
    EXPECT_NEAR(record.withdrawal, 4e-4, 1e-16);
}

TEST(RiverExchange, ReinfiltrationIsLimitedToTheRiversShare)
{
    struct Case {
        const char* name;
        double flowm3s;
        double withdrawn;  // [m3/s] already booked in the sub-interval
        int subIntervals;
        double in;         // [m/s]
    } cases[] = {
        {"river carries little", 2e-4, 0.0, 1, 2e-8},
        {"part already withdrawn", 2.0, 2.0 - 1e-4, 1, 1e-8},
        {"share of one of two sub-intervals", 6e-4, 0.0, 2, 3e-8},
        {"routing off: nothing in the record", 0.0, 0.0, 1, 0.0},
        {"drawn beyond the share", 1e-4, 2e-4, 1, 0.0},
    };
    for (const Case& c : cases) {
        RiverCell cell;
        cell.col(cell.col.H, 10) = 498.6;
        cell.table[1].flowm3s = c.flowm3s;
        cell.table[1].speed = c.flowm3s > 0.0 ? c.flowm3s / 2.0 : 0.0;  // water depth 0.4 m
        cell.table[1].withdrawal = c.withdrawn;
        cell.river.subIntervals = c.subIntervals;
        const RiverAccumulators rates = cell.Run(15, -1.5);
        EXPECT_NEAR(rates.in, c.in, 1e-20) << c.name;
        EXPECT_NEAR(cell.SumIn(), rates.in, 1e-22) << c.name;
        EXPECT_GE(rates.in, 0.0) << c.name;
    }
}

TEST(RiverExchange, ReinfiltrationVariants)
{
    struct Case {
        const char* name;
        double speed;
        int g;          // groundwater layer handed in
        double thetaAbove;
        double in;      // [m/s]
        int layer;      // that receives it all; 0: none
    } cases[] = {
        // h_w = 0: Q = 1e-6 (499 - 498.6) 500 = 2e-4 m3/s
        {"speed 0: no water depth", 0.0, 15, 0.35, 2e-8, 10},
        // table layer above the bed layer: Z = z_gw = 498.5, only upward from layer 9
        {"groundwater layer above the bed layer", 1.0, 5, 0.35, 4.5e-8, 9},
        {"saturated layers take nothing", 1.0, 15, 0.43, 0.0, 0},
    };
    for (const Case& c : cases) {
        RiverCell cell;
        for (int k = 1; k <= 20; ++k) cell.col.SetTheta(k, k < 15 ? c.thetaAbove : 0.43);
        cell.col(cell.col.H, 10) = 498.6;
        cell.table[1].speed = c.speed;
        const RiverAccumulators rates = cell.Run(c.g, -1.5);
        EXPECT_NEAR(rates.in, c.in, 1e-20) << c.name;
        EXPECT_NEAR(cell.SumIn(), rates.in, 1e-22) << c.name;
        if (c.layer > 0) {
            EXPECT_NEAR(cell.col(cell.col.riverIn, c.layer), c.in, 1e-20) << c.name;
        }
    }
}

// Little room per layer: the water spreads from the bed layer down to the
// table, then upward to the layer below the water surface; the rest stays
// in the river.
TEST(RiverExchange, ReinfiltrationSpreadsDownThenUp)
{
    RiverCell cell;
    cell.dt = 1.0;
    const double room = 1e-9;  // [m/s] per layer: (theta_s - theta) 0.1 / 1 s
    for (int k = 1; k <= 20; ++k) cell.col.SetTheta(k, 0.43 - room * 10.0);
    cell.col(cell.col.H, 10) = 498.6;
    cell.river.kolmation = 1.0;  // Q far above what the layers take
    cell.table[1].flowm3s = 1e6;
    cell.table[1].speed = 5e5;  // h_w 0.4 m

    const RiverAccumulators rates = cell.Run(12, -1.5);
    // layers 10..12 down, then 9, 8 up to the layer below R_ws = 7
    for (int k = 1; k <= 20; ++k) {
        const bool fills = k >= 8 && k <= 12;
        EXPECT_NEAR(cell.col(cell.col.riverIn, k), fills ? room : 0.0, 1e-16) << k;
    }
    EXPECT_NEAR(rates.in, 5 * room, 1e-15);
    EXPECT_NEAR(cell.SumIn(), rates.in, 1e-22);
}

TEST(RiverExchange, TracersOfTheRiverAreCopied)
{
    RiverCell cell;
    cell.col(cell.col.H, 10) = 498.6;
    cell.river.tracers = 2;
    cell.table[1].flow_mm[1] = 3.0;
    cell.table[1].flow_mm[2] = 4.0;
    cell.table[1].flow_mm[3] = 5.0;
    cell.Run(15, -1.5);
    EXPECT_EQ(cell.tracerValues[1], 3.0);
    EXPECT_EQ(cell.tracerValues[2], 4.0);
    EXPECT_EQ(cell.tracerValues[3], 0.0);
}

TEST(RiverExchange, ExfiltrationAboveTheBed)
{
    // table 0.5 m deep: r_ex = 1e-6 0.5 5 / 100 = 2.5e-8, taken from the
    // layers between table and bed (layer 6 has room for all of it)
    RiverCell cell(5);
    const RiverAccumulators rates = cell.Run(5, -0.5, {7.0, 7.0});
    EXPECT_NEAR(rates.out, 2.5e-8, 1e-20);
    EXPECT_EQ(rates.in, 0.0);
    EXPECT_NEAR(cell.SumOut(), rates.out, 1e-22);
    EXPECT_EQ(cell.col(cell.col.riverOut, 5), 0.0);  // no saturated part above the table height
    EXPECT_NEAR(cell.col(cell.col.riverOut, 6), 2.5e-8, 1e-20);
    EXPECT_EQ(cell.SumIn(), 0.0);
    EXPECT_EQ(cell.table[1].withdrawal, 0.0);
}

TEST(RiverExchange, ExfiltrationIsCutToTheDrainableWater)
{
    struct Case {
        const char* name;
        int g;
        double depth;
        double distance;
        double fieldCapacity;
        double out;                                  // [m/s]
        std::vector<std::pair<int, double>> shares;  // layer, [m/s]
    } cases[] = {
        // bed layer 20 below the groundwater layer 12: layer 12 gives its saturated 0.05 m,
        // layer 13 its 0.1 m, layer 14 the rest of r_ex = 1e-6 0.85 5 / 100; G = 0.001
        {"groundwater layer above the bed layer", 12, 2.0, -1.15, 0.429, 4.25e-8,
         {{12, 0.05 * 0.001 / 3600}, {13, 0.1 * 0.001 / 3600}, {14, 4.25e-8 - 0.15 * 0.001 / 3600}}},
        // bed layer 10 at or above the groundwater layer: the 0.5 m between table and bed
        {"bed layer within the saturated zone", 15, 1.0, -0.5, 0.25, 2.5e-8, {{10, 2.5e-8}}},
        // nothing above field capacity: the column keeps its water
        {"no drainable water", 15, 1.0, -0.5, 0.43, 0.0, {{10, 0.0}}},
    };
    for (const Case& c : cases) {
        RiverCell cell(c.g);
        cell.river.depth = c.depth;
        std::fill(cell.fieldCapacity.begin(), cell.fieldCapacity.end(), c.fieldCapacity);
        const RiverAccumulators rates = cell.Run(c.g, c.distance);
        EXPECT_NEAR(rates.out, c.out, 1e-18) << c.name;
        EXPECT_NEAR(cell.SumOut(), rates.out, 1e-22) << c.name;
        for (const auto& [layer, share] : c.shares) {
            EXPECT_NEAR(cell.col(cell.col.riverOut, layer), share, 1e-18) << c.name << " layer " << layer;
        }
    }
}

TEST(RiverExchange, SwitchesAndEarlyReturns)
{
    struct Case {
        const char* name;
        int interaction;
        int lakeSwitch;
        bool lakeCell;
        double ponding;
        double depth;
        double width;
        double distance;
        bool cleared;        // the layer arrays were set to 0
        bool ratesKept;      // the rates stay as handed in
    } cases[] = {
        {"parameter 0", 0, 0, false, 0.0, 1.0, 5.0, -1.5, false, true},
        {"lake switch 2", 2, 2, false, 0.0, 1.0, 5.0, -1.5, true, true},
        {"lake cell with a pond of 1 mm", 2, 1, true, 1.0, 1.0, 5.0, -1.5, true, true},
        {"no river depth", 2, 0, false, 0.0, 0.0, 5.0, -1.5, true, true},
        {"no river width", 2, 0, false, 0.0, 1.0, -1.0, -1.5, true, true},
        {"parameter 1 below the bed", 1, 0, false, 0.0, 1.0, 5.0, -1.5, true, false},
    };
    for (const Case& c : cases) {
        RiverCell cell;
        cell.col(cell.col.H, 10) = 498.6;
        cell.river.interaction = c.interaction;
        cell.river.lakeSwitch = c.lakeSwitch;
        cell.river.lakeCell = c.lakeCell;
        cell.river.ponding = c.ponding;
        cell.river.depth = c.depth;
        cell.river.width = c.width;
        std::fill(cell.col.riverIn.begin(), cell.col.riverIn.end(), 7.0);
        std::fill(cell.col.riverOut.begin(), cell.col.riverOut.end(), 7.0);
        const RiverAccumulators rates = cell.Run(15, c.distance, {3.0, 3.0});
        EXPECT_EQ(cell.col(cell.col.riverIn, 10), c.cleared ? 0.0 : 7.0) << c.name;
        EXPECT_EQ(cell.col(cell.col.riverOut, 10), c.cleared ? 0.0 : 7.0) << c.name;
        if (c.ratesKept) {
            EXPECT_EQ(rates.in, 3.0) << c.name;
            EXPECT_EQ(rates.out, 3.0) << c.name;
        } else {
            EXPECT_EQ(rates.out, 0.0) << c.name;
        }
        EXPECT_EQ(cell.table[1].withdrawal, 0.0) << c.name;
    }
    // A lake cell with a smaller pond exchanges.
    RiverCell lake;
    lake.col(lake.col.H, 10) = 498.6;
    lake.river.lakeSwitch = 1;
    lake.river.lakeCell = true;
    lake.river.ponding = 0.5;
    EXPECT_NEAR(lake.Run(15, -1.5).in, 4e-8, 1e-20);
}

TEST(RiverExchangeRecords, BookingOnlyForReinfiltratingLinks)
{
    struct Case {
        const char* name;
        int interaction;
        double link;
        bool table;
        double withdrawal;
    } cases[] = {
        {"parameter 2", 2, 1.0, true, 4e-4},
        {"parameter 1", 1, 1.0, true, 0.0},
        {"no link", 2, -9999.0, true, 0.0},
        {"no table", 2, 1.0, false, 0.0},
    };
    for (const Case& c : cases) {
        RiverCell cell;
        cell.river.interaction = c.interaction;
        cell.river.link = c.link;
        if (!c.table) cell.river.table = nullptr;
        BookRiverWithdrawal(cell.river, 4e-8);
        EXPECT_NEAR(cell.table[1].withdrawal, c.withdrawal, 1e-16) << c.name;
    }
}

TEST(RiverExchangeRecords, SubIntervalsAverageAndTheStepRolls)
{
    std::vector<RiverExchangeRecord> table(3);
    table[1].withdrawal = 4.0;
    AccumulateRiverExchangeRecords(table.data(), table.size(), 2);
    EXPECT_EQ(table[1].withdrawal, 0.0);
    EXPECT_EQ(table[1].withdrawal_mean, 2.0);
    table[1].withdrawal = 2.0;
    table[2].withdrawal = 1.0;
    AccumulateRiverExchangeRecords(table.data(), table.size(), 2);
    RollRiverExchangeRecords(table.data(), table.size());
    EXPECT_EQ(table[1].withdrawal, 3.0);
    EXPECT_EQ(table[1].withdrawal_mean, 0.0);
    EXPECT_EQ(table[2].withdrawal, 0.5);
    EXPECT_EQ(table[0].withdrawal, 0.0);
    AccumulateRiverExchangeRecords(nullptr, 3, 2);
    RollRiverExchangeRecords(nullptr, 3);
}

TEST(RiverExchangeRecords, LinkToRecord)
{
    const std::vector<int> rankOfCode{0, 1, 0, 2};  // codes 1 and 3
    struct Case {
        double link;
        int record;
    } cases[] = {{1.0, 1}, {1.9, 1}, {3.0, 2}, {2.0, 0}, {4.0, 0}, {5.0, 0}, {0.5, 0}, {-9999.0, 0},
                 {std::numeric_limits<double>::quiet_NaN(), 0}, {1e300, 0}};
    for (const Case& c : cases) EXPECT_EQ(RiverLinkRecord(c.link, rankOfCode.data(), 3), c.record) << c.link;
}

}  // namespace river_exchange_kernels_test
