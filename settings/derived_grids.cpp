/*
 * Fills the settings object's derived grids from the input grids, cell by cell. The methods share
 * a pattern: look a grid up by name, make a table entry if it has to be derived, keep its matrix
 * pointer in derived, fill the cells and write the result once at the end. Only the coordinate
 * grids are made without a look-up first. Order matters: CheckCellSizes sets the cell size
 * matrices that MakeCoordinateGrids sums up, and the soil grids need the root depth grid to be in
 * the table already. The small free functions hold the arithmetic for one cell and touch no shared
 * state.
 */
#include "settings/derived_grids.h"

#include <cmath>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/parallel.h"
#include "frame/string_helpers.h"
#include "gridio/grid_output.h"
#include "settings/defltuzr.h"

std::string InternalGridName(std::string_view base, std::string_view suffix)
{
    const size_t slash = base.rfind('/');
    const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const size_t dot = base.rfind('.');
    // The dot must lie in the last path part, or a dotted directory would cut the path short.
    // "in/m500.zon" with ".intern.csx" gives "in/m500.intern.csx", while "data/v1.2/zone" has its
    // last dot before nameStart and is kept whole.
    const size_t end = dot != std::string_view::npos && dot >= nameStart ? dot : base.size();
    return std::string(base.substr(0, end)) + std::string(suffix);
}

// Reports trouble through the fault field instead of throwing, so the caller can add row, column
// and file name to the message. Arguments whose flag is false are replaced before they matter, so
// the caller may pass whatever the new matrices hold.
CellSizes ResolveCellSizes(double x, double y, double r, bool xGiven, bool yGiven, bool rGiven,
                           double cellsize) noexcept
{
    const double area = cellsize * cellsize;
    CellSizes s{x, y, rGiven ? r : 1.0, 0.0, CellSizeFault::None};
    // Written as a negated comparison so that NaN is caught as well as zero and negative values.
    if (!(s.r > 0.0)) {
        s.fault = CellSizeFault::AreaNotPositive;
        return s;
    }
    if (xGiven && yGiven) {
        // Only x is tested here, since nothing is divided by y. A y of 0 makes the ratio 0, which
        // then shows up as a non-positive area or, with r given, in the comparison with r.
        if (x == 0.0) {
            s.fault = CellSizeFault::ZeroX;
            return s;
        }
        s.ratio = x * y / area;
        if (rGiven) {
            // The tolerance is an absolute difference, not a share of r. With r = 1.00002 and a
            // ratio of 1 the difference is 2e-5, above 1e-5, so the cell is a mismatch.
            if (std::fabs(s.r - s.ratio) > kCellAreaTolerance) s.fault = CellSizeFault::Mismatch;
            return s;
        }
        s.r = s.ratio;
        if (!(s.r > 0.0)) s.fault = CellSizeFault::AreaNotPositive;
    } else if (xGiven) {
        if (x == 0.0) {
            s.fault = CellSizeFault::ZeroX;
            return s;
        }
        // Solves x * y = r * cellsize^2 for y: with a cell size of 100, r = 1 and x = 50, y
        // becomes 10000 / 50 = 200.
        s.y = area * s.r / x;
    } else if (yGiven) {
        if (y == 0.0) {
            s.fault = CellSizeFault::ZeroY;
            return s;
        }
        s.x = area * s.r / y;
    } else {
        // With neither side given the cell is taken as a square of the wanted area: a cell size of
        // 100 and r = 0.25 give sqrt(2500) = 50 for both sides.
        s.x = std::sqrt(area * s.r);
        s.y = s.x;
    }
    return s;
}

SlopeAspect SlopeAndAspect(double west, double east, double north, double south, double cellsize) noexcept
{
    const double p = (east - west) / (2.0 * cellsize);
    const double q = (north - south) / (2.0 * cellsize);
    SlopeAspect result;
    result.slope = std::atan(std::sqrt(p * p + q * q)) * kDegreesPerRadian;
    if (p != 0.0) {
        // atan only covers -90 to 90 degrees, so the sign of p picks the half circle: p < 0
        // (falling to the east) lands between 0 and 180, p > 0 between 180 and 360. With west 100,
        // east 120, equal north and south and a cell size of 100, p is 0.1, the slope about 5.7
        // and the aspect 270, which is west.
        result.aspect = 180.0 - kDegreesPerRadian * std::atan(q / p) + 90.0 * p / std::fabs(p);
    } else {
        // Kept apart because q / p would divide by zero. Level ground also ends here and gets
        // aspect 0, the same as a slope facing north.
        result.aspect = q > 0.0 ? 180.0 : 0.0;
    }
    return result;
}

