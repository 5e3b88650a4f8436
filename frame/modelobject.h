// modelobject: the base of every model object (the settings, the
// meteorological interpolators, the routing channels, the interception grid
// stacks and, through teilmodellklasse, every sub-model).
//
// It adds to memory_handling what all of them share: the grid geometry and
// the GridTable pointer, the control-file reading rules (frame/control_file.h),
// the end date and its DateKey, the month-length table, the date of the
// current step, running statistics, the model log "modell_0.log", the grid
// table operations (frame/grid_table.cpp), the grid-file operations of the
// grid readers and writers, and the two netCDF objects.
//
// Lifecycle: construction (this part first, then the derived constructor
// reads its section) -> SetInitialized(1) by the application -> use in every
// step -> SetInitialized(0) -> DeleteModule (or the override that ends with
// it) -> delete. The application reaches the steps of the end of the run and
// of the Ctrl-C menu through the lifecycle operations (frame/module_lifecycle.h).
//
// Control-file sections read: none of its own; derived classes read theirs
// with SeekSection / ReadValue from the ".intern" copy named in the settings.
//
// Errors thrown: 17 (control file), 18 (WriteError), 19 (ReadError), 28 (the
// control file cannot be opened), 11 (cannot be closed), 12 and 33 (grid
// table), 1 and 81 (memory); the grid readers and writers (gridio/): 5, 21 to
// 27 and 33; the output of registered grids (gridio/grid_output.cpp,
// statistic_grids.cpp): the writers' codes and 33 (MPIRegions or a
// vegetation grid missing).
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/control_file.h"
#include "frame/grid_geometry.h"
#include "frame/grid_table.h"
#include "frame/memory_handling.h"
#include "frame/model_date.h"
#include "frame/model_settings.h"
#include "frame/module_lifecycle.h"
#include "frame/running_stats.h"
#include "gridio/grid_header.h"
#include "gridio/netcdf_grids.h"

// "none" for the input georeference of foreign-geometry grids.
inline constexpr double kNoGeoreference = 9999.0;
// Result of the running statistics when there are too few values.
inline constexpr double kNoStatistic = -9999.0;

// How ReadGrid reads one grid. The defaults are the usual call: holes filled
// from neighbouring cells, a new matrix, announced in the log. Callers name
// what differs: ReadGrid(name, grid, {.fillMode = 2, .defaultValue = 1.0}).
struct GridReadOptions {
    // 0 no hole filling, 1 from neighbouring cells, 2 with `defaultValue`;
    // other values behave as 0. Filling needs the zone grid in entry 1.
    int fillMode = 1;
    // true: a new matrix of the model grid replaces what the owner held; false: the owner holds rows 1..nrows.
    bool allocate = true;
    // Announce the reading and the hole filling in the log.
    bool verbose = true;
    // Value of the holes with mode 2, and with mode 1 when not `strict`.
    double defaultValue = 0.0;
    // Mode 1: search each hole's neighbourhood (up to 10 cells away) and fail on a hole with no valid cell in it.
    bool strict = true;
    // Mode 1 strict: a hole without a valid cell within 10 cells takes `defaultValue` instead of failing; filled
    // holes are not reported cell by cell, and one WARNING entry per read names the file and the number set.
    bool defaultForLargeHoles = false;
    // With filling (mode 1 or 2), a grid whose every zone cell holds nodata
    // stops the run (25), unless nodata everywhere is a valid content.
    bool emptyAllowed = false;
    // All rows instead of the object's own rows (and one more above and
    // below with `halo`): with the one process every choice reads all rows.
    bool wholeGrid = false;
    bool halo = false;
    // netCDF input: the slice of the current step's date.
    bool useDate = false;
    // A grid of another geometry may cover part of the domain (an observation, at least one domain cell); the
    // cells it does not cover keep their value.
    bool partialCoverage = false;
    // netCDF input: the slice whose time is this date (wins over `useDate`); a date the time axis lacks stops,
    // naming `sliceOwner` (who asked: a list file and its row).
    std::optional<ModelDate> sliceDate{};
    std::string sliceOwner{};
};

