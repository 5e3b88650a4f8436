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
// date. The day lookups of the land-use table read the results.
//
// Everything here runs on the main thread between the sub-models' parallel
// loops, serially in row order.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/string_helpers.h"
#include "gridio/grid_formats.h"
#include "settings/defltuzr.h"
#include "settings/landuse_grids_kernels.h"
#include "settings/phenology_kernels.h"

namespace {

constexpr int kMethodDynamic1 = 3;  // "DynamicPhenology_1": sigmoid forcing to F*
constexpr int kMethodDynamic2 = 4;  // "DynamicPhenology_2": chilling lowers the forcing needed
constexpr int kMethodDynamic3 = 5;  // "DynamicPhenology_3": fix points reached by degree days
constexpr int kMethodDynamic4 = 6;  // "DynamicPhenology_4": start and leaf fall
constexpr int kColdDaysForLeafFall = 5;
constexpr int kDaysInMovingMean = 7;

bool IsDynamic(int method) { return method >= kMethodDynamic1 && method <= kMethodDynamic4; }
bool HasStartDay(int method)
{
    return method == kMethodDynamic1 || method == kMethodDynamic2 || method == kMethodDynamic4;
}
bool HasFixPointStack(int method) { return method == kMethodDynamic3 || method == kMethodDynamic4; }

// The current phase of a cell's fix points on day t: 1 when t lies on or
// before level 1 or level 1 is not reached; otherwise the first level from 2
// that lies on or after t or is not reached, and n (the last level before
// the cell's nodata levels) when there is none.
int CurrentPhase(const double* q, int n, double t)
{
    if (n < 1) return 1;
    if (t <= q[1] || q[1] <= 0.0) return 1;
    for (int i = 2; i <= n; ++i) {
        if (q[i] >= t || q[i] <= 0.0) return i;
    }
    return n;
}

// The forcing moves of methods 3 and 6: the phase found begins today and
// the next fix point keeps its distance from the start; levels beyond the
// cell's n are left alone.
void MoveFixPointsToStart(double* q, const LanduseTableEntry& e, int t, int k)
{
    if (k < 1 || k > e.n) return;
    q[k] = t;
    if (k + 1 <= e.n) q[k + 1] = t + e.JulDays[static_cast<size_t>(k + 1)];
}

// After a reset in the autumn (a reset day after the dormancy's end) the
// season is over until January 1: warm days then must not start another
// one whose fix points would fall into the next year.
bool ResetUntilNewYear(const LanduseTableEntry& e, int t)
{
    return e.JDReset_TStart > e.DP1_t1_dorm && t > e.JDReset_TStart;
}

void ResetFixPointsToDates(double* q, const LanduseTableEntry& e)
{
    for (int i = 1; i <= e.n; ++i) q[i] = e.JulDays[static_cast<size_t>(i)];
}

}  // namespace

// ------------------------------------------------------------ start-up

