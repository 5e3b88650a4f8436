#include "topmodel/bodenmod.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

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
constexpr const char* kDelayedBaseflowLabel = "QBB";
constexpr const char* kSoilStorageOldLabel = "SBold";

}  // namespace

// ------------------------------------------------------------ state section

void bodenmodellklasse::WriteStorageContent(bool append)
{
    const std::string path = statefile::WritePath(outputDirectory, storageFile);
    // A Ctrl-C must not cut the section short.
    SigintGuard guard;
    CFile file = OpenCFile(path, statefile::WriteMode(append));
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
    const auto row = [&](const std::vector<double>& values, const char* label) {
        for (int s = 1; s <= n; ++s) std::fprintf(f, "%g\t", values[static_cast<std::size_t>(s)]);
        std::fprintf(f, "(%s)\n", label);
    };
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
        std::fprintf(f, "%.17g (QD[%d])\n", qd[k], s);
    }
    // Labelled lines after the subbasin blocks, which an older reader
    // leaves unread: the subbasins' state and the soil cells' last soil
    // storage before evapotranspiration.
    const auto labelled = [&](const char* label, const std::vector<double>& values, const char* text) {
        std::fputs(label, f);
        for (int s = 1; s <= n; ++s) std::fprintf(f, "\t%.17g", values[static_cast<std::size_t>(s)]);
        std::fprintf(f, "\t(%s)\n", text);
    };
    labelled(kMeanDeficitLabel, state.meanDeficit, "mean saturation deficit [mm]");
    labelled(kDelayedBaseflowLabel, state.delayedBaseflow, "delayed base flow [mm]");
    WriteCellLines(f, kSoilStorageOldLabel, soilStorageOld);
    WriteMoreCellLines(f);
    std::fputs("\n", f);
    CloseCFile(file);
}

void bodenmodellklasse::WriteCellLines(std::FILE* f, const char* label, double** grid) const
{
    std::size_t i = 0;
    while (i < cells.size()) {
        const int row = cells[i].row;
        std::fprintf(f, "%s %d", label, row);
        for (; i < cells.size() && cells[i].row == row; ++i) std::fprintf(f, "\t%.17g", grid[row][cells[i].column]);
        std::fputs("\n", f);
    }
}

