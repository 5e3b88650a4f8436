// The soil model's water account (part "soil"): the book it books into and
// what its stores hold at the end of a step. The flows are booked where the
// step moves them (topmodel/bodenmod.cpp, topmodel/infilt.cpp).
//
// What the soil holds, in mm over a cell or a subbasin:
//   soil cell   SB nFK + SBia nFKia + SUZ + SIF - S̄: the root zone, the
//               inactive store, the drainage and interflow storages, and the
//               saturated zone as its subbasin's mean deficit (a deficit is
//               missing water; its cell values are S̄ less the scaled index,
//               whose soil-cell mean is 0, and are derived anew each step)
//   subbasin    the surface-runoff store QD e / (1 - e) and the delayed
//               base-flow store QBB eB / (1 - eB) (over the soil cells, by
//               their share), the linear stores whose outflow the state
//               keeps, e = exp(-dt / k); and the direct runoff on its way in
//               the flow-time zones 2.. (zone 1 reaches the store in the step
//               it is filled)
// Glacier and lake cells hold nothing: the step resets them.
#include "topmodel/bodenmod.h"

#include <cmath>

#include "frame/grid_names.h"
#include "frame/grid_table.h"

void bodenmodellklasse::SetWaterAccount(WaterAccount* account)
{
    SoilModelContract::SetWaterAccount(account);
    soilBook = IsActive() && account != nullptr ? account->Find(waterpart::kSoil) : nullptr;
    // The precipitation enters the basin through its first taker: the soil
    // model when no snow or interception model hands on its outflow.
    const int precipitation = soilBook != nullptr ? FindGrid(inputname::kPrecipitation, false) : 0;
    const bool takesPrecipitation =
        precipitation > 0 && waterInput != nullptr && (*gridTable)[precipitation].data == waterInput;
    inputFlow = takesPrecipitation ? PrecipitationGridFlow(*account) : WaterFlow::kReceived;
}

double bodenmodellklasse::SubbasinStores(std::size_t s) const
{
    const auto content = [&](double outflow, double recessionMinutes) {
        const double e = std::exp(-timeStep / recessionMinutes);
        return outflow * e / (1.0 - e);
    };
    double stores = content(qd[s], parameters.k_ELS_QD[s]) +
                    state.soilShare[s] * content(state.delayedBaseflow[s], parameters.k_ELS_QBB[s]);
    if (subbasinWeights[s] > 0.0) {
        double onTheirWay = 0.0;  // [mm x weight]
        for (std::size_t z = 2; z < zones[s].size(); ++z) onTheirWay += zones[s][z].sx;
        stores += onTheirWay / subbasinWeights[s];
    }
    return stores;
}

void bodenmodellklasse::HoldWater()
{
    if (soilBook == nullptr) return;
    for (const Cell& cell : cells) {
        const int r = cell.row;
        const int c = cell.column;
        if (!IsSoilCell(r, c)) continue;
        const double water = soilStorage[r][c] * availableSoilMoisture[r][c] +
                             inactiveMoisture[r][c] * inactiveCapacity[r][c] + drainageStorage[r][c] +
                             interflowStorage[r][c];
        soilBook->Hold(r, c, water - state.meanDeficit[static_cast<std::size_t>(cell.rank)]);
    }
    const std::vector<double>& area = waterAccount->Cells().zoneArea;  // [m2]
    for (int s = 1; s <= ranking.zoneCount && static_cast<std::size_t>(s) < area.size(); ++s) {
        const std::size_t k = static_cast<std::size_t>(s);
        soilBook->HoldZoneM3(s, SubbasinStores(k) * area[k] / 1000.0);
    }
}
