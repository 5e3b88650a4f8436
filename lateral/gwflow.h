// gwflowclass: multi-layer groundwater flow (module and section groundwater_flow).
// Every cell of every aquifer layer (1 the top, n the bottom) keeps a head. In every sub-step water moves between
// neighbouring cells of a layer (two-dimensional finite differences on the model grid), between a layer and the one
// below (leakage through a leakance) and between layer 1 and the unsaturated zone: layer 1 takes its head from the
// unsaturated zone's groundwater table at the start of the sub-step and hands back the change as baseflow. The heads
// of a layer are solved by one of two methods:
//   1  point iteration of a time-weighted scheme (alpha: weight of the new neighbour heads, 1 = backward Euler) with
//      fixed or adaptive over-relaxation, sweeps until the largest change is at most maxerror_allowed or maxiter
//      sweeps are done, then one conservative pass (gwflow_account.cpp); rows in two colours (frame/parallel.h), so
//      the result is the same for any thread count;
//   2  one pass per sub-step implicit along each row (a tridiagonal system
//      per run of cells, Thomas algorithm) and explicit across rows.
// Any other method number solves nothing. The sub-step lasts
// dt = 60 x time interval / sub-steps seconds.
//
// Leakage between layers is taken from the heads of the sub-step before, except with method 1 in cells where that
// would overshoot: where dt leakance (1/S_l + 1/S_l+1) > 1 (S the coefficient the solve uses) the exchange enters the
// point iteration implicitly and all layers are swept in turn until they agree (gwflow_step.cpp). Method 2 takes no
// leakage; a leakance above 0 with it is a WARNING at start-up, as are aquifers no water can leave (WarnIfClosed).
//
// Built with the unsaturated zone's zone ranking in place of the settings'
// one; without a ranking (unsaturated zone off) no section is read and the
// module stays inactive.
//
// Control-file section "[groundwater_flow]", after the base's two values,
// one value per line (the rest of the line is free text):
//   method, maxiter, maxerror_allowed [m], alpha, sor-parameter (<= 0:
//   adaptive), grid read parameter (1: heads from the head files), number
//   of layers n, control row and column (0 0: none), control-point file
//   name, Use-Pond-Flag (0/1 in the first column; the line may be absent),
//   then per layer: head file and write code, x-flow file and code, y-flow
//   file and code, balance file and code.
// Module switch 3: no exchange across the border between zones.
// Optional section "[groundwater_tuning]": lines up to the first empty one;
// "frozenDepthScaling = <x>" (default 1) scales the frozen depth that
// reduces layer 1's thickness.
//
// Grids looked up: the elevation model [m], groundwater_recharge,
// groundwater_distance [m], soil_types, baseflow [m/s] (unsaturated zone;
// written here every sub-step); RelCellArea with CellSizeX, CellSizeY [m];
// GlacierizedCells or ice_firn (fraction, clamped to 0..1); ThawDepthTMod
// with frozenSoilInGroundwater [m] (unless PermafrostThawDepth,
// SnowFreeDaysGrid and ThawCoeffPermaFrost all exist); SurfStorSiltingUp
// [mm] (unless DirectRunoffSiltingUp exists); ponding_storage [mm] (Use-
// Pond-Flag 1); MPIRegions. Per layer m (prefix + m, no separator):
// aquifer_thickness_ [m] (layer 1's is rewritten: the soil's depth),
// gw_k_x_, gw_k_y_ [m/s], gw_storage_coeff_ [-], gw_boundary_fix_h_ [m],
// gw_boundary_fix_q_ [m/s] (nodata where none), gw_kolmation_ [1/s] (m < n).
// Layer 1's storage coefficient and leakance are read anew every sub-step
// (the unsaturated zone rewrites them).
//
// Grids registered per layer, each in the first entry without grid name,
// heads first in pairs: gw_head_m (head file, its code), gw_head_old_m
// ("_old" file, same code), then gw_head_old_old_m, gw_transmissivity_x_m,
// gw_transmissivity_y_m [m²/s] (never written), gw_flow_x_m, gw_flow_y_m
// [m²/s] (x-/y- files and codes), gw_balancem [mm] (balance file and code),
// gw_leakage_m [m/s], aquifer_upper_limitm [m]; after all layers the water of
// layers 2..n, gw_layer_water_m [m³] (carried to a continued run).
//
// Control point (a control cell given in the section, on this process):
// the file is created at construction with one header line,
//   "YY\tMM\tDD\tHH\tcontrol_point_fluxes[<row>][<column>]" directly
//   followed, per layer l, by "[lr: l, 1]\t[lr: l, 2]\t[lr: l, 3]\t
//   [lr: l, 4]\t[lr: l, up]\t[lr: l, down]\t", then "\n";
// every sub-step adds a record with the step's date and, per layer, the
// heads of the cell, its north, east, south and west neighbours (-8888
// beyond the grid edge) and the cell's baseflow [m/s] (the same in every
// layer). The records are kept in a PointFileBuffer (frame/point_files.h)
// of 6n values and appended when it is full, at FinishRun and at
// DeleteModule of an initialised model.
//
// Tracers (InitTracers, at most 9): per tracer k and layer m the storage
// concentration "concstor_tracer_<k>_layer_<m>_groundwater_flow" (grid file
// path + 3 characters of the tracer name + m + "grou." + gridext, the
// tracer's gridcode; read from that file with grid read parameter 1, else
// gwini, times thickness x storage coefficient x 1000 for a tracer that does
// not evaporate) and a statistics file (path + 3 characters + "grou" + m +
// "." + statext, the tracer's statcode); per tracer the mixed concentration
// of the last sub-step "concflux_tracer_<k>_groundwater_flow" (code 0). A
// radioactive tracer decays once per sub-step; the mixing takes every
// inflow at its upstream concentration of the sub-step's start
// (lateral/gwflow_kernels.h). For the mass report (ReportTracerMass,
// lateral/gwflow_step.cpp) per tracer "tracer_mass_<k>_layer_1_" and
// "tracer_mass_<k>_deep_groundwater_flow" and once
// "tracer_storage_coeff_groundwater_flow" (code 0, carried to a continued
// run).
//
// Lakes: with a grid of lake codes, the lake section is read (flow control
// parameter; when on, the Use-Pond-Flag must be 1 and the initialisation
// method 1 or 2; ponding_storage must exist). The step does not use them.
//
// Errors thrown: 8, 9 (control cell outside the grid), 11, 17, 28 (control file; lakes without ponding grid; 17
// also for values of the section and its grids outside their ranges, and for a head that is not finite after a
// sub-step), 63 (time interval not above 0), 12 (no free grid entry), 32 (a soil type the soil table lacks), 33 (a
// grid missing), 62, 65 (control-point file), 214 (lake settings), those of the grid reader and the statistics.
//
// The numerical core is in lateral/gwflow_kernels.h; the step and the
// solvers in lateral/gwflow_step.cpp; the water account (part
// "groundwater") in lateral/gwflow_account.cpp.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/memory_handling.h"
#include "frame/point_files.h"
#include "frame/tracers.h"
#include "frame/zonal_statistic.h"
#include "gridio/grid_output.h"
#include "lateral/gwflow_contract.h"

