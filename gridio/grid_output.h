// Output of registered grids: the time conditions of the output codes, the
// dated output names and the file names of the statistic grids.
//
// The output code of a grid-table entry is split at registration
// (frame/grid_table.h) into four digits:
//   units      write mode: 0 never, 1 every call, 2 every call dated,
//              3 at or after the end date, 4 end of day, 5 end of day dated,
//              6 end of month dated, 7 end of year dated, 8 once as
//              "<output name>.filled" (the digit then becomes 0), 9 never.
//              At or after the end date modes 2, 5, 6, 7 and 8 also
//              write an end copy under the plain output name, and mode 4
//              its grid: whether or not the end is the end of a day,
//              month or year, a continued run finds the last step's grid.
//   tens       running statistic: 1 sum over the run, 2 per year, 3 per
//              month, 4 per day; 5..8 the same as means; 0 and 9 none.
//   hundreds   1 minimum, 2 maximum, 3 both, over the run.
//   thousands  1 sum, 2 mean over the vegetation period.
//
// modelobject::WriteGridEntry (grid_output.cpp) writes an entry's stack by
// its write mode (modes 1 to 5; stacks have no monthly, yearly or one-time
// output); modelobject::WriteStatisticGrids (statistic_grids.cpp) writes an
// entry's grid and keeps its statistic grids.
//
// Dated names, for the output name out/tempr.grd on 2020-03-15 12:30:
//   grid form   out/tempr_20200315.1230, then _001, _002 ... for further
//               writes with the same date (all five fields compared);
//               netCDF output: out/tempr_timeseries (one file for all dates)
//   stack form  (file name tempr.stk) temp_20200315.012: at most four
//               characters of prefix, a three-digit hour and no minute; a
//               further write in the same hour gets _001 so it never
//               replaces the first file.
// The prefix is the name after its last "/" up to its first "." (empty when
// the name begins with "."); the directory part is put back in front.
//
// All date tests use the date of the current step. The end of a day is
// 60 x hour + trunc(minute + 60 x step [h]) = 1440, so a step ending at
// midnight is stamped with hour 24 of the day it ends or hour 23 with a
// 60-minute step. The end of a month uses the month's length in the year of
// the date (29 days in a leap-year February).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame/model_date.h"

class DiagStream;
class GridTable;

// What the time conditions are evaluated on.
struct OutputClock {
    ModelDate date;          // the current step
    DateKey endKey = 0;      // DateKey of the end date
    double stepHours = 0.0;  // [h] the owner's time step

    bool AtOrAfterEnd() const { return date.Key() >= endKey; }
    bool EndOfDay() const;
    bool EndOfMonth() const;
    bool EndOfYear() const;
};

// The name after its last "/" and its prefix length: up to the first ".",
// the whole base when it has none.
struct NameParts {
    std::string_view directory;  // up to and including the last "/", may be empty
    std::string_view base;
    size_t prefixLength = 0;
};
NameParts SplitOutputName(std::string_view name);

// The repeat bookkeeping of one grid-table entry.
struct DatedWriteState {
    ModelDate& lastWrite;
    int64_t& repeatCounter;
};

// Dated name of a grid; updates the state (see above).
std::string DatedGridName(std::string_view outputName, const ModelDate& date, DatedWriteState state, bool netcdf);
// Dated name of a stack; updates the state (see above).
std::string DatedStackName(std::string_view fileName, const ModelDate& date, DatedWriteState state);

enum class StatisticGridKind {
    Minimum,         // "<prefix>.min"
    Maximum,         // "<prefix>.max"
    RunSum,          // "<prefix>.sum"
    RunMean,         // "<prefix>.mit"
    YearSum,         // "<prefix>_<yyyy>00.sum"
    YearMean,        // "<prefix>_<yyyy>00.mit"
    MonthSum,        // "<prefix>_<yyyy><mm>.sum"
    MonthMean,       // "<prefix>_<yyyy><mm>.mit"
    DaySum,          // "<prefix>_<00yy><mm>.<dd>s", the year modulo 100 in four digits
    DayMean,         // "<prefix>_<00yy><mm>.<dd>m"
    VegetationSum,   // "<prefix>_<yyyy>_vegper.sum"
    VegetationMean,  // "<prefix>_<yyyy>_vegper.mit"
};

// File name of a statistic grid from the entry's file name and the date of
// the step that writes it; the directory part of the name stays in front.
std::string StatisticGridName(std::string_view baseName, StatisticGridKind kind, const ModelDate& date);

// The running statistic of a tens digit: its period and whether it is a mean.
enum class StatisticPeriod { None, Run, Year, Month, Day };
struct RunningStatistic {
    StatisticPeriod period = StatisticPeriod::None;
    bool mean = false;
};
RunningStatistic RunningStatisticOf(int digit);

// True when the period of the running statistic ends with this step.
bool PeriodComplete(StatisticPeriod period, const OutputClock& clock);
// The file-name kind of a running statistic.
StatisticGridKind KindOf(RunningStatistic statistic);

// One write of a grid or stack: its name, and whether it is the end copy
// (written with -1 for every date field).
struct PlannedWrite {
    std::string name;
    bool endCopy = false;
    friend bool operator==(const PlannedWrite&, const PlannedWrite&) = default;
};

// The writes of an entry's grid at this step by its write mode, in order.
// Dated names update `state`; mode 8 becomes 0 once it has written.
std::vector<PlannedWrite> PlanGridWrites(int& writeMode, const std::string& outputName, const OutputClock& clock,
                                         DatedWriteState state, bool netcdf);
// The same for an entry's stack (modes 1 to 5 only), named after its file
// name.
std::vector<PlannedWrite> PlanStackWrites(int writeMode, const std::string& fileName, const OutputClock& clock,
                                          DatedWriteState state);

// ---------------------------------------------------------------------------
// Outputs must never overwrite inputs.

// A grid and the file it is read from or written to.
struct GridFileUse {
    std::string gridName;
    std::string path;
};

// The plain output files of the registered grids of `table` (entries 1 up to
// the first without file name): output directory + output name for every
// entry that writes its grid (write mode 1 to 8), and that name + ".filled"
// for mode 8. Dated names are left out: they carry a date no input has.
std::vector<GridFileUse> RegisteredGridOutputs(const GridTable& table,
                                               const std::optional<std::string>& outputDirectory);

// The absolute, normalised form of a path, with the links of its existing
// part resolved: two names of one file give the same text.
std::string NormalisedPath(const std::string& path);

// Ends the start-up when an output is the same file as an input:
// "FATAL: the output of grid <out> would overwrite the input grid <in>: <path>",
// code err::kOutputOverwritesInput.
void CheckNoInputOverwritten(DiagStream& log, std::span<const GridFileUse> inputs,
                             std::span<const GridFileUse> outputs);
