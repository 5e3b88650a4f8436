// TimeSeriesTable: reads a text file of dated rows block by block.
//
// The channel routing reads its inflow and abstraction series, observed
// discharges, reservoir series and, in routing-only mode, a statistics file
// through it. The file is never held whole: the table keeps a buffer of a
// configured size in bytes, reads as many rows as fit, and reads the next
// block when the cursor runs past the last buffered row; rows of an earlier
// block are not kept. The file is open only while the start is analysed and
// while a block is read (SIGINT is ignored meanwhile); every block reopens it
// at the remembered position.
//
// File format (text):
//   - Leading lines that do not begin with a digit are skipped. A line that
//     contains "YY", "MM", "DD" and "HH" is a header line; it declares a
//     minute column when its first five words, separated by blanks or tabs,
//     are YY MM DD HH mm (the "mm" directly followed by a blank or tab).
//   - Data begin at the first line whose first character is a digit.
//   - A row: year, month, day, hour [, minute] as integers, then the values.
//     Items are separated by white space; after the first row the file is
//     read by items, not by lines, so a row may span lines.
//   - The number of value columns is the number of numbers after the date on
//     the first data line, up to its end or to the first item that is not a
//     number.
//   - The data end where fewer than 10 bytes remain before the end of the
//     file (or only white space remains); such a remainder is ignored.
//   - Missing values are whatever the file holds; the table does not
//     interpret them.
//
// States (State()):
//   0 not opened                     3 the file cannot be opened
//   1 buffer full, more rows remain  4 past the last row
//   2 the buffer holds the last rows 5 read error, no data line, or a file
//                                      that cannot be reopened for a block
// Callers test the state after opening and after every NextRow. The table
// writes no log entries. A first data line whose date cannot be read shows
// as state 5 after opening.
//
// Errors thrown (no log entry; the caller reports):
//   201  the size of the file cannot be taken after its first data line
//   202  the stream fails while the leading lines are read
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TimeSeriesTable {
public:
    static constexpr int kNotOpened = 0;
    static constexpr int kMoreRows = 1;
    static constexpr int kLastBlock = 2;
    static constexpr int kCannotOpen = 3;
    static constexpr int kPastLastRow = 4;
    static constexpr int kReadError = 5;
    // Value returned for a column or a row that does not exist.
    static constexpr double kMissing = -9999.0;
    // A remainder shorter than this many bytes ends the data.
    static constexpr int64_t kMinRemainder = 10;

    // An unopened table (state 0); open it with Reopen.
    TimeSeriesTable() = default;
    // `mode` is kept for the callers and not used by the table.
    TimeSeriesTable(const std::string& fileName, int mode, int64_t bufferBytes);
    ~TimeSeriesTable() = default;

    TimeSeriesTable(const TimeSeriesTable&) = delete;
    TimeSeriesTable& operator=(const TimeSeriesTable&) = delete;

    // Opens a default-constructed table; the second argument is ignored.
    int Reopen(const std::string& fileName, int ignored, int64_t bufferBytes);
    // Analyses the file and reads the first block; returns the state. A table
    // is opened once: in any state but 0 this does nothing.
    int Open(const std::string& fileName, int64_t bufferBytes);
    // Advances the cursor, reading the next block when the buffer is used up.
    void NextRow();
    // Reads the next block when rows remain in the file (state 1).
    void Refill();
    // Sets the cursor to `row` when -1 <= row <= rows in the buffer.
    void SetRow(int64_t row);
    // Moves the cursor by `offset` under the same bounds.
    void MoveRow(int64_t offset);
    // The current row's date; false (and zeros) when the cursor is on no row.
    bool GetRowDate(int& year, int& month, int& day, int& hour, int& minute) const;
    // The current row's value of `column` (0-based); kMissing for a column
    // outside 0 .. columns - 1 or a cursor on no row.
    double GetValue(int column) const;
    // Releases the row buffer. No rows are read afterwards.
    void Clear();

    int State() const { return state_; }
    int Mode() const { return mode_; }
    const std::string& FileName() const { return fileName_; }
    int64_t ValueColumns() const { return valueColumns_; }
    bool HasMinuteColumn() const { return minuteColumn_; }
    int64_t RowCapacity() const { return rowCapacity_; }
    int64_t RowsInBuffer() const { return rowsInBuffer_; }
    int64_t Cursor() const { return cursor_; }

private:
    struct RowDate {
        int64_t year = 0;
        int64_t month = 0;
        int64_t day = 0;
        int64_t hour = 0;
        int64_t minute = 0;  // 0 when the file has no minute column
    };

    void ReadBlock();
    bool CursorOnRow() const { return cursor_ >= 0 && cursor_ < rowsInBuffer_; }

    std::string fileName_;
    int mode_ = 0;
    int64_t bufferBytes_ = 0;
    int64_t rowCapacity_ = 0;   // rows per block
    int64_t rowsInBuffer_ = 0;  // rows read by the last block
    std::vector<RowDate> rowDates_;
    std::vector<double> rowValues_;  // rowCapacity_ rows of valueColumns_ values
    int64_t cursor_ = 0;
    int64_t valueColumns_ = 0;
    bool minuteColumn_ = false;
    int64_t fileSize_ = 0;
    int64_t nextRowPosition_ = 0;  // byte offset of the next unread row
    int state_ = kNotOpened;
    std::string token_;            // the item being read
};
