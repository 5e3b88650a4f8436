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

// Routing-only mode reads the total-runoff statistics of a former run: the
// file named on the 21st line after "[unsatzon_model]", output directory in
// front, positioned at the model's start date ("INFO: looking for starting
// date in <file>", a "." per new month); the model's dates are the rows'
// dates (GetRoutingOnlyDate), the run ends with the file or at the model's
// end date (RoutingOnlyEndReached) and every step reads the next row.

namespace {

// [bytes] buffer of the routing-only input.
constexpr int64_t kRoutingOnlyBufferBytes = 1000000;
// Lines between "[unsatzon_model]" and the entry of its runoff statistics.
constexpr int kQgStatisticsLine = 21;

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

    // The name of the unsaturated zone's runoff statistics, by its place.
    ControlFile file;
    if (!file.TryOpen(controlFileName)) {
        fatal(log, err::kControlFileOpen, "error opening ", controlFileName, " (in initialize routingmode)");
    }
    file.SeekSection(log, "[unsatzon_model]", SectionLookup::Required);
    std::string skipped;
    for (int i = 1; i < kQgStatisticsLine; ++i) file.ReadLine(skipped);
    int code = 0;
    std::string rest;
    ReadNameAndCode(file, log, routingOnlyFileName, code, ValueDomain::WholeNumber(), "name of the Qgstatfiles in ",
                    modulename::kUnsaturatedZone, rest);
    PrependDirectory(outputDirectory, routingOnlyFileName);
    if (!file.TryClose()) {
        fatal(log, err::kControlFileClose, "control file \"", controlFileName,
              "\" cannot be closed (in initialize routingmode)");
    }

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
    bool found = false;
    int64_t previousDay = 0;
    for (;;) {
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
        if (!std::isfinite(value)) {
            fatalWithPrefix(*log, "ERROR: ", err::kRoutingOnlyValue, "the row of ", rowText, " in ", name,
                            " holds the runoff ", value, " in value column ", i,
                            "; -mode:routing routes finite values only");
        }
        // A negative runoff would take water out of the channels.
        if (value < 0.0) {
            fatalWithPrefix(*log, "ERROR: ", err::kRoutingOnlyValue, "the row of ", rowText, " in ", name,
                            " holds the runoff ", value, " in value column ", i,
                            "; -mode:routing routes runoff of 0 or more only");
        }
        runoff[0][i] = value;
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
