// The cells a module books into its statistics in a step, with their zone
// index, collected once per step so that each statistic's booking goes
// through a short list instead of testing every cell of the grid again.
//
// A step's statistics are booked one statistic per task, each adding its
// cells in row order, columns ascending (frame/parallel.h, ParallelTasks): a
// statistic's sums must not depend on the thread count. What decides whether
// and where a cell is booked (the domain, the module's cells, the zone
// index) is the same for every statistic of the module: Collect works it
// out row by row on the team, and every task then reads the collected cells.
// The result is the same for any thread count: each row writes only its own
// part of the list, and ForEach goes through it in row order.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/model_settings.h"
#include "frame/parallel.h"
#include "frame/parallel_phases.h"

// Whole zones in index order, in up to `most` groups of about equal cells
// (cellsOfZone[zone], `total` their sum): each zone's group into
// groupOfZone, the number of groups returned. A group is closed once it
// holds a share of the cells, so the last groups may be smaller.
inline int GroupWholeZones(const std::vector<std::size_t>& cellsOfZone, std::size_t total, int most,
                           std::vector<int>& groupOfZone)
{
    const std::size_t share = (total + static_cast<std::size_t>(most) - 1) / static_cast<std::size_t>(most);
    groupOfZone.assign(cellsOfZone.size(), 0);
    int group = 0;
    std::size_t filled = 0;
    for (std::size_t zone = 0; zone < cellsOfZone.size(); ++zone) {
        if (filled > 0 && filled >= share && group + 1 < most) {
            ++group;
            filled = 0;
        }
        groupOfZone[zone] = group;
        filled += cellsOfZone[zone];
    }
    return group + 1;
}

class BookingCells {
public:
    struct Cell {
        std::int32_t column = 0;
        std::int32_t zone = 0;
    };

    // Collects the cells of the domain columns of rows firstRow..lastRow
    // (extents[row]) for which zoneOf(row, column) gives a zone index of 0
    // or more; a cell with a negative one is left out. zoneOf runs once per
    // domain cell, on the team, and may do that cell's own work of the step
    // on the way (a pass saved). The list's room is kept from step to step.
    template <typename ZoneOf>
    void Collect(int firstRow, int lastRow, const RowExtent* extents, ZoneOf&& zoneOf)
    {
        Prepare(firstRow, lastRow, extents);
        ParallelRowExtents(firstRow, lastRow, extents,
                           [&](int row, int /*firstColumn*/, int /*lastColumn*/) { CollectRow(row, zoneOf); });
    }

    // Collect in two halves, for a row loop that does more than collect
    // (one loop of ParallelRowPhases, say): Prepare on the calling thread
    // before the loop, then CollectRow once for each row with domain cells,
    // from any thread; a row not collected lists no cells. That loop may be
    // one without a barrier, with Marks() and the same first row: ForEach
    // then waits for each row's mark before it reads the row's cells.
    void Prepare(int firstRow, int lastRow, const RowExtent* extents)
    {
        firstRow_ = firstRow;
        lastRow_ = lastRow;
        extents_ = extents;
        const std::size_t rows = lastRow >= firstRow ? static_cast<std::size_t>(lastRow - firstRow + 1) : 0;
        rowStart_.resize(rows + 1);
        rowCount_.resize(rows);
        std::size_t room = 0;
        for (int row = firstRow; row <= lastRow; ++row) {
            const RowExtent extent = extents[row];
            rowStart_[static_cast<std::size_t>(row - firstRow)] = room;
            if (extent.lastColumn >= extent.firstColumn) {
                room += static_cast<std::size_t>(extent.lastColumn - extent.firstColumn + 1);
            }
        }
        rowStart_[rows] = room;
        cells_.resize(room);
        for (std::int32_t& count : rowCount_) count = 0;
        marks_.Reset(static_cast<int>(rows));
        leader_ = nullptr;
    }

    // The marks of the rows collected by a loop without a barrier.
    RowMarks& Marks() noexcept { return marks_; }

    // Returns once row `row` of such a loop is done: for a reader of what
    // the loop wrote beside the collected cells.
    void AwaitRow(int row) const noexcept { marks_.Await(row - firstRow_); }

