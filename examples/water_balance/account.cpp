// water_balance: the balance from the run's own water account
// (out/water_account.txt, written with "WriteWaterAccount = 1").
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "examples/water_balance/balance.h"

namespace waterbalance {

namespace {

// The flows of a part's book, in the order of its columns.
constexpr std::array<const char*, 7> kFlows = {"entered",      "received", "given",     "from_subbasins",
                                               "to_subbasins", "left",     "evaporated"};
// Indexes kFlows and each array of seven doubles in this file. ReadAccount fills those arrays by
// the position of the name in kFlows, and Residual, Balances and AccountTable read them through
// these constants, so a flow moved in one list and not in the other would be booked under the
// wrong name without an error.
enum Flow { kEntered, kReceived, kGiven, kFrom, kTo, kLeft, kEvaporated };

// Splits at tabs and keeps empty fields, so that a field's index equals its column's index in the
// header.
std::vector<std::string> TabFields(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
    // std::getline yields nothing after a final tab, so the empty last field is added by hand:
    // "a\t" gives "a" and "", two fields as in a header of two columns. Without it such a row
    // would fail the column count in ReadAccount.
    if (!line.empty() && line.back() == '\t') fields.emplace_back();
    return fields;
}

// One row of the file: its step's date, area and unit, and per part its
// flows and change.
struct AccountRow {
    // Built from the date columns by ReadAccount; rows of one step must agree in this text
    // exactly.
    std::string date;
    std::string area;
    bool mm = false;
    // Indexed [part][Flow], the parts in the order of AccountFile::parts.
    std::vector<std::array<double, 7>> flows;  // per part
    // Enters no balance; CubicMetresPerMm uses it as a further pair of m3 and mm values.
    std::vector<double> held;                  // per part
    std::vector<double> change;                // per part
};

// What ReadAccount returns is rectangular: m3[s][a] and mm[s][a] exist for each step s and area a,
// and m3, mm and dates have the same length. There is at least one step and one part, and areas[0]
// is the basin. The functions below index without checks because of this.
struct AccountFile {
    std::string path;
    std::vector<std::string> parts;
    std::vector<std::string> areas;  // "basin" first, then the subbasin codes
    // per step, per area: the row in m3 and the row in mm
    std::vector<std::vector<AccountRow>> m3;
    std::vector<std::vector<AccountRow>> mm;
    std::vector<std::string> dates;  // per step
};

// Reads the whole file and stops through Fail at the first thing out of form. The code after a
// Fail counts on it not returning: the column lookup, for one, would otherwise hand out an index
// past the header.
AccountFile ReadAccount(const fs::path& path)
{
    std::ifstream in(path);
    if (!in) Fail(kStatusFile, "cannot read ", path.string(), ": the run did not write it");
    AccountFile file;
    file.path = path.string();
    std::string line;
    std::getline(in, line);
    const std::vector<std::string> header = TabFields(line);
    // Columns are found by name, so the parts' columns may stand in any order after the unit.
    const auto column = [&](const std::string& name) {
        const auto at = std::find(header.begin(), header.end(), name);
        if (at == header.end()) Fail(kStatusFile, file.path, ": the first line names no column ", name);
        return static_cast<size_t>(at - header.begin());
    };
    const size_t subbasin = column("subbasin");
    const size_t unit = column("unit");
    // The columns before "subbasin" are the date: four without minutes, five with them. The bound
    // of five also keeps the date array below from being overrun.
    if (unit != subbasin + 1 || (subbasin != 4 && subbasin != 5)) {
        Fail(kStatusFile, file.path, ": the first line is no header of a water account");
    }
    const std::string changeSuffix = "_change";
    // The parts are not known in advance: each column ending in "_change" names one. A column
    // called just "_change" would give an empty name and is passed over.
    for (size_t i = unit + 1; i < header.size(); ++i) {
        const std::string& name = header[i];
        if (name.size() > changeSuffix.size() && name.ends_with(changeSuffix)) {
            file.parts.push_back(name.substr(0, name.size() - changeSuffix.size()));
        }
    }
    if (file.parts.empty()) Fail(kStatusFile, file.path, ": the first line names no part of the account");
    struct PartColumns {
        std::array<size_t, 7> flows{};
        size_t held = 0;
        size_t change = 0;
    };
    // The lookup is done once here, so each row is read by index. A part lacking one of its nine
    // columns (seven flows, held, change) ends the run here and not in the middle of the data.
    std::vector<PartColumns> columns(file.parts.size());
    for (size_t p = 0; p < file.parts.size(); ++p) {
        for (size_t f = 0; f < kFlows.size(); ++f) columns[p].flows[f] = column(file.parts[p] + "_" + kFlows[f]);
        columns[p].held = column(file.parts[p] + "_held");
        columns[p].change = column(file.parts[p] + "_change");
    }
    std::getline(in, line);  // the title
    size_t number = 2;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty()) continue;
        const std::vector<std::string> fields = TabFields(line);
        // Has to come before any fields[i]: the column indexes were taken from the header and are
        // in range only for a row just as long.
        if (fields.size() != header.size()) {
            Fail(kStatusFile, file.path, ", line ", number, ": ", fields.size(), " columns, the header has ",
                 header.size());
        }
        const auto value = [&](size_t i) {
            double v = 0.0;
            if (!ParseDouble(fields[i], v)) {
                Fail(kStatusFile, file.path, ", line ", number, ": the column ", header[i], " holds no number: ",
                     fields[i]);
            }
            return v;
        };
        // With four date columns the fifth value stays 0, so 2020, 3, 7, 6 becomes "7.3.2020
        // 06:00".
        double date[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
        for (size_t i = 0; i < subbasin; ++i) date[i] = value(i);
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, "%d.%d.%d %02d:%02d", static_cast<int>(date[2]), static_cast<int>(date[1]),
                      static_cast<int>(date[0]), static_cast<int>(date[3]), static_cast<int>(date[4]));
        AccountRow row;
        row.date = stamp;
        row.area = fields[subbasin];
        if (fields[unit] != "m3" && fields[unit] != "mm") {
            Fail(kStatusFile, file.path, ", line ", number, ": the unit is ", fields[unit], " (m3 or mm)");
        }
        row.mm = fields[unit] == "mm";
        for (const PartColumns& part : columns) {
            std::array<double, 7> flows{};
            for (size_t f = 0; f < flows.size(); ++f) flows[f] = value(part.flows[f]);
            row.flows.push_back(flows);
            row.held.push_back(value(part.held));
            row.change.push_back(value(part.change));
        }
        // A step begins with its first area in m3.
        const bool begins = file.m3.empty() || (!row.mm && row.area == file.areas.front());
        // The first row opens a step whatever it is. If it is in mm, areas is still empty and the
        // order check below rejects it.
        if (begins) {
            // Only the m3 rows are counted here; the mm rows and the last step are checked after
            // the loop.
            if (!file.m3.empty() && file.m3.back().size() != file.areas.size()) {
                Fail(kStatusFile, file.path, ", line ", number, ": the step before holds ", file.m3.back().size(),
                     " areas, the first ", file.areas.size());
            }
            file.m3.emplace_back();
            file.mm.emplace_back();
            file.dates.push_back(row.date);
        }
        // The first step sets the list of areas for all the others. The area must be added before
        // the check below, which compares the row with areas[at].
        if (file.m3.size() == 1 && !row.mm) file.areas.push_back(row.area);
        // The number of rows the step already holds in this unit is the index the new row must
        // have. With the areas basin, 1 and 2, the third m3 row of a step has at = 2 and must be
        // of area 2; a missing, doubled or swapped area shows as a different name.
        const size_t at = (row.mm ? file.mm : file.m3).back().size();
        if (at >= file.areas.size() || file.areas[at] != row.area || row.date != file.dates.back()) {
            Fail(kStatusFile, file.path, ", line ", number, ": area ", row.area, " of ", row.date,
                 " out of the order of the first step (", file.areas.size(), " areas, each in m3 then mm)");
        }
        (row.mm ? file.mm : file.m3).back().push_back(std::move(row));
    }
    if (file.m3.empty()) Fail(kStatusFile, file.path, " holds no step: the run ended before its first step");
    // Catches what the loop can't see: a file that breaks off within its last step, and steps with
    // too few mm rows.
    for (size_t s = 0; s < file.m3.size(); ++s) {
        if (file.m3[s].size() != file.areas.size() || file.mm[s].size() != file.areas.size()) {
            Fail(kStatusFile, file.path, ": the step ending ", file.dates[s], " holds ", file.m3[s].size(),
                 " areas in m3 and ", file.mm[s].size(), " in mm, the first ", file.areas.size());
        }
    }
    // Balances and AccountTable take index 0 for the basin without looking at the name.
    if (file.areas.front() != "basin") Fail(kStatusFile, file.path, ": the first area of a step is not the basin");
    return file;
}

