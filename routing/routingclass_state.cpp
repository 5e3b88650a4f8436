// A stretch's block of the routing state section "[routing_model_v2]".
//
// Layout (the values with "%.17g", a label in parentheses after each value row):
//   <code> (routing subbasin with tributaries <OL codes>)
//   per OL and SUMTRIB channel j, for each "&" member and then the channel's
//   own subbasin (flow index p):
//     per tracer t = 0..ntr:
//       (empty line)
//       t p subint maxdelta F (tracer/flow index and tributary subbasin, ...)
//       the delay line of p: the subint values of the current sub-intervals
//       on one line, then one line of subint + maxdelta values per
//       sub-channel (separated by " " for a member, "\t" for the own
//       subbasin)
//       (empty line)
//     per sub-channel k: the subint outflows Qaus[k], then qvzuq[k]
//     the last filled position of each sub-channel's delay line on one
//     line, labelled "lineEnd" (optional: older sections have none)
//     per tracer t = 1..ntr one line of the storages' concentrations,
//     sub-channel by sub-channel, subint values each, labelled
//     "storedConc[tracer t]" (optional: without it each storage takes the
//     concentration of the line's current sub-intervals)
//   per inflow i (flow index n + code): the same tracer blocks ("external
//   inflow", no empty line after the values), one line break, the
//   sub-channel lines
//   with the river-flow records (routing/river_lines.h), after every OL and
//   SUMTRIB channel block the two lines of its record
//   <count> (number of reservoirs), then the reservoirs' lines
//   (routing/reservoir.h WriteState); a lake's volume read back is put
//   onto its cells
//   two empty lines
//
// Reading checks the subbasin code, the tracer and flow indices and (format
// 2) the stored layout of every channel block; the first block whose layout
// differs from the channel's switches the rest of the stretch to resampling:
// the mean of the stored sub-channels is spread over the current ones,
// scaled by current step / stored step (mm per routing step).
#include <algorithm>
#include <cmath>
#include <string>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "frame/state_file.h"
#include "routing/reservoir.h"
#include "routing/river_lines.h"
#include "routing/state_numbers.h"
#include "routing/routingclass.h"

namespace {

// The value read when a stored index is missing.
constexpr int kUnreadIndex = -1;

// The label of the optional line of delay-line ends (older sections have
// none).
constexpr const char* kLineEndLabel = "lineEnd";
// The label of the optional lines of the storages' concentrations, one per
// tracer (older sections have none).
constexpr const char* kStoredLabel = "storedConc";
// The label of the optional line of the flood plains' own outflows (older
// sections have none: the flood plain then takes the share used last of
// the storages' outflow).
constexpr const char* kFloodLabel = "Qflood";

// The rest of the current line, without its line end.
std::string RestOfLine(std::FILE* file)
{
    std::string line;
    for (int c = std::fgetc(file); c != EOF && c != '\n'; c = std::fgetc(file)) line += static_cast<char>(c);
    return line;
}

// The optional line of the flood plains' own outflows of `channel` (S
// sub-intervals per sub-channel), taken when `take`; without the line each
// flood plain has the share used last of its slot's outflow. False when a
// value of the line cannot be read or is no finite number.
bool ReadFloodOutflows(std::FILE* file, routingclass::Channel& channel, int S, bool take)
{
    const int F = channel.table.subChannels;
    for (int m = 1; m <= F; ++m) {
        const auto mm = static_cast<std::size_t>(m);
        for (int s = 1; s <= S; ++s) {
            const auto si = static_cast<std::size_t>(s);
            channel.floodOutflow[mm][si] = channel.floodShareUsed[mm] * channel.outflow[mm][si];
        }
    }
    const long mark = std::ftell(file);
    const std::string line = RestOfLine(file);
    if (line.find(std::string(".") + kFloodLabel + "[") == std::string::npos) {
        std::fseek(file, mark, SEEK_SET);
        return true;
    }
    if (!take) return true;
    std::string_view rest = line;
    for (int m = 1; m <= F; ++m) {
        for (int s = 1; s <= S; ++s) {
            double value = 0.0;
            const std::size_t used = ScanNumberText(rest, value);
            if (used == 0 || !ValueDomain::Finite().Contains(value)) return false;
            channel.floodOutflow[static_cast<std::size_t>(m)][static_cast<std::size_t>(s)] = value;
            rest.remove_prefix(used);
        }
    }
    return true;
}

}  // namespace

int routingclass::StateElements(const Channel& channel) const
{
    return subIntervals + channel.table.subChannels * (subIntervals + channel.table.maxDelta);
}

