#include "app/doravaro.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string_view>

#include "app/module_intervals.h"
#include "app/run_files.h"
#include "frame/control_file.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "frame/state_file.h"
#include "gridio/carried_state.h"

namespace {

constexpr const char* kUsage =
    "FATAL: \nusage: orvanvzo<32|64> <1.cntrl-file> [<2.cntrl-file> ... [n.cntrl-file]] [-mode:routing] "
    "[-diagfile:<diagnostics_file> [-diaglevel:<FATAL|ERROR|WARNING|INFO|DEBUG>]] [-dumpmode[:<maxdumpfiles>]] "
    "[-closeAfterDump|-repairAfterDump]\n";
constexpr const char* kUsageOptions =
    "INFO: \n-mode:routing: only channel routing is done after reading the given control file\n-dumpmode: if soil "
    "moisture or soil temperatures or hydraulic head (all in Zarezozo approach only) leave the expected range, a "
    "dumpfile is written containing the actual internal registers (can be used for debugging) ";
constexpr const char* kUsageCloseAfterDump =
    "\n-closeAfterDump: Orvan stops the program execution immediately (usefull to prevent the hard disk from beeing "
    "filled up with dumpfiles)";
constexpr const char* kUsageRepairAfterDump =
    "\n-repairAfterDump: let Orvan try to repair the unexpected results, e.g. a soil temperature that is higher or "
    "lower than that of both neighboring soil layers will be set to the maxumum/minimum of the neighboring layers "
    "etc. Although the error is repaired it may well happen that the hard disk is flooded with other dump files.";

// The settings of orvanvzo64 read the irrigation table.
constexpr int kModelVariant = 2;
// [min] Statistics of shorter steps carry a minute column.
constexpr int kMinuteColumnBelow = 60;
constexpr const char* kLakeSection = sectionname::kLakeModel;

// Module names, which are also the control-file sections.
constexpr const char* kRegionalSuperposition = modulename::kRegionalSuperposition;
constexpr const char* kRadiationCorrection = modulename::kRadiationCorrection;
constexpr const char* kEvapotranspiration = modulename::kEvapotranspiration;
constexpr const char* kSnow = modulename::kSnow;
constexpr const char* kInterception = modulename::kInterception;
constexpr const char* kSiltingUp = modulename::kSiltingUp;
constexpr const char* kUnsaturatedZone = modulename::kUnsaturatedZone;
constexpr const char* kSurfaceRouting = modulename::kSurfaceRouting;
constexpr const char* kIrrigation = modulename::kIrrigation;
constexpr const char* kGroundwater = modulename::kGroundwater;
constexpr const char* kRouting = modulename::kRouting;
constexpr const char* kSpecialOutput = modulename::kSpecialOutput;
constexpr const char* kDataAssimilation = modulename::kDataAssimilation;
// The start-up steps beside the sub-models, as a memory error names them.
constexpr const char* kSettingsStep = "settings";
constexpr const char* kTracerSection = "substance_transport";

// A decimal long after leading blanks and an optional sign, with at least
// one digit and within the type's range; what follows the number is ignored.
bool ReadDecimalLong(std::string_view text, long& value)
{
    const std::string copy(text);
    const char* begin = copy.c_str();
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(begin, &end, 10);
    if (end == begin || errno == ERANGE) return false;
    value = number;
    return true;
}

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

// ----------------------------------------------------------- free functions

DumpOptions ReadDumpOptions(DiagStream& log, int argc, const char* const* argv)
{
    DumpOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.find("-dumpmode") != std::string_view::npos) {
            options.dumpMode = 1;
            const size_t colon = argument.find(':');
            if (colon == std::string_view::npos) continue;
            long maximum = 0;
            if (!ReadDecimalLong(argument.substr(colon + 1), maximum)) {
                fatal(log, err::kDumpFileCount, "Error in argument list: invalid number of max dumpfiles given in argument ",
                      argument);
            }
            options.maxDumpFiles = maximum;
            log << "INFO: max dumpfiles given in argument " << argument << " read as " << maximum
                << " (dump files are written by the unsaturated zone, snow and surface routing models)" << kEndEntry;
        } else if (argument.find("-closeAfterDump") != std::string_view::npos) {
            options.closeAfterDump = 1;
        } else if (argument.find("-repairAfterDump") != std::string_view::npos) {
            options.repairAfterDump = 1;
        }
    }
    return options;
}

