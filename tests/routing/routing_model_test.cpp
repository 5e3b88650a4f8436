// The routing model's start-up on a row of five subbasins (codes 1..5, one
// cell of 1 km2 each): the routing network of two descriptions with its
// tables and shares, and the reader's errors (code and message) and edge
// cases.
#include "routing/abfluss.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "frame/tracers.h"
#include "tests/support/small_model.h"
#include "tests/support/test_support.h"

namespace routing_model_test {

using namespace testsupport;

namespace {

// The kernel tests use the same channel values: 2.52 h of travel time at 100 l/s/km2, a delay of
// two whole hours. OneInitialisationPassWithoutAWholeHour searches for the text "length = 1400",
// so the spelling here matters as well as the number.
const std::string kChannel =
    "(k_main = 2, k_flood = 1, b_main = 10, b_flood = 100, depth = 2, n_main = 30, n_flood = 20, slope = 0.001, "
    "length = 1400, area = 1.0)";

// 1 -> 3 <- 2 and 3 + 4 -> 5.
const std::string kNetwork = "TG 3 (area = 3, factor = 1)\nOL 1 " + kChannel + "\nOL 2 " + kChannel +
                             "\nTG 5 (area = 5, factor = 1)\nSUMTRIB 3&4 " + kChannel + "\nend of descriptions\n";

// Builds the section up to the fit offset; the caller appends descriptions and [output_interval].
// `descriptors` is the count, followed after a line break by pairs of subbasin code and table
// column, so "1\n3 -1" is one descriptor for subbasin 3 with column -1.
std::string Head(const std::string& bounds = "100 110 1 1", const std::string& descriptors = "0")
{
    // The interval of 60 minutes equals construction.soilTimeStep.
    return "[routing_model]\n1       flow control parameter\n60      time interval [min]\n" + bounds +
           "     qmin qmax n subint\nqrouted.txt 2001\nobs.txt\n" + descriptors +
           "       number column descriptors\n0       fit offset\n";
}

// The third value is the measure, 1 for m3 per second. It follows the descriptions in the control
// text, because their reading goes on until a line that starts with "end".
const std::string kOutputInterval = "[output_interval]\n1\n1\n1       measure\n0\n";

// Compares whole entries: a log entry that merely contains `line` does not count.
bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

// Holds one small model and at most one routing module. A test may change `construction` or
// `model` first, then calls Build, and may build again on another control text. Tests that go on
// after a successful build mostly call DeleteModule and reset `routing` before the next one, which
// releases the module's entries in the grid table.
class RoutingModel : public ::testing::Test {
protected:
    // The ranking is installed before ZoneRankingView::Of, which takes its view from the model's
    // settings.
    RoutingModel()
    {
        std::vector<ZoneRecord> records(6);
        records[0].areaShare = 5.0;  // [km2] the basin
        // Record 0 carries an area in km2, the others a fraction of it: 0.2 of 5 km2 is 1 km2, the
        // one cell of 1000 m by 1000 m.
        for (int i = 1; i <= 5; ++i) records[static_cast<size_t>(i)] = {1, 0, static_cast<double>(i), 0.2, 1};
        model.UseZoneRanking({0, 1, 2, 3, 4, 5}, records);
        model.UseStatisticsRegistry();
        model.WorkInFolder();
        construction.ranking = ZoneRankingView::Of(model.settings);
        construction.soilTimeStep = 60;
        construction.start = {2000, 1, 1, 1, 0};
        // 2 differs from both 0 and 1, so a test can tell a flag left alone from one cleared or
        // read from the lake section.
        construction.readFlag = 2;
    }

    // Builds the model on `control`; the code thrown, -1 for none.
    int Build(const std::string& control)
    {
        model.WriteControlFile(control);
        // Set up again before each construction, since one test may build many times; ReaderErrors
        // does so once per case.
        model.UseStatisticsRegistry();
        // If the constructor throws, the assignment does not happen and `routing` keeps its former
        // value, which is null in ReaderErrors. A test must therefore check the code before it
        // uses `routing`.
        const int code = CodeOf([&] {
            routing = std::make_unique<abflussmodellklasse>(model.settings, "routing_model", construction);
        });
        // The files the application creates once the run's files were checked.
        if (code == -1) {
            // This also runs for a module that is switched off, so CreateFiles has to cope with a
            // model without a network.
            routing->CreateFiles();
            WritePendingStatisticHeaders(model.registry.data(), kStatisticsRegistryCapacity);
        }
        return code;
    }

