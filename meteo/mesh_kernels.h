// Per-cell kernels of the station-mesh methods (interpolation methods 5 and
// 6, bilinear): the neighbour boxes of a station, the four corner stations
// of the mesh cell around a point and the bilinear value inside it.
//
// The stations of a station file are the nodes of a regular, possibly
// rotated mesh. All coordinates here are distance coordinates (x', y'):
// the frame rotated about the grid's lower-left corner by the mesh slope
// when the anisotropy ratio is below 1, else the plain ones [m]. "Upper"
// means the larger y', "right" the larger x'.
//
// Stations are numbered 1..n in file order; number 0 means "none". The
// arrays are 0-based: station k is element k - 1 (a 1-based array a[1..n]
// of the interpolator is passed as a + 1).
//
// Neighbour boxes: with the mean spacings dh, dv (StationSpacings) and the
// tolerance G = 0.25, the station right of (x', y') is the first station in
// file order with x' + (1 - G) dh < x'_j < x' + (1 + G) dh and
// |y'_j - y'| < G dv, all bounds strict; left, above and below alike.
//
// Bilinear value in the mesh cell UL, UR, LL, LR:
//   tx = (x' - x'_UL) / (x'_UR - x'_UL),  ty = (y' - y'_UL) / (y'_LL - y'_UL)
//   v  = (1-tx)(1-ty) v_UL + tx(1-ty) v_UR + (1-tx) ty v_LL + tx ty v_LR
// When a corner is missing (no station, or a missing value in the step) or
// the cell is degenerate the step takes the anisotropic IDW value instead;
// the kernel says so and leaves IDW to the caller.
//
// Nothing here logs, allocates or touches globals; every function is
// noexcept and safe on shared read-only data from many threads.
#pragma once

#include <span>
#include <vector>

namespace meteo {

// [m] "no spacing measured".
inline constexpr double kNoSpacing = -9999.0;
// Half-width of a neighbour box, as a fraction of a spacing.
inline constexpr double kBoxTolerance = 0.25;

// The stations of one station file in distance coordinates, 0-based.
struct MeshStations {
    std::span<const double> x;  // [m] x'
    std::span<const double> y;  // [m] y'

    int Count() const noexcept { return static_cast<int>(x.size()); }
    double X(int station) const noexcept { return x[static_cast<size_t>(station - 1)]; }
    double Y(int station) const noexcept { return y[static_cast<size_t>(station - 1)]; }
};

// The stations of 1-based coordinate vectors (entry 0 unused); none when
// the vectors hold no station.
inline MeshStations MeshStationsOf(const std::vector<double>& x, const std::vector<double>& y) noexcept
{
    if (x.size() <= 1) return {};
    return {std::span<const double>(x.data() + 1, x.size() - 1), std::span<const double>(y.data() + 1, y.size() - 1)};
}

// Average distance to the next station to the right (horizontal) and above
// (vertical) [m]; kNoSpacing when no station has such a neighbour.
struct StationSpacings {
    double horizontal = kNoSpacing;  // dh
    double vertical = kNoSpacing;    // dv
};

// The first station (file order) with x + dx1 < x'_i < x + dx2 and
// y + dy1 < y'_i < y + dy2; 0 when there is none.
int FindStationInBox(const MeshStations& stations, double x, double y, double dx1, double dx2, double dy1,
                     double dy2) noexcept;

// The neighbour of a station in the box on that side; 0 when there is none
// or when `station` is 0.
int StationRightOf(const MeshStations& stations, const StationSpacings& spacings, int station) noexcept;
int StationLeftOf(const MeshStations& stations, const StationSpacings& spacings, int station) noexcept;
int StationAbove(const MeshStations& stations, const StationSpacings& spacings, int station) noexcept;
int StationBelow(const MeshStations& stations, const StationSpacings& spacings, int station) noexcept;

// The station nearest to (x, y), whatever its value; of equally near ones
// the first in file order; 0 when there is none.
int NearestStation(const MeshStations& stations, double x, double y) noexcept;

// Station numbers of the corners of a mesh cell; 0 for a corner not found.
struct MeshCorners {
    int upperLeft = 0;
    int upperRight = 0;
    int lowerLeft = 0;
    int lowerRight = 0;

    friend bool operator==(const MeshCorners&, const MeshCorners&) = default;
};

// The corners of the mesh cell around (x, y): the nearest station P fixes
// one corner by the side it lies on (upper-right when it lies right of and
// above the point, lower-right when right and not above, lower-left when
// not right and not above, upper-left when not right and above), the
// others are P's neighbours and their neighbours.
MeshCorners FindMeshCorners(const MeshStations& stations, const StationSpacings& spacings, double x,
                            double y) noexcept;

struct BilinearValue {
    double value = 0.0;
    // The corners cannot give a value: the step takes the anisotropic IDW
    // value of the same station file at the same point.
    bool useIdw = false;
};

// The bilinear value at (x, y) from the corners' values in `values` (the
// station file being interpolated, 0-based), with the corner coordinates of
// `stations` (station file 1, whose corners serve both files of method 6).
// A value below -nodataBound is missing and its corner counts as none.
// Four corners that are one station give its value.
BilinearValue BilinearMeshValue(const MeshCorners& corners, const MeshStations& stations,
                                std::span<const double> values, double nodataBound, double x, double y) noexcept;

}  // namespace meteo
