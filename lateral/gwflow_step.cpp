// One sub-step of the groundwater model and its two head solvers.
//
// Discretisation: cell-centred finite differences on the model grid. A
// face between two cells carries the harmonic mean of the two cells'
// transmissivities T (stored at the west or north cell: tx at c is the face
// to c + 1, ty at r the face to r + 1). For a cell of area A = dx dy with
// storage coefficient S, source s (leakage and fixed inflow, m/s) and
// conductances C_i = T_i times the face's length over the distance of the
// two centres (one value per face, gwflowclass::XRatio and YRatio):
//
//   S A (h - h_old) / dt = sum_i C_i (h_i - h) + s A
//
// Method 1 solves it for h cell by cell, weighting the neighbours' new heads
// by alpha and their start heads by 1 - alpha, with over-relaxation, and
// repeats sweeps until the largest change is small. Rows go in two colours
// (even, then odd), so a row only reads rows that are not being written.
// A conservative pass ends the sweeps (gwflow_account.cpp).
// Method 2 takes the north and south exchange at the start heads and solves
// each row's runs of connected cells directly (tridiagonal, Thomas); each
// cell's equation is divided by its width dy, its faces' conductances are
// the same seen from both cells (the means of the two cells' sizes), so a
// face moves one volume between cells of unequal areas.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <numeric>
#include <omp.h>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/model_error.h"
#include "frame/grid_table.h"
#include "frame/parallel.h"
#include "lateral/gwflow.h"
#include "lateral/gwflow_kernels.h"

namespace {

constexpr double kNoMaximum = -std::numeric_limits<double>::infinity();

// The moduleswitch that stops all exchange across zone borders.
constexpr int kZoneBorderSwitch = 3;

}  // namespace

double gwflowclass::Glacier(int row, int column) const noexcept
{
    return glacier != nullptr ? std::clamp(glacier[row][column], 0.0, 1.0) : 0.0;
}

void gwflowclass::RunTimeStep(const ModelDate& date, int subStep)
{
    if (!IsActive()) return;
    // The unsaturated zone may have replaced these since the last sub-step.
    Layer& top = layers[1];
    top.storage = (*gridTable)[top.storageIndex].data;
    if (top.leakanceIndex > 0) top.leakance = (*gridTable)[top.leakanceIndex].data;

    // One statistics row per time step, summed over its sub-steps: a row
    // begun in every sub-step would count sub-steps as steps, and a
    // statistic of one step a row would then never complete a row.
    if (subStep <= 1) {
        for (size_t k = 1; k < tracers.size(); ++k) {
            for (size_t m = 1; m < tracers[k].layers.size(); ++m) tracers[k].layers[m].statistic->NewRow();
        }
    }
    CalcLeakage();
    StartHeads();
    CalcTransmissivities();
    if (settings.method == GroundwaterSolver::PointIteration && exchangeWithHeads) {
        SolveLayersTogether(date);
    } else {
        for (int m = 1; m <= settings.layerCount; ++m) SolveLayer(m, date);
    }
    if (settings.method == GroundwaterSolver::PointIteration) FinishPointIteration();
    CalcFlows();
    Baseflow();
    StartTracerBook();
    for (int m = 1; m <= settings.layerCount; ++m) {
        Balances(m);
        MixTracers(m);
    }
    EndTracerBook();
    ClearInactiveHeads();
    RecordControlPoint();
}

// Cells without a zone hold no head.
void gwflowclass::ClearInactiveHeads()
{
    ParallelRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
        for (int c = first; c <= last; ++c) {
            if (!Own(r, c) || zoneGrid[r][c] > nodata) continue;
            for (int m = 1; m <= settings.layerCount; ++m) layers[static_cast<size_t>(m)].head[r][c] = nodata;
        }
    });
}

// Leakage between every layer and the one below, from the heads at the end
// of the last sub-step.
void gwflowclass::CalcLeakage()
{
    for (int l = 1; l < settings.layerCount; ++l) {
        const Layer& L = layers[static_cast<size_t>(l)];
        const Layer& B = layers[static_cast<size_t>(l) + 1];
        ParallelRowExtents(firstRow, lastRow, rowExtents, [&](int row, int first, int last) {
            for (int c = first; c <= last; ++c) {
                if (!Own(row, c)) continue;
                if (zoneGrid[row][c] == nodata || Glacier(row, c) >= 1.0) {
                    L.leakage[row][c] = 0.0;
                    continue;
                }
                L.leakage[row][c] =
                    gwflow::Leakage(L.head[row][c], B.head[row][c], B.top[row][c], L.leakance[row][c]);
            }
        });
    }
}

// Heads at the start of the sub-step: layer 1 from the unsaturated zone's
// groundwater table, the others from the end of the last sub-step.
// Counts the cells whose exchange is solved with the heads (method 1 only;
// the row solver takes no leakage).
void gwflowclass::StartHeads()
{
    const int n = settings.layerCount;
    const bool count = settings.method == GroundwaterSolver::PointIteration && n > 1;
    std::fill(rowCount.begin(), rowCount.end(), 0L);
    ParallelDomainCells(firstRow, lastRow, rowExtents, zoneGrid, nodata, [&](int row, int c) {
        if (!Own(row, c) || Glacier(row, c) >= 1.0) return;
        for (int m = 1; m <= n; ++m) {
            Layer& L = layers[static_cast<size_t>(m)];
            L.headTwo[row][c] = L.headOld[row][c];
            const double h = m == 1 ? StartHeadAt(row, c) : L.head[row][c];
            L.head[row][c] = h;
            L.headOld[row][c] = h;
            L.iterate[row][c] = h;
        }
        if (count) {
            for (int l = 1; l < n; ++l) {
                if (ExchangeWithHeads(l, row, c)) ++rowCount[static_cast<size_t>(row)];
            }
        }
    });
    exchangeWithHeads = false;
    for (int r = firstRow; r <= lastRow; ++r) exchangeWithHeads |= rowCount[static_cast<size_t>(r)] > 0;
}