void routingclass::WriteStretchState(std::FILE* file) const
{
    std::fprintf(file, "%d (routing subbasin with tributaries", setup.code);
    for (std::size_t k = 1; k < channels.size(); ++k) {
        if (channels[k].kind == ChannelKind::Tributary) std::fprintf(file, " %d", channels[k].code);
    }
    std::fprintf(file, ")\n");
    for (std::size_t k = 1; k < channels.size(); ++k) {
        const Channel& channel = channels[k];
        if (channel.kind == ChannelKind::Inflow) continue;
        for (const int member : channel.memberPositions) {
            WriteChannelState(file, channel, member, false, false, static_cast<int>(k));
        }
        WriteChannelState(file, channel, channel.position, true, false, static_cast<int>(k));
    }
    for (std::size_t k = 1, i = 0; k < channels.size(); ++k) {
        const Channel& channel = channels[k];
        if (channel.kind != ChannelKind::Inflow) continue;
        WriteChannelState(file, channel, channel.position, false, true, static_cast<int>(++i));
    }
    std::fprintf(file, "%d (number of reservoirs)\n", setup.reservoirs);
    WriteReservoirStates(file);
    std::fprintf(file, "\n\n");
}

void routingclass::WriteChannelState(std::FILE* file, const Channel& channel, int position, bool own, bool inflow,
                                     int number) const
{
    const int S = subIntervals;
    const int L = S + channel.table.maxDelta;
    const int elements = StateElements(channel);
    const char* separator = own ? "%.17g\t" : "%.17g ";
    for (int tr = 0; tr <= setup.tracerCount; ++tr) {
        std::fprintf(file, "\n%d %d %d %d %.0lf (tracer/flow index and %s, subint, maxdelta, num-subchannels)\n", tr,
                     position, S, channel.table.maxDelta, static_cast<double>(channel.table.subChannels),
                     inflow ? "external inflow" : "tributary subbasin");
        const std::vector<double>& line =
            (*flows.lines)[static_cast<std::size_t>(tr)][static_cast<std::size_t>(position)];
        for (int e = 1; e <= elements; ++e) {
            std::fprintf(file, separator, line[static_cast<std::size_t>(e)]);
            if (e == S || (e > S && (e - S) % L == 0)) std::fprintf(file, "\n");
        }
        if (!inflow) std::fprintf(file, "\n");
    }
    if (inflow) std::fprintf(file, "\n");
    const char* what = inflow ? "inflow" : "local tributary";
    for (int m = 1; m <= channel.table.subChannels; ++m) {
        const auto mm = static_cast<std::size_t>(m);
        for (int s = 1; s <= S; ++s) std::fprintf(file, "%.17g ", channel.outflow[mm][static_cast<std::size_t>(s)]);
        std::fprintf(file, " (wqtab[%s %d].Qaus[subchannel %d][1..%d])\n", what, number, m, S);
        std::fprintf(file, "%.17g (wqtab[%s %d].qvzuq[subchannel %d])\n", channel.floodShareUsed[mm], what, number, m);
    }
    // Where each delay line's water ends: with delays that change with the
    // flow, a continued run needs it to go on as the unbroken one does.
    for (int m = 1; m <= channel.table.subChannels; ++m) {
        std::fprintf(file, "%d ", channel.lineEnd[static_cast<std::size_t>(m)]);
    }
    std::fprintf(file, " (wqtab[%s %d].%s[1..%d])\n", what, number, kLineEndLabel, channel.table.subChannels);
    for (int m = 1; m <= channel.table.subChannels; ++m) {
        for (int s = 1; s <= S; ++s) {
            std::fprintf(file, "%.17g ", channel.floodOutflow[static_cast<std::size_t>(m)][static_cast<std::size_t>(s)]);
        }
    }
    std::fprintf(file, " (wqtab[%s %d].%s[1..%d][1..%d])\n", what, number, kFloodLabel, channel.table.subChannels, S);
    // The storages' tracer concentrations: the water they hold carries its
    // tracer into the continued run.
    for (int tr = 1; tr <= setup.tracerCount; ++tr) {
        const auto t = static_cast<std::size_t>(tr);
        for (int m = 1; m <= channel.table.subChannels; ++m) {
            const std::vector<double>& stored = channel.storedConcentration[t][static_cast<std::size_t>(m)];
            for (int s = 1; s <= S; ++s) std::fprintf(file, "%.17g ", stored[static_cast<std::size_t>(s)]);
        }
        std::fprintf(file, " (wqtab[%s %d].%s[tracer %d][1..%d][1..%d])\n", what, number, kStoredLabel, tr,
                     channel.table.subChannels, S);
    }
    if (!inflow) WriteRiverflowLines(file, position);
}

