// Benchmarks of the evapotranspiration kernels as the module's steps run
// them: snow evaporation within the layer and soil potentials, and the
// end-of-step total of the real evapotranspiration, each over 10^6 cells
// (1000 rows of 1000 columns) on the frame's parallel row loop; and the
// potential evapotranspiration of one step (PotentialEtpRows) on 10^6 cells:
// Penman-Monteith with one and with three layers in a daylight and a night
// step, and Hamon, at one thread and at all threads. Build with
// -DORVAN_BENCHMARKS=ON and run build/etpetr_bench; OMP_NUM_THREADS sets the
// thread count of the first two. Reports cells per second.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <cmath>
#include <memory>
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
        ParallelRows(0, kRows - 1, LoopWork{static_cast<std::int64_t>(kRows) * kCols}, [&](int row) {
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
        ParallelRows(0, kRows - 1, LoopWork{static_cast<std::int64_t>(kRows) * kCols}, [&](int row) {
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

// A grid as the model holds one: rows 0..kRows of columns 0..kCols, filled
// by value(row, column).
struct ModelGrid {
    std::vector<double> cells;
    std::vector<double*> rows;
    template <typename Value>
    explicit ModelGrid(Value value) : cells(static_cast<size_t>(kRows + 1) * (kCols + 1)), rows(kRows + 1)
    {
        for (int r = 0; r <= kRows; ++r) {
            rows[static_cast<size_t>(r)] = cells.data() + static_cast<size_t>(r) * (kCols + 1);
            for (int c = 0; c <= kCols; ++c) rows[static_cast<size_t>(r)][c] = value(r, c);
        }
    }
    double** data() { return rows.data(); }
};

// The grids and the step record of one potential-evapotranspiration step.
struct PotentialStep {
    std::vector<std::unique_ptr<ModelGrid>> grids;
    std::vector<etpkernels::EtpLayerGrids> layers;
    std::vector<double> samples;
    std::vector<RowExtent> extents;
    etpkernels::EtpStep step;

    template <typename Value>
    double** Make(Value value)
    {
        grids.push_back(std::make_unique<ModelGrid>(value));
        return grids.back()->data();
    }
    double** Constant(double value)
    {
        return Make([value](int, int) { return value; });
    }

    PotentialStep(etpkernels::EtpStep::Method method, int layerCount, bool night)
        : layers(static_cast<size_t>(layerCount) + 1), samples(2, 0.0), extents(kRows + 1, RowExtent{1, kCols})
    {
        etpkernels::EtpStep& s = step;
        for (int k = 0; k <= layerCount; ++k) {
            etpkernels::EtpLayerGrids& g = layers[static_cast<size_t>(k)];
            g.pot = Constant(0.0);
            g.eip = Constant(0.0);
            g.real = Constant(0.0);
            if (k == 0) continue;
            g.landuse = Constant(1.0);
            g.leafArea = Make([k](int r, int c) { return 0.5 + 0.1 * ((r + c + k) % 40); });
            g.cover = Constant(0.9);
            g.canopyResistance = Constant(60.0 + 10.0 * k);
            g.interceptionResistance = Constant(0.0);
            g.roughness = Make([k](int r, int) { return k == 1 ? 0.05 + 0.01 * (r % 300) : 0.1; });
        }
        s.method = method;
        s.layerCount = layerCount;
        s.layers = layers.data();
        s.radiationFlag = true;
        s.humidityFlag = true;
        s.nightFlag = night || method == etpkernels::EtpStep::Method::Hamon;
        s.dayFraction = night ? 0.0 : 1.0;
        s.nightFraction = night ? 1.0 : 0.0;
        s.timeStepMinutes = 60.0;
        s.stefanBoltzmannStep = 5.67e-8;
        s.d = {0.2, 0.8, 0.0, 0.0};
        s.cs = {0.072, -0.808, 1.749, -0.239};
        s.x0 = 0.243;
        // One sun sample of a noon hour: the clear-sky radiation and the
        // sunshine from the radiation.
        samples[1] = 0.9;
        s.samples = samples.data();
        s.sampleCount = night ? 0 : 1;
        s.sampleHours = 1.0;
        s.transmissivity = 0.75;
        s.pec = 1.0;
        s.zone = Constant(1.0);
        s.temperature = Make([](int r, int c) { return 10.0 + 0.01 * ((r * 7 + c) % 1500); });
        s.nightTemperature = s.temperature;
        s.elevation = Make([](int r, int c) { return 300.0 + std::fmod(r * 1.7 + c * 0.9, 2000.0); });
        s.albedo = Constant(0.2);
        s.windSpeed = Make([](int r, int c) { return 0.5 + 0.1 * ((r + 3 * c) % 50); });
        s.humidity = Make([](int r, int c) { return 0.3 + 0.01 * ((r + c) % 60); });
        s.radiation = Make([](int r, int c) { return 100.0 + (r * 13 + c) % 700; });
        s.soilResistance = Constant(250.0);
        s.potEvaporation = Constant(0.0);
        s.realEvaporation = Constant(0.0);
        s.snowEvaporation = Constant(0.0);
        s.correctedRadiation = Constant(0.0);
        s.cloudiness = Constant(0.0);
        s.ssdTemp = Constant(0.5);
    }
};

// Arguments: case (0 Penman-Monteith one layer by day, 1 one layer at
// night, 2 three layers by day, 3 three layers at night, 4 Hamon), threads
// (0: all).
void BM_PotentialEtpRows(benchmark::State& state)
{
    using Method = etpkernels::EtpStep::Method;
    const auto which = static_cast<int>(state.range(0));
    const int layerCount = which == 2 || which == 3 ? 3 : 1;
    const bool night = which == 1 || which == 3;
    PotentialStep run(which == 4 ? Method::Hamon : Method::PenmanMonteith, layerCount, night);
    const int threads = state.range(1) > 0 ? static_cast<int>(state.range(1)) : omp_get_num_procs();
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    for (auto _ : state) {
        etpkernels::PotentialEtpRows(run.step, 1, kRows, run.extents.data());
        benchmark::DoNotOptimize(run.layers[0].pot[1]);
    }
    omp_set_num_threads(before);
    state.SetItemsProcessed(state.iterations() * kRows * kCols);
}
BENCHMARK(BM_PotentialEtpRows)
    ->ArgNames({"case", "threads"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
