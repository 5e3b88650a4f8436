/*
 * Owns the heat arrays of a column and hands them out as raw pointers together with the caller's
 * water arrays. Fourteen arrays share one block, so a single call clears them.
 */
#include "unsatzone/heat_column_storage.h"

namespace unsatkernels {

HeatColumnStorage::HeatColumnStorage(int maxLayers, int maxSnowLayers)
    : block_(kBlockArrays, maxSnowLayers, maxLayers)
{
    int i = 0;
    // The list must match kBlockArrays in length, as each entry takes the next view of the block.
    for (auto* v : {&T, &T0, &liquid, &slope, &latent, &C, &lambda, &G, &dT, &lower, &main, &upper, &rhs, &Tnew}) {
        *v = block_.View(i++);
    }
    // These have their own storage, which is why Reset leaves them alone.
    for (auto* v : {&lambdaDry, &dryPart, &waterPart}) *v = ColumnArray(maxSnowLayers, maxLayers);
}

void HeatColumnStorage::Reset(int, int) noexcept { block_.Clear(); }

HeatColumnArrays HeatColumnStorage::Arrays(const double* theta, const double* thetaRes, const double* thetaSat,
                                           const double* dz, const double* macroInflow, const double* q) noexcept
{
    HeatColumnArrays c;
    c.T = T.data();
    c.T0 = T0.data();
    c.liquid = liquid.data();
    c.slope = slope.data();
    c.latent = latent.data();
    c.C = C.data();
    c.lambda = lambda.data();
    c.G = G.data();
    c.dT = dT.data();
    c.lower = lower.data();
    c.main = main.data();
    c.upper = upper.data();
    c.rhs = rhs.data();
    c.Tnew = Tnew.data();
    // Borrowed pointers: the caller's arrays must outlive the returned view.
    c.theta = theta;
    c.thetaRes = thetaRes;
    c.thetaSat = thetaSat;
    c.dz = dz;
    c.macroInflow = macroInflow;
    c.q = q;
    return c;
}

}  // namespace unsatkernels
