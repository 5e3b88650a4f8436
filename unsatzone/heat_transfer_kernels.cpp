#include "unsatzone/heat_transfer_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "unsatzone/layered_snow_kernels.h"

namespace unsatkernels {

namespace {
// Filled fraction below which a layer conducts as the dry solid.
constexpr double kEmptyLayer = 1e-5;
// [-] A layer this close to its saturated content counts as saturated.
constexpr double kNearlySaturated = 0.01;
// [-] Liquid share below which the ice terms act.
constexpr double kUnfrozen = 0.99;
// Share of the temperature gap a trial heat step may close per step.
constexpr double kStepGapShare = 0.25;
// Method numbers of "[heat_transfer]".
constexpr int kFirstImplicitMethod = 11;
constexpr int kFirstWaterHeatMethod = 12;
}  // namespace

ThermalLayerCache BuildThermalCache(const SoilTableEntry& soil, double lamWat)
{
    ThermalLayerCache cache;
    const size_t size = static_cast<size_t>(soil.layers + 1);
    cache.dryPart.assign(size, 0.0);
    cache.waterPart.assign(size, 0.0);
    for (size_t k = 1; k < size && k < soil.theta_sat.size() && k < soil.DryThermalConduct.size(); ++k) {
        const double thetaSat = soil.theta_sat[k];
        cache.dryPart[k] = std::pow(soil.DryThermalConduct[k], 1.0 - thetaSat);
        cache.waterPart[k] = std::pow(lamWat, thetaSat);
    }
    return cache;
}

double ThermalConductivity(double lambdaDry, double thetaSat, double theta, double liquid, double lamWat,
                           double lamIce, double cachedSaturated) noexcept
{
    const double solid = 1.0 - thetaSat;
    const double filled = std::min(solid + theta, 1.0);
    if (filled < kEmptyLayer) return lambdaDry;
    const bool frozen = liquid < kUnfrozen;
    if (thetaSat - theta < kNearlySaturated) {
        if (!frozen) return cachedSaturated;
        return std::pow(lambdaDry, solid) * std::pow(lamWat, theta * liquid) *
               std::pow(lamIce, theta * (1.0 - liquid));
    }
    const double air = kAirConductivity * (thetaSat - theta);
    double lambda = filled * std::pow(lambdaDry, solid / filled) * std::pow(lamWat, theta * liquid / filled);
    if (frozen) lambda *= std::pow(lamIce, theta * (1.0 - liquid) / filled);
    return lambda + air;
}

void CalcThermalConductivities(int lowest, int a, int n, double* lambda, const double* lambdaDry,
                               const double* dryPart, const double* waterPart, const double* liquid,
                               const double* theta, const double* thetaSat, double lamWat, double lamIce) noexcept
{
    for (int k = lowest; k <= a; ++k) lambda[k] = -9999.0;
    for (int k = a + 1; k <= n; ++k) {
        lambda[k] = ThermalConductivity(lambdaDry[k], thetaSat[k], theta[k], liquid[k], lamWat, lamIce,
                                        dryPart[k] * waterPart[k]);
    }
}

void CalcLatentHeat(int a, int n, double* latent, const double* slope, const double* theta,
                    const double* thetaRes, double latHeat, double rhoWater) noexcept
{
    for (int k = a + 1; k <= n; ++k) {
        latent[k] = theta[k] > thetaRes[k] ? latHeat * rhoWater * (theta[k] - thetaRes[k]) * slope[k] : 0.0;
    }
}

void CalcHeatFlux(int a, int n, double* G, const double* lambda, const double* dz, const double* T, double tBottom,
                  double tAir, double nFactor, double tSurface) noexcept
{
    const int top = a + 1;
    const double ts = tSurface > kNoTemperature ? tSurface : nFactor * tAir;
    G[a] = -2.0 * lambda[top] / dz[top] * (ts - T[top]);
    for (int k = top; k < n; ++k) G[k] = -lambda[k] * (T[k] - T[k + 1]) / ((dz[k] + dz[k + 1]) / 2.0);
    G[n] = -2.0 * lambda[n] / dz[n] * (T[n] - tBottom);
}

void CalcTemperatureChange(int a, int n, double* dT, const double* G, const double* C, const double* dz,
                           double dt) noexcept
{
    const double seconds = std::trunc(dt);
    for (int k = a + 1; k <= n; ++k) dT[k] = seconds / (C[k] * dz[k]) * (G[k] - G[k - 1]);
}

void UpdateTemperatures(int a, int n, double* T, const double* T0, const double* dT, const double* G,
                        double tBottom, double tAir, double tSurface, bool clamp) noexcept
{
    for (int k = n; k >= a + 1; --k) {
        T[k] += dT[k];
        if (!clamp) continue;
        const double above = k == a + 1 ? (tSurface > kNoTemperature ? tSurface : tAir) : T0[k - 1];
        const double below = k == n ? tBottom : T0[k + 1];
        const bool upIn = G[k - 1] >= 0.0;  // heat leaves through the upper boundary
        const bool downIn = G[k] >= 0.0;    // heat enters through the lower boundary
        if (upIn && downIn) {
            T[k] = std::min(T[k], below);
        } else if (upIn) {
            T[k] = std::max(T[k], std::min(above, below));
        } else if (downIn) {
            T[k] = std::min(T[k], std::max(above, below));
        } else {
            T[k] = std::min(T[k], above);
        }
    }
}

double ImplicitHeatStep(const ImplicitColumn& col, const ImplicitBoundary& bc, double dt) noexcept
{
    const int top = col.a + 1;
    const int n = col.n;
    const double W = 2.0 * dt;
    const double* lambda = col.lambda;
    const double* dz = col.dz;
    const double* C = col.C;
    const double tBottom =
        bc.heatFluxBottom ? col.T0[n] + dz[n] * bc.bottomHeatFlux / (2.0 * lambda[n]) : bc.tBottom;
    for (int j = top; j <= n; ++j) {
        const double denominator = dz[j] * C[j];
        double up = j == top ? W * lambda[j] / (dz[j] * denominator)
                             : W * lambda[j - 1] / ((dz[j] + dz[j - 1]) * denominator);
        double down = j == n ? W * lambda[n] / (dz[n] * denominator)
                             : W * lambda[j] / ((dz[j] + dz[j + 1]) * denominator);
        double inflow = 0.0;  // F g: macropore water mixed into the layer
        if (bc.waterHeat) {
            // Upwind: water that enters the layer brings the temperature of
            // the side it comes from; the bottom boundary carries no water.
            const double F = kWaterVolumetricHeat * dt / denominator;
            if (col.q != nullptr) {
                if (col.q[j - 1] < 0.0) up += F * -col.q[j - 1];
                if (j < n && col.q[j] > 0.0) down += F * col.q[j];
            }
            if (col.macroInflow != nullptr && col.macroInflow[j] > 0.0) inflow = F * col.macroInflow[j];
        }
        col.lower[j] = j == top ? 0.0 : -up;
        col.upper[j] = j == n ? 0.0 : -down;
        col.main[j] = 1.0 + up + down + inflow;
        double rhs = col.T0[j] + inflow * bc.tInflow;
        if (j == top) rhs += up * (bc.nFactor * bc.tSurface);
        if (j == n) rhs += down * tBottom;
        col.rhs[j] = rhs;
    }
    for (int j = top + 1; j <= n; ++j) {
        const double factor = col.lower[j] / col.main[j - 1];
        col.main[j] -= factor * col.upper[j - 1];
        col.rhs[j] -= factor * col.rhs[j - 1];
    }
    col.T[n] = col.rhs[n] / col.main[n];
    for (int j = n - 1; j >= top; --j) col.T[j] = (col.rhs[j] - col.upper[j] * col.T[j + 1]) / col.main[j];
    // Conduction through the surface (half the top layer) and the bottom
    // (half the bottom layer) with the new temperatures.
    const double surface = 2.0 * lambda[top] / dz[top] * (bc.nFactor * bc.tSurface - col.T[top]);
    const double bottom = 2.0 * lambda[n] / dz[n] * (tBottom - col.T[n]);
    return (surface + bottom) * dt;
}

HeatScheme HeatSchemeOf(int method) noexcept
{
    if (method < kFirstImplicitMethod) return HeatScheme::kExplicit;
    return method < kFirstWaterHeatMethod ? HeatScheme::kImplicit : HeatScheme::kImplicitWithWater;
}

bool CarriesWaterHeat(HeatScheme scheme) noexcept
{
    switch (scheme) {
        case HeatScheme::kExplicit:
        case HeatScheme::kImplicit:
            return false;
        case HeatScheme::kImplicitWithWater:
            return true;
    }
    return false;
}

int HeatStepCount(double dTTop, double tAir, double tTop, double dtModule, double shortest,
                  double longest) noexcept
{
    const auto holds = [&](int h) {
        const bool gap = std::fabs(dTTop) <= std::fabs(kStepGapShare * (tAir - tTop) * h) || dtModule / h <= shortest;
        return gap && dtModule / h <= longest;
    };
    // A first guess from the three bounds, then the exact test decides.
    double guess = 1.0;
    if (longest > 0.0) guess = std::max(guess, std::ceil(dtModule / longest));
    const double gapShare = std::fabs(kStepGapShare * (tAir - tTop));
    double byGap = gapShare > 0.0 ? std::ceil(std::fabs(dTTop) / gapShare) : (dTTop == 0.0 ? 1.0 : HUGE_VAL);
    if (shortest > 0.0) byGap = std::min(byGap, std::ceil(dtModule / shortest));
    if (std::isfinite(byGap)) guess = std::max(guess, byGap);
    constexpr double kLargest = 1e9;
    int h = static_cast<int>(std::min(guess, kLargest));
    while (h > 1 && holds(h - 1)) --h;
    while (!holds(h) && h < static_cast<int>(kLargest)) ++h;
    return h;
}

double SelectNFactor(double ofDay, double landuseFreezing, double landuseThawing, double defaultFreezing,
                     double defaultThawing, double tAir) noexcept
{
    if (!(ofDay < kNoTemperature)) return ofDay;
    if (tAir < 0.0) return landuseFreezing < kNoTemperature ? defaultFreezing : landuseFreezing;
    return landuseThawing < kNoTemperature ? defaultThawing : landuseThawing;
}

void HeatProperties(const HeatColumnInput& in, int n, HeatColumnArrays& c) noexcept
{
    const SoilTableEntry& soil = *in.soil;
    const HeatPhysics& p = in.physics;
    const int a = in.snow != nullptr ? in.a : 0;
    soil.FrozenFractions(0, c.liquid, c.slope, c.T, c.theta, c.thetaRes, c.thetaSat);
    if (in.snow != nullptr) {
        // A snow layer's liquid share is no freezing curve: it is set where
        // its phase is (the settling of the pack, from the layer's heat),
        // so it adds no apparent heat capacity here.
        for (int k = -in.m + 1; k <= 0; ++k) c.slope[k] = 0.0;
    }
    CalcThermalConductivities(in.snow != nullptr ? -in.m : 0, a, n, c.lambda, in.lambdaDry, in.dryPart, in.waterPart,
                              c.liquid, c.theta, c.thetaSat, p.lamWat, p.lamIce);
    CalcLatentHeat(a, n, c.latent, c.slope, c.theta, c.thetaRes, p.latHeat, p.rhoWater);
    soil.LayerHeatTerms(0, c.T, c.C, c.liquid, c.latent, p.rhoWater, p.cWater, p.cIce0, p.cIce20, c.theta);
    if (in.snow != nullptr) {
        in.snow->LayerHeatTerms(-in.m, c.T, c.C, c.liquid, c.latent, p.rhoWater, p.cWater, p.cIce0, p.cIce20,
                                c.theta);
    }
}

namespace {

// The upper boundary of the step: the air (or the given surface), or the
// snow surface while the snow layers hold snow.
struct UpperBoundary {
    double tSurface;
    double nFactor;
};

UpperBoundary Boundary(const HeatColumnInput& in, const HeatColumnArrays& c) noexcept
{
    UpperBoundary b{in.tSurface, in.nFactor};
    if (in.surface == nullptr || in.snow == nullptr || in.a >= 0) return b;
    SnowSurfaceBoundary& s = *in.surface;
    snowlayers::SurfaceTemperatureInput t;
    t.tAir = in.tAir;
    t.energyBalance = s.energyBalance;
    t.surfaceK = s.surfaceK;
    t.moduleStepSeconds = s.moduleStepSeconds;
    t.nfFreezing = s.nfFreezing;
    t.nfThawing = s.nfThawing;
    t.cWater = in.physics.cWater;
    t.cIce0 = in.physics.cIce0;
    t.a = in.a;
    t.theta = c.theta;
    t.dz = c.dz;
    t.liquidShare = c.liquid;
    t.T = c.T;
    t.lambda = c.lambda;
    const snowlayers::SurfaceTemperature r = snowlayers::SnowSurfaceTemperature(t);
    s.energyBalance = r.energyBalance;
    s.limited = s.limited || r.limited;
    return {r.tSurface, r.nFactor};
}

}  // namespace

double LayerHeatContent(const SoilTableEntry& soil, int k, double T, double theta, double thetaRes,
                        double thetaSat, const HeatPhysics& p) noexcept
{
    double liquid = 1.0;
    double slope = 0.0;
    // The freezing curve stops at freezingRangeLow with liquid left that
    // the curve then drops at once, a jump with no apparent capacity: the
    // content below keeps that water's latent and sensible heat as they
    // were just above, so it stays continuous and its slope is the capacity
    // the schemes use there.
    const double low = soil.freezingRangeLow;
    const bool below = T <= low;
    soil.Frozen(k, below ? std::nextafter(low, 0.0) : T, theta, thetaRes, thetaSat, liquid, slope);
    const size_t layer = static_cast<size_t>(k);
    // Ice: capacity d at 0 deg C, linear to e at -20 deg C, e below; its
    // integral from 0 to T.
    const double d = p.cIce0;
    const double e = p.cIce20;
    const auto ice = [d, e](double t) {
        if (t < -20.0) return -10.0 * (d + e) + e * (t + 20.0);
        return t < 0.0 ? d * t + (d - e) * t * t / 40.0 : d * t;
    };
    const double latent = theta > thetaRes ? p.latHeat * p.rhoWater * (theta - thetaRes) * liquid : 0.0;
    const double water = below ? ice(T) + liquid * (p.cWater * low - ice(low))
                               : liquid * p.cWater * T + (1.0 - liquid) * ice(T);
    return soil.DryDensity[layer] * soil.DryHeatCapacity[layer] * T + p.rhoWater * theta * water + latent;
}

namespace {

// Bisection steps at most; each halves the bracket (2^-80 of it is below
// the rounding of any temperature).
constexpr int kMostHalvings = 80;
// Widenings of the bracket at most.
constexpr int kMostWidenings = 40;
// A content found to this share of the latent heat of the layer's water
// plus kContentScale [J/m3] (the heat of about 1 K of a soil) is found.
constexpr double kContentTolerance = 1e-13;
constexpr double kContentScale = 2.5e6;

// The temperature of layer k whose heat content is `target`: from T0
// (content h0) towards T1, the bracket widened until it holds the target,
// then regula falsi (Illinois) with bisection as the fallback. The content
// rises with T; where the freezing curve ends it jumps, and a target in the
// jump takes the jump's temperature.
double TemperatureOfContent(const SoilTableEntry& soil, int k, double theta, double thetaRes, double thetaSat,
                            const HeatPhysics& p, double target, double T0, double h0, double T1) noexcept
{
    const auto f = [&](double T) { return LayerHeatContent(soil, k, T, theta, thetaRes, thetaSat, p) - target; };
    // [J/m3] Close enough: far below the rounding of a column's heat.
    const double tolerance = kContentTolerance * (p.latHeat * p.rhoWater * std::fabs(theta) + kContentScale);
    double lo = T0;
    double fLo = h0 - target;
    if (fLo == 0.0) return T0;
    const double direction = fLo < 0.0 ? 1.0 : -1.0;
    double width = std::max(std::fabs(T1 - T0), 1e-3);
    double hi = T0 + direction * width;
    double fHi = f(hi);
    for (int i = 0; i < kMostWidenings && (fHi < 0.0) == (fLo < 0.0) && fHi != 0.0; ++i) {
        lo = hi;
        fLo = fHi;
        width *= 2.0;
        hi = lo + direction * width;
        fHi = f(hi);
    }
    if (std::fabs(fHi) <= tolerance || (fHi < 0.0) == (fLo < 0.0)) return hi;
    int side = 0;  // the end kept last time (Illinois halving of its value)
    for (int i = 0; i < kMostHalvings; ++i) {
        double x = (lo * fHi - hi * fLo) / (fHi - fLo);
        if (!(x > std::min(lo, hi) && x < std::max(lo, hi))) x = 0.5 * (lo + hi);
        const double fx = f(x);
        if (std::fabs(fx) <= tolerance || x == lo || x == hi) return x;
        if ((fx < 0.0) == (fLo < 0.0)) {
            lo = x;
            fLo = fx;
            if (side == -1) fHi *= 0.5;
            side = -1;
        } else {
            hi = x;
            fHi = fx;
            if (side == 1) fLo *= 0.5;
            side = 1;
        }
        if (std::fabs(hi - lo) <= 1e-13 * (1.0 + std::fabs(hi))) break;
    }
    return std::fabs(fLo) < std::fabs(fHi) ? lo : hi;
}

}  // namespace

namespace {

// [K] A change below which the capacity of the start stands for the chord:
// the content's curvature then errs by less than 1e-9 of a layer's latent
// heat, while the chord of so small a change is mostly rounding.
constexpr double kTinyChange = 1e-5;

// Whether the start and end temperature of a layer leave its heat content
// linear with the capacity of the start (above 0 deg C at both, or a tiny
// change).
bool Linear(double T0, double T1) noexcept { return (T0 > 0.0 && T1 > 0.0) || std::fabs(T1 - T0) < kTinyChange; }

// Solves of a step with chord capacities at most, and the relative change
// of a capacity below which it counts as converged.
constexpr int kMostChordSolves = 30;
constexpr double kChordTolerance = 1e-4;

// chord[k] of the soil layers 1..n: the chord of the heat content from T0
// (content h0) to T (the start's capacity C0[k] where it is linear); true
// when one differs from C[k] (the last solve's) by more than kChordTolerance.
bool ChordCapacities(const HeatColumnInput& in, int n, const HeatColumnArrays& c, const double* T,
                     const double* C0, const double* h0, double* chord) noexcept
{
    const SoilTableEntry& soil = *in.soil;
    const HeatPhysics& p = in.physics;
    bool moved = false;
    for (int k = 1; k <= n; ++k) {
        const double T0 = c.T0[k];
        chord[k] = C0[k];
        if (!Linear(T0, T[k])) {
            const double h1 = LayerHeatContent(soil, k, T[k], c.theta[k], c.thetaRes[k], c.thetaSat[k], p);
            const double slope = (h1 - h0[k]) / (T[k] - T0);
            if (slope > 0.0) chord[k] = slope;
        }
        if (std::fabs(chord[k] - c.C[k]) > kChordTolerance * c.C[k]) moved = true;
    }
    return moved;
}

// Settling the phase change on the heat content, rather than shortening the
// sub-steps while a layer is in its freezing range: shorter steps only
// shrink the error of a capacity taken at the start temperature (a layer
// just above 0 deg C still freezes at no cost), and they multiply the steps
// of every cold cell; the settling conserves the heat for any step length
// and costs nothing in layers above 0 deg C. T: the scheme's result, settled
// in place; C0: the start's capacities (a layer above 0 deg C at both ends
// solved with them needs nothing); h0: the start's contents (null: not yet
// known); true when a layer was settled.
bool SettleLayers(const HeatColumnInput& in, int n, const HeatColumnArrays& c, const double* C0, const double* h0,
                  double* T) noexcept
{
    const SoilTableEntry& soil = *in.soil;
    const HeatPhysics& p = in.physics;
    bool settled = false;
    for (int k = 1; k <= n; ++k) {
        const double T0 = c.T0[k];
        const double T1 = T[k];
        if (Linear(T0, T1) && c.C[k] == C0[k]) continue;
        const double start = h0 != nullptr ? h0[k]
                                           : LayerHeatContent(soil, k, T0, c.theta[k], c.thetaRes[k], c.thetaSat[k], p);
        const double target = start + c.C[k] * (T1 - T0);
        T[k] = TemperatureOfContent(soil, k, c.theta[k], c.thetaRes[k], c.thetaSat[k], p, target, T0, start, T1);
        settled = true;
    }
    return settled;
}

}  // namespace

void SettlePhaseChange(const HeatColumnInput& in, int n, HeatColumnArrays& c) noexcept
{
    SettleLayers(in, n, c, c.C, nullptr, c.T);
}

double HeatSubStep(const HeatColumnInput& in, int n, HeatColumnArrays& c, double dt) noexcept
{
    const int a = in.snow != nullptr ? in.a : 0;
    HeatProperties(in, n, c);
    const UpperBoundary top = Boundary(in, c);
    for (int k = a; k <= n; ++k) c.T0[k] = c.T[k];
    switch (in.scheme) {
        case HeatScheme::kExplicit:
            CalcHeatFlux(a, n, c.G, c.lambda, c.dz, c.T, in.tBottom, in.tAir, top.nFactor, top.tSurface);
            CalcTemperatureChange(a, n, c.dT, c.G, c.C, c.dz, dt);
            // The phase change is settled on the step's own change, and the
            // clamp bounds the settled temperatures.
            for (int k = a + 1; k <= n; ++k) c.Tnew[k] = c.T[k] + c.dT[k];
            if (SettleLayers(in, n, c, c.C, nullptr, c.Tnew)) {
                for (int k = 1; k <= n; ++k) c.dT[k] = c.Tnew[k] - c.T0[k];
            }
            for (int k = a; k <= n; ++k) c.Tnew[k] = c.T[k];
            UpdateTemperatures(a, n, c.Tnew, c.T0, c.dT, c.G, in.tBottom, in.tAir, top.tSurface, true);
            for (int k = a + 1; k <= n; ++k) c.T[k] = c.Tnew[k];
            return 0.0;
        case HeatScheme::kImplicit:
        case HeatScheme::kImplicitWithWater:
            break;
    }
    ImplicitColumn col;
    col.a = a;
    col.n = n;
    col.lambda = c.lambda;
    col.C = c.C;
    col.dz = c.dz;
    col.T0 = c.T0;
    col.lower = c.lower;
    col.main = c.main;
    col.upper = c.upper;
    col.rhs = c.rhs;
    col.T = c.Tnew;
    col.macroInflow = c.macroInflow;
    col.q = c.q;
    ImplicitBoundary bc;
    bc.nFactor = top.nFactor;
    bc.tSurface = top.tSurface;
    bc.tBottom = in.tBottom;
    bc.heatFluxBottom = in.heatFluxBottom;
    bc.bottomHeatFlux = in.bottomHeatFlux;
    bc.tInflow = in.tInflow;
    bc.waterHeat = CarriesWaterHeat(in.scheme);
    double conducted = ImplicitHeatStep(col, bc, dt);
    // Backward Euler on the heat content: while a layer's capacity over the
    // step (the chord of its heat content from the start to the solution)
    // differs from the one solved with, solve again with it.
    // (dT, latent and G, which the implicit scheme no longer needs, hold
    // the start's capacities and contents and the chords.)
    bool linear = true;
    for (int k = 1; k <= n && linear; ++k) linear = Linear(c.T0[k], c.Tnew[k]);
    if (!linear) {
        for (int k = 1; k <= n; ++k) {
            c.dT[k] = c.C[k];
            c.latent[k] = LayerHeatContent(*in.soil, k, c.T0[k], c.theta[k], c.thetaRes[k], c.thetaSat[k], in.physics);
        }
        for (int i = 0; i < kMostChordSolves && ChordCapacities(in, n, c, c.Tnew, c.dT, c.latent, c.G); ++i) {
            for (int k = 1; k <= n; ++k) c.C[k] = c.G[k];
            conducted = ImplicitHeatStep(col, bc, dt);
        }
        SettleLayers(in, n, c, c.dT, c.latent, c.Tnew);
    }
    for (int k = a + 1; k <= n; ++k) c.T[k] = c.Tnew[k];
    return conducted;
}

namespace {

// [s] The longest explicit step that keeps every soil layer between its
// neighbours: dt (a_up + a_down) <= C dz, with a the conductances of
// CalcHeatFlux and C the layer's capacity without its latent term (the
// smallest it can take over a step that crosses the freezing range). A
// longer step makes the profile oscillate, which the clamp only bounds.
double ExplicitStepLimit(int a, int n, const HeatColumnArrays& c) noexcept
{
    double limit = HUGE_VAL;
    for (int k = std::max(a + 1, 1); k <= n; ++k) {
        const double up = k == a + 1 ? 2.0 * c.lambda[k] / c.dz[k] : c.lambda[k - 1] / ((c.dz[k - 1] + c.dz[k]) / 2.0);
        const double down = k == n ? 2.0 * c.lambda[n] / c.dz[n] : c.lambda[k] / ((c.dz[k] + c.dz[k + 1]) / 2.0);
        const double capacity = (c.C[k] - c.latent[k]) * c.dz[k];
        if (up + down > 0.0 && capacity > 0.0) limit = std::min(limit, capacity / (up + down));
    }
    return limit;
}

}  // namespace

int HeatPrePass(const HeatColumnInput& in, int n, HeatColumnArrays& c, double dtModule, double shortest,
                double longest) noexcept
{
    const int a = in.snow != nullptr ? in.a : 0;
    HeatProperties(in, n, c);
    const UpperBoundary top = Boundary(in, c);
    CalcHeatFlux(a, n, c.G, c.lambda, c.dz, c.T, in.tBottom, in.tAir, top.nFactor, top.tSurface);
    CalcTemperatureChange(a, n, c.dT, c.G, c.C, c.dz, dtModule);
    // The top layer's trial change on its capacity without the latent term:
    // the apparent capacity of a layer in its freezing range makes it look
    // still, though it thaws or freezes within the step and then follows the
    // air; freezing and thawing days then take sub-steps alike.
    double dTTop = c.dT[a + 1];
    if (c.latent[a + 1] > 0.0) dTTop *= c.C[a + 1] / (c.C[a + 1] - c.latent[a + 1]);
    const int h = HeatStepCount(dTTop, in.tAir, c.T[a + 1], dtModule, shortest, longest);
    if (in.scheme != HeatScheme::kExplicit) return h;
    // The apparent capacity of a layer in its freezing range lets the trial
    // step above pass a step that is unstable once the layer has frozen or
    // thawed: the explicit scheme keeps below its stability limit.
    constexpr double kLargest = 1e9;
    const double needed = std::ceil(dtModule / ExplicitStepLimit(a, n, c));
    return needed > h ? static_cast<int>(std::min(needed, kLargest)) : h;
}

double ThawThreshold(const SoilTableEntry& soil, int k, double seForStat) noexcept
{
    const int steps = soil.freezingSteps;
    const double range = -soil.freezingRangeLow;  // [K] the curve spans 0 .. -range
    if (steps < 1) return soil.freezingRangeLow;
    const double perStep = range / steps;
    if (k < 0 || static_cast<size_t>(k) >= soil.liquidTable.size()) return -perStep;
    const std::vector<double>& F = soil.liquidTable[static_cast<size_t>(k)];
    if (steps < 2 || F.size() <= 1 || F[1] <= seForStat) return -perStep;
    int j = steps;
    for (int i = 2; i <= steps && static_cast<size_t>(i) < F.size(); ++i) {
        if (F[static_cast<size_t>(i)] <= seForStat) {
            j = i;
            break;
        }
    }
    return -j * perStep;
}

namespace {
// [m] Elevation of the centre of layer k.
double Centre(const double* z, const double* dz, int k) noexcept { return z[k] + dz[k] / 2.0; }
}  // namespace

double ThawDepth(int n, const double* T, const double* z, const double* dz, const double* threshold,
                 double tLower) noexcept
{
    double depth = 0.0;
    for (int k = 1; k < n; ++k) {
        const double tf = threshold[k];
        if (T[k + 1] <= tf && tf < T[k]) {
            const double upper = Centre(z, dz, k);
            const double lower = Centre(z, dz, k + 1);
            const double w = (T[k] - tf) / (T[k] - T[k + 1]);
            depth = upper + w * (lower - upper) - z[0];
        }
    }
    if (n >= 1 && threshold[n] < T[n] && tLower <= threshold[n]) depth = z[n] - z[0];
    return depth;
}

namespace {
// [m] Length of the piece from elevation zTop (temperature tTop, threshold
// fTop) down to zBottom (tBottom, fBottom) below `cut` over which the
// temperature is at or below the threshold, both linear in elevation.
double FrozenPart(double zTop, double tTop, double fTop, double zBottom, double tBottom, double fBottom,
                  double cut) noexcept
{
    const double length = zTop - zBottom;
    if (!(length > 0.0)) return 0.0;
    const double from = std::min(zTop, cut);
    if (from <= zBottom) return 0.0;
    // d(s) = (T - threshold) at s = (zTop - elevation) / length in 0..1.
    const double dTop = tTop - fTop;
    const double dBottom = tBottom - fBottom;
    const double s0 = (zTop - from) / length;
    const auto d = [&](double s) { return dTop + s * (dBottom - dTop); };
    const double d0 = d(s0);
    const double d1 = dBottom;
    double frozen = 0.0;  // share of s in s0..1 with d <= 0
    if (d0 <= 0.0 && d1 <= 0.0) {
        frozen = 1.0 - s0;
    } else if (d0 > 0.0 && d1 > 0.0) {
        frozen = 0.0;
    } else {
        const double sx = s0 + (1.0 - s0) * d0 / (d0 - d1);
        frozen = d0 <= 0.0 ? sx - s0 : 1.0 - sx;
    }
    return frozen * length;
}
}  // namespace

double FrozenLengthBelowTable(int n, const double* T, const double* z, const double* dz, const double* threshold,
                              double tSurface, double tLower, double tableHeight) noexcept
{
    if (n < 1) return 0.0;
    double total = 0.0;
    double zTop = z[0];
    double tTop = tSurface;
    double fTop = threshold[1];
    for (int k = 1; k <= n; ++k) {
        const double zc = Centre(z, dz, k);
        total += FrozenPart(zTop, tTop, fTop, zc, T[k], threshold[k], tableHeight);
        zTop = zc;
        tTop = T[k];
        fTop = threshold[k];
    }
    total += FrozenPart(zTop, tTop, fTop, z[n], tLower, threshold[n], tableHeight);
    return total;
}

}  // namespace unsatkernels
