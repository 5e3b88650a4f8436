/*
 * Finds and streams hourly records of four date fields and eleven values, stored either as text or
 * as binary. Open detects the format, searches for the start hour and leaves that record's values
 * as the current parameters. After AllocateBuffer, NextRecord hands out one record per call from a
 * block that Refill loads, reopening the file at readPosition each time. A record whose year,
 * month and day are all 0 marks the end of the data.
 */
#include "meteo/regression_file.h"

#include <bit>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "meteo/input_text_file.h"

namespace {

// Years up to this count from 1900.
constexpr int64_t kLastShortYear = 999;
constexpr int64_t kCentury = 1900;

uint64_t LittleEndian64(const unsigned char* bytes)
{
    // Starting at bytes[7] leaves bytes[0] lowest whatever the host's byte order: 6C 07 and six
    // zero bytes give 0x076C = 1900.
    uint64_t value = 0;
    for (int k = 7; k >= 0; --k) value = (value << 8) | bytes[k];
    return value;
}

void PutLittleEndian64(uint64_t value, unsigned char* bytes)
{
    for (int k = 0; k < 8; ++k) {
        bytes[k] = static_cast<unsigned char>(value & 0xFF);
        value >>= 8;
    }
}

bool SameHour(const ModelDate& a, const ModelDate& b)
{
    return a.day == b.day && a.hour == b.hour && a.month == b.month && a.year == b.year;
}

}  // namespace

RegressionRecord DecodeRegressionRecord(const unsigned char* bytes)
{
    RegressionRecord r;
    int64_t* const dateFields[] = {&r.year, &r.month, &r.day, &r.hour};
    for (int k = 0; k < 4; ++k) *dateFields[k] = static_cast<int64_t>(LittleEndian64(bytes + 8 * k));
    // Value 1 starts at byte 32, right after the four date fields, and value 11 at byte 112;
    // values[0] is not stored.
    for (int k = 1; k <= 11; ++k) r.values[static_cast<size_t>(k)] = std::bit_cast<double>(LittleEndian64(bytes + 24 + 8 * k));
    return r;
}

std::array<unsigned char, kRegressionRecordBytes> EncodeRegressionRecord(const RegressionRecord& record)
{
    std::array<unsigned char, kRegressionRecordBytes> bytes{};
    const int64_t dateFields[] = {record.year, record.month, record.day, record.hour};
    // Field order and offsets must stay the same as in DecodeRegressionRecord, or written records
    // no longer read back.
    for (int k = 0; k < 4; ++k) PutLittleEndian64(static_cast<uint64_t>(dateFields[k]), bytes.data() + 8 * k);
    for (int k = 1; k <= 11; ++k) {
        PutLittleEndian64(std::bit_cast<uint64_t>(record.values[static_cast<size_t>(k)]), bytes.data() + 24 + 8 * k);
    }
    return bytes;
}

bool RegressionFile::ReadRecord(DiagStream& log, InputTextFile& file, RegressionRecord& record)
{
    record = RegressionRecord{};
    if (!text) {
        unsigned char bytes[kRegressionRecordBytes];
        // A partial binary record ends the data quietly, whereas a text line with too few numbers
        // is fatal.
        if (file.ReadBytes(bytes, kRegressionRecordBytes) < kRegressionRecordBytes) return false;
        record = DecodeRegressionRecord(bytes);
    } else {
        std::string line;
        for (;;) {
            if (!file.ReadLine(line)) return false;
            LineScanner scanner(line);
            long fields[4] = {0, 0, 0, 0};
            for (long& field : fields) scanner.Long(field);
            for (int k = 1; k <= 11; ++k) scanner.Number(record.values[static_cast<size_t>(k)]);
            // A blank line carries no record.
            if (scanner.Count() == -1) continue;
            if (scanner.Count() < kRegressionRecordNumbers) {
                fatal(log, err::kMeteoInputRead, "error reading regression file ", name,
                      ": fewer than 15 numbers in the record after ", lastRead_.day, ".", lastRead_.month, ".",
                      lastRead_.year, " ", lastRead_.hour, " h");
            }
            record.year = fields[0];
            record.month = fields[1];
            record.day = fields[2];
            record.hour = fields[3];
            break;
        }
    }
    // Only lastRead_, which dates the error message, gets the full year (95 becomes 1995); the
    // record keeps the year as read, so callers add the century themselves.
    lastRead_ = ModelDate{record.year <= kLastShortYear ? record.year + kCentury : record.year, record.month,
                          record.day, record.hour, 0};
    return true;
}

