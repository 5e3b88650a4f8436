// Reading the snow model's section of the state file: the contents of the
// three glacier runoff storages per subbasin, so that a run continues where
// a former one ended. The section (written by WriteStorageContent):
//   [snow_model_v2]
//   <n> (number of subasins)
//   <step in minutes> (timestep in minutes)
//   per subbasin index i = 1..n: i<TAB><Qice_slr>(...), i<TAB><Qfirn_slr>(...),
//   i<TAB><Qsnow_slr>(...)
// An older section "[snow_model]" has no time-step line. Values stored with
// another time step are rescaled by the ratio of the steps.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/c_file.h"
#include "frame/checked_read.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/state_file.h"
#include "snow/snowmod.h"

namespace {

constexpr const char* kCurrentHeader = "[snow_model_v2]";
constexpr const char* kOldHeader = "[snow_model]";
// Relative difference above which a stored value differs from the control.
constexpr double kRelativeTolerance = 0.00001;
constexpr double kUnreadable = -9999.0;

// The next number of the open state file as scanf reads a double: blanks
// and line ends skipped, then a word up to the next blank of which the
// number is the start ("1.5(TG code and ...)" gives 1.5). "nan" and "inf"
// are numbers here; the caller's domain refuses them. The blank after the
// word stays unread.
bool ScanStateNumber(std::FILE* in, double& value)
{
    constexpr std::size_t kLongestWord = 64;
    int c = std::fgetc(in);
    while (c != EOF && std::isspace(c) != 0) c = std::fgetc(in);
    std::string word;
    while (c != EOF && std::isspace(c) == 0 && word.size() < kLongestWord) {
        word.push_back(static_cast<char>(c));
        c = std::fgetc(in);
    }
    if (c != EOF) std::ungetc(c, in);
    return ScanNumberText(word, value) > 0;
}

}  // namespace

void schneemodellklasse::ReadStorageContent(const std::optional<std::string>& stateFile, int readFlag)
{
    if (!IsActive()) return;
    if (readFlag == 2 || readFlag == 4 || !stateFile.has_value()) return;
    stateFileName = *stateFile;
    // Without glaciers the section holds nothing to read: the storages keep
    // their initial values, as they do with read mode 0.
    if (readFlag == 0 || !glaciers.IsActive()) return;

    const std::string path = statefile::ReadPath(initialStateDirectory, *stateFile);
    CFile file = OpenCFile(path, "rt");
    if (!file) {
        if (log != nullptr) {
            *log << "WARNING: in snow/glacier model: error opening storage content file " << path << kEndEntry;
            *log << "WARNING: glacier model will be run with cold start initialization values" << kEndEntry;
        }
        return;
    }
    std::FILE* in = file.get();
    bool current = statefile::FindHeaderLine(in, kCurrentHeader);
    if (!current) {
        if (log != nullptr) {
            *log << "INFORMATION: couldn't find section [snow_model_v2], looking now for [snow_model] in " << path
                 << kEndEntry;
        }
        std::rewind(in);
        if (!statefile::FindHeaderLine(in, kOldHeader)) {
            Fail(err::kSnowStateContent, "error locking for the section [snow_model_v2] or [snow_model] in ", path);
        }
    }

    const std::string place = "state file " + path;
    const ValuePlace where{place, current ? kCurrentHeader : kOldHeader};
    const int n = ranking.zoneCount;
    double storedCount = 0.0;
    if (!ScanStateNumber(in, storedCount)) UnreadableStorageValue("number of subbasins");
    const int stored = CheckedWhole<int>(log, err::kSnowStateContent, where, "number of subbasins", storedCount,
                                         ValueDomain::WholeNumber());
    statefile::SkipRestOfLine(in);
    if (stored != n) StorageContentMismatch("number of subbasins", n, stored);

    double ratio = 1.0;
    if (current) {
        double storedStep = kUnreadable;
        if (!ScanStateNumber(in, storedStep)) storedStep = kUnreadable;
        if (!(storedStep > 0.0)) StorageContentMismatch("timestep in minutes", timeStep, storedStep);
        CheckedValue(log, err::kSnowStateContent, where, "timestep in minutes", storedStep, ValueDomain::Positive());
        statefile::SkipRestOfLine(in);
        ratio = storedStep / timeStep;
    }

    // Read into a copy: a failure leaves the storages as they were.
    const char* names[3] = {"Qice_slr", "Qfirn_slr", "Qsnow_slr"};
    std::vector<glacier::Storages> read(static_cast<std::size_t>(n) + 1);
    for (int i = 1; i <= n; ++i) {
        glacier::Storages& q = read[static_cast<std::size_t>(i)];
        double* values[3] = {&q.ice, &q.firn, &q.snow};
        for (int s = 0; s < 3; ++s) {
            const std::string ofSubbasin = " of subbasin " + std::to_string(i);
            double number = 0.0;
            if (!ScanStateNumber(in, number)) UnreadableStorageValue("subbasin code" + ofSubbasin);
            const int index = CheckedWhole<int>(log, err::kSnowStateContent, where, "subbasin code" + ofSubbasin,
                                                number, ValueDomain::WholeNumber());
            if (index != i) StorageContentMismatch("subbasin code", i, index);
            double value = 0.0;
            if (!ScanStateNumber(in, value)) UnreadableStorageValue(std::string(names[s]) + ofSubbasin);
            // A storage content: water held, not below 0.
            *values[s] = CheckedValue(log, err::kSnowStateContent, where, std::string(names[s]) + ofSubbasin, value,
                                      ValueDomain::NotNegative()) /
                         ratio;
            statefile::SkipRestOfLine(in);
        }
    }
    for (int i = 1; i <= n; ++i) glaciers.SetStorages(i, read[static_cast<std::size_t>(i)]);
    CloseCFile(file);
}

void schneemodellklasse::UnreadableStorageValue(const std::string& what)
{
    Fail(err::kSnowStateContent, "(snow model) error in storage file content reading ", what,
         ": no value could be read\nOrvan throws...");
}

void schneemodellklasse::StorageContentMismatch(const std::string& label, double control, double stored)
{
    Fail(err::kSnowStateContent, "(snow model) error in storage file content reading ", label,
         ":\nvalue in actual control is:   ", control, "\nbut value in storage file is: ", stored,
         "\nOrvan throws...");
}

void schneemodellklasse::CheckStorageValue(std::FILE* file, double& control, const std::string& label)
{
    double stored = 0.0;
    if (!ScanStateNumber(file, stored)) UnreadableStorageValue(label);
    // A stored nan or inf agrees with nothing.
    const bool differs = !std::isfinite(stored) ||
                         (stored != 0.0 ? std::abs((stored - control) / stored) > kRelativeTolerance : control != 0.0);
    if (differs) StorageContentMismatch(label, control, stored);
}
