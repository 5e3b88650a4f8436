#include "meteo/precicorr.h"

#include <cmath>
#include <optional>

#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/model_error.h"
#include "frame/parallel.h"
#include "meteo/meteoint.h"

namespace {

constexpr const char* kPrecipitation = inputname::kPrecipitation;
constexpr const char* kTemperature = inputname::kTemperature;
constexpr const char* kWind = inputname::kWindSpeed;

// The entry of the input named exactly `name` (1..count), 0 when none.
int InputIndex(const std::vector<std::string>& names, int count, const std::string& name)
{
    for (int i = 1; i <= count && static_cast<size_t>(i) < names.size(); ++i) {
        if (names[static_cast<size_t>(i)] == name) return i;
    }
    return 0;
}

}  // namespace

precicorrclass::precicorrclass(const ModelSettings& common, const InterpolatorList& interpolators,
                               const std::vector<std::string>& inputNames, int inputCount)
    : PrecipitationCorrectionContract(common)
{
    moduleName = modulename::kPrecipitationCorrection;
    // The section is the module name up to its first blank.
    std::string section(1, '[');
    section.append(moduleName, 0, moduleName.find(' ')).push_back(']');
    SeekSection(section, SectionLookup::Required);
    ReadChecked(doIt, "do_it fuer ", ValueDomain::WholeNumber());
    // Each coefficient's own message first; the domain after it refuses
    // nothing more.
    const auto read = [&](double& value, const char* label, const char* key, bool notNegative) {
        ReadCheckedAfter(value, label, notNegative ? ValueDomain::NotNegative() : ValueDomain::Finite(),
                         [&](double v) { CheckCoefficient(section, label, key, v, notNegative); });
    };
    read(coefficients.threshold, "Grenztemperatur fuer ", "threshold temperature", false);
    read(coefficients.bRain, "Konstante Regen fuer ", "b_rain", true);
    read(coefficients.aRain, "Anstieg Regen fuer ", "a_rain", false);
    read(coefficients.bSnow, "Konstante Schnee fuer ", "b_snow", true);
    read(coefficients.aSnow, "Anstieg Schnee fuer ", "a_snow", false);
    CloseControlFile();
    if (common.routingOnly) doIt = 0;
    if (doIt == 0) return;
    BindInputs(interpolators, inputNames, inputCount);
}

void precicorrclass::CheckCoefficient(const std::string& section, const char* label, const char* key, double value,
                                      bool notNegative) const
{
    // A negative constant turns rain into negative water; a value that is
    // not finite makes every corrected cell NaN. Written so that NaN fails.
    if (std::isfinite(value) && (!notNegative || value >= 0.0)) return;
    fatal(log, err::kControlValue, "error in ", controlFile.ControlPlaceFile(), ", ", section, ": \"", label, "\" (",
          key, ") must be ",
          notNegative ? "a finite number not below 0" : "a finite number", " (read: ", value, ")");
}

void precicorrclass::BindInputs(const InterpolatorList& interpolators, const std::vector<std::string>& inputNames,
                                int inputCount)
{
    // The interpolator of an input; null when the name is no input or its
    // entry is not a station interpolator.
    const auto interpolatorOf = [&](const char* name) -> meteointerpol* {
        const int i = InputIndex(inputNames, inputCount, name);
        if (i == 0 || static_cast<size_t>(i) >= interpolators.size()) return nullptr;
        return dynamic_cast<meteointerpol*>(interpolators[static_cast<size_t>(i)].get());
    };
    const auto gridOf = [&](const char* name) -> double** {
        const int index = FindGrid(name, false);
        return index > 0 ? (*gridTable)[index].data : nullptr;
    };

    precipitation.interpolator = interpolatorOf(kPrecipitation);
    if (precipitation.interpolator == nullptr) gridMode = true;
    // Listed grids have no stations to correct: each cell is corrected
    // after the interpolation with its own temperature and wind.
    const auto readsGrids = [](const meteointerpol* interpolator) {
        return interpolator != nullptr &&
               interpolator->GetInterpolationMethod() == static_cast<int>(InterpolationMethod::ReadGrid);
    };
    if (readsGrids(precipitation.interpolator)) gridMode = true;
    precipitation.grid = (*gridTable)[RequireGrid(kPrecipitation)].data;

    // Temperature and wind: from their interpolators, else from a grid of
    // that name (grid mode), else the correction runs without them.
    for (Input* input : {&temperature, &wind}) {
        const char* name = input == &temperature ? kTemperature : kWind;
        input->interpolator = interpolatorOf(name);
        input->grid = gridOf(name);
        if (input->interpolator == nullptr && input->grid != nullptr) gridMode = true;
        if (readsGrids(input->interpolator)) gridMode = true;
    }
    for (Input* input : {&precipitation, &temperature, &wind}) {
        if (input->interpolator != nullptr) input->bound = input->interpolator->Parameters().nodata.bound;
    }
}

