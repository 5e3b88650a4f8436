// schneemodellklasse: snow cover and glaciers (module and section snow_model). Decides when precipitation
// reaches the soil: snowfall is stored as a snow cover per cell and leaves it as melt and rain.
//
// Start-up (the constructor), in this order. The sub-model base reads the
// head of "[snow_model]" (a missing section is 17) and logs "DEBUG:
// initializing module snow_model"; in routing-only mode or with switch 0
// the model stays inactive and reads nothing more. Otherwise it logs its
// build stamp "file snowmod.cc, compiled at ...", takes the elevation grid
// (entry 2), ranks zonegrid_soilmodel (subbasins 1..n) and, when it holds
// no process-region grid, takes MPIRegions and MPIHelper if present; these
// make the cells it hands to its glaciers (snow/snow_cells.h). It reads the
// rest of "[snow_model]" (below; a method outside 1..14 stops right after
// it is read, 409; methods above 4 also read the extra block) and opens the
// snow-cover statistics (and those of the energy-balance and slide
// methods). It binds albedo and landuse1..L, takes snow_evaporation when
// present, and then the glaciers start (when ice_firn or GlacierizedCells
// exists: "[ice_firn]", their statistics and shares; Glaciers,
// snow/glacier.h, with dynamic glaciers for methods 11, 12, 13). It binds
// vapor_pressure for method 4 and temperature_night for a step above
// 720 min, checks that the grid table has a free entry, binds the slide
// inputs of the slide methods 6, 7, 8, 9, 12, 14 (slidefraction1..4: the
// shares of the slide mass to the previous row, previous column, next
// column, next row; slope_angle [deg]), deposition_index for methods 7, 9,
// 10, 11, 13, 14, and for the energy-balance methods 5, 6, 7, 11
// cloudiness and surfacetemperature when present. Then it makes its grids:
// the state grids (bound when present, read with "readgrid" 1, else empty
// snow), EnergyBalance, the slide grids and the output grids; then the
// glaciers make theirs. The albedo grid of the last step, which the
// evapotranspiration of the next step reads, goes with the state section to
// the file snowalbedo.grd in the output directory at the end; "readgrid" 1
// reads that file (when the initial-state directory holds one) into the
// albedo grid, so that a run continued in daylight starts from it.
// Permafrost follows when ThawCoeffPermaFrost and
// PermafrostThawDepth exist (SnowFreeDaysGrid, SnowCoverDaysGrid,
// "[permafrost]", the thaw-depth statistic); read state grids must not be
// overwritten by an output (1010); T0 above T0R writes an ERROR entry and
// sets T0R := T0; the initialised flag is cleared (SetRunoffRecord sets it); with
// HRUs in use HydrologicResponseUnits and MasterHydrologicResponseUnits are bound last.
//
// "[snow_model]" after the head, one value per line (label in quotes is the
// text a read error names):
//   method, transzone [K], T0R [°C], T0 [°C], CWH [-], CRFR [-],
//   three whole lines DDF, c0, c1 (12 monthly numbers Jan..Dec, or one
//   number for the whole year; 2 to 11 numbers stop with 17), z0 [m], RMFMIN, RMFMAX, ALBsnow_min,
//   ALBsnow_max, then names, write codes and statistics (name code) of the
//   rain, snow, snow-days, snow-age, albedo, outflow, melt-only and storage
//   outputs, and "readgrid forr storage grids for " (1: read the state
//   grids). Methods above 4: the snowtemp file name (first word of a whole
//   line), the energy-balance and slide outputs, maxDepositionSlope [deg]
//   [0, 90] (405), maxDepositionFactor (0, inf) (406), minSlideSlope [deg]
//   [0, 90] (407), slideMassFrac (0, 1] (408), LWINcorr and LWOUTcorr
//   (0, 3] (408), EnBalScaling (optional, default 1 with a WARNING).
//   Each value is checked as read (17, naming section, label and value):
//   transzone, T0R, T0, z0, RMFMIN, RMFMAX finite; CWH, CRFR and every
//   DDF, c0, c1 value finite and not below 0; ALBsnow_min, ALBsnow_max in
//   0..1. The same for DDFice, DDFfirn, DDFsnow of "[ice_firn]" (not below
//   0; 10 in its per-subbasin table).
// "[permafrost]": Permafrost-Method (must be 1: 80), Min_Snow_Age_Refreeze
//   [d], Max_SWE_SnowFree [mm], thaw-depth statistics, reduced k_sat [m/s].
//
// Grids registered (mm water equivalent unless stated), each in the first
// entry without a grid name at its turn (a full table: 12, "no free grid
// left. Please contact the author ..."): snowstorage_solid, snowstorage_liquid,
// snow_storage_total, days_snow [d], snow_age [d]; energy-balance methods:
// snowtemp [K], surftemp [K], EnergyBalance [W/m2]; slide methods:
// max_deposition [mm] (bound when given, else from the slope),
// elev_order_row, elev_order_col (the elevation order, highest first),
// input_mass, mobile_mass, deposition [mm/step]; snow_fraction,
// rain_fraction, snowcover_outflow, melt_from_snowcover [mm/step];
// glaciers: melt_from_firn, melt_from_ice [mm/step] (snow/glacier.h);
// permafrost: SnowFreeDaysGrid [d], SnowCoverDaysGrid [d] (carried with the
// thaw depth). A grid already in the table is bound and never freed here.
//
// Looked up later: the meteorological inputs (BindMeteoInputs), the lake grids (InitLakes, with the lake
// section; a dynamic glacier on a lake cell stops the start-up: 80), per tracer the input-flux grid: the
// interception's (its throughfall the water; at the first step), else irrigation's or input's.
//
// State-file section "[snow_model_v2]" (the glacier runoff storages), appended
// at the end of the run when initialised: snow/snow_state.cpp.
// Time step (snowmod_step.cpp; per-cell physics in snow/snowcell_kernels.h):
// RunTimeStep sets the values of the day (DDF, c0, c1 from the monthly rows,
// the radiation melt factor, the day and night parts of the step), starts
// the glaciers' step and a row in every statistic and runs the cell loop
// over the computed cells (zone not nodata, MPIRegions 0, HRU masters
// only), glacier cells through the glaciers (snow/glacier_cell.h);
// FinishTimeStep copies the HRU masters' snow state, moves the slides
// (slide methods without HRUs, on the calling thread along the elevation
// order; snowmod_slides.cpp, physics in snow/snow_slide_kernels.h), settles
// the snow layers, books the statistics (side by side, each cell by cell in
// row order), finishes the glaciers' step and writes the step's grids, the
// glaciers' after the snow model's. Writes the snow evaporation (when
// present) and EnergyBalance (heat transfer on) for the energy-balance
// methods, raises the precipitation grid by the deposition of methods 7, 9,
// 10, 11, 13, 14 and caps the root depth of land-use layer 1 by the
// permafrost thaw depth.
//
// Layered snow (BindLayeredSnowStack, after construction): the snow layers
// of the unsaturated zone (stacks of solid and liquid water, thickness and
// density, the upper-index grid and, with heat transfer, the temperature
// stack; gridname::kSnowWaterEquivalentSolid and the names after it; 33
// when one is missing) take every amount the snow cover gains or loses (the
// evapotranspiration model's snow evaporation in TakeSnowEvaporation, before
// the soil column reads them), and at the end of every step the difference
// to snowstorage_solid. Not built yet (999, "module snow_model (<what>) is
// not available in this build"): layered snow without the snow-type table
// of the unsaturated zone.
//
// Dump mode (SetDumpOptions): snowmod_dump.cpp. The energy-balance methods scan their humidity grid before the cell
// loop: above 1.5 (or no number) stops the run, values in (1, 1.5] count as
// 1 (frame/humidity_check.h).
//
// Errors thrown: 17, 404..409, 80, 10, 11, 12, 25 and the grid readers'
// 21..27, 28, 33, 1010, 18 (state file), 71 (state section), 999, 1401 (a
// cell's HRU beyond the HRU list), 199 (close after dump), 49 (a humidity
// above 1.5), 103 (any other failure).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/booking_cells.h"
#include "frame/water_account.h"
#include "frame/zonal_statistic.h"
#include "frame/zone_ranking_submodel.h"
#include "gridio/grid_output.h"
#include "snow/glacier.h"
#include "snow/snow_bindings.h"
#include "snow/snow_dump.h"
#include "snow/snow_method.h"
#include "snow/snow_parameters.h"
#include "snow/snow_tracer_books.h"
#include "snow/snowmod_contract.h"

