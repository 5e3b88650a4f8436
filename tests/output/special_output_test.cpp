/*
 * Checks how point values are taken from grids into a row, and how rows collect in a buffer before
 * they are appended to a text file. The sampling tests call SampleValues on a small table built by
 * hand and pass in the row themselves; its contents carry over between calls, which the summing
 * depends on. The buffer tests parse a block of text into a BufferedOutputFile, send it
 * end-of-step calls and count the rows on disk. Their entities name a grid that does not exist, so
 * no table is needed and each point gives -9999.
 */
#include "output/special_output.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "frame/diag_stream.h"
#include "frame/modelobject.h"
#include "tests/support/test_support.h"

namespace special_output_test {

namespace {

constexpr int kCols = 4;
constexpr int kRows = 3;
constexpr int kLevelCount = 3;  // levels 0..3

// A 4 x 3 grid (rows and columns from 1) with value 10 r + c, and a stack
// whose level l holds 100 l + 10 r + c.
struct HandMadeTable {
    // The table and the row arrays hold pointers into this object's own vectors. Don't resize the
    // vectors afterwards, and don't copy the object: the copy's pointers would still lead to the
    // original.
    HandMadeTable()
    {
        for (int r = 0; r <= kRows; ++r) {
            for (int c = 0; c <= kCols; ++c) {
                Cell(r, c) = 10.0 * r + c;
                regionCells[Index(r, c)] = 0.0;
                // The levels of one cell lie side by side. Cell (2, 3) has index 2 x 5 + 3 = 13,
                // so its level 3 is at 13 x 4 + 3 = 55 and holds 323.
                for (int l = 0; l <= kLevelCount; ++l) levels[Index(r, c) * (kLevelCount + 1) + l] = 100.0 * l + 10 * r + c;
            }
        }
        for (int r = 0; r <= kRows; ++r) {
            gridRows[r] = &cells[Index(r, 0)];
            regionRows[r] = &regionCells[Index(r, 0)];
            for (int c = 0; c <= kCols; ++c) cellLevels[Index(r, c)] = &levels[Index(r, c) * (kLevelCount + 1)];
            stackRows[r] = &cellLevels[Index(r, 0)];
        }
        // Entry 1 is a plain grid and entry 2 has a stack as well. Entry 0 stays empty and stands
        // for "no grid" in the tests.
        table[1].data = gridRows.data();
        table[2].data = gridRows.data();
        table[2].stack = stackRows.data();
        // This is the highest level, not the number of levels: level 3 can be read, level 4
        // cannot.
        table[2].levelCount = kLevelCount;
    }
    static std::size_t Index(int r, int c) { return static_cast<std::size_t>(r * (kCols + 1) + c); }
    double& Cell(int r, int c) { return cells[Index(r, c)]; }
    SamplingContext Context(bool withRegions)
    {
        // The region cells start as 0, equal to the process number passed last, so each cell
        // counts until a test changes one.
        return SamplingContext{&table, kCols, 1, kRows, withRegions ? regionRows.data() : nullptr, 0};
    }

