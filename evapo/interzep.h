// interzeptionsmodellklasse: interception per land-use layer (module and
// section interception_model).
//
// Placeholder until the evapotranspiration subsystem is built. The sub-model
// base reads the head of "[interception_model]" (required: missing is code
// 17). Switched off the module stays inactive with method 0, so snow runs
// first; every step does nothing. Switched on, the start-up stops with
// "FATAL: module interception_model is not available in this build" (999).
#pragma once

#include <string>

#include "evapo/interzep_contract.h"

class interzeptionsmodellklasse : public InterceptionContract {
public:
    interzeptionsmodellklasse(const ModelSettings& common, const std::string& moduleName);

    void DoTimeStep(const ModelDate& /*date*/) override {}
    void FlushStatistics() override {}
    // An inactive module keeps no rain/snow split.
    void SetRainSnowSplit(double /*transitionZone*/, double /*thresholdTemperature*/) override {}
};
