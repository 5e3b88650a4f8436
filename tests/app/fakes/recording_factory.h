// Recording fakes of the settings and of every sub-model, and the factory
// that makes them. Every call the application makes on a fake appends
// "class::operation(arguments)" to one journal, in call order; the fakes are
// scripted through one FakeScript (switches, methods, arrays or none, time
// steps, and a code to fail with in a named operation).
//
// Arguments in the journal: numbers as numbers, flags as true/false, texts
// as they are, pointers by the label of the array, grid or table they are
// (see the labels below) or "none", zone rankings by their owner
// ("settings_zones", "soil_zones", "none"), dates as "YYYY-MM-DD hh:mm".
// Reads of fields (switches, methods, the read flag, the rankings) are not
// calls and are not journalled.
//
// The time-step loop: every input holds `steps` data sets, one soil time
// step apart from the start date (in routing-only mode the routing's rows
// do). The journal counts the steps: the radiation correction's DoTimeStep
// and the unsaturated zone's PreSpinUpStep each begin one (so a step of the
// run and one of the temperature pre-spin-up count alike), and hand its
// number to the journal's onStep hook, where test programs raise signals.
// The unsaturated zone's RunSubInterval checks its floating-point-error flag
// with ReportFpe, as a real sub-model does at its checkpoints.
#pragma once

#include <array>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "frame/diag_stream.h"
#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "app/model_factory.h"
#include "app/settings_facade.h"
#include "frame/submodel_contracts.h"

namespace fakes {

struct FakeScript {
    // Flow control parameter by class name; 1 when not given.
    std::map<std::string, int> switches;
    int interceptionMethod = 3;
    int snowMethod = 2;
    double transzone = 2.0;  // [K]
    double T0R = 0.5;        // [°C]
    // Getters hand their arrays (true) or none.
    bool arrays = true;
    bool heatTransfer = true;
    bool layeredSnow = false;
    int readFlag = 1;
    std::optional<std::string> stateFile = "state.ftz";
    bool dischargeStatistics = true;
    int reservoirs = 2;
    int soilStep = 60;     // [min] the unsaturated zone's own time interval
    int routingStep = 60;  // [min] the routing's
    // Fail in this operation ("class::operation", constructors
    // "class::class") with this code: constructors and InitTracers through
    // their out-parameter, everything else by throwing.
    std::string failAt;
    int failCode = 0;

    // The settings.
    int initSteps = 2;
    int registeredGrids = 2;  // grid-table entries the settings fill
    std::vector<std::string> meteoNames{"temperature", "precipitation"};
    int interpolationWarnings = 1;
    double minToIntEnd = 60.0;             // [min]
    double minutesToInvEndRouting = 60.0;  // [min]
    ModelDate start{2020, 1, 1, 0, 0};
    ModelDate end{2020, 1, 2, 23, 0};
    int subSteps = 4;
    int tracerCount = 0;
    // Data sets of every input (rows of the routing-only input), and of the
    // inputs named here.
    int steps = 1;
    std::map<std::string, int> inputSteps;
    // The settings report an external coupling: its interval letter,
    // semaphore files and wait interval [ms], and whether a grid to read is
    // "GWTableExtern".
    bool coupled = false;
    char couplingLetter = 'I';
    std::string semaphoreFile = "sync.sem";
    int64_t waitInterval = 10;
    std::string informFile = "inform.sem";
    std::string informContent = "Command=Continue;";
    bool gwTableExtern = false;
    // Interpolation method by input name; 0 when not given.
    std::map<std::string, int> interpolationMethods;
    // The precipitation correction works on grids.
    bool precipitationGridMode = false;
    // "[SpinUp]": switch, pre-run switch ("doTemperaturePreSpinUp") and
    // repetition count ("repeatCnt").
    int spinUpSwitch = 0;
    int preRunSwitch = 0;
    int repetitions = 0;
    // With failAt: fail only in this step (0: at the first call).
    int failStep = 0;
    double gridMaximum = 2500.0;  // [m]
    // The preprocessed control file the settings hand out.
    std::string internControlFile;
    bool settingsHaveZones = true;

    int SwitchOf(const std::string& className) const
    {
        const auto found = switches.find(className);
        return found == switches.end() ? 1 : found->second;
    }
};

class Journal {
public:
    std::vector<std::string> calls;
    // Labels of the pointers the fakes hand out.
    std::map<const void*, std::string> labels;
    // Also journal the deletion of every fake ("class::~class()").
    bool recordDeletion = false;
    // When set, every entry is appended to this file at once, so the file is
    // complete even when the process ends without unwinding.
    std::string mirrorPath;
    // The step being run (see the head of this file) and the hook called
    // when one begins.
    int step = 0;
    std::function<void(int)> onStep;

    void Add(const std::string& entry)
    {
        calls.push_back(entry);
        if (!mirrorPath.empty()) std::ofstream(mirrorPath, std::ios::app) << entry << '\n';
    }
    void BeginStep()
    {
        ++step;
        if (onStep) onStep(step);
    }

    void Label(const void* pointer, const std::string& label) { labels[pointer] = label; }
    std::string LabelOf(const void* pointer) const
    {
        if (pointer == nullptr) return "none";
        const auto found = labels.find(pointer);
        return found == labels.end() ? "unlabelled" : found->second;
    }
};

// The date `minutes` after `date`, in UTC.
inline ModelDate AddMinutes(const ModelDate& date, int64_t minutes)
{
    std::tm t{};
    t.tm_year = static_cast<int>(date.year - 1900);
    t.tm_mon = static_cast<int>(date.month - 1);
    t.tm_mday = static_cast<int>(date.day);
    t.tm_hour = static_cast<int>(date.hour);
    t.tm_min = static_cast<int>(date.minute);
    const std::time_t shifted = timegm(&t) + static_cast<std::time_t>(minutes) * 60;
    std::tm out{};
    gmtime_r(&shifted, &out);
    return {out.tm_year + 1900, out.tm_mon + 1, out.tm_mday, out.tm_hour, out.tm_min};
}

inline std::string DateText(const ModelDate& date)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld", static_cast<long long>(date.year),
                  static_cast<long long>(date.month), static_cast<long long>(date.day),
                  static_cast<long long>(date.hour), static_cast<long long>(date.minute));
    return text;
}

