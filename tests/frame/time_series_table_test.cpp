/*
 * Checks how a TimeSeriesTable finds the first data row of a text file, derives the columns from
 * it and hands out the rows block by block. Each test writes a small file, opens it with a given
 * buffer size and walks through it with NextRow, SetRow or MoveRow. State() tells whether more
 * blocks follow, the last one is loaded, the end is passed or reading failed. A read error can be
 * set while earlier rows of the block can still be fetched, so the tests look at rows and state
 * separately.
 */
#include "frame/time_series_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace time_series_table_test {

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

// 1048576 bytes, far more than the test files need, so their rows fit into a single block.
constexpr int64_t kLargeBuffer = 1 << 20;

// The zero defaults equal what GetRowDate leaves behind when there is no row, so Date{} stands for
// "no date" in comparisons.
struct Date {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    bool operator==(const Date&) const = default;
};

// The success flag of GetRowDate is dropped here; a missing row shows as a date of zeros.
Date DateOf(const TimeSeriesTable& table)
{
    Date d;
    table.GetRowDate(d.year, d.month, d.day, d.hour, d.minute);
    return d;
}

// Rows "2000 1 <day> <hour> <values...>" numbered from 1: row r is at
// hour (r - 1) % 24 of day (r - 1) / 24 + 1 and its value c is r * 10 + c.
std::string Rows(int count, int columns)
{
    // For example, row 25 with three columns is "2000 1 2 0 250 251 252". The month is fixed, so
    // the dates are real calendar days up to 31 * 24 = 744 rows.
    std::string text;
    for (int r = 1; r <= count; ++r) {
        text.append("2000 1 ").append(std::to_string((r - 1) / 24 + 1));
        text.append(" ").append(std::to_string((r - 1) % 24));
        for (int c = 0; c < columns; ++c) {
            text.append(" ").append(std::to_string(r * 10 + c));
        }
        text += "\n";
    }
    return text;
}

