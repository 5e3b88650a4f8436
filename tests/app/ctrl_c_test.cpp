// Ctrl-C and SIGFPE during a run: the menu answer reader, and the test
// program orvanvzo64_fake (the real program entry and application on the
// recording fakes) raising the signals itself in a chosen step, with the
// menu answered on its standard input.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/menu_input.h"
#include "tests/support/test_support.h"

namespace ctrl_c_test {

using namespace testsupport;

namespace {

using Calls = std::vector<std::string>;

// ------------------------------------------------------------- menu input

TEST(MenuInput, OneAnswerPerLine)
{
    struct Case {
        std::string input;
        std::vector<int> answers;  // of consecutive menus
    };
    const Case cases[] = {
        {"1\n", {1}},
        {"  \n\n\t3\n", {3}},
        {"7\n", {7}},
        {"x\n", {0}},
        {"", {0}},
        // the rest of a line never answers the next menu
        {"03\n", {0, 0}},
        {"12\n5\n", {1, 5}},
        {"x1\n2", {0, 2}},
        {"2", {2, 0}},
        {"\r\n9\r\n", {9}},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.input);
        for (size_t i = 0; i < c.answers.size(); ++i) {
            EXPECT_EQ(MenuInput(in), c.answers[i]) << "'" << c.input << "' menu " << i + 1;
        }
    }
}

// ------------------------------------------------------- the fake program

struct FakeRun {
    TempDir dir;
    ProcessResult result;
    std::vector<std::string> console;
    std::vector<std::string> messages;
    std::map<std::string, Calls> journals;  // by control file
};

// Writes each control file with its scenario lines and runs orvanvzo64_fake
// on them (after `options`), feeding `input` on standard input.
std::unique_ptr<FakeRun> RunFake(const std::vector<std::pair<std::string, std::string>>& controlFiles,
                                 const std::string& input, const std::vector<std::string>& options = {})
{
    auto run = std::make_unique<FakeRun>();
    std::vector<std::string> args = options;
    for (const auto& [name, scenario] : controlFiles) {
        WriteFile(run->dir.file(name), "[fake_scenario]\n" + scenario + "\n");
        args.push_back(name);
    }
    run->result = RunProcess(ProgramPath("orvanvzo64_fake"), args, run->dir.path(), input, 30);
    run->console = SplitLines(run->result.out);
    run->messages = DiagMessageLines(run->dir.file("Orvan_Diag.xml"));
    for (const auto& [name, scenario] : controlFiles) run->journals[name] = ReadLines(run->dir.file(name + ".journal"));
    return run;
}

long CountLines(const std::vector<std::string>& lines, const std::string& line)
{
    return std::count(lines.begin(), lines.end(), line);
}

long CountPrefix(const Calls& calls, const std::string& prefix)
{
    return std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.starts_with(prefix); });
}

// Steps run: each begins with the radiation correction.
long Steps(const Calls& calls) { return CountPrefix(calls, "expokorrklasse::DoTimeStep("); }

// The Ctrl-C action of step k: what comes after the step's coupling test,
// up to its interpolation.
Calls ActionOfStep(const Calls& calls, int k)
{
    int seen = 0;
    auto begin = calls.begin();
    for (; begin != calls.end(); ++begin) {
        if (*begin == "defaultini::IsCoupled()" && ++seen == 2 * k - 1) break;
    }
    if (begin == calls.end()) return {"no step " + std::to_string(k)};
    ++begin;
    const auto end = std::find_if(begin, calls.end(),
                                  [](const std::string& c) { return c.starts_with("meteointerpol::Interpolate("); });
    return {begin, end};
}

bool IsEndOfRunCall(const std::string& call)
{
    for (const char* word : {"Flush", "CloseStatistics", "ResetStatistics", "FinishRun", "DeleteModule", "FreeTracers",
                             "FinishModel", "FreeArrays"}) {
        if (call.find(word) != std::string::npos) return true;
    }
    return false;
}

const std::string kPressed = "Cntr-C pressed! please wait...";
const std::string kMenuHead = "Ctrl-C: cancel the model? ";
const std::string kScenario = "steps = 5\nsubsteps = 1\n";

