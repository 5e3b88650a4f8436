// Heat transfer in the solver's cell loop: the grids and stacks the heat
// part of a cell reads and writes, the gather of a cell's heat values into
// the thread's workspace, the scatter of its results, the per-entry tables
// filled once before any loop (conductivity caches, freezing thresholds),
// and the temperature profile of fully glacierized cells, copied after the
// loop from the nearest computed cell.
//
// Grids are [row][column], stacks [row][column][level 0..n].
//   read:    the air temperature [deg C], "T_Lower_Boundary_Condition" [deg C],
//            "HeatFlux_Lower_Boundary_Condition" [W/m2] (optional),
//            snowstorage_solid [mm] (optional), land use of layer 1,
//            "gw_1_colmation_frozen", "gw_1_colmation_unfrozen" (optional)
//   written: Soil_Temperature_Stack [deg C], "Soil_SE_Stack" [-] (levels
//            1..n), ThawDepthTMod [m], frozenSoilInGroundwater [m],
//            "gw_kolmation_1"
#pragma once

#include <vector>

#include "tables/soil_table.h"
#include "unsatzone/column_cell_kernel.h"
#include "unsatzone/heat_transfer_kernels.h"

namespace unsatkernels {

// The n-factors of one land-use entry for the step's day.
struct NFactorOfDay {
    double ofDay = -9999.9;     // the entry's n-factor of the day
    double freezing = -9999.9;  // its freezing value
    double thawing = -9999.9;   // its thawing value
};

struct ColumnHeatBinding {
    HeatPhysics physics;
    HeatScheme scheme = HeatScheme::kExplicit;  // of the method of heat transfer modelling
    double shortestStep = 60.0;     // [s]
    double longestStep = 1800.0;    // [s]
    double nfFreezing = 1.0;        // dTModNFactorFreezing
    double nfThawing = 1.0;         // dTModNFactorThawing
    bool groundwaterModel = false;  // frozen length below the table
    int process = 0;
    int nrows = 0;
    int ncols = 0;
    double*** temperature = nullptr;  // Soil_Temperature_Stack
    double*** liquidShare = nullptr;  // "Soil_SE_Stack"
    double** airTemperature = nullptr;
    double** lowerBoundary = nullptr;
    double** heatFlux = nullptr;      // null: a temperature lower boundary
    double** snowSolid = nullptr;
    double** landuse1 = nullptr;      // land-use entry of layer 1 per cell
    const std::vector<NFactorOfDay>* nFactors = nullptr;  // by land-use entry
    const std::vector<ThermalLayerCache>* caches = nullptr;  // by soil entry
    const std::vector<std::vector<double>>* thresholds = nullptr;  // by soil entry, per layer
    double** processRegions = nullptr;  // process number per cell
    double** thawDepth = nullptr;
    double** frozenInGroundwater = nullptr;
    double** colmation = nullptr;
    double** colmationFrozen = nullptr;
    double** colmationUnfrozen = nullptr;
    // [J/m2] heat conducted into each column through its surface and bottom
    // (implicit scheme), summed over the sub-intervals; null: not kept (the
    // model keeps none; a heat balance reads it).
    double** conducted = nullptr;
};

// Conductivity caches of soil entries 1..count (entry 0 left empty).
std::vector<ThermalLayerCache> BuildThermalCaches(const SoilTableEntry* soils, int count, double lamWat);
std::vector<ThermalLayerCache> BuildThermalCaches(const std::vector<SoilTableEntry>& soils, double lamWat);
// Freezing thresholds of the layers (index k, 0: that of layer 1) of soil
// entries 1..count.
std::vector<std::vector<double>> BuildThawThresholds(const SoilTableEntry* soils, int count, double seForStat);
std::vector<std::vector<double>> BuildThawThresholds(const std::vector<SoilTableEntry>& soils, double seForStat);

// Loads the cell's temperature and liquid share (levels 0..n) into the
// workspace and fills in; module step in seconds.
void LoadCellHeat(const ColumnHeatBinding& b, const SoilTableEntry& soil, size_t soilIndex, int row, int column,
                  int n, double moduleStepSeconds, ColumnCellWorkspace& ws, HeatCellInput& in) noexcept;

// Writes levels 1..n of the temperature and liquid share and the cell's
// heat outputs.
void StoreCellHeat(const ColumnHeatBinding& b, int row, int column, int n, const ColumnCellWorkspace& ws,
                   const ColumnCellOutput& out) noexcept;

// Every fully glacierized cell with a zone takes levels 0..n of the
// temperature profile of the nearest computed cell (rings of growing size,
// each tried row by row from the top, left to right), plus 0.7 K per 100 m
// that the donor's level 1 of "geodetic_heads" lies above the cell's. Runs
// after the cell loop, on one thread. masterHru (null without response
// units): a donor must be a computed master (not nodata there).
void CopyDonorTemperatures(const ColumnHeatBinding& b, double** zone, double** glacier, double*** geodetic,
                           double** masterHru, int n, double nodata) noexcept;

}  // namespace unsatkernels
