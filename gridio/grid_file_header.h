// ReadGridFileHeader: the one reader of grid and stack file headers. The
// grid reader and the stack reader read the header from the stream they
// then read the cells from; the settings read the zone grid's header by
// path to learn the model's geometry before any grid is read.
//
// Nothing here logs or throws a model error: each caller reports what went
// wrong with its own text (code 22 for a header that cannot be read).
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "gridio/grid_formats.h"
#include "gridio/grid_header.h"

class NcFileCache;

struct GridFileHeader {
    GridFileForm form = GridFileForm::Unrecognised;
    GridHeader header;
    // Header values read (word-number pairs of an ASCII header) and how many
    // the form's header holds; pair or value valuesRead + 1 is the first
    // that could not be read.
    int valuesRead = 0;
    int valuesExpected = 0;
    // Length of the file behind an ASCII or binary header, when the stream
    // can tell; what the plausibility test compares the header with.
    std::optional<uint64_t> fileBytes;
    // The file could not be closed after reading the header (by path only).
    bool closeFailed = false;

    bool Complete() const { return valuesRead >= valuesExpected; }
};

// Where a GIF image lies when nothing else says: its screen at these
// coordinates [m] and cell size [m], nodata -9999.
inline constexpr double kGifOriginX = 255000.0;
inline constexpr double kGifOriginY = -160000.0;
inline constexpr double kGifCellSize = 1000.0;

// The header of a file of `form` from `in`; an ASCII grid's by
// ReadAsciiGridHeader (keys in any case, centres turned into the corner), positioned at the file's start;
// leaves `in` after the header. Six word-number pairs of an ASCII grid,
// twelve of an ASCII stack, twelve values of a binary grid or stack (fields
// 1..12). GIF, netCDF and unrecognised files hold no such header: nothing
// is read and nothing is expected.
GridFileHeader ReadGridFileHeader(std::istream& in, GridFileForm form);

// The header of the grid file at `path`, its form recognised from the first
// bytes (RecogniseGridForm) and read as above. A GIF image gives its screen
// size at the GIF placement above; a netCDF file the geometry of slice 0 of
// `path` + `netcdfSuffix` ("<var>index") read through `cache`: its size, the
// lower-left corner held by "x" and "y", the cell size and the missing value
// (-9999 when the variable names none). std::nullopt when the file cannot be
// opened. Throws GifError for a damaged GIF; the cache reports its own
// failures.
std::optional<GridFileHeader> ReadGridFileHeader(const std::string& path, NcFileCache& cache,
                                                 std::string_view netcdfSuffix = {});

// Where a grid of another file lies on the model's lattice: model column c is
// file column c + columnOffset, model row r file row r + rowOffset (rows
// counted from the north).
struct GridWindow {
    int columnOffset = 0;
    int rowOffset = 0;
};

// The window of `file` on the lattice of `model` when the cell sizes agree to
// within 1e-6 of the model's and the corners lie a whole number of cells apart
// to within 1e-3 of a cell; std::nullopt for a grid on another lattice.
// `singleHeader`: the file's header holds singles (a binary single grid), so
// its corner may also stand the rounding to the nearest float away from the
// lattice's (up to 0.25 m at a northing of 5.2e6, a quarter of the 1e-3 of a
// cell of 100 m's tolerance): the model's own single grids lie on its lattice.
std::optional<GridWindow> WindowOnLattice(const GridGeometry& file, const GridGeometry& model,
                                          bool singleHeader = false);
