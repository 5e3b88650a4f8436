/*
 * Supplies the pieces around one internal step of a soil column: which cells are computed, how
 * many steps they take, the iteration for the water contents, and the exchange with groundwater,
 * pond and macropores, plus integrals over the profile. Layers count from 1 at the top to n at the
 * bottom, and rates become changes of content through dt / dz. The functions hold no state of
 * their own; they return small results and change the caller's arrays in place. The order matters
 * for baseflow: DrawBaseflow assigns a layer's draw while DrawBelowFieldCapacity adds to it, so
 * the latter has to run second.
 */
#include "unsatzone/column_step_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "unsatzone/river_exchange_kernels.h"

namespace unsatkernels {

namespace {
// From this iteration on the tolerance is widened.
constexpr int kWidenAtIteration = 21;
constexpr double kWidenFactor = 5.0;
}  // namespace

// The first matching test wins. An exchange row gets past both the other-process and the
// river-link exclusion, and a cell that is both an HRU copy and fully glacierized is treated as a
// copy.
CellRole SelectCell(const CellSelectionInput& in) noexcept
{
    if (in.zoneNodata) return CellRole::kPassedOver;
    if (in.otherProcess && !in.exchangeRow) return CellRole::kPassedOver;
    if (in.riverLinkCell && !in.exchangeRow && in.interaction >= 2) return CellRole::kPassedOver;
    if (in.hruSwitch && in.hruMasterNodata) return CellRole::kHruCopy;
    if (in.glacierized >= 1.0) return CellRole::kGlacierized;
    return CellRole::kComputed;
}

double GlacierFraction(const double* glacierValue) noexcept
{
    if (glacierValue == nullptr) return 0.0;
    // A negative marker value ends up as no glacier.
    return std::clamp(*glacierValue, 0.0, 1.0);
}

double SubIntervalSeconds(int moduleStepMinutes, int subIntervals) noexcept
{
    // The cast keeps the division fractional: 10 minutes in 4 parts are 150 s, where integer
    // division would give 120 s.
    return static_cast<double>(moduleStepMinutes) / subIntervals * 60.0;
}

// Limits the step to the shortest time water needs to cross a layer, dz / (krel * ksat), over the
// layers down to the groundwater level. With dtSub = 3600 s, dz = 0.1 m and a conductivity of 1e-4
// m/s the limit is 1000 s, and 3.6 rounds up to 4 steps. minStep bounds the count from above.
int DynamicStepCount(const StepCountInput& in, double dtSub, double minStep) noexcept
{
    double t = dtSub;
    int k = in.snow != nullptr ? std::max(in.top, 1 - in.m) : std::max(in.top, 1);
    // The test comes last, so the starting layer is examined even when the groundwater level lies
    // at or above it.
    do {
        // A snow layer takes its snow type's tables at level m + k.
        const bool snowLayer = k < 1;
        const SoilTableEntry& entry = snowLayer ? *in.snow : *in.soil;
        const int level = snowLayer ? k + in.m : k;
        double krel = 1.0;
        // With water input krel stays 1, so the full saturated conductivity sets the limit,
        // however dry the layer is.
        if (!in.waterInput) {
            const double w = in.liquid != nullptr ? std::max(0.5, in.liquid[k]) : 1.0;
            krel = snowLayer ? entry.KrelFromTheta(level, in.theta[k], w, -1.0, -1.0)
                             : entry.KrelFromTheta(level, in.theta[k], w, in.thetaRes[k], in.thetaSat[k]);
        }
        const double ksat = entry.GetKsat()[static_cast<size_t>(level)];
        // A layer that conducts nothing sets no limit, and the test also avoids a division by
        // zero.
        if (krel > 0.0 && ksat > 0.0) t = std::min(t, in.dz[k] / (krel * ksat));
        ++k;
    } while (k < in.groundwaterLevel && k <= in.n);
    const double step = std::max(minStep, t);
    return static_cast<int>(std::ceil(dtSub / step));
}

// Keeps the heat steps a whole multiple of the water steps. With 4 water steps, 3 heat steps
// become 4, 7 raise both to 7, and 9 become 12 at a ratio of 3. waterSteps must be at least 1.
StepPlan CoupleHeatSteps(int waterSteps, int heatSteps) noexcept
{
    StepPlan plan;
    const int S = waterSteps;
    const int h = heatSteps;
    if (h <= S) {
        plan.waterSteps = S;
        plan.heatSteps = S;
        plan.ratio = 1;
    } else if (h <= 2 * S) {
        plan.waterSteps = h;
        plan.heatSteps = h;
        plan.ratio = 1;
    } else {
        plan.waterSteps = S;
        // Integer division plus one goes beyond an exact multiple too: 12 heat steps on 4 water
        // steps become 16.
        plan.heatSteps = (h / S + 1) * S;
        plan.ratio = plan.heatSteps / S;
    }
    return plan;
}

IterationOutcome IterateStep(const SoilColumnView& col, double* balanceResult, const ColumnCell& cell, double qIn,
                             double dt,
                             const IterationControl& control, ColumnWorkspace& ws, double& drainage,
                             RiverAccumulators& river, int& relaxationCounter) noexcept
{
    IterationOutcome out;
    SoilColumnView balance = col;
    // Only the content array is redirected; all other arrays are shared with col. The water
    // balance thus works on balanceResult while the suctions are still taken from col's own
    // contents.
    balance.theta = balanceResult;
    double tolerance = control.maxError;
    int i = 0;
    double err = 0.0;
    // The saturated conductivities and the limit of the top inflow stay
    // through the iteration: filled once.
    double qInLimited = qIn;
    FillSaturatedConductivities(col, cell, qInLimited, ws);
    do {
        // Gets the number of finished passes, 0 at first, while UpdateSaturation below sees the
        // count already raised.
        out.meanSuction = CalcSuctionAndHeads(col, cell, i);
        if (cell.river != nullptr) {
            // Repeated in every pass, after the heads of that pass are known; the layer index is
            // held within the column.
            RiverReinfiltration(*cell.river, col, std::min(cell.groundwaterLayer, col.n), cell.groundwaterDistance, dt,
                                river);
        }
        CalcConductivitiesAndFluxes(col, cell, qInLimited, dt, ws, drainage, true);
        const BalanceResult balanced = LayerWaterBalance(balance, cell, control.passLimit, dt, river);
        ++i;
        // Set once from the original limit, so it does not compound: a maxError of 0.001 becomes
        // 0.005 and stays there.
        if (i == kWidenAtIteration) tolerance = kWidenFactor * control.maxError;
        // When the layer balance did not succeed, null is passed so that its contents are not
        // used.
        err = UpdateSaturation(col, cell, i, dt, relaxationCounter, balanced.balanced ? balanceResult : nullptr);
    } while (err > tolerance && static_cast<double>(i) < control.maxIterations);
    // The loop may also end at maxIterations, so the error can still exceed the tolerance.
    out.iterations = i;
    out.error = err;
    return out;
}

std::size_t FormatIterationNote(char* buf, std::size_t size, int day, int month, int hour, int row, int column,
                                int iterations, double error) noexcept
{
    const int written = std::snprintf(buf, size, "%2d.%2d., %2d h r=%3d, c=%3d : ziter=%3d, max_err = %lg \n", day,
                                      month, hour, row, column, iterations, error);
    // snprintf returns the length the full text would have had, so a cut note is reported as size
    // - 1 characters. The test for size 0 keeps that subtraction from wrapping around.
    if (written < 0 || size == 0) return 0;
    return std::min(static_cast<std::size_t>(written), size - 1);
}

double BaseflowFactor(double distance, double inverseRecession) noexcept
{
    // An infinite factor turns the exponential into a step; without this branch a distance of 0
    // would yield NaN.
    if (std::isinf(inverseRecession)) return distance < 0.0 ? 0.0 : 1.0;
    return std::exp(distance * inverseRecession);
}

// Takes a negative Q, water entering the column, and fills free pore space from the bottom upward.
// If a layer can hold 1e-4 m/s over the step and Q is -1.5e-4, it is filled and -5e-5 passes to
// the layer above. A positive Q comes back unchanged as remaining.
BaseflowResult PushBaseflow(const BaseflowColumn& col, double Q, double thetaInTableLayer) noexcept
{
    BaseflowResult r;
    r.thetaInTableLayer = thetaInTableLayer;
    int k = col.n;
    while (k >= 1 && col.theta[k] > kSaturatedShare * col.thetaSat[k]) --k;
    while (k >= 1 && Q < 0.0) {
        const double c = (col.thetaSat[k] - col.theta[k]) * col.dz[k] / col.dt;
        if (c <= -Q) {
            col.theta[k] = col.thetaSat[k];
            // Records only what stays in this layer, not the water passing through to the layers
            // above.
            col.inflowBelow[k] = c;
            Q += c;
            r.thetaInTableLayer = col.theta[k];
            --k;
        } else {
            col.inflowBelow[k] = -Q;
            col.theta[k] += -Q * col.dt / col.dz[k];
            r.thetaInTableLayer = col.theta[k];
            Q = 0.0;
        }
    }
    if (Q < 0.0) {
        // The column is full: the rest leaves through its top and is booked at index 0, so none of
        // it is reported as remaining.
        col.inflowBelow[0] = -Q;
        Q = 0.0;
    }
    r.remaining = Q;
    return r;
}

// Takes a positive Q from the table layer downward, each layer giving no more than its water above
// field capacity. With a content of 0.35, field capacity 0.30, dz = 0.1 m and dt = 100 s a layer
// yields 5e-5 m/s; of Q = 8e-5 the next layer is asked for 3e-5. The table level sinks with every
// layer used up.
BaseflowResult DrawBaseflow(const BaseflowColumn& col, double Q, int g, double thetaInTableLayer) noexcept
{
    BaseflowResult r;
    r.thetaInTableLayer = thetaInTableLayer;
    int j = std::max(g, 1);
    int level = j;
    while (Q > 0.0 && j <= col.n) {
        const double fc = col.fieldCapacity[j];
        if (col.theta[j] <= fc) {
            if (j < col.n) r.thetaInTableLayer = col.theta[j + 1];
            ++j;
            ++level;
            continue;
        }
        const double give = Q * col.dt / col.dz[j];
        if (col.theta[j] - give < fc) {
            const double rate = (col.theta[j] - fc) * col.dz[j] / col.dt;
            col.theta[j] = fc;
            col.draw[j] = rate;
            Q -= rate;
            if (j < col.n) r.thetaInTableLayer = col.theta[j + 1];
            ++j;
            ++level;
        } else {
            col.theta[j] -= give;
            col.draw[j] = Q;
            Q = 0.0;
        }
    }
    r.remaining = Q;
    // The level runs to n + 1 when every layer is used up, hence the cap.
    r.groundwaterLevel = std::min(level, col.n);
    return r;
}

// Draws on the water down to the residual content, first from the table layer to the bottom, then
// from the layer above the table upward. Returns the rate that could not be met, and 0 for a
// negative Q.
double DrawBelowFieldCapacity(const BaseflowColumn& col, double Q, int g, const double* thetaRes) noexcept
{
    const auto draw = [&](int j) {
        const double rate = std::min(Q, std::max(0.0, col.theta[j] - thetaRes[j]) * col.dz[j] / col.dt);
        col.theta[j] -= rate * col.dt / col.dz[j];
        col.draw[j] += rate;
        Q -= rate;
    };
    for (int j = std::max(g, 1); j <= col.n && Q > 0.0; ++j) draw(j);
    // For a table below the column the first loop does nothing and this one starts at the bottom
    // layer: n = 5 and g = 7 start at 5.
    for (int j = std::min(g, col.n + 1) - 1; j >= 1 && Q > 0.0; --j) draw(j);
    return std::max(Q, 0.0);
}

// Places the table inside layer g by how far its content G lies between field capacity and
// saturation. With z[g] = 98 m, dz = 0.4 m, field capacity 0.3, saturation 0.4 and G = 0.35 the
// height is 98.2 m. A fractional groundwaterLevel sets G to field capacity, which gives z[g].
TableResult TableHeight(const TableInput& in) noexcept
{
    TableResult r;
    const int g = in.g;
    const double fc = in.fieldCapacity;
    double G = in.G;
    if (in.groundwaterLevel != std::floor(in.groundwaterLevel)) {
        G = fc;
    } else if (in.outflow > 0.0) {
        G = std::max(G - in.outflow * in.dt / in.dz[g], fc);
    }
    r.G = G;
    if (g == 1 && in.theta[1] > kSaturatedShare * in.thetaSat[1]) {
        r.height = std::max(in.z[0], in.z[1]);
        return r;
    }
    double h;
    // A layer this close to saturation counts as full. The margin also keeps the divisor below
    // above zero whenever G exceeds field capacity.
    if (in.thetaSat[g] - G > 0.0001) {
        h = G > fc ? in.z[g] + (G - fc) * in.dz[g] / (in.thetaSat[g] - fc) : in.z[g];
    } else {
        h = in.z[g - 1];
    }
    h = std::max(h, in.z[g]);
    if (g > 1) h = std::min(h, in.z[g - 1]);
    r.height = h;
    return r;
}

int RaisedTableLayer(int g, int n, const double* theta, const double* thetaSat) noexcept
{
    const auto saturated = [&](int k) { return theta[k] > kSaturatedShare * thetaSat[k]; };
    if (g < 1 || g > n || !saturated(g)) return g;
    int top = g;  // the highest layer of the saturated run from the table layer up
    while (top > 1 && saturated(top - 1)) --top;
    return top;
}

bool HoldsSaturatedZone(int g, int n, double theta, double fieldCapacity) noexcept
{
    return g < n || theta > fieldCapacity;
}

// A negative q0 enters the soil and lowers the excess; any other q0 leaves infiltration at 0 and
// does not add to the excess. Without a pond, w = 2e-6, q0 = -5e-7, rx = 0 and D = 3600 s give
// 0.0018 m of infiltration and 0.0054 m of excess. D must be positive.
SurfaceSplit SplitSurfaceWater(const SurfaceInput& in) noexcept
{
    SurfaceSplit s;
    const double pondShare = in.ponding ? in.pond - in.macropore : 0.0;
    if (in.q0 < 0.0) {
        s.excess = std::max(0.0, (in.w + in.q0 + in.rx) * in.D - pondShare);
        s.infiltration = -in.q0 * in.D;
    } else {
        s.excess = std::max(0.0, (in.w + in.rx) * in.D - pondShare);
        s.infiltration = 0.0;
    }
    s.directRate = s.excess / in.D + in.p0;
    return s;
}

PondResult PondAfterStep(double pond, double maxPond, double macropore, double p0, double qIn, double qTop,
                         double arrived, double D) noexcept
{
    PondResult r;
    if (pond > maxPond) {
        // The soil took its infiltration from the pond and gave its
        // exfiltration to it in this step as well: only what is left of
        // both spills over.
        const double left = pond + arrived - macropore + (p0 + qTop) * D;
        // With 0.0112 m left and a maxPond of 0.01 m, 0.0012 m spill over, spread as a rate over
        // D.
        r.pond = std::min(left, maxPond);
        r.directRate = (left - r.pond) / D;
        r.overflow = true;
        r.spilledFrom = left;
    } else {
        // The old depth is not part of this sum; the new one follows from the rates and the
        // arrived water alone.
        r.pond = (p0 + qIn + qTop) * D + arrived;
        r.directRate = 0.0;
    }
    return r;
}

// ------------------------------------------------------------ macropores

double MacroporeInfiltration(double& P, const SoilTableEntry& soil, const double* dz, int n, double* capacity,
                             const double* thetaSat, double s, double* theta, double* inflow) noexcept
{
    // Cleared before the early return, so a call without macropore flow leaves no values of an
    // earlier step.
    for (int k = 1; k <= n; ++k) {
        capacity[k] = 0.0;
        inflow[k] = 0.0;
    }
    if (!(P > soil.PMacroThresh)) return 0.0;
    int last = 0;  // N: the deepest macropore layer
    if (soil.MacroDepth - dz[1] / 2.0 > 0.0) {
        double top = 0.0;
        for (int k = 1; k <= n; ++k) {
            const double centre = top + dz[k] / 2.0;
            if (!(centre < soil.MacroDepth)) break;
            // The capacity changes with the depth of the layer's centre: a CapacityRedu of 0.5
            // halves it for each metre.
            capacity[k] = soil.MacroCapacity * std::pow(soil.CapacityRedu, centre);
            last = k;
            top += dz[k];
        }
    }
    double f = std::min(soil.MacroCapacity, P - soil.PMacroThresh);  // [m/s]
    double total = 0.0;  // [mm]
    if (f > 0.0) {
        // Fills from the deepest macropore layer upward; what a layer cannot take is offered to
        // the next one above.
        for (int j = last; j >= 1; --j) {
            const double F = (thetaSat[j] - theta[j]) * dz[j] * 1000.0;  // [mm] free volume
            if (F <= 0.0) continue;
            // With f * s = 36 mm, a free volume of 20 mm and a layer capacity of 30 mm, the layer
            // fills and 16 mm go on. When this test fails and f is within the capacity, the free
            // volume is large enough for all of f, so the next branch cannot overfill the layer.
            if (f * s > F && F < capacity[j] * s) {
                theta[j] = thetaSat[j];
                inflow[j] = F / s;
                f -= F / s;
                total += F;
            } else if (f <= capacity[j]) {
                theta[j] += f * s / (1000.0 * dz[j]);
                inflow[j] = f;
                total += f * s;
                break;
            } else {
                theta[j] += capacity[j] * s / (1000.0 * dz[j]);
                inflow[j] = capacity[j];
                total += capacity[j] * s;
                f -= capacity[j];
            }
        }
    }
    // Water that found no room stays in P for the surface.
    P -= total / s;
    return total;
}

// ------------------------------------------------------------ drainable pore volume

double DrainablePoreVolume(const SoilTableEntry& soil, int g, int n, const double* thetaSat,
                           const double* dz) noexcept
{
    double sum = 0.0;
    // The bottom layer is left out, so a table in layer n gives 0.
    for (int k = std::max(g, 1); k <= n - 1; ++k) {
        sum += (thetaSat[k] - soil.ThetaFromPsi(k, kFieldCapacitySuction, -1.0, -1.0)) * dz[k] * 1000.0;
    }
    return sum;
}

// ------------------------------------------------------------ profile integral

double IntegrateProfile(const double* dz, int n, const double* v, const double* thetaSat, int mode, double d1,
                        double d2, double nodata) noexcept
{
    constexpr double kThin = 1e-8;      // [m]
    constexpr double kWholeProfile = 9999.0;
    if (d2 <= 0.0 || d1 < -0.0001) return nodata;
    double total = 0.0;
    for (int k = 1; k <= n; ++k) total += dz[k];
    const double D = total - kThin;
    // The whole profile is integrated to its very bottom: the bottom layer's
    // water changes too (the table reaches it), and a sliver left out would
    // show in the water balance of the profile.
    const double bottom = d2 == kWholeProfile ? total : (d2 <= D ? d2 : D);
    // An interval without thickness gives 1.0 in both modes, which is not a water depth.
    if (bottom - d1 <= kThin) return 1.0;
    double sum = 0.0;
    double top = 0.0;  // [m] depth of the layer's top
    for (int k = 1; k <= n && top < bottom; ++k) {
        const double lower = top + dz[k];
        double from = std::max(top, d1);
        if (std::fabs(from - lower) < kThin) from = lower;
        const double to = std::min(lower, bottom);
        const double part = to - from;
        // Mode 1 sums water depth, any other mode the saturation weighted by thickness. Layers of
        // 0.1 and 0.2 m with contents 0.2 and 0.3 give 0.08 m over the whole profile; with a
        // saturated content of 0.4 the mean saturation is 0.2 / 0.3 = 0.67.
        if (part > kThin) sum += mode == 1 ? v[k] * part : v[k] / thetaSat[k] * part;
        top = lower;
    }
    return mode == 1 ? sum : sum / (bottom - d1);
}

// Does in one pass what three calls of IntegrateProfile from depth 0 would do: the root zone in
// both modes and the whole profile in mode 1. Limits, thresholds and special returns must match
// there, so a change to one belongs in the other.
ProfileIntegrals IntegrateRootZoneAndProfile(const double* dz, int n, const double* theta, const double* thetaSat,
                                             double rootDepth, double nodata) noexcept
{
    // IntegrateProfile's limits, with d1 = 0.
    constexpr double kThin = 1e-8;  // [m]
    constexpr double kWholeProfile = 9999.0;
    double total = 0.0;
    for (int k = 1; k <= n; ++k) total += dz[k];
    const double D = total - kThin;
    ProfileIntegrals out;
    const double rootBottom = rootDepth == kWholeProfile ? total : (rootDepth <= D ? rootDepth : D);
    const bool rootSummed = !(rootDepth <= 0.0) && !(rootBottom - 0.0 <= kThin);
    const bool profileSummed = !(total - 0.0 <= kThin);
    if (rootDepth <= 0.0) {
        out.rootWater = nodata;
        out.rootSaturation = nodata;
    } else if (!rootSummed) {
        out.rootWater = 1.0;
        out.rootSaturation = 1.0;
    }
    if (!profileSummed) out.profileWater = 1.0;
    bool rootOpen = rootSummed;
    bool profileOpen = profileSummed;
    double water = 0.0;       // root zone, mode 1
    double saturation = 0.0;  // root zone, mode 2
    double profile = 0.0;     // whole profile, mode 1
    double top = 0.0;         // [m] depth of the layer's top
    // Each sum stops where its own loop would: at the first layer whose top
    // reaches its bottom.
    for (int k = 1; k <= n; ++k) {
        // A closed sum stays closed, since the layer tops only get deeper; the loop can end once
        // both are closed.
        rootOpen = rootOpen && top < rootBottom;
        profileOpen = profileOpen && top < total;
        if (!rootOpen && !profileOpen) break;
        const double lower = top + dz[k];
        double from = std::max(top, 0.0);
        if (std::fabs(from - lower) < kThin) from = lower;
        if (rootOpen) {
            const double part = std::min(lower, rootBottom) - from;
            if (part > kThin) {
                water += theta[k] * part;
                saturation += theta[k] / thetaSat[k] * part;
            }
        }
        if (profileOpen) {
            const double part = std::min(lower, total) - from;
            if (part > kThin) profile += theta[k] * part;
        }
        top = lower;
    }
    if (rootSummed) {
        out.rootWater = water;
        out.rootSaturation = saturation / (rootBottom - 0.0);
    }
    if (profileSummed) out.profileWater = profile;
    return out;
}

}  // namespace unsatkernels
