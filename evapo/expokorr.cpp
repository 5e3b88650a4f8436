#include "evapo/expokorr.h"

#include <cmath>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/parallel.h"
#include "frame/solar_kernels.h"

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
    ReadValue("%d", method, "methode of correction for ");
    parameters.method = expokorr::MethodOf(method);
    ReadValue("%s", parameters.temperatureFile, "name of the TKORR-Grid for");
    ReadValue("%d", parameters.temperatureWriteCode, "Writegrid TKORR for ");
    ReadValue("%lf", parameters.scaling, "scaling factor for Tkorr for ");
    ReadValue("%s", parameters.factorFile, "name of the EXKORR-Grids for");
    ReadValue("%d", parameters.factorWriteCode, "Writegrid EXKORR for ");
    ReadValue("%s", parameters.shadowFile, "name of the SHAPE-Grid for");
    ReadValue("%d", parameters.shadowWriteCode, "Writegrid SHAPE for ");
    ReadValue("%d", parameters.period, "number if timesteps for ");
    ReadValue("%d", parameters.subSteps, "number of splittings for ");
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

    // The sums start from 0, the corrected temperature from the temperature
    // (nodata on the other cells of the rows).
    {
        double** const sums = factor.data;
        double** const ieff = slopeRadiation.data;
        double** const corrected = correctedTemperature.index > 0 ? correctedTemperature.data : nullptr;
        double* const* const temperature = bindings.temperature;
        double* const* const regions = bindings.regions;
        double* const* const masters = bindings.masterUnits;
        double* const* const zones = zoneGrid;
        const double rank = processRank;
        const double gridNodata = nodata;
        ParallelRowExtents(1, nrows, extents, [&](int row, int firstColumn, int lastColumn) {
            for (int column = firstColumn; column <= lastColumn; ++column) {
                const bool own = (zones == nullptr || zones[row][column] != gridNodata) &&
                                 (regions == nullptr || regions[row][column] == rank) &&
                                 (masters == nullptr || masters[row][column] != gridNodata);
                if (own) {
                    sums[row][column] = 0.0;
                    ieff[row][column] = 0.0;
                }
                if (corrected != nullptr) corrected[row][column] = own ? temperature[row][column] : gridNodata;
            }
        });
    }

    // s sub-steps of length l centred on h = first + k l: the integer count
    // keeps a short sub-step from adding one after the step's end.
    const int subStepCount = parameters.subSteps;
    const double stepHours = timeStep / 60.0;
    const double length = stepHours / subStepCount;
    const double stepEnd = static_cast<double>(date.hour) + static_cast<double>(date.minute) / 60.0 + minToIntEndHours;
    const double firstMidpoint = stepEnd - (1.0 - 0.5 / subStepCount) * stepHours + timeShift;
    for (int k = 0; k < subStepCount; ++k) {
        RunSubStep(date, firstMidpoint + k * length, length, k < subStepCount - 1);
    }

    FinishStep();
    CopyToUnitMembers({factor.data, slopeRadiation.data,
                       correctedTemperature.index > 0 ? correctedTemperature.data : nullptr});
    WriteStatisticGrids(factor.index, 1, 0);
    if (correctedTemperature.index > 0) WriteStatisticGrids(correctedTemperature.index, 1, 0);
}

