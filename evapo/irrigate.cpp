#include "evapo/irrigate.h"

irrigationclass::irrigationclass(const ModelSettings& common, const std::string& moduleName)
    : IrrigationContract(common.log, common.statisticsRegistry, common.statisticsRegistryCapacity, moduleName, common,
                         1, true)
{
    StopIfSwitchedOn(moduleName);
}
