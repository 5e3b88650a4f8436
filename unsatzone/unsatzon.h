// unsatzonmodellklasse: the soil-water model of the unsaturated zone (module and section unsatzon_model): per grid
// cell a column of soil layers whose water content the Zarezozo equation advances by finite differences, and the
// runoff of every subbasin. The class keeps the contract
// (unsatzone/unsatzon_contract.h), the configuration, the columns' start
// state and the step around the column solver. Each optional process is a
// component the class owns and calls in a fixed order, each with its own
// header: heat transfer with frozen soil and the pre-SpinUp (soil_heat.h),
// layered snow (layered_snow_component.h), lakes with the river exchange and
// order (surface_water_interaction.h), the vegetation coupling with excess
// ice (arcveg.h), tracers (soil_tracers.h), the control point with its point
// files (soil_control_point.h), the field-capacity grids
// (soil_field_capacity.h), dump mode (soil_dump.h) and the hydrologic response units (soil_response_units.h).
//
// Start-up (the constructor). The sub-model base reads the head of
// "[unsatzon_model]" (required, 17). In routing-only mode or switched off
// the model stays inactive and reads nothing more. Otherwise: the build
// stamp "file unsatzon, compiled at ..."; MPIRegions bound;
// zonegrid_soilmodel ranked into the subbasins 1..S (ascending codes);
// "[unsatzon_model]": methods, clay, statistics files, grids and stacks, the
// control cell (checked at once: row 0..nrows 8, column 0..ncols 9, "0 0"
// none) and six point files (output directory in front); methode parsed (2
// or 3, 91); the subbasin table (10, its format in unsatzon_parameters.h);
// readgrid, the storage content file ("_<process>" appended) and for
// methode 3 the dynamic time step. The
// control file is closed and reopened (11, 28) around each further section:
// "[heat_transfer]", "[ArcVegIntegration]" (needs heat transfer),
// "[unsatzon_tuning]" (max_error 1e-5, max_iterations 100 by default), then
// "[permafrost]" for the heat transfer. Then the grids, statistics and start
// state (unsatzone/unsatzon_grids.cpp): input grids bound, statistics
// opened, L set, the start state by readgrid with the components' state
// grids, the remaining grids, the lakes, the vegetation coupling's grids and
// excess ice, the control point's files; the feature tag of the step line;
// the soil table's thermal values (heat transfer on); the glacier shares,
// the soil-water lines of modell_0.log, the response-unit grids and the
// field-capacity grids; last "[LayeredSnowModel]" with its snow types and
// stacks. No part of the column stops the start-up as not available.
//
// InitTracers, once the water input is bound: the tracers, the river
// exchange, the tracers' groundwater grids, the flow-time zones with the
// runoff arrays and Qg of the start (unsatzone/runoff_concentration.h: 6 and
// 61 for a travel-time grid without a valid cell or without cells in a
// subbasin's outlet zone, 57 for the runoff arrays asked for before), the
// tracers' start concentrations, the state file (readgrid 1).
//
// Per model step (unsatzone/unsatzon_step.cpp, unsatzon_runoff.cpp):
// StartTimeStep (date, step line, first soil and snow temperatures when due,
// flow-time zones advanced, statistics rows opened); RunSubInterval j = 1..N
// (the column solver, unsatzone/column_grid_solver.h, with the components'
// slices of its binding, the ordered pass of the river cells, the dumps, the
// iteration notes to modell_0.log, the response units' copy, every cell
// booked in row order into its subbasin's flow-time zones and statistics,
// the point records); FinishTimeStep (vegetation core, river records, the
// subbasin runoff QD, QI, QBb, Qg and the statistics rows, the tracers, the
// grids and stacks by their write codes, the field-capacity grids).
//
// Grids looked up: zonegrid_soilmodel (required), MPIRegions,
// the land-use grids of every layer, pot_transpiration and
// real_transpiration of layers 0..n, SurfaceEvaporationResistance, albedo,
// potential_evaporation, real_evaporation, slope_angle, soil_types
// (required), max_ponding_storage, drainage_depth, drainage_distance,
// clay_depth, irrigation_codes (required with an irrigation table),
// flow_times, snowstorage_solid, groundwater layer 1's grids, the
// silting-up storage, the glacier fraction (ice_firn, or GlacierizedCells
// with GlacierizedCellsOld).
// Grids registered through the grid service, each in the first entry
// without a grid name (0 in the domain, nodata outside unless said):
// groundwater_distance [m, negative below ground], ponding_storage [mm],
// the stacks geodetic_heads [m], theta [m3/m3], hydraulic_heads [m] and
// q_down [m/s] (levels 0..L, each with a grid of its name), baseflow,
// groundwater_level [layer], Theta_in_GWLEVEL [m3/m3], q_downext, the
// root-zone grids, with an irrigation table the irrigation grids,
// GWTableExtern and Balance (0 everywhere), tangens_beta [rad], SB_2_grid,
// macropore_infiltration, number_of_substeps (methode 3), ROOTgrid,
// groundwater_recharge, Capillar_Uprise, Percolation, directflow,
// interflow, infiltration_excess, total_infiltration,
// infiltration_saturation, drainage_flow and drainage_level (drainage on).
//
// Errors thrown: 17 (a value or "[unsatzon_model]" missing, ini_gw_level
// not above 0), 8, 9 (control point), 91 (methode), 10 (subbasin table), 11,
// 28 (control file), 33, 3, 4, 7 (zone ranking), 12 (no free grid entry:
// "no more free grids in memeory, (max. 1000)!"), 13 (a state stack of
// another level count), 32 (a soil type outside the soil table), 1010 (an
// output over a state file), the grid readers' codes, the components' codes
// (their headers), 103 (any other failure after the base); in the run 199 (-closeAfterDump).
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/zone_ranking_submodel.h"
#include "gridio/grid_output.h"
#include "unsatzone/arcveg.h"
#include "unsatzone/column_grid_solver.h"
#include "unsatzone/landuse_layer_grids.h"
#include "unsatzone/layered_snow_component.h"
#include "unsatzone/profile_grids.h"
#include "unsatzone/runoff_concentration.h"
#include "unsatzone/soil_cells.h"
#include "unsatzone/soil_control_point.h"
#include "unsatzone/soil_dump.h"
#include "unsatzone/soil_field_capacity.h"
#include "unsatzone/soil_heat.h"
#include "unsatzone/soil_response_units.h"
#include "unsatzone/soil_tracers.h"
#include "unsatzone/step_grids.h"
#include "unsatzone/step_statistics.h"
#include "unsatzone/surface_water_interaction.h"
#include "unsatzone/unsatzon_contract.h"
#include "unsatzone/unsatzon_kernels.h"
#include "unsatzone/unsatzon_parameters.h"

