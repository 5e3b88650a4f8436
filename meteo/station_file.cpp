#include "meteo/station_file.h"

#include <algorithm>
#include <iomanip>
#include <string_view>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "meteo/input_text_file.h"

namespace {

constexpr std::string_view kDateLabelLetters = "YMDH";
constexpr int kDateLabels = 4;
// Years up to this count from 1900.
constexpr int64_t kLastTwoDigitYear = 99;
constexpr int64_t kCentury = 1900;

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

[[noreturn]] void UnreadableValue(DiagStream& log, const std::string& name, const StationRecord& row)
{
    fatal(log, err::kMeteoInputRead, "unreadable value in station file ", name, ", row of ", row.day, ".", row.month,
          ".", row.year, " ", row.hour, ":", row.minute);
}

// The date columns of a row and its additional columns. False when the file
// ends first; a date that is no whole number is fatal.
bool ReadRowDate(DiagStream& log, InputTextFile& file, const StationFile& station, StationRecord& row,
                 std::string& token)
{
    row = StationRecord{};
    int64_t* const fields[] = {&row.year, &row.month, &row.day, &row.hour, &row.minute};
    const int dateColumns = station.minuteColumn ? 5 : 4;
    for (int k = 0; k < dateColumns; ++k) {
        if (!file.ReadToken(token)) return false;
        if (!ParseWholeInteger(token, *fields[k])) UnreadableValue(log, station.name, row);
    }
    for (int k = 0; k < station.additionalColumns; ++k) {
        if (!file.ReadToken(token)) return false;
    }
    return true;
}

// The n values of a row into values[1..n]. False when the file ends first.
bool ReadRowValues(DiagStream& log, InputTextFile& file, const StationFile& station, const StationRecord& row,
                   const StationNodata& nodata, double* values, std::string& token)
{
    for (int k = 1; k <= station.stationCount; ++k) {
        if (!file.ReadToken(token)) return false;
        double value = 0.0;
        if (!ParseWholeNumber(token, value)) UnreadableValue(log, station.name, row);
        values[k] = nodata.Screen(value);
    }
    return true;
}

}  // namespace

int64_t StationFile::BlockCapacity(int stations)
{
    const int64_t perRecord = 8 * (static_cast<int64_t>(stations) + 1) + 40;
    return std::max<int64_t>(1, kBlockBytes / perRecord);
}

void StationFile::AnalyseHeader(DiagStream& log, const std::string& inputName, const StationNodata& nodata)
{
    log << "analyzing station data for interpolator " << inputName << " from " << name << " ..." << kEndEntry;
    InputTextFile file;
    if (!file.Open(name)) fatal(log, err::kMeteoInputRead, "\nerror opening ", name);
    std::string lines[5];
    for (int k = 1; k <= 4; ++k) file.ReadLine(lines[k]);

    // Line 2: the date labels are runs of Y, M, D and H; the minute label is
    // "mm" followed by a blank or tab ("mmx" is a station).
    std::string_view rest = lines[2];
    for (int k = 0; k < kDateLabels; ++k) {
        RemoveLeading(rest, kDateLabelLetters);
        RemoveLeading(rest, " \t");
    }
    minuteColumn = rest.starts_with("mm") && rest.find_first_of(" \t") == 2;
    if (minuteColumn) RemoveLeading(rest, "m \t");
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
    currentValues.assign(slots, nodata.Marker());
    for (int k = 1; k <= stationCount; ++k) altitudes[k] = LeadingNumber(altitudeTokens[k - 1]);
    log << " (" << stationCount << ") Stationen " << kEndEntry;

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
        for (int s = 1; s <= stationCount; ++s) target[s] = LeadingNumber(tokens[labels + s - 1]);
    }
    CloseOrFail(log, file, name);
}

