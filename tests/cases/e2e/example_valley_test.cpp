// End-to-end tests of the example valley (make_example_basin --valley): the
// real generator and orvanvzo64 run in a fresh temporary folder each, and
// the files they write are checked by their content and by the tools
// hydrologists open them with (gdalinfo, ncdump, xmllint). A missing tool
// fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace example_valley_test {

namespace fs = std::filesystem;
using testsupport::ProcessResult;
using testsupport::ProgramPath;
using testsupport::ReadFile;
using testsupport::ReadLines;
using testsupport::RunProcess;
using testsupport::TempDir;

namespace {

const std::vector<std::string> kInputs = {"temperature", "precipitation", "air_humidity", "wind_speed",
                                          "global_radiation"};

// The thread settings of one run; unset when empty. Passive waiting keeps
// the runs quick on a machine whose cores are busy with other tests; it
// does not change what is computed.
void SetThreads(const std::string& threads, const std::string& schedule)
{
    setenv("OMP_WAIT_POLICY", "passive", 1);
    if (threads.empty()) {
        unsetenv("OMP_NUM_THREADS");
    } else {
        setenv("OMP_NUM_THREADS", threads.c_str(), 1);
    }
    if (schedule.empty()) {
        unsetenv("OMP_SCHEDULE");
    } else {
        setenv("OMP_SCHEDULE", schedule.c_str(), 1);
    }
}

void Generate(const fs::path& folder, const std::vector<std::string>& options = {})
{
    std::vector<std::string> args = {folder.string(), "--valley"};
    args.insert(args.end(), options.begin(), options.end());
    const ProcessResult r = RunProcess(ProgramPath("make_example_basin"), args, folder);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
}

ProcessResult RunModel(const fs::path& folder)
{
    return RunProcess(ProgramPath("orvanvzo64"), {"basin.ctl"}, folder, {}, 120);
}

// The valley generated and run in `folder`; fails the test unless it exits 0.
void RunValley(const fs::path& folder, const std::vector<std::string>& options = {})
{
    Generate(folder, options);
    const ProcessResult r = RunModel(folder);
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
}

// Rows of a statistics file below its three header lines, split at tabs.
std::vector<std::vector<std::string>> StatisticRows(const fs::path& path, std::vector<std::string>& header)
{
    std::vector<std::vector<std::string>> rows;
    const std::vector<std::string> lines = ReadLines(path);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::vector<std::string> fields;
        std::istringstream in(lines[i]);
        std::string field;
        while (std::getline(in, field, '\t')) fields.push_back(field);
        if (i == 0) header = fields;
        if (i >= 3) rows.push_back(fields);
    }
    return rows;
}

void ReplaceOnce(std::string& text, const std::string& from, const std::string& to, size_t start = 0)
{
    const size_t at = text.find(from, start);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// Every file of out/ except the derived grids of the start-up, by name.
std::map<std::string, std::string> Outputs(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder / "out")) {
        files[entry.path().filename().string()] = ReadFile(entry.path());
    }
    return files;
}

class ExampleValley : public ::testing::Test {
protected:
    void SetUp() override { SetThreads("", ""); }
    void TearDown() override
    {
        unsetenv("OMP_NUM_THREADS");
        unsetenv("OMP_SCHEDULE");
    }
};

