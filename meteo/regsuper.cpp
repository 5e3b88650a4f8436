#include "meteo/regsuper.h"

RegionalSuperposition::RegionalSuperposition(const ModelSettings& common, const std::string& moduleName)
    : RegionalSuperpositionContract(common.log, common.statisticsRegistry, common.statisticsRegistryCapacity,
                                    moduleName, common, 1, true)
{
    StopIfSwitchedOn(moduleName);
}
