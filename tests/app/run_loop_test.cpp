// The time-step loop on the recording fakes: the calls of one step in
// order, the switches that change it, routing-only mode, the end of the
// data, spin-up passes, the temperature pre-spin-up and errors in a step.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/diag_stream.h"
#include "app/doravaro.h"
#include "frame/error_codes.h"
#include "app/program_entry.h"
#include "tests/app/fakes/application_fixture.h"
#include "tests/app/fakes/recording_factory.h"
#include "tests/support/test_support.h"

namespace run_loop_test {

using namespace testsupport;
using namespace fakes;

namespace {

// Compares whole entries, arguments included, so a call with another date does not count. Tests
// that need a method at any date use count_if with a prefix instead.
long CountOf(const Calls& calls, const std::string& call) { return std::count(calls.begin(), calls.end(), call); }

// The calls after the first `after` up to, not including, the first `before`
// that follows it.
Calls Segment(const Calls& calls, const std::string& after, const std::string& before)
{
    // Without `after` the result is empty; without a later `before` it runs to the end of the
    // journal. The search for `before` starts behind `after`, so earlier occurrences do not
    // matter: from x, a, b, x the segment between a and x is b.
    auto begin = std::find(calls.begin(), calls.end(), after);
    if (begin == calls.end()) return {};
    ++begin;
    return {begin, std::find(begin, calls.end(), before)};
}

// One application on the fakes: started, then run with the journal holding
// only what run calls.
class RunLoop : public ApplicationFixture {
protected:
    // The script has to be filled before Start(); a test changes it further in its own body. A
    // routing step of 15 minutes divides the hourly model step into the four routing calls
    // expected below, and two sub-steps give the two rounds of soil, surface, evapotranspiration
    // and groundwater. Method 10 for the temperature brings in the elevation regression, which
    // precipitation does not get.
    RunLoop()
    {
        script.subSteps = 2;
        script.routingStep = 15;
        script.minutesToInvEndRouting = 15.0;
        script.interpolationMethods = {{"temperature", 10}};
    }
};

// Has to stay above the lists of expected calls: they are built from it at program start, and
// objects at namespace scope in one source file are initialised in the order of their definition.
const std::string kDate = "2020-01-01 00:00";

// From the radiation correction through channel routing: every module on,
// snow before interception, two sub-steps, four routing sub-intervals of
// 15 minutes labelled by their start.
const Calls kVerticalThroughRouting = {
    "expokorrklasse::DoTimeStep(" + kDate + ")",
    "verdunstungsmodellklasse::ComputePotentialEtp(" + kDate + ")",
    "irrigationclass::DoTimeStep(" + kDate + ")",
    "schneemodellklasse::RunTimeStep(" + kDate + ")",
    "interzeptionsmodellklasse::DoTimeStep(" + kDate + ")",
    "verdunstungsmodellklasse::ComputeSnowEvaporation(" + kDate + ")",
    "schneemodellklasse::TakeSnowEvaporation(" + kDate + ")",
    "siltingupclass::RunTimeStep(" + kDate + ")",
    // start of step
    "unsatzonmodellklasse::StartTimeStep(" + kDate + ", 0)",
    "surfaceroutingclass::ProcessFlowTimeZones(" + kDate + ", 0)",
    "verdunstungsmodellklasse::BeginRealEtStep(" + kDate + ", 0)",
    "gwflowclass::StartTimeStep(" + kDate + ", 0)",
    // sub-steps
    "unsatzonmodellklasse::RunSubInterval(" + kDate + ", 1)",
    "surfaceroutingclass::RouteSurfaceFlow(" + kDate + ", 1)",
    "verdunstungsmodellklasse::SubstepHook(" + kDate + ", 1)",
    "gwflowclass::RunTimeStep(" + kDate + ", 1)",
    "SpecialOutputClass::WriteTimeStep(" + kDate + ", 1, 1)",
    "unsatzonmodellklasse::RunSubInterval(" + kDate + ", 2)",
    "surfaceroutingclass::RouteSurfaceFlow(" + kDate + ", 2)",
    "verdunstungsmodellklasse::SubstepHook(" + kDate + ", 2)",
    "gwflowclass::RunTimeStep(" + kDate + ", 2)",
    "SpecialOutputClass::WriteTimeStep(" + kDate + ", 1, 2)",
    // end of step
    "schneemodellklasse::FinishTimeStep(" + kDate + ")",
    "unsatzonmodellklasse::CalcDrainablePoreVolume()",
    "unsatzonmodellklasse::FinishTimeStep(" + kDate + ", 0)",
    "surfaceroutingclass::RouteSubbasinStorages(" + kDate + ", 0)",
    "verdunstungsmodellklasse::EndRealEtStep(" + kDate + ", 0)",
    "gwflowclass::WriteGrids(" + kDate + ", 0)",
    // channel routing: minute, hour, day, month, year, k, N
    "abflussmodellklasse::RunTimeStep(0, 0, 1, 1, 2020, 0, 4)",
    "abflussmodellklasse::RunTimeStep(15, 0, 1, 1, 2020, 1, 4)",
    "abflussmodellklasse::RunTimeStep(30, 0, 1, 1, 2020, 2, 4)",
    "abflussmodellklasse::RunTimeStep(45, 0, 1, 1, 2020, 3, 4)",
};

// One step with the inputs temperature (elevation regression, method 10)
// and precipitation, regional superposition on.
const Calls kOneStep = Join({
    {
        "meteointerpol::GetActualDate()",
        "defaultini::IsCoupled()",
        // meteorology
        "meteointerpol::ComputeElevationRegression(0)",
        "meteointerpol::Interpolate(" + kDate + ")",
        "meteointerpol::Interpolate(" + kDate + ")",
        "RegionalSuperposition::DoTimeStep(" + kDate + ")",
        "precicorrclass::CorrectGrid()",
        // land use at the evapotranspiration's 60 minutes
        "defaultini::ReadPeriodicGrids(" + kDate + ", 60)",
        "defaultini::UpdateLanduseParameterGrids(" + kDate + ", 60)",
        "data_assimilation::DoTimeStep(" + kDate + ")",
        "meteointerpol::WriteResultGrids()",
        "meteointerpol::WriteResultGrids()",
        "RegionalSuperposition::WriteResults()",
    },
    kVerticalThroughRouting,
    {
        "defaultini::WriteStandardGrids(" + kDate + ")",
        "defaultini::WriteVariableGrids(" + kDate + ")",
        "defaultini::ResetGridStatistics()",
        "defaultini::AddGridStatistics()",
        "defaultini::WriteGridStatistics(" + kDate + ")",
        "SpecialOutputClass::WriteTimeStep(" + kDate + ", 0, 0)",
        // end of the data
        "meteointerpol::ReadNextTimeStep()",
        "meteointerpol::ReadNextTimeStep()",
        "meteointerpol::EndOfData()",
        "meteointerpol::EndOfData()",
        "defaultini::IsCoupled()",
    },
});

TEST_F(RunLoop, OneStepCallForCall)
{
    // Start() comes first in each test of this fixture, and run is only worth checking if it
    // returned 0, hence the ASSERT. The comparison after it covers the whole journal, so a call
    // too many, a missing one and a changed order all fail.
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(journal.calls, kOneStep);
}

// Routing only: the date and the end from the routing; no inputs, no land
// use, no grid output, no coupling.
TEST_F(RunLoop, RoutingOnlyTakesDateAndEndFromTheRouting)
{
    ASSERT_EQ(Start({"-mode:routing", "basin.ctl"}), 0);
    EXPECT_EQ(Run(), 0);
    // The middle part is the same list as in a normal step. What differs is around it: the date
    // comes from the routing, the superposition and the correction of the grid run without any
    // interpolation before them, and at the end the routing is asked whether its data are used up
    // and reads its next row.
    const Calls expected = Join({
        {
            "abflussmodellklasse::GetRoutingOnlyDate()",
            "RegionalSuperposition::DoTimeStep(" + kDate + ")",
            "precicorrclass::CorrectGrid()",
            "data_assimilation::DoTimeStep(" + kDate + ")",
            "RegionalSuperposition::WriteResults()",
        },
        kVerticalThroughRouting,
        {
            "SpecialOutputClass::WriteTimeStep(" + kDate + ", 0, 0)",
            "abflussmodellklasse::RoutingOnlyEndReached()",
            "abflussmodellklasse::ReadRoutingOnlyRow()",
        },
    });
    EXPECT_EQ(journal.calls, expected);

    // Three rows: three steps, one date each.
    script.steps = 3;
    // A second Start() on the same fixture takes up the changed script and begins with an empty
    // journal: the count of 3 below does not include the call from the first run.
    ASSERT_EQ(Start({"-mode:routing", "basin.ctl"}), 0);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(CountOf(journal.calls, "abflussmodellklasse::RoutingOnlyEndReached()"), 3);
    // The third hourly step starts at 02:00. Together with the three end checks this shows that
    // the date moves on by one row per step and that no fourth step follows.
    EXPECT_EQ(CountOf(journal.calls, "expokorrklasse::DoTimeStep(2020-01-01 02:00)"), 1);
}

// Which corrections of the precipitation run, and the land-use interval.
TEST_F(RunLoop, SwitchesShapeMeteorologyAndLandUse)
{
    // One row holds the switches of a run and the calls they must lead to. A superposition of 0
    // has the station values corrected before the interpolation, and the grid as well only in grid
    // mode; 1 and -1 have only the grid corrected, after the superposition. The superposition
    // itself is called in all four rows. Without evapotranspiration the land use is updated for
    // 1440 minutes, a day, instead of 60.
    struct Case {
        int superposition;
        bool gridMode;
        int evapotranspiration;
        Calls expected;  // from the regression to the data assimilation
    };
    const Calls interpolate = {"meteointerpol::Interpolate(" + kDate + ")",
                               "meteointerpol::Interpolate(" + kDate + ")"};
    const Calls superposition = {"RegionalSuperposition::DoTimeStep(" + kDate + ")"};
    const auto landUse = [](int minutes) {
        const std::string m = std::to_string(minutes);
        return Calls{"defaultini::ReadPeriodicGrids(" + kDate + ", " + m + ")",
                     "defaultini::UpdateLanduseParameterGrids(" + kDate + ", " + m + ")"};
    };
    const Calls station = {"precicorrclass::CorrectStationValues()"};
    const Calls grid = {"precicorrclass::CorrectGrid()"};
    const Case cases[] = {
        {1, false, 1, Join({interpolate, superposition, grid, landUse(60)})},
        {0, false, 1, Join({station, interpolate, superposition, landUse(60)})},
        {0, true, 1, Join({station, interpolate, superposition, grid, landUse(60)})},
        {-1, false, 0, Join({interpolate, superposition, grid, landUse(1440)})},
    };
    for (const Case& c : cases) {
        // Assigns the whole list anew, so no switch of the previous row is left over.
        script.switches = {{"RegionalSuperposition", c.superposition},
                           {"verdunstungsmodellklasse", c.evapotranspiration}};
        script.precipitationGridMode = c.gridMode;
        ASSERT_EQ(Start(), 0);
        EXPECT_EQ(Run(), 0);
        // The regression is the last call before the corrections can begin and the data
        // assimilation the first one after the land use. Both stay out of the segment, so the rows
        // list only what the switches change.
        EXPECT_EQ(Segment(journal.calls, "meteointerpol::ComputeElevationRegression(0)",
                          "data_assimilation::DoTimeStep(" + kDate + ")"),
                  c.expected)
            << c.superposition << " " << c.gridMode << " " << c.evapotranspiration;
    }
}

TEST_F(RunLoop, InterceptionMethodElevenRunsBeforeSnow)
{
    // In the usual order the snow model runs before the interception. Method 11 swaps the two,
    // while the snow evaporation still follows both of them and is computed before the snow model
    // takes it.
    script.interceptionMethod = 11;
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Segment(journal.calls, "irrigationclass::DoTimeStep(" + kDate + ")",
                      "siltingupclass::RunTimeStep(" + kDate + ")"),
              (Calls{"interzeptionsmodellklasse::DoTimeStep(" + kDate + ")",
                     "schneemodellklasse::RunTimeStep(" + kDate + ")",
                     "verdunstungsmodellklasse::ComputeSnowEvaporation(" + kDate + ")",
                     "schneemodellklasse::TakeSnowEvaporation(" + kDate + ")"}));
}

// Without inputs there is no date and nothing to read: one step at -9999.
TEST_F(RunLoop, WithoutInputsOneStepWithoutDate)
{
    script.meteoNames = {};
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(Run(), 0);
    // Each of the five parts of the date is -9999, and the separators of the date format stand
    // between them, which gives the double minus signs. The count of 1 also shows that the run
    // ends after this step, although there is no input that could report its end.
    EXPECT_EQ(CountOf(journal.calls, "expokorrklasse::DoTimeStep(-9999--9999--9999 -9999:-9999)"), 1);
    EXPECT_EQ(journal.calls.front(), "defaultini::IsCoupled()");
    EXPECT_EQ(std::count_if(journal.calls.begin(), journal.calls.end(),
                            [](const std::string& c) { return c.starts_with("meteointerpol::"); }),
              0);
}

// The run ends when every input has ended, whichever is the longest.
TEST_F(RunLoop, RunEndsWhenEveryInputHasEnded)
{
    struct Case {
        int temperature;
        int precipitation;
    };
    // The same two lengths in both orders, so that neither the first nor the last input alone can
    // decide the end.
    for (const Case& c : {Case{2, 4}, Case{4, 2}}) {
        script.inputSteps = {{"temperature", c.temperature}, {"precipitation", c.precipitation}};
        ASSERT_EQ(Start(), 0);
        EXPECT_EQ(Run(), 0);
        EXPECT_EQ(CountOf(journal.calls, "expokorrklasse::DoTimeStep(2020-01-01 03:00)"), 1)
            << c.temperature << "/" << c.precipitation;
        // Two inputs times four steps: the input that ended after two steps is still read in the
        // steps that follow.
        EXPECT_EQ(CountOf(journal.calls, "meteointerpol::ReadNextTimeStep()"), 8)
            << c.temperature << "/" << c.precipitation;
    }
}

TEST_F(RunLoop, SpinUpRepeatsTheModelTime)
{
    struct Case {
        int spinUpSwitch;
        int repetitions;
        int preRun;
        int steps;        // of the run, two per pass
        int preSpinUpSteps;
    };
    // Switch 1 repeats the two steps: three repetitions give 3 * 2 = 6, and 0 repetitions give no
    // step at all. With 0 repetitions and the pre-run on, only the two steps of the temperature
    // pre-spin-up remain. Switch 2 makes a single pass whatever the repetitions say, and switch 0
    // ignores both the repetitions and the pre-run.
    const Case cases[] = {
        {1, 3, 0, 6, 0}, {1, 1, 0, 2, 0}, {2, 3, 0, 2, 0}, {1, 0, 0, 0, 0}, {1, 0, 1, 0, 2}, {0, 3, 1, 2, 0},
    };
    for (const Case& c : cases) {
        script.steps = 2;
        script.spinUpSwitch = c.spinUpSwitch;
        script.repetitions = c.repetitions;
        script.preRunSwitch = c.preRun;
        ASSERT_EQ(Start(), 0);
        EXPECT_EQ(Run(), 0);
        // The radiation correction is called once in a model step, so counting it by its prefix
        // counts the steps of all passes, whatever their dates.
        const auto steps =
            std::count_if(journal.calls.begin(), journal.calls.end(),
                          [](const std::string& s) { return s.starts_with("expokorrklasse::DoTimeStep"); });
        EXPECT_EQ(steps, c.steps) << c.spinUpSwitch << "/" << c.repetitions << "/" << c.preRun;
        const auto preSteps =
            std::count_if(journal.calls.begin(), journal.calls.end(),
                          [](const std::string& s) { return s.starts_with("unsatzonmodellklasse::PreSpinUpStep"); });
        EXPECT_EQ(preSteps, c.preSpinUpSteps) << c.spinUpSwitch << "/" << c.repetitions << "/" << c.preRun;
    }

}

// Three passes: every pass starts again at the first date, the inputs
// rewound and read once more; the states carry over.
TEST_F(RunLoop, SpinUpPassesStartAgainAtTheFirstDate)
{
    script.steps = 2;
    script.spinUpSwitch = 1;
    script.repetitions = 3;
    script.preRunSwitch = 0;
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(CountOf(journal.calls, "expokorrklasse::DoTimeStep(" + kDate + ")"), 3);
    // 01:00 is the last step of a pass, and the search finds its first occurrence, so this is the
    // change from the first pass to the second. After the normal end of a step each input is
    // rewound and read at once, one after the other, before the next pass asks for the date.
    EXPECT_EQ(Segment(journal.calls, "defaultini::WriteGridStatistics(2020-01-01 01:00)",
                      "meteointerpol::GetActualDate()"),
              (Calls{"SpecialOutputClass::WriteTimeStep(2020-01-01 01:00, 0, 0)", "meteointerpol::ReadNextTimeStep()",
                     "meteointerpol::ReadNextTimeStep()", "meteointerpol::EndOfData()", "meteointerpol::EndOfData()",
                     "defaultini::IsCoupled()", "meteointerpol::RewindInput()", "meteointerpol::ReadNextTimeStep()",
                     "meteointerpol::RewindInput()", "meteointerpol::ReadNextTimeStep()"}));
    const auto messages = Messages();
    // The message names the pass that has ended and the one about to start: run 1 announces
    // repetition 2 of 3.
    const auto repeated = [&](int run) {
        return DiagLine(3, "SpinUp reached end of defined time range for run #" + std::to_string(run) +
                               ", resetting inputs and starting again now (repetition " + std::to_string(run + 1) +
                               " of 3)");
    };
    EXPECT_EQ(std::count(messages.begin(), messages.end(), repeated(1)), 1);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), repeated(2)), 1);
    // Two resets for three passes: the last pass ends the run and rewinds nothing, so it must not
    // log this message either.
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.find("SpinUp reached end") != std::string::npos; }),
              2);
}

