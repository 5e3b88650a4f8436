/*
 * Gives each external inflow a time-series table and feeds its rows into the flow arrays, one row
 * per routing step. Opening leaves the table on the row of the start date; every later read
 * expects the current row to carry the requested instant, uses it and then advances. Value 0 of a
 * row is the discharge, the following ones are tracers. Both paths pass the row through the same
 * check, and both turn missing marks into 0.
 */
#include "routing/routingclass.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "frame/model_settings.h"
#include "frame/string_helpers.h"

// The inflows of a stretch ("ZL"): a constant, an abstraction elsewhere or a
// time-series file read one row per routing step.

namespace {

// Inflow file values at or below this are missing and count 0.
constexpr double kInflowMissingBelow = -9998.0;
// [bytes] buffer of an inflow file.
constexpr int64_t kInflowBufferBytes = 100000;
// Date columns that an inflow entry's column counts.
constexpr int kInflowDateColumns = 4;

// NaN compares false here and passes through unchanged, so the finite test in CheckInflowRow still
// sees it.
double InflowValue(double value) { return value <= kInflowMissingBelow ? 0.0 : value; }

// [s since 1970] of a date whose hour may be 24.
int64_t Instant(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute)
{
    // Minutes are added outside UtcSeconds, so hour 24 with minute 30 lands 30 minutes into the
    // next day.
    return UtcSeconds(year, month, day, hour) + 60 * minute;
}

}  // namespace

void routingclass::OpenInflowFile(int number, int code, InflowMode mode, double constant, const std::string& fileName,
                                  int startRow, int column)
{
    // Channel numbers run through tributaries, then tributary sums, then inflows: with 3 and 1 of
    // the former, number 6 is inflow 2. ReadInflowValues reverses this with first + i.
    const int i = number - setup.tributaries - setup.tributarySums;
    InflowRecord& inflow = inflows.at(static_cast<std::size_t>(i));
    inflow.code = code;
    inflow.mode = mode;
    // Slot 0 holds the discharge, slots 1 to tracerCount the tracers; a constant inflow therefore
    // starts with all tracers at 0.
    inflow.startValues.assign(static_cast<std::size_t>(setup.tracerCount) + 1, 0.0);
    inflow.startValues[0] = mode == InflowMode::Constant ? constant : 0.0;
    if (mode != InflowMode::External) return;

    inflow.fileName = fileName;
    inflow.startRow = startRow;
    inflow.column = column;
    inflow.table = std::make_unique<TimeSeriesTable>();
    TimeSeriesTable& table = *inflow.table;
    int state = TimeSeriesTable::kReadError;
    try {
        state = table.Reopen(fileName, 0, kInflowBufferBytes);
    } catch (const ModelError&) {
        // An exception ends as an ordinary state, so the message below names the inflow for either
        // kind of failure.
        state = TimeSeriesTable::kReadError;
    }
    if (state == TimeSeriesTable::kCannotOpen || state == TimeSeriesTable::kReadError ||
        state == TimeSeriesTable::kNotOpened) {
        fatal(setup.log, err::kRoutingFileOpen, "error opening ", fileName, " for inflow ", i);
    }
    // To the start row, then row by row to the start date.
    int64_t row = table.Cursor();
    while (row < startRow - 1) {
        table.NextRow();
        if (table.State() == TimeSeriesTable::kPastLastRow || table.State() == TimeSeriesTable::kReadError) {
            fatal(setup.log, err::kRoutingFileSearch, "error searching in ", fileName, " for row ", startRow,
                  "\nactual reached row: ", row + 1);
        }
        ++row;
    }
    const ModelDate& start = setup.start;
    // Offsets the NextRow at the head of the loop, so that the row just reached is itself tested
    // for the start date.
    table.MoveRow(-1);
    for (;;) {
        table.NextRow();
        if (table.State() == TimeSeriesTable::kPastLastRow || table.State() == TimeSeriesTable::kReadError) {
            fatal(setup.log, err::kRoutingFileSearch, "starting date ", start.day, ".", start.month, ".", start.year, ", ",
                  start.hour, ":", start.minute, " h in ", fileName, " not found (search started at row ", startRow,
                  ")");
        }
        int y = 0, mo = 0, d = 0, h = 0, mi = 0;
        // Rows without a date are passed over, not treated as an error.
        if (!table.GetRowDate(y, mo, d, h, mi)) continue;
        // Short years count from 1900: 95 becomes 1995 and 101 becomes 2001. ReadInflowValues
        // applies the same rule, or the two date comparisons would disagree.
        if (y <= 999) y += 1900;
        if (Instant(y, mo, d, h, mi) == Instant(start.year, start.month, start.day, start.hour, start.minute)) break;
    }
    // With column 5 and 2 tracers, 5 + 2 - 4 = 3 value columns are needed: the discharge and both
    // tracers.
    if (table.ValueColumns() < column + setup.tracerCount - kInflowDateColumns) {
        fatal(setup.log, err::kRoutingFileSearch, "there is not the required number of columns in ", fileName,
              " for reading ZL[", i, "] and the follwoing ", setup.tracerCount, " tracer values starting from column ",
              column);
    }
    for (int tr = 0; tr <= setup.tracerCount; ++tr) {
        inflow.startValues[static_cast<std::size_t>(tr)] = InflowValue(table.GetValue(tr));
    }
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    table.GetRowDate(y, mo, d, h, mi);
    CheckInflowRow(inflow, y, mo, d, h);
}

