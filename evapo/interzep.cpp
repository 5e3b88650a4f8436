#include "evapo/interzep.h"

#include <cstdio>
#include <span>

#include "evapo/etpetr.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "frame/parallel.h"
#include "tables/landuse_table.h"
#include "tables/multilayer_landuse.h"

namespace {

constexpr const char* kSourceName = "interzep";
constexpr const char* kArcVegSection = "[ArcVegIntegration]";

// Grids it looks up.
constexpr const char* kSnowcoverOutflow = "snowcover_outflow";
constexpr const char* kNoGridName = "ungueltiger_Name";
constexpr const char* kGlacierizedCells = "GlacierizedCells";

// Grids it registers, + layer number, and their statistics headers.
constexpr std::array<const char*, 3> kGridNames = {gridname::kInterceptionStorage,
                                                   gridname::kInterceptionEvaporation, gridname::kThroughfall};
constexpr std::array<const char*, 3> kStatisticsNames = {
    "interception_storage_in_mm_layer_", "interception_evaporation_in_mm_layer_", "throughfall_in_mm_layer_"};

constexpr int kPrecision = 5;
constexpr double kMinuteColumnBelow = 60.0;  // [min]
constexpr int kNoFreeGridLimit = 1000;

bool KnownMethod(int method)
{
    switch (method) {
        case 1: case 2: case 11: case 12: case 21: case 22: case 31: case 32: return true;
        default: return false;
    }
}

// The layer count of the multilayer land use; 1 without one.
int VegetationLayerCount(const ModelSettings& settings)
{
    const MultilayerLanduseEntry* table = settings.multilayerTable;
    if (table == nullptr || table[0].code < 1) return 1;
    return table[1].layerCount;
}

std::string TracerGridName(const char* format, int tracer, const char* owner)
{
    char name[101];
    std::snprintf(name, sizeof name, format, tracer, owner);
    return name;
}

}  // namespace

interzeptionsmodellklasse::interzeptionsmodellklasse(const ModelSettings& common, const std::string& name)
    : InterceptionContract(common.log, common.statisticsRegistry, common.statisticsRegistryCapacity, name, common, 1,
                           true)
{
    if (moduleName.empty()) moduleName = name;
    if (moduleSwitch != 0 && common.routingOnly) {
        CloseControlFile();
        moduleSwitch = 0;
    }
    if (moduleSwitch == 0) return;
    if (log != nullptr) {
        *log << "file " << kSourceName << ", compiled at " << __DATE__ << ", " << __TIME__ << kEndEntry;
    }
    const int regions = FindGrid(gridname::kMPIRegions, false);
    if (regions > 0) processRegions = (*gridTable)[regions].data;
    layerCount = VegetationLayerCount(common);
    layers.resize(static_cast<size_t>(layerCount) + 1);
    ReadSettings();
    ReadArcVeg();
    if (common.landuseTable != nullptr) {
        const int count = common.landuseTable[0].code;
        capacityFactors.assign(static_cast<size_t>(count > 0 ? count : 0) + 1, -1.0);
        for (int e = 1; e <= count; ++e) capacityFactors[static_cast<size_t>(e)] = common.landuseTable[e].GetIntercepCap();
    }
    BindInputs();
    RegisterOutputs();
    const int glacierIndex = FindGrid(kGlacierizedCells, false);
    const int iceIndex = glacierIndex > 0 ? glacierIndex : FindGrid(gridname::kIceFirn, false);
    if (iceIndex > 0) glacier = (*gridTable)[iceIndex].data;
    cellScratch.assign(static_cast<size_t>(nrows + 1) * (static_cast<size_t>(layerCount) + 1),
                       interception::LayerCell{});
}

interzeptionsmodellklasse::~interzeptionsmodellklasse() = default;

