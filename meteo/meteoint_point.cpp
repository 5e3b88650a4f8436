// meteointerpol at a single point, for the precipitation correction
// (meteo/precicorr.h): the temperature and wind at a precipitation station,
// or at a height without position for the refit of the precipitation's
// elevation regression.
//
// A point is not a cell: the value is that of the method at the point
// itself, with what a point lacks taken from the grid cell that holds it
// (row nrows - int((y - y0) / cellsize), column int((x - x0) / cellsize) + 1,
// both clamped into the grid, so a point outside the grid or without
// position takes the nearest border cell):
//   1            IDW at the point (anisotropic in the rotated frame when the
//                ratio b/a is below 1)
//   2, 10        the regression at (x, y, z)
//   3, 11        f w + (1 - f) r; w alone without regression, r alone
//                without a station in range
//   4            the nearest station to the point
//   5, 6         the bilinear value in the station mesh around the cell, at
//                the point; 6 adds the cell's elevation x the second file's
//                bilinear value; IDW where the mesh has no corners
//   7, 8         the nearest station to the cell's CoordX, CoordY
//   9            the result grid's cell
//   12           the nearest station shifted to z by the lapse rates
// A missing value comes back as the marker; any other value gets the
// scaling factor, the result limits and the scenario of the step, but not
// the scaling grid.
#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

#include "meteo/mesh_kernels.h"
#include "meteo/meteoint.h"
#include "meteo/scenario_kernels.h"

namespace {

// A row or column index computed in doubles, limited to 1..count before it
// becomes an int (a point far outside the grid, or at the nodata value,
// would overflow the conversion).
int ClampedIndex(double index, int count)
{
    if (!(index >= 1.0)) return 1;  // also NaN
    if (index >= static_cast<double>(count)) return count;
    return static_cast<int>(index);
}

// The one value of a station file whose valid readings are all equal (the
// missing marker when none is valid); none when they differ.
std::optional<double> EqualStationValue(const StationFile& file, const StationNodata& nodata)
{
    std::optional<double> first;
    for (int k = 1; k <= file.stationCount; ++k) {
        const double v = file.currentValues[static_cast<size_t>(k)];
        if (!nodata.IsValid(v)) continue;
        if (!first) {
            first = v;
        } else if (v != *first) {
            return std::nullopt;
        }
    }
    return first ? *first : nodata.Marker();
}

// The first station file in plain coordinates.
meteo::StationView PlainView(const StationFile& file, double B)
{
    if (file.stationCount <= 0) return meteo::StationView{nullptr, nullptr, nullptr, nullptr, 0, B};
    return meteo::StationView{file.x.data() + 1, file.y.data() + 1, file.altitudes.data() + 1,
                              file.currentValues.data() + 1, file.stationCount, B,
                              file.catchFactors.empty() ? nullptr : file.catchFactors.data() + 1};
}

}  // namespace

std::vector<double>& meteointerpol::CatchFactors(int index)
{
    StationFile& file = stationFiles[static_cast<size_t>(index)];
    if (file.catchFactors.size() != static_cast<size_t>(file.stationCount) + 1) {
        file.catchFactors.assign(static_cast<size_t>(file.stationCount) + 1, 1.0);
    }
    return file.catchFactors;
}