std::vector<SubInterval> BuildSubIntervalList(int soilStep, int routingStep, int minToIntEnd,
                                              int minutesToInvEndRouting, const ModelDate& date)
{
    std::vector<SubInterval> list;
    if (routingStep <= 0) return list;
    const int count = soilStep / routingStep;
    if (count <= 0) return list;

    // The beginning of the step: the hour stamp shifted to the end of the
    // interval and back by one soil step, truncated toward zero to whole
    // hours; an hour outside 0..23 falls on a neighbouring day.
    const int64_t hour = (date.hour * 60 + minToIntEnd - soilStep) / 60;
    std::time_t t = static_cast<std::time_t>(UtcSeconds(date.year, date.month, date.day, hour) + 60 * date.minute);
    // Stamp + shift = end of the sub-interval, the stamp within it.
    const int shift = std::clamp(minutesToInvEndRouting, 0, routingStep);

    list.reserve(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
        std::tm now{};
        gmtime_r(&t, &now);
        std::time_t stamp = t + static_cast<std::time_t>(60) * (routingStep - shift);
        if (routingStep >= 60) {
            // On whole hours: the hour of t moved by whole hours.
            stamp = t - 60 * now.tm_min - now.tm_sec + static_cast<std::time_t>(3600) * ((routingStep - shift) / 60);
        }
        std::tm at{};
        gmtime_r(&stamp, &at);
        list.push_back({at.tm_min, at.tm_hour, at.tm_mday, at.tm_mon + 1, at.tm_year + 1900});
        t += static_cast<std::time_t>(60) * routingStep;
    }
    return list;
}

// ------------------------------------------------------------- application

ModellApplication::ModellApplication() : ModellApplication(std::make_unique<ProductionModelFactory>()) {}

ModellApplication::ModellApplication(std::unique_ptr<ModelFactory> modelFactory) : factory(std::move(modelFactory))
{
}

ModellApplication::~ModellApplication() = default;

void ModellApplication::init(DiagStream& diagLog, int argc, char** argv, int argIndex)
{
    log = &diagLog;
    initialized = 0;
    startupStep = "start-up";
    try {
        diagLog << "file " << "doravaro" << ", compiled at " << __DATE__ << ", " << __TIME__ << kEndEntry;
        CtrlCState = 0;
        endOfRun = 0;

        if (argc < 2 || argIndex < 1 || argIndex >= argc) {
            diagLog << kUsage << kEndEntry;
            diagLog << kUsageOptions << kUsageCloseAfterDump << kUsageRepairAfterDump << kEndEntry;
            throw ModelError{err::kNoControlFile};
        }
        controlFileName = argv[argIndex];

        // Any "-mode:" argument means routing only, whatever follows the colon.
        routingOnly = false;
        for (int i = 1; i < argc; ++i) {
            if (std::string_view(argv[i]).starts_with("-mode:")) routingOnly = true;
        }

        CreateTables();
        CreateSettings();
        // A continued run starts its modules from the input grids the former
        // part rewrote (the glaciers' extent), as it left them.
        carriedstate::ReadInputGridsAtStartUp(modelSettings, *gridTable);
        CreateInterpolators();
        CreateSubModels(argc, argv);

        if (unsaturatedZone->GetModuleSwitch() > 0) {
            startupStep = kUnsaturatedZone;
            diagLog << "initializing re-infiltration in-order-processing..." << kEndEntry;
            unsaturatedZone->prepareMPIReinfiltration();
        }
        startupStep = kSettingsStep;
        settings->BindExternalEntities(statisticsRegistry.data(), kStatisticsRegistryCapacity);
        // A continued run takes the former part's running statistics and
        // carried grids when its state folder holds them (a routing-only
        // run computes and writes no grids: it neither reads nor writes them).
        if (!routingOnly) carriedstate::ReadAtStartUp(modelSettings, *gridTable, diagLog);
        // No output holds a byte before every file of the run was named.
        CheckAndCreateRunFiles();

        diagLog << "end of initialization reached..." << kEndEntry;
        initialized = 1;
    } catch (const ModelError&) {
        diagLog << "FATAL: exceptions in ModellApplication::init() caught!" << kEndEntry;
        throw;
    } catch (const std::bad_alloc& error) {
        // Memory ran out while a step of the start-up built its grids: the
        // report names the step.
        diagLog << "FATAL: memory allocation error in " << startupStep << " (" << error.what() << ")" << kEndEntry;
        diagLog << "FATAL: exceptions in ModellApplication::init() caught!" << kEndEntry;
        throw ModelError{err::kModelObjectMemory};
    }
}

