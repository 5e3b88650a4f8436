#include "unsatzone/column_grid_solver.h"

#include <algorithm>
#include <omp.h>

#include "frame/parallel.h"
#include "unsatzone/excess_ice_kernels.h"

namespace unsatkernels {

namespace {
// Notes a thread keeps before the first sub-interval grows them.
constexpr size_t kNoteReserve = 64;
// [mm] Solid snow above which a share of the input runs off directly.
constexpr double kSnowShareThreshold = 10.0;

void SetIf(double** grid, int row, int column, double value) noexcept
{
    if (grid != nullptr) grid[row][column] = value;
}

struct NoteContext {
    std::vector<IterationLogNote>* notes;
    long long* dropped;
    int row;
    int column;
};

// Keeps a note while its thread's reserved room lasts; never allocates.
void CollectNote(void* context, int iterations, double error)
{
    auto* c = static_cast<NoteContext*>(context);
    if (c->notes->size() < c->notes->capacity()) {
        c->notes->push_back({c->row, c->column, iterations, error, static_cast<int>(c->notes->size())});
    } else {
        ++*c->dropped;
    }
}
}  // namespace

ColumnGridSolver::ColumnGridSolver(int maxLayers, int threads, int maxSnowLayers)
{
    threads_.reserve(static_cast<size_t>(std::max(threads, 1)));
    for (int t = 0; t < std::max(threads, 1); ++t) {
        threads_.emplace_back(maxLayers, maxSnowLayers);
        threads_.back().notes.reserve(kNoteReserve);
    }
}

void ColumnGridSolver::ReserveNotes(std::size_t perThread)
{
    for (ThreadState& t : threads_) t.notes.reserve(perThread);
}

void ZeroGlacierizedOutputs(const ColumnGridBinding& g, int row, int column) noexcept
{
    for (int i = 1; i <= g.landuseLayers; ++i) SetIf(g.landuse[i].realTranspiration, row, column, 0.0);
    for (double** grid : {g.drainage, g.realTranspiration0, g.realEvaporation, g.infiltrationExcess,
                          g.totalInfiltration, g.directflow, g.interflow, g.pond, g.macropore, g.recharge,
                          g.capillaryRise, g.percolation, g.substeps, g.baseflow, g.riverInfiltration,
                          g.riverExfiltration}) {
        SetIf(grid, row, column, 0.0);
    }
}

void ColumnGridSolver::SolveCell(const ColumnGridBinding& g, const ColumnGridSettings& settings, ThreadState& ts,
                                 int row, int column, bool ordered)
{
    const int landuseLayers = std::min(g.landuseLayers, kMaxLanduseLayers);
    const int landuseEntries = g.landuseTable != nullptr ? g.landuseTable[0].code : 0;
    const int n = g.n;
    ColumnCellWorkspace& ws = ts.ws;
    LanduseLayerInput landuse[kMaxLanduseLayers + 1];
    CellSelectionInput sel;
    sel.zoneNodata = g.zone[row][column] == g.nodata;
    sel.glacierized = GlacierFraction(g.glacier != nullptr ? &g.glacier[row][column] : nullptr);
    const double link = g.riverLinks != nullptr ? g.riverLinks[row][column] : g.nodata;
    // Cells of the ordered pass are passed over in their rows and solved
    // there (ordered), one after the other in river order.
    sel.riverLinkCell =
        g.orderedMask != nullptr &&
        g.orderedMask[static_cast<size_t>(row) * static_cast<size_t>(g.orderedStride) + static_cast<size_t>(column)] != 0;
    sel.exchangeRow = ordered;
    sel.interaction = g.interaction;
    sel.hruSwitch = g.masterHru != nullptr;
    sel.hruMasterNodata = sel.hruSwitch && g.masterHru[row][column] == g.nodata;
    const CellRole role = SelectCell(sel);
    if (role == CellRole::kGlacierized) ZeroGlacierizedOutputs(g, row, column);
    if (role == CellRole::kComputed) {
        const SoilTableEntry& soil = g.soils[static_cast<size_t>(g.soilTypes[row][column])];
        const int zoneCode = static_cast<int>(g.zone[row][column]);
        int rank = 0;
        if (zoneCode >= 0 && static_cast<size_t>(zoneCode) < g.rankOfZone->size()) {
            rank = (*g.rankOfZone)[static_cast<size_t>(zoneCode)];
        }
        // Set-up: reset the leftovers of the previous cell, copy
        // levels 0..n.
        const int m = g.snow != nullptr && g.heat != nullptr ? g.snow->m : 0;
        ws.Reset(n, m);
        const double* th = g.theta[row][column];
        const double* hh = g.heads[row][column];
        const double* zz = g.geodetic[row][column];
        const double* qq = g.qDown[row][column];
        for (int k = 0; k <= n; ++k) {
            ws.dz[k] = soil.thickness[static_cast<size_t>(k)];
            ws.thetaSat[k] = soil.theta_sat[static_cast<size_t>(k)];
            ws.thetaRes[k] = soil.theta_res[static_cast<size_t>(k)];
            ws.theta[k] = th[k];
            ws.H[k] = hh[k];
            ws.z[k] = zz[k];
            ws.q[k] = qq[k];
        }
        double* ice = g.excessIce != nullptr ? g.excessIce[row][column] : nullptr;
        if (ice != nullptr) {
            excessice::SetUpLayers(n, ws.z.data(), ice, soil.thickness.data(), soil.isArcVegType, g.nodata,
                                   ws.dz.data(), ws.thetaSat.data(), ws.thetaRes.data());
        }
        HoistFieldCapacity(soil, n, ws);
        HeatCellInput heatIn;
        if (g.heat != nullptr) {
            LoadCellHeat(*g.heat, soil, static_cast<size_t>(g.soilTypes[row][column]), row, column, n,
                         settings.moduleStepMinutes * 60.0, ws, heatIn);
        }
        // Layered snow: the first sub-interval's water input is the pack's
        // released water and the rain.
        SnowCellInput snowIn;
        SnowSurfaceBoundary surface;
        if (m > 0) {
            const double released =
                LoadCellSnow(*g.snow, row, column, n, settings.moduleStepMinutes * 60.0, ws, snowIn, heatIn, surface);
            if (settings.subInterval == 1 && g.waterInput != nullptr) g.waterInput[row][column] = released;
        }
        for (double** grid : {g.drainage, g.directflow, g.interflow, g.macropore, g.recharge,
                              g.percolation, g.capillaryRise, g.irrigation, g.infiltrationExcess,
                              g.totalInfiltration, g.riverInfiltration, g.riverExfiltration}) {
            SetIf(grid, row, column, 0.0);
        }

        ColumnCellInput in;
        in.soil = &soil;
        in.n = n;
        in.methode = settings.methode;
        in.subIntervalSeconds = SubIntervalSeconds(settings.moduleStepMinutes, settings.subIntervals);
        in.subIntervals = settings.subIntervals;
        in.minStep = settings.minStep;
        in.iteration = settings.iteration;
        in.waterInput = g.waterInput != nullptr ? g.waterInput[row][column] : 0.0;
        in.potEvaporation = g.potEvaporation != nullptr ? g.potEvaporation[row][column] : 0.0;
        in.ponding = g.maxPond != nullptr && g.maxPond[row][column] > 0.0;
        in.maxPond = in.ponding ? g.maxPond[row][column] : 0.0;
        in.baseflowQ0 = (*g.baseflowQ0)[static_cast<size_t>(rank)];
        in.inverseRecession = (*g.inverseRecession)[static_cast<size_t>(rank)];
        in.nodata = g.nodata;
        for (int i = 1; i <= landuseLayers; ++i) {
            const ColumnGridBinding::LanduseLayerGrids& lg = g.landuse[i];
            LanduseLayerInput& lu = landuse[i];
            lu = {};
            const double code = lg.landuse != nullptr ? lg.landuse[row][column] : g.nodata;
            if (code == g.nodata || !(code >= 1.0 && code <= landuseEntries)) continue;
            const LanduseTableEntry& entry = g.landuseTable[static_cast<int>(code)];
            lu.present = true;
            lu.potTranspiration = lg.potTranspiration != nullptr ? lg.potTranspiration[row][column] : 0.0;
            lu.coverage = lg.coverage != nullptr ? lg.coverage[row][column] : 0.0;
            lu.rootDepth = lg.rootDepth != nullptr ? lg.rootDepth[row][column] : 0.0;
            lu.limitReduWet = entry.LimitReduWet;
            lu.tReduWet = entry.TReduWet;
            lu.hReduDry = entry.HReduDry;
            lu.rootDist = entry.RootDist;
        }
        in.landuse = landuse;
        in.landuseLayers = landuseLayers;
        if (m == 0 && g.snowSolid != nullptr && g.snowRunoffFraction != nullptr) {
            in.snowShare = g.snowSolid[row][column] > kSnowShareThreshold;
            in.snowRunoffFraction = (*g.snowRunoffFraction)[static_cast<size_t>(rank)];
        }
        if (g.drainageLevel != nullptr && g.drainageDistance != nullptr) {
            in.drainageLayer = static_cast<int>(g.drainageLevel[row][column]);
            in.drainDistance = g.drainageDistance[row][column];
        }
        if (g.clayDepth != nullptr) {
            in.clayDepth = g.clayDepth[row][column];
            in.clayKsat = g.clayKsat;
        }
        in.cellSize = g.cellSize;
        in.evaporationDepth = soil.EvapMaxDepth;
        in.heat = g.heat != nullptr ? &heatIn : nullptr;
        in.snow = m > 0 ? &snowIn : nullptr;
        RiverCellExchange river;
        if (g.riverTable != nullptr) {
            river.interaction = g.interaction;
            river.table = g.riverTable;
            river.cellSize = g.cellSize;
            river.subIntervals = settings.subIntervals;
            if (g.riverLinks != nullptr) {
                river.depth = g.riverDepth[row][column];
                river.width = g.riverWidth[row][column];
                river.kolmation = g.kolmation[row][column];
                river.link = link == g.nodata ? 0.0 : link;
                river.record = RiverLinkRecord(river.link, g.rankOfZone->data(),
                                               static_cast<int>(g.rankOfZone->size()) - 1);
                river.lakeSwitch = g.lakeSwitch;
                river.lakeCell = g.lakeCodes != nullptr && g.lakeCodes[row][column] != g.nodata;
                river.ponding = g.pond != nullptr ? g.pond[row][column] : 0.0;
            }
            in.river = &river;
        }

        in.vegetationSwitch = g.vegetationSwitch;
        in.excessIce = ice;
        in.thetaAtStart = th;
        in.heightsStack = g.geodetic[row][column];

        ColumnCellState state;
        state.pond = g.pond != nullptr ? g.pond[row][column] : 0.0;
        state.groundwaterDistance = g.groundwaterDistance[row][column];
        state.groundwaterLevel = g.groundwaterLevel[row][column];
        state.thetaInTableLayer = g.thetaAtGroundwater[row][column];
        ColumnCellOutput out;
        NoteContext context{&ts.notes, &ts.dropped, row, column};
        SolveCellColumn(in, state, ws, out, &CollectNote, &context);

        // Write-back: levels 1..n only.
        double* tw = g.theta[row][column];
        double* hw = g.heads[row][column];
        double* zw = g.geodetic[row][column];
        double* qw = g.qDown[row][column];
        for (int k = 1; k <= n; ++k) {
            tw[k] = ws.theta[k];
            hw[k] = ws.H[k];
            zw[k] = ws.z[k];
            qw[k] = ws.q[k];
        }
        SetIf(g.pond, row, column, state.pond);
        if (out.groundMoved) SetIf(g.elevation, row, column, ws.z[0]);
        g.groundwaterDistance[row][column] = state.groundwaterDistance;
        g.groundwaterLevel[row][column] = state.groundwaterLevel;
        g.thetaAtGroundwater[row][column] = state.thetaInTableLayer;
        SetIf(g.directflow, row, column, out.directflow);
        SetIf(g.interflow, row, column, out.interflow);
        SetIf(g.baseflow, row, column, out.baseflow);
        SetIf(g.realTranspiration0, row, column, out.realTranspiration[0]);
        for (int i = 1; i <= landuseLayers; ++i) {
            SetIf(g.landuse[i].realTranspiration, row, column, out.realTranspiration[i]);
        }
        SetIf(g.realEvaporation, row, column, out.realEvaporation);
        SetIf(g.infiltrationExcess, row, column, out.infiltrationExcess);
        SetIf(g.totalInfiltration, row, column, out.totalInfiltration);
        SetIf(g.recharge, row, column, out.recharge);
        SetIf(g.percolation, row, column, out.percolation);
        SetIf(g.capillaryRise, row, column, out.capillaryRise);
        SetIf(g.macropore, row, column, out.macropore);
        if (settings.methode >= 3) SetIf(g.substeps, row, column, out.substeps);
        SetIf(g.rootZoneTheta, row, column, out.rootZoneTheta);
        SetIf(g.rootZoneSuction, row, column, out.rootZoneSuction);
        SetIf(g.profileWater, row, column, out.profileWater);
        SetIf(g.rootDepth, row, column, out.rootDepth);
        SetIf(g.storageCoefficient, row, column, out.storageCoefficient);
        if (g.etr2etp != nullptr) {
            // With an irrigation table the ratio is not capped while
            // the root zone is below its upper irrigation content.
            double ratio = out.etr2etp;
            if (g.irrigationHigh != nullptr) {
                double potential = 0.0;
                double real = 0.0;
                for (int i = 1; i <= landuseLayers; ++i) {
                    potential += landuse[i].potTranspiration;
                    real += out.realTranspiration[i];
                }
                const bool belowHigh = out.rootZoneTheta < g.irrigationHigh[row][column];
                ratio = belowHigh && potential > 0.0 ? real / potential : 1.0;
            }
            g.etr2etp[row][column] = ratio;
        }
        SetIf(g.drainage, row, column, out.drainage);
        if (g.heat != nullptr) StoreCellHeat(*g.heat, row, column, n, ws, out);
        SetIf(g.riverInfiltration, row, column, out.riverInfiltration);
        SetIf(g.riverExfiltration, row, column, out.riverExfiltration);
        if (m > 0) {
            StoreCellSnow(*g.snow, row, column, ws, out, surface, settings.subInterval >= settings.subIntervals,
                          g.waterInput, g.directflow, g.infiltrationExcess);
        }
        ++ts.counts.cells;
        ts.counts.updates += out.updates;
        ts.counts.steps += out.substeps;
        ts.counts.iterations += out.updates / std::max(n, 1);
    }
    // Every cell ends with the two copies of its bottom flux level 0.
    SetIf(g.qDownGrid, row, column, g.qDown[row][column][0]);
    SetIf(g.qDownExtGrid, row, column, g.qDown[row][column][0]);
}

ColumnGridCounts ColumnGridSolver::SolveColumns(const ColumnGridBinding& g, const ColumnGridSettings& settings,
                                                std::vector<IterationLogNote>& notes)
{
    for (ThreadState& t : threads_) {
        // Room for last sub-interval's dropped notes, before the loop.
        if (t.dropped > 0) t.notes.reserve(t.notes.capacity() + static_cast<std::size_t>(t.dropped));
        t.notes.clear();
        t.counts = {};
        t.dropped = 0;
    }
    const int teamLimit = static_cast<int>(threads_.size());
    ParallelRowExtents(g.firstRow, g.lastRow, g.extents, [&](int row, int firstColumn, int lastColumn) {
        const int thread = omp_get_thread_num();
        if (thread >= teamLimit) throw ModelError{err::kForeignException};
        ThreadState& ts = threads_[static_cast<size_t>(thread)];
        for (int column = firstColumn; column <= lastColumn; ++column) SolveCell(g, settings, ts, row, column, false);
    });

    // Glacierized cells follow their donors' new profiles; with an ordered
    // pass only after it (SolveInOrder), so that link cells give theirs too.
    if (g.heat != nullptr && g.orderedMask == nullptr) {
        CopyDonorTemperatures(*g.heat, g.zone, g.glacier, g.geodetic, g.masterHru, g.n, g.nodata);
    }

    ColumnGridCounts total;
    notes.clear();
    droppedNotes_ = 0;
    for (ThreadState& t : threads_) {
        droppedNotes_ += t.dropped;
        total.cells += t.counts.cells;
        total.updates += t.counts.updates;
        total.steps += t.counts.steps;
        total.iterations += t.counts.iterations;
        notes.insert(notes.end(), t.notes.begin(), t.notes.end());
    }
    SortNotes(notes);
    return total;
}

ColumnGridCounts ColumnGridSolver::SolveInOrder(const ColumnGridBinding& g, const ColumnGridSettings& settings,
                                                const OrderedCell* cells, std::size_t count,
                                                std::vector<IterationLogNote>& notes)
{
    // The main thread, after the parallel loop: one cell after the other.
    ThreadState& ts = threads_.front();
    if (ts.dropped > 0) ts.notes.reserve(ts.notes.capacity() + static_cast<std::size_t>(ts.dropped));
    ts.notes.clear();
    ts.counts = {};
    ts.dropped = 0;
    for (std::size_t i = 0; i < count; ++i) SolveCell(g, settings, ts, cells[i].row, cells[i].column, true);
    if (g.heat != nullptr) CopyDonorTemperatures(*g.heat, g.zone, g.glacier, g.geodetic, g.masterHru, g.n, g.nodata);
    droppedNotes_ += ts.dropped;
    notes.insert(notes.end(), ts.notes.begin(), ts.notes.end());
    SortNotes(notes);
    return ts.counts;
}

void ColumnGridSolver::SortNotes(std::vector<IterationLogNote>& notes)
{
    // A cell's notes all come from one thread, in step order: its sequence
    // there orders them. std::sort works in place (a stable sort would
    // allocate a buffer every sub-interval).
    std::sort(notes.begin(), notes.end(), [](const IterationLogNote& a, const IterationLogNote& b) {
        if (a.row != b.row) return a.row < b.row;
        if (a.column != b.column) return a.column < b.column;
        return a.sequence < b.sequence;
    });
}

}  // namespace unsatkernels
