// StationFile: one station time-series file of a meteorological input and
// what the interpolator keeps of it (its header, the current record and the
// block buffer through which its rows are read).
//
// File layout (text; tokens separated by blanks and tabs, LF or CR LF):
//   line 1   free text; skipped
//   line 2   four date labels of the letters Y, M, D, H (YYYY MM DD HH),
//            the minute label "mm" (followed by a blank or tab) when the rows
//            have a minute column, one label per additional column
//            ("AdditionalColumns=" of the station-file line), then the
//            altitude of every station [m]; n = the tokens after the labels
//   line 3   the same labels, then the x coordinate of every station [m]
//   line 4   the same labels, then the y coordinate of every station [m]
//   line 5   free text (station names); skipped
//   line 6.. one row per line: year month day hour [minute] [additional
//            columns] value_1 .. value_n; anything after the last value is
//            ignored, a line without tokens is no row, the last row needs no
//            line end. Years below 100 count from 1900 (05 is 1905); a row
//            beginning with year, month and day 0 ends the data (it needs no
//            values).
// Header values are the number at the start of a token ("12abc" is 12); a
// token that does not start with a number is fatal (49, naming file and
// line). Lines 3 and 4 must hold the labels and exactly n values.
// Rows: a row with fewer than its date columns, additional columns and n
// values, or whose date or value is no number, is fatal (49, naming file and
// line), also where the row is only passed on the way to the start date
// (its date columns are read there, its values only counted).
// Dates: each record handed out after the start record must be a calendar
// date (month 1..12, day of the month, hour 0..24, minute 0..59, year 1 to
// 9999) lying exactly one model time step (stepMinutes) after the record
// before; with the step not known (0) it must only lie after it. Otherwise
// 52, naming file, line and both dates ("d.m.yyyy hh:mm",
// StationDateText). The record after a rewind is the start record again:
// no step test there.
// The end of the data before the end date (the end marker or the end of the
// file) logs one WARNING naming input, file and the last date; the file keeps
// that date.
// Missing values: with the station nodata value d ("nodata value in "), a
// value at or below -d or at or above d is stored as the marker -d - 1, so
// that a gauge's -9999 is missing with d = 9999 (it becomes -10000); a
// value of at least -d counts as valid, which only the values read can be.
//
// Reading: the header once; the start-date search once (the start record's
// values become current); then blocks of about 2 MiB of records
// (2097152 / (8 (n + 1) + 40) records, at least 1), each read by opening the
// file at the remembered byte offset and closing it again, so no station
// file stays open between steps. Beside each byte offset the number of lines
// before it is kept, so every record knows its line.
//
// Errors thrown: 49 (cannot open; header line 3 or 4 with another number of
// values; a header value that does not start with a number; a row with too
// few values, or a date or value that is no number), 50 (cannot close), 51
// (the start date is not in the file; a FATAL entry), 52 (a record not one
// step after the one before, or no calendar date).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame/model_date.h"

class DiagStream;

// The missing-value rule of a station nodata value d.
struct StationNodata {
    double bound = 0.0;  // d

    constexpr double Marker() const { return -bound - 1.0; }
    // The value as stored: the marker when it is missing.
    constexpr double Screen(double value) const { return value <= -bound || value >= bound ? Marker() : value; }
    constexpr bool IsValid(double value) const { return value >= -bound; }
};

// Buffered records of one block: record k (1..capacity) has its date and
// its values at values[k * (n + 1) + 1 .. + n]. Year, month and day 0: the
// end of the data (the end marker or the end of the file).
struct StationRecord {
    int64_t year = 0;
    int64_t month = 0;
    int64_t day = 0;
    int64_t hour = 0;
    int64_t minute = 0;
    int64_t line = 0;  // the file's line of the row or end marker; 0: the end of the file
};

// "d.m.yyyy hh:mm", e.g. "1.5.2001 03:00": the form of dates in the
// station files' messages.
std::string StationDateText(const ModelDate& date);
// Minutes from 1.1.1970 00:00 (hour 24 is the next day's hour 0); only for
// calendar dates (IsStationCalendarDate).
int64_t StationDateMinutes(const ModelDate& date);
// Month 1..12, day 1..length of the month, hour 0..24, minute 0..59, year
// 1..9999.
bool IsStationCalendarDate(const ModelDate& date);

class StationFile {
public:
    static constexpr int64_t kBlockBytes = 2097152;

