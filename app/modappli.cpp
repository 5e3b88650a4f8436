/*
 * Builds the objects of one model run and connects them, until the time steps can start. init
 * drives the sequence: tables, then the settings, whose copy in modelSettings each later factory
 * call receives through Common(), then interpolators, sub-models and routing, and last the output
 * files. Most factory calls report failure as a code, which Raise turns into an exception; init
 * logs it and throws it on. The modules share the grid table, the statistics registry and the
 * runoff record by pointer or reference, so these must stay in place as long as the modules use
 * them.
 */
#include "app/modappli.h"

#include <new>

#include "app/doravaro.h"
#include "app/module_intervals.h"
#include "app/run_files.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "gridio/carried_state.h"

namespace topmodel {

namespace {

// Date and time are those at which this one source file was compiled; rebuilding other files
// leaves them unchanged.
constexpr const char* kVersion =
    "Topmodel 11.00.10d, last change: December, 11, 2025 12:00 compiled at " __DATE__ ", " __TIME__;

constexpr const char* kUsage =
    "FATAL: \nusage: orvanvc[o]<32|64> <1st cntrl-file> [<2nd cntrl-file> ... [n-th cntrl-file]] "
    "[-diagfile:<diagnostics_file> [-diaglevel:<FATAL|ERROR|WARNING|INFO|DEBUG>]]\n";

constexpr const char* kDescription =
    "Orvan-NRX: distributed, grid-based hydrological model, TOPMODEL variant\n"
    "Water balance of every raster cell of a river basin and runoff of its subbasins:\n"
    "meteorological interpolation, radiation correction, evapotranspiration, interception,\n"
    "snow and glaciers, a TOPMODEL-style soil model with infiltration, and channel routing.\n"
    "Results depend on the quality of the input data; check them before use.\n"
    "Distributed without warranty of any kind.\n"
    "Contact: the model's maintainers through the project's issue tracker.\n"
    "---------------------------------------------------------------------------";

// The settings of orvanvco64 read the soil grids of the TOPMODEL-style model.
constexpr int kModelVariant = 1;
constexpr const char* kLakeSection = sectionname::kLakeModel;
constexpr const char* kInfiltration = "infiltration_model";
// A step shorter than this gives the files a minute column [min].
constexpr int kMinutesPerHour = 60;

// Takes over year, month and day as well as hour and minute, so an interval that lies on another
// day than the given date keeps its own day. The date is passed by value; the caller's stays as it
// was.
ModelDate WithTimeOfDay(ModelDate date, const SubInterval& interval)
{
    date.year = interval.year;
    date.month = interval.month;
    date.day = interval.day;
    date.hour = interval.hour;
    date.minute = interval.minute;
    return date;
}

}  // namespace

const ProgramDescription& Program()
{
    // Built at the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const ProgramDescription program{
        .version = kVersion,
        .usageEntries = {kUsage},
        .description = kDescription,
        .topLevelWord = "Execption",
        .knowsModeAndDumpOptions = false,
        .handlesFloatingPointErrors = false,
    };
    return program;
}

ModellApplication::ModellApplication() : ModellApplication(std::make_unique<ProductionModelFactory>()) {}

ModellApplication::ModellApplication(std::unique_ptr<ModelFactory> modelFactory) : factory(std::move(modelFactory)) {}

// Members are destroyed in reverse order of their declaration: the modules first, then the runoff
// record, the statistics registry and the grid table they were given, and the factory after them.
// Moving a declaration in the header changes this order.
ModellApplication::~ModellApplication() = default;

