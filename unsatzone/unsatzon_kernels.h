// The per-column kernels of the unsaturated zone: suctions and heads,
// conductivities, Darcy fluxes, interflow and tile drainage, the saturation
// limit of a boundary flux, the layer water balance and the iteration update
// (the inner loop of the column solver), and the edge terms of a column:
// profile integrals, macropore infiltration, root uptake with soil
// evaporation, the exchange across the groundwater table, the drainable pore
// volume and an imposed groundwater table.
//
// Method: the column is discretised in layers of thickness dz; each layer has
// one water content theta and one hydraulic head H = z_centre - psi(theta)
// (van Genuchten retention, looked up in the soil entry's tables). The flux
// through the boundary of two layers is Darcy's law with a layer-pair
// conductivity K = f(Krel(theta) * ksat) (Mualem, tables of the soil entry):
//   q = K (H_lower - H_upper) / ((dz_upper + dz_lower) / 2)       [m/s]
// positive upward. Above the groundwater table the pair takes the larger of
// the two layer conductivities, near and below it the thickness-weighted
// harmonic mean. The solver (Zarezozo scheme) iterates heads -> fluxes ->
// balance -> update until the largest change of theta is small.
//
// Layer indexing: soil layers 1 (top) .. n (bottom); with layered snow m
// snow layers above the soil at indices 1-m .. 0 (0 the lowest). Every column
// array of `SoilColumnView` points at index 0 and is valid for -m..n; z[k] is
// the geodetic height [m] of the lower boundary of layer k, z[0] the ground
// surface (with snow, the lower boundary of the lowest snow layer); q[k] is
// the flux [m/s] through the lower boundary of layer k, positive upward.
//
// Rules: free functions on plain data, no grid table, log, file or
// allocation; scratch lives in the caller's `ColumnWorkspace`; const soil
// entries are read only. They are called from the threads of the solver's
// cell loop, each thread with its own column and workspace.
#pragma once

#include "tables/soil_table.h"
#include "unsatzone/column_workspace.h"

namespace unsatkernels {

// [m] Suction at which a layer stops giving interflow (field capacity).
inline constexpr double kFieldCapacitySuction = 3.45;
// [-] A layer counts as saturated above this share of its saturated content.
inline constexpr double kSaturatedShare = 0.9995;
// Layer index meaning "none" (clay layer, drainage layer, excess-ice top).
inline constexpr int kNoLayer = -9999;
// Bisection steps of the head-reversal check at most.
inline constexpr int kMaxBisectionSteps = 51;
// [m] Head difference that counts as equal in the head-reversal check.
inline constexpr double kHeadTolerance = 0.001;

// The column arrays of one cell; each pointer addresses index 0 and is valid
// for -m..n (m = 0 without layered snow). `liquid` is null when heat
// transfer is off (no ice acts); the river arrays may hold zeros.
struct SoilColumnView {
    int m = 0;  // snow layers above the soil
    int n = 0;  // soil layers
    const double* thetaOld = nullptr;  // [-] at the start of the solver step
    double* thetaNew = nullptr;        // [-] iterate at which heads and fluxes are evaluated
    double* theta = nullptr;           // [-] result of the layer balance
    const double* thetaRes = nullptr;  // [-] the cell's residual content (override pair)
    const double* thetaSat = nullptr;  // [-] the cell's saturated content (override pair)
    const double* liquid = nullptr;    // [-] unfrozen share of the water; null: no ice
    const double* dz = nullptr;        // [m] layer thickness
    const double* z = nullptr;         // [m] geodetic height of the lower boundary
    double* psiOld = nullptr;          // [m] suction of thetaOld (first iteration)
    double* H = nullptr;               // [m] hydraulic head
    double* q = nullptr;               // [m/s] flux through the lower boundary, up > 0
    double* interflow = nullptr;       // [m/s] lateral outflow
    double* riverIn = nullptr;         // [m/s] re-infiltration from the river into the layer
    double* riverOut = nullptr;        // [m/s] exfiltration from the layer to the river
    // [m] Per snow layer a+1..0 the water it keeps in the step (its ice and
    // the liquid it holds; infinity below 0 deg C); null: no snow layers.
    const double* snowKeep = nullptr;
    // [-] Per soil layer 1..n the content at the field-capacity suction of
    // the cell's override pair, looked up once per cell; null: looked up
    // where needed.
    const double* fieldCapacity = nullptr;
    // Per layer the table interval of the heads' last suction lookup, tried
    // first by the next one (the suction does not depend on it); null: none.
    int* suctionInterval = nullptr;
    // The same for the relative-conductivity lookups of each layer.
    int* krelInterval = nullptr;
    // Per soil layer 1..n its tables and the cell's range of it
    // (ColumnWorkspace::FillLookups); null: looked up through the entries.
    const ColumnLayerLookup* lookup = nullptr;

