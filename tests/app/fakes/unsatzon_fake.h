// The recording fake of the unsaturated zone.
#pragma once

#include "unsatzone/unsatzon_contract.h"
#include "tests/app/fakes/fake_support.h"

namespace fakes {

// Plays the soil model, the producer with the most hand-overs: it gives out the zone ranking,
// recession arrays, snow types, river exchange records, state file name and read flag, and
// journals what it is asked. Answers come from the script, from fixed values or from labelled
// pointers. SetSurfaceRoutingFlag has to come before SetRunoffRecord, because the flag decides
// which runoff fields this module claims.
class FakeUnsaturatedZone : public FakeSubModel<UnsaturatedZoneContract> {
public:
    FakeUnsaturatedZone(int& error, Journal& journal, const FakeScript& script, const ModelSettings& common,
                        const std::string& name, int subStepCount)
        : FakeSubModel(error, journal, script, "unsatzonmodellklasse", common, name, subStepCount, false)
    {
        rec.CallWithOutCode(error, "unsatzonmodellklasse", name, subStepCount);
        // Labelling the array's address lets the journal recognise it in the constructor arguments
        // of irrigation, groundwater and routing, whose rows expect "soil_zones".
        journal.Label(zoneCodes_.data(), "soil_zones", "unsatzonmodellklasse");
        // The ranking points into this object's own arrays, so it is valid only while the fake
        // lives and stays in place. With the module switched off it is not filled in here.
        if (moduleSwitch != 0) ownRanking = {zoneCodes_.data(), zoneRecords_.data(), 2, 7};
        readFlag = script.readFlag;
    }
    void CalcDrainablePoreVolume() override { rec.Call("CalcDrainablePoreVolume"); }
    void SelectWaterInputGrid(bool interceptionFirst) override { rec.Call("SelectWaterInputGrid", interceptionFirst); }
    void SetDumpOptions(int mode, int close, int repair, long maxFiles) override
    {
        rec.Call("SetDumpOptions", mode, close, repair, maxFiles);
    }
    bool IsHeatTransferActive() override
    {
        rec.Call("IsHeatTransferActive");
        return rec.script().heatTransfer;
    }
    bool IsLayeredSnowActive() override
    {
        rec.Call("IsLayeredSnowActive");
        return rec.script().layeredSnow;
    }
    SoilTableEntry* GetLayeredSnowProperties() override
    {
        rec.Call("GetLayeredSnowProperties");
        return Handed<SoilTableEntry>(0, "snow_types");
    }
    double GetFreshSnowTempOffset() override
    {
        rec.Call("GetFreshSnowTempOffset");
        // A fixed value that the snow model must receive unchanged: the layered snow row expects
        // "1.5" as the third argument of BindLayeredSnowStack.
        return 1.5;
    }
    double* GetKelsqd() override
    {
        rec.Call("GetKelsqd");
        // Number and label differ from those in GetKelsqi, so the two recession arrays can be told
        // apart when surface routing receives them.
        return Handed<double>(3, "soil_Kelsqd");
    }
    double* GetKelsqi() override
    {
        rec.Call("GetKelsqi");
        return Handed<double>(4, "soil_Kelsqi");
    }
    RiverExchangeRecord* GetRiverExchangeRecords() override
    {
        rec.Call("GetRiverExchangeRecords");
        return Handed<RiverExchangeRecord>(5, "riverflow_table");
    }
    std::optional<std::string> GetStorageFileName() override
    {
        rec.Call("GetStorageFileName");
        return rec.script().stateFile;
    }
    void SetSurfaceRoutingFlag(int flag) override
    {
        rec.Call("SetSurfaceRoutingFlag", flag);
        // Any nonzero flag counts as on.
        surfaceRouting_ = flag != 0;
    }
    // QB always; QD, QI and the total unless surface routing runs.
    void SetRunoffRecord(SubbasinRunoff& record) override
    {
        // With surface routing on, claiming QD, QI or the total here as well would give a field
        // two writers and stop the start-up.
        if (surfaceRouting_) {
            TakeRunoffRecord(record, {SubbasinRunoff::kQB});
        } else {
            TakeRunoffRecord(record, {SubbasinRunoff::kQB, SubbasinRunoff::kQD, SubbasinRunoff::kQI,
                                      SubbasinRunoff::kTotal});
        }
    }
    void prepareMPIReinfiltration() override { rec.Call("prepareMPIReinfiltration"); }
    void StartTimeStep(const ModelDate& date, int j) override { rec.Call("StartTimeStep", date, j); }
    void RunSubInterval(const ModelDate& date, int j) override
    {
        rec.Call("RunSubInterval", date, j);
        ReportFpe(j, 0, 0, 0, 0.0, 0.0, 0.0, 0.0, 0.0);
    }
    void FinishTimeStep(const ModelDate& date, int j) override { rec.Call("FinishTimeStep", date, j); }
    void CalcGroundwaterLevelInProfile(int step) override { rec.Call("CalcGroundwaterLevelInProfile", step); }
    // Every step of the temperature pre-spin-up calls it once.
    void PreSpinUpStep(const ModelDate& date) override
    {
        // The step is begun before the call is recorded, so the entry follows the start of its own
        // step.
        rec.journal().BeginStep();
        rec.Call("PreSpinUpStep", date);
    }
    void FinishPreSpinUp() override { rec.Call("FinishPreSpinUp"); }
    void FlushPointFiles() override { rec.Call("FlushPointFiles"); }
    void FinishModel(bool written) override { rec.Call("FinishModel", written); }
    void SetGroundwaterFlag(int flag) override
    {
        rec.Call("SetGroundwaterFlag", flag);
        // The contract's own method runs too, so the flag is not just journalled but also takes
        // effect in the base class.
        UnsaturatedZoneContract::SetGroundwaterFlag(flag);
    }
    int ReadModuleTimeStep(const std::string& name) override
    {
        rec.Call("ReadModuleTimeStep", name);
        // An empty name asks for the soil's own step, any other name for the routing step. With
        // soilStep 120 in the script, the routing model is expected to be constructed with 120.
        return name.empty() ? rec.script().soilStep : rec.script().routingStep;
    }

private:
    bool surfaceRouting_ = false;
    // Zero-initialised before the constructor body runs, so the addresses labelled and stored
    // there already refer to live arrays.
    std::array<int, 8> zoneCodes_{};
    std::array<ZoneRecord, 3> zoneRecords_{};
};

}  // namespace fakes
