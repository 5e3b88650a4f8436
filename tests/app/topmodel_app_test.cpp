// The driver of orvanvco64 on the recording fakes: its start-up, one step and
// the end of the run compared whole with the order they must have; the
// Ctrl-C menu and the routing time step on the test program orvanvco64_fake.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/menu_input.h"
#include "app/modappli.h"
#include "frame/diag_stream.h"
#include "tests/app/fakes/application_fixture.h"
#include "tests/app/fakes/recording_factory.h"
#include "tests/support/test_support.h"

namespace topmodel_app_test {

using namespace testsupport;
using fakes::Calls;

namespace {

// ------------------------------------------------------------ menu answer

TEST(TopmodelMenuNumber, FirstWordAsInteger)
{
    // Several answers per case mean that many menus read the same input one after another, which
    // shows what one menu leaves behind for the next.
    struct Case {
        std::string input;
        std::vector<long> answers;  // of consecutive menus
    };
    // "2x 3\n4\n" gives 2 and then 4: the digits before the x count, the rest of that line is
    // dropped, and the second menu starts on the next line. "  \n\t7\n" gives 7 because blanks and
    // empty lines before the first word are skipped. A word without a leading number and the end
    // of the input both give 0, so "03\n" answers 3 and then 0. The word of 400 zeros and a 3
    // still gives 3, so its length must not matter.
    const Case cases[] = {
        {"1\n", {1}},       {"03\n", {3, 0}},    {"x\n", {0}},       {"", {0}},
        {"-1\n", {-1}},     {"2x 3\n4\n", {2, 4}}, {"0 3\n", {0, 0}}, {"  \n\t7\n", {7}},
        {std::string(400, '0') + "3\n", {3}},
    };
    for (const Case& c : cases) {
        // The stream is created once per case and not per menu; a fresh stream for each menu would
        // hide what the previous answer left unread.
        std::istringstream in(c.input);
        for (size_t i = 0; i < c.answers.size(); ++i) {
            // The input is cut to 20 characters to keep the failure text readable for the case
            // with 400 zeros.
            EXPECT_EQ(MenuNumber(in), c.answers[i]) << "'" << c.input.substr(0, 20) << "' menu " << i + 1;
        }
    }
}

// ------------------------------------------------------ in-process journals

class TopmodelDriver : public ::testing::Test {
protected:
    // Starts on the fakes; the code init raised, 0 when none. The journal
    // holds the start-up.
    int Start()
    {
        fakes::Arguments arguments({"basin.ctl"});
        // The factory gets the journal and the script here, so a test sets its switches, names and
        // failures in the script before it calls Start.
        app = std::make_unique<topmodel::ModellApplication>(std::make_unique<fakes::RecordingFactory>(journal, script));
        const int code = CodeOf([&] { app->init(log, arguments.argc(), arguments.argv(), 1); });
        // CodeOf gives -1 when nothing was thrown; this is turned into 0 so that tests can compare
        // a good start-up with 0 and a failed one with the raised code, such as 57.
        return code == -1 ? 0 : code;
    }
    // Copies the journal and empties it, so each comparison sees only the calls since the previous
    // one. Tests also call it without using the result, just to drop the calls of the start-up.
    Calls TakeCalls()
    {
        Calls calls = journal.calls;
        journal.calls.clear();
        return calls;
    }

