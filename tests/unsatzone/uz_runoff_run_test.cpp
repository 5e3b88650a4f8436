// orvanvzo64 on the soil-column examples (make_example_basin --uz-column and
// --uz-basin): the statistics of the soil-water step, the flow-time zones of
// a subbasin and the results of hydrologic response units.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace uz_runoff_run_test {

namespace fs = std::filesystem;
using testsupport::ProgramRun;
using testsupport::ReadFile;
using testsupport::ReadLines;

namespace {

// One example written by make_example_basin (`variant`), its control file
// edited by the test, run with one thread.
void Example(ProgramRun& run, const char* variant)
{
    run.MakeExample({variant});
    run.threads = "1";
}

// Every statistics file of out/ by the text of its second header line.
std::map<std::string, std::vector<std::string>> Statistics(const ProgramRun& run)
{
    std::map<std::string, std::vector<std::string>> files;
    for (const std::string& name : run.OutNames("", ".stat")) {
        std::vector<std::string> lines = ReadLines(run.Out(name));
        if (lines.size() >= 2) files[lines[1]] = lines;
    }
    return files;
}

// The value columns of a statistics row.
std::vector<std::string> Fields(const std::string& row)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab = row.find('\t'); tab != std::string::npos; tab = row.find('\t', start)) {
        fields.push_back(row.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(row.substr(start));
    return fields;
}

const std::string kSubmodel = "_submodel:unsatzon_model";

// Forty-eight hourly steps with every statistics file on (every zone, one
// row per step).
void ColumnWithStatistics(ProgramRun& run)
{
    run.Edit("20      end day", "2       end day");
    run.EditAll(".stat 0     statistics file", ".stat 2001     statistics file");
}

const char* const kTable1[] = {
    "groundwater level [m below surface] (GWSTAND)",     "groundwater recharge per zone [mm] (GWN)",
    "rel. soil moisture 0..root depth per zone ",        "abs. soil moisture 0..profile depth per zone ",
    "root depth [mm per zone] ",                         "Infiltration excess [mm per zone]  ",
    "macropore_infiltration_per_zone_[mm] ",             "total_infiltration_per_zone_[mm] ",
    "base flow [mm per Zone]",                           "direct discharge [mm per Zone] (QD)",
    "Interflow [mm per zone]",                           "total runoff [mm per zone] (sum of QB, QI und QD)",
};

}  // namespace

TEST(UzRunoffRun, ColumnStatisticsOfEveryStepAndTheRunoffOfTheFirst)
{
    ProgramRun run;
    Example(run, "--uz-column");
    ColumnWithStatistics(run);
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    const auto files = Statistics(run);
    for (const char* text : kTable1) {
        SCOPED_TRACE(text);
        const auto found = files.find(text + kSubmodel);
        ASSERT_NE(found, files.end());
        EXPECT_EQ(found->second.size(), 3u + 48u);
    }
    // Step 1: base flow 10 e^-2, no direct runoff or interflow yet.
    const auto row1 = [&](const std::string& text) { return Fields(files.at(text + kSubmodel).at(3)); };
    EXPECT_EQ(row1("base flow [mm per Zone]").at(4), "1.353353");
    EXPECT_EQ(row1("total runoff [mm per zone] (sum of QB, QI und QD)").at(4), "1.353353");
    EXPECT_EQ(row1("direct discharge [mm per Zone] (QD)").at(4), "0.000000");
    EXPECT_EQ(row1("Interflow [mm per zone]").at(4), "0.000000");
    EXPECT_EQ(row1("groundwater level [m below surface] (GWSTAND)").at(0), "2020");
    // The sub-step count only with the dynamic step.
    for (const auto& [text, lines] : files) EXPECT_EQ(text.find("Number_of_Substeps"), std::string::npos) << text;

    ProgramRun dynamic;
    Example(dynamic, "--uz-column");
    ColumnWithStatistics(dynamic);
    dynamic.Edit("2       methode", "3       methode");
    dynamic.Edit("state.txt name of the storage content file\n",
                 "state.txt name of the storage content file\n1     minimum dynamic time step in "
                 "secounds\nsubsteps.stat 2001\nsubsteps.grd\n0\n");
    dynamic.Run();
    ASSERT_EQ(dynamic.result.exitStatus, 0) << dynamic.result.out;
    const auto dynamicFiles = Statistics(dynamic);
    const auto substeps = dynamicFiles.find("Number_of_Substeps_per_Time_Step[-] " + kSubmodel);
    ASSERT_NE(substeps, dynamicFiles.end());
    EXPECT_EQ(substeps->second.size(), 3u + 48u);
}

