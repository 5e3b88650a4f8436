// Benchmark of the interception cell kernel as the module's step runs it:
// 10^6 cells (1000 rows of 1000 columns) on the frame's parallel row loop,
// each row with its own cell record, with one and with three land-use
// layers, and the canopy case of method 31 (snow canopy and canopy energy
// balance, then one layer's storage; snow on the ground in half the cells,
// so half of them solve the canopy temperature), at one thread and at all
// threads. Build with -DORVAN_BENCHMARKS=ON and run build/interzep_bench.
// Reports cells per second.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <span>
#include <vector>

#include "evapo/interzep_kernels.h"
#include "frame/parallel.h"

namespace {

// Both benchmarks run a gather, kernel, scatter cycle over flat row-major fields: a cell's values
// are copied into a small record, the interception kernel works on that record, and the results go
// back to the fields. Storage, and in the canopy case the snow state too, is read back in the next
// iteration, so successive iterations act as successive time steps rather than repeats of one. The
// OpenMP thread count is set before the timed loop and put back after it.
constexpr int kRows = 1000;
constexpr int kCols = 1000;

// The declaration order matters: storage is built first and the other three take their length from
// storage.size(), so moving storage behind them would size them from an unconstructed vector.
struct LayerFields {
    std::vector<double> storage, potential, evaporation, throughfall;
    LayerFields()
        : storage(static_cast<size_t>(kRows) * kCols), potential(storage.size()), evaporation(storage.size()),
          throughfall(storage.size())
    {
    }
};

// Arguments: layer count (1 or 3), threads (0 = all).
void BM_InterceptCell(benchmark::State& state)
{
    const int layerCount = static_cast<int>(state.range(0));
    const int before = omp_get_max_threads();
    const int threads = state.range(1) > 0 ? static_cast<int>(state.range(1)) : omp_get_num_procs();
    omp_set_num_threads(threads);
    // One record more than there are layers: 2 for one layer, 4 for three. Index 0 is filled,
    // passed and stored like the rest.
    const size_t width = static_cast<size_t>(layerCount) + 1;
    std::vector<LayerFields> fields(width);
    std::vector<double> input(static_cast<size_t>(kRows) * kCols);
    for (size_t k = 0; k < input.size(); ++k) input[k] = 0.5 * static_cast<double>(k % 23);
    // Row r owns the records from r * width to r * width + width - 1, for example 8 to 11 for row
    // 2 at width 4, so threads working on different rows never share a record.
    std::vector<interception::LayerCell> scratch(static_cast<size_t>(kRows) * width);
    const interception::CellSettings settings{interception::EvaporationBound::PotentialTranspiration, 0.2, false};
    for (auto _ : state) {
        ParallelRows(0, kRows - 1, LoopWork{static_cast<std::int64_t>(kRows) * kCols}, [&](int row) {
            const std::span<interception::LayerCell> cells(scratch.data() + static_cast<size_t>(row) * width, width);
            for (int c = 0; c < kCols; ++c) {
                const size_t k = static_cast<size_t>(row) * kCols + static_cast<size_t>(c);
                for (size_t l = 0; l < width; ++l) {
                    interception::LayerCell& cell = cells[l];
                    cell.storage = fields[l].storage[k];
                    // The records are reused along the row, so the inputs are set again before the
                    // kernel call; potential runs from 0.10 to 0.16.
                    cell.potential = 0.1 + 0.01 * static_cast<double>(k % 7);
                    // Index 2 exists only in the three-layer run, so the one-layer run never
                    // passes the negative factor.
                    cell.capacityFactor = l == 2 ? -1.0 : 0.3;
                    cell.lai = 1.0 + static_cast<double>(l);
                    cell.vcf = 0.8;
                }
                interception::FillRecord fill;
                interception::InterceptCell(settings, input[k], cells, fill);
                for (size_t l = 0; l < width; ++l) {
                    fields[l].storage[k] = cells[l].storage;
                    fields[l].potential[k] = cells[l].potential;
                    fields[l].evaporation[k] = cells[l].evaporation;
                    fields[l].throughfall[k] = cells[l].throughfall;
                }
            }
        });
        benchmark::DoNotOptimize(fields[0].throughfall.data());
    }
    omp_set_num_threads(before);
    // Items are cells, not layers, so the three-layer rate is not scaled up for its extra work.
    state.SetItemsProcessed(state.iterations() * kRows * kCols);
}
// Gives four runs, one per pair of layer count and thread setting. Rates use wall-clock time,
// because the main thread's CPU time would not show the work of the other threads.
BENCHMARK(BM_InterceptCell)
    ->ArgNames({"layers", "threads"})
    ->ArgsProduct({{1, 3}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Method 31: the canopy state carried in per-cell fields as the canopy
// grids carry it. Argument: threads (0 = all).
void BM_CanopyCell(benchmark::State& state)
{
    const int before = omp_get_max_threads();
    const int threads = state.range(0) > 0 ? static_cast<int>(state.range(0)) : omp_get_num_procs();
    omp_set_num_threads(threads);
    const size_t cells = static_cast<size_t>(kRows) * kCols;
    // These four carry the canopy state from one iteration to the next, as storage below does;
    // solid, temperature and throughfall are only written.
    std::vector<double> load(cells, 0.0), albedo(cells, 0.2), age(cells, 0.0), previous(cells, 0.0);
    std::vector<double> solid(cells), temperature(cells), storage(cells), throughfall(cells);
    std::vector<interception::LayerCell> scratch(static_cast<size_t>(kRows) * 2);
    interception::CanopySettings canopy;
    canopy.minimumLai = 1.0;
    canopy.minimumRoughness = 0.1;
    canopy.threshold = 0.0;
    canopy.transitionZone = 1.0;
    canopy.timeStep = 3600.0;
    canopy.energyBalance = true;
    const interception::CellSettings settings{interception::EvaporationBound::PotentialTranspiration, 0.2, false};
    for (auto _ : state) {
        ParallelRows(0, kRows - 1, LoopWork{static_cast<std::int64_t>(kRows) * kCols}, [&](int row) {
            const std::span<interception::LayerCell> layers(scratch.data() + static_cast<size_t>(row) * 2, 2);
            for (int c = 0; c < kCols; ++c) {
                const size_t k = static_cast<size_t>(row) * kCols + static_cast<size_t>(c);
                interception::CanopyCell cell;
                // The periods of the varying inputs (11, 17, 13, 7, 9, 5 and 2) share no factor,
                // so a combination recurs only after 1,531,530 cells and no two cells of the grid
                // get the same one.
                cell.input = 0.2 * static_cast<double>(k % 11);
                // Runs from -6.0 to 2.0, on both sides of the 0.0 threshold set above.
                cell.temperature = -6.0 + 0.5 * static_cast<double>(k % 17);
                cell.recentMean = -2.0;
                cell.humidity = 0.7 + 0.02 * static_cast<double>(k % 13);
                cell.radiation = 50.0 * static_cast<double>(k % 7);
                cell.wind = 0.5 + 0.2 * static_cast<double>(k % 9);
                cell.cloudiness = 0.5;
                cell.laiSum = 2.0 + static_cast<double>(k % 5);
                cell.roughnessMax = 0.5;
                cell.groundAlbedo = 0.8;
                cell.groundSurfaceTemperature = 268.0;
                // kCols is even, so k has the parity of the column: each row has 500 cells with
                // ground snow, whichever thread runs it.
                cell.groundSnow = (k % 2 == 0) ? 30.0 : 0.0;
                cell.load = load[k];
                cell.albedo = albedo[k];
                cell.age = age[k];
                cell.previousCanopyTemperature = previous[k];
                // Must come before InterceptCell, which takes the liquid part left in this record
                // instead of the raw input.
                interception::SnowCanopy(canopy, cell);
                load[k] = cell.load;
                albedo[k] = cell.albedo;
                age[k] = cell.age;
                previous[k] = cell.previousCanopyTemperature;
                solid[k] = cell.solid;
                temperature[k] = cell.subTemperature;
                interception::LayerCell& layer = layers[1];
                layer.storage = storage[k];
                layer.potential = 0.1;
                layer.capacityFactor = 0.3;
                layer.lai = cell.laiSum;
                layer.vcf = 0.8;
                interception::FillRecord fill;
                interception::InterceptCell(settings, cell.liquid, layers, fill);
                storage[k] = layer.storage;
                throughfall[k] = layer.throughfall;
            }
        });
        benchmark::DoNotOptimize(throughfall.data());
        benchmark::DoNotOptimize(temperature.data());
    }
    omp_set_num_threads(before);
    state.SetItemsProcessed(state.iterations() * kRows * kCols);
}
BENCHMARK(BM_CanopyCell)->ArgNames({"threads"})->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
