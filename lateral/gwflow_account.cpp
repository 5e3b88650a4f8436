// The groundwater model's water account (part "groundwater",
// frame/water_account.h): the book it books into, what it books in every
// sub-step and what it holds.
//
// Layer 1 is the soil's water below its table: the soil keeps it, and every
// sub-step starts layer 1 from the soil's table. What the solve adds to or
// takes from a cell of layer 1 (S_1 dx dy (h - h_old), the base flow the
// soil applies in its next sub-interval, "deltagw") is held here, in
// transit, until the soil has taken it: the next sub-step books it as given
// to the soil (received from it when layer 1 lost water). The layers below
// hold the water the solve conserves, tracked cell by cell: it starts as
// S_1 dx dy times the layer's saturated thickness and changes in every
// sub-step by the solve's storage term S dx dy (h - h_old), with the S the
// method's solve takes (method 1: the layer's own when it started the
// sub-step full, else layer 1's; method 2: the layer's own).
//
// Per cell and sub-step, as the method's solver moved the water: a face to a
// cell of another subbasin books what crossed it as from_subbasins or
// to_subbasins of the cell's subbasin (each cell books its own side, so each
// subbasin gets what its cells' equations took); a fixed inflow enters, a
// fixed outflow leaves; a fixed-head cell is a boundary that supplies
// whatever keeps its head: its storage change less what its faces, the
// layers next to it and its fixed inflow brought enters (or, negative,
// leaves). Flows between cells of one subbasin and between the layers of a
// cell stay inside the part. What the solver left unconverged (method 1
// stops at maxerror_allowed) shows as the part's residual. All in m3 over
// the cells' own areas dx dy.
#include <cmath>

#include "frame/parallel.h"
#include "lateral/gwflow.h"
#include "lateral/gwflow_kernels.h"

void gwflowclass::SetWaterAccount(WaterAccount* account)
{
    GroundwaterContract::SetWaterAccount(account);
    waterBook = IsActive() && account != nullptr ? account->Find(waterpart::kGroundwater) : nullptr;
    if (waterBook == nullptr) return;
    const int n = settings.layerCount;
    if (heldWater.size() != static_cast<size_t>(n) + 1) {
        heldWater.clear();
        heldWater.resize(static_cast<size_t>(n) + 1);
        for (int m = 1; m <= n; ++m) heldWater[static_cast<size_t>(m)] = matrix(1, nrows, 0, ncols, nrows);
    }
    double** storage1 = (*gridTable)[layers[1].storageIndex].data;
    const double dt = SubStepSeconds();
    ParallelRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
        for (int c = first; c <= last; ++c) {
            for (int m = 1; m <= n; ++m) heldWater[static_cast<size_t>(m)][r][c] = 0.0;
            if (!Own(r, c) || !(zoneGrid[r][c] > nodata)) continue;
            const double area = Dx(r, c) * Dy(r, c);
            // What the soil takes in its first sub-interval: the rate the
            // base-flow grid holds (a continued run's, or none).
            heldWater[1][r][c] = baseflow[r][c] > nodata ? -baseflow[r][c] * dt * area : 0.0;
            for (int m = 2; m <= n; ++m) {
                const Layer& L = layers[static_cast<size_t>(m)];
                heldWater[static_cast<size_t>(m)][r][c] =
                    storage1[r][c] * area * gwflow::SaturatedThickness(L.thickness[r][c], L.top[r][c], L.head[r][c]);
            }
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
            double water = 0.0;
            for (int m = 1; m <= n; ++m) water += heldWater[static_cast<size_t>(m)][r][c];
            waterBook->HoldCellM3(r, r, c, water);
        }
    });
}

// [m3] What entered cell (r, c) of layer m over the sub-step across its
// north, east, south and west faces, as the method's solver moved it
// (negative: left it). Method 1 weighs the heads of the sub-step's end by
// alpha and its start by 1 - alpha, with the cell's conductances; method 2
// takes its row implicitly and the rows north and south at the start heads.
void gwflowclass::SolverFaceVolumes(int layer, int r, int c, double dt, double (&volume)[4]) const noexcept
{
    const Layer& L = layers[static_cast<size_t>(layer)];
    double** h = L.head;
    double** h0 = L.headOld;
    const double dx = Dx(r, c);
    const double dy = Dy(r, c);
    for (double& v : volume) v = 0.0;
    if (settings.method == GroundwaterSolver::PointIteration) {
        const double alpha = settings.alpha;
        const auto weighted = [&](int nr, int nc) { return alpha * h[nr][nc] + (1.0 - alpha) * h0[nr][nc]; };
        const double own = weighted(r, c);
        const double xRatio = dy / dx;
        const double yRatio = dx / dy;
        if (r > 1) volume[0] = yRatio * L.ty[r - 1][c] * (weighted(r - 1, c) - own) * dt;
        if (c < ncols) volume[1] = xRatio * L.tx[r][c] * (weighted(r, c + 1) - own) * dt;
        if (r < nrows) volume[2] = yRatio * L.ty[r][c] * (weighted(r + 1, c) - own) * dt;
        if (c > 1) volume[3] = xRatio * L.tx[r][c - 1] * (weighted(r, c - 1) - own) * dt;
        return;
    }
    if (settings.method != GroundwaterSolver::RowSolver) return;
    if (r > 1 && Neighbour(r, c, r - 1, c)) {
        volume[0] = dx * dt * L.ty[r - 1][c] * (h0[r - 1][c] - h0[r][c]) / Dy(r - 1, c);
    }
    if (c < ncols && Neighbour(r, c, r, c + 1)) volume[1] = dy * dt * L.tx[r][c] / Dx(r, c + 1) * (h[r][c + 1] - h[r][c]);
    if (r < nrows && Neighbour(r, c, r + 1, c)) {
        volume[2] = dx * dt * L.ty[r][c] * (h0[r + 1][c] - h0[r][c]) / Dy(r + 1, c);
    }
    if (c > 1 && Neighbour(r, c, r, c - 1)) volume[3] = dy * dt * L.tx[r][c - 1] / Dx(r, c - 1) * (h[r][c - 1] - h[r][c]);
}

// The cell's share of the sub-step's book (see the top of the file); called
// by the balance loop of the layer for every own cell in the domain that no
// glacier covers whole.
void gwflowclass::BookCell(int layer, int r, int c, double dt) noexcept
{
    if (settings.method != GroundwaterSolver::PointIteration && settings.method != GroundwaterSolver::RowSolver) return;
    const Layer& L = layers[static_cast<size_t>(layer)];
    const double area = Dx(r, c) * Dy(r, c);
    const bool rowSolver = settings.method == GroundwaterSolver::RowSolver;
    const double storage = rowSolver ? L.storage[r][c] : SolveStorage(layer, r, c);
    const double stored = storage * area * (L.head[r][c] - L.headOld[r][c]);
    if (layer > 1) heldWater[static_cast<size_t>(layer)][r][c] += stored;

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