void ModellApplication::Raise(int error)
{
    if (error != 0) throw ModelError{error};
}

void ModellApplication::CreateTables()
{
    startupStep = "tables";
    // A new table holds 1001 empty entries.
    try {
        gridTable = std::make_unique<GridTable>();
    } catch (const std::bad_alloc&) {
        fatal(*log, err::kMemoryExhausted, "no free memory for creating grids ");
    }
    statisticsRegistry.assign(kStatisticsRegistrySize, StatisticsRegistryEntry{});
}

void ModellApplication::CreateSettings()
{
    startupStep = kSettingsStep;
    int error = 0;
    settings = factory->CreateSettings(error, *log, controlFileName, statisticsRegistry.data(),
                                       kStatisticsRegistryCapacity, kModelVariant, gridTable.get());
    Raise(error);
    bool done = false;
    while (!done) settings->InitStep(done);
    settings->CreateGridStatistics();
    modelSettings = settings->GetModelSettings();
    settings->SetInitialized(1);

    internControlFileName = modelSettings.controlFileName;
    minToIntEnd = modelSettings.minToIntEnd;
    minutesToInvEndRouting = modelSettings.minutesToInvEndRouting;
    soilTimeStep = modelSettings.timestep;
    startDate = modelSettings.startDate;
    endDate = modelSettings.endDate;

    // What every sub-model gets beyond the settings' values.
    modelSettings.log = log;
    modelSettings.gridTable = gridTable.get();
    modelSettings.statisticsRegistry = statisticsRegistry.data();
    modelSettings.statisticsRegistryCapacity = kStatisticsRegistryCapacity;
    modelSettings.routingOnly = routingOnly;
    modelSettings.spinUpSwitch = 0;
    modelSettings.hruList = &hruList;
}

void ModellApplication::CreateInterpolators()
{
    interpolators.clear();
    meteoNames.assign(1, std::string{});
    if (routingOnly) {
        // Routing only: no meteorology and no spin-up.
        meteoCount = 0;
        interpolators.resize(1);
        return;
    }

    startupStep = kSettingsStep;
    settings->CreateHRUs(spinUpSwitch, preRunSwitch, repetitions, hruList);
    modelSettings.spinUpSwitch = spinUpSwitch;

    meteoCount = static_cast<int>(modelSettings.meteoNames.size());
    meteoNames.insert(meteoNames.end(), modelSettings.meteoNames.begin(), modelSettings.meteoNames.end());
    interpolators.resize(static_cast<size_t>(meteoCount) + 1);
    for (int i = 1; i <= meteoCount; ++i) {
        const std::string& name = meteoNames[static_cast<size_t>(i)];
        startupStep = name;
        const int freeEntry = gridTable->FirstFreeByGridName();
        if (freeEntry == 0) fatal(*log, err::kNoFreeGrid, "no more free grids in memeory, (max. ", kMaxGridIndex, ")!");

        int error = 0;
        auto& interpolator = interpolators[static_cast<size_t>(i)];
        interpolator = factory->CreateMeteoInterpolator(error, Common(), minToIntEnd, name, freeEntry);
        Raise(error);
        interpolator->SetWarnings(modelSettings.interpolationWarnings);
        interpolator->SetTimeStepHours(minToIntEnd / 60.0);
        // Irrigation amounts are zero almost everywhere: no per-cell warnings.
        if (name.find(inputname::kIrrigationAmounts) != std::string::npos) interpolator->SetWarnings(0);
        interpolator->SetInitialized(1);
    }
}

