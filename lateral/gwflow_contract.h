// What the application calls of the groundwater model (gwflowclass,
// lateral/gwflow.h).
// The contract conventions are those of frame/submodel_contracts.h.
#pragma once

#include "frame/model_date.h"
#include "frame/submodel_contracts.h"

struct RiverExchangeRecord;  // one per routing subbasin, made by the unsaturated zone

class GroundwaterContract : public SubModelContract {
public:
    using SubModelContract::SubModelContract;

    virtual void SetRiverExchangeRecords(RiverExchangeRecord* records) = 0;
    virtual void StartTimeStep(const ModelDate& date, int subStep) = 0;
    virtual void RunTimeStep(const ModelDate& date, int subStep) = 0;
    virtual void WriteGrids(const ModelDate& date, int subStep) = 0;
    virtual void FinishRun() = 0;
    void FlushAtEndOfRun() override { FinishRun(); }
    // After construction: a WARNING when no water can leave the aquifers
    // (the unsaturated zone's "surface water interaction parameter" given).
    virtual void WarnIfClosed(int surfaceWaterInteraction) { (void)surfaceWaterInteraction; }
};
