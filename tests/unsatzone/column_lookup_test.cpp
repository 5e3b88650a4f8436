// The column's own layer lookups (ColumnWorkspace::FillLookups: the entry's
// tables of each layer and the cell's range of it, kept once per cell) must
// give the heads, conductivities, fluxes and limits of the lookups through
// the soil entry bit for bit, and the tables kept from one cell must never
// serve another entry.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "tests/unsatzone/column_fixture.h"
#include "unsatzone/column_workspace.h"
#include "unsatzone/unsatzon_conductivity_kernels.h"
#include "unsatzone/unsatzon_kernels.h"

namespace column_lookup_test {

using columntest::Column;
using columntest::LoamLayers;
using namespace unsatkernels;

namespace {

constexpr double kDt = 3600.0;

bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof(double)) == 0;
}

// Two iterations of heads and limited fluxes on a 4-layer loam column.
void Iterate(Column& col, const SoilColumnView& v, const ColumnCell& cell, ColumnWorkspace& ws)
{
    double drainage = 0.0;
    for (int i = 0; i < 2; ++i) {
        CalcSuctionAndHeads(v, cell, i);
        CalcConductivitiesAndFluxes(v, cell, -2e-6, kDt, ws, drainage);
        for (int k = 1; k <= col.n; ++k) col(col.thetaNew, k) = (col(col.thetaNew, k) + col(col.theta, k)) / 2.0;
        for (int k = 1; k <= col.n; ++k) {
            col(col.theta, k) = col(col.thetaOld, k) + (v.q[k] - v.q[k - 1] - v.interflow[k]) * kDt / v.dz[k];
        }
    }
}

}  // namespace

