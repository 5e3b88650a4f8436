// The conductivity lookups, pair conductivities, fluxes and interflow of
// the column kernels (see unsatzon_conductivity_kernels.h).
#include "unsatzone/unsatzon_conductivity_kernels.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace unsatkernels {

namespace {

// Whether a and b are the same bits (a unity build may put this file beside
// the other column kernels: its helpers keep names of their own).
bool BitEqual(double a, double b) noexcept
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Relative conductivity [-] of a soil layer's `tables` over the cell's
// `range` (of the layer or of the pair's upper layer).
[[gnu::always_inline]] inline double LookedKrel(const ColumnLayerLookup& range, const SoilLayerTables& tables,
                                                double theta, double f, int& interval) noexcept
{
    const double thetaRes = tables.thetaRes;
    double t = range.rescales ? thetaRes + f * tables.span * (theta - range.cellRes) / range.cellSpan
                              : thetaRes + f * (theta - thetaRes);
    if (!(t > thetaRes)) t = thetaRes;
    return tables.Conductivity(t, interval);
}

// Relative conductivity [-] of layer k, override pair of layer `pair`;
// the layer's last table interval is tried first (the result does not
// depend on it). Inlined as Psi is.
[[gnu::always_inline]] inline double Krel(const SoilColumnView& col, const ColumnCell& cell, int k, int pair,
                                          double theta, double f) noexcept
{
    int none = 0;
    int& interval = col.krelInterval != nullptr ? col.krelInterval[k] : none;
    if (k >= 1 && col.lookup != nullptr) return LookedKrel(col.lookup[pair], col.lookup[k].tables, theta, f, interval);
    if (k >= 1) return cell.soil->KrelFromTheta(k, theta, f, col.thetaRes[pair], col.thetaSat[pair], interval);
    return cell.snow->KrelFromTheta(k + col.m, theta, f, -1.0, -1.0, interval);
}

// [-] Content at the field-capacity suction of layer k.
double ThetaFieldCapacity(const SoilColumnView& col, const ColumnCell& cell, int k) noexcept
{
    if (k >= 1) {
        if (col.fieldCapacity != nullptr) return col.fieldCapacity[k];
        return cell.soil->ThetaFromPsi(k, kFieldCapacitySuction, col.thetaRes[k], col.thetaSat[k]);
    }
    return cell.snow->ThetaFromPsi(k + col.m, kFieldCapacitySuction, -1.0, -1.0);
}

// Whether layers a and b map contents over the same range (snow layers map
// none).
bool SameRange(const SoilColumnView& col, int a, int b) noexcept
{
    return a < 1 || (BitEqual(col.thetaRes[a], col.thetaRes[b]) && BitEqual(col.thetaSat[a], col.thetaSat[b]));
}

// [-] The largest ratio of the conductivities of pair k, k + 1.
double MaxRatio(const ColumnCell& cell, int k) noexcept
{
    double r = cell.maxratio;
    if (k < 0) {
        r = cell.maxratioSnow;
    } else if (k == 0) {
        r = std::max(cell.maxratio, cell.maxratioSnow);
    }
    return r;
}

// [-] Krel of soil layers first..last at their mean contents over their own
// ranges (the pairs' lookups), into meanKrel. The lookups do not depend on
// one another: in a loop of their own the processor runs several at once,
// where inside the pair loop each waited for the pair before. Needs the
// column's lookups; first at least 1. Without ice every layer's factor is
// 1: that loop multiplies by the constant, which leaves every value's bits
// as they are, and asks neither for the ice nor for the intervals' place
// layer by layer.
void FillMeanKrel(const SoilColumnView& col, const ColumnCell& cell, int first, int last, double* meanKrel) noexcept
{
    const ColumnLayerLookup* lookup = col.lookup;
    const double* thetaOld = col.thetaOld;
    const double* thetaNew = col.thetaNew;
    int* intervals = col.krelInterval;
    if (col.liquid == nullptr && intervals != nullptr) {
        for (int k = first; k <= last; ++k) {
            meanKrel[k] = LookedKrel(lookup[k], lookup[k].tables, (thetaOld[k] + thetaNew[k]) / 2.0, 1.0, intervals[k]);
        }
        return;
    }
    int none = 0;
    for (int k = first; k <= last; ++k) {
        int& interval = intervals != nullptr ? intervals[k] : none;
        meanKrel[k] =
            LookedKrel(lookup[k], lookup[k].tables, (thetaOld[k] + thetaNew[k]) / 2.0, IceFactor(col, cell, k), interval);
    }
}

// [m/s] The conductivity of pair k, k + 1 from the relative conductivities
// Kk and Kj of its layers (the pair neither clay nor below the table).
[[gnu::always_inline]] inline double PairFromKrel(const SoilColumnView& col, const ColumnCell& cell, const double* ks,
                                                  int k, double Kk, double Kj) noexcept
{
    const int j = k + 1;
    const int g = cell.groundwaterLayer;
    const double r = MaxRatio(cell, k);
    if (Kk > r * Kj) {
        Kj = Kk / r;
    } else if (Kj > r * Kk) {
        Kk = Kj / r;
    }
    if (Kk == 0.0) Kk = Kj;
    if (Kj == 0.0) Kj = Kk;
    Kk *= ks[k];
    Kj *= ks[j];
    if (k < g - 1) return std::max(Kk, Kj);
    // Water falling onto the table: a table layer drawn down to field
    // capacity would otherwise throttle the flow from above through the
    // harmonic mean (by up to `maxratio`) and the column would fill above it.
    // Upward the harmonic mean stays: the larger conductivity would push the
    // saturated water into a dry layer in one step.
    if (k == g - 1 && col.H[k] > col.H[j]) return std::max(Kk, Kj);
    if (Kk == 0.0 && Kj == 0.0) return 0.0;
    const double dzk = col.dz[k];
    const double dzj = col.dz[j];
    return Kk * Kj * (dzk + dzj) / (Kj * dzk + Kk * dzj);
}

// Whether pair k has a conductivity of its own: a pair with the clay layer
// (its value in `fixed`) or one below the table and the excess ice (ks[k]).
[[gnu::always_inline]] inline bool FixedPair(const SoilColumnView& col, const ColumnCell& cell, const double* ks, int k,
                                             int excessIceTop, double& fixed) noexcept
{
    const int c = cell.clayLayer;
    if (c != kNoLayer && (k == c || k + 1 == c)) {
        const double mean = (col.thetaOld[c] + col.thetaNew[c]) / 2.0;
        fixed = Krel(col, cell, k, k, mean, 1.0) * cell.clayKsat;
        return true;
    }
    if (cell.groundwaterLayer < k && k > excessIceTop) {
        fixed = ks[k];
        return true;
    }
    return false;
}

// PairConductivity: the pair's conductivity one pair at a time, each layer
// looked up where the pair needs it.
double PairK(const SoilColumnView& col, const ColumnCell& cell, const double* ks, int k, int excessIceTop,
             CarriedKrel* carry) noexcept
{
    double fixed = 0.0;
    if (FixedPair(col, cell, ks, k, excessIceTop, fixed)) return fixed;
    const int j = k + 1;
    const double fk = IceFactor(col, cell, k);
    // The boundary of the lowest snow layer and soil layer 1 takes the soil's
    // ice effectiveness for the soil side (IceFactor does so by index).
    const double fj = IceFactor(col, cell, j);
    const double Kk = carry != nullptr && carry->layer == k && SameRange(col, k, k - 1)
                          ? carry->krel
                          : Krel(col, cell, k, k, (col.thetaOld[k] + col.thetaNew[k]) / 2.0, fk);
    const double Kj = Krel(col, cell, j, k, (col.thetaOld[j] + col.thetaNew[j]) / 2.0, fj);
    if (carry != nullptr) *carry = {j, Kj};
    return PairFromKrel(col, cell, ks, k, Kk, Kj);
}

// PairK in the flux loop, the layers' conductivities taken from meanKrel
// (FillMeanKrel's, with the column's lookups; null: none) where they are
// the same bits: with the lookups every soil layer from 2 down has its
// value over its own range there, which is what the pair above carried
// over (carried only over the same range); layer 1 below snow keeps
// PairK's rule. A lower layer whose range is the upper one's bits maps
// alike over either.
[[gnu::always_inline]] inline double LoopPairK(const SoilColumnView& col, const ColumnCell& cell, const double* ks,
                                               int k, int excessIceTop, CarriedKrel& carry,
                                               const double* meanKrel) noexcept
{
    double fixed = 0.0;
    if (FixedPair(col, cell, ks, k, excessIceTop, fixed)) return fixed;
    const int j = k + 1;
    double Kk = 0.0;
    if (meanKrel != nullptr && k >= 2) {
        Kk = meanKrel[k];
    } else if (carry.layer == k && SameRange(col, k, k - 1)) {
        Kk = carry.krel;
    } else {
        Kk = meanKrel != nullptr && k >= 1
                 ? meanKrel[k]
                 : Krel(col, cell, k, k, (col.thetaOld[k] + col.thetaNew[k]) / 2.0, IceFactor(col, cell, k));
    }
    const double Kj = meanKrel != nullptr && j >= 2 && col.lookup[j].sameRangeAbove
                          ? meanKrel[j]
                          : Krel(col, cell, j, k, (col.thetaOld[j] + col.thetaNew[j]) / 2.0, IceFactor(col, cell, j));
    carry = {j, Kj};
    return PairFromKrel(col, cell, ks, k, Kk, Kj);
}

}  // namespace