// [m3 per mm] of an area, from its rows in m3 and in mm: the pair of
// values largest in m3 (the file writes mm as m3 times 1000 over the area);
// 0 when the area never holds or moves any water.
double CubicMetresPerMm(const AccountFile& file, size_t area)
{
    // Example: 5000 m3 beside 2.5 mm gives 2000 m3 per mm, an area of 2 km2. The largest pair is
    // taken because rounding in the written digits weighs least there.
    double largest = 0.0;
    double perMm = 0.0;
    for (size_t s = 0; s < file.m3.size(); ++s) {
        const AccountRow& m3 = file.m3[s][area];
        const AccountRow& mm = file.mm[s][area];
        for (size_t p = 0; p < file.parts.size(); ++p) {
            const auto consider = [&](double inM3, double inMm) {
                // A pair with 0 mm is skipped without raising largest, so it neither divides by
                // zero nor shuts out a smaller pair that can be used. Two negative values still
                // give a positive factor.
                if (std::fabs(inM3) > largest && inMm != 0.0) {
                    largest = std::fabs(inM3);
                    perMm = inM3 / inMm;
                }
            };
            for (size_t f = 0; f < kFlows.size(); ++f) consider(m3.flows[p][f], mm.flows[p][f]);
            // Gives a factor to an area that holds water but has no flow in any step.
            consider(m3.held[p], mm.held[p]);
        }
    }
    return perMm;
}