    // Set from the station-file line of the control section.
    std::string name;
    int additionalColumns = 0;
    // [min] the model time step the records must follow one another by; 0:
    // not known, a record must only come after the one before.
    double stepMinutes = 0.0;
    // The input's name, for the messages (set by AnalyseHeader).
    std::string inputName;

    // Header.
    bool minuteColumn = false;
    int stationCount = 0;               // n
    std::vector<double> altitudes;      // [m] 1..n
    std::vector<double> x;              // [m] 1..n
    std::vector<double> y;              // [m] 1..n
    std::vector<double> work;           // 1..n, for the methods' set-up
    std::vector<double> currentValues;  // 1..n, the current record's values (marker when missing)

    // The current record.
    ModelDate date;
    // 1 when the valid current values are all equal or none is valid; the
    // interpolation step decides it again on the values it interpolates
    // (after the precipitation correction).
    int allValuesEqual = 0;
    bool hadValidValue = false;  // a record so far held a valid value
    // [-] 1..n, the gauge-catch factor the precipitation correction applied
    // to each station's current value; empty while no correction ran. The
    // lapse-rate method shifts a corrected value by a corrected gradient.
    std::vector<double> catchFactors;

    // The line of the current record (0 before the start record).
    int64_t currentLine = 0;
    // Byte offsets: next refill, rewind (the start record), start record;
    // beside each the number of lines before it.
    int64_t readPosition = 0;
    int64_t rewindPosition = 0;
    int64_t startPosition = 0;
    int64_t readLine = 0;
    int64_t rewindLine = 0;
    int64_t startLine = 0;
    // The next record is the start record after a rewind: no step test.
    bool rewound = false;
    // The WARNING on the early end of the data was logged.
    bool earlyEndWarned = false;

    // Block buffer.
    int64_t capacity = 0;
    int64_t recordCount = 0;
    int64_t readIndex = 0;  // next record to hand out; above the count forces a refill
    std::vector<StationRecord> records;  // 0..the block's rows (at most capacity), entry 0 unused
    std::vector<double> values;          // (records.size()) x (n + 1)

    // Records per block for n stations.
    static int64_t BlockCapacity(int stations);

    // Logs the analysis, reads lines 1 to 4 and sizes the per-station
    // arrays (current values at the marker of `nodata`); keeps `inputName`.
    void AnalyseHeader(DiagStream& log, const std::string& input, const StationNodata& nodata);
    // Finds the row of `start` and makes its values current; remembers its
    // position and the position after it (with their lines); the
    // all-values-equal flag is 0.
    void SeekStartDate(DiagStream& log, const std::string& input, const ModelDate& start,
                       const StationNodata& nodata);
    // Sets the block's capacity and the read index past its end, so the
    // first request reads the block after the start record.
    void AllocateBuffer();
    // Reads the next block from the read position.
    void Refill(DiagStream& log, const StationNodata& nodata);
    // Makes the next record current (52 when it is not one step after the
    // current one). Returns true when the data ended instead: the current
    // date reached `endKey`, or the end marker or the end of the file came
    // (the first time: the WARNING; the current date stays).
    bool NextRecord(DiagStream& log, DateKey endKey, const StationNodata& nodata);
    // Whether a record follows the current one (the next block is read when
    // the buffer is used up); nothing is made current and nothing logged.
    bool HasNextRecord(DiagStream& log, const StationNodata& nodata);
    // Sets allValuesEqual from the current values.
    void DecideAllValuesEqual(const StationNodata& nodata);
    // Stops (49, naming the file, the input and `date`) while no record up
    // to the current one held a valid value: a step without one keeps the
    // values before it, and the first has none to keep.
    void RequireAnEarlierValue(DiagStream& log, const StationNodata& nodata, const ModelDate& date);
    // Back to the start record: the next NextRecord refills from there and
    // hands out the start record without a step test.
    void Rewind(const ModelDate& start);
    // The rewind position becomes the start record's (after SeekStartDate).
    void SetRewindToStart()
    {
        rewindPosition = startPosition;
        rewindLine = startLine;
    }

    const double* RecordValues(int64_t k) const { return values.data() + k * (stationCount + 1); }

private:
    double* RecordValues(int64_t k) { return values.data() + k * (stationCount + 1); }
    // Record k (1..capacity) has room in the buffers.
    void HoldRecord(int64_t k);
    // 52 unless `next` (of line `line`) is a calendar date one step after
    // the current date.
    void CheckStep(DiagStream& log, const ModelDate& next, int64_t line) const;

    // Reused by the row readers.
    std::string text_;
    std::vector<std::string_view> tokens_;
};