void interzeptionsmodellklasse::ReadSettings()
{
    int method = 0;
    ReadValue("%d", method, " method for ");
    if (!KnownMethod(method)) {
        fatal(log, err::kInterceptionMethod, "method ", method,
              " is not supported in interception model (use one of 1, 2, 11, 12, 21, 22, 31, 32)");
    }
    if (method >= 21) {
        // Snow in the canopy comes with its own issue.
        fatal(log, err::kNotAvailable, "module ", moduleName, " (method ", method, ") is not available in this build");
    }
    interceptionMethod = method;
    OutputSettings& throughfall = outputSettings[kThroughfall];
    OutputSettings& evaporation = outputSettings[kEvaporation];
    OutputSettings& storage = outputSettings[kStorage];
    ReadValue("%s", throughfall.gridName, "name outflow grid for ");
    ReadValue("%d", throughfall.writeCode, "write code outflow grid for ");
    ReadTwoValues("%s%d", throughfall.statisticsName, throughfall.statisticsCode, "name outflow statistics file for ");
    ReadValue("%s", evaporation.gridName, "name potential interception evaporation grid for ");
    ReadValue("%d", evaporation.writeCode, "write code potential interception evaporation grid for ");
    ReadTwoValues("%s%d", evaporation.statisticsName, evaporation.statisticsCode,
                  "name potential interception statistics file for ");
    ReadValue("%s", storage.gridName, "name interception storage grid for ");
    ReadValue("%d", storage.writeCode, "write code interception storage grid for ");
    ReadTwoValues("%s%d", storage.statisticsName, storage.statisticsCode,
                  "name interception storage statistics file for ");
    ReadValue("%lf", storageMaximum, "parameter interception storage maximum water layer thickness for ");
    ReadValue("%d", readParameter, "readgrid parameter for ");
    CloseControlFile();

    for (int l = 0; l <= layerCount; ++l) {
        Layer& layer = layers[static_cast<size_t>(l)];
        for (size_t o = 0; o < 3; ++o) {
            const OutputSettings& s = outputSettings[o];
            layer.outputs[o].fileName = l == 0 ? s.gridName : LayerFileName(s.gridName, l);
            layer.outputs[o].statisticsName = l == 0 ? s.statisticsName : LayerFileName(s.statisticsName, l);
        }
    }
}

void interzeptionsmodellklasse::ReadArcVeg()
{
    if (SeekSection(kArcVegSection, SectionLookup::Optional)) {
        ReadValue("%d", arcVegSwitch, "");
        if (arcVegSwitch > 0) {
            bool complete = layerCount >= 1;
            for (int l = 1; l <= layerCount; ++l) {
                const int index = FindGrid(gridname::kArcVegFraction + std::to_string(l), false);
                layers[static_cast<size_t>(l)].arcVegFraction = index > 0 ? (*gridTable)[index].data : nullptr;
                complete = complete && index > 0;
            }
            if (!complete) {
                fatal(log, err::kArcVegFractions,
                      "ERROR in initializing interception: [ArcVegIntegration] is active but there are no or not all "
                      "fraction grids found as standard grids (ArcVeg_Fraction_1..n according to the number of land "
                      "use layers)");
            }
        }
    }
    CloseControlFile();
}

void interzeptionsmodellklasse::BindInputs()
{
    auto bind = [&](const std::string& gridName) { return (*gridTable)[RequireGrid(gridName)].data; };
    for (int l = 1; l <= layerCount; ++l) {
        Layer& layer = layers[static_cast<size_t>(l)];
        const std::string number = std::to_string(l);
        layer.landuse = bind(gridname::kLanduse + number);
        layer.lai = bind(gridname::kLeafAreaIndex + number);
        layer.vcf = bind(gridname::kVegetationCoverageDegree + number);
        layer.roughness = bind(gridname::kRoughnessLength + number);
        layer.canopyResistance = bind(gridname::kSurfaceCanopyResistance + number);
        layer.interceptionResistance = bind(gridname::kSurfaceIntercepResistance + number);
    }
    for (int l = 0; l <= layerCount; ++l) {
        Layer& layer = layers[static_cast<size_t>(l)];
        const std::string number = std::to_string(l);
        layer.potential = bind(gridname::kPotTranspiration + number);
        layer.potentialInterception = bind(gridname::kPotentialInterceptionEvap + number);
        layer.realTranspiration = bind(gridname::kRealTranspiration + number);
    }
    if (interceptionMethod < 11) {
        waterInput = (*gridTable)[RequireOneOfThreeGrids(kSnowcoverOutflow, inputname::kPrecipitation, kNoGridName)]
                         .data;
    } else {
        waterInput = bind(inputname::kPrecipitation);
    }
    elevation = bind(gridname::kElevationModel);
}

bool interzeptionsmodellklasse::IsModuleCell(int row, int column) const
{
    if (zoneGrid != nullptr && zoneGrid[row][column] == nodata) return false;
    return processRegions == nullptr || processRegions[row][column] == static_cast<double>(processRank);
}

int interzeptionsmodellklasse::ZoneIndex(int row, int column) const
{
    if (zoneCodes == nullptr || zoneGrid == nullptr) return 0;
    const double code = zoneGrid[row][column];
    if (!(code >= 0.0) || code > highestZoneCode) return 0;
    return zoneCodes[static_cast<int>(code)];
}

