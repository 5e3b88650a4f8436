// The recording fake of the channel routing.
#pragma once

#include "routing/abfluss_contract.h"
#include "tests/app/fakes/fake_support.h"

namespace fakes {

// Stands in for the channel routing by journalling calls and answering from the script instead of
// computing discharge. Its array getters journal first, then hand out labelled addresses inside
// the object's own storage, so a fake that is later given such an address journals it by name. For
// routing-only input a row counter links three methods: the date follows from the row, the end
// test compares the row with the scripted steps, and reading moves on by one row.
class FakeRouting : public FakeSubModel<RoutingContract> {
public:
    FakeRouting(int& error, Journal& journal, const FakeScript& script, const ModelSettings& common,
                const std::string& name, const RoutingConstruction& c)
        : FakeSubModel(error, journal, script, "abflussmodellklasse", common, name, 1, false)
    {
        // The base is told not to record, because the entry needs the routing's extra arguments;
        // so construction is journalled once. The call also sets error, to 0 or to the scripted
        // code, and the constructor body goes on either way.
        rec.CallWithOutCode(error, "abflussmodellklasse", name, c.minutesToInvEndRouting, c.soilTimeStep,
                            c.tracerCount, c.tracers, c.ranking, c.start, c.end, c.readFlag);
        routingOnly_ = common.routingOnly;
        hasDischargeStatistics = script.dischargeStatistics;
        // Slot 7 is the last 8 bytes of the 64-byte storage. It must stay apart from slots 0 to 4
        // used below, since labels are kept by address and a shared slot would overwrite one.
        dischargeStatistics = script.dischargeStatistics ? Address<routstatistic>(storage, 7) : nullptr;
        journal.Label(Address<routstatistic>(storage, 7), "discharge_statistics", "abflussmodellklasse");
    }
    // Routing only: the routing fills the record's total itself.
    void SetRunoffRecord(SubbasinRunoff& record) override
    {
        if (routingOnly_) {
            TakeRunoffRecord(record, {SubbasinRunoff::kTotal});
        } else {
            // The empty list still journals the hand-over but claims no field of the record.
            TakeRunoffRecord(record, {});
        }
    }
    void InitLakeGrids(bool interceptionFirst) override { rec.Call("InitLakeGrids", interceptionFirst); }
    void InitRouting() override { rec.Call("InitRouting"); }
    void SetSurfaceWaterTable(ZoneRecord* table, const double* demand) override
    {
        rec.Call("SetSurfaceWaterTable", table, demand);
    }
    void SetRiverflowTable(RiverExchangeRecord* records) override { rec.Call("SetRiverflowTable", records); }
    void ReadStorageContent(const std::optional<std::string>& stateFile, int readFlag) override
    {
        rec.Call("ReadStorageContent", stateFile, readFlag);
    }
    double** GetMaxIrrig() override
    {
        rec.Call("GetMaxIrrig");
        return Handed<double*>(0, "maxirrig");
    }
    double** GetMaxIrrigFromReservoirs() override
    {
        rec.Call("GetMaxIrrigFromReservoirs");
        return Handed<double*>(1, "maxirrigFromReservoirs");
    }
    int** GetRoutingTarget() override
    {
        rec.Call("GetRoutingTarget");
        return Handed<int*>(2, "routing_target");
    }
    double* GetAbfrel() override
    {
        rec.Call("GetAbfrel");
        return Handed<double>(3, "abfrel");
    }
    void CollectReservoirs(ReservoirList& reservoirs) override
    {
        rec.Call("CollectReservoirs", static_cast<int>(reservoirs.size()));
        rec.journal().Label(Address<ReservoirContract>(storage, 4), "reservoir", "abflussmodellklasse");
        // Each entry is the same address, so the default of 2 adds two equal pointers. The size
        // journalled above is the one before they are added.
        for (int i = 0; i < rec.script().reservoirs; ++i) reservoirs.push_back(Address<ReservoirContract>(storage, 4));
    }
    // Not journalled: the fake reservoirs are no lakes.
    std::vector<int> LakeCodes() const override { return {}; }
    void RunTimeStep(int minute, int hour, int64_t day, int64_t month, int64_t year, int k, int n) override
    {
        rec.Call("RunTimeStep", minute, hour, static_cast<long>(day), static_cast<long>(month),
                 static_cast<long>(year), k, n);
    }
    // The routing-only input: `steps` rows one soil step apart.
    void GetRoutingOnlyDate(int64_t& minute, int64_t& hour, int64_t& day, int64_t& month, int64_t& year) override
    {
        rec.Call("GetRoutingOnlyDate");
        // With a soil step of 60 and the default start, row 0 gives 2020-01-01 00:00 and row 2
        // gives 02:00. Widening the row first keeps the product in 64 bits.
        const ModelDate date = AddMinutes(rec.script().start, int64_t{row_} * rec.script().soilStep);
        minute = date.minute;
        hour = date.hour;
        day = date.day;
        month = date.month;
        year = date.year;
    }
    // True at the last row.
    bool RoutingOnlyEndReached() override
    {
        rec.Call("RoutingOnlyEndReached");
        // Rows count from 0: with 5 steps this turns true at row 4, and with 1 step before any row
        // is read.
        return row_ + 1 >= rec.script().steps;
    }
    void ReadRoutingOnlyRow() override
    {
        rec.Call("ReadRoutingOnlyRow");
        // A scripted failure throws in the call above, so the row then stays where it was.
        ++row_;
    }
    void FlushOutputs() override { rec.Call("FlushOutputs"); }

private:
    int row_ = 0;
    bool routingOnly_ = false;
};

}  // namespace fakes
