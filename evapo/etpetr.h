// verdunstungsmodellklasse: the evapotranspiration model (module and section
// of the same name, modulename::kEvapotranspiration).
//
// It owns and publishes the grids through which the vegetation, snow and
// soil models meet it, per vegetation layer k = 0..L (layer 0 the cell as a
// whole, L the layer count of the multilayer land use, 1 without one):
//   pot_transpiration<k>           [mm/step] potential transpiration; lowered
//                                  by interception and snow evaporation
//   real_transpiration<k>          [mm/step] actual transpiration, written by
//                                  the soil model; layer 0 the step's total
//   potential_InterceptionEvap<k>  [mm/step] potential interception evaporation
// and once per cell potential_evaporation, real_evaporation and
// snow_evaporation [mm/step], AspectCorrectedGlobalRadiation [Wh/m2 per
// step], cloudiness [-] and SSDTemp [-] (starts at 0.5; a standard or
// variable grid "SSDTemp", e.g. a former run's end state, is bound in its
// place and must hold 0..1 in every computed cell; 0..k when the run starts
// after k daylight steps of its day, whose sum it then holds). Each grid takes the
// first free grid-table entry at its turn, layer grids first. Every output
// but SSDTemp has a statistics file; their second header text is the module
// name, empty for the three evaporation grids.
//
// Section (after flow control parameter and time interval), one value per
// line unless noted:
//   method 1 Penman-Monteith, 2 Hamon, 3 Wendling, 4 Haude
//   12 Hamon factors PEC, then 12 Haude factors fh (free format, 24 numbers)
//   fk; then ETP, ETR, EVAP, real-evaporation, snow-evaporation and EIP:
//   grid file name, write code, statistics file and code; RGEX statistics
//   d0 d1 d2 d3 | CS[0..3] | a b | zA | 12 monthly amplitudes | fd vA
//   cloudiness statistics line (under 3 characters: none)
//   a line with HamonCorrectionOpenWater = <x>, or any other line
// Layer file names put "_Layer_<k>" before the extension of the configured
// name (see LayerFileName). "[ArcVegIntegration]" (optional): switch on needs
// the grids ArcVeg_Fraction_1..L.
//
// Grids looked up: the inputs of the method (temperature, radiation,
// sunshine, humidity, wind, pressure), the elevation model, the land-use
// layer grids landuse<k>, leaf_area_index<k>, root_depth<k>,
// vegetation_coverage_degree<k>, SurfaceCanopyResistance<k>,
// SurfaceIntercepResistance<k>, RoughnessLength<k>, albedo,
// SurfaceEvaporationResistance, the glacier fraction (GlacierizedCells or
// the ice and firn grid), at the first snow step the glacier snow grids and
// from the first real-ET step the interception model's
// interception_evaporation0. Handed over: the radiation-correction factor and
// the snow model's solid storage and method. InitLakes binds lake_codes and
// the ponding grid.
//
// Snow evaporation (ComputeSnowEvaporation) takes the step's snow
// evaporation from the solid storage within the potentials; the end of the
// real-ET step (EndRealEtStep) sums snow, interception, soil evaporation and
// layer transpiration into real_transpiration0. ComputeRealEtr, the
// TOPMODEL-style variant's real ET, takes the water from the relative soil
// storage itself (ponded water of lakes first).
//
// Potential evapotranspiration (ComputePotentialEtp): per step the day and
// night parts and the sun samples on the main thread, then the cell
// computation of etpkernels::PotentialEtpRows (evapo/etpetr_kernels.h) on
// the frame's row loop, then the response-unit copy and the statistics in
// row order. Method 1 Penman-Monteith per layer; 2 Hamon, 3 Wendling, 4
// Haude for the cell. It writes the potentials of every layer, the
// corrected radiation, the cloudiness and SSDTemp, writes a slope-corrected
// radiation back into the radiation grid, and with method 1 and steps above
// 720 minutes the day and night temperatures. The relative humidity it
// computes with (air_humidity, air_humidity_14 for method 4; method 1 only
// without vapour pressure) is scanned before the cell loop: above 1.5 (or no
// number) stops the run, values in (1, 1.5] count as 1 (frame/humidity_check.h).
//
// Errors thrown by the constructor: 17 (section or value), 10
// (coefficients; the transmissivity a + b cos(..) must stay in (0, 1] all
// year: a - |b| > 0 and a + |b| <= 1; a given SSDTemp outside 0..1), 44, 45,
// 46, 1400, 33 (a required grid), 12 (grid table full), 103 (the section
// ends early), 1, 15, 16 (statistics files); by
// InitLakes: 17, 28, 211, 11; by ComputePotentialEtp: 1401 (a cell's
// response unit selects no unit), 49 (a humidity above 1.5).
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "evapo/etpetr_contract.h"
#include "evapo/etpetr_kernels.h"
#include "frame/booking_cells.h"
#include "frame/memory_handling.h"
#include "frame/zonal_statistic.h"

