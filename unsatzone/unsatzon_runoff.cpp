// The unsaturated zone's step around the column solver: the flow-time zones
// and the subbasin runoff (unsatzone/runoff_concentration.h), the zonal
// statistics of every sub-interval (unsatzone/step_statistics.h), after the
// copy of the response units' results to their members
// (unsatzone/soil_response_units.h).
// Each sum of the booking goes through the cells in row order (the sums
// side by side, some per task, each task on whole subbasins), so every row
// of every file is the same for any thread count.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame/booking_cells.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/parallel.h"
#include "frame/zonal_statistic.h"
#include "frame/water_account.h"
#include "frame/zone_ranking_submodel.h"
#include "unsatzone/column_step_kernels.h"
#include "unsatzone/lake_kernels.h"
#include "unsatzone/time_step_kernels.h"
#include "unsatzone/unsatzon_state_kernels.h"
#include "unsatzone/unsatzon.h"

namespace {

// Lets a booking task on to a cell once the cell's row is solved, when the
// columns are solved beside the booking (asked once per row); without
// solved rows at once.
class RowGate {
public:
    RowGate() = default;
    explicit RowGate(const unsatkernels::SolvedRows* rows) noexcept : rows_(rows) {}

    void Pass(int row) noexcept
    {
        if (rows_ != nullptr && row != passed_) {
            rows_->Await(row);
            passed_ = row;
        }
    }

private:
    const unsatkernels::SolvedRows* rows_ = nullptr;
    int passed_ = -1;
};

// The booking's tasks, book(task, gate), as the follow-up of a column loop.
template <typename Book>
unsatkernels::ColumnFollowUp FollowUpOf(int tasks, LoopWork work, const Book& book)
{
    unsatkernels::ColumnFollowUp followUp;
    followUp.tasks = tasks;
    followUp.work = work;
    followUp.context = &book;
    followUp.run = [](const void* context, int task, const unsatkernels::SolvedRows& rows) {
        (*static_cast<const Book*>(context))(task, RowGate{&rows});
    };
    return followUp;
}

// Grids read here that no shared header names.
constexpr const char* kGlacierizedCellsOld = gridname::kGlacierizedCellsOld;
constexpr const char* kRiverExfiltration = "river_exfiltration";
constexpr const char* kRiverInfiltration = "river_infiltration";
constexpr const char* kThawDepth = gridname::kThawDepthTMod;

// The cells are booked in at most this many groups of subbasins, and a pass
// over a group's cells books at most this many statistics. The booking is
// bound by reading the grids, not by the sums: on the whole valley at 8
// threads more, shorter tasks of one statistic each end sooner than fewer
// passes of three.
constexpr int kMostCellGroups = 4;
constexpr int kRolesPerPass = 1;

// A grid of the table, null when there is none of that name.
double** GridOrNull(modelobject& m, const std::string& name)
{
    const int index = m.FindGrid(name, false);
    return index > 0 ? (*m.GetGridTable())[index].data : nullptr;
}

// The grid a role's statistic books as it stands; null for the roles whose
// value is worked out (base flow, glacier resizing) and for a grid that is
// not there (the role then books 0).
double** GridOfRole(uzstep::StatisticRole role, const StepGridBindings& b, double** groundwaterDistance,
                    double** rootZoneTheta, double** ponding)
{
    switch (role) {
        case uzstep::kRoleGroundwaterLevel: return groundwaterDistance;
        case uzstep::kRoleRecharge: return b.recharge;
        case uzstep::kRoleTotalInfiltration: return b.totalInfiltration;
        case uzstep::kRoleMacropores: return b.macropores;
        case uzstep::kRoleSubsteps: return b.substeps;
        case uzstep::kRoleRootZoneMoisture: return rootZoneTheta;
        case uzstep::kRoleProfileMoisture: return b.profileMoisture;
        case uzstep::kRoleRootDepth: return b.rootDepth;
        case uzstep::kRoleInfiltrationExcess: return b.infiltrationExcess;
        case uzstep::kRoleRiverInfiltration: return b.riverInfiltration;
        case uzstep::kRoleRiverExfiltration: return b.riverExfiltration;
        case uzstep::kRoleDrainage: return b.drainage;
        case uzstep::kRolePonding: return ponding;
        case uzstep::kRoleThawDepth: return b.thawDepth;
        case uzstep::kRoleGlacierResizing:
        case uzstep::kRoleBaseflow:
        case uzstep::kRoleDirectRunoff:
        case uzstep::kRoleInterflow:
        case uzstep::kRoleTotalRunoff:
        case uzstep::kRoleCount:
            break;
    }
    return nullptr;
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
    // Groups of whole subbasins of about equal cell counts, each group's
    // cells in row order, the largest group first: no two groups share a
    // subbasin, so they book into different zone records.
    const std::size_t ranks = static_cast<std::size_t>(std::max(ranking.zoneCount, 0)) + 1;
    std::vector<std::size_t> cellsOfRank(ranks, 0);
    for (const SubbasinCell& cell : subbasinCells) ++cellsOfRank[static_cast<std::size_t>(cell.subbasin)];
    std::vector<int> groupOfRank;
    const int groups = GroupWholeZones(cellsOfRank, subbasinCells.size(), kMostCellGroups, groupOfRank);
    subbasinCellGroups.assign(static_cast<std::size_t>(groups), {});
    for (const SubbasinCell& cell : subbasinCells) {
        subbasinCellGroups[static_cast<std::size_t>(groupOfRank[static_cast<std::size_t>(cell.subbasin)])].push_back(cell);
    }
    std::erase_if(subbasinCellGroups, [](const std::vector<SubbasinCell>& cells) { return cells.empty(); });
    std::stable_sort(subbasinCellGroups.begin(), subbasinCellGroups.end(),
                     [](const auto& x, const auto& y) { return x.size() > y.size(); });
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
    setup.subSteps = subSteps;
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
    b.glacierFractionOld = GridOrNull(*this, kGlacierizedCellsOld);
    b.glacierFraction =
        uzstep::DynamicGlacierExtent(GridOrNull(*this, gridname::kGlacierizedCells), b.glacierFractionOld);
    b.bound = true;
}

// ------------------------------------------------------------ the step

void unsatzonmodellklasse::StartStepRunoff()
{
    heat.StartStep(HeatColumns());
    layeredSnow.StartStep(Cells(), heat);
    runoff.Advance();
    stepStatistics.NewRows();
    tracers.StartStep(subbasinCells);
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
// other: each task books some of the sums for the cells of one group of
// whole subbasins, in their fixed order. No two tasks add to the same zone
// record (a record belongs to one sum and one subbasin), so the tasks run
// side by side and every sum is the same for any thread count. The flows'
// task books three sums in one pass over its cells (the cell's glacier
// fraction, weight and zone taken once for them), a statistic's task up to
// kRolesPerPass, each sum in its own order.
//
// With `solveFirst` the sub-interval's columns are solved by the same team
// loop (SolveColumns with the tasks as its follow-up): a task reads a cell
// only once its row is solved, and the tasks start while the last rows are
// still being solved, instead of after one more wake-up of the team.
void unsatzonmodellklasse::BookSubInterval(const unsatkernels::ColumnGridSettings* solveFirst)
{
    if (!stepGrids.bound) BindStepGrids();
    const StepGridBindings& b = stepGrids;
    const int N = subSteps;
    const bool groundwaterModel = groundwaterFlag != 0;
    const bool byFlowTime = flowTimes != nullptr && !surfaceRouting;
    const auto at = [](double** grid, int r, int c) { return grid != nullptr ? grid[r][c] : 0.0; };
    const auto baseflowOf = [&](int r, int c) {
        return uzstep::StatisticBaseflow(groundwaterModel, at(baseflow, r, c), at(b.riverExfiltration, r, c));
    };
    const auto areaOf = [&](int r, int c) {
        return relCellArea != nullptr && relCellArea[r][c] > zonalstatistic::kNodata ? relCellArea[r][c] : 1.0;
    };
    // Direct runoff, interflow and base flow of a group's cells, each into
    // sums of its own.
    const auto bookFlows = [&](const std::vector<SubbasinCell>& cells, RowGate& gate) {
        for (const SubbasinCell& cell : cells) {
            gate.Pass(cell.row);
            const int r = cell.row;
            const int c = cell.column;
            const int s = cell.subbasin;
            const double g = uzstep::GlacierFraction(b.glacierFraction, r, c);
            const double a = areaOf(r, c);
            const int zone = byFlowTime ? static_cast<int>(flowTimes[r][c]) : 1;
            runoff.Book(s, zone, g, a, N, at(b.directflow, r, c), at(b.interflow, r, c));
            if (g < 1.0) runoff.AddBaseflowCell(s, N * baseflowOf(r, c), 1.0 - g, a);
            if (g > 0.0) runoff.AddBaseflowCell(s, 0.0, g, a);
        }
    };
    const auto bookTracers = [&](const std::vector<SubbasinCell>& cells, RowGate& gate) {
        for (const SubbasinCell& cell : cells) {
            gate.Pass(cell.row);
            const double g = uzstep::GlacierFraction(b.glacierFraction, cell.row, cell.column);
            tracers.BookCell(cell, g, areaOf(cell.row, cell.column));
        }
    };
    // A role's statistic, the grid it reads and whether its value is
    // worked out per cell.
    struct RoleSource {
        uzstep::StatisticRole role = uzstep::kRoleNone;
        double** grid = nullptr;
        bool workedOut = false;
        bool amount = false;
    };
    const auto workedOutValue = [&](uzstep::StatisticRole role, int r, int c) {
        if (role == uzstep::kRoleBaseflow) return baseflowOf(r, c);
        if (b.glacierFractionOld == nullptr || b.glacierFraction == nullptr) return 0.0;
        return uzstep::GlacierResizingWater(b.glacierFractionOld[r][c], b.glacierFraction[r][c],
                                            at(b.profileMoisture, r, c));
    };
    // Only a statistic that writes rows adds cells.
    const uzstep::BookedRoles booked = stepStatistics.RolesBookedPerCell();
    std::array<RoleSource, uzstep::kRoleCount> sources{};
    int roleCount = 0;
    for (int i = 0; i < booked.count; ++i) {
        const uzstep::StatisticRole role = booked.roles[static_cast<std::size_t>(i)];
        if (!stepStatistics.files[role]->IsActive()) continue;
        const bool workedOut = role == uzstep::kRoleBaseflow || role == uzstep::kRoleGlacierResizing;
        sources[static_cast<std::size_t>(roleCount++)] =
            RoleSource{role, workedOut ? nullptr : GridOfRole(role, b, groundwaterDistance, rootZoneTheta, pondingStorage),
                       workedOut, uzstep::BooksAmount(role)};
    }
    // Up to kRolesPerPass statistics in one pass over a group's cells.
    const auto bookRoles = [&](int firstSource, const std::vector<SubbasinCell>& cells, RowGate& gate) {
        const int count = std::min(kRolesPerPass, roleCount - firstSource);
        const RoleSource* const own = sources.data() + firstSource;
        std::array<std::optional<ZoneBooking>, kRolesPerPass> files;
        for (int k = 0; k < count; ++k) files[static_cast<std::size_t>(k)].emplace(*stepStatistics.files[own[k].role]);
        for (const SubbasinCell& cell : cells) {
            gate.Pass(cell.row);
            const int r = cell.row;
            const int c = cell.column;
            const double g = uzstep::GlacierFraction(b.glacierFraction, r, c);
            for (int k = 0; k < count; ++k) {
                const RoleSource& source = own[k];
                const double value = source.workedOut ? workedOutValue(source.role, r, c) : at(source.grid, r, c);
                uzstep::BookRoleCell(*files[static_cast<std::size_t>(k)], source.role, r, c, cell.subbasin,
                                     source.amount ? value * N : value, g);
            }
        }
    };
    // The tasks of a group: the flows, the tracers, the passes of the
    // statistics. The groups come largest first, so the longest tasks start
    // first.
    const int passes = (roleCount + kRolesPerPass - 1) / kRolesPerPass;
    const int tracerTasks = tracers.IsActive() ? 1 : 0;
    const int perGroup = 1 + tracerTasks + passes;
    const int tasks = static_cast<int>(subbasinCellGroups.size()) * perGroup;
    const auto book = [&](int task, RowGate gate) {
        const std::vector<SubbasinCell>& cells = subbasinCellGroups[static_cast<std::size_t>(task / perGroup)];
        const int kind = task % perGroup;
        if (kind == 0) {
            bookFlows(cells, gate);
        } else if (kind < 1 + tracerTasks) {
            bookTracers(cells, gate);
        } else {
            bookRoles((kind - 1 - tracerTasks) * kRolesPerPass, cells, gate);
        }
    };
    const LoopWork work{static_cast<std::int64_t>(subbasinCells.size()) * perGroup};
    if (solveFirst == nullptr) {
        ParallelTasks(tasks, work, [&](int task) { book(task, RowGate{}); });
        return;
    }
    const unsatkernels::ColumnFollowUp followUp = FollowUpOf(tasks, work, book);
    solver->SolveColumns(binding, *solveFirst, iterationNotes, &followUp);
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
        // Dynamic glaciers: the yearly update may have glacierized a
        // subbasin's first cells.
        if (glacierFractionOld != nullptr && glacierFraction != nullptr) CountGlacierShares();
        formation.glacierSubbasins.assign(glacierShares.size(), false);
        for (std::size_t s = 0; s < glacierShares.size(); ++s) formation.glacierSubbasins[s] = glacierShares[s].hasGlacier;
        if (runoffRecord != nullptr && runoffRecord->HasWriter(SubbasinRunoff::kGlacier)) {
            formation.glacierRunoff = runoffRecord->Rows(SubbasinRunoff::kGlacier)[0];
        }
        runoff.FormRunoff(formation, {statisticZones[uzstep::kRoleDirectRunoff], statisticZones[uzstep::kRoleInterflow],
                                      statisticZones[uzstep::kRoleBaseflow], statisticZones[uzstep::kRoleTotalRunoff]});
    }
    stepStatistics.CompleteRows(stepDate);
    BookSubbasinRunoff();
}

// Surface routing delays the runoff itself: the soil books every cell into
// the outlet zone of the step, so that each step's statistics are the
// subbasin means of that step, at a cold start as later. The zones (set up,
// or read from a state file, before surface routing is wired) keep nothing
// of the start-up's weights for the runoff on its way.
void unsatzonmodellklasse::SetSurfaceRoutingFlag(int flag)
{
    surfaceRouting = flag != 0;
    if (surfaceRouting) runoff.EmptyZones();
}

void unsatzonmodellklasse::SetRoutedLakes(const std::vector<int>& codes)
{
    binding.routedLakes = codes;
    std::sort(binding.routedLakes.begin(), binding.routedLakes.end());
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

// ------------------------------------------------------------ the water account
//
// The part "soil" holds, per cell over its unglacierized share, the water of
// the column's layers and its pond (not on the cells of a lake the channel
// routing models, whose pond is the routing's: the column books what it takes
// from it or adds to it as river water); per subbasin the runoff on its way
// to the outlet: what the flow-time zones beyond the outlet zone hold (the
// outlet zone is spent in the step it fills) and the contents of the two
// linear storages, e / (1 - e) times their outflow. The column loop books the
// cells' flows (unsatzone/column_grid_solver.cpp); the end of the step gives
// the subbasin's runoff to the rivers.

void unsatzonmodellklasse::SetWaterAccount(WaterAccount* account)
{
    UnsaturatedZoneContract::SetWaterAccount(account);
    binding.book = IsActive() && account != nullptr ? account->Find(waterpart::kSoil) : nullptr;
    binding.snowBook = binding.book != nullptr ? account->Find(waterpart::kSnow) : nullptr;
    // The precipitation enters the basin through its first taker: the soil
    // when no snow, interception or sealing model hands on its outflow and
    // irrigation does not hand on the precipitation grid.
    const int precipitation = binding.book != nullptr ? FindGrid(inputname::kPrecipitation, false) : 0;
    // The sealing reads the same grid and hands the soil what it lets
    // through: it books the precipitation's entry.
    const bool sealingFirst = binding.book != nullptr && account->Find(waterpart::kSealing) != nullptr;
    const bool takesPrecipitation = precipitation > 0 && waterInput != nullptr &&
                                    (*gridTable)[precipitation].data == waterInput && !sealingFirst;
    binding.inputFlow = takesPrecipitation ? PrecipitationGridFlow(*account) : WaterFlow::kReceived;
    // Dynamic glaciers move the open share once a year.
    if (binding.book != nullptr && FindGrid(kGlacierizedCellsOld, false) > 0) binding.book->TrackShares();
}

void unsatzonmodellklasse::BookSubbasinRunoff()
{
    WaterBook* const book = binding.book;
    if (book == nullptr) return;
    const std::vector<double>& area = waterAccount->Cells().zoneArea;  // [m2]
    double* const baseflowRow = GetQBb()[0];
    for (int s = 1; s <= ranking.zoneCount && static_cast<std::size_t>(s) < area.size(); ++s) {
        // With surface routing only the base flow goes to the rivers here.
        const double mm = surfaceRouting ? baseflowRow[s] : runoff.QDd(s) + runoff.QIi(s) + baseflowRow[s];
        book->AddZoneM3(WaterFlow::kGiven, s, mm * area[static_cast<std::size_t>(s)] / 1000.0);
    }
}

void unsatzonmodellklasse::HoldWater()
{
    WaterBook* const book = binding.book;
    if (book == nullptr) return;
    const SoilCells cells = Cells();
    double** const glacier = uzstep::DynamicGlacierExtent(GridOrNull(*this, gridname::kGlacierizedCells),
                                                          GridOrNull(*this, kGlacierizedCellsOld));
    double*** const excessIce = arcVeg.ExcessIce();
    // The ponds of the routing's lakes are the routing's.
    double** const lakes = binding.routedLakes.empty() ? nullptr : surfaceWater.LakeCodes();
    const std::size_t S = static_cast<std::size_t>(ranking.zoneCount);
    // The columns under a dynamic glacier count as well: what the yearly
    // update buries or frees of them is booked.
    const bool shares = book->TracksShares();
    std::vector<double> weights(S + 1, 0.0);  // the cells' weights per subbasin
    for (const SubbasinCell& cell : subbasinCells) {
        const int r = cell.row;
        const int c = cell.column;
        weights[static_cast<std::size_t>(cell.subbasin)] +=
            relCellArea != nullptr && relCellArea[r][c] > zonalstatistic::kNodata ? relCellArea[r][c] : 1.0;
        const double open = 1.0 - uzstep::GlacierFraction(glacier, r, c);
        if (!(open > 0.0) && !shares) continue;
        const SoilTableEntry& soil = cells.SoilOf(r, c);
        double layers = 0.0;  // [mm]
        if (excessIce == nullptr) {
            layers = 1000.0 * ColumnWater(soil, std::min(layerCount, soil.layers), theta[r][c]);
        } else {
            // The thicknesses the solver gives the layers: a layer with
            // excess ice counts it as saturated content of its thickness.
            const int n = std::min(layerCount, soil.layers);
            const double* const h = geodeticHeads[r][c];
            const double* const ice = excessIce[r][c];
            for (int k = 1; k <= n; ++k) {
                const double own = soil.thickness[static_cast<std::size_t>(k)];
                const bool grown = soil.isArcVegType || ice[k] != nodata;
                layers += 1000.0 * theta[r][c][k] * (grown ? std::max(h[k - 1] - h[k], own) : own);
            }
        }
        const bool lake = lakes != nullptr && lakes[r][c] != nodata &&
                          unsatkernels::IsRoutedLakeCode(lakes[r][c], binding.routedLakes);
        const double pond = pondingStorage != nullptr && !lake ? pondingStorage[r][c] : 0.0;
        if (open > 0.0) book->Hold(r, c, open * (layers + pond));
        if (shares) book->HoldShare(r, r, c, open, layers + pond);
    }
    // With surface routing the zones' water is the routing's.
    if (!runoff.HasZones() || surfaceRouting) return;
    const std::vector<double>& area = waterAccount->Cells().zoneArea;  // [m2]
    const double N = std::max(subSteps, 1);
    for (std::size_t s = 1; s <= S && s < area.size(); ++s) {
        const int rank = static_cast<int>(s);
        double mm = 0.0;
        if (weights[s] > 0.0) {
            double onTheirWay = 0.0;  // [mm x weight x N]
            for (const RunoffConcentration::Zones* zones :
                 {&runoff.DirectRunoffZones(0, rank), &runoff.InterflowZones(0, rank)}) {
                for (std::size_t z = 2; z < zones->size() && static_cast<int>(z) <= runoff.ZoneCount(rank); ++z) {
                    onTheirWay += (*zones)[z].sx;
                }
            }
            mm += onTheirWay / (N * weights[s]);
        }
        const auto stored = [&](double outflow, double recessionMinutes) {
            const double e = runoffconc::StorageRetention(timeStep, recessionMinutes, surfaceRouting);
            return e > 0.0 && e < 1.0 ? outflow * e / (1.0 - e) : 0.0;
        };
        mm += stored(runoff.QDd(rank), subbasins.kelsqd[s]) + stored(runoff.QIi(rank), subbasins.kelsqi[s]);
        book->HoldZoneM3(rank, mm * area[s] / 1000.0);
    }
}
