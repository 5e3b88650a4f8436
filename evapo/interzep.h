// interzeptionsmodellklasse: interception storage per land-use layer
// (module and section interception_model, source interzep), methods 1, 2,
// 11, 12, 21, 22, 31 and 32.
//
// Each step, per cell, the water input fills the storage on the leaves of
// every land-use layer, the surplus falls through, and stored water
// evaporates within the evapotranspiration model's potential values, which
// it lowers (evapo/interzep_kernels.h). Index 0 is the cell as a whole: with
// one layer it mirrors layer 1; with several the input cascades from layer
// to layer (or, with "[ArcVegIntegration]" on, reaches every layer over its
// share of the cell). A glacier share of the cell passes the input on.
//
// Method: tens digit 0 runs after snow (input snowcover_outflow, else the
// precipitation input), 1 before snow (input the precipitation; snow then
// takes "throughfall0"), 2 as 1 with snow held in the canopy (SCN), 3 as 2
// with the canopy energy balance (CEB). Units digit 1 bounds the evaporation
// by "pot_transpiration<l>", 2 by "potential_InterceptionEvap<l>".
//
// Snow canopy: in every cell whose LAI summed over the layers and whose
// largest roughness length are both above their minimum, the precipitation
// is split into rain and snow (the snow model's T0R and transzone, handed
// over by the application), snow is intercepted, sublimates, melts and
// falls from the crowns, and the air, humidity, radiation and wind below the
// crowns are written for the snow model, which prefers them to the open
// field; only the liquid part reaches the storages. The snow leaving the
// crowns goes to the snow model; with the snow model off it joins
// throughfall0 (SetSnowBelowCanopy). A cell that is all glacier has no
// canopy: its below-canopy grids get the open field's air, humidity,
// radiation and wind each step. The canopy needs the
// mean air temperature of the last day: a GridStack (evapo/grid_stack.h) of
// max(1, 1440 / time step) grids takes a copy of the air temperature at the
// first step of every hour. With the energy balance the canopy temperature
// is solved where the snow model holds snow on the ground. At the end of the
// run the history goes to the stack "canopy_temperatures.stk" in the output
// directory (levels oldest first); with the read parameter 1 a run starts
// from that stack in the initial-state directory, when there is one, so that
// a continued run has the day's temperatures the unbroken one has.
//
// Control file, "[interception_model]" after the switch and time interval,
// one entry a line:
//   method; throughfall grid, write code, "file code" statistics;
//   evaporation grid, write code, statistics; storage grid, write code,
//   statistics; storage maximum [mm per LAI]; read parameter (1: the initial
//   storages and canopy state grids come from their files);
//   methods 21 and above: grid, write code and statistics of the sub-canopy
//   temperature, humidity, short-wave radiation and wind, the canopy snow
//   load, age, albedo, sublimation, unloaded snow and liquid output; the
//   minimum LAI, the minimum roughness length [m] and the LAI scaling factor;
//   methods 31 and above: the same three lines for the energy-balance
//   residual, canopy temperature, its previous value and the difference.
// Layer l's file names carry "_Layer_<l>" before the extension.
// "[ArcVegIntegration]" (optional): switch on needs ArcVeg_Fraction_1..n.
//
// Grids looked up (required): landuse<l>, leaf_area_index<l>,
// vegetation_coverage_degree<l>, RoughnessLength<l>,
// SurfaceCanopyResistance<l>, SurfaceIntercepResistance<l> (l = 1..n);
// pot_transpiration<l>, potential_InterceptionEvap<l>, real_transpiration<l>
// (l = 0..n); the water input; methods 21 and above: corr_temperature (else
// temperature, else temperature_14) [deg C], AspectCorrectedGlobalRadiation,
// wind_speed [m/s], air_humidity [-], cloudiness [-]; methods 31 and above:
// the snow model's albedo [-], snow_storage_total [mm], surftemp [K];
// [elevation_model]. Optional: MPIRegions, GlacierizedCells (else ice_firn).
// Registered, per layer l = 0..n on consecutive entries:
//   interception_storage<l> [mm], interception_evaporation<l> [mm/step],
//   throughfall<l> [mm/step];
// methods 21 and above: Snow_canopy_load [mm], Snow_canopy_albedo [-],
//   Snow_canopy_age, Snow_canopy_sublim [mm/step], Snow_canopy_unload_solid
//   [mm/step], Snow_canopy_unload_liquid [mm/step], Snow_canopy_temperature
//   [deg C], Snow_canopy_rh [-], Snow_canopy_rad, Snow_canopy_wind [m/s],
//   Snow_canopy_IR_radiation [W/m2]; methods 31 and above:
//   Canopy_Energy_balance [W/m2], CEB_Canopy_Temperature [K],
//   CEB_Canopy_Temperature_Old [K], CEB_DUMMY [K].
// Tracers: storage and throughfall concentrations
// concstor/concflux_tracer_<t>_interception_model; input the first of
// concflux_tracer_<t>_snow_model, _irrigation, _input. With several layers
// the cell's total storage is one mixed store. The storage holds the open
// part of a glacier cell; the rest of the input passes at its own
// concentration, and the throughfall's concentration is the mix of both.
// Methods 21 and above: the crowns' snow holds each tracer
// ("_CONC_CANOPY_<t>_", carried to a continued run) and gives it to the
// water it releases; the unloaded snow's value goes to the snow model
// (gridname::kCanopyUnloadConcentration).
//
// The cells, the snow canopy included, run on the parallel row loop; the
// temperature history takes its grid before the loop and is only read
// inside it; the statistics and tracer sums are fed afterwards on the
// calling thread in row and column order, so every file is the same for any
// thread count.
//
// The storage maximum must be a finite number not below 0 (17). Methods 21
// and above scan air_humidity before the cell loop: above 1.5 (or no
// number) stops the run, values in (1, 1.5] count as 1
// (frame/humidity_check.h).
//
// Errors thrown by the constructor: 17 (section or entry), 1161 (method),
// 1160 (a snow grid the energy balance needs), 11, 28 (control file), 1400
// (ArcVeg fractions), 33 (grid), 12 (grid table full), grid-file and
// statistics-file codes; by InitTracers (through its out code): 33; by
// DoTimeStep: 49 (a humidity above 1.5).
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "evapo/grid_stack.h"
#include "evapo/interzep_contract.h"
#include "evapo/interzep_kernels.h"
#include "frame/booking_cells.h"
#include "frame/memory_handling.h"
#include "frame/tracer_mass_rows.h"
#include "frame/zonal_statistic.h"

