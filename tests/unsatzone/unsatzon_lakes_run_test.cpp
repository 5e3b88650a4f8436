// orvanvzo64 on the fixture uz-profile with lakes: without a lake-code grid
// "[lake_model]" is not read; two lake cells start saturated (the means of
// the model log); lakes without ponding and an unknown method stop the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/unsatzone/uz_profile.h"

namespace unsatzon_lakes_run_test {

using testsupport::ProgramRun;
using uzprofile::BasinGrid;

namespace {

// Lake codes 0 at (3, 3) and (3, 4), a pond capacity of 0.2 m, ponding
// as given and "[lake_model]" switch 1 and the method.
void AddLakes(ProgramRun& run, int pond, int method)
{
    run.Edit("4       number of standard grids\n",
             "6       number of standard grids\nlakes.asc lake_codes 0\nmaxpond.asc max_ponding_storage 0\n");
    run.Edit("0       pond parameter", std::to_string(pond) + "       pond parameter");
    run.control +=
        "[lake_model]\n1       flow control parameter\n" + std::to_string(method) + "       initialization method\n";
    run.Write("lakes.asc", BasinGrid([](int r, int c) { return r == 3 && (c == 3 || c == 4) ? 0.0 : -9999.0; }));
    run.Write("maxpond.asc", BasinGrid([](int, int) { return 0.2; }));
}

}  // namespace

TEST(SoilWaterLakeRun, WithoutLakeGridTheLakeSectionIsNotRead)
{
    ProgramRun run(uzprofile::FixtureFolder());
    run.control += "[lake_model]\nlakes   flow control parameter\n";
    run.Run();
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.out;
    EXPECT_TRUE(run.Logged(3,
                           "no LAKE-grid was found in unsatzon_model\nLake modelling is switched off for "
                           "unsatzon_model."));
}

// 21 cells at 0.786238 m and two saturated lake cells at 0.86 m.
TEST(SoilWaterLakeRun, LakeCellsStartSaturated)
{
    ProgramRun run(uzprofile::FixtureFolder());
    AddLakes(run, 1, 1);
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
        ProgramRun run(uzprofile::FixtureFolder());
        AddLakes(run, c.pond, c.method);
        run.Run();
        EXPECT_EQ(run.result.exitStatus, c.status) << run.result.out;
        EXPECT_TRUE(run.LoggedStart(c.level, c.entry)) << run.result.out;
    }
}

}  // namespace unsatzon_lakes_run_test
