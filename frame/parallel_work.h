// The work of a parallel loop (frame/parallel.h), the threshold below which
// it runs on the calling thread, and the schedule of the row loops.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <omp.h>

#include "frame/model_settings.h"

// Sets the row loops' schedule to rows handed out one at a time, unless
// OMP_SCHEDULE names one. Rows differ in cost (a wetting front, cells with
// many internal steps, long nodata runs), and with fixed blocks of rows the
// whole loop waits for its slowest thread, or for a thread the machine holds
// up: on the soil columns static blocks reached 0.68 of the rate of the
// cores, single rows 0.85. One shared counter step per row costs nothing
// beside a row of cells. Results do not depend on the schedule. Called once
// at program start, before any loop.
inline void UseRowScheduleUnlessSet()
{
    if (std::getenv("OMP_SCHEDULE") == nullptr) {
        omp_set_schedule(omp_sched_dynamic, 1);
    }
}

// The work of a loop: the cells it goes through, times the layers of a cell
// where the body solves a column of layers.
struct LoopWork {
    std::int64_t units = 0;
};

// Loops with less work than this run on the calling thread, rows in order:
// below it, waking the team and waiting for its last thread cost more than
// the other threads save. Measured (Release, OMP_WAIT_POLICY=passive, 8
// threads pinned to 2 of the 8 cores unless said, the machine loaded 9-19
// by other builds):
// - single loops in the programs: the valley's cell loops (988 cells) take
//   10 us (interpolation) to 100 us (potential ET) on one thread and 50 to
//   265 us on the team, whose wake and join alone cost 50-250 us. The column
//   solver takes 0.33-0.65 us a cell and layer: 988 cells x 20 layers 6.5 ms
//   on one thread, 4.2-6.5 ms on the team (all 8 cores: 2.6-2.9 ms); 100
//   cells x 60 layers 3.7-4.1 ms, on the team 2.0-3.8 ms (1.9-2.4 ms).
// - a synthetic loop of 0.35 us cells: the team breaks even at 1,000 to
//   4,000 cells.
// - whole runs, 1 thread -> 8 threads, medians of 7 to 15 runs (run to run
//   +-30 %): the 3-day soil valley (make_example_basin --uz-column --valley
//   --days 3) before 0.94 -> 0.84 s, with the threshold 0.84 -> 0.71 s
//   (load 9: 0.61 -> 0.43 s); the soil column (--uz-column: one cell of 60
//   layers) before 0.25 -> 0.40 s and 0.22 -> 0.41 s, with it 0.32 -> 0.31 s
//   and 0.19 -> 0.18 s; the whole valley (--whole, 21 days) with it 4.4 ->
//   4.0 s (all 8 cores: 6.0 -> 4.2 s). With threads that spin
//   (OMP_WAIT_POLICY unset) on all cores the column took 45 s at 8 threads
//   before, 0.31 s with the threshold.
// So the solver goes to the team from 250 cells of 20 layers (1.6 ms and
// more), a cell loop from 5,000 cells: on the 40 x 30 valley the cell loops
// run on the calling thread and the solver on the team.
inline constexpr std::int64_t kParallelWorkThreshold = 5000;

namespace parallel_detail {

inline std::atomic<std::int64_t>& WorkThreshold() noexcept
{
    static std::atomic<std::int64_t> threshold{kParallelWorkThreshold};
    return threshold;
}

}  // namespace parallel_detail

// Whether a loop of `work` runs on the team (true) or on the calling thread.
inline bool RunsOnTheTeam(LoopWork work) noexcept
{
    return work.units >= parallel_detail::WorkThreshold().load(std::memory_order_relaxed);
}

// For tests: while it lives, loops of at least `threshold` work run on the
// team (0: every loop, so that tests comparing thread counts on small grids
// still run their loops on several threads). Not for the programs, whose
// threshold is kParallelWorkThreshold.
class ScopedParallelWorkThreshold {
public:
    explicit ScopedParallelWorkThreshold(std::int64_t threshold) noexcept
        : saved_(parallel_detail::WorkThreshold().exchange(threshold, std::memory_order_relaxed))
    {
    }
    ~ScopedParallelWorkThreshold() { parallel_detail::WorkThreshold().store(saved_, std::memory_order_relaxed); }
    ScopedParallelWorkThreshold(const ScopedParallelWorkThreshold&) = delete;
    ScopedParallelWorkThreshold& operator=(const ScopedParallelWorkThreshold&) = delete;

private:
    std::int64_t saved_;
};

// The cells of the rows firstRow..lastRow (their extents' domain columns),
// each counted `unitsPerCell` times.
inline LoopWork ExtentWork(int firstRow, int lastRow, const RowExtent* extents, int unitsPerCell = 1) noexcept
{
    std::int64_t cells = 0;
    for (int row = firstRow; row <= lastRow; ++row) {
        const RowExtent extent = extents[row];
        if (extent.lastColumn >= extent.firstColumn) {
            cells += extent.lastColumn - extent.firstColumn + 1;
        }
    }
    return LoopWork{cells * unitsPerCell};
}
