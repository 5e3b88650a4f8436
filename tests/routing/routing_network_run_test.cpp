// orvanvzo64 -mode:routing on the routing chain fixture (subbasin 10 drains
// into 20, 20 into 30; channels of two hours' delay) and on the routing
// basin fixture: every input the routing cannot route stops the run with a
// message naming what to fix (values that are no number, a river network
// whose descriptions are out of order, taken twice or circular, values no
// flow allows, rows out of step), and the channels keep their water at any
// routing step and with delays that change.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "frame/error_codes.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace routing_network_run_test {

using testsupport::ProgramRun;

namespace {

std::string Chain() { return testsupport::SourcePath("tests/routing/fixtures/routing-chain").string(); }
std::string Basin() { return testsupport::SourcePath("tests/routing/fixtures/routing-basin").string(); }

// These strings double as search text for run.Edit, so they have to match the fixtures' control
// files character by character; a changed space in a fixture breaks the cases built on them.
const std::string kTg20 = "TG 20 (area = 2.0, factor = 1.0)";
const std::string kTg30 = "TG 30 (area = 3.0, factor = 1.0)";
// Left open after "area = " so that each user closes it with its own area, as in kChannel +
// "1.0)". The same parameters serve the OL, ZL and SUMTRIB entries below.
const std::string kChannel =
    "(k_main = 2, k_flood = 1, b_main = 10, b_flood = 100, depth = 2, n_main = 30, n_flood = 20, slope = 0.001, "
    "length = 1400, area = ";
const std::string kOl10 = "OL 10 " + kChannel + "1.0)";
const std::string kOl20 = "OL 20 " + kChannel + "2.0)";

// 3.6 mm (1 m3/s from 1 km2) on 10 at the hours 3..8.
double Pulse(int hour) { return hour >= 3 && hour <= 8 ? 3.6 : 0.0; }

// The runoff statistics of a former run on the chain: hourly rows of
// 2000-01-01 from 1:00, subbasin 10's value by the hour.
std::string ChainRunoff(int hours, const std::function<double(int)>& value10 = Pulse)
{
    // Three lines stand before the data: the column names with the subbasin codes in quotes, the
    // unit, and a rule.
    std::string text = "YY\tMM\tDD\tHH\t\"10\"\t\"20\"\t\"30\"\ttot_average\ntotal runoff [mm]\n--\n";
    for (int h = 1; h <= hours; ++h) {
        char row[128];
        // The day stays 1 whatever h is, so `hours` has to stay within one day. The five decimals
        // matter too: other tests find rows by text such as "3.60000".
        std::snprintf(row, sizeof row, "2000\t1\t1\t%d\t%.5f\t0.00000\t0.00000\t0.00000\n", h, value10(h));
        text += row;
    }
    return text;
}

// The same for the basin fixture (10 and 20).
std::string BasinRunoff(int hours, const std::function<double(int)>& value10 = Pulse)
{
    // One value column fewer than for the chain; a runoff text therefore belongs to its own
    // fixture.
    std::string text = "YY\tMM\tDD\tHH\t\"10\"\t\"20\"\ttot_average\ntotal runoff [mm]\n--\n";
    for (int h = 1; h <= hours; ++h) {
        char row[128];
        std::snprintf(row, sizeof row, "2000\t1\t1\t%d\t%.5f\t0.00000\t0.00000\n", h, value10(h));
        text += row;
    }
    return text;
}

// Starts the program at once, so control-file edits and extra input files have to be in place
// before this call. The outcome is left in run.result for the caller to check.
void RunWith(ProgramRun& run, const std::string& runoff)
{
    // The routing-only mode takes its runoff from out/qg.txt, the output of an earlier run, so the
    // folder has to exist before the file is written.
    std::filesystem::create_directories(run.Path("out"));
    run.Write("out/qg.txt", runoff);
    run.Run({"-mode:routing"});
}

// The data rows of a statistics file, split at the tabs.
std::vector<std::vector<std::string>> Rows(const std::string& text)
{ return testsupport::TabRows(text); }

// An inflow file of hourly rows of 2000-01-01 from 1:00 with 1 m3/s, the
// row of `oddHour` holding `odd`.
std::string InflowFile(int oddHour, const std::string& odd)
{
    std::string text = "YY MM DD HH Q\n";
    for (int h = 1; h <= 12; ++h) {
        // Only the value is replaced, the date stays valid; a stop is then due to `odd` and not to
        // the row's stamp.
        text += "2000 1 1 " + std::to_string(h) + " " + (h == oddHour ? odd : std::string("1.0")) + "\n";
    }
    return text;
}

// A case that must stop: control-file edits (from, to; applied in order),
// files to write, the runoff (empty: the pulse), the status, and parts the
// first FATAL or ERROR entry must hold.
struct StopCase {
    // Shown through SCOPED_TRACE, to tell which row of a case table failed.
    const char* name;
    // A later edit searches the text that the earlier ones left behind.
    std::vector<std::pair<std::string, std::string>> edits;
    std::vector<std::pair<std::string, std::string>> files;
    std::string runoff;
    // The full code of the program; ExpectStops reduces it to what an exit status can carry.
    int code;
    // Plain substrings, compared with case and spacing as written, in no particular order.
    std::vector<std::string> parts;
};

// Runs one case in a fresh copy of the program's surroundings and checks how it ended. `chain`
// only picks the default runoff, so it has to agree with `fixture`: true for Chain(), false for
// Basin().
void ExpectStops(const std::string& fixture, const StopCase& c, bool chain)
{
    SCOPED_TRACE(c.name);
    ProgramRun run(fixture);
    for (const auto& [from, to] : c.edits) run.Edit(from, to);
    for (const auto& [name, text] : c.files) run.Write(name, text);
    RunWith(run, !c.runoff.empty() ? c.runoff : chain ? ChainRunoff(12) : BasinRunoff(12));
    // A signal would mean that the program crashed; the cases ask for an orderly stop with a
    // message.
    EXPECT_EQ(run.result.termSignal, 0) << run.result.out;
    // An exit status keeps the low eight bits of the code: a code of 300, for instance, would
    // arrive as 44. Codes that differ by 256 look alike here, which is why the message parts are
    // checked as well.
    EXPECT_EQ(run.result.exitStatus, c.code % 256) << run.result.out;
    // Entries of level 0 and level 1 are gathered in one list, so the cause may be reported at
    // either level.
    std::vector<std::string> stops = run.LinesOfLevel(0);
    const std::vector<std::string> errors = run.LinesOfLevel(1);
    stops.insert(stops.end(), errors.begin(), errors.end());
    // A failed ASSERT leaves this function only; the caller's loop goes on with its next case.
    ASSERT_FALSE(stops.empty()) << run.result.out;
    // One entry of the stop names the cause with every part.
    bool named = false;
    for (const std::string& line : stops) {
        // The parts have to meet in a single entry. Parts spread over two entries do not count, so
        // a message has to be complete in itself.
        bool all = true;
        for (const std::string& part : c.parts) all = all && line.find(part) != std::string::npos;
        named = named || all;
    }
    EXPECT_TRUE(named) << testing::PrintToString(stops);
}

}  // namespace

