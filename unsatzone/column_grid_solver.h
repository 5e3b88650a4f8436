// The solver's cell loop for one sub-interval over a whole grid: every row
// of the domain in parallel (the one cell loop of frame/parallel.h), every
// cell selected, set up from its stacks into the thread's workspace, solved
// (unsatzone/column_cell_kernel.h) and written back; the step outputs go to
// the cell's grids. The workspaces (one per thread) are allocated once by
// the solver and reused, so a sub-interval allocates nothing after the
// first. Iteration-log notes are collected per thread and handed out after
// the loop in row, column and step order, so the log does not depend on the
// thread count or the schedule.
//
// With `ColumnGridBinding::heat` the cells carry their temperature profiles
// (unsatzone/column_heat.h); fully glacierized cells take theirs from the
// nearest computed cell after the loop (after the ordered pass when there is
// one). With a river table the cells exchange water with their reach;
// river-link cells of the ordered pass (unsatzone/river_order_kernels.h) are
// passed over by the parallel loop and solved afterwards, on the main
// thread, one after the other in river order (SolveInOrder). With
// `ColumnGridBinding::snow` the columns carry the snow layers above the soil
// (unsatzone/column_snow.h). With `ColumnGridBinding::control` the thread
// that computes the control cell keeps its column values of the last
// internal step; with `ColumnGridBinding::dump` the start-of-step records of
// dumped cell steps are kept per thread and handed out after the loop
// (CollectDumps), in row, column and step order. With tracers
// (`ColumnGridBinding::tracers`) each computed cell works on its levels of
// every tracer's storage stack in place and writes the direct-runoff and
// interflow values of the sub-interval; the thread's tracer scratch is
// allocated with the solver.
//
// SolveColumns may be given tasks to run beside the columns on the same
// team (ColumnFollowUp): a thread that finds no row left starts one at once,
// and the task waits for each row it reads until that row is solved. That
// is for the booking of the sub-interval, which otherwise waits for the last
// row and then wakes the team once more.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "frame/booking_cells.h"
#include "frame/model_settings.h"
#include "frame/parallel_phases.h"
#include "frame/teilmod.h"
#include "frame/water_account.h"
#include "tables/irrigation_table.h"
#include "tables/landuse_table.h"
#include "tables/soil_table.h"
#include "frame/river_exchange_record.h"
#include "unsatzone/column_cell_kernel.h"
#include "unsatzone/column_heat.h"
#include "unsatzone/control_point.h"
#include "unsatzone/column_snow.h"
#include "unsatzone/river_exchange_kernels.h"
#include "unsatzone/river_order_kernels.h"

