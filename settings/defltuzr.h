// defaultini: the settings object of one control file (module name
// "defaults").
//
// The application creates it as the first model object of a run, calls
// InitStep until the done flag is set, takes the model-wide settings over
// with GetModelSettings and hands them to the constructor of every other
// model object; ReadGroundwaterSubsteps gives the number of sub-steps.
//
// InitStep runs one initialisation state per call, 24 in all (listed with
// where each is built in settings/defltuzr.cpp). Control-file sections
// read: the five of state 0, "[landuse_table]", [zone_grid],
// [elevation_model], "[standard_grids]" (settings/standard_grids.h),
// "[model_time]", "[radiation_correction]" (first value), "[variable_grids]",
// "[region_transition_distance]", "[soil_surface_groundwater_substeps]".
// Grids registered: entry 1 [zone_grid], entry 2 [elevation_model], then
// the standard grids under their identifiers, each with its write code, the
// process-region grids, the variable grids and the derived grids; all of
// them count as standard grids.
// Before grids are written (state 8) and at the end (state 23) no grid may
// be written over a grid file read in this run (code 1010).
// Errors thrown: 28 (control file or copy cannot be opened), 11 (cannot be
// closed or written), 17 (undefined symbol, missing section or value, grid
// line without identifier or fill code), 21 to 25 (grid files), 3, 4 and 7
// (zone ranking), 12 (too many standard grids), 1010 (output over input), 97
// (output-list codes not ascending), 1301 ("[model_time]" key block
// incomplete), 14 (copy cannot be opened for the coupling), 66 (cell
// sizes), 33 (a grid a derived grid needs), 1, 15 and 16 (statistics files),
// 10 and 1001 to 1005 (external coupling), 29 (a land-use table entry that
// cannot be read, or the file ending inside one), 17 (its section or entry
// count missing); the soil table's 17, 29 and 30 (tables/soil_table.h);
// 31, 32, 311 and 312 (a grid code its table lacks), 110 and 111
// (multilayer entries), 29 (irrigation rows and rules); the land-use
// parameter grids' 12, 33, 150, 152 and 155 (settings/landuse_grids.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame/modelobject.h"
#include "frame/zonal_statistic.h"
#include "gridio/grid_output.h"
#include "settings/coupling.h"
#include "settings/derived_grids.h"
#include "settings/grid_statistics.h"
#include "settings/landuse_grids.h"
#include "settings/process_regions.h"
#include "settings/region_weights.h"
#include "settings/spinup.h"
#include "settings/variable_grids.h"
#include "settings/zone_ranking.h"
#include "settings/model_time.h"
#include "settings/output_control.h"
#include "settings/preprocess.h"
#include "tables/code_grids.h"
#include "tables/irrigation_table.h"
#include "tables/landuse_table.h"
#include "tables/multilayer_landuse.h"
#include "tables/soil_table.h"

// Number of initialisation states; the done flag comes with the last.
inline constexpr int kInitStateCount = 24;

class defaultini : public modelobject {
public:
    // Model variant: 2 in orvanvzo64, 1 in orvanvco64. The constructor never
    // throws: errorCode receives 0, the code of a ModelError, or 103. The
    // table is the application's GridTable, never null.
    defaultini(int& errorCode, DiagStream& diagLog, const std::string& controlFile, StatisticsRegistryEntry* registry,
               int registryCapacity, int variant, GridTable* table);

    // Runs the step of the current state and returns the next state; sets
    // `done` after the last one.
    int InitStep(bool& done);

    // The settings read, for the constructor of every other model object.
    // Tables and texts pointed to stay owned by this object.
    ModelSettings GetModelSettings() const;

    // Sub-steps of the soil, surface-routing and groundwater solvers per model
    // step: the first value of "[soil_surface_groundwater_substeps]", 1
    // without the section; a count below 1 stops the run (17).
    int ReadGroundwaterSubsteps();

    void DeleteModule() override;

