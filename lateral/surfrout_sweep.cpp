#include "lateral/surfrout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "frame/grid_names.h"
#include "frame/parallel.h"
#include "frame/parallel_phases.h"
#include "frame/zone_ranking_submodel.h"
#include "tables/landuse_table.h"

namespace {

// The level scheme relaxes the levels of all land cells together, across
// the subbasins' borders, so the land of one subbasin drains into
// another's: what a subbasin's land gained in the call (its `released`, the
// land's loss [mm summed over its cells], below 0) came over its border. It
// is taken from the subbasins whose land lost water, from each in
// proportion to its loss, and they release only the rest; `crossed(z, mm)`
// is told what subbasin z took (mm above 0) or gave (below 0). The
// relaxation does not keep the water of the levels it moves (each cell
// weighs its neighbours by its own conveyances), so the land as a whole may
// gain: a gain beyond what the others lost came from nowhere, and
// `unshared(z, mm)` is told subbasin z's part of it (mm above 0).
template <class Crossed, class Unshared>
void ShareBorderGains(std::vector<double>& released, int subbasins, Crossed&& crossed, Unshared&& unshared)
{
    double gained = 0.0;
    double lost = 0.0;
    for (int z = 1; z <= subbasins; ++z) {
        const double r = released[static_cast<size_t>(z)];
        if (r < 0.0) {
            gained -= r;
        } else {
            lost += r;
        }
    }
    if (!(gained > 0.0)) return;
    const double drawn = std::min(gained, lost);
    const double fromLosing = lost > 0.0 ? drawn / lost : 0.0;
    const double toGaining = drawn / gained;
    for (int z = 1; z <= subbasins; ++z) {
        double& r = released[static_cast<size_t>(z)];
        const bool gaining = r < 0.0;
        const double moved = gaining ? -r * toGaining : r * fromLosing;
        if (gaining && -r > moved) unshared(z, -r - moved);
        r = gaining ? 0.0 : r - moved;
        if (moved != 0.0) crossed(z, gaining ? moved : -moved);
    }
}

}  // namespace

// The routing call of a soil sub-step: the explicit sweep of methods 1-5
// through SurfaceExplicitSweep and the depth update, the water levels of
// method 6 through SurfaceLevelScheme, and the sums of the surface water per
// subbasin.

