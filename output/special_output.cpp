#include "output/special_output.h"

SpecialOutputClass::SpecialOutputClass(const ModelSettings& common, const std::string& moduleName, int subSteps)
    : SpecialOutputContract(common.log, common.statisticsRegistry, common.statisticsRegistryCapacity, moduleName,
                            common, subSteps, false)
{
    StopIfSwitchedOn(moduleName);
}
