// The unsaturated zone's step around the column solver: the flow-time zones
// and the subbasin runoff (unsatzone/runoff_concentration.h), the zonal
// statistics of every sub-interval (unsatzone/step_statistics.h), after the
// copy of the response units' results to their members
// (unsatzone/soil_response_units.h).
// Each sum of the booking goes through the cells in row order (the sums
// side by side, one per task), so every row of every file is the same for
// any thread count.
#include <cstdint>
#include <string>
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
#include "unsatzone/time_step_kernels.h"
#include "unsatzone/unsatzon.h"

namespace {

// Grids read here that no shared header names.
constexpr const char* kGlacierizedCellsOld = gridname::kGlacierizedCellsOld;
constexpr const char* kRiverExfiltration = "river_exfiltration";
constexpr const char* kRiverInfiltration = "river_infiltration";
constexpr const char* kThawDepth = gridname::kThawDepthTMod;

// A grid of the table, null when there is none of that name.
double** GridOrNull(modelobject& m, const std::string& name)
{
    const int index = m.FindGrid(name, false);
    return index > 0 ? (*m.GetGridTable())[index].data : nullptr;
}

}  // namespace

// ------------------------------------------------------------ set-up

void unsatzonmodellklasse::CollectSubbasinCells()
{
    subbasinCells.clear();
    const SoilCells cells = Cells();
    const auto domain = [&](int row, int column) { return cells.Contains(row, column); };
    ForMaskedCells(nrows, ncols, domain, [&](int row, int column) {
        const int code = static_cast<int>(SubmodelZoneCodeOf(zoneGrid[row][column]));
        if (code < 0 || code > ranking.highestCode) return;
        const int rank = ranking.codeToIndex[static_cast<std::size_t>(code)];
        if (rank < 1) return;
        subbasinCells.push_back({row, column, rank});
    });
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
    stepStatistics.completeThawDepth = heat.Parameters().Written();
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
    b.recharge = GridOrNull(*this, gridname::kGroundwaterRecharge);
    b.profileMoisture = GridOrNull(*this, "SB_2_grid");
    b.rootDepth = GridOrNull(*this, "ROOTgrid");
    b.infiltrationExcess = GridOrNull(*this, "infiltration_excess");
    b.macropores = GridOrNull(*this, "macropore_infiltration");
    b.totalInfiltration = GridOrNull(*this, "total_infiltration");
    b.substeps = GridOrNull(*this, "number_of_substeps");
    b.riverExfiltration = GridOrNull(*this, kRiverExfiltration);
    b.riverInfiltration = GridOrNull(*this, kRiverInfiltration);
    b.drainage = GridOrNull(*this, "drainage_flow");
    b.thawDepth = GridOrNull(*this, kThawDepth);
    b.directflow = GridOrNull(*this, gridname::kDirectflow);
    b.interflow = GridOrNull(*this, gridname::kInterflow);
    b.irrigationAmounts = GridOrNull(*this, gridname::kIrrigationAmounts);
    b.glacierFraction = GridOrNull(*this, gridname::kGlacierizedCells);
    b.glacierFractionOld = GridOrNull(*this, kGlacierizedCellsOld);
    b.bound = true;
}

// ------------------------------------------------------------ the step

void unsatzonmodellklasse::StartStepRunoff()
{
    heat.StartStep(HeatColumns());
    layeredSnow.StartStep(Cells(), heat);
    runoff.Advance();
    stepStatistics.NewRows();
    tracers.StartStep();
}

void unsatzonmodellklasse::FinishSubIntervalRunoff()
{
    if (responseUnits.IsActive()) {
        responseUnits.Copy(subbasinCells, {waterInput, siltingUp, landuseLayerCount, groundwaterFlag != 0,
                                           layeredSnow.IsActive(), arcVeg.IsActive(), tracerCount});
    }
    BookSubInterval();
}

