/*
 * Carries the volume, level and tracer concentrations of one reservoir or lake through the routing
 * steps. Initialize sizes the vectors that ReadReservoirParams then fills; the rule section adds
 * either a release table or a channel to another reservoir. In LakeBalanceStep a lake first
 * gathers its water from the cells, then irrigation and abstractions are charged, tracers mixed,
 * the release found through CalcOutflow and Release, and the rest put back. The shared state is
 * the vector current, with the volume in entry 0 and concentration k in entry k. Rows collect in a
 * buffer until FlushOutput, and WriteState and ReadState carry the state between runs.
 */
#include "routing/reservoir.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>
#include <utility>

#include "frame/c_file.h"
#include "frame/control_file.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "frame/signals.h"
#include "frame/state_file.h"
#include "frame/string_helpers.h"
#include "frame/tracers.h"
#include "routing/abstraction.h"

namespace {

// Year, month, day, hour and minute are always stored in a buffered row; FlushOutput leaves the
// minute out unless the run is sub-hourly.
constexpr int kDateValues = 5;
// W, A, V, the 27 balance columns and the assimilated volume.
constexpr int kStateValues = 3 + 3 * reservoir::kTerms + 1;
constexpr double kSecondsPerMinute = 60.0;

// The order must match the rows AppendOutputRow builds: each balance term takes three neighbouring
// columns, in m3, mm and m3/s.
const char* const kColumnNames =
    "\tW[m]\tA[m2]\tV[m3]\tQin[m3]\tQin[mm]\tQin[m3s]\tQout[m3]\tQout[mm]\tQout[m3s]\tIrrig[m3]\tIrrig[mm]\t"
    "Irrig[m3s]\tQGW[m3]\tQGW[mm]\tQGW[m3s]\tETR[m3]\tETR[mm]\tETR[m3s]\tPREC[m3]\tPREC[mm]\tPREC[m3s]\tdV[m3]\t"
    "dV[mm]\tdV[m3s]\tAbstr[m3]\tAbstr[mm]\tAbstr[m3s]\tErr[m3]\tErr[mm]\tErr[m3s]\tAssim[m3]";

// The entry's text from its code to the next "SP", read by keys.
class EntryText {
public:
    // Only a reference to the text is kept, so the string must outlive this object. The start has
    // to lie behind the entry's own "SP", or the entry would end at once; without a further "SP"
    // it runs to the end of the text.
    EntryText(const std::string& text, std::size_t from)
        : text_(text), at_(from), end_(std::min(text.find("SP", from), text.size()))
    {
    }
    // Moves behind the next `key` and the "=" after it; false when the
    // entry has none.
    bool Key(const char* key)
    {
        // The search only goes forward, so keys must be asked for in the order in which they stand
        // in the entry. A failed search leaves the position alone, which lets the caller skip an
        // absent optional key and go on with the next.
        const std::size_t at = text_.find(key, at_);
        if (at == std::string::npos || at >= end_) return false;
        const std::size_t eq = text_.find('=', at + std::strlen(key));
        if (eq == std::string::npos || eq >= end_) return false;
        at_ = eq + 1;
        return true;
    }
    // The number at the position, whatever its value (the caller tests
    // its domain: "nan" is a value, not an absent key); false when there
    // is none.
    bool Number(double& value)
    {
        if (at_ >= end_) return false;
        // The view is cut at the entry's end so that a number of the next entry can't be read.
        // Moving on by the used characters lets repeated calls walk through a list such as that of
        // C0.
        const std::size_t used = ScanNumberText(std::string_view(text_).substr(at_, end_ - at_), value);
        at_ += used;
        return used > 0;
    }
    // The word at the position, ended by a blank or a comma.
    std::string Word()
    {
        std::size_t begin = text_.find_first_not_of(" \t", at_);
        if (begin == std::string::npos || begin >= end_) return {};
        // In "file = a.dat, V0 = 5" the word is "a.dat" and the position stays on the comma.
        // Without a separator the entry's end closes the word.
        const std::size_t stop = std::min(text_.find_first_of(" \t,", begin), end_);
        at_ = stop;
        return text_.substr(begin, stop - begin);
    }

private:
    const std::string& text_;
    std::size_t at_;
    std::size_t end_;
};

}  // namespace

SP_class::~SP_class() = default;

void SP_class::Initialize(const ReservoirContext& reservoirContext)
{
    context = reservoirContext;
    // One entry more than there are tracers, because entry 0 is the water; a negative count still
    // leaves room for the volume.
    const auto tracers = static_cast<std::size_t>(std::max(context.tracerCount, 0)) + 1;
    current.assign(tracers, 0.0);
    previous.assign(tracers, 0.0);
    collected.assign(tracers, 0.0);
    initialConcentrations.assign(tracers, 0.0);
    decayed.assign(tracers, 0.0);
    // Missing factors are filled with 1, which means no decay. A longer vector is left as it is.
    if (context.decayPerStep.size() < tracers) context.decayPerStep.resize(tracers, 1.0);
}

// Callers carry on without a return after this, so they depend on fatal not coming back.
void SP_class::EntryError(const std::string& text) const
{
    fatal(context.log, err::kReservoirEntry, "for reservoir ", code, ": ", text);
}