// The start-up of the sub-models in its fixed order, one named step per
// group of modules; each step wires what the modules created so far take of
// one another.
void ModellApplication::CreateSubModels(int argc, char** argv)
{
    CreateCorrections();
    CreateEvapotranspirationAndSnow();
    CreateInterceptionAndSiltingUp();
    CreateUnsaturatedZone(argc, argv);
    // Surface routing, irrigation and groundwater on the soil model's
    // zones; with the soil model off they get none and stay off.
    const ZoneRankingView soilRanking = unsaturatedZone->GetZoneRanking();
    const bool soilOff = unsaturatedZone->GetModuleSwitch() == 0;
    CreateLateralFlow(soilRanking, soilOff);
    InitSubModelTracers();
    ReadTimeSteps();
    CreateRoutingAndRunoffRecord(soilRanking, soilOff);
    CreateOutputModules();
    if (tracerCount > 0) {
        basinTracerMass.Create(log, modelSettings.outputDirectory, tracerSettings, tracerCount,
                               soilTimeStep < kMinuteColumnBelow,
                               {{modulename::kIrrigation, irrigation.get()}, {"interception", interception.get()},
                                {"snow", snow.get()}, {"sealing", siltingUp.get()}, {"soil", unsaturatedZone.get()},
                                {"surface", surfaceRouting.get()}, {"groundwater", groundwater.get()},
                                {"rivers", routing.get()}});
        if (routing->GetModuleSwitch() <= 0 && runoffRecord) {
            basinTracerMass.SetUnroutedRunoff(runoffRecord.get(), soilRanking);
        }
    }
}

// Every module names the files it reads and writes; none of its outputs
// holds a byte yet. An output that is another file of the run stops the
// start-up here (frame/run_file_registry.h); then the outputs are created.
void ModellApplication::CheckAndCreateRunFiles()
{
    RunFileRegistry runFiles;
    RegisterRunFiles({controlFileName, internControlFileName, log, gridTable.get(), statisticsRegistry.data(),
                      kStatisticsRegistryCapacity, &modelSettings, unsaturatedZone->GetStorageFileName(),
                      &interpolators, {kModelLogName}},
                     runFiles);
    settings->RegisterFiles(runFiles);
    const RunModels models = {
        evapotranspiration.get(), snow.get(),        interception.get(), siltingUp.get(),
        unsaturatedZone.get(),    surfaceRouting.get(), irrigation.get(), groundwater.get(),
        routing.get(),            dataAssimilation.get()};
    RegisterModelFiles(models, runFiles);
    if (tracerCount > 0) basinTracerMass.RegisterFiles(runFiles);
    if (modelSettings.writeWaterAccount) RegisterWaterAccountPath(modelSettings.outputDirectory, runFiles);
    if (specialOutput) specialOutput->RegisterFiles(runFiles);
    runFiles.Check(log);
    CreateModelFiles(models, statisticsRegistry.data(), kStatisticsRegistryCapacity);
    if (modelSettings.writeWaterAccount) CreateWaterAccount();
    if (specialOutput) specialOutput->CreateFiles();
}

// The account over the soil model's subbasins (the runoff record's and the
// routing's), or the zone grid's without the soil model; a part per store
// whose sub-model is on, and the rivers, which take the runoff (or let it
// leave the basin without routing).
void ModellApplication::CreateWaterAccount()
{
    WaterCells cells = MakeBasinWaterCells(
        *gridTable, modelSettings,
        unsaturatedZone->GetModuleSwitch() != 0 ? &unsaturatedZone->GetZoneRanking() : nullptr);
    std::vector<std::string> parts;
    const auto part = [&](const char* name, teilmodellklasse* model) {
        if (model != nullptr && model->GetModuleSwitch() != 0) parts.emplace_back(name);
    };
    part(waterpart::kIrrigation, irrigation.get());
    part(waterpart::kInterception, interception.get());
    part(waterpart::kSnow, snow.get());
    part(waterpart::kSealing, siltingUp.get());
    part(waterpart::kSoil, unsaturatedZone.get());
    part(waterpart::kSurface, surfaceRouting.get());
    part(waterpart::kGroundwater, groundwater.get());
    parts.emplace_back(waterpart::kRivers);
    basinWaterAccount.Create(log, modelSettings.outputDirectory, soilTimeStep < kMinuteColumnBelow, std::move(cells),
                             parts,
                             {evapotranspiration.get(), irrigation.get(), interception.get(), snow.get(),
                              siltingUp.get(), unsaturatedZone.get(), surfaceRouting.get(), groundwater.get(),
                              routing.get(), dataAssimilation.get()});
    if (routing->GetModuleSwitch() <= 0 && runoffRecord) basinWaterAccount.SetUnroutedRunoff(runoffRecord.get());
}