namespace unsatkernels {

// Grids are [row][column], stacks [row][column][level 0..n]; a null output
// grid is not written.
struct ColumnGridBinding {
    int firstRow = 1;
    int lastRow = 0;
    const RowExtent* extents = nullptr;
    int n = 0;
    double nodata = -9999.0;
    double** zone = nullptr;
    double** soilTypes = nullptr;                 // soil-table position per cell
    const SoilTableEntry* soils = nullptr;        // indexed by that position
    const std::vector<int>* rankOfZone = nullptr; // subbasin rank by zone code
    const std::vector<double>* baseflowQ0 = nullptr;        // by rank
    const std::vector<double>* inverseRecession = nullptr;  // by rank
    bool baseflowFromGroundwater = false;  // the groundwater model writes the base-flow grid [m/s]
    double*** theta = nullptr;
    double*** heads = nullptr;
    double*** geodetic = nullptr;
    double*** qDown = nullptr;
    double** qDownGrid = nullptr;      // "q_down" level 0
    double** qDownExtGrid = nullptr;   // bottom flux
    double** waterInput = nullptr;     // [mm per model step]
    double** potEvaporation = nullptr;
    double** glacier = nullptr;        // GlacierizedCells
    double** groundwaterDistance = nullptr;
    double** groundwaterLevel = nullptr;
    double** thetaAtGroundwater = nullptr;
    double** pond = nullptr;
    double** maxPond = nullptr;
    // Land-use layers 1..landuseLayers (index 0 unused): the land-use code
    // grid, its parameter grids and the layer's real-transpiration output.
    struct LanduseLayerGrids {
        double** landuse = nullptr;            // land-use table position; nodata: no layer here
        double** potTranspiration = nullptr;   // [mm per model step]
        double** coverage = nullptr;           // vegetation cover [-]
        double** rootDepth = nullptr;          // [m]
        double** realTranspiration = nullptr;  // [mm per sub-interval], output
    };
    int landuseLayers = 0;
    LanduseLayerGrids landuse[kMaxLanduseLayers + 1];
    // Snowmelt share: solid snow [mm] and "SnowRunoff_fraction" by rank.
    double** snowSolid = nullptr;
    const std::vector<double>* snowRunoffFraction = nullptr;
    // Drains (drainage on): the drain layer and the drain distance [m].
    double** drainageLevel = nullptr;
    double** drainageDistance = nullptr;
    // Clay layer (clay on): its depth [m] and conductivity [m/s].
    double** clayDepth = nullptr;
    double clayKsat = 0.0;
    double cellSize = 0.0;  // [m]
    // With an irrigation table: the upper water content of irrigation [-].
    double** irrigationHigh = nullptr;
    const LanduseTableEntry* landuseTable = nullptr;  // entry 0 holds the count in `code`
    // Outputs.
    double** directflow = nullptr;
    double** interflow = nullptr;
    double** baseflow = nullptr;
    double** stepBaseflow = nullptr;  // the sub-intervals' base flow summed over the model step [mm]; lakes only
    double** realTranspiration0 = nullptr;
    double** realEvaporation = nullptr;
    double** infiltrationExcess = nullptr;
    double** totalInfiltration = nullptr;
    double** recharge = nullptr;
    double** percolation = nullptr;
    double** capillaryRise = nullptr;
    double** macropore = nullptr;
    double** substeps = nullptr;
    double** rootZoneTheta = nullptr;
    double** rootZoneSuction = nullptr;
    double** profileWater = nullptr;
    double** rootDepth = nullptr;
    double** storageCoefficient = nullptr;
    double** etr2etp = nullptr;
    double** drainage = nullptr;
    double** irrigation = nullptr;     // cleared in computed cells
    // With an irrigation table: the cells' table positions; a cell whose
    // row draws from groundwater (origin 1) pumps its amount from its own
    // saturated layers.
    double** irrigationCodes = nullptr;
    const IrrigationTableEntry* irrigationTable = nullptr;  // entry 0 holds the count in `code`
    // River exchange (groundwater model on): the table of the records and
    // the cell inputs; river cells of a parameter of 2 or more belong to the
    // exchange row and are passed over here.
    RiverExchangeRecord* riverTable = nullptr;
    int interaction = 0;               // surface water interaction parameter
    double** riverDepth = nullptr;     // [m]
    double** riverWidth = nullptr;     // [m]
    double** riverLinks = nullptr;     // subbasin code of the reach
    double** kolmation = nullptr;      // [1/s]
    double** riverInfiltration = nullptr;  // [mm] outputs
    double** riverExfiltration = nullptr;
    // The cells of the ordered pass: mask[row * orderedStride + column] != 0
    // (null: none); the parallel loop passes over exactly these.
    const unsigned char* orderedMask = nullptr;
    int orderedStride = 0;
    // Lakes: the lake switch and lake_codes (null without lakes); the
    // river exchange skips lake cells by them.
    int lakeSwitch = 0;
    double** lakeCodes = nullptr;
    // Hydrologic response units: a cell that is nodata here is not computed
    // (it takes its master's results afterwards); null without units.
    double** masterHru = nullptr;
    const ColumnHeatBinding* heat = nullptr;  // null: heat transfer off
    // Tracers 1..T as entries 0..T-1 (null or count 0: none).
    struct TracerGrids {
        double*** stack = nullptr;        // levels 0..n, worked on in place
        double** input = nullptr;         // the value of the water reaching the soil
        double** sealing = nullptr;       // concflux_tracer_<t>_SiltingUpModel; null: none
        double** directRunoff = nullptr;  // "_CONC_QD_<t>_" (out)
        double** interflow = nullptr;     // "_CONC_QI_<t>_" (out)
        double** baseflow = nullptr;      // "_CONC_QB_<t>_" (out): the tracer that left with the base flow
        double** groundwater = nullptr;   // the groundwater model's layer-1 concentration; null without it
        double** pumped = nullptr;        // the value of groundwater pumped for irrigation; null: none
        double** exchange = nullptr;      // the gift to the groundwater model's first layer (added to); null: none
        // What that layer gained in the cell and the column has not taken
        // (taken, the rest written back); null: none.
        double** fromGroundwater = nullptr;
        // Every cell's account of the step, row r at book[r * bookStride]
        // (in, added to); null: none kept.
        uztracer::CellTracerBook* book = nullptr;
        int bookStride = 0;
        uztracer::TracerRule spec;
        double halfTime = 0.0;            // [d]
    };
    const TracerGrids* tracers = nullptr;
    // Soil sealing: DirectRunoffSiltingUp, else SurfStorSiltingUp [mm], and
    // which of them; whether the storage runs off directly too (layered
    // snow and heat transfer both on).
    double** sealing = nullptr;
    SealingGrid sealingKind = SealingGrid::None;
    bool sealingRunsOff = false;
    // Layered snow with the sealing on: the sealing took its direct runoff out
    // of the water entering the layers, and the water-input grid holds the
    // rest, which the layers take in place of their released water and rain.
    bool sealingSplitsSnowInput = false;
    int tracerCount = 0;
    bool tracerGroundwater = false;       // the groundwater model is active
    teilmodellklasse* fpeReporter = nullptr;  // ReportFpe after every tracer layer; null: none
    // Layered snow (with heat transfer); null: off. The snowmelt share of
    // snowstorage_solid then does not act.
    const ColumnSnowBinding* snow = nullptr;
    // The control cell's column values of its last internal step (null:
    // no control point); written only by the thread that computes it.
    uzpoint::ControlCellCapture* control = nullptr;
    // Dump mode (null: off; unsatzone/column_dump.h).
    const struct ColumnDumpBinding* dump = nullptr;
    // Excess ice of ice wedges (vegetation coupling on): the coupling's
    // switch, ExcessIceFactor [mm per layer, levels 0..n] (null: none;
    // the layers count their ice as saturated content and the thaw lowers
    // it) and the elevation grid [m] that follows the subsiding ground.
    int vegetationSwitch = 0;
    double*** excessIce = nullptr;
    double** elevation = nullptr;
    // The water account's soil book (null: none): every computed cell books
    // its sub-interval's water input (as `inputFlow`), the sealing's water
    // and the river's (received), what it gives the river and what it
    // evaporates, over its unglacierized share.
    WaterBook* book = nullptr;
    WaterFlow inputFlow = WaterFlow::kReceived;
    // With layered snow the pack is the snow's (its book, null: none): the
    // water input enters the pack, and the snow gives the soil what the pack
    // lets through.
    WaterBook* snowBook = nullptr;
    // Surface routing takes the direct runoff and interflow from their
    // grids: the soil gives them per cell to the part "surface", under a
    // snow pack with the pack's water the soil had no room for.
    bool runoffToSurface = false;
    // The codes of the channel routing's lakes, ascending (none: no lake of
    // the routing). A lake keeps the ponds of its cells (it sets them every
    // step): what the column takes from such a pond or adds to it is booked
    // as river water received or given. The pond of a lake cell of any
    // other code stays the soil's.
    std::vector<int> routedLakes;
};

// Dump mode of a sub-interval. The loop keeps the start-of-step records of
// the dumped cell steps per thread (no file is written in it); with close
// after dump the first dumped cell ends the loop with 199 (one FATAL entry).
struct ColumnDumpBinding {
    ColumnDumpLayout layout;
    bool repair = false;
    bool closeAfterDump = false;
    // Records a thread keeps at most (the files still to write; SIZE_MAX
    // without a limit); beyond them only the count grows, and a record of
    // an earlier row, column and step replaces the latest one kept.
    std::size_t keep = static_cast<std::size_t>(-1);
    DiagStream* log = nullptr;  // the close-after-dump entry
};

// The dumped cell steps of a sub-interval.
struct ColumnDumps {
    long long count = 0;                          // every dumped cell step
    std::vector<ColumnDumpRecord*> records;       // the kept ones, in row, column and step order
};

// The solver settings of a sub-interval.
struct ColumnGridSettings {
    int subInterval = 1;  // j = 1..subIntervals
    UnsatzonMethod methode = UnsatzonMethod::FixedStep;
    int moduleStepMinutes = 60;
    int subIntervals = 1;
    double minStep = 0.0;
    IterationControl iteration;
};

// One line of the iteration log.
struct IterationLogNote {
    int row = 0;
    int column = 0;
    int iterations = 0;
    double error = 0.0;
    int sequence = 0;  // place among its thread's notes: a cell's steps in order
};

// Rates of a sub-interval, for the benchmark.
struct ColumnGridCounts {
    long long cells = 0;
    long long updates = 0;     // n x iterations summed over steps and cells
    long long steps = 0;
    long long iterations = 0;
};

// The rows of a sub-interval's loop, as a task beside it sees them:
// Await(row) returns once that row's cells are solved and written back.
class SolvedRows {
public:
    SolvedRows(const RowMarks& marks, int firstRow) noexcept : marks_(marks), firstRow_(firstRow) {}
    void Await(int row) const noexcept { marks_.Await(row - firstRow_); }

private:
    const RowMarks& marks_;
    int firstRow_;
};

// Tasks 0..tasks-1 that run beside the columns (SolveColumns): run(context,
// task, rows) reads a cell's grids only after rows.Await(row). They see what
// the loop wrote and nothing of what follows it, so they are for bindings
// without the temperature profiles' copy after the loop (`heat`) and without
// an ordered pass. `work` is theirs, added to the columns' for the team's
// threshold.
struct ColumnFollowUp {
    int tasks = 0;
    LoopWork work;
    void (*run)(const void* context, int task, const SolvedRows& rows) = nullptr;
    const void* context = nullptr;
};

class ColumnGridSolver {
public:
    // maxLayers: the largest layer count; threads: the largest team size;
    // maxSnowLayers: the snow layers above the soil (layered snow);
    // tracers: the largest tracer count of the bindings solved.
    ColumnGridSolver(int maxLayers, int threads, int maxSnowLayers = 0, int tracers = 0);

