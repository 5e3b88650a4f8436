// Benchmarks of the column solver of the unsaturated zone.
//   BM_ColumnStep: one cell of 20 layers of 0.1 m loam, one hourly
//     sub-interval: at rest (the saturated column), wetting (1 mm/h on the
//     cold start with the table 1.5 m deep) and the dynamic step count with
//     ksat 1e-4 m/s under the same input; the wetting column also on every
//     core at once, the machine's ceiling for parallel efficiency.
//   BM_GridSubInterval: SolveColumns for one sub-interval over 512 x 512
//     such cells (odd rows wetting, even rows without input), at 1 thread and
//     at all threads (argument: thread count, 0 = all).
//   BM_ColumnStepTracers, BM_GridSubIntervalTracers: the wetting cell and
//     the grid with three tracers (conservative, radioactive, evaporating).
// Items are cell-layer internal-step updates (n x S per computed cell);
// "iter_per_step" is the mean iteration count of an internal step. Build
// with -DORVAN_BENCHMARKS=ON and run build/column_bench.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <omp.h>
#include <string>
#include <thread>
#include <vector>

#include "frame/parallel.h"
#include "tests/unsatzone/column_grid/column_grid_store.h"
#include "unsatzone/column_grid_solver.h"
#include "unsatzone/unsatzon_state_kernels.h"

using namespace unsatkernels;

namespace {

constexpr int kLayers = 20;

SoilTableEntry Loam(double ksat)
{
    SoilTableEntry e(1);
    e.ReadEntry(nullptr, "1 loam method MultipleHorizons { layers = 20; ksat = " + std::to_string(ksat) +
                             "; theta_sat = 0.43; theta_res = 0.078; alpha = 3.6; Par_n = 1.56;"
                             " thickness = 0.1; maxratio = 1000; }");
    return e;
}

// The start column: cold start with the table 1.5 m deep, or saturated.
struct StartColumn {
    std::vector<double> h = std::vector<double>(kLayers + 1), theta = std::vector<double>(kLayers + 1),
                        heads = std::vector<double>(kLayers + 1);
    ColumnCellState state;
    StartColumn(const SoilTableEntry& soil, bool saturated)
    {
        LayerBoundaries(soil, kLayers, 500.0, h.data());
        EquilibriumTheta(soil, kLayers, saturated ? 0 : ColdStartGroundwaterLayer(kLayers, 1.3), h.data(),
                         theta.data());
        HydraulicHeads(soil, kLayers, h.data(), theta.data(), heads.data());
        const GroundwaterSearch found = SearchGroundwater(soil, kLayers, h.data(), theta.data());
        state.groundwaterDistance = found.distance;
        state.groundwaterLevel = found.level > 0 ? found.level : 1;
        state.thetaInTableLayer = found.thetaAbove;
    }
    // The cell set-up of the grid loop: the workspace reset and filled with
    // this column.
    void Load(const SoilTableEntry& soil, ColumnCellWorkspace& ws) const
    {
        ws.Load(soil, kLayers, 0, theta.data(), heads.data(), h.data(), nullptr);
        HoistFieldCapacity(soil, kLayers, ws);
    }
};

// Args: 0 at rest, 1 wetting, 2 dynamic steps (ksat 1e-4).
void BM_ColumnStep(benchmark::State& bs)
{
    const int mode = static_cast<int>(bs.range(0));
    const SoilTableEntry soil = Loam(mode == 2 ? 1e-4 : 2.889e-6);
    const StartColumn start(soil, mode == 0);
    ColumnCellWorkspace ws(kLayers);
    ColumnCellInput in;
    in.soil = &soil;
    in.n = kLayers;
    in.methode = mode == 2 ? UnsatzonMethod::DynamicStep : UnsatzonMethod::FixedStep;
    in.iteration = {1e-5, 100.0, 10};
    in.waterInput = mode == 0 ? 0.0 : 1.0;
    in.baseflowQ0 = mode == 0 ? 0.0 : 10.0;
    long long updates = 0;
    long long steps = 0;
    long long iterations = 0;
    for (auto _ : bs) {
        start.Load(soil, ws);
        ColumnCellState state = start.state;
        ColumnCellOutput out;
        SolveCellColumn(in, state, ws, out);
        benchmark::DoNotOptimize(out.profileWater);
        updates += static_cast<long long>(kLayers) * out.substeps;
        steps += out.substeps;
        iterations += out.updates / kLayers;
    }
    bs.SetItemsProcessed(updates);
    bs.counters["iter_per_step"] = benchmark::Counter(steps > 0 ? static_cast<double>(iterations) / steps : 0.0,
                                                      benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_ColumnStep)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"mode"});