    // ---- initialisation operations
    // Compiles the control file into its ".intern" copy; returns the copy's
    // name.
    virtual std::string CompileSymbols(const std::string& controlFile);
    // The rules for one line (settings/preprocess.h).
    static void ReplaceSymbols(DiagStream& diagLog, std::string& text, long lineNumber,
                               std::span<const ControlSymbol> symbols);
    virtual void ReadOutputControl();
    virtual void ReadModelTime();
    virtual void ReadRadiationCorrection();
    // State 5, model variant 2: "[irrigation]" (required) and, with its
    // switch on, "[irrigation_table]" (tables/irrigation_table.h).
    virtual void ReadIrrigationTable();
    // Logs the wrong schedule rule of row `position` with the help text and
    // throws 29.
    [[noreturn]] virtual void IrrigationRuleError(int position);
    // State 3, before the land-use table: "[multilayer_landuse]"
    // (tables/multilayer_landuse.h); no table without the section.
    virtual void ReadMultilayerLanduse();
    // State 3: "[landuse_table]" (tables/landuse_table.h) with the model
    // variant; returns the number of entries.
    virtual int ReadLanduseTable(int variant);
    // State 4: "[soil_table]" and "[GlobalSoilParameters]"
    // (tables/soil_table.h) with the model variant; returns the number of
    // entries.
    virtual int ReadSoilTable(int variant);

    // ---- standard grids (settings/standard_grids.cpp)
    // Names and settings of the zone grid, the elevation model and the grid
    // lines of "[standard_grids]" into entries 1 to N + 2.
    virtual void ReadStandardGrids();
    // The zone grid's header, relative to the initial-state directory; every
    // form the grid reader accepts (a GIF gives its screen at x 255000,
    // y -160000, cell size 1000). Implausible values: code 22.
    virtual GridGeometry ReadGridHeader();
    // State 6: geometry, zone grid, elevation model and river_links.
    void ReadDomainGrids();
    // State 8: the other standard grids, then the once-only output (write
    // code 8).
    void ReadFurtherStandardGrids();
    // Refuses an output file that is a grid file read in this run.
    void CheckOutputsAgainstInputs();
    // Replaces the cell by the mean of its neighbours that are not nodata
    // (clockwise from the upper right); unchanged without any.
    virtual void FillFromNeighbours(int row, int column, double** grid);
    // Largest value of a grid-table entry over the domain, NaN passed over;
    // nodata when no cell is larger.
    virtual double ComputeGridMaximum(int index);

    // ---- zones and regions (settings/zone_ranking.cpp)
    // Ranks the zone grid (entry 1 of `table`) and sets the zone tables and
    // row extents; returns the total area [km²] and the weight sum.
    virtual double RankZones(GridTable* table, double** weight, int columns, int rows, double nodataValue,
                             double& weightSum);
    // Ranks the region grid of the grid-table entry; returns its records.
    virtual const std::vector<RegionRecord>& RankRegions(int regionIndex);

    // ---- process regions and river links (settings/process_regions.cpp)
    // State 6: MPIRegions, MPIHelper, MPIHalo, the river links and the
    // process results into the given references.
    void MakeMPIRegions(std::vector<int64_t>& cellCounts, std::vector<int64_t>& firstList,
                        std::vector<int64_t>& secondList, int& first, int& last);
    // The links and cell lists for the unsaturated zone.
    RiverLinkLists& GetRiverLinkLists() { return mpi.lists; }

    // ---- variable and periodic grids (settings/variable_grids.cpp)
    // State 8: "[variable_grids]".
    virtual void ReadVariableGrids();
    // Every step: re-reads the periodic standard grids that are due and
    // restores the ones whose persistence ends. The interval is not used.
    virtual void ReadPeriodicGrids(const ModelDate& date, int updateIntervalMinutes);
    // Every step: the date, then the grids up to the first variable grid,
    // and the variable grids, each by its output code.
    virtual void WriteStandardGrids(const ModelDate& date);
    virtual void WriteVariableGrids(const ModelDate& date);

