// The irrigation kernels: the amount a row gives a cell, the order of the
// bookings, and the balance of one subbasin's demand against reservoirs and
// rivers with the river records it lowers.
#include "evapo/irrigate_kernels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace irrigate_kernels_test {

using namespace irrigation;

namespace {

// Builds a row through RuleOfMethod, so the amount cases check the method numbers along with the
// amounts. The ratio matters to the method 4 cases, and the events to the calendar cases. The
// origin is the same in all of them.
IrrigationRow Row(int method, std::vector<CalendarEvent> events = {}, double ratio = 0.0)
{
    IrrigationRow row;
    row.rule = RuleOfMethod(method);
    row.origin = Origin::Groundwater;
    row.minEtrEtpRatio = ratio;
    row.events = std::move(events);
    return row;
}

// One call of CellAmount with its result. The previous value is the amount already running in the
// cell, in mm per step like the expected one; it decides whether an event is started or carried
// on.
struct AmountCase {
    std::string name;
    IrrigationRow row;
    double previous;
    SoilWaterInputs soil;
    int month;
    int day;
    double stepMinutes;
    double expected;
};

// SB_1 0.18 below SBLOW 0.20, SBHIGH 0.30, roots 0.1 m: 12 mm a day.
constexpr SoilWaterInputs kDry{0.18, 0.20, 0.30, 0.1, 1.0};
// Above the lower threshold but not yet at the upper one, so a running event may go on.
constexpr SoilWaterInputs kBetween{0.25, 0.20, 0.30, 0.1, 1.0};
// Exactly at SBHIGH, which already counts as filled.
constexpr SoilWaterInputs kFilled{0.30, 0.20, 0.30, 0.1, 1.0};
constexpr SoilWaterInputs kLowRatio{0.18, 0.20, 0.30, 0.1, 0.5};
constexpr SoilWaterInputs kLowRatioFilled{0.30, 0.20, 0.30, 0.1, 0.5};
// Filling up to SBHIGH would need (0.30 - 0.35) * 0.1 m, or -5 mm. The amount has to come out as
// 0, not negative.
constexpr SoilWaterInputs kLowRatioWetter{0.35, 0.20, 0.30, 0.1, 0.5};

TEST(IrrigationKernels, CellAmountByRule)
{
    // Two events share 11 May. The first one counts, so that day gives 20 mm, not 30 and not the
    // sum of 50.
    const std::vector<CalendarEvent> may11{{5, 11, 20.0}, {5, 11, 30.0}, {6, 1, 5.0}};
    // A new amount is a daily one scaled by stepMinutes / 1440: the fill of (0.30 - 0.18) * 0.1 m
    // = 12 mm becomes 12 / 24 = 0.5 mm in an hourly step. A running amount is already per step and
    // is kept unscaled. Once the trigger no longer holds, an hourly event runs on until the soil
    // is filled, while a daily one stops at once.
    const std::vector<AmountCase> cases = {
        {"calendar, daily step of the event", Row(1, may11), 7.0, kDry, 5, 11, 1440, 20.0},
        {"calendar, hourly step of the event", Row(1, may11), 0.0, kDry, 5, 11, 60, 20.0 / 24.0},
        {"calendar, day without event", Row(2, may11), 7.0, kDry, 5, 12, 1440, 0.0},
        {"calendar, second event", Row(2, may11), 0.0, kDry, 6, 1, 1440, 5.0},
        {"suction, dry, nothing running: fill", Row(3), 0.0, kDry, 5, 11, 1440, 12.0},
        {"suction, dry, hourly fill", Row(3), 0.0, kDry, 5, 11, 60, 0.5},
        {"suction, dry, event running: kept", Row(3), 3.0, kDry, 5, 11, 1440, 3.0},
        {"suction, between, hourly: kept", Row(3), 0.5, kBetween, 5, 11, 60, 0.5},
        {"suction, between, daily: stops", Row(3), 0.5, kBetween, 5, 11, 1440, 0.0},
        {"suction, filled, hourly: stops", Row(3), 0.5, kFilled, 5, 11, 60, 0.0},
        {"ratio below the row's: fill", Row(4, {}, 0.6), 0.0, kLowRatio, 5, 11, 1440, 12.0},
        {"ratio below the row's: running kept", Row(4, {}, 0.6), 2.0, kLowRatio, 5, 11, 1440, 2.0},
        {"ratio at the row's, hourly: kept", Row(4, {}, 0.5), 0.5, kLowRatio, 5, 11, 60, 0.5},
        {"ratio at the row's, daily: stops", Row(4, {}, 0.5), 0.5, kLowRatio, 5, 11, 1440, 0.0},
        {"ratio above, filled, hourly: stops", Row(4, {}, 0.4), 0.5, kLowRatioFilled, 5, 11, 60, 0.0},
        {"ratio below, wetter than the fill content: nothing", Row(4, {}, 0.6), 0.0, kLowRatioWetter, 5, 11, 60, 0.0},
        {"method 5 keeps the amount", Row(5), 7.5, kDry, 5, 11, 60, 7.5},
        {"method 0 gives nothing", Row(0), 7.5, kDry, 5, 11, 60, 0.0},
    };
    for (const AmountCase& c : cases) {
        EXPECT_NEAR(CellAmount(c.row, c.previous, c.soil, c.month, c.day, c.stepMinutes), c.expected, 1e-12)
            << c.name;
    }
}

// Numbers outside the known ones still map to something: -1 gives no irrigation, 9 keeps the
// amount as method 5 does, and an origin of 0 falls to Other.
TEST(IrrigationKernels, RulesAndOrigins)
{
    EXPECT_EQ(RuleOfMethod(-1), Rule::None);
    EXPECT_EQ(RuleOfMethod(1), Rule::Calendar);
    EXPECT_EQ(RuleOfMethod(2), Rule::Calendar);
    EXPECT_EQ(RuleOfMethod(3), Rule::SoilSuction);
    EXPECT_EQ(RuleOfMethod(4), Rule::EtrRatio);
    EXPECT_EQ(RuleOfMethod(9), Rule::KeepAmount);
    EXPECT_EQ(OriginOf(1), Origin::Groundwater);
    EXPECT_EQ(OriginOf(2), Origin::SurfaceWater);
    EXPECT_EQ(OriginOf(3), Origin::Other);
    EXPECT_EQ(OriginOf(0), Origin::Other);
}

TEST(IrrigationKernels, BookingOrderUpstreamFirst)
{
    // Subbasins count from 1, so entry 0 of target is a filler, and a target of 0 means nothing
    // lies below. A cycle of 0 means that an order exists.
    struct Case {
        std::string name;
        std::vector<int> target;  // 0..n
        std::vector<int> order;
        int cycle;
    };
    // The orders run from the longest way down to the shortest, ties by index: in {0, 0, 1, 1, 0}
    // subbasins 2 and 3 drain through 1 and come first, then 1 and 4. With a cycle, the result is
    // the lowest subbasin whose way down never ends, which need not lie on the cycle: in 1 -> 2 ->
    // 3 -> 2 it is 1.
    const std::vector<Case> cases = {
        {"chain 3 -> 2 -> 1", {0, 0, 1, 2}, {3, 2, 1}, 0},
        {"two heads, ties by index", {0, 0, 1, 1, 0}, {2, 3, 1, 4}, 0},
        {"targets outside the table end the chain", {0, 7, -1, 1}, {3, 1, 2}, 0},
        {"cycle 1 -> 2 -> 1", {0, 2, 1}, {}, 1},
        {"a subbasin draining into itself", {0, 0, 2}, {}, 2},
        {"a chain into a cycle", {0, 2, 3, 2}, {}, 1},
    };
    for (const Case& c : cases) {
        std::vector<int> order;
        std::vector<int> links;
        const int n = static_cast<int>(c.target.size()) - 1;
        EXPECT_EQ(BookingOrder(c.target.data(), n, order, links), c.cycle) << c.name;
        // The order is checked only without a cycle; callers must look at the return value before
        // they use it.
        if (c.cycle == 0) {
            EXPECT_EQ(order, c.order) << c.name;
        }
    }
}

TEST(IrrigationKernels, ReservoirShareRiverRatioAndRescale)
{
    // The smaller of the two values, but never below 0, so a negative first value gives no water.
    EXPECT_DOUBLE_EQ(ReservoirShare(10.0, 6.0), 6.0);
    EXPECT_DOUBLE_EQ(ReservoirShare(2.0, 6.0), 2.0);
    EXPECT_DOUBLE_EQ(ReservoirShare(0.0, 6.0), 0.0);
    EXPECT_DOUBLE_EQ(ReservoirShare(-3.0, 6.0), 0.0);

    // River water over the demand the reservoirs leave open, at most 1: 2 / (10 - 0) = 0.2, and
    // below 1 / (5 - 3) = 0.5. With nothing left open the ratio is 1, which avoids dividing by
    // zero.
    EXPECT_DOUBLE_EQ(RiverRatio(2.0, 10.0, 0.0, true), 0.2);
    EXPECT_DOUBLE_EQ(RiverRatio(20.0, 4.0, 0.0, true), 1.0);
    EXPECT_DOUBLE_EQ(RiverRatio(0.0, 6.0, 6.0, true), 1.0);      // reservoirs cover all
    EXPECT_DOUBLE_EQ(RiverRatio(0.0, 10.0, 0.0, false), 1.0);    // no surface-water sum
    EXPECT_DOUBLE_EQ(RiverRatio(1.0, 5.0, 3.0, true), 0.5);

    // The supply's part of the demand: (f + E) / D, at most 1; 1 without
    // demand.
    struct Case {
        const char* name;
        double demand, part, taken, expected;
    };
    // The third case holds a small reservoir part to its true weight, 0.043 / 10 = 0.0043, even
    // though the river gives nothing.
    const std::vector<Case> cases = {
        {"empty river, no reservoir", 10.0, 0.0, 0.0, 0.0},
        {"river only", 10.0, 0.0, 2.0, 0.2},
        {"a trace of reservoir water, empty river", 10.0, 0.043, 0.0, 0.0043},
        {"reservoir and river", 10.0, 4.0, 3.0, 0.7},
        {"reservoir covers all", 6.0, 6.0, 0.0, 1.0},
        {"no demand", 0.0, 0.0, 0.0, 1.0},
    };
    for (const Case& c : cases) EXPECT_NEAR(SupplyScale(c.demand, c.part, c.taken), c.expected, 1e-15) << c.name;
}

TEST(IrrigationKernels, RiverRecordLoweredAndNeverNegative)
{
    RiverExchangeRecord record;
    record.flowm3s = 20.0;
    record.catchment_area = 10.0;
    record.stretch = 1;
    // 3.6 mm over 10 km2 in an hour is 10 m3/s.
    LowerRiverRecord(record, 3.6, 10.0, 60.0);
    EXPECT_NEAR(record.flowm3s, 10.0, 1e-12);
    // The depth is worked out again from the lowered flow over the record's own catchment area, so
    // both fields stay in step.
    EXPECT_NEAR(record.flow_mm[0], 10.0 / 10.0 * 3.6, 1e-12);
    // 7.2 mm asks for 20 m3/s where only 10 are left; flow and depth both stop at exactly 0.
    LowerRiverRecord(record, 7.2, 10.0, 60.0);
    EXPECT_EQ(record.flowm3s, 0.0);
    EXPECT_EQ(record.flow_mm[0], 0.0);

    // A record whose flow is used up is still bookable; only the stretch and the catchment area
    // decide.
    EXPECT_TRUE(IsBookable(record));
    record.stretch = 0;
    EXPECT_FALSE(IsBookable(record));
    // The stretch is valid again, so the missing area alone must make the record unbookable.
    record.stretch = 2;
    record.catchment_area = 0.0;
    EXPECT_FALSE(IsBookable(record));
}

// Subbasin 2 drains into 1; demands 10 and 4 mm, no reservoirs, rivers 6
// and 20 mm; records of 20 and 30 m3/s over 10 and 5 km2; A = 10 km2,
// shares 0.5 each, hourly steps.
TEST(IrrigationKernels, BookingUpstreamThenDownstream)
{
    std::vector<double> demand{0, 10, 4};
    std::vector<double> part{0, 0, 0};
    std::vector<double> share{0, 0.5, 0.5};
    std::vector<double> river{0, 6, 20};
    std::vector<int> target{0, 0, 1};
    std::vector<RiverExchangeRecord> records(3);
    records[1].flowm3s = 20.0;
    records[1].catchment_area = 10.0;
    records[1].stretch = 1;
    records[2].flowm3s = 30.0;
    records[2].catchment_area = 5.0;
    records[2].stretch = 2;
    // The balance works on the vectors' own memory, so they must outlive it and must not be
    // resized. The last three values are the subbasin count, the area in km2 and the step in
    // minutes.
    BalanceArrays b{demand.data(), part.data(), share.data(), river.data(), target.data(), records.data(),
                    2, 10.0, 60.0};

    // The demand of 4 mm is below the 20 mm in the river, so it is met in full. Subbasin 1 then
    // wants 10 mm but gets only the 6 mm its river holds.
    EXPECT_DOUBLE_EQ(BookWithdrawal(b, 2), 4.0);
    // The water held for a subbasin is out of the river below it: a
    // booking upstream leaves the water held downstream as it is.
    EXPECT_EQ(river[1], 6.0);
    EXPECT_EQ(river[2], 20.0);
    EXPECT_DOUBLE_EQ(BookWithdrawal(b, 1), 6.0);

    // Over 10 km2 * 0.5 in an hour, 4 mm is 5.5556 m3/s and 6 mm is 8.3333 m3/s. Record 1 bears
    // both: 20 - 5.5556 - 8.3333 = 6.1111. Record 2 bears only its own: 30 - 5.5556 = 24.4444.
    EXPECT_NEAR(records[1].flowm3s, 6.1111, 1e-4);
    EXPECT_NEAR(records[1].flow_mm[0], 2.2, 1e-9);
    EXPECT_NEAR(records[2].flowm3s, 24.4444, 1e-4);
    EXPECT_NEAR(records[2].flow_mm[0], 17.6, 1e-9);
    // What left the records: subbasin 2's 4 mm twice (its own and the one
    // below), subbasin 1's 6 mm once, each over 5 km2.
    const double removed = (20.0 - records[1].flowm3s) + (30.0 - records[2].flowm3s);
    EXPECT_NEAR(removed, (4.0 + 4.0 + 6.0) * 5.0 / 3.6, 1e-9);
}

TEST(IrrigationKernels, RecordsWithoutOwnerAreLeftAlone)
{
    std::vector<double> demand{0, 10, 4};
    std::vector<double> part{0, 0, 0};
    std::vector<double> share{0, 0.5, 0.5};
    std::vector<double> river{0, 6, 20};
    std::vector<int> target{0, 0, 1};
    // Each record below leaves one field at its default, and that alone must keep it from being
    // booked.
    std::vector<RiverExchangeRecord> records(3);
    records[1].flowm3s = 20.0;
    records[1].catchment_area = 10.0;  // no stretch
    records[2].flowm3s = 30.0;
    records[2].stretch = 2;            // no catchment area
    BalanceArrays b{demand.data(), part.data(), share.data(), river.data(), target.data(), records.data(),
                    2, 10.0, 60.0};
    BookWithdrawal(b, 2);
    BookWithdrawal(b, 1);
    // Exact equality, since a skipped record is not written at all.
    EXPECT_EQ(records[1].flowm3s, 20.0);
    EXPECT_EQ(records[2].flowm3s, 30.0);

    // The withdrawal does not depend on the records. Booking subbasin 2 again gives 4 mm once
    // more, because a booking leaves the river amounts as they are.
    b.records = nullptr;  // no riverflow_table at all
    EXPECT_NEAR(BookWithdrawal(b, 2), 4.0, 1e-12);
}

}  // namespace

}  // namespace irrigate_kernels_test