// Hands the tested value back, so a caller can test and assign in one expression; the message
// names the control file, the subbasin and the reservoir.
double SP_class::CheckValue(const char* key, double value, const ValueDomain& domain) const
{
    const std::string file = "control file " + context.controlFileName;
    const std::string where = "[routing_model], TG " + std::to_string(context.subbasinCode) + ", SP " + std::to_string(code);
    return CheckedValue(context.log, err::kReservoirEntry, ValuePlace{file, where}, key, value, domain);
}

// Reads the keys in the fixed order file, V0, A0, W0, C0, dTmin, UseRunningAvg, which the
// forward-only EntryText demands. Initialize must have run: current is already sized and the
// context supplies the tracer count and the step length.
void SP_class::ReadReservoirParams(int reservoirCode, const std::string& text, std::size_t position)
{
    code = reservoirCode;
    EntryText entry(text, position);
    if (!entry.Key("file")) EntryError("no \"file =\" found!");
    fileName = entry.Word();
    if (fileName.empty()) EntryError("no \"file =\" found!");
    PrependDirectory(context.outputDirectory, fileName);

    double value = 0.0;
    if (!entry.Key("V0") || !entry.Number(value)) EntryError("no \"V0 =\" found!");
    current[0] = CheckValue("V0", value, ValueDomain::NotNegative());
    // A key that is absent keeps its default; one present takes its domain.
    if (entry.Key("A0") && entry.Number(value)) area = CheckValue("A0", value, ValueDomain::NotNegative());
    if (entry.Key("W0") && entry.Number(value)) level = CheckValue("W0", value, ValueDomain::Finite());

    if (!entry.Key("C0")) EntryError("no \"C0 =\" found!");
    const int ntr = context.tracerCount;
    if (ntr > reservoir::kInitialConcentrations) {
        EntryError("\"C0\" holds the initial concentrations of at most " +
                   std::to_string(reservoir::kInitialConcentrations) + " tracers, the run has " + std::to_string(ntr));
    }
    int given = 0;
    // Concentration i goes to current[i], behind the volume in entry 0. With two tracers and "C0 =
    // 0.5 0.1 0.3", current[1] becomes 0.5 and current[2] 0.1, while 0.3 has its domain tested but
    // is not stored.
    for (int i = 1; i <= reservoir::kInitialConcentrations && entry.Number(value); ++i) {
        ++given;
        CheckValue("C0", value, ValueDomain::NotNegative());
        if (i <= ntr) current[static_cast<std::size_t>(i)] = value;
    }
    if (given < ntr) {
        EntryError("\"C0 =\" holds " + std::to_string(given) + " values, the " + std::to_string(ntr) +
                   " tracers need " + std::to_string(ntr));
    }
    // This copies entry 0 too, so the vector also holds V0 there.
    initialConcentrations = current;

    if (entry.Key("dTmin") && entry.Number(value)) {
        // The inner steps of a routing step are counted in an int.
        const double fewest = context.stepMinutes * 60.0 / static_cast<double>(std::numeric_limits<int>::max());
        // dTmin is in seconds. For a routing step of 60 minutes the lower bound is 3600 /
        // 2147483647, about 1.7e-6 s, which keeps the step count in CalcOutflow within an int.
        innerStep = CheckValue("dTmin", value, ValueDomain::Positive().AndAtLeast(fewest));
    }
    if (entry.Key("UseRunningAvg") && entry.Number(value)) {
        // Hours of the running average; 0 takes none.
        // (A whole number up to 1e9 is an int: the cast after the test is exact.)
        useRunningAverage = static_cast<int>(CheckValue("UseRunningAvg", value, ValueDomain::Whole(0, 1e9)));
    }

    valuesPerRow = kDateValues + kStateValues + ntr;
    // The 36 is the 5 date values plus 31 state values, so this is the size of one row of doubles:
    // with 2 tracers 8 * 38 = 304 bytes. It has to follow any change of the row layout.
    const int rowBytes = 8 * (ntr + 36);
    // At least one row always fits, otherwise AppendOutputRow would have no place to write after
    // its flush.
    capacity = rowBytes > reservoir::kOutputBufferBytes ? 1 : reservoir::kOutputBufferBytes / rowBytes;
    // The buffer grows with the rows it holds: a short run touches only the
    // memory of its own rows.
    rows.clear();
    rowsUsed = 0;
}

void SP_class::WriteOutputHeader()
{
    std::string header = "YY\tMM\tDD\tHH";
    if (context.subHourly) header += "\tmm";
    header += kColumnNames;
    for (int i = 1; i <= context.tracerCount && context.tracers != nullptr; ++i) {
        header += "\t" + context.tracers[i].name;
    }
    // Only tests that the file can be written, so that a bad path stops the run at the start and
    // not at the first flush.
    if (!CanWrite(fileName)) {
        fatal(context.log, err::kReservoirFileCreate, "error opening ", fileName, " for reservoir ", code);
    }
    // The header is kept in memory until FlushOutput; while it is not empty, it also tells that
    // function to begin the file anew.
    pendingHeader = header + "\nreservoir_" + std::to_string(code) + "\n" + header + "\n";
}

void SP_class::WriteLevelVolumeTable() const
{
    if (IsLake()) lake.WriteTable(code, context.log);
}

void SP_class::RegisterFiles(RunFileRegistry& files) const
{
    files.Written("the output file of reservoir " + std::to_string(code), fileName);
    if (IsLake()) files.Written("the level-volume table of lake " + std::to_string(code), LakeCells::TableName(code));
}