// ------------------------------------------------------------ defaultini

namespace {

// These texts stop after "at position ", leaving the number and the closing bracket to the code
// that receives them.
constexpr const char* kNoFreeGrid = "no free grid found in memory (at position ";
constexpr const char* kNoFreeGridMemeory = "no free grid found in memeory (at position ";
constexpr const char* kNoFreeGridLeft = "no free grid left (at position ";

// A cell value cut to an integer table index; -1 for values no index has.
int TableIndexOf(double value)
{
    // The range is tested before the cast because converting a double outside the int range is
    // undefined. NaN fails both comparisons and gives -1. The fraction is dropped, so 7.9 becomes
    // 7, but -0.5 gives -1 and not 0.
    return value >= 0.0 && value < 2147483647.0 ? static_cast<int>(value) : -1;
}

}  // namespace

// Returns 0 both for an unknown name and for an entry that has no matrix yet, so callers can treat
// any positive index as a grid whose data may be read.
int defaultini::FindGridWithData(std::string_view name)
{
    const int index = FindGrid(name, true);
    return index > 0 && (*gridTable)[index].data != nullptr ? index : 0;
}

std::string defaultini::FileNameOf(int index) const
{
    return gridTable != nullptr && index >= 1 && index <= kLastGridIndex
               ? (*gridTable)[index].fileName.value_or(std::string{})
               : std::string{};
}

// Registers the entry and its matrix only. The caller still has to fill the cells and then call
// WriteGridOnce with the returned index.
int defaultini::MakeDerivedGrid(const std::string& gridName, const std::string& fileName, const char* noFreeText)
{
    Table();
    const int index = AddOwnedGrid(gridMatrices, fileName, gridName, noFreeText, nodata);
    ++standardGridCount;
    derived.made.push_back(index);
    return index;
}

void defaultini::WriteGridOnce(int index)
{
    GridEntry& e = Table()[index];
    std::string path = e.outputName.value_or(e.fileName.value_or(std::string{}));
    PrependDirectory(outputDirectory, path);
    const GridFileUse output{e.gridName.value_or(std::string{}), path};
    // Checked after the directory is prepended, so that the comparison uses the final path, and
    // before the output is recorded, so that a refused file never gets into derived.written.
    CheckNoInputOverwritten(*log, gridInputs, std::span<const GridFileUse>(&output, 1));
    derived.written.push_back(output);
    // The write mode is raised for this single call and set back to 0 afterwards, which keeps the
    // grid out of later regular output.
    e.writeMode = 1;
    WriteStatisticGrids(index, 1, 0);
    e.writeMode = 0;
}

