/*
 * Compares model output with reference files value by value and turns each result into a line of
 * text. CompareFolders pairs files by relative name and hands each pair to CompareFiles, which
 * reads both whole, tries them as grids or stacks and otherwise splits them into fields.
 * CompareContinued first finds the date at which a continued run starts and uses it to decide
 * which files and table rows can be expected. A Tally counts the values and keeps the reported
 * place in the shared FileComparison. Differences of shape gather in its layout text, and a file
 * is the same only when no value differs and that text is empty.
 */
#include "tests/cases/compare/output_compare.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

namespace outputcompare {
namespace {

namespace fs = std::filesystem;

// Header field 6 must equal this value exactly before the bytes are taken as a binary grid. It is
// a whole number that float and double both hold exactly, so one constant serves both widths.
constexpr double kBinaryMarker = -9999.0;

std::optional<std::string> ReadBytes(const fs::path& path)
{
    // Binary mode keeps the bytes as stored, which the binary grids and the later byte comparison
    // need. An empty file gives an empty string, not nullopt: inserting nothing sets a failure
    // flag on the string stream, while the check below looks at the input stream.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return bytes.str();
}

std::string Number(double value)
{
    // 17 significant digits are enough to tell any two doubles apart, so a very small difference
    // is not rounded away in the report.
    std::ostringstream out;
    out.precision(17);
    out << value;
    return out.str();
}

// A grid or stack as its file holds it.
struct GridData {
    std::string kind;                  // "ASCII grid", "binary single stack", ...
    std::vector<double> header;        // the header values, field 1 first
    int ncols = 0;
    int nrows = 0;
    int levels = 1;
    bool stack = false;
    // For ASCII files the length is not checked against the header when reading; CompareGrids
    // compares the two lengths itself.
    std::vector<double> cells;         // row by row from the north, level fastest
};

// The whole field must be a number: "12" and "1e3" parse, "12abc" does not. strtod also takes
// "nan" and "inf", so these reach the number comparison and not the text one.
std::optional<double> ParseNumber(const std::string& field)
{
    if (field.empty()) return std::nullopt;
    const char* begin = field.c_str();
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    if (end != begin + field.size()) return std::nullopt;
    return value;
}

// Whole-number header field, or -1 when it is none.
int Count(double value)
{
    // The negated test also turns NaN away, and the upper limit keeps the cast below within the
    // range of int.
    if (!(value >= 0.0) || value > 1e9 || value != std::floor(value)) return -1;
    return static_cast<int>(value);
}

// The word must be given in lower case, because only the file's characters are lowered.
bool StartsWithNoCase(const std::string& bytes, const char* word)
{
    const size_t n = std::strlen(word);
    if (bytes.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(bytes[i])) != word[i]) return false;
    }
    return true;
}

// The index counts values, not bytes, and the caller must have checked that the value lies inside
// the bytes. Building the number from its highest byte down gives the same result whatever the
// byte order of the machine.
double LittleEndianValue(const std::string& bytes, size_t index, bool single)
{
    if (single) {
        uint32_t raw = 0;
        for (int b = 3; b >= 0; --b) raw = (raw << 8) | static_cast<unsigned char>(bytes[index * 4 + static_cast<size_t>(b)]);
        return static_cast<double>(std::bit_cast<float>(raw));
    }
    uint64_t raw = 0;
    for (int b = 7; b >= 0; --b) raw = (raw << 8) | static_cast<unsigned char>(bytes[index * 8 + static_cast<size_t>(b)]);
    return std::bit_cast<double>(raw);
}

// Starts with a blank so that it can be appended directly to a kind, as in "ASCII grid 4 x 3".
std::string Dimensions(const GridData& g)
{
    std::ostringstream text;
    text << ' ' << g.ncols << " x " << g.nrows;
    if (g.stack) text << " x " << g.levels;
    return text.str();
}

