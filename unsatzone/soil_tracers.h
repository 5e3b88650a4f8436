// SoilTracers: the tracers of the soil-water model, a component of
// unsatzonmodellklasse. The per-cell transport and bookkeeping are the
// kernels of unsatzone/tracer_kernels.h, run by the column solver on the
// stacks this component owns; here the set-up, the solver's tracer slice,
// the booking of every sub-interval, the end of the step, the point files
// and the release.
//
// Start-up (the model's InitTracers), after the model has refused tracers
// on river-link cells of the ordered pass: Init sets up every tracer t in
// turn, then the model sets up the river exchange; BindGroundwater looks up
// the groundwater model's layer-1 concentrations and what that layer gained
// for the soil to take, and registers what the soil took (with that
// model on); the model sets up the flow-time zones and runoff
// arrays; SetStartConcentrations gives Qg of every tracer; the state file
// is read last.
//
// Per tracer t, in this order: the statistic
// "tracer concentration for tracer <t> (<name>) " (its subbasin entries
// collect the base-flow concentration), the input grid (the first of
// "concflux_tracer_<t>_" + interception_model, snow_model, irrigation,
// input, FindInputTracerGrid; 33 without any; the silting-up flux grid
// when it exists, the sealing having passed the water on), the point file (with the control point's files),
// the storage stack "concstor_tracer_<t>_unsatzon_model" (levels 0..L,
// level 0 the surface store; read from its file with readgrid 1, 13 for
// another level count; otherwise soilini above the groundwater layer and
// gwini from it on, amounts for a non-evaporating tracer) whose matrix is
// the layer-1 concentration, the silting-up flux grid when it exists, and
// "_CONC_QD_<t>_" and "_CONC_QI_<t>_". Every grid takes the first free
// grid-table entry at its turn (12 when none is left, "no free grid left.
// please contact the author to set the number of grids to a larger value
// 1000"). File names: output path + the first 3 letters of the tracer + the
// first 5 of the module + "." + the extension, whole. A point file that
// cannot be created is 65. The grids and statistics are the model's grid
// service's (frame/teilmod.h).
//
// Per step: StartStep (new statistic rows, the cells' accounts cleared);
// per sub-interval the solver's slice (BindSolver, once), BookCell for every
// cell in row order, the point records; FinishStep after the water's
// runoff: the layer-1 grids written by their codes, each tracer's subbasin
// runoff and statistic row, and its mass account (Report).
//
// The mass account of tracer t [concentration x m3; mm over a cell is
// mm / 1000 x relative cell area x cellsize^2]:
//   held      the storage stack (levels 0..L; an evaporating tracer's
//             concentration times the layer's water, the surface store's
//             times the pond) and, without surface routing, what the
//             flow-time zones (beyond the outlet zone) and the linear
//             storages of direct runoff and interflow hold
//   entered   the water input's tracer when the input is the
//             meteorological input grid (and no sealing passes it on),
//             else it is received
//   received  the input from interception, snow or irrigation; the soil
//             sealing's water; water infiltrating from the rivers; what the
//             groundwater model's first layer gave the column
//   given     what the column gave that layer (the cell's net over the
//             step: "concflux_tracer_<t>_soil_to_groundwater", the same per
//             cell, so that the groundwater model books it received); the
//             pumped groundwater (to irrigation); the runoff handed on:
//             with surface routing the cells' direct runoff and interflow
//             and the base flow, else what leaves the linear storages and
//             the base flow
//   left      water through the column's bottom; without the groundwater
//             model the exfiltration to rivers, which no one books; the
//             glacierized share of a partly glacierized cell's runoff,
//             which no subbasin books, and of the groundwater its column
//             pumps for the whole cell, which no field gets
// What the stack gained or lost after its step (lakes on the surface store)
// counts as received from or given to the rivers.
//   decayed   in the stack
//   evaporated  an evaporating tracer's mass in the water the roots and the
//             soil surface take, at the layers' values
//
// Deviations from a literal reading, all for conserving the tracer:
// the surface store's share that infiltrates leaves it once (in the
// transport); with ponding only the overflow takes tracer out of the pond;
// a non-evaporating tracer's direct-runoff and interflow amounts add up over
// the internal steps of a sub-interval; the concentrations booked for the
// subbasins are tracer over water, without the sub-interval count, the base
// flow's too (the tracer the cells lost over the water they lost); base flow
// and water from below count once, at the layer's value before they moved;
// below the table the layers mix, and take what the groundwater model's
// first layer (whose water they are) gained, with the base flow of the next
// sub-interval; the sealing's water comes at its own value.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/model_date.h"
#include "frame/teilmod.h"
#include "frame/tracers.h"
#include "frame/zonal_statistic.h"
#include "frame/zone_ranking_submodel.h"
#include "unsatzone/column_grid_solver.h"
#include "frame/point_files.h"
#include "unsatzone/runoff_concentration.h"
#include "unsatzone/soil_cells.h"
#include "unsatzone/tracer_kernels.h"

