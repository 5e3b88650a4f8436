// Benchmarks of the evapotranspiration kernels as the module's steps run
// them: snow evaporation within the layer and soil potentials, and the
// end-of-step total of the real evapotranspiration, each over 10^6 cells
// (1000 rows of 1000 columns) on the frame's parallel row loop. Build with
// -DORVAN_BENCHMARKS=ON and run build/etpetr_bench; OMP_NUM_THREADS sets the
// thread count.
#include <benchmark/benchmark.h>

#include <vector>

#include "evapo/etpetr_kernels.h"
#include "frame/parallel.h"

namespace {

constexpr int kRows = 1000;
constexpr int kCols = 1000;

// A field of kRows x kCols values, row-major.
struct Field {
    std::vector<double> values;
    explicit Field(double (*value)(int k)) : values(static_cast<size_t>(kRows) * kCols)
    {
        for (size_t k = 0; k < values.size(); ++k) values[k] = value(static_cast<int>(k));
    }
    double* Row(int row) { return values.data() + static_cast<size_t>(row) * kCols; }
};

void BM_SnowEvaporation(benchmark::State& state)
{
    const Field storage0([](int k) { return 0.1 * (k % 20); });
    Field storage = storage0;
    Field potential([](int k) { return 0.05 * (k % 13); });
    Field soilPotential([](int k) { return 0.02 * (k % 7); });
    Field snow([](int) { return 0.0; });
    for (auto _ : state) {
        state.PauseTiming();
        storage = storage0;
        state.ResumeTiming();
        ParallelRows(0, kRows - 1, [&](int row) {
            double* s = storage.Row(row);
            double* p = potential.Row(row);
            double* e = soilPotential.Row(row);
            double* out = snow.Row(row);
            for (int c = 0; c < kCols; ++c) {
                double evaporated = 0.0;
                if (s[c] > 0.0) {
                    double pCopy = p[c];
                    double eCopy = e[c];
                    evaporated += etpkernels::EvaporateSnow(s[c], pCopy);
                    evaporated += etpkernels::EvaporateSnow(s[c], eCopy);
                }
                out[c] = evaporated;
            }
        });
        benchmark::DoNotOptimize(snow.values.data());
    }
    state.SetItemsProcessed(state.iterations() * kRows * kCols);
}
BENCHMARK(BM_SnowEvaporation)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RealEtTotal(benchmark::State& state)
{
    Field total([](int k) { return 0.01 * (k % 11); });
    Field snow([](int k) { return 0.03 * (k % 5); });
    Field interception([](int k) { return 0.02 * (k % 9); });
    Field soil([](int k) { return 0.04 * (k % 3); });
    Field transpiration([](int k) { return 0.1 * (k % 4); });
    for (auto _ : state) {
        ParallelRows(0, kRows - 1, [&](int row) {
            double* t = total.Row(row);
            const double* sn = snow.Row(row);
            const double* ic = interception.Row(row);
            const double* so = soil.Row(row);
            const double* tr = transpiration.Row(row);
            for (int c = 0; c < kCols; ++c) {
                t[c] = etpkernels::RealEtTotal({true, t[c], sn[c], ic[c], so[c], tr[c]});
            }
        });
        benchmark::DoNotOptimize(total.values.data());
    }
    state.SetItemsProcessed(state.iterations() * kRows * kCols);
}
BENCHMARK(BM_RealEtTotal)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
