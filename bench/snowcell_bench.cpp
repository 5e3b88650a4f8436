// Benchmark of the snow cover step of one cell on 1000 x 1000 cells through
// the model's parallel row loop: rain/snow split, accumulation, melt (method
// 1, degree-day at 5 degC) or the cold energy balance (method 5 at -5 degC,
// surface-temperature search), melt application, counters and albedo, at one
// thread and at all threads. Reports cells per second. Build with
// -DORVAN_BENCHMARKS=ON and run build/snowcell_bench.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <vector>

#include "frame/parallel.h"
#include "snow/snowcell_kernels.h"

namespace {

// Steps a million independent snow cells again and again under constant weather, with the method
// and air temperature fixed for each benchmark. Run allocates the Cover before timing starts, and
// CellStep updates one index of its arrays, so rows can run on different threads without locking.
// The cover is not reset between iterations: each step starts from the state the previous one
// left, including the albedo that the energy balance reads.
constexpr int kSide = 1000;

// Solid and liquid start at 100 and 0, matching the total of 100. Nine arrays of a million doubles
// take about 72 MB.
struct Cover {
    std::vector<double> solid, liquid, total, age, days, pack, surface, albedo, outflow;
    Cover()
        : solid(kSide * kSide, 100.0), liquid(kSide * kSide, 0.0), total(kSide * kSide, 100.0),
          age(kSide * kSide, 0.0), days(kSide * kSide, 0.0), pack(kSide * kSide, 0.0),
          surface(kSide * kSide, 0.0), albedo(kSide * kSide, 0.6), outflow(kSide * kSide, 0.0)
    {
    }
};

void CellStep(Cover& c, std::size_t i, int method, double T)
{
    const double P = 0.2;
    const double s = snowcell::SnowFraction(T, 0.0, 1.0);
    const double S = s * P;
    // Rain is the remainder of the same fraction, so both parts always add up to P: a fraction of
    // 0.25 would give 0.05 snow and 0.15 rain.
    const double R = (1.0 - s) * P;
    c.solid[i] += S;
    c.liquid[i] += R;
    // Brought up to date here because the energy balance below is passed the total along with its
    // two parts.
    c.total[i] = c.solid[i] + c.liquid[i];
    // Stays zero on the energy balance path, which still goes through ApplyMelt below.
    double melt = 0.0;
    if (method == 1) {
        if (T > 0.0 && c.solid[i] > 0.0) melt = snowcell::TemperatureIndexMelt(T, 0.0, 3.0, 24.0);
    } else {
        snowcell::EnergyBalanceInput in;
        in.T = T;
        in.P = P;
        in.snow = S;
        in.rain = R;
        in.wind = 2.0;
        in.humidity = 0.8;
        in.cloudiness = 0.5;
        // This is the albedo stored at the end of the previous step, or the initial 0.6 in the
        // first one.
        in.albedo = c.albedo[i];
        in.elevation = 1000.0;
        // Has to run before the balance, which takes this working temperature as part of its
        // input.
        in.workingSurfaceK = snowcell::SettleSnowTemperatures(T, c.surface[i], c.pack[i], false, 0.0);
        snowcell::ColdEnergyBalance(in, c.solid[i], c.liquid[i], c.total[i], c.pack[i], c.surface[i]);
    }
    const snowcell::MeltApplication m = snowcell::ApplyMelt(melt, 0.1, c.solid[i], c.liquid[i]);
    c.outflow[i] = m.outflow;
    // Summed again after ApplyMelt, since the total from the start of the step may no longer match
    // its parts. Counters, albedo and the stored total all use this value.
    const double storage = c.solid[i] + c.liquid[i];
    snowcell::UpdateSnowCounters(T, 0.0, 1.0, P, 24.0, storage, c.days[i], c.age[i]);
    // Follows the counter update because ageing depends on c.age. Cells at or below the cover
    // threshold get the fixed 0.2 instead.
    c.albedo[i] = storage > snowcell::kSnowCoverThreshold ? snowcell::AgedSnowAlbedo(0.4, 0.85, c.age[i], T) : 0.2;
    c.total[i] = storage;
}

void Run(benchmark::State& state, int method, double T)
{
    const int threads = static_cast<int>(state.range(0));
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
    Cover cover;
    for (auto _ : state) {
        // Each row covers its own block of 1000 indices, so no two rows write the same cell.
        ParallelRows(0, kSide - 1, LoopWork{static_cast<std::int64_t>(kSide) * kSide}, [&](int row) {
            const std::size_t base = static_cast<std::size_t>(row) * kSide;
            for (int col = 0; col < kSide; ++col) CellStep(cover, base + static_cast<std::size_t>(col), method, T);
        });
        benchmark::DoNotOptimize(cover.solid.data());
    }
    omp_set_num_threads(saved);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kSide) * kSide);
}

void BM_SnowMethod1(benchmark::State& state) { Run(state, 1, 5.0); }
// Any method other than 1 takes the energy balance branch of CellStep.
void BM_SnowMethod5Cold(benchmark::State& state) { Run(state, 5, -5.0); }

BENCHMARK(BM_SnowMethod1)->Arg(1)->Arg(omp_get_num_procs())->ArgName("threads")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnowMethod5Cold)->Arg(1)->Arg(omp_get_num_procs())->ArgName("threads")->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
