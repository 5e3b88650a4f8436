// Small pieces shared by the grid reader, the grid and stack writers and the
// stack reader (the modelobject operations in gridio/grid_reader.cpp,
// grid_writer.cpp and stack_reader.cpp): reading numbers from text, reading
// and writing rows of binary values, the plausibility test of file headers
// and the "%g" print of a value. Their C files are held by CFile
// (frame/c_file.h).
//
// Nothing here logs: the callers report failures with their own texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame/c_file.h"
#include "frame/diag_stream.h"
#include "frame/model_error.h"
#include "gridio/grid_formats.h"
#include "gridio/grid_header.h"

// Reads whitespace-separated numbers from a text stream, as "%lf" would for
// well-formed files: any white space separates values. A value is the whole
// run of characters up to the next white space; a run that is not entirely a
// number is a failure. The reader counts the line breaks before each value,
// so a caller can hold rows to their lines. No allocation once the first
// values are read.
class TextValueReader {
public:
    explicit TextValueReader(std::istream& in) : buffer_(in.rdbuf()) {}
    // False at the end of the text or at a run that is no number.
    bool Next(double& value);
    // Whether anything but white space follows (the white space is skipped).
    bool MoreText();
    // Line breaks skipped before the value (or text) last looked at.
    int BreaksBefore() const { return breaks_; }

private:
    // Skips white space, counting line breaks; the next character or eof.
    int SkipWhiteSpace();

    std::streambuf* buffer_;
    std::string token_;
    int breaks_ = 0;
};

// How rows 1..rows x columns 1..columns of an ASCII grid were read: each row
// on a line of its own (a row may not run on into the next line nor share a
// line with the next), every value finite, nothing but white space after the
// last row.
struct TextGridFault {
    enum Kind { None, Unreadable, NotFinite, RowLength, ExtraRows } kind = None;
    int row = 0;
    int column = 0;
    double value = 0.0;  // the value that is not finite
};
TextGridFault ReadTextGridRows(TextValueReader& reader, double* const* target, int rows, int columns);

// Reads values.size() binary values of the given precision; false on a short
// read. `bytes` is a work buffer, grown when needed.
bool ReadBinaryValues(std::istream& in, BinaryPrecision precision, std::span<double> values,
                      std::vector<unsigned char>& bytes);

// The 1-based index of the first value that is not finite; 0 when every
// value is.
int FirstNonFinite(std::span<const double> values);

// Total length of a seekable stream in bytes, leaving its position as it
// was; std::nullopt when the stream cannot tell.
std::optional<uint64_t> StreamLength(std::istream& in);

// Whether a header read from a file can describe a grid of ncols x nrows
// cells (each with `levels` values) in a file of `fileBytes` bytes: at least
// one column and row, a finite corner, a finite positive cell size, and a file
// long enough for the values it announces (binary: the exact layout; text: two
// bytes per value). An unknown file length skips that test. Checked before
// any matrix is allocated, so a damaged header cannot ask for memory the file
// could never fill.
bool PlausibleHeader(const GridHeader& header, GridFileForm form, std::optional<uint64_t> fileBytes,
                     double levels = 1.0);

// The last `n` characters of a text (all of it when shorter).
std::string_view LastCharacters(std::string_view text, size_t n);

// Room for a value printed as "%g" (six significant digits): a double takes
// at most 13 characters ("-1.23457e-308").
inline constexpr size_t kGeneralRoom = 16;

// Prints `value` as "%g" at `out`, which has kGeneralRoom bytes; returns the
// end of the print.
char* PrintGeneral(char* out, double value);

// Appends a value printed as "%g" (six significant digits).
void AppendGeneral(std::string& text, double value);

// The file a grid the model wrote under `path` is read from: `path` itself
// when a file is there, else the netCDF file the writer made of that name
// (`path` with ".nc" appended, AppendNcExtension) when that one is there;
// `path` when neither is. A run writing netCDF grids leaves its end state
// in "<name>.nc", which the run continuing it reads as "<name>".
std::string WrittenGridFile(const std::string& path);

// Writes all of `bytes`; false when the file takes fewer.
bool WriteAll(std::FILE* file, std::string_view bytes);
bool WriteAll(std::FILE* file, std::span<const unsigned char> bytes);