// A binary grid or stack when the bytes have the marker and a size that fits
// the header; double precision is tried first, as the model's readers do.
std::optional<GridData> ReadBinary(const std::string& bytes)
{
    for (const bool single : {false, true}) {
        const size_t width = single ? 4 : 8;
        // Twelve header values are the least a binary file can have, 96 bytes in double and 48 in
        // single precision. A size that is no multiple of the width rules that precision out and
        // the loop goes on to the next.
        if (bytes.size() < 12 * width || bytes.size() % width != 0) continue;
        if (LittleEndianValue(bytes, 5, single) != kBinaryMarker) continue;
        GridData g;
        for (size_t k = 0; k < 12; ++k) g.header.push_back(LittleEndianValue(bytes, k, single));
        g.ncols = Count(g.header[0]);
        g.nrows = Count(g.header[1]);
        if (g.ncols <= 0 || g.nrows <= 0) continue;
        const size_t values = bytes.size() / width - 12;
        const size_t cellsPerLevel = static_cast<size_t>(g.ncols) * static_cast<size_t>(g.nrows);
        // The size decides between grid and stack. With 10 columns and 5 rows, 50 values after the
        // header are a grid; with 3 in header field 12, 200 values are a stack of levels 0 to 3. A
        // stack of a single level has the size of a grid and is reported as one.
        if (values != cellsPerLevel) {
            const int highestLevel = Count(g.header[11]);
            if (highestLevel < 0 || values != cellsPerLevel * (static_cast<size_t>(highestLevel) + 1)) continue;
            g.stack = true;
            g.levels = highestLevel + 1;
        }
        g.kind = std::string("binary ") + (single ? "single" : "double") + (g.stack ? " stack" : " grid");
        g.cells.resize(values);
        for (size_t k = 0; k < values; ++k) g.cells[k] = LittleEndianValue(bytes, 12 + k, single);
        return g;
    }
    return std::nullopt;
}

// An ASCII grid (6 header pairs) or stack (12 pairs, "numlevels" last, which
// holds the highest level index as in a binary stack: the model's writers and
// readers count numlevels + 1 levels); the cells are every number after the
// header, whatever the line breaks.
std::optional<GridData> ReadAscii(const std::string& bytes, bool stack)
{
    std::istringstream in(bytes);
    GridData g;
    g.stack = stack;
    g.kind = stack ? "ASCII stack" : "ASCII grid";
    const int pairs = stack ? 12 : 6;
    for (int k = 0; k < pairs; ++k) {
        std::string word, value;
        // The label of a pair is read but not kept, so two headers that differ only in their
        // labels agree. The fields count from 1 in the order of the pairs.
        if (!(in >> word >> value)) return std::nullopt;
        const auto number = ParseNumber(value);
        if (!number) return std::nullopt;
        g.header.push_back(*number);
    }
    g.ncols = Count(g.header[0]);
    g.nrows = Count(g.header[1]);
    if (stack) g.levels = Count(g.header[11]) + 1;
    if (g.ncols < 0 || g.nrows < 0 || g.levels < 0) return std::nullopt;
    for (std::string field; in >> field;) {
        const auto number = ParseNumber(field);
        if (!number) return std::nullopt;
        g.cells.push_back(*number);
    }
    return g;
}

// The opening characters choose the reader. A file that starts like an ASCII grid but does not
// parse gives nullopt without being tried as binary; when it is the reference, CompareFiles then
// compares it as text.
std::optional<GridData> ReadGrid(const std::string& bytes)
{
    if (StartsWithNoCase(bytes, "ncol")) return ReadAscii(bytes, false);
    if (bytes.starts_with("stack")) return ReadAscii(bytes, true);
    return ReadBinary(bytes);
}

// Keeps count of the compared values and the largest difference.
class Tally {
public:
    // Writes straight into the caller's result, which must outlive the tally. One tally serves one
    // file, because its two flags remember which kind of difference has set the reported place.
    Tally(FileComparison& result, double tolerance) : result_(result), tolerance_(tolerance) {}

    void Numbers(double reference, double output, const std::string& where)
    {
        ++result_.compared;
        // Testing for equality first lets equal infinities pass, whose difference would be NaN.
        // Two NaNs count as equal as well.
        if (reference == output || (std::isnan(reference) && std::isnan(output))) return;
        double difference = std::fabs(reference - output);
        if (std::isnan(difference)) difference = INFINITY;  // NaN against a number, or inf - inf
        // The tolerance itself still counts as equal: with 0.5, the pair 1.0 and 1.5 agrees, while
        // 1.0 and 1.6 differ.
        if (difference <= tolerance_) return;
        ++result_.differing;
        // The first numeric difference takes the place over from an earlier text difference. After
        // that only a larger one replaces it, so among equal differences the first place stays.
        if (!numberDiffers_ || difference > result_.largest) {
            result_.largest = difference;
            result_.where = where;
        }
        numberDiffers_ = true;
    }

