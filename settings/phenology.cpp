// defaultini: dynamic phenology on the land-use layer grids, and the land-use
// update of orvanvco64 that moves soil water with the root depth
// (settings/landuse_grids.h).
//
// For land uses of the methods "DynamicPhenology_1" to "DynamicPhenology_4"
// (methods 3 to 6) the season does not start on a calendar day: once a day
// the day's mean temperature of every cell adds forcing units (sigmoid for
// methods 3 and 4, degree days for 5 and 6), chilling during dormancy lowers
// the forcing the start needs (methods 4 and 6), and a threshold crossing
// moves the cell's start day (Pheno_start) or its own fix-point days (the
// stack MultipleStartTimes, methods 5 and 6). Method 6 also starts leaf
// fall after five days whose seven-day mean is cold, or on a fix point's
// date. The day lookups of the land-use table read the results. The rules
// of one cell are the kernels of settings/phenology_kernels.h, one per
// method; this file gathers their inputs from the grids and stores the
// results.
//
// Everything here runs on the main thread between the sub-models' parallel
// loops, serially in row order.
//
// A continued run goes on with every state of the phenology as the former
// part left it (gridio/carried_state.h): the layers' grids and fix-point
// stacks, the day's running mean, the seven days and the cold-day count,
// the leaf-fall day, and three counters on the carried count of the day
// grids. The start-up's defaults then apply to a new run only.

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/parallel.h"
#include "frame/state_file.h"
#include "frame/string_helpers.h"
#include "gridio/carried_state.h"
#include "gridio/grid_formats.h"
#include "settings/defltuzr.h"
#include "settings/landuse_grids_kernels.h"
#include "settings/phenology_kernels.h"

