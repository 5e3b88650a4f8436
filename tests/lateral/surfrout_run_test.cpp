// orvanvzo64 with surface routing on the soil model's subbasin (make_example_basin
// --uz-basin --module SurfaceRoutingModel=1, its section completed by the
// test, no river cell and no surface water as standard grids): the start-up
// reads the section, fits the sub-steps, writes the five statistics and
// the state section.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program_entry.h"
#include "frame/error_codes.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/water_account_file.h"

namespace surfrout_run_test {

using testsupport::DiagLine;
using testsupport::ProgramRun;
using testsupport::ReadLines;

namespace {

const char* const kHead =
    "[SurfaceRoutingModel]\n1       flow control parameter (0 = off)\n60      time interval [min]\n";

// The --uz-basin example (10 x 10 cells) with the grids surface routing reads.
void SurfaceExample(ProgramRun& run, const std::string& values)
{
    run.MakeExample({"--uz-basin", "--module", "SurfaceRoutingModel=1"});
    run.threads = "1";
    std::string zeros = "ncols 10\nnrows 10\nxllcorner 3500000\nyllcorner 5500000\ncellsize 100\nNODATA_value -9999\n";
    for (int r = 0; r < 10; ++r) zeros += "0 0 0 0 0 0 0 0 0 0\n";
    run.Write("zero.asc", zeros);
    run.Edit("2       number of standard grids\n", "5       number of standard grids\n");
    run.Edit("zone.asc zonegrid_soilmodel 0\n",
             "zone.asc zonegrid_soilmodel 0\nzero.asc river_depth 0\nzero.asc river_width 0\n"
             "zero.asc SurfStorSiltingUp 0\n");
    run.Edit(kHead, kHead + values);
}

const std::string kValues =
    "2       method\nqdsr.txt 2001\nqisr.txt 2001\nqbsr.txt 2001\nqgsr.txt 2001\nvelo.stk\n0\nflux.stk\n0\n"
    "0.0001\n20\n0.000001\n50\n7\n1000\n0.001\n1\n0\nsstor.txt 2001\n";

}  // namespace

TEST(SurfaceRoutingRun, RunsOnTheSoilSubbasinsAndWritesItsStateSection)
{
    ProgramRun run;
    SurfaceExample(run, kValues);
    run.Run();
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.out;
    EXPECT_EQ(run.FirstFatal(), "");
    const std::string state = testsupport::ReadFile(run.Out("state.txt_0"));
    EXPECT_NE(state.find("[SurfaceRoutingModel]\n1 (number of subasins)\n0 (number of tracers)\n"
                         "0 (0=runoff, 1...9 = tracers)\n1 3 (zone 1 and maxzeit)\n"),
              std::string::npos)
        << state;
    EXPECT_TRUE(run.Logged(3, "longest allowed subtimestep changed from 1000 to 1200. Must be integer fraction of "
                              "time step in seconds."));
    EXPECT_TRUE(run.Logged(2, "shortest allowed subtimestep changed from 7 to 7.00389. Must be integer fraction of "
                              "time step in seconds."));
    EXPECT_TRUE(testsupport::XmlWellFormed(run.Path("Orvan_Diag.xml")));
    const std::vector<std::pair<std::string, std::string>> files = {
        {"qdsr.txt", "Direct_Discharge_Surface_Routing"},
        {"qisr.txt", "Interflow_Surface_Routing"},
        {"qbsr.txt", "Baseflow_Surface_Routing"},
        {"qgsr.txt", "Total_Runoff_Surface_Routing"},
        {"sstor.txt", "Surface_Storage_in_SurfaceRouting_Module"}};
    for (const auto& [file, title] : files) {
        const std::vector<std::string> lines = ReadLines(run.Out(file));
        ASSERT_GE(lines.size(), 3u) << file;
        // One column: the soil model's one subbasin.
        EXPECT_EQ(lines[0], "YY\tMM\tDD\tHH\t\"1\"\ttot_average") << file;
        EXPECT_EQ(lines[1], title + "_submodel:SurfaceRoutingModel") << file;
        // A row per step after the three header lines.
        EXPECT_GT(lines.size(), 3u) << file;
    }
}

// Method 6 on the same example: the levels run through every step and the
// run ends normally with its statistics and state section.
TEST(SurfaceRoutingRun, TheLevelSchemeRunsThroughTheExample)
{
    ProgramRun run;
    SurfaceExample(run, "6       method\n" + kValues.substr(kValues.find('\n') + 1));
    run.Run();
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.out;
    EXPECT_EQ(run.FirstFatal(), "");
    EXPECT_NE(testsupport::ReadFile(run.Out("state.txt_0")).find("[SurfaceRoutingModel]\n1 (number of subasins)\n"),
              std::string::npos);
    const std::vector<std::string> storage = ReadLines(run.Out("sstor.txt"));
    ASSERT_GT(storage.size(), 3u);
    EXPECT_EQ(storage[1], "Surface_Storage_in_SurfaceRouting_Module_submodel:SurfaceRoutingModel");
}

// Surface routing delays the soil's runoff itself: the soil hands on the
// direct runoff and interflow of every cell in the step they form, and its
// own runoff statistics are the subbasin means of the step, from the first
// step of a cold start on (the example's three flow-time zones must not
// dilute the first two steps). Qg is what the soil part of the water
// account gives (to surface routing and, the base flow, to the channels).
TEST(SurfaceRoutingRun, TheSoilsRunoffStatisticsAreSubbasinMeansFromTheColdStartOn)
{
    ProgramRun run;
    SurfaceExample(run, kValues);
    for (const std::string flow : {"qd", "qi", "qb", "qg"}) run.Edit(flow + ".stat 0 ", flow + ".stat 2001 ");
    // 20 mm an hour: direct runoff from the first step on.
    std::string rain = run.Read("precipitation.txt");
    for (std::size_t at = rain.find(" 1.0\n"); at != std::string::npos; at = rain.find(" 1.0\n", at)) {
        rain.replace(at, 5, " 20.0\n");
    }
    run.Write("precipitation.txt", rain);
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.FirstFatal();
    const auto rows = [&](const char* file) { return testsupport::NumberRows(run.Out(file), 3); };
    const std::vector<std::vector<double>> qd = rows("qd.stat"), qi = rows("qi.stat"), qb = rows("qb.stat"),
                                           qg = rows("qg.stat");
    const testsupport::WaterAccountFile account = testsupport::WaterAccountFile::Read(run.Out("water_account.txt"));
    const std::vector<const testsupport::WaterAccountRow*> subbasin = account.Area("1", "mm");
    ASSERT_GE(subbasin.size(), 4u);
    ASSERT_GE(qg.size(), 4u);
    // Rows: year, month, day, hour, subbasin 1, the mean; six decimals.
    for (std::size_t step = 0; step < 4; ++step) {
        SCOPED_TRACE(step);
        const double given = account.Value(*subbasin[step], "soil_given");
        EXPECT_NEAR(qg[step][4], given, 2e-6);
        EXPECT_NEAR(qd[step][4] + qi[step][4] + qb[step][4], qg[step][4], 2e-6);
    }
    EXPECT_GT(qd[0][4], 1.0);
}

TEST(SurfaceRoutingRun, BadSectionStopsTheStartUp)
{
    struct Case {
        std::string name;
        std::string values;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {"method 7", "7       method\n" + kValues.substr(kValues.find('\n') + 1), err::kSurfaceRoutingSettings,
         "\n-----------------error------------\ninvalid method (7) read for SurfaceRoutingModel\n"},
        {"no readgrid", kValues.substr(0, kValues.find("0\nsstor.txt")), err::kSurfaceRoutingSettings,
         "\n-----------------error------------\nerror reading readgrid-Parameter for SurfaceRoutingModel\npossible "
         "reason: parameter missing or a linefeed \nbefore the end of the parameter block"},
    };
    for (const Case& c : cases) {
        ProgramRun run;
        SurfaceExample(run, c.values);
        run.Run();
        EXPECT_EQ(run.result.exitStatus, ProcessStatusForError(c.code)) << c.name;
        EXPECT_EQ(run.FirstFatal(), DiagLine(0, c.message)) << c.name;
        EXPECT_TRUE(testsupport::XmlWellFormed(run.Path("Orvan_Diag.xml"))) << c.name;
    }
}

}  // namespace surfrout_run_test
