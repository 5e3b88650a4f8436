/*
 * Checks the start and end of the program at two levels. The command-line parser, the version text
 * and the mapping of error codes are called directly; the other tests run the built program in a
 * temporary folder and compare its exit status, its console output and the diagnostics XML it
 * leaves there. Those tests mostly compare the end of the output or the start of a line, because
 * the banner holds the time of compilation.
 */
#include "app/program_entry.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/test_support.h"

namespace program_entry_test {

using namespace testsupport;

namespace {

// The temporary folder is the working directory of the process, so a diagnostics file with a
// relative name lands there. args leaves out the program name.
ProcessResult RunModel(const TempDir& dir, const std::vector<std::string>& args)
{
    return RunProcess(ProgramPath("orvanvzo64"), args, dir.path());
}

void ExpectEndsWith(const std::vector<std::string>& lines, const std::vector<std::string>& tail)
{
    ASSERT_GE(lines.size(), tail.size());
    for (size_t i = 0; i < tail.size(); ++i) {
        EXPECT_EQ(lines[lines.size() - tail.size() + i], tail[i]);
    }
}

}  // namespace

TEST(CommandLine, OptionsAndControlFiles)
{
    struct Case {
        std::vector<const char*> args;
        std::string diagFile;
        int level;
        std::vector<int> controlFiles;
    };
    // controlFiles holds argv indices, and 0 is the program name. Option names are case-sensitive,
    // their values are not: -diaglevel:Fatal gives 0, while -DiagLevel:ERROR leaves the default 4
    // and counts as a control file. Of a repeated option the last one wins and the earlier one
    // counts as a control file, hence {1, 3} for the two modes and b.ctl. The dump-mode words
    // exclude an argument wherever they stand in it.
    const Case cases[] = {
        {{"a.ctl"}, "", 4, {1}},
        {{"-diaglevel:warning", "a.ctl"}, "", 2, {2}},
        {{"-diaglevel:Fatal"}, "", 0, {}},
        {{"-diaglevel:verbose"}, "", 4, {}},
        {{"-diaglevel:INFO", "-diaglevel:error"}, "", 1, {1}},
        {{"-diagfile:first.xml", "-diagfile:second.xml"}, "second.xml", 4, {1}},
        {{"-diagfile:", "x.ctl"}, "", 4, {2}},
        {{"-mode:routing", "-mode:x", "b.ctl"}, "", 4, {1, 3}},
        {{"run-dumpmode.ctl", "-closeAfterDump", "-dumpmode:5", "x-repairAfterDump"}, "", 4, {}},
        {{"-DiagLevel:ERROR"}, "", 4, {1}},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"orvanvzo64"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const int argc = static_cast<int>(argv.size());
        const CommandLineOptions options = ParseCommandLine(argc, argv.data());
        EXPECT_EQ(options.diagFile, c.diagFile) << c.args.front();
        EXPECT_EQ(options.diagLevel, c.level) << c.args.front();
        std::vector<int> controlFiles;
        for (int i = 1; i < argc; ++i) {
            if (IsControlFileArgument(options, i, argv[i])) controlFiles.push_back(i);
        }
        EXPECT_EQ(controlFiles, c.controlFiles) << c.args.front();
    }
}

TEST(CommandLine, VersionTextHasNoDollar)
{
    const std::string version = VersionText();
    EXPECT_TRUE(version.starts_with("Zarezozo 11.00.10d, last change: December, 11, 2025 12:00 compiled at "));
    EXPECT_EQ(version.find('$'), std::string::npos);
}

TEST(TopLevel, StatusForErrorCodes)
{
    // The status is the low eight bits of the code, as 1061 - 4 * 256 = 37 shows. Where these are
    // 0, as for 512, it becomes 255, so that an error does not look like success to the shell.
    const std::pair<int, int> cases[] = {{2, 2}, {98, 98}, {1061, 37}, {512, 255}, {256, 255}, {0, 255}, {999, 231}, {320, 64}};
    for (auto [code, status] : cases) EXPECT_EQ(ProcessStatusForError(code), status) << code;
}

TEST(ProgramEntry, WithoutArgumentsShowsUsageAndEndsWithTwo)
{
    TempDir dir;
    const ProcessResult r = RunModel(dir, {});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 2);
    const auto out = SplitLines(r.out);
    ASSERT_GT(out.size(), 20u);
    EXPECT_EQ(out[0], std::string(76, '-'));
    EXPECT_EQ(out[1], "Orvan-NRX (OpenMP) ");
    EXPECT_EQ(out[2], "64-bit Version on Linux ");
    EXPECT_TRUE(out[3].starts_with("Version: Zarezozo 11.00.10d, last change: December, 11, 2025 12:00 compiled at "));
    EXPECT_EQ(out[12], std::string(75, '-'));  // last line of the fifth entry
    EXPECT_EQ(out[13], "");
    EXPECT_TRUE(out[14].starts_with("usage: orvanvz[o]<32|64>|orvanmpi64 <1-st cntrl-file>"));
    // The spelling here and in the next line is that of the program's own output; correcting it
    // only in the test makes the test fail.
    EXPECT_NE(r.out.find("(usefull to prevent"), std::string::npos);
    EXPECT_NE(r.out.find("maxumum/minimum"), std::string::npos);
    EXPECT_EQ(r.out.find("FATAL: "), std::string::npos);
    ExpectEndsWith(out, {"Exception 2 caught at top level!", "Program aborted with exit code 2"});