// "Cancel with next interval" at step 3 (2020-01-01 02:00): the inputs end
// there and every module takes the date as its end.
Calls CancelWithNextInterval(bool withDataAssimilation, const std::string& date)
{
    Calls calls = {"meteointerpol::StoreLastDate()", "meteointerpol::StoreLastDate()",
                   "meteointerpol::GetActualDate()"};
    for (const char* object : {"expokorrklasse", "RegionalSuperposition", "verdunstungsmodellklasse",
                               "schneemodellklasse", "interzeptionsmodellklasse", "siltingupclass", "irrigationclass",
                               "unsatzonmodellklasse", "surfaceroutingclass", "gwflowclass", "abflussmodellklasse",
                               "defaultini", "SpecialOutputClass", "data_assimilation"}) {
        if (!withDataAssimilation && std::string(object) == "data_assimilation") continue;
        calls.push_back(std::string(object) + "::SetEndDate(" + date + ")");
    }
    return calls;
}

// "Flush buffers and go on".
Calls FlushAndGoOn(bool withDataAssimilation)
{
    Calls calls = {
        "meteointerpol::FlushStatistics()",     "meteointerpol::FlushStatistics()",
        "RegionalSuperposition::FlushStatistics()", "verdunstungsmodellklasse::FlushStatistics()",
        "schneemodellklasse::CloseStatistics()",    "interzeptionsmodellklasse::FlushStatistics()",
        "siltingupclass::ResetStatistics()",        "irrigationclass::FlushStatistics()",
        "unsatzonmodellklasse::FlushPointFiles()",  "surfaceroutingclass::ResetStatistics()",
        "gwflowclass::FinishRun()",                 "abflussmodellklasse::FlushOutputs()",
        "defaultini::FlushGridStatistics()",        "SpecialOutputClass::FlushBuffers()",
    };
    if (withDataAssimilation) calls.push_back("data_assimilation::FlushStatistics()");
    return calls;
}

// Ctrl-C in step 2, the menu at the top of step 3.
TEST(CtrlCMenu, AnswersAndWhatFollows)
{
    struct Case {
        std::string input;
        int status;
        long steps;
        Calls action;  // of step 3
    };
    const Case cases[] = {
        {"1\n", 99, 3, CancelWithNextInterval(true, "2020, 1, 1, 2, 0")},
        {"3\n", 0, 5, FlushAndGoOn(true)},
        {"0\n", 0, 5, {}},
        {"7\n", 0, 5, {}},
        {"x\n", 0, 5, {}},
        {"", 0, 5, {}},
    };
    for (const Case& c : cases) {
        const std::string label = "answer '" + c.input + "'";
        auto run = RunFake({{"a.ctl", kScenario + "sigint = 2\n"}}, c.input);
        EXPECT_EQ(run->result.exitStatus, c.status) << label << "\n" << run->result.out;
        EXPECT_EQ(CountLines(run->console, kPressed), 1) << label;
        EXPECT_EQ(CountLines(run->console, kMenuHead), 1) << label;
        EXPECT_TRUE(std::none_of(run->console.begin(), run->console.end(),
                                 [](const std::string& l) { return l.find("SKIP: ") != std::string::npos; }))
            << label;
        const Calls& journal = run->journals["a.ctl"];
        EXPECT_EQ(Steps(journal), c.steps) << label;
        EXPECT_EQ(ActionOfStep(journal, 3), c.action) << label;
        // The end of the run follows the last step.
        ASSERT_FALSE(journal.empty()) << label;
        EXPECT_EQ(journal.back(), "defaultini::DeleteModule()") << label;
        EXPECT_EQ(CountLines(run->console, "exitcode " + std::to_string(c.status)), 1) << label;
        EXPECT_TRUE(XmlWellFormed(run->dir.file("Orvan_Diag.xml"))) << label;
    }
}

