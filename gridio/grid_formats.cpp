/*
 * Tells grid and stack files apart by their first bytes and converts their headers and values
 * between memory and disk. The stream and path versions of recognition fetch the leading bytes and
 * hand them to the same rule lists, which return the first form that fits. Binary headers and
 * cells share one pair of encode and decode functions built on byte shifts, so the host's byte
 * order plays no part. Header readers return how many values they got, which lets a caller name
 * the first one missing. Recognition leaves a stream at its start, ready for the header to be read
 * from there.
 */
#include "gridio/grid_formats.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "frame/signals.h"
#include "frame/string_helpers.h"

namespace {

// The bit casts below copy the in-memory pattern of a value straight to and from the file layout,
// which is right only for these formats and sizes.
static_assert(std::numeric_limits<double>::is_iec559 && sizeof(double) == 8, "binary files need IEEE 754 doubles");
static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4, "binary files need IEEE 754 singles");

// Builds the value from the highest byte down, so the bytes 01 02 followed by six zeros give
// 0x0201 = 513 on any host. Reading byte by byte also means p needs no alignment.
uint64_t LoadLittle64(const unsigned char* p)
{
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
    return bits;
}

uint32_t LoadLittle32(const unsigned char* p)
{
    uint32_t bits = 0;
    for (int i = 3; i >= 0; --i) bits = (bits << 8) | p[i];
    return bits;
}

// The inverse of LoadLittle64: byte i receives bits 8 * i to 8 * i + 7, so 513 is stored as 01 02
// and six zeros.
void StoreLittle64(uint64_t bits, unsigned char* p)
{
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(bits >> (8 * i));
}

void StoreLittle32(uint32_t bits, unsigned char* p)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(bits >> (8 * i));
}

// The index counts from 0, so header field 6 is index 5 and lies in bytes 40 to 47. The length is
// not tested here; callers check it first.
double DoubleAt(std::span<const unsigned char> bytes, size_t index)
{
    return std::bit_cast<double>(LoadLittle64(bytes.data() + 8 * index));
}

float SingleAt(std::span<const unsigned char> bytes, size_t index)
{
    return std::bit_cast<float>(LoadLittle32(bytes.data() + 4 * index));
}

bool StartsWith(std::span<const unsigned char> bytes, const char* text)
{
    size_t n = std::strlen(text);
    return bytes.size() >= n && std::memcmp(bytes.data(), text, n) == 0;
}

// The same for the start of a text, behind a byte-order mark if there is
// one (the header reader takes the mark as part of the first label).
bool StartsWithText(std::span<const unsigned char> bytes, const char* text)
{
    if (StartsWith(bytes, kByteOrderMark.data()) && bytes.size() >= kByteOrderMark.size()) {
        bytes = bytes.subspan(kByteOrderMark.size());
    }
    return StartsWith(bytes, text);
}

// The same in any letter case; `text` in lower case.
bool StartsWithTextAnyCase(std::span<const unsigned char> bytes, const char* text)
{
    if (StartsWith(bytes, kByteOrderMark.data()) && bytes.size() >= kByteOrderMark.size()) {
        bytes = bytes.subspan(kByteOrderMark.size());
    }
    const size_t n = std::strlen(text);
    if (bytes.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(bytes[i]) != static_cast<unsigned char>(text[i])) return false;
    }
    return true;
}

// The field (1..6) an ASCII grid header key names, 0 for another word;
// `centre` tells the centre form of fields 3 and 4.
int AsciiGridKeyField(std::string word, bool& centre)
{
    // The mark has no white space behind it, so reading a word from the stream leaves it glued to
    // the first key, which would then match none of the names.
    if (word.starts_with(kByteOrderMark)) word.erase(0, kByteOrderMark.size());
    for (char& ch : word) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    centre = word == "xllcenter" || word == "yllcenter" || word == "xllcentre" || word == "yllcentre";
    if (word == "ncols") return 1;
    if (word == "nrows") return 2;
    if (word == "xllcorner" || word == "xllcenter" || word == "xllcentre") return 3;
    if (word == "yllcorner" || word == "yllcenter" || word == "yllcentre") return 4;
    if (word == "cellsize") return 5;
    if (word == "nodata_value") return 6;
    return 0;
}

// Whether the whole word is a number (the first cell where a nodata line
// could stand).
bool IsNumber(const std::string& word)
{
    const char* first = word.data();
    const char* last = first + word.size();
    // from_chars refuses a leading plus sign, so it is stepped over; a lone "+" leaves an empty
    // range and is no number.
    if (first != last && *first == '+') ++first;
    double value = 0.0;
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc() && end == last && first != last;
}