void defaultini::PreparePhenologyEntries(int startDayOfYear)
{
    for (size_t k = 1; k < landuseTable.size(); ++k) {
        LanduseTableEntry& e = landuseTable[k];
        landuseGrids.largestFixPointCount = std::max(landuseGrids.largestFixPointCount, e.n);
        if (IsDynamic(e.method)) landuseGrids.phenology = true;
        if (HasFixPointStack(e.method)) landuseGrids.fixPointStacks = true;
        if (!HasStartDay(e.method)) continue;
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

    const bool existed = FindGridWithData(gridname::kTemperatureMOVAVG7) > 0;
    g.temperatureMovAvg7Index = FindOrRegisterLanduseGrid(gridname::kTemperatureMOVAVG7);
    GridEntry& entry = table[g.temperatureMovAvg7Index];
    g.temperatureMovAvg7 = entry.data;
    if (entry.stack != nullptr && entry.levelCount >= kDaysInMovingMean) {
        g.movAvg7Levels = entry.stack;
        return;
    }
    g.stacks.push_back(Matrix3D(1, nrows, 0, ncols, kDaysInMovingMean, nrows));
    g.movAvg7Levels = g.stacks.back().planes();
    const LanduseDomain inDomain = ProcessDomain();
    for (int row = 1; row <= nrows; ++row) {
        for (int column = 1; column <= ncols; ++column) {
            const double value = inDomain(row, column) ? 0.0 : nodata;
            for (int level = 0; level <= kDaysInMovingMean; ++level) g.movAvg7Levels[row][column][level] = value;
            if (!existed) g.temperatureMovAvg7[row][column] = value;
        }
    }
    if (!existed) {
        entry.stack = g.movAvg7Levels;
        entry.levelCount = kDaysInMovingMean;
        entry.writeMode = table[g.temperatureAvgIndex].writeMode;
    }
}

void defaultini::RegisterPhenologyGrids(int layer)
{
    GridTable& table = Table();
    LanduseLayerGridSet& set = landuseGrids.layers[static_cast<size_t>(layer) - 1];
    double*** targets[4] = {&set.sumOfForcingUnits, &set.phenoStart, &set.sumOfChillingUnits, &set.fStar};
    const char* names[4] = {gridname::kSumOfForcingUnits, gridname::kPhenoStart, gridname::kSumOfChillingUnits,
                            gridname::kFStarForcingThreshold};
    for (size_t k = 0; k < 4; ++k) *targets[k] = table[FindOrRegisterLanduseGrid(Numbered(names[k], layer))].data;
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
        return;
    }
    const int index = table.FirstFreeByFileName();
    if (index == 0) Fail(err::kNoFreeGrid, "no free grid found in memory (at position ", kMaxGridIndex, ")\n");
    landuseGrids.stacks.push_back(Matrix3D(1, nrows, 0, ncols, nmax, nrows));
    set.multipleStartTimes = landuseGrids.stacks.back().planes();
    // Output code 0: the stack is written once, at the end of the run.
    RegisterGrid(index, name, nullptr, set.multipleStartTimes, nmax, name, 0, 1, nrows);
    set.multipleStartTimesIndex = index;
    landuseGrids.made.push_back(index);
    ++standardGridCount;
    // Filled for the start date by FillPhenologyAtStart.
    for (int row = 1; row <= nrows; ++row) {
        for (int column = 0; column <= ncols; ++column) {
            for (int level = 0; level <= nmax; ++level) set.multipleStartTimes[row][column][level] = 0.0;
        }
    }
}

void defaultini::InstallPhenologyReferences()
{
    for (size_t k = 1; k < landuseTable.size(); ++k) {
        LanduseTableEntry& e = landuseTable[k];
        if (!IsDynamic(e.method)) continue;
        e.phenology.assign(landuseGrids.layers.size(), {});
        for (size_t l = 0; l < landuseGrids.layers.size(); ++l) {
            const LanduseLayerGridSet& set = landuseGrids.layers[l];
            e.phenology[l].phenoStart = set.phenoStart;
            e.phenology[l].sumOfForcingUnits = set.sumOfForcingUnits;
            e.phenology[l].multipleStartTimes = HasFixPointStack(e.method) ? set.multipleStartTimes : nullptr;
        }
    }
}

