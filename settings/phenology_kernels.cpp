// Per-cell rules of dynamic phenology and of the root-zone redistribution
// (settings/phenology_kernels.h).
#include "settings/phenology_kernels.h"

#include <cmath>

double SigmoidForcing(double t, double tb) noexcept
{
    if (!(t > tb)) return 0.0;
    return 28.4 / (1.0 + std::exp(-0.185 * (t - tb - 18.4)));
}

double LinearForcing(double t, double tb) noexcept { return t > tb ? t - tb : 0.0; }

double ChillingUnits(double t, double offset1, double tc, double offset2) noexcept
{
    if (t <= offset1 || t >= offset2) return 0.0;
    if (t <= tc) return (t - offset1) / (tc - offset1);
    return (t - offset2) / (tc - offset2);
}

double WaterStress(double meanTheta, double hReduDry) noexcept
{
    if (hReduDry == 150.0 || !(meanTheta >= hReduDry)) return 0.0;
    return (meanTheta - hReduDry) / (150.0 - hReduDry);
}

double StressedForcing(double f, double stressFactor, double h) noexcept
{
    return stressFactor > 0.0 ? f * (1.0 + stressFactor * h) : f;
}

double RunningMean(double mean, double value, int k) noexcept
{
    return k <= 1 ? value : mean + (value - mean) / k;
}

void RedistributeRootZone(RootZoneStorages& c, double p, double q) noexcept
{
    if (!(p > 0.0) || !(q > 0.0)) return;
    if (q > p) {
        if (q <= c.a + p) {
            c.b = (c.b * p + (q - p) * c.r) / q;
            c.a -= q - p;
        } else {
            c.b = ((c.b - 1.0) * p + (c.r - 1.0) * c.a + q) / q;
            c.a = 0.0;
            c.r = 1.0;
        }
    } else if (q < p) {
        c.r = (c.a * c.r + (p - q) * c.b) / (c.a + p - q);
        c.a += p - q;
    }
    c.s = (c.s - 1.0) * p / q + 1.0;
}
