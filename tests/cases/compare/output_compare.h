// The one comparer of the reference cases: compares the files a run wrote
// with the stored references and says, per file, how many values differ, the
// largest difference and where it is.
//
// File kinds, told from the reference file's first bytes the way the model's
// readers tell them (the comparer reads them on its own, so a fault of the
// model's readers cannot hide a difference):
//   ASCII grid    "ncols" ...: six header pairs, then rows; where = row/column
//   ASCII stack   "stack" ...: twelve header pairs, then one value per line,
//                 the level varying fastest; where = row/column/level
//   binary grid   twelve header values with -9999 in field 6, then the cells,
//   binary stack  little-endian double or single precision, the whole file in
//                 one precision; where = row/column(/level)
//   text          anything else: lines split into blank-separated fields,
//                 numbers compared as numbers, other fields as text;
//                 where = line/field
// Rows count from 1 at the north, columns from 1 at the west, levels from 0,
// lines and fields from 1. Header fields count as values ("header field 5").
//
// Two numbers agree when they are equal (both NaN included) or differ by no
// more than the tolerance; the default tolerance 0 asks for exact agreement.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace outputcompare {

struct CompareOptions {
    double tolerance = 0.0;  // largest absolute difference still taken as equal
};

enum class FileStatus {
    Same,        // every value agrees
    Differs,     // values or the layout differ
    Missing,     // in the references, not in the output
    Unexpected,  // in the output, not in the references
    Unreadable,  // a file could not be read
};

struct FileComparison {
    std::string name;          // file name relative to the compared folders
    FileStatus status = FileStatus::Same;
    std::string kind;          // "binary single grid 8 x 6", "text", ...
    long long compared = 0;    // values compared
    long long differing = 0;   // values that do not agree
    double largest = 0.0;      // largest absolute difference of two numbers
    std::string where;         // where `largest` is; the first difference when no number differs
    std::string layout;        // what differs besides values ("rows 6 <-> 5"), empty when nothing
};

// Compares one file of the output with its reference.
FileComparison CompareFiles(const std::filesystem::path& reference, const std::filesystem::path& output,
                            const std::string& name, const CompareOptions& options);

// Compares every regular file below `referenceFolder` with the file of the
// same relative name below `outputFolder`, and lists the output's files that
// have no reference. Sorted by name.
std::vector<FileComparison> CompareFolders(const std::filesystem::path& referenceFolder,
                                           const std::filesystem::path& outputFolder, const CompareOptions& options);

// A run continued from a saved state against the unbroken run of the same
// period (--continued): every file of the continued folder against the
// unbroken run's.
//   tables        (first field of the first line "YY"): their header lines,
//                 then row by row every row of the unbroken run dated at or
//                 after the junction; rows of year 0 (initialisation
//                 passes), rows that an initialisation pass wrote before the
//                 dates start again, and the lines after the rows (the
//                 goodness-of-fit blocks) are left out
//   dated grids   ("_<yyyymmdd>.<hhmm>", "_<yyyymmdd>.<hhh>" stacks, period
//                 statistics "_<00yy><mm>.<dd>s/m", "_<yyyy><mm>.sum/mit",
//                 "_<yyyy>00.sum/mit", "_<yyyy>_vegper.sum/mit"): those of
//                 the unbroken run whose date or period ends before the
//                 junction are not expected
//   other files   value by value, and then byte for byte
// Statistics over the run itself (".sum" and ".mit" without a period in the
// name, ".min", ".max", the peak-flow grid "peak..."/"peakflow...") describe
// the part, not the period: they are left out and named, and so are netCDF
// time series ("<prefix>_timeseries.nc"), which hold the slices of each
// part's own steps; any other netCDF file is judged by the name it was
// written under ("etr.sum.nc" as "etr.sum"). The junction is the
// earliest first row of the continued run's tables (of its dated grids when
// it has no table). A missing or extra file is a difference.
struct ContinuedComparison {
    std::vector<FileComparison> files;       // sorted by name
    std::string junction;                    // "2001-05-03 00:00", empty when none was found
    std::vector<std::string> runStatistics;  // left out: statistics over the run itself
    std::vector<std::string> timeSeries;     // left out: netCDF time series of each part's own steps
    int beforeJunction = 0;                  // files of the unbroken run dated before the junction
};
ContinuedComparison CompareContinued(const std::filesystem::path& unbrokenFolder,
                                     const std::filesystem::path& continuedFolder, const CompareOptions& options);

// One report line, e.g.
//   "zone.intern.rca: binary single grid 8 x 6: 2 of 60 values differ, largest 0.5 at row 3 column 4"
std::string Describe(const FileComparison& comparison);

}  // namespace outputcompare
