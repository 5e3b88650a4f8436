// unsatzonmodellklasse: the soil-water model of the unsaturated zone (module
// and section unsatzon_model).
//
// Placeholder until the unsaturated-zone subsystem is built. The sub-model
// base reads the head of "[unsatzon_model]" (required: missing is code 17);
// its "time interval" is the soil time step of the run. Switched off the
// module stays inactive: it has no zone ranking of its own (so irrigation,
// groundwater and routing stay off too), read flag 0, no runoff arrays, no
// river-exchange records, no state file, neither heat transfer nor layered
// snow, and every step does nothing. Switched on, the start-up stops with
// "FATAL: module unsatzon_model is not available in this build" (999).
#pragma once

#include <optional>
#include <string>

#include "settings/process_regions.h"
#include "unsatzone/unsatzon_contract.h"

class unsatzonmodellklasse : public UnsaturatedZoneContract {
public:
    // links: the settings' river links, kept by reference by the real model.
    unsatzonmodellklasse(const ModelSettings& common, const std::string& moduleName, RiverLinkLists& links,
                         int subSteps);

    void CalcDrainablePoreVolume() override {}
    void SelectWaterInputGrid(bool /*interceptionFirst*/) override {}
    void SetDumpOptions(int /*dumpMode*/, int /*close*/, int /*repair*/, long /*maxFiles*/) override {}
    bool IsHeatTransferActive() override { return false; }
    bool IsLayeredSnowActive() override { return false; }
    SoilTableEntry* GetLayeredSnowProperties() override { return nullptr; }
    double GetFreshSnowTempOffset() override { return 0.0; }
    double** GetQg() override { return nullptr; }
    double** GetQBb() override { return nullptr; }
    double* GetKelsqd() override { return nullptr; }
    double* GetKelsqi() override { return nullptr; }
    RiverExchangeRecord* GetRiverExchangeRecords() override { return nullptr; }
    std::optional<std::string> GetStorageFileName() override { return std::nullopt; }
    void SetSurfaceRoutingFlag(int /*flag*/) override {}
    void prepareMPIReinfiltration() override {}
    void StartTimeStep(const ModelDate& /*date*/, int /*subStep*/) override {}
    void RunSubInterval(const ModelDate& /*date*/, int /*subStep*/) override {}
    void FinishTimeStep(const ModelDate& /*date*/, int /*subStep*/) override {}
    void CalcGroundwaterLevelInProfile(int /*externalTimeStep*/) override {}
    void PreSpinUpStep(const ModelDate& /*date*/) override {}
    void FinishPreSpinUp() override {}
    void FlushPointFiles() override {}
    void FinishModel(bool /*stateFileWritten*/) override {}
    void SetGroundwaterFlag(int /*flag*/) override {}
};
