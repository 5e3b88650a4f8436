// surfaceroutingclass: two-dimensional overland flow (module and section
// SurfaceRoutingModel). Takes the direct runoff the unsaturated zone leaves
// on the surface of every cell, moves it over the terrain from cell to cell
// towards the river cells and collects what arrives per subbasin.
//
// Built with the unsaturated zone's zone ranking in place of the settings'
// one: subbasin arrays (QBb, kelsqd, kelsqi, Qg and the statistics) are
// indexed by that ranking; own cells are those of the zone grid (entry 1)
// inside the row extents and, when the process-region grid exists, of this
// process. Without a ranking (unsaturated zone off) the module stays off.
//
// Start-up (the constructor), in this order. The sub-model base reads the
// head of "[SurfaceRoutingModel]" (a missing section leaves the module off,
// with an INFO entry). In routing-only mode or with switch 0 the model stays
// inactive and reads nothing more. Otherwise it logs its build stamp "file
// surfrout.cc, compiled at ..."; with hydrologic response units it stays off.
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
// Tracers (InitTracers, after the unsaturated zone's): SurfaceTracers (lateral/surface_tracers.h).
//
// Routing of a soil sub-step (RouteSurfaceFlow): the directflow of every own cell becomes its surface storage S [mm]
// and depth S / 1000 (method 6: level z + S / 1000); routing sub-steps of dt seconds (dt from the fastest flow after
// the first sweep: T / (floor(T / t_s) + 1) clamped to the sub-step bounds) move it. A soil sub-step not longer than
// half the shortest sub-step is not routed. Per subbasin it keeps the water on the surface at the start and end
// (released water: their difference).
//   Methods 1-5: the explicit sweep and the depth update. Before any cell gathers, each cell's outflow is scaled to
//   what it holds, so nothing is made or lost. What reaches a river cell is collected in its directflow.
//   Method 6: SurfaceLevelScheme (lateral/surface_level_scheme.h); the new levels set S = 1000 (H - z). A subbasin's
//   river cells share what its land lost less what another's gained of it, each by its area (the relaxation's own gain
//   is scaled off the land); a subbasin without river cells hands it to its outlet zone. In dump mode the levels that
//   are not a number are written by SurfaceLevelDumps (lateral/surface_level_dumps.h).
//   Tracers: see SurfaceTracers.
// The rest of the surface water stays in SurfStorSiltingUp.
//
// Hand-over (row, column order): the tracers' surface concentrations, the
// rivers' amounts as concentrations; the surface-storage statistics gets S;
// river cells keep the directflow collected (method 6: their share), every
// other cell 0; each cell books into its flow-time zone L ((int) flow_times,
// 1 without it; a cell below 1 is skipped): sx += value x rho x n (rho its
// RelCellArea, 1 without; n the soil sub-steps per step), n += 1, RelCellSum
// += rho, for direct runoff (river cells' water) and interflow alike. A
// tracer's zones weigh its concentration by the water: sx += c x q x rho,
// n += q, RelCellSum += q x rho: the outlet gives the flow-weighted value.
//
// Zones (InitTracers): maxzeit per subbasin, shares of the zones logged to
// modell_0.log ("Flow time distribution:", "TG	%4d	(%3d	Zonen):" and
// "	%5.3f" per zone), 6 for a subbasin without cells, 61 for an empty
// first zone. ProcessFlowTimeZones starts the statistics rows and shifts
// the zones; RouteSubbasinStorages routes the linear storages and completes
// the rows: SurfaceFlowTimeZones (lateral/surface_flow_time_zones.h).
//
// State section "[SurfaceRoutingModel]": SurfaceStateSection (lateral/
// surface_state_section.h), written by FreeArrays.
//
// Routing before InitTracers: 57; GetQg before it: "Qg (surface routing)
// not initialized (may be, tracer module not linked? -> programmers error!)", 57.
// Per-cell hydraulics: lateral/surfrout_kernels.h, through the members below.
//
// Components, member objects with their own state: the state section, the
// flow-time zones with their storages and the runoff record, the tracers, the
// explicit sweep of methods 1-5, the levels of method 6 and its dumps. The
// class keeps the contract, the bound grids, its twelve grids, the depth update
// (lateral/surfrout_sweep.cpp) and the water account (surfrout_account.cpp).
//
// Errors thrown: 17, 10, 2, 11, 12, 33, the statistics' codes, 103, 81, 6, 61,
// 57, 71, 26, 18, 27, 199.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/row_marks.h"
#include "lateral/surface_cells.h"
#include "lateral/surface_explicit_sweep.h"
#include "lateral/surface_flow_time_zones.h"
#include "lateral/surface_level_dumps.h"
#include "lateral/surface_level_scheme.h"
#include "lateral/surface_state_section.h"
#include "lateral/surface_tracers.h"
#include "lateral/surfrout_contract.h"
#include "lateral/surfrout_kernels.h"
#include "unsatzone/runoff_concentration_kernels.h"