struct GridFileHeader;
struct GridWindow;
struct TextGridFault;
enum class GridFileForm;
struct OutputClock;
struct StatisticCells;

class modelobject : public memory_handling, public ModuleLifecycle {
public:
    // Only clears the initialised flag: for objects that embed a modelobject
    // without using its resources.
    modelobject();
    // Copies from the settings what every model object keeps: the log, the
    // name of the ".intern" control file, the grid table, the geometry and
    // zone tables, the dates (the month table follows the start year), the
    // output interval and min_to_int_end, the output list, the output
    // switches and directories and the process-region references; looks up
    // RelCellArea; creates the two netCDF objects.
    explicit modelobject(const ModelSettings& settings);
    ~modelobject() override;

    // ---- dates and intervals
    virtual void WriteModelLog(int unused, const std::string& text);
    virtual void SetEndDate(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute);
    virtual void SetOutputInterval(int hours);
    virtual int GetOutputInterval();
    // min_to_int_end in hours.
    virtual double GetHourShift();
    // Stores the date of the current step; the month table follows its year.
    void SetCurrentStepDate(const ModelDate& date);
    const ModelDate& GetCurrentStepDate() const { return currentDate; }
    DateKey GetEndDateKey() const { return endDateKey; }
    const ModelDate& GetEndDate() const { return endDate; }
    // Days of month 1..12 in the year of the current step's date.
    int MonthLength(int month) const { return month >= 1 && month <= 12 ? monthLength[static_cast<size_t>(month)] : 0; }

    // ---- grid table (frame/grid_table.cpp)
    virtual int FindGrid(std::string_view name, bool allowWithoutData);
    virtual int RequireGrid(std::string_view name);
    virtual int RequireOneOfThreeGrids(std::string_view a, std::string_view b, std::string_view c);
    virtual int RequireOneOfFourGrids(std::string_view a, std::string_view b, std::string_view c, std::string_view d);
    virtual void RegisterGrid(int index, const std::string& fileName, double** data, double*** stack, int levelCount,
                              const std::string& gridName, int outputCode, int64_t first, int64_t last);
    virtual void FreeGrid(int index);
    // A grid the caller owns: allocated at the model's size (rows 1..nrows,
    // columns 0..ncols, zero-filled, `fill` in columns 1..ncols),
    // registered under the two names at `index` (output code 0, rows
    // 1..nrows) and kept in owner[index]; `owner` grows to the table's size.
    // Returns the grid.
    double** RegisterOwnedGrid(std::vector<Grid2D>& owner, int index, const std::string& fileName,
                               const std::string& gridName, double fill = 0.0);
    // The same in the first entry without a file name (where FindGrid
    // stops); returns that index. A full table fails with 12, the message
    // `noFreeText` followed by "1000)".
    int AddOwnedGrid(std::vector<Grid2D>& owner, const std::string& fileName, const std::string& gridName,
                     std::string_view noFreeText, double fill = 0.0);
    // The entry a grid registered now would take by `rule`; none fails as
    // the rule says (12). Also the check before a group of grids that must
    // find the table open.
    int NextFreeEntry(const FreeEntryRule& rule);
    // A grid (rows first..last) and, when not null, its stack (levels
    // 0..levelCount) that the caller made and keeps, registered as `as` in
    // the entry NextFreeEntry(rule) gives; returns that index.
    int AddOwnedGrid(double** data, double*** stack, int levelCount, const GridRegistration& as, int64_t first,
                     int64_t last, const FreeEntryRule& rule);
    GridTable* GetGridTable() const { return gridTable; }

