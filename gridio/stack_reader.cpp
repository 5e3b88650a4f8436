// modelobject::ReadStack: layered states (soil layers, snow layers) read
// from an ASCII stack or a binary stack in single or double precision.
//
// A stack is read relative to the initial-state directory, opened once (no
// retries), and must have exactly the model's geometry, nodata value
// included: it is neither resampled nor filled. A mismatch ends the run with
// a report that sets the model's values beside the file's. The number of
// levels comes from header field 12, the highest level index; the result is
// that index, and the caller compares it with what it expects.
//
// A netCDF stack (gridio/netcdf_grids.h) holds one level per slice of its
// time dimension; it is read through the object's NcFileCache and must have
// the model's size, corner (whole parts) and cell size. A name without a
// file whose "<name>.nc" is there reads that file (WrittenGridFile): the
// stack a run writing netCDF left under the name.
//
// Values that are not finite and values after the last row are refused.
//
// Errors: 21 (cannot be opened), 22 (form, header, values), 23 (close), 24
// (geometry).
#include <cmath>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/modelobject.h"
#include "frame/signals.h"
#include "frame/string_helpers.h"
#include "gridio/grid_file_header.h"
#include "gridio/grid_file_support.h"
#include "gridio/grid_formats.h"
#include "gridio/netcdf_grids.h"

namespace {

// Characters of the zone grid's name and of the path quoted in the report.
constexpr size_t kQuotedCharacters = 35;
// The same in the report on a netCDF stack.
constexpr size_t kQuotedNetcdfCharacters = 125;

}  // namespace

int modelobject::ReadStack(const std::string& fileName, Stack3D& stack, int /*wholeGrid*/)
{
    SigintGuard guard;
    std::string path = fileName;
    PrependDirectory(initialStateDirectory, path);
    path = WrittenGridFile(path);

    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) Fail(err::kGridOpenRead, "error opening ", path);
    if (log != nullptr) *log << "DEBUG: reading " << path << " for " << moduleName << "..." << kEndEntry;

    const GridFileForm form = RecogniseStackForm(in);
    switch (form) {
    case GridFileForm::NetCdf:
        // The netCDF input opens the file itself.
        in.close();
        return ReadNetcdfStack(path, stack);
    case GridFileForm::AsciiStack:
        // The values are text: read on in text mode.
        in.close();
        in.clear();
        in.open(path);
        if (!in.is_open()) Fail(err::kGridOpenRead, "error opening ", path);
        break;
    case GridFileForm::BinaryDouble:
    case GridFileForm::BinarySingle:
        break;
    case GridFileForm::Unrecognised:
    case GridFileForm::AsciiGrid:
    case GridFileForm::Gif:
        // Too short for a double header: what a reader trying that first
        // finds.
        if (const std::optional<uint64_t> length = StreamLength(in);
            length && *length < BinaryHeaderBytes(BinaryPrecision::Double)) {
            Fail(err::kGridFormat, "error reading from ", path);
        }
        Fail(err::kGridFormat,
             "Error: could not recognize file format (ascii, single float or double float) for stack ", path);
    }

    const GridFileHeader read = ReadGridFileHeader(in, form);
    if (!read.Complete()) Fail(err::kGridFormat, "error reading from ", path);
    header = read.header;

    CheckStackMeasures(in, path);

    // The levels announced must be possible and must fit into the file
    // before anything is allocated.
    const double highest = std::floor(header.deviationOrLevels());
    if (!(highest >= 0.0) || !PlausibleHeader(header, form, read.fileBytes, highest + 1.0)) {
        Fail(err::kGridFormat, "invalid grid header in ", path);
    }
    const int highestLevel = static_cast<int>(highest);
    const int levels = highestLevel + 1;

    Stack3D fresh = Matrix3D(1, nrows, 1, ncols, highestLevel, nrows);
    ReadStackLevels(in, form, path, fresh, levels);

    in.clear();
    in.close();
    if (in.fail()) Fail(err::kGridCloseRead, "error closing stack (3) ", path);
    stack = std::move(fresh);
    return highestLevel;
}