class unsatzonmodellklasse final : public UnsaturatedZoneContract {
public:
    // links: the settings' river links, kept by reference.
    unsatzonmodellklasse(const ModelSettings& common, const std::string& moduleName, RiverLinkLists& links,
                         int subSteps, UnsatzonStartup startup = UnsatzonStartup::Complete);

    // ---- the configuration read at start-up
    const UnsatzonModelParameters& GetParameters() const { return parameters; }
    const SubbasinParameters& GetSubbasinParameters() const { return subbasins; }
    const SoilHeat& GetSoilHeat() const { return heat; }
    const ArcVegCoupling& GetArcVegCoupling() const { return arcVeg; }
    const SolverTuning& GetTuning() const { return tuning; }
    const std::string& GetFeatureTag() const { return featureTag; }
    int GetSubbasinCount() const { return ranking.zoneCount; }

    // ---- contract
    // Max_Pumping [mm]: the drainable pore volume from the groundwater layer
    // to the last but one, beside dynamic glaciers times the open share
    // (unsatzone/profile_grids.h); nothing without an irrigation table.
    void CalcDrainablePoreVolume() override;
    // Binds the soil's water input: the first of snow cover outflow,
    // throughfall of layer 0, precipitation (interception first) or of
    // throughfall, snow cover outflow, precipitation (33 without any).
    void SelectWaterInputGrid(bool interceptionFirst) override;
    // The bound water-input grid; none before SelectWaterInputGrid.
    double** GetWaterInputGrid() const { return waterInput; }
    // Stores the options (also when off): dump mode, close after dump, repair after dump, the most dump files
    // (0: no limit; unsatzone/soil_dump.h).
    void SetDumpOptions(int dumpMode, int closeAfterDump, int repairAfterDump, long maxDumpFiles) override;
    bool IsHeatTransferActive() override { return IsActive() && heat.IsActive(); }
    // The switch of "[LayeredSnowModel]" above 0, the snow types of "[LayeredSnowProperties]" (entry 0: N types,
    // m layers; none when off) and dTOffsetFreshSnow [K] (unsatzone/layered_snow.h).
    bool IsLayeredSnowActive() override { return IsActive() && layeredSnow.IsActive(); }
    SoilTableEntry* GetLayeredSnowProperties() override { return IsActive() ? layeredSnow.Types() : nullptr; }
    double GetFreshSnowTempOffset() override { return layeredSnow.Parameters().dTOffsetFreshSnow; }
    const LayeredSnow& GetLayeredSnow() const { return layeredSnow; }
    // [mm] per tracer 0..T and subbasin 0..S, from InitTracers on; none when off; 57 when asked before it.
    double** GetQg() { return IsActive() ? runoff.GetQg(log) : nullptr; }
    double** GetQBb() { return IsActive() ? runoff.GetQBb(log) : nullptr; }
    double** GetQD() { return IsActive() ? runoff.GetQD(log) : nullptr; }
    double** GetQI() { return IsActive() ? runoff.GetQI(log) : nullptr; }
    // See the contract; 57 when the runoff arrays do not exist yet.
    void SetRunoffRecord(SubbasinRunoff& record) override;
    // The flow-time zones and runoff of the subbasins.
    const RunoffConcentration& GetRunoffConcentration() const { return runoff; }
    // See the head; codes through `error`.
    void InitTracers(int& error, int count, TracerSettings* tracers, StatisticsRegistryEntry* registry,
                     int capacity) override;
    void FreeTracers() override;
    TracerMass ReportTracerMass(int tracer) override;
    void StartTracerMass() override;
    // [min] per subbasin rank 1..S; none when off.
    double* GetKelsqd() override { return IsActive() ? subbasins.kelsqd.data() : nullptr; }
    double* GetKelsqi() override { return IsActive() ? subbasins.kelsqi.data() : nullptr; }
    // The riverflow_table, records 0..S; none when off or without the
    // groundwater model (unsatzone/surface_water_interaction.h).
    int GetSurfaceWaterInteraction() const override { return parameters.surfaceWaterInteraction; }
    RiverExchangeRecord* GetRiverExchangeRecords() override { return IsActive() ? surfaceWater.Records() : nullptr; }
    std::optional<std::string> GetStorageFileName() override;
    void SetSurfaceRoutingFlag(int flag) override;
    // See the contract: the ponds of the other lake cells are the soil's.
    void SetRoutedLakes(const std::vector<int>& codes) override;
    // Below the surface water interaction parameter 2 nothing; otherwise
    // tracers with river-link cells stop the run (1150).
    void prepareMPIReinfiltration() override;
    // The first step whose water input is negative in a domain cell gets
    // one WARNING naming the grid and the date; the columns take it as 0.
    void StartTimeStep(const ModelDate& date, int subStep) override;
    // 5 when modell_0.log cannot be opened for the iteration notes.
    void RunSubInterval(const ModelDate& date, int subStep) override;
    void FinishTimeStep(const ModelDate& date, int subStep) override;
    const ModelDate& GetStepDate() const { return stepDate; }
    void SetWaterAccount(WaterAccount* account) override;  // part "soil" (unsatzon_runoff.cpp)
    void HoldWater() override;
    // Imposes GWTableExtern [m] on every column ("Balance" [mm],
    // "groundwater_level", groundwater_distance, baseflow) and marks the
    // table as coupled (unsatzone/profile_grids.h).
    void CalcGroundwaterLevelInProfile(int externalTimeStep) override;
    // The groundwater coupling flux then is the flux into the groundwater layer.
    bool IsExternalTableCoupled() const { return externalTableCoupled; }
    // [mm] The flux across the groundwater table over the step, with the
    // coupling state of the external table.
    double GroundwaterCouplingFlux(unsatkernels::GroundwaterCouplingInput in) const;
    // The saturation excess of a domain cell (unsatkernels::SaturationExcess)
    // on its grids: groundwater_distance, the clay depth grid when bound and
    // the marker infiltration_saturation, which it updates. dz, z and theta
    // are the cell's column (layers 1..n of its soil entry, z from 0);
    // input [mm] in/out, depthUsed [m] and excess [mm] out. The column
    // solver does not call it.
    void InfiltrationExcess(int row, int column, int clayLayer, double& depthUsed, int soilIndex,
                            double capacityFactor, const double* dz, const double* z, const double* theta,
                            double& input, double& excess);
    // The per-cell scalars of the column kernels for a domain cell
    // (unsatzone/unsatzon_kernels.h); the solver sets a, b and the clay layer.
    unsatkernels::ColumnCell GatherColumnCell(int row, int column) const;
    // The vegetation coupling at the end of a step (unsatzone/arcveg.h):
    // the season's daily accumulators inside the window, the core on the
    // first step after it (1505: more growing periods than AVNumPGPs).
    void RunArcVegCore(const ModelDate& date) { arcVeg.RunCore(date, ArcVegColumns()); }
    // The soil-temperature pre-SpinUp (unsatzone/soil_heat.h): one step of
    // the pass through the air temperature (1040 without heat transfer),
    // then the start profile of every column, its grids written and freed.
    void PreSpinUpStep(const ModelDate& date) override { heat.PreSpinUpStep(date, Cells()); }
    void FinishPreSpinUp() override { heat.FinishPreSpinUp(HeatColumns(), timeStep); }
    // The control point's buffers (unsatzone/control_point.h), then every
    // statistic of the module; 65 when a point file cannot be appended to.
    void FlushPointFiles() override;
    void RegisterFiles(RunFileRegistry& files) const override;  // the point files, created by CreateFiles
    void CreateFiles() override;
    // End of the run: ponding_storage by its write code, the state section
    // when initialised (appended when a module before wrote the file), the
    // model-end lines of modell_0.log, the tracers and river exchange table,
    // statistics and grids released, the module deleted; a state section
    // that cannot be written is thrown after all that.
    void FinishModel(bool append) override;
    ~unsatzonmodellklasse() override;
    // ---- the start state (unsatzone/unsatzon_grids.cpp)
    // L: the largest layer count of the soil table.
    int GetLayerCount() const { return layerCount; }
    // Per subbasin rank 0..S; empty without a glacier grid.
    const std::vector<SubbasinGlacierShare>& GetGlacierShares() const { return glacierShares; }
    // The statistics files opened, in creation order.
    std::vector<const zonalstatistic*> GetStatistics() const;
    // Whether gridname::kEtrToEtp was registered here (true) rather than bound.
    bool OwnsEtr2Etp() const { return etr2etpOwned; }
    // The glacier-resizing statistics file name made from the SB_2 name.
    const std::string& GetGlacierResizingFile() const { return glacierResizingFile; }
    // ---- components
    const uzpoint::ControlPointFiles& GetControlPoint() const { return controlPoint.Files(); }
    SoilFieldCapacity& GetFieldCapacity() { return fieldCapacity; }
    // The domain and soil of the cells as the components see them.
    SoilCells Cells() const;
    SurfaceWaterInteraction& GetSurfaceWater() { return surfaceWater; }
    // ---- state section (unsatzone/unsatzon_step.cpp)
    void WriteStorageContent(bool append);
    // Reads "[unsatzon_model_v2]" (or "[unsatzon_model]") from the state file
    // in the initial-state directory: 64 no file, 71 no section or a mismatch.
    void ReadStorageContent();
    // The flow-time zones and storages are those of GetRunoffConcentration.
    RunoffConcentration& GetRunoffConcentration() { return runoff; }

private:
    void InitLakes();
    void InitRiverExchange();           // with the groundwater model: the river grids and statistics
    void InitControlPoint();
    // ---- the time step (unsatzone/unsatzon_step.cpp)
    void BindColumnSolver();
    void BindColumnGrids(unsatkernels::ColumnGridBinding& b);
    void WriteStepOutput();
    void LogSoilWaterAtEnd();
    // The WARNING of a negative water input, at most once per run.
    void WarnNegativeWaterInput(const ModelDate& date);
    // ---- runoff and statistics of the step (unsatzone/unsatzon_runoff.cpp)
    void CollectSubbasinCells();
    void InitRunoff(int tracers);       // the zones, the runoff arrays, Qg of the start
    void BindStepGrids();
    void StartStepRunoff();             // initial soil temperatures, zones advanced, new rows
    void FinishSubIntervalRunoff();     // response units, then the booking
    void BookSubInterval(const unsatkernels::ColumnGridSettings* solveFirst = nullptr);
    void FinishStepRunoff();            // subbasin runoff, rows completed
    void BookSubbasinRunoff();          // the soil's runoff to the rivers in the account

