// The external synchronisation of the time-step loop on the recording fakes:
// when the run waits and publishes for each interval letter, the commands
// of a semaphore file, a wait that polls until the file appears, and the
// publication of a semaphore file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frame/diag_stream.h"
#include "app/doravaro.h"
#include "frame/error_codes.h"
#include "tests/app/fakes/application_fixture.h"
#include "tests/app/fakes/recording_factory.h"
#include "tests/support/test_support.h"

namespace sync_test {

using namespace testsupport;
using namespace fakes;

namespace {

Calls Matching(const Calls& calls, const std::string& part)
{
    Calls found;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(found),
                 [&](const std::string& call) { return call.find(part) != std::string::npos; });
    return found;
}

// The coupling calls of a run, in order: waits (ReadExternalGrids follows
// every wait), accumulations and publications.
Calls CouplingCalls(const Calls& calls)
{
    Calls found;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(found), [](const std::string& call) {
        return call.find("ExternalGrids") != std::string::npos ||
               call.find("ExternalStatistics") != std::string::npos;
    });
    return found;
}

class Sync : public ApplicationFixture {
protected:
    Sync()
    {
        script.coupled = true;
        script.meteoNames = {"temperature"};
        script.semaphoreFile = dir.file("sync.sem");
        script.informFile = dir.file("inform.sem");
        script.waitInterval = 10;
    }

    // The coupling calls of a run of four steps of `stepMinutes` from `start`
    // with `letter`; the other program's file is always there.
    Calls CouplingRun(char letter, int stepMinutes, ModelDate start)
    {
        script.couplingLetter = letter;
        script.soilStep = stepMinutes;
        script.routingStep = stepMinutes;
        script.start = start;
        script.steps = 4;
        WriteFile(script.semaphoreFile, "");
        Start();
        EXPECT_EQ(Run(), 0);
        return CouplingCalls(journal.calls);
    }

    void Start(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args = extra;
        args.push_back("basin.ctl");
        ASSERT_EQ(ApplicationFixture::Start(args), 0);
    }
};

const std::string kRead = "defaultini::ReadExternalGrids";
const std::string kAccumulate = "defaultini::AccumulateExternalStatistics()";
const std::string kWrite = "defaultini::WriteExternalStatistics";

// Daily exchange over two days of hourly steps: one wait before the first
// step, a publication after the step before midnight, a wait before the
// first step of the second day, and the Finish files at the end.
TEST_F(Sync, DailyLetterWaitsAndPublishesAtTheChangeOfDay)
{
    script.couplingLetter = 'D';
    script.steps = 48;
    WriteFile(script.semaphoreFile, "Command=Continue;");
    Start();
    EXPECT_EQ(Run(), 0);

    const Calls calls = CouplingCalls(journal.calls);
    Calls expected{kRead + "(2020, 1, 1, 0)"};
    expected.insert(expected.end(), 23, kAccumulate);
    expected.push_back(kWrite + "(0, 2, 1, 2020, false, true, false, false)");
    expected.push_back(kRead + "(2020, 1, 2, 0)");
    expected.insert(expected.end(), 23, kAccumulate);
    // At the end every flag is set, whatever the date.
    expected.push_back(kWrite + "(0, 3, 1, 2020, true, true, true, true)");
    EXPECT_EQ(calls, expected);

    EXPECT_EQ(ReadFile(script.informFile), "Command=Finish;");
    EXPECT_EQ(ReadFile(script.informFile + "_Done"), "Command=Finish;");
    EXPECT_FALSE(std::filesystem::exists(dir.file("Orvan_NRX_temporary_semaphore.file")));
    const auto messages = Messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(),
                         DiagLine(4, "waiting for external synchronisation file " + script.semaphoreFile +
                                         "...found it! ")),
              2);
}

// Every step waits and publishes with I; the published text is the
// settings' content until the last step.
TEST_F(Sync, EveryStepWithLetterI)
{
    script.couplingLetter = 'I';
    script.steps = 3;
    script.informContent = "Command=Continue;";
    WriteFile(script.semaphoreFile, "");
    Start();
    EXPECT_EQ(Run(), 0);
    const Calls calls = CouplingCalls(journal.calls);
    EXPECT_EQ(calls, (Calls{kRead + "(2020, 1, 1, 0)", kWrite + "(1, 1, 1, 2020, true, false, false, false)",
                            kRead + "(2020, 1, 1, 1)", kWrite + "(2, 1, 1, 2020, true, false, false, false)",
                            kRead + "(2020, 1, 1, 2)", kWrite + "(3, 1, 1, 2020, true, true, true, true)"}));
    EXPECT_EQ(ReadFile(script.informFile), "Command=Finish;");
}

