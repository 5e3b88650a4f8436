// What the application calls of the radiation correction (expokorrklasse,
// evapo/expokorr.h).
// The contract conventions are those of frame/submodel_contracts.h.
#pragma once

#include "frame/model_date.h"
#include "frame/submodel_contracts.h"

class RadiationCorrectionContract : public SubModelContract {
public:
    using SubModelContract::SubModelContract;

    // The corrected-radiation grid when the switch is 1, else none.
    virtual double** GetCorrectedRadiation() = 0;
    virtual void DoTimeStep(const ModelDate& date) = 0;
};