class interzeptionsmodellklasse : public InterceptionContract {
public:
    // The three outputs of a layer, in registration order.
    enum Output { kStorage = 0, kEvaporation = 1, kThroughfall = 2 };
    // The canopy grids (methods 21 and above; the last four with 31 and
    // above), in registration order.
    enum CanopyGrid {
        kCanopyLoad = 0,
        kCanopyAlbedo,
        kCanopyAge,
        kCanopySublimation,
        kCanopyUnloadSolid,
        kCanopyUnloadLiquid,
        kCanopyTemperature,
        kCanopyHumidity,
        kCanopyRadiation,
        kCanopyWind,
        kCanopyLongwave,
        kEnergyBalance,
        kCebTemperature,
        kCebTemperatureOld,
        kCebDifference,
        kCanopyGridCount
    };

    interzeptionsmodellklasse(const ModelSettings& common, const std::string& moduleName);
    ~interzeptionsmodellklasse() override;

    void DoTimeStep(const ModelDate& date) override;
    void FlushStatistics() override;
    void InitTracers(int& error, int count, TracerSettings* tracers, StatisticsRegistryEntry* registry,
                     int capacity) override;
    void FreeTracers() override;
    // Held: the open part's storages; in: the water input's tracer
    // (entered where it is the precipitation's own, else received from
    // irrigation or snow); given: the throughfall's; evaporated with the
    // stored water; decayed in the storages.
    TracerMass ReportTracerMass(int tracer) override;
    // Each cell's open share at the start: what the first report compares
    // the shares with.
    void StartTracerMass() override;
    void DeleteModule() override;
    // Part "interception" of the water account: the input entered (the
    // precipitation grid, unless irrigation passes it on) or received (the
    // snow cover's outflow, irrigation), the throughfall and the snow the
    // crowns drop (in the throughfall without a snow model) given, the
    // stored water's evaporation and the crowns' sublimation evaporated,
    // all booked by the cell loop; held: the open share's storages and the
    // crowns' snow (the glacier share passes its input on).
    void SetWaterAccount(WaterAccount* account) override;
    void HoldWater() override;

