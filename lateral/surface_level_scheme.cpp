/*
 * Relaxes the water levels of the surface cells towards a balance and then turns them into face
 * flows. Iterate drives one sub-step: Start fixes the face conveyances and packs a record per cell
 * into sweepCells_, Sweep replaces the levels in place and reports the largest change, and Finish
 * derives flows and velocities from the last levels. Sweep reads the records Start left, so both
 * need the same grids and dt. Update is a separate call for after Iterate, since it overwrites
 * headOld, from which the records are made.
 */
#include "lateral/surface_level_scheme.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "frame/parallel.h"

void SurfaceLevelScheme::Iterate(const Grids& g, double dt, double tolerance, int iterations,
                                 SurfaceLevelDumps& dumps)
{
    Start(g, dt);
    double error = 0.0;
    int k = 1;
    // These three sweeps run whatever the change is, so an iteration limit of 1, 2 or 3 still
    // gives three.
    for (; k <= 3; ++k) error = Sweep(g, dt, k, dumps);
    // The limit is exclusive: with iterations = 10 and a change that stays large, k runs from 4 to
    // 9 here, nine sweeps in all.
    for (; k < iterations && error > tolerance; ++k) error = Sweep(g, dt, k, dumps);
    // k stands one past the last sweep when the loops end.
    sweeps_ = k - 1;
    sweepsOfCall_ += sweeps_;
    Finish(g);
}

// Works in two passes. The first stores each cell's east and south face; the second packs the
// records and has to wait for the whole first pass, because the north and west faces of a cell are
// stored at its neighbours.
void SurfaceLevelScheme::Start(const Grids& g, double dt)
{
    const SurfaceCells& cells = g.cells;
    const int nrows = g.level.nrows;
    const int ncols = g.level.ncols;
    double** level = g.head;
    double** manning = g.manning;
    double** elevation = g.elevation;
    // The conveyance of a neighbour that takes part, else 0.
    const auto conveyance = [&](int r, int c, int nr, int nc) {
        // Only the upper bounds are tested because the calls below ask for c + 1 and r + 1 alone.
        // The test has to precede the zone lookup, which would otherwise read beyond the grid.
        if (nr > nrows || nc > ncols || cells.zone[nr][nc] == cells.nodata) return 0.0;
        if (g.sameZoneOnly && cells.zone[nr][nc] != cells.zone[r][c]) return 0.0;
        return surfrout::CellConveyance(level[nr][nc] - elevation[nr][nc], manning[nr][nc], cells.IsRiver(nr, nc));
    };
    ParallelRowExtents(cells.firstRow, cells.lastRow, cells.extents, [&](int r, int first, int last) {
        for (int c = first; c <= last; ++c) {
            if (!cells.Contains(r, c)) {
                // Both faces are closed here, so that no conveyance of an earlier sub-step remains
                // for a neighbour to use.
                g.roughX[r][c] = g.roughY[r][c] = 0.0;
                continue;
            }
            const double own =
                surfrout::CellConveyance(level[r][c] - elevation[r][c], manning[r][c], cells.IsRiver(r, c));
            g.roughX[r][c] = surfrout::HarmonicMean(own, conveyance(r, c, r, c + 1));
            g.roughY[r][c] = surfrout::HarmonicMean(own, conveyance(r, c, r + 1, c));
        }
    });
    // What the sweeps of this routing sub-step need besides the levels: its
    // conveyances, cell sizes, sub-step and starting levels stay as they are.
    double** levelOld = g.headOld;
    // Two spare columns let the 1-based column serve as the index without a shift: with ncols = 10
    // the stride is 12 and cell (2, 3) is record 2 * 12 + 3 = 27.
    const std::size_t stride = static_cast<std::size_t>(ncols) + 2;
    sweepCells_.resize((static_cast<std::size_t>(nrows) + 2) * stride);
    ParallelRowExtents(cells.firstRow, cells.lastRow, cells.extents, [&](int r, int first, int last) {
        surfrout::LevelSweepCell* row = sweepCells_.data() + static_cast<std::size_t>(r) * stride;
        for (int c = first; c <= last; ++c) {
            // A cell must also have a zone code above nodata to count as own in its record;
            // Contains alone does not decide it.
            const bool own = cells.Contains(r, c) && cells.zone[r][c] > cells.nodata;
            row[c] = surfrout::MakeLevelSweepCell(g.level, r, c, own, levelOld[r][c], dt);
        }
    });
}

