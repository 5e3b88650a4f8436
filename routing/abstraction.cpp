/*
 * Works out how much water an abstraction takes from its stretch's outflow in a routing step and
 * buffers such amounts for an output file. Initialize must come first, then ReadAbstractionMode,
 * which parses the entry, sets the mode and opens the files it needs, then ReadRules for the rule
 * modes. The step's water is counted in mm per routing step, while files and rule tables use m3/s,
 * so M3sToMm and MmToM3s link the two. CalcAbstraction carries a running total from one
 * abstraction to the next.
 */
#include "routing/abstraction.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <utility>

#include "frame/c_file.h"
#include "frame/checked_read.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "frame/signals.h"
#include "frame/string_helpers.h"
#include "routing/reservoir.h"
#include "routing/routing_kernels.h"

namespace {

// Characters of a mode word.
constexpr std::size_t kModeWordChars = 111;
// Input values at or below this are missing and count 0.
constexpr double kMissingBelow = -9998.0;
// Buffered row: date, minute and amount besides the tracers; bytes of the
// bookkeeping per row.
constexpr int kRowDateValues = 6;
constexpr int kRowOverheadBytes = 40;

// Reading the joined description from a position that advances.
class EntryText {
public:
    EntryText(const std::string& text, std::size_t& at) : text_(text), at_(at) {}

    // Moves just behind the next `word`. A failed search moves to the end of the text instead, so
    // that later reads give an empty word or 0 rather than picking up unrelated text.
    bool Find(const char* word)
    {
        const std::size_t found = text_.find(word, at_);
        if (found == std::string::npos) {
            at_ = text_.size();
            return false;
        }
        at_ = found + std::strlen(word);
        return true;
    }
    // A white-space delimited word of at most `limit` characters, cut at
    // its first ")" (the whole word is read).
    std::string Word(std::size_t limit = std::string::npos)
    {
        std::size_t begin = at_;
        while (begin < text_.size() && std::isspace(static_cast<unsigned char>(text_[begin])) != 0) ++begin;
        std::size_t end = begin;
        while (end < text_.size() && end - begin < limit && std::isspace(static_cast<unsigned char>(text_[end])) == 0) {
            ++end;
        }
        // The position passes the whole word, including what follows a ")": "out.dat) next" gives
        // "out.dat" and leaves the position before " next".
        at_ = end;
        const std::string word = text_.substr(begin, end - begin);
        return word.substr(0, word.find(')'));
    }
    // The number at the position as the checked reads scan it ("nan" and
    // "inf" included: the caller tests the domain); false, nothing read,
    // when none starts there.
    bool Number(double& value)
    {
        if (at_ >= text_.size()) return false;
        const std::size_t used = ScanNumberText(std::string_view(text_).substr(at_), value);
        at_ += used;
        return used > 0;
    }
    // The number at the position, 0 when there is none (an absent value
    // keeps the default it always had).
    double NumberOrZero()
    {
        double value = 0.0;
        return Number(value) ? value : 0.0;
    }

private:
    const std::string& text_;
    std::size_t& at_;
};

// A substring test, so that a unit in brackets still counts: "(m3/s)" arrives from Word as "(m3/s"
// and matches.
bool InM3s(const std::string& unit)
{
    return unit.find("m^3/s") != std::string::npos || unit.find("m3/s") != std::string::npos ||
           unit.find("m3s") != std::string::npos;
}

}  // namespace

AL_class::~AL_class() = default;

void AL_class::Initialize(const AbstractionContext& setup)
{
    context = setup;
    // Entry 0 is unused, so ColumnLine needs tracerCount + 1 entries to index 1..tracerCount; a
    // shorter list is filled up with empty names.
    context.tracerNames.resize(static_cast<std::size_t>(std::max(context.tracerCount, 0)) + 1);
    subHourly = context.stepMinutes < 60.0;
}

// Mode 9 is left out although its word starts with "intern": its file values replace a reservoir's
// release or other abstractions' rules.
bool AL_class::IsInternal() const
{
    return mode == AbstractionMode::Internal || mode == AbstractionMode::InternalWithRule ||
           mode == AbstractionMode::InternalWithRuleFromReservoir;
}

