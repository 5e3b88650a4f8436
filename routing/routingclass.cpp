/*
 * Carries water and tracers through the channels that feed one river stretch, then passes the sum
 * on to abstractions and reservoirs at its outlet. RouteStep relies on BuildWQTable,
 * CheckSubbasinArea, AllocFlowArrays and InitChannelStorages having run, because they set the
 * delay tables, area shares, shared arrays and starting water. Within a step, channelInflow takes
 * one channel's flow into RouteCascade and brings its outflow back, and localInflow gathers these
 * outflows. In both, row 0 is water, later rows are tracer concentrations, and sub-intervals count
 * from 1.
 */
#include "routing/routingclass.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "frame/c_file.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "frame/model_settings.h"
#include "frame/string_helpers.h"

namespace {

// Observed values at or below this are missing.
constexpr double kNoData = -9999.0;

}  // namespace

// The lists get one slot more than asked for because numbers start at 1. With 2 tributaries, 1 sum
// and 1 inflow, channels has 5 slots and the numbers 1 to 4 are valid. Abstractions are created
// and initialized here, while reservoir slots stay null until ReadReservoir fills them.
routingclass::routingclass(const StretchSetup& stretch) : setup(stretch)
{
    // Channel numbers run through the tributaries, then the sums, then the inflows.
    // AllocFlowArrays and SetAblaufModus subtract these counts to get back to a list's own
    // numbering, so the order must hold.
    const int count = setup.tributaries + setup.tributarySums + setup.inflows;
    channels.resize(static_cast<std::size_t>(count) + 1);
    inflows.resize(static_cast<std::size_t>(setup.inflows) + 1);
    reservoirs.resize(static_cast<std::size_t>(std::max(setup.reservoirs, 0)) + 1);
    subIntervals = std::max(setup.subIntervals, 1);
    abstractions.resize(static_cast<std::size_t>(std::max(setup.abstractions, 0)) + 1);
    AbstractionContext context;
    context.log = setup.log;
    context.tracerCount = setup.tracerCount;
    context.tracerNames = setup.tracerNames;
    context.subbasinCode = setup.code;
    context.area = setup.area;
    context.areaFactor = setup.areaFactor;
    context.stepMinutes = setup.stepMinutes;
    context.outputDirectory = setup.outputDirectory;
    context.controlFileName = setup.reservoirContext.controlFileName;
    for (std::size_t a = 1; a < abstractions.size(); ++a) {
        abstractions[a] = std::make_unique<AL_class>();
        abstractions[a]->Initialize(context);
    }
}

// Channel 1 has to be built first, since it sets the subIntervals that the whole stretch shares
// and sizes localInflow by it. The storages of a channel are sized by its own bounds, but the
// routing loops run over the shared count, so the bounds of later channels must not have fewer
// sub-intervals than those of channel 1.
int routingclass::BuildWQTable(int number, ChannelKind kind, int code, const std::vector<int>& members,
                               const routing::ChannelValues& values, const routing::TableBounds& bounds,
                               bool divideByAreaFactor)
{
    Channel& channel = channels.at(static_cast<std::size_t>(number));
    channel.kind = kind;
    channel.code = code;
    // Members matter for a sum of tributaries only; for the other kinds the list is dropped, so
    // loops over members do nothing there.
    channel.members = kind == ChannelKind::TributarySum ? members : std::vector<int>{};
    channel.parameters = routing::ChannelParametersOf(values);
    channel.bounds = bounds;
    if (number == 1) {
        subIntervals = bounds.subIntervals;
        localInflow.assign(static_cast<std::size_t>(setup.tracerCount) + 1,
                           std::vector<double>(static_cast<std::size_t>(subIntervals) + 1, 0.0));
    }
    channel.table = routing::BuildWQTable(channel.parameters, bounds, setup.stepMinutes,
                                          divideByAreaFactor ? setup.areaFactor : 1.0);
    if (!channel.table.delayInRange) {
        const char* word = kind == ChannelKind::Inflow ? "ZL " : kind == ChannelKind::TributarySum ? "SUMTRIB " : "OL ";
        fatal(setup.log, err::kControlValue, "TG ", setup.code, ": the channel of ", word, code,
              " in [routing_model] of ", setup.reservoirContext.controlFileName, " has travel times of ", channel.table.t[1], " h at the smallest and ",
              channel.table.t[static_cast<std::size_t>(channel.table.rows)],
              " h at the largest discharge, more than a delay line can hold (at most ", routing::kMostStorageElements,
              " sub-intervals of ", setup.stepMinutes, " min / ", bounds.subIntervals,
              "); check its length, slope, widths and Manning coefficients");
    }
    AllocateChannelStorages(channel);
    // RouteCascade uses a factor K as the part of the old outflow that lives on: new outflow = old
    // outflow * K + inflow * (1 - K).
    channel.kMainFactor = routing::StorageFactor(channel.parameters.kMain, setup.stepMinutes);
    channel.kFloodFactor = routing::StorageFactor(channel.parameters.kFlood, setup.stepMinutes);
    return channel.table.storageElements;
}

void routingclass::AllocateChannelStorages(Channel& channel) const
{
    const auto lines = static_cast<std::size_t>(channel.table.subChannels) + 2;
    channel.outflow.assign(lines, std::vector<double>(static_cast<std::size_t>(channel.bounds.subIntervals) + 2, 0.0));
    channel.floodOutflow = channel.outflow;
    channel.floodShareUsed.assign(lines, 0.0);
    channel.lineEnd.assign(lines, 0);
}

AbstractionMode routingclass::SetAblaufModus(int number, int code, const std::string& text, std::size_t& at)
{
    // Abstractions are numbered on behind the channels. With 2 tributaries, 1 sum and 1 inflow,
    // number 5 is abstraction 1. A number outside the list makes at() throw.
    const int a = number - setup.tributaries - setup.tributarySums - setup.inflows;
    AL_class& abstraction = *abstractions.at(static_cast<std::size_t>(a));
    // BuildWQTable sizes localInflow with channel 1. Where that has not happened, as in a stretch
    // without channels, it is sized here with the current subIntervals.
    if (localInflow.empty()) {
        localInflow.assign(static_cast<std::size_t>(setup.tracerCount) + 1,
                           std::vector<double>(static_cast<std::size_t>(subIntervals) + 1, 0.0));
    }
    return abstraction.ReadAbstractionMode(code, text, at, setup.start);
}

int routingclass::FirstTributaryPosition() const
{
    // Tributaries come first in the numbering, so an inflow in slot 1 means the stretch has
    // neither tributary nor sum. Before AllocFlowArrays there are no positions to look up, and the
    // answer is 0 as well.
    if (channels.size() < 2 || channels[1].kind == ChannelKind::Inflow || flows.positionOf == nullptr) return 0;
    return flows.positionOf[channels[1].code];
}

void routingclass::FlushOutputFiles()
{
    for (std::size_t a = 1; a < abstractions.size(); ++a) abstractions[a]->FlushOutput(1);
}

// The caller's count is the lower limit of the result, so calls can be chained over several
// stretches to find the largest delay of them.
int routingclass::GetMaxDelay(int count) const
{
    int largest = count;
    for (std::size_t k = 1; k < channels.size(); ++k) largest = std::max(largest, channels[k].table.storageElements);
    return largest;
}