// netCDF-4 files are HDF5 files ("\x89HDF"), classic ones start with "CDF".
// Both carry a version byte behind, which is never 0 in the first three.
bool IsNetCdf(std::span<const unsigned char> bytes)
{
    if (bytes.size() < 3 || bytes[0] == 0 || bytes[1] == 0 || bytes[2] == 0) return false;
    bool hdf = bytes.size() >= 4 && std::memcmp(bytes.data() + 1, "HDF", 3) == 0;
    bool cdf = std::memcmp(bytes.data(), "CDF", 3) == 0;
    return hdf || cdf;
}

// Field 6 of a double header, when the bytes hold the whole header.
bool DoubleHeaderMarked(std::span<const unsigned char> bytes)
{
    // -9999 is a whole number that both double and single hold exactly, so comparing with == is
    // reliable here and in the test for singles.
    return bytes.size() >= BinaryHeaderBytes(BinaryPrecision::Double) && DoubleAt(bytes, 5) == kBinaryMarkerNodata;
}

// The sixth single, when the bytes hold at least `singles` singles.
bool SingleHeaderMarked(std::span<const unsigned char> bytes, size_t singles)
{
    return bytes.size() >= 4 * singles && static_cast<double>(SingleAt(bytes, 5)) == kBinaryMarkerNodata;
}

// Whatever position the stream had is given up: reading starts at offset 0 and the stream is left
// there. The result is cut to the bytes that arrived, so a short file gives a short span and the
// rules can test its size.
std::vector<unsigned char> LeadingBytes(std::istream& in)
{
    std::vector<unsigned char> bytes(kRecognitionBytes);
    in.clear();
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    // A file shorter than kRecognitionBytes ends the read with eofbit and failbit set, which would
    // make the caller's next read fail.
    in.clear();
    in.seekg(0);
    return bytes;
}

template <typename Recognise>
std::optional<GridFileForm> RecogniseFile(const std::string& path, Recognise recognise)
{
    SigintGuard guard;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<unsigned char> bytes = LeadingBytes(in);
    return recognise(std::span<const unsigned char>(bytes));
}

// printf-style formatting into a string of the size needed.
template <typename... Args>
void AppendFormatted(std::string& out, const char* format, Args... args)
{
    // The first call only measures. For "ncols\t%d\n" with 12 it returns 9; the string then grows
    // by 10, since snprintf also writes a terminating zero, and is cut back to 9.
    int n = std::snprintf(nullptr, 0, format, args...);
    if (n <= 0) return;
    size_t old = out.size();
    out.resize(old + static_cast<size_t>(n) + 1);
    std::snprintf(out.data() + old, static_cast<size_t>(n) + 1, format, args...);
    out.resize(old + static_cast<size_t>(n));
}

