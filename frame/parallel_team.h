// One thread team for a whole time step, and where a cell loop runs.
//
// RunStepTeam opens one parallel region for the step: its first thread (the
// lead) runs the step's code as before, alone (every log entry, file and
// serial sum stays on it), while the other threads wait at a barrier. A
// cell loop the lead starts is posted to them: the lead names the loop and
// meets them at the barrier, then every thread of the team runs the same
// worksharing loop over the rows (the schedule of a loop of its own), whose
// closing barrier ends the loop on every thread; the others go back to wait
// for the next. So a loop sees the same rows as in a region of its own, and
// the results do not depend on where it runs. A loop costs the team two
// barriers, as a region of its own costs its start and its end; what is
// saved is the team's set-up per loop, and what is won is that the phases
// of a step share one team.
//
// InParallelWork() is what code that must not log, or must not touch shared
// state, asks instead of omp_in_parallel(): inside the step team the lead's
// own code is serial work, a loop body is not.
#pragma once

#include <exception>
#include <omp.h>

namespace parallel_detail {

// The loop the lead posts to the team: every thread calls run(context).
struct TeamLoop {
    void (*run)(void*) = nullptr;
    void* context = nullptr;
    bool stepEnded = false;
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

// The one barrier at which the team's threads wait for the lead's next loop
// (or the end of the step), and the lead hands it over.
inline void MeetTheTeam() noexcept
{
#pragma omp barrier
}

// Runs shared() on every thread of the step team: posted by the lead, taken
// by the others at the barrier. shared() must hold a worksharing loop, whose
// closing barrier ends it on every thread before the lead goes on.
//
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
    MeetTheTeam();
    RunBelowAGap(loop.run, loop.context);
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
            parallel_detail::MeetTheTeam();
        } else {
            for (;;) {
                parallel_detail::MeetTheTeam();
                if (loop.stepEnded) {
                    break;
                }
                loop.run(loop.context);
            }
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}