// The hourly, monthly and yearly letters over four steps: a wait before the
// first step and before the first step of a new interval, a publication
// after the step before it (flags: which parts of the date changed since
// the last wait), accumulation otherwise, and the Finish publication at the
// end.
TEST_F(Sync, HourLetterInTheDueRule)
{
    EXPECT_EQ(CouplingRun('H', 30, ModelDate{2020, 1, 1, 0, 0}),
              (Calls{kRead + "(2020, 1, 1, 0)", kAccumulate, kWrite + "(1, 1, 1, 2020, true, false, false, false)",
                     kRead + "(2020, 1, 1, 1)", kAccumulate, kWrite + "(2, 1, 1, 2020, true, true, true, true)"}));
}

TEST_F(Sync, MonthLetterInTheDueRule)
{
    EXPECT_EQ(CouplingRun('M', 1440, ModelDate{2020, 1, 30, 0, 0}),
              (Calls{kRead + "(2020, 1, 30, 0)", kAccumulate, kWrite + "(0, 1, 2, 2020, false, true, true, false)",
                     kRead + "(2020, 2, 1, 0)", kAccumulate, kWrite + "(0, 3, 2, 2020, true, true, true, true)"}));
}

TEST_F(Sync, YearLetterInTheDueRule)
{
    EXPECT_EQ(CouplingRun('Y', 1440, ModelDate{2020, 12, 30, 0, 0}),
              (Calls{kRead + "(2020, 12, 30, 0)", kAccumulate, kWrite + "(0, 1, 1, 2021, false, true, true, true)",
                     kRead + "(2021, 1, 1, 0)", kAccumulate, kWrite + "(0, 3, 1, 2021, true, true, true, true)"}));
}

// An unknown letter never waits; only the end of the run publishes.
TEST_F(Sync, UnknownLetterOnlyAccumulatesAndFinishes)
{
    script.couplingLetter = 'X';
    script.steps = 4;
    Start();
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(CouplingCalls(journal.calls),
              (Calls{kAccumulate, kAccumulate, kAccumulate, kWrite + "(4, 1, 1, 2020, true, true, true, true)"}));
    EXPECT_EQ(ReadFile(script.informFile + "_Done"), "Command=Finish;");
}

TEST_F(Sync, GroundwaterTableFromOutsideAndRoutingOnly)
{
    script.couplingLetter = 'I';
    script.gwTableExtern = true;
    WriteFile(script.semaphoreFile, "");
    Start();
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Matching(journal.calls, "CalcGroundwaterLevelInProfile").size(), 1u);
    EXPECT_NE(Matching(journal.calls, "CalcGroundwaterLevelInProfile(15)").size(), 0u);

    // Routing-only runs never synchronise.
    journal.calls.clear();
    std::filesystem::remove(script.semaphoreFile);
    std::filesystem::remove(script.informFile);
    Start({"-mode:routing"});
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(CouplingCalls(journal.calls).empty());
    EXPECT_FALSE(std::filesystem::exists(script.informFile));
}

// The command of the semaphore file becomes the CtrlCState; without one
// the state stays as it was.
TEST_F(Sync, CommandsOfTheSemaphoreFile)
{
    struct Case {
        std::string content;
        int before;
        int after;
    };
    const std::vector<Case> cases{
        {"Command=SaveAndContinue;\n", 0, 3},
        {"Command=Continue;", 1, 0},
        {"Command=Finish;", 0, 1},
        {"Command=StopWithoutSaving;", 0, 2},
        {"xx Command=Finish_now rest", 0, 1},
        {"Command=Stop;", 3, 3},
        {"Finish\n", 3, 3},
        {"\nCommand=Finish;", 3, 3},
        {"", 3, 3},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        WriteFile(script.semaphoreFile, c.content);
        app->CtrlCState = c.before;
        EXPECT_EQ(app->WaitForFile(script.semaphoreFile, 10), 1);
        EXPECT_EQ(app->CtrlCState, c.after);
        EXPECT_TRUE(std::filesystem::exists(script.semaphoreFile));
    }
}

