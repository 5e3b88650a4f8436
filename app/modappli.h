// topmodel::ModellApplication: the application driver of orvanvco64. One
// instance runs one control file: start-up (init), the time-step loop (run)
// and the end of run (ClearMemory). It runs the meteorology, radiation,
// evapotranspiration, snow, interception and routing of orvanvzo64 with the
// TOPMODEL-style soil model in place of the unsaturated zone, surface
// routing, groundwater, silting-up and irrigation; it has no spin-up, no
// external coupling, no sub-steps, no dump mode, no routing-only mode and
// no SIGFPE handling.
//
// Start-up (init), in this order:
//   - build stamp; the GridTable and the statistics registry
//   - the settings object (variant 1): InitStep until done,
//     CreateGridStatistics, GetModelSettings, SetInitialized(1)
//   - one interpolator per meteorological input, each in the first
//     grid-table entry 1..999 without a grid name (12 when there is none),
//     with the time step min_to_int_end / 60 [h]
//   - tracer settings (then the tracer count handed on is 0), regional
//     superposition, precipitation correction, radiation correction,
//     evapotranspiration (with the soil grids bound), snow, interception
//     (method only with switch >= 1; interception first when its method
//     runs before snow, InterceptsBeforeSnow(),
//     then with the snow model's rain/snow split), the soil model
//     (infiltration_model on "[soil_model]"), the tracers, the lakes
//   - routing on the soil model's time step, ranking and read mode; the
//     routing time step must equal the soil model's (1062); with routing on
//     its runoff, start and storage content; with snow on its runoff and
//     storage content; special output; the reservoirs; data assimilation
//   - with "WriteWaterAccount = 1" the water account over the soil model's
//     subbasins (app/basin_water_account.h): a part per store of a sub-model
//     that is on (interception, snow, soil) and rivers; without routing the
//     runoff record's total leaves through rivers
// Any error raised in between is logged once more ("FATAL: exceptions in
// ModellApplication::init() caught!") and raised on.
//
// One time step (run, app/modappli_run.cpp): the Ctrl-C menu; the date of
// input 1 (-9999 without inputs); meteorology; the periodic grids and the
// land-use update with the soil model's state of the last step; data
// assimilation; the interpolated grids; radiation, potential
// evapotranspiration and snow evaporation; snow then interception
// (interception first from method 11 on); the soil model; real
// evapotranspiration; one routing call, then the water account's rows of
// the step (its parts hold what they hold after the channels); grid output
// and statistics; special output; the end test (the run goes on while any
// input has data).
// run returns the CtrlCState: 0, 99 after "cancel with next interval", 1
// when Ctrl-C came during the last step. "Cancel now" raises 98 without
// writing anything. Errors are logged once more ("FATAL: Exception in
// Modellapplication::run() caught!") and raised on.
//
// The end of the run (ClearMemory, app/modappli_end.cpp): flush every output
// (or, when the start-up did not finish, mark every object uninitialised),
// release the interpolators and the tracers; routing writes the
// storage-content file, the soil model appends its section, snow its
// section; release and delete every module. A code raised there is logged
// once more ("FATAL: Exception in Modellapplication::ClearMemory() caught!").
#pragma once

#include <atomic>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/application_interface.h"
#include "app/basin_water_account.h"
#include "app/model_factory.h"
#include "app/program_entry.h"
#include "app/settings_facade.h"
#include "frame/memory_handling.h"
#include "frame/model_date.h"
#include "frame/model_settings.h"
#include "frame/subbasin_runoff.h"
#include "frame/zonal_statistic.h"

class DiagStream;
class GridTable;
class bodenmodellklasse;

namespace topmodel {

// A test-only observer of the time step, for a water balance of the soil
// model on the real program (tests/topmodel/balance/). The program itself
// sets none. `soil` is the soil model read-only (null when it is no
// bodenmodellklasse); `date` the step's date.
class StepObserver {
public:
    virtual ~StepObserver() = default;
    // After snow and interception: the water input of the step is complete,
    // the infiltration step has not run.
    virtual void AfterSnowAndInterception(const bodenmodellklasse* soil, const ModelDate& date) = 0;
    // After the soil model's step (infiltration and soil), before the real
    // evapotranspiration.
    virtual void AfterSoilModel(const bodenmodellklasse* soil, const ModelDate& date) = 0;
    // After the real evapotranspiration has taken its water.
    virtual void AfterRealEtr(const bodenmodellklasse* soil, const ModelDate& date) = 0;
};

// orvanvco64's version, usage, description and options.
const ProgramDescription& Program();

class ModellApplication : public memory_handling, public ApplicationInterface {
public:
    // With the real classes and placeholders.
    ModellApplication();
    // With another factory (tests hand a recording one).
    explicit ModellApplication(std::unique_ptr<ModelFactory> factory);
    ~ModellApplication() override;

