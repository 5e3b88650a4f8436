/*
 * Swaps the zone ranking within a settings copy and stops start-up for unavailable sub-models.
 */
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

void SubModelContract::StopIfSwitchedOn(const std::string& name)
{
    // A name already set is kept; filling it first gives the stop message its module.
    if (moduleName.empty()) moduleName = name;
    if (moduleSwitch != 0) NotAvailable(moduleName);
}