// One argument as the journal shows it.
class ArgumentText {
public:
    explicit ArgumentText(const Journal& journal) : journal_(journal) {}

    std::string operator()(bool value) const { return value ? "true" : "false"; }
    std::string operator()(int value) const { return std::to_string(value); }
    std::string operator()(long value) const { return std::to_string(value); }
    std::string operator()(double value) const
    {
        std::ostringstream out;
        out << value;
        return out.str();
    }
    std::string operator()(const std::string& value) const { return value; }
    std::string operator()(const char* value) const { return value; }
    std::string operator()(const std::optional<std::string>& value) const { return value ? *value : "none"; }
    std::string operator()(const ModelDate& date) const { return DateText(date); }
    std::string operator()(const ZoneRankingView& ranking) const { return journal_.LabelOf(ranking.zoneCodes); }
    template <typename T>
    std::string operator()(T* pointer) const
    {
        return journal_.LabelOf(pointer);
    }

private:
    const Journal& journal_;
};

// Appends calls of one fake object to the journal and fails where scripted.
class Recorder {
public:
    Recorder(Journal& journal, const FakeScript& script, std::string className, DiagStream* log)
        : journal_(journal), script_(script), className_(std::move(className)), log_(log)
    {
    }

    template <typename... Args>
    void Call(const std::string& operation, const Args&... args)
    {
        Append(operation, args...);
        if (FailsIn(operation)) Fail(operation);
    }
    // For the operations that report through an out-parameter.
    template <typename... Args>
    void CallWithOutCode(int& error, const std::string& operation, const Args&... args)
    {
        Append(operation, args...);
        error = 0;
        if (FailsIn(operation)) {
            if (log_ != nullptr) *log_ << "FATAL: scripted failure in " << className_ << "::" << operation << kEndEntry;
            error = script_.failCode;
        }
    }

    // Journals the deletion of the fake when the journal asks for it.
    void Deleted()
    {
        if (journal_.recordDeletion) journal_.Add(className_ + "::~" + className_ + "()");
    }

    Journal& journal() { return journal_; }
    const FakeScript& script() const { return script_; }
    const std::string& className() const { return className_; }

private:
    template <typename... Args>
    void Append(const std::string& operation, const Args&... args)
    {
        const ArgumentText text(journal_);
        std::string entry = className_ + "::" + operation + "(";
        bool first = true;
        ((entry += (first ? "" : ", ") + text(args), first = false), ...);
        entry += ")";
        journal_.Add(entry);
    }
    bool FailsIn(const std::string& operation) const
    {
        return script_.failAt == className_ + "::" + operation &&
               (script_.failStep == 0 || script_.failStep == journal_.step);
    }
    [[noreturn]] void Fail(const std::string& operation)
    {
        if (log_ != nullptr) fatal(*log_, script_.failCode, "scripted failure in ", className_, "::", operation);
        throw ModelError{script_.failCode};
    }

    Journal& journal_;
    const FakeScript& script_;
    std::string className_;
    DiagStream* log_;
};

// A typed address to hand out: never dereferenced by the application.
template <typename T>
T* Address(std::array<std::byte, 64>& storage, int slot)
{
    return reinterpret_cast<T*>(storage.data() + 8 * slot);
}

// The sub-model base of a fake: the settings without a zone ranking, so the
// base reads no control file.
inline ModelSettings WithoutZones(const ModelSettings& common) { return WithZoneRanking(common, ZoneRankingView{}); }

// ------------------------------------------------------------------ settings

class FakeSettings : public SettingsFacade {
public:
    FakeSettings(int& error, Journal& journal, const FakeScript& script, DiagStream& log,
                 const std::string& controlFile, int capacity, int variant, GridTable* table)
        : rec_(journal, script, "defaultini", &log), log_(log), table_(table)
    {
        rec_.CallWithOutCode(error, "defaultini", controlFile, capacity, variant);
        zoneCodes_.fill(0);
        journal.Label(zoneCodes_.data(), "settings_zones");
    }
    ~FakeSettings() override { rec_.Deleted(); }

    modelobject& Base() override { return base_; }
    int InitStep(bool& done) override
    {
        rec_.Call("InitStep");
        if (++steps_ == 1 && table_ != nullptr) {
            for (int i = 1; i <= rec_.script().registeredGrids && i <= kLastGridIndex; ++i) {
                (*table_)[i].fileName = "grid" + std::to_string(i) + ".asc";
                (*table_)[i].gridName = "grid" + std::to_string(i);
            }
        }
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
        if (s.settingsHaveZones) {
            settings.zoneCodes = zoneCodes_.data();
            settings.zoneRecords = zoneRecords_.data();
            settings.zoneCount = 2;
            settings.highestZoneCode = 7;
        }
        return settings;
    }
    void SetInitialized(int flag) override { rec_.Call("SetInitialized", flag); }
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
    RiverLinkLists& GetRiverLinkLists() override
    {
        rec_.Call("GetRiverLinkLists");
        return links_;
    }
    void SetTimeStep(int minutes) override { rec_.Call("SetTimeStep", minutes); }
    void BindExternalEntities(StatisticsRegistryEntry* /*registry*/, int capacity) override
    {
        rec_.Call("BindExternalEntities", capacity);
    }
    bool IsCoupled() override
    {
        rec_.Call("IsCoupled");
        return rec_.script().coupled;
    }
    char GetCouplingMode() override { return rec_.script().couplingLetter; }
    std::string GetSemaphoreFile() override { return rec_.script().semaphoreFile; }
    int64_t GetWaitInterval() override { return rec_.script().waitInterval; }
    void ReadExternalGrids(int64_t year, int64_t month, int64_t day, int64_t hour) override
    {
        rec_.Call("ReadExternalGrids", year, month, day, hour);
    }
    bool HasGWTableExtern() override { return rec_.script().gwTableExtern; }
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
    int steps_ = 0;
    std::array<int, 8> zoneCodes_{};
    std::array<ZoneRecord, 3> zoneRecords_{};
};