void surfaceroutingclass::RouteSurfaceFlow(const ModelDate& date, int /*subStep*/)
{
    if (!IsActive()) return;
    if (zones_.direct.empty()) {
        fatal(log, err::kRunoffArrayMissing,
              "flow-time zones (surface routing) not initialized (InitTracers not called? -> programmers error!)");
    }
    dumps_.StartCall(date);
    // The soil sealing's direct runoff takes the place of the kept water in
    // the soil's input: the sealing takes that water at its step.
    soilTakesStore_ = FindGrid(gridname::kDirectRunoffSiltingUp, false) <= 0;
    const bool levels = settings_.method == SurfaceFlowMethod::WaterLevelScheme;
    for (std::vector<ZoneRecord>& sums : call_.subbasinSums) {
        for (ZoneRecord& record : sums) {
            record.weightCount = 0.0;
            record.weightedValueSum = 0.0;
        }
    }
    StartSubStep();
    const SurfaceRoutingSettings& s = settings_;
    call_.subStep = s.minSubStep;
    call_.routingSubSteps = 0;
    call_.plans = 0;
    levels_.StartCall();
    SumSurfaceWater(0, false);
    const double soilStep = timeStep / subSteps * 60.0;
    // Windows of at most an hour, each planned after its first sweep; a soil
    // sub-step of an hour or less is one window. Each window starts where
    // the last sub-step of the one before ended, so the sub-steps of the
    // whole soil sub-step stop as those of a single window would.
    if (levels) {
        StartLevelTracers();
        RouteLevels(soilStep);
    } else {
        RouteWindows(soilStep);
    }
    SumSurfaceWater(1, true);
    for (int z = 1; z <= zoneCount; ++z) {
        const size_t i = static_cast<size_t>(z);
        const double released = (call_.subbasinSums[0][i].weightedValueSum - call_.subbasinSums[1][i].weightedValueSum) * 1000.0;
        call_.released[i] = levels ? released : std::max(released, 0.0);
        call_.riverArea[i] = 0.0;
    }
    // Method 6 shares what the land lost among the river cells of the
    // subbasin by their areas (a subbasin without one hands it to its outlet
    // zone); methods 1-5 hand the rivers what the depth updates collected in
    // their directflow. Every other cell keeps its water in
    // SurfStorSiltingUp.
    if (levels) {
        // The account books what crossed a border between the subbasins.
        const WaterCells* cells = book_ != nullptr ? &waterAccount->Cells() : nullptr;
        const double m3PerMm = cellsize * cellsize / 1000.0;
        // Per subbasin the share of its land's water that stays; empty while
        // no land gained more than the others lost.
        std::vector<double> unshared;
        ShareBorderGains(call_.released, zoneCount, [&](int z, double mm) {
            if (cells == nullptr) return;
            const int zone = cells->ZoneOfCode(static_cast<int>(zoneRecords[z].zoneCode));
            const WaterFlow flow = mm > 0.0 ? WaterFlow::kFromSubbasins : WaterFlow::kToSubbasins;
            book_->AddZoneM3(flow, zone, std::fabs(mm) * m3PerMm);
        }, [&](int z, double mm) {
            // Taken off the subbasin's land in proportion to what each cell
            // holds, so the land keeps what it had and took over its border.
            const double held = call_.subbasinSums[1][static_cast<size_t>(z)].weightedValueSum * 1000.0;
            if (unshared.empty()) unshared.assign(static_cast<size_t>(zoneCount) + 1, 1.0);
            unshared[static_cast<size_t>(z)] = held > mm ? 1.0 - mm / held : 0.0;
        });
        double** level = own_.grids[kHeadGrid];
        ForRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
            for (int c = first; c <= last; ++c) {
                if (!IsOwnCell(r, c)) continue;
                const int z = SubbasinOf(r, c);
                if (z > 0 && !unshared.empty() && unshared[static_cast<size_t>(z)] != 1.0) {
                    double& stored = bound_.surfaceStorage[r][c];
                    stored *= unshared[static_cast<size_t>(z)];
                    level[r][c] = own_.grids[kHeadOldGrid][r][c] = bound_.elevation[r][c] + stored / 1000.0;
                }
                if (!IsRiverCell(r, c)) continue;
                const double area = relCellArea != nullptr ? relCellArea[r][c] : 1.0;
                if (z > 0) call_.riverArea[static_cast<size_t>(z)] += area;
            }
        });
        KeepLevelTracers();
    }
    HandOver();
}

surfrout::LevelGrids surfaceroutingclass::LevelView() const
{
    surfrout::LevelGrids g;
    g.zone = zoneGrid;
    g.elevation = bound_.elevation;
    g.riverDepth = bound_.riverDepth;
    g.riverWidth = bound_.riverWidth;
    g.roughX = own_.grids[kRoughnessXGrid];
    g.roughY = own_.grids[kRoughnessYGrid];
    g.level = own_.grids[kHeadGrid];
    g.cellSizeX = bound_.cellSizeX;
    g.cellSizeY = bound_.cellSizeY;
    g.nrows = nrows;
    g.ncols = ncols;
    g.cellSize = cellsize;
    g.nodata = nodata;
    return g;
}

