// surfaceroutingclass: two-dimensional overland flow (module and section
// SurfaceRoutingModel). Takes the direct runoff the unsaturated zone leaves
// on the surface of every cell, moves it over the terrain from cell to cell
// towards the river cells and collects what arrives per subbasin.
//
// Built with the unsaturated zone's zone ranking in place of the settings'
// one: subbasin arrays (QBb, kelsqd, kelsqi, Qg and the statistics) are
// indexed by that ranking; own cells are those of the zone grid (entry 1)
// inside the row extents and, when the process-region grid exists, of this
// process. Without a ranking (unsaturated zone off) no section is read and
// the module stays inactive.
//
// Start-up (the constructor), in this order. The sub-model base reads the
// head of "[SurfaceRoutingModel]" (a missing section leaves the module
// off, with an INFO entry). In
// routing-only mode or with switch 0 the model stays inactive and reads
// nothing more. Otherwise it logs its build stamp "file surfrout.cc,
// compiled at ..."; with hydrologic response units it stays inactive too.
// GlacierizedCells or GlacierCodes in the grid table stop the start-up (2).
// It binds the elevation (entry 2), landuse1..N and SurfStorSiltingUp (33
// when missing) and reads the section, one value per line:
//   method for flowpath-calculation              1..6 (else 10)
//   QDSR, QISR, QBSR, QGSR statistics            name and code each
//   velocity stack file, its write code; fluxes stack file, its write code
//   A_NL tolerance [m], A_NL iterations, velocity tolerance [m/s], velocity
//   iterations, minimum and maximum sub-step [s], crop depth [m],
//   concentration factor [-], readgrid (not read: 10)
// Both tolerances and both sub-step bounds must be finite and above 0, the
// minimum not above the maximum; river depth and width finite (10 else).
//   surface-storage statistics                   name and code, optional
// Both sub-step bounds become integer fractions T / k of the soil sub-step
// T = interval / n (the next at or above the value: an INFO entry for the
// longest, a WARNING for the shortest when changed). Then it registers its
// twelve grids, each in the first entry without grid name (a full table:
// 12, "no free grid anymore, allowed number of grids is 1000!"):
//   SurfaceRoutingVelocity    stack 0..9: main direction (level 0, plane),
//                             velocity per direction [m/s], water level [m]
//   SurfaceRoutingFluxes      stack 0..9: flow per direction [m3/s]
//   SurfaceRoutingWeights     stack 0..9: split of the outflow [-]
//   SurfaceRoutingHead        water depth [m]
//   SurfaceRoutingHeadOld     water level at the sub-step's start [m]
//   SurfaceRoutingRoughnessX, SurfaceRoutingRoughnessY   conveyance, 10
//   SurfaceRoutingManningCoeff  Strickler coefficient of the highest land-use
//                             layer with a code [m^(1/3)/s] (10 without)
//   Plancurvature             [1/m], computed unless given
//   SurfaceRoutingQIn, SurfaceRoutingQOut   inflow and outflow [m3, then mm]
//   CriticalShearStress       [N/m2], 0.9 unless given
// Stacks and grids hold 0 on own cells (roughness 10, stress 0.9), nodata
// elsewhere (roughness and coefficient 0). Plancurvature, the two flow
// grids and CriticalShearStress are borrowed when the table holds them
// (kept with a negative index, never freed). It opens the five statistics
// (titles Direct_Discharge_Surface_Routing, Interflow_Surface_Routing,
// Baseflow_Surface_Routing, Total_Runoff_Surface_Routing,
// Surface_Storage_in_SurfaceRouting_Module; precision 5, 5, 5, 6, 6) and
// binds directflow, interflow [mm per sub-step], river_depth, river_width
// [m] (33 when one is missing), flow_times when present and, with
// RelCellArea, CellSizeX and CellSizeY.
//
// Tracers (InitTracers, after the unsaturated zone's): per tracer the
// unsaturated zone's "_CONC_QD_<t>_" and "_CONC_QI_<t>_" (33 when missing)
// and a surface-storage concentration grid concstor_tracer_<t>_SiltingUpModel
// (borrowed when present, else made, nodata); the runoff arrays Qg, QDd,
// QIi and their inflows per tracer and subbasin.
//
// Routing of a soil sub-step (RouteSurfaceFlow): the directflow of every
// own cell becomes its surface storage S [mm] and depth S / 1000 (method
// 6: level z + S / 1000); routing sub-steps of dt seconds (dt from the
// fastest flow after the first sweep: T / (floor(T / t_s) + 1) clamped to
// the sub-step bounds) move it. A soil sub-step not longer than half the
// shortest sub-step is not routed. Per subbasin it keeps the water on the
// surface at the start and end (released water: their difference).
//   Methods 1-5: the explicit sweep and the depth update. Before any cell
//   gathers, each cell's outflow is scaled to what it holds, so nothing is
//   made or lost. What reaches a river cell is collected in its directflow.
//   Method 6: per routing sub-step the face conveyances, at least three
//   sweeps of the level update (more while a sweep changes a level by more
//   than the velocity tolerance, below the velocity iterations), in two
//   colours of rows, then the face flows and velocities; the new levels set
//   S = 1000 (H - z). The released water of a subbasin is shared by its
//   river cells. In dump mode a level that is not a number is written to
//   "surfrout_dump_row_<r>_col_<c>_iteration_<k>_<YYYYMMDDhh>.dmp" in the
//   output directory (45 little-endian doubles: dt; the stencils cell,
//   north, east, south, west of terrain, face conveyances (cell 0), river
//   depth, river width and level; the new level; per face the neighbour
//   level used, the coefficient and their product; dx, dy; the level
//   before the sweep, D, the sum of the products, alpha), after the sweep
//   in row and column order, with two lines on standard output; with close
//   after dump the run ends (199).
//   Tracers (methods 1-5): a cell's concentration comes from the
//   unsaturated zone's direct-runoff value (an evaporating tracer's value
//   is a concentration, any other's an amount); it moves with the flows
//   (gathered from the concentrations at the routing sub-step's start);
//   the river cells collect the amounts, the rest stays on the surface
//   (concstor_tracer_<t>_SiltingUpModel after the call). Method 6 moves no
//   tracer: the storage keeps its concentration, the rivers get none.
// The rest of the surface water stays in SurfStorSiltingUp.
//
// Hand-over (row, column order): the tracers' surface concentrations, the
// rivers' amounts as concentrations; the surface-storage statistics gets
// S; river cells keep the directflow collected (method 6: their share),
// every other cell 0; each
// cell books into its flow-time zone L ((int) flow_times, 1 without it;
// a cell below 1 is skipped): sx += value x rho x n (rho its RelCellArea,
// 1 without; n the soil sub-steps per step), n += 1, RelCellSum += rho,
// for direct runoff (river cells' water) and interflow alike. A tracer's
// zones weigh its concentration by the water: sx += c x q x rho,
// n += q, RelCellSum += q x rho, so the outlet gives the flow-weighted
// concentration.
//
// Zones (InitTracers): maxzeit per subbasin, shares of the zones logged to
// modell_0.log ("Flow time distribution:", "TG	%4d	(%3d	Zonen):" and
// "	%5.3f" per zone), 6 for a subbasin without cells, 61 for an empty
// first zone. ProcessFlowTimeZones starts the statistics rows and shifts
// the zones; RouteSubbasinStorages passes the outlet zones through the
// linear storages (exp(-interval / kelsqd), kelsqi), forms Qg = QDd + QIi
// + QBb + the glacier runoff of the runoff record (which the snow model
// writes; 0 without) and completes the rows of QDSR,
// QISR, QGSR, QBSR, surface storage.
// Tracers: the storages' outflow concentrations mix what they held with
// the inflow, (h Q_old c_old + I c_I (1 - h)) / Q_new (0 without outflow);
// Qg of a tracer is the flow-weighted mean of base flow, interflow and
// direct runoff; its statistics row gets it per subbasin.
//
// State section "[SurfaceRoutingModel]" (ReadStorageContent with read
// modes other than 0, 2, 4 from the initial-state directory; written at
// the release into the output directory, "a" when appending, else "w"):
// subbasins, tracers, per tracer and subbasin "i maxzeit", zone rows of QD
// and QI and both storages in "%.17g", an empty line. A missing file or
// section: WARNING, cold start; a stored value unlike the current one, or
// a zone value or storage not finite or below 0: 71;
// opening, writing, closing the file: 26, 18, 27.
//
// Routing before InitTracers: 57; GetQg before it: "Qg (surface routing)
// not initialized (may be, tracer module not linked? -> programmers
// error!)", 57.
//
// Per-cell hydraulics: lateral/surfrout_kernels.h, on the bound grids
// through the member operations below.
//
// Errors thrown: 17, 10, 2, 11, 12, 33, the statistics' codes, 103, 81, 6, 61,
// 57, 71, 26, 18, 27, 199.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lateral/surfrout_contract.h"
#include "lateral/surfrout_kernels.h"
#include "unsatzone/runoff_concentration_kernels.h"