class schneemodellklasse final : public SnowModelContract {
public:
    schneemodellklasse(const ModelSettings& common, const std::string& moduleName);
    ~schneemodellklasse() override;

    // ---- contract
    void SetRadiationCorrection(double** grid) override;
    SolidSnowStorage GetSolidSnowStorage() override;
    int GetMethod() override { return IsActive() ? static_cast<int>(parameters.method) : 0; }
    void BindMeteoInputs(bool interceptionFirst) override;
    void InitLakes(const std::string& section) override;
    void SetHeatTransferActive(bool active) override { heatTransferActive = active; }
    void BindLayeredSnowStack(bool active, SoilTableEntry* snowTypes, double freshSnowTempOffset) override;
    void SetDumpOptions(int dumpMode, int closeAfterDump, int repairAfterDump, long maxDumpFiles) override;
    void SetRunoffRecord(SubbasinRunoff& record) override;
    int GetZoneCount() const override { return ranking.zoneCount; }
    void ReadStorageContent(const std::optional<std::string>& stateFile, int readFlag) override;
    void RunTimeStep(const ModelDate& date) override;
    void TakeSnowEvaporation(const ModelDate& date) override;
    void FinishTimeStep(const ModelDate& date) override;
    void CloseStatistics() override;
    void InitTracers(int& error, int count, TracerSettings* tracers, StatisticsRegistryEntry* registry,
                     int capacity) override;
    void FreeTracers() override;
    TracerMass ReportTracerMass(int tracer) override;  // snow/snow_tracer_books.h
    void DeleteModule() override;
    void SetWaterAccount(WaterAccount* account) override;  // snow/snow_account.cpp
    void HoldWater() override;
    void RegisterFiles(RunFileRegistry& files) const override;  // the last albedo, read and written

