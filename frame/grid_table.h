// GridTable: the registry through which grids pass between model objects.
//
// 1001 GridEntry records; entry 0 is never used, entries 1..999 hold grids
// and entry 1000 exists but is refused by RegisterGrid and never reached by
// the look-ups. The settings fill the first entries (1 the zone grid "[zone_
// grid]", 2 the elevation model, then standard, process-region, variable and
// derived grids); the meteorological interpolators and the sub-models
// register their outputs after them. Every model object holds a pointer to
// the application's one table; the registering, finding and releasing are
// operations of modelobject (frame/modelobject.h), defined in grid_table.cpp.
//
// A look-up stops at the first entry that has no file name (FindGrid) or no
// grid name (RequireGrid): a released entry hides every entry above it.
// "Has a name" is a set optional; an empty name is a name (MPIRegions is
// registered with an empty file name and does not stop the search).
//
// Output code of a registered grid, split into its four lowest digits at
// registration: units = write mode, tens = running statistic, hundreds =
// extremes (1 minimum, 2 maximum, 3 both), thousands = vegetation period.
// Each statistic the digits ask for gets its own matrix here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/memory_handling.h"
#include "frame/model_settings.h"

// Entries 0..1000.
inline constexpr int kGridTableEntries = 1001;
// First index RegisterGrid refuses; the limit printed in its message.
inline constexpr int kMaxGridIndex = 1000;
// Highest index a grid can have.
inline constexpr int kLastGridIndex = 999;
// "none" in the periodic-grid date components.
inline constexpr int64_t kNoPeriodDate = 9999;

// Which entry a new grid takes: the first one without a file name (where
// FindGrid stops) or the first one without a grid name (where RequireGrid
// stops). The two differ once an entry was released; each model object
// keeps the rule it always had.
enum class FreeEntryBy { FileName, GridName };

// Where a new grid goes and what a full table says. The grid takes the first
// free entry by `by`; when there is none up to `lastEntry`, the start-up
// fails with code 12 and the message text + 1000 + tail, a FATAL entry, or
// with `fatal` false an entry without level. The texts are the objects' own
// and differ, typos included.
struct FreeEntryRule {
    FreeEntryBy by = FreeEntryBy::FileName;
    std::string_view text;
    std::string_view tail = "";
    int lastEntry = kLastGridIndex;
    bool fatal = true;
};

// What a grid is registered as: its file name (which output uses), its grid
// name (the look-up key) and its output code.
struct GridRegistration {
    std::string fileName;
    std::string gridName;
    int outputCode = 0;
};

struct OutputCodeDigits {
    int writeMode = 0;            // units
    int runningStatistic = 0;     // tens
    int minimumWanted = 0;        // hundreds 1 or 3
    int maximumWanted = 0;        // hundreds 2 or 3
    int vegetationPeriod = 0;     // thousands
};

// Splits an output code; digits above the thousands are ignored.
constexpr OutputCodeDigits SplitOutputCode(int code)
{
    OutputCodeDigits d;
    d.writeMode = code % 10;
    d.runningStatistic = (code % 100) / 10;
    const int extremes = (code % 1000) / 100;
    d.minimumWanted = (extremes == 1 || extremes == 3) ? 1 : 0;
    d.maximumWanted = (extremes == 2 || extremes == 3) ? 1 : 0;
    d.vegetationPeriod = (code % 10000) / 1000;
    return d;
}

struct GridEntry {
    double** data = nullptr;   // owned by the registering object, never released here
    Grid2D runningStatistic;   // tens digit not 0
    Grid2D minimum;            // minimum wanted
    Grid2D maximum;            // maximum wanted
    double*** stack = nullptr; // owned by the registering object; null for a plain grid
    int levelCount = 0;        // highest level index of the stack; 0 for a plain grid

    std::optional<std::string> fileName;
    std::optional<std::string> runningStatisticFileName;
    std::optional<std::string> minimumFileName;
    std::optional<std::string> maximumFileName;
    std::optional<std::string> gridName;  // the look-up key

