// The netCDF objects every model object owns: NcGridWriter writes grids into
// netCDF files (opened and closed at every write), NcFileCache keeps the
// netCDF files read through it open until the owner's DeleteModule.
// The netCDF library itself is in a module the first write or read loads
// (netcdf_module.h); a module that cannot be loaded stops that write or
// read (26).
//
// File layout written, and read back by the same rules: netCDF-4, dimensions
// "x" (columns), "y" (rows) and an unlimited time dimension ("time" in
// minutes since 1970-01-01 00:00 UTC when the write carries a date, else
// "t" numbering the slices 0, 1, 2 ...); coordinate variables "x" and "y"
// holding the lower-left corners of the cells, "y" falling (north first);
// optional "lat" and "lon" over (x, y); one data variable over (time, x, y)
// with "missing_value", "_FillValue" and "default_cellsize". Every variable
// but the time variable is deflated at level 3 without shuffle.
//
// Fields are handed over column by column (west to east), each column from
// the northernmost row to the southernmost: cell (r, c), r = 1 in the north,
// is element (c - 1) x rows + (r - 1). The reader returns its slices in the
// same order, whatever the file's own layout.
//
// Input reference "filename<varname>index": the variable and the slice
// index counted from 0 ("temperature.nc<tair>12"); a bare file name reads
// the variable named after the file (MakeNcVariableName, then
// StripDirectory, then the first variable that is not a coordinate).
//
// Outside files are checked before anything is sized from them: a variable
// may not hold more values than the file could store (classic files store
// every value; netCDF-4 files are bounded by the largest deflate ratio), the
// data variable has exactly three dimensions (time or level, then x and y,
// in either order) of the sizes of the "x" and "y" dimensions, "x" and "y"
// have one dimension each, and "time" has the one dimension "time".
//
// Errors: 26 (a netCDF library error while reading or writing, a variable
// that cannot be found, a file refused by the checks above, a date the time
// axis lacks), 1100 (more than 1000 files open in one cache),
// 1101 (a time value outside 1970..3000 in ReadNcTime).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/grid_table.h"

class DiagStream;

class NcFileCacheCore;

// Most files one cache holds open at the same time.
inline constexpr size_t kMaxOpenNetcdfFiles = 1000;

// The file name with ".nc" appended unless ".nc" occurs anywhere in it.
std::string AppendNcExtension(std::string_view name);
// The variable name the writer gives a file: the text after the last slash
// or backslash, cut before its first "." and before "_timeseries", without
// "_" and "-" (/out/temp_2m_timeseries.nc gives temp2m).
std::string MakeNcVariableName(std::string_view path);
// The text after the last slash or backslash without any "." (tempnc).
std::string StripDirectory(std::string_view path);

// A file reference split at "<": `path` is the text before it, `suffix`
// the rest ("<varname>index"). Split only when "<" is not the first
// character and a ">" follows it; otherwise `path` is the whole text.
struct NcFileReference {
    std::string path;
    std::string suffix;
};
NcFileReference SplitNcReference(std::string_view reference);

// What a writer keeps between its writes.
struct NcWriterSettings {
    DiagStream* log = nullptr;
    NcWrittenFiles* record = nullptr;  // the run's record of written files, or the writer's own
    double xOrigin = 0.0;              // lower-left corner and cell size of the grids written next
    double yOrigin = 0.0;
    double cellSize = 1.0;
    bool hasLatitudes = false;
    bool hasLongitudes = false;
    const double* latitudes = nullptr;  // not owned
    const double* longitudes = nullptr;
};

class NcGridWriter {
public:
    // `shared`: the run's record of written files (the grid table's), kept
    // by reference; null gives the writer a record of its own.
    explicit NcGridWriter(DiagStream* log, NcWrittenFiles* shared = nullptr);
    NcGridWriter(const NcGridWriter&) = delete;
    NcGridWriter& operator=(const NcGridWriter&) = delete;

    // Lower-left corner and cell size of the grids written next.
    void SetGeoreference(double xOrigin, double yOrigin, double cellSize);
    // Columns x rows values in field order; kept (not owned) for the next
    // file created. Once set, latitudes and longitudes go into every file
    // this writer creates.
    void SetLatitudes(const double* values);
    void SetLongitudes(const double* values);
    void AddFileVariable(const std::string& path, const std::string& variable);
    // One field (columns x rows values, field order): the first write of a
    // path in this run creates (replaces) the file, every later one appends
    // a slice along the time dimension. doubleFlag != 0: `doubleField` and a
    // double variable, else `floatField` and a float variable.
    void WriteGrid(int doubleFlag, const double* doubleField, const float* floatField, const std::string& path,
                   const std::string& variable, double nodata, double cellSize, int rows, int columns, int year,
                   int month, int day, int hour, int minute);

private:
    NcWrittenFiles ownRecord_;
    NcWriterSettings settings_;
};

// What NcFileCache::ReadGrid returns besides the values. A field that the
// file does not provide keeps what the caller put there, except the cell
// size, which is -1 unless found.
struct NcGridInfo {
    int rows = 0;             // size of the dimension whose name contains "y"
    int columns = 0;          // size of the dimension whose name contains "x"
    double xOrigin = 0.0;     // first value of "x"
    double yOrigin = 0.0;     // smallest value of "y"
    double cellSize = -1.0;
    // "missing_value" or "_FillValue"; none when the file gives neither, and
    // then no value of the file counts as missing (a 0 is a 0).
    std::optional<double> missing;
    int timeSteps = 0;        // size of the time dimension
    int slices = 0;           // size of the data variable's first dimension
};

class NcFileCache {
public:
    explicit NcFileCache(DiagStream* log);
    ~NcFileCache();
    NcFileCache(const NcFileCache&) = delete;
    NcFileCache& operator=(const NcFileCache&) = delete;

    // Reads one slice into `values` (rows x columns, field order). `reference` is
    // "filename<varname>index" or a bare file name, relative to the working
    // folder; afterwards it holds the bare path. `index` is the slice the
    // caller asks for, -1 to look the date (year .. minute, UTC) up on the
    // file's "time" axis; an index in `reference` wins over both. `variable`, when
    // given, receives the name of the variable read.
    // A date the time axis lacks stops (26) naming the file and the date,
    // with `dateOwner` (who asked: a list file and its row) on a line of its
    // own; a file without a time axis gives its one slice to any date and
    // stops when it holds more.
    void ReadGrid(std::vector<double>& values, std::string& reference, std::string* variable, NcGridInfo& info, int index,
                  int year, int month, int day, int hour, int minute, std::string_view dateOwner = {});
    // Closes every cached file.
    void CloseAll();

    // Whether the file of the last read has a dimension named "...time...".
    bool HasTimeAxis() const;
    size_t OpenFileCount() const;

private:
    friend std::string ReadNcTime(NcFileCache& cache, const std::string& path, int position);
    // The module's cache, made at the first read.
    NcFileCacheCore& Core();

    DiagStream* log_ = nullptr;
    std::unique_ptr<NcFileCacheCore> core_;
};

// The date at `position` of a file's "time" axis as "YYYY-M-D HH:M:00"
// (only the year and the hour padded), or empty when the last read of the
// cache found no time axis.
std::string ReadNcTime(NcFileCache& cache, const std::string& path, int position);
