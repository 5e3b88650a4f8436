// TSplines and the one-dimensional cubic spline of interpolation methods 7
// and 8.
#include <gtest/gtest.h>

#include <limits>

#include "frame/error_codes.h"
#include "meteo/splines.h"
#include "meteo/station_mesh.h"
#include "tests/meteo/mesh_fixture.h"

namespace splines_test {

using namespace meshtest;
using testsupport::CodeOf;
using testsupport::DiagLine;

namespace {

constexpr double kNodata = -9999.0;

// The spline surface of the stations' values on the cells of `g`.
struct SplineCase {
    LogFixture f;
    CellGrids& g;
    Stations stations;
    meteo::StationMesh mesh;
    std::unique_ptr<meteo::TSplines> splines;
    Grid2D result;

    SplineCase(CellGrids& grids, const std::vector<Point>& points)
        : g(grids), stations(points), result(grids.Empty())
    {
        mesh = meteo::BuildStationMesh(f.log, stations.View(), meteo::MeasureStationSpacings(stations.View()));
        splines = std::make_unique<meteo::TSplines>(&f.log, mesh, Layout());
    }
    meteo::SplineGridLayout Layout() const
    {
        return {g.x.rows(), g.y.rows(), g.zone.rows(), 1, g.nrows, g.ncols, g.x[1][2] - g.x[1][1], kNodata, 1.0};
    }
    // One step with the given station values and nodata bound.
    void Step(const std::vector<double>& values, double nodataBound = 9999.0)
    {
        splines->SetNodeValues(values, nodataBound);
        splines->SetUpColumnSplines();
        splines->InterpolateToGrid(result.rows());
    }
};

std::vector<Point> Mesh(const std::vector<double>& xs, const std::vector<double>& ys)
{
    std::vector<Point> points;
    for (double y : ys) {
        for (double x : xs) points.push_back({x, y});
    }
    return points;
}

}  // namespace

// ---------------------------------------------------------- one dimension

TEST(Splines, NaturalSplineThroughFourPoints)
{
    // Arrays 1-based: element 0 is never read.
    const double x[] = {0.0, 0.0, 1.0, 2.0, 3.0};
    const double y[] = {0.0, 0.0, 1.0, 0.0, 1.0};
    double y2[5] = {};
    double work[5] = {};
    ASSERT_EQ(meteo::SetUpSpline1D(x, y, 1, 4, y2, meteo::kNaturalEndSlope, meteo::kNaturalEndSlope, work), 0);
    EXPECT_DOUBLE_EQ(y2[1], 0.0);
    EXPECT_DOUBLE_EQ(y2[2], -4.0);
    EXPECT_DOUBLE_EQ(y2[3], 4.0);
    EXPECT_DOUBLE_EQ(y2[4], 0.0);

    struct Case {
        double p;
        double expected;
    };
    const double fallback = -9999.0;
    const std::vector<Case> cases = {
        {0.5, 0.75}, {1.5, 0.5}, {0.0, 0.0}, {2.0, 0.0},
        {3.0, 1.0},  // the last node lies on the last interval
        {-0.1, fallback}, {3.1, fallback},
    };
    const meteo::SplineNodes nodes{x, y, y2, 4};
    int carried = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p);
        int fresh = 1;
        EXPECT_NEAR(meteo::EvaluateSpline1D(nodes, c.p, -9999.0, fallback, fresh).value, c.expected, 1e-12);
        // The bracket search from the previous call's index finds the same.
        EXPECT_NEAR(meteo::EvaluateSpline1D(nodes, c.p, -9999.0, fallback, carried).value, c.expected, 1e-12);
    }

    // A missing curvature at an end of the bracket gives the fallback.
    double gap[5] = {0.0, 0.0, -4.0, -9999.0, 0.0};
    const meteo::SplineNodes withGap{x, y, gap, 4};
    int lo = 1;
    EXPECT_EQ(meteo::EvaluateSpline1D(withGap, 2.5, -9999.0, fallback, lo).value, fallback);
    EXPECT_NEAR(meteo::EvaluateSpline1D(withGap, 0.5, -9999.0, fallback, lo).value, 0.75, 1e-12);
}

TEST(Splines, GivenEndSlopesAndEqualAbscissae)
{
    // A line with its own slope at both ends is reproduced.
    const double x[] = {0.0, 0.0, 1.0, 3.0, 4.0};
    const double y[] = {0.0, 1.0, 3.0, 7.0, 9.0};
    double y2[5] = {};
    double work[5] = {};
    ASSERT_EQ(meteo::SetUpSpline1D(x, y, 1, 4, y2, 2.0, 2.0, work), 0);
    int lo = 1;
    EXPECT_NEAR(meteo::EvaluateSpline1D({x, y, y2, 4}, 2.2, -9999.0, -9999.0, lo).value, 5.4, 1e-12);

    const double same[] = {0.0, 0.0, 1.0, 1.0, 2.0};
    EXPECT_EQ(meteo::SetUpSpline1D(same, y, 1, 4, y2, 1e30, 1e30, work), 3);
}

// ------------------------------------------------------------ the surface

TEST(Splines, SplineGridSizeRoundsTheExtent)
{
    CellGrids g(11, 11, 1000.0);
    SplineCase s(g, Mesh({0.0, 5000.0, 10000.0}, {0.0, 5000.0, 10000.0}));
    EXPECT_EQ(s.splines->SplineRows(), 11);  // long(10 + 0.49999) + 1
    EXPECT_EQ(s.splines->SplineColumns(), 11);

    // Cells from 0 to 10000: the northern row lies on the last mesh row
    // and gets values; the eastern column's middle lies beyond the mesh.
    s.Step(s.stations.Values([](double x, double y) { return (x + y) / 1000.0; }));
    for (int r = 1; r <= 11; ++r) {
        for (int c = 1; c <= 11; ++c) {
            const double expected = c == 11 ? kNodata : (g.x[r][c] + 500.0 + g.y[r][c]) / 1000.0;
            EXPECT_NEAR(s.result[r][c], expected, 1e-9) << r << "/" << c;
        }
    }
}

