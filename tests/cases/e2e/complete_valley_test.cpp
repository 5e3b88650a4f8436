// End-to-end: the complete valley (make_example_basin --complete) for two
// days: the whole vertical model, groundwater in two layers, surface
// routing and the channel routing of subbasin 1 into 2 and of 2 through
// reservoir 1 to the outlet, compared with the observed discharge the
// generator writes. Checked on the files the run writes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace complete_valley_test {

namespace fs = std::filesystem;
using testsupport::DiagMessageLines;
using testsupport::ProgramRun;
using testsupport::ProcessResult;
using testsupport::ProgramPath;
using testsupport::ReadLines;
using testsupport::RunProcess;
using testsupport::TempDir;

namespace {

using testsupport::NumberRows;

}  // namespace

TEST(CompleteValley, RoutesBothSubbasinsThroughTheReservoirToTheOutlet)
{
    TempDir dir;
    const ProcessResult made =
        RunProcess(ProgramPath("make_example_basin"), {dir.path().string(), "--complete", "--days", "2"}, dir.path());
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    const ProcessResult run = RunProcess(
        "/usr/bin/env", {"OMP_WAIT_POLICY=passive", ProgramPath("orvanvzo64"), "basin.ctl"}, dir.path(), {}, 300);
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    // The one WARNING: the aquifers have no fixed head, no outflow and no
    // river exchange, so no water can leave them.
    for (const std::string& line : DiagMessageLines(dir.path() / "Orvan_Diag.xml")) {
        if (line.find("in modul groundwater_flow: no water can leave the aquifer") != std::string::npos) continue;
        for (const char* level : {"level=\"0\"", "level=\"1\"", "level=\"2\""}) {
            EXPECT_EQ(line.find(level), std::string::npos) << line;
        }
    }
    // What each lateral model says only when it runs.
    for (const char* said : {"in modul groundwater_flow: Use-Pond-Flag is 0",
                             "number reservoirs              (SP)  : 1", "reading routing description 2"}) {
        EXPECT_NE(run.out.find(said), std::string::npos) << said;
    }

    // The routed discharge in m3/s, the unit of obs.txt: a column per
    // subbasin, a row per hour.
    const fs::path routed = dir.path() / "out" / "qrouted.txt";
    ASSERT_GE(ReadLines(routed).size(), 2u);
    EXPECT_EQ(ReadLines(routed).front(), "YY\tMM\tDD\tHH\t\"1\"\t\"2\"");
    EXPECT_EQ(ReadLines(routed)[1].rfind("routed discharge [ m3 per sec ] ", 0), 0u) << ReadLines(routed)[1];
    const std::vector<std::vector<double>> discharge = NumberRows(routed, 3);
    ASSERT_EQ(discharge.size(), 48u);
    double upper = 0.0;
    double outlet = 0.0;
    for (const std::vector<double>& row : discharge) {
        ASSERT_EQ(row.size(), 6u);
        EXPECT_GE(row[4], 0.0);
        EXPECT_GE(row[5], 0.0);
        upper += row[4];
        outlet += row[5];
    }
    EXPECT_GT(upper, 0.0) << "the upper subbasin's channel carries water";
    EXPECT_GT(outlet, 0.0);
    // The goodness of fit at the outlet (subbasin 2 has the observations,
    // subbasin 1 none): a number at shift 0 in the linear and the
    // logarithmic block.
    const std::vector<std::string> lines = ReadLines(routed);
    for (const char* block : {"LIN. R-SQUARE\t0\t-9999.0000\t", "LOG. R-SQUARE\t0\t-9999.0000\t"}) {
        bool found = false;
        for (const std::string& line : lines) {
            if (line.rfind(block, 0) != 0) continue;
            found = true;
            EXPECT_NE(line.substr(std::string(block).size()), "-9999.0000") << line;
        }
        EXPECT_TRUE(found) << block;
    }

    // The reservoir at the outlet: a row per routing step (the start-up's
    // passes first, year 0), its volume never below 0, its release the
    // stretch's outflow [m3/s] (the routed discharge has five decimals).
    const std::vector<std::vector<double>> reservoir = NumberRows(dir.path() / "out" / "res1.txt", 3);
    ASSERT_GE(reservoir.size(), 48u);
    EXPECT_EQ(ReadLines(dir.path() / "out" / "res1.txt")[1], "reservoir_1");
    const size_t first = reservoir.size() - 48;
    for (size_t i = first; i < reservoir.size(); ++i) {
        const std::vector<double>& row = reservoir[i];
        ASSERT_GE(row.size(), 13u);
        EXPECT_EQ(row[0], 2001.0);
        EXPECT_GE(row[6], 0.0) << "volume, row " << i;
        EXPECT_NEAR(row[12], discharge[i - first][5], 6e-6) << "release, row " << i;
    }

    // Surface routing hands its runoff on: its statistics have a row per step.
    EXPECT_EQ(NumberRows(dir.path() / "out" / "qgsr.stat", 3).size(), 48u);
}