// The run's balance of one area [m3].
struct AccountBalance {
    // 0 when no pair of values gave a factor; the conversions to mm test for this before they
    // divide.
    double perMm = 0.0;  // [m3 per mm]
    std::array<double, 7> flows{};
    std::vector<double> change;  // per part
    // Summed over the run, so steps with opposite signs can cancel; the worst-step fields below
    // keep what a sum would hide.
    double handOvers = 0.0;      // received - given
    double residual = 0.0;
    // The step whose residual is largest against its bound.
    double worstRatio = 0.0;
    // Keeps its sign: positive when more came in than the outflows and the change account for.
    double worstResidual = 0.0;  // [m3]
    double worstEntered = 0.0;   // [m3]
    std::string worstDate;
    // The step whose hand-overs (received - given over the parts) are
    // furthest apart against the same bound, and the part whose own book
    // is furthest from closing in it (-1: none).
    double worstHandOverRatio = 0.0;
    double worstReceived = 0.0;          // [m3]
    double worstGiven = 0.0;             // [m3]
    double worstHandOverEntered = 0.0;   // [m3]
    std::string worstHandOverDate;
    int worstHandOverPart = -1;
    double worstHandOverPartOff = 0.0;   // [m3] that part's flows less its change

    // Change of all parts together over the run, once Balances has filled change.
    double Change() const
    {
        double sum = 0.0;
        for (double c : change) sum += c;
        return sum;
    }
};

