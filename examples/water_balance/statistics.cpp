// water_balance: statistics files.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "examples/water_balance/balance.h"

namespace waterbalance {

// Turns the run's tab-separated statistics files into series of one value per zone and step, and
// makes sure that series can be combined by position. A StatisticLine holds a file's name and
// statistics code; LoadStatistic refuses codes that give no zone means of every step, builds the
// path and hands it to ReadSeries. The series keeps zones, shares, dates and values in file order,
// so column i means the same zone in two series only once CheckRows or CheckFits has passed for
// them.
StatisticLine ReadStatisticLine(SectionReader& s, const std::string& what)
{
    StatisticLine line;
    line.section = s.Name();
    line.what = what;
    line.name = s.Item("the statistics file of " + what);
    line.code = static_cast<int>(s.Number("the statistics code of " + what));
    return line;
}

// A statistics file; `average`: with the column "tot_average" after the
// zones. The routed discharge has none, and after its rows, from a line of
// "-", the goodness of fit.
Series ReadSeries(const fs::path& path, bool average)
{
    std::ifstream in(path);
    if (!in) Fail(kStatusFile, "cannot read ", path.string(), ": the run did not write it");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    Series s;
    s.path = path.string();
    if (lines.size() < 3) Fail(kStatusFile, s.path, ": a statistics file has three header lines");
    const auto fields = [](const std::string& line) {
        std::vector<std::string> out;
        std::istringstream row(line);
        // Splitting this way yields no field after a trailing tab, so header, share line and rows
        // must agree in how they end.
        for (std::string field; std::getline(row, field, '\t');) out.push_back(field);
        return out;
    };
    const std::vector<std::string> head = fields(lines[0]);
    size_t dateColumns = 0;
    while (dateColumns < head.size() && (head[dateColumns].empty() || head[dateColumns].front() != '"')) ++dateColumns;
    // Four date columns run from year to hour, a fifth adds the minute. At least one zone must
    // follow, plus "tot_average" where expected: with 4 date columns that takes 6 fields.
    if (dateColumns < 4 || dateColumns > 5 || head.size() < dateColumns + (average ? 2 : 1) ||
        (average && head.back() != "tot_average")) {
        Fail(kStatusFile, s.path, ": the first line names no zone columns (the statistics code has no zones)");
    }
    // With `average` the last column is left out: of 7 columns with 4 dates, 4 and 5 are zones and
    // 6 is the average.
    for (size_t i = dateColumns; i + (average ? 1 : 0) < head.size(); ++i) {
        const std::string& code = head[i];
        // Strips the quotes: "12" in quotes becomes 12.
        s.zones.push_back(code.size() >= 2 ? code.substr(1, code.size() - 2) : code);
    }
    const std::vector<std::string> shares = fields(lines[2]);
    // Equal counts keep the index dateColumns + i below within the line.
    if (shares.size() != head.size()) Fail(kStatusFile, s.path, ": the third line holds no share per zone");
    for (size_t i = 0; i < s.zones.size(); ++i) {
        double share = 0.0;
        if (!ParseDouble(shares[dateColumns + i], share) || share < 0.0) {
            Fail(kStatusFile, s.path, ": the area share of zone ", s.zones[i], " is not a number: ",
                 shares[dateColumns + i]);
        }
        s.shares.push_back(share);
    }
    for (size_t r = 3; r < lines.size(); ++r) {
        if (lines[r].empty()) continue;
        // Must come before the column count, which the lines after the dashes need not meet.
        if (!average && lines[r].rfind("---", 0) == 0) break;
        const std::vector<std::string> row = fields(lines[r]);
        if (row.size() != head.size()) {
            Fail(kStatusFile, s.path, ", line ", r + 1, ": ", row.size(), " columns, the header has ", head.size());
        }
        // Without a minute column the last entry stays 0.
        double date[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
        for (size_t i = 0; i < dateColumns; ++i) {
            if (!ParseDouble(row[i], date[i])) Fail(kStatusFile, s.path, ", line ", r + 1, ": no date");
        }
        char stamp[64];
        // Day first: 2001, 3, 7, 5 gives "7.3.2001 05:00". CheckRows compares these texts, so
        // files with and without minutes still match on full hours.
        std::snprintf(stamp, sizeof stamp, "%d.%d.%d %02d:%02d", static_cast<int>(date[2]), static_cast<int>(date[1]),
                      static_cast<int>(date[0]), static_cast<int>(date[3]), static_cast<int>(date[4]));
        s.dates.push_back(stamp);
        std::vector<double> values;
        for (size_t i = 0; i < s.zones.size(); ++i) {
            double v = 0.0;
            // Values of -9999 or below count as missing and are refused, so they never enter a
            // sum.
            if (!ParseDouble(row[dateColumns + i], v) || v <= -9999.0) {
                Fail(kStatusFile, s.path, ", line ", r + 1, ": the value of zone ", s.zones[i],
                     " is no number: ", row[dateColumns + i]);
            }
            values.push_back(v);
        }
        s.values.push_back(std::move(values));
    }
    return s;
}

// The statistics file of `line`, which must hold the zone values of every
// step.
Series LoadStatistic(const fs::path& folder, const RunSetup& run, const StatisticLine& line, const std::string& control)
{
    const std::string suggestion = " give \"" + line.name + "\" in " + line.section + " of " + control +
                                   " the statistics code 2001 (zone means of every step)";
    if (line.code <= 1000) {
        Fail(kStatusRun, "the balance needs ", line.what, ", and ", control, " does not write ",
             run.outputDirectory + line.name, " (statistics code ", line.code, "):", suggestion);
    }
    // 2001 and 4001 pass; 3001 fails on the thousands, 2002 on the remainder.
    const int mode = line.code / 1000;
    if ((mode != 2 && mode != 4) || line.code % 1000 != 1) {
        Fail(kStatusRun, "the balance needs ", line.what, " per subbasin in every step, and ",
             run.outputDirectory + line.name, " has the statistics code ", line.code, ":", suggestion);
    }
    fs::path path = line.name;
    if (!line.name.empty() && line.name.front() != '/' && line.name.front() != '~') {
        // Directory and name are joined as plain text, with no separator added; an absolute output
        // directory replaces `folder`.
        path = folder / (run.outputDirectory + line.name);
    }
    return ReadSeries(path);
}

// The sum of the rows of steps 2..N of zone `zone`.
double SumAfterFirst(const Series& s, size_t zone)
{
    // Row 0 is step 1 and is skipped; a series of one row sums to 0.
    double sum = 0.0;
    for (size_t r = 1; r < s.values.size(); ++r) sum += s.At(r, zone);
    return sum;
}

// Zones must match in order too, since values are looked up by column position. The dates can
// differ even where the two counts in the message are equal.
void CheckRows(const Series& reference, const Series& s)
{
    if (s.zones != reference.zones) {
        Fail(kStatusFile, s.path, " has other zones than ", reference.path, ": the balance needs the same subbasins");
    }
    if (s.dates != reference.dates) {
        Fail(kStatusFile, s.path, " holds other rows than ", reference.path, " (", s.dates.size(), " and ",
             reference.dates.size(), "): the balance needs a row of every step in each");
    }
}

void CheckFits(const Series& reference, const Series& s)
{
    // Comes first: equal zones mean equally many shares, so the index below is valid in both.
    CheckRows(reference, s);
    for (size_t i = 0; i < s.shares.size(); ++i) {
        // Shares may differ by rounding: 3e-7 apart passes, 1e-6 fails.
        if (std::fabs(s.shares[i] - reference.shares[i]) > 5e-7) {
            Fail(kStatusFile, s.path, " gives zone ", s.zones[i], " the area share ", s.shares[i], ", ",
                 reference.path, " ", reference.shares[i]);
        }
    }
}

}  // namespace waterbalance
