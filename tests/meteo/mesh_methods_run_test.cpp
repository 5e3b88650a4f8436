// orvanvzo64 on a basin of 20 x 20 cells of 100 m (lower-left corner 0/0,
// one zone) with a 3 x 3 station mesh at x, y in {0, 1000, 2000}: bilinear
// and spline interpolation, the mesh faults, dated grid lists; and on the
// one-row basin the result limits and the scenarios.
#include <gtest/gtest.h>

#include <netcdf>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "interpolation_step_support.h"
#include "meteo_test_support.h"

namespace mesh_methods_run_test {

using meteotest::Section;
using steptest::AsciiCells;
using steptest::AsciiRow;
using steptest::OneRowBasin;
using steptest::RunOneRow;
using steptest::StationText;

namespace {

// Writes station lists, grids or a netCDF file for one section, runs the program through RunOneRow
// and compares its output grids, log and exit status with values worked out here. MeshBasin, Mesh
// and ValuesOf build the input from simple fields whose value at a cell is known in closed form,
// and ExpectCells checks a whole output grid against such a field. Rows and columns count from 1
// with row 1 in the north, while the stations are listed from the south and the cells read back
// are indexed from 0. Tests that read grids check the exit status first.
OneRowBasin MeshBasin()
{
    OneRowBasin b;
    b.rows = 20;
    b.columns = 20;
    b.cellSize = 100;
    b.oneZone = true;
    return b;
}

// Lower-left corner of a cell [m].
double CellX(int column) { return (column - 1) * 100.0; }
// y falls as the row number grows: row 1 gives 1900, row 20 gives 0.
double CellY(int row) { return (20 - row) * 100.0; }

// The nine mesh stations {x, y, altitude} (by rows from the south), with
// `extra` appended.
std::vector<std::vector<double>> Mesh(const std::vector<std::vector<double>>& extra = {})
{
    std::vector<std::vector<double>> stations;
    for (double y : {0.0, 1000.0, 2000.0}) {
        for (double x : {0.0, 1000.0, 2000.0}) stations.push_back({x, y, 0});
    }
    // Extra stations go to the end so that the indexes of the nine mesh stations stay valid, such
    // as 4 for (1000, 1000).
    stations.insert(stations.end(), extra.begin(), extra.end());
    return stations;
}

// The values keep the order of the stations, which pairs each value with its column in the station
// text. The altitude s[2] has no influence.
std::vector<double> ValuesOf(const std::vector<std::vector<double>>& stations, double (*f)(double x, double y))
{
    std::vector<double> values;
    for (const auto& s : stations) values.push_back(f(s[0], s[1]));
    return values;
}

// Bilinear interpolation reproduces a field linear in x and y exactly, so the field itself is the
// expected value at a cell. At cell corners it gives whole numbers, which the four written
// decimals hold without loss.
double Sum(double x, double y) { return (x + y) / 100.0; }
// Depends on x alone, so a result shows directly which x a cell was evaluated at.
double East(double x, double) { return x / 100.0; }
// A constant change per metre of altitude: interpolating it gives -0.005 at each cell, and only
// the elevation makes the result vary.
double Gradient(double, double) { return -0.005; }

// Every cell against expected(row, column) within `tolerance` (the grids
// are written with four decimals).
template <typename Expected>
void ExpectCells(const meteotest::BasinProcess& run, const std::string& file, Expected expected,
                 double tolerance = 1e-9)
{
    const auto cells = AsciiCells(run, file);
    // A failed ASSERT leaves only this helper, before an index could run out of range; the calling
    // test carries on after it.
    ASSERT_EQ(cells.size(), 20u) << file;
    for (int r = 1; r <= 20; ++r) {
        ASSERT_EQ(cells[static_cast<size_t>(r - 1)].size(), 20u) << file;
        for (int c = 1; c <= 20; ++c) {
            // The callback gets row and column counted from 1, the cells are indexed from 0, hence
            // the shift by one below.
            const double want = expected(r, c);
            EXPECT_NEAR(cells[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)], want, tolerance)
                << file << " row " << r << " column " << c;
        }
    }
}

}  // namespace

