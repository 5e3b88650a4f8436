// orvanvzo64 on the fixture uz-profile with rain, base flow, three flow-time
// zones and slow linear storages, ten daily steps: run once, and run as five
// steps plus five more that start from the first part's state (state grids
// and stacks written at the end in double precision, the state file read
// with readgrid 1). The continued run gives the same statistics rows and the
// same final grids, stacks and state file, byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/unsatzone/uz_profile.h"

namespace fs = std::filesystem;
using testsupport::ProcessResult;
using testsupport::ProgramPath;
using testsupport::ReadFile;
using testsupport::ReadLines;
using testsupport::RunProcess;
using testsupport::TempDir;
using testsupport::WriteFile;
using uzprofile::BasinGrid;
using uzprofile::Replace;

namespace {

// The state the second part starts from, written at the end (mode 3).
const char* const kStateFiles[] = {"theta.stk", "hh.stk", "hgeo.stk", "gwstand.grd", "gwtheta.grd", "gwlevel.grd",
                                   "baseflow.grd"};
const char* const kStatistics[] = {"qd.stat", "qi.stat", "qb.stat", "qg.stat", "gwstand.stat", "sb2.stat",
                                   "gwn.stat", "infex.stat"};

// Rain of 2000 mm on days 2 and 5 (above the soil's conductivity: direct
// runoff), 30 mm on days 3 and 7.
std::string Rain(const std::string& stationFile)
{
    std::string text;
    for (const std::string& line : ReadLines(stationFile)) {
        std::string out = line;
        for (const auto& [day, amount] : {std::pair{"02", "2000.0"}, {"05", "2000.0"}, {"03", "30.0"}, {"07", "30.0"}}) {
            const std::string head = std::string("2001 01 ") + day + " 00 ";
            if (line.rfind(head, 0) == 0) out = head + amount;
        }
        text += out + "\n";
    }
    return text;
}

// A run of days first..last in folder/, reading its start state from
// initial (empty: a cold start).
ProcessResult RunDays(const fs::path& folder, int first, int last, const std::string& initial)
{
    fs::create_directories(folder / "out");
    for (const auto& file : fs::directory_iterator(uzprofile::FixtureFolder())) {
        fs::copy_file(file.path(), folder / file.path().filename());
    }
    WriteFile(folder / "precipitation.txt", Rain((folder / "precipitation.txt").string()));
    WriteFile(folder / "flowtimes.asc", BasinGrid([](int, int column) { return 86400.0 * (column % 3 + 1) - 100; }));
    std::string control = ReadFile(folder / "basin.ctl");
    control = Replace(control, "1       start day", std::to_string(first) + "       start day");
    control = Replace(control, "10      end day", std::to_string(last) + "      end day");
    control = Replace(control, "0 0     QB-Red.Faktor", "5 5     QB-Red.Faktor");
    control = Replace(control, "1 1     kelsqd [h]", "30 30   kelsqd [h]");
    control = Replace(control, "2 2     kelsqi [h]", "50 50   kelsqi [h]");
    control = Replace(control, "4       number of standard grids\n",
                      "5       number of standard grids\nflowtimes.asc flow_times 0\n");
    std::string directories = "DefaultOutputDirectory = out/\nWriteDoubleGrids = 1\n";
    if (!initial.empty()) {
        control = Replace(control, "0       readgrid", "1       readgrid");
        directories += "InitialStateDirectory = " + initial + "\n";
    }
    control = Replace(control, "DefaultOutputDirectory = out/\n", directories);
    for (const char* file : kStateFiles) control = Replace(control, std::string(file) + "\n0\n", std::string(file) + "\n3\n");
    WriteFile(folder / "basin.ctl", control);
    return RunProcess(ProgramPath("orvanvzo64"), {"basin.ctl"}, folder, {}, 120);
}

// The last n lines of a statistics file (its rows of the last n steps).
std::vector<std::string> LastRows(const fs::path& file, std::size_t n)
{
    const std::vector<std::string> lines = ReadLines(file);
    if (lines.size() < n) return lines;
    return {lines.end() - static_cast<std::ptrdiff_t>(n), lines.end()};
}

}  // namespace

TEST(SoilWaterRestartRun, FiveAndFiveStepsEqualTen)
{
    TempDir dir;
    const ProcessResult whole = RunDays(dir.path() / "whole", 1, 10, "");
    ASSERT_EQ(whole.exitStatus, 0) << whole.out;
    const ProcessResult part1 = RunDays(dir.path() / "part1", 1, 5, "");
    ASSERT_EQ(part1.exitStatus, 0) << part1.out;
    // The second part reads its inputs and its start state from the first
    // part's output folder, and writes into a fresh one.
    const fs::path firstOut = dir.path() / "part1" / "out";
    for (const auto& file : fs::directory_iterator(dir.path() / "part1")) {
        if (file.is_regular_file() && !fs::exists(firstOut / file.path().filename())) {
            fs::copy_file(file.path(), firstOut / file.path().filename());
        }
    }
    const std::string stored = ReadFile(firstOut / "storage.txt_0");
    ASSERT_NE(stored.find("1 3 (zone 1 and maxzeit)"), std::string::npos) << stored;
    const ProcessResult part2 = RunDays(dir.path() / "part2", 6, 10, "../part1/out/");
    ASSERT_EQ(part2.exitStatus, 0) << part2.out;

    const fs::path a = dir.path() / "whole" / "out";
    const fs::path b = dir.path() / "part2" / "out";
    for (const char* file : kStateFiles) EXPECT_EQ(ReadFile(a / file), ReadFile(b / file)) << file;
    EXPECT_EQ(ReadFile(a / "storage.txt_0"), ReadFile(b / "storage.txt_0"));
    for (const char* file : kStatistics) EXPECT_EQ(LastRows(a / file, 5), LastRows(b / file, 5)) << file;
    // The direct runoff the second part starts with comes from the stored storages.
    const std::vector<std::string> firstDay = LastRows(b / "qd.stat", 5);
    ASSERT_FALSE(firstDay.empty());
    EXPECT_FALSE(firstDay.front().ends_with("0.000000")) << firstDay.front();
}
