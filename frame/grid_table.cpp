/*
 * Looks up, fills and releases the numbered entries of a grid table, where index 0 means "nothing
 * found" and real entries start at 1. The modelobject methods build on the table's searches: a
 * free entry is picked first, its index goes to RegisterGrid, and FreeGrid later empties it for
 * reuse. An entry holds only pointers to grid data, which lives with the caller or in an owner
 * vector, but it has its own statistic matrices. The searches by name stop at the first unfilled
 * entry after entry 1, so what they find depends on entries being filled in sequence.
 */
#include "frame/grid_table.h"

#include <algorithm>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/modelobject.h"
#include "frame/parallel.h"

namespace {

// An entry without a name never matches, not even when the name searched for is empty.
bool NameIs(const std::optional<std::string>& entryName, std::string_view name)
{
    return entryName.has_value() && *entryName == name;
}

}  // namespace

// ------------------------------------------------------------- GridTable

int GridTable::Find(std::string_view name, bool allowWithoutData) const
{
    // Entry 1 is compared by name alone, so it is found even without data or a file name, whatever
    // allowWithoutData says.
    if (NameIs(entries_[1].gridName, name)) return 1;
    for (int i = 2; i < kMaxGridIndex; ++i) {
        const GridEntry& e = entries_[static_cast<size_t>(i)];
        // An entry without data ends the search instead of being skipped: if entry 3 has none, a
        // match in entry 4 is reached only with allowWithoutData.
        if (e.data == nullptr && !allowWithoutData) return 0;
        if (!e.fileName.has_value()) return 0;
        if (NameIs(e.gridName, name)) return i;
    }
    return 0;
}

// Goes by grid names only, so the index returned may belong to an entry whose data is null. An
// unnamed entry 1 does not end the search, but an unnamed entry from 2 on does.
int GridTable::FindByGridName(std::string_view name) const
{
    if (NameIs(entries_[1].gridName, name)) return 1;
    for (int i = 2; i <= kLastGridIndex; ++i) {
        const GridEntry& e = entries_[static_cast<size_t>(i)];
        if (!e.gridName.has_value()) return 0;
        if (*e.gridName == name) return i;
    }
    return 0;
}

// Returns the lowest index without a file name, so entries emptied by FreeGrid are reused before
// higher ones; 0 means the table is full.
int GridTable::FirstFreeByFileName() const
{
    for (int i = 1; i <= kLastGridIndex; ++i) {
        if (!entries_[static_cast<size_t>(i)].fileName.has_value()) return i;
    }
    return 0;
}

int GridTable::FirstFreeByGridName() const
{
    for (int i = 1; i <= kLastGridIndex; ++i) {
        if (!entries_[static_cast<size_t>(i)].gridName.has_value()) return i;
    }
    return 0;
}

// ------------------------------------------------- modelobject operations

int modelobject::FindGrid(std::string_view name, bool allowWithoutData)
{
    return gridTable != nullptr ? gridTable->Find(name, allowWithoutData) : 0;
}

// Callers may use the result as an index unchecked, because a missing table or grid ends in Fail.
// No return follows that call, so Fail must not come back.
int modelobject::RequireGrid(std::string_view name)
{
    if (const int index = gridTable != nullptr ? gridTable->FindByGridName(name) : 0; index > 0) return index;
    Fail(err::kGridRequired, "\n---------------- !!! ERROR !!!  --------------------------\n", name,
         " not found in memory,\nThese data are needed within ", moduleName,
         " \nif they are interpolated data, please specify an interpolator for\n", name,
         " in the control file or read it in as a standardfile,\n"
         "-----------------------------------------------------------\n");
}

