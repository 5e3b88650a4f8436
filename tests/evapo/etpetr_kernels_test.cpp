// The per-cell rules of the evapotranspiration model, one table of cases per
// kernel; the rules that move water keep it (what leaves one store arrives
// in the other).
#include "evapo/etpetr_kernels.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>

namespace etpetr_kernels_test {

namespace {

using namespace etpkernels;

// EvaporateSnow changes both arguments in place and returns the amount taken: storage 0.5 against
// potential 1.0 gives 0.5, an empty storage and 0.5 of potential left.
TEST(EtpKernels, SnowEvaporationTakesTheSmallerOfStorageAndPotential)
{
    struct Case {
        const char* name;
        double storage, potential;
        double taken, storageAfter, potentialAfter;
    };
    for (const Case& c : {Case{"storage below the potential", 0.5, 1.0, 0.5, 0.0, 0.5},
                          Case{"storage above the potential", 1.2, 1.0, 1.0, 0.2, 0.0},
                          Case{"equal", 1.0, 1.0, 1.0, 0.0, 0.0}, Case{"no storage", 0.0, 1.0, 0.0, 0.0, 1.0},
                          Case{"no potential", 2.0, 0.0, 0.0, 2.0, 0.0}}) {
        // Working copies, since the call overwrites both; the case keeps the starting values for
        // the balance check.
        double storage = c.storage;
        double potential = c.potential;
        const double taken = EvaporateSnow(storage, potential);
        EXPECT_DOUBLE_EQ(taken, c.taken) << c.name;
        EXPECT_DOUBLE_EQ(storage, c.storageAfter) << c.name;
        EXPECT_DOUBLE_EQ(potential, c.potentialAfter) << c.name;
        EXPECT_DOUBLE_EQ(storage + taken, c.storage) << c.name;  // the water leaves the storage only as taken
    }
}

TEST(EtpKernels, SnowMethodsAndGlacierShare)
{
    for (int method : {5, 6, 7, 11}) EXPECT_TRUE(SnowMethodBlocksEvaporation(method)) << method;
    for (int method : {0, 1, 2, 3, 4, 8, 10, 12}) EXPECT_FALSE(SnowMethodBlocksEvaporation(method)) << method;
    // Nodata counts as no glacier, and a share above 1 is cut to 1.
    EXPECT_EQ(GlacierShare(-9999.0), 0.0);
    EXPECT_EQ(GlacierShare(0.4), 0.4);
    EXPECT_EQ(GlacierShare(3.0), 1.0);
}

TEST(EtpKernels, RealEvapotranspirationTotal)
{
    struct Case {
        const char* name;
        RealEtTotalInput in;
        double total;
    };
    // With the flag set the total is the last four values, 0.5 + 0.3 + 0.1 + 0.2 = 1.1, and the
    // 9.0 stays out. Without it 1.2 is more than those four give, so the 0.7 counts.
    for (const Case& c : {Case{"with interception", {true, 9.0, 0.5, 0.3, 0.1, 0.2}, 1.1},
                          Case{"without interception", {false, 0.7, 0.5, 0.3, 0.1, 0.2}, 1.2}}) {
        EXPECT_NEAR(RealEtTotal(c.in), c.total, 1e-12) << c.name;
    }
    // The second argument weights the third value against the total: 0.66 + 0.4 = 1.06. At weight
    // 0 the 7.0 has no effect.
    EXPECT_NEAR(RealEtStatisticValue(1.1, 0.4, 1.0), 0.6 * 1.1 + 0.4 * 1.0, 1e-12);
    EXPECT_NEAR(RealEtStatisticValue(1.1, 0.0, 7.0), 1.1, 1e-12);
}

TEST(EtpKernels, SoilAndPondingWithdrawal)
{
    struct Case {
        const char* name;
        double storage, capacity, demand;
        double taken, storageAfter;
    };
    // The storage is relative to the capacity: a demand of 1.0 at capacity 100 lowers it by 0.01
    // to 0.29. At capacity 1 only 0.3 * 1 = 0.3 can be taken. A capacity of zero or below gives
    // nothing and leaves the storage as it was.
    for (const Case& c : {Case{"enough water", 0.3, 100.0, 1.0, 1.0, 0.29},
                          Case{"storage runs dry", 0.3, 1.0, 1.0, 0.3, 0.0},
                          Case{"no capacity", 0.3, 0.0, 1.0, 0.0, 0.3},
                          Case{"negative capacity", 0.3, -1.0, 1.0, 0.0, 0.3}}) {
        double storage = c.storage;
        EXPECT_NEAR(TakeFromSoilStorage(storage, c.capacity, c.demand), c.taken, 1e-12) << c.name;
        EXPECT_NEAR(storage, c.storageAfter, 1e-12) << c.name;
    }
    // The three points fit a linear rise up to 0.6, 2.0 * 0.3 / 0.6 = 1.0, and the full demand
    // from there on.
    EXPECT_DOUBLE_EQ(TranspirationDemand(2.0, 0.3), 1.0);
    EXPECT_DOUBLE_EQ(TranspirationDemand(2.0, 0.6), 2.0);
    EXPECT_DOUBLE_EQ(TranspirationDemand(2.0, 1.0), 2.0);

    double ponding = 5.0;
    double demand = 2.0;
    EXPECT_DOUBLE_EQ(TakeFromPonding(ponding, demand), 2.0);
    EXPECT_DOUBLE_EQ(ponding, 3.0);
    EXPECT_DOUBLE_EQ(demand, 0.0);
    // Both are set anew because the first call changed them; now the ponding runs out first and
    // 0.5 of the demand stays open.
    ponding = 1.5;
    demand = 2.0;
    EXPECT_DOUBLE_EQ(TakeFromPonding(ponding, demand), 1.5);
    EXPECT_DOUBLE_EQ(ponding, 0.0);
    EXPECT_DOUBLE_EQ(demand, 0.5);
}

TEST(EtpKernels, SunshineLowerBound)
{
    struct Case {
        const char* name;
        // Coefficients from the constant term upwards: {-0.2, 1, 0, 0} is x - 0.2, with its zero
        // at 0.2.
        std::array<double, 4> cs;
        std::optional<double> x0;
        bool linearMissing;
    };
    // For the cubic the bound is a zero of the slope, for the lower degrees a zero of the
    // polynomial itself; a zero outside 0..1 gives no value.
    for (const Case& c : {
             // slope zeros 0.2431029 and 4.6356: the larger lies outside 0..1
             Case{"cubic", {0.072, -0.808, 1.749, -0.239}, 0.2431029, false},
             Case{"linear", {-0.2, 1, 0, 0}, 0.2, false},
             Case{"linear zero outside", {0.5, 1, 0, 0}, std::nullopt, false},
             Case{"no slope", {0, 0, 0, 0}, std::nullopt, true},
             // (x - 0.5)^2: a double root inside 0..1
             Case{"double root", {0.25, -1, 1, 0}, 0.5, false},
             // (x - 0.2)(x - 0.7): the larger zero first
             Case{"two zeros inside", {0.14, -0.9, 1, 0}, 0.7, false},
             Case{"no real zero", {1, 0, 1, 0}, std::nullopt, false},
         }) {
        bool linearMissing = false;
        const std::optional<double> x0 = SunshineLowerBound(c.cs, linearMissing);
        EXPECT_EQ(x0.has_value(), c.x0.has_value()) << c.name;
        // EXPECT_EQ does not stop the test, so both must hold a value before they are read.
        if (x0 && c.x0) {
            EXPECT_NEAR(*x0, *c.x0, 1e-6) << c.name;
        }
        EXPECT_EQ(linearMissing, c.linearMissing) << c.name;
    }
    // Started at 1.0 so that the zeros below prove that the call writes both outputs even when it
    // returns 0.
    double x1 = 1.0;
    double x2 = 1.0;
    EXPECT_EQ(SolveQuadratic(0.0, 1.0, x1, x2), 0);
    EXPECT_EQ(x1, 0.0);
    EXPECT_EQ(x2, 0.0);
}

}  // namespace

}  // namespace etpetr_kernels_test
