#include "evapo/expokorr.h"

expokorrklasse::expokorrklasse(const ModelSettings& common, const std::string& moduleName)
    : RadiationCorrectionContract(common.log, common.statisticsRegistry, common.statisticsRegistryCapacity, moduleName,
                                  common, 1, true)
{
    StopIfSwitchedOn(moduleName);
}
