// The soil-water model's section of the state file and its end of run.
//
// Written once at the end of a run that was initialised (into the output
// directory; created or truncated, or appended when the routing wrote its
// section first), read once at start-up with readgrid 1 (from the initial-
// state directory). The text and the checks are in
// unsatzone/storage_content_kernels.h; here the file, the log and the codes:
//   64  "FATAL: error opening storage content file <path>"
//   71  "FATAL: error locking for the section [unsatzon_model_v2] or
//       [unsatzon_model] in <path>", or a stored value that disagrees with
//       the control file ("error in storage file content reading <label>")
//   26  the file cannot be opened for writing; 18 a write fails; 27 the
//       close fails. These three are thrown after the module has released
//       everything, so the run ends with the code instead of success.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "frame/string_helpers.h"
#include "unsatzone/unsatzon.h"

uzstate::StorageSection unsatzonmodellklasse::CollectStorageSection()
{
    uzstate::StorageSection section;
    const std::size_t S = static_cast<std::size_t>(ranking.zoneCount);
    section.timeStep = timeStep;
    section.codes.assign(S + 1, 0);
    for (std::size_t s = 1; s <= S; ++s) section.codes[s] = ranking.records[s].zoneCode;
    section.kelsqd = subbasins.kelsqd;
    section.kelsqi = subbasins.kelsqi;
    section.density = subbasins.channelDensity;
    section.kelsqlat = subbasins.inverseKelsqlat;
    section.baseflowMax = subbasins.baseflowReduction;
    section.snowFraction = subbasins.snowRunoffFraction;
    section.tracers = tracerCount;
    section.stores.assign(static_cast<std::size_t>(tracerCount) + 1, std::vector<uzstate::SubbasinStore>(S + 1));
    for (int t = 0; t <= tracerCount; ++t) {
        for (int s = 1; s <= static_cast<int>(S); ++s) {
            uzstate::SubbasinStore& store = section.stores[static_cast<std::size_t>(t)][static_cast<std::size_t>(s)];
            store.qd = runoff.DirectRunoffZones(t, s);
            store.qi = runoff.InterflowZones(t, s);
            store.QDd = runoff.StorageOutflowQD(t, s);
            store.QIi = runoff.StorageOutflowQI(t, s);
        }
    }
    return section;
}

void unsatzonmodellklasse::WriteStorageContent(bool append)
{
    std::string path = parameters.storageFile;
    PrependDirectory(outputDirectory, path);
    const std::string text = uzstate::FormatStorageSection(CollectStorageSection());
    std::FILE* file = std::fopen(path.c_str(), append ? "a" : "w");
    if (file == nullptr) fatal(log, err::kGridOpenWrite, "error opening ", path);
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
    if (!written) {
        std::fclose(file);
        WriteError(path, err::kWriteError);
    }
    if (std::fclose(file) != 0) fatal(log, err::kGridCloseWrite, "error closing ", path);
}

void unsatzonmodellklasse::ReadStorageContent()
{
    std::string path = parameters.storageFile;
    PrependDirectory(initialStateDirectory, path);
    std::ifstream in(path, std::ios::binary);
    if (!in) fatal(log, err::kStorageContentOpen, "error opening storage content file ", path);
    std::stringstream text;
    text << in.rdbuf();

    uzstate::StorageSection section = CollectStorageSection();
    const uzstate::ReadResult result = uzstate::ReadStorageSection(text.str(), section);
    if (result.oldSection && log != nullptr) {
        *log << "INFORMATION: couldn't find section [unsatzon_model_v2], looking now for [unsatzon_model] in " << path
             << kEndEntry;
    }
    switch (result.outcome) {
    case uzstate::ReadOutcome::NoSection:
        fatal(log, err::kStorageContent, "error locking for the section [unsatzon_model_v2] or [unsatzon_model] in ",
              path);
    case uzstate::ReadOutcome::Mismatch:
        StorageContentMismatch(result.label, result.current, result.stored);
    case uzstate::ReadOutcome::Read:
        break;
    }
    for (int t = 0; t <= tracerCount; ++t) {
        for (int s = 1; s <= ranking.zoneCount; ++s) {
            uzstate::SubbasinStore& store = section.stores[static_cast<std::size_t>(t)][static_cast<std::size_t>(s)];
            runoff.DirectRunoffZones(t, s) = std::move(store.qd);
            runoff.InterflowZones(t, s) = std::move(store.qi);
            runoff.StorageOutflowQD(t, s) = store.QDd;
            runoff.StorageOutflowQI(t, s) = store.QIi;
        }
    }
}

void unsatzonmodellklasse::StorageContentMismatch(const std::string& label, double current, double stored)
{
    fatal(log, err::kStorageContent, "error in storage file content reading ", label,
          ":\nvalue in actual control is:   ", current, "\nbut value in storage file is: ", stored, "\nOrvan throws...");
}