// The file name of layer k from the configured name of layer 0:
// "_Layer_<k>" before the last "." of the last path component, at the end
// when that component has none.
std::string LayerFileName(const std::string& name, int layer);

class verdunstungsmodellklasse : public EvapotranspirationContract {
public:
    // One statistics file as read: name and code.
    struct StatisticsFile {
        std::string name;
        int code = 0;
    };
    // One output family of the section: grid file name, write code,
    // statistics.
    struct OutputFamily {
        std::string gridName;
        int writeCode = 0;
        StatisticsFile statistics;
    };
    // What the section holds.
    struct Parameters {
        int method = 0;
        std::array<double, 14> pec{};  // [-] Hamon factors, 1..12; 0 = December, 13 = January
        std::array<double, 14> fh{};   // [-] Haude factors, as pec
        double fk = 0.0;               // [-] Wendling coast factor
        OutputFamily etp, etr, evap, realEvaporation, snowEvaporation, eip;
        StatisticsFile rgex;
        StatisticsFile cloudiness;
        std::array<double, 4> d{};     // [-] global-radiation polynomial; d0 diffuse fraction
        std::array<double, 4> cs{};    // [-] sunshine polynomial
        double transmissivityA = 0.0;  // [-]
        double transmissivityB = 0.0;  // [-]
        double amplitudeElevationScale = 0.0;  // [m] zA
        std::array<double, 14> amplitude{};    // [K] monthly, as pec
        double dayFraction = 0.0;      // [-] fd
        double nightFraction = 0.0;    // [-] 1 - fd
        double annualVariability = 0.0;  // [-] vA
        double hamonOpenWater = 1.0;   // [-]
        double x0 = 0.0;               // [-] lower end of the sunshine estimate
    };
    // What InitLakes set.
    struct LakeSettings {
        int lakeSwitch = 0;
        int initMethod = 0;
        double albedo = 0.0;     // [-] open water
        double roughness = 0.0;  // [m] open water
        double** lakeCodes = nullptr;
        double** ponding = nullptr;
    };

    verdunstungsmodellklasse(const ModelSettings& common, const std::string& moduleName);
    ~verdunstungsmodellklasse() override;

    int SetCorrectedRadiation(double** grid) override;
    void SetSolidSnowStorage(double** grid, int snowSwitch) override;
    void SetSnowMethod(int method) override { snowMethod = method; }
    void SetSubSteps(int count) override { subSteps = count; }
    void InitLakes(const std::string& section) override;
    void ComputePotentialEtp(const ModelDate& date) override;
    void ComputeSnowEvaporation(const ModelDate& date) override;
    void BeginRealEtStep(const ModelDate& date, int subStep) override;
    void SubstepHook(const ModelDate& date, int subStep) override;
    void EndRealEtStep(const ModelDate& date, int subStep) override;
    void FlushStatistics() override;
    // Releases the statistics, then the grids and their entries, then the
    // base release.
    void DeleteModule() override;

    // The TOPMODEL-style variant (orvanvco64): binds soil_storage and the
    // available soil moisture (both required), and takes each step's real
    // evapotranspiration from that storage.
    void BindSoilGrids() override;
    void ComputeRealEtr(const ModelDate& date) override;
    // The water account: the snow evaporation lowers the snow's stores and
    // is booked evaporated in part "snow" (the cover over the open share and
    // the snow of the glacier part over the glacier share of dynamic
    // glaciers; beside a static glacier the cover over the whole cell), the
    // real evapotranspiration of the TOPMODEL-style variant in part "soil"
    // (the soil storage it lowers). Holds nothing.
    void SetWaterAccount(WaterAccount* account) override;

