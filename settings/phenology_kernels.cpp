// Per-cell rules of dynamic phenology and of the root-zone redistribution
// (settings/phenology_kernels.h).
#include "settings/phenology_kernels.h"

#include <cmath>
#include <cstddef>

// Computes a day's forcing, chilling and stress terms, shifts water between root-zone storages,
// and steps one cell's season by a day. PhenologyDay picks the kernel; a kernel adds the day's
// units to the cell's sums, compares the forcing with a threshold and records the start day or a
// fix point. StartDayStateAtStart and FixPointsAtStart fill that state beforehand. The sums carry
// over between calls, and some resets fire on one exact day, so days must be stepped once each and
// in order.
double SigmoidForcing(double t, double tb) noexcept
{
    // A NaN temperature also ends here. The curve does not start from 0: just above tb it gives
    // 28.4 / (1 + exp(3.404)), about 0.91.
    if (!(t > tb)) return 0.0;
    return 28.4 / (1.0 + std::exp(-0.185 * (t - tb - 18.4)));
}

double LinearForcing(double t, double tb) noexcept { return t > tb ? t - tb : 0.0; }

double ChillingUnits(double t, double offset1, double tc, double offset2) noexcept
{
    // Past this test neither divisor can be 0: t <= tc implies tc > offset1, and t > tc implies tc
    // < offset2. With offsets -4 and 15 and tc 5, t = 10 gives (10 - 15) / (5 - 15) = 0.5.
    if (t <= offset1 || t >= offset2) return 0.0;
    if (t <= tc) return (t - offset1) / (tc - offset1);
    return (t - offset2) / (tc - offset2);
}

double WaterStress(double meanTheta, double hReduDry) noexcept
{
    if (hReduDry == 150.0 || !(meanTheta >= hReduDry)) return 0.0;
    return (meanTheta - hReduDry) / (150.0 - hReduDry);
}

double StressedForcing(double f, double stressFactor, double h) noexcept
{
    return stressFactor > 0.0 ? f * (1.0 + stressFactor * h) : f;
}

double RunningMean(double mean, double value, int k) noexcept
{
    // The first value replaces whatever mean was stored. Later, a mean of 4 over two values and a
    // third value of 7 give 4 + 3 / 3 = 5.
    return k <= 1 ? value : mean + (value - mean) / k;
}

double RedistributeRootZone(RootZoneStorages& c, double p, double q) noexcept
{
    if (!(p > 0.0) || !(q > 0.0)) return 0.0;
    double fromSaturatedZone = 0.0;  // [mm]
    if (q > p) {
        if (q <= c.a + p) {
            // The fill must use the old capacity. With p = 100, q = 120, b = 0.5, a = 50 and r =
            // 0.8, b becomes (50 + 16) / 120 = 0.55 and a becomes 30; the water stays 66 + 24 = 90
            // mm.
            c.b = (c.b * p + (q - p) * c.r) / q;
            c.a -= q - p;
        } else {
            fromSaturatedZone = q - p - c.a;
            // Needs a and r before they are overwritten below. With p = 100, a = 20, q = 150 and
            // both fills 0.5, b = (-50 - 10 + 150) / 150 = 0.6: 90 mm, of which 30 mm come from
            // the saturated zone.
            c.b = ((c.b - 1.0) * p + (c.r - 1.0) * c.a + q) / q;
            c.a = 0.0;
            c.r = 1.0;
        }
    } else if (q < p) {
        // The active fill b stays as it is, because the capacity given up carries water at that
        // same fill. The divisor is above 0 as long as a is not negative.
        c.r = (c.a * c.r + (p - q) * c.b) / (c.a + p - q);
        c.a += p - q;
    }
    c.s = (c.s - 1.0) * p / q + 1.0;
    return fromSaturatedZone;
}

double PushDayIntoSevenDayMean(double* levels, double today, int days) noexcept
{
    constexpr int kLevels = 7;
    // Runs from the oldest level down, so no value is overwritten before it has moved on. The
    // array needs eight elements; level 0 is not touched.
    for (int level = kLevels; level >= 2; --level) levels[level] = levels[level - 1];
    levels[1] = today;
    return SevenDayMean(levels, days);
}

