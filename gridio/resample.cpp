#include "gridio/resample.h"

#include <cmath>

namespace {

constexpr double kNodata = -9999.0;

// Index in [lo, hi] for a row or column offset computed in floating point;
// values beyond either end (also infinities and NaN) take the nearer end.
int ClampIndex(double index, int lo, int hi)
{
    if (!(index >= lo)) return lo;
    if (index > hi) return hi;
    return static_cast<int>(index);
}

}  // namespace

void ResampleToGrid(const double* const* source, const GridGeometry& sourceGeometry, double* const* target,
                    const GridGeometry& targetGeometry, const double* const* mask)
{
    const int sourceColumns = sourceGeometry.ncols;
    const int sourceRows = sourceGeometry.nrows;
    const int targetColumns = targetGeometry.ncols;
    const int targetRows = targetGeometry.nrows;
    const double cs = sourceGeometry.cellsize;
    // Centres of the first source column and of the last (bottom) source row.
    const double firstCentreX = sourceGeometry.xllcorner + cs / 2.0;
    const double bottomCentreY = sourceGeometry.yllcorner + cs / 2.0;
    // Nothing to interpolate from: a caller's error, answered with nodata
    // rather than reads outside the source.
    const bool noSource = !(cs > 0.0) || sourceRows < 1 || sourceColumns < 1;

    for (int row = targetRows; row >= 1; --row) {
        const double y = targetGeometry.yllcorner + (targetRows - row + 0.5) * targetGeometry.cellsize;
        const double above = std::floor((y - bottomCentreY) / cs);  // source rows from the bottom centre
        const int lower = ClampIndex(sourceRows - above, 1, sourceRows);
        const int upper = ClampIndex(sourceRows - above - 1.0, 1, sourceRows);
        const double yb = bottomCentreY + (sourceRows - lower) * cs;
        const double fy = (y - yb) / cs;

        for (int col = 1; col <= targetColumns; ++col) {
            if (mask && mask[row][col] <= kNodata) {
                target[row][col] = mask[row][col];
                continue;
            }
            if (noSource) {
                target[row][col] = kNodata;
                continue;
            }
            const double x = targetGeometry.xllcorner + (col - 0.5) * targetGeometry.cellsize;
            const double right = std::floor((x - firstCentreX) / cs);  // source columns from the first centre
            const int leftCol = ClampIndex(1 + right, 1, sourceColumns);
            const int rightCol = ClampIndex(1 + right + 1.0, 1, sourceColumns);
            const double xl = firstCentreX + (leftCol - 1) * cs;
            const double fx = (x - xl) / cs;

            const double values[4] = {source[lower][leftCol], source[lower][rightCol], source[upper][leftCol],
                                      source[upper][rightCol]};
            int valid = 0;
            for (double v : values) valid += v > kNodata ? 1 : 0;

            double result = kNodata;
            if (valid == 4) {
                result = (1 - fx) * (1 - fy) * values[0] + fx * (1 - fy) * values[1] + (1 - fx) * fy * values[2] +
                         fx * fy * values[3];
            } else if (valid > 0) {
                // Inverse-distance mean of the neighbours with data; a point
                // on a neighbour's centre takes its value.
                const double px[4] = {xl, xl + cs, xl, xl + cs};
                const double py[4] = {yb, yb, yb + cs, yb + cs};
                double weighted = 0.0;
                double weights = 0.0;
                bool coincident = false;
                for (int k = 0; k < 4; ++k) {
                    if (!(values[k] > kNodata)) continue;
                    const double d = std::hypot(x - px[k], y - py[k]);
                    if (d == 0.0) {
                        result = values[k];
                        coincident = true;
                        break;
                    }
                    weighted += values[k] / d;
                    weights += 1.0 / d;
                }
                if (!coincident) result = weighted / weights;
            }
            target[row][col] = result;
        }
    }
}
