/*
 * Splits each row into domain columns, whose profile comes from uzstep::InitialSoilTemperatures,
 * and the remaining columns, which are marked as nodata.
 */
#include "unsatzone/initial_profiles.h"

#include "frame/parallel.h"
#include "unsatzone/time_step_kernels.h"

void BuildInitialSoilTemperatures(const InitialTemperatureGrids& g)
{
    // Widened before multiplying, so the product cannot overflow int on a large grid.
    const LoopWork work{static_cast<std::int64_t>(g.nrows) * g.ncols * g.layers};
    ParallelRows(1, g.nrows, work, [&](int row) {
        const RowExtent extent = g.extents[row];
        for (int column = 1; column <= g.ncols; ++column) {
            // With process regions bound, a cell of another rank counts as outside too.
            const bool domain = column >= extent.firstColumn && column <= extent.lastColumn &&
                                g.zone[row][column] != g.nodata &&
                                (g.processRegion == nullptr ||
                                 static_cast<int>(g.processRegion[row][column]) == g.processRank);
            double* t = g.soilTemperature[row][column];
            if (!domain) {
                // Starts at 1: level 0 of such a cell stays untouched.
                for (int k = 1; k <= g.layers; ++k) t[k] = g.nodata;
                continue;
            }
            uzstep::InitialSoilTemperatures(g.geodeticHeads[row][column], g.layers, g.lowerBoundary[row][column],
                                            g.airTemperature[row][column], t);
        }
    });
}
