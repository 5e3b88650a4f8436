// The unsaturated zone's step around the column solver: the flow-time zones
// and the subbasin runoff (unsatzone/runoff_concentration.h), the zonal
// statistics of every sub-interval (unsatzone/step_statistics.h), the copy
// of the response units' results to their members (unsatzone/hru_copy.h)
// and the initial soil-temperature profile (unsatzone/initial_profiles.h).
// Booking and statistics run serially on the main thread in row order, so
// every row of every file is the same for any thread count.
#include <string>
#include <utility>
#include <vector>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/parallel.h"
#include "frame/zonal_statistic.h"
#include "frame/zone_ranking_submodel.h"
#include "tables/irrigation_table.h"
#include "unsatzone/column_step_kernels.h"
#include "unsatzone/initial_profiles.h"
#include "unsatzone/time_step_kernels.h"
#include "unsatzone/unsatzon.h"

namespace {

// Grids read here that no shared header names.
constexpr const char* kGlacierizedCellsOld = gridname::kGlacierizedCellsOld;
constexpr const char* kRiverExfiltration = "river_exfiltration";
constexpr const char* kRiverInfiltration = "river_infiltration";
constexpr const char* kThawDepth = "ThawDepthTMod";
constexpr const char* kLowerBoundaryTemperature = "T_Lower_Boundary_Condition";

// What a member of a response unit takes from its master, besides the
// water input, the silting-up grid and the transpiration of every land-use
// layer; each only when it exists.
constexpr const char* kHruGrids[] = {
    gridname::kPondingStorage, "drainage_level", gridname::kIrrigationAmounts, gridname::kPermafrostThawDepth,
    gridname::kMaxPumping, kThawDepth, "frozenSoilInGroundwater", gridname::kEtrToEtp, gridname::kRealEvaporation,
    "groundwater_distance", "groundwater_level", "baseflow", "drainage_flow", "directflow", "interflow",
    "macropore_infiltration", "groundwater_recharge", "Percolation", "Capillar_Uprise", "infiltration_excess",
    "total_infiltration", "Theta_in_GWLEVEL", gridname::kSoilWaterTop, "SB_2_grid", "ROOTgrid",
    "number_of_substeps"};
constexpr const char* kHruRiverGrids[] = {kRiverExfiltration, kRiverInfiltration};
constexpr const char* kHruStacks[] = {"theta",  "geodetic_heads", "hydraulic_heads", "q_down",
                                      gridname::kSoilTemperatureStack, "Soil_SE_Stack"};

}  // namespace

// ------------------------------------------------------------ set-up

double** unsatzonmodellklasse::GridOrNull(const std::string& name)
{
    const int index = FindGrid(name, false);
    return index > 0 ? (*gridTable)[index].data : nullptr;
}

void unsatzonmodellklasse::CollectSubbasinCells()
{
    subbasinCells.clear();
    for (int row = 1; row <= nrows; ++row) {
        for (int column = 1; column <= ncols; ++column) {
            if (!IsDomainCell(row, column)) continue;
            const int code = static_cast<int>(SubmodelZoneCodeOf(zoneGrid[row][column]));
            if (code < 0 || code > ranking.highestCode) continue;
            const int rank = ranking.codeToIndex[static_cast<std::size_t>(code)];
            if (rank < 1) continue;
            subbasinCells.push_back({row, column, rank});
        }
    }
}

void unsatzonmodellklasse::InitRunoff(int tracers)
{
    CollectSubbasinCells();
    FlowTimeSetup setup;
    setup.flowTimes = flowTimes;
    if (flowTimes != nullptr) {
        const std::optional<std::string>& file = (*gridTable)[FindGrid(gridname::kFlowTimes, false)].fileName;
        setup.flowTimesFile = file ? *file : std::string(gridname::kFlowTimes);
    }
    setup.nodata = nodata;
    setup.stepMinutes = timeStep;
    setup.relCellArea = relCellArea;
    setup.subbasinCodes.assign(static_cast<std::size_t>(ranking.zoneCount) + 1, 0.0);
    for (int r = 1; r <= ranking.zoneCount; ++r) {
        setup.subbasinCodes[static_cast<std::size_t>(r)] = ranking.records[static_cast<std::size_t>(r)].zoneCode;
    }
    setup.tracers = tracers;
    setup.processRank = processRank;
    setup.modelLog = "modell_" + std::to_string(processRank) + ".log";
    runoff.InitFlowTimeZones(log, setup, subbasinCells, ranking.zoneCount);
    stepStatistics.completeThawDepth = heat.IsOn() && heat.method > 0;
    runoff.AllocateRunoff();

    // The base flow of the start; the groundwater model's own otherwise.
    if (groundwaterFlag == 0) {
        for (const SubbasinCell& cell : subbasinCells) {
            const std::size_t s = static_cast<std::size_t>(cell.subbasin);
            baseflow[cell.row][cell.column] =
                subbasins.baseflowReduction[s] *
                unsatkernels::BaseflowFactor(groundwaterDistance[cell.row][cell.column], subbasins.inverseKelsqlat[s]);
        }
    }
    runoff.SetInitialTotalRunoff(subbasinCells, baseflow, relCellArea);
}