    // State section (snow/snow_state.cpp). StorageContentMismatch logs the
    // mismatch of a stored value with the control value and throws 71;
    // CheckStorageValue reads one value from the open state file and
    // compares it (relative difference above 1e-5, or a control value other
    // than 0 against a stored 0).
    [[noreturn]] void StorageContentMismatch(const std::string& label, double control, double stored);
    void CheckStorageValue(std::FILE* file, double& control, const std::string& label);

    // The glaciers (snow/glacier.h); their runoff storages of subbasin i [mm/step], 0 without glaciers.
    const Glaciers& GetGlaciers() const { return glaciers; }
    glacier::Storages GlacierStorages(int i) const { return glaciers.Storages(i); }
    void SetGlacierStorages(int i, const glacier::Storages& q) { glaciers.SetStorages(i, q); }

    // Appends ("a") or writes ("w") the "[snow_model_v2]" section to the
    // state file kept by ReadStorageContent; nothing without a name. A file
    // that cannot be written: "write error <path> ! (18)", 18.
    void WriteStorageContent(bool append);
    void ReadLastAlbedo();

    // ---- inspection
    const SnowParameters& GetParameters() const { return parameters; }
    const RadiationMeltFactorConstants& GetRadiationMeltFactorConstants() const { return rmf; }
    bool IsHeatTransferActive() const { return heatTransferActive; }
    bool IsLayeredSnowActive() const { return layeredSnowActive; }
    bool IsInterceptionFirst() const { return interceptionFirst; }
    int GetDumpMode() const { return dump.mode; }
    int GetCloseAfterDump() const { return dump.closeAfter; }
    int GetRepairAfterDump() const { return dump.repairAfter; }
    long GetMaxDumpFiles() const { return dump.maxFiles; }
    double** GetRadiationCorrection() const { return radiationCorrection; }
    // The grid and its entry; none when neither registered nor bound.
    double** Grid(SnowGrid grid) const { return grids[Slot(grid)].data; }
    int GridIndex(SnowGrid grid) const { return grids[Slot(grid)].index; }
    bool OwnsGrid(SnowGrid grid) const { return static_cast<bool>(grids[Slot(grid)].owned); }
    const zonalstatistic* Statistic(SnowStatistic s) const { return statistics[static_cast<std::size_t>(s)].statistic.get(); }
    int GetLakeSwitch() const { return lakeSwitch; }
    double** GetLakeCodes() const { return lakes.codes; }
    double** GetPondingStorage() const { return lakes.ponding; }
    // Tracer i's input-flux grid (1..tracers), none before InitTracers.
    double** TracerInputFlux(int tracer) const;
    double** GetPrecipitationInput() const { return meteo.precipitation; }
    double** GetTemperatureInput() const { return meteo.temperature; }
    const std::optional<std::string>& GetStateFileName() const { return stateFileName; }
    int GetSubbasinCount() const { return ranking.zoneCount; }

private:
    static std::size_t Slot(SnowGrid grid) { return static_cast<std::size_t>(grid); }