// A grid of the model's size: `inside` on the domain cells (only the module's
// cells when asked), nodata elsewhere.
Grid2D interzeptionsmodellklasse::StartGrid(bool moduleCellsOnly)
{
    Grid2D grid = matrix(1, nrows, 1, ncols, nrows);
    for (int row = 1; row <= nrows; ++row) {
        for (int column = 1; column <= ncols; ++column) grid[row][column] = nodata;
    }
    ForDomainCells(firstRow, lastRow, rowExtents, zoneGrid, nodata, [&](int row, int column) {
        if (!moduleCellsOnly || IsModuleCell(row, column)) grid[row][column] = 0.0;
    });
    return grid;
}

int interzeptionsmodellklasse::FreeEntry() const
{
    const int index = gridTable->FirstFreeByFileName();
    if (index <= 0) fatal(log, err::kNoFreeGrid, "no free grid left", kNoFreeGridLimit);
    return index;
}

void interzeptionsmodellklasse::RegisterOutputs()
{
    for (int l = 0; l <= layerCount; ++l) {
        Layer& layer = layers[static_cast<size_t>(l)];
        const std::string number = std::to_string(l);
        for (size_t o = 0; o < 3; ++o) {
            Output3& out = layer.outputs[o];
            if (o == kStorage && readParameter == 1) {
                ReadGrid(out.fileName, out.grid, {});
            } else {
                out.grid = StartGrid(o == kEvaporation);
            }
            out.index = FreeEntry();
            RegisterGrid(out.index, out.fileName, out.grid.rows(), nullptr, 0, kGridNames[o] + number,
                         outputSettings[o].writeCode, firstRow, lastRow);
        }
        // The statistics per layer: evaporation, storage, throughfall.
        for (const size_t o : {size_t{kEvaporation}, size_t{kStorage}, size_t{kThroughfall}}) {
            Output3& out = layer.outputs[o];
            out.zones.assign(static_cast<size_t>(zoneCount) + 1, ZoneRecord{});
            for (int zone = 0; zone <= zoneCount && zoneRecords != nullptr; ++zone) {
                out.zones[static_cast<size_t>(zone)].zoneCode = zoneRecords[zone].zoneCode;
                out.zones[static_cast<size_t>(zone)].areaShare = zoneRecords[zone].areaShare;
            }
            out.statistic = std::make_unique<zonalstatistic>(
                *log, relCellArea, nrows, ncols, out.zones.data(), zoneCount, outputSettings[o].statisticsCode,
                kPrecision, out.statisticsName, outputDirectory, outputListLength, outputList,
                timeStep < kMinuteColumnBelow);
            out.statistic->WriteHeader(kStatisticsNames[o] + number + "_", moduleName, statisticsRegistry,
                                       statisticsRegistryCapacity);
        }
    }
}

int interzeptionsmodellklasse::GetGridIndex(int layer, Output output) const
{
    if (!IsActive() || layer < 0 || layer > layerCount) return 0;
    return layers[static_cast<size_t>(layer)].outputs[static_cast<size_t>(output)].index;
}

double interzeptionsmodellklasse::CapacityFactor(double landuseIndex) const
{
    if (!(landuseIndex >= 1.0) || landuseIndex >= static_cast<double>(capacityFactors.size())) return -1.0;
    return capacityFactors[static_cast<size_t>(landuseIndex)];
}

double interzeptionsmodellklasse::GlacierShare(int row, int column, bool& whole) const
{
    whole = false;
    if (glacier == nullptr) return 0.0;
    const double g = glacier[row][column];
    if (g >= 1.0) {
        whole = true;
        return 1.0;
    }
    return g < 0.0 ? 0.0 : g;
}

// ------------------------------------------------------------ tracers

