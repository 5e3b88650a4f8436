// Reading "[ExternalCoupling]" and binding its grids and statistics to the
// model's own (see settings/coupling.h).
#include "settings/coupling.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/model_error.h"
#include "frame/parallel.h"
#include "settings/defltuzr.h"

namespace {

constexpr const char* kCouplingSection = "[ExternalCoupling]";
constexpr const char* kErrorHead = "-----------------error------------\n";
constexpr const char* kPossibleReason = "\npossible reason: parameter missing or a linefeed \nbefore the end of the parameter block";
constexpr const char* kGwTableExtern = gridname::kGWTableExtern;

// An integer list item as "%d" reads it: the leading number of the word.
bool ParseInt(const std::string& word, int& value)
{
    // from_chars accepts no leading plus sign, so it is stepped over first. Characters after the
    // digits are ignored, so "12abc" gives 12; "abc" fails, and so does a number too large for an
    // int.
    const char* first = word.data();
    const char* last = word.data() + word.size();
    if (first != last && *first == '+') ++first;
    const auto [end, ec] = std::from_chars(first, last, value);
    return ec == std::errc{} && end != first;
}

}  // namespace

CouplingWriteKind CouplingWriteKindOf(std::string_view code)
{
    // "Sum" and "Mean" must match as a whole, SumTotal only at its start: "SumTotal_DM" is
    // SumTotal, while "sum" or "Summe" falls through to Current without an error.
    if (code == "Sum") return CouplingWriteKind::Sum;
    if (code == "Mean") return CouplingWriteKind::Mean;
    if (code.starts_with("SumTotal")) return CouplingWriteKind::SumTotal;
    return CouplingWriteKind::Current;
}

PeriodFiles PeriodFilesOf(std::string_view code)
{
    PeriodFiles files;
    // The three flags are tested independently and can be set together: "SumTotal_DMY" asks for
    // day, month and year copies, "SumTotal_MY" for month and year, "SumTotal_DY" for day copies
    // alone.
    files.day = code.starts_with("SumTotal_D");
    files.month = code.starts_with("SumTotal_M") || code.starts_with("SumTotal_DM");
    files.year = code == "SumTotal_Y" || code == "SumTotal_MY" || code.starts_with("SumTotal_DMY");
    return files;
}

std::string EndOfPeriodFileName(std::string_view fileName, PeriodKind period, int year, int month, int day)
{
    // Only "/" splits the name, and without one the directory part is empty. "out/gw.grd" for the
    // month March 2005 becomes "out/SumTotal_EndOf_Month_2005_03_gw.grd".
    const size_t slash = fileName.rfind('/');
    const std::string directory(slash == std::string_view::npos ? std::string_view{} : fileName.substr(0, slash + 1));
    const std::string base(slash == std::string_view::npos ? fileName : fileName.substr(slash + 1));
    char stamp[64];
    switch (period) {
    case PeriodKind::Day:
        std::snprintf(stamp, sizeof stamp, "SumTotal_EndOf_Day_%.04d_%.02d_%.02d_", year, month, day);
        break;
    case PeriodKind::Month:
        std::snprintf(stamp, sizeof stamp, "SumTotal_EndOf_Month_%.04d_%.02d_", year, month);
        break;
    case PeriodKind::Year:
        std::snprintf(stamp, sizeof stamp, "SumTotal_EndOf_Year_%.04d_", year);
        break;
    }
    return directory + stamp + base;
}

bool IsCouplingLetter(char letter)
{
    return letter == 'I' || letter == 'H' || letter == 'D' || letter == 'M' || letter == 'Y';
}

// ------------------------------------------------------------------ reading