    // The method while switched on, else 0.
    int GetMethod() const { return IsActive() ? interceptionMethod : 0; }
    int GetLayerCount() const { return layerCount; }
    int GetArcVegSwitch() const { return arcVegSwitch; }
    // Grid-table entry of a layer's output; 0 when off.
    int GetGridIndex(int layer, Output output) const;
    // Grid-table entry of a canopy grid; 0 when the method has none.
    int GetCanopyGridIndex(CanopyGrid grid) const;
    // The recent-temperature history; null below method 21.
    const GridStack* GetTemperatureHistory() const { return temperatureHistory.get(); }

private:
    struct OutputSettings {
        std::string gridName;
        int writeCode = 0;
        std::string statisticsName;
        int statisticsCode = 0;
    };
    // The grids are the module's own (teilmodellklasse::OwnGrid).
    struct Output3 {
        double** grid = nullptr;
        int index = 0;
        std::string fileName;
        std::string statisticsName;
        std::vector<ZoneRecord> zones;
        std::unique_ptr<zonalstatistic> statistic;
    };
    struct Layer {
        std::array<Output3, 3> outputs;  // by Output
        // Inputs (layers 1..n).
        double** landuse = nullptr;
        double** lai = nullptr;
        double** vcf = nullptr;
        double** roughness = nullptr;
        double** canopyResistance = nullptr;
        double** interceptionResistance = nullptr;
        double** arcVegFraction = nullptr;
        // Of the evapotranspiration model (layers 0..n).
        double** potential = nullptr;
        double** potentialInterception = nullptr;
        double** realTranspiration = nullptr;
    };

    struct CanopyOutput {
        double** grid = nullptr;
        int index = 0;
        std::string fileName;
        int writeCode = 0;
        std::string statisticsName;
        int statisticsCode = 0;
        std::vector<ZoneRecord> zones;
        std::unique_ptr<zonalstatistic> statistic;
    };

    void ReadSettings();
    void ReadStatisticsLine(std::string& name, int& code, const char* label);
    void ReadCanopySettings();
    void BindCanopyInputs();
    void RegisterCanopyOutputs();
    void PushTemperature(const ModelDate& date);
    void FinishCanopyStep(const ModelDate& date);
    // The snow canopy of one module cell; returns the water that reaches the
    // storages.
    double CanopyCell(int row, int column, double input);
    // The below-canopy grids of a cell without canopy (all glacier): the air
    // above, no long-wave term, the input passing unchanged.
    void OpenSkyBelowCanopy(int row, int column);
    bool CanopyGridExists(int grid) const { return grid < kEnergyBalance || energyBalance; }
    // No snow model takes the snow the crowns drop: it falls through with
    // the cell's throughfall (throughfall0), which the soil then takes.
    bool CrownSnowFallsThrough() const { return snowCanopy && !snowBelowCanopy; }
    void ReadArcVeg();
    void BindInputs();
    void RegisterOutputs();
    OwnedGrid StartGrid(const GridRegistration& as, bool moduleCellsOnly, double inside = 0.0);
    bool IsModuleCell(int row, int column) const;
    int ZoneIndex(int row, int column) const;
    // The glacier share h of a cell; `whole` when the cell is all glacier.
    double GlacierShare(int row, int column, bool& whole) const;
    double CapacityFactor(double landuseIndex) const;