TEST(RoutingChainRun, RoutesThroughTwoChannels)
{
    // Unedited fixture with the default pulse: 1 m3/s leaves 10 from hour 3 on and reaches 20
    // after two hours, at hour 5. With k = 2 h and hourly steps the first value is 1 - e^(-1/2) =
    // 0.39347.
    ProgramRun run(Chain());
    RunWith(run, ChainRunoff(12));
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    EXPECT_EQ(run.FirstFatal(), "");
    // 20 as in the basin fixture (0.39347 at hour 5), 30 two hours later.
    const auto rows = Rows(run.Read("out/qrouted.txt"));
    // Stops the test here if rows are missing, since the indexes below would otherwise run past
    // the end.
    ASSERT_EQ(rows.size(), 12u);
    // Row index 4 is hour 5. Columns 0 to 3 hold the date, so column 5 belongs to 20 and column 6
    // to 30.
    EXPECT_EQ(rows[4][5], "0.39347");
    EXPECT_EQ(rows[4][6], "0.00000");
    // Hour 7: the water that reached 20 at hour 5 has passed the second channel of two hours. Hour
    // 5 above still had to be zero for 30.
    EXPECT_NE(rows[6][6], "0.00000");
}

TEST(RoutingChainRun, ValuesThatAreNoNumberStop)
{
    const std::string zl = "ZL 1 = extern in1.txt 1 5 " + kChannel + "1.0)";
    std::string nanRow = ChainRunoff(12);
    // The length to cut out is taken from the row as ChainRunoff prints it, without its line end,
    // so the new row keeps the old one's newline. If the printed format changes, this text has to
    // change with it.
    nanRow.replace(nanRow.find("2000\t1\t1\t5\t"), std::string("2000\t1\t1\t5\t3.60000\t0.00000\t0.00000\t0.00000").size(),
                   "2000 1 1 5 nan 0.0 0.0 nan");
    std::string negativeRow = ChainRunoff(12);
    // The same row 5 with a finite but negative value. It stands in the first value column, which
    // the message has to name.
    negativeRow.replace(negativeRow.find("2000\t1\t1\t5\t"),
                        std::string("2000\t1\t1\t5\t3.60000\t0.00000\t0.00000\t0.00000").size(),
                        "2000 1 1 5 -50 0.0 0.0 0.0");
    // The values enter by different ways: the runoff file, an inflow file, a description's area
    // and a channel's length. The last case has a finite length, 1e15, that is refused for the
    // delay it would need.
    const StopCase cases[] = {
        {"runoff row", {}, {}, nanRow, err::kRoutingOnlyValue, {"out/qg.txt", "2000-01-01 05:00", "nan"}},
        {"negative runoff", {}, {}, negativeRow, err::kRoutingOnlyValue,
         {"out/qg.txt", "2000-01-01 05:00", "-50", "value column 1"}},
        {"inflow file row",
         {{kOl10, kOl10 + "\n" + zl}},
         {{"in1.txt", InflowFile(4, "nan")}},
         "",
         err::kRoutingInflow,
         {"in1.txt", "2000 1 1 4", "nan"}},
        {"area of a description",
         {{kTg20, "TG 20 (area = nan, factor = 1.0)"}, {kOl10, kOl10 + "\nZL 1 = constant 1 " + kChannel + "1.0)"}},
         {},
         "",
         err::kControlValue,
         {"TG 20", "area", "nan"}},
        {"length of a channel",
         {{kOl10, "OL 10 (k_main = 2, k_flood = 1, b_main = 10, b_flood = 100, depth = 2, n_main = 30, n_flood = 20, "
                  "slope = 0.001, length = inf, area = 1.0)"}},
         {},
         "",
         err::kControlValue,
         {"TG 20", "length", "inf"}},
        {"channel too long for any delay line",
         {{kOl10, "OL 10 (k_main = 2, k_flood = 1, b_main = 10, b_flood = 100, depth = 2, n_main = 30, n_flood = 20, "
                  "slope = 0.001, length = 1e15, area = 1.0)"}},
         {},
         "",
         err::kControlValue,
         {"TG 20: the channel of OL 10", "length"}},
    };
    // Each case gets its own ProgramRun, so the edits of one don't reach the next.
    for (const StopCase& c : cases) ExpectStops(Chain(), c, true);
}

