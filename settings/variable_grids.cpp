/*
 * Places extra grids from the control file in the grid table and then serves the table's grids
 * step by step. ReadVariableGrids fills the entries and raises standardGridCount, which bounds the
 * loop of ReadPeriodicGrids. That loop asks AdvancePeriod whether a grid is due, reads the dated
 * file, and asks AdvancePersistence whether saved content goes back. SetUpLanduseLayers sets the
 * land-use index by which the loop recognises that grid and rebuilds its layers. Table entries and
 * layers hold bare row pointers to the matrices, so a matrix must not be replaced without renewing
 * them.
 */
#include "settings/variable_grids.h"

#include <algorithm>
#include <cstdio>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/parallel.h"
#include "frame/string_helpers.h"
#include "settings/defltuzr.h"
#include "settings/number_check.h"

PeriodComponent PeriodComponentOf(std::string_view periodWord)
{
    // The order of the tests decides and only capitals count: "MD" watches the hour because of its
    // D, "M" the day, and a small "d" nothing.
    if (periodWord.find_first_of("HD") != std::string_view::npos) return PeriodComponent::Hour;
    if (periodWord.find('M') != std::string_view::npos) return PeriodComponent::Day;
    if (periodWord.find('Y') != std::string_view::npos) return PeriodComponent::Month;
    return PeriodComponent::None;
}

bool AdvancePeriod(GridEntry& entry, const ModelDate& date)
{
    int64_t value = 0;
    switch (PeriodComponentOf(entry.periodWord)) {
        case PeriodComponent::Hour: value = date.hour; break;
        case PeriodComponent::Day: value = date.day; break;
        case PeriodComponent::Month: value = date.month; break;
        // Leaves before anything is changed, so an entry with an unknown period word keeps its
        // counters and is never due.
        case PeriodComponent::None: return false;
    }
    // Example with word "D", count 1 and step 3, after a re-read on the day before: hour 0 follows
    // 23, is smaller and gives period 1, step 1; hour 1 gives step 2; hour 2 gives step 3 and the
    // grid is due. An unchanged component moves neither counter.
    if (value > entry.lastPeriodDateA) {
        ++entry.periodStepCounter;
    } else if (value < entry.lastPeriodDateA) {
        ++entry.periodCounter;
        entry.periodStepCounter = 1;
    }
    entry.lastPeriodDateA = value;
    if (entry.periodCounter != entry.periodCount || entry.periodStepCounter != entry.stepInPeriod) return false;
    // With both at 0 the remaining hours of the period raise only the step counter; the period
    // counter has to grow again before the next re-read.
    entry.periodCounter = 0;
    entry.periodStepCounter = 0;
    return true;
}

bool AdvancePersistence(GridEntry& entry, bool reread)
{
    if (reread) {
        // For a persistent grid no return is scheduled, so the content just read stays until the
        // next re-read.
        if (!entry.persistent) {
            entry.stepsSinceRead = 0;
            entry.restorePending = true;
        }
        return false;
    }
    if (!entry.restorePending) return false;
    ++entry.stepsSinceRead;
    // With persistentSteps = 3, the first two calls after the re-read return false and the third
    // returns true. Clearing the flag below makes the return happen once per re-read.
    if (entry.stepsSinceRead != entry.persistentSteps) return false;
    entry.restorePending = false;
    return true;
}

std::string DatedGridFileName(std::string_view fileName, const ModelDate& date)
{
    char stamp[64];
    // 5 March 2021, hour 7, gives "_2021030507". The casts fit the %lld formats whatever integer
    // type the date uses, and snprintf cuts an overlong stamp instead of writing past the buffer.
    std::snprintf(stamp, sizeof stamp, "_%04lld%02lld%02lld%02lld", static_cast<long long>(date.year),
                  static_cast<long long>(date.month), static_cast<long long>(date.day),
                  static_cast<long long>(date.hour));
    return std::string(fileName) + stamp;
}