    void RunCellLoops(const ModelDate& date);
    int InterceptCell(const interception::CellSettings& settings, int row, int column);
    void FeedStatistic(int task);
    void BlendGlacierRow(int row, int firstColumn, int lastColumn);
    // The statistics' tasks blend the glacier share into their grids
    // themselves: no tracer sums read the storages after them.
    bool BlendsInStatisticTasks() const { return tracerCount == 0; }
    void AddTracerSums(int row, int column, int zone, double storage);
    void CarryTracers(int row, int column, const interception::FillRecord& fill, double share, double loadBefore);
    void RegisterCanopyTracers();
    double ReportedOpenShare(int row, int column) const;
    size_t OpenShareIndex(int row, int column) const;  // in tracerOpen's and stepShares' tables

    InterceptionMethod method = InterceptionMethod::AfterSnowTranspirationBound;  // parsed from the section
    int layerCount = 1;
    double storageMaximum = 0.0;  // Smax [mm per LAI]
    int readParameter = 0;
    std::array<OutputSettings, 3> outputSettings;  // by Output
    int arcVegSwitch = 0;
    std::vector<Layer> layers;  // 0..n
    double** processRegions = nullptr;
    double** waterInput = nullptr;
    double** elevation = nullptr;
    double** glacier = nullptr;
    // After the snow beside dynamic glaciers the input is the outflow of the
    // snow cover of the open share alone (the glacier part's melt leaves by
    // the glaciers' runoff): the cell throughfall is the open share's, and
    // nothing passes over the glacier share.
    bool openShareInput = false;
    // Beside them, with the account on: each cell's glacier share as the
    // account's last hold found it, which the snow's step starts from
    // (row r at r (ncols + 1)). In orvanvco64 the yearly update, which ends
    // the snow's step, moves the share before this model's step.
    std::vector<double> stepShares;
    std::vector<double> capacityFactors;  // IntercepCap by land-use table index
    // One cell record per row, for the row loop: (nrows + 1) x (n + 1).
    std::vector<interception::LayerCell> cellScratch;
    // Per row, 1 when a module cell of it has a glacier share (set by the
    // cell loop of the step): the other rows' cells book and blend as open.
    std::vector<unsigned char> glacierRows;
    BookingCells bookingCells;  // the module's cells of a booking, with their zones
    PhaseTasks bookingTasks;    // the statistics' tasks

    // Snow canopy and energy balance.
    bool snowCanopy = false;     // methods 21 and above
    bool energyBalance = false;  // methods 31 and above
    interception::CanopySettings canopySettings;
    std::array<CanopyOutput, kCanopyGridCount> canopy;
    std::unique_ptr<GridStack> temperatureHistory;
    void WriteTemperatureHistory();
    void ReadTemperatureHistory();
    ModelDate previousDate{-1, -1, -1, -1, -1};
    double** airTemperature = nullptr;   // [deg C]
    double** radiation = nullptr;        // AspectCorrectedGlobalRadiation
    double** windSpeed = nullptr;        // [m/s]
    double** airHumidity = nullptr;      // [-]
    double** cloudiness = nullptr;       // [-]
    double** groundAlbedo = nullptr;     // CEB: snow model's albedo [-]
    double** groundSnow = nullptr;       // CEB: snow_storage_total [mm]
    double** groundSurfaceTemperature = nullptr;  // CEB: surftemp [K]

    // Per tracer 1..count.
    std::vector<double**> tracerInput;
    std::vector<interception::TracerRule> tracerRules;
    std::vector<bool> tracerFromOutside;  // the tracer's input is the precipitation's own
    std::vector<double**> canopyTracer;         // methods 21 and above: the crowns' snow
    std::vector<double**> unloadConcentration;  // ... and the snow leaving them
    TracerMassRows massRows;               // booked by the cell loop since the last report
    // Per tracer, each cell's open share at the last report, before the
    // first the run's start (row r at r (ncols + 1); -1 unset).
    std::vector<std::vector<double>> tracerOpen;

    WaterBook* book = nullptr;  // part "interception"; none while the account is off
    bool inputEntered = false;  // the input is the precipitation as it enters the basin
    void BookCell(int row, int column, std::span<const interception::LayerCell> cells);
};
