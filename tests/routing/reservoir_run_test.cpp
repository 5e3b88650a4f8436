// orvanvzo64 -mode:routing on the routing basin fixture with a reservoir:
// subbasin 10 (1 km2, 3.6 mm/h = 1 m3/s of runoff at every hour) gets a
// description of its own whose "SP 1" stores the runoff and releases it by a
// straight-line rule (0 m3/s at 0 m3, 1 m3/s at 72000 m3) in one inner step
// per hour. Then the variants of the entry and of the rule section that stop
// the start-up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace reservoir_run_test {

using testsupport::ProgramRun;

namespace {

// Anchor text that both setup helpers search for in the fixture's control file. Each replacement
// ends with this same text, so new lines land in front of "TG 20" and the description itself
// stays.
const std::string kTg20 = "TG 20 (area = 2.0, factor = 1.0)";
const std::string kEntry =
    "SP 1 (file = res1.txt, V0 = 0, A0 = 10000, W0 = 100, C0 = 0 0 0 0 0 0 0 0 0, dTmin = 3600)";
// The first line gives the number of rows, then come pairs of volume [m3] and release [m3/s]. The
// middle pair lies on the line between the other two (36000 / 72000 = 0.5), so at these volumes
// the release is simply V / 72000; the closed form in the first test depends on that.
const std::string kRules = "[abstraction_rule_reservoir_1]\n3\n0 0\n36000 0.5\n72000 1.0\n";
// The tests address columns by their position here, counted from 0: V is 6, Qin 7 to 9, Qout 10 to
// 12, dV 25 to 27, and Assim closes the row as 34. A column added in the middle shifts every index
// used below.
const std::string kHeader =
    "YY\tMM\tDD\tHH\tW[m]\tA[m2]\tV[m3]\tQin[m3]\tQin[mm]\tQin[m3s]\tQout[m3]\tQout[mm]\tQout[m3s]\tIrrig[m3]\t"
    "Irrig[mm]\tIrrig[m3s]\tQGW[m3]\tQGW[mm]\tQGW[m3s]\tETR[m3]\tETR[mm]\tETR[m3s]\tPREC[m3]\tPREC[mm]\tPREC[m3s]\t"
    "dV[m3]\tdV[mm]\tdV[m3s]\tAbstr[m3]\tAbstr[mm]\tAbstr[m3s]\tErr[m3]\tErr[mm]\tErr[m3s]\tAssim[m3]";

std::string Fixture() { return testsupport::SourcePath("tests/routing/fixtures/routing-basin").string(); }

// The fixture with "TG 10" and its reservoir before "TG 20", and the rule
// section after the descriptions.
void AddReservoir(ProgramRun& run, const std::string& entry = kEntry, const std::string& rules = kRules)
{
    // The entry has to stand between the two descriptions: a reservoir belongs to the TG line
    // above it, and the expected messages name it as "TG 10, SP 1".
    run.Edit(kTg20, "TG 10 (area = 1.0, factor = 1.0)\n" + entry + "\n" + kTg20);
    // A blank line follows the rules. With empty `rules` only that blank line is added, which the
    // variants test takes out again.
    run.Edit("end of descriptions\n", "end of descriptions\n" + rules + "\n");
}

// Twelve hours of 3.6 mm in subbasin 10 as the runoff of a former run.
void RunRouting(ProgramRun& run)
{
    // Three head lines come before the data. The hours stay within 1 to 12, so no date has to roll
    // over.
    std::string text = "YY\tMM\tDD\tHH\t\"10\"\t\"20\"\ttot_average\ntotal runoff [mm]\n--\n";
    for (int h = 1; h <= 12; ++h) text += "2000\t1\t1\t" + std::to_string(h) + "\t3.60000\t0.00000\t0.00000\n";
    // The runoff has to be in place before the program starts, because routing-only mode takes it
    // from the output folder as the result of a former run.
    std::filesystem::create_directories(run.Path("out"));
    run.Write("out/qg.txt", text);
    run.Run({"-mode:routing"});
}

// The newline that ends the text yields no extra empty line, so the size is the true number of
// lines and rows can be counted back from the end.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Splits at every tab and keeps empty fields, also one after a trailing tab: "a\t" gives "a" and
// "". The field counts checked below are therefore the real column counts.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (std::size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', at)) {
        fields.push_back(line.substr(at, tab - at));
        at = tab + 1;
    }
    fields.push_back(line.substr(at));
    return fields;
}

