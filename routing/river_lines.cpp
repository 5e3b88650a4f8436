#include "routing/river_lines.h"

#include <algorithm>

namespace {

// The rest of the current line, its line end included.
void SkipLine(std::FILE* in)
{
    for (int c = std::fgetc(in); c != EOF && c != '\n'; c = std::fgetc(in)) {
    }
}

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

bool ReadRiverLines(std::FILE* in, RiverExchangeRecord& record, int tracerCount)
{
    const int tracers = StoredTracers(tracerCount);
    for (int t = 0; t <= tracers; ++t) {
        if (std::fscanf(in, "%lf", &record.flow_mm[t]) != 1) return false;
    }
    SkipLine(in);
    if (std::fscanf(in, "%lf%lf", &record.flowm3s, &record.speed) != 2) return false;
    SkipLine(in);
    return true;
}

}  // namespace routing
