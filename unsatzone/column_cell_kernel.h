// One computed cell of the column solver, water only: the internal steps of
// a sub-interval with their surface, root-zone, base-flow and groundwater
// terms around the iteration of the layer kernels, and the end of the cell.
// With heat transfer on (`ColumnCellInput::heat`) the column carries a
// temperature profile: a pre-pass decides the heat steps, every internal
// step runs its heat sub-steps before the iteration, the liquid share of the
// water limits its flow, and the end of the cell gives the thaw depth, the
// frozen soil below the groundwater table and whether the bottom is frozen.
// With a river exchange the column exchanges water with the river in every
// iteration and books its re-infiltration after every internal step.
// With layered snow (`ColumnCellInput::snow`) the column carries the snow
// layers above the soil: the heat reaches them, they are settled before the
// iteration (the water they release fills the top soil layers) and after it
// (all they release is the pack's excess), and their lateral outflow runs
// off directly. With excess ice (`ColumnCellInput::excessIce`) the ice
// of a layer melts after every step into the room its interflow left, the
// water staying in the layer, and the ground subsides
// (unsatzone/excess_ice_kernels.h); a pack follows it. With
// tracers (`ColumnCellInput::tracers`) every internal step books the tracer
// of the water reaching the surface, hands the layers below the groundwater
// table the groundwater's value, moves the tracers with the step's fluxes
// (unsatzone/tracer_kernels.h) and takes the tracer of the direct runoff or
// the pond overflow out of the surface store. The soil sealing's water
// (`ColumnCellInput::sealing`) joins the pond, the water input or the
// direct runoff, with its tracers.
//
// Every internal step runs the same phases in this order, each a function of
// its own on the cell's run (column_cell_kernel.cpp): dump record of the
// step's start, start of the step, surface and pond, macropores and root
// uptake, base flow, heat sub-steps, snow settling, iteration, heat carried
// by water, snow settling after the iteration, dump checks, groundwater
// table and coupling flux, surface runoff and tracers, root-zone values,
// bookkeeping, thaw of excess ice. A switched-off feature's phase returns at
// once.
//
// The caller (the solver's cell loop) loads the cell's profiles into the
// thread's `ColumnCellWorkspace`, gathers the cell's grid values into a
// `ColumnCellInput`, calls `SolveCellColumn` and scatters the workspace and
// the `ColumnCellOutput` back. Nothing here allocates, logs or touches a grid.
#pragma once

#include <vector>

#include "tables/soil_table.h"
#include "unsatzone/column_array.h"
#include "unsatzone/column_dump.h"
#include "unsatzone/column_step_kernels.h"
#include "unsatzone/column_workspace.h"
#include "unsatzone/heat_column_storage.h"
#include "unsatzone/heat_transfer_kernels.h"
#include "unsatzone/layered_snow_kernels.h"
#include "unsatzone/river_exchange_kernels.h"
#include "unsatzone/tracer_kernels.h"
#include "unsatzone/unsatzon_kernels.h"
#include "unsatzone/unsatzon_parameters.h"

namespace unsatkernels {

// The column arrays of one thread, levels -maxSnowLayers..maxLayers (snow
// layers of the layered snow above the soil), allocated once and reset at
// every cell's set-up.
class ColumnCellWorkspace {
public:
    explicit ColumnCellWorkspace(int maxLayers, int maxSnowLayers = 0);
    int Capacity() const noexcept { return capacity_; }
    int SnowCapacity() const noexcept { return snowCapacity_; }
    // Zeroes every array (leftovers of the previous cell), at least over
    // -m..n; the heat storage only with `heat` (without heat transfer
    // nothing writes or reads it).
    void Reset(int n, int m = 0, bool heat = true) noexcept;
    // A cell's set-up: Reset(n, m, heat), then levels 0..n of the soil's
    // thicknesses and contents and of the column's contents, heads, heights
    // and fluxes (`q` null: no flux yet). A cell without heat, snow layers
    // and dump mode (`dump` false) gets the same arrays wherever
    // SolveCellColumn reads them, the levels the loading and the steps'
    // starts overwrite left uncleared.
    void Load(const SoilTableEntry& soil, int n, int m, const double* theta, const double* heads, const double* z,
              const double* q, bool heat = true, bool dump = true) noexcept;
    // Zeroes levels from..to of q, interflow, riverIn, riverOut,
    // transpiration, evaporation, record, inflowBelow, draw and macroInflow
    // (a step's start).
    void ClearStepFluxes(int from, int to) noexcept { block_.ClearLevels(kLoadedArrays, kStepCleared, from, to); }
    // The view of the kernels over the workspace arrays.
    SoilColumnView View(int n, int m = 0) noexcept;
    // Fills fieldCapacity[1..n] as HoistFieldCapacity does, each layer's
    // lookup kept from the cell before while its arguments stay, and keeps
    // the entry's tables for the column's lookups: the soil entries must
    // stay as they are until ForgetSoil.
    void HoistFieldCapacity(const SoilTableEntry& soil, int n) noexcept;
    // The soil entries may change from here on: nothing kept is used again.
    void ForgetSoil() noexcept;

