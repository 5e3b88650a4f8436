// Station mesh of interpolation methods 5 to 8: orientation, spacings,
// look-up stations, bilinear values and the columns of the spline mesh.
#include <gtest/gtest.h>

#include <algorithm>

#include "frame/error_codes.h"
#include "meteo/station_mesh.h"
#include "tests/meteo/mesh_fixture.h"

namespace station_mesh_test {

using namespace meshtest;
using testsupport::CodeOf;
using testsupport::DiagLine;

namespace {

// A rectangular 3 x 3 mesh whose first axis runs at `degrees` with spacing
// `along`, the second at degrees + 90 with spacing `across`.
std::vector<Point> RotatedMesh(double degrees, double along, double across)
{
    std::vector<Point> points;
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) points.push_back(Rotated({i * along + 5000.0, j * across + 3000.0}, degrees));
    }
    return points;
}

// The distance coordinates of an interpolator whose frame is turned by
// `degrees` about the grid corner (0, 0).
std::vector<Point> InFrame(const std::vector<Point>& points, double degrees)
{
    std::vector<Point> turned;
    for (const Point& p : points) turned.push_back(Rotated(p, -degrees));
    return turned;
}

}  // namespace

// ------------------------------------------------------------ orientation

TEST(StationMesh, OrientationIsTheMeshAxisWhicheverWayTheNeighboursRun)
{
    struct Case {
        const char* name;
        std::vector<Point> points;
        double slope;
        double ratio;
    };
    const std::vector<Case> cases = {
        {"axis-parallel", ThreeByThree(), 0.0, 1.0},
        {"square, turned by 30 degrees", RotatedMesh(30.0, 1000.0, 1000.0), 30.0, 0.995},
        {"neighbours along 30 degrees", RotatedMesh(30.0, 1000.0, 1500.0), 30.0, 0.995},
        {"neighbours along 120 degrees", RotatedMesh(30.0, 1500.0, 1000.0), 30.0, 0.995},
        // Folded to 160 degrees, less 90: the perpendicular axis.
        {"turned by -20 degrees", RotatedMesh(-20.0, 1000.0, 1200.0), 70.0, 0.995},
        {"turned by 0.0005 degrees", RotatedMesh(0.0005, 1000.0, 1000.0), 0.0, 1.0},
        {"one station", {{100.0, 100.0}}, 0.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Stations s(c.points);
        const meteo::MeshOrientation o = meteo::FindMeshOrientation(s.x, s.y);
        EXPECT_NEAR(o.slopeDegrees, c.slope, 1e-6);
        EXPECT_EQ(o.ratio, c.ratio);
    }
}

TEST(StationMesh, TurnedMeshFormsColumnsInTheTurnedFrame)
{
    const Stations plain(RotatedMesh(30.0, 1000.0, 1000.0));
    const meteo::MeshOrientation o = meteo::FindMeshOrientation(plain.x, plain.y);
    const Stations s(InFrame(RotatedMesh(30.0, 1000.0, 1000.0), o.slopeDegrees));
    LogFixture f;
    const meteo::StationSpacings spacings = meteo::MeasureStationSpacings(s.View());
    EXPECT_NEAR(spacings.horizontal, 1000.0, 1e-6);
    EXPECT_NEAR(spacings.vertical, 1000.0, 1e-6);
    const meteo::StationMesh mesh = meteo::BuildStationMesh(f.log, s.View(), spacings);
    ASSERT_EQ(mesh.Rows(), 3);
    ASSERT_EQ(mesh.Columns(), 3);
    // Stations are listed row by row from the south: column c from the
    // north holds stations 6 + c, 3 + c, c.
    for (int c = 1; c <= 3; ++c) {
        for (int r = 1; r <= 3; ++r) EXPECT_EQ(mesh.Station(r, c), 3 * (3 - r) + c);
    }
}

// --------------------------------------------------------------- spacings

TEST(StationMesh, SpacingsAreMeansOfTheNearestRightAndUpperNeighbours)
{
    {
        LogFixture f;
        const Stations s(ThreeByThree());
        const meteo::StationSpacings d = meteo::ComputeStationDistances(f.log, s.View());
        EXPECT_EQ(d.horizontal, 1000.0);
        EXPECT_EQ(d.vertical, 1000.0);
        EXPECT_EQ(f.Entries(), (std::vector<std::string>{
                                   DiagLine(4, "calculating average horizontal and vertical distance to the next station..."),
                                   DiagLine(4, "avg. horizontal distance: 1000 m"),
                                   DiagLine(4, "avg. vertical   distance: 1000 m"),
                               }));
    }
    // One row: no station has one above it. Station 3 lies more above than
    // right of station 2 and counts as its upper neighbour; station 1 has
    // the right neighbours 2 (at 1000) and 3.
    const Stations row({{0.0, 0.0}, {1000.0, 0.0}, {1300.0, 500.0}});
    meteo::StationSpacings d = meteo::MeasureStationSpacings(row.View());
    EXPECT_DOUBLE_EQ(d.horizontal, 1000.0);
    EXPECT_DOUBLE_EQ(d.vertical, std::sqrt(300.0 * 300.0 + 500.0 * 500.0));
    const Stations flat({{0.0, 0.0}, {1000.0, 0.0}, {3000.0, 0.0}});
    d = meteo::MeasureStationSpacings(flat.View());
    EXPECT_EQ(d.horizontal, 1500.0);
    EXPECT_EQ(d.vertical, meteo::kNoSpacing);
}

// ---------------------------------------------------- look-up and bilinear

TEST(StationMesh, BilinearValuesReproduceAPlaneAndFallBackToIdwAroundAMissingCorner)
{
    LogFixture f;
    CellGrids g;
    // File order shuffled: of equally near stations the first is P, so
    // every corner rule is used somewhere.
    std::vector<Point> points = ThreeByThree();
    std::rotate(points.begin(), points.begin() + 4, points.end());
    const Stations s(points);
    const meteo::StationSpacings spacings = meteo::MeasureStationSpacings(s.View());
    g.zone[3][4] = -9999.0;
    const meteo::MeshCells cells{g.x.rows(), g.y.rows(), g.zone.rows(), nullptr, 0, g.extents.data(), 1, 20, 20,
                                 -9999.0};
    const meteo::LookupStations lookup = meteo::ChooseLookupStations(f.log, s.View(), spacings, cells);
    EXPECT_EQ(lookup.At(3, 4), meteo::MeshCorners{});

    const std::vector<double> values = s.Values([](double x, double y) { return (x + y) / 100.0; });
    for (int r = 1; r <= 20; ++r) {
        for (int c = 1; c <= 20; ++c) {
            if (r == 3 && c == 4) continue;
            const double x = g.x[r][c];
            const double y = g.y[r][c];
            const meteo::BilinearValue v = meteo::BilinearMeshValue(lookup.At(r, c), s.View(), values, 9999.0, x, y);
            ASSERT_FALSE(v.useIdw) << x << "/" << y;
            EXPECT_NEAR(v.value, (x + y) / 100.0, 1e-9) << x << "/" << y;
        }
    }
    // The cell at (500, 500), row 15, column 6.
    EXPECT_NEAR(meteo::BilinearMeshValue(lookup.At(15, 6), s.View(), values, 9999.0, 500.0, 500.0).value, 10.0, 1e-9);

    // The station at (1000, 1000) reports nothing: it is a corner of all
    // four mesh cells, so every cell takes IDW in this step.
    std::vector<double> missing = values;
    const auto centre = std::find_if(points.begin(), points.end(), [](Point p) { return p.x == 1000.0 && p.y == 1000.0; });
    missing[static_cast<size_t>(centre - points.begin())] = -10000.0;
    for (int r = 1; r <= 20; ++r) {
        for (int c = 1; c <= 20; ++c) {
            if (r == 3 && c == 4) continue;
            EXPECT_TRUE(meteo::BilinearMeshValue(lookup.At(r, c), s.View(), missing, 9999.0, g.x[r][c], g.y[r][c]).useIdw);
        }
    }
    EXPECT_EQ(f.Entries(), std::vector<std::string>{DiagLine(4, "choosing look-up-stations..." + std::string(20, '.'))});
}

TEST(StationMesh, CornersOutsideTheMeshOrDegenerateGiveIdw)
{
    const Stations s(ThreeByThree());
    const meteo::StationSpacings spacings = meteo::MeasureStationSpacings(s.View());
    const std::vector<double> values = s.Values([](double x, double y) { return x + y; });

    // Beyond the last column: no station to the right of the nearest one.
    const meteo::MeshCorners beyond = meteo::FindMeshCorners(s.View(), spacings, 2500.0, 500.0);
    EXPECT_EQ(beyond.lowerRight, 0);
    EXPECT_EQ(beyond.upperRight, 0);
    EXPECT_TRUE(meteo::BilinearMeshValue(beyond, s.View(), values, 9999.0, 2500.0, 500.0).useIdw);

    struct Case {
        const char* name;
        meteo::MeshCorners corners;
        bool useIdw;
        double value;
    };
    // Station numbers: 1 (0, 0), 2 (1000, 0), 4 (0, 1000), 5 (1000, 1000).
    const std::vector<Case> cases = {
        {"four times one station", {5, 5, 5, 5}, false, 2000.0},
        {"a corner is none", {4, 5, 1, 0}, true, 0.0},
        {"upper corners at one x", {4, 4, 1, 2}, true, 0.0},
        {"left corners at one y", {4, 5, 4, 2}, true, 0.0},
        {"regular", {4, 5, 1, 2}, false, 1000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const meteo::BilinearValue v = meteo::BilinearMeshValue(c.corners, s.View(), values, 9999.0, 500.0, 500.0);
        EXPECT_EQ(v.useIdw, c.useIdw);
        if (!c.useIdw) {
            EXPECT_DOUBLE_EQ(v.value, c.value);
        }
    }
    // One station for all four corners but its value missing: IDW.
    std::vector<double> missing = values;
    missing[4] = -10000.0;
    EXPECT_TRUE(meteo::BilinearMeshValue({5, 5, 5, 5}, s.View(), missing, 9999.0, 500.0, 500.0).useIdw);
}

TEST(StationMesh, NeighbourBoxesAreStrictAndTheFirstStationWins)
{
    // Spacings 1000: the box right of (0, 0) is 750 < x < 1250, |y| < 250.
    const meteo::StationSpacings spacings{1000.0, 1000.0};
    const Stations s({{0.0, 0.0}, {750.0, 0.0}, {1100.0, 249.0}, {1000.0, 0.0}, {1000.0, 250.0}});
    EXPECT_EQ(meteo::StationRightOf(s.View(), spacings, 1), 3);
    EXPECT_EQ(meteo::StationLeftOf(s.View(), spacings, 4), 1);
    EXPECT_EQ(meteo::StationAbove(s.View(), spacings, 1), 0);
    EXPECT_EQ(meteo::StationBelow(s.View(), spacings, 0), 0);
}

// ------------------------------------------------------------ spline mesh

TEST(StationMesh, ColumnsOfDifferentLengthStopTheStartUp)
{
    LogFixture f;
    std::vector<Point> points = ThreeByThree();
    points.push_back({2000.0, 3000.0});  // a fourth station above (2000, 2000)
    const Stations s(points);
    const meteo::StationSpacings spacings = meteo::MeasureStationSpacings(s.View());
    EXPECT_EQ(CodeOf([&] { meteo::BuildStationMesh(f.log, s.View(), spacings); }), err::kStationMeshColumns);
    EXPECT_EQ(err::kStationMeshColumns, 70);
    const auto entries = f.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], DiagLine(0, "Error converting the station coordinates into a grid:\nThe actual version of "
                                      "Orvan-NRX accepts only station meshs\nwith an equal number of more or less "
                                      "equally spaced stations\nin each column, whereas the total number of both, rows "
                                      "\nand columns, are each virtually unlimited\n"));
}

TEST(StationMesh, MeshRowsRunFromNorthToSouthAndColumnsFromWestToEast)
{
    LogFixture f;
    const Stations s({{1000.0, 0.0}, {0.0, 2000.0}, {1000.0, 2000.0}, {0.0, 0.0}, {0.0, 1000.0}, {1000.0, 1000.0}});
    const meteo::StationMesh mesh =
        meteo::BuildStationMesh(f.log, s.View(), meteo::MeasureStationSpacings(s.View()));
    ASSERT_EQ(mesh.Rows(), 3);
    ASSERT_EQ(mesh.Columns(), 2);
    const int expected[3][2] = {{2, 3}, {5, 6}, {4, 1}};
    for (int r = 1; r <= 3; ++r) {
        for (int c = 1; c <= 2; ++c) {
            const int station = expected[r - 1][c - 1];
            EXPECT_EQ(mesh.Station(r, c), station);
            EXPECT_EQ(mesh.X(r, c), s.x[static_cast<size_t>(station - 1)]);
            EXPECT_EQ(mesh.Y(r, c), s.y[static_cast<size_t>(station - 1)]);
        }
    }
}

}  // namespace station_mesh_test
