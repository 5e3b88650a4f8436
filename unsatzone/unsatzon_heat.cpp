// The heat-transfer grids of the unsaturated zone: the grids bound at
// start-up (air temperature, lower boundary, heat-flux boundary, the
// colmation grids of groundwater layer 1), the lower-boundary temperature
// made and written when no grid gives it, the temperature and liquid-share
// stacks, the thaw-depth and frozen-soil grids, and the heat part of the
// solver's binding for a step.
#include <cstdio>
#include <string>

#include "frame/grid_names.h"
#include "frame/string_helpers.h"
#include "tables/landuse_table.h"
#include "unsatzone/unsatzon.h"

namespace {

constexpr const char* kLowerBoundaryTemperature = "T_Lower_Boundary_Condition";
constexpr const char* kLowerBoundaryHeatFlux = "HeatFlux_Lower_Boundary_Condition";
constexpr const char* kSoilLiquidShareStack = "Soil_SE_Stack";
constexpr const char* kThawDepth = "ThawDepthTMod";
constexpr const char* kFrozenSoilInGroundwater = "frozenSoilInGroundwater";
constexpr const char* kColmationFrozen = "gw_1_colmation_frozen";
constexpr const char* kColmationUnfrozen = "gw_1_colmation_unfrozen";
// A prefix, not a whole name: BindHeatGrids appends the layer number, giving "gw_kolmation_1".
constexpr const char* kColmation = "gw_kolmation_";

}  // namespace

// Looks up the heat inputs by name and keeps raw pointers to their data. An optional grid that is
// absent ends up as nullptr, and later code branches on that: RegisterHeatState makes its own
// lower boundary only when this lookup found none, so this has to run first.
void unsatzonmodellklasse::BindHeatGrids()
{
    if (!heat.IsOn()) return;
    const auto optional = [&](const std::string& name) -> double** {
        // Only an index above 0 counts as found; 0 is treated like a missing grid.
        const int index = FindGrid(name, false);
        return index > 0 ? (*gridTable)[index].data : nullptr;
    };
    heatGrids.airTemperature = (*gridTable)[RequireGrid(inputname::kTemperature)].data;
    heatGrids.lowerBoundary = optional(kLowerBoundaryTemperature);
    heatGrids.heatFlux = optional(kLowerBoundaryHeatFlux);
    if (gwConductivityX != nullptr && gwConductivityY != nullptr) {
        heatGrids.colmationFrozen = optional(kColmationFrozen);
        heatGrids.colmationUnfrozen = optional(kColmationUnfrozen);
        // The frozen and unfrozen grids work as a pair. With just one of them present, the
        // colmation grid is neither required nor bound here.
        if (heatGrids.colmationFrozen != nullptr && heatGrids.colmationUnfrozen != nullptr) {
            heatGrids.colmation = (*gridTable)[RequireGrid(std::string(kColmation) + "1")].data;
        }
    }
}

// Sets up the lower boundary and the temperature stack, either from a saved state or as new grids.
// A lower boundary bound from input is left untouched.
void unsatzonmodellklasse::RegisterHeatState(bool readState)
{
    if (!heat.IsOn()) return;
    if (heatGrids.lowerBoundary == nullptr) {
        heatGrids.lowerBoundary =
            RegisterNewGrid(kLowerBoundaryTemperature, kLowerBoundaryTemperature, 0, nodata, nodata);
        // Must be set before FinishLowerBoundary is called, which returns at once while this flag
        // is false.
        heatGrids.lowerBoundaryMade = true;
        // The values need the ground elevation: read now, computed later.
        if (readState) FinishLowerBoundary();
    }
    // A saved state already carries its temperatures, so this path returns before the pending flag
    // for the initial profile is set.
    if (readState) {
        heatGrids.temperature = ReadStateStack(heat.temperatureStack, gridname::kSoilTemperatureStack);
        return;
    }
    Grid2D* plain = nullptr;
    heatGrids.temperature =
        RegisterNewStack(heat.temperatureStack.name, gridname::kSoilTemperatureStack, heat.temperatureStack.code,
                         plain);
    soilTemperatureProfilePending = true;
}

