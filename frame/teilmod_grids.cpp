// The grid service of the sub-model base: own grids and stacks in the grid
// table, and the statistics files of the outputs (frame/teilmod.h).
#include <algorithm>
#include <utility>

#include "frame/grid_table.h"
#include "frame/teilmod.h"

namespace {

// [min] shorter time steps write a minute column into the statistics files.
constexpr double kMinuteColumnBelow = 60.0;

}  // namespace

// Writes the same value to the plain grid and, when there is a stack, to all its levels, so the
// two start out equal. The rows must lie within those allocated for both. Column 0 is not touched
// and keeps what the allocation put there.
void teilmodellklasse::Fill(double** cells, double*** stack, int levelCount, const GridFill& fill) const
{
    const int first = fill.firstRow;
    const int last = fill.lastRow > 0 ? fill.lastRow : nrows;
    const CellMask& mask = fill.mask;
    // The region grid holds doubles, so the rank is converted once; an int converts exactly, which
    // makes the == below dependable.
    const double rank = static_cast<double>(processRank);
    for (int row = first; row <= last; ++row) {
        const int firstColumn = mask.extents != nullptr ? mask.extents[row].firstColumn : 1;
        const int lastColumn = mask.extents != nullptr ? mask.extents[row].lastColumn : ncols;
        // Runs over the whole row and not just its extent, because cells outside the extent need
        // the outside value. With ncols 8 and an extent of 3..5, columns 1, 2 and 6 to 8 get it.
        for (int column = 1; column <= ncols; ++column) {
            // The order matters: the extent is tested first, so the zone and region grids are read
            // only within it, and each null test comes before its grid is indexed.
            const bool inside = column >= firstColumn && column <= lastColumn &&
                                (mask.zones == nullptr || mask.zones[row][column] != nodata) &&
                                (mask.regions == nullptr || mask.regions[row][column] == rank);
            const double value = inside ? fill.inside : fill.outside;
            cells[row][column] = value;
            // Levels run from 0 to levelCount inclusive, hence the + 1 on the exclusive end: a
            // levelCount of 4 writes five values.
            if (stack != nullptr) std::fill(stack[row][column], stack[row][column] + levelCount + 1, value);
        }
    }
}

// Common last step of the four public overloads. The pointers taken here go into the grid table
// and back to the caller, so moving the entry into ownedGrids has to leave the row pointers
// unchanged; the release methods compare against them.
OwnedGrid teilmodellklasse::Own(OwnedEntry entry, const GridRegistration& as, int levelCount,
                                const FreeEntryRule& rule)
{
    double** data = entry.grid.rows();
    double*** stack = entry.stack.planes();
    // Index 0 means that no entry was chosen yet, as in the overloads that take over a finished
    // grid or stack.
    if (entry.index == 0) entry.index = NextFreeEntry(rule);
    RegisterGrid(entry.index, as.fileName, data, stack, levelCount, as.gridName, as.outputCode, entry.grid.first(),
                 entry.grid.last());
    const int index = entry.index;
    ownedGrids.push_back(std::move(entry));
    return {index, data, stack};
}

OwnedGrid teilmodellklasse::OwnGrid(const GridRegistration& as, const GridFill& fill, const FreeEntryRule& rule)
{
    OwnedEntry entry;
    // Chosen before the allocation, so a full table fails before memory is taken.
    entry.index = NextFreeEntry(rule);
    entry.grid = matrix(fill.firstRow, fill.lastRow > 0 ? fill.lastRow : nrows, 0, ncols, nrows);
    Fill(entry.grid.rows(), nullptr, 0, fill);
    return Own(std::move(entry), as, 0, rule);
}

OwnedGrid teilmodellklasse::OwnGrid(Grid2D grid, const GridRegistration& as, const FreeEntryRule& rule)
{
    OwnedEntry entry;
    entry.grid = std::move(grid);
    return Own(std::move(entry), as, 0, rule);
}