// A row: the leading fields up to Qout, then zeros except dV (Abstr, Err
// and Assim 0).
std::string Row(const std::string& leading, const std::string& dV)
{
    // `leading` must hold 13 fields and `dV` three (m3, mm, m3/s). The twelve zeros are Irrig,
    // QGW, ETR and PREC in three units each, the last seven Abstr, Err and Assim: 13 + 12 + 3 + 7
    // = 35 columns.
    std::string row = leading;
    for (int i = 0; i < 12; ++i) row += "\t0";
    row += "\t" + dV;
    for (int i = 0; i < 7; ++i) row += "\t0";
    return row;
}

}  // namespace

TEST(ReservoirRun, StoresAndReleasesByItsRule)
{
    ProgramRun run(Fixture());
    AddReservoir(run);
    RunRouting(run);
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    EXPECT_EQ(run.FirstFatal(), "");
    EXPECT_TRUE(run.Logged(4, "flushing to disk: out/res1.txt (2097152 buffersize)"));

    const std::vector<std::string> lines = Lines(run.Read("out/res1.txt"));
    // Three head lines, at least two start-up passes and twelve hours. Stopping here when there
    // are fewer keeps the unsigned subtraction below from wrapping and the row indices in range.
    ASSERT_GE(lines.size(), 3u + 2u + 12u);
    EXPECT_EQ(lines[0], kHeader);
    EXPECT_EQ(lines[1], "reservoir_1");
    EXPECT_EQ(lines[2], kHeader);
    // The initialisation passes: year 0, the volume stays, no release.
    const std::size_t passes = lines.size() - 3 - 12;
    ASSERT_GE(passes, 1u);
    for (std::size_t p = 0; p < passes; ++p) {
        // Depths in mm refer to the 10000 m2 of the reservoir: 3600 m3 are 360 mm. dV still
        // reports the inflow of the pass although V is held at its start value.
        EXPECT_EQ(lines[3 + p], Row(" 0\t 1\t 1\t 1\t0\t10000\t0\t3600\t360\t1\t0\t0\t0", "3600\t360\t1"));
    }
    const std::size_t first = 3 + passes;
    // The release follows from the volume after the inflow: (0 + 3600) / 72000 = 0.05 m3/s, or 180
    // m3 in the hour, which leaves 3600 - 180 = 3420 m3.
    EXPECT_EQ(lines[first],
              Row("2000\t 1\t 1\t 1\t0\t10000\t3420\t3600\t360\t1\t180\t18\t0.05", "3420\t342\t0.95"));
    const std::vector<std::string> hour2 = Fields(lines[first + 1]);
    const std::vector<std::string> hour4 = Fields(lines[first + 3]);
    ASSERT_EQ(hour4.size(), 35u);
    // (3420 + 3600) / 72000 = 0.0975 m3/s takes 351 m3 from 7020 and leaves 6669. The file prints
    // six significant digits, hence 12687.8 for hour 4.
    EXPECT_EQ(hour2[6], "6669");
    EXPECT_EQ(hour2[12], "0.0975");
    EXPECT_EQ(hour4[6], "12687.8");
    EXPECT_EQ(hour4[12], "0.185494");
    EXPECT_EQ(hour4[25], "2932.22");

    // With one inner step the release is (V + 3600)/72000: V_k = 68400
    // (1 - 0.95^k), Q_k = 1 - 0.95^k; the balance closes every hour.
    double previous = 0.0;
    // Each hour gives V_k = 0.95 (V_(k-1) + 3600), which tends to 68400 m3. The tolerances on V
    // are relative because the printed values carry six significant digits. `previous` starts at
    // 0, so in hour 1 dV must equal V.
    for (int k = 1; k <= 12; ++k) {
        SCOPED_TRACE(k);
        const std::vector<std::string> f = Fields(lines[first + static_cast<std::size_t>(k) - 1]);
        const double V = std::stod(f[6]);
        const double Q = std::stod(f[12]);
        EXPECT_NEAR(V, 68400.0 * (1.0 - std::pow(0.95, k)), 1e-5 * V);
        EXPECT_NEAR(Q, 1.0 - std::pow(0.95, k), 1e-5);
        EXPECT_NEAR(V - previous, std::stod(f[25]), 1e-5 * V);
        previous = V;
    }

    // Three head lines and twelve hours: unlike res1.txt, this file has no rows of the start-up
    // passes. Field 4 is subbasin 10, whose routed discharge must equal the release of the same
    // hour, to five decimals.
    const std::vector<std::string> routed = Lines(run.Read("out/qrouted.txt"));
    ASSERT_EQ(routed.size(), 15u);
    EXPECT_EQ(Fields(routed[3])[4], "0.05000");
    EXPECT_EQ(Fields(routed[4])[4], "0.09750");
    EXPECT_EQ(Fields(routed[6])[4], "0.18549");
    EXPECT_TRUE(run.Logged(4, " free memory TG 10, --> SPs... 1  Rest... ok"));
}

