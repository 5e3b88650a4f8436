// bodenmodellklasse: the TOPMODEL-style soil model of orvanvco64 (module and
// section soil_model).
//
// Placeholder until the soil model is built. The sub-model base reads the
// head of "[soil_model]" (required: missing is code 17). Switched off the
// module stays inactive: no runoff, no storage-content file, no ranking, no
// grids, and every step does nothing. Switched on, the start-up stops with
// "FATAL: module soil_model is not available in this build" (999).
#pragma once

#include <optional>
#include <string>

#include "topmodel/bodenmod_contract.h"

class bodenmodellklasse : public SoilModelContract {
public:
    explicit bodenmodellklasse(const ModelSettings& common);

    double** GetQg() override { return nullptr; }
    std::optional<std::string> GetStorageFileName() override { return std::nullopt; }
    void SelectWaterInputGrid(bool /*interceptionFirst*/) override {}
    void RunTimeStep(const ModelDate& /*date*/) override {}
    void FlushStatistics() override {}
    SoilStateGrids GetSoilStateGrids() override { return {}; }
    void FinishModel(bool /*stateFileWritten*/) override {}
};