// The wait polls until the other program has written the file.
TEST_F(Sync, WaitPollsUntilTheFileAppears)
{
    Start();
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        std::ostringstream console;
        DiagStream writerLog(dir.file("writer.xml"), 4, console);
        WriteSemaphoreFile(writerLog, script.semaphoreFile, "Command=SaveAndContinue;");
    });
    EXPECT_EQ(app->WaitForFile(script.semaphoreFile, 20), 1);
    writer.join();
    EXPECT_EQ(app->CtrlCState, 3);
}

// "Finish" from the other program ends the run after the step, with the
// status of "cancel with next interval".
TEST_F(Sync, FinishCommandEndsTheRun)
{
    script.couplingLetter = 'I';
    script.steps = 5;
    WriteFile(script.semaphoreFile, "Command=Finish;");
    Start();
    EXPECT_EQ(Run(), 99);
    EXPECT_EQ(Matching(journal.calls, kRead).size(), 1u);
    EXPECT_EQ(ReadFile(script.informFile), "Command=Finish;");
}

TEST(SemaphoreFile, PublishedWholeAndReplacesTheTarget)
{
    TempDir dir;
    std::filesystem::create_directory(dir.file("out"));
    const std::string target = dir.file("out/inform.sem");
    WriteFile(target, "Command=Continue; and an older, longer text\n");
    std::ostringstream console;
    DiagStream log(dir.file("diag.xml"), 4, console);
    WriteSemaphoreFile(log, target, "Command=Finish;");
    EXPECT_EQ(ReadFile(target), "Command=Finish;");
    // The temporary file was renamed: the folder holds the target alone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("out")), std::filesystem::directory_iterator()),
              1);
    // A folder that does not exist: the other program would wait forever,
    // so the failure is reported and ends the run with the write code.
    EXPECT_EQ(CodeOf([&] { WriteSemaphoreFile(log, dir.file("missing/inform.sem"), "x"); }), err::kGridOpenWrite);
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing/inform.sem")));
    // A target that is a folder cannot be replaced by the rename.
    std::filesystem::create_directory(dir.file("out/folder.sem"));
    EXPECT_EQ(CodeOf([&] { WriteSemaphoreFile(log, dir.file("out/folder.sem"), "x"); }), err::kGridCloseWrite);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("out")), std::filesystem::directory_iterator()),
              2) << "no temporary file is left behind";
    log.Close();
    const auto messages = DiagMessageLines(dir.file("diag.xml"));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].rfind(DiagLine(1, "error writing " + dir.file("missing/inform.sem") + ": @").substr(0, 60), 0),
              0u)
        << messages[0];
    EXPECT_NE(messages[0].find("No such file or directory"), std::string::npos) << messages[0];
    EXPECT_NE(messages[1].find("error writing " + dir.file("out/folder.sem")), std::string::npos) << messages[1];
}

