#include "gridio/grid_file_header.h"

#include <cmath>
#include <fstream>
#include <vector>

#include "gridio/gif_reader.h"
#include "gridio/grid_file_support.h"
#include "gridio/netcdf_grids.h"

namespace {

// Nodata of a GIF image and of a netCDF variable that names no missing value.
constexpr double kDefaultNodata = -9999.0;

}  // namespace

GridFileHeader ReadGridFileHeader(std::istream& in, GridFileForm form)
{
    GridFileHeader result;
    result.form = form;
    switch (form) {
    case GridFileForm::AsciiGrid:
        result.valuesExpected = 6;
        result.valuesRead = ReadAsciiGridHeader(in, result.header).pairsRead;
        break;
    case GridFileForm::AsciiStack:
        result.valuesExpected = 12;
        result.valuesRead = ReadAsciiHeader(in, 12, result.header);
        break;
    case GridFileForm::BinaryDouble:
    case GridFileForm::BinarySingle:
        result.valuesExpected = 12;
        result.valuesRead = ReadBinaryHeader(in, *PrecisionOf(form), result.header);
        break;
    case GridFileForm::Gif:
    case GridFileForm::NetCdf:
    case GridFileForm::Unrecognised: break;
    }
    if (result.valuesExpected > 0) {
        in.clear();
        result.fileBytes = StreamLength(in);
    }
    return result;
}

std::optional<GridFileHeader> ReadGridFileHeader(const std::string& path, NcFileCache& cache,
                                                 std::string_view netcdfSuffix)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    GridFileHeader result = ReadGridFileHeader(in, RecogniseGridForm(in));
    if (result.form == GridFileForm::Gif) {
        int width = 0;
        int height = 0;
        GifReader(path).ReadHeader(width, height);
        result.header = MakeGridHeader(GridGeometry{width, height, kGifOriginX, kGifOriginY, kGifCellSize,
                                                    kDefaultNodata});
    } else if (result.form == GridFileForm::NetCdf) {
        std::vector<double> values;
        std::string sliceReference = path + std::string(netcdfSuffix);
        NcGridInfo info;
        cache.ReadGrid(values, sliceReference, nullptr, info, 0, -1, -1, -1, -1, -1);
        result.header = GridHeader{};
        result.header(1) = info.columns;
        result.header(2) = info.rows;
        result.header(3) = info.xOrigin;
        result.header(4) = info.yOrigin;
        result.header(5) = info.cellSize;
        result.header(6) = info.missing.value_or(kDefaultNodata);
    }
    in.close();
    result.closeFailed = in.fail();
    return result;
}

std::optional<GridWindow> WindowOnLattice(const GridGeometry& file, const GridGeometry& model, bool singleHeader)
{
    // The limits themselves count as within, whatever the rounding of the
    // decimal numbers in the header.
    constexpr double kCellSizeTolerance = 1e-6 + 1e-12;  // relative
    constexpr double kCornerTolerance = 1e-3 + 1e-9;     // cells
    // Half a unit in the last place of a float is at most this share of its
    // magnitude: a single header's corner is that far from the one written.
    constexpr double kSingleRounding = 0x1p-24;  // relative
    const double cs = model.cellsize;
    if (!(cs > 0.0) || !(std::fabs(file.cellsize - cs) <= kCellSizeTolerance * cs)) return std::nullopt;
    const double columns = (model.xllcorner - file.xllcorner) / cs;
    const double rowsAbove = (model.yllcorner - file.yllcorner) / cs;  // model's bottom above the file's
    const double wholeColumns = std::round(columns);
    const double wholeRows = std::round(rowsAbove);
    const double columnSlack = singleHeader ? std::fabs(file.xllcorner) * kSingleRounding / cs : 0.0;  // cells
    const double rowSlack = singleHeader ? std::fabs(file.yllcorner) * kSingleRounding / cs : 0.0;     // cells
    if (!(std::fabs(columns - wholeColumns) <= kCornerTolerance + columnSlack)) return std::nullopt;
    if (!(std::fabs(rowsAbove - wholeRows) <= kCornerTolerance + rowSlack)) return std::nullopt;
    // Offsets beyond any grid's size cannot overlap it: another lattice as far
    // as this reader is concerned.
    constexpr double kLargest = 1e8;
    if (std::fabs(wholeColumns) > kLargest || std::fabs(wholeRows) > kLargest) return std::nullopt;
    GridWindow window;
    window.columnOffset = static_cast<int>(wholeColumns);
    // Model row nrows (the bottom) is file row file.nrows - wholeRows.
    window.rowOffset = file.nrows - static_cast<int>(wholeRows) - model.nrows;
    return window;
}
