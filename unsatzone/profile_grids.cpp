// Whole-grid operations on the soil columns (see profile_grids.h).
#include "unsatzone/profile_grids.h"

#include "unsatzone/time_step_kernels.h"
#include "unsatzone/unsatzon_kernels.h"

namespace unsatkernels {

namespace {

// Resolves a cell's soil entry, or null when it has no usable column. The index is stored as a
// double and truncated, so with four entries 3.7 selects entry 3. The negated comparison also
// turns away NaN before the cast. An entry without layers counts as none, so a non-null result has
// at least layer 1.
const SoilTableEntry* EntryOf(const ProfileGrids& grids, int row, int col)
{
    const double index = grids.soilIndex[row][col];
    if (grids.soilTable == nullptr || !(index >= 1.0) || index > static_cast<double>(grids.soilEntries)) {
        return nullptr;
    }
    const SoilTableEntry& entry = grids.soilTable[static_cast<int>(index)];
    return entry.layers > 0 ? &entry : nullptr;
}

// Without a region grid, being inside the model is enough.
bool OwnCell(const ProfileGrids& grids, int row, int col)
{
    if (grids.zone[row][col] == grids.nodata) return false;
    return grids.processRegion == nullptr || static_cast<int>(grids.processRegion[row][col]) == grids.processNumber;
}

}  // namespace

void CalcDrainablePoreVolumeGrid(const ProfileGrids& grids, double** maxPumping)
{
    for (int row = 1; row <= grids.nrows; ++row) {
        for (int col = 1; col <= grids.ncols; ++col) {
            // Ownership is tested first, so the soil index of a foreign cell is not read.
            const SoilTableEntry* entry = OwnCell(grids, row, col) ? EntryOf(grids, row, col) : nullptr;
            if (entry == nullptr) {
                maxPumping[row][col] = grids.nodata;
                continue;
            }
            const double drainable =
                DrainablePoreVolume(*entry, static_cast<int>(grids.groundwaterLevel[row][col]), entry->layers,
                                    entry->theta_sat.data(), entry->thickness.data());
            // A glacier fraction of 0.25 turns 40 mm of drainable water into 30 mm over the cell.
            maxPumping[row][col] = grids.glacierFraction != nullptr
                                       ? (1.0 - uzstep::GlacierFraction(grids.glacierFraction, row, col)) * drainable
                                       : drainable;
        }
    }
}

void CalcGroundwaterLevelInProfileGrid(const ProfileGrids& grids, double** gwTableExtern, double** balance,
                                       std::vector<double>& column)
{
    for (int row = 1; row <= grids.nrows; ++row) {
        for (int col = 1; col <= grids.ncols; ++col) {
            if (grids.zone[row][col] == grids.nodata) {
                balance[row][col] = grids.nodata;
                grids.baseflow[row][col] = grids.nodata;
                grids.groundwaterDistance[row][col] = grids.nodata;
                continue;
            }
            // No table is imposed here, so level, distance and base flow keep their values and the
            // balance reports no change.
            if (gwTableExtern[row][col] == grids.nodata) {
                balance[row][col] = 0.0;
                continue;
            }
            const SoilTableEntry* entry = EntryOf(grids, row, col);
            if (entry == nullptr) continue;
            const int n = entry->layers;
            const size_t size = static_cast<size_t>(n + 1);
            // One buffer holds two arrays of n + 1 values: 30 layers need 62 doubles, with
            // drainable starting at 31. Growing it may move the storage, so the pointers are taken
            // afterwards.
            if (column.size() < 2 * size) column.resize(2 * size);
            double* dz = column.data();
            double* drainable = column.data() + size;
            const double* z = grids.geodeticHeads[row][col];
            dz[0] = 0.0;
            drainable[0] = 0.0;
            for (int k = 1; k <= n; ++k) {
                const size_t p = static_cast<size_t>(k);
                // Heights fall with depth, so upper minus lower boundary is positive: 499.8 -
                // 499.5 = 0.3 m.
                dz[k] = z[k - 1] - z[k];
                // Saturation 0.45 and field capacity 0.20 leave 0.25 to drain.
                drainable[k] = entry->theta_sat[p] - entry->ThetaFromPsi(k, kFieldCapacitySuction, -1.0, -1.0);
            }
            const ImposedTableResult r =
                ImposeGroundwaterTable(gwTableExtern[row][col], static_cast<int>(grids.groundwaterLevel[row][col]),
                                       grids.groundwaterDistance[row][col], n, z, dz,
                                       grids.theta[row][col], entry->theta_sat.data(), drainable);
            // The caller's request is replaced by the height the kernel reports back.
            gwTableExtern[row][col] = r.height;
            balance[row][col] = r.balance;
            grids.groundwaterLevel[row][col] = r.groundwaterLayer;
            grids.groundwaterDistance[row][col] = r.distance;
            grids.baseflow[row][col] = 0.0;
        }
    }
}

}  // namespace unsatkernels
