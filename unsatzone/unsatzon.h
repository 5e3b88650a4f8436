// unsatzonmodellklasse: the soil-water model of the unsaturated zone (module
// and section unsatzon_model): per grid cell a column of soil layers whose
// water content the Zarezozo equation advances by finite differences, with
// optional heat transfer and frozen soil, and the runoff of every subbasin.
//
// Start-up (the constructor), in this order:
//   1  the sub-model base reads the head of "[unsatzon_model]" (required:
//      missing is 17); "DEBUG: initializing module unsatzon_model"
//   2  defaults (below)
//   3  routing-only mode or switch 0: inactive, nothing more is read
//   4  build stamp "file unsatzon, compiled at ..."
//   5  binds MPIRegions and MPIHelper
//   7  ranks zonegrid_soilmodel (the subbasins 1..S, ascending codes)
//   8  "[unsatzon_model]": methods, clay, statistics files, grids and stacks,
//      control point, six point files (output directory in front)
//  10  control point: row 0..nrows (8), column 0..ncols (9); 0 0 = none
//  11  methode 2 or 3 (91)
//  12  subbasin parameter table (10), see below
//  13  readgrid, storage content file (+ "_0"), methode 3: dynamic steps
//  14  "[heat_transfer]" (optional; on when its switch is above 0)
//  15  "[ArcVegIntegration]" (optional; needs heat transfer: 1501..1508)
//  16  "[unsatzon_tuning]" (optional): max_error, max_iterations
//  17  "[permafrost]" when heat transfer is off and the snow model made the
//      three permafrost grids: the reduced conductivity below the thaw depth
//  18  the grids, statistics and start state (unsatzone/unsatzon_grids.cpp):
//      input grids bound, statistics opened, L set, grids and stacks
//      registered, the start state by readgrid, the remaining grids
//  19  the feature tag of the step line
//  21  heat transfer on: the soil table's thermal values completed
//      (unsatzone/soil_thermal_completion.h)
//  22  glacier shares, the soil-water lines of modell_0.log, HRU grids
//  23  "[LayeredSnowModel]" (optional); on without heat transfer: 1041;
//      when on "[LayeredSnowProperties]" and the snow stacks
//      (unsatzone/layered_snow.h)
// The control file is closed and reopened around each further section
// (11, 28). Layered snow and the vegetation coupling are modelled; no
// part of the column stops the start-up as not available (999).
// The control point's files (62 when one cannot be created) are made at
// the end of 18, the field-capacity grids filled after 22
// (unsatzone/unsatzon_points.cpp); dump mode: unsatzone/unsatzon_dump.cpp.
//
// The vegetation coupling of "[ArcVegIntegration]" (switch 1): its grids
// in the state set-up, after it and after the lakes, its core at the start
// of FinishTimeStep (unsatzone/arcveg.h).
//
// Per model step (unsatzone/unsatzon_step.cpp): StartTimeStep (look-ups,
// date, step line, then unsatzone/unsatzon_runoff.cpp: the initial soil
// temperatures when due, the flow-time zones advanced, the statistics rows
// opened), RunSubInterval j = 1..N (the column solver over all rows,
// unsatzone/column_grid_solver.h, which computes only the masters of
// hydrologic response units; the iteration notes to modell_0.log; the
// members take their masters' results; every cell booked in row order into
// its subbasin's flow-time zones and the statistics), FinishTimeStep (the
// subbasin runoff QD, QI, QBb, Qg and the rows of the statistics completed,
// then the grids and stacks by their write codes; the tracers' layer-1
// grids, runoff and statistic rows). InitTracers sets up the tracers
// (unsatzone/unsatzon_tracers.cpp), the
// flow-time zones (the travel-time grid then holds zone numbers; the
// distribution goes to modell_0.log), the runoff arrays and Qg of the start
// (unsatzone/runoff_concentration.h); 6 and 61 for a travel-time grid
// without a valid cell or without cells in a subbasin's outlet zone, 57 for
// the runoff arrays asked for before.
//
// Subbasin parameter table: a row of codes (ints, read until the largest
// zone code), then one row each of kelsqd [h], kelsqi [h], channel network
// density, kelsqlat, QB-Red.Faktor, SnowRunoff_fraction with one number per
// listed code; a code not listed takes the values of the next lower listed
// one; the first and the last code must be listed. Rows may run over several
// lines; the rest of the line after a row is skipped.
//
// Grids looked up: zonegrid_soilmodel (required), MPIRegions, MPIHelper,
// the land-use grids of every layer, pot_transpiration and
// real_transpiration of layers 0..n, SurfaceEvaporationResistance, albedo,
// potential_evaporation, real_evaporation, slope_angle, soil_types
// (required), max_ponding_storage, drainage_depth, drainage_distance,
// clay_depth, irrigation_codes (required with an irrigation table),
// flow_times, snowstorage_solid, groundwater layer 1's
// grids, the silting-up storage, the glacier fraction (ice_firn, or
// GlacierizedCells with GlacierizedCellsOld), PermafrostThawDepth,
// SnowFreeDaysGrid and ThawCoeffPermaFrost (snow model).
// Grids registered (0 in the domain, nodata outside unless said):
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
// Between steps (unsatzone/unsatzon_profile.cpp): CalcDrainablePoreVolume
// writes Max_Pumping [mm] (with an irrigation table only);
// CalcGroundwaterLevelInProfile imposes GWTableExtern [m] on the columns
// ("Balance" [mm], "groundwater_level", "groundwater_distance", "baseflow")
// and binds "gw_storage_coeff_1" at its first call. The per-cell kernels of
// the columns: unsatzone/unsatzon_kernels.h.
//
// Defaults: max_error 1e-5, max_iterations 100, reduced k_sat 1e-9 m/s,
// the heat-transfer values of HeatTransferParameters,
// dWaterHoldingCapacity 0.1 and dSEeffectivenessSoil 1 (layered snow).
//
// Soil-temperature pre-SpinUp (unsatzone/unsatzon_prespinup.cpp):
// PreSpinUpStep and FinishPreSpinUp register, fill, write and free
// FreezingDegreeDays, thawingDegreeDays, DailyTemperature and
// AnnualTemperature and set Soil_Temperature_Stack (1040 without heat
// transfer). With the vegetation coupling on: the stack ExcessIceFactor
// [mm per layer], the standard grids IceWedgeUpperDepth and
// IceWedgeLowerDepth [m] (required at a computed start) and the excess-ice
// rule (unsatzone/unsatzon_excess_ice.cpp).
//
// Errors thrown: 17 (a value or "[unsatzon_model]" / "[permafrost]"
// missing), 8, 9 (control point), 91 (methode), 10 (subbasin table),
// 1501..1508 (ArcVeg, no 1505), 1400 (ArcVeg standard grids), 1505 (ArcVeg
// growing periods, at a step's end), 11, 28 (control file), 33, 3, 4, 7 (zone
// ranking), 1041 (layered snow without heat transfer), 29 and 30 (a snow
// type of "[LayeredSnowProperties]"), 33 (layered snow without
// rain_fraction), 12 (no free grid entry), 13 (a state stack of another
// level count), 17 (ini_gw_level not
// above 0), 32 (a soil type outside the soil table), 1010 (an output over a
// state file), the grid readers' codes, 103 (any other failure after the
// base), 999 (not available), 62 (a point file cannot be created); in the
// run 65 (a point file cannot be appended to), 199 (-closeAfterDump).
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/memory_handling.h"
#include "frame/tracers.h"
#include "frame/zonal_statistic.h"
#include "frame/zone_ranking_submodel.h"
#include "gridio/grid_output.h"
#include "settings/process_regions.h"
#include "unsatzone/column_heat.h"
#include "unsatzone/control_point.h"
#include "unsatzone/point_files.h"
#include "unsatzone/field_capacity.h"
#include "frame/river_exchange_record.h"
#include "unsatzone/arcveg.h"
#include "unsatzone/column_grid_solver.h"
#include "unsatzone/hru_copy.h"
#include "unsatzone/layered_snow.h"
#include "unsatzone/lake_kernels.h"
#include "unsatzone/profile_grids.h"
#include "unsatzone/river_exchange_kernels.h"
#include "unsatzone/river_order.h"
#include "unsatzone/storage_content_kernels.h"
#include "unsatzone/runoff_concentration.h"
#include "unsatzone/step_statistics.h"
#include "unsatzone/unsatzon_contract.h"
#include "unsatzone/unsatzon_kernels.h"
#include "unsatzone/unsatzon_parameters.h"

