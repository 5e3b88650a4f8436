/*
 * Saves the flow-time zones and linear storages as lines of text and reads them back. Write builds
 * the whole section in memory and puts it out in one piece. Read finds the section, compares the
 * counts and indices in it with those of the running model, and takes the numbers over as it goes.
 * Both walk tracer, subbasin and zone in the same nested order, so a change to the lines of one
 * has to be made in the other.
 */
#include "lateral/surface_state_section.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <string_view>

#include "frame/checked_read.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/model_error.h"
#include "frame/modelobject.h"
#include "frame/signals.h"
#include "frame/string_helpers.h"

namespace {

// Ends the run; the callers go on without a return of their own and rely on that.
[[noreturn]] void StorageContentMismatch(DiagStream* log, const std::string& label, double current, double stored)
{
    fatal(log, err::kStorageContent, "error in storage file content reading ", label,
          ":\nvalue in actual control is:   ", current, "\nbut value in storage file is: ", stored, "\nOrvan throws...");
}

void AppendLine(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendLine(std::string& out, const char* format, ...)
{
    // vsnprintf cuts longer text to this size. The longest lines hold five numbers of at most 24
    // characters each and a short label, which fits.
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    out += line;
}

// Up to `n` numbers from the start of `text` as "%lf" reads them (the
// checked reads' scan): how many were read.
int ScanNumbers(std::string_view text, double* out, int n)
{
    int read = 0;
    while (read < n) {
        const size_t used = ScanNumberText(text, out[read]);
        if (used == 0) break;
        // Dropping the characters just read lets the next scan start behind them. For "3 7 (zone 3
        // and maxzeit)" the result is 2, even when n is larger, because the label is no number.
        text.remove_prefix(used);
        ++read;
    }
    return read;
}

}  // namespace

// The zones must already have the sizes of the current model, since the counts are compared and
// nothing is resized. Values are stored while reading, so a mismatch further down ends the run
// with part of them replaced.
void SurfaceStateSection::Read(const Owner& owner, const std::optional<std::string>& directory,
                               SurfaceFlowTimeZones& zones) const
{
    DiagStream* log = owner.log;
    const int zoneCount = owner.subbasins;
    // Works on a copy, because file_ must stay as handed over: Write puts another directory in
    // front of it.
    std::string path = file_;
    PrependDirectory(directory, path);
    const char* coldStart = ". This means that the actual model run will not initialize the flow travel time zones "
                            "for direct runoff and interflow, as it was before version 9.08.06.";
    std::ifstream in(path);
    if (!in) {
        if (log != nullptr) *log << "WARNING: error opening storage content file " << path << coldStart << kEndEntry;
        return;
    }
    std::string line;
    bool found = false;
    while (!found && std::getline(in, line)) found = line.find(modulename::kSurfaceRouting) != std::string::npos;
    if (!found) {
        if (log != nullptr) {
            *log << "WARNING: error locking for the section [SurfaceRoutingModel] in " << path << coldStart
                 << kEndEntry;
        }
        return;
    }
    // One value (or row) per line; the rest of the line is its label.
    const auto next = [&]() {
        // At the end of the file the line is emptied, so the next scan finds no number and a short
        // section is reported instead of its last line being read again.
        if (!std::getline(in, line)) line.clear();
        return line.c_str();
    };
    // A count or index is compared as written: "1.5" matches no count.
    const auto integer = [&](const char* label, int current) {
        double stored = 0.0;
        if (ScanNumbers(next(), &stored, 1) != 1 || stored != current) {
            StorageContentMismatch(log, label, current, stored);
        }
    };
    // A stored amount is a number of 0 or more; anything else would carry
    // water that is not there into the run.
    const auto amount = [&](const char* what, double v) {
        if (std::isfinite(v) && v >= 0.0) return;
        // Line ends are cut from the quoted text. For an empty line find_last_not_of gives npos,
        // npos + 1 is 0 and the quote is empty.
        fatal(log, err::kStorageContent, "in section ", owner.sectionHeader, " of storage file ", path, ": ", what,
              " holds ", v, " (line \"", line.substr(0, line.find_last_not_of("\r\n") + 1),
              "\"); a stored value must be a finite number of 0 or more");
    };
    const auto zone = [&](const char* label, runoffconc::FlowTimeZone& z) {
        std::array<double, 5> v{};
        const int fields = ScanNumbers(next(), v.data(), 5);
        // All five numbers are needed; the message then shows 5 against the count found.
        if (fields != 5) StorageContentMismatch(log, label, 5, fields);
        z.n = v[0];
        z.sx = v[1];
        z.zonenwert = v[2];
        z.rel = v[3];
        z.RelCellSum = v[4];
        // Checked after the assignment, which does no harm as a bad amount ends the run.
        for (const double v : {z.n, z.sx, z.zonenwert, z.rel, z.RelCellSum}) amount("a flow-time zone", v);
    };
    const auto value = [&](const char* what, double& v) {
        if (ScanNumbers(next(), &v, 1) != 1) StorageContentMismatch(log, "storage", v, 0.0);
        amount(what, v);
    };
    // Entry 0 is the water itself, so a vector of size 3 means two tracers and k runs over 0, 1
    // and 2.
    const int tracers = static_cast<int>(zones.direct.size()) - 1;
    integer("number of subbasins", zoneCount);
    integer("number of tracers", tracers);
    for (int k = 0; k <= tracers; ++k) {
        integer("actual tracers(0=runoff)", k);
        const size_t kk = static_cast<size_t>(k);
        for (int i = 1; i <= zoneCount; ++i) {
            const size_t ii = static_cast<size_t>(i);
            std::array<double, 2> stored{};
            const int read = ScanNumbers(next(), stored.data(), 2);
            const double storedZone = stored[0];
            const double storedCount = stored[1];
            // The two tests are kept apart so that the message tells whether the subbasin number
            // or its zone count differs.
            if (read < 1 || storedZone != i) StorageContentMismatch(log, "actual zone", i, storedZone);
            // The loop below reads as many rows as the model has zones, so an unequal count would
            // put every later line out of step.
            if (read < 2 || storedCount != zones.ZoneCount(i)) {
                StorageContentMismatch(log, "maxzeit of actual subbasin", zones.ZoneCount(i), storedCount);
            }
            // Zones count from 1, and the rows of direct runoff and interflow alternate zone by
            // zone.
            for (int z = 1; z <= zones.ZoneCount(i); ++z) {
                zone("number of fields for zonal statistics QD", zones.direct[kk][ii][static_cast<size_t>(z)]);
                zone("number of fields for zonal statistics QI", zones.inter[kk][ii][static_cast<size_t>(z)]);
            }
            value("the direct-runoff storage QDd", zones.qdd[kk][ii]);
            value("the interflow storage QIi", zones.qii[kk][ii]);
        }
    }
}

void SurfaceStateSection::Write(const Owner& owner, const std::optional<std::string>& directory,
                                const SurfaceFlowTimeZones& zones, bool append) const
{
    DiagStream* log = owner.log;
    const int zoneCount = owner.subbasins;
    std::string path = file_;
    PrependDirectory(directory, path);
    // Round-trip precision, so a run continued from the file goes on as
    // one that never stopped.
    std::string text = "[SurfaceRoutingModel]\n";
    // The same count as in Read, which compares it with the second line of the section.
    const int tracers = static_cast<int>(zones.direct.size()) - 1;
    AppendLine(text, "%d (number of subasins)\n", zoneCount);
    AppendLine(text, "%d (number of tracers)\n", tracers);
    for (int k = 0; k <= tracers; ++k) {
        const size_t kk = static_cast<size_t>(k);
        AppendLine(text, "%d (0=runoff, 1...9 = tracers)\n", k);
        for (int i = 1; i <= zoneCount; ++i) {
            const size_t ii = static_cast<size_t>(i);
            // The zone count stands before the rows it announces, so Read can check it first.
            AppendLine(text, "%d %d (zone %d and maxzeit)\n", i, zones.ZoneCount(i), i);
            for (int z = 1; z <= zones.ZoneCount(i); ++z) {
                const runoffconc::FlowTimeZone& d = zones.direct[kk][ii][static_cast<size_t>(z)];
                const runoffconc::FlowTimeZone& q = zones.inter[kk][ii][static_cast<size_t>(z)];
                AppendLine(text, "%.17g %.17g %.17g %.17g %.17g (zoneFZT_QD.n/.sx/.zonenwert/.rel/.RelCellSum)\n",
                           d.n, d.sx, d.zonenwert, d.rel, d.RelCellSum);
                AppendLine(text, "%.17g %.17g %.17g %.17g %.17g (zoneFZT_QI.n/.sx/.zonenwert/.rel/.RelCellSum)\n",
                           q.n, q.sx, q.zonenwert, q.rel, q.RelCellSum);
            }
            AppendLine(text, "%.17g (QDd[%d][%d])\n", zones.qdd[kk][ii], k, i);
            AppendLine(text, "%.17g (QIi[%d][%d])\n", zones.qii[kk][ii], k, i);
        }
    }
    // The empty line separates the section from whatever is appended next.
    text += "\n";
    // A Ctrl-C must not cut the section short.
    SigintGuard guard;
    // Mode "w" drops what the file held, so append must be true once another section of this run
    // is in it.
    std::FILE* file = std::fopen(path.c_str(), append ? "a" : "w");
    if (file == nullptr) fatal(log, err::kGridOpenWrite, "error opening ", path);
    // The flush belongs to the test: fwrite may only have filled the buffer, and a full disk would
    // otherwise not show until the close.
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
    if (!written) {
        // The file is closed before the error is raised. WriteError must not return, or the fclose
        // below would close it a second time.
        std::fclose(file);
        owner.model.WriteError(path, err::kWriteError);
    }
    if (std::fclose(file) != 0) fatal(log, err::kGridCloseWrite, "error closing ", path);
}
