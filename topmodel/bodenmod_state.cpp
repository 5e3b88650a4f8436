/*
 * Saves the soil model's state as one section of the storage content file and restores it when a
 * later run starts. The section has a strict part, read by position (subbasin count, codes,
 * parameters, then one block of flow time zones and outflow per subbasin), and a tail of lines
 * found by their label. On reading, codes and parameters are only compared with the current run,
 * while zones, outflow and the tail replace state. Ranking, parameters, zone counts and the grids
 * must therefore be set up before the read. Writer and reader share no format description, so a
 * change to one needs the same change in the other.
 */
#include "topmodel/bodenmod.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "frame/checked_read.h"
#include "frame/control_file.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "frame/c_file.h"
#include "frame/signals.h"
#include "frame/state_file.h"

namespace {

// Labels of the optional lines of the state section.
constexpr const char* kMeanDeficitLabel = "S-bar";
// Writer and reader both use these constants. A label has to be a single word that does not start
// with "[", because SeekStateLabel compares whole words and takes "[" for the next section.
constexpr const char* kDelayedBaseflowLabel = "QBB";
constexpr const char* kSoilStorageOldLabel = "SBold";

bool IsBlank(int ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }

// The next word of the file (blanks and line ends skipped before it),
// empty at the end of the file; the blank after it stays unread.
std::string NextWord(std::FILE* f)
{
    // Kept as int so that EOF stays distinct from every character; EOF is not blank, so the
    // skipping loop ends there too.
    int ch = std::getc(f);
    while (IsBlank(ch)) ch = std::getc(f);
    std::string word;
    while (ch != EOF && !IsBlank(ch)) {
        word.push_back(static_cast<char>(ch));
        ch = std::getc(f);
    }
    // Put back so that a line end right after the word is still there for SkipRestOfLine;
    // otherwise that call would swallow the following line.
    if (ch != EOF) std::ungetc(ch, f);
    return word;
}

// The next number of the file as the checked reads parse it ("nan" and
// "inf" included, for the domain test to refuse); what follows the number
// in its word stays unread, as a label written right after it. Nothing
// when no number starts there.
std::optional<double> NextNumber(std::FILE* f)
{
    const std::string word = NextWord(f);
    double value = 0.0;
    const std::size_t used = ScanNumberText(word, value);
    if (used == 0) return std::nullopt;
    // Steps back over the part of the word that is no number. For "3(code)" the word has 7
    // characters and 1 is used, so the file moves back 6 and the next read starts at "(".
    if (used < word.size()) std::fseek(f, -static_cast<long>(word.size() - used), SEEK_CUR);
    return value;
}

}  // namespace

// ------------------------------------------------------------ state section

