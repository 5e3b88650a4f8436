// modelobject::WriteGrid, WriteGridSimple and WriteStack: every result grid
// and layered state leaves the model through these.
//
// Files are written relative to the output directory (put in front of a name
// not starting with "/" or "~", without a separator). The text switch selects
// the ASCII forms; otherwise the binary forms in double or single precision
// (gridio/grid_formats.h). With the netCDF switch the field goes to the
// object's NcGridWriter instead (gridio/netcdf_grids.h): one file named after
// the path with ".nc" appended, one variable named after the file, one slice
// per write (a stack: one slice per level), with the latitude and longitude
// grids of the grid table when the settings registered them.
//
// ASCII grids print every value as "%g" (six significant digits). Binary
// grids carry in header fields 7 to 12 the running statistics of the cells
// written (weight sum, minimum, maximum, sum, mean, standard deviation):
// per row the domain columns of the row's extent, weighted by RelCellArea
// when the model has it, or every column with weight 1 in a row without
// domain cells; values not above nodata + 1 do not count. The header goes
// out with zeros first and fields 7 to 12 are rewritten after the cells.
// WriteGridSimple masks each present row of the caller's grid to the domain
// before writing it, so the grid stays masked. A row that is absent in memory
// is written as the model's nodata value.
//
// Every print and write is checked and the file is flushed and checked
// before it is closed: a full disk is a write error (18), never a short
// file. Only a failing close gives 27.
//
// Errors: 26 (cannot be created or opened, netCDF library errors), 18 (write), 27
// (close).
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/modelobject.h"
#include "frame/parallel.h"
#include "frame/signals.h"
#include "frame/string_helpers.h"
#include "gridio/grid_file_support.h"
#include "gridio/grid_formats.h"
#include "gridio/netcdf_grids.h"

