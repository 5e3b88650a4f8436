// The unsaturated zone's model step: what the application calls at the start
// of a step, in each of its sub-intervals and at its end, the choice of the
// soil's water input, the tracers' set-up and release, the end of the run
// and the model's section of the state file.
#include <algorithm>
#include <cstdio>
#include <omp.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "frame/c_file.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/model_error.h"
#include "frame/parallel.h"
#include "frame/signals.h"
#include "frame/state_file.h"
#include "frame/string_helpers.h"
#include "tables/soil_table.h"
#include "unsatzone/iteration_log.h"
#include "unsatzone/storage_content_kernels.h"
#include "unsatzone/time_step_kernels.h"
#include "unsatzone/unsatzon.h"
#include "unsatzone/unsatzon_state_kernels.h"

namespace {

// Grids of other modules looked up here that no shared header names.
constexpr const char* kMaxPondingStorage = gridname::kMaxPondingStorage;
constexpr const char* kDrainageDepth = "drainage_depth";
constexpr const char* kStorageCoefficient = "gw_storage_coeff_1";
// Iteration notes every solver thread has room for from the start.
constexpr std::size_t kNotesPerThread = 1024;

// The step's output entries in their order: grid (true) or stack (false).
struct OutputEntry {
    const char* name;
    bool grid;
};
constexpr OutputEntry kLeadingOutputs[] = {
    {gridname::kSoilWaterTop, true}, {"SB_2_grid", true},          {"ROOTgrid", true},
    {"theta", false},                {"hydraulic_heads", false},   {"geodetic_heads", false},
    {"q_down", false},               {gridname::kGroundwaterDistance, true}, {"Theta_in_GWLEVEL", true},
    {gridname::kGroundwaterRecharge, true},  {"macropore_infiltration", true},
};
constexpr const char* kSubstepsGrid = "number_of_substeps";
constexpr const char* kTrailingGrids[] = {"Capillar_Uprise",     "Percolation",           "groundwater_level",
                                          "infiltration_excess", "infiltration_saturation", gridname::kDirectflow,
                                          gridname::kInterflow,          gridname::kBaseflow};

std::string Numbered(const char* name, int number) { return std::string(name) + std::to_string(number); }

// The state section of the subbasins' runoff: their parameters, flow-time
// zones and storages of water and every tracer.
uzstate::StorageSection CollectStorageSection(const SubmodelZoneRanking& ranking, const SubbasinParameters& subbasins,
                                              RunoffConcentration& runoff, int tracerCount, double timeStep)
{
    uzstate::StorageSection section;
    const std::size_t S = static_cast<std::size_t>(ranking.zoneCount);
    section.timeStep = timeStep;
    section.codes.assign(S + 1, 0);
    for (std::size_t s = 1; s <= S; ++s) section.codes[s] = ranking.records[s].zoneCode;
    section.kelsqd = subbasins.kelsqd;
    section.kelsqi = subbasins.kelsqi;
    section.density = subbasins.channelDensity;
    section.kelsqlat = subbasins.inverseKelsqlat;
    section.baseflowMax = subbasins.baseflowReduction;
    section.snowFraction = subbasins.snowRunoffFraction;
    section.tracers = tracerCount;
    section.stores.assign(static_cast<std::size_t>(tracerCount) + 1, std::vector<uzstate::SubbasinStore>(S + 1));
    for (int t = 0; t <= tracerCount; ++t) {
        for (int s = 1; s <= static_cast<int>(S); ++s) {
            uzstate::SubbasinStore& store = section.stores[static_cast<std::size_t>(t)][static_cast<std::size_t>(s)];
            store.qd = runoff.DirectRunoffZones(t, s);
            store.qi = runoff.InterflowZones(t, s);
            store.QDd = runoff.StorageOutflowQD(t, s);
            store.QIi = runoff.StorageOutflowQI(t, s);
        }
    }
    return section;
}

// The basin's mean soil water at the start or end ("start", "end") of the
// run, split into the open and the glacierized part of the cells, in the
// model log of this process; the cells' sums in row order.
void AppendMeanSoilWater(const SoilCells& cells, double*** theta, int L, double** relCellArea, double** glacier,
                         const char* when)
{
    double openWater = 0.0;
    double glacierWater = 0.0;
    double openArea = 0.0;
    double glacierArea = 0.0;
    const auto counted = [&](int r, int c) { return cells.Contains(r, c) && cells.zone[r][c] > 0.0; };
    ForMaskedCells(cells.nrows, cells.ncols, counted, [&](int r, int c) {
        const SoilTableEntry& soil = cells.SoilOf(r, c);
        const double d = glacier != nullptr ? std::clamp(glacier[r][c], 0.0, 1.0) : 0.0;
        const double u = 1.0 - d;
        openWater += u * ColumnWater(soil, L, theta[r][c]);
        glacierWater += d * ColumnWaterSaturated(soil, L);
        if (relCellArea != nullptr) {
            const double w = relCellArea[r][c];
            openArea += w * u + d;
            glacierArea += w * d + u;
        } else {
            openArea += 1.0;
            glacierArea += 1.0;
        }
    });
    if (cells.processRank != 0) return;
    const double open = openWater / openArea;
    const double glacierMean = glacierWater / glacierArea;
    char name[32];
    std::snprintf(name, sizeof name, "modell_%d.log", cells.processRank);
    CFile file = OpenCFile(name, "a+");
    if (!file) return;
    std::fprintf(file.get(), "mean soil water content for all cells at model-%s: %f m^3/m^2\n", when,
                 open + glacierMean);
    std::fprintf(file.get(),
                 "mean soil water content for unglacierized or only partly unglacierized cells at model-%s: %f "
                 "m^3/m^2\n",
                 when, open);
    std::fprintf(file.get(), "mean soil water content for partly or completely glacierized cells at model-%s: %f "
                             "m^3/m^2\n",
                 when, glacierMean);
}

[[noreturn]] void StorageContentMismatch(DiagStream* log, const std::string& label, double current, double stored)
{
    fatal(log, err::kStorageContent, "error in storage file content reading ", label,
          ":\nvalue in actual control is:   ", current, "\nbut value in storage file is: ", stored, "\nOrvan throws...");
}

}  // namespace

