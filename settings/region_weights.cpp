/*
 * Works out for the domain cells how strongly their own region and up to two nearby regions count.
 * MakeRegionWeightGrids secures a region grid, reads the transition distance, ranks the regions,
 * creates the grids the region count calls for and writes them after ComputeRegionWeights has
 * filled them. That loop calls RegionWeightsOfCell for each cell, which scans the surroundings and
 * hands over to ThreeRegionWeights once a third region is in reach. The grid-table indices in
 * regionWeights tie the steps together, with 0 standing for an absent grid.
 */
#include "settings/region_weights.h"

#include <algorithm>
#include <cmath>

#include "frame/diag_stream.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/parallel.h"
#include "settings/defltuzr.h"
#include "settings/derived_grids.h"

namespace {

// pi / 2 as the weights have always used it.
constexpr double kQuarterTurn = 1.5707963;

}  // namespace

RegionCellWeights ThreeRegionWeights(double u, double K, double L) noexcept
{
    // A nearby border makes c large and its inverse, the own weight, small, while the neighbours
    // gain as K and L shrink. For u = 10, K = 2 and L = 4 the distances are 8, 12 and 14, f is
    // about 0.745, g about 0.0373, and the scaled weights come to about 0.52, 0.27 and 0.20.
    double c = u - std::min(K, L);
    double a = u + K;
    double b = u + L;
    // A distance that is not above 0 counts as 1.
    if (!(c > 0.0)) c = 1.0;
    if (!(a > 0.0)) a = 1.0;
    if (!(b > 0.0)) b = 1.0;
    const double m = std::min({c, a, b}) / u;
    const double f = 0.9 - 0.5 * std::cos(kQuarterTurn * m);
    const double g = f / (2.0 * u);
    const double w1 = std::max(0.0, 1.0 / c - g);
    const double w2 = std::max(0.0, 1.0 / a - g);
    const double w3 = std::max(0.0, 1.0 / b - g);
    const double sum = w1 + w2 + w3;
    RegionCellWeights result;
    if (!(sum > 0.0)) {
        result.weight1 = 1.0;
        result.weight2 = 0.0;
        result.weight3 = 0.0;
        return result;
    }
    result.weight1 = w1 / sum;
    result.weight2 = w2 / sum;
    // Rounding may push the two just over 1, which would make the third weight negative; taking
    // that one as the remainder keeps the sum at 1.
    if (result.weight1 + result.weight2 > 1.0) result.weight2 = 1.0 - result.weight1;
    result.weight3 = 1.0 - result.weight1 - result.weight2;
    return result;
}