int routingclass::WQTableIndex(int number, double flowMm) const
{
    return routing::WQTableIndex(channels.at(static_cast<std::size_t>(number)).table, flowMm, setup.stepMinutes);
}

// Works out which part of the stretch's area each channel and the stretch itself drain, then
// brings the area from the settings in line with the grid. The cells of a tributary must already
// include what lies upstream of it, so upstream stretches have to be handled before this one.
void routingclass::CheckSubbasinArea(std::vector<double>& cells, std::vector<double>& factors, const int* positionOf)
{
    const auto amount = [&](int code) { return cells[static_cast<std::size_t>(positionOf[code])]; };
    std::vector<double> channelAmounts(channels.size(), 0.0);
    for (std::size_t k = 1; k < channels.size(); ++k) {
        const Channel& channel = channels[k];
        switch (channel.kind) {
        case ChannelKind::Tributary:
            // A tributary that carries the stretch's own code adds nothing, because those cells
            // already enter as cells[own].
            channelAmounts[k] = channel.code == setup.code ? 0.0 : amount(channel.code);
            break;
        case ChannelKind::TributarySum:
            channelAmounts[k] = amount(channel.code);
            // A sum stands for its own code plus its members, so the cells of both are added.
            for (const int member : channel.members) channelAmounts[k] += amount(member);
            break;
        case ChannelKind::Inflow:
            break;
        }
    }
    const auto own = static_cast<std::size_t>(setup.position);
    const routing::AreaShares shares = routing::ChannelAreaShares(cells[own], channelAmounts, setup.areaFactor);
    ownAreaShare = shares.shares[0];
    for (std::size_t k = 1; k < channels.size(); ++k) channels[k].areaShare = shares.shares[k];
    // From here on cells[own] is the total with the tributaries, which is what a downstream
    // stretch reads through amount(). ChannelShare and ChannelContribution also divide by this
    // total.
    cells[own] = shares.total;
    factors[own] = setup.areaFactor;

    const double unit = cells[0];
    const double gridArea = shares.total * unit;  // [km2]
    // Without a cell size in cells[0] the grid gives no area to compare, and the area from the
    // settings stays.
    if (unit > 0.0 && routing::AreaDiffers(setup.area, gridArea)) {
        if (setup.log != nullptr) {
            *setup.log << "INFO: Basin " << setup.code << ": area in contr.file: " << setup.area << " <-> zone-grid "
                       << gridArea << " (adjusted to the latter)" << kEndEntry;
        }
        // The abstractions need the old and the new area, so they are rescaled before setup.area
        // is overwritten.
        for (std::size_t a = 1; a < abstractions.size(); ++a) abstractions[a]->RescaleArea(setup.area, gridArea);
        setup.area = gridArea;
    }
}

// Binds the arrays shared with the other stretches and sizes the work buffers, so that RouteStep
// can reuse them. The tables from BuildWQTable must exist, because the length of a delay line
// follows from their largest delay.
void routingclass::AllocFlowArrays(const RoutingFlows& arrays)
{
    flows = arrays;
    const auto tracers = static_cast<std::size_t>(setup.tracerCount) + 1;
    const auto subs = static_cast<std::size_t>(subIntervals) + 1;
    channelInflow.assign(tracers, std::vector<double>(subs, 0.0));
    mixWeights.assign(subs, 0.0);
    tracerScratch.assign(tracers, 0.0);
    int mostDelayed = 0;
    // A shrinking delay displaces as many cells as it loses sub-intervals, so the largest delay of
    // the channels is enough room for FoldDisplacedWater.
    for (std::size_t k = 1; k < channels.size(); ++k) mostDelayed = std::max(mostDelayed, channels[k].table.maxDelta);
    displaced.assign(tracers, std::vector<double>(static_cast<std::size_t>(mostDelayed) + 1, 0.0));
    reservoirInflowScratch.assign(tracers, 0.0);
    abstractedMass.assign(tracers, 0.0);
    decayedDepth.assign(tracers, 0.0);
    if (localInflow.size() != tracers) localInflow.assign(tracers, std::vector<double>(subs, 0.0));

    // The inflows' start values enter the input.
    for (std::size_t k = 1; k < channels.size(); ++k) {
        const Channel& channel = channels[k];
        if (channel.kind != ChannelKind::Inflow) continue;
        // Inflow channels lie behind the tributaries and sums, so with 2 tributaries and 1 sum,
        // channel 4 is inflow 1.
        const InflowRecord& inflow = inflows[k - static_cast<std::size_t>(setup.tributaries + setup.tributarySums)];
        // Positions up to subbasinCount belong to subbasins, and the internal inflows follow them,
        // ordered by code. With 10 subbasins, the inflow with code 3 has position 13.
        const auto p = static_cast<std::size_t>(setup.subbasinCount + channel.code);
        // The start flow is converted from m3/s to mm over the channel's area, while tracer values
        // go in as they are. This has to come before FillLine, which copies the input into the
        // lines.
        if (inflow.startValues.empty()) continue;
        (*flows.input)[0][p] = M3sToMm(inflow.startValues[0], channel.parameters.area);
        for (int tr = 1; tr <= setup.tracerCount; ++tr) {
            (*flows.input)[static_cast<std::size_t>(tr)][p] = inflow.startValues[static_cast<std::size_t>(tr)];
        }
    }

    for (std::size_t k = 1; k < channels.size(); ++k) {
        Channel& channel = channels[k];
        // Room for every block at the largest delay of the table.
        const int largest = *std::max_element(channel.table.delta.begin(), channel.table.delta.end());
        // Moving a block reads S cells beyond its end, hence the extra subIntervals, and index 0
        // is unused, hence the 1. With 2 sub-channels, 4 sub-intervals and a largest delay of 3, a
        // block has 7 cells and the size is 2 * 7 + 4 + 1 = 19; the last read is at 14 + 4 = 18.
        const auto size = static_cast<std::size_t>(channel.table.subChannels * (subIntervals + std::max(largest, 0)) +
                                                   subIntervals + 1);
        channel.storedConcentration.assign(
            tracers, std::vector<std::vector<double>>(channel.outflow.size(), std::vector<double>(subs + 1, 0.0)));
        channel.memberPositions.clear();
        if (channel.kind == ChannelKind::Inflow) {
            channel.position = setup.subbasinCount + channel.code;
        } else {
            channel.position = flows.positionOf[channel.code];
            for (const int member : channel.members) {
                channel.memberPositions.push_back(flows.positionOf[member]);
                FillLine(channel.memberPositions.back(), size);
            }
        }
        FillLine(channel.position, size);
    }
}

