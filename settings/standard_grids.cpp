/*
 * Turns the grid lines of the control file into filled grid-table entries and loads the grids
 * behind them. ReadStandardGrids comes first and stores names and codes; ReadDomainGrids then
 * takes the geometry from the zone grid's header and loads the zone and elevation grids;
 * ReadFurtherStandardGrids loads or fills the rest, which needs that geometry and the zone mask.
 * The matrices are owned by gridMatrices under the same index as their table entry, while the
 * table and members such as zoneMatrix only borrow row pointers. ReleaseStandardGrids ends those
 * borrowings together with the storage.
 */
#include "settings/standard_grids.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/parallel.h"
#include "frame/signals.h"
#include "frame/string_helpers.h"
#include "gridio/gif_reader.h"
#include "gridio/grid_file_header.h"
#include "gridio/grid_file_support.h"
#include "gridio/grid_formats.h"
#include "gridio/netcdf_grids.h"
#include "settings/defltuzr.h"

namespace {

constexpr std::string_view kBlanks = " \t\r\n\v\f";

// Text of nothing but blanks gives an empty view, so callers need no separate test for the end.
std::string_view SkipBlanks(std::string_view text)
{
    const size_t start = text.find_first_not_of(kBlanks);
    return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

// The next whitespace-delimited word of `text`, which is advanced past it;
// empty at the end.
std::string_view NextWord(std::string_view& text)
{
    text = SkipBlanks(text);
    // The minimum turns "no blank found" into the end of the text, so the last word of a line
    // needs no trailing blank.
    const size_t end = std::min(text.find_first_of(kBlanks), text.size());
    const std::string_view word = text.substr(0, end);
    text.remove_prefix(end);
    return word;
}

// A whole number at the start of `text` (blanks skipped), tested by `check`
// as the key "<identifier> <key>"; `text` is advanced past it. std::nullopt
// (text unchanged) when no number starts there.
std::optional<int> ScanWhole(std::string_view& text, const std::string& key, const NumberCheck& check)
{
    // Advancing `text` by the characters used lets several values be read in a row, as the
    // periodicity and persistent keys do.
    double value = 0.0;
    const size_t used = ScanNumberText(text, value);
    if (used == 0) return std::nullopt;
    text.remove_prefix(used);
    const ValueDomain domain = WholeIn<int>(ValueDomain::WholeNumber());
    const double checked = check(key, value, domain);
    // A check that lets another value pass gets 0, never an undefined cast.
    return domain.Contains(checked) ? static_cast<int>(checked) : 0;
}

// Text without a number gives 0 and skips `check`, so a missing value is not reported; a
// non-finite result of the check becomes 0 as well.
double DoubleValue(std::string_view text, const std::string& key, const NumberCheck& check)
{
    double value = 0.0;
    if (ScanNumberText(text, value) == 0) return 0.0;
    const double checked = check(key, value, ValueDomain::Finite());
    return std::isfinite(checked) ? checked : 0.0;
}

std::string WordValue(std::string_view text)
{
    return std::string(NextWord(text));
}

}  // namespace

// The returned view points into `rest`, so the line must outlive it.
std::optional<std::string_view> KeyValueText(std::string_view rest, std::string_view key)
{
    const size_t at = rest.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    // The search takes the next "=" wherever it stands, even behind another key: "fillcode
    // readcode = 1" yields "1" for both keys.
    const size_t equals = rest.find('=', at + key.size());
    if (equals == std::string_view::npos) return rest.substr(at);
    return SkipBlanks(rest.substr(equals + 1));
}

// A line such as "slope.grd slope 1 writecode = 3" gives fill code 1 from the third word and write
// code 3 from its key, and leaves the rest at the defaults. Key order in the line does not matter,
// because each key is searched for separately in the same remaining text.
StandardGridLine ParseStandardGridLine(std::string_view line, const NumberCheck& check)
{
    StandardGridLine g;
    std::string_view rest = line;
    const std::string_view file = NextWord(rest);
    const std::string_view identifier = NextWord(rest);
    // Returns with wordsRead still false, which ReadStandardGrids turns into an error.
    if (file.empty() || identifier.empty()) return g;
    g.wordsRead = true;
    g.fileName = std::string(file);
    g.identifier = std::string(identifier);
    const auto key = [&](const char* name) { return g.identifier + " " + name; };
    // If no number starts here, `rest` stays untouched and the key search below still sees the
    // whole remainder.
    if (const std::optional<int> fill = ScanWhole(rest, key("fillcode"), check)) {
        g.oldForm = true;
        g.fillCodeFound = true;
        g.fillCode = *fill;
    }

    // An absent key keeps its default, but a key without a number gives 0. For the read code this
    // matters: absent means 1 and the file is read, while "readcode = x" means 0 and the grid is
    // filled with its default value.
    const auto whole = [&](std::string_view text, const char* name) { return ScanWhole(text, key(name), check).value_or(0); };
    if (const auto v = KeyValueText(rest, "fillcode")) {
        g.fillCode = whole(*v, "fillcode");
        g.fillCodeFound = true;
    }
    if (const auto v = KeyValueText(rest, "readcode")) g.readCode = whole(*v, "readcode");
    if (const auto v = KeyValueText(rest, "defaultValue")) g.defaultValue = DoubleValue(*v, key("defaultValue"), check);
    if (const auto v = KeyValueText(rest, "writecode")) g.writeCode = whole(*v, "writecode");
    if (const auto v = KeyValueText(rest, "outname")) g.outputName = WordValue(*v);
    if (const auto v = KeyValueText(rest, "statfile")) g.statisticsFileName = WordValue(*v);
    if (const auto v = KeyValueText(rest, "statcode")) g.statisticsCode = whole(*v, "statcode");
    // The view is not const because each scan moves it on to the next item. "periodicity = 1 D3 2"
    // gives count 1, word "D3" and step 2; with no leading number the result is 0, an empty word
    // and 0, not the -1 of a line without the key.
    if (auto v = KeyValueText(rest, "periodicity")) {
        // Read as "%d %s %d": the reading stops at the first item that fails.
        const std::optional<int> count = ScanWhole(*v, key("periodicity"), check);
        g.periodCount = count.value_or(0);
        g.stepInPeriod = 0;
        const std::string_view word = count ? NextWord(*v) : std::string_view{};
        g.periodWord = std::string(word.substr(0, kPeriodWordChars));
        if (!word.empty()) g.stepInPeriod = ScanWhole(*v, key("periodicity step"), check).value_or(0);
    }
    if (auto v = KeyValueText(rest, "persistent")) {
        const std::optional<int> flag = ScanWhole(*v, key("persistent"), check);
        g.persistent = flag.value_or(0) != 0;
        // The count is replaced only after a readable flag: "persistent = 0 4" gives false and 4,
        // "persistent = x" gives false and leaves the count at 0.
        if (flag) g.persistentCount = ScanWhole(*v, key("persistent count"), check).value_or(0);
    }
    return g;
}

// ------------------------------------------------------------ defaultini

namespace {

constexpr const char* kZoneGridName = gridname::kZoneGrid;
constexpr const char* kElevationGridName = gridname::kElevationModel;
constexpr const char* kRiverLinksName = gridname::kRiverLinks;


// The next line that holds more than blanks, without its line end; false at
// the end of the file.
bool NextGridLine(ControlFile& file, std::string& line)
{
    // Blank lines are skipped without being counted, so they may stand between grid lines.
    while (file.ReadLine(line)) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.find_first_not_of(" \t\r\v\f") != std::string::npos) return true;
    }
    return false;
}