namespace {

constexpr int kDaysInMovingMean = 7;
// The state grids of a layer, numbered by the layer.
const char* const kLayerStateNames[4] = {gridname::kSumOfForcingUnits, gridname::kPhenoStart,
                                         gridname::kSumOfChillingUnits, gridname::kFStarForcingThreshold};

// The phenology state of a cell's layer in its grids.
PhenologyCell LayerStateOf(const LanduseLayerGridSet& s, int row, int column)
{
    PhenologyCell cell;
    cell.forcing = s.sumOfForcingUnits[row][column];
    cell.start = s.phenoStart[row][column];
    cell.chilling = s.sumOfChillingUnits[row][column];
    cell.fStar = s.fStar[row][column];
    return cell;
}

void StoreLayerState(const PhenologyCell& cell, LanduseLayerGridSet& s, int row, int column)
{
    s.sumOfForcingUnits[row][column] = cell.forcing;
    s.phenoStart[row][column] = cell.start;
    s.sumOfChillingUnits[row][column] = cell.chilling;
    s.fStar[row][column] = cell.fStar;
}

// The counters ride on the carried count of the day grids: the steps in
// today's mean on TemperatureAVG, the days in the seven-day mean on
// TemperatureMOVAVG7 and, on StartDayOfLeaveFall, 1 + the bits of the
// entries with a start day whose sigmoid forcing still applies (bit i for
// the i-th such entry in table order). A double holds 52 such bits
// exactly; land-use tables stay far below that.
constexpr int kCarriedForcingFlags = 52;

bool WithStartDay(const LanduseParameterGrids& g, size_t k)
{
    return g.methods[k].has_value() && HasStartDay(*g.methods[k]);
}

void KeepCounters(const LanduseParameterGrids& g, const std::vector<LanduseTableEntry>& entries, GridTable& table)
{
    table[g.temperatureAvgIndex].carriedCount = g.callsToday;
    table[g.movAvg7LevelsIndex].carriedCount = g.daysInMean;
    double flags = 1.0;
    double bit = 1.0;
    int counted = 0;
    for (size_t k = 1; k < entries.size() && counted < kCarriedForcingFlags; ++k) {
        if (!WithStartDay(g, k)) continue;
        if (entries[k].forcing) flags += bit;
        bit *= 2.0;
        ++counted;
    }
    table[g.startDayOfLeaveFallIndex].carriedCount = flags;
}

// The carried grids and stacks of the phenology, read from a continued
// run's carried_state.bin before the start-up fills the day's parameters
// from them; true when the file holds every one (an older file without
// them: the start-up's values).
bool ReadCarriedGrids(const std::optional<std::string>& stateDirectory, const LanduseParameterGrids& g,
                      GridTable& table, int nrows, int ncols)
{
    if (!stateDirectory.has_value()) return false;
    std::vector<int> indices{g.temperatureAvgIndex, g.startDayOfLeaveFallIndex, g.movAvg7LevelsIndex};
    for (size_t l = 0; l < g.layers.size(); ++l) {
        for (const char* name : kLayerStateNames) {
            indices.push_back(table.FindByGridName(Numbered(name, static_cast<int>(l) + 1)));
        }
        if (g.layers[l].multipleStartTimesIndex > 0) indices.push_back(g.layers[l].multipleStartTimesIndex);
    }
    const std::string path = statefile::ReadPath(stateDirectory, carriedstate::kFileName);
    const std::vector<int> read = carriedstate::ReadEntries(path, table, nrows, ncols, indices);
    return read.size() == indices.size();
}

// What a carried counter holds that no run writes.
struct CounterFault {
    const std::string* grid = nullptr;  // null: the counters fit
    double value = 0.0;
    const char* expected = "";
};

// The counters KeepCounters left, as a continued run reads them (a new run
// reads its own start values back).
CounterFault TakeCounters(LanduseParameterGrids& g, std::vector<LanduseTableEntry>& entries, const GridTable& table)
{
    const auto whole = [](double x, double highest) { return x >= 0.0 && x <= highest && x == std::floor(x); };
    const double calls = table[g.temperatureAvgIndex].carriedCount;
    const double days = table[g.movAvg7LevelsIndex].carriedCount;
    const double marks = table[g.startDayOfLeaveFallIndex].carriedCount;
    const auto name = [&](int index) { return &*table[index].gridName; };
    if (!whole(calls, 1e9)) return {name(g.temperatureAvgIndex), calls, "a whole count of steps 0 or more"};
    if (!whole(days, kDaysInMovingMean)) return {name(g.movAvg7LevelsIndex), days, "a whole count of days 0 to 7"};
    if (!whole(marks - 1.0, 4503599627370495.0)) {
        return {name(g.startDayOfLeaveFallIndex), marks, "whole forcing marks from 1 to 2^52"};
    }
    double flags = marks - 1.0;
    g.callsToday = static_cast<int>(calls);
    g.daysInMean = static_cast<int>(days);
    int counted = 0;
    for (size_t k = 1; k < entries.size() && counted < kCarriedForcingFlags; ++k) {
        if (!WithStartDay(g, k)) continue;
        entries[k].forcing = std::fmod(flags, 2.0) == 1.0;
        flags = std::floor(flags / 2.0);
        ++counted;
    }
    return {};
}

}  // namespace

// ------------------------------------------------------------ start-up

void defaultini::PreparePhenologyEntries(int startDayOfYear)
{
    std::vector<std::optional<DynamicPhenology>>& methods = landuseGrids.methods;
    methods.assign(landuseTable.size(), std::nullopt);
    for (size_t k = 1; k < landuseTable.size(); ++k) {
        LanduseTableEntry& e = landuseTable[k];
        landuseGrids.largestFixPointCount = std::max(landuseGrids.largestFixPointCount, e.n);
        methods[k] = DynamicPhenologyOf(e.method);
        if (!methods[k]) continue;
        landuseGrids.phenology = true;
        if (HasFixPointStack(*methods[k])) landuseGrids.fixPointStacks = true;
        if (!HasStartDay(*methods[k])) continue;
        e.forcing = true;
        e.defaultStartDay = -1;
        // A run that starts after the latest start day has missed the
        // forcing: the season counts as begun so that the next fix point
        // falls on that latest day.
        if (startDayOfYear > e.maxStartJDforDP1 && e.dynamicFixPointIndex >= 1 && e.dynamicFixPointIndex < e.n) {
            e.defaultStartDay = e.maxStartJDforDP1 - e.JulDays[static_cast<size_t>(e.dynamicFixPointIndex + 1)];
        }
    }
    for (size_t k = 1; k < landuseTable.size(); ++k) landuseTable[k].largestFixPointCount = landuseGrids.largestFixPointCount;
}