// The cases cover contents inside the tables, at and beyond their ends (wet
// and dry), cell ranges that differ by layer (the pair of a boundary maps
// the lower layer over the upper one's range), a range that maps nothing
// (theta_r 0), ice, and a table at the bottom layer.
TEST(ColumnLookups, GiveTheBitsOfTheEntryLookups)
{
    const SoilTableEntry loam = LoamLayers(4, 0.1);
    struct Case {
        const char* name;
        double contents[5];
        double res[5];
        double sat[5];
        bool ice;
        int groundwaterLayer;
    };
    const Case cases[] = {
        {"the layer's range", {0, 0.30, 0.35, 0.22, 0.40}, {0, 0.078, 0.078, 0.078, 0.078},
         {0, 0.43, 0.43, 0.43, 0.43}, false, 4},
        {"ranges by layer", {0, 0.30, 0.35, 0.22, 0.40}, {0, 0.078, 0.05, 0.06, 0.06}, {0, 0.43, 0.45, 0.40, 0.40},
         false, 4},
        {"a range that maps nothing", {0, 0.30, 0.35, 0.22, 0.40}, {0, 0.0, 0.078, 0.0, 0.078},
         {0, 0.43, 0.43, 0.45, 0.43}, false, 3},
        {"beyond the table ends", {0, 0.43, 0.078, 0.02, 0.46}, {0, 0.078, 0.078, 0.05, 0.078},
         {0, 0.43, 0.43, 0.45, 0.43}, false, 5},
        {"ice", {0, 0.30, 0.35, 0.22, 0.40}, {0, 0.078, 0.05, 0.06, 0.06}, {0, 0.43, 0.45, 0.40, 0.40}, true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Column plain(4, 0.1);
        for (int k = 0; k <= 4; ++k) {
            const int from = k == 0 ? 1 : k;
            plain(plain.thetaRes, k) = c.res[from];
            plain(plain.thetaSat, k) = c.sat[from];
            plain(plain.liquid, k) = 1.0 - 0.15 * k;
            if (k >= 1) plain.SetTheta(k, c.contents[k]);
        }
        Column kept = plain;
        ColumnCell cell;
        cell.soil = &loam;
        cell.groundwaterLayer = c.groundwaterLayer;
        cell.groundwaterDistance = -0.35;
        cell.maxratio = loam.maxratio;
        cell.dSEeffectivenessSoil = 0.8;
        ColumnWorkspace plainWs(4);
        ColumnWorkspace keptWs(4);
        SoilColumnView a = plain.View(c.ice);
        SoilColumnView b = kept.View(c.ice);
        a.suctionInterval = plainWs.SuctionIntervals();
        a.krelInterval = plainWs.ConductivityIntervals();
        b.suctionInterval = keptWs.SuctionIntervals();
        b.krelInterval = keptWs.ConductivityIntervals();
        b.lookup = keptWs.FillLookups(loam, 4, b.thetaRes, b.thetaSat);
        Iterate(plain, a, cell, plainWs);
        Iterate(kept, b, cell, keptWs);
        for (int k = 0; k <= 4; ++k) {
            EXPECT_TRUE(SameBits(b.H[k], a.H[k])) << "head " << k;
            EXPECT_TRUE(SameBits(b.psiOld[k], a.psiOld[k])) << "suction " << k;
            EXPECT_TRUE(SameBits(b.q[k], a.q[k])) << "flux " << k;
            EXPECT_TRUE(SameBits(b.interflow[k], a.interflow[k])) << "interflow " << k;
            EXPECT_TRUE(SameBits(b.theta[k], a.theta[k])) << "content " << k;
        }
    }
}

// Tables kept for one entry serve the next cell of that entry; a cell of
// another entry, or one whose entry was forgotten, gets its own; the ranges
// of the cell before serve only a cell with the same ranges.
TEST(ColumnLookups, KeptTablesServeOnlyTheirEntry)
{
    const SoilTableEntry coarse = LoamLayers(3, 0.1);
    SoilTableEntry fine(2);
    fine.ReadEntry(nullptr,
                   "2 clay method MultipleHorizons { layers = 3; ksat = 1e-7; theta_sat = 0.38; theta_res = 0.068;"
                   " alpha = 0.8; Par_n = 1.09; thickness = 0.1; maxratio = 1000; }");
    // Ranges by level 0..3: layer 2 differs from layer 1, or layer 3 from 2.
    const double res[2][4] = {{0.06, 0.06, 0.05, 0.05}, {0.06, 0.06, 0.06, 0.05}};
    const double sat[2][4] = {{0.40, 0.40, 0.42, 0.42}, {0.40, 0.40, 0.40, 0.42}};
    ColumnWorkspace ws(3);
    ws.KeepTables(coarse, 3);
    struct Case {
        const char* name;
        const SoilTableEntry* entry;
        bool forget;
        int ranges;
        int otherRangeFrom;
    };
    for (const Case& c : {Case{"the kept entry", &coarse, false, 0, 2}, Case{"another entry", &fine, false, 0, 2},
                          Case{"the kept entry again", &coarse, false, 0, 2},
                          Case{"the kept entry, other ranges", &coarse, false, 1, 3},
                          Case{"after forgetting", &fine, true, 1, 3}, Case{"the ranges before", &fine, false, 0, 2}}) {
        SCOPED_TRACE(c.name);
        if (c.forget) {
            ws.KeepTables(fine, 3);
            ws.ForgetTables();
        }
        const double* cellRes = res[c.ranges];
        const double* cellSat = sat[c.ranges];
        const ColumnLayerLookup* l = ws.FillLookups(*c.entry, 3, cellRes, cellSat);
        for (int k = 1; k <= 3; ++k) {
            int intervalA = 0;
            int intervalB = 0;
            const double theta = 0.21;
            const double looked = c.entry->PsiFromTheta(k, theta, cellRes[k], cellSat[k], intervalA);
            const double t = l[k].tables.thetaRes + (theta - l[k].cellRes) / l[k].cellSpan * l[k].tables.span;
            EXPECT_TRUE(l[k].rescales);
            EXPECT_TRUE(SameBits(l[k].tables.Suction(t, intervalB), looked)) << k;
            EXPECT_EQ(l[k].sameRangeAbove, k != c.otherRangeFrom) << k;
        }
    }
}

// The flux loop looks every layer's conductivity up before it forms the
// pairs, forms the common pairs without branches and the others one by one,
// then the fluxes: on random columns its fluxes, interflow and drainage must
// be the bits of the pairs computed one by one (PairConductivity with the value
// carried down, the Darcy flux, the interflow). The columns mix contents
// inside, at and beyond the table ends, thetaNew moved or not, cell ranges
// that change from layer to layer or map nothing, ice, snow layers above
// the soil, tables, clay and drainage layers, excess ice and a thaw depth.
TEST(ColumnLookups, FluxLoopGivesThePairsOneByOne)
{
    constexpr int kLayers = 8;
    constexpr int kSnow = 2;
    const SoilTableEntry loam = LoamLayers(kLayers, 0.1);
    SoilTableEntry snow = LoamLayers(kSnow, 0.1);
    snow.ksat[0] = snow.ksat[1] = snow.ksat[2] = 1e-4;
    const double ranges[][2] = {{0.078, 0.43}, {0.05, 0.45}, {0.0, 0.43}, {0.06, 0.40}, {0.078, 0.46}};
    const double ends[] = {0.0, 0.02, 0.05, 0.078, 0.40, 0.43, 0.45, 0.46};
    std::mt19937 random(20261218);
    const auto uniform = [&random](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(random);
    };
    const auto pick = [&random](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    int moving = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        SCOPED_TRACE("column " + std::to_string(trial));
        const int m = pick(3) == 0 ? kSnow : 0;
        Column col(kLayers, 0.1, 0.0, m);
        int range = pick(5);
        for (int k = -m; k <= kLayers; ++k) {
            if (k >= 0 && pick(3) == 0) range = pick(5);
            col(col.thetaRes, k) = ranges[range][0];
            col(col.thetaSat, k) = ranges[range][1];
            col.SetTheta(k, pick(4) == 0 ? ends[pick(8)] : uniform(0.0, 0.47));
            if (pick(2) == 0) col(col.thetaNew, k) = pick(4) == 0 ? ends[pick(8)] : uniform(0.0, 0.47);
            col(col.liquid, k) = pick(3) == 0 ? 1.0 : uniform(0.0, 1.0);
        }
        ColumnCell cell;
        cell.soil = &loam;
        cell.snow = m > 0 ? &snow : nullptr;
        cell.a = m > 0 ? -1 - pick(2) : pick(3) == 0 ? 1 : 0;
        cell.b = pick(kLayers);
        cell.groundwaterLayer = 1 + pick(kLayers + 1);
        cell.groundwaterDistance = -0.1 * (cell.groundwaterLayer - 1) - 0.05;
        cell.maxratio = pick(3) == 0 ? 4.0 : loam.maxratio;
        cell.maxratioSnow = pick(2) == 0 ? 8.0 : 1000.0;
        cell.dSEeffectiveness = 0.5;
        cell.dSEeffectivenessSoil = 0.8;
        cell.drainageDensitySnow = 0.3;
        cell.networkDensity = 0.4;
        cell.tangensBeta = pick(2) == 0 ? 0.3 : 1.5;
        cell.cellSize = 100.0;
        if (pick(4) == 0) {
            cell.clayLayer = 1 + pick(kLayers);
            cell.clayKsat = 1e-8;
        }
        if (pick(3) == 0) {
            cell.drainageLayer = 1 + pick(kLayers);
            cell.drainDistance = 10.0;
        }
        std::vector<double> excessIce(kLayers + 1, 0.0);
        int x = kNoLayer;  // the excess-ice top
        if (pick(4) == 0) {
            x = 2 + pick(kLayers - 2);
            cell.vegetationSwitch = 1;
            excessIce[static_cast<size_t>(x)] = 0.2;
            cell.excessIce = excessIce.data();
        }
        if (pick(4) == 0) cell.thawDepth = uniform(0.05, 0.6);
        SoilColumnView v = col.View(pick(2) == 0);
        ColumnWorkspace ws(kLayers, kSnow);
        v.krelInterval = ws.ConductivityIntervals();
        v.lookup = ws.FillLookups(loam, kLayers, v.thetaRes, v.thetaSat);
        double qIn = -2e-6;
        FillSaturatedConductivities(v, cell, qIn, ws);
        CalcSuctionAndHeads(v, cell, 0);
        const int last = kLayers - 1;
        const double* ks = ws.Ksat();
        Column byPairs = col;
        SoilColumnView p = byPairs.View(v.liquid != nullptr);
        p.krelInterval = v.krelInterval;
        p.lookup = v.lookup;
        double pairDrainage = 0.0;
        CarriedKrel carry;
        for (int k = cell.a + 1; k <= last; ++k) {
            const double K = PairConductivity(p, cell, ks, k, x, &carry);
            double flux = CalcLayerFlux(K, p.H[k], p.H[k + 1], p.dz[k], p.dz[k + 1]);
            if (k == 0 && flux > 0.0) flux = 0.0;
            p.q[k] = flux;
            p.interflow[k] = LayerInterflow(p, cell, ks, k, x, kDt, pairDrainage);
        }
        double drainage = 0.0;
        BoundaryFluxes(v, cell, ks, x, last, kDt, ws, drainage);
        EXPECT_TRUE(SameBits(drainage, pairDrainage));
        for (int k = cell.a + 1; k <= last; ++k) {
            EXPECT_TRUE(SameBits(v.q[k], p.q[k])) << "flux " << k << ": " << v.q[k] << " " << p.q[k];
            EXPECT_TRUE(SameBits(v.interflow[k], p.interflow[k])) << "interflow " << k;
            moving += v.q[k] != 0.0 ? 1 : 0;
        }
    }
    EXPECT_GT(moving, 1000);  // the comparison is not one of zeros
}

}  // namespace column_lookup_test