void SP_class::BuildLevelVolumeTable()
{
    // With the switch at 0 no cells are looked up and no table is built.
    if (context.lakeSwitch == 0) return;
    lake.Build(code, context.subbasinCode, context.log, context.lakeGeometry, context.lakeGrids, context.tracerCount,
               context.tracers);
}

double SP_class::LevelFromVolume(double volume) const { return IsLake() ? lake.LevelFromVolume(volume) : 0.0; }

double SP_class::VolumeFromLevel(double waterLevel) const
{
    return IsLake() ? lake.VolumeFromLevel(waterLevel) : 0.0;
}

int SP_class::CollectLakeWater(std::vector<double>& out) const { return IsLake() ? lake.CollectWater(out) : 0; }

void SP_class::CollectLakeStorage()
{
    // Overwrites the volume and all concentrations in current with what is found on the wet cells.
    if (IsLake()) lake.CollectWater(current);
}

// Spreads the water with the concentrations in current and updates the level, but does not store
// the volume: the caller has to keep current[0] in step.
int SP_class::SetLakeVolume(double volume) { return IsLake() ? lake.SetVolume(volume, current, level) : 0; }

reservoir::RuleSection ReadRuleSection(ControlFile& file, const std::string& header, reservoir::RuleOwner owner,
                                       DiagStream* log)
{
    // A header on the file's last line leaves no section behind it.
    if (!file.SeekSection(nullptr, header, SectionLookup::Optional) || file.PeekChar() == EOF) {
        fatal(log, err::kRuleSectionMissing, "section ", header, " not found in control file");
    }
    std::vector<std::string> lines;
    std::string line;
    while (file.ReadLine(line)) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        // The first line is kept whatever it holds; from the second on, a '[' anywhere in the line
        // ends the section and that line is dropped.
        if (!lines.empty() && line.find('[') != std::string::npos) break;
        lines.push_back(line);
    }
    reservoir::RuleSection section = reservoir::ParseRuleSection(lines, owner);
    if (!section.error.empty()) {
        fatal(log, err::kRuleSection, "rule section ", header, " of ", file.ControlPlaceFile(), ": ", section.error);
    }
    if (log != nullptr) {
        for (const std::string& warning : section.warnings) {
            *log << "WARNING: rule section " << header << ": " << warning << kEndEntry;
        }
    }
    return section;
}

// Returns true when the section describes a connection and false when it holds a release table;
// just one of SetConnection and SetRules is called.
bool SP_class::ReadRules(ControlFile& file)
{
    const std::string header = "[abstraction_rule_reservoir_" + std::to_string(code) + "]";
    const reservoir::RuleSection section =
        ReadRuleSection(file, header, reservoir::RuleOwner::Reservoir, context.log);
    if (section.hydraulicConnection) {
        reservoir::HydraulicConnection link;
        // The block must have been closed as well as parsed, so that a cut-off block does not pass
        // with part of its values.
        if (!section.connectionClosed || !reservoir::ParseHydraulicConnection(section.connectionBlock, link)) {
            fatal(context.log, err::kConnectionParameters, "reading HydraulicConnection parameters for SP ", code,
                  ": some values could not be read\n", section.connectionBlock);
        }
        // The channel's geometry divides and takes roots: widths, length and
        // roughness above 0, every value finite.
        const std::string file = "control file " + context.controlFileName;
        const ValuePlace place{file, header};
        const std::pair<const char*, double> sizes[] = {
            {"ChannelWidth", link.width}, {"ChannelLength", link.length}, {"RoughnessCoeff", link.roughness}};
        for (const auto& [key, value] : sizes) {
            CheckedValue(context.log, err::kConnectionParameters, place, key, value, ValueDomain::Positive());
        }
        CheckedValue(context.log, err::kConnectionParameters, place, "ChannelBottom", link.bottom, ValueDomain::Finite());
        // Only the self-reference can be tested here. Whether the target exists is left to
        // CheckConnectionTarget, which needs the registry.
        if (link.target == code) {
            fatal(context.log, err::kConnectionTarget, "reservoir ", code, ": TargetReservoir ", link.target,
                  " is the reservoir itself (a connection joins two reservoirs)");
        }
        SetConnection(link);
        return true;
    }
    SetRules(section.table);
    return false;
}

void SP_class::SetConnection(const reservoir::HydraulicConnection& link)
{
    connected = true;
    connection = link;
}

void SP_class::CheckConnectionTarget() const
{
    if (!connected) return;
    // The registry is null until RegisterReservoir has run, and that counts as a missing target
    // too.
    if (registry == nullptr || registry->find(connection.target) == registry->end()) {
        fatal(context.log, err::kConnectionTarget, "reservoir ", code, ": TargetReservoir ", connection.target,
              " does not exist");
    }
}

void SP_class::SetRules(const reservoir::RuleTable& table)
{
    rules = table;
    // A table that brings slopes of the right size keeps them, and any other has them computed
    // here. For 12 columns the right size is 13.
    if (rules.slopes.size() != static_cast<std::size_t>(rules.columns) + 1) reservoir::ComputeSlopes(rules);
    if (rules.rows < 1 && context.log != nullptr) {
        *context.log << "WARNING: reservoir " << code << " has no release rule; it releases nothing" << kEndEntry;
    }
}

