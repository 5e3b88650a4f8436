/*
 * Works out which files an output step writes and under what names, and writes the stacks. A write
 * mode and an OutputClock go through PlanGridWrites or PlanStackWrites, which return the writes in
 * order; dated names come from the Dated functions, which cut the name with SplitOutputName and
 * count repeats through references held in DatedWriteState. Planning therefore changes the
 * caller's bookkeeping and belongs once to each output call. The statistic functions map a digit
 * to a period, test whether it ends and choose the file name. Separately, output paths are
 * collected and compared with the input paths, stopping on a match.
 */
#include "gridio/grid_output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "frame/modelobject.h"
#include "frame/string_helpers.h"

namespace {

constexpr int64_t kMinutesPerDay = 1440;
// Characters of a stack-form prefix.
constexpr size_t kStackPrefixChars = 4;

// snprintf into a std::string of the size the format needs.
template <typename... Args>
std::string Format(const char* format, Args... args)
{
    // The first call only measures: with a null buffer snprintf returns the length without the
    // terminating zero. The buffer gets one character more for that zero, and the resize drops it
    // again. A format error or an empty result gives an empty string.
    const int length = std::snprintf(nullptr, 0, format, args...);
    if (length <= 0) return {};
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, args...);
    text.resize(static_cast<size_t>(length));
    return text;
}

// The formats use %ld, which needs a long exactly; int64_t is another type on some platforms, and
// a mismatch in a variadic call is undefined behaviour.
long L(int64_t value)
{
    return static_cast<long>(value);
}

}  // namespace

// ---------------------------------------------------------- time conditions

bool OutputClock::EndOfDay() const
{
    // The sum is formed in double and truncated before the hours are added:
    // a 15-minute step stamped 23:45 ends the day, one stamped 23:44.9 not.
    const double minutes = static_cast<double>(date.minute) + 60.0 * stepHours;
    // Only an exact hit counts. A 60-minute step stamped 23:00 gives 1380 + 60 = 1440 and ends the
    // day; stamped 23:30 it gives 1380 + 90 = 1470 and does not. A 24-hour step stamped 00:00
    // gives 0 + 1440 and ends its day.
    return 60 * date.hour + static_cast<int64_t>(std::trunc(minutes)) == kMinutesPerDay;
}

bool OutputClock::EndOfMonth() const
{
    // Builds on EndOfDay, so of the steps on the last day of the month only the one reaching
    // midnight qualifies.
    return EndOfDay() && date.day == DaysInMonth(date.year, date.month);
}

bool OutputClock::EndOfYear() const
{
    return EndOfDay() && date.day == 31 && date.month == 12;
}

// ------------------------------------------------------------------- names

NameParts SplitOutputName(std::string_view name)
{
    // The parts are views into the caller's text and must not outlive it.
    NameParts parts;
    const size_t slash = name.rfind('/');
    if (slash != std::string_view::npos) {
        parts.directory = name.substr(0, slash + 1);
        parts.base = name.substr(slash + 1);
    } else {
        parts.base = name;
    }
    // The dot is searched in the base alone, so one in a directory does no harm:
    // "out.v2/tempr.grd" gives the directory "out.v2/", the base "tempr.grd" and prefix length 5.
    const size_t dot = parts.base.find('.');
    parts.prefixLength = dot == std::string_view::npos ? parts.base.size() : dot;
    return parts;
}

namespace {

// Counts a repeat when `same` holds, else starts again; the last write
// becomes the date. Returns the repeat counter to print (0: none).
int64_t NextRepeat(bool same, const ModelDate& date, DatedWriteState state)
{
    // The state is passed by value but its members are references, so both assignments reach the
    // caller's variables. The caller must have compared the dates beforehand, because the next
    // line overwrites the last one.
    state.repeatCounter = same ? state.repeatCounter + 1 : 0;
    state.lastWrite = date;
    return state.repeatCounter;
}

}  // namespace

