// Gravitational snow slides: on slopes of at least minSlideSlope a share
// slideMassFrac of a cell's snow starts to move each step and is handed to
// the four neighbours (previous row, previous column, next column, next
// row) in the shares of "slidefraction1".."slidefraction4"; a neighbour
// keeps at most its "max_deposition" and passes the rest on as
// "mobile_mass". Cells are processed from the highest to the lowest, so
// snow can run down a whole slope within one step; what reaches a cell
// without a lower neighbour of the same zone stays there.
//
// Units: water in mm (cell average), slopes in degrees. Grids are row-pointer
// views, rows 1..nrows, columns 1..ncols (the layout of the grid table).
// Cells of different relative areas: what leaves one cell arrives in its
// neighbour as the same volume, in mm over the neighbour's area.
//
// The step itself is sequential by nature (the order of the cells decides
// where the snow ends up); it allocates nothing and touches only the grids
// it is handed. The start-up computations run once.
#pragma once

#include "frame/model_settings.h"

namespace snowslide {

struct SlideParameters {
    double maxDepositionSlope = 55.0;  // [deg] no deposit at or above
    double maxDepositionFactor = 1.0;  // [mm] deposit of a flat cell
    double minSlideSlope = 30.0;       // [deg] no slide below
    double slideMassFrac = 0.01;       // [-] share of the snow mobilised per step
};

// Largest deposit [mm] of a cell with slope `slope` [deg]: 0 at or above
// maxDepositionSlope, else (1 - slope/maxDepositionSlope) factor, never
// below 0.
double MaxDeposition(double slope, const SlideParameters& p) noexcept;

// "max_deposition" over rows 1..nrows, columns 1..ncols: nodata outside the
// zone grid, MaxDeposition of the slope grid inside.
void ComputeMaxDeposition(int nrows, int ncols, double nodata, double* const* zone, double* const* slope,
                          const SlideParameters& p, double** maxDeposition);

// "elev_order_row"/"elev_order_col": the k-th zone cell in row-major order
// names the cell of the k-th highest elevation; of equal elevations the one
// later in row-major order comes first. Nodata outside the zone grid. Runs
// once at start-up (it sorts a list of the zone cells).
void ComputeElevationOrder(int nrows, int ncols, double nodata, double* const* zone, double* const* elevation,
                           double** orderRow, double** orderCol);

// A tracer of the snow covers: a concentration (evaporating) or an amount
// [mm x concentration] per cell, and two grids of scratch for the tracer
// that moves (its values on exit are of no use).
struct SlideTracer {
    double** store = nullptr;
    bool evaporating = false;
    double** mobile = nullptr;
    double** deposited = nullptr;
};

// What one slide step reads and writes. The storages on glaciers are
// optional (all null without them); the glacier fraction is read clipped to
// 0..1 and only together with them.
struct SlideGrids {
    int nrows = 0;
    int ncols = 0;
    double nodata = -9999.0;
    const RowExtent* rowExtents = nullptr;  // rows 1..nrows
    double* const* zone = nullptr;
    double* const* slope = nullptr;                // [deg]
    double* const* fraction[4] = {nullptr, nullptr, nullptr, nullptr};  // previous row, previous column, next column, next row
    double* const* maxDeposition = nullptr;        // [mm]
    double* const* relativeArea = nullptr;         // [-] cell area / cellsize^2; null: all cells alike
    double* const* orderRow = nullptr;
    double* const* orderCol = nullptr;
    double** total = nullptr;   // [mm] snow storage outside glaciers
    double** solid = nullptr;   // [mm]
    double** liquid = nullptr;  // [mm]
    double** inputMass = nullptr;   // [mm] out: snow mobilised in the cell
    double** mobileMass = nullptr;  // [mm] out: snow passed on to (and, at the end, left in) the cell
    double** deposition = nullptr;  // [mm] out: snow deposited in the cell
    double* const* glacierFraction = nullptr;  // [-]
    double** glacierTotal = nullptr;           // [mm] snow on the glacierized part
    double** glacierSolid = nullptr;
    double** glacierLiquid = nullptr;
    // The covers' tracers (none: 0): each slides with the snow, the share
    // of a cover's tracer that leaves it with its snow, deposited and
    // passed on as the snow is, mixed into the cover that takes it.
    const SlideTracer* tracers = nullptr;
    int tracerCount = 0;
};

// One step of slides: reset of the three slide grids, mobilisation and
// distribution along the elevation order, settling of what arrived. The
// total water of the zone cells (their mm times their relative areas) does
// not change.
void MoveSnowSlides(const SlideGrids& g, const SlideParameters& p) noexcept;

}  // namespace snowslide