TEST(ReservoirRun, StateKeepsTheContents)
{
    // Six hours: V_6 = 68400 (1 - 0.95^6) = 18119.71468125 m3 to the last digits
    // (the exact unit pair), every digit kept,
    // and the level W0 + V_6 / A0.
    ProgramRun run(Fixture());
    // The runoff file still holds twelve hours; the end hour alone stops the run after six.
    run.Edit("12      end hour", "6       end hour");
    AddReservoir(run);
    RunRouting(run);
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    const std::string state = run.Read("out/storage.ftz");
    // The level is 100 + 18119.71468125 / 10000 = 101.811971... m. The numbers are compared as
    // text, so even a reordered calculation that changes the last bit of a double fails here.
    const std::string expected = "[routing_model_v2]\n60.000 (timestep in minutes)\n10 (routing subbasin with "
                                 "tributaries)\n1 (number of reservoirs)\n18119.714681250003  (reservoir 1)\n0 "
                                 "(useRunningAvg reservoir 1)\n101.81197146812501 (level reservoir 1)\n\n\n20 "
                                 "(routing subbasin with tributaries 10)\n";
    // Only the beginning is compared, up to the heading of subbasin 20; what follows it is left
    // open.
    EXPECT_EQ(state.substr(0, expected.size()), expected) << state;
}

