// Benchmarks of surface routing.
// BM_CellHydraulics: the overland-flow hydraulics of one cell on 200 x 200
// cells of 10 m through the model's parallel row loop: slope and main
// direction, the split of the outflow (method 1, three directions) and the
// velocity iteration with the grain-and-vegetation resistance, on a wavy
// slope with 1 cm of water everywhere. Reports cells per second.
// BM_RouteSurfaceFlow: one soil sub-step of 3600 s (RouteSurfaceFlow) on
// 1000 x 1000 rough cells of 10 m with 10 mm of direct runoff, rivers along
// the south edge, method 2 (explicit, routing sub-steps of 300 to 900 s)
// and method 6 (iterative levels, at most 10 sweeps per routing sub-step).
// Reports cell updates per second: cells x routing sub-steps (method 2),
// cells x sweeps (method 6).
// At one thread, four threads and all threads; the parallel efficiency is
// t(1) / (n t(n)). Build with -DORVAN_BENCHMARKS=ON and run
// build/surfrout_bench.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "frame/parallel.h"
#include "lateral/surfrout.h"
#include "lateral/surfrout_kernels.h"
#include "tests/support/small_model.h"

namespace {

constexpr int kSide = 200;

// A grid of rows and columns 0..kSide.
struct Plane {
    std::vector<double> values;
    std::vector<double*> rows;
    explicit Plane(double fill) : values((kSide + 1) * (kSide + 1), fill), rows(kSide + 1)
    {
        for (int r = 0; r <= kSide; ++r) rows[static_cast<size_t>(r)] = &values[static_cast<size_t>(r) * (kSide + 1)];
    }
    double** data() { return rows.data(); }
};

// Per cell `levels` values.
struct Levels {
    std::vector<double> values;
    int levels;
    explicit Levels(int count) : values(static_cast<size_t>(kSide + 1) * (kSide + 1) * count, 0.0), levels(count) {}
    double* at(int r, int c) { return &values[(static_cast<size_t>(r) * (kSide + 1) + c) * levels]; }
};

struct Hillside {
    Plane zone{1.0}, z{0.0}, h{0.01}, riverDepth{0.0}, riverWidth{0.0}, curvature{0.0};
    Levels weights{9}, velocity{10}, fluxes{9};
    Hillside()
    {
        for (int r = 1; r <= kSide; ++r) {
            for (int c = 1; c <= kSide; ++c) {
                z.rows[r][c] = 1000.0 - 0.5 * r + 2.0 * std::sin(c * 0.3) * std::cos(r * 0.2);
            }
        }
    }
    surfrout::Terrain View()
    {
        return {zone.data(), z.data(), h.data(), riverDepth.data(), riverWidth.data(), curvature.data(),
                nullptr,     kSide,    kSide,    10.0,              -9999.0,           SurfaceFlowMethod::SplitThreeWays};
    }
};

void BM_CellHydraulics(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
    Hillside hill;
    const surfrout::Terrain t = hill.View();
    surfrout::HydraulicSettings s{SurfaceFlowMethod::SplitThreeWays, 10.0, 7.0, 900.0, 1e-6, 50, 1e-4, 20, 0.001,
                                  1.0};
    surfrout::CellVegetation veg;
    veg.cultivation = 2;
    veg.stemDiameter = 0.01;
    veg.cropDistX = 0.3;
    veg.cropDistY = 0.3;
    veg.wakeDrag = 1.5;
    veg.residueCover = 0.1;
    for (auto _ : state) {
        ParallelRows(1, kSide, LoopWork{static_cast<std::int64_t>(kSide) * kSide}, [&](int r) {
            for (int c = 1; c <= kSide; ++c) {
                const surfrout::SlopeResult slope = surfrout::CalcSlopes(t, r, c);
                int type = slope.type;
                double* w = hill.weights.at(r, c);
                double* v = hill.velocity.at(r, c);
                v[0] = surfrout::CalcFlowWeights(t, r, c, type, 0, slope.slope, slope.direction, w);
                surfrout::CalcVelocities(t, s, veg, 0.9, r, c, 0, 0, type, w, v, hill.fluxes.at(r, c));
            }
        });
        benchmark::ClobberMemory();
    }
    omp_set_num_threads(saved);
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_CellHydraulics)
    ->Arg(1)
    ->Arg(omp_get_num_procs())
    ->ArgName("threads")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

constexpr int kBasinSide = 1000;

// Rough terrain falling towards the rivers of the south edge, one subbasin.
struct Basin {
    testsupport::SmallModel model{testsupport::SmallGrid{kBasinSide, kBasinSide, 0.0, 0.0, 10.0, -9999.0}};
    std::vector<std::vector<double>> values;
    std::vector<std::vector<double*>> rows;
    int next = 1;
    double** surface = nullptr;
    double** directflow = nullptr;
    std::vector<double> baseflow{0.0, 0.0};
    double* baseflowRows[1] = {baseflow.data()};
    std::vector<double> recession{0.0, 60.0};
    std::vector<TracerSettings> tracers{1};
    std::unique_ptr<surfaceroutingclass> routing;