    int Initialise(const std::string& network, int readFlag);

    // A file that cannot be opened gives an empty string, so a missing table shows up as a failed
    // comparison of its first line.
    std::string ReadFile(const std::string& name) const
    {
        std::ifstream in(model.file(name));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Declared before `routing` and hence destroyed after it, so the settings the module was built
    // on outlive the module.
    SmallModel model{SmallGrid{.ncols = 5, .nrows = 1, .cellsize = 1000.0}};
    // Handed to the constructor by Build, so a changed read flag or tracer list takes effect with
    // the next Build and not in a module that exists already.
    RoutingConstruction construction;
    std::unique_ptr<abflussmodellklasse> routing;
};

// Follows one network through the target table, the channels, the counts, the area shares and the
// table files. Subbasin 3 is the interesting one: outlet of the first description and tributary of
// the second.
TEST_F(RoutingModel, NetworkOfTwoDescriptions)
{
    ASSERT_EQ(Build(Head() + kNetwork + kOutputInterval), -1);
    ASSERT_EQ(routing->StretchCount(), 2);

    // The columns count from 1, so the ranges start at + 1 and end one past the last column
    // compared. Row 0 holds the draining subbasin and is 0 for subbasin 5, which drains nowhere.
    int** target = routing->GetRoutingTarget();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(std::vector<int>(target[0] + 1, target[0] + 5), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(target[0][5], 0);
    // Row 1 is the receiving subbasin: 1 and 2 go to 3, 3 and 4 go to 5, and 5 has none.
    EXPECT_EQ(std::vector<int>(target[1] + 1, target[1] + 6), (std::vector<int>{3, 3, 5, 5, 0}));
    // Row 2 is the number of the description whose outlet the subbasin is: 3 closes the first, 5
    // the second, and the headwaters 1, 2 and 4 have 0.
    EXPECT_EQ(std::vector<int>(target[2] + 1, target[2] + 6), (std::vector<int>{0, 0, 1, 0, 2}));

    // SUMTRIB 3&4 makes a single channel for two tributaries. The first code becomes the channel's
    // own, the codes after it become its members.
    const routingclass& lower = routing->GetStretch(2);
    ASSERT_EQ(lower.ChannelCount(), 1);
    EXPECT_EQ(lower.GetChannel(1).kind, ChannelKind::TributarySum);
    EXPECT_EQ(lower.GetChannel(1).code, 3);
    EXPECT_EQ(lower.GetChannel(1).members, std::vector<int>{4});

    // OL 1 and OL 2 are the two tributaries; SUMTRIB 3&4 adds one sum (3) and one member (4). That
    // makes 1 + 2 + 1 = 4 draining subbasins but 2 + 1 = 3 channels.
    const auto counts = routing->GetCounts();
    EXPECT_EQ(counts.descriptions, 2);
    EXPECT_EQ(counts.members + counts.tributaries + counts.tributarySums, 4);
    EXPECT_EQ(counts.tributaries, 2);
    EXPECT_EQ(counts.tributarySums + counts.members, 2);
    EXPECT_EQ(counts.tributarySums + counts.tributaries, 3);

    // Shares: subbasin 3's catchment is 1, 2 and 3; 5's all five.
    const double* abfrel = routing->GetAbfrel();
    // Entry 0 is the basin's area in km2, the others the share of the basin that drains through
    // the subbasin: 3 km2 of 5 give 0.6 for subbasin 3, and headwater 4 has its own 0.2.
    EXPECT_DOUBLE_EQ(abfrel[0], 5.0);
    EXPECT_NEAR(abfrel[3], 0.6, 1e-12);
    EXPECT_NEAR(abfrel[5], 1.0, 1e-12);
    EXPECT_NEAR(abfrel[4], 0.2, 1e-12);
    // Within a stretch the shares refer to the catchment of its outlet and no longer to the basin:
    // 1 km2 of 3 here.
    EXPECT_NEAR(routing->GetStretch(1).OwnAreaShare(), 1.0 / 3.0, 1e-12);
    EXPECT_NEAR(routing->GetStretch(1).GetChannel(2).areaShare, 1.0 / 3.0, 1e-12);
    // The summed channel brings the 3 km2 behind subbasin 3 and the 1 km2 of subbasin 4: 4 of 5
    // km2.
    EXPECT_NEAR(lower.GetChannel(1).areaShare, 0.8, 1e-12);
    EXPECT_NEAR(lower.OwnAreaShare(), 0.2, 1e-12);

    // Files by position; the lower stretch's names its members.
    EXPECT_TRUE(ReadFile("wq_table.001").starts_with(
        "waterlevel-discharge-table for the channel of subbasin 1 to the outlet of subbasin 3\n"));
    EXPECT_TRUE(ReadFile("wq_table.002").starts_with(
        "waterlevel-discharge-table for the channel of subbasin 2 to the outlet of subbasin 3\n"));
    // The file number runs on across descriptions: the first channel of the second description is
    // the third table.
    EXPECT_TRUE(ReadFile("wq_table.003").starts_with(
        "waterlevel-discharge-table for the channel of subbasins 3 and 4 to the outlet of subbasin 5\n"));

    EXPECT_TRUE(routing->HasDischargeStatistics());
    EXPECT_EQ(routing->GetMeasure(), 1);
    EXPECT_EQ(routing->GetRowsPastEnd(), 10);  // no observed discharges
    EXPECT_EQ(routing->GetObservedMode(), 0);
    EXPECT_FALSE(routing->GetControlFile().IsOpen());
    const auto messages = model.Messages();
    EXPECT_TRUE(Contains(messages, DiagLine(4, "reading routing description 2")));
    // The stated area of 3 km2 equals that of the three cells, so no adjustment is reported;
    // MembersOfASumAndInflows shows the opposite case.
    EXPECT_FALSE(Contains(messages, DiagLine(3, "Basin 3: area in contr.file: 3 <-> zone-grid 3 (adjusted to the "
                                                "latter)")));
}

// Covers a sum of three tributaries, inflows with a start value and without one, and an area
// factor other than 1.
TEST_F(RoutingModel, MembersOfASumAndInflows)
{
    // Subbasin 4 is left out on purpose of the share arithmetic: the catchment is 4 km2, and the
    // sum of 1, 2 and 3 covers 0.75 of it before the factor of 2.
    const std::string network = "TG 5 (area = 5, factor = 2)\nSUMTRIB 1&2&3 " + kChannel + "\nZL 1 = constant 2.5 " +
                                kChannel + "\nZL 2 = intern " + kChannel + "\nend\n";
    ASSERT_EQ(Build(Head() + network + kOutputInterval), -1);
    const routingclass& stretch = routing->GetStretch(1);
    // Inflows take a channel too: channel 1 is the sum, channels 2 and 3 belong to inflows 1 and
    // 2. GetInflow counts the inflows separately from 1.
    ASSERT_EQ(stretch.ChannelCount(), 3);
    EXPECT_EQ(stretch.GetChannel(1).members, (std::vector<int>{2, 3}));
    EXPECT_EQ(stretch.GetInflow(1).code, 1);
    EXPECT_EQ(stretch.GetInflow(1).mode, InflowMode::Constant);
    EXPECT_EQ(stretch.GetInflow(1).startValues[0], 2.5);
    EXPECT_EQ(stretch.GetInflow(2).mode, InflowMode::Internal);
    EXPECT_EQ(stretch.GetInflow(2).startValues[0], 0.0);
    // The inflow channels take no share; the factor scales the shares.
    EXPECT_NEAR(stretch.GetChannel(1).areaShare, 0.75 * 2.0, 1e-12);
    EXPECT_EQ(stretch.GetChannel(2).areaShare, 0.0);
    // An inflow's table is not divided by the factor.
    EXPECT_NEAR(stretch.GetChannel(2).table.Q[1], 2.0 * stretch.GetChannel(1).table.Q[1], 1e-12);
    EXPECT_TRUE(ReadFile("wq_table.001").starts_with(
        "waterlevel-discharge-table for the channel of subbasins 1, 2 and 3 to the outlet of subbasin 5\n"));
    // Inflow tables have their own file name and are numbered by inflow, so inflow 2 is .002
    // although its channel is the third of the stretch.
    EXPECT_TRUE(ReadFile("wq_tabZL.002").starts_with(
        "waterlevel-discharge-table for the channel of inflow 2 to the outlet of subbasin 5\n"));
    // Area 5 against the grid's 4 km2 (subbasins 1, 2, 3 and 5).
    EXPECT_TRUE(model.Logged(DiagLine(3, "Basin 5: area in contr.file: 5 <-> zone-grid 4 (adjusted to the latter)")));
}

// Each case must stop the constructor with its own code and leave its exact message in the log.
TEST_F(RoutingModel, ReaderErrors)
{
    struct Case {
        const char* name;
        std::string control;
        int code;
        std::string message;  // the FATAL entry
    };
    const std::string tg = "TG 3 (area = 3, factor = 1)\n";
    const std::string bounds = "error in control file " + model.settings.controlFileName + ", [routing_model]: ";
    // Most of these texts also lack [output_interval], and those on bounds or descriptors lack the
    // descriptions too. The expected errors therefore fix the order of reading: bounds,
    // descriptors, descriptions, then the output interval. A check moved to a later point would
    // let another error come first.
    const Case cases[] = {
        {"no section", kOutputInterval, err::kControlValue, "error in control file, [routing_model]; (EOF)not found!"},
        {"three bounds", "[routing_model]\n1\n60\n100 110 1\n", err::kControlValue,
         "values for min/max specific discharge and/or discharge and time interval splitting   \nnot found in "
         "control file"},
        {"qmin 0", Head("0 110 1 1"), err::kControlValue,
         bounds + "\"qmin\" is 0; it must be a finite number in [0.001, 1e+12]"},
        {"intervals truncated", Head("100 110 0.9 1"), err::kControlValue,
         bounds + "\"table intervals\" is 0.9; it must be a whole number in [1, 1e+05]"},
        {"no splitting", Head("100 110 1 0"), err::kControlValue,
         bounds + "\"time interval splitting\" is 0; it must be a whole number in [1, 10000]"},
        {"too many descriptors", Head("100 110 1 1", "6"), err::kControlValue,
         "too much column descriptors (6) in routing model (more than sub basins: 5)"},
        {"descriptor code unreadable", Head("100 110 1 1", "1\nx 1"), err::kControlValue,
         "error reading a subbasin index for column indexing in routing model"},
        {"descriptor column negative", Head("100 110 1 1", "1\n3 -1"), err::kControlValue,
         "error reading a column number for column indexing in routing model"},
        {"descriptor code unknown", Head("100 110 1 1", "1\n7 1"), err::kRoutingCode,
         "there is no subbasin with code 7"},
        {"no descriptions", Head(), err::kRoutingEndOfFile,
         "error reading a routing description from control file! (eof reached)."},
        {"last line without end", Head() + tg + "OL 1 " + kChannel, err::kRoutingEndOfFile,
         "error reading a routing description from control file! (eof reached)."},
        {"area factor 0", Head() + "TG 3 (area = 3, factor = 0)\nOL 1 " + kChannel + "\nend\n", err::kControlValue,
         "invalid area factor in [routing_model] of " + model.settings.controlFileName +
             ", description of subbasin 3: factor 0 (must be above 0)"},
        {"infinite qmax", Head("100 inf 1 1"), err::kControlValue,
         bounds + "\"qmax\" is inf; it must be a finite number in [0.001, 1e+12]"},
        {"subbasin unknown", Head() + "TG 6 (area = 1, factor = 1)\nend\n", err::kRoutingCode,
         "there is no subbasin with code 6"},
        {"tributary unknown", Head() + tg + "OL 0 " + kChannel + "\nend\n", err::kRoutingCode,
         "there cant be a tributary with code 0 for no subbasin (according to zones)\n"},
        {"member unknown", Head() + tg + "SUMTRIB 1&9 " + kChannel + "\nend\n", err::kRoutingCode,
         "there cant be a tributary with code 9 for no subbasin (according to zones)"},
        {"sum into itself", Head() + tg + "SUMTRIB 3&1 " + kChannel + "\nend\n", err::kRoutingCode,
         "subbasin 3: code of tributary 1 (3) is equal to subbasin code!\nIt is not allowed to rout the outflow of "
         "a subbasin back into \nthe same subbasin. Use a reservoir instead."},
        {"inflow code 0", Head() + tg + "ZL 0 = constant 1 " + kChannel + "\nend\n", err::kRoutingInflow,
         "there is/are only 1 inflow(s) for the entire basin,\n but the codes ranges from 1 to at least 0! in "
         "routing_model"},
        {"inflow mode", Head() + tg + "ZL 1 = pumped 1 " + kChannel + "\nend\n", err::kRoutingInflow,
         "the modus \"pumped\" is not supported for inflow 1"},
        {"extern inflow without its file", Head() + tg + "ZL 1 = extern q.txt 1 5 " + kChannel + "\nend\n",
         err::kRoutingFileOpen, "error opening q.txt for inflow 1"},
        // "SP" inside a word is a reservoir entry.
        {"reservoir in a word", Head() + tg + "OL 1 (file = SPILL.txt) " + kChannel + "\nend\n",
         err::kReservoirEntry, "for reservoir 0: no \"file =\" found!"},
        {"no output interval", Head() + kNetwork, err::kControlValue,
         "error in control file, [output_interval]; (EOF)not found!"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Build(c.control), c.code) << c.name;
    }
    // Every message is in the log as one FATAL entry.
    const auto messages = model.Messages();
    // The log gathers the entries of all the builds above, so one look at the end is enough. The
    // texts must match in full, including the line breaks inside them and at their ends.
    for (const Case& c : cases) EXPECT_TRUE(Contains(messages, DiagLine(0, c.message))) << c.name;
}

TEST_F(RoutingModel, DescriptorsAcrossLinesAndLakeSettings)
{
    // Two descriptors on one line; the descriptions are found all the same.
    ASSERT_EQ(Build(Head("100 110 1 1", "2\n1 4 5 7") + kNetwork + kOutputInterval), -1);
    // "1 4 5 7" is read as two pairs: subbasin 1 in column 4 and subbasin 5 in column 7.
    EXPECT_EQ(routing->GetObservedColumn(1), 4);
    EXPECT_EQ(routing->GetObservedColumn(5), 7);
    EXPECT_EQ(routing->StretchCount(), 2);
    // Without lake_codes the lake section is not read and the flag stays.
    EXPECT_EQ(routing->GetInitialStateFlag(), 2);
    EXPECT_EQ(routing->GetLakeSwitch(), 0);
    EXPECT_EQ(model.table[routing->GetPrecOnLakesIndex()].gridName, "PrecOnLakes");
    // Frees the module's PrecOnLakes entry before entries 1 and 2 of the table are filled by hand
    // below.
    routing->DeleteModule();
    routing.reset();

    // With lake_codes: switch 0 clears the flag; switch 1 reads it three lines on.
    std::vector<double> cells(6, 0.0);
    // The null row 0 and the six values for five columns suit indices that start at 1. Both grids
    // below share this one row of zeros.
    double* rows[] = {nullptr, cells.data()};
    model.table[1].gridName = "[zone_grid]";
    model.table[1].fileName = "zones.asc";
    model.table[1].data = rows;
    // This grid name is what makes the following builds read [lake_model].
    model.table[2].gridName = "lake_codes";
    model.table[2].fileName = "lakes.asc";
    model.table[2].data = rows;
    // The flag handed over is still 2, so the 0 expected next comes from the lake switch.
    ASSERT_EQ(Build(Head() + kNetwork + kOutputInterval + "[lake_model]\n0\n"), -1);
    EXPECT_EQ(routing->GetInitialStateFlag(), 0);
    EXPECT_EQ(routing->GetPrecOnLakesIndex(), 3);
    routing->DeleteModule();
    routing.reset();
    ASSERT_EQ(Build(Head() + kNetwork + kOutputInterval + "[lake_model]\n1\nx\nx\nx\n1   readgrids\n"), -1);
    EXPECT_EQ(routing->GetLakeSwitch(), 1);
    EXPECT_EQ(routing->GetInitialStateFlag(), 1);
    routing->DeleteModule();
    routing.reset();
    // The same text was accepted at the start of this test, before the table held lake_codes.
    EXPECT_EQ(Build(Head() + kNetwork + kOutputInterval), err::kControlValue);  // the section missing
    model.settings.routingOnly = true;
    // The lake_codes grid is still in the table and the section asks for lakes; routingOnly alone
    // makes the difference.
    ASSERT_EQ(Build(Head() + kNetwork + kOutputInterval + "[lake_model]\n1\nx\nx\nx\n1   readgrids\n"), -1);
    // Routing only: no lakes, but the state-read switch handed over stays.
    EXPECT_EQ(routing->GetLakeSwitch(), 0);
    EXPECT_EQ(routing->GetInitialStateFlag(), 2);
}

TEST_F(RoutingModel, SwitchedOffReadsNothing)
{
    // The text ends after the time interval. With switch 1 the missing bounds would be an error,
    // so -1 shows that the reading stops at the switch.
    ASSERT_EQ(Build("[routing_model]\n0\n60\n"), -1);
    EXPECT_FALSE(routing->IsActive());
    EXPECT_FALSE(routing->GetControlFile().IsOpen());
    EXPECT_EQ(routing->GetRoutingTarget(), nullptr);
    EXPECT_EQ(routing->GetAbfrel(), nullptr);
    EXPECT_EQ(routing->GetMaxIrrig(), nullptr);
    EXPECT_FALSE(routing->HasDischargeStatistics());
    // An inactive module takes a null runoff without complaint; an active one throws, see
    // InitialisationErrors.
    EXPECT_EQ(CodeOf([&] { routing->SetRunoffInput(nullptr); }), -1);

    // The counterpart: an active module does allocate the array that was null above.
    ASSERT_EQ(Build(Head() + kNetwork + kOutputInterval), -1);
    EXPECT_NE(routing->GetMaxIrrig(), nullptr);
}

// Builds the network with the read flag, hands 1 mm of runoff to every
// subbasin and fills the channels; the number of passes.
int RoutingModel::Initialise(const std::string& network, int readFlag)
{
    construction.readFlag = readFlag;
    // EXPECT and not ASSERT, because GoogleTest's fatal assertions need a function that returns
    // void.
    EXPECT_EQ(Build(Head() + network + kOutputInterval), -1);
    std::vector<double> water{0, 1, 1, 1, 1, 1};
    // The module reads runoff as rows of values by subbasin, with entry 0 unused for subbasins.
    // `water` and `runoff` are local, so the module is deleted before they go out of scope.
    std::vector<double*> runoff{water.data()};
    // The runoff has to be known before InitRouting, which fills the channels from it.
    routing->SetRunoffInput(runoff.data());
    routing->InitRouting();
    // A steady inflow stays steady through the filled channels.
    EXPECT_NEAR(routing->GetInput()[0][5], 1.0, 1e-9);
    const int passes = routing->GetInitializationPasses();
    routing->DeleteModule();
    routing.reset();
    return passes;
}

TEST_F(RoutingModel, InitialisationPassesOverTheTravelTimes)
{
    // Every channel of the network takes 2.52 h at qmin: T = 2 + 2 hours.
    EXPECT_EQ(Initialise(kNetwork, 0), 4);
    // The hours are cut off per channel before they are added along the flow path: 2 + 2 = 4,
    // where 2.52 + 2.52 = 5.04 would give 5. The entry ends in one dot per pass.
    EXPECT_TRUE(model.Logged(DiagLine(4, "routing the initialization discharges (4 times)....")));
}

TEST_F(RoutingModel, OneInitialisationPassWithoutAWholeHour)
{
    // 10 m of channel take no whole hour: T = 0.
    std::string fast = kNetwork;
    // Shortens all three channels. A replaced text no longer matches "length = 1400", so the
    // search from the start finds the next one and the loop ends.
    for (std::size_t at = fast.find("length = 1400"); at != std::string::npos; at = fast.find("length = 1400")) {
        fast.replace(at, 13, "length = 10");
    }
    // Even a travel time of 0 gets one pass, because the initial discharges have to go through the
    // network once.
    EXPECT_EQ(Initialise(fast, 0), 1);
    EXPECT_TRUE(model.Logged(DiagLine(4, "routing the initialization discharges (1 times).")));
}

TEST_F(RoutingModel, NoInitialisationPassForAStoredState)
{
    // With read flag 2 the passes are left out, yet InitRouting still runs: it checks the internal
    // connections, and the runoff still arrives at subbasin 5.
    EXPECT_EQ(Initialise(kNetwork, 2), 0);
    EXPECT_TRUE(model.Logged(DiagLine(4, "checking connection of internal inflows and abstractions")));
    EXPECT_EQ(model.Xml().find("routing the initialization"), std::string::npos);
}

TEST_F(RoutingModel, InitialisationErrors)
{
    ASSERT_EQ(Build(Head() + kNetwork + kOutputInterval), -1);
    // The null is refused as soon as it is handed over, before InitRouting is called.
    EXPECT_EQ(CodeOf([&] { routing->SetRunoffInput(nullptr); }), err::kRoutingNoRunoff);
    EXPECT_TRUE(model.Logged(DiagLine(0,
                                      "No valid discharges for discharge routing!\nYou have to run the model "
                                      "including at least precipitation interpolation and soil model\nif "
                                      "discharges are wished.")));
}

TEST_F(RoutingModel, InternalInflowWithoutAbstraction)
{
    // The constructor accepts an internal inflow without a partner, as MembersOfASumAndInflows
    // also shows; the connection is looked for in InitRouting.
    const std::string network = "TG 3 (area = 3, factor = 1)\nOL 1 " + kChannel + "\nZL 1 = intern " + kChannel +
                                "\nend of descriptions\n";
    ASSERT_EQ(Build(Head() + network + kOutputInterval), -1);
    std::vector<double> water{0, 1, 1, 1, 1, 1};
    std::vector<double*> runoff{water.data()};
    routing->SetRunoffInput(runoff.data());
    EXPECT_EQ(CodeOf([&] { routing->InitRouting(); }), err::kInflowWithoutAbstraction);
    EXPECT_TRUE(model.Logged(DiagLine(0,
                                      "\n ---> Error in connecting internal abstractions with internal inflows:\nin "
                                      "routing description 1 for TG 3:\nInternal Inflow ZL 1 has no conenction to an "
                                      "internal abstraction.\nthis is not allowed\n")));
}

// The measure selects the title in the header of qrouted.txt. An unknown one such as 7 is no error
// and gets a title that says so.
TEST_F(RoutingModel, MeasureNamesTheStatistics)
{
    struct Case {
        const char* measure;
        const char* title;
    };
    const Case cases[] = {{"0", "routed discharge [mm per subbasin] "},
                          {"1", "routed discharge [ m3 per sec ] "},
                          {"7", "routed discharge (unknown measure)"}};
    for (const Case& c : cases) {
        ASSERT_EQ(Build(Head() + kNetwork + "[output_interval]\n1\n1\n" + c.measure + "\n0\n"), -1) << c.measure;
        std::string header = ReadFile("qrouted.txt");
        EXPECT_NE(header.find(std::string(c.title) + "_submodel:routing_model\n"), std::string::npos) << header;
        routing->DeleteModule();
        routing.reset();
    }
}

TEST_F(RoutingModel, TracerStatisticsWithoutGrids)
{
    // Tracers count from 1: element 0 is a placeholder, so a tracerCount of 1 needs two elements.
    std::vector<TracerSettings> tracers(2);
    tracers[1].name = "chl";
    tracers[1].statext = "stat";
    tracers[1].statcode = 2001;
    tracers[1].radioactive = 1;
    tracers[1].half_time = 10.0;
    construction.tracerCount = 1;
    construction.tracers = tracers.data();
    ASSERT_EQ(Build(Head() + kNetwork + kOutputInterval), -1);
    // The file name starts with the tracer's name, and its extension has the first three letters
    // of "stat".
    const std::string header = ReadFile("chlrouti.sta");
    EXPECT_TRUE(header.starts_with("YY\tMM\tDD\tHH\t\"1\"\t\"2\"\t\"3\"\t\"4\"\t\"5\"\ttot_average\n"
                                   "tracer concentration for tracer 1 (chl) _submodel:routing_model\n"))
        << header;
    // No tracer grids: the grid table holds PrecOnLakes only.
    EXPECT_EQ(model.table.FirstFreeByGridName(), 2);
    routing->DeleteModule();
    // DeleteModule gives the PrecOnLakes entry back, so entry 1 is free again.
    EXPECT_EQ(model.table.FirstFreeByGridName(), 1);
}

}  // namespace routing_model_test

