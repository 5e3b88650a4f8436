// Tracers of the unsaturated zone: set-up (InitTracers), the solver's
// binding, the booking of every sub-interval, the end of the step and the
// release (FreeTracers). The per-cell transport and bookkeeping are the
// kernels of unsatzone/tracer_kernels.h, run by the column solver.
//
// Per tracer t, in this order: the decay factor, the statistic
// "tracer concentration for tracer <t> (<name>) " (its subbasin entries
// collect the base-flow concentration), the input grid (the first of
// "concflux_tracer_<t>_" + interception_model, snow_model, irrigation,
// input; 33 without any), the storage stack "concstor_tracer_<t>_unsatzon_model"
// (levels 0..L, level 0 the surface store; read from its file with readgrid
// 1, 13 for another level count; otherwise soilini above the groundwater
// layer and gwini from it on, amounts for a non-evaporating tracer) whose
// matrix is the layer-1 concentration, the silting-up flux grid when it
// exists, and "_CONC_QD_<t>_" and "_CONC_QI_<t>_". Every grid takes the first
// free grid-table entry at its turn (12 when none is left). File names:
// output path + the first 3 letters of the tracer + the first 5 of the
// module + "." + the extension, whole.
//
// Deviations from a literal reading, all for conserving the tracer:
// the surface store's share that infiltrates leaves it once (in the
// transport); with ponding only the overflow takes tracer out of the pond;
// a non-evaporating tracer's direct-runoff and interflow amounts add up over
// the internal steps of a sub-interval; the concentrations booked for the
// subbasins are tracer over water, without the sub-interval count, and the
// base-flow value of a non-evaporating tracer is the concentration of the
// groundwater layer.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "frame/string_helpers.h"
#include "unsatzone/tracer_kernels.h"
#include "unsatzone/unsatzon.h"

namespace {

// Statistics of tracer concentrations: "%.6g".
constexpr int kTracerStatisticPrecision = 99;
// Where a tracer's input grid may come from, in the order they are looked for.
constexpr const char* kInputSources[] = {modulename::kInterception, modulename::kSnow, modulename::kIrrigation, "input"};
constexpr const char* kAquiferThickness = "aquifer_thickness_1";
// The soil's water input when it comes from interception or snow.
constexpr const char* kSnowcoverOutflow = gridname::kSnowcoverOutflow;
const std::string kThroughfall0 = std::string(gridname::kThroughfall) + "0";

std::string Prefix(const std::string& text, std::size_t n) { return text.substr(0, std::min(n, text.size())); }

// path + tracer[0..3) + module[0..5) + "." + extension.
std::string UzTracerFileName(const std::string& path, const std::string& tracer, const std::string& module,
                             const std::string& extension)
{
    return path + Prefix(tracer, 3) + Prefix(module, 5) + "." + extension;
}

}  // namespace

// ------------------------------------------------------------ set-up

void unsatzonmodellklasse::InitTracers(int& error, int count, TracerSettings* tracers,
                                       StatisticsRegistryEntry* registry, int capacity)
{
    error = 0;
    if (!IsActive()) return;
    try {
        // With river-link cells of the ordered pass tracers are refused.
        if (count > 0) CheckOrderedPassTracers(count);
        tracerCount = std::max(count, 0);
        tracerSettings = tracers;
        tracerSet.clear();
        tracerSet.reserve(static_cast<std::size_t>(tracerCount));
        for (int t = 1; t <= tracerCount; ++t) SetUpTracer(t, tracers[t], registry, capacity);
        InitRiverExchange();
        BindTracerGroundwater();
        InitRunoff(tracerCount);
        SetTracerStartConcentrations();
        if (parameters.readgrid == 1) ReadStorageContent();
    } catch (const ModelError& e) {
        error = e.code;
    } catch (...) {
        error = err::kForeignException;
    }
}