// argv[argIndex] must be the control file's name. The log is stored before anything else because
// the creation steps write to it through the member. initialized becomes 1 only as the last
// statement of the try block, so a start-up that throws at any point leaves it 0.
void ModellApplication::init(DiagStream& diagLog, int /*argc*/, char** argv, int argIndex)
{
    log = &diagLog;
    initialized = 0;
    try {
        diagLog << "file " << "modappli" << ", compiled at " << __DATE__ << ", " << __TIME__ << kEndEntry;
        endOfRun = 0;
        CtrlCState = 0;
        controlFileName = argv[argIndex];

        // The settings object is handed the grid table and the registry, so both must exist before
        // it.
        CreateTables();
        CreateSettings();
        // A continued run starts its modules from the input grids the former
        // part rewrote (the glaciers' extent), as it left them.
        carriedstate::ReadInputGridsAtStartUp(modelSettings, *gridTable);
        CreateInterpolators();
        CreateSubModels();
        // A continued run takes the former part's running statistics and
        // carried grids when its state folder holds them.
        carriedstate::ReadAtStartUp(modelSettings, *gridTable, diagLog);
        // No output holds a byte before every file of the run was named.
        CheckAndCreateRunFiles();
        initialized = 1;
    } catch (...) {
        diagLog << "FATAL: exceptions in ModellApplication::init() caught!" << kEndEntry;
        throw;
    }
}

// Every module names the files it reads and writes; none of its outputs
// holds a byte yet. An output that is another file of the run stops the
// start-up here (frame/run_file_registry.h); then the outputs are created.
void ModellApplication::CheckAndCreateRunFiles()
{
    RunFileRegistry runFiles;
    RegisterRunFiles({controlFileName, internControlFileName, log, gridTable.get(), statisticsRegistry.data(),
                      kStatisticsRegistryCapacity, &modelSettings, soil->GetStorageFileName(), &interpolators,
                      {kTopmodelLogName, kModelLogName}},
                     runFiles);
    settings->RegisterFiles(runFiles);
    // One list serves both the registration and the creation, so the files created below are those
    // of the modules whose names were checked. The pointers are borrowed; the members keep
    // ownership.
    const RunModels models = {evapotranspiration.get(), snow.get(),
                                                             interception.get(),       soil.get(),
                                                             routing.get(),            dataAssimilation.get()};
    RegisterModelFiles(models, runFiles);
    if (modelSettings.writeWaterAccount) RegisterWaterAccountPath(modelSettings.outputDirectory, runFiles);
    if (specialOutput) specialOutput->RegisterFiles(runFiles);
    runFiles.Check(log);
    CreateModelFiles(models, statisticsRegistry.data(), kStatisticsRegistryCapacity);
    if (modelSettings.writeWaterAccount) CreateWaterAccount();
    if (specialOutput) specialOutput->CreateFiles();
}

// The account over the soil model's subbasins; a part per store whose
// sub-model is on, and the rivers (see orvanvzo64's driver).
void ModellApplication::CreateWaterAccount()
{
    // With the soil model switched off there is no ranking to hand over, and a null pointer says
    // so.
    WaterCells cells =
        MakeBasinWaterCells(*gridTable, modelSettings, soil->GetModuleSwitch() != 0 ? &soil->GetZoneRanking() : nullptr);
    std::vector<std::string> parts;
    const auto part = [&](const char* name, teilmodellklasse* model) {
        if (model != nullptr && model->GetModuleSwitch() != 0) parts.emplace_back(name);
    };
    part(waterpart::kInterception, interception.get());
    part(waterpart::kSnow, snow.get());
    part(waterpart::kSoil, soil.get());
    parts.emplace_back(waterpart::kRivers);
    // The third argument asks for a minute column: a step of 30 minutes sets it, one of 60 does
    // not. The cells are moved into the account, so the local variable must not be used after this
    // call.
    basinWaterAccount.Create(log, modelSettings.outputDirectory, soilTimeStep < kMinutesPerHour, std::move(cells),
                             parts,
                             {evapotranspiration.get(), interception.get(), snow.get(), soil.get(), routing.get(),
                              dataAssimilation.get()});
    // Without routing no channel model passes the subbasins' runoff on, so the account reads it
    // from the runoff record. CreateRouting has made that record before this point, also when
    // routing is off.
    if (routing->GetModuleSwitch() <= 0 && runoffRecord) basinWaterAccount.SetUnroutedRunoff(runoffRecord.get());
}

