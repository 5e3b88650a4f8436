/*
 * Gathers one process's river-link cells in link order and marks them in a mask with a one-cell
 * border, hence ncols + 2 per row. Cells of other processes or outside the grid are dropped;
 * without cells the mask stays empty.
 */
#include "unsatzone/river_order.h"

namespace unsatkernels {

RiverOrder::RiverOrder(const RiverLinkLists& lists, int nrows, int ncols, int process) : stride_(ncols + 2)
{
    for (RiverLink* link : lists.RiverLinkList) {
        if (link == nullptr) continue;
        for (const RiverLinkCell& cell : link->GetCells()) {
            if (cell.region != process) continue;
            if (cell.row < 1 || cell.row > nrows || cell.column < 1 || cell.column > ncols) continue;
            cells_.push_back({cell.row, cell.column});
        }
    }
    if (cells_.empty()) return;
    mask_.assign(static_cast<std::size_t>(nrows + 2) * static_cast<std::size_t>(stride_), 0);
    for (const OrderedCell& c : cells_) {
        mask_[static_cast<std::size_t>(c.row) * static_cast<std::size_t>(stride_) + static_cast<std::size_t>(c.column)] =
            1;
    }
}

}  // namespace unsatkernels