void routingclass::CheckInflowRow(const InflowRecord& inflow, int year, int month, int day, int hour) const
{
    // A discharge below 0 (other than the missing-value mark) would take
    // water out of the river, a value that is no number would spread NaN.
    const TimeSeriesTable& table = *inflow.table;
    for (int column = 0; column <= setup.tracerCount; ++column) {
        const double value = InflowValue(table.GetValue(column));
        // Missing marks are already 0 here and pass. A discharge of -0.5 stops the run, while a
        // tracer may be negative as long as it is finite.
        if (std::isfinite(value) && (column > 0 || value >= 0.0)) continue;
        fatal(setup.log, err::kRoutingInflow, "inflow ", inflow.code, " (TG ", setup.code, ") reads ", value,
              column == 0 ? " m3/s" : "", " from value column ", column + 1, " of ", inflow.fileName, " in the row ",
              year, " ", month, " ", day, " ", hour,
              column == 0 ? " (a discharge must be 0 or above and finite; -9999 marks a missing value)"
                          : " (must be a finite number)");
    }
}

void routingclass::ReadInflowValues(int year, int month, int day, int hour, int minute)
{
    // Without an input array no table advances either.
    if (flows.input == nullptr) return;
    auto& input = *flows.input;
    const int first = setup.tributaries + setup.tributarySums;
    for (std::size_t i = 1; i < inflows.size(); ++i) {
        InflowRecord& inflow = inflows[i];
        if (inflow.mode != InflowMode::External || !inflow.table) continue;
        TimeSeriesTable& table = *inflow.table;
        // The NextRow closing the previous call may have run past the end; that only matters once
        // another step needs a row.
        if (table.State() == TimeSeriesTable::kPastLastRow || table.State() == TimeSeriesTable::kReadError) {
            fatal(setup.log, err::kInflowFileEnded, "error reading from ", inflow.fileName,
                  " (or from its buffer) for inflow ", inflow.code, "\nreached end of file!");
        }
        int y = 0, mo = 0, d = 0, h = 0, mi = 0;
        table.GetRowDate(y, mo, d, h, mi);
        if (y <= 999) y += 1900;
        // Compared as instants: a row stamped 24:00 is 0:00 of the next day.
        if (Instant(y, mo, d, h, mi) != Instant(year, month, day, hour, minute)) {
            fatal(setup.log, err::kInflowFileDate, "error comparing dates in ", inflow.fileName, ":\n     read: ", y, ".",
                  mo, ".", d, ", ", h, ":", mi, " h,\nshould be: ", year, ".", month, ".", day, ", ", hour, ":",
                  minute, " h.\n");
        }
        const Channel& channel = channels[static_cast<std::size_t>(first) + i];
        // Inflows sit behind the subbasins in the flow arrays: with 10 subbasins, code 3 goes to
        // index 13.
        const auto p = static_cast<std::size_t>(setup.subbasinCount + inflow.code);
        CheckInflowRow(inflow, y, mo, d, h);
        // Only the discharge is converted, to mm over the channel's area; tracer values are stored
        // as read.
        input[0][p] = M3sToMm(InflowValue(table.GetValue(0)), channel.parameters.area);
        for (int tr = 1; tr <= setup.tracerCount; ++tr) {
            input[static_cast<std::size_t>(tr)][p] = InflowValue(table.GetValue(tr));
        }
        // Moves on for the next step, so a second call for the same instant would fail the date
        // comparison unless the file repeats that date.
        table.NextRow();
    }
}