namespace {

// What the writers need of the model object besides its statistics.
struct WriterFrame {
    DiagStream* log = nullptr;
    GridGeometry geometry;
    const RowExtent* extents = nullptr;     // rows 1..nrows; null: every column is domain
    const double* const* relCellArea = nullptr;  // null when RelCellArea is absent
};

// The cells of a grid in the netCDF field order: column by column, each
// from row 1 (north) to row nrows; an absent row gives nodata.
void ArrangeField(const GridGeometry& g, const double* const* grid, std::vector<double>& field)
{
    const size_t rows = static_cast<size_t>(g.nrows);
    field.assign(static_cast<size_t>(g.ncols) * rows, g.nodata);
    if (grid == nullptr) return;
    for (int r = 1; r <= g.nrows; ++r) {
        const double* row = grid[r];
        if (row == nullptr) continue;
        for (int c = 1; c <= g.ncols; ++c) {
            field[static_cast<size_t>(c - 1) * rows + static_cast<size_t>(r - 1)] = row[c];
        }
    }
}

// Hands `levels` fields to the netCDF writer, one write each; `levelGrid(l)`
// gives the cells of level l as a function of (row, column), null for an
// absent row. Latitudes and longitudes come from the grids that entry 1 of
// the grid table names.
template <typename CellOf>
void HandOverToNetcdf(NcGridWriter& writer, const GridTable* table, const GridGeometry& g, const std::string& path,
                      bool doublePrecision, int levels, CellOf cellOf, const std::array<int, 5>& date)
{
    writer.SetGeoreference(g.xllcorner, g.yllcorner, g.cellsize);
    const std::string file = AppendNcExtension(path);
    const std::string variable = MakeNcVariableName(path);
    std::vector<double> latitudes;
    std::vector<double> longitudes;
    if (table != nullptr) {
        const GridEntry& first = (*table)[1];
        if (first.hasLatitudeGrid) {
            ArrangeField(g, (*table)[first.latitudeIndex].data, latitudes);
            writer.SetLatitudes(latitudes.data());
        }
        if (first.hasLongitudeGrid) {
            ArrangeField(g, (*table)[first.longitudeIndex].data, longitudes);
            writer.SetLongitudes(longitudes.data());
        }
    }
    const size_t rows = static_cast<size_t>(g.nrows);
    std::vector<double> field(static_cast<size_t>(g.ncols) * rows);
    std::vector<float> singles(doublePrecision ? 0 : field.size());
    for (int l = 0; l < levels; ++l) {
        for (int c = 1; c <= g.ncols; ++c) {
            for (int r = 1; r <= g.nrows; ++r) {
                field[static_cast<size_t>(c - 1) * rows + static_cast<size_t>(r - 1)] = cellOf(l, r, c);
            }
        }
        if (!doublePrecision) std::copy(field.begin(), field.end(), singles.begin());
        writer.WriteGrid(doublePrecision ? 1 : 0, doublePrecision ? field.data() : nullptr,
                         doublePrecision ? nullptr : singles.data(), file, variable, g.nodata, g.cellsize, g.nrows,
                         g.ncols, date[0], date[1], date[2], date[3], date[4]);
    }
}

constexpr std::array<int, 5> kNoNetcdfDate{-1, -1, -1, -1, -1};

// A grid as one netCDF slice; the field is not masked to the domain.
void WriteGridNetcdf(NcGridWriter& writer, const GridTable* table, const GridGeometry& geometry,
                     const std::optional<std::string>& outputDirectory, const std::string& fileName,
                     const double* const* grid, int doublePrecision, const std::array<int, 5>& date)
{
    SigintGuard guard;
    std::string path = fileName;
    PrependDirectory(outputDirectory, path);
    const double nodata = geometry.nodata;
    HandOverToNetcdf(
        writer, table, geometry, path, doublePrecision != 0, 1,
        [grid, nodata](int, int r, int c) { return grid != nullptr && grid[r] != nullptr ? grid[r][c] : nodata; },
        date);
}

// Flushes and checks the file, then closes it.
void CloseWritten(modelobject& self, DiagStream* log, CFile& file, const std::string& path)
{
    if (std::fflush(file.get()) != 0 || std::ferror(file.get()) != 0) self.WriteError(path, err::kWriteError);
    if (!CloseCFile(file)) fatal(log, err::kGridCloseWrite, "error closing ", path);
}

// WriteGridSimple: the cells of row r outside the domain become nodata; a
// row without domain cells becomes nodata entirely.
void MaskRowToDomain(const WriterFrame& frame, int r, double* row)
{
    if (frame.extents == nullptr) return;
    const int ncols = frame.geometry.ncols;
    const double nodata = frame.geometry.nodata;
    const RowExtent extent = frame.extents[r];
    if (extent.lastColumn < 1) {
        std::fill(row + 1, row + 1 + ncols, nodata);
        return;
    }
    for (int c = 1; c <= std::min(extent.firstColumn - 1, ncols); ++c) row[c] = nodata;
    for (int c = std::max(extent.lastColumn + 1, 1); c <= ncols; ++c) row[c] = nodata;
}

// The binary header's statistics of one present row.
void AddRowToStatistics(modelobject& self, const WriterFrame& frame, int r, const double* row)
{
    const int ncols = frame.geometry.ncols;
    const RowExtent extent = frame.extents != nullptr ? frame.extents[r] : RowExtent{1, ncols};
    if (extent.lastColumn < 1) {
        for (int c = 1; c <= ncols; ++c) self.AddToRunningStats(row[c], 1.0);
        return;
    }
    const int first = std::max(extent.firstColumn, 1);
    const int last = std::min(extent.lastColumn, ncols);
    const double* weights = frame.relCellArea != nullptr ? frame.relCellArea[r] : nullptr;
    for (int c = first; c <= last; ++c) self.AddToRunningStats(row[c], weights != nullptr ? weights[c] : 1.0);
}

// The text printed side by side before it is written: about 16 MB.
constexpr size_t kTextBlockBytes = size_t{1} << 24;
// A written file's own buffer.
constexpr size_t kWriteBuffer = size_t{1} << 20;

// A megabyte of buffer: the rows go out a megabyte a system call, not every
// few kilobytes while the team waits. The buffer is the calling thread's and
// kept from file to file (each file is closed before the next takes it):
// given no buffer, the C library takes a block-sized one of its own whatever
// size is asked for, and each row of a wide grid became a system call.
void UseWriteBuffer(std::FILE* file)
{
    thread_local std::vector<char> streamBuffer;
    streamBuffer.resize(kWriteBuffer);
    std::setvbuf(file, streamBuffer.data(), _IOFBF, streamBuffer.size());
}

// The grid writers' common body; `simple` is WriteGridSimple.
void WriteGridFile(modelobject& self, const WriterFrame& frame, GridHeader& header, const std::string& path,
                   double** grid, bool text, bool doublePrecision, bool simple)
{
    const int ncols = frame.geometry.ncols;
    const int nrows = frame.geometry.nrows;
    const double nodata = frame.geometry.nodata;

    if (text) {
        CFile file = OpenCFile(path, "w");
        if (!file) fatal(frame.log, err::kGridOpenWrite, "error creating ", path, " for writing in text mode.");
        UseWriteBuffer(file.get());
        if (!WriteAll(file.get(), FormatAsciiGridHeader(MakeGridHeader(frame.geometry)))) {
            self.WriteError(path, err::kWriteError);
        }
        // The rows of a block are printed side by side, each into its own
        // slice of one buffer, then written in order: printing "%g" is most
        // of the time of a large grid. The buffer is the calling thread's
        // and kept from grid to grid: rows that grew strings of their own
        // allocated on every thread for every grid, and the team waited on
        // the memory map instead of printing.
        const size_t rowRoom = static_cast<size_t>(std::max(ncols, 1)) * (kGeneralRoom + 1) + 1;
        const int blockRows = static_cast<int>(std::clamp<size_t>(kTextBlockBytes / rowRoom, 1, std::max(nrows, 1)));
        thread_local std::vector<char> printed;
        thread_local std::vector<size_t> printedLength;
        printed.resize(std::max(printed.size(), static_cast<size_t>(blockRows) * rowRoom));
        printedLength.resize(std::max(printedLength.size(), static_cast<size_t>(blockRows)));
        for (int first = 1; first <= nrows; first += blockRows) {
            const int last = std::min(nrows, first + blockRows - 1);
            const LoopWork work{static_cast<std::int64_t>(last - first + 1) * ncols};
            char* const block = printed.data();
            size_t* const lengths = printedLength.data();
            ParallelRows(first, last, work, [&](int r) {
                double* row = grid != nullptr ? grid[r] : nullptr;
                if (row != nullptr && simple) MaskRowToDomain(frame, r, row);
                char* const begin = block + static_cast<size_t>(r - first) * rowRoom;
                char* out = begin;
                for (int c = 1; c <= ncols; ++c) {
                    if (c > 1) *out++ = '\t';
                    out = PrintGeneral(out, row != nullptr ? row[c] : nodata);
                }
                *out++ = '\n';
                lengths[r - first] = static_cast<size_t>(out - begin);
            });
            for (int r = first; r <= last; ++r) {
                const size_t k = static_cast<size_t>(r - first);
                if (!WriteAll(file.get(), std::string_view(block + k * rowRoom, lengths[k]))) {
                    self.WriteError(path, err::kWriteError);
                }
            }
        }
        CloseWritten(self, frame.log, file, path);
        return;
    }

    const BinaryPrecision precision = doublePrecision ? BinaryPrecision::Double : BinaryPrecision::Single;
    CFile file = OpenCFile(path, "wb");
    if (!file) fatal(frame.log, err::kGridOpenWrite, "error creating ", path, " for writing in binary mode.");
    // The binary grids of a daily step (the inputs, the storages) went out
    // in 4 KB system calls on the step's lead, a hundred per grid.
    UseWriteBuffer(file.get());

    header = MakeGridHeader(frame.geometry);
    std::vector<unsigned char> bytes(BinaryHeaderBytes(precision));
    EncodeValues(precision, header.field, bytes);
    if (!WriteAll(file.get(), std::span<const unsigned char>(bytes))) self.WriteError(path, err::kWriteError);

    self.ResetRunningStats(nodata);
    const size_t rowBytes = static_cast<size_t>(ncols) * BinaryValueBytes(precision);
    bytes.resize(rowBytes);
    const std::vector<double> absentRow(static_cast<size_t>(ncols), nodata);
    for (int r = 1; r <= nrows; ++r) {
        double* row = grid != nullptr ? grid[r] : nullptr;
        if (row == nullptr) {
            EncodeValues(precision, absentRow, bytes);
        } else {
            if (simple) MaskRowToDomain(frame, r, row);
            AddRowToStatistics(self, frame, r, row);
            EncodeValues(precision, std::span<const double>(row + 1, static_cast<size_t>(ncols)), bytes);
        }
        if (!WriteAll(file.get(), std::span<const unsigned char>(bytes.data(), rowBytes))) {
            self.WriteError(path, err::kWriteError);
        }
    }

    self.GetRunningStats(header.weightSum(), header.minimum(), header.maximum(), header.sum(), header.mean(),
                         header.deviationOrLevels());
    const std::span<const double> statistics(header.field.data() + 6, 6);
    const size_t statisticsBytes = 6 * BinaryValueBytes(precision);
    EncodeValues(precision, statistics, std::span<unsigned char>(bytes.data(), statisticsBytes));
    if (std::fseek(file.get(), static_cast<long>(BinaryStatisticsOffset(precision)), SEEK_SET) != 0 ||
        !WriteAll(file.get(), std::span<const unsigned char>(bytes.data(), statisticsBytes))) {
        self.WriteError(path, err::kWriteError);
    }
    CloseWritten(self, frame.log, file, path);
}

}  // namespace

