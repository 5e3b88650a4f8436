#include "routing/routingclass.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "frame/model_settings.h"
#include "frame/string_helpers.h"

// The exchange of a stretch with irrigation, the river-flow records and the
// abstractions around its channels within the routing step.

namespace {

using SubIntervalInput = std::vector<std::vector<std::vector<double>>>;  // [tracer][sub-interval][position]

// Every sub-interval of position p gives `take` to irrigation and gets back
// `returned` at the concentrations `back` (same units as the input).
void SwapHeldForReturned(SubIntervalInput& in, const std::vector<std::vector<double>>& back, std::size_t p, int S,
                         int ntr, double take, double returned)
{
    for (int s = 1; s <= S; ++s) {
        const auto si = static_cast<std::size_t>(s);
        const double left = in[0][si][p] - take;
        for (int tr = 1; tr <= ntr; ++tr) {
            const auto t = static_cast<std::size_t>(tr);
            in[t][si][p] = routingclass::WeightedMean(in[t][si][p], back[t][p], left, returned);
        }
        in[0][si][p] = left + returned;
    }
}

}  // namespace

template <typename Visit>
void routingclass::ForEachTributarySubbasin(Visit visit) const
{
    for (std::size_t k = 1; k < channels.size(); ++k) {
        const Channel& channel = channels[k];
        if (channel.kind == ChannelKind::Inflow) continue;
        for (const int member : channel.memberPositions) visit(static_cast<int>(k), member);
        visit(static_cast<int>(k), channel.position);
    }
}

double routingclass::HoldIrrigationWater(int position, double available, const double* concentrations)
{
    const auto p = static_cast<std::size_t>(position);
    auto& maxIrrig = *irrigation.maxIrrig;
    const double before = irrigation.held[p];
    // Never more in a model step than the cells asked for in it: water no
    // cell asks for stays in the river and is not delayed.
    const double asked = irrigation.demand != nullptr ? irrigation.demand[p] : 0.0;
    const double hold = std::min(available, std::max(0.0, asked - before));
    const double after = before + hold;
    for (int tr = 1; tr <= setup.tracerCount; ++tr) {
        const auto t = static_cast<std::size_t>(tr);
        maxIrrig[t][p] = after > 0.0 ? (maxIrrig[t][p] * before + concentrations[t] * hold) / after
                                     : concentrations[t];
    }
    irrigation.held[p] = after;
    irrigation.taken[p] = hold;
    maxIrrig[0][p] = after;
    return hold;
}

double routingclass::SmallestSubInterval(int position) const
{
    const auto& in = *flows.subInput;
    const auto p = static_cast<std::size_t>(position);
    double smallest = in[0][1][p];
    for (int s = 2; s <= subIntervals; ++s) smallest = std::min(smallest, in[0][static_cast<std::size_t>(s)][p]);
    return smallest;
}

void routingclass::WithdrawIrrigationFromTributaries()
{
    auto& in = *flows.subInput;
    const int S = subIntervals;
    const int ntr = setup.tracerCount;
    const auto& back = *irrigation.returnedConcentration;
    ForEachTributarySubbasin([&](int /*k*/, int position) {
        const auto p = static_cast<std::size_t>(position);
        // Once per routing step and subbasin.
        if (irrigation.taken == nullptr || irrigation.taken[p] >= 0.0) return;
        // A subbasin without share has no cells to irrigate.
        if (!(irrigation.surfaceWater[position].areaShare > 0.0)) {
            irrigation.taken[p] = 0.0;
            return;
        }
        // What every sub-interval can give is held [mm over the subbasin],
        // what the step before held and irrigation left comes back.
        const double river = std::max(0.0, SmallestSubInterval(position));
        const double returned = irrigation.returned[p];
        for (int tr = 1; tr <= ntr; ++tr) {
            const auto t = static_cast<std::size_t>(tr);
            double mean = 0.0;
            for (int s = 1; s <= S; ++s) mean += in[t][static_cast<std::size_t>(s)][p];
            tracerScratch[t] = mean / S;
        }
        const double held = HoldIrrigationWater(position, river, tracerScratch.data());
        // Nothing held and nothing back: the river stays as it is, bit for bit.
        if (held == 0.0 && returned == 0.0) return;
        SwapHeldForReturned(in, back, p, S, ntr, held, returned);
    });
}

void routingclass::ExchangeWithRiverRecord(int position, int j)
{
    RiverExchangeRecord& record = riverflowTable[position];
    // The unsaturated zone leaves the step's river loss in m3/s.
    if (j == 0) record.withdrawal = M3sToMm(record.withdrawal, record.catchment_area);
    auto& in = *flows.subInput;
    const auto p = static_cast<std::size_t>(position);
    for (int s = 1; s <= subIntervals; ++s) in[0][static_cast<std::size_t>(s)][p] -= record.withdrawal;
}

