/*
 * Writes and reads one record's flows as two text lines that must match value for value: both
 * directions take the number of flows from the same clamped tracer count, and 17 significant
 * digits bring each double back unchanged.
 */
#include "routing/river_lines.h"

#include <algorithm>

namespace {

// The rest of the current line, its line end included.
void SkipLine(std::FILE* in)
{
    for (int c = std::fgetc(in); c != EOF && c != '\n'; c = std::fgetc(in)) {
    }
}

// Keeps the highest index used at kFlowEntries - 1; a count of 0 or less still leaves entry 0 to
// store.
int StoredTracers(int tracerCount) { return std::clamp(tracerCount, 0, RiverExchangeRecord::kFlowEntries - 1); }

}  // namespace

namespace routing {

bool WriteRiverLines(std::FILE* out, const RiverExchangeRecord& record, int position, int tracerCount)
{
    const int tracers = StoredTracers(tracerCount);
    bool ok = true;
    for (int t = 0; t <= tracers; ++t) ok = ok && std::fprintf(out, "%.17g ", record.flow_mm[t]) > 0;
    ok = ok && std::fprintf(out, "(riverflow_table[%d].flow_mm[%d])\n", position, tracers + 1) > 0;
    ok = ok && std::fprintf(out, "%.17g %.17g (riverflow_table[%d].flowm3s/speed\n", record.flowm3s, record.speed,
                            position) > 0;
    return ok;
}

bool ReadRiverLines(std::FILE* in, RiverExchangeRecord& record, int tracerCount, const StatePlace& place)
{
    const int tracers = StoredTracers(tracerCount);
    const ValueDomain finite = ValueDomain::Finite();
    for (int t = 0; t <= tracers; ++t) {
        if (!ReadStateValue(in, place, "flow_mm", finite, record.flow_mm[t])) return false;
    }
    // Without this the next read would start at the label instead of at flowm3s.
    SkipLine(in);
    if (!ReadStateValue(in, place, "flowm3s", finite, record.flowm3s) ||
        !ReadStateValue(in, place, "speed", finite, record.speed)) {
        return false;
    }
    SkipLine(in);
    return true;
}

}  // namespace routing
