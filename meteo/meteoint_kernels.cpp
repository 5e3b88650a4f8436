#include "meteo/meteoint_kernels.h"

#include <cmath>

namespace meteo {

namespace {

// Squared distances of the nearest-station searches start here, so a
// station farther away than 1e10 m is never taken.
constexpr double kFarAway = 1e20;

// IDW over the valid stations in file order. The weights are summed as they
// are formed: the same sums, in the same order, as weights kept per station.
template <IdwWeighting Weighting, bool Anisotropic>
double IdwSum(const StationView& s, const IdwParams& p, double x, double y) noexcept
{
    const double lowestValid = s.LowestValid();
    double sumWeights = 0.0;
    double sumWeighted = 0.0;
    for (int i = 0; i < s.count; ++i) {
        const double v = s.value[i];
        if (!(v >= lowestValid)) {
            continue;
        }
        double dx = s.x[i] - x;
        if constexpr (Anisotropic) {
            dx *= p.ratio;
        }
        const double dy = s.y[i] - y;
        const double d2 = dx * dx + dy * dy;
        double w = 0.0;
        if constexpr (Weighting == IdwWeighting::InverseSquare) {
            const double q = d2 == 0.0 ? 1.0 : d2;
            if (!(q <= p.maxDistanceSquared)) {
                continue;
            }
            w = 1.0 / q;
        } else if constexpr (Weighting == IdwWeighting::Inverse) {
            double d = std::sqrt(d2);
            if (d == 0.0) {
                d = 1.0;
            }
            if (!(d <= p.maxDistance)) {
                continue;
            }
            w = 1.0 / d;
        } else {
            const double d = d2 <= 0.0 ? 1.0 : std::sqrt(d2);
            if (!(d <= p.maxDistance)) {
                continue;
            }
            w = std::pow(d, -p.exponent);
        }
        sumWeights += w;
        sumWeighted += w * v;
    }
    if (sumWeights == 0.0) {
        return s.Missing();
    }
    return sumWeighted / sumWeights;
}

template <bool Anisotropic>
double IdwDispatch(const StationView& s, const IdwParams& p, double x, double y) noexcept
{
    switch (p.weighting) {
    case IdwWeighting::InverseSquare:
        return IdwSum<IdwWeighting::InverseSquare, Anisotropic>(s, p, x, y);
    case IdwWeighting::Inverse:
        return IdwSum<IdwWeighting::Inverse, Anisotropic>(s, p, x, y);
    case IdwWeighting::Power:
        return IdwSum<IdwWeighting::Power, Anisotropic>(s, p, x, y);
    }
    return s.Missing();
}

// Cells per block of IdwCells: the two sums of a block stay in the
// first-level cache while every station passes over them.
constexpr int kIdwBlock = 256;

// One station's weight added to the sums of m cells. Written without
// branches so that the compiler turns the loop into vector instructions:
// the search radius becomes a mask. The weight forms are those of IdwSum.
template <IdwWeighting Weighting, bool Anisotropic>
void AddStation(double sx, double sy, double v, const IdwParams& p, const double* __restrict x,
                const double* __restrict y, int m, double* __restrict sumWeights,
                double* __restrict sumWeighted) noexcept
{
    const double ratio = p.ratio;
    const double r = p.maxDistance;
    const double r2 = p.maxDistanceSquared;
    for (int k = 0; k < m; ++k) {
        double dx = sx - x[k];
        if constexpr (Anisotropic) {
            dx *= ratio;
        }
        const double dy = sy - y[k];
        const double d2 = dx * dx + dy * dy;
        if constexpr (Weighting == IdwWeighting::InverseSquare) {
            // The selects on the bits: as plain selects the optimiser
            // turns them into branches around the division.
            const double q = d2 + SelectedBits(d2 == 0.0, 1.0, 0.0);
            const bool inRange = q <= r2;
            const double w = 1.0 / q;
            sumWeights[k] += SelectedBits(inRange, w, 0.0);
            sumWeighted[k] += SelectedBits(inRange, w * v, 0.0);
        } else if constexpr (Weighting == IdwWeighting::Inverse) {
            double d = std::sqrt(d2);
            d = d == 0.0 ? 1.0 : d;
            const bool inRange = d <= r;
            const double w = 1.0 / d;
            sumWeights[k] += inRange ? w : 0.0;
            sumWeighted[k] += inRange ? w * v : 0.0;
        } else {
            // std::pow has no vector form that gives the same bits: one
            // call per station within R, as in IdwSum.
            const double d = d2 <= 0.0 ? 1.0 : std::sqrt(d2);
            if (d <= r) {
                const double w = std::pow(d, -p.exponent);
                sumWeights[k] += w;
                sumWeighted[k] += w * v;
            }
        }
    }
}

template <IdwWeighting Weighting, bool Anisotropic>
void IdwBlocks(const StationView& s, const IdwParams& p, const double* x, const double* y, int n,
               double* out) noexcept
{
    const double lowestValid = s.LowestValid();
    const double missing = s.Missing();
    double sumWeights[kIdwBlock];
    double sumWeighted[kIdwBlock];
    for (int first = 0; first < n; first += kIdwBlock) {
        const int m = n - first < kIdwBlock ? n - first : kIdwBlock;
        for (int k = 0; k < m; ++k) {
            sumWeights[k] = 0.0;
            sumWeighted[k] = 0.0;
        }
        for (int i = 0; i < s.count; ++i) {
            const double v = s.value[i];
            if (!(v >= lowestValid)) {
                continue;
            }
            AddStation<Weighting, Anisotropic>(s.x[i], s.y[i], v, p, x + first, y + first, m, sumWeights,
                                               sumWeighted);
        }
        for (int k = 0; k < m; ++k) {
            out[first + k] = sumWeights[k] == 0.0 ? missing : sumWeighted[k] / sumWeights[k];
        }
    }
}

template <bool Anisotropic>
void IdwCellsDispatch(const StationView& s, const IdwParams& p, const double* x, const double* y, int n,
                      double* out) noexcept
{
    switch (p.weighting) {
    case IdwWeighting::InverseSquare:
        return IdwBlocks<IdwWeighting::InverseSquare, Anisotropic>(s, p, x, y, n, out);
    case IdwWeighting::Inverse:
        return IdwBlocks<IdwWeighting::Inverse, Anisotropic>(s, p, x, y, n, out);
    case IdwWeighting::Power:
        return IdwBlocks<IdwWeighting::Power, Anisotropic>(s, p, x, y, n, out);
    }
}

// The sums of one altitude group of the regression fit.
struct Group {
    int n = 0;
    double sumZ = 0.0;
    double sumV = 0.0;
    double sumZZ = 0.0;
    double sumZV = 0.0;
    double lowestZ = 0.0;
    double highestZ = 0.0;

