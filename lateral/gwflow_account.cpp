// The groundwater model's water account (part "groundwater",
// frame/water_account.h): the book it books into, what it books in every
// sub-step and what it holds; and the conservative pass that ends method
// 1's sweeps.
//
// Layer 1 is the soil's water below its table: the soil keeps it, and every
// sub-step starts layer 1 from the soil's table. What the solve adds to or
// takes from a cell of layer 1 (S_1 dx dy (h - h_old), the base flow the
// soil applies in its next sub-interval, "deltagw") is held here, in
// transit, until the soil has taken it: the next sub-step books it as given
// to the soil (received from it when layer 1 lost water). The layers below
// hold their own water (Layer::water, carried to a continued run): it
// starts as S_1 dx dy times the layer's saturated thickness and changes in
// every sub-step by what the solve stored (Gained): method 2 at the layer's
// own S; method 1 at the layer's own S above its top and at layer 1's below
// it, a head crossing the top storing each part at its own coefficient
// (gwflow::StorageChange, which the point iteration solves with).
//
// Per cell and sub-step, as the method's solver moved the water: a face to a
// cell of another subbasin books what crossed it as from_subbasins or
// to_subbasins of the cell's subbasin (each cell books its own side, so each
// subbasin gets what its cells' equations took); a fixed inflow enters, a
// fixed outflow leaves; a fixed-head cell is a boundary that supplies
// whatever keeps its head: its storage change less what its faces, the
// layers next to it and its fixed inflow brought enters (or, negative,
// leaves). Flows between cells of one subbasin and between the layers of a
// cell stay inside the part. All in m3 over the cells' own areas dx dy.
//
// Method 1 stops its sweeps at maxerror_allowed (or maxiter): the heads it
// reached do not solve the cells' equations exactly, and a cell's storage
// change would differ from what its faces moved by what was left. So the
// sweeps end with one conservative pass (FinishPointIteration): every face
// carries, once, the flow at the heads the sweeps reached (one conductance
// per face, the same seen from both cells), the exchange solved with the
// heads is taken at those heads for both layers, and each free cell's head
// is set so that its storage change is exactly the net of its faces, its
// leakage and its fixed inflow. The pass reads the reached heads and writes
// the new ones (no cell reads another's new head), so it is the same for
// any thread count; it moves a head by the equation's remaining error over
// its storage, which is within what maxerror_allowed leaves. The account
// books those same flows, so the part closes whatever maxerror_allowed.
#include <cmath>

#include "frame/parallel.h"
#include "lateral/gwflow.h"
#include "lateral/gwflow_kernels.h"

void gwflowclass::SetWaterAccount(WaterAccount* account)
{
    GroundwaterContract::SetWaterAccount(account);
    waterBook = IsActive() && account != nullptr ? account->Find(waterpart::kGroundwater) : nullptr;
    if (waterBook == nullptr) return;
    if (!transit) transit = matrix(1, nrows, 0, ncols, nrows);
    const double dt = SubStepSeconds();
    ParallelRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
        for (int c = first; c <= last; ++c) {
            transit[r][c] = 0.0;
            if (!Own(r, c) || !(zoneGrid[r][c] > nodata)) continue;
            // What the soil takes in its first sub-interval: the rate the
            // base-flow grid holds (a continued run's, or none).
            transit[r][c] = baseflow[r][c] > nodata ? -baseflow[r][c] * dt * Dx(r, c) * Dy(r, c) : 0.0;
        }
    });
}

void gwflowclass::HoldWater()
{
    if (waterBook == nullptr) return;
    const int n = settings.layerCount;
    ParallelRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
        for (int c = first; c <= last; ++c) {
            if (!Own(r, c) || !(zoneGrid[r][c] > nodata)) continue;
            double water = transit[r][c];
            for (int m = 2; m <= n; ++m) water += layers[static_cast<size_t>(m)].water[r][c];
            waterBook->HoldCellM3(r, r, c, water);
        }
    });
}

// dy/dx of the face between (r, c) and (r, c + 1), and dx/dy of the face
// between (r, c) and (r + 1, c): the face's length over the distance of the
// two centres, one value for both cells (1 on a grid of square cells).
double gwflowclass::XRatio(int r, int c) const noexcept
{
    if (cellSizeX == nullptr && cellSizeY == nullptr) return 1.0;
    return (Dy(r, c) + Dy(r, c + 1)) / (Dx(r, c) + Dx(r, c + 1));
}

double gwflowclass::YRatio(int r, int c) const noexcept
{
    if (cellSizeX == nullptr && cellSizeY == nullptr) return 1.0;
    return (Dx(r, c) + Dx(r + 1, c)) / (Dy(r, c) + Dy(r + 1, c));
}