RegionCellWeights RegionWeightsOfCell(const double* const* regions, int row, int column, int nrows, int ncols,
                                      double nodata, double u, int regionCount) noexcept
{
    RegionCellWeights w;
    // During the scan the weight fields hold the nearest distances so far, starting at u for
    // nothing found; they become weights only after the loops.
    w.weight1 = u;
    if (regionCount <= 1) {
        w.weight1 = 1.0;
        return w;
    }
    w.weight2 = u;
    if (regionCount >= 3) w.weight3 = u;
    const bool third = regionCount >= 3;

    // Nearest cells of the second and third region, in cells.
    int p2Row = row;
    int p2Column = column;
    int p3Row = row;
    int p3Column = column;
    const double own = regions[row][column];
    const int reach = static_cast<int>(std::floor(u));
    for (int i = std::max(1, row - reach); i <= std::min(nrows, row + reach); ++i) {
        const double di = row - i;
        // Half width of the search circle in this row: for u = 2.5 and di = 2 the root is 1.5, so
        // one column to each side is searched.
        const int half = static_cast<int>(std::floor(std::sqrt(std::max(0.0, u * u - di * di))));
        for (int l = std::max(1, column - half); l <= std::min(ncols, column + half); ++l) {
            const double M = regions[i][l];
            if (M == own || !(M > nodata)) continue;
            if (w.region2 == 0.0) w.region2 = M;
            const double dl = column - l;
            // Rounding down makes a diagonal neighbour at 1.41 count as 1, the same as a sideways
            // one.
            const double R = std::floor(std::sqrt(di * di + dl * dl));
            if (M == w.region2) {
                // On a tie the later cell wins. The distance stays the same, but the stored
                // position moves, and K is measured from it later without rounding.
                if (w.weight1 >= R) {
                    w.weight1 = R;
                    w.weight2 = R;
                    p2Row = i;
                    p2Column = l;
                }
                continue;
            }
            if (!third) continue;
            if (w.region3 == 0.0) w.region3 = M;
            if (M == w.region3) {
                if (w.weight3 >= R) {
                    w.weight3 = R;
                    p3Row = i;
                    p3Column = l;
                }
            } else if (w.weight3 > w.weight2) {
                // A region that is neither 2 nor 3 pushes out region 3 when that is the farther
                // one and the new cell is strictly nearer: with distances 2 and 5, one at 4 takes
                // over.
                if (w.weight3 > R) {
                    w.region3 = M;
                    w.weight3 = R;
                    p3Row = i;
                    p3Column = l;
                }
            } else if (w.weight2 > R) {
                w.region2 = M;
                w.weight2 = R;
                p2Row = i;
                p2Column = l;
            }
        }
    }

    if (!third) {
        // At u = 10 a neighbour 1 cell away gives 0.55 and 0.45; with none in reach the distance
        // is still u and f is 1.
        const double f = w.weight1 / (2.0 * u) + 0.5;
        if (f > 1.0) {
            w.weight1 = 1.0;
            w.weight2 = 0.0;
        } else if (f < 0.5) {
            w.weight1 = 0.5;
            w.weight2 = 0.5;
        } else {
            w.weight1 = f;
            w.weight2 = 1.0 - f;
        }
        return w;
    }

    w.weight1 = std::min(1.0, std::max(0.5, w.weight1 / (2.0 * u) + 0.5));
    // At most two regions meet here, so the own weight just computed stands and region 2, if
    // found, gets the rest.
    if (w.region3 == 0.0) {
        w.weight3 = 0.0;
        w.weight2 = w.region2 > 0.0 ? 1.0 - w.weight1 : 0.0;
        return w;
    }
    const double K = std::hypot(static_cast<double>(row - p2Row), static_cast<double>(column - p2Column));
    const double L = std::hypot(static_cast<double>(row - p3Row), static_cast<double>(column - p3Column));
    const RegionCellWeights meeting = ThreeRegionWeights(u, K, L);
    w.weight1 = meeting.weight1;
    w.weight2 = meeting.weight2;
    w.weight3 = meeting.weight3;
    return w;
}

// ------------------------------------------------------------ defaultini

namespace {

constexpr const char* kNoFreeGrid = "no free grid found in memory (at position ";

}  // namespace