// Three weeks of hourly steps: every input's statistics file has a row per
// step with both zones; the upper valley is colder in every row; no
// precipitation is negative.
TEST_F(ExampleValley, StatisticsHoldEveryStepOfBothZones)
{
    TempDir dir;
    RunValley(dir.path());
    for (const std::string& input : kInputs) {
        SCOPED_TRACE(input);
        std::vector<std::string> header;
        const auto rows = StatisticRows(dir.path() / "out" / (input + ".stat"), header);
        ASSERT_EQ(header, (std::vector<std::string>{"YY", "MM", "DD", "HH", "\"1\"", "\"2\"", "tot_average"}));
        ASSERT_EQ(rows.size(), 504u);
        EXPECT_EQ(rows.front()[2], " 1");
        EXPECT_EQ(rows.front()[3], " 0");
        EXPECT_EQ(rows.back()[2], "21");
        EXPECT_EQ(rows.back()[3], "23");
        for (const auto& row : rows) {
            ASSERT_EQ(row.size(), 7u);
            const double upper = std::stod(row[4]);
            const double lower = std::stod(row[5]);
            if (input == "temperature") {
                EXPECT_LT(upper, lower) << row[2] << "." << row[3];
            }
            if (input == "precipitation") {
                EXPECT_GE(upper, 0.0);
                EXPECT_GE(lower, 0.0);
            }
        }
    }
    // Not empty weather: the events reach both zones.
    std::vector<std::string> header;
    double wettest = 0.0;
    for (const auto& row : StatisticRows(dir.path() / "out" / "precipitation.stat", header)) {
        wettest = std::max(wettest, std::stod(row[6]));
    }
    EXPECT_GT(wettest, 1.0);
}

// gdalinfo opens the ASCII grids of the run with the valley's geometry. One
// writer writes them all: gdalinfo reads the first and the last grid of each
// input, and every other grid has the same header, byte for byte.
TEST_F(ExampleValley, GdalinfoOpensEveryAsciiGrid)
{
    TempDir dir;
    RunValley(dir.path());
    std::map<std::string, std::vector<fs::path>> gridsOf;  // by input, in name order
    for (const auto& entry : fs::directory_iterator(dir.path() / "out")) {
        const std::string name = entry.path().filename().string();
        for (const std::string& input : kInputs) {
            if (name.starts_with(input + "_2001") || name == input + ".asc") gridsOf[input].push_back(entry.path());
        }
    }
    // A grid at the end of each of the 21 days and the end copy, per input.
    ASSERT_EQ(gridsOf.size(), kInputs.size());
    const auto header = [](const fs::path& grid) {
        const std::vector<std::string> lines = ReadLines(grid);
        return std::vector<std::string>(lines.begin(), lines.begin() + std::min<size_t>(6, lines.size()));
    };
    for (auto& [input, grids] : gridsOf) {
        SCOPED_TRACE(input);
        EXPECT_EQ(grids.size(), 22u);
        std::sort(grids.begin(), grids.end());
        for (const fs::path& grid : {grids.front(), grids.back()}) {
            SCOPED_TRACE(grid.filename().string());
            const ProcessResult r = RunProcess("/usr/bin/gdalinfo", {grid.string()}, dir.path());
            ASSERT_EQ(r.exitStatus, 0) << "gdalinfo (Debian gdal-bin) " << r.err;
            EXPECT_NE(r.out.find("Size is 40, 30"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("Origin = (600000.000000000000000,5203000.000000000000000)"), std::string::npos)
                << r.out;
            EXPECT_NE(r.out.find("Pixel Size = (100.000000000000000,-100.000000000000000)"), std::string::npos)
                << r.out;
            EXPECT_NE(r.out.find("NoData Value=-9999\n"), std::string::npos) << r.out;
        }
        for (const fs::path& grid : grids) EXPECT_EQ(header(grid), header(grids.front())) << grid.filename();
    }
}

// The first two days with netCDF output, temperature every step: one file
// with 40 x 30 cells and an unlimited time of 48 steps from 1.5.2001 00:00
// (minutes since 1970-01-01 UTC) in steps of 60.
TEST_F(ExampleValley, NetcdfTimeSeriesOfTwoDays)
{
    TempDir dir;
    Generate(dir.path(), {"--days", "2"});
    std::string control = ReadFile(dir.path() / "basin.ctl");
    ReplaceOnce(control, "WriteAsciiGrids = 1", "WriteNetcdfGrids = 1");
    ReplaceOnce(control, "5       write code", "2       write code", control.find("[temperature]"));
    testsupport::WriteFile(dir.path() / "basin.ctl", control);
    const ProcessResult run = RunModel(dir.path());
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;

    const std::string file = (dir.path() / "out" / "temperature_timeseries.nc").string();
    const ProcessResult header = RunProcess("/usr/bin/ncdump", {"-h", file}, dir.path());
    ASSERT_EQ(header.exitStatus, 0) << "ncdump (Debian netcdf-bin) " << header.err;
    EXPECT_NE(header.out.find("\tx = 40 ;"), std::string::npos) << header.out;
    EXPECT_NE(header.out.find("\ty = 30 ;"), std::string::npos) << header.out;
    EXPECT_NE(header.out.find("\ttime = UNLIMITED ; // (48 currently)"), std::string::npos) << header.out;

    const ProcessResult times = RunProcess("/usr/bin/ncdump", {"-v", "time", file}, dir.path());
    ASSERT_EQ(times.exitStatus, 0) << times.err;
    const size_t data = times.out.find(" time = ", times.out.find("data:"));
    ASSERT_NE(data, std::string::npos) << times.out;
    std::string values = times.out.substr(data + 8, times.out.find(';', data) - data - 8);
    for (char& c : values) {
        if (c == ',') c = ' ';
    }
    std::istringstream in(values);
    std::vector<long> minutes;
    for (long m = 0; in >> m;) minutes.push_back(m);
    ASSERT_EQ(minutes.size(), 48u) << values;
    for (size_t i = 0; i < minutes.size(); ++i) EXPECT_EQ(minutes[i], 16477920 + 60 * static_cast<long>(i));
}

// xmllint accepts the diagnostics of the example run and of a run stopped
// because a station file does not reach back to the start date (exit 51).
TEST_F(ExampleValley, DiagnosticsAreWellFormedXml)
{
    TempDir good;
    RunValley(good.path(), {"--days", "2"});
    EXPECT_TRUE(testsupport::XmlWellFormed(good.path() / "Orvan_Diag.xml"));

    TempDir broken;
    Generate(broken.path(), {"--days", "2"});
    // The wind file without its first day.
    std::vector<std::string> lines = ReadLines(broken.path() / "wind_speed.txt");
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i < 5 || i >= 5 + 24) text += lines[i] + "\n";
    }
    testsupport::WriteFile(broken.path() / "wind_speed.txt", text);
    const ProcessResult r = RunModel(broken.path());
    EXPECT_EQ(r.exitStatus, 51) << r.out << r.err;
    EXPECT_TRUE(testsupport::XmlWellFormed(broken.path() / "Orvan_Diag.xml"));
    EXPECT_NE(ReadFile(broken.path() / "Orvan_Diag.xml").find("wind_speed.txt"), std::string::npos);
}