// ------------------------------------------------------------ tracers

void unsatzonmodellklasse::InitTracers(int& error, int count, TracerSettings* settings,
                                       StatisticsRegistryEntry* /*registry*/, int /*capacity*/)
{
    error = 0;
    if (!IsActive()) return;
    try {
        // With river-link cells of the ordered pass tracers are refused.
        if (count > 0) surfaceWater.RefuseTracers(parameters.surfaceWaterInteraction, count);
        tracerCount = std::max(count, 0);
        tracerSettings = settings;
        SoilTracers::Setup s;
        s.cells = Cells();
        s.layers = layerCount;
        s.readStacks = parameters.readgrid == 1;
        s.ranking = &ranking;
        s.relCellArea = relCellArea;
        s.outputDirectory = outputDirectory;
        s.theta = theta;
        s.groundwaterLevel = groundwaterLevel;
        s.baseflow = baseflow;
        s.waterInput = waterInput;
        s.pond = pondingStorage;
        s.cellsize = cellsize;
        s.pointFiles = controlPoint.IsActive();
        s.pumping = irrigationTable != nullptr;
        s.controlRow = parameters.controlRow;
        s.controlColumn = parameters.controlColumn;
        // The statistics enter the model's registry, the one the application hands here.
        tracers.Init(s, settings, count);
        InitRiverExchange();
        tracers.BindGroundwater(groundwaterFlag != 0);
        InitRunoff(tracerCount);
        tracers.SetStartConcentrations(subbasinCells, runoff);
        if (parameters.readgrid == 1) ReadStorageContent();
    } catch (const ModelError& e) {
        error = e.code;
    } catch (...) {
        error = err::kForeignException;
    }
}

TracerMass unsatzonmodellklasse::ReportTracerMass(int tracer) { return tracers.Report(tracer); }