// A netCDF stack: one level per slice of the time dimension, of the model's
// size, corner (whole parts) and cell size.
int modelobject::ReadNetcdfStack(const std::string& path, Stack3D& stack)
{
    SetGeometryFields(header, Geometry());
    std::vector<double> values;
    std::string bare = path;
    NcGridInfo info;
    ncFileCache->ReadGrid(values, bare, nullptr, info, 0, -1, -1, -1, -1, -1);
    const int levels = info.timeSteps;
    const bool matches = info.columns == ncols && info.rows == nrows &&
                         std::floor(info.xOrigin) == std::floor(xllcorner) &&
                         std::floor(info.yOrigin) == std::floor(yllcorner) && info.cellSize == cellsize &&
                         levels >= 1;
    if (!matches) {
        const std::string zoneFile =
            gridTable != nullptr ? (*gridTable)[1].fileName.value_or(std::string()) : std::string();
        Fail(err::kStackMeasures, "\nError: ", path, " has not the specified stack measures (in ", moduleName,
             ")\n",
             LastCharacters(zoneFile, kQuotedNetcdfCharacters), " <--vs.--> ",
             LastCharacters(path, kQuotedNetcdfCharacters), "\n expected ncols: ", ncols,
             " <-> read from stack: ", info.columns, "\n expected nrows: ", nrows, " <-> read from stack: ",
             info.rows,
             "\n expected xll:   ", xllcorner, " <-> read from stack: ", info.xOrigin, "\n expected yll:   ",
             yllcorner, " <-> read from stack: ", info.yOrigin, "\n expected cs:", cellsize,
             " <-> read from stack: ", info.cellSize, "\n expected levels:", levels - 1, " <-> read from stack: ",
             levels,
             "\n\n netCDF stacks that are not meteorologic input data must still match the model domain structure "
             "as given by the first grid and the soil table");
    }
    // The levels come from the time dimension, the values from the data
    // variable: a level count the variable cannot fill is refused before
    // the stack is sized from it.
    if (levels > info.slices) {
        Fail(err::kGridOpenWrite, "exception occured when reading from netCDF file ", path,
             ". Internal message is: the time dimension holds ", levels, " steps, the data variable only ",
             info.slices);
    }
    const int highestLevel = levels - 1;
    Stack3D fresh = Matrix3D(1, nrows, 1, ncols, highestLevel, nrows);
    for (int l = 0; l < levels; ++l) {
        if (l > 0) {
            bare = path;
            ncFileCache->ReadGrid(values, bare, nullptr, info, l, -1, -1, -1, -1, -1);
        }
        if (values.size() != static_cast<size_t>(nrows) * static_cast<size_t>(ncols)) {
            Fail(err::kStackMeasures, "\nError: ", path, " has not the specified stack measures (in ", moduleName,
                 ")\n level ", l, " differs in size");
        }
        for (int r = 1; r <= nrows; ++r) {
            double* const* row = fresh[r];
            for (int c = 1; c <= ncols; ++c) {
                const double v = values[static_cast<size_t>(c - 1) * static_cast<size_t>(nrows) +
                                        static_cast<size_t>(r - 1)];
                row[c][l] = info.missing && v == *info.missing ? nodata : v;
            }
        }
    }
    stack = std::move(fresh);
    return highestLevel;
}

// The header of an ASCII or binary stack must have the model's geometry,
// nodata value included; a mismatch is reported beside the model's values.
void modelobject::CheckStackMeasures(std::ifstream& in, const std::string& path)
{
    const bool matches = std::floor(header.ncols()) == ncols && std::floor(header.nrows()) == nrows &&
                         std::floor(xllcorner) == std::floor(header.xllcorner()) &&
                         std::floor(yllcorner) == std::floor(header.yllcorner()) && header.cellsize() == cellsize &&
                         header.nodata() == nodata;
    if (!matches) {
        const std::string zoneFile =
            gridTable != nullptr ? (*gridTable)[1].fileName.value_or(std::string()) : std::string();
        if (log != nullptr) {
            *log << "FATAL: " << path << " has not the specified grid measures (in " << moduleName << ")\n"
                 << LastCharacters(zoneFile, kQuotedCharacters) << " " << LastCharacters(path, kQuotedCharacters)
                 << "\n"
                 << ncols << " " << header.ncols() << "\n"
                 << nrows << " " << header.nrows() << "\n"
                 << xllcorner << " " << header.xllcorner() << "\n"
                 << yllcorner << " " << header.yllcorner() << "\n"
                 << cellsize << " " << header.cellsize() << "\n"
                 << nodata << " " << header.nodata() << kEndEntry;
        }
        in.clear();
        in.close();
        if (in.fail()) Fail(err::kGridCloseRead, "error closing stack (1) ", path);
        throw ModelError{err::kStackMeasures};
    }
}

// The values of the levels 0..levels-1 of every cell, after the header.
void modelobject::ReadStackLevels(std::ifstream& in, GridFileForm form, const std::string& path, Stack3D& fresh,
                                  int levels)
{
    if (form == GridFileForm::AsciiStack) {
        TextValueReader reader(in);
        for (int r = 1; r <= nrows; ++r) {
            for (int c = 1; c <= ncols; ++c) {
                double* cell = fresh[r][c];
                for (int l = 0; l < levels; ++l) {
                    if (!reader.Next(cell[l])) {
                        Fail(err::kGridFormat, "error reading ascii stack ", path, "at row ", r, ", column ", c,
                             ", level ", l);
                    }
                    if (!std::isfinite(cell[l])) NotFiniteInStack(path, r, c, l);
                }
            }
        }
        if (reader.MoreText()) ValuesBeyondStack(path);
    } else {
        // The levels of one row lie in one block, column after column: one
        // read per row.
        const BinaryPrecision precision = *PrecisionOf(form);
        const size_t rowValues = static_cast<size_t>(ncols) * static_cast<size_t>(levels);
        std::vector<unsigned char> bytes;
        for (int r = 1; r <= nrows; ++r) {
            if (!ReadBinaryValues(in, precision, std::span<double>(fresh[r][1], rowValues), bytes)) {
                Fail(err::kGridFormat,
                     precision == BinaryPrecision::Double ? "error reading double stack " : "error reading float stack ",
                     path, "at row ", r);
            }
            const int k = FirstNonFinite(std::span<const double>(fresh[r][1], rowValues));
            if (k > 0) NotFiniteInStack(path, r, (k - 1) / levels + 1, (k - 1) % levels);
        }
        if (in.peek() != std::ifstream::traits_type::eof()) ValuesBeyondStack(path);
    }
}

void modelobject::NotFiniteInStack(const std::string& path, int row, int column, int level)
{
    Fail(err::kGridFormat, "error reading stack ", path, ": the value in row ", row, ", column ", column,
         ", level ", level, " is not a finite number");
}

void modelobject::ValuesBeyondStack(const std::string& path)
{
    Fail(err::kGridFormat, "error reading stack ", path,
         ": values follow the last row; the file holds more values than its header announces");
}
