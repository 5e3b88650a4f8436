#include "lateral/siltingup.h"

siltingupclass::siltingupclass(const ModelSettings& common, const std::string& moduleName)
    : SiltingUpContract(common.log, common.statisticsRegistry, common.statisticsRegistryCapacity, moduleName, common, 1,
                        true)
{
    StopIfSwitchedOn(moduleName);
}
