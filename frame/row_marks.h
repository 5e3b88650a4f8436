// Per row of a loop whether its body is done, for a loop whose rows the
// next one reads without a barrier between them (frame/parallel_phases.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace parallel_detail {

// A row of a running loop that a thread may take and run while it waits for
// a row's mark (RowMarks::Await): set on a thread by the loop whose rows
// its tasks read (RowPhaseLoop::RowsAndTasks) for as long as its tasks run.
struct RowHelp {
    bool (*take)(void*) noexcept;  // runs one row; false once no row is left
    void* context;
};
inline thread_local const RowHelp* tRowHelp = nullptr;

}  // namespace parallel_detail

// Per row of a loop whether its body is done, for a loop that reads the
// rows of the loop before it without a barrier between them (see
// RowPhaseLoop's loop with marks). Reset readies a new round on the calling
// thread before the phases start; the marks are counted by rounds, so
// nothing is cleared from step to step. Await returns at once until a loop
// with these marks has run on the calling thread (Arm): a reader that runs
// after a barrier, or alone, never waits.
class RowMarks {
public:
    RowMarks() = default;
    // Moved only while no loop uses them (an owner set up anew).
    RowMarks(RowMarks&& other) noexcept { *this = std::move(other); }
    RowMarks& operator=(RowMarks&& other) noexcept
    {
        marks_ = std::move(other.marks_);
        capacity_ = std::exchange(other.capacity_, 0);
        round_ = std::exchange(other.round_, 0);
        armed_.store(false, std::memory_order_relaxed);
        return *this;
    }

    void Reset(int rows)
    {
        if (rows > capacity_) {
            marks_ = std::make_unique<std::atomic<unsigned>[]>(static_cast<std::size_t>(rows));
            capacity_ = rows;
            round_ = 0;
        }
        if (++round_ == 0) {
            for (int i = 0; i < capacity_; ++i) marks_[static_cast<std::size_t>(i)].store(0, std::memory_order_relaxed);
            round_ = 1;
        }
        armed_.store(false, std::memory_order_relaxed);
    }

    void Arm() noexcept { armed_.store(true, std::memory_order_relaxed); }

    void Mark(int row) noexcept
    {
        std::atomic<unsigned>& mark = marks_[static_cast<std::size_t>(row)];
        mark.store(round_, std::memory_order_release);
        mark.notify_all();
    }

    // Returns once row `row`'s body is done; what it wrote is then visible.
    void Await(int row) const noexcept
    {
        if (!armed_.load(std::memory_order_relaxed)) {
            return;
        }
        const std::atomic<unsigned>& mark = marks_[static_cast<std::size_t>(row)];
        for (unsigned seen = mark.load(std::memory_order_acquire); seen != round_;
             seen = mark.load(std::memory_order_acquire)) {
            // A row still to take is work the waiting thread can do itself.
            if (const parallel_detail::RowHelp* help = parallel_detail::tRowHelp;
                help != nullptr && help->take(help->context)) {
                continue;
            }
            mark.wait(seen, std::memory_order_acquire);
        }
    }

private:
    std::unique_ptr<std::atomic<unsigned>[]> marks_;
    int capacity_ = 0;
    unsigned round_ = 0;
    std::atomic<bool> armed_{false};
};

// Per row the number of the last loop whose body is done there, for a loop
// without a barrier that runs again and again within one set of phases
// (the sweeps of a routing window's sub-steps), which marks readied once
// before the phases cannot tell apart: each such loop gets the next number,
// the same on every thread, and sets it on each row (RowPhaseLoop's loop
// with a sequence); a reader of a row of that loop waits with Await for
// that number. The numbers go on from one set of phases to the next: Last
// on the calling thread before the phases, Used after them with the last
// number given out.
class RowSequence {
public:
    // Sizes the rows, on the calling thread before the phases; rows kept
    // keep their numbers.
    void Reserve(int rows)
    {
        if (rows > capacity_) {
            numbers_ = std::make_unique<std::atomic<std::uint64_t>[]>(static_cast<std::size_t>(rows));
            capacity_ = rows;
        }
    }

    std::uint64_t Last() const noexcept { return last_; }
    void Used(std::uint64_t last) noexcept { last_ = last; }

    void Mark(int row, std::uint64_t number) noexcept
    {
        std::atomic<std::uint64_t>& at = numbers_[static_cast<std::size_t>(row)];
        at.store(number, std::memory_order_release);
        at.notify_all();
    }

    // Returns once loop `number` (or a later one) is done on row `row`; what
    // it wrote there is then visible.
    void Await(int row, std::uint64_t number) const noexcept
    {
        const std::atomic<std::uint64_t>& at = numbers_[static_cast<std::size_t>(row)];
        for (std::uint64_t seen = at.load(std::memory_order_acquire); seen < number;
             seen = at.load(std::memory_order_acquire)) {
            at.wait(seen, std::memory_order_acquire);
        }
    }

private:
    std::unique_ptr<std::atomic<std::uint64_t>[]> numbers_;
    int capacity_ = 0;
    std::uint64_t last_ = 0;
};