// Glacier share of a subbasin (rank 0..S), built from the glacier fraction.
struct SubbasinGlacierShare {
    bool hasGlacier = false;
    double glacierShareSum = 0.0;  // sum of the cells' fractions clipped to 0..1
    double openShareSum = 0.0;     // sum of 1 minus those
};

// How far the start-up of a module that is on goes.
enum class UnsatzonStartup {
    Complete,           // everything, with the stops of what this build does not model
    ConfigurationOnly,  // keeps the configuration read, without solver (inspection)
    SectionsOnly,       // reads and checks the control-file sections only: no grids, no start state
};

class unsatzonmodellklasse final : public UnsaturatedZoneContract {
public:
    // links: the settings' river links, kept by reference.
    unsatzonmodellklasse(const ModelSettings& common, const std::string& moduleName, RiverLinkLists& links,
                         int subSteps, UnsatzonStartup startup = UnsatzonStartup::Complete);

    // ---- the configuration read at start-up
    const UnsatzonModelParameters& GetParameters() const { return parameters; }
    const SubbasinParameters& GetSubbasinParameters() const { return subbasins; }
    const HeatTransferParameters& GetHeatTransfer() const { return heat; }
    const ArcVegParameters& GetArcVeg() const { return arcVeg; }
    const SolverTuning& GetTuning() const { return tuning; }
    const std::string& GetFeatureTag() const { return featureTag; }
    int GetSubbasinCount() const { return ranking.zoneCount; }

