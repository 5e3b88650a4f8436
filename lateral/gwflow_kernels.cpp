/*
 * Computes, one cell or face at a time, the leakage, start heads, transmissivities and head
 * updates of the groundwater model. Cell transmissivities are the input of the face values, and
 * LinearLeakage gives the flow of Leakage as terms an implicit equation can take. No state is kept
 * between calls.
 */
#include "lateral/gwflow_kernels.h"

#include <algorithm>
#include <cmath>

namespace gwflow {

double Leakage(double h, double hb, double ub, double leakance) noexcept
{
    double d = 0.0;
    if (h < hb || hb >= ub) {
        d = hb - h;
    } else if (ub - h <= 0.0) {
        d = ub - h;
    }
    return std::clamp(d, -1.0, 1.0) * leakance;
}

// The branches must match those of Leakage, or the solved heads would disagree with the flow taken
// from them. With h = 10.4, hb = 9, ub = 10 and leakance 1e-6, both give -4e-7 m/s.
LeakageTerms LinearLeakage(double h, double hb, double ub, double leakance) noexcept
{
    LeakageTerms t;
    if (h < hb || hb >= ub) {
        const double d = hb - h;
        if (std::fabs(d) <= 1.0) {
            t.upper = -leakance;
            t.lower = leakance;
        } else {
            t.constant = std::clamp(d, -1.0, 1.0) * leakance;
        }
    } else if (ub - h <= 0.0) {
        if (ub - h >= -1.0) {
            t.constant = ub * leakance;
            t.upper = -leakance;
        } else {
            t.constant = -leakance;
        }
    }
    return t;
}

double StartHead(double elevation, double distance, bool pondUsed, double pond, bool sealingBound,
                 double sealing) noexcept
{
    double h = elevation + distance;
    if (std::fabs(distance) < kSurfaceTolerance) {
        if (pondUsed) {
            h += pond / 1000.0;
        } else if (sealingBound && sealing > 0.0) {
            h += sealing / 1000.0;
        }
    }
    return h;
}

double CellTransmissivity(const TransmissivityCell& c, bool fullAtMargin) noexcept
{
    if (c.glacier > 0.0) return 0.0;
    const double margin = c.top + kFullMargin;
    const bool full = fullAtMargin ? c.h >= margin : c.h > margin;
    return full ? c.b * c.k : (c.h - c.top + c.bReduced) * c.k;
}

double FaceTransmissivity(double tCell, double tNeighbour, const TransmissivityCell& cell,
                          const TransmissivityCell& neighbour) noexcept
{
    // The cell is settled first, so two dry sides both end at 0 and the face closes. A cell at
    // -0.002 beside a higher neighbour at 0.004 may take 0.004; beside a lower one it becomes 0.
    if (tCell <= 0.0) {
        tCell = (tNeighbour > 0.0 && neighbour.h > cell.h && cell.k > 0.0 && cell.glacier == 0.0) ? tNeighbour : 0.0;
    }
    if (tNeighbour <= 0.0) {
        tNeighbour = (tCell > 0.0 && cell.h > neighbour.h && neighbour.k > 0.0 && neighbour.glacier == 0.0) ? tCell
                                                                                                            : 0.0;
    }
    const double sum = tCell + tNeighbour;
    return sum > 0.0 ? 2.0 * tCell * tNeighbour / sum : 0.0;
}

SorResult SorUpdate(const SorCell& c, double relaxation) noexcept
{
    const bool confined = c.hOld >= c.top;
    const double s = confined ? c.storage : c.storage1;
    const double area = c.dx * c.dy;
    const double src = c.hOld * s / c.dt + c.source;
    double sumC = 0.0;
    double sumCh = 0.0;
    for (int i = 0; i < 4; ++i) {
        sumC += c.c[i];
        sumCh += c.c[i] * c.hn[i];
    }
    double hNew = (src * area + sumCh - (1.0 - c.alpha) * sumC * c.hOld) /
                  (c.alpha * sumC + s * area / c.dt + c.vertical * area);
    if (c.storage != c.storage1 && (hNew >= c.top) != confined) {
        // The head crosses the layer's top: the part on the far side stores
        // at the other coefficient (gwflow::StorageChange), so the layer
        // holds the same water whichever way its head came.
        const double s2 = confined ? c.storage1 : c.storage;
        // Storage is split at the top: s up to it, s2 beyond. With top 10, hOld 9.9, s 0.2, s2
        // 0.001, no faces and a gain of 0.03 m, 0.02 fills the layer and the remaining 0.01 lifts
        // the head to 20.
        const double src2 = (c.top * s2 - s * (c.top - c.hOld)) / c.dt + c.source;
        hNew = (src2 * area + sumCh - (1.0 - c.alpha) * sumC * c.hOld) /
               (c.alpha * sumC + s2 * area / c.dt + c.vertical * area);
        // Neither coefficient gives a head on its own side, so the head rests at the top.
        if ((hNew >= c.top) == confined) hNew = c.top;
    }
    double delta = hNew - c.h;
    SorResult r;
    // Measured before relaxation, so the weight does not affect the convergence measure.
    r.change = confined ? std::fabs(delta) / kConfinedChangeDivisor : std::fabs(delta);
    r.previous = c.previous;
    if (relaxation <= 0.0) {
        // Equal iterates would divide by zero, hence weight 1. After a change of 0.4, a delta of
        // 0.2 gives 1.5 and a step of 0.3; a smaller reversal gives a weight below 1 and damps the
        // step.
        double w = c.h == c.previous ? 1.0 : delta / (c.h - c.previous) + 1.0;
        if (w <= 0.0) {
            w = 1.0;
        } else if (w > 2.0) {
            w = 2.0;
            delta *= 2.0;
        } else {
            delta *= w;
        }
        r.h = c.h + delta;
        r.previous = c.h;
        r.weight = w;
    } else if (relaxation != 1.0) {
        r.h = c.h + relaxation * delta;
    } else {
        r.h = hNew;
    }
    return r;
}

void SolveTridiagonal(const double* w, double* d, const double* e, double* r, double* x, int n) noexcept
{
    if (n <= 0) return;
    // There is no pivoting, so each d must stay nonzero during elimination. w[0] and e[n - 1] are
    // never read.
    for (int i = 1; i < n; ++i) {
        const double f = w[i] / d[i - 1];
        d[i] -= f * e[i - 1];
        r[i] -= f * r[i - 1];
    }
    x[n - 1] = r[n - 1] / d[n - 1];
    for (int i = n - 2; i >= 0; --i) {
        x[i] = (r[i] - e[i] * x[i + 1]) / d[i];
    }
}

std::string OldHeadFileName(const std::string& headFile)
{
    const auto dot = headFile.rfind('.');
    if (dot == std::string::npos) return headFile + "_old";
    return headFile.substr(0, dot) + "_old" + headFile.substr(dot);
}

}  // namespace gwflow
