/*
 * Reads a tab-separated water account back into rows and recomputes its closure from the parts'
 * flow columns. Read keeps the columns after "unit" and derives the part names from those ending
 * in "_change". Close later joins part and flow names into column names and looks them up in the
 * mm rows of each area through Value. Everything after Read relies on the step numbers and column
 * order it sets. Read problems and missing columns are recorded as test failures, and the code
 * then carries on with an empty file or a 0.
 */
#include "tests/support/water_account_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "tests/support/test_support.h"

namespace testsupport {

namespace {

// The endings of the columns Close looks up for each part. The sign of a flow is not held here:
// Close adds the ones it names as inflows and subtracts all others, so a new inflow must be
// entered there too.
constexpr const char* kFlows[] = {"entered", "received", "given", "from_subbasins", "to_subbasins", "left",
                                  "evaporated"};
constexpr double kRelativeBound = 1e-9;  // of the step's entered water
constexpr double kAbsoluteBoundMm = 1e-9;

// Empty fields between tabs are kept, but a trailing tab adds none: "a\t\tb" gives three fields,
// "a\tb\t" two.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t')) fields.push_back(field);
    return fields;
}

}  // namespace

WaterAccountFile WaterAccountFile::Read(const std::filesystem::path& path)
{
    WaterAccountFile file;
    if (!std::filesystem::exists(path)) {
        ADD_FAILURE() << "no water account " << path;
        return {};
    }
    const std::vector<std::string> lines = ReadLines(path);
    // The first line names the columns and the second is skipped unread, so rows start at index 2.
    // A file of just these two lines yields columns but no rows, hence 0 steps.
    if (lines.size() < 2) {
        ADD_FAILURE() << "the water account " << path << " has no header";
        return {};
    }
    const std::vector<std::string> header = Fields(lines[0]);
    const auto unit = std::find(header.begin(), header.end(), "unit");
    if (unit == header.end()) {
        ADD_FAILURE() << "no column \"unit\" in " << path;
        return {};
    }
    // With "unit" at index 2, first is 3: the values start at field 3, and the area is field 1,
    // just before the unit.
    const std::size_t first = static_cast<std::size_t>(unit - header.begin()) + 1;
    file.columns.assign(header.begin() + static_cast<std::ptrdiff_t>(first), header.end());
    for (const std::string& column : file.columns) {
        const std::string suffix = "_change";
        if (column.size() > suffix.size() && column.ends_with(suffix)) {
            file.parts.push_back(column.substr(0, column.size() - suffix.size()));
        }
    }
    std::string firstArea;
    int step = 0;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        const std::vector<std::string> fields = Fields(lines[i]);
        // Equal counts keep row.values parallel to columns, which Value needs to index a row
        // without a check of its own.
        if (fields.size() != header.size()) {
            ADD_FAILURE() << path << " line " << i + 1 << " holds " << fields.size() << " fields, its header "
                          << header.size();
            return {};
        }
        WaterAccountRow row;
        row.subbasin = fields[first - 2];
        row.unit = fields[first - 1];
        if (firstArea.empty()) firstArea = row.subbasin;
        // The file's first area opens a step with its m3 row. Rows basin m3, basin mm, A m3, A mm,
        // basin m3 get steps 1, 1, 1, 1, 2.
        if (row.subbasin == firstArea && row.unit == "m3") ++step;
        row.step = step;
        for (std::size_t k = first; k < fields.size(); ++k) row.values.push_back(std::stod(fields[k]));
        // std::stod accepts "nan" and "inf" as numbers, so they have to be caught here.
        for (const double value : row.values) {
            if (!std::isfinite(value)) {
                ADD_FAILURE() << path << " line " << i + 1 << " holds a value that is not finite";
                return {};
            }
        }
        file.rows.push_back(std::move(row));
    }
    return file;
}

int WaterAccountFile::Column(const std::string& name) const
{
    const auto it = std::find(columns.begin(), columns.end(), name);
    return it == columns.end() ? -1 : static_cast<int>(it - columns.begin());
}

// The row must come from this file. A missing column counts as 0 so that the sums can go on, and
// the failure is recorded again at each lookup.
double WaterAccountFile::Value(const WaterAccountRow& row, const std::string& column) const
{
    const int index = Column(column);
    if (index < 0) {
        ADD_FAILURE() << "no column " << column << " in the water account";
        return 0.0;
    }
    return row.values[static_cast<std::size_t>(index)];
}

// The pointers lead into rows: they hold only while this file lives and its rows are not changed.
std::vector<const WaterAccountRow*> WaterAccountFile::Area(const std::string& subbasin, const std::string& unit) const
{
    std::vector<const WaterAccountRow*> area;
    for (const WaterAccountRow& row : rows) {
        if (row.subbasin == subbasin && row.unit == unit) area.push_back(&row);
    }
    return area;
}

// Only step 1 is searched, so an area that first appears later is not listed and Close does not
// visit it.
std::vector<std::string> WaterAccountFile::Areas() const
{
    std::vector<std::string> areas;
    for (const WaterAccountRow& row : rows) {
        if (row.step != 1) break;
        if (std::find(areas.begin(), areas.end(), row.subbasin) == areas.end()) areas.push_back(row.subbasin);
    }
    return areas;
}

