// The heat arrays of one solver thread's column (temperatures, liquid
// share, thermal properties and the implicit scheme's system), levels
// -maxSnowLayers..maxLayers, allocated once; `Arrays` hands the heat
// kernels (unsatzone/heat_transfer_kernels.h) their view of them.
#pragma once

#include "unsatzone/column_array.h"
#include "unsatzone/heat_transfer_kernels.h"

namespace unsatkernels {

class HeatColumnStorage {
public:
    explicit HeatColumnStorage(int maxLayers, int maxSnowLayers = 0);
    // Zeroes T .. Tnew, at least over levels -m..n (the conductivity arrays
    // below keep their values).
    void Reset(int n, int m = 0) noexcept;
    // The arrays over this storage and the water column's arrays.
    HeatColumnArrays Arrays(const double* theta, const double* thetaRes, const double* thetaSat, const double* dz,
                            const double* macroInflow, const double* q) noexcept;

    ColumnArray T, T0, liquid, slope, latent, C, lambda, G, dT, lower, main, upper, rhs, Tnew;
    // With snow layers: the dry conductivity and the two conductivity
    // products of every layer of the column, snow and soil.
    ColumnArray lambdaDry, dryPart, waterPart;

private:
    static constexpr int kBlockArrays = 14;  // T .. Tnew
    ColumnArrayBlock block_;
};

}  // namespace unsatkernels
