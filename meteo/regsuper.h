// RegionalSuperposition: superposition of regionally interpolated inputs
// (module and section RegionalSuperposition).
//
// Placeholder until the interpolation subsystem is built. The sub-model base
// reads the head of "[RegionalSuperposition]" (required: missing is code
// 17). Switched off the module stays inactive and every step does nothing;
// switched on, the start-up stops with "FATAL: module RegionalSuperposition
// is not available in this build" (999). Its constructor raises its errors
// itself.
#pragma once

#include <string>

#include "meteo/regsuper_contract.h"

class RegionalSuperposition : public RegionalSuperpositionContract {
public:
    RegionalSuperposition(const ModelSettings& common, const std::string& moduleName);

    void DoTimeStep(const ModelDate& /*date*/) override {}
    void WriteResults() override {}
    void FlushStatistics() override {}
};