    // For cells collected in a loop with another list's marks (`leader`'s,
    // same rows): ForEach then waits for the leader's mark of each row. Set
    // after Prepare, which forgets it.
    void FollowMarksOf(const BookingCells& leader) noexcept
    {
        assert(leader.firstRow_ == firstRow_ && leader.lastRow_ == lastRow_);
        leader_ = &leader;
    }

    template <typename ZoneOf>
    void CollectRow(int row, ZoneOf&& zoneOf)
    {
        const std::size_t r = static_cast<std::size_t>(row - firstRow_);
        const RowExtent extent = extents_[row];
        Cell* cells = cells_.data() + rowStart_[r];
        std::int32_t count = 0;
        for (int column = extent.firstColumn; column <= extent.lastColumn; ++column) {
            const int zone = zoneOf(row, column);
            if (zone < 0) continue;
            cells[count++] = Cell{column, zone};
        }
        rowCount_[r] = count;
    }

    // body(row, column, zone) for the collected cells, row by row, columns
    // ascending, on the calling thread; each row once its mark is set, when
    // the cells are collected by a loop without a barrier.
    template <typename Body>
    void ForEach(Body&& body) const
    {
        for (int row = firstRow_; row <= lastRow_; ++row) {
            const std::size_t r = static_cast<std::size_t>(row - firstRow_);
            if (leader_ != nullptr) {
                leader_->AwaitRow(row);
            } else {
                marks_.Await(row - firstRow_);
            }
            const Cell* cells = cells_.data() + rowStart_[r];
            const std::int32_t count = rowCount_[r];
            for (std::int32_t i = 0; i < count; ++i) {
                body(row, static_cast<int>(cells[i].column), static_cast<int>(cells[i].zone));
            }
        }
    }

    // The zones in groups, so that a statistic may be booked by one task
    // per group (ForEachInGroup): a zone's sums get its cells in the same
    // order whichever task books them, and no two groups share a zone, so
    // the sums are the same as one task's. Once, from the cells collected
    // last (complete, on the calling thread): whole zones in index order,
    // up to kMostZoneGroups groups of about equal cells. Before it, and for
    // a module with one zone, there is one group.
    static constexpr int kMostZoneGroups = 4;
    void GroupZonesOnce(int zoneCount)
    {
        if (grouped_ || zoneCount < 0) return;
        const std::size_t zones = static_cast<std::size_t>(zoneCount) + 1;
        std::vector<std::size_t> cellsOfZone(zones, 0);
        std::size_t total = 0;
        ForEach([&](int /*row*/, int /*column*/, int zone) {
            if (zone >= 0 && static_cast<std::size_t>(zone) < zones) ++cellsOfZone[static_cast<std::size_t>(zone)];
            ++total;
        });
        if (total == 0) return;
        grouped_ = true;
        groups_ = GroupWholeZones(cellsOfZone, total, kMostZoneGroups, groupOfZone_);
    }
    int ZoneGroups() const noexcept { return groups_; }

    // The groups to book `statistics` statistics with on a team of
    // `threads`: every group where the tasks do not outnumber the threads,
    // else one (a task per group walks every collected cell, so groups only
    // pay where threads would otherwise wait).
    int GroupsFor(int statistics, int threads) const noexcept
    {
        return static_cast<long long>(statistics) * groups_ <= threads ? groups_ : 1;
    }

    // ForEach for the cells of the zones of group `group` (0..groups - 1)
    // only, where `groups` is GroupsFor's answer: with one group every
    // cell; a zone outside the grouped ones belongs to group 0.
    template <typename Body>
    void ForEachInGroup(int group, int groups, Body&& body) const
    {
        assert(groups == 1 || groups == groups_);
        if (groups <= 1) {
            ForEach(body);
            return;
        }
        const int* groupOf = groupOfZone_.data();
        const std::size_t zones = groupOfZone_.size();
        ForEach([&](int row, int column, int zone) {
            const int own = zone >= 0 && static_cast<std::size_t>(zone) < zones ? groupOf[zone] : 0;
            if (own == group) body(row, column, zone);
        });
    }