// Temperature only, over the model time, before the run; a note at every
// step that ends at midnight.
TEST_F(RunLoop, TemperaturePreSpinUpCallForCall)
{
    // Starting at 22:00 lets the three hourly steps cross midnight, which the note checked at the
    // end needs.
    script.start = {2020, 1, 1, 22, 0};
    script.steps = 3;
    script.spinUpSwitch = 1;
    script.repetitions = 1;
    script.preRunSwitch = 1;
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(Run(), 0);
    Calls expected;
    // One round of calls for each step. Precipitation does not appear: a single input is
    // interpolated, written, read on and asked for its end.
    for (const char* date : {"2020-01-01 22:00", "2020-01-01 23:00", "2020-01-02 00:00"}) {
        const std::string d = date;
        expected.insert(expected.end(),
                        {"meteointerpol::GetActualDate()", "meteointerpol::ComputeElevationRegression(0)",
                         "meteointerpol::Interpolate(" + d + ")", "meteointerpol::WriteResultGrids()",
                         "unsatzonmodellklasse::PreSpinUpStep(" + d + ")", "meteointerpol::ReadNextTimeStep()",
                         "meteointerpol::EndOfData()"});
    }
    // After the last step the soil temperatures are finished, and the temperature input is rewound
    // and read once, so that the run itself begins at the first date again.
    expected.insert(expected.end(), {"unsatzonmodellklasse::FinishPreSpinUp()", "meteointerpol::RewindInput()",
                                     "meteointerpol::ReadNextTimeStep()",
                                     // the run begins
                                     "meteointerpol::GetActualDate()", "defaultini::IsCoupled()"});
    ASSERT_GE(journal.calls.size(), expected.size());
    // Only the beginning of the journal is compared, because the calls of the normal run follow.
    // The size check above keeps the end iterator inside the journal.
    EXPECT_EQ(Calls(journal.calls.begin(), journal.calls.begin() + static_cast<long>(expected.size())), expected);
    EXPECT_EQ(CountOf(journal.calls, "expokorrklasse::DoTimeStep(2020-01-01 22:00)"), 1);

    const auto messages = Messages();
    // The step of 23:00 ends at midnight and gets the note, with the minute printed without a
    // leading zero. Those of 22:00 and 00:00 end at 23:00 and 01:00 and get none, so the count
    // over all dates below is 1 as well.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), DiagLine(4, "temperature pre-SpinUp 1.1.2020 23:0 h ")), 1);
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.find("temperature pre-SpinUp") != std::string::npos; }),
              1);
    EXPECT_EQ(std::count(messages.begin(), messages.end(),
                         DiagLine(3, "pre-SpinUp reached end of defined time range. Soil-temperatures are going to be "
                                     "set now.")),
              1);
}

