// The recording fake of the radiation correction.
#pragma once

#include "evapo/expokorr_contract.h"
#include "tests/app/fakes/fake_support.h"

namespace fakes {

class FakeRadiationCorrection : public FakeSubModel<RadiationCorrectionContract> {
public:
    FakeRadiationCorrection(int& error, Journal& journal, const FakeScript& script, const ModelSettings& common,
                            const std::string& name)
        : FakeSubModel(error, journal, script, "expokorrklasse", common, name, 1)
    {
    }
    double** GetCorrectedRadiation() override
    {
        rec.Call("GetCorrectedRadiation");
        return Handed<double*>(0, "corrected_radiation");
    }
    // Every step calls it once: it begins the journal's step.
    void DoTimeStep(const ModelDate& date) override
    {
        rec.journal().BeginStep();
        rec.Call("DoTimeStep", date);
    }
};

}  // namespace fakes