    // A value that is no number, or one side missing.
    void Texts(bool equal, const std::string& where)
    {
        ++result_.compared;
        if (equal) return;
        ++result_.differing;
        // Only the first text difference is recorded, and not once a number has differed, since
        // the place must then belong to the largest difference.
        if (!numberDiffers_ && !textDiffers_) result_.where = where;
        textDiffers_ = true;
    }

private:
    FileComparison& result_;
    double tolerance_;
    bool numberDiffers_ = false;
    bool textDiffers_ = false;
};

// A layout text does more than inform: when it is not empty, CompareGrids skips the cells and the
// file counts as differing even if its values agree.
void AddLayout(FileComparison& result, const std::string& text)
{
    if (!result.layout.empty()) result.layout += ", ";
    result.layout += text;
}

void CompareGrids(const GridData& reference, const GridData& output, FileComparison& result, double tolerance)
{
    result.kind = reference.kind + Dimensions(reference);
    if (reference.kind != output.kind) AddLayout(result, "output is a " + output.kind);
    if (reference.ncols != output.ncols || reference.nrows != output.nrows || reference.levels != output.levels) {
        AddLayout(result, "size" + Dimensions(reference) + " <->" + Dimensions(output));
    }
    Tally tally(result, tolerance);
    // The header is compared even when the layouts differ, to show which fields are the cause. An
    // ASCII grid has 6 fields and the other forms have 12, so only the common ones are paired.
    const size_t fields = std::min(reference.header.size(), output.header.size());
    for (size_t k = 0; k < fields; ++k) {
        tally.Numbers(reference.header[k], output.header[k], "header field " + std::to_string(k + 1));
    }
    if (!result.layout.empty()) return;  // cells of different layouts do not correspond
    // The headers can agree while an ASCII file holds too few or too many numbers. The difference
    // is noted after the early return above, so the cells both files have are still compared.
    if (reference.cells.size() != output.cells.size()) {
        AddLayout(result, std::to_string(reference.cells.size()) + " <-> " + std::to_string(output.cells.size()) +
                              " cell values");
    }
    const size_t cells = std::min(reference.cells.size(), output.cells.size());
    // An ASCII header may give 0 columns; the lower bound of 1 keeps the divisions below from
    // dividing by zero.
    const size_t levels = static_cast<size_t>(std::max(reference.levels, 1));
    const size_t ncols = static_cast<size_t>(std::max(reference.ncols, 1));
    for (size_t k = 0; k < cells; ++k) {
        // Turns the running index back into a place. With 3 levels and 4 columns, k = 17 is cell
        // 5, so row 2, column 2, level 2; rows and columns count from 1, levels from 0.
        const size_t cell = k / levels;
        std::string where = "row " + std::to_string(cell / ncols + 1) + " column " + std::to_string(cell % ncols + 1);
        if (reference.stack) where += " level " + std::to_string(k % levels);
        tally.Numbers(reference.cells[k], output.cells[k], where);
    }
}

// Splits at any white space, so the width of gaps and a carriage return at a line end make no
// difference. Blank lines stay as empty entries, which keeps the line numbers in messages right.
std::vector<std::vector<std::string>> Fields(const std::string& text)
{
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string word; words >> word;) fields.push_back(word);
        lines.push_back(std::move(fields));
    }
    return lines;
}

