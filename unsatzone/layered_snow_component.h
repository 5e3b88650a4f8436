// LayeredSnow: the snow layers above every soil column, a component of the
// soil-water model (unsatzonmodellklasse): "[LayeredSnowModel]", the snow
// types of "[LayeredSnowProperties]", the snow stacks, the pack's first
// temperatures, the column solver's snow slice and the output. The values,
// the stacks and their levels are described in unsatzone/layered_snow.h;
// the physics on plain data is unsatzone/layered_snow_kernels.h and, in the
// solver's cells, unsatzone/column_snow.h.
//
// Start-up, in the order the model calls it:
//   last of the model's start-up, after its start state,
//   "[LayeredSnowModel]" (optional; on above 0; on without heat transfer is
//   1041 before any further value) (ReadSection);
//   when on, the snow types of "[LayeredSnowProperties]" (17, 29, 30),
//   their thermal values completed as the soils' (ReadProperties);
//   then, unless the model reads its sections only, the snow model's grids
//   bound (surftemp, its glacier twin, EnergyBalance, its glacier twin,
//   snowstorage_solid, snowstorage_liquid, snow_storage_total and
//   melt_from_snowcover when they exist; rain_fraction required: 33), m set
//   to the largest layer count of the snow types, and the stacks in the
//   first free grid-table entries (12): with readgrid 1 or 3 theta_Snow,
//   geodetic_height_Snow, hydraulic_heads_Snow, SnowWaterEquivalentSolid,
//   SnowWaterEquivalentLiquid, SnowLayerThickness, SnowDensity, the grid
//   upperIndexSnow and, with heat transfer, Temperature_Stack_Snow read
//   from their files (13 for another level count than m); otherwise the
//   same made (the domain empty: no snow, the heights from the ground up,
//   nodata outside) with the pack's temperatures due at the first step;
//   last q_down_Snow (0 in the domain, nodata outside) (InitGrids).
//
// Per step: StartStep (the first temperatures when due: between the air
// and soil layer 1), the solver's snow slice before the first sub-interval
// (BindSolver), WriteOutput after the heat transfer's (upperIndexSnow, the
// eight stacks, and the temperature stack with a heat-transfer method
// above 0, each by its write code).
#pragma once

#include <string>
#include <vector>

#include "frame/model_settings.h"
#include "frame/teilmod.h"
#include "gridio/grid_output.h"
#include "unsatzone/column_grid_solver.h"
#include "unsatzone/column_snow.h"
#include "unsatzone/layered_snow.h"
#include "unsatzone/soil_cells.h"
#include "unsatzone/soil_heat.h"

class LayeredSnow {
public:
    // model: the soil-water model, for the grid table, the log, the control
    // file and the grid files; settings: its initial-state directory.
    LayeredSnow(teilmodellklasse& model, const ModelSettings& settings) : model_(model), settings_(settings) {}

    bool IsActive() const { return parameters_.IsOn(); }
    const LayeredSnowParameters& Parameters() const { return parameters_; }
    // The snow layers' stacks and the snow model's grids bound for them.
    const LayeredSnowGrids& Grids() const { return grids_; }
    // The snow types (entry 0: N types, m layers); none when off.
    SoilTableEntry* Types() { return IsActive() && !types_.empty() ? types_.data() : nullptr; }

    // ---- start-up
    // heatTransfer: the heat-transfer component is on.
    void ReadSection(bool heatTransfer);
    void ReadProperties(const HeatTransferParameters& heat);
    // soilHeads: the soil's "geodetic_heads" (level 0 the ground);
    // readState: readgrid 1 or 3. The read files are added to `inputs`.
    void InitGrids(const SoilCells& cells, double*** soilHeads, bool readState, bool heatTransfer,
                   std::vector<GridFileUse>& inputs);

    // ---- the step
    void StartStep(const SoilCells& cells, const SoilHeat& heat);
    // The snow slice of the solver's binding (b.snow); nothing when off.
    void BindSolver(unsatkernels::ColumnGridBinding& b, const SoilHeat& heat);
    void WriteOutput(const HeatTransferParameters& heat);

private:
    double*** NewStack(const NamedOutput& file, const std::string& gridName);

    teilmodellklasse& model_;
    const ModelSettings& settings_;
    LayeredSnowParameters parameters_;
    std::vector<SoilTableEntry> types_;
    LayeredSnowGrids grids_;
    // The pack's temperatures are due at the first step when its stacks
    // were made.
    bool temperaturesPending_ = false;
    unsatkernels::ColumnSnowBinding binding_;
    unsatkernels::ThermalLayerCache cache_;
};