void defaultini::FillPhenologyAtStart(int layer, int startDayOfYear)
{
    LanduseLayerGridSet& g = landuseGrids.layers[static_cast<size_t>(layer) - 1];
    const double* const* codes = landuse.layers[static_cast<size_t>(layer)];
    const LanduseDomain inDomain = ProcessDomain();
    const int nmax = landuseGrids.largestFixPointCount;
    // Only a stack made in this run is filled; one read back keeps its days.
    const bool fillStack = g.multipleStartTimes != nullptr && g.multipleStartTimesIndex > 0 &&
                           std::find(landuseGrids.made.begin(), landuseGrids.made.end(), g.multipleStartTimesIndex) !=
                               landuseGrids.made.end();
    for (int row = 1; row <= nrows; ++row) {
        for (int column = 1; column <= ncols; ++column) {
            const size_t entry = inDomain(row, column) ? EntryOf(codes[row][column], landuseTable.size()) : 0;
            double* q = g.multipleStartTimes != nullptr ? g.multipleStartTimes[row][column] : nullptr;
            if (fillStack) q[0] = 0.0;
            if (entry == 0) {
                if (fillStack) {
                    for (int level = 1; level <= nmax; ++level) q[level] = nodata;
                }
                continue;
            }
            LanduseTableEntry& e = landuseTable[entry];
            if (HasStartDay(e.method)) {
                if (g.sumOfForcingUnits[row][column] < 0.0) g.sumOfForcingUnits[row][column] = 0.0;
                if (g.phenoStart[row][column] < 0.0) g.phenoStart[row][column] = e.defaultStartDay;
                // A chilling state given (or a new grid's 0) means the
                // dormancy is under way: the entry's own forcing applies.
                if (g.sumOfChillingUnits[row][column] < 0.0) {
                    g.sumOfChillingUnits[row][column] = 0.0;
                } else {
                    e.forcing = false;
                }
                if (g.fStar[row][column] < 0.0) g.fStar[row][column] = e.Fstar;
            }
            if (!fillStack) continue;
            if (!HasFixPointStack(e.method)) {
                // A land use without fix points of its own has none here.
                for (int level = 1; level <= nmax; ++level) q[level] = nodata;
                continue;
            }
            const double z = elevationMatrix[row][column];
            for (int i = 1; i <= e.n; ++i) {
                const size_t at = static_cast<size_t>(i);
                const bool byForcing = e.method == kMethodDynamic3 && e.ForcingThreshold[at] >= 0.0;
                if (byForcing && e.JulDays[at] > startDayOfYear) {
                    q[i] = -1.0;  // reached later by forcing
                    continue;
                }
                q[i] = e.JulDays[at] + std::trunc((z - 400.0) * e.AltDep[at]);
                // A phase reached before the start began at its threshold.
                if (e.method == kMethodDynamic3 && e.ForcingThreshold[at] > 0.0) q[0] = e.ForcingThreshold[at];
            }
            for (int level = e.n + 1; level <= nmax; ++level) q[level] = nodata;
        }
    }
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
    landuseGrids.inputsBound = true;
}

void defaultini::AccumulateDailyTemperature()
{
    // The mean of the steps since the last day's end, whatever their
    // length: weighting by step length / 1440 would give a day's sum when
    // evapotranspiration is off and a short first day too little.
    const int k = ++landuseGrids.callsToday;
    double** avg = landuseGrids.temperatureAvg;
    const double* const* temperature = landuseGrids.temperature;
    const LanduseDomain inDomain = ProcessDomain();
    for (int row = 1; row <= nrows; ++row) {
        for (int column = 1; column <= ncols; ++column) {
            if (inDomain(row, column)) avg[row][column] = RunningMean(avg[row][column], temperature[row][column], k);
        }
    }
}

void defaultini::UpdateSevenDayMean()
{
    LanduseParameterGrids& g = landuseGrids;
    g.daysInMean = std::min(g.daysInMean + 1, kDaysInMovingMean);
    const LanduseDomain inDomain = ProcessDomain();
    for (int row = 1; row <= nrows; ++row) {
        for (int column = 1; column <= ncols; ++column) {
            if (!inDomain(row, column)) continue;
            double* levels = g.movAvg7Levels[row][column];
            for (int level = kDaysInMovingMean; level >= 2; --level) levels[level] = levels[level - 1];
            levels[1] = g.temperatureAvg[row][column];
            double sum = 0.0;
            for (int level = 1; level <= kDaysInMovingMean; ++level) sum += levels[level];
            g.temperatureMovAvg7[row][column] = sum / g.daysInMean;
        }
    }
    WriteStatisticGrids(g.temperatureMovAvg7Index);
}

