// The routing's exchange with irrigation and the unsaturated zone on three
// subbasins 10, 20, 30 (positions 1..3, 1 km2 each): the river water held
// for irrigation at the tributaries and at the outlet, booked and given
// back, and the river-flow records with their update, river loss and state
// lines.
#include "routing/abfluss.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/river_exchange_record.h"
#include "frame/tracers.h"
#include "routing/river_lines.h"
#include "tests/support/small_model.h"
#include "tests/support/test_support.h"

namespace routing_exchange_test {

using namespace testsupport;

namespace {

const std::string kChannel =
    "(k_main = 2, k_flood = 1, b_main = 10, b_flood = 100, depth = 2, n_main = 30, n_flood = 20, slope = 0.001, "
    "length = 1400, area = 1.0)";
const std::string k10To20 = "TG 20 (area = 2, factor = 1)\nOL 10 " + kChannel + "\n";
const std::string k20To30 = "TG 30 (area = 3, factor = 1)\nOL 20 " + kChannel + "\n";

std::string Control(const std::string& network, const std::string& subIntervals = "1")
{
    return "[routing_model]\n1       flow control parameter\n60      time interval [min]\n100 110 1 " + subIntervals +
           "     qmin qmax n subint\nqrouted.txt 2001\nobs.txt\n0       number column descriptors\n0       fit "
           "offset\n" +
           network + "end of descriptions\n[output_interval]\n1\n1\n1       measure\n0\n";
}

}  // namespace

class RoutingExchange : public ::testing::Test {
protected:
    RoutingExchange()
    {
        std::vector<ZoneRecord> records(4);
        records[0].areaShare = 3.0;  // [km2] the basin
        for (int i = 1; i <= 3; ++i) records[static_cast<size_t>(i)] = {1, 0, 10.0 * i, 1.0 / 3.0, 1};
        std::vector<int> codes(31, 0);
        codes[10] = 1;
        codes[20] = 2;
        codes[30] = 3;
        model.UseZoneRanking(codes, records);
        model.UseStatisticsRegistry();
        model.WorkInFolder();
        construction.ranking = ZoneRankingView::Of(model.settings);
        construction.soilTimeStep = 60;
        construction.start = {2000, 1, 1, 1, 0};
        construction.readFlag = 2;  // no initialisation passes
    }

    ~RoutingExchange() override
    {
        if (routing) routing->DeleteModule();
    }

    // Builds and starts the routing with 3.6 mm of runoff in subbasin 10.
    void Start(const std::string& network, const std::string& subIntervals = "1")
    {
        model.WriteControlFile(Control(network, subIntervals));
        routing = std::make_unique<abflussmodellklasse>(model.settings, "routing_model", construction);
        routing->SetRunoffInput(runoffRows.data());
        routing->InitRouting();
    }

    void Step(int month, int f = 0, int g = 1) { routing->RunTimeStep(0, 1, 1, month, 2000, f, g); }

    double MaxIrrig(int position) const { return routing->GetMaxIrrig()[0][position]; }
    double Sub(int s, int position) const
    {
        return routing->GetSubIntervalInput()[0][static_cast<size_t>(s)][static_cast<size_t>(position)];
    }