std::string Numbered(const char* text, int number, const char* after)
{
    return text + std::to_string(number) + after;
}

}  // namespace

// Fills entries 1 and 2 from their own sections and entries 3 onwards from the list. No grid file
// is opened here; the later steps use the names stored now.
void defaultini::ReadStandardGrids()
{
    GridTable& table = Table();
    struct Named {
        int index;
        const char* section;
    };
    for (const Named named : {Named{1, kZoneGridName}, Named{2, kElevationGridName}}) {
        SeekSection(named.section, SectionLookup::Required);
        std::string fileName;
        ReadValue("%s", fileName, " Name for ");
        GridEntry& e = table[named.index];
        e.fileName = fileName;
        // The section title, brackets included, doubles as the grid's name in the table.
        e.gridName = std::string(named.section);
    }

    SeekSection("[standard_grids]", SectionLookup::Required);
    int count = 0;
    ReadChecked(count, "counter/number of grids ", ValueDomain::WholeNumber());
    standardGridCount = std::max(count, 0);
    // The last line goes to entry count + 2, so that sum has to stay within the table.
    if (standardGridCount + 2 > kLastGridIndex) {
        Fail(err::kNoFreeGrid, "no free grid in memory,(max. ", kMaxGridIndex, ")!");
    }
    // Clears the codes of the whole table, which also gives the zone and elevation grids code 0,
    // as no grid line sets theirs.
    gridWriteCodes.assign(kGridTableEntries, 0);

    std::string line;
    for (int i = 1; i <= standardGridCount; ++i) {
        // A fresh object per line, so no value carries over from the line before. At the end of
        // the file it stays empty and the test on wordsRead reports the line number that is
        // missing.
        StandardGridLine g;
        if (NextGridLine(controlFile, line)) g = ParseStandardGridLine(line, ControlLineCheck(controlFile, log));
        if (!g.wordsRead)
            ControlFileError(Numbered("\nerror reading a grid name or identifier ", i, " in\n"), moduleName);
        if (!g.fillCodeFound) {
            ControlFileError(Numbered("\nerror reading the fillcode for standard grid ", i,
                                      " (found neither in old nor in new style standard grid definition) in\n"),
                             moduleName);
        }
        const int index = i + 2;
        GridEntry& e = table[index];
        e.fileName = g.fileName;
        e.gridName = g.identifier;
        e.fillCode = g.fillCode;
        e.readCode = g.readCode;
        e.defaultValue = g.defaultValue;
        gridWriteCodes[static_cast<size_t>(index)] = g.writeCode;
        // Without an output name of its own the grid is written under the name of its input file,
        // which is one reason for CheckOutputsAgainstInputs.
        e.outputName = g.outputName.value_or(g.fileName);
        e.outputNameOwned = false;
        e.statisticsFileName = g.statisticsFileName.value_or(std::string{});
        e.statisticsCode = g.statisticsCode;
        e.periodCount = g.periodCount;
        e.periodWord = g.periodWord;
        e.stepInPeriod = g.stepInPeriod;
        e.persistent = g.persistent;
        e.persistentSteps = g.persistentCount;
        // From here on the entry's running state is reset, as opposed to the settings copied from
        // the line above.
        e.lastPeriodDateA = kNoPeriodDate;
        e.lastPeriodDateB = kNoPeriodDate;
        e.periodCounter = 0;
        e.periodStepCounter = 0;
        e.restorePending = false;

        if (g.identifier == "latitude") {
            *log << "found latitude grid on position: " << i << kEndEntry;
            table[1].hasLatitudeGrid = true;
            table[1].latitudeIndex = index;
        } else if (g.identifier == "longitude") {
            *log << "found longitude grid on position: " << i << kEndEntry;
            table[1].hasLongitudeGrid = true;
            table[1].longitudeIndex = index;
        }
    }
}