double PairConductivity(const SoilColumnView& col, const ColumnCell& cell, const double* ks, int k,
                        int excessIceTop, CarriedKrel* carry) noexcept
{
    return PairK(col, cell, ks, k, excessIceTop, carry);
}

namespace {

// Whether layer k may give interflow or drainage: above the table (or the
// excess ice), wetter than field capacity by its head, and passing water
// sideways or holding drains. Otherwise LayerInterflow gives 0 (its cap is
// never negative).
// Layer k passes water sideways: more conductive than the layer below, or
// at or below the excess-ice top.
inline bool PassesSideways(const ColumnCell& cell, const double* ks, int k, int excessIceTop) noexcept
{
    return ks[k] > ks[k + 1] || (cell.vegetationSwitch == 1 && k >= excessIceTop && excessIceTop != kNoLayer);
}

// Layer k holds the cell's drains.
inline bool HoldsDrains(const ColumnCell& cell, int k) noexcept
{
    return cell.drainageLayer != kNoLayer && cell.drainageLayer == k && cell.drainDistance > 0.0;
}

inline bool InterflowMayFlow(const SoilColumnView& col, const ColumnCell& cell, const double* ks, int k,
                             int excessIceTop) noexcept
{
    if (!((k < cell.groundwaterLayer || k <= excessIceTop) && col.z[k] - col.H[k] < kFieldCapacitySuction)) {
        return false;
    }
    return PassesSideways(cell, ks, k, excessIceTop) || HoldsDrains(cell, k);
}

}  // namespace