// [m3] What the solve stored in cell (r, c) of layer m over the sub-step.
double gwflowclass::Gained(int layer, int r, int c) const noexcept
{
    const Layer& L = layers[static_cast<size_t>(layer)];
    const double area = Dx(r, c) * Dy(r, c);
    if (settings.method == GroundwaterSolver::RowSolver) {
        return L.storage[r][c] * area * (L.head[r][c] - L.headOld[r][c]);
    }
    if (settings.method != GroundwaterSolver::PointIteration) return 0.0;
    return area * gwflow::StorageChange(L.headOld[r][c], L.head[r][c], L.top[r][c], L.storage[r][c],
                                        layers[1].storage[r][c]);
}

// The conservative pass of method 1 (see the top of the file).
void gwflowclass::FinishPointIteration()
{
    const int n = settings.layerCount;
    const double dt = SubStepSeconds();
    for (int m = 1; m <= n; ++m) {
        Layer& L = layers[static_cast<size_t>(m)];
        ParallelRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
            // Every cell, also another process's: its faces read them all.
            for (int c = first; c <= last; ++c) L.iterate[r][c] = L.head[r][c];
        });
    }
    if (exchangeWithHeads) {
        for (int l = 1; l < n; ++l) {
            const Layer& L = layers[static_cast<size_t>(l)];
            const Layer& B = layers[static_cast<size_t>(l) + 1];
            ParallelRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
                for (int c = first; c <= last; ++c) {
                    if (!Own(r, c) || !(zoneGrid[r][c] > nodata) || Glacier(r, c) >= 1.0) continue;
                    if (!ExchangeWithHeads(l, r, c)) continue;
                    L.leakage[r][c] = gwflow::Leakage(L.iterate[r][c], B.iterate[r][c], B.top[r][c], L.leakance[r][c]);
                }
            });
        }
    }
    for (int m = 1; m <= n; ++m) {
        Layer& L = layers[static_cast<size_t>(m)];
        const Layer* above = m > 1 ? &layers[static_cast<size_t>(m) - 1] : nullptr;
        ParallelRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
            for (int c = first; c <= last; ++c) {
                if (!(zoneGrid[r][c] > nodata) || !Own(r, c) || Glacier(r, c) >= 1.0) continue;
                if (L.fixHead[r][c] != nodata) continue;
                double volume[4];
                SolverFaceVolumes(m, r, c, dt, volume);
                const double area = Dx(r, c) * Dy(r, c);
                double source = L.fixFlux[r][c] > nodata ? L.fixFlux[r][c] : 0.0;
                if (m < n) source += L.leakage[r][c];
                if (above != nullptr) source -= above->leakage[r][c];
                const double net = volume[0] + volume[1] + volume[2] + volume[3] + source * area * dt;
                // A cell that stores nothing keeps the head the sweeps
                // reached (what they left there stays unbooked).
                L.head[r][c] = gwflow::HeadForGain(L.headOld[r][c], net / area, L.top[r][c], L.storage[r][c],
                                                   layers[1].storage[r][c], L.iterate[r][c]);
            }
        });
    }
}

