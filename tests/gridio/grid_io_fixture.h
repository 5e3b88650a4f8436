// Fixture of the grid reader, writer and stack reader tests: a model object
// of a small grid (by default 8 columns x 6 rows, cell size 100, corner
// 3500000/5500000, nodata -9999) with a diagnostics log, the zone grid in
// grid-table entry 1, and a temporary folder that is the working folder (the
// model log "modell_0.log" goes there), the initial-state directory and the
// output directory.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/diag_stream.h"
#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "frame/modelobject.h"
#include "gridio/grid_formats.h"
#include "tests/support/small_model.h"
#include "tests/support/test_support.h"

namespace gridtest {

using testsupport::CodeOf;
using testsupport::DiagLine;
using testsupport::ReadFile;
using testsupport::WriteFile;

// The model object under test, with the fields the tests look at.
class GridProbe : public modelobject {
public:
    explicit GridProbe(const ModelSettings& settings) : modelobject(settings) { moduleName = "grid_test"; }
    using modelobject::header;
    using modelobject::inputCellSize;
    using modelobject::inputOriginX;
    using modelobject::inputOriginY;
};

// The model grid of the fixture; by default the example basin's.
using ModelGeometry = testsupport::SmallGrid;
inline constexpr ModelGeometry kBasinGeometry{8, 6, 3500000.0, 5500000.0, 100.0, -9999.0};

struct GridFixture : testsupport::SmallModel {
    ModelGeometry geometry;
    modelobject allocator;  // makes the fixture's matrices
    Grid2D zone;
    Grid2D relCellArea;
    std::vector<RowExtent>& extents = rowExtents;
    std::unique_ptr<GridProbe> object;

    // `relCellAreaWeight` > 0 registers "RelCellArea" with that weight in
    // every cell before the object is made.
    explicit GridFixture(ModelGeometry g = kBasinGeometry, double relCellAreaWeight = 0.0)
        : SmallModel(g), geometry(g)
    {
        WorkInFolder();
        zone = Filled(1.0);
        table[1].data = zone.rows();
        table[1].fileName = "zones/the_zone_grid_of_the_upper_catchment.asc";
        table[1].gridName = "[zone_grid]";
        if (relCellAreaWeight > 0.0) {
            relCellArea = Filled(relCellAreaWeight);
            table[2].data = relCellArea.rows();
            table[2].fileName = "rca.asc";
            table[2].gridName = "RelCellArea";
        }
        settings.initialStateDirectory = dir.path().string() + "/";
        settings.outputDirectory = dir.path().string() + "/";
        object = std::make_unique<GridProbe>(settings);
    }

    GridProbe& probe() { return *object; }
    std::string Path(const std::string& name) const { return dir.file(name); }

    // A matrix of the model grid with every cell `value`.
    Grid2D Filled(double value)
    {
        Grid2D grid = allocator.matrix(1, geometry.nrows, 1, geometry.ncols, 0);
        for (int r = 1; r <= geometry.nrows; ++r) std::fill(grid[r] + 1, grid[r] + 1 + geometry.ncols, value);
        return grid;
    }
    // A matrix of the model grid with cell (r, c) = f(r, c).
    Grid2D Made(const std::function<double(int, int)>& f)
    {
        Grid2D grid = allocator.matrix(1, geometry.nrows, 1, geometry.ncols, 0);
        for (int r = 1; r <= geometry.nrows; ++r) {
            for (int c = 1; c <= geometry.ncols; ++c) grid[r][c] = f(r, c);
        }
        return grid;
    }

    // The message lines of the log; closes it.
    std::vector<std::string> Entries() { return Messages(); }
    bool Logged(int level, const std::string& text)
    {
        const auto entries = Entries();
        return std::find(entries.begin(), entries.end(), DiagLine(level, text)) != entries.end();
    }
};

// An ASCII grid file's text: the six header pairs, then the rows.
inline std::string AsciiGridText(int ncols, int nrows, double xll, double yll, double cellsize, double nodata,
                                 const std::function<double(int, int)>& cell)
{
    std::ostringstream out;
    out.precision(12);
    out << "ncols\t" << ncols << "\nnrows\t" << nrows << "\nxllcorner\t" << xll << "\nyllcorner\t" << yll
        << "\ncellsize\t" << cellsize << "\nnodata_value\t" << nodata << "\n";
    for (int r = 1; r <= nrows; ++r) {
        for (int c = 1; c <= ncols; ++c) out << (c > 1 ? "\t" : "") << cell(r, c);
        out << "\n";
    }
    return out.str();
}

// A binary file of the given values in the given precision.
inline std::string BinaryText(BinaryPrecision precision, const std::vector<double>& values)
{
    std::string bytes(values.size() * BinaryValueBytes(precision), '\0');
    EncodeValues(precision, values,
                 std::span<unsigned char>(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size()));
    return bytes;
}

// The values of a binary file.
inline std::vector<double> BinaryValues(BinaryPrecision precision, const std::string& bytes)
{
    std::vector<double> values(bytes.size() / BinaryValueBytes(precision));
    DecodeValues(precision,
                 std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                values.size() * BinaryValueBytes(precision)),
                 values);
    return values;
}

}  // namespace gridtest
