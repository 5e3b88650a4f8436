// The end of a run of orvanvco64: flush, state file, release.
#include <optional>

#include "app/modappli.h"
#include "frame/diag_stream.h"
#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "frame/signals.h"

namespace topmodel {

void ModellApplication::ClearMemory()
{
    try {
        if (log != nullptr) {
            *log << "end of simulation reached successfully!" << kEndEntry;
            *log << "free memory ..." << kEndEntry;
        }
        if (initialized != 0) {
            FlushAllOutputs();
        } else {
            MarkEveryObjectUninitialised();
        }
        ReleaseInterpolators();
        if (log != nullptr) *log << "meteointerpolators are freed..." << kEndEntry;
        if (snow) snow->FreeTracers();
        if (interception) interception->FreeTracers();
        if (soil) soil->FreeTracers();
        ReleaseModules();

        gridTable.reset();
        statisticsRegistry.clear();
        controlFileName.clear();
        internControlFileName.clear();
        modelSettings.outputList = nullptr;
        modelSettings.outputListLength = 0;
        // "now removing modules..." and "o.k.\n\nthe end." make one entry.
        if (log != nullptr) *log << "o.k." << kEndEntry << "now removing modules...";
        DeleteObjects();
        reservoirList.clear();
        tracerSettings = nullptr;
        initialized = 0;
        if (log != nullptr) *log << "o.k.\n\nthe end." << kEndEntry;
    } catch (...) {
        if (log != nullptr) *log << "FATAL: Exception in Modellapplication::ClearMemory() caught!" << kEndEntry;
        throw;
    }
}

void ModellApplication::FlushAllOutputs()
{
    for (size_t i = 1; i < interpolators.size(); ++i) {
        if (interpolators[i]) interpolators[i]->FlushStatistics();
    }
    if (evapotranspiration) evapotranspiration->FlushStatistics();
    if (snow) snow->CloseStatistics();
    if (interception) interception->FlushStatistics();
    if (soil) soil->FlushStatistics();
    if (routing) routing->FlushOutputs();
    if (regionalSuperposition) regionalSuperposition->FlushStatistics();
    if (specialOutput) specialOutput->FlushBuffers();
    if (dataAssimilation) dataAssimilation->FlushStatistics();
    if (settings) settings->FlushGridStatistics();
}

void ModellApplication::MarkEveryObjectUninitialised()
{
    for (size_t i = 1; i < interpolators.size(); ++i) {
        if (interpolators[i]) interpolators[i]->SetInitialized(0);
    }
    if (tracerIni) tracerIni->SetInitialized(0);
    if (regionalSuperposition) regionalSuperposition->SetInitialized(0);
    if (precipitationCorrection) precipitationCorrection->SetInitialized(0);
    if (radiationCorrection) radiationCorrection->SetInitialized(0);
    if (evapotranspiration) evapotranspiration->SetInitialized(0);
    if (snow) snow->SetInitialized(0);
    if (interception) interception->SetInitialized(0);
    if (soil) soil->SetInitialized(0);
    if (routing) routing->SetInitialized(0);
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

void ModellApplication::ReleaseModules()
{
    // Routing creates or truncates the storage-content file; the soil model
    // and snow append their sections.
    bool stateFileWritten = false;
    if (routing) {
        if (routing->GetModuleSwitch() != 0 && routing->IsInitialized() != 0) stateFileWritten = true;
        routing->DeleteModule();
    }
    std::optional<ModelError> stateFailure;
    if (soil) {
        try {
            soil->FinishModel(stateFileWritten);
        } catch (const ModelError& e) {
            stateFailure = e;
        }
    }
    if (interception) interception->DeleteModule();
    if (snow) snow->DeleteModule();
    if (evapotranspiration) evapotranspiration->DeleteModule();
    if (radiationCorrection) radiationCorrection->DeleteModule();
    if (regionalSuperposition) regionalSuperposition->DeleteModule();
    if (precipitationCorrection) precipitationCorrection->DeleteModule();
    if (tracerIni) tracerIni->DeleteModule();
    if (specialOutput) specialOutput->DeleteModule();
    if (dataAssimilation) dataAssimilation->DeleteModule();
    if (settings) settings->DeleteModule();
    if (stateFailure) throw *stateFailure;
}

void ModellApplication::DeleteObjects()
{
    ClearSignalTargets();
    while (interpolators.size() > 1) interpolators.pop_back();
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
    settings.reset();
}

}  // namespace topmodel
