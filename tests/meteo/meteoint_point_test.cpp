// An interpolator's value at a single point, as the precipitation
// correction asks for it at its stations and at heights without position,
// and the regression set it reads and refits.
//
// The fixture basin: 8 x 6 cells of 100 m, lower-left corner
// 3500000/5500000; cell (row r, column c) spans x from 3500000 + 100 (c - 1)
// and y from 5500000 + 100 (6 - r), its "CoordX" and "CoordY".
#include "meteo/meteoint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "meteo_test_support.h"

namespace meteoint_point_test {

using meteotest::InterpolatorRun;
using meteotest::Section;

namespace {

constexpr double kGridNodata = -9999.0;
constexpr double kMissing = -10000.0;  // the marker of station nodata 9999

// Two stations on the basin's bottom row, A at x 3500100 (10, 500 m) and B
// at x 3500300 (20, 700 m), both at y 5500100; the start row is 01:00.
constexpr const char* kTwoStations =
    "two stations\n"
    "YYYY MM DD HH 500 700\n"
    "YYYY MM DD HH 3500100 3500300\n"
    "YYYY MM DD HH 5500100 5500100\n"
    "A B\n"
    "2001 05 01 00 10 20\n"
    "2001 05 01 01 10 20\n"
    "2001 05 01 02 10 20\n";

// Weighted by 1/d^2 at (3500150, 5500100): d 50 and 150 m.
constexpr double kIdwAtPoint = (10.0 / 2500.0 + 20.0 / 22500.0) / (1.0 / 2500.0 + 1.0 / 22500.0);

// A grid of the basin whose cell (r, c) holds 10 r + c.
std::string CellNumberGrid()
{
    std::string text = "ncols 8\nnrows 6\nxllcorner 3500000\nyllcorner 5500000\ncellsize 100\nnodata_value -9999\n";
    for (int row = 1; row <= 6; ++row) {
        for (int column = 1; column <= 8; ++column) {
            text += std::to_string(10 * row + column) + (column < 8 ? " " : "\n");
        }
    }
    return text;
}

struct PointCase {
    std::string name;
    Section section;
    double x, y, z;  // [m]
    double expected;
};

Section With(std::string method, std::string methodLine = "regression.txt")
{
    Section s;
    s.method = std::move(method);
    s.methodLine = std::move(methodLine);
    return s;
}

TEST(InterpolateAtPoint, ValueOfEachMethodAtAPoint)
{
    Section scaled = With("1");
    scaled.scaling = "2";
    Section limited = With("1");
    limited.limits = {"-100", "-100", "15", "25"};
    Section outOfRange = With("1");
    outOfRange.maxDistance = "40";
    outOfRange.scaling = "2";
    Section mixed = With("11", "0 2000 100 0 100");
    mixed.fraction = "0.25";
    Section withScenario = With("1");
    withScenario.scenarios = "1 SzenUse\n1 SzenMeth\n1 SzenNum\n3500000 5500000 1 1 1 1 2 2 2 2 2 2 2 2\n";
    Section monthlyGrid = With("4");
    monthlyGrid.scenarios = "1 SzenUse\n5 SzenMeth\n";
    for (int month = 1; month <= 12; ++month) monthlyGrid.scenarios += "cells.asc\n";
    Section lapse = With("12", "-0.01");

    const PointCase cases[] = {
        {"IDW", With("1"), 3500150, 5500100, 0, kIdwAtPoint},
        {"IDW x the scaling factor", scaled, 3500150, 5500100, 0, 2 * kIdwAtPoint},
        {"a value above the upper limit takes the replacement", limited, 3500280, 5500100, 0, 25},
        {"no station in range: the marker, unscaled", outOfRange, 3500200, 5500100, 0, kMissing},
        // Methods 10 and 11 before any regression: the regression is
        // missing, so 11 is IDW alone.
        {"regression alone, missing", With("10", "0 2000 100 0 100"), 3500150, 5500100, 0, kMissing},
        {"IDW and a missing regression", mixed, 3500150, 5500100, 0, kIdwAtPoint},
        {"nearest station", With("4"), 3500210, 5500100, 0, 20},
        {"nearest station shifted to the height", lapse, 3500150, 5500100, 800, 10 - 0.01 * 300},
        // Early May: the day value of the row, between April's 1 and May's 2.
        {"scenario row added", withScenario, 3500150, 5500100, 0, kIdwAtPoint + (1.0 + 30 - 16) / 30 * 2 +
                                                                      (16.0 - 1) / 30 * 1},
        // The monthly scenario grid's cell: row 6 - int(150 / 100) = 5,
        // column int(250 / 100) + 1 = 3.
        {"cell of the point", monthlyGrid, 3500250, 5500150, 0, 20 + 53},
        {"point left of and below the grid: cell (6, 1)", monthlyGrid, 3499000, 5499000, 0, 10 + 61},
        {"point right of and above the grid: cell (1, 8)", monthlyGrid, 3600000, 5600000, 0, 20 + 18},
        {"no position: cell (6, 1)", monthlyGrid, kGridNodata, kGridNodata, 0, 10 + 61},
    };
    for (const PointCase& c : cases) {
        InterpolatorRun run;
        run.Write("stations.txt", kTwoStations);
        run.Write("cells.asc", CellNumberGrid());
        ASSERT_TRUE(run.Prepare({c.section})) << c.name;
        int error = -1;
        auto interpolator = run.Make(error);
        ASSERT_EQ(error, 0) << c.name;
        EXPECT_NEAR(interpolator->InterpolateAtPoint(c.x, c.y, c.z), c.expected, 1e-9) << c.name;
        interpolator->DeleteModule();
    }
}

// Four stations on the centres of cells (5, 2), (5, 4), (3, 2), (3, 4)
// with 1, 2, 3, 4: a mesh of 200 m.
std::string MeshStations(const std::string& values)
{
    std::string text = "mesh\nYYYY MM DD HH 500 500 500 500\n"
                       "YYYY MM DD HH 3500150 3500350 3500150 3500350\n"
                       "YYYY MM DD HH 5500150 5500150 5500350 5500350\nS1 S2 S3 S4\n";
    for (int h = 0; h <= 2; ++h) text += "2001 05 01 0" + std::to_string(h) + " " + values + "\n";
    return text;
}

// What the methods that work on cells take from the cell holding the point:
// (3500260, 5500240) lies in cell (4, 3), whose "CoordX", "CoordY"
// (3500200, 5500200) are nearest to S1, while the point itself is nearest
// to S2.
TEST(InterpolateAtPoint, MethodsOfTheCellHoldingThePoint)
{
    Section bilinear = With("5");
    Section gradients = With("6");
    gradients.stationLines = {"stations.txt", "gradients.txt"};
    Section spline = With("7");
    Section listed = With("9", "1 2 127 3 4");
    listed.stationLines = {"list.txt"};
    const PointCase cases[] = {
        {"nearest station to the point", With("4"), 3500260, 5500240, 0, 2},
        // tx = ty = 0.55 from the upper-left corner S3.
        {"bilinear in the mesh", bilinear, 3500260, 5500240, 0, 3 * 0.45 * 0.45 + 4 * 0.55 * 0.45 + 1 * 0.45 * 0.55 +
                                                                       2 * 0.55 * 0.55},
        // + the cell's elevation (500 + column) x the gradients' 0.01.
        {"bilinear values and gradients", gradients, 3500250, 5500250, 0, 2.5 + 503 * 0.01},
        {"nearest station to the cell's coordinates", spline, 3500260, 5500240, 0, 1},
        {"the listed grid's cell", listed, 3500260, 5500240, 0, 43},
    };
    for (const PointCase& c : cases) {
        InterpolatorRun run;
        run.Write("stations.txt", MeshStations("1 2 3 4"));
        run.Write("gradients.txt", MeshStations("0.01 0.01 0.01 0.01"));
        run.Write("list.txt", "list\nYYYY MM DD HH 100\nYYYY MM DD HH 3500000\nYYYY MM DD HH 5500000\nfiles\n"
                              "2001 5 1 1 cells.asc\n2001 5 1 2 cells.asc\n");
        run.Write("cells.asc", CellNumberGrid());
        ASSERT_TRUE(run.Prepare({c.section})) << c.name;
        int error = -1;
        auto interpolator = run.Make(error);
        ASSERT_EQ(error, 0) << c.name;
        // The listed grid as the step would have read it.
        if (c.section.method == "9") interpolator->GetResultGrid()[4][3] = 43;
        EXPECT_NEAR(interpolator->InterpolateAtPoint(c.x, c.y, c.z), c.expected, 1e-9) << c.name;
        interpolator->DeleteModule();
    }
}

// The regression set of methods 10 and 11 as the correction overwrites it,
// and what the point value makes of it.
TEST(InterpolateAtPoint, RegressionSetOfTheStep)
{
    for (const std::string method : {"10", "11"}) {
        InterpolatorRun run;
        run.Write("stations.txt", kTwoStations);
        Section section = With(method, "0 2000 100 0 100");
        section.fraction = "0.25";
        ASSERT_TRUE(run.Prepare({section}));
        int error = -1;
        auto interpolator = run.Make(error);
        ASSERT_EQ(error, 0);
        EXPECT_EQ(interpolator->GetRegressionParameters().intercept[1], kMissing) << method;

        meteo::RegressionSet set = meteo::MissingRegressionSet(9999.0);
        set.intercept = {0, 2, 2, 3};
        set.gradient = {0, 0, 0.004, 0.002};
        set.upper = 1000;
        set.lower = 123;  // not stored
        interpolator->SetRegressionParameters(set);
        const meteo::RegressionSet stored = interpolator->GetRegressionParameters();
        EXPECT_EQ(stored.intercept, set.intercept);
        EXPECT_EQ(stored.gradient, set.gradient);
        EXPECT_EQ(stored.upper, 1000);
        EXPECT_EQ(stored.lower, kMissing);
        EXPECT_EQ(stored.trendConstant, kMissing);  // the set's own: no trend

        // Zone 2 at 500 m, zone 3 at 1500 m.
        const double r2 = 2 + 0.004 * 500;
        const double r3 = 3 + 0.002 * 1500;
        if (method == "10") {
            EXPECT_NEAR(interpolator->InterpolateAtPoint(kGridNodata, kGridNodata, 500), r2, 1e-12);
            EXPECT_NEAR(interpolator->InterpolateAtPoint(kGridNodata, kGridNodata, 1500), r3, 1e-12);
        } else {
            // With a station in range: f w + (1 - f) r; without: r.
            EXPECT_NEAR(interpolator->InterpolateAtPoint(3500150, 5500100, 500),
                        0.25 * kIdwAtPoint + 0.75 * r2, 1e-12);
            EXPECT_NEAR(interpolator->InterpolateAtPoint(kGridNodata, kGridNodata, 1500), r3, 1e-12);
        }
        interpolator->DeleteModule();
    }
}

// Method 2: the set is the current regression record's, and a refit
// overwrites its zones, upper inversion and trend, not its lower inversion.
TEST(InterpolateAtPoint, RegressionSetOfTheRegressionFile)
{
    InterpolatorRun run;
    std::string text = "jr mo tg st a1 g1 h1 a2 g2 h2 a3 g3 c x y\n";
    for (int h = 0; h <= 3; ++h) {
        text += "2001 5 1 " + std::to_string(h) + " 1.5 -0.0065 800 " + std::to_string(h) +
                " -0.004 1500 3 -0.002 0.1 0.01 0.02\n";
    }
    run.Write("regression.txt", text);
    ASSERT_TRUE(run.Prepare({With("2")}));
    int error = -1;
    auto interpolator = run.Make(error);
    ASSERT_EQ(error, 0);

    const meteo::RegressionSet set = interpolator->GetRegressionParameters();
    EXPECT_EQ(set.intercept, (std::array<double, 4>{0, 1.5, 1, 3}));
    EXPECT_EQ(set.gradient, (std::array<double, 4>{0, -0.0065, -0.004, -0.002}));
    EXPECT_EQ(set.lower, 800);
    EXPECT_EQ(set.upper, 1500);
    EXPECT_TRUE(set.trend);
    EXPECT_EQ(set.trendConstant, 0.1);
    EXPECT_EQ(set.trendX, 0.01);
    EXPECT_EQ(set.trendY, 0.02);

    meteo::RegressionSet refitted = set;
    refitted.intercept = {0, 2, 4, 6};
    refitted.gradient = {0, 0.1, 0.2, 0.3};
    refitted.upper = 1700;
    refitted.lower = 1;
    refitted.trend = true;
    refitted.trendConstant = 9;
    refitted.trendX = 0.03;
    refitted.trendY = 0.04;
    interpolator->SetRegressionParameters(refitted);
    const meteo::RegressionSet stored = interpolator->GetRegressionParameters();
    EXPECT_EQ(stored.intercept, refitted.intercept);
    EXPECT_EQ(stored.gradient, refitted.gradient);
    EXPECT_EQ(stored.upper, 1700);
    EXPECT_EQ(stored.lower, 800);
    EXPECT_TRUE(stored.trend);
    EXPECT_EQ(stored.trendConstant, 9);
    EXPECT_EQ(stored.trendX, 0.03);
    EXPECT_EQ(stored.trendY, 0.04);

    // Without position the trend is off: zone 1 at 100 m.
    EXPECT_NEAR(interpolator->InterpolateAtPoint(kGridNodata, kGridNodata, 100), 2 + 0.1 * 100, 1e-12);
    interpolator->DeleteModule();
}

// Methods without a regression answer a missing set.
TEST(InterpolateAtPoint, NoRegressionOutsideTheRegressionMethods)
{
    InterpolatorRun run;
    run.Write("stations.txt", kTwoStations);
    ASSERT_TRUE(run.Prepare({With("1")}));
    int error = -1;
    auto interpolator = run.Make(error);
    ASSERT_EQ(error, 0);
    const meteo::RegressionSet got = interpolator->GetRegressionParameters();
    EXPECT_EQ(got.intercept, (std::array<double, 4>{kMissing, kMissing, kMissing, kMissing}));
    EXPECT_EQ(got.upper, kMissing);
    interpolator->DeleteModule();
}

}  // namespace

}  // namespace meteoint_point_test