void defaultini::GetCouplingParameters()
{
    // The settings carry no keys and are told apart by their position alone, so the order of the
    // reads below is the format of the section. Moving one shifts the meaning of all that follow.
    if (!controlFile.TryOpen(controlFileName)) fatal(*log, err::kCouplingCopyOpen, "error opening ", controlFileName);
    // Optional and silent: a run that does not couple logs nothing about it.
    if (!controlFile.SeekSection(log, kCouplingSection, SectionLookup::Optional)) return;

    ReadChecked(coupling.mode, "Coupling mode ", ValueDomain::WholeNumber());
    if (coupling.mode == 0) return;

    ReadValue("%s", coupling.semaphoreFile, "name of the semaphore file ");
    // Milliseconds between two looks for the partner's grids: a whole number,
    // at most a day.
    double interval = 0.0;
    ReadChecked(interval, "wait interval for scanning for external grids ", ValueDomain::Whole(0.0, 86400000.0));
    // The domain has already limited the value to whole numbers from 0 to 86400000, so the cast
    // drops no fraction and cannot overflow.
    coupling.waitInterval = static_cast<int64_t>(interval);
    // The letter is the first character of its line, whatever it is: a
    // blank or an empty line is refused as a letter.
    std::string line;
    if (!controlFile.ReadLine(line)) {
        ControlFileError("Coupling mode for external grids (I, H, D, M or Y) ", moduleName);
    }
    if (line.empty() || !IsCouplingLetter(line.front())) {
        fatal(*log, err::kCouplingList, kErrorHead,
              "error reading Coupling Mode (I, H, D, M or Y) for external gw table grid ", moduleName,
              kPossibleReason);
    }
    coupling.letter = line.front();
    ReadChecked(coupling.externalTimestep, "the external model's timestep in minutes ", ValueDomain::WholeNumber());

    int count = 0;
    ReadChecked(count, "number external grids (to read)", ValueDomain::WholeNumber());
    // One count variable serves the three lists in turn. A negative count is taken as 0, because
    // cast to size_t it would ask for a huge list.
    coupling.gridsToRead.resize(static_cast<size_t>(std::max(count, 0)));
    ReadCouplingGridList(coupling.gridsToRead, true);

    ReadChecked(count, "number external grids (to write)", ValueDomain::WholeNumber());
    coupling.gridsToWrite.resize(static_cast<size_t>(std::max(count, 0)));
    ReadCouplingGridList(coupling.gridsToWrite, false);

    ReadChecked(count, "number external Stats (to write)", ValueDomain::WholeNumber());
    coupling.statisticsToWrite.resize(static_cast<size_t>(std::max(count, 0)));
    ReadCouplingStatisticList();

    ReadValue("%s", coupling.informFile, "semaphore file name for informing the external model ");
    ReadValue("%s", coupling.informContent, "semaphore Content for informing the external model ");
}

void defaultini::ReadCouplingGridList(std::vector<CouplingGridEntry>& list, bool toRead)
{
    // Without items there is no list line to finish. The ReadLine at the end would then swallow
    // the line of the next setting, so an empty list must leave before it.
    if (list.empty()) return;
    for (CouplingGridEntry& entry : list) {
        if (toRead) {
            std::string fill;
            std::string rename;
            // The chain stops at the first word that is missing, so the two codes are converted
            // only once all four words have been read.
            if (!controlFile.ReadWord(entry.fileName) || !controlFile.ReadWord(entry.entity) ||
                !controlFile.ReadWord(fill) || !controlFile.ReadWord(rename) || !ParseInt(fill, entry.fillCode) ||
                !ParseInt(rename, entry.renameCode)) {
                fatal(*log, err::kCouplingList, kErrorHead,
                      "error reading external (read) grid name/entity/fill code/rename code ", moduleName,
                      kPossibleReason);
            }
            continue;
        }
        if (!controlFile.ReadWord(entry.fileName) || !controlFile.ReadWord(entry.entity) ||
            !controlFile.ReadWord(entry.writeCode)) {
            fatal(*log, err::kCouplingList, kErrorHead, "error reading external (write) grid name/entity/Writecode",
                  moduleName, kPossibleReason);
        }
        entry.kind = CouplingWriteKindOf(entry.writeCode);
        // Only the summing kinds get an accumulator; for Current it stays empty, so code that uses
        // it must look at the kind first.
        if (entry.kind == CouplingWriteKind::Current) continue;
        // Summed grids start at 0 on the zone area and nodata elsewhere.
        entry.accumulator = matrix(1, nrows, 1, ncols, 0);
        double** accumulator = entry.accumulator.rows();
        // Each process presets just its own rows, firstRow to lastRow, with indices counted from
        // 1. Without a zone grid every cell of them becomes nodata.
        ForRows(firstRow, lastRow, [&](int row) {
            for (int column = 1; column <= ncols; ++column) {
                const bool outside = zoneMatrix == nullptr || zoneMatrix[row][column] == nodata;
                accumulator[row][column] = outside ? nodata : 0.0;
            }
        });
    }
    // Words are read without regard to line ends, so the file still stands in the last item's
    // line. Taking the rest of it puts the next single value at the start of a line.
    std::string rest;
    controlFile.ReadLine(rest);
}

