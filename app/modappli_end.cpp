// The end of a run of orvanvco64: flush, state file, release.
#include "app/modappli.h"
#include "frame/diag_stream.h"
#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "frame/signals.h"
#include "gridio/carried_state.h"

namespace topmodel {

// Runs the end of a simulation in a fixed order: flush or mark the modules, write the state file,
// release, then destroy the objects. `log` may be null, so each entry tests it. An exception is
// logged and passed on, and the steps after it are not made.
void ModellApplication::ClearMemory()
{
    try {
        if (log != nullptr) {
            *log << "end of simulation reached successfully!" << kEndEntry;
            *log << "free memory ..." << kEndEntry;
        }
        // `closing` picks the order and is also the operation carried out: an initialised run is
        // flushed, one that is not initialised is only marked.
        const LifecycleStep closing =
            initialized != 0 ? LifecycleStep::FlushAtEndOfRun : LifecycleStep::MarkUninitialised;
        WalkLifecycle(LifecycleOrder(closing), closing);
        if (initialized != 0) basinWaterAccount.Flush(log);
        // Before the modules release their grids.
        if (initialized != 0 && gridTable && log != nullptr) carriedstate::WriteAtEndOfRun(modelSettings, *gridTable, *log);
        ReleaseInterpolators();
        if (log != nullptr) *log << "meteointerpolators are freed..." << kEndEntry;
        // Snow, interception and soil get this extra pass before the general release below.
        WalkLifecycle(LifecycleOrder(LifecycleStep::ReleaseTracers), LifecycleStep::ReleaseTracers);
        // Routing counts as the state file's writer only when it is also
        // initialised.
        ReleaseContext release;
        release.writerMustBeInitialised = true;
        WalkLifecycle(LifecycleOrder(LifecycleStep::Release), LifecycleStep::Release, {}, &release);

        // The module objects still exist here and go only in DeleteObjects, so they must have
        // given up their grids in the Release walk above.
        gridTable.reset();
        statisticsRegistry.clear();
        controlFileName.clear();
        internControlFileName.clear();
        modelSettings.outputList = nullptr;
        modelSettings.outputListLength = 0;
        // "now removing modules..." and "o.k.\n\nthe end." make one entry.
        if (log != nullptr) *log << "o.k." << kEndEntry << "now removing modules...";
        DeleteObjects();
        // Emptied after the modules are gone, since data assimilation is constructed with a
        // reference to a reservoir list.
        reservoirList.clear();
        tracerSettings = nullptr;
        // A further call would now take the MarkUninitialised branch and skip both the water
        // account and the state file.
        initialized = 0;
        if (log != nullptr) *log << "o.k.\n\nthe end." << kEndEntry;
    } catch (...) {
        if (log != nullptr) *log << "FATAL: Exception in Modellapplication::ClearMemory() caught!" << kEndEntry;
        throw;
    }
}

// The module order of each lifecycle operation, declared once; not the
// orders of orvanvzo64 (app/doravaro_end.cpp): here routing flushes before
// the regional superposition, and "flush buffers and go on" flushes the
// special output before the grid statistics.
LifecycleList ModellApplication::LifecycleOrder(LifecycleStep step) const
{
    // Both values are exclusive upper bounds for ranges starting at 1, as entry 0 is unused. With
    // meteoCount 3, readInterpolators is 4 and entries 1, 2 and 3 are taken.
    const size_t allInterpolators = interpolators.size();
    const size_t readInterpolators = static_cast<size_t>(meteoCount) + 1;
    switch (step) {
        // The interpolators are left out because the callers in the time loop set their end
        // separately.
        case LifecycleStep::EndDate:
            return {radiationCorrection.get(), regionalSuperposition.get(), evapotranspiration.get(), snow.get(),
                    interception.get(), soil.get(), routing.get(), settings.get(), specialOutput.get()};
        case LifecycleStep::FlushAndGoOn:
            return LifecycleList{}.AddRange(interpolators, 1, readInterpolators).Append(
                {regionalSuperposition.get(), evapotranspiration.get(), snow.get(), interception.get(), soil.get(),
                 routing.get(), specialOutput.get(), settings.get()});
        case LifecycleStep::FlushAtEndOfRun:
            return LifecycleList{}.AddRange(interpolators, 1, allInterpolators).Append(
                {evapotranspiration.get(), snow.get(), interception.get(), soil.get(), routing.get(),
                 regionalSuperposition.get(), specialOutput.get(), dataAssimilation.get(), settings.get()});
        case LifecycleStep::MarkUninitialised:
            return LifecycleList{}.AddRange(interpolators, 1, allInterpolators).Append(
                {tracerIni.get(), regionalSuperposition.get(), precipitationCorrection.get(),
                 radiationCorrection.get(), evapotranspiration.get(), snow.get(), interception.get(), soil.get(),
                 routing.get(), specialOutput.get(), dataAssimilation.get(), settings.get()});
        case LifecycleStep::ReleaseTracers: return {snow.get(), interception.get(), soil.get()};
        case LifecycleStep::Release:
            // Routing creates or truncates the storage-content file; the soil
            // model and snow append their sections.
            return {routing.get(), soil.get(), interception.get(), snow.get(), evapotranspiration.get(),
                    radiationCorrection.get(), regionalSuperposition.get(), precipitationCorrection.get(),
                    tracerIni.get(), specialOutput.get(), dataAssimilation.get(), settings.get()};
    }
    // A step without an order of its own gets an empty list.
    return {};
}

// The Release list of LifecycleOrder does not name the interpolators, so they are released here.
// The objects themselves stay in the vector until DeleteObjects.
void ModellApplication::ReleaseInterpolators()
{
    WalkLifecycle(LifecycleList{}.AddRange(interpolators, 1, interpolators.size(), true), LifecycleStep::Release);
    meteoNames.clear();
}

void ModellApplication::DeleteObjects()
{
    // Comes before the first deletion, so that a signal arriving meanwhile finds no target that is
    // already destroyed.
    ClearSignalTargets();
    while (interpolators.size() > 1) interpolators.pop_back();
    // The loop above destroys the interpolators from the last down to entry 1; what is left here
    // is at most the unused entry 0.
    interpolators.clear();
    meteoCount = 0;
    tracerIni.reset();
    routing.reset();
    soil.reset();
    interception.reset();
    snow.reset();
    evapotranspiration.reset();
    radiationCorrection.reset();
    regionalSuperposition.reset();
    precipitationCorrection.reset();
    specialOutput.reset();
    dataAssimilation.reset();
    // The settings object goes last, after the modules that were built from its values.
    settings.reset();
}

}  // namespace topmodel