// The storage coefficient the solve uses in a cell of layer m: the layer's
// own when it started the sub-step full, else layer 1's.
double gwflowclass::SolveStorage(int layer, int row, int column) const noexcept
{
    const Layer& L = layers[static_cast<size_t>(layer)];
    return L.headOld[row][column] >= L.top[row][column] ? L.storage[row][column] : layers[1].storage[row][column];
}

// Whether the leakage between layer l and l + 1 in a cell is solved with
// the heads: where one explicit sub-step of it would move the head
// difference by more than the difference itself. Elsewhere it keeps the
// explicit value of CalcLeakage.
bool gwflowclass::ExchangeWithHeads(int l, int row, int column) const noexcept
{
    const double leakance = layers[static_cast<size_t>(l)].leakance[row][column];
    return gwflow::ExchangeFactor(SubStepSeconds(), leakance, SolveStorage(l, row, column),
                                  SolveStorage(l + 1, row, column)) > 1.0;
}

void gwflowclass::CalcTransmissivities()
{
    const bool byZone = moduleSwitch == kZoneBorderSwitch;
    const double scaling = settings.frozenDepthScaling;
    for (int m = 1; m <= settings.layerCount; ++m) {
        const Layer& L = layers[static_cast<size_t>(m)];
        const bool frozen = m == 1 && frozenDepth != nullptr;
        const auto cellAt = [&](int r, int c, double** k) {
            gwflow::TransmissivityCell t;
            t.h = L.head[r][c];
            t.top = L.top[r][c];
            t.b = L.thickness[r][c];
            t.bReduced = t.b;
            if (frozen && frozenDepth[r][c] > nodata) t.bReduced = std::max(0.0, t.b - frozenDepth[r][c] * scaling);
            t.k = k[r][c];
            t.glacier = Glacier(r, c);
            return t;
        };
        const auto joins = [&](int r, int c, int nr, int nc) {
            return zoneGrid[nr][nc] != nodata && (!byZone || zoneGrid[nr][nc] == zoneGrid[r][c]);
        };
        ParallelRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
            for (int c = first; c <= last; ++c) {
                // A cell outside the domain belongs to no process, and the
                // point iteration takes its faces as its neighbours' north
                // and west faces: they carry nothing.
                if (zoneGrid[r][c] == nodata) {
                    L.tx[r][c] = 0.0;
                    L.ty[r][c] = 0.0;
                    continue;
                }
                if (!Own(r, c)) continue;
                if (Glacier(r, c) >= 1.0) {
                    L.tx[r][c] = 0.0;
                    L.ty[r][c] = 0.0;
                    continue;
                }
                double tx = 0.0;
                if (c < ncols && joins(r, c, r, c + 1)) {
                    const gwflow::TransmissivityCell cell = cellAt(r, c, L.kx);
                    const gwflow::TransmissivityCell east = cellAt(r, c + 1, L.kx);
                    tx = gwflow::FaceTransmissivity(gwflow::CellTransmissivity(cell, false),
                                                    gwflow::CellTransmissivity(east, true), cell, east);
                }
                double ty = 0.0;
                if (r < nrows && joins(r, c, r + 1, c)) {
                    const gwflow::TransmissivityCell cell = cellAt(r, c, L.ky);
                    const gwflow::TransmissivityCell south = cellAt(r + 1, c, L.ky);
                    ty = gwflow::FaceTransmissivity(gwflow::CellTransmissivity(cell, true),
                                                    gwflow::CellTransmissivity(south, true), cell, south);
                }
                L.tx[r][c] = tx;
                L.ty[r][c] = ty;
            }
        });
    }
}

// ------------------------------------------------------------ head solvers