TEST(Splines, EveryCellTakesTheValueAtTheMiddleOfItsSplineColumn)
{
    CellGrids g;
    SplineCase s(g, ThreeByThree());
    s.Step(s.stations.Values([](double x, double) { return x / 100.0; }));
    for (int r = 1; r <= 20; ++r) {
        for (int c = 1; c <= 20; ++c) EXPECT_NEAR(s.result[r][c], (g.x[r][c] + 50.0) / 100.0, 1e-9) << r << "/" << c;
    }
    EXPECT_NEAR(s.result[7][1], 0.5, 1e-9);
    EXPECT_NEAR(s.result[7][20], 19.5, 1e-9);

    // The same object in the next step, with a surface that also varies
    // north to south: rows are evaluated at the cells' own y'.
    s.Step(s.stations.Values([](double x, double y) { return (x + y) / 100.0; }));
    for (int r = 1; r <= 20; ++r) {
        for (int c = 1; c <= 20; ++c) {
            EXPECT_NEAR(s.result[r][c], (g.x[r][c] + 50.0 + g.y[r][c]) / 100.0, 1e-9) << r << "/" << c;
        }
    }
}

TEST(Splines, GapInAColumnSplitsItsSpline)
{
    // Five mesh rows 0 .. 4000, three columns; the node at (1000, 2000)
    // reports nothing.
    CellGrids g(40, 20);
    SplineCase s(g, Mesh({0.0, 1000.0, 2000.0}, {0.0, 1000.0, 2000.0, 3000.0, 4000.0}));
    std::vector<double> values = s.stations.Values([](double x, double y) { return (x + y) / 100.0; });
    values[7] = -10000.0;
    s.Step(values);
    for (int r = 1; r <= 40; ++r) {
        for (int c = 1; c <= 20; ++c) {
            const double y = g.y[r][c];
            // Spline rows from 1000 up to below 3000 touch the missing node in
            // the middle column, and so every cell of those rows.
            const bool inGap = y >= 1000.0 && y < 3000.0;
            const double expected = inGap ? kNodata : (g.x[r][c] + 50.0 + y) / 100.0;
            EXPECT_NEAR(s.result[r][c], expected, 1e-9) << r << "/" << c;
        }
    }
}

TEST(Splines, CellsOutsideTheMeshOrTheZoneTakeNodata)
{
    // Cells from x = -500 to 2400.
    CellGrids g(20, 30, 100.0, -500.0, 0.0);
    g.zone[4][10] = kNodata;
    SplineCase s(g, ThreeByThree());
    s.Step(s.stations.Values([](double x, double) { return x / 100.0; }));
    for (int r = 1; r <= 20; ++r) {
        for (int c = 1; c <= 30; ++c) {
            const double x = g.x[r][c];
            const bool outside = x < 0.0 || x >= 2000.0 || (r == 4 && c == 10);
            EXPECT_NEAR(s.result[r][c], outside ? kNodata : (x + 50.0) / 100.0, 1e-9) << r << "/" << c;
        }
    }
}

TEST(Splines, StationValuesBelowTheStationNodataBoundAreMissingNodes)
{
    // With the nodata bound 999 a missing value is held as -1000, above the
    // spline's own marker: it must still end the runs. The centre node
    // touches every spline cell of a 3 x 3 mesh.
    CellGrids g;
    SplineCase s(g, ThreeByThree());
    std::vector<double> values = s.stations.Values([](double x, double) { return x / 100.0; });
    values[4] = -1000.0;
    s.Step(values, 999.0);
    for (int r = 1; r <= 20; ++r) {
        for (int c = 1; c <= 20; ++c) EXPECT_EQ(s.result[r][c], kNodata) << r << "/" << c;
    }
}

TEST(Splines, NodesOfOneColumnAtTheSameHeightStopTheRun)
{
    CellGrids g;
    LogFixture f;
    meteo::StationMesh mesh(3, 2);
    mesh.Set(1, 1, 0.0, 2000.0, 1);
    mesh.Set(2, 1, 0.0, 1000.0, 2);
    mesh.Set(3, 1, 0.0, 1000.0, 3);
    mesh.Set(1, 2, 2000.0, 2000.0, 4);
    mesh.Set(2, 2, 2000.0, 1000.0, 5);
    mesh.Set(3, 2, 2000.0, 0.0, 6);
    meteo::TSplines splines(&f.log, mesh, {g.x.rows(), g.y.rows(), g.zone.rows(), 1, 20, 20, 100.0, kNodata, 1.0});
    splines.SetNodeValues(std::vector<double>{1, 2, 3, 4, 5, 6}, 9999.0);
    EXPECT_EQ(CodeOf([&] { splines.SetUpColumnSplines(); }), err::kEqualSplineAbscissae);
    EXPECT_EQ(err::kEqualSplineAbscissae, 82);
    // Column 1 from the south: nodes 1 and 2 lie at y' = 1000.
    EXPECT_EQ(f.Entries(), std::vector<std::string>{DiagLine(
                               0, "The two input coordinates 1000 (index 1) \nand 1000 (index 2) for the "
                                  "1-D-Splineevaluation are the same!")});
}

}  // namespace splines_test
