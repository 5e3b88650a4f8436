// The column kernels of the unsaturated zone as the solver calls them from
// the threads of its cell loop: 1000 different columns computed on eight
// threads give exactly what one thread gives, and no kernel call allocates.
//
// Its own test program: it replaces the global allocation functions to count
// the calls made while the kernels run.
#include <gtest/gtest.h>
#include <omp.h>

#include <vector>

#include "tests/support/counting_allocation.h"
#include "tests/unsatzone/column_fixture.h"
#include "unsatzone/unsatzon_kernels.h"

namespace unsatzon_kernels_threads_test {

using namespace unsatkernels;

namespace {

constexpr int kColumns = 1000;
constexpr int kLayers = 12;
constexpr double kDt = 3600.0;

// The arrays of one cell besides the column: roots, macropores.
struct CellArrays {
    columntest::Column col{kLayers, 0.1};
    // Each vector has kLayers + 1 elements because layers are counted from 1.
    std::vector<double> relative, transpiration, evaporation, accumulated, share, capacity, inflow, distribution;
    CellArrays()
        : relative(kLayers + 1), transpiration(kLayers + 1), evaporation(kLayers + 1), accumulated(kLayers + 1),
          share(kLayers + 1), capacity(kLayers + 1), inflow(kLayers + 1), distribution(kLayers + 1)
    {
    }
};

// Column c: contents, groundwater layer, inflow and river terms vary with c.
void Prepare(CellArrays& cell, int c)
{
    // Column 0 gives s = 0 and column 999 gives s = 1, so contents run from 0.09 in every layer up
    // to 0.42, where (k + c) % 7 is 6. The modulo term makes neighbouring layers differ and so
    // gives gradients to work on.
    const double s = static_cast<double>(c) / (kColumns - 1);  // 0..1
    for (int k = 1; k <= kLayers; ++k) {
        const double theta = 0.09 + 0.33 * s * (1.0 + 0.05 * ((k + c) % 7)) / 1.3;
        cell.col.SetTheta(k, theta < 0.43 ? theta : 0.43);
        // Every third column has a reduced liquid share, from 0.54 in layer 1 to 0.98 in layer 12.
        // RunColumn passes the same condition c % 3 == 0 to View, so the two must change together.
        cell.col.liquid[static_cast<size_t>(k)] = (c % 3 == 0) ? 0.5 + 0.04 * k : 1.0;
        // Only layer 4 of every fifth column gets river inflow, matching riverActive in RunColumn.
        cell.col.riverIn[static_cast<size_t>(k)] = (c % 5 == 0 && k == 4) ? 1e-7 : 0.0;
        // A thread reuses its cell for many columns. Fluxes left from the previous one would make
        // results depend on how columns were shared out.
        cell.col.q[static_cast<size_t>(k)] = 0.0;
        cell.col.interflow[static_cast<size_t>(k)] = 0.0;
    }
    for (double& value : cell.accumulated) value = 0.0;
}

// Runs every kernel on the column as a solver step would and returns the
// results that matter, written into out[0..].
void RunColumn(const SoilTableEntry& soil, CellArrays& cell, ColumnWorkspace& ws, int c, double* out)
{
    SoilColumnView v = cell.col.View(c % 3 == 0);
    ColumnCell scalars;
    scalars.soil = &soil;
    // The groundwater layer runs from 3 to 10. The coupling step below moves it by at most one,
    // giving 2 to 11, so indexing z with the new layer stays inside the 12 layers.
    scalars.groundwaterLayer = 3 + c % 8;
    scalars.groundwaterDistance = -0.1 * scalars.groundwaterLayer + 0.05;
    scalars.maxratio = (c % 2 == 0) ? 1000.0 : 10.0;
    scalars.networkDensity = 0.5;
    scalars.tangensBeta = 0.17;
    scalars.cellSize = 100.0;
    scalars.drainageLayer = (c % 4 == 0) ? 2 : kNoLayer;
    scalars.drainDistance = 10.0;
    scalars.thawDepth = (c % 7 == 0) ? 0.6 : -9999.0;
    scalars.riverActive = c % 5 == 0;
    scalars.interaction = 2;
    const double qIn = 1e-6 * (c % 11) / 10.0;
    RiverAccumulators river{1e-7, 0.0};
    int counter = 0;
    double error = 0.0;
    double drainage = 0.0;
    for (int iteration = 0; iteration < 8; ++iteration) {
        CalcSuctionAndHeads(v, scalars, iteration);
        // The bottom head is set equal to the one above after the heads are computed and before
        // the fluxes use them, so there is no head difference between the last two layers.
        v.H[kLayers] = v.H[kLayers - 1];
        CalcConductivitiesAndFluxes(v, scalars, qIn, kDt, ws, drainage);
        LayerWaterBalance(v, scalars, 10, kDt, river);
        error = UpdateSaturation(v, scalars, iteration + 1, kDt, counter);
    }
    int n = 0;
    // Fluxes are scaled by 1e6 before being added to the contents, so that a tiny difference in
    // them is not lost in rounding when the sums are compared exactly.
    for (int k = 1; k <= kLayers; ++k) out[n++] = v.theta[k] + v.thetaNew[k] + v.q[k] * 1e6 + v.interflow[k] * 1e6;
    out[n++] = error;
    out[n++] = drainage;
    out[n++] = river.in;
    out[n++] = IntegrateProfile(v.dz, kLayers, v.theta, v.thetaSat, 1, 0.0, 9999.0, -9999.0);
    out[n++] = IntegrateProfile(v.dz, kLayers, v.theta, v.thetaSat, 0, 0.05, 0.55, -9999.0);
    // P starts at 3e-6, above the PMacroThresh of 2e-6 set in Soil, so every column exceeds the
    // threshold.
    double P = 3e-6 + 1e-8 * c;
    out[n++] = MacroporeInfiltration(P, soil, v.dz, kLayers, cell.capacity.data(), v.thetaSat, kDt * 1000.0,
                                     v.theta, cell.inflow.data());
    RootUptakeInput in;
    in.soil = &soil;
    in.n = kLayers;
    in.rootDist = c % 2;
    in.hReduDry = 3.45;
    in.tReduWet = 0.95;
    in.limitReduWet = 0.5;
    in.evaporationDemand = 2e-8;
    in.dt = kDt;
    in.evaporationDepth = 0.2;
    in.vegetationCover = 0.8;
    in.potentialTranspiration = 1e-7;
    in.compensationLimit = scalars.groundwaterLayer;
    in.dz = v.dz;
    in.thetaSat = v.thetaSat;
    in.thetaRes = v.thetaRes;
    in.theta = v.theta;
    in.liquid = v.liquid;
    in.z = v.z;
    double rootDepth = 0.05 + 0.001 * c;
    const RootUptakeOutput outputs{cell.relative.data(), cell.transpiration.data(), cell.evaporation.data(),
                                   cell.accumulated.data(), cell.share.data()};
    DistributeRootUptake(in, rootDepth, outputs);
    for (int k = 1; k <= kLayers; ++k) out[n++] = cell.transpiration[static_cast<size_t>(k)] * 1e7;
    out[n++] = cell.accumulated[0] * 1e7;
    GroundwaterCouplingInput g;
    g.oldLayer = scalars.groundwaterLayer;
    // The layer moves by -1, 0 or +1 with c % 3, so a rise, a fall and an unchanged layer index
    // are all covered.
    g.newLayer = scalars.groundwaterLayer + (c % 3) - 1;
    g.newHeight = v.z[g.newLayer] + 0.03;
    g.startWater = TableWater(g.oldLayer, v.z[g.oldLayer] + 0.05, kLayers, v.z, v.thetaOld, v.dz, 0.2);
    g.n = kLayers;
    g.s = kDt * 1000.0;
    g.z = v.z;
    g.theta = v.theta;
    g.fieldCapacity = v.thetaRes;
    g.surfaceDistribution = cell.distribution.data();
    g.dz = v.dz;
    g.q = v.q;
    out[n++] = GroundwaterCouplingFlux(g);
    out[n++] = DrainablePoreVolume(soil, scalars.groundwaterLayer, kLayers, v.thetaSat, v.dz);
}

// Must equal the number of values RunColumn writes: 12 layer sums and 6 scalars, then 12
// transpirations and 3 more scalars, 33 in all. A smaller number would let a column overwrite the
// start of the next one's results.
constexpr int kResults = kLayers + 6 + kLayers + 3;

// All columns on `threads` threads; every thread keeps its own workspace and
// columns, made before the kernels run.
std::vector<double> RunAll(const SoilTableEntry& soil, int threads, bool count)
{
    std::vector<double> results(static_cast<size_t>(kColumns) * kResults, 0.0);
#pragma omp parallel num_threads(threads)
    {
        // Built once per thread, before any counting, so these allocations stay out of the kernel
        // count. The dynamic schedule hands out columns in blocks of 7 to whichever thread is
        // free, so a workspace sees a varying sequence of columns and nothing kept in it may
        // affect a result.
        CellArrays cell;
        ColumnWorkspace ws(kLayers);
#pragma omp for schedule(dynamic, 7)
        for (int c = 0; c < kColumns; ++c) {
            Prepare(cell, c);
            // Counting is switched on after Prepare, so it brackets RunColumn alone.
            countAllocations = count;
            // Column c writes only its own 33 values, starting at c * 33, so threads share the
            // results vector without locking.
            RunColumn(soil, cell, ws, c, results.data() + static_cast<size_t>(c) * kResults);
            countAllocations = false;
        }
    }
    return results;
}

SoilTableEntry Soil()
{
    SoilTableEntry soil = columntest::LoamLayers(kLayers, 0.1);
    // Layer 1 must be set first, since it reads ksat[2] before the next line changes it.
    soil.ksat[1] = 2 * soil.ksat[2];
    soil.ksat[2] = 1.5 * soil.ksat[3];
    soil.PMacroThresh = 2e-6;
    soil.MacroCapacity = 1e-6;
    soil.MacroDepth = 0.45;
    soil.CapacityRedu = 0.5;
    return soil;
}

}  // namespace

TEST(UnsatzoneKernelThreads, EightThreadsGiveTheResultsOfOne)
{
    const SoilTableEntry soil = Soil();
    const std::vector<double> one = RunAll(soil, 1, false);
    const std::vector<double> eight = RunAll(soil, 8, false);
    ASSERT_EQ(one.size(), eight.size());
    for (size_t i = 0; i < one.size(); ++i) {
        // Equality is exact, with no tolerance. The index is split for the message: i = 70 is
        // column 2, result 4.
        ASSERT_EQ(one[i], eight[i]) << "column " << i / kResults << ", result " << i % kResults;
    }
    // The columns differ from each other.
    EXPECT_NE(one[0], one[kResults * 500]);
}

TEST(UnsatzoneKernelThreads, KernelsAllocateNothing)
{
    const SoilTableEntry soil = Soil();
    allocationCalls = 0;
    countAllocations = true;
    // A deliberate allocation proves that the counter works; without it, a count of zero below
    // could just mean that nothing is being counted.
    auto* probe = new std::vector<double>(3);
    countAllocations = false;
    delete probe;
    EXPECT_GE(allocationCalls.load(), 1);

    // The probe's calls are cleared so that only the kernel run is counted.
    allocationCalls = 0;
    const std::vector<double> results = RunAll(soil, 8, true);
    EXPECT_EQ(allocationCalls.load(), 0);
    // A nonzero result shows that the kernels did run and wrote into the zero-filled vector.
    EXPECT_NE(results[0], 0.0);
}

}  // namespace unsatzon_kernels_threads_test
