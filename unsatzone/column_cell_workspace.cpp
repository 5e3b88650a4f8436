// The per-thread workspace of the column solver: its arrays in one block,
// loaded with a cell's profiles before the cell and read back after it, and
// the field capacities of the cell's soil. Called by the solver's cell loop
// once per cell (unsatzone/column_grid_solver.cpp), never inside the column.
#include <cstddef>

#include "unsatzone/column_cell_kernel.h"

namespace unsatkernels {

ColumnCellWorkspace::ColumnCellWorkspace(int maxLayers, int maxSnowLayers)
    : kernel(maxLayers, maxSnowLayers), heat(maxLayers, maxSnowLayers),
      dryContents(kMaxLanduseLayers + 1, SuctionContents(maxLayers)), capacity_(maxLayers),
      snowCapacity_(maxSnowLayers), block_(kBlockArrays, maxSnowLayers, maxLayers), fieldCapacities_(maxLayers),
      keptRanges_(maxLayers)
{
    // In three groups (see Load): what the set-up loads, what every step
    // clears or copies first, the rest.
    int i = 0;
    for (auto* v : {&theta, &thetaRes, &thetaSat, &dz, &z, &H,
                    &q, &interflow, &riverIn, &riverOut, &transpiration, &evaporation, &record, &inflowBelow, &draw,
                    &macroInflow, &thetaOld, &thetaNew, &result,
                    &psiOld, &macroCapacity, &relativeThickness, &rootShare, &thetaStart, &thetaHeat, &snowKeep}) {
        *v = block_.View(i++);
    }
    fieldCapacity = ColumnArray(maxSnowLayers, maxLayers);
}

SoilColumnView ColumnCellWorkspace::View(int n, int m) noexcept
{
    SoilColumnView v;
    v.m = m;
    v.n = n;
    v.thetaOld = thetaOld.data();
    v.thetaNew = thetaNew.data();
    v.theta = theta.data();
    v.thetaRes = thetaRes.data();
    v.thetaSat = thetaSat.data();
    v.liquid = nullptr;
    v.dz = dz.data();
    v.z = z.data();
    v.psiOld = psiOld.data();
    v.H = H.data();
    v.q = q.data();
    v.interflow = interflow.data();
    v.riverIn = riverIn.data();
    v.riverOut = riverOut.data();
    return v;
}

void ColumnCellWorkspace::Reset(int n, int m, bool withHeat) noexcept
{
    block_.Clear();
    if (withHeat) heat.Reset(n, m);
}

void ColumnCellWorkspace::Load(const SoilTableEntry& soil, int n, int m, const double* thetaIn, const double* heads,
                               const double* heights, const double* flux, bool withHeat, bool dump) noexcept
{
    if (withHeat || dump || m > 0) {
        Reset(n, m, withHeat);
    } else {
        // Levels 0..n of the loaded group are written below and those of
        // the step group by every step's start before anything reads them
        // (without heat, snow layers or dump mode nothing does before): the
        // leftovers of the cell before matter only beyond them.
        block_.ClearLevels(0, kLoadedArrays + kStepArrays, -snowCapacity_, -1);
        block_.ClearLevels(0, kLoadedArrays + kStepArrays, n + 1, capacity_);
        block_.ClearLevels(kLoadedArrays + kStepArrays, kBlockArrays - kLoadedArrays - kStepArrays, -snowCapacity_,
                           capacity_);
    }
    for (int k = 0; k <= n; ++k) {
        dz[k] = soil.thickness[static_cast<size_t>(k)];
        thetaSat[k] = soil.theta_sat[static_cast<size_t>(k)];
        thetaRes[k] = soil.theta_res[static_cast<size_t>(k)];
        theta[k] = thetaIn[k];
        H[k] = heads[k];
        z[k] = heights[k];
        if (flux != nullptr) q[k] = flux[k];
    }
}

void ColumnCellWorkspace::HoistFieldCapacity(const SoilTableEntry& soil, int n) noexcept
{
    kernel.KeepTables(soil, n);
    // The same entry over ranges equal bit for bit gives every layer's
    // lookup again: the column the cell before left stays.
    if (keptSoil_ == &soil && keptRanges_.Match(1, n, &thetaRes[0], &thetaSat[0])) return;
    for (int k = 1; k <= n; ++k) {
        fieldCapacity[k] = fieldCapacities_.At(soil, k, kFieldCapacitySuction, thetaRes[k], thetaSat[k]);
    }
    keptRanges_.Keep(1, n, &thetaRes[0], &thetaSat[0]);
    // Levels below the column hold 0, as in a fresh workspace.
    for (int k = n + 1; k <= capacity_; ++k) fieldCapacity[k] = 0.0;
    keptSoil_ = &soil;
}

void ColumnCellWorkspace::ForgetSoil() noexcept
{
    keptSoil_ = nullptr;
    fieldCapacities_.Forget();
    kernel.ForgetTables();
    for (SuctionContents& c : dryContents) c.Forget();
}

void HoistFieldCapacity(const SoilTableEntry& soil, int n, ColumnCellWorkspace& ws) noexcept
{
    ws.ForgetSoil();
    for (int k = 1; k <= n; ++k) {
        ws.fieldCapacity[k] = soil.ThetaFromPsi(k, kFieldCapacitySuction, ws.thetaRes[k], ws.thetaSat[k]);
    }
}

}  // namespace unsatkernels