    // The number of collected cells.
    std::size_t Size() const
    {
        std::size_t size = 0;
        for (const std::int32_t count : rowCount_) size += static_cast<std::size_t>(count);
        return size;
    }

private:
    int firstRow_ = 0;
    int lastRow_ = -1;
    const RowExtent* extents_ = nullptr;
    std::vector<std::size_t> rowStart_;  // per row from firstRow, and the end
    std::vector<std::int32_t> rowCount_;
    std::vector<Cell> cells_;
    RowMarks marks_;
    const BookingCells* leader_ = nullptr;  // whose marks ForEach waits for
    std::vector<int> groupOfZone_;          // per zone index, once grouped
    int groups_ = 1;
    bool grouped_ = false;
};

// Tasks as one loop of ParallelRowPhases: the statistics of a step booked
// side by side, as ParallelTasks books them, after the row loops that
// compute their grids, without a wake-up of the team of their own. Each task
// is one row of the loop; a task's sums are its own, so they do not depend
// on the thread count.
class PhaseTasks {
public:
    // body(task) for tasks 0..count-1; loop's answer (false after a failure).
    // Without tasks the loop still runs, empty: it is the barrier that ends
    // a loop without one before it, so that no loop after it meets the rows
    // of that loop still under way.
    template <typename Body>
    bool Run(RowPhaseLoop& loop, int count, Body&& body)
    {
        const int tasks = count > 0 ? count : 0;
        return loop(0, tasks - 1, Rows(tasks), [&](int task, int /*first*/, int /*last*/) { body(task); });
    }

    // Run as the phases' last loop (RowPhaseLoop::Last): a thread without
    // a task leaves at once, and the lead goes on once the last task is
    // done. Its failure is raised after the phases.
    template <typename Body>
    void RunLast(RowPhaseLoop& loop, int count, Body&& body)
    {
        const int tasks = count > 0 ? count : 0;
        loop.Last(0, tasks - 1, Rows(tasks), [&](int task, int /*first*/, int /*last*/) { body(task); });
    }

    // The rows of a loop with marks (rowBody, as RowPhaseLoop's loop with
    // marks takes it) and these tasks, which read its rows in order after
    // marks.Await, as one (RowPhaseLoop::RowsAndTasks): the tasks start at
    // once and follow the rows as they are done. Run's answer.
    template <typename RowBody, typename Body>
    bool RunBeside(RowPhaseLoop& loop, int firstRow, int lastRow, const RowExtent* extents, RowMarks& marks,
                   RowBody&& rowBody, int count, Body&& body)
    {
        return Beside(loop, firstRow, lastRow, extents, marks, rowBody, count, body, false);
    }

    // The same as the phases' last loop (RunLast).
    template <typename RowBody, typename Body>
    void RunBesideLast(RowPhaseLoop& loop, int firstRow, int lastRow, const RowExtent* extents, RowMarks& marks,
                       RowBody&& rowBody, int count, Body&& body)
    {
        Beside(loop, firstRow, lastRow, extents, marks, rowBody, count, body, true);
    }

    // Sizes the rows for up to `count` tasks; Run sizes them itself, but
    // on every thread: a caller whose phases run on a team calls Reserve
    // with the largest count first, on the calling thread.
    void Reserve(int count)
    {
        if (static_cast<std::size_t>(count) > rows_.size()) {
            rows_.assign(static_cast<std::size_t>(count), RowExtent{1, 1});
        }
    }

private:
    template <typename RowBody, typename Body>
    bool Beside(RowPhaseLoop& loop, int firstRow, int lastRow, const RowExtent* extents, RowMarks& marks,
                RowBody& rowBody, int count, Body& body, bool last)
    {
        const int tasks = count > 0 ? count : 0;
        auto task = [&](int t, int /*first*/, int /*last*/) { body(t); };
        return loop.RowsAndTasks(firstRow, lastRow, extents, marks, rowBody, tasks, Rows(tasks), task, last);
    }

    const RowExtent* Rows(int count) const noexcept
    {
        assert(static_cast<std::size_t>(count) <= rows_.size());
        (void)count;
        return rows_.data();
    }

    std::vector<RowExtent> rows_;
};