void interzeptionsmodellklasse::InitTracers(int& error, int count, TracerSettings* tracers,
                                            StatisticsRegistryEntry* registry, int capacity)
{
    error = 0;
    if (!IsActive()) return;
    teilmodellklasse::InitTracers(error, count, tracers, registry, capacity);
    if (error != 0) return;
    try {
        tracerInput.assign(static_cast<size_t>(tracerCount) + 1, nullptr);
        tracerRules.assign(static_cast<size_t>(tracerCount) + 1, interception::TracerRule{});
        for (int t = 1; t <= tracerCount; ++t) {
            const auto i = static_cast<size_t>(t);
            const int index = RequireOneOfThreeGrids(TracerGridName("concflux_tracer_%1d_%s", t, modulename::kSnow),
                                                     TracerGridName("concflux_tracer_%1d_%s", t, modulename::kIrrigation),
                                                     TracerGridName("concflux_tracer_%1d_%s", t, "input"));
            tracerInput[i] = (*gridTable)[index].data;
            const TracerSettings& s = tracerSettings[t];
            tracerRules[i] = {s.evaporating == 1, tracerStates[i].decayFactor, s.max_conc};
        }
    } catch (const ModelError& e) {
        error = e.code;
    } catch (...) {
        error = err::kForeignException;
    }
}

void interzeptionsmodellklasse::FreeTracers()
{
    if (!IsActive()) return;
    teilmodellklasse::FreeTracers();
    tracerInput.clear();
    tracerRules.clear();
}

// ------------------------------------------------------------ the step

void interzeptionsmodellklasse::DoTimeStep(const ModelDate& date)
{
    if (!IsActive()) return;
    LogTimeStep(date.minute, date.hour, date.day, date.month, date.year);
    for (Layer& layer : layers) {
        for (const size_t o : {size_t{kEvaporation}, size_t{kStorage}, size_t{kThroughfall}}) {
            layer.outputs[o].statistic->NewRow();
        }
    }
    for (int t = 1; t <= tracerCount; ++t) tracerStates[static_cast<size_t>(t)].statistic->NewRow();

    InterceptCells();
    FeedStatistics();

    for (Layer& layer : layers) {
        for (const size_t o : {size_t{kEvaporation}, size_t{kStorage}, size_t{kThroughfall}}) {
            layer.outputs[o].statistic->CompleteRow(date.year, date.month, date.day, date.hour, date.minute, 1);
        }
        for (const size_t o : {size_t{kThroughfall}, size_t{kEvaporation}, size_t{kStorage}}) {
            WriteStatisticGrids(layer.outputs[o].index, 1, 0);
        }
    }
    for (int t = 1; t <= tracerCount; ++t) {
        TracerState& state = tracerStates[static_cast<size_t>(t)];
        state.statistic->CompleteRow(date.year, date.month, date.day, date.hour, date.minute, 1);
        WriteStatisticGrids(state.storageIndex, 1, 0);
    }
}

// Every module cell that is not all glacier: the layers' water balance and,
// with one layer, the tracers. Each row works on its own cell record.
void interzeptionsmodellklasse::InterceptCells()
{
    const size_t width = static_cast<size_t>(layerCount) + 1;
    const interception::CellSettings settings{interceptionMethod % 10, storageMaximum, arcVegSwitch > 0};
    ParallelDomainCells(firstRow, lastRow, rowExtents, zoneGrid, nodata, [&](int row, int column) {
        if (!IsModuleCell(row, column)) {
            for (Layer& layer : layers) {
                layer.outputs[kEvaporation].grid[row][column] = nodata;
                layer.outputs[kThroughfall].grid[row][column] = nodata;
            }
            return;
        }
        bool wholeGlacier = false;
        GlacierShare(row, column, wholeGlacier);
        if (wholeGlacier) return;
        const std::span<interception::LayerCell> cells(cellScratch.data() + static_cast<size_t>(row) * width, width);
        for (size_t l = 0; l < width; ++l) {
            const Layer& layer = layers[l];
            interception::LayerCell& cell = cells[l];
            cell.storage = layer.outputs[kStorage].grid[row][column];
            cell.potential = layer.potential[row][column];
            cell.potentialInterception = layer.potentialInterception[row][column];
            if (l == 0) continue;
            const double landuse = layer.landuse[row][column];
            cell.hasLanduse = landuse > nodata;
            cell.capacityFactor = cell.hasLanduse ? CapacityFactor(landuse) : -1.0;
            cell.lai = layer.lai[row][column];
            cell.vcf = layer.vcf[row][column];
            cell.share = layer.arcVegFraction != nullptr ? layer.arcVegFraction[row][column] : 1.0;
        }
        interception::FillRecord fill;
        interception::InterceptCell(settings, waterInput[row][column], cells, fill);
        for (size_t l = 0; l < width; ++l) {
            Layer& layer = layers[l];
            const interception::LayerCell& cell = cells[l];
            layer.outputs[kStorage].grid[row][column] = cell.storage;
            layer.outputs[kEvaporation].grid[row][column] = cell.evaporation;
            layer.outputs[kThroughfall].grid[row][column] = cell.throughfall;
            layer.potential[row][column] = cell.potential;
        }
        if (layerCount != 1) return;
        for (int t = 1; t <= tracerCount; ++t) {
            const auto i = static_cast<size_t>(t);
            TracerState& state = tracerStates[i];
            interception::TracerCell tracer{state.storage[row][column], tracerInput[i][row][column], 0.0};
            interception::CarryTracer(tracerRules[i], fill, tracer);
            state.storage[row][column] = tracer.storage;
            state.flux[row][column] = tracer.flux;
        }
    });
}