SurfaceLevelScheme::Grids surfaceroutingclass::LevelScheme() const
{
    SurfaceLevelScheme::Grids g;
    g.cells = Cells();
    g.level = LevelView();
    g.head = own_.grids[kHeadGrid];
    g.headOld = own_.grids[kHeadOldGrid];
    g.manning = own_.grids[kManningGrid];
    g.roughX = own_.grids[kRoughnessXGrid];
    g.roughY = own_.grids[kRoughnessYGrid];
    g.elevation = bound_.elevation;
    g.fluxes = own_.stacks[kFluxesStack];
    g.velocities = own_.stacks[kVelocityStack];
    g.fluxPlane = own_.grids[kFluxesStack];
    g.velocityPlane = own_.grids[kVelocityStack];
    g.surfaceStorage = bound_.surfaceStorage;
    g.sameZoneOnly = moduleSwitch == 3;
    g.outputDirectory = &outputDirectory;
    g.log = log;
    return g;
}

SurfaceCells surfaceroutingclass::Cells() const
{
    return {firstRow, lastRow, rowExtents, zoneGrid, bound_.regions, processRank, nodata, bound_.riverDepth,
            bound_.riverWidth};
}

void surfaceroutingclass::StartIteration()
{
    levels_.Start(LevelScheme(), call_.subStep);
}

double surfaceroutingclass::IterateVelocities(int k)
{
    return levels_.Sweep(LevelScheme(), call_.subStep, k, dumps_);
}

void surfaceroutingclass::FinishIteration()
{
    levels_.Finish(LevelScheme());
}

void surfaceroutingclass::StartSubStep()
{
    double** depth = own_.grids[kHeadGrid];
    double** levelOld = own_.grids[kHeadOldGrid];
    const bool levels = settings_.method == SurfaceFlowMethod::WaterLevelScheme;
    const int tracers = tracers_.Count();
    double** conc[surfrout::kMaxTracers + 1] = {};
    for (int t = 1; t <= tracers; ++t) conc[t] = tracerStates[static_cast<size_t>(t)].storage.rows();
    // Per row and tracer: the water the soil took back since the last call
    // (what the cells kept) and the direct runoff it hands now, each times
    // its concentration and its cell's area.
    const size_t width = 2 * static_cast<size_t>(tracers);
    std::fill(tracers_.rowSums.begin(), tracers_.rowSums.end(), 0.0);
    if (tracers_.rowSums.size() < (static_cast<size_t>(lastRow) + 1) * width) {
        tracers_.rowSums.assign((static_cast<size_t>(lastRow) + 1) * width, 0.0);
    }
    ParallelRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
        double* sums = tracers_.rowSums.data() + static_cast<size_t>(r) * width;
        for (int c = first; c <= last; ++c) {
            if (!IsOwnCell(r, c)) continue;
            const double q = bound_.directflow[r][c];
            // Without the soil sealing the soil took the water kept since the
            // last call; with it the sealing takes it at its step, so what a
            // sub-interval other than the step's last kept stays and joins
            // the direct runoff of the next.
            const double stays = soilTakesStore_ ? 0.0 : bound_.surfaceStorage[r][c];
            const double water = stays + q;
            const double area = relCellArea != nullptr ? relCellArea[r][c] : 1.0;
            for (int t = 1; t <= tracers; ++t) {
                // Before the first call the kept water has no tracer yet.
                const double kept = tracers_.storage[static_cast<size_t>(t)][r][c];
                if (kept != nodata) sums[2 * (t - 1)] += bound_.surfaceStorage[r][c] * kept * area;
            }
            if (levels) {
                depth[r][c] = levelOld[r][c] = water / 1000.0 + bound_.elevation[r][c];
            } else {
                depth[r][c] = water / 1000.0;
            }
            if (book_ != nullptr) {
                if (soilTakesStore_) book_->Add(WaterFlow::kGiven, r, c, bound_.surfaceStorage[r][c]);
                book_->Add(WaterFlow::kReceived, r, c, q);
            }
            for (int t = 1; t <= tracers; ++t) {
                double& value = tracers_.direct[static_cast<size_t>(t)][r][c];
                const double entry = surfrout::EntryConcentration(value, q, tracerSettings[t].evaporating == 1);
                sums[2 * (t - 1) + 1] += q * entry * area;
                const double kept = tracers_.storage[static_cast<size_t>(t)][r][c];
                conc[t][r][c] = stays > 0.0 ? (q * entry + (kept != nodata ? stays * kept : 0.0)) / water : entry;
                tracers_.storage[static_cast<size_t>(t)][r][c] = 0.0;
                value = 0.0;
            }
            bound_.surfaceStorage[r][c] = water;
            bound_.directflow[r][c] = 0.0;
        }
    });
    for (int t = 1; t <= tracers; ++t) {
        double kept = 0.0;
        double direct = 0.0;
        for (int r = firstRow; r <= lastRow; ++r) {
            kept += tracers_.rowSums[static_cast<size_t>(r) * width + 2 * static_cast<size_t>(t - 1)];
            direct += tracers_.rowSums[static_cast<size_t>(r) * width + 2 * static_cast<size_t>(t - 1) + 1];
        }
        TracerMass& report = tracers_.report[static_cast<size_t>(t)];
        const double* sealing = tracers_.keptAtHandOver[static_cast<size_t>(t)];
        // With the sealing, what the cells still keep (kept after a
        // sub-interval other than the step's last) is not given: the call
        // carries it on.
        const double stays = sealing != nullptr ? CellTracerMass(kept, cellsize) : 0.0;
        report.given += sealing != nullptr ? *sealing - stays : CellTracerMass(kept, cellsize);
        report.received += CellTracerMass(direct, cellsize);
        // Until the hand-over books what the call did not carry.
        report.left += CellTracerMass(direct, cellsize) + stays;
    }
}

