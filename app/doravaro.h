// ModellApplication: the application driver of orvanvzo64. One instance runs
// one control file: start-up (init), the time-step loop (run) and the end of
// run (ClearMemory). main creates a fresh instance for every control file,
// so nothing of one control file's run reaches the next.
//
// Start-up (init), in this order:
//   - build stamp; the usage text without a control file (2)
//   - any argument beginning "-mode:" switches routing-only mode on
//   - the GridTable (entries 1..1000 empty) and the statistics registry
//   - the settings object: InitStep until done, CreateGridStatistics,
//     GetModelSettings, SetInitialized(1)
//   - the spin-up values and one interpolator per meteorological input
//     (none in routing-only mode), each in the first grid-table entry
//     1..999 without a grid name (12 when there is none)
//   - the sub-models in a fixed order, each hand-over as soon as both sides
//     exist (CreateSubModels and WireRouting in doravaro.cpp): tracer
//     settings, regional superposition, precipitation correction, radiation
//     correction, evapotranspiration, snow, interception, silting-up,
//     unsaturated zone, dump options, surface routing, irrigation,
//     groundwater, tracers, time steps, routing, special output, data
//     assimilation
//   - the re-infiltration exchange when the unsaturated zone is on
//   - the external coupling's bindings; the check of the run's files (an
//     output that is another file of the run: 1010), then the outputs'
//     creation (CheckAndCreateRunFiles); "end of initialization reached..."
// Any error code raised in between is logged once more ("FATAL: exceptions in ModellApplication::init() caught!")
// and raised on; nothing is released then (the destructor only frees memory). Memory running out (std::bad_alloc)
// is reported as "FATAL: memory allocation error in <step> (<what>)", the step a sub-model's section name, an
// input's name, "settings" or "tables", and raised as 81.
//
// The application owns every object it creates (through the contracts of
// frame/submodel_contracts.h, made by a ModelFactory), the GridTable, the
// statistics registry and the ReservoirList.
//
// Errors of init itself: 1 (no memory for the grid table), 81 (memory ran out in a step of the start-up), 2
// (usage), 12 (no free grid-table entry for an interpolator), 1061 (invalid maximum number of dump files), 1062
// (routing time step not a divisor of the soil time step).
//
// The time-step loop (run, app/doravaro_run.cpp): one private member per
// phase of a step, called in the order of the step:
//   ShowCtrlCMenu          the menu when Ctrl-C was pressed; its answer is
//                          the CtrlCState
//   TakeStepDate           from interpolator 1 (routing only: from the
//                          routing); -9999 without inputs
//   SynchronizeBeforeStep  the external coupling's wait when its interval
//                          has changed (app/doravaro_sync.cpp)
//   TakeCtrlCAction        1 cancel with next interval, 2 cancel now,
//                          3 flush buffers and go on
//   EndOutputsWhereInputsEnd  when no input holds a data set after this
//                          step's and the end date is not reached: this step
//                          becomes every module's end date
//   RunMeteorology         regressions, precipitation correction,
//                          interpolation, regional superposition
//   UpdateLandUse          periodic grids and land-use parameters
//   AssimilateData
//   WriteInputGrids        interpolated and superposition grids
//   RunVerticalProcesses   radiation, potential evapotranspiration,
//                          irrigation, interception and snow (interception
//                          first from method 11 on), snow evaporation,
//                          silting-up
//   RunSubSteps            start of step; then per sub-step unsaturated
//                          zone, surface routing, evapotranspiration,
//                          groundwater, special output
//   FinishStep             ends of step
//   RouteChannels          once per routing sub-interval; the tracers'
//                          basin mass rows
//   WriteGridOutput        standard and variable grids, their statistics,
//                          the special output's row
//   TestEndOfData          reads the next data sets; sets the end flag
//   PublishAfterStep       the external coupling's publication when the next
//                          step starts a new interval or the run has ended
//   RepeatForSpinUp        rewinds the inputs for the next spin-up pass
// run returns at the top of the step after the one that set the end flag,
// with the CtrlCState: 0, 99 after "cancel with next interval", 1 when
// Ctrl-C came during the last step. "Cancel now" ends the process at once
// with 98. Errors: 1035 (temperature pre-spin-up without the input
// temperature), 98 (cancel chosen in the wait's menu), and every code a sub-model raises,
// logged once more
// ("FATAL: Exception in Modellapplication::run() caught!") and raised on.
//
// The end of the run (ClearMemory, app/doravaro_end.cpp): flush every
// output (or, when the start-up did not finish, mark every object
// uninitialised so that none writes a state), release the interpolators and
// the tracers, let routing, unsaturated zone, surface routing and snow write
// the state file in this order, release every module, delete every object.
// A code raised there is logged once more ("FATAL: Exception in
// Modellapplication::ClearMemory() caught!") and raised on.
#pragma once