// The residual of a step or of the run [m3]: what entered (and, for a
// subbasin, came from the others) less what evaporated, left (and went to
// the others) and the change of what the parts hold. Water handed from
// one part to another stays in the area and is no term: a hand-over booked
// on one side only shows in the residual.
double Residual(const std::array<double, 7>& flows, double change, bool basin)
{
    // For the basin, water passing between subbasins never leaves the area. Example for a
    // subbasin: entered 10, from 2, to 1, left 3, evaporated 4, change 3.5 gives 10 + 1 - 3 - 4 -
    // 3.5 = 0.5.
    const double between = basin ? 0.0 : flows[kFrom] - flows[kTo];
    return flows[kEntered] + between - flows[kLeft] - flows[kEvaporated] - change;
}

// Works on the m3 rows alone; the mm rows serve only to find perMm. Each step is judged on its own
// besides the run's sums, because errors of opposite sign in two steps would cancel in the total.
std::vector<AccountBalance> Balances(const AccountFile& file)
{
    std::vector<AccountBalance> balances(file.areas.size());
    for (size_t a = 0; a < file.areas.size(); ++a) {
        AccountBalance& b = balances[a];
        const bool basin = a == 0;
        b.perMm = CubicMetresPerMm(file, a);
        b.change.assign(file.parts.size(), 0.0);
        for (size_t s = 0; s < file.m3.size(); ++s) {
            const AccountRow& row = file.m3[s][a];
            std::array<double, 7> step{};
            double change = 0.0;
            for (size_t p = 0; p < file.parts.size(); ++p) {
                for (size_t f = 0; f < kFlows.size(); ++f) step[f] += row.flows[p][f];
                change += row.change[p];
                b.change[p] += row.change[p];
            }
            for (size_t f = 0; f < kFlows.size(); ++f) b.flows[f] += step[f];
            const double residual = Residual(step, change, basin);
            // The larger of a share of the water entered and a fixed depth over the area. In a
            // step where nothing entered the first term is 0 and the depth alone decides, so
            // rounding in a dry step does not count as an open balance.
            const double bound = std::max(kAccountTolerance * std::fabs(step[kEntered]), kAccountToleranceMm * b.perMm);
            // The bound is 0 when nothing entered and perMm is 0. Any residual then counts as
            // infinitely far over it, and none at all as 0, without a division by zero.
            const double ratio = bound > 0.0 ? std::fabs(residual) / bound : (residual != 0.0 ? HUGE_VAL : 0.0);
            // Of equal ratios the earliest step is kept. If each ratio is 0, worstDate stays
            // empty, which does no harm as it is printed only for a ratio above 1.
            if (ratio > b.worstRatio) {
                b.worstRatio = ratio;
                b.worstResidual = residual;
                b.worstEntered = step[kEntered];
                b.worstDate = row.date;
            }
            // What one part gives, another receives in the same step and
            // area; a hand-over one side books otherwise than the other does
            // leaves the residual closed when each store follows the water.
            const double unmatched = step[kReceived] - step[kGiven];
            const double handOverRatio =
                bound > 0.0 ? std::fabs(unmatched) / bound : (unmatched != 0.0 ? HUGE_VAL : 0.0);
            if (handOverRatio > b.worstHandOverRatio) {
                b.worstHandOverRatio = handOverRatio;
                b.worstReceived = step[kReceived];
                b.worstGiven = step[kGiven];
                b.worstHandOverEntered = step[kEntered];
                b.worstHandOverDate = row.date;
                // Cleared for each new worst step, or the part found for an earlier one could stay
                // beside the new date.
                b.worstHandOverPart = -1;
                b.worstHandOverPartOff = 0.0;
                for (size_t p = 0; p < file.parts.size(); ++p) {
                    const std::array<double, 7>& f = row.flows[p];
                    // One part's own book, unlike Residual, has to count received and given, since
                    // they cross the part's border. The flows between subbasins count for the
                    // basin as well.
                    const double off = f[kEntered] + f[kReceived] - f[kGiven] + f[kFrom] - f[kTo] - f[kLeft] -
                                       f[kEvaporated] - row.change[p];
                    if (std::fabs(off) > std::fabs(b.worstHandOverPartOff)) {
                        b.worstHandOverPart = static_cast<int>(p);
                        b.worstHandOverPartOff = off;
                    }
                }
            }
        }
        b.handOvers = b.flows[kReceived] - b.flows[kGiven];
        // Taken from the summed flows; as Residual is linear, this equals the sum of the steps'
        // residuals but for rounding.
        b.residual = Residual(b.flows, b.Change(), basin);
    }
    return balances;
}

