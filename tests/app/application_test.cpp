// Start-up of the application: the journal of every call it makes on the
// settings and the sub-models (recording fakes), the dump options, the
// routing sub-intervals, and end-to-end runs of orvanvzo64 on the generated
// example basin.
#include "app/doravaro.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "app/program_entry.h"
#include "tests/app/fakes/application_fixture.h"
#include "tests/app/fakes/recording_factory.h"
#include "tests/support/test_support.h"

namespace application_test {

using namespace testsupport;
using namespace fakes;

namespace {

// The calls from the first that starts with `from` up to, not including, the
// first after it that starts with `to` (to the end when `to` is empty).
Calls Between(const Calls& calls, const std::string& from, const std::string& to = {})
{
    // Calls are matched by prefix, so a bare "meteointerpol::" finds the first call on that class
    // whatever its method. When no call matches, begin equals end and the slice is empty instead
    // of failing, so a wrong prefix shows up as an empty list in the comparison.
    auto begin = std::find_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.starts_with(from); });
    // The search for `to` starts at begin itself, not one past it: a `to` that is also a prefix of
    // the first call gives an empty slice. When `to` does not occur, the slice runs to the end of
    // the journal.
    auto end = to.empty() ? calls.end()
                          : std::find_if(begin, calls.end(), [&](const std::string& c) { return c.starts_with(to); });
    return {begin, end};
}