void defaultini::RegisterDailyTemperatureGrids()
{
    GridTable& table = Table();
    LanduseParameterGrids& g = landuseGrids;
    g.temperatureAvgIndex = FindOrRegisterLanduseGrid(gridname::kTemperatureAVG);
    g.temperatureAvg = table[g.temperatureAvgIndex].data;
    g.startDayOfLeaveFallIndex = FindOrRegisterLanduseGrid(gridname::kStartDayOfLeaveFall);
    g.startDayOfLeaveFall = table[g.startDayOfLeaveFallIndex].data;
    // The day's mean so far and the leaf-fall day go on in a continued run.
    table[g.temperatureAvgIndex].carried = true;
    table[g.startDayOfLeaveFallIndex].carried = true;

    const bool existed = FindGridWithData(gridname::kTemperatureMOVAVG7) > 0;
    g.temperatureMovAvg7Index = FindOrRegisterLanduseGrid(gridname::kTemperatureMOVAVG7);
    GridEntry& entry = table[g.temperatureMovAvg7Index];
    g.temperatureMovAvg7 = entry.data;
    g.movAvg7LevelsIndex = g.temperatureMovAvg7Index;
    if (entry.stack != nullptr && entry.levelCount >= kDaysInMovingMean) {
        g.movAvg7Levels = entry.stack;
        entry.carried = true;
        return;
    }
    g.stacks.push_back(Matrix3D(1, nrows, 0, ncols, kDaysInMovingMean, nrows));
    g.movAvg7Levels = g.stacks.back().planes();
    const LanduseDomain inDomain = ProcessDomain();
    FillDomainLevels(g.movAvg7Levels, nrows, ncols, 0, kDaysInMovingMean, 0.0, nodata, inDomain);
    if (!existed) FillDomain(g.temperatureMovAvg7, nrows, ncols, 0.0, nodata, inDomain);
    if (!existed) {
        entry.stack = g.movAvg7Levels;
        entry.levelCount = kDaysInMovingMean;
        entry.writeMode = table[g.temperatureAvgIndex].writeMode;
        // The seven days and the cold-day count (level 0) go on.
        entry.carried = true;
        return;
    }
    // A plain grid keeps the mean as the control file asks; the seven days
    // and the cold-day count go on in an entry of their own.
    const int index = table.FirstFreeByFileName();
    if (index == 0) Fail(err::kNoFreeGrid, "no free grid found in memory (at position ", kMaxGridIndex, ")\n");
    if (gridMatrices.size() < kGridTableEntries) gridMatrices.resize(kGridTableEntries);
    Grid2D& beside = gridMatrices[static_cast<size_t>(index)];
    beside = matrix(1, nrows, 0, ncols, nrows);
    const char* name = gridname::kTemperatureMOVAVG7Days;
    RegisterGrid(index, name, beside.rows(), g.movAvg7Levels, kDaysInMovingMean, name, 0, 1, nrows);
    table[index].carried = true;
    g.movAvg7LevelsIndex = index;
    landuseGrids.made.push_back(index);
    ++standardGridCount;
}

