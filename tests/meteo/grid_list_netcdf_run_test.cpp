// orvanvzo64 on a basin of 20 x 20 cells of 100 m with a grid list (method
// 9) whose rows name a netCDF file made by ncgen without a slice index:
// each row takes the slice whose time is the row's date, wherever it stands
// on the axis; a date the axis lacks stops the run naming the file, the row
// and the date.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "interpolation_step_support.h"
#include "meteo_test_support.h"

namespace grid_list_netcdf_run_test {

using meteotest::Section;
using steptest::AsciiCells;
using steptest::OneRowBasin;
using steptest::RunOneRow;

namespace {

// 2001-05-01 00:00 UTC in minutes since 1970-01-01 00:00 UTC.
constexpr long kFirstHour = 16477920;

OneRowBasin Basin()
{
    OneRowBasin b;
    b.rows = 20;
    b.columns = 20;
    b.cellSize = 100;
    b.oneZone = true;
    b.endHour = 3;
    return b;
}

Section GridListSection()
{
    Section s;
    s.method = "9";
    s.stationLines = {"list.txt"};
    s.methodLine = "8.916787e-5 0.0767528404 127 6e-6 0.098";
    s.limits = {"-99999", "-99999", "99999", "99999"};
    return s;
}

// Rows at 2001-05-01 00:00, 01:00, ... naming `grids`.
std::string List(const std::vector<std::string>& grids)
{
    std::string text = "grid list\nYYYY MM DD HH 100\nYYYY MM DD HH 0\nYYYY MM DD HH 0\nfiles\n";
    for (size_t h = 0; h < grids.size(); ++h) text += "2001 05 01 0" + std::to_string(h) + " " + grids[h] + "\n";
    return text;
}

// The bytes of pre.nc made by ncgen: pre(time, y, x) on the basin's cells
// (centres in "x" and "y", "y" falling), one slice per {hour, value}, all
// cells of a slice holding its value; the slices stored in the given order.
std::string NcgenFile(const std::vector<std::pair<int, double>>& slices)
{
    const testsupport::TempDir dir;
    std::string cdl = "netcdf pre {\ndimensions:\n  time = UNLIMITED ; x = 20 ; y = 20 ;\nvariables:\n"
                      "  double time(time) ;\n    time:units = \"minutes since 1970-01-01 00:00:00\" ;\n"
                      "  double x(x) ;\n  double y(y) ;\n  float pre(time, y, x) ;\n    pre:missing_value = -9999.f ;\n"
                      "data:\n  time = ";
    for (size_t k = 0; k < slices.size(); ++k) {
        cdl += (k > 0 ? ", " : "") + std::to_string(kFirstHour + 60L * slices[k].first);
    }
    cdl += " ;\n  x = ";
    for (int c = 0; c < 20; ++c) cdl += (c > 0 ? ", " : "") + std::to_string(100 * c + 50);
    cdl += " ;\n  y = ";
    for (int r = 0; r < 20; ++r) cdl += (r > 0 ? ", " : "") + std::to_string(1950 - 100 * r);
    cdl += " ;\n  pre = ";
    for (size_t k = 0; k < slices.size(); ++k) {
        for (int cell = 0; cell < 400; ++cell) {
            cdl += (k > 0 || cell > 0 ? ", " : "") + std::to_string(slices[k].second);
        }
    }
    cdl += " ;\n}\n";
    const std::string cdlPath = (dir.path() / "pre.cdl").string();
    const std::string ncPath = (dir.path() / "pre.nc").string();
    testsupport::WriteFile(cdlPath, cdl);
    const std::string command = "ncgen -o '" + ncPath + "' '" + cdlPath + "'";
    if (std::system(command.c_str()) != 0) return {};
    return testsupport::ReadFile(ncPath);
}

bool HaveNcgen() { return std::system("which ncgen > /dev/null 2>&1") == 0; }

// Every cell of the step's result grid.
void ExpectEveryCell(const meteotest::BasinProcess& run, int hour, double expected)
{
    const std::string file = "out/temperature_20010501.0" + std::to_string(hour) + "00";
    const auto cells = AsciiCells(run, file);
    ASSERT_EQ(cells.size(), 20u) << file;
    for (const auto& row : cells) {
        ASSERT_EQ(row.size(), 20u) << file;
        for (const double v : row) ASSERT_EQ(v, expected) << file;
    }
}

}  // namespace

TEST(GridListNetcdfRun, BareNameTakesTheSliceOfTheRowsDate)
{
    if (!HaveNcgen()) GTEST_SKIP() << "ncgen is not installed";
    // Stored out of order: the date picks the slice, not the position.
    const std::string nc = NcgenFile({{2, 3.0}, {0, 1.0}, {3, 4.0}, {1, 2.0}});
    ASSERT_FALSE(nc.empty());
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        std::vector<double> expected;  // per hour 0..3
    };
    const Case cases[] = {
        {"four dated rows", {"pre.nc", "pre.nc", "pre.nc", "pre.nc"}, {1, 2, 3, 4}},
        // "-9999" reads the last grid again: the slice of its row's date.
        {"no new grid", {"pre.nc", "pre.nc", "-9999", "pre.nc"}, {1, 2, 2, 4}},
        // An index in the reference still names the slice by position.
        {"an index wins", {"pre.nc", "pre.nc<pre>0", "pre.nc", "pre.nc<pre>1"}, {1, 3, 3, 1}},
    };
    for (const Case& c : cases) {
        const auto run = RunOneRow({GridListSection()}, Basin(), {{"list.txt", List(c.rows)}, {"pre.nc", nc}});
        ASSERT_EQ(run->result.exitStatus, 0) << c.name << "\n" << run->result.out;
        for (int hour = 0; hour < 4; ++hour) ExpectEveryCell(*run, hour, c.expected[static_cast<size_t>(hour)]);
    }
}

