/*
 * Groups the model's cells into units with equal text keys and numbers those units for the
 * spin-up. CreateHRUs reads the switches, then takes each cell's key either from the classes of
 * several grids or from the code already stored in one grid. HruBuilder turns a key into an id and
 * appends new units to the caller's list. Definitions are read and grids registered before the
 * cells are visited, because the cell loop works on the row pointers those steps hand back.
 */
#include "settings/spinup.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "frame/parallel.h"
#include "settings/defltuzr.h"

namespace {

constexpr const char* kHruGrid = gridname::kHydrologicResponseUnits;
constexpr const char* kMasterGrid = gridname::kMasterHydrologicResponseUnits;
constexpr const char* kHruFile = "All_HydrologicResponseUnits";
constexpr const char* kMasterFile = "Master_HydrologicResponseUnits";

// The HRUs met so far by name.
class HruBuilder {
public:
    // The list must already hold its placeholder: ids are taken from the list size, so an empty
    // list would make the first id 0.
    explicit HruBuilder(HruList& list) : list_(list) {}

    // The id of the HRU called `name`; a new name makes the next HRU, with
    // `created` set.
    int64_t IdOf(const std::string& name, int row, int column, bool& created)
    {
        const auto found = ids_.find(name);
        created = found == ids_.end();
        if (!created) return found->second;
        auto unit = std::make_unique<HydrologicResponseUnit>();
        // The size before appending is the new unit's position, so an id also indexes the list as
        // long as nothing is removed or reordered. With the placeholder and two units present, the
        // size 3 gives id 3 at position 3.
        unit->id = static_cast<int64_t>(list_.size());
        unit->name = name;
        unit->row = row;
        unit->column = column;
        // Copied out first, because `unit` is null once it has been moved into the list.
        const int64_t id = unit->id;
        list_.push_back(std::move(unit));
        ids_.emplace(name, id);
        return id;
    }

private:
    HruList& list_;
    std::unordered_map<std::string, int64_t> ids_;
};

}  // namespace

double HruClass(double value, const HruDefinition& definition)
{
    // The absolute value keeps the root defined for negative input: -36 and 36 both give 6, and
    // with width 5 both fall into class 1.
    const double v = definition.squareRoot ? std::sqrt(std::fabs(value)) : value;
    // Floor rather than truncation: with width 10 the value -5 gives -0.5 and class -1, while 5
    // gives class 0. A cast would merge the two. ReadHruDefinitions ensures that the width is
    // above 0.
    return std::floor(v / definition.classWidth);
}

std::string HruClassText(double hruClass)
{
    char text[64];
    // Four characters are a minimum, padded with zeros after any sign: class -1 becomes "-001'".
    // The apostrophe marks where one class ends when several are joined.
    std::snprintf(text, sizeof text, "%04.0lf'", hruClass);
    return text;
}