// ------------------------------------------------- meteorological interpolation

class FakeInterpolator : public MeteoInterpolatorContract {
public:
    FakeInterpolator(int& error, Journal& journal, const FakeScript& script, const ModelSettings& common,
                     double minToIntEndMinutes, const std::string& inputName, int gridIndex)
        : MeteoInterpolatorContract(WithoutZones(common)), rec_(journal, script, "meteointerpol", common.log)
    {
        moduleName = inputName;
        rec_.CallWithOutCode(error, "meteointerpol", inputName, minToIntEndMinutes, gridIndex);
        // The result grid takes the free entry under the input's name.
        if (gridTable != nullptr) {
            (*gridTable)[gridIndex].fileName = inputName;
            (*gridTable)[gridIndex].gridName = inputName;
        }
        const auto method = script.interpolationMethods.find(inputName);
        if (method != script.interpolationMethods.end()) interpolationMethod = method->second;
        const auto steps = script.inputSteps.find(inputName);
        lastSet_ = (steps != script.inputSteps.end() ? steps->second : script.steps) - 1;
    }
    ~FakeInterpolator() override { rec_.Deleted(); }
    void SetWarnings(int warnings) override { rec_.Call("SetWarnings", warnings); }
    void SetTimeStepHours(double hours) override { rec_.Call("SetTimeStepHours", hours); }
    // The date of the data set the input stands at.
    void GetActualDate(int64_t& minute, int64_t& hour, int64_t& day, int64_t& month, int64_t& year) override
    {
        rec_.Call("GetActualDate");
        const ModelDate date = AddMinutes(rec_.script().start, int64_t{set_} * rec_.script().soilStep);
        minute = date.minute;
        hour = date.hour;
        day = date.day;
        month = date.month;
        year = date.year;
    }
    void Interpolate(const ModelDate& date) override { rec_.Call("Interpolate", date); }
    void ReadNextTimeStep() override
    {
        rec_.Call("ReadNextTimeStep");
        ++set_;
    }
    // True once the input has moved past its last data set.
    int EndOfData() override
    {
        rec_.Call("EndOfData");
        return set_ > lastSet_ ? 1 : 0;
    }
    // The data set the input stands at becomes its last.
    void StoreLastDate() override
    {
        rec_.Call("StoreLastDate");
        lastSet_ = set_;
    }
    void FlushStatistics() override { rec_.Call("FlushStatistics"); }
    // Back before the first data set: the next ReadNextTimeStep reads it.
    void RewindInput() override
    {
        rec_.Call("RewindInput");
        set_ = -1;
    }
    void ComputeElevationRegression(int unused) override { rec_.Call("ComputeElevationRegression", unused); }
    void WriteResultGrids() override { rec_.Call("WriteResultGrids"); }
    void SetInitialized(int flag) override
    {
        rec_.Call("SetInitialized", flag);
        MeteoInterpolatorContract::SetInitialized(flag);
    }
    void DeleteModule() override
    {
        rec_.Call("DeleteModule");
        MeteoInterpolatorContract::DeleteModule();
    }

private:
    Recorder rec_;
    int set_ = 0;      // the data set the input stands at, from 0
    int lastSet_ = 0;  // its last data set
};

class FakePrecipitationCorrection : public PrecipitationCorrectionContract {
public:
    FakePrecipitationCorrection(int& error, Journal& journal, const FakeScript& script, const ModelSettings& common,
                                int inputCount)
        : PrecipitationCorrectionContract(WithoutZones(common)), rec_(journal, script, "precicorrclass", common.log)
    {
        rec_.CallWithOutCode(error, "precicorrclass", inputCount);
        moduleName = "precipitation_correction";
        gridMode = script.precipitationGridMode;
    }
    ~FakePrecipitationCorrection() override { rec_.Deleted(); }
    void SetMaxElevation(double elevation) override { rec_.Call("SetMaxElevation", elevation); }
    void CorrectStationValues() override { rec_.Call("CorrectStationValues"); }
    void CorrectGrid() override { rec_.Call("CorrectGrid"); }
    void SetInitialized(int flag) override
    {
        rec_.Call("SetInitialized", flag);
        PrecipitationCorrectionContract::SetInitialized(flag);
    }
    void DeleteModule() override
    {
        rec_.Call("DeleteModule");
        PrecipitationCorrectionContract::DeleteModule();
    }

private:
    Recorder rec_;
};

