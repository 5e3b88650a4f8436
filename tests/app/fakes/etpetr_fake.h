// The recording fake of the evapotranspiration model.
#pragma once

#include "evapo/etpetr_contract.h"
#include "tests/app/fakes/fake_support.h"

namespace fakes {

// Stands in for the evapotranspiration model by journalling the calls of its set-up and time
// steps, so that tests can check their order and arguments. Nothing is computed: grids are
// journalled by label and not read, and a failure scripted for one of these methods is thrown from
// its journalling call.
class FakeEvapotranspiration : public FakeSubModel<EvapotranspirationContract> {
public:
    // The record flag is left at its default, so the base journals the construction with the
    // module name alone.
    FakeEvapotranspiration(int& error, Journal& journal, const FakeScript& script, const ModelSettings& common,
                           const std::string& name)
        : FakeSubModel(error, journal, script, "verdunstungsmodellklasse", common, name, 1)
    {
    }
    int SetCorrectedRadiation(double** grid) override
    {
        rec.Call("SetCorrectedRadiation", grid);
        // The answer is the scripted switch, 1 unless the script sets another, whatever grid is
        // passed.
        return moduleSwitch;
    }
    void SetSolidSnowStorage(double** grid, int snowSwitch) override
    {
        rec.Call("SetSolidSnowStorage", grid, snowSwitch);
    }
    void SetSnowMethod(int method) override { rec.Call("SetSnowMethod", method); }
    void InitLakes(const std::string& section) override { rec.Call("InitLakes", section); }
    void SetSubSteps(int count) override
    {
        rec.Call("SetSubSteps", count);
        // The base must get the count too, or its own state would not follow the call. A failure
        // scripted for this operation throws before that.
        EvapotranspirationContract::SetSubSteps(count);
    }
    void ComputePotentialEtp(const ModelDate& date) override { rec.Call("ComputePotentialEtp", date); }
    void ComputeSnowEvaporation(const ModelDate& date) override { rec.Call("ComputeSnowEvaporation", date); }
    void BeginRealEtStep(const ModelDate& date, int j) override { rec.Call("BeginRealEtStep", date, j); }
    void SubstepHook(const ModelDate& date, int j) override { rec.Call("SubstepHook", date, j); }
    void EndRealEtStep(const ModelDate& date, int j) override { rec.Call("EndRealEtStep", date, j); }
    void FlushStatistics() override { rec.Call("FlushStatistics"); }
    void BindSoilGrids() override { rec.Call("BindSoilGrids"); }
    void ComputeRealEtr(const ModelDate& date) override { rec.Call("ComputeRealEtr", date); }
};

}  // namespace fakes