void defaultini::MakeRegionWeightGrids()
{
    GridTable& table = Table();
    RegionWeightGrids& g = regionWeights;
    g = RegionWeightGrids{};
    g.regions = FindGridWithData(gridname::kRegressionRegions);
    if (g.regions == 0) {
        // One region covering the domain.
        g.regions =
            MakeDerivedGrid(gridname::kRegressionRegions, InternalGridName(FileNameOf(1), ".intern.r1"), kNoFreeGrid);
        double** oneRegion = table[g.regions].data;
        ForRows(1, nrows, [&](int i) {
            for (int j = 1; j <= ncols; ++j) oneRegion[i][j] = zoneMatrix[i][j] != nodata ? 1.0 : nodata;
        });
    }

    OpenControlFile();
    SeekSection("[region_transition_distance]", SectionLookup::Required);
    ReadChecked(g.transitionDistance, "transition distance (if or if not using a region grid) ", ValueDomain::Finite());
    CloseControlFile();

    RankRegions(g.regions);
    const int regionCount = regions.regionCount;
    const std::string base = FileNameOf(g.regions);
    // Only the last path component is searched for a dot, so run.1/regions counts as having none
    // and gets run.1/regions.intern.rw1.
    const std::string name = base.substr(base.rfind('/') == std::string::npos ? 0 : base.rfind('/') + 1);
    const std::string weights1Name =
        name.find('.') == std::string::npos ? base + ".intern.rw1" : InternalGridName(base, ".intern.w1");
    g.weights1 = MakeDerivedGrid(gridname::kRegressionWeights1, weights1Name, kNoFreeGrid);
    if (regionCount >= 2) {
        g.regions2 = MakeDerivedGrid(gridname::kRegressionRegions2, InternalGridName(base, ".intern.r2"), kNoFreeGrid);
        g.weights2 = MakeDerivedGrid(gridname::kRegressionWeights2, InternalGridName(base, ".intern.w2"), kNoFreeGrid);
    }
    if (regionCount >= 3) {
        g.regions3 = MakeDerivedGrid(gridname::kRegressionRegions3, InternalGridName(base, ".intern.r3"), kNoFreeGrid);
        g.weights3 = MakeDerivedGrid(gridname::kRegressionWeights3, InternalGridName(base, ".intern.w3"), kNoFreeGrid);
    }

    ComputeRegionWeights();

    for (const int index : {g.weights1, g.regions2, g.weights2, g.regions3, g.weights3}) {
        if (index > 0) WriteGridOnce(index);
    }
}

void defaultini::ComputeRegionWeights()
{
    if (processRank != 0) return;
    GridTable& table = Table();
    RegionWeightGrids& g = regionWeights;
    if (g.regions == 0 || g.weights1 == 0 || rowExtents == nullptr) return;
    *log << "generating region weight grids";
    // Stored back, so the settings object shows the distance in use. With cells of 100 m, u
    // becomes 0.0001: no other cell is in reach and each cell keeps weight 1 for its own region.
    if (g.transitionDistance <= 0.0) g.transitionDistance = 0.01;
    const double u = g.transitionDistance / cellsize;
    const int regionCount = regions.regionCount;

    auto data = [&](int index) { return index > 0 ? table[index].data : nullptr; };
    double** regionGrid = data(g.regions);
    double** w1 = data(g.weights1);
    double** r2 = data(g.regions2);
    double** w2 = data(g.weights2);
    double** r3 = data(g.regions3);
    double** w3 = data(g.weights3);
    // Done for the whole grid first, because RegionWeightsOfCell also looks at rows and columns
    // the main loop has not reached and would take codes left outside the domain for regions.
    ForRows(1, nrows, [&](int i) {
        for (int j = 1; j <= ncols; ++j) {
            if (zoneMatrix[i][j] <= nodata) regionGrid[i][j] = nodata;
        }
    });
    // Serial: a dot per row goes to the log, and a cell reads the region
    // grid of the rows before it as this loop left them.
    ForRows(1, nrows, [&](int i) {
        for (int j = rowExtents[i].firstColumn; j <= rowExtents[i].lastColumn; ++j) {
            if (!(zoneMatrix[i][j] > nodata)) {
                regionGrid[i][j] = nodata;
                for (double** grid : {w1, r2, w2, r3, w3}) {
                    if (grid != nullptr) grid[i][j] = nodata;
                }
                continue;
            }
            const RegionCellWeights w = RegionWeightsOfCell(regionGrid, i, j, nrows, ncols, nodata, u, regionCount);
            w1[i][j] = w.weight1;
            // Grids that a small region count does without are null here; w1 needs no test because
            // the function returns early when its entry is absent.
            if (r2 != nullptr) r2[i][j] = w.region2;
            if (w2 != nullptr) w2[i][j] = w.weight2;
            if (r3 != nullptr) r3[i][j] = w.region3;
            if (w3 != nullptr) w3[i][j] = w.weight3;
        }
        *log << ".";
    });
    *log << kEndEntry;
}