// Only builds the text, so that the console and the file get the same table. It relies on at least
// one step for the first and last date.
std::string AccountTable(const AccountFile& file, const std::vector<AccountBalance>& balances,
                         const std::string& shownPath)
{
    std::ostringstream out;
    out << "Water balance [mm] from the water account " << shownPath << ", from the start of the run to the end of "
        << "the step of " << file.dates.back() << " (" << file.m3.size() << " steps, the first ending "
        << file.dates.front() << ")\n"
        << "entered + from other subbasins\n"
        << "  = evaporated + left the basin + to other subbasins + storage change + residual\n"
        << "(mm over each subbasin's own area, from the account's m3; entered: precipitation after correction,\n"
        << " inflows, assimilation, the snowfall a deposition index adds and the melt of ice the model does not hold;\n"
        << " water between the subbasins stays in the basin)\n\n";
    // Reused for each cell. snprintf cuts a text at 63 characters, and a label longer than 28
    // shifts the rest of its line.
    char cell[64];
    std::snprintf(cell, sizeof cell, "%-28s", "");
    out << cell;
    for (size_t a = 1; a < file.areas.size(); ++a) {
        std::snprintf(cell, sizeof cell, "%12s", ("subbasin " + file.areas[a]).c_str());
        out << cell;
    }
    std::snprintf(cell, sizeof cell, "%12s", "basin");
    out << cell << "\n";
    // The basin last, as in the balance from the statistics.
    std::vector<size_t> order;
    for (size_t a = 1; a < file.areas.size(); ++a) order.push_back(a);
    order.push_back(0);
    // An area without a factor is shown as 0 mm.
    const auto mm = [](const AccountBalance& b, double m3) { return b.perMm != 0.0 ? m3 / b.perMm : 0.0; };
    // The format must take exactly one double and be 12 wide to stay under the headings; term gets
    // an index into balances, not a position in the table.
    const auto line = [&](const std::string& label, const std::function<double(size_t)>& term, const char* format) {
        std::snprintf(cell, sizeof cell, "%-28s", label.c_str());
        out << cell;
        for (size_t a : order) {
            std::snprintf(cell, sizeof cell, format, term(a));
            out << cell;
        }
        out << "\n";
    };
    const char* amount = "%12.4f";
    const char* small = "%12.3e";
    const auto flow = [&](Flow f, bool inside) {
        // f and inside are captured by value because they are parameters of the outer lambda and
        // gone when the returned one is called.
        return [&, f, inside](size_t a) {
            // The basin shows 0 for flows between subbasins, as Residual leaves them out;
            // otherwise its column would not add up.
            if (inside && a == 0) return 0.0;
            return mm(balances[a], balances[a].flows[f]);
        };
    };
    line("entered", flow(kEntered, false), amount);
    line("from other subbasins", flow(kFrom, true), amount);
    line("evaporated", flow(kEvaporated, false), amount);
    line("left the basin", flow(kLeft, false), amount);
    line("to other subbasins", flow(kTo, true), amount);
    line("storage change", [&](size_t a) { return mm(balances[a], balances[a].Change()); }, amount);
    // These rows split up the storage change above them and sum to it; they are no further terms
    // of the balance.
    for (size_t p = 0; p < file.parts.size(); ++p) {
        line("  " + file.parts[p], [&, p](size_t a) { return mm(balances[a], balances[a].change[p]); }, amount);
    }
    line("residual", [&](size_t a) { return mm(balances[a], balances[a].residual); }, small);
    line("residual / entered", [&](size_t a) {
        const AccountBalance& b = balances[a];
        return b.flows[kEntered] != 0.0 ? b.residual / b.flows[kEntered] : 0.0;
    }, small);
    // Has no unit; a value above 1 is what makes BalanceFromAccount fail.
    line("worst step / its bound", [&](size_t a) { return balances[a].worstRatio; }, small);
    line("hand-overs not matched", [&](size_t a) { return mm(balances[a], balances[a].handOvers); }, small);
    return out.str();
}

}  // namespace