struct LanduseTableEntry;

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

// The grids surface routing binds from the grid table and the land use.
struct SurfaceBindings {
    bool hrusInUse = false;
    int landuseLayers = 1;
    const LanduseTableEntry* landuseTable = nullptr;
    double** elevation = nullptr;
    std::vector<double**> landuse;  // 1..N
    double** surfaceStorage = nullptr;
    double** directflow = nullptr;
    double** interflow = nullptr;
    double** riverDepth = nullptr;
    double** riverWidth = nullptr;
    double** flowTimes = nullptr;
    double** cellSizeX = nullptr;
    double** cellSizeY = nullptr;
    double** regions = nullptr;
    double** subbasins = nullptr;  // zonegrid_soilmodel, else the zone grid
};

// The twelve grids: grid-table index (negative: borrowed), data, stack.
struct SurfaceGridSet {
    std::array<int, kSurfaceGridCount> gridIndex{};
    std::array<double**, kSurfaceGridCount> grids{};
    std::array<double***, kSurfaceGridCount> stacks{};
};

// What the last routing call left: per subbasin 0..m the water on the surface at its start and end (records, each
// cell weighted by its relative area) and the released water [mm over a cell of the model's cell size, summed], the
// river cells' area; the routing sub-step and how many there were.
struct SurfaceCallRecord {
    std::array<std::vector<ZoneRecord>, 3> subbasinSums;
    std::vector<double> released;
    std::vector<double> riverArea;  // the river cells' relative areas summed [-]
    double subStep = 0.0;  // [s]
    int routingSubSteps = 0;
    int plans = 0;  // the windows planned
    void Clear()
    {
        for (std::vector<ZoneRecord>& sums : subbasinSums) sums.clear();
        released.clear();
        riverArea.clear();
    }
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
    // Writes the state section (after the soil model's), then releases the tracer
    // arrays, statistics and the grids it owns (not the borrowed ones) and their entries.
    void FreeArrays(bool stateFileWritten) override;
    void InitTracers(int& error, int count, TracerSettings* tracers, StatisticsRegistryEntry* registry,
                     int capacity) override;
    void FreeTracers() override;
    TracerMass ReportTracerMass(int tracer) override;
    void SetWaterAccount(WaterAccount* account) override;
    void HoldWater() override;

    // ---- per-cell hydraulics on the bound grids (lateral/surfrout_kernels.h)
    // Through SurfaceExplicitSweep (lateral/surface_explicit_sweep.h).
    surfrout::SlopeResult CalcSlopes(int r, int c);
    // Writes the cell's weights, main direction (velocity level 0 and
    // plane) and water level (velocity level 9).
    void CalcFlowWeights(int r, int c, int& type, int i, double slope, double direction);
    // Writes the cell's velocities and flows (levels 1..8, the flux plane).
    void CalcVelocities(int r, int c, int i, int e, int type);
    // [s] the largest stable sub-step over the own cells, 1e36 without flow.
    double CalcMaxSubTimeStep();
    // Writes SurfaceRoutingQIn and SurfaceRoutingQOut [m3] and the tracers'
    // inflows of the cell.
    void GatherInflows(int r, int c, double dt);
    void FillFromNeighbours(int r, int c, double** grid);
    // Computes Plancurvature over the own rows.
    void CalcPlanCurvature();

