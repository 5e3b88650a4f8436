// The recording fake of the regional superposition.
#pragma once

#include "meteo/regsuper_contract.h"
#include "tests/app/fakes/fake_support.h"

namespace fakes {

// Journals the calls made on the regional superposition and superposes nothing. Its constructor
// takes no error reference, so a private member fills that place in the base constructor's
// arguments.
class FakeRegionalSuperposition : public FakeSubModel<RegionalSuperpositionContract> {
public:
    FakeRegionalSuperposition(Journal& journal, const FakeScript& script, const ModelSettings& common,
                              const std::string& name)
        : FakeSubModel(unusedError_, journal, script, "RegionalSuperposition", common, name, 1, false)
    {
        // Raises its errors itself: no out-parameter.
        rec.Call("RegionalSuperposition", name);
    }
    void DoTimeStep(const ModelDate& date) override { rec.Call("DoTimeStep", date); }
    void WriteResults() override { rec.Call("WriteResults"); }
    void FlushStatistics() override { rec.Call("FlushStatistics"); }

private:
    // Bound by reference in the base constructor before this initializer runs; nothing in this
    // class reads it.
    int unusedError_ = 0;
};

}  // namespace fakes
