#include "lateral/gwflow.h"

gwflowclass::gwflowclass(const ModelSettings& common, const std::string& moduleName, int subSteps)
    : GroundwaterContract(common.log, common.statisticsRegistry, common.statisticsRegistryCapacity, moduleName, common,
                          subSteps, true)
{
    StopIfSwitchedOn(moduleName);
}