TEST_F(RunLoop, PreSpinUpNeedsTemperatureAsTheFirstInput)
{
    // Temperature in second place, no input at all, and a name that only begins with temperature:
    // none of them will do. The first input has to have exactly this name.
    const std::vector<std::vector<std::string>> inputs = {{"precipitation", "temperature"}, {}, {"temperature_max"}};
    for (const auto& names : inputs) {
        script.meteoNames = names;
        script.spinUpSwitch = 1;
        script.repetitions = 0;
        script.preRunSwitch = 1;
        ASSERT_EQ(Start(), 0);
        // Run() does not let the error out but returns its code with a minus sign. The empty
        // journal below shows that the inputs are checked before any sub-model or input is called.
        EXPECT_EQ(Run(), -err::kPreSpinUpTemperature) << names.size();
        EXPECT_TRUE(journal.calls.empty()) << names.size();
    }
    const auto messages = Messages();
    ASSERT_GE(messages.size(), 2u);
    // The log goes on over the three runs, so these are the two messages of the last one: first
    // the cause, then the note that run adds when it catches the error.
    EXPECT_EQ(Calls(messages.end() - 2, messages.end()),
              (Calls{DiagLine(0, "temperature interpolation not found. This is required for pre-SpinUp! (no regions "
                                 "should be used for pre-SpinUp)"),
                     DiagLine(0, "Exception in Modellapplication::run() caught!")}));
}

