// The unsaturated zone's model step: what the application calls at the start
// of a step, in each of its sub-intervals and at its end, the choice of the
// soil's water input, the runoff arrays without tracers, the stops of what
// this build does not model, and the end of the run.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <omp.h>
#include <optional>
#include <string>

#include "frame/c_file.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/model_error.h"
#include "frame/parallel.h"
#include "tables/soil_table.h"
#include "unsatzone/iteration_log.h"
#include "unsatzone/unsatzon.h"
#include "unsatzone/unsatzon_state_kernels.h"

namespace {

// Grids of other modules looked up here that no shared header names.
constexpr const char* kSnowcoverOutflow = gridname::kSnowcoverOutflow;
constexpr const char* kGroundwaterHead = "gw_head_1";
constexpr const char* kMaxPondingStorage = "max_ponding_storage";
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
    {"q_down", false},               {"groundwater_distance", true}, {"Theta_in_GWLEVEL", true},
    {"groundwater_recharge", true},  {"macropore_infiltration", true},
};
constexpr const char* kSubstepsGrid = "number_of_substeps";
constexpr const char* kTrailingGrids[] = {"Capillar_Uprise",     "Percolation",           "groundwater_level",
                                          "infiltration_excess", "infiltration_saturation", "directflow",
                                          "interflow",           "baseflow"};

std::string Numbered(const char* name, int number) { return std::string(name) + std::to_string(number); }

}  // namespace

// ------------------------------------------------------------ stops

bool unsatzonmodellklasse::HrusInUse() const
{
    return common.spinUpSwitch != 0 && common.hruList != nullptr && common.hruList->size() >= 2;
}

void unsatzonmodellklasse::StopUnbuiltFeatures()
{
    // Every part of the soil column is modelled in this build.
}

// ------------------------------------------------------------ wiring

void unsatzonmodellklasse::SelectWaterInputGrid(bool interceptionRunsFirst)
{
    interceptionFirst = interceptionRunsFirst;
    if (!IsActive() || waterInput != nullptr) return;
    const std::string throughfall = Numbered(gridname::kThroughfall, 0);
    const int index = interceptionFirst
                          ? RequireOneOfThreeGrids(kSnowcoverOutflow, throughfall, inputname::kPrecipitation)
                          : RequireOneOfThreeGrids(throughfall, kSnowcoverOutflow, inputname::kPrecipitation);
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
    if (!headLookedUp) {
        const int index = FindGrid(kGroundwaterHead, true);
        groundwaterHead = index > 0 ? (*gridTable)[index].data : nullptr;
        headLookedUp = true;
    }
    stepDate = date;
    WarnNegativeWaterInput(date);
    LogTimeStep(date.minute, date.hour, date.day, date.month, date.year, std::nullopt, featureTag);
    StartStepRunoff();
    EndOfOutputStepHook();
}

// A negative water input (a sign slip in a station file, say) is no water
// the soil can take: the columns take it as 0 (SolveCellColumn). The first
// step that holds one in a domain cell says so once; later steps are not
// scanned. The scan only raises a flag per cell.
void unsatzonmodellklasse::WarnNegativeWaterInput(const ModelDate& date)
{
    if (negativeInputWarned || waterInput == nullptr) return;
    std::atomic<bool> negative{false};
    double** const input = waterInput;
    ParallelDomainCells(firstRow, lastRow, ExtentsOrWholeRows(rowExtents, nrows, ncols, solverRows), zoneGrid, nodata,
                        [&](int row, int column) {
                            if (input[row][column] < 0.0) negative.store(true, std::memory_order_relaxed);
                        });
    if (!negative.load(std::memory_order_relaxed)) return;
    negativeInputWarned = true;
    *log << "WARNING: in " << moduleName << " the water input \"" << waterInputName
         << "\" is negative in cells of the step of " << MessageDateText(date)
         << "; the soil takes such values as 0 (said once per run)" << kEndEntry;
}

void unsatzonmodellklasse::BindColumnSolver()
{
    const auto optional = [&](const std::string& name) -> double** {
        const int index = FindGrid(name, false);
        return index > 0 ? (*gridTable)[index].data : nullptr;
    };
    unsatkernels::ColumnGridBinding& b = binding;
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
    b.theta = theta;
    b.heads = hydraulicHeads;
    b.geodetic = geodeticHeads;
    b.qDown = fluxDown;
    b.qDownGrid = optional("q_down");
    b.qDownExtGrid = optional("q_downext");
    b.waterInput = waterInput;
    b.potEvaporation = potentialEvaporation;
    b.glacier = optional(gridname::kGlacierizedCells);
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
    b.directflow = optional("directflow");
    b.interflow = optional("interflow");
    b.baseflow = baseflow;
    b.realTranspiration0 = layerGrids[0].realTranspiration;
    b.realEvaporation = realEvaporation;
    b.infiltrationExcess = optional("infiltration_excess");
    b.totalInfiltration = optional("total_infiltration");
    b.recharge = optional("groundwater_recharge");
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
    b.masterHru = HrusInUse() ? masterHruGrid : nullptr;
    BindRiverExchange(b);
    b.lakeSwitch = lakeSwitch;
    b.lakeCodes = lakeSwitch != 0 ? lakeCodes : nullptr;
    b.vegetationSwitch = arcVeg.arcVegSwitch;
    b.excessIce = excessIce;
    b.elevation = (*gridTable)[2].data;
    BuildRiverOrder();
    BindControlPointGrids();
    b.control = controlPoint.Exists() && !HrusInUse() ? &controlCapture : nullptr;

    b.snow = BindLayeredSnow();
    const int snowLayers = b.snow != nullptr ? b.snow->m : 0;
    BindTracerSolver();
    solver = std::make_unique<unsatkernels::ColumnGridSolver>(layerCount, omp_get_max_threads(), snowLayers,
                                                              tracerCount);
    solver->ReserveNotes(kNotesPerThread);
    iterationNotes.reserve(kNotesPerThread);
    PrepareColumnDumps();
}