// Bridges the factory's error codes to exceptions: 0 passes, any other value is thrown as a
// ModelError. It has to follow each call that fills a code, before the new object is used.
void ModellApplication::Raise(int error)
{
    if (error != 0) throw ModelError{error};
}

void ModellApplication::CreateTables()
{
    try {
        gridTable = std::make_unique<GridTable>();
    } catch (const std::bad_alloc&) {
        fatal(*log, err::kMemoryExhausted, "no free grid found in memory(1) \n");
    }
    // Settings and modules keep working on the address of this vector's data, so it must not be
    // resized or assigned again once CreateSettings has run.
    statisticsRegistry.assign(kStatisticsRegistrySize, StatisticsRegistryEntry{});
}

void ModellApplication::CreateSettings()
{
    int error = 0;
    settings = factory->CreateSettings(error, *log, controlFileName, statisticsRegistry.data(),
                                       kStatisticsRegistryCapacity, kModelVariant, gridTable.get());
    Raise(error);
    // InitStep does one part of the set-up per call and sets done when nothing is left. The
    // statistics and the model settings are asked for only after that.
    bool done = false;
    while (!done) settings->InitStep(done);
    settings->CreateGridStatistics();
    modelSettings = settings->GetModelSettings();
    settings->SetInitialized(1);

    internControlFileName = modelSettings.controlFileName;
    minToIntEnd = modelSettings.minToIntEnd;
    soilTimeStep = modelSettings.timestep;

    // These entries belong to this application and are set after the assignment above, which would
    // overwrite them. They have to be in place before the first interpolator or sub-model is
    // created, since those get them through Common().
    modelSettings.log = log;
    modelSettings.gridTable = gridTable.get();
    modelSettings.statisticsRegistry = statisticsRegistry.data();
    modelSettings.statisticsRegistryCapacity = kStatisticsRegistryCapacity;
    modelSettings.routingOnly = false;
    modelSettings.spinUpSwitch = 0;
    modelSettings.hruList = &hruList;
}

void ModellApplication::CreateInterpolators()
{
    meteoCount = static_cast<int>(modelSettings.meteoNames.size());
    // Entry 0 is a filler, so that a name and its interpolator share an index counted from 1. Two
    // inputs give three entries in both lists, with 1 and 2 in use; without inputs only the filler
    // remains and the loop does not run.
    meteoNames.assign(1, std::string{});
    meteoNames.insert(meteoNames.end(), modelSettings.meteoNames.begin(), modelSettings.meteoNames.end());
    interpolators.clear();
    interpolators.resize(static_cast<size_t>(meteoCount) + 1);
    for (int i = 1; i <= meteoCount; ++i) {
        // The search starts anew for each input. Entry 0 is never handed out: a result of 0 means
        // that the table is full.
        const int freeEntry = gridTable->FirstFreeByGridName();
        if (freeEntry == 0) {
            fatal(*log, err::kNoFreeGrid, "no more free grids in memeory, (max. ", kMaxGridIndex, ")!\n");
        }
        int error = 0;
        auto& interpolator = interpolators[static_cast<size_t>(i)];
        interpolator = factory->CreateMeteoInterpolator(error, Common(), minToIntEnd,
                                                        meteoNames[static_cast<size_t>(i)], freeEntry);
        Raise(error);
        interpolator->SetWarnings(modelSettings.interpolationWarnings);
        // Minutes become hours: 30 gives 0.5 and 1440 gives 24.
        interpolator->SetTimeStepHours(minToIntEnd / 60.0);
        interpolator->SetInitialized(1);
    }
}

