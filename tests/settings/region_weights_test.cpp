/*
 * Checks the grids that blend the regression regions near their borders: for a domain cell the
 * weight of its own region and of up to two neighbouring ones. ThreeRegionWeights is tested
 * directly; the other tests run the set-up on the basin with changed region grids or distances,
 * then read the grids by name or by the indices in RegionWeightGrids. Two further tests check the
 * errors for too many regions and for a missing transition distance. The domain has 23 cells, rows
 * 2 to 5 and columns 2 to 7 without (4, 4).
 */
#include "settings/region_weights.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/grid_table.h"
#include "tests/settings/basin_run.h"

namespace region_weights_test {

using basintest::BasinRun;
using basintest::ControlText;
using basintest::InDomain;
using basintest::kNodata;
using settingstest::Expected;

namespace {

bool Has(const std::vector<settingstest::LogEntry>& entries, const settingstest::LogEntry& entry)
{
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

// Gives null for a grid that was not created, as FindByGridName then returns no positive index.
// Tests use this both to require a grid and to require its absence.
double** GridOf(const GridTable& table, const std::string& name)
{
    const int index = table.FindByGridName(name);
    return index > 0 ? table[index].data : nullptr;
}

}  // namespace

TEST(RegionWeights, ThreeRegionsMeeting)
{
    struct Case {
        const char* name;
        double u, K, L;
        double w1, w2, w3;
    };
    // The raw weights of the first case add up to 0.625 and are divided by this sum. In the second
    // case that sum is 0, so the division is not possible and the result has to be set to 1, 0, 0.
    const Case cases[] = {
        // c = 2, a = 4, b = 5, m = 2/3, f = 0.65, g = 0.108333.
        {"one and two cells away, u = 3", 3, 1, 2, 0.391666667 / 0.625, 0.141666667 / 0.625, 0.091666667 / 0.625},
        // Every weight drops to 0: the cell keeps its own region alone.
        {"no weight left", 0.5, 0.5, 0.5, 1, 0, 0},
    };
    for (const Case& c : cases) {
        const RegionCellWeights w = ThreeRegionWeights(c.u, c.K, c.L);
        EXPECT_NEAR(w.weight1, c.w1, 1e-6) << c.name;
        EXPECT_NEAR(w.weight2, c.w2, 1e-6) << c.name;
        EXPECT_NEAR(w.weight3, c.w3, 1e-6) << c.name;
        // Much stricter than the checks above, whose expected values are rounded to nine decimals;
        // the sum must be 1 up to floating-point error.
        EXPECT_NEAR(w.weight1 + w.weight2 + w.weight3, 1.0, 1e-12) << c.name;
    }
}

TEST(RegionWeights, OneRegionWithoutARegionGrid)
{
    BasinRun run;
    ASSERT_EQ(run.Run(ControlText{}.Text()), 0);
    const GridTable& t = run.table;
    const RegionWeightGrids& g = run.settings->GetRegionWeightGrids();
    ASSERT_GT(g.regions, 0);
    EXPECT_EQ(t[g.regions].fileName, std::optional<std::string>("zone.intern.r1"));
    // Index 0 stands for a grid that was not created, so a single region gets no grids for a
    // second or third one.
    EXPECT_EQ(g.regions2 + g.weights2 + g.regions3 + g.weights3, 0);
    // The name comes from the region grid's file name, with its last extension replaced by
    // .intern.w1. The region grid made here already has .intern in its name, which is why the word
    // appears twice.
    EXPECT_EQ(t[g.weights1].fileName, std::optional<std::string>("zone.intern.intern.w1"));
    double** regions = t[g.regions].data;
    double** w1 = t[g.weights1].data;
    for (int row = 1; row <= 6; ++row) {
        for (int column = 1; column <= 8; ++column) {
            EXPECT_EQ(regions[row][column], InDomain(row, column) ? 1.0 : kNodata) << row << "," << column;
            EXPECT_EQ(w1[row][column], InDomain(row, column) ? 1.0 : kNodata) << row << "," << column;
        }
    }
    // Only the weights are written, not the region grid made here.
    EXPECT_TRUE(std::filesystem::exists(run.file("out/zone.intern.intern.w1")));
    EXPECT_FALSE(std::filesystem::exists(run.file("out/zone.intern.r1")));
    EXPECT_EQ(GridOf(t, "regression_regions2"), nullptr);
    const auto entries = run.Entries();
    EXPECT_TRUE(Has(entries, Expected(4, "generating region weight grids......")));
    EXPECT_TRUE(Has(entries, Expected(4, "ranking regions from zone.intern.r1 for defaults")));
}

TEST(RegionWeights, TwoRegions)
{
    struct Case {
        const char* name;
        std::string distance;
        double used;  // [m]
        // Weight of the own region in columns 2, 3, 4 (region 1) and 5, 6, 7
        // (region 2), in a row of the domain.
        std::vector<double> weights1;
        std::vector<double> regions2;
    };
    // Cells are 100 m wide and the weight is 0.5 + d / (2 D), at most 1, with d the distance to
    // the other region. For D = 300, column 4 is 100 m away and gets 4/6, column 3 gets 5/6 and
    // column 2 gets 1. A region exactly at distance D is still entered as the second one although
    // its weight is 0, as in column 2 here or in columns 4 and 5 for D = 100.
    const Case cases[] = {
        {"D = 300", "300\n", 300, {1, 5.0 / 6, 4.0 / 6, 4.0 / 6, 5.0 / 6, 1}, {2, 2, 2, 1, 1, 1}},
        {"D = cs: the next cell weighs 1 as well", "100\n", 100, {1, 1, 1, 1, 1, 1}, {0, 0, 2, 1, 0, 0}},
        {"D = 0 counts as 0.01", "0\n", 0.01, {1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        BasinRun run;
        ControlText control;
        control.standardGrids = "1\nregions.asc regression_regions 0\n";
        control.transitionDistance = c.distance;
        ASSERT_EQ(run.Run(control.Text()), 0) << c.name;
        const GridTable& t = run.table;
        const RegionWeightGrids& g = run.settings->GetRegionWeightGrids();
        EXPECT_EQ(g.transitionDistance, c.used) << c.name;
        EXPECT_EQ(g.regions3 + g.weights3, 0) << c.name;
        double** w1 = GridOf(t, "regression_weights1");
        double** r2 = GridOf(t, "regression_regions2");
        double** w2 = GridOf(t, "regression_weights2");
        // A failed check must end the test here, because the loop below reads through these
        // pointers. All three grids exist in every case, even for D = 0, where no cell has a
        // second region.
        ASSERT_TRUE(w1 != nullptr && r2 != nullptr && w2 != nullptr) << c.name;
        for (int row = 2; row <= 5; ++row) {
            for (int column = 2; column <= 7; ++column) {
                const std::string at =
                    std::string(c.name) + " at " + std::to_string(row) + "," + std::to_string(column);
                if (!InDomain(row, column)) {
                    EXPECT_EQ(w1[row][column], kNodata) << at;
                    EXPECT_EQ(r2[row][column], kNodata) << at;
                    continue;
                }
                EXPECT_NEAR(w1[row][column], c.weights1[static_cast<size_t>(column - 2)], 1e-12) << at;
                EXPECT_NEAR(w2[row][column], 1.0 - w1[row][column], 1e-12) << at;
                // In row 4 the cell (4, 4) outside the domain hides region 1
                // from columns 5 and 7.
                if (row != 4) {
                    EXPECT_EQ(r2[row][column], c.regions2[static_cast<size_t>(column - 2)]) << at;
                }
            }
        }
        if (c.used == 300) {
            // In the other rows column 7 has region 1 as its second region, 300 m away in column
            // 4. In row 4 that cell is outside the domain, so no second region is found.
            EXPECT_EQ(r2[4][7], 0.0);
        }
        EXPECT_EQ(w1[1][1], kNodata) << c.name;
        for (const char* file : {"out/regions.intern.w1", "out/regions.intern.r2", "out/regions.intern.w2"}) {
            EXPECT_TRUE(std::filesystem::exists(run.file(file))) << c.name << " " << file;
        }
    }
}

TEST(RegionWeights, ThreeRegionsOnTheBasin)
{
    BasinRun run;
    // Region 1 in columns 2-3, region 2 in 4-5, region 3 in 6-7.
    run.WriteGrid("regions3.asc", [](int, int column) { return column <= 3 ? 1.0 : column <= 5 ? 2.0 : 3.0; });
    ControlText control;
    control.standardGrids = "1\nregions3.asc regression_regions 0\n";
    ASSERT_EQ(run.Run(control.Text()), 0);
    const GridTable& t = run.table;
    double** w1 = GridOf(t, "regression_weights1");
    double** w2 = GridOf(t, "regression_weights2");
    double** w3 = GridOf(t, "regression_weights3");
    double** r2 = GridOf(t, "regression_regions2");
    double** r3 = GridOf(t, "regression_regions3");
    ASSERT_TRUE(w1 && w2 && w3 && r2 && r3);
    for (int row = 2; row <= 5; ++row) {
        for (int column = 2; column <= 7; ++column) {
            if (!InDomain(row, column)) continue;
            const std::string at = std::to_string(row) + "," + std::to_string(column);
            EXPECT_NEAR(w1[row][column] + w2[row][column] + w3[row][column], 1.0, 1e-12) << at;
            // The cell's own region never weighs less than its nearest neighbour.
            EXPECT_GE(w1[row][column], w2[row][column]) << at;
        }
    }
    // Column 4 (region 2): region 1 one cell to the west, region 3 two cells
    // to the east.
    EXPECT_EQ(r2[3][4], 1.0);
    EXPECT_EQ(r3[3][4], 3.0);
    EXPECT_GT(w3[3][4], 0.0);
    for (const char* file : {"out/regions3.intern.r3", "out/regions3.intern.w3"}) {
        EXPECT_TRUE(std::filesystem::exists(run.file(file))) << file;
    }
}

TEST(RegionWeights, AtMostThirtyRegions)
{
    BasinRun run;
    // 31 regions on 23 domain cells do not fit: a domain of 8 x 6 cells.
    run.WriteGrid("zone.asc", [](int, int) { return 1.0; });
    // Numbers the cells row by row and stops at 31: (4, 6) gets 30, (4, 7) gets 3 * 8 + 7 = 31,
    // and so do all cells after it. That is exactly one region above the limit.
    run.WriteGrid("regions31.asc", [](int row, int column) { return std::min(31, (row - 1) * 8 + column); });
    ControlText control;
    control.standardGrids = "1\nregions31.asc regression_regions 0\n";
    EXPECT_EQ(run.Run(control.Text()), err::kTooManyZones);
    // Pins the failure to the 21st call, the same one in which a missing transition distance is
    // reported.
    EXPECT_EQ(run.calls, 21);
    EXPECT_TRUE(Has(run.Entries(), Expected(0, "too much zones in regions31.asc, (max. 30)!\n")));
}

TEST(RegionWeights, TransitionDistanceIsRequired)
{
    BasinRun run;
    ControlText control;
    std::string text = control.Text();
    // Cuts off the section and everything behind it, so the search for it reaches the end of the
    // file, as the entry says. If the heading were not in the text, find would return npos and
    // resize would throw.
    text.resize(text.find("[region_transition_distance]"));
    EXPECT_EQ(run.Run(text), err::kControlValue);
    EXPECT_EQ(run.calls, 21);
    EXPECT_TRUE(
        Has(run.Entries(), Expected(0, "error in control file, [region_transition_distance]; (EOF)not found!")));
}

}  // namespace region_weights_test
