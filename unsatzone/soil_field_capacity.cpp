/*
 * Fills optional result grids from the soil profile and root depth of each cell. Init looks the
 * grids up by name, keeps pointers to those it finds and fills them at once; Update repeats the
 * filling from the current water contents. The two sets are independent, and a null pointer marks
 * a set as not bound. Because the setup holds pointers to the water contents, not copies, those
 * arrays must stay in place between calls.
 */
#include "unsatzone/soil_field_capacity.h"

#include <algorithm>

#include "frame/grid_table.h"
#include "frame/parallel.h"

namespace {

constexpr const char* kMinFieldCapacity = "minFieldCapacity_mm";
constexpr const char* kMaxFieldCapacity = "maxFieldCapacity_mm";
constexpr const char* kUsableFieldCapacity = "usableFieldCapacity_mm";
constexpr const char* kUsableFieldCapacityPercent = "usableFieldCapacity_perc";
constexpr const char* kRelativeRootZoneMoisture = "SB_1_REL_grid";

}  // namespace

void SoilFieldCapacity::Init(const SoilCells& cells, const Setup& setup)
{
    setup_ = setup;
    const GridTable& table = *model_.GetGridTable();
    const char* names[] = {kMinFieldCapacity, kMaxFieldCapacity, kUsableFieldCapacity, kUsableFieldCapacityPercent};
    double** grids[4] = {};
    bool all = true;
    // Stops at the first missing name, and the four pointers are stored only if all were found.
    // That is why a test of `minimum` alone later stands for the whole set.
    for (int i = 0; i < 4 && all; ++i) {
        const int index = model_.FindGrid(names[i], false);
        all = index > 0;
        if (all) grids[i] = table[index].data;
    }
    if (all) {
        fieldCapacity_ = {grids[0], grids[1], grids[2], grids[3]};
        // Must be built before the first filling, which reads the table for each domain cell.
        table_ = unsatkernels::FieldCapacityTable(cells.soilTable, cells.soilEntries, setup.layers);
        UpdateFieldCapacity(cells);
    }
    if (const int index = model_.FindGrid(kRelativeRootZoneMoisture, false); index > 0) {
        relativeMoisture_ = table[index].data;
        UpdateRelativeMoisture(cells);
    }
}

void SoilFieldCapacity::Update(const SoilCells& cells)
{
    UpdateFieldCapacity(cells);
    UpdateRelativeMoisture(cells);
}

// Starts from 0, so a negative nodata value never wins: depths 0.3, -9999 and 1.2 give 1.2, and a
// cell without roots gives 0. Element 0 is skipped because layers count from 1.
double SoilFieldCapacity::LargestRootDepth(int row, int column) const
{
    const std::vector<LanduseLayerGrids>& layers = *setup_.landuseLayers;
    double R = 0.0;
    for (std::size_t i = 1; i < layers.size(); ++i) {
        double** grid = layers[i].rootDepth;
        if (grid != nullptr) R = std::max(R, grid[row][column]);
    }
    return R;
}

void SoilFieldCapacity::UpdateFieldCapacity(const SoilCells& cells)
{
    if (fieldCapacity_.minimum == nullptr) return;
    const Grids& g = fieldCapacity_;
    const int L = setup_.layers;
    const int ncols = cells.ncols;
    // Each row writes only its own cells, so rows can run in parallel. The cast comes before the
    // product because, for example, 50000 x 50000 cells exceed a 32-bit int.
    ParallelRows(1, cells.nrows, LoopWork{static_cast<std::int64_t>(cells.nrows) * ncols}, [&](int row) {
        for (int column = 1; column <= ncols; ++column) {
            unsatkernels::FieldCapacityValues v;
            if (cells.Contains(row, column)) {
                // The soil code indexes both tables directly, so it must be an entry from 1 to
                // soilEntries.
                const int entry = static_cast<int>(cells.soilTypes[row][column]);
                v = unsatkernels::FieldCapacityOfCell(cells.soilTable[entry], table_.Of(entry), L,
                                                      setup_.theta[row][column], LargestRootDepth(row, column),
                                                      cells.nodata);
            } else {
                v.minimum = v.maximum = v.usable = v.usablePercent = cells.nodata;
            }
            g.minimum[row][column] = v.minimum;
            g.maximum[row][column] = v.maximum;
            g.usable[row][column] = v.usable;
            g.usablePercent[row][column] = v.usablePercent;
        }
    });
}

void SoilFieldCapacity::UpdateRelativeMoisture(const SoilCells& cells)
{
    // Without the root-zone contents the grid keeps what it held.
    if (relativeMoisture_ == nullptr || setup_.rootZoneTheta == nullptr) return;
    const int L = setup_.layers;
    const int ncols = cells.ncols;
    ParallelRows(1, cells.nrows, LoopWork{static_cast<std::int64_t>(cells.nrows) * ncols}, [&](int row) {
        for (int column = 1; column <= ncols; ++column) {
            // Cells outside the domain keep this nodata start value and overwrite whatever the
            // grid held there.
            double value = cells.nodata;
            if (cells.Contains(row, column)) {
                const int entry = static_cast<int>(cells.soilTypes[row][column]);
                value = unsatkernels::RelativeRootZoneMoisture(cells.soilTable[entry], L,
                                                               setup_.rootZoneTheta[row][column],
                                                               LargestRootDepth(row, column), cells.nodata);
            }
            relativeMoisture_[row][column] = value;
        }
    });
}