    // ---- code grids against their tables (settings/code_checks.cpp,
    // tables/code_grids.h): each takes the grid-table index of its grid (0:
    // nothing to do); afterwards the cells hold table positions. The
    // land-use check also records the grid as layer 0 and, with a multilayer
    // table, replaces the layer codes once (into LanduseLayers::multilayer).
    // A re-read grid is named by its dated file.
    virtual void CheckLanduseCodes(int landuseIndex);
    virtual void check_irrig_Codes(int irrigationIndex);
    virtual void check_SOIL_Codes(int soilIndex);
    // ---- the land-use layer and parameter grids (settings/landuse_grids.h)
    virtual void MakeLanduseLayerGrids();
    virtual void generateMultiLayerParameterGrids(int layerCount);
    // FCap, ksat_topmodel and mSB of the soil-table entry with this index
    // (1..count); none for any other index.
    virtual std::optional<TopmodelSoilValues> TopmodelSoilEntry(int entry) const;

    // ---- derived grids (settings/derived_grids.cpp, region_weights.cpp)
    virtual void CheckCellSizes();
    virtual void MakeCoordinateGrids();
    virtual void make_nFK_kWert_and_Na();
    virtual void make_Slope_and_Aspect();
    virtual void check_ice_firn_grid();
    virtual void MakeRegionWeightGrids();
    virtual void ComputeRegionWeights();
    // [m] The elevation maximum; the nodata value until state 12.
    virtual double GetGridMaximum();
    // Every step: the land-use parameter grids at the end of a day, the
    // vegetation-period counter in every step (settings/landuse_grids.h).
    // The interval [min] is the evapotranspiration step, 1440 without it.
    virtual void UpdateLanduseParameterGrids(const ModelDate& date, int intervalMinutes);
    // orvanvco64's update (settings/phenology.cpp): the same without water stress, process regions and mask; at a
    // day's end, given the soil model's five grids, the soil water moves with the root depth and rootZoneFill [mm]
    // gains what a grown root zone takes from the saturated zone (the soil model takes it from there).
    virtual void UpdateLanduseParameterGridsWithSoilState(const ModelDate& date, int intervalMinutes,
                                                          double** soilStorageOld, double** saturatedSoilPartition,
                                                          double** inactiveFieldCapacity,
                                                          double** inactiveSoilMoisture, double** rootZoneFill);
    // The daily step of dynamic phenology for day of year t over the first
    // `layerCount` layers (settings/phenology.cpp); the update calls it at
    // the end of each day, before the parameter grids follow the table.
    void DynamicPhenologyStep(int t, int layerCount);

    // ---- external coupling (settings/coupling.cpp, external_grids.cpp)
    virtual bool IsCoupled() { return coupling.mode == 1; }
    // State 22: opens the copy again (code 14 on failure; state 23 closes
    // it) and reads "[ExternalCoupling]".
    virtual void GetCouplingParameters();
    // After a wait: the other program's grids into the bound grids, then
    // their files and the semaphore file removed.
    virtual void ReadExternalGrids(int64_t year, int64_t month, int64_t day, int64_t hour);
    virtual std::string GetSemaphoreFile() { return coupling.semaphoreFile; }
    virtual std::string GetInformSemaphoreFile() { return coupling.informFile; }
    virtual std::string GetInformSemaphoreContent() { return coupling.informContent; }
    virtual int64_t GetWaitInterval() { return coupling.waitInterval; }
    virtual char GetCouplingMode() { return coupling.letter; }
    virtual void BindExternalEntities(StatisticsRegistryEntry* registry, int capacity);
    // After a step without exchange: the sums of the summed grids and
    // statistics grow by this step.
    virtual void AccumulateExternalStatistics();
    // After a step with exchange: the grids and statistics files for the
    // other program. The hour-changed flag is not used.
    virtual void WriteExternalStatistics(int hour, int day, int month, int year, bool hourChanged, bool dayChanged,
                                         bool monthChanged, bool yearChanged);
    virtual bool HasGWTableExtern();
    virtual int GetExternalTimestep() { return coupling.externalTimestep; }
    const CouplingSettings& GetCoupling() const { return coupling; }

    // ---- statistics of the standard grids (settings/grid_statistics.cpp)
    void CreateGridStatistics();
    void ResetGridStatistics();
    void AddGridStatistics();
    void WriteGridStatistics(const ModelDate& date);
    void FlushGridStatistics();

    // ---- spin-up: "[SpinUp]" and the HRU grids (settings/spinup.h)
    void CreateHRUs(int& spinUpSwitch, int& preRunSwitch, int& repetitions, HruList& hruList);

