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
//
// A statistic's zones have sums of their own, so one statistic can be
// booked by several tasks, each taking a group of its zones and going
// through their cells in the same order (BookStatistics): a module with
// fewer statistics than threads then keeps more of them busy, and every
// zone's sums are still added cell by cell in row order.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/model_settings.h"
#include "frame/parallel.h"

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
        firstRow_ = firstRow;
        lastRow_ = lastRow;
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
        rowZones_.resize(rows);
        // Rows without domain cells are passed over by the loop.
        for (std::int32_t& count : rowCount_) count = 0;
        for (ZoneRange& range : rowZones_) range = ZoneRange{};
        ParallelRowExtents(firstRow, lastRow, extents, [&](int row, int firstColumn, int lastColumn) {
            const std::size_t r = static_cast<std::size_t>(row - firstRow);
            Cell* cells = cells_.data() + rowStart_[r];
            std::int32_t count = 0;
            ZoneRange range;
            for (int column = firstColumn; column <= lastColumn; ++column) {
                const int zone = zoneOf(row, column);
                if (zone < 0) continue;
                cells[count++] = Cell{column, zone};
                range.Add(zone);
            }
            rowCount_[r] = count;
            rowZones_[r] = range;
        });
        zones_ = ZoneRange{};
        for (const ZoneRange& range : rowZones_) zones_.Add(range);
    }

    // body(row, column, zone) for the collected cells, row by row, columns
    // ascending, on the calling thread.
    template <typename Body>
    void ForEach(Body&& body) const
    {
        for (int row = firstRow_; row <= lastRow_; ++row) {
            const std::size_t r = static_cast<std::size_t>(row - firstRow_);
            const Cell* cells = cells_.data() + rowStart_[r];
            const std::int32_t count = rowCount_[r];
            for (std::int32_t i = 0; i < count; ++i) {
                body(row, static_cast<int>(cells[i].column), static_cast<int>(cells[i].zone));
            }
        }
    }

    // body(row, column, zone) for the collected cells of zone group `group`
    // of `groups` (the zones z with (z - lowest zone) % groups == group),
    // in the order of ForEach.
    template <typename Body>
    void ForEachOfGroup(int group, int groups, Body&& body) const
    {
        if (groups <= 1) {
            ForEach(body);
            return;
        }
        const std::int32_t lowest = zones_.lowest;
        ForEach([&](int row, int column, int zone) {
            if ((zone - lowest) % groups == group) body(row, column, zone);
        });
    }

    // Into how many zone groups each of `statistics` statistics is split so
    // that they keep the team busy: the threads per statistic, at most one
    // group per zone index of the collected cells.
    int ZoneGroups(int statistics) const
    {
        if (statistics < 1 || zones_.lowest > zones_.highest) return 1;
        const int threads = omp_in_parallel() != 0 ? omp_get_num_threads() : omp_get_max_threads();
        const int zones = zones_.highest - zones_.lowest + 1;
        return std::max(1, std::min(threads / statistics, zones));
    }

    // Books statistics 0..statistics-1 over the collected cells, each split
    // into zone groups (ZoneGroups), one task per statistic and group on the
    // team: book(statistic, each) books the statistic's cells that
    // each(body) hands to body(row, column, zone), with a ZoneBooking of its
    // own. The groups of a statistic touch different zones' sums only.
    template <typename Book>
    void BookStatistics(int statistics, Book&& book) const
    {
        const int groups = ZoneGroups(statistics);
        const auto work = LoopWork{static_cast<std::int64_t>(Size()) * statistics};
        ParallelTasks(statistics * groups, work, [&](int task) {
            const int group = task % groups;
            book(task / groups, [&](auto&& body) { ForEachOfGroup(group, groups, body); });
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
    // The lowest and highest zone index of some cells; empty while
    // lowest > highest.
    struct ZoneRange {
        std::int32_t lowest = INT32_MAX;
        std::int32_t highest = -1;
        void Add(std::int32_t zone)
        {
            lowest = std::min(lowest, zone);
            highest = std::max(highest, zone);
        }
        void Add(const ZoneRange& other)
        {
            lowest = std::min(lowest, other.lowest);
            highest = std::max(highest, other.highest);
        }
    };

    int firstRow_ = 0;
    int lastRow_ = -1;
    std::vector<std::size_t> rowStart_;  // per row from firstRow, and the end
    std::vector<std::int32_t> rowCount_;
    std::vector<Cell> cells_;
    std::vector<ZoneRange> rowZones_;
    ZoneRange zones_;
};
