// The one parallel cell loop of the model, and the way an error leaves it.
//
// An exception must never leave an OpenMP parallel region: the runtime would
// end the process without the FATAL entry's code reaching main. Loop bodies
// therefore run inside ParallelErrors::Capture, which keeps the first error
// code (atomically) and swallows the exception; after the loop
// RethrowIfAny() raises that code on the calling thread, where it travels to
// main like any other ModelError. A body that calls fatal() logs its entry
// from inside the region (DiagStream keeps a thread's message whole); nothing
// else should log inside a parallel region.
//
// Once an error is recorded the remaining rows are skipped; rows already
// running finish. Which of several failing rows wins is not defined: the
// run ends in any case, with the code of one of them.
//
// Four forms: every row, every row with its domain columns (RowExtent; a row
// without domain cells has first 0 and last -1 and is passed over), the same
// in two colours of rows (for bodies that read their neighbour rows), and
// every domain cell whose zone is not nodata. Sub-models use these instead of
// writing their own parallel loops. Beside them ParallelRowPhases
// (frame/parallel_phases.h) runs a sequence of row loops that each read what
// the one before wrote, waking the team once for all of them.
//
// Each form has a serial sibling with the same arguments and the same rows,
// columns and zone mask (ForRows, ForRowExtents, ForRowExtentsTwoColour,
// ForDomainCells): it runs the
// body on the calling thread in row order, columns ascending, and lets an
// exception pass at once. They are for the loops that must stay serial: sums
// whose order fixes the result, loops that stop at the first failing cell or
// write log entries, and loops whose cells depend on cells visited before.
//
// Beside them, serial loops over the whole grid (rows 1..nrows, columns
// 1..ncols, column 0 untouched) with a mask, a callable (row, column) ->
// bool that says which cells belong to the domain: FillDomain and
// FillDomainLevels set a grid or a stack's levels to one value on the
// masked cells and another elsewhere, ForMaskedCells runs a body on the
// masked cells, ForGridCells on every cell. They are for start-up fills
// and for loops over objects without row extents; AllCells and ZoneCells
// are the common masks.
//
// Where a loop runs: started by the step's lead inside a step team
// (frame/parallel_team.h), its rows are shared by that team's threads;
// started from a loop body, on the body's thread, rows in order; otherwise
// (start-up, the end) in a parallel region of its own. Either way the rows
// are handed out with schedule(runtime): OMP_SCHEDULE picks the schedule,
// and OMP_NUM_THREADS the thread count. Without OMP_SCHEDULE the programs
// hand out rows one at a time (UseRowScheduleUnlessSet).
//
// A loop with little work runs on the calling thread, rows in order (see
// kParallelWorkThreshold): its work is the cells of
// its rows (the domain columns of the extents), or what the caller passes as
// LoopWork (the soil-water column solver: cells times layers).
// frame/parallel_errors.h holds ParallelErrors, frame/parallel_work.h the
// work of a loop, its threshold and the row schedule.
//
// Errors thrown: the code recorded by a body (1 for memory exhaustion, 103
// for an exception that is not a ModelError).
#pragma once

#include <omp.h>
#include <utility>
#include <vector>

#include "frame/model_settings.h"
#include "frame/parallel_errors.h"
#include "frame/parallel_team.h"
#include "frame/parallel_work.h"

namespace parallel_detail {

// item(i) for i = 0..count-1, each inside Capture, skipped once an error is
// kept: on the team when `onTeam` (a region of its own, or the running step
// team, frame/parallel_team.h), else on the calling thread in
// order. kTasks hands out one item at a time (ParallelTasks); the row loops
// take OMP_SCHEDULE's schedule, monotonic so that a team of one goes through
// the rows in order, whatever schedule it names; in the step team the same
// loops are shared by the team's threads (frame/parallel_team.h).
template <bool kTasks, typename Item>
void RunItems(ParallelErrors& errors, bool onTeam, int count, Item& item)
{
    if (count <= 0) {
        return;
    }
    auto run = [&](int i) {
        if (!errors.Any()) {
            errors.Capture([&] { item(i); });
        }
    };
    switch (onTeam ? PlaceOfTeamLoop() : LoopPlace::kThisThread) {
        case LoopPlace::kThisThread:
            for (int i = 0; i < count; ++i) {
                run(i);
            }
            return;
        case LoopPlace::kOwnRegion:
            if constexpr (kTasks) {
#pragma omp parallel for schedule(dynamic, 1)
                for (int i = 0; i < count; ++i) {
                    run(i);
                }
            } else {
#pragma omp parallel for schedule(monotonic : runtime)
                for (int i = 0; i < count; ++i) {
                    run(i);
                }
            }
            return;
        case LoopPlace::kStepTeam: {
            auto shared = [&] {
                const TeamBody inside;
                if constexpr (kTasks) {
#pragma omp for schedule(dynamic, 1) nowait
                    for (int i = 0; i < count; ++i) {
                        run(i);
                    }
                } else {
#pragma omp for schedule(monotonic : runtime) nowait
                    for (int i = 0; i < count; ++i) {
                        run(i);
                    }
                }
            };
            PostToTheTeam(shared);
            return;
        }
    }
}

}  // namespace parallel_detail