namespace {

// The text of the failures of RequireOneOfThreeGrids and
// RequireOneOfFourGrids; `names` is "a, b or c" (or "a, b, c or d").
std::string NoneOfTheGridsText(const std::string& names, const std::string& moduleName)
{
    return "\n---------------- !!! ERROR !!!  ------------------------------------\n"
           "Wether " + names + " \nwhere found in memory,\n"
           "One of these data sets has to be present within " + moduleName + " \n"
           "If the data are to be interpolated, please specify an interpolatior for\n" +
           names + " in the control file,\n"
           "or read it as a standard grid \n"
           "-----------------------------------------------------------------------\n";
}

}  // namespace

// The argument order is the priority: if both b and c are present, the index of b is returned. The
// index alone does not tell the caller which name matched.
int modelobject::RequireOneOfThreeGrids(std::string_view a, std::string_view b, std::string_view c)
{
    if (gridTable != nullptr) {
        for (const auto name : {a, b, c}) {
            if (const int index = gridTable->FindByGridName(name); index > 0) return index;
        }
    }
    const std::string names = std::string(a) + ", " + std::string(b) + " or " + std::string(c);
    Fail(err::kGridRequired, NoneOfTheGridsText(names, moduleName));
}

int modelobject::RequireOneOfFourGrids(std::string_view a, std::string_view b, std::string_view c, std::string_view d)
{
    if (gridTable != nullptr) {
        for (const auto name : {a, b, c, d}) {
            if (const int index = gridTable->FindByGridName(name); index > 0) return index;
        }
    }
    const std::string names =
        std::string(a) + ", " + std::string(b) + ", " + std::string(c) + " or " + std::string(d);
    Fail(err::kGridRequired, NoneOfTheGridsText(names, moduleName));
}

// Stores data and stack as bare pointers, so their owner must keep them alive until FreeGrid or a
// new registration. Rows first to last bound the statistic matrices allocated here.
void modelobject::RegisterGrid(int index, const std::string& fileName, double** data, double*** stack,
                               int levelCount, const std::string& gridName, int outputCode, int64_t first,
                               int64_t last)
{
    if (index >= kMaxGridIndex || index < 1 || gridTable == nullptr) {
        Fail(err::kNoFreeGrid, "no free grid in memory,(max. ", kMaxGridIndex, ")!");
    }
    GridEntry& e = (*gridTable)[index];
    e.fileName = fileName;
    // An output name that is already set wins over the file name and stays marked as not owned,
    // which lets it survive FreeGrid too.
    if (!e.outputName.has_value()) {
        e.outputName = fileName;
        e.outputNameOwned = true;
    }
    e.gridName = gridName;
    e.data = data;
    e.stack = stack;
    e.levelCount = levelCount;

    const OutputCodeDigits digits = SplitOutputCode(outputCode);
    e.writeMode = digits.writeMode;
    e.runningStatisticDigit = digits.runningStatistic;
    e.minimumWanted = digits.minimumWanted;
    e.maximumWanted = digits.maximumWanted;
    e.vegetationDigit = digits.vegetationPeriod;

    // Restart the counters so that a reused entry carries nothing over from its previous grid.
    e.extremesStarted = 0;
    e.stepCounter = 0.0;
    e.firstRow = first;
    e.lastRow = last;

    // A matrix is allocated only for a statistic whose digit is non-zero, so test the digit before
    // using the matrix.
    if (e.runningStatisticDigit != 0) {
        e.runningStatistic = matrix(first, last, 0, ncols, nrows);
        e.runningStatisticFileName = fileName;
    }
    if (e.minimumWanted != 0) {
        e.minimum = matrix(first, last, 0, ncols, nrows);
        e.minimumFileName = fileName;
    }
    if (e.maximumWanted != 0) {
        e.maximum = matrix(first, last, 0, ncols, nrows);
        e.maximumFileName = fileName;
    }
    if (e.vegetationDigit != 0) {
        e.vegetationPeriod = matrix(first, last, 0, ncols, nrows);
        e.vegetationFileName = fileName;
    }
}