// A coupled run waits for the other program before its step and publishes
// after it (frame/sync_test.cpp has the intervals and commands).
TEST_F(RunLoop, CoupledRunWaitsBeforeAndPublishesAfterItsStep)
{
    script.coupled = true;
    script.semaphoreFile = dir.file("sync.sem");
    script.informFile = dir.file("inform.sem");
    // The command has to be in the file before Run(), which waits for it there; nothing else in
    // this test would write it later.
    WriteFile(script.semaphoreFile, "Command=Continue;");
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(Run(), 0);
    ASSERT_GE(journal.calls.size(), 3u);
    // The external grids are read after the date is known and before any work of the step, so that
    // the step can use what the other program has left.
    EXPECT_EQ(Calls(journal.calls.begin(), journal.calls.begin() + 3),
              (Calls{"meteointerpol::GetActualDate()", "defaultini::IsCoupled()",
                     "defaultini::ReadExternalGrids(2020, 1, 1, 0)"}));
    EXPECT_EQ(journal.calls.back(), "defaultini::WriteExternalStatistics(1, 1, 1, 2020, true, true, true, true)");
    // The only step is also the last one, so the other program is told to finish rather than to go
    // on.
    EXPECT_EQ(ReadFile(script.informFile), "Command=Finish;");
}

