// What the application calls of the special output (SpecialOutputClass,
// output/special_output.h).
// The contract conventions are those of frame/submodel_contracts.h.
#pragma once

#include <vector>

#include "frame/model_date.h"
#include "frame/submodel_contracts.h"
#include "gridio/grid_output.h"

class SpecialOutputContract : public SubModelContract {
public:
    using SubModelContract::SubModelContract;

    // Flag 1 in every sub-step j, flag 0 and 0 once after the step's output.
    virtual void WriteTimeStep(const ModelDate& date, int subStepFlag, int subStep) = 0;
    virtual void FlushBuffers() = 0;
    void FlushAtEndOfRun() override { FlushBuffers(); }
};