double gwflowclass::IterateSOR(int layer)
{
    const int n = settings.layerCount;
    Layer& L = layers[static_cast<size_t>(layer)];
    const Layer* above = layer > 1 ? &layers[static_cast<size_t>(layer) - 1] : nullptr;
    double** storage1 = layers[1].storage;
    const double dt = SubStepSeconds();
    const double alpha = settings.alpha;
    const double relaxation = settings.relaxation;
    const bool adaptive = relaxation <= 0.0;
    std::fill(rowMax.begin(), rowMax.end(), kNoMaximum);
    std::fill(rowSum.begin(), rowSum.end(), 0.0);
    std::fill(rowCount.begin(), rowCount.end(), 0L);

    ParallelRowExtentsTwoColour(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
        double** h = L.head;
        double** h0 = L.headOld;
        double maxChange = kNoMaximum;
        double weights = 0.0;
        long count = 0;
        for (int c = first; c <= last; ++c) {
            if (!(zoneGrid[r][c] > nodata) || !Own(r, c) || Glacier(r, c) >= 1.0) continue;
            const double fixed = L.fixHead[r][c];
            if (fixed != nodata) {
                h[r][c] = fixed;
                h0[r][c] = fixed;
                L.headTwo[r][c] = fixed;
                continue;
            }
            gwflow::SorCell s;
            s.h = h[r][c];
            s.hOld = h0[r][c];
            s.previous = L.iterate[r][c];
            s.top = L.top[r][c];
            s.storage = L.storage[r][c];
            s.storage1 = storage1[r][c];
            const double q = L.fixFlux[r][c] > nodata ? L.fixFlux[r][c] : 0.0;
            const bool withBelow = exchangeWithHeads && layer < n && ExchangeWithHeads(layer, r, c);
            const bool withAbove = exchangeWithHeads && above != nullptr && ExchangeWithHeads(layer - 1, r, c);
            if (!withBelow && !withAbove) {
                s.source = (layer < n ? L.leakage[r][c] : 0.0) - (above != nullptr ? above->leakage[r][c] : 0.0) + q;
            } else {
                // The exchange with the current heads of the layers above and
                // below, implicit in the cell's own head.
                double source = q;
                if (layer < n) {
                    if (withBelow) {
                        const Layer& B = layers[static_cast<size_t>(layer) + 1];
                        const gwflow::LeakageTerms t =
                            gwflow::LinearLeakage(h[r][c], B.head[r][c], B.top[r][c], L.leakance[r][c]);
                        source += t.constant + t.lower * B.head[r][c];
                        s.vertical -= t.upper;
                    } else {
                        source += L.leakage[r][c];
                    }
                }
                if (above != nullptr) {
                    if (withAbove) {
                        const gwflow::LeakageTerms t = gwflow::LinearLeakage(above->head[r][c], h[r][c], L.top[r][c],
                                                                             above->leakance[r][c]);
                        source -= t.constant + t.upper * above->head[r][c];
                        s.vertical += t.lower;
                    } else {
                        source -= above->leakage[r][c];
                    }
                }
                s.source = source;
            }
            s.dx = Dx(r, c);
            s.dy = Dy(r, c);
            s.dt = dt;
            s.alpha = alpha;
            // One conductance per face, as the conservative pass and the
            // account take it; a face to a cell outside the domain is closed.
            const auto weighted = [&](int nr, int nc) { return alpha * h[nr][nc] + (1.0 - alpha) * h0[nr][nc]; };
            const auto inside = [&](int nr, int nc) { return zoneGrid[nr][nc] > nodata; };
            s.c[0] = r > 1 && inside(r - 1, c) ? YRatio(r - 1, c) * L.ty[r - 1][c] : 0.0;
            s.c[1] = c < ncols && inside(r, c + 1) ? XRatio(r, c) * L.tx[r][c] : 0.0;
            s.c[2] = r < nrows && inside(r + 1, c) ? YRatio(r, c) * L.ty[r][c] : 0.0;
            s.c[3] = c > 1 && inside(r, c - 1) ? XRatio(r, c - 1) * L.tx[r][c - 1] : 0.0;
            s.hn[0] = r > 1 ? weighted(r - 1, c) : s.h;
            s.hn[1] = c < ncols ? weighted(r, c + 1) : s.h;
            s.hn[2] = r < nrows ? weighted(r + 1, c) : s.h;
            s.hn[3] = c > 1 ? weighted(r, c - 1) : s.h;
            const gwflow::SorResult u = gwflow::SorUpdate(s, relaxation);
            maxChange = std::max(maxChange, u.change);
            if (adaptive) {
                L.iterate[r][c] = u.previous;
                weights += u.weight;
                ++count;
            }
            h[r][c] = u.h;
        }
        rowMax[static_cast<size_t>(r)] = maxChange;
        rowSum[static_cast<size_t>(r)] = weights;
        rowCount[static_cast<size_t>(r)] = count;
    });

    IterationStatistics& st = L.stats;
    double maxChange = 0.0;
    for (int r = firstRow; r <= lastRow; ++r) {
        maxChange = std::max(maxChange, rowMax[static_cast<size_t>(r)]);
        st.weightSum += rowSum[static_cast<size_t>(r)];
        st.weightCount += rowCount[static_cast<size_t>(r)];
    }
    return maxChange;
}

// All four faces of a cell closed (a face beyond the grid edge counts as
// closed).
bool gwflowclass::FacesDry(const Layer& L, int row, int column) const noexcept
{
    return L.tx[row][column] <= 0.0 && (column == 1 || L.tx[row][column - 1] <= 0.0) && L.ty[row][column] <= 0.0 &&
           (row == 1 || L.ty[row - 1][column] <= 0.0);
}

// Whether the cell at (nbRow, nbColumn) exchanges water with its neighbour
// at (row, column) in the row solver.
bool gwflowclass::Neighbour(int row, int column, int nbRow, int nbColumn) const noexcept
{
    const double zone = zoneGrid[nbRow][nbColumn];
    return zone != nodata && Glacier(nbRow, nbColumn) < 1.0 &&
           (moduleSwitch != kZoneBorderSwitch || zone == zoneGrid[row][column]);
}

