// What the application calls of the evapotranspiration model
// (verdunstungsmodellklasse, evapo/etpetr.h).
// The contract conventions are those of frame/submodel_contracts.h.
#pragma once

#include <string>

#include "frame/model_date.h"
#include "frame/submodel_contracts.h"

class EvapotranspirationContract : public SubModelContract {
public:
    using SubModelContract::SubModelContract;

    // Stores the grid when the module is on; returns the module switch.
    virtual int SetCorrectedRadiation(double** grid) = 0;
    // Stores the grid when the module is on; the switch is not used.
    virtual void SetSolidSnowStorage(double** grid, int snowSwitch) = 0;
    // The snow model's method number, 0 when snow is off.
    virtual void SetSnowMethod(int method) = 0;
    // Lake set-up; the application passes [lake_model].
    virtual void InitLakes(const std::string& section) = 0;
    virtual void ComputePotentialEtp(const ModelDate& date) = 0;
    virtual void ComputeSnowEvaporation(const ModelDate& date) = 0;
    virtual void BeginRealEtStep(const ModelDate& date, int subStep) = 0;
    virtual void SubstepHook(const ModelDate& date, int subStep) = 0;
    virtual void EndRealEtStep(const ModelDate& date, int subStep) = 0;
    virtual void FlushStatistics() = 0;
    void FlushAtEndOfRun() override { FlushStatistics(); }
    // orvanvco64: binds the soil model's grids and computes the real
    // evapotranspiration once per step after the soil model.
    virtual void BindSoilGrids() = 0;
    virtual void ComputeRealEtr(const ModelDate& date) = 0;
};
