// siltingupclass: rain-induced soil sealing (module and section
// SiltingUpModel).
//
// Placeholder until the lateral-flow subsystem is built. The sub-model base
// reads the head of "[SiltingUpModel]" (required: missing is code 17).
// Switched off the module stays inactive and every step does nothing.
// Switched on, the start-up stops with "FATAL: module SiltingUpModel is not
// available in this build" (999).
#pragma once

#include <string>

#include "lateral/siltingup_contract.h"

class siltingupclass : public SiltingUpContract {
public:
    siltingupclass(const ModelSettings& common, const std::string& moduleName);

    void SelectPrecipitationInput(bool /*interceptionFirst*/) override {}
    void RunTimeStep(const ModelDate& /*date*/) override {}
    void ResetStatistics() override {}
};
