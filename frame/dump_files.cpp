/*
 * Collects dump fields in memory as little-endian bytes, formats the date stamp for file names,
 * and writes finished content with a single fwrite.
 */
#include "frame/dump_files.h"

#include <cstdio>
#include <cstring>

#include "frame/c_file.h"
#include "frame/signals.h"

namespace {

void AppendLittleEndian(std::string& bytes, std::uint64_t bits, int count)
{
    // Shifting puts the lowest byte first whatever the host's byte order: 0x0102 with count 4
    // gives 02 01 00 00.
    for (int i = 0; i < count; ++i) bytes.push_back(static_cast<char>((bits >> (8 * i)) & 0xFFu));
}

}  // namespace

void DumpBytes::Double(double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    AppendLittleEndian(bytes_, bits, 8);
}

void DumpBytes::Int32(std::int64_t value)
{
    const auto v = static_cast<std::int32_t>(value);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    AppendLittleEndian(bytes_, bits, 4);
}

void DumpBytes::Doubles(const double* values, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) Double(values[i]);
}

std::string DumpDateStamp(const ModelDate& date)
{
    char stamp[64];
    // The year is not padded: 2024, 3, 5, 7 gives "2024030507".
    std::snprintf(stamp, sizeof stamp, "%lld%02lld%02lld%02lld", static_cast<long long>(date.year),
                  static_cast<long long>(date.month), static_cast<long long>(date.day),
                  static_cast<long long>(date.hour));
    return stamp;
}

void WriteDumpFile(const std::string& path, std::string_view content)
{
    // Declared before the file, so it is destroyed after it.
    SigintGuard guard;
    CFile file = OpenCFile(path, "wb");
    if (file) std::fwrite(content.data(), 1, content.size(), file.get());
}
