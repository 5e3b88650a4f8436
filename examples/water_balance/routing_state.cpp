// water_balance: the routing state and the channels.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "examples/water_balance/balance.h"

namespace waterbalance {

// [mm over the channel's catchment] The water in the delay line of one
// flow index of a channel, from its state lines: the first line holds the
// sub-intervals of the step just routed, which are already in the storages;
// then one line per sub-channel of subint + maxdelta values, each block's
// last subint values the start of the next block (or past the last). Line m
// holds water still delayed up to its end: the state's delay-line ends
// (`ends`, positions in the whole line) when it carries them, else its first
// maxdelta values. A value is a flow in mm per routing step during one
// sub-interval.
double DelayLineWater(const std::vector<std::vector<double>>& lines, int subIntervals, int maxDelta,
                      const std::vector<int>& ends)
{
    double sum = 0.0;
    const int length = subIntervals + maxDelta;
    for (size_t m = 1; m < lines.size(); ++m) {
        int held = maxDelta;
        if (m <= ends.size()) held = ends[m - 1] - static_cast<int>(m - 1) * length - subIntervals;
        held = std::clamp(held, 0, maxDelta);
        for (int i = 0; i < held && i < static_cast<int>(lines[m].size()); ++i) sum += lines[m][i];
    }
    return sum / subIntervals;
}

// The section "[routing_model_v2]" of the state file `path`.
std::vector<StretchState> ReadRoutingState(const fs::path& path)
{
    std::ifstream in(path);
    if (!in) Fail(kStatusFile, "cannot read ", path.string(), ": the run did not write it");
    std::vector<std::string> lines;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.front() == '[') {
            if (inside) break;
            inside = line.rfind("[routing_model_v2]", 0) == 0;
            continue;
        }
        if (inside) lines.push_back(line);
    }
    if (lines.empty()) Fail(kStatusFile, path.string(), " holds no section [routing_model_v2]");
    std::vector<StretchState> stretches;
    const auto numbers = [](const std::string& line) {
        std::vector<double> values;
        std::istringstream in(line.substr(0, line.find('(')));
        for (double v = 0.0; in >> v;) values.push_back(v);
        return values;
    };
    // The delay lines of the water (tracer 0) of the channel whose outflow
    // lines come next: the lines after its header, up to an empty line. The
    // channel's line of delay-line ends, when the state carries one, comes
    // after its outflow lines and recounts what was booked without it.
    bool inDelayLine = false;
    int maxDelta = 0;
    std::vector<std::vector<double>> delayLine;
    double pendingDelay = 0.0;
    int bookedChannel = 0;
    double booked = 0.0;
    for (const std::string& line : lines) {
        const std::vector<double> values = numbers(line);
        if (inDelayLine) {
            if (!values.empty() && line.find('(') == std::string::npos) {
                delayLine.push_back(values);
                continue;
            }
            pendingDelay += DelayLineWater(delayLine, stretches.back().subIntervals, maxDelta, {});
            inDelayLine = false;
        }
        if (line.find(".lineEnd[") != std::string::npos && line.find("wqtab[local tributary ") != std::string::npos &&
            !stretches.empty() && bookedChannel > 0) {
            std::vector<int> ends;
            for (const double v : values) ends.push_back(static_cast<int>(std::clamp(v, 0.0, 1e9)));
            StretchState& stretch = stretches.back();
            const double counted = DelayLineWater(delayLine, stretch.subIntervals, maxDelta, ends);
            stretch.delayLines[static_cast<size_t>(bookedChannel) - 1] += counted - booked;
            bookedChannel = 0;
            continue;
        }
        if (line.find("(routing subbasin with tributaries") != std::string::npos && !values.empty()) {
            stretches.push_back({static_cast<int>(values[0]), 1, {}, {}, {}});
            pendingDelay = 0.0;
            continue;
        }
        if (stretches.empty()) continue;
        StretchState& stretch = stretches.back();
        if (line.find("(tracer/flow index") != std::string::npos && values.size() >= 5) {
            stretch.subIntervals = static_cast<int>(values[2]);
            if (values[0] == 0.0) {
                inDelayLine = true;
                maxDelta = static_cast<int>(values[3]);
                delayLine.clear();
            }
            continue;
        }
        const size_t qaus = line.find(".Qaus[subchannel ");
        if (qaus != std::string::npos) {
            if (line.find("wqtab[inflow") != std::string::npos) continue;
            const size_t at = line.find("wqtab[local tributary ");
            const int channel = at == std::string::npos ? 0 : std::atoi(line.c_str() + at + 22);
            if (channel < 1 || values.empty()) Fail(kStatusFile, path.string(), ": cannot read \"", line, "\"");
            if (stretch.channels.size() < static_cast<size_t>(channel)) {
                stretch.channels.resize(channel);
                stretch.delayLines.resize(channel, 0.0);
            }
            double outflow = 0.0;
            for (double v : values) outflow += v;
            stretch.channels[channel - 1].push_back({outflow, 0.0});
            if (line.find(".Qaus[subchannel 1]") != std::string::npos) {
                bookedChannel = channel;
                booked = pendingDelay;
            }
            stretch.delayLines[channel - 1] += pendingDelay;
            pendingDelay = 0.0;
            continue;
        }
        if (line.find(".qvzuq[subchannel ") != std::string::npos &&
            line.find("wqtab[local tributary ") != std::string::npos) {
            const int channel = std::atoi(line.c_str() + line.find("wqtab[local tributary ") + 22);
            if (channel < 1 || stretch.channels.size() < static_cast<size_t>(channel) ||
                stretch.channels[channel - 1].empty() || values.empty()) {
                Fail(kStatusFile, path.string(), ": cannot read \"", line, "\"");
            }
            stretch.channels[channel - 1].back().floodShare = values.front();
            continue;
        }
        if (line.find("(reservoir ") != std::string::npos && !values.empty()) {
            stretch.reservoirs.push_back(values.front());
        }
    }
    return stretches;
}

