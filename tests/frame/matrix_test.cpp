#include "frame/memory_handling.h"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>
#include <sstream>

#include "frame/diag_stream.h"
#include "frame/model_error.h"
#include "tests/support/test_support.h"

namespace matrix_test {

using testsupport::CodeOf;
using testsupport::ReadLines;
using testsupport::TempDir;

namespace {

// memory_handling has no public constructor: model objects derive from it.
class Allocator : public memory_handling {
public:
    explicit Allocator(DiagStream* log) : memory_handling(log) {}
    void SetName(const std::string& name) { moduleName = name; }
};

struct LogFixture {
    TempDir dir;
    std::ostringstream console;
    std::string path = dir.file("diag.xml");
    DiagStream log{path, 4, console};
    Allocator alloc{&log};

    // The message lines of the XML file, between start and finish line.
    std::vector<std::string> Entries()
    {
        log.Close();
        return testsupport::DiagMessageLines(path);
    }
};



// Smallest ncols whose row (plus the allocator's 24 bytes) exceeds a block.
constexpr int64_t kFirstTooLongNcols = (kMaxBlockBytes - kBlockOverhead) / 8;

}  // namespace

TEST(Matrix, CeilLog2)
{
    struct Case {
        double x;
        double expected;
    };
    for (const Case c : {Case{-3.0, 0}, {0.5, 0}, {1.0, 0}, {1.5, 1}, {2.0, 1}, {2.5, 2}, {1024.0, 10}, {1025.0, 11},
                         {std::numeric_limits<double>::quiet_NaN(), 0}}) {
        EXPECT_EQ(memory_handling::CeilLog2(c.x), c.expected) << c.x;
    }
}

TEST(Matrix, BlockRuleCutsRowsIntoBlocks)
{
    struct Case {
        int64_t rows;
        int64_t ncols;
        std::vector<int64_t> blocks;
    };
    const Case cases[] = {
        {100, 100, {81, 10, 9}},
        {1000, 1000, {523, 261, 130, 86}},
        {10, 1, {6, 2, 2}},
        {1, 50, {1}},
        {1, 1, {1}},
    };
    LogFixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.ncols));
        Grid2D grid = f.alloc.matrix(1, c.rows, 0, c.ncols, 0);
        EXPECT_EQ(grid.blockRows(), c.blocks);
        EXPECT_EQ(memory_handling::BlockRows(1, c.rows, c.ncols), c.blocks);
        ASSERT_TRUE(grid);
        EXPECT_EQ(grid.tableEntries(), c.rows + 1);
        EXPECT_EQ(grid[0], nullptr);

        // Rows of one block follow each other; every cell, column 0
        // included, starts at 0.0.
        int64_t row = 1;
        for (const int64_t n : c.blocks) {
            for (int64_t i = 1; i < n; ++i) EXPECT_EQ(grid[row + i], grid[row + i - 1] + c.ncols + 1);
            row += n;
        }
        bool allZero = true;
        for (int64_t i = 1; i <= c.rows; ++i) {
            for (int64_t j = 0; j <= c.ncols; ++j) allZero = allZero && grid[i][j] == 0.0;
        }
        EXPECT_TRUE(allZero);
        // Every cell is writable (the sanitizer build checks the bounds).
        for (int64_t i = 1; i <= c.rows; ++i) grid[i][c.ncols] = static_cast<double>(i);

        f.alloc.FreeMatrix(grid);
        EXPECT_FALSE(grid);
        EXPECT_TRUE(grid.blockRows().empty());
    }
}

TEST(Matrix, RowsNotStartingAtOneAndCapacity)
{
    LogFixture f;
    // Rows 3..7 in a table sized for 10 rows: the entries outside are null.
    Grid2D grid = f.alloc.matrix(3, 7, 0, 4, 10);
    EXPECT_EQ(grid.tableEntries(), 11);
    for (int64_t i = 0; i <= 10; ++i) EXPECT_EQ(grid[i] == nullptr, i < 3 || i > 7) << i;
    EXPECT_EQ(grid.first(), 3);
    EXPECT_EQ(grid.last(), 7);
    EXPECT_EQ(grid.ncols(), 4);
    EXPECT_EQ(std::accumulate(grid.blockRows().begin(), grid.blockRows().end(), int64_t{0}), 5);

    // A positive capacity below the last row would leave the table too short
    // for the rows; the table then covers the last row.
    Grid2D small = f.alloc.matrix(1, 10, 0, 2, 5);
    EXPECT_EQ(small.tableEntries(), 11);
    small[10][2] = 1.0;
    EXPECT_EQ(small[10][2], 1.0);
}

TEST(Matrix, MoveKeepsTheView)
{
    LogFixture f;
    Grid2D grid = f.alloc.matrix(1, 4, 0, 3, 0);
    double** view = grid.rows();
    grid[2][3] = 7.5;
    Grid2D moved = std::move(grid);
    EXPECT_EQ(moved.rows(), view);
    EXPECT_EQ(moved[2][3], 7.5);
    EXPECT_FALSE(grid);  // NOLINT(bugprone-use-after-move): the moved-from owner is empty
    Grid2D assigned = f.alloc.matrix(1, 2, 0, 2, 0);
    assigned = std::move(moved);
    EXPECT_EQ(assigned.rows(), view);
    EXPECT_EQ(*assigned.viewAddress(), view);
}