// An error in a step is logged once more by run and ends the process
// through main; nothing of the end of the run happens.
TEST(RunLoopInMain, ErrorInStepTwoEndsTheProcessWithItsCode)
{
    // Uses no fixture because the application is built inside OrvanMain. The journal and the
    // script therefore live here, and the factory function refers to both; they have to outlast
    // the call.
    TempDir dir;
    FakeScript script;
    script.steps = 5;
    script.failAt = "abflussmodellklasse::RunTimeStep";
    script.failCode = 57;
    script.failStep = 2;
    Journal journal;
    // OrvanMain calls this to get its application, so the real path through the command line, the
    // log and the error handling runs on the recording fakes.
    const ApplicationFactory make = [&] {
        return std::make_unique<ModellApplication>(std::make_unique<RecordingFactory>(journal, script));
    };
    Arguments arguments({"-diagfile:" + dir.file("d.xml"), "basin.ctl"});
    EXPECT_EQ(OrvanMain(arguments.argc(), arguments.argv(), make), 57);

    ASSERT_FALSE(journal.calls.empty());
    // The failing call is recorded before its error is raised and stays the last entry. Hour 1 is
    // the second step, and the script's default routing step gives a single sub-interval, number 0
    // of 1.
    EXPECT_EQ(journal.calls.back(), "abflussmodellklasse::RunTimeStep(0, 1, 1, 1, 2020, 0, 1)");
    EXPECT_EQ(CountOf(journal.calls, "expokorrklasse::DoTimeStep(2020-01-01 01:00)"), 1);
    const auto messages = DiagMessageLines(dir.file("d.xml"));
    ASSERT_GE(messages.size(), 4u);
    // The same error on its way up: the message where it arises, the note from run, then the two
    // lines of the top level, which give the code that OrvanMain returns.
    EXPECT_EQ(Calls(messages.end() - 4, messages.end()),
              (Calls{DiagLine(0, "scripted failure in abflussmodellklasse::RunTimeStep"),
                     DiagLine(0, "Exception in Modellapplication::run() caught!"),
                     DiagLine(0, "Exception 57 caught at top level!"),
                     DiagLine(0, "Program aborted with exit code 57")}));
    EXPECT_EQ(std::count(messages.begin(), messages.end(), DiagLine(4, "reached end of simulation sucessfully")), 0);
}

}  // namespace

}  // namespace run_loop_test
