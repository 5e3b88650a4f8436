#include "snow/snowmod.h"

schneemodellklasse::schneemodellklasse(const ModelSettings& common, const std::string& moduleName)
    : SnowModelContract(common.log, common.statisticsRegistry, common.statisticsRegistryCapacity, moduleName, common, 1,
                        true)
{
    StopIfSwitchedOn(moduleName);
}
