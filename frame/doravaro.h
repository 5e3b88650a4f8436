// ModellApplication: the application driver of orvanvzo64. One instance runs
// one control file: start-up (init), the time-step loop (run) and the end of
// run (ClearMemory).
#pragma once

#include <array>
#include <atomic>

#include "frame/signals.h"

class DiagStream;

class ModellApplication {
public:
    ModellApplication() = default;
    virtual ~ModellApplication() = default;
    ModellApplication(const ModellApplication&) = delete;
    ModellApplication& operator=(const ModellApplication&) = delete;

    // Creates the tables, the settings and every sub-model for the control
    // file argv[argIndex] and wires them together.
    virtual void init(DiagStream& log, int argc, char** argv, int argIndex);
    // Runs the time-step loop; returns the exit status (the CtrlCState).
    virtual int run();
    // Flushes outputs, writes the state file and releases every sub-model.
    virtual void ClearMemory();

    // The sub-models' floating-point-error flags for the SIGFPE handler,
    // the unsaturated zone's first; null where a sub-model does not exist.
    virtual std::array<std::atomic<int>*, kFpeFlagCount> FpeFlags() { return {}; }

    // 0 nothing pending, 1 Ctrl-C pressed, 2 cancel now, 3 flush and go on,
    // 99 stop after this step. Set by the SIGINT handler.
    std::atomic<int> CtrlCState{0};
};