bool AL_class::WritesRows() const
{
    return mode == AbstractionMode::External || mode == AbstractionMode::FromFile ||
           mode == AbstractionMode::ExternalWithRule;
}

void AL_class::RegisterFiles(RunFileRegistry& files) const
{
    const std::string which = " of abstraction " + std::to_string(code);
    if (mode == AbstractionMode::FromFile || mode == AbstractionMode::InternalFromFileFromReservoir) {
        files.Read("the input file" + which, inputFileName);
    }
    if (WritesRows()) files.Written("the output file" + which, outputFileName);
}

double AL_class::M3sToMm(double discharge) const
{
    return routing::M3sToMm(discharge, context.area / context.areaFactor, context.stepMinutes);
}

double AL_class::MmToM3s(double flowMm) const
{
    return routing::MmToM3s(flowMm, context.area / context.areaFactor, context.stepMinutes);
}

// Reads the entry from left to right in the order of its words, so moving one read shifts the
// values of those behind it. `at` ends up behind the text read, for the caller to go on from.
AbstractionMode AL_class::ReadAbstractionMode(int abstractionCode, const std::string& text, std::size_t& at,
                                              const ModelDate& start)
{
    code = abstractionCode;
    EntryText entry(text, at);
    entry.Find("=");
    const std::string word = entry.Word(kModeWordChars);
    const std::string file = "control file " + context.controlFileName;
    const std::string where =
        "[routing_model], TG " + std::to_string(context.subbasinCode) + ", AL " + std::to_string(code);
    const ValuePlace place{file, where};
    // A column of the input file: a whole number (one beyond the file's
    // columns reads as missing).
    const auto column = [&] {
        return CheckedWhole<int>(context.log, err::kAbstractionMode, place, "column", entry.NumberOrZero(),
                                 ValueDomain::WholeNumber());
    };
    const auto thresholdLaw = [&] {
        // A negative value would hand the river water nobody abstracted.
        const ValueDomain amount = ValueDomain::NotNegative();
        threshold = CheckedValue(context.log, err::kAbstractionMode, place, "threshold", entry.NumberOrZero(), amount);
        factor = CheckedValue(context.log, err::kAbstractionMode, place, "fraction", entry.NumberOrZero(), amount);
        maximum = CheckedValue(context.log, err::kAbstractionMode, place, "maximum", entry.NumberOrZero(), amount);
        // The unit word comes behind the three numbers, so the conversion has to wait until here.
        // The factor is a share without a unit and stays as read.
        if (InM3s(entry.Word())) {
            threshold = M3sToMm(threshold);
            maximum = M3sToMm(maximum);
        }
    };
    if (word == "intern") {
        mode = AbstractionMode::Internal;
        thresholdLaw();
    } else if (word == "extern") {
        mode = AbstractionMode::External;
        outputFileName = entry.Word();
        thresholdLaw();
    } else if (word == "from_file") {
        mode = AbstractionMode::FromFile;
        // Other words may stand before an "=", so the reads hop from sign to sign: the first leads
        // to the file, the second to the column, the third to the output file.
        entry.Find("input_file");
        entry.Find("=");
        inputFileName = entry.Word();
        entry.Find("=");
        inputColumn = column();
        entry.Find("=");
        outputFileName = entry.Word();
    } else if (word == "intern_with_rule") {
        mode = AbstractionMode::InternalWithRule;
    } else if (word == "extern_with_rule") {
        mode = AbstractionMode::ExternalWithRule;
        outputFileName = entry.Word();
    } else if (word == "intern_with_rule_from_reservoir") {
        mode = AbstractionMode::InternalWithRuleFromReservoir;
    } else if (word == "intern_from_file_from_reservoir") {
        mode = AbstractionMode::InternalFromFileFromReservoir;
        entry.Find("externalAbstractionFile");
        entry.Find("=");
        inputFileName = entry.Word();
        inputColumn = column();
        // The list is optional: a missing key word or brace ends the chain and leaves `replaced`
        // empty. Reading stops at the first text that is no number, so "{ 0 12 }" gives 0 and 12.
        if (entry.Find("replaced_Abstractions") && entry.Find("=") && entry.Find("{")) {
            for (double replacedCode = 0.0; entry.Number(replacedCode);) {
                replaced.push_back(CheckedWhole<int>(context.log, err::kAbstractionMode, place, "replaced_Abstractions",
                                                     replacedCode, ValueDomain::WholeNumber()));
            }
        }
    } else {
        fatal(context.log, err::kAbstractionMode, "the modus \"", word, "\" is not supported for abstraction ", code);
    }
    // OpenInput also places the table on the row of `start`, so a file without that date is
    // reported here and not in the first routing step.
    if (mode == AbstractionMode::FromFile || mode == AbstractionMode::InternalFromFileFromReservoir) OpenInput(start);
    if (WritesRows()) CreateOutput();
    return mode;
}

