// The settings object as the application sees it: a defaultini that also
// answers to the SettingsFacade. What the facade adds is the setter of the
// model-object time step; everything else is defaultini's own.
#include <memory>

#include "app/run_files.h"
#include "app/settings_facade.h"
#include "settings/defltuzr.h"

namespace {

// Puts the settings class behind the application's interface by inheriting from both, so one
// object holds the settings state and answers the facade's virtual calls. Nearly every override
// forwards its arguments unchanged to the defaultini method of the same name. The defaultini::
// prefix is essential there: an unqualified call would find the override itself and recurse
// without end. The lifecycle hooks inherited from SettingsFacade reach defaultini through these
// same overrides. The factory at the end returns the object as a facade pointer, so callers need
// not know this class.
class SettingsObject final : public defaultini, public SettingsFacade {
public:
    using defaultini::defaultini;

    modelobject& Base() override { return *this; }
    int InitStep(bool& done) override { return defaultini::InitStep(done); }
    void CreateGridStatistics() override { defaultini::CreateGridStatistics(); }
    // Replaces the facade's empty default. Only the grids in the `written` list are entered, each
    // with its path and a label built from its name: a grid named "slope" is entered as "the
    // derived grid slope". An empty list enters nothing.
    void RegisterFiles(RunFileRegistry& files) const override
    {
        for (const GridFileUse& grid : GetDerivedGrids().written) {
            files.Written("the derived grid " + grid.gridName, grid.path, runfilegroup::kGridTable);
        }
    }
    ModelSettings GetModelSettings() override { return defaultini::GetModelSettings(); }
    void SetInitialized(int flag) override { defaultini::SetInitialized(flag); }
    void CreateHRUs(int& spinUpSwitch, int& preRunSwitch, int& repetitions, HruList& hruList) override
    {
        defaultini::CreateHRUs(spinUpSwitch, preRunSwitch, repetitions, hruList);
    }
    double GetGridMaximum() override { return defaultini::GetGridMaximum(); }
    int ReadGroundwaterSubsteps() override { return defaultini::ReadGroundwaterSubsteps(); }
    RiverLinkLists& GetRiverLinkLists() override { return defaultini::GetRiverLinkLists(); }
    // Sets the inherited member directly instead of forwarding, and stores the value as given: 60
    // makes the settings object's own step one hour.
    void SetTimeStep(int minutes) override { timeStepMinutes = minutes; }
    void BindExternalEntities(StatisticsRegistryEntry* registry, int capacity) override
    {
        defaultini::BindExternalEntities(registry, capacity);
    }
    bool IsCoupled() override { return defaultini::IsCoupled(); }
    // From here to the inform-semaphore getters the facade has neutral defaults such as 'I' and
    // 100 ms. They do not apply to this object, since defaultini answers with or without a
    // coupling.
    char GetCouplingMode() override { return defaultini::GetCouplingMode(); }
    std::string GetSemaphoreFile() override { return defaultini::GetSemaphoreFile(); }
    int64_t GetWaitInterval() override { return defaultini::GetWaitInterval(); }
    void ReadExternalGrids(int64_t year, int64_t month, int64_t day, int64_t hour) override
    {
        defaultini::ReadExternalGrids(year, month, day, hour);
    }
    bool HasGWTableExtern() override { return defaultini::HasGWTableExtern(); }
    int GetExternalTimestep() override { return defaultini::GetExternalTimestep(); }
    void AccumulateExternalStatistics() override { defaultini::AccumulateExternalStatistics(); }
    // The time runs from hour up to year here, the reverse of ReadExternalGrids. All four are
    // integers, so a swapped pair would still compile.
    void WriteExternalStatistics(int hour, int day, int month, int year, bool hourChanged, bool dayChanged,
                                 bool monthChanged, bool yearChanged) override
    {
        defaultini::WriteExternalStatistics(hour, day, month, year, hourChanged, dayChanged, monthChanged,
                                            yearChanged);
    }
    std::string GetInformSemaphoreFile() override { return defaultini::GetInformSemaphoreFile(); }
    std::string GetInformSemaphoreContent() override { return defaultini::GetInformSemaphoreContent(); }
    void ReadPeriodicGrids(const ModelDate& date, int intervalMinutes) override
    {
        defaultini::ReadPeriodicGrids(date, intervalMinutes);
    }
    void UpdateLanduseParameterGrids(const ModelDate& date, int intervalMinutes) override
    {
        defaultini::UpdateLanduseParameterGrids(date, intervalMinutes);
    }
    // The five grids share the type double**, so the compiler cannot catch a wrong order; keep it
    // identical in the facade, here and in defaultini.
    void UpdateLanduseParameterGridsWithSoilState(const ModelDate& date, int intervalMinutes, double** soilStorageOld,
                                                  double** saturatedSoilPartition, double** inactiveFieldCapacity,
                                                  double** inactiveSoilMoisture, double** rootZoneFill) override
    {
        defaultini::UpdateLanduseParameterGridsWithSoilState(date, intervalMinutes, soilStorageOld,
                                                             saturatedSoilPartition, inactiveFieldCapacity,
                                                             inactiveSoilMoisture, rootZoneFill);
    }
    void WriteStandardGrids(const ModelDate& date) override { defaultini::WriteStandardGrids(date); }
    void WriteVariableGrids(const ModelDate& date) override { defaultini::WriteVariableGrids(date); }
    void ResetGridStatistics() override { defaultini::ResetGridStatistics(); }
    void AddGridStatistics() override { defaultini::AddGridStatistics(); }
    void WriteGridStatistics(const ModelDate& date) override { defaultini::WriteGridStatistics(date); }
    void FlushGridStatistics() override { defaultini::FlushGridStatistics(); }
    void SetEndDate(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute) override
    {
        defaultini::SetEndDate(year, month, day, hour, minute);
    }
    // Reached through ReleaseAtEndOfRun as well. The C++ object itself still belongs to the
    // unique_ptr from CreateSettingsObject, which destroys it through the facade's virtual
    // destructor.
    void DeleteModule() override { defaultini::DeleteModule(); }
};

}  // namespace

// The inherited defaultini constructor does the work and reports failure by writing to `error`,
// which is passed through by reference. The returned pointer is non-null even then, so callers
// must test `error`, not the pointer.
std::unique_ptr<SettingsFacade> CreateSettingsObject(int& error, DiagStream& log, const std::string& controlFile,
                                                     StatisticsRegistryEntry* registry, int capacity, int variant,
                                                     GridTable* table)
{
    return std::make_unique<SettingsObject>(error, log, controlFile, registry, capacity, variant, table);
}