    int writeMode = 0;
    int runningStatisticDigit = 0;
    int minimumWanted = 0;
    int maximumWanted = 0;
    int extremesStarted = 0;
    int fillCode = 0;
    int suppressLayerCopy = 0;
    double stepCounter = 0.0;  // calls since the running statistic was last written

    int vegetationDigit = 0;
    Grid2D vegetationPeriod;
    std::optional<std::string> vegetationFileName;
    int vegetationWrite = 0;
    int vegetationReset = 0;
    double** vegetationStart = nullptr;     // data of "VegetationStart<n>", found at first use
    double** vegetationStop = nullptr;      // data of "VegetationStop<n>"
    double** vegetationDuration = nullptr;  // data of "VegetationDuration<n>"

    // Periodic standard and variable grids.
    int periodCount = 0;
    int periodCounter = 0;
    int stepInPeriod = 0;
    int periodStepCounter = 0;
    int64_t lastPeriodDateA = kNoPeriodDate;
    int64_t lastPeriodDateB = kNoPeriodDate;
    std::string periodWord;
    std::string datedName;

    // Persistence of standard grids.
    bool persistent = true;
    bool restorePending = false;
    Grid2D savedValues;  // the values as first read
    int persistentSteps = 0;
    int stepsSinceRead = 0;

    double defaultValue = 0.0;  // for cells the reading does not fill
    std::optional<std::string> outputName;

    // Zonal statistics of a standard grid; the settings own these objects.
    int statisticsCode = 0;
    std::string statisticsFileName;
    ZoneRecord* statisticsZones = nullptr;
    zonalstatistic* statistic = nullptr;
    double** statisticsZoneGrid = nullptr;
    int statisticsZoneIndex = 0;

    int readCode = 1;              // 1 read from the file, else filled
    bool outputNameOwned = false;  // RegisterGrid made the output name

    // Dated writes.
    int64_t repeatCounter = 0;
    ModelDate lastWrite{0, 0, 0, 0, 0};

    int64_t firstRow = 0;
    int64_t lastRow = 0;

    // Entry 1 only: latitude and longitude grids.
    bool hasLatitudeGrid = false;
    bool hasLongitudeGrid = false;
    int latitudeIndex = 0;
    int longitudeIndex = 0;

    // Address of the owner's matrix pointer, for storage grids whose owner
    // may replace the matrix (tracers); not owned.
    double*** ownerMatrixAddress = nullptr;

    // A continued run takes the grid's values (and `carriedCount`) from the
    // former part's end (gridio/carried_state.h): set by the owner for a
    // grid whose values a later step needs and no state file holds.
    bool carried = false;
    double carriedCount = 0.0;  // the owner's counter that goes with the grid
};

// The netCDF files written in a run, shared by the netCDF writers of all
// model objects (gridio/netcdf_grids.h): the first write of a path in the
// run creates the file, every later write appends to it, whichever model
// object makes it.
struct NcWrittenFiles {
    std::vector<std::string> created;                               // paths
    std::vector<std::pair<std::string, std::string>> variables;     // (path, variable)
};

class GridTable {
public:
    GridTable() : entries_(kGridTableEntries) {}
    GridTable(const GridTable&) = delete;
    GridTable& operator=(const GridTable&) = delete;

    GridEntry& operator[](int index) { return entries_.at(static_cast<size_t>(index)); }
    const GridEntry& operator[](int index) const { return entries_.at(static_cast<size_t>(index)); }

    // Index 1..999 of the grid called `name`, or 0. Entry 1 is always
    // compared; the search stops at 1000, at an entry without file name and,
    // unless `allowWithoutData`, at an entry without data.
    int Find(std::string_view name, bool allowWithoutData) const;
    // Index 1..999 by grid name alone, stopping at the first entry after
    // entry 1 that has no grid name; 0 when absent.
    int FindByGridName(std::string_view name) const;

    // First entry 1..999 without file name (where FindGrid stops), or 0.
    int FirstFreeByFileName() const;
    // First entry 1..999 without grid name (where RequireGrid stops), or 0.
    int FirstFreeByGridName() const;

    // The run's record of the netCDF files written.
    NcWrittenFiles netcdfFiles;

private:
    std::vector<GridEntry> entries_;
};