void defaultini::CheckCellSizes()
{
    GridTable& table = Table();
    const std::string zoneFile = FileNameOf(1);
    int xIndex = FindGridWithData(gridname::kCellSizeX);
    int yIndex = FindGridWithData(gridname::kCellSizeY);
    int rIndex = relCellArea != nullptr ? FindGridWithData(gridname::kRelCellArea) : 0;
    // The flags are taken before the indices are replaced by those of new grids. Afterwards every
    // index is positive and no longer tells a given grid from a made one.
    const bool xGiven = xIndex > 0;
    const bool yGiven = yIndex > 0;
    const bool rGiven = rIndex > 0;
    if (!xGiven) xIndex = MakeDerivedGrid(gridname::kCellSizeX, InternalGridName(zoneFile, ".intern.csx"), kNoFreeGrid);
    if (!yGiven) yIndex = MakeDerivedGrid(gridname::kCellSizeY, InternalGridName(zoneFile, ".intern.csy"), kNoFreeGrid);
    if (!rGiven) {
        rIndex = MakeDerivedGrid(gridname::kRelCellArea, InternalGridName(zoneFile, ".intern.rca"), kNoFreeGrid);
    }
    double** x = table[xIndex].data;
    double** y = table[yIndex].data;
    double** r = table[rIndex].data;
    // From here on all three pointers are set, which is the condition MakeCoordinateGrids tests
    // before it uses variable cell sizes.
    derived.cellSizeX = x;
    derived.cellSizeY = y;
    relCellArea = r;

    *log << "Checking cell sizes for variable Cells..." << kEndEntry;
    // Serial: the first faulty cell in row order is the one reported.
    ForRows(1, nrows, [&](int i) {
        for (int j = 1; j <= ncols; ++j) {
            if (zoneMatrix[i][j] == nodata) {
                x[i][j] = nodata;
                y[i][j] = nodata;
                r[i][j] = nodata;
                continue;
            }
            const CellSizes s = ResolveCellSizes(x[i][j], y[i][j], r[i][j], xGiven, yGiven, rGiven, cellsize);
            // The fault cases need no break because Fail throws. The indices name the source file
            // even for a grid made here, whose entry carries its internal file name.
            switch (s.fault) {
                case CellSizeFault::None: break;
                case CellSizeFault::ZeroX:
                    Fail(err::kCellSizes, "cell size in x direction is zero at row ", i, ", column ", j,
                         ",\nread from file ", FileNameOf(xIndex), "\n");
                case CellSizeFault::ZeroY:
                    Fail(err::kCellSizes, "cell size in y direction is zero at row ", i, ", column ", j,
                         ",\nread from file ", FileNameOf(yIndex), "\n");
                case CellSizeFault::AreaNotPositive:
                    Fail(err::kCellSizes, "relative cell area is zero or negative at row ", i, ", column ", j,
                         ",\nread from file ", FileNameOf(rIndex), "\n");
                case CellSizeFault::Mismatch:
                    Fail(err::kCellSizes, "Cell size Y (", s.y, ", from ", FileNameOf(yIndex), ") times\ncell size X (",
                         s.x, ", from ", FileNameOf(xIndex), ") \ndivided by the mean cell area is ", s.ratio,
                         " and differs from \nthe relative grid cell size ", s.r, " (from ", FileNameOf(rIndex),
                         ") by more than 0.001%%\n");
            }
            x[i][j] = s.x;
            y[i][j] = s.y;
            r[i][j] = s.r;
        }
    });
    // Writing waits until the whole domain has passed the check, so a faulty cell leaves no partly
    // checked grid on disk.
    if (!rGiven) WriteGridOnce(rIndex);
    if (!xGiven) WriteGridOnce(xIndex);
    if (!yGiven) WriteGridOnce(yIndex);
}

