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
//   line 6.. year month day hour [minute] [additional columns] value_1 ..
//            value_n; anything after the last value is ignored. A row is
//            read as tokens, up to its last value. Years below 100 count
//            from 1900 (05 is 1905); year, month and day 0 end the data.
// Header values are the number at the start of a token (0 when there is
// none). Lines 3 and 4 must hold the labels and exactly n values.
// Missing values: with the station nodata value d ("nodata value in "), a
// value at or below -d or at or above d is stored as the marker -d - 1, so
// that a gauge's -9999 is missing with d = 9999 (it becomes -10000); a
// value of at least -d counts as valid, which only the values read can be.
//
// Reading: the header once; the start-date search once (the start record's
// values become current); then blocks of about 2 MiB of records
// (2097152 / (8 (n + 1) + 40) records, at least 1), each read by opening the
// file at the remembered byte offset and closing it again, so no station
// file stays open between steps.
//
// Errors thrown: 49 (cannot open; header line 3 or 4 with another number of
// values; a date or value that is no number), 50 (cannot close), 51 (the
// start date is not in the file; a FATAL entry).
#pragma once

#include <cstdint>
#include <string>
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
// its values at values[k * (n + 1) + 1 .. + n].
struct StationRecord {
    int64_t year = 0;
    int64_t month = 0;
    int64_t day = 0;
    int64_t hour = 0;
    int64_t minute = 0;
};

class StationFile {
public:
    static constexpr int64_t kBlockBytes = 2097152;

    // Set from the station-file line of the control section.
    std::string name;
    int additionalColumns = 0;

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
    // [-] 1..n, the gauge-catch factor the precipitation correction applied
    // to each station's current value; empty while no correction ran. The
    // lapse-rate method shifts a corrected value by a corrected gradient.
    std::vector<double> catchFactors;

    // Byte offsets: next refill, rewind (the start record), start record.
    int64_t readPosition = 0;
    int64_t rewindPosition = 0;
    int64_t startPosition = 0;

    // Block buffer.
    int64_t capacity = 0;
    int64_t recordCount = 0;
    int64_t readIndex = 0;  // next record to hand out; above the count forces a refill
    std::vector<StationRecord> records;  // 0..capacity, entry 0 unused
    std::vector<double> values;          // (capacity + 1) x (n + 1)

    // Records per block for n stations.
    static int64_t BlockCapacity(int stations);

    // Logs the analysis, reads lines 1 to 4 and sizes the per-station
    // arrays (current values at the marker of `nodata`).
    void AnalyseHeader(DiagStream& log, const std::string& inputName, const StationNodata& nodata);
    // Finds the row of `start` and makes its values current; remembers its
    // position and the position after it; the all-values-equal flag is 0.
    void SeekStartDate(DiagStream& log, const std::string& inputName, const ModelDate& start,
                       const StationNodata& nodata);
    // Sizes the block buffer and sets the read index past its end, so the
    // first request reads the block after the start record.
    void AllocateBuffer();
    // Reads the next block from the read position.
    void Refill(DiagStream& log, const StationNodata& nodata);
    // Makes the next record current. Returns true when the data ended
    // instead: the current date reached `endKey`, or the end marker or the
    // end of the file came.
    bool NextRecord(DiagStream& log, DateKey endKey, const StationNodata& nodata);
    // Sets allValuesEqual from the current values.
    void DecideAllValuesEqual(const StationNodata& nodata);
    // Back to the start record: the next NextRecord refills from there.
    void Rewind(const ModelDate& start);

    const double* RecordValues(int64_t k) const { return values.data() + k * (stationCount + 1); }

private:
    double* RecordValues(int64_t k) { return values.data() + k * (stationCount + 1); }
};
