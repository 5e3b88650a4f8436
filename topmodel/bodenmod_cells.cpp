// The soil model's glacier and lake cells: which subbasins hold ice, the
// soil cells' share of each subbasin's weight (the saturated zone lies under
// the soil cells only) and the lake cells whose lake the routing models.
#include "topmodel/bodenmod.h"

#include <algorithm>

#include "frame/grid_names.h"
#include "frame/grid_table.h"

void bodenmodellklasse::MarkGlacierSubbasins()
{
    const int index = FindGrid(gridname::kIceFirn, false);
    if (index <= 0) return;
    iceFirn = (*gridTable)[index].data;
    const std::size_t n = static_cast<std::size_t>(ranking.zoneCount);
    state.glacier.assign(n + 1, 0);
    state.iceShare.assign(n + 1, 0.0);
    state.glacierRunoff.assign(n + 1, 0.0);
    std::vector<double> weights(n + 1, 0.0);
    for (const Cell& cell : cells) {
        const std::size_t s = static_cast<std::size_t>(cell.rank);
        const double w = Weight(cell.row, cell.column);
        weights[s] += w;
        if (iceFirn[cell.row][cell.column] > 0.0) {
            state.glacier[s] = 1;
            state.iceShare[s] += w;
        }
    }
    for (std::size_t s = 1; s <= n; ++s) {
        if (weights[s] > 0.0) state.iceShare[s] /= weights[s];
    }
    // The start's total, as the step finds it when no snow model wrote.
}

void bodenmodellklasse::MeasureSoilShares()
{
    const std::size_t n = static_cast<std::size_t>(ranking.zoneCount);
    soilWeights.assign(n + 1, 0.0);
    subbasinWeights.assign(n + 1, 0.0);
    std::vector<double>& weights = subbasinWeights;
    for (const Cell& cell : cells) {
        const std::size_t s = static_cast<std::size_t>(cell.rank);
        const double w = Weight(cell.row, cell.column);
        weights[s] += w;
        if (IsSoilCell(cell.row, cell.column)) {
            soilWeights[s] += w;
        } else {
            withNonSoilCells = true;
        }
    }
    // Exactly 1 where every cell is a soil cell.
    state.soilShare.assign(n + 1, 1.0);
    for (std::size_t s = 1; s <= n; ++s) {
        if (soilWeights[s] != weights[s]) state.soilShare[s] = weights[s] > 0.0 ? soilWeights[s] / weights[s] : 0.0;
    }
}

void bodenmodellklasse::SetRoutedLakes(const std::vector<int>& codes)
{
    for (Cell& cell : cells) {
        if (!IsLakeCell(cell.row, cell.column)) continue;
        const int code = static_cast<int>(lakeCodes[cell.row][cell.column]);
        cell.routedLake = std::find(codes.begin(), codes.end(), code) != codes.end();
    }
}