void routingclass::ConvertInternalInflow(int k)
{
    const Channel& channel = channels[static_cast<std::size_t>(k)];
    const auto i = static_cast<std::size_t>(k - setup.tributaries - setup.tributarySums);
    if (inflows[i].mode != InflowMode::Internal) return;
    // The paired abstraction left m3/s in every sub-interval.
    auto& in = *flows.subInput;
    auto& input = *flows.input;
    const auto c = static_cast<std::size_t>(channel.position);
    for (int s = 1; s <= subIntervals; ++s) {
        double& value = in[0][static_cast<std::size_t>(s)][c];
        value = M3sToMm(value, channel.parameters.area);
    }
    for (int tr = 0; tr <= setup.tracerCount; ++tr) {
        const auto t = static_cast<std::size_t>(tr);
        input[t][c] = in[t][1][c];
    }
}

void routingclass::IrrigationAtOutlet()
{
    auto& in = *flows.subInput;
    auto& input = *flows.input;
    const auto own = static_cast<std::size_t>(setup.position);
    const int ntr = setup.tracerCount;
    if (irrigation.taken == nullptr || irrigation.taken[own] >= 0.0) return;
    const double cells = flows.cells[setup.position];
    const double size = irrigation.surfaceWater[setup.position].areaShare;
    // mm over the catchment -> mm over the subbasin; a subbasin without
    // share holds and offers nothing (and so gets nothing back).
    const double toSubbasin = size > 0.0 && cells > 0.0 ? cells / size / setup.areaFactor : 0.0;
    if (toSubbasin <= 0.0) {
        irrigation.taken[own] = 0.0;
        return;
    }
    const double smallest = std::max(0.0, SmallestSubInterval(setup.position));
    const double returned = irrigation.returned[own] / toSubbasin;
    for (int tr = 1; tr <= ntr; ++tr) {
        const auto t = static_cast<std::size_t>(tr);
        tracerScratch[t] = input[t][own];
    }
    const double offered = smallest * toSubbasin;
    const double held = HoldIrrigationWater(setup.position, offered, tracerScratch.data());
    if (held == 0.0 && returned == 0.0) return;
    // Back in mm over the catchment, never past the smallest sub-interval.
    const double take = held < offered ? std::min(held / toSubbasin, smallest) : smallest;
    const auto& back = *irrigation.returnedConcentration;
    SwapHeldForReturned(in, back, own, subIntervals, ntr, take, returned);
    const double left = input[0][own] - take;
    for (int tr = 1; tr <= ntr; ++tr) {
        const auto t = static_cast<std::size_t>(tr);
        input[t][own] = WeightedMean(input[t][own], back[t][own], left, returned);
    }
    input[0][own] = left + returned;
}