void ModellApplication::CreateCorrections()
{
    int error = 0;

    // Tracer settings first: every sub-model below takes their records.
    startupStep = kTracerSection;
    tracerIni = factory->CreateTracerSettings(error, Common(), tracerCount, tracerSettings);
    Raise(error);
    tracerIni->SetInitialized(1);

    // Regional superposition (raises its own errors).
    startupStep = kRegionalSuperposition;
    regionalSuperposition = factory->CreateRegionalSuperposition(Common(), kRegionalSuperposition);

    // Precipitation correction, with the highest elevation of the basin.
    startupStep = modulename::kPrecipitationCorrection;
    precipitationCorrection =
        factory->CreatePrecipitationCorrection(error, Common(), interpolators, meteoNames, meteoCount);
    Raise(error);
    precipitationCorrection->SetMaxElevation(settings->GetGridMaximum());
    precipitationCorrection->SetInitialized(1);

    // Radiation correction.
    startupStep = kRadiationCorrection;
    radiationCorrection = factory->CreateRadiationCorrection(error, Common(), kRadiationCorrection);
    Raise(error);
    radiationCorrection->SetInitialized(1);
}

void ModellApplication::CreateEvapotranspirationAndSnow()
{
    int error = 0;

    // Evapotranspiration, on the corrected radiation.
    startupStep = kEvapotranspiration;
    evapotranspiration = factory->CreateEvapotranspiration(error, Common(), kEvapotranspiration);
    Raise(error);
    evapotranspiration->SetCorrectedRadiation(radiationCorrection->GetCorrectedRadiation());

    // Snow; evapotranspiration takes its solid storage and method and is
    // complete now.
    startupStep = kSnow;
    snow = factory->CreateSnowModel(error, Common(), kSnow);
    Raise(error);
    snow->SetRadiationCorrection(radiationCorrection->GetCorrectedRadiation());
    const SolidSnowStorage solidSnow = snow->GetSolidSnowStorage();
    evapotranspiration->SetSolidSnowStorage(solidSnow.grid, solidSnow.snowSwitch);
    evapotranspiration->SetSnowMethod(snow->GetMethod());
    evapotranspiration->SetInitialized(1);
}

void ModellApplication::CreateInterceptionAndSiltingUp()
{
    int error = 0;

    // Interception; its method decides whether it runs before snow.
    startupStep = kInterception;
    interception = factory->CreateInterception(error, Common(), kInterception);
    Raise(error);
    interceptionMethod = interception->GetModuleSwitch() > 0 ? interception->GetInterceptionMethod() : 0;
    interceptionFirst = interception->GetModuleSwitch() > 0 && interception->InterceptsBeforeSnow();
    if (interceptionFirst) {
        interception->SetRainSnowSplit(snow->GetTranszone(), snow->GetT0R());
        interception->SetSnowBelowCanopy(snow->IsActive());
    }
    snow->BindMeteoInputs(interceptionFirst);

    // Silting-up; its precipitation input follows where interception runs.
    startupStep = kSiltingUp;
    siltingUp = factory->CreateSiltingUp(error, Common(), kSiltingUp);
    Raise(error);
    siltingUp->SelectPrecipitationInput(interceptionFirst);
}

void ModellApplication::CreateUnsaturatedZone(int argc, char** argv)
{
    int error = 0;

    // Sub-steps of the soil, surface and groundwater solvers.
    startupStep = kSettingsStep;
    subSteps = settings->ReadGroundwaterSubsteps();

    // Unsaturated zone, with the river links of the process regions.
    startupStep = kUnsaturatedZone;
    unsaturatedZone =
        factory->CreateUnsaturatedZone(error, Common(), kUnsaturatedZone, settings->GetRiverLinkLists(), subSteps);
    Raise(error);
    unsaturatedZone->CalcDrainablePoreVolume();
    unsaturatedZone->SelectWaterInputGrid(interceptionFirst);

    // Dump options of the command line.
    dumpOptions = ReadDumpOptions(*log, argc, argv);
    const DumpOptions& d = dumpOptions;
    unsaturatedZone->SetDumpOptions(d.dumpMode, d.closeAfterDump, d.repairAfterDump, d.maxDumpFiles);

    // Lakes of evapotranspiration and snow.
    evapotranspiration->InitLakes(kLakeSection);
    snow->InitLakes(kLakeSection);

    // What snow takes of the soil model: heat transfer and layered snow.
    snow->SetHeatTransferActive(unsaturatedZone->IsHeatTransferActive());
    const bool layeredSnow = unsaturatedZone->IsLayeredSnowActive();
    // The snow layers let the cover's water through in the soil's columns,
    // after the interception has run: an interception after the snow model
    // would take the cover's outflow as well, and the columns would throw
    // its throughfall away.
    if (layeredSnow && interception->GetModuleSwitch() > 0 && !interceptionFirst) {
        fatal(*log, err::kLayeredSnowUnderInterception, "[interception_model] of ", controlFileName, ": method ",
              interceptionMethod, " takes the outflow of the snow model, which the layers of [LayeredSnowModel] ",
              "keep in the columns of the soil model; expected a method before the snow model ",
              "(11, 12, 21, 22, 31, 32), the interception off or [LayeredSnowModel] off");
    }
    SoilTableEntry* snowTypes = unsaturatedZone->GetLayeredSnowProperties();
    const double freshSnowOffset = unsaturatedZone->GetFreshSnowTempOffset();
    snow->BindLayeredSnowStack(layeredSnow, snowTypes, freshSnowOffset);
    // The water the soil lets into the snow layers is the water reaching the
    // ground: the sealing takes its direct runoff out of it.
    siltingUp->SplitSnowLayersInput(layeredSnow);
    snow->SetDumpOptions(d.dumpMode, d.closeAfterDump, d.repairAfterDump, d.maxDumpFiles);
}

