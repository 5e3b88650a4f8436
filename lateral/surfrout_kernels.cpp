/*
 * Moves water over a grid of cells, working on one cell at a time with its neighbours and keeping
 * no state between calls. For flow along slopes, a cell's type, slope and direction lead to
 * weights over eight directions, the weights to velocities and fluxes, and the velocities to a
 * stable sub-step. What passes between these steps lives in the caller's arrays, so the order
 * matters: a cell gathers its inflow from its neighbours' fluxes, which must be complete by then.
 * The second half solves water levels instead, with a stencil over four cell faces from which new
 * levels and face flows follow; river cells take over the flows their neighbours computed.
 */
#include "lateral/surfrout_kernels.h"

#include <algorithm>
#include <cmath>

#include "lateral/surfrout_velocities.h"

namespace surfrout {

namespace {

constexpr double kVelocityExponent = 0.66667;      // Manning-Strickler depth exponent
constexpr double kDepthExponent = 0.3333;          // in the combined resistance
constexpr double kCombinedResistance = 78.5272;    // 8 g, combining Strickler and drag
constexpr double kGravity = 9.8159;                // [m/s2]
constexpr double kWaterWeight = 9815.0;            // [N/m3] for the shear stress
constexpr double kReynoldsPerVelocityDepth = 4e6;  // 4 / kinematic viscosity [s/m2]
constexpr double kReynoldsLimit = 20000.0;
constexpr double kSmallestStem = 0.001;            // [m] thinner stems do not count
constexpr double kLargestFroudeTerm = 799.9999999999999;  // 2 / 0.05^2 as the model has it
constexpr double kDepthRatioTolerance = 1e-4;
constexpr double kSmallestResistance = 0.001;

// Rows and columns count from 1 up to and including nrows and ncols, so index 0 lies outside.
inline bool Inside(const Terrain& t, int r, int c) noexcept { return r >= 1 && r <= t.nrows && c >= 1 && c <= t.ncols; }

// A cell is a river only where both depth and width are above 0; if either grid is missing, no
// cell is one.
inline bool IsRiver(const Terrain& t, int r, int c) noexcept
{
    return t.riverDepth != nullptr && t.riverWidth != nullptr && t.riverDepth[r][c] > 0.0 && t.riverWidth[r][c] > 0.0;
}

inline double Length(int d, double a) noexcept { return IsDiagonal(d) ? kDiagonalLength * a : a; }

// Brings a direction one step past either end back into 1 to 8: 0 becomes 8 and 9 becomes 1. It
// corrects a single turn only.
inline int Cyclic(int d) noexcept { return d < 1 ? d + 8 : (d > 8 ? d - 8 : d); }

// A cell's flows are reckoned as if it were a whole cell, from its depth:
// what it sends is its depth's volume over its own area. Times the ratio
// of its relative area to that of the neighbour (nr, nc) a flow of (r, c)
// is the same volume over the neighbour's area. 1 without relative areas
// or where one of the two has none.
inline double AreaRatio(const Terrain& t, int r, int c, int nr, int nc) noexcept
{
    if (t.relativeArea == nullptr) return 1.0;
    const double from = t.relativeArea[r][c];
    const double to = t.relativeArea[nr][nc];
    // A half cell (0.5) sending to a whole cell (1.0) gives 0.5, so 10 mm leaving the half cell
    // arrive as 5 mm.
    return from > 0.0 && to > 0.0 ? from / to : 1.0;
}

}  // namespace

// Asks for a zone code above 0, whereas PresentForDrops rejects only the nodata code. With a
// nodata of -9999, a neighbour of zone 0 therefore takes no part in slopes but can still receive
// water through its drop.
bool PresentForSlopes(const Terrain& t, int r, int c, int d) noexcept
{
    const int nr = r + kRowStep[d];
    const int nc = c + kColumnStep[d];
    return Inside(t, nr, nc) && t.zone[nr][nc] > 0.0;
}

bool PresentForDrops(const Terrain& t, int r, int c, int d) noexcept
{
    const int nr = r + kRowStep[d];
    const int nc = c + kColumnStep[d];
    return Inside(t, nr, nc) && t.zone[nr][nc] != t.nodata;
}

// The slopes follow the water surface for methods that add the depth and the bare terrain for the
// others, so code comparing two cells must take both heights from here.
double Level(const Terrain& t, int r, int c) noexcept
{
    return AddsDepth(t.method) ? t.elevation[r][c] + t.depth[r][c] : t.elevation[r][c];
}

// Takes the steepest of the eight descents as the slope, and its sector as the direction in
// degrees clockwise from north. If several directions share that steepest value, central
// differences decide the direction instead. A river cell returns with its type alone, as
// CalcFlowWeights gives it no weights.
SlopeResult CalcSlopes(const Terrain& t, int r, int c) noexcept
{
    SlopeResult out;
    if (IsRiver(t, r, c)) {
        out.type = kRiverCell;
        return out;
    }
    const double a = t.cellSize;
    const double level = Level(t, r, c);
    double slopes[9] = {0.0};
    bool present[9] = {false};
    bool all = true;
    for (int d = 1; d <= 8; ++d) {
        present[d] = PresentForSlopes(t, r, c, d);
        all = all && present[d];
        // The large negative value makes a missing neighbour lose against real slopes. A cell
        // without any neighbour gets eight equal values, counts as tied, and ends below with slope
        // 0 and direction 0.
        slopes[d] = present[d] ? (level - Level(t, r + kRowStep[d], c + kColumnStep[d])) /
                                     (IsDiagonal(d) ? kDiagonalSlope * a : a)
                               : -9999.0;
    }
    // Interior means that all eight neighbours are present. CalcFlowWeights and BeginVelocities
    // rely on this when they read a neighbour's level without testing its position.
    const bool interior = r > 1 && c > 1 && r < t.nrows && c < t.ncols && all;
    out.type = interior ? kInteriorCell : kBorderCell;
    int steepest = 1;
    for (int d = 2; d <= 8; ++d) {
        if (slopes[d] > slopes[steepest]) steepest = d;
    }
    out.slope = slopes[steepest];
    out.direction = (steepest - 1) * 45.0;
    int ties = 0;
    // The steepest direction matches itself, so a count below 2 means that it is unique.
    for (int d = 1; d <= 8; ++d) ties += slopes[d] == out.slope ? 1 : 0;
    if (ties < 2) return out;

    // Central differences; a border cell mirrors the missing level at the
    // opposite neighbour's terrain.
    const auto side = [&](int d) {
        if (present[d]) return Level(t, r + kRowStep[d], c + kColumnStep[d]);
        const int o = Opposite(d);
        // With a level of 10 m and opposite terrain at 9 m, the missing side counts as 11 m, which
        // continues the gradient. If both sides are missing, each returns the cell's own level and
        // the pair adds no gradient.
        return present[o] ? 2.0 * level - t.elevation[r + kRowStep[o]][c + kColumnStep[o]] : level;
    };
    const double gx = (side(3) - side(7)) / (2.0 * a);
    const double gy = (side(1) - side(5)) / (2.0 * a);
    if (gx != 0.0) {
        // The angle points downhill. Ground rising to the east (gx > 0, gy = 0) gives 180 - 0 + 90
        // = 270, west; rising equally to north and east gives 180 - 45 + 90 = 225, southwest. The
        // branch below covers gx = 0, where the quotient is undefined.
        out.direction = 180.0 - std::atan(gy / gx) * kDegreesPerRadian + 90.0 * (gx > 0.0 ? 1.0 : -1.0);
    } else {
        out.direction = gy > 0.0 ? 180.0 : 0.0;
    }
    // An interior cell keeps its steepest descent as the slope. On flat ground that is exactly 0,
    // which makes CalcFlowWeights weigh by drops instead of following the arbitrary direction.
    if (!interior) out.slope = gx == 0.0 && gy == 0.0 ? 0.0 : std::sqrt(gx * gx + gy * gy);
    return out;
}

// Fills weights 1 to 8 with the shares of the outflow and returns the main direction, or 0 for a
// river cell or where no drop is large enough. An interior cell with a slope follows its
// direction; other cells, and those whose direction leads only uphill, are weighed by the drops to
// their neighbours. The type may change here, so later steps must use the changed value. A river
// cell's weights stay as they were.
int CalcFlowWeights(const Terrain& t, int r, int c, int& type, int i, double slope, double direction,
                    double* weights) noexcept
{
    if (type == kRiverCell) return 0;
    // The former weights are kept to count, at the end, how many directions have settled.
    double old[9];
    for (int d = 1; d <= 8; ++d) {
        old[d] = weights[d];
        weights[d] = 0.0;
    }
    const double level = Level(t, r, c);
    int main = 0;
    bool dropPath = !(type == kInteriorCell && slope != 0.0);
    if (!dropPath) {
        // Angles beyond 337.5 degrees become negative so that they join the sector around north:
        // 350 turns into -10, floor(12.5 / 45) is 0 and the main direction is 1.
        const double theta = direction > 337.5 ? direction - 360.0 : direction;
        const int sector = static_cast<int>(std::floor((theta + 22.5) / 45.0));
        main = sector + 1;
        weights[main] = 1.0;
        if (SplitsThreeWays(t.method)) {
            const double deviation = theta - 45.0 * sector;
            double w0 = std::cos(deviation * kRadiansPerDegree);
            const double beta = (45.0 - std::fabs(deviation)) * kRadiansPerDegree;
            double wSide = std::fabs(w0 * std::sin(beta));
            double wOther = std::fabs(w0 * std::cos(beta));
            const int sideDirection = Cyclic(deviation > 0.0 ? main + 1 : main - 1);
            const int otherDirection = Cyclic(deviation > 0.0 ? main - 1 : main + 1);
            if (w0 < kWeightFloor) w0 = 0.0;
            if (wSide < kWeightFloor) wSide = 0.0;
            if (wOther < kWeightFloor) wOther = 0.0;
            // A direction exactly on the sector's axis gives 1, 0.707 and 0.707 with a sum of
            // 2.414, hence shares of 0.414, 0.293 and 0.293.
            const double sum = w0 + wSide + wOther;
            weights[main] = w0 / sum;
            const double curvature = t.curvature != nullptr ? t.curvature[r][c] : 0.0;
            // Where the curvature is above 0 the side weights stay 0 and the main weight is below
            // 1 for the moment; the division by the sum further down raises it to 1. Without a
            // curvature grid the value 0 lets the split stand.
            if (curvature <= 0.0) {
                weights[sideDirection] = wSide / sum;
                weights[otherDirection] = wOther / sum;
            }
        }
        double sum = 0.0;
        for (int d = 1; d <= 8; ++d) {
            // A neighbour standing higher than this cell gets nothing, and the remaining weights
            // are scaled up to a sum of 1. An equally high neighbour keeps its weight.
            if (weights[d] > 0.0 && Level(t, r + kRowStep[d], c + kColumnStep[d]) > level) weights[d] = 0.0;
            sum += weights[d];
        }
        if (sum != 0.0) {
            for (int d = 1; d <= 8; ++d) weights[d] /= sum;
        } else {
            // All chosen directions led uphill. As a border cell it is weighed by drops, and
            // BeginVelocities no longer takes its slope across the opposite neighbour.
            type = kBorderCell;
            dropPath = true;
        }
    }
    if (dropPath) {
        for (int d = 1; d <= 8; ++d) {
            if (!PresentForDrops(t, r, c, d)) continue;
            const int nr = r + kRowStep[d];
            const int nc = c + kColumnStep[d];
            const double drop = level - t.elevation[nr][nc] - t.depth[nr][nc];
            // The threshold keeps tiny level differences from starting a flow. A diagonal drop is
            // divided by the longer distance, so weights compare gradients rather than heights.
            if (drop > kSmallestDrop) weights[d] = IsDiagonal(d) ? drop / kDiagonalLength : drop;
        }
        int largest = 0;
        double sum = 0.0;
        for (int d = 1; d <= 8; ++d) {
            sum += weights[d];
            if (weights[d] > 0.0 && (largest == 0 || weights[d] > weights[largest])) largest = d;
        }
        // Drops of 0.3 m and 0.1 m to two straight neighbours become weights of 0.75 and 0.25 when
        // the method splits. Otherwise the first largest one takes all, and with no drop at all
        // largest is 0 and every weight stays 0.
        if (SplitsThreeWays(t.method)) {
            if (sum > 0.0) {
                for (int d = 1; d <= 8; ++d) weights[d] /= sum;
            }
        } else {
            for (int d = 1; d <= 8; ++d) weights[d] = d == largest ? 1.0 : 0.0;
        }
        main = largest;
    }
    // Slot 0 is not a direction: from the second pass on (i > 0) it holds how many of the eight
    // weights moved by no more than kSettledWeight. ReusesVelocities receives it along with the
    // weights.
    weights[0] = 0.0;
    if (i > 0) {
        int settled = 0;
        for (int d = 1; d <= 8; ++d) settled += std::fabs(weights[d] - old[d]) <= kSettledWeight ? 1 : 0;
        weights[0] = settled;
    }
    return main;
}

// The result multiplies depth and slope terms in the velocity formula, so a larger value means
// faster flow. Mode 1 derives it from the Reynolds number and the residue cover, mode 2 combines
// ground friction with the drag of plant stems, and any other mode returns the Strickler
// coefficient unchanged.
double CalcFlowResistance(const HydraulicSettings& s, const CellVegetation& veg, int mode, double v, double y,
                          double residueCover, double sigma) noexcept
{
    const double kSt = veg.strickler;
    if (mode == 1) {
        // At 0.1 m/s and 0.01 m depth the Reynolds number is 4000, below the limit of 20000, so
        // rough1 applies. The residue cover enters multiplied by 100, 0.3 as 30.
        const double reynolds = kReynoldsPerVelocityDepth * v * y;
        const double* coefficients = reynolds < kReynoldsLimit ? veg.rough1 : veg.rough2;
        return std::pow(reynolds, coefficients[2]) /
               (coefficients[0] * std::pow(100.0 * residueCover, coefficients[1]));
    }
    if (mode != 2) return kSt;

    const double dP = veg.stemDiameter;
    double vegetation = 0.0;
    // Stems thinner than the limit, or water shallower than cropDepth, leave the vegetation term
    // at 0.
    if (dP >= kSmallestStem && y >= s.cropDepth) {
        const double reynolds = v * dP * 1e6;
        // The drag depends on the Reynolds number of the stem: 0.2 m/s around a 0.01 m stem gives
        // 2000 and a drag of 1.0. From 10000 upwards the value of the vegetation record stands.
        double drag = veg.wakeDrag;
        if (reynolds < 800.0) {
            drag = 3.07 * std::pow(reynolds, -0.168);
        } else if (reynolds < 8000.0) {
            drag = 1.0;
        } else if (reynolds < 10000.0) {
            drag = 1.2;
        }
        double gradient = sigma;
        // The cap sets drag * gradient / v² to exactly 1 / 25 = 0.04, the limit just tested.
        if (drag * gradient / (v * v) > 0.04) gradient = v * v / (25.0 * drag);
        double wakeLength = 50.0 * dP;
        // The wake length appears on both sides of its equation, so it is refined from 50 stem
        // diameters until two values agree or the iterations run out. For a stem so thin that this
        // start is within the tolerance, the start value is used.
        if (50.0 * dP > s.wakeTolerance && s.wakeIterations > 0) {
            double previous = 0.0;
            for (int n = 0; n < s.wakeIterations; ++n) {
                wakeLength =
                    128.9 * drag * dP * std::pow(1.0 + kGravity * wakeLength * gradient / (0.5 * v * v), -2.14);
                const bool settled = std::fabs(wakeLength - previous) <= s.wakeTolerance;
                previous = wakeLength;
                if (settled) break;
            }
        }
        const double wakeWidth = 0.24 * std::pow(wakeLength, 0.59) * std::pow(drag * dP, 0.41);
        const double group =
            1.15 * std::pow(wakeLength / veg.cropDistX, -0.48) + 0.5 * std::pow(wakeWidth / veg.cropDistY, 1.1);
        double froude = v / std::sqrt(kGravity * y);
        // A spacing of at least five diameters keeps the divisor below away from 0 and alpha at
        // 1.25 or less.
        const double spacing = std::max(veg.cropDistY, 5.0 * dP);
        const double alpha = spacing / (spacing - dP);
        const double alpha3 = alpha * alpha * alpha;
        // Holds alpha³ times the Froude number at two thirds. With alpha = 1.25, alpha³ is 1.953
        // and the Froude number is cut to 0.341.
        if (alpha3 * froude > 0.666) froude = 2.0 / (3.0 * alpha3);
        double froudeTerm = 0.0;
        if (froude < 0.05) {
            froude = 0.05;
            froudeTerm = kLargestFroudeTerm;
        } else {
            froudeTerm = 2.0 / (froude * froude);
        }
        // Solved by repeated substitution from 0.6. If wakeIterations is 0 this start value goes
        // into the vegetation term as it is.
        double ratio = 0.6;
        for (int n = 0; n < s.wakeIterations; ++n) {
            const double next = 2.0 * froude * (ratio - alpha) / (ratio * ratio - 1.0);
            const bool settled = std::fabs(ratio - next) <= kDepthRatioTolerance;
            ratio = next;
            if (settled) break;
        }
        vegetation = 4.0 * y * dP / (spacing * veg.cropDistX) * (1.31 * drag * group + froudeTerm * (1.0 - ratio));
    }
    const double yTerm = std::pow(y, kDepthExponent);
    // Without vegetation yTerm cancels out and the result is the size of kSt itself; a positive
    // vegetation term enlarges the divisor and slows the flow. If k2 is not above 0, or not a
    // number, the small fallback value is returned.
    const double k2 = kCombinedResistance / ((kCombinedResistance / (kSt * kSt * yTerm) + vegetation) * yTerm);
    return k2 > 0.0 ? std::sqrt(k2) : kSmallestResistance;
}

// Below this depth times the concentration factor [m] no flow is iterated.
constexpr double kThinFilm = kSmallestDepth * (1.0 - 1e-15);

namespace {

// The resistance of CalcFlowResistance; the land use's coefficient needs no
// call.
inline double Resistance(const HydraulicSettings& s, const CellVegetation& veg, double v, double y,
                         double sigma) noexcept
{
    const int mode = veg.cultivation;
    if (mode != 1 && mode != 2) return veg.strickler;
    return CalcFlowResistance(s, veg, mode, v, y, veg.residueCover, sigma);
}

// Where one velocity iteration stands: the last two velocities and the
// iterations done.
struct VelocityLane {
    VelocityJob* job = nullptr;
    double previous = 0.0;
    double current = 0.0;
    int n = 0;
};

// Both velocities begin at the start value, so the first mean is the start itself.
inline VelocityLane StartLane(VelocityJob* job) noexcept { return {job, job->start, job->start, 0}; }

// One iteration from the mean of the last two velocities; true while the
// job goes on.
inline bool StepLane(const HydraulicSettings& s, VelocityLane& lane) noexcept
{
    VelocityJob& job = *lane.job;
    // Averaging two successive velocities damps the swings between fast and shallow, slow and
    // deep. The mean is a divisor in the next line, so a job must not start at 0.
    const double mean = (lane.current + lane.previous) / 2.0;
    // Continuity gives the depth: 0.01 m3/s over a width of 10 m at 0.1 m/s is 0.01 m deep. A
    // concentration factor of 2 doubles it to 0.02 m, as the flow then uses half the width.
    job.depth = job.factor * job.discharge / (mean * job.length);
    job.resistance = Resistance(s, *job.veg, mean, job.depth, job.sigma);
    const double next = job.resistance * std::pow(job.depth, kVelocityExponent) * job.sigma;
    lane.previous = lane.current;
    lane.current = next;
    ++lane.n;
    // A difference that is not a number fails the comparison and ends the job, so it cannot occupy
    // its lane. The job's depth and resistance remain those of the last mean, not of the final
    // velocity.
    if (std::fabs(lane.previous - lane.current) > s.velocityTolerance && lane.n < s.velocityIterations) return true;
    job.velocity = lane.current;
    return false;
}

}  // namespace

void IterateVelocities(const HydraulicSettings& s, VelocityJob* const* jobs, int count) noexcept
{
    // Each iteration is a chain of dependent pow calls; a few chains side by
    // side keep the processor busy while each waits. A finished lane takes
    // the next job, so the chains stay side by side to the end.
    constexpr int kLanes = 4;
    // A lane writes only to its own job, so the order in which jobs finish does not affect their
    // results.
    VelocityLane lanes[kLanes];
    int next = 0;
    int active = 0;
    while (active < kLanes && next < count) lanes[active++] = StartLane(jobs[next++]);
    while (active > 0) {
        for (int k = 0; k < active;) {
            if (StepLane(s, lanes[k])) {
                ++k;
            } else if (next < count) {
                lanes[k++] = StartLane(jobs[next++]);
            } else {
                // The last active lane moves into the gap. k stays where it is so that the moved
                // lane still gets its iteration in this round.
                lanes[k] = lanes[--active];
            }
        }
    }
}

// First half of a cell's velocities: directions that need no iteration get their velocity and flux
// at once, the others become jobs marked in iterates. The jobs must pass through IterateVelocities
// before FinishVelocities sees the same cell.
void BeginVelocities(const Terrain& t, const HydraulicSettings& s, const CellVegetation& veg, int r, int c, int i,
                     int e, int type, const double* weights, double* velocity, double* fluxes,
                     CellVelocities& cell) noexcept
{
    cell.reuse = ReusesVelocities(s.method, weights, i, e);
    cell.adds = 0;
    cell.iterates = 0;
    cell.lastEqualisation = 0.0;
    // On reuse the velocities and fluxes of the previous pass stay in the caller's arrays, and
    // neither jobs nor the depth are set; FinishVelocities skips its calculation accordingly.
    if (cell.reuse) return;
    const double a = s.cellSize;
    const double area = a * a;
    const double h = t.depth[r][c];
    cell.h = h;
    const double level = Level(t, r, c);
    for (int d = 1; d <= 8; ++d) {
        if (weights[d] <= 0.0 || h <= 0.0) {
            velocity[d] = 0.0;
            fluxes[d] = 0.0;
            continue;
        }
        // The velocity from the previous pass is the natural start. A value of 0 or below would
        // give an infinite or negative depth in the first iteration.
        if (velocity[d] <= 0.0) velocity[d] = kStartVelocity;
        const int nr = r + kRowStep[d];
        const int nc = c + kColumnStep[d];
        if (!Inside(t, nr, nc)) {
            velocity[d] = 0.0;
            fluxes[d] = 0.0;
            continue;
        }
        // A neighbour outside the zones counts without its water.
        const double neighbourLevel = PresentForSlopes(t, r, c, d) ? Level(t, nr, nc) : t.elevation[nr][nc];
        const double length = Length(d, a);
        const double drop = level - neighbourLevel;
        double slope = drop / length;
        // Where the neighbour's level reaches this cell's terrain, the slope is taken across both
        // sides to reflect backwater. With 10.2 m at the opposite neighbour, 10.0 m here and a
        // length of 10 m it is 0.2 / 20 = 0.01.
        if (type == kInteriorCell && neighbourLevel >= t.elevation[r][c]) {
            const int o = Opposite(d);
            slope = (Level(t, r + kRowStep[o], c + kColumnStep[o]) - neighbourLevel) / (2.0 * length);
        }
        const double sigma = slope > 0.0 ? std::sqrt(slope) : 0.0;
        cell.lastEqualisation = 2.0 * area * weights[d] * drop / s.maxSubStep;
        // Bounds the discharge by the cell's own water: a 10 m cell holding 0.01 m with weight 1
        // and a longest sub-step of 100 s can send at most 100 * 0.01 / 100 = 0.01 m3/s, or less
        // when the equalisation term is smaller.
        const double largest = std::min(cell.lastEqualisation, area * weights[d] * h / s.maxSubStep);
        const auto bit = static_cast<std::uint16_t>(1u << d);

        // With fixed roughness the velocity follows directly from the depth. The cap lets water
        // cross at most a twentieth of the length in the shortest sub-step: 10 m and 1 s give 0.5
        // m/s.
        if (s.method == SurfaceFlowMethod::FixedRoughness) {
            const double v = std::min(length / (20.0 * s.minSubStep),
                                      kDefaultStrickler * std::pow(h, kVelocityExponent) * sigma);
            velocity[d] = v;
            fluxes[d] = v * length * h;
            cell.adds |= bit;
            continue;
        }

        // The flow depth ends at most the held water times the
        // concentration factor: where that is below the smallest flow
        // depth the flow stops whatever the iteration would give.
        // Non-negative resistances and a known start keep the skipped
        // iteration free of NaN; the margin of a few roundings covers the
        // depth test below, which divides where this multiplies.
        if (h * std::max(1.0, s.concentrationFactor) < kThinFilm && veg.cultivation != 1 &&
            veg.strickler >= 0.0 && !std::isnan(velocity[d])) {
            velocity[d] = 0.0;
            fluxes[d] = 0.0;
            cell.adds |= bit;
            continue;
        }
        VelocityJob& job = cell.jobs[d];
        job.veg = &veg;
        job.discharge = largest;
        job.length = length;
        // The first iteration treats the flow as an even sheet. Only its result tells
        // FinishVelocities whether the shear is enough to concentrate it.
        job.factor = 1.0;
        job.start = velocity[d];
        job.sigma = sigma;
        cell.iterates |= bit;
    }
}

// Second half of a cell's velocities: concentrates strong flows, limits depths to the water held,
// and scales the fluxes. Returns fluxes[0], which is the sum over the directions unless
// velocity[0] names a main direction.
double FinishVelocities(const HydraulicSettings& s, const CellVegetation& veg, double criticalShearStress,
                        CellVelocities& cell, double* velocity, double* fluxes) noexcept
{
    const int main = static_cast<int>(velocity[0]);
    if (!cell.reuse) {
        const double a = s.cellSize;
        const double area = a * a;
        const double h = cell.h;
        fluxes[0] = 0.0;
        for (int d = 1; d <= 8; ++d) {
            const unsigned bit = 1u << d;
            if ((cell.adds & bit) != 0) {
                fluxes[0] += fluxes[d];
                continue;
            }
            // A direction with neither bit already has velocity and flux 0 from BeginVelocities.
            if ((cell.iterates & bit) == 0) continue;
            VelocityJob it = cell.jobs[d];
            const double sigma = it.sigma;
            double factor = s.concentrationFactor;
            // The shear decides only whether the flow concentrates.
            const auto shear = [&] {
                return std::pow(it.resistance / veg.strickler, 1.5) * it.depth * kWaterWeight * sigma * sigma;
            };
            // Testing the factor first saves the power function when no concentration is set. The
            // repeated iteration starts from the velocity just found; otherwise the factor becomes
            // 1 so that the divisions below have no effect.
            if (factor > 1.0 && shear() >= criticalShearStress) {
                it.factor = factor;
                it.start = it.velocity;
                VelocityJob* again = &it;
                IterateVelocities(s, &again, 1);
            } else {
                factor = 1.0;
            }
            double v = it.velocity;
            double y = it.depth;
            // Concentrated flow of depth y covers only 1 / factor of the width, so y / factor is
            // the even depth it needs. With y = 0.01 m, a factor of 2 and 0.004 m held, 0.005 m is
            // too much and y becomes 0.008 m.
            if (h < y / factor) {
                y = h * factor;
                // The depth is fixed now: only the resistance follows v.
                const double depthTerm = std::pow(y, kVelocityExponent);
                int n = 0;
                double previous = v;
                do {
                    previous = v;
                    const double k = Resistance(s, veg, v, y, sigma);
                    v = k * depthTerm * sigma;
                    ++n;
                } while (std::fabs(previous - v) > s.velocityTolerance && n < s.velocityIterations);
            }
            // Stops films too thin to flow, after the depth has been limited, so that a nearly dry
            // cell does not set the sub-step.
            if (y < kSmallestDepth) {
                y = 0.0;
                v = 0.0;
            }
            velocity[d] = v;
            fluxes[d] = v * it.length * y / factor;
            fluxes[0] += fluxes[d];
        }
        if (s.method != SurfaceFlowMethod::FixedRoughness && fluxes[0] > 0.0) {
            // Each direction was bounded alone, but their sum can still exceed the limit. A sum of
            // 0.02 m3/s against a limit of 0.01 gives a share of 0.5, which halves every positive
            // flux and keeps their proportions.
            const double share = std::min(cell.lastEqualisation, area * h / s.maxSubStep) / fluxes[0];
            if (share < 1.0) {
                fluxes[0] = 0.0;
                for (int d = 1; d <= 8; ++d) {
                    if (fluxes[d] > 0.0) fluxes[d] *= share;
                    if (fluxes[d] > 0.0) fluxes[0] += fluxes[d];
                }
            }
        }
    }
    // Applies to reused fluxes too: with a main direction in velocity[0], slot 0 reports that
    // direction's flux alone, while the other slots keep theirs.
    if (main >= 1 && main <= 8) fluxes[0] = fluxes[main];
    return fluxes[0];
}

double CalcVelocities(const Terrain& t, const HydraulicSettings& s, const CellVegetation& veg,
                      double criticalShearStress, int r, int c, int i, int e, int type, const double* weights,
                      double* velocity, double* fluxes) noexcept
{
    CellVelocities cell;
    BeginVelocities(t, s, veg, r, c, i, e, type, weights, velocity, fluxes, cell);
    VelocityJob* jobs[8];
    // WaitingJobs fills the list and returns its length before the iteration begins. The list
    // points into cell, which must therefore stay in place until FinishVelocities has read the
    // results.
    IterateVelocities(s, jobs, WaitingJobs(cell, jobs));
    return FinishVelocities(s, veg, criticalShearStress, cell, velocity, fluxes);
}

// Gives the time the fastest flow needs to cross one cell size: 10 m at 0.5 m/s allows 20 s.
// Without noticeable flow kNoFlowSubStep is returned.
double CellMaxSubTimeStep(SurfaceFlowMethod method, double cellSize, const double* weights,
                          const double* velocity) noexcept
{
    double t = kNoFlowSubStep;
    for (int d = 1; d <= 8; ++d) {
        // In the water level scheme the sign of a velocity shows its direction along the axis, so
        // its magnitude counts and the weights are not consulted.
        if (method == SurfaceFlowMethod::WaterLevelScheme) {
            if (std::fabs(velocity[d]) > 1e-6) t = std::min(t, std::fabs(cellSize / velocity[d]));
        } else if (weights[d] > 1e-4 && velocity[d] > 1e-4) {
            t = std::min(t, cellSize / velocity[d]);
        }
    }
    return t;
}

namespace {

// A flow the sender does not count as its outflow (not above 0: a velocity
// of a negative resistance, or not a number) moves nothing, so the
// receiver does not count it either: each flow leaves one cell as the same
// volume that reaches the other.
inline double Sent(double flux) noexcept { return flux > 0.0 ? flux : 0.0; }

}  // namespace

// Each cell collects what its neighbours send instead of pushing water to them, so it changes
// nothing of theirs and cells can be handled in any order. All fluxes must be final, including the
// cut by LimitOutflow. A neighbour in direction 3 delivers through its own direction 7.
CellExchange GatherInflows(const Terrain& t, const double* const* const* fluxes, int r, int c, double dt) noexcept
{
    double in = 0.0;
    for (int d = 1; d <= 8; ++d) {
        if (!PresentForDrops(t, r, c, d)) continue;
        const int nr = r + kRowStep[d];
        const int nc = c + kColumnStep[d];
        in += Sent(fluxes[nr][nc][Opposite(d)]) * AreaRatio(t, nr, nc, r, c);
    }
    double out = 0.0;
    for (int d = 1; d <= 8; ++d) out += Sent(fluxes[r][c][d]);
    return {dt * in, dt * out};
}

// Uses the same flows and area ratios as GatherInflows, each with the sender's concentration, so
// the tracer follows the water. Concentrations must still be those before the exchange.
double GatherTracerInflow(const Terrain& t, const double* const* const* fluxes, const double* const* conc, int r,
                          int c, double dt) noexcept
{
    double in = 0.0;
    for (int d = 1; d <= 8; ++d) {
        if (!PresentForDrops(t, r, c, d)) continue;
        const int nr = r + kRowStep[d];
        const int nc = c + kColumnStep[d];
        in += Sent(fluxes[nr][nc][Opposite(d)]) * AreaRatio(t, nr, nc, r, c) * conc[nr][nc];
    }
    return dt * 1000.0 * in;
}

// Scales the fluxes so that one sub-step cannot take more than the cell stores. On a 10 m cell
// 0.02 m3/s over 10 s is 2 mm; with 1 mm stored, each positive flux is halved. Slot 0 is not
// adjusted, so the sum there no longer matches after a cut.
void LimitOutflow(double* fluxes, double storage, double cellSize, double dt) noexcept
{
    double out = 0.0;
    for (int d = 1; d <= 8; ++d) {
        if (fluxes[d] > 0.0) out += fluxes[d];
    }
    out *= dt * 1000.0 / (cellSize * cellSize);
    // A storage that is not a number also returns here and leaves the fluxes unchanged; an empty
    // or negative one sets them to 0 below.
    if (!(out > storage)) return;
    const double share = storage > 0.0 ? storage / out : 0.0;
    for (int d = 1; d <= 8; ++d) {
        if (fluxes[d] > 0.0) fluxes[d] *= share;
    }
}

SubStepPlan PlanSubSteps(double soilStep, double stableStep, double minStep, double maxStep) noexcept
{
    // In doubles: T / ts may exceed any int when the flow is fast.
    double dt = soilStep / (std::floor(soilStep / stableStep) + 1.0);
    // The shortest step takes precedence over stability: dt is raised to minStep even where
    // stableStep is smaller.
    if (dt < minStep) {
        dt = minStep;
    } else if (dt > maxStep) {
        dt = maxStep;
    }
    // One more than the whole steps that fit. A soil step of 3600 s and a stable step of 1000 s
    // give dt = 3600 / 4 = 900 s and a count of 5.
    return {dt, static_cast<int>(std::floor(soilStep / dt)) + 1};
}

// Replaces a cell by the mean of its valid neighbours, in place, so a filled cell counts as a
// neighbour for those filled after it and the result depends on their order. Without a valid
// neighbour the cell keeps its value.
void FillFromNeighbours(double* const* grid, int nrows, int ncols, double nodata, int r, int c) noexcept
{
    double sum = 0.0;
    int count = 0;
    for (int d = 1; d <= 8; ++d) {
        const int nr = r + kRowStep[d];
        const int nc = c + kColumnStep[d];
        if (nr < 1 || nr > nrows || nc < 1 || nc > ncols || grid[nr][nc] == nodata) continue;
        sum += grid[nr][nc];
        ++count;
    }
    if (count > 0) grid[r][c] = sum / count;
}

// Expects the 3 by 3 heights row by row from the northwest, with the cell itself at z[4]. A hollow
// comes out positive: rows 2 1 2, 1 0 1 and 0 -1 0 with a = 1 give d = 1, h = 1, e = f = g = 0 and
// a curvature of 2. Level ground has no flow direction and returns 0.
double PlanCurvature(const double* z, double a) noexcept
{
    const double a2 = a * a;
    const double d = ((z[3] + z[5]) / 2.0 - z[4]) / a2;
    const double e = ((z[1] + z[7]) / 2.0 - z[4]) / a2;
    const double f = (-z[0] + z[2] + z[6] - z[8]) / (4.0 * a2);
    const double g = (z[5] - z[3]) / (2.0 * a);
    const double h = (z[1] - z[7]) / (2.0 * a);
    const double norm = g * g + h * h;
    if (norm == 0.0) return 0.0;
    return 2.0 * (d * h * h + e * g * g - f * g * h) / norm;
}

}  // namespace surfrout