double LayerInterflow(const SoilColumnView& col, const ColumnCell& cell, const double* ks, int k, int excessIceTop,
                      double dt, double& drainage) noexcept
{
    if (!InterflowMayFlow(col, cell, ks, k, excessIceTop)) return 0.0;
    const bool lateral = PassesSideways(cell, ks, k, excessIceTop);
    const bool drains = HoldsDrains(cell, k);
    const double dzk = col.dz[k];
    const double theta = col.thetaNew[k];
    const double cap = std::max(0.0, (theta - ThetaFieldCapacity(col, cell, k)) * dzk / dt);  // U [m/s]
    const double f = IceFactor(col, cell, k);
    double flow = 0.0;
    if (lateral) {
        const double base = Krel(col, cell, k, k, theta, f) * ks[k] * dzk;
        if (k < 1) {
            flow = base * cell.drainageDensitySnow;
        } else if (cell.vegetationSwitch == 0 ||
                   (cell.vegetationSwitch == 1 && !(cell.excessIce != nullptr && cell.excessIce[k] > 0.0))) {
            // Network density and slope act together, and only on a slope
            // term of at most 1.
            flow = cell.tangensBeta <= 1.0 ? base * cell.networkDensity * cell.tangensBeta : base;
        } else {
            flow = base;
        }
    }
    if (drains) {
        const double krelPlain = k >= 1 ? cell.soil->KrelFromTheta(k, theta, f, -1.0, -1.0)
                                        : cell.snow->KrelFromTheta(k + col.m, theta, f, -1.0, -1.0);
        const double D = cell.drainDistance;
        drainage = std::min(cap, 2.0 * krelPlain * ks[k] * dzk / D * cell.cellSize / D);
        flow += drainage;
    }
    return std::min(flow, cap);
}