void unsatzonmodellklasse::SetUpTracer(int number, const TracerSettings& settings, StatisticsRegistryEntry* registry,
                                       int capacity)
{
    UzTracer& tracer = tracerSet.emplace_back();
    const std::string t = std::to_string(number);
    tracer.settings = &settings;
    tracer.spec.evaporating = settings.evaporating == 1;
    tracer.spec.radioactive = settings.radioactive == 1;
    tracer.spec.maxConc = settings.max_conc;
    tracer.halfTime = settings.half_time;
    // The factor of one internal step per sub-interval; the solver makes the
    // factor of its own internal step.
    const double subInterval = timeStep / std::max(subSteps, 1);
    tracer.decayFactor = tracer.spec.radioactive ? uztracer::DecayFactor(subInterval, settings.half_time) : 1.0;

    tracer.zones.assign(static_cast<std::size_t>(ranking.zoneCount) + 1, ZoneRecord{});
    for (int r = 0; r <= ranking.zoneCount && static_cast<std::size_t>(r) < ranking.records.size(); ++r) {
        tracer.zones[static_cast<std::size_t>(r)].zoneCode = ranking.records[static_cast<std::size_t>(r)].zoneCode;
        tracer.zones[static_cast<std::size_t>(r)].areaShare = ranking.records[static_cast<std::size_t>(r)].areaShare;
    }
    tracer.statisticsFileName = UzTracerFileName(settings.path, settings.name, moduleName, settings.statext);
    std::string statisticsPath = tracer.statisticsFileName;
    tracer.statistic = std::make_unique<zonalstatistic>(
        *log, relCellArea, nrows, ncols, tracer.zones.data(), ranking.zoneCount, settings.statcode,
        kTracerStatisticPrecision, statisticsPath, outputDirectory, outputListLength, outputList, timeStep < 60.0);
    tracer.statistic->WriteHeader("tracer concentration for tracer " + t + " (" + settings.name + ") ", moduleName,
                                  registry, capacity);

    // The input: the first of the four present; the interception's and
    // the snow model's only when their outflow is the soil's water input
    // (the snow model makes its grid also when it is off). None of them
    // present is the missing-grid error of the four names (33).
    const std::string flux = "concflux_tracer_" + t + "_";
    const auto delivers = [&](const std::string& waterGrid) {
        const int index = FindGrid(waterGrid, false);
        return waterInput == nullptr || (index > 0 && (*gridTable)[index].data == waterInput);
    };
    const bool eligible[] = {delivers(kThroughfall0), delivers(kSnowcoverOutflow), true, true};
    for (int i = 0; i < 4 && tracer.input == nullptr; ++i) {
        if (!eligible[i]) continue;
        if (const int index = FindGrid(flux + kInputSources[i], false); index > 0) {
            tracer.input = (*gridTable)[index].data;
        }
    }
    if (tracer.input == nullptr) {
        const auto name = [&](int i) { return eligible[i] ? flux + kInputSources[i] : std::string(); };
        tracer.input = (*gridTable)[RequireOneOfFourGrids(name(0), name(1), name(2), name(3))].data;
    }

    // Point file: with the control point's files, the tracer in the
    // control cell's layers.
    const std::string headerText = "tracer concentration for tracer " + t + " (" + settings.name + ") ";
    if (controlPoint.Exists()) {
        // In the output directory, as the statistics and the control point's files.
        tracer.pointFileName = UzTracerFileName(settings.path, settings.name, "point", settings.statext);
        PrependDirectory(outputDirectory, tracer.pointFileName);
        tracer.point = std::make_unique<PointFileBuffer>(tracer.pointFileName, 1, layerCount, layerCount);
        try {
            tracer.point->CreateFile(*log,
                                     LayerPointHeader(ControlPointLabel(headerText, parameters.controlRow,
                                                                        parameters.controlColumn),
                                                      1, layerCount),
                                     "error opening tracer concentration file " + tracer.pointFileName);
        } catch (const ModelError&) {
            // The entry is written; the tracer file has its own code.
            throw ModelError{err::kTracerPointFile};
        }
    }

    const int L = layerCount;
    const auto freeEntry = [&]() {
        const int index = gridTable->FirstFreeByGridName();
        if (index == 0) {
            Fail(err::kNoFreeGrid, "no free grid left. please contact the author to set the number of grids to a "
                                   "larger value ",
                 kMaxGridIndex);
        }
        return index;
    };
    tracer.gridFileName = UzTracerFileName(settings.path, settings.name, moduleName, settings.gridext);
    tracer.stackIndex = freeEntry();
    if (parameters.readgrid == 1) {
        const int levels = ReadStack(tracer.gridFileName, tracer.stack, 0);
        if (levels != L) {
            Fail(err::kStackLevels, "wrong number of levels in stack ", tracer.gridFileName, " (there are ", levels,
                 " levels, it must be ", L);
        }
    } else {
        tracer.stack = Matrix3D(1, nrows, 0, ncols, L, nrows);
    }
    tracer.layer1 = matrix(1, nrows, 0, ncols, nrows);
    RegisterGrid(tracer.stackIndex, tracer.gridFileName, tracer.layer1.rows(), tracer.stack.planes(), L,
                 "concstor_tracer_" + t + "_" + moduleName, settings.gridcode, 1, nrows);
    double*** v = tracer.stack.planes();
    for (int row = 1; row <= nrows; ++row) {
        for (int column = 1; column <= ncols; ++column) {
            const bool domain = IsDomainCell(row, column);
            tracer.layer1[row][column] = domain ? 0.0 : nodata;
            if (parameters.readgrid == 1) continue;
            double* levels = v[row][column];
            if (!domain) {
                for (int k = 1; k <= L; ++k) levels[k] = nodata;
                continue;
            }
            const SoilTableEntry& soil = *SoilOf(row, column);
            const int g = static_cast<int>(groundwaterLevel[row][column]);
            levels[0] = 0.0;
            for (int k = 1; k <= L; ++k) {
                levels[k] = uztracer::StartValue(k, g, settings.soilini, settings.gwini, tracer.spec.evaporating,
                                                 theta[row][column][k], soil.thickness[static_cast<std::size_t>(k)]);
            }
        }
    }

    if (const int index = FindGrid(flux + modulename::kSiltingUp, false); index > 0) {
        tracer.siltingFlux = (*gridTable)[index].data;
    }
    const auto runoffGrid = [&](const std::string& name, Grid2D& grid) {
        const int index = freeEntry();
        grid = matrix(1, nrows, 0, ncols, nrows);
        for (int row = 1; row <= nrows; ++row) {
            for (int column = 1; column <= ncols; ++column) grid[row][column] = IsDomainCell(row, column) ? 0.0 : nodata;
        }
        RegisterGrid(index, name, grid.rows(), nullptr, 0, name, 0, 1, nrows);
        return index;
    };
    tracer.directIndex = runoffGrid("_CONC_QD_" + t + "_", tracer.direct);
    tracer.interflowIndex = runoffGrid("_CONC_QI_" + t + "_", tracer.interflow);
}

