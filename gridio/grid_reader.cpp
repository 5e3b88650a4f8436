// modelobject::ReadGrid: the one way a grid file enters the model.
//
// A grid is read relative to the initial-state directory (put in front of a
// name not starting with "/" or "~", without a separator); a name without a
// file whose "<name>.nc" is there reads that file (WrittenGridFile): the grid
// a run writing netCDF left under the name. The open is tried
// six times, 200 ms apart, because another program may still be writing the
// file; each failed attempt leaves a FATAL entry although the read may still
// succeed. The form is told from the first bytes (gridio/grid_formats.h).
//
// ASCII grids hold each row on a line of its own; a row of another length,
// rows beyond nrows and values that are not finite ("nan", "inf") are
// refused (22) naming the file, row and column, as are binary grids with
// such values or with bytes after the last row.
//
// An ASCII grid's header is read as GIS tools write it (keys in any case,
// "xllcenter"/"yllcenter" as centres, the nodata line optional:
// ReadAsciiGridHeader). Every cell holding the file's own nodata value
// becomes the model's nodata (-9999) on every read.
//
// ASCII and binary grids on the model's lattice (cell size within 1e-6 of
// the model's, corners a whole number of cells apart to within 1e-3 of a
// cell, a single header's also to within its float rounding:
// WindowOnLattice) are copied cell by cell from their window, so a
// grid clipped larger than the zone grid reads as the zone grid's cells.
// Any other grid is read whole into a matrix of its own size and resampled
// at the model cells' centres (gridio/resample.h), as GIF images are, whose
// palette indices are then turned into values; the log says once per file
// that it was resampled and from which geometry. A header that cannot
// describe the file behind it is refused before anything is allocated.
// Either grid must reach the centre of every domain cell (zone grid not
// nodata) to within one of its own cells (a window's edge cells stand for
// the cells just beyond), else it is refused (22) naming both extents and
// the first cell beyond; with `partialCoverage` (observations) only the
// cells it reaches take its values, and one reaching none is refused.
//
// Holes are cells that hold nodata inside the zone area
// (the zone grid in grid-table entry 1). Mode 1 strict fills each from the
// first valid cell of growing triangles around it (radius 1 to 10) and fails
// on a hole with none, or, with `defaultForLargeHoles`, gives it the default
// value and counts it for one WARNING entry; mode 2, or mode 1 not strict,
// takes the default value.
// Sources are the cells as read, never filled holes. When a hole was found,
// every cell outside the zone area becomes nodata as well. The model log
// "modell_0.log" gets a line per filled hole (none with
// `defaultForLargeHoles`) and a summary.
//
// netCDF files (gridio/netcdf_grids.h) are read through the object's
// NcFileCache: "file.nc<var>index" names variable and slice; with
// `sliceDate` the slice of that date, with `useDate` the slice of the current
// step's date (a date the time axis lacks stops). Without an input
// georeference the slice must have the model's size and is masked by the
// reference or zone grid; with one it is resampled at the model cells'
// centres, the file's x and y origins being the lower-left corner of its
// lower-left cell (as the program writes them).
//
// A grid read with filling whose every zone cell is a hole stops (25, file,
// reading model, date) unless the caller allows an empty grid.
//
// Errors: 21 (cannot be opened), 22 (form, header, values, GIF, netCDF
// dimension names), 23 (close), 25 (hole too large, no valid zone cell), 5
// (model log), 33 (hole filling without zone grid).
#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/modelobject.h"
#include "frame/signals.h"
#include "frame/string_helpers.h"
#include "gridio/gif_reader.h"
#include "gridio/grid_file_header.h"
#include "gridio/grid_file_support.h"
#include "gridio/grid_formats.h"
#include "gridio/netcdf_grids.h"
#include "gridio/resample.h"