// "Cancel now": the warning, the log closed, the process ended at once.
TEST(CtrlCMenu, CancelNowEndsAtOnceWithoutFlushing)
{
    auto run = RunFake({{"a.ctl", kScenario + "sigint = 2\n"}}, "2\n");
    EXPECT_EQ(run->result.exitStatus, 98) << run->result.out;
    EXPECT_EQ(CountLines(run->console, "program manually killed by pressing Ctrl-C and selecting 2!"), 1);
    EXPECT_TRUE(std::none_of(run->console.begin(), run->console.end(),
                             [](const std::string& l) { return l.starts_with("exitcode"); }));
    const Calls& journal = run->journals["a.ctl"];
    EXPECT_EQ(Steps(journal), 2);
    EXPECT_TRUE(std::none_of(journal.begin(), journal.end(), IsEndOfRunCall));
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.back(), "defaultini::IsCoupled()");

    const std::string xml = run->dir.file("Orvan_Diag.xml");
    EXPECT_TRUE(XmlWellFormed(xml));
    ASSERT_FALSE(run->messages.empty());
    EXPECT_EQ(run->messages.back(), DiagLine(2, "program manually killed by pressing Ctrl-C and selecting 2!"));
    const auto lines = ReadLines(xml);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "</Diag>");
    EXPECT_TRUE(lines[lines.size() - 2].starts_with("\t<line level=\"3\" description= \"Orvan finished at "))
        << lines[lines.size() - 2];
}

// Every answer takes the next Ctrl-C again, and the rest of an answer's
// line does not answer the next menu: "03" answers 0, and the second menu
// reads the end of the input.
TEST(CtrlCMenu, SecondCtrlCGetsItsOwnMenu)
{
    auto run = RunFake({{"a.ctl", kScenario + "sigint = 2 4\n"}}, "03\n");
    EXPECT_EQ(run->result.exitStatus, 0) << run->result.out;
    EXPECT_EQ(CountLines(run->console, kPressed), 2);
    EXPECT_EQ(CountLines(run->console, kMenuHead), 2);
    const Calls& journal = run->journals["a.ctl"];
    EXPECT_EQ(Steps(journal), 5);
    EXPECT_EQ(ActionOfStep(journal, 3), Calls{});
    EXPECT_EQ(ActionOfStep(journal, 5), Calls{});
}

TEST(CtrlCMenu, CtrlCInTheLastStepAndTwiceInOneStep)
{
    // In the last step: no menu any more; status 1, after the end of the run.
    auto last = RunFake({{"a.ctl", kScenario + "sigint = 5\n"}}, "");
    EXPECT_EQ(last->result.exitStatus, 1) << last->result.out;
    EXPECT_EQ(CountLines(last->console, kPressed), 1);
    EXPECT_EQ(CountLines(last->console, kMenuHead), 0);
    EXPECT_EQ(Steps(last->journals["a.ctl"]), 5);
    EXPECT_EQ(last->journals["a.ctl"].back(), "defaultini::DeleteModule()");
    EXPECT_EQ(CountLines(last->console, "exitcode 1"), 1);

    // Twice in one step: one message, one menu.
    auto twice = RunFake({{"a.ctl", kScenario + "sigint = 2 2\n"}}, "0\n");
    EXPECT_EQ(twice->result.exitStatus, 0) << twice->result.out;
    EXPECT_EQ(CountLines(twice->console, kPressed), 1);
    EXPECT_EQ(CountLines(twice->console, kMenuHead), 1);
    EXPECT_EQ(Steps(twice->journals["a.ctl"]), 5);
}

// "Cancel with next interval" stops the run after the step also where the
// end does not come from the inputs: routing only, and a spin-up that would
// start its next pass.
TEST(CtrlCMenu, CancelWithNextIntervalStopsRoutingOnlyAndSpinUpRuns)
{
    struct Case {
        std::string label;
        std::string scenario;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"routing only", kScenario + "sigint = 2\n", {"-mode:routing"}},
        {"spin-up", "steps = 3\nsubsteps = 1\nspinup = 1 3 0\nsigint = 2\n", {}},
    };
    for (const Case& c : cases) {
        auto run = RunFake({{"a.ctl", c.scenario}}, "1\n", c.options);
        EXPECT_EQ(run->result.exitStatus, 99) << c.label << "\n" << run->result.out;
        EXPECT_EQ(Steps(run->journals["a.ctl"]), 3) << c.label;
        EXPECT_EQ(run->journals["a.ctl"].back(), "defaultini::DeleteModule()") << c.label;
        EXPECT_TRUE(std::none_of(run->messages.begin(), run->messages.end(), [](const std::string& m) {
            return m.find("SpinUp reached end") != std::string::npos;
        }))
            << c.label;
    }
}