class SoilTracers {
public:
    // model: the soil-water model, for the grid table, the log and the grid files.
    explicit SoilTracers(teilmodellklasse& model) : model_(model) {}

    // What the model hands at start-up.
    struct Setup {
        SoilCells cells;
        int layers = 0;                       // L
        bool readStacks = false;              // readgrid 1: the storage stacks from their files
        const SubmodelZoneRanking* ranking = nullptr;
        double** relCellArea = nullptr;
        std::optional<std::string> outputDirectory;
        double*** theta = nullptr;            // [m3/m3] levels 0..L
        double** groundwaterLevel = nullptr;  // layer index
        double** baseflow = nullptr;
        double** waterInput = nullptr;        // the soil's water input; null: not chosen yet
        double** pond = nullptr;              // [mm] ponding_storage; null: no ponding
        bool pointFiles = false;              // the control point has its files
        bool pumping = false;                 // irrigation may pump groundwater
        double cellsize = 1.0;                // [m]
        int controlRow = 0;
        int controlColumn = 0;
    };

    bool IsActive() const { return !tracers_.empty(); }
    int Count() const { return static_cast<int>(tracers_.size()); }

    // Tracers 1..count of `settings` (entries 1..count), each in turn.
    void Init(const Setup& setup, const TracerSettings* settings, int count);
    // With the groundwater model: its layer-1 concentration of every tracer
    // and the grids of its layer-1 water (33 when one is missing); the
    // exchange grid of every tracer registered.
    void BindGroundwater(bool groundwaterModel);
    // The concentration at the groundwater layer of every cell (layer-1
    // grid, the groundwater model's grid), the base-flow concentration of
    // the start, and Qg of every tracer from it.
    void SetStartConcentrations(const std::vector<SubbasinCell>& cells, RunoffConcentration& runoff);

    // The solver's tracer slice of `b`, whose other grids BookCell and the
    // point records then read. flowZones: the flow-time zone of every cell,
    // null for one zone per subbasin.
    void BindSolver(unsatkernels::ColumnGridBinding& b, double** flowZones, bool groundwaterModel);
    // New statistic rows, the base-flow sums and the cells' accounts
    // cleared; what the stack gained or lost since the last account (lakes
    // on the surface store) booked received or given.
    void StartStep(const std::vector<SubbasinCell>& cells);
    // One cell's tracers in the booking of a sub-interval (glacier fraction
    // g, cell weight a): the direct runoff and interflow into the flow-time
    // zones (unglacierized part), the base flow into the statistic's sums.
    void BookCell(const SubbasinCell& cell, double g, double a);
    // How the step ends.
    struct StepEnd {
        bool formTotals = false;                     // the subbasin runoff formed here (process 0)
        const double* const* glacierValues = nullptr; // the runoff record's glacier rows, or null
        bool surfaceRouting = false;                 // surface routing takes the cells' runoff
    };
    // End of the step: the layer-1 grids written by their codes, then each
    // tracer's subbasin runoff (the glacier water joining the total at its
    // own value), statistic row and account.
    void FinishStep(const std::vector<SubbasinCell>& cells, const ModelDate& date, const StepEnd& end);
    // Tracer t's account since the last report (held: now); the sums start
    // anew. Nothing for a tracer the model does not carry.
    TracerMass Report(int tracer);
    // Before the first step: what the stacks hold in `cells` now, after
    // the start-up (a continued run's stacks, the lakes' water put back on
    // their cells), is what the first step's StartStep compares with, so
    // that it books what changed them since (a lake's release for
    // irrigation taken off its cells) as it does in every later step.
    void StartAccount(const std::vector<SubbasinCell>& cells);