// [m3] The water of a channel in its state: its delay line and, per
// sub-channel, the main channel's and the flood plain's linear storage,
// S = Q K / (1 - K) with the routing's own storage factor K, over the
// channel's catchment. Each sub-interval's outflow follows its own
// recursion from one routing step to the next, Q = K Q' + (1 - K) x, so
// the storage is that of the outflows of all sub-intervals, each the water
// of one sub-interval.
double ChannelStorage(const std::vector<SubChannelState>& state, double delayLine, const ChannelSetup& channel,
                      int subIntervals, double stepMinutes, double catchmentKm2)
{
    const auto factor = [stepMinutes](double hours) {
        const double k = routing::StorageFactor(hours, stepMinutes);
        return k / (1.0 - k);
    };
    double mm = delayLine;
    for (const SubChannelState& s : state) {
        const double volume = s.outflow / subIntervals;
        mm += volume * ((1.0 - s.floodShare) * factor(channel.kMain) + s.floodShare * factor(channel.kFlood));
    }
    return mm * catchmentKm2 * 1000.0;
}

// [m3] What a reservoir file books in the columns `names` (summed) in the
// routing steps after the first `skip` of the run (the start-up's rows,
// year 0, left out).
double ReservoirColumns(const fs::path& path, const std::vector<std::string>& names, size_t skip, size_t& rows)
{
    std::ifstream in(path);
    if (!in) Fail(kStatusFile, "cannot read ", path.string(), ": the run did not write it");
    std::string first;
    std::getline(in, first);
    const std::vector<std::string> head = Words(first);
    std::vector<size_t> at;
    for (const std::string& name : names) {
        const size_t i = static_cast<size_t>(std::find(head.begin(), head.end(), name) - head.begin());
        at.push_back(i);
        if (i < head.size()) continue;
        std::string listed;
        for (size_t k = 0; k < names.size(); ++k) listed += (k > 0 ? " and " : "") + names[k];
        Fail(kStatusFile, path.string(), ": the first line names no column", names.size() > 1 ? "s " : " ", listed);
    }
    double sum = 0.0;
    size_t step = 0;
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> words = Words(line);
        double year = 0.0;
        if (words.size() != head.size() || !ParseDouble(words[0], year) || year == 0.0) continue;
        if (step++ < skip) continue;
        for (const size_t i : at) {
            double value = 0.0;
            if (!ParseDouble(words[i], value)) Fail(kStatusFile, path.string(), ": a row without numbers: ", line);
            sum += value;
        }
    }
    rows = step;
    return sum;
}