// Compares whole strings, unlike Between, so the argument list inside the call counts too. The
// tests also use it for log messages and console lines, where the complete line must match.
bool Contains(const Calls& calls, const std::string& call)
{
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// One application with recording fakes, a log at level DEBUG and an
// internal control file for the reads the application makes itself.
class StartUp : public ::testing::Test {
protected:
    // Writes the control file before a test body runs, because the application opens it during
    // init. The leading 0 or 1 of each section is the module's switch: groundwater is on,
    // irrigation and routing are off. The test with the soil model off builds on exactly these
    // values when it expects a single warning.
    StartUp()
    {
        script.internControlFile = dir.file("basin.ctl.intern");
        WriteFile(script.internControlFile, "[irrigation]\n0\n60\n[groundwater_flow]\n1\n60\n[routing_model]\n0\n60\n");
    }

    // Runs init with the control file at argIndex; returns the code it
    // raised, 0 when none.
    int Init(const std::vector<std::string>& args = {"basin.ctl"}, int argIndex = 1)
    {
        // The first element of `args` becomes argument 1, as argument 0 is the program's own
        // place. Hence the default argIndex of 1 points at "basin.ctl", and a list with a mode
        // switch in front needs argIndex 2.
        Arguments arguments(args);
        // Each call builds a new application with a new factory, so changes a test makes to
        // `script` between two calls take effect. The new object is constructed before the
        // assignment destroys the old one, and init runs after both. The journal is not cleared
        // here: a test that calls Init again resets it first.
        app = std::make_unique<ModellApplication>(std::make_unique<RecordingFactory>(journal, script));
        const int code = CodeOf([&] { app->init(log, arguments.argc(), arguments.argv(), argIndex); });
        // CodeOf gives -1 when nothing was raised. Mapping it to 0 lets the tests compare the
        // result directly with a case table in which 0 stands for success.
        return code == -1 ? 0 : code;
    }

    // The log belongs to the fixture, not to one Init, so the result holds the entries of all the
    // starts made so far in the test. The failure test relies on this when it counts one init line
    // per case. Closing comes first so that the file is complete when it is read.
    std::vector<std::string> Messages()
    {
        log.Close();
        return DiagMessageLines(dir.file("diag.xml"));
    }

    // The order of these members matters. `log` is built from `dir` and `console`, so both have to
    // be declared above it. `app` comes last and is therefore destroyed first, while the journal
    // its fakes write to, the script and the log still exist.
    TempDir dir;
    std::ostringstream console;
    // Level 4 admits the most detailed entries. With a lower one, the level 4 lines that tests
    // look for, such as "end of initialization reached...", would be missing from the file.
    DiagStream log{dir.file("diag.xml"), 4, console};
    FakeScript script;
    Journal journal;
    std::unique_ptr<ModellApplication> app;
};

// Every module on, surface routing and routing on, interception method 3
// (after snow), two meteorological inputs, two grids of the settings.
const Calls kAllModulesOn = {
    // settings
    "defaultini::defaultini(basin.ctl, 200, 2)",
    "defaultini::InitStep()",
    "defaultini::InitStep()",
    "defaultini::CreateGridStatistics()",
    "defaultini::GetModelSettings()",
    "defaultini::SetInitialized(1)",
    // meteorology: the first entries without a grid name
    "defaultini::CreateHRUs()",
    "meteointerpol::meteointerpol(temperature, 60, 3)",
    "meteointerpol::SetWarnings(1)",
    "meteointerpol::SetTimeStepHours(1)",
    "meteointerpol::SetInitialized(1)",
    "meteointerpol::meteointerpol(precipitation, 60, 4)",
    "meteointerpol::SetWarnings(1)",
    "meteointerpol::SetTimeStepHours(1)",
    "meteointerpol::SetInitialized(1)",
    // tracer settings, regional superposition, precipitation and radiation correction
    "tracer_ini_class::tracer_ini_class()",
    "tracer_ini_class::SetInitialized(1)",
    "RegionalSuperposition::RegionalSuperposition(RegionalSuperposition)",
    "precicorrclass::precicorrclass(2)",
    "defaultini::GetGridMaximum()",
    "precicorrclass::SetMaxElevation(2500)",
    "precicorrclass::SetInitialized(1)",
    "expokorrklasse::expokorrklasse(radiation_correction)",
    "expokorrklasse::SetInitialized(1)",
    // evapotranspiration and snow: evapotranspiration is marked initialised after the snow hand-overs
    "verdunstungsmodellklasse::verdunstungsmodellklasse(evapotranspiration)",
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
    // interception and silting-up
    "interzeptionsmodellklasse::interzeptionsmodellklasse(interception_model)",
    "schneemodellklasse::BindMeteoInputs(false)",
    "siltingupclass::siltingupclass(SiltingUpModel)",
    "siltingupclass::SelectPrecipitationInput(false)",
    // sub-steps, unsaturated zone, dump options
    "defaultini::ReadGroundwaterSubsteps()",
    "defaultini::GetRiverLinkLists()",
    "unsatzonmodellklasse::unsatzonmodellklasse(unsatzon_model, 4)",
    "unsatzonmodellklasse::CalcDrainablePoreVolume()",
    "unsatzonmodellklasse::SelectWaterInputGrid(false)",
    "unsatzonmodellklasse::SetDumpOptions(0, 0, 0, 0)",
    // lakes, what snow and the sealing take of the soil model
    "verdunstungsmodellklasse::InitLakes([lake_model])",
    "schneemodellklasse::InitLakes([lake_model])",
    "unsatzonmodellklasse::IsHeatTransferActive()",
    "schneemodellklasse::SetHeatTransferActive(true)",
    "unsatzonmodellklasse::IsLayeredSnowActive()",
    "unsatzonmodellklasse::GetLayeredSnowProperties()",
    "unsatzonmodellklasse::GetFreshSnowTempOffset()",
    "schneemodellklasse::BindLayeredSnowStack(false, snow_types, 1.5)",
    "siltingupclass::SplitSnowLayersInput(false)",
    "schneemodellklasse::SetDumpOptions(0, 0, 0, 0)",
    // surface routing, irrigation, groundwater, sub-steps of evapotranspiration, groundwater flag
    "surfaceroutingclass::surfaceroutingclass(SurfaceRoutingModel, soil_zones, 4)",
    "surfaceroutingclass::SetDumpOptions(0, 0, 0, 0)",
    "irrigationclass::irrigationclass(irrigation, soil_zones)",
    "gwflowclass::gwflowclass(groundwater_flow, soil_zones, 4)",
    "verdunstungsmodellklasse::SetSubSteps(4)",
    "unsatzonmodellklasse::SetGroundwaterFlag(1)",
    // tracers
    "irrigationclass::InitTracers(0, none, 200)",
    "schneemodellklasse::InitTracers(0, none, 200)",
    "interzeptionsmodellklasse::InitTracers(0, none, 200)",
    "interzeptionsmodellklasse::SetInitialized(1)",
    "siltingupclass::InitTracers(0, none, 200)",
    "siltingupclass::SetInitialized(1)",
    "gwflowclass::InitTracers(0, none, 200)",
    "unsatzonmodellklasse::InitTracers(0, none, 200)",
    "unsatzonmodellklasse::SetInitialized(1)",
    "surfaceroutingclass::InitTracers(0, none, 200)",
    "surfaceroutingclass::SetInitialized(1)",
    // time steps and routing: start 00:00 and end 23:00 are the hours of the sub-intervals
    "unsatzonmodellklasse::ReadModuleTimeStep()",
    "unsatzonmodellklasse::ReadModuleTimeStep(routing_model)",
    "defaultini::SetTimeStep(60)",
    "abflussmodellklasse::abflussmodellklasse(routing_model, 60, 60, 0, none, soil_zones, 2020-01-01 00:00, "
    "2020-01-02 23:00, 1)",
    // surface routing takes the runoff record and the recessions; then the soil model and the routing the record
    "surfaceroutingclass::SetRunoffRecord(runoff_record)",
    "unsatzonmodellklasse::GetKelsqd()",
    "surfaceroutingclass::SetDirectflowRecession(soil_Kelsqd)",
    "unsatzonmodellklasse::GetKelsqi()",
    "surfaceroutingclass::SetInterflowRecession(soil_Kelsqi)",
    "unsatzonmodellklasse::GetStorageFileName()",
    "surfaceroutingclass::ReadStorageContent(state.ftz, 1)",
    "unsatzonmodellklasse::SetSurfaceRoutingFlag(1)",
    "unsatzonmodellklasse::SetRunoffRecord(runoff_record)",
    "abflussmodellklasse::SetRunoffRecord(runoff_record)",
    // lake grids; the active routing starts and takes its tables
    "abflussmodellklasse::InitLakeGrids(false)",
    "abflussmodellklasse::InitRouting()",
    "irrigationclass::GetSurfaceWaterTable()",
    "irrigationclass::GetSurfaceWaterDemand()",
    "abflussmodellklasse::SetSurfaceWaterTable(surface_water_table, surface_water_demand)",
    "unsatzonmodellklasse::GetRiverExchangeRecords()",
    "gwflowclass::SetRiverExchangeRecords(riverflow_table)",
    "unsatzonmodellklasse::GetRiverExchangeRecords()",
    "abflussmodellklasse::SetRiverflowTable(riverflow_table)",
    "unsatzonmodellklasse::GetStorageFileName()",
    "abflussmodellklasse::ReadStorageContent(state.ftz, 1)",
    "abflussmodellklasse::SetInitialized(1)",
    // irrigation takes the routing's water
    "unsatzonmodellklasse::GetRiverExchangeRecords()",
    "irrigationclass::SetRiverflowTable(riverflow_table)",
    "irrigationclass::InitTracerStorage()",
    "abflussmodellklasse::GetMaxIrrig()",
    "abflussmodellklasse::GetMaxIrrigFromReservoirs()",
    "irrigationclass::SetMaxIrrigation(maxirrig, maxirrigFromReservoirs)",
    "abflussmodellklasse::GetRoutingTarget()",
    "irrigationclass::SetRoutingTarget(routing_target)",
    "abflussmodellklasse::GetAbfrel()",
    "irrigationclass::SetAbfrel(abfrel)",
    "irrigationclass::SetInitialized(1)",
    // groundwater is complete; snow writes the record's glacier runoff
    "gwflowclass::SetInitialized(1)",
    "schneemodellklasse::SetRunoffRecord(runoff_record)",
    "unsatzonmodellklasse::GetStorageFileName()",
    "schneemodellklasse::ReadStorageContent(state.ftz, 1)",
    "schneemodellklasse::SetInitialized(1)",
    // special output, reservoirs, data assimilation
    "SpecialOutputClass::SpecialOutputClass(special_output, 4)",
    "abflussmodellklasse::CollectReservoirs(0)",
    "data_assimilation::data_assimilation(data_assimilation, 2020-01-01 00:00, 2, discharge_statistics, 4)",
    // re-infiltration exchange, external coupling's bindings
    "unsatzonmodellklasse::prepareMPIReinfiltration()",
    "defaultini::BindExternalEntities(200)",
    // the special output's files, checked against the state file
    "unsatzonmodellklasse::GetStorageFileName()",
};

// Pins the complete start-up sequence. The other tests change one setting at a time and compare
// only a part of the journal, so a deliberate change of the order has to be entered in
// kAllModulesOn first, and the runoff test then takes over part of it from there.
TEST_F(StartUp, AllModulesOnCallForCall)
{
    ASSERT_EQ(Init(), 0);
    // Compares the whole list, so an additional call, a missing one, a changed argument and a
    // swapped pair all fail. The entries 3 and 4 given to the interpolators follow from the two
    // grids of the settings: the next free entry is the number of registered grids plus one.
    EXPECT_EQ(journal.calls, kAllModulesOn);
    EXPECT_EQ(app->IsInitialized(), 1);
    EXPECT_FALSE(app->IsRoutingOnly());
    EXPECT_EQ(app->GetInterceptionMethod(), 3);
    EXPECT_FALSE(app->IsInterceptionFirst());
    EXPECT_EQ(app->GetSubSteps(), 4);
    EXPECT_EQ(app->GetRoutingSubIntervals(), 1);

    const auto messages = Messages();
    // Guards the accesses below to the first, the last but one and the last message. ASSERT leaves
    // the test here, where an EXPECT would go on to index a list that is too short.
    ASSERT_GE(messages.size(), 3u);
    EXPECT_TRUE(messages.front().find("description= \"file doravaro, compiled at ") != std::string::npos)
        << messages.front();
    // The re-infiltration message has to be directly before the closing one, so no other entry may
    // be logged between these two steps.
    EXPECT_EQ(messages[messages.size() - 2], DiagLine(4, "initializing re-infiltration in-order-processing..."));
    EXPECT_EQ(messages.back(), DiagLine(4, "end of initialization reached..."));
}

// Surface routing on/off x routing on/off: where the routing's runoff comes
// from, and what only an active routing gets. The reservoirs' test is "switch not 0", so a
// negative switch collects the reservoirs without routing anything.
TEST_F(StartUp, RunoffInputFollowsSurfaceRoutingAndRouting)
{
    struct Case {
        int surfaceRouting;
        int routing;
        // Holds the calls in order, so a case checks both which hand-overs are made and their
        // sequence.
        Calls wiring;  // from the routing's construction to the special output, the construction excluded
    };
    // Expected only with surface routing on. It stands in front of the soil model's own record in
    // the joined lists: surface routing gets the runoff record and the two recessions before the
    // soil model is told of surface routing and receives the record.
    const Calls surfaceInputs = {
        "surfaceroutingclass::SetRunoffRecord(runoff_record)",
        "unsatzonmodellklasse::GetKelsqd()",
        "surfaceroutingclass::SetDirectflowRecession(soil_Kelsqd)",
        "unsatzonmodellklasse::GetKelsqi()",
        "surfaceroutingclass::SetInterflowRecession(soil_Kelsqi)",
        "unsatzonmodellklasse::GetStorageFileName()",
        "surfaceroutingclass::ReadStorageContent(state.ftz, 1)",
        "unsatzonmodellklasse::SetSurfaceRoutingFlag(1)",
    };
    // What an active routing gets in addition. InitLakeGrids also appears in routingOff, because
    // the lake grids are set up whatever the routing switch says; the tables, the stored state and
    // the SetInitialized call belong to the active routing alone.
    const Calls routingOn = {
        "abflussmodellklasse::InitLakeGrids(false)",
        "abflussmodellklasse::InitRouting()",
        "irrigationclass::GetSurfaceWaterTable()",
        "irrigationclass::GetSurfaceWaterDemand()",
        "abflussmodellklasse::SetSurfaceWaterTable(surface_water_table, surface_water_demand)",
        "unsatzonmodellklasse::GetRiverExchangeRecords()",
        "gwflowclass::SetRiverExchangeRecords(riverflow_table)",
        "unsatzonmodellklasse::GetRiverExchangeRecords()",
        "abflussmodellklasse::SetRiverflowTable(riverflow_table)",
        "unsatzonmodellklasse::GetStorageFileName()",
        "abflussmodellklasse::ReadStorageContent(state.ftz, 1)",
        "abflussmodellklasse::SetInitialized(1)",
    };
    const Calls routingOff = {"abflussmodellklasse::InitLakeGrids(false)"};
    const Calls soilRecord = {"unsatzonmodellklasse::SetRunoffRecord(runoff_record)"};
    const Calls routingRecord = {"abflussmodellklasse::SetRunoffRecord(runoff_record)"};
    // The irrigation, groundwater and snow hand-overs that follow in every case.
    const auto from = std::find(kAllModulesOn.begin(), kAllModulesOn.end(),
                                "irrigationclass::SetRiverflowTable(riverflow_table)");
    // The end of the common part is exclusive, so the construction of the special output is not in
    // it. That matches the Between call in the loop, which stops before the same class.
    const auto to = std::find(kAllModulesOn.begin(), kAllModulesOn.end(),
                              "SpecialOutputClass::SpecialOutputClass(special_output, 4)");
    // Starts one call before the one that was found, to include the GetRiverExchangeRecords whose
    // result the irrigation receives. Searching for that call directly would not work: it occurs
    // three times in kAllModulesOn, and the first hit belongs to the groundwater hand-over.
    const Calls common(from - 1, to);
    const auto join = [](std::initializer_list<Calls> parts) {
        Calls all;
        for (const Calls& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };

    // The four on/off combinations and a negative routing switch. With -1 the wiring equals that
    // of 0, since only a positive switch activates the routing here, while the checks on
    // reservoirs and data assimilation below treat -1 like 1.
    const Case cases[] = {
        {1, 1, join({surfaceInputs, soilRecord, routingRecord, routingOn, common})},
        {0, 1, join({soilRecord, routingRecord, routingOn, common})},
        {1, 0, join({surfaceInputs, soilRecord, routingOff, common})},
        {0, 0, join({soilRecord, routingOff, common})},
        {0, -1, join({soilRecord, routingOff, common})},
    };
    for (const Case& c : cases) {
        // The fakes append to the same journal in each round. Without the reset, Between would
        // find the routing's construction of the first case again and compare its calls with the
        // expectation of a later one.
        journal = Journal{};
        // Replaces the whole map, so no switch of the previous case survives and the modules not
        // named here keep the fakes' default.
        script.switches = {{"surfaceroutingclass", c.surfaceRouting}, {"abflussmodellklasse", c.routing}};
        ASSERT_EQ(Init(), 0) << c.surfaceRouting << " " << c.routing;
        const Calls wiring = Between(journal.calls, "abflussmodellklasse::abflussmodellklasse", "SpecialOutputClass::");
        // Without at least one element, begin() + 1 in the next statement would lie beyond the end
        // of the list.
        ASSERT_FALSE(wiring.empty());
        // Leaves out the first call, the routing's construction, which the case table does not
        // contain.
        EXPECT_EQ(Calls(wiring.begin() + 1, wiring.end()), c.wiring)
            << "surface routing " << c.surfaceRouting << ", routing " << c.routing;
        EXPECT_EQ(Contains(journal.calls, "abflussmodellklasse::CollectReservoirs(0)"), c.routing != 0)
            << "surface routing " << c.surfaceRouting << ", routing " << c.routing;
        // The number after the start date is 2 when the reservoirs were collected and 0 otherwise.
        // The test on the switch is "not 0" again: for routing -1 the expected call ends in
        // "2020-01-01 00:00, 2, discharge_statistics, 4)".
        const std::string assimilation =
            "data_assimilation::data_assimilation(data_assimilation, 2020-01-01 00:00, " +
            std::string(c.routing != 0 ? "2" : "0") + ", discharge_statistics, 4)";
        EXPECT_TRUE(Contains(journal.calls, assimilation)) << c.routing;
    }
}

// Method 11 turns the order of snow and interception round. Compared with kAllModulesOn, the
// interception model additionally receives the rain/snow split (transzone 2.5 and T0R 1.0,
// journaled as "2.5, 1"), and the flag handed to snow, silting-up, soil model and lake grids
// changes from false to true.
TEST_F(StartUp, InterceptionMethodElevenRunsBeforeSnowWithTheSnowSplit)
{
    script.interceptionMethod = 11;
    script.transzone = 2.5;
    script.T0R = 1.0;
    ASSERT_EQ(Init(), 0);
    EXPECT_EQ(app->GetInterceptionMethod(), 11);
    EXPECT_TRUE(app->IsInterceptionFirst());
    const Calls expected = {
        "interzeptionsmodellklasse::interzeptionsmodellklasse(interception_model)",
        "interzeptionsmodellklasse::SetRainSnowSplit(2.5, 1)",
        "schneemodellklasse::BindMeteoInputs(true)",
        "siltingupclass::siltingupclass(SiltingUpModel)",
        "siltingupclass::SelectPrecipitationInput(true)",
    };
    // The slice ends at ReadGroundwaterSubsteps, the next call on the settings. It shows that the
    // split is handed over before the snow model binds its inputs.
    EXPECT_EQ(Between(journal.calls, "interzeptionsmodellklasse::interzeptionsmodellklasse", "defaultini::"),
              expected);
    EXPECT_TRUE(Contains(journal.calls, "unsatzonmodellklasse::SelectWaterInputGrid(true)"));
    EXPECT_TRUE(Contains(journal.calls, "abflussmodellklasse::InitLakeGrids(true)"));

    // Switched off, its method does not count: snow first, no split handed.
    journal = Journal{};
    // script.interceptionMethod is still 11 in this second start; only the switch differs. The
    // reported method 0 therefore comes from the switch and not from the value the model would
    // give.
    script.switches = {{"interzeptionsmodellklasse", 0}};
    ASSERT_EQ(Init(), 0);
    EXPECT_EQ(app->GetInterceptionMethod(), 0);
    EXPECT_FALSE(app->IsInterceptionFirst());
    EXPECT_FALSE(Contains(journal.calls, "interzeptionsmodellklasse::SetRainSnowSplit(2.5, 1)"));
    EXPECT_TRUE(Contains(journal.calls, "schneemodellklasse::BindMeteoInputs(false)"));
}

// The text after "-mode:" is not examined: "xyz" has the same effect as "routing". Routing only
// means no meteorological input, and from that follow the absent interpolators and the count 0
// that the precipitation correction is constructed with, instead of 2 in the full start.
TEST_F(StartUp, AnyModeArgumentMeansRoutingOnly)
{
    ASSERT_EQ(Init({"-mode:xyz", "basin.ctl"}, 2), 0);
    EXPECT_TRUE(app->IsRoutingOnly());
    EXPECT_EQ(app->GetMeteoCount(), 0);
    EXPECT_FALSE(Contains(journal.calls, "defaultini::CreateHRUs()"));
    EXPECT_TRUE(std::none_of(journal.calls.begin(), journal.calls.end(),
                             [](const std::string& c) { return c.starts_with("meteointerpol::"); }));
    // An exact slice, so it also excludes CreateHRUs and the interpolators from the place they
    // take in a full run, between the settings' SetInitialized and the tracer settings.
    EXPECT_EQ(Between(journal.calls, "defaultini::SetInitialized(1)", "RegionalSuperposition::"),
              (Calls{"defaultini::SetInitialized(1)", "tracer_ini_class::tracer_ini_class()",
                     "tracer_ini_class::SetInitialized(1)"}));
    EXPECT_TRUE(Contains(journal.calls, "precicorrclass::precicorrclass(0)"));
    // The settings' zones and the soil model's read flag (routing only reads
    // the routing's state as a full run does); the soil model's zones
    // elsewhere.
    EXPECT_TRUE(Contains(journal.calls, "abflussmodellklasse::abflussmodellklasse(routing_model, 60, 60, 0, none, "
                                        "settings_zones, 2020-01-01 00:00, 2020-01-02 23:00, 1)"));
    EXPECT_TRUE(Contains(journal.calls, "irrigationclass::irrigationclass(irrigation, soil_zones)"));
    EXPECT_TRUE(Contains(journal.calls, "abflussmodellklasse::ReadStorageContent(state.ftz, 1)"));
}

// With 5 grids registered the three inputs take the entries 6, 7 and 8, in the order of their
// names. The 90 minutes appear twice in the calls: unchanged in the constructor and as 90 / 60 =
// 1.5 in SetTimeStepHours.
TEST_F(StartUp, InterpolatorsTakeTheFirstEntriesWithoutGridName)
{
    script.meteoNames = {"temperature", "precipitation", "irrigation_amounts"};
    script.registeredGrids = 5;
    script.interpolationWarnings = 1;
    script.minToIntEnd = 90.0;
    ASSERT_EQ(Init(), 0);
    // The third interpolator gets SetWarnings twice: first the general setting 1, then 0 because
    // its name contains "irrigation_amounts". The order matters, as the later call has to be the
    // one that silences it.
    const Calls expected = {
        "meteointerpol::meteointerpol(temperature, 90, 6)",        "meteointerpol::SetWarnings(1)",
        "meteointerpol::SetTimeStepHours(1.5)",                    "meteointerpol::SetInitialized(1)",
        "meteointerpol::meteointerpol(precipitation, 90, 7)",      "meteointerpol::SetWarnings(1)",
        "meteointerpol::SetTimeStepHours(1.5)",                    "meteointerpol::SetInitialized(1)",
        "meteointerpol::meteointerpol(irrigation_amounts, 90, 8)", "meteointerpol::SetWarnings(1)",
        "meteointerpol::SetTimeStepHours(1.5)",                    "meteointerpol::SetWarnings(0)",
        "meteointerpol::SetInitialized(1)",
    };
    EXPECT_EQ(Between(journal.calls, "meteointerpol::", "tracer_ini_class::"), expected);
    EXPECT_EQ(app->GetMeteoCount(), 3);

    // A name that only contains the text is silenced too.
    journal = Journal{};
    script.meteoNames = {"my_irrigation_amounts_2"};
    // With the general setting already 0, the second SetWarnings(0) is still expected: it depends
    // on the name alone. The entry is 6 again and not 9, so the second start does not count the
    // interpolators of the first.
    script.interpolationWarnings = 0;
    ASSERT_EQ(Init(), 0);
    EXPECT_EQ(Between(journal.calls, "meteointerpol::", "tracer_ini_class::"),
              (Calls{"meteointerpol::meteointerpol(my_irrigation_amounts_2, 90, 6)", "meteointerpol::SetWarnings(0)",
                     "meteointerpol::SetTimeStepHours(1.5)", "meteointerpol::SetWarnings(0)",
                     "meteointerpol::SetInitialized(1)"}));
}

TEST_F(StartUp, NoFreeGridForAnInterpolator)
{
    // The table has 1000 entries and the highest index is 999. With 999 grids registered, the next
    // entry would be 1000, which does not exist.
    script.registeredGrids = 999;
    EXPECT_EQ(Init(), err::kNoFreeGrid);
    // The search for an entry fails before the interpolator is constructed, so the journal ends
    // with the step in front of it.
    EXPECT_EQ(journal.calls.back(), "defaultini::CreateHRUs()");
    EXPECT_EQ(app->IsInitialized(), 0);
    const auto messages = Messages();
    ASSERT_GE(messages.size(), 2u);
    // The cause is logged first and the general init line after it. The stop tests further down
    // expect the same order, followed by the lines of the top level.
    EXPECT_EQ(messages[messages.size() - 2], DiagLine(0, "no more free grids in memeory, (max. 1000)!"));
    EXPECT_EQ(messages.back(), DiagLine(0, "exceptions in ModellApplication::init() caught!"));

    // 998 leave entry 999 for the one input.
    journal = Journal{};
    script.registeredGrids = 998;
    // Reduced to one input, because the default two would need the entries 999 and 1000 and the
    // start would fail as above.
    script.meteoNames = {"temperature"};
    ASSERT_EQ(Init(), 0);
    EXPECT_TRUE(Contains(journal.calls, "meteointerpol::meteointerpol(temperature, 60, 999)"));
}

// Every failure stops the start-up where it happens, with the code it came
// with and the one init line; nothing is called after it.
TEST_F(StartUp, FailuresStopTheStartUpWithTheirCode)
{
    struct Case {
        std::string failAt;
        int code;
    };
    // The steps are spread from the very first call to the external coupling near the end. The
    // codes are what the fakes raise; init has to pass them on unchanged, also those above 255
    // such as 999 and 1003.
    const Case cases[] = {
        {"defaultini::defaultini", 28},
        {"defaultini::InitStep", 17},
        {"meteointerpol::meteointerpol", 21},
        {"tracer_ini_class::tracer_ini_class", 58},
        {"RegionalSuperposition::RegionalSuperposition", 133},
        {"schneemodellklasse::schneemodellklasse", 17},
        {"unsatzonmodellklasse::SetRunoffRecord", 57},
        {"irrigationclass::SetMaxIrrigation", 60},
        {"gwflowclass::InitTracers", 56},
        {"data_assimilation::data_assimilation", 999},
        {"defaultini::BindExternalEntities", 1003},
    };
    for (const Case& c : cases) {
        journal = Journal{};
        script.failAt = c.failAt;
        script.failCode = c.code;
        EXPECT_EQ(Init(), c.code) << c.failAt;
        ASSERT_FALSE(journal.calls.empty());
        // A fake journals its call before it raises, so the failing call itself is the last entry.
        // The added "(" ends the method name, so that a longer name with the same beginning does
        // not pass.
        EXPECT_TRUE(journal.calls.back().starts_with(c.failAt + "(")) << c.failAt << ": " << journal.calls.back();
        EXPECT_EQ(app->IsInitialized(), 0) << c.failAt;
    }
    const auto messages = Messages();
    const auto initLines = std::count(messages.begin(), messages.end(),
                                      DiagLine(0, "exceptions in ModellApplication::init() caught!"));
    // One log serves all the cases, so the count equals the length of the table: exactly one init
    // line per failure. The cast is there because std::count returns a signed type and std::size
    // an unsigned one.
    EXPECT_EQ(initLines, static_cast<long>(std::size(cases)));
    EXPECT_EQ(std::count(messages.begin(), messages.end(), DiagLine(4, "end of initialization reached...")), 0);
}

// Memory running out during the start-up (std::bad_alloc from the settings,
// an interpolator or a sub-model) ends the process with 81, the FATAL entry
// naming the step and the exception's text.
TEST(StartUpMemory, BadAllocEndsWithEightyOneNamingTheStep)
{
    struct Case {
        std::string failAt;
        std::string step;
    };
    // The step named in the message depends on what was being set up: "settings" for the settings
    // object, the input's name for an interpolator, the section name for a sub-model. Each failure
    // is placed in a method rather than in the constructor, so the name has to remain known after
    // the construction.
    const Case cases[] = {
        {"defaultini::InitStep", "settings"},
        {"meteointerpol::SetWarnings", "temperature"},
        {"unsatzonmodellklasse::SelectWaterInputGrid", "unsatzon_model"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failAt);
        TempDir dir;
        FakeScript script;
        script.failAt = c.failAt;
        script.failWithBadAlloc = true;
        Journal journal;
        // The lambda captures journal and script by reference. Both are declared before it and
        // live until the end of the loop body, so they outlast the application that OrvanMain
        // creates through it.
        const ApplicationFactory make = [&] {
            return std::make_unique<ModellApplication>(std::make_unique<RecordingFactory>(journal, script));
        };
        Arguments arguments({"-diagfile:" + dir.file("d.xml"), "basin.ctl"});
        // Goes through OrvanMain instead of init, because the process's return value and the two
        // top-level lines come from there. It opens its own log, which is why the path is given
        // with -diagfile and read back from the temporary directory.
        EXPECT_EQ(OrvanMain(arguments.argc(), arguments.argv(), make), 81);
        ASSERT_FALSE(journal.calls.empty());
        EXPECT_TRUE(journal.calls.back().starts_with(c.failAt + "(")) << journal.calls.back();
        const auto messages = DiagMessageLines(dir.file("d.xml"));
        ASSERT_GE(messages.size(), 4u);
        // The last four entries in their order: the step that ran out of memory, init, the top
        // level, the exit code. Entries logged earlier are not looked at.
        EXPECT_EQ(Calls(messages.end() - 4, messages.end()),
                  (Calls{DiagLine(0, "memory allocation error in " + c.step + " (std::bad_alloc)"),
                         DiagLine(0, "exceptions in ModellApplication::init() caught!"),
                         DiagLine(0, "Exception 81 caught at top level!"),
                         DiagLine(0, "Program aborted with exit code 81")}));
    }
}

TEST_F(StartUp, RoutingTimeStepMustDivideTheSoilTimeStep)
{
    struct Case {
        int soil;
        int routing;
        int code;
        int subIntervals;
    };
    // The remainder decides: 60 / 15 gives 4 sub-intervals and 1440 / 60 gives 24, while 60 modulo
    // 45 leaves 15 and is refused. A step of 90 is refused as well, since 60 modulo 90 is 60. Zero
    // and negative steps are refused by the "above 0" condition.
    const Case cases[] = {
        {60, 60, 0, 1}, {60, 15, 0, 4}, {1440, 60, 0, 24}, {60, 45, err::kRoutingTimeStep, 0},
        {60, 0, err::kRoutingTimeStep, 0}, {60, -15, err::kRoutingTimeStep, 0}, {60, 90, err::kRoutingTimeStep, 0},
    };
    for (const Case& c : cases) {
        journal = Journal{};
        script.soilStep = c.soil;
        script.routingStep = c.routing;
        EXPECT_EQ(Init(), c.code) << c.soil << "/" << c.routing;
        if (c.code == 0) {
            EXPECT_EQ(app->GetRoutingSubIntervals(), c.subIntervals);
            EXPECT_EQ(app->GetSoilTimeStep(), c.soil);
            EXPECT_EQ(app->GetRoutingTimeStep(), c.routing);
        } else {
            // The check comes after the settings have received the soil time step and before the
            // routing is constructed, so a refused step leaves SetTimeStep as the last call.
            EXPECT_EQ(journal.calls.back(), "defaultini::SetTimeStep(" + std::to_string(c.soil) + ")");
        }
    }
    const auto messages = Messages();
    EXPECT_TRUE(Contains(messages, DiagLine(0, "the routing time step of 45 minutes must be above 0 and divide the "
                                               "time step of 60 minutes of the unsaturated zone model")));
    EXPECT_TRUE(Contains(messages, DiagLine(0, "the routing time step of 0 minutes must be above 0 and divide the "
                                               "time step of 60 minutes of the unsaturated zone model")));
}

TEST_F(StartUp, RoutingDatesCarryTheFirstAndLastSubInterval)
{
    // Daily soil steps whose hour stamps mark the start (min_to_int_end 1440),
    // routed in six-hour sub-intervals that are labelled by their end: the
    // last one of January 31 by 0:00 of February 1.
    script.soilStep = 1440;
    script.routingStep = 360;
    script.minToIntEnd = 1440.0;
    // With a shift of 0 the routing's stamps are the ends of its sub-intervals. minToIntEnd above
    // is the corresponding distance for the soil model's stamps, from the stamp to the end of the
    // interval, here a whole day.
    script.minutesToInvEndRouting = 0.0;
    script.start = {1984, 1, 2, 0, 0};
    script.end = {1984, 1, 31, 0, 0};
    ASSERT_EQ(Init(), 0);
    // The first date is the stamp January 2 0:00 plus one routing step of 360 minutes, 06:00. The
    // last is January 31 0:00 plus the 1440 minutes to the end of that day, February 1 00:00.
    EXPECT_TRUE(Contains(journal.calls, "abflussmodellklasse::abflussmodellklasse(routing_model, 0, 1440, 0, none, "
                                        "soil_zones, 1984-01-02 06:00, 1984-02-01 00:00, 1)"))
        << Between(journal.calls, "abflussmodellklasse::abflussmodellklasse").front();
    EXPECT_EQ(app->GetRoutingSubIntervals(), 4);
}

// Irrigation, groundwater and routing are still constructed, but receive "none" in place of the
// soil model's zones. The re-infiltration step is left out altogether, both its call and its
// message.
TEST_F(StartUp, WithTheSoilModelOffIrrigationGroundwaterAndRoutingStayOff)
{
    script.switches = {{"unsatzonmodellklasse", 0}};
    ASSERT_EQ(Init(), 0);
    EXPECT_TRUE(Contains(journal.calls, "irrigationclass::irrigationclass(irrigation, none)"));
    EXPECT_TRUE(Contains(journal.calls, "gwflowclass::gwflowclass(groundwater_flow, none, 4)"));
    EXPECT_TRUE(Contains(journal.calls, "abflussmodellklasse::abflussmodellklasse(routing_model, 60, 60, 0, none, "
                                        "none, 2020-01-01 00:00, 2020-01-02 23:00, 1)"));
    EXPECT_FALSE(Contains(journal.calls, "unsatzonmodellklasse::prepareMPIReinfiltration()"));
    // The control file switches groundwater on, irrigation and routing off.
    const auto messages = Messages();
    // The application warns only about a module that the user switched on and that cannot run. The
    // switches come from the control file written by the fixture, so groundwater is the single
    // candidate.
    const std::string warning = "module groundwater_flow is switched on but stays inactive because the unsaturated "
                                "zone model is off";
    EXPECT_EQ(std::count(messages.begin(), messages.end(), DiagLine(2, warning)), 1);
    // Counts level 2 entries of whatever text. Together with the check above, it proves that the
    // groundwater warning is the only warning of the whole start.
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.find("level=\"2\"") != std::string::npos; }),
              1);
    EXPECT_FALSE(Contains(messages, DiagLine(4, "initializing re-infiltration in-order-processing...")));
}

