// SettingsFacade: what the application calls of the settings object.
//
// The application never names the settings class itself: the model factory
// (app/model_factory.h) creates the real settings object behind this
// interface, the tests a recording fake. The operations are those of the
// start-up, in the order the start-up calls them, and the land-use update of
// the time-step loop; Base() gives the model-object part (end date, grid
// table, log) for everything else.
//
// Start-up order: construct (error out-parameter), InitStep until `done`,
// CreateGridStatistics, GetModelSettings, SetInitialized(1), CreateHRUs
// (not in routing-only mode), GetGridMaximum for the precipitation
// correction, ReadGroundwaterSubsteps, GetRiverLinkLists for the unsaturated
// zone, SetTimeStep with the soil time step, BindExternalEntities last.
// The time-step loop then calls the per-step operations below, and the end
// of the run FlushGridStatistics, SetInitialized(0) when the start-up did
// not finish, and DeleteModule.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame/model_date.h"
#include "frame/model_settings.h"
#include "frame/module_lifecycle.h"
#include "frame/run_file_registry.h"
#include "settings/process_regions.h"

class DiagStream;
class GridTable;
class modelobject;

// The settings take part in the drivers' lifecycle lists through the facade:
// end date, flush of the grid statistics, uninitialised, release.
class SettingsFacade : public ModuleLifecycle {
public:
    virtual ~SettingsFacade() = default;

    // The model-object part of the settings object.
    virtual modelobject& Base() = 0;

    // One initialisation state; sets `done` after the last. Returns the next
    // state.
    virtual int InitStep(bool& done) = 0;
    // Statistics files of the standard grids.
    virtual void CreateGridStatistics() = 0;
    // The derived grids the start-up wrote once (frame/run_file_registry.h).
    virtual void RegisterFiles(RunFileRegistry& /*files*/) const {}
    // The model-wide values for the constructor of every other model object.
    virtual ModelSettings GetModelSettings() = 0;
    // modelobject::SetInitialized of the settings object.
    virtual void SetInitialized(int flag) = 0;
    // Spin-up switch, pre-run switch ("doTemperaturePreSpinUp"), repetition
    // count ("repeatCnt") and the HRU list; all 0 and the placeholder only
    // without spin-up (settings/spinup.h).
    virtual void CreateHRUs(int& spinUpSwitch, int& preRunSwitch, int& repetitions, HruList& hruList) = 0;
    // [m] the maximum of the elevation grid over the model domain.
    virtual double GetGridMaximum() = 0;
    // Sub-steps of the soil, surface-routing and groundwater solvers per step.
    virtual int ReadGroundwaterSubsteps() = 0;
    // The river links and cell lists for the unsaturated zone.
    virtual RiverLinkLists& GetRiverLinkLists() = 0;
    // [min] the settings object's own model-object time step.
    virtual void SetTimeStep(int minutes) = 0;
    // Binds the coupled grids and statistics of "[ExternalCoupling]" to the
    // internal ones; nothing without coupling.
    virtual void BindExternalEntities(StatisticsRegistryEntry* registry, int capacity) = 0;

    // ---- the time-step loop, in the order of a step
    // True when "[ExternalCoupling]" couples the run with another program.
    virtual bool IsCoupled() = 0;
    // The coupling's services to the wait before a step and the publication
    // after it (settings/coupling.h); neutral without a coupling.
    // Interval letter: I every step, H, D, M, Y.
    virtual char GetCouplingMode() { return 'I'; }
    virtual std::string GetSemaphoreFile() { return {}; }
    // [ms] between two looks for the semaphore file.
    virtual int64_t GetWaitInterval() { return 100; }
    virtual void ReadExternalGrids(int64_t /*year*/, int64_t /*month*/, int64_t /*day*/, int64_t /*hour*/) {}
    virtual bool HasGWTableExtern() { return false; }
    // [min] the other program's time step.
    virtual int GetExternalTimestep() { return 0; }
    virtual void AccumulateExternalStatistics() {}
    virtual void WriteExternalStatistics(int /*hour*/, int /*day*/, int /*month*/, int /*year*/, bool /*hourChanged*/,
                                         bool /*dayChanged*/, bool /*monthChanged*/, bool /*yearChanged*/)
    {
    }
    virtual std::string GetInformSemaphoreFile() { return {}; }
    virtual std::string GetInformSemaphoreContent() { return {}; }
    // Periodic standard grids of the step; interval [min].
    virtual void ReadPeriodicGrids(const ModelDate& date, int intervalMinutes) = 0;
    // Land-use parameter grids of the step; interval [min].
    virtual void UpdateLanduseParameterGrids(const ModelDate& date, int intervalMinutes) = 0;
    // orvanvco64's update with the soil model's state of the last step.
    virtual void UpdateLanduseParameterGridsWithSoilState(const ModelDate& date, int intervalMinutes,
                                                          double** soilStorageOld, double** saturatedSoilPartition,
                                                          double** inactiveFieldCapacity,
                                                          double** inactiveSoilMoisture, double** rootZoneFill) = 0;
    // The step's output of the standard and variable grids and of their
    // statistics, in this order.
    virtual void WriteStandardGrids(const ModelDate& date) = 0;
    virtual void WriteVariableGrids(const ModelDate& date) = 0;
    virtual void ResetGridStatistics() = 0;
    virtual void AddGridStatistics() = 0;
    virtual void WriteGridStatistics(const ModelDate& date) = 0;
    // Writes what the grid statistics hold in their buffers.
    virtual void FlushGridStatistics() = 0;

    // ---- Ctrl-C and the end of the run
    // modelobject::SetEndDate of the settings object.
    virtual void SetEndDate(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute) = 0;
    // The settings object's release (defaultini::DeleteModule).
    virtual void DeleteModule() = 0;

    void EndAtDate(const ModelDate& d) override { SetEndDate(d.year, d.month, d.day, d.hour, d.minute); }
    void FlushAtEndOfRun() override { FlushGridStatistics(); }
    void MarkUninitialised() override { SetInitialized(0); }
    void ReleaseAtEndOfRun(ReleaseContext& /*context*/) override { DeleteModule(); }
};

// The real settings object (defaultini) behind the facade; defined in
// app/settings_object.cpp. The constructor's failure goes to `error`.
std::unique_ptr<SettingsFacade> CreateSettingsObject(int& error, DiagStream& log, const std::string& controlFile,
                                                     StatisticsRegistryEntry* registry, int capacity, int variant,
                                                     GridTable* table);