void routingclass::WriteRiverflowLines(std::FILE* file, int position) const
{
    if (riverflowTable == nullptr) return;
    routing::WriteRiverLines(file, riverflowTable[position], position, setup.tracerCount);
}

void routingclass::ReadRiverflowLines(std::FILE* file, int position, int& counter)
{
    if (riverflowTable == nullptr) {
        // Without river exchange (a routing-only run) the lines a full run
        // stored are passed over: the next channel's lines follow them.
        const long mark = std::ftell(file);
        if (RestOfLine(file).find("(riverflow_table[") == std::string::npos) {
            std::fseek(file, mark, SEEK_SET);
            return;
        }
        RestOfLine(file);
        return;
    }
    counter += 2;
    if (!routing::ReadRiverLines(file, riverflowTable[position], setup.tracerCount, StateAt(counter))) {
        StateError("error reading the river-flow lines of routing channel " + std::to_string(position) + " in file " +
                   readingFile + " (position " + std::to_string(counter) + ")");
    }
}

void routingclass::WriteReservoirStates(std::FILE* file) const
{
    for (int r = 1; r <= ReservoirCount(); ++r) Reservoir(r).WriteState(file, r);
}

void routingclass::ReadReservoirStates(std::FILE* file, const std::string& name, int& counter)
{
    for (int r = 1; r <= ReservoirCount(); ++r) {
        ++counter;
        SP_class& reservoir = Reservoir(r);
        if (!reservoir.ReadState(file, StateAt(counter))) {
            StateError("error reading reservoir " + std::to_string(r) + " in file " + name + " (position " +
                       std::to_string(counter) + ")");
        }
        // A lake's water lies on its cells: the stored volume goes back
        // onto them as a level surface before the first step, and the
        // level follows from it.
        if (reservoir.IsLake()) reservoir.SetLakeVolume(reservoir.StoredVolume());
    }
}

void routingclass::StateError(const std::string& text) const { fatal(setup.log, err::kRoutingStateContent, text); }

routing::StatePlace routingclass::StateAt(int counter) const
{
    return {setup.log, "storage content file " + readingFile,
            "subbasin " + std::to_string(setup.code) + ", position " + std::to_string(counter)};
}

int routingclass::ReadStateIndex(std::FILE* file, const routing::StatePlace& place, const char* key) const
{
    int value = kUnreadIndex;
    routing::ReadStateWhole(file, place, key, ValueDomain::WholeNumber(), value);
    return value;
}

void routingclass::ReadStretchState(std::FILE* file, const std::string& name, int format, double storedStep)
{
    readingFile = name;
    int counter = 1;
    const int code = ReadStateIndex(file, StateAt(counter), "subbasin code");
    statefile::SkipRestOfLine(file);
    if (code != setup.code) StateError("error reading subbasin code in file " + name + " (position 1)");

    bool resampling = false;
    for (std::size_t k = 1; k < channels.size(); ++k) {
        Channel& channel = channels[k];
        if (channel.kind == ChannelKind::Inflow) continue;
        for (const int member : channel.memberPositions) {
            ReadChannelState(file, name, format, storedStep, channel, member, resampling, counter);
        }
        ReadChannelState(file, name, format, storedStep, channel, channel.position, resampling, counter);
    }
    for (std::size_t k = 1; k < channels.size(); ++k) {
        Channel& channel = channels[k];
        if (channel.kind != ChannelKind::Inflow) continue;
        ReadChannelState(file, name, format, storedStep, channel, channel.position, resampling, counter);
    }
    const int reservoirs = ReadStateIndex(file, StateAt(counter + 1), "number of reservoirs");
    statefile::SkipRestOfLine(file);
    if (reservoirs != setup.reservoirs) {
        StateError("error reading reservoir code in file " + name + " (position " + std::to_string(counter + 1) +
                   ")");
    }
    ReadReservoirStates(file, name, counter);
}

