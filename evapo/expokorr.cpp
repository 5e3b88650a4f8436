#include "evapo/expokorr.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <omp.h>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/parallel.h"
#include "frame/parallel_phases.h"
#include "frame/solar_kernels.h"
#include "gridio/statistic_grids.h"

namespace expokorr {

Method MethodOf(int number) noexcept
{
    switch (number) {
    case 1:
        return Method::Shadows;
    case 3:
        return Method::Plain;
    case 4:
        return Method::Temperature;
    default:
        return Method::ShadowsAndTemperature;
    }
}

bool TracesShadows(Method method) noexcept
{
    switch (method) {
    case Method::Shadows:
    case Method::ShadowsAndTemperature:
        return true;
    case Method::Plain:
    case Method::Temperature:
        return false;
    }
    return false;
}

bool CorrectsTemperature(Method method) noexcept
{
    switch (method) {
    case Method::ShadowsAndTemperature:
    case Method::Temperature:
        return true;
    case Method::Shadows:
    case Method::Plain:
        return false;
    }
    return false;
}

}  // namespace expokorr

namespace {

constexpr const char* kSourceName = "expokorr";
// The copy of the temperature is kept for the other modules, never written.
constexpr const char* kTemperatureNightFile = "$$temperature_night$$";
// Time steps above this many minutes keep the copy of the temperature.
constexpr double kNightCopyStepMinutes = 720.0;
// [W m-2] solar constant and clear-sky transmissivity at one air mass.
constexpr double kSolarConstant = 1367.0;
constexpr double kClearSkyTransmissivity = 0.86;
constexpr double kAirMassExponent = 0.9;

}  // namespace

expokorrklasse::expokorrklasse(const ModelSettings& common, const std::string& moduleName)
    : RadiationCorrectionContract(common.log, common.statisticsRegistry, common.statisticsRegistryCapacity, moduleName,
                                  common, 1, true)
{
    if (common.routingOnly && moduleSwitch != 0) {
        moduleSwitch = 0;
        CloseControlFile();
    }
    timeShift = common.timeShift;
    extents = ExtentsOrWholeRows(rowExtents, nrows, ncols, wholeRows);
    passRows.assign(static_cast<std::size_t>(nrows > 0 ? nrows : 0) + 1, RowExtent{1, static_cast<int32_t>(ncols)});
    hruInUse = common.hruList != nullptr && common.hruList->size() > 1;

    if (IsActive()) {
        if (log != nullptr) {
            *log << "file " << kSourceName << ", compiled at " << __DATE__ << ", " << __TIME__ << kEndEntry;
        }
        ReadParameters();
        CloseControlFile();
        BindGrids();
    }
    if (gridTable != nullptr) {
        if (const int regions = FindGrid(gridname::kMPIRegions, false); regions > 0) {
            bindings.regions = (*gridTable)[regions].data;
        }
    }
    if (IsActive() && hruInUse) FindUnitMembers(*common.hruList);
    if (gridTable != nullptr) {
        int index = FindGrid(inputname::kTemperature, false);
        if (index == 0) index = FindGrid(gridname::kTemperature14, false);
        if (index > 0) bindings.temperature = (*gridTable)[index].data;
    }

    if (IsActive()) {
        factor = AddGrid(parameters.factorFile, expokorr::kCorrectionFactorGrid, parameters.factorWriteCode);
        shadow = AddGrid(parameters.shadowFile, gridname::kShadow, parameters.shadowWriteCode);
        slopeRadiation = AddGrid(gridname::kIeffMax, gridname::kIeffMax, 0);
        if (expokorr::CorrectsTemperature(parameters.method) && bindings.temperature != nullptr) {
            correctedTemperature =
                AddGrid(parameters.temperatureFile, gridname::kCorrectedTemperature, parameters.temperatureWriteCode);
        }
        CarryBetweenComputedSteps();
    }
    if (timeStep > kNightCopyStepMinutes && bindings.temperature != nullptr) {
        temperatureNight = AddGrid(kTemperatureNightFile, gridname::kTemperatureNight, 0);
    }
}

void expokorrklasse::CarryBetweenComputedSteps()
{
    // Between its computed steps the module hands on the grids of the last
    // one; a continued run goes on with them and with the count of steps
    // since, which the factor's entry keeps. The first step is computed.
    (*gridTable)[factor.index].carriedCount = parameters.period;
    for (const OwnedGrid* grid : {&factor, &shadow, &slopeRadiation, &correctedTemperature}) {
        if (grid->index > 0) (*gridTable)[grid->index].carried = true;
    }
}

