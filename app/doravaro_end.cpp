// The end of the run of ModellApplication: flush every output, let the
// modules that keep a state write the state file, release every module and
// delete every object, each in its fixed order.
//
// The state file: routing writes first and creates (or truncates) it when
// it is on; the unsaturated zone and surface routing append when a module
// before them wrote, else create it; snow always appends. The flag handed to
// them says whether a module before them wrote.
#include <new>
#include <optional>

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
        if (initialized != 0) {
            FlushAllOutputs();
            WriteCarriedState();
        } else {
            MarkEveryObjectUninitialised();
        }
        ReleaseInterpolators();
        FreeModuleTracers();
        ReleaseModulesWritingTheStateFile();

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

// Before the modules release their grids.
void ModellApplication::WriteCarriedState()
{
    if (!modelSettings.writeCarriedState || !gridTable) return;
    const std::string path = statefile::WritePath(modelSettings.outputDirectory, carriedstate::kFileName);
    const GridGeometry& grid = modelSettings.geometry;
    if (!carriedstate::Write(path, *gridTable, grid.nrows, grid.ncols)) {
        fatal(*log, err::kGridOpenWrite, "error writing ", path);
    }
}

// Not the order of "flush buffers and go on": irrigation before silting-up,
// and the grid statistics last.
void ModellApplication::FlushAllOutputs()
{
    for (size_t i = 1; i < interpolators.size(); ++i) {
        if (interpolators[i]) interpolators[i]->FlushStatistics();
    }
    if (regionalSuperposition) regionalSuperposition->FlushStatistics();
    if (evapotranspiration) evapotranspiration->FlushStatistics();
    if (snow) snow->CloseStatistics();
    if (interception) interception->FlushStatistics();
    if (irrigation) irrigation->FlushStatistics();
    if (siltingUp) siltingUp->ResetStatistics();
    if (unsaturatedZone) unsaturatedZone->FlushPointFiles();
    if (surfaceRouting) surfaceRouting->ResetStatistics();
    if (groundwater) groundwater->FinishRun();
    if (routing) routing->FlushOutputs();
    if (specialOutput) specialOutput->FlushBuffers();
    if (dataAssimilation) dataAssimilation->FlushStatistics();
    if (settings) settings->FlushGridStatistics();
}

// After a start-up that did not finish no module may write a state from
// what it half built.
void ModellApplication::MarkEveryObjectUninitialised()
{
    for (size_t i = 1; i < interpolators.size(); ++i) {
        if (interpolators[i]) interpolators[i]->SetInitialized(0);
    }
    if (regionalSuperposition) regionalSuperposition->SetInitialized(0);
    if (evapotranspiration) evapotranspiration->SetInitialized(0);
    if (snow) snow->SetInitialized(0);
    if (interception) interception->SetInitialized(0);
    if (irrigation) irrigation->SetInitialized(0);
    if (surfaceRouting) surfaceRouting->SetInitialized(0);
    if (unsaturatedZone) unsaturatedZone->SetInitialized(0);
    if (siltingUp) siltingUp->SetInitialized(0);
    if (groundwater) groundwater->SetInitialized(0);
    if (routing) routing->SetInitialized(0);
    if (radiationCorrection) radiationCorrection->SetInitialized(0);
    if (precipitationCorrection) precipitationCorrection->SetInitialized(0);
    if (tracerIni) tracerIni->SetInitialized(0);
    if (specialOutput) specialOutput->SetInitialized(0);
    if (dataAssimilation) dataAssimilation->SetInitialized(0);
    if (settings) settings->SetInitialized(0);
}

void ModellApplication::ReleaseInterpolators()
{
    for (size_t i = interpolators.size(); i-- > 1;) {
        if (interpolators[i]) interpolators[i]->DeleteModule();
        if (i < meteoNames.size()) meteoNames[i].clear();
    }
    meteoNames.clear();
}

void ModellApplication::FreeModuleTracers()
{
    if (snow) snow->FreeTracers();
    if (interception) interception->FreeTracers();
    if (siltingUp) siltingUp->FreeTracers();
    if (irrigation) irrigation->FreeTracers();
    if (groundwater) groundwater->FreeTracers();
    if (regionalSuperposition) regionalSuperposition->FreeTracers();
    if (dataAssimilation) dataAssimilation->FreeTracers();
}

void ModellApplication::ReleaseModulesWritingTheStateFile()
{
    bool stateFileWritten = false;
    if (routing) {
        if (routing->GetModuleSwitch() != 0) stateFileWritten = true;
        routing->DeleteModule();
    }
    // A state section that could not be written ends the run with its code,
    // after every module is released.
    std::optional<ModelError> stateFailure;
    if (unsaturatedZone) {
        try {
            unsaturatedZone->FinishModel(stateFileWritten);
        } catch (const ModelError& e) {
            stateFailure = e;
        }
        if (unsaturatedZone->GetModuleSwitch() != 0) stateFileWritten = true;
    }
    if (siltingUp) siltingUp->DeleteModule();
    if (surfaceRouting) surfaceRouting->FreeArrays(stateFileWritten);
    if (interception) interception->DeleteModule();
    if (irrigation) irrigation->DeleteModule();
    if (snow) snow->DeleteModule();
    if (evapotranspiration) evapotranspiration->DeleteModule();
    if (radiationCorrection) radiationCorrection->DeleteModule();
    if (regionalSuperposition) regionalSuperposition->DeleteModule();
    if (precipitationCorrection) precipitationCorrection->DeleteModule();
    if (groundwater) groundwater->DeleteModule();
    if (tracerIni) tracerIni->DeleteModule();
    if (specialOutput) specialOutput->DeleteModule();
    if (dataAssimilation) dataAssimilation->DeleteModule();
    if (settings) settings->DeleteModule();
    if (stateFailure) throw *stateFailure;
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