// The machine's own ceiling: the wetting column solved by every core at
// once, each thread on its own column with nothing shared. The rate at all
// threads over (threads x the rate at one) is the best parallel efficiency
// any grid loop can reach on this machine.
BENCHMARK(BM_ColumnStep)
    ->Arg(1)
    ->ArgNames({"mode"})
    ->Threads(1)
    ->Threads(static_cast<int>(std::max(1U, std::thread::hardware_concurrency())))
    ->UseRealTime();

// Three tracers: conservative and radioactive amounts, an evaporating
// concentration.
constexpr int kTracers = 3;
const uztracer::TracerRule kTracerSpecs[kTracers] = {
    {false, false, 1e9, 1.0}, {false, true, 1e9, 1.0}, {true, false, 1e9, 1.0}};
constexpr double kHalfTimes[kTracers] = {0.0, 2.0, 0.0};

void BM_ColumnStepTracers(benchmark::State& bs)
{
    const SoilTableEntry soil = Loam(2.889e-6);
    const StartColumn start(soil, false);
    ColumnCellWorkspace ws(kLayers);
    ColumnCellInput in;
    in.soil = &soil;
    in.n = kLayers;
    in.iteration = {1e-5, 100.0, 10};
    in.waterInput = 1.0;
    in.baseflowQ0 = 10.0;
    std::vector<std::vector<double>> levels(kTracers, std::vector<double>(kLayers + 1, 1.0));
    std::vector<double> starts(static_cast<size_t>(kTracers) * (kLayers + 1)), phi(kLayers + 1);
    std::vector<uztracer::TracerRule> specs(kTracerSpecs, kTracerSpecs + kTracers);
    std::vector<uztracer::TracerCellValues> values(kTracers);
    const double input[kTracers] = {1.0, 0.0, 2.0};
    double direct[kTracers] = {};
    uztracer::ColumnTracers tracers;
    tracers.count = kTracers;
    tracers.specs = specs.data();
    tracers.halfTimes = kHalfTimes;
    tracers.values = values.data();
    tracers.input = input;
    tracers.directRunoff = direct;
    tracers.phi = phi.data();
    in.tracers = &tracers;
    long long updates = 0;
    for (auto _ : bs) {
        start.Load(soil, ws);
        for (int t = 0; t < kTracers; ++t) {
            values[static_cast<size_t>(t)] = {};
            values[static_cast<size_t>(t)].v = levels[static_cast<size_t>(t)].data();
            values[static_cast<size_t>(t)].start = starts.data() + static_cast<size_t>(t) * (kLayers + 1);
            std::fill(levels[static_cast<size_t>(t)].begin(), levels[static_cast<size_t>(t)].end(), 1.0);
            direct[t] = 0.0;
        }
        ColumnCellState state = start.state;
        ColumnCellOutput out;
        SolveCellColumn(in, state, ws, out);
        benchmark::DoNotOptimize(levels[0][1]);
        updates += static_cast<long long>(kLayers) * out.substeps;
    }
    bs.SetItemsProcessed(updates);
}
BENCHMARK(BM_ColumnStepTracers);

