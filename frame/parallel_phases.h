// Row loops that follow one another as phases of one piece of work, with the
// team woken once for all of them (ParallelRowPhases): the loops of
// frame/parallel.h for work whose every loop reads what the one before
// wrote, such as the sub-steps of a surface-routing window.
#pragma once

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <omp.h>
#include <utility>
#include <vector>

#include "frame/model_settings.h"
#include "frame/parallel_errors.h"
#include "frame/parallel_team.h"
#include "frame/parallel_work.h"
#include "frame/row_marks.h"

namespace parallel_detail {

// Each thread's block of rows in the loops of ParallelRowPhases: where the
// next row to take stands, per block, in three sets used by the loops in
// turn. A thread goes through its own block first, then takes what is left
// in the others', so a row stays on the same thread from loop to loop
// unless another thread is held up.
//
// They also hold the barrier that ends a loop on every thread. It waits
// the way the step team does (frame/parallel_team.h): the threads that
// arrive within a moment of each other pass without being put to sleep and
// woken again, as the runtime's barrier with passive waits would.
//
// A loop without a barrier (with RowMarks or a RowSequence) is always
// followed by one with: so when a barrier ends loop k, every thread is out
// of loop k and of those before it, and none is past loop k + 2. The last
// thread to arrive readies the sets of loops k + 1 and k + 2 before it lets
// the others go: the third set is loop k's own, and no loop can take a row
// from a set that is being readied.
class RowBlocks {
public:
    explicit RowBlocks(int threads) : threads_(threads), cursors_(static_cast<size_t>(kSets * threads)) {}
    int Threads() const noexcept { return threads_; }
    std::atomic<int>& Next(int loop, int block) noexcept
    {
        return cursors_[static_cast<size_t>((loop % kSets) * threads_ + block)].next;
    }

    // Returns once all `team` threads have called it at the end of loop
    // `loop`: what each wrote before is then visible to every other.
    void Barrier(int team, int loop) noexcept
    {
        const unsigned round = passed_.load(std::memory_order_acquire);
        if (arrived_.fetch_add(1, std::memory_order_acq_rel) == team - 1) {
            arrived_.store(0, std::memory_order_relaxed);
            for (int ahead = 1; ahead <= 2; ++ahead) {
                for (int block = 0; block < threads_; ++block) {
                    Next(loop + ahead, block).store(0, std::memory_order_relaxed);
                }
            }
            passed_.fetch_add(1, std::memory_order_release);
            passed_.notify_all();
            return;
        }
        for (unsigned now = passed_.load(std::memory_order_acquire); now == round;
             now = passed_.load(std::memory_order_acquire)) {
            passed_.wait(round, std::memory_order_acquire);
        }
    }

private:
    static constexpr int kSets = 3;
    // A cache line each: the threads step their own cursors row by row.
    struct alignas(64) Cursor {
        std::atomic<int> next{0};
    };
    int threads_;
    std::vector<Cursor> cursors_;
    alignas(64) std::atomic<int> arrived_{0};
    alignas(64) std::atomic<unsigned> passed_{0};
};

// The row loops of ParallelRowPhases, as every thread that runs the phases
// sees them: each thread holds its own, and every thread calls it the same
// number of times.
class RowPhaseLoop {
public:
    RowPhaseLoop(ParallelErrors& errors, std::atomic<int>& failedLoop, RowBlocks* blocks) noexcept
        : errors_(errors), failedLoop_(failedLoop), blocks_(blocks)
    {
    }

    // body(row, firstColumn, lastColumn) for the rows with domain cells;
    // false once a body of this loop or of one before has failed, on every
    // thread alike. A thread that has gone on to the next loop may have
    // failed there already: the loop in which the first error fell decides.
    template <typename Body>
    bool operator()(int firstRow, int lastRow, const RowExtent* extents, Body&& body)
    {
        return Loop(firstRow, lastRow, extents, nullptr, body);
    }

