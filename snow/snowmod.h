// schneemodellklasse: snow and glaciers (module and section snow_model).
//
// Placeholder until the snow subsystem is built. The sub-model base reads
// the head of "[snow_model]" (required: a missing section is code 17).
// Switched off ("flow control parameter" 0) the module stays inactive: every
// step does nothing, the getters answer as the real model does when off
// (no grids, method 0) and the setters keep nothing. Switched on, the
// start-up stops with "FATAL: module snow_model is not available in this
// build" (999): the placeholder never pretends to model snow.
#pragma once

#include <optional>
#include <string>

#include "snow/snowmod_contract.h"

class schneemodellklasse : public SnowModelContract {
public:
    schneemodellklasse(const ModelSettings& common, const std::string& moduleName);

    void SetRadiationCorrection(double** /*grid*/) override {}
    SolidSnowStorage GetSolidSnowStorage() override { return {nullptr, moduleSwitch}; }
    int GetMethod() override { return 0; }
    void BindMeteoInputs(bool /*interceptionFirst*/) override {}
    void InitLakes(const std::string& /*section*/) override {}
    void SetHeatTransferActive(bool /*active*/) override {}
    void BindLayeredSnowStack(bool /*active*/, SoilTableEntry* /*snowTypes*/, double /*offset*/) override {}
    void SetDumpOptions(int /*dumpMode*/, int /*close*/, int /*repair*/, long /*maxFiles*/) override {}
    void SetQg(double** /*runoff*/) override {}
    void ReadStorageContent(const std::optional<std::string>& /*stateFile*/, int /*readFlag*/) override {}
    void RunTimeStep(const ModelDate& /*date*/) override {}
    void FinishTimeStep(const ModelDate& /*date*/) override {}
    void CloseStatistics() override {}
};
