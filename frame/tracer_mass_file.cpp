/*
 * Rows and header are built as text in memory and reach the disk only in Flush. Create must come
 * first, since it sets the path, the header and the minute setting that AppendRow follows. A
 * header still pending marks the first write, so the same string decides whether Flush starts the
 * file anew or appends to it.
 */
#include "frame/tracer_mass_file.h"

#include "frame/c_file.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "frame/signals.h"
#include "frame/string_helpers.h"

void TracerMassFile::Create(DiagStream* log, const std::optional<std::string>& directory,
                            const std::string& statistics, int number, const std::string& tracerName,
                            bool minuteColumn, const std::vector<std::string>& columns, const std::string& where)
{
    minutes = minuteColumn;
    // Only the last extension is cut: "chlq.txt" gives "chlq_mass.txt". A name without a dot is
    // kept whole, because substr then runs to the end.
    path = statistics.substr(0, statistics.rfind('.')) + "_mass.txt";
    PrependDirectory(directory, path);
    header = minutes ? "YY\tMM\tDD\tHH\tmm" : "YY\tMM\tDD\tHH";
    for (const std::string& column : columns) header += "\t" + column;
    header += "\ntracer mass [concentration x m3] of tracer " + std::to_string(number) + " (" + tracerName +
              ") in " + where + "\n";
    if (!CanWrite(path)) fatal(log, err::kStatisticOpen, "error opening ", path, " for the mass of tracer ", number);
}

void TracerMassFile::AppendRow(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                               const std::vector<double>& values)
{
    AppendFormat(rows, "%2lld\t%2lld\t%2lld\t%2lld", static_cast<long long>(year), static_cast<long long>(month),
                 static_cast<long long>(day), static_cast<long long>(hour));
    if (minutes) AppendFormat(rows, "\t%2lld", static_cast<long long>(minute));
    // Seventeen significant digits are enough to read the same double back.
    for (const double value : values) AppendFormat(rows, "\t%.17g", value);
    rows += '\n';
}

void TracerMassFile::Flush(DiagStream* log)
{
    if ((rows.empty() && header.empty()) || path.empty()) return;
    SigintGuard guard;
    CFile file = OpenCFile(path, header.empty() ? "a+" : "w");
    const std::string text = header + rows;
    if (!file || std::fwrite(text.data(), 1, text.size(), file.get()) != text.size()) {
        fatal(log, err::kStatisticOpen, "error opening ", path, " for appending its rows");
    }
    // Emptying the header switches later calls to appending, and emptying the rows keeps them from
    // being written twice.
    rows.clear();
    header.clear();
}