// Reads the header without any cell values and checks it in stages: opened, format known, header
// complete, closed without error, values plausible. Each failure ends with its own message, and a
// geometry is returned only after the last stage.
GridGeometry defaultini::ReadGridHeader()
{
    // A netCDF zone grid may name its variable and slice: "file.nc<var>index".
    const NcFileReference reference = SplitNcReference(Table()[1].fileName.value_or(std::string{}));
    std::string path = reference.path;
    PrependDirectory(initialStateDirectory, path);
    GridFileHeader read;
    {
        // The guard lasts for this block, so it covers the file access but not the checks that
        // follow.
        SigintGuard guard;
        std::optional<GridFileHeader> opened;
        try {
            opened = ReadGridFileHeader(path, *ncFileCache, reference.suffix);
        } catch (const GifError& error) {
            Fail(err::kGridFormat, "error reading GIF ", path, " (", error.what(), ")");
        }
        if (!opened) Fail(err::kGridOpenRead, "error opening ", path);
        read = *opened;
    }
    if (read.form == GridFileForm::Unrecognised || read.form == GridFileForm::AsciiStack) {
        Fail(err::kGridFormat, "could not recognise file format (ascii, float or double) for ", path);
    }
    if (!read.Complete()) FailOnGridHeader(read, path, false);
    if (read.closeFailed) Fail(err::kGridCloseRead, "error closing grid ", path);

    // A header that cannot describe a model grid would size every matrix of
    // the run: refused before anything is allocated. A GIF's size has
    // nothing to do with its screen.
    header = read.header;
    // The order of the conditions matters: the cast to a whole number runs only for a header that
    // PlausibleHeader has accepted, because casting an out-of-range double is undefined.
    const bool plausible = PlausibleHeader(header, read.form, read.fileBytes) && std::isfinite(header(6)) &&
                           !memory_handling::RowTooLong(static_cast<int64_t>(header(1)));
    if (!plausible) {
        Fail(err::kGridFormat, "implausible header in ", path, ": ncols ", header(1), ", nrows ", header(2),
             ", cellsize ", header(5), ", nodata ", header(6));
    }
    return GridGeometry{static_cast<int>(std::floor(header(1))), static_cast<int>(std::floor(header(2))), header(3),
                        header(4), header(5), header(6)};
}