void gwflowclass::SolveRow(int layer, int r, int first, int last, RowWork& work, double& maxChange) const
{
    const Layer& L = layers[static_cast<size_t>(layer)];
    double** h = L.head;
    double** h0 = L.headOld;
    const double dt = SubStepSeconds();
    const bool byZone = moduleSwitch == kZoneBorderSwitch;
    // The faces to the east and to the south of a cell.
    const auto xFace = [&](int fr, int fc) {
        return gwflow::FaceBetween(Dx(fr, fc), Dx(fr, fc + 1), Dy(fr, fc), Dy(fr, fc + 1));
    };
    const auto yFace = [&](int fr, int fc) {
        return gwflow::FaceBetween(Dy(fr, fc), Dy(fr + 1, fc), Dx(fr, fc), Dx(fr + 1, fc));
    };
    const auto joinsRun = [&](int c) {
        return Own(r, c) && zoneGrid[r][c] != nodata && Glacier(r, c) < 1.0 && L.fixHead[r][c] == nodata;
    };
    int c = first;
    while (c <= last) {
        if (!joinsRun(c) || FacesDry(L, r, c)) {
            if (L.fixHead[r][c] != nodata) h[r][c] = L.fixHead[r][c];
            if (L.fixFlux[r][c] != nodata && FacesDry(L, r, c)) h[r][c] += dt * L.fixFlux[r][c] / L.storage[r][c];
            ++c;
            continue;
        }
        int end = c;
        while (end + 1 <= last && joinsRun(end + 1) && (r == 1 || !FacesDry(L, r, end + 1)) &&
               (!byZone || zoneGrid[r][end + 1] == zoneGrid[r][c])) {
            ++end;
        }
        const int k = end - c + 1;
        for (int i = 0; i < k; ++i) {
            const int col = c + i;
            const double dx = Dx(r, col);
            const double dy = Dy(r, col);
            // The cell's equation per metre of its width dy: each face's
            // conductance (transmissivity x face length / centre distance)
            // over dy, so that what a face takes from one cell of a pair
            // the other gets, whatever their sizes.
            double west = 0.0;
            if (col > 1 && Neighbour(r, col, r, col - 1)) {
                const gwflow::Face f = xFace(r, col - 1);
                west = L.tx[r][col - 1] / f.distance * (f.length / dy);
            }
            double east = 0.0;
            if (col < ncols && Neighbour(r, col, r, col + 1)) {
                const gwflow::Face f = xFace(r, col);
                east = L.tx[r][col] / f.distance * (f.length / dy);
            }
            double north = 0.0;
            if (r > 1 && Neighbour(r, col, r - 1, col)) {
                const gwflow::Face f = yFace(r - 1, col);
                north = L.ty[r - 1][col] / dy * (h0[r][col] - h0[r - 1][col]) / f.distance * (f.length / dx);
            }
            double south = 0.0;
            if (r < nrows && Neighbour(r, col, r + 1, col)) {
                const gwflow::Face f = yFace(r, col);
                south = L.ty[r][col] / dy * (h0[r + 1][col] - h0[r][col]) / f.distance * (f.length / dx);
            }
            const double s = L.storage[r][col];
            const double q = L.fixFlux[r][col] != nodata ? L.fixFlux[r][col] : 0.0;
            const double diagonal = -dx * s / dt - west - east;
            double rhs = dx * (-s * h[r][col] / dt - south + north - q);
            // A neighbour outside the run that keeps its head (fixed, or
            // another process's) enters the right-hand side.
            const auto known = [&](int nc) -> double {
                return L.fixHead[r][nc] != nodata ? L.fixHead[r][nc] : h[r][nc];
            };
            if (i == 0 && west != 0.0 && (L.fixHead[r][col - 1] != nodata || !Own(r, col - 1))) {
                rhs -= west * known(col - 1);
                west = 0.0;
            }
            if (i == k - 1 && east != 0.0 && (L.fixHead[r][col + 1] != nodata || !Own(r, col + 1))) {
                rhs -= east * known(col + 1);
                east = 0.0;
            }
            work.w[static_cast<size_t>(i)] = west;
            work.e[static_cast<size_t>(i)] = east;
            work.d[static_cast<size_t>(i)] = diagonal;
            work.r[static_cast<size_t>(i)] = rhs;
        }
        gwflow::SolveTridiagonal(work.w.data(), work.d.data(), work.e.data(), work.r.data(), work.x.data(), k);
        for (int i = 0; i < k; ++i) {
            const double x = work.x[static_cast<size_t>(i)];
            maxChange = std::max(maxChange, std::fabs(x - h[r][c + i]));
            h[r][c + i] = x;
        }
        c = end + 1;
    }
}

double gwflowclass::SolveRows(int layer)
{
    const size_t threads = static_cast<size_t>(std::max(1, omp_get_max_threads()));
    if (rowWork.size() < threads) {
        const size_t columns = static_cast<size_t>(ncols) + 2;
        rowWork.resize(threads);
        for (RowWork& work : rowWork) {
            for (std::vector<double>* a : {&work.w, &work.d, &work.e, &work.r, &work.x}) a->resize(columns);
        }
    }
    std::fill(rowMax.begin(), rowMax.end(), kNoMaximum);
    ParallelRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
        double maxChange = kNoMaximum;
        SolveRow(layer, r, first, last, rowWork[static_cast<size_t>(omp_get_thread_num())], maxChange);
        rowMax[static_cast<size_t>(r)] = maxChange;
    });
    double maxChange = 0.0;
    for (int r = firstRow; r <= lastRow; ++r) maxChange = std::max(maxChange, rowMax[static_cast<size_t>(r)]);
    return maxChange;
}

// ------------------------------------------------------------ per layer

void gwflowclass::SolveLayer(int layer, const ModelDate& date)
{
    IterationStatistics& st = layers[static_cast<size_t>(layer)].stats;
    st.sweeps = 0;
    st.weightSum = 0.0;
    st.weightCount = 0;
    do {
        ++st.sweeps;
        switch (settings.method) {
        case GroundwaterSolver::PointIteration:
            st.lastChange = IterateSOR(layer);
            break;
        case GroundwaterSolver::RowSolver:
            st.lastChange = SolveRows(layer);
            break;
        case GroundwaterSolver::None:
            break;
        }
    } while (settings.method == GroundwaterSolver::PointIteration && st.sweeps < settings.maxIterations &&
             st.lastChange > settings.maxError);
    CountOscillations(layer);
    ProgressLine(layer, date, settings.method == GroundwaterSolver::PointIteration);
}

// Method 1 where some cells exchange with the heads: a sweep of every layer
// in turn, repeated until no layer changes by more than maxerror_allowed
// (or maxiter sweeps are done), so that the exchange and the heads agree.
void gwflowclass::SolveLayersTogether(const ModelDate& date)
{
    const int n = settings.layerCount;
    for (int m = 1; m <= n; ++m) {
        IterationStatistics& st = layers[static_cast<size_t>(m)].stats;
        st.sweeps = 0;
        st.weightSum = 0.0;
        st.weightCount = 0;
    }
    bool again = true;
    while (again) {
        again = false;
        for (int m = 1; m <= n; ++m) {
            IterationStatistics& st = layers[static_cast<size_t>(m)].stats;
            ++st.sweeps;
            st.lastChange = IterateSOR(m);
            if (st.sweeps < settings.maxIterations && st.lastChange > settings.maxError) again = true;
        }
    }
    for (int m = 1; m <= n; ++m) {
        CountOscillations(m);
        ProgressLine(m, date, true);
    }
}

