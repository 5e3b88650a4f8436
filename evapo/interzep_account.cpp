// The interception model's water account (part "interception"): what a
// cell books after its step and what the storages and crowns hold.
#include <span>

#include "evapo/interzep.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/parallel.h"
#include "frame/water_account.h"

// One cell that is not all glacier, after its step. The glacier share
// passes the input on; the open share holds, evaporates and lets fall
// through what its crowns and storages say (the tracers see the cell so
// too). Beside dynamic glaciers after the snow only the open share takes
// water.
void interzeptionsmodellklasse::BookCell(int row, int column, std::span<const interception::LayerCell> cells)
{
    bool whole = false;
    const double h = GlacierShare(row, column, whole);
    const double open = interception::OpenShare(h);
    const interception::LayerCell& total = cells[0];
    const double input = waterInput[row][column];
    double given = interception::BlendGlacierValue(interception::BlendedGrid::CellThroughfall, h, input,
                                                   total.throughfall);
    if (openShareInput) {
        // The input and the throughfall are the open share's, booked over
        // it as the snow gives and the soil takes them (the sliver the
        // blend empties passes its input on). The snow's step gave its
        // outflow over the share the step started from, which the yearly
        // update may have moved since: the step's flows are booked over
        // that share, and the next hold books what the move buried or freed
        // of the storages.
        const double stepShare = stepShares.empty() ? h : stepShares[OpenShareIndex(row, column)];
        const double w = 1.0 - stepShare;
        book->Add(WaterFlow::kReceived, row, column, w * input);
        book->Add(WaterFlow::kGiven, row, column, w * (open > 0.0 ? total.throughfall : input));
        const double stepOpen = open > 0.0 ? interception::OpenShare(stepShare) : 0.0;
        book->Add(WaterFlow::kEvaporated, row, column, stepOpen * total.evaporation);
        return;
    }
    book->Add(inputEntered ? WaterFlow::kEntered : WaterFlow::kReceived, row, column, input);
    double evaporated = total.evaporation;
    if (snowCanopy) {
        // The crowns' snow is given to the snow model, or in the throughfall.
        if (!CrownSnowFallsThrough()) given += open * canopy[kCanopyUnloadSolid].grid[row][column];
        evaporated += canopy[kCanopySublimation].grid[row][column];
    }
    book->Add(WaterFlow::kGiven, row, column, given);
    book->Add(WaterFlow::kEvaporated, row, column, open * evaporated);
}

void interzeptionsmodellklasse::SetWaterAccount(WaterAccount* account)
{
    InterceptionContract::SetWaterAccount(account);
    book = IsActive() && account != nullptr ? account->Find(waterpart::kInterception) : nullptr;
    // The precipitation enters the basin here when this model takes it
    // first: not the snow cover's outflow, and not what irrigation, which
    // adds its water to the precipitation grid, passes on.
    const int precipitation = book != nullptr ? FindGrid(inputname::kPrecipitation, false) : 0;
    const bool takesPrecipitation = precipitation > 0 && waterInput == (*gridTable)[precipitation].data;
    inputEntered = takesPrecipitation && PrecipitationGridFlow(*account) == WaterFlow::kEntered;
    // Dynamic glaciers move the open share once a year.
    if (book != nullptr && FindGrid(gridname::kGlacierizedCellsOld, false) > 0) book->TrackShares();
    stepShares.clear();
    if (book != nullptr && openShareInput) {
        stepShares.assign(static_cast<size_t>(nrows + 1) * static_cast<size_t>(ncols + 1), 0.0);
    }
}

// The storages (over each layer's share of the cell with ArcVeg) and the
// crowns' snow of the open share; under a dynamic glacier those its yearly
// update buries or frees (a whole glacier keeps the cell's storages as
// they were).
void interzeptionsmodellklasse::HoldWater()
{
    if (book == nullptr) return;
    const bool shares = book->TracksShares();
    ParallelRowExtents(firstRow, lastRow, rowExtents, [&](int row, int firstColumn, int lastColumn) {
        for (int column = firstColumn; column <= lastColumn; ++column) {
            if (!IsModuleCell(row, column)) continue;
            bool whole = false;
            const double h = GlacierShare(row, column, whole);
            const double open = interception::OpenShare(h);
            // The share the next step's snow starts from.
            if (!stepShares.empty()) stepShares[OpenShareIndex(row, column)] = h;
            double held = 0.0;
            if (open > 0.0 || shares) {
                for (int l = 1; l <= layerCount; ++l) {
                    const Layer& layer = layers[static_cast<size_t>(l)];
                    const double u = arcVegSwitch > 0 ? layer.arcVegFraction[row][column] : 1.0;
                    held += u * layer.outputs[kStorage].grid[row][column];
                }
                if (snowCanopy) held += canopy[kCanopyLoad].grid[row][column];
                if (shares) book->HoldShare(row, row, column, open, held);
                held = open > 0.0 ? held * open : 0.0;
            }
            book->Hold(row, column, held);
        }
    });
}