    const Parameters& GetParameters() const { return params; }
    const LakeSettings& GetLakes() const { return lakes; }
    int GetLayerCount() const { return layerCount; }
    int GetArcVegSwitch() const { return arcVegSwitch; }
    int GetSnowMethod() const { return snowMethod; }
    bool HasNetRadiation() const { return netRadiationFlag; }
    double** GetCorrectedRadiation() const { return correctedRadiation; }
    double** GetSolidSnowStorage() const { return solidSnowStorage; }

private:
    // One vegetation layer's grids, files and statistics; the bound land-use
    // parameters of layers 1..L.
    struct Layer {
        double** pot = nullptr;  // the module's own grids (teilmodellklasse::OwnGrid)
        double** real = nullptr;
        double** eip = nullptr;
        int potIndex = 0, realIndex = 0, eipIndex = 0;
        std::string potFile, realFile, eipFile;
        std::string potStatFile, realStatFile, eipStatFile;
        std::vector<ZoneRecord> potZones, realZones, eipZones;
        std::unique_ptr<zonalstatistic> potStat, realStat, eipStat;
        double** landuse = nullptr;
        double** leafAreaIndex = nullptr;
        double** rootDepth = nullptr;
        double** coverage = nullptr;
        double** canopyResistance = nullptr;
        double** interceptionResistance = nullptr;
        double** roughness = nullptr;
        double** arcVegFraction = nullptr;
    };
    // One single grid with its file and statistics.
    struct Single {
        double** grid = nullptr;  // the module's own
        int index = 0;
        std::string file;
        std::string statFile;
        std::vector<ZoneRecord> zones;
        std::unique_ptr<zonalstatistic> stat;
    };
    enum SingleGrid {
        kSlotPotEvap,
        kSlotRealEvap,
        kSlotSnowEvap,
        kSlotRadiation,
        kSlotCloudiness,
        kSlotSsdTemp,
        kSlotCount
    };

    void ReadSection();
    void ReadMonthlyFactors(std::array<double, 14>& table, const char* key, const char* message);
    void ReadOutputFamily(OutputFamily& family, const char* nameLabel, const char* writeLabel,
                          const char* statLabel);
    void ReadStatistics(StatisticsFile& file, const char* label);
    // `count` numbers of one line, value k named keys[k] and within `domain`.
    void ReadNumbers(double* values, int count, const char* label, const char* const* keys,
                     const ValueDomain& domain);
    void ReadTrailingLines();
    void CheckCoefficients();
    // The file, the section and the value logged as the checked reads name
    // them, before a check's own message ends the run.
    void NameValue(const char* key, double value, const std::string& expected) const;
    void ReadArcVeg();
    void SetAvailabilityFlags();
    void CheckInputs();
    void BindInputs();
    bool HumidityUsed() const;
    void RegisterGrids();
    bool BindSunshineState();
    int DaylightStepsBeforeStart();
    OwnedGrid MakeGrid(const GridRegistration& as, int first, int last, double inside, const char* fullText,
                       const char* tail);
    void ReleaseAll();
    double** Bind(const std::string& name);
    double** FindData(const char* name);
    bool IsComputed(int row, int column) const;
    int ZoneIndex(int row, int column) const;
    double GlacierShareAt(int row, int column) const;
    // The share of the cell that the soil-water model leaves out of its
    // soil and the snow cover leaves to the glacier part's own snow: the
    // glacierized part of dynamic glaciers. A static glacier (ice_firn)
    // keeps its soil and its cover whole, so what the soil model takes
    // there, and the snow evaporated from the cover, is booked over the
    // whole cell.
    double SoilGlacierShareAt(int row, int column) const;
    // Whether response units are on and bound: member cells then take
    // their masters' values (CopyFromMasters).
    bool MembersTakeMasters() const;
    void CopyFromMasters();
    // Potential evapotranspiration of a step: sun samples, SSDTemp, the
    // step record, the response-unit copy and the statistics.
    void PreparePotentialStep(const ModelSettings& common);
    void ComputeSunSamples(const ModelDate& localDate, double localHour);
    void UpdateSunshineMean();
    void FillStep(const ModelDate& localDate, int dayOfYear);
    void RunPotentialEtpLoops(const ModelDate& date);
    void CopyPotentialsFromMasters();
    void TakeSubStepSums();
    int PotentialStatisticTasks() const;
    void BookPotentialStatistic(int task);

