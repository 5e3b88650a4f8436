/*
 * Turns text and binary streams into numbers, tests a header against the length of its file, and
 * prints and writes values. Text passes through the stream's buffer one token at a time, while a
 * binary row is read as one block and then decoded. The text reader remembers the line breaks of
 * its last skip, and the grid row reader asks for them right after each value. Failures come back
 * as return values for the caller to check.
 */
#include "gridio/grid_file_support.h"

#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

#include "gridio/netcdf_grids.h"

namespace {

bool IsWhiteSpace(int ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f';
}

}  // namespace

int TextValueReader::SkipWhiteSpace()
{
    using Traits = std::streambuf::traits_type;
    breaks_ = 0;
    if (buffer_ == nullptr) return Traits::eof();
    int ch = buffer_->sgetc();
    while (ch != Traits::eof() && IsWhiteSpace(ch)) {
        // A carriage return is white space but no break, so a line ending in \r\n counts once.
        if (ch == '\n') ++breaks_;
        ch = buffer_->snextc();
    }
    return ch;
}

bool TextValueReader::MoreText()
{
    // The skip consumes the white space and sets breaks_, so a Next right after this call finds no
    // breaks left to count.
    return SkipWhiteSpace() != std::streambuf::traits_type::eof();
}

bool TextValueReader::Next(double& value)
{
    using Traits = std::streambuf::traits_type;
    int ch = SkipWhiteSpace();
    if (ch == Traits::eof()) return false;
    token_.clear();
    while (ch != Traits::eof() && !IsWhiteSpace(ch)) {
        token_.push_back(static_cast<char>(ch));
        ch = buffer_->snextc();
    }
    const char* first = token_.data();
    const char* last = first + token_.size();
    // "%lf" takes a leading plus sign, from_chars does not.
    if (*first == '+' && last - first > 1 && first[1] != '-') ++first;
    // Numbers out of range fail here, while "nan" and "inf" parse and are left to the caller's
    // finite test. "12abc" stores 12 in value yet returns false, because the parse stops before
    // the token does.
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc() && end == last;
}

TextGridFault ReadTextGridRows(TextValueReader& reader, double* const* target, int rows, int columns)
{
    for (int r = 1; r <= rows; ++r) {
        // Indices start at 1, so target needs rows + 1 pointers and each row room for columns + 1
        // values.
        double* row = target[r];
        for (int c = 1; c <= columns; ++c) {
            if (!reader.Next(row[c])) return {TextGridFault::Unreadable, r, c};
            // With 3 columns, a line of 2 values shows at c = 3 and is reported as column 2, the
            // last one present. A line of 4 shows at the next row's first value and is reported as
            // column 4 of the row before.
            const bool newLine = reader.BreaksBefore() > 0;
            // The first value of a row must open a line, no other may.
            if (c == 1 && r > 1 && !newLine) return {TextGridFault::RowLength, r - 1, columns + 1};
            if (c > 1 && newLine) return {TextGridFault::RowLength, r, c - 1};
            if (!std::isfinite(row[c])) return {TextGridFault::NotFinite, r, c, row[c]};
        }
    }
    if (reader.MoreText()) {
        if (reader.BreaksBefore() == 0) return {TextGridFault::RowLength, rows, columns + 1};
        return {TextGridFault::ExtraRows, rows + 1, 1};
    }
    return {};
}

int FirstNonFinite(std::span<const double> values)
{
    for (size_t i = 0; i < values.size(); ++i) {
        if (!std::isfinite(values[i])) return static_cast<int>(i) + 1;
    }
    return 0;
}

bool ReadBinaryValues(std::istream& in, BinaryPrecision precision, std::span<double> values,
                      std::vector<unsigned char>& bytes)
{
    const size_t size = values.size() * BinaryValueBytes(precision);
    if (bytes.size() < size) bytes.resize(size);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    if (static_cast<size_t>(in.gcount()) != size) return false;
    DecodeValues(precision, std::span<const unsigned char>(bytes.data(), size), values);
    return true;
}

std::optional<uint64_t> StreamLength(std::istream& in)
{
    const std::istream::pos_type position = in.tellg();
    if (position == std::istream::pos_type(-1)) return std::nullopt;
    in.seekg(0, std::ios::end);
    const std::istream::pos_type end = in.tellg();
    // A failed seek leaves failbit set, and the seekg back to the old position would then do
    // nothing.
    in.clear();
    in.seekg(position);
    if (end == std::istream::pos_type(-1)) return std::nullopt;
    return static_cast<uint64_t>(static_cast<std::streamoff>(end));
}

bool PlausibleHeader(const GridHeader& header, GridFileForm form, std::optional<uint64_t> fileBytes, double levels)
{
    const double columns = std::floor(header.ncols());
    const double rows = std::floor(header.nrows());
    if (!(columns >= 1.0 && rows >= 1.0)) return false;  // also NaN
    // Counts are ints everywhere.
    if (columns > std::numeric_limits<int>::max() || rows > std::numeric_limits<int>::max()) return false;
    if (!std::isfinite(header.xllcorner()) || !std::isfinite(header.yllcorner())) return false;
    if (!std::isfinite(header.cellsize()) || !(header.cellsize() > 0.0)) return false;
    if (!fileBytes) return true;
    // In doubles: the products of absurd headers must not wrap around.
    const double values = columns * rows * levels;
    const double available = static_cast<double>(*fileBytes);
    // A grid of 100 x 50 cells needs (12 + 5000) * 8 = 40096 bytes in double precision. As text it
    // needs at least 2 * 5000 = 10000, a digit and a separator for each value.
    if (const std::optional<BinaryPrecision> precision = PrecisionOf(form)) {
        const double valueBytes = static_cast<double>(BinaryValueBytes(*precision));
        return (12.0 + values) * valueBytes <= available;
    }
    return 2.0 * values <= available;
}

std::string_view LastCharacters(std::string_view text, size_t n)
{
    return text.size() <= n ? text : text.substr(text.size() - n);
}

char* PrintGeneral(char* out, double value)
{
    // No terminating zero is written, so the returned end marks where the text stops. On failure
    // it equals out, an empty print.
    const auto [end, error] = std::to_chars(out, out + kGeneralRoom, value, std::chars_format::general, 6);
    return error == std::errc() ? end : out;
}

void AppendGeneral(std::string& text, double value)
{
    std::array<char, kGeneralRoom> digits{};
    text.append(digits.data(), PrintGeneral(digits.data(), value));
}

bool WriteAll(std::FILE* file, std::string_view bytes)
{
    // True means that the C library took the bytes; with a buffered file a write error may still
    // appear at the flush or close.
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

bool WriteAll(std::FILE* file, std::span<const unsigned char> bytes)
{
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

std::string WrittenGridFile(const std::string& path)
{
    std::error_code error;
    if (std::filesystem::exists(path, error)) return path;
    std::string netcdf = AppendNcExtension(path);
    if (netcdf != path && std::filesystem::is_regular_file(netcdf, error)) return netcdf;
    return path;
}
