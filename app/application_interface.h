// ApplicationInterface: what the program entry (app/program_entry.h) needs of
// an application driver. Each program has its own driver class; the entry
// runs them all the same way: init, run, ClearMemory, deletion, one object
// per control file.
#pragma once

#include <array>
#include <atomic>

#include "frame/signals.h"

class DiagStream;

class ApplicationInterface {
public:
    virtual ~ApplicationInterface() = default;

    // Builds everything for the control file argv[argIndex].
    virtual void init(DiagStream& log, int argc, char** argv, int argIndex) = 0;
    // Runs the time steps; returns the exit status of the run.
    virtual int run() = 0;
    // Ends the run: flushes, writes the state file, releases every object.
    virtual void ClearMemory() = 0;

    // The state the SIGINT handler sets (0 nothing pending, 1 pressed).
    virtual std::atomic<int>& CtrlCTarget() = 0;
    // The sub-models' floating-point-error flags; only used by programs
    // that handle SIGFPE.
    virtual std::array<std::atomic<int>*, kFpeFlagCount> FpeFlags() { return {}; }
};