struct LanduseTableEntry;

// The flow schemes of "method for flowpath-calculation".
enum class SurfaceFlowMethod {
    SplitThreeWays = 1,        // terrain levels, up to three directions
    SteepestDescent = 2,       // terrain levels, one direction
    SplitThreeWaysDepth = 3,   // water levels, up to three directions
    SteepestDescentDepth = 4,  // water levels, one direction
    FixedRoughness = 5,        // water levels, one direction, k = 10
    WaterLevelScheme = 6,      // iterative water levels
};

// A file and its output code as the section gives them.
struct SurfaceOutput {
    std::string name;
    int code = 0;
};

// "[SurfaceRoutingModel]" after its head, as read.
struct SurfaceRoutingSettings {
    SurfaceFlowMethod method = SurfaceFlowMethod::SplitThreeWays;
    // QDSR, QISR, QBSR, QGSR, surface storage (none: empty name, code 0).
    std::array<SurfaceOutput, 5> statistics;
    SurfaceOutput velocityStack;
    SurfaceOutput fluxesStack;
    double wakeTolerance = 0.0;      // A_NL [m]
    int wakeIterations = 0;
    double velocityTolerance = 0.0;  // [m/s]; method 6: [m]
    int velocityIterations = 0;
    double minSubStep = 0.0;         // [s] as made an integer fraction
    double maxSubStep = 0.0;         // [s] as made an integer fraction
    double cropDepth = 0.0;          // [m]
    double concentrationFactor = 1.0;
    int readgrid = 0;
};

