// The contracts through which the application reaches the sub-models.
//
// One abstract class per sub-model class: the operations and fields the
// application uses of it, nothing more. The real class (or, until its
// subsystem is built, a placeholder under the real name in the subsystem's
// folder) derives from its contract; the model factory creates it, the
// application holds it only through the contract. The base part stays
// reachable: a contract derives from teilmodellklasse (through
// SubModelContract) or, for the interpolators, the precipitation correction
// and the tracer settings, from modelobject.
//
//   contract                         real class                  module / section
//   MeteoInterpolatorContract        meteointerpol               the input's name
//   PrecipitationCorrectionContract  precicorrclass              precipitation_correction
//   RegionalSuperpositionContract    RegionalSuperposition       RegionalSuperposition
//   RadiationCorrectionContract      expokorrklasse              radiation_correction
//   EvapotranspirationContract       verdunstungsmodellklasse    evapotranspiration
//   InterceptionContract             interzeptionsmodellklasse   interception_model
//   IrrigationContract               irrigationclass             irrigation
//   SnowModelContract                schneemodellklasse          snow_model
//   UnsaturatedZoneContract          unsatzonmodellklasse        unsatzon_model
//   SiltingUpContract                siltingupclass              SiltingUpModel
//   SurfaceRoutingContract           surfaceroutingclass         SurfaceRoutingModel
//   GroundwaterContract              gwflowclass                 groundwater_flow
//   RoutingContract                  abflussmodellklasse         routing_model
//   SpecialOutputContract            SpecialOutputClass          special_output
//   DataAssimilationContract         data_assimilation           data_assimilation
//   TracerSettingsContract           tracer_ini_class            substance_transport
//
// Conventions of every contract:
// - "none" is a null pointer or an empty optional. A module that is off
//   answers none for its grids, arrays, tables, file names and zone ranking,
//   0 for its method and false for its flags, and its per-step operations
//   do nothing.
// - Per-step operations take the step's date; sub-step numbers count from 1
//   inside the sub-step loop and are 0 outside it.
// - Grids are double** row tables (rows 1..nrows, columns 1..ncols); runoff
//   arrays are indexed tracer (0 = water), then subbasin index.
// - The release operations (DeleteModule and the like) are called only by
//   the end of the run; destructors only free memory.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/model_date.h"
#include "frame/model_settings.h"
#include "frame/modelobject.h"
#include "frame/teilmod.h"

struct RiverExchangeRecord;  // one per routing subbasin, made by the unsaturated zone
struct TracerSettings;       // one per tracer, made by the tracer settings
class SP_class;              // a reservoir of the routing model
class routstatistic;         // the routing model's routed-discharge statistics
struct RiverLinkLists;       // settings/process_regions.h

// The routing model's reservoirs, in stretch order; owned by the
// application, the reservoirs by the routing model.
using ReservoirList = std::vector<SP_class*>;

// The tables of a zone grid's ranking as the sub-models are handed them,
// owned elsewhere (the settings' or the unsaturated zone's): code-to-index
// table, ZoneRecord table (1-based), number of zones, highest zone code.
// None: no code table.
struct ZoneRankingView {
    int* zoneCodes = nullptr;
    ZoneRecord* zoneRecords = nullptr;
    int zoneCount = 0;
    int highestZoneCode = 0;

    bool Exists() const { return zoneCodes != nullptr; }
    static ZoneRankingView Of(const ModelSettings& settings)
    {
        return {settings.zoneCodes, settings.zoneRecords, settings.zoneCount, settings.highestZoneCode};
    }
};

// The settings with another zone ranking in place of theirs.
ModelSettings WithZoneRanking(const ModelSettings& settings, const ZoneRankingView& ranking);

// What the sub-model contracts share beyond teilmodellklasse (whose tracer
// bookkeeping, InitTracers and FreeTracers, every sub-model exposes).
class SubModelContract : public teilmodellklasse {
public:
    using teilmodellklasse::teilmodellklasse;

protected:
    // For a sub-model whose subsystem is not built yet: keeps the module name
    // (also when no section was read) and stops the start-up with "module
    // <name> is not available in this build" (999) when it is switched on.
    void StopIfSwitchedOn(const std::string& name);
};

