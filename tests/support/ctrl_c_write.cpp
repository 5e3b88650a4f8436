/*
 * Runs a writer in a forked child against a FIFO and reports what survived a SIGINT. The parent
 * polls the child's signal mask, sends the signal, and only then opens the reading end, which lets
 * the blocked writer go on. The child's verdict returns as its exit code, its output through a
 * side file.
 */
#include "tests/support/ctrl_c_write.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "frame/signals.h"
#include "tests/support/test_support.h"

namespace testsupport {
namespace {

// Whether SIGINT is ignored in process pid (its SigIgn mask).
bool IgnoresSigint(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // The mask is hexadecimal with signal n at bit n-1: SIGINT is 2, so a mask of 0x2 matches.
        if (line.rfind("SigIgn:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) & (1ULL << (SIGINT - 1))) != 0;
    }
    return false;
}

}  // namespace

CtrlCWrite WriteWithCtrlC(const std::filesystem::path& path, const std::function<void()>& write)
{
    CtrlCWrite result;
    if (mkfifo(path.c_str(), 0600) != 0) return result;
    const std::string console = path.string() + ".console";
    // Otherwise the child inherits unflushed text and freopen prints it a second time.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        if (std::freopen(console.c_str(), "w", stdout) == nullptr) _exit(5);
        std::atomic<int> ctrlC{0};
        RegisterSignalTargets(&ctrlC, {});
        InstallCtrlCHandler();
        try {
            write();
        } catch (...) {
            _exit(2);
        }
        if (ctrlC.load() != 0) _exit(3);
        kill(getpid(), SIGINT);
        _exit(ctrlC.load() == 1 ? 0 : 4);
    }
    if (child < 0) return result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // After ten seconds held stays false, and the signal is sent anyway.
    while (!(result.held = IgnoresSigint(child)) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(child, SIGINT);
    // Reads until the child closes its end, so waitpid comes afterwards.
    std::ifstream pipe(path);
    result.written.assign(std::istreambuf_iterator<char>(pipe), std::istreambuf_iterator<char>());
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    result.console = ReadFile(console);
    return result;
}

}  // namespace testsupport
