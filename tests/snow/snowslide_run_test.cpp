// orvanvzo64 with snow slides (method 8) on a 3 x 3 slope of 100 m cells:
// elevation 2000 - 100 row - column, slope 40 deg, every slide share to the
// next row, 100 mm of solid snow read from state grids, one hourly step at
// -5 degC without precipitation. Checked: the storage and slide grids the
// run writes and the slide statistics, as a hydrologist reads them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "tests/snow/snow_run_support.h"
#include "tests/snow/snow_section.h"
#include "tests/support/test_support.h"

namespace snowslide_run_test {

using testsupport::ProcessResult;
using testsupport::ProgramPath;
using testsupport::RunProcess;
using testsupport::TempDir;

namespace {

using snowruns::Replace;
using snowruns::ConstantStations;
using snowruns::Means;

// An ASCII grid of 3 x 3 cells of 100 m; value(row, column), rows from 1 at
// the top.
template <typename Value>
std::string Grid3x3(Value value)
{
    std::ostringstream t;
    // The header takes six lines and the loops then write the top row first, so row 1 of
    // value(row, column) is the northern edge.
    t << "ncols 3\nnrows 3\nxllcorner 3500000\nyllcorner 5500000\ncellsize 100\nNODATA_value -9999\n";
    for (int r = 1; r <= 3; ++r) {
        for (int c = 1; c <= 3; ++c) t << value(r, c) << (c < 3 ? " " : "\n");
    }
    return t.str();
}

std::string Constant3x3(double v)
{
    return Grid3x3([v](int, int) { return v; });
}

// The cells of a binary double grid (12 header values, then the rows).
std::vector<double> Cells(const std::string& path)
{
    // A file that cannot be opened fails the first read, leaves the vector empty and gives an
    // empty result; the size check in ExpectRows then reports it.
    std::ifstream in(path, std::ios::binary);
    std::vector<double> all;
    double v = 0.0;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v)) all.push_back(v);
    // Keeps begin() + 12 inside the vector. A full 3 x 3 grid holds 21 doubles, so 9 cells remain
    // after the header.
    if (all.size() < 12) return {};
    return std::vector<double>(all.begin() + 12, all.end());
}

struct SlideRun {
    TempDir dir;
    ProcessResult run;