    SmallModel model{SmallGrid{.ncols = 3, .nrows = 1, .cellsize = 1000.0}};
    RoutingConstruction construction;
    std::vector<double> water{0, 3.6, 0, 0};
    std::vector<double*> runoffRows{water.data()};
    std::unique_ptr<abflussmodellklasse> routing;
    // Irrigation's surface-water table: count, sum, code, share, area.
    std::vector<ZoneRecord> surface{{0, 0, 0, 3.0, 0}, {1, 12, 10, 0.5, 4}, {1, 3, 20, 0.25, 1}, {1, 0, 30, 0.25, 1}};
    // What its cells asked for in the step [mm over the subbasin]: more
    // than any river here, so that all a river can give is held.
    std::vector<double> demand{0.0, 100.0, 100.0, 100.0};
};

// What irrigation's cells got of the river is booked out of the water held
// the step before, at once; the rest goes back to the river where it was
// held, and the step holds what every sub-interval can give anew. Water is
// neither made nor lost: runoff = routed + held + booked.
TEST_F(RoutingExchange, HeldRiverWaterIsBookedAndTheRestGoesBack)
{
    Start(k10To20);
    // Nothing held yet: the cells could get nothing of the river.
    for (int p = 1; p <= 3; ++p) surface[static_cast<size_t>(p)].weightedValueSum = 0.0;
    routing->SetSurfaceWaterTable(surface.data(), demand.data());
    Step(1);
    EXPECT_EQ(routing->IrrigationBooked(1), 0.0);
    // The tributary's 3.6 mm are held (one sub-interval), the river is dry.
    EXPECT_DOUBLE_EQ(routing->IrrigationHeld(1), 3.6);
    EXPECT_DOUBLE_EQ(MaxIrrig(1), 3.6);
    EXPECT_DOUBLE_EQ(Sub(1, 1), 0.0);
    const double heldAtOutlet = routing->IrrigationHeld(2);
    EXPECT_GE(heldAtOutlet, 0.0);
    EXPECT_DOUBLE_EQ(MaxIrrig(2), heldAtOutlet);

    // The cells of 10 got 3 mm, 1 of them from the reservoirs: the river
    // books 2 mm, 1.6 mm go back; 20 got 0.5 mm of what it held.
    surface[1].weightedValueSum = 3.0 * surface[1].weightedAreaSum;
    surface[2].weightedValueSum = std::min(0.5, heldAtOutlet) * surface[2].weightedAreaSum;
    routing->GetMaxIrrigFromReservoirs()[0][1] = 1.0;
    water[1] = 1.0;
    Step(1);
    EXPECT_DOUBLE_EQ(routing->IrrigationBooked(1), 2.0);
    EXPECT_DOUBLE_EQ(routing->IrrigationReturned(1), 1.6);
    EXPECT_DOUBLE_EQ(routing->IrrigationHeld(1), 1.0);
    EXPECT_DOUBLE_EQ(Sub(1, 1), 1.6);
    EXPECT_NEAR(routing->IrrigationBooked(2), std::min(0.5, heldAtOutlet), 1e-15);
    // The table stays as the routing got it.
    EXPECT_EQ(surface[1].weightedValueSum, 12.0);

    // A table asking more than was held (a rounding's excess) books only
    // the held water and gives nothing back.
    surface[1].weightedValueSum = 5.0 * surface[1].weightedAreaSum;
    routing->GetMaxIrrigFromReservoirs()[0][1] = 0.0;
    Step(1);
    EXPECT_DOUBLE_EQ(routing->IrrigationBooked(1), 1.0);
    EXPECT_EQ(routing->IrrigationReturned(1), 0.0);
}

// Two routing steps in a model step: the booking happens once, the water
// that goes back is shared between them, and the model step offers what
// both held; the water stays whole: runoff = river + held + booked.
TEST_F(RoutingExchange, HeldWaterSharedAmongRoutingSteps)
{
    construction.soilTimeStep = 120;
    Start(k10To20);
    for (int p = 1; p <= 3; ++p) surface[static_cast<size_t>(p)].weightedValueSum = 0.0;
    routing->SetSurfaceWaterTable(surface.data(), demand.data());
    Step(1, 0, 2);
    Step(1, 1, 2);
    // 3.6 mm of runoff a model step, 1.8 mm a routing step, all held.
    EXPECT_DOUBLE_EQ(routing->IrrigationHeld(1), 3.6);
    surface[1].weightedValueSum = 1.0 * surface[1].weightedAreaSum;
    Step(1, 0, 2);
    EXPECT_DOUBLE_EQ(routing->IrrigationBooked(1), 1.0);
    EXPECT_DOUBLE_EQ(routing->IrrigationReturned(1), 1.3);
    double river = Sub(1, 1);
    Step(1, 1, 2);
    river += Sub(1, 1);
    // Each routing step's river is what went back.
    EXPECT_DOUBLE_EQ(river, 2.6);
    EXPECT_EQ(routing->IrrigationBooked(1), 1.0);
    // The runoff and the water held before: the river, the new hold and
    // the booking.
    EXPECT_DOUBLE_EQ(river + routing->IrrigationHeld(1) + routing->IrrigationBooked(1), 3.6 + 3.6);
}

// The hold of a model step never exceeds what the cells asked for in it:
// without demand nothing is held and the river passes bit for bit as
// without irrigation; in a model step of two routing steps (1.8 mm each)
// the second holds only what the first left of the demand.
TEST_F(RoutingExchange, HoldNoMoreThanTheCellsAskFor)
{
    struct Case {
        double asked;    // [mm over subbasin 10] in the model step
        int steps;       // routing steps in the model step
        double first;    // held by the first routing step
        double second;   // held by the second
    };
    for (const Case& c : {Case{0.0, 1, 0.0, 0.0}, Case{1.0, 1, 1.0, 0.0}, Case{5.0, 1, 3.6, 0.0},
                          Case{2.5, 2, 1.8, 0.7}, Case{0.0, 2, 0.0, 0.0}}) {
        SCOPED_TRACE(c.asked);
        SCOPED_TRACE(c.steps);
        construction.soilTimeStep = 60 * c.steps;
        Start(k10To20);
        for (int p = 1; p <= 3; ++p) surface[static_cast<size_t>(p)].weightedValueSum = 0.0;
        demand = {0.0, c.asked, 0.0, 0.0};
        routing->SetSurfaceWaterTable(surface.data(), demand.data());
        const double step = 3.6 / c.steps;
        Step(1, 0, c.steps);
        EXPECT_DOUBLE_EQ(routing->IrrigationHeld(1), c.first);
        EXPECT_EQ(Sub(1, 1), c.first == 0.0 ? step : step - c.first);
        if (c.steps == 2) {
            Step(1, 1, 2);
            EXPECT_NEAR(routing->IrrigationHeld(1), c.first + c.second, 1e-12);
            EXPECT_NEAR(Sub(1, 1), step - c.second, 1e-12);
        }
        EXPECT_NEAR(MaxIrrig(1), c.first + c.second, 1e-12);
        // Subbasin 20's cells asked for nothing: nothing held at the outlet.
        EXPECT_EQ(routing->IrrigationHeld(2), 0.0);
        routing->DeleteModule();
        routing.reset();
    }
}

TEST_F(RoutingExchange, NoExchangeWithoutTableOrMonth)
{
    for (const bool table : {false, true}) {
        SCOPED_TRACE(table);
        Start(k10To20);
        if (table) routing->SetSurfaceWaterTable(surface.data(), demand.data());
        Step(table ? 0 : 1);
        for (int p = 1; p <= 3; ++p) EXPECT_EQ(MaxIrrig(p), 0.0) << p;
        EXPECT_DOUBLE_EQ(Sub(1, 1), 3.6);
        routing->DeleteModule();
        routing.reset();
    }
    // Switched off: nothing lent.
    model.WriteControlFile("[routing_model]\n0       flow control parameter\n60\n");
    abflussmodellklasse off(model.settings, "routing_model", construction);
    EXPECT_EQ(off.GetMaxIrrig(), nullptr);
    EXPECT_EQ(off.GetMaxIrrigFromReservoirs(), nullptr);
    EXPECT_EQ(off.GetRoutingTarget(), nullptr);
    EXPECT_EQ(off.GetAbfrel(), nullptr);
}

TEST_F(RoutingExchange, RiverRecordsFilledAndUpdated)
{
    std::vector<RiverExchangeRecord> records(4);
    Start(k10To20);
    routing->SetRiverflowTable(records.data());
    const RiverExchangeRecord& r = records[1];
    EXPECT_EQ(r.stretch, 1);
    EXPECT_EQ(r.channel, 1);
    EXPECT_DOUBLE_EQ(r.catchment_area, 1.0);
    EXPECT_DOUBLE_EQ(r.flow_mm[0], 3.6);
    EXPECT_NEAR(r.flowm3s, 1.0, 1e-6);
    EXPECT_NEAR(r.speed, 0.160559, 1e-6);  // row 2 of the channel's table
    EXPECT_EQ(records[2].stretch, 0);      // no channel carries 20
    EXPECT_EQ(records[3].stretch, 0);
    routing->DeleteModule();
    routing.reset();

    // Two routing steps of two sub-intervals per model step.
    records.assign(4, RiverExchangeRecord{});
    construction.soilTimeStep = 120;
    Start(k10To20, "2");
    routing->SetRiverflowTable(records.data());
    EXPECT_DOUBLE_EQ(records[1].flow_mm[0], 1.8);

    // The river loss: 0.1 m3/s become 0.36 mm, taken from every sub-interval.
    records[1].withdrawal = 0.1;
    Step(1, 0, 2);
    EXPECT_DOUBLE_EQ(records[1].withdrawal, 0.36);
    EXPECT_NEAR(Sub(1, 1), 1.8 - 0.36, 1e-12);
    EXPECT_NEAR(Sub(2, 1), 1.8 - 0.36, 1e-12);
    EXPECT_DOUBLE_EQ(records[1].flow_mm[0], 1.8);  // updated only after the model step

    // The last routing step of the model step takes the loss again, then
    // stores twice its depth and clears the exchange terms.
    records[1].withdrawal_mean = 0.2;
    Step(1, 1, 2);
    EXPECT_NEAR(Sub(1, 1), 1.8 - 0.36, 1e-12);
    EXPECT_DOUBLE_EQ(records[1].flow_mm[0], 2.0 * 1.8);
    EXPECT_NEAR(records[1].flowm3s, 0.5, 1e-6);
    EXPECT_EQ(records[1].withdrawal, 0.0);
    EXPECT_EQ(records[1].withdrawal_mean, 0.0);
}

// A tracer's entry is the value of the river's water, which the soil gives
// the water it takes from the river: the same for one routing step per
// model step and for two, where the water's depth doubles.
TEST_F(RoutingExchange, RiverRecordsHoldTheTracersValueForAnyRoutingStep)
{
    std::vector<TracerSettings> tracers(2);
    tracers[1].name = "chl";
    construction.tracerCount = 1;
    construction.tracers = tracers.data();
    std::vector<double> chloride{0, 0.25, 0, 0};
    runoffRows.push_back(chloride.data());
    for (const int soilStep : {60, 120}) {
        SCOPED_TRACE(soilStep);
        std::vector<RiverExchangeRecord> records(4);
        construction.soilTimeStep = soilStep;
        Start(k10To20, soilStep == 60 ? "1" : "2");
        routing->SetRiverflowTable(records.data());
        const int steps = soilStep / 60;
        for (int f = 0; f < steps; ++f) Step(1, f, steps);
        EXPECT_NEAR(records[1].flow_mm[0], 3.6, 1e-12);
        EXPECT_NEAR(records[1].flow_mm[1], 0.25, 1e-12);
        routing->DeleteModule();
        routing.reset();
    }
}

TEST_F(RoutingExchange, SumMembersAndInflowChannels)
{
    std::vector<RiverExchangeRecord> records(4);
    Start("TG 30 (area = 3, factor = 1)\nSUMTRIB 10&20 " + kChannel + "\nZL 1 = constant 1 " + kChannel + "\n");
    routing->SetRiverflowTable(records.data());
    for (const int p : {1, 2}) {
        SCOPED_TRACE(p);
        EXPECT_EQ(records[static_cast<size_t>(p)].stretch, 1);
        EXPECT_EQ(records[static_cast<size_t>(p)].channel, 1);
        EXPECT_DOUBLE_EQ(records[static_cast<size_t>(p)].catchment_area, 1.0);
    }
    EXPECT_NEAR(records[1].speed, 0.160559, 1e-6);
    EXPECT_GT(records[2].speed, 0.0);  // the channel's first row, for no flow
    EXPECT_EQ(records[3].stretch, 0);
}

TEST(RiverLines, WrittenAndReadBack)
{
    RiverExchangeRecord record;
    record.flow_mm[0] = 3.6;
    record.flow_mm[1] = 0.25;
    record.flowm3s = 1.0;
    record.speed = 0.160559;
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(routing::WriteRiverLines(file, record, 1, 1));
    std::rewind(file);
    char text[256] = {};
    const std::size_t size = std::fread(text, 1, sizeof text - 1, file);
    EXPECT_EQ(std::string(text, size),
              "3.6000000000000001 0.25 (riverflow_table[1].flow_mm[2])\n1 0.16055900000000001 "
              "(riverflow_table[1].flowm3s/speed\n");
    std::rewind(file);
    RiverExchangeRecord read;
    ASSERT_TRUE(routing::ReadRiverLines(file, read, 1));
    EXPECT_EQ(read.flow_mm[0], 3.6);
    EXPECT_EQ(read.flow_mm[1], 0.25);
    EXPECT_EQ(read.flowm3s, 1.0);
    EXPECT_EQ(read.speed, 0.160559);
    RiverExchangeRecord missing;
    EXPECT_FALSE(routing::ReadRiverLines(file, missing, 1));  // at the end
    std::fclose(file);
}

}  // namespace routing_exchange_test