TEST(UzRunoffRun, BasinFlowTimeZonesInTheModelLogAndTheGrid)
{
    ProgramRun run;
    Example(run, "--uz-basin");
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    const std::string log = run.ModelLog();
    EXPECT_NE(log.find("flow time distribution:\nTG\t   1\t(  3\tZonen):\t0.500\t0.300\t0.200\n"), std::string::npos)
        << log;
    const std::vector<double> zones = run.OutValues("flowzones.grd");
    ASSERT_EQ(zones.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        const int row = i / 10 + 1;
        EXPECT_EQ(zones[i], row <= 5 ? 1.0 : (row <= 8 ? 2.0 : 3.0)) << "row " << row;
    }

    ProgramRun without;
    Example(without, "--uz-basin");
    without.Edit("2       number of standard grids", "1       number of standard grids");
    without.Edit("flow.asc flow_times 0 writecode = 3 outname = flowzones.grd\n", "");
    without.Run();
    ASSERT_EQ(without.result.exitStatus, 0) << without.result.out;
    EXPECT_NE(
        without.ModelLog().find("flow time distribution will not be calculated since no flow time grid was provided\n"),
        std::string::npos);
}

// The basin's 48 hourly steps leave the state section of its one subbasin
// in out/state.txt_0; run as 24 steps and 24 more that start from the first
// part's state grids, stacks and state file, the second part ends with the
// same statistics rows, grids, stacks and state file as the whole run.
TEST(UzRunoffRun, StateSectionAndARunContinuedFromIt)
{
    const auto prepare = [](ProgramRun& run) {
        // theta is written at the end already.
        for (const char* grid : {"hh", "hgeo", "gwstand", "gwtheta", "gwlevel"}) {
            const std::string entry = std::string(grid) + ".grd name of the grid or stack\n";
            run.Edit('\n' + entry + "0 ", '\n' + entry + "3 ");
        }
        for (const char* file : {"qd", "qi", "qb", "qg", "sb2", "gwstand"}) {
            run.Edit(std::string(file) + ".stat 0 ", std::string(file) + ".stat 2001 ");
        }
    };
    ProgramRun whole;
    Example(whole, "--uz-basin");
    prepare(whole);
    whole.Run();
    ASSERT_EQ(whole.result.exitStatus, 0) << whole.result.out;
    const std::string state = ReadFile(whole.Out("state.txt_0"));
    const std::string head =
        "[unsatzon_model_v2]\n1 (number of subasins)\n60.000 (timestep in minutes)\n1\t(code)\n60 (kelsqd in min)\n"
        "60 (kelsqi in min)\n0 (drainage density)\n1 (inverse recession constant for baseflow [needed when using no "
        "groundwater model])\n10 (max. baseflow [needed when using no groundwater model])\n0 (surface runoff "
        "fraction of snowmelt)\n0 (number of tracers)\n0 (0=runoff, 1...9 = tracers)\n1 3 (zone 1 and maxzeit)\n";
    ASSERT_EQ(state.substr(0, head.size()), head);
    const std::vector<std::string> lines = ReadLines(whole.Out("state.txt_0"));
    // The head, three pairs of zone lines, QDd, QIi and the empty line.
    ASSERT_EQ(lines.size(), 13u + 6u + 3u) << state;
    for (std::size_t i = 13; i < 19; ++i) {
        EXPECT_TRUE(lines[i].ends_with(i % 2 == 1 ? "(zoneFZT_QD.n/.sx/.zonenwert/.rel/.RelCellSum)"
                                                  : "(zoneFZT_QI.n/.sx/.zonenwert/.rel/.RelCellSum)"))
            << lines[i];
    }
    EXPECT_TRUE(lines[19].ends_with("(QDd[0][1])"));
    EXPECT_TRUE(lines[20].ends_with("(QIi[0][1])"));
    EXPECT_EQ(lines[21], "");

    ProgramRun first;
    Example(first, "--uz-basin");
    prepare(first);
    first.Edit("23      end hour\n2       end day", "23      end hour\n1       end day");
    first.Run();
    ASSERT_EQ(first.result.exitStatus, 0) << first.result.out;
    // The second part reads its inputs and start state from the first part's
    // output folder and writes into its own.
    const fs::path firstOut = first.Out("");
    for (const auto& file : fs::directory_iterator(first.dir.path())) {
        if (file.is_regular_file() && !fs::exists(firstOut / file.path().filename())) {
            fs::copy_file(file.path(), firstOut / file.path().filename());
        }
    }
    ProgramRun second;
    Example(second, "--uz-basin");
    prepare(second);
    second.Edit("0       start hour\n1       start day", "0       start hour\n2       start day");
    second.Edit("0       readgrid: cold start", "1       readgrid: cold start");
    second.Edit("DefaultOutputDirectory = out/\n",
                "DefaultOutputDirectory = out/\nInitialStateDirectory = " + firstOut.string() + "\n");
    second.Run();
    ASSERT_EQ(second.result.exitStatus, 0) << second.result.out;

    const fs::path a = whole.Out("");
    const fs::path b = second.Out("");
    for (const char* file : {"theta.grd", "hh.grd", "hgeo.grd", "gwstand.grd", "gwtheta.grd", "gwlevel.grd",
                             "deltagw.grd", "state.txt_0"}) {
        EXPECT_EQ(ReadFile(a / file), ReadFile(b / file)) << file;
    }
    for (const char* file : {"qd.stat", "qi.stat", "qb.stat", "qg.stat", "sb2.stat", "gwstand.stat"}) {
        const std::vector<std::string> all = ReadLines(a / file);
        const std::vector<std::string> part = ReadLines(b / file);
        ASSERT_EQ(part.size(), 3u + 24u) << file;
        ASSERT_EQ(all.size(), 3u + 48u) << file;
        EXPECT_TRUE(std::equal(part.begin() + 3, part.end(), all.begin() + 27)) << file;
    }
}