// The subbasin runoff, the tracers and every statistic sum apart from each
// other: each is one task that goes through the cells in their fixed order,
// so the tasks run side by side and every sum is the same for any thread
// count.
void unsatzonmodellklasse::BookSubInterval()
{
    if (!stepGrids.bound) BindStepGrids();
    const StepGridBindings& b = stepGrids;
    const int N = subSteps;
    const bool groundwaterModel = groundwaterFlag != 0;
    const bool byFlowTime = flowTimes != nullptr && !surfaceRouting;
    const int irrigationEntries = irrigationTable != nullptr ? irrigationTable[0].code : 0;
    const auto at = [](double** grid, int r, int c) { return grid != nullptr ? grid[r][c] : 0.0; };
    // Groundwater taken for irrigation leaves the base flow.
    const auto baseflowOf = [&](int r, int c) {
        double withdrawal = 0.0;
        if (!groundwaterModel && b.irrigationAmounts != nullptr && irrigationCodes != nullptr) {
            const double code = irrigationCodes[r][c];
            if (code != nodata && code >= 1.0 && code <= irrigationEntries &&
                irrigationTable[static_cast<int>(code)].origin == 1) {
                withdrawal = uzstep::IrrigationWithdrawal(b.irrigationAmounts[r][c], timeStep, N);
            }
        }
        return uzstep::StatisticBaseflow(groundwaterModel, at(baseflow, r, c), withdrawal,
                                         at(b.riverExfiltration, r, c));
    };
    const auto areaOf = [&](int r, int c) {
        return relCellArea != nullptr && relCellArea[r][c] > zonalstatistic::kNodata ? relCellArea[r][c] : 1.0;
    };
    // Direct runoff, interflow and baseflow have sums of their own: three
    // tasks.
    const auto bookFlow = [&](RunoffConcentration::Flow flow) {
        double** depths = flow == RunoffConcentration::Flow::Direct ? b.directflow : b.interflow;
        for (const SubbasinCell& cell : subbasinCells) {
            const int r = cell.row;
            const int c = cell.column;
            const double g = uzstep::GlacierFraction(b.glacierFraction, r, c);
            const int zone = byFlowTime ? static_cast<int>(flowTimes[r][c]) : 1;
            runoff.BookFlow(flow, cell.subbasin, zone, g, areaOf(r, c), N, at(depths, r, c));
        }
    };
    const auto bookBaseflow = [&] {
        for (const SubbasinCell& cell : subbasinCells) {
            const int r = cell.row;
            const int c = cell.column;
            const int s = cell.subbasin;
            const double g = uzstep::GlacierFraction(b.glacierFraction, r, c);
            const double a = areaOf(r, c);
            if (g < 1.0) runoff.AddBaseflowCell(s, N * baseflowOf(r, c), 1.0 - g, a);
            if (g > 0.0) runoff.AddBaseflowCell(s, 0.0, g, a);
        }
    };
    const auto bookTracers = [&] {
        if (!tracers.IsActive()) return;
        for (const SubbasinCell& cell : subbasinCells) {
            const double g = uzstep::GlacierFraction(b.glacierFraction, cell.row, cell.column);
            tracers.BookCell(cell, g, areaOf(cell.row, cell.column));
        }
    };
    // The grid value of a role's cell: an amount per sub-interval or a state.
    const auto valueOf = [&](uzstep::StatisticRole role, int r, int c) {
        switch (role) {
            case uzstep::kRoleGroundwaterLevel: return at(groundwaterDistance, r, c);
            case uzstep::kRoleRecharge: return at(b.recharge, r, c);
            case uzstep::kRoleTotalInfiltration: return at(b.totalInfiltration, r, c);
            case uzstep::kRoleMacropores: return at(b.macropores, r, c);
            case uzstep::kRoleSubsteps: return at(b.substeps, r, c);
            case uzstep::kRoleRootZoneMoisture: return at(rootZoneTheta, r, c);
            case uzstep::kRoleProfileMoisture: return at(b.profileMoisture, r, c);
            case uzstep::kRoleGlacierResizing:
                if (b.glacierFractionOld == nullptr || b.glacierFraction == nullptr) return 0.0;
                return uzstep::GlacierResizingWater(b.glacierFractionOld[r][c], b.glacierFraction[r][c],
                                                    at(b.profileMoisture, r, c));
            case uzstep::kRoleRootDepth: return at(b.rootDepth, r, c);
            case uzstep::kRoleInfiltrationExcess: return at(b.infiltrationExcess, r, c);
            case uzstep::kRoleBaseflow: return baseflowOf(r, c);
            case uzstep::kRoleRiverInfiltration: return at(b.riverInfiltration, r, c);
            case uzstep::kRoleRiverExfiltration: return at(b.riverExfiltration, r, c);
            case uzstep::kRoleDrainage: return at(b.drainage, r, c);
            case uzstep::kRolePonding: return at(pondingStorage, r, c);
            case uzstep::kRoleThawDepth: return at(b.thawDepth, r, c);
            case uzstep::kRoleDirectRunoff:
            case uzstep::kRoleInterflow:
            case uzstep::kRoleTotalRunoff:
            case uzstep::kRoleCount:
                break;
        }
        return 0.0;
    };
    const uzstep::BookedRoles roles = stepStatistics.RolesBookedPerCell();
    const auto bookRole = [&](uzstep::StatisticRole role) {
        ZoneBooking file(*stepStatistics.files[role]);
        const bool amount = uzstep::BooksAmount(role);
        for (const SubbasinCell& cell : subbasinCells) {
            const int r = cell.row;
            const int c = cell.column;
            const double g = uzstep::GlacierFraction(b.glacierFraction, r, c);
            const double value = valueOf(role, r, c);
            uzstep::BookRoleCell(file, role, r, c, cell.subbasin, amount ? value * N : value, g);
        }
    };
    const int tasks = 4 + roles.count;
    ParallelTasks(tasks, LoopWork{static_cast<std::int64_t>(subbasinCells.size()) * tasks}, [&](int task) {
        if (task == 0) {
            bookFlow(RunoffConcentration::Flow::Direct);
        } else if (task == 1) {
            bookFlow(RunoffConcentration::Flow::Inter);
        } else if (task == 2) {
            bookBaseflow();
        } else if (task == 3) {
            bookTracers();
        } else {
            bookRole(roles.roles[static_cast<std::size_t>(task - 4)]);
        }
    });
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
        if (runoffRecord != nullptr && runoffRecord->HasWriter(SubbasinRunoff::kGlacier)) {
            formation.glacierRunoff = runoffRecord->Rows(SubbasinRunoff::kGlacier)[0];
        }
        runoff.FormRunoff(formation, {statisticZones[uzstep::kRoleDirectRunoff], statisticZones[uzstep::kRoleInterflow],
                                      statisticZones[uzstep::kRoleBaseflow], statisticZones[uzstep::kRoleTotalRunoff]});
    }
    stepStatistics.CompleteRows(stepDate);
}

void unsatzonmodellklasse::SetRunoffRecord(SubbasinRunoff& record)
{
    if (!IsActive()) return;
    if (!runoff.HasRunoff()) {
        Fail(err::kRunoffArrayMissing, "Qg[", 1, "] not initialized (may be, tracer module not linked? -> programmers error!)");
    }
    record.Claim(SubbasinRunoff::kQB, moduleName, log);
    if (!surfaceRouting) {
        for (SubbasinRunoff::Field field : {SubbasinRunoff::kQD, SubbasinRunoff::kQI, SubbasinRunoff::kTotal}) {
            record.Claim(field, moduleName, log);
        }
    }
    runoffRecord = &record;
    runoff.Publish(record, !surfaceRouting);
}
