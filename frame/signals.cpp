#include "frame/signals.h"

#include <unistd.h>

#include <array>
#include <cstring>
#include <mutex>

namespace {

static_assert(std::atomic<std::atomic<int>*>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

std::atomic<std::atomic<int>*> g_ctrlCState{nullptr};
std::atomic<bool> g_ctrlCPressed{false};
static_assert(std::atomic<bool>::is_always_lock_free);
std::array<std::atomic<std::atomic<int>*>, kFpeFlagCount> g_fpeFlags{};

// Open files nest and may close in any order (a control file stays open while
// a grid is read). The first guard saves the disposition and the last one
// restores it; a handler change while files are open updates the saved one.
std::mutex g_guardMutex;
int g_guardDepth = 0;
struct sigaction g_savedSigint {};

void WriteStdout(const char* text)
{
    // write(2) is async-signal-safe; a short write is not retried, as a signal
    // handler cannot do anything better with it.
    [[maybe_unused]] const ssize_t written = write(STDOUT_FILENO, text, std::strlen(text));
}

void SetDisposition(int signalNumber, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
}

}  // namespace

void RegisterSignalTargets(std::atomic<int>* ctrlCState, std::span<std::atomic<int>* const> fpeFlags)
{
    for (size_t i = 0; i < g_fpeFlags.size(); ++i) {
        g_fpeFlags[i].store(i < fpeFlags.size() ? fpeFlags[i] : nullptr);
    }
    g_ctrlCPressed.store(false);
    g_ctrlCState.store(ctrlCState);
}

bool TakeCtrlCPressed() { return g_ctrlCPressed.exchange(false); }

void ClearSignalTargets()
{
    g_ctrlCState.store(nullptr);
    for (auto& flag : g_fpeFlags) flag.store(nullptr);
}

extern "C" void OnCtrlC(int)
{
    SetDisposition(SIGINT, SIG_IGN);
    std::atomic<int>* state = g_ctrlCState.load();
    if (state == nullptr) return;
    const bool pending = g_ctrlCPressed.exchange(true);
    int expected = 0;
    const bool fresh = state->compare_exchange_strong(expected, 1);
    if (fresh || !pending) WriteStdout("\nCntr-C pressed! please wait...\n\n");
}

extern "C" void OnFloatingPointError(int signalNumber, siginfo_t* info, void*)
{
    if (info != nullptr && info->si_code > 0) {
        // A real arithmetic fault: report it and end with the default action.
        WriteStdout("floating point error\n");
        SetDisposition(signalNumber, SIG_DFL);
        raise(signalNumber);
        return;
    }
    std::atomic<int>* first = g_fpeFlags[0].load();
    if (first == nullptr || first->load() != 0) return;
    for (auto& slot : g_fpeFlags) {
        if (std::atomic<int>* flag = slot.load()) flag->store(1);
    }
    WriteStdout("floating point error\n");
}

namespace {

void SetSigint(void (*handler)(int))
{
    std::lock_guard<std::mutex> lock(g_guardMutex);
    if (g_guardDepth > 0) {
        g_savedSigint = {};
        g_savedSigint.sa_handler = handler;
        sigemptyset(&g_savedSigint.sa_mask);
        return;
    }
    SetDisposition(SIGINT, handler);
}

}  // namespace

void InstallCtrlCHandler() { SetSigint(OnCtrlC); }

void RestoreDefaultCtrlC() { SetSigint(SIG_DFL); }

void InstallFloatingPointHandler()
{
    struct sigaction action {};
    action.sa_sigaction = OnFloatingPointError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGFPE, &action, nullptr);
}

SigintGuard::SigintGuard()
{
    std::lock_guard<std::mutex> lock(g_guardMutex);
    if (g_guardDepth++ > 0) return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &g_savedSigint);
}

SigintGuard::~SigintGuard()
{
    std::lock_guard<std::mutex> lock(g_guardMutex);
    if (--g_guardDepth > 0) return;
    sigaction(SIGINT, &g_savedSigint, nullptr);
}
