// Excess ice of ice wedges at the start-up of the unsaturated zone, with
// the vegetation coupling ("[ArcVegIntegration]") on: the stack
// ExcessIceFactor [mm per layer] is read with the state (readgrid 1 or 3)
// or made with nodata in every layer; then the wedge depths
// IceWedgeUpperDepth and IceWedgeLowerDepth [m] (standard grids,
// required) are bound, and after the lakes are set up the rule of
// unsatzone/excess_ice_kernels.h doubles the layers inside the wedges
// ("geodetic_heads" and "theta" change; "hydraulic_heads" were computed
// before and stay).
#include "frame/grid_names.h"
#include "tables/soil_table.h"
#include "unsatzone/excess_ice_kernels.h"
#include "unsatzone/unsatzon.h"

void unsatzonmodellklasse::RegisterExcessIceState(bool readState)
{
    if (!ArcVegOn()) return;
    const NamedOutput& file = arcVeg.outputs[0];
    if (readState) {
        excessIce = ReadStateStack(file, gridname::kExcessIceFactor);
        return;
    }
    Grid2D* plain = nullptr;
    excessIce = RegisterNewStack(file.name, gridname::kExcessIceFactor, file.code, plain);
    for (int row = 1; row <= nrows; ++row) {
        for (int column = 1; column <= ncols; ++column) {
            for (int k = 1; k <= layerCount; ++k) excessIce[row][column][k] = nodata;
        }
    }
    iceWedgeUpper = (*gridTable)[RequireGrid(gridname::kIceWedgeUpperDepth)].data;
    iceWedgeLower = (*gridTable)[RequireGrid(gridname::kIceWedgeLowerDepth)].data;
}

void unsatzonmodellklasse::ApplyExcessIceRule()
{
    if (!ArcVegOn() || parameters.readgrid == 1 || parameters.readgrid == 3) return;
    excessice::GridPass g;
    g.nrows = nrows;
    g.ncols = ncols;
    g.layers = layerCount;
    g.nodata = nodata;
    g.zone = zoneGrid;
    g.upper = iceWedgeUpper;
    g.lower = iceWedgeLower;
    g.lakeCodes = surfaceWater.LakeCodes();
    g.heights = geodeticHeads;
    g.theta = theta;
    g.factor = excessIce;
    // Serial in row and column order: a lake cell clears its depths for the
    // cells after it.
    excessice::ApplyToGrid(g, [&](int row, int column) {
        const SoilTableEntry& soil = *SoilOf(row, column);
        return excessice::SoilLayers{soil.thickness.data(), soil.theta_sat.data(), soil.layers};
    });
}
