// The files a run reads and writes as its modules named them at the
// start-up, each with a text that says what it is: what the special output
// must never write over (SpecialOutputContract::CreateFiles).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "frame/model_settings.h"
#include "gridio/grid_output.h"
#include "meteo/meteoint_contract.h"

class DiagStream;
class GridTable;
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
};

// The control file and its copy, the diagnostics file, every grid file of
// the grid table (as read from the initial-state directory and as written
// to the output directory), the statistics files, the state file (read and
// written), the carried state and the meteorological input files.
std::vector<GridFileUse> CollectRunFiles(const RunFileSources& sources);