int gwflowclass::CountOscillations(int layer)
{
    const Layer& L = layers[static_cast<size_t>(layer)];
    const double bound = settings.maxError;
    std::fill(rowMax.begin(), rowMax.end(), 0.0);
    std::fill(rowSum.begin(), rowSum.end(), 0.0);
    std::fill(rowCount.begin(), rowCount.end(), 0L);
    ParallelRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
        double maxChange = 0.0;
        double sum = 0.0;
        long count = 0;
        for (int c = first; c <= last; ++c) {
            if (zoneGrid[r][c] == nodata || !Own(r, c)) continue;
            if (!std::isfinite(L.head[r][c])) {
                fatal(log, err::kControlValue, "in modul ", moduleName, ": the head of layer ", layer,
                      " at row ", r, ", column ", c, " is ", L.head[r][c],
                      " (not a finite number) after the sub-step; the run cannot go on");
            }
            // No aquifer's head stands that far from sea level: the solve ran
            // away (an unstable step), and every later head would be wrong.
            if (std::fabs(L.head[r][c]) > gwflow::kMostHead) {
                fatal(log, err::kControlValue, "in modul ", moduleName, ": the head of layer ", layer, " at row ", r,
                      ", column ", c, " is ", L.head[r][c], " m after the sub-step, beyond +-", gwflow::kMostHead,
                      " m: the solve ran away; the run cannot go on");
            }
            const double d2 = L.head[r][c] - L.headOld[r][c];
            if (!gwflow::Oscillates(L.headOld[r][c] - L.headTwo[r][c], d2, bound)) continue;
            ++count;
            sum += std::fabs(d2);
            maxChange = std::max(maxChange, std::fabs(d2));
        }
        rowMax[static_cast<size_t>(r)] = maxChange;
        rowSum[static_cast<size_t>(r)] = sum;
        rowCount[static_cast<size_t>(r)] = count;
    });
    IterationStatistics& st = layers[static_cast<size_t>(layer)].stats;
    st.oscillations = 0;
    st.oscillationSum = 0.0;
    st.oscillationMax = 0.0;
    for (int r = firstRow; r <= lastRow; ++r) {
        st.oscillations += static_cast<int>(rowCount[static_cast<size_t>(r)]);
        st.oscillationSum += rowSum[static_cast<size_t>(r)];
        st.oscillationMax = std::max(st.oscillationMax, rowMax[static_cast<size_t>(r)]);
    }
    return st.oscillations;
}

// "GWlevel <m>, MPI-rank <p>, Steps <sweeps> err <change>, SOR <factor>,
// osc. at <n> points (av: <mean>, max <largest>)" at the log interval; the
// part after "Steps " only with method 1 and, between intervals of whole
// hours, not at minute 0. Without it the entry ends after "Steps ".
void gwflowclass::ProgressLine(int layer, const ModelDate& date, bool rest)
{
    if (log == nullptr || InParallelWork()) return;
    const int interval = GetOutputInterval();
    const int64_t k = 60 * date.hour + static_cast<int64_t>(60.0 * GetHourShift() + static_cast<double>(date.minute));
    const bool onInterval = interval > 0 && k % (60 * static_cast<int64_t>(interval)) == 0;
    if (!(interval == 1 || (onInterval && date.hour != 0))) return;
    DiagStream& out = *log;
    out << "GWlevel " << layer << ", MPI-rank " << processRank << ", Steps ";
    if (rest && (interval == 1 || (onInterval && date.hour != 0 && date.minute != 0))) {
        const IterationStatistics& st = layers[static_cast<size_t>(layer)].stats;
        const double factor = settings.relaxation > 0.0 ? settings.relaxation
                              : st.weightCount > 0      ? st.weightSum / static_cast<double>(st.weightCount)
                                                        : 1.0;
        const double mean = st.oscillations < 1 ? 0.0 : st.oscillationSum / st.oscillations;
        out << st.sweeps << " err " << st.lastChange << ", SOR " << factor << ", osc. at " << st.oscillations
            << " points (av: " << mean << ", max " << st.oscillationMax << ")";
    }
    out << kEndEntry;
}

// ------------------------------------------------------------ after the solve

void gwflowclass::CalcFlows()
{
    for (int m = 1; m <= settings.layerCount; ++m) {
        const Layer& L = layers[static_cast<size_t>(m)];
        ParallelRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
            for (int c = first; c <= last; ++c) {
                if (!Own(r, c)) continue;
                const double zone = zoneGrid[r][c];
                if (zone == nodata || Glacier(r, c) >= 1.0) {
                    L.flowX[r][c] = 0.0;
                    L.flowY[r][c] = 0.0;
                    continue;
                }
                const auto flow = [&](int nr, int nc, double t, double size, bool edge) {
                    if (edge) return zone < nodata ? nodata : 0.0;
                    if (zone <= nodata || zoneGrid[nr][nc] <= nodata) return nodata;
                    if (Glacier(nr, nc) == 1.0) return 0.0;
                    return (L.head[r][c] - L.head[nr][nc]) * t / size;
                };
                L.flowX[r][c] = flow(r, c + 1, L.tx[r][c], Dx(r, c), c == ncols);
                L.flowY[r][c] = flow(r + 1, c, L.ty[r][c], Dy(r, c), r == nrows);
            }
        });
    }
}