void surfaceroutingclass::SumSurfaceWater(size_t which, bool clampAtZero)
{
    // Methods 1-5 keep the water depth in the head grid, method 6 the level.
    // Each depth counts with its cell's area, as the water account and the
    // flow-time zones count it: the sums are depths over a cell of the
    // model's cell size.
    double** head = own_.grids[kHeadGrid];
    const double levels = settings_.method == SurfaceFlowMethod::WaterLevelScheme ? 1.0 : 0.0;
    std::vector<ZoneRecord>& sums = call_.subbasinSums[which];
    ForRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
        for (int c = first; c <= last; ++c) {
            if (!IsOwnCell(r, c)) continue;
            const int z = SubbasinOf(r, c);
            if (z <= 0) continue;
            ZoneRecord& record = sums[static_cast<size_t>(z)];
            const double depth = head[r][c] - levels * bound_.elevation[r][c];
            const double area = relCellArea != nullptr ? relCellArea[r][c] : 1.0;
            record.weightCount += area;
            record.weightedValueSum += area * (clampAtZero ? std::max(depth, 0.0) : depth);
        }
    });
}

void surfaceroutingclass::RouteLevels(double soilStep)
{
    const SurfaceRoutingSettings& s = settings_;
    int i = 0;
    int e = 0;
    double elapsed = 0.0;
    while (surfrout::RoutesOn(elapsed, soilStep, s.minSubStep)) {
        const double window = surfrout::PlanWindow(soilStep, elapsed);
        const double end = elapsed + window;
        // Every window starts as the call does: the first levels are
        // iterated with the shortest sub-step.
        call_.subStep = s.minSubStep;
        e = i;
        const int first = i;
        int count = 0;
        do {
            levels_.Iterate(LevelScheme(), call_.subStep, s.velocityTolerance, s.velocityIterations, dumps_);
            if (i == first) {
                const surfrout::SubStepPlan plan =
                    surfrout::PlanSubSteps(window, CalcMaxSubTimeStep(), s.minSubStep, s.maxSubStep);
                call_.subStep = plan.dt;
                count = plan.count;
                ++call_.plans;
            }
            // The next sub-step at which settled velocities are recomputed,
            // about one longest sub-step later.
            if (i == e) e = static_cast<int>(count / (window / s.maxSubStep) + e);
            levels_.Update(LevelScheme());
            ++i;
            elapsed += call_.subStep;
            ++call_.routingSubSteps;
        } while (surfrout::RoutesOn(elapsed, end, s.minSubStep));
    }
}

