// The routing section of the state file on small networks of one-cell
// subbasins of 1 km2: a run cut in two continues as the uninterrupted one,
// the read modes that read nothing, the older section, the spreading of a
// stored block of another channel layout, and the reader's errors.
#include "routing/abfluss.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/river_exchange_record.h"
#include "frame/string_helpers.h"
#include "frame/tracers.h"
#include "routing/reservoir.h"
#include "tests/support/small_model.h"
#include "tests/support/test_support.h"

namespace routing_state_test {

using namespace testsupport;

namespace {

const std::string kChannel =
    "(k_main = 2, k_flood = 1, b_main = 10, b_flood = 100, depth = 2, n_main = 30, n_flood = 20, slope = 0.001, "
    "length = 1400, area = 1.0)";

// 1 -> 2, and 1 -> 3 <- 2.
const std::string kOne = "TG 2 (area = 2, factor = 1)\nOL 1 " + kChannel + "\nend of descriptions\n";
const std::string kTwo = "TG 3 (area = 3, factor = 1)\nOL 1 " + kChannel + "\nOL 2 " + kChannel +
                         "\nend of descriptions\n";

const std::string kOutputInterval = "[output_interval]\n1\n1\n1       measure\n0\n";

std::string Control(const std::string& network, int step)
{
    return "[routing_model]\n1       flow control parameter\n" + std::to_string(step) +
           "      time interval [min]\n100 110 1 1     qmin qmax n subint\nqrouted.txt 2001\nobs.txt\n0       "
           "number column descriptors\n0       fit offset\n" +
           network + kOutputInterval;
}

// 3.6 mm in subbasin 1 at hours 3..8.
double Pulse(int hour) { return hour >= 3 && hour <= 8 ? 3.6 : 0.0; }

std::string Lg(double value)
{
    std::string text;
    AppendFormat(text, "%lg", value);
    return text;
}

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace

class RoutingState : public ::testing::Test {
protected:
    void SetUp() override { Use(kOne, 2); }

    void Use(const std::string& network, int subbasins)
    {
        std::vector<ZoneRecord> records(static_cast<std::size_t>(subbasins) + 1);
        records[0].areaShare = subbasins;  // [km2] the basin
        std::vector<int> codes{0};
        for (int i = 1; i <= subbasins; ++i) {
            records[static_cast<std::size_t>(i)] = {1, 0, static_cast<double>(i), 1.0 / subbasins, 1};
            codes.push_back(i);
        }
        model.UseZoneRanking(codes, records);
        model.UseStatisticsRegistry();
        model.WorkInFolder();
        construction.ranking = ZoneRankingView::Of(model.settings);
        construction.soilTimeStep = 60;
        construction.start = {2000, 1, 1, 1, 0};
        this->network = network;
        water.assign(static_cast<std::size_t>(subbasins) + 1, 0.0);
        runoff = {water.data()};
    }

    // A new routing model, initialised at the runoff of `hour`, the state
    // file "state.txt" read with `readFlag`; the code thrown, -1 for none.
    int Start(int readFlag, int hour, int step = 60, const std::optional<std::string>& name = "state.txt")
    {
        if (routing) routing->DeleteModule();
        routing.reset();
        construction.readFlag = readFlag;
        model.WriteControlFile(Control(network, step) + sections);
        return CodeOf([&] {
            routing = std::make_unique<abflussmodellklasse>(model.settings, "routing_model", construction);
            water[1] = Pulse(hour);
            routing->SetRunoffInput(runoff.data());
            routing->InitRouting();
            if (records != nullptr) routing->SetRiverflowTable(records);
            if (!surface.empty()) routing->SetSurfaceWaterTable(surface.data(), demand.data());
            routing->ReadStorageContent(name, readFlag);
        });
    }

    // Routes hours first..last; the routed flow of `position` per hour (or
    // the concentration of `tracer`).
    std::vector<double> Route(int first, int last, int position, int tracer = 0)
    {
        std::vector<double> flows;
        for (int h = first; h <= last; ++h) {
            water[1] = Pulse(h);
            routing->RunTimeStep(0, h, 1, 1, 2000, 0, 1);
            flows.push_back(routing->GetInput()[static_cast<std::size_t>(tracer)][static_cast<std::size_t>(position)]);
        }
        return flows;
    }

