// Lake cells and the river order of river-link cells on plain data: which
// cells are lakes and what their start changes, and which cells the ordered
// pass solves in which order.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "settings/process_regions.h"
#include "unsatzone/lake_kernels.h"
#include "unsatzone/river_order.h"
#include "unsatzone/river_order_kernels.h"

namespace lake_river_order_kernels_test {

using namespace unsatkernels;

namespace {

// Negative, so a nodata lake code already fails the test for zero or more, whereas a nodata zone
// has to be compared with this value.
constexpr double kNodata = -9999.0;

// Each case expected to fail breaks one of the three conditions and keeps the other two, so its
// name points to the condition that no longer holds.
TEST(LakeKernels, LakeCellNeedsZoneRegionAndACodeOfZeroOrMore)
{
    struct Case {
        const char* name;
        double code, zone, region;
        bool lake;
    } cases[] = {
        {"code 0 is a lake", 0.0, 7.0, 0.0, true},
        {"positive code", 3.0, 7.0, 0.0, true},
        {"negative code", -1.0, 7.0, 0.0, false},
        {"nodata code", kNodata, 7.0, 0.0, false},
        {"outside the domain", 2.0, kNodata, 0.0, false},
        {"another process", 2.0, 7.0, 1.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fourth argument is the process whose cells count: region 0.0 matches it, and region
        // 1.0 makes a cell with a good code and zone no lake here.
        EXPECT_EQ(IsLakeCell(c.code, c.zone, c.region, 0, kNodata), c.lake);
    }
}

// The edge cases of a lake start as one table: method, readgrid, pond [mm].
TEST(LakeKernels, ActionsByMethodReadgridAndPond)
{
    struct Case {
        const char* name;
        LakeInitMethod method;
        int readgrid;
        double pond;
        // A cold start (readgrid 0) saturates whatever the pond. With readgrid 2 the pond must lie
        // strictly above a limit, 1.0 for kKeepGrids and 0.3 for kAdjustTerrain, so 0.3 gives only
        // the lowering and 0.4 all three. With 1 or 3 the water stays as read, but kAdjustTerrain
        // still switches the terrain off, even at pond 0.2. A negative readgrid leaves just the
        // lowering, which goes with kAdjustTerrain in every case.
        bool saturate, terrain, lower;
    } cases[] = {
        {"cold start, method 1, dry", LakeInitMethod::kKeepGrids, 0, 0.0, true, false, false},
        {"warm, method 1, pond 1.0 not above", LakeInitMethod::kKeepGrids, 1, 1.0, false, false, false},
        {"warm, method 1, pond 1.5", LakeInitMethod::kKeepGrids, 2, 1.5, true, false, false},
        {"read state, method 1, pond 1.5: kept as read", LakeInitMethod::kKeepGrids, 1, 1.5, false, false, false},
        {"read state 3, method 1, pond 1.5: kept as read", LakeInitMethod::kKeepGrids, 3, 1.5, false, false, false},
        {"negative readgrid, method 1", LakeInitMethod::kKeepGrids, -1, 5.0, false, false, false},
        {"cold start, method 2", LakeInitMethod::kAdjustTerrain, 0, 0.0, true, true, true},
        {"warm, method 2, pond 0.2: ground only", LakeInitMethod::kAdjustTerrain, 2, 0.2, false, false, true},
        {"warm, method 2, pond 0.3 not above", LakeInitMethod::kAdjustTerrain, 2, 0.3, false, false, true},
        {"warm, method 2, pond 0.4: all of it", LakeInitMethod::kAdjustTerrain, 2, 0.4, true, true, true},
        {"read state, method 2, pond 0.4: terrain, water as read", LakeInitMethod::kAdjustTerrain, 1, 0.4, false, true,
         true},
        {"read state, method 2, pond 0.2: terrain off as at the cold start", LakeInitMethod::kAdjustTerrain, 3, 0.2,
         false, true, true},
        {"negative readgrid, method 2: ground only", LakeInitMethod::kAdjustTerrain, -1, 5.0, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LakeCellActions a = LakeActions(c.method, c.readgrid, c.pond);
        EXPECT_EQ(a.saturate, c.saturate);
        EXPECT_EQ(a.switchOffTerrain, c.terrain);
        EXPECT_EQ(a.lowerElevation, c.lower);
    }
}

TEST(LakeKernels, SaturationLeavesLevelZeroAndTheLowestLayer)
{
    const std::vector<double> thetaSat = {0.43, 0.43, 0.41, 0.40, 0.39};
    std::vector<double> theta = {0.1, 0.2, 0.25, 0.3, 0.35};
    // With 4 layers the array has five entries, and only indices 1 to 3 take their saturated
    // value; index 4 keeps 0.35 instead of 0.39.
    SaturateLakeColumn(thetaSat.data(), 4, theta.data());
    EXPECT_EQ(theta, (std::vector<double>{0.1, 0.43, 0.41, 0.40, 0.35}));

    std::vector<double> single = {0.1, 0.2};
    // A single layer is also the lowest one, so nothing may change.
    SaturateLakeColumn(thetaSat.data(), 1, single.data());
    EXPECT_EQ(single, (std::vector<double>{0.1, 0.2}));

    // The second value counts in thousandths of the first: 503.0 - 200.0 / 1000 = 502.8.
    EXPECT_DOUBLE_EQ(LoweredLakeElevation(503.0, 200.0), 502.8);
}

// The routing keeps the ponds of its own lakes' cells only: a lake code no
// lake of the routing has (or a routing without lakes) leaves the pond to
// the soil.
TEST(LakeKernels, PondIsTheRoutingsOnlyOnItsOwnLakesCells)
{
    const std::vector<int> routed = {0, 3, 7};
    EXPECT_TRUE(IsRoutedLakeCode(0.0, routed));
    EXPECT_TRUE(IsRoutedLakeCode(3.0, routed));
    EXPECT_TRUE(IsRoutedLakeCode(7.0, routed));
    // Code 1 lies between two listed codes and 8 beyond the last, so a check against the range of
    // the list would not do.
    EXPECT_FALSE(IsRoutedLakeCode(1.0, routed));
    EXPECT_FALSE(IsRoutedLakeCode(8.0, routed));
    // Code 0 is a valid lake code for IsLakeCell, yet with an empty list it is not a routed one.
    EXPECT_FALSE(IsRoutedLakeCode(0.0, {}));
}

// Links as the settings keep them: the list by cell count, each link's
// cells from the highest down.
struct TwoLinks {
    // Owns the links, while the lists hold plain pointers to them; the links must therefore live
    // as long as the lists are used. Growing this vector moves the owners, not the links.
    std::vector<std::unique_ptr<RiverLink>> links;
    RiverLinkLists lists;

    TwoLinks()
    {
        links.push_back(std::make_unique<RiverLink>(3));
        links.push_back(std::make_unique<RiverLink>(7));
        links[0]->SetCells({Cell(2, 7, 3, 507.0), Cell(2, 6, 3, 506.0), Cell(2, 5, 3, 505.0)});
        // The second cell belongs to region 1, so an order built for process 0 has to leave it out
        // although its link is listed.
        links[1]->SetCells({Cell(4, 2, 7, 502.0), Cell(5, 2, 7, 501.0, 1)});
        // The order of these calls is the order of the links in the solve: all cells of link 3
        // come before those of link 7.
        for (auto& link : links) lists.RiverLinkList.push_back(link.get());
    }
    static RiverLinkCell Cell(int row, int column, int link, double elevation, int region = 0)
    {
        RiverLinkCell c;
        c.row = row;
        c.column = column;
        c.link = link;
        c.region = region;
        c.elevation = elevation;
        return c;
    }
};

TEST(RiverOrderKernels, CellsInListOrderAndTheMaskOfExactlyThem)
{
    TwoLinks two;
    const RiverOrder order(two.lists, 6, 8, 0);
    // Stops the test on a wrong size, since the loop below reads four entries by index.
    ASSERT_EQ(order.Cells().size(), 4u);  // (5, 2) lies in the region of process 1
    const int expected[][2] = {{2, 7}, {2, 6}, {2, 5}, {4, 2}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(order.Cells()[i].row, expected[i][0]);
        EXPECT_EQ(order.Cells()[i].column, expected[i][1]);
    }
    int marked = 0;
    // The scan goes one row and column beyond the 6 by 8 grid on each side, so the rim must answer
    // false as well; a stray mark anywhere would raise the sum above 4.
    for (int r = 0; r <= 7; ++r) {
        for (int c = 0; c <= 9; ++c) marked += order.Contains(r, c) ? 1 : 0;
    }
    EXPECT_EQ(marked, 4);
    EXPECT_TRUE(order.Contains(2, 6));
    EXPECT_FALSE(order.Contains(5, 2));
    // The mask is stored row by row and takes row and column numbers unshifted, so (2, 5) lies at
    // 2 * Stride() + 5.
    EXPECT_EQ(order.Mask()[2 * order.Stride() + 5], 1);
    // This count ignores regions: 3 + 2 cells, one more than the order holds.
    EXPECT_EQ(RiverLinkCellCount(two.lists), 5u);

    const RiverOrder none(RiverLinkLists{}, 6, 8, 0);
    EXPECT_TRUE(none.Empty());
    // An order without cells has no mask to index, but Contains still answers.
    EXPECT_EQ(none.Mask(), nullptr);
    EXPECT_FALSE(none.Contains(2, 6));
}

TEST(RiverOrderKernels, ActiveOnlyWithGroundwaterParameterTwoAndCells)
{
    struct Case {
        const char* name;
        bool groundwater;
        int interaction;
        std::size_t cells;
        int tracers;
        bool active, refused;
    } cases[] = {
        {"parameter 0", true, 0, 3, 0, false, false},
        {"parameter 1", true, 1, 3, 0, false, false},
        {"parameter 2", true, 2, 3, 0, true, false},
        {"parameter 3", true, 3, 3, 0, true, false},
        {"groundwater off", false, 2, 3, 0, false, false},
        {"no link cell", true, 2, 0, 0, false, false},
        {"tracers, parameter 2", true, 2, 3, 1, true, true},
        {"tracers, groundwater off", false, 2, 3, 2, false, true},
        {"tracers, parameter 1", true, 1, 3, 1, false, false},
        {"tracers, no link cell", true, 2, 0, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needs groundwater on, a parameter of 2 or more and at least one cell; 3 counts like 2.
        EXPECT_EQ(RiverOrderActive(c.groundwater, c.interaction, c.cells), c.active);
        // The refusal does not look at the groundwater switch: with parameter 2, 3 cells and 2
        // tracers it holds even where the order is inactive.
        EXPECT_EQ(RiverOrderRefusesTracers(c.interaction, c.cells, c.tracers), c.refused);
    }
}

}  // namespace

}  // namespace lake_river_order_kernels_test
