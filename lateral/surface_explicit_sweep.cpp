/*
 * Sweeps the own cells of the surface grid row by row: a cell gets its slope and outflow split,
 * starts its velocities, waits while its batch iterates, and is then finished with its flows and
 * an optional outflow limit. Step and SweepRow both lead to SweepCells, but only Step can fill the
 * terrain store. Sub-step 0 of a routing call has to go through Step, because later sub-steps of
 * the two terrain-only methods read what it kept. Results go into the grids passed in, which
 * GatherInflows and CalcMaxSubTimeStep read after the sweep.
 */
#include "lateral/surface_explicit_sweep.h"

#include <algorithm>
#include <cmath>

#include "frame/parallel.h"
#include "frame/teilmod.h"
#include "tables/landuse_table.h"

// The per-cell operations live in this file with Step, so its calls of them
// stay inlinable.

void SurfaceExplicitSweep::Step(const Grids& g, int i, int e, double limitStep)
{
    const SurfaceCells& cells = g.cells;
    const bool terrainOnly = TerrainOnly(g.terrain.method);
    if (i == 0) {
        // Drops what an earlier routing call kept, since terrain, zones and rivers are constant
        // only within one call.
        stored_ = false;
        if (terrainOnly) {
            // Every own cell is written below; the size follows the grid.
            stride_ = static_cast<size_t>(g.terrain.ncols) + 1;
            // The extra row and column let the 1-based indices be used directly: with 100 columns
            // the stride is 101, and cell (2, 3) lies at 2 * 101 + 3 = 205.
            terrain_.resize(stride_ * (static_cast<size_t>(g.terrain.nrows) + 1));
        }
    }
    const bool fromStore = terrainOnly && stored_ && i > 0;
    const bool keep = terrainOnly && i == 0;
    // Rows may run at the same time, so a cell may write only its own grid places and its own
    // store entry. The store is sized before this loop because a resize inside it would move
    // entries other threads are using.
    ParallelRowExtents(cells.firstRow, cells.lastRow, cells.extents, [&](int r, int first, int last) {
        SweepCells(g, r, first, last, i, e, fromStore, keep, limitStep);
    });
    // Set only after the loop, when the entries of all own cells are filled.
    if (keep) stored_ = true;
}

// Never fills the store. If stored_ is false or the method needs water levels, the slopes are
// computed afresh.
void SurfaceExplicitSweep::SweepRow(const Grids& g, int r, int first, int last, int i, int e, double limitStep)
{
    SweepCells(g, r, first, last, i, e, TerrainOnly(g.terrain.method) && stored_, false, limitStep);
}

void SurfaceExplicitSweep::SweepCells(const Grids& g, int r, int first, int last, int i, int e, bool fromStore,
                                      bool keep, double limitStep)
{
    // A cell's flows depend on no other cell's, so the cells of a batch
    // each set their split and start their velocities, the batch's velocity
    // iterations run side by side, and then each cell ends as it would
    // alone.
    const SurfaceCells& cells = g.cells;
    PendingCell batch[kBatchCells];
    // Room for eight directions in each of the batch's cells, so the job list cannot outgrow the
    // array as long as a cell adds at most 8.
    surfrout::VelocityJob* jobs[kBatchCells * 8];
    int pending = 0;
    int jobCount = 0;
    // Iterates the collected jobs first, then finishes the cells in column order and empties the
    // batch. Both counters must be reset together, or old jobs would be iterated again for reused
    // slots.
    const auto finish = [&] {
        surfrout::IterateVelocities(g.hydraulics, jobs, jobCount);
        for (int k = 0; k < pending; ++k) {
            PendingCell& cell = batch[k];
            FinishCell(g, r, cell.c, cell.velocities, cell.vegetation, limitStep);
        }
        pending = 0;
        jobCount = 0;
    };
    for (int c = first; c <= last; ++c) {
        if (!cells.Contains(r, c)) continue;
        PendingCell& cell = batch[pending];
        cell.c = c;
        SweepCell(g, r, c, i, e, fromStore, keep, cell);
        // A cell with nothing to iterate is finished at once. As pending is not raised, the next
        // cell takes over the same slot.
        if (cell.velocities.iterates == 0) {
            FinishCell(g, r, c, cell.velocities, cell.vegetation, limitStep);
            continue;
        }
        jobCount += surfrout::WaitingJobs(cell.velocities, jobs + jobCount);
        if (++pending == kBatchCells) finish();
    }
    // The last batch of a row is usually not full; without this call its cells would keep
    // unfinished velocities and flows.
    if (pending > 0) finish();
}

