// expokorrklasse: radiation and exposure correction (module and section
// radiation_correction; the settings read the section's first value too).
//
// Placeholder until the evapotranspiration subsystem is built. The sub-model
// base reads the head of "[radiation_correction]" (required: missing is code
// 17). Switched off the module stays inactive: every step does nothing and
// there is no corrected-radiation grid. Switched on, the start-up stops with
// "FATAL: module radiation_correction is not available in this build" (999).
#pragma once

#include <string>

#include "evapo/expokorr_contract.h"

class expokorrklasse : public RadiationCorrectionContract {
public:
    expokorrklasse(const ModelSettings& common, const std::string& moduleName);

    double** GetCorrectedRadiation() override { return nullptr; }
    void DoTimeStep(const ModelDate& /*date*/) override {}
};
