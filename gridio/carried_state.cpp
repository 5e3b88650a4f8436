/*
 * Saves carried grids and running sums of the grid table in one binary file and loads them again,
 * so that a later run can go on from them. Write puts out a magic text, the grid measures, then
 * for each entry a header and the blocks named by its holds bits, and a closing index 0; both
 * readers depend on exactly this order. Read is strict and answers a mismatch with an error text.
 * ReadEarly, behind ReadPresentValues and ReadEntries, takes only grid values and skips what does
 * not fit. The functions at the end tie this to the run's settings.
 */
#include "gridio/carried_state.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "frame/model_settings.h"
#include "frame/state_file.h"

namespace carriedstate {

namespace {

// Both readers compare this text in full, and it is the only mark of the format they check, so a
// changed layout needs a changed text.
constexpr std::string_view kMagic = "carried grid state 1\n";
// These bits are stored in the file, so their values must stay as they are. They are combined by
// or: values with a running statistic give 3.
constexpr int32_t kValues = 1;
constexpr int32_t kRunning = 2;
constexpr int32_t kVegetation = 4;
constexpr int32_t kStack = 8;
// Longest grid name accepted from a file.
constexpr int32_t kLongestName = 4096;

// The result of fclose is lost here, which is harmless after reading; Write therefore closes its
// file itself.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The rows of an entry's statistics, as the statistics use them.
void StatisticRows(const GridEntry& e, int nrows, int32_t& first, int32_t& last)
{
    // The limits are applied in 64 bits before narrowing. Rows -5..900 in a grid of 200 rows
    // become 1..200; a first row above the last means that no rows are stored.
    first = static_cast<int32_t>(std::max<int64_t>(e.firstRow, 1));
    last = static_cast<int32_t>(std::min<int64_t>(e.lastRow, nrows));
}

// Works out which blocks an entry contributes to the file; 0 keeps the entry out of it. A stack
// takes precedence, so an entry with both a stack and a data grid stores only the stack.
int32_t Holds(const GridEntry& e)
{
    int32_t holds = 0;
    if (e.carried && e.stack != nullptr) {
        holds |= kStack;
    } else if (e.carried && e.data != nullptr) {
        holds |= kValues;
    }
    // Sums of an entry not yet summed hold nothing yet.
    if (e.extremesStarted != 0) {
        if (e.runningStatisticDigit != 0 && e.runningStatistic) holds |= kRunning;
        if (e.vegetationDigit != 0 && e.vegetationPeriod) holds |= kVegetation;
    }
    return holds;
}

// Remembers the first failed write and skips all later ones, so that Write can put out everything
// without tests and ask Good once at the end.
class Writer {
public:
    explicit Writer(std::FILE* file) : file_(file) {}
    // Copies the object's bytes as they lie in memory, so the argument's type fixes the width in
    // the file. Callers cast integers to int32_t because Reader::Get takes them back at that
    // width.
    template <typename T>
    void Put(const T& value)
    {
        good_ = good_ && std::fwrite(&value, sizeof value, 1, file_) == 1;
    }
    void PutText(std::string_view text)
    {
        good_ = good_ && std::fwrite(text.data(), 1, text.size(), file_) == text.size();
    }
    // Rows and columns count from 1, and the unused column 0 is not stored. A range with first
    // above last writes nothing.
    void PutRows(const double* const* grid, int32_t first, int32_t last, int ncols)
    {
        for (int32_t i = first; i <= last && good_; ++i) {
            good_ = std::fwrite(grid[i] + 1, sizeof(double), static_cast<size_t>(ncols), file_) ==
                    static_cast<size_t>(ncols);
        }
    }
    // Each cell stores the elements 0..levels, one more than the level count: 3 levels make 4
    // doubles per cell.
    void PutStack(double* const* const* stack, int nrows, int ncols, int levels)
    {
        for (int i = 1; i <= nrows && good_; ++i) {
            for (int j = 1; j <= ncols && good_; ++j) {
                good_ = std::fwrite(stack[i][j], sizeof(double), static_cast<size_t>(levels) + 1, file_) ==
                        static_cast<size_t>(levels) + 1;
            }
        }
    }
    bool Good() const { return good_; }

private:
    std::FILE* file_;
    bool good_ = true;
};

// Unlike Writer it keeps no failure mark: each call reports its own result, and the caller has to
// stop at the first false because the following fields would be out of step.
class Reader {
public:
    explicit Reader(std::FILE* file) : file_(file) {}
    template <typename T>
    bool Get(T& value)
    {
        return std::fread(&value, sizeof value, 1, file_) == 1;
    }
    // The memory is taken before anything is read, so a length that comes from the file must be
    // checked first; the callers hold it to 1..kLongestName.
    bool GetText(std::string& text, size_t length)
    {
        text.assign(length, '\0');
        return std::fread(text.data(), 1, length, file_) == length;
    }
    // Reads straight into the grid, so after a short read the earlier rows already hold values
    // from the file.
    bool GetRows(double* const* grid, int32_t first, int32_t last, int ncols)
    {
        for (int32_t i = first; i <= last; ++i) {
            if (std::fread(grid[i] + 1, sizeof(double), static_cast<size_t>(ncols), file_) !=
                static_cast<size_t>(ncols)) {
                return false;
            }
        }
        return true;
    }
    // Fills levels + 1 doubles per cell, so the caller must have matched the level count with the
    // entry's before.
    bool GetStack(double*** stack, int nrows, int ncols, int levels)
    {
        for (int i = 1; i <= nrows; ++i) {
            for (int j = 1; j <= ncols; ++j) {
                if (std::fread(stack[i][j], sizeof(double), static_cast<size_t>(levels) + 1, file_) !=
                    static_cast<size_t>(levels) + 1) {
                    return false;
                }
            }
        }
        return true;
    }

private:
    std::FILE* file_;
};

}  // namespace

// Opening the file empties an existing one, and a failure later on leaves a partial file behind.
// False covers a failed open, write or close.
bool Write(const std::string& path, const GridTable& table, int nrows, int ncols)
{
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    Writer out(file.get());
    out.PutText(kMagic);
    out.Put(static_cast<int32_t>(nrows));
    out.Put(static_cast<int32_t>(ncols));
    for (int index = 1; index <= kLastGridIndex; ++index) {
        const GridEntry& e = table[index];
        // The readers accept an entry only if its index and its name both match, so one without a
        // name could not be read back.
        if (!e.gridName.has_value()) continue;
        const int32_t holds = Holds(e);
        if (holds == 0) continue;
        int32_t first = 0;
        int32_t last = 0;
        StatisticRows(e, nrows, first, last);
        out.Put(static_cast<int32_t>(index));
        out.Put(static_cast<int32_t>(e.gridName->size()));
        out.PutText(*e.gridName);
        out.Put(first);
        out.Put(last);
        out.Put(holds);
        // This and the next counter go out in the type of their fields, while the readers take
        // both as double; the two sides have to agree.
        out.Put(e.stepCounter);
        out.Put(e.carriedCount);
        out.Put(static_cast<int32_t>(e.vegetationWrite));
        out.Put(static_cast<int32_t>(e.vegetationReset));
        // The order of the blocks is part of the format: values, stack with its level count,
        // running statistic, vegetation-period sum. The block sizes are not stored; the readers
        // work them out from the measures, rows and levels.
        if (holds & kValues) out.PutRows(e.data, 1, nrows, ncols);
        if (holds & kStack) {
            out.Put(static_cast<int32_t>(e.levelCount));
            out.PutStack(e.stack, nrows, ncols, e.levelCount);
        }
        if (holds & kRunning) out.PutRows(e.runningStatistic.rows(), first, last, ncols);
        if (holds & kVegetation) out.PutRows(e.vegetationPeriod.rows(), first, last, ncols);
    }
    // Entries start at index 1, so 0 is free to mark the end. It lets a reader tell a complete
    // file from one cut off between two entries.
    out.Put(int32_t{0});
    const bool written = out.Good();
    // Buffered data may reach the disk only on closing, so the result of fclose counts too. It
    // stands first in the condition so that the file is also closed after a failed write.
    return std::fclose(file.release()) == 0 && written;
}

// A file that cannot be opened gives found = false and no error, which the caller can treat as a
// start without saved state. Entries are loaded one after another, so after an error the table may
// be partly overwritten and should not be used further.
ReadOutcome Read(const std::string& path, GridTable& table, int nrows, int ncols, double nodata)
{
    ReadOutcome outcome;
    const File file(std::fopen(path.c_str(), "rb"));
    if (!file) return outcome;
    outcome.found = true;
    Reader in(file.get());
    const auto broken = [&](const std::string& what) {
        outcome.error = what;
        return outcome;
    };
    std::string magic;
    int32_t rows = 0;
    int32_t columns = 0;
    if (!in.GetText(magic, kMagic.size()) || magic != kMagic) return broken("not a carried grid state");
    if (!in.Get(rows) || !in.Get(columns)) return broken("the measures cannot be read");
    // Has to match before any entry is read, as the length of every block follows from these
    // measures.
    if (rows != nrows || columns != ncols) {
        return broken("the grids have " + std::to_string(rows) + " x " + std::to_string(columns) +
                      " cells, this run's " + std::to_string(nrows) + " x " + std::to_string(ncols));
    }
    std::vector<bool> read(static_cast<size_t>(kLastGridIndex) + 1, false);
    for (;;) {
        int32_t index = 0;
        if (!in.Get(index)) return broken("the file ends before its last entry");
        if (index == 0) break;
        int32_t length = 0;
        std::string name;
        // The order of the tests matters: the index is checked before it is used on the table, and
        // the length before GetText reserves memory for it.
        if (index < 1 || index > kLastGridIndex || !in.Get(length) || length < 1 || length > kLongestName ||
            !in.GetText(name, static_cast<size_t>(length))) {
            return broken("entry " + std::to_string(index) + " cannot be read");
        }
        GridEntry& e = table[index];
        // An entry without a name in this run compares unequal to every name and is refused as
        // well.
        if (e.gridName != name) {
            return broken("grid " + name + " (entry " + std::to_string(index) + ") is not this run's grid there");
        }
        int32_t first = 0;
        int32_t last = 0;
        int32_t holds = 0;
        double stepCounter = 0.0;
        double carriedCount = 0.0;
        int32_t vegetationWrite = 0;
        int32_t vegetationReset = 0;
        if (!in.Get(first) || !in.Get(last) || !in.Get(holds) || !in.Get(stepCounter) || !in.Get(carriedCount) ||
            !in.Get(vegetationWrite) || !in.Get(vegetationReset)) {
            return broken("grid " + name + ": its counters cannot be read");
        }
        int32_t ownFirst = 0;
        int32_t ownLast = 0;
        StatisticRows(e, nrows, ownFirst, ownLast);
        // What this run keeps must be what the file holds, row for row.
        const bool values = e.carried && e.data != nullptr && e.stack == nullptr;
        // For an entry with both a stack and a data grid only this one is true, the same
        // precedence as in Holds.
        const bool stackValues = e.carried && e.stack != nullptr;
        // Values this run carries and an older file lacks start afresh
        // (named as missing).
        if (((holds & kValues) != 0 && !values) || ((holds & kStack) != 0 && !stackValues) ||
            ((holds & kRunning) && !e.runningStatistic) ||
            ((holds & kVegetation) && !e.vegetationPeriod) || first != ownFirst || last != ownLast) {
            // The rows are compared even if the entry holds no sums. Past this point first and
            // last equal this run's own clipped rows, so the reads below stay within 1..nrows.
            return broken("grid " + name + " is kept otherwise in this run");
        }
        if ((holds & kValues) && !in.GetRows(e.data, 1, nrows, ncols)) {
            return broken("grid " + name + ": its values cannot be read");
        }
        if (holds & kStack) {
            int32_t levels = 0;
            if (!in.Get(levels)) return broken("grid " + name + ": its values cannot be read");
            // Another level count would change the doubles per cell, 6 instead of 4 for 5 levels
            // against 3, and overrun what this run uses of each stack cell.
            if (levels != e.levelCount) return broken("grid " + name + " is kept otherwise in this run");
            if (!in.GetStack(e.stack, nrows, ncols, levels)) {
                return broken("grid " + name + ": its values cannot be read");
            }
        }
        if ((holds & kRunning) && !in.GetRows(e.runningStatistic.rows(), first, last, ncols)) {
            return broken("grid " + name + ": its running statistic cannot be read");
        }
        if ((holds & kVegetation) && !in.GetRows(e.vegetationPeriod.rows(), first, last, ncols)) {
            return broken("grid " + name + ": its vegetation-period sum cannot be read");
        }
        // The counters are taken over only after all blocks of the entry have been read, so a
        // failed read leaves them as they were.
        e.carriedCount = carriedCount;
        // The entry's count of output calls and its vegetation marks go on,
        // also where no sum needs them: the file written at the end says the
        // same as the unbroken run's.
        e.stepCounter = stepCounter;
        e.vegetationWrite = vegetationWrite;
        e.vegetationReset = vegetationReset;
        if (holds & (kValues | kStack)) read[static_cast<size_t>(index)] = true;
        // The mark set here also makes Holds include the continued sums when this run writes its
        // own state.
        if (holds & (kRunning | kVegetation)) {
            // The sums go on; minimum and maximum describe this part and
            // start empty, as at a first call.
            e.extremesStarted = 1;
            // An extreme that the entry does not keep is skipped. The fill covers the statistic
            // rows and columns 1..ncols only; its end pointer lies one past the last column.
            for (Grid2D* extreme : {&e.minimum, &e.maximum}) {
                if (!*extreme) continue;
                for (int32_t i = first; i <= last; ++i) std::fill((*extreme)[i] + 1, (*extreme)[i] + ncols + 1, nodata);
            }
        }
    }
    // A file of an older run may lack a state this run carries.
    for (int index = 1; index <= kLastGridIndex; ++index) {
        // Only values and stacks set a mark in read, so an absent running or vegetation-period sum
        // is not listed here.
        const GridEntry& e = table[index];
        if (e.gridName.has_value() && e.carried && (e.data != nullptr || e.stack != nullptr) &&
            !read[static_cast<size_t>(index)]) {
            outcome.missing.push_back(*e.gridName);
        }
    }
    return outcome;
}

namespace {

// The early read of ReadPresentValues and ReadEntries: the values of the
// file's entries `wanted` accepts that `table` holds under the same name,
// with `stacks` also their stacks of the same level count; the indices read
// into `read`. Every other entry is skipped.
template <typename Wanted>
bool ReadEarly(const std::string& path, GridTable& table, int nrows, int ncols, const Wanted& wanted, bool stacks,
               std::vector<int>& read)
{
    const File file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    Reader in(file.get());
    std::string magic;
    int32_t rows = 0;
    int32_t columns = 0;
    // No reason is given for a refusal: a foreign file, other measures and a missing file all look
    // alike to the caller.
    if (!in.GetText(magic, kMagic.size()) || magic != kMagic || !in.Get(rows) || !in.Get(columns) ||
        rows != nrows || columns != ncols) {
        return false;
    }
    // Computed in long because the sum goes to fseek. A row of 200 columns takes 1600 bytes with
    // 8-byte doubles.
    const long rowBytes = static_cast<long>(ncols) * static_cast<long>(sizeof(double));
    for (;;) {
        int32_t index = 0;
        int32_t length = 0;
        std::string name;
        if (!in.Get(index)) return false;
        if (index == 0) return true;
        if (index < 1 || index > kLastGridIndex || !in.Get(length) || length < 1 || length > kLongestName ||
            !in.GetText(name, static_cast<size_t>(length))) {
            return false;
        }
        int32_t first = 0;
        int32_t last = 0;
        int32_t holds = 0;
        double counter = 0.0;
        int32_t mark = 0;
        // Both counters go into one variable and both marks into another, since they only have to
        // be passed over; the table's own counters stay untouched.
        if (!in.Get(first) || !in.Get(last) || !in.Get(holds) || !in.Get(counter) || !in.Get(counter) ||
            !in.Get(mark) || !in.Get(mark)) {
            return false;
        }
        GridEntry& e = table[index];
        const bool mine = e.gridName == name && wanted(index);
        // Collects the bytes of unwanted blocks that follow each other, so that one seek passes
        // over them together.
        long skipped = 0;
        if (holds & kValues) {
            if (mine && e.data != nullptr) {
                if (!in.GetRows(e.data, 1, nrows, ncols)) return false;
                read.push_back(index);
            } else {
                skipped += static_cast<long>(nrows) * rowBytes;
            }
        }
        if (holds & kStack) {
            int32_t levels = 0;
            if (!in.Get(levels) || levels < 0) return false;
            if (stacks && mine && e.stack != nullptr && levels == e.levelCount) {
                if (skipped > 0 && std::fseek(file.get(), skipped, SEEK_CUR) != 0) return false;
                skipped = 0;
                if (!in.GetStack(e.stack, nrows, ncols, levels)) return false;
                read.push_back(index);
            } else {
                // Must match what PutStack writes: 100 rows of 1600 bytes with 3 levels make
                // 640000 bytes. A stack with another level count ends up here too, whereas Read
                // refuses it.
                skipped += static_cast<long>(nrows) * rowBytes * (static_cast<long>(levels) + 1);
            }
        }
        // Both ends count, so rows 10..200 are 191 rows. A reversed range was written without rows
        // and must add nothing.
        const long statisticRows = last >= first ? static_cast<long>(last - first + 1) : 0;
        if (holds & kRunning) skipped += statisticRows * rowBytes;
        if (holds & kVegetation) skipped += statisticRows * rowBytes;
        // Seeking beyond the end of a cut-off file usually succeeds; the failing read of the next
        // index then ends the loop with false.
        if (skipped > 0 && std::fseek(file.get(), skipped, SEEK_CUR) != 0) return false;
    }
}

}  // namespace

// The result tells whether the file was followed to its closing 0, not whether a grid was read; a
// file without matching entries also gives true.
bool ReadPresentValues(const std::string& path, GridTable& table, int nrows, int ncols)
{
    // Stacks belong to the modules: never read this early.
    std::vector<int> read;
    return ReadEarly(path, table, nrows, ncols, [](int) { return true; }, false, read);
}

std::vector<int> ReadEntries(const std::string& path, GridTable& table, int nrows, int ncols,
                             const std::vector<int>& indices)
{
    std::vector<int> read;
    const auto wanted = [&](int index) { return std::find(indices.begin(), indices.end(), index) != indices.end(); };
    // An empty result can mean a failed read or no match. After a failure the grids read up to
    // then keep the file's values although their indices are dropped.
    if (!ReadEarly(path, table, nrows, ncols, wanted, true, read)) read.clear();
    return read;
}

// Writes nothing unless the settings ask for it; once asked for, a failed write is fatal, so the
// run does not end as if its state had been saved.
void WriteAtEndOfRun(const ModelSettings& settings, const GridTable& table, DiagStream& log)
{
    if (!settings.writeCarriedState) return;
    const std::string path = statefile::WritePath(settings.outputDirectory, kFileName);
    const GridGeometry& grid = settings.geometry;
    if (!Write(path, table, grid.nrows, grid.ncols)) fatal(log, err::kGridOpenWrite, "error writing ", path);
}

void ReadInputGridsAtStartUp(const ModelSettings& settings, GridTable& table)
{
    if (!settings.initialStateDirectory.has_value()) return;
    const std::string path = statefile::ReadPath(settings.initialStateDirectory, kFileName);
    // The result is ignored on purpose of the flow: an absent or unfitting file is passed over
    // here, and ReadAtStartUp reads the same path strictly and reports the error.
    ReadPresentValues(path, table, settings.geometry.nrows, settings.geometry.ncols);
}

// An absent file passes silently and the run starts from its input grids. A file that exists but
// does not fit is fatal, while a carried grid it lacks only brings a warning.
void ReadAtStartUp(const ModelSettings& settings, GridTable& table, DiagStream& log)
{
    if (!settings.initialStateDirectory.has_value()) return;
    const std::string path = statefile::ReadPath(settings.initialStateDirectory, kFileName);
    const GridGeometry& grid = settings.geometry;
    const ReadOutcome outcome = Read(path, table, grid.nrows, grid.ncols, grid.nodata);
    if (!outcome.error.empty()) fatal(log, err::kGridFormat, "error reading ", path, ": ", outcome.error);
    if (!outcome.found) return;
    for (const std::string& name : outcome.missing) {
        log << "WARNING: " << path << " holds no carried grid " << name
            << " (written by an older run): it starts from its input grid" << kEndEntry;
    }
    log << "INFO: running statistics and carried grids read from " << path << kEndEntry;
}

}  // namespace carriedstate