namespace {

constexpr int kOpenAttempts = 6;
constexpr int kRetryWaitMs = 200;
// Largest triangle searched around a hole.
constexpr int kMaxHoleRadius = 10;

// Whether `path` is resampled here for the first time in the run: the log
// tells each resampled file once, not at every read.
bool FirstResamplingOf(const std::string& path)
{
    static std::mutex guard;
    static std::set<std::string> reported;
    const std::lock_guard<std::mutex> lock(guard);
    return reported.insert(path).second;
}

// Opens the file for reading, retrying while another program may still be
// writing it.
std::ifstream OpenWithRetries(DiagStream* log, const std::string& path)
{
    std::ifstream in;
    for (int attempt = 1;; ++attempt) {
        in.open(path, std::ios::binary);
        if (in.is_open()) return in;
        in.clear();
        const int retriesLeft = kOpenAttempts - attempt;
        if (retriesLeft == 0) fatal(log, err::kGridOpenRead, "still error opening ", path, " - no retry.");
        if (log != nullptr) {
            *log << "FATAL: error opening " << path << ". Will try again in " << kRetryWaitMs
                 << " ms... (retriesleft = " << retriesLeft << ")" << kEndEntry;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kRetryWaitMs));
    }
}

// Reads rows 1..rows of binary values, one read per row.
bool ReadBinaryCells(std::istream& in, BinaryPrecision precision, double* const* target, int rows, int columns)
{
    std::vector<unsigned char> bytes;
    for (int r = 1; r <= rows; ++r) {
        if (!ReadBinaryValues(in, precision, std::span<double>(target[r] + 1, static_cast<size_t>(columns)), bytes)) {
            return false;
        }
    }
    return true;
}

// A coordinate or value for a message: shortest fixed notation ("100000",
// "nan", "-inf").
std::string Number(double value)
{
    std::array<char, 64> digits{};
    const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value,
                                            std::chars_format::fixed);
    if (error != std::errc()) return std::to_string(value);
    return std::string(digits.data(), end);
}

// "x a..b, y c..d" of a geometry.
std::string ExtentText(const GridGeometry& g)
{
    return "x " + Number(g.xllcorner) + ".." + Number(g.xllcorner + g.ncols * g.cellsize) + ", y " +
           Number(g.yllcorner) + ".." + Number(g.yllcorner + g.nrows * g.cellsize);
}

// The first valid cell of the triangles around the hole at (row, column):
// for radius k = 1..10 the rows row - k .. row + k, the i-th of them over
// columns column - i .. column + i, left to right.
std::optional<double> FindReplacement(const double* const* grid, int nrows, int ncols, int row, int column,
                                      double nodata)
{
    for (int k = 1; k <= kMaxHoleRadius; ++k) {
        for (int i = 0; i <= 2 * k; ++i) {
            const int r = row - k + i;
            if (r < 1 || r > nrows) continue;
            const double* cells = grid[r];
            const int first = std::max(column - i, 1);
            const int last = std::min(column + i, ncols);
            for (int c = first; c <= last; ++c) {
                if (cells[c] != nodata) return cells[c];
            }
        }
    }
    return std::nullopt;
}

struct HoleFilling {
    DiagStream* log = nullptr;
    const std::string& path;
    const std::string& modelLogName;  // "modell_<process rank>.log" in the working folder
    double* const* grid;
    const double* const* zone;
    int nrows = 0;
    int ncols = 0;
    double fileNodata = 0.0;
    double nodata = 0.0;
    const GridReadOptions& options;
    const std::string& input;  // the reading model's name
    const ModelDate& date;     // its current step
};

