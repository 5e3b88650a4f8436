#include "unsatzone/column_cell_kernel.h"

#include <algorithm>
#include <cmath>

#include "unsatzone/excess_ice_kernels.h"

namespace unsatkernels {

namespace {
// Above this many iterations a step is noted in the model log.
constexpr int kNotedIterations = 100;
// Lowest storage coefficient of the groundwater layer.
constexpr double kMinStorageCoefficient = 0.01;
}  // namespace

ColumnCellWorkspace::ColumnCellWorkspace(int maxLayers, int maxSnowLayers)
    : kernel(maxLayers, maxSnowLayers), heat(maxLayers, maxSnowLayers), capacity_(maxLayers),
      snowCapacity_(maxSnowLayers)
{
    for (auto* v : {&theta, &thetaOld, &thetaNew, &result, &thetaRes, &thetaSat, &dz, &z, &H, &q, &psiOld,
                    &interflow, &riverIn, &riverOut, &transpiration, &evaporation, &record, &inflowBelow, &draw,
                    &macroInflow, &macroCapacity, &relativeThickness, &rootShare, &fieldCapacity, &thetaStart, &thetaHeat, &snowKeep}) {
        *v = ColumnArray(maxSnowLayers, maxLayers);
    }
}

void ColumnCellWorkspace::Reset(int n, int m) noexcept
{
    for (auto* v : {&theta, &thetaOld, &thetaNew, &result, &thetaRes, &thetaSat, &dz, &z, &H, &q, &psiOld,
                    &interflow, &riverIn, &riverOut, &transpiration, &evaporation, &record, &inflowBelow, &draw,
                    &macroInflow, &macroCapacity, &relativeThickness, &rootShare, &fieldCapacity, &thetaStart, &thetaHeat, &snowKeep}) {
        v->Clear(m, n);
    }
    heat.Reset(n, m);
}

void ColumnCellWorkspace::Load(const SoilTableEntry& soil, int n, int m, const double* thetaIn, const double* heads,
                               const double* heights, const double* flux) noexcept
{
    Reset(n, m);
    for (int k = 0; k <= n; ++k) {
        dz[k] = soil.thickness[static_cast<size_t>(k)];
        thetaSat[k] = soil.theta_sat[static_cast<size_t>(k)];
        thetaRes[k] = soil.theta_res[static_cast<size_t>(k)];
        theta[k] = thetaIn[k];
        H[k] = heads[k];
        z[k] = heights[k];
        if (flux != nullptr) q[k] = flux[k];
    }
}

SoilColumnView ColumnCellWorkspace::View(int n, int m) noexcept
{
    SoilColumnView v;
    v.m = m;
    v.n = n;
    v.thetaOld = thetaOld.data();
    v.thetaNew = thetaNew.data();
    v.theta = theta.data();
    v.thetaRes = thetaRes.data();
    v.thetaSat = thetaSat.data();
    v.liquid = nullptr;
    v.dz = dz.data();
    v.z = z.data();
    v.psiOld = psiOld.data();
    v.H = H.data();
    v.q = q.data();
    v.interflow = interflow.data();
    v.riverIn = riverIn.data();
    v.riverOut = riverOut.data();
    return v;
}

void HoistFieldCapacity(const SoilTableEntry& soil, int n, ColumnCellWorkspace& ws) noexcept
{
    for (int k = 1; k <= n; ++k) {
        ws.fieldCapacity[k] = soil.ThetaFromPsi(k, kFieldCapacitySuction, ws.thetaRes[k], ws.thetaSat[k]);
    }
}

namespace {

// Takes the transpiration u_k of the root layers out of the column; returns
// [m/s] what was actually taken.
double TakeTranspiration(ColumnCellWorkspace& ws, int roots, int g, double dt) noexcept
{
    double* theta = ws.theta.data();
    double* u = ws.transpiration.data();
    const double* dz = ws.dz.data();
    double taken = 0.0;
    for (int k = 1; k <= roots; ++k) {
        if (u[k] == 0.0) continue;
        if (k <= g) {
            theta[k] -= dt * u[k] / dz[k];
            if (theta[k] < 0.0) {
                // Emptied below zero: the top layer stops at 0, the others
                // at their residual content; the uptake shrinks by the
                // water that was missing.
                const double floor = k == 1 ? 0.0 : ws.thetaRes[k];
                u[k] -= (floor - theta[k]) * dz[k] / dt;
                theta[k] = floor;
            }
            taken += u[k];
            continue;
        }
        // Below the table: from the groundwater layer downward to field
        // capacity (that of layer g for every layer of the search).
        const double fc = ws.fieldCapacity[g];
        int j = g;
        double delta = dt * u[k] / dz[g];
        while (delta > 0.0 && j <= roots) {
            if (theta[j] - delta >= fc) {
                theta[j] -= delta;
                const double moved = delta * dz[j] / dt;
                u[j] += moved;
                u[k] -= moved;
                taken += moved;
                break;
            }
            if (theta[j] <= fc) break;
            const double give = theta[j] - fc;
            const double moved = give * dz[j] / dt;
            theta[j] = fc;
            u[j] += moved;
            u[k] -= moved;
            taken += moved;
            delta -= give;
            if (j + 1 <= ws.Capacity() && dz[j + 1] > 0.0 && dz[j + 1] != dz[j]) delta *= dz[j] / dz[j + 1];
            ++j;
        }
    }
    return taken;
}

// The tracers of one internal step after the water: the transport through
// the column, then the direct runoff's tracer out of the surface store, or
// with ponding the pond overflow's. A non-evaporating tracer's direct-runoff
// amounts add up over the internal steps of the sub-interval.
void MoveTracers(uztracer::ColumnTracers& tr, ColumnCellWorkspace& ws, int n, int g, double dt, double D, double rd,
                 double ri, bool ponding, double pond, double maxPond) noexcept
{
    uztracer::TracerColumn col;
    col.L = n;
    col.g = std::clamp(g, 1, n);
    col.thetaOld = ws.thetaOld.data();
    col.theta = ws.theta.data();
    col.thetaSat = ws.thetaSat.data();
    col.dz = ws.dz.data();
    col.q = ws.q.data();
    col.interflow = ws.interflow.data();
    col.baseflow = ws.draw.data();
    col.inflowBelow = ws.inflowBelow.data();
    col.riverIn = ws.riverIn.data();
    col.riverOut = ws.riverOut.data();
    col.z0 = ws.z[0];
    col.zL = ws.z[n];
    col.dt = dt;
    col.D = D;
    col.rd = rd;
    col.ri = ri;
    col.groundwaterModel = tr.groundwaterModel;
    col.aquiferThickness = tr.aquiferThickness;
    uztracer::TracerTransport(col, tr.specs, tr.values, tr.count, tr.phi, tr.fpe);
    for (int t = 0; t < tr.count; ++t) {
        const uztracer::TracerSpec& spec = tr.specs[t];
        double& v0 = tr.values[t].v[0];
        const double value = ponding ? uztracer::PondOverflowValue(v0, spec, pond, maxPond)
                                     : uztracer::DirectRunoffValue(v0, spec, rd, D);
        tr.directRunoff[t] = spec.evaporating ? value : tr.directRunoff[t] + value;
    }
}

// Dump mode: where layer 0 sits in a record array (-M..n, M the record's
// snow layers); the column's layers -m..n (m <= M) go to their places.
std::ptrdiff_t LayerZero(const ColumnDumpRecord& r, int n) noexcept
{
    return static_cast<std::ptrdiff_t>(r.currentTheta.size()) - (n + 1);
}

void CopyLayers(const double* from, int m, int n, std::vector<double>& to, std::ptrdiff_t zero) noexcept
{
    for (int k = -m; k <= n; ++k) to[static_cast<std::size_t>(zero + k)] = from[k];
}

// Dump mode: the snow layers' levels 0..m of a record (stack level d is
// column layer d - m; the thickness of levels 1..m from the column).
void KeepSnowLevels(const SnowCellInput& snow, const ColumnCellWorkspace& ws,
                    std::vector<std::vector<double>>& levels) noexcept
{
    using R = ColumnDumpRecord;
    if (levels.empty()) return;
    const int m = std::min(snow.m, static_cast<int>(levels[R::kSnowSolid].size()) - 1);
    for (int d = 0; d <= m; ++d) {
        const auto i = static_cast<std::size_t>(d);
        levels[R::kSnowSolid][i] = snow.solid[d];
        levels[R::kSnowLiquid][i] = snow.liquid[d];
        levels[R::kSnowDensity][i] = snow.density[d];
        if (d >= 1) levels[R::kSnowThickness][i] = ws.dz[d - snow.m];
    }
}

// Dump mode: the column at the start of an internal step.
void KeepStartOfStep(const ColumnCellWorkspace& ws, int n, int m, const HeatColumnArrays* hc,
                     ColumnDumpRecord& r) noexcept
{
    using R = ColumnDumpRecord;
    const ColumnArray* sources[R::kColumnArrays] = {
        &ws.riverIn, &ws.riverOut, &ws.psiOld, &ws.thetaOld, &ws.thetaNew, &ws.H,        &ws.z,
        &ws.q,       &ws.interflow, &ws.thetaSat, &ws.dz,     &ws.result,   &ws.thetaRes, &ws.theta};
    const std::ptrdiff_t zero = LayerZero(r, n);
    for (int a = 0; a < R::kColumnArrays; ++a) CopyLayers(sources[a]->data(), m, n, r.columns[a], zero);
    if (hc != nullptr && !r.heat.empty()) {
        const double* heat[R::kHeatArrays] = {hc->liquid, hc->T, hc->lambda, hc->latent, hc->C, hc->G, hc->T0};
        for (int a = 0; a < R::kHeatArrays; ++a) CopyLayers(heat[a], m, n, r.heat[a], zero);
    }
}

// Dump mode: the values after the iteration, for the text file.
void KeepCurrent(const ColumnCellWorkspace& ws, int n, int m, const HeatColumnArrays* hc,
                 ColumnDumpRecord& r) noexcept
{
    using R = ColumnDumpRecord;
    const std::ptrdiff_t zero = LayerZero(r, n);
    CopyLayers(ws.theta.data(), m, n, r.currentTheta, zero);
    if (hc != nullptr && !r.currentHeat.empty()) {
        const double* heat[R::kHeatCapacity + 1] = {hc->liquid, hc->T, hc->lambda, hc->latent, hc->C};
        for (int a = 0; a <= R::kHeatCapacity; ++a) CopyLayers(heat[a], m, n, r.currentHeat[a], zero);
    }
}

}  // namespace

void SolveCellColumn(const ColumnCellInput& in, ColumnCellState& state, ColumnCellWorkspace& ws,
                     ColumnCellOutput& out, IterationNote note, void* context) noexcept
{
    const int n = in.n;
    const SoilTableEntry& soil = *in.soil;
    const double dtSub = in.subIntervalSeconds;
    const int L = std::min(in.landuseLayers, kMaxLanduseLayers);
    const HeatCellInput* heat = in.heat;
    // Layered snow: the snow layers above the soil, settled with the
    // temperatures of the heat transfer.
    const SnowCellInput* snow = heat != nullptr && in.snow != nullptr && in.snow->heatColumn == &heat->column ? in.snow
                                                                                                         : nullptr;
    const int m = snow != nullptr ? snow->m : 0;
    int a = snow != nullptr ? snow->a : 0;
    int upper = snow != nullptr ? snow->upperIndex : 0;
    HeatColumnArrays hc;
    // With snow layers the heat input follows the pack's top index.
    HeatColumnInput* snowHeat = snow != nullptr ? snow->heatColumn : nullptr;
    int h = 1;
    const bool waterHeat = heat != nullptr && CarriesWaterHeat(heat->column.scheme);
    if (heat != nullptr) {
        hc = ws.heat.Arrays(ws.theta.data(), ws.thetaRes.data(), ws.thetaSat.data(), ws.dz.data(),
                            ws.macroInflow.data(), ws.q.data());
        if (snowHeat != nullptr) snowHeat->a = a;
        h = HeatPrePass(heat->column, n, hc, heat->moduleStepSeconds, heat->shortestStep, heat->longestStep);
    }
    snowlayers::SnowType snowType;
    snowlayers::SnowPack pack;
    if (snow != nullptr) {
        snowType = snowlayers::SnowTypeOf(*snow->type);
        pack = {snow->solid, snow->liquid, snow->density, ws.theta.data(), ws.thetaSat.data(),
                ws.dz.data(), hc.liquid, hc.T};
    }
    // After a settling: level 0 of the stacks cleared, the top index and the
    // upper index from the layers holding snow.
    const auto settled = [&] {
        snow->solid[0] = 0.0;
        snow->liquid[0] = 0.0;
        a = snowlayers::SnowTopIndex(snow->solid, m);
        upper = a + 1 + m;
    };

    // The water input [mm per model step] the column takes and books: a
    // negative value (a sign slip in an input) as none, so the column runs
    // as with 0 there; the module's step start warns about it. A NaN is
    // kept, so that it shows.
    const double waterInput = in.waterInput < 0.0 ? 0.0 : in.waterInput;
    int S = 1;
    switch (in.methode) {
        case UnsatzonMethod::FixedStep:
            break;
        case UnsatzonMethod::DynamicStep: {
            StepCountInput sc;
            sc.soil = &soil;
            sc.n = n;
            sc.groundwaterLevel = state.groundwaterLevel;
            sc.waterInput = waterInput != 0.0;
            sc.theta = ws.theta.data();
            sc.thetaRes = ws.thetaRes.data();
            sc.thetaSat = ws.thetaSat.data();
            sc.dz = ws.dz.data();
            sc.liquid = heat != nullptr ? hc.liquid : nullptr;
            S = DynamicStepCount(sc, dtSub, in.minStep);
            break;
        }
    }
    const StepPlan plan = CoupleHeatSteps(S, h);
    S = plan.waterSteps;
    const double dtHeat = dtSub / plan.heatSteps;
    out.heatSteps = heat != nullptr ? plan.heatSteps : 0;
    out.substeps = S;
    const double dt = dtSub / S;
    const double D = dtSub * 1000.0 / S;
    const double NS = static_cast<double>(in.subIntervals) * S;
    // Tracers decay in every internal step by the factor of its length.
    uztracer::ColumnTracers* const tracers = in.tracers;
    const int T = tracers != nullptr ? tracers->count : 0;
    for (int t = 0; t < T; ++t) {
        uztracer::TracerSpec& spec = tracers->specs[t];
        spec.decay = spec.radioactive ? uztracer::DecayFactor(dt / 60.0, tracers->halfTimes[t]) : 1.0;
    }

    int clay = kNoLayer;
    if (in.clayDepth > 0.0) {
        double depth = 0.0;
        clay = n;
        for (int k = 1; k <= n; ++k) {
            depth += ws.dz[k];
            if (depth >= in.clayDepth) {
                clay = k;
                break;
            }
        }
    }

    ColumnCell cell;
    cell.soil = &soil;
    cell.maxratio = soil.maxratio;
    cell.clayLayer = clay;
    cell.clayKsat = in.clayKsat;
    cell.drainageLayer = in.drainageLayer;
    cell.drainDistance = in.drainDistance;
    cell.cellSize = in.cellSize;
    cell.nodata = in.nodata;
    cell.vegetationSwitch = in.vegetationSwitch;
    cell.excessIce = in.excessIce;
    RiverCellExchange riverCell;
    if (in.river != nullptr) {
        riverCell = *in.river;
        riverCell.fieldCapacity = ws.fieldCapacity.data();
        cell.river = &riverCell;
        cell.riverActive = true;
        cell.interaction = riverCell.interaction;
    }
    if (snow != nullptr) {
        cell.snow = snow->type;
        cell.a = a;
        cell.maxratioSnow = snow->type->maxratio;
        cell.dSEeffectiveness = snow->dSEeffectiveness;
        cell.dSEeffectivenessSoil = snow->dSEeffectivenessSoil;
        cell.drainageDensitySnow = snow->drainageDensity;
    }
    SoilColumnView col = ws.View(n, m);
    if (heat != nullptr) col.liquid = hc.liquid;
    if (snow != nullptr) col.snowKeep = ws.snowKeep.data();
    double* theta = ws.theta.data();
    double rootMax = 0.0;
    double previousHeight = 0.0;
    double tableHeight = state.groundwaterDistance + ws.z[0];
    int tableLayer = 1;
    int relaxation = 0;
    // What the start-of-step record of dump mode keeps from the step before.
    int lastRoots = 0;
    double lastMeanSuction = 0.0;
    double lastInflow = 0.0;

    for (int step = 1; step <= S; ++step) {
        if (in.dump != nullptr) {
            ColumnDumpRecord& r = *in.dump->record;
            KeepStartOfStep(ws, n, m, heat != nullptr ? &hc : nullptr, r);
            if (snow != nullptr) {
                KeepSnowLevels(*snow, ws, r.snowLevels);
                r.snowValues[0] = upper;
            }
            r.rootLayers = lastRoots;
            r.meanSuction = lastMeanSuction;
            r.inflowRate = lastInflow;
            r.baseflow = out.baseflow;
            const std::size_t layers = std::min(r.transpiration.size(), std::size(out.realTranspiration));
            for (std::size_t i = 0; i < layers; ++i) r.transpiration[i] = out.realTranspiration[i];
            r.heatStepLength = dtHeat;
            r.steps = S;
            r.stepLength = dt;
            r.topIndex = a;
            r.heatSteps = plan.heatSteps;
            r.heatRatio = plan.ratio;
            r.surfaceTemperature = heat != nullptr ? heat->column.tSurface : 0.0;
        }
        if (waterHeat) {
            for (int k = -m; k <= n; ++k) ws.thetaStart[k] = theta[k];
        }
        // The saturated zone's water at the start of the step: its change
        // and the base flow give the step's recharge.
        const int startLayer = std::clamp(static_cast<int>(state.groundwaterLevel), 1, n);
        const double startWater = TableWater(startLayer, state.groundwaterDistance + ws.z[0], n, ws.z.data(), theta,
                                             ws.dz.data(), ws.fieldCapacity[startLayer]);
        // Inputs and reset of the step's working values.
        double demand[kMaxLanduseLayers + 1] = {};
        double taken[kMaxLanduseLayers + 1] = {};
        for (int i = 1; i <= L; ++i) demand[i] = in.landuse[i].potTranspiration / NS;
        const double evapDemand = in.potEvaporation / NS;
        double wIn = waterInput / NS;
        double drainage = 0.0;
        RiverAccumulators river;
        for (int k = a; k <= n; ++k) {
            ws.q[k] = 0.0;
            ws.interflow[k] = 0.0;
            ws.riverIn[k] = 0.0;
            ws.riverOut[k] = 0.0;
            ws.transpiration[k] = 0.0;
            ws.evaporation[k] = 0.0;
            ws.record[k] = 0.0;
            ws.inflowBelow[k] = 0.0;
            ws.draw[k] = 0.0;
            ws.macroInflow[k] = 0.0;
            ws.thetaOld[k] = theta[k];
            ws.thetaNew[k] = theta[k];
            ws.result[k] = theta[k];
        }

        // Below the groundwater layer the groundwater's tracer value.
        if (T > 0 && tracers->groundwaterModel) {
            const int gStart = static_cast<int>(state.groundwaterLevel);
            for (int t = 0; t < T; ++t) {
                uztracer::GroundwaterConcentration(tracers->values[t].v, gStart, n, tracers->values[t].groundwater,
                                                   tracers->specs[t].evaporating, theta, ws.dz.data());
            }
        }

        // Snowmelt share and the pond.
        double x = 0.0;
        if (in.snowShare && wIn > 0.0) {
            x = wIn * in.snowRunoffFraction;
            wIn -= x;
        }
        // The tracer of the step's surface water, before the pond takes it.
        if (T > 0) {
            const uztracer::SurfaceWater water{wIn, x, 0.0, in.ponding, state.pond, false};
            for (int t = 0; t < T; ++t) {
                uztracer::SurfaceInput(tracers->values[t].v[0], tracers->specs[t], tracers->input[t], water);
            }
        }
        if (in.ponding) {
            double P = x + state.pond;
            for (int i = 1; i <= L; ++i) {
                if (!in.landuse[i].present) continue;
                if (demand[i] < P) {
                    taken[i] += demand[i];
                    P -= demand[i];
                    demand[i] = 0.0;
                } else {
                    taken[i] += P;
                    demand[i] -= P;
                    P = 0.0;
                }
            }
            wIn += P;
            state.pond = wIn;
            x = 0.0;
        }
        double rx = x / D;
        double qIn = wIn / D;

        // Macropores (not under a snow pack), then root uptake and soil
        // evaporation.
        const bool packOnTop = snow != nullptr && (snow->layeredSwitch != 1 || upper <= m);
        const double macro = packOnTop ? 0.0
                                       : MacroporeInfiltration(qIn, soil, ws.dz.data(), n, ws.macroCapacity.data(),
                                                               ws.thetaSat.data(), D, theta, ws.macroInflow.data());
        int b = 1;
        const int g0 = std::max(1, static_cast<int>(state.groundwaterLevel));
        double soilEvaporation = 0.0;
        int lastLanduse = 0;
        for (int i = 1; i <= L; ++i) {
            if (in.landuse[i].present) lastLanduse = i;
        }
        rootMax = 0.0;
        for (int i = 1; i <= L; ++i) {
            const LanduseLayerInput& lu = in.landuse[i];
            if (!lu.present) continue;
            RootUptakeInput ri;
            ri.soil = &soil;
            ri.n = n;
            ri.rootDist = lu.rootDist;
            ri.hReduDry = lu.hReduDry;
            ri.tReduWet = lu.tReduWet;
            ri.limitReduWet = lu.limitReduWet;
            ri.evaporationDemand = i == lastLanduse ? evapDemand / D : 0.0;
            ri.dt = dt;
            ri.evaporationDepth = in.evaporationDepth;
            ri.vegetationCover = lu.coverage;
            ri.potentialTranspiration = demand[i] / D;
            ri.compensationLimit = g0;
            ri.dz = ws.dz.data();
            ri.thetaSat = ws.thetaSat.data();
            ri.thetaRes = ws.thetaRes.data();
            ri.theta = theta;
            ri.z = ws.z.data();
            RootUptakeOutput ro;
            ro.relativeThickness = ws.relativeThickness.data();
            ro.transpiration = ws.transpiration.data();
            ro.evaporation = ws.evaporation.data();
            ro.accumulated = ws.record.data();
            ro.rootShare = ws.rootShare.data();
            double rootDepth = lu.rootDepth;
            const int roots = DistributeRootUptake(ri, rootDepth, ro);
            lastRoots = roots;
            rootMax = std::max(rootMax, rootDepth);
            const double U = TakeTranspiration(ws, roots, g0, dt);
            double E = 0.0;
            for (int k = 1; ws.evaporation[k] > 0.0 && k <= roots; ++k) {
                theta[k] -= dt * ws.evaporation[k] / ws.dz[k];
                E += ws.evaporation[k];
                b = std::max(b, k);
            }
            taken[i] += D * U;
            soilEvaporation += D * E;
        }

        // Base flow from the saturated layers.
        BaseflowColumn bc;
        bc.n = n;
        bc.dt = dt;
        bc.theta = theta;
        bc.thetaSat = ws.thetaSat.data();
        bc.dz = ws.dz.data();
        bc.fieldCapacity = ws.fieldCapacity.data();
        bc.inflowBelow = ws.inflowBelow.data();
        bc.draw = ws.draw.data();
        double Q = in.baseflowQ0 * BaseflowFactor(state.groundwaterDistance, in.inverseRecession) / (NS * D);
        double baseflowRate = Q;
        if (Q < 0.0) {
            const BaseflowResult r = PushBaseflow(bc, Q, state.thetaInTableLayer);
            state.thetaInTableLayer = r.thetaInTableLayer;
            Q = 0.0;
        }
        const int g = state.groundwaterLevel == 0.0 ? 1 : static_cast<int>(state.groundwaterLevel);
        if (state.groundwaterLevel == 0.0) state.groundwaterLevel = 1.0;
        state.thetaInTableLayer = theta[g];
        if (Q > 0.0) {
            const BaseflowResult r = DrawBaseflow(bc, Q, g, state.thetaInTableLayer);
            state.thetaInTableLayer = r.thetaInTableLayer;
            state.groundwaterLevel += r.groundwaterLevel - g;
            state.groundwaterLevel = std::min(state.groundwaterLevel, static_cast<double>(n));
            baseflowRate -= r.remaining;
        }
        out.baseflow += D * baseflowRate;

        // Heat sub-steps with the macropore water of the step; with heat
        // carried by water they wait for the step's fluxes (below).
        if (heat != nullptr && !waterHeat) {
            if (snowHeat != nullptr) snowHeat->a = a;
            for (int r = 0; r < plan.ratio; ++r) HeatSubStep(heat->column, n, hc, dtHeat);
        }

        // The pack releases its water into the top soil layers; what does
        // not fit is the step's excess.
        double stepExcess = 0.0;
        if (snow != nullptr) {
            const double released = snowlayers::SettleSnowLayers(snowType, snow->settle, pack);
            stepExcess = snowlayers::FillTopSoilLayers(released, theta, ws.thetaSat.data(), ws.dz.data(), n);
            settled();
            cell.a = a;
            // What each snow layer keeps while the iteration moves water.
            snowlayers::SnowLayersKeep(snow->settle, pack, m, a, ws.snowKeep.data());
        }

        // The iteration.
        for (int k = a; k <= n; ++k) {
            ws.thetaOld[k] = theta[k];
            ws.thetaNew[k] = theta[k];
            ws.result[k] = theta[k];
        }
        cell.b = b;
        const int drawnLayer = static_cast<int>(state.groundwaterLevel);
        cell.groundwaterLayer = HoldsSaturatedZone(drawnLayer, n, theta[drawnLayer], ws.fieldCapacity[drawnLayer])
                                    ? drawnLayer
                                    : n + 1;
        cell.groundwaterDistance = state.groundwaterDistance;
        const IterationOutcome it =
            IterateStep(col, ws.result.data(), cell, qIn, dt, in.iteration, ws.kernel, drainage, river, relaxation);
        out.iterations = it.iterations;
        out.iterationError = it.error;
        out.updates += static_cast<long long>(it.iterations) * n;
        if (it.iterations > kNotedIterations && note != nullptr) note(context, it.iterations, it.error);
        lastMeanSuction = it.meanSuction;
        lastInflow = qIn;
        // Heat carried by water: the sub-steps with the step's matrix fluxes
        // and macropore water (upwind). Each sub-step takes the heat
        // capacities of the water it starts with, the contents moving from
        // the step's start to its end in equal parts, so that the heat the
        // water carries is conserved.
        if (waterHeat) {
            if (snowHeat != nullptr) snowHeat->a = a;
            hc.theta = ws.thetaHeat.data();
            for (int r = 0; r < plan.ratio; ++r) {
                const double share = static_cast<double>(r) / plan.ratio;
                for (int k = -m; k <= n; ++k) {
                    const double start = ws.thetaStart[k];
                    // A snow layer that came or went in the step (no content) takes its end.
                    ws.thetaHeat[k] = start < 0.0 || theta[k] < 0.0 ? theta[k] : start + share * (theta[k] - start);
                }
                out.heatConducted += HeatSubStep(heat->column, n, hc, dtHeat);
            }
            hc.theta = theta;
        }
        if (cell.river != nullptr) BookRiverWithdrawal(riverCell, river.in);

        // After the iteration all the pack releases is excess; its lateral
        // outflow (of the layers the iteration moved) runs off directly.
        if (snow != nullptr) {
            double lateral = 0.0;
            for (int k = cell.a + 1; k <= 0; ++k) lateral += ws.interflow[k];
            stepExcess += snowlayers::SettleSnowLayers(snowType, snow->settle, pack);
            settled();
            cell.a = a;
            if (in.ponding) {
                state.pond += D * lateral;
                rx = 0.0;
            } else {
                rx += lateral;
            }
            if (stepExcess > 0.0) {
                out.snowPackExcess += stepExcess;
                if (ws.q[0] >= 0.0) out.snowRunoff += stepExcess;
            }
            out.packOutflow += rx * D;
        }

        // Dump mode: the checks of the step, then the repair.
        if (in.dump != nullptr) {
            ColumnDumpRecord& r = *in.dump->record;
            ColumnDumpCheck check;
            check.m = m;
            check.n = n;
            check.top = a;
            check.theta = theta;
            check.thetaSat = ws.thetaSat.data();
            check.baseflow = &out.baseflow;
            if (heat != nullptr) {
                check.T = hc.T;
                check.P = r.heat[ColumnDumpRecord::kTemperature].data() + LayerZero(r, n);
                check.nfSurface = heat->column.nFactor * heat->column.tSurface;
                check.nfAir = heat->column.nFactor * heat->column.tAir;
            }
            const ColumnDumpTags tags = TestColumnForDump(check);
            if (tags.Any()) {
                r.step = step;
                r.tags = tags;
                KeepCurrent(ws, n, m, heat != nullptr ? &hc : nullptr, r);
                if (snow != nullptr) KeepSnowLevels(*snow, ws, r.currentSnow);
                r.currentSurfaceTemperature = r.surfaceTemperature;
                in.dump->found(in.dump->context, r);
                if (in.dump->repair) RepairColumn(check, tags);
            }
        }

        // Groundwater table: it fell with the base flow drawn, it rises
        // through the layers the step saturated; then the coupling flux.
        double ri = 0.0;
        for (int k = 1; k <= n; ++k) ri += ws.interflow[k];
        const int tableNow = RaisedTableLayer(drawnLayer, n, theta, ws.thetaSat.data());
        if (tableNow != drawnLayer) {
            state.groundwaterLevel = tableNow;
            state.thetaInTableLayer = theta[tableNow];
        }
        const double levelNow = state.groundwaterLevel;
        const double oldHeight = state.groundwaterDistance + ws.z[0];
        const int gNow = static_cast<int>(levelNow);
        TableInput ti;
        ti.g = gNow;
        ti.groundwaterLevel = levelNow;
        ti.z = ws.z.data();
        ti.theta = theta;
        ti.thetaSat = ws.thetaSat.data();
        ti.dz = ws.dz.data();
        ti.fieldCapacity = ws.fieldCapacity[gNow];
        ti.G = state.thetaInTableLayer;
        ti.outflow = ws.q[gNow - 1] + ws.transpiration[gNow] + ws.evaporation[gNow] + ws.interflow[gNow] -
                     ws.riverIn[gNow];
        if (cell.river != nullptr) ti.outflow += ws.riverOut[gNow];
        ti.dt = dt;
        const TableResult tr = TableHeight(ti);
        state.thetaInTableLayer = tr.G;
        previousHeight = oldHeight;
        tableHeight = tr.height;
        tableLayer = g;
        state.groundwaterDistance = tableHeight - ws.z[0];
        GroundwaterCouplingInput gc;
        gc.newHeight = tableHeight;
        gc.newLayer = gNow;
        gc.oldLayer = g;
        gc.startWater = startWater;
        gc.n = n;
        gc.s = D;
        gc.baseflow = baseflowRate;
        gc.z = ws.z.data();
        gc.theta = theta;
        gc.dz = ws.dz.data();
        gc.fieldCapacity = ws.fieldCapacity.data();
        gc.surfaceDistribution = ws.inflowBelow.data();
        gc.q = ws.q.data();
        gc.river = river;
        gc.riverActive = cell.river != nullptr;
        const double F = GroundwaterCouplingFlux(gc);

        // Surface water of the step.
        SurfaceInput si;
        si.q0 = ws.q[0];
        // Under snow the soil takes what leaves the pack's bottom.
        si.w = snow != nullptr && a != 0 ? -ws.q[0] : qIn;
        si.rx = rx;
        si.D = D;
        si.ponding = in.ponding;
        si.pond = state.pond;
        si.macropore = macro;
        si.p0 = ws.inflowBelow[0];
        SurfaceSplit split = SplitSurfaceWater(si);
        double rd = split.directRate;
        const double pondBefore = state.pond;
        if (in.ponding) {
            const PondResult pr = PondAfterStep(state.pond, in.maxPond, ws.inflowBelow[0], qIn, ws.q[0], D);
            state.pond = pr.pond;
            rd = pr.directRate;
            if (pr.overflow) split.excess = 0.0;
        }
        if (T > 0) MoveTracers(*tracers, ws, n, g, dt, D, split.directRate, ri, in.ponding, pondBefore, in.maxPond);

        // Root-zone and profile values.
        if (rootMax > 0.0) {
            out.rootZoneTheta =
                IntegrateProfile(ws.dz.data(), n, theta, ws.thetaSat.data(), 1, 0.0, rootMax, in.nodata) / rootMax;
        } else {
            out.rootZoneTheta = theta[1];
        }
        const double mean = IntegrateProfile(ws.dz.data(), n, theta, ws.thetaSat.data(), 2, 0.0, rootMax, in.nodata);
        out.rootZoneSuction = soil.PsiFromTheta(1, mean, -1.0, -1.0);
        out.profileWater = 1000.0 * IntegrateProfile(ws.dz.data(), n, theta, ws.thetaSat.data(), 1, 0.0, 9999.0,
                                                     in.nodata);
        out.rootDepth = 1000.0 * rootMax;

        // The step's amounts.
        double t0 = soilEvaporation;
        for (int i = 1; i <= L; ++i) {
            if (!in.landuse[i].present) continue;
            out.realTranspiration[i] += taken[i];
            t0 += taken[i];
        }
        out.realTranspiration[0] += t0;
        out.drainage += D * drainage;
        out.riverInfiltration += D * river.in;
        out.riverExfiltration += D * river.out;
        out.directflow += D * rd;
        out.interflow += D * ri;
        out.macropore += macro;
        out.recharge += F;
        if (F >= 0.0) {
            out.percolation += F;
        } else {
            out.capillaryRise += F;
        }
        out.realEvaporation += soilEvaporation;
        out.infiltrationExcess += split.excess;
        out.totalInfiltration += split.infiltration;

        // Thaw of excess ice by the step's interflow; a snow pack sinks with
        // the ground.
        const double packBase = ws.z[0];
        if (in.excessIce != nullptr &&
            excessice::Thaw(n, D, ws.interflow.data(), soil.thickness.data(), in.thetaAtStart, in.excessIce,
                            ws.dz.data(), theta, ws.z.data(), in.heightsStack)) {
            out.groundMoved = true;
            if (snow != nullptr) {
                const double ground = ws.z[0];
                ws.z[0] = packBase;
                if (snowlayers::LowerPackOntoGround(ws.z.data() - m, m, ground) == 0.0) ws.z[0] = ground;
            }
            if (ws.z[0] < tableHeight) state.groundwaterDistance = 0.0;
        }
    }

    // End of the cell.
    out.snowTop = a;
    out.upperIndexSnow = upper;
    const int g = std::clamp(static_cast<int>(state.groundwaterLevel), 1, n);
    const double fcStart = ws.fieldCapacity[std::clamp(tableLayer, 1, n)];
    out.storageCoefficient = tableHeight < previousHeight
                                 ? std::max(kMinStorageCoefficient, ws.thetaSat[g] - fcStart)
                                 : std::max(kMinStorageCoefficient, ws.thetaSat[g] - theta[g]);
    double potential = 0.0;
    double real = 0.0;
    for (int i = 1; i <= L; ++i) {
        potential += in.landuse[i].potTranspiration;
        real += out.realTranspiration[i];
    }
    out.etr2etp = potential > 0.0 ? std::min(1.0, real / potential) : 1.0;

    if (heat != nullptr) {
        const HeatColumnInput& hi = heat->column;
        out.thawDepth = ThawDepth(n, hc.T, ws.z.data(), ws.dz.data(), heat->thresholds, hi.tBottom);
        if (heat->groundwaterModel) {
            out.frozenBelowTable = FrozenLengthBelowTable(n, hc.T, ws.z.data(), ws.dz.data(), heat->thresholds,
                                                          hi.nFactor * hi.tSurface, hi.tBottom,
                                                          ws.z[0] + state.groundwaterDistance);
        }
        out.bottomFrozen = hc.T[n] <= heat->thresholds[n];
    }
}

}  // namespace unsatkernels
