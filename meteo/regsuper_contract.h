// What the application calls of the regional superposition
// (RegionalSuperposition, meteo/regsuper.h).
// The contract conventions are those of frame/submodel_contracts.h.
#pragma once

#include "frame/model_date.h"
#include "frame/submodel_contracts.h"

class RegionalSuperpositionContract : public SubModelContract {
public:
    using SubModelContract::SubModelContract;

    virtual void DoTimeStep(const ModelDate& date) = 0;
    virtual void WriteResults() = 0;
    virtual void FlushStatistics() = 0;
    void FlushAtEndOfRun() override { FlushStatistics(); }
};