namespace {

// SP 1 of "TG 10" (level 101 m) linked by an open channel to SP 2 of
// "TG 20" (level 100 m, its rule releases nothing); no runoff.
const std::string kConnection =
    "[abstraction_rule_reservoir_1]\n0\nHydraulicConnection {\nTargetReservoir = 2\nChannelWidth = 5\n"
    "ChannelBottom = 99\nChannelLength = 1000\nRoughnessCoeff = 30\n}\n";
// The table reaches to 2000000 m3, the contents of both reservoirs together, so the volume of
// reservoir 2 stays within its rows.
const std::string kClosedRule = "[abstraction_rule_reservoir_2]\n2\n0 0\n2000000 0\n";

// `connection` takes the place of the whole rule section of reservoir 1, so a test can pass a
// damaged one. Its row count of 0 leaves the channel as the only way out of that reservoir.
void ConnectReservoirs(ProgramRun& run, const std::string& connection)
{
    // W0 is the level at V0, not at an empty reservoir: both start with 1000000 m3, but at 101 m
    // and 100 m. That difference of 1 m drives the flow.
    run.Edit(kTg20, "TG 10 (area = 1.0, factor = 1.0)\nSP 1 (file = res1.txt, V0 = 1000000, A0 = 100000, W0 = 101, C0 "
                    "= 0 0 0 0 0 0 0 0 0, dTmin = 3600)\n" +
                        kTg20);
    run.Edit("end of descriptions\n",
             "SP 2 (file = res2.txt, V0 = 1000000, A0 = 100000, W0 = 100, C0 = 0 0 0 0 0 0 0 0 0, dTmin = "
             "3600)\nend of descriptions\n" +
                 connection + "\n" + kClosedRule + "\n");
    // Without runoff the two volumes must always add up to the 2000000 m3 of the start, which the
    // test uses as its balance.
    std::string text = "YY\tMM\tDD\tHH\t\"10\"\t\"20\"\ttot_average\ntotal runoff [mm]\n--\n";
    for (int h = 1; h <= 12; ++h) text += "2000\t1\t1\t" + std::to_string(h) + "\t0.00000\t0.00000\t0.00000\n";
    std::filesystem::create_directories(run.Path("out"));
    run.Write("out/qg.txt", text);
    run.Run({"-mode:routing"});
}

}  // namespace

