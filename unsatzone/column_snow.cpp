/*
 * Carries one cell's snow layers from the grids into the solver's column arrays and back after the
 * solve. Snow level d sits at column index d - m, so the lowest snow layer is index 0, directly
 * above soil layer 1. LoadCellSnow fills in missing densities, thicknesses and temperatures and
 * makes the heat input's conductivity arrays span snow and soil, which is why the cell's soil heat
 * data must be loaded first. StoreCellSnow copies the column values back and then rebuilds the
 * storage sums from the solid and liquid stacks, which the solver reaches directly through
 * pointers.
 */
#include "unsatzone/column_snow.h"

#include <algorithm>

namespace unsatkernels {

namespace {
constexpr double kEmpty = snowlayers::kEmpty;
constexpr double kMmPerM = 1000.0;
}  // namespace

double LoadCellSnow(const ColumnSnowBinding& b, int row, int column, int n, double moduleStepSeconds,
                    ColumnCellWorkspace& ws, SnowCellInput& in, HeatCellInput& heat,
                    SnowSurfaceBoundary& surface) noexcept
{
    const LayeredSnowGrids& g = b.grids;
    const SoilTableEntry& type = *b.type;
    const int m = b.m;
    double* solid = g.solid[row][column];
    double* liquid = g.liquid[row][column];
    double* density = g.density[row][column];
    double* thickness = g.thickness[row][column];
    double* T = g.temperature != nullptr ? g.temperature[row][column] : nullptr;
    const double* theta = g.theta[row][column];
    const double* heads = g.heads[row][column];
    const double* heights = g.geodetic[row][column];
    const double* flux = g.flux[row][column];
    // Level d at column index d - m; level 0 is the boundary above.
    for (int d = 0; d <= m; ++d) {
        const int k = d - m;
        // Level 0 has no layer of its own and borrows the parameters of layer 1. With m = 3,
        // levels 0..3 land at indices -3..0.
        const auto layer = static_cast<std::size_t>(std::max(d, 1));
        ws.dz[k] = type.thickness[layer];
        ws.thetaSat[k] = type.theta_sat[layer];
        ws.thetaRes[k] = type.theta_res[layer];
        ws.theta[k] = theta[d];
        ws.H[k] = heads[d];
        ws.z[k] = heights[d];
        ws.q[k] = flux[d];
        ws.heat.T[k] = T != nullptr ? T[d] : kEmpty;
        ws.heat.liquid[k] = 0.0;
    }
    // Stays m + 1 when no layer holds snow.
    int upper = m + 1;
    // Runs from the ground upward, because a layer without a temperature takes that of the layer
    // below, which must be settled by then.
    for (int d = m; d >= 1; --d) {
        const int k = d - m;
        const auto layer = static_cast<std::size_t>(d);
        // Solid water alone decides whether a layer exists; the markers replace whatever an
        // earlier pack left in the grids and the workspace.
        if (solid[d] <= 0.0) {
            density[d] = kEmpty;
            thickness[d] = kEmpty;
            if (T != nullptr) T[d] = kEmpty;
            ws.heat.T[k] = kEmpty;
            ws.dz[k] = kEmpty;
            ws.theta[k] = kEmpty;
            continue;
        }
        upper = d;
        // Density comes first because the thickness is derived from it. A dry density of 200 gives
        // 0.2, and 40 mm of water then make a layer of 40 / 0.2 / 1000 = 0.2 m.
        if (density[d] <= kEmpty) density[d] = type.DryDensity[layer] / kMmPerM;
        if (thickness[d] <= kEmpty) thickness[d] = (solid[d] + liquid[d]) / density[d] / kMmPerM;
        ws.dz[k] = thickness[d];
        // Ice counts as water here: 40 mm in 0.2 m give a content of 0.2.
        ws.theta[k] = (liquid[d] + solid[d]) / (thickness[d] * kMmPerM);
        // The liquid share of the pack's water; a cold layer's liquid
        // refreezes when the pack settles.
        ws.heat.liquid[k] = liquid[d] / (liquid[d] + solid[d]);
        // The lowest snow layer reads soil layer 1 at index 1. The cap at 0 keeps warm ground from
        // giving the snow a positive temperature.
        if (ws.heat.T[k] <= kEmpty) ws.heat.T[k] = std::min(0.0, ws.heat.T[k + 1]);
    }
    in.type = b.type;
    in.m = m;
    in.settle = b.settle;
    // These point into the grids themselves, so changes made through them need no copy back in
    // StoreCellSnow.
    in.solid = solid;
    in.liquid = liquid;
    in.density = density;
    in.a = snowlayers::SnowTopIndex(solid, m);
    in.upperIndex = upper;
    in.layeredSwitch = b.layeredSwitch;
    in.dSEeffectiveness = b.dSEeffectiveness;
    in.dSEeffectivenessSoil = b.dSEeffectivenessSoil;
    in.drainageDensity = b.drainageDensity;
    in.heatColumn = &heat.column;
    g.upperIndex[row][column] = upper;

    // The conductivity terms of snow and soil in one column.
    HeatColumnInput& c = heat.column;
    for (int d = 1; d <= m; ++d) {
        const auto layer = static_cast<std::size_t>(d);
        ws.heat.lambdaDry[d - m] = type.DryThermalConduct[layer];
        ws.heat.dryPart[d - m] = b.cache->dryPart[layer];
        ws.heat.waterPart[d - m] = b.cache->waterPart[layer];
    }
    // The soil values must be copied before the pointers below are redirected to the workspace;
    // afterwards the original arrays are no longer reachable through c.
    for (int k = 1; k <= n; ++k) {
        ws.heat.lambdaDry[k] = c.lambdaDry[k];
        ws.heat.dryPart[k] = c.dryPart[k];
        ws.heat.waterPart[k] = c.waterPart[k];
    }
    c.lambdaDry = ws.heat.lambdaDry.data();
    c.dryPart = ws.heat.dryPart.data();
    c.waterPart = ws.heat.waterPart.data();
    c.m = m;
    c.a = in.a;
    c.snow = b.type;
    if (g.energyBalance != nullptr) {
        surface.energyBalance = g.energyBalance[row][column];
        surface.surfaceK = g.surfaceTemperature != nullptr ? g.surfaceTemperature[row][column] : 273.16;
        surface.nfFreezing = b.nfFreezing;
        surface.nfThawing = b.nfThawing;
        surface.moduleStepSeconds = moduleStepSeconds;
        // Cleared for each cell, since StoreCellSnow writes the energy balance back only when this
        // flag is set.
        surface.limited = false;
        c.surface = &surface;
    } else {
        c.surface = nullptr;
    }
    return liquid[0] + (g.rainFraction != nullptr ? g.rainFraction[row][column] : 0.0);
}

void StoreCellSnow(const ColumnSnowBinding& b, int row, int column, const ColumnCellWorkspace& ws,
                   const ColumnCellOutput& out, const SnowSurfaceBoundary& surface, bool lastSubInterval,
                   double** waterInput, double** directflow, double** infiltrationExcess) noexcept
{
    const LayeredSnowGrids& g = b.grids;
    const int m = b.m;
    for (int d = 1; d <= m; ++d) {
        const int k = d - m;
        g.theta[row][column][d] = ws.theta[k];
        g.heads[row][column][d] = ws.H[k];
        g.geodetic[row][column][d] = ws.z[k];
        g.flux[row][column][d] = ws.q[k];
        g.thickness[row][column][d] = ws.dz[k];
        if (g.temperature != nullptr) g.temperature[row][column][d] = ws.heat.T[k];
        if (b.liquidShare != nullptr) {
            // A negative content marks an empty layer, whose workspace share would otherwise look
            // like a real one.
            b.liquidShare[row][column][b.soilLayers + d] = ws.theta[k] < 0.0 ? kEmpty : ws.heat.liquid[k];
        }
    }
    // A pack that sank with the ground keeps its top with it.
    if (out.groundMoved) g.geodetic[row][column][0] = ws.z[-m];
    // Read before the total is overwritten below, because the melt is worked out against the old
    // storage.
    const double totalBefore = g.storageTotal != nullptr ? g.storageTotal[row][column] : 0.0;
    const snowlayers::SnowCellSums sums =
        snowlayers::SumSnowLevels(g.solid[row][column], g.liquid[row][column], m, totalBefore);
    g.upperIndex[row][column] = sums.upperIndex;
    if (g.meltFromSnowcover != nullptr && g.storageTotal != nullptr) g.meltFromSnowcover[row][column] = sums.melt;
    if (g.storageSolid != nullptr) g.storageSolid[row][column] = sums.solid;
    if (g.storageLiquid != nullptr) g.storageLiquid[row][column] = sums.liquid;
    if (g.storageTotal != nullptr) g.storageTotal[row][column] = sums.solid + sums.liquid;
    if (surface.limited && g.energyBalance != nullptr) g.energyBalance[row][column] = surface.energyBalance;
    // The water input is replaced, and only in the last sub-interval, whereas the pack's excess
    // below is added to its grids at every call.
    if (lastSubInterval && waterInput != nullptr) {
        const double rain = g.rainFraction != nullptr ? g.rainFraction[row][column] : 0.0;
        waterInput[row][column] = out.snowRunoff + rain + out.packOutflow;
    }
    if (directflow != nullptr) directflow[row][column] += out.snowPackExcess;
    if (infiltrationExcess != nullptr) infiltrationExcess[row][column] += out.snowPackExcess;
}

}  // namespace unsatkernels