    // ---- contract
    // Max_Pumping [mm]: the drainable pore volume of the layers from the
    // groundwater layer to the last but one (unsatzone/profile_grids.h);
    // nothing without an irrigation table.
    void CalcDrainablePoreVolume() override;
    // Binds the soil's water input: the first of snow cover outflow,
    // throughfall of layer 0, precipitation (interception first) or of
    // throughfall, snow cover outflow, precipitation (33 without any).
    void SelectWaterInputGrid(bool interceptionFirst) override;
    // The bound water-input grid; none before SelectWaterInputGrid.
    double** GetWaterInputGrid() const { return waterInput; }
    // Stores the options (also when off): dump mode, close after dump,
    // repair after dump, the largest number of dump files (0: no limit);
    // see unsatzone/unsatzon_dump.cpp.
    void SetDumpOptions(int dumpMode, int closeAfterDump, int repairAfterDump, long maxDumpFiles) override;
    bool IsHeatTransferActive() override { return IsActive() && heat.IsOn(); }
    // The switch of "[LayeredSnowModel]" above 0, the snow types of
    // "[LayeredSnowProperties]" (entry 0: N types, m layers; none when off)
    // and dTOffsetFreshSnow [K] (unsatzone/layered_snow.h).
    bool IsLayeredSnowActive() override { return IsActive() && layeredSnow.IsOn(); }
    SoilTableEntry* GetLayeredSnowProperties() override
    {
        return IsLayeredSnowActive() && !snowTypes.empty() ? snowTypes.data() : nullptr;
    }
    double GetFreshSnowTempOffset() override { return layeredSnow.dTOffsetFreshSnow; }
    const LayeredSnowParameters& GetLayeredSnowParameters() const { return layeredSnow; }
    // The snow layers' stacks and the snow model's grids bound for them.
    const LayeredSnowGrids& GetLayeredSnowGrids() const { return snowGrids; }
    // [mm] per tracer 0..T and subbasin 0..S, from InitTracers on; none
    // when off; 57 when asked for before InitTracers.
    double** GetQg() override { return IsActive() ? runoff.GetQg(log) : nullptr; }
    double** GetQBb() override { return IsActive() ? runoff.GetQBb(log) : nullptr; }
    double** GetQD() { return IsActive() ? runoff.GetQD(log) : nullptr; }
    double** GetQI() { return IsActive() ? runoff.GetQI(log) : nullptr; }
    // An active snow model stores the glacier runoff of every glacier
    // subbasin into Qg at the end of its step; only then is it added to
    // the total runoff (unsatzone/runoff_concentration.h).
    void SetGlacierRunoffFromSnow(bool stored) override { glacierRunoffFromSnow = stored; }
    // The flow-time zones and runoff of the subbasins.
    const RunoffConcentration& GetRunoffConcentration() const { return runoff; }
    // The tracers' stacks, grids and statistics, the river exchange, the
    // flow-time zones and runoff arrays of water and tracers with Qg of the
    // start (unsatzone/unsatzon_tracers.cpp); codes through `error`.
    void InitTracers(int& error, int count, TracerSettings* tracers, StatisticsRegistryEntry* registry,
                     int capacity) override;
    void FreeTracers() override;
    // [min] per subbasin rank 1..S; none when off.
    double* GetKelsqd() override { return IsActive() ? subbasins.kelsqd.data() : nullptr; }
    double* GetKelsqi() override { return IsActive() ? subbasins.kelsqi.data() : nullptr; }
    // The riverflow_table, records 0..S; none when off or without the
    // groundwater model (unsatzone/unsatzon_river.cpp).
    RiverExchangeRecord* GetRiverExchangeRecords() override;
    std::optional<std::string> GetStorageFileName() override;
    void SetSurfaceRoutingFlag(int flag) override { surfaceRouting = flag != 0; }
    // Below the surface water interaction parameter 2 nothing; otherwise
    // tracers with river-link cells stop the run (1150)
    // (unsatzone/unsatzon_lakes.cpp).
    void prepareMPIReinfiltration() override;
    // Look-ups of the process regions and the groundwater head (once), the date,
    // the step line with the feature tag. The first step whose water input
    // is negative in a domain cell gets one WARNING naming the grid and the
    // date; the columns take such a value as 0.
    void StartTimeStep(const ModelDate& date, int subStep) override;
    // Sub-interval j: every column of the domain (the column solver) and
    // its iteration notes appended to modell_0.log (5 when it cannot be
    // opened).
    void RunSubInterval(const ModelDate& date, int subStep) override;
    // The grids and stacks of the step by their write codes.
    void FinishTimeStep(const ModelDate& date, int subStep) override;
    const ModelDate& GetStepDate() const { return stepDate; }
    // Imposes GWTableExtern on every column ("Balance" [mm]); the first
    // call binds "gw_storage_coeff_1" and marks the table as coupled.
    void CalcGroundwaterLevelInProfile(int externalTimeStep) override;
    // The groundwater coupling flux then is the flux into the groundwater layer.
    bool IsExternalTableCoupled() const { return externalTableCoupled; }
    // [mm] The flux across the groundwater table over the step, with the
    // coupling state of the external table.
    double GroundwaterCouplingFlux(unsatkernels::GroundwaterCouplingInput in) const
    {
        in.externalTable = externalTableCoupled;
        return unsatkernels::GroundwaterCouplingFlux(in);
    }
    // The per-cell scalars of the column kernels for a domain cell
    // (unsatzone/unsatzon_kernels.h); the solver sets a, b and the clay layer.
    unsatkernels::ColumnCell GatherColumnCell(int row, int column) const;
    // The vegetation coupling at the end of a step (unsatzone/arcveg.cpp):
    // the season's daily accumulators inside the window, the core on the
    // first step after it (1505: more growing periods than AVNumPGPs).
    void RunArcVegCore(const ModelDate& date);
    const ArcVegGrids& GetArcVegGrids() const { return arcVegGrids; }
    // The soil-temperature pre-SpinUp (unsatzone/unsatzon_prespinup.cpp):
    // one step of the pass through the air temperature (1040 without heat
    // transfer), then the start profile of every column from the degree
    // days (unsatzone/prespinup_kernels.h), its grids written and freed.
    void PreSpinUpStep(const ModelDate& date) override;
    void FinishPreSpinUp() override;
    // The control point's buffers (unsatzone/control_point.h), then every
    // statistic of the module; 65 when a point file cannot be appended to.
    void FlushPointFiles() override;
    // End of the run: ponding_storage by its write code, the state section
    // when initialised (appended when a module before wrote the file), the
    // model-end lines of modell_0.log, the tracers and the river exchange
    // table, the statistics and grids released, the module deleted. A state
    // section that cannot be written is thrown after all that.
    void FinishModel(bool append) override;
    ~unsatzonmodellklasse() override;