void gwflowclass::Baseflow()
{
    const Layer& L = layers[1];
    const double dt = SubStepSeconds();
    ParallelDomainCells(firstRow, lastRow, rowExtents, zoneGrid, nodata, [&](int r, int c) {
        if (!Own(r, c)) return;
        baseflow[r][c] = Glacier(r, c) < 1.0 ? (L.headOld[r][c] - L.head[r][c]) * L.storage[r][c] / dt : 0.0;
        if (waterBook == nullptr) return;
        // The soil took what the last sub-step left in transit in the
        // sub-interval before this one. A cell the glaciers' yearly update
        // has covered whole since then has no column the soil computes: the
        // water handed to it is buried with the column under the ice, which
        // no store holds (it leaves the basin, as the column's own water
        // did), and the water taken from it comes out of the ice.
        double& held = transit[r][c];
        const bool buried = Glacier(r, c) >= 1.0;
        if (held > 0.0) waterBook->AddCellM3(buried ? WaterFlow::kLeft : WaterFlow::kGiven, r, r, c, held);
        if (held < 0.0) waterBook->AddCellM3(buried ? WaterFlow::kEntered : WaterFlow::kReceived, r, r, c, -held);
        held = -baseflow[r][c] * dt * Dx(r, c) * Dy(r, c);
    });
}

// Volumes that enter a cell over the sub-step [m³] (negative: leave it),
// in the order of gwflow::MixCell: across the north, east, south and west
// faces, from the layer above and from the layer below. A face to a cell
// without zone, or whose flow is nodata, carries nothing.
void gwflowclass::FaceVolumes(int layer, int r, int c, double dt, double (&volume)[6]) const noexcept
{
    const Layer& L = layers[static_cast<size_t>(layer)];
    const Layer* above = layer > 1 ? &layers[static_cast<size_t>(layer) - 1] : nullptr;
    double** h = L.head;
    const double dx = Dx(r, c);
    const double dy = Dy(r, c);
    const double area = dx * dy;
    std::fill(std::begin(volume), std::end(volume), 0.0);
    // Each face over the distance of the two centres and along its length,
    // the same volume seen from either cell.
    const auto xFace = [&](int fc) { return gwflow::FaceBetween(Dx(r, fc), Dx(r, fc + 1), Dy(r, fc), Dy(r, fc + 1)); };
    const auto yFace = [&](int fr) { return gwflow::FaceBetween(Dy(fr, c), Dy(fr + 1, c), Dx(fr, c), Dx(fr + 1, c)); };
    if (r > 1 && zoneGrid[r - 1][c] != nodata && L.flowY[r - 1][c] != nodata) {
        const gwflow::Face f = yFace(r - 1);
        volume[0] = (h[r - 1][c] - h[r][c]) / f.distance * L.ty[r - 1][c] * f.length * dt;
    }
    if (c < ncols && zoneGrid[r][c + 1] != nodata && L.flowX[r][c] != nodata) {
        const gwflow::Face f = xFace(c);
        volume[1] = (h[r][c + 1] - h[r][c]) / f.distance * L.tx[r][c] * f.length * dt;
    }
    if (r < nrows && zoneGrid[r + 1][c] != nodata && L.flowY[r][c] != nodata) {
        const gwflow::Face f = yFace(r);
        volume[2] = (h[r + 1][c] - h[r][c]) / f.distance * L.ty[r][c] * f.length * dt;
    }
    if (c > 1 && zoneGrid[r][c - 1] != nodata && L.flowX[r][c - 1] != nodata) {
        const gwflow::Face f = xFace(c - 1);
        volume[3] = (h[r][c - 1] - h[r][c]) / f.distance * L.tx[r][c - 1] * f.length * dt;
    }
    if (above != nullptr) volume[4] = -above->leakage[r][c] * area * dt;
    if (layer < settings.layerCount) volume[5] = L.leakage[r][c] * area * dt;
}

// Balance error of every cell [mm]: the storage change less what came in
// across the faces and from the layers above and below. The fixed inflow is
// not counted: the balance shows it.
void gwflowclass::Balances(int layer)
{
    const Layer& L = layers[static_cast<size_t>(layer)];
    const double dt = SubStepSeconds();
    ParallelRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
        for (int c = first; c <= last; ++c) {
            if (!Own(r, c) || !(zoneGrid[r][c] > nodata)) continue;
            if (Glacier(r, c) >= 1.0) {
                L.balance[r][c] = 0.0;
                continue;
            }
            const double stored = Gained(layer, r, c);
            if (layer > 1) L.water[r][c] += stored;
            if (waterBook != nullptr) BookCell(layer, r, c, stored, dt);
            double volume[gwflow::kMixFaces];
            FaceVolumes(layer, r, c, dt, volume);
            double inflow = 0.0;
            for (const double v : volume) inflow += v;
            L.balance[r][c] = gwflow::BalanceError(L.head[r][c], L.headOld[r][c], L.storage[r][c], inflow,
                                                   Dx(r, c) * Dy(r, c));
        }
    });
}