void ModellApplication::CreateLateralFlow(const ZoneRankingView& soilRanking, bool soilOff)
{
    int error = 0;

    startupStep = kSurfaceRouting;
    surfaceRouting = factory->CreateSurfaceRouting(error, Common(), kSurfaceRouting, soilRanking, subSteps);
    Raise(error);
    if (soilOff) WarnIfSwitchedOnWithoutSoil(kSurfaceRouting);
    const DumpOptions& d = dumpOptions;
    surfaceRouting->SetDumpOptions(d.dumpMode, d.closeAfterDump, d.repairAfterDump, d.maxDumpFiles);

    startupStep = kIrrigation;
    irrigation = factory->CreateIrrigation(error, Common(), kIrrigation, soilRanking);
    Raise(error);
    if (soilOff) WarnIfSwitchedOnWithoutSoil(kIrrigation);
    startupStep = kGroundwater;
    groundwater = factory->CreateGroundwater(error, Common(), kGroundwater, soilRanking, subSteps);
    Raise(error);
    groundwater->WarnIfClosed(unsaturatedZone->GetSurfaceWaterInteraction());
    if (soilOff) WarnIfSwitchedOnWithoutSoil(kGroundwater);

    // Evapotranspiration's sub-steps; the soil model learns whether groundwater runs.
    evapotranspiration->SetSubSteps(subSteps);
    unsaturatedZone->SetGroundwaterFlag(groundwater->GetModuleSwitch() != 0 ? 1 : 0);
}

void ModellApplication::InitSubModelTracers()
{
    int error = 0;

    // Tracers, in this order; the initialised mark right after on
    // interception, silting-up, unsaturated zone and surface routing
    StatisticsRegistryEntry* registry = statisticsRegistry.data();
    const int capacity = kStatisticsRegistryCapacity;
    startupStep = kIrrigation;
    irrigation->InitTracers(error, tracerCount, tracerSettings, registry, capacity);
    Raise(error);
    startupStep = kSnow;
    snow->InitTracers(error, tracerCount, tracerSettings, registry, capacity);
    Raise(error);
    startupStep = kInterception;
    interception->InitTracers(error, tracerCount, tracerSettings, registry, capacity);
    Raise(error);
    interception->SetInitialized(1);
    startupStep = kSiltingUp;
    siltingUp->InitTracers(error, tracerCount, tracerSettings, registry, capacity);
    Raise(error);
    siltingUp->SetInitialized(1);
    startupStep = kGroundwater;
    groundwater->InitTracers(error, tracerCount, tracerSettings, registry, capacity);
    Raise(error);
    startupStep = kUnsaturatedZone;
    unsaturatedZone->InitTracers(error, tracerCount, tracerSettings, registry, capacity);
    Raise(error);
    unsaturatedZone->SetInitialized(1);
    startupStep = kSurfaceRouting;
    surfaceRouting->InitTracers(error, tracerCount, tracerSettings, registry, capacity);
    Raise(error);
    surfaceRouting->SetInitialized(1);
}