void SP_class::RegisterReservoir(ReservoirRegistry& links)
{
    // Each term has three values, so offset 2 picks the volume change in m3/s.
    const std::size_t dV = 3 * static_cast<std::size_t>(reservoir::Term::dV) + 2;
    // The link points into this object, so the reservoir must not move or be destroyed while the
    // registry is in use. If the code is already registered, the earlier link stays.
    links.emplace(code, ReservoirLink{&level, &columns[dV], &area});
    registry = &links;
}

void SP_class::RegisterConnectionFlag(std::map<int, int>& flags, int position) const
{
    flags.emplace(position, connected ? 1 : 0);
}

double SP_class::CalcOutflow(int year, int month, int day, int hour, int minute, double inflow, double stepMinutes)
{
    // The count is cut to a whole number: 3600 s with inner steps of 7 s gives 514.
    const int innerSteps = static_cast<int>(stepMinutes * kSecondsPerMinute / innerStep);
    const std::size_t count = abstractions != nullptr ? abstractions->size() : 0;
    // An inner step longer than the routing step leaves nothing to compute, as with 60 s against
    // 120 s. The rule abstractions are set to 0 so that LakeBalanceStep does not charge the flow
    // of an earlier step.
    if (innerSteps < 1) {
        for (std::size_t l = 0; l < count; ++l) {
            AL_class* a = (*abstractions)[l];
            if (a != nullptr && a->Mode() == AbstractionMode::InternalWithRuleFromReservoir) a->SetOutputFlow(0.0);
        }
        return 0.0;
    }
    // A file abstraction that lists 0 replaces the release by its value
    // (the first such one; its nodata value replaces nothing).
    bool overridden = false;
    double overrideFlow = 0.0;
    bool serves = false;
    for (std::size_t l = 0; l < count; ++l) {
        const AL_class* a = (*abstractions)[l];
        if (a == nullptr) continue;
        // The start-up passes (year 0) serve no abstraction from the volume.
        serves = serves || (year > 0 && a->Mode() == AbstractionMode::InternalWithRuleFromReservoir);
        if (a->Mode() != AbstractionMode::InternalFromFileFromReservoir || overridden) continue;
        const std::vector<int>& list = a->Replaced();
        // In a Replaced list 0 stands for the reservoir's release and a higher number for the
        // abstraction at that index, which is why the serving loops start at 1.
        if (std::find(list.begin(), list.end(), 0) == list.end()) continue;
        overridden = true;
        overrideFlow = a->InputValue();
        if (overrideFlow == AL_class::kNoOverride) overridden = false;
        break;
    }
    // Volumes in m3, summed over the inner steps of this one call.
    servedVolumes.assign(count, 0.0);
    // The abstractions served in every inner step from the volume V
    // (changed in place): the rule's or the file's volume, at most what V
    // holds above 90 % of the driving value (rules) or above 0 (connection).
    const std::function<void(double&, double)> serve = [&](double& V, double driving) {
        for (std::size_t l = 1; l < count; ++l) {
            AL_class* a = (*abstractions)[l];
            if (a == nullptr || a->Mode() != AbstractionMode::InternalWithRuleFromReservoir) continue;
            // The rules give a flow; multiplied by the inner step's seconds it becomes the volume
            // wanted in this inner step.
            double amount = a->EvaluateRules(lines, year, month, day, hour, minute, driving, context.hourShift,
                                             context.subHourly) *
                            innerStep;
            for (std::size_t r = 1; r < count; ++r) {
                const AL_class* file = (*abstractions)[r];
                if (file == nullptr || file->Mode() != AbstractionMode::InternalFromFileFromReservoir) continue;
                const std::vector<int>& list = file->Replaced();
                for (std::size_t m = 0; m < list.size(); ++m) {
                    if (list[m] != static_cast<int>(l)) continue;
                    const double value = file->InputValue();
                    if (value == AL_class::kNoOverride) continue;
                    // A file value that replaces several abstractions is taken once, by the first
                    // in its list. With the list {3, 5}, 2 m3/s and inner steps of 10 s,
                    // abstraction 3 wants 20 m3 and abstraction 5 nothing.
                    amount = m == 0 ? value * innerStep : 0.0;
                }
            }
            // Never more than the volume holds above its floor (nothing
            // below it, never a negative amount that would make water), and
            // only what was served leaves the volume.
            const double floor = connected ? 0.0 : 0.9 * std::max(0.0, driving);
            // With a driving value of 1000 m3 and V at 950 the floor is 900, so at most 50 m3 are
            // served; at 880 nothing is. The outer max keeps the upper bound from falling below 0,
            // which std::clamp requires.
            amount = std::clamp(amount, 0.0, std::max(0.0, std::min(V, V - floor)));
            V -= amount;
            servedVolumes[l] += amount;
        }
    };
    // The function object lives on this stack frame and captures by reference, so Release may use
    // the pointer only during the call. Null means that no abstraction is served.
    const std::function<void(double&, double)>* serving = serves ? &serve : nullptr;
    const double release = Release(year, month, day, hour, minute, inflow, stepMinutes, innerSteps, overridden,
                                   overrideFlow, serving);
    for (std::size_t l = 1; l < count; ++l) {
        AL_class* a = (*abstractions)[l];
        if (a == nullptr) continue;
        if (a->Mode() == AbstractionMode::InternalWithRuleFromReservoir) {
            // The mean flow over the whole routing step, not over the inner steps alone:
            // LakeBalanceStep multiplies by the same seconds and so gets the served volume back.
            // The divisor is above 0 because at least one inner step was counted.
            a->SetOutputFlow(servedVolumes[l] / (stepMinutes * kSecondsPerMinute));
        } else if (a->Mode() == AbstractionMode::InternalFromFileFromReservoir && year > 0) {
            // Moves on only after the release has used the value, so all inner steps see the same
            // input; the start-up passes do not use up any.
            a->AdvanceInput();
        }
    }
    return release;
}

