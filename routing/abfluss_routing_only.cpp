#include "routing/abfluss.h"

#include <cmath>
#include <cstdio>

#include "frame/checked_name_code.h"
#include "frame/control_file.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/model_error.h"
#include "frame/string_helpers.h"
#include "routing/routed_runoff.h"

// Routing-only mode routes again the runoff a former run handed its
// channels (FindRoutingOnlyInput: the run's record, else the total-runoff
// statistics of surface routing or of the unsaturated zone), output
// directory in front, positioned at the model's start date ("INFO: looking
// for starting date in <file>", a "." per new month); the model's dates are
// the rows' dates (GetRoutingOnlyDate), the run ends with the file or at the
// model's end date (RoutingOnlyEndReached) and every step reads the next
// row. The record's row before the start date feeds the start-up passes.

namespace {

// [bytes] buffer of the routing-only input.
constexpr int64_t kRoutingOnlyBufferBytes = 1000000;
// Lines between "[unsatzon_model]" and the entry of its runoff statistics.
constexpr int kQgStatisticsLine = 21;
// Surface routing's section and the line of its total-runoff statistics.
constexpr const char* kSurfaceRoutingSection = modulename::kSurfaceRouting;
constexpr int kSurfaceTotalLine = 7;
// A statistics code of this or less writes no file.
constexpr int kStatisticsOff = 1000;

}  // namespace

std::string abflussmodellklasse::RoutingOnlyDateText(const char* format, const ModelDate& date) const
{
    char text[128];
    std::snprintf(text, sizeof text, format, static_cast<long long>(date.year), static_cast<long long>(date.month),
                  static_cast<long long>(date.day), static_cast<long long>(date.hour),
                  static_cast<long long>(date.minute));
    return text;
}

void abflussmodellklasse::InitRoutingOnlyMode()
{
    const auto tracers = static_cast<std::size_t>(tracerCount) + 1;
    if (fileRunoff != nullptr) {
        runoff = fileRunoff->Rows(SubbasinRunoff::kTotal);
    } else {
        ownRunoff.assign(tracers, std::vector<double>(static_cast<std::size_t>(zoneCount) + 1, 0.0));
        ownRunoffRows.clear();
        for (std::vector<double>& row : ownRunoff) ownRunoffRows.push_back(row.data());
        runoff = ownRunoffRows.data();
    }

    const bool recorded = FindRoutingOnlyInput();

    const std::string& name = routingOnlyFileName;
    routingOnlyTable = std::make_unique<TimeSeriesTable>();
    const int state = routingOnlyTable->Open(name, kRoutingOnlyBufferBytes);
    if (state == TimeSeriesTable::kCannotOpen || state == TimeSeriesTable::kReadError) {
        fatalWithPrefix(*log, "ERROR: ", err::kRoutingOnlyInput, "error opening ", name,
                        "\nseparate routing with -mode:routing can only be done with valid input data as result of a "
                        "former model run (total runoff for each subbasin)!");
    }
    *log << "INFO: looking for starting date in " << name;
    if (routingOnlyTable->ValueColumns() != zoneCount + 1) {
        *log << kEndEntry;
        fatalWithPrefix(*log, "ERROR: ", err::kRoutingOnlyColumns, "error: number of expected columns in ", name,
                        " doesn't match the number of subbasins defined in the control file!");
    }

    // The row of the model's start date, from before the first row.
    TimeSeriesTable& table = *routingOnlyTable;
    table.SetRow(-1);
    ModelDate row;
    ModelDate before;  // the row before, and its runoff (a record's start row)
    std::vector<double> beforeRunoff(static_cast<std::size_t>(zoneCount) + 1, 0.0);
    bool found = false;
    int64_t previousDay = 0;
    for (;;) {
        if (recorded && table.State() != TimeSeriesTable::kPastLastRow && table.Cursor() >= 0) {
            before = row;
            for (int i = 1; i <= zoneCount; ++i) beforeRunoff[static_cast<std::size_t>(i)] = table.GetValue(i - 1);
        }
        table.NextRow();
        if (table.State() == TimeSeriesTable::kPastLastRow) {
            ++routingOnlyPastEnd;
            break;
        }
        int y = 0, mo = 0, d = 0, h = 0, mi = 0;
        table.GetRowDate(y, mo, d, h, mi);
        row = {y < 1000 ? y + 1900 : y, mo, d, h, mi};
        if (row.day < previousDay) *log << ".";
        previousDay = row.day;
        if (row == ModelDate{startDate.year, startDate.month, startDate.day, startDate.hour, startDate.minute}) {
            found = true;
            break;
        }
    }
    *log << kEndEntry;
    if (!found) {
        fatalWithPrefix(*log, "ERROR: ", err::kRoutingOnlyStart, "error looking for start date ",
                        RoutingOnlyDateText("%04lld-%02lld-%02lld %02lld:%02lld", startDate),
                        " (run into error at actual position: ",
                        RoutingOnlyDateText("%02lld-%02lld-%02lld %02lld:%02lld", row), ") in ", name);
    }
    TakeRoutingOnlyRow(false);
    // A record of a full run holds the runoff of its start-up passes in the
    // row before its first step: the passes route it, the first step the
    // start row.
    const ModelDate first = routingOnlyRowDate;
    if (recorded && before == DateMinutesBefore(first, construction.soilTimeStep)) {
        const std::string beforeText = RoutingOnlyDateText("%04lld-%02lld-%02lld %02lld:%02lld", before);
        routingOnlyFirstRow.assign(static_cast<std::size_t>(zoneCount) + 1, 0.0);
        for (int i = 1; i <= zoneCount; ++i) {
            const auto s = static_cast<std::size_t>(i);
            CheckRoutingOnlyValue(beforeRunoff[s], i, beforeText);
            routingOnlyFirstRow[s] = runoff[0][i];
            runoff[0][i] = beforeRunoff[s];
        }
    }
}

