// The files of a routing stretch: the channels' water-level tables, and
// what the run's file check learns of its inflows, abstractions and
// reservoirs (frame/run_file_registry.h).
#include <cstdio>
#include <string>

#include "frame/c_file.h"
#include "frame/string_helpers.h"
#include "routing/routingclass.h"

namespace {

// Frames the column headings of the water-level tables, once above and once below them.
const std::string kRule(79, '-');

}  // namespace

// Builds the file name from the channel's kind and one number. RegisterFiles and WriteWQTables
// both go through here, so the names announced to the file check stay those that are written, as
// long as both get the same positionOf. That array is indexed by subbasin code and is not read for
// inflows.
std::string routingclass::WQTableName(const Channel& c, const int* positionOf)
{
    // The nine leading characters plus the longest int still fit, and snprintf would cut rather
    // than overrun.
    char name[32];
    if (c.kind == ChannelKind::Inflow) {
        std::snprintf(name, sizeof name, "wq_tabZL.%.3d", c.code);
    } else {
        // Tributaries are named by position, not by code: code 40 at position 7 gives
        // wq_table.007. The precision pads to three digits but does not shorten a longer number. A
        // summed channel gets one file, under its own code and not its members'.
        std::snprintf(name, sizeof name, "wq_table.%.3d", positionOf[c.code]);
    }
    return name;
}

// Only announces names with a description; the tables themselves are written by WriteTableFiles.
void routingclass::RegisterFiles(RunFileRegistry& files, const int* positionOf) const
{
    for (std::size_t k = 1; k < channels.size(); ++k) {
        files.Written("the water-level table of routing channel " + std::to_string(k) + " of subbasin " +
                          std::to_string(setup.code),
                      WQTableName(channels[k], positionOf));
    }
    // Only external inflows have a file to read; an internal one gets its water from the paired
    // abstraction in TakeAbstractions.
    for (std::size_t i = 1; i < inflows.size(); ++i) {
        const InflowRecord& inflow = inflows[i];
        if (inflow.mode == InflowMode::External) {
            files.Read("the inflow file of inflow " + std::to_string(inflow.code), inflow.fileName);
        }
    }
    for (std::size_t a = 1; a < abstractions.size(); ++a) abstractions[a]->RegisterFiles(files);
    // A reservoir slot may be empty, hence the test before each call.
    for (std::size_t r = 1; r < reservoirs.size(); ++r) {
        if (reservoirs[r]) reservoirs[r]->RegisterFiles(files);
    }
}

void routingclass::WriteTableFiles(const int* positionOf) const
{
    WriteWQTables(positionOf);
    for (std::size_t r = 1; r < reservoirs.size(); ++r) {
        if (reservoirs[r]) reservoirs[r]->WriteLevelVolumeTable();
    }
}

