// orvanvzo64 on the example basin with the fixture basin "basin8x6links"
// (tests/settings/basin_run.h) in place of its grids: the settings' start-up
// as a hydrologist sees it, in the log and in the output folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "app/program_entry.h"
#include "tests/settings/basin_run.h"
#include "tests/support/test_support.h"

namespace settings_run_test {

using basintest::InDomain;
using testsupport::DiagLine;
using testsupport::ProcessResult;
using testsupport::ProgramPath;
using testsupport::RunProcess;
using testsupport::TempDir;

namespace {

// The sections the fixture replaces in the generated control file.
const std::string kOutputInterval =
    "[output_interval]\n24\n1\n0\n60\nWriteAsciiGrids = 1\nDefaultOutputDirectory = out/\n\n";
// The 0.5 in the grid line is the value the variable-grid test expects in each domain cell of
// out/soil_storage.asc.
const std::string kVariableGrids = "[variable_grids]\n1\nsoil_storage.asc soil_storage 0 0.5\n1\n2\n";
const std::string kTransitionDistance = "[region_transition_distance]\n300\n";

// `extraCount` has to be the number of lines in `extraLines`, because the section opens with the
// count of its grids: one extra line makes it 4. Each extra line must end with a newline, since
// RunFixtureBasin puts the next section directly behind it.
std::string StandardGrids(const std::string& extraLines = "", int extraCount = 0)
{
    return "[standard_grids]\n" + std::to_string(3 + extraCount) +
           "\nriver_links.asc river_links 0\nregions.asc regression_regions 0\n"
           "dem.asc elevation_copy fillcode=0 statfile = elev_stat.txt statcode = 2001\n" +
           extraLines;
}

struct Run : testsupport::ModelRun {
    // The cells of an ASCII grid in out/, rows 1..6 with columns 1..8.
    std::vector<std::vector<double>> Grid(const std::string& name) const
    {
        return testsupport::ExampleBasinGridCells(dir.file("out/" + name));
    }
};

// The example basin with the fixture's grids and sections; `files` are
// further grids (name, cell function).
std::unique_ptr<Run> RunFixtureBasin(const std::string& standardGrids = StandardGrids(),
                                     const std::vector<std::pair<std::string, double (*)(int, int)>>& files = {})
{
    auto run = std::make_unique<Run>();
    // The four sections left out here are the ones appended further down; if the generator wrote
    // them too, the control file would hold them twice.
    const ProcessResult made = RunProcess(
        ProgramPath("make_example_basin"),
        {run->dir.path().string(), "--without", "output_interval", "--without", "standard_grids", "--without",
         "variable_grids", "--without", "region_transition_distance"},
        run->dir.path());
    // EXPECT and not ASSERT: a fatal assertion returns without a value, and this function has to
    // return a run.
    EXPECT_EQ(made.exitStatus, 0) << made.err;
    for (const char* name : {"zone.asc", "dem.asc", "river_links.asc", "regions.asc"}) {
        // Without overwrite_existing, copy_file fails on a name that is already in the folder.
        std::filesystem::copy_file(settingstest::FixturePath(std::string("basin8x6links/") + name),
                                   run->dir.file(name), std::filesystem::copy_options::overwrite_existing);
    }
    // These are written after the fixture's grids, so a name given here replaces a fixture grid of
    // the same name.
    for (const auto& [name, value] : files) {
        std::string text = "ncols 8\nnrows 6\nxllcorner 3500000\nyllcorner 5500000\ncellsize 100\nnodata_value -9999\n";
        for (int row = 1; row <= 6; ++row) {
            for (int column = 1; column <= 8; ++column) {
                // std::to_string writes six decimals, so -1.0 becomes -1.000000. Column 8 ends the
                // line instead of adding a blank.
                text += std::to_string(value(row, column)) + (column < 8 ? " " : "\n");
            }
        }
        testsupport::WriteFile(run->dir.file(name), text);
    }
    const std::string control = testsupport::ReadFile(run->dir.file("basin.ctl"));
    testsupport::WriteFile(run->dir.file("basin.ctl"),
                           control + kOutputInterval + standardGrids + kVariableGrids + kTransitionDistance);
    // The run's folder is the working directory, so basin.ctl and the out/ of the control file are
    // found relative to it. The exit status is left to the tests, because the cell-size test
    // expects the program to fail.
    run->result = RunProcess(ProgramPath("orvanvzo64"), {"basin.ctl"}, run->dir.path());
    run->messages = testsupport::DiagMessageLines(run->dir.file("Orvan_Diag.xml"));
    return run;
}

}  // namespace

TEST(SettingsRun, StartUpLog)
{
    const auto run = RunFixtureBasin();
    EXPECT_EQ(run->result.exitStatus, 0) << run->result.out;
    EXPECT_TRUE(testsupport::XmlWellFormed(run->dir.file("Orvan_Diag.xml")));
    // The counts belong together: the links have 4 + 2 = 6 river cells, and 17 regular cells + 6
    // river cells make the total of 23.
    for (const char* text : {"MPI regular cells: 17\nMPI river cells: 6", "MPI num cells: 17 for instance: 0",
                             " + link cells: 4 for river link 2", " + link cells: 2 for river link 1",
                             "        total: 23 for instance 0", "before reading variable grids0",
                             "make_Slope_and_Aspect...", "...ok", "generating region weight grids......"}) {
        EXPECT_TRUE(run->Logged(4, text)) << text;
    }
    // DiagLine builds a complete log line. Cutting its last three characters, the closing quote
    // and "/>", leaves a beginning that matches whatever position number the program prints.
    const std::string ice = DiagLine(3, "ice-grid not found in memory (at position ");
    EXPECT_TRUE(std::any_of(run->messages.begin(), run->messages.end(), [&](const std::string& line) {
        return line.starts_with(ice.substr(0, ice.size() - 3));
    }));
}

TEST(SettingsRun, DerivedGridsInTheOutputFolder)
{
    const auto run = RunFixtureBasin();
    ASSERT_EQ(run->result.exitStatus, 0) << run->result.out;
    for (const char* name : {"zone.intern.rca", "zone.intern.csx", "zone.intern.csy", "zone.intern.cx",
                             "zone.intern.cy", "dem.intern.sl", "dem.intern.ex", "regions.intern.w1",
                             "regions.intern.r2", "regions.intern.w2"}) {
        EXPECT_TRUE(std::filesystem::exists(run->dir.file(std::string("out/") + name))) << name;
    }
    const auto slope = run->Grid("dem.intern.sl");
    const auto aspect = run->Grid("dem.intern.ex");
    const auto cornerX = run->Grid("zone.intern.cx");
    const auto weights = run->Grid("regions.intern.w1");
    for (int row = 1; row <= 6; ++row) {
        for (int column = 1; column <= 8; ++column) {
            if (!InDomain(row, column)) continue;
            const std::string at = std::to_string(row) + "," + std::to_string(column);
            // 0.572939 is the arctangent of 0.01 in degrees, a rise of 1 m over a cell of 100 m,
            // to the six decimals of the file. An exact comparison works because equal digits are
            // read back as the same double.
            EXPECT_EQ(slope[row][column], 0.572939) << at;
            EXPECT_EQ(aspect[row][column], 270.0) << at;
        }
        if (row < 2 || row > 5) continue;
        // The left edge of column 2 lies one cell of 100 m east of the corner: 3500000 + 100.
        EXPECT_EQ(cornerX[row][2], 3500100.0) << row;
        // The weight falls by one sixth per column towards the other region, the cell size over
        // twice the transition distance: 100 / (2 * 300). That gives 1, then 5/6 and 4/6 in
        // columns 3 and 4.
        EXPECT_EQ(weights[row][2], 1.0) << row;
        EXPECT_EQ(weights[row][3], 0.833333) << row;
        if (row != 4) {
            EXPECT_EQ(weights[row][4], 0.666667) << row;
        }
    }
    // Border cells get their slope from their neighbours.
    EXPECT_EQ(slope[1][1], 0.572939);
}

TEST(SettingsRun, VariableGridAndStatisticsOfAStep)
{
    const auto run = RunFixtureBasin();
    ASSERT_EQ(run->result.exitStatus, 0) << run->result.out;
    const auto storage = run->Grid("soil_storage.asc");
    for (int row = 1; row <= 6; ++row) {
        for (int column = 1; column <= 8; ++column) {
            EXPECT_EQ(storage[row][column], InDomain(row, column) ? 0.5 : -9999.0) << row << "," << column;
        }
    }
    const auto lines = testsupport::ReadLines(run->dir.file("out/elev_stat.txt"));
    // A fatal check, because the lines up to index 3 are read below.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[0].starts_with("YY\tMM\tDD\tHH\t\"3\"\t\"7\"\ttot_average")) << lines[0];
    EXPECT_EQ(lines[1], "elevation_copy_submodel:(default)");
    // With elevations of 500 + column, columns 5 to 7 average 506. Columns 2 to 4 over four rows
    // sum to 6036; without one cell of 504 this is 5532 over 11 cells, or 502.90909.
    EXPECT_NE(lines[3].find("\t506.00000\t502.90909\t"), std::string::npos) << lines[3];
}

TEST(SettingsRun, CellSizesThatCannotBe)
{
    struct Case {
        const char* name;
        std::string line;
        std::pair<std::string, double (*)(int, int)> file;
        std::string message;
    };
    // Each case spoils the single cell (3, 4), so the row and column in the message can be
    // checked. The lambdas capture nothing, which lets them convert to the plain function pointers
    // that RunFixtureBasin takes.
    const Case cases[] = {
        {"CellSizeX 0 in a domain cell", "csx.asc CellSizeX 0\n",
         {"csx.asc", [](int row, int column) { return row == 3 && column == 4 ? 0.0 : 100.0; }},
         "cell size in x direction is zero at row 3, column 4,\nread from file csx.asc\n"},
        {"RelCellArea -1 in a domain cell", "rca.asc RelCellArea 0\n",
         {"rca.asc", [](int row, int column) { return row == 3 && column == 4 ? -1.0 : 1.0; }},
         "relative cell area is zero or negative at row 3, column 4,\nread from file rca.asc\n"},
    };
    for (const Case& c : cases) {
        const auto run = RunFixtureBasin(StandardGrids(c.line, 1), {c.file});
        EXPECT_EQ(run->result.exitStatus, ProcessStatusForError(err::kCellSizes)) << c.name;
        // The line above follows the error constant and its mapping; this one pins the number that
        // a calling script sees, so a change to either is noticed.
        EXPECT_EQ(run->result.exitStatus, 66) << c.name;
        EXPECT_TRUE(run->Logged(0, c.message)) << c.name;
        EXPECT_NE(run->result.out.find(c.message), std::string::npos) << c.name;
        // The log has to be complete XML even when the run ends on an error.
        EXPECT_TRUE(testsupport::XmlWellFormed(run->dir.file("Orvan_Diag.xml"))) << c.name;
    }
}

}  // namespace settings_run_test