TEST(TimeSeriesTableTest, HeaderLinesColumnsAndMinuteColumn)
{
    // Empty secondValues mark a file whose second row cannot be read; the loop below then expects
    // a read error and does not advance.
    struct Case {
        const char* name;
        std::string content;
        int64_t columns;
        bool minute;
        Date first;
        std::vector<double> firstValues;
        Date second;
        std::vector<double> secondValues;
    };
    // The column count comes from the numbers behind the date in the first data row. A minute
    // column is recognised by "mm" as the fifth word of the header line that starts with YY; with
    // "mmx" the fifth number, 30, becomes the first value instead. Later rows are read item by
    // item, so a row may be spread over several lines, but a word where a number is due is an
    // error.
    const std::vector<Case> cases = {
        {"header with blanks, no minute column", "YY MM DD HH Q1 Q2\n2000 1 1 1 5.0 6.0\n2000 1 1 2 7.5 -9999\n", 2,
         false, {2000, 1, 1, 1, 0}, {5.0, 6.0}, {2000, 1, 1, 2, 0}, {7.5, -9999.0}},
        {"header with tabs and a minute column",
         "YY\tMM\tDD\tHH\tmm\tQ\n2000\t1\t1\t1\t30\t4.5\n2000\t1\t1\t2\t0\t5.5\n", 1, true,
         {2000, 1, 1, 1, 30}, {4.5}, {2000, 1, 1, 2, 0}, {5.5}},
        {"fifth header word mmx is no minute column", "YY MM DD HH mmx Q\n2000 1 1 1 30 4.5\n2000 1 1 2 0 5.5\n", 2,
         false, {2000, 1, 1, 1, 0}, {30.0, 4.5}, {2000, 1, 1, 2, 0}, {0.0, 5.5}},
        {"data on the first line", "2000 1 1 1 5.0\n2000 1 1 2 6.0\n", 1, false, {2000, 1, 1, 1, 0}, {5.0},
         {2000, 1, 1, 2, 0}, {6.0}},
        {"statistics file with its three header lines",
         "YY\tMM\tDD\tHH\t\"3\"\ttot_average\nQ_submodel:routing\n--\t--\t--\t--\t1.0000000\t1.0000\n"
         "2000\t 1\t 1\t 1\t2.000\t2.000\n2000\t 1\t 1\t 2\t3.000\t3.000\n",
         2, false, {2000, 1, 1, 1, 0}, {2.0, 2.0}, {2000, 1, 1, 2, 0}, {3.0, 3.0}},
        {"statistics file with a minute column",
         "YY\tMM\tDD\tHH\tmm\t\"3\"\nQ_submodel:routing\n--\t--\t--\t--\t--\t1.0000000\n"
         "2000\t 1\t 1\t 1\t15\t2.000\n2000\t 1\t 1\t 1\t30\t3.000\n",
         1, true, {2000, 1, 1, 1, 15}, {2.0}, {2000, 1, 1, 1, 30}, {3.0}},
        {"columns end at the first item that is no number", "2000 1 1 1 5 6 remark\nremark 2000 1 1 2 7 8\n", 2,
         false, {2000, 1, 1, 1, 0}, {5.0, 6.0}, {}, {}},
        {"after the first row items, not lines", "2000 1 1 1 5 6\n2000 1 1\n2 7\n\n8\n", 2, false,
         {2000, 1, 1, 1, 0}, {5.0, 6.0}, {2000, 1, 1, 2, 0}, {7.0, 8.0}},
        {"CRLF line ends and signs", "YY MM DD HH mm Q\r\n2000 1 1 1 5 +1.5\r\n2000 1 1 1 10 -2e1\r\n", 1, true,
         {2000, 1, 1, 1, 5}, {1.5}, {2000, 1, 1, 1, 10}, {-20.0}},
        {"a header line without YY counts for nothing", "MM DD HH mm Q\n2000 1 1 1 5\n2000 1 1 2 6\n", 1, false,
         {2000, 1, 1, 1, 0}, {5.0}, {2000, 1, 1, 2, 0}, {6.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir.file("series.txt"), c.content);
        // The mode 7 has no effect on what is checked here; it only has to come back from Mode().
        TimeSeriesTable table(dir.file("series.txt"), 7, kLargeBuffer);
        EXPECT_EQ(table.Mode(), 7);
        EXPECT_EQ(table.ValueColumns(), c.columns);
        EXPECT_EQ(table.HasMinuteColumn(), c.minute);
        EXPECT_EQ(DateOf(table), c.first);
        for (std::size_t v = 0; v < c.firstValues.size(); ++v) {
            EXPECT_DOUBLE_EQ(table.GetValue(static_cast<int>(v)), c.firstValues[v]) << v;
        }
        // Columns run from 0 to ValueColumns() - 1, and an index on either side gives -9999. The
        // first case also stores -9999 as a real value, so the result alone does not tell the two
        // apart.
        EXPECT_EQ(table.GetValue(static_cast<int>(c.columns)), -9999.0);
        EXPECT_EQ(table.GetValue(-1), -9999.0);
        // The error is already there after opening, because the whole block is read at once. The
        // first row was nevertheless readable above.
        if (c.secondValues.empty()) {
            EXPECT_EQ(table.State(), TimeSeriesTable::kReadError) << "the second row cannot be read";
            continue;
        }
        table.NextRow();
        EXPECT_EQ(table.State(), TimeSeriesTable::kLastBlock);
        EXPECT_EQ(DateOf(table), c.second);
        for (std::size_t v = 0; v < c.secondValues.size(); ++v) {
            EXPECT_DOUBLE_EQ(table.GetValue(static_cast<int>(v)), c.secondValues[v]) << v;
        }
        // The file has two rows, so a second step goes past the end.
        table.NextRow();
        EXPECT_EQ(table.State(), TimeSeriesTable::kPastLastRow);
    }
}

TEST(TimeSeriesTableTest, BlocksOfTheBufferSize)
{
    TempDir dir;
    // Three value columns need 8 * 3 + 16 = 40 bytes per row, and 60 rows do not fit into the 1000
    // bytes given below.
    WriteFile(dir.file("series.txt"), "YY MM DD HH A B C\n" + Rows(60, 3));
    // 1000 / (8 * 3 + 16) = 25 rows per block.
    TimeSeriesTable table(dir.file("series.txt"), 0, 1000);
    EXPECT_EQ(table.RowCapacity(), 25);
    EXPECT_EQ(table.State(), TimeSeriesTable::kMoreRows);
    EXPECT_EQ(table.RowsInBuffer(), 25);

    std::vector<int64_t> blockSizes;
    std::vector<int> blockStates;
    int row = 1;
    for (;;) {
        // A cursor of 0 means that a new block has just been loaded, so size and state are noted
        // once per block.
        if (table.Cursor() == 0) {
            blockSizes.push_back(table.RowsInBuffer());
            blockStates.push_back(table.State());
        }
        // The date and the value must continue across block borders: row 26, the first of the
        // second block, is hour 1 of day 2 and holds 262 in the last column.
        ASSERT_EQ(DateOf(table), (Date{2000, 1, (row - 1) / 24 + 1, (row - 1) % 24, 0})) << row;
        ASSERT_DOUBLE_EQ(table.GetValue(2), row * 10 + 2) << row;
        table.NextRow();
        // Leaves before the counter is raised, so row ends as the number of rows read, 60 = 25 +
        // 25 + 10.
        if (table.State() == TimeSeriesTable::kPastLastRow) {
            break;
        }
        ++row;
    }
    EXPECT_EQ(row, 60);
    EXPECT_EQ(blockSizes, (std::vector<int64_t>{25, 25, 10}));
    EXPECT_EQ(blockStates, (std::vector<int>{TimeSeriesTable::kMoreRows, TimeSeriesTable::kMoreRows,
                                             TimeSeriesTable::kLastBlock}));
    // Stepping past the end leaves the cursor on the last row, index 9, and does not move it to
    // 10.
    EXPECT_EQ(table.Cursor(), 9) << "the tenth row of the last block";
}

TEST(TimeSeriesTableTest, EndOfTheData)
{
    // The row count and the error are independent: rows before a faulty one are still delivered.
    struct Case {
        const char* name;
        std::string content;
        int64_t bufferBytes;
        int64_t rows;      // rows a reader gets
        bool readError;    // state 5 seen on the way
    };
    // After the last complete row a remainder shorter than 10 bytes is ignored: "\n1 1 1 13\n" has
    // 10 bytes and is read as a row. These files have no value columns, so a row is the date
    // alone. With 48 bytes and one column a block holds two rows; in the case with the bad value
    // "x", both rows of the first block arrive and the error shows up when the second block is
    // loaded.
    const std::vector<Case> cases = {
        // "\n1 1 1 3\n" after the second row: 9 bytes remain.
        {"a last row shorter than 10 bytes is not read", "2000 1 1 1\n2000 1 1 2\n1 1 1 3\n", kLargeBuffer, 2, false},
        {"a remainder of 10 bytes is read", "2000 1 1 1\n2000 1 1 2\n1 1 1 13\n", kLargeBuffer, 3, false},
        {"trailing white space is no row", Rows(3, 1) + "\n\n   \t\n\n\n\n\n\n", kLargeBuffer, 3, false},
        {"no line end after the last row", "2000 1 1 1 5\n2000 1 1 2 6", kLargeBuffer, 2, false},
        // 48 / (8 + 16) = 2 rows per block; the white space after the fourth
        // row makes room for a third block that finds no row.
        {"the last block fills the buffer exactly", Rows(4, 1) + "\n\n\n\n\n\n\n\n\n\n", 48, 4, false},
        {"a row whose date cannot be read", "2000 1 1 1 5\n2000 1 x 2 6\n2000 1 1 3 7\n", kLargeBuffer, 1, true},
        {"a truncated last row", "2000 1 1 1 5 6\n2000 1 1 2 7\n", kLargeBuffer, 1, true},
        {"a value that is no number in a later block", Rows(2, 1) + "2000 1 1 3 x\n", 48, 2, true},
        {"a first data line whose date cannot be read", "YY MM DD HH\n2000 1 x 1 5 6\n", kLargeBuffer, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir.file("series.txt"), c.content);
        TimeSeriesTable table(dir.file("series.txt"), 0, c.bufferBytes);
        // Checked before the loop, as a fault in the first block is reported by the constructor
        // and not by a later NextRow.
        bool readError = table.State() == TimeSeriesTable::kReadError;
        int64_t rows = 0;
        Date date;
        // GetRowDate returns false when there is no row and so ends the loop after an error. The
        // limit of 100 keeps a table that never ends from hanging the test.
        while (rows < 100 && table.GetRowDate(date.year, date.month, date.day, date.hour, date.minute)) {
            ++rows;
            table.NextRow();
            if (table.State() == TimeSeriesTable::kPastLastRow) {
                break;
            }
            readError = readError || table.State() == TimeSeriesTable::kReadError;
        }
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(readError, c.readError);
    }
}

TEST(TimeSeriesTableTest, FilesThatGiveNoRows)
{
    TempDir dir;
    // A file that cannot be opened has a state of its own, unlike a file that opens but holds no
    // data row. Reading a value is allowed in this state and gives -9999.
    TimeSeriesTable missing(dir.file("missing.txt"), 0, kLargeBuffer);
    EXPECT_EQ(missing.State(), TimeSeriesTable::kCannotOpen);
    EXPECT_EQ(missing.GetValue(0), -9999.0);

    WriteFile(dir.file("header.txt"), "YY MM DD HH Q\n-- -- -- --\n");
    TimeSeriesTable headerOnly(dir.file("header.txt"), 0, kLargeBuffer);
    EXPECT_EQ(headerOnly.State(), TimeSeriesTable::kReadError);

    WriteFile(dir.file("empty.txt"), "");
    TimeSeriesTable empty(dir.file("empty.txt"), 0, kLargeBuffer);
    EXPECT_EQ(empty.State(), TimeSeriesTable::kReadError);
    // Starts with ones, so the zeros compared below must have been written by the failing
    // GetRowDate.
    Date date{1, 1, 1, 1, 1};
    EXPECT_FALSE(empty.GetRowDate(date.year, date.month, date.day, date.hour, date.minute));
    EXPECT_EQ(date, Date{});
}

// The first attempt to open settles the file for the life of the object. Later calls of Reopen or
// Open change nothing and return the current state.
TEST(TimeSeriesTableTest, OpenedOnceOnly)
{
    TempDir dir;
    WriteFile(dir.file("a.txt"), Rows(3, 1));
    WriteFile(dir.file("b.txt"), Rows(5, 2));

    TimeSeriesTable table;
    EXPECT_EQ(table.State(), TimeSeriesTable::kNotOpened);
    EXPECT_EQ(table.Reopen(dir.file("a.txt"), 99, kLargeBuffer), TimeSeriesTable::kLastBlock);
    // Moves off the first row, so that a later call which rewound the table would be noticed at
    // the cursor and the value.
    table.NextRow();
    EXPECT_EQ(table.Reopen(dir.file("b.txt"), 0, kLargeBuffer), TimeSeriesTable::kLastBlock);
    EXPECT_EQ(table.Open(dir.file("b.txt"), kLargeBuffer), TimeSeriesTable::kLastBlock);
    EXPECT_EQ(table.FileName(), dir.file("a.txt"));
    EXPECT_EQ(table.ValueColumns(), 1);
    EXPECT_EQ(table.Cursor(), 1);
    // Still row 2 of a.txt: 2 * 10 + 0 = 20.
    EXPECT_DOUBLE_EQ(table.GetValue(0), 20.0);

    // A failed attempt counts too: the table stays in kCannotOpen even when it is then given a
    // file that exists.
    TimeSeriesTable missing(dir.file("missing.txt"), 0, kLargeBuffer);
    EXPECT_EQ(missing.Open(dir.file("a.txt"), kLargeBuffer), TimeSeriesTable::kCannotOpen);
}

TEST(TimeSeriesTableTest, CursorBounds)
{
    TempDir dir;
    WriteFile(dir.file("series.txt"), Rows(3, 1));
    TimeSeriesTable table(dir.file("series.txt"), 0, kLargeBuffer);
    // With three rows the cursor may be -1 (before the first) to 3 (after the last). A target
    // outside this range leaves it where it was.
    struct Case {
        const char* name;
        bool set;        // SetRow, else MoveRow
        int64_t argument;
        int64_t cursor;  // cursor afterwards, starting from row 1
    };
    const Case cases[] = {
        {"set to the first row", true, 0, 0},        {"set before the first row", true, -1, -1},
        {"set after the last row", true, 3, 3},      {"set beyond: unchanged", true, 4, 1},
        {"set below -1: unchanged", true, -2, 1},    {"move forward", false, 1, 2},
        {"move to after the last row", false, 2, 3}, {"move beyond: unchanged", false, 3, 1},
        {"move back to -1", false, -2, -1},          {"move below -1: unchanged", false, -3, 1},
        {"huge offset: unchanged", false, INT64_MAX, 1}, {"huge negative offset: unchanged", false, INT64_MIN, 1},
    };
    // Each case starts from row 1 again: moving by 2 gives 3 and is allowed, moving by 3 would
    // give 4 and is ignored. With INT64_MAX the sum 1 + offset would overflow, so the offset has
    // to be judged before it is added.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table.SetRow(1);
        if (c.set) {
            table.SetRow(c.argument);
        } else {
            table.MoveRow(c.argument);
        }
        EXPECT_EQ(table.Cursor(), c.cursor);
    }
    // From -1, NextRow leads to the first row, whose value is 1 * 10 + 0 = 10.
    table.SetRow(-1);
    EXPECT_EQ(table.GetValue(0), -9999.0) << "no row before the first";
    table.NextRow();
    EXPECT_DOUBLE_EQ(table.GetValue(0), 10.0);
}

