// The soil model's glacier and lake cells: which subbasins hold ice, the
// soil cells' share of each subbasin's weight (the saturated zone lies under
// the soil cells only) and the lake cells whose lake the routing models.
#include "topmodel/bodenmod.h"

#include <algorithm>

#include "frame/grid_names.h"
#include "frame/diag_stream.h"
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

// A lake cell of a code no lake of the routing models holds no pond: what
// the evapotranspiration and the snow would take from one or add to it no
// model keeps. Its pond grids are set to 0 (one WARNING counts the cells
// that held one) and its water input runs off.
void bodenmodellklasse::SetRoutedLakes(const std::vector<int>& codes)
{
    const int storage = FindGrid(gridname::kPondingStorage, false);
    double** ponds[2] = {pondingTop, storage > 0 ? (*gridTable)[storage].data : nullptr};
    lakePond = ponds[1] != nullptr ? ponds[1] : ponds[0];
    long emptied = 0;
    for (Cell& cell : cells) {
        const int r = cell.row;
        const int c = cell.column;
        if (!IsLakeCell(r, c)) continue;
        const int code = static_cast<int>(lakeCodes[r][c]);
        cell.routedLake = std::find(codes.begin(), codes.end(), code) != codes.end();
        if (cell.routedLake) continue;
        bool held = false;
        for (double** pond : ponds) {
            if (pond == nullptr || pond[r][c] == nodata) continue;
            held = held || pond[r][c] > 0.0;
            pond[r][c] = 0.0;
        }
        if (held) ++emptied;
    }
    if (emptied > 0 && log != nullptr) {
        *log << "WARNING: " << moduleName << ": " << emptied << " lake cells of codes without a lake of the routing "
             << "held a pond; it is set to 0 and their water input runs off as direct runoff" << kEndEntry;
    }
}