// The twelve grids in their order of registration.
enum SurfaceGrid {
    kVelocityStack,
    kFluxesStack,
    kWeightsStack,
    kHeadGrid,
    kHeadOldGrid,
    kRoughnessXGrid,
    kRoughnessYGrid,
    kManningGrid,
    kCurvatureGrid,
    kInflowGrid,
    kOutflowGrid,
    kCriticalShearGrid,
    kSurfaceGridCount
};

class surfaceroutingclass : public SurfaceRoutingContract {
public:
    // `common` carries the unsaturated zone's zone ranking.
    surfaceroutingclass(const ModelSettings& common, const std::string& moduleName, int subSteps);
    ~surfaceroutingclass() override;

    void SetDumpOptions(int dumpMode, int closeAfterDump, int repairAfterDump, long maxDumpFiles) override;
    // The arrays are kept only while the module is on. SetRunoffRecord
    // takes QB and glacier runoff from the record; the two setters hand
    // them alone (the models' tests).
    void SetRunoffRecord(SubbasinRunoff& record) override;
    void SetBaseflowArray(double** baseflow);
    void SetGlacierRunoff(const double* glacierRunoff);
    void SetDirectflowRecession(double* recession) override;
    void SetInterflowRecession(double* recession) override;
    void ReadStorageContent(const std::optional<std::string>& stateFile, int readFlag) override;
    // Outflow per tracer and subbasin; an error (57) when missing.
    double** GetQg();
    void ProcessFlowTimeZones(const ModelDate& date, int subStep) override;
    void RouteSurfaceFlow(const ModelDate& date, int subStep) override;
    void RouteSubbasinStorages(const ModelDate& date, int subStep) override;
    // Flushes the buffered rows of the five statistics and the tracers'.
    void ResetStatistics() override;
    // Releases the tracer arrays, statistics and the grids it owns (not
    // the borrowed ones) and their entries.
    void FreeArrays(bool stateFileWritten) override;
    void InitTracers(int& error, int count, TracerSettings* tracers, StatisticsRegistryEntry* registry,
                     int capacity) override;
    void FreeTracers() override;