    // ---- the start state (unsatzone/unsatzon_grids.cpp)
    // L: the largest layer count of the soil table.
    int GetLayerCount() const { return layerCount; }
    // Per subbasin rank 0..S; empty without a glacier grid.
    const std::vector<SubbasinGlacierShare>& GetGlacierShares() const { return glacierShares; }
    // The statistics files opened, in creation order.
    std::vector<const zonalstatistic*> GetStatistics() const;
    // Whether the ratio grid gridname::kEtrToEtp was registered here (true) rather than bound.
    bool OwnsEtr2Etp() const { return etr2etpOwned; }
    // The glacier-resizing statistics file name made from the SB_2 name.
    const std::string& GetGlacierResizingFile() const { return glacierResizingFile; }

    // ---- heat transfer (unsatzone/unsatzon_heat.cpp)
    // The heat part of the solver's binding for a step of `date` (the
    // n-factors of its day); null when heat transfer is off. Main thread,
    // before the cell loop.
    const unsatkernels::ColumnHeatBinding* PrepareHeatBinding(const ModelDate& date);
    // A cold start leaves the soil temperatures at 0 until a start profile
    // is made.
    bool SoilTemperatureNeedsProfile() const { return soilTemperatureProfilePending; }
    // ---- control point and derived grids (unsatzone/unsatzon_points.cpp)
    // The point files exist with control row >= 1 and the cell in this
    // process's region; their headers are written at start-up (62).
    const uzpoint::ControlPointFiles& GetControlPoint() const { return controlPoint; }
    // "minFieldCapacity_mm", "maxFieldCapacity_mm", "usableFieldCapacity_mm",
    // "usableFieldCapacity_perc": bound when all four exist and filled at
    // once; filled again at the end of every step (unsatzone/field_capacity.h).
    void BindFieldCapacityGrids();
    void UpdateFieldCapacityGrids();
    // "SB_1_REL_grid": the same, from gridname::kSoilWaterTop.
    void BindRelSoilMoistureGrid();
    void UpdateRelSoilMoistureGrid();

    // ---- river exchange (unsatzone/unsatzon_river.cpp)
    std::size_t GetRiverExchangeRecordCount() const { return riverflowTable.size(); }
    // End of a sub-interval: the withdrawals averaged over the step's
    // sub-intervals; end of the step: the mean becomes the step's withdrawal.
    void AccumulateRiverExchangeRecords();
    void RollRiverExchangeRecords();
    // The river inputs of a domain cell for the column solver; no exchange
    // (interaction 0) without the groundwater model. The solver sets the
    // field capacities and the tracer array.
    unsatkernels::RiverCellExchange RiverExchangeOf(int row, int column);