    GridTable table;
    std::vector<double> cells = std::vector<double>((kRows + 1) * (kCols + 1));
    std::vector<double> regionCells = std::vector<double>((kRows + 1) * (kCols + 1));
    std::vector<double> levels = std::vector<double>((kRows + 1) * (kCols + 1) * (kLevelCount + 1));
    std::vector<double*> cellLevels = std::vector<double*>((kRows + 1) * (kCols + 1));
    std::vector<double*> gridRows = std::vector<double*>(kRows + 1);
    std::vector<double*> regionRows = std::vector<double*>(kRows + 1);
    std::vector<double**> stackRows = std::vector<double**>(kRows + 1);
};

// Rows come before columns, the reverse of the x, y order in the control text. The coordinates are
// only filled to the matching length, since the cells are given directly.
SpecialOutputEntity Entity(int gridIndex, std::vector<int> rows, std::vector<int> columns, std::vector<int> levels = {},
                           bool summing = false)
{
    SpecialOutputEntity entity;
    entity.gridIndex = gridIndex;
    entity.rows = std::move(rows);
    entity.columns = std::move(columns);
    entity.xs.assign(entity.rows.size(), 0.0);
    entity.ys.assign(entity.rows.size(), 0.0);
    entity.levels = std::move(levels);
    entity.summing = summing;
    return entity;
}

}  // namespace

TEST(SpecialOutputSampling, LevelsOfStacksAndPlainGrids)
{
    HandMadeTable grids;
    std::vector<double> row(8, 0.0);
    const SamplingContext at = grids.Context(false);
    // Levels 0 and 3 of the stack; 4 lies above the level count, -1 below 0.
    const SpecialOutputEntity stack = Entity(2, {2, 2, 2, 2}, {3, 3, 3, 3}, {0, 3, 4, -1});
    // The return value is the position after the last point, 1 + 4 = 5, where the next entity
    // would start.
    EXPECT_EQ(stack.SampleValues(at, row.data(), 1, 0, 0), 5);
    EXPECT_EQ(std::vector<double>(row.begin() + 1, row.begin() + 5), (std::vector<double>{23, 323, -9999, -9999}));
    // Levels on a plain grid give the grid's values; no grid gives -9999.
    const SpecialOutputEntity plain = Entity(1, {1, 3}, {1, 4}, {5, 2});
    EXPECT_EQ(plain.SampleValues(at, row.data(), 5, 0, 0), 7);
    EXPECT_EQ(row[5], 11.0);
    EXPECT_EQ(row[6], 34.0);
    EXPECT_EQ(Entity(0, {1}, {1}).SampleValues(at, row.data(), 7, 0, 0), 8);
    EXPECT_EQ(row[7], -9999.0);
}

TEST(SpecialOutputSampling, SummingOverSubStepsAndTheProcessMap)
{
    HandMadeTable grids;
    // Any value other than the context's process number 0 takes the cell out of the sampling.
    grids.regionCells[HandMadeTable::Index(3, 4)] = 1.0;  // another process's cell
    const SamplingContext at = grids.Context(true);
    std::vector<double> row(4, 0.0);
    // Point 1 valid, point 2 on another process's cell.
    const SpecialOutputEntity flux = Entity(1, {2, 3}, {2, 4}, {}, true);
    for (int j = 1; j <= 4; ++j) {
        // The cell changes between the sub-steps, so the sum 10 differs from four times any one
        // value.
        grids.Cell(2, 2) = j;  // 1 + 2 + 3 + 4
        flux.SampleValues(at, row.data(), 1, 1, j);
    }
    // A changed cell shows whether the end-of-step call reads it again: the sum would then no
    // longer be 10.
    grids.Cell(2, 2) = 100.0;
    flux.SampleValues(at, row.data(), 1, 0, 0);  // keeps the sum
    EXPECT_EQ(row[1], 10.0);
    EXPECT_EQ(row[2], -9999.0);
    // The next step starts again at j = 1.
    flux.SampleValues(at, row.data(), 1, 1, 1);
    EXPECT_EQ(row[1], 100.0);

    // A state ignores the sub-step calls and takes the value at the end.
    const SpecialOutputEntity state = Entity(1, {2}, {2});
    // A marker value that the sub-step call must leave alone. The call still returns 4, so the
    // columns of later entities do not shift.
    row[3] = 42.0;
    EXPECT_EQ(state.SampleValues(at, row.data(), 3, 1, 2), 4);
    EXPECT_EQ(row[3], 42.0);
    state.SampleValues(at, row.data(), 3, 0, 0);
    EXPECT_EQ(row[3], 100.0);

    // Without a process map every cell counts.
    flux.SampleValues(grids.Context(false), row.data(), 1, 1, 1);
    // The sub-step 1 starts afresh, so the earlier -9999 is replaced by the cell's 10 x 3 + 4.
    EXPECT_EQ(row[2], 34.0);
}

TEST(SpecialOutputSampling, CapacityOfTheRowBuffer)
{
    // The capacities fit 2097152 bytes divided by 8 x (points + 5), rounded down: 5 points take 80
    // bytes, giving 26214 rows. For 262140 points a row would need 2097160 bytes, more than the
    // buffer, yet the capacity stays at 1.
    const std::vector<std::pair<long long, int>> cases = {
        {0, 52428}, {5, 26214}, {131067, 2}, {131068, 1}, {262140, 1}};
    for (const auto& [points, capacity] : cases) EXPECT_EQ(SpecialOutputCapacity(points), capacity) << points;
}

class SpecialOutputBufferTest : public ::testing::Test {
protected:
    SpecialOutputBufferTest() : log_(dir_.file("diag.xml"), 4, console_) {}