void SurfaceExplicitSweep::SweepCell(const Grids& g, int r, int c, int i, int e, bool fromStore, bool keep,
                                     PendingCell& pending)
{
    if (fromStore) {
        const TerrainCell& cell = StoredCell(r, c);
        if (cell.fixedSplit) {
            StoredFlowWeights(g, r, c, cell);
            BeginVelocities(g, r, c, i, e, surfrout::kInteriorCell, pending);
            return;
        }
        // CalcFlowWeights may change the type, so it gets a copy and the stored type stays as the
        // slope calculation gave it.
        int type = cell.slope.type;
        CalcFlowWeights(g, r, c, type, i, cell.slope.slope, cell.slope.direction);
        BeginVelocities(g, r, c, i, e, type, pending);
        return;
    }
    const surfrout::SlopeResult slope = CalcSlopes(g, r, c);
    int type = slope.type;
    CalcFlowWeights(g, r, c, type, i, slope.slope, slope.direction);
    if (keep) {
        TerrainCell& cell = StoredCell(r, c);
        cell.slope = slope;
        // The split is fixed only if the cell was interior before and after CalcFlowWeights and
        // has a slope. Otherwise only the slope is reused and the weights are computed again on
        // each sub-step.
        cell.fixedSplit =
            slope.type == surfrout::kInteriorCell && slope.slope != 0.0 && type == surfrout::kInteriorCell;
        if (cell.fixedSplit) {
            const double* weights = g.weights[r][c];
            for (int d = 1; d <= 8; ++d) cell.weights[d] = weights[d];
            cell.main = static_cast<int>(g.mainDirection[r][c]);
        }
    }
    BeginVelocities(g, r, c, i, e, type, pending);
}

// Puts the kept split back into the grids and refreshes the water level, which changes with the
// storage even though the split does not.
void SurfaceExplicitSweep::StoredFlowWeights(const Grids& g, int r, int c, const TerrainCell& cell)
{
    double* weights = g.weights[r][c];
    int settled = 0;
    for (int d = 1; d <= 8; ++d) {
        // Compares with the weight still in the grid, so this must come before the overwrite on
        // the next line. If six of the eight weights moved by no more than kSettledWeight,
        // weights[0] becomes 6.
        settled += std::fabs(cell.weights[d] - weights[d]) <= surfrout::kSettledWeight ? 1 : 0;
        weights[d] = cell.weights[d];
    }
    weights[0] = settled;
    double* velocity = g.velocities[r][c];
    velocity[0] = cell.main;
    g.mainDirection[r][c] = cell.main;
    // Storage is in mm and elevation in m: 50 mm on ground at 120 m gives a level of 120.05 m.
    velocity[9] = g.surfaceStorage[r][c] / 1000.0 + g.elevation[r][c];
}

surfrout::SlopeResult SurfaceExplicitSweep::CalcSlopes(const Grids& g, int r, int c)
{
    return surfrout::CalcSlopes(g.terrain, r, c);
}

void SurfaceExplicitSweep::CalcFlowWeights(const Grids& g, int r, int c, int& type, int i, double slope,
                                           double direction)
{
    // River cells keep their weights, main direction and level untouched here.
    if (type == surfrout::kRiverCell) return;
    const int main = surfrout::CalcFlowWeights(g.terrain, r, c, type, i, slope, direction, g.weights[r][c]);
    double* velocity = g.velocities[r][c];
    velocity[0] = main;
    g.mainDirection[r][c] = main;
    velocity[9] = g.surfaceStorage[r][c] / 1000.0 + g.elevation[r][c];
}

// Does for a single cell what SweepCells does for a batch, without an outflow limit because
// limitStep is 0.
void SurfaceExplicitSweep::CalcVelocities(const Grids& g, int r, int c, int i, int e, int type)
{
    PendingCell cell;
    BeginVelocities(g, r, c, i, e, type, cell);
    surfrout::VelocityJob* jobs[8];
    // WaitingJobs fills the array while the arguments are evaluated, so the list is complete when
    // the iteration starts. The cell must outlive the call, as it is finished from the same
    // velocities.
    surfrout::IterateVelocities(g.hydraulics, jobs, surfrout::WaitingJobs(cell.velocities, jobs));
    FinishCell(g, r, c, cell.velocities, cell.vegetation, 0.0);
}