void FillHoles(const HoleFilling& h)
{
    DiagStream* log = h.log;
    if (h.options.verbose && log != nullptr) {
        *log << "... " << h.path << " checking nodata values and replace" << kEndEntry;
    }
    CFile modelLog = OpenCFile(h.modelLogName, "a");
    if (!modelLog) fatal(log, err::kModelLogOpen, "error opening log file ", h.modelLogName);

    // The working copy: the search reads the grid and writes only here, so
    // filled holes never serve as sources. A hole candidate keeps the file's
    // nodata value in the copy until it is decided; no other cell can hold
    // that value there.
    const size_t width = static_cast<size_t>(h.ncols);
    std::vector<double> copy(static_cast<size_t>(h.nrows) * width);
    for (int r = 1; r <= h.nrows; ++r) {
        double* row = h.grid[r];
        double* out = copy.data() + static_cast<size_t>(r - 1) * width - 1;
        for (int c = 1; c <= h.ncols; ++c) {
            if (row[c] == h.fileNodata) {
                row[c] = h.nodata;
                out[c] = h.fileNodata;
            } else {
                out[c] = row[c];
            }
        }
    }

    // A grid that holds nodata in every zone cell has nothing to fill
    // from: whatever the mode makes of it would be a silent zero (or the
    // default value) everywhere.
    if (!h.options.emptyAllowed) {
        long zoneCells = 0;
        long zoneHoles = 0;
        for (int r = 1; r <= h.nrows; ++r) {
            const double* zoneRow = h.zone[r];
            const double* out = copy.data() + static_cast<size_t>(r - 1) * width - 1;
            for (int c = 1; c <= h.ncols; ++c) {
                if (zoneRow[c] == h.nodata) continue;
                ++zoneCells;
                if (out[c] == h.fileNodata) ++zoneHoles;
            }
        }
        if (zoneCells > 0 && zoneHoles == zoneCells) {
            std::fprintf(modelLog.get(), "In %s every cell of the zone grid is nodata!\n", h.path.c_str());
            if (h.date.IsSet()) {
                fatal(log, err::kGridHoleTooLarge, "In ", h.path, " every cell of the zone grid (", zoneCells,
                      ") holds nodata: no value to fill the holes from (input ", h.input, ", ",
                      MessageDateText(h.date), ")");
            }
            fatal(log, err::kGridHoleTooLarge, "In ", h.path, " every cell of the zone grid (", zoneCells,
                  ") holds nodata: no value to fill the holes from (input ", h.input, ")");
        }
    }

    const bool search = h.options.fillMode == 1 && h.options.strict;
    // Filled cell by cell without a report; the cells no neighbour reaches
    // are counted for one warning.
    const bool quiet = search && h.options.defaultForLargeHoles;
    long holes = 0;
    long defaulted = 0;
    for (int r = 1; r <= h.nrows; ++r) {
        const double* zoneRow = h.zone[r];
        double* out = copy.data() + static_cast<size_t>(r - 1) * width - 1;
        for (int c = 1; c <= h.ncols; ++c) {
            if (zoneRow[c] == h.nodata) {
                out[c] = h.nodata;
                continue;
            }
            if (!(out[c] == h.fileNodata)) continue;
            ++holes;
            if (!search) {
                out[c] = h.options.defaultValue;
                continue;
            }
            const double old = h.grid[r][c];
            const std::optional<double> replacement = FindReplacement(h.grid, h.nrows, h.ncols, r, c, h.nodata);
            if (!replacement && quiet) {
                out[c] = h.options.defaultValue;
                ++defaulted;
                continue;
            }
            if (!replacement) {
                std::fprintf(modelLog.get(), "In %s is a too big hole at x/y = %d/%d\n!\n", h.path.c_str(), c, r);
                fatal(log, err::kGridHoleTooLarge, "In ", h.path, " is a too big hole at x/y = ", c, "/", r,
                             "!");
            }
            out[c] = *replacement;
            if (quiet) continue;
            if (log != nullptr) {
                *log << "DEBUG: " << "y: " << r << " x: " << c << "in " << h.path << ": " << old << " replaced by "
                     << *replacement << kEndEntry;
            }
            std::fprintf(modelLog.get(), "y: %d x: %d  in %s %lf replaced by %lf!\n", r, c, h.path.c_str(), old,
                         *replacement);
        }
    }

    if (defaulted > 0 && log != nullptr) {
        *log << "WARNING: In " << h.path << ": " << defaulted
             << " nodata values without a valid cell within " << kMaxHoleRadius << " cells set to "
             << h.options.defaultValue << kEndEntry;
    }
    if (holes > 0) {
        if (log != nullptr) *log << "DEBUG: In " << h.path << ": " << holes << " nodata values replaced!" << kEndEntry;
        std::fprintf(modelLog.get(), "in %s: %ld nodata values replaced!\n\n", h.path.c_str(), holes);
        for (int r = 1; r <= h.nrows; ++r) {
            const double* in = copy.data() + static_cast<size_t>(r - 1) * width;
            std::copy(in, in + width, h.grid[r] + 1);
        }
    }
}

}  // namespace

