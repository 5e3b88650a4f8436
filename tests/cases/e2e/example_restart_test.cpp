// End-to-end tests of a run continued from a saved state: the whole
// example valley (make_example_basin --whole: radiation correction, the
// evapotranspiration, interception method 11, the snow model with one ice
// cell per subbasin, the soil-water model) over its first four days: snow
// falls in the cold front of the first two days and lies when the second
// part starts on 3.5 00:00, with water in the glaciers' ice storages. Four
// days straight, then days 1-2 and days 3-4 from the first part's end state
// (make_example_basin --start-day and --state). The continued part's
// statistics rows are the last 48 rows of the straight run, and its end
// state is the straight run's, byte for byte. Also what stops such a run:
// a state folder that is the run's own output folder (1010) and wrong
// generator arguments (2, nothing written).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "tests/support/test_support.h"

namespace example_restart_test {

namespace fs = std::filesystem;
using testsupport::ProcessResult;
using testsupport::ProgramPath;
using testsupport::ReadFile;
using testsupport::ReadLines;
using testsupport::RunProcess;
using testsupport::TempDir;

namespace {

constexpr std::size_t kContinuedSteps = 48;  // days 3 and 4, hourly

// The end state a continued run starts from, as the straight run writes it.
const std::vector<std::string> kEndState = {
    // soil water
    "theta.grd", "hh.grd", "hgeo.grd", "gwstand.grd", "gwtheta.grd", "gwlevel.grd", "deltagw.grd",
    // snow cover, interception, the nights' sunshine mean
    "snowsolid.grd", "snowliquid.grd", "snowtotal.grd", "snowdays.grd", "snowage.grd", "istore.bin",
    "istore_Layer_1.bin", "SSDTemp.grd",
    // runoff and glacier storages
    "state.txt_0"};

// One part: days first..last, from the end state in `state` (relative to
// the part's folder) unless empty.
ProcessResult RunPart(const fs::path& folder, int first, int last, const std::string& state = "")
{
    fs::create_directories(folder);
    std::vector<std::string> args = {folder.string(), "--whole", "--start-day", std::to_string(first), "--days",
                                     std::to_string(last)};
    if (!state.empty()) args.insert(args.end(), {"--state", state});
    const ProcessResult generated = RunProcess(ProgramPath("make_example_basin"), args, folder);
    EXPECT_EQ(generated.exitStatus, 0) << generated.err;
    return RunProcess(ProgramPath("orvanvzo64"), {"basin.ctl"}, folder, {}, 120);
}

// The rows of a statistics file below its three header lines.
std::vector<std::string> Rows(const fs::path& file)
{
    const std::vector<std::string> lines = ReadLines(file);
    return lines.size() > 3 ? std::vector<std::string>(lines.begin() + 3, lines.end()) : std::vector<std::string>{};
}

// The value of the zone column `zone` (1 or 2) of the row of `stamp`
// ("2001\t 5\t 2\t23") in a statistics file; -1 when there is none.
double ZoneValue(const fs::path& file, const std::string& stamp, int zone)
{
    for (const std::string& row : Rows(file)) {
        if (!row.starts_with(stamp)) continue;
        std::istringstream fields(row);
        std::string field;
        for (int i = 0; i < 4 + zone && std::getline(fields, field, '\t');) ++i;
        return std::atof(field.c_str());
    }
    return -1.0;
}

class ExampleRestart : public ::testing::Test {
protected:
    void SetUp() override { setenv("OMP_WAIT_POLICY", "passive", 1); }
};

TEST_F(ExampleRestart, TwoPlusTwoDaysOfTheWholeValleyEqualFourStraight)
{
    TempDir dir;
    const fs::path straight = dir.path() / "straight";
    const fs::path first = dir.path() / "first";
    const fs::path continued = dir.path() / "continued";
    const ProcessResult all = RunPart(straight, 1, 4);
    ASSERT_EQ(all.exitStatus, 0) << all.out;
    const ProcessResult part1 = RunPart(first, 1, 2);
    ASSERT_EQ(part1.exitStatus, 0) << part1.out;
    // The folder without its "/": the generator joins it and the file names.
    const ProcessResult part2 = RunPart(continued, 3, 4, "../first/out");
    ASSERT_EQ(part2.exitStatus, 0) << part2.out;

    // What is carried across: snow lying in both subbasins, water in the
    // glacier's ice storage and on the leaves at the end of the first part.
    const std::string lastOfFirst = "2001\t 5\t 2\t23";
    for (int zone : {1, 2}) {
        EXPECT_GT(ZoneValue(first / "out" / "snowstorage.stat", lastOfFirst, zone), 1.0) << zone;
        EXPECT_GT(ZoneValue(first / "out" / "istore.stat", lastOfFirst, zone), 0.0) << zone;
    }
    const std::string state = ReadFile(first / "out" / "state.txt_0");
    const std::size_t ice = state.find("\n1\t", state.find("[snow_model_v2]"));
    ASSERT_NE(ice, std::string::npos) << state;
    EXPECT_GT(std::atof(state.c_str() + ice + 3), 0.0) << state.substr(ice, 60);

    for (const char* name : {"qd.stat", "qi.stat", "qb.stat", "qg.stat", "sb2.stat", "snowstorage.stat", "icemelt.stat",
                             "glaciermelt.stat", "istore.stat", "ievap.stat", "etp.stat", "etr.stat", "snowevap.stat"}) {
        EXPECT_TRUE(fs::exists(continued / "out" / name)) << name;
    }
    for (const auto& entry : fs::directory_iterator(continued / "out")) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".stat") continue;
        const std::vector<std::string> rows = Rows(entry.path());
        const std::vector<std::string> whole = Rows(straight / "out" / name);
        ASSERT_EQ(rows.size(), kContinuedSteps) << name;
        ASSERT_GE(whole.size(), kContinuedSteps) << name;
        EXPECT_EQ(rows, std::vector<std::string>(whole.end() - kContinuedSteps, whole.end())) << name;
        EXPECT_EQ(ReadLines(entry.path()).at(1), ReadLines(straight / "out" / name).at(1)) << name;
    }
    for (const std::string& file : kEndState) {
        EXPECT_EQ(ReadFile(continued / "out" / file), ReadFile(straight / "out" / file)) << file;
    }
}