void unsatzonmodellklasse::StartTracerMass()
{
    if (IsActive() && tracers.IsActive()) tracers.StartAccount(subbasinCells);
}

void unsatzonmodellklasse::FreeTracers()
{
    std::optional<ModelError> failure;
    try {
        tracers.Release(binding);
    } catch (const ModelError& e) {
        failure = e;
    }
    tracerCount = 0;
    tracerSettings = nullptr;
    if (failure) throw *failure;
    runoff = RunoffConcentration{};
    surfaceWater.Release();
}

void unsatzonmodellklasse::InitRiverExchange()
{
    if (groundwaterFlag == 0) return;
    surfaceWater.BindRiverGrids(parameters.surfaceWaterInteraction, Cells(), ranking);
    CreateStatistic(parameters.statistics[kStatRiverInfiltration], "re-infiltration from rivers [mm per Zone]", 7);
    CreateStatistic(parameters.statistics[kStatRiverExfiltration],
                    "base flow (exfiltration into rivers, only with gw-module active) [mm per Zone]", 7);
    surfaceWater.RegisterRiverGrids(Cells(), parameters.grids[kGridRiverInfiltration],
                                    parameters.grids[kGridRiverExfiltration], subSteps, tracerCount, cellsize);
}

void unsatzonmodellklasse::prepareMPIReinfiltration()
{
    if (!IsActive() || parameters.surfaceWaterInteraction < 2) return;
    surfaceWater.RefuseTracers(parameters.surfaceWaterInteraction, tracerCount);
}

// ------------------------------------------------------------ wiring

void unsatzonmodellklasse::SelectWaterInputGrid(bool interceptionRunsFirst)
{
    if (!IsActive() || waterInput != nullptr) return;
    const std::string throughfall = Numbered(gridname::kThroughfall, 0);
    const int index = interceptionRunsFirst
                          ? RequireOneOfThreeGrids(gridname::kSnowcoverOutflow, throughfall, inputname::kPrecipitation)
                          : RequireOneOfThreeGrids(throughfall, gridname::kSnowcoverOutflow, inputname::kPrecipitation);
    waterInput = (*gridTable)[index].data;
    waterInputName = (*gridTable)[index].gridName.value_or("");
}

// ------------------------------------------------------------ the step

void unsatzonmodellklasse::StartTimeStep(const ModelDate& date, int /*subStep*/)
{
    if (!IsActive()) return;
    if (!regionsLookedUp) {
        const int index = FindGrid(gridname::kMPIRegions, true);
        processRegionGrid = index > 0 ? (*gridTable)[index].data : nullptr;
        regionsLookedUp = true;
    }
    stepDate = date;
    WarnNegativeWaterInput(date);
    LogTimeStep(date.minute, date.hour, date.day, date.month, date.year, std::nullopt, featureTag);
    StartStepRunoff();
}

// A negative water input (a sign slip in a station file, say) is no water
// the soil can take: the columns take it as 0 (SolveCellColumn). The first
// step that holds one in a domain cell says so once; later steps are not
// scanned. Until then the scan runs every step, on the calling thread: a
// pass over the grid without a branch per cell is bound by the memory, on
// the whole valley about as fast on one thread as on the team, and the
// team's wake-up and wait for its last thread came on top. The zone grid is
// read only for a row that holds a negative value, so a step without one
// reads one grid, not two.
void unsatzonmodellklasse::WarnNegativeWaterInput(const ModelDate& date)
{
    if (negativeInputWarned || waterInput == nullptr) return;
    bool negative = false;
    double* const* const input = waterInput;
    double* const* const zones = zoneGrid;
    const double outside = nodata;
    ForRowExtents(firstRow, lastRow, ExtentsOrWholeRows(rowExtents, nrows, ncols, solverRows),
                  [&](int row, int firstColumn, int lastColumn) {
                      if (negative) return;
                      const double* const in = input[row];
                      bool any = false;
                      for (int c = firstColumn; c <= lastColumn; ++c) any |= in[c] < 0.0;
                      // Only a row with a negative value reads the zones.
                      if (any && zones != nullptr) {
                          const double* const zone = zones[row];
                          any = false;
                          for (int c = firstColumn; c <= lastColumn; ++c) any |= (in[c] < 0.0) & (zone[c] != outside);
                      }
                      negative = any;
                  });
    if (!negative) return;
    negativeInputWarned = true;
    *log << "WARNING: in " << moduleName << " the water input \"" << waterInputName
         << "\" is negative in cells of the step of " << MessageDateText(date)
         << "; the soil takes such values as 0 (said once per run)" << kEndEntry;
}

