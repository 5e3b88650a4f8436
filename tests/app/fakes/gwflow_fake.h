// The recording fake of the groundwater model.
#pragma once

#include "lateral/gwflow_contract.h"
#include "tests/app/fakes/fake_support.h"

namespace fakes {

// Stands in for the groundwater model and computes no flow: each override hands its name and
// arguments to the inherited recorder and returns, so a test sees the order of calls, dates and
// sub-step numbers j but no results.
class FakeGroundwater : public FakeSubModel<GroundwaterContract> {
public:
    FakeGroundwater(int& error, Journal& journal, const FakeScript& script, const ModelSettings& common,
                    const std::string& name, const ZoneRankingView& ranking, int subStepCount)
        : FakeSubModel(error, journal, script, "gwflowclass", common, name, subStepCount, false)
    {
        // Made here and not left to the base because the construction entry includes ranking,
        // which the base constructor is not given.
        rec.CallWithOutCode(error, "gwflowclass", name, ranking, subStepCount);
    }
    void SetRiverExchangeRecords(RiverExchangeRecord* records) override
    {
        rec.Call("SetRiverExchangeRecords", records);
    }
    void StartTimeStep(const ModelDate& date, int j) override { rec.Call("StartTimeStep", date, j); }
    void RunTimeStep(const ModelDate& date, int j) override { rec.Call("RunTimeStep", date, j); }
    void WriteGrids(const ModelDate& date, int j) override { rec.Call("WriteGrids", date, j); }
    void FinishRun() override { rec.Call("FinishRun"); }
};

}  // namespace fakes