double meteointerpol::InterpolateAtPoint(double x, double y, double z)
{
    if (!params.method) return params.nodata.Marker();
    const InterpolationMethod method = *params.method;
    const double B = params.nodata.bound;
    const bool anisotropic = params.anisotropyRatio < 1.0;

    // The day value of the scenario rows, as the step computes it.
    if (params.szenUse == 1 && !meteo::ScenarioFromGrids(params.szenMeth)) {
        meteo::UpdateScenarioDayValues(std::span<meteo::ScenarioRow>(params.scenarioRows),
                                       static_cast<int>(actualDate.day), static_cast<int>(actualDate.month),
                                       static_cast<long>(actualDate.year));
    }

    // Distance coordinates of the point.
    double xd = x;
    double yd = y;
    if (anisotropic && x != nodata && y != nodata) {
        const meteo::PlanePoint p = meteo::RotateAboutCorner(x, y, xllcorner, yllcorner, params.anisotropySlope);
        xd = p.x;
        yd = p.y;
    }

    // The cell that holds the point.
    const double rowOffset = std::trunc((y - yllcorner) / cellsize);
    const double columnOffset = std::trunc((x - xllcorner) / cellsize);
    const int cellRow = ClampedIndex(static_cast<double>(nrows) - rowOffset, nrows);
    const int cellColumn = ClampedIndex(columnOffset + 1.0, ncols);

    // Station file k in distance coordinates (rotated when the ratio is
    // below 1).
    const auto idwValue = [&](int k) { return meteo::Idw(DistanceStations(k), idwParams, xd, yd); };
    const auto regressionValue = [&] {
        return meteo::RegressionValue({regressionSet, B, nodata}, x, y, z);
    };
    // Methods 5 and 6: the bilinear value of file k in the mesh cell around
    // the point's grid cell (the corners the look-up of the step chooses for
    // that cell, found here also for a cell outside the domain); IDW of file
    // k where the corners give none.
    const auto bilinearValue = [&](int k) {
        const meteo::StationView stations = DistanceStations(0);
        const auto n = static_cast<size_t>(stations.count);
        const meteo::MeshStations mesh{std::span<const double>(stations.x, n), std::span<const double>(stations.y, n)};
        const meteo::MeshCorners corners =
            meteo::FindMeshCorners(mesh, spacings, distanceX[cellRow][cellColumn], distanceY[cellRow][cellColumn]);
        const meteo::StationView values = DistanceStations(k);
        const meteo::BilinearValue v = meteo::BilinearMeshValue(
            corners, mesh, std::span<const double>(values.value, static_cast<size_t>(values.count)), B, xd, yd);
        return v.useIdw ? meteo::IdwAnisotropic(values, idwParams, xd, yd) : v.value;
    };

    // Equal readings fill the step's grid whatever the search radius; the
    // point takes the same value, also where no station lies within reach
    // (a point without position, as the refit of the correction asks).
    std::optional<double> equalValue;
    if (UsesAllValuesEqual(method) && method != InterpolationMethod::ThiessenLapseRate && stationFileCount > 0) {
        equalValue = EqualStationValue(stationFiles[0], params.nodata);
    }

    double value = 0.0;
    switch (method) {
        case InterpolationMethod::Idw:
            value = equalValue ? *equalValue : idwValue(0);
            break;
        case InterpolationMethod::Regression:
        case InterpolationMethod::ElevationRegression:
            value = regressionValue();
            break;
        case InterpolationMethod::IdwRegression:
        case InterpolationMethod::IdwElevationRegression: {
            if (equalValue) {
                value = *equalValue;
                break;
            }
            const double w = idwValue(0);
            const double r = regressionValue();
            const double f = params.idwFraction;
            value = r < -B ? w : w < -B ? r : f * w + (1.0 - f) * r;
            break;
        }
        case InterpolationMethod::Thiessen:
            value = equalValue ? *equalValue : meteo::NearestStationValue(PlainView(stationFiles[0], B), x, y);
            break;
        case InterpolationMethod::Bilinear:
            value = equalValue ? *equalValue : bilinearValue(0);
            break;
        case InterpolationMethod::BilinearGradientsResiduals:
            value = equalValue ? *equalValue : bilinearValue(0) + elevation[cellRow][cellColumn] * bilinearValue(1);
            break;
        case InterpolationMethod::BicubicSpline:
        case InterpolationMethod::SplineGradientsResiduals:
            value = equalValue ? *equalValue
                               : meteo::NearestStationValue(PlainView(stationFiles[0], B), coordX[cellRow][cellColumn],
                                                            coordY[cellRow][cellColumn]);
            break;
        case InterpolationMethod::ReadGrid:
            value = resultGrid[cellRow][cellColumn];
            break;
        case InterpolationMethod::ThiessenLapseRate:
            value = meteo::ThiessenWithLapseRate(
                PlainView(stationFiles[0], B),
                meteo::MakeLapseRateParams(params.lapseRate, params.upperInversion, params.fixedUpperLapseRate,
                                           params.pType),
                x, y, z);
            break;
    }
    if (value < -B) return value;

    value = meteo::ApplyResultLimits(value * params.scalingFactor, params.limits);
    if (params.szenUse == 1) {
        value = meteo::ApplyScenario(value, ScenarioValue(cellRow, cellColumn, x, y), params.szenMeth);
    }
    return value;
}

void meteointerpol::SetRegressionParameters(const meteo::RegressionSet& set)
{
    regressionSet.intercept = set.intercept;
    regressionSet.gradient = set.gradient;
    regressionSet.upper = set.upper;
    regressionSet.trend = set.trend;
    regressionSet.trendConstant = set.trendConstant;
    regressionSet.trendX = set.trendX;
    regressionSet.trendY = set.trendY;
}