// Fills a whole line with the current input, as if that flow and those concentrations had been
// running for a long time. The first step then finds water in the delay instead of an empty
// channel.
void routingclass::FillLine(int position, std::size_t size)
{
    const auto p = static_cast<std::size_t>(position);
    for (int tr = 0; tr <= setup.tracerCount; ++tr) {
        const auto t = static_cast<std::size_t>(tr);
        double value = (*flows.input)[t][p];
        // An observation replaces the water of a subbasin only; tracers and internal inflows keep
        // their input. ObservedFlow leaves value alone when it finds nothing, so its result need
        // not be checked.
        if (tr == 0 && position <= setup.subbasinCount) {
            const double area = flows.cells[position] / flows.factors[position] * flows.cells[0];
            ObservedFlow(position, area, value);
        }
        std::vector<double>& line = (*flows.lines)[t][p];
        line.assign(size, value);
        line[0] = 0.0;
    }
}

// Writes to flow only when it returns true. Callers rely on this and pass in the simulated value
// as the fallback.
bool routingclass::ObservedFlow(int position, double areaKm2, double& flow) const
{
    if (setup.observedMode <= 0 || flows.observedRow == nullptr || flows.observedColumns == nullptr) return false;
    const int column = (*flows.observedColumns)[static_cast<std::size_t>(position)];
    // Column 0 or less means that the position has no gauge, and a column beyond the row counts as
    // missing.
    if (column <= 0 || static_cast<std::size_t>(column) >= flows.observedRow->size()) return false;
    const double value = (*flows.observedRow)[static_cast<std::size_t>(column)];
    // Written as a negated comparison so that NaN is also taken as missing.
    if (!(value > kNoData)) return false;
    // Only mode 2 converts from m3/s, using the area given; other positive modes take the value as
    // mm already.
    flow = setup.observedMode == 2 ? M3sToMm(value, areaKm2) : value;
    return true;
}

// Starts the channels in a steady state: the storages release the input flow and hold the input
// concentrations, and the flood plain is empty. It needs the positions and arrays of
// AllocFlowArrays and must run before the first RouteStep, which reads lineEnd to see how the
// delay changed.
void routingclass::InitChannelStorages()
{
    const std::vector<double>& water = (*flows.input)[0];
    for (std::size_t k = 1; k < channels.size(); ++k) {
        Channel& channel = channels[k];
        const double flow = water[static_cast<std::size_t>(channel.position)];
        const int row = WQTableIndex(static_cast<int>(k), flow);
        const int length = subIntervals + channel.table.maxDelta;
        for (int m = 1; m <= channel.table.subChannels; ++m) {
            const auto mm = static_cast<std::size_t>(m);
            std::fill(channel.outflow[mm].begin() + 1, channel.outflow[mm].begin() + subIntervals + 1, flow);
            std::fill(channel.floodOutflow[mm].begin(), channel.floodOutflow[mm].end(), 0.0);
            channel.floodShareUsed[mm] = 0.0;
            // The end of the water in the block of sub-channel m. With 4 sub-intervals, a largest
            // delay of 3 and a current delay of 2, blocks are 7 cells long and block 2 ends at 4 +
            // 7 + 2 = 13. Its first 4 cells, 8 to 11, count as already passed to the storages, so
            // cells 12 and 13 hold the delayed water.
            channel.lineEnd[mm] = subIntervals + length * (m - 1) + channel.table.delta[static_cast<std::size_t>(row)];
            for (int tr = 1; tr <= setup.tracerCount; ++tr) {
                const auto t = static_cast<std::size_t>(tr);
                std::vector<double>& stored = channel.storedConcentration[t][mm];
                std::fill(stored.begin() + 1, stored.begin() + subIntervals + 1,
                          (*flows.input)[t][static_cast<std::size_t>(channel.position)]);
            }
        }
    }
}

// Takes the largest travel time in row 1 of the tables, the row of the smallest discharge. The
// hours are cut, not rounded: 7.9 h counts as 7.
int routingclass::FirstRowTravelHours() const
{
    int largest = 0;
    for (std::size_t k = 1; k < channels.size(); ++k) {
        const routing::WQTable& table = channels[k].table;
        if (table.t.size() > 1) largest = std::max(largest, static_cast<int>(table.t[1]));
    }
    return largest;
}

// One routing step for the stretch. The channels are added one after the other to localInflow,
// which starts with the stretch's own runoff; then outlet irrigation, abstractions and reservoirs
// work on the collected outflow in this order. A call with year or month 0 still routes, but skips
// the water book, and with month 0 irrigation and the river record as well.
void routingclass::RouteStep(int year, int month, int day, int hour, int minute, int j, int count)
{
    auto& in = *flows.subInput;
    const int S = subIntervals;
    const int ntr = setup.tracerCount;
    const auto own = static_cast<std::size_t>(setup.position);

    const bool booking = riverBook != nullptr && year > 0 && month > 0;
    if (booking) BookRunoff();
    reservoirIrrigation = ReservoirIrrigationVolume(month, j);
    if (irrigation.surfaceWater != nullptr && month > 0) WithdrawIrrigationFromTributaries();

    // The stretch's own runoff.
    for (int s = 1; s <= S; ++s) {
        const auto si = static_cast<std::size_t>(s);
        // Water depths are scaled to the stretch's full area so that they can be added up.
        // Concentrations do not depend on the area and are copied unscaled.
        localInflow[0][si] = in[0][si][own] * ownAreaShare;
        for (int tr = 1; tr <= ntr; ++tr) {
            const auto t = static_cast<std::size_t>(tr);
            localInflow[t][si] = in[t][si][own];
        }
    }

    for (std::size_t k = 1; k < channels.size(); ++k) {
        Channel& channel = channels[k];
        const auto c = static_cast<std::size_t>(channel.position);

        if (riverflowTable != nullptr && month > 0 && channel.kind != ChannelKind::Inflow) {
            // The exchange and its booking work on the separate flows of the members and of
            // position c. They must come before MixTributarySum, which overwrites position c with
            // the mixture.
            for (const int member : channel.memberPositions) ExchangeWithRiverRecord(member, j);
            ExchangeWithRiverRecord(channel.position, j);
            if (booking) {
                // The river water the soil takes is given in the subbasin of the record.
                for (const int member : channel.memberPositions) {
                    riverBook->Add(WaterFlow::kGiven, riverBook->zoneOf[static_cast<std::size_t>(member)],
                                   riverflowTable[member].withdrawal * PositionM3PerMm(channel, member));
                }
                riverBook->Add(WaterFlow::kGiven, riverBook->zoneOf[c],
                               riverflowTable[channel.position].withdrawal * PositionM3PerMm(channel, channel.position));
            }
        }
        if (booking && channel.kind != ChannelKind::Inflow) BookChannelTake(channel, static_cast<int>(k));

        // A sum of tributaries: their flows mixed into position c.
        if (channel.kind == ChannelKind::TributarySum) MixTributarySum(channel);

        if (channel.kind == ChannelKind::Inflow) {
            // The input of an internal inflow has to be converted before it is booked and routed,
            // so its booking comes later than that of the other kinds.
            ConvertInternalInflow(static_cast<int>(k));
            if (booking) BookChannelTake(channel, static_cast<int>(k));
        }

        // The channel's inflow, observed where it replaces the simulated one.
        for (int tr = 0; tr <= ntr; ++tr) {
            const auto t = static_cast<std::size_t>(tr);
            for (int s = 1; s <= S; ++s) {
                const auto si = static_cast<std::size_t>(s);
                channelInflow[t][si] = in[t][si][c];
            }
        }
        // Sums are left out here because MixTributarySum has already put in the observations of
        // their members. One observed value holds for the whole step, so each sub-interval gets
        // the same flow; the tracers stay simulated.
        double observed = 0.0;
        if (channel.kind == ChannelKind::Tributary && channel.position <= setup.subbasinCount &&
            ObservedFlow(channel.position, channel.parameters.area, observed)) {
            for (int s = 1; s <= S; ++s) channelInflow[0][static_cast<std::size_t>(s)] = observed;
        }

        const auto flag = flows.connectionFlags != nullptr ? flows.connectionFlags->find(channel.position)
                                                           : ConnectionFlagMap::const_iterator{};
        const bool bypass =
            flows.connectionFlags != nullptr && flag != flows.connectionFlags->end() && flag->second != 0;
        // A flagged position is not routed: channelInflow stays as it is and becomes the outflow
        // without delay. The first cells of its line still receive the step's input.
        if (bypass) {
            for (int tr = 0; tr <= ntr; ++tr) {
                const auto t = static_cast<std::size_t>(tr);
                std::vector<double>& line = (*flows.lines)[t][c];
                for (int s = 1; s <= S; ++s) line[static_cast<std::size_t>(s)] = in[t][static_cast<std::size_t>(s)][c];
            }
        } else {
            RouteCascade(channel, static_cast<int>(k));
        }

        // The channel's outflow joins the stretch's inflow.
        for (int s = 1; s <= S; ++s) {
            const auto si = static_cast<std::size_t>(s);
            // The contribution is the channel's outflow as a depth over the stretch. Tracers are
            // mixed before the water is added, because the mean needs the old water as its weight:
            // 2 mm at 10 joined by 1 mm at 40 gives (20 + 40) / 3 = 20.
            const double a = ChannelContribution(channel, s);
            for (int tr = 1; tr <= ntr; ++tr) {
                const auto t = static_cast<std::size_t>(tr);
                localInflow[t][si] = WeightedMean(localInflow[t][si], channelInflow[t][si], localInflow[0][si], a);
            }
            localInflow[0][si] += a;
        }
    }

    // Puts the sum into the input at the stretch's position, which the steps below read and
    // change, so it has to come first.
    CollectStretchOutflow();

    if (irrigation.surfaceWater != nullptr && month > 0) IrrigationAtOutlet();
    if (abstractions.size() > 1) TakeAbstractions(year, month, day, hour, minute, j, count);
    RouteReservoirs(year, month, day, hour, minute, j, count);
    // A stretch whose release no channel takes is an outlet.
    if (booking && riverBook->taken[own] == 0) {
        riverBook->Add(WaterFlow::kLeft, riverBook->zoneOf[own], routing::MmToM3((*flows.input)[0][own], ReferenceArea()));
    }
}

