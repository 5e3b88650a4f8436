// gwflowclass: multi-layer groundwater flow (module and section
// groundwater_flow).
//
// Built with the unsaturated zone's zone ranking in place of the settings'
// one; without a ranking (unsaturated zone off) no section is read and the
// module stays inactive.
//
// Placeholder until the lateral-flow subsystem is built. The sub-model base
// reads the head of "[groundwater_flow]" (required: missing is code 17).
// Switched off the module stays inactive: it keeps none of the arrays handed
// to it and every step does nothing. Switched on, the start-up stops with
// "FATAL: module groundwater_flow is not available in this build" (999).
#pragma once

#include <string>

#include "lateral/gwflow_contract.h"

class gwflowclass : public GroundwaterContract {
public:
    // `common` carries the unsaturated zone's zone ranking.
    gwflowclass(const ModelSettings& common, const std::string& moduleName, int subSteps);

    void SetRiverExchangeRecords(RiverExchangeRecord* /*records*/) override {}
    void SetQg(double** /*runoff*/) override {}
    void StartTimeStep(const ModelDate& /*date*/, int /*subStep*/) override {}
    void RunTimeStep(const ModelDate& /*date*/, int /*subStep*/) override {}
    void WriteGrids(const ModelDate& /*date*/, int /*subStep*/) override {}
    void FinishRun() override {}
};