TEST_F(StartUp, UsageWithoutControlFile)
{
    // With an empty list only the program's own argument is left, so argIndex 1 lies past the end.
    // The start stops before the settings are constructed, hence the empty journal.
    EXPECT_EQ(Init({}, 1), err::kNoControlFile);
    EXPECT_TRUE(journal.calls.empty());
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 4u);
    // Index 0 is skipped because the log begins with the "compiled at" line, which the first test
    // checks. Usage and init line are errors at level 0, the explanation of the options between
    // them is information at level 3.
    EXPECT_EQ(messages[1],
              DiagLine(0, "\nusage: orvanvzo<32|64> <1.cntrl-file> [<2.cntrl-file> ... [n.cntrl-file]] "
                          "[-mode:routing] [-diagfile:<diagnostics_file> "
                          "[-diaglevel:<FATAL|ERROR|WARNING|INFO|DEBUG>]] [-dumpmode[:<maxdumpfiles>]] "
                          "[-closeAfterDump|-repairAfterDump]\n"));
    EXPECT_TRUE(messages[2].starts_with("\t<line level=\"3\" description= \";-mode:routing: only channel routing"));
    // Of the long help text only the beginning and two excerpts are compared. The rest can be
    // reworded without changing the test, these passages cannot.
    EXPECT_NE(messages[2].find("(usefull to prevent the hard disk from beeing filled up with dumpfiles)"),
              std::string::npos);
    EXPECT_NE(messages[2].find(";-repairAfterDump: let Orvan try to repair"), std::string::npos);
    EXPECT_EQ(messages[3], DiagLine(0, "exceptions in ModellApplication::init() caught!"));
}

