// Grid and stack file forms: the one place that knows how the forms look on
// disk and how a reader tells them apart.
//
// Forms:
//   ASCII grid    six header lines "ncols" .. "nodata_value" (keyword, tab,
//                 value), then one text line per row, values tab-separated.
//   ASCII stack   twelve header lines "stack_ncols" .. "numlevels", then one
//                 value per line; rows, then columns, then levels (fastest).
//   binary grid   GridHeader (12 values), then the cells row by row, in single
//   binary stack  (4-byte) or double (8-byte) IEEE 754 precision, the whole
//                 file in one precision, little-endian, no padding. A stack
//                 row holds ncols x levels values, the level varying fastest.
//   GIF image     input only, decoded by GifReader (grids only, never stacks).
//   netCDF        input and output through the netCDF library.
//
// Recognition looks only at a file's first bytes. The grid reader, the stack
// reader and the settings' own header reader all call the functions below,
// so they can never disagree. Binary files are recognised only by -9999 in
// header field 6, whatever nodata value the model uses.
//
// Every binary value goes through explicit little-endian conversion, so the
// files are the same on every machine.
//
// Nothing here logs or throws a model error: the helpers return what they
// could read and the readers and writers report failures with their own
// messages (code 22 for unreadable headers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "frame/grid_geometry.h"
#include "gridio/grid_header.h"

enum class GridFileForm {
    Unrecognised,
    NetCdf,
    AsciiGrid,
    AsciiStack,
    BinaryDouble,  // grid or stack, by the reader that asked
    BinarySingle,  // grid or stack, by the reader that asked
    Gif,
};

// Name of a form for messages and tests ("ASCII grid", "binary double", ...).
const char* GridFileFormName(GridFileForm form);

// The nodata value that marks a binary file in header field 6.
inline constexpr double kBinaryMarkerNodata = -9999.0;

// How many leading bytes recognition may look at: a whole double header.
inline constexpr size_t kRecognitionBytes = 96;

// Grid recognition, first rule that applies: netCDF ("HDF" at offset 1 or
// "CDF" at 0, none of bytes 0..2 being 0), "ncol" in any case (ASCII grid), 12
// doubles with field 6 = -9999, 6 singles with the sixth = -9999, "GIF8".
// `firstBytes` holds the file's first bytes, fewer when the file is shorter
// (a short file simply fails the rules that need more bytes).
GridFileForm RecogniseGridForm(std::span<const unsigned char> firstBytes);

// Stack recognition: netCDF as above, "stack" (ASCII stack), 12 doubles with
// field 6 = -9999, 12 singles with the sixth = -9999. GIF is no stack form.
GridFileForm RecogniseStackForm(std::span<const unsigned char> firstBytes);

// The same on an open binary stream: reads up to kRecognitionBytes from the
// start and leaves the stream at offset 0 with its state cleared.
GridFileForm RecogniseGridForm(std::istream& in);
GridFileForm RecogniseStackForm(std::istream& in);

// The same on a path; std::nullopt when the file cannot be opened.
std::optional<GridFileForm> RecogniseGridFile(const std::string& path);
std::optional<GridFileForm> RecogniseStackFile(const std::string& path);

// ---------------------------------------------------------------------------
// Header texts and layouts

// A grid file header with fields 1..6 from the geometry (what the first six
// header fields hold) and 7..12 zero; the writer puts in its statistics.
GridHeader MakeGridHeader(const GridGeometry& geometry);

// Sets fields 1..6 of a header from the geometry; 7..12 stay.
void SetGeometryFields(GridHeader& header, const GridGeometry& geometry);

// A stack file header: fields 1..6 from the geometry, 7..11 zero, field 12 the
// highest level index, levelCount - 1.
GridHeader MakeStackHeader(const GridGeometry& geometry, int levelCount);

// Number of levels of a stack whose header is given: field 12 + 1.
int StackLevelCount(const GridHeader& header);

// "ncols\t%d\nnrows\t%d\nxllcorner\t%lf\nyllcorner\t%lf\ncellsize\t%lf\nnodata_value\t%lf\n"
std::string FormatAsciiGridHeader(const GridHeader& header);

// Twelve lines "stack_ncols\t%lf\n" .. "numlevels\t%lf\n", fields 1..12.
std::string FormatAsciiStackHeader(const GridHeader& header);

// Reads `pairCount` pairs of a word and a number into fields 1..pairCount
// (6 for a grid, 12 for a stack), whatever the words say. Returns the number
// of pairs read; pair (result + 1) is the one that failed.
int ReadAsciiHeader(std::istream& in, int pairCount, GridHeader& header);

// The header of an ASCII grid as GIS tools write it: keys in any letter
// case and any order ("ncols", "nrows", "xllcorner" or "xllcenter",
// "yllcorner" or "yllcenter", "cellsize", "nodata_value"), a word that is
// none of them taking the place it stands in. The nodata line may be left
// out: a number where it would stand is the first cell, and the grid's
// nodata is then kBinaryMarkerNodata (-9999). Centres are turned into the
// corner (half a cell size less), so fields 3 and 4 always hold the corner.
struct AsciiGridHeaderRead {
    int pairsRead = 0;  // 6 when complete (also without the nodata line)
    bool nodataGiven = false;
    bool centreX = false;
    bool centreY = false;
};
AsciiGridHeaderRead ReadAsciiGridHeader(std::istream& in, GridHeader& header);

enum class BinaryPrecision { Single, Double };

// The precision of a binary form; std::nullopt for the other forms.
std::optional<BinaryPrecision> PrecisionOf(GridFileForm form);

// Bytes of one value, of the header (12 values), and of the whole file.
constexpr size_t BinaryValueBytes(BinaryPrecision precision)
{
    return precision == BinaryPrecision::Double ? 8 : 4;
}
constexpr size_t BinaryHeaderBytes(BinaryPrecision precision)
{
    return 12 * BinaryValueBytes(precision);
}
// Offset of fields 7..12, which a grid writer rewrites after the cells.
constexpr size_t BinaryStatisticsOffset(BinaryPrecision precision)
{
    return 6 * BinaryValueBytes(precision);
}
constexpr uint64_t BinaryFileBytes(BinaryPrecision precision, uint64_t ncols, uint64_t nrows, uint64_t levels = 1)
{
    return (12 + ncols * nrows * levels) * BinaryValueBytes(precision);
}

// Little-endian conversion of values; `bytes` must hold values.size() times
// BinaryValueBytes. Single precision rounds to the nearest float on the way
// out and widens exactly on the way in.
void EncodeValues(BinaryPrecision precision, std::span<const double> values, std::span<unsigned char> bytes);
void DecodeValues(BinaryPrecision precision, std::span<const unsigned char> bytes, std::span<double> values);

// Reads the 12 header values. Returns how many whole values were read; field
// (result + 1) is the first that could not be read, 12 means success.
int ReadBinaryHeader(std::istream& in, BinaryPrecision precision, GridHeader& header);

// Writes the 12 header values; false when the stream fails.
bool WriteBinaryHeader(std::ostream& out, BinaryPrecision precision, const GridHeader& header);
