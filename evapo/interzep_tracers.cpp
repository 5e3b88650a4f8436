// The interception's tracers in the crowns' snow and in the storages of a
// cell, and what the model reports of their mass (evapo/interzep.h).
#include "evapo/interzep.h"

#include <cmath>
#include <string>
#include <vector>

#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/parallel.h"

// The snow in the crowns holds each tracer (carried to a continued run);
// the snow leaving them takes its value to the snow model, or without one
// into the throughfall's.
void interzeptionsmodellklasse::RegisterCanopyTracers()
{
    canopyTracer.assign(static_cast<size_t>(tracerCount) + 1, nullptr);
    unloadConcentration.assign(static_cast<size_t>(tracerCount) + 1, nullptr);
    for (int t = 1; t <= tracerCount; ++t) {
        const std::string held = "_CONC_CANOPY_" + std::to_string(t) + "_";
        const OwnedGrid store = StartGrid({held, held, 0}, true);
        (*gridTable)[store.index].carried = true;
        canopyTracer[static_cast<size_t>(t)] = store.data;
        const std::string unload = gridname::kCanopyUnloadConcentration + std::to_string(t) + "_";
        unloadConcentration[static_cast<size_t>(t)] = StartGrid({unload, unload, 0}, true).data;
    }
}

// The tracers of one cell through the canopy's snow (`loadBefore` its load
// at the start) and the fill of its open part; the mass booked in the
// cell's row. The snow leaving the crowns goes to the snow model.
void interzeptionsmodellklasse::CarryTracers(int row, int column, const interception::FillRecord& fill, double share,
                                             double loadBefore)
{
    const double volume = CubicMetresPerMm(relCellArea != nullptr ? relCellArea[row][column] : 1.0, cellsize);
    const double cellInput = waterInput[row][column];
    const double open = interception::OpenShare(share);
    const bool crowns = snowCanopy && open > 0.0;
    // Beside dynamic glaciers after the snow the input and the throughfall
    // are the open share's own water; the snow's and the soil's tracers
    // stand for the whole cell over it, so the open share's storages do
    // too, and nothing passes over the glacier share.
    const double tracerShare = openShareInput && open > 0.0 ? 0.0 : share;
    const double unloaded = crowns ? canopy[kCanopyUnloadSolid].grid[row][column] : 0.0;
    for (int t = 1; t <= tracerCount; ++t) {
        const auto i = static_cast<size_t>(t);
        TracerState& state = tracerStates[i];
        const double concentration = tracerInput[i][row][column];
        double below = concentration;
        interception::TracerBook canopyBook;
        if (crowns) {
            below = interception::CarryCanopyTracer(tracerRules[i], cellInput, concentration, loadBefore,
                                                    canopy[kCanopyLoad].grid[row][column], fill.input + unloaded,
                                                    canopyTracer[i][row][column], canopyBook);
        }
        if (snowCanopy) unloadConcentration[i][row][column] = crowns ? below : 0.0;
        interception::TracerCell tracer{state.storage[row][column], below, 0.0};
        const interception::TracerBook book =
            interception::CarryCellTracer(tracerRules[i], fill, cellInput, concentration, tracerShare, tracer);
        if (CrownSnowFallsThrough() && unloaded > 0.0) {
            // The crowns' snow in the throughfall, at the value it left them
            // with.
            const double water = interception::BlendGlacierValue(interception::BlendedGrid::CellThroughfall, share,
                                                                  cellInput, fill.throughfall) +
                                 open * unloaded;
            tracer.flux = (book.given + open * unloaded * below) / water;
        }
        state.storage[row][column] = tracer.storage;
        state.flux[row][column] = tracer.flux;
        TracerMass& mass = massRows.At(t, row);
        (tracerFromOutside[i] ? mass.entered : mass.received) += book.in * volume;
        mass.given += (book.given + open * unloaded * below) * volume;
        mass.evaporated += (book.evaporated + open * canopyBook.evaporated) * volume;
        mass.decayed += (book.decayed + open * canopyBook.decayed) * volume;
    }
}

// The share of a cell whose stores the report holds: the open share, all
// of the cell where the open share takes the cell's input.
double interzeptionsmodellklasse::ReportedOpenShare(int row, int column) const
{
    bool whole = false;
    const double open = interception::OpenShare(GlacierShare(row, column, whole));
    return openShareInput && open > 0.0 ? 1.0 : open;  // as CarryTracers books them
}

size_t interzeptionsmodellklasse::OpenShareIndex(int row, int column) const
{
    return static_cast<size_t>(row) * static_cast<size_t>(ncols + 1) + static_cast<size_t>(column);
}

// The first report starts from the shares the run starts with: a run
// continued from its own state right before the yearly glacier update books
// what the update buries and frees, as the unbroken run does. The extent
// the state holds is the one the unbroken run's last report saw.
void interzeptionsmodellklasse::StartTracerMass()
{
    if (!IsActive() || tracerOpen.empty()) return;
    for (int t = 1; t <= tracerCount; ++t) {
        std::vector<double>& lastOpen = tracerOpen[static_cast<size_t>(t)];
        ForRowExtents(firstRow, lastRow, rowExtents, [&](int row, int first, int last) {
            for (int column = first; column <= last; ++column) {
                if ((zoneGrid != nullptr && zoneGrid[row][column] == nodata) || !IsModuleCell(row, column)) continue;
                lastOpen[OpenShareIndex(row, column)] = ReportedOpenShare(row, column);
            }
        });
    }
}

TracerMass interzeptionsmodellklasse::ReportTracerMass(int tracer)
{
    if (tracer < 1 || tracer > tracerCount || massRows.Empty()) return {};
    TracerMass reported;
    massRows.Drain(tracer, reported);
    // What the stores hold: the open part of each cell.
    const interception::TracerRule& rule = tracerRules[static_cast<size_t>(tracer)];
    double** tracerStorage = tracerStates[static_cast<size_t>(tracer)].storage.rows();
    double** water = layers[layerCount == 1 ? 1 : 0].outputs[kStorage].grid;
    std::vector<double>& lastOpen = tracerOpen[static_cast<size_t>(tracer)];
    ForRowExtents(firstRow, lastRow, rowExtents, [&](int row, int first, int last) {
        for (int column = first; column <= last; ++column) {
            if ((zoneGrid != nullptr && zoneGrid[row][column] == nodata) || !IsModuleCell(row, column)) continue;
            const double open = ReportedOpenShare(row, column);
            double amount = rule.evaporating ? tracerStorage[row][column] * water[row][column]
                                             : tracerStorage[row][column];
            if (snowCanopy) {
                const double c = canopyTracer[static_cast<size_t>(tracer)][row][column];
                amount += rule.evaporating ? c * canopy[kCanopyLoad].grid[row][column] : c;
            }
            const double volume =
                CubicMetresPerMm(relCellArea != nullptr ? relCellArea[row][column] : 1.0, cellsize);
            // The yearly update of dynamic glaciers moved the open share
            // since the last report: what it buried of the stores left the
            // basin (no store holds it in the ice), what it freed entered.
            double& before = lastOpen[OpenShareIndex(row, column)];
            if (before >= 0.0 && open != before) {
                const double change = (open - before) * amount * volume;
                (change > 0.0 ? reported.entered : reported.left) += std::abs(change);
            }
            before = open;
            reported.held += open * amount * volume;
        }
    });
    return reported;
}