void defaultini::RegisterPhenologyGrids(int layer)
{
    GridTable& table = Table();
    LanduseLayerGridSet& set = landuseGrids.layers[static_cast<size_t>(layer) - 1];
    double*** targets[4] = {&set.sumOfForcingUnits, &set.phenoStart, &set.sumOfChillingUnits, &set.fStar};
    for (size_t k = 0; k < 4; ++k) {
        const int index = FindOrRegisterLanduseGrid(Numbered(kLayerStateNames[k], layer));
        *targets[k] = table[index].data;
        // Carried as the former part left them: a value below 0 read back
        // is state, not a request for the start-up's default.
        table[index].carried = true;
    }
    if (!landuseGrids.fixPointStacks) return;

    const int nmax = landuseGrids.largestFixPointCount;
    const std::string name = Numbered(gridname::kMultipleStartTimes, layer);
    if (const int found = table.FindByGridName(name); found > 0) {
        // Read back from an earlier run: used as it is.
        const GridEntry& e = table[found];
        if (e.stack == nullptr || e.levelCount != nmax) {
            Fail(err::kPhenologyStackLevels, "grid ", name, " exists but is no stack of ", nmax + 1, " levels");
        }
        set.multipleStartTimes = e.stack;
        set.multipleStartTimesIndex = found;
        table[found].carried = true;
        return;
    }
    const int index = table.FirstFreeByFileName();
    if (index == 0) Fail(err::kNoFreeGrid, "no free grid found in memory (at position ", kMaxGridIndex, ")\n");
    landuseGrids.stacks.push_back(Matrix3D(1, nrows, 0, ncols, nmax, nrows));
    set.multipleStartTimes = landuseGrids.stacks.back().planes();
    // A grid beside the stack, as beside one read from a file: an entry
    // without data would end every later look-up by name (the interpolated
    // weather the evapotranspiration needs) before the grids after it.
    if (gridMatrices.size() < kGridTableEntries) gridMatrices.resize(kGridTableEntries);
    Grid2D& beside = gridMatrices[static_cast<size_t>(index)];
    beside = matrix(1, nrows, 0, ncols, nrows);
    // Output code 0: the stack is written once, at the end of the run.
    RegisterGrid(index, name, beside.rows(), set.multipleStartTimes, nmax, name, 0, 1, nrows);
    set.multipleStartTimesIndex = index;
    table[index].carried = true;
    landuseGrids.made.push_back(index);
    ++standardGridCount;
    // A new stack holds 0 everywhere; FillPhenologyAtStart fills it for the
    // start date.
}

void defaultini::InstallPhenologyReferences()
{
    for (size_t k = 1; k < landuseTable.size(); ++k) {
        const std::optional<DynamicPhenology> method = landuseGrids.methods[k];
        if (!method) continue;
        LanduseTableEntry& e = landuseTable[k];
        e.phenology.assign(landuseGrids.layers.size(), {});
        for (size_t l = 0; l < landuseGrids.layers.size(); ++l) {
            const LanduseLayerGridSet& set = landuseGrids.layers[l];
            e.phenology[l].phenoStart = set.phenoStart;
            e.phenology[l].sumOfForcingUnits = set.sumOfForcingUnits;
            e.phenology[l].multipleStartTimes = HasFixPointStack(*method) ? set.multipleStartTimes : nullptr;
        }
    }
}