    // withMaxDeposition: "max_deposition" given as a standard grid of 1000.
    SlideRun(bool withMaxDeposition, double minSlideSlope)
    {
        const ProcessResult made = RunProcess(ProgramPath("make_example_basin"),
                                              {dir.path().string(), "--meteo", "--module", "snow_model=1"},
                                              dir.path());
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_EQ(made.exitStatus, 0) << made.err;
        std::string control = testsupport::ReadFile(dir.file("basin.ctl"));
        Replace(control, "DefaultOutputDirectory = out/", "DefaultOutputDirectory = out/\nWriteDoubleGrids = 1");
        // Together with the end day below, this cuts the run to a single hourly step, which is why
        // Statistic expects exactly one row.
        Replace(control, "23      end hour", "0       end hour");
        Replace(control, "2       end day", "1       end day");
        std::string standard = "zone.asc zonegrid_soilmodel 0\nslope.asc slope_angle 0\n"
                               "sf1.asc slidefraction1 0\nsf2.asc slidefraction2 0\n"
                               "sf3.asc slidefraction3 0\nsf4.asc slidefraction4 0\n";
        if (withMaxDeposition) standard += "maxdep.asc max_deposition 0\n";
        // The count must match the lines listed in standard: the four existing grids plus slope
        // and four fractions make 9, and max_deposition makes 10.
        Replace(control, "4       number of standard grids", withMaxDeposition ? "10 standard grids" : "9 standard grids");
        Replace(control, "zone.asc zonegrid_soilmodel 0\n", standard);
        Replace(control, "1       method (1: temperature index)", "8       method: temperature index with slides");
        // Only the total storage also gets a write code here; the loop below changes just the
        // names of the other state grids. Inputs lie in the run directory and results in out/, so
        // the same name does not collide.
        Replace(control, "snowtotal.grd name of the grid\n0       write code (0: not written)",
                "snowtotal.asc\n3       write code: at the end");
        for (const char* name : {"snowsolid", "snowliquid", "snowdays", "snowage"}) {
            Replace(control, std::string(name) + ".grd name of the grid", std::string(name) + ".asc");
        }
        // Slide grids written at the end; method 8 makes no snow temperatures.
        snowtests::SnowSection block;
        block.writeCode = "3";
        char slope[32];
        std::snprintf(slope, sizeof slope, "%g", minSlideSlope);
        block.minSlideSlope = slope;
        block.slideMassFrac = "0.5";
        Replace(control, "0       readgrid: 1 reads the snow state grids", "1       readgrid\n" + block.ExtraBlockText());
        testsupport::WriteFile(dir.file("basin.ctl"), control);
        testsupport::WriteFile(dir.file("stations.txt"), ConstantStations("-5.00"));
        testsupport::WriteFile(dir.file("precipitation.txt"), ConstantStations("0.00"));

        testsupport::WriteFile(dir.file("zone.asc"), Constant3x3(1));
        // Each row lies 100 m below the one above, and the column term gives every cell its own
        // elevation, from 1899 at the top left to 1697 at the bottom right.
        testsupport::WriteFile(dir.file("dem.asc"), Grid3x3([](int r, int c) { return 2000 - 100 * r - c; }));
        testsupport::WriteFile(dir.file("river_links.asc"), Constant3x3(0));
        testsupport::WriteFile(dir.file("regions.asc"), Constant3x3(1));
        testsupport::WriteFile(dir.file("landuse.asc"), Constant3x3(1));
        // 40 lies between the two minimum slide slopes the tests pass, 30 and 45, so that argument
        // alone decides whether snow moves.
        testsupport::WriteFile(dir.file("slope.asc"), Constant3x3(40));
        for (const char* f : {"sf1.asc", "sf2.asc", "sf3.asc"}) testsupport::WriteFile(dir.file(f), Constant3x3(0));
        testsupport::WriteFile(dir.file("sf4.asc"), Constant3x3(1));
        if (withMaxDeposition) testsupport::WriteFile(dir.file("maxdep.asc"), Constant3x3(1000));
        testsupport::WriteFile(dir.file("snowsolid.asc"), Constant3x3(100));
        testsupport::WriteFile(dir.file("snowliquid.asc"), Constant3x3(0));
        // Kept equal to solid plus liquid, 100 + 0.
        testsupport::WriteFile(dir.file("snowtotal.asc"), Constant3x3(100));
        testsupport::WriteFile(dir.file("snowdays.asc"), Constant3x3(0));
        testsupport::WriteFile(dir.file("snowage.asc"), Constant3x3(0));

        run = RunProcess(ProgramPath("orvanvzo64"), {"basin.ctl"}, dir.path());
    }

    std::vector<double> Grid(const char* name) { return Cells(dir.file(std::string("out/") + name)); }
    double Statistic(const char* name)
    {
        const std::vector<double> means = Means(dir.file(std::string("out/") + name));
        // On a wrong row count the test fails here, and an empty file yields -1, which equals none
        // of the expected means.
        EXPECT_EQ(means.size(), 1u) << name;
        return means.empty() ? -1.0 : means.back();
    }
};

// Every cell of row r of a 3 x 3 grid holds expected[r - 1].
void ExpectRows(const std::vector<double>& cells, const std::vector<double>& expected, double tolerance,
                const char* what)
{
    // Guards the indexing below, which assumes row-major order with three cells to a row.
    ASSERT_EQ(cells.size(), 9u) << what;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(cells[static_cast<size_t>(3 * r + c)], expected[static_cast<size_t>(r)], tolerance)
                << what << " row " << r + 1 << " column " << c + 1;
        }
    }
}

}  // namespace