    // The order of these members matters. The log is built from the folder and the console, so
    // both come before it. The application comes last and is therefore destroyed first, while the
    // log, script and journal it was given still exist.
    TempDir dir;
    std::ostringstream console;
    DiagStream log{dir.file("diag.xml"), 4, console};
    fakes::FakeScript script;
    fakes::Journal journal;
    std::unique_ptr<topmodel::ModellApplication> app;
};

// The first part of the start-up, shared by two tests. One of them cuts it by position: entries 0
// to 5 are the settings, 6 to 13 the two interpolators with four calls each, and 14 onwards the
// modules from the tracer settings on. A call added or removed before entry 14 means changing
// those positions too.
const Calls kSettingsAndInputs = {
    "defaultini::defaultini(basin.ctl, 200, 1)",
    "defaultini::InitStep()",
    "defaultini::InitStep()",
    "defaultini::CreateGridStatistics()",
    "defaultini::GetModelSettings()",
    "defaultini::SetInitialized(1)",
    "meteointerpol::meteointerpol(temperature, 60, 3)",
    "meteointerpol::SetWarnings(1)",
    "meteointerpol::SetTimeStepHours(1)",
    "meteointerpol::SetInitialized(1)",
    "meteointerpol::meteointerpol(precipitation, 60, 4)",
    "meteointerpol::SetWarnings(1)",
    "meteointerpol::SetTimeStepHours(1)",
    "meteointerpol::SetInitialized(1)",
    "tracer_ini_class::tracer_ini_class()",
    "tracer_ini_class::SetInitialized(1)",
    "RegionalSuperposition::RegionalSuperposition(RegionalSuperposition)",
    "precicorrclass::precicorrclass(2)",
    "defaultini::GetGridMaximum()",
    "precicorrclass::SetMaxElevation(2500)",
    "precicorrclass::SetInitialized(1)",
    "expokorrklasse::expokorrklasse(radiation_correction)",
    "expokorrklasse::SetInitialized(1)",
    "verdunstungsmodellklasse::verdunstungsmodellklasse(evapotranspiration)",
    "verdunstungsmodellklasse::BindSoilGrids()",
    "expokorrklasse::GetCorrectedRadiation()",
    "verdunstungsmodellklasse::SetCorrectedRadiation(corrected_radiation)",
    "schneemodellklasse::schneemodellklasse(snow_model)",
    "expokorrklasse::GetCorrectedRadiation()",
    "schneemodellklasse::SetRadiationCorrection(corrected_radiation)",
    "schneemodellklasse::GetSolidSnowStorage()",
    "verdunstungsmodellklasse::SetSolidSnowStorage(snowstorage_solid, 1)",
    "schneemodellklasse::GetMethod()",
    "verdunstungsmodellklasse::SetSnowMethod(2)",
    "verdunstungsmodellklasse::SetInitialized(1)",
    "interzeptionsmodellklasse::interzeptionsmodellklasse(interception_model)",
};

// The soil model, its tracers (count 0) and the lakes, by where
// interception runs.
Calls SoilTracersAndLakes(bool interceptionFirst)
{
    // The journal holds flags as the words true and false, so the flag is turned into text before
    // it is joined into the two expected calls that depend on it.
    const std::string first = interceptionFirst ? "true" : "false";
    return {
        "schneemodellklasse::BindMeteoInputs(" + first + ")",
        "infiltrationsmodellklasse::infiltrationsmodellklasse(infiltration_model)",
        "infiltrationsmodellklasse::SelectWaterInputGrid(" + first + ")",
        "schneemodellklasse::InitTracers(0, none, 200)",
        "interzeptionsmodellklasse::InitTracers(0, none, 200)",
        "interzeptionsmodellklasse::SetInitialized(1)",
        "infiltrationsmodellklasse::InitTracers(0, none, 200)",
        "infiltrationsmodellklasse::SetInitialized(1)",
        "verdunstungsmodellklasse::InitLakes([lake_model])",
        "schneemodellklasse::InitLakes([lake_model])",
        "infiltrationsmodellklasse::ReadModuleTimeStep()",
    };
}

TEST_F(TopmodelDriver, StartUpWithEveryModuleOn)
{
    ASSERT_EQ(Start(), 0) << console.str();
    // The list is compared whole, so a missing, additional or moved call fails the test. The soil
    // model is asked for its storage file three times: before routing reads its content, before
    // the snow model does, and for the check of the special output's files at the end.
    const Calls expected = fakes::Join({
        kSettingsAndInputs,
        SoilTracersAndLakes(false),
        {
            "abflussmodellklasse::abflussmodellklasse(routing_model, 60, 60, 0, none, soil_zones, 2020-01-01 00:00, "
            "2020-01-02 23:00, 1)",
            "abflussmodellklasse::InitLakeGrids(false)",
            "infiltrationsmodellklasse::SetRunoffRecord(runoff_record)",
            "infiltrationsmodellklasse::ReadModuleTimeStep(routing_model)",
            "abflussmodellklasse::SetRunoffRecord(runoff_record)",
            "abflussmodellklasse::InitRouting()",
            "abflussmodellklasse::SetRiverflowTable(none)",
            "infiltrationsmodellklasse::GetStorageFileName()",
            "abflussmodellklasse::ReadStorageContent(state.ftz, 1)",
            "abflussmodellklasse::SetInitialized(1)",
            "schneemodellklasse::SetRunoffRecord(runoff_record)",
            "infiltrationsmodellklasse::GetStorageFileName()",
            "schneemodellklasse::ReadStorageContent(state.ftz, 1)",
            "schneemodellklasse::SetInitialized(1)",
            "SpecialOutputClass::SpecialOutputClass(special_output, 0)",
            "abflussmodellklasse::CollectReservoirs(0)",
            "data_assimilation::data_assimilation(data_assimilation, 2020-01-01 00:00, 2, none, 1)",
            // the special output's files, checked against the state file
            "infiltrationsmodellklasse::GetStorageFileName()",
        },
    });
    EXPECT_EQ(TakeCalls(), expected);
    EXPECT_EQ(app->IsInitialized(), 1);
    EXPECT_NE(console.str().find("file modappli, compiled at "), std::string::npos);
}

// Routing 0, snow 0, interception method 11 and no input: routing and snow
// get nothing of the soil model, the reservoir list stays empty,
// interception runs first with the snow model's rain/snow split, and the
// one step has no date.
TEST_F(TopmodelDriver, StartUpAndStepWithRoutingAndSnowOffAndInterceptionFirst)
{
    // The script has to be changed before Start, because the switches and the interception method
    // already shape the calls of the start-up.
    script.switches["abflussmodellklasse"] = 0;
    script.switches["schneemodellklasse"] = 0;
    script.interceptionMethod = 11;
    script.meteoNames.clear();
    ASSERT_EQ(Start(), 0) << console.str();
    // Without meteorological inputs no interpolator is created, so entries 6 to 13 of the shared
    // list are left out and the settings are followed directly by the tracer settings.
    Calls settings(kSettingsAndInputs.begin(), kSettingsAndInputs.begin() + 6);
    Calls modules(kSettingsAndInputs.begin() + 14, kSettingsAndInputs.end());
    // The argument follows the number of interpolators: 2 with temperature and precipitation, 0
    // here. If the shared list changes its wording, the replacement finds nothing and the
    // comparison below shows the difference.
    std::replace(modules.begin(), modules.end(), std::string("precicorrclass::precicorrclass(2)"),
                 std::string("precicorrclass::precicorrclass(0)"));
    std::replace(modules.begin(), modules.end(),
                 std::string("verdunstungsmodellklasse::SetSolidSnowStorage(snowstorage_solid, 1)"),
                 std::string("verdunstungsmodellklasse::SetSolidSnowStorage(snowstorage_solid, 0)"));
    // Compared with the full start-up, routing is still constructed and gets its lake grids, but
    // InitRouting, the reading of stored content and the runoff record are gone for it, and
    // CollectReservoirs is not called. The third argument of data_assimilation is 0 instead of 2.
    const Calls expected = fakes::Join({
        settings,
        modules,
        {"interzeptionsmodellklasse::SetRainSnowSplit(2, 0.5)"},
        SoilTracersAndLakes(true),
        {
            "abflussmodellklasse::abflussmodellklasse(routing_model, 60, 60, 0, none, soil_zones, 2020-01-01 00:00, "
            "2020-01-02 23:00, 1)",
            "abflussmodellklasse::InitLakeGrids(true)",
            "infiltrationsmodellklasse::SetRunoffRecord(runoff_record)",
            "SpecialOutputClass::SpecialOutputClass(special_output, 0)",
            "data_assimilation::data_assimilation(data_assimilation, 2020-01-01 00:00, 0, none, 1)",
            "infiltrationsmodellklasse::GetStorageFileName()",
        },
    });
    EXPECT_EQ(TakeCalls(), expected);
    EXPECT_TRUE(app->IsInterceptionFirst());

    EXPECT_EQ(app->run(), 0);
    // With no interpolator to supply a date, each of the five date fields stays at -9999. The text
    // has the usual form year-month-day hour:minute, so a separator and a minus sign stand side by
    // side.
    const std::string d = "-9999--9999--9999 -9999:-9999";
    // Interception runs before the snow model here; in the step with every module on it runs after
    // it. Evaporation from snow is computed before both in either order.
    const Calls step = {
        "RegionalSuperposition::DoTimeStep(" + d + ")",
        "precicorrclass::CorrectGrid()",
        "defaultini::ReadPeriodicGrids(" + d + ", 60)",
        "infiltrationsmodellklasse::GetSoilStateGrids()",
        "defaultini::UpdateLanduseParameterGridsWithSoilState(" + d +
            ", 60, soil_storage_old, saturated_soil_partition, inaktive_field_capacity, inaktive_soil_moisture, root_zone_fill)",
        "data_assimilation::DoTimeStep(" + d + ")",
        "RegionalSuperposition::WriteResults()",
        "expokorrklasse::DoTimeStep(" + d + ")",
        "verdunstungsmodellklasse::ComputePotentialEtp(" + d + ")",
        "verdunstungsmodellklasse::ComputeSnowEvaporation(" + d + ")",
        "interzeptionsmodellklasse::DoTimeStep(" + d + ")",
        "schneemodellklasse::RunTimeStep(" + d + ")",
        "schneemodellklasse::FinishTimeStep(" + d + ")",
        "infiltrationsmodellklasse::RunTimeStep(" + d + ")",
        "verdunstungsmodellklasse::ComputeRealEtr(" + d + ")",
    };
    const Calls calls = TakeCalls();
    // Stops the test when the journal is too short, since the next line would otherwise build a
    // range that reaches past its end.
    ASSERT_GE(calls.size(), step.size());
    // Only the opening calls of the step are compared in full; what follows is covered by the two
    // checks below.
    EXPECT_EQ(Calls(calls.begin(), calls.begin() + static_cast<long>(step.size())), step);
    // The routing object still gets its one call per step although its switch is 0, so the driver
    // itself does not skip it.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.starts_with("abflussmodellklasse::RunTimeStep("); }),
              1);
    // Nothing follows the special output because there is no interpolator to read a next time step
    // from or to ask for the end of the data. The run therefore stops after this single step.
    EXPECT_EQ(calls.back(), "SpecialOutputClass::WriteTimeStep(" + d + ", 0, 0)");
}

// One step with every module on, then the end of the run: flushes, the
// interpolators, the tracers, the release with routing first and the soil
// model second.
TEST_F(TopmodelDriver, OneStepAndTheEndOfTheRun)
{
    ASSERT_EQ(Start(), 0) << console.str();
    // Drops the start-up calls, which another test compares, so that the journal begins with the
    // step.
    TakeCalls();
    EXPECT_EQ(app->run(), 0);
    const std::string d = "2020-01-01 00:00";
    // Paired calls belong to the two interpolators, temperature and precipitation. They
    // interpolate before any module uses the inputs, write their grids after data assimilation,
    // and read ahead only once all output of the step is written. Both are then asked for the end
    // of the data, which decides whether another step follows.
    const Calls step = {
        "meteointerpol::GetActualDate()",
        "meteointerpol::Interpolate(" + d + ")",
        "meteointerpol::Interpolate(" + d + ")",
        "RegionalSuperposition::DoTimeStep(" + d + ")",
        "precicorrclass::CorrectGrid()",
        "defaultini::ReadPeriodicGrids(" + d + ", 60)",
        "infiltrationsmodellklasse::GetSoilStateGrids()",
        "defaultini::UpdateLanduseParameterGridsWithSoilState(" + d +
            ", 60, soil_storage_old, saturated_soil_partition, inaktive_field_capacity, inaktive_soil_moisture, root_zone_fill)",
        "data_assimilation::DoTimeStep(" + d + ")",
        "meteointerpol::WriteResultGrids()",
        "meteointerpol::WriteResultGrids()",
        "RegionalSuperposition::WriteResults()",
        "expokorrklasse::DoTimeStep(" + d + ")",
        "verdunstungsmodellklasse::ComputePotentialEtp(" + d + ")",
        "verdunstungsmodellklasse::ComputeSnowEvaporation(" + d + ")",
        "schneemodellklasse::RunTimeStep(" + d + ")",
        "schneemodellklasse::FinishTimeStep(" + d + ")",
        "interzeptionsmodellklasse::DoTimeStep(" + d + ")",
        "infiltrationsmodellklasse::RunTimeStep(" + d + ")",
        "verdunstungsmodellklasse::ComputeRealEtr(" + d + ")",
        "abflussmodellklasse::RunTimeStep(0, 0, 1, 1, 2020, 0, 1)",
        "defaultini::WriteStandardGrids(" + d + ")",
        "defaultini::WriteVariableGrids(" + d + ")",
        "defaultini::ResetGridStatistics()",
        "defaultini::AddGridStatistics()",
        "defaultini::WriteGridStatistics(" + d + ")",
        "SpecialOutputClass::WriteTimeStep(" + d + ", 0, 0)",
        "meteointerpol::ReadNextTimeStep()",
        "meteointerpol::ReadNextTimeStep()",
        "meteointerpol::EndOfData()",
        "meteointerpol::EndOfData()",
    };
    EXPECT_EQ(TakeCalls(), step);

    app->ClearMemory();
    // All flushes come before the first release, so no statistics are lost with a deleted module.
    // FinishModel gets true because routing was released just before it and has written its part
    // of the storage file, to which the soil model then appends. The settings object is the last
    // to go.
    const Calls end = {
        "meteointerpol::FlushStatistics()",
        "meteointerpol::FlushStatistics()",
        "verdunstungsmodellklasse::FlushStatistics()",
        "schneemodellklasse::CloseStatistics()",
        "interzeptionsmodellklasse::FlushStatistics()",
        "infiltrationsmodellklasse::FlushStatistics()",
        "abflussmodellklasse::FlushOutputs()",
        "RegionalSuperposition::FlushStatistics()",
        "SpecialOutputClass::FlushBuffers()",
        "data_assimilation::FlushStatistics()",
        "defaultini::FlushGridStatistics()",
        "meteointerpol::DeleteModule()",
        "meteointerpol::DeleteModule()",
        "schneemodellklasse::FreeTracers()",
        "interzeptionsmodellklasse::FreeTracers()",
        "infiltrationsmodellklasse::FreeTracers()",
        "abflussmodellklasse::DeleteModule()",
        "infiltrationsmodellklasse::FinishModel(true)",
        "interzeptionsmodellklasse::DeleteModule()",
        "schneemodellklasse::DeleteModule()",
        "verdunstungsmodellklasse::DeleteModule()",
        "expokorrklasse::DeleteModule()",
        "RegionalSuperposition::DeleteModule()",
        "precicorrclass::DeleteModule()",
        "tracer_ini_class::DeleteModule()",
        "SpecialOutputClass::DeleteModule()",
        "data_assimilation::DeleteModule()",
        "defaultini::DeleteModule()",
    };
    EXPECT_EQ(TakeCalls(), end);
    // The console stream has collected text since the start-up, so the messages are searched for
    // and not compared with the whole text.
    const std::string text = console.str();
    EXPECT_NE(text.find("end of simulation reached successfully!\nfree memory ...\n"), std::string::npos);
    EXPECT_NE(text.find("meteointerpolators are freed...\n"), std::string::npos);
    EXPECT_NE(text.find("now removing modules...o.k.\n\nthe end.\n"), std::string::npos) << text;
    EXPECT_EQ(app->IsInitialized(), 0);
}

// A start-up that failed marks every module uninitialised instead of
// flushing; the entries of init and ClearMemory.
TEST_F(TopmodelDriver, FailedStartUpFlushesNothing)
{
    // The special output is constructed late: the settings, soil, routing and snow modules have
    // already been marked initialised by then, while data_assimilation does not exist yet.
    // ClearMemory thus meets a partly built model.
    script.failAt = "SpecialOutputClass::SpecialOutputClass";
    script.failCode = 57;
    EXPECT_EQ(Start(), 57);
    EXPECT_NE(console.str().find("exceptions in ModellApplication::init() caught!"), std::string::npos);
    // Without this the searches below could match calls of the start-up instead of those made by
    // ClearMemory.
    TakeCalls();
    app->ClearMemory();
    const Calls calls = TakeCalls();
    // CloseStatistics is looked for as well because the snow model's flush goes by that name and
    // would slip through a search for "Flush" alone.
    EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](const std::string& c) {
        return c.find("Flush") != std::string::npos || c.find("CloseStatistics") != std::string::npos;
    }));
    EXPECT_NE(std::find(calls.begin(), calls.end(), "infiltrationsmodellklasse::SetInitialized(0)"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "defaultini::SetInitialized(0)"), calls.end());
    // Routing is on but no longer initialised: it wrote no storage-content
    // file, so the soil model's section does not append (orvanvzo64 counts
    // routing as the writer whenever it is on).
    EXPECT_NE(std::find(calls.begin(), calls.end(), "infiltrationsmodellklasse::FinishModel(false)"), calls.end());
}

