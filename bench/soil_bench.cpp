// Benchmarks of the soil lookups as the unsaturated zone's solver calls them:
// PsiFromTheta, KrelFromTheta, ThetaFromPsi and FrozenFractions for every
// layer of a column of 10 layers (two horizons of loam and sandy loam), with
// water contents, suctions and temperatures sweeping the tables. Lookups per
// second are reported as items. Build with -DORVAN_BENCHMARKS=ON and run
// build/soil_bench.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "tables/soil_table.h"

namespace {

constexpr int kLayers = 10;
constexpr int kStates = 1024;  // water contents, suctions, temperatures swept

SoilTableEntry MakeEntry()
{
    SoilTableEntry e(1);
    e.ReadEntry(nullptr,
                "1 loam_over_sand method MultipleHorizons { layers = 4 6; ksat = 1e-5 4e-5; "
                "theta_sat = 0.43 0.41; theta_res = 0.078 0.065; alpha = 3.6 7.5; Par_n = 1.56 1.89; "
                "thickness = 0.1 0.2; }");
    for (int k = 1; k <= e.layers; ++k) e.BuildFreezingCurves(k, 1.22);
    return e;
}

double State(int i) { return static_cast<double>(i % kStates) / (kStates - 1); }  // 0..1

void BM_PsiFromTheta(benchmark::State& state)
{
    const SoilTableEntry e = MakeEntry();
    int i = 0;
    for (auto _ : state) {
        const double theta = 0.07 + 0.36 * State(i++);
        for (int k = 1; k <= kLayers; ++k) benchmark::DoNotOptimize(e.PsiFromTheta(k, theta, -1, -1));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLayers);
}

void BM_KrelFromTheta(benchmark::State& state)
{
    const SoilTableEntry e = MakeEntry();
    int i = 0;
    for (auto _ : state) {
        const double theta = 0.07 + 0.36 * State(i++);
        for (int k = 1; k <= kLayers; ++k) benchmark::DoNotOptimize(e.KrelFromTheta(k, theta, 1.0, -1, -1));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLayers);
}

void BM_ThetaFromPsi(benchmark::State& state)
{
    const SoilTableEntry e = MakeEntry();
    int i = 0;
    for (auto _ : state) {
        const double s = State(i++);
        const double psi = 160.0 * s * s;  // [m]
        for (int k = 1; k <= kLayers; ++k) benchmark::DoNotOptimize(e.ThetaFromPsi(k, psi, -1, -1));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLayers);
}

void BM_FrozenFractions(benchmark::State& state)
{
    const SoilTableEntry e = MakeEntry();
    std::array<double, kLayers + 1> temperature{}, theta{}, liquid{}, slope{};
    int i = 0;
    for (auto _ : state) {
        const double s = State(i++);
        for (int k = 1; k <= kLayers; ++k) {
            temperature[static_cast<size_t>(k)] = 1.0 - 12.0 * s + 0.1 * k;  // [deg C]
            theta[static_cast<size_t>(k)] = 0.1 + 0.3 * s;
        }
        e.FrozenFractions(0, liquid.data(), slope.data(), temperature.data(), theta.data(), e.theta_res.data(),
                          e.theta_sat.data());
        benchmark::DoNotOptimize(liquid.data());
        benchmark::DoNotOptimize(slope.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLayers);
}

}  // namespace

BENCHMARK(BM_PsiFromTheta);
BENCHMARK(BM_KrelFromTheta);
BENCHMARK(BM_ThetaFromPsi);
BENCHMARK(BM_FrozenFractions);