void modelobject::FailOnGridHeader(const GridFileHeader& read, const std::string& path, bool numberAsciiValue)
{
    if (read.form == GridFileForm::AsciiGrid && numberAsciiValue) {
        Fail(err::kGridFormat, "error reading ascii value #", read.valuesRead + 1, " from ", path);
    }
    if (read.form == GridFileForm::BinaryDouble) {
        Fail(err::kGridFormat, "error reading double value from the header of ", path);
    }
    if (read.form == GridFileForm::BinarySingle) {
        Fail(err::kGridFormat, "error reading double value #", read.valuesRead + 1, " from the header of ", path);
    }
    Fail(err::kGridFormat, "error reading ", path);
}

void modelobject::ReadGrid(const std::string& fileReference, Grid2D& grid, const GridReadOptions& options)
{
    ReadGridCells(fileReference, &grid, nullptr, options);
}

void modelobject::ReadGridInto(const std::string& fileReference, double** target, const GridReadOptions& options)
{
    GridReadOptions into = options;
    into.allocate = false;
    ReadGridCells(fileReference, nullptr, target, into);
}

void modelobject::ReadGridCells(const std::string& fileReference, Grid2D* grid, double** given,
                                const GridReadOptions& options)
{
    SigintGuard guard;
    // "file.nc<var>index": the file is opened by its bare path; the netCDF
    // input gets the whole reference, directory included.
    const NcFileReference reference = SplitNcReference(fileReference);
    std::string path = reference.path;
    PrependDirectory(initialStateDirectory, path);
    path = WrittenGridFile(path);

    std::ifstream in = OpenWithRetries(log, path);
    const GridFileForm form = RecogniseGridForm(in);
    if (options.verbose && log != nullptr) {
        *log << "DEBUG: reading " << path << " for " << moduleName << "..." << kEndEntry;
    }

    // Header; a GIF image and a netCDF slice count as of the model's geometry.
    if (form == GridFileForm::Unrecognised || form == GridFileForm::AsciiStack) {
        Fail(err::kGridFormat, "could not recognise file format (neither ascii, nor single, double, or GIF) for ",
             path);
    }
    const GridFileHeader read = ReadGridFileHeader(in, form);
    if (!read.Complete()) FailOnGridHeader(read, path);
    if (read.valuesExpected > 0) {
        header = read.header;
    } else {
        SetGeometryFields(header, Geometry());
    }

    const bool isGif = form == GridFileForm::Gif;
    const bool isNetCdf = form == GridFileForm::NetCdf;
    if (isNetCdf) path += reference.suffix;
    if (!isGif && !isNetCdf && !PlausibleHeader(header, form, read.fileBytes)) {
        Fail(err::kGridFormat, "invalid grid header in ", path);
    }
    // A grid on the zone grid's lattice is a window of cells; any other is
    // resampled.
    std::optional<GridWindow> window;
    if (!isGif && !isNetCdf) {
        window = WindowOnLattice(GridGeometry{static_cast<int>(std::floor(header.ncols())),
                                              static_cast<int>(std::floor(header.nrows())), header.xllcorner(),
                                              header.yllcorner(), header.cellsize(), header.nodata()},
                                 Geometry(), form == GridFileForm::BinarySingle);
    }

    // The matrix that receives the grid.
    Grid2D fresh;
    double** target = nullptr;
    if (options.allocate) {
        fresh = matrix(1, nrows, 1, ncols, 0);
        for (int r = 1; r <= nrows; ++r) std::fill(fresh[r] + 1, fresh[r] + 1 + ncols, nodata);
        target = fresh.rows();
    } else {
        target = grid != nullptr ? grid->rows() : given;
        if (target == nullptr) {
            Fail(err::kGridFormat, "error reading grid ", path,
                 " no memory allocated (pointer given to function is NULL)");
        }
        if (grid != nullptr && (grid->first() > 1 || grid->last() < nrows || grid->ncols() < ncols)) {
            Fail(err::kGridFormat, "error reading grid ", path, " the matrix given does not cover the model grid");
        }
    }

    // Cells.
    if (isGif) {
        ReadGifCells(path, target);
    } else if (isNetCdf) {
        ReadNetcdfCells(path, target, options);
    } else if (window) {
        ReadWindowCells(in, form, path, target, *window, options.partialCoverage);
    } else {
        ReadForeignCells(in, form, path, target, options.partialCoverage);
    }

    in.clear();
    in.close();
    if (in.fail()) Fail(err::kGridCloseRead, "error closing grid ", path);

    if (options.fillMode == 1 || options.fillMode == 2) {
        double** zone = gridTable != nullptr ? (*gridTable)[1].data : nullptr;
        if (zone == nullptr) {
            Fail(err::kGridRequired, "error reading grid ", path,
                 ": filling holes needs the zone grid, which is not registered yet");
        }
        const std::string modelLogName = "modell_" + std::to_string(processRank) + ".log";
        // Every reader above has turned the file's nodata into the model's.
        FillHoles(HoleFilling{log, path, modelLogName, target, zone, nrows, ncols, nodata, nodata, options,
                              moduleName, currentDate});
    }

    if (options.allocate && grid != nullptr) *grid = std::move(fresh);
}

