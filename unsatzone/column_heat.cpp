/*
 * Prepares and moves the heat data of the column solver's cells. Per-soil tables of conductivity
 * parts and freezing thresholds are built ahead, and the binding refers to them by soil entry. For
 * a cell, the load step copies its profiles into the workspace and fills the solver's heat input;
 * the store step later puts the results from the same workspace back into the grids. Fully
 * glacierized cells are filled in a final pass that reads finished profiles of computed cells, so
 * it has to follow the storing of all of them.
 */
#include "unsatzone/column_heat.h"

#include <algorithm>
#include <cstdlib>

#include "unsatzone/column_step_kernels.h"

namespace unsatkernels {

namespace {
// [K/m] Temperature change with height between a donor and a glacierized
// cell.
constexpr double kDonorLapseRate = 0.7 / 100.0;
// [mm] Solid snow above which macropore water enters at 0 deg C.
constexpr double kNoSnow = 0.0;

const double* OrNull(const std::vector<double>* v) { return v != nullptr ? v->data() : nullptr; }
}  // namespace

// The result has count + 1 entries, so a soil-table position indexes it without an offset. A count
// of zero or less still gives the empty entry 0.
std::vector<ThermalLayerCache> BuildThermalCaches(const SoilTableEntry* soils, int count, double lamWat)
{
    std::vector<ThermalLayerCache> caches(static_cast<size_t>(std::max(count, 0)) + 1);
    for (size_t e = 1; e < caches.size(); ++e) caches[e] = BuildThermalCache(soils[e], lamWat);
    return caches;
}

std::vector<ThermalLayerCache> BuildThermalCaches(const std::vector<SoilTableEntry>& soils, double lamWat)
{
    // Entry 0 of the vector is not a soil, hence size - 1. An empty vector gives -1, which the
    // pointer overload clamps to 0.
    return BuildThermalCaches(soils.data(), static_cast<int>(soils.size()) - 1, lamWat);
}

std::vector<std::vector<double>> BuildThawThresholds(const std::vector<SoilTableEntry>& soils, double seForStat)
{
    return BuildThawThresholds(soils.data(), static_cast<int>(soils.size()) - 1, seForStat);
}

std::vector<std::vector<double>> BuildThawThresholds(const SoilTableEntry* soils, int count, double seForStat)
{
    std::vector<std::vector<double>> thresholds(static_cast<size_t>(std::max(count, 0)) + 1);
    for (size_t e = 1; e < thresholds.size(); ++e) {
        const SoilTableEntry& soil = soils[e];
        thresholds[e].assign(static_cast<size_t>(soil.layers + 1), 0.0);
        for (int k = 1; k <= soil.layers; ++k) thresholds[e][static_cast<size_t>(k)] = ThawThreshold(soil, k, seForStat);
        // Level 0 has no soil layer of its own and borrows the threshold of layer 1; a soil
        // without layers gets 0.
        thresholds[e][0] = soil.layers >= 1 ? thresholds[e][1] : 0.0;
    }
    return thresholds;
}

// The input keeps pointers into the soil entry, the caches and the thresholds instead of copies,
// so these tables must outlive its use and must not be resized meanwhile.
void LoadCellHeat(const ColumnHeatBinding& b, const SoilTableEntry& soil, size_t soilIndex, int row, int column,
                  int n, double moduleStepSeconds, ColumnCellWorkspace& ws, HeatCellInput& in) noexcept
{
    const double* T = b.temperature[row][column];
    const double* l = b.liquidShare[row][column];
    for (int k = 0; k <= n; ++k) {
        ws.heat.T[static_cast<size_t>(k)] = T[k];
        ws.heat.liquid[static_cast<size_t>(k)] = l[k];
    }
    const double tAir = b.airTemperature[row][column];
    NFactorOfDay nf;
    if (b.landuse1 != nullptr && b.nFactors != nullptr) {
        const double value = b.landuse1[row][column];
        // The range is tested on the double before the cast, so a negative nodata value is never
        // turned into an index. A code outside 1..size-1 leaves the -9999.9 defaults in place.
        if (value >= 1.0 && value < static_cast<double>(b.nFactors->size())) nf = (*b.nFactors)[static_cast<size_t>(value)];
    }
    HeatColumnInput& c = in.column;
    c.soil = &soil;
    c.lambdaDry = soil.DryThermalConduct.data();
    const ThermalLayerCache& cache = (*b.caches)[soilIndex];
    c.dryPart = cache.dryPart.data();
    c.waterPart = cache.waterPart.data();
    c.physics = b.physics;
    c.scheme = b.scheme;
    c.tAir = tAir;
    c.tBottom = b.lowerBoundary[row][column];
    c.heatFluxBottom = b.heatFlux != nullptr;
    c.bottomHeatFlux = b.heatFlux != nullptr ? b.heatFlux[row][column] : 0.0;
    c.nFactor = SelectNFactor(nf.ofDay, nf.freezing, nf.thawing, b.nfFreezing, b.nfThawing, tAir);
    // Without snow layers the surface is the air.
    c.tSurface = tAir;
    // Water entering under solid snow is taken as melt water: with 2 mm of snow and air at 5 deg C
    // it enters at 0, without snow at 5.
    c.tInflow = b.snowSolid != nullptr && b.snowSolid[row][column] > kNoSnow ? 0.0 : tAir;
    in.moduleStepSeconds = moduleStepSeconds;
    in.shortestStep = b.shortestStep;
    in.longestStep = b.longestStep;
    in.thresholds = OrNull(&(*b.thresholds)[soilIndex]);
    in.groundwaterModel = b.groundwaterModel && b.frozenInGroundwater != nullptr;
}

void StoreCellHeat(const ColumnHeatBinding& b, int row, int column, int n, const ColumnCellWorkspace& ws,
                   const ColumnCellOutput& out) noexcept
{
    double* T = b.temperature[row][column];
    double* l = b.liquidShare[row][column];
    // Level 0 is loaded but not written back, so the stacks keep their old surface value.
    for (int k = 1; k <= n; ++k) {
        T[k] = ws.heat.T[static_cast<size_t>(k)];
        l[k] = ws.heat.liquid[static_cast<size_t>(k)];
    }
    if (b.thawDepth != nullptr) b.thawDepth[row][column] = out.thawDepth;
    // Added up over the sub-intervals, unlike the other outputs, which are overwritten; the grid
    // has to be reset outside this function.
    if (b.conducted != nullptr) b.conducted[row][column] += out.heatConducted;
    if (b.groundwaterModel && b.frozenInGroundwater != nullptr) b.frozenInGroundwater[row][column] = out.frozenBelowTable;
    // The colmation value follows the state of the column's bottom in this sub-interval. If the
    // grid for that state is not bound, the cell keeps its present value.
    if (b.colmation != nullptr) {
        if (out.bottomFrozen) {
            if (b.colmationFrozen != nullptr) b.colmation[row][column] = b.colmationFrozen[row][column];
        } else if (b.colmationUnfrozen != nullptr) {
            b.colmation[row][column] = b.colmationUnfrozen[row][column];
        }
    }
}

namespace {

// True for cells whose own profile the solver calculates: inside the domain, a master where
// response units exist, in this process's region and not fully glacierized.
bool Computed(const ColumnHeatBinding& b, double** zone, double** glacier, double** masterHru, int row, int column,
              double nodata)
{
    if (zone[row][column] == nodata) return false;
    if (masterHru != nullptr && masterHru[row][column] == nodata) return false;
    if (b.processRegions != nullptr && b.processRegions[row][column] != b.process) return false;
    return GlacierFraction(glacier != nullptr ? &glacier[row][column] : nullptr) < 1.0;
}

// The nearest computed cell of (row, column); false when there is none.
bool FindDonor(const ColumnHeatBinding& b, double** zone, double** glacier, double** masterHru, int row, int column,
               double nodata, int& donorRow, int& donorColumn)
{
    // The longer grid side is enough rings to reach every cell from any position, so a failed
    // search means that no donor exists.
    const int rings = std::max(b.nrows, b.ncols);
    for (int r = 1; r <= rings; ++r) {
        for (int i = std::max(1, row - r); i <= std::min(b.nrows, row + r); ++i) {
            const bool edgeRow = std::abs(i - row) == r;
            for (int j = std::max(1, column - r); j <= std::min(b.ncols, column + r); ++j) {
                // Only the border of the square is new, as its inside was searched with smaller r.
                // For row 5 and r = 2, rows 3 and 7 are scanned in full, rows 4 to 6 only at
                // columns 2 away. A diagonal neighbour therefore counts as near as a straight one.
                if (!edgeRow && std::abs(j - column) != r) continue;
                if (Computed(b, zone, glacier, masterHru, i, j, nodata)) {
                    donorRow = i;
                    donorColumn = j;
                    return true;
                }
            }
        }
    }
    return false;
}

}  // namespace

// Donors are never fully glacierized and targets always are, so no copied profile serves as a
// source and the order of the cells does not affect the result.
void CopyDonorTemperatures(const ColumnHeatBinding& b, double** zone, double** glacier, double*** geodetic,
                           double** masterHru, int n, double nodata) noexcept
{
    if (glacier == nullptr) return;
    for (int row = 1; row <= b.nrows; ++row) {
        for (int column = 1; column <= b.ncols; ++column) {
            if (zone[row][column] == nodata) continue;
            if (b.processRegions != nullptr && b.processRegions[row][column] != b.process) continue;
            if (GlacierFraction(&glacier[row][column]) < 1.0) continue;
            int dr = 0;
            int dc = 0;
            // Without a donor the cell keeps the profile it had.
            if (!FindDonor(b, zone, glacier, masterHru, row, column, nodata, dr, dc)) continue;
            // A donor at 500 m and a cell at 800 m give (500 - 800) * 0.007 = -2.1 K, applied
            // equally to all levels.
            const double shift = (geodetic[dr][dc][1] - geodetic[row][column][1]) * kDonorLapseRate;
            const double* from = b.temperature[dr][dc];
            double* to = b.temperature[row][column];
            for (int k = 0; k <= n; ++k) to[k] = from[k] + shift;
        }
    }
}

}  // namespace unsatkernels