void FillLanduseLayerGrid(double** layerGrid, int layer, const double* const* landuse, const double* const* zone,
                          const double* const* regions, int rank, const RowExtent* extents, int nrows, double nodata,
                          const std::vector<LanduseLayerCodes>& table)
{
    // Marks a domain cell that has no such layer, as opposed to nodata for cells outside the
    // domain or in another region.
    constexpr double kNoLayer = -9999.0;
    ForRowExtents(1, nrows, extents, [&](int row, int firstColumn, int lastColumn) {
        for (int column = firstColumn; column <= lastColumn; ++column) {
            // The negated comparison also sends a "nan" zone to nodata.
            if (!(zone[row][column] > nodata) || regions[row][column] != rank) {
                layerGrid[row][column] = nodata;
                continue;
            }
            const double value = landuse[row][column];
            // The range is tested on the double, because casting a negative, huge or "nan" value
            // to size_t is undefined. With a table of 4 entries, 3.7 passes and is cut to entry 3,
            // while 4.0 and 0.5 are outside.
            const bool inTable = value >= 1.0 && value < static_cast<double>(table.size());
            const auto entry = inTable ? static_cast<size_t>(value) : 0;
            const LanduseLayerCodes* codes = inTable ? &table[entry] : nullptr;
            // Layers count from 1 but the codes from 0. For the codes {5, 8}, layer 2 gives 8 and
            // layer 3 gives -9999.
            layerGrid[row][column] = codes != nullptr && layer >= 1 && static_cast<size_t>(layer) <= codes->size()
                                         ? (*codes)[static_cast<size_t>(layer) - 1]
                                         : kNoLayer;
        }
    });
}

// ------------------------------------------------------------ defaultini

namespace {

constexpr const char* kVariableGridsSection = "[variable_grids]";
constexpr const char* kSoilStorageName = gridname::kSoilStorage;
constexpr const char* kLanduseName = gridname::kLanduse;
constexpr const char* kSoilTypesName = gridname::kSoilTypes;
constexpr const char* kIrrigationCodesName = gridname::kIrrigationCodes;

// The number a word starts with, as "%lf" reads it; false when none.
bool ScanNumber(const std::string& word, double& value)
{
    return ScanNumberText(word, value) != 0;
}

}  // namespace