// Mixes flows by area and tracers by water. Areas of 100 and 300 with 2 mm and 1 mm give 500 / 400
// = 1.25 mm, and concentrations of 10 and 20 give (200 * 10 + 300 * 20) / 500 = 16. The result
// replaces the input at position c.
void routingclass::MixTributarySum(const Channel& channel)
{
    auto& in = *flows.subInput;
    const int S = subIntervals;
    const int ntr = setup.tracerCount;
    const auto c = static_cast<std::size_t>(channel.position);
    for (int s = 1; s <= S; ++s) {
        const auto si = static_cast<std::size_t>(s);
        double weights = 0.0;
        double flow = 0.0;
        std::fill(tracerScratch.begin(), tracerScratch.end(), 0.0);
        const std::size_t members = channel.memberPositions.size();
        for (std::size_t i = 0; i <= members; ++i) {
            // The channel's own position takes part as the last member. It is read here before the
            // mixture is written over it below.
            const int p = i < members ? channel.memberPositions[i] : channel.position;
            const auto pp = static_cast<std::size_t>(p);
            const double w = flows.cells[p] / flows.factors[p];
            double x = in[0][si][pp];
            ObservedFlow(p, w * flows.cells[0], x);
            weights += w;
            flow += w * x;
            for (int tr = 1; tr <= ntr; ++tr) {
                const auto t = static_cast<std::size_t>(tr);
                tracerScratch[t] += w * x * in[t][si][pp];
            }
        }
        // Kept for ChannelContribution, which needs the summed area to turn the mixed depth back
        // into a depth over the stretch.
        mixWeights[si] = weights;
        in[0][si][c] = weights > 0.0 ? flow / weights : 0.0;
        for (int tr = 1; tr <= ntr; ++tr) {
            const auto t = static_cast<std::size_t>(tr);
            in[t][si][c] = flow != 0.0 ? tracerScratch[t] / flow : 0.0;
        }
    }
}

// Writes localInflow back to the stretch's position, once per sub-interval and once as the step's
// mean. Index 0 of localInflow serves as the accumulator and is cleared first.
void routingclass::CollectStretchOutflow()
{
    auto& in = *flows.subInput;
    auto& input = *flows.input;
    const int S = subIntervals;
    const int ntr = setup.tracerCount;
    const auto own = static_cast<std::size_t>(setup.position);

    // The stretch's outflow per sub-interval and its mean.
    for (int tr = 0; tr <= ntr; ++tr) localInflow[static_cast<std::size_t>(tr)][0] = 0.0;
    for (int s = 1; s <= S; ++s) {
        const auto si = static_cast<std::size_t>(s);
        for (int tr = 0; tr <= ntr; ++tr) {
            const auto t = static_cast<std::size_t>(tr);
            in[t][si][own] = localInflow[t][si];
        }
        localInflow[0][0] += localInflow[0][si];
    }
    // The mean concentration is weighted by water: flows of 1 and 3 with concentrations 8 and 4
    // give 1/4 * 8 + 3/4 * 4 = 5. With no water the concentrations stay 0 and the division is
    // avoided.
    if (localInflow[0][0] > 0.0) {
        for (int tr = 1; tr <= ntr; ++tr) {
            const auto t = static_cast<std::size_t>(tr);
            for (int s = 1; s <= S; ++s) {
                const auto si = static_cast<std::size_t>(s);
                localInflow[t][0] += localInflow[0][si] / localInflow[0][0] * localInflow[t][si];
            }
        }
    }
    // Water is averaged over the sub-intervals, because each holds a depth per full routing step:
    // 1 and 3 mm in two sub-intervals are 2 mm for the step.
    input[0][own] = localInflow[0][0] / S;
    for (int tr = 1; tr <= ntr; ++tr) {
        const auto t = static_cast<std::size_t>(tr);
        input[t][own] = localInflow[t][0];
    }
}