namespace {

// The grid writers differ only in the print format and in masking the
// caller's matrix (the simple form).
void WriteModelGrid(modelobject& object, DiagStream* log, const GridGeometry& geometry, const RowExtent* rowExtents,
                    double** relCellArea, GridHeader& header, const std::optional<std::string>& outputDirectory,
                    const std::string& fileName, double** grid, int text, int doublePrecision, bool simple)
{
    SigintGuard guard;
    std::string path = fileName;
    PrependDirectory(outputDirectory, path);
    const WriterFrame frame{log, geometry, rowExtents, relCellArea};
    WriteGridFile(object, frame, header, path, grid, text != 0, doublePrecision != 0, simple);
}

}  // namespace

void modelobject::WriteGrid(const std::string& fileName, double** grid, int text, int doublePrecision, int netcdf,
                            int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute)
{
    if (netcdf != 0) {
        const std::array<int, 5> date{static_cast<int>(year), static_cast<int>(month), static_cast<int>(day),
                                      static_cast<int>(hour), static_cast<int>(minute)};
        WriteGridNetcdf(*ncGridWriter, gridTable, Geometry(),
                        outputDirectory, fileName, grid, doublePrecision, date);
        return;
    }
    WriteModelGrid(*this, log, Geometry(), rowExtents,
                   relCellArea, header, outputDirectory, fileName, grid, text, doublePrecision, false);
}