    // ---- per-cell hydraulics on the bound grids (lateral/surfrout_kernels.h)
    surfrout::SlopeResult CalcSlopes(int r, int c) const;
    // Writes the cell's weights, main direction (velocity level 0 and
    // plane) and water level (velocity level 9).
    void CalcFlowWeights(int r, int c, int& type, int i, double slope, double direction);
    // Writes the cell's velocities and flows (levels 1..8, the flux plane).
    void CalcVelocities(int r, int c, int i, int e, int type);
    // [s] the largest stable sub-step over the own cells, 1e36 without flow.
    double CalcMaxSubTimeStep() const;
    // Writes SurfaceRoutingQIn and SurfaceRoutingQOut [m3] and the tracers'
    // inflows of the cell.
    void GatherInflows(int r, int c, double dt);
    void FillFromNeighbours(int r, int c, double** grid);
    // Computes Plancurvature over the own rows.
    void CalcPlanCurvature();

    // Method 6: conveyances of the faces of every own cell (0 elsewhere)
    // and the cells' sweep records; one sweep k of the level update, returning the largest level change
    // (dump mode: NaN levels are written after the sweep); face flows and
    // velocities of land cells, then of the river cells.
    void StartIteration();
    double IterateVelocities(int k);
    void FinishIteration();

    // [s] the routing sub-step of the last call (the shortest before).
    double RoutingSubStep() const { return subStep_; }
    // The routing sub-steps of the last call; method 6: the sweeps of its
    // last routing sub-step and of the whole call; level dumps found.
    int RoutingSubStepsOfLastCall() const { return routingSubSteps_; }
    int SweepsOfLastSubStep() const { return sweeps_; }
    long SweepsOfLastCall() const { return sweepsOfCall_; }
    long DumpCount() const { return dumpCount_; }
    // Per subbasin 1..m: water on the surface at the start and end of the
    // last call (count, summed depth [m]) and the released water [mm].
    const ZoneRecord& StartSum(int subbasin) const { return subbasinSums_[0][static_cast<size_t>(subbasin)]; }
    const ZoneRecord& EndSum(int subbasin) const { return subbasinSums_[1][static_cast<size_t>(subbasin)]; }
    double Released(int subbasin) const { return released_[static_cast<size_t>(subbasin)]; }
    // Flow-time zones 0..maxzeit of water (tracer 0) per subbasin 1..m.
    int ZoneCount(int subbasin) const { return static_cast<int>(maxzeit_[static_cast<size_t>(subbasin)]); }
    const std::vector<runoffconc::FlowTimeZone>& DirectZones(int tracer, int subbasin) const
    {
        return zonesQD_[static_cast<size_t>(tracer)][static_cast<size_t>(subbasin)];
    }
    const std::vector<runoffconc::FlowTimeZone>& InterflowZones(int tracer, int subbasin) const
    {
        return zonesQI_[static_cast<size_t>(tracer)][static_cast<size_t>(subbasin)];
    }
    // Outflows of the linear storages [mm per step] (tracer 0).
    double DirectStorageOutflow(int subbasin) const { return qdd_[0][static_cast<size_t>(subbasin)]; }
    double InterflowStorageOutflow(int subbasin) const { return qii_[0][static_cast<size_t>(subbasin)]; }
    // Concentrations of tracer t in those outflows.
    double DirectStorageConcentration(int t, int subbasin) const
    {
        return qdd_[static_cast<size_t>(t)][static_cast<size_t>(subbasin)];
    }
    double InterflowStorageConcentration(int t, int subbasin) const
    {
        return qii_[static_cast<size_t>(t)][static_cast<size_t>(subbasin)];
    }