OwnedGrid teilmodellklasse::OwnStack(const GridRegistration& as, int levelCount, const GridFill& fill,
                                     const FreeEntryRule& rule)
{
    OwnedEntry entry;
    entry.index = NextFreeEntry(rule);
    entry.grid = matrix(1, nrows, 0, ncols, nrows);
    entry.stack = Matrix3D(1, nrows, 0, ncols, levelCount, nrows);
    // Both matrices cover rows 1..nrows, so the caller's row range is replaced in a copy; the mask
    // and the two values stay.
    GridFill wholeRows = fill;
    wholeRows.firstRow = 1;
    wholeRows.lastRow = nrows;
    Fill(entry.grid.rows(), entry.stack.planes(), levelCount, wholeRows);
    return Own(std::move(entry), as, levelCount, rule);
}

OwnedGrid teilmodellklasse::OwnStack(Stack3D stack, int levelCount, const GridRegistration& as,
                                     const FreeEntryRule& rule)
{
    OwnedEntry entry;
    entry.stack = std::move(stack);
    entry.grid = matrix(1, nrows, 0, ncols, nrows);
    return Own(std::move(entry), as, levelCount, rule);
}

void teilmodellklasse::ReleaseOwnGrid(int index)
{
    const auto owned = std::find_if(ownedGrids.begin(), ownedGrids.end(),
                                    [index](const OwnedEntry& entry) { return entry.index == index; });
    if (owned == ownedGrids.end()) return;
    // The entry may hold another grid by now, so it is freed only if it still points to this one.
    // This has to come before FreeMatrix, while the row pointer is still valid.
    if (gridTable != nullptr && (*gridTable)[index].data == owned->grid.rows()) FreeGrid(index);
    FreeMatrix(owned->grid);
    // Also called for entries without a stack, so it must accept an empty one.
    FreeMatrix3D(owned->stack);
    ownedGrids.erase(owned);
}

void teilmodellklasse::ReleaseOwnGrids()
{
    for (OwnedEntry& entry : ownedGrids) {
        if (gridTable != nullptr && (*gridTable)[entry.index].data == entry.grid.rows()) FreeGrid(entry.index);
        FreeMatrix(entry.grid);
        FreeMatrix3D(entry.stack);
    }
    // Cleared after the loop, since erasing inside it would invalidate the iteration. A second
    // call then finds nothing to release.
    ownedGrids.clear();
}

std::unique_ptr<zonalstatistic> teilmodellklasse::OpenZoneStatistic(std::vector<ZoneRecord>& records,
                                                                    std::string& path, int code, int precision,
                                                                    std::string_view name, std::string_view text)
{
    return OpenZoneStatistic(records, path, code, precision, name, text, {zoneRecords, zoneCount});
}

std::unique_ptr<zonalstatistic> teilmodellklasse::OpenZoneStatistic(std::vector<ZoneRecord>& records,
                                                                    std::string& path, int code, int precision,
                                                                    std::string_view name, std::string_view text,
                                                                    ZoneTableView zones)
{
    // A negative count is treated as 0, which still leaves entry 0.
    const int count = std::max(zones.count, 0);
    // Replaces whatever the vector held, so sums start from fresh records; a count of 3 gives
    // four, 0..3.
    records.assign(static_cast<std::size_t>(count) + 1, ZoneRecord{});
    for (int zone = 0; zone <= count && zones.records != nullptr; ++zone) {
        ZoneRecord& record = records[static_cast<std::size_t>(zone)];
        record.zoneCode = zones.records[zone].zoneCode;
        record.areaShare = zones.records[zone].areaShare;
    }
    // The statistic works on the caller's records through a raw pointer, so the vector must not be
    // resized or destroyed while it is in use. A time step of 30 gives a minute column, one of
    // exactly 60 does not.
    auto statistic = std::make_unique<zonalstatistic>(*log, relCellArea, nrows, ncols, records.data(), count, code,
                                                      precision, path, outputDirectory, outputListLength, outputList,
                                                      timeStep < kMinuteColumnBelow);
    statistic->WriteHeader(name, text, statisticsRegistry, statisticsRegistryCapacity);
    return statistic;
}
