/*
 * Reads station files, in which each row holds a date and one value per station, and hands the
 * rows out one after the other. AnalyseHeader comes first, as it sets the station count and the
 * column layout that the row parsing relies on; SeekStartDate then finds the start row and
 * remembers the place behind it. NextRecord serves rows from a block that Refill loads whenever it
 * is used up. The file is open only during these reads, so readPosition and readLine carry the
 * place from one block to the next. Station arrays are 1-based, with slot 0 unused.
 */
#include "meteo/station_file.h"

#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <string_view>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_date.h"
#include "frame/model_error.h"
#include "meteo/input_text_file.h"

namespace {

constexpr std::string_view kDateLabelLetters = "YMDH";
constexpr int kDateLabels = 4;
// Years up to this count from 1900.
constexpr int64_t kLastTwoDigitYear = 99;
constexpr int64_t kCentury = 1900;

// Cuts the given characters off the front; a text made up of nothing else becomes empty. With
// RemoveUpToBlank it steps through a header line without copying it.
void RemoveLeading(std::string_view& text, std::string_view characters)
{
    const size_t end = text.find_first_not_of(characters);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end);
}

void RemoveUpToBlank(std::string_view& text)
{
    const size_t end = text.find_first_of(" \t");
    text.remove_prefix(end == std::string_view::npos ? text.size() : end);
}

void CloseOrFail(DiagStream& log, InputTextFile& file, const std::string& name)
{
    if (file.Close() != 0) fatal(log, err::kMeteoInputClose, "error closing ", name);
}

// Year, month, day and hour, plus the minute if the header has a label for it.
size_t DateColumns(const StationFile& station) { return station.minuteColumn ? 5 : 4; }

// Tokens of a row before its values.
size_t LeadingColumns(const StationFile& station)
{
    // A negative number of additional columns counts as none.
    return DateColumns(station) + static_cast<size_t>(std::max(station.additionalColumns, 0));
}

[[noreturn]] void TooFewValues(DiagStream& log, const StationFile& station, int64_t line, size_t found)
{
    std::string columns = std::to_string(DateColumns(station)) + " date columns, ";
    if (station.additionalColumns > 0) columns += std::to_string(station.additionalColumns) + " additional, ";
    fatal(log, err::kMeteoInputRead, "station file ", station.name, ", line ", line, ": the row holds ", found,
          " values, ", LeadingColumns(station) + static_cast<size_t>(station.stationCount), " needed on its line (",
          columns, station.stationCount, " station values)");
}

[[noreturn]] void NoNumber(DiagStream& log, const StationFile& station, int64_t line, std::string_view token,
                           const std::string& what)
{
    fatal(log, err::kMeteoInputRead, "station file ", station.name, ", line ", line, ": \"", token,
          "\" is no number (", what, ")");
}

// Tells the callers how to go on: a blank line is skipped, an end marker ends the data, and a row
// goes on to its values.
enum class RowKind { Blank, EndMarker, Row };

// The date columns of the row whose tokens are `tokens` (line `line`): a
// line without tokens is no row, year, month and day 0 the end marker (no
// further columns needed); a row must hold its date and additional columns.
RowKind ParseRowDate(DiagStream& log, const StationFile& station, const std::vector<std::string_view>& tokens,
                     int64_t line, StationRecord& row)
{
    static constexpr const char* kColumnNames[] = {"year", "month", "day", "hour", "minute"};
    // Cleared first, so that the minute keeps its default in files without a minute column and
    // nothing is left of the row before.
    row = StationRecord{};
    row.line = line;
    if (tokens.empty()) return RowKind::Blank;
    int64_t* const fields[] = {&row.year, &row.month, &row.day, &row.hour, &row.minute};
    const size_t dateColumns = DateColumns(station);
    for (size_t k = 0; k < dateColumns; ++k) {
        if (k >= tokens.size()) TooFewValues(log, station, line, tokens.size());
        if (!ParseWholeInteger(tokens[k], *fields[k])) NoNumber(log, station, line, tokens[k], kColumnNames[k]);
        // Tested as soon as the day is read, so a line of just three zeros is enough. A year 0
        // with a real month and day is an ordinary row.
        if (k == 2 && row.year == 0 && row.month == 0 && row.day == 0) return RowKind::EndMarker;
    }
    if (tokens.size() < LeadingColumns(station)) TooFewValues(log, station, line, tokens.size());
    return RowKind::Row;
}