void interzeptionsmodellklasse::AddTracerSums(int row, int column, int zone, double storage)
{
    for (int t = 1; t <= tracerCount; ++t) {
        const auto i = static_cast<size_t>(t);
        TracerState& state = tracerStates[i];
        state.statistic->AddCell(row, column, zone, state.storage[row][column],
                                 tracerRules[i].evaporating ? storage : 1.0);
    }
}

// The statistics and tracer sums in the order of a sequential cell loop, and
// the glacier share of each cell.
void interzeptionsmodellklasse::FeedStatistics()
{
    const size_t width = static_cast<size_t>(layerCount) + 1;
    std::span<interception::LayerCell> cells(cellScratch.data(), width);
    auto add = [&](size_t l, int row, int column, int zone, double weight, bool zero) {
        for (const size_t o : {size_t{kEvaporation}, size_t{kStorage}, size_t{kThroughfall}}) {
            Output3& out = layers[l].outputs[o];
            out.statistic->AddCell(row, column, zone, zero ? 0.0 : out.grid[row][column], weight);
        }
    };
    ForDomainCells(firstRow, lastRow, rowExtents, zoneGrid, nodata, [&](int row, int column) {
        if (!IsModuleCell(row, column)) return;
        const int zone = ZoneIndex(row, column);
        bool wholeGlacier = false;
        const double h = GlacierShare(row, column, wholeGlacier);
        if (!wholeGlacier) {
            if (layerCount == 1) AddTracerSums(row, column, zone, layers[1].outputs[kStorage].grid[row][column]);
            for (size_t l = 1; l < width; ++l) add(l, row, column, zone, 1.0 - h, false);
            add(0, row, column, zone, 1.0 - h, false);
        }
        if (h <= 0.0) return;
        for (size_t l = 0; l < width; ++l) {
            const Output3* out = layers[l].outputs.data();
            cells[l].storage = out[kStorage].grid[row][column];
            cells[l].evaporation = wholeGlacier ? 0.0 : out[kEvaporation].grid[row][column];
            cells[l].throughfall = out[kThroughfall].grid[row][column];
        }
        interception::BlendGlacier(h, waterInput[row][column], cells);
        for (size_t l = 0; l < width; ++l) {
            Output3* out = layers[l].outputs.data();
            out[kStorage].grid[row][column] = cells[l].storage;
            out[kEvaporation].grid[row][column] = cells[l].evaporation;
        }
        layers[0].outputs[kThroughfall].grid[row][column] = cells[0].throughfall;
        AddTracerSums(row, column, zone, cells[0].storage);
        for (size_t l = 0; l < width; ++l) add(l, row, column, zone, h, true);
    });
}

// ------------------------------------------------------------ flush and release

void interzeptionsmodellklasse::FlushStatistics()
{
    if (!IsActive()) return;
    for (Layer& layer : layers) {
        for (const size_t o : {size_t{kEvaporation}, size_t{kStorage}, size_t{kThroughfall}}) {
            if (layer.outputs[o].statistic) layer.outputs[o].statistic->Flush();
        }
    }
    for (int t = 1; t <= tracerCount; ++t) {
        TracerState& state = tracerStates[static_cast<size_t>(t)];
        if (state.statistic) state.statistic->Flush();
    }
}

void interzeptionsmodellklasse::DeleteModule()
{
    if (IsActive()) {
        for (Layer& layer : layers) {
            for (const size_t o : {size_t{kThroughfall}, size_t{kEvaporation}, size_t{kStorage}}) {
                Output3& out = layer.outputs[o];
                if (out.statistic) out.statistic->Release();
                out.statistic.reset();
                out.zones.clear();
                if (out.index > 0) FreeGrid(out.index);
                out.index = 0;
                FreeMatrix(out.grid);
            }
        }
        layers.clear();
        cellScratch.clear();
    }
    InterceptionContract::DeleteModule();
}
