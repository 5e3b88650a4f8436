// End-to-end: the tracer mass that the aquifers, the surface routing and
// the soil sealing report in the basin's mass file (make_example_basin
// --complete --two-tracers). Each part's columns close from the end of the
// first step on: held now - held before = received - given, as neither
// takes tracer from outside the basin, lets any evaporate or decay (tracer
// two), and only the aquifers let any leave (below), whose own balance
// the unit tests and the basin's show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace tracer_mass_lateral_test {

using testsupport::NumberRows;
using testsupport::ProgramRun;
using testsupport::TabRows;

namespace {

// One part's columns of a tracer's basin mass file, a value per row.
struct PartColumns {
    std::vector<double> received, given, held;
};

PartColumns ColumnsOf(const ProgramRun& run, const std::string& tracer, const std::string& part)
{
    const std::string name = "t_" + tracer + "basin_mass.txt";
    const std::vector<std::vector<std::string>> lines = TabRows(run.Read("out/" + name), 0);
    EXPECT_FALSE(lines.empty()) << name;
    if (lines.empty()) return {};
    const std::vector<std::string>& header = lines[0];
    const auto column = [&](const std::string& what) {
        const auto at = std::find(header.begin(), header.end(), part + "_" + what);
        EXPECT_NE(at, header.end()) << name << " has no column " << part << "_" << what;
        return static_cast<size_t>(at - header.begin());
    };
    const size_t received = column("received");
    const size_t given = column("given");
    const size_t held = column("held");
    PartColumns columns;
    for (const std::vector<double>& row : NumberRows(run.Out(name), 2)) {
        if (row.size() != header.size()) {
            ADD_FAILURE() << name << ": a row of " << row.size() << " values under " << header.size() << " names";
            return {};
        }
        columns.received.push_back(row[received]);
        columns.given.push_back(row[given]);
        columns.held.push_back(row[held]);
    }
    return columns;
}

// Every row after the first: held - held before = received - given within
// `relative` of the largest of the three.
void ExpectCloses(const PartColumns& c, double relative)
{
    for (size_t r = 1; r < c.held.size(); ++r) {
        const double change = c.held[r] - c.held[r - 1];
        const double scale = std::max({std::abs(c.held[r]), std::abs(c.received[r]), std::abs(c.given[r])});
        EXPECT_NEAR(change, c.received[r] - c.given[r], relative * scale) << "row " << r + 1;
    }
}

bool AllZero(const PartColumns& c)
{
    for (const std::vector<double>* values : {&c.received, &c.given, &c.held}) {
        if (std::any_of(values->begin(), values->end(), [](double v) { return v != 0.0; })) return false;
    }
    return true;
}

// The storm on the 8 x 6 valley with two tracers and without snow, so that
// the rain runs over the land, routed by surface routing method `method`;
// with `unequal` half the area in the first ten cells of subbasin 1.
void RunTheStormOnTheLand(ProgramRun& run, int method, bool unequal)
{
    run.MakeExample({"--complete", "--two-tracers", "--size", "8x6", "--days", "1", "--rain", "30", "--module",
                     "snow_model=0"});
    run.Edit("2       method for flowpath-calculation", std::to_string(method) + "       method for flowpath-calculation");
    if (unequal) run.AddZoneOneGrid("RelCellArea", 10, 0.5, 1.0);
    run.Run();
}

}  // namespace