void unsatzonmodellklasse::BindTracerGroundwater()
{
    if (groundwaterFlag == 0 || tracerSet.empty()) return;
    for (std::size_t i = 0; i < tracerSet.size(); ++i) {
        const std::string name = "concstor_tracer_" + std::to_string(i + 1) + "_layer_1_" + modulename::kGroundwater;
        tracerSet[i].groundwater = (*gridTable)[RequireGrid(name)].data;
    }
    aquiferThickness = (*gridTable)[RequireGrid(kAquiferThickness)].data;
}

// The concentration at the groundwater layer of every cell, the base-flow
// concentration of the start, and Qg of every tracer from it.
void unsatzonmodellklasse::SetTracerStartConcentrations()
{
    const int L = layerCount;
    for (std::size_t i = 0; i < tracerSet.size(); ++i) {
        UzTracer& tracer = tracerSet[i];
        std::vector<double> sums(static_cast<std::size_t>(ranking.zoneCount) + 1, 0.0);
        std::vector<double> weights(sums.size(), 0.0);
        for (const SubbasinCell& cell : subbasinCells) {
            const int r = cell.row;
            const int c = cell.column;
            const int g = std::clamp(static_cast<int>(groundwaterLevel[r][c]), 1, L);
            const SoilTableEntry& soil = *SoilOf(r, c);
            const double value = uztracer::GroundwaterStartConcentration(
                tracer.stack[r][c][g], tracer.spec.evaporating, theta[r][c][g],
                soil.thickness[static_cast<std::size_t>(g)], tracer.spec.maxConc);
            tracer.layer1[r][c] = value;
            if (tracer.groundwater != nullptr) tracer.groundwater[r][c] = value;
            const double a = relCellArea != nullptr ? relCellArea[r][c] : 1.0;
            const double q = baseflow[r][c];
            sums[static_cast<std::size_t>(cell.subbasin)] += a * q * value;
            weights[static_cast<std::size_t>(cell.subbasin)] += a * q;
        }
        runoff.SetInitialTracerRunoff(static_cast<int>(i) + 1, sums, weights);
    }
}