double SevenDayMean(const double* levels, int days) noexcept
{
    constexpr int kLevels = 7;
    double sum = 0.0;
    for (int level = 1; level <= kLevels; ++level) sum += levels[level];
    // Levels not filled yet must hold 0, and days must be at least 1: after three days of 6, 9 and
    // 3 the result is 18 / 3 = 6.
    return sum / days;
}

// ------------------------------------------------------------ daily step

namespace {

constexpr int kColdDaysForLeafFall = 5;

// Converts without a check; the callers test the level against 1..n first.
std::size_t At(int index) noexcept { return static_cast<std::size_t>(index); }

// The current phase of a cell's fix points on day t: 1 when t lies on or
// before level 1 or level 1 is not reached; otherwise the first level from 2
// that lies on or after t or is not reached, and n (the last level before
// the cell's nodata levels) when there is none.
int CurrentPhase(const double* q, int n, double t) noexcept
{
    if (n < 1) return 1;
    if (t <= q[1] || q[1] <= 0.0) return 1;
    // With days 60, 120 and -1, t = 100 gives phase 2 and t = 130 gives phase 3.
    for (int i = 2; i <= n; ++i) {
        if (q[i] >= t || q[i] <= 0.0) return i;
    }
    return n;
}

// The phase k begins today and the next fix point keeps its distance from
// the start; levels beyond the cell's n are left alone.
void MoveFixPointsToStart(double* q, const LanduseTableEntry& e, int t, int k) noexcept
{
    // CurrentPhase answers 1 even for a cell without fix points, so this test keeps level 1 from
    // being written when n is 0.
    if (k < 1 || k > e.n) return;
    q[k] = t;
    if (k + 1 <= e.n) q[k + 1] = t + e.JulDays[At(k + 1)];
}

// After a reset in the autumn (a reset day after the dormancy's end) the
// season is over until January 1: warm days then must not start another
// one whose fix points would fall into the next year.
bool ResetUntilNewYear(const LanduseTableEntry& e, int t) noexcept
{
    // With a reset on day 300 and dormancy ending on day 60, this holds from day 301 to the year's
    // end and is false again on day 1.
    return e.JDReset_TStart > e.DP1_t1_dorm && t > e.JDReset_TStart;
}

void ResetFixPointsToDates(double* q, const LanduseTableEntry& e) noexcept
{
    for (int i = 1; i <= e.n; ++i) q[i] = e.JulDays[At(i)];
}

// The reset day of the methods with a start day.
void ResetSeason(const LanduseTableEntry& e, PhenologyCell& c) noexcept
{
    // Chilling and F* are kept, since the method's kernel renews them on days of its own.
    c.forcing = 0.0;
    c.start = -1.0;
    c.leafFall = 0.0;
    if (c.fixPoints != nullptr) ResetFixPointsToDates(c.fixPoints, e);
}

// Leaf fall of StartAndLeafFall on day t (from t_xs1, after the start,
// before leaf fall).
void LeafFallDay(const LanduseTableEntry& e, int t, PhenologyCell& c) noexcept
{
    c.coldDays = c.movingMean < e.DP4_T_xylstop ? c.coldDays + 1.0 : 0.0;
    const int sp = e.DP4_SPSLF;
    const bool fixPoint = sp >= 1 && sp <= e.n;
    // With an index below 1 only the run of cold days can begin leaf fall.
    const bool begins = sp > e.n || c.coldDays >= kColdDaysForLeafFall || (fixPoint && t >= e.JulDays[At(sp)]);
    if (!begins) return;
    double* q = c.fixPoints;
    if (fixPoint && q != nullptr) {
        // The phase after leaf fall keeps its length.
        if (sp + 1 <= e.n) q[sp + 1] = t + (q[sp + 1] - q[sp]);
        // Written after the next level has used the old value: with levels 280 and 310 and t =
        // 270, the next becomes 270 + 30 = 300 and this one 270.
        q[sp] = t;
        // Goes upward so that each level is compared with a predecessor already corrected. For t =
        // 270, days 100, 290 and 280 become 100, 269 and 269. Level 1 is compared with level 0,
        // which has to be 0 here.
        for (int i = 1; i < sp; ++i) {
            if (q[i] > t || q[i] < 0.0 || q[i] < q[i - 1]) q[i] = t - 1;
        }
    }
    c.leafFall = t;
}

}  // namespace