namespace {

// One row of a sweep: updates the levels of cells first..last in place and
// returns the largest change. Without dumps the loop body holds no call, so
// the change, the old level and the sign mask stay in registers;
// onNonFinite(c, updated) is called only when kDumping.
template <bool kDumping, class OnNonFinite>
double SweepRow(const surfrout::LevelSweepCell* row, double* H, double* Hold, const double* z,
                const double* Hnorth, const double* znorth, const double* Hsouth, const double* zsouth,
                int first, int last, OnNonFinite&& onNonFinite)
{
    using surfrout::LevelSweepKind;
    // Minus infinity is the neutral start: a row without an updated cell cannot raise the maximum,
    // and if no row has one, the result is below any tolerance and Iterate stops after its three
    // sweeps.
    double rowLargest = -std::numeric_limits<double>::infinity();
    for (int c = first; c <= last; ++c) {
        const surfrout::LevelSweepCell& cell = row[c];
        const LevelSweepKind kind = surfrout::SweepKind(cell.code);
        if (kind == LevelSweepKind::kSkip) continue;
        if (kind == LevelSweepKind::kRiver) {
            // A river cell is pinned to its terrain level, so its land neighbours see z there. It
            // does not count towards the largest change.
            H[c] = Hold[c] = z[c];
            continue;
        }
        const double own = H[c];
        // A cell that is neither skipped, river nor land falls back to the terrain level, and that
        // change is counted.
        double updated = z[c];
        if (kind == LevelSweepKind::kLand) {
            // The four entries follow the face numbers of the record: 0 north, 1 east, 2 south, 3
            // west. SweptLevel gets them by position, so the order must not change.
            const double neighbour[4] = {
                surfrout::SweepNeighbour(surfrout::SweepFace(cell.code, 0), own, z[c], Hnorth, znorth, c),
                surfrout::SweepNeighbour(surfrout::SweepFace(cell.code, 1), own, z[c], H, z, c + 1),
                surfrout::SweepNeighbour(surfrout::SweepFace(cell.code, 2), own, z[c], Hsouth, zsouth, c),
                surfrout::SweepNeighbour(surfrout::SweepFace(cell.code, 3), own, z[c], H, z, c - 1)};
            updated = surfrout::SweptLevel(cell, neighbour);
        }
        if constexpr (kDumping) {
            // Infinite values are reported as well as NaN. The call has to come before H[c] is
            // overwritten, because MakeDump rebuilds the stencil from the level grid.
            if (!std::isfinite(updated)) onNonFinite(c, updated);
        }
        H[c] = updated;
        // A NaN difference leaves rowLargest as it was, since std::max keeps its first argument
        // when the comparison is false.
        rowLargest = std::max(rowLargest, std::fabs(updated - own));
    }
    return rowLargest;
}

}  // namespace

double SurfaceLevelScheme::Sweep(const Grids& g, double dt, int k, SurfaceLevelDumps& dumps)
{
    const SurfaceCells& cells = g.cells;
    const int nrows = g.level.nrows;
    double** const level = g.head;
    double** const levelOld = g.headOld;
    double** const elevation = g.elevation;
    const surfrout::LevelSweepCell* const sweepCells = sweepCells_.data();
    const bool dumping = dumps.Active();
    const std::size_t stride = static_cast<std::size_t>(g.level.ncols) + 2;
    // The largest change; threads combine theirs by compare-and-exchange.
    std::atomic<double> largest{-std::numeric_limits<double>::infinity()};
    dumps.StartSweep();
    // Levels change in place: a cell reads the rows north and south of it,
    // which the other colour writes, and the cells west of it already
    // updated in this sweep. A face whose neighbour is absent reads nothing
    // of it, so the rows beyond the grid are never touched.
    ParallelRowExtentsTwoColour(cells.firstRow, cells.lastRow, cells.extents, [&](int r, int first, int last) {
        const surfrout::LevelSweepCell* row = sweepCells + static_cast<std::size_t>(r) * stride;
        double* H = level[r];
        double* Hold = levelOld[r];
        const double* z = elevation[r];
        // Rows count from 1 to nrows, so the first row has no north and the last no south; their
        // pointers stay null.
        const double* Hnorth = r > 1 ? level[r - 1] : nullptr;
        const double* znorth = r > 1 ? elevation[r - 1] : nullptr;
        const double* Hsouth = r < nrows ? level[r + 1] : nullptr;
        const double* zsouth = r < nrows ? elevation[r + 1] : nullptr;
        // The choice between the two instantiations is made once per row, which keeps the dump
        // test out of the cell loop.
        const double rowLargest =
            dumping ? SweepRow<true>(row, H, Hold, z, Hnorth, znorth, Hsouth, zsouth, first, last,
                                     [&](int c, double updated) { dumps.Add(MakeDump(g, dt, r, c, updated)); })
                    : SweepRow<false>(row, H, Hold, z, Hnorth, znorth, Hsouth, zsouth, first, last,
                                      [](int, double) {});
        double seen = largest.load(std::memory_order_relaxed);
        // A failed exchange reloads seen, so the loop also ends when another thread has stored a
        // value at least as large. Relaxed order is enough because no other data is passed on
        // through this variable.
        while (rowLargest > seen && !largest.compare_exchange_weak(seen, rowLargest, std::memory_order_relaxed)) {
        }
    });
    // Runs after the parallel loop and also with dumps off, so outputDirectory must point to an
    // object in both cases.
    dumps.Write(k, *g.outputDirectory, cells.processRank, g.log);
    return largest.load(std::memory_order_relaxed);
}