class FakeTracerSettings : public TracerSettingsContract {
public:
    FakeTracerSettings(int& error, Journal& journal, const FakeScript& script, const ModelSettings& common,
                       int& tracerCount, TracerSettings*& tracers)
        : TracerSettingsContract(WithoutZones(common)), rec_(journal, script, "tracer_ini_class", common.log)
    {
        rec_.CallWithOutCode(error, "tracer_ini_class");
        moduleName = "substance_transport";
        tracerCount = script.tracerCount;
        tracers = script.tracerCount > 0 ? Address<TracerSettings>(storage_, 0) : nullptr;
        journal.Label(Address<TracerSettings>(storage_, 0), "tracer_table");
    }
    ~FakeTracerSettings() override { rec_.Deleted(); }
    void SetInitialized(int flag) override
    {
        rec_.Call("SetInitialized", flag);
        TracerSettingsContract::SetInitialized(flag);
    }
    void DeleteModule() override
    {
        rec_.Call("DeleteModule");
        TracerSettingsContract::DeleteModule();
    }

private:
    Recorder rec_;
    std::array<std::byte, 64> storage_{};
};

// Common part of the sub-model fakes: the base without zones, the scripted
// switch, the journalled initialised mark and tracer set-up.
template <typename Contract>
class FakeSubModel : public Contract {
public:
    FakeSubModel(int& error, Journal& journal, const FakeScript& script, const std::string& className,
                 const ModelSettings& common, const std::string& name, int subStepCount, bool record = true)
        : Contract(common.log, common.statisticsRegistry, common.statisticsRegistryCapacity, name,
                   WithoutZones(common), subStepCount, true),
          rec(journal, script, className, common.log)
    {
        this->moduleName = name;
        this->moduleSwitch = script.SwitchOf(className);
        this->timeStep = 60.0;
        if (record) rec.CallWithOutCode(error, className, name);
    }
    ~FakeSubModel() override { rec.Deleted(); }
    void SetInitialized(int flag) override
    {
        rec.Call("SetInitialized", flag);
        Contract::SetInitialized(flag);
    }
    void InitTracers(int& error, int count, TracerSettings* tracers, StatisticsRegistryEntry*, int capacity) override
    {
        rec.CallWithOutCode(error, "InitTracers", count, tracers, capacity);
    }
    void FreeTracers() override { rec.Call("FreeTracers"); }
    void SetEndDate(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute) override
    {
        rec.Call("SetEndDate", year, month, day, hour, minute);
        Contract::SetEndDate(year, month, day, hour, minute);
    }
    void DeleteModule() override
    {
        rec.Call("DeleteModule");
        Contract::DeleteModule();
    }

protected:
    // A labelled address of this object.
    template <typename T>
    T* Handed(int slot, const std::string& label)
    {
        T* address = Address<T>(storage, slot);
        rec.journal().Label(address, label);
        return rec.script().arrays ? address : nullptr;
    }

    Recorder rec;
    std::array<std::byte, 64> storage{};
};

class FakeRegionalSuperposition : public FakeSubModel<RegionalSuperpositionContract> {
public:
    FakeRegionalSuperposition(Journal& journal, const FakeScript& script, const ModelSettings& common,
                              const std::string& name)
        : FakeSubModel(unusedError_, journal, script, "RegionalSuperposition", common, name, 1, false)
    {
        // Raises its errors itself: no out-parameter.
        rec.Call("RegionalSuperposition", name);
    }
    void DoTimeStep(const ModelDate& date) override { rec.Call("DoTimeStep", date); }
    void WriteResults() override { rec.Call("WriteResults"); }
    void FlushStatistics() override { rec.Call("FlushStatistics"); }

private:
    int unusedError_ = 0;
};

// ------------------------------------ evapotranspiration, interception, irrigation

class FakeRadiationCorrection : public FakeSubModel<RadiationCorrectionContract> {
public:
    FakeRadiationCorrection(int& error, Journal& journal, const FakeScript& script, const ModelSettings& common,
                            const std::string& name)
        : FakeSubModel(error, journal, script, "expokorrklasse", common, name, 1)
    {
    }
    double** GetCorrectedRadiation() override
    {
        rec.Call("GetCorrectedRadiation");
        return Handed<double*>(0, "corrected_radiation");
    }
    // Every step calls it once: it begins the journal's step.
    void DoTimeStep(const ModelDate& date) override
    {
        rec.journal().BeginStep();
        rec.Call("DoTimeStep", date);
    }
};

class FakeEvapotranspiration : public FakeSubModel<EvapotranspirationContract> {
public:
    FakeEvapotranspiration(int& error, Journal& journal, const FakeScript& script, const ModelSettings& common,
                           const std::string& name)
        : FakeSubModel(error, journal, script, "verdunstungsmodellklasse", common, name, 1)
    {
    }
    int SetCorrectedRadiation(double** grid) override
    {
        rec.Call("SetCorrectedRadiation", grid);
        return moduleSwitch;
    }
    void SetSolidSnowStorage(double** grid, int snowSwitch) override
    {
        rec.Call("SetSolidSnowStorage", grid, snowSwitch);
    }
    void SetSnowMethod(int method) override { rec.Call("SetSnowMethod", method); }
    void InitLakes(const std::string& section) override { rec.Call("InitLakes", section); }
    void SetSubSteps(int count) override
    {
        rec.Call("SetSubSteps", count);
        EvapotranspirationContract::SetSubSteps(count);
    }
    void ComputePotentialEtp(const ModelDate& date) override { rec.Call("ComputePotentialEtp", date); }
    void ComputeSnowEvaporation(const ModelDate& date) override { rec.Call("ComputeSnowEvaporation", date); }
    void BeginRealEtStep(const ModelDate& date, int j) override { rec.Call("BeginRealEtStep", date, j); }
    void SubstepHook(const ModelDate& date, int j) override { rec.Call("SubstepHook", date, j); }
    void EndRealEtStep(const ModelDate& date, int j) override { rec.Call("EndRealEtStep", date, j); }
    void FlushStatistics() override { rec.Call("FlushStatistics"); }
};

