// Benchmark of the groundwater model on 1000 x 1000 cells of two layers
// with leakage between them: a whole sub-step (RunTimeStep, method 1 with
// at most 10 sweeps per layer, or method 2), one method-1 sweep of a layer
// (IterateSOR) and one method-2 pass (SolveRows). Argument: the thread
// count (1, 4 and all). Reports cells per second (cells x layers for the
// sub-step); the parallel efficiency is t(1) / (n t(n)). Build with
// -DORVAN_BENCHMARKS=ON and run build/gwflow_bench.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <memory>

#include "tests/lateral/gwflow_fixture.h"

namespace {

constexpr int kSide = 1000;

std::unique_ptr<gwtest::Model> MakeModel(int method)
{
    auto m = std::make_unique<gwtest::Model>(testsupport::SmallGrid{.ncols = kSide, .nrows = kSide, .cellsize = 50.0});
    const double nodata = m->small.grid.nodata;
    const auto wave = [](int r, int c) { return std::sin(0.011 * r) * std::cos(0.007 * c); };
    using gwtest::Constant;
    m->Put("[zone_grid]", Constant(1.0));
    m->Put("[elevation_model]", [&](int r, int c) { return 300.0 + 0.005 * r + 0.003 * c + 2.0 * wave(r, c); });
    m->Put("soil_types", Constant(1.0));
    m->Put("groundwater_distance", [&](int r, int c) { return -1.0 - 0.5 * wave(c, r); });
    m->Put("groundwater_recharge", Constant(0.0));
    m->Put("baseflow", Constant(0.0));
    m->Put("aquifer_thickness_1", Constant(5.0));
    m->Put("aquifer_thickness_2", Constant(20.0));
    m->Put("gw_k_x_1", Constant(1e-4));
    m->Put("gw_k_y_1", Constant(1e-4));
    m->Put("gw_k_x_2", Constant(2e-4));
    m->Put("gw_k_y_2", Constant(2e-4));
    m->Put("gw_storage_coeff_1", Constant(0.15));
    // Method 2 takes the exchange across rows explicitly: T dt / (S dy^2) of
    // the lower layer (4e-3 m2/s, an hour, 50 m) must stay within 1/2.
    m->Put("gw_storage_coeff_2", Constant(0.02));
    m->Put("gw_boundary_fix_h_1", Constant(nodata));
    m->Put("gw_boundary_fix_h_2", [&](int, int c) { return c == 1 ? 295.0 : c == kSide ? 299.0 : nodata; });
    m->Put("gw_boundary_fix_q_1", Constant(nodata));
    m->Put("gw_boundary_fix_q_2", Constant(nodata));
    m->Put("gw_kolmation_1", Constant(1e-6));
    gwtest::Section s;
    s.method = method;
    s.maxIterations = 10;
    s.maxError = 1e-9;
    s.relaxation = 1.5;
    s.interval = 60;
    m->Build(s);
    m->Start();
    m->Step(1);
    return m;
}

// Runs `body` at the argument's thread count (0: all) and reports `units`
// per iteration as cells per second.
template <typename Body>
void AtThreads(benchmark::State& state, double units, Body&& body)
{
    const int saved = omp_get_max_threads();
    const int threads = state.range(0) > 0 ? static_cast<int>(state.range(0)) : omp_get_num_procs();
    omp_set_num_threads(threads);
    for (auto _ : state) body();
    state.counters["threads"] = threads;
    state.counters["cells/s"] = benchmark::Counter(units * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
    omp_set_num_threads(saved);
}

void BM_RunTimeStep(benchmark::State& state)
{
    const int method = static_cast<int>(state.range(1));
    auto m = MakeModel(method);
    const ModelDate date{2020, 1, 1, 1, 0};
    AtThreads(state, 2.0 * kSide * kSide, [&] { m->gw->RunTimeStep(date, 1); });
    state.counters["sweeps2"] = m->gw->LastIteration(2).sweeps;
    m->Finish();
}

void BM_IterateSOR(benchmark::State& state)
{
    auto m = MakeModel(1);
    AtThreads(state, static_cast<double>(kSide) * kSide, [&] { benchmark::DoNotOptimize(m->gw->IterateSOR(2)); });
    m->Finish();
}

void BM_SolveRows(benchmark::State& state)
{
    auto m = MakeModel(2);
    AtThreads(state, static_cast<double>(kSide) * kSide, [&] { benchmark::DoNotOptimize(m->gw->SolveRows(2)); });
    m->Finish();
}

}  // namespace

BENCHMARK(BM_RunTimeStep)->ArgsProduct({{1, 4, 0}, {1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IterateSOR)->Arg(1)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SolveRows)->Arg(1)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