void defaultini::StartNextDay()
{
    landuseGrids.callsToday = 0;
    double** avg = landuseGrids.temperatureAvg;
    const LanduseDomain inDomain = ProcessDomain();
    for (int row = 1; row <= nrows; ++row) {
        for (int column = 1; column <= ncols; ++column) {
            if (inDomain(row, column)) avg[row][column] = 0.0;
        }
    }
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
        if ((e.method == kMethodDynamic2 && t == e.DP2_t0_dorm) || (e.method == kMethodDynamic4 && t == e.DP4_t0_dorm)) {
            e.forcing = false;
        }
    }
    const LanduseDomain inDomain = ProcessDomain();
    for (int row = 1; row <= nrows; ++row) {
        for (int column = 1; column <= ncols; ++column) {
            if (!inDomain(row, column)) continue;
            const double temperature = g.temperatureAvg[row][column];  // [deg C] the day's mean
            double& leafFall = g.startDayOfLeaveFall[row][column];
            for (int layer = 1; layer <= layerCount; ++layer) {
                LanduseLayerGridSet& s = g.layers[static_cast<size_t>(layer) - 1];
                const size_t entry =
                    EntryOf(landuse.layers[static_cast<size_t>(layer)][row][column], landuseTable.size());
                if (entry == 0) continue;
                const LanduseTableEntry& e = landuseTable[entry];
                if (!IsDynamic(e.method)) continue;
                const double h = g.meanTheta != nullptr ? WaterStress(g.meanTheta[row][column], e.HReduDry) : 0.0;
                double& sum = s.sumOfForcingUnits[row][column];
                double& start = s.phenoStart[row][column];
                double& chilling = s.sumOfChillingUnits[row][column];
                double& fStar = s.fStar[row][column];
                double* q = s.multipleStartTimes != nullptr && HasFixPointStack(e.method)
                                ? s.multipleStartTimes[row][column]
                                : nullptr;

                if (e.method == kMethodDynamic1 || (e.forcing && HasStartDay(e.method))) {
                    if (start < 0.0 && t >= e.DP1_t1_dorm && !ResetUntilNewYear(e, t)) {
                        sum += StressedForcing(SigmoidForcing(temperature, e.DP1_T_Bf), e.StressFactorDynPhen, h);
                        if (sum > e.Fstar) {
                            start = t;
                            if (e.method == kMethodDynamic4 && q != nullptr) {
                                MoveFixPointsToStart(q, e, t, CurrentPhase(q, e.n, t));
                            }
                        }
                    }
                    if (t == e.JDReset_TStart) {
                        sum = 0.0;
                        start = -1.0;
                        leafFall = 0.0;
                        if (q != nullptr) ResetFixPointsToDates(q, e);
                    }
                    continue;
                }

                switch (e.method) {
                case kMethodDynamic2:
                    if (start < 0.0 && t >= e.DP2_t1_dorm) {
                        sum += StressedForcing(SigmoidForcing(temperature, e.DP2_T_Bf), e.StressFactorDynPhen, h);
                        if (sum > fStar) start = t;
                    }
                    if (t >= e.DP2_t0_dorm || t < e.DP2_t1_dorm) {
                        chilling += ChillingUnits(temperature, e.DP2_Offset_1, e.DP2_T_Bc, e.DP2_Offset_2);
                    }
                    if (t == e.JDReset_TStart) {
                        sum = 0.0;
                        start = -1.0;
                    }
                    if (t + 1 == e.DP2_t0_dorm) chilling = 0.0;
                    if (t + 1 == e.DP2_t1_dorm) fStar = e.DP2_Par_a * std::exp(e.DP2_Par_b * chilling);
                    break;
                case kMethodDynamic3: {
                    if (q == nullptr) break;
                    const int k = CurrentPhase(q, e.n, t);
                    const size_t at = static_cast<size_t>(k);
                    const bool inside = k >= 1 && k <= e.n;
                    // A phase not reached by its latest date begins then.
                    if (inside && e.JulDays[at] <= t && e.ForcingThreshold[at] > 0.0) {
                        q[k] = e.JulDays[at];
                        q[0] = e.ForcingThreshold[at];
                    }
                    sum += StressedForcing(LinearForcing(temperature, e.DP1_T_Bf), e.StressFactorDynPhen, h);
                    if (inside && q[k] < 0.0 && sum >= e.ForcingThreshold[at]) {
                        q[k] = t;
                        q[0] = e.ForcingThreshold[at];
                    }
                    if (t == 1) {
                        sum = 0.0;
                        q[0] = 0.0;
                        for (int i = 1; i <= e.n; ++i) {
                            const size_t j = static_cast<size_t>(i);
                            q[i] = e.ForcingThreshold[j] < 0.0 || e.JulDays[j] < 2 ? e.JulDays[j] : -1.0;
                        }
                    }
                    break;
                }
                case kMethodDynamic4: {
                    if (start < 0.0 && t >= e.DP4_t1_dorm) {
                        const int k = q != nullptr ? CurrentPhase(q, e.n, t) : 0;
                        const double f = temperature >= e.DP4_T1 ? temperature - e.DP4_T1 : 0.0;
                        sum += StressedForcing(f, e.StressFactorDynPhen, h);
                        if (sum > fStar) {
                            start = t;
                            if (q != nullptr) MoveFixPointsToStart(q, e, t, k);
                        }
                    }
                    if ((t >= e.DP4_t0_dorm || start < 0.0) && temperature <= e.DP4_T0) chilling += 1.0;
                    if (t == e.JDReset_TStart) {
                        sum = 0.0;
                        start = -1.0;
                        leafFall = 0.0;
                        if (q != nullptr) ResetFixPointsToDates(q, e);
                    }
                    if (t + 1 == e.DP4_t0_dorm) chilling = 0.0;
                    if (t + 1 >= e.DP4_t1_dorm && start < 0.0) {
                        fStar = chilling > 0.0 ? e.DP4_Par_a + e.DP4_Par_b * std::log(chilling) : e.DP4_Par_a;
                    }
                    if (t >= e.DP4_t_xs1 && leafFall <= 0.0 && start > 0.0) {
                        double& coldDays = g.movAvg7Levels[row][column][0];
                        coldDays = g.temperatureMovAvg7[row][column] < e.DP4_T_xylstop ? coldDays + 1.0 : 0.0;
                        const int sp = e.DP4_SPSLF;
                        const bool fixPoint = sp >= 1 && sp <= e.n;
                        const bool begins = sp > e.n || coldDays >= kColdDaysForLeafFall ||
                                            (fixPoint && t >= e.JulDays[static_cast<size_t>(sp)]);
                        if (begins) {
                            if (fixPoint && q != nullptr) {
                                // The phase after leaf fall keeps its length.
                                if (sp + 1 <= e.n) q[sp + 1] = t + (q[sp + 1] - q[sp]);
                                q[sp] = t;
                                for (int i = 1; i < sp; ++i) {
                                    if (q[i] > t || q[i] < 0.0 || q[i] < q[i - 1]) q[i] = t - 1;
                                }
                            }
                            leafFall = t;
                        }
                    }
                    break;
                }
                default:
                    break;
                }
            }
        }
    }
}

