// orvanvzo64 -mode:routing on the routing basin fixture (subbasin 10 drains
// into 20 through one channel of two hours' delay and a store of k = 2 h)
// with an observed-discharge table obs.txt: the fit blocks after the rows of
// out/qrouted.txt, the observed inflow in place of the simulated one, the
// table's end, and the routing section of the state file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace routing_fit_run_test {

using testsupport::ProgramRun;

namespace {

const std::string kSwitch = "1       flow control parameter (0 = off, 1 = routing without observed discharge)";
const std::string kDescriptors = "0       number column descriptors for the observed discharges";
const std::string kOffset = "0       Zeitoffset";
const std::string kEndHour = "12      end hour";
const std::string kSeparator = "----------------------";

std::string Fixture() { return testsupport::SourcePath("tests/routing/fixtures/routing-basin").string(); }

// Hourly rows of 2000-01-01 from 1:00; `value` by the hour (1..).
std::string Observed(int hours, double (*value)(int))
{
    std::string text = "YY MM DD HH Q\n";
    for (int h = 1; h <= hours; ++h) {
        char row[64];
        std::snprintf(row, sizeof row, "2000 1 %d %d %g\n", 1 + h / 24, h % 24, value(h));
        text += row;
    }
    return text;
}

double Gauged(int hour)
{
    switch (hour) {
    case 5: return 0.4;
    case 6: return 0.6;
    case 7: return 0.8;
    case 8: return 0.9;
    default: return -9999.0;
    }
}

// The runoff of a former run: 3.6 mm in subbasin 10 at hours 3..8 (1 m3/s
// from its 1 km2), `full` hours of 3.6 mm from the start instead.
std::string Runoff(int hours, bool constant10, double value10)
{
    std::string text = "YY\tMM\tDD\tHH\t\"10\"\t\"20\"\ttot_average\ntotal runoff [mm]\n--\n";
    for (int h = 1; h <= hours; ++h) {
        const double q = constant10 ? value10 : (h >= 3 && h <= 8 ? 3.6 : 0.0);
        char row[96];
        std::snprintf(row, sizeof row, "2000\t1\t1\t%d\t%.5f\t0.00000\t0.00000\n", h, q);
        text += row;
    }
    return text;
}

void RunRouting(ProgramRun& run, const std::string& runoff)
{
    std::filesystem::create_directories(run.Path("out"));
    run.Write("out/qg.txt", runoff);
    run.Run({"-mode:routing"});
}

std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// The lines of out/qrouted.txt from its first separator on.
std::vector<std::string> FitLines(const ProgramRun& run)
{
    const std::vector<std::string> lines = LinesOf(run.Read("out/qrouted.txt"));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == kSeparator) return {lines.begin() + static_cast<std::ptrdiff_t>(i), lines.end()};
    }
    return {};
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line)
{
    for (const std::string& l : lines) {
        if (l == line) return true;
    }
    return false;
}

// Gauge 20 in m3/s compared with fit offset `offset`.
void RunFit(ProgramRun& run, int offset)
{
    run.Edit(kSwitch, "3       flow control parameter (0 = off, 1 = routing without observed discharge)");
    run.Edit(kDescriptors, "1       number column descriptors for the observed discharges\n20 1");
    run.Edit(kOffset, std::to_string(offset) + "       Zeitoffset");
    run.Write("obs.txt", Observed(24, Gauged));
    RunRouting(run, Runoff(12, false, 0.0));
}

}  // namespace

