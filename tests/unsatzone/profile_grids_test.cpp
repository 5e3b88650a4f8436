// The whole-grid operations on the soil columns on a 3 x 3 grid with one
// domain cell (row 2, column 2) of loam.
#include <gtest/gtest.h>

#include <vector>

#include "tests/unsatzone/column_fixture.h"
#include "unsatzone/profile_grids.h"

namespace profile_grids_test {

using namespace unsatkernels;

namespace {

constexpr double kNodata = -9999.0;

// A 3 x 3 grid, rows and columns 0..3 (0 unused), filled with `value`.
struct TestGrid {
    std::vector<double> cells;
    std::vector<double*> rows;
    explicit TestGrid(double value) : cells(16, value), rows(4)
    {
        for (size_t r = 0; r < 4; ++r) rows[r] = cells.data() + 4 * r;
    }
    double** View() { return rows.data(); }
};

// The grids of one loam cell at (2, 2) with `layers` layers of `thickness`.
struct OneCellBasin {
    std::vector<SoilTableEntry> soil;
    TestGrid zone{kNodata}, soilIndex{0}, level{kNodata}, distance{kNodata}, baseflow{1e-8};
    std::vector<double> theta, z;
    std::vector<double*> cellTheta, cellZ;
    std::vector<double**> thetaRows, zRows;
    ProfileGrids grids;

    OneCellBasin(int layers, double thickness, int groundwaterLayer, double groundwaterDistance, double ground)
        : theta(static_cast<size_t>(layers + 1), 0.30), z(static_cast<size_t>(layers + 1)),
          cellTheta(16, theta.data()), cellZ(16, z.data()), thetaRows(4), zRows(4)
    {
        for (int k = 0; k <= layers; ++k) z[static_cast<size_t>(k)] = ground - k * thickness;
        soil.emplace_back(0);
        soil.push_back(columntest::LoamLayers(layers, thickness));
        zone.View()[2][2] = 1;
        soilIndex.View()[2][2] = 1;
        level.View()[2][2] = groundwaterLayer;
        distance.View()[2][2] = groundwaterDistance;
        for (size_t r = 0; r < 4; ++r) {
            thetaRows[r] = cellTheta.data() + 4 * r;
            zRows[r] = cellZ.data() + 4 * r;
        }
        grids.nrows = 3;
        grids.ncols = 3;
        grids.nodata = kNodata;
        grids.zone = zone.View();
        grids.soilIndex = soilIndex.View();
        grids.soilTable = soil.data();
        grids.soilEntries = 1;
        grids.geodeticHeads = zRows.data();
        grids.theta = thetaRows.data();
        grids.groundwaterLevel = level.View();
        grids.groundwaterDistance = distance.View();
        grids.baseflow = baseflow.View();
    }
};

}  // namespace

TEST(UnsatzoneProfileGrids, DrainablePoreVolume)
{
    OneCellBasin basin(60, 0.05, 41, -2.0, 500.0);
    TestGrid maxPumping(0.0);
    CalcDrainablePoreVolumeGrid(basin.grids, maxPumping.View());
    for (int r = 1; r <= 3; ++r) {
        for (int c = 1; c <= 3; ++c) {
            if (r == 2 && c == 2) {
                EXPECT_NEAR(maxPumping.View()[r][c], 253.392, 1e-3);
            } else {
                EXPECT_EQ(maxPumping.View()[r][c], kNodata) << r << " " << c;
            }
        }
    }
    // Beside a dynamic glacier the limit is the open share's, over the
    // whole cell: the column stands for that share alone.
    struct GlacierCase {
        double fraction;
        double expected;
    };
    for (const GlacierCase& g : {GlacierCase{kNodata, 253.392}, GlacierCase{0.0, 253.392},
                                 GlacierCase{0.25, 0.75 * 253.392}, GlacierCase{1.0, 0.0}}) {
        TestGrid glacier(g.fraction);
        basin.grids.glacierFraction = glacier.View();
        CalcDrainablePoreVolumeGrid(basin.grids, maxPumping.View());
        EXPECT_NEAR(maxPumping.View()[2][2], g.expected, 1e-3) << g.fraction;
    }
    basin.grids.glacierFraction = nullptr;
    // A cell of another process's region is nodata too.
    TestGrid region(0.0);
    region.View()[2][2] = 1;
    basin.grids.processRegion = region.View();
    CalcDrainablePoreVolumeGrid(basin.grids, maxPumping.View());
    EXPECT_EQ(maxPumping.View()[2][2], kNodata);
}

TEST(UnsatzoneProfileGrids, ImposedGroundwaterTable)
{
    // 20 layers of 0.1 m below 500 m, the table at 499.0 m at the top of
    // layer 11, saturated below.
    OneCellBasin basin(20, 0.1, 11, -1.0, 500.0);
    for (int k = 11; k <= 20; ++k) basin.theta[static_cast<size_t>(k)] = 0.43;
    TestGrid external(kNodata), balance(77.0);
    external.View()[2][2] = 498.65;
    std::vector<double> scratch;
    CalcGroundwaterLevelInProfileGrid(basin.grids, external.View(), balance.View(), scratch);
    EXPECT_NEAR(balance.View()[2][2], -93.3551, 1e-4);
    EXPECT_EQ(basin.level.View()[2][2], 14);
    EXPECT_NEAR(basin.distance.View()[2][2], -1.35, 1e-9);
    EXPECT_EQ(basin.baseflow.View()[2][2], 0.0);
    EXPECT_NEAR(external.View()[2][2], 498.65, 1e-12);
    EXPECT_LT(basin.theta[11], 0.43);
    EXPECT_EQ(basin.theta[15], 0.43);
    // Cells outside the model: nodata balance, base flow and distance.
    EXPECT_EQ(balance.View()[1][1], kNodata);
    EXPECT_EQ(basin.baseflow.View()[1][1], kNodata);
    EXPECT_EQ(basin.distance.View()[1][1], kNodata);

    // Below the profile: clamped to the bottom, "GWTableExtern" overwritten.
    external.View()[2][2] = 450.0;
    CalcGroundwaterLevelInProfileGrid(basin.grids, external.View(), balance.View(), scratch);
    EXPECT_NEAR(external.View()[2][2], 498.0, 1e-9);
    EXPECT_EQ(basin.level.View()[2][2], 20);
    EXPECT_NEAR(basin.distance.View()[2][2], -2.0, 1e-9);

    // No imposed value: "Balance" 0, the column untouched.
    external.View()[2][2] = kNodata;
    const std::vector<double> before = basin.theta;
    CalcGroundwaterLevelInProfileGrid(basin.grids, external.View(), balance.View(), scratch);
    EXPECT_EQ(balance.View()[2][2], 0.0);
    EXPECT_EQ(basin.theta, before);
}

}  // namespace profile_grids_test