// [mm over each subbasin, positions 1..n at 0..n-1] The river water the
// routing holds for irrigation's next step ("[routing_irrigation]" of the
// state file, the first value of each subbasin's row); empty without it.
std::vector<double> ReadIrrigationHeld(const fs::path& path)
{
    std::ifstream in(path);
    std::vector<double> held;
    std::string line;
    while (std::getline(in, line) && line.rfind("[routing_irrigation]", 0) != 0) {
    }
    if (!in || !std::getline(in, line)) return held;
    while (std::getline(in, line) && !line.empty() && line.front() != '[') {
        const std::vector<std::string> words = Words(line);
        double value = 0.0;
        if (words.empty() || !ParseDouble(words[0], value)) {
            Fail(kStatusFile, path.string(), ": a row of [routing_irrigation] without its held water: ", line);
        }
        held.push_back(value);
    }
    return held;
}

// [m3] The water a reservoir file books as taken by abstractions. What it
// releases for irrigation stays in the subbasin: it goes onto the
// subbasin's own cells in the same step, as the water irrigation takes from
// the subbasin's river does.
double ReservoirWithdrawals(const fs::path& path, size_t skip, size_t& rows)
{
    return ReservoirColumns(path, {"Abstr[m3]"}, skip, rows);
}

// [m3] What an abstraction's output file books as taken in the routing
// steps after the first `skip` of the run (the start-up's rows, year 0, left
// out): m3/s over a routing step of `stepMinutes`.
double AbstractionVolume(const fs::path& path, size_t skip, double stepMinutes, size_t& rows)
{
    std::ifstream in(path);
    if (!in) Fail(kStatusFile, "cannot read ", path.string(), ": the run did not write it");
    // The date (a minute column after the hour when the column line has
    // "mm" there), then the amount [m3/s].
    std::string first;
    std::getline(in, first);
    const std::vector<std::string> head = Words(first);
    const size_t at = head.size() > 4 && head[4] == "mm" ? 5 : 4;
    double sum = 0.0;
    size_t step = 0;
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> words = Words(line);
        double year = 0.0;
        double flow = 0.0;
        if (words.size() <= at || !ParseDouble(words[0], year) || year == 0.0) continue;
        if (step++ < skip) continue;
        if (!ParseDouble(words[at], flow)) Fail(kStatusFile, path.string(), ": a row without its amount: ", line);
        sum += flow * stepMinutes * 60.0;
    }
    rows = step;
    return sum;
}

