// Benchmarks of the snow slides and the canopy snow of one step.
//   BM_SnowSlides   one slide step on 1000 x 1000 cells (sequential by
//                   nature): a tilted plane with mixed slopes, shares and
//                   deposit limits; reports cells per second.
//   BM_CanopySnow   interception and canopy energy balance of a cold snowy
//                   hour on 500 x 500 cells through the model's parallel row
//                   loop, at one thread and at all threads; cells per second.
// Build with -DORVAN_BENCHMARKS=ON and run build/snowslide_bench.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <vector>

#include "frame/parallel.h"
#include "snow/canopy_snow_kernels.h"
#include "snow/snow_slide_kernels.h"

namespace {

// A grid in the layout of the grid table (rows 1..n, columns 0..n).
struct BenchGrid {
    // One contiguous block of (n + 1) * (n + 1) values; row 0 and column 0 exist only so that
    // indices can start at 1.
    std::vector<double> cells;
    // Points into cells, so cells must not be resized, and a copied BenchGrid would still point
    // into the grid it was copied from.
    std::vector<double*> rows;
    BenchGrid(int n, double value) : cells(static_cast<std::size_t>(n + 1) * (n + 1), value), rows(n + 1)
    {
        // Row r starts r * (n + 1) values into the block: with n = 1000, element [2][3] is value 2
        // * 1001 + 3 = 2005.
        for (int r = 0; r <= n; ++r) rows[static_cast<std::size_t>(r)] = cells.data() + static_cast<std::size_t>(r) * (n + 1);
    }
    double** data() { return rows.data(); }
};

// Prepares the terrain, deposit limits and processing order once, then times only MoveSnowSlides.
// The snow grids are not refilled between iterations, so each step works on what the previous one
// left.
void BM_SnowSlides(benchmark::State& state)
{
    constexpr int n = 1000;
    // The four fractions add up to 1, and the total of 100 equals solid 90 plus liquid 10.
    BenchGrid zone(n, 1.0), slope(n, 0.0), elevation(n, 0.0), f1(n, 0.1), f2(n, 0.2), f3(n, 0.3), f4(n, 0.4),
        maxDeposition(n, 0.0), orderRow(n, 0.0), orderCol(n, 0.0), total(n, 100.0), solid(n, 90.0),
        liquid(n, 10.0), input(n, 0.0), mobile(n, 0.0), deposition(n, 0.0);
    for (int r = 1; r <= n; ++r) {
        for (int c = 1; c <= n; ++c) {
            // Falls by 1 per row and 0.5 per column, from 2998.5 at [1][1] to 1500 at
            // [1000][1000]. Cells can tie: [2][1] and [1][3] are both 2997.5.
            elevation.data()[r][c] = 3000.0 - r - 0.5 * c;
            // The integer remainder keeps slopes between 20 and 59; [1][1] gets 20 + 20 = 40.
            slope.data()[r][c] = 20.0 + (r * 7 + c * 13) % 40;
        }
    }
    // Indexed by row number like the grids, so there are n + 1 entries, each spanning columns 1 to
    // n.
    std::vector<RowExtent> extents(n + 1, RowExtent{1, n});
    snowslide::SlideParameters p;
    // Set before the preparation below, because the deposit limits and the slide step take the
    // same parameters.
    p.slideMassFrac = 0.05;
    snowslide::ComputeMaxDeposition(n, n, -9999.0, zone.data(), slope.data(), p, maxDeposition.data());
    // The order depends only on zone and elevation, which this benchmark leaves fixed, so it is
    // computed once, outside the timed loop.
    snowslide::ComputeElevationOrder(n, n, -9999.0, zone.data(), elevation.data(), orderRow.data(), orderCol.data());
    // Holds bare pointers into the grids above, which must therefore outlive the loop.
    snowslide::SlideGrids g;
    g.nrows = n;
    g.ncols = n;
    g.rowExtents = extents.data();
    g.zone = zone.data();
    g.slope = slope.data();
    g.fraction[0] = f1.data();
    g.fraction[1] = f2.data();
    g.fraction[2] = f3.data();
    g.fraction[3] = f4.data();
    g.maxDeposition = maxDeposition.data();
    g.orderRow = orderRow.data();
    g.orderCol = orderCol.data();
    g.total = total.data();
    g.solid = solid.data();
    g.liquid = liquid.data();
    g.inputMass = input.data();
    g.mobileMass = mobile.data();
    g.deposition = deposition.data();
    for (auto _ : state) {
        snowslide::MoveSnowSlides(g, p);
        benchmark::DoNotOptimize(total.cells.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n) * n);
}
BENCHMARK(BM_SnowSlides)->Unit(benchmark::kMillisecond);

// Solves each canopy cell from a fresh local state. The load grid is only read and the result goes
// to a separate grid, so every iteration repeats the same work and threads share no written cell.
void BM_CanopySnow(benchmark::State& state)
{
    constexpr int n = 500;
    // An argument of 0 means all threads. The maximum has to be read before omp_set_num_threads
    // changes it.
    const int threads = state.range(0) == 0 ? omp_get_max_threads() : static_cast<int>(state.range(0));
    BenchGrid load(n, 2.0), temperature(n, 0.0);
    std::vector<RowExtent> extents(n + 1, RowExtent{1, n});
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    for (auto _ : state) {
        ParallelRowExtents(1, n, extents.data(), [&](int row, int first, int last) {
            for (int column = first; column <= last; ++column) {
                canopysnow::CanopySnowState s;
                // A small gradient along the row, from 268.161 in column 1 to 268.66 in column
                // 500, keeps the cells from being identical; it stays about 4.5 to 5 degrees below
                // the 273.16 subtracted for the split.
                s.airTemperature = 268.16 + 0.001 * column;
                s.recentMeanTemperature = 268.16;
                s.temperatureOffset = -5.0 / 3.0;
                s.relativeHumidity = 85.0;
                s.precipitation = 1.0;
                const canopysnow::SnowRainSplit split = canopysnow::SplitRainSnow(s.airTemperature - 273.16, 0.0, 1.0, 1.0);
                s.snowfall = split.snow;
                s.rainfall = split.rain;
                s.shortwave = 150.0;
                s.windSpeed = 2.0;
                s.cloudCover = 0.5;
                s.previousSnowLoad = load.data()[row][column];
                // Called once snowfall, rainfall, weather and the previous load are set, and
                // before the temperature solution.
                s.InterceptSnow();
                s.groundSurfaceTemperature = -9999.0;
                s.groundSnowAlbedo = 0.8;
                s.canopyAlbedo = 0.2;
                s.aboveCanopyShortwave = 150.0;
                // The solver starts half a degree above the air, with the previous temperature set
                // to the same value.
                s.canopyTemperature = s.airTemperature + 0.5;
                s.previousCanopyTemperature = s.airTemperature + 0.5;
                canopysnow::SolveCanopyTemperature(s);
                temperature.data()[row][column] = s.canopyTemperature;
            }
        });
        benchmark::DoNotOptimize(temperature.cells.data());
    }
    // Without this the run with argument 0, registered after the one with 1, would read a maximum
    // of one thread.
    omp_set_num_threads(before);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n) * n);
    // Reports the resolved number, since the argument 0 in the benchmark's name does not show it.
    state.counters["threads"] = threads;
}
BENCHMARK(BM_CanopySnow)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
