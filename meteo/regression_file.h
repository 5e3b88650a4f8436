// RegressionFile: the externally prepared altitude-regression parameters of
// methods 2 and 3, one set per hour.
//
// Kind: text when bytes 0, 1, 3 and 4 are 'j', 'r', 'm', 'o' (byte 2 any:
// "jr mo", "jr-mo"); its first line is a header and is skipped. Otherwise
// binary without header.
//   text    one record per line: year month day hour and the eleven values
//           below; the rest of the line is ignored; a line with fewer than
//           15 numbers is an error, blank lines carry no record
//   binary  records of 120 bytes, little-endian on every machine: year,
//           month, day, hour as signed 64-bit integers, then the eleven
//           values as 64-bit doubles
// Values, in file order (entries 1..11 of the parameter set): lower
// intercept, lower gradient, lower inversion height [m], middle intercept,
// middle gradient, upper inversion height [m], upper intercept, upper
// gradient, trend constant, trend x coefficient, trend y coefficient.
// Years up to 999 count from 1900 (105 is 2005); year, month and day 0 end
// the data. Records have no minute.
//
// Read in blocks of 15420 records, the file opened only for the start
// search and for each block.
//
// Errors thrown: 49 (cannot open; a short text record), 50 (cannot close),
// 51 (the start date is not in the file).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/model_date.h"

class DiagStream;
class InputTextFile;

// Size of one binary record [bytes].
inline constexpr size_t kRegressionRecordBytes = 120;
// Numbers of one record: four date fields and eleven values.
inline constexpr int kRegressionRecordNumbers = 15;

struct RegressionRecord {
    int64_t year = 0;
    int64_t month = 0;
    int64_t day = 0;
    int64_t hour = 0;
    int64_t minute = 0;
    std::array<double, 12> values{};  // 1..11
};

// A record of a binary file from its 120 bytes.
RegressionRecord DecodeRegressionRecord(const unsigned char* bytes);
// The 120 bytes of a record (for writing test files).
std::array<unsigned char, kRegressionRecordBytes> EncodeRegressionRecord(const RegressionRecord& record);

class RegressionFile {
public:
    static constexpr int64_t kCapacity = 15420;

    std::string name;
    bool text = false;

    // The current record: its date (minute 0) and its parameter set.
    ModelDate date;
    std::array<double, 12> parameters{};  // 1..11

    // Byte offsets: next refill, rewind (the start record), start record.
    int64_t readPosition = 0;
    int64_t rewindPosition = 0;
    int64_t startPosition = 0;

    std::vector<RegressionRecord> records;  // 0..kCapacity, entry 0 unused
    int64_t recordCount = 0;
    int64_t readIndex = 0;

    // Decides the kind, finds the start record (day, hour, month, year) and
    // makes its values current.
    void Open(DiagStream& log, const std::string& inputName, const ModelDate& start);
    void AllocateBuffer();
    void Refill(DiagStream& log);
    // Makes the next record current. True when the data ended instead: with
    // `testEnd` the current date (with the end date's minute) reached
    // `end`, or the end marker or the end of the file came.
    bool NextRecord(DiagStream& log, const ModelDate& end, bool testEnd);
    // Whether a record follows the current one; nothing is made current.
    bool HasNextRecord(DiagStream& log);
    void Rewind(const ModelDate& start);

private:
    // The next record in file order; false at the end of the file.
    bool ReadRecord(DiagStream& log, InputTextFile& file, RegressionRecord& record);

    ModelDate lastRead_;  // the record read last, for messages
};
