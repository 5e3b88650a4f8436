#include "unsatzone/layered_snow_kernels.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace snowlayers {

namespace {

// [mm] per [m] of water.
constexpr double kMmPerM = 1000.0;
// Compaction starts below this share of the type's density ...
constexpr double kCompactionShare = 0.8;
// ... and a compacted layer thinner than this share of the type's
// thickness merges with the one above.
constexpr double kMergeShare = 0.25;
// [K] How far a frozen snow surface or a warm one may lie from the air.
constexpr double kSurfaceAirGap = 13.0;
constexpr double kFreezingK = 273.16;
// [J/kg] Latent heat of fusion and [J/(kg K)] heat capacities of the
// single-layer energy limit.
constexpr double kMeltHeat = 337500.0;
constexpr double kLimitCWater = 4187.0;
constexpr double kLimitCIce = 2100.0;

// The layer d of the pack as its stack and column values.
struct Layer {
    double solid, liquid, density, theta, dz, liquidShare, T;
};

Layer Get(const SnowPack& p, int d, int m) noexcept
{
    const int k = d - m;
    return {p.solid[d], p.liquid[d], p.density[d], p.theta[k], p.dz[k], p.liquidShare[k], p.T[k]};
}

// A layer holds at most its position's saturated content: one that would
// hold more (a type whose layers differ in it, or whose new-snow density
// lies above it) takes the room its water needs instead, thicker and
// saturated, so it keeps all its water. Rounding of a saturated layer's
// shares is left as it is.
constexpr double kSaturationSlack = 1e-12;

void FitPores(Layer& l, double thetaSat) noexcept
{
    if (!(l.theta > thetaSat * (1.0 + kSaturationSlack)) || !(thetaSat > 0.0)) return;
    l.dz = (l.solid + l.liquid) / (kMmPerM * thetaSat);
    l.theta = thetaSat;
    l.density = thetaSat;
}

void Put(SnowPack& p, int d, int m, Layer l) noexcept
{
    const int k = d - m;
    if (l.theta > 0.0) FitPores(l, p.thetaSat[k]);
    p.solid[d] = l.solid;
    p.liquid[d] = l.liquid;
    p.density[d] = l.density;
    p.theta[k] = l.theta;
    p.dz[k] = l.dz;
    p.liquidShare[k] = l.liquidShare;
    p.T[k] = l.T;
}

void Empty(SnowPack& p, int d, int m) noexcept
{
    const int k = d - m;
    p.density[d] = kEmpty;
    p.dz[k] = kEmpty;
    p.T[k] = kEmpty;
    p.theta[k] = kEmpty;
    p.solid[d] = 0.0;
    p.liquid[d] = 0.0;
}

// Layer 1 after the layers slid down: when layer 2 is thicker than the
// type's top layer, layer 2 keeps that thickness and layer 1 takes the
// rest, solid and liquid water shared by thickness, so the pack keeps its
// height, water and density; otherwise layer 1 is empty.
void SplitOrEmptyTop(const SnowType& type, SnowPack& p, int m) noexcept
{
    if (m < 2) return;
    Layer two = Get(p, 2, m);
    const double top = type.thickness[1];
    if (!(top < two.dz)) {
        Empty(p, 1, m);
        return;
    }
    const double whole = two.dz;
    Layer one = two;
    one.dz = whole - top;
    two.dz = top;
    const double share = one.dz / whole;
    one.solid = share * two.solid;
    one.liquid = share * two.liquid;
    two.solid -= one.solid;
    two.liquid -= one.liquid;
    for (Layer* l : {&one, &two}) {
        l->theta = (l->solid + l->liquid) / (kMmPerM * l->dz);
        l->density = l->theta;
    }
    Put(p, 1, m, one);
    Put(p, 2, m, two);
}

// Layers 1..d-1 move one position down (layer d takes layer d-1's values),
// then layer 1 is split off layer 2 or emptied.
void SlideDown(const SnowType& type, SnowPack& p, int d, int m) noexcept
{
    for (int j = d; j >= 2; --j) Put(p, j, m, Get(p, j - 1, m));
    SplitOrEmptyTop(type, p, m);
}

}  // namespace

