// Benchmarks of the frame's hot paths: allocating a grid by the block rule
// and one pass of the parallel domain-cell loop. Build with
// -DORVAN_BENCHMARKS=ON and run build/frame_bench.
#include <benchmark/benchmark.h>

#include <vector>

#include "frame/memory_handling.h"
#include "frame/parallel.h"

namespace {

class Allocator : public memory_handling {};

void BM_MatrixAllocation(benchmark::State& state)
{
    const int64_t size = state.range(0);
    Allocator allocator;
    for (auto _ : state) {
        Grid2D grid = allocator.matrix(1, size, 1, size, 0);
        benchmark::DoNotOptimize(grid.rows());
    }
    state.SetBytesProcessed(state.iterations() * size * (size + 1) * static_cast<int64_t>(sizeof(double)));
}
BENCHMARK(BM_MatrixAllocation)->Arg(100)->Arg(1000)->Arg(4000);

void BM_DomainCellLoop(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    Allocator allocator;
    Grid2D zones = allocator.matrix(1, size, 1, size, 0);
    Grid2D values = allocator.matrix(1, size, 1, size, 0);
    std::vector<RowExtent> extents(static_cast<size_t>(size) + 1);
    for (int row = 1; row <= size; ++row) {
        extents[static_cast<size_t>(row)] = {2, size - 1};
        for (int column = 1; column <= size; ++column) {
            zones[row][column] = (row + column) % 17 == 0 ? -9999.0 : 1.0;
            values[row][column] = 0.001 * column;
        }
    }
    for (auto _ : state) {
        ParallelDomainCells(1, size, extents.data(), zones.rows(), -9999.0,
                            [&](int row, int column) { values[row][column] = values[row][column] * 0.5 + 1.0; });
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(size) * size);
}
BENCHMARK(BM_DomainCellLoop)->Arg(500)->Arg(2000)->UseRealTime();

}  // namespace
