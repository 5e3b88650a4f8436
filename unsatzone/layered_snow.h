// Layered snow of the unsaturated zone: the values of "[LayeredSnowModel]",
// the snow types of "[LayeredSnowProperties]" and the grids and stacks of
// the snow layers above every soil column (the component that reads and
// makes them: unsatzone/layered_snow_component.h; the physics on plain data:
// unsatzone/layered_snow_kernels.h).
//
// "[LayeredSnowModel]" (optional; read after "[heat_transfer]"), one value
// per line: the switch (on above 0; needs heat transfer: 1041), the method,
// twice " dLayeredSnowMaxDensity" (kept, unused), dTOffsetFreshSnow [K],
// dDrainageDensitiySnow, dWaterHoldingCapacity, dSEeffectiveness,
// dSEeffectivenessSoil, then ten pairs of a file name and a write code, one
// per stack below in the order of `SnowStackOutput`.
//
// "[LayeredSnowProperties]" (required when on): the number of snow types N,
// then N entries in the MultipleHorizons syntax of the soil table, one
// "layer" per snow layer, all with the same number m of layers (30).
// Entry 0 holds N as its code and m as its layer count. Only snow type 1
// serves the cells: its thickness per layer is the largest thickness of a
// layer, its DryDensity the density of new snow [kg/m3].
//
// Stacks registered (levels 0..m; level d is snow layer d, 1 the highest
// possible, m on the soil), with their meaning at levels 1..m / level 0:
//   theta_Snow [-] water content / surface value; geodetic_height_Snow
//   [m] lower boundary / top; hydraulic_heads_Snow [m] / surface value;
//   SnowWaterEquivalentSolid [mm] / their sum; SnowWaterEquivalentLiquid
//   [mm] / water released in the step; SnowLayerThickness [m],
//   SnowDensity [-], Temperature_Stack_Snow [deg C] (heat transfer),
//   -9999 when empty; q_down_Snow [m/s] flux at the lower boundary; and
//   the grid upperIndexSnow (the highest layer holding snow, m + 1 when
//   none).
#pragma once

#include <array>
#include <cstddef>

#include "unsatzone/unsatzon_parameters.h"

// The stacks of the layered snow, in the order of the file-name pairs of
// "[LayeredSnowModel]".
enum SnowStackOutput : std::size_t {
    kSnowSolidOutput,        // SnowWaterEquivalentSolid
    kSnowLiquidOutput,       // SnowWaterEquivalentLiquid
    kSnowTemperatureOutput,  // Temperature_Stack_Snow
    kSnowThetaOutput,        // theta_Snow
    kSnowHeadsOutput,        // hydraulic_heads_Snow
    kSnowGeodeticOutput,     // geodetic_height_Snow
    kSnowFluxOutput,         // q_down_Snow
    kSnowThicknessOutput,    // SnowLayerThickness
    kSnowDensityOutput,      // SnowDensity
    kSnowUpperIndexOutput,   // upperIndexSnow (a grid)
    kSnowStackOutputCount
};

struct LayeredSnowParameters {
    int layeredSnowSwitch = 0;
    int method = 0;                     // kept; no operation uses it
    double maxDensity = 0.0;            // kept; no operation uses it
    double maxDensitySecond = 0.0;      // kept; no operation uses it
    double dTOffsetFreshSnow = 0.0;     // [K] handed to the snow model
    double dDrainageDensitiySnow = 0.0; // interflow factor of snow layers
    double dWaterHoldingCapacity = 0.1; // liquid water per unit of solid water
    double dSEeffectiveness = 0.0;      // ice factor of snow layers
    double dSEeffectivenessSoil = 1.0;  // ice factor of soil layers
    std::array<NamedOutput, kSnowStackOutputCount> outputs{};
    bool IsOn() const { return layeredSnowSwitch > 0; }
};

// The snow layers' grids and stacks, and the snow model's grids the layered
// snow reads and writes (null when absent).
struct LayeredSnowGrids {
    int m = 0;
    double*** solid = nullptr;        // [mm]
    double*** liquid = nullptr;       // [mm]
    double*** temperature = nullptr;  // [deg C], heat transfer on
    double*** theta = nullptr;        // [-]
    double*** heads = nullptr;        // [m]
    double*** geodetic = nullptr;     // [m]
    double*** flux = nullptr;         // [m/s]
    double*** thickness = nullptr;    // [m]
    double*** density = nullptr;      // [-]
    double** upperIndex = nullptr;
    // Of the snow model.
    double** surfaceTemperature = nullptr;          // surftemp [K]
    double** surfaceTemperatureOnGlacier = nullptr;
    double** energyBalance = nullptr;               // EnergyBalance [W/m2]
    double** energyBalanceOnGlacier = nullptr;
    double** rainFraction = nullptr;                // rain_fraction [mm]
    double** storageSolid = nullptr;                // snowstorage_solid [mm]
    double** storageLiquid = nullptr;               // snowstorage_liquid [mm]
    double** storageTotal = nullptr;                // snow_storage_total [mm]
    double** meltFromSnowcover = nullptr;           // melt_from_snowcover [mm]
};