void StationFile::SeekStartDate(DiagStream& log, const std::string& inputName, const ModelDate& start,
                                const StationNodata& nodata)
{
    log << "looking for starting date " << std::setw(2) << start.day << "." << std::setw(2) << start.month << "."
        << start.year << " " << std::setw(2) << start.hour << ":" << std::setw(2) << start.minute << " for "
        << inputName << " in " << name << kEndEntry;
    InputTextFile file;
    if (!file.Open(name)) fatal(log, err::kMeteoInputRead, "\nerror opening file ", name);
    for (int k = 0; k < 4; ++k) file.SkipLine();
    std::fill(currentValues.begin(), currentValues.end(), nodata.Marker());

    std::string token;
    bool dots = false;
    int64_t rowPosition = 0;
    while (!(date == start)) {
        if (file.AtEnd()) {
            if (dots) log << kEndEntry;
            log << "FATAL: \nfile " << name << " dosnt contain date " << std::setw(2) << start.day << "." << std::setw(2)
                << start.month << "." << start.year << ", " << std::setw(2) << start.hour << ":" << std::setw(2)
                << start.minute << "(feof)!" << kEndEntry;
            throw ModelError{err::kMeteoStartDate};
        }
        file.SkipLine();
        rowPosition = file.Tell();
        StationRecord row;
        const bool read = ReadRowDate(log, file, *this, row, token);
        // A row cut short by the end of the file leaves the date as it was.
        if (!read) continue;
        if (row.year <= kLastTwoDigitYear) row.year += kCentury;
        date = ModelDate{row.year, row.month, row.day, row.hour, row.minute};
        // One dot per month passed.
        if ((row.hour > 23 || (row.hour == 0 && row.minute == 0)) && row.day == 1) {
            log << ".";
            dots = true;
        }
    }
    const StationRecord startRow{date.year, date.month, date.day, date.hour, date.minute};
    ReadRowValues(log, file, *this, startRow, nodata, currentValues.data(), token);
    file.SkipLine();
    allValuesEqual = 0;
    if (dots) log << kEndEntry;
    startPosition = rowPosition;
    readPosition = file.Tell();
    CloseOrFail(log, file, name);
}

void StationFile::AllocateBuffer()
{
    capacity = BlockCapacity(stationCount);
    records.assign(static_cast<size_t>(capacity) + 1, StationRecord{});
    values.assign(static_cast<size_t>(capacity + 1) * (static_cast<size_t>(stationCount) + 1), 0.0);
    recordCount = 0;
    readIndex = capacity + 1;
}

void StationFile::Refill(DiagStream& log, const StationNodata& nodata)
{
    InputTextFile file;
    if (!file.Open(name)) fatal(log, err::kMeteoInputRead, "\nerror opening file ", name);
    file.Seek(readPosition);
    std::string token;
    int64_t index = 0;
    while (!file.AtEnd() && index < capacity) {
        ++index;
        StationRecord& row = records[static_cast<size_t>(index)];
        const bool complete = ReadRowDate(log, file, *this, row, token) &&
                              ReadRowValues(log, file, *this, row, nodata, RecordValues(index), token);
        if (!complete) {
            // The end of the file: this entry becomes the end marker.
            row = StationRecord{};
            break;
        }
        file.SkipLine();
    }
    recordCount = index;
    readIndex = recordCount > 0 ? 1 : 0;
    readPosition = file.Tell();
    CloseOrFail(log, file, name);
}

bool StationFile::NextRecord(DiagStream& log, DateKey endKey, const StationNodata& nodata)
{
    // The record that reached the end date was the last one used.
    if (date.Key() >= endKey) return true;
    if (readIndex > recordCount) Refill(log, nodata);
    const StationRecord& row = records[static_cast<size_t>(readIndex)];
    date = ModelDate{row.year, row.month, row.day, row.hour, row.minute};
    if (row.year == 0 && row.month == 0 && row.day == 0) return true;
    if (date.year <= kLastTwoDigitYear) date.year += kCentury;

    const double* source = RecordValues(readIndex);
    std::copy(source + 1, source + stationCount + 1, currentValues.begin() + 1);
    DecideAllValuesEqual(nodata);
    ++readIndex;
    return false;
}

void StationFile::DecideAllValuesEqual(const StationNodata& nodata)
{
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
    readIndex = recordCount + 1;
    date = start;
}