int WaterAccountFile::Steps() const
{
    int steps = 0;
    for (const WaterAccountRow& row : rows) steps = std::max(steps, row.step);
    return steps;
}

std::string WaterClosure::Text() const
{
    char text[512];
    std::snprintf(text, sizeof text,
                  "%d steps, worst closure %.3g of the bound (%.3g mm, step %d, %s); worst part %s: %.3g mm "
                  "(step %d, %s)",
                  steps, worstRatio, worstResidualMm, worstStep, worstArea.c_str(),
                  worstPart.empty() ? "none" : worstPart.c_str(), worstPartMm, worstPartStep, worstPartArea.c_str());
    return text;
}

namespace {

// Two balances per step and area, each within the bound:
//   the whole: entered + from_subbasins - to_subbasins - left - evaporated
//              - change, summed over the parts (what one part gives another
//              must arrive: the transfers are not in it);
//   each part: the same with its received - given (a part that gives more
//              than its stores lose, or takes in more than they gain);
// and on the basin each part's from_subbasins - to_subbasins: what its water
// moved between the subbasins left one as much as it reached another (a
// move that makes or loses water closes every subbasin and the whole).
// `skipGiven`: a part whose given is read as 0; `only`: the part whose own
// balance is closed alone (the whole is then not checked).
WaterClosure Close(const WaterAccountFile& file, const std::string& skipGiven, const std::string& only)
{
    WaterClosure closure;
    closure.steps = file.Steps();
    // The bound is at least kAbsoluteBoundMm, so the division is by a positive number. Of equal
    // ratios the first is kept, and if all residuals are 0 the worst step and area stay unset.
    const auto judge = [&closure](double residual, double bound, int step, const std::string& area) {
        const double ratio = std::abs(residual) / bound;
        if (ratio > closure.worstRatio) {
            closure.worstRatio = ratio;
            closure.worstResidualMm = residual;
            closure.worstStep = step;
            closure.worstArea = area;
        }
    };
    for (const std::string& area : file.Areas()) {
        for (const WaterAccountRow* each : file.Area(area, "mm")) {
            const WaterAccountRow& row = *each;
            double whole = 0.0;
            double entered = 0.0;
            std::vector<double> own(file.parts.size(), 0.0);
            for (std::size_t p = 0; p < file.parts.size(); ++p) {
                const std::string& part = file.parts[p];
                for (const char* flow : kFlows) {
                    const std::string name = std::string(flow);
                    double value = file.Value(row, part + "_" + name);
                    // Zeroing given raises the part's own residual by that amount; the whole does
                    // not change, since given is not in it.
                    if (name == "given" && part == skipGiven) value = 0.0;
                    const bool in = name == "entered" || name == "received" || name == "from_subbasins";
                    own[p] += in ? value : -value;
                    // If A gives 2 mm and loses 2, while B receives 2 but gains 1.5, the whole is
                    // 2 - 1.5 = 0.5 and B's own residual is 0.5 too.
                    if (name != "received" && name != "given") whole += in ? value : -value;
                    if (name == "entered") entered += value;
                }
                own[p] -= file.Value(row, part + "_change");
                whole -= file.Value(row, part + "_change");
            }
            // With 50 mm entered over all parts the bound is 5e-8 mm; with 0.2 mm the relative
            // bound would be 2e-10, so 1e-9 applies.
            const double bound = std::max(kRelativeBound * std::abs(entered), kAbsoluteBoundMm);
            if (only.empty()) judge(whole, bound, row.step, area);
            for (std::size_t p = 0; p < file.parts.size(); ++p) {
                if (!only.empty() && file.parts[p] != only) continue;
                // A single subbasin may gain or lose water to its neighbours; only over the basin
                // must these moves cancel.
                if (area == "basin") {
                    const std::string& part = file.parts[p];
                    const double between =
                        file.Value(row, part + "_from_subbasins") - file.Value(row, part + "_to_subbasins");
                    judge(between, bound, row.step, "basin " + part + " between the subbasins");
                }
                judge(own[p], bound, row.step, area + " " + file.parts[p]);
                // Chosen by size in mm, not by ratio, so it may differ from the worst closure:
                // 1e-8 mm against a bound of 5e-8 wins here, though 2e-9 against 1e-9 has the
                // larger ratio.
                if (std::abs(own[p]) > std::abs(closure.worstPartMm)) {
                    closure.worstPartMm = own[p];
                    closure.worstPart = file.parts[p];
                    closure.worstPartStep = row.step;
                    closure.worstPartArea = area;
                }
            }
        }
    }
    return closure;
}

}  // namespace

WaterClosure CloseWaterAccount(const WaterAccountFile& file, const std::string& skipGiven)
{
    return Close(file, skipGiven, "");
}

WaterClosure CloseWaterPart(const WaterAccountFile& file, const std::string& part) { return Close(file, "", part); }

}  // namespace testsupport