namespace surfrout {

namespace {

constexpr double kSmallestConveyanceDepth = 0.02;  // [m] land cells convey at least this depth
constexpr double kSmallestFaceDepth = 1e-6;        // [m] shallower faces carry no velocity

inline bool InsideLevels(const LevelGrids& g, int r, int c) noexcept
{
    return r >= 1 && r <= g.nrows && c >= 1 && c <= g.ncols;
}

}  // namespace

// Unlike IsRiver this reads both river grids without asking whether they exist, so the level
// scheme needs them.
bool IsLevelRiverCell(const LevelGrids& g, int r, int c) noexcept
{
    return g.riverDepth[r][c] > 0.0 && g.riverWidth[r][c] > 0.0;
}

bool IsLevelLandCell(const LevelGrids& g, int r, int c) noexcept { return !IsLevelRiverCell(g, r, c); }

// For land, a depth of 0.1 m with a coefficient of 10 conveys 1, while 0.01 m is raised to 0.02 m
// and conveys 0.2. This lets water enter a dry cell.
double CellConveyance(double depth, double manning, bool river) noexcept
{
    // A depth that is not a number conveys like a dry cell, so a broken
    // cell does not spread into its neighbours' faces.
    return river ? manning : (depth > kSmallestConveyanceDepth ? depth : kSmallestConveyanceDepth) * manning;
}

// The weaker side dominates: 4 and 1 give 1.6, and a side of 0 closes the face entirely.
double HarmonicMean(double a, double b) noexcept { return a + b > 0.0 ? 2.0 * a * b / (a + b) : 0.0; }

LevelStencil MakeLevelStencil(const LevelGrids& g, int r, int c) noexcept
{
    LevelStencil s;
    const double H = g.level[r][c];
    const double z = g.elevation[r][c];
    s.level = H;
    const bool north = r > 1;
    const bool west = c > 1;
    // A cell stores the values of its east and south faces; those to the north and west come from
    // the cells above and to the left. Both cells at a face thus use the same number.
    s.faces[0] = north ? g.roughY[r - 1][c] : 0.0;
    s.faces[1] = g.roughX[r][c];
    s.faces[2] = g.roughY[r][c];
    s.faces[3] = west ? g.roughX[r][c - 1] : 0.0;
    s.flows = s.faces[1] > 0.0 || s.faces[2] > 0.0 || (north && s.faces[0] > 0.0) || (west && s.faces[3] > 0.0);
    s.dx = g.cellSizeX != nullptr ? g.cellSizeX[r][c] : g.cellSize;
    s.dy = g.cellSizeY != nullptr ? g.cellSizeY[r][c] : g.cellSize;
    for (int n = 0; n < 4; ++n) {
        const int nr = r + kRowStep[kFaceDirection[n]];
        const int nc = c + kColumnStep[kFaceDirection[n]];
        s.present[n] = InsideLevels(g, nr, nc) && g.zone[nr][nc] != g.nodata;
        // A missing neighbour counts with the cell's own level, so there is no gradient and no
        // flow towards it.
        double h = H;
        if (s.present[n]) {
            const double zn = g.elevation[nr][nc];
            const double Hn = g.level[nr][nc];
            if (IsLevelRiverCell(g, nr, nc)) {
                // Towards a river the head is the water above the cell's own terrain, whatever the
                // river's level.
                h = z;
            } else if (H < zn) {
                // When this level lies below the neighbour's terrain, only the neighbour's water
                // depth acts as head: with H = 9 m, terrain at 10 m and a level of 10.1 m there, h
                // is 9.1 m.
                h = H + (Hn - zn);
            } else {
                // A neighbour's level below this terrain counts as the terrain, so it cannot draw
                // more than the water standing here.
                h = std::max(z, Hn);
            }
        }
        s.neighbour[n] = h;
    }
    const double across = s.dx / s.dy;
    const double along = s.dy / s.dx;
    // In the first row the south face supplies the weight of the missing north one, and in the
    // first column the east face that of the west. Their level is H, so they add to D without
    // causing flow.
    s.coefficient[0] = north ? across * s.faces[0] : s.faces[2];
    s.coefficient[1] = along * s.faces[1];
    s.coefficient[2] = across * s.faces[2];
    s.coefficient[3] = west ? along * s.faces[3] : s.faces[1];
    for (int n = 0; n < 4; ++n) {
        s.D += s.coefficient[n];
        s.weighted += s.coefficient[n] * s.neighbour[n];
    }
    return s;
}

// Weighs the old level against the exchange with the neighbours; short steps and large cells give
// a large weight and a slow change. D must not be 0, which is why MakeLevelSweepCell tests flows
// first.
double LevelWeight(const LevelStencil& s, double dt) noexcept { return s.dx * s.dy / (s.D * dt); }

double NewLevel(const LevelStencil& s, double levelOld, double alpha, double terrain) noexcept
{
    // A weight of -1 would make the divisor below 0, so the level falls back to the terrain.
    if (alpha == -1.0) return terrain;
    const double sum = s.neighbour[0] + s.neighbour[1] + s.neighbour[2] + s.neighbour[3];
    return (alpha * levelOld + kLevelNeighbourWeight * sum) / (alpha + 1.0);
}

// Prepares the parts of NewLevel that do not change during a sweep, the weighted old level and the
// divisor, together with the kind of the cell and its faces. Cells of others and cells without an
// open face are skipped.
LevelSweepCell MakeLevelSweepCell(const LevelGrids& g, int r, int c, bool own, double levelOld, double dt) noexcept
{
    LevelSweepCell cell;
    LevelSweepKind kind = LevelSweepKind::kSkip;
    if (!own) {
        kind = LevelSweepKind::kSkip;
    } else if (!IsLevelLandCell(g, r, c)) {
        kind = IsLevelRiverCell(g, r, c) ? LevelSweepKind::kRiver : LevelSweepKind::kSkip;
    } else {
        const LevelStencil s = MakeLevelStencil(g, r, c);
        if (s.flows) {
            const double alpha = LevelWeight(s, dt);
            kind = alpha == -1.0 ? LevelSweepKind::kTerrain : LevelSweepKind::kLand;
            cell.weightedOld = alpha * levelOld;
            cell.divisor = alpha + 1.0;
            for (int n = 0; n < 4; ++n) {
                const int nr = r + kRowStep[kFaceDirection[n]];
                const int nc = c + kColumnStep[kFaceDirection[n]];
                LevelFace face = LevelFace::kAbsent;
                if (s.present[n]) face = IsLevelRiverCell(g, nr, nc) ? LevelFace::kRiver : LevelFace::kLand;
                // The kind takes the lowest two bits and each face two more, at shifts 2, 4, 6 and
                // 8 in the order of kFaceDirection. Whatever unpacks the code must use the same
                // layout.
                cell.code = static_cast<std::uint16_t>(cell.code | static_cast<unsigned>(face) << (2 + 2 * n));
            }
        }
    }
    cell.code = static_cast<std::uint16_t>(cell.code | static_cast<unsigned>(kind));
    return cell;
}

void LandFaceFlows(const LevelGrids& g, int r, int c, double* fluxes, double* velocity) noexcept
{
    for (int d = 0; d <= 8; ++d) fluxes[d] = velocity[d] = 0.0;
    const LevelStencil s = MakeLevelStencil(g, r, c);
    if (!s.flows) return;
    const double H = s.level;
    const double z = g.elevation[r][c];
    const double depth = H - z;
    const double widths[4] = {s.dx, s.dy, s.dx, s.dy};
    // Signs follow the axes and not the cell: flow to the south or east is positive at every face.
    // Water entering from the north and leaving to the south is therefore positive in both slots.
    fluxes[1] = s.coefficient[0] * s.dx * (s.neighbour[0] - H) / s.dy;
    fluxes[3] = s.coefficient[1] * s.dy * (H - s.neighbour[1]) / s.dx;
    fluxes[5] = s.coefficient[2] * s.dx * (H - s.neighbour[2]) / s.dy;
    fluxes[7] = s.coefficient[3] * s.dy * (s.neighbour[3] - H) / s.dx;
    for (int n = 0; n < 4; ++n) {
        const int d = kFaceDirection[n];
        if (s.coefficient[n] == 0.0 || !s.present[n]) continue;
        const int nr = r + kRowStep[d];
        const int nc = c + kColumnStep[d];
        const double Hn = g.level[nr][nc];
        // A river, or a neighbour whose level is below this terrain, brings no depth to the face,
        // so a depth of 0.2 m here gives a mean of 0.1 m.
        const double theirs = IsLevelRiverCell(g, nr, nc) || Hn < z ? 0.0 : Hn - g.elevation[nr][nc];
        const double mean = 0.5 * (depth + theirs);
        // Dividing by a nearly dry face would produce huge velocities, so its velocity stays 0
        // while its flux is kept.
        if (std::fabs(mean) <= kSmallestFaceDepth) continue;
        velocity[d] = fluxes[d] / (mean * widths[n]);
    }
    const auto plane = [](const double* v) {
        // Opposite faces are averaged, then the two axes combined: 3 north to south and 4 east to
        // west give 5.
        const double ns = 0.5 * (std::fabs(v[1]) + std::fabs(v[5]));
        const double ew = 0.5 * (std::fabs(v[3]) + std::fabs(v[7]));
        return std::sqrt(ns * ns + ew * ew);
    };
    fluxes[0] = plane(fluxes);
    velocity[0] = plane(velocity);
}

// A river cell computes no gradients but copies the flux and velocity its four neighbours hold for
// the shared face, so both sides agree. The neighbours' LandFaceFlows must have run before. The
// signs remain those of the axes.
void RiverFaceFlows(const LevelGrids& g, const double* const* const* fluxes, const double* const* const* velocities,
                    bool sameZoneOnly, int r, int c, double* cellFluxes, double* cellVelocity) noexcept
{
    for (int d = 0; d <= 8; ++d) cellFluxes[d] = cellVelocity[d] = 0.0;
    for (int d : kFaceDirection) {
        const int nr = r + kRowStep[d];
        const int nc = c + kColumnStep[d];
        if (!InsideLevels(g, nr, nc) || g.zone[nr][nc] == g.nodata) continue;
        if (sameZoneOnly && g.zone[nr][nc] != g.zone[r][c]) continue;
        const double f = fluxes[nr][nc][Opposite(d)];
        const double v = velocities[nr][nc][Opposite(d)];
        if (f == g.nodata || v == g.nodata) continue;
        cellFluxes[d] = f;
        cellVelocity[d] = v;
    }
    const auto plane = [](const double* v) {
        // Opposite faces are added here, not averaged as for land: 1 from the north and 2 from the
        // south count as 3.
        const double ns = std::fabs(v[1]) + std::fabs(v[5]);
        const double ew = std::fabs(v[3]) + std::fabs(v[7]);
        return std::sqrt(ns * ns + ew * ew);
    };
    cellFluxes[0] = plane(cellFluxes);
    cellVelocity[0] = plane(cellVelocity);
}

}  // namespace surfrout