#include <array>
#include <atomic>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/application_interface.h"
#include "app/basin_tracer_mass.h"
#include "app/basin_water_account.h"
#include "app/model_factory.h"
#include "app/settings_facade.h"
#include "evapo/etpetr_contract.h"
#include "evapo/expokorr_contract.h"
#include "evapo/interzep_contract.h"
#include "evapo/irrigate_contract.h"
#include "frame/memory_handling.h"
#include "frame/model_date.h"
#include "frame/model_settings.h"
#include "frame/signals.h"
#include "frame/subbasin_runoff.h"
#include "frame/submodel_contracts.h"
#include "frame/zonal_statistic.h"
#include "lateral/gwflow_contract.h"
#include "lateral/siltingup_contract.h"
#include "lateral/surfrout_contract.h"
#include "meteo/meteoint_contract.h"
#include "meteo/precicorr_contract.h"
#include "meteo/regsuper_contract.h"
#include "output/dataassim_contract.h"
#include "output/special_output_contract.h"
#include "routing/abfluss_contract.h"
#include "settings/tracer_ini_contract.h"
#include "snow/snowmod_contract.h"
#include "unsatzone/unsatzon_contract.h"

class DiagStream;
class GridTable;

// The dump options of the command line, handed unchanged to the unsaturated
// zone, snow and surface routing.
struct DumpOptions {
    int dumpMode = 0;
    int closeAfterDump = 0;
    int repairAfterDump = 0;
    long maxDumpFiles = 0;
};

// Every argument 1..argc-1, control files included; for each the first
// matching test decides: it contains "-dumpmode" (dump mode on; with ":" the
// text after the first ":" is the maximum number of dump files, a decimal
// long), "-closeAfterDump", "-repairAfterDump". Logs the INFO entry of a
// number read; an unreadable number is "FATAL: Error in argument list:
// invalid number of max dumpfiles given in argument <argument>", 1061.
DumpOptions ReadDumpOptions(DiagStream& log, int argc, const char* const* argv);

// One routing sub-interval of a step: the date it is stamped with, a
// proper calendar date (minute 0..59, hour 0..23, the day it falls on).
struct SubInterval {
    int minute = 0;
    int hour = 0;
    int day = 0;
    int month = 0;
    int year = 0;
    friend bool operator==(const SubInterval&, const SubInterval&) = default;
};

// The routing sub-intervals of the step at `date` (whose hour stamp plus
// minToIntEnd is the end of the step): soilStep / routingStep of them
// (integer division), in UTC, starting at the step's beginning. Each is
// stamped so that its stamp plus minutesToInvEndRouting is its end; a shift
// beyond 0..routingStep is taken as its nearer bound, so that no stamp lies
// outside its own sub-interval. Routing steps of an hour or more are stamped
// on whole hours. The stamp 24:00 of a day is 0:00 of the next. Steps and
// shifts [min]. Empty when the routing step is 0 or less or longer than the
// soil step.
std::vector<SubInterval> BuildSubIntervalList(int soilStep, int routingStep, int minToIntEnd,
                                              int minutesToInvEndRouting, const ModelDate& date);

// Publishes `text` (without a line end) as the file `target` so that a
// reader never sees it half written: written into a temporary file created
// exclusively with a unique name ("Orvan_NRX_temporary_semaphore.file."
// and six characters) in the target's folder, then renamed over the target.
// A failure logs one ERROR entry naming the target and the reason and
// throws 26 (the temporary file cannot be created) or 27 (it cannot be
// written, closed or renamed): the other program would otherwise wait
// forever or read the previous exchange as current.
void WriteSemaphoreFile(DiagStream& log, const std::string& target, const std::string& text);

// Reads the "flow control parameter" of `moduleName` in `controlFile`
// without any report and warns when it is not 0: the module stays off
// because the soil model it depends on is off.
void WarnIfSwitchedOnWithoutSoil(DiagStream& log, const std::string& controlFile, const std::string& moduleName);

class ModellApplication : public memory_handling, public ApplicationInterface {
public:
    // With the real classes and placeholders.
    ModellApplication();
    // With another factory (tests hand a recording one).
    explicit ModellApplication(std::unique_ptr<ModelFactory> factory);
    ~ModellApplication() override;