    // The same loop without the barrier at its end: a thread that finds no
    // row left goes straight on to the next loop, and each row's mark in
    // `marks` (readied with Reset(lastRow - firstRow + 1) before the phases)
    // is set once its body is done, failed or skipped. So the next loop may
    // only read a row of this one after marks.Await(row - firstRow) (what
    // BookingCells::ForEach does for the cells collected here): the tasks
    // that book a step's statistics start while the last rows are still
    // being computed, instead of waking the team once more. A loop that
    // follows another of these has its barrier all the same. A body's
    // failure is answered by the loop after this one: this one returns
    // true unless a loop before it has failed.
    template <typename Body>
    bool operator()(int firstRow, int lastRow, const RowExtent* extents, RowMarks& marks, Body&& body)
    {
        return Loop(firstRow, lastRow, extents, &marks, body);
    }

    // The same loop without a barrier, for a loop that runs again within
    // the phases: each row's number in `sequence` is set to `number` once
    // its body is done, failed or skipped, and the next loop reads a row of
    // this one only after sequence.Await(row - firstRow, number). Each such
    // loop takes a number above the one before (RowSequence).
    template <typename Body>
    bool operator()(int firstRow, int lastRow, const RowExtent* extents, RowSequence& sequence,
                    std::uint64_t number, Body&& body)
    {
        sequence_ = &sequence;
        number_ = number;
        const bool going = Loop(firstRow, lastRow, extents, nullptr, body);
        sequence_ = nullptr;
        return going;
    }

    // The same, the rows handed out in ascending order to whichever thread
    // is free instead of by blocks: once no row is left, the rows still
    // under way are the last ones, so a task of the next loop that reads
    // the rows in order goes through all the others while they finish. For
    // long rows (the soil columns), whose blocks would each end with one
    // still under way.
    template <typename Body>
    bool InOrder(int firstRow, int lastRow, const RowExtent* extents, RowMarks& marks, Body&& body)
    {
        return Loop(firstRow, lastRow, extents, &marks, body, true);
    }

    // The phases' last loop, without a barrier at its end: the team's end,
    // where the lead waits for every thread, ends it instead. A thread that
    // finds no row left leaves the phases at once, and the lead goes on as
    // soon as the last row is done, instead of after a barrier that wakes
    // every thread only to let it leave. No loop may follow it; a body's
    // failure is raised after the phases.
    template <typename Body>
    void Last(int firstRow, int lastRow, const RowExtent* extents, Body&& body)
    {
        Loop(firstRow, lastRow, extents, nullptr, body, false, true);
    }

    // A loop with marks and the tasks of the loop after it that read its
    // rows in order, as one: the rows handed out in ascending order, and
    // the tasks started at once instead of once the rows run out. A thread
    // with a task that waits for a row's mark takes the next row meanwhile
    // (RowMarks::Await), so a task follows the rows as they are done and
    // ends soon after the last, instead of walking them all after it. A
    // thread without a task takes rows until none is left. The tasks'
    // loop has its barrier, or is the phases' last (`last`); taskRows are
    // the tasks' extents (one per task). Alone, or after a loop without a
    // barrier, the two loops run one after the other. Returns what the
    // tasks' loop returns: false once a row or a task has failed.
    template <typename Body, typename Task>
    bool RowsAndTasks(int firstRow, int lastRow, const RowExtent* extents, RowMarks& marks, Body& body, int tasks,
                      const RowExtent* taskRows, Task& task, bool last)
    {
        if (blocks_ == nullptr || unfencedLoop_ == loops_) {
            if (!Loop(firstRow, lastRow, extents, &marks, body)) {
                return false;
            }
            return Loop(0, tasks - 1, taskRows, nullptr, task, false, last);
        }
        assert(!ended_ && "no loop after the phases' last");
        const int rowsIndex = ++loops_;
        marks.Arm();
        unfencedLoop_ = rowsIndex;
        const int tasksIndex = ++loops_;
        ended_ = last;
        const int count = lastRow - firstRow + 1;
        std::atomic<int>& nextRow = blocks_->Next(rowsIndex, 0);
        auto takeRow = [&]() noexcept {
            const int i = nextRow.fetch_add(1, std::memory_order_relaxed);
            if (i >= count) {
                return false;
            }
            // A row's body waits for no mark: it takes no row of its own.
            const RowHelp* const help = std::exchange(tRowHelp, nullptr);
            RunRow(rowsIndex, firstRow, extents, &marks, body, i);
            tRowHelp = help;
            return true;
        };
        const RowHelp help{[](void* context) noexcept { return (*static_cast<decltype(takeRow)*>(context))(); },
                           &takeRow};
        std::atomic<int>& nextTask = blocks_->Next(tasksIndex, 0);
        tRowHelp = &help;
        for (int t = nextTask.fetch_add(1, std::memory_order_relaxed); t < tasks;
             t = nextTask.fetch_add(1, std::memory_order_relaxed)) {
            RunRow(tasksIndex, 0, taskRows, nullptr, task, t);
        }
        tRowHelp = nullptr;
        while (takeRow()) {
        }
        if (!last) {
            blocks_->Barrier(omp_get_num_threads(), tasksIndex);
        }
        const int failed = failedLoop_.load(std::memory_order_relaxed);
        return failed == 0 || failed > tasksIndex;
    }