namespace {

// Where the sub-steps of the windows stand: the next sub-step, the next at
// which settled velocities are recomputed, the seconds routed, the sub-steps
// taken and the windows planned.
struct WindowCursor {
    int i = 0;
    int e = 0;
    double elapsed = 0.0;
    int subSteps = 0;
    int plans = 0;
};

}  // namespace

void surfaceroutingclass::RouteWindows(double soilStep)
{
    const SurfaceRoutingSettings& s = settings_;
    const SurfaceExplicitSweep::Grids grids = ExplicitGrids();
    const SurfaceTracerRows tracerRows = TracerRows();
    const bool tracers = tracers_.Count() > 0;
    const double cellSize = cellsize;
    double*** fluxes = own_.stacks[kFluxesStack];
    // The call's first sweep keeps what methods 1 and 2 take from the
    // terrain alone, which Step sets up on the calling thread; the phases
    // then take its stable sub-steps.
    if (!surfrout::RoutesOn(0.0, soilStep, s.minSubStep)) return;
    sweep_.Step(grids, 0, 0, 0.0);
    rowMaxSubStep_.assign(static_cast<size_t>(lastRow) + 1, surfrout::kNoFlowSubStep);
    WindowCursor at;
    double planned = call_.subStep;
    // The sweeps after a window's first have no barrier: a row's depths wait
    // for the sweep of the rows whose flows they gather and whose sweep read
    // their depths (their own and their neighbours'), and the depths'
    // barrier ends the sub-step. The sweeps' numbers go on from call to
    // call, even after a failed one.
    sweptRows_.Reserve(lastRow - firstRow + 1);
    const std::uint64_t firstSweep = sweptRows_.Last();
    std::uint64_t lastSweep = firstSweep;
    struct KeepNumbers {
        RowSequence& numbers;
        const std::uint64_t& last;
        ~KeepNumbers() { numbers.Used(last); }
    } const keepNumbers{sweptRows_, lastSweep};
    ParallelRowPhases(ExtentWork(firstRow, lastRow, rowExtents), [&](RowPhaseLoop& loop) {
        // The windows' sub-steps on every thread alike, each thread with
        // its own copy of where they stand.
        WindowCursor here;
        double dt = planned;
        std::uint64_t sweep = firstSweep;
        while (surfrout::RoutesOn(here.elapsed, soilStep, s.minSubStep)) {
            const double window = surfrout::PlanWindow(soilStep, here.elapsed);
            const double end = here.elapsed + window;
            // Every window starts as the call does: settled velocities are
            // recomputed.
            here.e = here.i;
            // The first sub-step: the sweep with the velocities recomputed,
            // the plan from its largest stable sub-step, the outflows limited
            // over the planned sub-step, the depths. A row's stable sub-step
            // reads only its own cells' flows, and the tracers' copy only its
            // own cells' concentrations, which change with the depths alone:
            // both are taken as soon as the row is swept.
            const auto stable = [&](int r, int first, int last) {
                double t = surfrout::kNoFlowSubStep;
                for (int c = first; c <= last; ++c) {
                    if (!grids.cells.Contains(r, c)) continue;
                    t = std::min(t, surfrout::CellMaxSubTimeStep(grids.hydraulics.method, grids.terrain.cellSize,
                                                                 grids.weights[r][c], grids.velocities[r][c]));
                }
                rowMaxSubStep_[static_cast<size_t>(r)] = t;
            };
            const auto open = [&](int r, int first, int last) {
                if (here.i > 0) sweep_.SweepRow(grids, r, first, last, here.i, here.e, 0.0);
                stable(r, first, last);
                if (tracers) CopyConcentrationRow(r, first, last);
            };
            if (!loop(firstRow, lastRow, rowExtents, open)) return;
            // No cell gives NaN, so the least of the rows' least is the
            // least of the cells in any order.
            double stableStep = surfrout::kNoFlowSubStep;
            for (int r = firstRow; r <= lastRow; ++r) {
                stableStep = std::min(stableStep, rowMaxSubStep_[static_cast<size_t>(r)]);
            }
            const surfrout::SubStepPlan plan = surfrout::PlanSubSteps(window, stableStep, s.minSubStep, s.maxSubStep);
            dt = plan.dt;
            ++here.plans;
            const auto sweepRow = [&](int r, int first, int last) {
                sweep_.SweepRow(grids, r, first, last, here.i, here.e, dt);
                if (tracers) CopyConcentrationRow(r, first, last);
            };
            const auto limit = [&](int r, int first, int last) {
                for (int c = first; c <= last; ++c) {
                    if (IsOwnCell(r, c)) {
                        surfrout::LimitOutflow(fluxes[r][c], bound_.surfaceStorage[r][c], cellSize, dt);
                    }
                }
            };
            bool afterSweep = false;
            const auto depths = [&](int r, int first, int last) {
                if (afterSweep) {
                    for (int read = std::max(r - 1, firstRow); read <= std::min(r + 1, lastRow); ++read) {
                        sweptRows_.Await(read - firstRow, sweep);
                    }
                }
                UpdateDepthRow(grids, tracerRows, r, first, last, dt);
            };
            const int opening = here.i;
            do {
                // Past the plan the sweep limits each cell's outflow as it
                // computes it.
                afterSweep = here.i != opening;
                if (afterSweep) {
                    ++sweep;
                    if (loop.Leads()) lastSweep = sweep;
                    if (!loop(firstRow, lastRow, rowExtents, sweptRows_, sweep, sweepRow)) return;
                }
                // The next sub-step at which settled velocities are
                // recomputed, about one longest sub-step later.
                if (here.i == here.e) here.e = static_cast<int>(plan.count / (window / s.maxSubStep) + here.e);
                if (here.i == opening && !loop(firstRow, lastRow, rowExtents, limit)) return;
                if (!loop(firstRow, lastRow, rowExtents, depths)) return;
                ++here.i;
                here.elapsed += dt;
                ++here.subSteps;
            } while (surfrout::RoutesOn(here.elapsed, end, s.minSubStep));
        }
        if (loop.Leads()) {
            at = here;
            planned = dt;
        }
    });
    call_.subStep = planned;
    call_.plans += at.plans;
    call_.routingSubSteps += at.subSteps;
}