TEST(TimeSeriesTableTest, LaterBlocksAfterTheFileWentAwayOrAfterClear)
{
    TempDir dir;
    WriteFile(dir.file("series.txt"), Rows(4, 1));
    // 48 / (8 + 16) = 2 of the four rows are in the buffer, so the other two need a second read of
    // the file.
    TimeSeriesTable gone(dir.file("series.txt"), 0, 48);
    EXPECT_EQ(gone.State(), TimeSeriesTable::kMoreRows);
    std::filesystem::remove(dir.file("series.txt"));
    // The first step stays within the buffer; the second one needs the next block and finds the
    // file gone.
    gone.NextRow();
    gone.NextRow();
    EXPECT_EQ(gone.State(), TimeSeriesTable::kReadError) << "no endless wait for rows that cannot come";
    EXPECT_EQ(gone.RowsInBuffer(), 0);

    WriteFile(dir.file("series.txt"), Rows(4, 1));
    TimeSeriesTable cleared(dir.file("series.txt"), 0, 48);
    // Clear gives up the rows not yet read as well: the next step ends the table and does not load
    // rows 3 and 4, although the file still exists.
    cleared.Clear();
    EXPECT_EQ(cleared.GetValue(0), -9999.0);
    cleared.NextRow();
    EXPECT_EQ(cleared.State(), TimeSeriesTable::kPastLastRow);
}

}  // namespace

}  // namespace time_series_table_test
