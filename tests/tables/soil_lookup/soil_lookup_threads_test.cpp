// The soil entry's lookups as the unsaturated zone calls them, from the
// threads of its cell loops: every lookup on one shared entry gives on eight
// threads exactly what it gives on one, and none of them allocates.
//
// Its own test program: it replaces the global allocation functions to count
// the calls made while lookups run.
#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "tables/soil_table.h"
#include "tests/support/counting_allocation.h"
#include "tests/tables/soil_fixture.h"

namespace soil_lookup_threads_test {

namespace {

constexpr int kLayers = 4;

// A checksum of `count` rounds of every lookup, starting at round `first`,
// on arrays of the caller's own (the column of one cell).
double Lookups(const SoilTableEntry& e, long first, long count)
{
    double sum = 0.0;
    std::array<double, kLayers + 1> temperature{}, theta{}, liquid{}, slope{}, heat{}, additional{}, conductivity{},
        reference{};
    for (long i = first; i < first + count; ++i) {
        const double s = static_cast<double>(i % 1000) / 999.0;  // 0..1
        const double psi = 200.0 * s * s - 1.0;
        const double water = 0.06 + 0.4 * s;
        for (int k = 1; k <= kLayers; ++k) {
            temperature[static_cast<size_t>(k)] = 2.0 - 14.0 * s + k;
            theta[static_cast<size_t>(k)] = water - 0.01 * k;
            additional[static_cast<size_t>(k)] = k;
            reference[static_cast<size_t>(k)] = 0.43;
            sum += e.PsiFromTheta(k, water, -1, -1) + e.PsiFromTheta(k, water, 0.05, 0.45);
            sum += e.KrelFromTheta(k, water, 1.0 - s / 2, -1, -1) + e.KrelFromTheta(k, water, 1.0, 0.05, 0.45);
            sum += e.ThetaFromPsi(k, psi, -1, -1) + e.ThetaFromPsi(k, psi, 0.05, 0.45);
            sum += e.FreezingShift(k, s);
        }
        e.FrozenFractions(0, liquid.data(), slope.data(), temperature.data(), theta.data(), e.theta_res.data(),
                          e.theta_sat.data());
        e.LayerHeatTerms(0, temperature.data(), heat.data(), liquid.data(), additional.data(), 1000, 4190, 2100,
                         1900, theta.data());
        e.FrozenConductivity(conductivity.data(), liquid.data(), theta.data(), reference.data());
        e.LiquidFraction(liquid.data(), temperature.data(), theta.data());
        e.LiquidFractionSlope(slope.data(), temperature.data(), theta.data());
        for (int k = 1; k <= kLayers; ++k) {
            const size_t p = static_cast<size_t>(k);
            sum += liquid[p] + slope[p] + heat[p] * 1e-6 + conductivity[p] * 1e5;
        }
        sum += e.GetKsat()[1];
    }
    return sum;
}

SoilTableEntry SharedEntry()
{
    SoilTableEntry e = soiltest::Loam(1.22, " DryDensity = 1500; DryHeatCapacity = 800; KMinFrozenSoil = 1e-12;",
                                      kLayers);
    return e;
}

}  // namespace

TEST(SoilLookupThreads, EightThreadsGiveTheResultsOfOne)
{
    constexpr int kThreads = 8;
    constexpr long kPerThread = 20000;
    const SoilTableEntry shared = SharedEntry();
    std::array<double, kThreads> serial{};
    for (int t = 0; t < kThreads; ++t) serial[static_cast<size_t>(t)] = Lookups(shared, t * kPerThread, kPerThread);

    std::array<double, kThreads> parallel{};
    std::atomic<int> teamSize{0};
#pragma omp parallel num_threads(kThreads)
    {
        const int t = omp_get_thread_num();
        if (t == 0) teamSize = omp_get_num_threads();
        parallel[static_cast<size_t>(t)] = Lookups(shared, t * kPerThread, kPerThread);
    }
    EXPECT_EQ(teamSize.load(), kThreads);
    EXPECT_EQ(parallel, serial);
}

TEST(SoilLookupThreads, LookupsAllocateNothing)
{
    const SoilTableEntry shared = SharedEntry();
    allocationCalls = 0;
    // The counter works: an allocation on a counting thread is seen.
    countAllocations = true;
    auto* probe = new std::vector<double>(3);
    countAllocations = false;
    delete probe;
    EXPECT_GE(allocationCalls.load(), 1);

    allocationCalls = 0;
    std::array<double, 8> sums{};
#pragma omp parallel num_threads(8)
    {
        countAllocations = true;
        sums[static_cast<size_t>(omp_get_thread_num())] = Lookups(shared, 1000L * omp_get_thread_num(), 2000);
        countAllocations = false;
    }
    EXPECT_EQ(allocationCalls.load(), 0);
    EXPECT_NE(sums[0], 0.0);
}

}  // namespace soil_lookup_threads_test