// How the heads of a layer are solved ("method"): any other number solves
// nothing.
enum class GroundwaterSolver { None = 0, PointIteration = 1, RowSolver = 2 };

// How lakes start ("initialization method" of the lake section).
enum class LakeInitialisation {
    KeepGrids = 1,      // no change of grids
    AdjustTerrain = 2,  // adjust DEM, SLOPE, DRAIN
};

class gwflowclass : public GroundwaterContract {
public:
    // `common` carries the unsaturated zone's zone ranking; only values are
    // copied from it.
    gwflowclass(const ModelSettings& common, const std::string& moduleName, int subSteps);
    ~gwflowclass() override;

    void SetRiverExchangeRecords(RiverExchangeRecord* records) override;
    void WarnIfClosed(int surfaceWaterInteraction) override;
    void InitTracers(int& error, int count, TracerSettings* tracers, StatisticsRegistryEntry* registry,
                     int capacity) override;
    void StartTimeStep(const ModelDate& date, int subStep) override;
    void RunTimeStep(const ModelDate& date, int subStep) override;
    void WriteGrids(const ModelDate& date, int subStep) override;
    void FinishRun() override;
    void FreeTracers() override;
    void DeleteModule() override;
    void RegisterFiles(RunFileRegistry& files) const override;  // the control point's file
    void CreateFiles() override;
    TracerMass ReportTracerMass(int tracer) override;
    void SetWaterAccount(WaterAccount* account) override;
    void HoldWater() override;

