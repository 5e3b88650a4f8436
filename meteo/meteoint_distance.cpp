// meteointerpol's set-up of the distance methods (the anisotropy: rotated
// cell and station coordinates, the IDW parameters) and of the station-mesh
// methods (mesh orientation, station spacings, corner look-up, splines).
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "frame/parallel.h"
#include "meteo/meteoint.h"

namespace {

// The station-mesh methods 5 to 8.
bool IsMeshMethod(const std::optional<InterpolationMethod>& method)
{
    // An empty optional compares unequal to each of the four values, so a module without a method
    // counts as no mesh method.
    return method == InterpolationMethod::Bilinear || method == InterpolationMethod::BilinearGradientsResiduals ||
           method == InterpolationMethod::BicubicSpline || method == InterpolationMethod::SplineGradientsResiduals;
}

// The rotated coordinates take the first entry without a file name; a full
// table is worded as for the scenario grid.
constexpr FreeEntryRule kFreeEntryByFileName{
    .by = FreeEntryBy::FileName, .text = "no more free grids in memeory, (max. ", .tail = ")!"};

}  // namespace
// The cells' half of the rotation; SetUpAnisotropy turns the stations. Both use the same corner
// and slope, since a distance between a rotated and an unrotated point would be meaningless.
void meteointerpol::CreateRotatedCoordinateGrids()
{
    // At a ratio of 1 nothing is stretched, so distanceX and distanceY stay as they are. The
    // negated test also returns for a NaN ratio.
    if (!(params.anisotropyRatio < 1.0) || !params.method || !ReadsStationFiles(*params.method)) return;
    const std::string names[2] = {"CoordXRot_" + moduleName, "CoordYRot_" + moduleName};
    Grid2D* grids[2] = {&rotatedX, &rotatedY};
    int* indexes[2] = {&rotatedXIndex, &rotatedYIndex};
    for (int k = 0; k < 2; ++k) {
        // The y grid takes the first free entry once the x grid holds its
        // own, not blindly the entry after it.
        *grids[k] = matrix(firstRow, lastRow, 1, ncols, 0);
        *indexes[k] = AddOwnedGrid(grids[k]->rows(), nullptr, 0, {names[k], names[k]}, firstRow, lastRow,
                                   kFreeEntryByFileName);
    }
    // A row reads and writes its own row of the four grids and no other, so the rows can be
    // computed in any order.
    ForRows(firstRow, lastRow, [&](int row) {
        // A cell due north of the corner by 100 m, turned by a slope of a quarter turn, lands 100
        // m east of it. Nodata cells stay nodata in both grids.
        meteo::RotateCellRow(coordX[row], coordY[row], 1, ncols, nodata, xllcorner, yllcorner, params.anisotropySlope,
                             rotatedX[row], rotatedY[row]);
    });
    distanceX = rotatedX.rows();
    distanceY = rotatedY.rows();
}

void meteointerpol::SetUpAnisotropy()
{
    const double slope = params.anisotropySlope;  // [rad]
    const double ratio = params.anisotropyRatio;
    // The ratio shortens the rotated x difference before the distance is formed: at 0.5, a station
    // 100 m away along that axis counts as 50 m away. A weight of 2 or 1 selects a form without
    // std::pow.
    idwParams = meteo::MakeIdwParams(params.idwWeight, params.maxDistanceAsRead, ratio);
    const bool stationMethod = params.method && ReadsStationFiles(*params.method);
    for (int f = 0; f < stationFileCount; ++f) {
        const StationFile& file = stationFiles[static_cast<size_t>(f)];
        std::vector<double>& x = distanceStationX[static_cast<size_t>(f)];
        std::vector<double>& y = distanceStationY[static_cast<size_t>(f)];
        x.clear();
        y.clear();
        if (stationMethod) {
            // The entry's text is the documented one; where the value was
            // read follows on a line of its own.
            const std::string place = "(" + GetControlFile().ControlPlaceFile() + ", [" + moduleName + "], \"";
            // Both limits are allowed, and a NaN slope fails the test too.
            if (!meteo::AnisotropySlopeInRange(slope)) {
                fatal(*log, err::kAnisotropy, "anisotropy slope has to range from -90 to +90 degree \n", place,
                      "anisotropy slope\")");
            }
            if (!meteo::AnisotropyRatioInRange(ratio)) {
                fatal(*log, err::kAnisotropy, "ratio of anisotropy has to range from +1 to >0 liegen\n", place,
                      "anisotropy ratio\")");
            }
        }
        if (ratio < 1.0) {
            // Stations are stored from index 1, so n stations need n + 1 elements. The kernel
            // counts from 0 and therefore gets pointers moved on by one.
            const auto n = static_cast<size_t>(file.stationCount);
            x.assign(n + 1, 0.0);
            y.assign(n + 1, 0.0);
            meteo::RotateStations(file.x.data() + 1, file.y.data() + 1, file.stationCount, xllcorner, yllcorner, slope,
                                  x.data() + 1, y.data() + 1);
        } else {
            // A plain copy with the same unused element 0, so later readers need not know whether
            // a rotation took place.
            x = file.x;
            y = file.y;
        }
    }
}

