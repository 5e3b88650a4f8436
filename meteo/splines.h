// TSplines: bicubic spline surface through the nodes of a station mesh
// (interpolation methods 7 and 8), done as two passes of one-dimensional
// natural cubic splines.
//
// The mesh (StationMesh, meteo/station_mesh.h) has rows of stations from
// north to south and columns from west to east in the distance coordinates
// (x', y'). An auxiliary regular grid, the spline grid, of cell size s (the
// model cell size) spans the mesh's extent xmin..xmax, ymin..ymax with
//   R = long((ymax - ymin)/s + 0.49999) + 1 rows, C = long((xmax - xmin)/s + 0.49999) + 1 columns.
// A model cell at (x', y') falls into
//   spline row    r = R - int((y' - ymin)/s + 0.4999)   (nearest row, at y' = ymin + (R - r) s)
//   spline column k = int((x' - xmin)/s) + 1            (xmin + (k-1) s <= x' < xmin + k s)
// Each step:
//   1. column pass: per mesh column, each run of nodes with values gets a
//      natural spline of the values against the nodes' y'; it is evaluated
//      at every spline row, and the column's x' there is interpolated
//      linearly between the bracketing nodes;
//   2. row pass: per spline row, each run of columns with values gets a
//      natural spline against the columns' x' at that row, evaluated at the
//      middle of each needed spline column, xmin + (k - 0.5) s;
//   3. every model cell takes the value of its spline cell.
// A spline is never extrapolated: points outside a run, or next to a
// missing node, get the grid nodata value, which the interpolation step
// replaces by IDW.
//
// The 1-D spline (natural ends: second derivative 0) solves the usual
// tridiagonal system for the second derivatives y2 and evaluates, with
// h = x[hi] - x[lo], A = (x[hi] - p)/h, B = (p - x[lo])/h,
//   A y[lo] + B y[hi] + ((A^3 - A) y2[lo] + (B^3 - B) y2[hi]) h^2 / 6.
//
// Literature: W. H. Press et al., Numerical Recipes, 3rd ed. (2007),
// section 3.3, cubic spline interpolation.
//
// Memory: the constructor allocates everything (spline grid restricted to
// the spline cells that model cells fall into); the per-step passes
// allocate nothing.
//
// Errors thrown: 82 (two nodes of one spline at the same abscissa; one
// FATAL entry "The two input coordinates ..."), 1 and 81 (memory).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "frame/memory_handling.h"
#include "meteo/station_mesh.h"

namespace meteo {

// A given end slope above this is "none": the end is natural.
inline constexpr double kNaturalEndSlope = 1e30;
// Node values and curvatures below this marker + 0.01 are missing.
inline constexpr double kSplineFill = -9999.0;

// A 1-D spline through nodes 1..last (1-based arrays x, y, y2).
struct SplineNodes {
    const double* x = nullptr;
    const double* y = nullptr;
    const double* y2 = nullptr;
    int last = 0;
};

// Second derivatives y2[first..last] of the cubic spline through
// (x[k], y[k]), k = first..last (ascending x); an end slope above 9.9e29
// makes that end natural. `work` holds at least last + 1 doubles. Returns 0,
// or the index k > first of the first x[k] equal to x[k - 1] (nothing
// computed then).
int SetUpSpline1D(const double* x, const double* y, int first, int last, double* y2, double startSlope,
                  double endSlope, double* work) noexcept;

struct SplineEvaluation {
    double value = 0.0;
    // x[lo] = x[hi]: the value is the fallback and the caller fails (82).
    bool equalAbscissae = false;
    int lo = 0;
    int hi = 0;
};

// The spline at p. The bracket search starts from `lo` (the lower index of
// the previous call, updated): lo moves down while x[lo] > p, up while
// x[lo + 1] <= p; a point at the last node takes the last interval. Outside
// 1..last, or with y or y2 at either end of the bracket below fill + 0.01,
// the result is `fallback`.
SplineEvaluation EvaluateSpline1D(const SplineNodes& nodes, double p, double fill, double fallback, int& lo) noexcept;

// What TSplines needs of the model grid: the cells' distance coordinates
// and the zone grid (may be null) over rows first..last, columns 1..ncols.
// Cells whose zone value or either coordinate is not above nodata + 0.01
// are not interpolated.
struct SplineGridLayout {
    double** cellX = nullptr;
    double** cellY = nullptr;
    double** zone = nullptr;
    int64_t firstRow = 1;
    int64_t lastRow = 0;
    int ncols = 0;
    double cellSize = 0.0;      // [m]
    double nodata = -9999.0;    // the grid nodata value
    double cellSizeFactor = 1.0;  // s = cellSize / cellSizeFactor
};

class TSplines : public memory_handling {
public:
    // `log` receives the FATAL entries (82; memory errors).
    TSplines(DiagStream* log, const StationMesh& mesh, const SplineGridLayout& grid);
    ~TSplines() override = default;

    // The step's node values: node (r, c) takes the value of its station,
    // `stationValues[station - 1]`; a value below -nodataBound is missing.
    void SetNodeValues(std::span<const double> stationValues, double nodataBound) noexcept;
    // Natural splines along every mesh column, per run of nodes with values.
    void SetUpColumnSplines();
    // Column pass, row pass and the model cells: writes every cell of rows
    // first..last, columns 1..ncols of `grid`.
    void InterpolateToGrid(double** grid);

    // The spline grid, for the log and the tests.
    int64_t SplineRows() const { return rows_; }
    int64_t SplineColumns() const { return columns_; }
    double Xmin() const { return xmin_; }
    double Ymin() const { return ymin_; }

private:
    // Spline row and column of a point (0 or beyond R, C when outside).
    int64_t SplineRowOf(double y) const;
    int64_t SplineColumnOf(double x) const;
    // The two 1-D operations, failing with 82.
    void SetUpSpline(const double* x, const double* y, int first, int last, double* y2);
    double Evaluate(const SplineNodes& nodes, double p, double fallback, int& lo);
    void FindTargetExtent();
    void MarkNeededCells();
    void ColumnPass();
    void RowPass();
    void FillModelGrid(double** grid) const;

    SplineGridLayout grid_;
    int meshRows_ = 0;
    int meshColumns_ = 0;
    double xmin_ = 0.0;
    double xmax_ = 0.0;
    double ymin_ = 0.0;
    double ymax_ = 0.0;
    double s_ = 0.0;
    int64_t rows_ = 0;     // R
    int64_t columns_ = 0;  // C
    // Target range of the spline grid; empty when r1 > r2.
    int64_t r1_ = 1;
    int64_t r2_ = 0;
    int64_t c1_ = 1;
    int64_t c2_ = 0;

    // Nodes per mesh column c (row c of these), index k = 1..meshRows from
    // the southernmost node to the northernmost, so abscissae ascend.
    Grid2D nodeX_;
    Grid2D nodeY_;
    Grid2D nodeValue_;
    Grid2D nodeCurvature_;
    std::vector<int> nodeStation_;  // (c - 1) * meshRows + k - 1

    // Per spline row r (r1..r2) and mesh column c: the column's value and
    // x' there.
    Grid2D columnValue_;
    Grid2D columnX_;
    // Row pass work: curvatures across the columns.
    std::vector<double> rowCurvature_;
    std::vector<double> work_;

    // Spline values of the target range, and which of its cells a model
    // cell falls into.
    Grid2D splineValue_;
    std::vector<uint16_t> needed_;
    // Per model cell the spline row and column, 0 when not interpolated.
    std::vector<int32_t> cellRow_;
    std::vector<int32_t> cellColumn_;
};

}  // namespace meteo