// The solver's binding (the columns' grids, then each component's slice in
// a fixed order) and the solver with room for its notes; at the first
// sub-interval.
void unsatzonmodellklasse::BindColumnSolver()
{
    unsatkernels::ColumnGridBinding& b = binding;
    BindColumnGrids(b);
    surfaceWater.BindSolver(b, groundwaterFlag != 0, nrows, ncols, processRank);
    arcVeg.BindSolver(b);
    b.elevation = (*gridTable)[2].data;
    controlPoint.BindSolver(b, layerGrids, responseUnits.IsActive(), heat.Temperature(),
                            heat.Parameters().Written());

    heat.BindSolver(b, HeatColumns());
    layeredSnow.BindSolver(b, heat);
    b.sealing = siltingUp;
    b.sealingKind = siltingUp == nullptr        ? unsatkernels::SealingGrid::None
                    : siltingUpIsSurfaceStore ? unsatkernels::SealingGrid::SurfaceStore
                                              : unsatkernels::SealingGrid::DirectRunoff;
    b.sealingRunsOff = layeredSnow.IsActive() && heat.IsActive();
    // The sealing (on: its direct runoff grid exists) splits the layers'
    // input when layered snow runs (the application wires both).
    b.sealingSplitsSnowInput = b.snow != nullptr && b.sealingKind == unsatkernels::SealingGrid::DirectRunoff;
    const int snowLayers = b.snow != nullptr ? b.snow->m : 0;
    tracers.BindSolver(b, flowTimes != nullptr && !surfaceRouting ? flowTimes : nullptr, groundwaterFlag != 0);
    solver = std::make_unique<unsatkernels::ColumnGridSolver>(layerCount, omp_get_max_threads(), snowLayers,
                                                              tracerCount);
    solver->ReserveNotes(kNotesPerThread);
    iterationNotes.reserve(kNotesPerThread);
    SoilDumpMode::Setup dump;
    dump.layers = layerCount;
    dump.landuseLayers = landuseLayerCount;
    dump.heat = heat.IsActive();
    dump.snow = layeredSnow.IsActive() && layeredSnow.Grids().solid != nullptr ? &layeredSnow.Grids() : nullptr;
    dump.soilTypes = soilTypes;
    dump.landuse = &layerGrids;
    dump.airTemperature = heat.AirTemperature();
    dump.nodata = nodata;
    dump.processRank = processRank;
    dump.outputDirectory = outputDirectory;
    dumpMode.BindSolver(binding, *solver, dump);
}