// Creates the reservoir in its slot and replaces one that is already there, so earlier references
// to that slot must not be used any more. The parameters have to be read before the level and
// volume table is built, and a number outside the list makes at() throw.
SP_class& routingclass::ReadReservoir(int number, int code, const std::string& text, std::size_t position)
{
    auto& slot = reservoirs.at(static_cast<std::size_t>(number));
    slot = std::make_unique<SP_class>();
    ReservoirContext context = setup.reservoirContext;
    context.log = setup.log;
    context.tracerCount = setup.tracerCount;
    context.subbasinCode = setup.code;
    context.subHourly = setup.stepMinutes > 0.0 && setup.stepMinutes < 60.0;
    context.stepMinutes = setup.stepMinutes;
    slot->Initialize(context);
    slot->ReadReservoirParams(code, text, position);
    slot->BuildLevelVolumeTable();
    slot->WriteOutputHeader();
    // A lake's storage is collected only when grids are read; in both cases its volume then starts
    // from StoredVolume.
    if (slot->IsLake()) {
        if (context.readGrids) slot->CollectLakeStorage();
        slot->SetLakeVolume(slot->StoredVolume());
    }
    return *slot;
}

// Builds the list that RouteReservoirs hands to the reservoirs and turns the replaced codes into
// positions in it. The codes of the abstractions must have been read by then. The pointers are
// borrowed; the abstractions vector remains the owner.
void routingclass::LinkAbstractionsToReservoirs()
{
    abstractionList.assign(abstractions.size(), nullptr);
    for (std::size_t a = 1; a < abstractions.size(); ++a) abstractionList[a] = abstractions[a].get();
    for (std::size_t a = 1; a < abstractions.size(); ++a) {
        AL_class& file = *abstractions[a];
        if (file.Mode() != AbstractionMode::InternalFromFileFromReservoir) continue;
        std::vector<int> numbers;
        // With abstraction codes 7, 12 and 30, the replaced codes 30 and 0 become the numbers 3
        // and 0. Zero is kept as it is, a code without an abstraction is dropped, and the first
        // match wins if a code occurs twice.
        for (const int replacedCode : file.Replaced()) {
            if (replacedCode == 0) {
                numbers.push_back(0);
                continue;
            }
            for (std::size_t b = 1; b < abstractions.size(); ++b) {
                if (abstractions[b]->Code() == replacedCode) {
                    numbers.push_back(static_cast<int>(b));
                    break;
                }
            }
        }
        file.SetReplaced(std::move(numbers));
    }
}

// The reservoirs lie in a row: each takes its inflow from input at the stretch's position and
// writes its release back there, so the next one receives it. After the loop that place holds the
// release of the last reservoir.
void routingclass::RouteReservoirs(int year, int month, int day, int hour, int minute, int j, int count)
{
    const int reservoirCount = ReservoirCount();
    if (reservoirCount < 1) return;
    auto& in = *flows.subInput;
    auto& input = *flows.input;
    const int ntr = setup.tracerCount;
    const auto own = static_cast<std::size_t>(setup.position);
    const double areaKm2 = setup.area / setup.areaFactor;
    const double seconds = setup.stepMinutes * 60.0;
    const bool irrigationExchange = irrigation.surfaceWater != nullptr && flows.maxIrrigFromReservoirs != nullptr;
    const double subbasinKm2 = irrigationExchange ? irrigation.surfaceWater[setup.position].areaShare *
                                                        irrigation.surfaceWater[0].areaShare
                                                  : 0.0;
    for (int p = 1; p <= reservoirCount; ++p) {
        SP_class& reservoir = Reservoir(p);
        const double inflow = MmToM3s(input[0][own], areaKm2);
        // From here to the end of the loop body this volume hides the member of the same name, so
        // whatever is needed from the member has to be read above the loop.
        double irrigation = 0.0;
        double abstraction = 0.0;
        // Irrigation and abstraction are taken from the last reservoir only, so that several
        // reservoirs in a row do not lose the same water more than once. Both are volumes in m3: a
        // flow in m3/s times the seconds of the step.
        if (p == reservoirCount && year > 0 && month > 0) {
            irrigation = reservoirIrrigation;
            abstraction = MmToM3s(abstractedTotal, areaKm2) * seconds;
            if (riverBook != nullptr) riverBook->Add(WaterFlow::kGiven, riverBook->zoneOf[own], irrigation);
        }
        for (int tr = 1; tr <= ntr; ++tr) {
            const auto t = static_cast<std::size_t>(tr);
            reservoirInflowScratch[t] = input[t][own];
        }
        reservoir.Serve(&abstractionList, flows.lines != nullptr ? &(*flows.lines)[0] : nullptr);
        reservoir.LakeBalanceStep(inflow, reservoirInflowScratch, setup.stepMinutes, irrigation, abstraction, year,
                                  month, day, hour, minute, setup.stepsPerModelStep, j, count);
        if (riverBook != nullptr && year > 0 && month > 0 && reservoir.IsLake()) {
            // The soil model moves a lake's water on its cells (its input,
            // evaporation and exchange with the ground) and books it there;
            // the lake receives or gives what the soil model's step left.
            const double exchange = reservoir.LakeExchange();
            riverBook->Add(exchange >= 0.0 ? WaterFlow::kReceived : WaterFlow::kGiven, riverBook->zoneOf[own],
                           std::fabs(exchange));
            // An observed level set by data assimilation enters or leaves.
            riverBook->EnterOrLeave(riverBook->zoneOf[own], reservoir.Assimilated());
        }
        // What the reservoir served feeds the paired internal inflows.
        for (std::size_t a = 1; a < abstractions.size(); ++a) {
            const AL_class& served = *abstractions[a];
            if (served.Mode() != AbstractionMode::InternalWithRuleFromReservoir) continue;
            const auto pos = static_cast<std::size_t>(setup.subbasinCount + served.Code());
            for (int s = 1; s <= subIntervals; ++s) {
                const auto si = static_cast<std::size_t>(s);
                // The served flow is entered in m3/s. Its tracers come from input at the stretch's
                // position, which at this point still holds the reservoir's inflow concentrations;
                // the stored ones are written there further down.
                in[0][si][pos] = served.OutputFlow();
                for (int tr = 1; tr <= ntr; ++tr) {
                    const auto t = static_cast<std::size_t>(tr);
                    in[t][si][pos] = input[t][own];
                }
            }
            input[0][pos] = served.OutputFlow();
            if (riverBook != nullptr && year > 0 && month > 0) {
                const double m3 = served.OutputFlow() * seconds;
                riverBook->Move(riverBook->zoneOf[own], riverBook->zoneOf[pos], m3);
                // Remembers the volume that is under way at the inflow's position, in step with
                // the move booked just before.
                riverBook->pending[pos] = m3;
            }
        }

        // Element 0 is the stored volume and the elements from 1 on are concentrations, as
        // TracerHeld also reads them. The release leaves with the concentrations of the stored
        // water.
        const std::vector<double>& stored = reservoir.Current();
        input[0][own] = M3sToMm(reservoir.Outflow(), areaKm2);
        for (int tr = 1; tr <= ntr; ++tr) {
            const auto t = static_cast<std::size_t>(tr);
            input[t][own] = stored[t];
        }
        for (int tr = 0; tr <= ntr; ++tr) {
            const auto t = static_cast<std::size_t>(tr);
            // A reservoir gives one release per step, so the sub-intervals of the stretch all get
            // the same value.
            for (int s = 1; s <= subIntervals; ++s) in[t][static_cast<std::size_t>(s)][own] = input[t][own];
        }
        if (month > 0) {
            if (p == reservoirCount && flows.maxIrrigFromReservoirs != nullptr) {
                auto& supply = *flows.maxIrrigFromReservoirs;
                // The stored volume is offered as a depth. With irrigation exchange it refers to
                // the subbasin area used there, otherwise to the stretch's area, by way of a flow:
                // 36000 m3 in a step of 3600 s is 10 m3/s.
                supply[0][own] = irrigationExchange ? routing::M3ToMm(stored[0], subbasinKm2)
                                                    : M3sToMm(stored[0] / seconds, areaKm2);
                for (int tr = 1; tr <= ntr; ++tr) {
                    const auto t = static_cast<std::size_t>(tr);
                    supply[t][own] = stored[t];
                }
            }
            reservoir.AppendOutputRow(year, month, day, hour, minute);
        }
    }
}

