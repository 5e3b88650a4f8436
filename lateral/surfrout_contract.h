// What the application calls of the surface routing (surfaceroutingclass,
// lateral/surfrout.h).
// The contract conventions are those of frame/submodel_contracts.h.
#pragma once

#include <optional>
#include <string>

#include "frame/model_date.h"
#include "frame/submodel_contracts.h"

class SurfaceRoutingContract : public SubModelContract {
public:
    using SubModelContract::SubModelContract;

    virtual void SetDumpOptions(int dumpMode, int closeAfterDump, int repairAfterDump, long maxDumpFiles) = 0;
    virtual void SetBaseflowArray(double** baseflow) = 0;
    // [mm per step] per subbasin: the glacier runoff that joins the total
    // runoff Qg (the soil-water model's, which the snow model fills).
    virtual void SetGlacierRunoff(const double* glacierRunoff) = 0;
    virtual void SetDirectflowRecession(double* recession) = 0;
    virtual void SetInterflowRecession(double* recession) = 0;
    virtual void ReadStorageContent(const std::optional<std::string>& stateFile, int readFlag) = 0;
    // Outflow per tracer and subbasin for the routing; an error (57) when
    // missing.
    virtual double** GetQg() = 0;
    virtual void ProcessFlowTimeZones(const ModelDate& date, int subStep) = 0;
    virtual void RouteSurfaceFlow(const ModelDate& date, int subStep) = 0;
    virtual void RouteSubbasinStorages(const ModelDate& date, int subStep) = 0;
    virtual void ResetStatistics() = 0;
    // Writes the state section when on and initialised, then releases.
    virtual void FreeArrays(bool stateFileWritten) = 0;
};
