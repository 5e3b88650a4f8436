// Tracers in the soil column on plain data: the transport of one internal
// step, decay, the bookkeeping of the surface store and the tracer part of
// the runoff concentration.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "unsatzone/tracer_kernels.h"

namespace tracer_kernels_test {

using namespace uztracer;

namespace {

// A column of L layers with every array 0..L, uniform thickness and water.
struct Column {
    explicit Column(int L, double thetaValue = 0.3, double dzValue = 0.1)
        : thetaOld(L + 1, thetaValue), theta(L + 1, thetaValue), thetaSat(L + 1, 0.43), dz(L + 1, dzValue),
          q(L + 1, 0.0), interflow(L + 1, 0.0), baseflow(L + 1, 0.0), inflowBelow(L + 1, 0.0), riverIn(L + 1, 0.0),
          riverOut(L + 1, 0.0)
    {
        dz[0] = 0.0;
        col.L = L;
        col.g = L;
        col.dt = 86400.0;
        col.D = 1000.0 * col.dt;
        col.z0 = 500.0;
        col.zL = 500.0 - L * dzValue;
    }
    const TracerColumn& Bind()
    {
        col.thetaOld = thetaOld.data();
        col.theta = theta.data();
        col.thetaSat = thetaSat.data();
        col.dz = dz.data();
        col.q = q.data();
        col.interflow = interflow.data();
        col.baseflow = baseflow.data();
        col.inflowBelow = inflowBelow.data();
        col.riverIn = riverIn.data();
        col.riverOut = riverOut.data();
        return col;
    }
    // [m/s] of a depth [mm] over the step.
    double Rate(double mm) const { return mm / col.D; }
    std::vector<double> thetaOld, theta, thetaSat, dz, q, interflow, baseflow, inflowBelow, riverIn, riverOut;
    TracerColumn col;
};

// One tracer's levels and scratch.
struct Tracer {
    explicit Tracer(std::vector<double> levels) : v(std::move(levels)), start(v.size(), 0.0) { values.v = v.data(); values.start = start.data(); }
    double Sum() const
    {
        double s = 0.0;
        for (double x : v) s += x;
        return s;
    }
    std::vector<double> v, start;
    TracerCellValues values;
};

int Transport(Column& c, const TracerRule& spec, Tracer& t)
{
    std::vector<double> phi(static_cast<size_t>(c.col.L) + 1, 0.0);
    return TracerTransport(c.Bind(), &spec, &t.values, 1, phi.data());
}

TracerRule Amounts(double maxConc = 1e9) { return {false, false, maxConc, 1.0}; }
TracerRule Concentrations(double maxConc = 1e9) { return {true, false, maxConc, 1.0}; }

}  // namespace

// ---------------------------------------------------------------- transport

// A non-evaporating tracer with max_conc 0 crosses no boundary and leaves
// no layer: every cap is 0, only river water (and water rising from the
// aquifer with the groundwater model) brings tracer in.
TEST(TracerTransport, MaxConcZeroMovesNothingButRiverInfiltrationAdds)
{
    struct Case {
        const char* name;
        double riverIn;     // [mm] into layer 2
        bool groundwater;   // aquifer water rising into layer 2
        double layer2;      // expected amount of layer 2
        double layer3;      // and of layer 3
    };
    // With the aquifer: 1 mm rising into layer 2 at 0.5 comes out of the
    // layers below the table (layer 3), whose water the aquifer is; the
    // aquifer handed nothing.
    const Case cases[] = {
        {"fluxes only", 0.0, false, 5.0, 6.0},
        {"river infiltration of 2 mm at 3", 2.0, false, 5.0 + 6.0, 6.0},
        {"aquifer water of 1 mm at 0.5 rising", 0.0, true, 5.0 + 0.5, 6.0 - 0.5},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Column c(3);
        c.col.g = 3;
        c.q = {c.Rate(-4), c.Rate(-3), c.Rate(-2), c.Rate(-1)};
        c.interflow[1] = c.Rate(1);
        c.riverOut[2] = c.Rate(0.5);
        c.riverIn[2] = c.Rate(k.riverIn);
        c.baseflow[3] = c.Rate(0.2);
        if (k.groundwater) {
            c.col.groundwaterModel = true;
            c.inflowBelow[2] = c.Rate(1);
        }
        Tracer t({10.0, 4.0, 5.0, 6.0});
        t.values.riverValue = 3.0;
        t.values.groundwater = 0.5;
        Transport(c, Amounts(0.0), t);
        EXPECT_DOUBLE_EQ(t.v[0], 10.0);
        EXPECT_DOUBLE_EQ(t.v[1], 4.0);
        EXPECT_NEAR(t.v[2], k.layer2, 1e-12);
        EXPECT_NEAR(t.v[3], k.layer3, 1e-12);
        EXPECT_DOUBLE_EQ(t.values.interflowValue, 0.0);
    }
}

// Under a downward flux the lowest layer passes on exactly what entered it
// from above, in both storage modes.
TEST(TracerTransport, LowestLayerPassesOnWhatEntered)
{
    for (const bool evaporating : {false, true}) {
        SCOPED_TRACE(evaporating ? "evaporating" : "non-evaporating");
        Column c(2);
        c.col.g = 2;
        c.q = {c.Rate(-2), c.Rate(-3), c.Rate(-3)};
        c.col.rd = 0.0;
        // Amounts 0.3 x 1000 x 0.1 = 30 mm of water at 2 and 4; concentrations 2 and 4.
        Tracer t(evaporating ? std::vector<double>{1.0, 2.0, 4.0} : std::vector<double>{2.0, 60.0, 120.0});
        const TracerRule spec = evaporating ? Concentrations() : Amounts();
        Transport(c, spec, t);
        // Three mm of layer 1's water at 2 entered layer 2 and left its bottom.
        EXPECT_NEAR(t.values.bottomOut, 3.0 * 2.0, 1e-9);
        EXPECT_NEAR(t.v[2], evaporating ? 4.0 : 120.0, 1e-9);
        if (!evaporating) {
            // Layer 1 got the surface store's 2 (all its water infiltrated), gave 6.
            EXPECT_NEAR(t.v[1], 60.0 + 2.0 - 6.0, 1e-9);
            EXPECT_NEAR(t.v[0], 0.0, 1e-12);
        }
    }
}

// An evaporating tracer's layer value is the layer's tracer mass after the
// step over its new water: (theta_old 1000 dz c + a - m - fI - fB - fR + fr)
// / (1000 dz theta).
TEST(TracerTransport, EvaporatingLayerIsItsMassOverItsNewWater)
{
    Column c(3);
    c.col.g = 3;
    c.theta[1] = 0.25;                 // 25 mm after the step, 30 before
    c.q = {c.Rate(-2), c.Rate(-4), c.Rate(-1), 0.0};
    c.interflow[1] = c.Rate(1);
    c.riverIn[1] = c.Rate(0.5);
    c.col.ri = c.Rate(1);
    Tracer t({5.0, 2.0, 3.0, 1.0});
    t.values.riverValue = 8.0;
    Transport(c, Concentrations(), t);
    const double mass = 30.0 * 2.0 + 2.0 * 5.0 - 4.0 * 2.0 - 1.0 * 2.0 + 0.5 * 8.0;
    EXPECT_NEAR(t.v[1], mass / 25.0, 1e-12);
    // Layer 2 took 4 mm at layer 1's start value and gave 1 mm of its own.
    EXPECT_NEAR(t.v[2], (30.0 * 3.0 + 4.0 * 2.0 - 1.0 * 3.0) / 30.0, 1e-12);
    // Interflow concentration: the interflow's tracer over its rate.
    EXPECT_NEAR(t.values.interflowValue, 2.0, 1e-12);
}

// An outflow larger than the layer's water (phi < 1): its own share leaves
// at the layer's start value, the rest at the updated value of the layer
// above. The amount form agrees with the concentration form.
TEST(TracerTransport, PassThroughWaterCarriesTheValueAboveInBothModes)
{
    const auto run = [](bool evaporating) {
        Column c(3);
        c.col.g = 3;
        c.thetaOld[2] = c.theta[2] = 0.05;        // 5 mm in layer 2
        c.q = {0.0, c.Rate(-20), c.Rate(-10), 0.0};  // 10 mm leave layer 2: phi = 0.5
        std::vector<double> levels = {0.0, 3.0, 1.0, 0.0};
        if (!evaporating) levels = {0.0, 3.0 * 30.0, 1.0 * 5.0, 0.0};
        Tracer t(levels);
        Transport(c, evaporating ? Concentrations() : Amounts(), t);
        return t.v;
    };
    const std::vector<double> c = run(true);
    const std::vector<double> a = run(false);
    // Layer 1 (20 mm at 3 leave of 30): the share phi = 1 takes its own.
    EXPECT_NEAR(c[1], (90.0 - 60.0) / 30.0, 1e-12);
    // Layer 2: 20 mm at 3 in; 5 mm at 1 and 5 mm at layer 1's 1.0 out.
    EXPECT_NEAR(c[2], (5.0 + 60.0 - 5.0 - 5.0 * c[1]) / 5.0, 1e-12);
    for (int k = 1; k <= 3; ++k) EXPECT_NEAR(a[k], c[k] * (k == 2 ? 5.0 : 30.0), 1e-9) << "layer " << k;
}

// Below the table the layers mix, and with the groundwater model they take
// a share of what its first layer (whose water they are) handed them: the
// pending over the internal steps left. Layers 2..4 hold 9, 6 and 6 per mm
// of their 30 mm each; the aquifer handed 60 (or took 45). They end at one
// value, the sum of what they held and the share; the rest stays pending,
// and the column books the share as taken (aquiferGiven, negated).
TEST(TracerTransport, TheLayersBelowTheTableTakeTheAquifersHandStepByStep)
{
    struct Case {
        const char* name;
        bool evaporating;
        double pending;  // what the aquifer handed [concentration x mm]
        int stepsLeft;
    };
    const Case cases[] = {
        {"evaporating, the last step", true, 60.0, 1},
        {"non-evaporating, the last step", false, 60.0, 1},
        {"evaporating, three steps left", true, 60.0, 3},
        {"non-evaporating, the aquifer took, two steps left", false, -45.0, 2},
        {"non-evaporating, nothing handed", false, 0.0, 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Column c(4);
        c.col.g = 2;
        c.col.groundwaterModel = true;
        c.col.stepsLeft = k.stepsLeft;
        Tracer t(k.evaporating ? std::vector<double>{0, 1, 9, 6, 6} : std::vector<double>{0, 30, 270, 180, 180});
        t.values.groundwater = 2.0;
        t.values.aquiferPending = k.pending;
        Transport(c, k.evaporating ? Concentrations() : Amounts(), t);
        const double share = k.pending / k.stepsLeft;
        const double mixed = (30.0 * (9.0 + 6.0 + 6.0) + share) / 90.0;
        EXPECT_NEAR(t.v[1], k.evaporating ? 1.0 : 30.0, 1e-12);
        for (int layer = 2; layer <= 4; ++layer) {
            EXPECT_NEAR(t.v[layer], k.evaporating ? mixed : mixed * 30.0, 1e-9) << layer;
        }
        EXPECT_NEAR(t.values.groundwater, mixed, 1e-9);
        EXPECT_NEAR(t.values.aquiferGiven, -share, 1e-12);
        EXPECT_NEAR(t.values.aquiferPending, k.pending - share, 1e-12);
        if (k.stepsLeft == 1) {
            EXPECT_EQ(t.values.aquiferPending, 0.0);
        }
    }
}

// A radioactive tracer: what the aquifer handed and the column has still
// to take decays with the layers, booked as taken and decayed; the value
// handed back to the aquifer is the layers' after the decay.
TEST(TracerTransport, WhatTheAquiferHandedDecaysWithTheLayers)
{
    Column c(3);
    c.col.g = 1;
    c.col.groundwaterModel = true;
    c.col.stepsLeft = 2;
    Tracer t({0.0, 2.0, 2.0, 2.0});
    t.values.aquiferPending = 60.0;
    const TracerRule decaying{true, true, 1e9, 0.5};
    Transport(c, decaying, t);
    const double mixed = (3.0 * 30.0 * 2.0 + 30.0) / 90.0;
    for (int layer = 1; layer <= 3; ++layer) EXPECT_NEAR(t.v[layer], 0.5 * mixed, 1e-12) << layer;
    EXPECT_NEAR(t.values.groundwater, 0.5 * mixed, 1e-12);
    EXPECT_NEAR(t.values.aquiferPending, 15.0, 1e-12);
    EXPECT_NEAR(t.values.aquiferGiven, -45.0, 1e-12);
    EXPECT_NEAR(t.values.decayed, 0.5 * mixed * 90.0 + 15.0, 1e-9);
}

// Over an active aquifer the base flow drawn from the layers and the water
// rising into them (p) are the change of its first layer's water, whose
// tracer its faces moved: it comes with the aquifer's hand, and they move
// none of the column's own. So the column holds what it held plus the
// surface input, less the interflow, plus the hand; a uniform evaporating
// tracer, handed at its own value, stays uniform.
TEST(TracerTransport, BaseFlowAndWaterFromTheAquiferCarryTheAquifersHand)
{
    struct Case {
        const char* name;
        double base3, p4, interflow2;  // [mm] over the step
    };
    const Case cases[] = {
        {"base flow into the aquifer", 4.0, 0.0, 0.5},
        {"water rising from the aquifer", 0.0, 3.0, 0.0},
        {"both", 2.0, 1.5, 0.5},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Column c(5);
        c.col.g = 3;
        c.col.groundwaterModel = true;
        // Layer water: 30 mm before the base flow left layer 3 and the water
        // from below entered layer 4 (both before the step's start
        // contents); 2 mm infiltrate into layer 1 and pass down to layer 3.
        c.q = {c.Rate(-2.0), c.Rate(-2.0), c.Rate(-2.0 + k.interflow2), 0.0, 0.0, 0.0};
        c.interflow[2] = c.Rate(k.interflow2);
        c.baseflow[3] = c.Rate(k.base3);
        c.inflowBelow[4] = c.Rate(k.p4);
        for (int i = 1; i <= 5; ++i) {
            c.thetaOld[i] = (30.0 + (c.inflowBelow[i] - c.baseflow[i]) * c.col.D) / 100.0;
            const double net = c.q[i] - c.q[i - 1] - c.interflow[i];
            c.theta[i] = c.thetaOld[i] + net * c.col.D / 100.0;
        }
        c.col.rd = 0.0;
        {
            // A non-evaporating tracer: amounts, 3 per mm in the surface
            // store's 2 mm, 1..5 per mm in the layers; the aquifer hands its
            // water's change at 2 per mm.
            Tracer t({6.0, 30.0, 60.0, 90.0, 120.0, 150.0});
            t.values.groundwater = 2.0;
            t.values.aquiferPending = 2.0 * (k.p4 - k.base3);
            const double before = t.Sum() + t.values.aquiferPending;
            Transport(c, Amounts(), t);
            EXPECT_NEAR(t.Sum() + t.values.interflowOut, before, 1e-9 * before);
        }
        {
            Tracer t({1.0, 1.0, 1.0, 1.0, 1.0, 1.0});
            t.values.groundwater = 1.0;
            t.values.aquiferPending = k.p4 - k.base3;
            Transport(c, Concentrations(), t);
            for (int i = 1; i <= 5; ++i) EXPECT_NEAR(t.v[i], 1.0, 1e-12) << i;
            EXPECT_NEAR(t.values.groundwater, 1.0, 1e-12);
        }
    }
}

// Groundwater pumped for irrigation is drawn with the base flow, from a
// transported layer (3) and from one below them (5); the fields got it at
// the value 2 while the layers hold 3 per mm. The pumped water takes exactly
// that value out of the column, the rest of the base flow the layers' own;
// with or without an aquifer below, nothing else changes the sum. A uniform
// tracer pumped at its own value stays uniform.
TEST(TracerTransport, PumpedWaterTakesTheFieldsValueOutOfTheColumn)
{
    for (const bool aquifer : {false, true}) {
        SCOPED_TRACE(aquifer ? "over an aquifer" : "no aquifer");
        Column c(5);
        c.col.g = 3;
        c.col.groundwaterModel = aquifer;
        c.baseflow[3] = c.Rate(2.0);
        c.baseflow[5] = c.Rate(2.0);
        c.col.pumped = c.Rate(3.0);
        // The draw precedes the step's start contents.
        for (int i = 1; i <= 5; ++i) c.thetaOld[i] = c.theta[i] = (30.0 - c.baseflow[i] * c.col.D) / 100.0;
        {
            Tracer t({0.0, 30.0, 60.0, 90.0, 90.0, 90.0});
            t.values.groundwater = 3.0;
            t.values.pumpValue = 2.0;
            const double before = t.Sum();
            Transport(c, Amounts(), t);
            EXPECT_NEAR(t.values.pumpedOut, 6.0, 1e-12);
            // Over the aquifer the base flow that is not pumped is its
            // water, whose tracer comes with its hand (none here); without
            // one it leaves the column.
            const double leftWithBaseflow = aquifer ? 0.0 : t.values.baseflowOut;
            EXPECT_NEAR(t.Sum() + leftWithBaseflow + t.values.pumpedOut, before, 1e-9 * before);
        }
        {
            Tracer t({1.0, 1.0, 1.0, 1.0, 1.0, 1.0});
            t.values.groundwater = 1.0;
            t.values.pumpValue = 1.0;
            // The aquifer took the unpumped base flow's 1 mm at 1.
            if (aquifer) t.values.aquiferPending = -1.0;
            Transport(c, Concentrations(), t);
            for (int i = 1; i <= 5; ++i) EXPECT_NEAR(t.v[i], 1.0, 1e-12) << i;
            EXPECT_NEAR(t.values.pumpedOut, 3.0, 1e-12);
        }
    }
}

// The water booked as base flow leaves with exactly the tracer the column
// lost. Without an aquifer it is drawn from a transported layer (3, 2 mm)
// and from one below them (5, 1 mm); over an aquifer that water goes into
// the aquifer and the exfiltration to the river (layer 4, 1.5 mm) is the
// base flow. Layer k holds k per mm, the surface store's 2 mm 6, so a
// value taken from the wrong store shows. What the column holds plus what
// left with every outflow is what it held (the aquifer handed nothing).
TEST(TracerTransport, BaseFlowTakesTheTracerTheColumnLost)
{
    struct Case {
        const char* name;
        bool aquifer;
        bool evaporating;
        double lost;  // with the base flow
    };
    const Case cases[] = {
        {"no aquifer, amounts", false, false, 2.0 * 3.0 + 1.0 * 5.0},
        {"no aquifer, concentrations", false, true, 2.0 * 3.0 + 1.0 * 5.0},
        {"over an aquifer, amounts", true, false, 1.5 * 4.0},
        {"over an aquifer, concentrations", true, true, 1.5 * 4.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Column c(5);
        c.col.g = 3;
        c.col.groundwaterModel = k.aquifer;
        c.q = {c.Rate(-2.0), c.Rate(-2.0), c.Rate(-1.5), 0.0, 0.0, 0.0};
        c.interflow[2] = c.Rate(0.5);
        c.baseflow[3] = c.Rate(2.0);
        c.baseflow[5] = c.Rate(1.0);
        if (k.aquifer) c.riverOut[4] = c.Rate(1.5);
        // The base flow is drawn before the step's start contents, 30 mm
        // in every layer before it.
        for (int i = 1; i <= 5; ++i) {
            c.thetaOld[i] = (30.0 - c.baseflow[i] * c.col.D) / 100.0;
            const double net = c.q[i] - c.q[i - 1] - c.interflow[i] - c.riverOut[i];
            c.theta[i] = c.thetaOld[i] + net * c.col.D / 100.0;
        }
        c.col.rd = 0.0;
        Tracer t(k.evaporating ? std::vector<double>{6.0, 1.0, 2.0, 3.0, 4.0, 5.0}
                               : std::vector<double>{12.0, 30.0, 60.0, 90.0, 120.0, 150.0});
        t.values.groundwater = 2.0;
        const auto held = [&] {
            double mass = 0.0;
            if (!k.evaporating) return t.Sum();
            for (int i = 1; i <= 5; ++i) mass += 100.0 * c.theta[i] * t.v[i];
            return mass;
        };
        const double before = 12.0 + 30.0 * (1.0 + 2.0 + 3.0 + 4.0 + 5.0);
        Transport(c, k.evaporating ? Concentrations() : Amounts(), t);
        EXPECT_NEAR(BaseflowTracer(t.values, k.aquifer), k.lost, 1e-9);
        EXPECT_NEAR(held() + t.values.interflowOut + BaseflowTracer(t.values, k.aquifer), before, 1e-9 * before);
    }
}

TEST(TracerTransport, DeepestLayerFollowsInflowFromBelowThenTheRiver)
{
    struct Case {
        int g;
        int p;       // highest layer with inflow from below (0: none)
        int river;   // layer exchanging with the river (0: none)
        int n;
    };
    // A river layer counts only next to the layers already taken.
    const Case cases[] = {{5, 0, 0, 6}, {6, 0, 0, 6}, {2, 0, 0, 3}, {2, 4, 0, 4}, {2, 4, 5, 5}, {2, 0, 5, 3}};
    for (const Case& k : cases) {
        Column c(6);
        c.col.g = k.g;
        for (int i = 1; i <= k.p; ++i) c.inflowBelow[i] = 1e-9;
        if (k.river > 0) c.riverOut[k.river] = 1e-9;
        EXPECT_EQ(DeepestTransportLayer(c.Bind()), k.n) << "g " << k.g << " p " << k.p << " river " << k.river;
    }
}

// A conservative, non-evaporating tracer in one column over steps of
// wetting, drying (water rising to the surface) and a negative base flow
// (the solver pushes that water in from below, p, without tracer when the
// groundwater model is off): what the levels hold plus what left minus what
// came in stays what was there plus the surface input.
TEST(TracerTransport, ConservesTheMassOfAConservativeTracer)
{
    Column c(5);
    c.col.g = 4;
    Tracer t({0.0, 10.0, 20.0, 30.0, 40.0, 50.0});
    const double start = t.Sum();
    double input = 0.0;
    const TracerRule spec = Amounts();
    struct Step {
        double wIn, q0, q1, q2, q3, q4, q5, interflow2, base5, pIn4, rd;
    };
    const Step steps[] = {
        {5.0, -4.0, -3.0, -2.0, -1.0, -1.0, -0.5, 0.5, 0.2, 0.0, 1.0},   // wetting, 1 mm direct runoff
        {0.0, 1.0, 1.5, 1.0, 0.5, 0.5, 0.0, 0.0, 0.0, 0.0, 0.0},        // drying: water rises to the surface
        {0.0, 0.0, 0.0, 0.5, 1.0, 2.0, 3.0, 0.0, 0.0, 2.0, 0.0},         // negative base flow fills from below
        {20.0, -15.0, -30.0, -25.0, -5.0, -5.0, -1.0, 3.0, 0.1, 0.0, 5.0}, // a burst: outflows above the water held
    };
    double runoff = 0.0;
    for (const Step& s : steps) {
        SurfaceInput(t.v[0], spec, 2.0, {s.wIn, 0.0, 0.0, false, 0.0, false});
        input += 2.0 * s.wIn;
        c.q = {c.Rate(s.q0), c.Rate(s.q1), c.Rate(s.q2), c.Rate(s.q3), c.Rate(s.q4), c.Rate(s.q5)};
        c.interflow[2] = c.Rate(s.interflow2);
        c.baseflow[5] = c.Rate(s.base5);
        c.inflowBelow[4] = c.Rate(s.pIn4);
        c.col.rd = c.Rate(s.rd);
        Transport(c, spec, t);
        runoff += DirectRunoffValue(t.v[0], spec, c.col.rd, c.col.D);
        // The accumulators of the transport run over all steps.
        const TracerCellValues& v = t.values;
        const double left = runoff + v.interflowOut + v.baseflowOut + v.riverOutflow + v.bottomOut - v.riverInflow;
        EXPECT_NEAR(t.Sum() + left, start + input, 1e-9) << "step " << (&s - steps);
    }
    EXPECT_GT(runoff, 0.0);
    EXPECT_GT(t.values.bottomOut, 0.0);
}

// ---------------------------------------------------------------- decay

// Half-time 1 d: one halving per day, whether the day is one internal step
// or three of 8 h each.
TEST(TracerDecay, OneHalvingPerHalfTimeWhateverTheInternalSteps)
{
    struct Case {
        double stepMinutes;
        int steps;
        double halfTimeDays;
        double left;
    };
    const Case cases[] = {{1440.0, 1, 1.0, 0.5}, {480.0, 3, 1.0, 0.5}, {60.0, 24, 2.0, std::sqrt(0.5)},
                          {1440.0, 10, 1.0, std::pow(2.0, -10)}};
    for (const Case& k : cases) {
        const double f = DecayFactor(k.stepMinutes, k.halfTimeDays);
        EXPECT_NEAR(std::pow(f, k.steps), k.left, 1e-9) << k.stepMinutes << " min x " << k.steps;
    }
    // The transport decays the soil levels, not the surface store (which
    // decays with its input).
    Column c(2);
    Tracer t({8.0, 8.0, 8.0});
    const TracerRule spec{false, true, 1e9, 0.5};
    Transport(c, spec, t);
    EXPECT_DOUBLE_EQ(t.v[0], 8.0);
    EXPECT_DOUBLE_EQ(t.v[1], 4.0);
    EXPECT_DOUBLE_EQ(t.v[2], 4.0);
    SurfaceInput(t.v[0], spec, 0.0, {});
    EXPECT_DOUBLE_EQ(t.v[0], 4.0);
}

// ---------------------------------------------------------------- bookkeeping

TEST(TracerBookkeeping, SurfaceInputByStorageModeAndPonding)
{
    struct Case {
        const char* name;
        bool evaporating;
        SurfaceWater water;
        double v0;
        double expected;
    };
    // The input at 2; the sealing's water at 4 where it joins the store.
    const Case cases[] = {
        // Without ponding an evaporating tracer's store is the input's value.
        {"evaporating, no pond", true, {3.0, 1.0, 0.0, false, 0.0, false, 4.0}, 7.0, 2.0},
        {"evaporating, no pond, no water", true, {0.0, 0.0, 0.0, false, 0.0, false, 4.0}, 7.0, 2.0},
        {"non-evaporating adds value x water", false, {3.0, 1.0, 5.0, false, 0.0, false, 4.0}, 7.0, 7.0 + 8.0},
        {"non-evaporating with a surface sealing store", false, {3.0, 1.0, 5.0, false, 0.0, true, 4.0}, 7.0,
         7.0 + 8.0 + 20.0},
        {"evaporating with a surface sealing store", true, {3.0, 1.0, 4.0, false, 0.0, true, 4.0}, 7.0,
         (8.0 + 16.0) / 8.0},
        // Sealing water that runs off directly passes the store by.
        {"surface sealing store running off", false, {3.0, 1.0, 5.0, false, 0.0, true, 4.0, true}, 7.0, 7.0 + 8.0},
        {"evaporating into a pond of 6 mm", true, {3.0, 1.0, 2.0, true, 6.0, false, 4.0}, 5.0,
         (5.0 * 6 + 2.0 * 4 + 4.0 * 2) / 12},
        {"non-evaporating into a pond", false, {3.0, 1.0, 2.0, true, 6.0, false, 4.0}, 5.0, 5.0 + 8.0 + 8.0},
    };
    for (const Case& k : cases) {
        double v0 = k.v0;
        const SurfaceTracerIn in = SurfaceInput(v0, {k.evaporating, false, 1e9, 1.0}, 2.0, k.water);
        EXPECT_NEAR(v0, k.expected, 1e-12) << k.name;
        // What came is what the store booked.
        if (!k.evaporating) {
            EXPECT_NEAR(in.input + in.sealing, v0 - k.v0, 1e-12) << k.name;
        }
    }
}

TEST(TracerBookkeeping, DirectRunoffSealingWaterAndPondOverflow)
{
    const double D = 1000.0 * 86400.0;  // a daily step
    const double rd = 2.0 / D;          // 2 mm of direct runoff
    // Non-evaporating: the direct runoff takes at most max_conc x its water.
    for (const double maxConc : {1e9, 0.5, 0.0}) {
        double v0 = 3.0;
        const double value = DirectRunoffValue(v0, Amounts(maxConc), rd, D);
        EXPECT_NEAR(value, std::min(3.0, 2.0 * maxConc), 1e-12) << maxConc;
        EXPECT_NEAR(v0 + value, 3.0, 1e-12);
    }
    // No direct runoff: nothing leaves the store.
    double store = 3.0;
    EXPECT_DOUBLE_EQ(DirectRunoffValue(store, Amounts(), 0.0, D), 0.0);
    EXPECT_DOUBLE_EQ(store, 3.0);
    // Evaporating: the store's value, which stays.
    store = 4.0;
    EXPECT_DOUBLE_EQ(DirectRunoffValue(store, Concentrations(), rd, D), 4.0);
    EXPECT_DOUBLE_EQ(store, 4.0);

    // Sealing water of 2 mm at 3 with 2 mm of direct runoff at 1.
    EXPECT_NEAR(WithSealingWater(1.0, Concentrations(), 2.0, 3.0, rd, D), 2.0, 1e-12);
    EXPECT_NEAR(WithSealingWater(1.0, Amounts(), 2.0, 3.0, rd, D), 1.0 + 6.0, 1e-12);

    // Pond overflow of P - P_max = 2 of a 10 mm pond holding 50.
    struct Case {
        double maxConc;
        double pond;
        double value;
    };
    for (const Case& k : {Case{1e9, 10.0, 10.0}, Case{1.5, 10.0, 3.0}, Case{0.0, 10.0, 0.0}, Case{1e9, 8.0, 0.0}}) {
        double v0 = 50.0;
        EXPECT_NEAR(PondOverflowValue(v0, Amounts(k.maxConc), k.pond, 8.0), k.value, 1e-12) << k.maxConc << " " << k.pond;
        EXPECT_NEAR(v0, 50.0 - k.value, 1e-12);
    }
    double pondValue = 5.0;
    EXPECT_DOUBLE_EQ(PondOverflowValue(pondValue, Concentrations(), 10.0, 8.0), 5.0);
    EXPECT_DOUBLE_EQ(PondOverflowValue(pondValue, Concentrations(), 8.0, 8.0), 0.0);
}

TEST(TracerBookkeeping, StartValuesAndLayerGrids)
{
    struct Case {
        int k, g;
        bool evaporating;
        double expected;
    };
    // soilini 2, gwini 5, theta 0.3, dz 0.2: 60 mm of water.
    const Case cases[] = {{1, 3, true, 2.0},   {2, 3, true, 2.0},   {3, 3, true, 5.0},   {4, 3, true, 5.0},
                          {1, 1, true, 5.0},   {1, 0, true, 5.0},   {1, 3, false, 120.0}, {3, 3, false, 300.0}};
    for (const Case& c : cases) {
        EXPECT_NEAR(StartValue(c.k, c.g, 2.0, 5.0, c.evaporating, 0.3, 0.2), c.expected, 1e-12)
            << "k " << c.k << " g " << c.g << " evaporating " << c.evaporating;
    }
    // The layer-1 grid: 99999 for a non-evaporating tracer in a dry layer.
    EXPECT_DOUBLE_EQ(TopLayerConcentration(6.0, false, 0.0001, 0.1), kNoWaterConcentration);
    EXPECT_DOUBLE_EQ(TopLayerConcentration(6.0, false, 0.0, 0.1), kNoWaterConcentration);
    EXPECT_NEAR(TopLayerConcentration(6.0, false, 0.3, 0.1), 0.2, 1e-12);
    EXPECT_DOUBLE_EQ(TopLayerConcentration(6.0, true, 0.0, 0.1), 6.0);
    // Concentration at the groundwater layer, capped by max_conc above 0.
    EXPECT_NEAR(GroundwaterStartConcentration(60.0, false, 0.3, 0.1, 0.0), 2.0, 1e-12);
    EXPECT_NEAR(GroundwaterStartConcentration(60.0, false, 0.3, 0.1, 1.5), 1.5, 1e-12);
    EXPECT_NEAR(GroundwaterStartConcentration(7.0, true, 0.3, 0.1, 1e9), 7.0, 1e-12);
}

// ---------------------------------------------------------------- runoff concentration

// A subbasin hands on with its base flow the tracer its cells lost with it:
// the sum of the tracer over the sum of the water, never a mean of the
// cells' values. Two cells of weights 1 and 0.5: 1 mm at 4 and 3 mm at 1
// (the second half glacierized), in both storage modes.
TEST(TracerRunoff, BaseFlowHandsOnTheTracerTheCellsLost)
{
    for (const bool evaporating : {false, true}) {
        SCOPED_TRACE(evaporating ? "evaporating" : "non-evaporating");
        ZoneRecord sums;
        AddBaseflowTracer(sums, evaporating, 1.0, 1.0, 1.0, 1.0 * 4.0);
        AddBaseflowTracer(sums, evaporating, 0.5, 0.5, 3.0, 3.0 * 1.0);
        const double water = 1.0 * 1.0 * 1.0 + 0.5 * 0.5 * 3.0;
        const double tracer = 1.0 * 1.0 * 4.0 + 0.5 * 0.5 * 3.0;
        EXPECT_DOUBLE_EQ(sums.weightedValueSum / sums.weightedAreaSum, tracer / water);
        EXPECT_DOUBLE_EQ(sums.weightCount, 1.5);
    }
}

TEST(TracerRunoff, StorageOutflowAndTotalRunoffConcentration)
{
    // A storage whose new water outflow is not above 0 holds 0.
    EXPECT_DOUBLE_EQ(StorageOutflowConcentration(0.5, 3.0, 1.0, 4.0, -1.0, 0.0), 0.0);
    EXPECT_DOUBLE_EQ(StorageOutflowConcentration(0.5, 3.0, 1.0, 4.0, -3.0, -1.0), 0.0);
    // e 0.5: half of the old outflow 2 at 3, half of the inflow 4 at 1.
    const double S = 0.5 * 2.0 + 0.5 * 4.0;
    EXPECT_NEAR(StorageOutflowConcentration(0.5, 3.0, 2.0, 1.0, 4.0, S), (0.5 * 6.0 + 0.5 * 4.0) / S, 1e-12);
    // Qg of a tracer: the flow-weighted mean of base flow, interflow and
    // direct runoff.
    struct Case {
        double qb, cb, qi, ci, qd, cd, expected;
    };
    const Case cases[] = {{1, 2, 1, 4, 2, 1, 2.0}, {0, 9, 0, 9, 3, 5, 5.0}, {0, 9, 0, 9, 0, 9, 0.0}, {2, 1, 0, 0, 0, 0, 1.0}};
    for (const Case& k : cases) {
        EXPECT_NEAR(TotalRunoffConcentration(k.qb, k.cb, k.qi, k.ci, k.qd, k.cd), k.expected, 1e-12);
    }
}

}  // namespace tracer_kernels_test
