// What the application calls of the unsaturated zone (unsatzonmodellklasse,
// unsatzone/unsatzon.h).
// The contract conventions are those of frame/submodel_contracts.h.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "frame/model_date.h"
#include "frame/subbasin_runoff.h"
#include "frame/submodel_contracts.h"

struct RiverExchangeRecord;  // one per routing subbasin, made by the unsaturated zone

class UnsaturatedZoneContract : public SubModelContract {
public:
    using SubModelContract::SubModelContract;

    // Per cell the drainable pore volume above the groundwater.
    virtual void CalcDrainablePoreVolume() = 0;
    virtual void SelectWaterInputGrid(bool interceptionFirst) = 0;
    virtual void SetDumpOptions(int dumpMode, int closeAfterDump, int repairAfterDump, long maxDumpFiles) = 0;
    virtual bool IsHeatTransferActive() = 0;
    virtual bool IsLayeredSnowActive() = 0;
    // The snow types of "[LayeredSnowProperties]"; none when off.
    virtual SoilTableEntry* GetLayeredSnowProperties() = 0;
    // [K] of "[LayeredSnowModel]".
    virtual double GetFreshSnowTempOffset() = 0;
    // [min] recession constants of direct runoff and interflow per subbasin.
    virtual double* GetKelsqd() = 0;
    virtual double* GetKelsqi() = 0;
    virtual RiverExchangeRecord* GetRiverExchangeRecords() = 0;
    // The state file's name; none when off.
    virtual std::optional<std::string> GetStorageFileName() = 0;
    virtual void SetSurfaceRoutingFlag(int flag) = 0;
    // The runoff record: the model writes QB, and QD, QI and total unless
    // surface routing runs (its flag set before); it reads the glacier field
    // once a snow model writes it. Fills what it writes at once.
    virtual void SetRunoffRecord(SubbasinRunoff& record) = 0;
    virtual void prepareMPIReinfiltration() = 0;
    virtual void StartTimeStep(const ModelDate& date, int subStep) = 0;
    virtual void RunSubInterval(const ModelDate& date, int subStep) = 0;
    virtual void FinishTimeStep(const ModelDate& date, int subStep) = 0;
    // [min] the external time step of a coupled GWTableExtern grid.
    virtual void CalcGroundwaterLevelInProfile(int externalTimeStep) = 0;
    virtual void PreSpinUpStep(const ModelDate& date) = 0;
    virtual void FinishPreSpinUp() = 0;
    virtual void FlushPointFiles() = 0;
    void FlushAtEndOfRun() override { FlushPointFiles(); }
    // Writes the state section (appending when a module before wrote the
    // file), the end notes, and releases everything.
    virtual void FinishModel(bool stateFileWritten) = 0;
    // Its state section follows routing's; a failure waits for the other
    // releases. Switched on, it has written the file for those after it.
    void ReleaseAtEndOfRun(ReleaseContext& context) override
    {
        context.KeepFailure([&] { FinishModel(context.stateFileWritten); });
        if (GetModuleSwitch() != 0) context.stateFileWritten = true;
    }

    // The ranking of zonegrid_soilmodel; none when off.
    const ZoneRankingView& GetZoneRanking() const { return ownRanking; }
    // "read control parameter for storage grids".
    int GetReadFlag() const { return readFlag; }
    // 1 when the groundwater model is on.
    virtual void SetGroundwaterFlag(int flag) { groundwaterFlag = flag; }
    // "surface water interaction parameter" (0: no exchange with the rivers).
    virtual int GetSurfaceWaterInteraction() const { return 0; }
    // The codes of the lakes the channel routing models (none: no lake of
    // the routing); they keep the ponds of their cells.
    virtual void SetRoutedLakes(const std::vector<int>& /*codes*/) {}

protected:
    ZoneRankingView ownRanking;
    int readFlag = 0;
    int groundwaterFlag = 0;
};