void defaultini::FillPhenologyAtStart(int layer, int startDayOfYear)
{
    // A continued run fills the day's parameters from the phenology the
    // former part left and keeps it as written: no start values.
    if (layer == 1) {
        int withStartDay = 0;
        for (size_t k = 1; k < landuseTable.size(); ++k) withStartDay += WithStartDay(landuseGrids, k) ? 1 : 0;
        if (withStartDay > kCarriedForcingFlags && (initialStateDirectory.has_value() || output.WriteCarriedState)) {
            Fail(err::kTableEntry, "error in control file ", controlFileName, ", [landuse_table]: ", withStartDay,
                 " entries of DynamicPhenology_1, _2 or _4; a run that carries its state (WriteCarriedState, ",
                 "InitialStateDirectory) carries the forcing of ", kCarriedForcingFlags, " at most");
        }
        landuseGrids.stateCarried = ReadCarriedGrids(initialStateDirectory, landuseGrids, Table(), nrows, ncols);
    }
    if (landuseGrids.stateCarried) return;
    LanduseLayerGridSet& g = landuseGrids.layers[static_cast<size_t>(layer) - 1];
    const double* const* codes = landuse.layers[static_cast<size_t>(layer)];
    const LanduseDomain inDomain = ProcessDomain();
    const int nmax = landuseGrids.largestFixPointCount;
    // Only a stack made in this run is filled; one read back keeps its days.
    const bool fillStack = g.multipleStartTimes != nullptr && g.multipleStartTimesIndex > 0 &&
                           std::find(landuseGrids.made.begin(), landuseGrids.made.end(), g.multipleStartTimesIndex) !=
                               landuseGrids.made.end();
    ForGridCells(nrows, ncols, [&](int row, int column) {
        const size_t entry = inDomain(row, column) ? EntryOf(codes[row][column], landuseTable.size()) : 0;
        double* q = g.multipleStartTimes != nullptr ? g.multipleStartTimes[row][column] : nullptr;
        if (fillStack) q[0] = 0.0;
        // A cell without a dynamic land use has no fix points of its own.
        const std::optional<DynamicPhenology> method = entry > 0 ? landuseGrids.methods[entry] : std::nullopt;
        int levelsGiven = 0;
        if (method) {
            LanduseTableEntry& e = landuseTable[entry];
            if (HasStartDay(*method)) {
                PhenologyCell cell = LayerStateOf(g, row, column);
                if (StartDayStateAtStart(e, cell)) e.forcing = false;
                StoreLayerState(cell, g, row, column);
            }
            if (fillStack && HasFixPointStack(*method)) {
                FixPointsAtStart(e, *method, startDayOfYear, elevationMatrix[row][column], q);
                levelsGiven = e.n;
            }
        }
        if (!fillStack) return;
        for (int level = levelsGiven + 1; level <= nmax; ++level) q[level] = nodata;
    });
    KeepCounters(landuseGrids, landuseTable, Table());
}


// ------------------------------------------------------------ every step

void defaultini::BindPhenologyInputs(bool withStress)
{
    if (landuseGrids.inputsBound) return;
    const int index = FindGridWithData(inputname::kTemperature);
    if (index == 0) {
        Fail(err::kGridRequired, "could not find grid with label \"", inputname::kTemperature, "\". \n",
             "This grid must be present (either by interpolating ",
             "or by reading or as standard grid) for using dynamic phenology");
    }
    landuseGrids.temperature = Table()[index].data;
    if (withStress) {
        const int theta = FindGridWithData(gridname::kMeanThetaInRootZone);
        landuseGrids.meanTheta = theta > 0 ? Table()[theta].data : nullptr;
    }
    // The counters of a continued run are the former part's (read into the
    // carried counts after the modules were built).
    LanduseParameterGrids& g = landuseGrids;
    if (const CounterFault fault = TakeCounters(g, landuseTable, Table()); fault.grid != nullptr) {
        Fail(err::kGridFormat, "error reading ", statefile::ReadPath(initialStateDirectory, carriedstate::kFileName),
             ": grid ", *fault.grid, " carries ", fault.value, "; it must be ", fault.expected);
    }
    if (g.daysInMean > 0) {
        ForMaskedCells(nrows, ncols, ProcessDomain(), [&](int row, int column) {
            g.temperatureMovAvg7[row][column] = SevenDayMean(g.movAvg7Levels[row][column], g.daysInMean);
        });
    }
    g.inputsBound = true;
}

void defaultini::AccumulateDailyTemperature()
{
    // The mean of the steps since the last day's end, whatever their
    // length: weighting by step length / 1440 would give a day's sum when
    // evapotranspiration is off and a short first day too little.
    const int k = ++landuseGrids.callsToday;
    double** avg = landuseGrids.temperatureAvg;
    const double* const* temperature = landuseGrids.temperature;
    ForMaskedCells(nrows, ncols, ProcessDomain(), [&](int row, int column) {
        avg[row][column] = RunningMean(avg[row][column], temperature[row][column], k);
    });
    KeepCounters(landuseGrids, landuseTable, Table());
}

void defaultini::UpdateSevenDayMean()
{
    LanduseParameterGrids& g = landuseGrids;
    g.daysInMean = std::min(g.daysInMean + 1, kDaysInMovingMean);
    ForMaskedCells(nrows, ncols, ProcessDomain(), [&](int row, int column) {
        g.temperatureMovAvg7[row][column] =
            PushDayIntoSevenDayMean(g.movAvg7Levels[row][column], g.temperatureAvg[row][column], g.daysInMean);
    });
    KeepCounters(g, landuseTable, Table());
    WriteStatisticGrids(g.temperatureMovAvg7Index);
}

