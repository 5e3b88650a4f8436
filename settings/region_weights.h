// Region transition weights: regionally different regressions are blended
// near the borders of their regions.
//
// "[region_transition_distance]": the transition distance D [m] (one value;
// 0 or less counts as 0.01). With u = D / cellsize, the distance in cells,
// every domain cell looks at the cells within u of it (row by row, columns
// ascending) for the nearest cell of another region (region 2) and, with
// three or more regions, of a third one (region 3); distances are counted in
// whole cells. The cell's own region weighs f = R2 / 2u + 0.5 (R2 the
// distance to region 2), kept between 0.5 and 1; where three regions meet
// the weights come from the inverse distances to the three.
//
// Grids (grid-table names; regression_regions is made with 1 on the
// domain when the control file gives none):
//   regression_weights1   weight of the cell's own region     <regions>.intern.w1
//   regression_regions2   code of region 2, 0 if none         <regions>.intern.r2
//   regression_weights2   its weight                          <regions>.intern.w2
//   regression_regions3   code of region 3, 0 if none         <regions>.intern.r3
//   regression_weights3   its weight                          <regions>.intern.w3
// The second pair exists with two or more regions, the third with three or
// more; all are written once. Outside the domain they hold nodata.
// Errors thrown: 28, 17, 11 (control file), 12 (no free grid-table entry),
// 3 and 4 (region codes, more than 30 regions).
#pragma once

#include "frame/model_settings.h"

// Weights and regions of one domain cell; regions 0 when none was found.
struct RegionCellWeights {
    double region2 = 0.0;
    double region3 = 0.0;
    double weight1 = 1.0;
    double weight2 = 0.0;
    double weight3 = 0.0;
};

// The weights of three regions meeting at a cell whose nearest cells of
// regions 2 and 3 lie K and L cells away, for a transition distance of u
// cells. When no region keeps a weight above 0 the cell keeps its own
// region alone (1, 0, 0).
RegionCellWeights ThreeRegionWeights(double u, double K, double L) noexcept;

// The weights of the domain cell (row, column) of the region grid (rows
// 1..nrows, columns 1..ncols, nodata outside the domain) for `regionCount`
// regions and a transition distance of u cells.
RegionCellWeights RegionWeightsOfCell(const double* const* regions, int row, int column, int nrows, int ncols,
                                      double nodata, double u, int regionCount) noexcept;

// What the settings object keeps: the grid-table entries (0 when absent)
// and the transition distance [m] as used.
struct RegionWeightGrids {
    int regions = 0;
    int weights1 = 0;
    int regions2 = 0;
    int weights2 = 0;
    int regions3 = 0;
    int weights3 = 0;
    double transitionDistance = 0.0;
};
