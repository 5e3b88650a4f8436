#include "routing/abfluss.h"

#include <algorithm>

#include "routing/routing_kernels.h"

// The routing's side of the irrigation exchange: what irrigation gets from
// the rivers and from the reservoirs, and when it is booked.

namespace {

// [mm over the subbasin] What a subbasin's cells got from surface water.
double Supply(const ZoneRecord& record)
{
    return record.weightedAreaSum > 0.0 ? record.weightedValueSum / record.weightedAreaSum : 0.0;
}

// [mm over the subbasin] The reservoirs' part of the supply: their offer, at most the supply.
double Release(double supply, double offer) { return std::clamp(offer, 0.0, std::max(supply, 0.0)); }

}  // namespace

// Irrigation: the river water offered to irrigation is water held out of
// the river, so that the cells never get water the routing cannot book.
// Every routing step holds, per irrigated subbasin p, what all of its
// sub-intervals can give (at its tributary's inflow or at its stretch's
// outlet, routingclass.h), but never more in the model step than p's
// cells asked for in it (their demand before any scaling, irrigation's
// GetSurfaceWaterDemand), and offers the sum of the model step in
// maxirrig (concentrations flow-weighted). Without demand nothing is held
// and the river passes as without irrigation. In the first routing step of
// the next model step of g routing steps (month above 0) p's supply D_p =
// sum_p / area_p of the table (what its cells received) is split into the
// reservoirs' release r_p = min(maxirrigFromReservoirs[0][p], D_p),
// charged in that routing step, and the river's part b_p = D_p - r_p,
// booked from the held water H_p at once (irrigation gave at most r_p +
// H_p); the rest H_p - b_p goes back to the river where it was held,
// (H_p - b_p) / g in each routing step, with its concentrations. The table
// itself is never written.
void abflussmodellklasse::HandIrrigationExchange()
{
    const auto size = static_cast<std::size_t>(zoneCount) + 1;
    irrigationReturned.assign(size, 0.0);
    irrigationRelease.assign(size, 0.0);
    irrigationBooked.assign(size, 0.0);
    irrigationHeld.assign(size, 0.0);
    irrigationTaken.assign(size, 0.0);
    returnedConcentration.assign(maxIrrig.size(), std::vector<double>(size, 0.0));
    IrrigationExchange exchange;
    exchange.surfaceWater = surfaceWater;
    exchange.demand = surfaceDemand;
    exchange.returned = irrigationReturned.data();
    exchange.returnedConcentration = &returnedConcentration;
    exchange.release = irrigationRelease.data();
    exchange.held = irrigationHeld.data();
    exchange.taken = irrigationTaken.data();
    exchange.maxIrrig = &maxIrrig;
    exchange.maxIrrigFromReservoirs = &maxIrrigFromReservoirs;
    for (const auto& stretch : stretches) stretch->SetIrrigationExchange(exchange);
}

void abflussmodellklasse::PrepareIrrigationDemand(int64_t month, int subInterval, int stepsPerModelStep)
{
    if (surfaceWater == nullptr || month <= 0) return;
    const double steps = std::max(stepsPerModelStep, 1);
    for (int i = 1; i <= zoneCount; ++i) {
        const auto ii = static_cast<std::size_t>(i);
        irrigationTaken[ii] = -1.0;
        if (subInterval > 0) continue;
        const double supply = Supply(surfaceWater[i]);
        irrigationRelease[ii] = Release(supply, maxIrrigFromReservoirs[0][ii]);
        // Irrigation never gives more than the reservoirs' part and the held
        // water; the bound only keeps a rounding's excess in the river.
        const double held = std::max(0.0, irrigationHeld[ii]);
        irrigationBooked[ii] = std::clamp(supply - irrigationRelease[ii], 0.0, held);
        if (riverBook.book != nullptr) {
            const double km2 = surfaceWater[i].areaShare * surfaceWater[0].areaShare;
            riverBook.book->AddZoneM3(WaterFlow::kGiven, riverBook.zoneOf[ii], routing::MmToM3(irrigationBooked[ii], km2));
        }
        irrigationReturned[ii] = (held - irrigationBooked[ii]) / steps;
        irrigationHeld[ii] = 0.0;
        for (std::size_t t = 0; t < maxIrrig.size(); ++t) {
            returnedConcentration[t][ii] = t == 0 ? 0.0 : maxIrrig[t][ii];
            maxIrrig[t][ii] = 0.0;
        }
    }
}

// The release is charged in the model step's first routing step, after the
// soil model's step; a lake's cells are the soil model's ponds meanwhile.
// Were the release left on them, the soil model could evaporate or
// infiltrate water the irrigated cells already got, and the lake would give
// more than it held.
void abflussmodellklasse::TakeIrrigationFromLakes(const ModelDate& step)
{
    if (!IsActive() || surfaceWater == nullptr || step.month <= 0 || step.year <= 0 || input.empty()) return;
    // The release PrepareIrrigationDemand charges in the first routing step.
    for (int i = 1; i <= zoneCount; ++i) {
        const auto ii = static_cast<std::size_t>(i);
        irrigationRelease[ii] = Release(Supply(surfaceWater[i]), maxIrrigFromReservoirs[0][ii]);
    }
    for (const auto& stretch : stretches) {
        const int last = stretch->ReservoirCount();
        if (last < 1 || !stretch->Reservoir(last).IsLake()) continue;
        stretch->Reservoir(last).TakeIrrigationFromCells(
            stretch->ReservoirIrrigationVolume(static_cast<int>(step.month), 0));
    }
}
