// Benchmarks of the solar kernels as a radiation correction uses them: per
// cell the sun's position at the cell's own latitude and longitude and the
// incidence cosine on the cell's slope, and once per step the day/night
// split. Build with -DORVAN_BENCHMARKS=ON and run build/solar_bench.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "frame/solar_kernels.h"

namespace {

struct Cell {
    double latitude;   // [deg]
    double longitude;  // [deg]
    double aspect;     // [rad]
    double slope;      // [rad]
};

std::vector<Cell> MakeCells(int count)
{
    std::vector<Cell> cells(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
        cells[static_cast<size_t>(k)] = {46.0 + 0.0001 * k, 9.0 + 0.0002 * k, 0.001 * (k % 6283), 0.0005 * (k % 1000)};
    }
    return cells;
}

void BM_SunPositionAndIncidencePerCell(benchmark::State& state)
{
    const std::vector<Cell> cells = MakeCells(static_cast<int>(state.range(0)));
    const solar::MonthLengthTable months{0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const solar::SolarDay sun = solar::SolarDayOf(15, 7, months);
    std::vector<double> incidence(cells.size());
    for (auto _ : state) {
        for (size_t k = 0; k < cells.size(); ++k) {
            const Cell& c = cells[k];
            const solar::SolarPosition p = solar::SunPosition(sun, {c.latitude, c.longitude, 15.0}, 10.5);
            incidence[k] = solar::IncidenceCosine(p.azimuth, solar::kPi / 2.0 - p.elevation, c.aspect, c.slope);
        }
        benchmark::DoNotOptimize(incidence.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SunPositionAndIncidencePerCell)->Arg(10000)->Arg(1000000);

void BM_DayNightSplitPerStep(benchmark::State& state)
{
    const solar::MonthLengthTable months{0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int day = 1;
    for (auto _ : state) {
        const solar::SolarDay sun = solar::SolarDayOf(day, 3, months);
        const solar::SunTimes times = solar::SunriseSunset(sun, {47.5, 11.0, 15.0});
        benchmark::DoNotOptimize(solar::DayNightFraction(times, 7.0, 60.0, 0.0));
        day = day % 31 + 1;
    }
}
BENCHMARK(BM_DayNightSplitPerStep);

}  // namespace