bool bodenmodellklasse::ReadCellLines(std::FILE* f, const char* label, double** grid, double least, double most)
{
    if (!SeekStateLabel(f, label)) return false;
    std::size_t i = 0;
    bool first = true;
    while (i < cells.size()) {
        const int row = cells[i].row;
        char word[32] = {};
        int readRow = -1;
        if (!first && std::fscanf(f, "%31s", word) != 1) word[0] = '\0';
        if (!first && std::string_view(word) != label) StorageContentMismatch(label, row, -1);
        first = false;
        if (std::fscanf(f, "%d", &readRow) != 1 || readRow != row) {
            StorageContentMismatch(std::string(label) + " row", row, readRow);
        }
        for (; i < cells.size() && cells[i].row == row; ++i) {
            double v = 0.0;
            if (std::fscanf(f, "%lf", &v) != 1 || !std::isfinite(v) || v < least || v > most) {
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

std::string bodenmodellklasse::StorageContentPath() const
{
    return statefile::ReadPath(initialStateDirectory, storageFile);
}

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
    int stored = 0;
    if (std::fscanf(f, "%d", &stored) != 1) stored = -1;
    statefile::SkipRestOfLine(f);
    if (stored != n) StorageContentMismatch("number of subbasins", n, stored);
    for (int s = 1; s <= n; ++s) {
        int code = 0;
        if (std::fscanf(f, "%d", &code) != 1) code = -1;
        const double current = parameters.codes[static_cast<std::size_t>(s)];
        if (code != current) StorageContentMismatch("subbasin code", current, code);
    }
    statefile::SkipRestOfLine(f);
    const SoilSubbasinParameters& p = parameters;
    const std::pair<const std::vector<double>*, const char*> rows[] = {
        {&p.m, "m"},         {&p.Tkorr, "Tkorr"},   {&p.Kkorr, "Kkorr"},   {&p.k_ELS_QD, "k_ELS_QD"},
        {&p.SHmax, "SD_QI_lim"}, {&p.interflowFactor, "k_ELS_QI"}, {&p.SUZini, "anffuell"},
        {&p.SDini, "anfdefi"}, {&p.Pgrenz, "Pgrenz"}, {&p.Rrueck, "rueck"}, {&p.QDsnow, "SR_Anteil"},
    };
    for (const auto& [values, name] : rows) {
        for (int s = 1; s <= n; ++s) CheckStorageValue(f, (*values)[static_cast<std::size_t>(s)], name);
        statefile::SkipRestOfLine(f);
    }
    for (int s = 1; s <= n; ++s) {
        const std::size_t k = static_cast<std::size_t>(s);
        int zone = 0;
        int count = 0;
        if (std::fscanf(f, "%d%d", &zone, &count) != 2) zone = count = -1;
        statefile::SkipRestOfLine(f);
        if (zone != s) StorageContentMismatch("actual zone", s, zone);
        if (count != static_cast<int>(maxzeit[k])) StorageContentMismatch("maxzeit of actual subbasin", maxzeit[k], count);
        for (int z = 1; z <= count; ++z) {
            runoffconc::FlowTimeZone& r = zones[k][static_cast<std::size_t>(z)];
            const int fields = std::fscanf(f, "%lf %lf %lf %lf %lf", &r.n, &r.sx, &r.zonenwert, &r.rel, &r.RelCellSum);
            statefile::SkipRestOfLine(f);
            if (fields != 5) StorageContentMismatch("number of fields for zonal statistics QD", 5, fields);
        }
        if (std::fscanf(f, "%lf", &qd[k]) != 1) StorageContentMismatch("QD", qd[k], 0.0);
        statefile::SkipRestOfLine(f);
    }
    // The labelled lines, each optional: without them the mean deficit
    // comes from the deficit grid, the delayed base flow from QBBini and
    // the last soil storage from the soil storage.
    const long blocksEnd = std::ftell(f);
    const auto subbasinLine = [&](const char* label, std::vector<double>& values, double least) {
        std::fseek(f, blocksEnd, SEEK_SET);
        if (!SeekStateLabel(f, label)) return false;
        values.assign(static_cast<std::size_t>(n) + 1, 0.0);
        for (int s = 1; s <= n; ++s) {
            double& v = values[static_cast<std::size_t>(s)];
            if (std::fscanf(f, "%lf", &v) != 1 || !std::isfinite(v) || v < least) {
                fatal(log, err::kSoilStateContent, "error in storage file content reading ", label, " of subbasin ",
                      parameters.codes[static_cast<std::size_t>(s)], " in ", storageFile, ": ", v,
                      " is no value of ", label, "\nOrvan throws...");
            }
        }
        return true;
    };
    constexpr double kAny = std::numeric_limits<double>::infinity();
    subbasinLine(kMeanDeficitLabel, readMeanDeficit, -kAny);
    std::vector<double> delayed;
    if (subbasinLine(kDelayedBaseflowLabel, delayed, 0.0) && WithDelayedBaseflow()) state.delayedBaseflow = delayed;
    if (readFlag == 1) {
        std::fseek(f, blocksEnd, SEEK_SET);
        ReadCellLines(f, kSoilStorageOldLabel, soilStorageOld, 0.0, 1.0);
    }
    CloseCFile(file);
}

void bodenmodellklasse::CheckStorageValue(std::FILE* file, double current, const char* name)
{
    double stored = 0.0;
    if (std::fscanf(file, "%lf", &stored) != 1) StorageContentMismatch(name, current, stored);
    const bool differs = stored != 0.0 ? std::abs((stored - current) / stored) > 1e-5 : current != 0.0;
    if (differs) StorageContentMismatch(name, current, stored);
}

void bodenmodellklasse::StorageContentMismatch(const std::string& name, double current, double stored)
{
    fatal(log, err::kSoilStateContent, "error in storage file content reading ", name,
          ":\nvalue in actual control is:   ", current, "\nbut value in storage file is: ", stored,
          "\nOrvan throws...");
}
