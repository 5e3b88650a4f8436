// The twelve interpolation methods of a meteorological input, the first
// value of its control section. The number is parsed once, when the section
// is read; everything after that asks the enum.
//
//   1  idw                             station file, inverse-distance weighting
//   2  regress                         regression file (the station-file line is read, never opened)
//   3  idw+regr                        station file and regression file
//   4  thiessen                        station file
//   5  bilinear                        station file
//   6  BIGRES                          two station files: gradients and residuals
//   7  bicubic spline                  station file
//   8  SPLINERES                       two station files: gradients and residuals
//   9  ReadGrid                        grid list of already interpolated grids
//  10  EDR from station data           station file, elevation regression per step
//  11  IDW + EDR from station data     station file, regression per step and IDW
//  12  Thiessen with elevation gradient station file
#pragma once

#include <optional>

enum class InterpolationMethod {
    Idw = 1,
    Regression = 2,
    IdwRegression = 3,
    Thiessen = 4,
    Bilinear = 5,
    BilinearGradientsResiduals = 6,
    BicubicSpline = 7,
    SplineGradientsResiduals = 8,
    ReadGrid = 9,
    ElevationRegression = 10,
    IdwElevationRegression = 11,
    ThiessenLapseRate = 12,
};

// The method of a section's number; none outside 1..12.
constexpr std::optional<InterpolationMethod> ParseInterpolationMethod(int number)
{
    if (number < 1 || number > 12) return std::nullopt;
    return static_cast<InterpolationMethod>(number);
}

// Station-file lines of the section: two for the gradient/residual methods.
constexpr int StationFileLines(InterpolationMethod method)
{
    switch (method) {
        case InterpolationMethod::BilinearGradientsResiduals:
        case InterpolationMethod::SplineGradientsResiduals:
            return 2;
        case InterpolationMethod::Idw:
        case InterpolationMethod::Regression:
        case InterpolationMethod::IdwRegression:
        case InterpolationMethod::Thiessen:
        case InterpolationMethod::Bilinear:
        case InterpolationMethod::BicubicSpline:
        case InterpolationMethod::ReadGrid:
        case InterpolationMethod::ElevationRegression:
        case InterpolationMethod::IdwElevationRegression:
        case InterpolationMethod::ThiessenLapseRate:
            return 1;
    }
    return 1;
}

// The method reads station files (every method but 2 and 9).
constexpr bool ReadsStationFiles(InterpolationMethod method)
{
    switch (method) {
        case InterpolationMethod::Regression:
        case InterpolationMethod::ReadGrid:
            return false;
        case InterpolationMethod::Idw:
        case InterpolationMethod::IdwRegression:
        case InterpolationMethod::Thiessen:
        case InterpolationMethod::Bilinear:
        case InterpolationMethod::BilinearGradientsResiduals:
        case InterpolationMethod::BicubicSpline:
        case InterpolationMethod::SplineGradientsResiduals:
        case InterpolationMethod::ElevationRegression:
        case InterpolationMethod::IdwElevationRegression:
        case InterpolationMethod::ThiessenLapseRate:
            return true;
    }
    return false;
}

// The method reads an externally prepared regression file (2 and 3).
constexpr bool ReadsRegressionFile(InterpolationMethod method)
{
    return method == InterpolationMethod::Regression || method == InterpolationMethod::IdwRegression;
}

// The method fits an elevation regression to the step's station values
// before it interpolates (10 and 11): ComputeElevationRegression runs first.
constexpr bool FitsElevationRegression(InterpolationMethod method)
{
    switch (method) {
        case InterpolationMethod::ElevationRegression:
        case InterpolationMethod::IdwElevationRegression:
            return true;
        case InterpolationMethod::Idw:
        case InterpolationMethod::Regression:
        case InterpolationMethod::IdwRegression:
        case InterpolationMethod::Thiessen:
        case InterpolationMethod::Bilinear:
        case InterpolationMethod::BilinearGradientsResiduals:
        case InterpolationMethod::BicubicSpline:
        case InterpolationMethod::SplineGradientsResiduals:
        case InterpolationMethod::ReadGrid:
        case InterpolationMethod::ThiessenLapseRate:
            return false;
    }
    return false;
}

// The methods that, when every valid value of station file 1 is the same,
// give every cell that value (method 12 still applies its lapse rates):
// every station-file method but 10.
constexpr bool UsesAllValuesEqual(InterpolationMethod method)
{
    return ReadsStationFiles(method) && method != InterpolationMethod::ElevationRegression;
}