    // Creates the tables, the settings and every sub-model for the control
    // file argv[argIndex] and wires them together.
    void init(DiagStream& log, int argc, char** argv, int argIndex) override;
    // Runs the time steps; returns the exit status (the CtrlCState).
    // Without model objects (no start-up, or after ClearMemory) there is
    // nothing to run: it returns at once.
    int run() override;
    // Ends the run: flushes, writes the state file, releases and deletes
    // every object.
    void ClearMemory() override;

    // A pass over the model time with the temperature input and the
    // unsaturated zone only, before the run; run calls it when the spin-up
    // and its pre-run switch are on.
    void PreSpinUpTemperature();

    // Busy-waits until the process clock has advanced by `ticks`; returns
    // the last clock reading.
    virtual long Delay(long ticks);
    // Polls every `intervalMs` milliseconds until `path` can be opened for
    // reading, showing a menu when Ctrl-C comes meanwhile, then sets the
    // CtrlCState by the command in the file's first line
    // ("Command=SaveAndContinue" 3, "Continue" 0, "Finish" 1,
    // "StopWithoutSaving" 2); the file stays on disk. Returns 1. Answer 2 in
    // the menu raises 98.
    virtual int WaitForFile(const std::string& path, long intervalMs);

    // The sub-models' floating-point-error flags for the SIGFPE handler,
    // the unsaturated zone's first; null where a sub-model does not exist.
    std::array<std::atomic<int>*, kFpeFlagCount> FpeFlags() override;
    std::atomic<int>& CtrlCTarget() override { return CtrlCState; }

    // 0 nothing pending, 1 Ctrl-C pressed, 2 cancel now, 3 flush and go on,
    // 99 stop after this step. Set by the SIGINT handler.
    std::atomic<int> CtrlCState{0};
    // Where the Ctrl-C menus read their answer (standard input by default).
    void SetMenuInput(std::istream& in) { menuInput = &in; }

    // ---- what start-up leaves behind, for the time-step loop and the tests
    int IsInitialized() const { return initialized; }
    bool IsRoutingOnly() const { return routingOnly; }
    int GetInterceptionMethod() const { return interceptionMethod; }
    bool IsInterceptionFirst() const { return interceptionFirst; }
    int GetSoilTimeStep() const { return soilTimeStep; }
    int GetRoutingTimeStep() const { return routingTimeStep; }
    int GetRoutingSubIntervals() const { return routingSubIntervals; }
    int GetSubSteps() const { return subSteps; }
    int GetMeteoCount() const { return meteoCount; }
    const DumpOptions& GetDumpOptions() const { return dumpOptions; }
    const ModelSettings& GetModelSettings() const { return modelSettings; }
    GridTable* GetGridTable() const { return gridTable.get(); }

private:
    void CreateTables();
    void CreateSettings();
    void CreateInterpolators();
    void CreateSubModels(int argc, char** argv);
    // The steps of CreateSubModels, in their order.
    void CreateCorrections();
    void CreateEvapotranspirationAndSnow();
    void CreateInterceptionAndSiltingUp();
    void CreateUnsaturatedZone(int argc, char** argv);
    void CreateLateralFlow(const ZoneRankingView& soilRanking, bool soilOff);
    void InitSubModelTracers();
    void ReadTimeSteps();
    void CreateRoutingAndRunoffRecord(const ZoneRankingView& soilRanking, bool soilOff);
    void CreateOutputModules();
    void CheckAndCreateRunFiles();
    void CreateWaterAccount();
    void WireRouting();
    // Reads the "flow control parameter" of a module that stays off because
    // the unsaturated zone is off, without any report, and warns when it is
    // not 0.
    void WarnIfSwitchedOnWithoutSoil(const std::string& moduleName);
    // The common construction values of the sub-models.
    const ModelSettings& Common() const { return modelSettings; }
    // Raises a constructor's out-parameter when it is not 0.
    static void Raise(int error);

    // ---- phases of a step (app/doravaro_run.cpp)
    // The menu of the time-step loop and the one of the temperature
    // pre-spin-up differ only in data assimilation.
    enum class MenuScope { Run, PreSpinUp };
    void ShowCtrlCMenu();
    void TakeStepDate();
    void SynchronizeBeforeStep();
    void TakeCtrlCAction(MenuScope scope);
    void RunMeteorology();
    void UpdateLandUse();
    void AssimilateData();
    void WriteInputGrids();
    void RunVerticalProcesses();
    void RunSubSteps();
    void FinishStep();
    void RouteChannels();
    void WriteGridOutput();
    void TestEndOfData();
    void PublishAfterStep();
    void RepeatForSpinUp(int& runNumber);
    // The Ctrl-C actions.
    void CancelWithNextInterval(MenuScope scope);
    // The inputs' last data set comes before the end date: this step becomes
    // every module's end date (once).
    void EndOutputsWhereInputsEnd(int runNumber);
    [[noreturn]] void CancelNow();
    void FlushAndGoOn(MenuScope scope);
    // The date of the data set an interpolator stands at.
    static ModelDate DateOf(MeteoInterpolatorContract& interpolator);