// A GIF image resampled from its georeference onto the model grid, its
// pixel values converted.
void modelobject::ReadGifCells(const std::string& path, double** target)
{
    // A georeference field that is 0 or not set takes the GIF default,
    // and the object keeps it for later reads.
    if (inputOriginX == 0.0 || inputOriginX == kNoGeoreference) inputOriginX = kGifOriginX;
    if (inputOriginY == 0.0 || inputOriginY == kNoGeoreference) inputOriginY = kGifOriginY;
    if (inputCellSize == 0.0 || inputCellSize == kNoGeoreference) inputCellSize = kGifCellSize;
    try {
        GifReader gif(path);
        int width = 0;
        int height = 0;
        gif.ReadHeader(width, height);
        Grid2D pixels = matrix(1, height, 1, width, 0);
        gif.Decode(pixels.rows(), height, width);
        ResampleToGrid(pixels.rows(), GridGeometry{width, height, inputOriginX, inputOriginY, inputCellSize},
                       target, Geometry(), inputReferenceGrid);
        // The coefficient pairs hold (exponent factor, scale).
        const PixelConversion conversion{gifCoefficientsLow[1], gifCoefficientsLow[0], gifThreshold,
                                         gifCoefficientsHigh[1], gifCoefficientsHigh[0]};
        GifReader::ConvertPixelValues(target, MatrixRange{1, ncols, 1, nrows}, conversion);
    } catch (const GifError& e) {
        Fail(err::kGridFormat, "error reading GIF ", path, " (", e.what(), ")");
    }
}

