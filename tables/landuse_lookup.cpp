// The day lookups of a land-use entry: a parameter's value for a date, an
// altitude and a cell. They are called from the cell loops of several
// sub-models at once, so nothing here writes into the entry or allocates:
// the shifted fix points and the month lengths are computed in the call.
#include <cmath>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_date.h"
#include "frame/model_error.h"
#include "tables/landuse_table.h"

namespace {

bool HasDynamicStart(int method) { return method == 3 || method == 4 || method == 6; }

// Linear between (a, v0) and (b, v1). Two equal values give that value
// exactly on every day, not within rounding: the daily update looks up the
// day that ends and a start-up its start day, and a run continued from a
// saved state must find the grids its unbroken run holds.
double Interpolate(double v0, double v1, double a, double b, double t)
{
    if (a == b || v0 == v1) return v0;
    return v0 * (b - t) / (b - a) + v1 * (t - a) / (b - a);
}

}  // namespace

int LanduseTableEntry::DayOfYear(int day, int month, int year)
{
    int result = day;
    const int last = month > 12 ? 12 : month;
    for (int m = 1; m < last; ++m) result += DaysInMonth(year, m);
    if (result > 366 || result < 0) throw ModelError{err::kDayOfYear};
    return result;
}

int LanduseTableEntry::ShiftedDay(int i, int start, double altitude) const
{
    const size_t at = static_cast<size_t>(i);
    if (HasDynamicStart(method) && dynamicFixPointIndex >= 1) {
        if (i == dynamicFixPointIndex) return start;
        if (i == dynamicFixPointIndex + 1) return start + JulDays[at];
    }
    // The product is cut toward zero before it is added: -2.7 days shift by -2.
    // A shift beyond a few years fails the day test all the same; held
    // there, it is never cast out of an int's range.
    constexpr double kFarShift = 1e6;  // [days]
    double shift = std::trunc((altitude - 400.0) * AltDep[at]);
    if (!(shift > -kFarShift)) shift = -kFarShift;  // NaN too
    if (shift > kFarShift) shift = kFarShift;
    return JulDays[at] + static_cast<int>(shift);
}

int LanduseTableEntry::ShiftFixPoints(DiagStream* log, int t, int start, double altitude, int* shifted) const
{
    for (int i = 1; i <= n; ++i) {
        const int day = ShiftedDay(i, start, altitude);
        if (day < -1 || day > 366)
            fatal(log, err::kFixPointDay, "\n---ERROR--\naltitude correction resulted in a Julian day of ", day,
                  " for fix point ", i, " (JD should be between 1 and 366)");
        if (shifted != nullptr) shifted[i] = day;
    }
    // The last fix point of the year before, shifted like this year's.
    if (shifted != nullptr && n >= 0) shifted[0] = (n >= 1 ? ShiftedDay(n, start, altitude) : JulDays[0]) - 366;
    if (n <= 0) return 1;
    const int first = ShiftedDay(1, start, altitude);
    if (first < 0 || first >= t) return 1;
    for (int i = 2; i <= n; ++i) {
        const int day = ShiftedDay(i, start, altitude);
        if (day >= t || day < 0) return i;
    }
    return n + 1;
}

const LanduseTableEntry::PhenologyReferences* LanduseTableEntry::LayerReferences(int layer) const
{
    if (method < 3 || layer < 1 || static_cast<size_t>(layer) > phenology.size()) return nullptr;
    return &phenology[static_cast<size_t>(layer - 1)];
}

int LanduseTableEntry::StartDay(const PhenologyReferences* refs, int row, int column) const
{
    if (!HasDynamicStart(method) || refs == nullptr || refs->phenoStart == nullptr) return -1;
    return static_cast<int>(refs->phenoStart[row][column]);
}

double LanduseTableEntry::ByFixPoints(DiagStream* log, const std::vector<double>& values, int t, int layer, int row,
                                      int column, double altitude) const
{
    const int start = StartDay(LayerReferences(layer), row, column);
    int k = ShiftFixPoints(log, t, start, altitude);
    if (k == n + 1) {
        k = 1;
        t -= 366;
    }
    if (HasDynamicStart(method) && k == dynamicFixPointIndex) return values[static_cast<size_t>(k - 1)];
    // Element 0 stands for the last fix point of the year before, shifted
    // like this year's: the year's end runs toward the first fix point
    // without a step.
    const double a = k == 1 ? ShiftedDay(n, start, altitude) - 366 : ShiftedDay(k - 1, start, altitude);
    const double b = ShiftedDay(k, start, altitude);
    return Interpolate(values[static_cast<size_t>(k - 1)], values[static_cast<size_t>(k)], a, b, t);
}