precicorr::PointWeather precicorrclass::WeatherAt(double x, double y, double z)
{
    precicorr::PointWeather weather;
    if (temperature.interpolator != nullptr) {
        weather.temperature = temperature.interpolator->InterpolateAtPoint(x, y, z);
    }
    if (wind.interpolator != nullptr) weather.wind = wind.interpolator->InterpolateAtPoint(x, y, z);
    return weather;
}

void precicorrclass::CorrectStationValues()
{
    if (doIt == 0 || gridMode) return;
    meteointerpol& interpolator = *precipitation.interpolator;
    const int method = interpolator.GetInterpolationMethod();
    const precicorr::MissingBounds bounds{precipitation.bound, temperature.bound, wind.bound};

    if (precicorr::CorrectsStationValues(method)) {
        const StationFile& file = interpolator.GetStationFile(0);
        std::vector<double>& values = interpolator.StationValues(0);
        std::vector<double>& factors = interpolator.CatchFactors(0);
        for (int j = 1; j <= file.stationCount; ++j) {
            const auto k = static_cast<size_t>(j);
            factors[k] = 1.0;
            if (values[k] < -precipitation.bound) continue;
            const double factor = precicorr::PointCatchFactor(
                coefficients, bounds, WeatherAt(file.x[k], file.y[k], file.altitudes[k]));
            values[k] = precicorr::CorrectedPrecipitation(values[k], precipitation.bound, factor);
            // The lapse-rate method moves the value with the same factor.
            factors[k] = factor;
        }
    }
    if (precicorr::RefitsRegression(method)) RefitRegression();
}

void precicorrclass::RefitRegression()
{
    meteointerpol& interpolator = *precipitation.interpolator;
    const precicorr::MissingBounds bounds{precipitation.bound, temperature.bound, wind.bound};
    // The factor at a height, without position: no trend, and the
    // temperature and wind of their regressions or nearest stations.
    const auto factorAt = [&](double h) {
        return precicorr::PointCatchFactor(coefficients, bounds, WeatherAt(nodata, nodata, h));
    };
    interpolator.SetRegressionParameters(precicorr::RefitRegression(interpolator.GetRegressionParameters(),
                                                                    maxElevation, precipitation.bound, factorAt));
}

void precicorrclass::CorrectGrid()
{
    if (doIt == 0) return;
    if (processRegionGrid == nullptr) {
        if (const int index = FindGrid(gridname::kMPIRegions, false); index > 0) {
            processRegionGrid = (*gridTable)[index].data;
        }
    }
    double** const rain = precipitation.grid;
    double* const* const temperatureGrid = temperature.grid;
    double* const* const windGrid = wind.grid;
    double* const* const regions = processRegionGrid;
    const double gridNodata = nodata;
    const double rank = processRank;
    const precicorr::MissingBounds bounds{precipitation.bound, temperature.bound, wind.bound};
    const precicorr::CatchCoefficients c = coefficients;
    ParallelRowExtents(firstRow, lastRow, rowExtents, [&](int row, int firstColumn, int lastColumn) {
        for (int column = firstColumn; column <= lastColumn; ++column) {
            if (regions != nullptr && regions[row][column] != rank) continue;
            const double p = rain[row][column];
            // Cells without precipitation (outside the window or the zones)
            // keep their nodata value.
            if (p == gridNodata || p < -bounds.precipitation) continue;
            // A cell without temperature counts as rain, without wind as calm.
            precicorr::PointWeather weather;
            if (temperatureGrid != nullptr && temperatureGrid[row][column] != gridNodata) {
                weather.temperature = temperatureGrid[row][column];
            }
            if (windGrid != nullptr && windGrid[row][column] != gridNodata) weather.wind = windGrid[row][column];
            rain[row][column] = p * precicorr::PointCatchFactor(c, bounds, weather);
        }
    });
}

void precicorrclass::DeleteModule()
{
    precipitation = Input{};
    temperature = Input{};
    wind = Input{};
    modelobject::DeleteModule();
}