    void Add(double z, double v) noexcept
    {
        if (n == 0 || z < lowestZ) {
            lowestZ = z;
        }
        if (n == 0 || z > highestZ) {
            highestZ = z;
        }
        ++n;
        sumZ += z;
        sumV += v;
        sumZZ += z * z;
        sumZV += z * v;
    }

    // The group as the one point (z, v).
    static Group Point(double z, double v) noexcept
    {
        Group g;
        g.Add(z, v);
        return g;
    }

    // With one point: its altitude and value.
    double PointZ() const noexcept { return sumZ; }
    double PointV() const noexcept { return sumV; }
};

struct Line {
    bool formed = false;
    double intercept = 0.0;
    double gradient = 0.0;
};

// Altitudes spread less than this share of their mean make no line: the
// sums would give a gradient from rounding alone.
constexpr double kNoSpreadShare = 1e-6;

// Least-squares line v = i + g z of a group of more than one point; none
// when the altitudes do not spread (highest - lowest at most 1e-6 of their
// mean, exactly 0 at a mean of 0).
Line LeastSquaresLine(const Group& g) noexcept
{
    if (g.n <= 1) {
        return {};
    }
    const auto n = static_cast<double>(g.n);
    if (g.highestZ - g.lowestZ <= kNoSpreadShare * std::fabs(g.sumZ / n)) {
        return {};
    }
    const double denominator = g.sumZZ - g.sumZ * g.sumZ / n;
    if (denominator == 0.0) {
        return {};
    }
    const double gradient = (g.sumZV - g.sumZ * g.sumV / n) / denominator;
    return {true, (g.sumV - gradient * g.sumZ) / n, gradient};
}

enum class GroupShape { Empty, Point, Line, NoLine };

GroupShape ShapeOf(const Group& g, const Line& line) noexcept
{
    if (g.n == 0) {
        return GroupShape::Empty;
    }
    if (g.n == 1) {
        return GroupShape::Point;
    }
    return line.formed ? GroupShape::Line : GroupShape::NoLine;
}

// A group of more than one station within `range` in altitude acts as its
// mean point.
void ReduceCluster(Group& g, double range) noexcept
{
    if (g.n > 1 && g.highestZ - g.lowestZ < range) {
        const auto n = static_cast<double>(g.n);
        g = Group::Point(g.sumZ / n, g.sumV / n);
    }
}

}  // namespace

int FirstValidStation(const StationView& stations) noexcept
{
    for (int i = 0; i < stations.count; ++i) {
        if (stations.Valid(i)) {
            return i;
        }
    }
    return -1;
}

// ---------------------------------------------------------------- anisotropy

PlanePoint RotateAboutCorner(double x, double y, double x0, double y0, double slope) noexcept
{
    const double dx = x - x0;
    const double dy = y - y0;
    const double r = std::sqrt(dx * dx + dy * dy);
    double angle = 0.0;
    if (dx == 0.0) {
        angle = dy > 0.0 ? kQuarterTurn : -kQuarterTurn;
    } else {
        angle = std::atan2(dy, dx);
    }
    const double turned = angle - slope;
    return {x0 + r * std::cos(turned), y0 + r * std::sin(turned)};
}

void RotateStations(const double* x, const double* y, int n, double x0, double y0, double slope, double* xr,
                    double* yr) noexcept
{
    for (int i = 0; i < n; ++i) {
        const PlanePoint p = RotateAboutCorner(x[i], y[i], x0, y0, slope);
        xr[i] = p.x;
        yr[i] = p.y;
    }
}

void RotateCellRow(const double* coordX, const double* coordY, int firstColumn, int lastColumn, double gridNodata,
                   double x0, double y0, double slope, double* xr, double* yr) noexcept
{
    for (int column = firstColumn; column <= lastColumn; ++column) {
        if (coordX[column] == gridNodata) {
            xr[column] = gridNodata;
            yr[column] = gridNodata;
            continue;
        }
        const PlanePoint p = RotateAboutCorner(coordX[column], coordY[column], x0, y0, slope);
        xr[column] = p.x;
        yr[column] = p.y;
    }
}

bool AnisotropySlopeInRange(double slopeRadians) noexcept
{
    return slopeRadians >= -kQuarterTurn && slopeRadians <= kQuarterTurn;
}

bool AnisotropyRatioInRange(double ratio) noexcept { return ratio > 0.0 && ratio <= 1.0; }

// ------------------------------------------------------------------- IDW

IdwWeighting IdwWeightingOf(double weight) noexcept
{
    // floor(1000 weight) compared as a double: a weight too large for an
    // int simply is neither code.
    const double code = std::floor(1000.0 * weight);
    if (code == 2000.0) {
        return IdwWeighting::InverseSquare;
    }
    if (code == 1000.0) {
        return IdwWeighting::Inverse;
    }
    return IdwWeighting::Power;
}

IdwParams MakeIdwParams(double weight, double maxDistance, double ratio) noexcept
{
    IdwParams p;
    p.weighting = IdwWeightingOf(weight);
    p.exponent = weight;
    p.maxDistance = maxDistance;
    p.maxDistanceSquared = maxDistance * maxDistance;
    p.ratio = ratio;
    return p;
}

double IdwIsotropic(const StationView& stations, const IdwParams& params, double x, double y) noexcept
{
    return IdwDispatch<false>(stations, params, x, y);
}

double IdwAnisotropic(const StationView& rotated, const IdwParams& params, double xr, double yr) noexcept
{
    return IdwDispatch<true>(rotated, params, xr, yr);
}

double Idw(const StationView& stations, const IdwParams& params, double xd, double yd) noexcept
{
    return params.ratio < 1.0 ? IdwDispatch<true>(stations, params, xd, yd)
                              : IdwDispatch<false>(stations, params, xd, yd);
}

void IdwCells(const StationView& stations, const IdwParams& params, const double* x, const double* y, int n,
              double* out) noexcept
{
    if (params.ratio < 1.0) {
        IdwCellsDispatch<true>(stations, params, x, y, n, out);
    } else {
        IdwCellsDispatch<false>(stations, params, x, y, n, out);
    }
}

// -------------------------------------------------------- nearest station

double NearestStationValue(const StationView& stations, double x, double y) noexcept
{
    double best = kFarAway;
    int nearest = -1;
    for (int i = 0; i < stations.count; ++i) {
        if (!stations.Valid(i)) {
            continue;
        }
        const double dx = stations.x[i] - x;
        const double dy = stations.y[i] - y;
        const double d2 = dx * dx + dy * dy;
        if (d2 <= best) {
            best = d2;
            nearest = i;
        }
    }
    return nearest < 0 ? stations.Missing() : stations.value[nearest];
}

LapseRateParams MakeLapseRateParams(double lapseRate, double inversionHeight, double upperLapseRate,
                                    bool pType) noexcept
{
    if (upperLapseRate > kNotGivenBelow) {
        return {lapseRate, inversionHeight, upperLapseRate, pType};
    }
    return {lapseRate, -9999.0, -9999.0, pType};
}

double ThiessenWithLapseRate(const StationView& stations, const LapseRateParams& params, double x, double y,
                             double h) noexcept
{
    double best = kFarAway;
    int nearest = -1;
    for (int i = 0; i < stations.count; ++i) {
        if (!stations.Valid(i)) {
            continue;
        }
        const double dx = stations.x[i] - x;
        const double dy = stations.y[i] - y;
        const double d2 = dx * dx + dy * dy;
        if (d2 < best) {
            best = d2;
            nearest = i;
        }
    }
    if (nearest < 0) {
        return stations.Missing();
    }
    const double v = stations.value[nearest];
    if (params.pType && v == 0.0) {
        return 0.0;
    }
    const double z = stations.altitude[nearest];
    const double factor = stations.catchFactor != nullptr ? stations.catchFactor[nearest] : 1.0;
    const double g1 = factor * params.lapseRate;
    const double g2 = factor * params.upperLapseRate;
    const double H = params.inversionHeight;
    if (!(H > kNotGivenBelow)) {
        return v + (h - z) * g1;
    }
    if (z <= H) {
        return h <= H ? v + (h - z) * g1 : v + (H - z) * g1 + (h - H) * g2;
    }
    return h > H ? v + (h - z) * g2 : v + (H - z) * g2 + (h - H) * g1;
}

// ---------------------------------------------------- elevation regression

RegressionSet MissingRegressionSet(double nodataBound) noexcept
{
    const double m = MissingMarker(nodataBound);
    RegressionSet s;
    s.intercept = {m, m, m, m};
    s.gradient = {m, m, m, m};
    s.lower = m;
    s.upper = m;
    s.trend = false;
    s.trendConstant = m;
    s.trendX = m;
    s.trendY = m;
    return s;
}

void RegressionValues(const RegressionContext& regression, const double* __restrict x, const double* __restrict y,
                      const double* __restrict h, int n, double* __restrict out) noexcept
{
    const RegressionSet& s = regression.set;
    const double B = regression.nodataBound;
    if (s.intercept[1] < -B) {
        for (int k = 0; k < n; ++k) {
            out[k] = MissingMarker(B);
        }
        return;
    }
    const double i1 = s.intercept[1], i2 = s.intercept[2], i3 = s.intercept[3];
    const double g1 = s.gradient[1], g2 = s.gradient[2], g3 = s.gradient[3];
    const double lower = s.lower, upper = s.upper;
    const double t0 = s.trendConstant, tx = s.trendX, ty = s.trendY;
    const double nodata = regression.gridNodata;
    if (!s.trend) {
        for (int k = 0; k < n; ++k) {
            const double cellH = h[k];
            const bool zone3 = cellH > upper;
            const bool zone1 = !zone3 && cellH < lower;
            const double i = zone3 ? i3 : (zone1 ? i1 : i2);
            const double g = zone3 ? g3 : (zone1 ? g1 : g2);
            out[k] = i + cellH * g;
        }
        return;
    }
    // Every form for every cell, the cell's one taken (SelectedBits).
    for (int k = 0; k < n; ++k) {
        const double cellH = h[k];
        const double cellX = x[k];
        const double cellY = y[k];
        const bool zone3 = cellH > upper;
        const bool zone1 = !zone3 & (cellH < lower);
        const double i = zone3 ? i3 : (zone1 ? i1 : i2);
        const double g = zone3 ? g3 : (zone1 ? g1 : g2);
        const bool plain = (cellX == nodata) | (cellY == nodata);
        const double plane = t0 + tx * cellX + ty * cellY;
        const double lowest = plane + cellH * g1;
        const double above = plane - i1 + i + cellH * g;
        const double alone = i + cellH * g;
        out[k] = SelectedBits(plain, alone, SelectedBits(zone1, lowest, above));
    }
}

double Determinant3(const std::array<double, 3>& a, const std::array<double, 3>& b,
                    const std::array<double, 3>& c) noexcept
{
    return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
           a[2] * (b[0] * c[1] - b[1] * c[0]);
}

namespace {

// The two station groups of an elevation regression, split at the lower
// inversion L, with their boundary stations and clusters settled.
struct StationGroups {
    Group lower;
    Group upper;
};

StationGroups GroupStations(const StationView& stations, const RegressionControl& control) noexcept
{
    const double B = stations.nodataBound;
    const double L = control.lowerInversion;
    const auto counts = [B](double v) { return v > -B; };

    // Groups: at or below L the lower one, above it the upper one.
    StationGroups g;
    for (int i = 0; i < stations.count; ++i) {
        const double v = stations.value[i];
        if (counts(v)) {
            (stations.altitude[i] <= L ? g.lower : g.upper).Add(stations.altitude[i], v);
        }
    }

    // Boundary stations: the highest altitude below L and the lowest above
    // it, of all stations whatever their value; a valid station there joins
    // the other group too when overlap is asked for or that group would
    // otherwise be a single point.
    double below = -1e8;
    double above = 1e9;
    for (int i = 0; i < stations.count; ++i) {
        const double z = stations.altitude[i];
        if (z < L && z > below) {
            below = z;
        }
        if (z > L && z < above) {
            above = z;
        }
    }
    for (int i = 0; i < stations.count; ++i) {
        const double v = stations.value[i];
        if (!counts(v)) {
            continue;
        }
        const double z = stations.altitude[i];
        if (z == below && (control.overlap > 0 || g.upper.n == 1)) {
            g.upper.Add(z, v);
        }
        if (z == above && (control.overlap > 0 || g.lower.n == 1)) {
            g.lower.Add(z, v);
        }
    }

    // Clusters, the lower group first; two single points far enough apart
    // make one line for both groups, else the upper point is dropped.
    ReduceCluster(g.lower, control.clusterRange);
    ReduceCluster(g.upper, control.clusterRange);
    if (g.lower.n == 1 && g.upper.n == 1) {
        if (g.upper.PointZ() - g.lower.PointZ() >= control.clusterRange) {
            Group pair = g.lower;
            pair.Add(g.upper.PointZ(), g.upper.PointV());
            g.lower = pair;
            g.upper = pair;
        } else {
            g.upper = Group{};
        }
    }
    return g;
}

// Intercepts and gradients of zones 1 and 2 as the regression lines give them.
struct ZoneLines {
    double i1;
    double g1;
    double i2;
    double g2;
    void ZoneTwoIsZoneOne() noexcept
    {
        i2 = i1;
        g2 = g1;
    }
    void ZoneOneIsZoneTwo() noexcept
    {
        i1 = i2;
        g1 = g2;
    }
};

// Zones 1 and 2 where a group gives no full line: a single point, or an
// empty group, borrows from the other group's line at L.
void JoinZoneLines(GroupShape lowerShape, GroupShape upperShape, const StationGroups& g, double L,
                   ZoneLines& z) noexcept
{
    switch (lowerShape) {
    case GroupShape::Empty:
        if (upperShape == GroupShape::Point) {
            z.i1 = z.i2 = g.upper.PointV();
            z.g1 = z.g2 = 0.0;
        } else {
            z.ZoneOneIsZoneTwo();
        }
        break;
    case GroupShape::Point:
        if (upperShape == GroupShape::Line) {
            // The line from the point to the upper line's value at L; a
            // point at L itself takes the upper line.
            const double span = L - g.lower.PointZ();
            if (span == 0.0) {
                z.ZoneOneIsZoneTwo();
            } else {
                z.g1 = (z.i2 + L * z.g2 - g.lower.PointV()) / span;
                z.i1 = z.i2 + (z.g2 - z.g1) * L;
            }
        } else {
            z.i1 = z.i2 = g.lower.PointV();
            z.g1 = z.g2 = 0.0;
        }
        break;
    case GroupShape::Line:
        if (upperShape == GroupShape::Point) {
            // The line from the lower line's value at L to the point; a
            // point at L itself takes the lower line.
            const double span = L - g.upper.PointZ();
            if (span == 0.0) {
                z.ZoneTwoIsZoneOne();
            } else {
                z.g2 = (z.i1 + L * z.g1 - g.upper.PointV()) / span;
                z.i2 = z.i1 + (z.g1 - z.g2) * L;
            }
        } else if (upperShape == GroupShape::Empty) {
            z.ZoneTwoIsZoneOne();
        }
        break;
    case GroupShape::NoLine:
        break;
    }
}

// The inversion heights and the three zones' lines of the set from zones 1
// and 2 as the groups gave them.
void SetInversionZones(const RegressionControl& control, ZoneLines z, double missing, double B,
                       RegressionSet& set) noexcept
{
    const double L = control.lowerInversion;
    // Inversion heights: where the two lines meet, when that lies within
    // L - T .. U + T; otherwise L and U.
    double upper = L;
    if (z.i2 > -B && z.g2 != z.g1) {
        upper = (z.i2 - z.i1) / (z.g1 - z.g2);
    }
    double lower = 0.0;
    if (upper < L - control.tolerance || upper > control.upperInversion + control.tolerance) {
        upper = control.upperInversion;
        lower = L;
    }

    // Zones: zone 3 continues the upper line; with two inversion heights
    // zone 2 joins zone 1 at the lower and zone 3 at the upper one.
    double i3 = z.i2;
    double g3 = z.g2;
    if (lower > 0.0) {
        const double span = upper - lower;
        if (span == 0.0) {
            z.ZoneTwoIsZoneOne();
        } else {
            z.g2 = (upper * g3 + i3 - z.i1 - lower * z.g1) / span;
            z.i2 = z.i1 + (z.g1 - z.g2) * lower;
        }
    } else {
        z.ZoneTwoIsZoneOne();
        z.g1 = 0.0;
    }

    // A fixed lapse rate above the upper inversion keeps zone 3's value
    // there.
    if (control.upperLapseRate > kNotGivenBelow) {
        i3 = i3 + upper * g3 - upper * control.upperLapseRate;
        g3 = control.upperLapseRate;
    }

    set.intercept = {missing, z.i1, z.i2, i3};
    set.gradient = {missing, z.g1, z.g2, g3};
    set.lower = lower;
    set.upper = upper;
    set.trend = false;
    set.trendConstant = missing;
    set.trendX = missing;
    set.trendY = missing;
}

// Trend: a plane through the residuals (taken against zone 1's intercept
// `i1`) of more than three stations, by the normal equations.
void FitTrendPlane(const StationView& stations, double i1, RegressionSet& set) noexcept
{
    const double B = stations.nodataBound;
    int n = 0;
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0, syy = 0.0, sr = 0.0, sxr = 0.0, syr = 0.0;
    for (int i = 0; i < stations.count; ++i) {
        const double v = stations.value[i];
        if (!(v > -B)) {
            continue;
        }
        const double z = stations.altitude[i];
        const auto zone = static_cast<size_t>(RegressionZone(set, z));
        const double r = v - (set.intercept[zone] + z * set.gradient[zone]) + i1;
        const double x = stations.x[i];
        const double y = stations.y[i];
        ++n;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
        syy += y * y;
        sr += r;
        sxr += x * r;
        syr += y * r;
    }
    if (n > 3) {
        const auto dn = static_cast<double>(n);
        const double det = Determinant3({dn, sx, sy}, {sx, sxx, sxy}, {sy, sxy, syy});
        if (det != 0.0) {
            const double tx = Determinant3({dn, sr, sy}, {sx, sxr, sxy}, {sy, syr, syy}) / det;
            const double ty = Determinant3({dn, sx, sr}, {sx, sxx, sxr}, {sy, sxy, syr}) / det;
            const double t0 = (sr - tx * sx - ty * sy) / dn;
            if (std::isfinite(tx) && std::isfinite(ty) && std::isfinite(t0)) {
                set.trend = true;
                set.trendConstant = t0;
                set.trendX = tx;
                set.trendY = ty;
            }
        }
    }
}

}  // namespace

RegressionSet FitElevationRegression(const StationView& stations, const RegressionControl& control) noexcept
{
    const double B = stations.nodataBound;
    const double missing = MissingMarker(B);
    const StationGroups groups = GroupStations(stations, control);

    // Lines: the lower gives zone 1, the upper zone 2.
    const Line lowerLine = LeastSquaresLine(groups.lower);
    const Line upperLine = LeastSquaresLine(groups.upper);
    const GroupShape lowerShape = ShapeOf(groups.lower, lowerLine);
    GroupShape upperShape = ShapeOf(groups.upper, upperLine);
    // An upper group at one altitude gives no line: it is left out as if
    // empty, so zone 3 never inherits a missing line beside a valid zone 1.
    if (upperShape == GroupShape::NoLine) {
        upperShape = GroupShape::Empty;
    }
    if (lowerShape == GroupShape::Empty && upperShape == GroupShape::Empty) {
        return MissingRegressionSet(B);
    }
    if (lowerShape == GroupShape::NoLine) {
        return MissingRegressionSet(B);
    }

    ZoneLines zones{lowerLine.formed ? lowerLine.intercept : missing, lowerLine.formed ? lowerLine.gradient : missing,
                    upperLine.formed ? upperLine.intercept : missing, upperLine.formed ? upperLine.gradient : missing};
    JoinZoneLines(lowerShape, upperShape, groups, control.lowerInversion, zones);
    if (zones.i1 < -B) {
        return MissingRegressionSet(B);
    }

    RegressionSet set;
    SetInversionZones(control, zones, missing, B, set);
    FitTrendPlane(stations, zones.i1, set);
    return set;
}

}  // namespace meteo
