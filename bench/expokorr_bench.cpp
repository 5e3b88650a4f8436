// Benchmark of one computed step of the radiation correction on 1000 x 1000
// cells with four sub-steps at noon: the start values, the sub-step loops
// (method 4: reset and sum in one pass; method 2: reset, the shadow trace on
// one thread, sum) and the final loop, at one thread and at all threads.
// Reports cells per second. Build with -DORVAN_BENCHMARKS=ON and run
// build/expokorr_bench (OMP_SCHEDULE picks the loops' schedule).
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "evapo/expokorr.h"
#include "frame/grid_names.h"
#include "tests/support/small_model.h"

namespace {

constexpr int kSide = 1000;

// A grid of the benchmark basin, rows 1..kSide, columns 0..kSide.
struct BenchGrid {
    std::vector<double> cells;
    std::vector<double*> rows;
    template <typename Value>
    explicit BenchGrid(Value value) : cells(static_cast<size_t>(kSide + 1) * (kSide + 1), 0.0)
    {
        for (int r = 0; r <= kSide; ++r) {
            rows.push_back(cells.data() + static_cast<size_t>(r) * (kSide + 1));
            if (r == 0) continue;
            for (int c = 1; c <= kSide; ++c) rows.back()[c] = value(r, c);
        }
    }
};

struct Basin {
    testsupport::SmallModel model{testsupport::SmallGrid{kSide, kSide, 0.0, 0.0, 100.0, -9999.0}};
    BenchGrid zone{[](int, int) { return 1.0; }};
    BenchGrid elevation{[](int r, int c) { return 1000.0 + 600.0 * std::sin(r / 40.0) * std::cos(c / 55.0); }};
    BenchGrid slope{[](int r, int c) { return static_cast<double>((r * 7 + c * 3) % 60); }};
    BenchGrid aspect{[](int r, int c) { return static_cast<double>((r * 11 + c * 5) % 360); }};
    BenchGrid temperature{[](int, int) { return 15.0; }};
    std::unique_ptr<expokorrklasse> module;

    explicit Basin(int method)
    {
        model.UseZoneRanking({0, 1}, {{}, {1e6, 0, 1, 1, 0}});
        model.UseStatisticsRegistry();
        model.settings.latitude = 47;
        model.settings.longitude = 15;
        model.settings.referenceMeridian = 15;
        model.settings.outputInterval = 0;  // no progress lines
        model.WriteControlFile("[radiation_correction]\n1\n60\n" + std::to_string(method) +
                               "\ntk.asc\n0\n2\nex.asc\n0\nsh.asc\n0\n1\n4\n");
        model.WorkInFolder();
        Put(1, gridname::kZoneGrid, zone);
        Put(2, gridname::kElevationModel, elevation);
        Put(3, gridname::kSlopeAngle, slope);
        Put(4, gridname::kSlopeAspect, aspect);
        Put(5, inputname::kTemperature, temperature);
        module = std::make_unique<expokorrklasse>(model.settings, modulename::kRadiationCorrection);
    }
    void Put(int index, const char* name, BenchGrid& grid)
    {
        GridEntry& e = model.table[index];
        e.fileName = name;
        e.gridName = name;
        e.data = grid.rows.data();
        e.firstRow = 1;
        e.lastRow = kSide;
    }
};

// Arguments: method, threads (0: all).
void BM_RadiationCorrectionStep(benchmark::State& state)
{
    const int method = static_cast<int>(state.range(0));
    const int threads = state.range(1) > 0 ? static_cast<int>(state.range(1)) : omp_get_num_procs();
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    Basin basin(method);
    const ModelDate noon{2021, 6, 21, 12, 0};
    for (auto _ : state) {
        basin.module->DoTimeStep(noon);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kSide) * kSide);
    state.counters["threads"] = threads;
    basin.module->DeleteModule();
    omp_set_num_threads(before);
}
BENCHMARK(BM_RadiationCorrectionStep)
    ->ArgNames({"method", "threads"})
    ->Args({4, 1})
    ->Args({4, 0})
    ->Args({2, 1})
    ->Args({2, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