void expokorrklasse::ReadParameters()
{
    int method = 0;
    ReadChecked(method, "methode of correction for ", ValueDomain::WholeNumber());
    parameters.method = expokorr::MethodOf(method);
    ReadValue("%s", parameters.temperatureFile, "name of the TKORR-Grid for");
    ReadChecked(parameters.temperatureWriteCode, "Writegrid TKORR for ", ValueDomain::WholeNumber());
    ReadChecked(parameters.scaling, "scaling factor for Tkorr for ", ValueDomain::Finite());
    ReadValue("%s", parameters.factorFile, "name of the EXKORR-Grids for");
    ReadChecked(parameters.factorWriteCode, "Writegrid EXKORR for ", ValueDomain::WholeNumber());
    ReadValue("%s", parameters.shadowFile, "name of the SHAPE-Grid for");
    ReadChecked(parameters.shadowWriteCode, "Writegrid SHAPE for ", ValueDomain::WholeNumber());
    ReadChecked(parameters.period, "number if timesteps for ", ValueDomain::WholeNumber());
    ReadChecked(parameters.subSteps, "number of splittings for ", ValueDomain::WholeNumber());
    // Without a sub-step nothing would be summed and every factor would be
    // 0 without a word.
    if (parameters.subSteps < 1) {
        Fail(err::kControlValue, "number of splittings for ", moduleName, " must be 1 or more (read: ",
             parameters.subSteps, ")");
    }
}

void expokorrklasse::BindGrids()
{
    const auto required = [&](const char* name) { return (*gridTable)[RequireGrid(name)].data; };
    bindings.elevation = required(gridname::kElevationModel);
    bindings.aspect = required(gridname::kSlopeAspect);
    bindings.slope = required(gridname::kSlopeAngle);
    if (hruInUse) {
        bindings.units = required(gridname::kHydrologicResponseUnits);
        bindings.masterUnits = required(gridname::kMasterHydrologicResponseUnits);
    }
    if (const int index = FindGrid(gridname::kSunshineDuration, false); index > 0) {
        bindings.sunshine = (*gridTable)[index].data;
    }
}

OwnedGrid expokorrklasse::AddGrid(const std::string& fileName, const std::string& gridName, int writeCode)
{
    return OwnGrid({fileName, gridName, writeCode}, {.inside = 0.0, .outside = nodata, .mask = {.zones = zoneGrid}},
                   {.by = FreeEntryBy::FileName, .text = "no free grid left "});
}

void expokorrklasse::FindUnitMembers(const HruList& units)
{
    double* const* const regions = bindings.regions;
    double* const* const masters = bindings.masterUnits;
    double* const* const unitGrid = bindings.units;
    const double rank = processRank;
    const std::size_t count = units.size();
    ForRowExtents(1, nrows, extents, [&](int row, int firstColumn, int lastColumn) {
        for (int column = firstColumn; column <= lastColumn; ++column) {
            if (zoneGrid != nullptr && zoneGrid[row][column] == nodata) continue;
            if (regions != nullptr && regions[row][column] != rank) continue;
            if (masters[row][column] != nodata) continue;
            const double unit = unitGrid[row][column];
            // Entry 0 of the list is a placeholder, not a unit.
            if (!(unit >= 1.0) || unit >= static_cast<double>(count) ||
                units[static_cast<std::size_t>(unit)] == nullptr) {
                Fail(err::kInvalidHydrologicResponseUnit, "invalid hydrologic response unit ",
                     static_cast<long long>(unit), " at row ", row, ", column ", column, " in ", moduleName);
            }
            const HydrologicResponseUnit& master = *units[static_cast<std::size_t>(unit)];
            unitMembers.push_back({row, column, master.row, master.column});
        }
    });
}

void expokorrklasse::CopyToUnitMembers(std::initializer_list<double**> grids) const
{
    for (const UnitMember& m : unitMembers) {
        for (double** grid : grids) {
            if (grid != nullptr) grid[m.row][m.column] = grid[m.masterRow][m.masterColumn];
        }
    }
}

