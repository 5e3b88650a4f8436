/*
 * Gathers the paths a run reads and writes into a RunFileRegistry, then lets the outputs be
 * created. RegisterRunFiles adds the files the application knows of itself, and RegisterModelFiles
 * adds those of the sub-models. Both have to run before the registry is checked, and
 * CreateModelFiles only after it, since a file created earlier could already have replaced an
 * input. Files that may share a path carry the same group text.
 */
#include "app/run_files.h"

#include "frame/diag_stream.h"
#include "frame/grid_table.h"
#include "frame/state_file.h"
#include "frame/string_helpers.h"
#include "frame/teilmod.h"
#include "frame/zonal_statistic.h"
#include "gridio/carried_state.h"
#include "gridio/grid_output.h"

namespace {

// "<directory><prefix>" of a dated name, the output directory in front; a
// stack's dated names keep at most four characters of the prefix.
std::string DatedStemOf(const std::string& name, bool stack, const std::optional<std::string>& outputDirectory)
{
    const NameParts parts = SplitOutputName(name);
    // With a prefix of 7 characters a stack keeps 4 and another grid all 7; a stack's prefix of 3
    // stays 3.
    const std::size_t prefix = stack && parts.prefixLength > 4 ? 4 : parts.prefixLength;
    std::string stem = std::string(parts.directory) + std::string(parts.base.substr(0, prefix));
    PrependDirectory(outputDirectory, stem);
    return stem;
}

// The dated grids and the statistic grids of one entry.
void RegisterDatedAndStatisticGrids(const GridEntry& e, const std::optional<std::string>& outputDirectory,
                                    RunFileRegistry& files)
{
    const std::string grid = e.gridName.value_or(std::string{});
    // The argument of value_or is evaluated even when an output name exists, so fileName must be
    // set. The caller ensures this by stopping at the first entry without one.
    const std::string name = e.outputName.value_or(*e.fileName);
    const bool stack = e.stack != nullptr;
    // Modes 2 and 5 give dated outputs for both kinds of grid, 6 and 7 only for a grid that is not
    // a stack: mode 6 on a stack registers no dated stem here.
    const bool dated = stack ? e.writeMode == 2 || e.writeMode == 5
                             : e.writeMode == 2 || e.writeMode == 5 || e.writeMode == 6 || e.writeMode == 7;
    // A stack's stem comes from its file name even when an output name is given; other grids use
    // the output name first.
    if (dated) {
        files.DatedStem("the dated outputs of grid " + grid, DatedStemOf(stack ? *e.fileName : name, stack,
                                                                          outputDirectory),
                        runfilegroup::kGridTable);
    }
    // For statistics with a single file per run: the full path is known now and is registered as
    // such, with a default ModelDate for the name.
    const auto plain = [&](const std::optional<std::string>& base, StatisticGridKind kind) {
        std::string path = StatisticGridName(base.value_or(std::string{}), kind, ModelDate{});
        PrependDirectory(outputDirectory, path);
        files.Written("the statistic grid of grid " + grid, path, runfilegroup::kGridTable);
    };
    // The dates are not known yet, so only the stem is registered. Passing false keeps the whole
    // prefix, without the cut to four characters.
    const auto datedStatistic = [&](const std::optional<std::string>& base) {
        files.DatedStem("the statistic grids of grid " + grid,
                        DatedStemOf(base.value_or(std::string{}), false, outputDirectory), runfilegroup::kGridTable);
    };
    if (e.minimumWanted != 0) plain(e.minimumFileName, StatisticGridKind::Minimum);
    if (e.maximumWanted != 0) plain(e.maximumFileName, StatisticGridKind::Maximum);
    // The digit decides the form: a period of Run gives one plain file, None gives nothing, and
    // every other period gives dated files.
    const RunningStatistic running = RunningStatisticOf(e.runningStatisticDigit);
    if (running.period == StatisticPeriod::Run) plain(e.runningStatisticFileName, KindOf(running));
    if (running.period != StatisticPeriod::Run && running.period != StatisticPeriod::None) {
        datedStatistic(e.runningStatisticFileName);
    }
    if (e.vegetationDigit != 0) datedStatistic(e.vegetationFileName);
}

}  // namespace