void surfaceroutingclass::CopyConcentrationRow(int r, int first, int last)
{
    const int tracers = tracers_.Count();
    for (int t = 1; t <= tracers; ++t) {
        const double* from = tracerStates[static_cast<size_t>(t)].storage.rows()[r];
        double* to = tracers_.copy[static_cast<size_t>(t)].rows()[r];
        for (int c = first; c <= last; ++c) to[c] = from[c];
    }
}

SurfaceTracerRows surfaceroutingclass::TracerRows()
{
    SurfaceTracerRows u;
    u.count = tracers_.Count();
    for (int t = 1; t <= u.count; ++t) {
        u.conc[t] = tracerStates[static_cast<size_t>(t)].storage.rows();
        u.copy[t] = tracers_.copy[static_cast<size_t>(t)].rows();
        u.tracerIn[t] = tracerStates[static_cast<size_t>(t)].flux.rows();
    }
    return u;
}

void surfaceroutingclass::UpdateDepthRow(const SurfaceExplicitSweep::Grids& grids, const SurfaceTracerRows& tracer,
                                         int r, int first, int last, double dt)
{
    double*** fluxes = own_.stacks[kFluxesStack];
    const double a = cellsize;
    double** depth = own_.grids[kHeadGrid];
    double** in = own_.grids[kInflowGrid];
    double** out = own_.grids[kOutflowGrid];
    const double toMillimetres = 1000.0 / (a * a);
    const int tracers = tracer.count;
    double** const* conc = tracer.conc;
    double** const* copy = tracer.copy;
    double** const* tracerIn = tracer.tracerIn;
    const surfrout::Terrain& terrain = grids.terrain;
    {
        double mass[surfrout::kMaxTracers + 1];
        for (int c = first; c <= last; ++c) {
            if (!IsOwnCell(r, c)) continue;
            SurfaceExplicitSweep::GatherInflows(grids, r, c, dt);
            if (book_ != nullptr) BookCellFlows(r, c, dt);
            in[r][c] *= toMillimetres;
            out[r][c] *= toMillimetres;
            const double held = bound_.surfaceStorage[r][c];
            for (int t = 1; t <= tracers; ++t) {
                tracerIn[t][r][c] = surfrout::GatherTracerInflow(terrain, fluxes, copy[t], r, c, dt);
                const double ct = conc[t][r][c];
                mass[t] = ct * held - out[r][c] * ct + tracerIn[t][r][c] / (a * a);
            }
            double stored = in[r][c] + held - out[r][c];
            // A rounding guard: the outflow was limited to what the cell held.
            if (stored < 0.0) {
                out[r][c] += stored;
                stored = 0.0;
            }
            const bool river = IsRiverCell(r, c);
            for (int t = 1; t <= tracers; ++t) {
                double& ct = conc[t][r][c];
                ct = stored > 0.0 ? mass[t] / stored : 0.0;
                double& direct = tracers_.direct[static_cast<size_t>(t)][r][c];
                if (river) {
                    direct += ct * stored;
                    ct = 0.0;
                } else {
                    direct = 0.0;
                }
            }
            if (river) {
                bound_.directflow[r][c] += stored;
                bound_.surfaceStorage[r][c] = 0.0;
                depth[r][c] = 0.0;
            } else {
                bound_.directflow[r][c] = 0.0;
                bound_.surfaceStorage[r][c] = stored;
                depth[r][c] = stored / 1000.0;
            }
        }
    }
}

