// The optional grids derived from the soil profile of every cell (field
// capacity and relative root-zone moisture, unsatzone/field_capacity.h).
#include <algorithm>
#include <string>

#include "frame/parallel.h"
#include "unsatzone/unsatzon.h"

namespace {

constexpr const char* kMinFieldCapacity = "minFieldCapacity_mm";
constexpr const char* kMaxFieldCapacity = "maxFieldCapacity_mm";
constexpr const char* kUsableFieldCapacity = "usableFieldCapacity_mm";
constexpr const char* kUsableFieldCapacityPercent = "usableFieldCapacity_perc";
constexpr const char* kRelativeRootZoneMoisture = "SB_1_REL_grid";

}  // namespace

// ------------------------------------------------------------ derived grids

void unsatzonmodellklasse::BindFieldCapacityGrids()
{
    const char* names[] = {kMinFieldCapacity, kMaxFieldCapacity, kUsableFieldCapacity, kUsableFieldCapacityPercent};
    double** grids[4] = {};
    for (int i = 0; i < 4; ++i) {
        const int index = FindGrid(names[i], false);
        if (index <= 0) return;
        grids[i] = (*gridTable)[index].data;
    }
    fieldCapacityGrids = {grids[0], grids[1], grids[2], grids[3]};
    fieldCapacityTable = unsatkernels::FieldCapacityTable(soilTable, layerCount);
    UpdateFieldCapacityGrids();
}

double unsatzonmodellklasse::LargestRootDepth(int row, int column) const
{
    double R = 0.0;
    for (int i = 1; i <= landuseLayerCount; ++i) {
        double** grid = layerGrids[static_cast<std::size_t>(i)].rootDepth;
        if (grid != nullptr) R = std::max(R, grid[row][column]);
    }
    return R;
}

void unsatzonmodellklasse::UpdateFieldCapacityGrids()
{
    if (!fieldCapacityGrids) return;
    const DerivedGrids& g = *fieldCapacityGrids;
    const int L = layerCount;
    ParallelRows(1, nrows, LoopWork{static_cast<std::int64_t>(nrows) * ncols}, [&](int row) {
        for (int column = 1; column <= ncols; ++column) {
            unsatkernels::FieldCapacityValues v;
            if (IsDomainCell(row, column)) {
                const int entry = static_cast<int>(soilTypes[row][column]);
                v = unsatkernels::FieldCapacityOfCell(soilTable[entry], fieldCapacityTable.Of(entry), L,
                                                      theta[row][column], LargestRootDepth(row, column), nodata);
            } else {
                v.minimum = v.maximum = v.usable = v.usablePercent = nodata;
            }
            g.minimum[row][column] = v.minimum;
            g.maximum[row][column] = v.maximum;
            g.usable[row][column] = v.usable;
            g.usablePercent[row][column] = v.usablePercent;
        }
    });
}

void unsatzonmodellklasse::BindRelSoilMoistureGrid()
{
    const int index = FindGrid(kRelativeRootZoneMoisture, false);
    if (index <= 0) return;
    relativeMoistureGrid = (*gridTable)[index].data;
    UpdateRelSoilMoistureGrid();
}

void unsatzonmodellklasse::UpdateRelSoilMoistureGrid()
{
    if (relativeMoistureGrid == nullptr || rootZoneTheta == nullptr) return;
    const int L = layerCount;
    ParallelRows(1, nrows, LoopWork{static_cast<std::int64_t>(nrows) * ncols}, [&](int row) {
        for (int column = 1; column <= ncols; ++column) {
            double value = nodata;
            if (IsDomainCell(row, column)) {
                const int entry = static_cast<int>(soilTypes[row][column]);
                value = unsatkernels::RelativeRootZoneMoisture(soilTable[entry], L, rootZoneTheta[row][column],
                                                               LargestRootDepth(row, column), nodata);
            }
            relativeMoistureGrid[row][column] = value;
        }
    });
}