TEST(RoutingChainRun, NetworkOutOfOrderTakenTwiceOrCircularStops)
{
    // A whole description, the TG line with its OL line and line end. The first case finds tg20 +
    // tg30 as one piece, which requires the two to follow each other directly in the fixture.
    const std::string tg20 = kTg20 + "\n" + kOl10 + "\n";
    const std::string tg30 = kTg30 + "\n" + kOl20 + "\n";
    // The description numbers in the messages count positions in the edited file: after the swap
    // TG 30 is description 1 and TG 20 description 2. In the last case 10 is taken a second time
    // as a member of the sum 20&10.
    const StopCase cases[] = {
        {"tributary described later", {{tg20 + tg30, tg30 + tg20}}, {}, "", err::kRoutingCode,
         {"TG 30 (description 1)", "TG 20 (description 2)", "subbasin 20"}},
        {"taken by two", {{tg30, kTg30 + "\n" + kOl20 + "\n" + "OL 10 " + kChannel + "1.0)\n"}}, {}, "",
         err::kRoutingCode, {"subbasin 10", "TG 20 (description 1)", "TG 30 (description 2)"}},
        {"described twice", {{tg30, tg30 + tg20}}, {}, "", err::kRoutingCode,
         {"TG 20 (description 1)", "TG 20 (description 3)"}},
        {"a member taken again", {{tg30, kTg30 + "\nSUMTRIB 20&10 " + kChannel + "2.0)\n"}}, {}, "",
         err::kRoutingCode, {"subbasin 10", "TG 20 (description 1)", "TG 30 (description 2)"}},
    };
    for (const StopCase& c : cases) ExpectStops(Chain(), c, true);

    // The cycle 10 -> 20 -> 10 on the basin fixture.
    const StopCase cycle{"cycle",
                         {{kTg20, "TG 10 (area = 1.0, factor = 1.0)\nOL 20 " + kChannel + "1.0)\n" + kTg20}},
                         {},
                         "",
                         err::kRoutingCode,
                         {"TG 10 (description 1)", "TG 20 (description 2)"}};
    ExpectStops(Basin(), cycle, false);
}

