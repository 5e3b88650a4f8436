#include "frame/time_series_table.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string_view>
#include <system_error>

#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "frame/signals.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }
// Item separators: blanks, tabs and line ends (also "\r" of CRLF files).
bool IsSeparator(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool IsHeaderLine(std::string_view line)
{
    return line.find("YY") != std::string_view::npos && line.find("MM") != std::string_view::npos &&
           line.find("DD") != std::string_view::npos && line.find("HH") != std::string_view::npos;
}

// The first five words are YY MM DD HH mm: four times a run of the letters
// Y, M, D, H and the blanks after it, then "mm" and a blank or tab.
bool DeclaresMinuteColumn(std::string_view line)
{
    std::size_t pos = 0;
    for (int word = 0; word < 4; ++word) {
        while (pos < line.size() && std::string_view("YMDH").find(line[pos]) != std::string_view::npos) {
            ++pos;
        }
        while (pos < line.size() && IsBlankOrTab(line[pos])) {
            ++pos;
        }
    }
    return line.substr(pos).starts_with("mm") && pos + 2 < line.size() && IsBlankOrTab(line[pos + 2]);
}

std::string_view WithoutPlus(std::string_view item)
{
    if (item.size() > 1 && item.front() == '+' && item[1] != '-') {
        item.remove_prefix(1);
    }
    return item;
}

// The whole item is a whole number.
bool ParseInteger(std::string_view item, int64_t& value)
{
    item = WithoutPlus(item);
    const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), value);
    return ec == std::errc() && end == item.data() + item.size() && !item.empty();
}

// The whole item is a number.
bool ParseNumber(std::string_view item, double& value)
{
    item = WithoutPlus(item);
    const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), value);
    return ec == std::errc() && end == item.data() + item.size() && !item.empty();
}

// Splits a line into its items.
std::vector<std::string_view> ItemsOf(std::string_view line)
{
    std::vector<std::string_view> items;
    std::size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && IsSeparator(static_cast<unsigned char>(line[pos]))) {
            ++pos;
        }
        const std::size_t start = pos;
        while (pos < line.size() && !IsSeparator(static_cast<unsigned char>(line[pos]))) {
            ++pos;
        }
        if (pos > start) {
            items.push_back(line.substr(start, pos - start));
        }
    }
    return items;
}

// Reads the items of the file from a known byte offset, keeping the offset.
class ItemReader {
public:
    ItemReader(std::streambuf& buffer, int64_t position) : buffer_(buffer), position_(position) {}

    int64_t Position() const { return position_; }

    // Skips separators; false when the file ends first.
    bool SkipSeparators()
    {
        for (;;) {
            const int c = buffer_.sgetc();
            if (c == std::char_traits<char>::eof()) {
                return false;
            }
            if (!IsSeparator(c)) {
                return true;
            }
            buffer_.sbumpc();
            ++position_;
        }
    }

    // The next item into `item`; false when the file holds no more items.
    bool Next(std::string& item)
    {
        item.clear();
        if (!SkipSeparators()) {
            return false;
        }
        for (;;) {
            const int c = buffer_.sgetc();
            if (c == std::char_traits<char>::eof() || IsSeparator(c)) {
                return true;
            }
            item.push_back(static_cast<char>(c));
            buffer_.sbumpc();
            ++position_;
        }
    }

private:
    std::streambuf& buffer_;
    int64_t position_;
};

}  // namespace

TimeSeriesTable::TimeSeriesTable(const std::string& fileName, int mode, int64_t bufferBytes) : mode_(mode)
{
    Open(fileName, bufferBytes);
}

int TimeSeriesTable::Reopen(const std::string& fileName, int, int64_t bufferBytes)
{
    return Open(fileName, bufferBytes);
}

int TimeSeriesTable::Open(const std::string& fileName, int64_t bufferBytes)
{
    if (state_ != kNotOpened) {
        return state_;
    }
    fileName_ = fileName;
    bufferBytes_ = bufferBytes;

    {
        SigintGuard guard;
        std::ifstream file(fileName_, std::ios::in | std::ios::binary);
        if (!file.is_open()) {
            state_ = kCannotOpen;
            return state_;
        }

        // Skip the leading lines; header lines may declare the minute column.
        std::string line;
        int64_t lineStart = 0;
        bool dataFound = false;
        while (std::getline(file, line)) {
            if (!line.empty() && IsDigit(line.front())) {
                dataFound = true;
                break;
            }
            if (IsHeaderLine(line) && DeclaresMinuteColumn(line)) {
                minuteColumn_ = true;
            }
            lineStart += static_cast<int64_t>(line.size()) + 1;
        }
        if (file.bad()) {
            throw ModelError{err::kTimeSeriesTableHeader};
        }
        if (!dataFound) {
            state_ = kReadError;
            return state_;
        }
        nextRowPosition_ = lineStart;

        // The value columns: the numbers after the date on the first data
        // line. A date that cannot be read shows as a read error of the
        // first block.
        const std::vector<std::string_view> items = ItemsOf(line);
        const std::size_t dateFields = minuteColumn_ ? 5 : 4;
        bool dateRead = items.size() >= dateFields;
        for (std::size_t i = 0; dateRead && i < dateFields; ++i) {
            int64_t field = 0;
            dateRead = ParseInteger(items[i], field);
        }
        valueColumns_ = 0;
        double value = 0.0;
        for (std::size_t i = dateFields; dateRead && i < items.size() && ParseNumber(items[i], value); ++i) {
            ++valueColumns_;
        }

        file.clear();
        file.seekg(0, std::ios::end);
        const std::streamoff size = file.tellg();
        if (size < 0) {
            throw ModelError{err::kTimeSeriesTableFirstRow};
        }
        fileSize_ = size;
    }

    // Rows per block from the byte budget; at least one, and never more than
    // the file can hold (a row takes at least 8 bytes).
    rowCapacity_ = std::max<int64_t>(bufferBytes_ / (8 * valueColumns_ + 16), 1);
    rowCapacity_ = std::min<int64_t>(rowCapacity_, fileSize_ / 8 + 1);
    rowDates_.assign(static_cast<std::size_t>(rowCapacity_), RowDate{});
    rowValues_.assign(static_cast<std::size_t>(rowCapacity_ * valueColumns_), 0.0);

    state_ = kMoreRows;
    ReadBlock();
    return state_;
}