void defaultini::MakeCoordinateGrids()
{
    const std::string zoneFile = FileNameOf(1);
    const int xIndex = MakeDerivedGrid(gridname::kCoordX, InternalGridName(zoneFile, ".intern.cx"), kNoFreeGrid);
    const int yIndex = MakeDerivedGrid(gridname::kCoordY, InternalGridName(zoneFile, ".intern.cy"), kNoFreeGrid);
    double** cx = Table()[xIndex].data;
    double** cy = Table()[yIndex].data;
    derived.coordX = cx;
    derived.coordY = cy;
    ForRows(firstRow, lastRow, [&](int i) {
        for (int j = 1; j <= ncols; ++j) {
            // Start values for a regular raster. Row 1 is the northernmost: with 10 rows and a
            // cell size of 100, row 10 lies at yllcorner and row 1 at yllcorner + 900.
            cx[i][j] = xllcorner + (j - 1) * cellsize;
            cy[i][j] = yllcorner + (nrows - i) * cellsize;
        }
    });

    // Cells of other sizes: each corner follows from its western and its
    // southern neighbour, so the rows go from south to north, one by one.
    double** sx = derived.cellSizeX;
    double** sy = derived.cellSizeY;
    if (relCellArea != nullptr && sx != nullptr && sy != nullptr && lastRow >= firstRow) {
        const double cs = cellsize;
        const double nd = nodata;
        // Cells outside the domain hold nodata as their size. They count with the regular cell
        // size, so the running sums can pass across gaps.
        auto size = [cs, nd](double value) { return value <= nd ? cs : value; };
        const int last = lastRow;
        const int firstDomain = rowExtents != nullptr ? rowExtents[last].firstColumn : 0;
        // The southernmost row is the base for the rows above. Columns up to its first domain
        // column keep their regular positions, and the sum starts from there.
        for (int j = std::max(firstDomain + 1, 2); j <= ncols; ++j) {
            cx[last][j] = cx[last][j - 1] + size(sx[last][j - 1]);
        }
        for (int i = last - 1; i >= firstRow; --i) {
            cx[i][1] = xllcorner;
            for (int j = 2; j <= ncols; ++j) {
                // With xllcorner 0 and widths 50, nodata and 50 at a cell size of 100, the first
                // three corners are 0, 50 and 150.
                cx[i][j] = cx[i][j - 1] + size(sx[i][j - 1]);
                cy[i][j] = cy[i + 1][j] + size(sy[i + 1][j]);
            }
        }
    }

    // Masking has to come last: the sums above run through cells outside the domain, and a nodata
    // value there would spoil every corner that follows from it.
    ForRows(firstRow, lastRow, [&](int i) {
        for (int j = 1; j <= ncols; ++j) {
            if (zoneMatrix[i][j] == nodata) {
                cx[i][j] = nodata;
                cy[i][j] = nodata;
            }
        }
    });
    WriteGridOnce(xIndex);
    WriteGridOnce(yIndex);
}

void defaultini::make_Slope_and_Aspect()
{
    const int demIndex = FindGridWithData(gridname::kElevationModel);
    if (demIndex == 0) return;
    GridTable& table = Table();
    int slopeIndex = FindGridWithData(gridname::kSlopeAngle);
    int aspectIndex = FindGridWithData(gridname::kSlopeAspect);
    const bool computeSlope = slopeIndex == 0;
    const bool computeAspect = aspectIndex == 0;
    const std::string demFile = FileNameOf(demIndex);
    if (computeSlope) {
        slopeIndex =
            MakeDerivedGrid(gridname::kSlopeAngle, InternalGridName(demFile, ".intern.sl"), kNoFreeGridMemeory);
    }
    if (computeAspect) {
        aspectIndex = MakeDerivedGrid(gridname::kSlopeAspect, InternalGridName(demFile, ".intern.ex"), kNoFreeGridLeft);
    }
    // Set before the early return, so that grids supplied as input are also reachable through
    // derived.
    derived.slopeAngle = table[slopeIndex].data;
    derived.slopeAspect = table[aspectIndex].data;
    if (!computeSlope && !computeAspect) return;
    *log << "calculating the lokal topography (aspect, slope ...).. " << kEndEntry;

    double** z = table[demIndex].data;
    double** slope = computeSlope ? derived.slopeAngle : nullptr;
    double** aspect = computeAspect ? derived.slopeAspect : nullptr;
    ForRows(1, nrows, [&](int i) {
        for (int j = 1; j <= ncols; ++j) {
            SlopeAspect value{nodata, nodata};
            const bool border = i == 1 || i == nrows || j == 1 || j == ncols;
            // The border test comes first and short-circuits, which keeps the neighbour indices
            // inside the matrix.
            if (!border && z[i - 1][j] != nodata && z[i][j - 1] != nodata && z[i][j + 1] != nodata &&
                z[i + 1][j] != nodata) {
                value = SlopeAndAspect(z[i][j - 1], z[i][j + 1], z[i - 1][j], z[i + 1][j], cellsize);
            }
            if (slope != nullptr) slope[i][j] = value.slope;
            if (aspect != nullptr) aspect[i][j] = value.aspect;
        }
    });
    // Serial: a filled cell counts as a neighbour of the cells after it.
    ForRows(firstRow, lastRow, [&](int i) {
        for (int j = 1; j <= ncols; ++j) {
            if (z[i][j] == nodata) continue;
            if (slope != nullptr && slope[i][j] == nodata) FillFromNeighbours(i, j, slope);
            if (aspect != nullptr && aspect[i][j] == nodata) FillFromNeighbours(i, j, aspect);
        }
    });
    if (computeSlope) WriteGridOnce(slopeIndex);
    if (computeAspect) WriteGridOnce(aspectIndex);
}