// Every tracer of a layer mixed with what flows into each cell, at the
// concentrations of the start of the sub-step. The mixed values go to each
// tracer's flux grid and the cell's end volume to mixedVolume; the zone
// sums are added afterwards on this thread in row order (the same result
// for any thread count), then the mixed values become the layer's
// concentrations. A cell the mixing skips (under a glacier) takes what its
// flux grid held before.
void gwflowclass::MixTracers(int layer)
{
    if (tracers.size() <= 1) return;
    const int n = settings.layerCount;
    const size_t m = static_cast<size_t>(layer);
    const Layer& L = layers[m];
    const Layer* above = layer > 1 ? &layers[m - 1] : nullptr;
    const double dt = SubStepSeconds();
    const bool rowSolver = settings.method == GroundwaterSolver::RowSolver;
    double** volumes = mixedVolume.rows();
    ParallelRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
        for (int c = first; c <= last; ++c) {
            if (!Own(r, c)) continue;
            if (!(zoneGrid[r][c] > nodata) || Glacier(r, c) >= 1.0) {
                volumes[r][c] = nodata;
                if (!(zoneGrid[r][c] > nodata)) continue;
                // Nothing flows under a glacier: the cell keeps its tracer.
                if (layer == 1) continue;
                const double water = LayerWater(layer, r, c, L.headOld[r][c]);
                for (size_t k = 1; k < tracers.size(); ++k) {
                    BookEnd(tracers[k], r, c, tracers[k].layers[m].storage[r][c] * water);
                }
                continue;
            }
            gwflow::MixCell cell;
            FaceVolumes(layer, r, c, dt, cell.volume);
            if (rowSolver) {
                // The row solver keeps the layers apart: no water, so no
                // tracer, crosses between them.
                cell.volume[4] = 0.0;
                cell.volume[5] = 0.0;
            }
            const double area = Dx(r, c) * Dy(r, c);
            cell.v0 = LayerWater(layer, r, c, L.headOld[r][c]);
            // [m3] A layer below keeps its water as the solve stores it
            // (the same change as its water account's, Gained).
            const double stored = Gained(layer, r, c);
            const double endWater = layer == 1 ? 0.0 : std::max(cell.v0 + stored, 0.0);
            // Whether the water of each face comes from the neighbour.
            const bool fromNeighbour[gwflow::kMixFaces] = {
                r > 1 && L.flowY[r - 1][c] > 0.0,  c < ncols && !(L.flowX[r][c] > 0.0),
                r < nrows && !(L.flowY[r][c] > 0.0), c > 1 && L.flowX[r][c - 1] > 0.0,
                above != nullptr && above->leakage[r][c] < 0.0, layer < n && !(L.leakage[r][c] < 0.0)};
            double v1 = 0.0;
            // [m3] Layer 1's water is the soil's below its table: the soil
            // takes its change as the base flow, so its tracer goes with it.
            const double faceWater =
                layer == 1 ? std::accumulate(std::begin(cell.volume), std::end(cell.volume), 0.0) : 0.0;
            const double tableWater = layer == 1 ? -baseflow[r][c] * dt * area : 0.0;
            for (size_t k = 1; k < tracers.size(); ++k) {
                Tracer& tracer = tracers[k];
                double** conc = tracer.layers[m].storage.rows();
                cell.c0 = conc[r][c];
                const double neighbour[gwflow::kMixFaces] = {
                    fromNeighbour[0] ? conc[r - 1][c] : 0.0,
                    fromNeighbour[1] ? conc[r][c + 1] : 0.0,
                    fromNeighbour[2] ? conc[r + 1][c] : 0.0,
                    fromNeighbour[3] ? conc[r][c - 1] : 0.0,
                    fromNeighbour[4] ? tracer.aboveStart[r][c] : 0.0,
                    fromNeighbour[5] ? tracer.layers[m + 1].storage[r][c] : 0.0};
                for (int i = 0; i < gwflow::kMixFaces; ++i) {
                    cell.upstream[i] = fromNeighbour[i] ? neighbour[i] : cell.c0;
                }
                const gwflow::MixResult mixed = gwflow::Mix(cell);
                tracer.flux[r][c] = mixed.c1;
                v1 = mixed.v1;
                // The heads hold other water than the faces moved (fixed
                // heads and inflows, the solver's remaining error, a full
                // layer's storage): it leaves or comes at the mixed value.
                if (layer == 1) {
                    const double extra = mixed.c1 * (tableWater - faceWater);
                    tracer.rows[static_cast<size_t>(r)].left -= extra;
                    tracer.toSoil[r][c] += (mixed.mass - cell.v0 * cell.c0 + extra) * 1000.0 / area;
                    continue;
                }
                const double end = mixed.c1 * endWater;
                tracer.rows[static_cast<size_t>(r)].left -= end - mixed.mass;
                BookEnd(tracer, r, c, end);
            }
            if (layer > 1) tracerWater[m][r][c] = endWater;
            volumes[r][c] = v1;
        }
    });

    for (size_t k = 1; k < tracers.size(); ++k) {
        TracerLayer& tl = tracers[k].layers[m];
        double** flux = tracers[k].flux.rows();
        ForRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
            for (int c = first; c <= last; ++c) {
                if (!Own(r, c) || volumes[r][c] == nodata) continue;
                const int zone = SubbasinOf(r, c);
                if (zone <= 0 || zone > zoneCount) continue;
                const double w = relCellArea != nullptr ? relCellArea[r][c] : 1.0;
                ZoneRecord& sums = tl.zones[static_cast<size_t>(zone)];
                sums.weightedValueSum += flux[r][c] * w;
                sums.weightCount += volumes[r][c] * w;
                sums.weightedAreaSum += w;
            }
        });
        double** conc = tl.storage.rows();
        double** start = tracers[k].aboveStart.rows();
        const bool below = layer < n;
        ParallelRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
            for (int c = first; c <= last; ++c) {
                if (!Own(r, c)) continue;
                if (below) start[r][c] = conc[r][c];
                if (!(zoneGrid[r][c] > nodata)) {
                    conc[r][c] = nodata;
                } else if (volumes[r][c] != nodata) {
                    conc[r][c] = flux[r][c];
                }
            }
        });
    }
}