std::string DatedGridName(std::string_view outputName, const ModelDate& date, DatedWriteState state, bool netcdf)
{
    const NameParts parts = SplitOutputName(outputName);
    const int n = static_cast<int>(parts.prefixLength);
    const std::string base(parts.base);
    // The counter also advances for netCDF output, whose name does not show it.
    const int64_t repeat = NextRepeat(state.lastWrite == date, date, state);
    std::string name;
    if (netcdf) {
        name = Format("%.*s_%s", n, base.c_str(), "timeseries");
    } else if (repeat > 0) {
        // The first write at a date has counter 0 and no suffix, so the third write for 2020-03-15
        // 12:30 has counter 2 and ends in ".1230_002".
        name = Format("%.*s_%04ld%02ld%02ld.%02ld%02ld_%.03ld", n, base.c_str(), L(date.year), L(date.month),
                      L(date.day), L(date.hour), L(date.minute), L(repeat));
    } else {
        name = Format("%.*s_%04ld%02ld%02ld.%02ld%02ld", n, base.c_str(), L(date.year), L(date.month), L(date.day),
                      L(date.hour), L(date.minute));
    }
    return std::string(parts.directory) + name;
}

std::string DatedStackName(std::string_view fileName, const ModelDate& date, DatedWriteState state)
{
    const NameParts parts = SplitOutputName(fileName);
    // The smaller of the two lengths is taken: "tempr.stk" has prefix length 5 and is cut to
    // "temp", while "ab.stk" keeps "ab". Stacks whose names share the first four characters get
    // the same dated prefix.
    const int n = static_cast<int>(std::min(parts.prefixLength, kStackPrefixChars));
    const std::string base(parts.base);
    // The name carries the hour, not the minute: two writes in one hour are
    // repeats, or the second would replace the first.
    const ModelDate& last = state.lastWrite;
    // Must be evaluated before NextRepeat, since `last` refers to the very date that call
    // replaces.
    const bool sameHour =
        last.year == date.year && last.month == date.month && last.day == date.day && last.hour == date.hour;
    const int64_t repeat = NextRepeat(sameHour, date, state);
    std::string name;
    if (repeat > 0) {
        name = Format("%.*s_%04ld%02ld%02ld.%03ld_%.03ld", n, base.c_str(), L(date.year), L(date.month), L(date.day),
                      L(date.hour), L(repeat));
    } else {
        name = Format("%.*s_%04ld%02ld%02ld.%03ld", n, base.c_str(), L(date.year), L(date.month), L(date.day),
                      L(date.hour));
    }
    return std::string(parts.directory) + name;
}

std::string StatisticGridName(std::string_view baseName, StatisticGridKind kind, const ModelDate& date)
{
    const NameParts parts = SplitOutputName(baseName);
    const int n = static_cast<int>(parts.prefixLength);
    const std::string base(parts.base);
    const char* p = base.c_str();
    std::string name;
    switch (kind) {
        case StatisticGridKind::Minimum: name = Format("%.*s.min", n, p); break;
        case StatisticGridKind::Maximum: name = Format("%.*s.max", n, p); break;
        case StatisticGridKind::RunSum: name = Format("%.*s.sum", n, p); break;
        case StatisticGridKind::RunMean: name = Format("%.*s.mit", n, p); break;
        // The "00" stands where the monthly names have the month, so the sum for 2020 is
        // "tempr_202000.sum" and cannot coincide with a month's file.
        case StatisticGridKind::YearSum: name = Format("%.*s_%04ld00.sum", n, p, L(date.year)); break;
        case StatisticGridKind::YearMean: name = Format("%.*s_%04ld00.mit", n, p, L(date.year)); break;
        case StatisticGridKind::MonthSum:
            name = Format("%.*s_%04ld%02ld.sum", n, p, L(date.year), L(date.month));
            break;
        case StatisticGridKind::MonthMean:
            name = Format("%.*s_%04ld%02ld.mit", n, p, L(date.year), L(date.month));
            break;
        case StatisticGridKind::DaySum:
            // The year is reduced to two digits but still printed in four: 2020-03-15 gives
            // "tempr_002003.15s". Days exactly a century apart share a name.
            name = Format("%.*s_%04ld%02ld.%02lds", n, p, L(date.year % 100), L(date.month), L(date.day));
            break;
        case StatisticGridKind::DayMean:
            name = Format("%.*s_%04ld%02ld.%02ldm", n, p, L(date.year % 100), L(date.month), L(date.day));
            break;
        case StatisticGridKind::VegetationSum: name = Format("%.*s_%04ld_vegper.sum", n, p, L(date.year)); break;
        case StatisticGridKind::VegetationMean: name = Format("%.*s_%04ld_vegper.mit", n, p, L(date.year)); break;
    }
    return std::string(parts.directory) + name;
}