// Replaces the anisotropy values in params by those of the mesh. SetUpAnisotropy and
// CreateRotatedCoordinateGrids test the ratio set here, so this has to run before them.
void meteointerpol::FindMeshOrientation()
{
    if (!IsMeshMethod(params.method)) return;
    const StationFile& file = stationFiles[0];
    const auto n = static_cast<size_t>(file.stationCount);
    const meteo::MeshOrientation orientation =
        meteo::FindMeshOrientation(std::span<const double>(file.x.data() + 1, n),
                                   std::span<const double>(file.y.data() + 1, n));
    params.anisotropySlope = orientation.slopeDegrees;
    params.anisotropyRatio = orientation.ratio;
}

// Needs the coordinates SetUpAnisotropy filled, and has to precede ChooseLookupStations and
// BuildStationMesh, which both take the spacings.
void meteointerpol::ComputeStationDistances()
{
    spacings = meteo::ComputeStationDistances(*log, meteo::MeshStationsOf(distanceStationX[0], distanceStationY[0]));
}

void meteointerpol::ChooseLookupStations(int /*fileCount*/, int /*variant*/)
{
    // Stands before the method test, so the region grid is fetched for the other methods as well.
    // If the table has none, the pointer stays null and is passed on as null.
    if (processRegionGrid == nullptr) {
        if (FindGrid(gridname::kMPIRegions, false) > 0) {
            processRegionGrid = (*gridTable)[RequireGrid(gridname::kMPIRegions)].data;
        }
    }
    // The spline methods leave here, as does an empty method.
    if (params.method != InterpolationMethod::Bilinear &&
        params.method != InterpolationMethod::BilinearGradientsResiduals) {
        return;
    }
    // Both files of method 6 hold the same stations at the same places and
    // the bilinear value takes file 1's corners for both: one look-up.
    meteo::MeshCells cells;
    cells.x = distanceX;
    cells.y = distanceY;
    cells.zone = zones;
    cells.processRegions = processRegionGrid;
    cells.processRank = processRank;
    cells.extents = rowExtents;
    cells.firstRow = firstRow;
    cells.lastRow = lastRow;
    cells.ncols = ncols;
    cells.nodata = nodata;
    lookup = meteo::ChooseLookupStations(*log, meteo::MeshStationsOf(distanceStationX[0], distanceStationY[0]), spacings,
                                         cells);
}

void meteointerpol::BuildStationMesh()
{
    const meteo::StationMesh mesh =
        meteo::BuildStationMesh(*log, meteo::MeshStationsOf(distanceStationX[0], distanceStationY[0]), spacings);
    if (params.method == InterpolationMethod::SplineGradientsResiduals) {
        secondSplineGrid = matrix(firstRow, lastRow, 1, ncols, 0);
    }
    meteo::SplineGridLayout grid;
    // The layout takes the pointers as they are now; switching distanceX to the rotated grid
    // afterwards would not reach it.
    grid.cellX = distanceX;
    grid.cellY = distanceY;
    grid.zone = zones;
    grid.firstRow = firstRow;
    grid.lastRow = lastRow;
    grid.ncols = ncols;
    grid.cellSize = cellsize;
    grid.nodata = nodata;
    grid.cellSizeFactor = 1.0;
    splines = std::make_unique<meteo::TSplines>(log, mesh, grid);
}

// The view borrows the vectors' memory, so refilling them in SetUpAnisotropy can leave an older
// view dangling. Its index 0 is station 1.
meteo::StationView meteointerpol::DistanceStations(int file) const
{
    const auto f = static_cast<size_t>(file);
    const StationFile& s = stationFiles[f];
    // Size 0 means not set up yet, size 1 means no stations. With a count of 0 the kernels'
    // station loops do not run and they return the missing marker.
    if (distanceStationX[f].size() <= 1) {
        return meteo::StationView{nullptr, nullptr, nullptr, nullptr, 0, params.nodata.bound};
    }
    return meteo::StationView{distanceStationX[f].data() + 1, distanceStationY[f].data() + 1, s.altitudes.data() + 1,
                              s.currentValues.data() + 1, s.stationCount, params.nodata.bound};
}