// ------------------------------------------------------------ tracer mass
//
// Layer 1's water in a cell is V = S_1 dx dy s [m³], S_1 its storage
// coefficient as the unsaturated zone last wrote it, s its saturated
// thickness (gwflow::SaturatedThickness); a layer below keeps its own
// water (tracerWater), which starts as S_1 dx dy s with the S_1 of the
// start and changes in every sub-step by what the solve stored (Gained,
// as the water account's layer water, never below 0); a layer's tracer is
// c V. Layer 1 spans the soil
// column from the soil's table down: its water is the soil's below the
// table, which the soil keeps, with its tracer, and hands this model as
// layer 1's head and concentration at every sub-step. So layer 1 holds no
// tracer of its own here: what its faces, its leakage and its heads move in
// a cell in a sub-step is added to "concflux_tracer_<k>_groundwater_to_soil"
// [concentration x mm over the cell], held here until the soil takes it
// with the base flow of its next sub-interval; what it took comes back in
// "concflux_tracer_<k>_soil_to_groundwater", given here. Between two
// sub-steps the layers below do not change. Within a
// sub-step the faces move tracer between cells and layers; what the heads
// hold beyond it left (or came) at the mixed value, and the radioactive
// part of the layers below decays (the soil decays layer 1's). What the
// soil has not taken (toSoil), the layers' water (tracerWater) and their
// tracer at the end of the last sub-step (deepEnd, nodata before the first)
// are carried to a continued run.

double gwflowclass::LayerWater(int layer, int row, int column, double head) const noexcept
{
    if (layer > 1) return tracerWater[static_cast<size_t>(layer)][row][column];
    const Layer& L = layers[1];
    return L.storage[row][column] * Dx(row, column) * Dy(row, column) *
           gwflow::SaturatedThickness(L.thickness[row][column], L.top[row][column], head);
}

void gwflowclass::BookEnd(Tracer& tracer, int row, int column, double mass) noexcept
{
    tracer.rows[static_cast<size_t>(row)].held += mass;
    tracer.deepEnd[row][column] += mass;
}

// What the soil took of layer 1's gain since the last sub-step, the tracer
// of the layers below at the start of the mixing (the heads of the solve's
// start), and their decay in the sub-step.
void gwflowclass::StartTracerBook()
{
    if (tracers.size() <= 1) return;
    const int n = settings.layerCount;
    for (size_t k = 1; k < tracers.size(); ++k) {
        std::fill(tracers[k].rows.begin(), tracers[k].rows.end(), RowBook{});
        if (tracers[k].soilGift == nullptr) {
            // Registered by the unsaturated zone after this model's tracers.
            const int index = FindGrid(gridname::SoilTracerToGroundwater(static_cast<int>(k)), false);
            if (index > 0) tracers[k].soilGift = (*GetGridTable())[index].data;
        }
    }
    ParallelRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
        for (int c = first; c <= last; ++c) {
            if (!Own(r, c) || !(zoneGrid[r][c] > nodata)) continue;
            const bool decays = Glacier(r, c) < 1.0;
            for (size_t k = 1; k < tracers.size(); ++k) {
                Tracer& tracer = tracers[k];
                RowBook& book = tracer.rows[static_cast<size_t>(r)];
                if (tracer.soilGift != nullptr) {
                    const double gift = tracer.soilGift[r][c] * Dx(r, c) * Dy(r, c) / 1000.0;
                    if (gift > 0.0) {
                        book.received += gift;
                    } else {
                        book.given -= gift;
                    }
                    tracer.soilGift[r][c] = 0.0;
                }
                const double factor = decays ? tracer.decayFactor : 1.0;
                double deep = 0.0;
                for (int m = 2; m <= n; ++m) {
                    double& conc = tracer.layers[static_cast<size_t>(m)].storage[r][c];
                    const double mass = conc * LayerWater(m, r, c, layers[static_cast<size_t>(m)].headOld[r][c]);
                    deep += mass;
                    if (factor != 1.0) {
                        book.decayed += mass * (1.0 - factor);
                        conc *= factor;
                    }
                }
                double& deepEnd = tracer.deepEnd[r][c];
                if (deepEnd != nodata) book.left -= deep - deepEnd;
                deepEnd = 0.0;
            }
        }
    });
    for (size_t k = 1; k < tracers.size(); ++k) {
        Tracer& tracer = tracers[k];
        for (int r = firstRow; r <= lastRow; ++r) {
            const RowBook& book = tracer.rows[static_cast<size_t>(r)];
            tracer.report.received += book.received;
            tracer.report.given += book.given;
            tracer.report.decayed += book.decayed;
        }
    }
}

// Held: the layers below at the end of the sub-step and what the soil has
// still to take of layer 1's gain.
void gwflowclass::EndTracerBook()
{
    if (tracers.size() <= 1) return;
    ParallelRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
        for (int c = first; c <= last; ++c) {
            if (!Own(r, c) || !(zoneGrid[r][c] > nodata)) continue;
            const double area = Dx(r, c) * Dy(r, c) / 1000.0;
            for (size_t k = 1; k < tracers.size(); ++k) {
                tracers[k].rows[static_cast<size_t>(r)].held += tracers[k].toSoil[r][c] * area;
            }
        }
    });
    for (size_t k = 1; k < tracers.size(); ++k) {
        Tracer& tracer = tracers[k];
        double held = 0.0;
        for (int r = firstRow; r <= lastRow; ++r) {
            const RowBook& book = tracer.rows[static_cast<size_t>(r)];
            tracer.report.left += book.left;
            held += book.held;
        }
        tracer.report.held = held;
    }
}

TracerMass gwflowclass::ReportTracerMass(int tracer)
{
    if (tracer < 1 || static_cast<size_t>(tracer) >= tracers.size()) return {};
    return TakeTracerReport(tracers[static_cast<size_t>(tracer)].report);
}