    const std::string xml = dir.file("Orvan_Diag.xml");
    EXPECT_TRUE(XmlWellFormed(xml));
    const auto lines = DiagMessageLines(xml);
    ASSERT_EQ(lines.size(), 9u);  // five banner entries, usage, INFO, two FATAL
    EXPECT_TRUE(lines[5].starts_with("\t<line level=\"0\" description= \";usage: orvanvz[o]")) << lines[5];
    EXPECT_TRUE(lines[6].starts_with("\t<line level=\"3\" description= \";-dumpmode: ")) << lines[6];
    EXPECT_EQ(lines[7], "\t<line level=\"0\" description= \"Exception 2 caught at top level!\"/>");
    EXPECT_EQ(lines[8], "\t<line level=\"0\" description= \"Program aborted with exit code 2\"/>");
}

TEST(ProgramEntry, OnlyOptionsEndNormally)
{
    TempDir dir;
    ProcessResult r = RunModel(dir, {"-diagfile:d.xml", "-diaglevel:warning"});
    EXPECT_EQ(r.exitStatus, 0);
    ExpectEndsWith(SplitLines(r.out), {"exitcode 0", "o.k.", "", "the end."});
    auto lines = ReadLines(dir.file("d.xml"));
    // Three of the seven lines are checked below, so the other four cannot hold the five banner
    // entries: the level limits the file, while the console still shows the closing messages.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_TRUE(lines[4].find("Orvan start at ") != std::string::npos);
    EXPECT_TRUE(lines[5].find("Orvan finished at ") != std::string::npos);
    EXPECT_EQ(lines[6], "</Diag>");
    EXPECT_FALSE(std::filesystem::exists(dir.file("Orvan_Diag.xml")));

    r = RunModel(dir, {"-diagfile:d.xml", "-diaglevel:verbose"});
    EXPECT_EQ(r.exitStatus, 0);
    const auto messages = DiagMessageLines(dir.file("d.xml"));
    ASSERT_EQ(messages.size(), 7u);  // banner (5), "exitcode", "o.k."
    EXPECT_EQ(messages[5], "\t<line level=\"4\" description= \"exitcode 0\"/>");
    // Line breaks within a message become semicolons in the XML; on the console the same message
    // takes three lines.
    EXPECT_EQ(messages[6], "\t<line level=\"4\" description= \"o.k.;;the end.\"/>");
    EXPECT_TRUE(XmlWellFormed(dir.file("d.xml")));
}

TEST(ProgramEntry, DiagnosticsFileFallbackAndFailure)
{
    TempDir dir;
    ProcessResult r = RunModel(dir, {"-diagfile:/no/such/dir/d.xml"});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_NE(r.out.find("(mpi-rank  0) \n ----- Warning -----\n error opening diagnostics output file /no/such/dir/d.xml\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("(mpi-rank  0) \nusing default name Orvan_Diag.xml in actual working directory\n"),
              std::string::npos);
    EXPECT_TRUE(XmlWellFormed(dir.file("Orvan_Diag.xml")));

    std::filesystem::remove(dir.file("Orvan_Diag.xml"));
    // A folder under the default name makes the fallback fail too. The file of the first run has
    // to be removed first to free the name.
    std::filesystem::create_directory(dir.file("Orvan_Diag.xml"));
    r = RunModel(dir, {"-diagfile:/no/such/dir/d.xml"});
    EXPECT_EQ(r.exitStatus, 64);
    EXPECT_NE(r.out.find("(mpi-rank  0) Error opening diagnostics output file Orvan_Diag.xml\n"), std::string::npos);
    EXPECT_EQ(r.out.find("exitcode"), std::string::npos);
}

TEST(ProgramEntry, DumpModeArgumentsAreNoControlFiles)
{
    TempDir dir;
    // No file of this name exists in the folder. Neither argument counts as a control file, so the
    // run ends normally, unlike one without arguments, which ends with 2.
    const ProcessResult r = RunModel(dir, {"run-dumpmode.ctl", "-closeAfterDump"});
    EXPECT_EQ(r.exitStatus, 0);
    ExpectEndsWith(SplitLines(r.out), {"exitcode 0", "o.k.", "", "the end."});
}

}  // namespace program_entry_test