void TimeSeriesTable::ReadBlock()
{
    cursor_ = 0;
    rowsInBuffer_ = 0;
    if (rowDates_.empty()) {  // released by Clear
        state_ = kPastLastRow;
        return;
    }

    SigintGuard guard;
    std::ifstream file(fileName_, std::ios::in | std::ios::binary);
    if (!file.is_open() || !file.seekg(nextRowPosition_)) {
        // The file went away between blocks: no more rows can come.
        state_ = kReadError;
        return;
    }

    ItemReader reader(*file.rdbuf(), nextRowPosition_);
    const int dateFields = minuteColumn_ ? 5 : 4;
    for (;;) {
        if (fileSize_ - reader.Position() < kMinRemainder) {
            state_ = kLastBlock;
            break;
        }
        if (rowsInBuffer_ == rowCapacity_) {
            state_ = kMoreRows;
            break;
        }
        if (!reader.SkipSeparators()) {  // only white space left
            state_ = kLastBlock;
            break;
        }

        int64_t date[5] = {0, 0, 0, 0, 0};
        bool read = true;
        for (int i = 0; read && i < dateFields; ++i) {
            read = reader.Next(token_) && ParseInteger(token_, date[i]);
        }
        double* values = rowValues_.data() + rowsInBuffer_ * valueColumns_;
        for (int64_t v = 0; read && v < valueColumns_; ++v) {
            read = reader.Next(token_) && ParseNumber(token_, values[v]);
        }
        if (!read) {
            state_ = kReadError;
            break;
        }
        rowDates_[static_cast<std::size_t>(rowsInBuffer_)] = RowDate{date[0], date[1], date[2], date[3], date[4]};
        ++rowsInBuffer_;
        nextRowPosition_ = reader.Position();
    }
}

void TimeSeriesTable::NextRow()
{
    if (cursor_ < rowsInBuffer_ - 1) {
        ++cursor_;
        return;
    }
    if (state_ == kMoreRows) {
        ReadBlock();
        // A block that finds no row (the last rows filled the buffer exactly)
        // leaves the cursor on no row: that is the end.
        if (rowsInBuffer_ == 0 && state_ == kLastBlock) {
            state_ = kPastLastRow;
        }
        return;
    }
    state_ = kPastLastRow;
}

void TimeSeriesTable::Refill()
{
    if (state_ == kMoreRows) {
        ReadBlock();
    }
}

void TimeSeriesTable::SetRow(int64_t row)
{
    if (row >= -1 && row <= rowsInBuffer_) {
        cursor_ = row;
    }
}

void TimeSeriesTable::MoveRow(int64_t offset)
{
    // The bounds are checked before adding, so no offset can overflow.
    if (offset >= -1 - cursor_ && offset <= rowsInBuffer_ - cursor_) {
        cursor_ += offset;
    }
}

bool TimeSeriesTable::GetRowDate(int& year, int& month, int& day, int& hour, int& minute) const
{
    if (!CursorOnRow()) {
        year = month = day = hour = minute = 0;
        return false;
    }
    const RowDate& date = rowDates_[static_cast<std::size_t>(cursor_)];
    year = static_cast<int>(date.year);
    month = static_cast<int>(date.month);
    day = static_cast<int>(date.day);
    hour = static_cast<int>(date.hour);
    minute = static_cast<int>(date.minute);
    return true;
}

double TimeSeriesTable::GetValue(int column) const
{
    if (!CursorOnRow() || column < 0 || column >= valueColumns_) {
        return kMissing;
    }
    return rowValues_[static_cast<std::size_t>(cursor_ * valueColumns_ + column)];
}

void TimeSeriesTable::Clear()
{
    rowDates_ = {};
    rowValues_ = {};
    rowCapacity_ = 0;
    rowsInBuffer_ = 0;
    cursor_ = 0;
}
