// The command line of make_example_basin: -h or --help anywhere prints the
// usage on standard output and ends with 0; an unknown option prints the
// problem and the usage and ends with 2. Neither writes anything, also when
// the folder comes first.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace make_example_basin_test {

namespace fs = std::filesystem;
using testsupport::ProcessResult;
using testsupport::ProgramPath;
using testsupport::RunProcess;
using testsupport::TempDir;

namespace {

constexpr const char* kUsage = "usage: make_example_basin <folder>";

struct CommandLine {
    std::vector<std::string> args;
    int status;
    bool usageOnStdout;     // else the problem and the usage on standard error
    std::string problem;    // on standard error; empty: nothing there
};

// Every entry of `folder`, to show what a run left behind.
std::string Entries(const fs::path& folder)
{
    std::string names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) names += entry.path().string() + " ";
    return names;
}

TEST(MakeExampleBasin, HelpAndUnknownOptionsWriteNothing)
{
    const std::vector<CommandLine> table = {
        {{"--help"}, 0, true, ""},
        {{"x", "-h"}, 0, true, ""},
        {{"x", "--foo"}, 2, false, "make_example_basin: unknown option --foo\n"},
        {{"x", "--foo", "1"}, 2, false, "make_example_basin: unknown option --foo\n"},
    };
    for (const CommandLine& row : table) {
        std::string line;
        for (const std::string& arg : row.args) line += " " + arg;
        SCOPED_TRACE("make_example_basin" + line);
        TempDir dir;
        const ProcessResult r = RunProcess(ProgramPath("make_example_basin"), row.args, dir.path());
        EXPECT_EQ(r.exitStatus, row.status) << r.err;
        if (row.usageOnStdout) {
            EXPECT_EQ(r.out.rfind(kUsage, 0), 0u) << r.out;
            EXPECT_NE(r.out.find("--help"), std::string::npos) << r.out;
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err.rfind(row.problem, 0), 0u) << r.err;
            EXPECT_NE(r.err.find(kUsage), std::string::npos) << r.err;
        }
        EXPECT_TRUE(fs::is_empty(dir.path())) << Entries(dir.path());
    }
}

}  // namespace

}  // namespace make_example_basin_test
