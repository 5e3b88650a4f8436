// orvanvzo64 on the fixture uz-profile with rain, base flow, three flow-time
// zones and linear storages: run once, and run as two parts, the second
// starting from the first part's state (state grids and stacks written at
// the end in double precision, the state file read with readgrid 1). The
// continued run gives the same statistics rows and the same final grids,
// stacks and state file, byte for byte. Two shapes: ten daily steps over the
// two subbasins 3 and 7 with slow storages, and 48 hourly steps over one
// subbasin (code 1; kelsqd and kelsqi 1 h, kelsqlat 1, QB-Red.Faktor 10).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/unsatzone/uz_profile.h"

namespace unsatzon_restart_run_test {

namespace fs = std::filesystem;
using testsupport::ProgramRun;
using testsupport::ReadFile;
using testsupport::ReadLines;
using uzprofile::BasinGrid;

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

// The hourly shape: one subbasin, 60-minute steps of every module, hourly
// station data with 50 mm of rain in the hours 3, 4, 22, 23 and 30 of the
// run, flow times of one to three hours.
void MakeHourly(ProgramRun& run)
{
    run.Edit("1440    min_to_int_end [min]", "60      min_to_int_end [min]");
    run.EditAll("1440    time interval", "60      time interval");
    run.Edit("3 7     subbasin codes", "1       subbasin codes");
    run.Edit("5 5     QB-Red.Faktor", "10      QB-Red.Faktor");
    run.Edit("30 30   kelsqd [h]", "1       kelsqd [h]");
    run.Edit("50 50   kelsqi [h]", "1       kelsqi [h]");
    run.Edit("1 1     channel network density", "0       channel network density");
    run.Edit("1 1     kelsqlat", "1       kelsqlat");
    run.Edit("0 0     SnowRunoff_fraction", "0       SnowRunoff_fraction");
    run.Write("zone.asc", BasinGrid([](int row, int column) {
                  return uzprofile::InDomain(row, column) ? 1.0 : uzprofile::kNodata;
              }));
    run.Write("flowtimes.asc", BasinGrid([](int, int column) { return 3600.0 * (column % 3 + 1) - 100; }));
    for (const char* name : {"precipitation.txt", "temperature.txt"}) {
        const std::vector<std::string> lines = ReadLines(run.Path(name));
        std::string text;
        for (std::size_t i = 0; i < 5 && i < lines.size(); ++i) text += lines[i] + "\n";
        for (int hour = 0; hour < 72; ++hour) {
            const bool rain = hour == 3 || hour == 4 || hour == 22 || hour == 23 || hour == 30;
            const double value = std::string(name) == "temperature.txt" ? 5.0 : rain ? 50.0 : 0.0;
            char line[64];
            std::snprintf(line, sizeof line, "2001 01 %02d %02d %.1f\n", 1 + hour / 24, hour % 24, value);
            text += line;
        }
        run.Write(name, text);
    }
}

struct Period {
    int firstDay, firstHour, lastDay, lastHour;
};

// The fixture run for the period, reading its start state from the folder
// `initial` (empty: a cold start); hourly or daily.
void RunPeriod(ProgramRun& run, Period period, bool hourly, const std::string& initial)
{
    run.Write("precipitation.txt", Rain(run.Path("precipitation.txt").string()));
    run.Write("flowtimes.asc", BasinGrid([](int, int column) { return 86400.0 * (column % 3 + 1) - 100; }));
    run.Edit("0       start hour", std::to_string(period.firstHour) + "       start hour");
    run.Edit("1       start day", std::to_string(period.firstDay) + "       start day");
    run.Edit("0       end hour", std::to_string(period.lastHour) + "       end hour");
    run.Edit("10      end day", std::to_string(period.lastDay) + "      end day");
    run.Edit("0 0     QB-Red.Faktor", "5 5     QB-Red.Faktor");
    run.Edit("1 1     kelsqd [h]", "30 30   kelsqd [h]");
    run.Edit("2 2     kelsqi [h]", "50 50   kelsqi [h]");
    run.Edit("4       number of standard grids\n", "5       number of standard grids\nflowtimes.asc flow_times 0\n");
    std::string directories = "DefaultOutputDirectory = out/\nWriteDoubleGrids = 1\n";
    if (!initial.empty()) {
        run.Edit("0       readgrid", "1       readgrid");
        directories += "InitialStateDirectory = " + initial + "\n";
    }
    run.Edit("DefaultOutputDirectory = out/\n", directories);
    for (const char* file : kStateFiles) run.Edit(std::string(file) + "\n0\n", std::string(file) + "\n3\n");
    if (hourly) MakeHourly(run);
    run.Run();
}

// The last n lines of a statistics file (its rows of the last n steps).
std::vector<std::string> LastRows(const fs::path& file, std::size_t n)
{
    const std::vector<std::string> lines = ReadLines(file);
    if (lines.size() < n) return lines;
    return {lines.end() - static_cast<std::ptrdiff_t>(n), lines.end()};
}

// The whole run and its two parts, each a run of the fixture; the second
// part's statistics rows and final state against the whole run's.
struct Parts {
    ProgramRun& whole;
    ProgramRun& first;
    ProgramRun& second;
};

void ExpectContinuedRunEqual(Parts runs, Period whole, Period first, Period second, bool hourly, std::size_t secondRows)
{
    RunPeriod(runs.whole, whole, hourly, "");
    ASSERT_EQ(runs.whole.result.exitStatus, 0) << runs.whole.result.out;
    RunPeriod(runs.first, first, hourly, "");
    ASSERT_EQ(runs.first.result.exitStatus, 0) << runs.first.result.out;
    // The second part reads its inputs and its start state from the first
    // part's output folder, and writes into a fresh one.
    const fs::path firstOut = runs.first.Out("");
    for (const auto& file : fs::directory_iterator(runs.first.dir.path())) {
        if (file.is_regular_file() && !fs::exists(firstOut / file.path().filename())) {
            fs::copy_file(file.path(), firstOut / file.path().filename());
        }
    }
    const std::string stored = ReadFile(firstOut / "storage.txt_0");
    ASSERT_NE(stored.find("1 3 (zone 1 and maxzeit)"), std::string::npos) << stored;
    RunPeriod(runs.second, second, hourly, firstOut.string());
    ASSERT_EQ(runs.second.result.exitStatus, 0) << runs.second.result.out;

    for (const char* file : kStateFiles) {
        EXPECT_EQ(ReadFile(runs.whole.Out(file)), ReadFile(runs.second.Out(file))) << file;
    }
    EXPECT_EQ(ReadFile(runs.whole.Out("storage.txt_0")), ReadFile(runs.second.Out("storage.txt_0")));
    for (const char* file : kStatistics) {
        EXPECT_EQ(LastRows(runs.whole.Out(file), secondRows), LastRows(runs.second.Out(file), secondRows)) << file;
        // Both parts are of the same length: the same number of rows.
        EXPECT_EQ(ReadLines(runs.second.Out(file)).size(), ReadLines(runs.first.Out(file)).size()) << file;
    }
    // The direct runoff the second part starts with comes from the stored storages.
    const std::vector<std::string> firstRow = LastRows(runs.second.Out("qd.stat"), secondRows);
    ASSERT_FALSE(firstRow.empty());
    EXPECT_FALSE(firstRow.front().ends_with("0.000000")) << firstRow.front();
}

}  // namespace