    // Whether this thread is the one that called ParallelRowPhases: the one
    // that may write what the phases found back where the caller reads it.
    bool Leads() const noexcept { return blocks_ == nullptr || omp_get_thread_num() == 0; }

private:
    template <typename Body>
    bool Loop(int firstRow, int lastRow, const RowExtent* extents, RowMarks* marks, Body& body,
              bool ascending = false, bool last = false)
    {
        assert(!ended_ && "no loop after the phases' last");
        ended_ = last;
        const int index = ++loops_;
        // Two loops in a row without a barrier would leave no moment at
        // which every thread is out of the first (see RowBlocks); after the
        // last loop no loop takes rows, and the team's end waits for all.
        const bool fenced = !last && ((marks == nullptr && sequence_ == nullptr) || unfencedLoop_ == index - 1);
        if (marks != nullptr) {
            marks->Arm();
        }
        if (!fenced) {
            unfencedLoop_ = index;
        }
        auto run = [&](int i) { RunRow(index, firstRow, extents, marks, body, i); };
        const int count = lastRow - firstRow + 1;
        if (blocks_ == nullptr) {
            for (int i = 0; i < count; ++i) {
                run(i);
            }
        } else {
            TakeRows(index, count, run, fenced, ascending);
        }
        const int failed = failedLoop_.load(std::memory_order_relaxed);
        return failed == 0 || failed > index || (!fenced && failed == index);
    }

    // Row firstRow + i of loop `index`: its body unless a body has failed,
    // then its mark.
    template <typename Body>
    void RunRow(int index, int firstRow, const RowExtent* extents, RowMarks* marks, Body& body, int i) noexcept
    {
        const int row = firstRow + i;
        const RowExtent extent = extents[row];
        if (extent.lastColumn >= extent.firstColumn && !errors_.Any()) {
            errors_.Capture(
                [&] { body(row, static_cast<int>(extent.firstColumn), static_cast<int>(extent.lastColumn)); });
            if (errors_.Any()) {
                int none = 0;
                failedLoop_.compare_exchange_strong(none, index, std::memory_order_relaxed);
            }
        }
        if (marks != nullptr) {
            marks->Mark(i);
        }
        if (sequence_ != nullptr) {
            sequence_->Mark(i, number_);
        }
    }

