/*
 * Sets up, checks and releases what a sub-model keeps per tracer, and finds the concentration that
 * belongs to its input water. InitTracers builds each tracer in turn: decay factor, zone records,
 * statistics file, then a storage and a flux grid entered in the shared grid table under names
 * made from tracer number and module name. FindInputTracerGrid looks up such names to link one
 * sub-model's flux grid to the next one's input. FreeTracers undoes the set-up, including one that
 * stopped half way.
 */
#include "frame/tracers.h"

#include <algorithm>
#include <cmath>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/parallel.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "frame/teilmod.h"

namespace {

// 1 / ln 2: half-time to the e-folding time.
constexpr double kHalfTimeToEFolding = 1.442695041111;
// Statistics of tracer concentrations: "%.6g".
constexpr int kTracerStatisticPrecision = 99;
// Shorter steps get a minute column in the statistics file [min].
constexpr double kMinuteColumnBelow = 60.0;

std::string Prefix(const std::string& text, size_t n) { return text.substr(0, std::min(n, text.size())); }

}  // namespace

std::string TracerFileName(const std::string& path, const std::string& tracerName, const std::string& moduleName,
                           const std::string& extension)
{
    return path + Prefix(tracerName, 3) + Prefix(moduleName, 5) + "." + Prefix(extension, 3);
}

// The order of the sources is their priority, and the first eligible grid that is registered wins.
// Eligibility keeps a concentration from being paired with water that came from elsewhere.
InputTracerGrid FindInputTracerGrid(modelobject& model, int tracer, double** water)
{
    const GridTable& table = *model.GetGridTable();
    const std::string flux = "concflux_tracer_" + std::to_string(tracer) + "_";
    const auto delivers = [&](const std::string& waterGrid) {
        const int index = model.FindGrid(waterGrid, false);
        // The water is recognised by the address of its data, not by a name: the grid must be
        // registered and be the very array the caller passes. A null `water` makes both tests
        // pass.
        return water == nullptr || (index > 0 && table[index].data == water);
    };
    const std::string sources[] = {modulename::kInterception, modulename::kSnow, modulename::kIrrigation, "input"};
    const bool eligible[] = {delivers(std::string(gridname::kThroughfall) + "0"), delivers(gridname::kSnowcoverOutflow),
                             true, true};
    for (int i = 0; i < 4; ++i) {
        if (!eligible[i]) continue;
        // Index 3 is "input", the one source whose tracer comes from outside the sub-models, so
        // only it sets `enters`.
        if (const int index = model.FindGrid(flux + sources[i], false); index > 0) return {table[index].data, i == 3};
    }
    // Reached only when the loop found nothing. The call is there for its missing-grid error, and
    // a source that is not eligible is passed as an empty name so that it is not asked for.
    const auto name = [&](int i) { return eligible[i] ? flux + sources[i] : std::string(); };
    return {table[model.RequireOneOfFourGrids(name(0), name(1), name(2), name(3))].data, false};
}

// The step is turned into days and divided by the e-folding time. With a half-time of 8 days and a
// step of 1440 minutes the exponent is -1 / 11.54 = -0.0866, so about 0.917 remains; eight such
// steps leave one half.
double TracerDecayFactor(double stepMinutes, double halfTimeDays)
{
    return std::exp(-(stepMinutes / 60.0 / 24.0) / (kHalfTimeToEFolding * halfTimeDays));
}

