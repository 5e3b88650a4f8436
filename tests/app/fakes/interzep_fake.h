// The recording fake of the interception model.
#pragma once

#include "evapo/interzep_contract.h"
#include "tests/app/fakes/fake_support.h"

namespace fakes {

// Journals the calls made on the interception model and computes no interception. The method
// switch is copied from the script at construction, and SetRainSnowSplit is the one override that
// also goes on to the contract's own implementation.
class FakeInterception : public FakeSubModel<InterceptionContract> {
public:
    FakeInterception(int& error, Journal& journal, const FakeScript& script, const ModelSettings& common,
                     const std::string& name)
        : FakeSubModel(error, journal, script, "interzeptionsmodellklasse", common, name, 1)
    {
        interceptionMethod = script.interceptionMethod;
    }
    void DoTimeStep(const ModelDate& date) override { rec.Call("DoTimeStep", date); }
    void FlushStatistics() override { rec.Call("FlushStatistics"); }
    void SetRainSnowSplit(double transitionZone, double thresholdTemperature) override
    {
        rec.Call("SetRainSnowSplit", transitionZone, thresholdTemperature);
        // Journalling alone would leave the contract's own handling of the two values undone.
        InterceptionContract::SetRainSnowSplit(transitionZone, thresholdTemperature);
    }
};

}  // namespace fakes
