// Signal plumbing of the process.
//
// SIGINT (Ctrl-C) sets the registered application's CtrlCState (from 0 to 1)
// and the pressed flag; the time-step loop and the synchronisation wait show
// their menu at the next check. SIGFPE raised by another process
// (kill) sets the floating-point-error flags of the sub-models, which log
// their context; a real arithmetic fault ends the process, because returning
// from the handler would re-run the faulting instruction forever.
//
// The handlers touch only lock-free atomics and write(2).
#pragma once

#include <csignal>

#include <atomic>
#include <span>

// Number of sub-model flags the SIGFPE handler sets: radiation correction,
// evapotranspiration, snow, interception, unsaturated zone, irrigation,
// groundwater and routing. The unsaturated zone's flag goes first: it decides
// whether the fault was already reported.
inline constexpr int kFpeFlagCount = 8;

// Registers the current application: its CtrlCState and the sub-models'
// floating-point-error flags (first the unsaturated zone's). Pointers may be
// null for sub-models that do not exist.
void RegisterSignalTargets(std::atomic<int>* ctrlCState, std::span<std::atomic<int>* const> fpeFlags);
void ClearSignalTargets();

extern "C" void OnCtrlC(int signalNumber);
extern "C" void OnFloatingPointError(int signalNumber, siginfo_t* info, void* context);

// Whether Ctrl-C was pressed since the last call; clears the flag. The
// handler sets this flag besides the CtrlCState, so that a menu answer held
// in the CtrlCState (1 "cancel with the next interval") is never mistaken
// for a new Ctrl-C. Registering an application clears it.
bool TakeCtrlCPressed();

// Installs OnCtrlC for SIGINT.
void InstallCtrlCHandler();
// Sets SIGINT back to its default action.
void RestoreDefaultCtrlC();
// Installs OnFloatingPointError for SIGFPE.
void InstallFloatingPointHandler();

// Ignores SIGINT while a file is open and afterwards restores the disposition
// that was in force before (a Ctrl-C during a file operation is lost, not
// delayed). Every file reader and writer holds one while its file is open.
// Guards nest and may end in any order: SIGINT is ignored while at least one
// is alive, and the disposition comes back when the last one ends (including
// a handler installed meanwhile).
class SigintGuard {
public:
    SigintGuard();
    ~SigintGuard();
    SigintGuard(const SigintGuard&) = delete;
    SigintGuard& operator=(const SigintGuard&) = delete;
};