void unsatzonmodellklasse::BindStepGrids()
{
    StepGridBindings& b = stepGrids;
    b.recharge = GridOrNull("groundwater_recharge");
    b.profileMoisture = GridOrNull("SB_2_grid");
    b.rootDepth = GridOrNull("ROOTgrid");
    b.infiltrationExcess = GridOrNull("infiltration_excess");
    b.macropores = GridOrNull("macropore_infiltration");
    b.totalInfiltration = GridOrNull("total_infiltration");
    b.substeps = GridOrNull("number_of_substeps");
    b.riverExfiltration = GridOrNull(kRiverExfiltration);
    b.riverInfiltration = GridOrNull(kRiverInfiltration);
    b.drainage = GridOrNull("drainage_flow");
    b.thawDepth = GridOrNull(kThawDepth);
    b.directflow = GridOrNull("directflow");
    b.interflow = GridOrNull("interflow");
    b.irrigationAmounts = GridOrNull(gridname::kIrrigationAmounts);
    b.glacierFraction = GridOrNull(gridname::kGlacierizedCells);
    b.glacierFractionOld = GridOrNull(kGlacierizedCellsOld);
    b.bound = true;
}

// ------------------------------------------------------------ the step

void unsatzonmodellklasse::StartStepRunoff()
{
    if (heat.heatSwitch != 0 && soilTemperatureProfilePending) {
        BuildSoilTemperatureProfile();
        soilTemperatureProfilePending = false;
    }
    if (heat.heatSwitch != 0 && layeredSnow.IsOn() && snowTemperaturesPending) {
        BuildSnowTemperatureProfile();
        snowTemperaturesPending = false;
    }
    runoff.Advance();
    stepStatistics.NewRows();
    for (UzTracer& tracer : tracerSet) {
        for (ZoneRecord& zone : tracer.zones) {
            zone.weightCount = 0.0;
            zone.weightedValueSum = 0.0;
            zone.weightedAreaSum = 0.0;
        }
        tracer.statistic->NewRow();
    }
}

void unsatzonmodellklasse::BuildSoilTemperatureProfile()
{
    InitialTemperatureGrids g;
    g.nrows = nrows;
    g.ncols = ncols;
    g.layers = layerCount;
    g.nodata = nodata;
    std::vector<RowExtent> wholeRows;
    g.extents = ExtentsOrWholeRows(rowExtents, nrows, ncols, wholeRows);
    g.zone = zoneGrid;
    g.processRegion = processRegionGrid;
    g.processRank = processRank;
    g.geodeticHeads = geodeticHeads;
    g.lowerBoundary = (*gridTable)[RequireGrid(kLowerBoundaryTemperature)].data;
    g.airTemperature = (*gridTable)[RequireGrid(inputname::kTemperature)].data;
    g.soilTemperature = (*gridTable)[RequireGrid(gridname::kSoilTemperatureStack)].stack;
    BuildInitialSoilTemperatures(g);
}

void unsatzonmodellklasse::FinishSubIntervalRunoff()
{
    if (HrusInUse()) CopyHruResults();
    BookSubInterval();
}

void unsatzonmodellklasse::BookSubInterval()
{
    if (!stepGrids.bound) BindStepGrids();
    const StepGridBindings& b = stepGrids;
    const int N = subSteps;
    const bool groundwaterModel = groundwaterFlag != 0;
    const bool byFlowTime = flowTimes != nullptr && !surfaceRouting;
    const int irrigationEntries = irrigationTable != nullptr ? irrigationTable[0].code : 0;
    for (const SubbasinCell& cell : subbasinCells) {
        const int r = cell.row;
        const int c = cell.column;
        const int s = cell.subbasin;
        const auto at = [r, c](double** grid) { return grid != nullptr ? grid[r][c] : 0.0; };
        const double g = uzstep::GlacierFraction(b.glacierFraction, r, c);
        const double a = relCellArea != nullptr && relCellArea[r][c] > zonalstatistic::kNodata ? relCellArea[r][c] : 1.0;
        const int zone = byFlowTime ? static_cast<int>(flowTimes[r][c]) : 1;
        runoff.Book(s, zone, g, a, N, at(b.directflow), at(b.interflow));

        uzstep::CellStatisticValues v;
        v.groundwaterDistance = at(groundwaterDistance);
        v.recharge = at(b.recharge);
        v.rootZoneMoisture = at(rootZoneTheta);
        v.profileMoisture = at(b.profileMoisture);
        if (b.glacierFractionOld != nullptr && b.glacierFraction != nullptr) {
            v.glacierResizing = uzstep::GlacierResizingWater(b.glacierFractionOld[r][c], b.glacierFraction[r][c],
                                                             v.profileMoisture);
        }
        v.rootDepth = at(b.rootDepth);
        v.infiltrationExcess = at(b.infiltrationExcess);
        v.macropores = at(b.macropores);
        v.totalInfiltration = at(b.totalInfiltration);
        v.substeps = at(b.substeps);
        v.riverInfiltration = at(b.riverInfiltration);
        v.riverExfiltration = at(b.riverExfiltration);
        // Groundwater taken for irrigation leaves the base flow.
        double withdrawal = 0.0;
        if (!groundwaterModel && b.irrigationAmounts != nullptr && irrigationCodes != nullptr) {
            const double code = irrigationCodes[r][c];
            if (code != nodata && code >= 1.0 && code <= irrigationEntries &&
                irrigationTable[static_cast<int>(code)].origin == 1) {
                withdrawal = uzstep::IrrigationWithdrawal(b.irrigationAmounts[r][c], timeStep, N);
            }
        }
        v.baseflow = uzstep::StatisticBaseflow(groundwaterModel, at(baseflow), withdrawal, v.riverExfiltration);
        v.ponding = at(pondingStorage);
        v.drainage = at(b.drainage);
        v.thawDepth = at(b.thawDepth);
        stepStatistics.BookCell(r, c, s, v, g, N);
        BookTracerCell(cell, g, a);
        if (g < 1.0) runoff.AddBaseflowCell(s, N * v.baseflow, 1.0 - g, a);
        if (g > 0.0) runoff.AddBaseflowCell(s, 0.0, g, a);
    }
}

