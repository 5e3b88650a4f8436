// The recording fake of the irrigation model.
#pragma once

#include "evapo/irrigate_contract.h"
#include "tests/app/fakes/fake_support.h"

namespace fakes {

// Records the calls made on the irrigation model and irrigates nothing. The setters pass the
// pointers they receive to the recorder and keep no copy in this class, while the two getters
// journal the request first and then return a pointer obtained from the inherited Handed helper.
class FakeIrrigation : public FakeSubModel<IrrigationContract> {
public:
    FakeIrrigation(int& error, Journal& journal, const FakeScript& script, const ModelSettings& common,
                   const std::string& name, const ZoneRankingView& ranking)
        : FakeSubModel(error, journal, script, "irrigationclass", common, name, 1, false)
    {
        // The base constructor is not given ranking, so the construction entry that includes it is
        // made here.
        rec.CallWithOutCode(error, "irrigationclass", name, ranking);
    }
    void SetRiverflowTable(RiverExchangeRecord* records) override { rec.Call("SetRiverflowTable", records); }
    void InitTracerStorage() override { rec.Call("InitTracerStorage"); }
    void SetMaxIrrigation(double** river, double** reservoirs) override
    {
        // Only the two pointers go to the recorder; no table element is read or changed here.
        rec.Call("SetMaxIrrigation", river, reservoirs);
    }
    void SetRoutingTarget(int** table) override { rec.Call("SetRoutingTarget", table); }
    void SetAbfrel(double* abfrel) override { rec.Call("SetAbfrel", abfrel); }
    ZoneRecord* GetSurfaceWaterTable() override
    {
        rec.Call("GetSurfaceWaterTable");
        return Handed<ZoneRecord>(0, "surface_water_table");
    }
    const double* GetSurfaceWaterDemand() override
    {
        rec.Call("GetSurfaceWaterDemand");
        return Handed<double>(5, "surface_water_demand");
    }
    void DoTimeStep(const ModelDate& date) override { rec.Call("DoTimeStep", date); }
    void FlushStatistics() override { rec.Call("FlushStatistics"); }
};

}  // namespace fakes