void defaultini::ReadVariableGrids()
{
    OpenControlFile();
    SeekSection(kVariableGridsSection, SectionLookup::Required);
    int count = 0;
    ReadChecked(count, " number of variable grids ", ValueDomain::WholeNumber());
    // Reset before the early return, so that without grids `first` is 0, which WriteStandardGrids
    // takes as "no variable grids".
    variableGrids = VariableGrids{};
    if (count <= 0) {
        CloseControlFile();
        return;
    }

    GridTable& table = Table();
    const int first = table.FirstFreeByFileName();
    if (first == 0) {
        // Fail leaves the method by an exception, so the file has to be closed before it.
        CloseControlFile();
        Fail(err::kNoFreeGrid, "no free grid found in memory (an Position ", kMaxGridIndex, ")\n");
    }
    // Table entry and matrix share one index, so there must be a matrix slot for every table entry
    // before the loop uses it.
    if (gridMatrices.size() < kGridTableEntries) gridMatrices.resize(kGridTableEntries);
    variableGrids.first = first;
    variableGrids.readCodes.assign(static_cast<size_t>(count) + 1, 0);

    for (int e = 1; e <= count; ++e) {
        std::string fileName;
        std::string identifier;
        std::string fillWord;
        std::string defaultWord;
        double fillNumber = 0.0;
        double defaultValue = 0.0;
        // The && chain fixes the reading order and stops at the first missing word or non-number.
        const bool complete = controlFile.ReadWord(fileName) && controlFile.ReadWord(identifier) &&
                              controlFile.ReadWord(fillWord) && ScanNumber(fillWord, fillNumber) &&
                              controlFile.ReadWord(defaultWord) && ScanNumber(defaultWord, defaultValue);
        if (!complete) {
            ControlFileError("\nfile for vargrid " + std::to_string(e) +
                                 " or the identifier or the fillcode or the defaultvalue (which is new in version "
                                 "7.7) in ",
                             moduleName);
        }
        const NumberCheck check = ControlLineCheck(controlFile, log);
        // The code was scanned as a double and is checked as a whole number in int range before
        // the cast, so "2.5" is refused and not cut to 2.
        const int fillCode = static_cast<int>(check(identifier + " fillcode", fillNumber, WholeIn<int>(ValueDomain::WholeNumber())));
        defaultValue = check(identifier + " defaultvalue", defaultValue, ValueDomain::Finite());
        std::string rest;
        // Drops the free text behind the four words; otherwise the output code would be looked for
        // in that text.
        controlFile.ReadLine(rest);
        int outputCode = 0;
        int readCode = 0;
        ReadChecked(outputCode, "Writegrid for a variable grid ", ValueDomain::WholeNumber());
        ReadChecked(readCode, "Readgrid for a variable grid ", ValueDomain::WholeNumber());

        // The entries are consecutive: with first = 15, three grids take 15, 16 and 17.
        // WriteVariableGrids counts on this.
        const int index = first + e - 1;
        // Registered with null pointers at first, as the matrix does not exist yet; entry.data is
        // set once it has been filled.
        RegisterGrid(index, fileName, nullptr, nullptr, 0, identifier, outputCode, 1, nrows);
        GridEntry& entry = table[index];
        entry.fillCode = fillCode;
        entry.defaultValue = defaultValue;
        entry.readCode = readCode;
        gridWriteCodes[static_cast<size_t>(index)] = outputCode;
        variableGrids.readCodes[static_cast<size_t>(e)] = readCode;

        Grid2D& grid = gridMatrices[static_cast<size_t>(index)];
        // An earlier run's fix-point days are a stack, not a grid.
        const bool stack =
            readCode == 1 && IsPhenologyStackName(identifier) && ReadPhenologyStack(index, fileName, defaultValue);
        // When ReadPhenologyStack returns false, the file is read as an ordinary grid. When it
        // returns true, both branches are skipped so that its result is not overwritten.
        if (!stack && readCode == 1) {
            // Holes the fill code leaves are 0, not the grid's default.
            ReadGrid(fileName, grid, {.fillMode = fillCode,
                                      .allocate = true,
                                      .verbose = true,
                                      .defaultValue = 0.0,
                                      .strict = true,
                                      .wholeGrid = true,
                                      .halo = true});
            std::string path = fileName;
            PrependDirectory(initialStateDirectory, path);
            gridInputs.push_back({identifier, path});
        } else if (!stack) {
            grid = matrix(1, nrows, 0, ncols, nrows);
            double** cells = grid.rows();
            ForRows(1, nrows, [&](int i) {
                for (int j = 1; j <= ncols; ++j) cells[i][j] = zoneMatrix[i][j] > nodata ? defaultValue : nodata;
            });
        }
        entry.data = grid.rows();
        // The same cells, not a copy: a change through either pointer is seen through the other.
        if (identifier == kSoilStorageName) variableGrids.soilStorage = entry.data;
        // Raised only when a grid is complete, so after an error in the middle the count covers
        // just the finished ones.
        ++variableGrids.count;
    }
    CloseControlFile();
    // From here on the periodic loop reaches the variable grids too, as its bound is
    // standardGridCount + 2.
    standardGridCount += count;
}

