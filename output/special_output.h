// SpecialOutputClass: time series of named grids at points and areas (module
// and section special_output).
//
// Placeholder until the output subsystem is built. The sub-model base looks
// for "[special_output]" without requiring it: a missing section leaves its
// INFO entry and the module off. Switched off the module stays inactive and
// writes nothing. Switched on, the start-up stops with "FATAL: module
// special_output is not available in this build" (999).
#pragma once

#include <string>

#include "output/special_output_contract.h"

class SpecialOutputClass : public SpecialOutputContract {
public:
    SpecialOutputClass(const ModelSettings& common, const std::string& moduleName, int subSteps);

    void WriteTimeStep(const ModelDate& /*date*/, int /*subStepFlag*/, int /*subStep*/) override {}
    void FlushBuffers() override {}
};