// The slice of a netCDF file: cell by cell when it has the model's size and
// no georeference is set, else resampled.
void modelobject::ReadNetcdfCells(const std::string& path, double** target, const GridReadOptions& options)
{
    // The slice of the date asked for, of the date of the current step, or
    // slice 0.
    std::vector<double> values;
    std::string bare = path;
    NcGridInfo info;
    const ModelDate* date = options.sliceDate ? &*options.sliceDate : (options.useDate ? &currentDate : nullptr);
    if (date != nullptr) {
        const ModelDate& d = *date;
        ncFileCache->ReadGrid(values, bare, nullptr, info, -1, static_cast<int>(d.year), static_cast<int>(d.month),
                              static_cast<int>(d.day), static_cast<int>(d.hour), static_cast<int>(d.minute),
                              options.sliceOwner);
    } else {
        ncFileCache->ReadGrid(values, bare, nullptr, info, 0, -1, -1, -1, -1, -1);
    }
    const int rows = info.rows;
    const int columns = info.columns;
    const bool georeferenced = !(inputOriginX == kNoGeoreference && inputOriginY == kNoGeoreference &&
                                 inputCellSize == kNoGeoreference);
    if (!georeferenced && (rows != nrows || columns != ncols)) {
        Fail(err::kGridFormat, "error assigning cell values from a netCDF file to Orvan grids from file ", path,
             ". number of columns (", columns, ") and/or rows (", rows,
             ") in nc-file not matching those in Orvan (", ncols, " and ", nrows,
             " resp.).\n If the error occurs in interpolation method 9, please define xllcorner, yllcorner and "
             "cellsize in the x-, y- and z header rows of the input file for interpolation");
    }
    if (rows < 1 || columns < 1 || values.size() != static_cast<size_t>(rows) * static_cast<size_t>(columns)) {
        Fail(err::kGridFormat, "error reading grid ", path, ": the netCDF slice holds no cells");
    }
    Grid2D own = matrix(1, rows, 1, columns, 0);
    for (int c = 1; c <= columns; ++c) {
        const double* column = values.data() + static_cast<size_t>(c - 1) * static_cast<size_t>(rows);
        for (int r = 1; r <= rows; ++r) {
            own[r][c] = info.missing && column[r - 1] == *info.missing ? nodata : column[r - 1];
        }
    }
    if (!georeferenced) {
        // Masked by the reference grid, else by the zone grid.
        const double* const* mask = inputReferenceGrid;
        if (mask == nullptr && gridTable != nullptr) mask = (*gridTable)[1].data;
        for (int r = 1; r <= nrows; ++r) {
            for (int c = 1; c <= ncols; ++c) {
                target[r][c] = mask != nullptr && mask[r][c] == nodata ? nodata : own[r][c];
            }
        }
    } else {
        // The file's origins are the lower-left corner of its lower-left
        // cell, as the program writes them: a file it wrote reads back cell
        // for cell.
        const double cs = info.cellSize;
        ResampleToGrid(own.rows(), GridGeometry{columns, rows, info.xOrigin, info.yOrigin, cs}, target, Geometry(),
                       inputReferenceGrid);
    }
}

// Rows 1..rows x columns 1..columns of an ASCII or binary grid, each cell
// holding the file's nodata value turned into the model's.
void modelobject::ReadFileCells(std::ifstream& in, GridFileForm form, const std::string& path, double** cells,
                                int rows, int columns)
{
    if (form == GridFileForm::AsciiGrid) {
        TextValueReader reader(in);
        CheckTextCells(ReadTextGridRows(reader, cells, rows, columns), path, rows, columns);
    } else if (!ReadBinaryCells(in, *PrecisionOf(form), cells, rows, columns)) {
        Fail(err::kGridFormat, "error reading grid ", path);
    } else {
        CheckBinaryCells(in, cells, path, rows, columns);
    }
    const double fileNodata = header.nodata();
    if (fileNodata == nodata) return;
    for (int r = 1; r <= rows; ++r) {
        double* row = cells[r];
        for (int c = 1; c <= columns; ++c) {
            if (row[c] == fileNodata) row[c] = nodata;
        }
    }
}

