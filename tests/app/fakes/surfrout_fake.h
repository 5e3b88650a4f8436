// The recording fake of the surface routing.
#pragma once

#include "lateral/surfrout_contract.h"
#include "tests/app/fakes/fake_support.h"

namespace fakes {

// Records the calls made to surface routing without routing any water. The recession setters
// journal the pointers they are given, which lets the hand-over test compare them with the
// addresses the soil fake handed out. Its claims on the runoff record complement those of the soil
// fake.
class FakeSurfaceRouting : public FakeSubModel<SurfaceRoutingContract> {
public:
    FakeSurfaceRouting(int& error, Journal& journal, const FakeScript& script, const ModelSettings& common,
                       const std::string& name, const ZoneRankingView& ranking, int subStepCount)
        : FakeSubModel(error, journal, script, "surfaceroutingclass", common, name, subStepCount, false)
    {
        // The zone ranking is journalled as a constructor argument, since it arrives here and not
        // through a setter.
        rec.CallWithOutCode(error, "surfaceroutingclass", name, ranking, subStepCount);
    }
    void SetDumpOptions(int mode, int close, int repair, long maxFiles) override
    {
        rec.Call("SetDumpOptions", mode, close, repair, maxFiles);
    }
    void SetRunoffRecord(SubbasinRunoff& record) override
    {
        // These three fields may have one writer only. The soil fake leaves them out once its
        // surface routing flag is set; a second module claiming the total, for example, ends the
        // start-up with kRunoffArrayMissing.
        TakeRunoffRecord(record, {SubbasinRunoff::kQD, SubbasinRunoff::kQI, SubbasinRunoff::kTotal});
    }
    void SetDirectflowRecession(double* recession) override { rec.Call("SetDirectflowRecession", recession); }
    void SetInterflowRecession(double* recession) override { rec.Call("SetInterflowRecession", recession); }
    void ReadStorageContent(const std::optional<std::string>& stateFile, int readFlag) override
    {
        rec.Call("ReadStorageContent", stateFile, readFlag);
    }
    void ProcessFlowTimeZones(const ModelDate& date, int j) override { rec.Call("ProcessFlowTimeZones", date, j); }
    void RouteSurfaceFlow(const ModelDate& date, int j) override { rec.Call("RouteSurfaceFlow", date, j); }
    void RouteSubbasinStorages(const ModelDate& date, int j) override { rec.Call("RouteSubbasinStorages", date, j); }
    void ResetStatistics() override { rec.Call("ResetStatistics"); }
    void FreeArrays(bool written) override { rec.Call("FreeArrays", written); }
};

}  // namespace fakes