TEST(Matrix, ReleaseOfEmptyOwnersDoesNothing)
{
    LogFixture f;
    Grid2D grid;
    Stack3D stack;
    f.alloc.FreeMatrix(grid);
    f.alloc.FreeMatrix(grid, 1, 10, 0, kFirstTooLongNcols, 0);
    f.alloc.FreeMatrix3D(stack);
    EXPECT_FALSE(grid);
    EXPECT_FALSE(stack);
    EXPECT_TRUE(f.Entries().empty());
}

TEST(Matrix, TooLongRowsAreRefusedOnAllocationAndRelease)
{
    EXPECT_FALSE(memory_handling::RowTooLong(kFirstTooLongNcols - 1));
    EXPECT_TRUE(memory_handling::RowTooLong(kFirstTooLongNcols));

    LogFixture f;
    // The check comes before any allocation, so nothing of 2 GB is asked for.
    EXPECT_EQ(CodeOf([&] { f.alloc.matrix(1, 2, 0, kFirstTooLongNcols, 0); }), 1);
    Grid2D grid = f.alloc.matrix(1, 2, 0, 3, 0);
    EXPECT_EQ(CodeOf([&] { f.alloc.FreeMatrix(grid, 1, 2, 0, kFirstTooLongNcols, 0); }), 1);
    EXPECT_TRUE(grid);  // not released after the refusal; its owner frees it
    f.alloc.FreeMatrix(grid, 1, 2, 0, 3, 0);
    EXPECT_FALSE(grid);

    const auto entries = f.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], testsupport::DiagLine(0, "too long matrix rows"));
    EXPECT_EQ(entries[1], testsupport::DiagLine(0, "too long matrix rows"));
}

TEST(Matrix, BlocksOfHugeMatricesAreCapped)
{
    // 1000 rows of 400000 columns (3.2 GB): computed, not allocated.
    const int64_t ncols = 400000;
    const int64_t rowBytes = 8 * (ncols + 1);
    const auto blocks = memory_handling::BlockRows(1, 1000, ncols);
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks.front(), kMaxBlockBytes / rowBytes);
    EXPECT_EQ(std::accumulate(blocks.begin(), blocks.end(), int64_t{0}), 1000);
    for (const int64_t n : blocks) EXPECT_LE(n * rowBytes, kMaxBlockBytes);
    EXPECT_EQ(blocks, (std::vector<int64_t>{671, 167, 83, 79}));

    // Rows so long that only one fits a block: one row per block.
    const int64_t wide = kFirstTooLongNcols - 1;
    EXPECT_EQ(memory_handling::BlockRows(1, 3, wide), (std::vector<int64_t>{1, 1, 1}));
}

TEST(Matrix, StackLayout)
{
    LogFixture f;
    // Planes 1..3, rows 1..4 of each plane, levels 0..2, table for 5 planes.
    Stack3D stack = f.alloc.Matrix3D(1, 3, 1, 4, 2, 5);
    ASSERT_TRUE(stack);
    EXPECT_EQ(stack.tableEntries(), 6);
    EXPECT_EQ(stack[0], nullptr);
    EXPECT_EQ(stack[4], nullptr);
    EXPECT_EQ(stack[5], nullptr);
    for (int64_t i = 1; i <= 3; ++i) {
        double** plane = stack[i];
        ASSERT_NE(plane, nullptr);
        // Entry 0 points at the block's start even though rows start at 1.
        for (int64_t j = 0; j <= 4; ++j) EXPECT_EQ(plane[j], plane[0] + j * 3) << i << "," << j;
        for (int64_t j = 1; j <= 4; ++j) {
            for (int64_t k = 0; k <= 2; ++k) EXPECT_EQ(plane[j][k], 0.0);
            plane[j][2] = static_cast<double>(i * 10 + j);
        }
    }
    EXPECT_EQ(stack[3][4][2], 34.0);
    Stack3D moved = std::move(stack);
    EXPECT_EQ(moved[2][1][2], 21.0);
    f.alloc.FreeMatrix3D(moved);
    EXPECT_FALSE(moved);

    // Without capacity the table has i2 + 1 entries.
    Stack3D plain = f.alloc.Matrix3D(2, 3, 1, 1, 0, 0);
    EXPECT_EQ(plain.tableEntries(), 4);
    EXPECT_EQ(plain[1], nullptr);
}

TEST(Matrix, MemoryErrorNamesTheModule)
{
    LogFixture f;
    EXPECT_EQ(CodeOf([&] { f.alloc.MemoryError(1); }), 81);
    f.alloc.SetName("snow_model");
    EXPECT_EQ(CodeOf([&] { f.alloc.MemoryError(7); }), 81);
    const auto buffer = f.alloc.AllocBuffer(16, 1);
    ASSERT_EQ(buffer.size(), 16u);
    for (const char c : buffer) EXPECT_EQ(c, '\0');

    const auto entries = f.Entries();
    ASSERT_EQ(entries.size(), 2u);
    // Before the module name is set it is empty.
    EXPECT_EQ(entries[0], testsupport::DiagLine(0, "memory allocation error in  (1)"));
    EXPECT_EQ(entries[1], testsupport::DiagLine(0, "memory allocation error in snow_model (7)"));
}

}  // namespace matrix_test