TEST(RoutingChainRun, ValuesNoFlowAllowsStop)
{
    // A valid reservoir entry; the cases below spoil one value of it at a time or leave it whole
    // and spoil its rule section.
    const std::string sp = "SP 1 (file = res1.txt, V0 = 0, A0 = 10000, W0 = 100, C0 = 0 0 0 0 0 0 0 0 0, dTmin = 3600)";
    // The reservoir needs a description to stand in, and the edits put this one for 10 ahead of TG
    // 20.
    const std::string tg10 = "TG 10 (area = 1.0, factor = 1.0)\n";
    // Builds the two edits a reservoir case needs: the entry goes into a new description of 10,
    // the rule section goes behind the end of the descriptions.
    const auto reservoir = [&](const std::string& entry, const std::string& rules) {
        return std::vector<std::pair<std::string, std::string>>{
            {kTg20, tg10 + entry + "\n" + kTg20}, {"end of descriptions\n", "end of descriptions\n" + rules + "\n"}};
    };
    // The first number is the count of rows that follow. The first column has to rise from row to
    // row, the second is the flow and may not be negative.
    const std::string rules = "[abstraction_rule_reservoir_1]\n3\n0 0\n36000 0.5\n72000 1.0\n";
    // A section without rule rows (count 0) but with a connection. It belongs to reservoir 1 and
    // also targets reservoir 1, which is what the connection case is about.
    const std::string connection =
        "[abstraction_rule_reservoir_1]\n0\nHydraulicConnection {\nTargetReservoir = 1\nChannelWidth = 5\n"
        "ChannelBottom = 99\nChannelLength = 1000\nRoughnessCoeff = 30\n}\n";
    // Hourly abstractions with a single negative one at hour 5; the message has to name the file,
    // that row and the value.
    std::string abin = "YY MM DD HH Q\n";
    for (int h = 1; h <= 12; ++h) abin += "2000 1 1 " + std::to_string(h) + (h == 5 ? " -5\n" : " 0.5\n");
    // Some parts depend on where a check first strikes. In the falling rules, 100000, 0, 50000,
    // row 2 is the first below its predecessor. The negative width keeps the target on itself, yet
    // expects the code for parameters, so the width has to be checked before the target. The step
    // 1e-9 is looked for as 1e-09, the form in which it is printed.
    const StopCase cases[] = {
        {"negative constant inflow", {{kOl10, kOl10 + "\nZL 1 = constant -5 " + kChannel + "1.0)"}}, {}, "",
         err::kRoutingInflow, {"inflow 1", "-5"}},
        {"negative maximum", {{kOl10, kOl10 + "\nAL 1 = extern ab1.txt 0 0.5 -10 mm"}}, {}, "",
         err::kAbstractionMode, {"maximum", "AL 1", "-10"}},
        {"fraction no number", {{kOl10, kOl10 + "\nAL 1 = extern ab1.txt 0 nan 10 mm"}}, {}, "",
         err::kAbstractionMode, {"fraction", "AL 1", "nan"}},
        {"negative abstraction in its file",
         {{kOl10, kOl10 + "\nAL 1 = from_file input_file = abin.txt column = 1 output = ab1.txt"}},
         {{"abin.txt", abin}},
         "",
         err::kAbstractionMode,
         {"abin.txt", "2000 1 1 5", "-5"}},
        {"rule rows that fall", reservoir(sp, "[abstraction_rule_reservoir_1]\n3\n100000 5\n0 0\n50000 2\n"), {}, "",
         err::kRuleSection, {"[abstraction_rule_reservoir_1]", "row 2", "rise"}},
        {"rule row no number", reservoir(sp, "[abstraction_rule_reservoir_1]\n2\n0 0\nnan 1\n"), {}, "",
         err::kRuleSection, {"row 2", "no finite number"}},
        {"negative rule flow", reservoir(sp, "[abstraction_rule_reservoir_1]\n2\n0 -5\n36000 1\n"), {}, "",
         err::kRuleSection, {"row 1", "-5"}},
        {"inner step too short", reservoir(testsupport::ReplaceFirst(sp, "dTmin = 3600", "dTmin = 1e-9"), rules), {},
         "", err::kReservoirEntry, {"dTmin", "1e-09"}},
        {"connection to itself", reservoir(sp, connection), {}, "", err::kConnectionTarget,
         {"reservoir 1", "itself"}},
        {"negative channel width",
         reservoir(sp, testsupport::ReplaceFirst(connection, "ChannelWidth = 5", "ChannelWidth = -5")), {}, "",
         err::kConnectionParameters, {"[abstraction_rule_reservoir_1]", "ChannelWidth", "-5"}},
        {"two reservoirs of one code",
         {{kTg20, tg10 + sp + "\n" + kTg20 + "\n" + testsupport::ReplaceFirst(sp, "res1.txt", "res2.txt")},
          {"end of descriptions\n", "end of descriptions\n" + rules + "\n"}},
         {},
         "",
         err::kReservoirEntry,
         {"reservoir 1", "TG 10", "TG 20"}},
    };
    for (const StopCase& c : cases) ExpectStops(Basin(), c, false);
}