void routingclass::TakeAbstractions(int year, int month, int day, int hour, int minute, int j, int count)
{
    auto& in = *flows.subInput;
    auto& input = *flows.input;
    const auto own = static_cast<std::size_t>(setup.position);
    const int ntr = setup.tracerCount;
    abstractedTotal = 0.0;
    std::fill(abstractedMass.begin(), abstractedMass.end(), 0.0);
    // With reservoirs the last one supplies the abstractions: they see its
    // volume less what irrigation takes from it, and the channel's outflow
    // is left to the reservoirs' balance. A lake gives them no more than
    // its balance will find on its cells: the soil model's step may have
    // drained them since the volume they see (the lake's volume clipped at
    // 0 made the difference).
    const int reservoirCount = ReservoirCount();
    const SP_class* supplier = reservoirCount > 0 ? &Reservoir(reservoirCount) : nullptr;
    double available = input[0][own];
    const bool fromLake = supplier != nullptr && supplier->IsLake();
    double lakeRoom = 0.0;  // [mm] what the lake still holds for them
    if (supplier != nullptr) {
        const double areaKm2 = setup.area / setup.areaFactor;
        const double seconds = setup.stepMinutes * 60.0;
        available = M3sToMm((supplier->Current()[0] - reservoirIrrigation) / seconds, areaKm2);
        if (fromLake) {
            const double water =
                supplier->LakeWaterForAbstractions(reservoirIrrigation, seconds, setup.stepsPerModelStep, j, count);
            lakeRoom = M3sToMm(water / seconds, areaKm2);
        }
    }
    for (std::size_t a = 1; a < abstractions.size(); ++a) {
        AL_class& abstraction = *abstractions[a];
        if (abstraction.Mode() == AbstractionMode::InternalWithRuleFromReservoir) continue;
        // The start-up passes (year 0) only fill the channels: a reservoir's
        // start volume gives nothing to its abstractions there.
        double amount = supplier != nullptr && year <= 0
                            ? 0.0
                            : abstraction.CalcAbstraction(abstractedTotal, available, year, month, day, hour,
                                                          &input[0]);
        if (fromLake && amount > lakeRoom) {
            abstractedTotal -= amount - lakeRoom;
            amount = lakeRoom;
        }
        if (fromLake) lakeRoom = std::max(0.0, lakeRoom - amount);
        const double discharge = abstraction.MmToM3s(amount);
        for (int tr = 1; tr <= ntr; ++tr) {
            const auto t = static_cast<std::size_t>(tr);
            tracerScratch[t] = supplier != nullptr ? supplier->Current()[t] : input[t][own];
        }
        if (year > 0 && month > 0) abstraction.AppendOutputRow(year, month, day, hour, minute, discharge, tracerScratch.data());
        const bool leaves =
            abstraction.Mode() != AbstractionMode::Internal && abstraction.Mode() != AbstractionMode::InternalWithRule;
        if (leaves) {
            for (int tr = 1; tr <= ntr; ++tr) {
                const auto t = static_cast<std::size_t>(tr);
                abstractedMass[t] += discharge * setup.stepMinutes * 60.0 * tracerScratch[t];
            }
        }
        if (riverBook != nullptr && year > 0 && month > 0) {
            const double m3 = routing::MmToM3(amount, ReferenceArea());
            if (leaves) {
                riverBook->Add(WaterFlow::kLeft, riverBook->zoneOf[own], m3);
            } else {
                const auto pos = static_cast<std::size_t>(setup.subbasinCount + abstraction.Code());
                riverBook->Move(riverBook->zoneOf[own], riverBook->zoneOf[pos], m3);
                riverBook->pending[pos] = m3;
            }
        }
        if (supplier == nullptr) {
            input[0][own] -= amount;
            for (int s = 1; s <= subIntervals; ++s) in[0][static_cast<std::size_t>(s)][own] -= amount;
        }
        if (abstraction.Mode() == AbstractionMode::Internal || abstraction.Mode() == AbstractionMode::InternalWithRule) {
            const auto pos = static_cast<std::size_t>(setup.subbasinCount + abstraction.Code());
            for (int s = 1; s <= subIntervals; ++s) {
                const auto si = static_cast<std::size_t>(s);
                in[0][si][pos] = discharge;
                for (int tr = 1; tr <= ntr; ++tr) {
                    const auto t = static_cast<std::size_t>(tr);
                    in[t][si][pos] = input[t][own];
                }
            }
            input[0][pos] = discharge;
        }
    }
}

void routingclass::SetRiverflowTable(RiverExchangeRecord* records, int number)
{
    riverflowTable = records;
    stretchNumber = number;
    if (riverflowTable == nullptr || flows.input == nullptr) return;
    ForEachTributarySubbasin([&](int k, int position) {
        RiverExchangeRecord& record = riverflowTable[position];
        record.stretch = stretchNumber;
        record.channel = k;
        record.catchment_area = channels[static_cast<std::size_t>(k)].parameters.area;
        RefreshRiverRecord(k, position, 1.0);
    });
}

void routingclass::UpdateRiverflowTable()
{
    if (riverflowTable == nullptr || flows.input == nullptr) return;
    ForEachTributarySubbasin(
        [&](int k, int position) { RefreshRiverRecord(k, position, static_cast<double>(setup.callsPerModelStep)); });
}

void routingclass::RefreshRiverRecord(int k, int position, double depthFactor)
{
    const auto& input = *flows.input;
    const auto p = static_cast<std::size_t>(position);
    const Channel& channel = channels[static_cast<std::size_t>(k)];
    RiverExchangeRecord& record = riverflowTable[position];
    const int tracers = std::min(setup.tracerCount, RiverExchangeRecord::kFlowEntries - 1);
    // The water is a depth per model step; a tracer's entry is the value of
    // that water, whatever the number of routing steps.
    record.flow_mm[0] = depthFactor * input[0][p];
    for (int tr = 1; tr <= tracers; ++tr) record.flow_mm[tr] = input[static_cast<std::size_t>(tr)][p];
    record.withdrawal = 0.0;
    record.withdrawal_mean = 0.0;
    record.flowm3s = MmToM3s(input[0][p], channel.parameters.area);
    const int row = WQTableIndex(k, input[0][p]);
    record.speed = channel.table.v[static_cast<std::size_t>(row)];
}