    // ---- lakes and river order (unsatzone/unsatzon_lakes.cpp)
    // The lake switch of the lake section: 0 without lakes, without a
    // lake-code grid and with response units.
    int GetLakeSwitch() const { return lakeSwitch; }
    // The cells the ordered pass solves after the parallel loop (empty when
    // it does not run); known from the first sub-interval on.
    const unsatkernels::RiverOrder& GetRiverOrder() const { return riverOrder; }
    // The two ends of the ordered pass of a sub-interval: the link cells
    // solved in river order, then the records averaged.
    void ExchangeBeforeSolver(const unsatkernels::ColumnGridSettings& settings);
    void ExchangeAfterSolver();

    // ---- state section (unsatzone/unsatzon_state.cpp)
    void WriteStorageContent(bool append);
    // Reads "[unsatzon_model_v2]" (or "[unsatzon_model]") from the state file
    // in the initial-state directory: 64 no file, 71 no section or a mismatch.
    void ReadStorageContent();
    [[noreturn]] void StorageContentMismatch(const std::string& label, double current, double stored);
    // The flow-time zones and storages are those of GetRunoffConcentration.
    RunoffConcentration& GetRunoffConcentration() { return runoff; }

private:
    void InitLakes(const std::string& section);
    void InitLakeCells(unsatkernels::LakeInitMethod method);
    void CheckOrderedPassTracers(int tracers);
    void BuildRiverOrder();
    void InitRiverExchange();
    void CheckRiverLinks() const;
    // The river exchange's part of the column solver's binding.
    void BindRiverExchange(unsatkernels::ColumnGridBinding& b);
    void FreeRiverExchange();
    uzstate::StorageSection CollectStorageSection();
    // ---- control point (unsatzone/unsatzon_points.cpp)
    bool ControlPointOfThisProcess() const;
    void CreateControlPointFiles();
    void BindControlPointGrids();
    // The records of a sub-interval, then the full buffers flushed.
    void AddControlPointRecords(const ModelDate& date);
    double LargestRootDepth(int row, int column) const;  // [m] over the land-use layers
    // ---- dump mode (unsatzone/unsatzon_dump.cpp)
    void PrepareColumnDumps();
    void LimitDumpRecords();
    // The dumped cell steps of the sub-interval: counted, files written
    // while the limit allows, repair entries.
    void WriteColumnDumps(const ModelDate& date);
    void FillSnowFields(unsatkernels::ColumnDumpRecord& record, int row, int column) const;
    // ---- the time step (unsatzone/unsatzon_step.cpp)
    void BindColumnSolver();
    void WriteStepOutput();
    void LogSoilWaterAtEnd();
    void LogMeanSoilWater(double** glacier, const char* when);
    // The WARNING of a negative water input, at most once per run.
    void WarnNegativeWaterInput(const ModelDate& date);
    // Empty: what a derived model would do at the end of an output step.
    void EndOfOutputStepHook() {}
    // The stops of what this build does not model (999).
    void StopUnbuiltFeatures();
    bool HrusInUse() const;
    // ---- runoff, statistics and response units of the step (unsatzone/unsatzon_runoff.cpp)
    double** GridOrNull(const std::string& name);
    void CollectSubbasinCells();
    void InitRunoff(int tracers);       // the zones, the runoff arrays, Qg of the start
    void BindStepGrids();
    void StartStepRunoff();             // initial soil temperatures, zones advanced, new rows
    void BuildSoilTemperatureProfile();
    void FinishSubIntervalRunoff();     // response units, then the booking
    void BookSubInterval();
    void FinishStepRunoff();            // subbasin runoff, rows completed
    void CopyHruResults();
    void BuildHruCopyList();