// Two time steps on the same mesh: the first has a value at each station, the second lacks the
// centre, which is a corner of all four mesh squares. That one gap turns the whole second grid
// over to IDW.
TEST(MeshMethodsRun, BilinearMeshAndIdwForAMissingCorner)
{
    Section s;
    s.method = "5";
    const auto stations = Mesh();
    std::vector<double> values = ValuesOf(stations, Sum);
    std::vector<double> withoutCentre = values;
    withoutCentre[4] = -99999;  // (1000, 1000)
    const auto run = RunOneRow({s}, MeshBasin(), {{"stations.txt", StationText(stations, {values, withoutCentre})}});
    ASSERT_EQ(run->result.exitStatus, 0) << run->result.out;
    EXPECT_TRUE(run->Logged(4, "calculating average horizontal and vertical distance to the next station..."));
    EXPECT_TRUE(run->Logged(4, "avg. horizontal distance: 1000 m"));
    EXPECT_TRUE(run->Logged(4, "avg. vertical   distance: 1000 m"));
    EXPECT_TRUE(run->Logged(4, "choosing look-up-stations..." + std::string(20, '.')));

    ExpectCells(*run, "out/temperature_20010501.0000", [](int r, int c) { return Sum(CellX(c), CellY(r)); });
    // Indexes 14 and 5 are row 15 and column 6: x = 5 * 100 = 500, y = (20 - 15) * 100 = 500, and
    // (500 + 500) / 100 = 10.
    EXPECT_EQ(AsciiCells(*run, "out/temperature_20010501.0000")[14][5], 10.0) << "the cell at (500, 500)";
    // Every mesh cell shares the missing corner: IDW (weight 2) of the other
    // eight stations.
    ExpectCells(*run, "out/temperature_20010501.0100", [&](int r, int c) {
        double weights = 0.0;
        double sum = 0.0;
        for (size_t k = 0; k < stations.size(); ++k) {
            if (k == 4) continue;
            const double dx = stations[k][0] - CellX(c);
            const double dy = stations[k][1] - CellY(r);
            // A cell lying on a station has distance 0; its squared distance is taken as 1, which
            // gives weight 1 instead of a division by zero. At (0, 0) the nearest other stations
            // weigh 1e-6, so the result comes close to the station's value without being set to
            // it.
            const double d2 = dx * dx + dy * dy == 0.0 ? 1.0 : dx * dx + dy * dy;
            weights += 1.0 / d2;
            sum += values[k] / d2;
        }
        // These quotients have no short decimal form. Rounding to four decimals moves them by up
        // to 5e-5, hence the wider tolerance given to this call.
        return sum / weights;
    }, 5.1e-5);
}

// Method 6 interpolates both files over the mesh and adds the second, multiplied by the cell's
// elevation, to the first. The value field therefore goes into the first file and the change per
// metre into the second.
TEST(MeshMethodsRun, BilinearGradientsAndResiduals)
{
    Section s;
    s.method = "6";
    s.stationLines = {"gradients.txt", "residuals.txt"};
    const auto stations = Mesh();
    const std::vector<double> values = ValuesOf(stations, Sum);
    const std::vector<double> residuals = ValuesOf(stations, Gradient);
    const OneRowBasin basin = MeshBasin();
    const auto run = RunOneRow({s}, basin,
                               {{"gradients.txt", StationText(stations, {values, values})},
                                {"residuals.txt", StationText(stations, {residuals, residuals})}});
    ASSERT_EQ(run->result.exitStatus, 0) << run->result.out;
    ExpectCells(*run, "out/temperature_20010501.0000", [&](int r, int c) {
        // An elevation of 400 m would take 2.0 off the value at sea level. The default tolerance
        // of 1e-9 holds only while this product fits into four decimals, which matters when the
        // elevations or the -0.005 are changed.
        return Sum(CellX(c), CellY(r)) - 0.005 * OneRowBasin::Elevation(basin, r, c);
    });
}

// Unlike the bilinear method, which gives the value at the cell's lower-left corner, the spline is
// evaluated half a cell further east. The field East makes this shift visible as 0.5.
TEST(MeshMethodsRun, SplineValueAtTheMiddleOfItsColumn)
{
    Section s;
    s.method = "7";
    const auto stations = Mesh();
    const std::vector<double> values = ValuesOf(stations, East);
    const auto run = RunOneRow({s}, MeshBasin(), {{"stations.txt", StationText(stations, {values, values})}});
    ASSERT_EQ(run->result.exitStatus, 0) << run->result.out;
    ExpectCells(*run, "out/temperature_20010501.0000", [](int, int c) { return (CellX(c) + 50.0) / 100.0; });
    const auto cells = AsciiCells(*run, "out/temperature_20010501.0000");
    // Column 1 starts at x = 0 and is evaluated at 50, giving 0.5; column 20 starts at 1900 and is
    // evaluated at 1950, giving 19.5, still inside the mesh that ends at 2000.
    EXPECT_EQ(cells[0][0], 0.5);
    EXPECT_EQ(cells[0][19], 19.5);
}

