// Benchmark of the interception cell kernel as the module's step runs it:
// 10^6 cells (1000 rows of 1000 columns) on the frame's parallel row loop,
// each row with its own cell record, with one and with three land-use
// layers, at one thread and at all threads. Build with -DORVAN_BENCHMARKS=ON
// and run build/interzep_bench. Reports cells per second.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <span>
#include <vector>

#include "evapo/interzep_kernels.h"
#include "frame/parallel.h"

namespace {

constexpr int kRows = 1000;
constexpr int kCols = 1000;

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
    const size_t width = static_cast<size_t>(layerCount) + 1;
    std::vector<LayerFields> fields(width);
    std::vector<double> input(static_cast<size_t>(kRows) * kCols);
    for (size_t k = 0; k < input.size(); ++k) input[k] = 0.5 * static_cast<double>(k % 23);
    std::vector<interception::LayerCell> scratch(static_cast<size_t>(kRows) * width);
    const interception::CellSettings settings{1, 0.2, false};
    for (auto _ : state) {
        ParallelRows(0, kRows - 1, [&](int row) {
            const std::span<interception::LayerCell> cells(scratch.data() + static_cast<size_t>(row) * width, width);
            for (int c = 0; c < kCols; ++c) {
                const size_t k = static_cast<size_t>(row) * kCols + static_cast<size_t>(c);
                for (size_t l = 0; l < width; ++l) {
                    interception::LayerCell& cell = cells[l];
                    cell.storage = fields[l].storage[k];
                    cell.potential = 0.1 + 0.01 * static_cast<double>(k % 7);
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
    state.SetItemsProcessed(state.iterations() * kRows * kCols);
}
BENCHMARK(BM_InterceptCell)
    ->ArgNames({"layers", "threads"})
    ->ArgsProduct({{1, 3}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