// Null pointers and an unset state file name leave out their part; the control file, its copy and
// the carried state are registered in every run.
void RegisterRunFiles(const RunFileSources& sources, RunFileRegistry& files)
{
    files.Read("the control file", sources.controlFile);
    files.Written("the control file's copy", sources.internControlFile);
    if (sources.log != nullptr) files.Written("the diagnostics file", sources.log->FileName());
    // Both sides are normalised before comparing, so two spellings of one path count as the same
    // file.
    const std::string diagnostics = sources.log != nullptr ? NormalisedPath(sources.log->FileName()) : std::string{};
    for (const std::string& name : sources.modelLogs) {
        // A log named like the diagnostics file is that file.
        if (NormalisedPath(name) != diagnostics) files.Written("the model log", name, runfilegroup::kModelLog);
    }
    // A named local, because the two references below may bind to it and are used until the end of
    // the function.
    const std::optional<std::string> noDirectory;
    const std::optional<std::string>& outputDirectory =
        sources.settings != nullptr ? sources.settings->outputDirectory : noDirectory;
    const std::optional<std::string>& stateDirectory =
        sources.settings != nullptr ? sources.settings->initialStateDirectory : noDirectory;
    if (sources.table != nullptr) {
        const GridTable& table = *sources.table;
        // Grid indices start at 1, and the first entry without a file name ends the scan. Entries
        // behind such a gap would not be registered, here or in the second loop.
        for (int index = 1; index <= kLastGridIndex; ++index) {
            const GridEntry& e = table[index];
            if (!e.fileName.has_value()) break;
            std::string path = *e.fileName;
            // Inputs get the initial-state directory and outputs the output directory, so one name
            // in the table can stand for two different paths.
            PrependDirectory(stateDirectory, path);
            files.Read("the input grid " + e.gridName.value_or(std::string{}), path, runfilegroup::kGridTable);
        }
        for (const GridFileUse& output : RegisteredGridOutputs(table, outputDirectory)) {
            files.Written("the output of grid " + output.gridName, output.path, runfilegroup::kGridTable);
        }
        for (int index = 1; index <= kLastGridIndex; ++index) {
            const GridEntry& e = table[index];
            if (!e.fileName.has_value()) break;
            RegisterDatedAndStatisticGrids(e, outputDirectory, files);
        }
    }
    // The null test sits in the loop condition, so a missing registry means no pass at all. Unlike
    // in the grid table, a free slot is skipped and the scan goes on.
    for (int i = 0; sources.registry != nullptr && i < sources.registryCapacity; ++i) {
        const StatisticsRegistryEntry& entry = sources.registry[i];
        if (entry.IsFree() || entry.path == nullptr) continue;
        files.Written("the statistics file " + (entry.nameText != nullptr ? *entry.nameText : std::string{}),
                      *entry.path);
    }
    // Registered as read and as written under one group, so a run whose two directories coincide
    // may write the file back over itself.
    if (sources.stateFile.has_value()) {
        files.Read("the state file", statefile::ReadPath(stateDirectory, *sources.stateFile), runfilegroup::kStateFile);
        files.Written("the state file", statefile::WritePath(outputDirectory, *sources.stateFile),
                      runfilegroup::kStateFile);
    }
    files.Read("the carried state", statefile::ReadPath(stateDirectory, carriedstate::kFileName),
               runfilegroup::kCarriedState);
    files.Written("the carried state", statefile::WritePath(outputDirectory, carriedstate::kFileName),
                  runfilegroup::kCarriedState);
    for (std::size_t i = 0; sources.interpolators != nullptr && i < sources.interpolators->size(); ++i) {
        const auto& interpolator = (*sources.interpolators)[i];
        // The list may hold null entries; they are passed over.
        if (interpolator == nullptr) continue;
        for (const std::string& name : interpolator->InputFiles()) files.Read("the meteorological input file", name);
    }
}

void RegisterModelFiles(RunModels models, RunFileRegistry& files)
{
    // Models are const here, as registering only names files; CreateFiles below is called on the
    // mutable ones.
    for (const teilmodellklasse* model : models) {
        if (model != nullptr) model->RegisterFiles(files);
    }
}

void CreateModelFiles(RunModels models, StatisticsRegistryEntry* registry, int registryCapacity)
{
    // Headers go out before the first sub-model creates its files, and the sub-models then follow
    // in list order.
    WritePendingStatisticHeaders(registry, registryCapacity);
    for (teilmodellklasse* model : models) {
        if (model != nullptr) model->CreateFiles();
    }
}
