// The conductivity half of the column kernels' flux loop (see
// unsatzon_kernels.h for the method and the layer indexing): the relative
// conductivity lookups, the layer-pair conductivities, the Darcy fluxes
// through the boundaries and the interflow with the tile drainage. The
// saturation limit that follows them stays with the suctions in
// unsatzon_kernels.cpp.
//
// Rules: those of the column kernels; no grid table, log, file or
// allocation.
#pragma once

#include "unsatzone/unsatzon_kernels.h"

namespace unsatkernels {

// Fluxes q[k] [m/s] through the lower boundaries of layers a+1..last (0 for
// an upward flux out of the lowest snow layer) and interflow[k] [m/s] of
// the same layers, from the heads H and the conductivities ks = ws.Ksat();
// drainage [m/s] takes the tile drainage of the drainage layer among them.
// excessIceTop: the first soil layer with excess ice (kNoLayer: none).
void BoundaryFluxes(const SoilColumnView& col, const ColumnCell& cell, const double* ks, int excessIceTop, int last,
                    double dt, ColumnWorkspace& ws, double& drainage) noexcept;

}  // namespace unsatkernels