template <typename Body>
void expokorrklasse::ForModuleCells(Body&& body)
{
    double* const* const regions = bindings.regions;
    double* const* const masters = bindings.masterUnits;
    const double rank = processRank;
    const double gridNodata = nodata;
    ParallelDomainCells(1, nrows, extents, zoneGrid, gridNodata, [&](int row, int column) {
        if (regions != nullptr && regions[row][column] != rank) return;
        if (masters != nullptr && masters[row][column] == gridNodata) return;
        body(row, column);
    });
}

double** expokorrklasse::GetCorrectedRadiation() { return moduleSwitch == 1 ? factor.data : nullptr; }

void expokorrklasse::DoTimeStep(const ModelDate& date)
{
    if (temperatureNight.index > 0) {
        double** const copy = temperatureNight.data;
        double* const* const temperature = bindings.temperature;
        ForModuleCells([&](int row, int column) { copy[row][column] = temperature[row][column]; });
        CopyToUnitMembers({copy});
    }
    if (!IsActive()) return;
    double& stepsSinceComputed = (*gridTable)[factor.index].carriedCount;
    if (stepsSinceComputed < parameters.period) {
        stepsSinceComputed += 1.0;
        return;
    }
    stepsSinceComputed = 1.0;

    LogTimeStep(date.minute, date.hour, date.day, date.month, date.year);
    step = StepValues{};
    const int month = static_cast<int>(date.month);
    SunriseSunset(date.day, month, step.sunrise, step.sunset, latitude, longitude);
    step.sunrise = std::fmod(24.0 + step.sunrise, 24.0);
    step.sunset = std::fmod(24.0 + step.sunset, 24.0);
    double noonAzimuth = 0.0;
    SunPosition(date.day, month, noonAzimuth, step.noonElevation, latitude, longitude,
                (step.sunrise + step.sunset) / 2.0);

    // s sub-steps of length l centred on h = first + k l: the integer count
    // keeps a short sub-step from adding one after the step's end.
    const int subStepCount = parameters.subSteps;
    const double stepHours = timeStep / 60.0;
    const double length = stepHours / subStepCount;
    const double stepEnd = static_cast<double>(date.hour) + static_cast<double>(date.minute) / 60.0 + minToIntEndHours;
    const double firstMidpoint = stepEnd - (1.0 - 0.5 / subStepCount) * stepHours + timeShift;
    subStepSuns.resize(static_cast<std::size_t>(subStepCount));
    for (int k = 0; k < subStepCount; ++k) {
        subStepSuns[static_cast<std::size_t>(k)] = SunOfSubStep(date, firstMidpoint + k * length, length);
    }
    const int parts = PrepareTraceParts();
    // Allocated, not cleared: the team writes the angles in the pass, each
    // thread its own rows, so the lead does not touch the fresh pages alone.
    if (!slopeGeometry) {
        slopeGeometry = std::make_unique_for_overwrite<double[]>(
            kSlopeGeometryValues * (static_cast<std::size_t>(nrows) + 1) * (static_cast<std::size_t>(ncols) + 1));
    }

    // The cells go through their sub-steps in one pass unless the shadow
    // grid has an output that must see each sub-step's shadows. The one
    // pass follows the traces as the next phase of one team loop.
    const bool passPerSubStep = shadow.index > 0 && WritesStatisticGrids((*gridTable)[shadow.index]);
    if (passPerSubStep) {
        ParallelTasks(parts, LoopWork{static_cast<std::int64_t>(expokorr::ShadowMarkCount(nrows, ncols)) * parts},
                      [&](int part) { TracePartShadows(part); });
        for (int k = 0; k < subStepCount; ++k) {
            RunCellPass(k, k + 1);
            WriteStatisticGrids(shadow.index, 1, k < subStepCount - 1 ? 1 : 0);
        }
    } else {
        const std::int64_t work = static_cast<std::int64_t>(expokorr::ShadowMarkCount(nrows, ncols)) * parts +
                                  ExtentWork(1, nrows, extents, subStepCount).units;
        ParallelRowPhases(LoopWork{work}, [&](RowPhaseLoop& loop) {
            if (!traceTasks.Run(loop, parts, [&](int part) { TracePartShadows(part); })) return;
            RunCellPass(0, subStepCount, &loop);
        });
    }

    // The passes took the cells' angles if the step's sun added radiation.
    for (const SubStep& sub : subStepSuns) slopeGeometryKept = slopeGeometryKept || sub.sun.radiation != 0.0;

    CopyToUnitMembers({factor.data, slopeRadiation.data,
                       correctedTemperature.index > 0 ? correctedTemperature.data : nullptr});
    WriteStatisticGrids(factor.index, 1, 0);
    if (correctedTemperature.index > 0) WriteStatisticGrids(correctedTemperature.index, 1, 0);
}