    void Configure(const ModelSettings& common);
    void ReadSnowSection();
    void ReadMonthlyRow(std::array<double, 14>& row, const char* label);
    void ReadExtraBlock();
    void ReadOutputName(SnowOutput output, const char* label);
    void ReadOutputCode(SnowOutput output, const char* label);
    void ReadStatistic(SnowStatistic statistic, const char* label);
    [[noreturn]] void StopNotBuilt(const std::string& what);
    void OpenStatistic(SnowStatistic statistic, const char* headerText, int precision);
    void OpenSnowCoverStatistics();
    void BindInputGrids();
    void CreateGrids();
    // Each grid takes the first entry without a grid name at its turn; a
    // full table stops the start-up (12) with the snow model's text.
    static FreeEntryRule FreeEntry();
    void Register(SnowGrid grid, const GridRegistration& as, Grid2D data);
    void Register(SnowGrid grid, const GridRegistration& as, const GridFill& fill);
    bool BindIfPresent(SnowGrid grid, const char* gridName);
    // inside on the cells of the basin, nodata elsewhere.
    GridFill ZoneGridFill(double inside) const;
    void StateGrid(SnowGrid grid, const char* gridName, SnowOutput output, bool temperature);
    void SetUpPermafrost();
    // "[permafrost]" (the control file open there afterwards); a method other
    // than 1 stops the start-up (80).
    void ReadPermafrostSection();
    void CheckThresholds();
    // The snow model's grids the glaciers read and write.
    GlacierCoverGrids CoverGrids() const;
    // State section (snow/snow_state.cpp).
    [[noreturn]] void UnreadableStorageValue(const std::string& what);
    // The time step (snowmod_step.cpp).
    void SetValuesOfDay(const ModelDate& date);
    void ComputeCell(int row, int column);
    // Snow counters, albedo, total storage and permafrost after a cell's step. landuseLookupOwed:
    // the land-use albedo was due at the start of the cell's step and skipped (its value unused);
    // it is looked up here in any case.
    void FinishCell(int row, int column, double T, double P, bool landuseLookupOwed);
    void MixTracers(int row, int column, double P, double before);  // snow/snow_tracer_books.h
    void ReleaseTracers(int row, int column, double P, double before, double unloaded, double crowns);
    void GlacierPartTracers(int row, int column, double P, double partBefore, bool glacierCell);
    double HeldTracerMass(int tracer);
    // The snow and rain of one call [mm]: split by the air temperature T
    // (lake cells with water in their ponding storage take all as rain),
    // the snow scaled by the deposition index (whose part of it raises the
    // precipitation grid by f times it), the canopy's unloaded snow added;
    // both written to "snow_fraction" and rain_fraction. With presplit they
    // are taken from those grids as they stand.
    struct SnowAndRain {
        double snow = 0.0;
        double rain = 0.0;
    };
    SnowAndRain CallPrecipitation(int row, int column, double P, double T, double f, double extraSolid, bool presplit);
    // The energy balance's inputs of one call.
    snowcell::EnergyBalanceInput EnergyBalanceInputOf(int row, int column, double P, double T, SnowAndRain amounts,
                                                      double f, double workingSurfaceK, bool presplit) const;
    // The snow cover of one cell for one call (a part f of the step); the
    // melt of the call, not yet applied. With presplit the snow and rain of
    // the step are taken from "snow_fraction" and rain_fraction as they
    // stand (the snow on the glacier part) and nothing goes to the snow
    // layers.
    double CalcSnowCell(int row, int column, double P, double& solid, double& liquid, double T, double f, double extraSolid,
                        double& total, double& packK, double& surfaceK, double& sublimation, double& energy,
                        bool presplit);
    // The kernel over the whole step: one call, or for steps above 720 min
    // a night and a day call (melts, sublimations and energies summed, the
    // temperatures of the second call; `step`: their snow and rain by parts).
    double CalcSnowStep(int row, int column, double P, double T, double& solid, double& liquid, double extraSolid,
                        double& total, double& packK, double& surfaceK, double& sublimation, double& energy,
                        bool presplit, SnowAndRain* step = nullptr);
    // The cell's own snow cover by the snow method: kernel, the snow
    // temperatures, sublimation and energy of the energy-balance methods,
    // the melt applied, outflow and melt-only written, the layers told.
    // Returns the sublimation taken from the cover [mm]; `step` as above.
    double SnowCoverStep(int row, int column, double P, double T, double extraSolid, SnowAndRain* step = nullptr);
    // The glaciers' part of a computed cell's step (snow/glacier_cell.h);
    // false (nothing done but the reset of the melt grids) for a cell
    // without glacier.
    // unloaded: the crowns' snow the cover takes; coverSublimation: what the snow method sublimated from the cover.
    bool GlacierCell(int row, int column, double T, double P, double unloaded, double& coverSublimation);
    // The cell's flows into the snow's book (snow/snow_account.cpp).
    void BookCell(int row, int column, double P, double unloaded, double coverSublimation, double firnBefore);
    void BookSlides();
    // Glacier method 13: the snow on the glacier part by the snow method
    // (presplit); its outflow goes to SnowMelt_onGlacier. Returns the
    // melt applied [mm].
    double GlacierPartSnowStep(int row, int column, double P, double T);
    // The albedo of the cell's land use (land-use layer 1) on the step's
    // day, the albedo grid's value for a cell without a land-use entry.
    double LanduseAlbedo(int row, int column);
    double SnowAlbedo(double storage, double ageDays, double T, int row, int column);
    void CopyHruMasters();
    // Slides (snowmod_slides.cpp): the input grids, the slide grids with the
    // largest deposit and the elevation order, and the step's slides.
    void BindSlideInputs();
    void CreateSlideGrids();
    void MoveSlides();
    // Layered snow: hands an amount * f [mm] to the cell's snow layers
    // (amount >= 0 adds, < 0 removes) at air temperature T [degC]; nothing
    // with the skip flag or with layered snow off.
    void UpdateSnowLayers(int row, int column, bool skip, double f, double amount, double T);
    // End of step: the layers take the difference to snowstorage_solid.
    void SettleSnowLayers();
    void SettleLiquidOfLayers(int row, int column, double target);
    void AddStatistics(const ModelDate& date);
    void CompleteStatisticRows(const ModelDate& date);
    // Where a statistic takes its cell values: a grid, or the sum of two (the storage: solid plus liquid,
    // over the open share beside a dynamic glacier's part); a layer temperature of nodata leaves it out.
    struct StatisticSource {
        double* const* grid = nullptr;
        double* const* added = nullptr;
        bool temperature = false;
        double* const* glacierShare = nullptr;
    };
    StatisticSource SourceOf(SnowStatistic s) const;
    // The tracers' zone sums over the step's counted cells (bookingCells).
    void BookTracers();
    void WriteStepGrids();
    int ZoneIndexOf(int row, int column) const;
    bool Computed(int row, int column) const;
    void ReleaseStatistics();
    void ReleaseGrids();