// Needs names from ReadStandardGrids and the row count from ReadDomainGrids. Afterwards the cells
// can be reached through the entry's data pointer.
void defaultini::ReadAndRegister(int index, const GridReadOptions& options)
{
    GridEntry& e = Table()[index];
    const std::string fileName = e.fileName.value_or(std::string{});
    // The resize comes before the reference below is taken, since growing the vector would leave
    // that reference dangling.
    if (gridMatrices.size() < kGridTableEntries) gridMatrices.resize(kGridTableEntries);
    Grid2D& grid = gridMatrices[static_cast<size_t>(index)];
    ReadGrid(fileName, grid, options);
    std::string path = fileName;
    PrependDirectory(initialStateDirectory, path);
    // Noted for CheckOutputsAgainstInputs, which compares these paths with the planned outputs.
    gridInputs.push_back({e.gridName.value_or(std::string{}), path});
    RegisterGrid(index, fileName, grid.rows(), nullptr, 0, e.gridName.value_or(std::string{}), WriteCodeOf(index), 1,
                 nrows);
}

// An index outside the list gives 0, as does any index while the list is still empty; the sign is
// tested before the cast, which would turn -1 into a huge number.
int defaultini::WriteCodeOf(int index) const
{
    return index >= 0 && static_cast<size_t>(index) < gridWriteCodes.size() ? gridWriteCodes[static_cast<size_t>(index)]
                                                                            : 0;
}

// The order is fixed: geometry first, then the zone grid, then the grids whose reading may depend
// on the zone mask.
void defaultini::ReadDomainGrids()
{
    const GridGeometry zoneGrid = ReadGridHeader();
    ncols = zoneGrid.ncols;
    nrows = zoneGrid.nrows;
    xllcorner = zoneGrid.xllcorner;
    yllcorner = zoneGrid.yllcorner;
    cellsize = zoneGrid.cellsize;
    // The model's nodata is -9999 whatever the zone grid's file names: a
    // mask with 0 outside must not make 0 a value no grid can hold. The
    // zone grid's own nodata cells become -9999 as it is read.
    nodata = kModelNodata;
    firstRow = 1;
    lastRow = nrows;
    GridTable& table = Table();

    // The zone grid is read without hole filling: the filling needs it.
    ReadAndRegister(1, {.fillMode = 0,
                        .allocate = true,
                        .verbose = true,
                        .defaultValue = table[1].defaultValue,
                        .strict = false,
                        .wholeGrid = true,
                        .halo = true});
    // Set before the next read, because strict reading and hole filling of later grids work on a
    // known domain.
    zoneMatrix = table[1].data;
    ReadAndRegister(2, {.fillMode = 0,
                        .allocate = true,
                        .verbose = true,
                        .defaultValue = table[2].defaultValue,
                        .strict = true,
                        .wholeGrid = true,
                        .halo = true});
    elevationMatrix = table[2].data;
    // Read at this early stage when such a grid is listed; ReadFurtherStandardGrids passes over it
    // by name.
    if (const int links = FindGrid(kRiverLinksName, true); links > 0) {
        ReadAndRegister(links, {.fillMode = 0,
                                .allocate = true,
                                .verbose = true,
                                .defaultValue = table[links].defaultValue,
                                .strict = true,
                                .wholeGrid = true,
                                .halo = true});
    }
}

