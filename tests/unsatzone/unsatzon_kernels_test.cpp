// The column kernels of the unsaturated zone on the loam (theta_r 0.078,
// theta_s 0.43, alpha 3.6 1/m, n 1.56, tau 0.5, ksat 2.889e-6 m/s, maxratio
// 1000), dt 3600 s; heads in m, fluxes in m/s, positive upward. The expected
// numbers were recomputed by hand from the 31-point tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/unsatzone/column_fixture.h"
#include "unsatzone/unsatzon_kernels.h"

namespace unsatzon_kernels_test {

using columntest::Column;
using columntest::LoamLayers;
using namespace unsatkernels;

namespace {

constexpr double kDt = 3600.0;

// Relative tolerance of the hand values (six digits).
void ExpectNear6(double actual, double expected)
{
    EXPECT_NEAR(actual, expected, std::fabs(expected) * 2e-6 + 1e-18) << "expected " << expected;
}

bool SameBitsAs(double a, double b)
{
    return std::memcmp(&a, &b, sizeof(double)) == 0;
}

ColumnCell CellOf(const SoilTableEntry& soil, int groundwaterLayer)
{
    ColumnCell cell;
    cell.soil = &soil;
    cell.groundwaterLayer = groundwaterLayer;
    cell.maxratio = soil.maxratio;
    return cell;
}

}  // namespace

// ------------------------------------------------------------ heads and fluxes

// Top pair of a three-layer column: 0.30 over 0.35, the table inside layer 3
// (whose head equals layer 2's).
TEST(UnsatzoneKernels, HeadsAndPairFluxOfTheTopLayers)
{
    const SoilTableEntry loam = LoamLayers(3, 0.1);
    struct Case {
        const char* name;
        int groundwaterLayer;
        double conductivity;
        double flux;
    };
    for (const Case& c : {Case{"max rule above the table", 3, 1.20725e-7, 1.63535e-7},
                          Case{"harmonic mean next to the table", 2, 5.00373e-8, 6.77808e-8}}) {
        SCOPED_TRACE(c.name);
        Column col(3, 0.1);
        col.SetTheta(1, 0.30);
        col.SetTheta(2, 0.35);
        col.SetTheta(3, 0.40);
        ColumnCell cell = CellOf(loam, 3);
        cell.groundwaterDistance = -0.25;
        SoilColumnView v = col.View();
        CalcSuctionAndHeads(v, cell, 0);
        ExpectNear6(v.H[1], -0.573163);
        ExpectNear6(v.H[2], -0.437703);
        v.H[3] = v.H[2];

        cell.groundwaterLayer = c.groundwaterLayer;
        ColumnWorkspace ws(3);
        double qIn = 0.0;
        FillSaturatedConductivities(v, cell, qIn, ws);
        ExpectNear6(PairConductivity(v, cell, ws.Ksat(), 1, kNoLayer), c.conductivity);
        double drainage = -1.0;
        CalcConductivitiesAndFluxes(v, cell, 0.0, kDt, ws, drainage);
        ExpectNear6(v.q[1], c.flux);
        EXPECT_EQ(v.q[2], 0.0);
        EXPECT_EQ(v.q[0], 0.0);
        EXPECT_EQ(drainage, 0.0);
        EXPECT_EQ(v.interflow[1], 0.0);  // equal ksat: no interflow
    }
}

// The first iteration of a step looks the old contents up for the old
// suction; the new suction is the old one only where the contents are the
// same.
TEST(UnsatzoneKernels, FirstIterationHeadsFromOldAndNewContents)
{
    const SoilTableEntry loam = LoamLayers(3, 0.1);
    Column col(3, 0.1);
    col.SetTheta(1, 0.30);
    col.SetTheta(2, 0.35);
    col.SetTheta(3, 0.40);
    col(col.thetaNew, 1) = 0.35;
    ColumnCell cell = CellOf(loam, 4);
    SoilColumnView v = col.View();
    CalcSuctionAndHeads(v, cell, 0);
    const double oldSuction = loam.PsiFromTheta(1, 0.30, 0.078, 0.43);
    const double newSuction = loam.PsiFromTheta(1, 0.35, 0.078, 0.43);
    EXPECT_EQ(v.psiOld[1], oldSuction);
    const auto centre = [&](int k) { return (v.z[k - 1] + v.z[k]) / 2.0; };
    EXPECT_EQ(v.H[1], centre(1) - (newSuction + oldSuction) / 2.0);
    EXPECT_EQ(v.H[2], centre(2) - loam.PsiFromTheta(2, 0.35, 0.078, 0.43));
}

TEST(UnsatzoneKernels, PairConductivityRules)
{
    SoilTableEntry loam = LoamLayers(3, 0.1);
    Column col(3, 0.1);
    col.SetTheta(1, 0.25);
    col.SetTheta(2, 0.40);
    col.SetTheta(3, 0.40);
    ColumnCell cell = CellOf(loam, 2);
    SoilColumnView v = col.View();
    ColumnWorkspace ws(3);
    double qIn = 0.0;
    FillSaturatedConductivities(v, cell, qIn, ws);
    const double ks = 2.889e-6;
    // The limiter raises the drier side to the wetter one / maxratio.
    ExpectNear6(loam.KrelFromTheta(1, 0.25, 1, -1, -1), 0.00206198);
    ExpectNear6(loam.KrelFromTheta(1, 0.40, 1, -1, -1), 0.175501);
    cell.maxratio = 10.0;
    const double limited = PairConductivity(v, cell, ws.Ksat(), 1, kNoLayer);
    ExpectNear6(limited, 9.21859e-8);
    const double upper = 0.0175501 * ks;
    const double lower = 0.175501 * ks;
    ExpectNear6(limited, upper * lower * 0.2 / (lower * 0.1 + upper * 0.1));
    cell.maxratio = 1000.0;
    EXPECT_LT(PairConductivity(v, cell, ws.Ksat(), 1, kNoLayer), 0.25 * limited);

    // Clay: the clay layer's mean content times the clay conductivity.
    cell.clayLayer = 2;
    cell.clayKsat = 1e-9;
    ExpectNear6(PairConductivity(v, cell, ws.Ksat(), 1, kNoLayer), 0.175501 * 1e-9);
    // Below the table (g < k): saturated.
    cell.clayLayer = kNoLayer;
    cell.groundwaterLayer = 1;
    EXPECT_EQ(PairConductivity(v, cell, ws.Ksat(), 2, kNoLayer), ks);
    // Both sides dry at the residual content: 0.
    cell.groundwaterLayer = 3;
    col.SetTheta(1, 0.078);
    col.SetTheta(2, 0.078);
    EXPECT_EQ(PairConductivity(v, cell, ws.Ksat(), 1, kNoLayer), 0.0);
}

TEST(UnsatzoneKernels, IceFactorAndFrozenLayer)
{
    const SoilTableEntry loam = LoamLayers(3, 0.1);
    Column col(3, 0.1);
    for (int k = 1; k <= 3; ++k) col.SetTheta(k, 0.30);
    ColumnCell cell = CellOf(loam, 3);
    cell.groundwaterDistance = -0.25;
    // Without heat transfer f = 1 everywhere.
    SoilColumnView plain = col.View(false);
    col.liquid[1] = 0.0;
    EXPECT_EQ(IceFactor(plain, cell, 1), 1.0);
    CalcSuctionAndHeads(plain, cell, 0);
    ExpectNear6(plain.H[1], -0.573163);
    // Frozen layer 1 with dSEeffectivenessSoil 1: the driest suction.
    SoilColumnView frozen = col.View(true);
    EXPECT_EQ(IceFactor(frozen, cell, 1), 0.0);
    EXPECT_EQ(IceFactor(frozen, cell, 2), 1.0);
    CalcSuctionAndHeads(frozen, cell, 0);
    EXPECT_DOUBLE_EQ(frozen.psiOld[1], 150.0);
    EXPECT_DOUBLE_EQ(frozen.H[1], -0.05 - 150.0);
    ExpectNear6(frozen.H[2], -0.15 - 0.523163);
    // The conductivity of the residual content (0).
    EXPECT_EQ(loam.KrelFromTheta(1, 0.30, IceFactor(frozen, cell, 1), 0.078, 0.43), 0.0);
}

TEST(UnsatzoneKernels, HeadsAtAndBelowTheTable)
{
    const SoilTableEntry loam = LoamLayers(6, 0.1);
    Column col(6, 0.1);
    for (int k = 1; k <= 6; ++k) col.SetTheta(k, k < 3 ? 0.30 : 0.43);
    ColumnCell cell = CellOf(loam, 3);
    cell.groundwaterDistance = -0.22;  // inside layer 3 (-0.2 .. -0.3)
    SoilColumnView v = col.View();
    v.H[6] = 99.0;
    const double mean = CalcSuctionAndHeads(v, cell, 0);
    EXPECT_DOUBLE_EQ(v.H[3], -0.22);
    EXPECT_DOUBLE_EQ(v.H[4], -0.22);  // hydrostatic below the table
    EXPECT_DOUBLE_EQ(v.H[5], -0.22);
    EXPECT_DOUBLE_EQ(v.H[6], -0.22);  // the bottom layer gets its head too
    EXPECT_EQ(mean, 0.0);             // saturated layer 6 last
    // A layer below the table that starts the step short of saturation
    // (0.42954 < 0.9995 theta_s) keeps its own head, below the table's, so
    // the water above fills it; the saturated layer under it stays
    // hydrostatic.
    col.SetTheta(5, 0.42954);
    CalcSuctionAndHeads(v, cell, 0);
    EXPECT_EQ(v.H[5], -0.45 - loam.PsiFromTheta(5, 0.42954, 0.078, 0.43));
    EXPECT_LT(v.H[5], -0.45);
    EXPECT_DOUBLE_EQ(v.H[4], -0.22);
    EXPECT_DOUBLE_EQ(v.H[6], -0.22);
    col.SetTheta(5, 0.43);
    // A bottom layer that holds no saturated zone (g = n + 1) drains freely:
    // its suction head (-0.55 - 0.523163) lies further below the saturated
    // layer above than a unit gradient, which it takes instead.
    col.SetTheta(6, 0.30);
    ColumnCell drained = CellOf(loam, 7);
    drained.groundwaterDistance = -0.6;
    CalcSuctionAndHeads(v, drained, 0);
    EXPECT_DOUBLE_EQ(v.H[5], -0.45);
    EXPECT_DOUBLE_EQ(v.H[6], -0.55);
    // Wetter than the unit gradient: its own head.
    col.SetTheta(5, 0.30);
    col.SetTheta(6, 0.43);
    CalcSuctionAndHeads(v, drained, 0);
    EXPECT_DOUBLE_EQ(v.H[6], -0.55);
    ExpectNear6(v.H[5], -0.45 - 0.523163);
    col.SetTheta(5, 0.43);
    col.SetTheta(6, 0.30);
    // A table outside layer g: the layer takes its own head.
    cell.groundwaterDistance = -0.5;
    CalcSuctionAndHeads(v, cell, 1);
    EXPECT_DOUBLE_EQ(v.H[3], -0.25);
    EXPECT_DOUBLE_EQ(v.H[4], -0.25);  // still hydrostatic below layer 3's head
    // Time average: psi_old stays from iteration 0.
    col.thetaNew[1] = 0.35;
    const double firstOld = v.psiOld[1];
    CalcSuctionAndHeads(v, cell, 2);
    EXPECT_EQ(v.psiOld[1], firstOld);
    ExpectNear6(v.H[1], -0.05 - (0.523163 + 0.287703) / 2);
}

TEST(UnsatzoneKernels, PermafrostLimitsConductivityAndTopInflow)
{
    const SoilTableEntry loam = LoamLayers(3, 0.1);
    Column col(3, 0.1);
    ColumnCell cell = CellOf(loam, 3);
    cell.reducedKsat = 1e-9;
    ColumnWorkspace ws(3);
    SoilColumnView v = col.View();
    cell.thawDepth = 0.15;  // layers 2 and 3 below
    double qIn = 1e-6;
    FillSaturatedConductivities(v, cell, qIn, ws);
    EXPECT_EQ(ws.Ksat()[1], 2.889e-6);
    EXPECT_EQ(ws.Ksat()[2], 1e-9);
    EXPECT_EQ(qIn, 1e-6);
    cell.thawDepth = 0.05;  // layer 1 too: |q_in| limited, its sign kept
    qIn = -1e-6;
    FillSaturatedConductivities(v, cell, qIn, ws);
    EXPECT_EQ(ws.Ksat()[1], 1e-9);
    EXPECT_EQ(qIn, -1e-9);
    cell.thawDepth = -9999.0;  // nodata: not applied
    FillSaturatedConductivities(v, cell, qIn, ws);
    EXPECT_EQ(ws.Ksat()[3], 2.889e-6);
}

// ------------------------------------------------------------ interflow

TEST(UnsatzoneKernels, InterflowAndDrainage)
{
    struct Case {
        const char* name;
        double theta;
        bool steeperAbove;  // layer 1's ksat twice layer 2's
        double drainDistance;  // 0: no drains
        double interflow;
        double drainage;
    };
    const double fieldCapacity = LoamLayers(3, 0.1).ThetaFromPsi(1, 3.45, -1, -1);
    ExpectNear6(fieldCapacity, 0.163271);
    for (const Case& c : {
             Case{"interflow", 0.40, true, 0.0, 8.84921e-9, 0.0},
             Case{"with drains", 0.40, true, 10.0, 2.11658e-7, 2.02809e-7},
             Case{"drains capped at the water above field capacity", 0.40, true, 0.1, 6.57580e-6, 6.57580e-6},
             Case{"at field capacity", fieldCapacity, true, 10.0, 0.0, 0.0},
             Case{"ksat not above the layer below", 0.40, false, 0.0, 0.0, 0.0},
             Case{"drains alone (ksat not above the layer below)", 0.40, false, 10.0, 1.014045e-7, 1.014045e-7},
         }) {
        SCOPED_TRACE(c.name);
        SoilTableEntry loam = LoamLayers(3, 0.1);
        if (c.steeperAbove) loam.ksat[1] = 2 * 2.889e-6;
        Column col(3, 0.1);
        col.SetTheta(1, c.theta);
        col.SetTheta(2, 0.30);
        col.SetTheta(3, 0.30);
        ColumnCell cell = CellOf(loam, 3);
        cell.networkDensity = 0.5;
        cell.tangensBeta = 0.174533;
        cell.cellSize = 100.0;
        if (c.drainDistance > 0) {
            cell.drainageLayer = 1;
            cell.drainDistance = c.drainDistance;
        }
        SoilColumnView v = col.View();
        v.H[1] = -0.05 - loam.PsiFromTheta(1, c.theta, -1, -1);
        ColumnWorkspace ws(3);
        double qIn = 0.0;
        FillSaturatedConductivities(v, cell, qIn, ws);
        double drainage = 0.0;
        ExpectNear6(LayerInterflow(v, cell, ws.Ksat(), 1, kNoLayer, kDt, drainage), c.interflow);
        ExpectNear6(drainage, c.drainage);
    }
}

TEST(UnsatzoneKernels, InterflowSlopeTermOnlyUpToOne)
{
    SoilTableEntry loam = LoamLayers(3, 0.1);
    loam.ksat[1] = 2 * 2.889e-6;
    Column col(3, 0.1);
    col.SetTheta(1, 0.40);
    ColumnCell cell = CellOf(loam, 3);
    cell.networkDensity = 0.5;
    cell.tangensBeta = 1.5;  // neither slope nor density applied
    SoilColumnView v = col.View();
    v.H[1] = -0.05 - loam.PsiFromTheta(1, 0.40, -1, -1);
    ColumnWorkspace ws(3);
    double qIn = 0.0;
    FillSaturatedConductivities(v, cell, qIn, ws);
    double drainage = 0.0;
    ExpectNear6(LayerInterflow(v, cell, ws.Ksat(), 1, kNoLayer, kDt, drainage), 8.84921e-9 / 0.174533 / 0.5);
    // Below the table (k >= g) or too dry by head: none.
    cell.groundwaterLayer = 1;
    EXPECT_EQ(LayerInterflow(v, cell, ws.Ksat(), 1, kNoLayer, kDt, drainage), 0.0);
    cell.groundwaterLayer = 3;
    v.H[1] = -0.1 - 3.45;
    EXPECT_EQ(LayerInterflow(v, cell, ws.Ksat(), 1, kNoLayer, kDt, drainage), 0.0);
}

// ------------------------------------------------------------ saturation limit

TEST(UnsatzoneKernels, SaturationLimitShare)
{
    const SoilTableEntry loam = LoamLayers(3, 0.1);
    Column col(3, 0.1);
    col.SetTheta(1, 0.42);
    col.SetTheta(2, 0.30);
    ColumnCell cell = CellOf(loam, 3);
    SoilColumnView v = col.View();
    v.q[1] = 1e-6;
    v.H[1] = v.H[2] = -0.3;  // heads level: no reversal check
    SaturationLimit r = LimitFluxAtSaturation(v, cell, 1, kDt);
    ExpectNear6(r.flux, 2.77778e-7);
    EXPECT_EQ(r.bisectionSteps, 0);
    ExpectNear6((0.43 - 0.42) * 0.1 / kDt / 1e-6, 0.277778);
    // A share of 1 or more: 0 (the layer overflows from above anyway).
    col.SetTheta(1, 0.30);
    v.q[0] = -1e-5;
    EXPECT_EQ(LimitFluxAtSaturation(v, cell, 1, kDt).flux, 0.0);
    // A flux that does not overfill stays.
    col.SetTheta(1, 0.30);
    v.q[0] = 0.0;
    EXPECT_EQ(LimitFluxAtSaturation(v, cell, 1, kDt).flux, 1e-6);
}

// A 6-layer column at `contents` (layers 1..6), the layers from `rangeFrom`
// on with a range of their own, its heads taken, then the fluxes
// `fluxes` (boundaries 0..6) and a small interflow out of every layer.
void HeadsAndFluxes(Column& col, const ColumnCell& cell, const double* contents, const double* fluxes, int rangeFrom)
{
    for (int k = 1; k <= 6; ++k) col.SetTheta(k, contents[k]);
    for (int k = rangeFrom; k <= 6; ++k) {
        col(col.thetaRes, k) = 0.05;
        col(col.thetaSat, k) = 0.45;
    }
    SoilColumnView v = col.View();
    CalcSuctionAndHeads(v, cell, 0);
    for (int k = 0; k <= 6; ++k) {
        v.q[k] = fluxes[k];
        v.interflow[k] = k >= 1 ? 1e-8 : 0.0;
    }
}

// Down the column each boundary starts from the content of the layer the
// boundary above looked up last; the suction it carries over must give the
// fluxes, interflows and steps of boundaries limited one by one, also where
// the cell's ranges change from layer to layer or a boundary bisects.
TEST(UnsatzoneKernels, CarriedSuctionGivesTheSameLimits)
{
    const SoilTableEntry loam = LoamLayers(6, 0.1);
    const double contents[] = {0.0, 0.30, 0.42, 0.15, 0.35, 0.25, 0.40};
    const double fluxes[] = {-1e-6, 5e-6, -3e-6, 4e-6, 1e-7, -2e-6, 0.0};
    for (const bool ranges : {false, true}) {
        SCOPED_TRACE(ranges ? "cell ranges by layer" : "the layer's range");
        Column col(6, 0.1);
        ColumnCell cell = CellOf(loam, 6);
        HeadsAndFluxes(col, cell, contents, fluxes, ranges ? 4 : 7);
        SoilColumnView v = col.View();
        Column alone = col;
        SoilColumnView a = alone.View();
        CarriedSuction carry;
        int bisected = 0;
        for (int l = 1; l <= 5; ++l) {
            const SaturationLimit one = LimitFluxAtSaturation(a, cell, l, kDt);
            a.q[l] = one.flux;
            const SaturationLimit carried = LimitFluxAtSaturation(v, cell, l, kDt, &carry);
            v.q[l] = carried.flux;
            EXPECT_EQ(carried.bisectionSteps, one.bisectionSteps) << l;
            bisected += one.bisectionSteps > 0 ? 1 : 0;
        }
        EXPECT_GE(bisected, 2);
        for (int k = 0; k <= 6; ++k) {
            EXPECT_EQ(std::memcmp(&v.q[k], &a.q[k], sizeof(double)), 0) << k;
            EXPECT_EQ(std::memcmp(&v.interflow[k], &a.interflow[k], sizeof(double)), 0) << k;
        }
    }
}

// The table intervals the limit keeps per layer between iterations are
// starting guesses only: whatever they hold (the column's own from an
// iteration before, another column's, values outside the tables), the
// limits are the bits of boundaries limited one by one without them, also
// where a boundary bisects or ends its search at once.
TEST(UnsatzoneKernels, KeptLimitIntervalsGiveTheSameLimits)
{
    const SoilTableEntry loam = LoamLayers(6, 0.1);
    const double contents[] = {0.0, 0.30, 0.42, 0.15, 0.35, 0.25, 0.40};
    const double fluxes[] = {-1e-6, 5e-6, -3e-6, 4e-6, 1e-7, -2e-6, 0.0};
    const int filled[][8] = {{0, 0, 0, 0, 0, 0, 0, 0},
                             {-3, 1, 29, 30, 1000, -1, 15, 2},
                             {29, 28, 1, 2, 14, 16, 30, 29}};
    std::vector<int> kept[3];  // limit, search above, search below; levels 0..7
    for (int run = 0; run < 4; ++run) {
        // The last run starts from what the run before left.
        if (run < 3) {
            for (auto& v : kept) v.assign(filled[run], filled[run] + 8);
        }
        SCOPED_TRACE(run);
        Column col(6, 0.1);
        ColumnCell cell = CellOf(loam, 6);
        HeadsAndFluxes(col, cell, contents, fluxes, run % 2 == 0 ? 7 : 4);
        SoilColumnView v = col.View();
        Column alone = col;
        SoilColumnView a = alone.View();
        CarriedSuction carry{.limitIntervals = kept[0].data(), .searchAbove = kept[1].data(),
                             .searchBelow = kept[2].data()};
        int bisected = 0;
        int atOnce = 0;
        for (int l = 1; l <= 5; ++l) {
            const SaturationLimit one = LimitFluxAtSaturation(a, cell, l, kDt);
            a.q[l] = one.flux;
            const SaturationLimit guessed = LimitFluxAtSaturation(v, cell, l, kDt, &carry);
            v.q[l] = guessed.flux;
            EXPECT_EQ(guessed.bisectionSteps, one.bisectionSteps) << l;
            bisected += one.bisectionSteps > 0 && one.bisectionSteps < kMaxBisectionSteps ? 1 : 0;
            atOnce += one.bisectionSteps == kMaxBisectionSteps ? 1 : 0;
        }
        EXPECT_GE(bisected, 1);
        EXPECT_GE(atOnce, 1);
        for (int k = 0; k <= 6; ++k) {
            EXPECT_EQ(std::memcmp(&v.q[k], &a.q[k], sizeof(double)), 0) << k;
            EXPECT_EQ(std::memcmp(&v.interflow[k], &a.interflow[k], sizeof(double)), 0) << k;
        }
    }
}

// A layer below a boundary whose content is still its old one takes the
// suction the heads found for that content (no lookup): the suction carried
// on and the limits must be those of the lookup, where the ranges of the two
// layers match and where they differ (then it is looked up), and a wrong old
// suction must show (the value is taken).
TEST(UnsatzoneKernels, OldSuctionsGiveTheSameLimits)
{
    const SoilTableEntry loam = LoamLayers(6, 0.1);
    const double contents[] = {0.0, 0.30, 0.42, 0.15, 0.35, 0.25, 0.40};
    // Net flux 0 into layers 3 (q3 - i3 - q2 = 0) and 5 (q5 - i5 - q4 = 0).
    const double fluxes[] = {-1e-6, 5e-6, 0.0, 1e-8, 0.0, 1e-8, 0.0};
    struct Case {
        const char* name;
        int rangeFrom;  // layers from here on take another range (7: none)
        bool poisoned;  // the old suctions are wrong
    };
    for (const Case& c : {Case{"one range", 7, false}, Case{"ranges differ at layer 3", 3, false},
                          Case{"ranges differ at layer 5", 5, false}, Case{"wrong old suctions", 7, true}}) {
        SCOPED_TRACE(c.name);
        Column col(6, 0.1);
        ColumnCell cell = CellOf(loam, 6);
        HeadsAndFluxes(col, cell, contents, fluxes, c.rangeFrom);
        SoilColumnView v = col.View();
        if (c.poisoned) {
            for (int k = 1; k <= 6; ++k) v.psiOld[k] = -100.0;
        }
        Column looked = col;
        SoilColumnView a = looked.View();
        CarriedSuction plain;
        CarriedSuction taken;
        taken.oldSuction = v.psiOld;
        int differ = 0;
        for (int l = 1; l <= 5; ++l) {
            a.q[l] = LimitFluxAtSaturation(a, cell, l, kDt, &plain).flux;
            v.q[l] = LimitFluxAtSaturation(v, cell, l, kDt, &taken).flux;
            differ += std::memcmp(&plain.psi, &taken.psi, sizeof(double)) != 0 ? 1 : 0;
            differ += std::memcmp(&v.q[l], &a.q[l], sizeof(double)) != 0 ? 1 : 0;
            differ += std::memcmp(&v.interflow[l], &a.interflow[l], sizeof(double)) != 0 ? 1 : 0;
        }
        if (c.poisoned) {
            EXPECT_GE(differ, 2);  // layers 3 and 5
        } else {
            EXPECT_EQ(differ, 0);
        }
    }
}

// Down the column each pair looks its lower layer up at the content the
// next pair looks it up at again; the value carried over must give the
// conductivities of pairs computed one by one, also where the cell's range
// changes from one layer to the next and with ice.
TEST(UnsatzoneKernels, CarriedKrelGivesTheSameConductivities)
{
    const SoilTableEntry loam = LoamLayers(6, 0.1);
    const double contents[] = {0.0, 0.30, 0.42, 0.15, 0.35, 0.25, 0.40};
    for (const bool ranges : {false, true}) {
        for (const bool ice : {false, true}) {
            SCOPED_TRACE(std::string(ranges ? "cell ranges by layer" : "the layer's range") +
                         (ice ? ", ice" : ""));
            Column col(6, 0.1);
            for (int k = 1; k <= 6; ++k) {
                col.SetTheta(k, contents[k]);
                col(col.thetaNew, k) = contents[k] * 0.97;
                col(col.liquid, k) = 1.0 - 0.1 * k;
            }
            if (ranges) {
                col(col.thetaRes, 4) = 0.05;
                col(col.thetaSat, 4) = 0.45;
                col(col.thetaSat, 5) = 0.45;
            }
            ColumnCell cell = CellOf(loam, 6);
            cell.dSEeffectivenessSoil = 0.8;
            SoilColumnView v = col.View(ice);
            ColumnWorkspace ws(6);
            double qIn = 0.0;
            FillSaturatedConductivities(v, cell, qIn, ws);
            CarriedKrel carry;
            for (int k = 1; k <= 5; ++k) {
                const double alone = PairConductivity(v, cell, ws.Ksat(), k, kNoLayer);
                const double carried = PairConductivity(v, cell, ws.Ksat(), k, kNoLayer, &carry);
                EXPECT_EQ(std::memcmp(&carried, &alone, sizeof(double)), 0) << "pair " << k;
            }
        }
    }
}

TEST(UnsatzoneKernels, HeadReversalBisection)
{
    const SoilTableEntry loam = LoamLayers(3, 0.1);
    // Never resolved: the water from above keeps layer 1's head over layer
    // 2's whatever the factor; 51 steps reduce the factor to 2^-51.
    {
        Column col(3, 0.1);
        col.SetTheta(1, 0.30);
        col.SetTheta(2, 0.15);
        ColumnCell cell = CellOf(loam, 3);
        SoilColumnView v = col.View();
        v.q[0] = -1e-6;
        v.q[1] = 1e-7;
        v.interflow[1] = 1e-8;
        v.H[1] = -0.5;
        v.H[2] = -0.4;
        const SaturationLimit r = LimitFluxAtSaturation(v, cell, 1, kDt);
        EXPECT_EQ(r.bisectionSteps, kMaxBisectionSteps);
        EXPECT_DOUBLE_EQ(r.flux, 1e-7 * std::ldexp(1.0, -51));
        EXPECT_DOUBLE_EQ(v.interflow[1], 1e-8 * std::ldexp(1.0, -51));
    }
    // Resolved: an upward flux that would saturate layer 1 and dry layer 2
    // is cut until the two heads meet within 1 mm.
    {
        Column col(3, 0.1);
        col.SetTheta(1, 0.30);
        col.SetTheta(2, 0.35);
        ColumnCell cell = CellOf(loam, 3);
        SoilColumnView v = col.View();
        v.q[1] = 5e-6;
        v.H[1] = -0.573163;
        v.H[2] = -0.437703;
        const SaturationLimit r = LimitFluxAtSaturation(v, cell, 1, kDt);
        EXPECT_GT(r.bisectionSteps, 1);
        EXPECT_LT(r.bisectionSteps, kMaxBisectionSteps);
        const double shared = (0.43 - 0.30) * 0.1 / kDt;  // the saturation share
        EXPECT_LT(r.flux, shared);
        EXPECT_GT(r.flux, 0.0);
        const double t1 = 0.30 + r.flux * kDt / 0.1;
        const double t2 = 0.35 - r.flux * kDt / 0.1;
        const double h1 = -0.05 - loam.PsiFromTheta(1, t1, 0.078, 0.43);
        const double h2 = -0.15 - loam.PsiFromTheta(2, t2, 0.078, 0.43);
        EXPECT_LE(std::fabs(h2 - h1), kHeadTolerance + 1e-12);
    }
}

namespace {

// What the search leaves for the next boundary: the content of layer l + 1
// it looked up last (ice factor applied) and its suction.
struct LastLookup {
    double argument = 0.0;
    double psi = 0.0;
};

// The head-reversal search of one soil boundary step by step, the factor
// halved 51 times at most (no shortcut).
SaturationLimit StepwiseSearch(const SoilColumnView& col, const ColumnCell& cell, int l, double dt,
                               LastLookup* below = nullptr)
{
    const double* z = col.z;
    const double* q = col.q;
    double* interflow = col.interflow;
    const double dzl = z[l - 1] - z[l];
    const double dzj = z[l] - z[l + 1];
    const double fl = IceFactor(col, cell, l);
    const double fj = IceFactor(col, cell, l + 1);
    const auto headOf = [&](int k, double t) {
        return (z[k - 1] + z[k]) / 2.0 - cell.soil->PsiFromTheta(k, t, col.thetaRes[l], col.thetaSat[l]);
    };
    double E = q[l];
    double thetaL = col.thetaOld[l] + (E - interflow[l] - q[l - 1]) * dt / dzl;
    if (thetaL > col.thetaSat[l] && q[l] > 0.0) {
        const double share = std::fabs((col.thetaSat[l] - col.thetaOld[l]) * dzl / dt) / q[l];
        E = share < 1.0 ? share * q[l] : 0.0;
    }
    const bool fell = col.H[l] > col.H[l + 1];
    const bool rose = col.H[l] < col.H[l + 1];
    double factor = 1.0;
    SaturationLimit result{E, 0};
    const double interflowL = interflow[l];
    double step = 0.5;
    bool reduce = true;
    for (int s = 0; s <= kMaxBisectionSteps; ++s) {
        if (s > 0) {
            factor += reduce ? -step : step;
            step /= 2.0;
            result.bisectionSteps = s;
            interflow[l] = interflowL * factor;
        }
        const double scaled = E * factor;
        const double hl = headOf(l, fl * (col.thetaOld[l] + (scaled - interflow[l] - q[l - 1]) * dt / dzl));
        const double hj = headOf(l + 1, fj * (col.thetaOld[l + 1] + (q[l + 1] - interflow[l + 1] - scaled) * dt / dzj));
        const bool reversed = (fell && hj > hl + kHeadTolerance) || (rose && hj < hl - kHeadTolerance);
        if (reversed) {
            reduce = true;
        } else if (s == 0 || std::fabs(hj - hl) <= kHeadTolerance) {
            break;
        } else {
            reduce = false;
        }
    }
    result.flux = E * factor;
    if (below != nullptr) {
        below->argument = fj * (col.thetaOld[l + 1] + (q[l + 1] - interflow[l + 1] - E * factor) * dt / dzj);
        below->psi = cell.soil->PsiFromTheta(l + 1, below->argument, col.thetaRes[l], col.thetaSat[l]);
    }
    return result;
}

}  // namespace

// Most searches that start find the heads reversed whatever the factor and
// halve it 51 times; the kernel goes there at once when that is certain.
// Over random boundaries (contents, fluxes both ways, interflow, ice, the
// cell's ranges, a surface at sea level and at 1523.7 m) it must give the
// step-by-step search's flux, interflow and step count bit for bit, both
// where the search runs to its end and where it stops early.
TEST(UnsatzoneKernels, SaturationLimitGivesTheStepwiseSearchsResult)
{
    const SoilTableEntry loam = LoamLayers(3, 0.1);
    std::mt19937_64 random(79);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto flux = [&] {
        const double u = unit(random);
        return u < 0.1 ? 0.0 : (unit(random) - 0.5) * 2e-5 * u;
    };
    int toTheEnd = 0;
    int stoppedEarly = 0;
    for (int n = 0; n < 20000; ++n) {
        Column col(3, 0.1, n % 2 == 0 ? 0.0 : 1523.7);
        for (int k = 1; k <= 3; ++k) col.SetTheta(k, 0.07 + 0.37 * unit(random));
        if (n % 3 == 0) {
            for (int k = 1; k <= 3; ++k) {
                col(col.thetaRes, k) = 0.05;
                col(col.thetaSat, k) = 0.45;
            }
        }
        const bool ice = n % 5 == 0;
        for (int k = 1; k <= 3; ++k) col(col.liquid, k) = ice ? 0.3 + 0.7 * unit(random) : 1.0;
        ColumnCell cell = CellOf(loam, 3);
        cell.dSEeffectivenessSoil = 0.8;
        const int l = n % 7 == 0 ? 2 : 1;
        Column plain = col;
        SoilColumnView v = col.View(ice);
        for (int k = 0; k <= 3; ++k) {
            v.q[k] = flux();
            v.interflow[k] = unit(random) < 0.5 ? 0.0 : 2e-5 * std::pow(unit(random), 2.0);
        }
        v.H[l] = -unit(random);
        v.H[l + 1] = -unit(random);
        SoilColumnView p = plain.View(ice);
        std::copy(v.q, v.q + 4, p.q);
        std::copy(v.interflow, v.interflow + 4, p.interflow);
        p.H[l] = v.H[l];
        p.H[l + 1] = v.H[l + 1];

        const SaturationLimit expected = StepwiseSearch(p, cell, l, kDt);
        const SaturationLimit actual = LimitFluxAtSaturation(v, cell, l, kDt);
        ASSERT_EQ(actual.bisectionSteps, expected.bisectionSteps) << "case " << n;
        ASSERT_EQ(std::memcmp(&actual.flux, &expected.flux, sizeof(double)), 0) << "case " << n;
        ASSERT_EQ(std::memcmp(&v.interflow[l], &p.interflow[l], sizeof(double)), 0) << "case " << n;
        if (expected.bisectionSteps == kMaxBisectionSteps) ++toTheEnd;
        if (expected.bisectionSteps > 0 && expected.bisectionSteps < kMaxBisectionSteps) ++stoppedEarly;
    }
    // The random boundaries must reach both ends of the search.
    EXPECT_GE(toTheEnd, 500);
    EXPECT_GE(stoppedEarly, 500);
}

// The search as the column solver calls it: with the column's lookups, the
// suction a boundary carries to the next one, the heads' old suctions and
// table intervals kept from elsewhere (any values: they are starting guesses
// only). Over random boundaries, also where the layer below keeps its old
// content (no net flux into it) and where contents leave the tables, it
// must give the step-by-step search's flux, interflow and steps, and leave
// the suction of its last lookup of the layer below in the carry, bit for
// bit.
TEST(UnsatzoneKernels, SaturationLimitSearchAsTheSolverCallsIt)
{
    const SoilTableEntry loam = LoamLayers(3, 0.1);
    std::mt19937_64 random(2027);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> anyInterval(-2, 33);
    const auto flux = [&] {
        const double u = unit(random);
        return u < 0.1 ? 0.0 : (unit(random) - 0.5) * 2e-5 * u;
    };
    int searched = 0;
    int toTheEnd = 0;
    int stoppedEarly = 0;
    int oldBelow = 0;
    for (int n = 0; n < 20000; ++n) {
        Column col(3, 0.1, n % 2 == 0 ? 0.0 : 1523.7);
        for (int k = 1; k <= 3; ++k) col.SetTheta(k, 0.02 + 0.45 * unit(random));
        if (n % 3 == 0) {
            for (int k = 1; k <= 3; ++k) {
                col(col.thetaRes, k) = 0.05;
                col(col.thetaSat, k) = 0.45;
            }
        } else if (n % 3 == 1) {
            col(col.thetaRes, 2) = 0.06;  // layer 2 with a range of its own
            col(col.thetaSat, 2) = 0.41;
        }
        const bool ice = n % 5 == 0;
        for (int k = 1; k <= 3; ++k) col(col.liquid, k) = ice ? 0.3 + 0.7 * unit(random) : 1.0;
        ColumnCell cell = CellOf(loam, 3);
        cell.dSEeffectivenessSoil = 0.8;
        const int l = n % 7 == 0 ? 2 : 1;
        SoilColumnView v = col.View(ice);
        for (int k = 0; k <= 3; ++k) {
            v.q[k] = flux();
            v.interflow[k] = unit(random) < 0.5 ? 0.0 : 2e-5 * std::pow(unit(random), 2.0);
        }
        if (n % 4 == 0) v.q[l + 1] = v.interflow[l + 1];  // the layer below keeps its content at factor 0
        v.H[l] = -unit(random);
        v.H[l + 1] = -unit(random);
        for (int k = 1; k <= 3; ++k) {
            const double f = IceFactor(v, cell, k);
            v.psiOld[k] = loam.PsiFromTheta(k, f * v.thetaOld[k], v.thetaRes[k], v.thetaSat[k]);
        }
        Column plain = col;
        SoilColumnView p = plain.View(ice);

        std::vector<int> kept(4 * 5);
        for (int& i : kept) i = anyInterval(random);
        v.suctionInterval = kept.data();
        ColumnWorkspace ws(3);
        v.lookup = ws.FillLookups(loam, 3, v.thetaRes, v.thetaSat);
        CarriedSuction carry{.oldSuction = v.psiOld, .limitIntervals = kept.data() + 4,
                             .searchAbove = kept.data() + 8, .searchBelow = kept.data() + 12};
        LastLookup below;
        const SaturationLimit expected = StepwiseSearch(p, cell, l, kDt, &below);
        const SaturationLimit actual = LimitFluxAtSaturation(v, cell, l, kDt, &carry);
        ASSERT_EQ(actual.bisectionSteps, expected.bisectionSteps) << "case " << n;
        ASSERT_EQ(std::memcmp(&actual.flux, &expected.flux, sizeof(double)), 0) << "case " << n;
        ASSERT_EQ(std::memcmp(&v.interflow[l], &p.interflow[l], sizeof(double)), 0) << "case " << n;
        if (expected.bisectionSteps == 0) continue;
        ++searched;
        ASSERT_EQ(carry.layer, l + 1) << "case " << n;
        ASSERT_EQ(std::memcmp(&carry.argument, &below.argument, sizeof(double)), 0) << "case " << n;
        ASSERT_EQ(std::memcmp(&carry.psi, &below.psi, sizeof(double)), 0) << "case " << n;
        if (expected.bisectionSteps == kMaxBisectionSteps) ++toTheEnd;
        if (expected.bisectionSteps < kMaxBisectionSteps) ++stoppedEarly;
        const double f = IceFactor(v, cell, l + 1);
        if (SameBitsAs(below.argument, f * v.thetaOld[l + 1])) ++oldBelow;
    }
    EXPECT_GE(searched, 2000);
    EXPECT_GE(toTheEnd, 500);
    EXPECT_GE(stoppedEarly, 500);
    EXPECT_GE(oldBelow, 50);
}

// ------------------------------------------------------------ layer balance

// One layer between q[0] (t) and q[1] (u); values in units of the flux that
// changes its content by 1 in one step (0.1 m / 3600 s).
TEST(UnsatzoneKernels, LayerBalanceCorrections)
{
    const double r = 0.1 / kDt;
    struct Case {
        const char* name;
        double thetaOld;
        double t, u, interflow, riverIn, riverOut;
        bool river;
        int interaction;
        // after
        double t1, u1, interflow1, riverIn1, riverOut1;
        int balanced;  // 1 a clean pass, 0 ten passes, -1 either (corrected to the last bit)
        double theta;  // content after the corrections
    };
    const std::vector<Case> cases = {
        // over-saturation (theta_s 0.43)
        {"wet, in at top, out at bottom", 0.42, -0.05, -0.02, 0, 0, 0, false, 0, -0.03, -0.02, 0, 0, 0, true, 0.43},
        {"wet, river inflow cut (t > 0)", 0.42, -0.01, -0.02, 0, 0.04, 0, true, 2, 0, -0.02, 0, 0.03, 0, true, 0.43},
        {"wet, river inflow kept (parameter 1)", 0.42, -0.01, -0.02, 0, 0.04, 0, true, 1, 0.01, -0.02, 0, 0.04, 0,
         true, 0.43},
        {"wet, in at both ends", 0.42, -0.01, 0.02, 0, 0, 0, false, 0, 0, 0.01, 0, 0, 0, true, 0.43},
        {"wet, in at both ends, river inflow charged", 0.42, -0.04, 0.001, 0, 0.04, 0, true, 2, 0, 0, 0, 0.01, 0,
         true, 0.43},
        {"wet, in at both ends, river kept (parameter 1)", 0.42, -0.04, 0.001, 0, 0.04, 0, true, 1, 0, -0.03, 0,
         0.04, 0, true, 0.43},
        {"wet, out at top, in from below", 0.42, 0.01, 0.03, 0, 0, 0, false, 0, 0.01, 0.02, 0, 0, 0, true, 0.43},
        {"wet, out at top, river charged", 0.42, 0.01, 0.005, 0, 0.03, 0, true, 2, 0.01, 0, 0, 0.02, 0, true, 0.43},
        {"wet, out at both ends, river inflow cut", 0.42, 0.01, -0.01, 0, 0.05, 0, true, 2, 0.01, -0.01, 0, 0.03, 0,
         true, 0.43},
        {"wet, out at both ends, parameter 1", 0.42, 0.01, -0.01, 0, 0.05, 0, true, 1, 0.01, -0.01, 0, 0.05, 0,
         false, 0.45},
        {"wet, out at both ends, re-infiltration off", 0.42, 0.01, -0.01, 0, 0.05, 0, false, 2, 0.01, -0.01, 0,
         0.05, 0, false, 0.45},
        // drying (theta_r 0.078)
        {"dry, out at both ends", 0.09, 0.01, -0.01, 0, 0, 0, false, 0, 0.002, -0.01, 0, 0, 0, true, 0.078},
        {"dry, top exhausted, bottom cut", 0.09, 0.002, -0.02, 0, 0, 0, false, 0, 0, -0.012, 0, 0, 0, true, 0.078},
        {"dry, top and bottom exhausted, interflow cut", 0.09, 0.002, -0.001, 0.02, 0, 0, false, 0, 0, 0, 0.012, 0,
         0, true, 0.078},
        {"dry, river outflow cut", 0.09, 0.002, -0.001, 0, 0, 0.02, true, 1, 0, 0, 0, 0, 0.012, true, 0.078},
        {"dry, river outflow kept (parameter 0): drawn from below", 0.09, 0.002, -0.001, 0, 0, 0.02, true, 0, 0,
         0.008, 0, 0, 0.02, -1, 0.078},
        {"dry, out at top, in from below", 0.09, 0.03, 0.01, 0, 0, 0, false, 0, 0.022, 0.01, 0, 0, 0, true, 0.078},
        {"dry, top exhausted, interflow cut", 0.09, 0.005, 0.001, 0.02, 0, 0, false, 0, 0, 0.001, 0.013, 0, 0, true,
         0.078},
        {"dry, interflow cut", 0.09, 0, 0.001, 0.02, 0, 0, false, 0, 0, 0.001, 0.013, 0, 0, true, 0.078},
        {"dry, river outflow cut, in from below", 0.09, 0, 0.001, 0, 0, 0.02, true, 1, 0, 0.001, 0, 0, 0.013, true,
         0.078},
        {"dry, out at bottom", 0.09, 0, -0.02, 0, 0, 0, false, 0, 0, -0.012, 0, 0, 0, true, 0.078},
        {"dry, out at bottom, interflow cut", 0.09, 0, -0.001, 0.02, 0, 0, false, 0, 0, 0, 0.012, 0, 0, true, 0.078},
        // in range
        {"within the range", 0.30, 0.01, -0.01, 0.01, 0, 0, false, 0, 0.01, -0.01, 0.01, 0, 0, true, 0.27},
    };
    const SoilTableEntry loam = LoamLayers(1, 0.1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Column col(1, 0.1);
        col.SetTheta(1, c.thetaOld);
        ColumnCell cell = CellOf(loam, 1);
        cell.riverActive = c.river;
        cell.interaction = c.interaction;
        SoilColumnView v = col.View();
        v.q[0] = c.t * r;
        v.q[1] = c.u * r;
        v.interflow[1] = c.interflow * r;
        v.riverIn[1] = c.riverIn * r;
        v.riverOut[1] = c.riverOut * r;
        RiverAccumulators acc{v.riverIn[1], v.riverOut[1]};
        const BalanceResult result = LayerWaterBalance(v, cell, 10, kDt, acc);
        if (c.balanced >= 0) {
            EXPECT_EQ(result.balanced, c.balanced == 1);
        }
        if (c.balanced == 0) {
            EXPECT_EQ(result.passes, 10);
        }
        EXPECT_NEAR(v.q[0] / r, c.t1, 1e-12);
        EXPECT_NEAR(v.q[1] / r, c.u1, 1e-12);
        EXPECT_NEAR(v.interflow[1] / r, c.interflow1, 1e-12);
        EXPECT_NEAR(v.riverIn[1] / r, c.riverIn1, 1e-12);
        EXPECT_NEAR(v.riverOut[1] / r, c.riverOut1, 1e-12);
        // Every river change is booked in the cell's totals.
        EXPECT_DOUBLE_EQ(acc.in, v.riverIn[1]);
        EXPECT_DOUBLE_EQ(acc.out, v.riverOut[1]);
        EXPECT_NEAR(v.theta[1], c.theta, 1e-12);
    }
}

TEST(UnsatzoneKernels, LayerBalanceFrozenLayerKeepsItsContent)
{
    const SoilTableEntry loam = LoamLayers(1, 0.1);
    Column col(1, 0.1);
    col.SetTheta(1, 0.20);
    col.liquid[1] = 0.0;
    ColumnCell cell = CellOf(loam, 1);
    SoilColumnView v = col.View(true);
    v.q[1] = -0.2 * 0.1 / kDt;  // would drain it to 0
    RiverAccumulators acc;
    const BalanceResult result = LayerWaterBalance(v, cell, 10, kDt, acc);
    EXPECT_TRUE(result.balanced);
    EXPECT_NEAR(v.q[1], 0.0, 1e-20);
    const double after = 0.20 + (v.q[1] - v.q[0]) * kDt / 0.1;
    EXPECT_NEAR(after, 0.20, 1e-12);
}

// A deeper column: the corrections of one layer reach its neighbours, water
// is conserved, and every layer ends inside its range.
namespace {

// Five layers of 0.1 m from nearly saturated to dry, and the fluxes of a
// wet step through them (q < 0 downwards; `unit` [m/s] scales them): rain at
// the top, a layer that drains, one that takes water from below and an
// interflow out of layer 3.
Column MixedColumn()
{
    Column col(5, 0.1);
    const double thetas[] = {0, 0.42, 0.10, 0.30, 0.425, 0.43};
    for (int k = 1; k <= 5; ++k) col.SetTheta(k, thetas[k]);
    return col;
}

void SetMixedFluxes(SoilColumnView& v, double unit)
{
    v.q[0] = -3 * unit;  // rain
    v.q[1] = -unit;
    v.q[2] = -2 * unit;
    v.q[3] = 2 * unit;
    v.q[4] = unit;
    v.q[5] = -0.1 * unit;
    v.interflow[3] = unit;
}

}  // namespace

TEST(UnsatzoneKernels, LayerBalanceColumnConservesWater)
{
    const SoilTableEntry loam = LoamLayers(5, 0.1);
    Column col = MixedColumn();
    const std::vector<double> thetas = col.theta;
    ColumnCell cell = CellOf(loam, 2);
    SoilColumnView v = col.View();
    SetMixedFluxes(v, 1e-6);
    RiverAccumulators acc;
    const BalanceResult result = LayerWaterBalance(v, cell, 10, kDt, acc);
    EXPECT_TRUE(result.balanced);
    double before = 0.0;
    double after = 0.0;
    for (int k = 1; k <= 5; ++k) {
        before += thetas[static_cast<size_t>(k)] * 0.1;
        after += v.theta[k] * 0.1;
        EXPECT_GE(v.theta[k], 0.078 - 1e-12) << k;
        EXPECT_LE(v.theta[k], 0.43 + 1e-12) << k;
    }
    double outflow = 0.0;
    for (int k = 1; k <= 5; ++k) outflow += v.interflow[k];
    EXPECT_NEAR(after - before, (v.q[5] - v.q[0] - outflow) * kDt, 1e-12);
}

TEST(UnsatzoneKernels, UpdateSaturationRelaxes)
{
    const SoilTableEntry loam = LoamLayers(1, 0.1);
    const double r = 0.1 / kDt;
    struct Case {
        const char* name;
        int iteration;
        double theta;     // content before (previous iterate's result)
        double iterate;   // theta_new before
        double change;    // of the fluxes, in content
        double next;      // theta_new after
        double error;
        double result;    // theta after
    };
    for (const Case& c : {
             Case{"first iteration", 1, 0.30, 0.25, 0.02, 0.31, 0.02, 0.32},
             Case{"fifth iteration: running mean", 5, 0.318, 0.31, 0.02, (2 * 0.31 + 0.32) / 3, 0.002, 0.32},
             Case{"clamped to 1", 1, 0.30, 0.30, 0.80, 0.65, 0.70, 1.0},
             Case{"clamped to 0", 2, 0.30, 0.30, -0.40, 0.15, 0.30, 0.0},
         }) {
        SCOPED_TRACE(c.name);
        Column col(1, 0.1);
        col.SetTheta(1, 0.30);
        col.theta[1] = c.theta;
        col.thetaNew[1] = c.iterate;
        ColumnCell cell = CellOf(loam, 1);
        SoilColumnView v = col.View();
        v.q[1] = c.change * r;
        int counter = 0;
        const double error = UpdateSaturation(v, cell, c.iteration, kDt, counter);
        EXPECT_NEAR(error, c.error, 1e-12);
        EXPECT_NEAR(v.thetaNew[1], c.next, 1e-12);
        EXPECT_NEAR(v.theta[1], c.result, 1e-12);
        EXPECT_EQ(counter, c.iteration > 3 ? c.iteration - 3 : 0);
    }
}

// A balance whose last pass corrected nothing worked out every content from
// the fluxes as they stay: the update that takes its contents over gives the
// bits of the update that works them out again.
TEST(UnsatzoneKernels, UpdateSaturationTakesACleanBalancesContents)
{
    const SoilTableEntry loam = LoamLayers(5, 0.1);
    for (const int iteration : {1, 3, 5}) {
        SCOPED_TRACE(iteration);
        Column col = MixedColumn();
        for (size_t k = 1; k <= 5; ++k) col.thetaNew[k] = col.theta[k] + 0.003 * static_cast<double>(k);
        ColumnCell cell = CellOf(loam, 2);
        cell.riverActive = true;
        cell.interaction = 2;
        SoilColumnView v = col.View();
        SetMixedFluxes(v, 1e-7);
        v.riverIn[2] = 3e-8;
        v.riverOut[4] = 2e-8;
        std::vector<double> balanced(col.theta.size(), 0.0);
        SoilColumnView balance = v;
        balance.theta = balanced.data();
        RiverAccumulators acc;
        ASSERT_TRUE(LayerWaterBalance(balance, cell, 10, kDt, acc).balanced);

        Column again = col;
        int counter = 0;
        int counterAgain = 0;
        const double error = UpdateSaturation(v, cell, iteration, kDt, counter, balanced.data());
        const double errorAgain = UpdateSaturation(again.View(), cell, iteration, kDt, counterAgain);
        EXPECT_EQ(std::memcmp(&error, &errorAgain, sizeof error), 0);
        EXPECT_EQ(counter, counterAgain);
        for (int k = 1; k <= 5; ++k) {
            const size_t at = static_cast<size_t>(k);
            EXPECT_EQ(std::memcmp(&col.theta[at], &again.theta[at], sizeof(double)), 0) << k;
            EXPECT_EQ(std::memcmp(&col.thetaNew[at], &again.thetaNew[at], sizeof(double)), 0) << k;
        }
    }
}

// ------------------------------------------------------------ profile integral

TEST(UnsatzoneKernels, IntegrateProfile)
{
    const double dz[] = {0, 0.1, 0.2, 0.3};
    const double theta[] = {0, 0.30, 0.35, 0.40};
    const double sat[] = {0, 0.43, 0.43, 0.43};
    struct Case {
        const char* name;
        int mode;
        double d1, d2, expected;
    };
    for (const Case& c : {
             Case{"water depth", 1, 0.05, 0.25, 0.0675},
             Case{"relative saturation", 0, 0.05, 0.25, 0.0675 / 0.43 / 0.2},
             Case{"whole profile, to its very bottom", 1, 0.0, 9999.0, 0.22},
             Case{"below the bottom", 1, 0.0, 5.0, 0.22 - 4e-9},
             Case{"inside one layer", 1, 0.32, 0.37, 0.40 * 0.05},
             Case{"inside one layer, saturation", 2, 0.32, 0.37, 0.40 / 0.43},
             Case{"top on a boundary", 1, 0.1 - 5e-9, 0.3, 0.35 * 0.2},
             Case{"bottom depth 0", 1, 0.0, 0.0, -9999.0},
             Case{"top above the surface", 1, -0.001, 0.2, -9999.0},
             Case{"empty range", 1, 0.1, 0.1, 1.0},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(IntegrateProfile(dz, 3, theta, sat, c.mode, c.d1, c.d2, -9999.0), c.expected, 1e-12);
    }
    EXPECT_NEAR(IntegrateProfile(dz, 3, theta, sat, 0, 0.05, 0.25, -9999.0), 0.784884, 1e-6);
}

// ------------------------------------------------------------ macropores

// Three layers of 0.2 m, theta_s 0.4 over 0.5 and 0.5, ksat of layer 1
// 1e-5 (a capacity factor of 1e5 makes K = 1), suction 0.5; the ground at
// 0 m. Half-saturated layers give the free porosity (1 - 0.5) x 0.5 of
// layer 2, C = 250 mm.
TEST(UnsatzoneKernels, SaturationExcess)
{
    SoilTableEntry soil(1);
    soil.ReadEntry(nullptr, "1 three method MultipleHorizons { layers = 3; ksat = 1e-5; theta_sat = 0.4;"
                            " theta_res = 0.05; alpha = 3.6; Par_n = 1.56; thickness = 0.2; maxratio = 1000; }");
    soil.theta_sat[2] = 0.5;
    soil.theta_sat[3] = 0.5;
    soil.suction = 0.5;
    const double dz[] = {0.0, 0.2, 0.2, 0.2};
    const double z[] = {0.0, -0.2, -0.4, -0.6};
    struct Case {
        const char* name;
        std::vector<double> theta;  // layers 1..3
        double groundwaterDistance;
        bool clayGrid;
        int clayLayer;
        double capacityFactor;
        double input;               // P [mm]
        double marker;
        double depth, excess, infiltrated, markerAfter;
    };
    const std::vector<double> dry = {0.2, 0.25, 0.25};
    const std::vector<double> nearlyWet = {0.38, 0.475, 0.475};  // C = 25 mm
    const std::vector<double> clayBelow = {0.2, 0.5, 0.5};
    const Case cases[] = {
        // t = 0.125 / 10 / 9, A = 10 t, K' = 1 - t:
        // I = K'/2 + sqrt(A^2 + K'^2/4 + K' (0.25 + A)) = 1.2155606.
        {"dry, ponding starts", dry, -2.0, false, kNoLayer, 1e5, 10.0, 0.0, 1.0, 8.7844394, 1.2155606, 1.0},
        // t = 0: I = 0.5 + sqrt(0.25 + 0.25).
        {"dry, already saturated", dry, -2.0, false, kNoLayer, 1e5, 10.0, 1.0, 1.0, 8.7928932, 1.2071068, 1.0},
        // t = 0.125 / 1.01 / 0.01 > 1: no ponding yet.
        {"input just above K", dry, -2.0, false, kNoLayer, 1e5, 1.01, 0.0, 1.0, 0.0, 1.01, 0.0},
        // K = 100: I = 50 + sqrt(2500 + 100 x 0.025) is cut to C = 25.
        {"Green-Ampt above the capacity", nearlyWet, -2.0, false, kNoLayer, 1e7, 1000.0, 1.0, 1.0, 975.0, 25.0, 1.0},
        {"wet column", {0.4, 0.5, 0.5}, -2.0, false, kNoLayer, 1e5, 10.0, 0.0, 1.0, 10.0, 0.0, 1.0},
        {"K 0, below the capacity", dry, -2.0, false, kNoLayer, 0.0, 10.0, 1.0, 1.0, 0.0, 10.0, 0.0},
        {"K 0, above the capacity", nearlyWet, -2.0, false, kNoLayer, 0.0, 40.0, 0.0, 1.0, 15.0, 25.0, 1.0},
        {"input below K", nearlyWet, -2.0, false, kNoLayer, 1e5, 0.5, 0.0, 1.0, 0.0, 0.5, 0.0},
        // Clay from layer 2: its top at 0.2 m is not below layer 1, so
        // 0.21 m: r = (0.2 x 0.5 + 0.01 x 1) / 0.21, C = (1 - r) x 500.
        {"clay layer 2", clayBelow, -2.0, true, 2, 0.0, 300.0, 0.0, 0.21, 61.904762, 238.095238, 1.0},
        // Clay from layer 3: 0.4 m, r = 0.75, C = 125.
        {"clay layer 3", clayBelow, -2.0, true, 3, 0.0, 300.0, 0.0, 0.4, 175.0, 125.0, 1.0},
        // Without the clay grid the table's depth: r = (0.1 + 0.1) / 0.3.
        {"table at 0.3 m", clayBelow, -0.3, false, 3, 0.0, 300.0, 0.0, 0.3, 133.333333, 166.666667, 1.0},
    };
    for (const Case& c : cases) {
        SaturationExcessInput in;
        in.soil = &soil;
        in.n = 3;
        in.dz = dz;
        in.z = z;
        const double theta[] = {0.0, c.theta[0], c.theta[1], c.theta[2]};
        in.theta = theta;
        in.groundwaterDistance = c.groundwaterDistance;
        in.clayGrid = c.clayGrid;
        in.clayLayer = c.clayLayer;
        in.capacityFactor = c.capacityFactor;
        double input = c.input;
        double marker = c.marker;
        const SaturationExcessResult out = SaturationExcess(in, input, marker);
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(out.depth, c.depth, 1e-12);
        EXPECT_NEAR(out.excess, c.excess, 1e-6);
        EXPECT_NEAR(input, c.infiltrated, 1e-6);
        EXPECT_NEAR(input + out.excess, c.input, 1e-12);  // nothing is lost
        EXPECT_EQ(marker, c.markerAfter);
    }
}

TEST(UnsatzoneKernels, MacroporeInfiltration)
{
    const double s = kDt * 1000.0;
    struct Case {
        const char* name;
        double P;            // [m/s]
        double capacity;     // MacroCapacity [m/s]
        double macroDepth;   // [m]
        double theta2;       // content of layer 2 before
        double total;        // [mm]
        double gain2;        // [mm] into layer 2
    };
    const double cap1 = 1e-6 * std::pow(0.5, 0.05);
    const double cap2 = 1e-6 * std::pow(0.5, 0.15);
    for (const Case& c : {
             Case{"at the threshold", 2e-6, 1e-6, 0.25, 0.30, 0.0, 0.0},
             Case{"no capacity", 5e-6, 0.0, 0.25, 0.30, 0.0, 0.0},
             Case{"deepest layer first, then the one above", 5e-6, 1e-6, 0.25, 0.30, 3.6, cap2 * s},
             Case{"deepest layer filled to saturation", 5e-6, 1e-6, 0.25, 0.425, 3.6, 0.5},
             Case{"input above the threshold limits", 2.5e-6, 1e-6, 0.25, 0.30, 1.8, 1.8},
             Case{"macropores shallower than half of layer 1", 5e-6, 1e-6, 0.05, 0.30, 0.0, 0.0},
         }) {
        SCOPED_TRACE(c.name);
        SoilTableEntry loam = LoamLayers(4, 0.1);
        loam.PMacroThresh = 2e-6;
        loam.MacroCapacity = c.capacity;
        loam.MacroDepth = c.macroDepth;
        loam.CapacityRedu = 0.5;
        double dz[] = {0, 0.1, 0.1, 0.1, 0.1};
        double sat[] = {0, 0.43, 0.43, 0.43, 0.43};
        double theta[] = {0, 0.30, c.theta2, 0.30, 0.30};
        double capacity[5] = {};
        double inflow[5] = {};
        double P = c.P;
        const double total = MacroporeInfiltration(P, loam, dz, 4, capacity, sat, s, theta, inflow);
        EXPECT_NEAR(total, c.total, 1e-9);
        EXPECT_NEAR(P, c.P - c.total / s, 1e-18);
        EXPECT_NEAR((theta[2] - c.theta2) * 100.0, c.gain2, 1e-9);
        // Water is conserved between the input and the layers.
        EXPECT_NEAR((theta[1] - 0.30 + theta[2] - c.theta2) * 100.0, c.total, 1e-9);
        EXPECT_NEAR((inflow[1] + inflow[2]) * s, c.total, 1e-9);
        EXPECT_EQ(theta[3], 0.30);
        if (c.total > 0) {
            EXPECT_NEAR(capacity[1], cap1, 1e-18);
            EXPECT_NEAR(capacity[2], cap2, 1e-18);
            EXPECT_EQ(capacity[3], 0.0);
        }
    }
}

// ------------------------------------------------------------ roots

namespace {

struct RootCase {
    std::vector<double> relative, transpiration, evaporation, accumulated, share;
    RootUptakeOutput out;
    explicit RootCase(int n)
        : relative(n + 1), transpiration(n + 1), evaporation(n + 1), accumulated(n + 1), share(n + 1)
    {
        out = {relative.data(), transpiration.data(), evaporation.data(), accumulated.data(), share.data()};
    }
};

RootUptakeInput RootInput(const SoilTableEntry& soil, const Column& col, double rootDist)
{
    RootUptakeInput in;
    in.soil = &soil;
    in.n = col.n;
    in.rootDist = rootDist;
    in.hReduDry = 3.45;
    in.tReduWet = 0.95;
    in.limitReduWet = 0.5;
    in.dt = kDt;
    in.evaporationDepth = 0.1;
    in.vegetationCover = 1.0;
    in.potentialTranspiration = 1e-7;
    in.compensationLimit = col.n;
    in.dz = col.dz.data();
    in.thetaSat = col.thetaSat.data();
    in.thetaRes = col.thetaRes.data();
    in.theta = col.theta.data();
    in.z = col.z.data();
    return in;
}

}  // namespace

TEST(UnsatzoneKernels, RootShares)
{
    const SoilTableEntry loam = LoamLayers(5, 0.1);
    struct Case {
        double depth, rootDist;
        std::vector<double> shares;
        double raised;
    };
    for (const Case& c : {Case{0.3, 0, {0.555556, 0.333333, 0.111111}, 0.3},
                          Case{0.3, 1, {0.479452, 0.369863, 0.150685}, 0.3}, Case{0.05, 0, {1.0}, 0.1}}) {
        Column col(5, 0.1);
        for (int k = 1; k <= 5; ++k) col.SetTheta(k, 0.30);
        RootCase rc(5);
        RootUptakeInput in = RootInput(loam, col, c.rootDist);
        double depth = c.depth;
        DistributeRootUptake(in, depth, rc.out);
        EXPECT_EQ(depth, c.raised);
        double sum = 0.0;
        for (size_t k = 1; k <= 5; ++k) {
            const double expected = k <= c.shares.size() ? c.shares[k - 1] : 0.0;
            EXPECT_NEAR(rc.share[k], expected, 1e-6) << k;
            // No stress: transpiration follows the shares.
            EXPECT_NEAR(rc.transpiration[k], 1e-7 * rc.share[k], 1e-18);
            sum += rc.transpiration[k];
        }
        EXPECT_NEAR(sum, 1e-7, 1e-18);
    }
}

TEST(UnsatzoneKernels, RootUptakeStressAndCompensation)
{
    const SoilTableEntry loam = LoamLayers(5, 0.1);
    struct Case {
        const char* name;
        int limit;
        double transpiration1, transpiration2, lost;
    };
    // R = 0.2 m: shares 0.75, 0.25; layer 1 drier than theta_r passes its
    // share on, layer 2 takes at most three times its own.
    for (const Case& c : {Case{"passed on, capped at 3x", 5, 0.0, 0.75e-7, 0.25},
                          Case{"compensation limited by the groundwater layer", 1, 0.0, 0.25e-7, 0.75}}) {
        SCOPED_TRACE(c.name);
        Column col(5, 0.1);
        for (int k = 1; k <= 5; ++k) col.SetTheta(k, 0.30);
        col.theta[1] = 0.07;
        RootCase rc(5);
        RootUptakeInput in = RootInput(loam, col, 0);
        in.compensationLimit = c.limit;
        in.evaporationDemand = 0.0;
        double depth = 0.2;
        DistributeRootUptake(in, depth, rc.out);
        EXPECT_NEAR(rc.share[1], 0.75, 1e-9);
        EXPECT_NEAR(rc.transpiration[1], c.transpiration1, 1e-18);
        EXPECT_NEAR(rc.transpiration[2], c.transpiration2, 1e-15);
        EXPECT_NEAR(rc.accumulated[2], c.transpiration2, 1e-15);
        // The lost share becomes soil evaporation demand, which layer 1
        // (drier than its share) meets only by what it holds.
        const double L = c.lost * 1e-7;
        const double dry = (0.43 - 0.07) / 0.43;
        const double S = std::min(L, (1 - dry * dry) * L);
        EXPECT_NEAR(rc.evaporation[1], S, 1e-15);
        EXPECT_NEAR(rc.accumulated[0], S, 1e-15);
    }
}

TEST(UnsatzoneKernels, RootUptakeWetStressAndEvaporation)
{
    const SoilTableEntry loam = LoamLayers(3, 0.1);
    Column col(3, 0.1);
    for (int k = 1; k <= 3; ++k) col.SetTheta(k, 0.43);  // saturated: factor LimitReduWet 0.5
    RootCase rc(3);
    RootUptakeInput in = RootInput(loam, col, 0);
    in.evaporationDemand = 2e-8;
    double depth = 0.1;
    DistributeRootUptake(in, depth, rc.out);
    EXPECT_NEAR(rc.transpiration[1], 0.5e-7, 1e-16);
    // Half the share lost: demand 0.5e-7 + 2e-8, all of it from layer 1.
    EXPECT_NEAR(rc.evaporation[1], 0.7e-7, 1e-16);
    EXPECT_EQ(rc.evaporation[2], 0.0);
    // With a liquid fraction: the depth-weighted form.
    col.liquid.assign(4, 0.5);
    for (int k = 1; k <= 3; ++k) col.theta[static_cast<size_t>(k)] = 0.30;
    in.liquid = col.liquid.data();
    RootCase frozen(3);
    depth = 0.1;
    DistributeRootUptake(in, depth, frozen.out);
    const double r = (0.30 - 0.078) / (0.43 - 0.078);
    EXPECT_NEAR(frozen.evaporation[1], r * 0.5 * 2e-8, 1e-20);
}

// A land-use layer's call writes every level 1..n of its outputs, whatever
// the call before left there (deeper roots, a deeper evaporation, stress):
// bit for bit the values of a call on fresh arrays, for shallow and deep
// roots and an evaporation depth below the roots.
TEST(UnsatzoneKernels, RootUptakeOverwritesWhatTheCallBeforeLeft)
{
    constexpr int kLayers = 6;
    const SoilTableEntry loam = LoamLayers(kLayers, 0.1);
    Column col(kLayers, 0.1);
    for (int k = 1; k <= kLayers; ++k) col.SetTheta(k, 0.12 + 0.05 * k);
    struct Case {
        double depth, evaporationDepth;
    };
    const Case before{0.6, 0.6};
    RootCase reused(kLayers);
    for (const Case& c : {Case{0.15, 0.1}, Case{0.25, 0.45}, Case{0.05, 0.35}, Case{0.6, 0.6}}) {
        SCOPED_TRACE(testing::Message() << "roots " << c.depth << " m, evaporation " << c.evaporationDepth << " m");
        RootUptakeInput in = RootInput(loam, col, 1.0);
        in.evaporationDemand = 3e-8;
        in.evaporationDepth = before.evaporationDepth;
        double depth = before.depth;
        DistributeRootUptake(in, depth, reused.out);
        std::fill(reused.accumulated.begin(), reused.accumulated.end(), 0.0);
        in.evaporationDepth = c.evaporationDepth;
        depth = c.depth;
        const int roots = DistributeRootUptake(in, depth, reused.out);
        RootCase fresh(kLayers);
        depth = c.depth;
        EXPECT_EQ(DistributeRootUptake(in, depth, fresh.out), roots);
        for (const auto& [a, b] : {std::pair{&reused.share, &fresh.share}, {&reused.relative, &fresh.relative},
                                   {&reused.transpiration, &fresh.transpiration},
                                   {&reused.evaporation, &fresh.evaporation},
                                   {&reused.accumulated, &fresh.accumulated}}) {
            EXPECT_EQ(std::memcmp(a->data(), b->data(), a->size() * sizeof(double)), 0);
        }
    }
}

// ------------------------------------------------------------ groundwater table

// The saturated zone's water: the table layer and the layers below it, less
// the field-capacity water above the table height.
TEST(UnsatzoneKernels, TableWater)
{
    Column col(3, 0.1);
    col.theta = {0.30, 0.30, 0.35, 0.43};
    const std::vector<double> fc = {0.0, 0.2, 0.25, 0.3};
    struct Case {
        const char* name;
        int g;
        double h;
        double expected;  // [mm]
    };
    for (const Case& c : {Case{"table inside layer 2", 2, -0.15, 35.0 + 43.0 - 12.5},
                          Case{"at the top of layer 2", 2, -0.1, 78.0},
                          Case{"at the bottom of layer 2", 2, -0.2, 78.0 - 25.0},
                          Case{"at the top of layer 3", 3, -0.2, 43.0},
                          Case{"at the surface", 1, 0.0, 108.0}}) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(TableWater(c.g, c.h, 3, col.z.data(), col.theta.data(), col.dz.data(),
                               fc[static_cast<size_t>(c.g)]),
                    c.expected, 1e-9);
    }
}

// The recharge of a step: the change of the saturated zone's water plus the
// base flow drawn, the water pushed out at the surface and (re-infiltration
// on) the river exchange; with an external table the flux into its layer.
TEST(UnsatzoneKernels, GroundwaterCouplingFlux)
{
    const double s = kDt * 1000.0;
    Column col(3, 0.1);
    col.theta = {0.30, 0.30, 0.35, 0.43};
    const std::vector<double> fc = {0.0, 0.2, 0.25, 0.3};
    std::vector<double> distribution = {0.0, 1e-6, 0.0, 0.0};
    col.q[1] = -2e-7;
    struct Case {
        const char* name;
        bool external;
        int g0, g1;
        double h1;
        double expected;  // [mm] before base flow
    };
    for (const Case& c : {
             Case{"external table", true, 2, 2, -0.12, 0.72},
             Case{"external table in layer 1", true, 1, 1, -0.05, 0.0},
             Case{"saturated zone gained", false, 2, 2, -0.15, 65.5 - 60.0},
             Case{"saturated zone lost", false, 2, 3, -0.2, 43.0 - 60.0},
         }) {
        SCOPED_TRACE(c.name);
        GroundwaterCouplingInput in;
        in.newHeight = c.h1;
        in.newLayer = c.g1;
        in.oldLayer = c.g0;
        in.startWater = 60.0;
        in.n = 3;
        in.s = s;
        in.baseflow = 1e-8;
        in.externalTable = c.external;
        in.z = col.z.data();
        in.theta = col.theta.data();
        in.dz = col.dz.data();
        in.fieldCapacity = fc.data();
        in.q = col.q.data();
        in.surfaceDistribution = distribution.data();
        const double baseflow = c.external ? 0.0 : 0.036;
        EXPECT_NEAR(GroundwaterCouplingFlux(in), c.expected + baseflow, 1e-9);
        // Water pushed out at the surface came from the groundwater.
        distribution[0] = 1e-8;
        EXPECT_NEAR(GroundwaterCouplingFlux(in), c.expected + 2.0 * baseflow, 1e-9);
        distribution[0] = 0.0;
        // River accumulators only with re-infiltration active.
        in.river = {1e-8, 2e-8};
        EXPECT_NEAR(GroundwaterCouplingFlux(in), c.expected + baseflow, 1e-9);
        in.riverActive = true;
        EXPECT_NEAR(GroundwaterCouplingFlux(in), c.expected + baseflow + (c.external ? 0.0 : 0.036), 1e-9);
    }
}

TEST(UnsatzoneKernels, DrainablePoreVolume)
{
    const SoilTableEntry loam = LoamLayers(60, 0.05);
    std::vector<double> sat(61, 0.43), dz(61, 0.05);
    EXPECT_NEAR(DrainablePoreVolume(loam, 41, 60, sat.data(), dz.data()), 253.392, 1e-3);
    EXPECT_EQ(DrainablePoreVolume(loam, 60, 60, sat.data(), dz.data()), 0.0);
}

TEST(UnsatzoneKernels, ImposedGroundwaterTable)
{
    const SoilTableEntry loam = LoamLayers(20, 0.1);
    const double drainable = 0.43 - loam.ThetaFromPsi(1, 3.45, -1, -1);
    struct Case {
        const char* name;
        double imposed;
        double height, balance, distance;
        int level;
    };
    for (const Case& c : {
             Case{"falls by 0.35 m", 498.65, 498.65, -1000 * 0.35 * drainable, -1.35, 14},
             Case{"falls within layer 11", 498.95, 498.95, -1000 * 0.05 * drainable, -1.05, 11},
             Case{"below the profile: clamped", 490.0, 498.0, -1000 * 1.0 * drainable, -2.0, 20},
             Case{"rises within the layer above", 499.05, 499.05, 1000 * (0.43 - 0.30) * 0.05, -0.95, 10},
             Case{"rises over two layers", 499.15, 499.15,
                  1000 * ((0.43 - 0.30) * 0.15 + (0.43 - 0.30) * 0.05), -0.85, 9},
         }) {
        SCOPED_TRACE(c.name);
        std::vector<double> z(21), dz(21, 0.1), theta(21), sat(21, 0.43), drain(21, drainable);
        for (int k = 0; k <= 20; ++k) z[static_cast<size_t>(k)] = 500.0 - 0.1 * k;
        for (int k = 1; k <= 20; ++k) theta[static_cast<size_t>(k)] = k <= 10 ? 0.30 : 0.43;
        // The table at 499.0 m, the top of layer 11: layer 10 counts as the table layer
        // when it rises, layer 11 when it falls.
        const int g = c.imposed < 499.0 ? 11 : 10;
        const std::vector<double> before = theta;
        const ImposedTableResult r =
            ImposeGroundwaterTable(c.imposed, g, -1.0, 20, z.data(), dz.data(), theta.data(), sat.data(),
                                   drain.data());
        EXPECT_NEAR(r.height, c.height, 1e-9);
        EXPECT_NEAR(r.balance, c.balance, 1e-9);
        EXPECT_NEAR(r.distance, c.distance, 1e-9);
        EXPECT_EQ(r.groundwaterLayer, c.level);
        if (c.imposed < 499.0) {
            // The water taken is what the layers lost.
            double lost = 0.0;
            for (size_t k = 1; k <= 20; ++k) lost += (before[k] - theta[k]) * dz[k];
            EXPECT_NEAR(-1000 * lost, r.balance, 1e-9);
        }
        for (size_t k = 1; k <= 20; ++k) EXPECT_LE(theta[k], 0.43 + 1e-12);
    }
    ASSERT_NEAR(-1000 * 0.35 * drainable, -93.3551, 1e-4);
}

// ------------------------------------------------------------ snow layers

// Two snow layers above the soil (indices -1, 0): they take the snow-type
// entry's tables and conductivities; the upward flux from soil layer 1 into
// the lowest snow layer is always 0.
TEST(UnsatzoneKernels, SnowLayersAboveTheSoil)
{
    const SoilTableEntry loam = LoamLayers(3, 0.1);
    SoilTableEntry snow = LoamLayers(2, 0.1);
    snow.ksat[0] = snow.ksat[1] = 1e-4;
    snow.ksat[2] = 2e-4;
    Column col(3, 0.1, 0.0, 2);
    col.SetTheta(-1, 0.12);
    col.SetTheta(0, 0.10);
    for (int k = 1; k <= 3; ++k) col.SetTheta(k, 0.40);
    ColumnCell cell = CellOf(loam, 3);
    cell.snow = &snow;
    cell.a = -2;
    cell.groundwaterDistance = -0.25;
    SoilColumnView v = col.View();
    CalcSuctionAndHeads(v, cell, 0);
    EXPECT_DOUBLE_EQ(v.H[0], 0.05 - snow.PsiFromTheta(2, 0.10, -1, -1));
    EXPECT_DOUBLE_EQ(v.H[-1], 0.15 - snow.PsiFromTheta(1, 0.12, -1, -1));
    EXPECT_GT(v.H[1], v.H[0]);  // the soil would push water up
    ColumnWorkspace ws(3, 2);
    double qIn = 0.0;
    FillSaturatedConductivities(v, cell, qIn, ws);
    EXPECT_EQ(ws.Ksat()[-2], 1e-4);
    EXPECT_EQ(ws.Ksat()[0], 2e-4);
    EXPECT_EQ(ws.Ksat()[1], 2.889e-6);
    double drainage = 0.0;
    CalcConductivitiesAndFluxes(v, cell, 1e-7, kDt, ws, drainage);
    EXPECT_EQ(v.q[-2], -1e-7);
    EXPECT_EQ(v.q[0], 0.0);
    EXPECT_NE(v.q[-1], 0.0);
}

// Water leaves a snow layer only as the liquid it does not keep (its ice
// and the liquid it holds): a layer below 0 deg C (keeping everything)
// passes nothing on, a layer at 0 deg C gives at most its water above what
// it keeps plus what falls into it in the step. The limit only cuts.
TEST(UnsatzoneKernels, SnowLayersLetGoOnlyTheLiquidTheyDoNotKeep)
{
    const SoilTableEntry loam = LoamLayers(3, 0.1);
    SoilTableEntry snow = LoamLayers(2, 0.1);
    snow.ksat[0] = snow.ksat[1] = snow.ksat[2] = 1e-4;
    const double cold = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double keepTop, keepBottom;  // [m] of the 0.03 m each layer holds
        double qIn;                  // [m/s] rain on the pack
    } cases[] = {
        {"nothing kept", 0.0, 0.0, 0.0},
        {"frozen top layer over one at 0 deg C", cold, 0.029, 1e-6},
        {"top layer at 0 deg C over a frozen one", 0.029, cold, 1e-6},
        {"both at 0 deg C keeping all but 1 mm", 0.029, 0.029, 0.0},
        {"rain through layers that keep all they have", 0.03, 0.03, 1e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto solve = [&](const double* keep, Column& col) {
            col.SetTheta(-1, 0.3);
            col.SetTheta(0, 0.3);
            for (int k = 1; k <= 3; ++k) col.SetTheta(k, 0.2);
            ColumnCell cell = CellOf(loam, 3);
            cell.snow = &snow;
            cell.a = -2;
            cell.drainageDensitySnow = 0.5;
            cell.groundwaterDistance = -0.25;
            SoilColumnView v = col.View();
            v.snowKeep = keep;
            CalcSuctionAndHeads(v, cell, 0);
            ColumnWorkspace ws(3, 2);
            double drainage = 0.0;
            CalcConductivitiesAndFluxes(v, cell, c.qIn, kDt, ws, drainage);
        };
        Column free(3, 0.1, 0.0, 2);
        solve(nullptr, free);
        const double keepLevels[3] = {0.0, c.keepTop, c.keepBottom};  // index -2 unused
        Column kept(3, 0.1, 0.0, 2);
        solve(keepLevels + 2, kept);
        for (int k = -1; k <= 0; ++k) {
            SCOPED_TRACE(k);
            const double up = k == 0 ? std::max(0.0, kept(kept.q, -1)) : 0.0;
            const double out = std::max(0.0, -kept(kept.q, k)) + kept(kept.interflow, k) + up;
            const double in = std::max(0.0, -kept(kept.q, k - 1));
            const double keep = keepLevels[k + 2];
            const double available = std::max(0.0, 0.03 - keep + in * kDt);  // [m]
            if (out * kDt < available) {
                // Not cut: the layer's fluxes as without the limit.
                EXPECT_EQ(kept(kept.q, k), free(free.q, k));
                EXPECT_EQ(kept(kept.interflow, k), free(free.interflow, k));
            } else {
                EXPECT_NEAR(out * kDt, available, 1e-15);
            }
            if (std::isinf(keep)) {
                EXPECT_EQ(out, 0.0);
            }
            EXPECT_LE(std::fabs(kept(kept.q, k)), std::fabs(free(free.q, k)));
            EXPECT_LE(kept(kept.interflow, k), free(free.interflow, k));
        }
    }
}

}  // namespace unsatzon_kernels_test
