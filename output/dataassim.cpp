#include "output/dataassim.h"

data_assimilation::data_assimilation(const ModelSettings& common, const std::string& moduleName,
                                     const ModelDate& /*start*/, ReservoirList& /*reservoirs*/,
                                     routstatistic* /*dischargeStatistics*/, int subSteps)
    : DataAssimilationContract(common.log, common.statisticsRegistry, common.statisticsRegistryCapacity, moduleName,
                               common, subSteps, false)
{
    if (common.routingOnly && moduleSwitch != 0) {
        // Routing-only mode assimilates nothing; the section stays unread.
        CloseControlFile();
        moduleSwitch = 0;
    }
    StopIfSwitchedOn(moduleName);
}