double** modelobject::RegisterOwnedGrid(std::vector<Grid2D>& owner, int index, const std::string& fileName,
                                        const std::string& gridName, double fill)
{
    // Sizing the vector for the whole table at once means later calls need no resize, which could
    // move the Grid2D objects of grids already registered.
    if (owner.size() < kGridTableEntries) owner.resize(kGridTableEntries);
    // A negative index becomes a huge size_t, so at() throws before RegisterGrid gets to check the
    // range.
    Grid2D& grid = owner.at(static_cast<size_t>(index));
    grid = matrix(1, nrows, 0, ncols, nrows);
    if (fill != 0.0) {
        double** cells = grid.rows();
        // Fills columns 1 to ncols and leaves column 0 as allocated; with ncols = 3, cells 1, 2
        // and 3 are set, since the end pointer is exclusive.
        ForRows(1, nrows, [&](int i) { std::fill(cells[i] + 1, cells[i] + ncols + 1, fill); });
    }
    RegisterGrid(index, fileName, grid.rows(), nullptr, 0, gridName, 0, 1, nrows);
    return grid.rows();
}

// The owner vector keeps the storage under the same index as the table entry, so the returned
// index is valid for both.
int modelobject::AddOwnedGrid(std::vector<Grid2D>& owner, const std::string& fileName, const std::string& gridName,
                              std::string_view noFreeText, double fill)
{
    const int index = NextFreeEntry({.by = FreeEntryBy::FileName, .text = noFreeText, .tail = ")"});
    RegisterOwnedGrid(owner, index, fileName, gridName, fill);
    return index;
}

// Only finds the entry and does not reserve it: a second call before RegisterGrid returns the same
// index.
int modelobject::NextFreeEntry(const FreeEntryRule& rule)
{
    int index = 0;
    if (gridTable != nullptr) {
        switch (rule.by) {
        case FreeEntryBy::FileName:
            index = gridTable->FirstFreeByFileName();
            break;
        case FreeEntryBy::GridName:
            index = gridTable->FirstFreeByGridName();
            break;
        }
    }
    // A free entry above rule.lastEntry counts as none: with lastEntry 10 and first free entry 12,
    // the failure path is taken. A missing table gets there too, with index 0.
    if (index > 0 && index <= rule.lastEntry) return index;
    if (rule.fatal) Fail(err::kNoFreeGrid, rule.text, kMaxGridIndex, rule.tail);
    // The non-fatal case logs the text, if there is a log, and throws the same error code for a
    // caller to catch.
    if (log != nullptr) *log << rule.text << kMaxGridIndex << rule.tail << kEndEntry;
    throw ModelError{err::kNoFreeGrid};
}

int modelobject::AddOwnedGrid(double** data, double*** stack, int levelCount, const GridRegistration& as,
                              int64_t first, int64_t last, const FreeEntryRule& rule)
{
    const int index = NextFreeEntry(rule);
    RegisterGrid(index, as.fileName, data, stack, levelCount, as.gridName, as.outputCode, first, last);
    return index;
}

// Empties the entry but does not release the grid data, which stays with its owner. An index out
// of range or a missing table is ignored silently.
void modelobject::FreeGrid(int index)
{
    if (index < 1 || index > kMaxGridIndex || gridTable == nullptr) return;
    GridEntry& e = (*gridTable)[index];
    e.fileName.reset();
    e.gridName.reset();
    e.writeMode = 0;
    e.levelCount = 0;
    e.data = nullptr;
    e.stack = nullptr;
    e.stepCounter = 0.0;
    // The statistic matrices go with their names; the digits stay.
    FreeMatrix(e.runningStatistic);
    e.runningStatisticFileName.reset();
    FreeMatrix(e.minimum);
    e.minimumFileName.reset();
    FreeMatrix(e.maximum);
    e.maximumFileName.reset();
    FreeMatrix(e.vegetationPeriod);
    e.vegetationFileName.reset();
    // Only a name that RegisterGrid copied from the file name is cleared, so the next registration
    // can set a new one; a name set elsewhere stays for the next grid.
    if (e.outputNameOwned) {
        e.outputName.reset();
        e.outputNameOwned = false;
    }
}
