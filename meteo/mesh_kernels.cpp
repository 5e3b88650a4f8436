/*
 * Finds the four stations around a point of a station mesh and blends their values.
 * FindMeshCorners starts from the nearest station and steps to its neighbours through the box
 * searches; station number 0 runs through these steps as "none", so a gap in the mesh yields
 * corners of 0. BilinearMeshValue then drops corners without a value in the step and either
 * weights the four or hands the point back for IDW. The corners depend on coordinates alone, so
 * one set can serve many steps.
 */
#include "meteo/mesh_kernels.h"

namespace meteo {

int FindStationInBox(const MeshStations& stations, double x, double y, double dx1, double dx2, double dy1,
                     double dy2) noexcept
{
    const int n = stations.Count();
    for (int i = 1; i <= n; ++i) {
        const double xi = stations.X(i);
        const double yi = stations.Y(i);
        // The strict bounds also find nothing in a box whose limits are reversed: with kNoSpacing
        // the right-hand x limits lie at -7499.25 and -12498.75, so no station passes.
        if (x + dx1 < xi && xi < x + dx2 && y + dy1 < yi && yi < y + dy2) return i;
    }
    return 0;
}

int StationRightOf(const MeshStations& stations, const StationSpacings& spacings, int station) noexcept
{
    if (station == 0) return 0;
    const double dh = spacings.horizontal;
    const double dv = spacings.vertical;
    const double g = kBoxTolerance;
    // With dh = 1000 and dv = 800 a neighbour lies 750 to 1250 to the right and less than 200 up
    // or down.
    return FindStationInBox(stations, stations.X(station), stations.Y(station), (1.0 - g) * dh, (1.0 + g) * dh,
                            -g * dv, g * dv);
}

int StationLeftOf(const MeshStations& stations, const StationSpacings& spacings, int station) noexcept
{
    if (station == 0) return 0;
    const double dh = spacings.horizontal;
    const double dv = spacings.vertical;
    const double g = kBoxTolerance;
    return FindStationInBox(stations, stations.X(station), stations.Y(station), -(1.0 + g) * dh, -(1.0 - g) * dh,
                            -g * dv, g * dv);
}

int StationAbove(const MeshStations& stations, const StationSpacings& spacings, int station) noexcept
{
    if (station == 0) return 0;
    const double dh = spacings.horizontal;
    const double dv = spacings.vertical;
    const double g = kBoxTolerance;
    return FindStationInBox(stations, stations.X(station), stations.Y(station), -g * dh, g * dh, (1.0 - g) * dv,
                            (1.0 + g) * dv);
}

int StationBelow(const MeshStations& stations, const StationSpacings& spacings, int station) noexcept
{
    if (station == 0) return 0;
    const double dh = spacings.horizontal;
    const double dv = spacings.vertical;
    const double g = kBoxTolerance;
    return FindStationInBox(stations, stations.X(station), stations.Y(station), -g * dh, g * dh, -(1.0 + g) * dv,
                            -(1.0 - g) * dv);
}

int NearestStation(const MeshStations& stations, double x, double y) noexcept
{
    int nearest = 0;
    double best = 0.0;
    const int n = stations.Count();
    for (int i = 1; i <= n; ++i) {
        const double dx = stations.X(i) - x;
        const double dy = stations.Y(i) - y;
        const double d2 = dx * dx + dy * dy;
        // The first station is taken whatever its distance; after that the strict test leaves the
        // earlier of two equally near ones in place.
        if (nearest == 0 || d2 < best) {
            nearest = i;
            best = d2;
        }
    }
    return nearest;
}

MeshCorners FindMeshCorners(const MeshStations& stations, const StationSpacings& spacings, double x,
                            double y) noexcept
{
    MeshCorners c;
    const int p = NearestStation(stations, x, y);
    if (p == 0) return c;
    // A point exactly on a station gives false twice and makes that station the lower-left corner.
    const bool right = stations.X(p) - x > 0.0;
    const bool above = stations.Y(p) - y > 0.0;
    if (right && above) {
        c.upperRight = p;
        c.upperLeft = StationLeftOf(stations, spacings, p);
        // The diagonal corner is reached through the upper-left one, so it is 0 too when that one
        // is missing.
        c.lowerLeft = StationBelow(stations, spacings, c.upperLeft);
        c.lowerRight = StationBelow(stations, spacings, p);
    } else if (right) {
        c.lowerRight = p;
        c.lowerLeft = StationLeftOf(stations, spacings, p);
        c.upperLeft = StationAbove(stations, spacings, c.lowerLeft);
        c.upperRight = StationAbove(stations, spacings, p);
    } else if (!above) {
        c.lowerLeft = p;
        c.upperLeft = StationAbove(stations, spacings, p);
        c.upperRight = StationRightOf(stations, spacings, c.upperLeft);
        c.lowerRight = StationRightOf(stations, spacings, p);
    } else {
        c.upperLeft = p;
        c.lowerLeft = StationBelow(stations, spacings, p);
        c.lowerRight = StationRightOf(stations, spacings, c.lowerLeft);
        c.upperRight = StationRightOf(stations, spacings, p);
    }
    return c;
}

BilinearValue BilinearMeshValue(const MeshCorners& corners, const MeshStations& stations,
                                std::span<const double> values, double nodataBound, double x, double y) noexcept
{
    // A corner whose station reports no value in this step counts as none.
    const auto present = [&](int station) {
        // A NaN fails this comparison as well and counts as missing.
        return station != 0 && values[static_cast<size_t>(station - 1)] >= -nodataBound ? station : 0;
    };
    const int ul = present(corners.upperLeft);
    const int ur = present(corners.upperRight);
    const int ll = present(corners.lowerLeft);
    const int lr = present(corners.lowerRight);
    const auto value = [&](int station) { return values[static_cast<size_t>(station - 1)]; };

    // Tested before the coordinates: one station in four places has zero width and would otherwise
    // go to IDW.
    if (ul != 0 && ul == ur && ul == ll && ul == lr) return {value(ul), false};
    if (ul == 0 || ur == 0 || ll == 0 || lr == 0) return {0.0, true};
    // Both differences are divisors below.
    if (stations.X(ur) == stations.X(ul) || stations.Y(ll) == stations.Y(ul)) return {0.0, true};

    const double tx = (x - stations.X(ul)) / (stations.X(ur) - stations.X(ul));
    // Runs from 0 at the upper row to 1 at the lower one, since numerator and divisor are both
    // negative inside the cell; halfway down gives 0.5.
    const double ty = (y - stations.Y(ul)) / (stations.Y(ll) - stations.Y(ul));
    const double v = (1.0 - tx) * (1.0 - ty) * value(ul) + tx * (1.0 - ty) * value(ur) + (1.0 - tx) * ty * value(ll) +
                     tx * ty * value(lr);
    return {v, false};
}

}  // namespace meteo