class FakeInterception : public FakeSubModel<InterceptionContract> {
public:
    FakeInterception(int& error, Journal& journal, const FakeScript& script, const ModelSettings& common,
                     const std::string& name)
        : FakeSubModel(error, journal, script, "interzeptionsmodellklasse", common, name, 1)
    {
        interceptionMethod = script.interceptionMethod;
    }
    void DoTimeStep(const ModelDate& date) override { rec.Call("DoTimeStep", date); }
    void FlushStatistics() override { rec.Call("FlushStatistics"); }
    void SetRainSnowSplit(double transitionZone, double thresholdTemperature) override
    {
        rec.Call("SetRainSnowSplit", transitionZone, thresholdTemperature);
        InterceptionContract::SetRainSnowSplit(transitionZone, thresholdTemperature);
    }
};

class FakeIrrigation : public FakeSubModel<IrrigationContract> {
public:
    FakeIrrigation(int& error, Journal& journal, const FakeScript& script, const ModelSettings& common,
                   const std::string& name, const ZoneRankingView& ranking)
        : FakeSubModel(error, journal, script, "irrigationclass", common, name, 1, false)
    {
        rec.CallWithOutCode(error, "irrigationclass", name, ranking);
    }
    void SetRiverflowTable(RiverExchangeRecord* records) override { rec.Call("SetRiverflowTable", records); }
    void SetQg(double** runoff) override { rec.Call("SetQg", runoff); }
    void InitTracerStorage() override { rec.Call("InitTracerStorage"); }
    void SetMaxIrrigation(double** river, double** reservoirs) override
    {
        rec.Call("SetMaxIrrigation", river, reservoirs);
    }
    void SetRoutingTarget(int** table) override { rec.Call("SetRoutingTarget", table); }
    void SetAbfrel(double* abfrel) override { rec.Call("SetAbfrel", abfrel); }
    ZoneRecord* GetSurfaceWaterTable() override
    {
        rec.Call("GetSurfaceWaterTable");
        return Handed<ZoneRecord>(0, "surface_water_table");
    }
    void DoTimeStep(const ModelDate& date) override { rec.Call("DoTimeStep", date); }
    void FlushStatistics() override { rec.Call("FlushStatistics"); }
};

// ---------------------------------------------------------------------- snow

class FakeSnow : public FakeSubModel<SnowModelContract> {
public:
    FakeSnow(int& error, Journal& journal, const FakeScript& script, const ModelSettings& common,
             const std::string& name)
        : FakeSubModel(error, journal, script, "schneemodellklasse", common, name, 1)
    {
        transzone = script.transzone;
        T0R = script.T0R;
    }
    void SetRadiationCorrection(double** grid) override { rec.Call("SetRadiationCorrection", grid); }
    SolidSnowStorage GetSolidSnowStorage() override
    {
        rec.Call("GetSolidSnowStorage");
        return {Handed<double*>(0, "snowstorage_solid"), moduleSwitch};
    }
    int GetMethod() override
    {
        rec.Call("GetMethod");
        return rec.script().snowMethod;
    }
    void BindMeteoInputs(bool interceptionFirst) override { rec.Call("BindMeteoInputs", interceptionFirst); }
    void InitLakes(const std::string& section) override { rec.Call("InitLakes", section); }
    void SetHeatTransferActive(bool active) override { rec.Call("SetHeatTransferActive", active); }
    void BindLayeredSnowStack(bool active, SoilTableEntry* snowTypes, double offset) override
    {
        rec.Call("BindLayeredSnowStack", active, snowTypes, offset);
    }
    void SetDumpOptions(int mode, int close, int repair, long maxFiles) override
    {
        rec.Call("SetDumpOptions", mode, close, repair, maxFiles);
    }
    void SetQg(double** runoff) override { rec.Call("SetQg", runoff); }
    void ReadStorageContent(const std::optional<std::string>& stateFile, int readFlag) override
    {
        rec.Call("ReadStorageContent", stateFile, readFlag);
    }
    void RunTimeStep(const ModelDate& date) override { rec.Call("RunTimeStep", date); }
    void FinishTimeStep(const ModelDate& date) override { rec.Call("FinishTimeStep", date); }
    void CloseStatistics() override { rec.Call("CloseStatistics"); }
};

// ---------------------------------------------------------- unsaturated zone

