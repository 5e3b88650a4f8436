// The per-cell physics of the groundwater model, case by case.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lateral/gwflow_kernels.h"

namespace gwflow_kernels_test {

using namespace gwflow;

TEST(GwLeakage, HeadDifferenceTopAndClamp)
{
    struct Case {
        const char* name;
        double h, hb, ub, expected;  // leakance 2e-9
    };
    const double k = 2e-9;
    // Rows give the upper head, the lower head and the lower layer's top. In the fourth, 4.5 is
    // above the top 4.0, so the flow is (4.5 - 5.0) k = -0.5 k. In the fifth, 6.0 - 3.0 = 3 m is
    // cut to 1 m before the leakance is applied.
    const Case cases[] = {
        {"lower layer below its top, upper head above the top: drains to the top", 5.0, 3.0, 4.0, -1.0 * k},
        {"upper head below the lower top: nothing", 3.5, 3.0, 4.0, 0.0},
        {"lower head higher: rises", 3.0, 3.5, 4.0, 0.5 * k},
        {"lower layer full: head difference", 5.0, 4.5, 4.0, -0.5 * k},
        {"3 m difference counts as 1 m", 3.0, 6.0, 10.0, 1.0 * k},
        {"-3 m difference counts as -1 m", 9.0, 6.0, 5.0, -1.0 * k},
        {"equal heads in a full lower layer", 6.0, 6.0, 5.0, 0.0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(Leakage(c.h, c.hb, c.ub, k), c.expected) << c.name;
}

// Ponded or sealing storage joins the head only when the table lies less than 1 mm below the
// surface; at exactly -0.001 it is already left out. The pond takes precedence over the sealing
// storage and the two are not added: with 30 and 20 present the result is 100.03, not 100.05.
TEST(GwStartHead, PondOnlyWithTheTableAtTheSurface)
{
    struct Case {
        const char* name;
        double distance;
        bool pondUsed;
        double pond;
        bool sealingBound;
        double sealing;
        double expected;
    };
    // Storages are in mm and heads in m, so 30 adds 0.03. A positive distance stays in the sum:
    // 100 + 0.0009 + 0.03 = 100.0309.
    const Case cases[] = {
        {"table below the surface", -0.5, true, 30.0, true, 20.0, 99.5},
        {"at the surface with pond", 0.0, true, 30.0, true, 20.0, 100.03},
        {"within 1 mm of the surface", 0.0009, true, 30.0, false, 0.0, 100.0309},
        {"1 mm below counts as below", -0.001, true, 30.0, false, 0.0, 99.999},
        {"no pond: the sealing storage", 0.0, false, 30.0, true, 20.0, 100.02},
        {"empty sealing storage", 0.0, false, 30.0, true, 0.0, 100.0},
        {"neither", 0.0, false, 30.0, false, 20.0, 100.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(StartHead(100.0, c.distance, c.pondUsed, c.pond, c.sealingBound, c.sealing), c.expected, 1e-12)
            << c.name;
    }
}

// Only a head above top + 0.01 gives the full thickness; the flag decides whether equality counts
// as full. Otherwise the reduced thickness is shifted by the head's distance from the top, so a
// head just above the top can give more than the reduced value: (3 + 0.01) * 1e-4 = 3.01e-4.
TEST(GwTransmissivity, CellValueByFillingAndGlacier)
{
    struct Case {
        const char* name;
        TransmissivityCell cell;
        bool fullAtMargin;
        double expected;
    };
    // top 0, b 4, reduced 3, k 1e-4
    const auto at = [](double h, double glacier = 0.0) { return TransmissivityCell{h, 0.0, 4.0, 3.0, 1e-4, glacier}; };
    // A head under the reduced bottom gives a negative value, (3 - 4) * 1e-4 = -1e-4, which is not
    // cut to zero. FaceTransmissivity takes zero and negative values alike as a dry side.
    const Case cases[] = {
        {"above top + 0.01: full thickness, no reduction", at(0.02), false, 4e-4},
        {"at top + 0.01 in x: not full", at(0.01), false, 3.01e-4},
        {"at top + 0.01 in y: full", at(0.01), true, 4e-4},
        {"unconfined: the wet part of the reduced thickness", at(-1.0), false, 2e-4},
        {"below the bottom: negative", at(-4.0), true, -1e-4},
        {"glacier 0.3", at(0.02, 0.3), false, 0.0},
    };
    for (const Case& c : cases) EXPECT_NEAR(CellTransmissivity(c.cell, c.fullAtMargin), c.expected, 1e-15) << c.name;
}

// A face between two wet cells uses the harmonic mean, here 1.5e-3. With one dry side the wet
// side's value is used whole, so that water can enter the dry cell, but only if the dry cell's
// head is the lower one and it has conductivity and no glacier.
TEST(GwTransmissivity, FaceDrySideRuleAndHarmonicMean)
{
    struct Case {
        const char* name;
        double tCell, tNeighbour;
        TransmissivityCell cell, neighbour;  // h, k, glacier matter here
        double expected;
    };
    // Top and thicknesses stay 0 because the transmissivities are passed in separately; the cell
    // serves only the dry-side rule.
    const auto side = [](double h, double k = 1e-4, double glacier = 0.0) {
        return TransmissivityCell{h, 0.0, 0.0, 0.0, k, glacier};
    };
    const Case cases[] = {
        {"both wet: harmonic mean", 1e-3, 3e-3, side(5.0), side(5.0), 2.0 * 1e-3 * 3e-3 / 4e-3},
        {"dry cell below a wetter neighbour conducts with its value", -1e-4, 2e-3, side(4.0), side(5.0), 2e-3},
        {"dry neighbour below the cell conducts with the cell's", 2e-3, 0.0, side(5.0), side(4.0), 2e-3},
        {"dry cell above the neighbour: closed", -1e-4, 2e-3, side(6.0), side(5.0), 0.0},
        {"dry cell without conductivity: closed", 0.0, 2e-3, side(4.0, 0.0), side(5.0), 0.0},
        {"dry cell under glacier: closed", 0.0, 2e-3, side(4.0, 1e-4, 0.3), side(5.0), 0.0},
        {"glaciated neighbour (value 0, glacier): closed", 2e-3, 0.0, side(5.0), side(4.0, 1e-4, 0.3), 0.0},
        {"both dry", 0.0, -1.0, side(5.0), side(4.0), 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(FaceTransmissivity(c.tCell, c.tNeighbour, c.cell, c.neighbour), c.expected) << c.name;
    }
}

// A cell with one open face to the east at head 11, T dy/dx = 1e-3,
// S = 0.1, area 1 m², dt 100 s.
SorCell OneFaceCell(double h, double previous, double hOld = 10.0, double top = 20.0)
{
    SorCell c;
    c.h = h;
    c.hOld = hOld;
    c.previous = previous;
    c.top = top;
    c.storage = 0.1;
    c.storage1 = 0.1;
    c.dx = 1.0;
    c.dy = 1.0;
    c.dt = 100.0;
    // The head and the coefficient of a face share one index. The expected values hold only if
    // SorCell's defaults leave the other faces closed and alpha at 1.
    c.c[1] = 1e-3;
    c.hn[1] = 11.0;
    return c;
}

TEST(GwPointIteration, RelaxationAndConfinedChange)
{
    // h_new = (10 * 0.1/100 + 1e-3 * 11) / (1e-3 + 0.1/100) = 10.5
    const double hNew = 10.5;
    // `change` is the unrelaxed step, 10.5 - 10.2 = 0.3, whatever factor is then applied to the
    // head. `weight` reports the adaptive factor and stays 0 when the factor is fixed.
    struct Case {
        const char* name;
        SorCell cell;
        double relaxation;
        double h, change, weight;
    };
    // A sor-parameter of 0 or less selects the adaptive factor, 1 + this change / last change,
    // where the last change is h - previous. From 10.1 it would be 1 + 0.3/0.1 = 4, cut to 2; from
    // 10.4 it is 1 - 0.3/0.2 = -0.5, replaced by 1.
    const Case cases[] = {
        {"sor-parameter 1 takes the new value", OneFaceCell(10.2, 10.2), 1.0, hNew, 0.3, 0.0},
        {"fixed factor scales the change", OneFaceCell(10.2, 10.2), 1.5, 10.2 + 1.5 * 0.3, 0.3, 0.0},
        {"adaptive, first iterate: factor 1", OneFaceCell(10.2, 10.2), -1.0, hNew, 0.3, 1.0},
        {"adaptive factor 1 + 0.3/0.6", OneFaceCell(10.2, 9.6), -1.0, 10.2 + 1.5 * 0.3, 0.3, 1.5},
        {"adaptive factor above 2 is 2", OneFaceCell(10.2, 10.1), -1.0, 10.2 + 2.0 * 0.3, 0.3, 2.0},
        {"adaptive factor <= 0 is 1", OneFaceCell(10.2, 10.4), -1.0, hNew, 0.3, 1.0},
        {"confined (h_old >= top) counts a fifth", OneFaceCell(10.2, 10.2, 10.0, 10.0), 1.0, hNew, 0.06, 0.0},
    };
    for (const Case& c : cases) {
        const SorResult r = SorUpdate(c.cell, c.relaxation);
        EXPECT_NEAR(r.h, c.h, 1e-12) << c.name;
        EXPECT_NEAR(r.change, c.change, 1e-12) << c.name;
        EXPECT_NEAR(r.weight, c.weight, 1e-12) << c.name;
        // The adaptive factor of the next iteration needs the head from before this update, so it
        // must come back as `previous`.
        if (c.relaxation <= 0.0) {
            EXPECT_DOUBLE_EQ(r.previous, c.cell.h) << c.name;
        }
    }
}

TEST(GwPointIteration, StorageOfLayerOneBelowTheTopAndTheTimeWeight)
{
    // Unconfined: S_1 = 0.3 instead of the layer's 0.1.
    SorCell c = OneFaceCell(10.0, 10.0);
    c.storage1 = 0.3;
    EXPECT_NEAR(SorUpdate(c, 1.0).h, (10.0 * 0.003 + 1e-3 * 11.0) / (1e-3 + 0.003), 1e-12);
    // alpha 0.5: the start head weighs half of the exchange.
    c = OneFaceCell(10.0, 10.0);
    c.alpha = 0.5;
    // The neighbour's head is handed over already weighted in time, here 11; SorUpdate itself
    // weights only the cell's own head.
    c.hn[1] = 0.5 * 12.0 + 0.5 * 10.0;  // neighbour now 12, at the start 10
    const double expected = (10.0 * 0.001 + 1e-3 * 11.0 - 0.5 * 1e-3 * 10.0) / (0.5 * 1e-3 + 0.001);
    EXPECT_NEAR(SorUpdate(c, 1.0).h, expected, 1e-12);
}

// A head crossing the layer's top stores the part above it at the layer's
// S and the part below at layer 1's: the update solves exactly that, and
// HeadForGain gives back the head of any gain, on either side of the top.
TEST(GwPointIteration, HeadThroughTheTopStoresEachPartAtItsCoefficient)
{
    // From 10 (top 10.2, below it S_1 = 0.3) towards the face at 11: with
    // S_1 alone the head would pass the top.
    SorCell c = OneFaceCell(10.0, 10.0, 10.0, 10.2);
    c.storage = 0.01;
    c.storage1 = 0.3;
    // Layer 1's coefficient alone would give 0.041 / 0.004 = 10.25, above the top at 10.2.
    // Splitting the storage there gives about 10.38, as less water is needed per metre above the
    // top.
    const double h = SorUpdate(c, 1.0).h;
    ASSERT_GT(h, c.top);
    const double stored = StorageChange(c.hOld, h, c.top, c.storage, c.storage1) / c.dt;
    EXPECT_NEAR(stored, c.c[1] * (c.hn[1] - h), 1e-15) << "storage change = what the face brought";
    EXPECT_NEAR(StorageChange(10.0, 10.5, 10.2, 0.01, 0.3), 0.3 * 0.2 + 0.01 * 0.3, 1e-15);
    EXPECT_NEAR(StorageChange(10.5, 10.0, 10.2, 0.01, 0.3), -(0.3 * 0.2 + 0.01 * 0.3), 1e-15);
    // The start heads lie below, at and above the top, and the gains take some heads through it:
    // from 9.0 a gain of 0.4 uses 0.36 up to the top, and the remaining 0.04 / 0.01 lifts the head
    // to 14.2. The last argument, -1.0, would show up if the fallback head were wrongly returned.
    for (const double hOld : {9.0, 10.2, 11.0}) {
        for (const double gain : {-0.5, -0.003, 0.0, 0.002, 0.4}) {
            const double back = HeadForGain(hOld, gain, 10.2, 0.01, 0.3, -1.0);
            EXPECT_NEAR(StorageChange(hOld, back, 10.2, 0.01, 0.3), gain, 1e-15) << hOld << " " << gain;
        }
    }
    // A full layer that stores nothing keeps its head for a gain, and
    // falls below its top for a loss.
    EXPECT_EQ(HeadForGain(11.0, 0.002, 10.2, 0.0, 0.3, 10.9), 10.9);
    EXPECT_EQ(HeadForGain(11.0, 0.0, 10.2, 0.0, 0.3, 10.9), 10.9);
    // The loss comes wholly from below the top: 10.2 - 0.03 / 0.3 = 10.1.
    EXPECT_NEAR(HeadForGain(11.0, -0.03, 10.2, 0.0, 0.3, 10.9), 10.1, 1e-12);
}

// Three cells between fixed heads 1 and 4 (moved to the right-hand side),
// coefficients of -x'' = 0: the straight line 1.75, 2.5, 3.25.
TEST(GwRowSolver, RunBetweenFixedHeads)
{
    // The outer coefficients w[0] and e[2] are 0 because the fixed heads 1 and 4 already stand in
    // r as -1 and -4.
    const double w[] = {0.0, 1.0, 1.0};
    double d[] = {-2.0, -2.0, -2.0};
    const double e[] = {1.0, 1.0, 0.0};
    double r[] = {-1.0, 0.0, -4.0};
    double x[3] = {};
    SolveTridiagonal(w, d, e, r, x, 3);
    EXPECT_DOUBLE_EQ(x[0], 1.75);
    EXPECT_DOUBLE_EQ(x[1], 2.5);
    EXPECT_DOUBLE_EQ(x[2], 3.25);
    // A run of one cell reduces to r / d = 2 / -4. Its e[0] is still 1 and must have no influence.
    double d1[] = {-4.0};
    double r1[] = {2.0};
    SolveTridiagonal(w, d1, e, r1, x, 1);
    EXPECT_DOUBLE_EQ(x[0], -0.5);
}

TEST(GwOscillation, OppositeChangesBeyondTheBound)
{
    struct Case {
        double d1, d2;
        bool expected;
    };
    const Case cases[] = {{0.2, -0.2, true}, {-0.2, 0.2, true}, {0.2, 0.2, false},
                          {0.1, -0.2, false}, {0.2, -0.1, false}, {0.0, 0.0, false}};
    for (const Case& c : cases) EXPECT_EQ(Oscillates(c.d1, c.d2, 0.1), c.expected) << c.d1 << " " << c.d2;
}

// The suffix goes before the last dot, so earlier dots remain part of the name; without a dot it
// is appended.
TEST(GwFileNames, OldHeadFile)
{
    EXPECT_EQ(OldHeadFileName("heads.asc"), "heads_old.asc");
    EXPECT_EQ(OldHeadFileName("heads"), "heads_old");
    EXPECT_EQ(OldHeadFileName("out/gw.heads.mpr"), "out/gw.heads_old.mpr");
}

TEST(GwMixing, SaturatedThickness)
{
    struct Case {
        double b, top, h, expected;
    };
    // The bottom is top - b = 88.5. A head of 95.5 leaves 7 m wet, one above the top is cut to the
    // full 10 m, and one below the bottom gives 0 rather than a negative thickness.
    const Case cases[] = {{10.0, 98.5, 101.0, 10.0}, {10.0, 98.5, 95.5, 7.0}, {10.0, 98.5, 80.0, 0.0}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(SaturatedThickness(c.b, c.top, c.h), c.expected) << c.h;
}

// Each case keeps the tracer mass: v1 c1 = v0 c0 + sum volume x upstream.
TEST(GwMixing, MassOfTheMixedCell)
{
    struct Case {
        const char* name;
        MixCell cell;
        double c1, v1;
    };
    // Volumes are signed, inflow positive. An outflow face carries the cell's own concentration as
    // upstream value, which is why losing 20 of 100 leaves 3.0 unchanged: (300 - 60) / 80.
    const Case cases[] = {
        {"in at 1 from the west, out east at its own 0",
         {20000.0, 0.0, {0.0, -12.96, 0.0, 4.32, 0.0, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0, 0.0}},
         4.32 / 19991.36, 19991.36},
        {"outflow only keeps the concentration",
         {100.0, 3.0, {-10.0, -5.0, 0.0, 0.0, -5.0, 0.0}, {3.0, 3.0, 0.0, 0.0, 3.0, 0.0}}, 3.0, 80.0},
        {"from below", {50.0, 0.0, {0.0, 0.0, 0.0, 0.0, 0.0, 50.0}, {0.0, 0.0, 0.0, 0.0, 0.0, 8.0}}, 4.0, 100.0},
        {"emptied", {10.0, 5.0, {-10.0, 0.0, 0.0, 0.0, 0.0, 0.0}, {5.0, 0.0, 0.0, 0.0, 0.0, 0.0}}, 0.0, 0.0},
        {"overdrawn", {10.0, 5.0, {-12.0, 0.0, 0.0, 0.0, 0.0, 0.0}, {5.0, 0.0, 0.0, 0.0, 0.0, 0.0}}, 0.0, -2.0},
    };
    for (const Case& c : cases) {
        const MixResult r = Mix(c.cell);
        EXPECT_NEAR(r.c1, c.c1, 1e-12) << c.name;
        EXPECT_NEAR(r.v1, c.v1, 1e-9) << c.name;
        // A cell emptied or overdrawn returns concentration 0 while v1 keeps its sign, so the
        // balance cannot be asked of it: the overdrawn case has 50 - 60 = -10 of mass against -2 *
        // 0.
        if (r.v1 > 0.0) {
            double mass = c.cell.v0 * c.cell.c0;
            for (int i = 0; i < kMixFaces; ++i) mass += c.cell.volume[i] * c.cell.upstream[i];
            EXPECT_NEAR(r.v1 * r.c1, mass, 1e-9) << c.name;
        }
    }
}

}  // namespace gwflow_kernels_test