// An ASCII or binary grid on the model's lattice: the cells of the model
// grid copied from its window. What the resampling would give on the same
// lattice, without its arithmetic: a cell within one cell beyond the file
// takes the edge cell's value, the coverage rules are the same (CheckCoverage)
// and cells the reference grid masks take its value.
void modelobject::ReadWindowCells(std::ifstream& in, GridFileForm form, const std::string& path, double** target,
                                  const GridWindow& window, bool partialCoverage)
{
    const int fileColumns = static_cast<int>(std::floor(header.ncols()));
    const int fileRows = static_cast<int>(std::floor(header.nrows()));
    if (window.columnOffset == 0 && window.rowOffset == 0 && fileColumns == ncols && fileRows == nrows) {
        ReadFileCells(in, form, path, target, nrows, ncols);
        return;
    }
    Grid2D own = matrix(1, fileRows, 1, fileColumns, 0);
    ReadFileCells(in, form, path, own.rows(), fileRows, fileColumns);
    const GridGeometry source{fileColumns, fileRows, header.xllcorner(), header.yllcorner(), header.cellsize(),
                              header.nodata()};
    Grid2D covered;
    CheckCoverage(source, path, partialCoverage, covered);
    for (int r = 1; r <= nrows; ++r) {
        const int fileRow = std::clamp(r + window.rowOffset, 1, fileRows);
        for (int c = 1; c <= ncols; ++c) {
            if (partialCoverage && covered[r][c] == 0.0) continue;
            if (inputReferenceGrid != nullptr && inputReferenceGrid[r][c] <= -9999.0) {
                target[r][c] = inputReferenceGrid[r][c];
                continue;
            }
            target[r][c] = own[fileRow][std::clamp(c + window.columnOffset, 1, fileColumns)];
        }
    }
}

// An ASCII or binary grid on another lattice, resampled at the model cells'
// centres; the log says so once per file.
void modelobject::ReadForeignCells(std::ifstream& in, GridFileForm form, const std::string& path, double** target,
                                   bool partialCoverage)
{
    const int fileColumns = static_cast<int>(std::floor(header.ncols()));
    const int fileRows = static_cast<int>(std::floor(header.nrows()));
    Grid2D own = matrix(1, fileRows, 1, fileColumns, 0);
    ReadFileCells(in, form, path, own.rows(), fileRows, fileColumns);
    const GridGeometry source{fileColumns, fileRows, header.xllcorner(), header.yllcorner(), header.cellsize(),
                              header.nodata()};
    Grid2D covered;
    CheckCoverage(source, path, partialCoverage, covered);
    if (log != nullptr && FirstResamplingOf(path)) {
        *log << "INFO: " << path << " lies on another lattice than the zone grid and is resampled at the model cells' "
             << "centres from its own geometry (ncols " << fileColumns << ", nrows " << fileRows << ", xllcorner "
             << Number(source.xllcorner) << ", yllcorner " << Number(source.yllcorner) << ", cellsize "
             << Number(source.cellsize) << "; the model's: ncols " << ncols << ", nrows " << nrows << ", xllcorner "
             << Number(xllcorner) << ", yllcorner " << Number(yllcorner) << ", cellsize " << Number(cellsize) << ")"
             << kEndEntry;
    }
    if (!partialCoverage) {
        ResampleToGrid(own.rows(), source, target, Geometry(), inputReferenceGrid);
        return;
    }
    // Only the covered cells take the observation.
    Grid2D resampled = matrix(1, nrows, 1, ncols, 0);
    ResampleToGrid(own.rows(), source, resampled.rows(), Geometry(), inputReferenceGrid);
    for (int r = 1; r <= nrows; ++r) {
        for (int c = 1; c <= ncols; ++c) {
            if (covered[r][c] != 0.0) target[r][c] = resampled[r][c];
        }
    }
}