    // Rows 0..count-1 of loop `index` among the team's threads, each row
    // once (by blocks, or `ascending` from the first block's cursor), then
    // (if `fenced`) the barrier that ends the loop on every thread. The
    // barrier readies the cursors of the loops after it.
    template <typename Run>
    void TakeRows(int index, int count, Run& run, bool fenced, bool ascending)
    {
        const int threads = omp_get_num_threads();
        const int me = omp_get_thread_num();
        for (int k = 0; k < (ascending ? 0 : threads); ++k) {
            const int block = (me + k) % threads;
            const int begin = static_cast<int>(std::int64_t{count} * block / threads);
            const int size = static_cast<int>(std::int64_t{count} * (block + 1) / threads) - begin;
            std::atomic<int>& next = blocks_->Next(index, block);
            for (int taken = next.fetch_add(1, std::memory_order_relaxed); taken < size;
                 taken = next.fetch_add(1, std::memory_order_relaxed)) {
                run(begin + taken);
            }
        }
        if (ascending) {
            std::atomic<int>& next = blocks_->Next(index, 0);
            for (int taken = next.fetch_add(1, std::memory_order_relaxed); taken < count;
                 taken = next.fetch_add(1, std::memory_order_relaxed)) {
                run(taken);
            }
        }
        if (fenced) {
            blocks_->Barrier(threads, index);
        }
    }

    ParallelErrors& errors_;
    std::atomic<int>& failedLoop_;
    RowBlocks* blocks_;
    int loops_ = 0;
    int unfencedLoop_ = -1;  // the last loop without a barrier
    RowSequence* sequence_ = nullptr;  // the numbers the current loop sets
    std::uint64_t number_ = 0;
    bool ended_ = false;     // the phases' last loop has run
};

}  // namespace parallel_detail

using RowPhaseLoop = parallel_detail::RowPhaseLoop;

// Row loops that follow one another as phases of one piece of work, each
// reading what the one before wrote (the sub-steps of a routing call), with
// the team woken once for all of them: phases(loop) runs once on every
// thread of the team, or once on the calling thread when `work` is small,
// and each loop(firstRow, lastRow, extents, body) shares its rows among
// those threads and ends when all of them are done, as a loop of its own
// does.
//
// Between the loops phases() runs on every thread alike: it must decide by
// values every thread computes the same way (its own copies of counters and
// times), write nothing the threads share, log nothing and start no other
// loop; where it found something the caller needs, the thread for which
// loop.Leads() holds writes it. Once loop() returns false, phases() must
// return (a body has failed; its code is raised after the phases).
template <typename Phases>
void ParallelRowPhases(LoopWork work, Phases&& phases)
{
    ParallelErrors errors;
    std::atomic<int> failedLoop{0};
    const parallel_detail::LoopPlace place =
        RunsOnTheTeam(work) ? parallel_detail::PlaceOfTeamLoop() : parallel_detail::LoopPlace::kThisThread;
    // Outside a step team the phases need one all the same: with a single
    // thread none would open, and its rows in order are the serial loop's.
    if (place == parallel_detail::LoopPlace::kThisThread ||
        (place == parallel_detail::LoopPlace::kOwnRegion && omp_get_max_threads() < 2)) {
        parallel_detail::RowPhaseLoop loop(errors, failedLoop, nullptr);
        errors.Capture([&] { phases(loop); });
        errors.RethrowIfAny();
        return;
    }
    // A team is never larger than the threads a region would get here, nor
    // than the step team the lead runs in.
    parallel_detail::RowBlocks blocks(std::max(omp_get_max_threads(), omp_get_num_threads()));
    auto shared = [&] {
        const parallel_detail::TeamBody inside;
        parallel_detail::RowPhaseLoop loop(errors, failedLoop, &blocks);
        errors.Capture([&] { phases(loop); });
    };
    if (place == parallel_detail::LoopPlace::kOwnRegion) {
        // Outside a step team (start-up, tests, benchmarks) the phases open
        // one through the step team's own mechanism, which posts them there.
        RunStepTeam([&] { parallel_detail::PostToTheTeam(shared); });
    } else {
        parallel_detail::PostToTheTeam(shared);
    }
    errors.RethrowIfAny();
}