    bool hruInUse = false;
    const HruList* hruList = nullptr;
    const LanduseTableEntry* landuseTable = nullptr;
    SubmodelZoneRanking ranking;  // subbasins of zonegrid_soilmodel
    SnowParameters parameters;
    SnowMethodTraits traits;
    RadiationMeltFactorConstants rmf;
    bool permafrost = false;
    BookingCells bookingCells;  // the cells of a booking, with their zones
    PhaseTasks bookingTasks;    // the statistics' tasks, the glaciers' with them

    SnowInputGrids inputs;
    SnowMeteoInputs meteo;
    SnowLakeGrids lakes;
    int lakeSwitch = 0;
    std::array<SnowGridSlot, kSnowGridCount> grids{};
    std::array<SnowStatisticSlot, kSnowStatisticCount> statistics{};
    std::vector<GridFileUse> gridInputs;  // state grids read from files
    std::vector<double**> tracerInputFlux;  // 1..tracers
    SnowTracerBooks tracerBooks;

    SnowCells cells;
    Glaciers glaciers;

    // Hand-overs after construction.
    double** radiationCorrection = nullptr;
    SubbasinRunoff* runoffRecord = nullptr;  // glacier field written, none when off
    bool heatTransferActive = false;
    bool layeredSnowActive = false;
    bool interceptionFirst = false;
    SnowDumpOptions dump;
    std::optional<std::string> stateFileName;

