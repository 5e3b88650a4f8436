// End-to-end: the example valley for orvanvco64 (basin_topmodel.ctl of
// make_example_basin --valley, the soil model with infiltration ahead of
// it) run in fresh folders with one thread, with all cores and with all
// cores and a static schedule: every output file the same byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace example_topmodel_test {

namespace fs = std::filesystem;
using testsupport::ProcessResult;
using testsupport::ProgramPath;
using testsupport::ReadFile;
using testsupport::ReadLines;
using testsupport::RunProcess;
using testsupport::TempDir;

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
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder / "out_topmodel")) {
        if (entry.is_regular_file()) files[entry.path().filename().string()] = ReadFile(entry.path());
    }
    return files;
}

TEST(ExampleTopmodel, ValleyRunsAndIsTheSameForAnyThreadCount)
{
    TempDir one;
    SetThreads("1", nullptr);
    const std::map<std::string, std::string> single = RunValley(one.path());

    // 504 hourly steps: three header lines and a row per step, both
    // subbasins' columns filled.
    const std::vector<std::string> qg = ReadLines(one.path() / "out_topmodel" / "qg.stat");
    ASSERT_EQ(qg.size(), 3u + 504u);
    EXPECT_EQ(qg[0].rfind("YY\tMM\tDD\tHH\t\"1\"\t\"2\"", 0), 0u) << qg[0];
    EXPECT_EQ(ReadLines(one.path() / "out_topmodel" / "infex.stat").size(), 3u + 504u);
    EXPECT_EQ(single.count("peak.asc"), 1u);
    ASSERT_EQ(single.count("storage.txt"), 1u);
    EXPECT_EQ(single.at("storage.txt").rfind("[soil_model]\n", 0), 0u);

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

}  // namespace example_topmodel_test
