#include "frame/submodel_contracts.h"

#include "frame/diag_stream.h"
#include "frame/error_codes.h"

ModelSettings WithZoneRanking(const ModelSettings& settings, const ZoneRankingView& ranking)
{
    ModelSettings copy = settings;
    copy.zoneCodes = ranking.zoneCodes;
    copy.zoneRecords = ranking.zoneRecords;
    copy.zoneCount = ranking.zoneCount;
    copy.highestZoneCode = ranking.highestZoneCode;
    return copy;
}

void SubModelContract::InitTracers(int& error, int count, TracerSettings* /*tracers*/,
                                   StatisticsRegistryEntry* /*registry*/, int /*capacity*/)
{
    error = 0;
    if (count <= 0) return;
    // The tracer grids and statistics come with the tracer bookkeeping.
    if (log != nullptr) *log << "FATAL: module substance_transport is not available in this build" << kEndEntry;
    error = err::kNotAvailable;
}

void SubModelContract::FreeTracers() {}

void SubModelContract::StopIfSwitchedOn(const std::string& name)
{
    if (moduleName.empty()) moduleName = name;
    if (moduleSwitch != 0) NotAvailable(moduleName);
}