// The order follows what the modules need from each other: evapotranspiration and snow take the
// corrected radiation, interception takes values of the snow model, and the soil model must know
// whether interception or snow comes first. An object can be created well before it is marked
// initialised, because some of its inputs come from modules made later.
void ModellApplication::CreateSubModels()
{
    int error = 0;

    // Tracer settings; every sub-model of this program runs without tracers.
    int settingsTracerCount = 0;
    // The count passed here is a local variable that is not used again. The later InitTracers
    // calls and the routing get the member tracerCount, which is set to 0 below.
    tracerIni = factory->CreateTracerSettings(error, Common(), settingsTracerCount, tracerSettings);
    Raise(error);
    tracerIni->SetInitialized(1);
    tracerCount = 0;

    regionalSuperposition = factory->CreateRegionalSuperposition(Common(), modulename::kRegionalSuperposition);

    precipitationCorrection =
        factory->CreatePrecipitationCorrection(error, Common(), interpolators, meteoNames, meteoCount);
    Raise(error);
    precipitationCorrection->SetMaxElevation(settings->GetGridMaximum());
    precipitationCorrection->SetInitialized(1);

    radiationCorrection = factory->CreateRadiationCorrection(error, Common(), modulename::kRadiationCorrection);
    Raise(error);
    radiationCorrection->SetInitialized(1);

    evapotranspiration = factory->CreateEvapotranspiration(error, Common(), modulename::kEvapotranspiration);
    Raise(error);
    evapotranspiration->BindSoilGrids();
    evapotranspiration->SetCorrectedRadiation(radiationCorrection->GetCorrectedRadiation());

    snow = factory->CreateSnowModel(error, Common(), modulename::kSnow);
    Raise(error);
    snow->SetRadiationCorrection(radiationCorrection->GetCorrectedRadiation());
    // Evapotranspiration was created before the snow model but needs its solid storage and method,
    // so it is marked initialised only after these are set.
    const SolidSnowStorage solidSnow = snow->GetSolidSnowStorage();
    evapotranspiration->SetSolidSnowStorage(solidSnow.grid, solidSnow.snowSwitch);
    evapotranspiration->SetSnowMethod(snow->GetMethod());
    evapotranspiration->SetInitialized(1);

    interception = factory->CreateInterception(error, Common(), modulename::kInterception);
    Raise(error);
    interceptionMethod = interception->GetModuleSwitch() >= 1 ? interception->GetInterceptionMethod() : 0;
    // The switch is tested first, so a module that is off is never asked and counts as not running
    // first. Snow, soil and the routing's lakes all receive this one flag; they must agree on the
    // order, because it decides which grids hold the water they take in.
    interceptionFirst = interception->GetModuleSwitch() >= 1 && interception->InterceptsBeforeSnow();
    if (interceptionFirst) {
        interception->SetRainSnowSplit(snow->GetTranszone(), snow->GetT0R());
        interception->SetSnowBelowCanopy(snow->IsActive());
    }
    snow->BindMeteoInputs(interceptionFirst);

    soil = factory->CreateSoilModel(error, Common(), kInfiltration);
    Raise(error);
    soil->SelectWaterInputGrid(interceptionFirst);

    StatisticsRegistryEntry* registry = statisticsRegistry.data();
    const int capacity = kStatisticsRegistryCapacity;
    // Snow gets its tracers here but is not marked initialised with the others: CreateRouting does
    // that after reading its storage content, and only if its switch is above 0.
    snow->InitTracers(error, tracerCount, tracerSettings, registry, capacity);
    Raise(error);
    interception->InitTracers(error, tracerCount, tracerSettings, registry, capacity);
    Raise(error);
    interception->SetInitialized(1);
    soil->InitTracers(error, tracerCount, tracerSettings, registry, capacity);
    Raise(error);
    soil->SetInitialized(1);

    evapotranspiration->InitLakes(kLakeSection);
    snow->InitLakes(kLakeSection);

    // Replaces the step taken from the general settings in CreateSettings. The interval check, the
    // routing and the water account use this value, so it must be read before them.
    soilTimeStep = soil->ReadModuleTimeStep("");
    // The infiltration keeps its own interval (a part of the soil model).
    teilmodellklasse* const modules[] = {radiationCorrection.get(), evapotranspiration.get(), snow.get(),
                                         interception.get()};
    RequireModelStepIntervals(*log, controlFileName, modules, soilTimeStep, soil->GetModuleName());
    CreateRouting();

    specialOutput = factory->CreateSpecialOutput(error, Common(), modulename::kSpecialOutput, 0);
    Raise(error);

    // With routing off no reservoirs are collected here, and the soil model gets an empty list of
    // routed lakes.
    if (routing->GetModuleSwitch() != 0) routing->CollectReservoirs(reservoirList);
    // The lakes the routing models take the water input of their cells; any
    // other lake cell's runs off through the soil model.
    soil->SetRoutedLakes(routing->GetModuleSwitch() != 0 ? routing->LakeCodes() : std::vector<int>{});

    dataAssimilation = factory->CreateDataAssimilation(error, Common(), modulename::kDataAssimilation,
                                                       modelSettings.startDate, reservoirList, nullptr, 1);
    Raise(error);
}