    // ---- grids, stacks, statistics and start state (unsatzone/unsatzon_grids.cpp)
    void SetUpGridsAndState();          // step 18: items 1-6 and 8
    void FinishStartState();            // step 22
    void BindInputGrids();
    void CreateStatistics();
    void CreateStatistic(const NamedOutput& output, const char* text, int precision);
    int NextFreeEntry();
    double** RegisterNewGrid(const std::string& fileName, const std::string& gridName, int outputCode,
                             double domainValue, double otherValue);
    double*** RegisterNewStack(const std::string& fileName, const std::string& gridName, int outputCode,
                               Grid2D*& plain);
    double** ReadStateGrid(const NamedOutput& file, const std::string& gridName);
    double*** ReadStateStack(const NamedOutput& file, const std::string& gridName);
    void SetUpState();
    void ComputeState();
    void RegisterRemainingGrids();
    void SetRootZoneAndIrrigationGrids();
    void SetGlacierShares();
    void LogSoilWaterAtStart();
    void BindHruGrids();
    void ReleaseGrids();
    // ---- tracers (unsatzone/unsatzon_tracers.cpp)
    void SetUpTracer(int number, const TracerSettings& settings, StatisticsRegistryEntry* registry, int capacity);
    void BindTracerGroundwater();
    void SetTracerStartConcentrations();
    void BindTracerSolver();
    void BookTracerCell(const SubbasinCell& cell, double g, double a);
    void FinishTracerStep();
    // The tracer point files: a record of every sub-interval (a full buffer
    // flushed at once), and everything flushed.
    void AddTracerPointRecords(const ModelDate& date);
    void FlushTracerPointFiles();
    void ReleaseTracers();
    // Heat transfer (unsatzone/unsatzon_heat.cpp), each nothing when it is off.
    void BindHeatGrids();
    void CreateHeatStatistic();
    void RegisterHeatState(bool readState);
    void FinishLowerBoundary();
    void RegisterLiquidShareStack();
    void RegisterHeatOutputGrids();
    void WriteHeatOutput();             // the step's heat grids and stacks by their write codes
    // The vegetation coupling (unsatzone/arcveg.cpp), each nothing when it is off.
    void RegisterArcVegState(bool readState);
    void BindArcVegStandardGrids();
    void RegisterArcVegOutputGrids();
    void WriteArcVegOutput();
    double*** RegisterArcVegStack(const NamedOutput& file, const std::string& gridName, int levels);
    void ArcVegDailyStep(int dayOfYear, int minuteOfDay);
    void ResetArcVegSeason();
    void RunArcVegCoreCells();
    bool IsDomainCell(int row, int column) const;
    const SoilTableEntry* SoilOf(int row, int column) const;

    void ReadModelSection();
    void CheckControlPoint();
    void CheckMethod();
    void ReadSubbasinTable();
    void ReadSubbasinCodes(std::vector<int>& readRanks);
    void ReadSubbasinRow(const std::vector<bool>& isReadRank, const char* label, std::vector<double>& values,
                         double (*convert)(double), bool extraLineEnd);
    [[noreturn]] void SubbasinTableError(const std::string& what, bool extraLineEnd);
    void ReadStorageSettings();
    void ReopenControlFile();
    void ReadHeatTransfer();
    void ReadArcVeg();
    void ReadArcVegNMin();
    void ReadTuning();
    void ReadPermafrost();
    void BuildFeatureTag();
    // Layered snow (unsatzone/unsatzon_layered_snow.cpp). The switch of
    // "[LayeredSnowModel]" (0 without the section) with its values; refuses
    // layered snow without heat transfer (1041) before any further value.
    int ReadLayeredSnowModel();
    // The snow types of "[LayeredSnowProperties]" (17, 29, 30).
    void ReadLayeredSnowProperties();
    // The snow model's grids bound, m set, the snow stacks read (readgrid 1
    // or 3; 13 on a wrong level count) or created.
    void InitLayeredSnowGrids();
    // The pack's temperatures between the air and soil layer 1 (first step).
    void BuildSnowTemperatureProfile();
    // The solver's part of the layered snow; null when off.
    const unsatkernels::ColumnSnowBinding* BindLayeredSnow();
    // The snow stacks of the step by their write codes.
    void WriteLayeredSnowOutput();
    double*** RegisterSnowStack(const std::string& fileName, const std::string& gridName, int outputCode,
                                int levels);
    double*** ReadSnowStack(const NamedOutput& file, const std::string& gridName, int levels, const char* levelWord);
    // What the constructor takes from the tables handed in
    // (unsatzone/unsatzon_tables.cpp): the number of land-use layers n_lu
    // (1 without multilayer land use), the layer count of soil-table entry 1
    // (0 without a soil table), and the thermal completion.
    int LanduseLayerCount() const;
    int FirstSoilEntryLayerCount() const;
    void CompleteSoilTable();

    RiverLinkLists& riverLinks;
    const ModelSettings& common;

    // Tables handed in.
    const LanduseTableEntry* landuseTable = nullptr;
    SoilTableEntry* soilTable = nullptr;
    const IrrigationTableEntry* irrigationTable = nullptr;
    const MultilayerLanduseEntry* multilayerTable = nullptr;
    int landuseLayerCount = 1;

    // Zones of zonegrid_soilmodel.
    SubmodelZoneRanking ranking;

    // Configuration.
    UnsatzonModelParameters parameters;
    SubbasinParameters subbasins;
    HeatTransferParameters heat;
    ArcVegParameters arcVeg;
    SolverTuning tuning;
    std::string featureTag;
    // Layered snow: "[LayeredSnowModel]", the snow types (entry 0: N and m),
    // the stacks; the pack's temperatures are due at the first step when its
    // stacks were created.
    LayeredSnowParameters layeredSnow;
    std::vector<SoilTableEntry> snowTypes;
    LayeredSnowGrids snowGrids;
    bool snowTemperaturesPending = false;
    unsatkernels::ColumnSnowBinding snowBinding;
    unsatkernels::ThermalLayerCache snowCache;

