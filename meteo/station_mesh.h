// Set-up of the station-mesh methods 5 to 8, run once when an interpolator
// is constructed, on the stations of a station file:
//
//   FindMeshOrientation     dominant direction of the mesh from the plain
//                           station coordinates: the anisotropy slope
//                           [degrees] and ratio that align the distance
//                           coordinates with the mesh
//   ComputeStationDistances mean horizontal and vertical station spacings
//                           in distance coordinates, with their log lines
//   ChooseLookupStations    methods 5, 6: the four corner stations of every
//                           domain cell (LookupStations)
//   BuildStationMesh        methods 7, 8: the stations as columns and rows
//                           of nodes (StationMesh) for TSplines
//
// Order in the interpolator's constructor: FindMeshOrientation; the slope
// to radians; the rotated coordinate grids and the anisotropy set-up (which
// make the distance coordinates); ComputeStationDistances; then
// ChooseLookupStations or BuildStationMesh.
//
// Orientation: each station picks a neighbour (preferring one that has not
// already picked it, unless a mutual neighbour is more than 1 % nearer in
// squared distance); the directions to the neighbours, folded into
// [-90, 90] degrees, fill 18 bins of 10 degrees; the mean direction of the
// fullest bin, less 90 when above 45, is the slope; the ratio is 0.995 (so
// the rotated frame is used while distances barely change), or 1 with slope
// 0 when the slope is within 0.001 degrees of 0.
//
// Log entries (no level prefix): "calculating average horizontal and
// vertical distance to the next station...", "avg. horizontal distance: "
// dh " m", "avg. vertical   distance: " dv " m"; "choosing
// look-up-stations..." with one "." per grid row.
//
// Errors thrown: 70 (mesh columns of different lengths).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "frame/model_settings.h"
#include "meteo/mesh_kernels.h"

class DiagStream;

namespace meteo {

struct MeshOrientation {
    double slopeDegrees = 0.0;  // [deg] main axis of the mesh, -45 .. 45
    double ratio = 1.0;         // anisotropy b/a: 0.995 with a slope, else 1
};

// From the plain station coordinates [m] (0-based, file order).
MeshOrientation FindMeshOrientation(std::span<const double> x, std::span<const double> y);

// For each station the nearest station above it (|dy'| > |dx'|, dy' > 0)
// and to its right (|dy'| <= |dx'|, dx' > 0); the spacings are the means of
// those distances over the stations that have one.
StationSpacings MeasureStationSpacings(const MeshStations& stations) noexcept;

// MeasureStationSpacings with its three log entries.
StationSpacings ComputeStationDistances(DiagStream& log, const MeshStations& stations);

// The corner stations of every cell of rows first..last, columns 1..ncols
// (station numbers; 0 for none, and for cells never chosen).
class LookupStations {
public:
    LookupStations() = default;
    LookupStations(int64_t firstRow, int64_t lastRow, int ncols);

    const MeshCorners& At(int64_t row, int column) const { return cells_[Offset(row, column)]; }
    MeshCorners& At(int64_t row, int column) { return cells_[Offset(row, column)]; }
    bool Empty() const { return cells_.empty(); }

private:
    size_t Offset(int64_t row, int column) const
    {
        return static_cast<size_t>(row - firstRow_) * static_cast<size_t>(ncols_) + static_cast<size_t>(column - 1);
    }

    int64_t firstRow_ = 1;
    int ncols_ = 0;
    std::vector<MeshCorners> cells_;
};

// The cells to choose look-up stations for: domain columns (`extents`,
// indexed by row) of rows first..last whose zone value is not `nodata` and
// whose process-region value (when the grid is given) is `processRank`.
// `x`, `y` are the cells' distance coordinates.
struct MeshCells {
    double** x = nullptr;
    double** y = nullptr;
    double** zone = nullptr;
    double** processRegions = nullptr;  // MPIRegions; may be null
    int processRank = 0;
    const RowExtent* extents = nullptr;
    int64_t firstRow = 1;
    int64_t lastRow = 0;
    int ncols = 0;
    double nodata = -9999.0;
};

// Fills a new LookupStations for `cells` with FindMeshCorners; logs
// "choosing look-up-stations..." and one "." per row as one entry.
LookupStations ChooseLookupStations(DiagStream& log, const MeshStations& stations, const StationSpacings& spacings,
                                    const MeshCells& cells);

// The stations as a mesh of `rows` x `columns` nodes, 1-based: row 1 the
// largest y', column 1 the smallest x'.
class StationMesh {
public:
    StationMesh() = default;
    StationMesh(int rows, int columns);

    int Rows() const { return rows_; }
    int Columns() const { return columns_; }
    double X(int row, int column) const { return x_[Offset(row, column)]; }
    double Y(int row, int column) const { return y_[Offset(row, column)]; }
    int Station(int row, int column) const { return station_[Offset(row, column)]; }
    void Set(int row, int column, double x, double y, int station);

private:
    size_t Offset(int row, int column) const
    {
        return static_cast<size_t>(row - 1) * static_cast<size_t>(columns_) + static_cast<size_t>(column - 1);
    }

    int rows_ = 0;
    int columns_ = 0;
    std::vector<double> x_;
    std::vector<double> y_;
    std::vector<int> station_;
};

// Columns: the free station with the smallest x' (first in file order on
// ties) starts one; the walk goes down through the stations below, then up
// from the start through the stations above, each ending at a station that
// is missing or already taken. Every column must hold the same number of
// stations (else 70 with its FATAL entry).
StationMesh BuildStationMesh(DiagStream& log, const MeshStations& stations, const StationSpacings& spacings);

}  // namespace meteo