TEST(RoutingChainRun, RowsOutOfStepStop)
{
    // The hours become 1, 2, 3, 5, 4, 6 and so on. The first row out of step is therefore 05:00
    // after 03:00, and those are the two times expected in the message.
    std::string swapped = ChainRunoff(12);
    const std::string four = "2000\t1\t1\t4\t3.60000\t0.00000\t0.00000\t0.00000\n";
    const std::string five = "2000\t1\t1\t5\t3.60000\t0.00000\t0.00000\t0.00000\n";
    // Cuts both neighbouring rows in one go and puts them back in reverse; searching for `four` is
    // enough because `five` follows it directly.
    swapped.replace(swapped.find(four), four.size() + five.size(), five + four);
    std::string twice = ChainRunoff(12);
    // Inserted before hour 5, the copy comes right after the original, so 04:00 follows 04:00.
    twice.insert(twice.find(five), four);
    const StopCase cases[] = {
        {"two rows swapped", {}, {}, swapped, err::kRoutingOnlyRowDate,
         {"out/qg.txt", "2000-01-01 05:00", "2000-01-01 03:00"}},
        {"a row twice", {}, {}, twice, err::kRoutingOnlyRowDate,
         {"out/qg.txt", "2000-01-01 04:00", "2000-01-01 04:00"}},
    };
    for (const StopCase& c : cases) ExpectStops(Chain(), c, true);
}