SnowType SnowTypeOf(const SoilTableEntry& entry) noexcept
{
    SnowType t;
    t.m = entry.layers;
    t.thickness = entry.thickness.data();
    t.dryDensity = entry.DryDensity.data();
    t.thetaRes = entry.theta_res.data();
    t.dryHeatCapacity = entry.DryHeatCapacity.data();
    return t;
}

double SnowLayerHeatCapacity(const SnowType& type, const SettleConstants& c, int d, double dz, double solid,
                             double liquid, double T) noexcept
{
    // The heat capacity of ice falls from its value at 0 deg C to the one
    // at -20 deg C.
    double ice = c.cIce0;
    if (T < 0.0) ice = T >= -20.0 ? c.cIce0 * (1.0 + T / 20.0) + c.cIce20 * (T / -20.0) : c.cIce20;
    const double dry = type.dryHeatCapacity != nullptr ? type.dryDensity[d] * type.dryHeatCapacity[d] * dz : 0.0;
    return dry + c.rhoWater / kMmPerM * (c.cWater * liquid + ice * solid);
}

double SnowPhase(const SettleConstants& c, double capacity, double& solid, double& liquid, double& T) noexcept
{
    const double latent = c.latHeat * c.rhoWater / kMmPerM;  // [J/m2] per mm of water
    if (T < 0.0 && liquid > 0.0) {
        // The layer's heat relative to all its water as ice at 0 deg C.
        const double heat = capacity * T + latent * liquid;
        if (heat <= 0.0) {
            solid += liquid;
            liquid = 0.0;
            T = heat / capacity;
        } else {
            const double frozen = -capacity * T / latent;
            solid += frozen;
            liquid -= frozen;
            T = 0.0;
        }
    } else if (T > 0.0 && solid > 0.0) {
        const double melted = std::min(solid, capacity * T / latent);
        const bool iceLeft = melted < solid;
        solid -= melted;
        liquid += melted;
        T = iceLeft ? 0.0 : T - latent * melted / capacity;
    }
    if (T < 0.0) return 0.0;
    return solid + liquid > 0.0 ? liquid / (solid + liquid) : 1.0;
}