double routingclass::ReservoirIrrigationVolume(int month, int j) const
{
    // The whole volume is due in the routing step with j = 0; the other steps return 0, so it is
    // not withdrawn again.
    if (irrigation.surfaceWater == nullptr || irrigation.release == nullptr || month <= 0 || j != 0) return 0.0;
    if (ReservoirCount() < 1) return 0.0;
    const double subbasinKm2 =
        irrigation.surfaceWater[setup.position].areaShare * irrigation.surfaceWater[0].areaShare;
    return routing::MmToM3(irrigation.release[setup.position], subbasinKm2);
}

void routingclass::FlushReservoirs()
{
    for (std::size_t p = 1; p < reservoirs.size(); ++p) {
        // A slot stays null until ReadReservoir has filled it.
        if (reservoirs[p]) reservoirs[p]->FlushOutput(1);
    }
}

namespace {

// The water a linear storage of factor K holds per unit of its outflow:
// K/(1-K); 0 for K not below 1.
double HeldPerOutflow(double factor) { return factor < 1.0 ? factor / (1.0 - factor) : 0.0; }

}  // namespace

// Sends channelInflow through the sub-channels and leaves the outflow of the last one in the same
// array. Each sub-channel is a delay line followed by two parallel linear storages, one for the
// main channel and one for the flood plain. The blocks of the sub-channels lie one behind the
// other in one line, and water moves towards the lower indices.
void routingclass::RouteCascade(Channel& channel, int k)
{
    const int S = subIntervals;
    const int ntr = setup.tracerCount;
    const auto c = static_cast<std::size_t>(channel.position);
    auto& lines = *flows.lines;
    std::vector<double>& water = lines[0][c];
    std::vector<std::vector<double>>& cin = channelInflow;
    const int length = S + channel.table.maxDelta;

    // The inflow enters the highest block and leaves from block 1. This order is also needed for
    // the storage: a block may write up to S cells into the start of the next higher one, and
    // those cells are free only after that block has passed them to its storages in this step.
    for (int m = channel.table.subChannels; m >= 1; --m) {
        const auto mm = static_cast<std::size_t>(m);
        const int base = (m - 1) * length;
        // The largest sub-interval decides the row, so one delay holds for the whole step. From
        // the second pass on, cin holds the outflow of the sub-channel before.
        const int row = WQTableIndex(k, MaxOfSubIntervals(cin[0]));
        const int delta = channel.table.delta[static_cast<std::size_t>(row)];
        // First cell for the new inflow, behind the S cells that leave in this step and the delta
        // cells that wait. With base 0, S = 4 and a delay of 3 it is 8.
        const int write = base + S + delta + 1;
        const int end = channel.lineEnd[mm];

        // Compares the new delay with the old one. With S = 4 and base 0, a delay going from 1 to
        // 3 has end 5 and write 8, so the inflow is spread over cells 6 to 11. A delay going from
        // 3 to 1 has end 7 and write 6, so cells 6 and 7 are displaced and folded in.
        if (write == end + 1) {
            // The delay stays: the inflow follows the water in the line.
            for (int s = 1; s <= S; ++s) {
                const auto pp = static_cast<std::size_t>(write + s - 1);
                for (int tr = 0; tr <= ntr; ++tr) {
                    const auto t = static_cast<std::size_t>(tr);
                    lines[t][c][pp] = cin[t][static_cast<std::size_t>(s)];
                }
            }
        } else if (write > end + 1) {
            // The delay grew by `gap` sub-intervals: the inflow is spread
            // over the gap and its own sub-intervals, so the line runs on
            // without a hole and without water that nobody put in.
            SpreadInflow(c, end + 1, write + S - end - 1);
        } else {
            // The delay shrank: the water between the new end and the old
            // one is moved onto the inflow where it reaches it.
            FoldDisplacedWater(c, write, end);
        }

        // The block moves one routing step towards its start.
        for (int tr = 0; tr <= ntr; ++tr) {
            const auto t = static_cast<std::size_t>(tr);
            std::vector<double>& line = lines[t][c];
            const double decay = tr == 0 || flows.decayPerSubInterval == nullptr
                                     ? 1.0
                                     : std::pow((*flows.decayPerSubInterval)[t], delta);
            double lost = 0.0;
            for (int p = base + 1; p <= base + length; ++p) {
                const auto pp = static_cast<std::size_t>(p);
                const double before = line[pp + static_cast<std::size_t>(S)];
                line[pp] = before * decay;
                // The water line moved first (tracer 0): each parcel's water.
                if (tr > 0) lost += water[pp] * (before - line[pp]);
            }
            // Dividing by the sub-intervals gives a depth per routing step, and ChannelShare
            // relates it to the stretch. TracerHeld converts the same way, so decayed and held
            // amounts can be compared.
            if (tr > 0) decayedDepth[t] += lost * ChannelShare(channel) / subIntervals;
        }
        // The move has shifted the inflow by S cells, so it now ends at base + S + delta. If the
        // delay is unchanged in the next step, write is this value plus 1 and the inflow simply
        // follows on.
        channel.lineEnd[mm] = write - 1;

        // The two linear storages, each with its own outflow: the mean
        // channel takes 1 - f of what leaves the delay, the flood plain f,
        // and each keeps its water whatever the two constants are.
        double leaving = water[static_cast<std::size_t>(base) + 1];
        // The flood share follows the largest of the S cells that leave the delay and holds for
        // all sub-intervals of this step.
        for (int s = 2; s <= S; ++s) leaving = std::max(leaving, water[static_cast<std::size_t>(base + s)]);
        const double f = channel.table.floodShare[static_cast<std::size_t>(WQTableIndex(k, leaving))];
        const double km = channel.kMainFactor;
        const double kf = channel.kFloodFactor;
        // Water kept per unit of outflow, which closes the balance. With K = 0.75 it is 3: an
        // outflow of 2 and an inflow of 4 give a new outflow of 2 * 0.75 + 4 * 0.25 = 2.5, and the
        // storage grows from 6 to 7.5, which is the 4 that came in less the 2.5 that left.
        const double heldMain = HeldPerOutflow(km);
        const double heldFlood = HeldPerOutflow(kf);
        std::vector<double>& outflow = channel.outflow[mm];
        std::vector<double>& floodOutflow = channel.floodOutflow[mm];
        for (int s = 1; s <= S; ++s) {
            const auto si = static_cast<std::size_t>(s);
            const auto from = static_cast<std::size_t>(base + s);
            const double x = water[from];
            const double qf = floodOutflow[si];
            // The outflow array holds both storages together, so the main channel's part is what
            // remains after the flood plain's.
            const double qm = outflow[si] - qf;
            const double flood = qf * kf + f * x * (1.0 - kf);
            const double out = qm * km + (1.0 - f) * x * (1.0 - km) + flood;
            // What the storages held mixes with what enters them; the
            // outflow leaves at that mix and the rest keeps it.
            const double held = qm * heldMain + qf * heldFlood;
            for (int tr = 1; tr <= ntr; ++tr) {
                const auto t = static_cast<std::size_t>(tr);
                double& stored = channel.storedConcentration[t][mm][si];
                // Weighted by the water held before the step, which follows from the old outflows.
                // The outflows must therefore be overwritten only after the tracers are done.
                stored = WeightedMean(stored, lines[t][c][from], held, x);
                cin[t][si] = stored;
            }
            outflow[si] = out;
            floodOutflow[si] = flood;
            // The outflow becomes the inflow of the next lower sub-channel, or the channel's
            // result after sub-channel 1.
            cin[0][si] = out;
        }
        channel.floodShareUsed[mm] = f;
    }
}

