/*
 * Computes how much water the root zone holds at residual content, at field capacity and now, and
 * its moisture relative to pore space. The table is filled first, once per soil entry, and its row
 * for the cell's soil is passed to FieldCapacityOfCell as thetaFc. Both cell functions integrate
 * over the same depth, 0 to the root depth.
 */
#include "unsatzone/field_capacity.h"

#include <algorithm>

#include "unsatzone/unsatzon_kernels.h"

namespace unsatkernels {

namespace {
// Suctions of the soil table's psi_FC are in cm of water column here.
constexpr double kPsiFcToMetres = 0.01;
constexpr int kSumMode = 1;
}  // namespace

FieldCapacityTable::FieldCapacityTable(const SoilTableEntry* soils, int soilEntries, int n)
{
    const int entries = soils != nullptr ? soilEntries : 0;
    // Row 0 stays empty so that soil entries index directly; a null soil table still yields this
    // one row, so Empty() is then false.
    thetaFc_.assign(static_cast<std::size_t>(std::max(entries, 0)) + 1, std::vector<double>());
    for (int e = 1; e <= entries; ++e) {
        const SoilTableEntry& soil = soils[e];
        std::vector<double>& fc = thetaFc_[static_cast<std::size_t>(e)];
        fc.assign(static_cast<std::size_t>(n) + 1, 0.0);
        // Layers beyond the soil's own count keep 0.
        const int layers = std::min(n, soil.layers);
        for (int k = 1; k <= layers; ++k) {
            const auto i = static_cast<std::size_t>(k);
            fc[i] = soil.ThetaFromPsi(k, soil.psi_FC[i] * kPsiFcToMetres, soil.theta_res[i], soil.theta_sat[i]);
        }
    }
}

FieldCapacityValues FieldCapacityOfCell(const SoilTableEntry& soil, const double* thetaFc, int n,
                                        const double* theta, double rootDepth, double nodata) noexcept
{
    FieldCapacityValues v;
    // The negated test also sends a NaN root depth to nodata.
    if (!(rootDepth > 0.0)) {
        v.minimum = v.maximum = v.usable = v.usablePercent = nodata;
        return v;
    }
    const double* dz = soil.thickness.data();
    const double* thetaSat = soil.theta_sat.data();
    const double R = rootDepth;
    v.minimum = 1000.0 * IntegrateProfile(dz, n, soil.theta_res.data(), thetaSat, kSumMode, 0.0, R, nodata);
    const double water = 1000.0 * IntegrateProfile(dz, n, theta, thetaSat, kSumMode, 0.0, R, nodata);
    v.usable = std::max(0.0, water - v.minimum);
    const double atFieldCapacity = 1000.0 * IntegrateProfile(dz, n, thetaFc, thetaSat, kSumMode, 0.0, R, nodata);
    v.maximum = std::max(0.0, atFieldCapacity - v.minimum);
    // With minimum 50, water 170 and 250 mm at field capacity, usable is 120 of 200, or 60 %.
    // Wetter soil can push usable above maximum, so only the percentage is capped.
    v.usablePercent = v.maximum > 0.0 ? std::min(100.0, v.usable / v.maximum * 100.0) : 0.0;
    return v;
}

double RelativeRootZoneMoisture(const SoilTableEntry& soil, int n, double sb1, double rootDepth,
                                double nodata) noexcept
{
    if (!(rootDepth > 0.0)) return 1.0;
    const double* thetaSat = soil.theta_sat.data();
    const double porosity =
        IntegrateProfile(soil.thickness.data(), n, thetaSat, thetaSat, kSumMode, 0.0, rootDepth, nodata) / rootDepth;
    return porosity < 0.0 ? 1.0 : sb1 / porosity;
}

}  // namespace unsatkernels