void CompareTexts(const std::string& reference, const std::string& output, FileComparison& result, double tolerance)
{
    const auto ref = Fields(reference);
    const auto out = Fields(output);
    result.kind = "text, " + std::to_string(ref.size()) + (ref.size() == 1 ? " line" : " lines");
    if (ref.size() != out.size()) {
        AddLayout(result, std::to_string(ref.size()) + " <-> " + std::to_string(out.size()) + " lines");
    }
    Tally tally(result, tolerance);
    for (size_t line = 0; line < std::max(ref.size(), out.size()); ++line) {
        // A line that one file lacks is treated as a line without fields, so each field of the
        // other file's line counts as a difference. An extra blank line adds no value and shows
        // only in the line count of the layout.
        static const std::vector<std::string> kNone;
        const auto& a = line < ref.size() ? ref[line] : kNone;
        const auto& b = line < out.size() ? out[line] : kNone;
        for (size_t field = 0; field < std::max(a.size(), b.size()); ++field) {
            const std::string where = "line " + std::to_string(line + 1) + " field " + std::to_string(field + 1);
            if (field >= a.size() || field >= b.size()) {
                tally.Texts(false, where);
                continue;
            }
            const auto x = ParseNumber(a[field]);
            const auto y = ParseNumber(b[field]);
            // Two numbers are compared by value, so "1.0" and "1" agree; as soon as one side is no
            // number the spelling must match.
            if (x && y) {
                tally.Numbers(*x, *y, where);
            } else {
                tally.Texts(a[field] == b[field], where);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// A continued run against the unbroken one.

// yyyymmddhhmm as one number: dates compare as numbers.
using DateKey = long long;

DateKey MakeKey(long long year, long long month, long long day, long long hour, long long minute)
{
    // Each part after the year takes two decimal digits: 2025-12-11 07:30 becomes 202512110730.
    // Parts are not checked, and DateOfName relies on that by passing 99 for a part that must sort
    // after every real one.
    return (((year * 100 + month) * 100 + day) * 100 + hour) * 100 + minute;
}

std::string KeyText(DateKey key)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld", key / 100000000, key / 1000000 % 100,
                  key / 10000 % 100, key / 100 % 100, key % 100);
    return text;
}

// Stricter than ParseNumber: "2025.0" is no integer, so a line starting with such a field is not
// taken for a dated row.
std::optional<long long> ParseInteger(const std::string& field)
{
    if (field.empty()) return std::nullopt;
    char* end = nullptr;
    const long long value = std::strtoll(field.c_str(), &end, 10);
    if (end != field.c_str() + field.size()) return std::nullopt;
    return value;
}

bool IsTable(const std::string& bytes) { return bytes.starts_with("YY") && bytes.size() > 2 && std::isspace(static_cast<unsigned char>(bytes[2])); }

struct TableRow {
    DateKey date = 0;
    // The place in the file, kept because header lines and dropped rows make the index in the row
    // list useless for finding the line.
    size_t line = 0;  // from 1
    std::vector<std::string> fields;
};

struct Table {
    std::vector<std::vector<std::string>> header;  // the lines before the first row
    std::vector<TableRow> rows;                     // the dated rows of the run itself
};

// The header lines and the rows of the run: a row starts with year, month,
// day and hour; rows of year 0 and rows an initialisation pass wrote before
// the dates start again are dropped, and the first line after the rows ends
// the table (the goodness-of-fit blocks follow).
Table ReadTable(const std::string& text)
{
    Table table;
    const auto lines = Fields(text);
    bool rowsStarted = false;
    for (size_t k = 0; k < lines.size(); ++k) {
        const auto& fields = lines[k];
        std::optional<long long> date[4];
        bool isRow = fields.size() >= 4;
        for (size_t f = 0; isRow && f < 4; ++f) {
            date[f] = ParseInteger(fields[f]);
            isRow = date[f].has_value();
        }
        if (!isRow) {
            if (rowsStarted) break;
            table.header.push_back(fields);
            continue;
        }
        // Set before the year is tested, so rows of year 0 also end the header although they are
        // not stored.
        rowsStarted = true;
        if (*date[0] == 0) continue;
        const DateKey key = MakeKey(*date[0], *date[1], *date[2], *date[3], 0);
        // A date that goes back means that what came before belongs to an initialisation pass.
        // Equal dates are kept, so the remaining rows are in ascending order and the first is the
        // earliest, which CompareContinued relies on when it looks for the junction.
        if (!table.rows.empty() && key < table.rows.back().date) table.rows.clear();
        table.rows.push_back({key, k + 1, fields});
    }
    return table;
}

void CompareFields(const std::vector<std::string>& a, const std::vector<std::string>& b, size_t line, Tally& tally)
{
    for (size_t field = 0; field < std::max(a.size(), b.size()); ++field) {
        const std::string where = "line " + std::to_string(line) + " field " + std::to_string(field + 1);
        if (field >= a.size() || field >= b.size()) {
            tally.Texts(false, where);
            continue;
        }
        const auto x = ParseNumber(a[field]);
        const auto y = ParseNumber(b[field]);
        if (x && y) {
            tally.Numbers(*x, *y, where);
        } else {
            tally.Texts(a[field] == b[field], where);
        }
    }
}

// The header lines, then the unbroken run's rows from the junction on
// against the continued run's rows; places are lines of the continued file.
void CompareTables(const std::string& unbroken, const std::string& continued, DateKey junction,
                   FileComparison& result, double tolerance)
{
    const Table a = ReadTable(unbroken);
    const Table b = ReadTable(continued);
    // The pointers refer into the rows of a, which stays unchanged until the function ends.
    std::vector<const TableRow*> expected;
    for (const TableRow& row : a.rows) {
        if (row.date >= junction) expected.push_back(&row);
    }
    result.kind = "table, " + std::to_string(expected.size()) + (expected.size() == 1 ? " row" : " rows") +
                  " from the junction";
    Tally tally(result, tolerance);
    if (a.header.size() != b.header.size()) {
        AddLayout(result, std::to_string(a.header.size()) + " <-> " + std::to_string(b.header.size()) +
                              " header lines");
    }
    for (size_t k = 0; k < std::min(a.header.size(), b.header.size()); ++k) {
        CompareFields(a.header[k], b.header[k], k + 1, tally);
    }
    if (expected.size() != b.rows.size()) {
        AddLayout(result, std::to_string(expected.size()) + " <-> " + std::to_string(b.rows.size()) +
                              " rows from the junction");
    }
    // The junction is the earliest start over the continued run's tables, so a table that begins
    // later than the others is reported here.
    if (!b.rows.empty() && b.rows.front().date != junction) {
        AddLayout(result, "first row " + KeyText(b.rows.front().date) + ", not the junction");
    }
    // Rows are paired by position, not by date. The date columns are among the compared fields, so
    // a shifted table shows up as differing values.
    for (size_t k = 0; k < std::min(expected.size(), b.rows.size()); ++k) {
        CompareFields(expected[k]->fields, b.rows[k].fields, b.rows[k].line, tally);
    }
}

// What the name of an output says about its period.
struct NameDate {
    bool runStatistic = false;  // a statistic over the run itself
    bool timeSeries = false;    // a netCDF time series: the slices of each part's own steps
    bool dated = false;
    DateKey before = 0;         // the file is not expected when the junction lies after this key
};

NameDate DateOfName(const std::string& path, DateKey junction)
{
    // Four digits after the dot are hour and minute, three are the number that is used as the hour
    // of a stack: "_20250131.0700" fits the first pattern, "_20250131.007" the second. Both may
    // end in an underscore and three more digits. As the patterns are tied to the end of the name,
    // no name fits both.
    static const std::regex kGrid(R"(_(\d{4})(\d{2})(\d{2})\.(\d{2})(\d{2})(_\d{3})?$)");
    static const std::regex kStack(R"(_(\d{4})(\d{2})(\d{2})\.(\d{3})(_\d{3})?$)");
    // The digits are year without century, month and, after the dot, day: "_002501.31s" stands for
    // 31 January of year 25.
    static const std::regex kDay(R"(_00(\d{2})(\d{2})\.(\d{2})[sm]$)");
    static const std::regex kMonthOrYear(R"(_(\d{4})(\d{2})\.(sum|mit)$)");
    static const std::regex kVegetation(R"(_(\d{4})_vegper\.(sum|mit)$)");
    std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    // A netCDF file is judged by the name it was written under.
    if (name.ends_with(".nc")) name.resize(name.size() - 3);
    const std::string prefix = name.substr(0, name.find('.'));
    NameDate result;
    if (name.ends_with("_timeseries")) {
        result.timeSeries = true;
        return result;
    }
    std::smatch m;
    const auto number = [&](int k) { return std::stoll(m[k].str()); };
    const long long junctionYear = junction / 100000000;
    if (std::regex_search(name, m, kGrid)) {
        result.dated = true;
        // One more than the date itself, so a file dated exactly at the junction is still expected
        // from the continued run, while one dated a minute earlier is not.
        result.before = MakeKey(number(1), number(2), number(3), number(4), number(5)) + 1;
    } else if (std::regex_search(name, m, kStack)) {
        result.dated = true;
        result.before = MakeKey(number(1), number(2), number(3), number(4), 0) + 1;
    } else if (std::regex_search(name, m, kDay)) {
        result.dated = true;  // the year modulo 100: of the junction's century
        // With a junction in 2025 the century is 2000, so year 25 becomes 2025. The two 99 put the
        // key behind the last minute of the day: a day that contains the junction is still
        // expected in the continued run.
        result.before = MakeKey(junctionYear - junctionYear % 100 + number(1), number(2), number(3), 99, 99);
    } else if (std::regex_search(name, m, kMonthOrYear)) {
        result.dated = true;
        // Month 00 marks a file for the whole year. "_202500.sum" is passed over only for a
        // junction after 2025, "_202503.sum" for one after March 2025.
        result.before = number(2) == 0 ? MakeKey(number(1), 99, 99, 99, 99) : MakeKey(number(1), number(2), 99, 99, 99);
    } else if (std::regex_search(name, m, kVegetation)) {
        result.dated = true;
        result.before = MakeKey(number(1), 99, 99, 99, 99);
    } else if (name.ends_with(".sum") || name.ends_with(".mit") || name.ends_with(".min") || name.ends_with(".max") ||
               prefix == "peak" || prefix == "peakflow") {
        // Reached only when no dated pattern fits. If the endings were tested earlier, the sums
        // and means of single months and years would be taken for statistics of the whole run and
        // left out.
        result.runStatistic = true;
    }
    return result;
}

// Every file below a folder, by its path relative to it (none when it is
// no folder).
std::set<std::string> FilesBelow(const fs::path& folder)
{
    // The set keeps the names sorted, which fixes the order of the report. The generic form
    // separates folders with '/', as DateOfName expects.
    std::set<std::string> names;
    if (!fs::is_directory(folder)) return names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) names.insert(fs::relative(entry.path(), folder).generic_string());
    }
    return names;
}

}  // namespace