void AL_class::ReadRules(ControlFile& file)
{
    if (mode != AbstractionMode::InternalWithRule && mode != AbstractionMode::ExternalWithRule &&
        mode != AbstractionMode::InternalWithRuleFromReservoir) {
        return;
    }
    const std::string header = "[abstraction_rule_abstraction_" + std::to_string(code) + "]";
    rules = ReadRuleSection(file, header, reservoir::RuleOwner::Abstraction, context.log).table;
}

// Does not ask whether the rule operates at the given time, unlike EvaluateRules, and returns mm
// per routing step where that one returns m3/s.
double AL_class::SeasonalTableFlow(const std::vector<double>* flows, int callMonth, int callDay, double driving) const
{
    // Paired with an inflow whose stretch has tributaries: the water
    // entering there counts against the cap.
    double reference = -1.0;
    // The reference stays at -1, no cap, without a list, a paired inflow or a tributary. Position
    // 0 counts as none, and the size test keeps the index inside the list.
    if (flows != nullptr && inflowPosition > 0 && inflowTributaryPosition > 0 &&
        static_cast<std::size_t>(inflowTributaryPosition) < flows->size()) {
        reference = routing::MmToM3s((*flows)[static_cast<std::size_t>(inflowTributaryPosition)], inflowArea,
                                     context.stepMinutes);
    }
    return M3sToMm(reservoir::AbstractionRuleFlow(rules, callMonth, callDay, driving, reference));
}

double AL_class::EvaluateRules(const std::vector<std::vector<double>>* lines, int callYear, int callMonth,
                               int callDay, int callHour, int callMinute, double driving, double hourShift,
                               bool subHourly) const
{
    // A month below 1 is no date to look up and an empty table has no column to choose, so both
    // end before RuleColumn.
    if (callMonth < 1 || rules.days.empty()) return 0.0;
    const reservoir::ColumnWeight cw = reservoir::RuleColumn(rules, reservoir::DayOfYear(callMonth, callDay));
    if (!reservoir::Operates(rules, cw.column, reservoir::RuleOwner::Abstraction, callYear, callMonth, callDay,
                             callHour, callMinute, hourShift, subHourly)) {
        return 0.0;
    }
    // The water entering the paired inflow's stretch: the first element of
    // its tributary's delay line; a position without a line caps nothing.
    double reference = -1.0;
    if (lines != nullptr && inflowPosition > 0 && inflowTributaryPosition > 0 &&
        static_cast<std::size_t>(inflowTributaryPosition) < lines->size() &&
        (*lines)[static_cast<std::size_t>(inflowTributaryPosition)].size() > 1) {
        reference = routing::MmToM3s((*lines)[static_cast<std::size_t>(inflowTributaryPosition)][1], inflowArea,
                                     context.stepMinutes);
    }
    return reservoir::AbstractionRuleFlow(rules, callMonth, callDay, driving, reference);
}

double AL_class::InputValue() const
{
    if (!input || input->State() == TimeSeriesTable::kPastLastRow) return kNoOverride;
    return input->GetValue(inputColumn - 1);
}

void AL_class::AdvanceInput()
{
    if (input) input->NextRow();
}