TEST(RoutingStepRun, DailyRoutingKeepsTheStorageConstantInHours)
{
    // Days of 1440 minutes, k = 12 h: K = e^(-24/12) per step. 86.4 mm on 10
    // on day 3 only is 1 m3/s for a day from its 1 km2; the channel of 100 m
    // has no delay.
    ProgramRun run(Basin());
    // The shift is as long as the day's step, so the rows are stamped 0:00 of the day they
    // describe.
    run.Edit("0       min_to_int_end [min]", "1440    min_to_int_end [min]");
    run.EditAll("60      time interval [min]", "1440    time interval [min]");
    run.Edit("1       start hour", "0       start hour");
    // From 0:00 of day 1 to 0:00 of day 8 in daily steps gives the eight rows that the runoff
    // below supplies.
    run.Edit("12      end hour\n1       end day", "0       end hour\n8       end day");
    run.Edit("OL 10 (k_main = 2, k_flood = 1, b_main = 10, b_flood = 100, depth = 2, n_main = 30, n_flood = 20, slope = "
             "0.001, length = 1400, area = 1.0)",
             "OL 10 (k_main = 12, k_flood = 12, b_main = 10, b_flood = 100, depth = 2, n_main = 30, n_flood = 20, "
             "slope = 0.001, length = 100, area = 1.0)");
    std::string text = "YY\tMM\tDD\tHH\t\"10\"\t\"20\"\ttot_average\ntotal runoff [mm]\n--\n";
    for (int d = 1; d <= 8; ++d) text += "2000\t1\t" + std::to_string(d) + "\t0\t" + (d == 3 ? "86.4" : "0") + "\t0\t0\n";
    RunWith(run, text);
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    const auto rows = Rows(run.Read("out/qrouted.txt"));
    ASSERT_EQ(rows.size(), 8u);
    // e^(-24/12) = 0.13534. Taking the 12 as steps instead of hours would give e^(-1/12) = 0.92
    // and a first outflow of 0.08 instead of 0.86466.
    const double K = std::exp(-2.0);
    // Day 3 fills the channel's storage, days 4 to 6 only empty it, each with K times the flow of
    // the day before. The tolerance is just above half a unit of the fifth decimal, the precision
    // of the file.
    for (int d = 3; d <= 6; ++d) {
        SCOPED_TRACE(d);
        const std::vector<std::string>& row = rows[static_cast<std::size_t>(d - 1)];
        // The day column is padded to two places.
        EXPECT_EQ(row[2], (d < 10 ? " " : "") + std::to_string(d));
        // 20 takes half of it (10 is half of its catchment): m3/s of 20's 2 km2.
        EXPECT_NEAR(std::stod(row[5]), (1.0 - K) * std::pow(K, d - 3), 6e-6);
    }
    // The same first two values as literal text: 1 - 0.13534 = 0.86466, then 0.86466 * 0.13534 =
    // 0.11702.
    EXPECT_EQ(rows[2][5], "0.86466");
    EXPECT_EQ(rows[3][5], "0.11702");
    // The table states the constant in hours, so it has to show 12.00 although a step lasts a day.
    const std::string table = run.Read("wq_table.001");
    EXPECT_NE(table.find("storage constant mean channel [h] :   12.00"), std::string::npos) << table;
}

TEST(RoutingStepRun, ChangingDelaysKeepTheWater)
{
    // Delays of 7 and 2 sub-intervals between the table's two rows: pulses of
    // 50000 and 2000000 mm that alternate every step make the delay change
    // every step; all the water arrives at 20.
    ProgramRun run(Basin());
    // Switches the routed discharge from m3/s to mm, the unit in which the sums below are
    // compared.
    run.Edit("1       measure of the routed discharge", "0       measure of the routed discharge");
    run.Edit("100 110 1 1", "1e7 1e9 8 6");
    run.Edit("OL 10 (k_main = 2, k_flood = 1, b_main = 10, b_flood = 100, depth = 2, n_main = 30, n_flood = 20, slope = "
             "0.001, length = 1400, area = 1.0)",
             "OL 10 (k_main = 1, k_flood = 1, b_main = 10, b_flood = 100, depth = 100, n_main = 30, n_flood = 20, "
             "slope = 0.001, length = 4000, area = 0.001)");
    // Hour 1 of day 1 to hour 8 of day 9 is 8 * 24 + 8 = 200 hours, the number of rows written
    // below.
    run.Edit("12      end hour\n1       end day", "8       end hour\n9       end day");
    const int hours = 200;
    std::string text = "YY\tMM\tDD\tHH\t\"10\"\t\"20\"\ttot_average\ntotal runoff [mm]\n--\n";
    double sum10 = 0.0;
    for (int h = 1; h <= hours; ++h) {
        // Water falls in hours 3 to 50 only, 24 odd and 24 even ones. The 150 dry hours after them
        // give the channel time to empty, so that the sum at 20 can be complete.
        const double value = h <= 2 || h > 50 ? 0.0 : (h % 2 == 1 ? 50000.0 : 2000000.0);
        sum10 += value;
        // Hour 24 becomes 0:00 of day 2 and hour 200 becomes 8:00 of day 9, so no row is stamped
        // 24:00.
        text += "2000\t1\t" + std::to_string(1 + h / 24) + "\t" + std::to_string(h % 24) + "\t" +
                std::to_string(value) + "\t0\t0\n";
    }
    RunWith(run, text);
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    // Read only to be shown when a check below fails.
    const std::string table = run.Read("wq_table.001");
    const auto rows = Rows(run.Read("out/qrouted.txt"));
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(hours)) << table;
    // The depth at 20 is spread over twice the area of 10, hence the factor 2 below. The allowed
    // difference is about 0.05 + 0.2 = 0.25 mm in 4.92e7 mm, far less than a single pulse.
    double sum20 = 0.0;
    for (const auto& row : rows) sum20 += std::stod(row[5]);
    // mm over 20's 2 km2 against mm over 10's 1 km2.
    EXPECT_NEAR(sum20 * 2.0, sum10, 1e-9 * sum10 + 1e-3 * static_cast<double>(hours)) << table;
    // Checks the test's own input: 24 * (50000 + 2000000) = 4.92e7. Without it, a runoff of zeros
    // would balance as well.
    EXPECT_NEAR(sum10, 4.92e7, 1.0);
}