    // One sub-interval over the bound grids. notes receives the iteration
    // log notes in row, column and step order (cleared first; its capacity
    // is kept). Raises the first error of the loop after it.
    //
    // Each thread keeps its notes in a vector reserved once (ReserveNotes),
    // so a cell that does not converge allocates nothing in the loop; notes
    // beyond that capacity are counted in DroppedNotes() instead of kept,
    // and the next sub-interval starts with room for them.
    //
    // With `followUp` its tasks run beside the rows (ColumnFollowUp); they
    // start even when a row has failed, and the error is raised after them.
    ColumnGridCounts SolveColumns(const ColumnGridBinding& grids, const ColumnGridSettings& settings,
                                  std::vector<IterationLogNote>& notes, const ColumnFollowUp* followUp = nullptr);

    // The cells of the ordered pass, serially in the given order, on the
    // calling thread after SolveColumns of the same sub-interval. Their
    // notes are merged into `notes` (row, column and step order); notes
    // beyond the room add to DroppedNotes().
    ColumnGridCounts SolveInOrder(const ColumnGridBinding& grids, const ColumnGridSettings& settings,
                                  const OrderedCell* cells, std::size_t count, std::vector<IterationLogNote>& notes);

    // Room for `perThread` notes in every thread's vector (never shrinks).
    void ReserveNotes(std::size_t perThread);
    // Dump mode: every thread's start-of-step record and room for a few
    // kept records, shaped by `layout`.
    void PrepareDumps(const ColumnDumpLayout& layout);
    // The dumped cell steps of the last SolveColumns and SolveInOrder (valid
    // until the next SolveColumns).
    void CollectDumps(ColumnDumps& dumps);
    // Notes of the last sub-interval that found no room.
    long long DroppedNotes() const { return droppedNotes_; }

private:
    // A thread's tracer values of the cell, allocated once.
    struct TracerScratch {
        TracerScratch(int maxLayers, int tracers);
        std::vector<uztracer::TracerRule> specs;
        std::vector<double> halfTimes, input, sealing, directRunoff, start, phi;
        std::vector<uztracer::TracerCellValues> values;
        uztracer::ColumnTracers column;
    };
    struct ThreadState {
        ThreadState(int maxLayers, int maxSnowLayers, int tracers)
            : ws(maxLayers, maxSnowLayers), tracers(maxLayers, tracers) {}
        ColumnCellWorkspace ws;
        TracerScratch tracers;
        std::vector<IterationLogNote> notes;
        ColumnGridCounts counts;
        long long dropped = 0;
        // Dump mode.
        ColumnDumpRecord start;
        std::vector<ColumnDumpRecord> kept;
        std::size_t keptCount = 0;
        long long dumpCount = 0;
        bool dumpedInCell = false;
    };
    struct DumpContext {
        ThreadState* ts;
        const ColumnDumpBinding* binding;
        ColumnDumpLayout layout;
        int row;
        int column;
    };
    static void KeepDump(void* context, const ColumnDumpRecord& record);
    // One cell of the loop: selected, and when computed solved and written
    // back; every cell ends with the copies of its bottom flux.
    void SolveCell(const ColumnGridBinding& g, const ColumnGridSettings& settings, ThreadState& ts, int row,
                   int column, bool ordered);
    void SolveComputedCell(const ColumnGridBinding& g, const ColumnGridSettings& settings, ThreadState& ts, int row,
                           int column);
    // The cell's tracer values into the thread's scratch; returns the tracer
    // count T (0: none).
    static int GatherTracers(const ColumnGridBinding& g, TracerScratch& tr, int row, int column, int n,
                             const RiverCellExchange& river, uztracer::FpeCheck fpe) noexcept;
    static void SortNotes(std::vector<IterationLogNote>& notes);
    std::vector<ThreadState> threads_;
    long long droppedNotes_ = 0;
    RowMarks solvedRows_;       // the rows solved, for the follow-up's tasks
    PhaseTasks followUpTasks_;
    ColumnDumpLayout dumpLayout_;
    std::atomic<bool> closeRaised_{false};
};

// The step outputs of a fully glacierized cell set to 0.
void ZeroGlacierizedOutputs(const ColumnGridBinding& grids, int row, int column) noexcept;

}  // namespace unsatkernels
