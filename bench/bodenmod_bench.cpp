// Benchmark of the TOPMODEL soil model's step (bodenmodellklasse::RunTimeStep
// with its cell kernel and its nine statistics, no grid output) and of the
// same step behind the infiltration step (its kernel and statistic) on 10^6
// cells: the strip of make_example_basin --topmodel-strip widened to 1000
// rows of 1000 columns, 20 subbasins of 50 rows each and travel times of up
// to 24 steps. Build with -DORVAN_BENCHMARKS=ON and run
// build/bodenmod_bench. Reports cells per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "tests/topmodel/topmodel_strip.h"

namespace {

constexpr int kRows = 1000;
constexpr int kCols = 1000;

// A grid of kRows x kCols with the value of each (row, column), 0-based.
template <typename Value>
std::string Grid(Value value)
{
    std::string text = "ncols " + std::to_string(kCols) + "\nnrows " + std::to_string(kRows) +
                       "\nxllcorner 0\nyllcorner 0\ncellsize 1000\nNODATA_value -9999\n";
    text.reserve(text.size() + static_cast<std::size_t>(kRows) * kCols * 8);
    char number[32];
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            std::snprintf(number, sizeof number, c + 1 < kCols ? "%g " : "%g\n", value(r, c));
            text += number;
        }
    }
    return text;
}

// The strip widened to 10^6 cells; with `infiltration` its infiltration
// step (P 0.2, its statistic, no grid output) runs before each soil step.
void RunSteps(benchmark::State& state, bool infiltration)
{
    topmodelstrip::Strip strip;
    strip.Write("zone.asc", Grid([](int, int) { return 1.0; }));
    strip.Write("subbasins.asc", Grid([](int r, int) { return 1.0 + r / 50; }));
    strip.Write("dem.asc", Grid([](int r, int c) { return 500.0 + r % 50 + c % 7; }));
    strip.Write("landuse.asc", Grid([](int, int) { return 1.0; }));
    strip.Write("soil.asc", Grid([](int, int) { return 1.0; }));
    strip.Write("topo.asc", Grid([](int r, int c) { return 5.0 + (r * 7 + c * 3) % 50 * 0.1; }));
    // Up to 24 zones: travel times from 100 s to 23.x hours.
    strip.Write("flow.asc", Grid([](int r, int c) { return 100.0 + 3600.0 * ((r + c) % 24); }));
    strip.control = testsupport::ReplaceFirst(strip.control, "4       number of standard grids",
                                              "5       number of standard grids\nflow.asc flow_times 0");
    strip.control = testsupport::ReplaceFirst(strip.control, "3 7             subbasin codes", "1 20");
    if (infiltration) {
        strip.control = testsupport::ReplaceFirst(
            strip.control, "[infiltration_model]\n0       flow control parameter (0 = off)\n60      time interval [min]\n",
            "[infiltration_model]\n1\n60\ninfex.grd\n0\ninfex.stat 2001\nsatm.grd\n0\n0.2\n");
    }
    topmodelstrip::TestWaterInput precipitation(kRows, kCols);
    if (strip.Build() != -1) {
        state.SkipWithError("the soil model could not be built");
        return;
    }
    precipitation.Enter(strip.table, "precipitation");
    strip.soil->SelectWaterInputGrid(false);
    int step = 0;
    for (auto _ : state) {
        precipitation.Fill(step % 3 == 0 ? 12.0 : 0.5);
        strip.soil->RunTimeStep(ModelDate{2020, 1, 1 + step / 24, step % 24, 0});
        ++step;
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRows) * kCols);
}

void BM_SoilStep(benchmark::State& state) { RunSteps(state, false); }
BENCHMARK(BM_SoilStep)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InfiltrationAndSoilStep(benchmark::State& state) { RunSteps(state, true); }
BENCHMARK(BM_InfiltrationAndSoilStep)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