TEST_F(StartUp, DumpOptionsReachSoilSnowAndSurfaceRouting)
{
    // The options stand behind the control file's index, so the whole argument list is searched
    // and not just the part before it. The four numbers expected below are dump mode on, close
    // off, repair on and 25 files.
    ASSERT_EQ(Init({"run.ctl", "-dumpmode:25", "-repairAfterDump"}), 0);
    for (const char* model : {"unsatzonmodellklasse", "schneemodellklasse", "surfaceroutingclass"}) {
        EXPECT_TRUE(Contains(journal.calls, std::string(model) + "::SetDumpOptions(1, 0, 1, 25)")) << model;
    }
}

TEST_F(StartUp, FloatingPointFlagsOfTheSubModelsSoilModelFirst)
{
    // A complete start is needed, because a flag is null as long as its sub-model does not exist;
    // the loop below requires all of them.
    ASSERT_EQ(Init(), 0);
    const auto flags = app->FpeFlags();
    for (const auto* flag : flags) EXPECT_NE(flag, nullptr);
    // Writes through the pointer to the sub-model's own flag. Once ClearMemory has run, the test
    // asks FpeFlags for new pointers instead of using this list again.
    flags[0]->store(1);
    EXPECT_EQ(flags[0]->load(), 1);
    app->ClearMemory();
    EXPECT_EQ(app->FpeFlags()[0], nullptr);
    // Without its sub-models, run has nothing to calculate and still has to return 0.
    EXPECT_EQ(app->run(), 0);
}

