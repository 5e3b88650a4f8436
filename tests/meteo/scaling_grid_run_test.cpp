// orvanvzo64 on a basin of 20 x 20 cells of 100 m (two zones, a few cells
// outside) whose listed temperature grid is multiplied by the variable grid
// "ScalingGrid_temperature": a factor in every basin cell scales it; a
// nodata or non-finite factor inside the basin stops the run naming the
// file and the cell, while one outside the basin is never used.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "interpolation_step_support.h"
#include "meteo_test_support.h"

namespace scaling_grid_run_test {

using meteotest::Section;
using steptest::AsciiCells;
using steptest::OneRowBasin;

namespace {

OneRowBasin Basin()
{
    OneRowBasin b;
    b.rows = 20;
    b.columns = 20;
    b.cellSize = 100;
    return b;
}

// A 20 x 20 grid of the basin holding `value`, `special` at (row, column).
std::string Grid(const std::string& value, int row = 0, int column = 0, const std::string& special = "")
{
    std::string text = "ncols 20\nnrows 20\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n";
    for (int r = 1; r <= 20; ++r) {
        for (int c = 1; c <= 20; ++c) text += (c > 1 ? " " : "") + (r == row && c == column ? special : value);
        text += "\n";
    }
    return text;
}

std::unique_ptr<meteotest::BasinProcess> RunScaled(const std::string& scale)
{
    Section s;
    s.method = "9";
    s.stationLines = {"list.txt"};
    s.methodLine = "8.916787e-5 0.0767528404 127 6e-6 0.098";
    s.limits = {"-99999", "-99999", "99999", "99999"};
    s.writeCode = "2";
    const std::string list = "grid list\nYYYY MM DD HH 100\nYYYY MM DD HH 0\nYYYY MM DD HH 0\nfiles\n"
                             "2001 05 01 00 g.asc\n2001 05 01 01 g.asc\n";
    const std::string variableGrids = "[variable_grids]\n1\nscale.asc ScalingGrid_temperature 0 1\n0\n1\n";
    const OneRowBasin basin = Basin();
    std::vector<std::pair<std::string, std::string>> files = basin.Files();
    files.emplace_back("list.txt", list);
    files.emplace_back("g.asc", Grid("5"));
    files.emplace_back("scale.asc", scale);
    return meteotest::RunExampleBasin(basin.Control({s}) + variableGrids, files,
                                      {"--without", "output_interval", "--without", "variable_grids"});
}

}  // namespace

TEST(ScalingGridRun, FactorsInsideTheBasin)
{
    // (1, 13) lies outside the zone grid: its nodata factor is never used.
    const auto scaled = RunScaled(Grid("2", 1, 13, "-9999"));
    ASSERT_EQ(scaled->result.exitStatus, 0) << scaled->result.out;
    const auto cells = AsciiCells(*scaled, "out/temperature_20010501.0000");
    ASSERT_EQ(cells.size(), 20u);
    EXPECT_EQ(cells[0][0], 10.0);
    EXPECT_EQ(cells[19][19], 10.0);
    EXPECT_EQ(cells[0][12], -9999.0);

    // Inside the basin: the scaling grid's own check names the nodata
    // cell; the reader refuses a value that is no finite number first.
    const std::string own = "error in the scaling grid ScalingGrid_temperature (file scale.asc): the cell in row 7, "
                            "column 9 lies inside the basin but holds -9999; a scaling grid needs a finite factor "
                            "in every cell of the zone grid";
    struct Case {
        const char* name;
        std::string special;
        std::string message;
    };
    const Case cases[] = {
        {"nodata", "-9999", own},
        {"not finite", "nan",
         "error reading grid scale.asc: the value in row 7, column 9 is not a finite number (nan)"},
    };
    for (const Case& c : cases) {
        const auto run = RunScaled(Grid("2", 7, 9, c.special));
        EXPECT_EQ(run->result.exitStatus, 22) << c.name;
        EXPECT_TRUE(run->Logged(0, c.message)) << c.name << "\n" << run->result.out;
    }
}

}  // namespace scaling_grid_run_test