    // Appends the buffered control-point records (nothing when none).
    void FlushControlPoint();
    // Reads and checks the lake settings of `section` (called at the end of
    // construction).
    void InitLakes(const std::string& section);
    // The number of "method" as its solver (other numbers: none).
    static GroundwaterSolver ParseSolverMethod(int method);
    // The number of the lakes' "initialization method"; 103 for a number
    // other than 1 or 2.
    LakeInitialisation ParseLakeInitMethod(int method, const std::string& section) const;

    struct LakeSettings {
        int lakeSwitch = 0;
        LakeInitialisation initMethod = LakeInitialisation::KeepGrids;
        double** lakeCodes = nullptr;  // bound when the switch is on
        double** ponding = nullptr;
    };
    const LakeSettings& Lakes() const { return lakes; }
    // The control-point buffer; null without a control cell on this process.
    const PointFileBuffer* ControlPoint() const { return controlPoint ? &*controlPoint : nullptr; }
    // Fraction of tracer k (1..) left after one sub-step.
    double TracerDecay(int tracer) const { return tracers.at(static_cast<size_t>(tracer)).decayFactor; }
    // The storage concentration grid of tracer k in layer m.
    double** TracerStorage(int tracer, int layer) const
    {
        return tracers.at(static_cast<size_t>(tracer)).layers.at(static_cast<size_t>(layer)).storage.rows();
    }
    const zonalstatistic* TracerStatistic(int tracer, int layer) const
    {
        return tracers.at(static_cast<size_t>(tracer)).layers.at(static_cast<size_t>(layer)).statistic.get();
    }

    // ---- the parts of a sub-step (lateral/gwflow_step.cpp), for the tests
    // and the benchmark; RunTimeStep calls them in order.
    // Face transmissivities of every layer from the current heads.
    void CalcTransmissivities();
    // Face flows of every layer [m²/s].
    void CalcFlows();
    // One method-1 sweep over layer m; returns the sweep's largest change.
    double IterateSOR(int layer);
    // One method-2 pass over layer m; returns its largest change.
    double SolveRows(int layer);
    // Oscillating cells of layer m; their summed and largest change go to
    // the iteration statistics.
    int CountOscillations(int layer);