// Prints and writes the table before judging it, so the figures are there to look at when a
// balance does not close. Returns 0 only if each area passes both checks below.
int BalanceFromAccount(const fs::path& folder, const ControlText& control)
{
    const std::string shown = control.OutputDirectory() + "water_account.txt";
    const AccountFile file = ReadAccount(InFolder(folder, control.OutputDirectory(), "water_account.txt"));
    const std::vector<AccountBalance> balances = Balances(file);
    const std::string table = AccountTable(file, balances, shown);
    std::cout << table;
    const fs::path outputPath = InFolder(folder, control.OutputDirectory(), "water_balance.txt");
    // Binary mode keeps the line ends the same on each platform.
    std::ofstream out(outputPath, std::ios::binary | std::ios::trunc);
    out << table;
    // Closed before the test because buffered text may reach the disk only now; a full disk would
    // otherwise go unnoticed.
    out.close();
    if (!out) Fail(kStatusFile, "cannot write ", outputPath.string());
    // Subbasins first, then the basin, as the table shows them.
    for (size_t k = 1; k <= file.areas.size(); ++k) {
        // With three areas k = 1, 2, 3 gives a = 1, 2, 0; with the basin alone k = 1 gives 0.
        const size_t a = k % file.areas.size();
        const AccountBalance& b = balances[a];
        // A residual exactly at its bound passes. The first area above it is the one reported.
        if (b.worstRatio <= 1.0) continue;
        const auto mm = [&](double m3) { return b.perMm != 0.0 ? m3 / b.perMm : m3; };
        Fail(kStatusOpen, "the balance of ", a > 0 ? "subbasin " + file.areas[a] : std::string("the basin"),
             " does not close: in the step ending ", b.worstDate, " its residual of ", mm(b.worstResidual),
             " mm is more than ", kAccountTolerance, " of what entered (", mm(b.worstEntered), " mm) and more than ",
             kAccountToleranceMm, " mm");
    }
    // Looked at only once all residuals are within their bounds, so an open balance is reported
    // ahead of unmatched hand-overs.
    for (size_t k = 1; k <= file.areas.size(); ++k) {
        const size_t a = k % file.areas.size();
        const AccountBalance& b = balances[a];
        if (b.worstHandOverRatio <= 1.0) continue;
        const auto mm = [&](double m3) { return b.perMm != 0.0 ? m3 / b.perMm : m3; };
        std::ostringstream part;
        // The index is -1 when each part's own book closes exactly in that step; the message then
        // names no part.
        if (b.worstHandOverPart >= 0) {
            part << "; furthest from its own balance in that step: the part "
                 << file.parts[static_cast<size_t>(b.worstHandOverPart)] << ", its flows less its change "
                 << mm(b.worstHandOverPartOff) << " mm";
        }
        Fail(kStatusOpen, "the hand-overs of ", a > 0 ? "subbasin " + file.areas[a] : std::string("the basin"),
             " do not match: in the step ending ", b.worstHandOverDate, " its parts received ", mm(b.worstReceived),
             " mm and gave ", mm(b.worstGiven), " mm, ", mm(b.worstReceived - b.worstGiven), " mm apart, more than ",
             kAccountTolerance, " of what entered (", mm(b.worstHandOverEntered), " mm) and more than ",
             kAccountToleranceMm, " mm", part.str());
    }
    return 0;
}

}  // namespace waterbalance