// Two control files in one process: the second starts as a fresh process
// would, with its own tables and objects.
TEST(StartUpTwice, SecondControlFileStartsAfresh)
{
    TempDir dir;
    FakeScript script;
    // The file is not created, so the application's own reads from the internal control file find
    // nothing. The run is expected to end with 0 all the same.
    script.internControlFile = dir.file("missing.intern");
    script.meteoNames = {"temperature"};
    // One journal per application, so the two starts can be compared side by side. at() in the
    // factory throws if OrvanMain should ask for a third application.
    std::vector<Journal> journals(2);
    size_t created = 0;
    const ApplicationFactory make = [&] {
        return std::make_unique<ModellApplication>(std::make_unique<RecordingFactory>(journals.at(created++), script));
    };
    // The option stands between the two control files, but applies to both: each start reads the
    // complete argument list. That is why the message about the 3 dump files is expected twice
    // below.
    Arguments arguments({"-diagfile:" + dir.file("d.xml"), "a.ctl", "-dumpmode:3", "b.ctl"});
    EXPECT_EQ(OrvanMain(arguments.argc(), arguments.argv(), make), 0);
    ASSERT_EQ(created, 2u);
    ASSERT_FALSE(journals[0].calls.empty());
    EXPECT_EQ(journals[0].calls.front(), "defaultini::defaultini(a.ctl, 200, 2)");
    EXPECT_EQ(journals[1].calls.front(), "defaultini::defaultini(b.ctl, 200, 2)");
    // The same calls, the interpolator in the same grid-table entry.
    EXPECT_EQ(Calls(journals[0].calls.begin() + 1, journals[0].calls.end()),
              Calls(journals[1].calls.begin() + 1, journals[1].calls.end()));
    EXPECT_TRUE(Contains(journals[1].calls, "meteointerpol::meteointerpol(temperature, 60, 3)"));
    const auto messages = DiagMessageLines(dir.file("d.xml"));
    EXPECT_EQ(std::count(messages.begin(), messages.end(), DiagLine(4, "end of initialization reached...")), 2);
    EXPECT_EQ(std::count(messages.begin(), messages.end(),
                         DiagLine(3, "max dumpfiles given in argument -dumpmode:3 read as 3 (dump files are written "
                                     "by the unsaturated zone, snow and surface routing models)")),
              2);
}