double LanduseTableEntry::ByStack(const std::vector<double>& values, int t, const PhenologyReferences& refs, int row,
                                  int column) const
{
    const double* q = refs.multipleStartTimes[row][column];
    int e = 1;
    if (!(t < q[1] || n <= 1 || q[1] <= 0.0)) {
        e = n;
        for (int i = 2; i <= n; ++i) {
            if (t < q[i] || q[i] <= 0.0) {
                e = i;
                break;
            }
        }
    }
    const size_t at = static_cast<size_t>(e);
    if (method == 5 && e <= n && ForcingThreshold[at] > 0.0 && PhaseBegunOnLatestDate(q, e)) {
        // The forcing fell short of the fix point that began this phase: the
        // phase runs by date toward the latest day of its end, so the value
        // stays between the two fix points' values while the forcing lags
        // behind the threshold it began at.
        const double a = q[e - 1];
        const double b = JulDays[at];
        return Interpolate(values[at - 1], values[at], a, b, std::clamp(static_cast<double>(t), std::min(a, b),
                                                                        std::max(a, b)));
    }
    if (method == 5 && e <= n && ForcingThreshold[at] > 0.0 && refs.sumOfForcingUnits != nullptr) {
        const double threshold = ForcingThreshold[at];
        const double r = q[0];
        const double forcing = refs.sumOfForcingUnits[row][column];
        if (threshold == r) return values[at - 1];
        return values[at - 1] * (threshold - forcing) / (threshold - r) + values[at] * (forcing - r) / (threshold - r);
    }
    // No wrap and no holding: outside [a, b] the straight line goes on.
    return Interpolate(values[at - 1], values[at], q[e - 1], q[e], t);
}

bool LanduseTableEntry::PhaseBegunOnLatestDate(const double* q, int e) const
{
    if (e <= 1) return false;
    const size_t begin = static_cast<size_t>(e - 1);
    // The forcing reaches a fix point only before its latest day (its
    // JulDays day); on that day the phenology sets it by date. So the levels
    // alone tell, also in a run that starts from a stack an earlier run
    // wrote.
    return ForcingThreshold[begin] > 0.0 && q[begin] >= JulDays[begin];
}

double LanduseTableEntry::Lookup(DiagStream* log, const std::vector<double>& values, int t, int layer, int row,
                                 int column, double altitude) const
{
    const PhenologyReferences* refs = LayerReferences(layer);
    if ((method == 5 || method == 6) && refs != nullptr && refs->multipleStartTimes != nullptr)
        return ByStack(values, t, *refs, row, column);
    try {
        return ByFixPoints(log, values, t, layer, row, column, altitude);
    } catch (const ModelError& error) {
        if (error.code != err::kFixPointDay) throw;
        FixPointContext(log, t, layer, row, column, altitude);
    }
}

void LanduseTableEntry::FixPointContext(DiagStream* log, int t, int layer, int row, int column,
                                        double altitude) const
{
    // Names the cell after the fix-point message, once: the exception
    // passes every caller unchanged.
    fatal(log, err::kFixPointDay, "Coordinates: i=", row, ", j=", column, "\nLayer=", layer, "\nAltitude=", altitude,
          "m\nJulday=", t, "\nLanduse Code=", code, "\nTStart=", defaultStartDay);
}

double LanduseTableEntry::Monthly(const std::vector<double>& values, int day, int month, int year) const
{
    if (month < 1 || month > 12) throw ModelError{err::kMonthOfMonthlyValue};
    // The monthly values stand on the 15th of their months.
    if (day >= 15) {
        const double weight = (day - 15) / static_cast<double>(DaysInMonth(year, month));
        const size_t base = static_cast<size_t>(month);
        return values[base] + (values[base + 1] - values[base]) * weight;
    }
    const int before = month == 1 ? 12 : month - 1;  // December for January
    const int length = DaysInMonth(year, before);
    const double weight = (day + length - 15) / static_cast<double>(length);
    const size_t base = static_cast<size_t>(month - 1);
    return values[base] + (values[base + 1] - values[base]) * weight;
}

double LanduseTableEntry::VegetationTest(DiagStream* log, bool endTest, int t, int layer, int row, int column,
                                         double altitude) const
{
    const int startIndex = StartVegetationPeriodForBalance;
    const int stopIndex = StopVegetationPeriodForBalance;
    if (endTest ? stopIndex == 0 : startIndex == 0) return 0.0;
    const PhenologyReferences* refs = LayerReferences(layer);
    if ((method == 5 || method == 6) && refs != nullptr && refs->multipleStartTimes != nullptr) {
        const double* q = refs->multipleStartTimes[row][column];
        if (t < q[1] || n <= 1 || q[1] <= 0.0) return -1.0;  // f = 0: before any start index
        int f = 1;
        for (int i = 2; i <= n - 1 && q[i] > 0.0 && q[i] <= t; ++i) f = i;
        if (endTest) return f == stopIndex && t == q[stopIndex] ? t : -1.0;
        return f >= startIndex && (f < stopIndex || stopIndex < startIndex) && t >= q[f] ? t : -1.0;
    }
    const int start = StartDay(refs, row, column);
    const int day = t;
    int k = 0;
    try {
        k = ShiftFixPoints(log, t, start, altitude);
    } catch (const ModelError& error) {
        if (error.code != err::kFixPointDay) throw;
        FixPointContext(log, day, layer, row, column, altitude);
    }
    if (k == n + 1) {
        k = 1;
        t -= 366;
    }
    const int shifted = ShiftedDay(k, start, altitude);
    if (endTest) return k == stopIndex && t == ShiftedDay(stopIndex, start, altitude) ? t : -1.0;
    return k >= startIndex && (k < stopIndex || stopIndex < startIndex) && shifted <= t && shifted > 0 ? t : -1.0;
}

