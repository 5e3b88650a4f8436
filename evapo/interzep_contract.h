// What the application calls of the interception model
// (interzeptionsmodellklasse, evapo/interzep.h).
// The contract conventions are those of frame/submodel_contracts.h.
#pragma once

#include "evapo/interception_method.h"
#include "frame/model_date.h"
#include "frame/submodel_contracts.h"

class InterceptionContract : public SubModelContract {
public:
    using SubModelContract::SubModelContract;

    virtual void DoTimeStep(const ModelDate& date) = 0;
    virtual void FlushStatistics() = 0;
    void FlushAtEndOfRun() override { FlushStatistics(); }

    // The interception method's number (evapo/interception_method.h).
    int GetInterceptionMethod() const { return interceptionMethod; }
    // The method makes interception run before snow; false for a number
    // that names no method.
    bool InterceptsBeforeSnow() const
    {
        const std::optional<InterceptionMethod> method = ParseInterceptionMethod(interceptionMethod);
        return method.has_value() && RunsBeforeSnow(*method);
    }
    // The rain/snow split of the snow model, handed over when interception
    // runs first: transition-zone width [K] and threshold temperature [°C].
    virtual void SetRainSnowSplit(double transitionZone, double thresholdTemperature)
    {
        transzone = transitionZone;
        T0R = thresholdTemperature;
    }
    // Whether a snow model takes the snow the crowns drop (methods 21 and
    // above; it does when it is on). Without one that snow falls through
    // with the throughfall to what takes it then, the soil, as the snowfall
    // of the open sky does.
    virtual void SetSnowBelowCanopy(bool taken) { snowBelowCanopy = taken; }

protected:
    int interceptionMethod = 0;
    double transzone = 0.0;  // [K]
    double T0R = 0.0;        // [°C]
    bool snowBelowCanopy = true;
};