    Parameters params;
    LakeSettings lakes;
    int layerCount = 1;
    int arcVegSwitch = 0;
    int arcVegLayerCount = 0;
    int snowMethod = 0;
    bool hruMode = false;
    const HruList* hruList = nullptr;

    std::vector<Layer> layers;  // 0..L, sized once
    std::array<Single, kSlotCount> singles;
    // The real transpiration of layers 0..L and the soil evaporation (L + 1)
    // summed over the sub-steps so far, and their number.
    std::vector<Grid2D> stepReal;
    int subStepsSummed = 0;

    // Availability flags of the optional inputs.
    bool airPressureFlag = false;
    bool radiationFlag = false;
    bool netRadiationFlag = false;
    bool sunshineFlag = false;
    bool humidityFlag = false;
    bool vapourPressureFlag = false;

    // Bound inputs (not owned).
    double** processRegions = nullptr;
    double** mpiHelper = nullptr;
    double** temperature = nullptr;
    double** nightTemperature = nullptr;
    double** elevation = nullptr;
    double** albedo = nullptr;
    double** windSpeed = nullptr;
    double** humidity = nullptr;
    double** vapourPressure = nullptr;
    double** airPressure = nullptr;
    double** radiation = nullptr;
    double** sunshine = nullptr;
    double** soilResistance = nullptr;
    double** landuseTypes = nullptr;  // the multilayer codes when L > 1
    double** glacierFraction = nullptr;      // GlacierizedCells (not with the snow model off), else ice_firn
    double** soilGlacierFraction = nullptr;  // GlacierizedCells beside GlacierizedCellsOld, or none
    double** hruGrid = nullptr;
    double** masterHruGrid = nullptr;
    double** correctedRadiation = nullptr;
    double** solidSnowStorage = nullptr;
    double** glacierSnowEvaporation = nullptr;
    double** glacierSolidStorage = nullptr;
    double** interceptionEvaporation = nullptr;
    double** soilStorage = nullptr;
    double** availableSoilMoisture = nullptr;

    // Potential evapotranspiration: the step record and what it points to,
    // all sized at construction.
    etpkernels::EtpStep step;
    std::vector<etpkernels::EtpLayerGrids> layerGrids;  // 0..L
    std::vector<double> hamonFactors;                   // per land-use table position
    std::vector<etpkernels::CanopyShape> canopyShapes;  // per multilayer position
    std::vector<RowExtent> wholeRows;                   // extents without a zone ranking
    const RowExtent* stepExtents = nullptr;
    BookingCells bookingCells;                          // the computed cells of a booking, with their zones
    PhaseTasks bookingTasks;                            // the tasks of a booking
    double timeShift = 0.0;    // [h] data time to local time
    double** ssdTemp = nullptr;  // [-] SSDTemp: the own grid, or a standard or variable grid of that name
    int lastSettingsGrid = 0;    // grid-table entries 1..this belong to the settings (standard, variable, derived)
    bool ssdSumming = false;   // daylight steps are being summed into SSDTemp
    int ssdCount = 0;
    int ssdStartSteps = 0;     // a bound SSDTemp's daylight steps before the first step (a sum, not a mean)

    WaterBook* snowBook = nullptr;  // none while the account is off
    WaterBook* soilBook = nullptr;
    bool glacierLookupPending = true;
    bool interceptionBound = false;
    double stefanBoltzmannStep = 0.0;  // [Wh/(m2 K4) per step]
    // Sines of the sun's height at the samples 1..n of a step; sized once
    // for the longest daylight a step can hold (ceil(dt/60) + 1 entries).
    std::vector<double> sunSamples;
};
