// orvanvzo64 -mode:routing on the routing basin fixture (subbasin 10 drains
// into 20 through one channel): the start-up's log entries, the routed-
// discharge header, the channel table file, the variants of the routing
// description that fail or warn, and the observed-discharge start. Until
// the routing step exists every run stops at the runoff input with the
// not-available entry (999, exit status 231).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace routing_run_test {

using testsupport::ProgramRun;

namespace {

constexpr int kStoppedAtRunoffInput = err::kNotAvailable % 256;
const std::string kNotAvailable = "module routing_model is not available in this build";
const std::string kTg = "TG 20 (area = 2.0, factor = 1.0)";
const std::string kOl =
    "OL 10 (k_main = 2, k_flood = 1, b_main = 10, b_flood = 100, depth = 2, n_main = 30, n_flood = 20, slope = "
    "0.001, length = 1400, area = 1.0)";

std::string Fixture() { return testsupport::SourcePath("tests/routing/fixtures/routing-basin").string(); }

void RunRouting(ProgramRun& run) { run.Run({"-mode:routing"}); }

// The first lines of a file, each without its line end.
std::vector<std::string> Lines(const std::string& text, size_t count)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (lines.size() < count && at < text.size()) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

}  // namespace

TEST(RoutingStartRun, CountsLakesObservedAndDischargeHeader)
{
    ProgramRun run(Fixture());
    RunRouting(run);
    EXPECT_EQ(run.result.exitStatus, kStoppedAtRunoffInput) << run.result.out;
    EXPECT_EQ(run.FirstFatal(), testsupport::DiagLine(0, kNotAvailable));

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
    long previous = -1;
    for (const std::string& line : expected) {
        const long at = run.Find(4, line);
        EXPECT_GT(at, previous) << line;
        previous = at;
    }
    const long lakes = run.Find(3, "no LAKE-grid was found in routing_model\nLake modelling is switched off for "
                                   "routing_model.\n");
    const long description = run.Find(4, "reading routing description 1");
    const long observed =
        run.Find(3, "error opening obs.txt\nRouting will be done without comparison to observed discharge data!");
    EXPECT_GT(lakes, previous);
    EXPECT_GT(description, lakes);
    EXPECT_GT(observed, description);

    EXPECT_EQ(Lines(run.Read("out/qrouted.txt"), 4),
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
    const std::vector<std::string> lines = Lines(table, 30);
    ASSERT_EQ(lines.size(), 25u) << table;
    EXPECT_EQ(lines[0], "waterlevel-discharge-table for the channel of subbasin 10 to the outlet of subbasin 20");
    EXPECT_EQ(lines[3], "storage constant mean channel [h] :    2.00");
    EXPECT_EQ(lines[9], "Manning-ceof. flood pl.[m^(1/3)/s]:   20.00");
    EXPECT_EQ(lines[10], "slope angle            [1/1]      :  0.0010");
    EXPECT_EQ(lines[15], "intervals for w-q-table[-]        :       2");
    EXPECT_EQ(lines[16], "sub-intervals (time)   [-]        :       1  ");
    EXPECT_EQ(lines[17], "number of sub-channels            :       1");
    EXPECT_EQ(lines[18], "total number of storage elements  :       4  ");
    EXPECT_EQ(lines[19], std::string(79, '-'));
    EXPECT_EQ(lines[23], "  1  0.360  100.0    0.10   0.07  0.00  0.15   0.15   0.00   2.52    2   0.000");
    EXPECT_EQ(lines[24], "  2  0.396  110.0    0.11   0.07  0.00  0.16   0.16   0.00   2.42    2   0.000");
    // Files by position: no table under the code.
    EXPECT_FALSE(std::filesystem::exists(run.Path("wq_table.010")));
}

TEST(RoutingStartRun, DescriptionVariants)
{
    struct Case {
        const char* name;
        std::string from, to;
        int status;
        int level;             // of the entry
        std::string entry;     // the whole entry, or its start with `startsWith`
        bool startsWith = false;
    };
    const std::string areaInfo = "Basin 20: area in contr.file: 2.5 <-> zone-grid 2 (adjusted to the latter)";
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
        {"abstraction", "end of descriptions", "AL 1 (abstraction)\nend of descriptions", kStoppedAtRunoffInput, 0,
         kNotAvailable},
        {"reservoir", "end of descriptions", "SP 1 (lake)\nend of descriptions", kStoppedAtRunoffInput, 0,
         kNotAvailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run(Fixture());
        run.Edit(c.from, c.to);
        RunRouting(run);
        EXPECT_EQ(run.result.exitStatus, c.status) << run.result.out;
        if (c.startsWith) {
            EXPECT_TRUE(run.LoggedStart(c.level, c.entry));
        } else {
            EXPECT_TRUE(run.Logged(c.level, c.entry));
        }
        if (c.level == 0 && !c.startsWith) {
            EXPECT_EQ(run.FirstFatal(), testsupport::DiagLine(0, c.entry));
        }
    }
    // An area within 0.001 km2 of the zone grid's stays without a note.
    ProgramRun close(Fixture());
    close.Edit(kTg, "TG 20 (area = 2.001, factor = 1.0)");
    RunRouting(close);
    EXPECT_EQ(close.result.exitStatus, kStoppedAtRunoffInput);
    EXPECT_FALSE(close.Mentions("area in contr.file"));
}

TEST(RoutingStartRun, ObservedDischargeStart)
{
    std::string rows = "YY MM DD HH Q10\n";
    for (int hour = 0; hour < 24; ++hour) rows += "2000 1 1 " + std::to_string(hour) + " 1.5\n";
    ProgramRun run(Fixture());
    run.Write("obs.txt", rows);
    RunRouting(run);
    EXPECT_EQ(run.result.exitStatus, kStoppedAtRunoffInput) << run.result.out;
    EXPECT_TRUE(run.Logged(3, "looking for starting date in obs.txt"));
    EXPECT_FALSE(run.Mentions("error opening obs.txt"));
    EXPECT_EQ(run.FirstFatal(), testsupport::DiagLine(0, kNotAvailable));

    ProgramRun header(Fixture());
    header.Write("obs.txt", "YY MM DD HH Q10\n");
    RunRouting(header);
    EXPECT_EQ(header.result.exitStatus, err::kObservedDischarge) << header.result.out;
    EXPECT_TRUE(header.LoggedStart(0, "error analysing or reading obs.txt at row "));
}

}  // namespace routing_run_test
