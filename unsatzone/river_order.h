// The river order of one process, built once at start-up: the river-link
// cells the ordered pass solves one after the other (unsatzone/
// river_order_kernels.h says in which order and why) and a mask of them over
// the grid, by which the parallel loop passes over exactly these cells.
#pragma once

#include <cstddef>
#include <vector>

#include "settings/process_regions.h"
#include "unsatzone/river_order_kernels.h"

namespace unsatkernels {

// The cells of the ordered pass of one process and a mask of them over the
// grid (rows and columns 0..nrows+1, 0..ncols+1).
class RiverOrder {
public:
    RiverOrder() = default;
    // The cells of `process` from every link of lists.RiverLinkList in its
    // order, each link's cells in their order (highest first).
    RiverOrder(const RiverLinkLists& lists, int nrows, int ncols, int process);

    bool Empty() const noexcept { return cells_.empty(); }
    const std::vector<OrderedCell>& Cells() const noexcept { return cells_; }
    // The mask as the solver reads it: mask[row * stride + column] != 0.
    const unsigned char* Mask() const noexcept { return mask_.empty() ? nullptr : mask_.data(); }
    int Stride() const noexcept { return stride_; }
    bool Contains(int row, int column) const noexcept
    {
        return !mask_.empty() && mask_[static_cast<std::size_t>(row) * static_cast<std::size_t>(stride_) +
                                       static_cast<std::size_t>(column)] != 0;
    }

private:
    std::vector<OrderedCell> cells_;
    std::vector<unsigned char> mask_;
    int stride_ = 0;
};

}  // namespace unsatkernels
