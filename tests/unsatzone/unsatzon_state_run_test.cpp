// orvanvzo64 on the fixture uz-profile (subbasins 3 and 7, daily steps):
// the soil-water section of the state file read by a continuing run, each
// broken variant stopping with its status and entry, and a state file that
// cannot be created turning the end of an otherwise good run into a failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/unsatzone/uz_profile.h"

namespace unsatzon_state_run_test {

namespace fs = std::filesystem;
using testsupport::ProgramRun;
using uzprofile::BasinGrid;
using uzprofile::BasinStack;
using uzprofile::Replace;

namespace {

const std::string kReadgrid = "0       readgrid";

// A continuing run: readgrid 1, the start state and the inputs in "in/"
// (the initial-state folder), the state file text given (none: no file).
void Continue(ProgramRun& run, const std::string& stateText)
{
    run.Edit(kReadgrid, "1       readgrid");
    run.Edit("DefaultOutputDirectory = out/", "DefaultOutputDirectory = out/\nInitialStateDirectory = in/");
    fs::create_directory(run.Path("in"));
    for (const auto& file : fs::directory_iterator(uzprofile::FixtureFolder())) {
        fs::copy_file(file.path(), run.Path("in") / file.path().filename());
    }
    const auto level = [](int, int, int k) { return k == 0 ? 0.43 : 0.3; };
    run.Write("in/theta.stk", BasinStack(6, level));
    const double bounds[] = {503, 502.9, 502.7, 502.4, 502.0, 501.5, 501.0};
    const auto height = [&](int, int, int k) { return bounds[k]; };
    run.Write("in/hgeo.stk", BasinStack(6, height));
    run.Write("in/hh.stk", BasinStack(6, height));
    run.Write("in/gwstand.grd", BasinGrid([](int, int) { return -1.5; }));
    run.Write("in/gwlevel.grd", BasinGrid([](int, int) { return 5.0; }));
    run.Write("in/gwtheta.grd", BasinGrid([](int, int) { return 0.3; }));
    run.Write("in/baseflow.grd", BasinGrid([](int, int) { return 0.0; }));
    if (!stateText.empty()) run.Write("in/storage.txt_0", stateText);
}

// The section a run of the fixture writes at its end.
std::string WrittenSection()
{
    ProgramRun first(uzprofile::FixtureFolder());
    first.Run();
    EXPECT_EQ(first.result.exitStatus, 0) << first.result.out;
    return first.Read("out/storage.txt_0");
}

}  // namespace

TEST(SoilWaterStateRun, ContinuingRunsReadTheSection)
{
    const std::string written = WrittenSection();
    ASSERT_EQ(written.rfind("[unsatzon_model_v2]\n2 (number of subasins)\n1440.000 (timestep in minutes)\n", 0), 0u)
        << written;
    const std::string older =
        Replace(Replace(written, "[unsatzon_model_v2]", "[unsatzon_model]"), "1440.000 (timestep in minutes)\n", "");
    struct Case {
        const char* name;
        std::string state;      // empty: no file
        std::string kelsqd;     // the control file's row, when changed
        int status;
        int level;
        std::string line;       // logged
    } cases[] = {
        {"read back", written, "", 0, 0, ""},
        {"kelsqd 2 h against a stored 60 min", written, "2 1     kelsqd [h]", err::kStorageContent, 0,
         "error in storage file content reading m:\nvalue in actual control is:   120\nbut value in storage file is: "
         "60\nOrvan throws..."},
        {"no file", "", "", err::kStorageContentOpen, 0, "error opening storage content file in/storage.txt_0"},
        {"neither header", "[routing_model_v2]\n0 (riverflow_table[1].flow_mm[0])\n\n", "", err::kStorageContent, 0,
         "error locking for the section [unsatzon_model_v2] or [unsatzon_model] in in/storage.txt_0"},
        {"only the older header", older, "", 0, 4,
         "INFORMATION: couldn't find section [unsatzon_model_v2], looking now for [unsatzon_model] in "
         "in/storage.txt_0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run(uzprofile::FixtureFolder());
        Continue(run, c.state);
        if (!c.kelsqd.empty()) run.Edit("1 1     kelsqd [h]", c.kelsqd);
        run.Run();
        EXPECT_EQ(run.result.exitStatus, c.status) << run.result.out;
        if (!c.line.empty()) {
            EXPECT_TRUE(run.Logged(c.level, c.line)) << c.line;
        }
        if (c.status == 0) {
            EXPECT_TRUE(fs::exists(run.Out("storage.txt_0")));
        } else {
            // Stopped at start-up: no step, no state section written.
            EXPECT_FALSE(fs::exists(run.Out("storage.txt_0")));
        }
    }
}

// A state file name in a folder that does not exist: the run computes all
// its steps, then the section cannot be written and the run ends with 26.
TEST(SoilWaterStateRun, UnwritableStateFileFailsTheRun)
{
    ProgramRun run(uzprofile::FixtureFolder());
    run.Edit("storage.txt", "missing/storage.txt");
    run.Run();
    EXPECT_EQ(run.result.exitStatus, err::kGridOpenWrite) << run.result.out;
    EXPECT_TRUE(run.Logged(0, "error opening out/missing/storage.txt_0"));
    EXPECT_TRUE(run.Logged(0, "Exception 26 caught at top level!"));
    EXPECT_FALSE(fs::exists(run.Out("missing")));
}

}  // namespace unsatzon_state_run_test