// ------------------------------------------------------ running statistics

RunningStatistic RunningStatisticOf(int digit)
{
    // Digits 5 to 8 repeat the periods of 1 to 4 with the mean flag set; other digits give period
    // None, for which PeriodComplete is false.
    switch (digit) {
        case 1: return {StatisticPeriod::Run, false};
        case 2: return {StatisticPeriod::Year, false};
        case 3: return {StatisticPeriod::Month, false};
        case 4: return {StatisticPeriod::Day, false};
        case 5: return {StatisticPeriod::Run, true};
        case 6: return {StatisticPeriod::Year, true};
        case 7: return {StatisticPeriod::Month, true};
        case 8: return {StatisticPeriod::Day, true};
        default: return {};
    }
}

bool PeriodComplete(StatisticPeriod period, const OutputClock& clock)
{
    switch (period) {
        case StatisticPeriod::None: return false;
        // Unlike the other periods, which end on single steps, the run counts as complete on each
        // step from the end date on.
        case StatisticPeriod::Run: return clock.AtOrAfterEnd();
        case StatisticPeriod::Year: return clock.EndOfYear();
        case StatisticPeriod::Month: return clock.EndOfMonth();
        case StatisticPeriod::Day: return clock.EndOfDay();
    }
    return false;
}

StatisticGridKind KindOf(RunningStatistic statistic)
{
    switch (statistic.period) {
        case StatisticPeriod::None:
        // None shares the names of Run, so the period has to be tested before a name is asked for.
        case StatisticPeriod::Run: return statistic.mean ? StatisticGridKind::RunMean : StatisticGridKind::RunSum;
        case StatisticPeriod::Year: return statistic.mean ? StatisticGridKind::YearMean : StatisticGridKind::YearSum;
        case StatisticPeriod::Month: return statistic.mean ? StatisticGridKind::MonthMean : StatisticGridKind::MonthSum;
        case StatisticPeriod::Day: return statistic.mean ? StatisticGridKind::DayMean : StatisticGridKind::DaySum;
    }
    return StatisticGridKind::RunSum;
}

// ----------------------------------------------------------- write plans

std::vector<PlannedWrite> PlanGridWrites(int& writeMode, const std::string& outputName, const OutputClock& clock,
                                         DatedWriteState state, bool netcdf)
{
    std::vector<PlannedWrite> writes;
    bool dated = false;
    switch (writeMode) {
        case 1: writes.push_back({outputName}); break;
        // Dated modes only set a flag here; the name is formed once after the switch, because
        // forming it advances the repeat counter. A step that fails its time condition leaves the
        // state untouched.
        case 2: dated = true; break;
        case 3:
            if (clock.AtOrAfterEnd()) writes.push_back({outputName});
            break;
        case 4:
            if (clock.EndOfDay()) writes.push_back({outputName});
            break;
        case 5: dated = clock.EndOfDay(); break;
        case 6: dated = clock.EndOfMonth(); break;
        case 7: dated = clock.EndOfYear(); break;
        case 8:
            writes.push_back({outputName + ".filled"});
            // The mode is the caller's variable, so later calls fall to the default branch. The
            // end copy is planned right here because the tests after the switch already see mode
            // 0.
            writeMode = 0;
            if (clock.AtOrAfterEnd()) writes.push_back({outputName, true});
            break;
        default: break;
    }
    if (dated) writes.push_back({DatedGridName(outputName, clock.date, state, netcdf)});
    // The end copy at any end, also one that is no end of a day, month or
    // year: a run continued from it starts from the last step's grid.
    if (clock.AtOrAfterEnd()) {
        // A mode 5 step that ends both the day and the run gives two writes: first the dated grid,
        // then the plain name marked as end copy.
        if (writeMode == 2 || (writeMode >= 5 && writeMode <= 7)) writes.push_back({outputName, true});
        // When the end is also the end of a day, the switch has already planned this name; the
        // test keeps it from being written twice.
        if (writeMode == 4 && !clock.EndOfDay()) writes.push_back({outputName});
    }
    return writes;
}

