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

// Adds a deposit D to a storage. A storage without solid snow (its liquid
// water is what the snow evaporation left, which drains in the next step)
// takes D as solid snow and keeps its liquid water; otherwise the liquid
// part keeps its share.
void Settle(double& total, double& solid, double& liquid, double D) noexcept
{
    if (solid <= 0.0 || total <= 0.0) {
        solid += D;
        total = solid + liquid;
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
// the part `kept` of it and passes the rest on; `areas` converts an amount
// per area of (r, c) into one per area of (nr, nc).
void PassTracers(const SlideGrids& g, int r, int c, int nr, int nc, double weight, double areas,
                 double kept) noexcept
{
    for (int t = 0; t < g.tracerCount; ++t) {
        const SlideTracer& tracer = g.tracers[t];
        const double moving = weight * tracer.mobile[r][c] * areas;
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

namespace {

// Neighbours: previous row, previous column, next column, next row.
constexpr int kDr[4] = {-1, 0, 0, 1};
constexpr int kDc[4] = {0, -1, 1, 0};

// Whether neighbour k of (r, c) lies in the grid and in the same zone.
bool Eligible(const SlideGrids& g, int r, int c, int k) noexcept
{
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
    return neighbour != g.nodata && neighbour == g.zone[r][c];
}

// The slide grids and the tracers' scratch to 0 (nodata outside the zone
// grid); the totals anew from their parts. The snow evaporation lowers the
// solid storages after the snow step kept the totals: a slide and a
// settling that rebuilt the solid part from those totals would give the
// evaporated snow back.
void StartSlideStep(const SlideGrids& g, bool onGlacier) noexcept
{
    for (int r = 1; r <= g.nrows; ++r) {
        const RowExtent e = g.rowExtents[r];
        for (int c = e.firstColumn; c <= e.lastColumn; ++c) {
            const double v = g.zone[r][c] == g.nodata ? g.nodata : 0.0;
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
}

// The share slideMassFrac of the snow of (r, c) (glacier share w) starts to
// move, on a slope of at least minSlideSlope; liquid water without solid
// snow stays.
void Mobilise(const SlideGrids& g, const SlideParameters& p, bool onGlacier, int r, int c, double w) noexcept
{
    double& T = g.total[r][c];
    const bool open = g.solid[r][c] > 0.0 && T > 0.0;
    const bool onIce = onGlacier && g.glacierSolid[r][c] > 0.0 && g.glacierTotal[r][c] > 0.0;
    if (!open && !onIce) return;
    if (g.slope[r][c] < p.minSlideSlope) {
        g.inputMass[r][c] = 0.0;
        return;
    }
    if (w < 1.0 && open) {
        g.inputMass[r][c] = T * p.slideMassFrac * (1.0 - w);
        MobiliseTracers(g, r, c, p.slideMassFrac, T);
        Rescale(T, g.solid[r][c], g.liquid[r][c], T - T * p.slideMassFrac);
    }
    if (w > 0.0 && onIce) {
        double& G = g.glacierTotal[r][c];
        g.inputMass[r][c] += w * G * p.slideMassFrac;
        Rescale(G, g.glacierSolid[r][c], g.glacierLiquid[r][c], G - G * p.slideMassFrac);
    }
}

// The ratio of the relative areas of (r, c) and its neighbour (nr, nc):
// mm over the first times it are the same volume in mm over the second.
// 1 without relative areas, or where one of the two has none.
double AreaRatio(const SlideGrids& g, int r, int c, int nr, int nc) noexcept
{
    if (g.relativeArea == nullptr) return 1.0;
    const double from = g.relativeArea[r][c];
    const double to = g.relativeArea[nr][nc];
    return from > 0.0 && to > 0.0 ? from / to : 1.0;
}

// What moves from (r, c), mobilised there or passed on to it, goes to the
// eligible neighbours in the shares `weight` (summing to 1); each keeps up
// to its largest deposit and passes the rest on. Without a neighbour it
// stays as the cell's mobile mass.
void Distribute(const SlideGrids& g, int r, int c, const double (&weight)[4], bool anyNeighbour) noexcept
{
    const double m = g.inputMass[r][c] + g.mobileMass[r][c];
    if (!anyNeighbour) {
        g.mobileMass[r][c] = m;
        return;
    }
    g.mobileMass[r][c] = 0.0;
    for (int k = 0; k < 4; ++k) {
        if (!(weight[k] * m > 0.0) || !Eligible(g, r, c, k)) continue;
        const int nr = r + kDr[k];
        const int nc = c + kDc[k];
        // [mm over (nr, nc)]
        const double areas = AreaRatio(g, r, c, nr, nc);
        const double share = weight[k] * m * areas;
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
        PassTracers(g, r, c, nr, nc, weight[k], areas, kept);
    }
    for (int t = 0; t < g.tracerCount; ++t) g.tracers[t].mobile[r][c] = 0.0;
}

}  // namespace

void MoveSnowSlides(const SlideGrids& g, const SlideParameters& p) noexcept
{
    const double nodata = g.nodata;
    const bool onGlacier = g.glacierTotal != nullptr && g.glacierFraction != nullptr;
    StartSlideStep(g, onGlacier);

    // From the highest cell to the lowest.
    for (int j = 1; j <= g.nrows; ++j) {
        const RowExtent e = g.rowExtents[j];
        for (int position = e.firstColumn; position <= e.lastColumn; ++position) {
            if (g.zone[j][position] == nodata) continue;
            const int r = static_cast<int>(g.orderRow[j][position]);
            const int c = static_cast<int>(g.orderCol[j][position]);
            double weight[4] = {0.0, 0.0, 0.0, 0.0};
            double S = 0.0;
            for (int k = 0; k < 4; ++k) {
                if (Eligible(g, r, c, k)) weight[k] = g.fraction[k][r][c];
                S += weight[k];
            }
            if (S > 0.0) {
                for (double& f : weight) f /= S;
            }
            Mobilise(g, p, onGlacier, r, c, GlacierShare(g, r, c));
            Distribute(g, r, c, weight, S > 0.0);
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
