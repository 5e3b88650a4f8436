// orvanvzo64 -mode:routing on the routing basin fixture (subbasin 10 drains
// into 20 through one channel of two hours' delay and a store of k = 2 h):
// the start-up's log entries, the routed-discharge header, the channel table
// file, the variants of the routing description that fail or warn, the
// observed-discharge start, and the routing of the runoff statistics of a
// former run (out/qg.txt, hourly rows of 2000-01-01) with its errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace routing_run_test {

using testsupport::ProgramRun;

namespace {

// Plain success. The start-up tests that expect it go through RunRouting, which supplies a runoff
// file, so the run has input and ends normally.
constexpr int kStoppedAtRunoffInput = 0;
// This line and kOl serve as search texts for Edit, so they have to match the fixture's control
// file character for character. A change to the fixture's areas or channel values has to be
// repeated here.
const std::string kTg = "TG 20 (area = 2.0, factor = 1.0)";
const std::string kOl =
    "OL 10 (k_main = 2, k_flood = 1, b_main = 10, b_flood = 100, depth = 2, n_main = 30, n_flood = 20, slope = "
    "0.001, length = 1400, area = 1.0)";

std::string Fixture() { return testsupport::SourcePath("tests/routing/fixtures/routing-basin").string(); }

// A runoff statistics file of a former run: rows of `hours` hourly steps
// from `day` 1:00, subbasin 10's value by the hour, subbasin 20's 0.
std::string Runoff(int day, int hours, const std::function<double(int)>& value10, bool total = true)
{
    // Three heading lines come before the data: column names, title and a dashed line. With
    // `total` false both the tot_average name and its value in each row are left out, which gives
    // the file one column too few for the InputErrors test.
    std::string text = std::string("YY\tMM\tDD\tHH\t\"10\"\t\"20\"") + (total ? "\ttot_average" : "") +
                       "\ntotal runoff [mm]\n--\n";
    for (int h = 1; h <= hours; ++h) {
        char row[96];
        // Hours are written as 1 to 24, not 0 to 23: h = 24 stays on `day` as hour 24, and h = 25
        // becomes hour 1 of the next day. The month is fixed at 1, so `day` and `hours` together
        // must stay within January.
        std::snprintf(row, sizeof row, "%d\t%d\t%d\t%d\t%.5f\t%.5f", 2000, 1, day + (h - 1) / 24, (h - 1) % 24 + 1,
                      value10(h), 0.0);
        text += row;
        text += total ? "\t0.00000\n" : "\n";
    }
    return text;
}

// 3.6 mm at hours 3..8 (1 m3/s from the 1 km2 of subbasin 10), else 0.
double Pulse(int hour) { return hour >= 3 && hour <= 8 ? 3.6 : 0.0; }

void WriteRunoff(ProgramRun& run, const std::string& text)
{
    // The folder has to exist before the file can be written into it; create_directories does
    // nothing if it is already there.
    std::filesystem::create_directories(run.Path("out"));
    run.Write("out/qg.txt", text);
}

// Runs with the pulse as the former run's runoff.
void RunRouting(ProgramRun& run)
{
    // A file the test has already written is kept, so a test with its own runoff calls WriteRunoff
    // first. A test that needs the file to be absent has to call Run itself.
    if (!std::filesystem::exists(run.Path("out/qg.txt"))) WriteRunoff(run, Runoff(1, 12, Pulse));
    run.Run({"-mode:routing"});
}

// The data rows of a statistics file, split at the tabs.
std::vector<std::vector<std::string>> Rows(const std::string& text)
{ return testsupport::TabRows(text); }

// Formats with the five decimals of the routed discharge, so an expected value can be compared
// with the file as text, including its rounding.
std::string Fixed(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.5f", value);
    return text;
}

// The first lines of a file, each without its line end.
std::vector<std::string> Lines(const std::string& text, size_t count)
{
    std::vector<std::string> lines;
    size_t at = 0;
    // The second condition keeps a final line end from adding an empty line: "a\nb\n" gives two
    // lines, not three. A text shorter than `count` lines gives just the lines it has.
    while (lines.size() < count && at < text.size()) {
        const size_t end = text.find('\n', at);
        // When no line end follows, `end` is npos and the length becomes very large; substr cuts
        // it to the rest of the text, and the check below then leaves the loop.
        lines.push_back(text.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

}  // namespace

// Checks the order of the start-up entries as well as their wording: the channel counts, the
// missing lake grid, the routing description, and last the missing obs.txt, which is reported but
// does not stop the run.
TEST(RoutingStartRun, CountsLakesObservedAndDischargeHeader)
{
    ProgramRun run(Fixture());
    RunRouting(run);
    EXPECT_EQ(run.result.exitStatus, kStoppedAtRunoffInput) << run.result.out;
    EXPECT_EQ(run.FirstFatal(), "");

    const std::vector<std::string> expected = {
        "number inbetween areas (routings)    : 1",
        "number tributaries  total      (OL)  : 1",
        " - flowing into another at the end   : 1",
        " - flowing into another at the start : 0",
        "so the total of routingchannels is   : 1",
        "number of inflows              (ZL)  : 0",
        "number of abstractions         (AL)  : 0",
        "number reservoirs              (SP)  : 0",
    };
    // Starts below the first possible position, so an entry found at 0 still counts as later. Each
    // entry found then becomes the lower bound for the next.
    long previous = -1;
    for (const std::string& line : expected) {
        const long at = run.Find(4, line);
        EXPECT_GT(at, previous) << line;
        previous = at;
    }
    // The positions of level 3 and level 4 entries are compared with each other below, so the test
    // relies on Find counting both in one sequence.
    const long lakes = run.Find(3, "no LAKE-grid was found in routing_model\nLake modelling is switched off for "
                                   "routing_model.\n");
    const long description = run.Find(4, "reading routing description 1");
    const long observed =
        run.Find(3, "error opening obs.txt\nRouting will be done without comparison to observed discharge data!");
    EXPECT_GT(lakes, previous);
    EXPECT_GT(description, lakes);
    EXPECT_GT(observed, description);

    // With hourly routing steps the header has four date columns and no minute column, so the
    // values start at index 4. HalfHourRoutingSteps shows the layout with a minute column, where
    // they start at index 5.
    EXPECT_EQ(Lines(run.Read("out/qrouted.txt"), 3),
              (std::vector<std::string>{"YY\tMM\tDD\tHH\t\"10\"\t\"20\"",
                                        "routed discharge [ m3 per sec ] _submodel:routing_model",
                                        "--\t--\t--\t--\t0.5000000\t1.0000000"}));
}

TEST(RoutingStartRun, ChannelTableFile)
{
    ProgramRun run(Fixture());
    RunRouting(run);
    EXPECT_EQ(run.result.exitStatus, kStoppedAtRunoffInput) << run.result.out;
    const std::string table = run.Read("wq_table.001");
    // Asks for more lines than the 25 expected, so that a table that has grown fails the size
    // check instead of being cut to fit. The check has to stop the test, because the lines below
    // are read by index up to 24.
    const std::vector<std::string> lines = Lines(table, 30);
    ASSERT_EQ(lines.size(), 25u) << table;
    EXPECT_EQ(lines[0], "waterlevel-discharge-table for the channel of subbasin 10 to the outlet of subbasin 20");
    // These values come from the channel's description in kOl: k_main = 2, n_flood = 20 and slope
    // = 0.001, each printed with the table's own number of decimals.
    EXPECT_EQ(lines[3], "storage constant mean channel [h] :    2.00");
    EXPECT_EQ(lines[9], "Manning-ceof. flood pl.[m^(1/3)/s]:   20.00");
    EXPECT_EQ(lines[10], "slope angle            [1/1]      :  0.0010");
    EXPECT_EQ(lines[15], "intervals for w-q-table[-]        :       2");
    EXPECT_EQ(lines[16], "sub-intervals (time)   [-]        :       1  ");
    EXPECT_EQ(lines[17], "number of sub-channels            :       1");
    EXPECT_EQ(lines[18], "total number of storage elements  :       4  ");
    EXPECT_EQ(lines[19], std::string(79, '-'));
    // The two rows are the ends of the fixture's table range, qmin 100 and qmax 110, the bounds
    // that DescriptionVariants edits as "100 110 1 1". One interval between them gives two rows.
    EXPECT_EQ(lines[23], "  1  0.360  100.0    0.10   0.07  0.00  0.15   0.15   0.00   2.52    2   0.000");
    EXPECT_EQ(lines[24], "  2  0.396  110.0    0.11   0.07  0.00  0.16   0.16   0.00   2.42    2   0.000");
    // Files by position: no table under the code.
    EXPECT_FALSE(std::filesystem::exists(run.Path("wq_table.010")));
}

TEST(RoutingStartRun, DescriptionVariants)
{
    // Each case is one replacement in the fixture's control file, with the exit status and the log
    // entry it must lead to. Level 0 marks the entries that end the run; the cases at levels 3 and
    // 4 run through with status 0.
    struct Case {
        const char* name;
        std::string from, to;
        int status;
        int level;             // of the entry
        std::string entry;     // the whole entry, or its start with `startsWith`
        bool startsWith = false;
    };
    const std::string areaInfo = "Basin 20: area in contr.file: 2.5 <-> zone-grid 2 (adjusted to the latter)";
    // Some cases sit right at a limit. The padded channel line is exactly 2400 characters long and
    // is already refused, although the message gives 2400 as the maximum. A single inflow with
    // code 3 is refused because the codes have to run from 1 up to the number of inflows. Two
    // descriptor pairs on one line are accepted.
    const Case cases[] = {
        {"area 2.5", kTg, "TG 20 (area = 2.5, factor = 1.0)", kStoppedAtRunoffInput, 3, areaInfo},
        {"tributary 9", "OL 10", "OL 9", err::kRoutingCode, 0,
         "there cant be a tributary with code 9 for no subbasin (according to zones)\n"},
        {"tributary into itself", "OL 10", "OL 20", err::kRoutingCode, 0,
         "subbasin 20: code of tributary 1 (20) is equal to subbasin code!\nIt is not allowed to rout the outflow "
         "of a subbasin back into \nthe same subbasin. Use a reservoir instead.\n"},
        {"nothing after the descriptions", "end of descriptions\n", "", err::kRoutingEndOfFile, 0,
         "error reading a routing description from control file! (eof reached)."},
        {"line of 2400 characters", kOl, kOl + std::string(2400 - kOl.size(), ' '), err::kRoutingLineTooLong, 0,
         "string is too long (max. 2400 chars):\n", true},
        {"inflow 3 of 1", "end of descriptions", "ZL 3 = constant 1 (k = 1)\nend of descriptions", err::kRoutingInflow,
         0,
         "there is/are only 1 inflow(s) for the entire basin,\n but the codes ranges from 1 to at least 3! in "
         "routing_model"},
        {"equal bounds", "100 110 1 1", "100 100 1 1", err::kControlValue, 0,
         "invalid table bounds in [routing_model]: qmin 100, qmax 100, intervals 1, splitting 1"},
        {"descriptors on one line", "0       number column", "2 number column\n10 1 20 2",
         kStoppedAtRunoffInput, 4, "reading routing description 1"},
        {"descriptor of no subbasin", "0       number column", "1 number column\n30 1", err::kRoutingCode, 0,
         "there is no subbasin with code 30"},
        {"abstraction by rule without its section", "end of descriptions",
         "AL 1 = intern_with_rule\nend of descriptions", err::kRuleSectionMissing, 0,
         "section [abstraction_rule_abstraction_1] not found in control file"},
        {"reservoir without keys", "end of descriptions", "SP 1 (lake)\nend of descriptions", err::kReservoirEntry,
         0, "for reservoir 1: no \"file =\" found!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run(Fixture());
        run.Edit(c.from, c.to);
        RunRouting(run);
        // Compared without `% 256`, unlike in InputErrors, so this works only for codes up to 255,
        // which a process can return unchanged.
        EXPECT_EQ(run.result.exitStatus, c.status) << run.result.out;
        if (c.startsWith) {
            EXPECT_TRUE(run.LoggedStart(c.level, c.entry));
        } else {
            EXPECT_TRUE(run.Logged(c.level, c.entry));
        }
        // A fatal entry must also be the first one, so that an earlier error cannot hide behind
        // the expected text. The case with `startsWith` is left out because it holds only the
        // beginning of its entry and could not equal the whole line.
        if (c.level == 0 && !c.startsWith) {
            EXPECT_EQ(run.FirstFatal(), testsupport::DiagLine(0, c.entry));
        }
    }
    // An area within 0.001 km2 of the zone grid's stays without a note.
    ProgramRun close(Fixture());
    close.Edit(kTg, "TG 20 (area = 2.001, factor = 1.0)");
    RunRouting(close);
    EXPECT_EQ(close.result.exitStatus, kStoppedAtRunoffInput);
    // The phrase is part of areaInfo above, so its absence shows that the area was not reported as
    // adjusted.
    EXPECT_FALSE(close.Mentions("area in contr.file"));
}

TEST(RoutingStartRun, ObservedDischargeStart)
{
    std::string rows = "YY MM DD HH Q10\n";
    // One row per hour from 0:00 to 23:00, the same spacing as the fixture's 60-minute routing
    // step, and starting before the first runoff row at 1:00.
    for (int hour = 0; hour < 24; ++hour) rows += "2000 1 1 " + std::to_string(hour) + " 1.5\n";
    ProgramRun run(Fixture());
    run.Write("obs.txt", rows);
    RunRouting(run);
    EXPECT_EQ(run.result.exitStatus, kStoppedAtRunoffInput) << run.result.out;
    EXPECT_TRUE(run.Logged(3, "looking for starting date in obs.txt"));
    EXPECT_FALSE(run.Mentions("error opening obs.txt"));
    EXPECT_EQ(run.FirstFatal(), "");

    // A file that opens but holds no data row is fatal, whereas a missing obs.txt only switches
    // the comparison off.
    ProgramRun header(Fixture());
    header.Write("obs.txt", "YY MM DD HH Q10\n");
    RunRouting(header);
    EXPECT_EQ(header.result.exitStatus, err::kObservedDischarge) << header.result.out;
    EXPECT_TRUE(header.LoggedStart(0, "error analysing or reading obs.txt at row "));
}

TEST(RoutingOnlyRun, RoutesTheFormerRunoff)
{
    ProgramRun run(Fixture());
    RunRouting(run);
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    EXPECT_TRUE(run.Logged(3, "looking for starting date in out/qg.txt"));
    EXPECT_TRUE(run.Logged(4, "routing the initialization discharges (2 times).."));
    EXPECT_TRUE(run.Mentions("routing only for day 2000-01-01"));
    EXPECT_TRUE(run.Logged(4, " free memory TG 20, OL 1 (Subb. 10) Rest... ok"));

    // Two hours' delay, then one linear store with K = e^(-1/2).
    const double K = std::exp(-0.5);
    // Indexed by the hour itself, so element 0 stays unused and hours 1 to 4 keep their 0.
    std::vector<double> expected20(13, 0.0);
    // The pulse enters at hours 3 to 8 and reaches the store two hours later, at 5 to 10. The
    // store fills as 1 - K^j: j = 1 gives 0.39347 at hour 5, j = 6 gives 0.95021 at hour 10.
    for (int j = 1; j <= 6; ++j) expected20[static_cast<size_t>(j + 4)] = 1.0 - std::pow(K, j);
    // After the last inflow the store only empties, by the factor K each hour, from the value of
    // hour 10: 0.57633 at hour 11 and 0.34956 at hour 12. It has to follow the loop above, which
    // sets expected20[10].
    for (int j = 1; j <= 2; ++j) expected20[static_cast<size_t>(j + 10)] = expected20[10] * std::pow(K, j);
    const auto rows = Rows(run.Read("out/qrouted.txt"));
    ASSERT_EQ(rows.size(), 12u);
    for (int h = 1; h <= 12; ++h) {
        SCOPED_TRACE(h);
        const std::vector<std::string>& row = rows[static_cast<size_t>(h - 1)];
        ASSERT_EQ(row.size(), 6u);
        EXPECT_EQ(row[3], (h < 10 ? " " : "") + std::to_string(h));
        // Subbasin 10 has no tributary, so its column shows its own runoff in the same hour,
        // without delay: 3.6 mm over 1 km2 in an hour is 3600 m3, or 1 m3/s.
        EXPECT_EQ(row[4], Pulse(h) > 0.0 ? "1.00000" : "0.00000");
        EXPECT_EQ(row[5], Fixed(expected20[static_cast<size_t>(h)]));
    }
    // Looks at one raw row as well, because splitting at the tabs would not show a changed
    // separator or line end.
    EXPECT_NE(run.Read("out/qrouted.txt").find("2000\t 1\t 1\t 5\t1.00000\t0.39347\n"), std::string::npos);
}

TEST(RoutingOnlyRun, MillimetresAndATracer)
{
    ProgramRun run(Fixture());
    run.Edit("1       measure of the routed discharge", "0       measure of the routed discharge");
    run.Edit("0       number of tracers",
             "1\nchl non_radioactive non_evaporating min_conc = 0 max_conc = 100 mg/l soilini = 0 gwini = 0 "
             "statcode = 2001 gridcode = 0 path = ./ statext = sta gridext = asc");
    RunRouting(run);
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    const auto rows = Rows(run.Read("out/qrouted.txt"));
    ASSERT_EQ(rows.size(), 12u);
    // 1.8 mm of the pulse over the 2 km2 of 20, times 1 - e^(-1/2).
    EXPECT_EQ(rows[4][5], "0.70824");
    // As a depth over its own area, the runoff of subbasin 10 comes out as the 3.6 mm that went
    // in.
    for (int h = 3; h <= 8; ++h) EXPECT_EQ(rows[static_cast<size_t>(h - 1)][4], "3.60000") << h;

    // The file name joins the tracer's name, chl, and the extension given by statext, sta, both
    // from the line edited in above.
    const std::string tracer = run.Read("out/chlrouti.sta");
    EXPECT_NE(tracer.find("tracer concentration for tracer 1 (chl) "), std::string::npos) << tracer;
    const auto tracerRows = Rows(tracer);
    ASSERT_EQ(tracerRows.size(), 12u);
    // Soil and groundwater start with a concentration of 0 (soilini, gwini), so each value must be
    // 0. They are compared as numbers, which leaves the number of decimals open.
    for (const auto& row : tracerRows) {
        for (size_t c = 4; c < row.size(); ++c) EXPECT_EQ(std::stod(row[c]), 0.0);
    }
}

TEST(RoutingOnlyRun, InputErrors)
{
    struct Case {
        const char* name;
        std::string runoff;  // empty: no file
        int code;
        std::string entry;
    };
    // In the last case the rows run from 1:00 to 12:00 on 2 January. The search for 1 January 1:00
    // reads on to the end, so the position in the message is the last row, 2000-01-02 12:00.
    const Case cases[] = {
        {"no file", "", err::kRoutingOnlyInput,
         "error opening out/qg.txt\nseparate routing with -mode:routing can only be done with valid input data as "
         "result of a former model run (total runoff for each subbasin)!"},
        {"no total column", Runoff(1, 12, Pulse, false), err::kRoutingOnlyColumns,
         "error: number of expected columns in out/qg.txt doesn't match the number of subbasins defined in the "
         "control file!"},
        {"starts a day late", Runoff(2, 12, Pulse), err::kRoutingOnlyStart,
         "error looking for start date 2000-01-01 01:00 (run into error at actual position: 2000-01-02 12:00) in "
         "out/qg.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run(Fixture());
        if (!c.runoff.empty()) WriteRunoff(run, c.runoff);
        // Called directly, because RunRouting would write the default pulse in the case that needs
        // the file to be missing.
        run.Run({"-mode:routing"});
        // A process hands back only the low eight bits of its exit status, so a larger code
        // arrives as its remainder by 256.
        EXPECT_EQ(run.result.exitStatus, c.code % 256) << run.result.out;
        EXPECT_TRUE(run.Logged(1, c.entry));
        // The output file may exist with its heading, but it must hold no data rows. The existence
        // check comes first so that a missing file is not read.
        EXPECT_FALSE(std::filesystem::exists(run.Path("out/qrouted.txt")) &&
                     !Rows(run.Read("out/qrouted.txt")).empty());
    }
}

// Input that stops early ends the routing without an error: eight rows of runoff give eight routed
// rows and status 0, where the default twelve give twelve.
TEST(RoutingOnlyRun, EndsWithTheInput)
{
    ProgramRun run(Fixture());
    WriteRunoff(run, Runoff(1, 8, Pulse));
    RunRouting(run);
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    const auto rows = Rows(run.Read("out/qrouted.txt"));
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows.back()[3], " 8");
}

TEST(RoutingOnlyRun, HalfHourRoutingSteps)
{
    // Two routing steps per hour, stamped as the sub-intervals of the hour
    // that ends at the row's date (the end of each, min_to_int_end 0: 0:30
    // and 1:00); the channels start full.
    ProgramRun run(Fixture());
    // The search text spans two lines, so that the 60 replaced is the routing step below this
    // switch and not some other 60 in the control file.
    run.Edit("1       flow control parameter (0 = off, 1 = routing without observed discharge)\n60",
             "1       flow control parameter (0 = off, 1 = routing without observed discharge)\n30");
    // A constant 3.6 mm is a steady 1 m3/s from subbasin 10. Neither delay nor store changes a
    // steady flow once the channels are full, so both columns must show 1.00000 from the first row
    // on.
    WriteRunoff(run, Runoff(1, 12, [](int) { return 3.6; }));
    RunRouting(run);
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    const auto rows = Rows(run.Read("out/qrouted.txt"));
    // Twelve hourly rows at two routing steps each.
    ASSERT_EQ(rows.size(), 24u);
    EXPECT_EQ((std::vector<std::string>(rows[0].begin(), rows[0].begin() + 5)),
              (std::vector<std::string>{"2000", " 1", " 1", " 0", "30"}));
    EXPECT_EQ((std::vector<std::string>(rows[1].begin(), rows[1].begin() + 5)),
              (std::vector<std::string>{"2000", " 1", " 1", " 1", " 0"}));
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 7u);
        EXPECT_EQ(row[5], "1.00000");
        EXPECT_EQ(row[6], "1.00000");
    }
}

TEST(RoutingFullRun, SoilRunoffRoutedAndReRouted)
{
    // The soil-water model's runoff routed in the run; -mode:routing in the
    // same folder routes the runoff the run recorded to the same rows, digit
    // for digit. Without that record (a run before it was written) the
    // runoff statistics serve: they hold six decimals, the routed discharge
    // five.
    ProgramRun run;
    run.MakeExample({"--uz-basin", "--routing"});
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    const auto full = Rows(run.Read("out/qrouted.stat"));
    const auto runoff = Rows(run.Read("out/qg.stat"));
    ASSERT_EQ(full.size(), 48u);
    ASSERT_EQ(runoff.size(), full.size());
    // The tolerance covers the rounding of both files: at most 0.000005 from the five decimals of
    // the discharge and 0.0000005 from the six of the runoff.
    for (size_t r = 0; r < full.size(); ++r) EXPECT_NEAR(std::stod(full[r][4]), std::stod(runoff[r][4]), 1e-5) << r;

    // Moves the full run's result aside, so that the rows read next can only come from the
    // routing-only run.
    std::filesystem::rename(run.Path("out/qrouted.stat"), run.Path("out/qrouted.full"));
    run.Run({"-mode:routing"});
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    EXPECT_TRUE(run.LoggedStart(3, "looking for starting date in out/routed_runoff.txt"));
    // Compares the split text and not numbers, so a difference in the last digit already fails.
    EXPECT_EQ(Rows(run.Read("out/qrouted.stat")), full);

    // Without the record the next run has to fall back on out/qg.stat, which the log entry checked
    // below confirms.
    std::filesystem::remove(run.Path("out/routed_runoff.txt"));
    run.Run({"-mode:routing"});
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    EXPECT_TRUE(run.Logged(3, "looking for starting date in out/qg.stat"));
    const auto again = Rows(run.Read("out/qrouted.stat"));
    ASSERT_EQ(again.size(), full.size());
    for (size_t r = 0; r < full.size(); ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ((std::vector<std::string>(again[r].begin(), again[r].begin() + 4)),
                  (std::vector<std::string>(full[r].begin(), full[r].begin() + 4)));
        // Input rounded to six decimals can tip a result to the neighbouring fifth decimal, such
        // as 0.12346 in place of 0.12345. The extra 1e-12 allows for the floating-point error in
        // that difference of exactly one step.
        EXPECT_NEAR(std::stod(again[r][4]), std::stod(full[r][4]), 1e-5 + 1e-12);
    }
}

}  // namespace routing_run_test