namespace {

// LoopPairK out of line, for the pairs the flux loop forms one by one
// (rare: inlined at each of their loops it kept the lookups of the common
// pairs from being inlined).
[[gnu::noinline]] double PairOneByOne(const SoilColumnView& col, const ColumnCell& cell, const double* ks, int k,
                                      int excessIceTop, CarriedKrel& carry, const double* meanKrel) noexcept
{
    return LoopPairK(col, cell, ks, k, excessIceTop, carry, meanKrel);
}

// [m/s] The conductivities of the pairs kFirst..kLast into K: layers whose
// conductivities both come from meanKrel (soil layers at or above the
// table or the excess-ice top, the lower one over its own range), neither
// a clay pair nor one below the table. PairFromKrel's choices as selects
// over the same operations, so that the loop runs without branches: which
// pair takes the larger value depends on the cell's table layer, and taken
// as branches it was mispredicted about once a column.
void PlainPairs(const SoilColumnView& col, const ColumnCell& cell, const double* ks, const double* meanKrel,
                int kFirst, int kLast, double* K) noexcept
{
    const double r = cell.maxratio;
    const int g = cell.groundwaterLayer;
    const double* dz = col.dz;
    const double* H = col.H;
    for (int k = kFirst; k <= kLast; ++k) {
        const int j = k + 1;
        double Kk = meanKrel[k];
        double Kj = meanKrel[j];
        const bool upperLimits = Kk > r * Kj;
        const bool lowerLimits = !upperLimits && Kj > r * Kk;
        const double jFromK = Kk / r;
        const double kFromJ = Kj / r;
        Kj = upperLimits ? jFromK : Kj;
        Kk = lowerLimits ? kFromJ : Kk;
        Kk = Kk == 0.0 ? Kj : Kk;
        Kj = Kj == 0.0 ? Kk : Kj;
        Kk = Kk * ks[k];
        Kj = Kj * ks[j];
        const double larger = Kk < Kj ? Kj : Kk;  // std::max(Kk, Kj)
        const double dzk = dz[k];
        const double dzj = dz[j];
        const double harmonic = Kk * Kj * (dzk + dzj) / (Kj * dzk + Kk * dzj);
        const bool takesLarger = k < g - 1 || (k == g - 1 && H[k] > H[j]);
        const bool bothZero = Kk == 0.0 && Kj == 0.0;
        K[k] = takesLarger ? larger : (bothZero ? 0.0 : harmonic);
    }
}

}  // namespace

void BoundaryFluxes(const SoilColumnView& col, const ColumnCell& cell, const double* ks, int excessIceTop, int last,
                    double dt, ColumnWorkspace& ws, double& drainage) noexcept
{
    const int x = excessIceTop;
    const int first = cell.a + 1;
    // A pair k looks its layers up when k lies at or above the table layer
    // or the excess-ice top (ks[k] below them).
    const int lookedLast = std::min(last, std::max(cell.groundwaterLayer, x));
    // The pairs' conductivities go into q first; the fluxes replace them.
    double* K = col.q;
    int plainFirst = 1;
    int plainLast = 0;
    if (col.lookup != nullptr) {
        double* meanKrel = ws.MeanKrel();
        FillMeanKrel(col, cell, std::max(first, 1), lookedLast + 1, meanKrel);
        // Layer 1 below a pair of its own above (snow) takes what that pair
        // carried over.
        plainFirst = first >= 1 ? first : 2;
        plainLast = lookedLast;
        PlainPairs(col, cell, ks, meanKrel, plainFirst, plainLast, K);
        // The pairs PlainPairs does not form: above its first (snow, layer 1
        // below snow) and in its range those whose lower layer maps over
        // another range, one by one; below its last (below the table and the
        // excess ice) the upper layer's own; then the clay pairs.
        CarriedKrel carry;
        for (int k = first; k < plainFirst && k <= last; ++k) K[k] = PairOneByOne(col, cell, ks, k, x, carry, meanKrel);
        for (int k = plainFirst; k <= plainLast; ++k) {
            if (!col.lookup[k + 1].sameRangeAbove) K[k] = PairOneByOne(col, cell, ks, k, x, carry, meanKrel);
        }
        for (int k = std::max(plainLast + 1, plainFirst); k <= last; ++k) K[k] = ks[k];
        const int c = cell.clayLayer;
        if (c != kNoLayer) {
            for (int k = std::max(c - 1, plainFirst); k <= std::min(c, last); ++k) {
                K[k] = PairOneByOne(col, cell, ks, k, x, carry, meanKrel);
            }
        }
    } else {
        CarriedKrel carry;
        for (int k = first; k <= last; ++k) K[k] = LoopPairK(col, cell, ks, k, x, carry, nullptr);
    }
    for (int k = first; k <= last; ++k) {
        col.q[k] = CalcLayerFlux(K[k], col.H[k], col.H[k + 1], col.dz[k], col.dz[k + 1]);
    }
    if (first <= 0 && last >= 0 && col.q[0] > 0.0) col.q[0] = 0.0;
    for (int k = first; k <= last; ++k) {
        col.interflow[k] =
            InterflowMayFlow(col, cell, ks, k, x) ? LayerInterflow(col, cell, ks, k, x, dt, drainage) : 0.0;
    }
}

}  // namespace unsatkernels