namespace {

// Hourly runoff rows of the basin fixture from 2000-01-01 22:00 to
// 2000-01-02 02:00, stamped 0..23; 3.6 mm on 10 in every row.
std::string AcrossMidnight()
{
    std::string text = "YY\tMM\tDD\tHH\t\"10\"\t\"20\"\ttot_average\ntotal runoff [mm]\n--\n";
    // The step that ends at midnight is written as hour 0 of day 2, not as hour 24 of day 1.
    for (const auto& [day, hour] : std::vector<std::pair<int, int>>{{1, 22}, {1, 23}, {2, 0}, {2, 1}, {2, 2}}) {
        text += "2000\t1\t" + std::to_string(day) + "\t" + std::to_string(hour) + "\t3.60000\t0.00000\t0.00000\n";
    }
    return text;
}

// Sets the run to the five hours that AcrossMidnight supplies, 22:00 to 2:00; the two are used
// together.
void FromTenToTwo(ProgramRun& run)
{
    run.Edit("1       start hour", "22      start hour");
    run.Edit("12      end hour\n1       end day", "2       end hour\n2       end day");
}

// Year, month, day and hour of every data row.
std::vector<std::string> Stamps(const std::vector<std::vector<std::string>>& rows)
{
    std::vector<std::string> stamps;
    // The fields keep the padding of the file, which is why the expected texts have two spaces
    // before a one-digit number.
    for (const auto& row : rows) stamps.push_back(row[0] + " " + row[1] + " " + row[2] + " " + row[3]);
    return stamps;
}

}  // namespace

TEST(RoutingStampRun, HoursZeroToTwentyThreeOfTheirOwnDay)
{
    // min_to_int_end 0: a step stamped 0:00 ends at midnight; its routing
    // step is stamped 0:00 of the new day, not 24:00 of the new day.
    const std::string sp = "SP 1 (file = res1.txt, V0 = 0, A0 = 10000, W0 = 100, C0 = 0 0 0 0 0 0 0 0 0, dTmin = 3600)";
    ProgramRun run(Basin());
    FromTenToTwo(run);
    // The reservoir and the abstraction are there for their output files, so that three writers of
    // stamps are compared in one run.
    run.Edit(kTg20, "TG 10 (area = 1.0, factor = 1.0)\n" + sp + "\nAL 1 = extern ab1.txt 0 0.5 10 mm\n" + kTg20);
    run.Edit("end of descriptions\n",
             "end of descriptions\n[abstraction_rule_reservoir_1]\n3\n0 0\n36000 0.5\n72000 1.0\n\n");
    RunWith(run, AcrossMidnight());
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    const std::vector<std::string> expected = {"2000  1  1 22", "2000  1  1 23", "2000  1  2  0", "2000  1  2  1",
                                               "2000  1  2  2"};
    std::vector<std::string> routed;
    for (const auto& row : Rows(run.Read("out/qrouted.txt"))) {
        char stamp[32];
        // The fields are read as numbers and printed anew, so this comparison rests on the values
        // and not on the padding.
        std::snprintf(stamp, sizeof stamp, "%s %2d %2d %2d", row[0].c_str(), std::stoi(row[1]), std::stoi(row[2]),
                      std::stoi(row[3]));
        routed.push_back(stamp);
    }
    EXPECT_EQ(routed, expected);
    // The reservoir's and the abstraction's rows alike (their last rows).
    for (const char* name : {"out/res1.txt", "out/ab1.txt"}) {
        SCOPED_TRACE(name);
        std::istringstream in(run.Read(name));
        std::vector<std::string> stamps;
        for (std::string line; std::getline(in, line);) {
            int y = 0, mo = 0, d = 0, h = 0;
            // Lines that don't begin with four integers and the year 2000, such as headings, are
            // passed over.
            if (std::sscanf(line.c_str(), "%d %d %d %d", &y, &mo, &d, &h) == 4 && y == 2000) {
                char stamp[32];
                std::snprintf(stamp, sizeof stamp, "%d %2d %2d %2d", y, mo, d, h);
                stamps.push_back(stamp);
            }
        }
        // With fewer stamps than expected, the iterator below would point before the beginning.
        // Rows ahead of the last five are allowed and not compared.
        ASSERT_GE(stamps.size(), expected.size());
        EXPECT_EQ(std::vector<std::string>(stamps.end() - static_cast<std::ptrdiff_t>(expected.size()), stamps.end()),
                  expected);
    }
}