void defaultini::make_nFK_kWert_and_Na()
{
    const int soilIndex = FindGridWithData(gridname::kSoilTypes);
    if (soilIndex == 0) return;
    GridTable& table = Table();
    int fkIndex = FindGridWithData(gridname::kAvailableSoilMoisture);
    int kIndex = FindGridWithData(gridname::kHydraulicConductivity);
    int naIndex = FindGridWithData(gridname::kFillablePorosity);
    const bool computeFk = fkIndex == 0;
    const bool computeK = kIndex == 0;
    const bool computeNa = naIndex == 0;
    const std::string soilFile = FileNameOf(soilIndex);
    // The root depth of the first land-use layer, made with the land-use
    // parameter grids.
    double** rootDepth = computeFk ? table[RequireGrid(gridname::kRootDepth1)].data : nullptr;
    if (computeFk) {
        fkIndex = MakeDerivedGrid(gridname::kAvailableSoilMoisture, InternalGridName(soilFile, ".intern.fk"),
                                  kNoFreeGrid);
    }
    if (computeK) {
        kIndex = MakeDerivedGrid(gridname::kHydraulicConductivity, InternalGridName(soilFile, ".intern.k"),
                                 kNoFreeGridMemeory);
    }
    if (computeNa) {
        naIndex = MakeDerivedGrid(gridname::kFillablePorosity, InternalGridName(soilFile, ".intern.na"),
                                  kNoFreeGridMemeory);
    }
    derived.availableSoilMoisture = table[fkIndex].data;
    derived.hydraulicConductivity = table[kIndex].data;
    derived.fillablePorosity = table[naIndex].data;
    if (!computeFk && !computeK && !computeNa) return;

    double** soil = table[soilIndex].data;
    double** fk = computeFk ? derived.availableSoilMoisture : nullptr;
    double** k = computeK ? derived.hydraulicConductivity : nullptr;
    double** na = computeNa ? derived.fillablePorosity : nullptr;
    // Serial: the soil table entries come through a virtual look-up.
    std::vector<RowExtent> wholeRows;
    const RowExtent* extents = ExtentsOrWholeRows(rowExtents, nrows, ncols, wholeRows);
    ForRowExtents(1, nrows, extents, [&](int i, int firstColumn, int lastColumn) {
        for (int j = firstColumn; j <= lastColumn; ++j) {
            const double zone = zoneMatrix[i][j];
            const std::optional<TopmodelSoilValues> entry = TopmodelSoilEntry(TableIndexOf(soil[i][j]));
            if (fk != nullptr) {
                fk[i][j] = zone <= nodata || !entry || rootDepth[i][j] == nodata
                               ? nodata
                               : entry->FCap * rootDepth[i][j] * 10.0;
            }
            if (k != nullptr) k[i][j] = zone == nodata || !entry ? nodata : entry->ksat_topmodel;
            // Percent to fraction: 15 becomes 0.15.
            if (na != nullptr) na[i][j] = zone == nodata || !entry ? nodata : entry->mSB * 0.01;
        }
    });
    if (computeFk) WriteGridOnce(fkIndex);
    if (computeK) WriteGridOnce(kIndex);
    if (computeNa) WriteGridOnce(naIndex);
}

void defaultini::check_ice_firn_grid()
{
    const GridTable& table = Table();
    int index = 1;
    for (; index <= kLastGridIndex; ++index) {
        const GridEntry& e = table[index];
        // Entries are filled from the front, so the first one without a file name ends the used
        // part of the table. Entry 1 is exempt and is compared by name in any case.
        if (index > 1 && !e.fileName.has_value()) break;
        if (e.gridName == std::optional<std::string>(gridname::kIceFirn)) {
            derived.iceFirn = e.data;
            return;
        }
    }
    *log << "INFO: ice-grid not found in memory (at position " << index << ")" << kEndEntry;
}