    // Method 6 (SurfaceLevelScheme on the model's grids): the conveyances
    // and sweep records; one sweep k, returning the largest level change;
    // the face flows and velocities.
    void StartIteration();
    double IterateVelocities(int k);
    void FinishIteration();

    // [s] the routing sub-step of the last call (the shortest before).
    double RoutingSubStep() const { return call_.subStep; }
    // The routing sub-steps of the last call; method 6: the sweeps of its
    // last routing sub-step and of the whole call; level dumps found.
    int RoutingSubStepsOfLastCall() const { return call_.routingSubSteps; }
    int PlansOfLastCall() const { return call_.plans; }
    int SweepsOfLastSubStep() const { return levels_.SweepsOfLastSubStep(); }
    long SweepsOfLastCall() const { return levels_.SweepsOfCall(); }
    long DumpCount() const { return dumps_.Count(); }
    // Per subbasin 1..m: water on the surface at the start and end of the
    // last call (relative areas and depths [m] times them, summed) and the
    // released water [mm].
    const ZoneRecord& StartSum(int subbasin) const { return call_.subbasinSums[0][static_cast<size_t>(subbasin)]; }
    const ZoneRecord& EndSum(int subbasin) const { return call_.subbasinSums[1][static_cast<size_t>(subbasin)]; }
    double Released(int subbasin) const { return call_.released[static_cast<size_t>(subbasin)]; }
    // Flow-time zones 0..maxzeit of water (tracer 0) per subbasin 1..m.
    int ZoneCount(int subbasin) const { return zones_.ZoneCount(subbasin); }
    const std::vector<runoffconc::FlowTimeZone>& DirectZones(int tracer, int subbasin) const
    {
        return zones_.direct[static_cast<size_t>(tracer)][static_cast<size_t>(subbasin)];
    }
    const std::vector<runoffconc::FlowTimeZone>& InterflowZones(int tracer, int subbasin) const
    {
        return zones_.inter[static_cast<size_t>(tracer)][static_cast<size_t>(subbasin)];
    }
    // Outflows of the linear storages [mm per step] (tracer 0).
    double DirectStorageOutflow(int subbasin) const { return zones_.qdd[0][static_cast<size_t>(subbasin)]; }
    double InterflowStorageOutflow(int subbasin) const { return zones_.qii[0][static_cast<size_t>(subbasin)]; }
    // Concentrations of tracer t in those outflows.
    double DirectStorageConcentration(int t, int subbasin) const
    {
        return zones_.qdd[static_cast<size_t>(t)][static_cast<size_t>(subbasin)];
    }
    double InterflowStorageConcentration(int t, int subbasin) const
    {
        return zones_.qii[static_cast<size_t>(t)][static_cast<size_t>(subbasin)];
    }

    // ---- what the start-up made, for the step and for tests
    const SurfaceRoutingSettings& Settings() const { return settings_; }
    // Grid-table index of a grid; negative when borrowed.
    int GridIndex(SurfaceGrid which) const { return own_.gridIndex[which]; }
    double** Grid(SurfaceGrid which) const { return own_.grids[which]; }
    double*** Stack(SurfaceGrid which) const { return own_.stacks[which]; }
    const zonalstatistic* Statistic(int which) const { return zones_.statistics[static_cast<size_t>(which)].get(); }
    double** Baseflow() const { return zones_.baseflow; }
    double* DirectflowRecession() const { return zones_.directRecession; }
    double* InterflowRecession() const { return zones_.interRecession; }
    // Tracer t's surface-storage concentration grid and whether it is
    // borrowed.
    double** TracerStorage(int t) const { return tracers_.storage[static_cast<size_t>(t)]; }
    bool AllStorageGridsBorrowed() const { return tracers_.allStorageBorrowed; }
    // The land-use entry and Strickler coefficient of a cell: the highest
    // layer whose code is not nodata; none: no entry, 10.
    const LanduseTableEntry* LanduseOf(int r, int c) const;
    // The subbasin index (1..m) of a cell by the unsaturated zone's ranking
    // of zonegrid_soilmodel (the zone grid without it); 0 for none.
    int SubbasinOf(int r, int c) const;

private:
    // ---- start-up (lateral/surfrout.cpp)
    void Configure(const ModelSettings& common);
    void ReadSection();
    // The number of "method for flowpath-calculation" as its scheme (10: other).
    SurfaceFlowMethod ParseSurfaceFlowMethod(int method) const;
    void FitSubSteps();
    void PositiveSetting(const char* key, double value) const;  // stops (10) unless finite and above 0
    void CheckSettings() const;
    void CheckRiverGrids() const;
    void RegisterGrids();
    void OpenStatistics();
    void BindRunoffGrids();
    double** Require(const char* name);
    SurfaceStateSection::Owner StateOwner();