    // ---- what the tests and the application look at
    int GetInitState() const { return initState; }
    int GetModelVariant() const { return modelVariant; }
    int GetRadiationCorrection() const { return radiationCorrection; }
    int GetIrrigationSwitch() const { return irrigationSwitch; }
    const OutputControl& GetOutputControl() const { return output; }
    const ModelPeriod& GetModelPeriod() const { return period; }
    int GetStandardGridCount() const { return standardGridCount; }
    const ZoneRanking& GetZoneRanking() const { return zones; }
    const RegionRanking& GetRegionRanking() const { return regions; }
    double** GetZoneMatrix() const { return zoneMatrix; }
    double** GetElevationMatrix() const { return elevationMatrix; }
    const ProcessRegionSetUp& GetProcessRegions() const { return mpi; }
    const VariableGrids& GetVariableGrids() const { return variableGrids; }
    const LanduseLayers& GetLanduseLayers() const { return landuse; }
    const LanduseParameterGrids& GetLanduseParameterGrids() const { return landuseGrids; }
    const DerivedGrids& GetDerivedGrids() const { return derived; }
    const RegionWeightGrids& GetRegionWeightGrids() const { return regionWeights; }
    const std::vector<LanduseTableEntry>& GetLanduseTable() const { return landuseTable; }
    const std::vector<SoilTableEntry>& GetSoilTable() const { return soilTable; }
    // Empty without "[multilayer_landuse]" / with irrigation off.
    const std::vector<MultilayerLanduseEntry>& GetMultilayerTable() const { return multilayerTable; }
    const std::vector<IrrigationTableEntry>& GetIrrigationTable() const { return irrigationTable; }
    double** GetRelCellArea() const { return relCellArea; }

private:
    void ReadSectionsState(int state);
    void DomainGridsState(int state);
    void DerivedGridsState(int state, bool& done);
    std::vector<HruDefinition> ReadHruDefinitions(int gridCount, std::vector<double**>& grids);
    void RegisterHruGrids(double**& hru, double**& master);
    void ReadOutputInterval();
    void ReadOutputList();
    void ReadCoordinatesAndMeteoNames();
    void ReadModelTimeKeys();
    [[noreturn]] void ModelTimeKeysMissing();
    // The application's grid table.
    GridTable& Table() { return *gridTable; }
    void ReadAndRegister(int index, const GridReadOptions& options);
    int WriteCodeOf(int index) const;
    void ReleaseStandardGrids();
    // State 13: the land-use layer table.
    void SetUpLanduseLayers();
    // The layer grids from a re-read land-use grid.
    void RebuildLanduseLayers();
    // Land-use parameter grids (settings/landuse_grids.cpp): a grid found by
    // name with data, else a new one in the first free entry.
    int FindOrRegisterLanduseGrid(const std::string& gridName);
    // Initial value list of a vegetation-coupling grid in the multilayer
    // entry (from 1); null without such a list.
    const std::vector<double>* CouplingInitialValues(CouplingList list, int entry) const;
    LanduseDomain ProcessDomain() const;
    void FillLanduseLayerAtStart(int layer, const LookupDay& date);
    // soilState: orvanvco64's form (every parameter from the table, canopy
    // resistance at least 0, roughness at least 0.01, no process region).
    void UpdateLanduseLayerForDay(int layer, const LookupDay& date, int dayOfYear, bool soilState = false);
    // Dynamic phenology (settings/phenology.cpp).
    void PreparePhenologyEntries(int startDayOfYear);
    void RegisterDailyTemperatureGrids();
    void RegisterPhenologyGrids(int layer);
    void InstallPhenologyReferences();
    void FillPhenologyAtStart(int layer, int startDayOfYear);
    // One cell and layer of DynamicPhenologyStep: the method's kernel on the
    // layer's grids.
    void PhenologyOfLayerCell(int t, int layer, int row, int column);
    // orvanvco64's daily update of the layers, and the soil water moving
    // with the deepest root zone of each cell.
    void UpdateLayersWithSoilState(const LookupDay& day, int dayOfYear, double** soilStorageOld,
                                   double** saturatedSoilPartition, double** inactiveFieldCapacity,
                                   double** inactiveSoilMoisture, double** rootZoneFill);
    void BindPhenologyInputs(bool withStress);
    void AccumulateDailyTemperature();
    void UpdateSevenDayMean();
    void StartNextDay();
    void WritePhenologyStacks();
    void ReleasePhenologyStacks();
    // A standard or variable grid "MultipleStartTimes<l>" is a stack (the
    // fix-point days an earlier run wrote at its end, in any of the forms it
    // writes): read as one into entry `index`, with a grid of the default
    // value beside it. False, nothing read, when the file is a plain grid.
    static bool IsPhenologyStackName(std::string_view gridName);
    bool ReadPhenologyStack(int index, const std::string& fileName, double defaultValue);
    void MarkBalanceVegetationDays(int dayOfYear);
    void CountVegetationDuration();
    // The entry of a grid with data, 0 without one.
    int FindGridWithData(std::string_view name);
    std::string FileNameOf(int index) const;
    // A derived grid in the first free entry, nodata in every cell, output
    // code 0, counted as a standard grid; `noFreeText` begins the FATAL entry
    // when there is no free entry.
    int MakeDerivedGrid(const std::string& gridName, const std::string& fileName, const char* noFreeText);
    // Writes the grid once under its file name (never over an input).
    void WriteGridOnce(int index);
    void ReleaseGridStatistics();