int surfaceroutingclass::LanduseLayerOf(int r, int c) const
{
    return SurfaceExplicitSweep::LanduseLayerOf(bound_.landuseLayers, bound_.landuse, nodata, r, c);
}

const LanduseTableEntry* surfaceroutingclass::LanduseOf(int r, int c) const
{
    return SurfaceExplicitSweep::LanduseOf(bound_.landuseLayers, bound_.landuseTable, bound_.landuse, nodata, r, c);
}

int surfaceroutingclass::SubbasinOf(int r, int c) const
{
    if (bound_.subbasins == nullptr || zoneCodes == nullptr || bound_.subbasins[r][c] == nodata) return 0;
    const double code = SubmodelZoneCodeOf(bound_.subbasins[r][c]);
    if (!(code >= 0.0) || code > highestZoneCode) return 0;
    return zoneCodes[static_cast<int>(code)];
}

// ------------------------------------------------------------------ per-cell hydraulics

surfrout::Terrain surfaceroutingclass::TerrainView() const
{
    surfrout::Terrain t;
    t.zone = zoneGrid;
    t.elevation = bound_.elevation;
    t.depth = own_.grids[kHeadGrid];
    t.riverDepth = bound_.riverDepth;
    t.riverWidth = bound_.riverWidth;
    t.curvature = own_.grids[kCurvatureGrid];
    t.relativeArea = relCellArea;
    t.nrows = nrows;
    t.ncols = ncols;
    t.cellSize = cellsize;
    t.nodata = nodata;
    t.method = settings_.method;
    return t;
}