void bodenmodellklasse::WriteStorageContent(bool append)
{
    const std::string path = statefile::WritePath(outputDirectory, storageFile);
    // A Ctrl-C must not cut the section short.
    SigintGuard guard;
    CFile file = OpenCFile(path, statefile::WriteMode(append));
    // A file that cannot be opened costs only this section: the run goes on after a warning.
    // ReadStorageContent, in contrast, stops the run.
    if (!file) {
        if (log != nullptr) {
            *log << "WARNING: could not open storage content file " << path << " for the section "
                 << kSoilModelSection << kEndEntry;
        }
        return;
    }
    std::FILE* f = file.get();
    const int n = ranking.zoneCount;
    const SoilSubbasinParameters& p = parameters;
    std::fprintf(f, "[%s]\n%d (number of subasins)\n", kSoilModelSection, n);
    for (int s = 1; s <= n; ++s) std::fprintf(f, "%.0f\t", p.codes[static_cast<std::size_t>(s)]);
    std::fputs("(code)\n", f);
    // Parameters are written with the six significant digits of %g, since they are only compared
    // later and never loaded. 0.123456789 becomes 0.123457, a relative difference of about 2e-6,
    // which the 1e-5 tolerance of CheckStorageValue accepts.
    const auto row = [&](const std::vector<double>& values, const char* label) {
        for (int s = 1; s <= n; ++s) std::fprintf(f, "%g\t", values[static_cast<std::size_t>(s)]);
        std::fprintf(f, "(%s)\n", label);
    };
    // The order of these rows is part of the format: the reader goes by position and ignores the
    // text in brackets. The values are the converted ones, so m stands here in millimetres and the
    // interflow factor already depends on the time step.
    row(p.m, "m:\trecession constant");
    row(p.Tkorr, "Tkorr:\ttransmissivity scaling for saturated zone");
    row(p.Kkorr, "Kkorr:\ttransmissivity scaling for unsaturated zone");
    row(p.k_ELS_QD, "k_ELS_QD:\trecession constant surface flow");
    row(p.SHmax, "SD_QI_lim:\tmaximum interflow storage capacity");
    row(p.interflowFactor, "k_ELS_QI:\trecession constant interflow");
    row(p.SUZini, "anffuell:\tinitial interflow storage content");
    row(p.SDini, "anfdefi:\tinitial saturation deficit");
    row(p.Pgrenz, "Pgrenz:\tthreshold precipitation intensity for starting macropore flow");
    row(p.Rrueck, "rueck:\treinfiltrating fraction of infiltration excess");
    row(p.QDsnow, "SR_Anteil:\tsurface runoff fraction of snowmelt");
    for (int s = 1; s <= n; ++s) {
        const std::size_t k = static_cast<std::size_t>(s);
        const int count = static_cast<int>(maxzeit[k]);
        std::fprintf(f, "%d %d (zone %d and maxzeit)\n", s, count, s);
        // Every digit: a run continued from this file equals the unbroken one.
        for (int z = 1; z <= count; ++z) {
            const runoffconc::FlowTimeZone& zone = zones[k][static_cast<std::size_t>(z)];
            std::fprintf(f, "%.17g %.17g %.17g %.17g %.17g (zoneFZT.n/.sx/.zonenwert/.rel/.RelCellSum)\n", zone.n,
                         zone.sx, zone.zonenwert, zone.rel, zone.RelCellSum);
        }
        // The outflow closes the block and is restored together with the zones, so it carries full
        // digits as well.
        std::fprintf(f, "%.17g (QD[%d])\n", qd[k], s);
    }
    // Labelled lines after the subbasin blocks, which an older reader
    // leaves unread: the subbasins' state and the soil cells' last soil
    // storage before evapotranspiration.
    const auto labelled = [&](const char* label, const std::vector<double>& values, const char* text) {
        // The tab written after the label ends the word, which lets SeekStateLabel match it
        // exactly.
        std::fputs(label, f);
        for (int s = 1; s <= n; ++s) std::fprintf(f, "\t%.17g", values[static_cast<std::size_t>(s)]);
        std::fprintf(f, "\t(%s)\n", text);
    };
    labelled(kMeanDeficitLabel, state.meanDeficit, "mean saturation deficit [mm]");
    labelled(kDelayedBaseflowLabel, state.delayedBaseflow, "delayed base flow [mm]");
    WriteCellLines(f, kSoilStorageOldLabel, soilStorageOld);
    // Hook for a derived class: the infiltration model adds its saturation flags here. It has to
    // run before the blank line that ends the section, so that the flags are found under the same
    // header.
    WriteMoreCellLines(f);
    std::fputs("\n", f);
    CloseCFile(file);
}

// Writes one line per run of neighbouring cells with the same row: cells (3,4), (3,5), (7,2) give
// a line for row 3 with two values and one for row 7 with one. Columns are not written, so the
// values can be assigned again only with the same cell list in the same order.
void bodenmodellklasse::WriteCellLines(std::FILE* f, const char* label, double** grid) const
{
    std::size_t i = 0;
    while (i < cells.size()) {
        const int row = cells[i].row;
        std::fprintf(f, "%s %d", label, row);
        // The inner loop advances the shared index i, which is what moves the outer loop on to the
        // next row.
        for (; i < cells.size() && cells[i].row == row; ++i) std::fprintf(f, "\t%.17g", grid[row][cells[i].column]);
        std::fputs("\n", f);
    }
}

// Mirror of WriteCellLines, walking the same cell list. Returns false and leaves the grid
// untouched when the label is absent; once the label is found, each row and value must be there
// and lie within least and most, or the run stops.
bool bodenmodellklasse::ReadCellLines(std::FILE* f, const char* label, double** grid, double least, double most)
{
    if (!SeekStateLabel(f, label)) return false;
    std::size_t i = 0;
    bool first = true;
    while (i < cells.size()) {
        const int row = cells[i].row;
        // SeekStateLabel has already consumed the label of the first line. The later lines must
        // follow directly, each starting with the label again, so a missing row is noticed here.
        if (!first && NextWord(f) != label) StorageContentMismatch(label, row, -1);
        first = false;
        const double readRow = NextNumber(f).value_or(-1.0);
        if (readRow != row) StorageContentMismatch(std::string(label) + " row", row, readRow);
        for (; i < cells.size() && cells[i].row == row; ++i) {
            // A missing number becomes nan and so takes the same error path as a stored nan. The
            // isfinite test is needed because nan compares false with both bounds.
            const double v = NextNumber(f).value_or(std::nan(""));
            if (!std::isfinite(v) || v < least || v > most) {
                fatal(log, err::kSoilStateContent, "error in storage file content reading ", label, " at row ", row,
                      ", column ", cells[i].column, " of ", storageFile, ": ", v, " is no value of ", label,
                      "\nOrvan throws...");
            }
            grid[row][cells[i].column] = v;
        }
        statefile::SkipRestOfLine(f);
    }
    return true;
}

