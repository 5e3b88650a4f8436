// Layered snow in the solver's cell loop: the gather of a cell's snow layers
// into the thread's workspace (above the soil, column indices -m+1..0, the
// level 0 values at -m), the water input of the first sub-interval, the
// snow surface of the heat transfer, and the scatter at the end of the
// cell (the snow stacks, the pack's sums, the snow model's storage grids).
//
// Grids are [row][column], stacks [row][column][level 0..m] (level d is
// snow layer d, m on the soil; unsatzone/layered_snow.h).
//   read:    the snow stacks, upperIndexSnow, rain_fraction [mm],
//            EnergyBalance [W/m2] and surftemp [K] (optional)
//   written: the snow stacks (levels 1..m; solid, liquid and density in
//            place), the snow part of "Soil_SE_Stack" (levels L+1..L+m),
//            upperIndexSnow, EnergyBalance (lowered to the limit of
//            a single layer), snowstorage_solid, snowstorage_liquid,
//            snow_storage_total, melt_from_snowcover [mm] (when bound), the
//            soil's water input (last sub-interval), directflow and
//            infiltration_excess [mm] (the pack's excess added)
#pragma once

#include "tables/soil_table.h"
#include "unsatzone/column_cell_kernel.h"
#include "unsatzone/heat_transfer_kernels.h"
#include "unsatzone/layered_snow.h"
#include "unsatzone/layered_snow_kernels.h"

namespace unsatkernels {

struct ColumnSnowBinding {
    const SoilTableEntry* type = nullptr;        // snow type 1
    const ThermalLayerCache* cache = nullptr;   // its conductivity products
    int m = 0;
    snowlayers::SettleConstants settle;
    int layeredSwitch = 1;
    double dSEeffectiveness = 0.0;
    double dSEeffectivenessSoil = 1.0;
    double drainageDensity = 0.0;
    double nfFreezing = 1.0;                    // dTModNFactorFreezing
    double nfThawing = 1.0;                     // dTModNFactorThawing
    LayeredSnowGrids grids;
    // "Soil_SE_Stack": snow layer d's liquid share at level soilLayers + d
    // (-9999 while the layer is empty); null: not written.
    double*** liquidShare = nullptr;
    int soilLayers = 0;                         // L
};

// The cell's snow layers into the workspace (after LoadCellHeat) and into
// `in`; the heat input then covers the snow layers (conductivities, the
// snow surface `surface`). Returns [mm] the pack's released water plus
// rain_fraction: the water input of the first sub-interval.
double LoadCellSnow(const ColumnSnowBinding& b, int row, int column, int n, double moduleStepSeconds,
                    ColumnCellWorkspace& ws, SnowCellInput& in, HeatCellInput& heat,
                    SnowSurfaceBoundary& surface) noexcept;

// The end of a cell: the snow stacks from the workspace, the sums, the
// snow model's storage grids, the energy balance when it was lowered; with
// lastSubInterval the water input takes the pack's outflow and the rain.
void StoreCellSnow(const ColumnSnowBinding& b, int row, int column, const ColumnCellWorkspace& ws,
                   const ColumnCellOutput& out, const SnowSurfaceBoundary& surface, bool lastSubInterval,
                   double** waterInput, double** directflow, double** infiltrationExcess) noexcept;

}  // namespace unsatkernels