TEST(MeshMethodsRun, ColumnsOfDifferentLengths)
{
    Section s;
    s.method = "7";
    // The tenth station makes the column at x = 2000 four stations long while the other two have
    // three, which breaks the rule of equal columns.
    const auto stations = Mesh({{2000, 3000, 0}});
    const std::vector<double> values = ValuesOf(stations, East);
    const auto run = RunOneRow({s}, MeshBasin(), {{"stations.txt", StationText(stations, {values, values})}});
    EXPECT_EQ(run->result.exitStatus, 70);
    EXPECT_TRUE(run->Logged(0, "Error converting the station coordinates into a grid:\nThe actual version of Orvan-NRX "
                               "accepts only station meshs\nwith an equal number of more or less equally spaced "
                               "stations\nin each column, whereas the total number of both, rows \nand columns, are "
                               "each virtually unlimited\n"));
}

namespace {

// A 20 x 20 grid of the mesh basin whose cells are base + row + column / 100.
std::string ListedGrid(double base, bool hole = false)
{
    // Size, corner and cell size agree with MeshBasin, so a listed cell falls on the model cell of
    // the same row and column.
    std::string text = "ncols 20\nnrows 20\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n";
    for (int r = 1; r <= 20; ++r) {
        for (int c = 1; c <= 20; ++c) {
            // The value names its own cell, so a shifted or flipped grid shows up: with base 100,
            // row 7 and column 9 give 107.09. The hole replaces exactly that cell by the nodata
            // value of the header.
            const double v = hole && r == 7 && c == 9 ? -9999.0 : base + r + c / 100.0;
            if (c > 1) text += ' ';
            text += std::to_string(v);
        }
        text += "\n";
    }
    return text;
}

Section GridListSection()
{
    Section s;
    s.method = "9";
    s.stationLines = {"list.txt"};
    s.methodLine = "8.916787e-5 0.0767528404 127 6e-6 0.098";
    // Limits wide enough that grid values such as 320.2 pass unclipped. The first two are the
    // lower bounds, the last two the upper ones.
    s.limits = {"-99999", "-99999", "99999", "99999"};
    return s;
}

std::string List(const std::vector<std::string>& grids)
{
    std::string text = "grid list\nYYYY MM DD HH 100\nYYYY MM DD HH 0\nYYYY MM DD HH 0\nfiles\n";
    for (size_t h = 0; h < grids.size(); ++h) {
        // The hour is this literal 0 followed by the index, so entry 3 becomes "03". The list can
        // hold ten grids at most: index 10 would be written as "010".
        text += "2001 05 01 0";
        text += std::to_string(h);
        text += ' ';
        text += grids[h];
        text += '\n';
    }
    return text;
}

}  // namespace

TEST(MeshMethodsRun, DatedGridList)
{
    OneRowBasin basin = MeshBasin();
    // Hours 0 to 3 are four steps, one for each list entry.
    basin.endHour = 3;
    const auto run = RunOneRow({GridListSection()}, basin,
                               {{"list.txt", List({"g0.asc", "g1.asc", "-9999", "g3.asc"})},
                                {"g0.asc", ListedGrid(0.0)},
                                {"g1.asc", ListedGrid(100.0, true)},
                                {"g3.asc", ListedGrid(300.0)}});
    ASSERT_EQ(run->result.exitStatus, 0) << run->result.out;
    // The inner lambda holds base by value because it is called after the outer one has returned
    // and its parameter is gone.
    const auto listed = [](double base) { return [base](int r, int c) { return base + r + c / 100.0; }; };
    ExpectCells(*run, "out/temperature_20010501.0000", listed(0.0));
    ExpectCells(*run, "out/temperature_20010501.0300", listed(300.0));
    // The hole at (7, 9) takes a value of its neighbours.
    for (const char* file : {"out/temperature_20010501.0100", "out/temperature_20010501.0200"}) {
        const auto cells = AsciiCells(*run, file);
        ASSERT_EQ(cells.size(), 20u);
        // Cell (1, 1) is 100 + 1 + 0.01 and cell (20, 20) is 100 + 20 + 0.20, so both hours show
        // the grid with base 100.
        EXPECT_EQ(cells[0][0], 101.01) << file;
        EXPECT_EQ(cells[19][19], 120.2) << file;
        // The neighbours of (7, 9) span rows 6 to 8 and columns 8 to 10, from 100 + 6 + 0.08 =
        // 106.08 to 100 + 8 + 0.10 = 108.10. The bounds leave open which neighbour the filling
        // takes.
        EXPECT_GE(cells[6][8], 106.08) << file;
        EXPECT_LE(cells[6][8], 108.1) << file;
    }
    EXPECT_EQ(testsupport::ReadFile(run->dir.file("out/temperature_20010501.0100")),
              testsupport::ReadFile(run->dir.file("out/temperature_20010501.0200")))
        << "\"-9999\" reads the last grid again";
}