void defaultini::ReadFurtherStandardGrids()
{
    GridTable& table = Table();
    if (gridMatrices.size() < kGridTableEntries) gridMatrices.resize(kGridTableEntries);
    for (int index = 3; index <= standardGridCount + 2; ++index) {
        GridEntry& e = table[index];
        if (e.data != nullptr || e.gridName == std::optional<std::string>(kRiverLinksName)) continue;
        // An earlier run's fix-point days are a stack, not a grid.
        const bool stack = e.readCode >= 1 && IsPhenologyStackName(e.gridName.value_or(std::string{})) &&
                           ReadPhenologyStack(index, e.fileName.value_or(std::string{}), e.defaultValue);
        if (!stack && e.readCode >= 1) {
            ReadAndRegister(index, {.fillMode = e.fillCode,
                                    .allocate = true,
                                    .verbose = true,
                                    .defaultValue = e.defaultValue,
                                    .strict = true,
                                    .wholeGrid = true,
                                    .halo = true});
        } else if (!stack) {
            // Not read: the default value on the domain, nodata elsewhere.
            Grid2D& grid = gridMatrices[static_cast<size_t>(index)];
            grid = matrix(1, nrows, 0, ncols, nrows);
            const double value = e.defaultValue;
            double** cells = grid.rows();
            ForRows(1, nrows, [&](int i) {
                // The mask decides per cell: with a default of 5, a cell whose zone is set gets 5
                // and one outside gets nodata.
                for (int j = 1; j <= ncols; ++j) cells[i][j] = zoneMatrix[i][j] != nodata ? value : nodata;
            });
            RegisterGrid(index, e.fileName.value_or(std::string{}), grid.rows(), nullptr, 0,
                         e.gridName.value_or(std::string{}), WriteCodeOf(index), 1, nrows);
        }
        if (!e.persistent) {
            // A grid that is not persistent keeps a copy of its starting values. It is taken after
            // registration, when the entry's data pointer is set.
            e.savedValues = matrix(1, nrows, 0, ncols, nrows);
            double** data = e.data;
            double** saved = e.savedValues.rows();
            // Columns run from 0 to ncols, hence ncols + 1 values per row.
            ForRows(1, nrows, [&](int i) { std::copy_n(data[i], ncols + 1, saved[i]); });
        }
    }

    *log << "before reading variable grids" << processRank << kEndEntry;
    ReadVariableGrids();

    // Placed before the first write below, so a clash between an output and an input is found
    // while the input is still intact.
    CheckOutputsAgainstInputs();
    for (int index = 1; index <= standardGridCount + 2; ++index) {
        if (WriteCodeOf(index) == 8) WriteStatisticGrids(index, 1, 0);
    }
}

void defaultini::CheckOutputsAgainstInputs()
{
    if (gridTable == nullptr) return;
    CheckNoInputOverwritten(*log, gridInputs, RegisteredGridOutputs(*gridTable, outputDirectory));
}

// The search starts at nodata and takes strictly greater values, so the result is never below
// nodata. A missing grid, or one with nothing but nodata and NaN, returns nodata. The rows looked
// at are firstRow to lastRow.
double defaultini::ComputeGridMaximum(int index)
{
    double maximum = nodata;
    double** grid = gridTable != nullptr && index >= 1 && index <= kLastGridIndex ? (*gridTable)[index].data : nullptr;
    if (grid == nullptr) return maximum;
    std::vector<RowExtent> wholeRows;
    const RowExtent* extents = ExtentsOrWholeRows(rowExtents, nrows, ncols, wholeRows);
    ForRowExtents(firstRow, lastRow, extents, [&](int i, int firstColumn, int lastColumn) {
        for (int j = firstColumn; j <= lastColumn; ++j) {
            const double value = grid[i][j];
            if (!std::isnan(value) && value > maximum) maximum = value;
        }
    });
    return maximum;
}

// Returns the stored elevation maximum without searching the grid; nodata stands for a maximum not
// yet set.
double defaultini::GetGridMaximum()
{
    return elevationMaximum.value_or(nodata);
}

// Replaces one cell by the mean of its neighbours with values: 10 and 14 beside six nodata cells
// give 12. The grid is changed in place, so a cell filled now counts as a neighbour in later
// calls.
void defaultini::FillFromNeighbours(int row, int column, double** grid)
{
    // Clockwise from the upper right, as the derived grids expect.
    constexpr int kOffsets[8][2] = {{-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}};
    double sum = 0.0;
    int counted = 0;
    for (const auto& offset : kOffsets) {
        const int r = row + offset[0];
        const int c = column + offset[1];
        // Neighbours beyond the edge are left out, so the corner (1, 1) has just (1, 2), (2, 2)
        // and (2, 1).
        if (r < 1 || r > nrows || c < 1 || c > ncols) continue;
        const double value = grid[r][c];
        if (value == nodata) continue;  // NaN differs from nodata and counts
        sum += value;
        ++counted;
    }
    // With no usable neighbour the cell keeps its value, which also avoids a division by zero.
    if (counted > 0) grid[row][column] = sum / counted;
}

void defaultini::ReleaseStandardGrids()
{
    if (gridTable != nullptr) {
        // The second limit keeps the loop inside the table even if the count, which grows with
        // grids added later, goes beyond it.
        for (int index = 1; index <= standardGridCount + 2 && index <= kLastGridIndex; ++index) {
            GridEntry& e = (*gridTable)[index];
            FreeMatrix(e.savedValues);
            FreeGrid(index);
        }
    }
    // The table entries are released first, as they point into these matrices.
    for (Grid2D& grid : gridMatrices) FreeMatrix(grid);
    // Both pointed into matrices just freed, so they are cleared to keep later code from following
    // them.
    zoneMatrix = nullptr;
    elevationMatrix = nullptr;
}