// The runoff the former run handed its channels: its own record when it
// wrote one (out/routed_runoff.txt), else the total-runoff statistics of
// the model that handed it: surface routing's when that is on, else the
// unsaturated zone's (the 21st line after its section, by position).
bool abflussmodellklasse::FindRoutingOnlyInput()
{
    std::string record = RoutedRunoffFile::kFileName;
    PrependDirectory(outputDirectory, record);
    if (CFile probe = OpenCFile(record, "rt"); probe) {
        routingOnlyFileName = record;
        return true;
    }

    ControlFile file;
    if (!file.TryOpen(controlFileName)) {
        fatal(log, err::kControlFileOpen, "error opening ", controlFileName, " (in initialize routingmode)");
    }
    int code = 0;
    std::string rest;
    std::string skipped;
    int surfaceSwitch = 0;
    if (file.SeekSection(log, std::string("[") + kSurfaceRoutingSection + "]", SectionLookup::Optional)) {
        file.ReadChecked(log, surfaceSwitch, ValueDomain::WholeNumber(), "flow control parameter in ",
                         kSurfaceRoutingSection, rest);
    }
    if (surfaceSwitch > 0) {
        for (int i = 2; i < kSurfaceTotalLine; ++i) file.ReadLine(skipped);
        ReadNameAndCode(file, log, routingOnlyFileName, code, ValueDomain::WholeNumber(), "total runoff in ",
                        kSurfaceRoutingSection, rest);
    } else {
        file.SeekSection(log, "[unsatzon_model]", SectionLookup::Required);
        for (int i = 1; i < kQgStatisticsLine; ++i) file.ReadLine(skipped);
        ReadNameAndCode(file, log, routingOnlyFileName, code, ValueDomain::WholeNumber(), "name of the Qgstatfiles in ",
                        modulename::kUnsaturatedZone, rest);
    }
    PrependDirectory(outputDirectory, routingOnlyFileName);
    if (!file.TryClose()) {
        fatal(log, err::kControlFileClose, "control file \"", controlFileName,
              "\" cannot be closed (in initialize routingmode)");
    }
    // With surface routing on, the soil's total runoff holds the direct
    // runoff surface routing takes: only surface routing's total is what
    // the channels got.
    if (surfaceSwitch > 0 && code <= kStatisticsOff) {
        fatalWithPrefix(*log, "ERROR: ", err::kRoutingOnlyInput, "-mode:routing needs ", routingOnlyFileName,
                        ", the total runoff of surface routing (line ", kSurfaceTotalLine, " after \"[",
                        kSurfaceRoutingSection, "]\"), which a run writes only with a statistics code above ",
                        kStatisticsOff, " (here ", code, "), or the runoff ", record,
                        " that a full run routed");
    }
    return false;
}

