// verdunstungsmodellklasse: potential and real evapotranspiration (module and
// section evapotranspiration).
//
// Placeholder until the evapotranspiration subsystem is built. The sub-model
// base reads the head of "[evapotranspiration]" (required: missing is code
// 17). Switched off the module stays inactive: every step does nothing and
// the grids handed to it are not kept. Switched on, the start-up stops with
// "FATAL: module evapotranspiration is not available in this build" (999).
#pragma once

#include <string>

#include "evapo/etpetr_contract.h"

class verdunstungsmodellklasse : public EvapotranspirationContract {
public:
    verdunstungsmodellklasse(const ModelSettings& common, const std::string& moduleName);

    int SetCorrectedRadiation(double** /*grid*/) override { return moduleSwitch; }
    void SetSolidSnowStorage(double** /*grid*/, int /*snowSwitch*/) override {}
    void SetSnowMethod(int /*method*/) override {}
    void InitLakes(const std::string& /*section*/) override {}
    void ComputePotentialEtp(const ModelDate& /*date*/) override {}
    void ComputeSnowEvaporation(const ModelDate& /*date*/) override {}
    void BeginRealEtStep(const ModelDate& /*date*/, int /*subStep*/) override {}
    void SubstepHook(const ModelDate& /*date*/, int /*subStep*/) override {}
    void EndRealEtStep(const ModelDate& /*date*/, int /*subStep*/) override {}
    void FlushStatistics() override {}
};
