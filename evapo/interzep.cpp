#include "evapo/interzep.h"

interzeptionsmodellklasse::interzeptionsmodellklasse(const ModelSettings& common, const std::string& moduleName)
    : InterceptionContract(common.log, common.statisticsRegistry, common.statisticsRegistryCapacity, moduleName,
                           common, 1, true)
{
    StopIfSwitchedOn(moduleName);
}