double SP_class::Release(int year, int month, int day, int hour, int minute, double inflow, double stepMinutes,
                         int innerSteps, bool overridden, double overrideFlow,
                         const std::function<void(double&, double)>* serving)
{
    if (connected) {
        // Must come before the registry lookup below, which would throw for an unknown target.
        CheckConnectionTarget();
        reservoir::ConnectionInput in;
        in.overridden = overridden;
        in.overrideFlow = overrideFlow;
        in.serve = serving;
        in.connection = &connection;
        in.volume = current[0];
        in.level = level;
        // Read through the link as it stands now: a target already balanced in this routing step
        // shows its new level.
        in.targetLevel = *registry->at(connection.target).level;
        in.area = area;
        in.inflow = inflow;
        in.innerSteps = innerSteps;
        in.innerSeconds = innerStep;
        return reservoir::ConnectionRelease(in);
    }
    // An override from a file works without a rule table, so only the lack of both ends here.
    if (rules.days.empty() && !overridden) return 0.0;
    const reservoir::ColumnWeight cw = reservoir::RuleColumn(rules, reservoir::DayOfYear(month, day));

    // The running mean of the last window's volumes.
    const double volume = current[0];
    const auto window = static_cast<std::size_t>(reservoir::RunningMeanWindow(useRunningAverage, stepMinutes));
    // With a window of 3 holding 100, 110 and 120, a new volume of 130 pushes out the 100 and the
    // mean becomes 120. The list is part of the saved state, as the mean depends on earlier steps.
    recentVolumes.push_back(volume);
    while (recentVolumes.size() > window) recentVolumes.pop_front();
    const double mean = recentVolumes.size() > 1
                            ? std::accumulate(recentVolumes.begin(), recentVolumes.end(), 0.0) /
                                  static_cast<double>(recentVolumes.size())
                            : volume;

    reservoir::ReleaseInput in;
    in.table = &rules;
    in.cw = cw;
    in.operating = reservoir::Operates(rules, cw.column, reservoir::RuleOwner::Reservoir, year, month, day, hour,
                                       minute, context.hourShift, context.subHourly);
    in.volume = volume;
    in.driving = mean;
    in.useMean = useRunningAverage > 1;
    in.inflow = inflow;
    in.innerSteps = innerSteps;
    in.innerSeconds = innerStep;
    in.yearAboveZero = year > 0;
    in.overridden = overridden;
    in.overrideFlow = overrideFlow;
    in.serve = serving;
    if (IsLake()) {
        // Pointers to the lake's own table, so the rules work with the same levels and volumes as
        // the balance; without a lake they are not set.
        in.lakeLevels = &lake.Levels();
        in.lakeVolumes = &lake.Volumes();
    }
    return reservoir::TableRelease(in);
}

void SP_class::FirstOutflow(int year, int month, int day, int hour, int minute, double stepMinutes)
{
    outflow = CalcOutflow(year, month, day, hour, minute, 0.0, stepMinutes);
    const double seconds = stepMinutes * kSecondsPerMinute;
    // The release can't exceed the stored water: 500 m3 over a step of 3600 s allow at most about
    // 0.139 m3/s.
    if (seconds > 0.0 && outflow * seconds > current[0]) outflow = current[0] / seconds;
}

// Reading empties the store, so decayed mass is handed out once; between two calls it adds up over
// the steps. A tracer number outside the range gives 0, a negative one too, since the cast makes
// it very large.
double SP_class::TakeTracerDecayed(int t)
{
    const auto tt = static_cast<std::size_t>(t);
    if (tt >= decayed.size()) return 0.0;
    const double mass = decayed[tt];
    decayed[tt] = 0.0;
    return mass;
}

void SP_class::MixTracers(const std::vector<double>& inflowConcentrations, double V, double inflowVolume)
{
    for (int k = 1; k <= context.tracerCount; ++k) {
        const auto kk = static_cast<std::size_t>(k);
        // The lost mass is taken from the concentration before decay, so this line must stay ahead
        // of the next. Only the stored water decays here, not the inflow.
        decayed[kk] += current[kk] * std::fabs(V) * (1.0 - context.decayPerStep[kk]);
        current[kk] *= context.decayPerStep[kk];
        const double c = kk < inflowConcentrations.size() ? inflowConcentrations[kk] : 0.0;
        const double in = std::fabs(inflowVolume);
        const double weights = std::fabs(V) + in;
        // The mean is weighted by volume: 900 m3 at 2 and 100 m3 at 12 give 3. With no water on
        // either side the result is 0 and not a division by zero.
        current[kk] = weights == 0.0 ? 0.0 : (current[kk] * std::fabs(V) + c * in) / weights;
    }
}