// A child running the fake program whose standard input the test writes.
class InteractiveChild {
public:
    InteractiveChild(const std::string& program, const std::vector<std::string>& args,
                     const std::filesystem::path& workDir)
    {
        int inPipe[2];
        if (pipe(inPipe) != 0) throw std::runtime_error("pipe failed");
        const std::string out = (workDir / "stdout.txt").string();
        std::vector<std::string> store{program};
        store.insert(store.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : store) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            dup2(inPipe[0], STDIN_FILENO);
            const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, STDOUT_FILENO);
            close(fd);
            close(inPipe[0]);
            close(inPipe[1]);
            signal(SIGINT, SIG_DFL);
            if (chdir(workDir.c_str()) != 0) _exit(126);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(inPipe[0]);
        input_ = inPipe[1];
    }
    ~InteractiveChild()
    {
        CloseInput();
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    InteractiveChild(const InteractiveChild&) = delete;
    InteractiveChild& operator=(const InteractiveChild&) = delete;

    void Signal(int number) { kill(pid_, number); }
    void Write(const std::string& text) { [[maybe_unused]] ssize_t w = write(input_, text.data(), text.size()); }
    void CloseInput()
    {
        if (input_ >= 0) close(input_);
        input_ = -1;
    }
    // The exit status, or -1 when the child had to be killed after `seconds`.
    int Wait(int seconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    bool reaped_ = false;
};

// Waits up to `seconds` for `part` in a file; false when it does not come.
bool AppearsIn(const std::string& path, const std::string& part, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::filesystem::exists(path) && ReadFile(path).find(part) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++count;
    return count;
}

// Ctrl-C while the run waits for the other program's semaphore file: the
// menu is shown once and its answer counts. "1" ends the run after the step
// (99), "3" flushes and goes on, "2" cancels at once (98), "0" and the end
// of the input go on.
TEST(SyncInProcess, AnswerOfTheWaitMenuCounts)
{
    struct Case {
        const char* name;
        std::string answer;  // empty: the input ends
        int status;
        bool flushed;
    };
    const std::vector<Case> cases{
        {"1 cancels with the next interval", "1\n", 99, false},
        {"3 flushes and goes on", "3\n", 0, true},
        {"2 cancels now", "2\n", 98, false},
        {"0 goes on", "0\n", 0, false},
        {"end of input goes on", "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir.file("basin.ctl"), "[fake_scenario]\nsteps = 3\ncoupled = I\n\n");
        InteractiveChild child(ProgramPath("orvanvzo64_fake"), {"basin.ctl"}, dir.path());
        // The run has reached the first wait; the handler is installed.
        ASSERT_TRUE(AppearsIn(dir.file("basin.ctl.journal"), "IsCoupled", 10));
        bool shown = false;
        for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
            child.Signal(SIGINT);
            shown = AppearsIn(dir.file("stdout.txt"), "choose one of the above options", 2);
        }
        ASSERT_TRUE(shown);
        child.Write(c.answer);
        child.CloseInput();
        // The other program's file, without a command.
        WriteFile(dir.file("sync.sem"), "");
        EXPECT_EQ(child.Wait(20), c.status);
        const std::string out = ReadFile(dir.file("stdout.txt"));
        EXPECT_EQ(Occurrences(out, "Ctrl-C pressed while waiting for"), 1u) << out;
        const Calls journal = ReadLines(dir.file("basin.ctl.journal"));
        // The snow model closes its statistics at every flush and at the end
        // of the run (none after "cancel now").
        const size_t closes = (c.flushed ? 1u : 0u) + (c.status != 98 ? 1u : 0u);
        EXPECT_EQ(Matching(journal, "schneemodellklasse::CloseStatistics").size(), closes);
        const size_t waits = Matching(journal, "defaultini::ReadExternalGrids").size();
        EXPECT_EQ(waits, c.status == 0 ? 3u : c.status == 99 ? 1u : 0u);
    }
}

}  // namespace

namespace {

// The commands that end a coupled run, through the real program entry on
// the fakes: "Finish" ends it after the step with every end-of-run output
// (99); "StopWithoutSaving" cancels at once (98), without any.
TEST(SyncInProcess, FinishAndStopWithoutSaving)
{
    struct Case {
        std::string command;
        int status;
        bool endOfRunOutput;
    };
    for (const Case& c : {Case{"Command=Finish;", 99, true}, Case{"Command=StopWithoutSaving;", 98, false}}) {
        SCOPED_TRACE(c.command);
        TempDir dir;
        WriteFile(dir.file("basin.ctl"), "[fake_scenario]\nsteps = 3\ncoupled = I\n\n");
        WriteFile(dir.file("sync.sem"), c.command);
        const ProcessResult result = RunProcess(ProgramPath("orvanvzo64_fake"), {"basin.ctl"}, dir.path(), "", 30);
        EXPECT_EQ(result.exitStatus, c.status);
        const Calls journal = ReadLines(dir.file("basin.ctl.journal"));
        EXPECT_EQ(Matching(journal, "defaultini::ReadExternalGrids").size(), 1u);
        EXPECT_EQ(!Matching(journal, "defaultini::DeleteModule").empty(), c.endOfRunOutput);
        const auto messages = DiagMessageLines(dir.file("Orvan_Diag.xml"));
        const bool warned = std::find(messages.begin(), messages.end(),
                                      DiagLine(2, "program manually killed by pressing Ctrl-C and selecting 2!")) !=
                            messages.end();
        EXPECT_EQ(warned, !c.endOfRunOutput);
        EXPECT_EQ(std::filesystem::exists(dir.file("inform.sem_Done")), c.endOfRunOutput);
    }
}

}  // namespace

}  // namespace sync_test