class FakeUnsaturatedZone : public FakeSubModel<UnsaturatedZoneContract> {
public:
    FakeUnsaturatedZone(int& error, Journal& journal, const FakeScript& script, const ModelSettings& common,
                        const std::string& name, int subStepCount)
        : FakeSubModel(error, journal, script, "unsatzonmodellklasse", common, name, subStepCount, false)
    {
        rec.CallWithOutCode(error, "unsatzonmodellklasse", name, subStepCount);
        journal.Label(zoneCodes_.data(), "soil_zones");
        if (moduleSwitch != 0) ownRanking = {zoneCodes_.data(), zoneRecords_.data(), 2, 7};
        readFlag = script.readFlag;
    }
    void CalcDrainablePoreVolume() override { rec.Call("CalcDrainablePoreVolume"); }
    void SelectWaterInputGrid(bool interceptionFirst) override { rec.Call("SelectWaterInputGrid", interceptionFirst); }
    void SetDumpOptions(int mode, int close, int repair, long maxFiles) override
    {
        rec.Call("SetDumpOptions", mode, close, repair, maxFiles);
    }
    bool IsHeatTransferActive() override
    {
        rec.Call("IsHeatTransferActive");
        return rec.script().heatTransfer;
    }
    bool IsLayeredSnowActive() override
    {
        rec.Call("IsLayeredSnowActive");
        return rec.script().layeredSnow;
    }
    SoilTableEntry* GetLayeredSnowProperties() override
    {
        rec.Call("GetLayeredSnowProperties");
        return Handed<SoilTableEntry>(0, "snow_types");
    }
    double GetFreshSnowTempOffset() override
    {
        rec.Call("GetFreshSnowTempOffset");
        return 1.5;
    }
    double** GetQg() override
    {
        rec.Call("GetQg");
        return Handed<double*>(1, "soil_Qg");
    }
    double** GetQBb() override
    {
        rec.Call("GetQBb");
        return Handed<double*>(2, "soil_QBb");
    }
    double* GetKelsqd() override
    {
        rec.Call("GetKelsqd");
        return Handed<double>(3, "soil_Kelsqd");
    }
    double* GetKelsqi() override
    {
        rec.Call("GetKelsqi");
        return Handed<double>(4, "soil_Kelsqi");
    }
    RiverExchangeRecord* GetRiverExchangeRecords() override
    {
        rec.Call("GetRiverExchangeRecords");
        return Handed<RiverExchangeRecord>(5, "riverflow_table");
    }
    std::optional<std::string> GetStorageFileName() override
    {
        rec.Call("GetStorageFileName");
        return rec.script().stateFile;
    }
    void SetSurfaceRoutingFlag(int flag) override { rec.Call("SetSurfaceRoutingFlag", flag); }
    void prepareMPIReinfiltration() override { rec.Call("prepareMPIReinfiltration"); }
    void StartTimeStep(const ModelDate& date, int j) override { rec.Call("StartTimeStep", date, j); }
    void RunSubInterval(const ModelDate& date, int j) override
    {
        rec.Call("RunSubInterval", date, j);
        ReportFpe(j, 0, 0, 0, 0.0, 0.0, 0.0, 0.0, 0.0);
    }
    void FinishTimeStep(const ModelDate& date, int j) override { rec.Call("FinishTimeStep", date, j); }
    void CalcGroundwaterLevelInProfile(int step) override { rec.Call("CalcGroundwaterLevelInProfile", step); }
    // Every step of the temperature pre-spin-up calls it once.
    void PreSpinUpStep(const ModelDate& date) override
    {
        rec.journal().BeginStep();
        rec.Call("PreSpinUpStep", date);
    }
    void FinishPreSpinUp() override { rec.Call("FinishPreSpinUp"); }
    void FlushPointFiles() override { rec.Call("FlushPointFiles"); }
    void FinishModel(bool written) override { rec.Call("FinishModel", written); }
    void SetGroundwaterFlag(int flag) override
    {
        rec.Call("SetGroundwaterFlag", flag);
        UnsaturatedZoneContract::SetGroundwaterFlag(flag);
    }
    int ReadModuleTimeStep(const std::string& name) override
    {
        rec.Call("ReadModuleTimeStep", name);
        return name.empty() ? rec.script().soilStep : rec.script().routingStep;
    }

private:
    std::array<int, 8> zoneCodes_{};
    std::array<ZoneRecord, 3> zoneRecords_{};
};

// ------------------------------------- groundwater, surface routing, sealing

class FakeSiltingUp : public FakeSubModel<SiltingUpContract> {
public:
    FakeSiltingUp(int& error, Journal& journal, const FakeScript& script, const ModelSettings& common,
                  const std::string& name)
        : FakeSubModel(error, journal, script, "siltingupclass", common, name, 1)
    {
    }
    void SelectPrecipitationInput(bool interceptionFirst) override
    {
        rec.Call("SelectPrecipitationInput", interceptionFirst);
    }
    void RunTimeStep(const ModelDate& date) override { rec.Call("RunTimeStep", date); }
    void ResetStatistics() override { rec.Call("ResetStatistics"); }
};

class FakeSurfaceRouting : public FakeSubModel<SurfaceRoutingContract> {
public:
    FakeSurfaceRouting(int& error, Journal& journal, const FakeScript& script, const ModelSettings& common,
                       const std::string& name, int subStepCount)
        : FakeSubModel(error, journal, script, "surfaceroutingclass", common, name, subStepCount, false)
    {
        rec.CallWithOutCode(error, "surfaceroutingclass", name, subStepCount);
    }
    void SetDumpOptions(int mode, int close, int repair, long maxFiles) override
    {
        rec.Call("SetDumpOptions", mode, close, repair, maxFiles);
    }
    void SetBaseflowArray(double** baseflow) override { rec.Call("SetBaseflowArray", baseflow); }
    void SetDirectflowRecession(double* recession) override { rec.Call("SetDirectflowRecession", recession); }
    void SetInterflowRecession(double* recession) override { rec.Call("SetInterflowRecession", recession); }
    void ReadStorageContent(const std::optional<std::string>& stateFile, int readFlag) override
    {
        rec.Call("ReadStorageContent", stateFile, readFlag);
    }
    double** GetQg() override
    {
        rec.Call("GetQg");
        return Handed<double*>(0, "surface_Qg");
    }
    void ProcessFlowTimeZones(const ModelDate& date, int j) override { rec.Call("ProcessFlowTimeZones", date, j); }
    void RouteSurfaceFlow(const ModelDate& date, int j) override { rec.Call("RouteSurfaceFlow", date, j); }
    void RouteSubbasinStorages(const ModelDate& date, int j) override { rec.Call("RouteSubbasinStorages", date, j); }
    void ResetStatistics() override { rec.Call("ResetStatistics"); }
    void FreeArrays(bool written) override { rec.Call("FreeArrays", written); }
};