TEST(RoutingFitRun, FitBlocksAfterTheRows)
{
    ProgramRun run(Fixture());
    RunFit(run, 0);
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    EXPECT_EQ(run.FirstFatal(), "");
    const std::vector<std::string> fit = FitLines(run);
    ASSERT_EQ(fit.size(), 4u * 22u + 1u) << run.Read("out/qrouted.txt");
    for (std::size_t block = 0; block < 5; ++block) EXPECT_EQ(fit[block * 22], kSeparator) << block;
    for (const char* line : {"LIN. R-SQUARE\t0\t-9999.0000\t0.9806", "LOG. R-SQUARE\t0\t-9999.0000\t0.9860",
                             "COEFF.VAR.LIN\t0\t-9999.0000\t0.9825", "COEFF.VAR.LOG\t0\t-9999.0000\t0.9868",
                             "lin. R-square\t-1\t-9999.0000\t0.3921"}) {
        EXPECT_TRUE(HasLine(fit, line)) << line;
    }
    // Two pairs at the most from a shift of 6 on.
    for (const char* label : {"lin. R-square", "log. R-square", "coeff.var.lin", "coeff.var.log"}) {
        for (int shift = 6; shift <= 10; ++shift) {
            for (const int sign : {-1, 1}) {
                const std::string line =
                    std::string(label) + "\t" + std::to_string(sign * shift) + "\t-9999.0000\t-9999.0000";
                EXPECT_TRUE(HasLine(fit, line)) << line;
            }
        }
    }
    // The rows come first: twelve of them, then the blocks.
    const std::vector<std::string> all = LinesOf(run.Read("out/qrouted.txt"));
    EXPECT_EQ(all.size(), 3u + 12u + fit.size());
}

// The routed discharge of subbasin 20 [m3/s] at `hour` (0 outside 1..12):
// two hours' delay, then a store with K = e^(-1/2) per hour.
double Routed20(int hour)
{
    const double K = std::exp(-0.5);
    if (hour < 5 || hour > 12) return 0.0;
    if (hour <= 10) return 1.0 - std::pow(K, hour - 4);
    return (1.0 - std::pow(K, 6)) * std::pow(K, hour - 10);
}

TEST(RoutingFitRun, ShiftSigns)
{
    // Observations that lead the simulation by one step fit at shift -1,
    // those that lag at +1.
    struct Case {
        const char* name;
        double (*observed)(int);
        int perfectShift;
    };
    const Case cases[] = {
        {"leading", [](int h) { return Routed20(h + 1); }, -1},
        {"lagging", [](int h) { return Routed20(h - 1); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run(Fixture());
        run.Edit(kSwitch, "3       flow control parameter (0 = off, 1 = routing without observed discharge)");
        run.Edit(kDescriptors, "1       number column descriptors for the observed discharges\n20 1");
        run.Write("obs.txt", Observed(24, c.observed));
        RunRouting(run, Runoff(12, false, 0.0));
        ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
        const std::vector<std::string> fit = FitLines(run);
        EXPECT_TRUE(HasLine(fit, "lin. R-square\t" + std::to_string(c.perfectShift) + "\t-9999.0000\t1.0000"));
        for (const std::string& line : fit) {
            if (line.rfind("lin. R-square\t" + std::to_string(-c.perfectShift) + "\t", 0) == 0) {
                EXPECT_LT(std::stod(line.substr(line.rfind('\t') + 1)), 0.9) << line;
            }
        }
    }
}

TEST(RoutingFitRun, OffsetLeavesTheFirstStepsOut)
{
    // Offset 5: hours 6..8 only.
    ProgramRun run(Fixture());
    RunFit(run, 5);
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    EXPECT_TRUE(HasLine(FitLines(run), "LIN. R-SQUARE\t0\t-9999.0000\t0.9397"));
}

TEST(RoutingFitRun, WithoutObservedTableNoBlocks)
{
    ProgramRun run(Fixture());
    run.Edit(kSwitch, "3       flow control parameter (0 = off, 1 = routing without observed discharge)");
    run.Edit(kDescriptors, "1       number column descriptors for the observed discharges\n20 1");
    RunRouting(run, Runoff(12, false, 0.0));
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    EXPECT_TRUE(FitLines(run).empty());
    const std::vector<std::string> all = LinesOf(run.Read("out/qrouted.txt"));
    ASSERT_EQ(all.size(), 15u);
    EXPECT_EQ(all.back().substr(0, 14), "2000\t 1\t 1\t12\t");
}

TEST(RoutingFitRun, ObservedInflowReplacesTheTributary)
{
    // Subbasin 10 simulated 0, observed 3.6 mm: its channel starts full of
    // the observed value with its store empty, and the two initialisation
    // passes route the observed inflow already.
    ProgramRun run(Fixture());
    run.Edit(kSwitch, "2       flow control parameter (0 = off, 1 = routing without observed discharge)");
    run.Edit(kDescriptors, "1       number column descriptors for the observed discharges\n10 1");
    run.Write("obs.txt", Observed(24, [](int) { return 3.6; }));
    RunRouting(run, Runoff(12, true, 0.0));
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    const std::vector<std::string> lines = LinesOf(run.Read("out/qrouted.txt"));
    ASSERT_GE(lines.size(), 6u);
    for (int h = 1; h <= 3; ++h) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "%.5f", 1.0 - std::exp(-(h + 2) / 2.0));
        const std::string& row = lines[static_cast<std::size_t>(h + 2)];
        EXPECT_EQ(row.substr(row.rfind('\t') + 1), expected) << row;
    }
}

