/*
 * Interpolates station values to the model grid with natural cubic splines, first along the mesh
 * columns and then across them. The constructor fixes the geometry once: mesh extent, spline grid,
 * the spline cell of each model cell and the work arrays. Each step then needs SetNodeValues,
 * SetUpColumnSplines and InterpolateToGrid in this order, because each reads what the one before
 * left in the node arrays. Inside InterpolateToGrid the column pass fills a value and an x' per
 * spline row and mesh column, the row pass turns these into spline cells, and the model cells pick
 * theirs up. Missing entries split a spline into separate runs, so no curve bridges a gap.
 */
#include "meteo/splines.h"

#include <algorithm>
#include <cmath>

#include "frame/error_codes.h"

namespace meteo {

namespace {

// Values and curvatures at or below marker + this are missing.
constexpr double kMissingMargin = 0.01;
// Index arithmetic beyond this magnitude means "far outside the grid".
constexpr double kFarOutside = 1e15;
// A given end slope above this makes the end natural.
constexpr double kNaturalAbove = 9.9e29;

// Splits the entries 1..n of `values` into maximal runs at or above
// `missing` and calls run(first, last) for each; `gap(k)` for the others.
template <typename Run, typename Gap>
void ForEachRun(const double* values, int n, double missing, Run&& run, Gap&& gap)
{
    // Entries are 1-based and visited in ascending order. With values 5, missing, 7, 8 the calls
    // are run(1, 1), gap(2) and run(3, 4).
    int k = 1;
    while (k <= n) {
        if (values[k] < missing) {
            gap(k);
            ++k;
            continue;
        }
        const int first = k;
        while (k <= n && values[k] >= missing) ++k;
        run(first, k - 1);
    }
}

}  // namespace

int SetUpSpline1D(const double* x, const double* y, int first, int last, double* y2, double startSlope,
                  double endSlope, double* work) noexcept
{
    // An empty range is no error, and y2 stays untouched.
    if (last < first) return 0;
    // The whole range is checked before y2 is written, since the steps below divide by these
    // differences.
    for (int k = first + 1; k <= last; ++k) {
        if (x[k] == x[k - 1]) return k;
    }
    // A single node has no interval to take a slope from; the code below would read its missing
    // neighbour.
    if (last == first) {
        y2[first] = 0.0;
        return 0;
    }
    double* u = work;
    // Zero curvature and a zero right side make the start natural; otherwise the first equation
    // ties the curvature to the given slope.
    if (startSlope > kNaturalAbove) {
        y2[first] = 0.0;
        u[first] = 0.0;
    } else {
        const double h = x[first + 1] - x[first];
        y2[first] = -0.5;
        u[first] = (3.0 / h) * ((y[first + 1] - y[first]) / h - startSlope);
    }
    // Forward elimination: until the back substitution, y2[i] holds the factor of the next unknown
    // and u[i] the reduced right side. For x = 0, 1, 2 and y = 0, 1, 0 with natural ends, sig is
    // 0.5 and p is 2, so y2 becomes -0.25 and u becomes -3 at the middle node.
    for (int i = first + 1; i < last; ++i) {
        const double sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
        const double p = sig * y2[i - 1] + 2.0;
        y2[i] = (sig - 1.0) / p;
        const double slopes = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
        u[i] = (6.0 * slopes / (x[i + 1] - x[i - 1]) - sig * u[i - 1]) / p;
    }
    double qn = 0.0;
    double un = 0.0;
    if (!(endSlope > kNaturalAbove)) {
        const double h = x[last] - x[last - 1];
        qn = 0.5;
        un = (3.0 / h) * (endSlope - (y[last] - y[last - 1]) / h);
    }
    // At a natural end qn and un are both 0, so the last curvature is 0.
    y2[last] = (un - qn * u[last - 1]) / (qn * y2[last - 1] + 1.0);
    // Runs backwards because each curvature needs the final one of its right neighbour. In the
    // example above the middle node gets -0.25 * 0 - 3 = -3.
    for (int k = last - 1; k >= first; --k) y2[k] = y2[k] * y2[k + 1] + u[k];
    return 0;
}

SplineEvaluation EvaluateSpline1D(const SplineNodes& nodes, double p, double fill, double fallback, int& lo) noexcept
{
    const double* x = nodes.x;
    const int n = nodes.last;
    SplineEvaluation e;
    e.value = fallback;
    if (n < 1) return e;
    // The caller's start index may be any number; 0 stands for a point before the first node and n
    // for one past the last, and both end in the fallback.
    lo = std::clamp(lo, 0, n);
    while (lo >= 1 && x[lo] > p) --lo;
    while (lo < n && x[lo + 1] <= p) ++lo;
    // A point at the last node lies on the last interval, not beyond it.
    if (lo == n && n > 1 && x[n] == p) lo = n - 1;
    const int hi = lo + 1;
    e.lo = lo;
    e.hi = hi;
    // A single node has no interval, so even a point exactly on it gets the fallback.
    if (lo < 1 || hi > n) return e;

    const double* y = nodes.y;
    const double* y2 = nodes.y2;
    const double missing = fill + kMissingMargin;
    // Both ends must be present in value and curvature, which confines the result to the inside of
    // one run.
    if (y[lo] < missing || y[hi] < missing || y2[lo] < missing || y2[hi] < missing) return e;
    if (x[hi] == x[lo]) {
        e.equalAbscissae = true;
        return e;
    }
    const double h = x[hi] - x[lo];
    const double a = (x[hi] - p) / h;
    const double b = (p - x[lo]) / h;
    // With nodes 0 and 1, values 0 and 1 and curvatures 0 and -3, the point 0.5 gives 0.5 +
    // (-0.375 * -3) / 6 = 0.6875.
    e.value = a * y[lo] + b * y[hi] + ((a * a * a - a) * y2[lo] + (b * b * b - b) * y2[hi]) * (h * h) / 6.0;
    return e;
}

// The steps build on each other: extent, spline grid size, nodes, target range, and only then the
// arrays sized by that range. With an empty mesh or a spline cell size that is not positive, the
// target range stays empty and InterpolateToGrid writes nodata to each cell.
TSplines::TSplines(DiagStream* log, const StationMesh& mesh, const SplineGridLayout& grid)
    : memory_handling(log), grid_(grid), meshRows_(mesh.Rows()), meshColumns_(mesh.Columns())
{
    moduleName = "TSplines";
    const int m = meshRows_;
    const int mc = meshColumns_;
    s_ = grid.cellSize / grid.cellSizeFactor;
    const bool usable = m > 0 && mc > 0 && s_ > 0.0;

    if (usable) {
        // Extent of the mesh.
        xmin_ = mesh.X(1, 1);
        xmax_ = mesh.X(1, mc);
        for (int r = 1; r <= m; ++r) {
            xmin_ = std::min(xmin_, mesh.X(r, 1));
            xmax_ = std::max(xmax_, mesh.X(r, mc));
        }
        // Mesh row m is the southern edge and row 1 the northern one, so only these two rows are
        // searched for the extent in y'.
        ymin_ = mesh.Y(m, 1);
        ymax_ = mesh.Y(1, 1);
        for (int c = 1; c <= mc; ++c) {
            ymin_ = std::min(ymin_, mesh.Y(m, c));
            ymax_ = std::max(ymax_, mesh.Y(1, c));
        }
        // The extent is rounded to whole cells and one is added for the starting edge: 1000 m at s
        // = 100 m gives int(10.49999) + 1 = 11 rows, and 1060 m gives 12.
        rows_ = static_cast<int64_t>((ymax_ - ymin_) / s_ + 0.49999) + 1;
        columns_ = static_cast<int64_t>((xmax_ - xmin_) / s_ + 0.49999) + 1;

        // Nodes, southernmost first.
        nodeX_ = matrix(1, mc, 1, m, 0);
        nodeY_ = matrix(1, mc, 1, m, 0);
        nodeValue_ = matrix(1, mc, 1, m, 0);
        nodeCurvature_ = matrix(1, mc, 1, m, 0);
        nodeStation_.assign(static_cast<size_t>(m) * static_cast<size_t>(mc), 0);
        for (int c = 1; c <= mc; ++c) {
            for (int k = 1; k <= m; ++k) {
                // Turns the north-to-south mesh rows round: k = 1 reads row m. The spline set-up
                // and the bracket search both rely on ascending y'.
                const int r = m + 1 - k;
                nodeX_[c][k] = mesh.X(r, c);
                nodeY_[c][k] = mesh.Y(r, c);
                nodeValue_[c][k] = kSplineFill;
                nodeCurvature_[c][k] = grid.nodata;
                nodeStation_[static_cast<size_t>(c - 1) * static_cast<size_t>(m) + static_cast<size_t>(k - 1)] =
                    mesh.Station(r, c);
            }
        }
    }

    const size_t cells = grid.lastRow >= grid.firstRow && grid.ncols > 0
                             ? static_cast<size_t>(grid.lastRow - grid.firstRow + 1) * static_cast<size_t>(grid.ncols)
                             : 0;
    cellRow_.assign(cells, 0);
    cellColumn_.assign(cells, 0);
    // Has to come before the allocations below, which take their bounds from r1_, r2_, c1_ and
    // c2_.
    if (usable) FindTargetExtent();

    if (r1_ <= r2_) {
        splineValue_ = matrix(r1_, r2_, 1, c2_, 0);
        // Counts its columns from c1_, whereas splineValue_ is indexed by the spline column
        // itself.
        needed_.assign(static_cast<size_t>(r2_ - r1_ + 1) * static_cast<size_t>(c2_ - c1_ + 1), 0);
        MarkNeededCells();
        columnValue_ = matrix(r1_, r2_, 1, mc, 0);
        columnX_ = matrix(r1_, r2_, 1, mc, 0);
        rowCurvature_.assign(static_cast<size_t>(mc) + 2, 0.0);
    }
    // Shared by the column and row splines, hence the larger of the two lengths; the additional
    // entries allow for 1-based indices.
    work_.assign(static_cast<size_t>(std::max(m, mc)) + 2, 0.0);
}

int64_t TSplines::SplineRowOf(double y) const
{
    const double t = (y - ymin_) / s_ + 0.4999;
    // Written as a negated comparison so that NaN is rejected too, and so that the cast below
    // stays within the range of int64_t.
    if (!(std::fabs(t) < kFarOutside)) return 0;
    // Rows count from the north: with R = 11, ymin = 0 and s = 100, y' = 1000 falls into row 1, y'
    // = 60 into row 10 and y' = 40 into row 11.
    return rows_ - static_cast<int64_t>(t);
}

int64_t TSplines::SplineColumnOf(double x) const
{
    const double t = (x - xmin_) / s_;
    if (!(std::fabs(t) < kFarOutside)) return 0;
    return static_cast<int64_t>(t) + 1;
}

void TSplines::FindTargetExtent()
{
    const double valid = grid_.nodata + kMissingMargin;
    // The bounds start inverted, so the first cell found sets all four.
    r1_ = rows_;
    r2_ = 1;
    c1_ = columns_;
    c2_ = 1;
    bool any = false;
    size_t k = 0;
    for (int64_t r = grid_.firstRow; r <= grid_.lastRow; ++r) {
        // k advances for skipped cells as well; FillModelGrid walks the cells in the same order
        // and finds them by the same k.
        for (int c = 1; c <= grid_.ncols; ++c, ++k) {
            if (grid_.zone != nullptr && !(grid_.zone[r][c] > valid)) continue;
            const double x = grid_.cellX[r][c];
            const double y = grid_.cellY[r][c];
            // The negated comparisons drop NaN coordinates along with nodata ones.
            if (!(x > valid) || !(y > valid)) continue;
            const int64_t sr = SplineRowOf(y);
            const int64_t sc = SplineColumnOf(x);
            if (sr < 1 || sr > rows_ || sc < 1 || sc > columns_) continue;
            // Spline rows start at 1, which leaves 0 free to mean that the cell is not
            // interpolated.
            cellRow_[k] = static_cast<int32_t>(sr);
            cellColumn_[k] = static_cast<int32_t>(sc);
            r1_ = std::min(r1_, sr);
            r2_ = std::max(r2_, sr);
            c1_ = std::min(c1_, sc);
            c2_ = std::max(c2_, sc);
            any = true;
        }
    }
    // Without a target cell the inverted start bounds are replaced by a plain empty range; r1_ >
    // r2_ is what the constructor and InterpolateToGrid test.
    if (!any) {
        r1_ = 1;
        r2_ = 0;
        c1_ = 1;
        c2_ = 0;
    }
}

void TSplines::MarkNeededCells()
{
    const size_t width = static_cast<size_t>(c2_ - c1_ + 1);
    for (size_t k = 0; k < cellRow_.size(); ++k) {
        if (cellRow_[k] == 0) continue;
        // Row-major from the corner (r1_, c1_): with c1_ = 3 and a width of 4, the cell in row r1_
        // + 1 and column 5 is entry 6. Several model cells may mark the same entry.
        needed_[static_cast<size_t>(cellRow_[k] - r1_) * width + static_cast<size_t>(cellColumn_[k] - c1_)] = 1;
    }
}

void TSplines::SetNodeValues(std::span<const double> stationValues, double nodataBound) noexcept
{
    for (int c = 1; c <= meshColumns_; ++c) {
        for (int k = 1; k <= meshRows_; ++k) {
            const int station =
                nodeStation_[static_cast<size_t>(c - 1) * static_cast<size_t>(meshRows_) + static_cast<size_t>(k - 1)];
            // Station numbers count from 1, the span from 0.
            const double v = stationValues[static_cast<size_t>(station - 1)];
            // Whatever the station files' nodata bound, a missing value
            // becomes the spline's own marker.
            nodeValue_[c][k] = v >= -nodataBound ? v : kSplineFill;
        }
    }
}

void TSplines::SetUpSpline(const double* x, const double* y, int first, int last, double* y2)
{
    // Both end slopes lie above the natural limit, so each run ends with zero curvature. A nonzero
    // result names the second of two equal abscissae, which is why the message also prints k - 1.
    const int k = SetUpSpline1D(x, y, first, last, y2, kNaturalEndSlope, kNaturalEndSlope, work_.data());
    if (k != 0) {
        Fail(err::kEqualSplineAbscissae, "The two input coordinates ", x[k - 1], " (index ", k - 1, ") \nand ", x[k],
             " (index ", k, ") for the 1-D-Splineevaluation are the same!");
    }
}

double TSplines::Evaluate(const SplineNodes& nodes, double p, double fallback, int& lo)
{
    const SplineEvaluation e = EvaluateSpline1D(nodes, p, kSplineFill, fallback, lo);
    if (e.equalAbscissae) {
        Fail(err::kEqualSplineAbscissae, "The two input coordinates ", nodes.x[e.lo], " (index ", e.lo, ") \nand ",
             nodes.x[e.hi], " (index ", e.hi, ") for the 1-D-Splineevaluation are the same!");
    }
    return e.value;
}

void TSplines::SetUpColumnSplines()
{
    const double missing = kSplineFill + kMissingMargin;
    for (int c = 1; c <= meshColumns_; ++c) {
        const double* y = nodeY_[c];
        const double* v = nodeValue_[c];
        double* y2 = nodeCurvature_[c];
        // Each node is rewritten in each step, by its run or as a gap, so no curvature survives
        // from a step in which the station still had a value.
        ForEachRun(
            v, meshRows_, missing, [&](int first, int last) { SetUpSpline(y, v, first, last, y2); },
            [&](int k) { y2[k] = grid_.nodata; });
    }
}

void TSplines::ColumnPass()
{
    const int m = meshRows_;
    for (int c = 1; c <= meshColumns_; ++c) {
        const double* nx = nodeX_[c];
        const double* ny = nodeY_[c];
        const SplineNodes nodes{ny, nodeValue_[c], nodeCurvature_[c], m};
        // Both search positions are kept from row to row. Going south, y' falls by s per row, so
        // after the first row the searches only walk down a little instead of starting over.
        int lo = 1;
        int bracket = 1;
        for (int64_t r = r1_; r <= r2_; ++r) {
            // Spline row R lies at ymin_ and row 1 at the northern edge.
            const double y = ymin_ + static_cast<double>(rows_ - r) * s_;
            // The column's x' at y: linear between the bracketing nodes, the
            // end node's beyond the column.
            double x = 0.0;
            // Beyond its end nodes a column keeps the x' of the end node, so columnX_ is filled
            // even where the spline gives no value.
            if (y <= ny[1]) {
                x = nx[1];
            } else if (y >= ny[m]) {
                x = nx[m];
            } else if (m > 1) {
                bracket = std::clamp(bracket, 1, m - 1);
                while (bracket > 1 && ny[bracket] > y) --bracket;
                while (bracket < m - 1 && ny[bracket + 1] <= y) ++bracket;
                const double t = (y - ny[bracket]) / (ny[bracket + 1] - ny[bracket]);
                x = nx[bracket] + t * (nx[bracket + 1] - nx[bracket]);
            }
            columnX_[r][c] = x;
            // Outside the column's runs this stores the grid nodata value, which with the default
            // of -9999 the row pass sees as a gap.
            columnValue_[r][c] = Evaluate(nodes, y, grid_.nodata, lo);
        }
    }
}

void TSplines::RowPass()
{
    const double missing = kSplineFill + kMissingMargin;
    const size_t width = static_cast<size_t>(c2_ - c1_ + 1);
    // One curvature array serves all spline rows; the runs and gaps together rewrite entries 1 to
    // meshColumns_ before it is read.
    double* y2 = rowCurvature_.data();
    for (int64_t r = r1_; r <= r2_; ++r) {
        const uint16_t* needed = needed_.data() + static_cast<size_t>(r - r1_) * width;
        // A spline row that no model cell falls into needs no spline set-up.
        if (std::none_of(needed, needed + width, [](uint16_t f) { return f != 0; })) continue;
        const double* x = columnX_[r];
        const double* v = columnValue_[r];
        ForEachRun(
            v, meshColumns_, missing, [&](int first, int last) { SetUpSpline(x, v, first, last, y2); },
            [&](int k) { y2[k] = grid_.nodata; });
        const SplineNodes nodes{x, v, y2, meshColumns_};
        int lo = 1;
        double* out = splineValue_[r];
        for (int64_t k = c1_; k <= c2_; ++k) {
            if (needed[static_cast<size_t>(k - c1_)] == 0) continue;
            // The middle of spline column k.
            const double p = xmin_ + (static_cast<double>(k) - 0.5) * s_;
            // For k = 3 and s = 100 the point is xmin + 250. The points ascend with k, so lo
            // carries over from one cell to the next.
            out[k] = Evaluate(nodes, p, grid_.nodata, lo);
        }
    }
}

void TSplines::FillModelGrid(double** grid) const
{
    size_t k = 0;
    for (int64_t r = grid_.firstRow; r <= grid_.lastRow; ++r) {
        double* row = grid[r];
        for (int c = 1; c <= grid_.ncols; ++c, ++k) {
            // Model cells that share a spline cell get the same value.
            row[c] = cellRow_[k] == 0 ? grid_.nodata : splineValue_[cellRow_[k]][cellColumn_[k]];
        }
    }
}

void TSplines::InterpolateToGrid(double** grid)
{
    // With an empty target range the arrays of both passes were never allocated; the model cells
    // are still written, with nodata.
    if (r1_ <= r2_) {
        ColumnPass();
        RowPass();
    }
    FillModelGrid(grid);
}

}  // namespace meteo