void abflussmodellklasse::TakeRoutingOnlyRow(bool follows)
{
    const TimeSeriesTable& table = *routingOnlyTable;
    const std::string& name = routingOnlyFileName;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    table.GetRowDate(y, mo, d, h, mi);
    if (y < 1000) y += 1900;
    const ModelDate row{y, mo, d, h, mi};
    const std::string rowText = RoutingOnlyDateText("%04lld-%02lld-%02lld %02lld:%02lld", row);
    // Each row is routed as the step of its date: a row out of order, twice
    // or missing would route the runoff at the wrong time.
    const int64_t seconds = UtcSeconds(y, mo, d, h) + 60 * static_cast<int64_t>(mi);
    const int64_t step = 60 * static_cast<int64_t>(construction.soilTimeStep);
    if (follows && seconds - routingOnlyRowSeconds != step) {
        fatalWithPrefix(*log, "ERROR: ", err::kRoutingOnlyRowDate, "the row of ", rowText, " in ", name,
                        " follows the row of ",
                        RoutingOnlyDateText("%04lld-%02lld-%02lld %02lld:%02lld", routingOnlyRowDate),
                        " instead of lying one model time step of ", construction.soilTimeStep,
                        " minutes after it (-mode:routing routes the rows as consecutive steps)");
    }
    routingOnlyRowDate = row;
    routingOnlyRowSeconds = seconds;
    for (int i = 1; i <= zoneCount; ++i) {
        const double value = table.GetValue(i - 1);
        CheckRoutingOnlyValue(value, i, rowText);
        runoff[0][i] = value;
    }
}

void abflussmodellklasse::CheckRoutingOnlyValue(double value, int column, const std::string& rowText) const
{
    const std::string& name = routingOnlyFileName;
    if (!std::isfinite(value)) {
        fatalWithPrefix(*log, "ERROR: ", err::kRoutingOnlyValue, "the row of ", rowText, " in ", name,
                        " holds the runoff ", value, " in value column ", column,
                        "; -mode:routing routes finite values only");
    }
    // A negative runoff would take water out of the channels.
    if (value < 0.0) {
        fatalWithPrefix(*log, "ERROR: ", err::kRoutingOnlyValue, "the row of ", rowText, " in ", name,
                        " holds the runoff ", value, " in value column ", column,
                        "; -mode:routing routes runoff of 0 or more only");
    }
}

void abflussmodellklasse::ReadRoutingOnlyRow()
{
    if (!routingOnlyTable) return;
    routingOnlyTable->NextRow();
    if (routingOnlyTable->State() == TimeSeriesTable::kPastLastRow) {
        ++routingOnlyPastEnd;
        return;
    }
    // After the end of the run the next row is never routed.
    if (routingOnlyEnded) return;
    TakeRoutingOnlyRow(true);
}

bool abflussmodellklasse::RoutingOnlyEndReached()
{
    routingOnlyEnded = RoutingOnlyEndTest();
    return routingOnlyEnded;
}

bool abflussmodellklasse::RoutingOnlyEndTest() const
{
    if (!routingOnlyTable) return true;
    const TimeSeriesTable& table = *routingOnlyTable;
    if (table.State() > TimeSeriesTable::kMoreRows && table.Cursor() >= table.RowsInBuffer() - 1) return true;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    table.GetRowDate(y, mo, d, h, mi);
    return ModelDate{y, mo, d, h, mi} == ModelDate{endDate.year, endDate.month, endDate.day, endDate.hour,
                                                    endDate.minute};
}

void abflussmodellklasse::GetRoutingOnlyDate(int64_t& minute, int64_t& hour, int64_t& day, int64_t& month,
                                             int64_t& year)
{
    minute = hour = day = month = year = kNoDate;
    if (!routingOnlyTable) return;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    routingOnlyTable->GetRowDate(y, mo, d, h, mi);
    year = y;
    month = mo;
    day = d;
    hour = h;
    minute = mi;
}

void abflussmodellklasse::RecordRoutedRunoff(const ModelDate& step)
{
    if (!IsActive() || routingOnly || input.empty() || zoneRecords == nullptr) return;
    if (!routedRunoff.IsOpen()) {
        std::string path = RoutedRunoffFile::kFileName;
        PrependDirectory(outputDirectory, path);
        routedRunoff.Open(log, path, zoneRecords, zoneCount, construction.soilTimeStep);
    }
    routedRunoff.Write(step, runoff[0]);
}
