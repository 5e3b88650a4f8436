// The recording fake of the soil sealing.
#pragma once

#include "lateral/siltingup_contract.h"
#include "tests/app/fakes/fake_support.h"

namespace fakes {

// Journals the calls made on the soil sealing and computes none. The two input selectors record
// their flag without acting on it, so choosing another input changes the journal but nothing else
// in this class.
class FakeSiltingUp : public FakeSubModel<SiltingUpContract> {
public:
    // The body stays empty because there are no extra arguments to journal and no scripted field
    // to set; everything goes to the base constructor.
    FakeSiltingUp(int& error, Journal& journal, const FakeScript& script, const ModelSettings& common,
                  const std::string& name)
        : FakeSubModel(error, journal, script, "siltingupclass", common, name, 1)
    {
    }
    void SelectPrecipitationInput(bool interceptionFirst) override
    {
        rec.Call("SelectPrecipitationInput", interceptionFirst);
    }
    void SplitSnowLayersInput(bool layeredSnow) override { rec.Call("SplitSnowLayersInput", layeredSnow); }
    void RunTimeStep(const ModelDate& date) override { rec.Call("RunTimeStep", date); }
    void ResetStatistics() override { rec.Call("ResetStatistics"); }
};

}  // namespace fakes
