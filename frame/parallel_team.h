// One thread team for the time steps, and where a cell loop runs.
//
// RunStepTeam opens one parallel region for the code it is given (the
// drivers give it their whole time loop): its first thread (the lead) runs
// that code as before, alone (every log entry, file and serial sum stays on
// it), while the other threads wait. A cell loop the
// lead starts is posted to them: the lead names the loop and wakes them,
// then every thread of the team runs the same worksharing loop over the rows
// (the schedule of a loop of its own), and each thread that is done counts
// itself out and goes back to wait for the next loop; the lead goes on once
// the last of them is out. So a loop sees the same rows as in a region of
// its own, and the results do not depend on where it runs. What is saved is
// the team's set-up per loop, and the wake-up of every thread at a loop's
// end: only the lead waits for the end, and the others sleep on until the
// next loop (a barrier wakes the whole team, and on a virtual machine each
// sleeping thread woken costs the one that wakes it).
//
// The waits are those of std::atomic: a few turns of the processor's pause
// and a yield of the core, then the operating system's sleep. They keep
// OMP_WAIT_POLICY=passive's promise that a waiting thread leaves its core
// to others; they only catch the threads that arrive within a moment of
// each other, which a barrier of the runtime (with passive waits) would
// put to sleep and wake again.
//
// InParallelWork() is what code that must not log, or must not touch shared
// state, asks instead of omp_in_parallel(): inside the step team the lead's
// own code is serial work, a loop body is not.
#pragma once

#include <atomic>
#include <exception>
#include <omp.h>

namespace parallel_detail {

// The loop the lead posts to the team: every thread calls run(context).
// `posted` counts the loops posted (the others wait for it to move on),
// `running` the other threads still inside the current one (the lead waits
// for it to reach 0). Each on a cache line of its own: the others read
// `posted` while they wait, and write `running` as they leave.
struct TeamLoop {
    void (*run)(void*) = nullptr;
    void* context = nullptr;
    bool stepEnded = false;
    int others = 0;
    alignas(64) std::atomic<unsigned> posted{0};
    alignas(64) std::atomic<int> running{0};
};

// Whether this thread runs a step's serial code inside a step team, and
// where it posts its loops.
inline thread_local bool tStepTeamLead = false;
inline thread_local TeamLoop* tTeamLoop = nullptr;

// How many loop bodies of a step team this thread is inside: a loop started
// from a body runs on that body's thread, rows in order.
inline thread_local int tTeamBodyDepth = 0;

// Where a loop with enough work for the team runs.
enum class LoopPlace {
    kOwnRegion,   // a parallel region of its own
    kStepTeam,    // posted to the running step team
    kThisThread,  // the calling thread, in order (inside a region or a body)
};

inline LoopPlace PlaceOfTeamLoop() noexcept
{
    if (tTeamBodyDepth > 0) {
        return LoopPlace::kThisThread;
    }
    if (tStepTeamLead) {
        return LoopPlace::kStepTeam;
    }
    // Inside another region a loop of its own would be an inactive nested
    // region: its rows on the calling thread, in order.
    return omp_in_parallel() ? LoopPlace::kThisThread : LoopPlace::kOwnRegion;
}

// Marks the thread as inside a loop body of the step team while it lives.
class TeamBody {
public:
    TeamBody() noexcept { ++tTeamBodyDepth; }
    ~TeamBody() { --tTeamBodyDepth; }
    TeamBody(const TeamBody&) = delete;
    TeamBody& operator=(const TeamBody&) = delete;
};

// The lead wakes the team for the loop it has named in `loop` (or for the
// end of the step).
inline void WakeTheTeam(TeamLoop& loop) noexcept
{
    loop.running.store(loop.others, std::memory_order_relaxed);
    loop.posted.fetch_add(1, std::memory_order_release);
    loop.posted.notify_all();
}

// A thread of the team waits until the lead posts the loop after `seen`,
// and returns its number.
inline unsigned AwaitTheLead(TeamLoop& loop, unsigned seen) noexcept
{
    unsigned now = loop.posted.load(std::memory_order_acquire);
    while (now == seen) {
        loop.posted.wait(seen, std::memory_order_acquire);
        now = loop.posted.load(std::memory_order_acquire);
    }
    return now;
}

// A thread of the team is done with the current loop; the last one out
// wakes the lead.
inline void LeaveTheLoop(TeamLoop& loop) noexcept
{
    if (loop.running.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        loop.running.notify_one();
    }
}

// The lead waits until every other thread is out of the current loop: what
// they wrote is then the lead's to read, and nothing of the loop that lives
// in the lead's frames is read any more.
inline void AwaitTheTeam(TeamLoop& loop) noexcept
{
    for (int left = loop.running.load(std::memory_order_acquire); left != 0;
         left = loop.running.load(std::memory_order_acquire)) {
        loop.running.wait(left, std::memory_order_acquire);
    }
}

// The lead runs its part of a loop below a gap of a page: the loop's
// captured values (a step length, a layer, the grids' row pointers) sit in
// the frames of the lead's caller, and the other threads read them for
// every cell, while the lead's own cells write their scratch on its stack
// below. Without the gap the lines the others read went to and fro between
// the cores (with 256 bytes too): a groundwater balance loop took ten
// times as long on the team as in a region of its own.
[[gnu::noinline]] inline void RunBelowAGap(void (*run)(void*), void* context) noexcept
{
    // The array's address goes to an empty asm statement on both sides of
    // the call, so the compiler keeps it in the frame.
    alignas(64) unsigned char gap[4096];
    asm volatile("" : : "r"(gap) : "memory");
    run(context);
    asm volatile("" : : "r"(gap) : "memory");
}

template <typename Shared>
void PostToTheTeam(Shared& shared) noexcept
{
    TeamLoop& loop = *tTeamLoop;
    loop.run = [](void* context) { (*static_cast<Shared*>(context))(); };
    loop.context = &shared;
    WakeTheTeam(loop);
    RunBelowAGap(loop.run, loop.context);
    AwaitTheTeam(loop);
}

}  // namespace parallel_detail

