/*
 * Checks the handlers for SIGFPE and SIGINT, each case in a forked child, because signal
 * dispositions belong to the whole process and one case ends it. RunChild runs a lambda, collects
 * its output through a pipe and hands back the wait status. The lambda's return value becomes the
 * exit code: 0 for success, 3 or 4 for the step that failed. Each child registers the atomics the
 * handlers write to before it installs a handler or sends a signal.
 */
#include "frame/signals.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

namespace signals_test {

namespace {

// Runs `body` in a forked child with its standard output on a pipe; returns
// the child's wait status and what it printed. Kills it after `seconds`.
struct ChildResult {
    int status = 0;
    std::string out;
    // On a timeout status keeps its 0, which WIFEXITED would take for a normal exit, so the tests
    // look at this flag first.
    bool timedOut = false;
};

// The pipe is read after the child has ended, so what body prints must fit into the pipe's buffer;
// more would block the child until the deadline.
template <typename Body>
ChildResult RunChild(Body body, int seconds = 10)
{
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // Text still buffered here would be copied into the child by fork and could turn up in the
    // captured output.
    fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        // _exit skips the exit handlers and the flushing of stdio, so the child does not go on as
        // a second test runner. Buffered text that was not flushed is lost.
        _exit(body());
    }
    // While the parent held a write end open, the read loop below would never see the end of the
    // pipe.
    close(fds[1]);
    ChildResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (true) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            result.status = status;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            // Reaps the killed child, so that no zombie is left behind.
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    return result;
}

// The division has to reach the processor: volatile keeps the compiler from working it out
// beforehand, and the attribute keeps the sanitizer from reporting it first.
__attribute__((no_sanitize("undefined"))) int DivideByZero(int divisor)
{
    volatile int d = divisor;
    return 100 / d;
}

}  // namespace

// Two signals and one line of output show that the message is printed once. A signal sent by a
// single-threaded process to itself is delivered before kill returns, so the flags can be read
// straight away.
TEST(Signals, SigfpeFromKillSetsFlagsOnce)
{
    const ChildResult r = RunChild([] {
        std::atomic<int> ctrlC{0};
        std::atomic<int> flags[kFpeFlagCount];
        std::atomic<int>* pointers[kFpeFlagCount];
        for (int i = 0; i < kFpeFlagCount; ++i) {
            flags[i] = 0;
            pointers[i] = &flags[i];
        }
        RegisterSignalTargets(&ctrlC, pointers);
        InstallFloatingPointHandler();
        kill(getpid(), SIGFPE);
        kill(getpid(), SIGFPE);
        for (auto& flag : flags) {
            if (flag.load() != 1) return 3;
        }
        return 0;
    });
    ASSERT_FALSE(r.timedOut);
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 0);
    EXPECT_EQ(r.out, "floating point error\n");
}

// Unlike a SIGFPE sent by kill, this one comes from the faulting instruction, which would run
// again if the handler simply returned. The message must appear and the process must still end by
// SIGFPE.
TEST(Signals, IntegerDivisionByZeroEndsTheProcess)
{
    const ChildResult r = RunChild([] {
        std::atomic<int> flag{0};
        std::atomic<int>* pointers[1] = {&flag};
        RegisterSignalTargets(nullptr, pointers);
        InstallFloatingPointHandler();
        return DivideByZero(0);
    });
    ASSERT_FALSE(r.timedOut);
    ASSERT_TRUE(WIFSIGNALED(r.status));
    EXPECT_EQ(WTERMSIG(r.status), SIGFPE);
    EXPECT_EQ(r.out, "floating point error\n");
}

TEST(Signals, CtrlCSetsStateOnceAndIgnoresFurtherSignals)
{
    const ChildResult r = RunChild([] {
        std::atomic<int> ctrlC{0};
        RegisterSignalTargets(&ctrlC, {});
        InstallCtrlCHandler();
        kill(getpid(), SIGINT);
        kill(getpid(), SIGINT);  // ignored after the first
        if (ctrlC.load() != 1) return 3;
        // Installing the handler again does not clear the pending state, so the next SIGINT adds
        // no second message and the state stays 1.
        InstallCtrlCHandler();
        kill(getpid(), SIGINT);  // state still pending: nothing more is printed
        return ctrlC.load() == 1 ? 0 : 4;
    });
    ASSERT_FALSE(r.timedOut);
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 0);
    EXPECT_EQ(r.out, "\nCntr-C pressed! please wait...\n\n");
}

TEST(Signals, SigintGuardRestoresPreviousDisposition)
{
    const ChildResult r = RunChild([] {
        std::atomic<int> ctrlC{0};
        RegisterSignalTargets(&ctrlC, {});
        InstallCtrlCHandler();
        {
            SigintGuard guard;
            kill(getpid(), SIGINT);  // lost while the file is open
            if (ctrlC.load() != 0) return 3;
        }
        kill(getpid(), SIGINT);
        return ctrlC.load() == 1 ? 0 : 4;
    });
    ASSERT_FALSE(r.timedOut);
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 0);
}

TEST(Signals, SigintGuardsEndingOutOfOrderRestoreTheHandler)
{
    const ChildResult r = RunChild([] {
        std::atomic<int> ctrlC{0};
        RegisterSignalTargets(&ctrlC, {});
        // Starts from the default disposition. If a guard put that back when it ended, the next
        // SIGINT would kill the child, and the assertion below would print the signal.
        RestoreDefaultCtrlC();
        auto controlFile = std::make_unique<SigintGuard>();
        auto grid = std::make_unique<SigintGuard>();
        InstallCtrlCHandler();  // installed while files are open
        controlFile.reset();    // closed first, though opened first
        kill(getpid(), SIGINT);
        if (ctrlC.load() != 0) return 3;
        // The last guard to end, not the first one opened, brings the handler into force,
        // including one installed while guards were alive.
        grid.reset();
        kill(getpid(), SIGINT);
        return ctrlC.load() == 1 ? 0 : 4;
    });
    ASSERT_FALSE(r.timedOut);
    ASSERT_TRUE(WIFEXITED(r.status)) << "ended by signal " << WTERMSIG(r.status);
    EXPECT_EQ(WEXITSTATUS(r.status), 0);
}

}  // namespace signals_test
