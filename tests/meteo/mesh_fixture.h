// Fixture of the station-mesh and spline tests: a model grid of 20 x 20
// cells of 100 m whose cell coordinates run 0 .. 1900 (lower-left corners,
// row 1 north), every cell in the zone, a diagnostics log, and station
// meshes made from a list of points.
#pragma once

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "frame/diag_stream.h"
#include "frame/modelobject.h"
#include "meteo/mesh_kernels.h"
#include "tests/support/test_support.h"

namespace meshtest {

struct Point {
    double x = 0.0;
    double y = 0.0;
};

// Stations as the interpolator holds them, 0-based.
struct Stations {
    std::vector<double> x;
    std::vector<double> y;

    explicit Stations(const std::vector<Point>& points)
    {
        for (const Point& p : points) {
            x.push_back(p.x);
            y.push_back(p.y);
        }
    }
    meteo::MeshStations View() const { return {x, y}; }
    std::vector<double> Values(const std::function<double(double, double)>& f) const
    {
        std::vector<double> v;
        for (size_t i = 0; i < x.size(); ++i) v.push_back(f(x[i], y[i]));
        return v;
    }
};

// The 3 x 3 mesh at x, y in {0, 1000, 2000}, listed row by row from the
// south.
inline std::vector<Point> ThreeByThree()
{
    std::vector<Point> points;
    for (double y : {0.0, 1000.0, 2000.0}) {
        for (double x : {0.0, 1000.0, 2000.0}) points.push_back({x, y});
    }
    return points;
}

// (x, y) turned by `degrees` counterclockwise about the origin.
inline Point Rotated(Point p, double degrees)
{
    const double a = degrees * 3.14159265358979323846 / 180.0;
    return {p.x * std::cos(a) - p.y * std::sin(a), p.x * std::sin(a) + p.y * std::cos(a)};
}

struct LogFixture {
    testsupport::TempDir dir;
    std::ostringstream console;
    std::string logPath = dir.file("diag.xml");
    DiagStream log{logPath, 4, console};

    // The message lines of the log; closes it.
    std::vector<std::string> Entries()
    {
        log.Close();
        return testsupport::DiagMessageLines(logPath);
    }
};

// A model grid of nrows x ncols cells of `cellSize` with cell coordinates
// x = x0 + (c - 1) cellSize, y = y0 + (nrows - r) cellSize.
struct CellGrids {
    int nrows = 20;
    int ncols = 20;
    modelobject allocator;
    Grid2D x;
    Grid2D y;
    Grid2D zone;
    std::vector<RowExtent> extents;

    explicit CellGrids(int rows = 20, int cols = 20, double cellSize = 100.0, double x0 = 0.0, double y0 = 0.0)
        : nrows(rows), ncols(cols)
    {
        x = allocator.matrix(1, nrows, 1, ncols, 0);
        y = allocator.matrix(1, nrows, 1, ncols, 0);
        zone = allocator.matrix(1, nrows, 1, ncols, 0);
        for (int r = 1; r <= nrows; ++r) {
            for (int c = 1; c <= ncols; ++c) {
                x[r][c] = x0 + (c - 1) * cellSize;
                y[r][c] = y0 + (nrows - r) * cellSize;
                zone[r][c] = 1.0;
            }
        }
        extents.assign(static_cast<size_t>(nrows) + 1, RowExtent{1, ncols});
    }
    Grid2D Empty() { return allocator.matrix(1, nrows, 1, ncols, 0); }
};

}  // namespace meshtest