    void init(DiagStream& log, int argc, char** argv, int argIndex) override;
    int run() override;
    void ClearMemory() override;
    std::atomic<int>& CtrlCTarget() override { return CtrlCState; }

    // 0 nothing pending, 1 Ctrl-C pressed, 3 flush and go on, 99 stop after
    // this step. Set by the SIGINT handler.
    std::atomic<int> CtrlCState{0};
    // Where the Ctrl-C menu reads its answer (standard input by default).
    void SetMenuInput(std::istream& in) { menuInput = &in; }

    int IsInitialized() const { return initialized; }
    int GetInterceptionMethod() const { return interceptionMethod; }
    bool IsInterceptionFirst() const { return interceptionFirst; }
    int GetSoilTimeStep() const { return soilTimeStep; }
    int GetMeteoCount() const { return meteoCount; }

    // Test-only: the observer called in every step (none by default; not
    // owned, it must outlive the run).
    void SetStepObserver(StepObserver* stepObserver) { observer = stepObserver; }

private:
    void CreateTables();
    void CreateSettings();
    void CreateInterpolators();
    void CreateSubModels();
    void CreateRouting();
    void CheckAndCreateRunFiles();
    void CreateWaterAccount();
    static void Raise(int error);
    const ModelSettings& Common() const { return modelSettings; }

    // ---- phases of a step (app/modappli_run.cpp)
    void ShowCtrlCMenu();
    void CancelWithNextInterval();
    // The inputs' last data set comes before the end date: this step becomes
    // every module's end date (once).
    void EndOutputsWhereInputsEnd();
    [[noreturn]] void CancelNow();
    void FlushAndGoOn();
    void TakeStepDate();
    void RunMeteorology();
    void UpdateLandUse();
    void WriteInputGrids();
    void RunVerticalProcesses();
    void RouteChannels();
    void WriteGridOutput();
    void TestEndOfData();
    // The observer's view of the soil model (null without an observer).
    const bodenmodellklasse* ObservedSoil() const;

    // ---- end of the run (app/modappli_end.cpp)
    // The module order of one lifecycle operation (frame/module_lifecycle.h).
    LifecycleList LifecycleOrder(LifecycleStep step) const;
    void ReleaseInterpolators();
    void DeleteObjects();

    std::unique_ptr<ModelFactory> factory;

    short endOfRun = 0;
    bool earlyEndSet = false;  // the meteorology ends before the end date
    std::istream* menuInput = &std::cin;
    StepObserver* observer = nullptr;
    int interceptionMethod = 0;  // 0 when interception is off
    bool interceptionFirst = false;

    ModelDate currentDate;
    std::string controlFileName;
    std::string internControlFileName;

    double minToIntEnd = 0.0;  // [min]
    int soilTimeStep = 0;      // [min]

    // Tables. Declared before the model objects: they outlive them.
    std::unique_ptr<GridTable> gridTable;
    std::vector<StatisticsRegistryEntry> statisticsRegistry;
    // The runoff every subbasin hands to the channels (frame/subbasin_runoff.h),
    // made once the soil model's zones exist.
    std::unique_ptr<SubbasinRunoff> runoffRecord;
    BasinWaterAccount basinWaterAccount;  // the water of the basin and its subbasins, when asked for

    int meteoCount = 0;
    std::vector<std::string> meteoNames;  // entry 0 unused

    // The tracer settings' records; the sub-models get none (count 0).
    int tracerCount = 0;
    TracerSettings* tracerSettings = nullptr;
    HruList hruList;

    ModelSettings modelSettings;

    std::unique_ptr<SettingsFacade> settings;
    InterpolatorList interpolators;
    std::unique_ptr<TracerSettingsContract> tracerIni;
    std::unique_ptr<RegionalSuperpositionContract> regionalSuperposition;
    std::unique_ptr<PrecipitationCorrectionContract> precipitationCorrection;
    std::unique_ptr<RadiationCorrectionContract> radiationCorrection;
    std::unique_ptr<EvapotranspirationContract> evapotranspiration;
    std::unique_ptr<SnowModelContract> snow;
    std::unique_ptr<InterceptionContract> interception;
    std::unique_ptr<SoilModelContract> soil;
    std::unique_ptr<RoutingContract> routing;
    std::unique_ptr<SpecialOutputContract> specialOutput;
    std::unique_ptr<DataAssimilationContract> dataAssimilation;

    ReservoirList reservoirList;
};

}  // namespace topmodel