TEST(ReservoirRun, HydraulicConnectionMovesWaterByTheLevels)
{
    ProgramRun run(Fixture());
    ConnectReservoirs(run, kConnection);
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    EXPECT_EQ(run.FirstFatal(), "");
    // Hour 1: 30 (5 2) (10/9)^(2/3) (1/1000)^(1/2) = 10.1772 m3/s from 1 to
    // 2, past the channel of OL 10.
    const std::vector<std::string> res1 = Lines(run.Read("out/res1.txt"));
    const std::vector<std::string> res2 = Lines(run.Read("out/res2.txt"));
    ASSERT_EQ(res1.size(), res2.size());
    // The last twelve rows are the simulated hours; head lines and start-up passes come before
    // them.
    const std::size_t first = res1.size() - 12;
    const std::vector<std::string> out1 = Fields(res1[first]);
    const std::vector<std::string> in2 = Fields(res2[first]);
    ASSERT_EQ(out1.size(), 35u);
    EXPECT_EQ(out1[0], "2000");
    // The channel bottom at 99 m gives a depth of 2 m, so the wetted area is 10 m2 and the
    // perimeter 5 + 2 + 2 = 9 m. In one hour 10.1772 m3/s move about 36638 m3, which gives the
    // 963362 and 1.03664e+06 below.
    EXPECT_EQ(out1[12], "10.1772");
    EXPECT_EQ(in2[9], "10.1772");
    EXPECT_EQ(out1[6], "963362");
    EXPECT_EQ(in2[6], "1.03664e+06");
    // Water moves from the higher to the lower level, and no water is lost.
    for (std::size_t r = first; r < res1.size(); ++r) {
        const double V1 = std::stod(Fields(res1[r])[6]);
        const double V2 = std::stod(Fields(res2[r])[6]);
        // Above one million m3, six digits mean steps of 10 m3, so V2 alone may be off by 5.
        EXPECT_NEAR(V1 + V2, 2000000.0, 10.0) << r;  // six digits of each
    }
    // The first hour lowers one level and raises the other by about 0.37 m (36638 / 100000), so
    // the slope and with it the flow must shrink.
    EXPECT_LT(std::stod(Fields(res1.back())[12]), std::stod(out1[12]));

    struct Case {
        const char* name;
        std::string from, to;
        int code;
        std::string entry;
    };
    // Each case changes one spot of the connection. For unreadable parameters the message repeats
    // the block as it stands, and without the closing brace it still ends before the section of
    // reservoir 2.
    const Case cases[] = {
        {"no target", "TargetReservoir = 2", "TargetReservoir = 7", err::kConnectionTarget,
         "reservoir 1: TargetReservoir 7 does not exist"},
        {"no length", "ChannelLength = 1000\n", "", err::kConnectionParameters,
         "reading HydraulicConnection parameters for SP 1: some values could not be read\nHydraulicConnection "
         "{\nTargetReservoir = 2\nChannelWidth = 5\nChannelBottom = 99\nRoughnessCoeff = 30\n}\n"},
        {"no closing brace", "}\n", "", err::kConnectionParameters,
         "reading HydraulicConnection parameters for SP 1: some values could not be read\nHydraulicConnection "
         "{\nTargetReservoir = 2\nChannelWidth = 5\nChannelBottom = 99\nChannelLength = 1000\nRoughnessCoeff = "
         "30\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun variant(Fixture());
        ConnectReservoirs(variant, testsupport::ReplaceFirst(kConnection, c.from, c.to));
        // The system passes on only the low eight bits of an exit status, so the code is compared
        // modulo 256.
        EXPECT_EQ(variant.result.exitStatus, c.code % 256) << variant.result.out;
        EXPECT_EQ(variant.FirstFatal(), testsupport::DiagLine(0, c.entry));
    }
}

TEST(ReservoirRun, HalfHourStepsWriteTheMinute)
{
    ProgramRun run(Fixture());
    // The line above is part of the search text because it ties the 60 to the routing section's
    // interval.
    run.Edit("1       flow control parameter (0 = off, 1 = routing without observed discharge)\n60",
             "1       flow control parameter (0 = off, 1 = routing without observed discharge)\n30");
    // W0 and dTmin are left out here, and the run must still start: unlike V0 and C0, they are
    // optional.
    AddReservoir(run, "SP 1 (file = res1.txt, V0 = 0, A0 = 10000, C0 = 0 0 0 0 0 0 0 0 0)");
    RunRouting(run);
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    const std::vector<std::string> lines = Lines(run.Read("out/res1.txt"));
    ASSERT_GE(lines.size(), 3u + 24u);
    // Steps below an hour add the column "mm" after HH. All later columns move up by one, so there
    // are 36 fields and Qin [m3] is field 8 instead of 7.
    EXPECT_EQ(lines[0].substr(0, 19), "YY\tMM\tDD\tHH\tmm\tW[m]");
    // Twelve hours make 24 half-hour rows, and the first of them ends at 00:30.
    const std::vector<std::string> first = Fields(lines[lines.size() - 24]);
    ASSERT_EQ(first.size(), 36u);
    EXPECT_EQ((std::vector<std::string>(first.begin(), first.begin() + 5)),
              (std::vector<std::string>{"2000", " 1", " 1", " 0", "30"}));
    EXPECT_EQ(first[8], "1800");  // Qin [m3] of half an hour at 1 m3/s
}

TEST(ReservoirRun, EntryAndRuleSectionVariants)
{
    struct Case {
        const char* name;
        std::string entry;
        std::string rules;
        int status;
        std::string fatal;
    };
    const std::string ruleHeader = "[abstraction_rule_reservoir_1]";
    // Each case must stop the start-up with exactly the message given. A section header with no
    // line after it counts as a missing section, while a last row without a line end still counts
    // as a row ("2 of its 3 rows").
    const Case cases[] = {
        {"no V0", "SP 1 (file = res1.txt, A0 = 10000, C0 = 0 0 0 0 0 0 0 0 0)", kRules, err::kReservoirEntry,
         "for reservoir 1: no \"V0 =\" found!"},
        {"no C0", "SP 1 (file = res1.txt, V0 = 0, A0 = 10000)", kRules, err::kReservoirEntry,
         "for reservoir 1: no \"C0 =\" found!"},
        {"negative V0", "SP 1 (file = res1.txt, V0 = -5, C0 = 0 0 0 0 0 0 0 0 0)", kRules, err::kReservoirEntry,
         "error in control file basin.ctl.intern, [routing_model], TG 10, SP 1: \"V0\" is -5; it must be a "
         "finite number not below 0"},
        {"dTmin 0", "SP 1 (file = res1.txt, V0 = 0, C0 = 0 0 0 0 0 0 0 0 0, dTmin = 0)", kRules,
         err::kReservoirEntry,
         "error in control file basin.ctl.intern, [routing_model], TG 10, SP 1: \"dTmin\" is 0; it must be "
         "a finite number not below 1.6763806350884869e-06"},
        {"file in a missing folder", "SP 1 (file = none/res1.txt, V0 = 0, C0 = 0 0 0 0 0 0 0 0 0)", kRules,
         err::kReservoirFileCreate, "error opening out/none/res1.txt for reservoir 1"},
        {"no rule section", kEntry, "", err::kRuleSectionMissing,
         "section [abstraction_rule_reservoir_1] not found in control file"},
        {"header on the last line", kEntry, "[abstraction_rule_reservoir_1]", err::kRuleSectionMissing,
         "section [abstraction_rule_reservoir_1] not found in control file"},
        {"first line with a word", kEntry, ruleHeader + "\n3 rows\n0 0\n36000 0.5\n72000 1.0\n", err::kRuleSection,
         "rule section [abstraction_rule_reservoir_1] of control file basin.ctl.intern: the first line \"3 rows\" must hold only numbers (rows, then "
         "column days)"},
        {"one row", kEntry, ruleHeader + "\n1\n0 0\n", err::kRuleSection,
         "rule section [abstraction_rule_reservoir_1] of control file basin.ctl.intern: a volume-indexed reservoir table needs at least two rows"},
        {"file ends inside the rows", kEntry, ruleHeader + "\n3\n0 0\n36000 0.5", err::kRuleSection,
         "rule section [abstraction_rule_reservoir_1] of control file basin.ctl.intern: the section ends after 2 of its 3 rows"},
        {"days that fall", kEntry, ruleHeader + "\n2 100 50\n0 0 0\n1 1 1\n", err::kRuleSection,
         "rule section [abstraction_rule_reservoir_1] of control file basin.ctl.intern: the column days must increase (day 50 after day 100)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run(Fixture());
        AddReservoir(run, c.entry, c.rules);
        // Removes the blank line that the empty rules left behind, so the control file has no
        // trace of a rule section.
        if (c.rules.empty()) run.Edit("end of descriptions\n\n", "end of descriptions\n");
        // These two cases are picked by their name, so a renamed case would silently lose the cut
        // and test something else.
        if (std::string(c.name) == "header on the last line" || std::string(c.name) == "file ends inside the rows") {
            // The section closes the control file.
            const std::size_t at = run.control.find(c.rules);
            // Cutting right behind the rules also drops the line end added after them. It has to
            // happen before the run starts, since the run works from this text.
            run.control = run.control.substr(0, at + c.rules.size());
        }
        RunRouting(run);
        EXPECT_EQ(run.result.exitStatus, c.status % 256) << run.result.out;
        EXPECT_EQ(run.FirstFatal(), testsupport::DiagLine(0, c.fatal));
    }

    // A section without rows: the reservoir releases nothing.
    ProgramRun none(Fixture());
    // A row count of 0 is valid, unlike a missing section or a table of one row: the run goes on
    // with a message.
    AddReservoir(none, kEntry, ruleHeader + "\n0\n");
    RunRouting(none);
    ASSERT_EQ(none.result.exitStatus, 0) << none.result.out;
    EXPECT_TRUE(none.Logged(2, "reservoir 1 has no release rule; it releases nothing"));
    const std::vector<std::string> lines = Lines(none.Read("out/res1.txt"));
    const std::vector<std::string> last = Fields(lines.back());
    // Twelve hours of 3600 m3 all stay in the reservoir: 43200 m3. The start-up passes add nothing
    // to it.
    EXPECT_EQ(last[6], "43200");
    EXPECT_EQ(last[12], "0");
}

}  // namespace reservoir_run_test
