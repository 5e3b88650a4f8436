#include "routing/routingclass.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "frame/c_file.h"
#include "frame/diag_stream.h"

namespace {

[[gnu::format(printf, 2, 3)]] void Append(std::string& out, const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n > 0) out.append(buffer, std::min(static_cast<std::size_t>(n), sizeof buffer - 1));
}

const std::string kRule(79, '-');

}  // namespace

routingclass::routingclass(const StretchSetup& stretch) : setup(stretch)
{
    const int count = setup.tributaries + setup.tributarySums + setup.inflows;
    channels.resize(static_cast<std::size_t>(count) + 1);
    inflows.resize(static_cast<std::size_t>(setup.inflows) + 1);
}

int routingclass::BuildWQTable(int number, ChannelKind kind, int code, const std::vector<int>& members,
                               const routing::ChannelValues& values, const routing::TableBounds& bounds,
                               bool divideByAreaFactor)
{
    Channel& channel = channels.at(static_cast<std::size_t>(number));
    channel.kind = kind;
    channel.code = code;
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
    AllocateChannelStorages(channel);
    channel.kMainFactor = routing::StorageFactor(channel.parameters.kMain);
    channel.kFloodFactor = routing::StorageFactor(channel.parameters.kFlood);
    return channel.table.storageElements;
}

void routingclass::AllocateChannelStorages(Channel& channel) const
{
    const auto lines = static_cast<std::size_t>(channel.table.subChannels) + 2;
    channel.outflow.assign(lines, std::vector<double>(static_cast<std::size_t>(channel.bounds.subIntervals) + 2, 0.0));
    channel.floodShareUsed.assign(lines, 0.0);
    channel.lineEnd.assign(lines, 0);
    channel.sideStore.assign(static_cast<std::size_t>(setup.tracerCount) + 1, std::vector<double>(lines, 0.0));
}

void routingclass::OpenInflowFile(int number, int code, InflowMode mode, double constant)
{
    const int i = number - setup.tributaries - setup.tributarySums;
    InflowRecord& inflow = inflows.at(static_cast<std::size_t>(i));
    inflow.code = code;
    inflow.mode = mode;
    inflow.startValues.assign(static_cast<std::size_t>(setup.tracerCount) + 1, 0.0);
    inflow.startValues[0] = mode == InflowMode::Constant ? constant : 0.0;
}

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

