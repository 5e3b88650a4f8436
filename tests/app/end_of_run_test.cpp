// The end of the run on the recording fakes: flushes, releases, the order in
// which the modules write the state file, the deletion order, the path
// without a finished start-up and a failing release; and the example basin
// run by orvanvzo64 through its step and end of run.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/diag_stream.h"
#include "app/doravaro.h"
#include "app/program_entry.h"
#include "tests/app/fakes/application_fixture.h"
#include "tests/app/fakes/recording_factory.h"
#include "tests/support/test_support.h"

namespace end_of_run_test {

using namespace testsupport;
using namespace fakes;

namespace {

// The flushes of a start-up that finished, two inputs.
const Calls kFlushes = {
    "meteointerpol::FlushStatistics()",
    "meteointerpol::FlushStatistics()",
    "RegionalSuperposition::FlushStatistics()",
    "verdunstungsmodellklasse::FlushStatistics()",
    "schneemodellklasse::CloseStatistics()",
    "interzeptionsmodellklasse::FlushStatistics()",
    "irrigationclass::FlushStatistics()",
    "siltingupclass::ResetStatistics()",
    "unsatzonmodellklasse::FlushPointFiles()",
    "surfaceroutingclass::ResetStatistics()",
    "gwflowclass::FinishRun()",
    "abflussmodellklasse::FlushOutputs()",
    "SpecialOutputClass::FlushBuffers()",
    "data_assimilation::FlushStatistics()",
    "defaultini::FlushGridStatistics()",
};

// Everything after the flushes, every module on: routing writes the state
// file first, so the unsaturated zone and surface routing append.
const Calls kReleases = {
    // interpolators, last to first
    "meteointerpol::DeleteModule()",
    "meteointerpol::DeleteModule()",
    // tracers
    "schneemodellklasse::FreeTracers()",
    "interzeptionsmodellklasse::FreeTracers()",
    "siltingupclass::FreeTracers()",
    "irrigationclass::FreeTracers()",
    "gwflowclass::FreeTracers()",
    "RegionalSuperposition::FreeTracers()",
    "data_assimilation::FreeTracers()",
    // state file and releases
    "abflussmodellklasse::DeleteModule()",
    "unsatzonmodellklasse::FinishModel(true)",
    "siltingupclass::DeleteModule()",
    "surfaceroutingclass::FreeArrays(true)",
    "interzeptionsmodellklasse::DeleteModule()",
    "irrigationclass::DeleteModule()",
    "schneemodellklasse::DeleteModule()",
    "verdunstungsmodellklasse::DeleteModule()",
    "expokorrklasse::DeleteModule()",
    "RegionalSuperposition::DeleteModule()",
    "precicorrclass::DeleteModule()",
    "gwflowclass::DeleteModule()",
    "tracer_ini_class::DeleteModule()",
    "SpecialOutputClass::DeleteModule()",
    "data_assimilation::DeleteModule()",
    "defaultini::DeleteModule()",
    // deletion
    "meteointerpol::~meteointerpol()",
    "meteointerpol::~meteointerpol()",
    "tracer_ini_class::~tracer_ini_class()",
    "abflussmodellklasse::~abflussmodellklasse()",
    "gwflowclass::~gwflowclass()",
    "irrigationclass::~irrigationclass()",
    "siltingupclass::~siltingupclass()",
    "surfaceroutingclass::~surfaceroutingclass()",
    "unsatzonmodellklasse::~unsatzonmodellklasse()",
    "interzeptionsmodellklasse::~interzeptionsmodellklasse()",
    "schneemodellklasse::~schneemodellklasse()",
    "verdunstungsmodellklasse::~verdunstungsmodellklasse()",
    "expokorrklasse::~expokorrklasse()",
    "RegionalSuperposition::~RegionalSuperposition()",
    "precicorrclass::~precicorrclass()",
    "SpecialOutputClass::~SpecialOutputClass()",
    "data_assimilation::~data_assimilation()",
    "defaultini::~defaultini()",
};

class EndOfRun : public ApplicationFixture {
protected:
    EndOfRun() { journal.recordDeletion = true; }
};

TEST_F(EndOfRun, EveryModuleOnCallForCall)
{
    ASSERT_EQ(Start(), 0);
    app->ClearMemory();
    EXPECT_EQ(journal.calls, Join({kFlushes, kReleases}));
    EXPECT_EQ(app->FpeFlags()[0], nullptr);
    EXPECT_EQ(app->GetGridTable(), nullptr);

    const auto messages = Messages();
    const auto begin =
        std::find(messages.begin(), messages.end(), DiagLine(4, "reached end of simulation sucessfully"));
    ASSERT_NE(begin, messages.end());
    Calls expected = {DiagLine(4, "reached end of simulation sucessfully")};
    for (const char* module : {"precipitation", "temperature", "routing_model", "SiltingUpModel", "interception_model",
                               "irrigation", "snow_model", "evapotranspiration", "radiation_correction",
                               "RegionalSuperposition", "precipitation_correction", "groundwater_flow",
                               "substance_transport", "special_output", "data_assimilation"}) {
        expected.push_back(DiagLine(4, std::string("deleting module ") + module));
    }
    expected.push_back(DiagLine(4, "o.k.\n"));
    expected.push_back(DiagLine(4, "deleting modules..."));
    EXPECT_EQ(Calls(begin, messages.end()), expected);
}

// The state-file flag: true for the unsaturated zone when routing is on;
// true for surface routing when routing or the unsaturated zone is on.
TEST_F(EndOfRun, StateFileWrittenInOrderRoutingUnsaturatedZoneSurfaceRouting)
{
    struct Case {
        int routing;
        int unsaturatedZone;
        int surfaceRouting;
        Calls expected;
    };
    const auto calls = [](bool finishModel, bool freeArrays) {
        return Calls{"abflussmodellklasse::DeleteModule()",
                     std::string("unsatzonmodellklasse::FinishModel(") + (finishModel ? "true" : "false") + ")",
                     "siltingupclass::DeleteModule()",
                     std::string("surfaceroutingclass::FreeArrays(") + (freeArrays ? "true" : "false") + ")"};
    };
    const Case cases[] = {
        {1, 1, 1, calls(true, true)},   {0, 1, 1, calls(false, true)}, {0, 0, 1, calls(false, false)},
        {0, 0, 0, calls(false, false)}, {1, 0, 0, calls(true, true)},  {-1, 1, 0, calls(true, true)},
    };
    for (const Case& c : cases) {
        script.switches = {{"abflussmodellklasse", c.routing},
                           {"unsatzonmodellklasse", c.unsaturatedZone},
                           {"surfaceroutingclass", c.surfaceRouting}};
        ASSERT_EQ(Start(), 0);
        app->ClearMemory();
        const auto from = std::find(journal.calls.begin(), journal.calls.end(), "abflussmodellklasse::DeleteModule()");
        ASSERT_GE(journal.calls.end() - from, 4) << c.routing << c.unsaturatedZone << c.surfaceRouting;
        EXPECT_EQ(Calls(from, from + 4), c.expected) << c.routing << c.unsaturatedZone << c.surfaceRouting;
    }
}

// A start-up that did not finish: every object is marked uninitialised so
// that none writes a state, and nothing is flushed.
TEST_F(EndOfRun, WithoutFinishedStartUpNothingIsFlushed)
{
    script.failAt = "defaultini::BindExternalEntities";
    script.failCode = 1003;
    ASSERT_EQ(Start(), 1003);
    ASSERT_EQ(app->IsInitialized(), 0);
    app->ClearMemory();
    const Calls uninitialised = {
        "meteointerpol::SetInitialized(0)",
        "meteointerpol::SetInitialized(0)",
        "RegionalSuperposition::SetInitialized(0)",
        "verdunstungsmodellklasse::SetInitialized(0)",
        "schneemodellklasse::SetInitialized(0)",
        "interzeptionsmodellklasse::SetInitialized(0)",
        "irrigationclass::SetInitialized(0)",
        "surfaceroutingclass::SetInitialized(0)",
        "unsatzonmodellklasse::SetInitialized(0)",
        "siltingupclass::SetInitialized(0)",
        "gwflowclass::SetInitialized(0)",
        "abflussmodellklasse::SetInitialized(0)",
        "expokorrklasse::SetInitialized(0)",
        "precicorrclass::SetInitialized(0)",
        "tracer_ini_class::SetInitialized(0)",
        "SpecialOutputClass::SetInitialized(0)",
        "data_assimilation::SetInitialized(0)",
        "defaultini::SetInitialized(0)",
    };
    EXPECT_EQ(journal.calls, Join({uninitialised, kReleases}));
}

// A release that fails: the end of the run logs it once more, and main ends
// the process with its code.
TEST(EndOfRunInMain, FailingReleaseEndsTheProcessWithItsCode)
{
    TempDir dir;
    FakeScript script;
    script.failAt = "abflussmodellklasse::DeleteModule";
    script.failCode = 19;
    Journal journal;
    const ApplicationFactory make = [&] {
        return std::make_unique<ModellApplication>(std::make_unique<RecordingFactory>(journal, script));
    };
    Arguments arguments({"-diagfile:" + dir.file("d.xml"), "basin.ctl"});
    EXPECT_EQ(OrvanMain(arguments.argc(), arguments.argv(), make), 19);
    ASSERT_FALSE(journal.calls.empty());
    EXPECT_EQ(journal.calls.back(), "abflussmodellklasse::DeleteModule()");
    const auto messages = DiagMessageLines(dir.file("d.xml"));
    ASSERT_GE(messages.size(), 4u);
    EXPECT_EQ(Calls(messages.end() - 4, messages.end()),
              (Calls{DiagLine(0, "scripted failure in abflussmodellklasse::DeleteModule"),
                     DiagLine(0, "Exception in Modellapplication::ClearMemory() caught!"),
                     DiagLine(0, "Exception 19 caught at top level!"),
                     DiagLine(0, "Program aborted with exit code 19")}));
    EXPECT_TRUE(std::find(messages.begin(), messages.end(), DiagLine(4, "deleting modules...")) == messages.end());
}

// The example basin: no input, every module off. One step at the date
// -9999, then the end of the run, then main's last lines.
TEST(ExampleBasinRun, OneStepAndTheEndOfTheRun)
{
    TempDir dir;
    ASSERT_EQ(RunProcess(ProgramPath("make_example_basin"), {dir.path().string()}, dir.path()).exitStatus, 0);
    const ProcessResult r = RunProcess(ProgramPath("orvanvzo64"), {"basin.ctl"}, dir.path(), "", 60);
    EXPECT_EQ(r.exitStatus, 0) << r.out;
    const auto console = SplitLines(r.out);
    const auto begin = std::find(console.begin(), console.end(), "end of initialization reached...");
    ASSERT_NE(begin, console.end()) << r.out;
    Calls expected = {"end of initialization reached...", "reached end of simulation sucessfully"};
    // Only the modules whose release ends with DeleteModule report it (the
    // unsaturated zone's end of run does, also switched off); the placeholder
    // of surface routing releases nothing.
    for (const char* module : {"routing_model", "unsatzon_model", "SiltingUpModel", "interception_model", "irrigation", "snow_model",
                               "evapotranspiration", "radiation_correction", "RegionalSuperposition",
                               "precipitation_correction", "groundwater_flow", "tracer_ini", "special_output",
                               "data_assimilation", "defaults"}) {
        expected.push_back(std::string("deleting module ") + module);
    }
    expected.insert(expected.end(), {"o.k.", "", "deleting modules...", "exitcode 0", "o.k.", "", "the end."});
    EXPECT_EQ(Calls(begin, console.end()), expected);
    EXPECT_TRUE(XmlWellFormed(dir.file("Orvan_Diag.xml")));
}

}  // namespace

}  // namespace end_of_run_test
