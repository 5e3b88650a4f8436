// What the recording fakes share: the script, the journal, the argument
// texts, the recorder and the common part of the sub-model fakes. The
// journal conventions are described in tests/app/fakes/recording_factory.h.
#pragma once

#include <array>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "frame/diag_stream.h"
#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "frame/subbasin_runoff.h"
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
    // Fail there by throwing std::bad_alloc instead (operations that throw).
    bool failWithBadAlloc = false;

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
    // Fakes (by class name) that take the runoff record but write none of
    // their fields: a writer dropped.
    std::set<std::string> silentRunoffWriters;

    int SwitchOf(const std::string& className) const
    {
        const auto found = switches.find(className);
        return found == switches.end() ? 1 : found->second;
    }
};

class Journal {
public:
    std::vector<std::string> calls;
    // Labels of the pointers the fakes hand out, and the class of the fake
    // that owns each (where it says).
    std::map<const void*, std::string> labels;
    std::map<const void*, std::string> owners;
    // What the last call of each operation ("class::operation") was
    // handed: its arguments as journalled, the address each hands over
    // (null for a value) and the call's place in `calls`.
    struct Handing {
        std::vector<std::string> texts;
        std::vector<const void*> addresses;
        size_t at = 0;
    };
    std::map<std::string, Handing> handings;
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

    void Label(const void* pointer, const std::string& label, const std::string& owner = {})
    {
        labels[pointer] = label;
        if (!owner.empty()) owners[pointer] = owner;
    }
    // The address the fake of class `owner` labelled `label`, null when none.
    const void* AddressOf(const std::string& owner, const std::string& label) const
    {
        for (const auto& [pointer, text] : labels) {
            const auto found = owners.find(pointer);
            if (text == label && found != owners.end() && found->second == owner) return pointer;
        }
        return nullptr;
    }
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

// The address an argument hands over: an array, object or table, the zone
// codes of a zone ranking, the first of a list of reservoirs; null for a
// value.
template <typename T>
const void* HandedAddress(const T&)
{
    return nullptr;
}
template <typename T>
const void* HandedAddress(T* pointer)
{
    return pointer;
}
inline const void* HandedAddress(const ZoneRankingView& ranking) { return ranking.zoneCodes; }
inline const void* HandedAddress(const ReservoirList& reservoirs)
{
    return reservoirs.empty() ? nullptr : reservoirs.front();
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
    std::string operator()(const ReservoirList& reservoirs) const { return std::to_string(reservoirs.size()); }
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
        Journal::Handing handing;
        handing.at = journal_.calls.size();
        (handing.texts.push_back(text(args)), ...);
        (handing.addresses.push_back(HandedAddress(args)), ...);
        std::string entry = className_ + "::" + operation + "(";
        for (size_t i = 0; i < handing.texts.size(); ++i) entry += (i == 0 ? "" : ", ") + handing.texts[i];
        entry += ")";
        journal_.handings[className_ + "::" + operation] = std::move(handing);
        journal_.Add(entry);
    }
    bool FailsIn(const std::string& operation) const
    {
        return script_.failAt == className_ + "::" + operation &&
               (script_.failStep == 0 || script_.failStep == journal_.step);
    }
    [[noreturn]] void Fail(const std::string& operation)
    {
        if (script_.failWithBadAlloc) throw std::bad_alloc();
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
        // Every module runs at the model step, the soil model's.
        this->timeStep = static_cast<double>(script.soilStep);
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
    // Journals the hand-over of the runoff record ("runoff_record") and,
    // switched on and not silenced by the script, claims `fields` for this
    // module as the real writer does.
    void TakeRunoffRecord(SubbasinRunoff& record, std::initializer_list<SubbasinRunoff::Field> fields)
    {
        Journal& journal = rec.journal();
        if (journal.labels.count(&record) == 0) journal.Label(&record, "runoff_record");
        rec.Call("SetRunoffRecord", &record);
        if (this->moduleSwitch == 0 || rec.script().silentRunoffWriters.count(rec.className()) != 0) return;
        for (SubbasinRunoff::Field field : fields) record.Claim(field, this->moduleName, this->log);
    }

    // A labelled address of this object.
    template <typename T>
    T* Handed(int slot, const std::string& label)
    {
        T* address = Address<T>(storage, slot);
        rec.journal().Label(address, label, rec.className());
        return rec.script().arrays ? address : nullptr;
    }

    Recorder rec;
    std::array<std::byte, 64> storage{};
};

}  // namespace fakes
