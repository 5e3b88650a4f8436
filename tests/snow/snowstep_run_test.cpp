// orvanvzo64 on the example basin with snow on (method 1, DDF 3, CWH 0.1):
// a snow cover of 100 mm read from state grids melts under a constant 5 degC
// without precipitation for 20 hourly steps; the statistics rows and the
// storage grids written at the end as a hydrologist sees them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

using testsupport::ProcessResult;
using testsupport::ProgramPath;
using testsupport::RunProcess;
using testsupport::TempDir;

namespace {

void Replace(std::string& text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// Station file of the example basin's three stations with one value for all
// 48 hours.
std::string ConstantStations(const std::string& value)
{
    std::string t =
        "constant\nYYYY MM DD HH 480 530 505\nYYYY MM DD HH 3500050 3500750 3500400\n"
        "YYYY MM DD HH 5500050 5500550 5500300\nValley Ridge Middle\n";
    for (int hour = 0; hour < 48; ++hour) {
        char row[80];
        std::snprintf(row, sizeof row, "2020 01 %02d %02d", 1 + hour / 24, hour % 24);
        t += std::string(row) + " " + value + " " + value + " " + value + "\n";
    }
    return t;
}

// An ASCII grid of the basin with `value` in every cell of the zone grid
// and nodata outside.
std::string StateGrid(const std::string& zoneGrid, const std::string& value)
{
    std::istringstream in(zoneGrid);
    std::string line, t;
    for (int i = 0; i < 6 && std::getline(in, line); ++i) t += line + "\n";
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        while (words >> word) t += (word == "-9999" ? word : value) + " ";
        t += "\n";
    }
    return t;
}

// The last column (the mean over all zones) of every data row.
std::vector<double> Means(const std::string& path)
{
    std::vector<double> means;
    const auto lines = testsupport::ReadLines(path);
    for (size_t i = 3; i < lines.size(); ++i) {
        std::istringstream words(lines[i]);
        std::string word, last;
        while (words >> word) last = word;
        if (!last.empty()) means.push_back(std::stod(last));
    }
    return means;
}

// The cell values (not nodata) of a binary single-precision grid: a header
// of 12 values (ncols, nrows, corner, cell size, nodata, ...), then the rows.
std::vector<double> CellValues(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<float> all;
    float v = 0.0f;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v)) all.push_back(v);
    std::vector<double> values;
    for (size_t i = 12; i < all.size(); ++i) {
        if (all[i] != -9999.0f) values.push_back(all[i]);
    }
    return values;
}

TEST(SnowStepRun, DegreeDayMeltFromStateGrids)
{
    TempDir dir;
    const ProcessResult made = RunProcess(ProgramPath("make_example_basin"),
                                          {dir.path().string(), "--meteo", "--module", "snow_model=1"}, dir.path());
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    std::string control = testsupport::ReadFile(dir.file("basin.ctl"));
    Replace(control, "23      end hour", "19      end hour");
    Replace(control, "2       end day", "1       end day");
    Replace(control, "0       readgrid: 1 reads the snow state grids", "1       readgrid");
    for (const char* name : {"snowsolid", "snowliquid"}) {
        Replace(control, std::string(name) + ".grd name of the grid\n0       write code (0: not written)",
                std::string(name) + ".asc\n3       write code: at the end");
    }
    for (const char* name : {"snowtotal", "snowdays", "snowage"}) {
        Replace(control, std::string(name) + ".grd name of the grid", std::string(name) + ".asc");
    }
    testsupport::WriteFile(dir.file("basin.ctl"), control);
    testsupport::WriteFile(dir.file("stations.txt"), ConstantStations("5.00"));
    testsupport::WriteFile(dir.file("precipitation.txt"), ConstantStations("0.00"));
    const std::string zones = testsupport::ReadFile(dir.file("zone.asc"));
    testsupport::WriteFile(dir.file("snowsolid.asc"), StateGrid(zones, "100"));
    testsupport::WriteFile(dir.file("snowliquid.asc"), StateGrid(zones, "0"));
    testsupport::WriteFile(dir.file("snowtotal.asc"), StateGrid(zones, "100"));
    testsupport::WriteFile(dir.file("snowdays.asc"), StateGrid(zones, "0"));
    testsupport::WriteFile(dir.file("snowage.asc"), StateGrid(zones, "0"));

    const ProcessResult run = RunProcess(ProgramPath("orvanvzo64"), {"basin.ctl"}, dir.path());
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;

    const std::vector<double> outflow = Means(dir.file("out/snowoutflow.stat"));
    ASSERT_EQ(outflow.size(), 20u);
    for (int k = 0; k < 14; ++k) EXPECT_EQ(outflow[k], 0.0) << "row " << k + 1;
    EXPECT_NEAR(outflow[14], 0.3125, 1e-9);
    for (int k = 15; k < 20; ++k) EXPECT_NEAR(outflow[k], 0.6875, 1e-9) << "row " << k + 1;
    const std::vector<double> melt = Means(dir.file("out/meltonly.stat"));
    ASSERT_EQ(melt.size(), 20u);
    for (int k = 0; k < 14; ++k) EXPECT_EQ(melt[k], 0.0) << "row " << k + 1;
    for (int k = 14; k < 20; ++k) EXPECT_NEAR(melt[k], 0.625, 1e-9) << "row " << k + 1;
    EXPECT_NEAR(Means(dir.file("out/snowstorage.stat")).back(), 96.25, 1e-9);
    EXPECT_NEAR(Means(dir.file("out/snowdays.stat")).back(), 0.042, 1e-9);
    EXPECT_NEAR(Means(dir.file("out/snowage.stat")).back(), 0.833, 1e-9);
    EXPECT_NEAR(Means(dir.file("out/albedo.stat")).back(), 0.832, 1e-9);

    const std::vector<double> solid = CellValues(dir.file("out/snowsolid.asc"));
    const std::vector<double> liquid = CellValues(dir.file("out/snowliquid.asc"));
    ASSERT_EQ(solid.size(), 24u);  // the basin's cells
    ASSERT_EQ(solid.size(), liquid.size());
    for (double v : solid) EXPECT_NEAR(v, 87.5, 1e-6);
    for (double v : liquid) EXPECT_NEAR(v, 8.75, 1e-6);
}

}  // namespace
