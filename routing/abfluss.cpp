#include "routing/abfluss.h"

abflussmodellklasse::abflussmodellklasse(const ModelSettings& common, const std::string& moduleName,
                                         const RoutingConstruction& construction)
    : RoutingContract(common.log, common.statisticsRegistry, common.statisticsRegistryCapacity, moduleName,
                      WithZoneRanking(common, construction.ranking), 1, true)
{
    StopIfSwitchedOn(moduleName);
}

void abflussmodellklasse::GetRoutingOnlyDate(int64_t& minute, int64_t& hour, int64_t& day, int64_t& month,
                                             int64_t& year)
{
    minute = hour = day = month = year = kNoDate;
}