// The n values of a row into values[1..n], with the missing-value rule.
void ParseRowValues(DiagStream& log, const StationFile& station, const std::vector<std::string_view>& tokens,
                    int64_t line, const StationNodata& nodata, double* values)
{
    const size_t first = LeadingColumns(station);
    // Checked before the loop, which indexes the tokens without further tests. Surplus tokens
    // behind the last station are ignored.
    if (tokens.size() < first + static_cast<size_t>(station.stationCount)) {
        TooFewValues(log, station, line, tokens.size());
    }
    for (int k = 1; k <= station.stationCount; ++k) {
        // Tokens count from 0 and stations from 1: with four date columns and no additional ones,
        // station 1 is token 4.
        const std::string_view token = tokens[first + static_cast<size_t>(k) - 1];
        double value = 0.0;
        if (!ParseWholeNumber(token, value)) {
            NoNumber(log, station, line, token, "value of station " + std::to_string(k));
        }
        // Each value passes through Screen before it is stored, so the buffers hold screened
        // values only.
        values[k] = nodata.Screen(value);
    }
}

ModelDate RecordDate(const StationRecord& row)
{
    ModelDate date{row.year, row.month, row.day, row.hour, row.minute};
    // Year 85 becomes 1985 and 99 becomes 1999, while 100 stays as it is. The record keeps the
    // year as read, which the end-marker tests on year 0 depend on.
    if (date.year <= kLastTwoDigitYear) date.year += kCentury;
    return date;
}


}  // namespace

std::string StationDateText(const ModelDate& date) { return MessageDateText(date); }

bool IsStationCalendarDate(const ModelDate& date)
{
    // Hour 24 is accepted beside hour 0, so midnight may be written as the end of a day or as the
    // start of the next.
    constexpr int64_t kLastYear = 9999;
    return date.year >= 1 && date.year <= kLastYear && date.month >= 1 && date.month <= 12 && date.day >= 1 &&
           date.day <= DaysInMonth(date.year, date.month) && date.hour >= 0 && date.hour <= 24 && date.minute >= 0 &&
           date.minute <= 59;
}

int64_t StationDateMinutes(const ModelDate& date)
{
    // Hour 24 adds 1440 minutes, a full day, so 24:00 of one day and 0:00 of the next give the
    // same number and the step between rows comes out right in either notation.
    return UtcDayNumber(date.year, date.month, date.day) * 1440 + date.hour * 60 + date.minute;
}

int64_t StationFile::BlockCapacity(int stations)
{
    // An estimate of the bytes per row: 8 for each value slot including the unused slot 0, and 40
    // for the record. Ten stations give 8 * 11 + 40 = 128.
    const int64_t perRecord = 8 * (static_cast<int64_t>(stations) + 1) + 40;
    // At least one row, however many stations there are; otherwise Refill would load nothing.
    return std::max<int64_t>(1, kBlockBytes / perRecord);
}

