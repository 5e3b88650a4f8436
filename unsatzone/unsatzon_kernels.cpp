// The column kernels of the unsaturated zone (see unsatzon_kernels.h).
#include "unsatzone/unsatzon_kernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <utility>

#include "unsatzone/unsatzon_conductivity_kernels.h"

namespace unsatkernels {

namespace {

// Suction [m] of layer k; soil layers with the override pair of layer
// `pair`, snow layers from the snow-type entry without override. The table
// interval of the previous lookup is tried first (the suction does not
// depend on it). Inlined into its callers: the lookup is short, and its
// arguments and the caller's use of the result then overlap.
[[gnu::always_inline]] inline double Psi(const SoilColumnView& col, const ColumnCell& cell, int k, int pair,
                                         double theta, int& interval) noexcept
{
    if (k >= 1 && col.lookup != nullptr) {
        const ColumnLayerLookup& range = col.lookup[pair];
        const SoilLayerTables& tables = col.lookup[k].tables;
        const double t = range.rescales ? tables.thetaRes + (theta - range.cellRes) / range.cellSpan * tables.span
                                        : theta;
        return tables.Suction(t, interval);
    }
    if (k >= 1) return cell.soil->PsiFromTheta(k, theta, col.thetaRes[pair], col.thetaSat[pair], interval);
    return cell.snow->PsiFromTheta(k + col.m, theta, -1.0, -1.0, interval);
}

bool SameBits(double a, double b) noexcept
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Psi, taken from `carry` when it looked up the same content of the same
// layer over the same range; snow layers have no range. Inlined as Psi is:
// the saturation limit calls it once per boundary and iteration.
[[gnu::always_inline]] inline double CarriedPsi(const SoilColumnView& col, const ColumnCell& cell, int k, int pair,
                                                double theta, const CarriedSuction* carry, int& interval) noexcept
{
    const double thetaRes = k >= 1 ? col.thetaRes[pair] : -1.0;
    const double thetaSat = k >= 1 ? col.thetaSat[pair] : -1.0;
    if (carry != nullptr && carry->layer == k && SameBits(carry->argument, theta) &&
        SameBits(carry->thetaRes, thetaRes) && SameBits(carry->thetaSat, thetaSat)) {
        return carry->psi;
    }
    return Psi(col, cell, k, pair, theta, interval);
}

// Whether layer k maps over the range of `pair` as over its own (snow: none).
bool OwnRange(const SoilColumnView& col, int k, int pair) noexcept
{
    return k < 1 || (SameBits(col.thetaRes[pair], col.thetaRes[k]) && SameBits(col.thetaSat[pair], col.thetaSat[k]));
}

// Remembers in `carry` (when given) the suction psi of layer k looked up at
// `argument` over the range of `pair`, for the next boundary.
void KeepSuction(const SoilColumnView& col, int k, int pair, double argument, double psi, int interval,
                 CarriedSuction* carry) noexcept
{
    if (carry == nullptr) return;
    carry->layer = k;
    carry->interval = interval;
    carry->argument = argument;
    carry->thetaRes = k >= 1 ? col.thetaRes[pair] : -1.0;
    carry->thetaSat = k >= 1 ? col.thetaSat[pair] : -1.0;
    carry->psi = psi;
}

// Psi of `content` (before the ice factor), remembered in `carry` (when
// given) for the next boundary; thetaOld over the layer's own range is the
// heads' lookup.
[[gnu::always_inline]] inline double PsiToCarry(const SoilColumnView& col, const ColumnCell& cell, int k, int pair,
                                                double content, double f, CarriedSuction* carry,
                                                int& interval) noexcept
{
    const double theta = f * content;
    const double psi = carry != nullptr && carry->oldSuction != nullptr && SameBits(content, col.thetaOld[k]) &&
                               OwnRange(col, k, pair)
                           ? carry->oldSuction[k]
                           : Psi(col, cell, k, pair, theta, interval);
    // Written here rather than through KeepSuction: that call, inlined into
    // the flux loop, made the loop's code longer and slower.
    if (carry != nullptr) {
        carry->layer = k;
        carry->interval = interval;
        carry->argument = theta;
        carry->thetaRes = k >= 1 ? col.thetaRes[pair] : -1.0;
        carry->thetaSat = k >= 1 ? col.thetaSat[pair] : -1.0;
        carry->psi = psi;
    }
    return psi;
}

// The first soil layer 1..n-1 with a positive excess-ice value when the
// vegetation coupling is on; kNoLayer otherwise.
int ExcessIceTop(const SoilColumnView& col, const ColumnCell& cell) noexcept
{
    if (cell.vegetationSwitch > 0 && cell.excessIce != nullptr && col.n > 1) {
        for (int k = 1; k <= col.n - 1; ++k) {
            if (cell.excessIce[k] > 0.0) return k;
        }
    }
    return kNoLayer;
}

// The layer range end: i = max(start, b), extended while the next layer is
// touched by the river (or lies above the excess-ice top).
int ExtendOverRiver(const SoilColumnView& col, int i, int excessIceTop = kNoLayer) noexcept
{
    while (i < col.n && (col.RiverTouches(i + 1) || i < excessIceTop)) ++i;
    return i;
}

}  // namespace

// ------------------------------------------------------------ heads

double CalcSuctionAndHeads(const SoilColumnView& col, const ColumnCell& cell, int iteration) noexcept
{
    // Every layer down to the bottom one gets its head: a bottom layer
    // without one would keep a stale head, and the flux into it would never
    // follow its content.
    const int g = cell.groundwaterLayer;
    const int last = col.n;
    const double* z = col.z;
    double meanSuction = 0.0;
    for (int j = cell.a + 1; j <= last; ++j) {
        const double f = IceFactor(col, cell, j);
        int none = 0;
        int& interval = col.suctionInterval != nullptr ? col.suctionInterval[j] : none;
        if (iteration == 0) col.psiOld[j] = Psi(col, cell, j, j, f * col.thetaOld[j], interval);
        // A step starts from its old contents, and layers the fluxes do not
        // reach keep them: their new suction is then the old one.
        const double psiNew = SameBits(col.thetaNew[j], col.thetaOld[j])
                                  ? col.psiOld[j]
                                  : Psi(col, cell, j, j, f * col.thetaNew[j], interval);
        meanSuction = (psiNew + col.psiOld[j]) / 2.0;
        const double centre = (z[j - 1] + z[j]) / 2.0;
        double head = centre - meanSuction;
        if (j == g) {
            const double table = cell.groundwaterDistance + z[0];
            if (z[j - 1] >= table && table >= z[j]) head = table;
        } else if (j > g && centre < col.H[g] && col.thetaOld[j] > kSaturatedShare * col.thetaSat[j]) {
            // Hydrostatic below the table; a layer there that lacks water
            // keeps its own head, so that the table layer fills it.
            head = col.H[g];
        } else if (j == last && g > last && j > 1 && j - 1 > cell.a) {
            // A bottom layer without a saturated zone drains freely: its
            // head lies at least a unit gradient below the layer above, so
            // that a saturated column passes its conductivity.
            head = std::max(head, col.H[j - 1] - (col.dz[j - 1] + col.dz[j]) / 2.0);
        }
        col.H[j] = head;
    }
    return meanSuction;
}

// ------------------------------------------------------------ fluxes

void FillSaturatedConductivities(const SoilColumnView& col, const ColumnCell& cell, double& qIn,
                                 ColumnWorkspace& ws) noexcept
{
    double* ks = ws.Ksat();
    const std::vector<double>& soilKs = cell.soil->GetKsat();
    for (int k = 0; k <= col.n; ++k) ks[k] = soilKs[static_cast<size_t>(k)];
    if (col.m > 0) {
        const std::vector<double>& snowKs = cell.snow->GetKsat();
        for (int k = -col.m; k <= 0; ++k) ks[k] = snowKs[static_cast<size_t>(k + col.m)];
    }
    if (cell.thawDepth > cell.nodata) {
        double bottom = 0.0;  // [m] depth of the lower boundary
        for (int k = 1; k <= col.n; ++k) {
            bottom += col.dz[k];
            if (bottom > cell.thawDepth) {
                ks[k] = cell.reducedKsat;
                if (k == 1 && cell.reducedKsat < std::fabs(qIn)) {
                    qIn = std::copysign(cell.reducedKsat, qIn);
                }
            }
        }
    }
}

namespace {

// LimitFluxAtSaturation, inlined into the flux loop (below).
SaturationLimit LimitFlux(const SoilColumnView& col, const ColumnCell& cell, int l, double dt,
                          CarriedSuction* carry) noexcept;

}  // namespace

void CalcConductivitiesAndFluxes(const SoilColumnView& col, const ColumnCell& cell, double qIn, double dt,
                                 ColumnWorkspace& ws, double& drainage, bool ksatFilled) noexcept
{
    drainage = 0.0;
    if (!ksatFilled) FillSaturatedConductivities(col, cell, qIn, ws);
    const double* ks = ws.Ksat();
    col.q[cell.a] = -qIn;
    const int x = ExcessIceTop(col, cell);
    const int last = std::min(ExtendOverRiver(col, std::max(cell.groundwaterLayer + 1, cell.b), x), col.n - 1);
    BoundaryFluxes(col, cell, ks, x, last, dt, ws, drainage);
    CarriedSuction carry{.oldSuction = col.psiOld, .limitIntervals = ws.LimitIntervals(),
                         .searchAbove = ws.SearchIntervalsAbove(), .searchBelow = ws.SearchIntervalsBelow()};
    for (int l = cell.a + 1; l <= last; ++l) {
        if (l != 0) col.q[l] = LimitFlux(col, cell, l, dt, &carry).flux;
    }
    if (col.snowKeep != nullptr) LimitSnowOutflow(col, cell, dt);
}

void LimitSnowOutflow(const SoilColumnView& col, const ColumnCell& cell, double dt) noexcept
{
    double* q = col.q;
    for (int k = cell.a + 1; k <= 0; ++k) {
        // The column's top boundary is its input, not an outflow.
        const double up = k > cell.a + 1 ? std::max(0.0, q[k - 1]) : 0.0;
        const double down = std::max(0.0, -q[k]);
        const double out = up + down + col.interflow[k];
        if (!(out > 0.0)) continue;
        const double inflow = std::max(0.0, -q[k - 1]);
        const double available =
            std::max(0.0, (col.thetaOld[k] * col.dz[k] - col.snowKeep[k]) / dt + inflow);  // [m/s]
        if (out <= available) continue;
        const double share = available / out;
        const auto scaled = [share](double v) { return share > 0.0 ? v * share : 0.0; };
        if (up > 0.0) q[k - 1] = scaled(q[k - 1]);
        if (down > 0.0) q[k] = scaled(q[k]);
        col.interflow[k] = scaled(col.interflow[k]);
    }
}

// ------------------------------------------------------------ saturation limit

namespace {

// The factor the head-reversal search ends at when every step reduces:
// 1 - 1/2 - 1/4 - ... exactly.
constexpr double SmallestSearchFactor() noexcept
{
    double factor = 1.0;
    for (int s = 1; s <= kMaxBisectionSteps; ++s) factor /= 2.0;
    return factor;
}
constexpr double kSmallestSearchFactor = SmallestSearchFactor();

// Scaling by the search's powers of two is exact for 0 and for numbers this
// far above the smallest normal one.
constexpr double kExactlyScalable = 0x1p-960;

bool ScalesExactly(double x) noexcept
{
    return x == 0.0 || (std::isfinite(x) && std::fabs(x) >= kExactlyScalable);
}

// How far the heads are reversed beyond the tolerance [m] (negative: not).
double ReversalMargin(bool fell, double hl, double hj) noexcept
{
    return fell ? hj - (hl + kHeadTolerance) : (hl - kHeadTolerance) - hj;
}

// Reversed with room to spare: the rounding of a table interpolation (some
// 1e-13 m) cannot undo it.
bool ClearOfTolerance(bool fell, double hl, double hj) noexcept
{
    constexpr double kRoom = 1e-9;  // [-] share of the heads' size
    return ReversalMargin(fell, hl, hj) > kRoom * (1.0 + std::fabs(hl) + std::fabs(hj));
}

bool SuctionFalls(const SoilColumnView& col, const ColumnCell& cell, int k) noexcept
{
    return k >= 1 ? cell.soil->SuctionFalls(k) : cell.snow->SuctionFalls(k + col.m);
}

// Whether the search for boundary l may skip to its end. The scaled flux
// moves water between the layers one way only when E and E - interflow
// share their sign; both layers' contents then move monotonically with the
// factor (every operation on them is monotone in it, the powers of two
// scale exactly), so do their suctions in falling tables, and the head
// difference is monotone in the factor up to the interpolation's rounding.
// Reversed clearly at factor 1 (hl, hj) and at the smallest factor, it is
// reversed at every factor between, and every step of the search reduces.
bool ReversedAtEveryFactor(const SoilColumnView& col, const ColumnCell& cell, int l, double dt, double E,
                           double interflowL, double fl, double fj, double hl, double hj) noexcept
{
    const double net = E - interflowL;
    const bool oneWay = (E >= 0.0 && net >= 0.0) || (E <= 0.0 && net <= 0.0);
    const double dzl = col.z[l - 1] - col.z[l];
    const double dzj = col.z[l] - col.z[l + 1];
    return oneWay && ScalesExactly(E) && ScalesExactly(interflowL) && ScalesExactly(net) && dt > 0.0 &&
           dzl > 0.0 && dzj > 0.0 && fl >= 0.0 && fj >= 0.0 && SuctionFalls(col, cell, l) &&
           SuctionFalls(col, cell, l + 1) && ClearOfTolerance(col.H[l] > col.H[l + 1], hl, hj);
}

// The saturation limit of boundary l in two parts. Most boundaries end
// after the first heads, without reversal: that part is inlined into the
// flux loop, and only a reversal calls the search, which starts again from
// the first part's values.
struct BoundaryTerms {
    double dzl;        // [m] thickness of layer l
    double dzj;        // [m] of layer l + 1
    double thetaOldL;  // [-]
    double thetaOldJ;
    double fl;         // [-] ice factors
    double fj;
    double centreL;    // [m] centres of the layers
    double centreJ;
    double E;          // [m/s] the flux cut to what fills layer l
    double hl;         // [m] heads at factor 1
    double hj;
    int intervalL;     // table intervals of the last lookups
    int intervalJ;
};

// The heads of one factor of the head-reversal search, and what the layer
// below's lookup leaves for the carry.
struct SearchProbe {
    double factor;     // [-]
    double hl;         // [m]
    double hj;
    double argumentJ;  // [-] content of layer l + 1 looked up (ice factor applied)
    double psiJ;       // [m]
    int intervalL;     // table intervals the lookups ended at
    int intervalJ;
};

// The head-reversal search of boundary l after the first heads reversed.
// Step s moves the factor by 1/2^s, down while the heads stay reversed, up
// while they are apart the other way, and ends where they meet within the
// tolerance. The interflow and the carry are written once, at the factor
// the search ends at, not at every step; layer l is always looked up (the
// limit's first heads left layer l + 1 in the carry, not layer l).
[[gnu::noinline]] SaturationLimit SearchUnreversedFlux(const SoilColumnView& col, const ColumnCell& cell, int l, double dt,
                                                       CarriedSuction* carry, const BoundaryTerms& b) noexcept
{
    const double* q = col.q;
    double* interflow = col.interflow;
    const double dzl = b.dzl;
    const double dzj = b.dzj;
    const double thetaOldL = b.thetaOldL;
    const double thetaOldJ = b.thetaOldJ;
    const double fl = b.fl;
    const double fj = b.fj;
    const double E = b.E;
    const double interflowL = interflow[l];
    // Fixed through the search, loaded once (the layer below's part is its
    // sum's first operation: every rounding stays).
    const double aboveL = q[l - 1];
    const double belowJ = q[l + 1] - interflow[l + 1];
    // Layer l + 1 over its own range takes the heads' suction of its old
    // content (as PsiToCarry).
    const double* oldSuction =
        carry != nullptr && carry->oldSuction != nullptr && OwnRange(col, l + 1, l) ? carry->oldSuction : nullptr;
    const auto probe = [&](double factor, int intervalL, int intervalJ) __attribute__((always_inline)) {
        const double scaledInterflow = interflowL * factor;
        const double scaled = E * factor;
        const double thetaL = thetaOldL + (scaled - scaledInterflow - aboveL) * dt / dzl;
        const double thetaJ = thetaOldJ + (belowJ - scaled) * dt / dzj;
        SearchProbe p{factor, 0.0, 0.0, fj * thetaJ, 0.0, intervalL, intervalJ};
        p.hl = b.centreL - Psi(col, cell, l, l, fl * thetaL, p.intervalL);
        const bool old = oldSuction != nullptr && SameBits(thetaJ, thetaOldJ);
        p.psiJ = old ? oldSuction[l + 1] : Psi(col, cell, l + 1, l, p.argumentJ, p.intervalJ);
        p.hj = b.centreJ - p.psiJ;
        return p;
    };
    const bool fell = col.H[l] > col.H[l + 1];
    const bool rose = col.H[l] < col.H[l + 1];
    const auto reversed = [&](double hl, double hj) {
        return (fell && hj > hl + kHeadTolerance) || (rose && hj < hl - kHeadTolerance);
    };
    const auto met = [](const SearchProbe& p) { return std::fabs(p.hj - p.hl) <= kHeadTolerance; };

    if (ReversedAtEveryFactor(col, cell, l, dt, E, interflowL, fl, fj, b.hl, b.hj)) {
        // What the search below would reach, every step reducing.
        const bool kept = carry != nullptr && carry->searchAbove != nullptr;
        const int intervalL = kept ? carry->searchAbove[l] : b.intervalL;
        const int intervalJ = kept ? carry->searchBelow[l + 1] : b.intervalJ;
        const SearchProbe p = probe(kSmallestSearchFactor, intervalL, intervalJ);
        if (kept) std::tie(carry->searchAbove[l], carry->searchBelow[l + 1]) = std::pair(p.intervalL, p.intervalJ);
        if (reversed(p.hl, p.hj) && ClearOfTolerance(fell, p.hl, p.hj)) {
            interflow[l] = interflowL * kSmallestSearchFactor;
            KeepSuction(col, l + 1, l, p.argumentJ, p.psiJ, p.intervalJ, carry);
            return {E * kSmallestSearchFactor, kMaxBisectionSteps};
        }
    }
    double factor = 1.0;
    double step = 0.5;
    bool reduce = true;
    SearchProbe last{0.0, 0.0, 0.0, 0.0, 0.0, b.intervalL, b.intervalJ};
    int s = 1;
    for (; s <= kMaxBisectionSteps; ++s) {
        factor += reduce ? -step : step;
        step /= 2.0;
        last = probe(factor, last.intervalL, last.intervalJ);
        if (reversed(last.hl, last.hj)) {
            reduce = true;
        } else if (met(last)) {
            break;
        } else {
            reduce = false;
        }
    }
    s = std::min(s, kMaxBisectionSteps);
    interflow[l] = interflowL * last.factor;
    KeepSuction(col, l + 1, l, last.argumentJ, last.psiJ, last.intervalJ, carry);
    return {E * last.factor, s};
}

[[gnu::always_inline]] inline SaturationLimit LimitFlux(const SoilColumnView& col, const ColumnCell& cell, int l,
                                                        double dt, CarriedSuction* carry) noexcept
{
    const double* z = col.z;
    const double* q = col.q;
    const double* interflow = col.interflow;
    BoundaryTerms b;
    b.dzl = z[l - 1] - z[l];
    b.dzj = z[l] - z[l + 1];
    b.thetaOldL = col.thetaOld[l];
    b.thetaOldJ = col.thetaOld[l + 1];
    const double thetaSat = l < 1 ? cell.snow->theta_sat[static_cast<size_t>(l + col.m)] : col.thetaSat[l];
    b.fl = IceFactor(col, cell, l);
    b.fj = IceFactor(col, cell, l + 1);
    b.centreL = (z[l - 1] + z[l]) / 2.0;
    b.centreJ = (z[l] + z[l + 1]) / 2.0;

    double E = q[l];
    double thetaL = b.thetaOldL + (E - interflow[l] - q[l - 1]) * dt / b.dzl;
    double thetaJ = b.thetaOldJ + (q[l + 1] - interflow[l + 1] - E) * dt / b.dzj;
    if (thetaL > thetaSat && q[l] > 0.0) {
        const double share = std::fabs((thetaSat - b.thetaOldL) * b.dzl / dt) / q[l];
        E = share < 1.0 ? share * q[l] : 0.0;
        thetaL = b.thetaOldL + (E - interflow[l] - q[l - 1]) * dt / b.dzl;
        thetaJ = b.thetaOldJ + (q[l + 1] - interflow[l + 1] - E) * dt / b.dzj;
    }
    b.E = E;
    // Table intervals to start from: layer l's from the boundary above when
    // it looked layer l up, else (as layer l + 1's) from its heads' lookup.
    const int* headIntervals = col.suctionInterval;
    b.intervalL = carry != nullptr && carry->layer == l ? carry->interval
                  : headIntervals != nullptr        ? headIntervals[l]
                                                    : 0;
    int* limitIntervals = carry != nullptr ? carry->limitIntervals : nullptr;
    b.intervalJ = limitIntervals != nullptr ? limitIntervals[l + 1]
                  : headIntervals != nullptr  ? headIntervals[l + 1]
                                              : 0;
    b.hl = b.centreL - CarriedPsi(col, cell, l, l, b.fl * thetaL, carry, b.intervalL);
    b.hj = b.centreJ - PsiToCarry(col, cell, l + 1, l, thetaJ, b.fj, carry, b.intervalJ);
    if (limitIntervals != nullptr) limitIntervals[l + 1] = b.intervalJ;
    const bool fell = col.H[l] > col.H[l + 1];
    const bool rose = col.H[l] < col.H[l + 1];
    if (!((fell && b.hj > b.hl + kHeadTolerance) || (rose && b.hj < b.hl - kHeadTolerance))) return {E, 0};
    return SearchUnreversedFlux(col, cell, l, dt, carry, b);
}

}  // namespace

SaturationLimit LimitFluxAtSaturation(const SoilColumnView& col, const ColumnCell& cell, int l, double dt,
                                      CarriedSuction* carry) noexcept
{
    return LimitFlux(col, cell, l, dt, carry);
}

// ------------------------------------------------------------ layer balance

namespace {

// Permissions and targets of one layer's corrections.
struct LayerTerms {
    double& interflow;
    double& riverIn;
    double& riverOut;
    RiverAccumulators& acc;
    bool mayChangeIn;
    bool mayChangeOut;