expokorrklasse::SubStep expokorrklasse::SunOfSubStep(const ModelDate& date, double midpoint, double length)
{
    const expokorr::SubStepLight light =
        expokorr::SubStepLightOf(midpoint - length / 2.0, length, step.sunrise, step.sunset);
    SubStep sub;
    expokorr::SubStepSun& sun = sub.sun;
    sun.night = light.night;
    step.elevationRatio = 0.0;
    if (!light.night) {
        double azimuth = 0.0;
        SunPosition(date.day, static_cast<int>(date.month), azimuth, sub.elevation, latitude, longitude,
                    midpoint + light.beforeSunrise - light.nightFraction * length / 2.0);
        sun.zenith = solar::kPi / 2.0 - sub.elevation;
        sun.capCosine = std::cos(sun.zenith);
        expokorr::SetZenithTerms(sun);
        if (sub.elevation > expokorr::kMinimumSunElevation) {
            sun.azimuth = azimuth;
            sun.radiation = kSolarConstant * length * light.dayFraction *
                            std::pow(kClearSkyTransmissivity, kAirMassExponent / std::cos(sun.zenith));
            step.horizontalSum += sun.radiation * std::cos(sun.zenith);
            // A midday sun at or below the horizon gives no weight.
            const double ratio = step.noonElevation != 0.0 ? sub.elevation / step.noonElevation : -1.0;
            step.elevationRatio = ratio >= 0.0 ? std::sqrt(ratio) : 0.0;
        }
    }
    // Night leaves the shadows of the sub-step at 0.
    sub.traced = expokorr::TracesShadows(parameters.method) && !light.night && !hruInUse && processRank == 0 &&
                 zoneGrid != nullptr;
    return sub;
}

// Each traced sub-step's shadows into marks of their own, in parts of its
// rays, all parts side by side: a trace is serial (later rays overwrite
// earlier ones), but rays mark only their own lines, so the parts are
// independent, and laid over in ray order they leave the whole trace's
// marks. The parts, about one per thread in all, change no bit.
int expokorrklasse::PrepareTraceParts()
{
    traceParts.clear();
    int traced = 0;
    for (const SubStep& sub : subStepSuns) traced += sub.traced ? 1 : 0;
    if (traced == 0) return 0;
    const int threads = std::max(omp_get_max_threads(), omp_get_num_threads());
    const int rays = expokorr::ShadowRayCount(nrows, ncols);
    const int partsPerTrace = std::max(1, std::min(rays, (threads + traced - 1) / traced));
    for (std::size_t k = 0; k < subStepSuns.size(); ++k) {
        SubStep& sub = subStepSuns[k];
        if (!sub.traced) continue;
        sub.firstPart = static_cast<int>(traceParts.size());
        sub.parts = partsPerTrace;
        for (int p = 0; p < partsPerTrace; ++p) {
            traceParts.push_back({static_cast<int>(k), static_cast<int>(std::int64_t{rays} * p / partsPerTrace),
                                  static_cast<int>(std::int64_t{rays} * (p + 1) / partsPerTrace)});
        }
    }
    // The marks are allocated, not cleared: each part fills its own on the
    // thread that traces it, so the lead does not spend the first sunrise
    // touching a megabyte of fresh pages while the team waits.
    const std::size_t markCount = expokorr::ShadowMarkCount(nrows, ncols);
    if (markCount != shadowMarkCount) {
        shadowMarks.clear();
        shadowMarkCount = markCount;
    }
    while (shadowMarks.size() < traceParts.size()) {
        shadowMarks.push_back(std::make_unique_for_overwrite<std::int8_t[]>(markCount));
    }
    partMarks.resize(traceParts.size());
    for (std::size_t p = 0; p < traceParts.size(); ++p) partMarks[p] = shadowMarks[p].get();
    const int count = static_cast<int>(traceParts.size());
    traceTasks.Reserve(count);
    return count;
}