std::optional<DynamicPhenology> DynamicPhenologyOf(int method) noexcept
{
    switch (method) {
        case 3: return DynamicPhenology::Sigmoid;
        case 4: return DynamicPhenology::Chilling;
        case 5: return DynamicPhenology::FixPoints;
        case 6: return DynamicPhenology::StartAndLeafFall;
        default: return std::nullopt;
    }
}

bool HasStartDay(DynamicPhenology method) noexcept
{
    // There is no default label, so compilers can warn about an enumerator left out; the return
    // below covers values outside the enumeration.
    switch (method) {
        case DynamicPhenology::Sigmoid:
        case DynamicPhenology::Chilling:
        case DynamicPhenology::StartAndLeafFall:
            return true;
        case DynamicPhenology::FixPoints:
            return false;
    }
    return false;
}

bool HasFixPointStack(DynamicPhenology method) noexcept
{
    switch (method) {
        case DynamicPhenology::FixPoints:
        case DynamicPhenology::StartAndLeafFall:
            return true;
        case DynamicPhenology::Sigmoid:
        case DynamicPhenology::Chilling:
            return false;
    }
    return false;
}

void SigmoidStartDay(const LanduseTableEntry& e, int t, PhenologyCell& c) noexcept
{
    if (c.start < 0.0 && t >= e.DP1_t1_dorm && !ResetUntilNewYear(e, t)) {
        c.forcing += StressedForcing(SigmoidForcing(c.temperature, e.DP1_T_Bf), e.StressFactorDynPhen, c.stress);
        if (c.forcing > e.Fstar) {
            c.start = t;
            if (c.fixPoints != nullptr) MoveFixPointsToStart(c.fixPoints, e, t, CurrentPhase(c.fixPoints, e.n, t));
        }
    }
    // Comes last, so a start reached on the reset day itself is cleared again.
    if (t == e.JDReset_TStart) ResetSeason(e, c);
}

void ChillingDay(const LanduseTableEntry& e, int t, PhenologyCell& c) noexcept
{
    if (c.start < 0.0 && t >= e.DP2_t1_dorm) {
        c.forcing += StressedForcing(SigmoidForcing(c.temperature, e.DP2_T_Bf), e.StressFactorDynPhen, c.stress);
        if (c.forcing > c.fStar) c.start = t;
    }
    // The dormancy spans the turn of the year: with t0 = 305 and t1 = 46, days from 305 on and
    // days 1 to 45 count.
    if (t >= e.DP2_t0_dorm || t < e.DP2_t1_dorm) {
        c.chilling += ChillingUnits(c.temperature, e.DP2_Offset_1, e.DP2_T_Bc, e.DP2_Offset_2);
    }
    if (t == e.JDReset_TStart) {
        c.forcing = 0.0;
        c.start = -1.0;
    }
    if (t + 1 == e.DP2_t0_dorm) c.chilling = 0.0;
    // Runs after the day's chilling is added and one day before forcing starts, so F* is ready in
    // time. With a = 200, b = -0.01 and chilling 50, it is 200 exp(-0.5), about 121.
    if (t + 1 == e.DP2_t1_dorm) c.fStar = e.DP2_Par_a * std::exp(e.DP2_Par_b * c.chilling);
}

void FixPointDay(const LanduseTableEntry& e, int t, PhenologyCell& c) noexcept
{
    double* q = c.fixPoints;
    if (q == nullptr) return;
    const int k = CurrentPhase(q, e.n, t);
    const bool inside = k >= 1 && k <= e.n;
    // A phase not reached by its latest date begins then.
    if (inside && e.JulDays[At(k)] <= t && e.ForcingThreshold[At(k)] > 0.0) {
        q[k] = e.JulDays[At(k)];
        q[0] = e.ForcingThreshold[At(k)];
    }
    c.forcing += StressedForcing(LinearForcing(c.temperature, e.DP1_T_Bf), e.StressFactorDynPhen, c.stress);
    // At most one phase begins by forcing per day, as k is fixed above. If a warm day passes two
    // thresholds, the second phase begins the day after.
    if (inside && q[k] < 0.0 && c.forcing >= e.ForcingThreshold[At(k)]) {
        q[k] = t;
        q[0] = e.ForcingThreshold[At(k)];
    }
    if (t != 1) return;
    c.forcing = 0.0;
    q[0] = 0.0;
    for (int i = 1; i <= e.n; ++i) {
        // A negative threshold marks a phase set by date alone. Phases dated day 1 or earlier
        // count as reached; the others wait for their forcing.
        q[i] = e.ForcingThreshold[At(i)] < 0.0 || e.JulDays[At(i)] < 2 ? e.JulDays[At(i)] : -1.0;
    }
}

