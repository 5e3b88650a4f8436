// Field capacity and relative soil moisture of the root zone, per cell, on
// plain data: the values of the optional grids "minFieldCapacity_mm",
// "maxFieldCapacity_mm", "usableFieldCapacity_mm", "usableFieldCapacity_perc"
// and "SB_1_REL_grid".
//
// R [m] is the largest root depth of the cell's land-use layers; the root
// zone is 0..R, integrated layer by layer with the last layer cut at R
// (IntegrateProfile in sum mode, unsatzone/unsatzon_kernels.h):
//   minimum  [mm] 1000 x integral of theta_r
//   maximum  [mm] 1000 x integral of theta_fc - minimum, at least 0, with
//                 theta_fc(k) the content at the soil type's suction
//                 psi_FC(k) / 100 [m] (theta_r, theta_s of the soil type)
//   usable   [mm] max(0, 1000 x integral of theta - minimum)
//   percent  [%]  min(100, usable / maximum x 100); 0 when maximum is 0
// A cell without roots (R not above 0) gets nodata in all four.
// Relative moisture: SB_1 / (integral of theta_s / R), 1 without roots or
// when that mean porosity is negative.
//
// Nothing here allocates: the contents at field capacity come from a table
// filled once per soil entry (FieldCapacityTable).
#pragma once

#include <vector>

#include "tables/soil_table.h"

namespace unsatkernels {

struct FieldCapacityValues {
    double minimum = 0.0;        // [mm]
    double maximum = 0.0;        // [mm]
    double usable = 0.0;         // [mm]
    double usablePercent = 0.0;  // [%]
};

// theta_fc per soil entry 1..entries and layer 1..n (element [e][0] unused).
class FieldCapacityTable {
public:
    FieldCapacityTable() = default;
    // soils: the soil table, entry 0 holding the entry count in `code`.
    FieldCapacityTable(const SoilTableEntry* soils, int entries, int n);
    const double* Of(int entry) const noexcept { return thetaFc_[static_cast<std::size_t>(entry)].data(); }
    bool Empty() const noexcept { return thetaFc_.empty(); }

private:
    std::vector<std::vector<double>> thetaFc_;
};

// The four values of a cell with soil entry `soil` (layers 1..n), water
// contents theta[1..n] and root depth R [m].
FieldCapacityValues FieldCapacityOfCell(const SoilTableEntry& soil, const double* thetaFc, int n,
                                        const double* theta, double rootDepth, double nodata) noexcept;

// "SB_1_REL_grid" of a cell with root-zone content sb1 (gridname::kSoilWaterTop).
double RelativeRootZoneMoisture(const SoilTableEntry& soil, int n, double sb1, double rootDepth,
                                double nodata) noexcept;

}  // namespace unsatkernels