surfrout::HydraulicSettings surfaceroutingclass::Hydraulics() const
{
    const SurfaceRoutingSettings& s = settings_;
    return {s.method,                   cellsize,          s.minSubStep,      s.maxSubStep,
            s.velocityTolerance,        s.velocityIterations, s.wakeTolerance, s.wakeIterations,
            s.cropDepth,                s.concentrationFactor};
}

SurfaceExplicitSweep::Grids surfaceroutingclass::ExplicitGrids()
{
    SurfaceExplicitSweep::Grids g;
    g.cells = Cells();
    g.terrain = TerrainView();
    g.hydraulics = Hydraulics();
    g.weights = own_.stacks[kWeightsStack];
    g.velocities = own_.stacks[kVelocityStack];
    g.fluxes = own_.stacks[kFluxesStack];
    g.mainDirection = own_.grids[kVelocityStack];
    g.fluxPlane = own_.grids[kFluxesStack];
    g.criticalShear = own_.grids[kCriticalShearGrid];
    g.inflow = own_.grids[kInflowGrid];
    g.outflow = own_.grids[kOutflowGrid];
    g.surfaceStorage = bound_.surfaceStorage;
    g.elevation = bound_.elevation;
    g.landuseLayers = bound_.landuseLayers;
    g.landuseTable = bound_.landuseTable;
    g.landuse = &bound_.landuse;
    g.date = GetCurrentStepDate();
    g.log = log;
    g.reporter = this;
    return g;
}

surfrout::SlopeResult surfaceroutingclass::CalcSlopes(int r, int c)
{
    return SurfaceExplicitSweep::CalcSlopes(ExplicitGrids(), r, c);
}

void surfaceroutingclass::CalcFlowWeights(int r, int c, int& type, int i, double slope, double direction)
{
    SurfaceExplicitSweep::CalcFlowWeights(ExplicitGrids(), r, c, type, i, slope, direction);
}

void surfaceroutingclass::CalcVelocities(int r, int c, int i, int e, int type)
{
    SurfaceExplicitSweep::CalcVelocities(ExplicitGrids(), r, c, i, e, type);
}

double surfaceroutingclass::CalcMaxSubTimeStep()
{
    return SurfaceExplicitSweep::CalcMaxSubTimeStep(ExplicitGrids());
}

void surfaceroutingclass::GatherInflows(int r, int c, double dt)
{
    SurfaceExplicitSweep::GatherInflows(ExplicitGrids(), r, c, dt);
}

void surfaceroutingclass::FillFromNeighbours(int r, int c, double** grid)
{
    surfrout::FillFromNeighbours(grid, nrows, ncols, nodata, r, c);
}

void surfaceroutingclass::CalcPlanCurvature()
{
    double** curvature = own_.grids[kCurvatureGrid];
    const double a = cellsize;
    ForRows(firstRow, lastRow, [&](int r) {
        for (int c = 1; c <= ncols; ++c) {
            if (r == 1 || r == nrows || c == 1 || c == ncols) {
                curvature[r][c] = nodata;
                continue;
            }
            double z[9];
            bool complete = true;
            for (int k = 0; k < 9; ++k) {
                z[k] = bound_.elevation[r - 1 + k / 3][c - 1 + k % 3];
                complete = complete && z[k] != nodata;
            }
            curvature[r][c] = complete ? surfrout::PlanCurvature(z, a) : nodata;
        }
    });
    // Gaps in row order, each filled cell counting for the next.
    ForRows(firstRow, lastRow, [&](int r) {
        for (int c = 1; c <= ncols; ++c) {
            const bool ours = bound_.regions == nullptr || bound_.regions[r][c] == static_cast<double>(processRank);
            if (bound_.elevation[r][c] != nodata && ours && curvature[r][c] == nodata) {
                surfrout::FillFromNeighbours(curvature, nrows, ncols, nodata, r, c);
            }
        }
    });
}