void ModellApplication::ReadTimeSteps()
{
    // Time steps. A routing step that does not divide the soil step
    // would never route (longer) or divide by zero (0 or less).
    startupStep = kUnsaturatedZone;
    soilTimeStep = unsaturatedZone->ReadModuleTimeStep("");
    routingTimeStep = unsaturatedZone->ReadModuleTimeStep(kRouting);
    settings->SetTimeStep(soilTimeStep);
    // The station records must follow one another by the model step.
    for (int i = 1; i <= meteoCount; ++i) interpolators[static_cast<size_t>(i)]->SetModelTimeStep(soilTimeStep);
    if (routingTimeStep <= 0 || routingTimeStep > soilTimeStep || soilTimeStep % routingTimeStep != 0) {
        fatal(*log, err::kRoutingTimeStep, "the routing time step of ", routingTimeStep,
              " minutes must be above 0 and divide the time step of ", soilTimeStep,
              " minutes of the unsaturated zone model");
    }

    teilmodellklasse* const modules[] = {radiationCorrection.get(), evapotranspiration.get(), snow.get(),
                                         interception.get(),        siltingUp.get(),          surfaceRouting.get(),
                                         irrigation.get(),          groundwater.get()};
    RequireModelStepIntervals(*log, controlFileName, modules, soilTimeStep, unsaturatedZone->GetModuleName());

    // The first routing sub-interval of the run and the last.
    const int shift = static_cast<int>(minToIntEnd);
    const int routingShift = static_cast<int>(minutesToInvEndRouting);
    firstRoutingInterval = BuildSubIntervalList(soilTimeStep, routingTimeStep, shift, routingShift, startDate).front();
    lastRoutingInterval = BuildSubIntervalList(soilTimeStep, routingTimeStep, shift, routingShift, endDate).back();
}

void ModellApplication::CreateRoutingAndRunoffRecord(const ZoneRankingView& soilRanking, bool soilOff)
{
    int error = 0;

    // Channel routing, on the soil model's zones (routing only: the settings').
    startupStep = kRouting;
    RoutingConstruction construction;
    construction.minutesToInvEndRouting = minutesToInvEndRouting;
    construction.soilTimeStep = soilTimeStep;
    construction.tracerCount = tracerCount;
    construction.tracers = tracerSettings;
    construction.ranking = routingOnly ? ZoneRankingView::Of(modelSettings) : soilRanking;
    construction.start = WithTimeOfDay(startDate, firstRoutingInterval);
    construction.end = WithTimeOfDay(endDate, lastRoutingInterval);
    // Routing only as well: the soil model's state-read switch decides
    // whether the routing starts from its state or from the start-up passes.
    construction.readFlag = unsaturatedZone->GetReadFlag();
    routing = factory->CreateRouting(error, Common(), kRouting, construction);
    Raise(error);
    if (soilOff && !routingOnly) WarnIfSwitchedOnWithoutSoil(kRouting);

    // Routing sub-intervals per soil step; then the runoff record on the
    // routing's zones and the hand-overs. The snow model ranks the same grid
    // also when the soil model is off: the glacier field holds its
    // subbasins too.
    routingSubIntervals = soilTimeStep / routingTimeStep;
    runoffRecord = std::make_unique<SubbasinRunoff>(tracerCount,
                                                    std::max(construction.ranking.zoneCount, snow->GetZoneCount()));

    WireRouting();
}

void ModellApplication::CreateOutputModules()
{
    int error = 0;

    // Special output.
    startupStep = kSpecialOutput;
    specialOutput = factory->CreateSpecialOutput(error, Common(), kSpecialOutput, subSteps);
    Raise(error);

    // What data assimilation takes of the routing: reservoirs and discharge statistics.
    startupStep = kRouting;
    if (routing->GetModuleSwitch() != 0) routing->CollectReservoirs(reservoirList);
    dischargeStatistics = routing->HasDischargeStatistics() ? routing->GetDischargeStatistics() : nullptr;

    // Data assimilation.
    startupStep = kDataAssimilation;
    dataAssimilation = factory->CreateDataAssimilation(error, Common(), kDataAssimilation, startDate, reservoirList,
                                                       dischargeStatistics, subSteps);
    Raise(error);
}

