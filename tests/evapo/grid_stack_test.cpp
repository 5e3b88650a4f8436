// The recent-temperature GridStack on grids of 4 x 3 cells: the capacity
// bound, which grids the mean covers, the reuse of the dropped grid's memory
// once full, and the release of every grid.
#include "evapo/grid_stack.h"

#include <gtest/gtest.h>

namespace grid_stack_test {

namespace {

constexpr int kRows = 4;
constexpr int kColumns = 3;

// Pushes a grid whose cell (2, 3) holds `value`.
void PushValue(GridStack& stack, double value)
{
    Grid2D grid = stack.Recycle();
    grid[2][3] = value;
    stack.Push(std::move(grid));
}

TEST(GridStack, KeepsTheYoungestCapacityGrids)
{
    struct Case {
        int capacity;
        int pushes;
        int count;
        double mean;  // of cell (2, 3), push k holding k
    };
    const Case cases[] = {
        {24, 24, 24, 12.5},   // 1..24
        {24, 25, 24, 13.5},   // the 25th drops the first: 2..25
        {24, 3, 3, 2.0},      // not full yet
        {1, 5, 1, 5.0},       // every push drops the previous grid
        {96, 100, 96, 52.5},  // 5..100
    };
    for (const Case& c : cases) {
        GridStack stack(c.capacity, 1, kRows, kRows, kColumns);
        for (int k = 1; k <= c.pushes; ++k) {
            PushValue(stack, k);
            ASSERT_LE(stack.Count(), c.capacity);
        }
        EXPECT_EQ(stack.Count(), c.count) << c.capacity << " " << c.pushes;
        EXPECT_DOUBLE_EQ(stack.CellMean(2, 3), c.mean) << c.capacity << " " << c.pushes;
        EXPECT_EQ(stack.CellMean(1, 1), 0.0);
    }
}

TEST(GridStack, CapacityBelowOneKeepsTheLatestGrid)
{
    GridStack stack(0, 1, kRows, kRows, kColumns);
    EXPECT_EQ(stack.Capacity(), 1);
    EXPECT_EQ(stack.CellMean(2, 3), 0.0);  // empty: no mean
    PushValue(stack, 7.0);
    PushValue(stack, -3.0);
    EXPECT_EQ(stack.Count(), 1);
    EXPECT_EQ(stack.CellMean(2, 3), -3.0);
}

TEST(GridStack, FullStackReusesTheDroppedGrid)
{
    GridStack stack(2, 1, kRows, kRows, kColumns);
    Grid2D first = stack.Recycle();
    double* const firstRow = first[2];
    first[2][3] = 1.0;
    stack.Push(std::move(first));
    PushValue(stack, 2.0);

    // Full: the oldest grid comes back, emptied, and leaves the stack.
    Grid2D again = stack.Recycle();
    EXPECT_EQ(again[2], firstRow);
    EXPECT_EQ(again[2][3], 0.0);
    EXPECT_EQ(stack.Count(), 1);
    EXPECT_EQ(stack.CellMean(2, 3), 2.0);
    again[2][3] = 4.0;
    stack.Push(std::move(again));
    EXPECT_EQ(stack.Count(), 2);
    EXPECT_EQ(stack.CellMean(2, 3), 3.0);
}

TEST(GridStack, ClearFreesEveryGrid)
{
    GridStack stack(24, 1, kRows, kRows, kColumns);
    for (int k = 1; k <= 5; ++k) PushValue(stack, k);
    EXPECT_EQ(stack.Clear(), 5);
    EXPECT_EQ(stack.Count(), 0);
    // Usable again afterwards; the destructor frees what is left.
    PushValue(stack, 9.0);
    EXPECT_EQ(stack.CellMean(2, 3), 9.0);
}

}  // namespace

}  // namespace grid_stack_test