// The menu of the temperature pre-spin-up leaves data assimilation out.
TEST(CtrlCMenu, PreSpinUpMenuLeavesDataAssimilationOut)
{
    struct Case {
        std::string input;
        Calls action;  // of the second pre-spin-up step, with its date
    };
    const Case cases[] = {
        {"1\n", CancelWithNextInterval(false, "2020, 1, 1, 1, 0")},
        {"3\n", FlushAndGoOn(false)},
    };
    for (const Case& c : cases) {
        auto run = RunFake({{"a.ctl", "steps = 3\nsubsteps = 1\nspinup = 1 1 1\nsigint = 1\n"}}, c.input);
        EXPECT_EQ(run->result.exitStatus, 0) << c.input << "\n" << run->result.out;
        EXPECT_EQ(CountLines(run->console, kMenuHead), 1) << c.input;
        const Calls& journal = run->journals["a.ctl"];
        const auto firstStepEnd = std::find(journal.begin(), journal.end(), "meteointerpol::EndOfData()");
        ASSERT_NE(firstStepEnd, journal.end()) << c.input;
        const auto interpolate = std::find_if(firstStepEnd, journal.end(), [](const std::string& s) {
            return s.starts_with("meteointerpol::Interpolate(");
        });
        Calls expected = c.action;
        expected.push_back("meteointerpol::GetActualDate()");
        EXPECT_EQ(Calls(firstStepEnd + 1, interpolate), expected) << c.input;
    }
}

// SIGFPE sent to the process (not a fault of an instruction): the flags of
// the eight sub-models are set once, the next check of a sub-model reports
// it once, and the run goes on.
TEST(FloatingPointSignal, SetsTheFlagsAndTheRunGoesOn)
{
    auto run = RunFake({{"a.ctl", "steps = 5\nsigfpe = 2 2\n"}}, "");
    EXPECT_EQ(run->result.exitStatus, 0) << run->result.out;
    EXPECT_EQ(CountLines(run->console, "floating point error"), 1);
    const Calls& journal = run->journals["a.ctl"];
    EXPECT_EQ(CountLines(journal, "fpe flags: 1 1 1 1 1 1 1 1"), 1);
    EXPECT_EQ(Steps(journal), 5);
    const auto reports = std::count_if(run->messages.begin(), run->messages.end(),
                                       [](const std::string& m) { return m.find("fpe in i1:") != std::string::npos; });
    EXPECT_EQ(reports, 1);
    const std::string report = "fpe in i1: 1, i2: 0, i3: 0, i4: 0\na1: 0 a2: 0 a3: 0 a4: 0 a5: 0 ";
    EXPECT_EQ(CountLines(run->messages, DiagLine(3, report)), 1);
}

// The first control file cancelled with the next interval: the second
// still runs, and its status is the process status.
TEST(CtrlCMenu, SecondControlFileRunsAfterTheFirstWasCancelled)
{
    auto run = RunFake({{"a.ctl", kScenario + "sigint = 2\n"}, {"b.ctl", "steps = 3\nsubsteps = 1\nsigint = 3\n"}},
                       "1\n");
    EXPECT_EQ(run->result.exitStatus, 1) << run->result.out;
    EXPECT_EQ(Steps(run->journals["a.ctl"]), 3);
    EXPECT_EQ(run->journals["a.ctl"].back(), "defaultini::DeleteModule()");
    EXPECT_EQ(Steps(run->journals["b.ctl"]), 3);
    EXPECT_EQ(CountLines(run->console, kMenuHead), 1);
    EXPECT_EQ(CountLines(run->console, "exitcode 1"), 1);
    EXPECT_EQ(CountLines(run->console, "exitcode 99"), 0);
}

}  // namespace

}  // namespace ctrl_c_test