    // ---- control file
    [[noreturn]] virtual void ControlFileError(std::string_view a, std::string_view b);
    // "FATAL: write error <file> ! (<n>)", 18.
    [[noreturn]] virtual void WriteError(std::string_view file, int n);
    // "FATAL: read error <file> ! (<n>)", 19.
    [[noreturn]] virtual void ReadError(std::string_view file, int n);
    // Opens the object's ".intern" control file when it is not open (28 on
    // failure) and looks for the section.
    virtual bool SeekSection(const std::string& name, SectionLookup mode);
    // One value of the current section (see frame/control_file.h); the rest
    // of its line goes to restOfLine. T: int, long, long long, double, float,
    // std::string.
    template <typename T>
    int ReadValue(const char* format, T& target, std::string_view label)
    {
        return controlFile.ReadValue(log, format, target, label, moduleName, restOfLine);
    }
    // One number with its domain (frame/checked_read.h): unreadable as ReadValue, outside the domain
    // 17 naming section, key (`key`, else the label less its last "for"/"in"/"of") and value.
    template <typename T>
    int ReadChecked(T& target, std::string_view label, const ValueDomain& domain, std::string_view key = {})
    { return controlFile.ReadChecked(log, target, domain, label, moduleName, restOfLine, key); }
    // The reader's own test first (its message and code), then the domain.
    template <typename Check>
    int ReadCheckedAfter(double& target, std::string_view label, const ValueDomain& domain, Check&& ownCheck,
                         std::string_view key = {})
    {
        return controlFile.ReadCheckedAfter(log, target, domain, label, moduleName, restOfLine,
                                            std::forward<Check>(ownCheck), key);
    }
    template <typename T>
    int ReadTwoChecked(T& first, T& second, std::string_view label, const ValueDomain& domain,
                       std::string_view key = {})
    { return controlFile.ReadTwoChecked(log, first, second, domain, label, moduleName, restOfLine, key); }
    template <typename T>
    int ReadTwoValues(const char* format, T& first, T& second, std::string_view label)
    {
        return controlFile.ReadTwoValues(log, format, first, second, label, moduleName, restOfLine);
    }
    // A word and an int on one line ("%s%d").
    int ReadTwoValues(const char* format, std::string& first, int& second, std::string_view label)
    {
        return controlFile.ReadTwoValues(log, format, first, second, label, moduleName, restOfLine);
    }
    void OpenControlFile() { controlFile.Open(log, controlFileName); }
    void CloseControlFile() { controlFile.Close(log); }
    ControlFile& GetControlFile() { return controlFile; }
    const std::string& GetControlFileName() const { return controlFileName; }
    const std::string& GetRestOfLine() const { return restOfLine; }

    // ---- running statistics
    virtual double ResetRunningStats(double threshold);
    void AddToRunningStats(double value, double weight) noexcept { runningStats.Add(value, weight); }
    virtual void GetRunningStats(double& weightSum, double& minimum, double& maximum, double& sum, double& mean,
                                 double& standardDeviation);

    // ---- grid files (gridio/grid_reader.cpp, grid_writer.cpp, stack_reader.cpp)
    // Reads a stack of exactly the model's geometry, relative to the
    // initial-state directory, into a new stack that replaces what `stack`
    // held. Returns the highest level index, one less than the number of
    // levels.
    virtual int ReadStack(const std::string& fileName, Stack3D& stack, int wholeGrid);
    // Reads a grid, relative to the initial-state directory, onto the model
    // grid: copied when its geometry matches, resampled otherwise; holes
    // filled as `options` say.
    virtual void ReadGrid(const std::string& fileReference, Grid2D& grid, const GridReadOptions& options);
    // The same into a matrix another object owns, of the model's size (rows
    // 1..nrows, columns 1..ncols), as `allocate` false reads.
    void ReadGridInto(const std::string& fileReference, double** target, const GridReadOptions& options);
    // Writers, relative to the output directory; `levelCount` of a stack is
    // its highest level index. text: ASCII; otherwise binary in double or
    // single precision.
    virtual void WriteStack(const std::string& fileName, double*** stack, int levelCount, int text, int doublePrecision,
                            int netcdf);
    virtual void WriteGrid(const std::string& fileName, double** grid, int text, int doublePrecision, int netcdf,
                           int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute);
    virtual void WriteGridSimple(const std::string& fileName, double** grid, int text, int doublePrecision, int netcdf);
    // Writes the stack of a grid-table entry by its write-mode digit
    // (gridio/grid_output.h).
    virtual void WriteGridEntry(int index);
    // Keeps the statistic grids of an entry, writes its grid by its write
    // mode and each statistic whose period ends (gridio/statistic_grids.h).
    // regionFlag 1: only the cells of this process's region; suppress 1: no
    // statistic grid is written in this call.
    virtual void WriteStatisticGrids(int index, int regionFlag = 1, int suppress = 0);

