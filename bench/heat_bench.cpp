// Benchmarks of heat transfer in the soil column.
//   BM_HeatSubStep: one heat sub-step (freezing state, conductivities,
//     latent heat, heat capacity, then the scheme) of one column of 20
//     layers of 0.1 m loam at half saturation, 900 s: explicit (method 1)
//     and implicit (method 11), unfrozen (4 deg C, air 10 deg C) and
//     freezing (-1.5 deg C in the freezing range, air -10 deg C).
//   BM_SolveColumnsHeat: SolveColumns for one hourly sub-interval over
//     256 x 256 such cells (cold start, table 1.5 m deep, 1 mm/h on odd
//     rows), heat off, explicit and implicit, at 1 thread and at all
//     threads (second argument: thread count, 0 = all).
// Items are columns (cells). Build with -DORVAN_BENCHMARKS=ON and run
// build/heat_bench.
#include <benchmark/benchmark.h>

#include <omp.h>
#include <string>
#include <vector>

#include "tests/unsatzone/column_grid/column_grid_store.h"
#include "unsatzone/column_grid_solver.h"
#include "unsatzone/heat_column_storage.h"
#include "unsatzone/heat_transfer_kernels.h"
#include "unsatzone/soil_thermal_completion.h"
#include "unsatzone/unsatzon_state_kernels.h"

using namespace unsatkernels;

namespace {

constexpr int kLayers = 20;

// The loam with the thermal defaults and its freezing curves; entry 0 a
// copy (the table's header).
std::vector<SoilTableEntry> ThermalLoams()
{
    std::vector<SoilTableEntry> table(2);
    table[1] = SoilTableEntry(1);
    table[1].ReadEntry(nullptr, "1 loam method MultipleHorizons { layers = 20; ksat = 2.889e-6; theta_sat = 0.43;"
                                " theta_res = 0.078; alpha = 3.6; Par_n = 1.56; thickness = 0.1; maxratio = 1000; }");
    CompleteSoilThermalValues(table.data(), 1, HeatTransferParameters{});
    table[0] = table[1];
    return table;
}

// Args: method (1 or 11), frozen (0 or 1).
void BM_HeatSubStep(benchmark::State& bs)
{
    const int method = static_cast<int>(bs.range(0));
    const bool frozen = bs.range(1) != 0;
    const std::vector<SoilTableEntry> soils = ThermalLoams();
    const SoilTableEntry& soil = soils[1];
    const ThermalLayerCache cache = BuildThermalCache(soil, 0.5562);
    HeatColumnStorage storage(kLayers);
    std::vector<double> theta(kLayers + 1, 0.25), res(kLayers + 1, 0.078), sat(kLayers + 1, 0.43),
        dz(kLayers + 1, 0.1), macro(kLayers + 1, 0.0), q(kLayers + 1, 0.0);
    HeatColumnInput in;
    in.soil = &soil;
    in.lambdaDry = soil.DryThermalConduct.data();
    in.dryPart = cache.dryPart.data();
    in.waterPart = cache.waterPart.data();
    in.scheme = HeatSchemeOf(method);
    in.tAir = frozen ? -10.0 : 10.0;
    in.tSurface = in.tAir;
    in.tBottom = frozen ? -1.0 : 4.0;
    HeatColumnArrays c = storage.Arrays(theta.data(), res.data(), sat.data(), dz.data(), macro.data(), q.data());
    for (auto _ : bs) {
        bs.PauseTiming();
        for (int k = 0; k <= kLayers; ++k) c.T[k] = frozen ? -1.5 : 4.0;
        bs.ResumeTiming();
        HeatSubStep(in, kLayers, c, 900.0);
        benchmark::DoNotOptimize(c.T[1]);
    }
    bs.SetItemsProcessed(static_cast<int64_t>(bs.iterations()));
}
BENCHMARK(BM_HeatSubStep)->ArgsProduct({{1, 11}, {0, 1}})->ArgNames({"method", "frozen"});

// 256 x 256 cells on flat storage.
struct Grid : columntest::ColumnGridStore {
    std::vector<ThermalLayerCache> caches;
    std::vector<std::vector<double>> thresholds;
    ColumnHeatBinding heat;

    explicit Grid(int method) : ColumnGridStore(256, 256, kLayers, ThermalLoams(), 10.0)
    {
        caches = BuildThermalCaches(soils, 0.5562);
        thresholds = BuildThawThresholds(soils, 0.5);
        heat.scheme = HeatSchemeOf(method);
        heat.nrows = rows;
        heat.ncols = cols;
        heat.temperature = NewStack();
        heat.liquidShare = NewStack();
        heat.airTemperature = NewGrid(-5.0);
        heat.lowerBoundary = NewGrid(2.0);
        heat.caches = &caches;
        heat.thresholds = &thresholds;
        heat.thawDepth = NewGrid(0.0);
        const SoilTableEntry& soil = soils[1];
        for (int row = 1; row <= rows; ++row) {
            for (int col = 1; col <= cols; ++col) {
                b.waterInput[row][col] = row % 2 == 1 ? 1.0 : 0.0;
                double* h = b.geodetic[row][col];
                double* t = b.theta[row][col];
                LayerBoundaries(soil, kLayers, 500.0, h);
                EquilibriumTheta(soil, kLayers, ColdStartGroundwaterLayer(kLayers, 1.3), h, t);
                HydraulicHeads(soil, kLayers, h, t, b.heads[row][col]);
                const GroundwaterSearch found = SearchGroundwater(soil, kLayers, h, t);
                b.groundwaterDistance[row][col] = found.distance;
                b.groundwaterLevel[row][col] = found.level;
                b.thetaAtGroundwater[row][col] = found.thetaAbove;
                for (int k = 0; k <= kLayers; ++k) {
                    heat.temperature[row][col][k] = -5.0 + 7.0 * k / kLayers;
                    heat.liquidShare[row][col][k] = 1.0;
                }
            }
        }
    }
};

// Args: method (0 = heat off, 1 explicit, 11 implicit), threads (0 = all).
void BM_SolveColumnsHeat(benchmark::State& bs)
{
    const int method = static_cast<int>(bs.range(0));
    const int threads = static_cast<int>(bs.range(1));
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads > 0 ? threads : omp_get_num_procs());
    Grid grid(method > 0 ? method : 1);
    if (method > 0) grid.b.heat = &grid.heat;
    ColumnGridSolver solver(kLayers, omp_get_max_threads());
    ColumnGridSettings settings;
    settings.iteration = {1e-5, 100.0, 10};
    std::vector<IterationLogNote> notes;
    long long cells = 0;
    for (auto _ : bs) cells += solver.SolveColumns(grid.b, settings, notes).cells;
    bs.SetItemsProcessed(cells);
    bs.counters["cells_per_s"] = benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kIsRate);
    omp_set_num_threads(before);
}
BENCHMARK(BM_SolveColumnsHeat)
    ->ArgsProduct({{0, 1, 11}, {1, 0}})
    ->ArgNames({"method", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
