// The files a run reads and writes that the application knows of itself,
// each with a text that says what it is, registered for the check that no
// output is written over another file of the run (frame/run_file_registry.h).
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "frame/model_settings.h"
#include "frame/run_file_registry.h"
#include "meteo/meteoint_contract.h"

class DiagStream;
class GridTable;
class teilmodellklasse;
struct StatisticsRegistryEntry;

struct RunFileSources {
    std::string controlFile;        // as given on the command line
    std::string internControlFile;  // its preprocessed copy
    const DiagStream* log = nullptr;
    const GridTable* table = nullptr;
    const StatisticsRegistryEntry* registry = nullptr;
    int registryCapacity = 0;
    const ModelSettings* settings = nullptr;       // output and initial-state directories
    std::optional<std::string> stateFile;          // the storage-content file's name, none without
    const InterpolatorList* interpolators = nullptr;  // the files they read
    std::vector<std::string> modelLogs;            // the plain-text logs the modules append to
};

// Groups of files that share their file on purpose (not compared with one
// another): a grid-table entry's input and output (the grid modules check
// those), the state file and the carried state read and written back, the
// model logs every module appends to.
namespace runfilegroup {
inline constexpr const char* kGridTable = "grid table";
inline constexpr const char* kStateFile = "state file";
inline constexpr const char* kCarriedState = "carried state";
inline constexpr const char* kModelLog = "model log";
}  // namespace runfilegroup

// The plain-text logs the modules append to: the soil model's and the hole
// filling's of process 0, and the TOPMODEL soil model's.
inline constexpr const char* kModelLogName = "modell_0.log";
inline constexpr const char* kTopmodelLogName = "modell.log";

// The control file and its copy, the diagnostics file, the model logs, every
// grid file of the grid table (as read from the initial-state directory and
// as written to the output directory, the dated outputs by their stem, the
// statistic grids), the statistics files, the state file (read and written),
// the carried state and the meteorological input files.
void RegisterRunFiles(const RunFileSources& sources, RunFileRegistry& files);

// The sub-models of a program, in the order they register and create their
// files; a null one is not in the run.
using RunModels = std::initializer_list<teilmodellklasse*>;

// Every sub-model of `models` registers its files.
void RegisterModelFiles(RunModels models, RunFileRegistry& files);

// After the check: the statistics files' headers, then every sub-model's
// own outputs.
void CreateModelFiles(RunModels models, StatisticsRegistryEntry* registry, int registryCapacity);