void StationFile::AnalyseHeader(DiagStream& log, const std::string& input, const StationNodata& nodata)
{
    inputName = input;
    log << "analyzing station data for interpolator " << inputName << " from " << name << " ..." << kEndEntry;
    InputTextFile file;
    if (!file.Open(name)) fatal(log, err::kMeteoInputRead, "\nerror opening ", name);
    std::string lines[5];
    for (int k = 1; k <= 4; ++k) file.ReadLine(lines[k]);

    // Line 2: the date labels are runs of Y, M, D and H; the minute label is
    // "mm" followed by a blank or tab ("mmx" is a station).
    std::string_view rest = lines[2];
    // Each pass removes one run of label letters and the blanks behind it, so "YYYY MM DD HH" is
    // gone after four passes whatever the length of the runs.
    for (int k = 0; k < kDateLabels; ++k) {
        RemoveLeading(rest, kDateLabelLetters);
        RemoveLeading(rest, " \t");
    }
    minuteColumn = rest.starts_with("mm") && rest.find_first_of(" \t") == 2;
    if (minuteColumn) RemoveLeading(rest, "m \t");
    // The labels of additional columns are free text, so each is dropped up to the next blank and
    // not by its letters.
    for (int k = 0; k < additionalColumns; ++k) {
        RemoveUpToBlank(rest);
        RemoveLeading(rest, " \t");
    }
    const std::vector<std::string_view> altitudeTokens = SplitTokens(rest);
    stationCount = static_cast<int>(altitudeTokens.size());
    const auto slots = static_cast<size_t>(stationCount) + 1;
    altitudes.assign(slots, 0.0);
    x.assign(slots, 0.0);
    y.assign(slots, 0.0);
    work.assign(slots, 0.0);
    // Until a row is read, each station counts as missing.
    currentValues.assign(slots, nodata.Marker());
    log << " (" << stationCount << ") Stationen " << kEndEntry;

    // Every header value starts with a number.
    const auto headerValue = [&](int line, std::string_view token, const char* what, int station) {
        double value = 0.0;
        // Only the start of the token has to be a number here, whereas the values of data rows
        // must be numbers as a whole.
        if (!StartsWithNumber(token, value)) {
            fatal(log, err::kMeteoInputRead, "station file ", name, ", line ", line, ": \"", token,
                  "\" does not start with a number (", what, " of station ", station, ")");
        }
        return value;
    };
    for (int k = 1; k <= stationCount; ++k) altitudes[k] = headerValue(2, altitudeTokens[k - 1], "altitude", k);

    // Lines 3 and 4 must have the layout of line 2, or the coordinates would
    // belong to other stations.
    const size_t labels = kDateLabels + (minuteColumn ? 1 : 0) + static_cast<size_t>(additionalColumns);
    for (int k = 3; k <= 4; ++k) {
        const std::vector<std::string_view> tokens = SplitTokens(lines[k]);
        if (tokens.size() != labels + static_cast<size_t>(stationCount)) {
            fatal(log, err::kMeteoInputRead, "station file ", name, ": line ", k, " does not hold ", stationCount,
                  " values like line 2");
        }
        std::vector<double>& target = k == 3 ? x : y;
        for (int s = 1; s <= stationCount; ++s) {
            target[s] = headerValue(k, tokens[labels + s - 1], k == 3 ? "x" : "y", s);
        }
    }
    CloseOrFail(log, file, name);
}

void StationFile::SeekStartDate(DiagStream& log, const std::string& input, const ModelDate& start,
                                const StationNodata& nodata)
{
    log << "looking for starting date " << std::setw(2) << start.day << "." << std::setw(2) << start.month << "."
        << start.year << " " << std::setw(2) << start.hour << ":" << std::setw(2) << start.minute << " for "
        << input << " in " << name << kEndEntry;
    InputTextFile file;
    if (!file.Open(name)) fatal(log, err::kMeteoInputRead, "\nerror opening file ", name);
    constexpr int64_t kHeaderLines = 5;
    for (int64_t k = 0; k < kHeaderLines; ++k) file.SkipLine();
    std::fill(currentValues.begin(), currentValues.end(), nodata.Marker());

    bool dots = false;
    int64_t line = kHeaderLines;
    int64_t rowPosition = 0;
    StationRecord row;
    while (true) {
        // Taken before the line is read, so that after the loop it points to the beginning of the
        // start row and not behind it.
        rowPosition = file.Tell();
        // If ReadLine fails, this preset stands, and the end of the file is treated like an end
        // marker.
        RowKind kind = RowKind::EndMarker;
        if (file.ReadLine(text_)) {
            ++line;
            SplitTokens(text_, tokens_);
            kind = ParseRowDate(log, *this, tokens_, line, row);
            if (kind == RowKind::Blank) continue;
        }
        // The end of the file or of the data: the start date is not there.
        if (kind == RowKind::EndMarker) {
            // Ends the line of progress dots so that the message starts on a new one.
            if (dots) log << kEndEntry;
            log << "FATAL: \nfile " << name << " dosnt contain date " << std::setw(2) << start.day << "."
                << std::setw(2) << start.month << "." << start.year << ", " << std::setw(2) << start.hour << ":"
                << std::setw(2) << start.minute << "(feof)!" << kEndEntry;
            throw ModelError{err::kMeteoStartDate};
        }
        // The rows before the start: their values are only counted.
        if (tokens_.size() < LeadingColumns(*this) + static_cast<size_t>(stationCount)) {
            TooFewValues(log, *this, line, tokens_.size());
        }
        // One dot per month passed.
        if ((row.hour > 23 || (row.hour == 0 && row.minute == 0)) && row.day == 1) {
            // Counts a row at midnight on the first of a month, whether written as hour 24 or as
            // 0:00.
            log << ".";
            dots = true;
        }
        // The widened date is compared, so a row with year 85 matches a start in 1985.
        if (RecordDate(row) == start) break;
    }
    date = RecordDate(row);
    // Only the start row has its values parsed; in the rows before it a token that is no number
    // goes unnoticed.
    ParseRowValues(log, *this, tokens_, line, nodata, currentValues.data());
    allValuesEqual = 0;
    if (dots) log << kEndEntry;
    currentLine = line;
    // Position and line belong together: reading from startPosition with startLine as the count
    // gives the start row its own line number again.
    startPosition = rowPosition;
    startLine = line - 1;
    // The first Refill goes on with the row after the start row, whose values are already in
    // currentValues.
    readPosition = file.Tell();
    readLine = line;
    rewound = false;
    CloseOrFail(log, file, name);
}