    // A file of the 4 x 3 grid (cell size 100 from 0/0) with entities of
    // the given point counts, all at the cell (3, 1) of a grid that does
    // not exist.
    BufferedOutputFile Make(const std::vector<int>& points)
    {
        std::string text = "{ filename = so.txt; header = h;\n";
        for (const int n : points) {
            std::string xs;
            std::string ys;
            for (int i = 0; i < n; ++i) {
                xs += "50 ";
                ys += "50 ";
            }
            text += "entity { ID = none; Symbol = s; Xcoords = " + xs + "; Ycoords = " + ys + "; }\n";
        }
        text += "}\n";
        return BufferedOutputFile(owner_, &log_, text, GridGeometry{kCols, kRows, 0.0, 0.0, 100.0, -9999.0},
                                  dir_.path().string() + "/", 1);
    }
    // End-of-step calls for `steps` hours from hour `first`.
    static void Steps(BufferedOutputFile& file, int first, int steps)
    {
        const SamplingContext at{nullptr, kCols, 1, kRows, nullptr, 0};
        // The hour runs on past 23 without a new day, which gives each row its own number to check
        // the order by.
        for (int h = first; h < first + steps; ++h) file.WriteTimeStep(at, ModelDate{2001, 5, 1, h, 0}, 0, 0);
    }
    std::vector<std::string> Rows() const
    {
        std::vector<std::string> lines = testsupport::ReadLines(dir_.file("so.txt"));
        // Skips the three header lines, which must already be on disk.
        return std::vector<std::string>(lines.begin() + 3, lines.end());
    }

    // The declaration order matters: log_ is built from dir_ and console_, so both have to stand
    // before it.
    testsupport::TempDir dir_;
    std::ostringstream console_;
    DiagStream log_;
    modelobject owner_;
};

TEST_F(SpecialOutputBufferTest, AFullBufferIsAppendedAtTheEndOfItsStep)
{
    BufferedOutputFile file = Make({3, 2});
    ASSERT_EQ(file.Capacity(), 26214);
    // One row short of the capacity, so nothing may be on disk yet but the header.
    Steps(file, 0, 26213);
    EXPECT_TRUE(Rows().empty());
    Steps(file, 26213, 1);
    EXPECT_EQ(Rows().size(), 26214u);
    // 26214 rows x 9 values x 8 bytes = 1887408.
    EXPECT_NE(console_.str().find("(1887408 of 2097152 buffer-bytes)"), std::string::npos);
    Steps(file, 26214, 2);
    file.WriteBuffer();  // what FlushBuffers does for a file with rows
    const std::vector<std::string> rows = Rows();
    ASSERT_EQ(rows.size(), 26216u);
    // The rows on both sides of the border between the two appends follow each other without a gap
    // or a repeat.
    EXPECT_EQ(rows[26213].substr(0, 14), "2001\t5\t1\t26213");
    EXPECT_EQ(rows[26214], "2001\t5\t1\t26214\t-9999\t-9999\t-9999\t-9999\t-9999");
    EXPECT_EQ(rows[26215].substr(0, 14), "2001\t5\t1\t26215");
}

TEST_F(SpecialOutputBufferTest, OneRowPerAppendFromP131068On)
{
    BufferedOutputFile file = Make({131068});
    ASSERT_EQ(file.Capacity(), 1);
    Steps(file, 0, 1);
    EXPECT_EQ(Rows().size(), 1u);
    // The append empties the buffer, so the next step finds room for its row again.
    EXPECT_EQ(file.RowCount(), 0);
    Steps(file, 1, 1);
    EXPECT_EQ(Rows().size(), 2u);
}

}  // namespace special_output_test