// Brings the water from the cells into current. The caller must have filled the Irrig and Abstr
// columns, as the vertical balance reads them.
void SP_class::CollectLakeStep(double seconds, double stepsPerModelStep, int step, int stepsThisModelStep)
{
    using reservoir::M3;
    using reservoir::Term;
    area = 0.0;
    // Both flux calls must precede SetLakeVolume, which changes the wet cells and the depths left
    // on them.
    const LakeFluxes fluxes = lake.Fluxes(seconds, stepsPerModelStep);
    // The file's columns hold what the pond took and gave, which on a cell
    // it covered for part of the step differs from the grids' fluxes; a
    // later routing step of the model step adds the first one's estimate
    // (below), and the first keeps the rest of the model step's water.
    LakeFluxes shown = lake.PondFluxes(seconds, stepsPerModelStep);
    // The sum over the model step comes out as the pond's own. With 4 steps, 5 m3 of pond
    // evaporation and 4 m3 from the grids per step, the first shows 4 * 5 - 3 * 4 = 8 and the
    // other three 4 each, 20 in total.
    if (stepsThisModelStep > 1 && step == 0) {
        const double later = stepsThisModelStep - 1;
        const double whole = stepsThisModelStep;
        shown.evaporation = whole * shown.evaporation - later * fluxes.evaporation;
        shown.groundwater = whole * shown.groundwater - later * fluxes.groundwater;
        shown.precipitation = whole * shown.precipitation - later * fluxes.precipitation;
        firstStepFluxes = fluxes;
    } else if (stepsThisModelStep > 1) {
        shown = firstStepFluxes;
    }
    M3(columns, Term::ETR) = shown.evaporation;
    M3(columns, Term::QGW) = shown.groundwater;
    M3(columns, Term::PREC) = shown.precipitation;
    lake.CollectWater(collected);
    // What changed on the cells since the lake last put its water there; taken before the
    // corrections below, which are no exchange with the soil.
    lakeExchange = collected[0] - lake.OnCells();
    // The water irrigation's release took off the cells is the lake's until
    // the release is charged below. It took its tracers with it when it
    // left: the concentrations are those found on the cells.
    collected[0] += takenFromCells;
    takenFromCells = 0.0;
    // The soil model leaves a whole model step's vertical water on the
    // cells at once: its first routing step keeps only its own share.
    if (stepsThisModelStep > 1) {
        if (step == 0) {
            verticalBalance = fluxes.groundwater - fluxes.evaporation - M3(columns, Term::Irrig) -
                              M3(columns, Term::Abstr) + fluxes.precipitation;
            // For example, 1000 m3 and a gain of 10 m3 per routing step over 24 steps show up as
            // 1240 m3 at once. The first step sets 23 * 10 aside and goes on with 1010, and each
            // later step adds its 10.
            collected[0] -= (stepsThisModelStep - 1) * verticalBalance;
        } else {
            collected[0] += verticalBalance;
        }
    }
    // This placement gives the level and the wet area for the release and the balance; the
    // concentrations are still those of the step before, as current is replaced only below.
    SetLakeVolume(collected[0]);
    area = lake.WetArea();
    // Keeps the volume at the end of the last step, from which the Err column is worked out; it
    // has to be saved before current is overwritten.
    previous = current;
    current = collected;
}

// Works out in advance, in m3, what CollectLakeStep will find, less the irrigation and the debt,
// and changes nothing. In a later routing step it relies on the vertical balance that the first
// one stored. The result is never below 0.
double SP_class::LakeWaterForAbstractions(double irrigation, double seconds, double stepsPerModelStep, int step,
                                          int steps) const
{
    if (!IsLake()) return 0.0;
    double water = lake.WaterOnCells() + takenFromCells;
    if (steps > 1 && step == 0) {
        const LakeFluxes fluxes = lake.Fluxes(seconds, stepsPerModelStep);
        water -= (steps - 1) * (fluxes.groundwater - fluxes.evaporation - irrigation + fluxes.precipitation);
    } else if (steps > 1) {
        water += verticalBalance;
    }
    return std::max(0.0, water - irrigation - owed);
}

void SP_class::TakeIrrigationFromCells(double m3)
{
    // The negated comparison turns away NaN as well as zero and negative amounts.
    if (!IsLake() || !(m3 > 0.0)) return;
    // The level W stays the routing step's: the rules see it as before.
    double lowered = level;
    // current[0] is not lowered here, so earlier withdrawals must be subtracted again: from 1000
    // m3, taking 100 and then 50 leaves 900 and then 850 on the cells. CollectLakeStep adds the
    // 150 back before the irrigation is charged.
    lake.SetVolume(std::max(0.0, current[0] - takenFromCells - m3), current, lowered);
    takenFromCells += m3;
}