void modelobject::WriteGridSimple(const std::string& fileName, double** grid, int text, int doublePrecision,
                                  int netcdf)
{
    if (netcdf != 0) {
        WriteGridNetcdf(*ncGridWriter, gridTable, Geometry(),
                        outputDirectory, fileName, grid, doublePrecision, kNoNetcdfDate);
        return;
    }
    WriteModelGrid(*this, log, Geometry(), rowExtents,
                   relCellArea, header, outputDirectory, fileName, grid, text, doublePrecision, true);
}

void modelobject::WriteStack(const std::string& fileName, double*** stack, int levelCount, int text,
                             int doublePrecision, int netcdf)
{
    SigintGuard guard;
    std::string path = fileName;
    PrependDirectory(outputDirectory, path);
    if (netcdf != 0) {
        // One slice per level, in level order.
        const double nodataValue = nodata;
        HandOverToNetcdf(
            *ncGridWriter, gridTable, Geometry(), path,
            doublePrecision != 0, std::max(levelCount + 1, 0),
            [stack, nodataValue](int l, int r, int c) {
                return stack != nullptr && stack[r] != nullptr ? stack[r][c][l] : nodataValue;
            },
            kNoNetcdfDate);
        return;
    }

    CFile file = OpenCFile(path, text != 0 ? "w" : "wb");
    if (!file) Fail(err::kGridOpenWrite, "error opening ", path);
    const GridGeometry geometry{ncols, nrows, xllcorner, yllcorner, cellsize, nodata};
    header = MakeStackHeader(geometry, levelCount + 1);
    const int levels = std::max(levelCount + 1, 0);
    const size_t rowValues = static_cast<size_t>(ncols) * static_cast<size_t>(levels);

    if (text != 0) {
        if (!WriteAll(file.get(), FormatAsciiStackHeader(header))) WriteError(path, err::kWriteError);
        std::string lines;
        for (int r = 1; r <= nrows; ++r) {
            double* const* row = stack != nullptr ? stack[r] : nullptr;
            lines.clear();
            for (int c = 1; c <= ncols; ++c) {
                for (int l = 0; l < levels; ++l) {
                    AppendGeneral(lines, row != nullptr ? row[c][l] : nodata);
                    lines += '\n';
                }
            }
            if (!WriteAll(file.get(), lines)) WriteError(path, err::kWriteError);
        }
    } else {
        const BinaryPrecision precision = doublePrecision != 0 ? BinaryPrecision::Double : BinaryPrecision::Single;
        std::vector<unsigned char> bytes(std::max(BinaryHeaderBytes(precision), rowValues * BinaryValueBytes(precision)));
        EncodeValues(precision, header.field, std::span<unsigned char>(bytes.data(), BinaryHeaderBytes(precision)));
        if (!WriteAll(file.get(), std::span<const unsigned char>(bytes.data(), BinaryHeaderBytes(precision)))) {
            WriteError(path, err::kWriteError);
        }
        // One write per row: the levels of each cell, column after column.
        std::vector<double> values(rowValues, nodata);
        const size_t rowBytes = rowValues * BinaryValueBytes(precision);
        for (int r = 1; r <= nrows; ++r) {
            double* const* row = stack != nullptr ? stack[r] : nullptr;
            if (row != nullptr) {
                for (int c = 1; c <= ncols; ++c) {
                    std::copy(row[c], row[c] + levels, values.begin() + static_cast<std::ptrdiff_t>((c - 1) * levels));
                }
            } else {
                std::fill(values.begin(), values.end(), nodata);
            }
            EncodeValues(precision, values, std::span<unsigned char>(bytes.data(), rowBytes));
            if (!WriteAll(file.get(), std::span<const unsigned char>(bytes.data(), rowBytes))) {
                WriteError(path, err::kWriteError);
            }
        }
    }
    CloseWritten(*this, log, file, path);
}
