#include "lateral/surfrout.h"

surfaceroutingclass::surfaceroutingclass(const ModelSettings& common, const std::string& moduleName, int subSteps)
    : SurfaceRoutingContract(common.log, common.statisticsRegistry, common.statisticsRegistryCapacity, moduleName,
                             common, subSteps, true)
{
    StopIfSwitchedOn(moduleName);
}
