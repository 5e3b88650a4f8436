// What the application of orvanvco64 calls of the soil model
// (infiltrationsmodellklasse on bodenmodellklasse, topmodel/infilt.h,
// topmodel/bodenmod.h).
// The contract conventions are those of frame/submodel_contracts.h.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "frame/model_date.h"
#include "frame/subbasin_runoff.h"
#include "frame/submodel_contracts.h"

// The soil model's grids the land-use update moves with the root depth; null
// where the soil model has none (then the update leaves the soil water).
// The update adds to `rootZoneFill` what a root zone grown beyond both its
// storages takes from the saturated zone; the soil model takes it from
// there in its next step.
struct SoilStateGrids {
    double** soilStorageOld = nullptr;          // "soil_storage_old"
    double** saturatedSoilPartition = nullptr;  // "saturated_soil_partition"
    double** inactiveFieldCapacity = nullptr;   // "inaktive_field_capacity"
    double** inactiveSoilMoisture = nullptr;    // "inaktive_soil_moisture"
    double** rootZoneFill = nullptr;            // [mm] the soil model's own, not in the grid table
};

class SoilModelContract : public SubModelContract {
public:
    using SubModelContract::SubModelContract;

    // The runoff record: the soil model writes QD, QI, QB and total (filled
    // at once with its start runoff); an ice subbasin takes the glacier
    // field as its total once a snow model writes it.
    virtual void SetRunoffRecord(SubbasinRunoff& record) = 0;
    // The storage-content file; none when off.
    virtual std::optional<std::string> GetStorageFileName() = 0;
    // Water input: the snow cover's outflow when interception runs first.
    virtual void SelectWaterInputGrid(bool interceptionFirst) = 0;
    // The lake codes whose lakes the routing models (its reservoirs that are
    // lakes), handed once after the routing is built: the water input of a
    // lake cell of another code runs off as direct runoff.
    virtual void SetRoutedLakes(const std::vector<int>& codes) = 0;
    // Infiltration, then the soil model's own step.
    virtual void RunTimeStep(const ModelDate& date) = 0;
    virtual void FlushStatistics() = 0;
    void FlushAtEndOfRun() override { FlushStatistics(); }
    virtual SoilStateGrids GetSoilStateGrids() = 0;
    // Writes the state section (appending when a module before wrote the
    // storage-content file) and releases everything.
    virtual void FinishModel(bool stateFileWritten) = 0;
    // Its state section follows routing's; a failure waits for the other
    // releases.
    void ReleaseAtEndOfRun(ReleaseContext& context) override
    {
        context.KeepFailure([&] { FinishModel(context.stateFileWritten); });
    }

    // The subbasin ranking of the soil model's zone grid; none when off.
    const ZoneRankingView& GetZoneRanking() const { return ownRanking; }
    // "read control parameter for storage grids".
    int GetReadFlag() const { return readFlag; }

protected:
    ZoneRankingView ownRanking;
    int readFlag = 0;
};