    // ---- grids, stacks, statistics and start state (unsatzone/unsatzon_grids.cpp)
    void SetUpGridsAndState();          // the grids, statistics and start state
    void FinishStartState();            // glacier shares, log lines, response units, derived grids
    void BindInputGrids();
    void CreateStatistics();
    void CreateStatistic(const NamedOutput& output, const char* text, int precision);
    void SetUpState();
    void CheckReadState(bool contentsAsWritten);  // a read start state's levels, contents (doubles: as written)
    void ComputeState();
    void RegisterRemainingGrids();
    void SetRootZoneAndIrrigationGrids();
    void SetGlacierShares();
    void CountGlacierShares();  // anew from the fractions, each step with dynamic glaciers
    void LogSoilWaterAtStart();
    void ReleaseGrids();
    SoilHeat::Columns HeatColumns() const;  // what the heat transfer reads of the columns
    ArcVegCoupling::Columns ArcVegColumns() const;  // what the vegetation coupling reads of the columns

    const ModelSettings& common;

    // Tables handed in.
    const LanduseTableEntry* landuseTable = nullptr;
    // The model's own copy of the settings' soil table (entries 1..soilEntries, entry 0 empty), which the heat
    // transfer completes; the largest layer count of its entries.
    std::vector<SoilTableEntry> ownSoilTable;
    SoilTableEntry* soilTable = nullptr;
    int soilEntries = 0;
    int maxSoilLayers = 0;
    const IrrigationTableEntry* irrigationTable = nullptr;
    const MultilayerLanduseEntry* multilayerTable = nullptr;
    int landuseLayerCount = 1;
    SubmodelZoneRanking ranking;  // zones of zonegrid_soilmodel
    // Configuration.
    UnsatzonModelParameters parameters;
    SubbasinParameters subbasins;
    SoilHeat heat{*this, common};
    ArcVegCoupling arcVeg{*this, common};
    SolverTuning tuning;
    std::string featureTag;
    LayeredSnow layeredSnow{*this, common};
    double** processRegionGrid = nullptr;   // MPIRegions
    // Per land-use layer 1..n_lu the bound land-use parameter grids.
    std::vector<LanduseLayerGrids> layerGrids;
    // ---- start state
    int layerCount = 0;           // L
    bool gridsReleased = false;   // the grids and statistics are released once
    // Statistics in creation order (unsatzone/step_grids.h).
    std::vector<std::unique_ptr<SoilStatistic>> statistics;
    // Bound input grids.
    double** zoneGrid = nullptr;              // zonegrid_soilmodel
    double** soilTypes = nullptr;             // soil-table positions
    double** slopeAngle = nullptr;            // [deg]
    double** potentialEvaporation = nullptr;  // [mm]
    double** realEvaporation = nullptr;       // [mm]
    double** gwConductivityX = nullptr;
    double** gwConductivityY = nullptr;
    double** maxPondingStorage = nullptr;     // [mm] after start-up
    double** drainageDepth = nullptr;         // [m]
    double** drainageDistance = nullptr;      // [m]
    double** clayDepth = nullptr;             // [m]
    double** snowStorageSolid = nullptr;
    double** flowTimes = nullptr;
    double** irrigationCodes = nullptr;       // irrigation-table positions
    double** siltingUp = nullptr;
    bool siltingUpIsSurfaceStore = false;  // siltingUp is SurfStorSiltingUp, not DirectRunoffSiltingUp
    double** glacierFraction = nullptr;
    double** glacierFractionOld = nullptr;
    bool etr2etpOwned = false;
    // State and output grids registered here.
    double*** theta = nullptr;                // [m3/m3] levels 0..L
    double*** geodeticHeads = nullptr;        // [m]
    double*** hydraulicHeads = nullptr;       // [m]
    double*** fluxDown = nullptr;             // [m/s] q_down
    double** groundwaterDistance = nullptr;   // [m] negative below ground
    double** pondingStorage = nullptr;        // [mm]
    double** baseflow = nullptr;
    double** groundwaterLevel = nullptr;      // layer index
    double** thetaAtGroundwater = nullptr;    // [m3/m3]
    double** rootZoneTheta = nullptr;         // SB_1_grid [m3/m3]
    double** rootZoneSuction = nullptr;       // MeanThetaInRootZone [m]
    double** irrigationLow = nullptr;         // SBLOW_grid [m3/m3]
    double** irrigationHigh = nullptr;        // SBHIGH_grid [m3/m3]
    double** tangensBeta = nullptr;           // [rad]
    double** drainageLevel = nullptr;         // layer index
    double** saturationMarker = nullptr;      // infiltration_saturation: 1 where the surface is saturated
    // The whole-grid operations on the columns (unsatzone/unsatzon_grids.cpp).
    double** maxPumping = nullptr;            // Max_Pumping [mm]; only with an irrigation table
    double** gwTableExtern = nullptr;         // GWTableExtern [m]
    double** profileBalance = nullptr;        // Balance [mm]
    bool externalTableCoupled = false;
    std::vector<double> profileScratch;
    unsatkernels::ProfileGrids ProfileView() const;
    std::vector<SubbasinGlacierShare> glacierShares;
    std::string glacierResizingFile;
    // State files read, which no output may overwrite.
    std::vector<GridFileUse> stateInputs;