// Searches forward from the current position to the end of the section, looking only at the first
// word of each line. On success the file stands right behind the label, ready for NextNumber.
// Nothing is rewound on failure, so a caller looking for several labels must seek back itself.
bool bodenmodellklasse::SeekStateLabel(std::FILE* f, std::string_view label)
{
    for (;;) {
        int ch = std::getc(f);
        while (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') ch = std::getc(f);
        // The next section or the end: the label is not in this one.
        if (ch == EOF || ch == '[') return false;
        std::string word;
        while (ch != EOF && ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n') {
            word.push_back(static_cast<char>(ch));
            ch = std::getc(f);
        }
        if (word == label) {
            if (ch != EOF) std::ungetc(ch, f);
            return true;
        }
        while (ch != EOF && ch != '\n') ch = std::getc(f);
    }
}

// Lets a derived class open the same file for its own lines, as the infiltration model does for
// its saturation flags.
std::string bodenmodellklasse::StorageContentPath() const
{
    return statefile::ReadPath(initialStateDirectory, storageFile);
}

// Up to the end of the subbasin blocks the file position is the only guide, so each read must
// consume exactly what WriteStorageContent wrote, and SkipRestOfLine drops the explanatory text.
// Values are stored as they are read: after an error, part of the state is already replaced.
void bodenmodellklasse::ReadStorageContent()
{
    const std::string path = statefile::ReadPath(initialStateDirectory, storageFile);
    CFile file = OpenCFile(path, "rt");
    if (!file) fatal(log, err::kSoilStateOpen, "error opening storage content file ", path);
    std::FILE* f = file.get();
    if (!statefile::FindHeaderLine(f, kSoilModelSection)) {
        fatal(log, err::kSoilStateContent, "error locking for the section ", kSoilModelSection, " in ", storageFile);
    }
    const int n = ranking.zoneCount;
    // Counts and codes are compared as read: 2.5 or nan for 2 subbasins is a
    // mismatch, never cut to a whole number.
    const double stored = NextNumber(f).value_or(-1.0);
    statefile::SkipRestOfLine(f);
    // An unreadable count arrives as -1 and is refused like a wrong one.
    if (stored != n) StorageContentMismatch("number of subbasins", n, stored);
    for (int s = 1; s <= n; ++s) {
        const double code = NextNumber(f).value_or(-1.0);
        const double current = parameters.codes[static_cast<std::size_t>(s)];
        // Exact comparison fits here: the codes are whole numbers and are written without
        // decimals.
        if (code != current) StorageContentMismatch("subbasin code", current, code);
    }
    statefile::SkipRestOfLine(f);
    const SoilSubbasinParameters& p = parameters;
    // Must keep the order of the rows in WriteStorageContent. The names serve the error message
    // only; the label in the file is not checked.
    const std::pair<const std::vector<double>*, const char*> rows[] = {
        {&p.m, "m"},         {&p.Tkorr, "Tkorr"},   {&p.Kkorr, "Kkorr"},   {&p.k_ELS_QD, "k_ELS_QD"},
        {&p.SHmax, "SD_QI_lim"}, {&p.interflowFactor, "k_ELS_QI"}, {&p.SUZini, "anffuell"},
        {&p.SDini, "anfdefi"}, {&p.Pgrenz, "Pgrenz"}, {&p.Rrueck, "rueck"}, {&p.QDsnow, "SR_Anteil"},
    };
    for (const auto& [values, name] : rows) {
        for (int s = 1; s <= n; ++s) CheckStorageValue(f, (*values)[static_cast<std::size_t>(s)], name);
        statefile::SkipRestOfLine(f);
    }
    const std::string fileText = "storage content file " + storageFile;
    const std::string section = std::string("[").append(kSoilModelSection).append("]");
    const ValuePlace place{fileText, section};
    for (int s = 1; s <= n; ++s) {
        const std::size_t k = static_cast<std::size_t>(s);
        // Both stay -1 unless both numbers can be read, so a line with only one of them is
        // reported as a mismatch of the zone.
        double zone = -1.0;
        double count = -1.0;
        if (const std::optional<double> z = NextNumber(f)) {
            if (const std::optional<double> c = NextNumber(f)) {
                zone = *z;
                count = *c;
            }
        }
        statefile::SkipRestOfLine(f);
        if (zone != s) StorageContentMismatch("actual zone", s, zone);
        if (count != maxzeit[k]) StorageContentMismatch("maxzeit of actual subbasin", maxzeit[k], count);
        const std::string code = std::to_string(static_cast<int>(parameters.codes[k]));
        for (int z = 1; z <= static_cast<int>(maxzeit[k]); ++z) {
            runoffconc::FlowTimeZone& r = zones[k][static_cast<std::size_t>(z)];
            // Weights, travel times and the water on its way are never below
            // 0; a zone's share of its subbasin is a fraction.
            struct Field {
                double* target;
                const char* name;
                ValueDomain domain;
            };
            const Field fields[] = {
                {&r.n, "n", ValueDomain::NotNegative()},
                {&r.sx, "sx", ValueDomain::NotNegative()},
                {&r.zonenwert, "zonenwert", ValueDomain::NotNegative()},
                {&r.rel, "rel", ValueDomain::Fraction()},
                {&r.RelCellSum, "RelCellSum", ValueDomain::NotNegative()},
            };
            int read = 0;
            for (const Field& field : fields) {
                const std::optional<double> value = NextNumber(f);
                // NextNumber skips line ends, so it is the bracketed text closing the line that
                // stops a short line from borrowing numbers from the next one. With three numbers
                // the loop ends at read = 3 and the mismatch reports 5 against 3.
                if (!value) break;
                ++read;
                const std::string key =
                    std::string(field.name) + " of zone " + std::to_string(z) + " of subbasin " + code;
                *field.target = CheckedValue(log, err::kSoilStateContent, place, key, *value, field.domain);
            }
            statefile::SkipRestOfLine(f);
            if (read != 5) StorageContentMismatch("number of fields for zonal statistics QD", 5, read);
        }
        const std::optional<double> outflow = NextNumber(f);
        if (!outflow) StorageContentMismatch("QD", qd[k], 0.0);
        qd[k] = CheckedValue(log, err::kSoilStateContent, place, "QD[" + code + "]", *outflow,
                             ValueDomain::NotNegative());
        statefile::SkipRestOfLine(f);
    }
    // The labelled lines, each optional: without them the mean deficit
    // comes from the deficit grid, the delayed base flow from QBBini and
    // the last soil storage from the soil storage.
    const long blocksEnd = std::ftell(f);
    // Starts each search at the end of the blocks, so the labelled lines may stand in any order
    // and an absent one does not use up the file for the next. Without the label, values keeps its
    // previous content.
    const auto subbasinLine = [&](const char* label, std::vector<double>& values, double least) {
        std::fseek(f, blocksEnd, SEEK_SET);
        if (!SeekStateLabel(f, label)) return false;
        values.assign(static_cast<std::size_t>(n) + 1, 0.0);
        for (int s = 1; s <= n; ++s) {
            double& v = values[static_cast<std::size_t>(s)];
            v = NextNumber(f).value_or(std::nan(""));
            if (!std::isfinite(v) || v < least) {
                fatal(log, err::kSoilStateContent, "error in storage file content reading ", label, " of subbasin ",
                      parameters.codes[static_cast<std::size_t>(s)], " in ", storageFile, ": ", v,
                      " is no value of ", label, "\nOrvan throws...");
            }
        }
        return true;
    };
    constexpr double kAny = std::numeric_limits<double>::infinity();
    // The mean deficit may be negative: a lower bound of minus infinity leaves only nan and
    // infinite values to refuse.
    subbasinLine(kMeanDeficitLabel, readMeanDeficit, -kAny);
    std::vector<double> delayed;
    // Read into a local vector first: the line is checked with either method, but it replaces the
    // state only when the delayed base flow is in use.
    if (subbasinLine(kDelayedBaseflowLabel, delayed, 0.0) && WithDelayedBaseflow()) state.delayedBaseflow = delayed;
    if (readFlag == 1) {
        std::fseek(f, blocksEnd, SEEK_SET);
        ReadCellLines(f, kSoilStorageOldLabel, soilStorageOld, 0.0, 1.0);
    }
    CloseCFile(file);
}

// Reads one stored parameter and compares it relative to the stored value: for 100 in the file,
// 100.0005 passes (5e-6) and 100.01 does not (1e-4). A stored 0 allows no division, so the current
// value must then be exactly 0.
void bodenmodellklasse::CheckStorageValue(std::FILE* file, double current, const char* name)
{
    const std::optional<double> read = NextNumber(file);
    if (!read) StorageContentMismatch(name, current, 0.0);
    const double stored = *read;
    // nan and inf pass the relative test: a mismatch too.
    const bool differs = !std::isfinite(stored) ||
                         (stored != 0.0 ? std::abs((stored - current) / stored) > 1e-5 : current != 0.0);
    if (differs) StorageContentMismatch(name, current, stored);
}

// Must not return: callers use the value they have just tested, CheckStorageValue even
// dereferences an optional right after the call. It relies on fatal leaving by an exception.
void bodenmodellklasse::StorageContentMismatch(const std::string& name, double current, double stored)
{
    fatal(log, err::kSoilStateContent, "error in storage file content reading ", name,
          ":\nvalue in actual control is:   ", current, "\nbut value in storage file is: ", stored,
          "\nOrvan throws...");
}