// ------------------------------------------------------- the fake program

struct FakeRun {
    // The folder belongs to the result, so a test can still read files such as the diagnostics
    // after the program has ended.
    TempDir dir;
    ProcessResult result;
    std::vector<std::string> console;
    Calls journal;
};

// Runs the test program on a control file made of the scenario lines, with the input as its
// standard input; an empty input means that a menu finds the end of the input at once. The journal
// is read from the file named after the control file once the process is done.
std::unique_ptr<FakeRun> RunFake(const std::string& scenario, const std::string& input)
{
    auto run = std::make_unique<FakeRun>();
    WriteFile(run->dir.file("a.ctl"), "[fake_scenario]\n" + scenario + "\n");
    run->result = RunProcess(ProgramPath("orvanvco64_fake"), {"a.ctl"}, run->dir.path(), input, 30);
    run->console = SplitLines(run->result.out);
    run->journal = ReadLines(run->dir.file("a.ctl.journal"));
    return run;
}

// Counts by the beginning of the call, so calls that differ only in their arguments, such as the
// date, are counted together.
long Count(const Calls& calls, const std::string& prefix)
{
    return std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.starts_with(prefix); });
}

// What the menu of step 3 did: the calls between the end test of step 2
// and the date of step 3.
Calls ActionOfStep3(const Calls& calls)
{
    // Every step ends with one WriteTimeStep of the special output, so the second one marks the
    // end of step 2. The counter rises only on such calls, since the right side of the condition
    // is evaluated only when the left side holds.
    int seen = 0;
    auto begin = calls.begin();
    for (; begin != calls.end(); ++begin) {
        if (begin->starts_with("SpecialOutputClass::WriteTimeStep(") && ++seen == 2) break;
    }
    // The marker text makes a run that ended too early show up as a readable difference in the
    // comparison.
    if (begin == calls.end()) return {"no step 3"};
    // Five entries are skipped: the WriteTimeStep that was found and the four calls of the two
    // interpolators after it.
    begin += 5;  // two ReadNextTimeStep, two EndOfData
    // Step 3 proper starts with its first Interpolate. The GetActualDate before it falls inside
    // the returned range, which is why the expected actions in the menu test end with that call,
    // even when the answer does nothing.
    const auto end = std::find_if(begin, calls.end(),
                                  [](const std::string& c) { return c.starts_with("meteointerpol::Interpolate("); });
    return {begin, end};
}

