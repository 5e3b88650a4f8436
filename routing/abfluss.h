// abflussmodellklasse: channel routing with reservoirs, lakes and
// abstractions (module and section routing_model).
//
// Built with the unsaturated zone's zone ranking (the settings' one in
// routing-only mode) in place of the settings' one; without a ranking no
// section is read and the module stays inactive.
//
// Placeholder until the channel-routing subsystem is built. The sub-model
// base reads the head of "[routing_model]" (required: missing is code 17);
// the routing time step is read by the application from the same section.
// Switched off the module stays inactive: it lends no arrays to irrigation,
// keeps nothing handed to it, has no reservoirs and no discharge statistics,
// and every routing sub-interval does nothing. Switched on, the start-up
// stops with "FATAL: module routing_model is not available in this build"
// (999).
#pragma once

#include <optional>
#include <string>

#include "routing/abfluss_contract.h"

class abflussmodellklasse : public RoutingContract {
public:
    abflussmodellklasse(const ModelSettings& common, const std::string& moduleName,
                        const RoutingConstruction& construction);

    void SetRunoffInput(double** /*runoff*/) override {}
    void InitLakeGrids(bool /*interceptionFirst*/) override {}
    void InitRouting() override {}
    void SetSurfaceWaterTable(ZoneRecord* /*table*/) override {}
    void SetRiverflowTable(RiverExchangeRecord* /*records*/) override {}
    void ReadStorageContent(const std::optional<std::string>& /*stateFile*/, int /*readFlag*/) override {}
    double** GetMaxIrrig() override { return nullptr; }
    double** GetMaxIrrigFromReservoirs() override { return nullptr; }
    int** GetRoutingTarget() override { return nullptr; }
    double* GetAbfrel() override { return nullptr; }
    void CollectReservoirs(ReservoirList& /*reservoirs*/) override {}
    void RunTimeStep(int /*minute*/, int /*hour*/, int64_t /*day*/, int64_t /*month*/, int64_t /*year*/,
                     int /*subInterval*/, int /*subIntervalCount*/) override
    {
    }
    void GetRoutingOnlyDate(int64_t& minute, int64_t& hour, int64_t& day, int64_t& month, int64_t& year) override;
    // Without routing there is no routing-only input: its end is reached.
    bool RoutingOnlyEndReached() override { return true; }
    void ReadRoutingOnlyRow() override {}
    void FlushOutputs() override {}
};