// Runs body(row) for the rows firstRow..lastRow, on the team when `work`
// asks for it (RunsOnTheTeam), else on the calling thread in row order, and
// raises the first error after the loop.
template <typename Body>
void ParallelRows(int firstRow, int lastRow, LoopWork work, Body&& body)
{
    ParallelErrors errors;
    auto item = [&](int i) { body(firstRow + i); };
    parallel_detail::RunItems<false>(errors, RunsOnTheTeam(work), lastRow - firstRow + 1, item);
    errors.RethrowIfAny();
}

// Runs body(row, firstColumn, lastColumn) with each row's domain columns,
// rows firstRow..lastRow; extents[row] is the row's RowExtent. The loop's
// work is `work`; without it the cells of the extents.
template <typename Body>
void ParallelRowExtents(int firstRow, int lastRow, const RowExtent* extents, LoopWork work, Body&& body)
{
    ParallelErrors errors;
    auto item = [&](int i) {
        const int row = firstRow + i;
        const RowExtent extent = extents[row];
        if (extent.lastColumn >= extent.firstColumn) {
            body(row, static_cast<int>(extent.firstColumn), static_cast<int>(extent.lastColumn));
        }
    };
    parallel_detail::RunItems<false>(errors, RunsOnTheTeam(work), lastRow - firstRow + 1, item);
    errors.RethrowIfAny();
}

template <typename Body>
void ParallelRowExtents(int firstRow, int lastRow, const RowExtent* extents, Body&& body)
{
    ParallelRowExtents(firstRow, lastRow, extents, ExtentWork(firstRow, lastRow, extents),
                       std::forward<Body>(body));
}

// Runs body(row, firstColumn, lastColumn) like ParallelRowExtents, but in
// two colours: first the rows firstRow, firstRow + 2, ..., then the rows in
// between, each colour a parallel loop of its own. A body that reads its
// north and south neighbour rows and writes only its own row then never
// meets a row another thread is writing, and the result is the same for
// any thread count and schedule. Sums over rows: keep one per row and add
// them in row order after the loop.
template <typename Body>
void ParallelRowExtentsTwoColour(int firstRow, int lastRow, const RowExtent* extents, LoopWork work, Body&& body)
{
    ParallelErrors errors;
    const bool onTeam = RunsOnTheTeam(work);
    for (int colour = 0; colour < 2 && !errors.Any(); ++colour) {
        const int start = firstRow + colour;
        const int count = lastRow >= start ? (lastRow - start) / 2 + 1 : 0;
        auto item = [&](int i) {
            const int row = start + 2 * i;
            const RowExtent extent = extents[row];
            if (extent.lastColumn >= extent.firstColumn) {
                body(row, static_cast<int>(extent.firstColumn), static_cast<int>(extent.lastColumn));
            }
        };
        parallel_detail::RunItems<false>(errors, onTeam, count, item);
    }
    errors.RethrowIfAny();
}

template <typename Body>
void ParallelRowExtentsTwoColour(int firstRow, int lastRow, const RowExtent* extents, Body&& body)
{
    ParallelRowExtentsTwoColour(firstRow, lastRow, extents, ExtentWork(firstRow, lastRow, extents),
                                std::forward<Body>(body));
}

// The row extents a loop goes through: `extents` when there are any, else
// whole rows (columns 1..ncols for rows 0..nrows), kept in `wholeRows`, for
// objects without a zone ranking.
inline const RowExtent* ExtentsOrWholeRows(const RowExtent* extents, int nrows, int ncols,
                                           std::vector<RowExtent>& wholeRows)
{
    if (extents != nullptr) {
        return extents;
    }
    wholeRows.assign(static_cast<size_t>(nrows > 0 ? nrows : 0) + 1, RowExtent{1, static_cast<int32_t>(ncols)});
    return wholeRows.data();
}

namespace parallel_detail {

// body(row, column) for the columns firstColumn..lastColumn of one row whose
// zone is not `nodata`; every column with a null zone grid.
template <typename Body>
void ZoneCellsOfRow(int row, int firstColumn, int lastColumn, double* const* zoneGrid, double nodata, Body& body)
{
    const double* zones = zoneGrid != nullptr ? zoneGrid[row] : nullptr;
    for (int column = firstColumn; column <= lastColumn; ++column) {
        if (zones != nullptr && zones[column] == nodata) {
            continue;
        }
        body(row, column);
    }
}

}  // namespace parallel_detail

// Runs body(row, column) for every cell of the rows' domain columns whose
// zone-grid value is not `nodata`; with a null zone grid for every cell of
// the domain columns.
template <typename Body>
void ParallelDomainCells(int firstRow, int lastRow, const RowExtent* extents, double* const* zoneGrid, double nodata,
                         Body&& body)
{
    ParallelRowExtents(firstRow, lastRow, extents, [&](int row, int firstColumn, int lastColumn) {
        parallel_detail::ZoneCellsOfRow(row, firstColumn, lastColumn, zoneGrid, nodata, body);
    });
}

