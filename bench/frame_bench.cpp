// Benchmarks of the frame's hot paths: allocating a grid by the block rule,
// one pass of the parallel domain-cell loop, and sub-steps of two dependent
// row loops inside a step team, as loops of their own and as phases of one
// team loop; and the machine's own ceiling for a team: arithmetic alone,
// the same on every thread, at 1 to all threads. Build with
// -DORVAN_BENCHMARKS=ON and run build/frame_bench.
#include <benchmark/benchmark.h>

#include <omp.h>
#include <vector>

#include "frame/memory_handling.h"
#include "frame/parallel.h"
#include "frame/parallel_phases.h"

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

// The daily valley's routing grid (75 x 100 cells) and 48 sub-steps of two
// loops, each reading its neighbour rows of the one before (a smoothing and
// its copy back), inside a step team: every loop posted to the team (arg 0)
// or the sub-steps as phases of one team loop (arg 1). Items: sub-steps.
class SubStepGrids {
public:
    static constexpr int kRows = 75;
    static constexpr int kColumns = 100;
    SubStepGrids()
        : from_(allocator_.matrix(0, kRows + 1, 0, kColumns, 0)), to_(allocator_.matrix(0, kRows + 1, 0, kColumns, 0))
    {
        extents_.assign(kRows + 2, RowExtent{1, kColumns});
        for (int row = 0; row <= kRows + 1; ++row) {
            for (int column = 0; column <= kColumns; ++column) from_[row][column] = 0.01 * (row + column);
        }
    }
    const RowExtent* Extents() const { return extents_.data(); }
    void Smooth(int row, int first, int last)
    {
        for (int column = first; column <= last; ++column) {
            to_[row][column] = 0.5 * from_[row][column] + 0.25 * (from_[row - 1][column] + from_[row + 1][column]);
        }
    }
    void Take(int row, int first, int last)
    {
        for (int column = first; column <= last; ++column) from_[row][column] = to_[row][column];
    }

private:
    Allocator allocator_;
    Grid2D from_;
    Grid2D to_;
    std::vector<RowExtent> extents_;
};

void BM_SubStepLoops(benchmark::State& state)
{
    constexpr int kSubSteps = 48;
    const bool phases = state.range(0) == 1;
    SubStepGrids grids;
    const int rows = SubStepGrids::kRows;
    const auto smooth = [&](int row, int first, int last) { grids.Smooth(row, first, last); };
    const auto take = [&](int row, int first, int last) { grids.Take(row, first, last); };
    for (auto _ : state) {
        RunStepTeam([&] {
            if (phases) {
                ParallelRowPhases(ExtentWork(1, rows, grids.Extents()), [&](RowPhaseLoop& loop) {
                    for (int k = 0; k < kSubSteps; ++k) {
                        if (!loop(1, rows, grids.Extents(), smooth) || !loop(1, rows, grids.Extents(), take)) return;
                    }
                });
            } else {
                for (int k = 0; k < kSubSteps; ++k) {
                    ParallelRowExtents(1, rows, grids.Extents(), smooth);
                    ParallelRowExtents(1, rows, grids.Extents(), take);
                }
            }
        });
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSubSteps);
}
BENCHMARK(BM_SubStepLoops)->ArgName("phases")->Arg(0)->Arg(1)->UseRealTime();

// Each of n threads runs the same arithmetic on its registers alone (four
// chains of multiply and add, nothing from memory), about 50 ms of it: the
// time is that of one thread's share, so t(1) / t(n) is how much of a core
// each of n busy threads gets on this machine. On a virtual machine whose
// cores share the host's, that is the ceiling of any efficiency at n
// threads, whatever the program does.
void BM_ArithmeticOnEveryThread(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
    std::vector<double> sums(static_cast<size_t>(threads));
    for (auto _ : state) {
        ParallelTasks(threads, LoopWork{kParallelWorkThreshold}, [&](int task) {
            double a = 1.0 + task;
            double b = 2.0;
            double c = 3.0;
            double d = 4.0;
            for (int i = 0; i < 25'000'000; ++i) {
                a = a * 0.9999999 + 1e-9;
                b = b * 0.9999999 + 2e-9;
                c = c * 0.9999999 + 3e-9;
                d = d * 0.9999999 + 4e-9;
            }
            sums[static_cast<size_t>(task)] = a + b + c + d;
        });
        benchmark::DoNotOptimize(sums.data());
    }
    omp_set_num_threads(saved);
}
BENCHMARK(BM_ArithmeticOnEveryThread)->ArgName("threads")->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
