/*
 * Passes the results of a response unit's master cell on to the other cells of that unit.
 * BindGrids fetches the grids of units and masters, and BindSolver hands the masters to the
 * solver's binding. The first Copy builds the membership and collects the grids and stacks to be
 * copied; later calls reuse both. BindGrids has to run before the other two, which use its
 * pointers as they are.
 */
#include "unsatzone/soil_response_units.h"

#include <string>
#include <utility>

#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/parallel.h"
#include "unsatzone/arcveg.h"

namespace {

// What a member of a response unit takes from its master, besides the
// water input, the silting-up grid and the transpiration of every land-use
// layer; each only when it exists.
constexpr const char* kHruGrids[] = {
    gridname::kPondingStorage, "drainage_level", gridname::kIrrigationAmounts, gridname::kPermafrostThawDepth,
    gridname::kMaxPumping, gridname::kThawDepthTMod, gridname::kFrozenSoilInGroundwater, gridname::kEtrToEtp, gridname::kRealEvaporation,
    gridname::kGroundwaterDistance, "groundwater_level", gridname::kBaseflow, "drainage_flow", gridname::kDirectflow, gridname::kInterflow,
    "macropore_infiltration", gridname::kGroundwaterRecharge, "Percolation", "Capillar_Uprise", "infiltration_excess",
    "total_infiltration", "Theta_in_GWLEVEL", gridname::kSoilWaterTop, "SB_2_grid", "ROOTgrid",
    "number_of_substeps"};
constexpr const char* kHruRiverGrids[] = {"river_exfiltration", "river_infiltration"};
constexpr const char* kHruStacks[] = {"theta",  "geodetic_heads", "hydraulic_heads", "q_down",
                                      gridname::kSoilTemperatureStack, "Soil_SE_Stack"};

}  // namespace

void SoilResponseUnits::BindGrids()
{
    // A second call keeps the pointers already fetched. While the units are inactive both stay
    // null and nothing is required of the grid table.
    if (!IsActive() || units_ != nullptr) return;
    const GridTable& table = *model_.GetGridTable();
    units_ = table[model_.RequireGrid(gridname::kHydrologicResponseUnits)].data;
    masters_ = table[model_.RequireGrid(gridname::kMasterHydrologicResponseUnits)].data;
}

void SoilResponseUnits::BindSolver(unsatkernels::ColumnGridBinding& b) const
{
    if (!IsActive()) return;
    b.masterHru = masters_;
}

void SoilResponseUnits::Copy(const std::vector<SubbasinCell>& cells, const Inputs& inputs)
{
    const int nrows = model_.GetNrows();
    if (!copy_.IsBuilt()) {
        std::vector<std::pair<int, int>> domain;
        domain.reserve(cells.size());
        for (const SubbasinCell& cell : cells) domain.emplace_back(cell.row, cell.column);
        copy_.Build(model_.GetLog(), domain, units_, masters_, model_.GetNodata(), *common_.hruList,
                    model_.GetModuleName(), nrows);
        // Built once, from the inputs of the first call: a grid registered or a switch changed
        // after that does not reach the list.
        BuildList(inputs);
    }
    std::vector<RowExtent> wholeRows;
    copy_.Copy(list_, ExtentsOrWholeRows(common_.rowExtents, nrows, model_.GetNcols(), wholeRows), nrows);
}

void SoilResponseUnits::BuildList(const Inputs& inputs)
{
    HruCopyList& list = list_;
    const GridTable& table = *model_.GetGridTable();
    const auto addGrid = [&](double** grid) {
        if (grid == nullptr) return;
        // Grids are told apart by their data pointer, so one that is reached twice, say by name
        // and as the water input, is copied once.
        for (double** known : list.grids) {
            if (known == grid) return;
        }
        list.grids.push_back(grid);
    };
    const auto addEntry = [&](const std::string& name) {
        const int index = model_.FindGrid(name, false);
        // An index of zero or below means that the model has no such grid. The name is then
        // skipped without an error, which lets the name tables list optional outputs.
        if (index <= 0) return;
        const GridEntry& entry = table[index];
        addGrid(entry.data);
        // An entry with a stack contributes both its plane and its levels.
        if (entry.stack != nullptr) list.stacks.push_back({entry.stack, entry.levelCount});
    };
    for (const char* name : kHruGrids) addEntry(name);
    addGrid(inputs.waterInput);
    addGrid(inputs.siltingUp);
    // The bound is inclusive: with landuseLayers 1 the suffixes 0 and 1 are looked up.
    for (int layer = 0; layer <= inputs.landuseLayers; ++layer) {
        addEntry(std::string(gridname::kRealTranspiration) + std::to_string(layer));
    }
    if (inputs.groundwaterModel) {
        for (const char* name : kHruRiverGrids) addEntry(name);
    }
    for (const char* name : kHruStacks) addEntry(name);
    if (inputs.layeredSnow) {
        for (const char* name : {gridname::kThetaSnow, gridname::kGeodeticHeightSnow, gridname::kHydraulicHeadsSnow,
                                 gridname::kSnowWaterEquivalentSolid, gridname::kSnowWaterEquivalentLiquid,
                                 gridname::kSnowLayerThickness, gridname::kSnowDensity, gridname::kTemperatureStackSnow,
                                 gridname::kQDownSnow, gridname::kUpperIndexSnow}) {
            addEntry(name);
        }
    }
    if (inputs.vegetation) {
        for (const char* name : avgrid::kHruGrids) addEntry(name);
    }
    for (int t = 1; t <= inputs.tracers; ++t) {
        const std::string number = std::to_string(t);
        // This has to match the name SoilTracers::SetUpStack registers, since a name that differs
        // is skipped silently.
        addEntry("concstor_tracer_" + number + "_" + model_.GetModuleName());
        addEntry(gridname::kDirectRunoffConcentration + number + "_");
        addEntry(gridname::kInterflowConcentration + number + "_");
        addEntry(gridname::kBaseflowTracer + number + "_");
    }
}
