// The one parallel cell loop of the model, and the way an error leaves it.
//
// An exception must never leave an OpenMP parallel region: the runtime would
// end the process without the FATAL entry's code reaching main. Loop bodies
// therefore run inside ParallelErrors::Capture, which keeps the first error
// code (atomically) and swallows the exception; after the region
// RethrowIfAny() raises that code on the calling thread, where it travels to
// main like any other ModelError. A body that calls fatal() logs its entry
// from inside the region (DiagStream keeps a thread's message whole); nothing
// else should log inside a parallel region.
//
// Once an error is recorded the remaining rows are skipped; rows already
// running finish. Which of several failing rows wins is not defined: the
// run ends in any case, with the code of one of them.
//
// Three forms: every row, every row with its domain columns (RowExtent; a row
// without domain cells has first 0 and last -1 and is passed over), and every
// domain cell whose zone is not nodata. Sub-models use these instead of
// writing their own parallel loops.
//
// Each form has a serial sibling with the same arguments and the same rows,
// columns and zone mask (ForRows, ForRowExtents, ForDomainCells): it runs the
// body on the calling thread in row order, columns ascending, and lets an
// exception pass at once. They are for the loops that must stay serial: sums
// whose order fixes the result, loops that stop at the first failing cell or
// write log entries, and loops whose cells depend on cells visited before.
//
// The loops use schedule(runtime): OMP_SCHEDULE picks the schedule, and
// OMP_NUM_THREADS the thread count. Without OMP_SCHEDULE the programs hand
// out rows one at a time (UseRowScheduleUnlessSet).
//
// Errors thrown: the code recorded by a body (1 for memory exhaustion, 103
// for an exception that is not a ModelError).
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>
#include <omp.h>
#include <vector>

#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "frame/model_settings.h"

class ParallelErrors {
public:
    // Keeps `code` when no code is kept yet. A code of 0 would read as "no
    // error" and is kept as 103.
    void Record(int code) noexcept
    {
        int expected = 0;
        code_.compare_exchange_strong(expected, code != 0 ? code : err::kForeignException,
                                      std::memory_order_relaxed);
    }

    bool Any() const noexcept { return code_.load(std::memory_order_relaxed) != 0; }
    int Code() const noexcept { return code_.load(std::memory_order_relaxed); }

    // Runs `body`; an exception it throws is recorded, not propagated.
    template <typename Body>
    void Capture(Body&& body) noexcept
    {
        try {
            body();
        } catch (const ModelError& error) {
            Record(error.code);
        } catch (const std::bad_alloc&) {
            Record(err::kMemoryExhausted);
        } catch (...) {
            Record(err::kForeignException);
        }
    }

    // Throws ModelError with the kept code, if any. Call after the region.
    void RethrowIfAny() const
    {
        if (const int code = Code(); code != 0) {
            throw ModelError{code};
        }
    }

private:
    std::atomic<int> code_{0};
};

// Sets the row loops' schedule to rows handed out one at a time, unless
// OMP_SCHEDULE names one. Rows differ in cost (a wetting front, cells with
// many internal steps, long nodata runs), and with fixed blocks of rows the
// whole loop waits for its slowest thread, or for a thread the machine holds
// up: on the soil columns static blocks reached 0.68 of the rate of the
// cores, single rows 0.85. One shared counter step per row costs nothing
// beside a row of cells. Results do not depend on the schedule. Called once
// at program start, before any loop.
inline void UseRowScheduleUnlessSet()
{
    if (std::getenv("OMP_SCHEDULE") == nullptr) {
        omp_set_schedule(omp_sched_dynamic, 1);
    }
}

// Runs body(row) for the rows firstRow..lastRow in parallel and raises the
// first error after the loop.
template <typename Body>
void ParallelRows(int firstRow, int lastRow, Body&& body)
{
    ParallelErrors errors;
#pragma omp parallel for schedule(runtime)
    for (int row = firstRow; row <= lastRow; ++row) {
        if (errors.Any()) {
            continue;
        }
        errors.Capture([&] { body(row); });
    }
    errors.RethrowIfAny();
}

// Runs body(row, firstColumn, lastColumn) with each row's domain columns,
// rows firstRow..lastRow; extents[row] is the row's RowExtent.
template <typename Body>
void ParallelRowExtents(int firstRow, int lastRow, const RowExtent* extents, Body&& body)
{
    ParallelErrors errors;
#pragma omp parallel for schedule(runtime)
    for (int row = firstRow; row <= lastRow; ++row) {
        const RowExtent extent = extents[row];
        if (errors.Any() || extent.lastColumn < extent.firstColumn) {
            continue;
        }
        errors.Capture([&] { body(row, static_cast<int>(extent.firstColumn), static_cast<int>(extent.lastColumn)); });
    }
    errors.RethrowIfAny();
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