// ------------------------------------------------- meteorological interpolation

class MeteoInterpolatorContract : public modelobject {
public:
    using modelobject::modelobject;

    // Per-cell warning "no station within the specified search radius":
    // non-zero on.
    virtual void SetWarnings(int warnings) = 0;
    // [h] shift from the hour stamp of a meteorological date to the end of
    // its interval.
    virtual void SetTimeStepHours(double hours) = 0;
    // The date of the data set the interpolator stands at.
    virtual void GetActualDate(int64_t& minute, int64_t& hour, int64_t& day, int64_t& month, int64_t& year) = 0;
    virtual void Interpolate(const ModelDate& date) = 0;
    virtual void ReadNextTimeStep() = 0;
    // Non-zero when the input ended or its last date was reached.
    virtual int EndOfData() = 0;
    virtual void StoreLastDate() = 0;
    virtual void FlushStatistics() = 0;
    virtual void RewindInput() = 0;
    // Elevation regression of methods 10 and 11; the application passes 0.
    virtual void ComputeElevationRegression(int unused) = 0;
    virtual void WriteResultGrids() = 0;

    int GetInterpolationMethod() const { return interpolationMethod; }

protected:
    int interpolationMethod = 0;
};

// The application's interpolators, entry 0 empty.
using InterpolatorList = std::vector<std::unique_ptr<MeteoInterpolatorContract>>;

class PrecipitationCorrectionContract : public modelobject {
public:
    using modelobject::modelobject;

    // [m] upper elevation of a refitted regression.
    virtual void SetMaxElevation(double elevation) = 0;
    virtual void CorrectStationValues() = 0;
    virtual void CorrectGrid() = 0;

    // The correction works on grids (an input comes as grids).
    bool IsGridMode() const { return gridMode; }

protected:
    bool gridMode = false;
};

class RegionalSuperpositionContract : public SubModelContract {
public:
    using SubModelContract::SubModelContract;

    virtual void DoTimeStep(const ModelDate& date) = 0;
    virtual void WriteResults() = 0;
    virtual void FlushStatistics() = 0;
};

// ------------------------------------ evapotranspiration, interception, irrigation

class RadiationCorrectionContract : public SubModelContract {
public:
    using SubModelContract::SubModelContract;

    // The corrected-radiation grid when the switch is 1, else none.
    virtual double** GetCorrectedRadiation() = 0;
    virtual void DoTimeStep(const ModelDate& date) = 0;
};

class EvapotranspirationContract : public SubModelContract {
public:
    using SubModelContract::SubModelContract;

    // Stores the grid when the module is on; returns the module switch.
    virtual int SetCorrectedRadiation(double** grid) = 0;
    // Stores the grid when the module is on; the switch is not used.
    virtual void SetSolidSnowStorage(double** grid, int snowSwitch) = 0;
    // The snow model's method number, 0 when snow is off.
    virtual void SetSnowMethod(int method) = 0;
    // Lake set-up; the application passes "[lake_model]".
    virtual void InitLakes(const std::string& section) = 0;
    virtual void ComputePotentialEtp(const ModelDate& date) = 0;
    virtual void ComputeSnowEvaporation(const ModelDate& date) = 0;
    virtual void BeginRealEtStep(const ModelDate& date, int subStep) = 0;
    virtual void SubstepHook(const ModelDate& date, int subStep) = 0;
    virtual void EndRealEtStep(const ModelDate& date, int subStep) = 0;
    virtual void FlushStatistics() = 0;
};

class InterceptionContract : public SubModelContract {
public:
    using SubModelContract::SubModelContract;

    virtual void DoTimeStep(const ModelDate& date) = 0;
    virtual void FlushStatistics() = 0;

    // The interception method; 11 or more makes interception run before snow.
    int GetInterceptionMethod() const { return interceptionMethod; }
    // The rain/snow split of the snow model, handed over when interception
    // runs first: transition-zone width [K] and threshold temperature [°C].
    virtual void SetRainSnowSplit(double transitionZone, double thresholdTemperature)
    {
        transzone = transitionZone;
        T0R = thresholdTemperature;
    }

protected:
    int interceptionMethod = 0;
    double transzone = 0.0;  // [K]
    double T0R = 0.0;        // [°C]
};