    int modelVariant = 2;
    int initState = 0;
    StatisticsRegistryEntry* statisticsRegistry = nullptr;
    int statisticsRegistryCapacity = 0;

    OutputControl output;
    // Output-list codes from slot 1, slot 0 unused; empty without codes.
    std::vector<int> outputListCodes;
    ModelPeriod period;

    int irrigationSwitch = 0;
    int radiationCorrection = 0;
    int subSteps = 1;
    int standardGridCount = 0;

    // Standard grids: the matrices and write codes by grid-table index, the
    // files read, the zone and elevation matrices and the elevation maximum.
    std::vector<Grid2D> gridMatrices;
    // Stacks read as standard or variable grids (phenology fix points).
    std::vector<Stack3D> readStacks;
    std::vector<int> gridWriteCodes;
    std::vector<GridFileUse> gridInputs;
    double** zoneMatrix = nullptr;
    double** elevationMatrix = nullptr;
    std::optional<double> elevationMaximum;  // [m] from state 12
    ZoneRanking zones;
    RegionRanking regions;
    int maxRegions = kMaxRegions;

    // Process regions, variable grids, land-use layers, derived grids,
    // region weights and the statistics of the standard grids.
    ProcessRegionSetUp mpi;
    VariableGrids variableGrids;
    LanduseLayers landuse;
    LanduseParameterGrids landuseGrids;
    DerivedGrids derived;
    RegionWeightGrids regionWeights;
    std::vector<GridStatistic> gridStatistics;
    // The land-use table: count + 1 entries, entry 0 the header.
    std::vector<LanduseTableEntry> landuseTable;
    // The soil table: count + 1 entries, entry 0 the header. Not const for
    // the unsaturated zone, which completes it at its start-up.
    std::vector<SoilTableEntry> soilTable;
    // The multilayer land-use and irrigation tables, the same way; empty
    // when not read. The layer codes are replaced once, at start-up.
    std::vector<MultilayerLanduseEntry> multilayerTable;
    std::vector<IrrigationTableEntry> irrigationTable;
    bool layerCodesReplaced = false;
    // The grid as the code checks see it, named by its dated file after a
    // re-read.
    CodeGrid CodeGridOf(int index);

    // External coupling: off, wait interval 100, letter "I".
    CouplingSettings coupling;
    // Coupling helpers (settings/coupling.cpp, external_grids.cpp).
    void ReadCouplingGridList(std::vector<CouplingGridEntry>& list, bool toRead);
    void ReadCouplingStatisticList();
    void AccumulateGrid(CouplingGridEntry& entry);
    void ResetAccumulator(CouplingGridEntry& entry);
    void WriteExchangedStatistic(CouplingStatisticEntry& entry, int hour, int day, int month, int year);
    void ReleaseCoupling();
};
