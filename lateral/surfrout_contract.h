// What the application calls of the surface routing (surfaceroutingclass,
// lateral/surfrout.h).
// The contract conventions are those of frame/submodel_contracts.h.
#pragma once

#include <optional>
#include <string>

#include "frame/model_date.h"
#include "frame/subbasin_runoff.h"
#include "frame/submodel_contracts.h"

class SurfaceRoutingContract : public SubModelContract {
public:
    using SubModelContract::SubModelContract;

    virtual void SetDumpOptions(int dumpMode, int closeAfterDump, int repairAfterDump, long maxDumpFiles) = 0;
    // The runoff record: surface routing reads its QB and glacier fields
    // and writes QD, QI and total (filled at once with what it holds).
    virtual void SetRunoffRecord(SubbasinRunoff& record) = 0;
    virtual void SetDirectflowRecession(double* recession) = 0;
    virtual void SetInterflowRecession(double* recession) = 0;
    virtual void ReadStorageContent(const std::optional<std::string>& stateFile, int readFlag) = 0;
    virtual void ProcessFlowTimeZones(const ModelDate& date, int subStep) = 0;
    virtual void RouteSurfaceFlow(const ModelDate& date, int subStep) = 0;
    virtual void RouteSubbasinStorages(const ModelDate& date, int subStep) = 0;
    virtual void ResetStatistics() = 0;
    void FlushAtEndOfRun() override { ResetStatistics(); }
    // Writes the state section when on and initialised, then releases.
    virtual void FreeArrays(bool stateFileWritten) = 0;
    void ReleaseAtEndOfRun(ReleaseContext& context) override { FreeArrays(context.stateFileWritten); }
};