void AL_class::OpenInput(const ModelDate& start)
{
    input = std::make_unique<TimeSeriesTable>();
    int state = TimeSeriesTable::kReadError;
    // A ModelError becomes a state here, so that it leads to the same message as a file that
    // cannot be opened.
    try {
        state = input->Open(inputFileName, kInputBufferBytes);
    } catch (const ModelError&) {
        state = TimeSeriesTable::kReadError;
    }
    if (state == TimeSeriesTable::kCannotOpen || state == TimeSeriesTable::kReadError ||
        state == TimeSeriesTable::kNotOpened) {
        fatal(context.log, err::kRoutingFileOpen, "error opening ", inputFileName, " for abstraction ", code);
    }
    // Leaves the table on the start row, so the first value read belongs to the first routing
    // step. The date is compared down to the minute: rows at full hours do not match a start at
    // 10:30.
    for (;;) {
        int y = 0, mo = 0, d = 0, h = 0, mi = 0;
        if (input->GetRowDate(y, mo, d, h, mi)) {
            // Short years count from 1900: 95 becomes 1995.
            if (y < 1000) y += 1900;
            if (ModelDate{y, mo, d, h, mi} == start) return;
        }
        input->NextRow();
        if (input->State() == TimeSeriesTable::kPastLastRow || input->State() == TimeSeriesTable::kReadError) {
            fatal(context.log, err::kRoutingFileSearch, "starting date ", start.day, ".", start.month, ".", start.year, ", ",
                  start.hour, ". h in ", inputFileName, " not found.");
        }
    }
}

std::string AL_class::ColumnLine() const
{
    std::string line = context.stepMinutes > 0.0 && subHourly ? "YY\tMM\tDD\tHH\tmm\tm^3/s" : "YY\tMM\tDD\tHH\tm^3/s";
    for (int t = 1; t <= context.tracerCount; ++t) line += "\t" + context.tracerNames[static_cast<std::size_t>(t)];
    return line + "\n";
}

void AL_class::CreateOutput()
{
    PrependDirectory(context.outputDirectory, outputFileName);
    // The header only waits here; while it is not empty, FlushOutput knows that the file has still
    // to be started.
    pendingHeader = ColumnLine() + "abstraction_" + std::to_string(code) + "\n" + ColumnLine();
    if (!CanWrite(outputFileName)) {
        fatal(context.log, err::kRoutingFileOpen, "error opening ", outputFileName, " for abstraction ", code);
    }
    // With 2 tracers a row counts (2 + 1) * 8 + 40 = 64 bytes, so 2097152 / 64 = 32768 rows fit. A
    // row larger than the buffer still gets a capacity of 1, since AppendOutputRow drops rows at
    // 0.
    const int rowBytes = (context.tracerCount + 1) * 8 + kRowOverheadBytes;
    rowCapacity = rowBytes > kOutputBufferBytes ? 1 : kOutputBufferBytes / rowBytes;
    valuesPerRow = context.tracerCount + kRowDateValues;
    // The buffer grows with the rows it holds: a short run touches only the
    // memory of its own rows.
    rows.clear();
    rowsBuffered = 0;
}

double AL_class::CalcAbstraction(double& total, double flow, int callYear, int callMonth, int callDay, int callHour,
                                 const std::vector<double>* flows)
{
    year = callYear;
    month = callMonth;
    day = callDay;
    hour = callHour;
    double amount = 0.0;
    switch (mode) {
    case AbstractionMode::Internal:
    case AbstractionMode::External:
        // Take flow 10, threshold 4, factor 0.5 and maximum 5. With total 0, d = (10 - 4) * 0.5 =
        // 3 leaves 7 and is taken whole. With total 5, the same d would leave 2, below the
        // threshold, so it is cut to 10 - 5 - 4 = 1.
        if (flow - total >= threshold) {
            double d = (flow - threshold) * factor;
            if (flow - total - d < threshold) d = flow - total - threshold;
            amount = std::min(maximum, std::max(0.0, d));
        }
        break;
    case AbstractionMode::FromFile: {
        // Past the series' end nothing is taken.
        const bool row = input && input->State() != TimeSeriesTable::kPastLastRow;
        double value = row ? input->GetValue(inputColumn - 1) : 0.0;
        if (value <= kMissingBelow) value = 0.0;
        // The negated test lets a NaN fail as well. -9999 has become 0 above, while -5 ends here.
        // Without a table the value is 0, so `input` is not null inside.
        if (!(value >= 0.0) || !std::isfinite(value)) {
            int y = 0, mo = 0, d = 0, h = 0, mi = 0;
            input->GetRowDate(y, mo, d, h, mi);
            fatal(context.log, err::kAbstractionMode, "abstraction ", code, " reads ", value, " m3/s from column ",
                  inputColumn, " of ", inputFileName, " in the row ", y, " ", mo, " ", d, " ", h,
                  " (must be 0 or above and finite; -9999 marks a missing value)");
        }
        amount = std::min(flow - total, M3sToMm(value));
        // A year of 0 keeps the row, so the initialisation passes reuse one value and the series
        // starts moving with the first dated step.
        if (year > 0 && input) input->NextRow();
        break;
    }
    case AbstractionMode::InternalWithRule:
    case AbstractionMode::ExternalWithRule:
        // The whole flow drives the rule, but the amount is limited to what the earlier
        // abstractions left of it.
        amount = std::min(flow - total, SeasonalTableFlow(flows, month, day, MmToM3s(flow)));
        break;
    default:
        break;
    }
    total += amount;
    return amount;
}