    // What the last head solve of a layer did.
    struct IterationStatistics {
        int sweeps = 0;
        double lastChange = 0.0;  // [m]
        double weightSum = 0.0;   // relaxation factors (adaptive)
        long weightCount = 0;
        int oscillations = 0;
        double oscillationSum = 0.0;  // [m]
        double oscillationMax = 0.0;  // [m]
    };
    const IterationStatistics& LastIteration(int layer) const { return layers.at(static_cast<size_t>(layer)).stats; }
    double FrozenDepthScaling() const { return settings.frozenDepthScaling; }
    bool PondUsed() const { return settings.pondUsed; }
    int LayerCount() const { return settings.layerCount; }
    // [s] length of a sub-step.
    double SubStepSeconds() const { return 60.0 * timeStep / static_cast<double>(subSteps); }

private:
    struct Settings {
        GroundwaterSolver method = GroundwaterSolver::None;
        int maxIterations = 0;
        double maxError = 0.0;  // [m]
        double alpha = 1.0;
        double relaxation = 1.0;  // <= 0: adaptive
        int readGrids = 0;
        int layerCount = 0;
        int controlRow = 0;
        int controlColumn = 0;
        std::string controlFile;
        int pondFlag = 0;
        bool pondUsed = false;
        double frozenDepthScaling = 1.0;
    };
    // File name and write code of an output of a layer.
    struct LayerOutput {
        std::string file;
        int code = 0;
    };
    struct Layer {
        // Inputs (grid-table data, not owned).
        double** thickness = nullptr;  // [m]
        double** kx = nullptr;         // [m/s]
        double** ky = nullptr;         // [m/s]
        double** storage = nullptr;    // [-]
        double** fixHead = nullptr;    // [m], nodata where free
        double** fixFlux = nullptr;    // [m/s], nodata where none
        double** leakance = nullptr;   // [1/s] to the layer below; null in the last layer
        int storageIndex = 0;
        int leakanceIndex = 0;
        // Owned and registered.
        double** head = nullptr;        // [m]
        double** headOld = nullptr;     // [m] at the start of the sub-step
        double** headTwo = nullptr;     // [m] at the start of the sub-step before
        double** tx = nullptr;          // [m²/s] face to the next column
        double** ty = nullptr;          // [m²/s] face to the next row
        double** flowX = nullptr;       // [m²/s]
        double** flowY = nullptr;       // [m²/s]
        double** balance = nullptr;     // [mm]
        double** leakage = nullptr;     // [m/s] to the layer below, up > 0
        double** top = nullptr;         // [m] upper limit
        double** water = nullptr;       // [m³] 2..n: the water the layer holds (carried)
        Grid2D iterate;                 // [m] previous iterate; after method 1's sweeps the heads they reached
        int headIndex = 0, headOldIndex = 0, flowXIndex = 0, flowYIndex = 0, balanceIndex = 0;
        LayerOutput headOut, flowXOut, flowYOut, balanceOut;
        IterationStatistics stats;
    };
    // A tracer's concentration in one layer.
    struct TracerLayer {
        Grid2D storage;  // [tracer units], the state
        int storageIndex = 0;
        std::string gridFileName;
        std::string statisticsFileName;  // the statistic keeps its address
        std::vector<ZoneRecord> zones;   // 0..zoneCount: c1 w, V1 w, w per zone
        std::unique_ptr<zonalstatistic> statistic;
    };
    // One row's share of a tracer's book in a sub-step [concentration x m3].
    struct RowBook {
        double received = 0.0, given = 0.0, left = 0.0, decayed = 0.0;
        double held = 0.0;  // every layer at the end
    };
    struct Tracer {
        double decayFactor = 1.0;  // left after one sub-step
        std::vector<TracerLayer> layers;  // 1..n, sized once
        Grid2D flux;  // mixed concentration of the last sub-step
        int fluxIndex = 0;
        // The concentrations of the layer just mixed as they were at the
        // start of the sub-step: the water it gave the layer below left it
        // at these.
        Grid2D aboveStart;
        // Layer 1's gain the soil has not taken yet (GroundwaterTracerToSoil,
        // concentration x mm over the cell, carried); the tracer of layers
        // 2..n per cell at the end of the last sub-step [concentration x m3]
        // (nodata before the first; carried); what the sub-steps since the
        // last report moved (held: at the end of the last one); rows
        // 1..nrows of the sub-step at hand.
        Grid2D toSoil;
        Grid2D deepEnd;
        double** soilGift = nullptr;  // what the unsaturated zone took of toSoil, negated (then 0); null: none
        int toSoilIndex = 0;
        int deepEndIndex = 0;
        TracerMass report;
        std::vector<RowBook> rows;
    };
    // Row work space of method 2: five arrays of one value per column.
    struct RowWork {
        std::vector<double> w, d, e, r, x;
    };

    // Construction (lateral/gwflow.cpp).
    void Configure(const ModelSettings& common);
    void CreateLayerWater();
    void ReadSection();
    void ReadPondFlag(std::string& headLine);
    void ReadTuning();
    void BindGrids();
    void SetLayerOneThickness(const SoilTableView& soilTable);
    void CheckSettings() const;
    void CheckAquiferValues() const;
    void CheckLayerValues() const;
    void CreateHeads();
    void CheckStartHeads() const;
    void CreateLayerGrids();
    double** Input(const std::string& prefix, int layer, int* index = nullptr);