    // The tracer point files: a record of every sub-interval (a full buffer
    // flushed at once), and everything flushed (65).
    void AddPointRecords(const ModelDate& date);
    void FlushPointFiles();
    // The control cell's tracer files, and their headers after the file check.
    void RegisterFiles(RunFileRegistry& files) const;
    void WritePendingHeaders();
    void FlushStatistics();

    // The point files flushed, statistics, grid entries and stacks released,
    // the slice taken back from `b`; a failed flush is thrown after all that.
    void Release(unsatkernels::ColumnGridBinding& b);

private:
    // Tracer t (1..T) at entry t - 1.
    struct Tracer {
        const TracerSettings* settings = nullptr;
        uztracer::TracerRule spec;
        double halfTime = 0.0;                  // [d] for the radioactive ones
        std::vector<ZoneRecord> zones;          // base-flow sums per subbasin, the statistic's entries
        std::unique_ptr<zonalstatistic> statistic;
        double** input = nullptr;               // concflux_tracer_<t>_<source>
        double** siltingFlux = nullptr;         // concflux_tracer_<t>_SiltingUpModel, or none
        double** groundwater = nullptr;         // the groundwater model's layer-1 concentration
        // Grid-table entries and their grids, owned by the model's grid service.
        int stackIndex = 0;
        int directIndex = 0;
        int interflowIndex = 0;
        double*** stack = nullptr;              // levels 0..L
        double** layer1 = nullptr;              // the stack's matrix: the concentration in layer 1
        double** direct = nullptr;              // "_CONC_QD_<t>_"
        double** interflow = nullptr;           // "_CONC_QI_<t>_"
        int baseflowIndex = 0;
        double** baseflow = nullptr;            // "_CONC_QB_<t>_": the tracer that left with the base flow
        // "_CONC_PUMPED_<t>_" (with pumping): the value of the groundwater
        // layer at the end of the step, which the irrigation gives the fields
        // and the next step's pump takes out of the saturated layers.
        int pumpedIndex = 0;
        double** pumped = nullptr;
        std::unique_ptr<PointFileBuffer> point; // the control cell's tracer per layer 1..L
        bool inputEnters = false;               // the input is the meteorological one
        std::vector<uztracer::CellTracerBook> book;  // per cell, row r at r (ncols + 1)
        int exchangeIndex = 0;
        double** exchange = nullptr;            // the cells' net to the groundwater model's first layer
        double** fromGroundwater = nullptr;     // what that layer gained and the column has not taken
        TracerMass report;
        double stackHeld = 0.0;                 // what the stack held at the last account
        bool stackKnown = false;
    };

    void SetUp(int number, const TracerSettings& settings);
    void OpenStatistic(Tracer& tracer, int number);
    void BindInput(Tracer& tracer, int number);
    void CreatePointFile(Tracer& tracer, int number);
    void SetUpStack(Tracer& tracer, int number);
    double** SurfaceStoreConcentration(const Tracer& tracer) const;
    OwnedGrid RunoffGrid(const std::string& name);
    // The step's account of tracer `number` (1..T) added to its report.
    void Account(Tracer& tracer, int number, const std::vector<SubbasinCell>& cells, bool surfaceRouting);
    // What the stack gained or lost since the last account, booked.
    void CatchUp(Tracer& tracer, const std::vector<SubbasinCell>& cells);
    // [concentration x m3] What tracer's stack holds in `cells`.
    double StackHeld(const Tracer& tracer, const std::vector<SubbasinCell>& cells) const;
    // [m2] The area of a cell.
    double CellArea(int row, int column) const;

    teilmodellklasse& model_;
    Setup setup_;
    std::vector<Tracer> tracers_;
    std::vector<unsatkernels::ColumnGridBinding::TracerGrids> solverGrids_;
    // Bound with the solver's slice.
    const unsatkernels::ColumnGridBinding* columns_ = nullptr;
    double** flowZones_ = nullptr;
    bool groundwaterModel_ = false;
    RunoffConcentration* runoff_ = nullptr;
    const std::vector<SubbasinCell>* cells_ = nullptr;  // the model's cells, from the first step on
};