class FakeGroundwater : public FakeSubModel<GroundwaterContract> {
public:
    FakeGroundwater(int& error, Journal& journal, const FakeScript& script, const ModelSettings& common,
                    const std::string& name, const ZoneRankingView& ranking, int subStepCount)
        : FakeSubModel(error, journal, script, "gwflowclass", common, name, subStepCount, false)
    {
        rec.CallWithOutCode(error, "gwflowclass", name, ranking, subStepCount);
    }
    void SetRiverExchangeRecords(RiverExchangeRecord* records) override
    {
        rec.Call("SetRiverExchangeRecords", records);
    }
    void SetQg(double** runoff) override { rec.Call("SetQg", runoff); }
    void StartTimeStep(const ModelDate& date, int j) override { rec.Call("StartTimeStep", date, j); }
    void RunTimeStep(const ModelDate& date, int j) override { rec.Call("RunTimeStep", date, j); }
    void WriteGrids(const ModelDate& date, int j) override { rec.Call("WriteGrids", date, j); }
    void FinishRun() override { rec.Call("FinishRun"); }
};

// ----------------------------------------------------------- channel routing

class FakeRouting : public FakeSubModel<RoutingContract> {
public:
    FakeRouting(int& error, Journal& journal, const FakeScript& script, const ModelSettings& common,
                const std::string& name, const RoutingConstruction& c)
        : FakeSubModel(error, journal, script, "abflussmodellklasse", common, name, 1, false)
    {
        rec.CallWithOutCode(error, "abflussmodellklasse", name, c.minutesToInvEndRouting, c.soilTimeStep,
                            c.tracerCount, c.tracers, c.ranking, c.start, c.end, c.readFlag);
        hasDischargeStatistics = script.dischargeStatistics;
        dischargeStatistics = script.dischargeStatistics ? Address<routstatistic>(storage, 7) : nullptr;
        journal.Label(Address<routstatistic>(storage, 7), "discharge_statistics");
    }
    void SetRunoffInput(double** runoff) override { rec.Call("SetRunoffInput", runoff); }
    void InitLakeGrids(bool interceptionFirst) override { rec.Call("InitLakeGrids", interceptionFirst); }
    void InitRouting() override { rec.Call("InitRouting"); }
    void SetSurfaceWaterTable(ZoneRecord* table) override { rec.Call("SetSurfaceWaterTable", table); }
    void SetRiverflowTable(RiverExchangeRecord* records) override { rec.Call("SetRiverflowTable", records); }
    void ReadStorageContent(const std::optional<std::string>& stateFile, int readFlag) override
    {
        rec.Call("ReadStorageContent", stateFile, readFlag);
    }
    double** GetMaxIrrig() override
    {
        rec.Call("GetMaxIrrig");
        return Handed<double*>(0, "maxirrig");
    }
    double** GetMaxIrrigFromReservoirs() override
    {
        rec.Call("GetMaxIrrigFromReservoirs");
        return Handed<double*>(1, "maxirrigFromReservoirs");
    }
    int** GetRoutingTarget() override
    {
        rec.Call("GetRoutingTarget");
        return Handed<int*>(2, "routing_target");
    }
    double* GetAbfrel() override
    {
        rec.Call("GetAbfrel");
        return Handed<double>(3, "abfrel");
    }
    void CollectReservoirs(ReservoirList& reservoirs) override
    {
        rec.Call("CollectReservoirs", static_cast<int>(reservoirs.size()));
        for (int i = 0; i < rec.script().reservoirs; ++i) reservoirs.push_back(Address<SP_class>(storage, 4));
    }
    void RunTimeStep(int minute, int hour, int64_t day, int64_t month, int64_t year, int k, int n) override
    {
        rec.Call("RunTimeStep", minute, hour, static_cast<long>(day), static_cast<long>(month),
                 static_cast<long>(year), k, n);
    }
    // The routing-only input: `steps` rows one soil step apart.
    void GetRoutingOnlyDate(int64_t& minute, int64_t& hour, int64_t& day, int64_t& month, int64_t& year) override
    {
        rec.Call("GetRoutingOnlyDate");
        const ModelDate date = AddMinutes(rec.script().start, int64_t{row_} * rec.script().soilStep);
        minute = date.minute;
        hour = date.hour;
        day = date.day;
        month = date.month;
        year = date.year;
    }
    // True at the last row.
    bool RoutingOnlyEndReached() override
    {
        rec.Call("RoutingOnlyEndReached");
        return row_ + 1 >= rec.script().steps;
    }
    void ReadRoutingOnlyRow() override
    {
        rec.Call("ReadRoutingOnlyRow");
        ++row_;
    }
    void FlushOutputs() override { rec.Call("FlushOutputs"); }

private:
    int row_ = 0;
};

// ------------------------------------------ special output, data assimilation

class FakeSpecialOutput : public FakeSubModel<SpecialOutputContract> {
public:
    FakeSpecialOutput(int& error, Journal& journal, const FakeScript& script, const ModelSettings& common,
                      const std::string& name, int subStepCount)
        : FakeSubModel(error, journal, script, "SpecialOutputClass", common, name, subStepCount, false)
    {
        rec.CallWithOutCode(error, "SpecialOutputClass", name, subStepCount);
    }
    void WriteTimeStep(const ModelDate& date, int flag, int j) override { rec.Call("WriteTimeStep", date, flag, j); }
    void FlushBuffers() override { rec.Call("FlushBuffers"); }
};

class FakeDataAssimilation : public FakeSubModel<DataAssimilationContract> {
public:
    FakeDataAssimilation(int& error, Journal& journal, const FakeScript& script, const ModelSettings& common,
                         const std::string& name, const ModelDate& start, ReservoirList& reservoirs,
                         routstatistic* statistics, int subStepCount)
        : FakeSubModel(error, journal, script, "data_assimilation", common, name, subStepCount, false)
    {
        rec.CallWithOutCode(error, "data_assimilation", name, start, static_cast<int>(reservoirs.size()), statistics,
                            subStepCount);
    }
    void DoTimeStep(const ModelDate& date) override { rec.Call("DoTimeStep", date); }
    void FlushStatistics() override { rec.Call("FlushStatistics"); }
};

