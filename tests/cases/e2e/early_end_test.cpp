// End-to-end: meteorology that ends before the end date. The soil column of
// --uz-column runs ten days of hourly rain planned; its precipitation file
// is cut after the row of 5.1.2020 03:00. The step of that row becomes the
// end of the outputs: the end grid (write code 3) of theta, the state file
// and every other output equal those of a run whose end date is that step,
// and the early end stays a WARNING with exit 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "frame/diag_stream.h"
#include "tests/support/test_support.h"

namespace early_end_test {

namespace fs = std::filesystem;
using testsupport::DiagMessageLines;
using testsupport::ProcessResult;
using testsupport::ProgramPath;
using testsupport::ReadFile;
using testsupport::RunProcess;
using testsupport::SplitLines;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Five header lines, then one row per hour from 1.1.2020 00:00.
constexpr size_t kHeaderLines = 5;
constexpr size_t kRowsKept = 100;  // up to 5.1.2020 03:00

void Replace(const fs::path& file, const std::string& from, const std::string& to)
{
    std::string text = ReadFile(file);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    WriteFile(file, text);
}

// The column with its precipitation cut; `endAtCut`: the end date moved to
// the last row kept.
void MakeColumn(const fs::path& dir, bool endAtCut)
{
    const ProcessResult made =
        RunProcess(ProgramPath("make_example_basin"), {dir.string(), "--uz-column", "--days", "10"}, dir);
    ASSERT_EQ(made.exitStatus, 0) << made.out << made.err;
    std::vector<std::string> lines = SplitLines(ReadFile(dir / "precipitation.txt"));
    ASSERT_GT(lines.size(), kHeaderLines + kRowsKept);
    lines.resize(kHeaderLines + kRowsKept);
    ASSERT_EQ(lines.back().rfind("2020 01 05 03 ", 0), 0u) << lines.back();
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    WriteFile(dir / "precipitation.txt", text);
    const std::string control = ReadFile(dir / "basin.ctl");
    ASSERT_NE(control.find("theta.grd name of the grid or stack\n3       write code"), std::string::npos);
    if (endAtCut) {
        Replace(dir / "basin.ctl", "23      end hour\n10      end day", "3       end hour\n5       end day");
    }
}

ProcessResult RunColumn(const fs::path& dir) { return RunProcess(ProgramPath("orvanvzo64"), {"basin.ctl"}, dir, {}, 240); }

std::vector<std::string> Messages(const fs::path& dir, int level)
{
    const std::string prefix = "\t<line level=\"" + std::to_string(level) + "\"";
    std::vector<std::string> found;
    for (const std::string& line : DiagMessageLines(dir / "Orvan_Diag.xml")) {
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
}

std::map<std::string, std::string> Outputs(const fs::path& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir / "out")) {
        files[entry.path().filename().string()] = ReadFile(entry.path());
    }
    return files;
}

}  // namespace

TEST(EarlyEnd, TheLastDataSetEndsTheOutputs)
{
    setenv("OMP_WAIT_POLICY", "passive", 1);
    TempDir cut;
    TempDir ended;
    MakeColumn(cut.path(), false);
    MakeColumn(ended.path(), true);
    if (HasFatalFailure()) return;

    const ProcessResult early = RunColumn(cut.path());
    ASSERT_EQ(early.exitStatus, 0) << early.out << early.err;
    const std::vector<std::string> warnings = Messages(cut.path(), 2);
    EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                            [](const std::string& w) {
                                return w.find("the data of precipitation end before the end date of the model") !=
                                           std::string::npos &&
                                       w.find("holds no row after 5.1.2020 03:00") != std::string::npos;
                            }),
              1);
    EXPECT_TRUE(Messages(cut.path(), 0).empty());

    const ProcessResult planned = RunColumn(ended.path());
    ASSERT_EQ(planned.exitStatus, 0) << planned.out << planned.err;

    const auto mine = Outputs(cut.path());
    const auto theirs = Outputs(ended.path());
    for (const char* name : {"theta.grd", "state.txt_0"}) {
        EXPECT_TRUE(mine.count(name) == 1) << name << " not written";
    }
    // Every output as that of the run planned to end there.
    EXPECT_EQ(mine.size(), theirs.size());
    for (const auto& [name, text] : theirs) {
        SCOPED_TRACE(name);
        const auto at = mine.find(name);
        ASSERT_NE(at, mine.end()) << "not written";
        EXPECT_TRUE(at->second == text) << "differs";
    }
}

}  // namespace early_end_test