void defaultini::ReadCouplingStatisticList()
{
    // As with the grids, an empty list must not take a line: the next one holds the name of the
    // inform file.
    if (coupling.statisticsToWrite.empty()) return;
    for (CouplingStatisticEntry& entry : coupling.statisticsToWrite) {
        if (!controlFile.ReadWord(entry.fileName) || !controlFile.ReadWord(entry.entity) ||
            !controlFile.ReadWord(entry.writeCode)) {
            fatal(*log, err::kCouplingList, kErrorHead, "error reading external (write) Statfile name/entity/writecode",
                  moduleName, kPossibleReason);
        }
        entry.kind = CouplingWriteKindOf(entry.writeCode);
    }
    std::string rest;
    controlFile.ReadLine(rest);
}

// Looks at the names as read, so it can be asked before BindExternalEntities has run. Without
// coupling the list is empty and the answer is false.
bool defaultini::HasGWTableExtern()
{
    return std::ranges::any_of(coupling.gridsToRead,
                               [](const CouplingGridEntry& entry) { return entry.entity == kGwTableExtern; });
}

// ------------------------------------------------------------------ binding

void defaultini::BindExternalEntities(StatisticsRegistryEntry* registry, int capacity)
{
    // The registry is kept as a pointer, not copied, until ReleaseCoupling drops it, so the array
    // has to stay in place while the coupling uses it.
    coupling.registry = registry;
    coupling.capacity = capacity;
    for (CouplingGridEntry& entry : coupling.gridsToRead) {
        entry.gridIndex = FindGrid(entry.entity, false);
        // Index 0 means not found, so a wrong name stops the run while binding and no later step
        // meets an unbound grid.
        if (entry.gridIndex == 0) {
            fatal(*log, err::kCoupledReadGridUnknown, kErrorHead, "error looking for internal grid to read from ",
                  entry.fileName, ", with internal name \"", entry.entity,
                  "\"\npossible reason: internal name of the grid is wrong (case sensitive!)");
        }
    }
    for (CouplingGridEntry& entry : coupling.gridsToWrite) {
        entry.gridIndex = FindGrid(entry.entity, false);
        if (entry.gridIndex == 0) {
            fatal(*log, err::kCoupledWriteGridUnknown, kErrorHead, "error looking for internal grid to write to ",
                  entry.fileName, " with internal name \"", entry.entity,
                  "\"\npossible reason: internal name of the grid is wrong (case sensitive!)");
        }
    }
    for (CouplingStatisticEntry& entry : coupling.statisticsToWrite) {
        entry.isBound = false;
        // The search ends at the first free slot, so registered entries must lie without gaps from
        // index 0. With no registry the loop does not run, and a listed statistic ends in the
        // fatal error below.
        for (int k = 0; registry != nullptr && k < capacity && !registry[k].IsFree(); ++k) {
            if (registry[k].nameText == nullptr) continue;
            std::string name = *registry[k].nameText;
            // An entity is read as a single word and cannot contain a blank, so the blanks of the
            // name are replaced before comparing: "water_level" finds "ground water level". The
            // work is done on a copy, and the registered name keeps its blanks.
            std::ranges::replace(name, ' ', '_');
            if (name.find(entry.entity) == std::string::npos) continue;
            entry.bound = registry[k];
            entry.isBound = true;
            break;
        }
        if (!entry.isBound) {
            fatal(*log, err::kCoupledStatisticUnknown, kErrorHead, "error looking for zonal statistic with internal name \"",
                  entry.entity, "\"\npossible reason: name of the statistic entity is wrong (case sensitive!)");
        }
    }
    // Cells of other processes are never summed.
    coupling.processRegionIndex = FindGrid(gridname::kMPIRegions, false);
}

void defaultini::ReleaseCoupling()
{
    // With mode 0 the reading stopped before the lists, so there is nothing to release.
    if (coupling.mode == 0) return;
    // The accumulators are released while their entries still exist, so this has to come before
    // gridsToWrite is cleared. The mode keeps its value, and a second call merely runs over empty
    // lists.
    for (CouplingGridEntry& entry : coupling.gridsToWrite) entry.accumulator.Release();
    coupling.gridsToRead.clear();
    coupling.gridsToWrite.clear();
    coupling.statisticsToWrite.clear();
    coupling.registry = nullptr;
    coupling.capacity = 0;
}