    // Takes an upward excess x > 0 at the lower boundary out of the
    // interflow, or else out of the river outflow; x keeps what is left.
    void TakeFromOutflow(double& x) noexcept
    {
        if (interflow > 0.0) {
            if (interflow >= x) {
                interflow -= x;
                x = 0.0;
            } else {
                x -= interflow;
                interflow = 0.0;
            }
        } else if (mayChangeOut && riverOut > 0.0) {
            if (riverOut >= x) {
                riverOut -= x;
                acc.out -= x;
                x = 0.0;
            } else {
                x -= riverOut;
                acc.out -= riverOut;
                riverOut = 0.0;
            }
        }
    }

    // A negative lower flux u is charged against the river inflow (without a
    // lower limit on the river inflow).
    void ChargeRiverInflow(double& u) noexcept
    {
        if (u < 0.0 && mayChangeIn && riverIn > 0.0) {
            riverIn += u;
            acc.in += u;
            u = 0.0;
        }
    }
};

void OverSaturation(LayerTerms& terms, double E, double& t, double& u) noexcept
{
    if (t <= 0.0 && u <= 0.0) {
        t += E;
        if (t > 0.0 && terms.mayChangeIn && terms.riverIn > 0.0) {
            if (terms.riverIn >= t) {
                terms.riverIn -= t;
                terms.acc.in -= t;
                t = 0.0;
            } else {
                t -= terms.riverIn;
                terms.acc.in -= terms.riverIn;
                terms.riverIn = 0.0;
            }
        }
    } else if (t <= 0.0) {  // u > 0
        t += E;
        if (t > 0.0) {
            u -= t;
            t = 0.0;
            terms.ChargeRiverInflow(u);
        }
    } else if (u >= 0.0) {  // t > 0
        u -= E;
        terms.ChargeRiverInflow(u);
    } else if (terms.mayChangeIn && terms.riverIn > 0.0) {  // t > 0, u < 0
        const double cut = std::min(E, terms.riverIn);
        terms.riverIn -= cut;
        terms.acc.in -= cut;
    }
}

void Drying(LayerTerms& terms, double S, double& t, double& u) noexcept
{
    if (t > 0.0 && u <= 0.0) {
        t -= S;
        if (t < 0.0) {
            u -= t;
            t = 0.0;
            if (u > 0.0) terms.TakeFromOutflow(u);
        }
    } else if (t > 0.0) {  // u > 0
        t -= S;
        if (t < 0.0) {
            double rest = -t;
            terms.TakeFromOutflow(rest);
            t = -rest;
        }
    } else if (u > 0.0) {  // t <= 0
        if (terms.interflow > 0.0) {
            terms.interflow = std::max(0.0, terms.interflow - S);
        } else if (terms.mayChangeOut && terms.riverOut > 0.0) {
            const double cut = std::min(S, terms.riverOut);
            terms.riverOut -= cut;
            terms.acc.out -= cut;
        }
    } else {  // t <= 0, u <= 0
        u += S;
        if (u > 0.0) terms.TakeFromOutflow(u);
    }
    if (terms.interflow < 0.0) terms.interflow = 0.0;
}

// Last layer of the balance (j0 = g + 3) or of the update (j0 = g).
int BalanceEnd(const SoilColumnView& col, const ColumnCell& cell, int j0) noexcept
{
    return std::min(col.n, ExtendOverRiver(col, std::max(j0, cell.b)) + 2);
}

}  // namespace

BalanceResult LayerWaterBalance(const SoilColumnView& col, const ColumnCell& cell, int passLimit, double dt,
                                RiverAccumulators& river) noexcept
{
    const int last = BalanceEnd(col, cell, cell.groundwaterLayer + 3);
    const bool mayIn = cell.riverActive && cell.interaction > 1;
    const bool mayOut = cell.riverActive && cell.interaction > 0;
    BalanceResult result;
    // Soil layers bottom-up, then the snow layers: one descending sweep.
    for (int pass = 1; pass <= passLimit; ++pass) {
        result.passes = pass;
        bool corrected = false;
        for (int k = last; k >= cell.a + 1; --k) {
            const double dz = col.dz[k];
            const double thetaOld = col.thetaOld[k];
            const double th = thetaOld + (col.q[k] - col.q[k - 1] - col.interflow[k] - col.riverOut[k] +
                                          col.riverIn[k]) * dt / dz;
            col.theta[k] = th;
            double t = col.q[k - 1];
            double u = col.q[k];
            LayerTerms terms{col.interflow[k], col.riverIn[k], col.riverOut[k], river, mayIn, mayOut};
            if (th > col.thetaSat[k]) {
                OverSaturation(terms, (th - col.thetaSat[k]) * dz / dt, t, u);
                corrected = true;
            } else if (th < col.thetaRes[k]) {
                double thetaResEff = col.thetaRes[k];
                if (col.liquid != nullptr) {
                    const double e = k < 1 ? cell.dSEeffectiveness : cell.dSEeffectivenessSoil;
                    thetaResEff += (thetaOld - col.thetaRes[k]) * e * (1.0 - col.liquid[k]);
                }
                double S = (thetaResEff - th) * dz / dt;
                if (thetaOld <= thetaResEff) S = th < thetaOld ? dz * (thetaOld - th) / dt : -u;
                Drying(terms, S, t, u);
                corrected = true;
            } else {
                continue;
            }
            col.q[k - 1] = t;
            col.q[k] = u;
        }
        if (!corrected) {
            result.balanced = true;
            break;
        }
    }
    return result;
}

double UpdateSaturation(const SoilColumnView& col, const ColumnCell& cell, int iteration, double dt,
                        int& relaxationCounter, const double* balanced) noexcept
{
    const int last = BalanceEnd(col, cell, cell.groundwaterLayer);
    // The layer's new content: the balance's, or else its own balance of
    // the fluxes (the balance's layers reach below these, BalanceEnd of
    // g + 3), within 0..1.
    const auto content = [&](int j) {
        const double th = balanced != nullptr ? balanced[j]
                                              : col.thetaOld[j] + (col.q[j] - col.q[j - 1] - col.interflow[j] -
                                                                   col.riverOut[j] + col.riverIn[j]) * dt / col.dz[j];
        return std::clamp(th, 0.0, 1.0);
    };
    double error = 0.0;
    // The relaxation is the iteration's, the same for every layer: one loop
    // per kind, its weights converted once.
    if (iteration <= 3) {
        for (int j = cell.a + 1; j <= last; ++j) {
            const double previous = col.theta[j];
            const double th = content(j);
            col.theta[j] = th;
            col.thetaNew[j] = (th + previous) / 2.0;
            error = std::max(error, std::fabs(previous - th));
        }
        return error;
    }
    const int w = iteration - 3;
    if (last >= cell.a + 1) relaxationCounter = w;
    const double weight = w;
    const double total = w + 1;
    for (int j = cell.a + 1; j <= last; ++j) {
        const double previous = col.theta[j];
        const double th = content(j);
        col.theta[j] = th;
        col.thetaNew[j] = (weight * col.thetaNew[j] + th) / total;
        error = std::max(error, std::fabs(previous - th));
    }
    return error;
}

// ------------------------------------------------------------ roots

int DistributeRootUptake(const RootUptakeInput& in, double& rootDepth, const RootUptakeOutput& out) noexcept
{
    const SoilTableEntry& soil = *in.soil;
    const double* z = in.z;
    const int n = in.n;
    rootDepth = std::max(rootDepth, in.dz[1]);
    const double R = rootDepth;
    const double rootBottom = z[0] - R - 1e-5;  // [m] z_r
    int roots = 0;
    double sum = 0.0;
    for (int k = 1; k <= n; ++k) {
        const bool lastRoot = !(z[k] > rootBottom);
        const double thickness = lastRoot ? z[k - 1] - rootBottom - 1e-5 : in.dz[k];
        const double x = (z[0] - z[k - 1]) + thickness / 2.0;  // [m] centre of the rooted part
        out.relativeThickness[k] = thickness / R;
        out.rootShare[k] = (1.0 + in.rootDist * x / R) * (1.0 - x / R) * (thickness / R);
        sum += out.rootShare[k];
        roots = k;
        if (lastRoot) break;
    }
    if (sum > 0.0) {
        for (int k = 1; k <= roots; ++k) out.rootShare[k] /= sum;
    }
    // Below the roots every layer's values are 0 (the layers above are all
    // written below); the soil evaporation reads the transpiration there.
    for (int k = roots + 1; k <= n; ++k) {
        out.rootShare[k] = 0.0;
        out.relativeThickness[k] = 0.0;
        out.transpiration[k] = 0.0;
    }

    // Water stress: the effective shares w start as the root shares; what a
    // stressed layer cannot take goes to the layer below (at most three times
    // its share) or is lost.
    double* w = out.transpiration;  // the effective shares, turned into rates below
    for (int k = 1; k <= roots; ++k) w[k] = out.rootShare[k];
    const int compensating = std::min(roots, in.compensationLimit);
    double lost = 0.0;
    for (int j = 1; j <= roots; ++j) {
        const size_t p = static_cast<size_t>(j);
        const double thetaRes = in.thetaRes[j];
        const double thetaSat = in.thetaSat[j];
        double thetaDry = in.dryContents != nullptr ? in.dryContents->At(soil, j, in.hReduDry, thetaRes, thetaSat)
                                                    : soil.ThetaFromPsi(j, in.hReduDry, thetaRes, thetaSat);
        if (thetaDry <= soil.theta_res[p]) thetaDry = (2.0 * soil.theta_res[p] + soil.theta_sat[p]) / 3.0;
        const double theta = in.theta[j];
        const double l = in.liquid != nullptr ? in.liquid[j] : 1.0;
        const double acting = l < 1.0 ? thetaRes + l * theta : theta;
        double M = 1.0;
        const double wet = in.tReduWet * thetaSat;
        if (acting > wet) {
            const double capped = std::min(acting, thetaSat);
            M = thetaSat == wet ? 1.0 : 1.0 + (capped - wet) / (thetaSat - wet) * (in.limitReduWet - 1.0);
        } else if (acting < thetaDry) {
            M = acting <= thetaRes ? 0.0 : (acting - thetaRes) / (thetaDry - thetaRes);
        }
        if (M >= 1.0) continue;
        const double removed = w[j] * (1.0 - M);
        w[j] -= removed;
        if (j < compensating) {
            w[j + 1] += removed;
            const double limit = 3.0 * out.rootShare[j + 1];
            if (w[j + 1] > limit) {
                lost += w[j + 1] - limit;
                w[j + 1] = limit;
            }
        } else {
            lost += removed;
        }
    }
    const double Tp = in.potentialTranspiration;
    const double cv = in.vegetationCover;
    for (int k = 1; k <= roots; ++k) {
        out.transpiration[k] = Tp * cv * w[k];
        out.accumulated[k] += out.transpiration[k];
    }

    double L = lost * Tp * cv + in.evaporationDemand;  // [m/s] soil evaporation demand
    double top = 0.0;  // [m] depth of the layer's top
    int k = 1;
    for (; k <= n && (k == 1 || top < in.evaporationDepth); ++k) {
        const double theta = in.theta[k];
        const double thetaRes = in.thetaRes[k];
        const double thetaSat = in.thetaSat[k];
        const double dz = in.dz[k];
        const double T = out.transpiration[k];
        double S = 0.0;
        if (in.liquid != nullptr) {
            const double r = (theta - thetaRes) / (thetaSat - thetaRes);
            const double l = in.liquid[k] < 1.0 ? in.liquid[k] : 1.0;
            S = r * l * L * std::max(in.evaporationDepth - top, 0.0) / in.evaporationDepth;
            if (thetaRes >= theta - (S + cv * T) * in.dt / dz) S = (1.0 - cv) * (theta - thetaRes) * dz / in.dt;
        } else {
            const double dry = (thetaSat - theta) / thetaSat;
            S = (1.0 - dry * dry) * L;
            if (theta <= (S + cv * T) * in.dt / dz) S = (1.0 - cv) * theta * dz / in.dt;
        }
        S = std::min(S, L);
        out.evaporation[k] = S;
        out.accumulated[0] += S;
        L -= S;
        top += dz;
    }
    for (; k <= n; ++k) out.evaporation[k] = 0.0;
    return roots;
}

// ------------------------------------------------------------ groundwater table

double TableWater(int g, double height, int n, const double* z, const double* theta, const double* dz,
                  double fieldCapacity) noexcept
{
    double water = 0.0;  // [m]
    for (int k = std::max(g, 1); k <= n; ++k) water += theta[k] * dz[k];
    water -= fieldCapacity * (z[g - 1] - height);
    return 1000.0 * water;
}

double GroundwaterCouplingFlux(const GroundwaterCouplingInput& in) noexcept
{
    const int g0 = in.oldLayer;
    if (in.externalTable) return g0 < 2 ? 0.0 : -in.q[g0 - 1] * in.s;
    const int g1 = in.newLayer;
    const double u = TableWater(g1, in.newHeight, in.n, in.z, in.theta, in.dz, in.fieldCapacity[g1]) -
                     in.startWater;  // [mm] storage change of the saturated zone
    double rate = in.baseflow + in.surfaceDistribution[0];
    if (in.riverActive) rate += in.river.out - in.river.in;
    return u + in.s * rate;
}

ImposedTableResult ImposeGroundwaterTable(double d, int g, double distance, int n, const double* z,
                                          const double* dz, double* theta, const double* thetaSat,
                                          const double* drainable) noexcept
{
    ImposedTableResult result;
    const double h0 = distance + z[0];
    g = std::clamp(g, 1, n);
    if (d < h0) {
        int target = 0;
        for (int k = g; k <= n; ++k) {
            if (z[k] <= d) {
                target = k;
                break;
            }
        }
        if (target == 0) {
            d = z[n];
            target = n;
        }
        double total = 0.0;  // [m] water drained
        const auto drain = [&](int k, double height) {
            const double water = drainable[k] * height;
            theta[k] -= water / dz[k];
            total += water;
        };
        if (target == g) {
            drain(g, h0 - d);
        } else {
            drain(g, h0 - z[g]);
            for (int k = g + 1; k < target; ++k) drain(k, dz[k]);
            drain(target, z[target - 1] - d);
        }
        result.balance = -1000.0 * total;
        result.groundwaterLayer = target;
    } else {
        const double e = d - h0;
        double added = 0.0;  // [m]
        int level = g;
        if (d > z[g - 1] && g > 1) {
            added += (thetaSat[g] - theta[g]) * e;
            theta[g] = thetaSat[g];
            int v = g - 1;
            while (v > 1 && d > z[v - 1]) {
                added += (thetaSat[v] - theta[v]) * dz[v];
                theta[v] = thetaSat[v];
                --v;
            }
            const double gain = (thetaSat[v] - theta[v]) * (d - z[v]);
            added += gain;
            theta[v] = std::min(thetaSat[v], theta[v] + gain / dz[v]);
            level = v;
        } else {
            const double gain = (thetaSat[g] - theta[g]) * e;
            added += gain;
            theta[g] = std::min(thetaSat[g], theta[g] + gain / dz[g]);
        }
        result.balance = 1000.0 * added;
        result.groundwaterLayer = level;
    }
    result.height = d;
    result.distance = d - z[0];
    return result;
}

}  // namespace unsatkernels