    ColumnArray theta, thetaOld, thetaNew, result, thetaRes, thetaSat, dz, z, H, q, psiOld, interflow, riverIn,
        riverOut, transpiration, evaporation, record, inflowBelow, draw, macroInflow, macroCapacity,
        relativeThickness, rootShare,
        fieldCapacity,  // [-] levels 1..n; kept from cell to cell (HoistFieldCapacity), never cleared
        thetaStart,   // the contents at the start of the step (heat carried by water)
        thetaHeat,    // the contents a heat sub-step starts with (heat carried by water)
        snowKeep;     // [m] the water a snow layer keeps in a water step
    ColumnWorkspace kernel;
    HeatColumnStorage heat;  // temperature and liquid share loaded by the caller
    std::vector<SuctionContents> dryContents;  // per land-use layer 0..7: the roots' dry limits
    int rootZoneInterval = 0;  // table interval of the last root-zone suction (a first guess only)

private:
    static constexpr int kBlockArrays = 26;  // theta .. snowKeep above, without fieldCapacity
    static constexpr int kLoadedArrays = 6;  // theta, thetaRes, thetaSat, dz, z, H: levels 0..n loaded
    static constexpr int kStepArrays = 13;   // q .. macroInflow cleared, thetaOld, thetaNew, result copied
    static constexpr int kStepCleared = 10;  // q .. macroInflow
    int capacity_;
    int snowCapacity_;
    ColumnArrayBlock block_;
    SuctionContents fieldCapacities_;
    // What fieldCapacity[1..n] holds: the lookups of this entry over these
    // ranges (levels 1..n of keptRanges_); null: nothing kept. Neighbouring cells
    // mostly share soil and ranges, and then the whole column stays.
    const SoilTableEntry* keptSoil_ = nullptr;
    KeptRanges keptRanges_;
};

struct LanduseLayerInput {
    bool present = false;            // the land-use grid of the layer is not nodata
    double potTranspiration = 0.0;   // [mm per model step] "pot_transpiration<i>"
    double coverage = 0.0;           // "vegetation_coverage_degree<i>"
    double rootDepth = 0.0;          // [m] "root_depth<i>"
    double limitReduWet = 0.0;
    double tReduWet = 0.0;
    double hReduDry = 0.0;
    double rootDist = 0.0;
};

// The cell's heat-transfer values.
struct HeatCellInput {
    HeatColumnInput column;          // soil, caches, constants, method, air, boundaries, n-factor
    double moduleStepSeconds = 3600.0;
    double shortestStep = 60.0;      // [s] dTModShortestStep
    double longestStep = 1800.0;     // [s] dTModLongestStep
    const double* thresholds = nullptr;  // [deg C] freezing threshold per layer 1..n
    bool groundwaterModel = false;   // the frozen length below the table is wanted
};

// The cell's snow layers (layered snow on, unsatzone/layered_snow_kernels.h):
// the snow type and its constants, the cell's stack levels 0..m (settled in
// place) and the pack as the set-up found it. The column arrays of the
// workspace hold the snow layers at -m+1..0.
struct SnowCellInput {
    const SoilTableEntry* type = nullptr;  // snow type 1, layers 1..m
    int m = 0;
    snowlayers::SettleConstants settle;
    double* solid = nullptr;     // [mm] SnowWaterEquivalentSolid, levels 0..m
    double* liquid = nullptr;    // [mm] SnowWaterEquivalentLiquid
    double* density = nullptr;   // [-] SnowDensity
    int a = 0;                   // top index of the column
    int upperIndex = 0;          // upperIndexSnow
    int layeredSwitch = 1;       // the switch of "[LayeredSnowModel]"
    double dSEeffectiveness = 0.0;
    double dSEeffectivenessSoil = 1.0;
    double drainageDensity = 0.0;  // dDrainageDensitiySnow
    // The cell's heat input (that of ColumnCellInput::heat), whose top index
    // follows the pack.
    HeatColumnInput* heatColumn = nullptr;
};

// Which grid of the soil sealing the cell's sealing water comes from.
enum class SealingGrid { None, DirectRunoff, SurfaceStore };

// The cell's values the solver reads (and the state it carries across steps).
struct ColumnCellInput {
    const SoilTableEntry* soil = nullptr;
    int n = 0;
    UnsatzonMethod methode = UnsatzonMethod::FixedStep;
    double subIntervalSeconds = 3600.0;  // Δt / N * 60
    int subIntervals = 1;                // N
    double minStep = 0.0;                // dParameterMinStep [s]
    IterationControl iteration;
    double waterInput = 0.0;             // [mm per model step] the selected water-input grid; below 0 taken as 0
    double potEvaporation = 0.0;         // [mm per model step]
    const LanduseLayerInput* landuse = nullptr;  // layers 1..L (index 0 unused)
    int landuseLayers = 0;               // L
    double evaporationDepth = 0.0;       // [m]
    bool snowShare = false;              // snowstorage_solid bound and above 10 mm
    double snowRunoffFraction = 0.0;
    bool ponding = false;                // the ponding capacity grid bound and positive
    double maxPond = 0.0;                // [mm]
    // Lakes: the lake switch and whether the cell's lake code is not
    // nodata. Water on a lake's bed (switch 1, a pond of 1 mm or more) or
    // any cell under another switch than 0 and 1 takes no macropore
    // infiltration.
    int lakeSwitch = 0;
    bool lakeCell = false;
    double baseflowQ0 = 0.0;             // "QB-Red.Faktor" of the subbasin [mm per model step]
    // With the groundwater model the base flow is its hand-over, the change
    // of the top aquifer layer [m/s] (drawn when positive, pushed in when
    // negative), in place of the subbasin's recession: the water the column
    // gives off then stays in the aquifer.
    bool baseflowFromGroundwater = false;
    double groundwaterBaseflow = 0.0;    // [m/s]
    // Groundwater pumped for irrigation in this sub-interval [mm]: drawn
    // from the saturated layers with the first step's base flow, ahead of
    // it, and not booked as base flow.
    double pumpedMm = 0.0;
    double inverseRecession = 1.0;       // 1 / kelsqlat (infinite for kelsqlat 0)
    int drainageLayer = kNoLayer;
    double drainDistance = 0.0;
    double clayDepth = 0.0;              // [m], <= 0: none
    double clayKsat = 0.0;
    double cellSize = 0.0;
    double nodata = -9999.0;
    const HeatCellInput* heat = nullptr; // null: heat transfer off
    // The cell's river exchange (groundwater model on); null: none. Its
    // field capacities are taken from the workspace.
    const RiverCellExchange* river = nullptr;
    // Soil sealing (lateral/siltingup.h): the value of its grid [mm per
    // model step]; none when neither DirectRunoffSiltingUp nor
    // SurfStorSiltingUp exists. DirectRunoffSiltingUp runs off directly;
    // SurfStorSiltingUp first meets the transpiration demand, then joins the
    // water input, unless layered snow and heat transfer are both on, when
    // it too runs off directly.
    SealingGrid sealing = SealingGrid::None;
    double sealingMm = 0.0;
    bool sealingRunsOff = false;
    // The cell's tracers (their stack levels are changed in place); null:
    // none, and nothing of the tracers runs.
    uztracer::ColumnTracers* tracers = nullptr;
    // Layered snow (needs heat transfer); null: off.
    const SnowCellInput* snow = nullptr;
    // Dump mode (null: off): the thread's start-of-step record, filled at
    // the start of every internal step; after the iteration of a step whose
    // checks fail (unsatzone/column_dump.h) `found` gets the record with the
    // step, the tags and the current values, then the column is repaired
    // when asked for.
    struct DumpHook {
        ColumnDumpRecord* record = nullptr;
        bool repair = false;
        void (*found)(void* context, const ColumnDumpRecord& record) = nullptr;
        void* context = nullptr;
    };
    const DumpHook* dump = nullptr;
    // Excess ice (vegetation coupling on; null: none): the cell's levels of
    // ExcessIceFactor [mm], lowered by the thaw after every step, with its
    // "geodetic_heads" stack (the boundaries the thaw moves, level 0 too).
    int vegetationSwitch = 0;              // switch of "[ArcVegIntegration]"
    double* excessIce = nullptr;
    double* heightsStack = nullptr;
};

// The sealing water one soil sub-interval takes [mm]: the surface store's
// whole (surface routing refills it in each sub-interval), the share of one
// sub-interval of the sealing's direct runoff of the model step (the sealing
// writes it once per step).
inline double SealingShareMm(const ColumnCellInput& in) noexcept
{
    switch (in.sealing) {
    case SealingGrid::DirectRunoff: return in.sealingMm / static_cast<double>(in.subIntervals);
    case SealingGrid::SurfaceStore: return in.sealingMm;
    case SealingGrid::None: break;
    }
    return 0.0;
}

// The cell's grid values that the steps carry (in and out).
struct ColumnCellState {
    double pond = 0.0;                  // ponding_storage [mm]
    double groundwaterDistance = 0.0;   // [m] <= 0
    double groundwaterLevel = 1.0;      // layer index as a double
    double thetaInTableLayer = 0.0;     // "Theta_in_GWLEVEL"
};

// Amounts of the sub-interval (mm unless said).
struct ColumnCellOutput {
    double directflow = 0.0, interflow = 0.0, baseflow = 0.0, drainage = 0.0;
    double realTranspiration[8] = {};   // 0: all layers plus soil evaporation; 1..L
    double realEvaporation = 0.0, infiltrationExcess = 0.0, totalInfiltration = 0.0;
    double recharge = 0.0, percolation = 0.0, capillaryRise = 0.0, macropore = 0.0;
    double riverInfiltration = 0.0, riverExfiltration = 0.0;  // with a river exchange
    int substeps = 0;
    double rootZoneTheta = 0.0;         // mean content of the root zone [-]
    double rootZoneSuction = 0.0;       // suction of the root zone's mean content [m]
    double profileWater = 0.0;          // "SB_2_grid" [mm]
    double rootDepth = 0.0;             // "ROOTgrid" [mm]
    double storageCoefficient = 0.0;    // "gw_storage_coeff_1"
    double etr2etp = 1.0;               // real / potential transpiration, at most 1
    int iterations = 0;                 // of the last internal step
    double iterationError = 0.0;
    long long updates = 0;              // layer updates of all iterations (n per iteration)
    // Heat transfer on:
    int heatSteps = 0;                  // H of the sub-interval
    double thawDepth = 0.0;             // [m] 0 or negative
    double frozenBelowTable = 0.0;      // [m] frozen soil below the groundwater table
    double heatConducted = 0.0;         // [J/m2] into the column through surface and bottom (implicit scheme)
    bool bottomFrozen = false;          // the bottom layer at or below its threshold
    // Layered snow on:
    int snowTop = 0;                    // a after the last step
    int upperIndexSnow = 0;             // a + 1 + m after the last step
    double snowPackExcess = 0.0;        // [mm] pack water that found no room in the soil
    double snowRunoff = 0.0;            // [mm] that excess of steps without flux out of the soil
    double packOutflow = 0.0;           // [mm] lateral outflow of the pack
    // Excess ice: the thaw moved the ground (ws.z[0] is the new one).
    bool groundMoved = false;
};

// At most this many land-use layers per cell.
inline constexpr int kMaxLanduseLayers = 7;

// Runs the internal steps of one sub-interval on the workspace's column
// (theta, H, z, q, dz, thetaRes, thetaSat loaded over 0..n, the field
// capacity hoisted). note, when set, is called with context after every step
// that needed more than 100 iterations (for the iteration log).
using IterationNote = void (*)(void* context, int iterations, double error);
void SolveCellColumn(const ColumnCellInput& in, ColumnCellState& state, ColumnCellWorkspace& ws,
                     ColumnCellOutput& out, IterationNote note = nullptr, void* context = nullptr) noexcept;

// Fills ws.fieldCapacity[1..n], theta(3.45 m) with the cell's contents (and
// keeps nothing of the entry).
void HoistFieldCapacity(const SoilTableEntry& soil, int n, ColumnCellWorkspace& ws) noexcept;

}  // namespace unsatkernels
