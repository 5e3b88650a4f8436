// orvanvzo64 with a dynamic glacier on one row of five cells of 200 m (the
// example basin's control file with its grids cut down to 1 x 5): one
// subbasin, elevations 3000 down to 2960 m, glacier 1 on cells 1-4 (fully
// glacierized), glacier method 11 with the glacier state read from files
// (three firn levels holding 0, a mass balance of -500 mm since the last
// evaluation, no snow on the glacier), one band; a single hourly step at
// -5 degC without precipitation that ends the evaluation day 30 September.
// The yearly update shrinks the glacier at its lowest edge cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/snow/snow_run_support.h"
#include "tests/support/test_support.h"

namespace glacier_dynamics_run_test {

using testsupport::ProcessResult;
using testsupport::ProgramPath;
using testsupport::RunProcess;

namespace {

using snowruns::Replace;

std::string RowGrid(const std::string& values)
{
    return "ncols 5\nnrows 1\nxllcorner 3500000\nyllcorner 5500000\ncellsize 200\nNODATA_value -9999\n" + values +
           "\n";
}

// Stations with one value around the step 30.9.2001 24:00.
std::string ConstantStations(const std::string& value)
{
    std::string t =
        "constant\nYYYY MM DD HH 480 530 505\nYYYY MM DD HH 3500050 3500750 3500400\n"
        "YYYY MM DD HH 5500050 5500550 5500300\nValley Ridge Middle\n";
    for (const char* stamp : {"2001 09 30 22", "2001 09 30 23", "2001 09 30 24", "2001 10 01 00", "2001 10 01 01"}) {
        t += std::string(stamp) + " " + value + " " + value + " " + value + "\n";
    }
    return t;
}

const char* const kIceFirn =
    "[ice_firn]\n11      Glacier-Method\n6       DDFice\n4.8     DDFfirn\n3.6     DDFsnow\n2.4     MF\n"
    "0.0003  Aice_min\n0.0003  Aice_max\n0.0002  Asnow_min\n0.0002  Asnow_max\n24      kice_els [h]\n"
    "12      kfirn_els [h]\n6       ksnow_els [h]\n0       initial Qice_els\n0       initial Qfirn_els\n"
    "0       initial Qsnow_els\nfirnmelt.asc firn melt grid\n0       its write code\n"
    "qfirn.txt 2001  firn melt statistics\nicemelt.asc ice melt grid\n0       its write code\n"
    "qice.txt 2001   ice melt statistics\nqglac.txt 2001  glacier melt total statistics\n"
    "qsnowonglac.txt 0\n1       read grid parameter for glacier model\n"
    "3 3200 1.8  firn_levels firn_base deltafirnper100m\n30 9    GMBEvalDay GMBEvalMonth\n"
    "28.5 1.36 1 0   VAscaling VAexponent numElevBands extraWeightFactorBand0\n"
    "firnstack.stk\n0\nfirnstat.txt 0\nmb.asc\n1\noldmb.asc\n1\nmbstat1.txt 0\nmbstat2.txt 0\n"
    "1       global debris scaling factor\nsnowglac.txt 0\nsolidglac.asc\n0\nliquidglac.asc\n0\n"
    "totalglac.asc\n0\nmeltglac.asc\n0\nsurfglac.asc\n0\nstempglac.asc\n0\nevapglac.asc\n0\n1000 0.25\n";

// The cell values of a binary single-precision grid (12 header values).
std::vector<double> CellValues(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<float> all;
    float v = 0.0f;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v)) all.push_back(v);
    std::vector<double> values;
    for (size_t i = 12; i < all.size(); ++i) values.push_back(all[i]);
    return values;
}

}  // namespace

