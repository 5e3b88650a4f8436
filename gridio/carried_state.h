// The carried state of the grid table: what a later step needs from the
// grid entries and no module's state section holds, written at the end of a
// run ("WriteCarriedState = 1" of "[output_interval]") into the output
// directory and read back by a run with an "InitialStateDirectory" that
// holds the file (a folder without it: the run starts afresh, as before).
//
// Per grid entry it carries
//   - the values of a grid or stack whose owner marked it `carried` (the
//     radiation correction's grids between its computed steps, the land-use
//     layers' vegetation-period counters, the layered snow's flux, the
//     surface routing's velocities, the dynamic phenology's grids and
//     stacks) and the owner's `carriedCount`;
//   - the running statistic whose period spans the junction (day, month,
//     year), its step counter, and the vegetation-period sum with its write
//     and reset marks; only of an entry whose statistics have begun.
// Statistics over the run itself (minimum, maximum) start afresh. The
// write and reset marks of the vegetation period are restored for every
// entry, also one that carries values only.
//
// The file, binary and native: the line "carried grid state 1\n", rows and
// columns (int32), then per entry its index, the length of its grid name
// and the name, the first and last row of its statistics, what it holds
// (bits: 1 values, 2 running statistic, 4 vegetation-period sum, 8 stack
// values), step counter and carried count (double), the two vegetation marks
// (int32) and the grids as doubles, row by row (values rows 1..nrows,
// statistics their rows, columns 1..ncols; a stack its highest level index
// (int32), then cell by cell levels 0..that index); an index 0 ends it. Every double is the bits of
// the end, so the continued run equals the unbroken one.
#pragma once

#include <string>
#include <vector>

class DiagStream;
class GridTable;
struct ModelSettings;

namespace carriedstate {

inline constexpr const char* kFileName = "carried_state.bin";

// Writes the carried state of `table`; false when the file cannot be
// written completely.
bool Write(const std::string& path, const GridTable& table, int nrows, int ncols);

// Reads the carried state into `table` (grids of `nrows` x `ncols`).
// `found` is false when there is no file at `path`; `error` names what does
// not fit (a broken file, an entry whose grid this run does not have at the
// same place, other measures) and is empty after a good read.
// `missing` names the grids whose values this run carries but the file
// (of an older run) does not hold: they start from their input grids or
// start values.
struct ReadOutcome {
    bool found = false;
    std::string error;
    std::vector<std::string> missing;
};
ReadOutcome Read(const std::string& path, GridTable& table, int nrows, int ncols, double nodata);

// Reads the carried values of the entries `table` already holds under the
// same name (the standard grids, before the modules build on them: an
// extent the model rewrites in memory) and skips every other entry.
// False when there is no file or it does not read; Read, later, checks the
// whole file and names what does not fit.
bool ReadPresentValues(const std::string& path, GridTable& table, int nrows, int ncols);

// The carried values and stacks of the entries `indices` alone, as the file
// holds them under the same name and form (a module's own state, read before
// the start-up builds on it); returns the indices read, none when there is
// no file or it does not read.
std::vector<int> ReadEntries(const std::string& path, GridTable& table, int nrows, int ncols,
                             const std::vector<int>& indices);

// What both programs do with it: at the end of the run, before the modules
// release their grids, write it into the output directory when the run asks
// for it; at the end of the start-up read it from the "InitialStateDirectory"
// when that holds it. A file that cannot be written (26) or does not fit
// the run (22) stops the run with a FATAL naming it.
// ReadInputGridsAtStartUp, right after the standard grids are read, takes
// their carried values (ReadPresentValues), so that every module starts
// from the extent the former part ended with.
void WriteAtEndOfRun(const ModelSettings& settings, const GridTable& table, DiagStream& log);
void ReadInputGridsAtStartUp(const ModelSettings& settings, GridTable& table);
void ReadAtStartUp(const ModelSettings& settings, GridTable& table, DiagStream& log);

}  // namespace carriedstate