void StationFile::AllocateBuffer()
{
    // The buffers grow with the rows a block holds (HoldRecord): a short
    // file costs what it holds, not a block's 2 MB of zeros.
    capacity = BlockCapacity(stationCount);
    // Only the unused entry 0 exists at first.
    records.assign(1, StationRecord{});
    values.assign(static_cast<size_t>(stationCount) + 1, 0.0);
    recordCount = 0;
    // Lies beyond recordCount, so the first NextRecord or HasNextRecord loads a block.
    readIndex = capacity + 1;
}

void StationFile::HoldRecord(int64_t k)
{
    // Entries count from 1, so entry k needs k + 1 places. The arrays only grow and are used again
    // by later blocks.
    const size_t needed = static_cast<size_t>(k) + 1;
    if (records.size() >= needed) return;
    records.resize(needed);
    // Growing may move the storage, so a pointer into values must be fetched after this call, as
    // Refill does with RecordValues.
    values.resize(needed * (static_cast<size_t>(stationCount) + 1), 0.0);
}

void StationFile::Refill(DiagStream& log, const StationNodata& nodata)
{
    InputTextFile file;
    if (!file.Open(name)) fatal(log, err::kMeteoInputRead, "\nerror opening file ", name);
    // Goes on where the last block ended, or where Rewind has set the position.
    file.Seek(readPosition);
    int64_t line = readLine;
    int64_t index = 0;
    StationRecord row;
    while (index < capacity) {
        if (!file.ReadLine(text_)) {
            // The end of the file: this entry becomes the end marker.
            ++index;
            HoldRecord(index);
            // A default record stands for the end of the data, as the zero date does when it is
            // read from the file. Its line is not set, which lets NextRecord tell the two apart in
            // its warning.
            records[static_cast<size_t>(index)] = StationRecord{};
            break;
        }
        ++line;
        SplitTokens(text_, tokens_);
        const RowKind kind = ParseRowDate(log, *this, tokens_, line, row);
        // A blank line counts for the line number but takes up no entry of the block.
        if (kind == RowKind::Blank) continue;
        ++index;
        HoldRecord(index);
        records[static_cast<size_t>(index)] = row;
        // The marker is stored as the last entry, without values, for NextRecord to find.
        if (kind == RowKind::EndMarker) break;
        ParseRowValues(log, *this, tokens_, line, nodata, RecordValues(index));
    }
    recordCount = index;
    readIndex = recordCount > 0 ? 1 : 0;
    // Saved together with the line count before the file is closed; if the two drifted apart,
    // later messages would name wrong lines.
    readPosition = file.Tell();
    readLine = line;
    CloseOrFail(log, file, name);
}

bool StationFile::NextRecord(DiagStream& log, DateKey endKey, const StationNodata& nodata)
{
    // The record that reached the end date was the last one used.
    if (date.Key() >= endKey) return true;
    // The block is used up. If the file has nothing more to give, Refill still delivers one entry,
    // the end marker.
    if (readIndex > recordCount) Refill(log, nodata);
    const StationRecord& row = records[static_cast<size_t>(readIndex)];
    // readIndex is not advanced here, so each further call meets the same marker and returns true
    // again.
    if (row.year == 0 && row.month == 0 && row.day == 0) {
        // The data end before the end date; the date stays the last one.
        if (!earlyEndWarned) {
            earlyEndWarned = true;
            log << "WARNING: the data of " << inputName << " end before the end date of the model: " << name
                << " holds no row after " << StationDateText(date) << " (line " << currentLine << ")";
            if (row.line > 0) log << "; the end marker in line " << row.line << " ends the data";
            log << "; the input ends there" << kEndEntry;
        }
        return true;
    }
    const ModelDate next = RecordDate(row);
    // Compares with the date of the row before and so must run before date is replaced. The first
    // row after a rewind is exempt, since date was then set from outside and need not lie one step
    // earlier.
    if (!rewound) CheckStep(log, next, row.line);
    rewound = false;
    date = next;
    currentLine = row.line;

    const double* source = RecordValues(readIndex);
    std::copy(source + 1, source + stationCount + 1, currentValues.begin() + 1);
    // Reads currentValues and so has to follow the copy.
    DecideAllValuesEqual(nodata);
    ++readIndex;
    return false;
}