void routingclass::CheckSubbasinArea(std::vector<double>& cells, std::vector<double>& factors, const int* positionOf)
{
    const auto amount = [&](int code) { return cells[static_cast<std::size_t>(positionOf[code])]; };
    std::vector<double> channelAmounts(channels.size(), 0.0);
    for (std::size_t k = 1; k < channels.size(); ++k) {
        const Channel& channel = channels[k];
        switch (channel.kind) {
        case ChannelKind::Tributary:
            channelAmounts[k] = channel.code == setup.code ? 0.0 : amount(channel.code);
            break;
        case ChannelKind::TributarySum:
            channelAmounts[k] = amount(channel.code);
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
    cells[own] = shares.total;
    factors[own] = setup.areaFactor;

    const double unit = cells[0];
    const double gridArea = shares.total * unit;  // [km2]
    if (unit > 0.0 && routing::AreaDiffers(setup.area, gridArea)) {
        if (setup.log != nullptr) {
            *setup.log << "INFO: Basin " << setup.code << ": area in contr.file: " << setup.area << " <-> zone-grid "
                       << gridArea << " (adjusted to the latter)" << kEndEntry;
        }
        setup.area = gridArea;
    }
}

void routingclass::WriteWQTables(const int* positionOf) const
{
    for (std::size_t k = 1; k < channels.size(); ++k) {
        const Channel& c = channels[k];
        const routing::ChannelParameters& p = c.parameters;
        const routing::WQTable& t = c.table;
        char name[32];
        std::string text;
        switch (c.kind) {
        case ChannelKind::Tributary:
            std::snprintf(name, sizeof name, "wq_table.%.3d", positionOf[c.code]);
            Append(text, "waterlevel-discharge-table for the channel of subbasin %d to the outlet of subbasin %d\n",
                   c.code, setup.code);
            break;
        case ChannelKind::TributarySum:
            std::snprintf(name, sizeof name, "wq_table.%.3d", positionOf[c.code]);
            Append(text, "waterlevel-discharge-table for the channel of subbasins %d", c.code);
            for (std::size_t m = 0; m + 1 < c.members.size(); ++m) Append(text, ", %d", c.members[m]);
            Append(text, " and %d to the outlet of subbasin %d\n", c.members.empty() ? 0 : c.members.back(),
                   setup.code);
            break;
        case ChannelKind::Inflow:
            std::snprintf(name, sizeof name, "wq_tabZL.%.3d", c.code);
            Append(text, "waterlevel-discharge-table for the channel of inflow %d to the outlet of subbasin %d\n",
                   c.code, setup.code);
            break;
        }
        text += "input parameters from the control file:\n";
        text += "------------------------------------------\n";
        Append(text, "storage constant mean channel [h] : %7.2f\n", routing::StorageHours(c.kMainFactor));
        Append(text, "storage constant flood plain [h]  : %7.2f\n", routing::StorageHours(c.kFloodFactor));
        Append(text, "width of the mean channel [m]     : %7.2f\n", p.widthMain);
        Append(text, "width of flood plains  [m]        : %7.2f\n", p.widthFlood);
        Append(text, "depth of mean channel  [m]        : %7.2f\n", p.depth);
        Append(text, "Manning-coef. mean chan[m^(1/3)/s]: %7.2f\n", p.manningMain);
        Append(text, "Manning-ceof. flood pl.[m^(1/3)/s]: %7.2f\n", p.manningFlood);
        Append(text, "slope angle            [1/1]      : %7.4f\n", p.sqrtSlope * p.sqrtSlope);
        Append(text, "channel length         [m]        : %7.1f\n", p.length);
        Append(text, "catchment area         [km^2]     : %7.2f\n", p.area);
        Append(text, "min. spec. discharge   [l/s/km^2] : %7.1f\n", c.bounds.qmin);
        Append(text, "max. spec. discharge   [l/s/km^2] : %7.1f\n", c.bounds.qmax);
        Append(text, "intervals for w-q-table[-]        : %7.0f\n", static_cast<double>(t.rows));
        Append(text, "sub-intervals (time)   [-]        : %7d  \n", c.bounds.subIntervals);
        Append(text, "number of sub-channels            : %7.0f\n", static_cast<double>(t.subChannels));
        Append(text, "total number of storage elements  : %7d  \n", c.bounds.subIntervals + t.storageElements);
        text += kRule + "\n";
        text += "  #    q      q       Q     dm    df     v      vm     vf     t   delta   Qm/Q \n";
        text += "     [mm]  l/s/km2 [m^3/s]  [m]   [m]   [m/s]  [m/s]  [m/s]  [h]  [Int]   [1/1]\n";
        text += kRule + "\n";
        for (int i = 1; i <= t.rows; ++i) {
            const auto r = static_cast<std::size_t>(i);
            Append(text, "%3d  %5.3f %6.1f %7.2f  %5.2f %5.2f %5.2f  %5.2f  %5.2f  %5.2f  %3d   %5.3f\n", i, t.qmm[r],
                   t.q[r], t.Q[r], t.dm[r], t.df[r], t.v[r], t.vm[r], t.vf[r], t.t[r], t.delta[r], t.floodShare[r]);
        }
        CFile file(std::fopen(name, "w"));
        if (!file || std::fwrite(text.data(), 1, text.size(), file.get()) != text.size()) {
            if (setup.log != nullptr) {
                *setup.log << "WARNING: error opening file " << name << " (check user rights or disk space)"
                           << kEndEntry;
            }
        }
    }
}

void routingclass::DeleteModule()
{
    if (released) return;
    released = true;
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
        log << " Rest...";
        log << " ok" << kEndEntry;
        log << "DEBUG: deleting module routingmodel" << kEndEntry;
    }
    channels.clear();
    inflows.clear();
    localInflow.clear();
}

double routingclass::MaxOfSubIntervals(const std::vector<double>& values) const
{
    double largest = values.size() > 1 ? values[1] : 0.0;
    for (int i = 2; i <= subIntervals && static_cast<std::size_t>(i) < values.size(); ++i) {
        largest = std::max(largest, values[static_cast<std::size_t>(i)]);
    }
    return largest;
}

double routingclass::WeightedMean(double a, double b, double c, double d)
{
    const double weights = std::fabs(c) + std::fabs(d);
    return weights == 0.0 ? 0.0 : (a * std::fabs(c) + b * std::fabs(d)) / weights;
}

double routingclass::ScaledRatio(double a, double b, double c) { return b == c ? 0.0 : b * a / (b - c); }

double routingclass::M3sToMm(double discharge, double areaKm2) const
{
    return routing::M3sToMm(discharge, areaKm2, setup.stepMinutes);
}

double routingclass::MmToM3s(double flowMm, double areaKm2) const
{
    return routing::MmToM3s(flowMm, areaKm2, setup.stepMinutes);
}