// A 20 x 20 grid of nodata but for `valid` cells {row, column} holding 5.
std::string SparseGrid(const std::vector<std::pair<int, int>>& valid)
{
    std::string text = "ncols 20\nnrows 20\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n";
    for (int r = 1; r <= 20; ++r) {
        for (int c = 1; c <= 20; ++c) {
            // The list names cells as {row, column} counted from 1; an empty list gives a grid
            // made of nodata only.
            const bool given = std::find(valid.begin(), valid.end(), std::pair{r, c}) != valid.end();
            text += c > 1 ? " " : "";
            text += given ? "5" : "-9999";
        }
        text += "\n";
    }
    return text;
}

// Two steps show both sides of the filling: a grid with a single value is filled as far as the
// search reaches, a grid with none ends the run.
TEST(MeshMethodsRun, ListedGridWithoutAnyValueStops)
{
    // The second step's grid holds no value: nothing to fill from.
    const auto run = RunOneRow({GridListSection()}, MeshBasin(),
                               {{"list.txt", List({"one.asc", "empty.asc"})},
                                {"one.asc", SparseGrid({{1, 1}})},
                                {"empty.asc", SparseGrid({})}});
    EXPECT_EQ(run->result.exitStatus, 25) << run->result.out;
    EXPECT_TRUE(run->Logged(0, "In empty.asc every cell of the zone grid (400) holds nodata: no value to fill the "
                               "holes from (input temperature, 1.5.2001 01:00)"));
    // Partial holes keep their filling: the cells the search reaches from
    // the one value take it, the others 0, counted in one warning.
    const auto cells = AsciiCells(*run, "out/temperature_20010501.0000");
    // The run stops at the second step, but the grid of the first step has been written by then
    // and can still be checked.
    ASSERT_EQ(cells.size(), 20u);
    int zeros = 0;
    // The zeros are counted in the output and then expected in the warning. The test thus demands
    // that grid and message agree without fixing the exact shape of the area the search reaches.
    for (const auto& row : cells) zeros += static_cast<int>(std::count(row.begin(), row.end(), 0.0));
    EXPECT_EQ(cells[0][0], 5.0);
    // The diagonal neighbour takes the 5 of cell (1, 1); cell (20, 20) is 19 rows and columns
    // away, beyond the 10 cells of the search, and becomes 0.
    EXPECT_EQ(cells[1][1], 5.0);
    EXPECT_EQ(cells[19][19], 0.0);
    EXPECT_EQ(run->Count(2, "In one.asc: " + std::to_string(zeros) +
                                " nodata values without a valid cell within 10 cells set to 0"),
              1);
}

// The bytes of a netCDF file holding tmp(time, yc, xc) of the mesh basin's
// 20 x 20 cells, all 7, with coordinate variables xc and yc (cell centres).
std::string NetcdfOnOtherDimensionNames()
{
    // The file is only built here and handed on as bytes, because RunOneRow takes its input files
    // as name and content.
    const testsupport::TempDir dir;
    const std::string path = (dir.path() / "t.nc").string();
    netCDF::NcFile f(path, netCDF::NcFile::replace, netCDF::NcFile::nc4);
    const netCDF::NcDim t = f.addDim("time", 1);
    const netCDF::NcDim y = f.addDim("yc", 20);
    const netCDF::NcDim x = f.addDim("xc", 20);
    std::vector<double> centres(20);
    for (size_t k = 0; k < centres.size(); ++k) centres[k] = 100.0 * static_cast<double>(k) + 50.0;
    f.addVar("xc", netCDF::ncDouble, x).putVar(centres.data());
    f.addVar("yc", netCDF::ncDouble, y).putVar(centres.data());
    // putVar gets a bare pointer and writes the whole variable, so the vector must hold 1 * 20 *
    // 20 = 400 values.
    const std::vector<double> values(400, 7.0);
    f.addVar("tmp", netCDF::ncDouble, {t, y, x}).putVar(values.data());
    // The data are sure to be in the file only after closing; reading it earlier could return an
    // incomplete file.
    f.close();
    return testsupport::ReadFile(path);
}