// One thread, all cores (rows handed out one at a time), and all cores in
// fixed blocks of rows: every output file the same, byte for byte.
TEST_F(ExampleValley, ResultsDoNotDependOnThreads)
{
    const std::string cores = std::to_string(std::max(2u, std::thread::hardware_concurrency()));
    struct Setting {
        std::string threads;
        std::string schedule;
    };
    const std::vector<Setting> settings = {{"1", ""}, {cores, ""}, {cores, "static"}};
    std::vector<std::map<std::string, std::string>> outputs;
    for (const Setting& s : settings) {
        TempDir dir;
        Generate(dir.path());
        SetThreads(s.threads, s.schedule);
        const ProcessResult r = RunModel(dir.path());
        ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
        outputs.push_back(Outputs(dir.path()));
    }
    ASSERT_GT(outputs[0].size(), 100u);
    for (size_t k = 1; k < outputs.size(); ++k) {
        SCOPED_TRACE("threads " + settings[k].threads + " schedule '" + settings[k].schedule + "'");
        ASSERT_EQ(outputs[k].size(), outputs[0].size());
        for (const auto& [name, bytes] : outputs[0]) {
            const auto found = outputs[k].find(name);
            ASSERT_NE(found, outputs[k].end()) << name;
            EXPECT_TRUE(found->second == bytes) << name << " differs";
        }
    }
}

}  // namespace

}  // namespace example_valley_test