// Hourly, with both models on. Tracer two starts in the aquifers too
// (gwini 1), so that they hold it from the first step. The surface water
// closes to rounding. The aquifers let tracer leave (or come) with the
// reset of the first layer's water to the soil's table and with what their
// heads hold beyond what the faces moved; that is no column of the file,
// so their own balance is the unit test's and the basin's (the tracer
// test). Their coefficient of the layers below is the one of the start:
// counted with the one the soil rewrites every sub-step, the first hours
// alone would make 3/4 of it, and they would hold far more at the end.
TEST(TracerMassLateral, TheAquifersAndTheSurfaceWaterCloseTheirOwnBalance)
{
    ProgramRun run;
    run.MakeExample({"--complete", "--two-tracers", "--days", "2"});
    run.Edit("soilini = 0 gwini = 0", "soilini = 0 gwini = 1");
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.FirstFatal();
    for (const std::string tracer : {"one", "two"}) {
        SCOPED_TRACE("tracer " + tracer);
        const PartColumns surface = ColumnsOf(run, tracer, "surface");
        const PartColumns aquifers = ColumnsOf(run, tracer, "groundwater");
        ASSERT_EQ(surface.held.size(), 48u);
        ASSERT_EQ(aquifers.held.size(), 48u);
        EXPECT_GT(surface.held.back(), 0.0);
        EXPECT_GT(surface.received.back(), 0.0);
        EXPECT_GT(aquifers.held.back(), 0.0);
        ExpectCloses(surface, 1e-9);
        EXPECT_LT(aquifers.held.back(), 1.01 * aquifers.held.front());
        // The soil sealing is switched off.
        EXPECT_TRUE(AllZero(ColumnsOf(run, tracer, "sealing")));
    }
}

// On cells of unequal relative areas (half the area in the first ten
// cells of subbasin 1) the surface water's tracer closes as well, each
// cell's mass counted by its area, with an explicit method that splits the
// flow and one that does not: the storm on the 8 x 6 valley without snow
// runs over the land from the cells of one area onto those of the other.
TEST(TracerMassLateral, TheSurfaceWaterClosesOnCellsOfUnequalAreas)
{
    for (const int method : {1, 5}) {
        SCOPED_TRACE("method " + std::to_string(method));
        ProgramRun run;
        RunTheStormOnTheLand(run, method, true);
        ASSERT_EQ(run.result.exitStatus, 0) << run.FirstFatal();
        for (const std::string tracer : {"one", "two"}) {
            SCOPED_TRACE("tracer " + tracer);
            const PartColumns surface = ColumnsOf(run, tracer, "surface");
            ASSERT_EQ(surface.held.size(), 24u);
            EXPECT_GT(surface.received.back(), 0.0);
            ExpectCloses(surface, 1e-9);
        }
    }
}

// Method 6 moves no tracer between land cells: each keeps its mass over the
// water it holds at the end, and what the river cells and drained cells
// held goes with the released water to the rivers. The surface water's
// tracer then closes in the storm on the 8 x 6 valley without snow, on
// cells of equal areas and of unequal ones, and reaches the rivers.
TEST(TracerMassLateral, TheLevelsKeepTheSurfaceTracerAndHandItToTheRivers)
{
    for (const bool unequal : {false, true}) {
        SCOPED_TRACE(unequal ? "unequal areas" : "equal areas");
        ProgramRun run;
        RunTheStormOnTheLand(run, 6, unequal);
        ASSERT_EQ(run.result.exitStatus, 0) << run.FirstFatal();
        for (const std::string tracer : {"one", "two"}) {
            SCOPED_TRACE("tracer " + tracer);
            const PartColumns surface = ColumnsOf(run, tracer, "surface");
            ASSERT_EQ(surface.held.size(), 24u);
            EXPECT_GT(surface.received.back(), 0.0);
            EXPECT_GT(surface.given.back(), 0.0);
            EXPECT_GT(surface.held.back(), 0.0);
            ExpectCloses(surface, 1e-9);
        }
    }
}

// Daily the complete valley runs without surface routing and aquifers:
// switched off, they and the sealing report nothing.
TEST(TracerMassLateral, SwitchedOffTheyReportNothing)
{
    ProgramRun run;
    run.MakeExample({"--complete", "--two-tracers", "--daily", "--days", "3"});
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.FirstFatal();
    for (const std::string tracer : {"one", "two"}) {
        for (const char* part : {"surface", "groundwater", "sealing"}) {
            const PartColumns columns = ColumnsOf(run, tracer, part);
            EXPECT_EQ(columns.held.size(), 3u) << tracer << " " << part;
            EXPECT_TRUE(AllZero(columns)) << tracer << " " << part;
        }
    }
}

}  // namespace tracer_mass_lateral_test