TEST(RoutingStampRun, InflowFileAcrossMidnightWithEitherShift)
{
    // An ordinary hourly inflow file (0:00 of the new day, no 24:00) routes
    // the same with min_to_int_end 0 as with 60.
    std::string inflow = "YY MM DD HH Q\n";
    // The file covers one hour more than the run at either end, and the value is hour + 1, so a
    // row taken for a neighbouring hour would change the routed flow.
    for (const auto& [day, hour] : std::vector<std::pair<int, int>>{{1, 21}, {1, 22}, {1, 23}, {2, 0}, {2, 1}, {2, 2}, {2, 3}}) {
        inflow += "2000 1 " + std::to_string(day) + " " + std::to_string(hour) + " " + std::to_string(hour + 1) + "\n";
    }
    std::vector<std::vector<std::vector<std::string>>> results;
    for (const char* shift : {"0", "60"}) {
        SCOPED_TRACE(shift);
        ProgramRun run(Basin());
        FromTenToTwo(run);
        // For "0" this puts back the same text; only "60" changes the control file.
        run.Edit("0       min_to_int_end [min]", std::string(shift) + "       min_to_int_end [min]");
        run.Edit(kOl10, kOl10 + "\nZL 1 = extern in1.txt 1 5 " + kChannel + "1.0)");
        run.Write("in1.txt", inflow);
        RunWith(run, AcrossMidnight());
        ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
        results.push_back(Rows(run.Read("out/qrouted.txt")));
        // Pins the first stamp in both runs. Otherwise two results shifted by the same amount
        // would still be equal.
        EXPECT_EQ(Stamps(results.back()).front(), "2000  1  1 22");
    }
    // Both entries exist here, since a failed ASSERT in the loop would have left the test.
    EXPECT_EQ(results[0], results[1]);
}

TEST(RoutingStampRun, DailyStepHourlyRouting)
{
    // A model step of a day (stamped 0:00, min_to_int_end 1440) routed in
    // hours: the hours 0..23 of the step's own day.
    ProgramRun run(Basin());
    run.Edit("0       min_to_int_end [min]", "1440    min_to_int_end [min]");
    run.EditAll("60      time interval [min]", "1440    time interval [min]");
    // EditAll has also set the routing interval to 1440, and this puts that one back to 60. It has
    // to come after EditAll, because its search text contains the 1440.
    run.Edit("routing without observed discharge)\n1440", "routing without observed discharge)\n60");
    run.Edit("1       start hour", "0       start hour");
    run.Edit("12      end hour\n1       end day", "0       end hour\n2       end day");
    std::string text = "YY\tMM\tDD\tHH\t\"10\"\t\"20\"\ttot_average\ntotal runoff [mm]\n--\n";
    // Two model steps of a day each, from which the routing has to make 48 hourly rows.
    text += "2000\t1\t1\t0\t24.0\t0\t0\n2000\t1\t2\t0\t24.0\t0\t0\n";
    RunWith(run, text);
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    std::vector<std::string> expected;
    for (int day = 1; day <= 2; ++day) {
        for (int hour = 0; hour < 24; ++hour) {
            // Rebuilds the padded form that Stamps returns, for example "2000  1  1  0" and "2000
            // 1  2 23".
            expected.push_back("2000  1 " + std::string(" ") + std::to_string(day) + (hour < 10 ? "  " : " ") +
                               std::to_string(hour));
        }
    }
    EXPECT_EQ(Stamps(Rows(run.Read("out/qrouted.txt"))), expected);
}

}  // namespace routing_network_run_test