RoutingTerms RoutingBalance(const fs::path& folder, const ControlText& control, RunSetup& run,
                            const FirstStep& first, const Series& reference)
{
    RoutingSetup& routing = *run.routing;
    const std::vector<std::string>& zones = reference.zones;
    const Series routed = ReadSeries(InFolder(folder, run.outputDirectory, routing.routed.name), false);
    CheckRows(reference, routed);
    if (routing.routed.code <= 1000) {
        Fail(kStatusRun, "the balance needs the routed discharge: give \"", routing.routed.name, "\" in ",
             routing.routed.section, " of ", control.File(), " the statistics code 2001");
    }
    AdjustAreasFromLog(folder / "Orvan_Diag.xml", routing.stretches);
    if (routing.stretches.empty()) Fail(kStatusRun, control.File(), " has no routing description");

    const auto column = [&](int code) {
        for (size_t z = 0; z < zones.size(); ++z) {
            if (std::atoi(zones[z].c_str()) == code) return z;
        }
        Fail(kStatusFile, routed.path, " has no column of subbasin ", code);
    };
    // [km2] The basin from the outlet's catchment and its share; each
    // subbasin's own area and its catchment by their shares.
    const StretchSetup& outlet = routing.stretches.back();
    const double outletShare = routed.shares[column(outlet.code)];
    if (!(outletShare > 0.0) || !(outlet.area > 0.0)) {
        Fail(kStatusFile, routed.path, ": the catchment of subbasin ", outlet.code, " has no area");
    }
    const double basin = outlet.area / outletShare;
    std::vector<double> own(zones.size());
    std::vector<double> catchment(zones.size());
    for (size_t z = 0; z < zones.size(); ++z) {
        own[z] = reference.shares[z] * basin;
        catchment[z] = routed.shares[z] * basin;
    }
    // Measure 1: m3/s; else mm per routing step over the catchment.
    const double toMm = control.RoutedMeasure() == 1 ? routing.step * 60.0 / 1000.0 : 0.0;
    const auto outflowMm = [&](size_t z) {  // [mm over the catchment], steps 2..N
        const double sum = SumAfterFirst(routed, z);
        return toMm > 0.0 ? sum * toMm / catchment[z] : sum;
    };

    const std::vector<StretchState> start = ReadRoutingState(InFolder(first.outputDirectory, "", first.stateFile));
    const std::vector<StretchState> end = ReadRoutingState(InFolder(folder, run.outputDirectory, run.stateFile));
    // A stretch's state found by its code; a stretch without tributaries
    // that the state leaves out holds no channel water.
    const StretchState none;
    const auto stateOf = [&](const std::vector<StretchState>& states, const StretchSetup& stretch) -> const StretchState& {
        const auto found = std::find_if(states.begin(), states.end(),
                                        [&](const StretchState& s) { return s.code == stretch.code; });
        if (found == states.end() && stretch.channels.empty() && stretch.reservoirFiles.empty()) return none;
        if (found == states.end() || found->channels.size() != stretch.channels.size() ||
            found->reservoirs.size() != stretch.reservoirFiles.size()) {
            Fail(kStatusFile, "the routing state of ", control.File(), " or of its first step does not hold stretch ",
                 stretch.code, " as its description has it");
        }
        return *found;
    };

    RoutingTerms t;
    for (auto* v : {&t.inflow, &t.assimilation, &t.outflow, &t.abstractions, &t.channels, &t.reservoirs}) {
        v->assign(zones.size(), 0.0);
    }
    // The river water held for irrigation is out of the river but still in
    // the subbasin: its change counts with the channels'.
    const std::vector<double> heldBefore = ReadIrrigationHeld(InFolder(first.outputDirectory, "", first.stateFile));
    const std::vector<double> heldAfter = ReadIrrigationHeld(InFolder(folder, run.outputDirectory, run.stateFile));
    for (size_t z = 0; z < zones.size() && z < heldAfter.size(); ++z) {
        t.channels[z] += heldAfter[z] - (z < heldBefore.size() ? heldBefore[z] : 0.0);
    }
    for (size_t z = 0; z < zones.size(); ++z) t.outflow[z] = outflowMm(z) * catchment[z] / own[z];
    for (size_t k = 0; k < routing.stretches.size(); ++k) {
        const StretchSetup& stretch = routing.stretches[k];
        const size_t z = column(stretch.code);
        const StretchState& a = stateOf(start, stretch);
        const StretchState& b = stateOf(end, stretch);
        const double perMm = own[z] * 1000.0;  // [m3 per mm over the subbasin]
        for (size_t c = 0; c < stretch.channels.size(); ++c) {
            const size_t upstream = column(stretch.channels[c].code);
            t.inflow[z] += outflowMm(upstream) * catchment[upstream] / own[z];
            t.channels[z] += (ChannelStorage(b.channels[c], b.delayLines[c], stretch.channels[c], b.subIntervals,
                                             routing.step, catchment[upstream]) -
                              ChannelStorage(a.channels[c], a.delayLines[c], stretch.channels[c], a.subIntervals,
                                             routing.step, catchment[upstream])) /
                             perMm;
        }
        // The reservoirs book the abstractions of their stretch; without a
        // reservoir the abstractions' files do.
        if (stretch.reservoirFiles.empty()) {
            for (const std::string& file : stretch.abstractionFiles) {
                size_t rows = 0;
                t.abstractions[z] +=
                    AbstractionVolume(InFolder(folder, run.outputDirectory, file), 1, routing.step, rows) / perMm;
                if (rows != reference.values.size()) {
                    Fail(kStatusFile, file, " holds ", rows, " routing steps, the statistics ",
                         reference.values.size());
                }
            }
        }
        for (size_t r = 0; r < stretch.reservoirFiles.size(); ++r) {
            t.reservoirs[z] += (b.reservoirs[r] - a.reservoirs[r]) / perMm;
            size_t rows = 0;
            const fs::path file = InFolder(folder, run.outputDirectory, stretch.reservoirFiles[r]);
            t.abstractions[z] += ReservoirWithdrawals(file, 1, rows) / perMm;
            // What data assimilation set enters as a term of its own.
            t.assimilation[z] += ReservoirColumns(file, {"Assim[m3]"}, 1, rows) / perMm;
            if (rows != reference.values.size()) {
                Fail(kStatusFile, stretch.reservoirFiles[r], " holds ", rows, " routing steps, the statistics ",
                     reference.values.size());
            }
        }
    }
    return t;
}

}  // namespace waterbalance