void defaultini::StartNextDay()
{
    landuseGrids.callsToday = 0;
    double** avg = landuseGrids.temperatureAvg;
    ForMaskedCells(nrows, ncols, ProcessDomain(), [&](int row, int column) { avg[row][column] = 0.0; });
    KeepCounters(landuseGrids, landuseTable, Table());
}

void defaultini::DynamicPhenologyStep(int t, int layerCount)
{
    LanduseParameterGrids& g = landuseGrids;
    if (!g.phenology || g.temperatureAvg == nullptr) return;
    layerCount = std::min(layerCount, static_cast<int>(g.layers.size()));
    // The day the dormancy begins returns methods 4 and 6 to their own
    // forcing.
    for (size_t k = 1; k < landuseTable.size(); ++k) {
        LanduseTableEntry& e = landuseTable[k];
        const std::optional<DynamicPhenology> method = g.methods[k];
        if ((method == DynamicPhenology::Chilling && t == e.DP2_t0_dorm) ||
            (method == DynamicPhenology::StartAndLeafFall && t == e.DP4_t0_dorm)) {
            e.forcing = false;
        }
    }
    ForMaskedCells(nrows, ncols, ProcessDomain(), [&](int row, int column) {
        for (int layer = 1; layer <= layerCount; ++layer) PhenologyOfLayerCell(t, layer, row, column);
    });
    KeepCounters(g, landuseTable, Table());
}

void defaultini::PhenologyOfLayerCell(int t, int layer, int row, int column)
{
    LanduseParameterGrids& g = landuseGrids;
    const size_t entry = EntryOf(landuse.layers[static_cast<size_t>(layer)][row][column], landuseTable.size());
    const std::optional<DynamicPhenology> method = entry > 0 ? g.methods[entry] : std::nullopt;
    if (!method) return;
    const LanduseTableEntry& e = landuseTable[entry];
    LanduseLayerGridSet& s = g.layers[static_cast<size_t>(layer) - 1];
    PhenologyCell cell = LayerStateOf(s, row, column);
    cell.temperature = g.temperatureAvg[row][column];
    cell.stress = g.meanTheta != nullptr ? WaterStress(g.meanTheta[row][column], e.HReduDry) : 0.0;
    cell.leafFall = g.startDayOfLeaveFall[row][column];
    const bool leafFall = *method == DynamicPhenology::StartAndLeafFall;
    if (leafFall) {
        cell.movingMean = g.temperatureMovAvg7[row][column];
        cell.coldDays = g.movAvg7Levels[row][column][0];
    }
    if (s.multipleStartTimes != nullptr && HasFixPointStack(*method)) cell.fixPoints = s.multipleStartTimes[row][column];
    PhenologyDay(*method, e, t, cell);
    StoreLayerState(cell, s, row, column);
    g.startDayOfLeaveFall[row][column] = cell.leafFall;
    if (leafFall) g.movAvg7Levels[row][column][0] = cell.coldDays;
}

// ------------------------------------------------------------ orvanvco64