    // ---- end of the run (app/doravaro_end.cpp)
    // The module order of one lifecycle operation (frame/module_lifecycle.h).
    LifecycleList LifecycleOrder(LifecycleStep step, MenuScope scope) const;
    void ReleaseInterpolators();
    void DeleteObjects();

    std::unique_ptr<ModelFactory> factory;

    // Run control.
    short endOfRun = 0;
    bool earlyEndSet = false;  // the meteorology ends before the end date
    bool routingOnly = false;
    std::istream* menuInput = &std::cin;
    int interceptionMethod = 0;  // 0 when interception is off
    bool interceptionFirst = false;

    // External synchronisation.
    char couplingInterval = 'I';
    long lastSyncYear = -1;
    long lastSyncMonth = -1;
    long lastSyncDay = -1;
    long lastSyncHour = -1;

    ModelDate currentDate;

    // Control files: the one of the command line and its preprocessed copy.
    std::string controlFileName;
    std::string internControlFileName;

    // Time steps.
    double minToIntEnd = 0.0;             // [min]
    double minutesToInvEndRouting = 0.0;  // [min]
    int soilTimeStep = 0;                 // [min]
    int routingTimeStep = 0;              // [min]
    int routingSubIntervals = 0;          // per soil step
    int subSteps = 1;                     // of the soil, surface and groundwater solvers
    SubInterval firstRoutingInterval;
    SubInterval lastRoutingInterval;

    DumpOptions dumpOptions;

    // The step of the start-up being run, as a memory error during init
    // names it: "tables", "settings", an input's name, a sub-model's
    // section name.
    std::string_view startupStep;

    // Tables. Declared before the model objects: they outlive them.
    std::unique_ptr<GridTable> gridTable;
    std::vector<StatisticsRegistryEntry> statisticsRegistry;

    // Meteorological inputs, entry 0 unused.
    int meteoCount = 0;
    std::vector<std::string> meteoNames;

    ModelDate startDate;
    ModelDate endDate;

    // Tracers.
    int tracerCount = 0;
    TracerSettings* tracerSettings = nullptr;

    // Spin-up.
    int spinUpSwitch = 0;
    int preRunSwitch = 0;
    int repetitions = 0;
    HruList hruList;
    // The model-wide values of the settings, completed by the application's
    // own (routing-only flag, spin-up switch, HRU list, log, registry).
    ModelSettings modelSettings;

    // The runoff every subbasin hands to the channels (frame/subbasin_runoff.h),
    // made once the soil model's zones exist, outliving the model objects.
    std::unique_ptr<SubbasinRunoff> runoffRecord;
    BasinTracerMass basinTracerMass;  // each tracer's mass in the whole basin
    BasinWaterAccount basinWaterAccount;  // the water of the basin and its subbasins, when asked for

    // Model objects.
    std::unique_ptr<SettingsFacade> settings;
    InterpolatorList interpolators;
    std::unique_ptr<TracerSettingsContract> tracerIni;
    std::unique_ptr<RegionalSuperpositionContract> regionalSuperposition;
    std::unique_ptr<PrecipitationCorrectionContract> precipitationCorrection;
    std::unique_ptr<RadiationCorrectionContract> radiationCorrection;
    std::unique_ptr<EvapotranspirationContract> evapotranspiration;
    std::unique_ptr<SnowModelContract> snow;
    std::unique_ptr<InterceptionContract> interception;
    std::unique_ptr<SiltingUpContract> siltingUp;
    std::unique_ptr<UnsaturatedZoneContract> unsaturatedZone;
    std::unique_ptr<SurfaceRoutingContract> surfaceRouting;
    std::unique_ptr<IrrigationContract> irrigation;
    std::unique_ptr<GroundwaterContract> groundwater;
    std::unique_ptr<RoutingContract> routing;
    std::unique_ptr<SpecialOutputContract> specialOutput;
    std::unique_ptr<DataAssimilationContract> dataAssimilation;

    ReservoirList reservoirList;
    routstatistic* dischargeStatistics = nullptr;
};
