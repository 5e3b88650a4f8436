// Field capacity and relative root-zone moisture (unsatzone/field_capacity.h):
// the cell values on the loam of the fixture uz-profile (six layers 0.1 0.2
// 0.3 0.4 0.5 0.5 m, theta_r 0.078, theta_s 0.43, psi_FC 345, theta at 3.45 m
// 0.163271), and the five grids filled at the construction of the model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unsatzone/uz_profile.h"
#include "unsatzone/field_capacity.h"

namespace field_capacity_test {

using uzprofile::InDomain;
using uzprofile::kNodata;
using uzprofile::Replace;
using uzprofile::UzProfile;

namespace {

// The five grids as variable grids of default 0, written every step.
std::string WithDerivedGrids(std::string control)
{
    std::string grids;
    for (const char* name : {"minFieldCapacity_mm", "maxFieldCapacity_mm", "usableFieldCapacity_mm",
                             "usableFieldCapacity_perc", "SB_1_REL_grid"}) {
        grids += std::string(name) + ".asc " + name + " 0 0\n2\n2\n";
    }
    control = Replace(control, "8       number of variable grids\n", "13      number of variable grids\n" + grids);
    return control;
}

}  // namespace

TEST(FieldCapacity, CellValues)
{
    UzProfile run;
    ASSERT_EQ(run.Build(UnsatzonStartup::SectionsOnly), -1);
    const SoilTableEntry* soils = run.common.soilTable.entries;
    ASSERT_NE(soils, nullptr);
    const unsatkernels::FieldCapacityTable table(soils, run.common.soilTable.count, 6);
    EXPECT_NEAR(table.Of(1)[3], 0.163271, 5e-7);
    struct Case {
        const char* name;
        double theta;       // every layer
        double rootDepth;   // [m]
        unsatkernels::FieldCapacityValues expected;
    };
    const Case cases[] = {
        {"saturated, roots 0.5 m: share capped at 100", 0.43, 0.5, {39.0, 42.635579, 176.0, 100.0}},
        {"at field capacity, roots cut inside layer 3 (0.45 m)", 0.163271, 0.45, {35.1, 38.372, 38.372, 100.0}},
        {"below the residual content: nothing usable", 0.05, 0.5, {39.0, 42.635579, 0.0, 0.0}},
        {"roots at 0: nodata in all four", 0.3, 0.0, {kNodata, kNodata, kNodata, kNodata}},
        {"roots nodata: nodata in all four", 0.3, kNodata, {kNodata, kNodata, kNodata, kNodata}},
    };
    for (const Case& c : cases) {
        const std::vector<double> theta(7, c.theta);
        const auto v = unsatkernels::FieldCapacityOfCell(soils[1], table.Of(1), 6, theta.data(), c.rootDepth, kNodata);
        EXPECT_NEAR(v.minimum, c.expected.minimum, 5e-3) << c.name;
        EXPECT_NEAR(v.maximum, c.expected.maximum, 5e-3) << c.name;
        EXPECT_NEAR(v.usable, c.expected.usable, 5e-3) << c.name;
        EXPECT_NEAR(v.usablePercent, c.expected.usablePercent, 5e-3) << c.name;
    }
    EXPECT_DOUBLE_EQ(unsatkernels::RelativeRootZoneMoisture(soils[1], 6, 0.43, 0.5, kNodata), 1.0);
    EXPECT_DOUBLE_EQ(unsatkernels::RelativeRootZoneMoisture(soils[1], 6, 0.215, 0.45, kNodata), 0.5);
    EXPECT_DOUBLE_EQ(unsatkernels::RelativeRootZoneMoisture(soils[1], 6, 0.3, 0.0, kNodata), 1.0);
}

// The cold start (ini_gw_level 2): the grids are filled at construction;
// "SB_1_grid" is still 0, so the relative moisture is 0.
TEST(FieldCapacity, GridsFilledAtConstruction)
{
    struct Case {
        const char* name;
        bool noRoots;
        std::vector<double> expected;  // min, max, usable, percent, relative
    };
    const Case cases[] = {
        {"roots 0.5 m", false, {39.0, 42.635579, 111.801140, 100.0, 0.0}},
        {"roots 0 (grids filled again)", true, {kNodata, kNodata, kNodata, kNodata, 1.0}},
    };
    for (const Case& c : cases) {
        UzProfile run;
        run.control = WithDerivedGrids(run.control);
        ASSERT_EQ(run.Build(UnsatzonStartup::Complete), -1) << c.name;
        if (c.noRoots) {
            // The land-use settings keep at least 0.01 m: 0 only in the grid.
            double** roots = run.Grid("root_depth1");
            for (int row = 1; row <= 6; ++row) {
                for (int column = 1; column <= 8; ++column) roots[row][column] = InDomain(row, column) ? 0.0 : kNodata;
            }
            run.soil->GetFieldCapacity().Update(run.soil->Cells());
        }
        const char* names[] = {"minFieldCapacity_mm", "maxFieldCapacity_mm", "usableFieldCapacity_mm",
                               "usableFieldCapacity_perc", "SB_1_REL_grid"};
        for (int i = 0; i < 5; ++i) {
            double** grid = run.Grid(names[i]);
            ASSERT_NE(grid, nullptr) << names[i];
            for (int row = 1; row <= 6; ++row) {
                for (int column = 1; column <= 8; ++column) {
                    const double expected = InDomain(row, column) ? c.expected[static_cast<size_t>(i)] : kNodata;
                    EXPECT_NEAR(grid[row][column], expected, 5e-7)
                        << c.name << " " << names[i] << " (" << row << ", " << column << ")";
                }
            }
        }
    }
}

// Without all four grids none is filled; "SB_1_REL_grid" alone is.
TEST(FieldCapacity, IncompleteSetStaysOff)
{
    UzProfile run;
    run.control = Replace(run.control, "8       number of variable grids\n",
                          "10      number of variable grids\nminFieldCapacity_mm.asc minFieldCapacity_mm 0 5\n2\n2\n"
                          "SB_1_REL_grid.asc SB_1_REL_grid 0 5\n2\n2\n");
    ASSERT_EQ(run.Build(UnsatzonStartup::Complete), -1);
    EXPECT_EQ(run.Grid("minFieldCapacity_mm")[2][2], 5.0);
    EXPECT_EQ(run.Grid("SB_1_REL_grid")[2][2], 0.0);
}

}  // namespace field_capacity_test
