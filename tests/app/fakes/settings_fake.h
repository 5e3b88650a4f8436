// The recording fake of the settings object.
#pragma once

#include "app/settings_facade.h"
#include "tests/app/fakes/fake_support.h"

namespace fakes {

// Plays the settings object from a script: calls are mostly journalled, and answers come from the
// script or from members held here. InitStep is called repeatedly until it reports done, and its
// first call fills the shared grid table. GetModelSettings then bundles the log, the table, the
// scripted values and, on request, this object's zone arrays, so the fake must outlive the
// settings it hands out.
class FakeSettings : public SettingsFacade {
public:
    FakeSettings(int& error, Journal& journal, const FakeScript& script, DiagStream& log,
                 const std::string& controlFile, int capacity, int variant, GridTable* table)
        : rec_(journal, script, "defaultini", &log), log_(log), table_(table)
    {
        // The log and the grid table are also constructor arguments but are left out of the entry.
        rec_.CallWithOutCode(error, "defaultini", controlFile, capacity, variant);
        zoneCodes_.fill(0);
        // Ties the array's address to a label, so that a zone ranking pointing at it can be
        // journalled by owner; GetModelSettings hands out this same address.
        journal.Label(zoneCodes_.data(), "settings_zones", "defaultini");
    }
    ~FakeSettings() override { rec_.Deleted(); }

