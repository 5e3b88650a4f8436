// The recording fake of the special output.
#pragma once

#include "output/special_output_contract.h"
#include "tests/app/fakes/fake_support.h"

namespace fakes {

// Records how the application drives the special output, writing no output itself.
class FakeSpecialOutput : public FakeSubModel<SpecialOutputContract> {
public:
    FakeSpecialOutput(int& error, Journal& journal, const FakeScript& script, const ModelSettings& common,
                      const std::string& name, int subStepCount)
        : FakeSubModel(error, journal, script, "SpecialOutputClass", common, name, subStepCount, false)
    {
        // The constructor journals its own entry here, including the sub-step count, after passing
        // false to the base. The creation-order test expects exactly one such entry, between
        // routing and data assimilation.
        rec.CallWithOutCode(error, "SpecialOutputClass", name, subStepCount);
    }
    void WriteTimeStep(const ModelDate& date, int flag, int j) override { rec.Call("WriteTimeStep", date, flag, j); }
    void FlushBuffers() override { rec.Call("FlushBuffers"); }
};

}  // namespace fakes