class IrrigationContract : public SubModelContract {
public:
    using SubModelContract::SubModelContract;

    virtual void SetRiverflowTable(RiverExchangeRecord* records) = 0;
    virtual void SetQg(double** runoff) = 0;
    // Binds the unsaturated zone's tracer storage grids (module on, tracers).
    virtual void InitTracerStorage() = 0;
    // The routing model's water available for irrigation; none while the
    // module is on is an error (60).
    virtual void SetMaxIrrigation(double** river, double** reservoirs) = 0;
    virtual void SetRoutingTarget(int** table) = 0;
    virtual void SetAbfrel(double* abfrel) = 0;
    // One record per subbasin (count, sum, code, share, area); none when off.
    virtual ZoneRecord* GetSurfaceWaterTable() = 0;
    virtual void DoTimeStep(const ModelDate& date) = 0;
    virtual void FlushStatistics() = 0;
};

// ---------------------------------------------------------------------- snow

// The solid snow storage and the snow model's switch.
struct SolidSnowStorage {
    double** grid = nullptr;  // [mm] "snowstorage_solid"; none when off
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
    virtual void SetQg(double** runoff) = 0;
    // Reads the snow section of the state file when the read flag asks.
    virtual void ReadStorageContent(const std::optional<std::string>& stateFile, int readFlag) = 0;
    virtual void RunTimeStep(const ModelDate& date) = 0;
    virtual void FinishTimeStep(const ModelDate& date) = 0;
    virtual void CloseStatistics() = 0;

    // The rain/snow split of the snow section: "transzone" [K], "T0R" [°C].
    double GetTranszone() const { return transzone; }
    double GetT0R() const { return T0R; }

protected:
    double transzone = 0.0;  // [K]
    double T0R = 0.0;        // [°C]
};

// ---------------------------------------------------------- unsaturated zone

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
    // [mm] total runoff and base flow per tracer and subbasin; none when off,
    // an error (57) when on and missing.
    virtual double** GetQg() = 0;
    virtual double** GetQBb() = 0;
    // [min] recession constants of direct runoff and interflow per subbasin.
    virtual double* GetKelsqd() = 0;
    virtual double* GetKelsqi() = 0;
    virtual RiverExchangeRecord* GetRiverExchangeRecords() = 0;
    // The state file's name; none when off.
    virtual std::optional<std::string> GetStorageFileName() = 0;
    virtual void SetSurfaceRoutingFlag(int flag) = 0;
    virtual void prepareMPIReinfiltration() = 0;
    virtual void StartTimeStep(const ModelDate& date, int subStep) = 0;
    virtual void RunSubInterval(const ModelDate& date, int subStep) = 0;
    virtual void FinishTimeStep(const ModelDate& date, int subStep) = 0;
    // [min] the external time step of a coupled "GWTableExtern" grid.
    virtual void CalcGroundwaterLevelInProfile(int externalTimeStep) = 0;
    virtual void PreSpinUpStep(const ModelDate& date) = 0;
    virtual void FinishPreSpinUp() = 0;
    virtual void FlushPointFiles() = 0;
    // Writes the state section (appending when a module before wrote the
    // file), the end notes, and releases everything.
    virtual void FinishModel(bool stateFileWritten) = 0;

    // The ranking of "zonegrid_soilmodel"; none when off.
    const ZoneRankingView& GetZoneRanking() const { return ownRanking; }
    // "read control parameter for storage grids".
    int GetReadFlag() const { return readFlag; }
    // 1 when the groundwater model is on.
    virtual void SetGroundwaterFlag(int flag) { groundwaterFlag = flag; }

protected:
    ZoneRankingView ownRanking;
    int readFlag = 0;
    int groundwaterFlag = 0;
};

// ------------------------------------- groundwater, surface routing, sealing

class SiltingUpContract : public SubModelContract {
public:
    using SubModelContract::SubModelContract;

    virtual void SelectPrecipitationInput(bool interceptionFirst) = 0;
    virtual void RunTimeStep(const ModelDate& date) = 0;
    virtual void ResetStatistics() = 0;
};

class SurfaceRoutingContract : public SubModelContract {
public:
    using SubModelContract::SubModelContract;