const std::string kScenario = "steps = 5\n";
// The comparison is with a whole console line, so the blank at the end belongs to the text.
const std::string kMenuHead = "Ctrl-C: cancel the model? ";

TEST(TopmodelCtrlC, MenuAnswers)
{
    // Answer 1 moves the end of the run to the step about to start. With hourly steps from
    // 2020-01-01 00:00, step 3 is at 02:00, hence SetEndDate(2020, 1, 1, 2, 0). The modules are
    // told in exactly the order of the loop.
    Calls cancel = {"meteointerpol::StoreLastDate()", "meteointerpol::StoreLastDate()", "meteointerpol::GetActualDate()"};
    for (const char* object : {"expokorrklasse", "RegionalSuperposition", "verdunstungsmodellklasse",
                               "schneemodellklasse", "interzeptionsmodellklasse", "infiltrationsmodellklasse",
                               "abflussmodellklasse", "defaultini", "SpecialOutputClass"}) {
        cancel.push_back(std::string(object) + "::SetEndDate(2020, 1, 1, 2, 0)");
    }
    cancel.push_back("meteointerpol::GetActualDate()");
    // The order is not that of the flushes in ClearMemory: here the RegionalSuperposition comes
    // right after the interpolators, there it follows routing.
    const Calls flush = {
        "meteointerpol::FlushStatistics()",          "meteointerpol::FlushStatistics()",
        "RegionalSuperposition::FlushStatistics()",  "verdunstungsmodellklasse::FlushStatistics()",
        "schneemodellklasse::CloseStatistics()",     "interzeptionsmodellklasse::FlushStatistics()",
        "infiltrationsmodellklasse::FlushStatistics()", "abflussmodellklasse::FlushOutputs()",
        "SpecialOutputClass::FlushBuffers()",        "defaultini::FlushGridStatistics()",
        "meteointerpol::GetActualDate()",
    };
    struct Case {
        std::string input;
        int status;
        long steps;
        Calls action;
    };
    // Answer 1 still completes step 3, so three steps are counted and the status is 99. "03" acts
    // like "3". "x" is read as 0, and 7 is no option of the menu; both simply let the run go on
    // through all five steps.
    const Case cases[] = {
        {"1\n", 99, 3, cancel},
        {"3\n", 0, 5, flush},
        {"03\n", 0, 5, flush},
        {"x\n", 0, 5, {"meteointerpol::GetActualDate()"}},
        {"7\n", 0, 5, {"meteointerpol::GetActualDate()"}},
    };
    for (const Case& c : cases) {
        const std::string label = "answer '" + c.input + "'";
        // The signal comes during step 2, and the menu is shown between that step and the next,
        // where ActionOfStep3 looks.
        auto run = RunFake(kScenario + "sigint = 2\n", c.input);
        EXPECT_EQ(run->result.exitStatus, c.status) << label << "\n" << run->result.out;
        EXPECT_EQ(std::count(run->console.begin(), run->console.end(), kMenuHead), 1) << label;
        // This module is called once in each step, so its calls count the steps that were
        // computed.
        EXPECT_EQ(Count(run->journal, "expokorrklasse::DoTimeStep("), c.steps) << label;
        EXPECT_EQ(ActionOfStep3(run->journal), c.action) << label;
        EXPECT_EQ(std::count(run->console.begin(), run->console.end(), "exitcode " + std::to_string(c.status)), 1)
            << label;
        ASSERT_FALSE(run->journal.empty());
        // The settings object is released last, so finding it at the end shows that the run went
        // through the complete release, also after a cancel with status 99.
        EXPECT_EQ(run->journal.back(), "defaultini::DeleteModule()") << label;
    }
}