// Fills the lower boundary made by RegisterHeatState and writes it out. It reads geodeticHeads, so
// on a start without a saved state it has to wait until the elevations are there. The flag check
// keeps it from overwriting a grid supplied as input.
void unsatzonmodellklasse::FinishLowerBoundary()
{
    if (!heat.IsOn() || !heatGrids.lowerBoundaryMade) return;
    double** grid = heatGrids.lowerBoundary;
    for (int row = 1; row <= nrows; ++row) {
        for (int column = 1; column <= ncols; ++column) {
            // Linear in the elevation at level 0: with a base of 2.0, a lapse rate of -0.005 and
            // an elevation of 400, the cell gets 2.0 - 2.0 = 0.0.
            grid[row][column] = IsDomainCell(row, column)
                                    ? heat.dTModLowBoundBase + heat.dTModLapseRate * geodeticHeads[row][column][0]
                                    : nodata;
        }
    }
    char name[64];
    // The rank is padded to three digits, so rank 4 writes "T_Lower_Boundary_Condition_004" and
    // each process has its own name.
    std::snprintf(name, sizeof name, "%s_%.03d", kLowerBoundaryTemperature, processRank);
    WriteGridSimple(name, grid, writeAsciiGrids, writeDoubleGrids, writeNetcdfGrids);
}

void unsatzonmodellklasse::RegisterLiquidShareStack()
{
    if (!heat.IsOn()) return;
    Grid2D* plain = nullptr;
    heatGrids.liquidShare =
        RegisterNewStack(heat.saturationStack.name, kSoilLiquidShareStack, heat.saturationStack.code, plain);
    // The new stack is filled through plain, which the registration hands back: a share of 0
    // inside the domain, nodata outside.
    for (int row = 1; row <= nrows; ++row) {
        for (int column = 1; column <= ncols; ++column) (*plain)[row][column] = IsDomainCell(row, column) ? 0.0 : nodata;
    }
}

void unsatzonmodellklasse::RegisterHeatOutputGrids()
{
    if (!heat.IsOn()) return;
    if (gwConductivityX != nullptr && gwConductivityY != nullptr) {
        heatGrids.frozenInGroundwater =
            RegisterNewGrid(kFrozenSoilInGroundwater, kFrozenSoilInGroundwater, 0, 0.0, nodata);
        for (int row = 1; row <= nrows; ++row) {
            for (int column = 1; column <= ncols; ++column) {
                if (!IsDomainCell(row, column)) continue;
                const double* h = geodeticHeads[row][column];
                // Starts with the full height of the soil column, top level minus bottom level:
                // 350 - 320 gives 30. Cells outside the domain keep their value from the
                // registration.
                heatGrids.frozenInGroundwater[row][column] = h[0] - h[layerCount];
            }
        }
    }
    heatGrids.thawDepth = RegisterNewGrid(heat.thawDepthGrid.name, kThawDepth, heat.thawDepthGrid.code, 0.0, nodata);
}

void unsatzonmodellklasse::CreateHeatStatistic()
{
    if (heat.IsOn()) CreateStatistic(heat.thawDepthStatistic, "soil thaw depth [m] ", 5);
}