void defaultini::ReadPeriodicGrids(const ModelDate& date, int /*updateIntervalMinutes*/)
{
    if (gridTable == nullptr) return;
    GridTable& table = *gridTable;
    // The grids served here start at entry 3, hence the 2 in the bound: with standardGridCount =
    // 10 the loop runs from 3 to 12.
    for (int index = 3; index <= standardGridCount + 2 && index <= kLastGridIndex; ++index) {
        GridEntry& e = table[index];
        // A count of 0 or less means the grid is not periodic; an entry without data has nothing
        // to read into.
        if (e.periodCount <= 0 || e.data == nullptr) continue;
        const bool reread = AdvancePeriod(e, date);
        if (reread) {
            e.datedName = DatedGridFileName(e.fileName.value_or(std::string{}), date);
            // With `allocate` false the file goes into the matrix already there, so e.data and the
            // land-use layer pointers stay valid.
            ReadGrid(e.datedName, gridMatrices[static_cast<size_t>(index)], {.fillMode = e.fillCode,
                                                                              .allocate = false,
                                                                              .verbose = true,
                                                                              .defaultValue = e.defaultValue,
                                                                              .strict = true,
                                                                              .wholeGrid = true,
                                                                              .halo = true});
            // The files hold codes; the model works with table positions,
            // which the checks make (and refuse unknown codes).
            if (index == landuse.index) {
                // The grid is recognised by index because SetUpLanduseLayers may have renamed it.
                // The check has to come before the rebuild, which uses the cell values as
                // positions in the multilayer table.
                CheckLanduseCodes(index);
                RebuildLanduseLayers();
            } else if (e.gridName == kSoilTypesName) {
                check_SOIL_Codes(index);
            } else if (irrigationSwitch != 0 && e.gridName == kIrrigationCodesName) {
                check_irrig_Codes(index);
            }
        }
        // AdvancePersistence stands first so that it is called, and counts, on each pass, whether
        // or not there are saved values to put back.
        if (AdvancePersistence(e, reread) && e.savedValues && rowExtents != nullptr) {
            double** data = e.data;
            double** saved = e.savedValues.rows();
            ForRowExtents(firstRow, lastRow, rowExtents, [&](int i, int firstColumn, int lastColumn) {
                // Only the domain columns of the rows firstRow to lastRow are put back; the + 1 is
                // there because std::copy excludes its end.
                std::copy(saved[i] + firstColumn, saved[i] + lastColumn + 1, data[i] + firstColumn);
            });
        }
    }
}

void defaultini::RebuildLanduseLayers()
{
    // An empty multilayer table means the single layer is the land-use grid itself, which the
    // re-read has already renewed.
    if (landuse.multilayer.empty() || landuse.index == 0 || mpi.regionsIndex == 0) return;
    GridTable& table = Table();
    double** regions = table[mpi.regionsIndex].data;
    double** grid = table[landuse.index].data;
    // layers[0] is the land-use grid, so L layers need L + 1 entries; the second bound guards
    // against a shorter vector.
    for (int layer = 1; layer <= landuse.layerCount && static_cast<size_t>(layer) < landuse.layers.size(); ++layer) {
        FillLanduseLayerGrid(landuse.layers[static_cast<size_t>(layer)], layer, grid, zoneMatrix, regions,
                             processRank, rowExtents, nrows, nodata, landuse.multilayer);
    }
}

void defaultini::WriteStandardGrids(const ModelDate& date)
{
    SetCurrentStepDate(date);
    // standardGridCount includes the variable grids once they are read, so their first entry has
    // to set the limit: with first = 15 the loop writes 2 to 14.
    const int last = variableGrids.first > 0 ? variableGrids.first - 1 : standardGridCount + 2;
    for (int index = 2; index <= last && index <= kLastGridIndex; ++index) WriteStatisticGrids(index, 1, 0);
}

void defaultini::WriteVariableGrids(const ModelDate& date)
{
    // Has to come before the writes, which are given no date of their own.
    SetCurrentStepDate(date);
    for (int k = 0; k < variableGrids.count; ++k) WriteStatisticGrids(variableGrids.first + k, 1, 0);
}

void defaultini::SetUpLanduseLayers()
{
    GridTable& table = Table();
    const int index = FindGrid(kLanduseName, true);
    landuse.layers.clear();
    landuse.layerCount = 0;
    landuse.index = index;
    // The layer grids are filled by table position, so the codes must be converted before they are
    // made.
    if (index > 0) CheckLanduseCodes(index);
    if (index == 0) return;
    if (!landuse.multilayer.empty()) {
        MakeLanduseLayerGrids();
        // Entry 1 of the table sets the number of layers for all entries. An entry with fewer
        // codes gets -9999 in the missing layers.
        landuse.layerCount = landuse.multilayer.size() > 1 ? static_cast<int>(landuse.multilayer[1].size()) : 0;
        return;
    }
    // One layer: the land-use grid itself, renamed so that nothing takes it
    // for the multilayer case.
    landuse.layers = {table[index].data, table[index].data};
    table[index].gridName = std::string(kLanduseName) + "1";
    landuse.layerCount = 1;
}