std::vector<PlannedWrite> PlanStackWrites(int writeMode, const std::string& fileName, const OutputClock& clock,
                                          DatedWriteState state)
{
    std::vector<PlannedWrite> writes;
    switch (writeMode) {
        case 1: writes.push_back({fileName}); break;
        case 3:
            if (clock.AtOrAfterEnd()) writes.push_back({fileName});
            break;
        case 4:
            // A single condition, so an end date falling on the end of a day gives one write, not
            // two.
            if (clock.EndOfDay() || clock.AtOrAfterEnd()) writes.push_back({fileName});
            break;
        case 2:
        case 5:
            // Mode 2 dates each call, mode 5 only the end of a day; the repeat state moves only
            // when a dated name is formed.
            if (writeMode == 2 || clock.EndOfDay()) writes.push_back({DatedStackName(fileName, clock.date, state)});
            if (clock.AtOrAfterEnd()) writes.push_back({fileName, true});
            break;
        default: break;
    }
    return writes;
}

// ------------------------------------------------- outputs against inputs

std::vector<GridFileUse> RegisteredGridOutputs(const GridTable& table,
                                               const std::optional<std::string>& outputDirectory)
{
    std::vector<GridFileUse> outputs;
    for (int index = 1; index <= kLastGridIndex; ++index) {
        const GridEntry& e = table[index];
        // The first entry without a file name ends the registered part of the table, so entries
        // after such a gap are not looked at.
        if (!e.fileName.has_value()) break;
        // Skips modes 0 and 9. An entry whose mode 8 has already been set to 0 is skipped too, so
        // the list is complete only before the first writes.
        if (e.writeMode < 1 || e.writeMode > 8) continue;
        std::string path = e.outputName.value_or(*e.fileName);
        PrependDirectory(outputDirectory, path);
        const std::string gridName = e.gridName.value_or(std::string{});
        if (e.writeMode == 8) outputs.push_back({gridName, path + ".filled"});
        outputs.push_back({gridName, path});
    }
    return outputs;
}

std::string NormalisedPath(const std::string& path)
{
    namespace fs = std::filesystem;
    // The error_code overloads report failure instead of throwing. If no absolute path can be
    // formed, the text is only tidied ("a/../b" becomes "b"); if link resolution fails, the
    // absolute path is tidied the same way.
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) return fs::path(path).lexically_normal().string();
    const fs::path canonical = fs::weakly_canonical(absolute, error);
    return (error ? absolute.lexically_normal() : canonical).string();
}

void CheckNoInputOverwritten(DiagStream& log, std::span<const GridFileUse> inputs, std::span<const GridFileUse> outputs)
{
    if (inputs.empty() || outputs.empty()) return;
    // Each input is normalised once, since that queries the file system, and keeps its index so
    // that the message can name the matching grid.
    std::vector<std::string> inputPaths;
    inputPaths.reserve(inputs.size());
    for (const GridFileUse& input : inputs) inputPaths.push_back(NormalisedPath(input.path));
    for (const GridFileUse& output : outputs) {
        const std::string path = NormalisedPath(output.path);
        for (size_t k = 0; k < inputs.size(); ++k) {
            if (inputPaths[k] != path) continue;
            fatal(log, err::kOutputOverwritesInput, "the output of grid ", output.gridName,
                  " would overwrite the input grid ", inputs[k].gridName, ": ", path);
        }
    }
}

// ------------------------------------------------------- stacks of entries

void modelobject::WriteGridEntry(int index)
{
    if (index < 1 || index > kMaxGridIndex || gridTable == nullptr) return;
    GridEntry& e = (*gridTable)[index];
    // An entry with write mode 0 but a running statistic passes this test; its plan is then empty
    // and no stack is written.
    if (e.writeMode == 0 && e.runningStatisticDigit == 0) return;
    if (!e.fileName.has_value() || e.stack == nullptr) return;
    // The division by 60.0 keeps fractions of an hour: a 15-minute step becomes 0.25, which
    // EndOfDay turns back into 15 minutes.
    const OutputClock clock{currentDate, endDateKey, timeStepMinutes / 60.0};
    // The braces bind the entry's own last date and counter, so repeats are counted across calls.
    // The whole plan is formed before the first stack is written.
    for (const PlannedWrite& write : PlanStackWrites(e.writeMode, *e.fileName, clock, {e.lastWrite, e.repeatCounter})) {
        WriteStack(write.name, e.stack, e.levelCount, writeAsciiGrids, writeDoubleGrids, writeNetcdfGrids);
    }
}
