// Exchange of water between a soil column and the river that crosses its
// cell, and the bookkeeping of the river exchange records (riverflow_table,
// frame/river_exchange_record.h) through which the exchange is balanced
// against the routed discharge.
//
// Exfiltration: where the groundwater table stands above the river bed the
// column gives up the drainable water between table and bed, at most
// K (z_gw - z_bed) W / c [m/s over the cell]. Re-infiltration: where it stands
// below, river water seeps in at K (z_bed + h_w - Z) W c [m3/s], never more
// than the share of the sub-interval's discharge the river still carries, and
// fills the layers from the river bed down to the table, then upward towards
// the water surface.
//
// Units: heights and thicknesses [m], rates [m/s] over the cell area,
// discharge [m3/s], K the river bed's leakage coefficient [1/s].
//
// Rules: free functions on plain data, as the other column kernels. The
// reading of a record's remaining share and the booking of a withdrawal both
// run inside the one unnamed OpenMP critical section, so a record is never
// read while another thread adds to it.
#pragma once

#include <cstddef>

#include "frame/river_exchange_record.h"
#include "unsatzone/unsatzon_kernels.h"

namespace unsatkernels {

// What one river cell brings to the exchange besides its column.
struct RiverCellExchange {
    int interaction = 0;        // surface water interaction parameter: 0 none, 1 out only, 2+ both ways
    int lakeSwitch = 0;         // lake switch: other than 0 and 1 stops every exchange
    bool lakeCell = false;      // the cell's lake_codes value is not nodata
    double ponding = 0.0;       // [mm] the cell's ponding_storage
    double depth = 0.0;         // [m] river_depth, bed below the surface
    double width = 0.0;         // [m] river_width
    double kolmation = 0.0;     // [1/s] "kolmation"
    double link = 0.0;          // river_links value; not above 0: no river
    int record = 0;             // record of the link's subbasin in table
    RiverExchangeRecord* table = nullptr;
    double cellSize = 0.0;      // [m] c: river length in the cell, cell area c^2
    int subIntervals = 1;       // S of the model step
    const double* fieldCapacity = nullptr;  // [-] theta(3.45 m) per layer 1..n
    int tracers = 0;            // m
    double* tracerValues = nullptr;         // 1..m: value of the infiltrating river water
};

// The layer that holds the river bed: the first layer whose lower boundary
// lies at least depth below the surface (a rounding margin of 1e-9 m), n when
// none does; n when n < 1.
int RiverBedLayer(const double* dz, int n, double depth) noexcept;

// One more than the layer that holds the river's water surface, level
// depth - waterDepth below ground: 1 when n < 1 or that level is not below
// the surface, at most n + 1.
int WaterSurfaceLayer(const double* dz, int n, double depth, double waterDepth) noexcept;

// [m] Water depth of the river: flowm3s / speed / width, 0 for speed 0.
double RiverWaterDepth(const RiverExchangeRecord& record, double width) noexcept;

// The exchange of one cell in one iteration: col.riverIn and col.riverOut
// (layers 1..n) and the rates. g is the groundwater layer, distance the
// table's height relative to the surface [m, <= 0], dt the step [s]; the
// contents are the mean of col.thetaOld and col.thetaNew, the head below the
// bed col.H. Nothing is written with interaction 0; for the early returns of
// the lake rule and of a missing depth or width the rates stay as given.
void RiverReinfiltration(const RiverCellExchange& river, const SoilColumnView& col, int g, double distance, double dt,
                         RiverAccumulators& rates) noexcept;
// rates.in is r_in, rates.out r_ex [m/s].

// Books the internal step's re-infiltration: withdrawal of the cell's record
// += c^2 r_in [m3/s] (interaction above 1, a link above 0, a table), r_in
// the step's rate times its share of the sub-interval, so that the record
// keeps the sub-interval's mean.
void BookRiverWithdrawal(const RiverCellExchange& river, double rIn) noexcept;

// End of a sub-interval: withdrawal_mean += withdrawal / S, withdrawal = 0,
// for records 0..count-1. Nothing for a null table.
void AccumulateRiverExchangeRecords(RiverExchangeRecord* table, std::size_t count, int subIntervals) noexcept;

// End of the step: withdrawal = withdrawal_mean, withdrawal_mean = 0.
void RollRiverExchangeRecords(RiverExchangeRecord* table, std::size_t count) noexcept;

// The record of a river link: the position of code trunc(link) in the
// subbasin ranking (rankOfCode indexed by code, 0 or negative: no subbasin),
// or 0 when the code has none (below 1, above the largest code, no position).
int RiverLinkRecord(double link, const int* rankOfCode, int largestCode) noexcept;

}  // namespace unsatkernels