double SettleSnowLayers(const SnowType& type, const SettleConstants& c, SnowPack& p) noexcept
{
    const int m = type.m;
    double drained = 0.0;
    for (int d = 1; d <= m; ++d) {
        const int k = d - m;
        // Above the pack a layer is empty; one that went dry under a layer
        // with water vanishes below.
        const bool empty = d == 1 ? p.theta[k] < 0.0 : p.theta[k] < 0.0 && p.theta[k - 1] < 0.0;
        if (empty) {
            Empty(p, d, m);
            continue;
        }
        // An empty layer's thickness carries no water.
        const double water = p.dz[k] > 0.0 ? kMmPerM * p.theta[k] * p.dz[k] : 0.0;
        // Ice never moves: the layer holds the ice it had, the rest of its
        // water is liquid; then its heat decides the phase.
        const double solidBefore = p.solid[d];
        double solid = std::min(water, std::max(0.0, solidBefore));
        double liquid = water - solid;
        const double capacity = SnowLayerHeatCapacity(type, c, d, p.dz[k], solid, liquid, p.T[k]);
        p.liquidShare[k] = SnowPhase(c, capacity, solid, liquid, p.T[k]);
        if (solid <= kVanishingSolid) {
            // The last solid water melts out with the liquid.
            drained += liquid + std::max(0.0, solid);
            Empty(p, d, m);
            if (d > 1) SlideDown(type, p, d, m);
            continue;
        }
        if (solidBefore > solid && p.theta[k] >= p.thetaSat[k]) p.dz[k] *= solid / solidBefore;
        // Liquid is there only at 0 deg C; what the layer cannot hold
        // leaves it, and the layer stays at 0 deg C.
        const double held = c.holdingCapacity * solid;
        if (liquid > held) {
            drained += liquid - held;
            const double before = liquid;
            liquid = held;
            p.dz[k] *= (held + solid) / (before + solid);
        }
        // Melted while saturated and then drained, the layer shrank twice:
        // it keeps at least the pore room of its ice, or the content the
        // solver goes on with would hold less water than the layer.
        p.dz[k] = std::max(p.dz[k], solid / (kMmPerM * p.thetaSat[k]));
        const double pores = std::max(0.0, kMmPerM * p.dz[k] * p.thetaSat[k] - solid);
        if (liquid > pores) {
            drained += liquid - pores;
            liquid = pores;
        }
        if (p.T[k] >= 0.0) p.liquidShare[k] = liquid / (solid + liquid);
        p.solid[d] = solid;
        p.liquid[d] = liquid;
        const double content = std::min(1.0, (solid + liquid) / (kMmPerM * p.dz[k]));
        p.theta[k] = content;
        p.density[d] = content;
    }

    // Compaction and merging, from the bottom up while layers hold water.
    for (int d = m; d >= 2; --d) {
        const int k = d - m;
        if (p.theta[k] < 0.0) break;
        const double rho = type.dryDensity[d] / kMmPerM;
        if (!(p.density[d] < kCompactionShare * rho && p.theta[k - 1] > 0.0)) continue;
        const double water = p.solid[d] + p.liquid[d];
        const double target = p.thetaSat[k] > 0.0 ? std::min(rho, p.thetaSat[k]) : rho;
        p.density[d] = target;
        p.dz[k] = water / (kMmPerM * target);
        // The content follows the thickness, so the column keeps the water.
        p.theta[k] = target;
        if (!(p.dz[k] < kMergeShare * type.thickness[d])) continue;
        const Layer above = Get(p, d - 1, m);
        Layer merged = Get(p, d, m);
        const double wBelow = c.cIce0 * merged.solid + c.cWater * merged.liquid;
        const double wAbove = c.cIce0 * above.solid + c.cWater * above.liquid;
        if (wBelow + wAbove > 0.0) merged.T = (wBelow * merged.T + wAbove * above.T) / (wBelow + wAbove);
        merged.dz += above.dz;
        merged.solid += above.solid;
        merged.liquid += above.liquid;
        merged.theta = std::min(1.0, (merged.solid + merged.liquid) / (kMmPerM * merged.dz));
        merged.density = merged.theta;
        FitPores(merged, p.thetaSat[k]);
        // Liquid of a layer at 0 deg C merged with a colder one refreezes.
        const double capacity =
            SnowLayerHeatCapacity(type, c, d, merged.dz, merged.solid, merged.liquid, merged.T);
        merged.liquidShare = SnowPhase(c, capacity, merged.solid, merged.liquid, merged.T);
        Put(p, d, m, merged);
        // The layers above d-1 move down into its place.
        if (d - 1 >= 2) {
            for (int j = d - 1; j >= 2; --j) Put(p, j, m, Get(p, j - 1, m));
            SplitOrEmptyTop(type, p, m);
        } else {
            Empty(p, 1, m);
        }
    }
    return drained;
}

void SnowLayersKeep(const SettleConstants& c, const SnowPack& p, int m, int a, double* keep) noexcept
{
    for (int k = a + 1; k <= 0; ++k) {
        keep[k] = p.T[k] < 0.0 ? std::numeric_limits<double>::infinity()
                               : (1.0 + c.holdingCapacity) * p.solid[k + m] / kMmPerM;
    }
}

int SnowTopIndex(const double* solid, int m) noexcept
{
    if (m < 1 || !(solid[m] > 0.0)) return 0;
    int d = m;
    while (d > 1 && solid[d - 1] > 0.0) --d;
    return d - m - 1;
}

double FillTopSoilLayers(double water, double* theta, const double* thetaSat, const double* dz, int n) noexcept
{
    for (int k = 1; k <= std::min(2, n) && water > 0.0; ++k) {
        const double room = std::max(0.0, (thetaSat[k] - theta[k]) * dz[k] * kMmPerM);
        if (water <= room) {
            theta[k] += water / (dz[k] * kMmPerM);
            return 0.0;
        }
        // The iteration under a pack may leave a layer a little above
        // saturation: the layer is full, but its water stays.
        theta[k] = std::max(theta[k], thetaSat[k]);
        water -= room;
    }
    return std::max(0.0, water);
}

SnowCellSums SumSnowLevels(double* solid, double* liquid, int m, double totalBefore) noexcept
{
    SnowCellSums r;
    r.upperIndex = m + 1;
    solid[0] = 0.0;
    liquid[0] = 0.0;
    for (int d = m; d >= 1; --d) {
        solid[0] += solid[d];
        liquid[0] += liquid[d];
        if (solid[d] > 0.0) r.upperIndex = d;
    }
    r.solid = solid[0];
    r.liquid = liquid[0];
    r.melt = std::max(0.0, totalBefore - r.solid - r.liquid);
    return r;
}

