/*
 * Decides from the settings whether river-link cells are solved in order and whether tracers must
 * be refused, given a cell count such as RiverLinkCellCount sums over the non-null links.
 */
#include "unsatzone/river_order_kernels.h"

namespace unsatkernels {

bool RiverOrderActive(bool groundwater, int interaction, std::size_t linkCells) noexcept
{
    return groundwater && interaction >= 2 && linkCells > 0;
}

std::size_t RiverLinkCellCount(const RiverLinkLists& lists) noexcept
{
    std::size_t count = 0;
    for (RiverLink* link : lists.RiverLinkList) {
        if (link != nullptr) count += link->GetCells().size();
    }
    return count;
}

bool RiverOrderRefusesTracers(int interaction, std::size_t linkCells, int tracers) noexcept
{
    return interaction >= 2 && linkCells > 0 && tracers > 0;
}

}  // namespace unsatkernels