    // ---- small services
    // y at x on the line through (x1, y1) and (x2, y2), also outside; y1
    // when x1 = x2.
    virtual double InterpolateLinear(double x1, double y1, double x2, double y2, double x);
    virtual void SetInitialized(int flag);
    int IsInitialized() const { return initialized; }
    // Logs "DEBUG: deleting module <name>" once, closes the control file and
    // destroys the netCDF objects. Overrides end with this base release.
    virtual void DeleteModule();

    // ---- lifecycle (frame/module_lifecycle.h): the defaults; the contracts
    // map flush, tracers and release to what their module has.
    void EndAtDate(const ModelDate& d) override { SetEndDate(d.year, d.month, d.day, d.hour, d.minute); }
    void MarkUninitialised() override { SetInitialized(0); }
    void ReleaseAtEndOfRun(ReleaseContext& /*context*/) override { DeleteModule(); }

    void SetInputGeoreference(double** referenceGrid, double xOrigin, double yOrigin, double cellSize);
    // Copies the source grid's cells into `target` where the mask grid's cell
    // is above nodata, over the rows and their domain columns. Both grids
    // are grid-table indexes; a null target does nothing.
    void CopyMaskedCells(int sourceIndex, int maskIndex, int unused, double** target);

    // Exchange of grids between processes: with the one process of this
    // system they do nothing.
    virtual void ExchangeGrid(int /*index*/, double** /*grid*/) {}
    virtual void ExchangeGridIndex(int /*index*/) {}
    virtual double** GatherGrid(int /*index*/, double** /*grid*/) { return nullptr; }
    virtual void ExchangeSnowGrid(double** /*grid*/) {}
    virtual void ExchangeGlacierGrid(double** /*grid*/) {}
    virtual void ExchangeGridHalo(int /*index*/, double** /*grid*/) {}
    virtual void ExchangeSurfaceGrid(double*** /*stack*/) {}
    virtual void ExchangeStack(double*** /*stack*/, int /*levelCount*/, int /*flag*/) {}
    virtual void ExchangeStackPair(double*** /*first*/, double*** /*second*/) {}
    virtual void ExchangeRoutingGrid(double** /*grid*/) {}

    // ---- geometry
    // The model grid's geometry as one value, for the grid files, the
    // resampler and the hand-over to other objects.
    GridGeometry Geometry() const { return GridGeometry{ncols, nrows, xllcorner, yllcorner, cellsize, nodata}; }
    int GetNcols() const { return ncols; }
    int GetNrows() const { return nrows; }
    double GetNodata() const { return nodata; }

protected:
    [[noreturn]] void NotAvailable(std::string_view operation);
    // ReadGrid's work: into `grid` (a new matrix with `allocate`) or, when
    // that is null, into `given`.
    void ReadGridCells(const std::string& fileReference, Grid2D* grid, double** given, const GridReadOptions& options);
    // Its cells by the form: GIF, netCDF slice, a window on the model's lattice, another lattice (resampled).
    void ReadGifCells(const std::string& path, double** target);
    void ReadNetcdfCells(const std::string& path, double** target, const GridReadOptions& options);
    void ReadFileCells(std::ifstream& in, GridFileForm form, const std::string& path, double** cells, int rows, int cols);
    void ReadWindowCells(std::ifstream& in, GridFileForm form, const std::string& path, double** target,
                         const GridWindow& window, bool partialCoverage);
    void ReadForeignCells(std::ifstream& in, GridFileForm form, const std::string& path, double** target,
                          bool partialCoverage);
    // Fail (22) on the first fault of an ASCII grid's values, or a binary grid's value not finite or beyond.
    void CheckTextCells(const TextGridFault& fault, const std::string& path, int rows, int columns);
    void CheckBinaryCells(std::ifstream& in, const double* const* cells, const std::string& path, int rows, int cols);
    // Fails (22) unless the grid of `source` geometry covers every domain cell (`partial`: one); marks them.
    void CheckCoverage(const GridGeometry& source, const std::string& path, bool partial, Grid2D& covered);
    // ReadStack's parts: a netCDF stack whole, the header's geometry, the levels of an ASCII or binary stack.
    int ReadNetcdfStack(const std::string& path, Stack3D& stack);
    void CheckStackMeasures(std::ifstream& in, const std::string& path);
    void ReadStackLevels(std::ifstream& in, GridFileForm form, const std::string& path, Stack3D& fresh, int levels);
    [[noreturn]] void NotFiniteInStack(const std::string& path, int row, int column, int level);
    [[noreturn]] void ValuesBeyondStack(const std::string& path);
    // WriteStatisticGrids' parts (gridio/statistic_grids.h): the first call's nodata outside the counted
    // cells, the step into sum, minimum and maximum, the vegetation-period sum, the statistics due.
    void StartStatisticCells(GridEntry& e, const StatisticCells& cells);
    void AccumulateStatistics(GridEntry& e, const StatisticCells& cells);
    void UpdateVegetationStatistic(GridEntry& e, const StatisticCells& cells);
    void WriteStatisticResults(GridEntry& e, const StatisticCells& cells, const OutputClock& clock);
    // Fails (22) on a grid header that could not be read whole
    // (gridio/grid_file_header.h), naming the value that failed: "error
    // reading ascii value #<n> from <path>" (or, unnumbered, "error reading
    // <path>"), "error reading double value [#<n> ]from the header of <path>".
    [[noreturn]] void FailOnGridHeader(const GridFileHeader& read, const std::string& path,
                                       bool numberAsciiValue = true);

