// End-to-end tests of a run continued from a saved state: the example
// valley with the soil-water model on its two soils, the evapotranspiration
// (Penman-Monteith), interception (method 11, before snow), the snow model
// and two glacier cells ("ice_firn" 1) on the northern slope of the upper
// valley, over days 8 to 11 of the valley's weather: snow falls in the cold
// spell on 9.5 and lies when the second part starts on 10.5 00:00. Four
// days straight, then days 8-9 and days 10-11 from the first part's end
// state (make_example_basin --start-day and --state). The continued part's
// statistics rows are the last 48 rows of the straight run, and its end
// state is the straight run's, byte for byte. Also what stops such a run:
// a state folder that is the run's own output folder (1010) and wrong
// generator arguments (2, nothing written).
#include <gtest/gtest.h>

#include <algorithm>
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
using testsupport::WriteFile;

namespace {

constexpr std::size_t kContinuedSteps = 48;  // days 10 and 11, hourly

// The end state a continued run starts from, as the straight run writes it.
const std::vector<std::string> kEndState = {
    // soil water
    "theta.grd", "hh.grd", "hgeo.grd", "gwstand.grd", "gwtheta.grd", "gwlevel.grd", "deltagw.grd",
    // snow cover, interception, the nights' sunshine mean
    "snowsolid.grd", "snowliquid.grd", "snowtotal.grd", "snowdays.grd", "snowage.grd", "istore.grd",
    "istore_Layer_1.grd", "SSDTemp.grd",
    // runoff and glacier storages
    "state.txt_0"};

void Replace(std::string& text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// Interception method 11 (the generator writes no values for it): the
// storages written at the end, read back by a continued part.
std::string InterceptionSection(bool readsState)
{
    return std::string("[interception_model]\n1             flow control parameter\n60            time interval\n"
                       "11            method: before snow, bounded by pot_transpiration\n"
                       "through.asc   throughfall grids\n0             write code\nthrough.stat 2001\n"
                       "ievap.asc     interception evaporation grids\n0             write code\nievap.stat 2001\n"
                       "istore.grd    storage grids\n3             write code: at the end\nistore.stat 2001\n"
                       "0.2           storage maximum [mm per unit LAI]\n") +
           (readsState ? "1" : "0") + "             1: the storages of the former part's end\n";
}

// Degree-day glaciers; the storages start empty and are kept in the state file.
const char* const kIceFirnSection =
    "[ice_firn]\n1        Glacier-Method\n6        DDFice\n4.8      DDFfirn\n3.6      DDFsnow\n2.4      MF\n"
    "0.0003   Aice_min\n0.0003   Aice_max\n0.0002   Asnow_min\n0.0002   Asnow_max\n24       kice_els\n"
    "12       kfirn_els\n6        ksnow_els\n0        Qice_els\n0        Qfirn_els\n0        Qsnow_els\n"
    "firnmelt.grd\n0\nqfirn.stat 2001\nicemelt.grd\n0\nqice.stat 2001\nqglac.stat 2001\n";

// "ice_firn" from the zone grid: 0 in the domain, 1 in the first two domain
// cells of the first row that reaches into the upper valley (zone 1).
std::string IceFirnGrid(const std::string& zoneGrid)
{
    std::istringstream in(zoneGrid);
    std::string out;
    std::string line;
    for (int header = 0; header < 6 && std::getline(in, line); ++header) out += line + "\n";
    int ice = 2;
    while (std::getline(in, line)) {
        std::istringstream cells(line);
        std::string cell;
        std::string row;
        while (cells >> cell) {
            std::string value = cell == "1" || cell == "2" ? "0" : cell;
            if (cell == "1" && ice > 0) {
                value = "1";
                --ice;
            }
            row += (row.empty() ? "" : " ") + value;
        }
        out += row + "\n";
    }
    return out;
}

// What the generator does not write yet, by hand: interception, the soil
// statistics, the glacier cells; and without the constant evapotranspiration
// grids the generator gives the soil-water model, which would take the
// place of the evapotranspiration model's results.
void CompleteControl(const fs::path& folder, bool readsState)
{
    std::string control = ReadFile(folder / "basin.ctl");
    Replace(control, "[interception_model]\n0       flow control parameter (0 = off)\n60      time interval [min]\n",
            InterceptionSection(readsState));
    for (std::size_t at = control.find(".stat 0 "); at != std::string::npos; at = control.find(".stat 0 ")) {
        control.replace(at, 8, ".stat 2001 ");
    }
    std::vector<std::string> lines;
    std::istringstream in(control);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::string kept;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const bool constant = line.starts_with("pot_transpiration") || line.starts_with("real_transpiration") ||
                              line.starts_with("potential_evaporation.asc") || line.starts_with("real_evaporation.asc");
        if (constant) {
            i += 2;  // with its write and read code
            continue;
        }
        kept += line + "\n";
    }
    // The variable grids left: three lines each after the count.
    const std::size_t section = kept.find("[variable_grids]\n");
    ASSERT_NE(section, std::string::npos);
    const std::size_t countLine = section + 17;
    const std::size_t end = kept.find("\n[", countLine);
    const auto entryLines =
        static_cast<std::size_t>(std::count(kept.begin() + static_cast<std::ptrdiff_t>(countLine),
                                            kept.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
    kept.replace(countLine, kept.find(' ', countLine) - countLine, std::to_string(entryLines / 3));
    Replace(kept, "5       number of standard grids\n", "6       number of standard grids\nice_firn.asc ice_firn 0\n");
    WriteFile(folder / "basin.ctl", kept + kIceFirnSection);
    WriteFile(folder / "ice_firn.asc", IceFirnGrid(ReadFile(folder / "zone.asc")));
}

// One part: days first..last, from the end state in `state` (relative to
// the part's folder) unless empty.
ProcessResult RunPart(const fs::path& folder, int first, int last, const std::string& state = "")
{
    fs::create_directories(folder);
    std::vector<std::string> args = {folder.string(), "--uz-column", "--valley", "--start-day", std::to_string(first),
                                     "--days", std::to_string(last), "--module", "evapotranspiration=1",
                                     "--module", "snow_model=1"};
    if (!state.empty()) args.insert(args.end(), {"--state", state});
    const ProcessResult generated = RunProcess(ProgramPath("make_example_basin"), args, folder);
    EXPECT_EQ(generated.exitStatus, 0) << generated.err;
    CompleteControl(folder, !state.empty());
    // The grids a part reads come through its state folder.
    if (!state.empty()) {
        fs::copy_file(folder / "ice_firn.asc", folder / state / "ice_firn.asc", fs::copy_options::overwrite_existing);
    }
    return RunProcess(ProgramPath("orvanvzo64"), {"basin.ctl"}, folder, {}, 120);
}

// The rows of a statistics file below its three header lines.
std::vector<std::string> Rows(const fs::path& file)
{
    const std::vector<std::string> lines = ReadLines(file);
    return lines.size() > 3 ? std::vector<std::string>(lines.begin() + 3, lines.end()) : std::vector<std::string>{};
}

// The value of the zone column `zone` (1 or 2) of the row of `stamp`
// ("2001\t 5\t 9\t23") in a statistics file; -1 when there is none.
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

TEST_F(ExampleRestart, TwoPlusTwoDaysWithSnowAndGlacierEqualFourStraight)
{
    TempDir dir;
    const fs::path straight = dir.path() / "straight";
    const fs::path first = dir.path() / "first";
    const fs::path continued = dir.path() / "continued";
    const ProcessResult all = RunPart(straight, 8, 11);
    ASSERT_EQ(all.exitStatus, 0) << all.out;
    const ProcessResult part1 = RunPart(first, 8, 9);
    ASSERT_EQ(part1.exitStatus, 0) << part1.out;
    const ProcessResult part2 = RunPart(continued, 10, 11, "../first/out/");
    ASSERT_EQ(part2.exitStatus, 0) << part2.out;

    // What is carried across: snow lying in both subbasins, water in the
    // glacier's ice storage and on the leaves at the end of the first part.
    const std::string lastOfFirst = "2001\t 5\t 9\t23";
    for (int zone : {1, 2}) {
        EXPECT_GT(ZoneValue(first / "out" / "snowstorage.stat", lastOfFirst, zone), 1.0) << zone;
        EXPECT_GT(ZoneValue(first / "out" / "istore.stat", lastOfFirst, zone), 0.0) << zone;
    }
    const std::string state = ReadFile(first / "out" / "state.txt_0");
    const std::size_t ice = state.find("\n1\t", state.find("[snow_model_v2]"));
    ASSERT_NE(ice, std::string::npos) << state;
    EXPECT_GT(std::atof(state.c_str() + ice + 3), 0.0) << state.substr(ice, 60);

    for (const char* name : {"qd.stat", "qi.stat", "qb.stat", "qg.stat", "sb2.stat", "snowstorage.stat", "qice.stat",
                             "qglac.stat", "istore.stat", "ievap.stat", "etp.stat", "etr.stat", "snowevap.stat"}) {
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
    ASSERT_EQ(RunPart(first, 8, 8).exitStatus, 0);
    const fs::path same = dir.path() / "same";
    fs::create_directories(same);
    fs::copy(first / "out", same / "out");
    const ProcessResult r = RunPart(same, 9, 9, "out/");
    EXPECT_EQ(r.exitStatus, err::kOutputOverwritesInput % 256) << r.out;
    const std::string diagnostics = ReadFile(same / "Orvan_Diag.xml");
    EXPECT_NE(diagnostics.find("would overwrite the input grid"), std::string::npos) << diagnostics;
    EXPECT_NE(diagnostics.find((same / "out").string()), std::string::npos);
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
