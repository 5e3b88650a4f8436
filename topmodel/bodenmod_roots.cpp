// The root zone growing into the saturated zone. The land-use update at the
// end of a day moves the soil water with the root depth
// (settings/phenology_kernels.h, RedistributeRootZone): a root zone that
// grows beyond its capacity nFK plus the inactive store's nFKia reaches the
// water table, and the capacity beyond both comes full. That water is the
// saturated zone's: the update adds it per cell to "rootZoneFill" [mm], and
// the next step takes it from the saturated zone by raising the subbasin's
// mean deficit S̄ by the soil cells' weighted mean of it. So
// SB nFK + SBia nFKia - S̄ of the subbasin is kept: the water moves inside the
// part "soil" of the water account, which books no flow for it. A shrinking
// root zone hands its capacity and water to the inactive store and fills
// nothing. Glacier and lake cells hold no soil: the step resets their stores,
// and what the update gave them is dropped with the reset.
#include "topmodel/bodenmod.h"

#include <algorithm>

void bodenmodellklasse::TakeRootZoneFill()
{
    if (!rootZoneFill) return;
    for (const Cell& cell : cells) {
        const int r = cell.row;
        const int c = cell.column;
        const double fill = rootZoneFill[r][c];  // [mm]
        const std::size_t s = static_cast<std::size_t>(cell.rank);
        if (fill != 0.0 && IsSoilCell(r, c) && soilWeights[s] > 0.0) {
            state.meanDeficit[s] += Weight(r, c) * fill / soilWeights[s];
        }
    }
    // Every cell the update visits, also those of no subbasin.
    for (int r = 1; r <= nrows; ++r) std::fill(rootZoneFill[r] + 1, rootZoneFill[r] + ncols + 1, 0.0);
}