void defaultini::UpdateLanduseParameterGridsWithSoilState(const ModelDate& date, int intervalMinutes,
                                                          double** soilStorageOld, double** saturatedSoilPartition,
                                                          double** inactiveFieldCapacity,
                                                          double** inactiveSoilMoisture, double** rootZoneFill)
{
    (void)intervalMinutes;  // the INFO line shows whole hours only
    const int layerCount = static_cast<int>(landuseGrids.layers.size());
    const bool layers = layerCount > 0;
    const bool phenology = layers && landuseGrids.phenology;
    const bool soil = soilStorageOld != nullptr && saturatedSoilPartition != nullptr &&
                      inactiveFieldCapacity != nullptr && inactiveSoilMoisture != nullptr && rootZoneFill != nullptr;
    if (phenology) {
        // No water stress in orvanvco64.
        BindPhenologyInputs(false);
        AccumulateDailyTemperature();
    }
    if (ClosesDay(date, GetHourShift())) {
        const int interval = output.outputInterval;
        if (!InParallelWork() && interval > 0 && 24 % interval == 0) {
            std::string text = ActualParametersText({date.year, date.month, date.day, date.hour, 0}, 60);
            if (interval == 1) text.erase(text.find(". h ") + 3);
            *log << "INFO: " << text << kEndEntry;
        }
        const int dayOfYear = LanduseTableEntry::DayOfYear(static_cast<int>(date.day), static_cast<int>(date.month),
                                                           static_cast<int>(date.year));
        if (phenology) UpdateSevenDayMean();
        if (layers && soil) {
            GridTable& table = Table();
            if (landuseGrids.soilStorage == nullptr) {
                landuseGrids.soilStorage = table[RequireGrid(gridname::kSoilStorage)].data;
            }
            if (landuseGrids.availableSoilMoisture == nullptr) {
                landuseGrids.availableSoilMoisture = table[RequireGrid(gridname::kAvailableSoilMoisture)].data;
            }
            landuseGrids.lastUpdate = date;
            if (phenology) DynamicPhenologyStep(dayOfYear, layerCount);
            const LookupDay day{static_cast<int>(date.day), static_cast<int>(date.month), static_cast<int>(date.year)};
            UpdateLayersWithSoilState(day, dayOfYear, soilStorageOld, saturatedSoilPartition, inactiveFieldCapacity,
                                      inactiveSoilMoisture, rootZoneFill);
        }
        if (phenology) StartNextDay();
        MarkBalanceVegetationDays(dayOfYear);
    }
    if (layers) CountVegetationDuration();
}

void defaultini::UpdateLayersWithSoilState(const LookupDay& day, int dayOfYear, double** soilStorageOld,
                                           double** saturatedSoilPartition, double** inactiveFieldCapacity,
                                           double** inactiveSoilMoisture, double** rootZoneFill)
{
    const int layerCount = static_cast<int>(landuseGrids.layers.size());
    // Per cell the deepest root zone before the update and its layer (the
    // first on ties), whose new depth rescales the soil.
    const size_t cells = static_cast<size_t>(nrows + 1) * static_cast<size_t>(ncols + 1);
    std::vector<double> deepest(cells, 0.0);
    std::vector<int> tracked(cells, 0);
    const auto cellAt = [&](int row, int column) {
        return static_cast<size_t>(row) * static_cast<size_t>(ncols + 1) + column;
    };
    ForGridCells(nrows, ncols, [&](int row, int column) {
        const size_t at = cellAt(row, column);
        for (int layer = 1; layer <= layerCount; ++layer) {
            const double depth = landuseGrids.layers[static_cast<size_t>(layer) - 1].rootDepth[row][column];
            if (tracked[at] == 0 || depth > deepest[at]) {
                deepest[at] = depth;
                tracked[at] = layer;
            }
        }
    });
    for (int layer = 1; layer <= layerCount; ++layer) UpdateLanduseLayerForDay(layer, day, dayOfYear, true);

    double** available = landuseGrids.availableSoilMoisture;
    double** storage = landuseGrids.soilStorage;
    ForMaskedCells(nrows, ncols, ZoneCells{zoneMatrix, nodata}, [&](int row, int column) {
        const size_t at = cellAt(row, column);
        const double p = available[row][column];  // [mm]
        const double d = deepest[at];             // [m]
        const double newDepth = landuseGrids.layers[static_cast<size_t>(tracked[at]) - 1].rootDepth[row][column];
        if (!(p > 0.0) || !(d > 0.0) || newDepth == nodata) return;
        const double q = p * newDepth / d;  // [mm] capacity of the new root zone
        if (!(q > 0.0)) return;
        RootZoneStorages c{storage[row][column], inactiveFieldCapacity[row][column], inactiveSoilMoisture[row][column],
                           saturatedSoilPartition[row][column]};
        // What the roots take beyond both storages the soil model takes from
        // its saturated zone.
        rootZoneFill[row][column] += RedistributeRootZone(c, p, q);
        storage[row][column] = c.b;
        inactiveFieldCapacity[row][column] = c.a;
        inactiveSoilMoisture[row][column] = c.r;
        saturatedSoilPartition[row][column] = c.s;
        soilStorageOld[row][column] = c.b;
        available[row][column] = q;
    });
}

