// Benchmark of the overland-flow hydraulics of one cell on 200 x 200 cells
// of 10 m through the model's parallel row loop: slope and main direction,
// the split of the outflow (method 1, three directions) and the velocity
// iteration with the grain-and-vegetation resistance, on a wavy slope with
// 1 cm of water everywhere, at one thread and at all threads. Reports cells
// per second. Build with -DORVAN_BENCHMARKS=ON and run build/surfrout_bench.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <vector>

#include "frame/parallel.h"
#include "lateral/surfrout_kernels.h"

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
                kSide,       kSide,    10.0,     -9999.0,           1};
    }
};

void BM_CellHydraulics(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
    Hillside hill;
    const surfrout::Terrain t = hill.View();
    surfrout::HydraulicSettings s{1, 10.0, 7.0, 900.0, 1e-6, 50, 1e-4, 20, 0.001, 1.0};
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

}  // namespace
