/*
 * Writes a tab-separated table of runoff per subbasin, with an area-weighted total ending each
 * row. Opening stores the area shares, and their number then sets how many columns a row gets. The
 * start runoff is held in memory until the first step is written, since its date is counted back
 * from that step, so it has to be kept before then.
 */
#include "routing/routed_runoff.h"

#include <cstdio>

#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "frame/string_helpers.h"

void RoutedRunoffFile::KeepStart(const double* startRunoff, int subbasins)
{
    // Element 0 is copied too, so that the indices stay 1..n; the source needs subbasins + 1
    // values.
    start_.assign(startRunoff, startRunoff + subbasins + 1);
}

void RoutedRunoffFile::Open(DiagStream* log, const std::string& path, const ZoneRecord* zones, int subbasins,
                            int stepMinutes)
{
    file_ = OpenCFile(path, "wt");
    if (!file_) fatal(log, err::kStatisticOpen, "error opening \n", path);
    const auto n = static_cast<std::size_t>(subbasins);
    shares_.assign(n + 1, 0.0);
    std::string header = "YY\tMM\tDD\tHH\tmm";
    for (std::size_t i = 1; i <= n; ++i) AppendFormat(header, "\t\"%.0lf\"", zones[i].zoneCode);
    header += "\ttot_average\n";
    header += kNameText;
    header += "\n--\t--\t--\t--\t--";
    for (std::size_t i = 1; i <= n; ++i) {
        shares_[i] = zones[i].areaShare;
        AppendFormat(header, "\t%.7lf", shares_[i]);
    }
    header += "\t1.0000\n";
    std::fwrite(header.data(), 1, header.size(), file_.get());
    stepMinutes_ = stepMinutes;
}

void RoutedRunoffFile::Write(const ModelDate& step, const double* runoff)
{
    if (!file_) return;
    if (!start_.empty() && !startWritten_) {
        WriteRow(DateMinutesBefore(step, stepMinutes_), start_.data());
        startWritten_ = true;
    }
    WriteRow(step, runoff);
}

void RoutedRunoffFile::WriteRow(const ModelDate& date, const double* runoff)
{
    row_.clear();
    AppendFormat(row_, "%lld\t%2lld\t%2lld\t%2lld\t%2lld", static_cast<long long>(date.year),
                 static_cast<long long>(date.month), static_cast<long long>(date.day),
                 static_cast<long long>(date.hour), static_cast<long long>(date.minute));
    double total = 0.0;
    for (std::size_t i = 1; i < shares_.size(); ++i) {
        AppendFormat(row_, "\t%.17g", runoff[i]);
        // Shares 0.25 and 0.75 with runoffs 4 and 8 give 1 + 6 = 7.
        total += shares_[i] * runoff[i];
    }
    AppendFormat(row_, "\t%.17g\n", total);
    std::fwrite(row_.data(), 1, row_.size(), file_.get());
}

void RoutedRunoffFile::Flush()
{
    if (file_) std::fflush(file_.get());
}

ModelDate DateMinutesBefore(const ModelDate& date, int64_t minutes)
{
    ModelDate d = date;
    int64_t total = d.hour * 60 + d.minute - minutes;
    while (total < 0) {
        // 1 March 00:00 less 60 minutes gives -60, then 1380: the last day of February, 23:00.
        total += 1440;
        if (--d.day < 1) {
            if (--d.month < 1) {
                d.month = 12;
                --d.year;
            }
            // Month and year are already set back here, so the length is the earlier month's.
            d.day = DaysInMonth(d.year, d.month);
        }
    }
    // Reached with a negative `minutes`, which moves the date ahead.
    while (total >= 1440) {
        total -= 1440;
        if (++d.day > DaysInMonth(d.year, d.month)) {
            d.day = 1;
            if (++d.month > 12) {
                d.month = 1;
                ++d.year;
            }
        }
    }
    d.hour = total / 60;
    d.minute = total % 60;
    return d;
}