// The run with glacier method `method`; method 13 (the snow on the glacier
// part melting by the snow method) needs a radiation grid, here a standard
// grid "Ieff_max". At -5 degC nothing melts, so both give the same update.
void RunYearlyUpdate(const std::string& method)
{
    testsupport::TempDir dir;
    const ProcessResult made = RunProcess(ProgramPath("make_example_basin"),
                                          {dir.path().string(), "--meteo", "--module", "snow_model=1"}, dir.path());
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    std::string control = testsupport::ReadFile(dir.file("basin.ctl"));
    Replace(control, "60      min_to_int_end", "0       min_to_int_end");
    Replace(control,
            "0       start hour\n1       start day\n1       start month\n2020    start year\n23      end hour\n"
            "2       end day\n1       end month\n2020    end year",
            "24      start hour\n30      start day\n9       start month\n2001    start year\n24      end hour\n"
            "30      end day\n9       end month\n2001    end year");
    Replace(control, "[standard_grids]\n4 ", "[standard_grids]\n6 ");
    Replace(control, "zone.asc zonegrid_soilmodel 0\n",
            "zone.asc zonegrid_soilmodel 0\nglacfrac.asc GlacierizedCells 0 writecode=1 outname=glacfrac_out.asc\nglaccodes.asc GlacierCodes 0\n");
    std::string iceFirn = kIceFirn;
    Replace(iceFirn, "11      Glacier-Method", method + "      Glacier-Method");
    if (method == "13") {
        Replace(control, "[standard_grids]\n6 ", "[standard_grids]\n7 ");
        Replace(control, "glaccodes.asc GlacierCodes 0\n", "glaccodes.asc GlacierCodes 0\nieff.asc Ieff_max 0\n");
        testsupport::WriteFile(dir.file("ieff.asc"), RowGrid("100 100 100 100 100"));
    }
    control += iceFirn;
    testsupport::WriteFile(dir.file("basin.ctl"), control);
    for (const char* name : {"zone.asc", "landuse.asc", "river_links.asc", "regions.asc"}) {
        testsupport::WriteFile(dir.file(name), RowGrid("1 1 1 1 1"));
    }
    testsupport::WriteFile(dir.file("dem.asc"), RowGrid("3000 2990 2980 2970 2960"));
    testsupport::WriteFile(dir.file("glacfrac.asc"), RowGrid("1 1 1 1 0"));
    testsupport::WriteFile(dir.file("glaccodes.asc"), RowGrid("1 1 1 1 -9999"));
    testsupport::WriteFile(dir.file("mb.asc"), RowGrid("-500 -500 -500 -500 -9999"));
    testsupport::WriteFile(dir.file("oldmb.asc"), RowGrid("0 0 0 0 -9999"));
    for (const char* name : {"solidglac.asc", "liquidglac.asc", "totalglac.asc"}) {
        testsupport::WriteFile(dir.file(name), RowGrid("0 0 0 0 0"));
    }
    std::string stack =
        "stack_ncols\t5.000000\nnrows\t1.000000\nxll\t3500000.000000\nyll\t5500000.000000\ncs\t200.000000\n"
        "nodata\t-9999.000000\ncnt\t0.000000\nmin\t0.000000\nmax\t0.000000\nsum\t0.000000\naverage\t0.000000\n"
        "numlevels\t3.000000\n";
    for (int i = 0; i < 20; ++i) stack += "0\n";
    testsupport::WriteFile(dir.file("firnstack.stk"), stack);
    testsupport::WriteFile(dir.file("stations.txt"), ConstantStations("-5.00"));
    testsupport::WriteFile(dir.file("precipitation.txt"), ConstantStations("0.00"));

    const ProcessResult run = RunProcess(ProgramPath("orvanvzo64"), {"basin.ctl"}, dir.path());
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    const std::vector<std::string> messages = testsupport::DiagMessageLines(dir.file("Orvan_Diag.xml"));
    const auto logged = [&](const std::string& description) {
        const std::string line = "\t<line level=\"4\" description= \"" + description + "\"/>";
        return std::find(messages.begin(), messages.end(), line) != messages.end();
    };
    EXPECT_TRUE(logged("Glacierbalance;"));
    EXPECT_TRUE(logged("Glacier:\t0;Old Volume:\t2.35748;New Volume:\t2.26336;Old Area:\t0.16;New Area:\t0.155278;"));
    EXPECT_TRUE(logged("number of cells to add: \t-0.118052;number of changeable cells: \t1;fraction of cells to add "
                       "per iteration: \t-0.118052"));
    EXPECT_TRUE(logged("glaciers changed, updating glaicerlist now..."));

    // The glacier lost 0.118052 of a cell at its lowest edge cell.
    {
        const std::vector<double> fractions = CellValues(dir.file("out/glacfrac_out.asc"));
        ASSERT_EQ(fractions.size(), 5u);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(fractions[c], 1.0) << c;
        EXPECT_NEAR(fractions[3], 0.881948, 2e-6);
        EXPECT_EQ(fractions[4], 0.0);
    }
    // Cell 4 keeps 0.881948 of its area; the balance of the lost part,
    // (1 - 0.881948) (-500), is spread over the fraction 3.881948 that is
    // left, and the reference of the next year takes the same value.
    for (const char* grid : {"out/mb.asc", "out/oldmb.asc"}) {
        SCOPED_TRACE(grid);
        const std::vector<double> cells = CellValues(dir.file(grid));
        ASSERT_EQ(cells.size(), 5u);
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(cells[c], -515.205210, 2e-4) << c;
        EXPECT_EQ(cells[4], 0.0);
    }
}

TEST(DynamicGlacierRun, YearlyUpdateShrinksTheLowestEdgeCell)
{
    RunYearlyUpdate("11");
}

TEST(DynamicGlacierRun, Method13RunsTheSameYearlyUpdate)
{
    RunYearlyUpdate("13");
}

}  // namespace glacier_dynamics_run_test