    explicit Basin(int method)
    {
        const double cells = static_cast<double>(kBasinSide) * kBasinSide;
        model.UseStatisticsRegistry();
        model.UseZoneRanking({0, 1}, {{0, 0, 0, 1.0, 0}, {cells, cells, 1, 1.0, cells}});
        model.WorkInFolder();
        const auto river = [](int r) { return r == kBasinSide; };
        Put("[zone_grid]", [](int, int) { return 1.0; });
        Put("[elevation_model]", [](int r, int c) {
            return 2000.0 - 0.2 * r + 1.5 * std::sin(0.37 * r) * std::cos(0.23 * c) + 0.3 * std::sin(1.3 * c);
        });
        Put("river_depth", [&](int r, int) { return river(r) ? 0.5 : -9999.0; });
        Put("river_width", [&](int r, int) { return river(r) ? 2.0 : -9999.0; });
        surface = Put("SurfStorSiltingUp", [](int, int) { return 0.0; });
        directflow = Put("directflow", [](int, int) { return 0.0; });
        Put("interflow", [](int, int) { return 0.0; });
        model.WriteControlFile("[SurfaceRoutingModel]\n1\n60\n" + std::to_string(method) +
                               "\nqdsr.txt 0\nqisr.txt 0\nqbsr.txt 0\nqgsr.txt 0\nvelo.stk\n0\nflux.stk\n0\n"
                               "0.0001\n20\n0.000001\n10\n300\n900\n0.001\n1\n0\n");
        routing = std::make_unique<surfaceroutingclass>(model.settings, "SurfaceRoutingModel", 1);
        routing->SetBaseflowArray(baseflowRows);
        routing->SetDirectflowRecession(recession.data());
        routing->SetInterflowRecession(recession.data());
        int error = 0;
        routing->InitTracers(error, 0, tracers.data(), model.registry.data(), kStatisticsRegistryCapacity);
    }
    ~Basin() { routing->FreeArrays(false); }

    template <typename Value>
    double** Put(const std::string& name, Value value)
    {
        values.emplace_back(static_cast<size_t>(kBasinSide + 1) * (kBasinSide + 1), 0.0);
        rows.emplace_back(kBasinSide + 1);
        std::vector<double*>& view = rows.back();
        for (int r = 0; r <= kBasinSide; ++r) view[static_cast<size_t>(r)] = &values.back()[static_cast<size_t>(r) * (kBasinSide + 1)];
        for (int r = 1; r <= kBasinSide; ++r) {
            for (int c = 1; c <= kBasinSide; ++c) view[static_cast<size_t>(r)][c] = value(r, c);
        }
        model.table[next].gridName = name;
        model.table[next].fileName = name + ".asc";
        model.table[next].data = view.data();
        ++next;
        return view.data();
    }

    void Rain()
    {
        for (int r = 1; r <= kBasinSide; ++r) {
            for (int c = 1; c <= kBasinSide; ++c) {
                directflow[r][c] = 10.0;
                surface[r][c] = 0.0;
            }
        }
    }
};

// state.range(0): the method, state.range(1): the threads (0: all).
void BM_RouteSurfaceFlow(benchmark::State& state)
{
    const int method = static_cast<int>(state.range(0));
    const int threads = state.range(1) > 0 ? static_cast<int>(state.range(1)) : omp_get_num_procs();
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
    Basin basin(method);
    double updates = 0.0;
    const double cells = static_cast<double>(kBasinSide) * kBasinSide;
    for (auto _ : state) {
        state.PauseTiming();
        basin.Rain();
        state.ResumeTiming();
        basin.routing->RouteSurfaceFlow(ModelDate{2020, 6, 1, 1, 0}, 1);
        updates += cells * (method == 6 ? static_cast<double>(basin.routing->SweepsOfLastCall())
                                        : basin.routing->RoutingSubStepsOfLastCall());
    }
    omp_set_num_threads(saved);
    state.SetItemsProcessed(static_cast<int64_t>(updates));
    state.counters["threads"] = threads;
}
BENCHMARK(BM_RouteSurfaceFlow)
    ->Args({2, 1})
    ->Args({2, 4})
    ->Args({2, 0})
    ->Args({6, 1})
    ->Args({6, 4})
    ->Args({6, 0})
    ->ArgNames({"method", "threads"})
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
