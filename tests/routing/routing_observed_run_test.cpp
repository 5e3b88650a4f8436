// orvanvzo64 on the complete example valley (subbasin 1 routed into 2, a
// gauge at 2 in obs.txt): an observed column that replaces a tributary's
// simulated inflow is said at the start, and an observed table whose rows
// are not one routing step apart is refused at the start.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "frame/error_codes.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace routing_observed_run_test {

using testsupport::ProgramRun;

namespace {

constexpr const char* kSwitch = "3       flow control parameter (1 = compare";
constexpr const char* kDescriptors = "1       number column descriptors: per line one pair, subbasin and its column "
                                     "of obs.txt, nothing after it\n2 1\n";

// The complete valley for its first hour only.
void MakeValley(ProgramRun& run)
{
    run.MakeExample({"--complete", "--days", "1"});
    run.Edit("23      end hour", "0       end hour");
}

}  // namespace

TEST(ObservedInflowRun, SaidOncePerDescriptionWhenItReplacesATributary)
{
    const std::string info = "TG 2: the inflow from subbasin 1 is the observed discharge of column 1 of obs.txt "
                             "(flow control parameter 3), not the simulated one";
    struct Case {
        const char* name;
        const char* switchLine;  // replaces the switch's first characters
        const char* descriptors;
        long entries;
    };
    const Case cases[] = {
        {"tributary with a column, switch 3", "3", "2       number column descriptors\n2 1\n1 1\n", 1},
        {"only the outlet's column", "3", kDescriptors, 0},
        {"compare only, switch 1", "1", "2       number column descriptors\n2 1\n1 1\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run;
        MakeValley(run);
        run.Edit(kSwitch, std::string(c.switchLine) + std::string(kSwitch).substr(1));
        run.Edit(kDescriptors, c.descriptors);
        run.Run();
        ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
        EXPECT_EQ(run.Count(3, info), c.entries);
        EXPECT_EQ(run.Mentions("is the observed discharge of column"), c.entries > 0);
    }
}

TEST(ObservedInflowRun, RowsOfAnotherIntervalRefusedAtTheStart)
{
    ProgramRun run;
    MakeValley(run);
    // One row a day in place of one an hour.
    std::istringstream in(run.Read("obs.txt"));
    std::string thinned;
    std::string line;
    std::getline(in, line);
    thinned += line + "\n";
    while (std::getline(in, line)) {
        int y = 0, mo = 0, d = 0, h = 0;
        if (std::sscanf(line.c_str(), "%d %d %d %d", &y, &mo, &d, &h) == 4 && h == 0) thinned += line + "\n";
    }
    run.Write("obs.txt", thinned);
    run.Run();
    EXPECT_EQ(run.result.termSignal, 0);
    EXPECT_EQ(run.result.exitStatus, err::kObservedDischarge) << run.result.out;
    EXPECT_EQ(run.FirstFatal(),
              testsupport::DiagLine(0, "the row of 2001-05-02 00:00 in obs.txt lies 1440 minutes after the row of "
                                       "2001-05-01 00:00, the routing time step is 60 minutes: the observed "
                                       "discharge needs one row per routing step, without gaps"));
    EXPECT_FALSE(run.Mentions("routing the initialization discharges"));
}

}  // namespace routing_observed_run_test