// ------------------------------------------------------------------- factory

class RecordingFactory final : public ModelFactory {
public:
    RecordingFactory(Journal& journal, const FakeScript& script) : journal_(journal), script_(script) {}

    std::unique_ptr<SettingsFacade> CreateSettings(int& error, DiagStream& log, const std::string& controlFile,
                                                   StatisticsRegistryEntry*, int capacity, int variant,
                                                   GridTable* table) override
    {
        return std::make_unique<FakeSettings>(error, journal_, script_, log, controlFile, capacity, variant, table);
    }
    std::unique_ptr<MeteoInterpolatorContract> CreateMeteoInterpolator(int& error, const ModelSettings& common,
                                                                       double minToIntEnd, const std::string& name,
                                                                       int gridIndex) override
    {
        return std::make_unique<FakeInterpolator>(error, journal_, script_, common, minToIntEnd, name, gridIndex);
    }
    std::unique_ptr<TracerSettingsContract> CreateTracerSettings(int& error, const ModelSettings& common,
                                                                 int& tracerCount, TracerSettings*& tracers) override
    {
        return std::make_unique<FakeTracerSettings>(error, journal_, script_, common, tracerCount, tracers);
    }
    std::unique_ptr<RegionalSuperpositionContract> CreateRegionalSuperposition(const ModelSettings& common,
                                                                               const std::string& name) override
    {
        return std::make_unique<FakeRegionalSuperposition>(journal_, script_, common, name);
    }
    std::unique_ptr<PrecipitationCorrectionContract> CreatePrecipitationCorrection(
        int& error, const ModelSettings& common, const InterpolatorList&, const std::vector<std::string>&,
        int inputCount) override
    {
        return std::make_unique<FakePrecipitationCorrection>(error, journal_, script_, common, inputCount);
    }
    std::unique_ptr<RadiationCorrectionContract> CreateRadiationCorrection(int& error, const ModelSettings& common,
                                                                           const std::string& name) override
    {
        return std::make_unique<FakeRadiationCorrection>(error, journal_, script_, common, name);
    }
    std::unique_ptr<EvapotranspirationContract> CreateEvapotranspiration(int& error, const ModelSettings& common,
                                                                         const std::string& name) override
    {
        return std::make_unique<FakeEvapotranspiration>(error, journal_, script_, common, name);
    }
    std::unique_ptr<SnowModelContract> CreateSnowModel(int& error, const ModelSettings& common,
                                                       const std::string& name) override
    {
        return std::make_unique<FakeSnow>(error, journal_, script_, common, name);
    }
    std::unique_ptr<InterceptionContract> CreateInterception(int& error, const ModelSettings& common,
                                                             const std::string& name) override
    {
        return std::make_unique<FakeInterception>(error, journal_, script_, common, name);
    }
    std::unique_ptr<SiltingUpContract> CreateSiltingUp(int& error, const ModelSettings& common,
                                                       const std::string& name) override
    {
        return std::make_unique<FakeSiltingUp>(error, journal_, script_, common, name);
    }
    std::unique_ptr<UnsaturatedZoneContract> CreateUnsaturatedZone(int& error, const ModelSettings& common,
                                                                   const std::string& name, RiverLinkLists&,
                                                                   int subSteps) override
    {
        return std::make_unique<FakeUnsaturatedZone>(error, journal_, script_, common, name, subSteps);
    }
    std::unique_ptr<SurfaceRoutingContract> CreateSurfaceRouting(int& error, const ModelSettings& common,
                                                                 const std::string& name, int subSteps) override
    {
        return std::make_unique<FakeSurfaceRouting>(error, journal_, script_, common, name, subSteps);
    }
    std::unique_ptr<IrrigationContract> CreateIrrigation(int& error, const ModelSettings& common,
                                                         const std::string& name,
                                                         const ZoneRankingView& ranking) override
    {
        return std::make_unique<FakeIrrigation>(error, journal_, script_, common, name, ranking);
    }
    std::unique_ptr<GroundwaterContract> CreateGroundwater(int& error, const ModelSettings& common,
                                                           const std::string& name, const ZoneRankingView& ranking,
                                                           int subSteps) override
    {
        return std::make_unique<FakeGroundwater>(error, journal_, script_, common, name, ranking, subSteps);
    }
    std::unique_ptr<RoutingContract> CreateRouting(int& error, const ModelSettings& common, const std::string& name,
                                                   const RoutingConstruction& construction) override
    {
        return std::make_unique<FakeRouting>(error, journal_, script_, common, name, construction);
    }
    std::unique_ptr<SpecialOutputContract> CreateSpecialOutput(int& error, const ModelSettings& common,
                                                               const std::string& name, int subSteps) override
    {
        return std::make_unique<FakeSpecialOutput>(error, journal_, script_, common, name, subSteps);
    }
    std::unique_ptr<DataAssimilationContract> CreateDataAssimilation(int& error, const ModelSettings& common,
                                                                     const std::string& name, const ModelDate& start,
                                                                     ReservoirList& reservoirs,
                                                                     routstatistic* statistics,
                                                                     int subSteps) override
    {
        return std::make_unique<FakeDataAssimilation>(error, journal_, script_, common, name, start, reservoirs,
                                                      statistics, subSteps);
    }

private:
    Journal& journal_;
    const FakeScript& script_;
};

}  // namespace fakes