void AL_class::AppendOutputRow(int rowYear, int rowMonth, int rowDay, int rowHour, int rowMinute, double discharge,
                               const double* tracers)
{
    if (!WritesRows() || rowCapacity <= 0) return;
    // The flush sets rowsBuffered back to 0, so the new row goes to the front of the buffer.
    if (rowsBuffered >= rowCapacity) FlushOutput(1);
    const std::size_t start = static_cast<std::size_t>(rowsBuffered) * static_cast<std::size_t>(valuesPerRow);
    const std::size_t end = start + static_cast<std::size_t>(valuesPerRow);
    if (rows.size() < end) rows.resize(end);
    double* row = rows.data() + start;
    row[0] = rowYear;
    row[1] = rowMonth;
    row[2] = rowDay;
    row[3] = rowHour;
    row[4] = subHourly ? rowMinute : 0;
    row[5] = discharge;
    // Tracers count from 1: tracer 1 lands in row[6], right behind the amount.
    for (int t = 1; t <= context.tracerCount; ++t) row[5 + t] = tracers != nullptr ? tracers[t] : 0.0;
    ++rowsBuffered;
}

void AL_class::FlushOutput(int flag)
{
    // A header still waiting is reason enough to go on, so a run without rows gets a file with its
    // header.
    if (!WritesRows() || flag <= 0 || (rowsBuffered <= 0 && pendingHeader.empty())) return;
    SigintGuard guard;
    if (context.log != nullptr && rowsBuffered > 0) {
        *context.log << "flushing to disk: " << outputFileName << " (" << kOutputBufferBytes << " buffersize)"
                     << kEndEntry;
    }
    // "w" replaces an older file of that name when the header goes out; after that "a+" adds rows
    // behind those written before, which another "w" would discard.
    CFile file = OpenCFile(outputFileName, pendingHeader.empty() ? "a+" : "w");
    if (!file) {
        fatal(context.log, err::kAbstractionAppend, "error opening ", outputFileName, " for appending the rows of abstraction ",
              code);
    }
    std::string text = std::move(pendingHeader);
    // The content of a moved-from string is unspecified, so it is cleared explicitly: the next
    // call chooses the open mode by its being empty.
    pendingHeader.clear();
    for (int r = 0; r < rowsBuffered; ++r) {
        const double* row = rows.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(valuesPerRow);
        AppendFormat(text, "%2.0lf\t%2.0lf\t%2.0lf\t%2.0lf", row[0], row[1], row[2], row[3]);
        if (subHourly) AppendFormat(text, "\t%2.0lf", row[4]);
        for (int v = 5; v < valuesPerRow; ++v) AppendFormat(text, "\t%lg", row[v]);
        text += "\n";
    }
    std::fwrite(text.data(), 1, text.size(), file.get());
    rowsBuffered = 0;
}

// Until this is called the position is -1, which the rule methods take as no pairing and so no
// cap.
void AL_class::ConnectInternalInflow(int position, int tributaryPosition, double area, double areaFactor)
{
    inflowPosition = position;
    inflowTributaryPosition = tributaryPosition;
    inflowArea = area;
    inflowAreaFactor = areaFactor;
}

void AL_class::RescaleArea(double controlArea, double gridArea)
{
    // Keeps the volume the limits stand for: 2 mm on 100 km2 and 2.5 mm on 80 km2 are both 200000
    // m3.
    if (gridArea > 0.0) {
        threshold *= controlArea / gridArea;
        maximum *= controlArea / gridArea;
    }
    context.area = gridArea;
}