    // Bindings.
    double** processRegionGrid = nullptr;   // MPIRegions
    double** processHelperGrid = nullptr;   // MPIHelper
    double** permafrostThawDepth = nullptr;
    // Per land-use layer 1..n_lu the bound land-use parameter grids.
    struct LanduseLayerGrids {
        double** landuse = nullptr;
        double** rootDepth = nullptr;               // [m]
        double** vegetationCover = nullptr;
        double** leafAreaIndex = nullptr;
        double** canopyResistance = nullptr;        // [s/m]
        double** interceptionResistance = nullptr;  // [s/m]
        double** roughnessLength = nullptr;         // [m]
        double** potentialTranspiration = nullptr;  // [mm]
        double** realTranspiration = nullptr;       // [mm]
    };
    std::vector<LanduseLayerGrids> layerGrids;

    // ---- start state
    int layerCount = 0;  // L
    // The grids and stacks registered here, released once.
    struct OwnedEntry {
        int index = 0;
        Grid2D grid;
        Stack3D stack;
    };
    std::vector<OwnedEntry> owned;
    bool gridsReleased = false;
    // Statistics in creation order, each with its zone accumulator records.
    struct Statistic {
        std::vector<ZoneRecord> zones;
        std::unique_ptr<zonalstatistic> file;
    };
    std::vector<std::unique_ptr<Statistic>> statistics;
    // Bound input grids.
    double** zoneGrid = nullptr;              // zonegrid_soilmodel
    double** soilTypes = nullptr;             // soil-table positions
    double** slopeAngle = nullptr;            // [deg]
    double** surfaceEvaporationResistance = nullptr;
    double** albedo = nullptr;
    double** potentialEvaporation = nullptr;  // [mm]
    double** realEvaporation = nullptr;       // [mm]
    double** gwStorageCoefficient = nullptr;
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
    bool siltingUpIsDirectRunoff = false;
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
    double** hruGrid = nullptr;
    double** masterHruGrid = nullptr;
    // The whole-grid operations on the columns (unsatzone/unsatzon_profile.cpp).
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

    // Heat transfer: grids bound and registered, the solver's binding and
    // its tables.
    struct HeatGrids {
        double** airTemperature = nullptr;      // [deg C]
        double** lowerBoundary = nullptr;       // [deg C]
        bool lowerBoundaryMade = false;         // registered here
        double** heatFlux = nullptr;            // [W/m2], optional
        double** colmationFrozen = nullptr;
        double** colmationUnfrozen = nullptr;
        double** colmation = nullptr;           // groundwater layer 1's current colmation
        double*** temperature = nullptr;        // [deg C] levels 0..L
        double*** liquidShare = nullptr;        // [-] levels 0..L
        double** thawDepth = nullptr;           // [m]
        double** frozenInGroundwater = nullptr; // [m]
    } heatGrids;
    unsatkernels::ColumnHeatBinding heatBinding;
    std::vector<unsatkernels::NFactorOfDay> nFactorsOfDay;
    std::vector<unsatkernels::ThermalLayerCache> heatCaches;
    std::vector<std::vector<double>> heatThresholds;
    // River exchange: the riverflow_table (records 0..S) and the river grids.
    std::vector<RiverExchangeRecord> riverflowTable;
    double** riverDepth = nullptr;     // [m]
    double** riverWidth = nullptr;     // [m]
    double** riverLinkGrid = nullptr;  // subbasin code of the reach
    double** kolmationGrid = nullptr;  // [1/s]
    double** riverInfiltration = nullptr;  // [mm per sub-interval]
    double** riverExfiltration = nullptr;
    // Lakes and the ordered pass of the river-link cells.
    int lakeSwitch = 0;
    double** lakeCodes = nullptr;      // lake_codes; null without lakes
    unsatkernels::RiverOrder riverOrder;
    // The vegetation coupling.
    ArcVegGrids arcVegGrids;
    // ---- the time step
    bool regionsLookedUp = false;
    bool headLookedUp = false;
    double** groundwaterHead = nullptr;       // gw_head_1, null when absent
    ModelDate stepDate{};
    bool interceptionFirst = false;
    double** waterInput = nullptr;            // [mm per model step]
    std::string waterInputName;               // its grid name
    bool negativeInputWarned = false;         // the WARNING of a negative water input is written
    std::unique_ptr<unsatkernels::ColumnGridSolver> solver;
    unsatkernels::ColumnGridBinding binding;
    std::vector<RowExtent> solverRows;        // the row extents when the object has none
    std::vector<unsatkernels::IterationLogNote> iterationNotes;
    int tracerCount = 0;
    // Tracer t (1..T) at entry t - 1: its settings, storage stack with the
    // layer-1 grid, input, runoff-value grids and statistic.
    struct UzTracer {
        const TracerSettings* settings = nullptr;
        uztracer::TracerRule spec;
        double halfTime = 0.0;                  // [d] for the radioactive ones
        double decayFactor = 1.0;               // per sub-interval, the one of a single internal step
        std::vector<ZoneRecord> zones;          // base-flow sums per subbasin, the statistic's entries
        std::unique_ptr<zonalstatistic> statistic;
        std::string statisticsFileName;
        std::string gridFileName;
        std::string pointFileName;
        double** input = nullptr;               // concflux_tracer_<t>_<source>
        double** siltingFlux = nullptr;         // concflux_tracer_<t>_SiltingUpModel, or none
        double** groundwater = nullptr;         // concstor_tracer_<t>_layer_1_groundwater_flow (groundwater model)
        int stackIndex = 0;
        int directIndex = 0;
        int interflowIndex = 0;
        Stack3D stack;                          // levels 0..L
        Grid2D layer1;                          // the stack's matrix: the concentration in layer 1
        Grid2D direct;                          // "_CONC_QD_<t>_"
        Grid2D interflow;                       // "_CONC_QI_<t>_"
        // The control cell's tracer per layer 1..L, with the point files.
        std::unique_ptr<PointFileBuffer> point;
    };
    std::vector<UzTracer> tracerSet;
    std::vector<unsatkernels::ColumnGridBinding::TracerGrids> tracerGrids;
    double** aquiferThickness = nullptr;      // aquifer_thickness_1 [m] (groundwater model)

