// irrigationclass: irrigation from rivers, reservoirs and groundwater (module
// irrigation; the settings read the first value of "[irrigation]" too).
//
// Built with the unsaturated zone's zone ranking in place of the settings'
// one; without a ranking (unsaturated zone off) no section is read and the
// module stays inactive.
//
// Placeholder until the evapotranspiration subsystem is built. The sub-model
// base reads the head of "[irrigation]" (required: missing is code 17).
// Switched off the module stays inactive: it keeps none of the arrays handed
// to it (none is accepted: an inactive irrigation needs no routing), has no
// surface-water table and every step does nothing. Switched on, the start-up
// stops with "FATAL: module irrigation is not available in this build" (999).
#pragma once

#include <string>

#include "evapo/irrigate_contract.h"

class irrigationclass : public IrrigationContract {
public:
    // `common` carries the unsaturated zone's zone ranking.
    irrigationclass(const ModelSettings& common, const std::string& moduleName);

    void SetRiverflowTable(RiverExchangeRecord* /*records*/) override {}
    void SetQg(double** /*runoff*/) override {}
    void InitTracerStorage() override {}
    void SetMaxIrrigation(double** /*river*/, double** /*reservoirs*/) override {}
    void SetRoutingTarget(int** /*table*/) override {}
    void SetAbfrel(double* /*abfrel*/) override {}
    ZoneRecord* GetSurfaceWaterTable() override { return nullptr; }
    void DoTimeStep(const ModelDate& /*date*/) override {}
    void FlushStatistics() override {}
};
