// What the application calls of the data assimilation (data_assimilation,
// output/dataassim.h).
// The contract conventions are those of frame/submodel_contracts.h.
#pragma once

#include "frame/model_date.h"
#include "frame/submodel_contracts.h"

class DataAssimilationContract : public SubModelContract {
public:
    using SubModelContract::SubModelContract;

    virtual void DoTimeStep(const ModelDate& date) = 0;
    virtual void FlushStatistics() = 0;
    void FlushAtEndOfRun() override { FlushStatistics(); }
};