TEST(TopmodelCtrlC, CancelNowEndsThroughTheErrorPath)
{
    auto run = RunFake(kScenario + "sigint = 2\n", "2\n");
    EXPECT_EQ(run->result.exitStatus, 98) << run->result.out;
    // These must be the last four lines of the console, in this order and with this spelling.
    const std::vector<std::string> tail = {"program manually killed by pressing Ctrl-C and selecting 2!",
                                           "Exception in Modellapplication::run() caught!",
                                           "Execption 98 caught at top level!", "Program aborted with exit code 98"};
    ASSERT_GE(run->console.size(), tail.size());
    EXPECT_EQ(Calls(run->console.end() - static_cast<long>(tail.size()), run->console.end()), tail);
    // The cancel takes effect in the menu before step 3, so only two steps were computed.
    EXPECT_EQ(Count(run->journal, "expokorrklasse::DoTimeStep("), 2);
    // Unlike answer 1, this way out neither flushes nor releases the modules, and the soil model
    // does not finish its storage file.
    EXPECT_TRUE(std::none_of(run->journal.begin(), run->journal.end(), [](const std::string& c) {
        return c.find("Flush") != std::string::npos || c.find("DeleteModule") != std::string::npos ||
               c.find("FinishModel") != std::string::npos;
    }));
    // The diagnostics file has to be complete XML even when the run is cut short.
    EXPECT_TRUE(XmlWellFormed(run->dir.file("Orvan_Diag.xml")));
}