void routingclass::ReadChannelState(std::FILE* file, const std::string& name, int format, double storedStep,
                                    Channel& channel, int position, bool& resampling, int& counter)
{
    const int S = subIntervals;
    const int elements = StateElements(channel);
    const bool inflow = channel.kind == ChannelKind::Inflow;
    const auto at = [&] { return " in file " + name + " (position " + std::to_string(counter) + ")"; };
    int storedSubChannels = channel.table.subChannels;
    for (int tr = 0; tr <= setup.tracerCount; ++tr) {
        ++counter;
        const routing::StatePlace place = StateAt(counter);
        const int tracer = ReadStateIndex(file, place, "tracer index");
        const int index = ReadStateIndex(file, place, "flow index");
        if (tracer != tr) {
            StateError("error reading tracer code (expected " + std::to_string(tr) + ", read " +
                       std::to_string(tracer) + ")" + at());
        }
        if (index != position) {
            StateError("error reading tributary index (expected " + std::to_string(position) + ", read " +
                       std::to_string(index) + ")" + at());
        }
        if (format == 2) {
            int storedSubInterval = 0;
            int storedMaxDelta = 0;
            const ValueDomain count = ValueDomain::WholeNumber().AndAtLeast(0);
            if (!routing::ReadStateWhole(file, place, "src_subint", count, storedSubInterval) ||
                !routing::ReadStateWhole(file, place, "src_maxdelta", count, storedMaxDelta) ||
                !routing::ReadStateWhole(file, place, "src_numchannels", count, storedSubChannels)) {
                StateError("error reading routing_model_v2 extensions src_subint, src_maxdelta and "
                           "src_numchannels for routing channel " +
                           std::to_string(position) + at());
            }
            if (storedSubInterval != S || storedMaxDelta != channel.table.maxDelta ||
                storedSubChannels != channel.table.subChannels) {
                resampling = true;
            }
        }
        statefile::SkipRestOfLine(file);
        if (resampling) {
            ReadResampledStorages(file, tr, channel, position, storedStep, storedSubChannels, 1);
            continue;
        }
        std::vector<double>& line = (*flows.lines)[static_cast<std::size_t>(tr)][static_cast<std::size_t>(position)];
        for (int e = 1; e <= elements; ++e) {
            if (!routing::ReadStateValue(file, place, "delay line", ValueDomain::Finite(),
                                         line[static_cast<std::size_t>(e)])) {
                StateError("error reading the delay line of routing channel " + std::to_string(position) + at());
            }
        }
    }
    if (resampling) {
        ReadResampledStorages(file, 0, channel, position, storedStep, storedSubChannels, 2);
    } else {
        for (int m = 1; m <= channel.table.subChannels; ++m) {
            counter += 2;
            const routing::StatePlace place = StateAt(counter);
            const auto mm = static_cast<std::size_t>(m);
            for (int s = 1; s <= S; ++s) {
                if (!routing::ReadStateValue(file, place, "Qaus", ValueDomain::Finite(),
                                             channel.outflow[mm][static_cast<std::size_t>(s)])) {
                    StateError("error reading the storages of routing channel " + std::to_string(position) + at());
                }
            }
            statefile::SkipRestOfLine(file);
            if (!routing::ReadStateValue(file, place, "qvzuq", ValueDomain::Finite(), channel.floodShareUsed[mm])) {
                StateError("error reading the storages of routing channel " + std::to_string(position) + at());
            }
            statefile::SkipRestOfLine(file);
        }
    }
    ReadLineEnds(file, channel, position, !resampling, counter);
    if (!ReadFloodOutflows(file, channel, subIntervals, !resampling)) {
        StateError("error reading the flood plains' outflows of routing channel " + std::to_string(position) +
                   " in file " + readingFile + " (position " + std::to_string(counter) + ")");
    }
    ReadStoredConcentrations(file, channel, position, !resampling, counter);
    if (!inflow) ReadRiverflowLines(file, position, counter);
}

void routingclass::ReadLineEnds(std::FILE* file, Channel& channel, int position, bool take, int& counter)
{
    const long mark = std::ftell(file);
    const std::string line = RestOfLine(file);
    if (line.find(std::string(".") + kLineEndLabel + "[") == std::string::npos) {
        std::fseek(file, mark, SEEK_SET);
        return;
    }
    // A stored layout that differs leaves the ends the start-up set. The
    // line counts no position of its own (the messages of older sections
    // keep theirs).
    if (!take) return;
    const int S = subIntervals;
    const int L = S + channel.table.maxDelta;
    std::string_view rest = line;
    for (int m = 1; m <= channel.table.subChannels; ++m) {
        double value = 0.0;
        const std::size_t used = ScanNumberText(rest, value);
        // Tested before the cast: a whole position within the line's part.
        const double lowest = static_cast<double>(m - 1) * L + S;
        if (used == 0 || !ValueDomain::Whole(lowest, lowest + channel.table.maxDelta).Contains(value)) {
            StateError("error reading the delay-line ends of routing channel " + std::to_string(position) +
                       " in file " + readingFile + " (position " + std::to_string(counter) + ")");
        }
        channel.lineEnd[static_cast<std::size_t>(m)] = static_cast<int>(value);
        rest.remove_prefix(used);
    }
}