TEST(MeshMethodsRun, NetcdfListedGridOnOtherDimensionNames)
{
    // Columns and rows come only from "x" and "y": the file is refused,
    // not read as zeros.
    const auto run = RunOneRow({GridListSection()}, MeshBasin(),
                               {{"list.txt", List({"t.nc<tmp>0", "t.nc<tmp>0"})}, {"t.nc", NetcdfOnOtherDimensionNames()}});
    // The grid has the right 20 x 20 size, so the names of its dimensions are the only reason for
    // the refusal, and the message lists them in the file's order.
    EXPECT_EQ(run->result.exitStatus, 22) << run->result.out;
    EXPECT_TRUE(run->Logged(0, "netCDF file \"t.nc\", variable \"tmp\": its dimensions are (time, yc, xc); a grid "
                               "needs the spatial dimensions \"x\" (columns) and \"y\" (rows) after the time or "
                               "level dimension"));
}

// "-9999" repeats the last grid, but at the first step there is none to repeat. The valid grid
// listed for the second hour does not help.
TEST(MeshMethodsRun, GridListStartingWithNoGrid)
{
    const auto run = RunOneRow({GridListSection()}, MeshBasin(),
                               {{"list.txt", List({"-9999", "g1.asc"})}, {"g1.asc", ListedGrid(100.0)}});
    EXPECT_EQ(run->result.exitStatus, 26);
    EXPECT_TRUE(run->Logged(0, "interpolation method 9 (read from grid) no valid grid name was found (-9999 as input) "
                               "and no last valid grid name present (i.e., simulation starts, when input list file "
                               "contains -9999 only)"));
    // The log names the full code, the process status keeps only its lowest eight bits: 1050 - 4 *
    // 256 = 26, the status checked above.
    EXPECT_TRUE(run->Logged(0, "Program aborted with exit code 1050"));
}

// Back on the default one-row basin, with a station of value 10 at x = 0 and one of 20 at x =
// 1000. The three cases change the same interpolated row by adding, multiplying or clipping.
TEST(MeshMethodsRun, ScenariosAndLimits)
{
    struct Case {
        std::string name;
        std::vector<std::string> limits;
        std::string scenarios;
        std::string row;
    };
    // Twelve equal values, one for each month, so the result does not depend on the month of the
    // run.
    const std::string months = " 2 2 2 2 2 2 2 2 2 2 2 2\n";
    const std::vector<std::string> open{"-99999", "-99999", "99999", "99999"};
    // The unchanged row is 10, 11, 15, 19, 20. Adding 2 gives 12, 13, 17, 21, 22; multiplying by 2
    // gives 20, 22, 30, 38, 40; limits of 12 and 18 lift the first two cells, lower the last two
    // and leave 15 alone.
    const std::vector<Case> cases{
        {"added", open, "1 SzenUse\n1 SzenMeth\n1 SzenNum\n0 0" + months, "12\t13\t17\t21\t22"},
        {"multiplied", open, "1 SzenUse\n2 SzenMeth\n1 SzenNum\n0 0" + months, "20\t22\t30\t38\t40"},
        {"limits", {"12", "12", "18", "18"}, "0 SzenUse\n", "12\t12\t15\t18\t18"},
    };
    for (const Case& c : cases) {
        Section s;
        s.limits = c.limits;
        s.scenarios = c.scenarios;
        const auto stations = StationText({{0, 0, 0}, {1000, 0, 0}}, {{10, 20}, {10, 20}});
        const auto run = RunOneRow({s}, OneRowBasin{}, {{"stations.txt", stations}});
        ASSERT_EQ(run->result.exitStatus, 0) << c.name << "\n" << run->result.out;
        // Compared as text, so the tabs and the number format count as well as the values.
        EXPECT_EQ(AsciiRow(*run, "out/temperature_20010501.0000"), c.row) << c.name;
        // The scenario block opens with its switch, 1 or 0; with 1 the log line of the step
        // carries the extra words.
        const bool scenarios = c.scenarios.starts_with("1");
        EXPECT_EQ(run->Count(4, meteotest::StepLine("temperature", 0) + (scenarios ? "using scenarios!" : "")), 1)
            << c.name;
    }
}

}  // namespace mesh_methods_run_test
