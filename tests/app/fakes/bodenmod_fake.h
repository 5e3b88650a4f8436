// The recording fake of orvanvco64's soil model (infiltration on the soil
// model).
#pragma once

#include <array>
#include <vector>

#include "tests/app/fakes/fake_support.h"
#include "topmodel/bodenmod_contract.h"

namespace fakes {

// Stands in for the soil model by journalling calls and returning scripted values, with no water
// balance behind them. Unless switched off, it offers a zone ranking that points into its own
// arrays, and its state grids are labelled addresses in the base's storage. Both are valid only
// while this object lives.
class FakeSoilModel : public FakeSubModel<SoilModelContract> {
public:
    FakeSoilModel(int& error, Journal& journal, const FakeScript& script, const ModelSettings& common,
                  const std::string& name)
        : FakeSubModel(error, journal, script, "infiltrationsmodellklasse", common, name, 1, false)
    {
        rec.CallWithOutCode(error, "infiltrationsmodellklasse", name);
        // A zone ranking is journalled by the label of its zone codes, so a call handed this
        // ranking shows "soil_zones".
        journal.Label(zoneCodes_.data(), "soil_zones", "infiltrationsmodellklasse");
        if (moduleSwitch != 0) ownRanking = {zoneCodes_.data(), zoneRecords_.data(), 2, 7};
        readFlag = script.readFlag;
    }
    void SetRunoffRecord(SubbasinRunoff& record) override
    {
        // The claims are made only when the module is switched on and the script does not silence
        // it; the hand-over is journalled in any case.
        TakeRunoffRecord(record, {SubbasinRunoff::kQD, SubbasinRunoff::kQI, SubbasinRunoff::kQB,
                                  SubbasinRunoff::kTotal});
    }
    std::optional<std::string> GetStorageFileName() override
    {
        rec.Call("GetStorageFileName");
        return rec.script().stateFile;
    }
    void SelectWaterInputGrid(bool interceptionFirst) override { rec.Call("SelectWaterInputGrid", interceptionFirst); }
    // Not journalled: the lake codes are the routing's, which the fakes have none of.
    void SetRoutedLakes(const std::vector<int>& /*codes*/) override {}
    void RunTimeStep(const ModelDate& date) override { rec.Call("RunTimeStep", date); }
    void FlushStatistics() override { rec.Call("FlushStatistics"); }
    SoilStateGrids GetSoilStateGrids() override
    {
        rec.Call("GetSoilStateGrids");
        // Each grid needs its own slot to keep its own label. With the script's arrays off, all
        // five pointers are null, though the labels are still set.
        return {Handed<double*>(2, "soil_storage_old"), Handed<double*>(3, "saturated_soil_partition"),
                Handed<double*>(4, "inaktive_field_capacity"), Handed<double*>(5, "inaktive_soil_moisture"),
                Handed<double*>(6, "root_zone_fill")};
    }
    void FinishModel(bool written) override { rec.Call("FinishModel", written); }
    int ReadModuleTimeStep(const std::string& name) override
    {
        rec.Call("ReadModuleTimeStep", name);
        // With soil_step 60 and routing_step 15, an empty name gives 60 and any other name gives
        // 15.
        return name.empty() ? rec.script().soilStep : rec.script().routingStep;
    }

private:
    std::array<int, 8> zoneCodes_{};
    std::array<ZoneRecord, 3> zoneRecords_{};
};

}  // namespace fakes