// 512 x 512 cells on flat storage.
struct Grid : columntest::ColumnGridStore {
    Grid() : ColumnGridStore(512, 512, kLayers, {Loam(2.889e-6), Loam(2.889e-6)}, 10.0)
    {
        for (double*** out : {&b.directflow, &b.interflow, &b.baseflow, &b.realTranspiration0, &b.recharge,
                              &b.percolation, &b.capillaryRise, &b.profileWater}) {
            *out = NewGrid(0.0);
        }
        const StartColumn start(soils[1], false);
        for (int row = 1; row <= rows; ++row) {
            for (int col = 1; col <= cols; ++col) {
                b.waterInput[row][col] = row % 2 == 1 ? 1.0 : 0.0;
                std::copy(start.theta.begin(), start.theta.end(), b.theta[row][col]);
                std::copy(start.heads.begin(), start.heads.end(), b.heads[row][col]);
                std::copy(start.h.begin(), start.h.end(), b.geodetic[row][col]);
                b.groundwaterDistance[row][col] = start.state.groundwaterDistance;
                b.groundwaterLevel[row][col] = start.state.groundwaterLevel;
                b.thetaAtGroundwater[row][col] = start.state.thetaInTableLayer;
            }
        }
    }
};

// The grid's three tracers: a stack each, their input and runoff grids.
struct TracerGrid : Grid {
    std::vector<ColumnGridBinding::TracerGrids> tracers;
    TracerGrid()
    {
        for (int t = 0; t < kTracers; ++t) {
            ColumnGridBinding::TracerGrids& g = tracers.emplace_back();
            g.stack = NewStack();
            for (int row = 1; row <= rows; ++row) {
                for (int col = 1; col <= cols; ++col) std::fill(g.stack[row][col], g.stack[row][col] + kLayers + 1, 1.0);
            }
            g.input = NewGrid(t == 1 ? 0.0 : 1.0);
            g.directRunoff = NewGrid(0.0);
            g.interflow = NewGrid(0.0);
            g.spec = kTracerSpecs[t];
            g.halfTime = kHalfTimes[t];
        }
        b.tracers = tracers.data();
        b.tracerCount = kTracers;
    }
};

template <typename G>
void RunGridSubInterval(benchmark::State& bs, int tracers)
{
    const int threads = bs.range(0) > 0 ? static_cast<int>(bs.range(0)) : omp_get_num_procs();
    omp_set_num_threads(threads);
    UseRowScheduleUnlessSet();  // the programs' schedule
    G grid;
    ColumnGridSolver solver(kLayers, threads, 0, tracers);
    ColumnGridSettings settings;
    settings.iteration = {1e-5, 100.0, 10};
    std::vector<IterationLogNote> notes;
    long long updates = 0;
    long long steps = 0;
    long long iterations = 0;
    for (auto _ : bs) {
        const ColumnGridCounts c = solver.SolveColumns(grid.b, settings, notes);
        updates += c.cells * kLayers;  // n x S, S = 1 with methode 2
        steps += c.steps;
        iterations += c.iterations;
    }
    bs.SetItemsProcessed(updates);
    bs.counters["iter_per_step"] = steps > 0 ? static_cast<double>(iterations) / steps : 0.0;
    bs.counters["threads"] = threads;
}
void BM_GridSubInterval(benchmark::State& bs) { RunGridSubInterval<Grid>(bs, 0); }
// A fixed number of sub-intervals, so that 1 and all threads time the same
// three steps of the same wetting front.
BENCHMARK(BM_GridSubInterval)
    ->Arg(1)
    ->Arg(0)
    ->ArgNames({"threads"})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_GridSubIntervalTracers(benchmark::State& bs) { RunGridSubInterval<TracerGrid>(bs, kTracers); }
BENCHMARK(BM_GridSubIntervalTracers)
    ->Arg(1)
    ->Arg(0)
    ->ArgNames({"threads"})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
