// orvanvzo64 on the fixture uz-profile with lakes: without a lake-code grid
// "[lake_model]" is not read; two lake cells start saturated (the means of
// the model log); lakes without ponding and an unknown method stop the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "tests/support/test_support.h"
#include "tests/unsatzone/uz_profile.h"

namespace unsatzon_lakes_run_test {

namespace fs = std::filesystem;
using testsupport::DiagLine;
using testsupport::DiagMessageLines;
using testsupport::ProcessResult;
using testsupport::ProgramPath;
using testsupport::ReadFile;
using testsupport::RunProcess;
using testsupport::TempDir;
using testsupport::WriteFile;
using uzprofile::BasinGrid;
using uzprofile::Replace;

namespace {

struct LakeRun {
    TempDir dir;
    std::string control;
    ProcessResult result;
    std::vector<std::string> messages;

    LakeRun()
    {
        for (const auto& file : fs::directory_iterator(uzprofile::FixtureFolder())) {
            fs::copy_file(file.path(), dir.path() / file.path().filename());
        }
        fs::create_directory(dir.path() / "out");
        control = ReadFile(dir.path() / "basin.ctl");
    }
    void Write(const std::string& name, const std::string& text) const { WriteFile(dir.path() / name, text); }
    void Run()
    {
        Write("basin.ctl", control);
        result = RunProcess(ProgramPath("orvanvzo64"), {"basin.ctl"}, dir.path(), {}, 120);
        messages = DiagMessageLines(dir.path() / "Orvan_Diag.xml");
    }
    std::string ModelLog() const
    {
        for (const fs::path& path : {dir.path() / "out" / "modell_0.log", dir.path() / "modell_0.log"}) {
            if (fs::exists(path)) return ReadFile(path);
        }
        return {};
    }
    bool Holds(const std::string& line) const
    {
        return std::find(messages.begin(), messages.end(), line) != messages.end();
    }
    // The first message of `level` that starts as `line` does (without its end).
    bool HoldsStart(int level, const std::string& text) const
    {
        std::string line = DiagLine(level, text);
        line = line.substr(0, line.size() - 3);
        return std::any_of(messages.begin(), messages.end(), [&](const std::string& m) { return m.starts_with(line); });
    }
    // Lake codes 0 at (3, 3) and (3, 4), a pond capacity of 0.2 m, ponding
    // as given and "[lake_model]" switch 1 and the method.
    void AddLakes(int pond, int method)
    {
        control = Replace(control, "4       number of standard grids\n",
                          "6       number of standard grids\nlakes.asc lake_codes 0\nmaxpond.asc max_ponding_storage 0\n");
        control = Replace(control, "0       pond parameter", std::to_string(pond) + "       pond parameter");
        control += "[lake_model]\n1       flow control parameter\n" + std::to_string(method) +
                   "       initialization method\n";
        Write("lakes.asc", BasinGrid([](int r, int c) { return r == 3 && (c == 3 || c == 4) ? 0.0 : -9999.0; }));
        Write("maxpond.asc", BasinGrid([](int, int) { return 0.2; }));
    }
};

}  // namespace

TEST(SoilWaterLakeRun, WithoutLakeGridTheLakeSectionIsNotRead)
{
    LakeRun run;
    run.control += "[lake_model]\nlakes   flow control parameter\n";
    run.Run();
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.out;
    EXPECT_TRUE(run.Holds(DiagLine(3, "no LAKE-grid was found in unsatzon_model\nLake modelling is switched off for "
                                      "unsatzon_model.")));
}

// 21 cells at 0.786238 m and two saturated lake cells at 0.86 m.
TEST(SoilWaterLakeRun, LakeCellsStartSaturated)
{
    LakeRun run;
    run.AddLakes(1, 1);
    run.Run();
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.out;
    EXPECT_TRUE(run.ModelLog().starts_with(
        "mean soil water content for all cells at model-start: 0.792652 m^3/m^2\n"
        "mean soil water content for unglacierized or only partly unglacierized cells at model-start: 0.792652 "
        "m^3/m^2\nmean soil water content for partly or completely glacierized cells at model-start: 0.000000 "
        "m^3/m^2\n"))
        << run.ModelLog();
}

TEST(SoilWaterLakeRun, FailuresOfTheLakeSection)
{
    struct Case {
        const char* name;
        int pond, method, status, level;
        std::string entry;
    } cases[] = {
        {"ponding off", 0, 1, err::kLakeWithoutPondUse, 4,
         "ERROR:\n\n=======================================\n!!!! ERROR !!!! \n\nError in initialization method for "
         "[lake_model].\npond_use must be set in unsatzon_model\n"},
        {"method 3", 1, 3, err::kUnsatLakeInitMethod, 0,
         "\n\n=======================================\n!!!! ERROR !!!! \n\n Error in initialization method for "
         "[lake_model].\nAllowed values for lake-ini-method are 1 (no change of grids) or 2 (adjust DEM, SLOPE, "
         "DRAIN).\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LakeRun run;
        run.AddLakes(c.pond, c.method);
        run.Run();
        EXPECT_EQ(run.result.exitStatus, c.status) << run.result.out;
        EXPECT_TRUE(run.HoldsStart(c.level, c.entry)) << run.result.out;
    }
}

}  // namespace unsatzon_lakes_run_test