void expokorrklasse::RunSubStep(const ModelDate& date, double midpoint, double length, bool moreFollow)
{
    const expokorr::SubStepLight light =
        expokorr::SubStepLightOf(midpoint - length / 2.0, length, step.sunrise, step.sunset);
    expokorr::SubStepSun sun;
    sun.night = light.night;
    double elevation = 0.0;  // [rad]
    step.elevationRatio = 0.0;
    if (!light.night) {
        double azimuth = 0.0;
        SunPosition(date.day, static_cast<int>(date.month), azimuth, elevation, latitude, longitude,
                    midpoint + light.beforeSunrise - light.nightFraction * length / 2.0);
        sun.zenith = solar::kPi / 2.0 - elevation;
        sun.capCosine = std::cos(sun.zenith);
        if (elevation > expokorr::kMinimumSunElevation) {
            sun.azimuth = azimuth;
            sun.radiation = kSolarConstant * length * light.dayFraction *
                            std::pow(kClearSkyTransmissivity, kAirMassExponent / std::cos(sun.zenith));
            step.horizontalSum += sun.radiation * std::cos(sun.zenith);
            // A midday sun at or below the horizon gives no weight.
            const double ratio = step.noonElevation != 0.0 ? elevation / step.noonElevation : -1.0;
            step.elevationRatio = ratio >= 0.0 ? std::sqrt(ratio) : 0.0;
        }
    }

    // The shadows of this sub-step only, then the radiation of the lit
    // cells; night and a sun too low add nothing.
    double** const shade = shadow.data;
    double** const sums = factor.data;
    double* const* const aspect = bindings.aspect;
    double* const* const slope = bindings.slope;
    double* const* const sunshine = bindings.sunshine;
    const bool adds = sun.radiation != 0.0;
    const auto addRadiation = [&](int row, int column) {
        const bool overcast = sunshine != nullptr && sunshine[row][column] < expokorr::kOvercastSunshine;
        sums[row][column] +=
            expokorr::SlopeRadiation(sun, aspect[row][column], slope[row][column], shade[row][column], overcast);
    };
    if (!expokorr::TracesShadows(parameters.method)) {
        // Without a trace the reset and the sum are one pass.
        ForModuleCells([&](int row, int column) {
            shade[row][column] = 0.0;
            if (adds) addRadiation(row, column);
        });
    } else {
        if (processRank == 0) {
            double* const* const masters = bindings.masterUnits;
            const double gridNodata = nodata;
            ParallelDomainCells(1, nrows, extents, zoneGrid, gridNodata, [&](int row, int column) {
                if (masters != nullptr && masters[row][column] == gridNodata) return;
                shade[row][column] = 0.0;
            });
        } else {
            ForModuleCells([&](int row, int column) { shade[row][column] = 0.0; });
        }
        // The trace stays on this thread: later rays overwrite earlier ones.
        if (!light.night && !hruInUse && processRank == 0 && zoneGrid != nullptr) {
            const expokorr::ShadowTraceGrids grids{shade, bindings.elevation, zoneGrid, nrows, ncols, cellsize,
                                                   nodata};
            expokorr::TraceShadows(grids, sun.azimuth, elevation);
        }
        if (adds) ForModuleCells(addRadiation);
    }

    WriteStatisticGrids(shadow.index, 1, moreFollow ? 1 : 0);
}

void expokorrklasse::FinishStep()
{
    double** const sums = factor.data;
    double** const ieff = slopeRadiation.data;
    double** const corrected = correctedTemperature.index > 0 ? correctedTemperature.data : nullptr;
    double* const* const temperature = bindings.temperature;
    double* const* const sunshine = bindings.sunshine;
    const double horizontal = step.horizontalSum;
    const double scaling = parameters.scaling;
    // The elevation weight only when the step is one sub-step.
    const double weight = parameters.subSteps == 1 ? step.elevationRatio : 1.0;
    ForModuleCells([&](int row, int column) {
        const double sum = sums[row][column];
        ieff[row][column] = sum;
        const double f = expokorr::CorrectionFactor(sum, horizontal);
        sums[row][column] = f;
        if (corrected != nullptr && temperature != nullptr) {
            const double w = sunshine != nullptr ? sunshine[row][column] : expokorr::kDefaultSunshine;
            corrected[row][column] =
                expokorr::CorrectedTemperature(temperature[row][column], f, horizontal, scaling, w, weight);
        }
    });
}

void expokorrklasse::DeleteModule()
{
    ReleaseOwnGrids();
    factor = shadow = slopeRadiation = correctedTemperature = temperatureNight = OwnedGrid{};
    bindings = Bindings{};
    RadiationCorrectionContract::DeleteModule();
}
