// End-to-end: the example valley for orvanvco64 (basin_topmodel.ctl of
// make_example_basin --valley: radiation correction, evapotranspiration,
// interception, snow, the soil model with infiltration ahead of it and the
// routing of subbasin 1 into 2) run in fresh folders with one thread, with
// all cores and with all cores and a static schedule: every output file the
// same byte for byte; the discharge at the outlet answers every rain event.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace example_topmodel_test {

namespace fs = std::filesystem;
using testsupport::DiagMessageLines;
using testsupport::ProcessResult;
using testsupport::ProgramPath;
using testsupport::ReadFile;
using testsupport::ReadLines;
using testsupport::RunProcess;
using testsupport::TempDir;
using testsupport::XmlWellFormed;

void SetThreads(const char* threads, const char* schedule)
{
    setenv("OMP_WAIT_POLICY", "passive", 1);
    if (threads == nullptr) {
        unsetenv("OMP_NUM_THREADS");
    } else {
        setenv("OMP_NUM_THREADS", threads, 1);
    }
    if (schedule == nullptr) {
        unsetenv("OMP_SCHEDULE");
    } else {
        setenv("OMP_SCHEDULE", schedule, 1);
    }
}

// Generates the valley into `folder` and runs orvanvco64 there; the files of
// out_topmodel/ by name.
std::map<std::string, std::string> RunValley(const fs::path& folder)
{
    const ProcessResult made = RunProcess(ProgramPath("make_example_basin"), {folder.string(), "--valley"}, folder);
    EXPECT_EQ(made.exitStatus, 0) << made.err;
    const ProcessResult run = RunProcess(ProgramPath("orvanvco64"), {"basin_topmodel.ctl"}, folder);
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    // The diagnostics: well formed, no warning, error or fatal entry.
    EXPECT_TRUE(XmlWellFormed(folder / "Orvan_Diag.xml"));
    for (const std::string& line : DiagMessageLines(folder / "Orvan_Diag.xml")) {
        for (const char* level : {"level=\"0\"", "level=\"1\"", "level=\"2\""}) {
            EXPECT_EQ(line.find(level), std::string::npos) << line;
        }
    }
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder / "out_topmodel")) {
        if (entry.is_regular_file()) files[entry.path().filename().string()] = ReadFile(entry.path());
    }
    return files;
}

// The last column of the rows of a statistics file (three header lines;
// the rows end before a line of "-", where fit blocks may follow).
std::vector<double> LastColumn(const fs::path& file)
{
    std::vector<double> values;
    const std::vector<std::string> lines = ReadLines(file);
    for (size_t i = 3; i < lines.size() && lines[i].rfind("---", 0) != 0; ++i) {
        const size_t last = lines[i].find_last_of(" \t");
        values.push_back(std::stod(lines[i].substr(last + 1)));
    }
    return values;
}