// ------------------------------------------------------------ end of run

void defaultini::WritePhenologyStacks()
{
    if (gridTable == nullptr) return;
    const int levels = landuseGrids.largestFixPointCount;
    for (const LanduseLayerGridSet& set : landuseGrids.layers) {
        if (set.multipleStartTimes == nullptr || set.multipleStartTimesIndex <= 0) continue;
        // Named after the grid, also when it was read from a file, so that
        // run after run writes the same "MultipleStartTimes<l>_End".
        const std::string name =
            (*gridTable)[set.multipleStartTimesIndex].gridName.value_or(FileNameOf(set.multipleStartTimesIndex)) +
            "_End";
        WriteStack(name, set.multipleStartTimes, levels, output.WriteAsciiGrids ? 1 : 0,
                   output.WriteDoubleGrids ? 1 : 0, output.WriteNetcdfGrids ? 1 : 0);
    }
}

bool defaultini::IsPhenologyStackName(std::string_view gridName)
{
    const std::string_view base = gridname::kMultipleStartTimes;
    if (gridName.size() <= base.size() || gridName.substr(0, base.size()) != base) return false;
    return std::all_of(gridName.begin() + static_cast<std::ptrdiff_t>(base.size()), gridName.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

bool defaultini::ReadPhenologyStack(int index, const std::string& fileName, double defaultValue)
{
    std::string path = fileName;
    PrependDirectory(initialStateDirectory, path);
    {
        // A plain grid is read as one; the phenology then finds no stack
        // of its levels and says so.
        std::ifstream in(path, std::ios::binary);
        const GridFileForm form = in.is_open() ? RecogniseGridForm(in) : GridFileForm::Unrecognised;
        if (form == GridFileForm::AsciiGrid || form == GridFileForm::Gif) return false;
    }
    GridEntry& e = Table()[index];
    Stack3D& stack = readStacks.emplace_back();
    const int levels = ReadStack(fileName, stack, 1);
    if (gridMatrices.size() < kGridTableEntries) gridMatrices.resize(kGridTableEntries);
    Grid2D& grid = gridMatrices[static_cast<size_t>(index)];
    grid = matrix(1, nrows, 0, ncols, nrows);
    FillDomain(grid.rows(), nrows, ncols, defaultValue, nodata, ZoneCells{zoneMatrix, nodata});
    RegisterGrid(index, fileName, grid.rows(), stack.planes(), levels, e.gridName.value_or(std::string{}),
                 WriteCodeOf(index), 1, nrows);
    gridInputs.push_back({e.gridName.value_or(std::string{}), path});
    return true;
}

void defaultini::ReleasePhenologyStacks()
{
    if (gridTable != nullptr) {
        for (const LanduseLayerGridSet& set : landuseGrids.layers) {
            if (set.multipleStartTimesIndex > 0) (*gridTable)[set.multipleStartTimesIndex].stack = nullptr;
        }
        for (const int index : {landuseGrids.temperatureMovAvg7Index, landuseGrids.movAvg7LevelsIndex}) {
            GridEntry& e = (*gridTable)[index];
            if (index > 0 && e.stack == landuseGrids.movAvg7Levels) e.stack = nullptr;
        }
    }
    for (Stack3D& stack : landuseGrids.stacks) FreeMatrix3D(stack);
    landuseGrids.stacks.clear();
    // The stacks read as standard or variable grids.
    if (gridTable != nullptr) {
        for (int index = 1; index < kGridTableEntries; ++index) {
            GridEntry& e = (*gridTable)[index];
            for (const Stack3D& stack : readStacks) {
                if (e.stack != nullptr && e.stack == stack.planes()) e.stack = nullptr;
            }
        }
    }
    for (Stack3D& stack : readStacks) FreeMatrix3D(stack);
    readStacks.clear();
}