void StartAndLeafFallDay(const LanduseTableEntry& e, int t, PhenologyCell& c) noexcept
{
    double* q = c.fixPoints;
    if (c.start < 0.0 && t >= e.DP4_t1_dorm) {
        const int k = q != nullptr ? CurrentPhase(q, e.n, t) : 0;
        const double f = c.temperature >= e.DP4_T1 ? c.temperature - e.DP4_T1 : 0.0;
        c.forcing += StressedForcing(f, e.StressFactorDynPhen, c.stress);
        if (c.forcing > c.fStar) {
            c.start = t;
            if (q != nullptr) MoveFixPointsToStart(q, e, t, k);
        }
    }
    // Counts days, not units. Counting pauses between the start and t0_dorm.
    if ((t >= e.DP4_t0_dorm || c.start < 0.0) && c.temperature <= e.DP4_T0) c.chilling += 1.0;
    if (t == e.JDReset_TStart) ResetSeason(e, c);
    if (t + 1 == e.DP4_t0_dorm) c.chilling = 0.0;
    // Recomputed daily until the start, so late cold days still change F*. The logarithm needs a
    // positive count; 0 and 1 cold days both give F* = a.
    if (t + 1 >= e.DP4_t1_dorm && c.start < 0.0) {
        c.fStar = c.chilling > 0.0 ? e.DP4_Par_a + e.DP4_Par_b * std::log(c.chilling) : e.DP4_Par_a;
    }
    // Follows the reset, which makes start negative, so leaf fall cannot begin on the reset day.
    if (t >= e.DP4_t_xs1 && c.leafFall <= 0.0 && c.start > 0.0) LeafFallDay(e, t, c);
}

void PhenologyDay(DynamicPhenology method, const LanduseTableEntry& e, int t, PhenologyCell& c) noexcept
{
    // On this path no chilling is counted, and the threshold is the entry's Fstar, not the cell's
    // fStar.
    if (e.forcing && HasStartDay(method)) {
        SigmoidStartDay(e, t, c);
        return;
    }
    switch (method) {
        case DynamicPhenology::Sigmoid: SigmoidStartDay(e, t, c); break;
        case DynamicPhenology::Chilling: ChillingDay(e, t, c); break;
        case DynamicPhenology::FixPoints: FixPointDay(e, t, c); break;
        case DynamicPhenology::StartAndLeafFall: StartAndLeafFallDay(e, t, c); break;
    }
}

bool StartDayStateAtStart(const LanduseTableEntry& e, PhenologyCell& c) noexcept
{
    if (c.forcing < 0.0) c.forcing = 0.0;
    if (c.start < 0.0) c.start = e.defaultStartDay;
    // Must be read before the next line replaces a negative chilling with 0, or the result would
    // be true for every cell.
    const bool chillingGiven = !(c.chilling < 0.0);
    if (!chillingGiven) c.chilling = 0.0;
    if (c.fStar < 0.0) c.fStar = e.Fstar;
    return chillingGiven;
}

void FixPointsAtStart(const LanduseTableEntry& e, DynamicPhenology method, int t, double z, double* q) noexcept
{
    const bool byForcing = method == DynamicPhenology::FixPoints;
    for (int i = 1; i <= e.n; ++i) {
        const std::size_t at = At(i);
        if (byForcing && e.ForcingThreshold[at] >= 0.0 && e.JulDays[at] > t) {
            q[i] = -1.0;  // reached later by forcing
            continue;
        }
        // Truncation toward 0 treats both directions alike: at 0.05 days per metre, 650 m shifts
        // by +12 days and 150 m by -12.
        q[i] = e.JulDays[at] + std::trunc((z - 400.0) * e.AltDep[at]);
        // A phase reached before the start began at its threshold.
        if (byForcing && e.ForcingThreshold[at] > 0.0) q[0] = e.ForcingThreshold[at];
    }
}
