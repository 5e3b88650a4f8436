// The recording fake of the data assimilation.
#pragma once

#include "output/dataassim_contract.h"
#include "tests/app/fakes/fake_support.h"

namespace fakes {

// Stands in for the data assimilation by journalling its construction, time steps and statistics
// flushes; it changes no model state of its own.
class FakeDataAssimilation : public FakeSubModel<DataAssimilationContract> {
public:
    FakeDataAssimilation(int& error, Journal& journal, const FakeScript& script, const ModelSettings& common,
                         const std::string& name, const ModelDate& start, ReservoirList& reservoirs,
                         routstatistic* statistics, int subStepCount)
        : FakeSubModel(error, journal, script, "data_assimilation", common, name, subStepCount, false)
    {
        // The reservoirs appear in the entry as their count, and the statistics as the label of
        // their address, or "none" when null.
        rec.CallWithOutCode(error, "data_assimilation", name, start, reservoirs, statistics, subStepCount);
    }
    void DoTimeStep(const ModelDate& date) override { rec.Call("DoTimeStep", date); }
    void FlushStatistics() override { rec.Call("FlushStatistics"); }
};

}  // namespace fakes
