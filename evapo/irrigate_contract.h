// What the application calls of the irrigation model (irrigationclass,
// evapo/irrigate.h).
// The contract conventions are those of frame/submodel_contracts.h.
#pragma once

#include "frame/model_date.h"
#include "frame/submodel_contracts.h"

struct RiverExchangeRecord;  // one per routing subbasin, made by the unsaturated zone

class IrrigationContract : public SubModelContract {
public:
    using SubModelContract::SubModelContract;

    virtual void SetRiverflowTable(RiverExchangeRecord* records) = 0;
    // Binds the unsaturated zone's tracer storage grids (module on, tracers).
    virtual void InitTracerStorage() = 0;
    // The routing model's water available for irrigation; none while the
    // module is on is an error (60).
    virtual void SetMaxIrrigation(double** river, double** reservoirs) = 0;
    virtual void SetRoutingTarget(int** table) = 0;
    virtual void SetAbfrel(double* abfrel) = 0;
    // One record per subbasin (count, sum, code, share, area); none when off.
    virtual ZoneRecord* GetSurfaceWaterTable() = 0;
    // Per subbasin 0..n the surface-water demand of the step before any
    // scaling [mm over the subbasin]; none when off.
    virtual const double* GetSurfaceWaterDemand() = 0;
    virtual void DoTimeStep(const ModelDate& date) = 0;
    virtual void FlushStatistics() = 0;
    void FlushAtEndOfRun() override { FlushStatistics(); }
};