    SnowLayerStacks snowLayers;  // layered snow on
    SnowDayValues today;         // set before the cell loop, read inside it
    // Per cell (row * (ncols + 1) + column) the land-use albedo last looked
    // up and the land-use code, altitude and day it was looked up for: an
    // hourly step finds the value of the day's first step. Each cell
    // touches only its own entry.
    struct LanduseAlbedoMemo {
        double value = 0.0;
        double code = 0.0;
        double altitude = 0.0;
        int dayOfYear = -1;
    };
    std::vector<LanduseAlbedoMemo> landuseAlbedoMemo;
    bool released = false;
    WaterBook* snowBook = nullptr;                       // the account's part, none when off
    WaterFlow precipitationFlow = WaterFlow::kEntered;  // received: the interception's throughfall, or irrigation's grid

    // Dump mode (snowmod_dump.cpp): set up at the first step when dump mode
    // and layered snow with more than one layer are on; the cell loop marks
    // inconsistent cells, the files follow after the loop.
    void PrepareDumpCheck();
    void MarkDumpCell(int row, int column) noexcept;
    void WriteDumpFiles(const ModelDate& date);
    bool dumpChecked = false;  // PrepareDumpCheck ran
    bool dumpActive = false;
    SnowDumpSources dumpSources;
    SnowDumpFiles dumpFiles;
};