    // ---- the routing call (lateral/surfrout_sweep.cpp)
    SurfaceCells Cells() const;
    bool IsOwnCell(int r, int c) const
    {
        if (rowExtents != nullptr && (c < rowExtents[r].firstColumn || c > rowExtents[r].lastColumn)) return false;
        if (zoneGrid[r][c] == nodata) return false;
        return bound_.regions == nullptr || bound_.regions[r][c] == static_cast<double>(processRank);
    }
    bool IsRiverCell(int r, int c) const { return bound_.riverDepth[r][c] > 0.0 && bound_.riverWidth[r][c] > 0.0; }
    surfrout::Terrain TerrainView() const;
    surfrout::HydraulicSettings Hydraulics() const;
    surfrout::LevelGrids LevelView() const;
    SurfaceLevelScheme::Grids LevelScheme() const;
    SurfaceExplicitSweep::Grids ExplicitGrids();
    // The soil sub-step's water on the surface; the windows of a soil sub-step of `soilStep` s (method 6; methods
    // 1-5 as phases of one loop), and per row the tracers' copy and the depth update.
    void StartSubStep();
    void RouteLevels(double soilStep);
    // Method 6's tracers at the call's start and end (lateral/surface_tracers.h).
    void StartLevelTracers();
    void KeepLevelTracers();
    void RouteWindows(double soilStep);
    SurfaceTracerRows TracerRows();
    void CopyConcentrationRow(int r, int first, int last);
    void UpdateDepthRow(const SurfaceExplicitSweep::Grids& grids, const SurfaceTracerRows& tracer, int r, int first,
                        int last, double dt);
    // Adds each own cell's surface water [m] to the subbasin sums `which`.
    void SumSurfaceWater(size_t which, bool clampAtZero);
    // The highest land-use layer whose code at the cell is not nodata; 0 for none.
    int LanduseLayerOf(int r, int c) const;

    // ---- flow-time zones and the hand-over (lateral/surfrout_zones.cpp)
    // maxzeit, the zones and their shares; the distribution in the model log.
    void InitFlowTimeZones();
    // The flow-time zone of a cell (1 without flow_times; below 1: none).
    int ZoneOfCell(int r, int c) const;
    // Books the sub-step's surface storage, river water and interflow.
    void HandOver();
    void BookSubbasins(int t);
    // Part "surface": a cell's flows of a routing sub-step, the subbasins' of a step.
    void BookCellFlows(int r, int c, double dt);

    SurfaceRoutingSettings settings_;
    SurfaceBindings bound_;
    SurfaceGridSet own_;
    SurfaceCallRecord call_;
    SurfaceExplicitSweep sweep_;
    std::vector<double> rowMaxSubStep_;  // [s] per row the stable sub-step of its cells
    RowSequence sweptRows_;              // per row the last sweep done there
    SurfaceLevelScheme levels_;
    SurfaceLevelDumps dumps_;
    SurfaceFlowTimeZones zones_;
    SurfaceTracers tracers_;
    SurfaceStateSection state_;
    WaterBook* book_ = nullptr;  // "surface", null without an account
    bool soilTakesStore_ = false;  // the soil takes SurfStorSiltingUp (no sealing model)
};