    // Step helpers (lateral/gwflow_step.cpp).
    bool Own(int row, int column) const noexcept
    {
        return regions == nullptr || static_cast<int>(regions[row][column]) == processRank;
    }
    double Glacier(int row, int column) const noexcept;
    double Dx(int row, int column) const noexcept { return cellSizeX != nullptr ? cellSizeX[row][column] : cellsize; }
    double Dy(int row, int column) const noexcept { return cellSizeY != nullptr ? cellSizeY[row][column] : cellsize; }
    double StartHeadAt(int row, int column) const noexcept;
    void CalcLeakage();
    void StartHeads();
    void SolveLayer(int layer, const ModelDate& date);
    void SolveLayersTogether(const ModelDate& date);
    double SolveStorage(int layer, int row, int column) const noexcept;
    bool ExchangeWithHeads(int l, int row, int column) const noexcept;
    void Baseflow();
    void Balances(int layer);
    void BookCell(int layer, int row, int column, double gained, double dt) noexcept;
    double Gained(int layer, int row, int column) const noexcept;
    void FinishPointIteration();
    double XRatio(int row, int column) const noexcept;
    double YRatio(int row, int column) const noexcept;
    void SolverFaceVolumes(int layer, int row, int column, double dt, double (&volume)[4]) const noexcept;
    void ClearInactiveHeads();
    double LayerWater(int layer, int row, int column, double head) const noexcept;
    void CreateTracerWater();
    void StartTracerBook();
    void MixTracers(int layer);
    void BookEnd(Tracer& tracer, int row, int column, double mass) noexcept;
    void EndTracerBook();
    void CreateControlPoint();
    void RecordControlPoint();
    void CreateTracer(int k, const TracerSettings& t, StatisticsRegistryEntry* registry, int capacity);
    void FaceVolumes(int layer, int row, int column, double dt, double (&volume)[6]) const noexcept;
    int SubbasinOf(int row, int column) const noexcept;
    void ProgressLine(int layer, const ModelDate& date, bool rest);
    void SolveRow(int layer, int row, int first, int last, RowWork& work, double& maxChange) const;
    bool FacesDry(const Layer& L, int row, int column) const noexcept;
    bool Neighbour(int row, int column, int nbRow, int nbColumn) const noexcept;

    Settings settings;
    std::vector<Layer> layers;  // 1..n

    // Inputs (grid-table data, not owned).
    double** elevation = nullptr;
    double** recharge = nullptr;
    double** distance = nullptr;
    double** soilTypes = nullptr;
    double** baseflow = nullptr;
    int baseflowIndex = 0;
    double** cellSizeX = nullptr;
    double** cellSizeY = nullptr;
    double** glacier = nullptr;
    double** thawDepth = nullptr;
    double** frozenDepth = nullptr;
    double** sealingStorage = nullptr;
    double** pond = nullptr;
    double** regions = nullptr;
    double** regionHelper = nullptr;
    RiverExchangeRecord* riverRecords = nullptr;  // kept, not read

    // Per-row results of the row loops, added in row order afterwards.
    std::vector<double> rowMax, rowSum;
    std::vector<long> rowCount;
    std::vector<RowWork> rowWork;  // one per thread
    // Some cell of this sub-step exchanges with the heads being solved
    // (ExchangeWithHeads); set by StartHeads.
    bool exchangeWithHeads = false;
    std::vector<GridFileUse> gridInputs;

    std::optional<PointFileBuffer> controlPoint;
    LakeSettings lakes;
    bool lakesOffBySpinUp = false;
    std::vector<Tracer> tracers;  // 1..t, sized once
    Grid2D mixedVolume;           // [m³] V1 of the last mixed layer; nodata where not mixed
    // [m³] The water of each layer below the first whose tracer it holds
    // (2..n; carried): it changes as the solve's storage does.
    std::vector<Grid2D> tracerWater;
    std::vector<int> tracerWaterIndex;
    double** soilZones = nullptr; // zonegrid_soilmodel: the subbasins of the zone sums
    WaterBook* waterBook = nullptr;  // "groundwater", null without an account
    Grid2D transit;                  // [m3] layer 1's gain the soil has still to take
};