// --lake: reservoir 1 is a lake on four floor cells of subbasin 2. The run
// logs its cells, writes its level-volume table and a reservoir file whose
// area is the wet cells' and whose level lies within the table.
TEST(CompleteValley, TheOutletReservoirAsALakeOnFloorCells)
{
    TempDir dir;
    const ProcessResult made = RunProcess(ProgramPath("make_example_basin"),
                                          {dir.path().string(), "--complete", "--lake", "--days", "1"}, dir.path());
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    const ProcessResult run = RunProcess(
        "/usr/bin/env", {"OMP_WAIT_POLICY=passive", ProgramPath("orvanvzo64"), "basin.ctl"}, dir.path(), {}, 300);
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    bool logged = false;
    for (const std::string& line : DiagMessageLines(dir.path() / "Orvan_Diag.xml")) {
        if (line.find("lakeCellsPerMPIRank[0] 4") != std::string::npos) logged = true;
    }
    EXPECT_TRUE(logged) << "DEBUG: lakeCellsPerMPIRank[0] 4";

    // The level-volume table: the top first, volume 0 at the bottom.
    const std::vector<std::string> table = ReadLines(dir.path() / "W_V_Table_01.dat");
    ASSERT_GT(table.size(), 3u);
    EXPECT_EQ(table[0], "waterlevel-volume-table lake 1");
    EXPECT_EQ(table.back().substr(table.back().find('\t')), "\t0");
    const double bottom = std::stod(table.back());
    const double top = std::stod(table[2]);

    const std::vector<std::vector<double>> rows = NumberRows(dir.path() / "out" / "res1.txt", 3);
    ASSERT_GE(rows.size(), 24u);
    for (size_t i = rows.size() - 24; i < rows.size(); ++i) {
        const std::vector<double>& row = rows[i];
        ASSERT_GE(row.size(), 7u);
        const double level = row[4], area = row[5], volume = row[6];
        EXPECT_GT(volume, 0.0) << "row " << i;
        EXPECT_GT(level, bottom) << "row " << i;
        EXPECT_LT(level, top) << "row " << i;
        EXPECT_GT(area, 0.0) << "row " << i;
        EXPECT_LE(area, 4 * 100.0 * 100.0) << "at most the four cells, row " << i;
    }
}