// Works in two passes: the first looks only at the continued folder to find the junction, the
// second goes through the names of both folders and leaves out, excuses or compares each one.
ContinuedComparison CompareContinued(const fs::path& unbrokenFolder, const fs::path& continuedFolder,
                                     const CompareOptions& options)
{
    const auto unbroken = FilesBelow(unbrokenFolder);
    const auto continued = FilesBelow(continuedFolder);
    std::set<std::string> all = unbroken;
    all.insert(continued.begin(), continued.end());

    // The junction: the earliest first row of the continued run's tables,
    // else its earliest dated grid.
    ContinuedComparison result;
    std::optional<DateKey> junction;
    for (const std::string& name : continued) {
        const auto bytes = ReadBytes(continuedFolder / name);
        if (!bytes || !IsTable(*bytes)) continue;
        const Table table = ReadTable(*bytes);
        if (!table.rows.empty() && (!junction || table.rows.front().date < *junction)) junction = table.rows.front().date;
    }
    if (!junction) {
        for (const std::string& name : continued) {
            const NameDate date = DateOfName(name, 0);
            // For grid and stack names, taking off the 1 that DateOfName added gives the date of
            // the file back.
            if (date.dated && (!junction || date.before - 1 < *junction)) junction = date.before - 1;
        }
    }
    // Without a junction the key is 0. No dated file then counts as earlier, so each one the
    // continued run lacks is reported as missing.
    const DateKey at = junction.value_or(0);
    if (junction) result.junction = KeyText(at);

    for (const std::string& name : all) {
        const NameDate date = DateOfName(name, at);
        // Such files cover different periods in the two runs, so their values cannot be expected
        // to agree. They are listed even when only one folder has them.
        if (date.runStatistic) {
            result.runStatistics.push_back(name);
            continue;
        }
        if (date.timeSeries) {
            result.timeSeries.push_back(name);
            continue;
        }
        FileComparison c;
        c.name = name;
        if (!continued.contains(name)) {
            // The date excuses a file only when the continued run lacks it. One that exists in
            // both folders is compared whatever its date.
            if (date.dated && date.before <= at) {
                ++result.beforeJunction;
                continue;
            }
            c.status = FileStatus::Missing;
            result.files.push_back(c);
            continue;
        }
        if (!unbroken.contains(name)) {
            c.status = FileStatus::Unexpected;
            result.files.push_back(c);
            continue;
        }
        const auto a = ReadBytes(unbrokenFolder / name);
        const auto b = ReadBytes(continuedFolder / name);
        if (!a || !b) {
            c.status = FileStatus::Unreadable;
            // When neither file can be read, the message names the one of the unbroken run.
            c.layout = "cannot read " + ((a ? continuedFolder : unbrokenFolder) / name).string();
        } else if (IsTable(*a)) {
            // Tables need their own comparison because the unbroken run has rows from before the
            // junction, which a line by line comparison would set against the wrong ones.
            CompareTables(*a, *b, at, c, options.tolerance);
            c.status = (c.differing > 0 || !c.layout.empty()) ? FileStatus::Differs : FileStatus::Same;
        } else {
            c = CompareFiles(unbrokenFolder / name, continuedFolder / name, name, options);
            // Equal values in other bytes ("1.0" for "1", another NaN) differ
            // too, unless a tolerance was asked for.
            if (c.status == FileStatus::Same && options.tolerance == 0.0 && *a != *b) {
                // The count of differing values stays 0 here; the layout text alone carries the
                // reason into the report.
                c.status = FileStatus::Differs;
                c.layout = "the bytes differ";
            }
        }
        result.files.push_back(c);
    }
    return result;
}