// Two response units on the basin: rows 1-5 (master 1,1) and rows 6-10
// (master 6,1). The masters are loam; every other cell is sand, so a member
// that were computed itself would differ from its master.
TEST(UzRunoffRun, ResponseUnitMembersTakeTheirMastersResults)
{
    ProgramRun run;
    Example(run, "--uz-basin");
    std::string layers, thickness;
    for (int k = 0; k < 60; ++k) {
        layers += " 1";
        thickness += " 0.05";
    }
    run.Edit("1       number of soil types", "2       number of soil types");
    run.Edit("[zone_grid]", "2 sand method MultipleHorizons {\n layers =" + layers +
                                ";\n ksat = 1e-4; theta_sat = 0.41; theta_res = 0.065; alpha = 7.5; Par_n = 1.89; "
                                "Par_tau = 0.5;\n thickness =" +
                                thickness + ";\n}\n[zone_grid]");
    run.Edit("soil_types.asc soil_types 0 1\n0       output code (0: not written)\n0",
             "soil_types.asc soil_types 0 1\n0       output code (0: not written)\n1");
    run.Edit("2       number of standard grids", "3       number of standard grids\nhru.asc HydrologicResponseUnits 0");
    run.Edit("[SpinUp]\n0       SpinUp-switch (0 = no spin-up)",
             "[SpinUp]\n1       SpinUp-switch\n0       doTemperaturePreSpinUp\n1       repeatCnt\n"
             "0       numGrids");
    std::string soil = "ncols 10\nnrows 10\nxllcorner 3500000\nyllcorner 5500000\ncellsize 100\nNODATA_value -9999\n";
    std::string hru = soil;
    for (int r = 1; r <= 10; ++r) {
        for (int c = 1; c <= 10; ++c) {
            const bool master = c == 1 && (r == 1 || r == 6);
            soil += master ? "1 " : "2 ";
            hru += r <= 5 ? "4 " : "9 ";
        }
        soil += "\n";
        hru += "\n";
    }
    run.Write("soil_types.asc", soil);
    run.Write("hru.asc", hru);
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;

    const auto masterOf = [](int i) { return i / 10 < 5 ? 0 : 50; };
    // Every level of the final water contents.
    const std::vector<double> theta = run.OutValues("theta.grd");
    ASSERT_EQ(theta.size(), 100u * 61u);
    for (int i = 0; i < 100; ++i) {
        for (int k = 1; k <= 60; ++k) ASSERT_EQ(theta[i * 61 + k], theta[masterOf(i) * 61 + k]) << i << " " << k;
    }
    // The units differ from sand: the members were not computed.
    ProgramRun sand;
    Example(sand, "--uz-basin");
    sand.Edit("ksat = 2.889e-6; theta_sat = 0.43; theta_res = 0.078; alpha = 3.6; Par_n = 1.56",
              "ksat = 1e-4; theta_sat = 0.41; theta_res = 0.065; alpha = 7.5; Par_n = 1.89");
    sand.Run();
    ASSERT_EQ(sand.result.exitStatus, 0) << sand.result.out;
    EXPECT_NE(sand.OutValues("theta.grd").at(61 + 1), theta.at(61 + 1));
    // The grids of every step.
    for (const char* prefix : {"sb1", "qd", "qi", "deltagw", "infex"}) {
        SCOPED_TRACE(prefix);
        const auto files = run.OutNames(std::string(prefix) + "_2020");
        ASSERT_EQ(files.size(), 48u);
        for (const std::string& f : files) {
            const std::vector<double> cells = run.OutValues(f);
            ASSERT_EQ(cells.size(), 100u);
            for (int i = 0; i < 100; ++i) ASSERT_EQ(cells[i], cells[masterOf(i)]) << f << " " << i;
        }
    }
}

