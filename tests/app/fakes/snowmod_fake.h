// The recording fake of the snow model.
#pragma once

#include "snow/snowmod_contract.h"
#include "tests/app/fakes/fake_support.h"

namespace fakes {

// Stands in for the snow model when the application runs on fakes: calls are journalled with their
// arguments and no snow is computed. Getters answer from the script or with a labelled pointer, so
// a test can check that a consumer holds this producer's very address. GetZoneCount is the
// exception, answering 0 without a journal entry.
class FakeSnow : public FakeSubModel<SnowModelContract> {
public:
    FakeSnow(int& error, Journal& journal, const FakeScript& script, const ModelSettings& common,
             const std::string& name)
        : FakeSubModel(error, journal, script, "schneemodellklasse", common, name, 1)
    {
        // Both values come from the script, so a test can follow them: with 2.5 and 1.0 the
        // interception's SetRainSnowSplit is expected to hold "2.5" and "1".
        transzone = script.transzone;
        T0R = script.T0R;
    }
    void SetRadiationCorrection(double** grid) override { rec.Call("SetRadiationCorrection", grid); }
    SolidSnowStorage GetSolidSnowStorage() override
    {
        rec.Call("GetSolidSnowStorage");
        // The address and the switch travel together; the evaporation model is expected to receive
        // both in one SetSolidSnowStorage call.
        return {Handed<double*>(0, "snowstorage_solid"), moduleSwitch};
    }
    int GetMethod() override
    {
        rec.Call("GetMethod");
        return rec.script().snowMethod;
    }
    void BindMeteoInputs(bool interceptionFirst) override { rec.Call("BindMeteoInputs", interceptionFirst); }
    void InitLakes(const std::string& section) override { rec.Call("InitLakes", section); }
    void SetHeatTransferActive(bool active) override { rec.Call("SetHeatTransferActive", active); }
    void BindLayeredSnowStack(bool active, SoilTableEntry* snowTypes, double offset) override
    {
        rec.Call("BindLayeredSnowStack", active, snowTypes, offset);
    }
    void SetDumpOptions(int mode, int close, int repair, long maxFiles) override
    {
        rec.Call("SetDumpOptions", mode, close, repair, maxFiles);
    }
    // Names glacier runoff as the one field this module writes.
    void SetRunoffRecord(SubbasinRunoff& record) override { TakeRunoffRecord(record, {SubbasinRunoff::kGlacier}); }
    int GetZoneCount() const override { return 0; }
    void ReadStorageContent(const std::optional<std::string>& stateFile, int readFlag) override
    {
        rec.Call("ReadStorageContent", stateFile, readFlag);
    }
    void RunTimeStep(const ModelDate& date) override { rec.Call("RunTimeStep", date); }
    void TakeSnowEvaporation(const ModelDate& date) override { rec.Call("TakeSnowEvaporation", date); }
    void FinishTimeStep(const ModelDate& date) override { rec.Call("FinishTimeStep", date); }
    void CloseStatistics() override { rec.Call("CloseStatistics"); }
};

}  // namespace fakes