// ------------------------------------------------------------ orvanvco64

void defaultini::UpdateLanduseParameterGridsWithSoilState(const ModelDate& date, int intervalMinutes,
                                                          double** soilStorageOld, double** saturatedSoilPartition,
                                                          double** inactiveFieldCapacity,
                                                          double** inactiveSoilMoisture)
{
    (void)intervalMinutes;  // the INFO line shows whole hours only
    const int layerCount = static_cast<int>(landuseGrids.layers.size());
    const bool layers = layerCount > 0;
    const bool phenology = layers && landuseGrids.phenology;
    const bool soil = soilStorageOld != nullptr && saturatedSoilPartition != nullptr &&
                      inactiveFieldCapacity != nullptr && inactiveSoilMoisture != nullptr;
    if (phenology) {
        // No water stress in orvanvco64.
        BindPhenologyInputs(false);
        AccumulateDailyTemperature();
    }
    if (ClosesDay(date, GetHourShift())) {
        const int interval = output.outputInterval;
        if (!omp_in_parallel() && interval > 0 && 24 % interval == 0) {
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

            // Per cell the deepest root zone before the update and its
            // layer (the first on ties), whose new depth rescales the soil.
            const size_t cells = static_cast<size_t>(nrows + 1) * static_cast<size_t>(ncols + 1);
            std::vector<double> deepest(cells, 0.0);
            std::vector<int> tracked(cells, 0);
            const LanduseDomain inDomain{zoneMatrix, nullptr, 0.0, nodata};
            for (int row = 1; row <= nrows; ++row) {
                for (int column = 1; column <= ncols; ++column) {
                    const size_t at = static_cast<size_t>(row) * static_cast<size_t>(ncols + 1) + column;
                    for (int layer = 1; layer <= layerCount; ++layer) {
                        const double depth = landuseGrids.layers[static_cast<size_t>(layer) - 1].rootDepth[row][column];
                        if (tracked[at] == 0 || depth > deepest[at]) {
                            deepest[at] = depth;
                            tracked[at] = layer;
                        }
                    }
                }
            }
            const LookupDay day{static_cast<int>(date.day), static_cast<int>(date.month), static_cast<int>(date.year)};
            for (int layer = 1; layer <= layerCount; ++layer) UpdateLanduseLayerForDay(layer, day, dayOfYear, true);

            double** available = landuseGrids.availableSoilMoisture;
            double** storage = landuseGrids.soilStorage;
            for (int row = 1; row <= nrows; ++row) {
                for (int column = 1; column <= ncols; ++column) {
                    if (!inDomain(row, column)) continue;
                    const size_t at = static_cast<size_t>(row) * static_cast<size_t>(ncols + 1) + column;
                    const double p = available[row][column];  // [mm]
                    const double d = deepest[at];             // [m]
                    const double newDepth =
                        landuseGrids.layers[static_cast<size_t>(tracked[at]) - 1].rootDepth[row][column];
                    if (!(p > 0.0) || !(d > 0.0) || newDepth == nodata) continue;
                    const double q = p * newDepth / d;  // [mm] capacity of the new root zone
                    if (!(q > 0.0)) continue;
                    RootZoneStorages c{storage[row][column], inactiveFieldCapacity[row][column],
                                       inactiveSoilMoisture[row][column], saturatedSoilPartition[row][column]};
                    RedistributeRootZone(c, p, q);
                    storage[row][column] = c.b;
                    inactiveFieldCapacity[row][column] = c.a;
                    inactiveSoilMoisture[row][column] = c.r;
                    saturatedSoilPartition[row][column] = c.s;
                    soilStorageOld[row][column] = c.b;
                    available[row][column] = q;
                }
            }
        }
        if (phenology) StartNextDay();
        MarkBalanceVegetationDays(dayOfYear);
    }
    if (layers) CountVegetationDuration();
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
    double** cells = grid.rows();
    for (int row = 1; row <= nrows; ++row) {
        for (int column = 1; column <= ncols; ++column) {
            cells[row][column] = zoneMatrix[row][column] != nodata ? defaultValue : nodata;
        }
    }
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
        if (landuseGrids.temperatureMovAvg7Index > 0) {
            GridEntry& e = (*gridTable)[landuseGrids.temperatureMovAvg7Index];
            if (e.stack == landuseGrids.movAvg7Levels) e.stack = nullptr;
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