    // Control file.
    std::string controlFileName;
    ControlFile controlFile;
    std::string sectionHeader;  // "[" + name + "]" under construction
    std::string restOfLine;     // the rest of the last value line read

    // Grid geometry (Geometry() gives it as one value); every cell loop reads
    // these.
    int ncols = 0;
    int nrows = 0;
    int firstRow = 1;
    int lastRow = 0;
    double xllcorner = 0.0;
    double yllcorner = 0.0;
    double cellsize = 0.0;
    double nodata = -9999.0;
    RowExtent* rowExtents = nullptr;    // rows 1..nrows
    ZoneRecord* zoneRecords = nullptr;  // zones 1..zoneCount
    int zoneCount = 0;
    int highestZoneCode = 0;
    int* zoneCodes = nullptr;
    double** relCellArea = nullptr;     // data of RelCellArea, null when absent
    GridTable* gridTable = nullptr;
    GridHeader header;

    // Dates: entries 1..12; February follows the year of the current step.
    std::array<int, 13> monthLength{0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    ModelDate startDate;
    ModelDate endDate;
    DateKey endDateKey = 0;
    ModelDate currentDate;
    double minToIntEnd = 0.0;       // [min]
    double minToIntEndHours = 0.0;  // [h] the hour shift
    int timeStepMinutes = 0;        // [min] set by the sub-models

    // Output.
    int outputInterval = 0;  // [h]
    int* outputList = nullptr;
    int outputListLength = 0;
    bool writeAsciiGrids = false;
    bool writeDoubleGrids = false;
    bool writeNetcdfGrids = false;
    std::optional<std::string> outputDirectory;
    std::optional<std::string> initialStateDirectory;
    ProcessRegionRefs processRegions;
    double** processRegionGrid = nullptr;  // data of MPIRegions, found at the first statistic-grid call

    // Input georeference of grids of foreign geometry.
    double inputOriginX = kNoGeoreference;
    double inputOriginY = kNoGeoreference;
    double inputCellSize = kNoGeoreference;
    double** inputReferenceGrid = nullptr;
    // Conversion of GIF pixel values.
    std::array<double, 2> gifCoefficientsLow{0.0767528404, 8.916787e-05};
    std::array<double, 2> gifCoefficientsHigh{0.0767528404, 8.916787e-05};
    int gifThreshold = 127;

    RunningStats runningStats;

    // One process.
    int processRank = 0;
    int processCount = 1;

    std::unique_ptr<NcGridWriter> ncGridWriter;
    std::unique_ptr<NcFileCache> ncFileCache;

private:
    bool deleted = false;
};