void expokorrklasse::TracePartShadows(int part)
{
    const TracePart& trace = traceParts[static_cast<std::size_t>(part)];
    const SubStep& sub = subStepSuns[static_cast<std::size_t>(trace.subStep)];
    const expokorr::ShadowTraceGrids grids{shadow.data, bindings.elevation, zoneGrid, nrows, ncols, cellsize, nodata};
    expokorr::TraceShadowMarks(grids, sub.sun.azimuth, sub.elevation, shadowMarks[static_cast<std::size_t>(part)].get(),
                               trace.firstRay, trace.endRay);
}

namespace {

// A cell's angles from its aspect and slope [deg], kept in `kept`
// (kSlopeGeometryValues values: the aspect and slope they were taken from,
// then the angles): taken afresh when `take` or when the cell's terrain is
// no longer the one they were taken from (a slope or aspect grid read again
// with a period), else as kept.
expokorr::SlopeGeometry KeptSlopeGeometry(double* kept, bool take, double aspectDeg, double slopeDeg) noexcept
{
    const auto same = [](double a, double b) {
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
    };
    if (!take && same(kept[0], aspectDeg) && same(kept[1], slopeDeg)) return {kept[2], kept[3], kept[4]};
    const expokorr::SlopeGeometry geometry = expokorr::SlopeGeometryOf(aspectDeg, slopeDeg);
    kept[0] = aspectDeg;
    kept[1] = slopeDeg;
    kept[2] = geometry.aspect;
    kept[3] = geometry.slopeCosine;
    kept[4] = geometry.slopeSine;
    return geometry;
}

}  // namespace

// The marks of sub-steps first..last-1 over the shadows of columns
// from..to of a row, each cell taking them in sub-step and part order.
void expokorrklasse::MarkColumns(int row, int first, int last, int from, int to)
{
    double* const shade = shadow.data[row];
    const std::size_t rowStart = static_cast<std::size_t>(row) * (static_cast<std::size_t>(ncols) + 1);
    for (int k = first; k < last; ++k) {
        const SubStep& sub = subStepSuns[static_cast<std::size_t>(k)];
        for (int p = 0; p < sub.parts; ++p) {
            const std::int8_t* const marks = partMarks[static_cast<std::size_t>(sub.firstPart + p)];
            for (int column = from; column <= to; ++column) {
                const std::int8_t mark = marks[rowStart + static_cast<std::size_t>(column)];
                if (mark != expokorr::kNoShadowMark) shade[column] = mark;
            }
        }
    }
}

