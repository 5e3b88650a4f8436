// The soil model's glacier and lake cells: which subbasins hold ice, the
// soil cells' share of each subbasin's weight (the saturated zone lies under
// the soil cells only) and the lake cells whose lake the routing models.
#include "topmodel/bodenmod.h"

#include <algorithm>
#include <string>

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

// Beside a dynamic glacier of share h the snow cover (and the interception
// after it) hands on the water of the cell's open share 1 - h [mm over that
// share]; the glacier part's melt runs off through the glacier storages. The
// soil is the whole cell's, as the real evapotranspiration takes it: it takes
// (1 - h) times the input, none on a cell all glacier. The snow cover's
// outflow, and the throughfall of the interception after the snow that took
// it, is of the extent the snow's step started from: the yearly update ends
// the snow's step before the interception's and the soil's.
double bodenmodellklasse::InputShare(int row, int column) const
{
    if (glacierShares == nullptr) return 1.0;
    const double h = outflowShares.empty()
                         ? glacierShares[row][column]
                         : outflowShares[static_cast<std::size_t>(row) * static_cast<std::size_t>(ncols + 1) +
                                         static_cast<std::size_t>(column)];
    return h > 0.0 ? (h < 1.0 ? 1.0 - h : 0.0) : 1.0;
}

// The snow model exists when the water input is bound. Only dynamic glaciers
// keep their former extent beside GlacierizedCells; without them that grid
// is no glacier (and the precipitation itself falls on the whole cell).
void bodenmodellklasse::BindDynamicGlaciers()
{
    const int glaciers = FindGrid(gridname::kGlacierizedCells, false);
    const int precipitation = FindGrid(inputname::kPrecipitation, false);
    if (glaciers <= 0 || FindGrid(gridname::kGlacierizedCellsOld, false) <= 0) return;
    if (precipitation > 0 && (*gridTable)[precipitation].data == waterInput) return;
    glacierShares = (*gridTable)[glaciers].data;
    const int outflow = FindGrid(gridname::kSnowcoverOutflow, false);
    const int throughfall = interceptionFirst ? 0 : FindGrid(std::string(gridname::kThroughfall) + "0", false);
    const auto isInput = [&](int index) { return index > 0 && (*gridTable)[index].data == waterInput; };
    if (outflow > 0 && (isInput(outflow) || isInput(throughfall))) {
        outflowShares.assign(static_cast<std::size_t>(nrows + 1) * static_cast<std::size_t>(ncols + 1), 0.0);
        KeepOutflowShares();
    }
    // Their runoff reaches the soil model per subbasin whether or not an
    // ice_firn grid names ice cells there, and the yearly update may carry a
    // glacier into any subbasin: every subbasin takes its glacier runoff (0
    // where no glacier lies). The ice cells of ice_firn stay cells without soil.
    const std::size_t n = static_cast<std::size_t>(ranking.zoneCount);
    if (state.glacier.empty()) {
        state.iceShare.assign(n + 1, 0.0);
        state.glacierRunoff.assign(n + 1, 0.0);
    }
    state.glacier.assign(n + 1, 1);
    state.glacier[0] = 0;
}

void bodenmodellklasse::KeepOutflowShares()
{
    if (outflowShares.empty()) return;
    const std::size_t columns = static_cast<std::size_t>(ncols + 1);
    for (const Cell& cell : cells) {
        const std::size_t at = static_cast<std::size_t>(cell.row) * columns + static_cast<std::size_t>(cell.column);
        outflowShares[at] = glacierShares[cell.row][cell.column];
    }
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
