// The unsaturated zone's whole-grid operations on its own columns, on the
// fixture uz-profile (six loam layers of 0.1 0.2 0.3 0.4 0.5 0.5 m, the
// cold-start table at the bottom of layer 4, 0.6 m below the ground), and
// the per-cell scalars it hands to the column kernels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tables/soil_table.h"
#include "tests/unsatzone/uz_profile.h"

namespace unsatzon_profile_test {

using uzprofile::BasinGrid;
using uzprofile::InDomain;
using uzprofile::kNodata;
using uzprofile::Replace;
using uzprofile::UzProfile;

namespace {

void WithIrrigationTable(UzProfile& run)
{
    run.control = Replace(run.control, "[irrigation]\n0 ", "[irrigation]\n1 ");
    run.control = Replace(run.control, "[RegionalSuperposition]",
                          "[irrigation_table]\n1\n1 sprinkler 3 1 3.5 0.5\n[RegionalSuperposition]");
    run.control = Replace(run.control, "4       number of standard grids\n",
                          "5       number of standard grids\nirrig.asc irrigation_codes 0\n");
    run.Write("irrig.asc", BasinGrid([](int, int) { return 1.0; }));
}

}  // namespace

TEST(UzProfileColumns, DrainablePoreVolumeWithAnIrrigationTable)
{
    UzProfile run;
    WithIrrigationTable(run);
    ASSERT_EQ(run.Build(), -1);
    const SoilTableEntry& loam = run.common.soilTable.entries[1];
    double** pumping = run.Grid("Max_Pumping");
    ASSERT_NE(pumping, nullptr);
    run.soil->CalcDrainablePoreVolume();
    // Layers 4 and 5 (0.4 + 0.5 m); the bottom layer does not count.
    const double expected = (0.43 - loam.ThetaFromPsi(4, 3.45, -1, -1)) * 0.9 * 1000.0;
    EXPECT_NEAR(expected, 240.056, 1e-3);
    for (int row = 1; row <= 6; ++row) {
        for (int column = 1; column <= 8; ++column) {
            if (InDomain(row, column)) {
                EXPECT_NEAR(pumping[row][column], expected, 1e-9) << row << " " << column;
            } else {
                EXPECT_EQ(pumping[row][column], kNodata) << row << " " << column;
            }
        }
    }
}

TEST(UzProfileColumns, WithoutAnIrrigationTableNothingIsTouched)
{
    UzProfile run;
    ASSERT_EQ(run.Build(), -1);
    EXPECT_EQ(run.IndexOf("Max_Pumping"), 0);
    double*** theta = run.Stack("theta");
    const std::vector<double> before(theta[3][3], theta[3][3] + 7);
    run.soil->CalcDrainablePoreVolume();
    EXPECT_EQ(std::vector<double>(theta[3][3], theta[3][3] + 7), before);
    EXPECT_EQ(run.Grid("groundwater_level")[3][3], 4.0);
}

TEST(UzProfileColumns, ImposedGroundwaterTable)
{
    UzProfile run;
    ASSERT_EQ(run.Build(), -1);
    const SoilTableEntry& loam = run.common.soilTable.entries[1];
    double** external = run.Grid("GWTableExtern");
    double** balance = run.Grid("Balance");
    ASSERT_NE(external, nullptr);
    for (int row = 1; row <= 6; ++row) {
        for (int column = 1; column <= 8; ++column) external[row][column] = kNodata;
    }
    // Cell (3, 3): ground 503 m, layer 4 from 502.4 to 502.0 m, the table
    // at its top; imposed 0.2 m lower. Cell (4, 4): imposed below the
    // profile bottom (502.0 m).
    external[3][3] = 502.2;
    external[4][4] = 400.0;
    const double theta4 = run.Stack("theta")[3][3][4];
    // Before the first imposed table the coupling flux is the storage change.
    const std::vector<double> z = {503, 502.9, 502.7, 502.4, 502.0, 501.5, 501.0};
    const std::vector<double> column(7, 0.3), dz = {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.5};
    const std::vector<double> q = {0, 0, 0, -2e-7, 0, 0, 0}, distribution(7, 0.0), fc(7, 0.25);
    unsatkernels::GroundwaterCouplingInput flux;
    flux.oldLayer = flux.newLayer = 4;
    flux.newHeight = 502.3;
    flux.n = 6;
    flux.startWater = unsatkernels::TableWater(4, 502.3, 6, z.data(), column.data(), dz.data(), 0.25);
    flux.s = 3.6e6;
    flux.z = z.data();
    flux.theta = column.data();
    flux.fieldCapacity = fc.data();
    flux.dz = dz.data();
    flux.q = q.data();
    flux.surfaceDistribution = distribution.data();
    EXPECT_EQ(run.soil->GroundwaterCouplingFlux(flux), 0.0);
    EXPECT_FALSE(run.soil->IsExternalTableCoupled());
    run.soil->CalcGroundwaterLevelInProfile(1);
    EXPECT_TRUE(run.soil->IsExternalTableCoupled());
    // Afterwards it is the flux into the groundwater layer from above.
    EXPECT_NEAR(run.soil->GroundwaterCouplingFlux(flux), 2e-7 * 3.6e6, 1e-9);

    const double drainable4 = 0.43 - loam.ThetaFromPsi(4, 3.45, -1, -1);
    EXPECT_NEAR(balance[3][3], -1000.0 * 0.2 * drainable4, 1e-9);
    EXPECT_EQ(run.Grid("groundwater_level")[3][3], 4.0);
    EXPECT_NEAR(run.Grid("groundwater_distance")[3][3], -0.8, 1e-9);
    EXPECT_EQ(run.Grid("baseflow")[3][3], 0.0);
    EXPECT_NEAR(run.Stack("theta")[3][3][4], theta4 - drainable4 * 0.2 / 0.4, 1e-12);
    // Clamped to the bottom, the imposed grid overwritten.
    EXPECT_NEAR(external[4][4], 502.0, 1e-9);
    EXPECT_EQ(run.Grid("groundwater_level")[4][4], 6.0);
    // No imposed value: "Balance" 0; outside the model: nodata.
    EXPECT_EQ(balance[3][4], 0.0);
    EXPECT_EQ(run.Grid("groundwater_level")[3][4], 4.0);
    EXPECT_EQ(balance[1][1], kNodata);
    EXPECT_EQ(run.Grid("baseflow")[1][1], kNodata);
    EXPECT_EQ(run.Grid("groundwater_distance")[1][1], kNodata);
}

TEST(UzProfileColumns, ColumnCellScalars)
{
    UzProfile run;
    run.Write("slope.asc", BasinGrid([](int, int column) { return 10.0 * column; }));
    ASSERT_EQ(run.Build(), -1);
    const unsatkernels::ColumnCell cell = run.soil->GatherColumnCell(3, 3);
    EXPECT_EQ(cell.soil, &run.soil->Cells().soilTable[1]);
    EXPECT_EQ(cell.groundwaterLayer, 4);
    EXPECT_NEAR(cell.groundwaterDistance, -0.6, 1e-12);
    EXPECT_DOUBLE_EQ(cell.tangensBeta, run.Grid("tangens_beta")[3][3]);
    EXPECT_EQ(cell.networkDensity, 1.0);
    EXPECT_EQ(cell.maxratio, run.common.soilTable.entries[1].maxratio);
    EXPECT_EQ(cell.cellSize, 100.0);
    EXPECT_EQ(cell.thawDepth, kNodata);
    EXPECT_EQ(cell.drainageLayer, unsatkernels::kNoLayer);
    EXPECT_EQ(cell.reducedKsat, 1e-9);
}

// The saturation excess on the cell's own grids: the table 0.6 m deep at
// (3, 3) is the depth looked at, and the cell's infiltration_saturation
// marker follows the estimate (capacity factor 0: only what exceeds the
// free pore volume runs off).
TEST(UzProfileColumns, SaturationExcessOnTheCellsGrids)
{
    UzProfile run;
    ASSERT_EQ(run.Build(UnsatzonStartup::Complete), -1);
    const SoilTableEntry& soil = run.common.soilTable.entries[1];
    const double* theta = run.Stack("theta")[3][3];
    const double* z = run.Stack("geodetic_heads")[3][3];
    double** marker = run.Grid("infiltration_saturation");
    ASSERT_NE(marker, nullptr);
    for (const double input : {1e6, 1e-3}) {
        double depth = 0.0;
        double excess = -1.0;
        double water = input;
        run.soil->InfiltrationExcess(3, 3, unsatkernels::kNoLayer, depth, 1, 0.0, soil.thickness.data(), z, theta,
                                     water, excess);
        EXPECT_NEAR(depth, 0.6, 1e-12) << input;
        EXPECT_NEAR(water + excess, input, 1e-9) << input;
        EXPECT_EQ(marker[3][3], input > 1.0 ? 1.0 : 0.0) << input;
        EXPECT_EQ(excess > 0.0, input > 1.0) << input;
    }
}

}  // namespace unsatzon_profile_test