void SP_class::LakeBalanceStep(double inflow, const std::vector<double>& inflowConcentrations, double stepMinutes,
                               double irrigation, double abstraction, int year, int month, int day, int hour,
                               int minute, double stepsPerModelStep, int step, int stepsThisModelStep)
{
    const double seconds = stepMinutes * kSecondsPerMinute;
    const bool isLake = IsLake();
    if (isLake) {
        using reservoir::M3;
        using reservoir::Term;
        // Clearing and filling the columns comes first because CollectLakeStep reads some of them
        // and adds its own.
        columns.fill(0.0);
        M3(columns, Term::Irrig) = irrigation;
        M3(columns, Term::Abstr) = abstraction;
        M3(columns, Term::Qin) = seconds * inflow;
        CollectLakeStep(seconds, stepsPerModelStep, step, stepsThisModelStep);
    }
    const double unclipped = current[0] - irrigation - abstraction;
    const double V = std::max(0.0, unclipped);
    // Stored before the release is computed, since Release takes its volume from current[0]. What
    // was cut off below 0 is kept in unclipped and becomes debt for a lake.
    current[0] = V;
    if (year > 0) MixTracers(inflowConcentrations, V, seconds * inflow);
    const double release = CalcOutflow(year, month, day, hour, minute, inflow, stepMinutes);
    // What the release served to abstractions leaves the volume too.
    double served = 0.0;
    if (year > 0 && abstractions != nullptr) {
        for (const AL_class* a : *abstractions) {
            if (a != nullptr && a->Mode() == AbstractionMode::InternalWithRuleFromReservoir) {
                served += seconds * a->OutputFlow();
            }
        }
    }
    if (!isLake) {
        const reservoir::PlainBalance balance = reservoir::BalancePlainReservoir(
            V - served, inflow, irrigation, abstraction + served, release, seconds, area, year > 0);
        current[0] = balance.volume;
        outflow = balance.release;
        // Without a level-volume table the level is a running sum that starts from W0.
        level += balance.levelChange;
        columns = balance.columns;
        return;
    }

    using reservoir::M3;
    using reservoir::Term;
    double Q = release;
    if (year <= 0) {
        // The start-up passes keep the volume and release nothing.
        Q = 0.0;
    } else {
        double volume = V - served;
        M3(columns, Term::Abstr) += served;
        volume += seconds * inflow;
        // A later routing step of the model step adds the first one's
        // estimate of the step's vertical water, which the cells may not
        // have held (snow on the lake, or abstractions the lake could no
        // longer serve): what the volume lacks below 0, and what earlier
        // steps owe, is paid out of this step's water before the release.
        const double debt = owed + std::max(0.0, -unclipped);
        // Suppose 30 m3 are owed and 20 m3 are lacking: the debt is 50. An inflow of 80 m3 leaves
        // 30 for the release; an inflow of 10 leaves -40, so nothing is released and 40 m3 stay
        // owed.
        if (debt > 0.0) volume -= debt;
        if (Q * seconds > volume) Q = (debt > 0.0 ? std::max(0.0, volume) : volume) / seconds;
        volume -= seconds * Q;
        // The old debt is already part of debt, so it is cleared here to keep it from counting
        // twice.
        owed = 0.0;
        if (debt > 0.0 && volume < 0.0) {
            owed = -volume;
            volume = 0.0;
        }
        current[0] = volume;
        // Must follow MixTracers, so that the cells receive the new concentrations. The release
        // lowers the volume but leaves the concentrations as they are.
        SetLakeVolume(volume);
    }
    outflow = Q;
    M3(columns, Term::Qout) = seconds * Q;
    M3(columns, Term::dV) = M3(columns, Term::QGW) + M3(columns, Term::Qin) + M3(columns, Term::PREC) -
                            M3(columns, Term::ETR) - M3(columns, Term::Irrig) - M3(columns, Term::Abstr) -
                            M3(columns, Term::Qout);
    // The real change of volume less the change the columns explain: from 1000 to 1050 m3 with a
    // dV of 48 leaves an error of 2. The mm and m3/s columns follow last, once the m3 values are
    // set.
    M3(columns, Term::Err) = current[0] - previous[0] - M3(columns, Term::dV);
    reservoir::FillBalanceUnits(columns, area, seconds);
}

void SP_class::AppendOutputRow(int year, int month, int day, int hour, int minute)
{
    if (valuesPerRow <= 0) return;
    // The flush sets the row count back to 0, so it has to come before the row's position is
    // worked out.
    if (rowsUsed >= capacity) FlushOutput(1);
    const std::size_t start = static_cast<std::size_t>(rowsUsed) * static_cast<std::size_t>(valuesPerRow);
    const std::size_t end = start + static_cast<std::size_t>(valuesPerRow);
    if (rows.size() < end) rows.resize(end);
    // Taken after the resize, which may move the buffer.
    double* row = rows.data() + start;
    const double date[kDateValues] = {static_cast<double>(year), static_cast<double>(month), static_cast<double>(day),
                                      static_cast<double>(hour), static_cast<double>(minute)};
    std::copy(date, date + kDateValues, row);
    row[kDateValues] = LevelFromVolume(current[0]);
    row[kDateValues + 1] = area;
    row[kDateValues + 2] = current[0];
    std::copy(columns.begin(), columns.end(), row + kDateValues + 3);
    // Index 35, right behind the 27 balance columns; the tracers follow from 36. The amount is set
    // back to 0, so each row shows what was assimilated since the row before.
    row[kDateValues + kStateValues - 1] = assimilated;
    assimilated = 0.0;
    for (int k = 1; k <= context.tracerCount; ++k) {
        row[kDateValues + kStateValues + k - 1] = current[static_cast<std::size_t>(k)];
    }
    ++rowsUsed;
}