// Reading the end state from the folder the run writes into would write
// over what it read: the start-up stops with 1010 and names the grid.
TEST_F(ExampleRestart, StateFolderThatIsTheOutputFolderStops)
{
    TempDir dir;
    const fs::path first = dir.path() / "first";
    ASSERT_EQ(RunPart(first, 1, 1).exitStatus, 0);
    const fs::path same = dir.path() / "same";
    fs::create_directories(same);
    fs::copy(first / "out", same / "out");
    const ProcessResult r = RunPart(same, 2, 2, "out/");
    EXPECT_EQ(r.exitStatus, err::kOutputOverwritesInput % 256) << r.out;
    const std::string diagnostics = ReadFile(same / "Orvan_Diag.xml");
    EXPECT_NE(diagnostics.find("would overwrite the input grid"), std::string::npos) << diagnostics;
    EXPECT_NE(diagnostics.find((same / "out").string()), std::string::npos);
}

// The run joins InitialStateDirectory and a file name as text, so the
// generator writes the folder with its "/" whether or not it was given one.
TEST(ExampleRestartArguments, StateFolderIsWrittenWithItsSlash)
{
    TempDir dir;
    fs::create_directories(dir.path() / "A" / "out");
    for (const std::string state : {"../A/out", "../A/out/"}) {
        const fs::path folder = dir.path() / "B";
        fs::remove_all(folder);
        fs::create_directories(folder);
        const ProcessResult r = RunProcess(ProgramPath("make_example_basin"),
                                           {folder.string(), "--whole", "--days", "4", "--start-day", "3", "--state",
                                            state},
                                           folder);
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_NE(ReadFile(folder / "basin.ctl").find("InitialStateDirectory = ../A/out/\n"), std::string::npos)
            << state;
    }
}

TEST(ExampleRestartArguments, WrongStartDayOrStateWriteNothing)
{
    struct Case {
        std::vector<std::string> options;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {{"--valley", "--start-day", "0"}, "--start-day needs a day from 1 to 21"},
        {{"--valley", "--start-day", "22"}, "--start-day needs a day from 1 to 21"},
        {{"--valley", "--start-day", "x"}, "--start-day needs a day from 1 to 21"},
        {{"--valley", "--days", "4", "--start-day", "5"}, "--start-day 5 lies after the last day 4"},
        {{"--start-day", "2"}, "--start-day needs --valley"},
        {{"--meteo", "--state", "out/"}, "--state needs --valley"},
        {{"--valley", "--state", "../nothere/"}, "--state: no folder "},
        {{"--valley", "--start-day"}, "option --start-day needs a value"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::vector<std::string> args = {(dir.path() / "run").string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProcessResult r = RunProcess(ProgramPath("make_example_basin"), args, dir.path());
        EXPECT_EQ(r.exitStatus, 2) << c.problem;
        EXPECT_EQ(r.err.rfind("make_example_basin: " + c.problem, 0), 0u) << r.err;
        EXPECT_FALSE(fs::exists(dir.path() / "run")) << c.problem;
    }
}

}  // namespace

}  // namespace example_restart_test