// The columns' own grids of the solver's binding.
void unsatzonmodellklasse::BindColumnGrids(unsatkernels::ColumnGridBinding& b)
{
    const auto optional = [&](const std::string& name) -> double** {
        const int index = FindGrid(name, false);
        return index > 0 ? (*gridTable)[index].data : nullptr;
    };
    b.firstRow = firstRow;
    b.lastRow = lastRow;
    b.extents = ExtentsOrWholeRows(rowExtents, nrows, ncols, solverRows);
    b.n = layerCount;
    b.nodata = nodata;
    b.zone = zoneGrid;
    b.soilTypes = soilTypes;
    b.soils = soilTable;
    b.rankOfZone = &ranking.codeToIndex;
    b.baseflowQ0 = &subbasins.baseflowReduction;
    b.inverseRecession = &subbasins.inverseKelsqlat;
    b.baseflowFromGroundwater = groundwaterFlag != 0;
    b.theta = theta;
    b.heads = hydraulicHeads;
    b.geodetic = geodeticHeads;
    b.qDown = fluxDown;
    b.qDownGrid = optional("q_down");
    b.qDownExtGrid = optional(gridname::kQDownExt);
    b.waterInput = waterInput;
    b.potEvaporation = potentialEvaporation;
    b.glacier =
        uzstep::DynamicGlacierExtent(optional(gridname::kGlacierizedCells), optional(gridname::kGlacierizedCellsOld));
    b.groundwaterDistance = groundwaterDistance;
    b.groundwaterLevel = groundwaterLevel;
    b.thetaAtGroundwater = thetaAtGroundwater;
    b.pond = pondingStorage;
    b.maxPond = maxPondingStorage;
    b.landuseLayers = std::min(landuseLayerCount, unsatkernels::kMaxLanduseLayers);
    b.landuseTable = landuseTable;
    for (int i = 1; i <= b.landuseLayers; ++i) {
        const LanduseLayerGrids& g = layerGrids[static_cast<std::size_t>(i)];
        auto& l = b.landuse[i];
        l.landuse = g.landuse;
        l.potTranspiration = g.potentialTranspiration;
        l.coverage = optional(Numbered(gridname::kVegetationCoverageDegree, i));
        l.rootDepth = g.rootDepth;
        l.realTranspiration = g.realTranspiration;
    }
    b.directflow = optional(gridname::kDirectflow);
    b.interflow = optional(gridname::kInterflow);
    b.baseflow = baseflow;
    b.stepBaseflow = optional(gridname::kStepBaseflow);
    b.realTranspiration0 = layerGrids[0].realTranspiration;
    b.realEvaporation = realEvaporation;
    b.infiltrationExcess = optional("infiltration_excess");
    b.totalInfiltration = optional("total_infiltration");
    b.recharge = optional(gridname::kGroundwaterRecharge);
    b.percolation = optional("Percolation");
    b.capillaryRise = optional("Capillar_Uprise");
    b.macropore = optional("macropore_infiltration");
    b.substeps = optional(kSubstepsGrid);
    b.rootZoneTheta = rootZoneTheta;
    b.rootZoneSuction = rootZoneSuction;
    b.profileWater = optional("SB_2_grid");
    b.rootDepth = optional("ROOTgrid");
    b.storageCoefficient = optional(kStorageCoefficient);
    b.etr2etp = optional(gridname::kEtrToEtp);
    b.drainage = optional("drainage_flow");
    b.snowSolid = snowStorageSolid;
    b.snowRunoffFraction = &subbasins.snowRunoffFraction;
    if (parameters.Drainage()) {
        b.drainageLevel = drainageLevel;
        b.drainageDistance = drainageDistance;
    }
    if (parameters.Clay()) {
        b.clayDepth = clayDepth;
        b.clayKsat = parameters.kSatClay;
    }
    b.cellSize = cellsize;
    b.irrigationHigh = irrigationTable != nullptr ? irrigationHigh : nullptr;
    b.irrigation = optional(gridname::kIrrigationAmounts);
    b.irrigationCodes = irrigationTable != nullptr ? irrigationCodes : nullptr;
    b.irrigationTable = irrigationTable;
    responseUnits.BindSolver(b);
}