bool StationFile::HasNextRecord(DiagStream& log, const StationNodata& nodata)
{
    // Looking ahead may load the next block, but it leaves readIndex, date and the current values
    // alone, so the next NextRecord still delivers this row.
    if (readIndex > recordCount) Refill(log, nodata);
    const StationRecord& row = records[static_cast<size_t>(readIndex)];
    return !(row.year == 0 && row.month == 0 && row.day == 0);
}

void StationFile::CheckStep(DiagStream& log, const ModelDate& next, int64_t line) const
{
    // Comes first because the difference in minutes means something only between real calendar
    // dates.
    if (!IsStationCalendarDate(next)) {
        fatal(log, err::kMeteoDateMismatch, "station file ", name, ", line ", line, ": ", StationDateText(next),
              " is no calendar date (input ", inputName, ")");
    }
    // A current date that is no calendar date (a start date outside the
    // calendar) cannot be measured from.
    if (!IsStationCalendarDate(date)) return;
    const int64_t minutes = StationDateMinutes(next) - StationDateMinutes(date);
    const bool known = stepMinutes > 0.0;
    // With a known step the distance must match it exactly: at 60 minutes, 23:00 to 24:00 passes
    // and a missing hour fails. As long as stepMinutes is 0, it is enough that the row lies later.
    if (known ? static_cast<double>(minutes) == stepMinutes : minutes > 0) return;
    if (known) {
        fatal(log, err::kMeteoDateMismatch, "station file ", name, ", line ", line, ": the row of ",
              StationDateText(next), " does not lie one time step (", stepMinutes, " min) after the row before, of ",
              StationDateText(date), " (line ", currentLine, "; input ", inputName, ")");
    }
    fatal(log, err::kMeteoDateMismatch, "station file ", name, ", line ", line, ": the row of ",
          StationDateText(next), " does not lie after the row before, of ", StationDateText(date), " (line ",
          currentLine, "; input ", inputName, ")");
}

void StationFile::RequireAnEarlierValue(DiagStream& log, const StationNodata& nodata, const ModelDate& step)
{
    // Once a valid value has been seen, the flag stays set and later steps pass without a search,
    // even if all their stations are missing.
    if (hadValidValue) return;
    for (int k = 1; k <= stationCount && !hadValidValue; ++k) {
        hadValidValue = nodata.IsValid(currentValues[static_cast<size_t>(k)]);
    }
    if (hadValidValue) return;
    fatal(log, err::kMeteoInputRead, "station file ", name, ": no station holds a valid value of ", inputName,
          " at ", StationDateText(step),
          ", and there is no earlier value to keep; the first step of the data needs at least one reading");
}

void StationFile::DecideAllValuesEqual(const StationNodata& nodata)
{
    // Stays 1 if no station is valid or if all valid ones agree exactly. Missing stations do not
    // count: 3, missing, 3 gives 1, while 3, missing, 4 gives 0.
    allValuesEqual = 1;
    bool anyValid = false;
    double first = 0.0;
    for (int k = 1; k <= stationCount; ++k) {
        const double v = currentValues[static_cast<size_t>(k)];
        if (!nodata.IsValid(v)) continue;
        if (!anyValid) {
            first = v;
            anyValid = true;
        } else if (v != first) {
            allValuesEqual = 0;
            return;
        }
    }
}

void StationFile::Rewind(const ModelDate& start)
{
    readPosition = rewindPosition;
    readLine = rewindLine;
    // An index past the end of the block discards what is left of it, so the next read refills
    // from the rewind position.
    readIndex = recordCount + 1;
    date = start;
    // Tells NextRecord to accept the next row whatever its distance from start; the flag holds for
    // that one row.
    rewound = true;
}