void defaultini::CreateHRUs(int& spinUpSwitch, int& preRunSwitch, int& repetitions, HruList& hruList)
{
    *log << "DEBUG: Creating HRUs" << kEndEntry;
    hruList.clear();
    // Takes position 0, so real units start at 1; it is also all the list holds after an early
    // return.
    hruList.push_back(std::make_unique<HydrologicResponseUnit>());
    spinUpSwitch = 0;
    preRunSwitch = 0;
    repetitions = 0;

    if (!controlFile.TryOpen(controlFileName)) fatal(*log, err::kControlFileOpen, "Error opening ", controlFileName);
    if (!controlFile.SeekSection(log, "[SpinUp]", SectionLookup::OptionalWithNote)) {
        controlFile.Close(log);
        return;
    }
    const auto readInt = [&](int& target, const std::string& label) {
        controlFile.ReadChecked(log, target, ValueDomain::WholeNumber(), label + " not found", "", restOfLine);
    };
    int switchValue = 0;
    readInt(switchValue, "SpinUp-switch");
    if (switchValue == 0) {
        controlFile.Close(log);
        return;
    }
    int preRun = 0;
    int repeat = 0;
    int gridCount = 0;
    // The values are read in sequence from the current file position, so these calls must keep the
    // order of the lines in the section.
    readInt(preRun, "doTemperaturePreSpinUp");
    readInt(repeat, "repeatCnt");
    readInt(gridCount, "numGrids");

    GridTable& table = Table();
    HruBuilder units(hruList);
    // The cells in row order (the ids follow the first appearance): the
    // domain columns of each row, or the whole rows without a zone ranking.
    std::vector<RowExtent> wholeRows;
    // `wholeRows` is declared out here because `extents` may point into it and is used by both
    // branches below.
    const RowExtent* extents = ExtentsOrWholeRows(rowExtents, nrows, ncols, wholeRows);

    // A negative count takes the same path as 0.
    if (gridCount > 0) {
        std::vector<double**> grids;
        const std::vector<HruDefinition> definitions = ReadHruDefinitions(gridCount, grids);
        double** hru = nullptr;
        double** masterGrid = nullptr;
        // Comes after the definitions, so a bad definition line stops the run before either grid
        // is registered.
        RegisterHruGrids(hru, masterGrid);

        double** regionGrid = mpi.regionsIndex > 0 ? table[mpi.regionsIndex].data : nullptr;
        std::string name;
        // `name` and `units` are shared by all cells and ids follow the order of the visits, so
        // the cells must be handled one after another.
        ForRowExtents(1, nrows, extents, [&](int i, int firstColumn, int lastColumn) {
            for (int j = firstColumn; j <= lastColumn; ++j) {
                hru[i][j] = nodata;
                masterGrid[i][j] = nodata;
                name.clear();
                if (grids[0][i][j] == nodata) continue;
                for (size_t g = 0; g < grids.size(); ++g) {
                    // Outside the domain the loop ends in its first pass, with the cell still
                    // nodata and no class computed.
                    if (zoneMatrix[i][j] == nodata || (regionGrid != nullptr && regionGrid[i][j] != 0.0)) break;
                    // Marks the cell as taking part; the test after the loop tells it from cells
                    // left at nodata.
                    hru[i][j] = 0.0;
                    const double hruClass = HruClass(grids[g][i][j], definitions[g]);
                    if (hruClass > kMaxHruClass) {
                        Fail(err::kHruClassTooHigh, "Creating HRUs resulted in a re-classify result of ", hruClass,
                             " for grid ", definitions[g].identifier, " at row=", i, " and col=", j,
                             ". Only 10'000 Classes are allowed for each grid. Choose a larger class width or use "
                             "lg2 spacing to reduce the amount of HRUs.");
                    }
                    name += HruClassText(hruClass);
                    // The key ends at the first gap: 250 with width 100 followed by nodata gives
                    // "0002'", a different unit from "0002'0003'". Grids after the gap are not
                    // looked at, even if they have a value there.
                    if (g + 1 < grids.size() && grids[g + 1][i][j] == nodata) break;
                }
                if (hru[i][j] != 0.0) continue;
                bool created = false;
                const int64_t id = units.IdOf(name, i, j, created);
                hru[i][j] = static_cast<double>(id);
                if (created) masterGrid[i][j] = static_cast<double>(id);
            }
        });
        controlFile.Close(log);
        WriteGridSimple(kHruFile, hru, writeAsciiGrids, writeDoubleGrids, writeNetcdfGrids);
        WriteGridSimple(kMasterFile, masterGrid, writeAsciiGrids, writeDoubleGrids, writeNetcdfGrids);
    } else {
        controlFile.Close(log);
        const int hruIndex = FindGrid(kHruGrid, false);
        if (hruIndex == 0) {
            Fail(err::kHruGridMissing, "standard grid with identifier ", kHruGrid,
                 " not found (Hydrologic Respond Units, HRU; used for SpinUp mode)");
        }
        const int masterIndex =
            AddOwnedGrid(gridMatrices, kMasterGrid, kMasterGrid,
                         "when trying to create HRUMaster grid: no free grid found in memory (max position ");
        double** master = gridMatrices[static_cast<size_t>(masterIndex)].rows();
        ++standardGridCount;
        double** hru = table[hruIndex].data;
        char code[64];
        ForRowExtents(1, nrows, extents, [&](int i, int firstColumn, int lastColumn) {
            for (int j = firstColumn; j <= lastColumn; ++j) {
                master[i][j] = nodata;
                // The code is rounded to a whole number for the key, so 16.9 and 17.2 both become
                // "17" and share a unit.
                std::snprintf(code, sizeof code, "%0.lf", hru[i][j]);
                bool created = false;
                const int64_t id = units.IdOf(code, i, j, created);
                // Replacing in place works because a cell's code is read once, just before it is
                // overwritten.
                hru[i][j] = static_cast<double>(id);
                if (created) master[i][j] = static_cast<double>(id);
            }
        });
        // The renumbered grid goes to a file of its own: under the standard
        // grid's name it would replace the codes the next run reads.
        WriteGridSimple(kHruFile, hru, writeAsciiGrids, writeDoubleGrids, writeNetcdfGrids);
        WriteGridSimple(kMasterGrid, master, writeAsciiGrids, writeDoubleGrids, writeNetcdfGrids);
    }
    // Handed over last, so an error above leaves the caller's three values at 0.
    spinUpSwitch = switchValue;
    preRunSwitch = preRun;
    repetitions = repeat;
}