// Failures are caught here and handed back through `error`. Tracers built before the failure keep
// their grids and statistics until FreeTracers is called.
void teilmodellklasse::InitTracers(int& error, int count, TracerSettings* tracers, StatisticsRegistryEntry* registry,
                                   int capacity)
{
    error = 0;
    tracerCount = count;
    if (count <= 0) {
        tracerCount = 0;
        return;
    }
    try {
        tracerSettings = tracers;
        tracerStates.clear();
        // Sized once: the statistics keep the address of their file name.
        tracerStates.resize(static_cast<size_t>(count) + 1);
        GridTable& table = *gridTable;
        // Without a zone grid of its own the module uses the data of table entry 1. That may be
        // null too, which is why the later uses test `zones`.
        double** zones = zoneGrid != nullptr ? zoneGrid : table[1].data;

        for (int i = 1; i <= count; ++i) {
            const TracerSettings& settings = tracers[i];
            TracerState& state = tracerStates[static_cast<size_t>(i)];

            // The half-time is used only for a radioactive tracer. The -9999 of other tracers
            // would turn the exponent positive and let the mass grow slightly at every step.
            state.decayFactor = settings.radioactive == 1 ? TracerDecayFactor(timeStep, settings.half_time) : 1.0;

            // Each tracer gets its own copy of codes and shares, indexed from 1. The vector has
            // its final size before the statistic below receives its address.
            state.zones.assign(static_cast<size_t>(zoneCount) + 1, ZoneRecord{});
            for (int z = 1; z <= zoneCount && zoneRecords != nullptr; ++z) {
                state.zones[static_cast<size_t>(z)].zoneCode = zoneRecords[z].zoneCode;
                state.zones[static_cast<size_t>(z)].areaShare = zoneRecords[z].areaShare;
            }

            state.statisticsFileName = TracerFileName(settings.path, settings.name, moduleName, settings.statext);
            state.statistic = std::make_unique<zonalstatistic>(
                *log, relCellArea, nrows, ncols, state.zones.data(), zoneCount, settings.statcode,
                kTracerStatisticPrecision, state.statisticsFileName, outputDirectory, outputListLength, outputList,
                timeStep < kMinuteColumnBelow);
            state.statistic->WriteHeader(
                moduleName, "tracer concentration for tracer " + std::to_string(i) + " (" + settings.name + ") ",
                registry, capacity);

            // Searched anew for each tracer, after the grids of the one before have been
            // registered; 0 means that the table is full.
            const int k = table.FirstFreeByGridName();
            if (k == 0) {
                Fail(err::kNoFreeGrid,
                     "no free grid left. Please contact the author to set the number of available grids to a larger "
                     "value ",
                     kMaxGridIndex);
            }
            const std::string storageName = "concstor_tracer_" + std::to_string(i) + "_" + moduleName;
            const std::string fluxName = "concflux_tracer_" + std::to_string(i) + "_" + moduleName;
            state.gridFileName = TracerFileName(settings.path, settings.name, moduleName, settings.gridext);

            if (stateFromGrids == 1) {
                ReadGrid(state.gridFileName, state.storage, {});
            } else {
                state.storage = matrix(1, nrows, 0, ncols, nrows);
                double** storage = state.storage.rows();
                ForRows(firstRow, lastRow, [&](int r) {
                    for (int c = 1; c <= ncols; ++c) {
                        // Cells outside the domain carry nodata from the start. Without zones
                        // every cell counts as domain and starts at 0.
                        storage[r][c] = zones != nullptr && zones[r][c] == nodata ? nodata : 0.0;
                    }
                });
            }
            RegisterGrid(k, state.gridFileName, state.storage.rows(), nullptr, 0, storageName, settings.gridcode, 1,
                         nrows);
            state.storageIndex = k;
            // A continued run goes on from the former part's tracer in store
            // to the last bit (gridio/carried_state.h).
            table[k].carried = true;

            // The entry after the storage grid is free unless grids were
            // released before; then the next free one is taken, never a
            // registered grid. None: the refusal of entry 1000.
            int fluxIndex = k + 1;
            // With k = 7 the flux grid goes to entry 8 if that has no name. The storage grid is
            // already registered at this point, so a new search cannot return entry 7 again.
            if (fluxIndex <= kLastGridIndex && table[fluxIndex].gridName.has_value()) {
                fluxIndex = table.FirstFreeByGridName();
                if (fluxIndex == 0) fluxIndex = kMaxGridIndex;
            }
            state.flux = matrix(1, nrows, 0, ncols, nrows);
            RegisterGrid(fluxIndex, state.gridFileName, state.flux.rows(), nullptr, 0, fluxName, 0, 1, nrows);
            state.fluxIndex = fluxIndex;
            CheckTracerInput(i, settings.name, zones);
        }
    } catch (const ModelError& failure) {
        error = failure.code;
    } catch (...) {
        error = err::kForeignException;
    }
}

// The input concentration grid of tracer i, when the run has one: every
// cell of the domain holds a concentration, a finite number not below 0
// (a nodata value left in the domain is none either).
void teilmodellklasse::CheckTracerInput(int i, const std::string& tracerName, double** zones)
{
    const std::string name = "concflux_tracer_" + std::to_string(i) + "_input";
    const int index = FindGrid(name, false);
    // A run without an input concentration grid for this tracer has nothing to check.
    if (index <= 0) return;
    const GridEntry& entry = (*gridTable)[index];
    double** grid = entry.data;
    for (int r = 1; r <= nrows; ++r) {
        for (int c = 1; c <= ncols; ++c) {
            if (zones != nullptr && zones[r][c] == nodata) continue;
            const double value = grid[r][c];
            // The finite test turns away NaN and infinities, the second one negative numbers;
            // exactly 0 passes. The first cell that fails ends the check.
            if (std::isfinite(value) && value >= 0.0) continue;
            Fail(err::kGridFormat, "the input concentration of tracer ", i, " (", tracerName, ") in ",
                 entry.fileName.value_or(name), " (", name, "), row ", r, ", column ", c, ", is ", value,
                 ": a concentration is a finite number not below 0");
        }
    }
}

// An index of 0 means that the grid was never registered, and a null statistic that none was made,
// so a partly built tracer can be released as well. A second call finds no states and does
// nothing.
void teilmodellklasse::FreeTracers()
{
    for (size_t i = 1; i < tracerStates.size(); ++i) {
        TracerState& state = tracerStates[i];
        FreeMatrix(state.storage);
        if (state.storageIndex > 0) FreeGrid(state.storageIndex);
        FreeMatrix(state.flux);
        if (state.fluxIndex > 0) FreeGrid(state.fluxIndex);
        if (state.statistic) {
            state.statistic->Release();
            state.statistic.reset();
        }
    }
    tracerStates.clear();
    tracerCount = 0;
    // Only the pointer is dropped, as the settings table belongs to its reader.
    tracerSettings = nullptr;
}