// Fills the 45 values in a fixed order: dt (1), five stencils of five (26), the new level (27),
// three groups of four faces (39) and six single numbers (45). A value added or dropped shifts all
// that follow.
SurfaceLevelDump SurfaceLevelScheme::MakeDump(const Grids& g, double dt, int r, int c, double updated) const
{
    const int nrows = g.level.nrows;
    const int ncols = g.level.ncols;
    // The cell's level is still the one the update read.
    const surfrout::LevelStencil st = surfrout::MakeLevelStencil(g.level, r, c);
    const double alpha = surfrout::LevelWeight(st, dt);
    SurfaceLevelDump d;
    d.row = r;
    d.column = c;
    double* v = d.values.data();
    *v++ = dt;
    // Writes the cell and then its four neighbours in face order. With conveyances set the grid is
    // not read, which is why a null pointer may be passed.
    const auto stencil = [&](const double* const* grid, bool conveyances) {
        *v++ = conveyances ? 0.0 : grid[r][c];
        for (int n = 0; n < 4; ++n) {
            if (conveyances) {
                *v++ = st.faces[n];
                continue;
            }
            const int nr = r + surfrout::kRowStep[surfrout::kFaceDirection[n]];
            const int nc = c + surfrout::kColumnStep[surfrout::kFaceDirection[n]];
            // Neighbours beyond the grid are written as -9999, so a stencil has five entries at
            // the edge too.
            const bool inside = nr >= 1 && nr <= nrows && nc >= 1 && nc <= ncols;
            *v++ = inside ? grid[nr][nc] : -9999.0;
        }
    };
    stencil(g.elevation, false);
    stencil(nullptr, true);
    stencil(g.cells.riverDepth, false);
    stencil(g.cells.riverWidth, false);
    stencil(g.head, false);
    *v++ = updated;
    for (double x : st.neighbour) *v++ = x;
    for (double x : st.coefficient) *v++ = x;
    for (int n = 0; n < 4; ++n) *v++ = st.coefficient[n] * st.neighbour[n];
    *v++ = st.dx;
    *v++ = st.dy;
    *v++ = st.level;
    *v++ = st.D;
    *v++ = st.weighted;
    *v++ = alpha;
    return d;
}

void SurfaceLevelScheme::Finish(const Grids& g) const
{
    const SurfaceCells& cells = g.cells;
    double*** fluxes = g.fluxes;
    double*** velocities = g.velocities;
    // One colour is enough here: a land cell's flows come from the levels, which no longer change,
    // and go into its own entries.
    ParallelRowExtents(cells.firstRow, cells.lastRow, cells.extents, [&](int r, int first, int last) {
        for (int c = first; c <= last; ++c) {
            if (!cells.Contains(r, c) || !surfrout::IsLevelLandCell(g.level, r, c)) continue;
            surfrout::LandFaceFlows(g.level, r, c, fluxes[r][c], velocities[r][c]);
            // Entry 0 of the cell's directions is also copied to the plane grid.
            g.fluxPlane[r][c] = fluxes[r][c][0];
            g.velocityPlane[r][c] = velocities[r][c][0];
        }
    });
    // A river cell may take a face of a river neighbour: in two colours, so
    // the rows it reads are not being written.
    ParallelRowExtentsTwoColour(cells.firstRow, cells.lastRow, cells.extents, [&](int r, int first, int last) {
        for (int c = first; c <= last; ++c) {
            if (!cells.Contains(r, c) || !cells.IsRiver(r, c)) continue;
            surfrout::RiverFaceFlows(g.level, fluxes, velocities, g.sameZoneOnly, r, c, fluxes[r][c], velocities[r][c]);
            g.fluxPlane[r][c] = fluxes[r][c][0];
            g.velocityPlane[r][c] = velocities[r][c][0];
        }
    });
}

void SurfaceLevelScheme::Update(const Grids& g) const
{
    const SurfaceCells& cells = g.cells;
    ParallelRowExtents(cells.firstRow, cells.lastRow, cells.extents, [&](int r, int first, int last) {
        for (int c = first; c <= last; ++c) {
            if (!cells.Contains(r, c)) continue;
            const double z = g.elevation[r][c];
            // A level below the terrain is lifted to it and becomes the next starting level. With
            // z = 100 m, H = 100.012 m gives 12 mm of storage; H = 99.9 m becomes 100 m and gives
            // 0.
            const double H = std::max(g.head[r][c], z);
            g.head[r][c] = H;
            g.headOld[r][c] = H;
            g.surfaceStorage[r][c] = std::max((H - z) * 1000.0, 0.0);
        }
    });
}
