#include "unsatzone/tracer_kernels.h"

#include <algorithm>
#include <cmath>

namespace uztracer {

double DecayFactor(double stepMinutes, double halfTimeDays) noexcept
{
    return std::exp(-(stepMinutes / 1440.0) / (halfTimeDays * kHalfTimeToEFolding));
}

int DeepestTransportLayer(const TracerColumn& col) noexcept
{
    const int L = col.L;
    if (col.g + 1 >= L) return L;
    int i = col.g + 1;
    while (i < L && col.inflowBelow[i + 1] > 0.0) ++i;
    while (i < L && (col.riverIn[i + 1] > 0.0 || col.riverOut[i + 1] > 0.0)) ++i;
    return i;
}

void MixingRatios(const TracerColumn& col, int n, double* phi) noexcept
{
    for (int k = 1; k <= n; ++k) {
        const double M = col.thetaOld[k] > 0.0 ? col.thetaOld[k] * col.dz[k] / col.dt : 0.0;
        const double O = col.interflow[k] + col.baseflow[k] - col.q[k] + col.riverOut[k];
        phi[k] = M > 0.0 && M < O ? M / O : 1.0;
    }
}

namespace {

// The concentrations that meet in layer i in a step: its own at the start
// and those of the water that enters it (from above, from below, from the
// aquifer, from the river). What the layer holds at the end lies among them.
struct MixRange {
    double low = 0.0;
    double high = 0.0;
    void Add(double c)
    {
        low = std::min(low, c);
        high = std::max(high, c);
    }
    // Within rounding: a formula that conserves keeps its value to the bit.
    bool Holds(double c) const
    {
        const double slack = 1e-9 * std::max(std::abs(low), std::abs(high));
        return c >= low - slack && c <= high + slack;
    }
    double Clamp(double c) const { return std::clamp(c, low, high); }
};

MixRange InflowRange(const TracerColumn& col, int i, const double* c0, double aWater, double a, double m,
                     const TracerCellValues& t) noexcept
{
    MixRange range{c0[i], c0[i]};
    if (aWater > 0.0) range.Add(a / aWater);
    if (m < 0.0 && i < col.L) range.Add(c0[i + 1]);
    if (col.groundwaterModel && col.inflowBelow[i] > 0.0) range.Add(t.groundwater);
    if (col.riverIn[i] > 0.0) range.Add(t.riverValue);
    return range;
}

// [-] Layer k's content before the step's base flow left it and the water
// from below entered it (both before the step's start contents): the water
// whose value the layer's start value is.
double StartContent(const TracerColumn& col, int k) noexcept
{
    return col.thetaOld[k] + (col.baseflow[k] - col.inflowBelow[k]) * col.dt / col.dz[k];
}

// The share of the column's base flow that is not pumped for irrigation.
double KeptBaseflow(const TracerColumn& col) noexcept
{
    if (!(col.pumped > 0.0)) return 1.0;
    double drawn = 0.0;
    for (int k = 1; k <= col.L; ++k) drawn += col.baseflow[k];
    return drawn > 0.0 ? std::max(0.0, 1.0 - col.pumped / drawn) : 1.0;
}

// An evaporating tracer: concentrations.
void TransportConcentration(const TracerColumn& col, int n, const double* phi, double keep, TracerCellValues& t,
                            int index, const FpeCheck& fpe) noexcept
{
    const double D = col.D;
    const double* q = col.q;
    double* c = t.v;
    const double* c0 = t.start;
    double qi = 0.0;
    double a = q[0] < 0.0 ? -q[0] * c0[0] * D : -q[0] * c0[1] * D;
    double aWater = -q[0] * D;  // [mm] the water a carries, negative upward
    double m = 0.0;
    for (int i = 1; i <= n; ++i) {
        const bool whole = phi[i] > kWholeOutflow;
        const double above = c[i - 1];
        // The share phi of an outflow leaves at the layer's start value, the
        // rest at the value of the water that came from above.
        const auto outflow = [&](double X) {
            const double own = phi[i] * X;
            return whole ? X * c0[i] * D : own * c0[i] * D + (X - own) * above * D;
        };
        if (q[i] > 0.0) {
            m = i == col.L ? 0.0 : -q[i] * c0[i + 1] * D;
        } else if (i < col.L) {
            m = outflow(-q[i]);
        } else {
            // The lowest layer passes on what entered it when water leaves
            // the column's bottom; a closed bottom keeps it.
            m = q[i] < 0.0 ? a : 0.0;
            t.bottomOut += m;
        }
        const double fI = outflow(col.interflow[i]);
        double fB = outflow(col.baseflow[i] * keep);
        if (col.groundwaterModel) fB -= D * t.groundwater * col.inflowBelow[i];
        const double fR = outflow(col.riverOut[i]);
        const double fr = col.riverIn[i] > 0.0 ? col.riverIn[i] * t.riverValue * D : 0.0;
        // Over an active aquifer the base flow goes into it and the inflow
        // from below comes out of it: fB is their tracer net.
        if (col.groundwaterModel) t.aquiferTracer += fB;
        qi += fI / D;
        const double water = 1000.0 * col.dz[i];
        // The base flow has left the layer and the water from below entered
        // it before the step's start contents: its water before them holds
        // the layer's value, then each is booked once, with its own value.
        const double before = StartContent(col, i) * water;
        const double mass = before * c0[i] + a - m - fI - fB - fR + fr;
        c[i] = col.theta[i] > 0.0 ? mass / (water * col.theta[i]) : 0.0;
        // At the table over an active aquifer the solver's water of the
        // layer may differ from what these fluxes move (the table's
        // moves): then the formula above
        // makes a concentration outside the range of what mixes in the
        // layer. The water the table took leaves at the layer's mass over
        // the water the fluxes leave in it, the water it gave comes at the
        // aquifer's value; either way the aquifer books the difference, so
        // that the tracer is conserved.
        const MixRange range = InflowRange(col, i, c0, aWater, a, m, t);
        if (col.groundwaterModel && i >= col.g - 1 && col.theta[i] > 0.0 && !range.Holds(c[i])) {
            const double mWater = q[i] > 0.0 ? (i == col.L ? 0.0 : -q[i] * D) : (q[i] < 0.0 ? -q[i] * D : 0.0);
            const double moved = before + aWater - mWater +
                                 D * (col.inflowBelow[i] + col.riverIn[i] - col.interflow[i] - col.baseflow[i] -
                                      col.riverOut[i]);
            const double held = water * col.theta[i];
            double mixed = c[i];
            if (moved > 0.0) mixed = held > moved ? (mass + t.groundwater * (held - moved)) / held : mass / moved;
            c[i] = range.Clamp(mixed);
            t.aquiferTracer += mass - c[i] * held;
        }
        t.interflowOut += fI;
        t.baseflowOut += fB;
        t.riverOutflow += fR;
        t.riverInflow += fr;
        fpe(i, index, a, m, fI, fB, fR);
        a = m;
        aWater = q[i] > 0.0 ? (i == col.L ? 0.0 : -q[i] * D) : -q[i] * D;
    }
    // What crossed the lower boundary of the deepest transported layer
    // belongs to the layer below it, which the mixing then takes in.
    if (n < col.L && col.theta[n + 1] > 0.0) c[n + 1] += m / (1000.0 * col.dz[n + 1] * col.theta[n + 1]);
    t.interflowValue = col.ri > 0.0 ? qi / col.ri : 0.0;
}

// A non-evaporating tracer: amounts, each flux capped at max_conc times its
// water.
void TransportAmount(const TracerColumn& col, int n, const double* phi, double x, double keep, TracerCellValues& t,
                     int index, const FpeCheck& fpe) noexcept
{
    const double D = col.D;
    const double dt = col.dt;
    const double* q = col.q;
    const double* theta = col.theta;
    const double* thetaOld = col.thetaOld;
    const double* dz = col.dz;
    double* A = t.v;
    const double* A0 = t.start;
    const double surfaceWater = col.rd - q[0];  // [m/s] direct runoff and infiltration of the step
    // The share of layer i's start amount that an outflow F [m/s] takes.
    const auto share = [&](double F, int i) {
        return thetaOld[i] <= kDryLayer ? 0.0 : F * dt / dz[i] * A0[i] / StartContent(col, i);
    };
    // The amount that an outflow F [m/s] of water that passed through from
    // above carries: the surface water's for layer 1 (when the condition on
    // the surface water holds), else that of the layer above, updated.
    // (The share of the layer above is F D over its water in mm, as the
    // evaporating form has it.)
    const auto passed = [&](double F, int i, bool surfaceCondition) {
        if (i == 1) return surfaceCondition ? F * A[0] / surfaceWater : 0.0;
        return theta[i - 1] > 0.0 ? F * D * A[i - 1] / (theta[i - 1] * 1000.0 * dz[i - 1]) : 0.0;
    };
    double a = 0.0;
    if (q[0] < 0.0) {
        a = std::min(surfaceWater > 0.0 ? -q[0] / surfaceWater * A0[0] : 0.0, -x * q[0] * D);
    } else {
        a = -std::min(x * q[0] * D, thetaOld[1] <= kDryLayer ? 0.0 : q[0] * dt / dz[1] * A0[1] / StartContent(col, 1));
    }
    const double a1 = a;
    double qi = 0.0;
    double m = 0.0;
    for (int i = 1; i <= n; ++i) {
        const bool whole = phi[i] > kWholeOutflow;
        const bool aboveWet = thetaOld[i - 1] > kDryLayer;
        if (q[i] > 0.0) {
            m = i == col.L ? 0.0
                           : -std::min(x * q[i] * D, thetaOld[i + 1] <= kDryLayer
                                                         ? 0.0
                                                         : q[i] * dt / dz[i + 1] * A0[i + 1] /
                                                               StartContent(col, i + 1));
        } else if (i < col.L) {
            const double y = -x * q[i] * D;
            if (whole) {
                m = std::min(y, share(-q[i], i));
            } else {
                const double own = phi[i] * q[i];
                m = std::min(y, share(-own, i) + passed(-(q[i] - own), i, surfaceWater > 0.0));
            }
        } else {
            // The lowest layer passes on what entered it when water leaves
            // the column's bottom; a closed bottom keeps it.
            m = q[i] < 0.0 ? a : 0.0;
            t.bottomOut += m;
        }
        const auto outflow = [&](double X, bool surfaceCondition) {
            double lambda = 0.0;
            if (whole) {
                lambda = share(X, i);
            } else {
                const double own = phi[i] * X;
                lambda = share(own, i);
                if (aboveWet) lambda += passed(X - own, i, surfaceCondition);
            }
            return std::min(X * x * D, lambda);
        };
        const double fI = outflow(col.interflow[i], surfaceWater > 0.0);
        double fB = outflow(col.baseflow[i] * keep, surfaceWater > 0.0);
        if (col.groundwaterModel) {
            fB -= D * t.groundwater * col.inflowBelow[i];
            t.aquiferTracer += fB;
        }
        const double fR = outflow(col.riverOut[i], surfaceWater != 0.0);
        const double fr = col.riverIn[i] > 0.0 ? col.riverIn[i] * t.riverValue * D : 0.0;
        qi += fI;
        A[i] += a - m - fI - fB - fR + fr;
        if (i == 1) A[0] -= a1;
        t.interflowOut += fI;
        t.baseflowOut += fB;
        t.riverOutflow += fR;
        t.riverInflow += fr;
        fpe(i, index, a, m, fI, fB, fR);
        a = m;
    }
    if (n < col.L) A[n + 1] += m;
    t.interflowValue += qi;
}

// Layers g..L mix fully. With the groundwater model they are the water of
// its first aquifer layer: they take the tracer that layer's faces moved
// with the base flow and the inflow from below (a share of what the model
// handed, the rest in the sub-interval's last step), and the tracer the
// transported layers gave it; their base flow and inflow from below move
// none of their own. The water pumped for irrigation takes the value the
// fields got out of them (what they hold at most).
void MixBelowTable(const TracerColumn& col, int n, double keep, const TracerRule& spec, TracerCellValues& t) noexcept
{
    const bool evaporating = spec.evaporating;
    const bool aquifer = col.groundwaterModel;
    const int g = std::max(col.g, 1);
    // The aquifer's hand this step [concentration x mm, or the amount].
    double hand = 0.0;
    if (aquifer) {
        hand = col.stepsLeft > 1 ? t.aquiferPending / col.stepsLeft : t.aquiferPending;
        t.aquiferPending -= hand;
        t.aquiferGiven -= hand;
    }
    // For a concentration, the tracer of the base flow of the layers below
    // the transported ones (their water has already left them) [m x value].
    double deepMass = 0.0;
    // For a concentration, the tracer the water that rose into them from
    // below before the step's start contents holds at their value.
    double deepInflowMass = 0.0;
    for (int k = std::max(g, n + 1); k <= col.L; ++k) {
        deepMass += col.baseflow[k] * col.dt * t.v[k];
        deepInflowMass += col.inflowBelow[k] * col.dt * t.v[k];
        if (aquifer || evaporating || !(col.baseflow[k] > 0.0)) continue;
        // Without an aquifer the base flow leaves the column: it takes the
        // layer's share of its start amount, as a transported layer's does.
        const double X = col.baseflow[k] * keep;
        const double share =
            col.thetaOld[k] <= kDryLayer ? 0.0 : X * col.dt / col.dz[k] * t.start[k] / StartContent(col, k);
        const double out = std::min(X * spec.maxConc * col.D, share);
        t.v[k] -= out;
        t.baseflowOut += out;
    }
    // An evaporating tracer's base flow below the transported layers has
    // left with its water (the mixing weighs the layers' new water): out of
    // the column, or it stays in the layers, whose water the aquifer is.
    if (!aquifer && evaporating) t.baseflowOut += 1000.0 * keep * deepMass;
    const double gained = aquifer ? t.aquiferTracer + hand + (evaporating ? 1000.0 * keep * deepMass : 0.0) : 0.0;
    double water = 0.0;
    double* v = t.v;
    if (evaporating) {
        // The water that rose into the layers below the transported ones
        // came with the aquifer's hand (without an aquifer with none, as
        // into a transported layer), not at the layers' value.
        double mass = gained / 1000.0 - deepInflowMass;
        for (int k = g; k <= col.L; ++k) {
            mass += col.theta[k] * v[k] * col.dz[k];
            water += col.theta[k] * col.dz[k];
        }
        if (col.pumped > 0.0) {
            // Below the transported layers the pumped water has left at the
            // layers' own value: put back before it leaves at the fields'.
            mass += (1.0 - keep) * deepMass;
            const double out = std::min(t.pumpValue * col.pumped * col.dt, std::max(mass, 0.0));
            mass -= out;
            t.pumpedOut += 1000.0 * out;
        }
        const double c = water > 0.0 ? mass / water : 0.0;
        for (int k = g; k <= col.L; ++k) v[k] = c;
        if (aquifer) t.groundwater = c;
        return;
    }
    double amount = gained;
    for (int k = g; k <= col.L; ++k) {
        amount += v[k];
        water += col.dz[k] * col.theta[k];
    }
    if (col.pumped > 0.0) {
        const double out = std::min(t.pumpValue * col.pumped * col.D, std::max(amount, 0.0));
        amount -= out;
        t.pumpedOut += out;
    }
    for (int k = g; k <= col.L; ++k) v[k] = water > 0.0 ? col.dz[k] * col.theta[k] * amount / water : 0.0;
    if (aquifer) t.groundwater = water > 0.0 ? amount / water / 1000.0 : 0.0;
}

}  // namespace

int TracerTransport(const TracerColumn& col, const TracerRule* specs, TracerCellValues* tracers, int T, double* phi,
                    const FpeCheck& fpe) noexcept
{
    const int L = col.L;
    for (int t = 0; t < T; ++t) {
        std::copy(tracers[t].v, tracers[t].v + L + 1, tracers[t].start);
        tracers[t].aquiferTracer = 0.0;
    }
    const int n = DeepestTransportLayer(col);
    MixingRatios(col, n, phi);
    const double keep = KeptBaseflow(col);
    for (int t = 0; t < T; ++t) {
        TracerCellValues& values = tracers[t];
        if (specs[t].evaporating) {
            TransportConcentration(col, n, phi, keep, values, t + 1, fpe);
        } else {
            TransportAmount(col, n, phi, specs[t].maxConc, keep, values, t + 1, fpe);
        }
        MixBelowTable(col, n, keep, specs[t], values);
        fpe(L, t + 1, 0.0, 0.0, 0.0, 0.0, 0.0);
    }
    for (int t = 0; t < T; ++t) {
        if (!specs[t].radioactive) continue;
        TracerCellValues& values = tracers[t];
        for (int k = 1; k <= L; ++k) {
            const double lost = values.v[k] - values.v[k] * specs[t].decay;
            values.decayed += specs[t].evaporating ? lost * col.theta[k] * 1000.0 * col.dz[k] : lost;
            values.v[k] *= specs[t].decay;
        }
        // The value handed back to the aquifer is theirs; what the aquifer
        // handed and they have still to take decays with them: taken, as
        // what decays in them.
        if (col.groundwaterModel) values.groundwater *= specs[t].decay;
        const double lost = values.aquiferPending - values.aquiferPending * specs[t].decay;
        values.aquiferPending -= lost;
        values.aquiferGiven -= lost;
        values.decayed += lost;
    }
    return n;
}

// ------------------------------------------------------------ bookkeeping

SurfaceTracerIn SurfaceInput(double& v0, const TracerRule& spec, double cIn, const SurfaceWater& water) noexcept
{
    if (spec.radioactive) v0 *= spec.decay;
    const bool sealingJoins = water.ponding || (water.sealingIsSurfaceStore && !water.sealingRunsOff);
    const SurfaceTracerIn in{cIn * (water.input + water.snowShare),
                             sealingJoins ? water.sealingValue * water.sealing : 0.0};
    if (water.ponding) {
        const double W = water.input + water.snowShare + water.sealing;
        if (spec.evaporating) {
            v0 = water.pond + W == 0.0 ? 0.0 : (v0 * water.pond + in.input + in.sealing) / (water.pond + W);
        } else {
            v0 += in.input + in.sealing;
        }
        return in;
    }
    if (spec.evaporating) {
        // The input's value, or the value of both waters mixed.
        const double W = water.input + water.snowShare + water.sealing;
        v0 = in.sealing == 0.0 || !(W > 0.0) ? cIn : (in.input + in.sealing) / W;
    } else {
        v0 += in.input + in.sealing;
    }
    return in;
}

double DirectRunoffValue(double& v0, const TracerRule& spec, double rd, double D) noexcept
{
    if (spec.evaporating) return v0;
    const double value = std::min(rd * D * spec.maxConc, v0);
    v0 -= value;
    return value;
}

double WithSealingWater(double cQD, const TracerRule& spec, double sigma, double cs, double rd, double D) noexcept
{
    if (spec.evaporating) return WeightedMean(cs, cQD, sigma / D, rd);
    return cQD + sigma * cs;
}

double PondOverflowValue(double& v0, const TracerRule& spec, double pond, double maxPond) noexcept
{
    if (!(pond > maxPond)) return 0.0;
    if (spec.evaporating) return v0;
    const double excess = pond - maxPond;
    const double value = std::min(spec.maxConc * excess, v0 * excess / pond);
    v0 -= value;
    return value;
}

// ------------------------------------------------------------ start values and grids

double StartValue(int k, int g, double soilini, double gwini, bool evaporating, double theta, double dz) noexcept
{
    const double value = g < 2 || k >= g ? gwini : soilini;
    return evaporating ? value : value * theta * 1000.0 * dz;
}

double Concentration(double value, bool evaporating, double theta, double dz) noexcept
{
    if (evaporating) return value;
    const double water = theta * 1000.0 * dz;
    return water > 0.0 ? value / water : 0.0;
}

double TopLayerConcentration(double value, bool evaporating, double theta1, double dz1) noexcept
{
    if (evaporating) return value;
    return theta1 <= kDryTopLayer ? kNoWaterConcentration : value / (theta1 * 1000.0 * dz1);
}

double GroundwaterStartConcentration(double value, bool evaporating, double theta, double dz, double maxConc) noexcept
{
    double c = evaporating ? value : value / (theta * 1000.0 * dz);
    if (maxConc > 0.0) c = std::min(c, maxConc);
    return c;
}

// ------------------------------------------------------------ runoff concentration

double StorageOutflowConcentration(double e, double previousValue, double previousOutflow, double inflowValue,
                                   double inflow, double outflow) noexcept
{
    if (!(outflow > 0.0)) return 0.0;
    return (e * previousValue * previousOutflow + (1.0 - e) * inflowValue * inflow) / outflow;
}

double TotalRunoffConcentration(double qb, double cb, double qi, double ci, double qd, double cd) noexcept
{
    const double total = qb + qi + qd;
    if (!(total > 0.0)) return 0.0;
    return (qb * cb + qi * ci + qd * cd) / total;
}

}  // namespace uztracer