TEST(ExampleTopmodel, ValleyRunsAndIsTheSameForAnyThreadCount)
{
    TempDir one;
    SetThreads("1", nullptr);
    const std::map<std::string, std::string> single = RunValley(one.path());

    // Every process on, no lakes, no glaciers.
    const std::string control = ReadFile(one.path() / "basin_topmodel.ctl");
    for (const char* module : {"[radiation_correction]\n1 ", "[evapotranspiration]\n1 ", "[snow_model]\n1 ",
                               "[interception_model]\n1 ", "[soil_model]\n1 ", "[infiltration_model]\n1 ",
                               "[routing_model]\n1 "}) {
        EXPECT_NE(control.find(module), std::string::npos) << module;
    }
    EXPECT_NE(control.find(" flow_times 0\n"), std::string::npos);
    EXPECT_EQ(control.find("ice_firn"), std::string::npos);
    EXPECT_EQ(control.find("lake_codes"), std::string::npos);

    // 504 hourly steps: three header lines and a row per step, both
    // subbasins' columns filled.
    const std::vector<std::string> qg = ReadLines(one.path() / "out_topmodel" / "qg.stat");
    ASSERT_EQ(qg.size(), 3u + 504u);
    EXPECT_EQ(qg[0].rfind("YY\tMM\tDD\tHH\t\"1\"\t\"2\"", 0), 0u) << qg[0];
    for (size_t i = 3; i < qg.size(); ++i) {
        std::istringstream row(qg[i]);
        double year, month, day, hour, upper = -1.0, lower = -1.0;
        row >> year >> month >> day >> hour >> upper >> lower;
        ASSERT_TRUE(row && upper >= 0.0 && lower >= 0.0) << qg[i];
    }
    EXPECT_EQ(ReadLines(one.path() / "out_topmodel" / "infex.stat").size(), 3u + 504u);
    EXPECT_EQ(single.count("peak.asc"), 1u);

    // The routing state first, then the soil model's and the snow model's.
    ASSERT_EQ(single.count("storage.txt"), 1u);
    const std::string& storage = single.at("storage.txt");
    const size_t routing = storage.find("[routing_model_v2]\n");
    const size_t soil = storage.find("[soil_model]\n");
    const size_t snow = storage.find("[snow_model_v2]\n");
    EXPECT_EQ(routing, 0u);
    EXPECT_TRUE(soil != std::string::npos && soil > routing) << storage;
    EXPECT_TRUE(snow != std::string::npos && snow > soil) << storage;

    // Each rain event (a run of steps with basin precipitation) raises the
    // outlet's routed discharge within a day above what it was in the step
    // before the rain.
    const std::vector<double> rain = LastColumn(one.path() / "out_topmodel" / "precipitation.stat");
    const std::vector<double> outlet = LastColumn(one.path() / "out_topmodel" / "qrouted.txt");
    ASSERT_EQ(rain.size(), 504u);
    ASSERT_EQ(outlet.size(), 504u);
    int events = 0;
    for (size_t t = 1; t < rain.size(); ++t) {
        if (!(rain[t] > 0.0 && rain[t - 1] == 0.0)) continue;
        ++events;
        const size_t end = std::min(outlet.size(), t + 24);
        const double peak = *std::max_element(outlet.begin() + static_cast<long>(t), outlet.begin() + static_cast<long>(end));
        EXPECT_GT(peak, 2.0 * outlet[t - 1]) << "rain from step " << t;
    }
    EXPECT_EQ(events, 3);

    TempDir all;
    SetThreads(nullptr, nullptr);
    const std::map<std::string, std::string> parallel = RunValley(all.path());
    TempDir allStatic;
    SetThreads(nullptr, "static");
    const std::map<std::string, std::string> parallelStatic = RunValley(allStatic.path());
    SetThreads(nullptr, nullptr);
    for (const auto* other : {&parallel, &parallelStatic}) {
        ASSERT_EQ(other->size(), single.size());
        for (const auto& [name, text] : single) {
            ASSERT_EQ(other->count(name), 1u) << name;
            EXPECT_TRUE(other->at(name) == text) << name << " differs between thread counts";
        }
    }
}

// One balance line of orvanvco64_balance: "<name> weight <W> input <mm> ET
// <mm> runoff <mm> storage_change <mm> residual <mm> relative_residual <->".
struct BalanceLine {
    std::string name;
    std::map<std::string, double> values;
};

std::vector<BalanceLine> BalanceLines(const std::string& out)
{
    std::vector<BalanceLine> lines;
    std::istringstream in(out);
    for (std::string text; std::getline(in, text);) {
        std::istringstream words(text);
        BalanceLine line;
        words >> line.name;
        if (line.name == "subbasin") {
            std::string code;
            words >> code;
            line.name += " " + code;
        } else if (line.name != "basin") {
            continue;
        }
        std::string key;
        double value = 0.0;
        while (words >> key >> value) line.values[key] = value;
        lines.push_back(line);
    }
    return lines;
}

// The soil model loses and creates no water: over the valley's 504 steps,
// per subbasin and for the basin, input = ET + runoff + storage change
// within 1e-9 of the input, with water in, out and taken by the plants.
TEST(ExampleTopmodel, SoilModelBalanceCloses)
{
    TempDir folder;
    SetThreads("2", nullptr);
    const ProcessResult made = RunProcess(ProgramPath("make_example_basin"), {folder.path().string(), "--valley"},
                                          folder.path());
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    const ProcessResult run = RunProcess(ProgramPath("orvanvco64_balance"), {"basin_topmodel.ctl"}, folder.path());
    SetThreads(nullptr, nullptr);
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("water balance of the soil model, basin_topmodel.ctl, 504 steps"), std::string::npos)
        << run.out;
    const std::vector<BalanceLine> lines = BalanceLines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_EQ(lines[0].name, "subbasin 1");
    EXPECT_EQ(lines[1].name, "subbasin 2");
    EXPECT_EQ(lines[2].name, "basin");
    for (const BalanceLine& line : lines) {
        const std::map<std::string, double>& v = line.values;
        ASSERT_EQ(v.size(), 7u) << line.name;
        const double input = v.at("input");
        EXPECT_GT(input, 0.0) << line.name;
        EXPECT_GT(v.at("ET"), 0.0) << line.name;
        EXPECT_GT(v.at("runoff"), 0.0) << line.name;
        const double residual = input - v.at("ET") - v.at("runoff") - v.at("storage_change");
        EXPECT_LE(std::fabs(residual), 1e-9 * input) << line.name << ": residual " << residual;
        EXPECT_LE(std::fabs(v.at("relative_residual")), 1e-9) << line.name;
    }
}

}  // namespace example_topmodel_test
