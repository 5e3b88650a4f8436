// What the dump files of the sub-models (snow, unsaturated zone) share: raw
// little-endian fields without header or separators, the date stamp of
// their names, and the rule that a dump file that cannot be created is
// skipped without a message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "frame/model_date.h"

// Appends raw little-endian fields to a byte string.
class DumpBytes {
public:
    void Double(double value);
    void Int32(std::int64_t value);  // the low 32 bits, two's complement
    // count doubles from values[0..count-1]
    void Doubles(const double* values, std::size_t count);
    const std::string& Bytes() const { return bytes_; }
    std::string& Bytes() { return bytes_; }

private:
    std::string bytes_;
};

// "<year><MM><DD><hh>": month, day and hour with two digits.
std::string DumpDateStamp(const ModelDate& date);

// Creates (truncates) `path` and writes `content` (binary); a file that
// cannot be created is skipped silently. SIGINT is ignored meanwhile.
void WriteDumpFile(const std::string& path, std::string_view content);