    virtual void SetDumpOptions(int dumpMode, int closeAfterDump, int repairAfterDump, long maxDumpFiles) = 0;
    virtual void SetBaseflowArray(double** baseflow) = 0;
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

class GroundwaterContract : public SubModelContract {
public:
    using SubModelContract::SubModelContract;

    virtual void SetRiverExchangeRecords(RiverExchangeRecord* records) = 0;
    virtual void SetQg(double** runoff) = 0;
    virtual void StartTimeStep(const ModelDate& date, int subStep) = 0;
    virtual void RunTimeStep(const ModelDate& date, int subStep) = 0;
    virtual void WriteGrids(const ModelDate& date, int subStep) = 0;
    virtual void FinishRun() = 0;
};

// ----------------------------------------------------------- channel routing

// Beyond the common values, what the routing model is built with.
struct RoutingConstruction {
    double minutesToInvEndRouting = 0.0;  // [min]
    int soilTimeStep = 0;                 // [min]
    int tracerCount = 0;
    TracerSettings* tracers = nullptr;
    ZoneRankingView ranking;  // the unsaturated zone's; the settings' in routing-only mode
    // Model start and end with the hour and minute of the first and of the
    // last routing sub-interval.
    ModelDate start;
    ModelDate end;
    int readFlag = 0;  // the unsaturated zone's; 0 in routing-only mode
};

class RoutingContract : public SubModelContract {
public:
    using SubModelContract::SubModelContract;

    // The runoff input per tracer and subbasin; in routing-only mode it sets
    // that mode up instead.
    virtual void SetRunoffInput(double** runoff) = 0;
    virtual void InitLakeGrids(bool interceptionFirst) = 0;
    virtual void InitRouting() = 0;
    virtual void SetSurfaceWaterTable(ZoneRecord* table) = 0;
    virtual void SetRiverflowTable(RiverExchangeRecord* records) = 0;
    virtual void ReadStorageContent(const std::optional<std::string>& stateFile, int readFlag) = 0;
    // The arrays lent to irrigation; none when routing is off.
    virtual double** GetMaxIrrig() = 0;
    virtual double** GetMaxIrrigFromReservoirs() = 0;
    virtual int** GetRoutingTarget() = 0;
    virtual double* GetAbfrel() = 0;
    virtual void CollectReservoirs(ReservoirList& reservoirs) = 0;
    // One routing sub-interval: its minute and hour, the step's day, month
    // and year, its number from 0 and the number of sub-intervals.
    virtual void RunTimeStep(int minute, int hour, int64_t day, int64_t month, int64_t year, int subInterval,
                             int subIntervalCount) = 0;
    virtual void GetRoutingOnlyDate(int64_t& minute, int64_t& hour, int64_t& day, int64_t& month, int64_t& year) = 0;
    virtual bool RoutingOnlyEndReached() = 0;
    virtual void ReadRoutingOnlyRow() = 0;
    virtual void FlushOutputs() = 0;

    // The routed-discharge statistics, when the routing keeps one.
    bool HasDischargeStatistics() const { return hasDischargeStatistics; }
    routstatistic* GetDischargeStatistics() const { return dischargeStatistics; }

protected:
    bool hasDischargeStatistics = false;
    routstatistic* dischargeStatistics = nullptr;
};

// ------------------------------------------ special output, data assimilation

class SpecialOutputContract : public SubModelContract {
public:
    using SubModelContract::SubModelContract;

    // Flag 1 in every sub-step j, flag 0 and 0 once after the step's output.
    virtual void WriteTimeStep(const ModelDate& date, int subStepFlag, int subStep) = 0;
    virtual void FlushBuffers() = 0;
};

class DataAssimilationContract : public SubModelContract {
public:
    using SubModelContract::SubModelContract;

    virtual void DoTimeStep(const ModelDate& date) = 0;
    virtual void FlushStatistics() = 0;
};

// ----------------------------------------------------------- tracer settings

// "[substance_transport]": the tracer count and the TracerSettings records,
// handed out by the constructor; the object keeps the records until its
// DeleteModule.
class TracerSettingsContract : public modelobject {
public:
    using modelobject::modelobject;
};
