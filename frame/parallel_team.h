// One thread team for a whole time step, and where a cell loop runs.
//
// Under OMP_WAIT_POLICY=passive every parallel region wakes the sleeping
// threads and waits for the last of them: on the 8-core machine 100-200 us a
// region, about thirty regions in a step of the whole valley. RunStepTeam
// opens one region for the step instead: its first thread runs the step's
// code as before, alone (every log entry, file and serial sum stays on it),
// and the other threads wait at the region's end, where they take the tasks
// of the cell loops: a cell loop started by that first thread becomes a
// taskloop over its rows (frame/parallel.h), which the waiting threads and
// the first thread share and which has ended when the call returns. So a
// loop sees the same rows, in the same order within a task, as in a region
// of its own, and the results do not depend on where it runs.
//
// InParallelWork() is what code that must not log, or must not touch shared
// state, asks instead of omp_in_parallel(): inside the step team the first
// thread's own code is serial work, a loop body is not.
#pragma once

#include <exception>
#include <omp.h>

namespace parallel_detail {

// Whether this thread runs a step's serial code inside a step team.
inline thread_local bool tStepTeamLead = false;

// How many loop bodies of a step team this thread is inside: a loop started
// from a body runs on that body's thread, rows in order.
inline thread_local int tTeamBodyDepth = 0;

// Where a loop with enough work for the team runs.
enum class LoopPlace {
    kOwnRegion,   // a parallel region of its own
    kStepTeam,    // tasks of the running step team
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
    std::exception_ptr failure;
#pragma omp parallel default(shared)
    {
#pragma omp masked
        {
            parallel_detail::tStepTeamLead = true;
            try {
                step();
            } catch (...) {
                failure = std::current_exception();
            }
            parallel_detail::tStepTeamLead = false;
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}
