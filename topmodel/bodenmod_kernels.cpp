#include "topmodel/bodenmod_kernels.h"

#include <algorithm>
#include <cmath>

namespace topmodel {

double RecessionMinutes(double hours) noexcept { return hours < 0.001 ? 60.0 : hours * 60.0; }

double RecessionFactor(double stepMinutes, double recessionMinutes) noexcept
{
    return std::exp(-stepMinutes / recessionMinutes);
}

double AlphaPerStep(double alphaPerHour, double stepMinutes) noexcept { return alphaPerHour * stepMinutes / 60.0; }

double BypassThresholdPerStep(double hourlyThreshold, double stepMinutes) noexcept
{
    return hourlyThreshold * std::pow(stepMinutes / 60.0, 0.6);
}

double ConductivityPerStep(double metresPerSecond, double stepMinutes) noexcept
{
    return metresPerSecond * 60000.0 * stepMinutes;
}

double TransmissivityTerm(double stepMinutes, double tkorr, double meanIndex) noexcept
{
    return std::exp(std::log(60000000.0 * stepMinutes * tkorr) - meanIndex);
}

double SubbasinBaseflow(double q0, double meanDeficit, double m) noexcept { return q0 * std::exp(-meanDeficit / m); }

}  // namespace topmodel

namespace topmodel {

namespace {

// Capillary rise out of the interflow storage into the soil storage.
inline void CapillaryRise(SoilCellState& c, double nFK, const SoilCellParameters& p) noexcept
{
    if (!(p.SHmax > 0.001)) return;
    const double x = c.SIF / p.SHmax;
    const double y = (1.0 - c.SB) * nFK;
    double rise = 0.0;
    if (c.SIF <= y) {
        rise = c.SIF * x * p.Rrueck;
    } else if (c.SIF > 0.0) {
        rise = x * y * p.Rrueck;
    }
    c.SIF -= rise;
    c.SB += rise / nFK;
}

// A water table within the root zone (SD below thr) exchanges soil water
// with the saturated zone and dissolves the inactive store; false on a
// capillary failure, recorded in `out`.
inline bool ExchangeWithinRootZone(SoilCellState& c, double nFK, double thr, SoilCellFluxes& out) noexcept
{
    double flow = 0.0;
    if (c.SD <= 0.1) {
        flow = (1.0 - c.SB) * nFK;
        c.SSP = 1.0;
    } else {
        const double part = 1.0 - c.SD / thr;
        const double d = c.SBold - c.SB;
        if (part <= c.SSP) {
            flow = d * part * nFK;
        } else {
            const double c0 = d * c.SSP * nFK;
            if (1.0 - c.SSP == 0.0) {
                out.capillaryFailure = true;
                out.failedPartition = part;
                out.failedFlow = c0;
                return false;
            }
            flow = c0 + ((1.0 - c.SB) * nFK - c0) * (part - c.SSP) / (1.0 - c.SSP);
        }
        c.SSP = part;
    }
    c.SD += flow;
    c.SB += flow / nFK;
    // The inactive store dissolves: its water joins the saturated zone.
    c.SD -= c.SBia * c.nFKia;
    c.nFKia = 0.0;
    c.SBia = 1.0;
    return true;
}

// A water table below the root zone shrinks the inactive capacity.
inline void ExchangeBelowRootZone(SoilCellState& c, double nFK, double thr) noexcept
{
    const double part = thr <= 0.0 ? 1.0 : 1.0 - c.SD / thr;
    const double q = nFK > 0.0 ? 1.0 - c.nFKia / nFK : 1.0;
    if (part > q) {
        // The capacity leaving the inactive store takes its water to
        // the saturated zone.
        c.SD -= c.SBia * (c.nFKia + part * nFK);
        c.nFKia = -part * nFK;
    }
    c.SSP = part;
}

// The water input fills the soil storage up to Pgrenz, the rest the
// drainage storage; an overflowing soil storage fills the inactive store.
inline void FillSoilStorage(SoilCellState& c, double WI, double nFK, const SoilCellParameters& p) noexcept
{
    if (WI <= p.Pgrenz) {
        c.SB += WI / nFK;
    } else {
        c.SB += p.Pgrenz / nFK;
        c.SUZ += WI - p.Pgrenz;
    }

    if (c.SB > 1.0) {
        const double excess = (c.SB - 1.0) * nFK;
        c.SB = 1.0;
        if (c.nFKia < 1.0) {
            c.SUZ += excess;
        } else {
            c.SBia += excess / c.nFKia;
            if (c.SBia > 1.0) {
                // A full inactive store ends: its whole content and the
                // overflow go to the drainage storage.
                c.SUZ += c.SBia * c.nFKia;
                c.SBia = 1.0;
                c.nFKia = 0.0;
            }
        }
    }
    c.SBold = c.SB;
}

// The drainage storage beyond the unsaturated room spills into the
// interflow storage; returns what runs off above SHmax [mm per step].
inline double SpillToInterflow(SoilCellState& c, const SoilCellParameters& p) noexcept
{
    double QD = 0.0;
    if (c.SUZ > c.SD - p.SHmax) {
        if (c.SD >= p.SHmax) {
            c.SIF += c.SUZ + p.SHmax - c.SD;
            c.SUZ = c.SD - p.SHmax;
        } else {
            c.SIF += c.SUZ;
            c.SUZ = 0.0;
        }
    }
    if (c.SIF > p.SHmax) {
        QD = c.SIF - p.SHmax;
        c.SIF = p.SHmax;
    }
    return QD;
}

}  // namespace

SoilCellFluxes SoilCellStep(SoilCellState& c, double& WI, const SoilCellInputs& in,
                            const SoilCellParameters& p) noexcept
{
    SoilCellFluxes out;
    const double nFK = in.nFK;
    c.SD = in.meanDeficit - in.scaledIndex;
    const double thr = 1000.0 * in.thetaD * in.rootDepth * p.Rrueck;

    CapillaryRise(c, nFK, p);
    if (c.SD < thr) {
        if (!ExchangeWithinRootZone(c, nFK, thr, out)) return out;
    } else {
        ExchangeBelowRootZone(c, nFK, thr);
    }
    out.deficit = c.SD;

    double snowQD = 0.0;
    if (in.snowSolid > 10.0 && WI > 0.0) {
        snowQD = WI * p.QDsnow;
        WI -= snowQD;
    }
    FillSoilStorage(c, WI, nFK, p);
    const double QD = SpillToInterflow(c, p);

    out.QI = (1.0 - p.f) * c.SIF;
    c.SIF -= out.QI;

    out.QD = QD + snowQD + in.infiltrationExcess;

    const double decay = c.SD >= 0.0 ? std::exp(-c.SD / p.m) : 1.0;
    double drainage = in.K * p.Kkorr * decay;
    if (drainage > c.SUZ) drainage = c.SUZ;
    c.SUZ -= drainage;
    out.drainage = drainage;
    switch (p.method) {
    case SoilMethod::WithDelayedBaseflow:
        out.delayed = p.alpha * decay;
        break;
    case SoilMethod::WithoutDelayedBaseflow:
        break;
    }
    return out;
}

double SlopeStabilityIndex(double rootCohesion, double soilCohesion, double rho, double phi, double h,
                           double slopeDegrees, double SD, double thetaD) noexcept
{
    const double beta = slopeDegrees * 3.14159265359 / 180.0;
    if (h <= 0.0 || rho <= 0.0 || beta <= 0.0 || beta >= 1.570796326795) return -1.0;
    double hw = 0.0;
    if (SD >= 0.0 && thetaD > 0.0) hw = std::min(h, std::max(0.0, h - (SD / 1000.0) / thetaD));
    return ((rootCohesion + soilCohesion) / (h * 9.81 * rho) +
            std::cos(beta) * (1.0 - (hw / h) * 999.7 / rho) * std::tan(phi)) /
           std::sin(beta);
}

}  // namespace topmodel

namespace topmodel {

double FillablePorosity(double SD, double SUZ, double thetaD, double SB, double nFK, double rootDepth) noexcept
{
    double nf = SD > 0.0 ? (1.0 - SUZ / SD) * thetaD : 0.0;
    if (rootDepth > 0.0) nf += (1.0 - SB) * nFK * 0.001 / rootDepth;
    return nf;
}

InfiltrationResult InfiltrationCellStep(double WI, double K, double fillablePorosity, double suction, double P,
                                        double saturatedBefore) noexcept
{
    if (WI <= K || K <= 0.0 || fillablePorosity <= 0.0) return {0.0, WI, 0.0};
    const double s = fillablePorosity * suction;
    double ts = 0.0;
    double keff = K;
    if (saturatedBefore < 0.5) {
        ts = (s / WI) / (WI / K - 1.0);
        if (ts > 1.0) return {0.0, WI, 0.0};
        keff = K * (1.0 - ts);
    }
    const double wts = WI * ts;
    const double F = std::min(WI, keff * 0.5 + std::sqrt(0.25 * keff * keff + keff * (2.0 * s + wts) + wts * wts));
    return {(1.0 - P) * (WI - F), F + P * (WI - F), 1.0};
}

}  // namespace topmodel