void unsatzonmodellklasse::RunSubInterval(const ModelDate& date, int subStep)
{
    if (!IsActive()) return;
    if (!solver) BindColumnSolver();
    binding.runoffToSurface = surfaceRouting;
    unsatkernels::ColumnGridSettings settings;
    settings.subInterval = subStep;
    settings.methode = parameters.methode;
    settings.moduleStepMinutes = static_cast<int>(timeStep);
    settings.subIntervals = std::max(subSteps, 1);
    settings.minStep = parameters.dParameterMinStep;
    settings.iteration.maxError = tuning.max_error;
    settings.iteration.maxIterations = tuning.max_iterations;
    heat.StartSubInterval(date);
    controlPoint.ClearCapture();
    dumpMode.StartSubInterval();
    // The booking reads the cells as the loop leaves them: beside the loop
    // unless something changes them after it (the ordered pass, the
    // glacierized cells' temperature profiles, the response units' copy).
    const bool bookBeside =
        parameters.surfaceWaterInteraction <= 1 && binding.orderedMask == nullptr && binding.heat == nullptr &&
        !responseUnits.IsActive();
    try {
        if (bookBeside) {
            BookSubInterval(&settings);
        } else {
            solver->SolveColumns(binding, settings, iterationNotes);
            if (parameters.surfaceWaterInteraction > 1) {
                surfaceWater.SolveOrderedPass(*solver, binding, settings, iterationNotes);
            }
        }
    } catch (const ModelError&) {
        // Close after dump: the dump that ended the loop is still written.
        dumpMode.Write(date);
        throw;
    }
    dumpMode.Write(date);
    if (solver->DroppedNotes() > 0 && log != nullptr) {
        *log << "WARNING: " << solver->DroppedNotes() << " iteration notes of " << moduleName
             << " in this sub-interval found no room and are not in the model log" << kEndEntry;
    }
    if (processRank == 0) {
        char name[32];
        std::snprintf(name, sizeof name, "modell_%d.log", processRank);
        AppendIterationNotes(log, name, static_cast<int>(date.day), static_cast<int>(date.month),
                             static_cast<int>(date.hour), iterationNotes);
    }
    if (!bookBeside) FinishSubIntervalRunoff();
    controlPoint.AddRecords(date);
    tracers.AddPointRecords(date);
}

void unsatzonmodellklasse::WriteStepOutput()
{
    const auto grid = [&](const char* name) {
        if (const int index = FindGrid(name, false); index > 0) WriteStatisticGrids(index, 1, 0);
    };
    const auto stack = [&](const char* name) {
        if (const int index = FindGrid(name, false); index > 0) WriteGridEntry(index);
    };
    for (const OutputEntry& e : kLeadingOutputs) e.grid ? grid(e.name) : stack(e.name);
    if (parameters.methode == UnsatzonMethod::DynamicStep) grid(kSubstepsGrid);
    for (const char* name : kTrailingGrids) grid(name);
    if (groundwaterFlag != 0) {
        grid("river_infiltration");
        grid("river_exfiltration");
    }
    if (FindGrid(kMaxPondingStorage, false) > 0) grid(gridname::kPondingStorage);
    if (FindGrid(kDrainageDepth, false) > 0) grid("drainage_flow");
    heat.WriteOutput();
    layeredSnow.WriteOutput(heat.Parameters());
    arcVeg.WriteOutput();
}

void unsatzonmodellklasse::FinishTimeStep(const ModelDate& date, int /*subStep*/)
{
    if (!IsActive()) return;
    stepDate = date;
    RunArcVegCore(date);
    surfaceWater.RollRecords();
    FinishStepRunoff();
    SoilTracers::StepEnd end;
    end.formTotals = processRank == 0;
    end.surfaceRouting = surfaceRouting;
    if (runoffRecord != nullptr && runoffRecord->HasWriter(SubbasinRunoff::kGlacier)) {
        end.glacierValues = runoffRecord->Rows(SubbasinRunoff::kGlacier);
    }
    tracers.FinishStep(subbasinCells, stepDate, end);
    if (runoffRecord != nullptr) runoff.Publish(*runoffRecord, !surfaceRouting);
    WriteStepOutput();
    fieldCapacity.Update(Cells());
}

// ------------------------------------------------------------ end of the run

void unsatzonmodellklasse::RegisterFiles(RunFileRegistry& files) const
{
    if (!IsActive()) return;
    controlPoint.Files().RegisterFiles(files);
    tracers.RegisterFiles(files);
}

void unsatzonmodellklasse::CreateFiles()
{
    if (!IsActive()) return;
    controlPoint.MutableFiles().WritePendingHeaders(*log);
    tracers.WritePendingHeaders();
}