// Whether the calling code runs as parallel work: inside a loop body that
// may run beside others, or inside a parallel region other than as the step
// team's first thread. Such code logs nothing.
inline bool InParallelWork() noexcept
{
    if (parallel_detail::tTeamBodyDepth > 0) {
        return true;
    }
    return omp_in_parallel() != 0 && !parallel_detail::tStepTeamLead;
}

// Runs step() on the calling thread with a team of OMP_NUM_THREADS threads
// waiting to take its cell loops, and raises what step() threw after the
// team has ended. With one thread, inside a region or inside a step team
// already, step() simply runs.
template <typename Step>
void RunStepTeam(Step&& step)
{
    if (parallel_detail::tStepTeamLead || omp_in_parallel() != 0 || omp_get_max_threads() < 2) {
        step();
        return;
    }
    parallel_detail::TeamLoop loop;
    std::exception_ptr failure;
    // The one region besides those of frame/parallel.h, and part of the same
    // mechanism: it is the team that the helpers there hand their loops to
    // (PostToTheTeam), so it cannot be built from them.
#pragma omp parallel default(shared)
    {
        if (omp_get_thread_num() == 0) {
            loop.others = omp_get_num_threads() - 1;
            parallel_detail::tStepTeamLead = true;
            parallel_detail::tTeamLoop = &loop;
            try {
                step();
            } catch (...) {
                failure = std::current_exception();
            }
            parallel_detail::tStepTeamLead = false;
            parallel_detail::tTeamLoop = nullptr;
            loop.stepEnded = true;
            parallel_detail::WakeTheTeam(loop);
        } else {
            for (unsigned seen = 0;;) {
                seen = parallel_detail::AwaitTheLead(loop, seen);
                if (loop.stepEnded) {
                    break;
                }
                loop.run(loop.context);
                parallel_detail::LeaveTheLoop(loop);
            }
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}
