// Values of the routing section, its descriptions and rule sections that
// once ran to the end (a count of 2.5 read as 2, bounds that filled the
// tables with NaN, "A0 = nan" taken as absent, a rule for day 400) stop the
// start-up of the complete valley, naming file, section or entry, key and
// value with the reader's code.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "frame/diag_stream.h"
#include "tests/support/program_run.h"

namespace checked_values_run_test {

using testsupport::ProgramRun;

TEST(RoutingValues, OutsideTheirDomainsStopTheStartUpNamingThem)
{
    struct Case {
        const char* name;
        std::pair<std::string, std::string> edit;
        int code;
        std::string fatal;  // a part of the first FATAL line
    };
    const std::string file = "error in control file basin.ctl.intern, ";
    const std::string bounds = "10 1000 10 1    qmin";
    const std::string entry = file + "[routing_model], TG 2, SP 1: ";
    const std::string rules = "3\n0 0\n20000 0.2\n100000 2.0\n";
    const std::string rule = "rule section [abstraction_rule_reservoir_1] of control file basin.ctl.intern: ";
    const std::vector<Case> cases = {
        {"table intervals 2.5", {bounds, "100 110 2.5 1   qmin"}, 17,
         file + "[routing_model]: \"table intervals\" is 2.5; it must be a whole number in [1, 1e+05]"},
        {"table intervals 1e9", {bounds, "100 110 1e9 1   qmin"}, 17, "\"table intervals\" is 1e+09"},
        {"splitting 1e12", {bounds, "100 110 4 1e12   qmin"}, 17,
         "\"time interval splitting\" is 1e+12; it must be a whole number in [1, 10000]"},
        {"qmin 1e-300", {bounds, "1e-300 1e300 4 1 qmin"}, 17,
         "\"qmin\" is 1e-300; it must be a finite number in [0.001, 1e+12]"},
        {"qmax 1e300", {bounds, "10 1e300 4 1     qmin"}, 17, "\"qmax\" is 1e+300"},
        {"k_main nan", {"k_main = 2", "k_main = nan"}, 17,
         file + "[routing_model], TG 2: \"k_main\" is nan; it must be a finite number"},
        {"V0 inf", {"V0 = 5000", "V0 = inf"}, 35, entry + "\"V0\" is inf; it must be a finite number not below 0"},
        {"A0 nan", {"A0 = 20000", "A0 = nan"}, 35, entry + "\"A0\" is nan; it must be a finite number not below 0"},
        {"W0 inf", {"W0 = 5", "W0 = inf"}, 35, entry + "\"W0\" is inf; it must be a finite number"},
        {"dTmin nan", {"dTmin = 600", "dTmin = nan"}, 35, entry + "\"dTmin\" is nan"},
        {"UseRunningAvg nan", {"dTmin = 600", "dTmin = 600, UseRunningAvg = nan"}, 35,
         entry + "\"UseRunningAvg\" is nan; it must be a whole number in [0, 1e+09]"},
        {"TargetCap nan", {rules, rules + "TargetCap = nan\n"}, 105,
         rule + "\"TargetCap of column 1\" is nan; it must be a finite number"},
        {"a column from day 400", {rules, "3 1 400\n0 0 0\n20000 0.2 0.2\n100000 2.0 2.0\n"}, 105,
         rule + "\"day of column 2\" is 400; it must be a whole number in [1, 366]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run;
        run.MakeExample({"--complete", "--size", "8x6", "--days", "1"});
        run.Edit(c.edit.first, c.edit.second);
        run.Run();
        EXPECT_EQ(run.result.exitStatus, c.code) << run.result.out;
        EXPECT_NE(run.FirstFatal().find(EscapeDiagText(c.fatal)), std::string::npos) << run.FirstFatal();
    }
}

}  // namespace checked_values_run_test