void SurfaceExplicitSweep::BeginVelocities(const Grids& g, int r, int c, int i, int e, int type, PendingCell& cell)
{
    double* weights = g.weights[r][c];
    // Kept velocities need no vegetation: its lookups for the call's date
    // were made (and would have stopped the run) on sub-step 0.
    const bool reuse = surfrout::ReusesVelocities(g.hydraulics.method, weights, i, e);
    surfrout::CellVegetation& veg = cell.vegetation;
    // Pending slots are reused, so values of the previous cell have to be cleared. They would
    // otherwise survive in a cell without a table entry, or in fields that the cultivation
    // branches below skip.
    veg = surfrout::CellVegetation{};
    // LanduseOf, with the layer it finds kept for the lookups.
    const int layer = reuse ? 0 : LanduseLayerOf(g.landuseLayers, *g.landuse, g.cells.nodata, r, c);
    const LanduseTableEntry* entry = nullptr;
    if (g.landuseTable != nullptr && layer != 0) {
        const int index = static_cast<int>((*g.landuse)[static_cast<size_t>(layer)][r][c]);
        if (index >= 1 && index <= g.landuseTable[0].code) entry = &g.landuseTable[index];
    }
    if (entry != nullptr) {
        const int day = static_cast<int>(g.date.day);
        const int month = static_cast<int>(g.date.month);
        const int year = static_cast<int>(g.date.year);
        const double z = g.elevation[r][c];
        veg.cultivation = entry->GetCultivation();
        veg.strickler = entry->GetK_ST();
        // Residue cover is looked up for cultivation 1 and 2, the stem diameter for 2 alone; in
        // other cases the defaults remain.
        if (veg.cultivation == 1 || veg.cultivation == 2) {
            veg.residueCover = entry->GetResidueCoverage(g.log, day, month, year, layer, z, r, c);
        }
        if (veg.cultivation == 2) veg.stemDiameter = entry->GetStemDiameter(g.log, day, month, year, layer, z, r, c);
        veg.cropDistX = entry->GetCropDistX();
        veg.cropDistY = entry->GetCropDistY();
        veg.wakeDrag = entry->GetC_WR();
        entry->GetRoughCoeff1(veg.rough1[0], veg.rough1[1], veg.rough1[2]);
        entry->GetRoughCoeff2(veg.rough2[0], veg.rough2[1], veg.rough2[2]);
    }
    surfrout::BeginVelocities(g.terrain, g.hydraulics, veg, r, c, i, e, type, weights, g.velocities[r][c],
                              g.fluxes[r][c], cell.velocities);
}

// Turns the iterated velocities into flows and writes the flux plane. The order matters: a raised
// flag is reported with the flows as computed, before the limit can reduce them.
void SurfaceExplicitSweep::FinishCell(const Grids& g, int r, int c, surfrout::CellVelocities& velocities,
                                      const surfrout::CellVegetation& veg, double limitStep)
{
    const double* weights = g.weights[r][c];
    double* velocity = g.velocities[r][c];
    double* fluxes = g.fluxes[r][c];
    g.fluxPlane[r][c] =
        surfrout::FinishVelocities(g.hydraulics, veg, g.criticalShear[r][c], velocities, velocity, fluxes);
    // Only a raised flag has anything to report: read it here rather than
    // make eight calls per cell that return at once.
    if (g.reporter->FpeFlag().load(std::memory_order_relaxed) != 0) {
        for (int d = 1; d <= 8; ++d) g.reporter->ReportFpe(r, c, 99, d, weights[d], velocity[d], fluxes[d], 0.0, 0.0);
    }
    if (limitStep > 0.0) surfrout::LimitOutflow(fluxes, g.surfaceStorage[r][c], g.terrain.cellSize, limitStep);
}

// Takes the flux stack of the whole grid, not just this cell's levels, so the sweep must have
// finished for the neighbouring cells too.
void SurfaceExplicitSweep::GatherInflows(const Grids& g, int r, int c, double dt)
{
    const surfrout::CellExchange x = surfrout::GatherInflows(g.terrain, g.fluxes, r, c, dt);
    g.inflow[r][c] = x.inflow;
    g.outflow[r][c] = x.outflow;
}

double SurfaceExplicitSweep::CalcMaxSubTimeStep(const Grids& g)
{
    double t = surfrout::kNoFlowSubStep;
    const SurfaceCells& cells = g.cells;
    const SurfaceFlowMethod method = g.hydraulics.method;
    const double cellSize = g.terrain.cellSize;
    // The minimum is kept in one shared variable without a lock, so this loop must stay on one
    // thread unless a reduction is added.
    ForRowExtents(cells.firstRow, cells.lastRow, cells.extents, [&](int r, int first, int last) {
        for (int c = first; c <= last; ++c) {
            if (!cells.Contains(r, c)) continue;
            t = std::min(t, surfrout::CellMaxSubTimeStep(method, cellSize, g.weights[r][c], g.velocities[r][c]));
        }
    });
    return t;
}

int SurfaceExplicitSweep::LanduseLayerOf(int layers, const std::vector<double**>& landuse, double nodata, int r,
                                         int c)
{
    // Searches from the top layer down and skips layers without a grid. With three layers, where 3
    // is null and 2 holds nodata at the cell, a code in layer 1 gives 1. The vector is indexed
    // from 1 and needs layers + 1 entries.
    for (int k = layers; k >= 1; --k) {
        double** layer = landuse[static_cast<size_t>(k)];
        if (layer != nullptr && layer[r][c] != nodata) return k;
    }
    return 0;
}

const LanduseTableEntry* SurfaceExplicitSweep::LanduseOf(int layers, const LanduseTableEntry* table,
                                                         const std::vector<double**>& landuse, double nodata, int r,
                                                         int c)
{
    const int k = LanduseLayerOf(layers, landuse, nodata, r, c);
    if (table == nullptr || k == 0) return nullptr;
    // The settings replaced the codes by table positions.
    const int index = static_cast<int>(landuse[static_cast<size_t>(k)][r][c]);
    // Entry 0 carries the number of entries in its code: with 12 there, positions 1 to 12 are
    // valid, while 0 and 13 give null.
    return index >= 1 && index <= table[0].code ? &table[index] : nullptr;
}
