// The solver's cell loop over a small grid of loam columns: results and the
// iteration log identical for any thread count and schedule, the nodata and
// glacier cells, and no allocation after the first sub-interval (this
// program replaces the global allocation functions to count the calls).
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <omp.h>
#include <vector>

#include "frame/parallel.h"
#include "tests/unsatzone/column_fixture.h"
#include "tests/unsatzone/column_grid/column_grid_store.h"
#include "unsatzone/column_grid_solver.h"
#include "unsatzone/unsatzon_state_kernels.h"

// Every allocation of the process is counted (all forms, so that the sanitizer
// builds pair each allocation with its release).
namespace {
std::atomic<long> allocations{0};

void* CountedAllocation(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return CountedAllocation(size); }
void* operator new[](std::size_t size) { return CountedAllocation(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
// The count so far, for the other test files of this program.
long CountedAllocations() { return allocations.load(); }

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace column_grid_solver_test {

using namespace unsatkernels;

namespace {

// A rows x cols grid of 20-layer loam columns (0.1 m), cold start with the
// table 1.5 m deep; zone 1 everywhere but the nodata cell (1, 1); the cell
// (rows, cols) fully glacierized. Rows alternate between 1 mm/h and none.
struct GridFixture : columntest::ColumnGridStore {
    GridFixture(int r, int c)
        : ColumnGridStore(r, c, 20, {columntest::LoamLayers(20, 0.1), columntest::LoamLayers(20, 0.1)}, 10.0)
    {
        b.zone[1][1] = nodata;
        b.qDownGrid = NewGrid(nodata);
        b.qDownExtGrid = NewGrid(nodata);
        b.glacier = NewGrid(0.0);
        b.glacier[rows][cols] = 1.0;
        for (double*** out : {&b.directflow, &b.interflow, &b.baseflow, &b.realTranspiration0, &b.realEvaporation,
                              &b.infiltrationExcess, &b.totalInfiltration, &b.recharge, &b.percolation,
                              &b.capillaryRise, &b.substeps, &b.rootZoneTheta, &b.rootZoneSuction,
                              &b.profileWater, &b.rootDepth, &b.storageCoefficient}) {
            *out = NewGrid(7.0);  // 7: not touched yet
        }
        for (int row = 1; row <= rows; ++row) {
            for (int col = 1; col <= cols; ++col) {
                b.waterInput[row][col] = row % 2 == 1 ? 1.0 : 0.0;
                double* h = b.geodetic[row][col];
                double* t = b.theta[row][col];
                LayerBoundaries(soils[1], n, 500.0 + row, h);
                EquilibriumTheta(soils[1], n, ColdStartGroundwaterLayer(n, 1.3), h, t);
                HydraulicHeads(soils[1], n, h, t, b.heads[row][col]);
                const GroundwaterSearch found = SearchGroundwater(soils[1], n, h, t);
                b.groundwaterDistance[row][col] = found.distance;
                b.groundwaterLevel[row][col] = found.level;
                b.thetaAtGroundwater[row][col] = found.thetaAbove;
                b.qDown[row][col][0] = 1e-9 * row;
            }
        }
    }
};

std::vector<double> Snapshot(const GridFixture& f)
{
    return f.AllValues();
}

struct RunResult {
    std::vector<double> values;
    std::vector<IterationLogNote> notes;  // of all sub-intervals
};

RunResult RunGrid(int threads, omp_sched_t schedule, int chunk, const IterationControl& control, int subIntervals)
{
    omp_set_num_threads(threads);
    const ScopedParallelWorkThreshold everyLoopOnTheTeam(0);  // small grid: still on the team
    omp_set_schedule(schedule, chunk);
    GridFixture f(6, 5);
    ColumnGridSolver solver(f.n, omp_get_max_threads());
    ColumnGridSettings settings;
    settings.iteration = control;
    RunResult result;
    std::vector<IterationLogNote> notes;
    for (int i = 0; i < subIntervals; ++i) {
        solver.SolveColumns(f.b, settings, notes);
        result.notes.insert(result.notes.end(), notes.begin(), notes.end());
    }
    result.values = Snapshot(f);
    return result;
}

// Row-order sum of layer 5's water content over the zone's cells, each row
// once `rows` says it is solved (every row at once without).
double LayerSum(const GridFixture& f, const SolvedRows* rows)
{
    double sum = 0.0;
    for (int row = 1; row <= f.rows; ++row) {
        if (rows != nullptr) rows->Await(row);
        for (int column = 1; column <= f.cols; ++column) {
            if (f.b.zone[row][column] != f.nodata) sum += f.b.theta[row][column][5];
        }
    }
    return sum;
}

// What the follow-up's tasks found, one sum each.
constexpr int kFollowUpTasks = 3;
struct FollowUpSeen {
    const GridFixture* f = nullptr;
    std::array<double, kFollowUpTasks>* sums = nullptr;
};

}  // namespace

TEST(ColumnGridSolver, IdenticalForAnyThreadCountAndSchedule)
{
    const IterationControl control{1e-5, 100.0, 10};
    const RunResult one = RunGrid(1, omp_sched_static, 0, control, 24);
    const RunResult four = RunGrid(4, omp_sched_static, 0, control, 24);
    const RunResult dynamic = RunGrid(4, omp_sched_dynamic, 1, control, 24);
    ASSERT_EQ(one.values.size(), four.values.size());
    EXPECT_EQ(std::memcmp(one.values.data(), four.values.data(), one.values.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(one.values.data(), dynamic.values.data(), one.values.size() * sizeof(double)), 0);
}

// Tasks beside the rows (ColumnFollowUp), at 1 and 4 threads: the grids
// come out as without them, and each task, waiting for the rows it reads,
// finds them solved: its row-order sum of a layer's water content is the
// one taken after the loop, sub-interval after sub-interval.
TEST(ColumnGridSolver, FollowUpTasksFindEveryRowTheyReadSolved)
{
    const IterationControl control{1e-5, 100.0, 10};
    constexpr int kSubIntervals = 3;
    const RunResult plain = RunGrid(1, omp_sched_static, 0, control, kSubIntervals);
    for (const int threads : {1, 4}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        omp_set_num_threads(threads);
        const ScopedParallelWorkThreshold everyLoopOnTheTeam(0);
        GridFixture f(6, 5);
        ColumnGridSolver solver(f.n, omp_get_max_threads());
        ColumnGridSettings settings;
        settings.iteration = control;
        std::vector<IterationLogNote> notes;
        std::array<double, kFollowUpTasks> sums{};
        const FollowUpSeen seen{&f, &sums};
        ColumnFollowUp followUp;
        followUp.tasks = kFollowUpTasks;
        followUp.context = &seen;
        followUp.run = [](const void* context, int task, const SolvedRows& rows) {
            const FollowUpSeen& s = *static_cast<const FollowUpSeen*>(context);
            (*s.sums)[static_cast<size_t>(task)] = LayerSum(*s.f, &rows);
        };
        for (int i = 0; i < kSubIntervals; ++i) {
            sums.fill(-1.0);
            solver.SolveColumns(f.b, settings, notes, &followUp);
            const double after = LayerSum(f, nullptr);
            for (const double sum : sums) EXPECT_EQ(sum, after) << "sub-interval " << i;
        }
        const std::vector<double> values = Snapshot(f);
        ASSERT_EQ(values.size(), plain.values.size());
        EXPECT_EQ(std::memcmp(values.data(), plain.values.data(), values.size() * sizeof(double)), 0);
    }
}

TEST(ColumnGridSolver, IterationNotesInRowAndColumnOrder)
{
    // max_error 0 is never met by a wetting cell (the odd rows): 150
    // iterations in its step; the columns without input settle exactly.
    const IterationControl control{0.0, 150.0, 10};
    for (int threads : {1, 4}) {
        const RunResult r = RunGrid(threads, omp_sched_dynamic, 1, control, 1);
        // 3 wetting rows of 5 cells less the nodata cell, one step each.
        ASSERT_EQ(r.notes.size(), 14u) << threads;
        for (size_t i = 0; i < r.notes.size(); ++i) {
            EXPECT_EQ(r.notes[i].iterations, 150);
            EXPECT_EQ(r.notes[i].row % 2, 1);
            if (i > 0) {
                const auto& a = r.notes[i - 1];
                const auto& c = r.notes[i];
                EXPECT_TRUE(a.row < c.row || (a.row == c.row && a.column < c.column)) << i;
            }
        }
        EXPECT_EQ(r.notes.front().row, 1);
        EXPECT_EQ(r.notes.front().column, 2);  // (1, 1) is nodata
    }
    const RunResult defaults = RunGrid(2, omp_sched_static, 0, {0.0, 100.0, 10}, 1);
    EXPECT_TRUE(defaults.notes.empty());  // at most 100 iterations: never noted
}

TEST(ColumnGridSolver, NodataAndGlacierCells)
{
    omp_set_num_threads(2);
    const ScopedParallelWorkThreshold everyLoopOnTheTeam(0);  // small grid: still on the team
    GridFixture f(4, 3);
    ColumnGridSolver solver(f.n, omp_get_max_threads());
    ColumnGridSettings settings;
    settings.methode = UnsatzonMethod::DynamicStep;
    std::vector<IterationLogNote> notes;
    const std::vector<double> thetaBefore(f.b.theta[1][1], f.b.theta[1][1] + f.n + 1);
    solver.SolveColumns(f.b, settings, notes);
    // The nodata cell: only the two bottom-flux copies.
    EXPECT_EQ(f.b.qDownGrid[1][1], 1e-9);
    EXPECT_EQ(f.b.qDownExtGrid[1][1], 1e-9);
    EXPECT_EQ(f.b.directflow[1][1], 7.0);
    EXPECT_EQ(f.b.baseflow[1][1], 7.0);
    EXPECT_EQ(std::vector<double>(f.b.theta[1][1], f.b.theta[1][1] + f.n + 1), thetaBefore);
    // The glacierized cell: outputs 0, the copies made, the profile kept.
    for (double** grid : {f.b.directflow, f.b.interflow, f.b.baseflow, f.b.realTranspiration0,
                          f.b.realEvaporation, f.b.infiltrationExcess, f.b.totalInfiltration, f.b.recharge,
                          f.b.percolation, f.b.capillaryRise, f.b.substeps}) {
        EXPECT_EQ(grid[4][3], 0.0);
    }
    EXPECT_EQ(f.b.qDownGrid[4][3], 4e-9);
    EXPECT_EQ(f.b.profileWater[4][3], 7.0);
    // A computed cell: base flow 10 exp(-1.5) [mm] and a step count.
    EXPECT_NEAR(f.b.baseflow[2][2], 10.0 * std::exp(-1.5), 1e-9);
    EXPECT_GE(f.b.substeps[1][2], 1.0);
}

TEST(ColumnGridSolver, NoAllocationAfterTheFirstSubInterval)
{
    // Also when every wetting cell runs out of iterations and leaves a note.
    for (const IterationControl control : {IterationControl{1e-5, 100.0, 10}, IterationControl{0.0, 150.0, 10}}) {
        SCOPED_TRACE(control.maxIterations);
        omp_set_num_threads(4);
        const ScopedParallelWorkThreshold everyLoopOnTheTeam(0);  // small grid: still on the team
        omp_set_schedule(omp_sched_dynamic, 1);
        GridFixture f(8, 6);
        ColumnGridSolver solver(f.n, omp_get_max_threads());
        ColumnGridSettings settings;
        settings.methode = UnsatzonMethod::DynamicStep;
        settings.iteration = control;
        std::vector<IterationLogNote> notes;
        solver.SolveColumns(f.b, settings, notes);
        const long before = allocations.load();
        for (int i = 0; i < 5; ++i) solver.SolveColumns(f.b, settings, notes);
        EXPECT_EQ(allocations.load() - before, 0);
        EXPECT_EQ(solver.DroppedNotes(), 0);
    }
}

// Three tracers: their stacks change, and still nothing is allocated after
// the first sub-interval.
TEST(ColumnGridSolver, NoAllocationWithTracers)
{
    omp_set_num_threads(4);
    const ScopedParallelWorkThreshold everyLoopOnTheTeam(0);  // small grid: still on the team
    omp_set_schedule(omp_sched_dynamic, 1);
    GridFixture f(8, 6);
    std::vector<ColumnGridBinding::TracerGrids> tracers(3);
    const uztracer::TracerRule specs[] = {{false, false, 1e9, 1.0}, {false, true, 1e9, 1.0}, {true, false, 1e9, 1.0}};
    for (int t = 0; t < 3; ++t) {
        tracers[static_cast<size_t>(t)].stack = f.NewStack();
        tracers[static_cast<size_t>(t)].input = f.NewGrid(1.0);
        tracers[static_cast<size_t>(t)].directRunoff = f.NewGrid(0.0);
        tracers[static_cast<size_t>(t)].interflow = f.NewGrid(0.0);
        tracers[static_cast<size_t>(t)].spec = specs[t];
        tracers[static_cast<size_t>(t)].halfTime = 1.0;
    }
    f.b.tracers = tracers.data();
    f.b.tracerCount = 3;
    ColumnGridSolver solver(f.n, omp_get_max_threads(), 0, 3);
    ColumnGridSettings settings;
    settings.methode = UnsatzonMethod::DynamicStep;
    std::vector<IterationLogNote> notes;
    solver.SolveColumns(f.b, settings, notes);
    const long before = allocations.load();
    for (int i = 0; i < 5; ++i) solver.SolveColumns(f.b, settings, notes);
    EXPECT_EQ(allocations.load() - before, 0);
    // The rain's tracer reached the soil of a wetting cell.
    double sum = 0.0;
    for (int k = 0; k <= f.n; ++k) sum += tracers[0].stack[1][2][k];
    EXPECT_GT(sum, 0.0);
}

// More notes than a thread has room for: the rest is counted, not
// allocated for in the loop, and the next sub-interval has room for all.
TEST(ColumnGridSolver, NotesBeyondTheReservedRoomAreCountedThenMadeRoomFor)
{
    omp_set_num_threads(1);
    GridFixture f(24, 6);  // 12 wetting rows: 71 notes a sub-interval
    ColumnGridSolver solver(f.n, 1);
    solver.ReserveNotes(64);
    ColumnGridSettings settings;
    settings.iteration = {0.0, 150.0, 10};
    std::vector<IterationLogNote> notes;
    solver.SolveColumns(f.b, settings, notes);
    EXPECT_EQ(notes.size(), 64u);
    EXPECT_EQ(solver.DroppedNotes(), 7);
    solver.SolveColumns(f.b, settings, notes);
    EXPECT_EQ(notes.size(), 71u);
    EXPECT_EQ(solver.DroppedNotes(), 0);
    const long before = allocations.load();
    solver.SolveColumns(f.b, settings, notes);
    EXPECT_EQ(allocations.load() - before, 0);
    EXPECT_EQ(notes.size(), 71u);
}

// River cells of link 1 at (2, 2) and (3, 2), the bed 2 m deep below the
// table: with parameter 1 they are solved in their own rows and give water
// to the river, the same for 1 and 4 threads; with parameter 2 they belong
// to the ordered pass and are passed over by the parallel loop.
TEST(ColumnGridSolver, RiverCellsByInteractionParameter)
{
    std::vector<unsigned char> ordered(6 * 5, 0);  // rows 0..5, columns 0..4
    ordered[2 * 5 + 2] = 1;
    ordered[3 * 5 + 2] = 1;
    const auto run = [&](int interaction, int threads) {
        omp_set_num_threads(threads);
        const ScopedParallelWorkThreshold everyLoopOnTheTeam(0);  // small grid: still on the team
        auto f = std::make_unique<GridFixture>(4, 3);
        std::vector<RiverExchangeRecord> table(2);
        f->b.riverTable = table.data();
        f->b.interaction = interaction;
        f->b.cellSize = 100.0;
        f->b.riverDepth = f->NewGrid(0.0);  // no river bed outside the river cells
        f->b.riverWidth = f->NewGrid(5.0);
        f->b.kolmation = f->NewGrid(1e-6);
        f->b.riverLinks = f->NewGrid(f->nodata);
        for (const int row : {2, 3}) {
            f->b.riverLinks[row][2] = 1.0;
            f->b.riverDepth[row][2] = 2.0;
        }
        f->b.riverInfiltration = f->NewGrid(7.0);
        f->b.riverExfiltration = f->NewGrid(7.0);
        if (interaction >= 2) {
            f->b.orderedMask = ordered.data();
            f->b.orderedStride = 5;
        }
        ColumnGridSolver solver(f->n, omp_get_max_threads());
        ColumnGridSettings settings;
        std::vector<IterationLogNote> notes;
        solver.SolveColumns(f->b, settings, notes);
        EXPECT_EQ(table[1].withdrawal, 0.0);
        return f;
    };
    const auto one = run(1, 1);
    EXPECT_GT(one->b.riverExfiltration[2][2], 0.0);
    EXPECT_GT(one->b.riverExfiltration[3][2], 0.0);
    EXPECT_EQ(one->b.riverInfiltration[2][2], 0.0);
    EXPECT_EQ(one->b.riverExfiltration[2][3], 0.0);  // no river in the cell
    const auto four = run(1, 4);
    EXPECT_EQ(Snapshot(*one), Snapshot(*four));

    const auto exchangeRow = run(2, 2);
    EXPECT_EQ(exchangeRow->b.directflow[2][2], 7.0);
    EXPECT_EQ(exchangeRow->b.riverExfiltration[2][2], 7.0);
    EXPECT_EQ(exchangeRow->b.riverExfiltration[2][3], 0.0);
}

// Above 10 mm of solid snow the subbasin's share of the water input runs
// off directly; at 9 mm none does.
TEST(ColumnGridSolver, SnowmeltShareAboveTenMillimetresOfSolidSnow)
{
    omp_set_num_threads(1);
    GridFixture f(2, 3);
    std::vector<double> fraction{0.0, 0.3};
    f.b.snowSolid = f.NewGrid(0.0);
    f.b.snowSolid[1][2] = 11.0;
    f.b.snowSolid[1][3] = 9.0;
    f.b.snowRunoffFraction = &fraction;
    ColumnGridSolver solver(f.n, 1);
    std::vector<IterationLogNote> notes;
    solver.SolveColumns(f.b, ColumnGridSettings{}, notes);
    EXPECT_NEAR(f.b.directflow[1][2], 0.3, 1e-12);
    EXPECT_EQ(f.b.directflow[1][3], 0.0);
}

namespace {

// A 4 x 3 grid of loam columns (0.1 m layers, table at 0.3 m) over stacks of
// `levels` levels; the soil of column 2 is `middle`, the others `outer`.
// Levels beyond a cell's soil hold 42, which no computation may touch.
struct ShortSoilGrid : columntest::ColumnGridStore {
    ShortSoilGrid(int levels, const SoilTableEntry& outer, const SoilTableEntry& middle)
        : ColumnGridStore(4, 3, levels, {SoilTableEntry(), outer, middle}, 10.0)
    {
        for (double*** out : {&b.directflow, &b.interflow, &b.baseflow, &b.realTranspiration0, &b.realEvaporation,
                              &b.infiltrationExcess, &b.totalInfiltration, &b.recharge, &b.percolation,
                              &b.capillaryRise, &b.profileWater}) {
            *out = NewGrid(0.0);
        }
        for (int row = 1; row <= rows; ++row) {
            for (int col = 1; col <= cols; ++col) {
                b.soilTypes[row][col] = col == 2 ? 2.0 : 1.0;
                const SoilTableEntry& soil = soils[col == 2 ? 2 : 1];
                const int layers = soil.layers;
                b.waterInput[row][col] = 0.5 * row;
                double* h = b.geodetic[row][col];
                double* t = b.theta[row][col];
                for (double*** stack : {b.geodetic, b.theta, b.heads, b.qDown}) {
                    for (int k = layers + 1; k <= n; ++k) stack[row][col][k] = 42.0;
                }
                LayerBoundaries(soil, layers, 500.0, h);
                EquilibriumTheta(soil, layers, 3, h, t);
                HydraulicHeads(soil, layers, h, t, b.heads[row][col]);
                const GroundwaterSearch found = SearchGroundwater(soil, layers, h, t);
                b.groundwaterDistance[row][col] = found.distance;
                b.groundwaterLevel[row][col] = found.level;
                b.thetaAtGroundwater[row][col] = found.thetaAbove;
            }
        }
    }
};

}  // namespace

// A soil with fewer layers than the stacks is solved with its own layers
// (in the sanitizer build nothing reads past its arrays): its cells equal
// the same cells of a grid whose soils all have that many layers, and the
// levels beyond it stay as they are.
TEST(ColumnGridSolver, ShortSoilSolvedWithItsOwnLayers)
{
    omp_set_num_threads(2);
    const ScopedParallelWorkThreshold everyLoopOnTheTeam(0);  // small grid: still on the team
    const SoilTableEntry six = columntest::LoamLayers(6, 0.1);
    const SoilTableEntry four = columntest::LoamLayers(4, 0.1);
    ShortSoilGrid mixed(6, six, four);
    ShortSoilGrid alone(4, four, four);
    ColumnGridSolver mixedSolver(6, omp_get_max_threads());
    ColumnGridSolver aloneSolver(4, omp_get_max_threads());
    ColumnGridSettings settings;
    settings.moduleStepMinutes = 60;
    settings.iteration = {1e-5, 100.0, 10};
    std::vector<IterationLogNote> notes;
    for (int step = 0; step < 24; ++step) {
        mixedSolver.SolveColumns(mixed.b, settings, notes);
        aloneSolver.SolveColumns(alone.b, settings, notes);
    }
    for (int row = 1; row <= 4; ++row) {
        SCOPED_TRACE(row);
        const auto same = [&](double** a, double** b) { EXPECT_EQ(a[row][2], b[row][2]); };
        same(mixed.b.directflow, alone.b.directflow);
        same(mixed.b.baseflow, alone.b.baseflow);
        same(mixed.b.recharge, alone.b.recharge);
        same(mixed.b.profileWater, alone.b.profileWater);
        same(mixed.b.groundwaterLevel, alone.b.groundwaterLevel);
        same(mixed.b.groundwaterDistance, alone.b.groundwaterDistance);
        for (int k = 0; k <= 4; ++k) {
            EXPECT_EQ(mixed.b.theta[row][2][k], alone.b.theta[row][2][k]) << k;
            EXPECT_EQ(mixed.b.heads[row][2][k], alone.b.heads[row][2][k]) << k;
            EXPECT_EQ(mixed.b.qDown[row][2][k], alone.b.qDown[row][2][k]) << k;
        }
        for (int k = 5; k <= 6; ++k) {
            EXPECT_EQ(mixed.b.theta[row][2][k], 42.0) << k;
            EXPECT_EQ(mixed.b.heads[row][2][k], 42.0) << k;
            EXPECT_EQ(mixed.b.geodetic[row][2][k], 42.0) << k;
            EXPECT_EQ(mixed.b.qDown[row][2][k], 42.0) << k;
        }
        EXPECT_NE(mixed.b.theta[row][1][6], 42.0);
    }
}

}  // namespace column_grid_solver_test