void modelobject::CheckTextCells(const TextGridFault& fault, const std::string& path, int rows, int columns)
{
    switch (fault.kind) {
    case TextGridFault::None: return;
    case TextGridFault::Unreadable:
        Fail(err::kGridFormat, "error reading ascii grid ", path, " in ASCII-Format in row ", fault.row, ", col ",
             fault.column);
    case TextGridFault::NotFinite:
        Fail(err::kGridFormat, "error reading grid ", path, ": the value in row ", fault.row, ", column ",
             fault.column, " is not a finite number (", Number(fault.value), ")");
    case TextGridFault::RowLength:
        Fail(err::kGridFormat, "error reading ascii grid ", path, ": row ", fault.row,
             fault.column > columns ? " holds more values than ncols (" : " holds fewer values than ncols (",
             columns, "); each row of the grid must be one line of ncols values");
    case TextGridFault::ExtraRows:
        Fail(err::kGridFormat, "error reading ascii grid ", path, ": row ", fault.row, " lies beyond nrows (",
             rows, "); the file holds more rows than its header announces");
    }
}

void modelobject::CheckBinaryCells(std::ifstream& in, const double* const* cells, const std::string& path,
                                   int rows, int columns)
{
    for (int r = 1; r <= rows; ++r) {
        const int c = FirstNonFinite(std::span<const double>(cells[r] + 1, static_cast<size_t>(columns)));
        if (c > 0) {
            Fail(err::kGridFormat, "error reading grid ", path, ": the value in row ", r, ", column ", c,
                 " is not a finite number (", Number(cells[r][c]), ")");
        }
    }
    if (in.peek() != std::ifstream::traits_type::eof()) {
        Fail(err::kGridFormat, "error reading grid ", path, ": values follow row ", rows,
             "; the file holds more rows than its header announces");
    }
}

void modelobject::CheckCoverage(const GridGeometry& source, const std::string& path, bool partial, Grid2D& covered)
{
    const double* const* zone = gridTable != nullptr ? (*gridTable)[1].data : nullptr;
    // Within one source cell of the source's edges, as the resampling takes
    // its values; beyond that it would only repeat the edge.
    const double cs = source.cellsize;
    const double west = source.xllcorner - cs;
    const double east = source.xllcorner + (source.ncols + 1.0) * cs;
    const double south = source.yllcorner - cs;
    const double north = source.yllcorner + (source.nrows + 1.0) * cs;
    if (partial) covered = matrix(1, nrows, 1, ncols, 0);
    long domainCells = 0;
    long coveredCells = 0;
    for (int r = 1; r <= nrows; ++r) {
        // The resampling's point of a cell: its centre.
        const double y = yllcorner + (nrows - r + 0.5) * cellsize;
        for (int c = 1; c <= ncols; ++c) {
            if (zone != nullptr && zone[r][c] == nodata) continue;
            if (inputReferenceGrid != nullptr && inputReferenceGrid[r][c] <= -9999.0) continue;
            ++domainCells;
            const double x = xllcorner + (c - 0.5) * cellsize;
            const bool inside = x >= west && x <= east && y >= south && y <= north;
            if (inside) {
                ++coveredCells;
                if (partial) covered[r][c] = 1.0;
            } else if (!partial) {
                Fail(err::kGridFormat, "error reading grid ", path, ": its extent (", ExtentText(source),
                     ") does not cover the model's (", ExtentText(Geometry()), "); the cell in row ", r, ", column ",
                     c, " lies more than one of its cells beyond it");
            }
        }
    }
    if (partial && domainCells > 0 && coveredCells == 0) {
        Fail(err::kGridFormat, "error reading grid ", path, ": its extent (", ExtentText(source),
             ") covers no cell of the model's domain (", ExtentText(Geometry()), ")");
    }
}
