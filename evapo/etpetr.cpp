#include "evapo/etpetr.h"

verdunstungsmodellklasse::verdunstungsmodellklasse(const ModelSettings& common, const std::string& moduleName)
    : EvapotranspirationContract(common.log, common.statisticsRegistry, common.statisticsRegistryCapacity,
                                 moduleName, common, 1, true)
{
    StopIfSwitchedOn(moduleName);
}
