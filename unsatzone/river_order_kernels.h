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

}  // namespace unsatkernels