void RegressionFile::Open(DiagStream& log, const std::string& inputName, const ModelDate& start)
{
    log << "looking for starting date " << start.day << "." << start.month << "." << start.year << " for "
        << inputName << " in " << name << kEndEntry;
    text = false;
    InputTextFile file;
    if (!file.Open(name)) fatal(log, err::kMeteoInputRead, "\nerror opening file ", name);
    unsigned char signature[5] = {0, 0, 0, 0, 0};
    const size_t read = file.ReadBytes(signature, 5);
    // A binary file starts with the low bytes of its first year, and the fourth and fifth of these
    // are 0 for any realistic year, so it cannot match. The third byte is not compared.
    text = read == 5 && signature[0] == 'j' && signature[1] == 'r' && signature[3] == 'm' && signature[4] == 'o';
    if (text) {
        file.SkipLine();
    } else {
        // The five bytes tested belong to the first binary record and must be read again.
        file.Seek(0);
    }

    date = ModelDate{0, 0, 0, 0, 0};
    lastRead_ = date;
    bool dots = false;
    int64_t position = 0;
    while (!SameHour(date, start) && !file.AtEnd()) {
        // Taken before the read, so that after a match it is the offset of the start record
        // itself.
        position = file.Tell();
        RegressionRecord r;
        if (!ReadRecord(log, file, r)) break;
        if (r.year <= kLastShortYear) r.year += kCentury;
        date = ModelDate{r.year, r.month, r.day, r.hour, 0};
        parameters = r.values;
        // One dot per month passed.
        if ((r.hour > 23 || r.hour == 0) && r.day == 1) {
            log << ".";
            dots = true;
        }
    }
    if (dots) log << kEndEntry;
    // Testing the date rather than the end of file accepts a start hour found in the very last
    // record.
    if (!SameHour(date, start)) {
        fatal(log, err::kMeteoStartDate, "\nEOF reached: ", name, ", date ", start.day, ".", start.month, ".",
              start.year, ", ", start.hour, ". h not found!");
    }
    startPosition = position;
    // The start record is already in parameters, so buffered reading goes on with the one after
    // it.
    readPosition = file.Tell();
    if (file.Close() != 0) fatal(log, err::kMeteoInputClose, "error closing ", name);
}

void RegressionFile::AllocateBuffer()
{
    // Records count from 1; the zero entry 0 acts as end marker when a refill finds nothing left
    // to read.
    records.assign(static_cast<size_t>(kCapacity) + 1, RegressionRecord{});
    recordCount = 0;
    // Beyond recordCount, so the first request triggers a refill.
    readIndex = kCapacity + 1;
}

void RegressionFile::Refill(DiagStream& log)
{
    InputTextFile file;
    if (!file.Open(name)) {
        if (text) fatal(log, err::kMeteoInputRead, "\nerror opening file ", name);
        fatal(log, err::kMeteoInputRead, "error opening regression file ", name, " in binary mode");
    }
    file.Seek(readPosition);
    int64_t index = 0;
    while (!file.AtEnd() && index < kCapacity) {
        ++index;
        RegressionRecord& r = records[static_cast<size_t>(index)];
        // index is already advanced, so a failed read leaves its end marker counted in recordCount
        // and NextRecord reaches it.
        if (!ReadRecord(log, file, r)) {
            // The end of the file: this entry becomes the end marker.
            r = RegressionRecord{};
            break;
        }
    }
    recordCount = index;
    readIndex = recordCount > 0 ? 1 : 0;
    readPosition = file.Tell();
    if (file.Close() != 0) fatal(log, err::kMeteoInputClose, "error closing ", name);
}

bool RegressionFile::NextRecord(DiagStream& log, const ModelDate& end, bool testEnd)
{
    // Records are hourly: the end date's minute makes the test one of hours.
    if (testEnd && MakeDateKey(date.year, date.month, date.day, date.hour, end.minute) >= end.Key()) return true;
    if (readIndex > recordCount) Refill(log);
    const RegressionRecord& r = records[static_cast<size_t>(readIndex)];
    date = ModelDate{r.year, r.month, r.day, r.hour, 0};
    // Must come before the century is added, which would turn the marker's year 0 into 1900.
    // readIndex stays put, so later calls meet the marker again; parameters keep the last record's
    // values.
    if (r.year == 0 && r.month == 0 && r.day == 0) return true;
    parameters = r.values;
    if (date.year <= kLastShortYear) date.year += kCentury;
    ++readIndex;
    return false;
}

// Looks ahead without consuming: a refill may move the buffer and readPosition, but date and
// parameters stay as they are.
bool RegressionFile::HasNextRecord(DiagStream& log)
{
    if (readIndex > recordCount) Refill(log);
    const RegressionRecord& r = records[static_cast<size_t>(readIndex)];
    return !(r.year == 0 && r.month == 0 && r.day == 0);
}

void RegressionFile::Rewind(const ModelDate& start)
{
    readPosition = rewindPosition;
    // Discards what is left in the buffer, so the next request refills from rewindPosition. The
    // current parameters are not reloaded here.
    readIndex = recordCount + 1;
    date = start;
    lastRead_ = start;
}