TEST(TopmodelCtrlC, SecondMenuAndCtrlCInTheLastStep)
{
    // "0 3": the rest of the line is no answer; the second menu reads the
    // end of the input.
    auto twice = RunFake(kScenario + "sigint = 2 4\n", "0 3\n");
    EXPECT_EQ(twice->result.exitStatus, 0) << twice->result.out;
    EXPECT_EQ(std::count(twice->console.begin(), twice->console.end(), kMenuHead), 2);
    EXPECT_EQ(Count(twice->journal, "expokorrklasse::DoTimeStep("), 5);
    // Had the 3 after the 0 been taken as an answer, a flush in the middle of the run would make
    // this count 2.
    EXPECT_EQ(Count(twice->journal, "infiltrationsmodellklasse::FlushStatistics()"), 1);  // at the end only

    // After a signal in the last step there is no further step before which the menu could be
    // shown. The run ends without asking, and the signal shows only in the exit status 1.
    auto last = RunFake(kScenario + "sigint = 5\n", "");
    EXPECT_EQ(last->result.exitStatus, 1) << last->result.out;
    EXPECT_EQ(std::count(last->console.begin(), last->console.end(), kMenuHead), 0);
    EXPECT_EQ(std::count(last->console.begin(), last->console.end(), "exitcode 1"), 1);
}

TEST(TopmodelRouting, TimeStepMustEqualTheSoilModels)
{
    auto run = RunFake("steps = 2\nrouting_step = 30\nsoil_step = 60\n", "");
    // The error code is 1062, but a process passes on only the low eight bits of its exit status:
    // 1062 - 4 * 256 = 38. The full code is checked in the console text below.
    EXPECT_EQ(run->result.exitStatus, 38) << run->result.out;
    EXPECT_NE(std::find(run->console.begin(), run->console.end(),
                        "the routing time step of 30 minutes must equal the time step of 60 minutes of the soil model"),
              run->console.end())
        << run->result.out;
    EXPECT_NE(std::find(run->console.begin(), run->console.end(), "Execption 1062 caught at top level!"),
              run->console.end());
    // The mismatch of 30 and 60 minutes is found before any step is computed.
    EXPECT_EQ(Count(run->journal, "expokorrklasse::DoTimeStep("), 0);
}

}  // namespace

}  // namespace topmodel_app_test
