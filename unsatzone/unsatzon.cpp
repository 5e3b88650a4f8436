#include "unsatzone/unsatzon.h"

unsatzonmodellklasse::unsatzonmodellklasse(const ModelSettings& common, const std::string& moduleName,
                                           RiverLinkLists& /*links*/, int subSteps)
    : UnsaturatedZoneContract(common.log, common.statisticsRegistry, common.statisticsRegistryCapacity, moduleName,
                              common, subSteps, true)
{
    StopIfSwitchedOn(moduleName);
}
