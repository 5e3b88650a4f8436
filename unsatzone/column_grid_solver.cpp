#include "unsatzone/column_grid_solver.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <omp.h>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "frame/parallel.h"
#include "unsatzone/excess_ice_kernels.h"
#include "unsatzone/lake_kernels.h"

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

// Where a floating-point error in a cell's tracers is reported.
struct FpeContext {
    teilmodellklasse* model;
    int row;
    int column;
};

void ReportTracerFpe(void* context, int layer, int tracer, double a1, double a2, double a3, double a4, double a5)
{
    auto* c = static_cast<FpeContext*>(context);
    c->model->ReportFpe(c->row, c->column, layer, tracer, a1, a2, a3, a4, a5);
}

// The control cell's values of its last internal step: D = 1000 dt_sub / S
// turns the rates [m/s] into amounts [mm].
void CaptureControlCell(const ColumnCellWorkspace& ws, int n, double subIntervalSeconds, int steps,
                        uzpoint::ControlCellCapture& c) noexcept
{
    const double D = subIntervalSeconds * 1000.0 / std::max(steps, 1);
    for (int k = 0; k <= n; ++k) {
        const auto i = static_cast<size_t>(k);
        c.etr[i] = D * ws.record[i];
        c.interflow[i] = D * ws.interflow[i];
    }
    c.infiltration = -ws.q[0] * D;
    c.computed = true;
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

ColumnGridSolver::TracerScratch::TracerScratch(int maxLayers, int tracers)
    : specs(static_cast<size_t>(tracers)), halfTimes(static_cast<size_t>(tracers), 0.0),
      input(static_cast<size_t>(tracers), 0.0), sealing(static_cast<size_t>(tracers), 0.0),
      directRunoff(static_cast<size_t>(tracers), 0.0),
      start(static_cast<size_t>(tracers) * static_cast<size_t>(maxLayers + 1), 0.0),
      phi(static_cast<size_t>(maxLayers) + 1, 0.0), values(static_cast<size_t>(tracers))
{
    column.specs = specs.data();
    column.halfTimes = halfTimes.data();
    column.values = values.data();
    column.input = input.data();
    column.sealing = sealing.data();
    column.directRunoff = directRunoff.data();
    column.phi = phi.data();
}

ColumnGridSolver::ColumnGridSolver(int maxLayers, int threads, int maxSnowLayers, int tracers)
{
    threads_.reserve(static_cast<size_t>(std::max(threads, 1)));
    for (int t = 0; t < std::max(threads, 1); ++t) {
        threads_.emplace_back(maxLayers, maxSnowLayers, std::max(tracers, 0));
        threads_.back().notes.reserve(kNoteReserve);
    }
}

void ColumnGridSolver::ReserveNotes(std::size_t perThread)
{
    for (ThreadState& t : threads_) t.notes.reserve(perThread);
}

namespace {
// Records every thread has room for before a dumped cell step allocates.
constexpr std::size_t kDumpReserve = 4;

bool DumpBefore(const ColumnDumpRecord& a, const ColumnDumpRecord& b) noexcept
{
    if (a.row != b.row) return a.row < b.row;
    if (a.column != b.column) return a.column < b.column;
    return a.step < b.step;
}
}  // namespace

void ColumnGridSolver::PrepareDumps(const ColumnDumpLayout& layout)
{
    dumpLayout_ = layout;
    for (ThreadState& t : threads_) {
        t.start.Prepare(layout);
        t.kept.resize(kDumpReserve);
        for (ColumnDumpRecord& r : t.kept) r.Prepare(layout);
    }
}

void ColumnGridSolver::KeepDump(void* context, const ColumnDumpRecord& record)
{
    auto* c = static_cast<DumpContext*>(context);
    ThreadState& ts = *c->ts;
    ++ts.dumpCount;
    ts.dumpedInCell = true;
    ColumnDumpRecord* slot = nullptr;
    if (ts.keptCount < c->binding->keep) {
        if (ts.keptCount == ts.kept.size()) {
            // Beyond the reserved room (dump mode with many failing cells).
            ts.kept.emplace_back();
            ts.kept.back().Prepare(c->layout);
        }
        slot = &ts.kept[ts.keptCount++];
    } else if (ts.keptCount > 0) {
        // Full: the latest record kept gives way to an earlier one.
        ColumnDumpRecord* latest = &ts.kept[0];
        for (std::size_t i = 1; i < ts.keptCount; ++i) {
            if (DumpBefore(*latest, ts.kept[i])) latest = &ts.kept[i];
        }
        ColumnDumpRecord candidate;
        candidate.row = c->row;
        candidate.column = c->column;
        candidate.step = record.step;
        if (DumpBefore(candidate, *latest)) slot = latest;
    }
    if (slot == nullptr) return;
    *slot = record;
    slot->row = c->row;
    slot->column = c->column;
}

void ColumnGridSolver::CollectDumps(ColumnDumps& dumps)
{
    dumps.count = 0;
    dumps.records.clear();
    for (ThreadState& t : threads_) {
        dumps.count += t.dumpCount;
        for (std::size_t i = 0; i < t.keptCount; ++i) dumps.records.push_back(&t.kept[i]);
    }
    std::sort(dumps.records.begin(), dumps.records.end(),
              [](const ColumnDumpRecord* a, const ColumnDumpRecord* b) { return DumpBefore(*a, *b); });
}

void ZeroGlacierizedOutputs(const ColumnGridBinding& g, int row, int column) noexcept
{
    for (int i = 1; i <= g.landuseLayers; ++i) SetIf(g.landuse[i].realTranspiration, row, column, 0.0);
    for (double** grid : {g.drainage, g.realTranspiration0, g.realEvaporation, g.infiltrationExcess,
                          g.totalInfiltration, g.directflow, g.interflow, g.pond, g.macropore, g.recharge,
                          g.capillaryRise, g.percolation, g.substeps, g.baseflow, g.stepBaseflow,
                          g.riverInfiltration, g.riverExfiltration}) {
        SetIf(grid, row, column, 0.0);
    }
}

namespace {

// What a cell of the grid loop is: the first rule of SelectCell that applies.
CellRole SelectGridCell(const ColumnGridBinding& g, int row, int column, bool ordered) noexcept
{
    CellSelectionInput sel;
    sel.zoneNodata = g.zone[row][column] == g.nodata;
    sel.glacierized = GlacierFraction(g.glacier != nullptr ? &g.glacier[row][column] : nullptr);
    // Cells of the ordered pass are passed over in their rows and solved
    // there (ordered), one after the other in river order.
    sel.riverLinkCell =
        g.orderedMask != nullptr &&
        g.orderedMask[static_cast<size_t>(row) * static_cast<size_t>(g.orderedStride) + static_cast<size_t>(column)] != 0;
    sel.exchangeRow = ordered;
    sel.interaction = g.interaction;
    sel.hruSwitch = g.masterHru != nullptr;
    sel.hruMasterNodata = sel.hruSwitch && g.masterHru[row][column] == g.nodata;
    return SelectCell(sel);
}

// The next cell's values in the grids and stacks of a row, asked of the
// memory while the cell at hand is solved. A computed cell reads and writes
// some forty grids, one value of each, and the n + 1 levels of four stacks,
// each a stream of its own through the row: fetched only when the cell
// starts, its set-up and write-back wait on the memory for many of them
// (a sixth of a cell's time on the whole valley at one thread). Asking for a
// value changes nothing of it, so the results stay the same bit for bit.
class RowPrefetch {
public:
    RowPrefetch(const ColumnGridBinding& g, int row) noexcept
    {
        for (double** grid : {g.zone, g.soilTypes, g.glacier, g.waterInput, g.potEvaporation, g.maxPond, g.sealing,
                              g.lakeCodes, g.masterHru, g.snowSolid, g.drainageLevel, g.drainageDistance, g.clayDepth,
                              g.irrigationCodes, g.irrigationHigh}) {
            Add(read_, reads_, grid, row);
        }
        for (double** grid : {g.pond, g.groundwaterDistance, g.groundwaterLevel, g.thetaAtGroundwater, g.baseflow,
                              g.stepBaseflow, g.directflow, g.interflow, g.realTranspiration0, g.realEvaporation,
                              g.infiltrationExcess, g.totalInfiltration, g.recharge, g.percolation, g.capillaryRise,
                              g.macropore, g.substeps, g.rootZoneTheta, g.rootZoneSuction, g.profileWater,
                              g.rootDepth, g.storageCoefficient, g.etr2etp, g.drainage, g.irrigation, g.qDownGrid,
                              g.qDownExtGrid, g.riverInfiltration, g.riverExfiltration}) {
            Add(written_, writes_, grid, row);
        }
        for (int i = 1; i <= std::min(g.landuseLayers, kMaxLanduseLayers); ++i) {
            const ColumnGridBinding::LanduseLayerGrids& lg = g.landuse[i];
            for (double** grid : {lg.landuse, lg.potTranspiration, lg.coverage, lg.rootDepth}) {
                Add(read_, reads_, grid, row);
            }
            Add(written_, writes_, lg.realTranspiration, row);
        }
        for (double*** stack : {g.theta, g.heads, g.geodetic, g.qDown}) {
            if (stack != nullptr) stacks_[stackCount_++] = stack[row];
        }
        stackBytes_ = static_cast<std::size_t>(std::max(g.n, 0) + 1) * sizeof(double);
    }
    // Inlined by force: g++ takes a function of prefetches alone for one
    // without effects and drops the calls of it.
    [[gnu::always_inline]] void Cell(int column) const noexcept
    {
        const auto c = static_cast<std::size_t>(column);
        for (int i = 0; i < reads_; ++i) __builtin_prefetch(read_[i] + c, 0);
        for (int i = 0; i < writes_; ++i) __builtin_prefetch(written_[i] + c, 1);
        for (int i = 0; i < stackCount_; ++i) {
            const char* const levels = reinterpret_cast<const char*>(stacks_[i][c]);
            for (std::size_t b = 0; b < stackBytes_; b += kLine) __builtin_prefetch(levels + b, 1);
            __builtin_prefetch(levels + stackBytes_ - 1, 1);
        }
    }

private:
    static constexpr int kMaxGrids = 64;
    static constexpr std::size_t kLine = 64;  // [bytes] a cache line
    static void Add(double** list, int& count, double** grid, int row) noexcept
    {
        if (grid != nullptr && count < kMaxGrids) list[count++] = grid[row];
    }
    double* read_[kMaxGrids];
    double* written_[kMaxGrids];
    int reads_ = 0;
    int writes_ = 0;
    double* const* stacks_[4];
    int stackCount_ = 0;
    std::size_t stackBytes_ = 0;
};

// A computed cell of the grid loop: its place and soil, and what the set-up
// gathers from its grids for the column kernel (the kernel's input points
// at the land-use, heat, snow and river values held here).
struct GridCell {
    GridCell(int cellRow, int cellColumn) noexcept : row(cellRow), column(cellColumn) {}
    GridCell(const GridCell&) = delete;
    GridCell& operator=(const GridCell&) = delete;

    const int row;
    const int column;
    const SoilTableEntry* soil = nullptr;
    int n = 0;              // layers solved: the soil's own, at most the stacks'
    int m = 0;              // snow layers above the soil
    int rank = 0;           // subbasin rank of the cell's zone
    double* ice = nullptr;  // ExcessIceFactor levels of the cell; null: none
    LanduseLayerInput landuse[kMaxLanduseLayers + 1];
    HeatCellInput heat;
    SnowCellInput snow;
    SnowSurfaceBoundary surface;
    RiverCellExchange river;
    ColumnCellInput in;
    ColumnCellState state;
    ColumnCellOutput out;
};

// [mm] What the column pumps of the groundwater irrigation gave the cell
// this step (its amount, read before the set-up clears it), 0 for a cell
// irrigated from elsewhere. The amount lies over the whole cell; beside a
// dynamic glacier the column stands for the open share alone, which gives
// all of it (Max_Pumping bounds the amount by that share's pore volume).
double PumpedForIrrigation(const ColumnGridBinding& g, int row, int column) noexcept
{
    if (g.irrigation == nullptr || g.irrigationCodes == nullptr || g.irrigationTable == nullptr) return 0.0;
    const double code = g.irrigationCodes[row][column];
    if (code == g.nodata || !(code >= 1.0) || code > static_cast<double>(g.irrigationTable[0].code)) return 0.0;
    if (g.irrigationTable[static_cast<int>(code)].origin != 1) return 0.0;
    const double amount = g.irrigation[row][column];
    if (!(amount > 0.0)) return 0.0;
    const double open = 1.0 - GlacierFraction(g.glacier != nullptr ? &g.glacier[row][column] : nullptr);
    return g.glacier != nullptr && open > 0.0 ? amount / open : amount;
}

// [m/s] over the column: the groundwater model's base flow of the cell. Its
// first layer lies under the whole cell and has already moved the water;
// beside a dynamic glacier the column stands for the open share alone, which
// takes or gives all of it, as it pumps the whole irrigation amount.
double AquiferBaseflow(const ColumnGridBinding& g, int row, int column) noexcept
{
    const double rate = g.baseflow[row][column];
    if (!(rate > g.nodata)) return 0.0;
    const double open = 1.0 - GlacierFraction(g.glacier != nullptr ? &g.glacier[row][column] : nullptr);
    return g.glacier != nullptr && open > 0.0 ? rate / open : rate;
}

// Set-up: the soil and rank of the cell, the workspace reset and loaded with
// levels 0..n of the cell's stacks (stack levels beyond the soil's layers
// stay as they are), excess ice, field capacity, the heat and snow columns,
// and the step outputs of a computed cell cleared. With layered snow the
// first sub-interval's water input is the pack's released water and the
// rain, or what the sealing left of them in the input grid.
void SetUpGridCell(const ColumnGridBinding& g, const ColumnGridSettings& settings, ColumnCellWorkspace& ws,
                   GridCell& c) noexcept
{
    const int row = c.row;
    const int column = c.column;
    const auto soilIndex = static_cast<size_t>(g.soilTypes[row][column]);
    const SoilTableEntry& soil = g.soils[soilIndex];
    c.soil = &soil;
    c.n = std::min(g.n, soil.layers);
    const int zoneCode = static_cast<int>(g.zone[row][column]);
    if (zoneCode >= 0 && static_cast<size_t>(zoneCode) < g.rankOfZone->size()) {
        c.rank = (*g.rankOfZone)[static_cast<size_t>(zoneCode)];
    }
    c.m = g.snow != nullptr && g.heat != nullptr ? g.snow->m : 0;
    ws.Load(soil, c.n, c.m, g.theta[row][column], g.heads[row][column], g.geodetic[row][column],
            g.qDown[row][column], g.heat != nullptr, g.dump != nullptr);
    c.ice = g.excessIce != nullptr ? g.excessIce[row][column] : nullptr;
    if (c.ice != nullptr) {
        excessice::SetUpLayers(c.n, ws.z.data(), c.ice, soil.thickness.data(), soil.isArcVegType, g.nodata,
                               ws.dz.data(), ws.thetaSat.data(), ws.thetaRes.data());
    }
    // Neighbouring cells mostly share their soil and ranges: a layer's
    // lookup is made once for them.
    ws.HoistFieldCapacity(soil, c.n);
    const double moduleStepSeconds = settings.moduleStepMinutes * 60.0;
    if (g.heat != nullptr) LoadCellHeat(*g.heat, soil, soilIndex, row, column, c.n, moduleStepSeconds, ws, c.heat);
    if (c.m > 0) {
        const double released = LoadCellSnow(*g.snow, row, column, c.n, moduleStepSeconds, ws, c.snow, c.heat,
                                             c.surface);
        if (settings.subInterval == 1 && g.waterInput != nullptr && !g.sealingSplitsSnowInput) {
            g.waterInput[row][column] = released;
        }
    }
    c.in.pumpedMm = PumpedForIrrigation(g, row, column);
    for (double** grid : {g.drainage, g.directflow, g.interflow, g.macropore, g.recharge, g.percolation,
                          g.capillaryRise, g.irrigation, g.infiltrationExcess, g.totalInfiltration,
                          g.riverInfiltration, g.riverExfiltration}) {
        SetIf(grid, row, column, 0.0);
    }
}

// The cell's land-use layers: a layer whose land-use grid is nodata or out
// of the table is absent.
void GatherLanduse(const ColumnGridBinding& g, GridCell& c) noexcept
{
    const int landuseLayers = std::min(g.landuseLayers, kMaxLanduseLayers);
    const int landuseEntries = g.landuseTable != nullptr ? g.landuseTable[0].code : 0;
    const int row = c.row;
    const int column = c.column;
    for (int i = 1; i <= landuseLayers; ++i) {
        const ColumnGridBinding::LanduseLayerGrids& lg = g.landuse[i];
        LanduseLayerInput& lu = c.landuse[i];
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
    c.in.landuse = c.landuse;
    c.in.landuseLayers = landuseLayers;
}

// The cell's river exchange with its reach (a river table bound).
void GatherRiver(const ColumnGridBinding& g, const ColumnGridSettings& settings, GridCell& c) noexcept
{
    if (g.riverTable == nullptr) return;
    const int row = c.row;
    const int column = c.column;
    RiverCellExchange& river = c.river;
    river.interaction = g.interaction;
    river.table = g.riverTable;
    river.cellSize = g.cellSize;
    river.subIntervals = settings.subIntervals;
    if (g.riverLinks != nullptr) {
        const double link = g.riverLinks[row][column];
        river.depth = g.riverDepth[row][column];
        river.width = g.riverWidth[row][column];
        river.kolmation = g.kolmation[row][column];
        river.link = link == g.nodata ? 0.0 : link;
        river.record = RiverLinkRecord(river.link, g.rankOfZone->data(), static_cast<int>(g.rankOfZone->size()) - 1);
        river.lakeSwitch = g.lakeSwitch;
        river.lakeCell = g.lakeCodes != nullptr && g.lakeCodes[row][column] != g.nodata;
        river.ponding = g.pond != nullptr ? g.pond[row][column] : 0.0;
    }
    c.in.river = &river;
}

// The column kernel's input from the cell's grids and the sub-interval's
// settings (tracers apart), and the state the steps carry.
void GatherCellInput(const ColumnGridBinding& g, const ColumnGridSettings& settings, GridCell& c) noexcept
{
    const int row = c.row;
    const int column = c.column;
    ColumnCellInput& in = c.in;
    in.soil = c.soil;
    in.n = c.n;
    in.methode = settings.methode;
    in.subIntervalSeconds = SubIntervalSeconds(settings.moduleStepMinutes, settings.subIntervals);
    in.subIntervals = settings.subIntervals;
    in.minStep = settings.minStep;
    in.iteration = settings.iteration;
    in.waterInput = g.waterInput != nullptr ? g.waterInput[row][column] : 0.0;
    in.potEvaporation = g.potEvaporation != nullptr ? g.potEvaporation[row][column] : 0.0;
    in.ponding = g.maxPond != nullptr && g.maxPond[row][column] > 0.0;
    in.sealing = g.sealing != nullptr ? g.sealingKind : SealingGrid::None;
    in.sealingMm = g.sealing != nullptr ? g.sealing[row][column] : 0.0;
    in.sealingRunsOff = g.sealingRunsOff || g.sealingKind == SealingGrid::DirectRunoff;
    in.maxPond = in.ponding ? g.maxPond[row][column] : 0.0;
    in.lakeSwitch = g.lakeSwitch;
    in.lakeCell = g.lakeCodes != nullptr && g.lakeCodes[row][column] != g.nodata;
    in.baseflowQ0 = (*g.baseflowQ0)[static_cast<size_t>(c.rank)];
    in.inverseRecession = (*g.inverseRecession)[static_cast<size_t>(c.rank)];
    in.baseflowFromGroundwater = g.baseflowFromGroundwater && g.baseflow != nullptr;
    in.groundwaterBaseflow = in.baseflowFromGroundwater ? AquiferBaseflow(g, row, column) : 0.0;
    in.nodata = g.nodata;
    GatherLanduse(g, c);
    if (c.m == 0 && g.snowSolid != nullptr && g.snowRunoffFraction != nullptr) {
        in.snowShare = g.snowSolid[row][column] > kSnowShareThreshold;
        in.snowRunoffFraction = (*g.snowRunoffFraction)[static_cast<size_t>(c.rank)];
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
    in.evaporationDepth = c.soil->EvapMaxDepth;
    in.heat = g.heat != nullptr ? &c.heat : nullptr;
    in.snow = c.m > 0 ? &c.snow : nullptr;
    GatherRiver(g, settings, c);
    in.vegetationSwitch = g.vegetationSwitch;
    in.excessIce = c.ice;
    in.heightsStack = g.geodetic[row][column];

    ColumnCellState& state = c.state;
    state.pond = g.pond != nullptr ? g.pond[row][column] : 0.0;
    state.groundwaterDistance = g.groundwaterDistance[row][column];
    state.groundwaterLevel = g.groundwaterLevel[row][column];
    state.thetaInTableLayer = g.thetaAtGroundwater[row][column];
}

// Write-back: levels 1..n of the stacks and the state the steps carry.
void WriteBackGridCell(const ColumnGridBinding& g, const ColumnCellWorkspace& ws, const GridCell& c) noexcept
{
    const int row = c.row;
    const int column = c.column;
    double* tw = g.theta[row][column];
    double* hw = g.heads[row][column];
    double* zw = g.geodetic[row][column];
    double* qw = g.qDown[row][column];
    for (int k = 1; k <= c.n; ++k) {
        tw[k] = ws.theta[k];
        hw[k] = ws.H[k];
        zw[k] = ws.z[k];
        qw[k] = ws.q[k];
    }
    SetIf(g.pond, row, column, c.state.pond);
    if (c.out.groundMoved) SetIf(g.elevation, row, column, ws.z[0]);
    g.groundwaterDistance[row][column] = c.state.groundwaterDistance;
    g.groundwaterLevel[row][column] = c.state.groundwaterLevel;
    g.thetaAtGroundwater[row][column] = c.state.thetaInTableLayer;
}

// The ratio of real to potential transpiration: with an irrigation table it
// is not capped while the root zone is below its upper irrigation content.
double TranspirationRatio(const ColumnGridBinding& g, const GridCell& c) noexcept
{
    if (g.irrigationHigh == nullptr) return c.out.etr2etp;
    const int landuseLayers = std::min(g.landuseLayers, kMaxLanduseLayers);
    double potential = 0.0;
    double real = 0.0;
    for (int i = 1; i <= landuseLayers; ++i) {
        potential += c.landuse[i].potTranspiration;
        real += c.out.realTranspiration[i];
    }
    const bool belowHigh = c.out.rootZoneTheta < g.irrigationHigh[c.row][c.column];
    return belowHigh && potential > 0.0 ? real / potential : 1.0;
}

// The sub-interval's amounts and the profile values into the cell's output
// grids (heat outputs last).
void ScatterGridCell(const ColumnGridBinding& g, const ColumnGridSettings& settings, const ColumnCellWorkspace& ws,
                     const GridCell& c) noexcept
{
    const int row = c.row;
    const int column = c.column;
    const ColumnCellOutput& out = c.out;
    SetIf(g.directflow, row, column, out.directflow);
    SetIf(g.interflow, row, column, out.interflow);
    SetIf(g.baseflow, row, column, out.baseflow);
    if (g.stepBaseflow != nullptr) {
        double& sum = g.stepBaseflow[row][column];
        sum = settings.subInterval <= 1 ? out.baseflow : sum + out.baseflow;
    }
    SetIf(g.realTranspiration0, row, column, out.realTranspiration[0]);
    for (int i = 1; i <= std::min(g.landuseLayers, kMaxLanduseLayers); ++i) {
        SetIf(g.landuse[i].realTranspiration, row, column, out.realTranspiration[i]);
    }
    SetIf(g.realEvaporation, row, column, out.realEvaporation);
    SetIf(g.infiltrationExcess, row, column, out.infiltrationExcess);
    SetIf(g.totalInfiltration, row, column, out.totalInfiltration);
    SetIf(g.recharge, row, column, out.recharge);
    SetIf(g.percolation, row, column, out.percolation);
    SetIf(g.capillaryRise, row, column, out.capillaryRise);
    SetIf(g.macropore, row, column, out.macropore);
    if (settings.methode == UnsatzonMethod::DynamicStep) SetIf(g.substeps, row, column, out.substeps);
    SetIf(g.rootZoneTheta, row, column, out.rootZoneTheta);
    SetIf(g.rootZoneSuction, row, column, out.rootZoneSuction);
    SetIf(g.profileWater, row, column, out.profileWater);
    SetIf(g.rootDepth, row, column, out.rootDepth);
    SetIf(g.storageCoefficient, row, column, out.storageCoefficient);
    if (g.etr2etp != nullptr) g.etr2etp[row][column] = TranspirationRatio(g, c);
    SetIf(g.drainage, row, column, out.drainage);
    if (g.heat != nullptr) StoreCellHeat(*g.heat, row, column, c.n, ws, out);
}

// The water of the cell's snow layers 1..m [mm], as the pack's sums count it.
double PackWater(const ColumnSnowBinding& b, int row, int column) noexcept
{
    const double* solid = b.grids.solid[row][column];
    const double* liquid = b.grids.liquid[row][column];
    double sum = 0.0;
    for (int d = 1; d <= b.m; ++d) sum += solid[d] + liquid[d];
    return sum;
}

// [mm] what surface routing takes of the cell's sub-interval from the direct
// runoff and interflow grids: the column's runoff and, under a snow pack,
// the pack's water that found no room in the soil, which StoreCellSnow adds
// to the direct runoff grid after the cell is booked.
double RunoffToSurfaceMm(const ColumnGridBinding& g, const GridCell& c) noexcept
{
    const double packExcess = c.m > 0 && g.directflow != nullptr ? c.out.snowPackExcess : 0.0;
    return c.out.directflow + c.out.interflow + packExcess;
}

// The cell's sub-interval in the soil's book, over the unglacierized share
// the column stands for (the glacier's share of the input is the glacier's).
// The runoff the column gives, its exfiltration into the river with it,
// stays in the soil part: the subbasin's flow-time zones and storages hold
// it until it reaches the outlet. With layered snow the input enters the
// pack (`packBefore` [mm] at the start of the sub-interval), which the snow
// model holds: the soil receives from the snow what the pack let through
// (its outflow below and beside it), and gives it what the pack took up.
void BookCellWater(const ColumnGridBinding& g, const GridCell& c, double pondBefore, double packBefore) noexcept
{
    WaterBook& book = *g.book;
    const int row = c.row;
    const int column = c.column;
    const double w = 1.0 - GlacierFraction(g.glacier != nullptr ? &g.glacier[row][column] : nullptr);
    const ColumnCellInput& in = c.in;
    const ColumnCellOutput& out = c.out;
    const double input = in.waterInput > 0.0 ? in.waterInput / in.subIntervals : 0.0;
    if (c.m > 0) {
        const double through = packBefore + input - PackWater(*g.snow, row, column);  // [mm]
        if (through != 0.0) {
            book.Add(through > 0.0 ? g.inputFlow : WaterFlow::kGiven, row, column, w * std::abs(through));
            if (g.snowBook != nullptr) {
                g.snowBook->Add(through > 0.0 ? WaterFlow::kGiven : WaterFlow::kReceived, row, column,
                                w * std::abs(through));
            }
        }
    } else if (input != 0.0) {
        book.Add(g.inputFlow, row, column, w * input);
    }
    if (const double sealing = SealingShareMm(in); sealing != 0.0) {
        book.Add(WaterFlow::kReceived, row, column, w * sealing);
    }
    if (out.realTranspiration[0] != 0.0) book.Add(WaterFlow::kEvaporated, row, column, w * out.realTranspiration[0]);
    if (out.riverInfiltration != 0.0) book.Add(WaterFlow::kReceived, row, column, w * out.riverInfiltration);
    if (g.runoffToSurface) book.Add(WaterFlow::kGiven, row, column, w * RunoffToSurfaceMm(g, c));
    // With the groundwater model the base flow is the aquifer's: drawn into
    // it, or pushed into the column when negative (the whole cell's, which the
    // open share's column moved).
    if (g.baseflowFromGroundwater && out.baseflow != 0.0) {
        book.Add(out.baseflow > 0.0 ? WaterFlow::kGiven : WaterFlow::kReceived, row, column,
                 w * std::abs(out.baseflow));
    }
    // Groundwater pumped for irrigation leaves the saturated layers apart
    // from the base flow.
    if (in.pumpedMm > 0.0) book.Add(WaterFlow::kGiven, row, column, w * in.pumpedMm);
    if (in.lakeSwitch != 0 && in.lakeCell && c.state.pond != pondBefore &&
        unsatkernels::IsRoutedLakeCode(g.lakeCodes[row][column], g.routedLakes)) {
        const double taken = pondBefore - c.state.pond;
        book.Add(taken > 0.0 ? WaterFlow::kReceived : WaterFlow::kGiven, row, column, w * std::abs(taken));
    }
}

}  // namespace

int ColumnGridSolver::GatherTracers(const ColumnGridBinding& g, TracerScratch& tr, int row, int column, int n,
                                    const RiverCellExchange& river, uztracer::FpeCheck fpe) noexcept
{
    const int T = g.tracers != nullptr ? std::min(g.tracerCount, static_cast<int>(tr.specs.size())) : 0;
    if (T == 0) return 0;
    const RiverExchangeRecord* record =
        g.riverTable != nullptr && river.record > 0 ? &g.riverTable[river.record] : nullptr;
    for (int t = 0; t < T; ++t) {
        const ColumnGridBinding::TracerGrids& tg = g.tracers[t];
        const auto i = static_cast<size_t>(t);
        tr.specs[i] = tg.spec;
        tr.halfTimes[i] = tg.halfTime;
        tr.input[i] = tg.input != nullptr ? tg.input[row][column] : 0.0;
        tr.sealing[i] = tg.sealing != nullptr ? tg.sealing[row][column] : 0.0;
        tr.directRunoff[i] = 0.0;
        uztracer::TracerCellValues& v = tr.values[i];
        v = {};
        v.v = tg.stack[row][column];
        v.start = tr.start.data() + i * static_cast<size_t>(n + 1);
        v.riverValue = record != nullptr && t + 1 < RiverExchangeRecord::kFlowEntries ? record->flow_mm[t + 1] : 0.0;
        v.groundwater = tg.groundwater != nullptr ? tg.groundwater[row][column] : 0.0;
        v.aquiferPending = tg.fromGroundwater != nullptr ? tg.fromGroundwater[row][column] : 0.0;
        v.pumpValue = tg.pumped != nullptr ? tg.pumped[row][column] : 0.0;
    }
    tr.column.count = T;
    tr.column.groundwaterModel = g.tracerGroundwater;
    tr.column.fpe = fpe;
    return T;
}

void ColumnGridSolver::SolveCell(const ColumnGridBinding& g, const ColumnGridSettings& settings, ThreadState& ts,
                                 int row, int column, bool ordered)
{
    const CellRole role = SelectGridCell(g, row, column, ordered);
    if (role == CellRole::kGlacierized) ZeroGlacierizedOutputs(g, row, column);
    if (role == CellRole::kComputed) SolveComputedCell(g, settings, ts, row, column);
    // Every cell ends with the two copies of its bottom flux level 0.
    SetIf(g.qDownGrid, row, column, g.qDown[row][column][0]);
    SetIf(g.qDownExtGrid, row, column, g.qDown[row][column][0]);
}

void ColumnGridSolver::SolveComputedCell(const ColumnGridBinding& g, const ColumnGridSettings& settings,
                                         ThreadState& ts, int row, int column)
{
    ColumnCellWorkspace& ws = ts.ws;
    GridCell c(row, column);
    SetUpGridCell(g, settings, ws, c);
    GatherCellInput(g, settings, c);
    // Tracers: the cell's stack levels and grid values.
    FpeContext fpeContext{g.fpeReporter, row, column};
    const uztracer::FpeCheck fpe =
        g.fpeReporter != nullptr ? uztracer::FpeCheck{&ReportTracerFpe, &fpeContext} : uztracer::FpeCheck{};
    const int T = GatherTracers(g, ts.tracers, row, column, c.n, c.river, fpe);
    if (T > 0) c.in.tracers = &ts.tracers.column;

    NoteContext context{&ts.notes, &ts.dropped, row, column};
    ColumnCellInput::DumpHook dumpHook;
    DumpContext dumpContext{&ts, g.dump, dumpLayout_, row, column};
    if (g.dump != nullptr) {
        dumpHook.record = &ts.start;
        dumpHook.repair = g.dump->repair;
        dumpHook.found = &KeepDump;
        dumpHook.context = &dumpContext;
        c.in.dump = &dumpHook;
        ts.dumpedInCell = false;
    }
    const double pondBefore = c.state.pond;
    const double packBefore = c.m > 0 ? PackWater(*g.snow, row, column) : 0.0;
    SolveCellColumn(c.in, c.state, ws, c.out, &CollectNote, &context);
    if (g.dump != nullptr && g.dump->closeAfterDump && ts.dumpedInCell) {
        // The first dumped cell ends the run; one entry however many
        // threads get here.
        if (!closeRaised_.exchange(true)) {
            fatal(g.dump->log, err::kCloseAfterDump,
                  "\n\n -------- command line option -closeAfterDump active! "
                  "---------------------------------------------\n\n",
                  " a dumpfile has been written and Orvan aborts now.\n",
                  "-------------------------------------------------------------\n\n");
        }
        throw ModelError{err::kCloseAfterDump};
    }

    WriteBackGridCell(g, ws, c);
    ScatterGridCell(g, settings, ws, c);
    if (g.book != nullptr) BookCellWater(g, c, pondBefore, packBefore);
    SetIf(g.riverInfiltration, row, column, c.out.riverInfiltration);
    SetIf(g.riverExfiltration, row, column, c.out.riverExfiltration);
    // The glacier share of the water the column pumped for the whole cell.
    const double glacierShare =
        g.glacier != nullptr && c.in.pumpedMm > 0.0 ? GlacierFraction(&g.glacier[row][column]) : 0.0;
    for (int t = 0; t < T; ++t) {
        const ColumnGridBinding::TracerGrids& tg = g.tracers[t];
        SetIf(tg.directRunoff, row, column, ts.tracers.directRunoff[static_cast<size_t>(t)]);
        SetIf(tg.interflow, row, column, ts.tracers.values[static_cast<size_t>(t)].interflowValue);
        const uztracer::TracerCellValues& values = ts.tracers.values[static_cast<size_t>(t)];
        SetIf(tg.baseflow, row, column, uztracer::BaseflowTracer(values, g.tracerGroundwater));
        if (g.tracerGroundwater) SetIf(tg.groundwater, row, column, values.groundwater);
        if (tg.exchange != nullptr) tg.exchange[row][column] += values.aquiferGiven;
        SetIf(tg.fromGroundwater, row, column, values.aquiferPending);
        if (tg.book != nullptr) {
            uztracer::CellTracerBook& book =
                tg.book[static_cast<size_t>(row) * static_cast<size_t>(tg.bookStride) + static_cast<size_t>(column)];
            uztracer::AddToBook(book, values);
            book.glacierPumped += glacierShare * values.pumpedOut;
        }
    }
    if (c.m > 0) {
        StoreCellSnow(*g.snow, row, column, ws, c.out, c.surface, settings.subInterval >= settings.subIntervals,
                      g.waterInput, g.directflow, g.infiltrationExcess);
    }
    if (g.control != nullptr && row == g.control->row && column == g.control->column) {
        CaptureControlCell(ws, c.n, c.in.subIntervalSeconds, c.out.substeps, *g.control);
    }
    ++ts.counts.cells;
    ts.counts.updates += c.out.updates;
    ts.counts.steps += c.out.substeps;
    ts.counts.iterations += c.out.updates / std::max(c.n, 1);
}

ColumnGridCounts ColumnGridSolver::SolveColumns(const ColumnGridBinding& g, const ColumnGridSettings& settings,
                                                std::vector<IterationLogNote>& notes, const ColumnFollowUp* followUp)
{
    assert(followUp == nullptr || (g.heat == nullptr && g.orderedMask == nullptr));
    for (ThreadState& t : threads_) {
        // Room for last sub-interval's dropped notes, before the loop.
        if (t.dropped > 0) t.notes.reserve(t.notes.capacity() + static_cast<std::size_t>(t.dropped));
        t.notes.clear();
        t.counts = {};
        t.dropped = 0;
        t.keptCount = 0;
        t.dumpCount = 0;
        t.ws.ForgetSoil();
    }
    const int teamLimit = static_cast<int>(threads_.size());
    // A cell's work grows with its layers: the loop's work is cells x layers.
    const LoopWork work = ExtentWork(g.firstRow, g.lastRow, g.extents, g.n);
    const auto solveRow = [&](int row, int firstColumn, int lastColumn) {
        const int thread = omp_get_thread_num();
        if (thread >= teamLimit) throw ModelError{err::kForeignException};
        ThreadState& ts = threads_[static_cast<size_t>(thread)];
        const RowPrefetch ahead(g, row);
        for (int column = firstColumn; column <= lastColumn; ++column) {
            if (column < lastColumn) ahead.Cell(column + 1);
            SolveCell(g, settings, ts, row, column, false);
        }
    };
    if (followUp == nullptr || followUp->tasks <= 0) {
        ParallelRowExtents(g.firstRow, g.lastRow, g.extents, work, solveRow);
    } else {
        // The rows without a barrier after them: a thread that finds none
        // left goes on to the tasks, which wait for the rows they read.
        solvedRows_.Reset(std::max(g.lastRow - g.firstRow + 1, 0));
        followUpTasks_.Reserve(followUp->tasks);
        const SolvedRows rows(solvedRows_, g.firstRow);
        ParallelRowPhases(LoopWork{work.units + followUp->work.units}, [&](RowPhaseLoop& loop) {
            if (loop.InOrder(g.firstRow, g.lastRow, g.extents, solvedRows_, solveRow)) {
                followUpTasks_.RunLast(loop, followUp->tasks,
                                       [&](int task) { followUp->run(followUp->context, task, rows); });
            }
        });
    }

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
    ts.ws.ForgetSoil();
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