// Sub-steps first..last-1 of every cell, in sub-step order: the first one
// starts the sums (0) and the corrected temperature (the temperature, nodata
// on the other cells of the rows); each resets the shadows, lays its trace
// over them and adds the radiation of the lit cells (night and a sun too low
// add nothing); the last one turns the sums into the factor and corrects
// the temperature. Each cell's values go through the same operations in the
// same order as in a pass per stage, so the pass count changes no bit.
void expokorrklasse::RunCellPass(int first, int last, RowPhaseLoop* phases)
{
    const int subStepCount = static_cast<int>(subStepSuns.size());
    const bool starts = first == 0;
    const bool finishes = last == subStepCount;
    double** const shade = shadow.data;
    double** const sums = factor.data;
    double** const ieff = slopeRadiation.data;
    double** const corrected = correctedTemperature.index > 0 ? correctedTemperature.data : nullptr;
    double* const* const temperature = bindings.temperature;
    double* const* const sunshine = bindings.sunshine;
    double* const* const aspect = bindings.aspect;
    double* const* const slope = bindings.slope;
    double* const* const regions = bindings.regions;
    double* const* const masters = bindings.masterUnits;
    double* const* const zones = zoneGrid;
    const double rank = processRank;
    const double gridNodata = nodata;
    // With a trace the first process resets every domain cell but the
    // response units' members; otherwise the module's cells.
    const bool resetDomain = expokorr::TracesShadows(parameters.method) && processRank == 0;
    const double horizontal = step.horizontalSum;
    const double scaling = parameters.scaling;
    // The elevation weight only when the step is one sub-step.
    const double weight = parameters.subSteps == 1 ? step.elevationRatio : 1.0;
    const std::size_t stride = static_cast<std::size_t>(ncols) + 1;
    const SubStep* const subs = subStepSuns.data();
    // The marks of part p of sub-step k's trace (p below subs[k].parts).
    const std::int8_t* const* const marksOfParts = partMarks.data();
    const auto marksOf = [&](int k, int p) { return marksOfParts[subs[k].firstPart + p]; };
    const int lastColumnOfGrid = ncols;
    bool adds = false;
    for (int k = first; k < last; ++k) adds = adds || subs[k].sun.radiation != 0.0;
    // The terrain seldom changes in a run: the cells' angles are taken in
    // the first pass that needs them and kept for the later ones, each
    // cell's taken again where its slope or aspect has changed (the room is
    // made and the flag set by the caller, outside the team).
    const bool takeGeometry = adds && !slopeGeometryKept;
    double* const keptGeometry = slopeGeometry.get();
    const auto passRow = [&](int row) {
        const std::size_t rowStart = static_cast<std::size_t>(row) * stride;
        const RowExtent extent = extents[row];
        // A ray may reach cells beside the domain columns; they keep its mark.
        if (extent.lastColumn < extent.firstColumn) {
            MarkColumns(row, first, last, 1, lastColumnOfGrid);
        } else {
            MarkColumns(row, first, last, 1, std::min(extent.firstColumn - 1, lastColumnOfGrid));
            MarkColumns(row, first, last, std::max(extent.lastColumn + 1, 1), lastColumnOfGrid);
        }
        for (int column = extent.firstColumn; column <= extent.lastColumn; ++column) {
            const bool domain = zones == nullptr || zones[row][column] != gridNodata;
            const bool master = masters == nullptr || masters[row][column] != gridNodata;
            const bool own = domain && master && (regions == nullptr || regions[row][column] == rank);
            if (starts) {
                if (own) {
                    sums[row][column] = 0.0;
                    ieff[row][column] = 0.0;
                }
                if (corrected != nullptr) corrected[row][column] = own ? temperature[row][column] : gridNodata;
            }
            // The cell's angles, taken from its terrain at the first step
            // that adds radiation and kept, for the sub-steps that add it.
            expokorr::SlopeGeometry geometry;
            bool overcast = false;
            if (own && adds) {
                geometry = KeptSlopeGeometry(keptGeometry + kSlopeGeometryValues * (rowStart + static_cast<std::size_t>(column)),
                                             takeGeometry, aspect[row][column], slope[row][column]);
                overcast = sunshine != nullptr && sunshine[row][column] < expokorr::kOvercastSunshine;
            }
            // The sum goes through the sub-steps in a register as well.
            double sum = own ? sums[row][column] : 0.0;
            // The shadow value goes through its sub-steps in a register and
            // is stored once, if it was set at all.
            const bool resets = resetDomain ? domain && master : own;
            double cellShade = shade[row][column];
            bool shadeSet = false;
            for (int k = first; k < last; ++k) {
                if (resets) {
                    cellShade = 0.0;
                    shadeSet = true;
                }
                for (int p = 0; p < subs[k].parts; ++p) {
                    const std::int8_t mark = marksOf(k, p)[rowStart + static_cast<std::size_t>(column)];
                    if (mark != expokorr::kNoShadowMark) {
                        cellShade = mark;
                        shadeSet = true;
                    }
                }
                const expokorr::SubStepSun& sun = subs[k].sun;
                if (own && sun.radiation != 0.0) sum += expokorr::SlopeRadiation(sun, geometry, cellShade, overcast);
            }
            if (shadeSet) shade[row][column] = cellShade;
            if (own && !finishes) sums[row][column] = sum;
            if (finishes && own) {
                ieff[row][column] = sum;
                const double f = expokorr::CorrectionFactor(sum, horizontal);
                sums[row][column] = f;
                if (corrected != nullptr && temperature != nullptr) {
                    const double w = sunshine != nullptr ? sunshine[row][column] : expokorr::kDefaultSunshine;
                    corrected[row][column] =
                        expokorr::CorrectedTemperature(temperature[row][column], f, horizontal, scaling, w, weight);
                }
            }
        }
    };
    if (phases == nullptr) {
        ParallelRows(1, nrows, ExtentWork(1, nrows, extents, last - first), passRow);
        return;
    }
    // Every row, those without domain cells too: they take the rays' marks.
    // The phases' last loop: the lead goes on once the last row is done.
    phases->Last(1, nrows, passRows.data(), [&](int row, int /*first*/, int /*last*/) { passRow(row); });
}

void expokorrklasse::DeleteModule()
{
    ReleaseOwnGrids();
    factor = shadow = slopeRadiation = correctedTemperature = temperatureNight = OwnedGrid{};
    slopeGeometry.reset();
    slopeGeometryKept = false;
    bindings = Bindings{};
    RadiationCorrectionContract::DeleteModule();
}