namespace {

// The basin's travel-time grid with value(row, column) [s].
std::string FlowGrid(double (*value)(int row, int column))
{
    std::string text = "ncols 10\nnrows 10\nxllcorner 3500000\nyllcorner 5500000\ncellsize 100\nNODATA_value -9999\n";
    for (int r = 1; r <= 10; ++r) {
        for (int c = 1; c <= 10; ++c) text += std::to_string(value(r, c)) + " ";
        text += "\n";
    }
    return text;
}

}  // namespace

TEST(UzRunoffRun, FaultsOfTheTravelTimeGrid)
{
    struct Case {
        const char* name;
        double (*value)(int row, int column);
        int status;
        int level;
        const char* message;
    };
    const Case cases[] = {
        {"every cell nodata", [](int, int) { return -9999.0; }, 6, 0, "all cells in flow.asc, subbasin 1 are NODATA!"},
        {"zones 2 and 3 only", [](int r, int) { return r <= 5 ? 5400.0 : 9000.0; }, 61, 0,
         "in flow-travel-time grid: the first time zone of subbasin 1 has no cells!"},
        {"two cells without a travel time", [](int r, int c) { return r == 1 && c <= 2 ? -9999.0 : 1800.0 * r; }, 0, 2,
         "2 cells of subbasin 1 have no valid flow time in flow.asc; their runoff goes to the outlet zone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run;
        Example(run, "--uz-basin");
        run.Write("flow.asc", FlowGrid(c.value));
        run.Run();
        EXPECT_EQ(run.result.exitStatus, c.status) << run.result.out;
        EXPECT_TRUE(run.Logged(c.level, c.message));
        if (c.status == 0) {
            const std::vector<double> zones = run.OutValues("flowzones.grd");
            ASSERT_EQ(zones.size(), 100u);
            EXPECT_EQ(zones[0], 1.0);
            EXPECT_EQ(zones[1], 1.0);
            EXPECT_EQ(zones[99], 5.0);
        }
    }
}

// A glacier subbasin (ice_firn) while the snow model is off: no glacier
// runoff is stored, so the total stays the sum of its parts step after step.
TEST(UzRunoffRun, GlacierSubbasinWithoutSnowModelKeepsTheSumOfItsParts)
{
    ProgramRun run;
    Example(run, "--uz-basin");
    run.EditAll(".stat 0     statistics file", ".stat 2001     statistics file");
    run.Edit("2       number of standard grids", "3       number of standard grids\nice.asc ice_firn 0");
    run.Write("ice.asc", FlowGrid([](int r, int) { return r == 1 ? 1.0 : 0.0; }));
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    const auto files = Statistics(run);
    const auto& qd = files.at("direct discharge [mm per Zone] (QD)" + kSubmodel);
    const auto& qi = files.at("Interflow [mm per zone]" + kSubmodel);
    const auto& qb = files.at("base flow [mm per Zone]" + kSubmodel);
    const auto& qg = files.at("total runoff [mm per zone] (sum of QB, QI und QD)" + kSubmodel);
    ASSERT_EQ(qg.size(), 3u + 48u);
    for (size_t row = 3; row < qg.size(); ++row) {
        const double sum = std::stod(Fields(qd[row]).at(4)) + std::stod(Fields(qi[row]).at(4)) +
                           std::stod(Fields(qb[row]).at(4));
        EXPECT_NEAR(std::stod(Fields(qg[row]).at(4)), sum, 2e-6) << row;
        EXPECT_LT(std::stod(Fields(qg[row]).at(4)), 10.0) << row;
    }
}

}  // namespace uz_runoff_run_test