    SurfaceWaterInteraction surfaceWater;
    // ---- the time step
    bool regionsLookedUp = false;
    ModelDate stepDate{};
    double** waterInput = nullptr;            // [mm per model step]
    std::string waterInputName;               // its grid name
    bool negativeInputWarned = false;         // the WARNING of a negative water input is written
    std::unique_ptr<unsatkernels::ColumnGridSolver> solver;
    unsatkernels::ColumnGridBinding binding;
    std::vector<RowExtent> solverRows;        // the row extents when the object has none
    std::vector<unsatkernels::IterationLogNote> iterationNotes;
    SoilTracers tracers{*this};

    // ---- runoff, statistics and response units of the step
    std::vector<SubbasinCell> subbasinCells;  // the domain cells in row order
    std::vector<std::vector<SubbasinCell>> subbasinCellGroups;  // the same by groups of subbasins
    RunoffConcentration runoff;
    uzstep::StepStatistics stepStatistics;
    std::array<ZoneRecord*, uzstep::kRoleCount> statisticZones{};  // each statistic's zone records
    SubbasinRunoff* runoffRecord = nullptr;  // none until handed
    StepGridBindings stepGrids;
    SoilResponseUnits responseUnits{*this, common};
    SoilControlPoint controlPoint{*this};
    SoilFieldCapacity fieldCapacity{*this};
    SoilDumpMode dumpMode{*this};
    bool surfaceRouting = false;
};