// The definition lines of the classified grids, their grids into `grids`; a
// width of 0 or less would make no classes.
std::vector<HruDefinition> defaultini::ReadHruDefinitions(int gridCount, std::vector<double**>& grids)
{
    std::vector<HruDefinition> definitions;
    GridTable& table = Table();
    for (int g = 0; g < gridCount; ++g) {
        std::string line;
        HruDefinition d;
        std::string transformation;
        // A failed read becomes an empty line, so a file that ends too early is reported by the
        // same check as a malformed line.
        if (!controlFile.ReadLine(line)) line.clear();
        std::istringstream in(line);
        std::string width;
        // The test is written as a negation so that a NaN width, for which every ordering
        // comparison is false, is refused too.
        if (!(in >> d.identifier >> width >> transformation) || ScanNumberText(width, d.classWidth) == 0 ||
            !(d.classWidth > 0.0 && std::isfinite(d.classWidth))) {
            ControlFileError(" error reading HRU defintions ", "");
        }
        // Any word without "sqrt" in it selects the plain value.
        d.squareRoot = transformation.find("sqrt") != std::string::npos;
        const int index = RequireOneOfThreeGrids(d.identifier, "[" + d.identifier + "]", d.identifier);
        definitions.push_back(d);
        // Appended in step with `definitions`, so index g means the same grid in both; `grids`
        // must therefore arrive empty.
        grids.push_back(table[index].data);
    }
    return definitions;
}

// The HRU grid in a new entry, the master grid right after it unless that
// entry is taken; both count as standard grids.
void defaultini::RegisterHruGrids(double**& hru, double**& master)
{
    GridTable& table = Table();
    const int hruIndex = AddOwnedGrid(gridMatrices, kHruFile, kHruGrid,
                                      "when trying to create HRU grid: no free grid found in memory (max position ");
    hru = gridMatrices[static_cast<size_t>(hruIndex)].rows();
    // Loops over the standard grids run to standardGridCount + 2, so the count has to grow with
    // each registration.
    ++standardGridCount;
    int masterIndex = hruIndex + 1;
    // The range test comes first, so the table is not indexed beyond kLastGridIndex when the HRU
    // grid took the last entry.
    if (masterIndex <= kLastGridIndex && table[masterIndex].fileName.has_value()) {
        masterIndex = table.FirstFreeByFileName();
        // A search without result (0) is turned into an index that the next test sends to the
        // refusal.
        if (masterIndex == 0) masterIndex = kMaxGridIndex;
    }
    if (masterIndex >= kMaxGridIndex) {
        RegisterGrid(masterIndex, kMasterFile, nullptr, nullptr, 0, kMasterGrid, 0, 1, nrows);  // refused: 12
    }
    master = RegisterOwnedGrid(gridMatrices, masterIndex, kMasterFile, kMasterGrid);
    ++standardGridCount;
}