    // ---- runoff, statistics and response units of the step
    std::vector<SubbasinCell> subbasinCells;  // the domain cells in row order
    RunoffConcentration runoff;
    uzstep::StepStatistics stepStatistics;
    std::array<ZoneRecord*, uzstep::kRoleCount> statisticZones{};  // each statistic's zone records
    bool glacierRunoffFromSnow = false;
    // Set with the soil-temperature stack when it is not read from a file.
    bool soilTemperatureProfilePending = false;
    // The pre-SpinUp's grids (made at its first step, freed at its end) and
    // its step counters.
    struct PreSpinUpState {
        bool started = false;
        double** freezing = nullptr;       // FreezingDegreeDays [K d]
        double** thawing = nullptr;        // thawingDegreeDays [K d]
        double** daily = nullptr;          // DailyTemperature: sum, then mean [deg C]
        double** annual = nullptr;         // AnnualTemperature: sum, then mean [deg C]
        std::vector<int> ownIndices;       // grid-table entries made here
        long stepsOfDay = 0;
        long stepsTotal = 0;
    } preSpinUp;
    void StartPreSpinUp();
    void ReleasePreSpinUpGrids();
    // Excess ice of ice wedges (unsatzone/unsatzon_excess_ice.cpp), with
    // the vegetation coupling on: the stack registered (read with the
    // state), the wedge depths bound, and the start-up rule.
    double*** excessIce = nullptr;            // ExcessIceFactor [mm] levels 0..L
    double** iceWedgeUpper = nullptr;         // IceWedgeUpperDepth [m]
    double** iceWedgeLower = nullptr;         // IceWedgeLowerDepth [m]
    bool ArcVegOn() const { return arcVeg.arcVegSwitch > 0; }
    void RegisterExcessIceState(bool readState);
    void ApplyExcessIceRule();
    struct StepGridBindings {
        bool bound = false;
        double** recharge = nullptr;
        double** profileMoisture = nullptr;     // SB_2_grid
        double** rootDepth = nullptr;           // ROOTgrid
        double** infiltrationExcess = nullptr;
        double** macropores = nullptr;
        double** totalInfiltration = nullptr;
        double** substeps = nullptr;
        double** riverExfiltration = nullptr;
        double** riverInfiltration = nullptr;
        double** drainage = nullptr;
        double** thawDepth = nullptr;
        double** directflow = nullptr;
        double** interflow = nullptr;
        double** irrigationAmounts = nullptr;
        double** glacierFraction = nullptr;     // GlacierizedCells
        double** glacierFractionOld = nullptr;
    };
    StepGridBindings stepGrids;
    HruCopy hruCopy;
    HruCopyList hruCopyList;

    // ---- control point and derived grids
    uzpoint::ControlPointFiles controlPoint;
    uzpoint::ControlCellCapture controlCapture;  // filled by the solver
    std::vector<double**> controlGrids;          // other-data values 1..6 n_lu + 18 (index 0: value 1)
    struct DerivedGrids {
        double** minimum = nullptr;        // [mm]
        double** maximum = nullptr;        // [mm]
        double** usable = nullptr;         // [mm]
        double** usablePercent = nullptr;  // [%]
    };
    std::optional<DerivedGrids> fieldCapacityGrids;
    unsatkernels::FieldCapacityTable fieldCapacityTable;
    double** relativeMoistureGrid = nullptr;  // SB_1_REL_grid

    // Flags.
    bool surfaceRouting = false;
    bool dumpMode = false;
    bool closeAfterDump = false;
    bool repairAfterDump = false;
    unsigned long long maxDumpFiles = 0;
    long long dumpCount = 0;  // dumped cell steps of the run
    unsatkernels::ColumnDumpBinding dumpBinding;
    unsatkernels::ColumnDumps dumps;
};
