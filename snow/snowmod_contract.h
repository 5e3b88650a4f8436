// What the application calls of the snow model (schneemodellklasse,
// snow/snowmod.h).
// The contract conventions are those of frame/submodel_contracts.h.
#pragma once

#include <optional>
#include <string>

#include "frame/model_date.h"
#include "frame/subbasin_runoff.h"
#include "frame/submodel_contracts.h"

// The solid snow storage and the snow model's switch.
struct SolidSnowStorage {
    double** grid = nullptr;  // [mm] snowstorage_solid; none when off
    int snowSwitch = 0;
};

class SnowModelContract : public SubModelContract {
public:
    using SubModelContract::SubModelContract;

    virtual void SetRadiationCorrection(double** grid) = 0;
    virtual SolidSnowStorage GetSolidSnowStorage() = 0;
    // The snow method, 0 when the module is off.
    virtual int GetMethod() = 0;
    // Throughfall from interception (flag set) or precipitation as input.
    virtual void BindMeteoInputs(bool interceptionFirst) = 0;
    virtual void InitLakes(const std::string& section) = 0;
    virtual void SetHeatTransferActive(bool active) = 0;
    virtual void BindLayeredSnowStack(bool active, SoilTableEntry* snowTypes, double freshSnowTempOffset) = 0;
    virtual void SetDumpOptions(int dumpMode, int closeAfterDump, int repairAfterDump, long maxDumpFiles) = 0;
    // The runoff record, whose glacier field the snow model writes; marks
    // the model initialised (without it no snow state is written).
    virtual void SetRunoffRecord(SubbasinRunoff& record) = 0;
    // The subbasins the model ranks on zonegrid_soilmodel (0 when off): the
    // glacier field it writes must hold them all, also with the soil model off.
    virtual int GetZoneCount() const = 0;
    // Reads the snow section of the state file when the read flag asks.
    virtual void ReadStorageContent(const std::optional<std::string>& stateFile, int readFlag) = 0;
    virtual void RunTimeStep(const ModelDate& date) = 0;
    // After the evapotranspiration model took the step's snow evaporation
    // out of the solid storages, before the soil column reads the snow
    // layers: the totals and the layers lose it too.
    virtual void TakeSnowEvaporation(const ModelDate& date) = 0;
    virtual void FinishTimeStep(const ModelDate& date) = 0;
    virtual void CloseStatistics() = 0;
    void FlushAtEndOfRun() override { CloseStatistics(); }

    // The rain/snow split of the snow section: "transzone" [K], "T0R" [°C].
    double GetTranszone() const { return transzone; }
    double GetT0R() const { return T0R; }

protected:
    double transzone = 0.0;  // [K]
    double T0R = 0.0;        // [°C]
};