// Runs body(task) for the tasks 0..count-1, each on one thread, on the team
// when `work` asks for it, else on the calling thread in task order; raises
// the first error after the loop. For the statistics of a step: a cell loop
// must add a statistic's cells in row order (a different order of the sums
// changes the last digits), but the statistics are independent of each
// other, so each task books whole statistics, cell by cell in the fixed
// order, and the sums are the same for any thread count.
template <typename Body>
void ParallelTasks(int count, LoopWork work, Body&& body)
{
    ParallelErrors errors;
    auto item = [&](int task) { body(task); };
    parallel_detail::RunItems<true>(errors, count > 1 && RunsOnTheTeam(work), count, item);
    errors.RethrowIfAny();
}

// Serial sibling of ParallelRows: body(row) for firstRow..lastRow in order.
template <typename Body>
void ForRows(int firstRow, int lastRow, Body&& body)
{
    for (int row = firstRow; row <= lastRow; ++row) {
        body(row);
    }
}

// Serial sibling of ParallelRowExtents: body(row, firstColumn, lastColumn)
// for the rows with domain cells, in order.
template <typename Body>
void ForRowExtents(int firstRow, int lastRow, const RowExtent* extents, Body&& body)
{
    for (int row = firstRow; row <= lastRow; ++row) {
        const RowExtent extent = extents[row];
        if (extent.lastColumn < extent.firstColumn) {
            continue;
        }
        body(row, static_cast<int>(extent.firstColumn), static_cast<int>(extent.lastColumn));
    }
}

// Serial sibling of ParallelRowExtentsTwoColour: the same rows in the same
// order (every second row from firstRow, then the others), on the calling
// thread.
template <typename Body>
void ForRowExtentsTwoColour(int firstRow, int lastRow, const RowExtent* extents, Body&& body)
{
    for (int colour = 0; colour < 2; ++colour) {
        for (int row = firstRow + colour; row <= lastRow; row += 2) {
            const RowExtent extent = extents[row];
            if (extent.lastColumn < extent.firstColumn) {
                continue;
            }
            body(row, static_cast<int>(extent.firstColumn), static_cast<int>(extent.lastColumn));
        }
    }
}

// Serial sibling of ParallelDomainCells: body(row, column) for the domain
// cells whose zone is not `nodata` (every domain cell with a null zone grid),
// row by row, columns ascending.
template <typename Body>
void ForDomainCells(int firstRow, int lastRow, const RowExtent* extents, double* const* zoneGrid, double nodata,
                    Body&& body)
{
    ForRowExtents(firstRow, lastRow, extents, [&](int row, int firstColumn, int lastColumn) {
        parallel_detail::ZoneCellsOfRow(row, firstColumn, lastColumn, zoneGrid, nodata, body);
    });
}

// Mask of every cell.
struct AllCells {
    constexpr bool operator()(int /*row*/, int /*column*/) const noexcept { return true; }
};

// Mask of the cells whose zone is not `nodata`.
struct ZoneCells {
    const double* const* zone = nullptr;
    double nodata = 0.0;
    bool operator()(int row, int column) const noexcept { return zone[row][column] != nodata; }
};

// body(row, column) for every cell of rows 1..nrows, columns 1..ncols, row by
// row, columns ascending, on the calling thread.
template <typename Body>
void ForGridCells(int nrows, int ncols, Body&& body)
{
    for (int row = 1; row <= nrows; ++row) {
        for (int column = 1; column <= ncols; ++column) {
            body(row, column);
        }
    }
}

// body(row, column) for the cells of rows 1..nrows, columns 1..ncols where
// mask(row, column) holds, row by row, columns ascending, on the calling
// thread; an exception passes at once.
template <typename Mask, typename Body>
void ForMaskedCells(int nrows, int ncols, Mask&& mask, Body&& body)
{
    ForGridCells(nrows, ncols, [&](int row, int column) {
        if (mask(row, column)) {
            body(row, column);
        }
    });
}

// grid[row][column] = `inside` where mask(row, column) holds, `outside`
// elsewhere, for rows 1..nrows, columns 1..ncols.
template <typename Mask>
void FillDomain(double* const* grid, int nrows, int ncols, double inside, double outside, Mask&& mask)
{
    ForGridCells(nrows, ncols,
                 [&](int row, int column) { grid[row][column] = mask(row, column) ? inside : outside; });
}

// The same for the levels firstLevel..lastLevel of every cell of a stack
// (stack[row][column][level]).
template <typename Mask>
void FillDomainLevels(double* const* const* stack, int nrows, int ncols, int firstLevel, int lastLevel,
                      double inside, double outside, Mask&& mask)
{
    ForGridCells(nrows, ncols, [&](int row, int column) {
        const double value = mask(row, column) ? inside : outside;
        double* levels = stack[row][column];
        for (int level = firstLevel; level <= lastLevel; ++level) {
            levels[level] = value;
        }
    });
}