// A header count as int; a value that is not a number or too large for an int
// becomes 0 or the int limit instead of undefined behaviour.
int CountOf(double value)
{
    // Written as a negated comparison so that NaN, for which every comparison is false, also ends
    // as 0. Fractions are cut off: 12.9 becomes 12.
    if (!(value > 0.0)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

}  // namespace

const char* GridFileFormName(GridFileForm form)
{
    switch (form) {
    case GridFileForm::Unrecognised: return "unrecognised";
    case GridFileForm::NetCdf: return "netCDF";
    case GridFileForm::AsciiGrid: return "ASCII grid";
    case GridFileForm::AsciiStack: return "ASCII stack";
    case GridFileForm::BinaryDouble: return "binary double";
    case GridFileForm::BinarySingle: return "binary single";
    case GridFileForm::Gif: return "GIF";
    }
    return "unrecognised";
}

// The order matters, as the first match wins. The two binary tests look at different data: bytes
// 40 to 47 are field 6 in a double file but fields 11 and 12 in a single one, and bytes 20 to 23
// are field 6 in a single file but half of field 3 in a double one.
GridFileForm RecogniseGridForm(std::span<const unsigned char> firstBytes)
{
    if (IsNetCdf(firstBytes)) return GridFileForm::NetCdf;
    if (StartsWithTextAnyCase(firstBytes, "ncol")) return GridFileForm::AsciiGrid;
    if (DoubleHeaderMarked(firstBytes)) return GridFileForm::BinaryDouble;
    if (SingleHeaderMarked(firstBytes, 6)) return GridFileForm::BinarySingle;
    if (StartsWith(firstBytes, "GIF8")) return GridFileForm::Gif;
    return GridFileForm::Unrecognised;
}

// Here the keyword must be in lower case, unlike the grid's. Singles need all 12 header values, 48
// bytes, where a grid passes with 6.
GridFileForm RecogniseStackForm(std::span<const unsigned char> firstBytes)
{
    if (IsNetCdf(firstBytes)) return GridFileForm::NetCdf;
    if (StartsWithText(firstBytes, "stack")) return GridFileForm::AsciiStack;
    if (DoubleHeaderMarked(firstBytes)) return GridFileForm::BinaryDouble;
    if (SingleHeaderMarked(firstBytes, 12)) return GridFileForm::BinarySingle;
    return GridFileForm::Unrecognised;
}

GridFileForm RecogniseGridForm(std::istream& in)
{
    std::vector<unsigned char> bytes = LeadingBytes(in);
    return RecogniseGridForm(std::span<const unsigned char>(bytes));
}

GridFileForm RecogniseStackForm(std::istream& in)
{
    std::vector<unsigned char> bytes = LeadingBytes(in);
    return RecogniseStackForm(std::span<const unsigned char>(bytes));
}

std::optional<GridFileForm> RecogniseGridFile(const std::string& path)
{
    // The lambda picks the span overload; the bare name is overloaded, so the template could not
    // deduce its type.
    return RecogniseFile(path, [](std::span<const unsigned char> b) { return RecogniseGridForm(b); });
}

std::optional<GridFileForm> RecogniseStackFile(const std::string& path)
{
    return RecogniseFile(path, [](std::span<const unsigned char> b) { return RecogniseStackForm(b); });
}

GridHeader MakeGridHeader(const GridGeometry& geometry)
{
    GridHeader header;
    SetGeometryFields(header, geometry);
    return header;
}

void SetGeometryFields(GridHeader& header, const GridGeometry& geometry)
{
    header.ncols() = geometry.ncols;
    header.nrows() = geometry.nrows;
    header.xllcorner() = geometry.xllcorner;
    header.yllcorner() = geometry.yllcorner;
    header.cellsize() = geometry.cellsize;
    header.nodata() = geometry.nodata;
}

GridHeader MakeStackHeader(const GridGeometry& geometry, int levelCount)
{
    GridHeader header = MakeGridHeader(geometry);
    // 40 levels are stored as 39, and StackLevelCount adds the one back.
    header.deviationOrLevels() = levelCount - 1;
    return header;
}

int StackLevelCount(const GridHeader& header)
{
    // CountOf keeps damaged fields within int: -1 or NaN gives 0 levels, and 1e12 gives the int
    // limit.
    return CountOf(header.deviationOrLevels() + 1.0);
}

// The first key has to go on starting with "ncol", by which RecogniseGridForm knows the file.
// Counts are printed as whole numbers, the other fields with six decimals.
std::string FormatAsciiGridHeader(const GridHeader& header)
{
    std::string text;
    AppendFormatted(text, "ncols\t%d\n", CountOf(header.ncols()));
    AppendFormatted(text, "nrows\t%d\n", CountOf(header.nrows()));
    AppendFormatted(text, "xllcorner\t%lf\n", header.xllcorner());
    AppendFormatted(text, "yllcorner\t%lf\n", header.yllcorner());
    AppendFormatted(text, "cellsize\t%lf\n", header.cellsize());
    AppendFormatted(text, "nodata_value\t%lf\n", header.nodata());
    return text;
}

std::string FormatAsciiStackHeader(const GridHeader& header)
{
    // The order is that of the header fields, because ReadAsciiHeader ignores the words and goes
    // by position. The first must start with "stack" for RecogniseStackForm.
    static constexpr const char* kKeywords[12] = {"stack_ncols", "nrows", "xll", "yll", "cs",      "nodata",
                                                  "cnt",         "min",   "max", "sum", "average", "numlevels"};
    std::string text;
    for (int i = 0; i < 12; ++i) AppendFormatted(text, "%s\t%lf\n", kKeywords[i], header.field[static_cast<size_t>(i)]);
    return text;
}

int ReadAsciiHeader(std::istream& in, int pairCount, GridHeader& header)
{
    std::string word;
    for (int i = 0; i < pairCount && i < 12; ++i) {
        double value = 0.0;
        // i counts from 0, so at a failure it equals the number of pairs already stored; the field
        // of the failing pair keeps its old value.
        if (!(in >> word >> value)) return i;
        header.field[static_cast<size_t>(i)] = value;
    }
    return pairCount < 12 ? pairCount : 12;
}

AsciiGridHeaderRead ReadAsciiGridHeader(std::istream& in, GridHeader& header)
{
    AsciiGridHeaderRead result;
    std::string word;
    for (int i = 0; i < 6; ++i) {
        // Remembered before the word is read, so that a first cell taken for a key can be handed
        // back, together with the white space in front of it.
        const std::istream::pos_type before = in.tellg();
        if (!(in >> word)) return result;
        bool centre = false;
        int field = AsciiGridKeyField(word, centre);
        if (i == 5 && field != 6 && IsNumber(word) && before != std::istream::pos_type(-1)) {
            // No nodata line: the word is the first cell.
            in.clear();
            in.seekg(before);
            header.nodata() = kBinaryMarkerNodata;
            result.pairsRead = 6;
            break;
        }
        // An unknown word counts by its place: as the third key it fills field 3.
        if (field == 0) field = i + 1;
        double value = 0.0;
        if (!(in >> value)) return result;
        header(field) = value;
        if (field == 3) result.centreX = centre;
        if (field == 4) result.centreY = centre;
        if (field == 6) result.nodataGiven = true;
        result.pairsRead = i + 1;
    }
    // Done after the loop because the cell size may come after the centre keys. With xllcenter 50
    // and cellsize 100 the corner becomes 0. An incomplete header returns earlier, with its
    // centres not yet shifted.
    if (result.centreX) header.xllcorner() -= header.cellsize() / 2.0;
    if (result.centreY) header.yllcorner() -= header.cellsize() / 2.0;
    return result;
}

std::optional<BinaryPrecision> PrecisionOf(GridFileForm form)
{
    switch (form) {
    case GridFileForm::BinaryDouble: return BinaryPrecision::Double;
    case GridFileForm::BinarySingle: return BinaryPrecision::Single;
    case GridFileForm::Unrecognised:
    case GridFileForm::NetCdf:
    case GridFileForm::AsciiGrid:
    case GridFileForm::AsciiStack:
    case GridFileForm::Gif: return std::nullopt;
    }
    return std::nullopt;
}

void EncodeValues(BinaryPrecision precision, std::span<const double> values, std::span<unsigned char> bytes)
{
    unsigned char* p = bytes.data();
    if (precision == BinaryPrecision::Double) {
        for (double v : values) {
            StoreLittle64(std::bit_cast<uint64_t>(v), p);
            p += 8;
        }
    } else {
        for (double v : values) {
            // The value is narrowed before its bits are taken, so 0.1 comes back from the file as
            // the nearest float, not as the same double.
            StoreLittle32(std::bit_cast<uint32_t>(static_cast<float>(v)), p);
            p += 4;
        }
    }
}

void DecodeValues(BinaryPrecision precision, std::span<const unsigned char> bytes, std::span<double> values)
{
    const unsigned char* p = bytes.data();
    if (precision == BinaryPrecision::Double) {
        // The loop is driven by values and does not test the length of bytes, so the caller must
        // have read enough of them.
        for (double& v : values) {
            v = std::bit_cast<double>(LoadLittle64(p));
            p += 8;
        }
    } else {
        for (double& v : values) {
            v = static_cast<double>(std::bit_cast<float>(LoadLittle32(p)));
            p += 4;
        }
    }
}

int ReadBinaryHeader(std::istream& in, BinaryPrecision precision, GridHeader& header)
{
    const size_t size = BinaryValueBytes(precision);
    unsigned char bytes[8];
    for (int i = 0; i < 12; ++i) {
        // Values are read one at a time, so a value cut short is not counted: a single file of 22
        // bytes returns 5, with fields 1 to 5 set and field 6 the first missing.
        if (!in.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(size))) return i;
        DecodeValues(precision, std::span<const unsigned char>(bytes, size),
                     std::span<double>(&header.field[static_cast<size_t>(i)], 1));
    }
    return 12;
}

bool WriteBinaryHeader(std::ostream& out, BinaryPrecision precision, const GridHeader& header)
{
    // Room for 12 doubles; a single header uses the first 48 bytes.
    unsigned char bytes[96];
    const size_t size = BinaryHeaderBytes(precision);
    EncodeValues(precision, header.field, std::span<unsigned char>(bytes, size));
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}
