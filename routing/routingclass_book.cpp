#include "routing/routingclass.h"

#include "routing/routing_kernels.h"

// The stretch's side of the rivers' book (routing/river_book.h). Depths at a
// flow position are mm per routing step summed over the sub-intervals like
// the channel takes them; a channel's share turns them into mm over the
// stretch's reference area, as the channel's contribution does.

double routingclass::PositionM3PerMm(const Channel& channel, int p) const
{
    const double m3 = routing::MmToM3(1.0, ReferenceArea());
    switch (channel.kind) {
    case ChannelKind::Tributary:
        return m3 * channel.areaShare / flows.factors[p];
    case ChannelKind::TributarySum:
        return m3 * setup.areaFactor / flows.cells[setup.position] * flows.cells[p] / flows.factors[p];
    case ChannelKind::Inflow:
        return m3 * ChannelShare(channel);
    }
    return 0.0;
}

namespace {

double SumOfSubIntervals(const std::vector<std::vector<std::vector<double>>>& in, int p, int S)
{
    double sum = 0.0;
    for (int s = 1; s <= S; ++s) sum += in[0][static_cast<std::size_t>(s)][static_cast<std::size_t>(p)];
    return sum / S;
}

}  // namespace

void routingclass::BookRunoff() const
{
    const auto& in = *flows.subInput;
    const RiverBook& b = *riverBook;
    const int own = setup.position;
    const auto zone = [&](int p) { return b.zoneOf[static_cast<std::size_t>(p)]; };
    // The own runoff joins the stretch's outflow by its area share; a
    // subbasin no stretch routes hands its runoff to the channel that takes it.
    b.Add(b.runoffFlow, zone(own), SumOfSubIntervals(in, own, subIntervals) * ownAreaShare *
                                       routing::MmToM3(1.0, ReferenceArea()));
    for (std::size_t k = 1; k < channels.size(); ++k) {
        const Channel& channel = channels[k];
        if (channel.kind == ChannelKind::Inflow) continue;
        const auto runoff = [&](int p) {
            if (p != own && b.routed[static_cast<std::size_t>(p)] != 0) return;
            b.Add(b.runoffFlow, zone(p), SumOfSubIntervals(in, p, subIntervals) * PositionM3PerMm(channel, p));
        };
        for (const int member : channel.memberPositions) runoff(member);
        runoff(channel.position);
    }
}

void routingclass::BookChannelTake(const Channel& channel, int /*k*/) const
{
    const auto& in = *flows.subInput;
    RiverBook& b = *riverBook;
    const int own = b.zoneOf[static_cast<std::size_t>(setup.position)];
    const auto zone = [&](int p) { return b.zoneOf[static_cast<std::size_t>(p)]; };
    if (channel.kind == ChannelKind::Inflow) {
        const std::size_t i = static_cast<std::size_t>(channel.position);
        const InflowRecord& inflow =
            inflows[static_cast<std::size_t>(&channel - &channels[0] - setup.tributaries - setup.tributarySums)];
        if (inflow.mode == InflowMode::Internal) {
            // The abstraction booked the move when it put the water here.
            b.pending[i] = 0.0;
            return;
        }
        b.Add(WaterFlow::kEntered, own,
              SumOfSubIntervals(in, channel.position, subIntervals) * PositionM3PerMm(channel, channel.position));
        return;
    }
    const auto take = [&](int p, double weightArea) {
        const double perMm = PositionM3PerMm(channel, p);
        const double simulated = SumOfSubIntervals(in, p, subIntervals);
        double observed = simulated;
        // An observed flow replaces the simulated one: the difference enters or leaves.
        if ((channel.kind == ChannelKind::Tributary && p <= setup.subbasinCount &&
             ObservedFlow(p, channel.parameters.area, observed)) ||
            (channel.kind == ChannelKind::TributarySum && ObservedFlow(p, weightArea, observed))) {
            b.EnterOrLeave(zone(p), (observed - simulated) * perMm);
        }
        b.Move(zone(p), own, observed * perMm);
    };
    for (const int member : channel.memberPositions) take(member, flows.cells[member] / flows.factors[member] * flows.cells[0]);
    take(channel.position, flows.cells[channel.position] / flows.factors[channel.position] * flows.cells[0]);
}

void routingclass::HoldRiverWater() const
{
    if (riverBook == nullptr || flows.lines == nullptr) return;
    const RiverBook& b = *riverBook;
    const int own = b.zoneOf[static_cast<std::size_t>(setup.position)];
    double mm = 0.0;
    for (std::size_t k = 1; k < channels.size(); ++k) {
        mm += ChannelContent(static_cast<int>(k)) / subIntervals * ChannelShare(channels[k]);
    }
    double m3 = routing::MmToM3(mm, ReferenceArea());
    for (int r = 1; r <= ReservoirCount(); ++r) m3 += Reservoir(r).Current()[0] - Reservoir(r).Owed();
    for (std::size_t k = 1; k < channels.size(); ++k) {
        if (channels[k].kind == ChannelKind::Inflow) m3 += b.pending[static_cast<std::size_t>(channels[k].position)];
    }
    b.book->HoldZoneM3(own, m3);
}