// The reference decides how the pair is read. If it is a grid or stack and the output is not, the
// mismatch is noted and no values are compared; if it is neither, both are compared as text,
// whatever the output is.
FileComparison CompareFiles(const fs::path& reference, const fs::path& output, const std::string& name,
                            const CompareOptions& options)
{
    FileComparison result;
    result.name = name;
    const auto ref = ReadBytes(reference);
    const auto out = ReadBytes(output);
    if (!ref || !out) {
        result.status = FileStatus::Unreadable;
        result.layout = "cannot read " + (ref ? output : reference).string();
        return result;
    }
    if (const auto refGrid = ReadGrid(*ref)) {
        const auto outGrid = ReadGrid(*out);
        if (outGrid) {
            CompareGrids(*refGrid, *outGrid, result, options.tolerance);
        } else {
            result.kind = refGrid->kind + Dimensions(*refGrid);
            AddLayout(result, "output is no grid or stack file");
        }
    } else {
        CompareTexts(*ref, *out, result, options.tolerance);
    }
    result.status = (result.differing > 0 || !result.layout.empty()) ? FileStatus::Differs : FileStatus::Same;
    return result;
}

// Goes through the union of both name sets, so a file that exists on one side only gets an entry
// of its own instead of being passed over.
std::vector<FileComparison> CompareFolders(const fs::path& referenceFolder, const fs::path& outputFolder,
                                           const CompareOptions& options)
{
    const auto references = FilesBelow(referenceFolder);
    const auto outputs = FilesBelow(outputFolder);
    std::set<std::string> all = references;
    all.insert(outputs.begin(), outputs.end());

    std::vector<FileComparison> results;
    for (const std::string& name : all) {
        if (!outputs.contains(name) || !references.contains(name)) {
            FileComparison unpaired;
            unpaired.name = name;
            unpaired.status = outputs.contains(name) ? FileStatus::Unexpected : FileStatus::Missing;
            results.push_back(unpaired);
        } else {
            results.push_back(CompareFiles(referenceFolder / name, outputFolder / name, name, options));
        }
    }
    return results;
}

std::string Describe(const FileComparison& c)
{
    switch (c.status) {
    case FileStatus::Missing:
        return c.name + ": in the references, not written by the run";
    case FileStatus::Unexpected:
        return c.name + ": written by the run, no reference";
    case FileStatus::Unreadable:
        // For an unreadable file the layout field holds the complete message.
        return c.name + ": " + c.layout;
    case FileStatus::Same:
        return c.name + ": " + c.kind + ": all " + std::to_string(c.compared) + " values agree";
    case FileStatus::Differs:
        break;
    }
    std::string text = c.name + ": " + c.kind + ": ";
    if (!c.layout.empty()) text += "layout differs (" + c.layout + "); ";
    text += std::to_string(c.differing) + " of " + std::to_string(c.compared) + " values differ";
    if (c.differing > 0) {
        // Only numeric differences set the largest value. When just texts differ there is no size
        // to give, and the place is that of the first difference.
        text += c.largest > 0.0 ? ", largest " + Number(c.largest) + " at " + c.where : ", first at " + c.where;
    }
    return text;
}

}  // namespace outputcompare