double LowerPackOntoGround(double* geodetic, int m, double ground) noexcept
{
    const double d = geodetic[m] - ground;
    if (!(d > 0.0)) return 0.0;
    for (int level = 0; level <= m; ++level) geodetic[level] -= d;
    return d;
}

SurfaceTemperature SnowSurfaceTemperature(const SurfaceTemperatureInput& in) noexcept
{
    SurfaceTemperature r;
    double E = in.energyBalance;
    r.energyBalance = E;
    const int top = in.a + 1;
    if (E == 0.0 && in.surfaceK < kFreezingK) {
        r.tSurface = std::max(in.surfaceK - kFreezingK, in.tAir - kSurfaceAirGap);
        r.nFactor = in.nfFreezing;
        return r;
    }
    if (E <= 0.0) {
        r.tSurface = in.T[top];
        r.nFactor = 1.0;
        return r;
    }
    const auto mass = [&](int k) { return in.dz[k] * kMmPerM * in.theta[k]; };
    double tMean = 0.0;
    double thickness = 0.0;
    if (in.a < -1) {
        const int below = in.a + 2;
        const auto capacity = [&](int k) {
            const double M = mass(k);
            return in.liquidShare[k] * M * in.cWater + (1.0 - in.liquidShare[k]) * M * in.cIce0;
        };
        const double ct = capacity(top);
        const double cu = capacity(below);
        tMean = ct + cu > 0.0 ? (ct * in.T[top] + cu * in.T[below]) / (ct + cu) : in.T[top];
        thickness = in.dz[top] + in.dz[below];
    } else {
        tMean = in.T[0];
        thickness = in.dz[0];
        const double M = mass(0);
        const double w = in.liquidShare[0] * M;
        const double i = (1.0 - in.liquidShare[0]) * M;
        const double limit = (i * kMeltHeat - (w * kLimitCWater + i * kLimitCIce) * tMean) / in.moduleStepSeconds;
        if (E > limit) {
            E = limit;
            r.energyBalance = limit;
            r.limited = true;
        }
    }
    const double t = thickness * E / (2.0 * in.lambda[top]) + tMean;
    r.tSurface = std::max(0.0, std::min(in.tAir + kSurfaceAirGap, t));
    r.nFactor = in.nfThawing;
    return r;
}

void FillCreatedSnowColumn(const SoilTableEntry& type, int m, double ground, CreatedSnowColumn out) noexcept
{
    out.geodetic[m] = ground;
    for (int k = m - 1; k >= 0; --k) out.geodetic[k] = out.geodetic[k + 1] + type.thickness[static_cast<size_t>(k)];
    out.theta[0] = 0.0;
    for (int d = 1; d <= m; ++d) out.theta[d] = type.theta_res[static_cast<size_t>(d)];
    for (int d = m; d >= 1; --d) {
        const double centre = (out.geodetic[d - 1] + out.geodetic[d]) / 2.0;
        out.heads[d] = centre - type.PsiFromTheta(d, out.theta[d], -1.0, -1.0);
    }
    out.heads[0] = m >= 1 ? out.heads[1] + type.thickness[1] / 2.0 : 0.0;
}

void InitialSnowTemperatures(int m, int top, const PackLevels& pack, double tAir, double tSoil1,
                             double* temperature) noexcept
{
    const auto thickness = [&](int d) {
        if (pack.thickness[d] > 0.0) return pack.thickness[d];
        const double rho = pack.density[d] > 0.0 ? pack.density[d] : pack.dryDensity[d] / kMmPerM;
        return std::max(0.0, (pack.solid[d] + pack.liquid[d]) / rho / kMmPerM);
    };
    for (int d = 1; d < top && d <= m; ++d) temperature[d] = kEmpty;
    double whole = 0.0;
    for (int d = top; d <= m; ++d) whole += thickness(d);
    double depth = 0.0;
    for (int d = top; d <= m; ++d) {
        const double h = thickness(d);
        const double r = whole > 0.0 ? (depth + h / 2.0) / whole : 0.5;
        temperature[d] = std::min(0.0, (1.0 - r) * tAir + r * tSoil1);
        depth += h;
    }
}

}  // namespace snowlayers
