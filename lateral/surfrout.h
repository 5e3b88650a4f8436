// surfaceroutingclass: two-dimensional overland flow (module and section
// SurfaceRoutingModel).
//
// Placeholder until the lateral-flow subsystem is built. The sub-model base
// reads the head of "[SurfaceRoutingModel]" (required: missing is code 17).
// Switched off the module stays inactive: it keeps none of the arrays handed
// to it, has no outflow array, writes no state and every step does nothing.
// Switched on, the start-up stops with "FATAL: module SurfaceRoutingModel is
// not available in this build" (999).
#pragma once

#include <optional>
#include <string>

#include "lateral/surfrout_contract.h"

class surfaceroutingclass : public SurfaceRoutingContract {
public:
    surfaceroutingclass(const ModelSettings& common, const std::string& moduleName, int subSteps);

    void SetDumpOptions(int /*dumpMode*/, int /*close*/, int /*repair*/, long /*maxFiles*/) override {}
    void SetBaseflowArray(double** /*baseflow*/) override {}
    void SetDirectflowRecession(double* /*recession*/) override {}
    void SetInterflowRecession(double* /*recession*/) override {}
    void ReadStorageContent(const std::optional<std::string>& /*stateFile*/, int /*readFlag*/) override {}
    double** GetQg() override { return nullptr; }
    void ProcessFlowTimeZones(const ModelDate& /*date*/, int /*subStep*/) override {}
    void RouteSurfaceFlow(const ModelDate& /*date*/, int /*subStep*/) override {}
    void RouteSubbasinStorages(const ModelDate& /*date*/, int /*subStep*/) override {}
    void ResetStatistics() override {}
    void FreeArrays(bool /*stateFileWritten*/) override {}
};
