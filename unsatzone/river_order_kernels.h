// River order of the river-link cells: the cells that may soak up river water
// are solved one after the other, links in the order the settings keep them
// and, within a link, from the highest cell down, so that the upstream cell
// takes the reach's water first and the cells below get what is left. The
// other cells are solved in their rows by the parallel loop, which passes
// over exactly the cells listed here.
//
// Plain data built once at start-up; no grid table, no log.
#pragma once

#include <cstddef>
#include <vector>

#include "settings/process_regions.h"

namespace unsatkernels {

struct OrderedCell {
    int row = 0;
    int column = 0;
};

// The ordered pass runs when the groundwater model is active (without it no
// cell takes river water), the surface water interaction parameter is 2 or
// more and at least one river-link cell exists.
bool RiverOrderActive(bool groundwater, int interaction, std::size_t linkCells) noexcept;

// The number of cells of the link lists.
std::size_t RiverLinkCellCount(const RiverLinkLists& lists) noexcept;

// Tracers are not carried through the ordered pass: refused when the
// parameter is 2 or more and a link cell exists.
bool RiverOrderRefusesTracers(int interaction, std::size_t linkCells, int tracers) noexcept;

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