namespace {

// Overlap of cell i of n cells and cell j of m cells laid over the same
// stretch, in units of 1/(n m) of the stretch.
int64_t CellOverlap(int64_t i, int64_t n, int64_t j, int64_t m)
{
    // Whole numbers keep the overlaps exact. Of 2 cells and 3 cells over one stretch, cell 0 of
    // the 2 covers units 0 to 3 and shares 2 units with cell 0 of the 3 and 1 with cell 1. Pairs
    // that do not touch would give a negative number, so callers pass overlapping ones only.
    return std::min((i + 1) * m, (j + 1) * n) - std::max(i * m, j * n);
}

}  // namespace

// Lays the S inflow values over a larger number of cells, so the depth per cell falls while the
// sum stays the same.
void routingclass::SpreadInflow(std::size_t c, int first, int cells)
{
    const int S = subIntervals;
    const int ntr = setup.tracerCount;
    auto& lines = *flows.lines;
    const std::vector<std::vector<double>>& cin = channelInflow;
    // Inflow sub-interval i (0..S-1) covers [i cells, (i+1) cells), line
    // cell j (0..cells-1) covers [j S, (j+1) S): each cell takes the share
    // of every sub-interval it overlaps, so the cells hold the inflow's sum.
    for (int j = 0; j < cells; ++j) {
        const auto pp = static_cast<std::size_t>(first + j);
        double sum = 0.0;
        for (int tr = 1; tr <= ntr; ++tr) lines[static_cast<std::size_t>(tr)][c][pp] = 0.0;
        // With S = 4 and 6 cells, cell 1 has the sources 0 and 1 and takes 2/6 of each; cell 0
        // takes the other 4/6 of source 0. The -1 in the next line keeps out a source that merely
        // touches the cell's end.
        const int firstSource = static_cast<int>(static_cast<int64_t>(j) * S / cells);
        const int lastSource = static_cast<int>((static_cast<int64_t>(j + 1) * S - 1) / cells);
        for (int i = firstSource; i <= lastSource; ++i) {
            const auto si = static_cast<std::size_t>(i + 1);
            const double part = cin[0][si] * static_cast<double>(CellOverlap(i, S, j, cells)) / cells;
            for (int tr = 1; tr <= ntr; ++tr) {
                const auto t = static_cast<std::size_t>(tr);
                lines[t][c][pp] = WeightedMean(lines[t][c][pp], cin[t][si], sum, part);
            }
            sum += part;
        }
        lines[0][c][pp] = sum;
    }
}

// Adds the water between write and end to the new inflow, mixing tracers by water, so that a
// shorter delay loses nothing. It expects end >= write.
void routingclass::FoldDisplacedWater(std::size_t c, int write, int end)
{
    const int S = subIntervals;
    const int ntr = setup.tracerCount;
    auto& lines = *flows.lines;
    const std::vector<std::vector<double>>& cin = channelInflow;
    const int displacedCount = end - write + 1;
    for (int tr = 0; tr <= ntr; ++tr) {
        const auto t = static_cast<std::size_t>(tr);
        for (int d = 0; d < displacedCount; ++d) {
            const auto pp = static_cast<std::size_t>(write + d);
            // The displaced cells are copied first, because the inflow is written over the same
            // places below.
            displaced[t][static_cast<std::size_t>(d)] = lines[t][c][pp];
            // Beyond the new end the line holds no water any more.
            if (d >= S) lines[t][c][pp] = 0.0;
        }
    }
    for (int s = 1; s <= S; ++s) {
        const auto si = static_cast<std::size_t>(s);
        const auto pp = static_cast<std::size_t>(write + s - 1);
        double sum = cin[0][si];
        for (int tr = 1; tr <= ntr; ++tr) {
            const auto t = static_cast<std::size_t>(tr);
            lines[t][c][pp] = cin[t][si];
        }
        // As many displaced cells as inflow cells: each onto the inflow of
        // its place; more: spread over the inflow's cells by overlap.
        const int j = s - 1;
        int firstSource = j;
        int lastSource = j;
        if (displacedCount > S) {
            // With 6 displaced cells on 4 inflow cells, inflow cell 1 has the sources 1 and 2. It
            // takes 2/4 of source 1, whose other half goes to inflow cell 0, and all of source 2.
            firstSource = static_cast<int>(static_cast<int64_t>(j) * displacedCount / S);
            lastSource = static_cast<int>((static_cast<int64_t>(j + 1) * displacedCount - 1) / S);
        } else if (j >= displacedCount) {
            // This inflow cell has no displaced partner. The last source lies before the first, so
            // the loop below does not run and the cell keeps the inflow alone.
            lastSource = j - 1;
        }
        for (int i = firstSource; i <= lastSource; ++i) {
            const auto di = static_cast<std::size_t>(i);
            const double part = displacedCount > S
                                    ? displaced[0][di] * static_cast<double>(CellOverlap(i, displacedCount, j, S)) / S
                                    : displaced[0][di];
            for (int tr = 1; tr <= ntr; ++tr) {
                const auto t = static_cast<std::size_t>(tr);
                lines[t][c][pp] = WeightedMean(lines[t][c][pp], displaced[t][di], sum, part);
            }
            sum += part;
        }
        lines[0][c][pp] = sum;
    }
}