void ModellApplication::CreateRouting()
{
    const bool soilOff = soil->GetModuleSwitch() == 0;
    // Routing runs once per step, its one interval being the soil model's.
    const int shift = static_cast<int>(minToIntEnd);
    const int routingShift = static_cast<int>(modelSettings.minutesToInvEndRouting);
    const std::vector<SubInterval> first =
        BuildSubIntervalList(soilTimeStep, soilTimeStep, shift, routingShift, modelSettings.startDate);
    const std::vector<SubInterval> last =
        BuildSubIntervalList(soilTimeStep, soilTimeStep, shift, routingShift, modelSettings.endDate);

    RoutingConstruction construction;
    construction.minutesToInvEndRouting = modelSettings.minutesToInvEndRouting;
    construction.soilTimeStep = soilTimeStep;
    construction.tracerCount = tracerCount;
    construction.tracers = tracerSettings;
    construction.ranking = soil->GetZoneRanking();
    // An empty interval list leaves the plain start or end date in force. Otherwise the start
    // comes from the first interval of the start date and the end from the last interval of the
    // end date.
    construction.start = first.empty() ? modelSettings.startDate : WithTimeOfDay(modelSettings.startDate, first.front());
    construction.end = last.empty() ? modelSettings.endDate : WithTimeOfDay(modelSettings.endDate, last.back());
    construction.readFlag = soil->GetReadFlag();
    int error = 0;
    routing = factory->CreateRouting(error, Common(), modulename::kRouting, construction);
    Raise(error);
    if (soilOff) WarnIfSwitchedOnWithoutSoil(*log, internControlFileName, modulename::kRouting);
    routing->InitLakeGrids(interceptionFirst);

    // The runoff record on the soil model's zones: the soil model writes it,
    // the routing reads its total, an active snow model writes its glacier
    // runoff (on its own ranking of the same grid, which it makes also
    // with the soil model off).
    runoffRecord = std::make_unique<SubbasinRunoff>(
        tracerCount, std::max(soil->GetZoneRanking().zoneCount, snow->GetZoneCount()));
    soil->SetRunoffRecord(*runoffRecord);

    const bool routingOn = routing->GetModuleSwitch() > 0;
    if (routingOn) {
        // The step is compared before the routing is initialised: a routing step of 30 minutes
        // with a soil step of 60 is refused.
        const int routingTimeStep = soil->ReadModuleTimeStep(modulename::kRouting);
        if (routingTimeStep != soilTimeStep) {
            fatal(*log, err::kRoutingTimeStep, "the routing time step of ", routingTimeStep,
                  " minutes must equal the time step of ", soilTimeStep, " minutes of the soil model");
        }
        routing->SetRunoffRecord(*runoffRecord);
        routing->InitRouting();
        routing->SetRiverflowTable(nullptr);
        // File name and read flag come from the soil model, here and for snow below, so that all
        // of them start from the same stored state. The content is read before the module is
        // marked initialised.
        routing->ReadStorageContent(soil->GetStorageFileName(), soil->GetReadFlag());
        routing->SetInitialized(1);
    }

    if (snow->GetModuleSwitch() > 0) {
        snow->SetRunoffRecord(*runoffRecord);
        snow->ReadStorageContent(soil->GetStorageFileName(), soil->GetReadFlag());
        snow->SetInitialized(1);
    }
}

}  // namespace topmodel