TEST(RoutingFitRun, EndOfTheObservedTable)
{
    // Thirteen rows: the window holds hours 1..11 at the start, reads hour
    // 13 in the second step and past the end in steps 2..11; with ten rows
    // past the end step 12 compares no more and says so.
    ProgramRun run(Fixture());
    run.Edit(kSwitch, "3       flow control parameter (0 = off, 1 = routing without observed discharge)");
    run.Edit(kDescriptors, "1       number column descriptors for the observed discharges\n20 1");
    run.Write("obs.txt", Observed(13, Gauged));
    RunRouting(run, Runoff(12, false, 0.0));
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    EXPECT_EQ(run.Count(3, "end of discharge file reached!"), 10);
    EXPECT_EQ(run.Count(3, "observed runoff: actual date 1.1.2000 12h not found (end of discharge file at "
                           "1.1.2000, 13h)"),
              1);
    EXPECT_FALSE(run.Mentions("actual date 1.1.2000 11h"));
    // The pairs of the steps before still give the blocks.
    EXPECT_FALSE(FitLines(run).empty());
}

TEST(RoutingStateRun, SectionOfARoutingOnlyRun)
{
    ProgramRun run(Fixture());
    run.Edit(kEndHour, "6       end hour");
    RunRouting(run, Runoff(12, false, 0.0));
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    EXPECT_EQ(run.Read("out/storage.ftz"),
              "[routing_model_v2]\n60.000 (timestep in minutes)\n20 (routing subbasin with tributaries 10)\n\n0 1 1 2 1 "
              "(tracer/flow index and tributary subbasin, subint, maxdelta, num-subchannels)\n3.6000000000000001\t\n"
              "3.6000000000000001\t3.6000000000000001\t3.6000000000000001\t\n\n"
              "2.2756340117828078  (wqtab[local tributary 1].Qaus[subchannel 1][1..1])\n0 (wqtab[local tributary "
              "1].qvzuq[subchannel 1])\n3  (wqtab[local tributary 1].lineEnd[1..1])\n"
              "0  (wqtab[local tributary 1].Qflood[1..1][1..1])\n0 (number of reservoirs)\n\n\n\n");
}

TEST(RoutingStateRun, UnwritableStateFileIsAWarning)
{
    ProgramRun run(Fixture());
    std::filesystem::create_directories(run.Path("out/storage.ftz"));
    RunRouting(run, Runoff(12, false, 0.0));
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.out;
    EXPECT_TRUE(run.Logged(2, "couldn't open file out/storage.ftz \n(no filename was given or model version "
                              "\ndoesn't support this feature or the current user has no write access)"));
}

TEST(RoutingStateRun, FullRunWritesRoutingFirstAndReplacesTheFile)
{
    ProgramRun run;
    run.MakeExample({"--uz-basin", "--routing"});
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    const std::string first = run.Read("out/state.txt_0");
    EXPECT_EQ(first.rfind("[routing_model_v2]\n", 0), 0u) << first.substr(0, 200);
    EXPECT_NE(first.find("[unsatzon_model_v2]"), std::string::npos);
    EXPECT_EQ(first.find("[routing_model_v2]", 1), std::string::npos);

    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    EXPECT_EQ(run.Read("out/state.txt_0"), first);
}

}  // namespace routing_fit_run_test
