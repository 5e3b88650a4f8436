// The control and the water terms of one internal step of the column solver:
// which cells the solver computes, into how many internal steps a
// sub-interval is cut (fixed, or dynamic from the layers' travel times, and
// coupled with the heat steps), the iteration of the layer kernels to
// convergence, the base flow drawn from (or pushed into) the saturated
// layers, the height of the groundwater table, the split of the surface water
// into infiltration and excess, the pond after the step and the line of the
// iteration log.
//
// Units: contents [-], thicknesses and heights [m], rates [m/s] (fluxes q
// positive upward), amounts [mm]; D = 1000 * dt turns a rate over a step of
// dt seconds into mm.
//
// Rules: free functions on plain data as the other column kernels: no grid
// table, log, file or allocation. The field capacity theta(3.45 m) of every
// layer is computed once per cell by the caller and passed in.
#pragma once

#include <cstddef>

#include "tables/soil_table.h"
#include "unsatzone/unsatzon_kernels.h"

namespace unsatkernels {

// ---------------------------------------------------------- cell selection

enum class CellRole {
    kPassedOver,   // not computed, outputs untouched
    kHruCopy,      // not computed: an HRU master supplies the results
    kGlacierized,  // not computed, step outputs set to 0
    kComputed,
};

struct CellSelectionInput {
    bool zoneNodata = false;
    bool otherProcess = false;       // the cell belongs to another process
    bool exchangeRow = false;        // the row before the first grid row
    bool riverLinkCell = false;      // the cell holds a valid river link
    int interaction = 0;             // surface water interaction parameter
    bool hruSwitch = false;
    bool hruMasterNodata = false;    // the cell has no HRU master
    double glacierized = 0.0;        // GlacierizedCells clamped to 0..1
};

// The first rule that applies decides.
CellRole SelectCell(const CellSelectionInput& in) noexcept;

// [-] GlacierizedCells clamped to 0..1; 0 when the grid is not bound.
double GlacierFraction(const double* glacierValue) noexcept;

// ---------------------------------------------------------- internal steps

// [s] Length of one sub-interval: module step [min] / N * 60.
double SubIntervalSeconds(int moduleStepMinutes, int subIntervals) noexcept;

// The column as the dynamic step count reads it (layers top..n; with
// layered snow the snow layers holding snow at top..0).
struct StepCountInput {
    const SoilTableEntry* soil = nullptr;
    const SoilTableEntry* snow = nullptr;  // snow type of layers -m+1..0; null: none
    int m = 0;                       // snow layers above the soil
    int top = 1;                     // first layer visited: 1, or the highest snow layer holding snow
    int n = 0;
    double groundwaterLevel = 1.0;   // the cell's "groundwater_level" value
    bool waterInput = false;         // the cell's water-input value is not 0
    const double* theta = nullptr;
    const double* thetaRes = nullptr;
    const double* thetaSat = nullptr;
    const double* dz = nullptr;
    const double* liquid = nullptr;  // null: heat transfer off (w = 1)
};

// Internal steps of a sub-interval of dtSub seconds with the dynamic method:
// the shortest travel time dz / (Krel ksat) of the layers from the top (snow
// layers included, with the snow type's tables of their level) down to the
// groundwater level (at least one layer; Krel = 1 with water input; layers
// with Krel <= 0 do not limit), never below minStep; ceil(dtSub / that).
int DynamicStepCount(const StepCountInput& in, double dtSub, double minStep) noexcept;

// Water steps S and heat steps coupled.
struct StepPlan {
    int waterSteps = 1;  // S
    int heatSteps = 1;   // H per sub-interval
    int ratio = 1;       // R = H / S heat steps per water step
};

// Couples S water steps with h heat steps (h = 1 without heat transfer).
StepPlan CoupleHeatSteps(int waterSteps, int heatSteps) noexcept;

// ---------------------------------------------------------- iteration

struct IterationControl {
    double maxError = 0.0;       // max_error
    double maxIterations = 100;  // max_iterations, compared as a double
    int passLimit = 10;          // passes of the layer balance
};

struct IterationOutcome {
    int iterations = 0;
    double error = 0.0;
    double meanSuction = 0.0;  // [m] of the last CalcSuctionAndHeads
};

// Heads, fluxes, layer balance and update until the error is at most the
// tolerance (max_error, 5 max_error from the 21st iteration) or the limit is
// reached; the last iterate stands in any case. cell.b is the lower bound.
// The layer balance writes its contents into balanceResult (indexed like the
// view's arrays), the update compares them with col.theta.
IterationOutcome IterateStep(const SoilColumnView& col, double* balanceResult, const ColumnCell& cell, double qIn,
                             double dt,
                             const IterationControl& control, ColumnWorkspace& ws, double& drainage,
                             RiverAccumulators& river, int& relaxationCounter) noexcept;

// Formats the iteration log line (day, month, hour, row, column, iterations,
// error) into buf; returns the length written (truncated to size - 1).
std::size_t FormatIterationNote(char* buf, std::size_t size, int day, int month, int hour, int row, int column,
                                int iterations, double error) noexcept;

// ---------------------------------------------------------- base flow

// [-] exp(h * inverseRecession) with h <= 0 the table distance; an infinite
// inverse (recession constant 0) gives 0 below the surface and 1 at it.
double BaseflowFactor(double distance, double inverseRecession) noexcept;

// The layers a base flow acts on (1..n) and its bookkeeping.
struct BaseflowColumn {
    int n = 0;
    double dt = 0.0;
    double* theta = nullptr;
    const double* thetaSat = nullptr;
    const double* dz = nullptr;
    const double* fieldCapacity = nullptr;  // theta(3.45 m) per layer
    double* inflowBelow = nullptr;          // p, 0..n (p[0]: leaves at the surface)
    double* draw = nullptr;                 // b, 1..n
};

struct BaseflowResult {
    double remaining = 0.0;        // [m/s] what the layers could not give (Q > 0)
    double thetaInTableLayer = 0.0;
    double groundwaterLevel = 1.0; // layer index, at most n
};

// A negative rate Q fills the layers bottom-up (from the lowest one not
// saturated) and what is left leaves at the surface as p[0].
BaseflowResult PushBaseflow(const BaseflowColumn& col, double Q, double thetaInTableLayer) noexcept;

// A positive rate Q is drawn from layer g downward, no layer below its field
// capacity; returns the remaining rate and the new groundwater level.
BaseflowResult DrawBaseflow(const BaseflowColumn& col, double Q, int g, double thetaInTableLayer) noexcept;

// A positive rate Q drawn below field capacity, down to the residual
// contents: from layer g downward, then from layer g - 1 upward; the draw
// adds to b. Returns the rate the column could not give.
double DrawBelowFieldCapacity(const BaseflowColumn& col, double Q, int g, const double* thetaRes) noexcept;

// ---------------------------------------------------------- groundwater table

struct TableInput {
    int g = 1;                  // groundwater layer
    double groundwaterLevel = 1.0;  // the cell's value (fraction: table inside the layer)
    const double* z = nullptr;  // 0..n
    const double* theta = nullptr;
    const double* thetaSat = nullptr;
    const double* dz = nullptr;
    double fieldCapacity = 0.0;  // theta(3.45 m) of layer g
    double G = 0.0;              // "Theta_in_GWLEVEL"
    double outflow = 0.0;        // [m/s] q[g-1] + u + v + interflow (+ river out) - river in of layer g
    double dt = 0.0;
};

struct TableResult {
    double G = 0.0;       // updated "Theta_in_GWLEVEL"
    double height = 0.0;  // [m] table elevation
};

TableResult TableHeight(const TableInput& in) noexcept;

// The table layer after a step's iteration: the table rises from layer g
// into the layers above it as they saturate (theta > 0.9995 thetaSat), but
// only through saturation that reaches up without a gap from layer g itself,
// so that water perched above a table layer that is not saturated (a
// drained bottom layer) never lifts it. What the layers below g hold does
// not matter: a trace of water missing there must not hold the table down.
// Layers 1..n.
int RaisedTableLayer(int g, int n, const double* theta, const double* thetaSat) noexcept;

// Whether the table layer holds a saturated zone: not when it is the bottom
// layer and has no water above field capacity (the column is drained); the
// kernels then give it its suction head and treat it as the layers above.
bool HoldsSaturatedZone(int g, int n, double theta, double fieldCapacity) noexcept;

// ---------------------------------------------------------- surface

struct SurfaceInput {
    double q0 = 0.0;        // [m/s] flux through the top of layer 1 (up > 0)
    double w = 0.0;         // [m/s] top inflow
    double rx = 0.0;        // [m/s] snowmelt share for direct runoff
    double D = 0.0;         // 1000 * dt
    bool ponding = false;
    double pond = 0.0;      // [mm] ponding_storage
    double macropore = 0.0; // [mm] M
    double p0 = 0.0;        // [m/s] base flow leaving at the surface
};

struct SurfaceSplit {
    double excess = 0.0;        // X [mm]
    double infiltration = 0.0;  // I [mm]
    double directRate = 0.0;    // r_d [m/s]
};

SurfaceSplit SplitSurfaceWater(const SurfaceInput& in) noexcept;

struct PondResult {
    double pond = 0.0;        // [mm] new ponding_storage
    double directRate = 0.0;  // [m/s] r_d
    bool overflow = false;    // X becomes 0
    double spilledFrom = 0.0; // [mm] the water at the surface the overflow came from (0: none)
};

// The pond after the step [mm; rates in m/s]. qTop is the flux through the
// column's top in the step (up > 0): through the top of layer 1, or under a
// snow pack through the pack's top, which takes the input; what leaves the
// pack's bottom stays in the column. `arrived` [mm] reached the surface
// during the step (a snow pack's lateral outflow). A pond above maxPond at
// the step's start overflows: the water the step left at the surface (the
// pond and what arrived, less what the macropores [mm] and the top took,
// with what came up from below) fills the pond up to maxPond and the rest
// runs off directly; otherwise the pond is the water left at the surface,
// (p0 + qIn + qTop) D + arrived.
PondResult PondAfterStep(double pond, double maxPond, double macropore, double p0, double qIn, double qTop,
                         double arrived, double D) noexcept;

// The three profile integrals of the end of a step, in one pass over the
// layers and bit for bit the IntegrateProfile calls named: the root zone's
// water (mode 1 over 0..rootDepth) and mean relative saturation (mode 2 over
// the same), and the profile's water (mode 1 over 0..9999) [m, -, m].
struct ProfileIntegrals {
    double rootWater = 0.0;
    double rootSaturation = 0.0;
    double profileWater = 0.0;
};
ProfileIntegrals IntegrateRootZoneAndProfile(const double* dz, int n, const double* theta, const double* thetaSat,
                                             double rootDepth, double nodata) noexcept;

}  // namespace unsatkernels
