// interzeptionsmodellklasse: interception storage per land-use layer
// (module and section interception_model, source interzep), methods 1, 2, 11
// and 12.
//
// Each step, per cell, the water input fills the storage on the leaves of
// every land-use layer, the surplus falls through, and stored water
// evaporates within the evapotranspiration model's potential values, which
// it lowers (evapo/interzep_kernels.h). Index 0 is the cell as a whole: with
// one layer it mirrors layer 1; with several the input cascades from layer
// to layer (or, with "[ArcVegIntegration]" on, reaches every layer over its
// share of the cell). A glacier share of the cell passes the input on.
//
// Method: tens digit 0 runs after snow (input "snowcover_outflow", else the
// precipitation input), 1 before snow (input the precipitation; snow then
// takes "throughfall0"). Units digit 1 bounds the evaporation by
// "pot_transpiration<l>", 2 by "potential_InterceptionEvap<l>". Methods 21
// to 32 (snow in the canopy) are not available in this build (999).
//
// Control file, "[interception_model]" after the switch and time interval,
// one entry a line:
//   method; throughfall grid, write code, "file code" statistics;
//   evaporation grid, write code, statistics; storage grid, write code,
//   statistics; storage maximum [mm per LAI]; read parameter (1: the initial
//   storages come from the storage files).
// Layer l's file names carry "_Layer_<l>" before the extension.
// "[ArcVegIntegration]" (optional): switch on needs ArcVeg_Fraction_1..n.
//
// Grids looked up (required): landuse<l>, leaf_area_index<l>,
// vegetation_coverage_degree<l>, RoughnessLength<l>,
// SurfaceCanopyResistance<l>, SurfaceIntercepResistance<l> (l = 1..n);
// pot_transpiration<l>, potential_InterceptionEvap<l>, real_transpiration<l>
// (l = 0..n); the water input; [elevation_model]. Optional: MPIRegions,
// GlacierizedCells (else ice_firn).
// Registered, per layer l = 0..n on consecutive entries:
//   interception_storage<l> [mm], interception_evaporation<l> [mm/step],
//   throughfall<l> [mm/step].
// Tracers (one layer): storage and throughfall concentrations
// concstor/concflux_tracer_<t>_interception_model; input the first of
// concflux_tracer_<t>_snow_model, _irrigation, _input.
//
// The cells run on the parallel row loop; the statistics and tracer sums are
// fed afterwards on the calling thread in row and column order, so every
// file is the same for any thread count.
//
// Errors thrown by the constructor: 17 (section or entry), 1161 (method),
// 999 (methods 21 to 32), 11, 28 (control file), 1400 (ArcVeg fractions),
// 33 (grid), 12 (grid table full), grid-file and statistics-file codes; by
// InitTracers (through its out code): 33.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "evapo/interzep_contract.h"
#include "evapo/interzep_kernels.h"
#include "frame/memory_handling.h"
#include "frame/zonal_statistic.h"

class interzeptionsmodellklasse : public InterceptionContract {
public:
    // The three outputs of a layer, in registration order.
    enum Output { kStorage = 0, kEvaporation = 1, kThroughfall = 2 };

    interzeptionsmodellklasse(const ModelSettings& common, const std::string& moduleName);
    ~interzeptionsmodellklasse() override;

    void DoTimeStep(const ModelDate& date) override;
    void FlushStatistics() override;
    void InitTracers(int& error, int count, TracerSettings* tracers, StatisticsRegistryEntry* registry,
                     int capacity) override;
    void FreeTracers() override;
    void DeleteModule() override;

    // The method while switched on, else 0.
    int GetMethod() const { return IsActive() ? interceptionMethod : 0; }
    int GetLayerCount() const { return layerCount; }
    int GetArcVegSwitch() const { return arcVegSwitch; }
    // Grid-table entry of a layer's output; 0 when off.
    int GetGridIndex(int layer, Output output) const;

private:
    struct OutputSettings {
        std::string gridName;
        int writeCode = 0;
        std::string statisticsName;
        int statisticsCode = 0;
    };
    struct Output3 {
        Grid2D grid;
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

    void ReadSettings();
    void ReadArcVeg();
    void BindInputs();
    void RegisterOutputs();
    Grid2D StartGrid(bool moduleCellsOnly) ;
    int FreeEntry() const;
    bool IsModuleCell(int row, int column) const;
    int ZoneIndex(int row, int column) const;
    // The glacier share h of a cell; `whole` when the cell is all glacier.
    double GlacierShare(int row, int column, bool& whole) const;
    double CapacityFactor(double landuseIndex) const;

    void InterceptCells();
    void FeedStatistics();
    void AddTracerSums(int row, int column, int zone, double storage);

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
    std::vector<double> capacityFactors;  // IntercepCap by land-use table index
    // One cell record per row, for the row loop: (nrows + 1) x (n + 1).
    std::vector<interception::LayerCell> cellScratch;

    // Per tracer 1..count.
    std::vector<double**> tracerInput;
    std::vector<interception::TracerRule> tracerRules;
};