TEST(SoilWaterRestartRun, FiveAndFiveDaysEqualTen)
{
    ProgramRun whole(uzprofile::FixtureFolder()), first(uzprofile::FixtureFolder()), second(uzprofile::FixtureFolder());
    ExpectContinuedRunEqual({whole, first, second}, {1, 0, 10, 0}, {1, 0, 5, 0}, {6, 0, 10, 0}, false, 5);
}

// The state file of the 48 hourly steps, then 24 plus 24 steps against 48.
TEST(SoilWaterRestartRun, TwentyFourAndTwentyFourHoursEqualFortyEight)
{
    ProgramRun whole(uzprofile::FixtureFolder()), first(uzprofile::FixtureFolder()), second(uzprofile::FixtureFolder());
    ExpectContinuedRunEqual({whole, first, second}, {1, 0, 2, 23}, {1, 0, 1, 23}, {2, 0, 2, 23}, true, 24);
    const std::string state = ReadFile(whole.Out("storage.txt_0"));
    const std::string head =
        "[unsatzon_model_v2]\n1 (number of subasins)\n60.000 (timestep in minutes)\n1\t(code)\n60 (kelsqd in min)\n"
        "60 (kelsqi in min)\n0 (drainage density)\n1 (inverse recession constant for baseflow [needed when using no "
        "groundwater model])\n10 (max. baseflow [needed when using no groundwater model])\n0 (surface runoff "
        "fraction of snowmelt)\n0 (number of tracers)\n0 (0=runoff, 1...9 = tracers)\n1 3 (zone 1 and maxzeit)\n";
    ASSERT_EQ(state.substr(0, head.size()), head);
    std::vector<std::string> rest;
    for (std::size_t from = 0, to; (to = state.find('\n', from)) != std::string::npos; from = to + 1) {
        rest.push_back(state.substr(from, to - from));
    }
    // The head, three pairs of zone lines, QDd, QIi and the empty line.
    ASSERT_EQ(rest.size(), 13u + 6u + 3u) << state;
    for (std::size_t i = 13; i < 19; ++i) {
        EXPECT_TRUE(rest[i].ends_with(i % 2 == 1 ? "(zoneFZT_QD.n/.sx/.zonenwert/.rel/.RelCellSum)"
                                                 : "(zoneFZT_QI.n/.sx/.zonenwert/.rel/.RelCellSum)"))
            << rest[i];
    }
    EXPECT_TRUE(rest[19].ends_with(" (QDd[0][1])")) << rest[19];
    EXPECT_TRUE(rest[20].ends_with(" (QIi[0][1])")) << rest[20];
    EXPECT_EQ(rest[21], "");
}

}  // namespace unsatzon_restart_run_test
