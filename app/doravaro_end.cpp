// The end of the run of ModellApplication: flush every output, let the
// modules that keep a state write the state file, release every module and
// delete every object, each in its fixed order.
//
// The state file: routing writes first and creates (or truncates) it when
// it is on; the unsaturated zone and surface routing append when a module
// before them wrote, else create it; snow always appends. The flag handed to
// them says whether a module before them wrote.
#include <new>

#include "frame/diag_stream.h"
#include "app/doravaro.h"
#include "frame/error_codes.h"
#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "frame/signals.h"
#include "frame/state_file.h"
#include "gridio/carried_state.h"

void ModellApplication::ClearMemory()
{
    const auto note = [this](const char* text) {
        if (log != nullptr) *log << text << kEndEntry;
    };
    try {
        note("reached end of simulation sucessfully");
        // After a start-up that did not finish no module may write a state
        // from what it half built.
        const LifecycleStep closing =
            initialized != 0 ? LifecycleStep::FlushAtEndOfRun : LifecycleStep::MarkUninitialised;
        WalkLifecycle(LifecycleOrder(closing, MenuScope::Run), closing);
        if (initialized != 0) basinTracerMass.Flush(log);
        if (initialized != 0) basinWaterAccount.Flush(log);
        if (initialized != 0 && gridTable && !routingOnly) {
            carriedstate::WriteAtEndOfRun(modelSettings, *gridTable, *log);
        }
        ReleaseInterpolators();
        WalkLifecycle(LifecycleOrder(LifecycleStep::ReleaseTracers, MenuScope::Run), LifecycleStep::ReleaseTracers);
        // A state section that could not be written ends the run with its
        // code, after every module is released.
        WalkLifecycle(LifecycleOrder(LifecycleStep::Release, MenuScope::Run), LifecycleStep::Release);

        controlFileName.clear();
        internControlFileName.clear();
        // The output list belongs to the settings object.
        modelSettings.outputList = nullptr;
        modelSettings.outputListLength = 0;

        note("o.k.\n");
        note("deleting modules...");
        DeleteObjects();

        // The grid table goes after the objects, whose destructors may still
        // look at it.
        gridTable.reset();
        statisticsRegistry.clear();
        reservoirList.clear();
        dischargeStatistics = nullptr;
        tracerSettings = nullptr;
        tracerCount = 0;
        hruList.clear();
    } catch (const ModelError&) {
        if (log != nullptr) *log << "FATAL: Exception in Modellapplication::ClearMemory() caught!" << kEndEntry;
        throw;
    } catch (const std::bad_alloc&) {
        if (log != nullptr) *log << "FATAL: Exception in Modellapplication::ClearMemory() caught!" << kEndEntry;
        throw ModelError{err::kMemoryExhausted};
    }
}

// The module order of each lifecycle operation, declared once. The lists
// differ on purpose: the end of the run flushes irrigation before
// silting-up and the grid statistics last; "flush buffers and go on"
// silting-up before irrigation and the grid statistics before the special
// output; only the run's menu (not the pre-spin-up's) reaches data
// assimilation.
LifecycleList ModellApplication::LifecycleOrder(LifecycleStep step, MenuScope scope) const
{
    const auto inRunMenu = [&](ModuleLifecycle* module) { return scope == MenuScope::Run ? module : nullptr; };
    const size_t allInterpolators = interpolators.size();
    const size_t readInterpolators = static_cast<size_t>(meteoCount) + 1;
    switch (step) {
        case LifecycleStep::EndDate:
            return {radiationCorrection.get(), regionalSuperposition.get(), evapotranspiration.get(), snow.get(),
                    interception.get(), siltingUp.get(), irrigation.get(), unsaturatedZone.get(),
                    surfaceRouting.get(), groundwater.get(), routing.get(), settings.get(), specialOutput.get(),
                    inRunMenu(dataAssimilation.get())};
        case LifecycleStep::FlushAndGoOn:
            return LifecycleList{}.AddRange(interpolators, 1, readInterpolators).Append(
                {regionalSuperposition.get(), evapotranspiration.get(), snow.get(), interception.get(),
                 siltingUp.get(), irrigation.get(), unsaturatedZone.get(), surfaceRouting.get(), groundwater.get(),
                 routing.get(), settings.get(), specialOutput.get(), inRunMenu(dataAssimilation.get())});
        case LifecycleStep::FlushAtEndOfRun:
            return LifecycleList{}.AddRange(interpolators, 1, allInterpolators).Append(
                {regionalSuperposition.get(), evapotranspiration.get(), snow.get(), interception.get(),
                 irrigation.get(), siltingUp.get(), unsaturatedZone.get(), surfaceRouting.get(), groundwater.get(),
                 routing.get(), specialOutput.get(), dataAssimilation.get(), settings.get()});
        case LifecycleStep::MarkUninitialised:
            return LifecycleList{}.AddRange(interpolators, 1, allInterpolators).Append(
                {regionalSuperposition.get(), evapotranspiration.get(), snow.get(), interception.get(),
                 irrigation.get(), surfaceRouting.get(), unsaturatedZone.get(), siltingUp.get(), groundwater.get(),
                 routing.get(), radiationCorrection.get(), precipitationCorrection.get(), tracerIni.get(),
                 specialOutput.get(), dataAssimilation.get(), settings.get()});
        case LifecycleStep::ReleaseTracers:
            return {snow.get(), interception.get(), siltingUp.get(), irrigation.get(), groundwater.get(),
                    regionalSuperposition.get(), dataAssimilation.get()};
        case LifecycleStep::Release:
            // Routing first: it decides whether the state file exists for the
            // unsaturated zone and surface routing.
            return {routing.get(), unsaturatedZone.get(), siltingUp.get(), surfaceRouting.get(),
                    interception.get(), irrigation.get(), snow.get(), evapotranspiration.get(),
                    radiationCorrection.get(), regionalSuperposition.get(), precipitationCorrection.get(),
                    groundwater.get(), tracerIni.get(), specialOutput.get(), dataAssimilation.get(), settings.get()};
    }
    return {};
}

// The interpolators are released last to first, before every module.
void ModellApplication::ReleaseInterpolators()
{
    WalkLifecycle(LifecycleList{}.AddRange(interpolators, 1, interpolators.size(), true), LifecycleStep::Release);
    meteoNames.clear();
}

void ModellApplication::DeleteObjects()
{
    // The SIGFPE handler holds the sub-models' flags; it must not reach them
    // once they are gone.
    ClearSignalTargets();
    while (interpolators.size() > 1) interpolators.pop_back();
    interpolators.clear();
    meteoCount = 0;
    tracerIni.reset();
    routing.reset();
    groundwater.reset();
    irrigation.reset();
    siltingUp.reset();
    surfaceRouting.reset();
    unsaturatedZone.reset();
    interception.reset();
    snow.reset();
    evapotranspiration.reset();
    radiationCorrection.reset();
    regionalSuperposition.reset();
    precipitationCorrection.reset();
    specialOutput.reset();
    dataAssimilation.reset();
    // Last: every object points into the settings' tables.
    settings.reset();
}