TEST(GridListNetcdfRun, DateTheAxisLacksStops)
{
    if (!HaveNcgen()) GTEST_SKIP() << "ncgen is not installed";
    const std::string nc = NcgenFile({{0, 1.0}, {1, 2.0}, {3, 4.0}});
    ASSERT_FALSE(nc.empty());
    const auto run = RunOneRow({GridListSection()}, Basin(),
                               {{"list.txt", List({"pre.nc", "pre.nc", "pre.nc", "pre.nc"})}, {"pre.nc", nc}});
    EXPECT_EQ(run->result.exitStatus, 26) << run->result.out;
    EXPECT_TRUE(run->Logged(0, "netCDF file pre.nc: its time axis (3 values, minutes since 1970-01-01 00:00 UTC) "
                               "holds no slice of 2001-05-01 02:00\ngrid list list.txt, row \"2001 05 01 02 pre.nc\""))
        << run->result.out;
    // The steps before it were read from their own slices.
    ExpectEveryCell(*run, 1, 2.0);
}

// The netCDF library work is a module the program loads at its first
// netCDF read. A copy of the program whose run path leads nowhere, with no
// module beside it, stops there with code 26, naming the module and what
// the loader said; the same copy with the module beside it reads as the
// program does.
TEST(GridListNetcdfRun, WithoutTheNetcdfModuleTheFirstReadStops)
{
    if (!HaveNcgen()) GTEST_SKIP() << "ncgen is not installed";
    const std::string nc = NcgenFile({{0, 1.0}, {1, 2.0}, {2, 3.0}, {3, 4.0}});
    ASSERT_FALSE(nc.empty());
    const auto run = RunOneRow({GridListSection()}, Basin(),
                               {{"list.txt", List({"pre.nc", "pre.nc", "pre.nc", "pre.nc"})}, {"pre.nc", nc}});
    ASSERT_EQ(run->result.exitStatus, 0) << run->result.out;

    // The run path starts with the build's folder of programs, a string of
    // its own in the program's dynamic strings (clang adds its own folder
    // after a ":"): in the copy it leads to a folder of as many characters
    // that does not exist.
    const std::filesystem::path program = testsupport::ProgramPath("orvanvzo64");
    std::string bytes = testsupport::ReadFile(program);
    const std::string folder = program.parent_path().string();
    size_t at = std::string::npos;
    for (const char end : {'\0', ':'}) {
        if (at == std::string::npos) at = bytes.find(std::string(1, '\0') + folder + std::string(1, end));
    }
    ASSERT_NE(at, std::string::npos) << "no run path " << folder << " in the program";
    bytes.replace(at + 2, folder.size() - 1, std::string(folder.size() - 1, 'z'));
    const std::filesystem::path copies = run->dir.path() / "copies";
    std::filesystem::create_directory(copies);
    const std::filesystem::path copy = copies / "orvanvzo64";
    testsupport::WriteFile(copy, bytes);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    const auto runCopy = [&] {
        std::filesystem::remove_all(run->dir.path() / "out");
        std::filesystem::create_directory(run->dir.path() / "out");
        return testsupport::RunProcess(copy.string(), {"basin.ctl"}, run->dir.path());
    };

    const testsupport::ProcessResult stopped = runCopy();
    EXPECT_EQ(stopped.exitStatus, 26) << stopped.out << stopped.err;
    const std::string diag = testsupport::ReadFile(run->dir.file("Orvan_Diag.xml"));
    EXPECT_NE(diag.find("the netCDF grids need liborvan_netcdf.so, which cannot be loaded: "), std::string::npos)
        << diag;

    std::filesystem::copy_file(program.parent_path() / "liborvan_netcdf.so", copies / "liborvan_netcdf.so");
    const testsupport::ProcessResult read = runCopy();
    EXPECT_EQ(read.exitStatus, 0) << read.out << read.err;
    ExpectEveryCell(*run, 3, 4.0);
}

}  // namespace grid_list_netcdf_run_test
