// Completion of the soil table's thermal values by the unsaturated zone when
// its heat transfer is on. A soil-table entry leaves a thermal value negative
// when the table does not give it; the heat-transfer defaults of
// "[heat_transfer]" fill those, and the freezing curves of every layer are
// built with the section's temperature-to-suction factor. The soil table is
// shared, so every later user of it sees the completed values.
//
// Entries 1..count, layers 1..`layers` of each; only negative values are
// replaced; KMinFrozenSoil is one value per entry. lnKMinFrozenSoil is left
// as the table computed it. Runs once, on the main thread, before any cell
// loop.
#pragma once

#include "unsatzone/soil_heat.h"

template <typename Entry>
void CompleteSoilThermalValues(Entry* table, int count, const HeatTransferParameters& heat)
{
    for (int e = 1; e <= count; ++e) {
        Entry& entry = table[e];
        for (int k = 1; k <= entry.layers; ++k) {
            if (entry.DryDensity[k] < 0.0) entry.DryDensity[k] = heat.dTModRhoDrySoil;
            if (entry.DryHeatCapacity[k] < 0.0) entry.DryHeatCapacity[k] = heat.dTModCDrySoil;
            if (entry.DryThermalConduct[k] < 0.0) entry.DryThermalConduct[k] = heat.dTModLamDrySoil;
        }
        if (entry.KMinFrozenSoil < 0.0) entry.KMinFrozenSoil = heat.dTModKmin;
        for (int k = 1; k <= entry.layers; ++k) entry.BuildFreezingCurves(k, heat.dTModFactor);
    }
}
