#include "snow/snow_slide_kernels.h"

#include <algorithm>
#include <vector>

namespace snowslide {

namespace {

// The glacierized fraction of a cell, clipped to 0..1; 0 without snow
// storages on glaciers.
double GlacierShare(const SlideGrids& g, int row, int column) noexcept
{
    if (g.glacierTotal == nullptr || g.glacierFraction == nullptr) return 0.0;
    return std::clamp(g.glacierFraction[row][column], 0.0, 1.0);
}

// Scales a storage to its new total: the liquid part keeps its share, the
// solid part is the rest.
void Rescale(double& total, double& solid, double& liquid, double newTotal) noexcept
{
    liquid *= newTotal / total;
    total = newTotal;
    solid = newTotal - liquid;
}

// Adds a deposit D to a storage; an empty (or negative) storage becomes D of
// solid snow.
void Settle(double& total, double& solid, double& liquid, double D) noexcept
{
    if (total <= 0.0) {
        liquid = 0.0;
        total = D;
        solid = D;
    } else {
        Rescale(total, solid, liquid, total + D);
    }
}

// The tracer a cover's snow of `water` [mm] holds.
double TracerOf(const SlideTracer& tracer, int r, int c, double water) noexcept
{
    return tracer.evaporating ? tracer.store[r][c] * water : tracer.store[r][c];
}

// A share `fraction` of the covers' tracer at (r, c) starts to move with
// the snow of `water` [mm] there.
void MobiliseTracers(const SlideGrids& g, int r, int c, double fraction, double water) noexcept
{
    for (int t = 0; t < g.tracerCount; ++t) {
        const SlideTracer& tracer = g.tracers[t];
        const double moved = fraction * TracerOf(tracer, r, c, water);
        tracer.mobile[r][c] += moved;
        if (!tracer.evaporating) tracer.store[r][c] -= moved;
    }
}

// The part `weight` of what moves from (r, c) reaches (nr, nc), which keeps
// the part `kept` of it and passes the rest on.
void PassTracers(const SlideGrids& g, int r, int c, int nr, int nc, double weight, double kept) noexcept
{
    for (int t = 0; t < g.tracerCount; ++t) {
        const SlideTracer& tracer = g.tracers[t];
        const double moving = weight * tracer.mobile[r][c];
        tracer.deposited[nr][nc] += kept * moving;
        tracer.mobile[nr][nc] += (1.0 - kept) * moving;
    }
}

// What reached (r, c) with the snow D joins its cover (of glacier share h).
void SettleTracers(const SlideGrids& g, int r, int c, double h, double D) noexcept
{
    for (int t = 0; t < g.tracerCount; ++t) {
        const SlideTracer& tracer = g.tracers[t];
        const double arrived = tracer.deposited[r][c] + tracer.mobile[r][c];
        double& store = tracer.store[r][c];
        if (!tracer.evaporating) {
            store += arrived;
        } else if (h < 1.0 && D > 0.0) {
            const double water = std::max(g.total[r][c], 0.0);
            store = (store * water + arrived) / (water + D);
        }
    }
}

}  // namespace

double MaxDeposition(double slope, const SlideParameters& p) noexcept
{
    if (p.maxDepositionSlope <= slope) return 0.0;
    return std::max(0.0, (1.0 - slope / p.maxDepositionSlope) * p.maxDepositionFactor);
}

void ComputeMaxDeposition(int nrows, int ncols, double nodata, double* const* zone, double* const* slope,
                          const SlideParameters& p, double** maxDeposition)
{
    for (int r = 1; r <= nrows; ++r) {
        for (int c = 1; c <= ncols; ++c) {
            maxDeposition[r][c] = zone[r][c] == nodata ? nodata : MaxDeposition(slope[r][c], p);
        }
    }
}

void ComputeElevationOrder(int nrows, int ncols, double nodata, double* const* zone, double* const* elevation,
                           double** orderRow, double** orderCol)
{
    struct Cell {
        int row;
        int column;
        double elevation;
    };
    std::vector<Cell> cells;
    for (int r = 1; r <= nrows; ++r) {
        for (int c = 1; c <= ncols; ++c) {
            if (zone[r][c] != nodata) cells.push_back({r, c, elevation[r][c]});
        }
    }
    std::stable_sort(cells.begin(), cells.end(),
                     [](const Cell& a, const Cell& b) { return a.elevation < b.elevation; });
    auto next = cells.rbegin();
    for (int r = 1; r <= nrows; ++r) {
        for (int c = 1; c <= ncols; ++c) {
            if (zone[r][c] == nodata) {
                orderRow[r][c] = nodata;
                orderCol[r][c] = nodata;
            } else {
                orderRow[r][c] = next->row;
                orderCol[r][c] = next->column;
                ++next;
            }
        }
    }
}

void MoveSnowSlides(const SlideGrids& g, const SlideParameters& p) noexcept
{
    const double nodata = g.nodata;
    const bool onGlacier = g.glacierTotal != nullptr && g.glacierFraction != nullptr;

    for (int r = 1; r <= g.nrows; ++r) {
        const RowExtent e = g.rowExtents[r];
        for (int c = e.firstColumn; c <= e.lastColumn; ++c) {
            const double v = g.zone[r][c] == nodata ? nodata : 0.0;
            // The totals were taken before the snow evaporation lowered the
            // solid storages: a slide and a settling that rebuilt the solid
            // part from them would give the evaporated snow back.
            if (v == 0.0) {
                g.total[r][c] = g.solid[r][c] + g.liquid[r][c];
                if (onGlacier) g.glacierTotal[r][c] = g.glacierSolid[r][c] + g.glacierLiquid[r][c];
            }
            g.deposition[r][c] = v;
            g.inputMass[r][c] = v;
            g.mobileMass[r][c] = v;
            for (int t = 0; t < g.tracerCount; ++t) g.tracers[t].mobile[r][c] = g.tracers[t].deposited[r][c] = 0.0;
        }
    }

    // Neighbours: previous row, previous column, next column, next row.
    constexpr int kDr[4] = {-1, 0, 0, 1};
    constexpr int kDc[4] = {0, -1, 1, 0};
    const auto eligible = [&](int r, int c, int k) noexcept {
        switch (k) {
        case 0:
            if (r < 2) return false;
            break;
        case 1:
            if (c < 2) return false;
            break;
        case 2:
            if (c >= g.ncols) return false;
            break;
        default:
            if (r >= g.nrows) return false;
            break;
        }
        const double neighbour = g.zone[r + kDr[k]][c + kDc[k]];
        return neighbour != nodata && neighbour == g.zone[r][c];
    };

    for (int j = 1; j <= g.nrows; ++j) {
        const RowExtent e = g.rowExtents[j];
        for (int position = e.firstColumn; position <= e.lastColumn; ++position) {
            if (g.zone[j][position] == nodata) continue;
            const int r = static_cast<int>(g.orderRow[j][position]);
            const int c = static_cast<int>(g.orderCol[j][position]);
            const double w = GlacierShare(g, r, c);

            double weight[4] = {0.0, 0.0, 0.0, 0.0};
            double S = 0.0;
            for (int k = 0; k < 4; ++k) {
                if (eligible(r, c, k)) weight[k] = g.fraction[k][r][c];
                S += weight[k];
            }
            if (S > 0.0) {
                for (double& f : weight) f /= S;
            }

            double& T = g.total[r][c];
            const bool hasSnow = T > 0.0 || (onGlacier && g.glacierTotal[r][c] > 0.0);
            if (hasSnow) {
                if (g.slope[r][c] < p.minSlideSlope) {
                    g.inputMass[r][c] = 0.0;
                } else {
                    if (w < 1.0 && T > 0.0) {
                        g.inputMass[r][c] = T * p.slideMassFrac * (1.0 - w);
                        MobiliseTracers(g, r, c, p.slideMassFrac, T);
                        Rescale(T, g.solid[r][c], g.liquid[r][c], T - T * p.slideMassFrac);
                    }
                    if (onGlacier && w > 0.0 && g.glacierTotal[r][c] > 0.0) {
                        double& G = g.glacierTotal[r][c];
                        g.inputMass[r][c] += w * G * p.slideMassFrac;
                        Rescale(G, g.glacierSolid[r][c], g.glacierLiquid[r][c], G - G * p.slideMassFrac);
                    }
                }
            }

            const double m = g.inputMass[r][c] + g.mobileMass[r][c];
            if (S > 0.0) {
                g.mobileMass[r][c] = 0.0;
                for (int k = 0; k < 4; ++k) {
                    const double share = weight[k] * m;
                    if (!(share > 0.0) || !eligible(r, c, k)) continue;
                    const int nr = r + kDr[k];
                    const int nc = c + kDc[k];
                    const double d = g.deposition[nr][nc] + share;
                    const double capacity = g.maxDeposition[nr][nc];
                    // The part of the share that stays there.
                    const double kept = d > capacity ? std::max(capacity - g.deposition[nr][nc], 0.0) / share : 1.0;
                    if (d > capacity) {
                        g.mobileMass[nr][nc] += d - capacity;
                        g.deposition[nr][nc] = capacity;
                    } else {
                        g.deposition[nr][nc] = d;
                    }
                    PassTracers(g, r, c, nr, nc, weight[k], kept);
                }
                for (int t = 0; t < g.tracerCount; ++t) g.tracers[t].mobile[r][c] = 0.0;
            } else {
                g.mobileMass[r][c] = m;
            }
        }
    }

    for (int r = 1; r <= g.nrows; ++r) {
        const RowExtent e = g.rowExtents[r];
        for (int c = e.firstColumn; c <= e.lastColumn; ++c) {
            if (g.zone[r][c] == nodata) continue;
            const double h = GlacierShare(g, r, c);
            const double D = g.deposition[r][c] + g.mobileMass[r][c];
            SettleTracers(g, r, c, h, D);
            if (h < 1.0) Settle(g.total[r][c], g.solid[r][c], g.liquid[r][c], D);
            if (h > 0.0) Settle(g.glacierTotal[r][c], g.glacierSolid[r][c], g.glacierLiquid[r][c], D);
        }
    }
}

}  // namespace snowslide