// ------------------------------------------------------------ the step

void unsatzonmodellklasse::BindTracerSolver()
{
    tracerGrids.clear();
    for (UzTracer& tracer : tracerSet) {
        unsatkernels::ColumnGridBinding::TracerGrids& g = tracerGrids.emplace_back();
        g.stack = tracer.stack.planes();
        g.input = tracer.input;
        g.directRunoff = tracer.direct.rows();
        g.interflow = tracer.interflow.rows();
        g.groundwater = tracer.groundwater;
        g.spec = tracer.spec;
        g.halfTime = tracer.halfTime;
    }
    binding.tracers = tracerGrids.empty() ? nullptr : tracerGrids.data();
    binding.tracerCount = static_cast<int>(tracerGrids.size());
    binding.tracerGroundwater = groundwaterFlag != 0;
    binding.aquiferThickness = aquiferThickness;
    binding.fpeReporter = tracerGrids.empty() ? nullptr : this;
}

// One cell's tracers in the booking of a sub-interval: the direct runoff and
// interflow into the flow-time zones (unglacierized part), the base flow
// into the statistic's sums.
void unsatzonmodellklasse::BookTracerCell(const SubbasinCell& cell, double g, double a)
{
    if (tracerSet.empty() || !(g < 1.0)) return;
    const int r = cell.row;
    const int c = cell.column;
    const double w = 1.0 - g;
    const StepGridBindings& b = stepGrids;
    const double directflow = b.directflow != nullptr ? b.directflow[r][c] : 0.0;
    const double interflow = b.interflow != nullptr ? b.interflow[r][c] : 0.0;
    const int zone = flowTimes != nullptr && !surfaceRouting ? static_cast<int>(flowTimes[r][c]) : 1;
    const bool groundwaterModel = groundwaterFlag != 0;
    const double q = groundwaterModel ? (riverExfiltration != nullptr ? riverExfiltration[r][c] : 0.0)
                                      : (baseflow != nullptr ? baseflow[r][c] : 0.0);
    const int L = layerCount;
    const int layer = std::clamp(static_cast<int>(groundwaterLevel[r][c]), 1, L);
    const SoilTableEntry& soil = *SoilOf(r, c);
    for (std::size_t i = 0; i < tracerSet.size(); ++i) {
        UzTracer& tracer = tracerSet[i];
        const bool evaporating = tracer.spec.evaporating;
        runoff.BookTracer(static_cast<int>(i) + 1, cell.subbasin, zone, w, a, evaporating, tracer.direct[r][c],
                          directflow, tracer.interflow[r][c], interflow);
        if (groundwaterModel && !(q > 0.0)) continue;
        const double value = uztracer::Concentration(tracer.stack[r][c][layer], evaporating, theta[r][c][layer],
                                                     soil.thickness[static_cast<std::size_t>(layer)]);
        ZoneRecord& sums = tracer.zones[static_cast<std::size_t>(cell.subbasin)];
        const double weight = evaporating ? q * w : w;
        sums.weightCount += weight;
        sums.weightedValueSum += weight * a * value;
        sums.weightedAreaSum += weight * a;
    }
}