void unsatzonmodellklasse::RunSubInterval(const ModelDate& date, int subStep)
{
    if (!IsActive()) return;
    if (!solver) BindColumnSolver();
    unsatkernels::ColumnGridSettings settings;
    settings.subInterval = subStep;
    settings.methode = parameters.methode;
    settings.moduleStepMinutes = static_cast<int>(timeStep);
    settings.subIntervals = std::max(subSteps, 1);
    settings.minStep = parameters.dParameterMinStep;
    settings.iteration.maxError = tuning.max_error;
    settings.iteration.maxIterations = tuning.max_iterations;
    binding.heat = PrepareHeatBinding(date);
    controlCapture.computed = false;
    if (dumpMode) LimitDumpRecords();
    try {
        solver->SolveColumns(binding, settings, iterationNotes);
        if (parameters.surfaceWaterInteraction > 1) {
            ExchangeBeforeSolver(settings);
            ExchangeAfterSolver();
        }
    } catch (const ModelError&) {
        // Close after dump: the dump that ended the loop is still written.
        if (dumpMode) WriteColumnDumps(date);
        throw;
    }
    if (dumpMode) WriteColumnDumps(date);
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
    FinishSubIntervalRunoff();
    AddControlPointRecords(date);
    AddTracerPointRecords(date);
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
    WriteHeatOutput();
    WriteLayeredSnowOutput();
    WriteArcVegOutput();
}

void unsatzonmodellklasse::FinishTimeStep(const ModelDate& date, int /*subStep*/)
{
    if (!IsActive()) return;
    stepDate = date;
    RunArcVegCore(date);
    RollRiverExchangeRecords();
    FinishStepRunoff();
    FinishTracerStep();
    WriteStepOutput();
    UpdateFieldCapacityGrids();
    UpdateRelSoilMoistureGrid();
}

// ------------------------------------------------------------ end of the run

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
        const double water = 1000.0 * ColumnWater(*SoilOf(row, column), L, theta[row][column]);
        append("(mpi_rank %d) soil water content (control point r=%d c=%d) at model-end: %lf mm\n", processRank, row,
               column, water);
    }
    double** glacier = nullptr;
    if (const int index = FindGrid(gridname::kGlacierizedCells, false); index > 0) glacier = (*gridTable)[index].data;
    LogMeanSoilWater(glacier, "end");
}

// The basin's mean soil water at the start or end ("start", "end") of the
// run, split into the open and the glacierized part of the cells, in the
// model log of this process.
void unsatzonmodellklasse::LogMeanSoilWater(double** glacier, const char* when)
{
    const int L = layerCount;
    double openWater = 0.0;
    double glacierWater = 0.0;
    double openArea = 0.0;
    double glacierArea = 0.0;
    for (int r = 1; r <= nrows; ++r) {
        for (int c = 1; c <= ncols; ++c) {
            if (!IsDomainCell(r, c) || !(zoneGrid[r][c] > 0.0)) continue;
            const SoilTableEntry& soil = *SoilOf(r, c);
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
        }
    }
    if (processRank != 0) return;
    const double open = openWater / openArea;
    const double glacierMean = glacierWater / glacierArea;
    char name[32];
    std::snprintf(name, sizeof name, "modell_%d.log", processRank);
    CFile file = OpenCFile(name, "a+");
    if (!file) return;
    std::fprintf(file.get(), "mean soil water content for all cells at model-%s: %lf m^3/m^2\n", when,
                 open + glacierMean);
    std::fprintf(file.get(),
                 "mean soil water content for unglacierized or only partly unglacierized cells at model-%s: %lf "
                 "m^3/m^2\n",
                 when, open);
    std::fprintf(file.get(), "mean soil water content for partly or completely glacierized cells at model-%s: %lf "
                             "m^3/m^2\n",
                 when, glacierMean);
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
        if (soilTable != nullptr && soilTable[0].code >= 1) layerCount = soilTable[1].layers;
        if (IsInitialized() != 0 && theta != nullptr) LogSoilWaterAtEnd();
        if (controlPoint.Exists()) {
            try {
                controlPoint.FlushAll(*log);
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