void unsatzonmodellklasse::FlushPointFiles()
{
    if (!IsActive()) return;
    controlPoint.FlushAll();
    tracers.FlushPointFiles();
    using namespace uzstep;
    static constexpr StatisticRole kFlushOrder[] = {
        kRoleDirectRunoff,      kRoleInterflow,         kRoleBaseflow,      kRoleRiverInfiltration,
        kRoleRiverExfiltration, kRoleTotalRunoff,       kRoleRootZoneMoisture, kRoleProfileMoisture,
        kRoleGlacierResizing,   kRoleRootDepth,         kRoleGroundwaterLevel, kRoleRecharge,
        kRoleTotalInfiltration, kRoleMacropores,        kRoleSubsteps,      kRoleInfiltrationExcess,
        kRolePonding,           kRoleDrainage,          kRoleThawDepth,
    };
    for (StatisticRole role : kFlushOrder) {
        if (zonalstatistic* file = stepStatistics.files[role]; file != nullptr) file->Flush();
    }
    tracers.FlushStatistics();
}

void unsatzonmodellklasse::LogSoilWaterAtStart()
{
    const int L = layerCount;
    const int row = parameters.controlRow;
    const int column = parameters.controlColumn;
    const auto append = [&](const char* format, auto... values) {
        char name[32];
        std::snprintf(name, sizeof name, "modell_%d.log", processRank);
        CFile file = OpenCFile(name, "a+");
        if (file) std::fprintf(file.get(), format, values...);
    };
    if (row >= 1 && column >= 1 &&
        (processRegionGrid == nullptr || static_cast<int>(processRegionGrid[row][column]) == processRank) &&
        zoneGrid[row][column] != nodata) {
        const double water = 1000.0 * ColumnWater(Cells().SoilOf(row, column), L, theta[row][column]);
        append("soil water content (for control point r=%d c=%d) at model-start: %f mm\n", row, column, water);
    }

    AppendMeanSoilWater(Cells(), theta, L, relCellArea, glacierFraction, "start");
}

void unsatzonmodellklasse::LogSoilWaterAtEnd()
{
    char name[32];
    std::snprintf(name, sizeof name, "modell_%d.log", processRank);
    const auto append = [&](const char* format, auto... values) {
        CFile file = OpenCFile(name, "a+");
        if (file) std::fprintf(file.get(), format, values...);
    };
    const int L = layerCount;
    const int row = parameters.controlRow;
    const int column = parameters.controlColumn;
    if (row > 0 && column > 0 && (processRegionGrid == nullptr ||
                                  static_cast<int>(processRegionGrid[row][column]) == processRank)) {
        const double water = 1000.0 * ColumnWater(Cells().SoilOf(row, column), L, theta[row][column]);
        append("(mpi_rank %d) soil water content (control point r=%d c=%d) at model-end: %f mm\n", processRank, row,
               column, water);
    }
    const auto grid = [&](const char* name) -> double** {
        const int index = FindGrid(name, false);
        return index > 0 ? (*gridTable)[index].data : nullptr;
    };
    double** const glacier =
        uzstep::DynamicGlacierExtent(grid(gridname::kGlacierizedCells), grid(gridname::kGlacierizedCellsOld));
    AppendMeanSoilWater(Cells(), theta, L, relCellArea, glacier, "end");
}

void unsatzonmodellklasse::FinishModel(bool append)
{
    std::optional<ModelError> stateFailure;
    if (IsActive()) {
        if (FindGrid(kMaxPondingStorage, false) > 0) {
            if (const int index = FindGrid(gridname::kPondingStorage, false); index > 0) WriteStatisticGrids(index, 1, 0);
        }
        if (IsInitialized() != 0) {
            try {
                WriteStorageContent(append);
            } catch (const ModelError& e) {
                stateFailure = e;
            }
        }
        if (soilTable != nullptr && soilEntries >= 1) layerCount = soilTable[1].layers;
        if (IsInitialized() != 0 && theta != nullptr) LogSoilWaterAtEnd();
        if (controlPoint.IsActive()) {
            try {
                controlPoint.FlushAll();
            } catch (const ModelError& e) {
                if (!stateFailure) stateFailure = e;
            }
        }
        FreeTracers();
        solver.reset();
        ReleaseGrids();
    }
    DeleteModule();
    if (stateFailure) throw *stateFailure;
}