// [m3] What entered cell (r, c) of layer m over the sub-step across its
// north, east, south and west faces, as the method's solver moved it
// (negative: left it). Method 1 weighs the heads its sweeps reached (the
// iterate) by alpha and the sub-step's start by 1 - alpha, with one
// conductance per face; method 2 takes its row implicitly and the rows
// north and south at the start heads. A face to a cell outside the domain
// carries nothing.
void gwflowclass::SolverFaceVolumes(int layer, int r, int c, double dt, double (&volume)[4]) const noexcept
{
    const Layer& L = layers[static_cast<size_t>(layer)];
    double** h0 = L.headOld;
    const double dx = Dx(r, c);
    const double dy = Dy(r, c);
    for (double& v : volume) v = 0.0;
    const auto inside = [&](int nr, int nc) { return zoneGrid[nr][nc] > nodata; };
    if (settings.method == GroundwaterSolver::PointIteration) {
        double** h = L.iterate.rows();
        const double alpha = settings.alpha;
        const auto weighted = [&](int nr, int nc) { return alpha * h[nr][nc] + (1.0 - alpha) * h0[nr][nc]; };
        const double own = weighted(r, c);
        if (r > 1 && inside(r - 1, c)) volume[0] = YRatio(r - 1, c) * L.ty[r - 1][c] * (weighted(r - 1, c) - own) * dt;
        if (c < ncols && inside(r, c + 1)) volume[1] = XRatio(r, c) * L.tx[r][c] * (weighted(r, c + 1) - own) * dt;
        if (r < nrows && inside(r + 1, c)) volume[2] = YRatio(r, c) * L.ty[r][c] * (weighted(r + 1, c) - own) * dt;
        if (c > 1 && inside(r, c - 1)) volume[3] = XRatio(r, c - 1) * L.tx[r][c - 1] * (weighted(r, c - 1) - own) * dt;
        return;
    }
    if (settings.method != GroundwaterSolver::RowSolver) return;
    double** h = L.head;
    // The row solver's faces (SolveRow).
    const auto xFace = [&](int fr, int fc) {
        return gwflow::FaceBetween(Dx(fr, fc), Dx(fr, fc + 1), Dy(fr, fc), Dy(fr, fc + 1));
    };
    const auto yFace = [&](int fr, int fc) {
        return gwflow::FaceBetween(Dy(fr, fc), Dy(fr + 1, fc), Dx(fr, fc), Dx(fr + 1, fc));
    };
    if (r > 1 && Neighbour(r, c, r - 1, c)) {
        const gwflow::Face f = yFace(r - 1, c);
        volume[0] = dx * dt * L.ty[r - 1][c] * (h0[r - 1][c] - h0[r][c]) / f.distance * (f.length / dx);
    }
    if (c < ncols && Neighbour(r, c, r, c + 1)) {
        const gwflow::Face f = xFace(r, c);
        volume[1] = dy * dt * L.tx[r][c] / f.distance * (f.length / dy) * (h[r][c + 1] - h[r][c]);
    }
    if (r < nrows && Neighbour(r, c, r + 1, c)) {
        const gwflow::Face f = yFace(r, c);
        volume[2] = dx * dt * L.ty[r][c] * (h0[r + 1][c] - h0[r][c]) / f.distance * (f.length / dx);
    }
    if (c > 1 && Neighbour(r, c, r, c - 1)) {
        const gwflow::Face f = xFace(r, c - 1);
        volume[3] = dy * dt * L.tx[r][c - 1] / f.distance * (f.length / dy) * (h[r][c - 1] - h[r][c]);
    }
}

// The cell's share of the sub-step's book (see the top of the file); called
// by the balance loop of the layer for every own cell in the domain that no
// glacier covers whole.
void gwflowclass::BookCell(int layer, int r, int c, double stored, double dt) noexcept
{
    if (settings.method != GroundwaterSolver::PointIteration && settings.method != GroundwaterSolver::RowSolver) return;
    const Layer& L = layers[static_cast<size_t>(layer)];
    const double area = Dx(r, c) * Dy(r, c);
    const bool rowSolver = settings.method == GroundwaterSolver::RowSolver;
    double volume[4];
    SolverFaceVolumes(layer, r, c, dt, volume);
    const WaterCells& cells = waterAccount->Cells();
    const int zone = cells.ZoneOf(r, c);
    static constexpr int kRowStep[4] = {-1, 0, 1, 0};
    static constexpr int kColumnStep[4] = {0, 1, 0, -1};
    double faces = 0.0;
    for (int k = 0; k < 4; ++k) {
        const double v = volume[k];
        faces += v;
        if (v == 0.0) continue;
        const int other = cells.ZoneOf(r + kRowStep[k], c + kColumnStep[k]);
        if (other == zone) continue;
        // A neighbour the account does not count lies outside the basin.
        const bool inside = other >= 0;
        if (v > 0.0) {
            waterBook->AddCellM3(inside ? WaterFlow::kFromSubbasins : WaterFlow::kEntered, r, r, c, v);
        } else {
            waterBook->AddCellM3(inside ? WaterFlow::kToSubbasins : WaterFlow::kLeft, r, r, c, -v);
        }
    }
    if (L.fixHead[r][c] == nodata) {
        const double q = L.fixFlux[r][c] > nodata ? L.fixFlux[r][c] * area * dt : 0.0;
        if (q > 0.0) waterBook->AddCellM3(WaterFlow::kEntered, r, r, c, q);
        if (q < 0.0) waterBook->AddCellM3(WaterFlow::kLeft, r, r, c, -q);
        return;
    }
    // The boundary: the storage change less what came from the faces and
    // from the layers next to it (method 2 keeps the layers apart).
    double vertical = 0.0;
    if (!rowSolver) {
        if (layer < settings.layerCount) vertical += L.leakage[r][c] * area * dt;
        if (layer > 1) vertical -= layers[static_cast<size_t>(layer) - 1].leakage[r][c] * area * dt;
    }
    const double boundary = stored - faces - vertical;
    if (boundary > 0.0) waterBook->AddCellM3(WaterFlow::kEntered, r, r, c, boundary);
    if (boundary < 0.0) waterBook->AddCellM3(WaterFlow::kLeft, r, r, c, -boundary);
}
