/*
 * Turns irrigation table rows and soil water into an amount per cell, then does the arithmetic of
 * the surface-water balance for each subbasin. CellAmount picks the amount by the row's rule, and
 * demand events carry their state in the previous amount passed in. For the balance,
 * ReservoirShare gives the part that RiverRatio and SupplyScale subtract or add, while
 * BookingOrder supplies a sequence in which withdrawals can be booked down the routing chain. The
 * functions keep no state of their own; BookWithdrawal changes the river records passed to it.
 */
#include "evapo/irrigate_kernels.h"

#include <algorithm>

namespace irrigation {

Rule RuleOfMethod(int method) noexcept
{
    if (method < 1) return Rule::None;
    if (method <= 2) return Rule::Calendar;
    if (method == 3) return Rule::SoilSuction;
    if (method == 4) return Rule::EtrRatio;
    return Rule::KeepAmount;
}

Origin OriginOf(int origin) noexcept
{
    if (origin == 1) return Origin::Groundwater;
    if (origin == 2) return Origin::SurfaceWater;
    return Origin::Other;
}

namespace {

// The root zone filled from the current content up to the fill content;
// nothing for a root zone already wetter than that (method 4 fills up to
// the land use's content of reduced transpiration, which a wet soil
// exceeds).
double FillAmount(const SoilWaterInputs& soil, double stepMinutes) noexcept
{
    // The water content deficit times root depth in metres, times 1000, gives mm per day, then
    // scaled to the step. A deficit of 0.10 over 0.5 m is 50 mm in a daily step and 1/24 of that
    // in an hourly one.
    const double amount = (soil.fillContent - soil.content) * soil.rootDepth * 1000.0 * stepMinutes / kMinutesPerDay;
    return amount > 0.0 ? amount : 0.0;
}

// A demand event: started when `demand` holds and nothing runs yet, kept
// while it runs; otherwise it runs on in sub-daily steps until the soil is
// filled, and stops in daily steps.
double DemandAmount(bool demand, double previous, const SoilWaterInputs& soil, double stepMinutes) noexcept
{
    // A previous amount of zero means no event is running. A running event keeps its first amount
    // instead of recomputing it from the shrinking deficit.
    if (demand) return previous == 0.0 ? FillAmount(soil, stepMinutes) : previous;
    if (stepMinutes < kMinutesPerDay && soil.content < soil.fillContent) return previous;
    return 0.0;
}

}  // namespace

double CellAmount(const IrrigationRow& row, double previous, const SoilWaterInputs& soil, int month, int day,
                  double stepMinutes) noexcept
{
    switch (row.rule) {
        case Rule::None:
            return 0.0;
        case Rule::Calendar:
            for (const CalendarEvent& e : row.events) {
                // The first event matching the date wins. Its daily amount is spread evenly, so 24
                // mm becomes 1 mm in each hourly step.
                if (e.month == month && e.day == day) return e.amount * stepMinutes / kMinutesPerDay;
            }
            return 0.0;
        case Rule::SoilSuction:
            return DemandAmount(soil.content < soil.startContent, previous, soil, stepMinutes);
        case Rule::EtrRatio:
            return DemandAmount(row.minEtrEtpRatio > soil.etrEtp, previous, soil, stepMinutes);
        case Rule::KeepAmount:
            return previous;
    }
    return 0.0;
}

double ReservoirShare(double reservoirWater, double demand) noexcept
{
    return reservoirWater > 0.0 ? std::min(reservoirWater, demand) : 0.0;
}

double RiverRatio(double riverWater, double demand, double reservoirPart, bool surfaceDemandExists) noexcept
{
    const double riverDemand = demand - reservoirPart;
    // With demand 10, reservoir part 4 and river water 3, the ratio is 3 / 6 = 0.5. The threshold
    // also keeps the divisor away from zero.
    if (surfaceDemandExists && riverDemand > kSmallestRiverDemand) return std::min(1.0, riverWater / riverDemand);
    return 1.0;
}

double SupplyScale(double demand, double reservoirPart, double riverTaken) noexcept
{
    // Written as a negation so that a NaN demand also leaves the amounts unscaled.
    if (!(demand > 0.0)) return 1.0;
    return std::min(1.0, (std::max(0.0, reservoirPart) + std::max(0.0, riverTaken)) / demand);
}

void LowerRiverRecord(RiverExchangeRecord& record, double mm, double areaKm2, double stepMinutes) noexcept
{
    const double perStep = stepMinutes * kM3sPerMmKm2Minute;
    record.flowm3s -= mm * areaKm2 / perStep;
    // Recomputed from the new flow because the withdrawal's area may differ from the record's
    // catchment area. That area must be nonzero, which IsBookable checks.
    record.flow_mm[0] = record.flowm3s / record.catchment_area * perStep;
    if (record.flow_mm[0] < 0.0 || record.flowm3s < 0.0) {
        record.flow_mm[0] = 0.0;
        record.flowm3s = 0.0;
    }
}

bool IsBookable(const RiverExchangeRecord& record) noexcept
{
    return record.stretch != 0 && record.catchment_area > 0.0;
}

int BookingOrder(const int* target, int n, std::vector<int>& order, std::vector<int>& links)
{
    order.resize(static_cast<size_t>(std::max(n, 0)));
    links.assign(static_cast<size_t>(std::max(n, 0)) + 1, 0);
    for (int k = 1; k <= n; ++k) {
        int count = 0;
        for (int next = target[k]; next >= 1 && next <= n; next = target[next]) {
            // A chain without a cycle has fewer than n links, so exceeding n proves a cycle. The
            // returned k leads into it but need not lie on it.
            if (++count > n) return k;
        }
        links[static_cast<size_t>(k)] = count;
        order[static_cast<size_t>(k - 1)] = k;
    }
    // A subbasin has one link more than its target, so descending counts put upstream first.
    // Targets 1 to 3, 2 to 3 and 3 to 0 give links 1, 1, 0 and order 1, 2, 3.
    std::sort(order.begin(), order.end(), [&links](int a, int b) {
        const int la = links[static_cast<size_t>(a)];
        const int lb = links[static_cast<size_t>(b)];
        return la != lb ? la > lb : a < b;
    });
    return 0;
}

double BookWithdrawal(const BalanceArrays& b, int u) noexcept
{
    const double riverDemand = b.demand[u] - b.part[u];
    const double taken = std::max(0.0, std::min(b.riverWater[u], riverDemand));
    const double areaKm2 = b.totalArea * b.share[u];
    if (b.records != nullptr && IsBookable(b.records[u])) {
        LowerRiverRecord(b.records[u], taken, areaKm2, b.stepMinutes);
    }
    int steps = 0;
    // The step bound ends the walk even if the targets form a cycle.
    for (int below = b.target[u]; below >= 1 && below <= b.n && steps < b.n; below = b.target[below], ++steps) {
        if (b.records != nullptr && IsBookable(b.records[below])) {
            LowerRiverRecord(b.records[below], riverDemand, areaKm2, b.stepMinutes);
        }
    }
    return taken;
}

}  // namespace irrigation