double LanduseTableEntry::GetNFactor(DiagStream* /*log*/, int t) const
{
    int k = 1;
    if (n >= 1 && !(JulDays[1] >= t || JulDays[1] < 0)) {
        k = 0;
        for (int i = 2; i <= n; ++i) {
            if (JulDays[static_cast<size_t>(i)] >= t || JulDays[static_cast<size_t>(i)] < 0) {
                k = i;
                break;
            }
        }
        if (k == 0) {
            k = 1;
            t -= 366;
        }
    }
    const size_t at = static_cast<size_t>(k);
    return Interpolate(nFactor[at - 1], nFactor[at], JulDays[at - 1], JulDays[at], t);
}

double LanduseTableEntry::GetNFactor(DiagStream* log, int day, int month, int year) const
{
    return GetNFactor(log, DayOfYear(day, month, year));
}

#define ORVAN_FIX_POINT_LOOKUP(Name, member)                                                                    \
    double LanduseTableEntry::Name(DiagStream* log, int t, int layer, int row, int column, double altitude) const \
    {                                                                                                           \
        return Lookup(log, member, t, layer, row, column, altitude);                                            \
    }                                                                                                           \
    double LanduseTableEntry::Name(DiagStream* log, int day, int month, int year, int layer, double altitude,    \
                                   int row, int column) const                                                   \
    {                                                                                                           \
        return Lookup(log, member, DayOfYear(day, month, year), layer, row, column, altitude);                  \
    }

ORVAN_FIX_POINT_LOOKUP(GetAlbedo, Albedo)
ORVAN_FIX_POINT_LOOKUP(GetZ0, Z0)
ORVAN_FIX_POINT_LOOKUP(GetLAI, LAI)
ORVAN_FIX_POINT_LOOKUP(GetVCF, VCF)
ORVAN_FIX_POINT_LOOKUP(GetStemDiameter, SR_StemDiameter)
ORVAN_FIX_POINT_LOOKUP(GetResidueCoverage, SR_ResidCovrg)
#undef ORVAN_FIX_POINT_LOOKUP

// Method 1 keeps these three by month: the date form reads them by month,
// the day form (no month at hand) by the fix points like the other methods.
#define ORVAN_MONTHLY_LOOKUP(Name, member)                                                                      \
    double LanduseTableEntry::Name(DiagStream* log, int t, int layer, int row, int column, double altitude) const \
    {                                                                                                           \
        return Lookup(log, member, t, layer, row, column, altitude);                                            \
    }                                                                                                           \
    double LanduseTableEntry::Name(DiagStream* log, int day, int month, int year, int layer, double altitude,    \
                                   int row, int column) const                                                   \
    {                                                                                                           \
        if (method == 1) return Monthly(member, day, month, year);                                              \
        return Lookup(log, member, DayOfYear(day, month, year), layer, row, column, altitude);                  \
    }

ORVAN_MONTHLY_LOOKUP(GetRsc, rsc)
ORVAN_MONTHLY_LOOKUP(GetRsInterception, rs_interception)
ORVAN_MONTHLY_LOOKUP(GetRsEvaporation, rs_evaporation)
#undef ORVAN_MONTHLY_LOOKUP

double LanduseTableEntry::GetRootDepth(DiagStream* log, int t, int layer, int row, int column, double altitude) const
{
    return Lookup(log, RootDepth, t, layer, row, column, altitude);
}

double LanduseTableEntry::GetRootDepth(DiagStream* log, int day, int month, int year, int layer, double altitude,
                                       int row, int column) const
{
    return GetRootDepth(log, DayOfYear(day, month, year), layer, row, column, altitude);
}

double LanduseTableEntry::InVegetationPeriod(DiagStream* log, int t, int layer, int row, int column,
                                             double altitude) const
{
    return VegetationTest(log, false, t, layer, row, column, altitude);
}

double LanduseTableEntry::InVegetationPeriod(DiagStream* log, int day, int month, int year, int layer,
                                             double altitude, int row, int column) const
{
    return VegetationTest(log, false, DayOfYear(day, month, year), layer, row, column, altitude);
}

double LanduseTableEntry::IsVegetationPeriodEnd(DiagStream* log, int t, int layer, int row, int column,
                                                double altitude) const
{
    return VegetationTest(log, true, t, layer, row, column, altitude);
}

double LanduseTableEntry::IsVegetationPeriodEnd(DiagStream* log, int day, int month, int year, int layer,
                                                double altitude, int row, int column) const
{
    return VegetationTest(log, true, DayOfYear(day, month, year), layer, row, column, altitude);
}
