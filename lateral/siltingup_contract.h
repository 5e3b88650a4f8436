// What the application calls of the soil sealing (siltingupclass,
// lateral/siltingup.h).
// The contract conventions are those of frame/submodel_contracts.h.
#pragma once

#include "frame/model_date.h"
#include "frame/submodel_contracts.h"

class SiltingUpContract : public SubModelContract {
public:
    using SubModelContract::SubModelContract;

    virtual void SelectPrecipitationInput(bool interceptionFirst) = 0;
    // Layered snow on (the soil's): the sealing splits the water that enters
    // the snow layers, which the soil then takes as its water input.
    virtual void SplitSnowLayersInput(bool layeredSnow) = 0;
    virtual void RunTimeStep(const ModelDate& date) = 0;
    virtual void ResetStatistics() = 0;
    void FlushAtEndOfRun() override { ResetStatistics(); }
};