void unsatzonmodellklasse::FinishStepRunoff()
{
    if (!runoff.HasRunoff()) {
        Fail(err::kRunoffArrayMissing, "Qg[", 1, "] not initialized (may be, tracer module not linked? -> programmers error!)");
    }
    if (processRank == 0) {
        RunoffFormation formation;
        formation.stepMinutes = timeStep;
        formation.kelsqd = &subbasins.kelsqd;
        formation.kelsqi = &subbasins.kelsqi;
        formation.surfaceRouting = surfaceRouting;
        formation.glacierSubbasins.assign(glacierShares.size(), false);
        for (std::size_t s = 0; s < glacierShares.size(); ++s) formation.glacierSubbasins[s] = glacierShares[s].hasGlacier;
        formation.glacierRunoffFromSnow = glacierRunoffFromSnow;
        runoff.FormRunoff(formation, {statisticZones[uzstep::kRoleDirectRunoff], statisticZones[uzstep::kRoleInterflow],
                                      statisticZones[uzstep::kRoleBaseflow], statisticZones[uzstep::kRoleTotalRunoff]});
    }
    stepStatistics.CompleteRows(stepDate);
}

// ------------------------------------------------------------ response units

void unsatzonmodellklasse::CopyHruResults()
{
    if (!hruCopy.IsBuilt()) {
        std::vector<std::pair<int, int>> cells;
        cells.reserve(subbasinCells.size());
        for (const SubbasinCell& cell : subbasinCells) cells.emplace_back(cell.row, cell.column);
        hruCopy.Build(log, cells, hruGrid, masterHruGrid, nodata, *common.hruList, moduleName, nrows);
        BuildHruCopyList();
    }
    std::vector<RowExtent> wholeRows;
    hruCopy.Copy(hruCopyList, ExtentsOrWholeRows(rowExtents, nrows, ncols, wholeRows), nrows);
}

void unsatzonmodellklasse::BuildHruCopyList()
{
    HruCopyList& list = hruCopyList;
    const auto addGrid = [&](double** grid) {
        if (grid == nullptr) return;
        for (double** known : list.grids) {
            if (known == grid) return;
        }
        list.grids.push_back(grid);
    };
    const auto addEntry = [&](const std::string& name) {
        const int index = FindGrid(name, false);
        if (index <= 0) return;
        const GridEntry& entry = (*gridTable)[index];
        addGrid(entry.data);
        if (entry.stack != nullptr) list.stacks.push_back({entry.stack, entry.levelCount});
    };
    for (const char* name : kHruGrids) addEntry(name);
    addGrid(waterInput);
    addGrid(siltingUp);
    for (int layer = 0; layer <= landuseLayerCount; ++layer) {
        addEntry(std::string(gridname::kRealTranspiration) + std::to_string(layer));
    }
    if (groundwaterFlag != 0) {
        for (const char* name : kHruRiverGrids) addEntry(name);
    }
    for (const char* name : kHruStacks) addEntry(name);
    if (layeredSnow.IsOn()) {
        for (const char* name : {gridname::kThetaSnow, gridname::kGeodeticHeightSnow, gridname::kHydraulicHeadsSnow,
                                 gridname::kSnowWaterEquivalentSolid, gridname::kSnowWaterEquivalentLiquid,
                                 gridname::kSnowLayerThickness, gridname::kSnowDensity, gridname::kTemperatureStackSnow,
                                 gridname::kQDownSnow, gridname::kUpperIndexSnow}) {
            addEntry(name);
        }
    }
    if (ArcVegOn()) {
        for (const char* name : avgrid::kHruGrids) addEntry(name);
    }
}