// The lake's exchange with the ground is the base flow the soil draws below
// the pond (the pond refills the column), so every row's dV is the volume's
// change (Err 0 while no dry lake cell gathers melt or rain): daily and
// hourly without the groundwater model, the soil's own base flow, a few m3 a
// step; hourly with it, its rate, which reaches the column a sub-interval
// after that model computed it (booked when computed, each row's QGW was
// the next row's, Err the first row's -QGW); daily in two sub-steps, the
// step's sum (the grid holds the last sub-step's mm: Err was QGW).
TEST(CompleteValley, TheLakeExchangesTheBaseFlowBelowItsPond)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::size_t rows;  // the first rows of the run (year above 0) checked
        const char* subSteps;
        bool everyRowDraws;  // the soil's own base flow: every row's QGW a loss
    };
    const Case cases[] = {
        {"daily", {"--daily"}, 8, "1", true},
        {"hourly", {"--days", "1", "--module", "groundwater_flow=0"}, 24, "1", true},
        {"hourly with groundwater", {"--days", "1"}, 24, "1", false},
        {"daily in two sub-steps", {"--daily"}, 8, "2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run;
        std::vector<std::string> options = {"--complete", "--lake"};
        options.insert(options.end(), c.arguments.begin(), c.arguments.end());
        run.MakeExample(options);
        run.Edit("1       sub-steps per model step", std::string(c.subSteps) + "       sub-steps per model step");
        run.environment.push_back({"OMP_WAIT_POLICY", "passive"});
        run.Run();
        ASSERT_EQ(run.result.exitStatus, 0) << run.FirstFatal();

        // Columns: YY MM DD HH W A V, then per term [m3] [mm] [m3s]: Qin 7,
        // Qout 10, Irrig 13, QGW 16, ETR 19, PREC 22, dV 25, Abstr 28, Err 31.
        const std::vector<std::vector<double>> all = NumberRows(run.Out("res1.txt"), 3);
        std::vector<std::vector<double>> rows;
        for (const std::vector<double>& row : all) {
            if (row.size() >= 34 && row[0] > 0.0 && rows.size() < c.rows) rows.push_back(row);
        }
        ASSERT_EQ(rows.size(), c.rows);
        double previous = all[0][6];
        bool exchanged = false;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::vector<double>& row = rows[i];
            const double volume = row[6], qgw = row[16], qgwRate = row[18], dV = row[25], err = row[31];
            if (c.everyRowDraws) {
                EXPECT_LT(qgw, 0.0) << "row " << i;
            }
            EXPECT_GT(qgwRate, -1e-3) << "row " << i;
            exchanged = exchanged || qgw != 0.0;
            // The file's six significant digits.
            const double printed = 1e-5 * (std::fabs(volume) + std::fabs(previous) + std::fabs(dV));
            EXPECT_NEAR(volume - previous, dV, printed) << "row " << i;
            EXPECT_NEAR(err, 0.0, printed) << "row " << i;
            previous = volume;
        }
        EXPECT_TRUE(exchanged);
    }
}

// The soil writes every sub-step's real transpiration and soil evaporation
// over the last one's; the step's real evapotranspiration is their sum. So
// the valley evaporates with two sub-steps per step what it does with one
// (finer steps change it by far less than a sub-step's share), hourly and
// daily.
TEST(CompleteValley, RealEvapotranspirationSumsTheSubSteps)
{
    for (const bool daily : {false, true}) {
        SCOPED_TRACE(daily ? "daily" : "hourly");
        std::vector<double> totals;
        for (const char* subSteps : {"1", "2"}) {
            ProgramRun run;
            std::vector<std::string> options = {"--complete", "--days", "2", "--module", "SurfaceRoutingModel=0"};
            if (daily) options.push_back("--daily");
            run.MakeExample(options);
            run.Edit("1       sub-steps per model step", std::string(subSteps) + "       sub-steps per model step");
            run.Run();
            ASSERT_EQ(run.result.exitStatus, 0) << run.FirstFatal();
            double total = 0.0;
            for (const std::vector<double>& row : NumberRows(run.Out("etr.stat"), 3)) total += row.back();
            totals.push_back(total);
        }
        EXPECT_GT(totals[0], 0.0);
        EXPECT_NEAR(totals[1], totals[0], 0.01 * totals[0]);
    }
}

}  // namespace complete_valley_test