    bool RiverTouches(int k) const noexcept { return riverIn[k] > 0.0 || riverOut[k] > 0.0; }
};

struct RiverCellExchange;  // unsatzone/river_exchange_kernels.h

// The per-cell scalars the kernels read besides the column.
struct ColumnCell {
    const SoilTableEntry* soil = nullptr;  // the cell's soil entry, layers 1..n
    const SoilTableEntry* snow = nullptr;  // snow-type entry (layers 1..m) when m > 0
    int a = 0;                      // first index: the boundary above the first active layer
    int b = 0;                      // lower bound chosen by the solver
    int groundwaterLayer = 1;       // g: the layer that holds the groundwater table; n + 1:
                                    // none (a bottom layer without water above field capacity)
    double groundwaterDistance = 0.0;  // [m] table height minus surface height, <= 0
    int clayLayer = kNoLayer;       // c
    int drainageLayer = kNoLayer;   // the layer that holds drains; kNoLayer: no drainage
    double drainDistance = 0.0;     // [m] distance of the drains
    double cellSize = 0.0;          // [m]
    double thawDepth = -9999.0;     // [m] permafrost thaw depth; <= nodata: not bound
    double nodata = -9999.0;
    double networkDensity = 0.0;    // [-] channel network density of the cell's subbasin
    double tangensBeta = 0.0;       // [-] slope term; applied only when <= 1
    double maxratio = 1000.0;       // [-] of the soil entry
    double maxratioSnow = 1000.0;   // [-] of the snow-type entry
    double clayKsat = 0.0;          // [m/s] conductivity of the clay layer
    double reducedKsat = 1e-9;      // [m/s] below the permafrost thaw depth
    double dSEeffectiveness = 0.0;      // ice effectiveness in snow layers
    double dSEeffectivenessSoil = 1.0;  // ice effectiveness in soil layers
    double drainageDensitySnow = 0.0;   // [-] interflow density of snow layers
    int vegetationSwitch = 0;           // switch of the vegetation coupling
    const double* excessIce = nullptr;  // [-] per soil layer 1..n; null: not bound
    bool riverActive = false;           // river re-infiltration on
    int interaction = 0;                // surface water interaction parameter
    const RiverCellExchange* river = nullptr;  // the cell's river exchange; null: none
};

// ---------------------------------------------------------- inner loop

// [m/s] Darcy flux between two neighbouring layers, positive upward.
inline double CalcLayerFlux(double K, double headUpper, double headLower, double dzUpper, double dzLower) noexcept
{
    return K * (headLower - headUpper) / ((dzUpper + dzLower) / 2.0);
}

// [-] Ice factor of layer k: 1 - e (1 - liquid fraction). Inline: the
// conductivities and the saturation limit take it per layer and iteration.
inline double IceFactor(const SoilColumnView& col, const ColumnCell& cell, int k) noexcept
{
    if (col.liquid == nullptr) return 1.0;
    const double e = k < 1 ? cell.dSEeffectiveness : cell.dSEeffectivenessSoil;
    return 1.0 - e * (1.0 - col.liquid[k]);
}

// Suction psiOld (iteration 0 only; later iterations take it as the
// suction of thetaOld, which stays through a solver step, and use it again
// for a layer whose iterate has not moved from thetaOld) and head H of
// every layer a+1 .. n:
// the centre less the time-averaged suction; the table height for the table
// layer g when the table lies in it; below it the head of layer g for every
// layer that starts the step saturated (hydrostatic), its own for a layer
// that lacks water; for a bottom layer without a saturated zone (g = n + 1)
// at least the head of the layer above less half their thicknesses (free
// drainage). Returns [m] the time-averaged suction of the bottom layer (0
// when none is treated).
double CalcSuctionAndHeads(const SoilColumnView& col, const ColumnCell& cell, int iteration) noexcept;

// Water leaves a snow layer only as the liquid it does not keep
// (col.snowKeep): the outflow of each snow layer a+1..0 (down, sideways and
// up) is scaled down to its water above what it keeps plus what falls into
// it from above, layer by layer from the top. Nothing leaves a layer below
// 0 deg C; ice never moves.
void LimitSnowOutflow(const SoilColumnView& col, const ColumnCell& cell, double dt) noexcept;

// Saturated conductivities into ws.Ksat() (soil and snow entries, reduced
// below the permafrost thaw depth); may limit |qIn| [m/s] when the reduced
// conductivity reaches layer 1.
void FillSaturatedConductivities(const SoilColumnView& col, const ColumnCell& cell, double& qIn,
                                 ColumnWorkspace& ws) noexcept;

// [m/s] Conductivity of the pair k (upper), k + 1 from ks = ws.Ksat(): the
// larger layer value above the table and for water falling onto the table
// layer, the thickness-weighted harmonic mean otherwise.
// The relative conductivity a pair looked up for its lower layer, at that
// layer's mean content and ice factor over the pair's range. The next pair
// looks the layer up again at the same content and factor over the layer's
// own range: where the two ranges match bit for bit, the value is taken over.
struct CarriedKrel {
    int layer = kNoLayer;  // layer of `krel`; kNoLayer: none
    double krel = 0.0;
};

double PairConductivity(const SoilColumnView& col, const ColumnCell& cell, const double* ks, int k,
                        int excessIceTop, CarriedKrel* carry = nullptr) noexcept;

// Interflow of layer k [m/s] including its drainage, capped by the water above
// field capacity; drainage [m/s] is set when k is the drainage layer.
double LayerInterflow(const SoilColumnView& col, const ColumnCell& cell, const double* ks, int k, int excessIceTop,
                      double dt, double& drainage) noexcept;

// Fluxes q[a..L] and interflow of the treated layers; qIn [m/s] is the top
// inflow, positive downward; drainage [m/s] the tile drainage of the cell.
// The river exchange terms are left as they are. psiOld must hold the
// suctions of thetaOld (as CalcSuctionAndHeads leaves them): a layer's
// content that has not moved from thetaOld takes its suction from there.
// ksatFilled: ws.Ksat() holds FillSaturatedConductivities' values of the
// column and qIn is limited as it limits it (a step fills them once for all
// its iterations; filled again they are the same bits).
void CalcConductivitiesAndFluxes(const SoilColumnView& col, const ColumnCell& cell, double qIn, double dt,
                                 ColumnWorkspace& ws, double& drainage, bool ksatFilled = false) noexcept;

struct SaturationLimit {
    double flux = 0.0;      // [m/s] what to store as q[l]
    int bisectionSteps = 0; // steps of the head-reversal search
};

// The flux through boundary l (layers l, l+1) cut to the share that fills
// layer l exactly and, when the heads would reverse, scaled together with
// interflow[l] by bisection.
// The suction the saturation limit of one boundary last evaluated for the
// layer below it. The next boundary starts from that layer's content again
// (same fluxes, same ice factor): when the argument and the cell's range
// match bit for bit, the lookup is taken over instead of repeated.
struct CarriedSuction {
    int layer = kNoLayer;  // layer of `psi`; kNoLayer: none
    double argument = 0.0; // [-] content looked up (ice factor applied)
    double thetaRes = 0.0; // [-] the range the lookup mapped from
    double thetaSat = 0.0;
    double psi = 0.0;      // [m]
    int interval = 0;      // its table interval
    // [m] The suctions of thetaOld per layer (the view's psiOld after the
    // heads' first iteration); null: not known. A layer below a boundary
    // whose content is still its thetaOld, over its own range, takes it.
    const double* oldSuction = nullptr;
    // Per layer the table intervals to start the limit's lookups from and
    // to keep where they ended (ColumnWorkspace::LimitIntervals and
    // SearchIntervals*; the result does not depend on them); null: the
    // heads' intervals and the search's own.
    int* limitIntervals = nullptr;
    int* searchAbove = nullptr;
    int* searchBelow = nullptr;
};

SaturationLimit LimitFluxAtSaturation(const SoilColumnView& col, const ColumnCell& cell, int l, double dt,
                                      CarriedSuction* carry = nullptr) noexcept;

// [m/s] River exchange totals of the cell.
struct RiverAccumulators {
    double in = 0.0;
    double out = 0.0;
};

struct BalanceResult {
    bool balanced = false;  // a pass made no correction
    int passes = 0;
};

// Layer balance of layers a+1 .. N_b: col.theta from the fluxes, with the
// over-saturation and drying corrections of q, interflow and the river terms.
BalanceResult LayerWaterBalance(const SoilColumnView& col, const ColumnCell& cell, int passLimit, double dt,
                                RiverAccumulators& river) noexcept;

// Contents from the corrected fluxes (clamped to 0..1), relaxation of
// thetaNew for the next iteration; returns the iteration error [-].
// iteration is 1 at the first call of a solver step. `balanced`: the
// contents of a LayerWaterBalance whose last pass corrected nothing (its
// col.theta), or null. That pass worked out each layer's content from the
// fluxes as they stay, by the same operations: they are taken over.
double UpdateSaturation(const SoilColumnView& col, const ColumnCell& cell, int iteration, double dt,
                        int& relaxationCounter, const double* balanced = nullptr) noexcept;

// ---------------------------------------------------------- column edges

// Depth integral of v over d1..d2 [m below surface] of layers 1..n: mode 1
// sums v * thickness, any other mode averages v / thetaSat. 9999 stands for
// the profile bottom; invalid depths give nodata, a range thinner than 1e-8 m
// gives 1.
double IntegrateProfile(const double* dz, int n, const double* v, const double* thetaSat, int mode, double d1,
                        double d2, double nodata) noexcept;

// Macropore infiltration of a surface input rate P [m/s, in/out]; s = dt *
// 1000 turns m/s into mm over the step. Fills capacity [m/s] and inflow [m/s]
// of layers 1..n and raises theta; returns [mm] the water taken.
double MacroporeInfiltration(double& P, const SoilTableEntry& soil, const double* dz, int n, double* capacity,
                             const double* thetaSat, double s, double* theta, double* inflow) noexcept;

// A Green-Ampt type estimate of the saturation excess of one cell for a
// water input P [mm]. The depth looked at is the groundwater table's
// (-groundwaterDistance) or, with a clay layer c > 0 (clay grid bound), the
// top of the clay (at least dz[1] + 0.01 m), at most 1 m. Its mean relative
// saturation r gives the free porosity phi = (1 - r) thetaSat of layer 2
// and the capacity C = 1000 phi [mm]. When P > K > 0 (K = capacityFactor x
// ksat of layer 1) and phi > 0, the infiltration is
//   I = K'/2 + sqrt(A^2 + K'^2/4 + K' (2 phi' + A)),  phi' = phi x suction,
// with the ponding share t = phi' / P / (P/K - 1), A = t P and K' = K (1 - t)
// while the surface is not yet saturated (marker below 0.5; t > 1: no
// ponding, no excess), t = 0 when it is; I is cut to 0..P and to C.
// Otherwise only what exceeds C runs off. The marker becomes 1 when water
// runs off, else 0. The units are those of the estimate's origin (K as the
// soil table gives ksat times the factor, P in mm); nothing in the column
// solver calls it.
struct SaturationExcessInput {
    const SoilTableEntry* soil = nullptr;  // layers 1..n; theta_sat of layer 2 (of n when n < 2)
    int n = 0;
    const double* dz = nullptr;            // [m] layers 1..n
    const double* z = nullptr;             // [m] z[0] the ground, z[k] the lower boundary of layer k
    const double* theta = nullptr;         // [-] layers 1..n
    double groundwaterDistance = 0.0;      // [m] table minus surface, <= 0
    bool clayGrid = false;                 // a clay depth grid is bound
    int clayLayer = kNoLayer;              // c
    double capacityFactor = 1.0;
    double nodata = -9999.0;
};

struct SaturationExcessResult {
    double depth = 0.0;   // [m] the depth looked at
    double excess = 0.0;  // [mm]
};

// input [mm] in/out: what infiltrates; marker in/out: infiltration_saturation.
SaturationExcessResult SaturationExcess(const SaturationExcessInput& in, double& input, double& marker) noexcept;

struct RootUptakeInput {
    const SoilTableEntry* soil = nullptr;
    int n = 0;
    double rootDist = 0.0;      // RootDist [-]
    double hReduDry = 0.0;      // HReduDry [m]
    double tReduWet = 0.0;      // TReduWet [-]
    double limitReduWet = 0.0;  // LimitReduWet [-]
    double evaporationDemand = 0.0;   // e [m/s]
    double dt = 0.0;                  // [s]
    double evaporationDepth = 0.0;    // [m]
    double vegetationCover = 0.0;     // c_v [-]
    double potentialTranspiration = 0.0;  // T_p [m/s]
    int compensationLimit = 0;            // the cell's groundwater layer
    // Layers 1..n (index 0 is the surface for z).
    const double* dz = nullptr;
    const double* thetaSat = nullptr;
    const double* thetaRes = nullptr;
    const double* theta = nullptr;
    const double* liquid = nullptr;  // null: no ice
    const double* z = nullptr;
    // The contents at hReduDry kept from the cell before; null: looked up.
    SuctionContents* dryContents = nullptr;
};

struct RootUptakeOutput {
    double* relativeThickness = nullptr;  // [-] per layer
    double* transpiration = nullptr;      // [m/s] per layer
    double* evaporation = nullptr;        // [m/s] per layer
    double* accumulated = nullptr;        // [m/s] 0: soil evaporation, k: transpiration of layer k
    double* rootShare = nullptr;          // [-] per layer, before stress
};

// Root uptake and soil evaporation of one land-use layer; rootDepth [m] is
// raised to the first layer's thickness. Returns the number of root layers.
int DistributeRootUptake(const RootUptakeInput& in, double& rootDepth, const RootUptakeOutput& out) noexcept;

// [mm] Water of the saturated zone: the water of the table layer g and of
// every layer below it, less the field-capacity water above the table height
// [m] in layer g. Its change plus the base flow is what reached (or left)
// the groundwater in a step.
double TableWater(int g, double height, int n, const double* z, const double* theta, const double* dz,
                  double fieldCapacity) noexcept;

struct GroundwaterCouplingInput {
    double newHeight = 0.0;   // h1 [m]
    int newLayer = 1;         // g1
    int oldLayer = 1;         // g0 (external table: the flux into it from above)
    double startWater = 0.0;  // [mm] TableWater of the step's start
    int n = 0;
    double s = 0.0;           // dt * 1000
    double baseflow = 0.0;    // [m/s] the base flow drawn in the step (pushed in: negative)
    bool externalTable = false;
    bool riverActive = false;
    RiverAccumulators river;
    // Layers 0..n.
    const double* z = nullptr;
    const double* theta = nullptr;
    const double* dz = nullptr;
    const double* fieldCapacity = nullptr;        // theta(3.45 m) per layer
    const double* surfaceDistribution = nullptr;  // [m/s] the solver's array p (p[0] leaves at the surface)
    const double* q = nullptr;
};

// [mm] Flux across the groundwater table over the step: the change of
// TableWater plus the base flow (and the river exchange); with an external
// table the flux into its layer from above.
double GroundwaterCouplingFlux(const GroundwaterCouplingInput& in) noexcept;

// [mm] Drainable pore volume of layers g..n-1: (thetaSat - theta(3.45 m)) dz,
// theta(3.45 m) of the entry without override.
double DrainablePoreVolume(const SoilTableEntry& soil, int g, int n, const double* thetaSat,
                           const double* dz) noexcept;

struct ImposedTableResult {
    double height = 0.0;        // [m] the imposed height, clamped to the profile bottom
    double balance = 0.0;       // [mm] water added (+) or taken (-)
    int groundwaterLayer = 1;
    double distance = 0.0;      // [m] table minus surface
};

// Moves the table of one column to the imposed height d [m]: layers 1..n,
// z[0..n], theta changed in place; drainable[k] = thetaSat - theta(3.45 m).
ImposedTableResult ImposeGroundwaterTable(double d, int g, double distance, int n, const double* z,
                                          const double* dz, double* theta, const double* thetaSat,
                                          const double* drainable) noexcept;

}  // namespace unsatkernels