// ------------------------------------------------------------- dump options

TEST(DumpOptions, EveryArgumentFirstMatchingTestDecides)
{
    struct Case {
        std::vector<std::string> args;
        // The code is the direct result of CodeOf, so -1 means that nothing was raised. Unlike in
        // StartUp::Init, it is not mapped to 0.
        int code;
        DumpOptions options;
    };
    // The count is read like a leading integer: blanks and a plus sign before it are accepted ("
    // +7" gives 7), text after it is ignored ("12abc" gives 12) and a negative value is kept. No
    // digits, or a number too large for an int, is refused. With several counts the last one
    // stays: 5 and then 9 gives 9. In "c:/runs/-dumpmode" the colon of the path makes the text
    // after it the count, which is no number.
    const Case cases[] = {
        {{"basin.ctl"}, -1, {0, 0, 0, 0}},
        {{"basin.ctl", "-dumpmode"}, -1, {1, 0, 0, 0}},
        {{"basin.ctl", "-dumpmode:25"}, -1, {1, 0, 0, 25}},
        {{"-dumpmode: +7", "basin.ctl"}, -1, {1, 0, 0, 7}},
        {{"-dumpmode:5", "-dumpmode", "-dumpmode:9"}, -1, {1, 0, 0, 9}},
        {{"-dumpmode:12abc"}, -1, {1, 0, 0, 12}},
        {{"-dumpmode:-4"}, -1, {1, 0, 0, -4}},
        // control files are examined too; the first test that matches wins
        {{"run-dumpmode.ctl"}, -1, {1, 0, 0, 0}},
        {{"x-dumpmode-closeAfterDump"}, -1, {1, 0, 0, 0}},
        {{"-closeAfterDump", "-repairAfterDump"}, -1, {0, 1, 1, 0}},
        {{"a-closeAfterDump-repairAfterDump"}, -1, {0, 1, 0, 0}},
        {{"-dumpmode:x"}, err::kDumpFileCount, {}},
        {{"-dumpmode:"}, err::kDumpFileCount, {}},
        {{"-dumpmode:99999999999999999999"}, err::kDumpFileCount, {}},
        {{"c:/runs/-dumpmode"}, err::kDumpFileCount, {}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::ostringstream console;
        DiagStream log(dir.file("d.xml"), 4, console);
        Arguments arguments(c.args);
        DumpOptions options;
        // The assignment is inside the lambda, so a refused argument leaves `options` at its
        // defaults. They say nothing about the function, and the line after this check skips the
        // comparison in that case.
        EXPECT_EQ(CodeOf([&] { options = ReadDumpOptions(log, arguments.argc(), arguments.argv()); }), c.code)
            << c.args.front();
        if (c.code != -1) continue;
        EXPECT_EQ(options.dumpMode, c.options.dumpMode) << c.args.front();
        EXPECT_EQ(options.closeAfterDump, c.options.closeAfterDump) << c.args.front();
        EXPECT_EQ(options.repairAfterDump, c.options.repairAfterDump) << c.args.front();
        EXPECT_EQ(options.maxDumpFiles, c.options.maxDumpFiles) << c.args.front();
    }
}

TEST(DumpOptions, MessagesNameTheArgument)
{
    TempDir dir;
    std::ostringstream console;
    DiagStream log(dir.file("d.xml"), 4, console);
    Arguments good({"-dumpmode:25"});
    ReadDumpOptions(log, good.argc(), good.argv());
    Arguments bad({"-dumpmode:x"});
    EXPECT_EQ(CodeOf([&] { ReadDumpOptions(log, bad.argc(), bad.argv()); }), err::kDumpFileCount);
    log.Close();
    // Compares the complete file. ReadDumpOptions is called directly here, so neither the
    // "compiled at" line nor the init line surrounds the two entries, and a further message from
    // the function would fail the test.
    EXPECT_EQ(DiagMessageLines(dir.file("d.xml")),
              (std::vector<std::string>{
                  DiagLine(3, "max dumpfiles given in argument -dumpmode:25 read as 25 (dump files are written by the "
                              "unsaturated zone, snow and surface routing models)"),
                  DiagLine(0, "Error in argument list: invalid number of max dumpfiles given in argument -dumpmode:x"),
              }));
}

// ---------------------------------------------------- routing sub-intervals

TEST(SubIntervals, LabelsOfTheRoutingSubIntervals)
{
    // Each sub-interval stamped with its own calendar date, hours 0..23:
    // stamp + the routing shift (taken within 0..routing step) is its end.
    struct Case {
        const char* name;
        // All in minutes. `shift` leads from `date` to the end of the soil step, `routingShift`
        // from the label of a sub-interval to its end. Label k, counted from 1, is date + shift -
        // soil + k * routing - routingShift, with routingShift limited to 0..routing.
        int soil, routing, shift, routingShift;
        ModelDate date;
        std::vector<SubInterval> expected;  // minute, hour, day, month, year
    };
    // Carries hours of 24 and more over to the next day, but does not know the length of a month.
    // A list that crosses a month's end needs its last element added by hand, as for endOfHours
    // below.
    const auto hours = [](int first, int count, int day, int month, int year) {
        std::vector<SubInterval> list;
        for (int h = first; h < first + count; ++h) list.push_back({0, h % 24, day + h / 24, month, year});
        return list;
    };
    std::vector<SubInterval> endOfHours = hours(1, 23, 31, 1, 1984);
    // SubInterval begins with the minute and ends with the year, the reverse of ModelDate: this is
    // 0:00 on February 1, 1984.
    endOfHours.push_back({0, 0, 1, 2, 1984});
    // Two rows traced. "quarters at the start": the hour ends at 10:00 + 60 = 11:00, the quarters
    // end at 10:15 to 11:00, and less 15 each the labels are 10:00 to 10:45. "a negative hour":
    // the step ends at 0:00 on January 2 and began at 22:00, the hours end at 23:00 and 24:00, and
    // less 60 each the labels are 22:00 and 23:00 on January 1. The last three rows have no whole
    // sub-interval and expect an empty list.
    const Case cases[] = {
        {"day, hourly routing, stamps at the start", 1440, 60, 1440, 60, {1984, 1, 2, 0, 0}, hours(0, 24, 2, 1, 1984)},
        {"day, hourly routing, the routing shift of the day (as at most an hour)", 1440, 60, 1440, 1440,
         {1990, 6, 1, 0, 0}, hours(0, 24, 1, 6, 1990)},
        {"day ending at midnight of a month's end, stamps at the ends", 1440, 60, 0, 0, {1984, 2, 1, 0, 0},
         endOfHours},
        {"day as one routing step", 1440, 1440, 1440, 1440, {2000, 2, 29, 0, 0}, {{0, 0, 29, 2, 2000}}},
        {"day as one routing step ending at midnight", 1440, 1440, 0, 0, {2000, 3, 1, 0, 0}, {{0, 0, 1, 3, 2000}}},
        {"hour ending at midnight", 60, 60, 0, 0, {2000, 1, 2, 0, 0}, {{0, 0, 2, 1, 2000}}},
        {"hour before midnight", 60, 60, 0, 0, {2000, 1, 1, 23, 0}, {{0, 23, 1, 1, 2000}}},
        {"hour starting at midnight", 60, 60, 60, 60, {2000, 1, 1, 0, 0}, {{0, 0, 1, 1, 2000}}},
        {"hour ending the year", 60, 60, 0, 0, {2001, 1, 1, 0, 0}, {{0, 0, 1, 1, 2001}}},
        {"quarters at the start", 60, 15, 60, 15, {1984, 1, 2, 10, 0},
         {{0, 10, 2, 1, 1984}, {15, 10, 2, 1, 1984}, {30, 10, 2, 1, 1984}, {45, 10, 2, 1, 1984}}},
        {"quarters at the ends", 60, 15, 0, 0, {1984, 1, 2, 10, 0},
         {{15, 9, 2, 1, 1984}, {30, 9, 2, 1, 1984}, {45, 9, 2, 1, 1984}, {0, 10, 2, 1, 1984}}},
        {"quarters with the hour's shift", 60, 15, 60, 60, {1984, 1, 2, 10, 0},
         {{0, 10, 2, 1, 1984}, {15, 10, 2, 1, 1984}, {30, 10, 2, 1, 1984}, {45, 10, 2, 1, 1984}}},
        {"a negative hour falls on the previous day", 120, 60, 0, 60, {1984, 1, 2, 0, 0},
         {{0, 22, 1, 1, 1984}, {0, 23, 1, 1, 1984}}},
        {"truncation toward zero, 24:00 of a leap February", 120, 120, 30, 30, {1984, 3, 1, 0, 0},
         {{0, 0, 1, 3, 1984}}},
        {"minutes past the hour", 30, 10, 30, 0, {2020, 6, 1, 5, 40},
         {{50, 5, 1, 6, 2020}, {0, 6, 1, 6, 2020}, {10, 6, 1, 6, 2020}}},
        {"a day back across the end of a leap February", 1440, 720, 0, 0, {2024, 3, 1, 0, 0},
         {{0, 12, 29, 2, 2024}, {0, 0, 1, 3, 2024}}},
        {"no routing step", 60, 0, 60, 0, {1984, 1, 2, 10, 0}, {}},
        {"negative routing step", 60, -15, 60, 0, {1984, 1, 2, 10, 0}, {}},
        {"routing step longer than the step", 60, 90, 60, 0, {1984, 1, 2, 10, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto list = BuildSubIntervalList(c.soil, c.routing, c.shift, c.routingShift, c.date);
        // The sizes must agree before the loop, which runs over the result but indexes the
        // expected list with the same k.
        ASSERT_EQ(list.size(), c.expected.size());
        for (size_t k = 0; k < list.size(); ++k) {
            const SubInterval& e = c.expected[k];
            const SubInterval& a = list[k];
            EXPECT_EQ(a, e) << "#" << k << ": " << a.year << "-" << a.month << "-" << a.day << " " << a.hour << ":"
                            << a.minute << ", expected " << e.year << "-" << e.month << "-" << e.day << " " << e.hour
                            << ":" << e.minute;
        }
    }
}

}  // namespace

// ------------------------------------------- end to end: the example basin

namespace {

// Owns the temporary directory together with what was read from it, so that a test can still open
// the files of the run, for example to check that the log is well-formed XML, as long as it holds
// the result.
struct BasinRun {
    TempDir dir;
    ProcessResult result;
    std::vector<std::string> console;
    std::vector<std::string> messages;
};

// Generates the example basin with `generatorOptions` and runs orvanvzo64
// there with `modelArguments`.
std::unique_ptr<BasinRun> RunBasin(const std::vector<std::string>& generatorOptions,
                                   const std::vector<std::string>& modelArguments = {"basin.ctl"})
{
    auto run = std::make_unique<BasinRun>();
    // The generator takes the target directory as its first argument, the options follow it.
    std::vector<std::string> generator{run->dir.path().string()};
    generator.insert(generator.end(), generatorOptions.begin(), generatorOptions.end());
    const ProcessResult made = RunProcess(ProgramPath("make_example_basin"), generator, run->dir.path());
    // EXPECT rather than ASSERT, because ASSERT can be used only in functions that return void.
    // When the generator fails, the model still runs and its result is returned, so look at this
    // message first if several checks fail together.
    EXPECT_EQ(made.exitStatus, 0) << made.err;
    // Started inside the generated directory: the relative name "basin.ctl" is found there, and
    // Orvan_Diag.xml, the log of a run without -diagfile, is written there.
    run->result = RunProcess(ProgramPath("orvanvzo64"), modelArguments, run->dir.path());
    run->console = SplitLines(run->result.out);
    run->messages = DiagMessageLines(run->dir.file("Orvan_Diag.xml"));
    return run;
}

// Returns void so that ASSERT_GE can be used. Its failure ends this helper but not the calling
// test, which continues with its next check.
void ExpectConsoleEndsWith(const std::vector<std::string>& console, const std::vector<std::string>& tail)
{
    ASSERT_GE(console.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(console.end() - static_cast<long>(tail.size()), console.end()), tail);
}

// Looks for the raw beginning of a level 0 entry in the file, independent of its text. For the
// runs that should start normally this is a stricter condition than the exit status alone.
bool HasFatal(const std::vector<std::string>& messages)
{
    return std::any_of(messages.begin(), messages.end(),
                       [](const std::string& m) { return m.starts_with("\t<line level=\"0\""); });
}

}  // namespace

TEST(ExampleBasin, StartsEveryModuleThatReadsItsSection)
{
    auto run = RunBasin({});
    EXPECT_EQ(run->result.exitStatus, 0) << run->result.out;
    const auto& console = run->console;
    EXPECT_TRUE(std::any_of(console.begin(), console.end(),
                            [](const std::string& l) { return l.starts_with("file doravaro, compiled at "); }));
    // Exactly one line per module: 0 would mean that it was skipped, 2 that it was set up twice.
    for (const char* module : {"RegionalSuperposition", "radiation_correction", "evapotranspiration", "snow_model",
                               "interception_model", "SiltingUpModel", "unsatzon_model", "special_output",
                               "data_assimilation"}) {
        EXPECT_EQ(std::count(console.begin(), console.end(), std::string("initializing module ") + module), 1)
            << module;
    }
    // No zones of the switched-off soil model: these read nothing.
    for (const char* module : {"SurfaceRoutingModel", "irrigation", "groundwater_flow", "routing_model"}) {
        EXPECT_FALSE(Contains(console, std::string("initializing module ") + module)) << module;
    }
    // The order of the shutdown: the settings go first, then the modules, and the exit code is
    // printed in between.
    ExpectConsoleEndsWith(console, {"deleting module defaults", "o.k.", "", "deleting modules...", "exitcode 0", "o.k.",
                                    "", "the end."});
    EXPECT_TRUE(XmlWellFormed(run->dir.file("Orvan_Diag.xml")));
    EXPECT_FALSE(HasFatal(run->messages));
    // The special output and data assimilation are off without their sections.
    EXPECT_TRUE(Contains(run->messages, DiagLine(3, "error in control file, [special_output]; (EOF)not found!")));
    EXPECT_TRUE(Contains(run->messages, DiagLine(3, "error in control file, [data_assimilation]; (EOF)not found!")));
}

struct StopCase {
    std::string label;
    std::vector<std::string> generator;
    std::vector<std::string> model;
    int code;
    std::string message;  // the FATAL entry before the init line
};

void ExpectStop(const StopCase& c)
{
    auto run = RunBasin(c.generator, c.model);
    // The exit status is compared after ProcessStatusForError, since error codes such as 1003 do
    // not fit into the 8 bits that a POSIX exit status keeps. The log entries below contain the
    // code itself.
    EXPECT_EQ(run->result.exitStatus, ProcessStatusForError(c.code)) << c.label << "\n" << run->result.out;
    const std::vector<std::string> expected = {
        DiagLine(0, c.message),
        DiagLine(0, "exceptions in ModellApplication::init() caught!"),
        DiagLine(0, "Exception " + std::to_string(c.code) + " caught at top level!"),
        DiagLine(0, "Program aborted with exit code " + std::to_string(c.code)),
    };
    ASSERT_GE(run->messages.size(), expected.size()) << c.label;
    // Only the last four entries are compared, so a case is free to log information before it
    // stops. The specific message has to come immediately before the init line.
    EXPECT_EQ(std::vector<std::string>(run->messages.end() - static_cast<long>(expected.size()), run->messages.end()),
              expected)
        << c.label;
    // The log must be closed properly in an aborted run too, otherwise its end tags would be
    // missing.
    EXPECT_TRUE(XmlWellFormed(run->dir.file("Orvan_Diag.xml"))) << c.label;
    EXPECT_FALSE(Contains(run->console, "end of initialization reached...")) << c.label;
}

TEST(ExampleBasin, StopsBeforeTheSubModelsMatter)
{
    const StopCase cases[] = {
        {"bad dump count", {}, {"basin.ctl", "-dumpmode:x"}, err::kDumpFileCount,
         "Error in argument list: invalid number of max dumpfiles given in argument -dumpmode:x"},
        {"no control file", {}, {"nosuch.ctl"}, err::kControlFileOpen, "error opening nosuch.ctl"},
    };
    for (const StopCase& c : cases) ExpectStop(c);
}

TEST(ExampleBasin, VariantsStopWithTheirMessageAndStatus)
{
    // The routing case is written as switch/time step: "0/45" leaves the routing off and still
    // stops, so the time step is checked whatever the switch says. The snow case fails because the
    // basin is generated without --meteo and nothing supplies precipitation.
    const StopCase cases[] = {
        {"no snow section", {"--without", "snow_model"}, {"basin.ctl"}, err::kControlValue,
         "error in control file, [snow_model]; (EOF)not found!"},
        {"snow on without precipitation", {"--module", "snow_model=1"}, {"basin.ctl"}, err::kGridRequired,
         "\n---------------- !!! ERROR !!!  --------------------------\nprecipitation not found in memory,\nThese "
         "data are needed within snow_model \nif they are interpolated data, please specify an interpolator for\n"
         "precipitation in the control file or read it in as a standardfile,\n"
         "-----------------------------------------------------------\n"},
        {"routing step 45", {"--module", "routing_model=0/45"}, {"basin.ctl"}, err::kRoutingTimeStep,
         "the routing time step of 45 minutes must be above 0 and divide the time step of 60 minutes of the "
         "unsaturated zone model"},
    };
    for (const StopCase& c : cases) ExpectStop(c);
}

TEST(ExampleBasin, VariantsThatStartNormally)
{
    struct Case {
        std::string label;
        std::vector<std::string> generator;
        std::vector<std::string> model;
        std::string message;
    };
    // Switching on a module that depends on the soil model gives a warning at level 2, not a stop.
    // In the last row the routing is initialised although its switch is 0 and the soil model is
    // off: in routing-only mode it takes its zones from the settings, while the full run of the
    // same basin leaves it out.
    const Case cases[] = {
        {"dump count 25", {}, {"basin.ctl", "-dumpmode:25"},
         DiagLine(3, "max dumpfiles given in argument -dumpmode:25 read as 25 (dump files are written by the "
                     "unsaturated zone, snow and surface routing models)")},
        {"groundwater on without soil model", {"--module", "groundwater_flow=1"}, {"basin.ctl"},
         DiagLine(2, "module groundwater_flow is switched on but stays inactive because the unsaturated zone model "
                     "is off")},
        {"surface routing on without soil model", {"--module", "SurfaceRoutingModel=1"}, {"basin.ctl"},
         DiagLine(2, "module SurfaceRoutingModel is switched on but stays inactive because the unsaturated zone "
                     "model is off")},
        {"routing only", {"--module", "routing_model=0/60"}, {"-mode:routing", "basin.ctl"},
         DiagLine(4, "initializing module routing_model")},
    };
    for (const Case& c : cases) {
        auto run = RunBasin(c.generator, c.model);
        EXPECT_EQ(run->result.exitStatus, 0) << c.label << "\n" << run->result.out;
        // The message may stand anywhere in the log. That the run was otherwise normal follows
        // from the three other checks: exit status 0, no level 0 entry and the complete shutdown
        // at the end of the console.
        EXPECT_TRUE(Contains(run->messages, c.message)) << c.label;
        EXPECT_FALSE(HasFatal(run->messages)) << c.label;
        ExpectConsoleEndsWith(run->console, {"deleting module defaults", "o.k.", "", "deleting modules...", "exitcode 0",
                                             "o.k.", "", "the end."});
    }
}

// Two control files in one run: the second starts and runs as the first
// did.
TEST(ExampleBasin, TwoControlFilesInOneProcess)
{
    TempDir dir;
    ASSERT_EQ(RunProcess(ProgramPath("make_example_basin"), {dir.file("one"), "--meteo"}, dir.path()).exitStatus, 0);
    // Needs --meteo, because an active snow model without precipitation stops the start with
    // kGridRequired.
    ASSERT_EQ(RunProcess(ProgramPath("make_example_basin"), {dir.file("two"), "--meteo", "--module", "snow_model=1"},
                         dir.path())
                  .exitStatus,
              0);
    // Both read their grids relative to the working directory: run in "one"
    // with the second control file and its land-use grid copied next to the
    // first.
    std::filesystem::copy_file(dir.file("two") + "/basin.ctl", dir.file("one") + "/snow.ctl");
    // copy_file without options throws when the target exists. The test therefore also depends on
    // the generator writing no landuse.asc for the plain basin in "one".
    std::filesystem::copy_file(dir.file("two") + "/landuse.asc", dir.file("one") + "/landuse.asc");
    // First the same control file twice: a grid, module or setting left over from the first start
    // would disturb the second, although nothing in the input differs.
    ProcessResult r = RunProcess(ProgramPath("orvanvzo64"), {"basin.ctl", "basin.ctl"}, dir.file("one"));
    EXPECT_EQ(r.exitStatus, 0) << r.out;
    const auto console = SplitLines(r.out);
    EXPECT_EQ(std::count(console.begin(), console.end(), "end of initialization reached..."), 2);
    EXPECT_EQ(std::count(console.begin(), console.end(), "initializing module snow_model"), 2);

    // Now the second start has another configuration than the first, with the snow model active.
    // It must not inherit the inactive one of basin.ctl.
    r = RunProcess(ProgramPath("orvanvzo64"), {"basin.ctl", "snow.ctl"}, dir.file("one"));
    EXPECT_EQ(r.exitStatus, 0) << r.out;
    // The snow model of the second control file starts and runs its steps.
    const auto second = SplitLines(r.out);
    // The line appears at the end of each successful init, so 2 shows that both control files got
    // through their start; the exit status above covers the steps calculated afterwards.
    EXPECT_EQ(std::count(second.begin(), second.end(), "end of initialization reached..."), 2);
}

}  // namespace application_test