// End of the step, after the water's runoff: the layer-1 grids written by
// their codes, then each tracer's subbasin runoff and statistic row.
void unsatzonmodellklasse::FinishTracerStep()
{
    for (std::size_t i = 0; i < tracerSet.size(); ++i) {
        UzTracer& tracer = tracerSet[i];
        for (const SubbasinCell& cell : subbasinCells) {
            const int r = cell.row;
            const int c = cell.column;
            const SoilTableEntry& soil = *SoilOf(r, c);
            tracer.layer1[r][c] = uztracer::TopLayerConcentration(tracer.stack[r][c][1], tracer.spec.evaporating,
                                                                  theta[r][c][1], soil.thickness[1]);
        }
        WriteGridEntry(tracer.stackIndex);
        if (processRank == 0) runoff.FormTracerTotal(static_cast<int>(i) + 1, tracer.zones.data());
        tracer.statistic->CompleteRow(stepDate.year, stepDate.month, stepDate.day, stepDate.hour, stepDate.minute);
    }
}

// ------------------------------------------------------------ point files

void unsatzonmodellklasse::AddTracerPointRecords(const ModelDate& date)
{
    const int row = parameters.controlRow;
    const int column = parameters.controlColumn;
    for (UzTracer& tracer : tracerSet) {
        if (!tracer.point) continue;
        double* v = tracer.point->Add(date);
        const SoilTableEntry& soil = *SoilOf(row, column);
        for (int k = 1; k <= layerCount; ++k) {
            const double value = tracer.stack[row][column][k];
            const double water = theta[row][column][k];
            if (tracer.spec.evaporating) {
                v[k] = value;
            } else {
                v[k] = water > uztracer::kPointDryLayer
                           ? value / (soil.thickness[static_cast<std::size_t>(k)] * 1000.0 * water)
                           : uztracer::kPointNoWaterConcentration;
            }
        }
        if (tracer.point->Full()) tracer.point->Flush(*log);
    }
}

void unsatzonmodellklasse::FlushTracerPointFiles()
{
    for (UzTracer& tracer : tracerSet) {
        if (tracer.point) tracer.point->Flush(*log);
    }
}

// ------------------------------------------------------------ release

void unsatzonmodellklasse::ReleaseTracers()
{
    // What the point buffers hold goes to their files first.
    std::optional<ModelError> failure;
    try {
        FlushTracerPointFiles();
    } catch (const ModelError& e) {
        failure = e;
    }
    for (UzTracer& tracer : tracerSet) {
        if (tracer.statistic) {
            tracer.statistic->Release();
            tracer.statistic.reset();
        }
        for (const int index : {tracer.stackIndex, tracer.directIndex, tracer.interflowIndex}) {
            if (index > 0 && gridTable != nullptr) FreeGrid(index);
        }
        FreeMatrix3D(tracer.stack);
        FreeMatrix(tracer.layer1);
        FreeMatrix(tracer.direct);
        FreeMatrix(tracer.interflow);
    }
    tracerSet.clear();
    tracerGrids.clear();
    binding.tracers = nullptr;
    binding.tracerCount = 0;
    tracerCount = 0;
    tracerSettings = nullptr;
    if (failure) throw *failure;
}

void unsatzonmodellklasse::FreeTracers()
{
    ReleaseTracers();
    runoff = RunoffConcentration{};
    FreeRiverExchange();
}