    // Not journalled; the caller gets a reference to a member, which is valid only while this
    // object lives.
    modelobject& Base() override { return base_; }
    int InitStep(bool& done) override
    {
        rec_.Call("InitStep");
        // The counter is raised before the test, so names are entered on the first call only, and
        // later calls do not overwrite entries changed in between. Without a table the step still
        // counts.
        if (++steps_ == 1 && table_ != nullptr) {
            // Starts at 1, so entry 0 is left alone, and stops at kLastGridIndex however many
            // grids the script asks for. With registeredGrids = 2, entries 1 and 2 become
            // "grid1.asc" and "grid2.asc", with the grid names "grid1" and "grid2".
            for (int i = 1; i <= rec_.script().registeredGrids && i <= kLastGridIndex; ++i) {
                (*table_)[i].fileName = "grid" + std::to_string(i) + ".asc";
                (*table_)[i].gridName = "grid" + std::to_string(i);
            }
        }
        // With initSteps = 3 the calls return 1, 2 and 3, and done turns true on the third. With
        // initSteps of 1 or less the first call is already the last.
        done = steps_ >= rec_.script().initSteps;
        return steps_;
    }
    void CreateGridStatistics() override { rec_.Call("CreateGridStatistics"); }
    ModelSettings GetModelSettings() override
    {
        rec_.Call("GetModelSettings");
        const FakeScript& s = rec_.script();
        ModelSettings settings;
        settings.log = &log_;
        settings.controlFileName = s.internControlFile;
        settings.gridTable = table_;
        settings.interpolationWarnings = s.interpolationWarnings;
        settings.minToIntEnd = s.minToIntEnd;
        settings.minutesToInvEndRouting = s.minutesToInvEndRouting;
        settings.meteoNames = s.meteoNames;
        settings.startDate = s.start;
        settings.endDate = s.end;
        // Without this switch the zone fields keep the defaults of ModelSettings. The pointers
        // refer to members of this object, not to copies.
        if (s.settingsHaveZones) {
            settings.zoneCodes = zoneCodes_.data();
            settings.zoneRecords = zoneRecords_.data();
            settings.zoneCount = 2;
            // Matches the eight entries of zoneCodes_, whose last index is 7; change both
            // together.
            settings.highestZoneCode = 7;
        }
        return settings;
    }
    void SetInitialized(int flag) override { rec_.Call("SetInitialized", flag); }
    // Overwrites all three switches with scripted values and empties the list, so entries the
    // caller had in it are lost and no HRU is created.
    void CreateHRUs(int& spinUpSwitch, int& preRunSwitch, int& repetitions, HruList& hruList) override
    {
        rec_.Call("CreateHRUs");
        spinUpSwitch = rec_.script().spinUpSwitch;
        preRunSwitch = rec_.script().preRunSwitch;
        repetitions = rec_.script().repetitions;
        hruList.clear();
    }
    double GetGridMaximum() override
    {
        rec_.Call("GetGridMaximum");
        return rec_.script().gridMaximum;
    }
    int ReadGroundwaterSubsteps() override
    {
        rec_.Call("ReadGroundwaterSubsteps");
        return rec_.script().subSteps;
    }
    // Returns the member itself, so all callers share the same lists; nothing in this class fills
    // them.
    RiverLinkLists& GetRiverLinkLists() override
    {
        rec_.Call("GetRiverLinkLists");
        return links_;
    }
    void SetTimeStep(int minutes) override { rec_.Call("SetTimeStep", minutes); }
    // The registry pointer is ignored and does not appear in the journal; only the capacity does.
    void BindExternalEntities(StatisticsRegistryEntry* /*registry*/, int capacity) override
    {
        rec_.Call("BindExternalEntities", capacity);
    }
    bool IsCoupled() override
    {
        rec_.Call("IsCoupled");
        return rec_.script().coupled;
    }
    // Answers without a journal entry, unlike IsCoupled, so a test cannot see from the journal how
    // often it is asked.
    char GetCouplingMode() override { return rec_.script().couplingLetter; }
    std::string GetSemaphoreFile() override { return rec_.script().semaphoreFile; }
    int64_t GetWaitInterval() override { return rec_.script().waitInterval; }
    void ReadExternalGrids(int64_t year, int64_t month, int64_t day, int64_t hour) override
    {
        rec_.Call("ReadExternalGrids", year, month, day, hour);
    }
    bool HasGWTableExtern() override { return rec_.script().gwTableExtern; }
    // Fixed at 15 and not journalled; the script cannot change it.
    int GetExternalTimestep() override { return 15; }
    void AccumulateExternalStatistics() override { rec_.Call("AccumulateExternalStatistics"); }
    void WriteExternalStatistics(int hour, int day, int month, int year, bool hourChanged, bool dayChanged,
                                 bool monthChanged, bool yearChanged) override
    {
        rec_.Call("WriteExternalStatistics", hour, day, month, year, hourChanged, dayChanged, monthChanged,
                  yearChanged);
    }
    std::string GetInformSemaphoreFile() override { return rec_.script().informFile; }
    std::string GetInformSemaphoreContent() override { return rec_.script().informContent; }
    void ReadPeriodicGrids(const ModelDate& date, int intervalMinutes) override
    {
        rec_.Call("ReadPeriodicGrids", date, intervalMinutes);
    }
    void UpdateLanduseParameterGrids(const ModelDate& date, int intervalMinutes) override
    {
        rec_.Call("UpdateLanduseParameterGrids", date, intervalMinutes);
    }
    // The five arrays are journalled as pointers only; their contents are neither read nor updated
    // here.
    void UpdateLanduseParameterGridsWithSoilState(const ModelDate& date, int intervalMinutes, double** storageOld,
                                                  double** saturatedPartition, double** inactiveFieldCapacity,
                                                  double** inactiveSoilMoisture, double** rootZoneFill) override
    {
        rec_.Call("UpdateLanduseParameterGridsWithSoilState", date, intervalMinutes, storageOld, saturatedPartition,
                  inactiveFieldCapacity, inactiveSoilMoisture, rootZoneFill);
    }
    void WriteStandardGrids(const ModelDate& date) override { rec_.Call("WriteStandardGrids", date); }
    void WriteVariableGrids(const ModelDate& date) override { rec_.Call("WriteVariableGrids", date); }
    void ResetGridStatistics() override { rec_.Call("ResetGridStatistics"); }
    void AddGridStatistics() override { rec_.Call("AddGridStatistics"); }
    void WriteGridStatistics(const ModelDate& date) override { rec_.Call("WriteGridStatistics", date); }
    void FlushGridStatistics() override { rec_.Call("FlushGridStatistics"); }
    void SetEndDate(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute) override
    {
        rec_.Call("SetEndDate", year, month, day, hour, minute);
    }
    void DeleteModule() override { rec_.Call("DeleteModule"); }

private:
    Recorder rec_;
    DiagStream& log_;
    GridTable* table_;
    modelobject base_;
    RiverLinkLists links_;
    // Counts InitStep calls, not time steps of the run, and is never reset.
    int steps_ = 0;
    std::array<int, 8> zoneCodes_{};
    std::array<ZoneRecord, 3> zoneRecords_{};
};

}  // namespace fakes