void ModellApplication::WireRouting()
{
    const int readFlag = unsaturatedZone->GetReadFlag();
    const bool surfaceRoutingOn = surfaceRouting->GetModuleSwitch() > 0;
    const bool routingOn = routing->GetModuleSwitch() > 0;

    // Surface routing takes the runoff record (it writes QD, QI and the
    // total, reads base flow and glacier runoff) and the soil model's
    // recessions.
    startupStep = kSurfaceRouting;
    if (surfaceRoutingOn) {
        if (!routingOnly) surfaceRouting->SetRunoffRecord(*runoffRecord);
        surfaceRouting->SetDirectflowRecession(unsaturatedZone->GetKelsqd());
        surfaceRouting->SetInterflowRecession(unsaturatedZone->GetKelsqi());
        surfaceRouting->ReadStorageContent(unsaturatedZone->GetStorageFileName(), readFlag);
        unsaturatedZone->SetSurfaceRoutingFlag(1);
    }

    // The soil model writes the rest of the record; the routing reads its
    // total (routing only: fills it from the runoff of a former run).
    if (!routingOnly) unsaturatedZone->SetRunoffRecord(*runoffRecord);
    if (routingOn) routing->SetRunoffRecord(*runoffRecord);

    // Lake grids of the routing, by where interception runs.
    startupStep = kRouting;
    routing->InitLakeGrids(interceptionFirst);
    // The lakes the routing models take the ponds of their cells; any other
    // lake cell's pond stays in the soil.
    unsaturatedZone->SetRoutedLakes(routingOn ? routing->LakeCodes() : std::vector<int>{});

    // An active routing starts, takes the surface-water table and the river
    // exchange (shared with groundwater) and reads its storage content.
    if (routingOn) {
        routing->InitRouting();
        ZoneRecord* surfaceWater = irrigation->GetSurfaceWaterTable();
        routing->SetSurfaceWaterTable(surfaceWater, irrigation->GetSurfaceWaterDemand());
        groundwater->SetRiverExchangeRecords(unsaturatedZone->GetRiverExchangeRecords());
        routing->SetRiverflowTable(unsaturatedZone->GetRiverExchangeRecords());
        routing->ReadStorageContent(unsaturatedZone->GetStorageFileName(), readFlag);
        routing->SetInitialized(1);
    }

    // Irrigation takes the routing's water.
    startupStep = kIrrigation;
    irrigation->SetRiverflowTable(unsaturatedZone->GetRiverExchangeRecords());
    irrigation->InitTracerStorage();
    double** riverWater = routing->GetMaxIrrig();
    double** reservoirWater = routing->GetMaxIrrigFromReservoirs();
    irrigation->SetMaxIrrigation(riverWater, reservoirWater);
    irrigation->SetRoutingTarget(routing->GetRoutingTarget());
    irrigation->SetAbfrel(routing->GetAbfrel());
    irrigation->SetInitialized(1);

    startupStep = kGroundwater;
    groundwater->SetInitialized(1);

    // An active snow model writes the record's glacier runoff and reads its
    // storage content.
    startupStep = kSnow;
    if (snow->GetModuleSwitch() > 0) {
        snow->SetRunoffRecord(*runoffRecord);
        snow->ReadStorageContent(unsaturatedZone->GetStorageFileName(), readFlag);
        snow->SetInitialized(1);
    }
}

void ModellApplication::WarnIfSwitchedOnWithoutSoil(const std::string& moduleName)
{
    ::WarnIfSwitchedOnWithoutSoil(*log, internControlFileName, moduleName);
}

void WarnIfSwitchedOnWithoutSoil(DiagStream& log, const std::string& controlFile, const std::string& moduleName)
{
    ControlFile file;
    if (!file.TryOpen(controlFile)) return;
    if (!file.SeekSection(nullptr, "[" + moduleName + "]", SectionLookup::Optional)) return;
    int moduleSwitch = 0;
    std::string rest;
    if (file.TryReadValue("%d", moduleSwitch, rest) == 1 && moduleSwitch != 0) {
        log << "WARNING: module " << moduleName
            << " is switched on but stays inactive because the unsaturated zone model is off" << kEndEntry;
    }
}

std::array<std::atomic<int>*, kFpeFlagCount> ModellApplication::FpeFlags()
{
    const auto flag = [](teilmodellklasse* model) { return model != nullptr ? &model->FpeFlag() : nullptr; };
    return {flag(unsaturatedZone.get()), flag(radiationCorrection.get()), flag(evapotranspiration.get()),
            flag(snow.get()),            flag(interception.get()),        flag(irrigation.get()),
            flag(groundwater.get()),     flag(routing.get())};
}