// Each table is put together in memory and written in one go. A file that fails costs a warning,
// and the loop goes on with the next channel.
void routingclass::WriteWQTables(const int* positionOf) const
{
    for (std::size_t k = 1; k < channels.size(); ++k) {
        const Channel& c = channels[k];
        const routing::ChannelParameters& p = c.parameters;
        const routing::WQTable& t = c.table;
        const std::string name = WQTableName(c, positionOf);
        std::string text;
        switch (c.kind) {
        case ChannelKind::Tributary:
            AppendFormat(text, "waterlevel-discharge-table for the channel of subbasin %d to the outlet of subbasin %d\n",
                   c.code, setup.code);
            break;
        case ChannelKind::TributarySum:
            AppendFormat(text, "waterlevel-discharge-table for the channel of subbasins %d", c.code);
            // Stops before the last member, which the next line joins with "and": code 3 with
            // members 5 and 8 reads "3, 5 and 8". Writing m + 1 < size keeps the unsigned
            // comparison right for an empty list, where size - 1 would wrap around.
            for (std::size_t m = 0; m + 1 < c.members.size(); ++m) AppendFormat(text, ", %d", c.members[m]);
            AppendFormat(text, " and %d to the outlet of subbasin %d\n", c.members.empty() ? 0 : c.members.back(),
                   setup.code);
            break;
        case ChannelKind::Inflow:
            AppendFormat(text, "waterlevel-discharge-table for the channel of inflow %d to the outlet of subbasin %d\n",
                   c.code, setup.code);
            break;
        }
        text += "input parameters from the control file:\n";
        text += "------------------------------------------\n";
        AppendFormat(text, "storage constant mean channel [h] : %7.2f\n", routing::StorageHours(c.kMainFactor, setup.stepMinutes));
        AppendFormat(text, "storage constant flood plain [h]  : %7.2f\n", routing::StorageHours(c.kFloodFactor, setup.stepMinutes));
        AppendFormat(text, "width of the mean channel [m]     : %7.2f\n", p.widthMain);
        AppendFormat(text, "width of flood plains  [m]        : %7.2f\n", p.widthFlood);
        AppendFormat(text, "depth of mean channel  [m]        : %7.2f\n", p.depth);
        AppendFormat(text, "Manning-coef. mean chan[m^(1/3)/s]: %7.2f\n", p.manningMain);
        AppendFormat(text, "Manning-ceof. flood pl.[m^(1/3)/s]: %7.2f\n", p.manningFlood);
        // The parameters hold the root of the slope, so it is squared for print: 0.02 appears as
        // 0.0004.
        AppendFormat(text, "slope angle            [1/1]      : %7.4f\n", p.sqrtSlope * p.sqrtSlope);
        AppendFormat(text, "channel length         [m]        : %7.1f\n", p.length);
        AppendFormat(text, "catchment area         [km^2]     : %7.2f\n", p.area);
        AppendFormat(text, "min. spec. discharge   [l/s/km^2] : %7.1f\n", c.bounds.qmin);
        AppendFormat(text, "max. spec. discharge   [l/s/km^2] : %7.1f\n", c.bounds.qmax);
        AppendFormat(text, "intervals for w-q-table[-]        : %7.0f\n", static_cast<double>(t.rows));
        AppendFormat(text, "sub-intervals (time)   [-]        : %7d  \n", c.bounds.subIntervals);
        AppendFormat(text, "number of sub-channels            : %7.0f\n", static_cast<double>(t.subChannels));
        AppendFormat(text, "total number of storage elements  : %7d  \n", c.bounds.subIntervals + t.storageElements);
        text += kRule + "\n";
        text += "  #    q      q       Q     dm    df     v      vm     vf     t   delta   Qm/Q \n";
        text += "     [mm]  l/s/km2 [m^3/s]  [m]   [m]   [m/s]  [m/s]  [m/s]  [h]  [Int]   [1/1]\n";
        text += kRule + "\n";
        // Table rows count from 1, so entry 0 of the columns is not printed. The arguments must
        // keep the order of the headings above, and their types must match the format.
        for (int i = 1; i <= t.rows; ++i) {
            const auto r = static_cast<std::size_t>(i);
            AppendFormat(text, "%3d  %5.3f %6.1f %7.2f  %5.2f %5.2f %5.2f  %5.2f  %5.2f  %5.2f  %3d   %5.3f\n", i, t.qmm[r],
                   t.q[r], t.Q[r], t.dm[r], t.df[r], t.v[r], t.vm[r], t.vf[r], t.t[r], t.delta[r], t.floodShare[r]);
        }
        CFile file = OpenCFile(name, "w");
        // The write is tried only once the file is open; a failed open and a short write share the
        // same warning, which is dropped when there is no log.
        if (!file || std::fwrite(text.data(), 1, text.size(), file.get()) != text.size()) {
            if (setup.log != nullptr) {
                *setup.log << "WARNING: error opening file " << name << " (check user rights or disk space)"
                           << kEndEntry;
            }
        }
    }
}