    std::string Read(const std::string& name) const
    {
        std::ifstream in(model.file(name));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void Write(const std::string& name, const std::string& text) const { std::ofstream(model.file(name)) << text; }

    void TearDown() override
    {
        if (routing) routing->DeleteModule();
    }

    SmallModel model{SmallGrid{.ncols = 3, .nrows = 1, .cellsize = 1000.0}};
    RoutingConstruction construction;
    std::unique_ptr<abflussmodellklasse> routing;
    std::string network;
    std::string sections;                    // control-file sections after the routing model's
    RiverExchangeRecord* records = nullptr;  // the river-flow records, when the run has them
    std::vector<ZoneRecord> surface;         // irrigation's surface-water table, when irrigated
    std::vector<double> demand;              // and its cells' demand [mm]
    std::vector<double> water;
    std::vector<double*> runoff;
};

TEST_F(RoutingState, ACutRunContinuesAsTheWholeOne)
{
    ASSERT_EQ(Start(0, 1), -1);
    const std::vector<double> first = Route(1, 6, 2);
    routing->WriteStorageContent();
    const std::vector<double> whole = Route(7, 12, 2);
    const std::string state = Read("state.txt");
    ASSERT_EQ(state.rfind("[routing_model_v2]\n60.000 (timestep in minutes)\n", 0), 0u) << state;

    ASSERT_EQ(Start(1, 7), -1);
    EXPECT_EQ(routing->GetInitializationPasses(), 0);
    const std::vector<double> continued = Route(7, 12, 2);
    // Every stored value in full: the continued run is the whole one, bit for bit.
    for (std::size_t i = 0; i < whole.size(); ++i) EXPECT_EQ(continued[i], whole[i]) << "hour " << i + 7;
    // The run reached the channel's outlet: the comparison is not of zeros.
    EXPECT_GT(whole[0], 0.5);

    // An older section: no time-step line, no stored layout per channel.
    std::string older = Replace(state, "[routing_model_v2]\n60.000 (timestep in minutes)\n", "[routing_model]\n");
    older = Replace(older, "0 1 1 2 1 (tracer", "0 1 (tracer");
    Write("state.txt", older);
    ASSERT_EQ(Start(1, 7), -1);
    const std::vector<double> fromOlder = Route(7, 12, 2);
    for (std::size_t i = 0; i < whole.size(); ++i) EXPECT_NEAR(fromOlder[i], whole[i], 1e-5) << i;
}

// With irrigation the exchange's carry goes with the state: the river water
// held for the next step and the offers of the river and the reservoirs,
// bit for bit, so that the continued run routes as the whole one; a file
// without the section (older, or of a run without irrigation) starts it
// afresh; a negative hold is refused, another subbasin count is a mismatch.
TEST_F(RoutingState, TheIrrigationExchangeIsCarried)
{
    // Subbasin 1 irrigated (share 0.5), its cells asking much, given nothing.
    surface = {{0, 0, 0, 2.0, 0}, {0, 0, 1, 0.5, 1}, {0, 0, 2, 0.5, 1}};
    demand = {0.0, 1000.0, 0.0};
    ASSERT_EQ(Start(0, 1), -1);
    Route(1, 6, 2);
    const double held = routing->IrrigationHeld(1);
    EXPECT_GT(held, 0.0);
    routing->GetMaxIrrigFromReservoirs()[0][2] = 0.5;
    routing->WriteStorageContent();
    const std::vector<double> whole = Route(7, 12, 2);
    const std::string state = Read("state.txt");
    EXPECT_NE(state.find("\n[routing_irrigation]\n2 0 (subbasins and tracers)\n"), std::string::npos) << state;
    EXPECT_NE(state.find(" 0.5 (held, offered by the river and the reservoirs, subbasin 2)\n"), std::string::npos)
        << state;

    ASSERT_EQ(Start(1, 7), -1);
    EXPECT_EQ(routing->IrrigationHeld(1), held);
    EXPECT_EQ(routing->GetMaxIrrig()[0][1], held);
    EXPECT_EQ(routing->GetMaxIrrigFromReservoirs()[0][2], 0.5);
    const std::vector<double> continued = Route(7, 12, 2);
    for (std::size_t i = 0; i < whole.size(); ++i) EXPECT_EQ(continued[i], whole[i]) << "hour " << i + 7;

    Write("state.txt", state.substr(0, state.find("[routing_irrigation]")));
    ASSERT_EQ(Start(1, 7), -1);
    EXPECT_EQ(routing->IrrigationHeld(1), 0.0);
    EXPECT_EQ(routing->GetMaxIrrig()[0][1], 0.0);
    EXPECT_EQ(routing->GetMaxIrrigFromReservoirs()[0][2], 0.0);

    const std::size_t row = state.find("(subbasins and tracers)\n") + 24;
    Write("state.txt", state.substr(0, row) + "-1" + state.substr(state.find(' ', row)));
    EXPECT_EQ(Start(1, 7), err::kRoutingStateContent);
    Write("state.txt", Replace(state, "2 0 (subbasins", "3 0 (subbasins"));
    EXPECT_EQ(Start(1, 7), err::kRoutingStateMismatch);
}

// With inflows their waiting input goes with the state ("[routing_inflows]",
// every value at %.17g): subbasin 3's abstraction feeds the inflow of
// subbasin 2, whose description comes first, in the next step; the
// continued run routes as the whole one. A file without the section (older)
// starts with nothing waiting, says so and routes less; another inflow
// count is a mismatch, a negative water waiting refused.
TEST_F(RoutingState, WhatWaitsAtTheInflowsIsCarried)
{
    Use("TG 2 (area = 2, factor = 1)\nOL 1 " + kChannel + "\nZL 1 = intern " + kChannel +
            "\nTG 3 (area = 3, factor = 1)\nOL 2 " + kChannel + "\nAL 1 = intern 0 0.5 100 mm\nend of descriptions\n",
        3);
    ASSERT_EQ(Start(0, 1), -1);
    Route(1, 9, 3);
    routing->WriteStorageContent();
    const std::vector<double> whole = Route(10, 15, 3);
    const std::string state = Read("state.txt");
    const std::size_t section = state.find("\n[routing_inflows]\n3 1 0 (subbasins, inflows and tracers)\n");
    ASSERT_NE(section, std::string::npos) << state;
    const std::size_t waiting = state.find(" (input and water waiting, inflow 1)", section);
    ASSERT_NE(waiting, std::string::npos) << state;

    ASSERT_EQ(Start(1, 10), -1);
    const std::vector<double> continued = Route(10, 15, 3);
    for (std::size_t i = 0; i < whole.size(); ++i) EXPECT_EQ(continued[i], whole[i]) << "hour " << i + 10;

    Write("state.txt", Replace(state, "3 1 0 (subbasins, inflows", "3 2 0 (subbasins, inflows"));
    EXPECT_EQ(Start(1, 10), err::kRoutingStateMismatch);
    const std::size_t before = state.rfind(' ', waiting - 1);
    Write("state.txt", state.substr(0, before + 1) + "-1" + state.substr(waiting));
    EXPECT_EQ(Start(1, 10), err::kRoutingStateContent);
    Write("state.txt", state.substr(0, section + 1));
    ASSERT_EQ(Start(1, 10), -1);
    const std::vector<double> older = Route(10, 15, 3);
    double lost = 0.0;
    for (std::size_t i = 0; i < whole.size(); ++i) lost += whole[i] - older[i];
    EXPECT_GT(lost, 0.0);
    routing->DeleteModule();
    routing.reset();
    EXPECT_TRUE(model.Logged(
        DiagLine(2, "state.txt has no section [routing_inflows]: the inflows start with nothing waiting")));
}

TEST_F(RoutingState, ReadModesThatReadNothing)
{
    Write("state.txt", "no section here\n");
    for (const int mode : {0, 2, 4}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(Start(mode, 1), -1);
    }
    EXPECT_EQ(Start(1, 1, 60, std::nullopt), -1);
    EXPECT_EQ(Start(3, 1), err::kRoutingStateContent);
    EXPECT_EQ(Start(1, 1), err::kRoutingStateContent);
}

TEST_F(RoutingState, AnotherLayoutIsSpread)
{
    // Two stored sub-channels (2 and 4) into the current one: their mean,
    // times current step / stored step.
    const std::string stored =
        "[routing_model_v2]\n60.000 (timestep in minutes)\n2 (routing subbasin with tributaries 1)\n\n"
        "0 1 1 2 2 (tracer/flow index and tributary subbasin, subint, maxdelta, num-subchannels)\n9\t\n"
        "2\t2\t2\t\n4\t4\t4\t\n\n"
        "2  (wqtab[local tributary 1].Qaus[subchannel 1][1..1])\n0 (wqtab[local tributary 1].qvzuq[subchannel 1])\n"
        "4  (wqtab[local tributary 1].Qaus[subchannel 2][1..1])\n0 (wqtab[local tributary 1].qvzuq[subchannel 2])\n"
        "0 (number of reservoirs)\n\n\n\n";
    Write("state.txt", stored);
    struct Case {
        int step;
        double expected;
    };
    for (const Case c : {Case{60, 3.0}, Case{30, 1.5}}) {
        SCOPED_TRACE(c.step);
        ASSERT_EQ(Start(1, 1, c.step), -1);
        const routingclass::Channel& channel = routing->GetStretch(1).GetChannel(1);
        ASSERT_EQ(channel.table.subChannels, 1);
        EXPECT_DOUBLE_EQ(channel.outflow[1][1], c.expected);
        // The current sub-interval keeps its value; the sub-channel is filled.
        const std::vector<double>& line = routing->GetLine(0, 1);
        EXPECT_EQ(line[1], 0.0);
        for (int e = 2; e <= 1 + 1 + channel.table.maxDelta; ++e) EXPECT_DOUBLE_EQ(line[static_cast<std::size_t>(e)], c.expected) << e;
    }
}

TEST_F(RoutingState, AnotherStepWithTheSameLayoutIsReadAsStored)
{
    // 10 m of channel: no delay and one sub-channel at 60 and at 30 minutes.
    std::string shortChannel = kOne;
    shortChannel.replace(shortChannel.find("length = 1400"), 13, "length = 10");
    Use(shortChannel, 2);
    ASSERT_EQ(Start(0, 1), -1);
    Route(1, 4, 2);
    routing->WriteStorageContent();
    const std::vector<double> line = routing->GetLine(0, 1);
    const double outflow = routing->GetStretch(1).GetChannel(1).outflow[1][1];
    ASSERT_GT(outflow, 0.0);

    ASSERT_EQ(Start(1, 1, 30), -1);
    const routingclass::Channel& channel = routing->GetStretch(1).GetChannel(1);
    ASSERT_EQ(channel.table.maxDelta, 0);
    ASSERT_EQ(channel.table.subChannels, 1);
    const std::vector<double>& read = routing->GetLine(0, 1);
    for (int e = 1; e <= 2; ++e) {
        EXPECT_NEAR(read[static_cast<std::size_t>(e)], line[static_cast<std::size_t>(e)], 1e-5) << e;
    }
    EXPECT_NEAR(channel.outflow[1][1], outflow, 1e-5);
}

TEST_F(RoutingState, ResamplingGoesOnForTheLaterBlocks)
{
    Use(kTwo, 3);
    // The first channel's block of another layout; the second's matches,
    // but is spread too: its first stored value fills its sub-channel.
    const std::string header = " (tracer/flow index and tributary subbasin, subint, maxdelta, num-subchannels)\n";
    const std::string stored = "[routing_model_v2]\n60.000 (timestep in minutes)\n3 (routing subbasin with "
                               "tributaries 1 2)\n\n0 1 1 2 2" +
                               header + "9\t\n2\t2\t2\t\n4\t4\t4\t\n\n" +
                               "2  (Qaus)\n0 (qvzuq)\n4  (Qaus)\n0 (qvzuq)\n\n0 2 1 2 1" + header +
                               "9\t\n5\t6\t7\t\n\n7  (Qaus)\n0 (qvzuq)\n0 (number of reservoirs)\n\n\n\n";
    Write("state.txt", stored);
    ASSERT_EQ(Start(1, 1), -1);
    const std::vector<double>& second = routing->GetLine(0, 2);
    for (int e = 2; e <= 4; ++e) EXPECT_DOUBLE_EQ(second[static_cast<std::size_t>(e)], 5.0) << e;
    EXPECT_DOUBLE_EQ(routing->GetStretch(1).GetChannel(2).outflow[1][1], 7.0);
}

// A tracer whose concentration changes before the cut and at it: the
// channel's storages keep the concentration of their water across it, so the continued run is
// the whole one bit for bit. An older section without their lines still
// reads (the storages then take the concentration of the water that last
// entered them); a negative one is refused naming file and position.
TEST_F(RoutingState, TheStoragesCarryTheirTracer)
{
    std::vector<TracerSettings> tracers(2);
    tracers[1].name = "chl";
    tracers[1].statext = "sta";
    construction.tracerCount = 1;
    construction.tracers = tracers.data();
    std::vector<double> concentration(water.size(), 5.0);
    runoff = {water.data(), concentration.data()};
    ASSERT_EQ(Start(0, 1), -1);
    Route(1, 4, 2);
    std::fill(concentration.begin(), concentration.end(), 2.0);
    Route(5, 8, 2);
    routing->WriteStorageContent();
    std::fill(concentration.begin(), concentration.end(), 1.0);
    const std::vector<double> whole = Route(9, 14, 2, 1);
    const std::string state = Read("state.txt");
    const std::size_t line = state.find(".storedConc[tracer 1][1..1][1..1])\n");
    ASSERT_NE(line, std::string::npos) << state;
    const std::size_t begin = state.rfind('\n', line) + 1;
    // Water of both concentrations is still on its way.
    EXPECT_GT(whole.front(), 1.5);
    EXPECT_LT(whole.back(), whole.front());

    ASSERT_EQ(Start(1, 9), -1);
    const std::vector<double> continued = Route(9, 14, 2, 1);
    for (std::size_t i = 0; i < whole.size(); ++i) EXPECT_EQ(continued[i], whole[i]) << "hour " << i + 9;

    Write("state.txt", state.substr(0, begin) + state.substr(state.find('\n', line) + 1));
    ASSERT_EQ(Start(1, 9), -1);
    for (const double c : Route(9, 14, 2, 1)) EXPECT_TRUE(c >= 1.0 && c <= 5.0 + 1e-12) << c;

    Write("state.txt", state.substr(0, begin) + "-1 " + state.substr(state.find(' ', begin) + 1));
    EXPECT_EQ(Start(1, 9), err::kRoutingStateContent);
    routing.reset();
    const std::vector<std::string> messages = model.Messages();
    const std::string entry = "error reading the storages' concentrations of tracer 1 of routing channel 1 in file "
                              "state.txt (position 5)";
    EXPECT_NE(std::find(messages.begin(), messages.end(), DiagLine(0, entry)), messages.end()) << entry;
}

TEST_F(RoutingState, ReaderErrors)
{
    ASSERT_EQ(Start(0, 1), -1);
    routing->WriteStorageContent();
    const std::string state = Read("state.txt");
    const std::string path = "state.txt";
    struct Case {
        const char* name;
        std::string text;  // empty: no file
        int code;
        std::string entry;
    };
    const Case cases[] = {
        {"no file", "", err::kRoutingStateOpen, "error opening storage content file " + path},
        {"no section", "[unsatzon_model_v2]\n", err::kRoutingStateContent,
         "error locking for the section [routing_model_v2] or [routing_model] in " + path},
        {"other subbasin", Replace(state, "2 (routing subbasin", "3 (routing subbasin"), err::kRoutingStateContent,
         "error reading subbasin code in file " + path + " (position 1)"},
        {"tracer code", Replace(state, "0 1 1 2 1 (tracer", "1 1 1 2 1 (tracer"), err::kRoutingStateContent,
         "error reading tracer code (expected 0, read 1) in file " + path + " (position 2)"},
        {"flow index", Replace(state, "0 1 1 2 1 (tracer", "0 2 1 2 1 (tracer"), err::kRoutingStateContent,
         "error reading tributary index (expected 1, read 2) in file " + path + " (position 2)"},
        {"layout fields", Replace(state, "0 1 1 2 1 (tracer", "0 1 1 (tracer"), err::kRoutingStateContent,
         "error reading routing_model_v2 extensions src_subint, src_maxdelta and src_numchannels for routing "
         "channel 1 in file " +
             path + " (position 2)"},
        {"flood plain", Replace(state, "0  (wqtab[local tributary 1].Qflood", "nan  (wqtab[local tributary 1].Qflood"),
         err::kRoutingStateContent,
         "error reading the flood plains' outflows of routing channel 1 in file " + path + " (position 4)"},
        {"reservoir count", Replace(state, "0 (number of reservoirs)", "1 (number of reservoirs)"),
         err::kRoutingStateContent, "error reading reservoir code in file " + path + " (position 5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(model.file("state.txt").c_str());
        if (!c.text.empty()) Write("state.txt", c.text);
        EXPECT_EQ(Start(1, 1), c.code);
    }
    if (routing) routing->DeleteModule();
    routing.reset();
    const std::vector<std::string> messages = model.Messages();
    for (const Case& c : cases) {
        EXPECT_NE(std::find(messages.begin(), messages.end(), DiagLine(0, c.entry)), messages.end()) << c.entry;
    }
}

TEST_F(RoutingState, RiverLinesAreWrittenAndRead)
{
    std::vector<RiverExchangeRecord> table(3);
    records = table.data();
    ASSERT_EQ(Start(0, 1), -1);
    Route(1, 6, 2);
    routing->WriteStorageContent();
    const RiverExchangeRecord written = table[1];
    ASSERT_GT(written.flowm3s, 0.0);
    ASSERT_GT(written.speed, 0.0);
    const std::string state = Read("state.txt");
    EXPECT_NE(state.find(" (riverflow_table[1].flow_mm[1])\n"), std::string::npos) << state;
    EXPECT_NE(state.find(" (riverflow_table[1].flowm3s/speed\n0 (number of reservoirs)"), std::string::npos) << state;

    table.assign(3, RiverExchangeRecord{});
    ASSERT_EQ(Start(1, 7), -1);
    EXPECT_EQ(table[1].flow_mm[0], written.flow_mm[0]);
    EXPECT_EQ(table[1].flowm3s, written.flowm3s);
    EXPECT_EQ(table[1].speed, written.speed);

    // A section written without the records lacks their lines.
    records = nullptr;
    ASSERT_EQ(Start(0, 1), -1);
    routing->WriteStorageContent();
    EXPECT_EQ(Read("state.txt").find("riverflow_table"), std::string::npos);
    records = table.data();
    EXPECT_EQ(Start(1, 1), err::kRoutingStateContent);
    if (routing) routing->DeleteModule();
    routing.reset();
    const std::vector<std::string> messages = model.Messages();
    const std::string entry =
        DiagLine(0, "error reading the river-flow lines of routing channel 1 in file state.txt (position 6)");
    EXPECT_NE(std::find(messages.begin(), messages.end(), entry), messages.end());
}

TEST_F(RoutingState, ReservoirLines)
{
    Use("TG 2 (area = 2, factor = 1)\nOL 1 " + kChannel +
            "\nSP 1 (file = res1.txt, V0 = 50000, A0 = 10000, W0 = 100, C0 = 0 0 0 0 0 0 0 0 0, dTmin = 3600, "
            "UseRunningAvg = 24)\nend of descriptions\n",
        2);
    sections = "[abstraction_rule_reservoir_1]\n2\n0 0\n100000 1\n";
    ASSERT_EQ(Start(0, 1), -1);
    Route(1, 6, 2);
    routing->WriteStorageContent();
    const SP_class& stored = routing->GetStretch(1).Reservoir(1);
    const double volume = stored.StoredVolume();
    const double level = stored.Level();
    const std::deque<double> recent = stored.RecentVolumeList();
    ASSERT_GE(recent.size(), 6u);
    ASSERT_NE(level, 100.0) << "the level moved with the volume";
    // Every carried value in full: "%.17g" gives the double back.
    const auto full = [](double value) {
        std::string text;
        AppendFormat(text, "%.17g", value);
        return text;
    };
    std::string list;
    for (const double v : recent) list += full(v) + " ";
    const std::string state = Read("state.txt");
    const std::string lines = "1 (number of reservoirs)\n" + full(volume) + "  (reservoir 1)\n" +
                              "24 (useRunningAvg reservoir 1)\n" + list + "\n" + full(level) +
                              " (level reservoir 1)\n\n\n";
    EXPECT_NE(state.find(lines), std::string::npos) << state;

    // Read back bit for bit: the volume, the list of recent volumes, the level.
    ASSERT_EQ(Start(1, 7), -1);
    {
        const SP_class& read = routing->GetStretch(1).Reservoir(1);
        EXPECT_EQ(read.StoredVolume(), volume);
        EXPECT_EQ(read.Level(), level);
        EXPECT_EQ(read.RunningAverageHours(), 24);
        EXPECT_EQ(read.RecentVolumeList(), recent);
        routing->WriteStorageContent();
        EXPECT_EQ(Read("state.txt"), state) << "written again the same";
    }

    // Another stored running mean replaces the configured one.
    Write("state.txt", Replace(Replace(state, list, "7 8 "), "24 (useRunningAvg", "2 (useRunningAvg"));
    ASSERT_EQ(Start(1, 7), -1);
    EXPECT_EQ(routing->GetStretch(1).Reservoir(1).RunningAverageHours(), 2);
    EXPECT_EQ(routing->GetStretch(1).Reservoir(1).RecentVolumeList(), (std::deque<double>{7.0, 8.0}));
    EXPECT_EQ(routing->GetStretch(1).Reservoir(1).Level(), level);

    // Without a running mean the level line follows the useRunningAvg line.
    Write("state.txt", Replace(Replace(state, list + "\n", ""), "24 (useRunningAvg", "0 (useRunningAvg"));
    ASSERT_EQ(Start(1, 7), -1);
    EXPECT_EQ(routing->GetStretch(1).Reservoir(1).RunningAverageHours(), 0);
    EXPECT_EQ(routing->GetStretch(1).Reservoir(1).Level(), level);

    // An older section ("%lg", no useRunningAvg and no level line) keeps
    // the configured running mean, the list of the start (its first
    // release's volume) and the level W0.
    const std::string older =
        Replace(state, full(volume) + "  (reservoir 1)\n24 (useRunningAvg reservoir 1)\n" + list + "\n" +
                           full(level) + " (level reservoir 1)\n",
                Lg(volume) + "  (reservoir 1)\n");
    ASSERT_NE(older, state);
    Write("state.txt", older);
    ASSERT_EQ(Start(1, 7), -1);
    EXPECT_NEAR(routing->GetStretch(1).Reservoir(1).StoredVolume(), volume, 1e-5 * volume);
    EXPECT_EQ(routing->GetStretch(1).Reservoir(1).RunningAverageHours(), 24);
    EXPECT_EQ(routing->GetStretch(1).Reservoir(1).RecentVolumeList(), (std::deque<double>{50000.0}));
    EXPECT_EQ(routing->GetStretch(1).Reservoir(1).Level(), 100.0);

    // A count unlike the network's, and a missing volume.
    struct Case {
        std::string text;
        std::string entry;
    };
    const Case cases[] = {
        {Replace(state, "1 (number of reservoirs)", "2 (number of reservoirs)"),
         "error reading reservoir code in file state.txt (position 5)"},
        {Replace(state, full(volume) + "  (reservoir 1)", " (reservoir 1)"),
         "error reading reservoir 1 in file state.txt (position 5)"},
    };
    for (const Case& c : cases) {
        Write("state.txt", c.text);
        EXPECT_EQ(Start(1, 7), err::kRoutingStateContent);
    }
    if (routing) routing->DeleteModule();
    routing.reset();
    const std::vector<std::string> messages = model.Messages();
    for (const Case& c : cases) {
        EXPECT_NE(std::find(messages.begin(), messages.end(), DiagLine(0, c.entry)), messages.end()) << c.entry;
    }
}

}  // namespace routing_state_test