void SP_class::FlushOutput(int flag)
{
    // A waiting header is written even without rows, so a run with no output rows still leaves a
    // file with its column names.
    if (flag <= 0 || (rowsUsed == 0 && pendingHeader.empty())) return;
    // Lives until the function returns, so it spans opening, writing, closing and resetting the
    // row count.
    SigintGuard guard;
    if (context.log != nullptr && rowsUsed > 0) {
        *context.log << "flushing to disk: " << fileName << " (" << reservoir::kOutputBufferBytes << " buffersize)"
                     << kEndEntry;
    }
    // The first flush replaces an existing file and later ones append to it.
    CFile file = OpenCFile(fileName, pendingHeader.empty() ? "a+" : "w");
    if (!file) fatal(context.log, err::kReservoirFileAppend, "error opening reservoir file ", fileName);
    const int dates = context.subHourly ? kDateValues : kDateValues - 1;
    std::string text = std::move(pendingHeader);
    // A moved-from string has no defined content, and an empty header is what selects appending
    // next time, so it is cleared explicitly.
    pendingHeader.clear();
    char field[64];
    for (int r = 0; r < rowsUsed; ++r) {
        const double* row = rows.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(valuesPerRow);
        for (int d = 0; d < dates; ++d) {
            std::snprintf(field, sizeof field, d == 0 ? "%2.0lf" : "\t%2.0lf", row[d]);
            text += field;
        }
        for (int v = kDateValues; v < valuesPerRow; ++v) {
            // Six significant digits are enough for reading; the values a continued run needs go
            // to the state file in full.
            std::snprintf(field, sizeof field, "\t%lg", row[v]);
            text += field;
        }
        text += '\n';
    }
    std::fwrite(text.data(), 1, text.size(), file.get());
    CloseCFile(file);
    rowsUsed = 0;
}

// The labels in brackets are not mere notes: ReadState recognises the running-average and level
// lines by them.
void SP_class::WriteState(std::FILE* file, int number) const
{
    // Every carried double in full, so that a continued run goes on with
    // the very values the unbroken one has.
    // What a lake owes is its volume below 0.
    std::fprintf(file, "%.17g ", current[0] - owed);
    for (std::size_t k = 1; k < current.size(); ++k) std::fprintf(file, "%.17g ", current[k]);
    std::fprintf(file, " (reservoir %d)\n", number);
    std::fprintf(file, "%d (useRunningAvg reservoir %d)\n", useRunningAverage, number);
    if (useRunningAverage > 0) {
        for (const double volume : recentVolumes) std::fprintf(file, "%.17g ", volume);
        // The line end is written even when no volumes are stored, because ReadState takes one
        // whole line whenever the average is above 0.
        std::fprintf(file, "\n");
    }
    std::fprintf(file, "%.17g (level reservoir %d)\n", level, number);
}

namespace {

// The rest of the current line, without its line end.
std::string ReadLine(std::FILE* file)
{
    std::string line;
    // The line end is consumed but not returned; at the end of the file the result is empty.
    for (int c = std::fgetc(file); c != EOF && c != '\n'; c = std::fgetc(file)) line += static_cast<char>(c);
    return line;
}

}  // namespace

bool SP_class::ReadState(std::FILE* file, const routing::StatePlace& place)
{
    const ValueDomain finite = ValueDomain::Finite();
    // Reads as many values as current has entries, so the state must come from a run with the same
    // number of tracers.
    for (double& value : current) {
        if (!routing::ReadStateValue(file, place, "reservoir contents", finite, value)) return false;
    }
    owed = 0.0;
    if (IsLake() && current[0] < 0.0) {
        // The reverse of WriteState: a lake saved with 0 m3 and a debt of 25 stands in the file as
        // -25 and comes back as those two values. A plain reservoir keeps the number as read.
        owed = -current[0];
        current[0] = 0.0;
    }
    statefile::SkipRestOfLine(file);
    // Older sections have no useRunningAvg line and no level line: the next
    // line is left to the caller, and the level stays W0.
    long mark = std::ftell(file);
    std::string line = ReadLine(file);
    if (line.find("useRunningAvg") == std::string::npos) {
        std::fseek(file, mark, SEEK_SET);
        return true;
    }
    const ValuePlace at{place.file, place.where};
    double number = 0.0;
    if (ScanNumberText(line, number) == 0) return false;
    // The saved window replaces the one from the control file, so that it fits the volumes read
    // next.
    useRunningAverage =
        CheckedWhole<int>(place.log, err::kRoutingStateContent, at, "useRunningAvg", number, ValueDomain::Whole(0, 1e9));
    if (useRunningAverage > 0) {
        recentVolumes.clear();
        line = ReadLine(file);
        std::string_view rest = line;
        // The view points into line, which must therefore stay unchanged until the loop has found
        // no further number.
        for (std::size_t used = ScanNumberText(rest, number); used > 0; used = ScanNumberText(rest, number)) {
            recentVolumes.push_back(
                CheckedValue(place.log, err::kRoutingStateContent, at, "recent volume", number, finite));
            rest.remove_prefix(used);
        }
    }
    mark = std::ftell(file);
    line = ReadLine(file);
    if (line.find("(level reservoir") == std::string::npos) {
        std::fseek(file, mark, SEEK_SET);
        return true;
    }
    if (ScanNumberText(line, number) == 0) return false;
    // Restored from the file because a plain reservoir's level is a sum over past steps and can't
    // be worked out from the volume.
    level = CheckedValue(place.log, err::kRoutingStateContent, at, "level", number, finite);
    return true;
}