    // ---- what the start-up made, for the step and for tests
    const SurfaceRoutingSettings& Settings() const { return settings_; }
    // Grid-table index of a grid; negative when borrowed.
    int GridIndex(SurfaceGrid which) const { return gridIndex_[which]; }
    double** Grid(SurfaceGrid which) const { return grids_[which]; }
    double*** Stack(SurfaceGrid which) const { return stacks_[which]; }
    const zonalstatistic* Statistic(int which) const { return statistics_[static_cast<size_t>(which)].get(); }
    double** Baseflow() const { return baseflow_; }
    double* DirectflowRecession() const { return directRecession_; }
    double* InterflowRecession() const { return interRecession_; }
    // Tracer t's surface-storage concentration grid and whether it is
    // borrowed.
    double** TracerStorage(int t) const { return tracerStorage_[static_cast<size_t>(t)]; }
    bool AllStorageGridsBorrowed() const { return allStorageBorrowed_; }
    // The land-use entry and Strickler coefficient of a cell: the highest
    // layer whose code is not nodata; none: no entry, 10.
    const LanduseTableEntry* LanduseOf(int r, int c) const;
    // The subbasin index (1..m) of a cell by the unsaturated zone's ranking
    // of zonegrid_soilmodel (the zone grid without it); 0 for none.
    int SubbasinOf(int r, int c) const;

private:
    void Configure(const ModelSettings& common);
    void ReadSection();
    void FitSubSteps();
    void CheckSettings() const;
    void CheckRiverGrids() const;
    void RegisterGrids();
    void OpenStatistics();
    void BindRunoffGrids();
    double** Require(const char* name);
    surfrout::Terrain TerrainView() const;
    surfrout::HydraulicSettings Hydraulics() const;
    bool IsOwnCell(int r, int c) const;
    bool IsRiverCell(int r, int c) const;
    // The parts of a routing sub-step, each a loop over the own cells.
    void StartSubStep();
    void ExplicitSweep(int i, int e);
    void UpdateDepths(double dt);
    void UpdateLevels();
    // Method 6: the sweeps of one routing sub-step.
    void IterateLevels();
    surfrout::LevelGrids LevelView() const;
    // Method 6 in dump mode: writes the NaN levels a sweep recorded, in row
    // and column order.
    void WriteLevelDumps(int k);
    // Adds each own cell's surface water [m] to the subbasin sums `which`.
    void SumSurfaceWater(size_t which, bool clampAtZero);
    // maxzeit, the zones and their shares; the distribution in the model log.
    void InitFlowTimeZones();
    // The flow-time zone of a cell (1 without flow_times; below 1: none).
    int ZoneOfCell(int r, int c) const;
    // Books the sub-step's surface storage, river water and interflow.
    void HandOver();
    // The section "[SurfaceRoutingModel]" of the state file; append: "a",
    // else "w".
    void WriteStorageContent(bool append);
    // The highest land-use layer whose code at the cell is not nodata; 0
    // for none.
    int LanduseLayerOf(int r, int c) const;

    SurfaceRoutingSettings settings_;
    bool hrusInUse_ = false;
    int landuseLayers_ = 1;
    const LanduseTableEntry* landuseTable_ = nullptr;