void routingclass::ReadStoredConcentrations(std::FILE* file, Channel& channel, int position, bool take, int counter)
{
    // Without the lines each storage takes the concentration of the slot
    // of its delay line that fed it last.
    const int L = subIntervals + channel.table.maxDelta;
    const auto& lines = *flows.lines;
    for (int tr = 1; tr <= setup.tracerCount; ++tr) {
        const auto t = static_cast<std::size_t>(tr);
        for (int m = 1; m <= channel.table.subChannels; ++m) {
            for (int s = 1; s <= subIntervals; ++s) {
                channel.storedConcentration[t][static_cast<std::size_t>(m)][static_cast<std::size_t>(s)] =
                    lines[t][static_cast<std::size_t>(channel.position)][static_cast<std::size_t>((m - 1) * L + s)];
            }
        }
    }
    const std::string label = std::string(".") + kStoredLabel + "[tracer ";
    for (int tr = 1; tr <= setup.tracerCount; ++tr) {
        const long mark = std::ftell(file);
        const std::string line = RestOfLine(file);
        if (line.find(label + std::to_string(tr) + "]") == std::string::npos) {
            std::fseek(file, mark, SEEK_SET);
            return;
        }
        if (!take) continue;
        std::string_view rest = line;
        for (int m = 1; m <= channel.table.subChannels; ++m) {
            std::vector<double>& stored =
                channel.storedConcentration[static_cast<std::size_t>(tr)][static_cast<std::size_t>(m)];
            for (int s = 1; s <= subIntervals; ++s) {
                double value = 0.0;
                const std::size_t used = ScanNumberText(rest, value);
                if (used == 0 || !ValueDomain::NotNegative().Contains(value)) {
                    StateError("error reading the storages' concentrations of tracer " + std::to_string(tr) +
                               " of routing channel " + std::to_string(position) + " in file " + readingFile +
                               " (position " + std::to_string(counter) + ")");
                }
                stored[static_cast<std::size_t>(s)] = value;
                rest.remove_prefix(used);
            }
        }
    }
}

void routingclass::ReadResampledStorages(std::FILE* file, int tracer, Channel& channel, int position,
                                         double storedStep, int storedSubChannels, int mode)
{
    const int S = subIntervals;
    const int F = channel.table.subChannels;
    const int L = S + channel.table.maxDelta;
    const double ratio = storedSubChannels > 0 ? static_cast<double>(F) / storedSubChannels : 0.0;
    const double scale = storedStep > 0.0 ? std::floor(setup.stepMinutes) / storedStep : 1.0;
    std::vector<double>& line = (*flows.lines)[static_cast<std::size_t>(tracer)][static_cast<std::size_t>(position)];
    // The stored current sub-intervals: the line's keep their values.
    if (mode == 1) statefile::SkipRestOfLine(file);
    double sum = 0.0;
    int count = 0;
    routing::StatePlace place = StateAt(0);
    place.where = "subbasin " + std::to_string(setup.code) + ", routing channel " + std::to_string(position);
    for (int i = 1; i <= storedSubChannels; ++i) {
        double value = 0.0;
        const bool read = routing::ReadStateValue(file, place, mode == 1 ? "delay line" : "Qaus", ValueDomain::Finite(),
                                                  value);
        statefile::SkipRestOfLine(file);
        bool complete = read;
        if (mode == 2) {
            double unused = 0.0;
            complete = complete && routing::ReadStateValue(file, place, "qvzuq", ValueDomain::Finite(), unused);
            statefile::SkipRestOfLine(file);
        }
        if (!complete) {
            StateError("error reading the stored sub-channel " + std::to_string(i) + " of routing channel " +
                       std::to_string(position) + " in file " + readingFile);
        }
        sum += value;
        ++count;
        const int first = static_cast<int>(std::floor((i - 1) * ratio)) + 1;
        const int last = static_cast<int>(std::floor(i * ratio));
        if (first > last) continue;
        const double mean = scale * sum / count;
        for (int m = first; m <= std::min(last, F); ++m) {
            if (mode == 1) {
                for (int e = S + (m - 1) * L + 1; e <= S + m * L; ++e) line[static_cast<std::size_t>(e)] = mean;
            } else {
                std::vector<double>& outflow = channel.outflow[static_cast<std::size_t>(m)];
                std::fill(outflow.begin() + 1, outflow.begin() + S + 1, mean);
            }
        }
        sum = 0.0;
        count = 0;
    }
}