namespace uz_runoff_run_test {

// The valley's two subbasins, its ice cells (glacier fractions) and nine
// statistics of the soil-water model booked per cell: the booking's tasks,
// some sums each over the cells of one subbasin, give the rows of one thread
// on four, and every subbasin's column is filled.
TEST(UzRunoffRun, EveryStatisticOfBothSubbasinsTheSameOnFourThreads)
{
    const auto prepare = [](ProgramRun& run, const char* threads) {
        run.MakeExample({"--whole", "--size", "80x60", "--days", "1"});
        run.threads = threads;
    };
    ProgramRun one;
    prepare(one, "1");
    one.Run();
    ASSERT_EQ(one.result.exitStatus, 0) << one.result.out;
    const auto files = Statistics(one);
    for (const char* text : kTable1) {
        SCOPED_TRACE(text);
        const auto found = files.find(text + kSubmodel);
        ASSERT_NE(found, files.end());
        ASSERT_EQ(found->second.size(), 3u + 24u);
        const std::vector<std::string> last = Fields(found->second.back());
        ASSERT_GE(last.size(), 7u);
        EXPECT_NE(last.at(5), "-9999.000000");
        EXPECT_NE(last.at(6), "-9999.000000");
    }

    ProgramRun four;
    prepare(four, "4");
    four.Run();
    ASSERT_EQ(four.result.exitStatus, 0) << four.result.out;
    testsupport::ExpectSameOutBytes(one, four);
}

}  // namespace uz_runoff_run_test