    // Bound grids.
    double** elevation_ = nullptr;
    std::vector<double**> landuse_;  // 1..N
    double** surfaceStorage_ = nullptr;
    double** directflow_ = nullptr;
    double** interflow_ = nullptr;
    double** riverDepth_ = nullptr;
    double** riverWidth_ = nullptr;
    double** flowTimes_ = nullptr;
    double** cellSizeX_ = nullptr;
    double** cellSizeY_ = nullptr;
    double** regions_ = nullptr;
    double** subbasins_ = nullptr;  // zonegrid_soilmodel, else the zone grid

    // The twelve grids.
    std::array<int, kSurfaceGridCount> gridIndex_{};
    std::array<double**, kSurfaceGridCount> grids_{};
    std::array<double***, kSurfaceGridCount> stacks_{};

    // Statistics: QDSR, QISR, QBSR, QGSR, surface storage.
    std::array<std::vector<ZoneRecord>, 5> statisticRecords_;
    std::array<std::unique_ptr<zonalstatistic>, 5> statistics_;
    // Per subbasin 0..m: the water on the surface at the start and end of
    // the sub-step and the released water (records), river cells.
    std::array<std::vector<ZoneRecord>, 3> subbasinSums_;
    std::vector<double> released_;
    std::vector<double> riverCells_;
    double subStep_ = 0.0;  // [s]
    int sweeps_ = 0;
    int routingSubSteps_ = 0;
    long sweepsOfCall_ = 0;
    ModelDate date_{};  // of the call, for the dump file names
    // A NaN level found by a sweep, with what the dump file holds.
    struct LevelDump {
        int row = 0;
        int column = 0;
        std::array<double, 45> values{};
    };
    std::vector<LevelDump> levelDumps_;
    // The dump record of land cell (r, c), its level not yet replaced by
    // `updated`.
    LevelDump MakeLevelDump(int r, int c, double updated) const;
    // Per cell (row stride ncols + 2) what the sweeps of the routing
    // sub-step need besides the levels; made by StartIteration.
    std::vector<surfrout::LevelSweepCell> sweepCells_;
    long dumpCount_ = 0;

    // Handed over by the application.
    double** baseflow_ = nullptr;          // QBb [tracer][subbasin] mm per step
    const double* glacierRunoff_ = nullptr;  // [subbasin] mm per step
    SubbasinRunoff* runoffRecord_ = nullptr;  // QD, QI and total written
    double* directRecession_ = nullptr;    // kelsqd [subbasin] min
    double* interRecession_ = nullptr;     // kelsqi [subbasin] min
    int dumpMode_ = 0;
    int closeAfterDump_ = 0;
    int repairAfterDump_ = 0;
    long maxDumpFiles_ = 0;

    // Tracers: grids per tracer 1..t, arrays per tracer 0..t and subbasin.
    std::vector<double**> tracerDirect_;
    std::vector<double**> tracerInter_;
    std::vector<double**> tracerStorage_;
    std::vector<int> tracerStorageIndex_;  // negative: borrowed
    std::vector<Grid2D> tracerStorageOwned_;
    // The storage concentrations at the routing sub-step's start, which the
    // gathering reads while the depth update changes them (1..t).
    std::vector<Grid2D> tracerCopy_;
    int Tracers() const { return tracerDirect_.empty() ? 0 : static_cast<int>(tracerDirect_.size()) - 1; }
    void CopyConcentrations();
    // Copies QDd, QIi and Qg into the runoff record when one was handed.
    void PublishRunoff();
    bool allStorageBorrowed_ = true;
    std::vector<std::vector<double>> qg_, directInflow_, qdd_, interInflow_, qii_;
    std::vector<double*> qgRows_;
    // Flow-time zones [tracer][subbasin][0..maxzeit].
    std::vector<double> maxzeit_;
    std::vector<std::vector<std::vector<runoffconc::FlowTimeZone>>> zonesQD_, zonesQI_;
    std::string storageFile_;  // as handed over; empty: none
};
