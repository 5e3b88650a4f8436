// What the application calls of the channel routing (abflussmodellklasse,
// routing/abfluss.h).
// The contract conventions are those of frame/submodel_contracts.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame/model_date.h"
#include "frame/subbasin_runoff.h"
#include "frame/submodel_contracts.h"

struct RiverExchangeRecord;  // one per routing subbasin, made by the unsaturated zone
struct TracerSettings;       // one per tracer, made by the tracer settings
class routstatistic;         // the routed-discharge statistics (frame/routstatistic.h)

// Beyond the common values, what the routing model is built with.
struct RoutingConstruction {
    double minutesToInvEndRouting = 0.0;  // [min]
    int soilTimeStep = 0;                 // [min]
    int tracerCount = 0;
    TracerSettings* tracers = nullptr;
    ZoneRankingView ranking;  // the unsaturated zone's; the settings' in routing-only mode
    // Model start and end with the hour and minute of the first and of the
    // last routing sub-interval.
    ModelDate start;
    ModelDate end;
    int readFlag = 0;  // the unsaturated zone's; 0 in routing-only mode
};

class RoutingContract : public SubModelContract {
public:
    using SubModelContract::SubModelContract;

    // The runoff record, whose total the routing reads per tracer and
    // subbasin; in routing-only mode it sets that mode up instead and
    // writes the total itself from the runoff file of a former run.
    virtual void SetRunoffRecord(SubbasinRunoff& record) = 0;
    virtual void InitLakeGrids(bool interceptionFirst) = 0;
    virtual void InitRouting() = 0;
    // Irrigation's surface-water table and its cells' demand of the step
    // [mm over the subbasin, positions 0..n] (both null: no irrigation).
    virtual void SetSurfaceWaterTable(ZoneRecord* table, const double* demand) = 0;
    virtual void SetRiverflowTable(RiverExchangeRecord* records) = 0;
    virtual void ReadStorageContent(const std::optional<std::string>& stateFile, int readFlag) = 0;
    // The arrays lent to irrigation; none when routing is off.
    virtual double** GetMaxIrrig() = 0;
    virtual double** GetMaxIrrigFromReservoirs() = 0;
    virtual int** GetRoutingTarget() = 0;
    virtual double* GetAbfrel() = 0;
    virtual void CollectReservoirs(ReservoirList& reservoirs) = 0;
    // The codes of its reservoirs that are lakes (they take the water input
    // of their lake cells); none when off or without lakes.
    virtual std::vector<int> LakeCodes() const = 0;
    // One routing sub-interval: its minute and hour, the step's day, month
    // and year, its number from 0 and the number of sub-intervals.
    virtual void RunTimeStep(int minute, int hour, int64_t day, int64_t month, int64_t year, int subInterval,
                             int subIntervalCount) = 0;
    // After a full run's routing of a model step: the step's runoff, as
    // routed, for a later routing-only run (out/routed_runoff.txt).
    virtual void RecordRoutedRunoff(const ModelDate& step) { (void)step; }
    // Once irrigation has chosen the step's releases, before the soil
    // model's step: a lake that releases water for irrigation gives it from
    // its cells now (nothing without irrigation or lakes).
    virtual void TakeIrrigationFromLakes(const ModelDate& step) { (void)step; }
    virtual void GetRoutingOnlyDate(int64_t& minute, int64_t& hour, int64_t& day, int64_t& month, int64_t& year) = 0;
    virtual bool RoutingOnlyEndReached() = 0;
    virtual void ReadRoutingOnlyRow() = 0;
    virtual void FlushOutputs() = 0;
    void FlushAtEndOfRun() override { FlushOutputs(); }
    // Released first: switched on (and, where the driver asks, initialised)
    // it creates the state file the later writers append to.
    void ReleaseAtEndOfRun(ReleaseContext& context) override
    {
        if (GetModuleSwitch() != 0 && (!context.writerMustBeInitialised || IsInitialized() != 0)) {
            context.stateFileWritten = true;
        }
        DeleteModule();
    }

    // The routed-discharge statistics, when the routing keeps one.
    bool HasDischargeStatistics() const { return hasDischargeStatistics; }
    routstatistic* GetDischargeStatistics() const { return dischargeStatistics; }

protected:
    bool hasDischargeStatistics = false;
    routstatistic* dischargeStatistics = nullptr;
};
