// The soil-temperature pre-SpinUp of the unsaturated zone: before the
// normal run the application passes once through the air-temperature
// record (ModellApplication::PreSpinUpTemperature); every step sums the air
// temperature per cell, every day end books the day's mean into the
// freezing or thawing index, and at the end every column gets its start
// profile from the permafrost estimate (unsatzone/prespinup_kernels.h).
//
// Grids (registered at the first step in the first free entries, 0 in the
// cells that take part, nodata elsewhere; written at the end under their
// names into the output directory, then freed):
//   FreezingDegreeDays [K d] (bound instead when another module made it),
//   thawingDegreeDays [K d], DailyTemperature [deg C], AnnualTemperature
//   [deg C], and the stack Soil_Temperature_Stack [deg C] (levels 0..L).
// Cells that take part: the domain cells of this process's region.
// Errors thrown: 1040 (heat transfer off or no air temperature), 12 (no
// free grid entry).
#include <algorithm>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/parallel.h"
#include "tables/landuse_table.h"
#include "tables/soil_table.h"
#include "unsatzone/prespinup_kernels.h"
#include "unsatzone/unsatzon.h"

namespace {

constexpr const char* kFreezingDegreeDays = "FreezingDegreeDays";
constexpr const char* kThawingDegreeDays = "thawingDegreeDays";
constexpr const char* kDailyTemperature = "DailyTemperature";
constexpr const char* kAnnualTemperature = "AnnualTemperature";

}  // namespace

void unsatzonmodellklasse::StartPreSpinUp()
{
    PreSpinUpState& p = preSpinUp;
    p.started = true;
    const auto make = [&](const char* name) {
        // Its own wording of the full grid table (with "memory").
        if (gridTable->FirstFreeByGridName() == 0) {
            Fail(err::kNoFreeGrid, "no more free grids in memory, (max. ", kMaxGridIndex, ")!");
        }
        double** grid = RegisterNewGrid(name, name, 0, 0.0, nodata);
        p.ownIndices.push_back(owned.back().index);
        return grid;
    };
    if (const int index = FindGrid(kFreezingDegreeDays, false); index > 0) {
        p.freezing = (*gridTable)[index].data;
    } else {
        p.freezing = make(kFreezingDegreeDays);
    }
    p.thawing = make(kThawingDegreeDays);
    p.daily = make(kDailyTemperature);
    p.annual = make(kAnnualTemperature);
}

void unsatzonmodellklasse::PreSpinUpStep(const ModelDate& date)
{
    if (!IsActive() || !heat.IsOn() || heatGrids.airTemperature == nullptr) {
        Fail(err::kPreSpinUpWithoutHeat,
             "heat transfer model not active in unsatzon_model. This is required for pre-SpinUp!");
    }
    PreSpinUpState& p = preSpinUp;
    if (!p.started) StartPreSpinUp();
    ++p.stepsOfDay;
    ++p.stepsTotal;
    const bool dayEnds = prespinup::DayEnds(date.hour, date.minute, minToIntEnd);
    const int stepsOfDay = static_cast<int>(p.stepsOfDay);
    double** air = heatGrids.airTemperature;
    std::vector<RowExtent> wholeRows;
    const RowExtent* extents = ExtentsOrWholeRows(rowExtents, nrows, ncols, wholeRows);
    ParallelDomainCells(1, nrows, extents, zoneGrid, nodata, [&](int row, int column) {
        if (!IsDomainCell(row, column)) return;
        p.daily[row][column] += air[row][column];
        p.annual[row][column] += air[row][column];
        if (!dayEnds) return;
        prespinup::AddDailyMean(p.daily[row][column], stepsOfDay, p.freezing[row][column], p.thawing[row][column]);
        p.daily[row][column] = 0.0;
    });
    if (dayEnds) p.stepsOfDay = 0;
}

void unsatzonmodellklasse::FinishPreSpinUp()
{
    PreSpinUpState& p = preSpinUp;
    // Without a step there is nothing to set (the record was empty).
    if (!IsActive() || !p.started || p.stepsTotal < 1) return;
    const double years = prespinup::YearsOfRecord(p.stepsTotal, timeStep);
    const double steps = static_cast<double>(p.stepsTotal);
    const int L = layerCount;
    double*** temperature = heatGrids.temperature;
    double** landuse = layerGrids.size() > 1 ? layerGrids[1].landuse : nullptr;
    const int landuseEntries = landuseTable != nullptr ? landuseTable[0].code : 0;
    std::vector<RowExtent> wholeRows;
    const RowExtent* extents = ExtentsOrWholeRows(rowExtents, nrows, ncols, wholeRows);
    ParallelDomainCells(1, nrows, extents, zoneGrid, nodata, [&](int row, int column) {
        if (!IsDomainCell(row, column)) return;
        p.annual[row][column] /= steps;
        const SoilTableEntry& soil = *SoilOf(row, column);
        prespinup::ColumnInput in;
        // A soil of fewer layers than L has no values below its last one.
        in.layers = std::min(L, soil.layers);
        in.thickness = soil.thickness.data();
        in.thetaSat = soil.theta_sat.data();
        in.lambdaSolid = soil.DryThermalConduct.data();
        in.theta = theta[row][column];
        in.heights = geodeticHeads[row][column];
        in.lambdaWater = heat.dTModLamWat;
        in.lambdaIce = heat.dTModLamIce;
        in.meanAirTemperature = p.annual[row][column];
        in.freezingIndex = p.freezing[row][column];
        in.thawingIndex = p.thawing[row][column];
        in.years = years;
        in.nFreezing = heat.dTModNFactorFreezing;
        in.nThawing = heat.dTModNFactorThawing;
        if (landuse != nullptr) {
            const double use = landuse[row][column];
            if (use >= 1.0 && use <= static_cast<double>(landuseEntries)) {
                const LanduseTableEntry& entry = landuseTable[static_cast<int>(use)];
                in.nFreezing = prespinup::NFactor(entry.GetNfFreezing(), heat.dTModNFactorFreezing);
                in.nThawing = prespinup::NFactor(entry.GetNfThawing(), heat.dTModNFactorThawing);
            }
        }
        if (heatGrids.heatFlux != nullptr) in.geothermalFlux = heatGrids.heatFlux[row][column];
        prespinup::PreSpinUpColumn(in, temperature[row][column]);
    });

    WriteGridSimple(kFreezingDegreeDays, p.freezing, writeAsciiGrids, writeDoubleGrids, writeNetcdfGrids);
    WriteGridSimple(kThawingDegreeDays, p.thawing, writeAsciiGrids, writeDoubleGrids, writeNetcdfGrids);
    WriteGridSimple(kAnnualTemperature, p.annual, writeAsciiGrids, writeDoubleGrids, writeNetcdfGrids);
    WriteStack(gridname::kSoilTemperatureStack, temperature, L, writeAsciiGrids, writeDoubleGrids, writeNetcdfGrids);

    ReleasePreSpinUpGrids();
    soilTemperatureProfilePending = false;
}

void unsatzonmodellklasse::ReleasePreSpinUpGrids()
{
    PreSpinUpState& p = preSpinUp;
    for (const int index : p.ownIndices) {
        for (auto it = owned.begin(); it != owned.end(); ++it) {
            if (it->index != index) continue;
            if ((*gridTable)[index].data == it->grid.rows()) FreeGrid(index);
            FreeMatrix(it->grid);
            owned.erase(it);
            break;
        }
    }
    p = PreSpinUpState{};
}