// Refreshes the one binding held by this object and returns a pointer to it, or nullptr when the
// zone or the heat model is off. The caller doesn't own it, and the next call overwrites it. It
// must be called again for each new date, because the n-factors depend on the day.
const unsatkernels::ColumnHeatBinding* unsatzonmodellklasse::PrepareHeatBinding(const ModelDate& date)
{
    if (!IsActive() || !heat.IsOn()) return nullptr;
    unsatkernels::ColumnHeatBinding& b = heatBinding;
    // Entry 0 of the table holds the number of entries in its code field; the real entries start
    // at 1.
    const int soilEntries = soilTable != nullptr ? soilTable[0].code : 0;
    // An empty cache vector is the sign that nothing has been built yet, and it guards the
    // thresholds too. Later changes to the soil table or to the water conductivity do not reach
    // either of them.
    if (heatCaches.empty()) {
        // Once, on the main thread: the soil table is complete by now.
        heatCaches = unsatkernels::BuildThermalCaches(soilTable, soilEntries, heat.dTModLamWat);
        heatThresholds = unsatkernels::BuildThawThresholds(soilTable, soilEntries, heat.dTModSEForStat);
    }
    const int landuseEntries = landuseTable != nullptr ? landuseTable[0].code : 0;
    // One slot more than there are entries, so a land-use index can be used directly: 3 entries
    // give slots 0 to 3, with slot 0 left at its defaults.
    nFactorsOfDay.assign(static_cast<std::size_t>(landuseEntries) + 1, unsatkernels::NFactorOfDay{});
    for (int e = 1; e <= landuseEntries; ++e) {
        const LanduseTableEntry& use = landuseTable[e];
        unsatkernels::NFactorOfDay& nf = nFactorsOfDay[static_cast<std::size_t>(e)];
        nf.ofDay = use.GetNFactor(log, static_cast<int>(date.day), static_cast<int>(date.month),
                                  static_cast<int>(date.year));
        nf.freezing = use.GetNfFreezing();
        nf.thawing = use.GetNfThawing();
    }
    b.physics.lamWat = heat.dTModLamWat;
    b.physics.lamIce = heat.dTModLamIce;
    b.physics.cWater = heat.dTModCWater;
    b.physics.cIce20 = heat.dTModCIce20;
    b.physics.cIce0 = heat.dTModCIce0;
    b.physics.latHeat = heat.dTModLatHeat;
    b.physics.rhoWater = heat.dTModRhoWater;
    b.scheme = unsatkernels::HeatSchemeOf(heat.method);
    b.shortestStep = heat.dTModShortestStep;
    b.longestStep = heat.dTModLongestStep;
    b.nfFreezing = heat.dTModNFactorFreezing;
    b.nfThawing = heat.dTModNFactorThawing;
    // The frozen-soil grid exists only if both conductivity grids were bound when
    // RegisterHeatOutputGrids ran, so the groundwater flag alone is not enough.
    b.groundwaterModel = groundwaterFlag != 0 && heatGrids.frozenInGroundwater != nullptr;
    b.process = processRank;
    b.nrows = nrows;
    b.ncols = ncols;
    // The grid pointers are copied again on every call, so a grid registered or replaced since the
    // last step is picked up here.
    b.temperature = heatGrids.temperature;
    b.liquidShare = heatGrids.liquidShare;
    b.airTemperature = heatGrids.airTemperature;
    b.lowerBoundary = heatGrids.lowerBoundary;
    b.heatFlux = heatGrids.heatFlux;
    b.snowSolid = snowStorageSolid;
    // Index 1 is the first land-use layer, hence the size check above 1: a vector of size 1 holds
    // only index 0 and gives nullptr.
    b.landuse1 = landuseLayerCount >= 1 && layerGrids.size() > 1 ? layerGrids[1].landuse : nullptr;
    // Points at the vector itself and not at its elements, so the pointer survives a reallocation
    // by the assign above.
    b.nFactors = &nFactorsOfDay;
    b.caches = &heatCaches;
    b.thresholds = &heatThresholds;
    b.processRegions = processRegionGrid;
    b.thawDepth = heatGrids.thawDepth;
    b.frozenInGroundwater = heatGrids.frozenInGroundwater;
    b.colmation = heatGrids.colmation;
    b.colmationFrozen = heatGrids.colmationFrozen;
    b.colmationUnfrozen = heatGrids.colmationUnfrozen;
    return &b;
}

// Finds the grids by name at write time and skips those that are not registered. A method of 0 or
// below writes nothing, even with the heat model on.
void unsatzonmodellklasse::WriteHeatOutput()
{
    if (!heat.IsOn() || heat.method <= 0) return;
    for (const char* name : {gridname::kSoilTemperatureStack, kSoilLiquidShareStack}) {
        if (const int index = FindGrid(name, false); index > 0) WriteGridEntry(index);
    }
    if (const int index = FindGrid(kThawDepth, false); index > 0) WriteStatisticGrids(index, 1, 0);
}