// Half of each 100 mm pack starts to slide. Row 1 keeps 50. Row 2 deposits the 50 arriving from
// above and passes on its own 50, ending at 100. Row 3 deposits that 50, and its own 50 stays
// mobile but still counts as storage: 50 + 50 + 50 = 150.
TEST(SnowSlideRun, SlidesDownTheRowsWithAmpleDeposit)
{
    SlideRun s(true, 30.0);
    ASSERT_EQ(s.run.exitStatus, 0) << s.run.out << s.run.err;
    ExpectRows(s.Grid("snowtotal.asc"), {50, 100, 150}, 1e-12, "snow_storage_total");
    ExpectRows(s.Grid("input.asc"), {50, 50, 50}, 1e-12, "input_mass");
    ExpectRows(s.Grid("mobile.asc"), {0, 0, 50}, 1e-12, "mobile_mass");
    ExpectRows(s.Grid("deposition.asc"), {0, 50, 50}, 1e-12, "deposition");
    EXPECT_EQ(s.Statistic("input.stat"), 50.000);
    // Only the last row holds mobile snow, so the mean is 50 / 3; the statistics carry three
    // decimals, which allows exact comparison.
    EXPECT_EQ(s.Statistic("mobile.stat"), 16.667);
    EXPECT_EQ(s.Statistic("deposition.stat"), 33.333);
    EXPECT_EQ(s.Statistic("snowstorage.stat"), 100.000);
}

// Without a max_deposition grid a cell deposits only about 0.27 mm. Row 2 receives 50, keeps the
// limit and passes on 99.727 with its own 50; row 3 therefore ends near 199.727.
TEST(SnowSlideRun, ComputedDepositLimitPassesSnowOn)
{
    SlideRun s(false, 30.0);
    ASSERT_EQ(s.run.exitStatus, 0) << s.run.out << s.run.err;
    // 1 - 40/55 = 0.272727, with 40 the slope written to slope.asc.
    const double limit = (1.0 - 40.0 / 55.0) * 1.0;
    const std::vector<double> total = s.Grid("snowtotal.asc");
    ExpectRows(total, {50, 50 + limit, 200 - limit}, 1e-9, "snow_storage_total");
    EXPECT_NEAR(total[3], 50.272727, 5e-7);
    EXPECT_NEAR(total[6], 199.727273, 5e-7);
    // Sliding only redistributes snow: nine cells of 100 mm still sum to 900.
    EXPECT_NEAR(std::accumulate(total.begin(), total.end(), 0.0), 900.0, 1e-9);
    // Row 3 is left with 150 - 2 x 0.272727 = 149.4545 mobile, a third of which is 49.818. Rows 2
    // and 3 deposit the limit once each, giving the mean 0.182 below.
    EXPECT_EQ(s.Statistic("mobile.stat"), 49.818);
    EXPECT_EQ(s.Statistic("deposition.stat"), 0.182);
    EXPECT_EQ(s.Statistic("snowstorage.stat"), 100.000);
}

TEST(SnowSlideRun, NothingMovesBelowTheSlideSlope)
{
    SlideRun s(false, 45.0);
    ASSERT_EQ(s.run.exitStatus, 0) << s.run.out << s.run.err;
    // Zero tolerance demands that the storage comes through the step unchanged to the last bit.
    ExpectRows(s.Grid("snowtotal.asc"), {100, 100, 100}, 0.0, "snow_storage_total");
    for (const char* grid : {"input.asc", "mobile.asc", "deposition.asc"}) {
        ExpectRows(s.Grid(grid), {0, 0, 0}, 0.0, grid);
    }
    EXPECT_EQ(s.Statistic("input.stat"), 0.0);
    EXPECT_EQ(s.Statistic("snowstorage.stat"), 100.000);
}

}  // namespace snowslide_run_test
