#include "app/run_files.h"

#include "frame/diag_stream.h"
#include "frame/grid_table.h"
#include "frame/state_file.h"
#include "frame/string_helpers.h"
#include "frame/zonal_statistic.h"
#include "gridio/carried_state.h"

std::vector<GridFileUse> CollectRunFiles(const RunFileSources& sources)
{
    std::vector<GridFileUse> files;
    const auto add = [&](std::string what, const std::string& path) {
        if (!path.empty()) files.push_back({std::move(what), path});
    };
    add("the control file", sources.controlFile);
    add("the control file's copy", sources.internControlFile);
    if (sources.log != nullptr) add("the diagnostics file", sources.log->FileName());
    const std::optional<std::string> noDirectory;
    const std::optional<std::string>& outputDirectory =
        sources.settings != nullptr ? sources.settings->outputDirectory : noDirectory;
    const std::optional<std::string>& stateDirectory =
        sources.settings != nullptr ? sources.settings->initialStateDirectory : noDirectory;
    if (sources.table != nullptr) {
        const GridTable& table = *sources.table;
        for (int index = 1; index <= kLastGridIndex; ++index) {
            const GridEntry& e = table[index];
            if (!e.fileName.has_value()) break;
            std::string path = *e.fileName;
            PrependDirectory(stateDirectory, path);
            add("the input grid " + e.gridName.value_or(std::string{}), path);
        }
        for (GridFileUse& output : RegisteredGridOutputs(table, outputDirectory)) {
            add("the output of grid " + output.gridName, output.path);
        }
    }
    for (int i = 0; sources.registry != nullptr && i < sources.registryCapacity; ++i) {
        const StatisticsRegistryEntry& entry = sources.registry[i];
        if (entry.IsFree() || entry.path == nullptr) continue;
        add("the statistics file " + (entry.nameText != nullptr ? *entry.nameText : std::string{}), *entry.path);
    }
    if (sources.stateFile.has_value()) {
        add("the state file", statefile::ReadPath(stateDirectory, *sources.stateFile));
        add("the state file", statefile::WritePath(outputDirectory, *sources.stateFile));
    }
    add("the carried state", statefile::ReadPath(stateDirectory, carriedstate::kFileName));
    add("the carried state", statefile::WritePath(outputDirectory, carriedstate::kFileName));
    for (std::size_t i = 0; sources.interpolators != nullptr && i < sources.interpolators->size(); ++i) {
        const auto& interpolator = (*sources.interpolators)[i];
        if (interpolator == nullptr) continue;
        for (const std::string& name : interpolator->InputFiles()) add("the meteorological input file", name);
    }
    return files;
}