// Adds up the water in the delay lines and in both storages, or the tracer amount for a tracer
// above 0. The result is a sum of depths over sub-intervals, which TracerHeld divides by their
// number.
double routingclass::ChannelContent(int number, int tracer) const
{
    const Channel& channel = channels.at(static_cast<std::size_t>(number));
    const auto c = static_cast<std::size_t>(channel.position);
    const auto t = static_cast<std::size_t>(tracer);
    const std::vector<double>& water = (*flows.lines)[0][c];
    const int S = subIntervals;
    const int length = S + channel.table.maxDelta;
    // The water of a parcel or storage, times its concentration for a tracer.
    const auto amount = [&](double w, double concentration) { return tracer == 0 ? w : w * concentration; };
    double content = 0.0;
    for (int m = 1; m <= channel.table.subChannels; ++m) {
        const auto mm = static_cast<std::size_t>(m);
        // The first S cells of a block are skipped, because their water has already entered the
        // storages and is counted there.
        for (int p = (m - 1) * length + S + 1; p <= channel.lineEnd[mm]; ++p) {
            const auto pp = static_cast<std::size_t>(p);
            content += amount(water[pp], (*flows.lines)[t][c][pp]);
        }
        for (int s = 1; s <= S; ++s) {
            const auto si = static_cast<std::size_t>(s);
            const double qf = channel.floodOutflow[mm][si];
            const double held = (channel.outflow[mm][si] - qf) * HeldPerOutflow(channel.kMainFactor) +
                                qf * HeldPerOutflow(channel.kFloodFactor);
            content += amount(held, tracer == 0 ? 1.0 : channel.storedConcentration[t][mm][si]);
        }
    }
    return content;
}

// The factor from a depth in the channel to a depth over the stretch. It must agree with
// ChannelContribution, which applies the same factors to the flow, or held and routed amounts
// would no longer balance.
double routingclass::ChannelShare(const Channel& channel) const
{
    switch (channel.kind) {
    case ChannelKind::Tributary:
        return channel.areaShare / flows.factors[channel.position];
    case ChannelKind::TributarySum: {
        double weights = 0.0;
        for (const int p : channel.memberPositions) weights += flows.cells[p] / flows.factors[p];
        weights += flows.cells[channel.position] / flows.factors[channel.position];
        return setup.areaFactor / flows.cells[setup.position] * weights;
    }
    case ChannelKind::Inflow:
        return channel.parameters.area / setup.area * setup.areaFactor;
    }
    return 0.0;
}

// Amount of a tracer in the channels and reservoirs together. The tracer number starts at 1; with
// 0 the reservoir term would multiply the volume by itself.
double routingclass::TracerHeld(int tracer) const
{
    // A channel's content sums the sub-intervals' depths per routing step.
    double mm = 0.0;
    for (std::size_t k = 1; k < channels.size(); ++k) {
        mm += ChannelContent(static_cast<int>(k), tracer) / subIntervals * ChannelShare(channels[k]);
    }
    double mass = routing::MmToM3(mm, ReferenceArea());
    for (int r = 1; r <= ReservoirCount(); ++r) {
        const std::vector<double>& stored = Reservoir(r).Current();
        mass += stored[0] * stored[static_cast<std::size_t>(tracer)];
    }
    return mass;
}

// Hands out the decayed amount gathered since the last call and clears it, so each amount is
// reported once. The reservoirs' own call follows the same pattern of taking.
double routingclass::TakeTracerDecayed(int tracer)
{
    const auto t = static_cast<std::size_t>(tracer);
    double mass = routing::MmToM3(decayedDepth.at(t), ReferenceArea());
    decayedDepth[t] = 0.0;
    for (int r = 1; r <= ReservoirCount(); ++r) mass += Reservoir(r).TakeTracerDecayed(tracer);
    return mass;
}

// Turns the routed flow of one sub-interval into a depth over the stretch. RouteStep must call it
// after the cascade, when channelInflow holds the outflow, and for a sum of tributaries after
// MixTributarySum has set mixWeights.
double routingclass::ChannelContribution(const Channel& channel, int s) const
{
    const double flow = channelInflow[0][static_cast<std::size_t>(s)];
    switch (channel.kind) {
    case ChannelKind::Tributary:
        return channel.areaShare / flows.factors[channel.position] * flow;
    case ChannelKind::TributarySum:
        return flow * setup.areaFactor / flows.cells[setup.position] * mixWeights[static_cast<std::size_t>(s)];
    case ChannelKind::Inflow:
        return flow * channel.parameters.area / setup.area * setup.areaFactor;
    }
    return 0.0;
}

void routingclass::DeleteModule()
{
    // A second call does nothing, so rows are not flushed and logged twice.
    if (released) return;
    released = true;
    // The reservoirs' rows first: their flush is an entry of its own.
    FlushReservoirs();
    // The abstractions' buffered rows, each with its own log entry.
    FlushOutputFiles();
    if (setup.log != nullptr) {
        DiagStream& log = *setup.log;
        log << " free memory TG " << setup.code;
        for (std::size_t k = 1; k < channels.size(); ++k) {
            const Channel& c = channels[k];
            if (c.kind == ChannelKind::Inflow) {
                log << ", (only ZL's)";
                continue;
            }
            log << ", OL " << static_cast<int>(k) << " (Subb. " << c.code;
            for (const int member : c.members) log << ", " << member;
            log << ")";
        }
        if (setup.inflows > 0) {
            log << ", --> ZLs...";
            for (std::size_t i = 1; i < inflows.size(); ++i) log << " " << inflows[i].code << ",";
        }
        if (abstractions.size() > 1) log << ", --> ALs...";
        for (std::size_t a = 1; a < abstractions.size(); ++a) log << " " << abstractions[a]->Code() << ",";
        if (ReservoirCount() > 0) {
            log << ", --> SPs...";
            for (int p = 1; p <= ReservoirCount(); ++p) {
                log << " " << p << " ";
            }
        }
        log << " Rest...";
        log << " ok" << kEndEntry;
        log << "DEBUG: deleting module routingmodel" << kEndEntry;
    }
    // Cleared last, since the flushes and the log above still read these lists. The pointers in
    // abstractionList lose their objects here, so no routing step may follow.
    channels.clear();
    inflows.clear();
    reservoirs.clear();
    abstractions.clear();
    localInflow.clear();
}

// Starts at index 1, because index 0 does not belong to a sub-interval. A vector without
// sub-intervals gives 0.
double routingclass::MaxOfSubIntervals(const std::vector<double>& values) const
{
    double largest = values.size() > 1 ? values[1] : 0.0;
    for (int i = 2; i <= subIntervals && static_cast<std::size_t>(i) < values.size(); ++i) {
        largest = std::max(largest, values[static_cast<std::size_t>(i)]);
    }
    return largest;
}

// The mean of a and b with the sizes of c and d as weights. Taking them without sign keeps the
// result between a and b and stops weights such as 2 and -2 from cancelling to a zero divisor. Two
// zero weights give 0, so mixing without water yields no concentration.
double routingclass::WeightedMean(double a, double b, double c, double d)
{
    const double weights = std::fabs(c) + std::fabs(d);
    return weights == 0.0 ? 0.0 : (a * std::fabs(c) + b * std::fabs(d)) / weights;
}

// With a = 2, b = 6 and c = 3 the result is 12 / 3 = 4; equal b and c give 0 instead of a division
// by zero.
double routingclass::ScaledRatio(double a, double b, double c) { return b == c ? 0.0 : b * a / (b - c); }

// The depth refers to one routing step of stepMinutes, so it cannot be compared directly with
// depths for another step length.
double routingclass::M3sToMm(double discharge, double areaKm2) const
{
    return routing::M3sToMm(discharge, areaKm2, setup.stepMinutes);
}

double routingclass::MmToM3s(double flowMm, double areaKm2) const
{
    return routing::MmToM3s(flowMm, areaKm2, setup.stepMinutes);
}