// ------------------------------------------------------------ state section
//
// Written once at the end of a run that was initialised (into the output
// directory; created or truncated, or appended when the routing wrote its
// section first), read once at start-up with readgrid 1 (from the initial-
// state directory). SIGINT is ignored while the file is written. The text
// and the checks are in
// unsatzone/storage_content_kernels.h; here the file, the log and the codes:
//   64  "FATAL: error opening storage content file <path>"
//   71  "FATAL: error locking for the section [unsatzon_model_v2] or
//       [unsatzon_model] in <path>", or a stored value that disagrees with
//       the control file ("error in storage file content reading <label>"),
//       or a value no state can hold (the same words, the label, the line
//       and the value)
//   26  the file cannot be opened for writing; 18 a write fails; 27 the
//       close fails. These three are thrown after the module has released
//       everything, so the run ends with the code instead of success.

void unsatzonmodellklasse::WriteStorageContent(bool append)
{
    const std::string path = statefile::WritePath(outputDirectory, parameters.storageFile);
    const std::string text =
        uzstate::FormatStorageSection(CollectStorageSection(ranking, subbasins, runoff, tracerCount, timeStep));
    // A Ctrl-C must not cut the section short: it is lost while the file is
    // open, and the handler in force before is back once it is closed.
    SigintGuard guard;
    std::FILE* file = std::fopen(path.c_str(), statefile::WriteMode(append));
    if (file == nullptr) fatal(log, err::kGridOpenWrite, "error opening ", path);
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
    if (!written) {
        std::fclose(file);
        WriteError(path, err::kWriteError);
    }
    if (std::fclose(file) != 0) fatal(log, err::kGridCloseWrite, "error closing ", path);
}

void unsatzonmodellklasse::ReadStorageContent()
{
    const std::string path = statefile::ReadPath(initialStateDirectory, parameters.storageFile);
    std::ifstream in(path, std::ios::binary);
    if (!in) fatal(log, err::kStorageContentOpen, "error opening storage content file ", path);
    std::stringstream text;
    text << in.rdbuf();

    uzstate::StorageSection section = CollectStorageSection(ranking, subbasins, runoff, tracerCount, timeStep);
    const uzstate::ReadResult result = uzstate::ReadStorageSection(text.str(), section);
    if (result.oldSection && log != nullptr) {
        *log << "INFORMATION: couldn't find section [unsatzon_model_v2], looking now for [unsatzon_model] in " << path
             << kEndEntry;
    }
    switch (result.outcome) {
    case uzstate::ReadOutcome::NoSection:
        fatal(log, err::kStorageContent, "error locking for the section [unsatzon_model_v2] or [unsatzon_model] in ",
              path);
    case uzstate::ReadOutcome::Mismatch:
        StorageContentMismatch(log, result.label, result.current, result.stored);
    case uzstate::ReadOutcome::BadValue:
        fatal(log, err::kStorageContent, "error in storage file content reading ", result.label, " in line ",
              result.line, " of ", path, ": ", result.stored,
              " is no value the state can hold (a finite time step above 0, water values of 0 or more)");
    case uzstate::ReadOutcome::Read:
        break;
    }
    for (int t = 0; t <= tracerCount; ++t) {
        for (int s = 1; s <= ranking.zoneCount; ++s) {
            uzstate::SubbasinStore& store = section.stores[static_cast<std::size_t>(t)][static_cast<std::size_t>(s)];
            runoff.DirectRunoffZones(t, s) = std::move(store.qd);
            runoff.InterflowZones(t, s) = std::move(store.qi);
            runoff.StorageOutflowQD(t, s) = store.QDd;
            runoff.StorageOutflowQI(t, s) = store.QIi;
        }
    }
}
