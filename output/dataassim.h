// data_assimilation: assimilation of observed grids and reservoir data
// (module and section data_assimilation).
//
// Placeholder until the output subsystem is built. The sub-model base looks
// for "[data_assimilation]" without requiring it: a missing section leaves
// its INFO entry and the module off. In routing-only mode the module is off
// whatever its section says. Switched off the module stays inactive and
// changes nothing. Switched on, the start-up stops with "FATAL: module
// data_assimilation is not available in this build" (999).
#pragma once

#include <string>

#include "output/dataassim_contract.h"

class routstatistic;  // the routing model's routed-discharge statistics (frame/routstatistic.h)

class data_assimilation : public DataAssimilationContract {
public:
    // reservoirs: the routing model's reservoirs, owned by the application;
    // dischargeStatistics: the routing model's, or none.
    data_assimilation(const ModelSettings& common, const std::string& moduleName, const ModelDate& start,
                      ReservoirList& reservoirs, routstatistic* dischargeStatistics, int subSteps);

    void DoTimeStep(const ModelDate& /*date*/) override {}
    void FlushStatistics() override {}
};
