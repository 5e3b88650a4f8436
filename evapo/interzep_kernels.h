// Interception kernels: the water balance of one cell's vegetation layers
// (storage fill, throughfall, evaporation of stored water within the
// potential values), the glacier blend, the tracers carried through a
// single layer's storage, and the snow canopy of a forested cell (methods 21
// to 32), which runs the canopy-snow physics of the snow subsystem
// (snow/canopy_snow_kernels.h) on one record per cell. Plain data in, plain data out; no allocation, no
// logging, nothing thrown, so the interception model runs them inside the
// parallel row loop.
//
// Layers 1..n are the land-use layers, index 0 the cell as a whole.
// Units: storages [mm], flows [mm per step].
#pragma once

#include <span>

namespace interception {

// One layer of a cell, before and after the step.
struct LayerCell {
    bool hasLanduse = true;   // the layer's land-use index is not nodata
    double capacityFactor = -1.0;  // IntercepCap of the layer's land use [mm per LAI]; < 0: use Smax
    double lai = 0.0;         // leaf area index [-]
    double vcf = 0.0;         // vegetation cover fraction [-]
    double share = 1.0;       // ArcVeg fraction u of the cell; 1 without ArcVeg
    double storage = 0.0;     // S: in the storage at the start, out at the end
    double potential = 0.0;   // ETp: remaining potential transpiration, in and out
    double potentialInterception = 0.0;  // EI: potential interception evaporation, read only
    double evaporation = 0.0;   // E, out
    double throughfall = 0.0;   // T, out
};

// What the single-layer fill leaves for the tracers.
struct FillRecord {
    double input = 0.0;          // W
    double vcf = 0.0;
    double storageBefore = 0.0;  // S before filling
    double storageFilled = 0.0;  // S after filling, before the overflow is taken off
    double overflow = 0.0;       // S filled above the capacity, 0 without overflow
    double directThroughfall = 0.0;  // (1 - VCF) W
    double throughfall = 0.0;    // T after the overflow
    double storageAfter = 0.0;   // S after evaporation
};

// What bounds the evaporation of a layer's stored water (the method's units
// digit).
enum class EvaporationBound {
    PotentialTranspiration,  // ETp; what evaporates is taken off it
    PotentialInterception,   // EI; ETp is lowered by what evaporates
};

struct CellSettings {
    EvaporationBound bound = EvaporationBound::PotentialTranspiration;
    double storageMaximum = 0.0;  // Smax [mm per LAI]
    bool arcVeg = false;          // layers share the cell by their ArcVeg fractions
};

// K = IntercepCap LAI when IntercepCap >= 0, else LAI Smax.
inline double Capacity(double capacityFactor, double lai, double storageMaximum) noexcept
{
    return capacityFactor >= 0.0 ? capacityFactor * lai : lai * storageMaximum;
}

// (a c + b d) / (c + d); 0 when c + d = 0.
inline double WeightedMean(double a, double b, double c, double d) noexcept
{
    const double sum = c + d;
    return sum != 0.0 ? (a * c + b * d) / sum : 0.0;
}

// The interception of one cell: water input `input` (W) through the layers
// 1..n of `layers` (n + 1 entries), totals into entry 0. With one layer the
// fill is returned in `fill` for the tracers and entry 0 mirrors layer 1.
// A layer without land use passes its input on unchanged.
void InterceptCell(const CellSettings& settings, double input, std::span<LayerCell> layers,
                   FillRecord& fill) noexcept;

// The glacier path with glacier share h > 0 and the cell's water input P:
// T_0 := (1 - h) T_0 + h P; with h >= 0.99999 every E
// and S (0..n) become 0 and T_0 := P (the layer throughfalls 1..n are kept).
void BlendGlacier(double share, double input, std::span<LayerCell> layers) noexcept;

// The same blend one value at a time: what BlendGlacier leaves in one grid
// of the cell from the value it held (each value depends on its own alone),
// so that the grids of a cell can be blended by different hands.
enum class BlendedGrid { Storage, Evaporation, LayerThroughfall, CellThroughfall };
double BlendGlacierValue(BlendedGrid grid, double share, double input, double value) noexcept;

// One tracer in a single layer's storage.
struct TracerRule {
    bool evaporating = false;  // C is a concentration; otherwise a carried amount
    double decayFactor = 1.0;  // fraction left after one step (1 when not radioactive)
    double maxConcentration = 0.0;
};

struct TracerCell {
    double storage = 0.0;  // C: storage concentration (or amount), in and out
    double input = 0.0;    // Cin: concentration of the water input
    double flux = 0.0;     // Cout: concentration of the throughfall, out
};

// The tracer's way through the fill described by `fill`: decay, mixing of
// the input into the storage, the overflow and the throughfall
// concentration.
void CarryTracer(const TracerRule& rule, const FillRecord& fill, TracerCell& cell) noexcept;

// Several layers: the cell's totals (entry 0) as one store into which the
// whole input W mixes and out of which the throughfall leaves, the fill
// record CarryTracer takes. `storageBefore` is entry 0's storage before the
// step, `total` entry 0 after it.
FillRecord MixedLayersFill(double storageBefore, double input, const LayerCell& total) noexcept;

// The part of a cell with glacier share h that holds interception water:
// 1 - h, none where the glacier blend empties the storages.
double OpenShare(double share) noexcept;

// A tracer's mass that one cell booked in a step, concentration times mm
// over the whole cell.
struct TracerBook {
    double in = 0.0;          // with the cell's water input
    double given = 0.0;       // with the cell's throughfall
    double evaporated = 0.0;  // with the stored water that evaporated (an evaporating tracer)
    double decayed = 0.0;
};

// One cell with glacier share h and water input `cellInput` (P, the whole
// cell's, at `cellConcentration`): CarryTracer over the open part, whose
// fill `fill` describes at cell.input (below a canopy with snow its input
// is the canopy's liquid output at the canopy's value); then the cell's
// throughfall concentration of the glacier blend, P passing the glacier
// part at its own concentration. A cell whose storages the blend empties
// keeps no tracer either.
TracerBook CarryCellTracer(const TracerRule& rule, const FillRecord& fill, double cellInput, double cellConcentration,
                           double share, TracerCell& cell) noexcept;

// One tracer in the snow the canopy holds (methods 21 and above), `store`
// its concentration or amount: the water input P at `inputConcentration`
// mixes with the load, and the water the canopy releases (`released`, its
// liquid and unloaded snow) leaves at the load's value (an amount's share
// of released over released plus the load after, at most
// maxConcentration); sublimation leaves an evaporating tracer's. Returns
// the released water's concentration; `book` the canopy's mass of the cell.
double CarryCanopyTracer(const TracerRule& rule, double input, double inputConcentration, double loadBefore,
                         double loadAfter, double released, double& store, TracerBook& book) noexcept;

// The snow canopy (SCN) and, with `energyBalance`, the canopy energy balance
// (CEB) of the interception model.
struct CanopySettings {
    double minimumLai = 0.0;        // the canopy runs where the LAI sum is strictly above [-]
    double minimumRoughness = 0.0;  // ... and the largest roughness length strictly above [m]
    double laiScaling = 1.0;        // factor on the LAI sum [-]
    double threshold = 0.0;         // rain/snow threshold temperature T0R [deg C]
    double transitionZone = 0.0;    // half-width of the rain/snow transition [K]
    double timeStep = 0.0;          // [s]
    bool energyBalance = false;     // methods 31 and 32
};

// One cell of one step: inputs, the state the grids carry from step to
// step, and the values the grids take.
struct CanopyCell {
    // Inputs.
    double input = 0.0;          // P, water input [mm/step]
    double temperature = 0.0;    // air temperature [deg C]
    double recentMean = 0.0;     // mean air temperature of the last day [deg C]
    double humidity = 0.0;       // relative humidity [-]
    double radiation = 0.0;      // global radiation, slope-corrected
    double wind = 0.0;           // [m/s]
    double cloudiness = 0.0;     // [-]
    double laiSum = 0.0;         // sum of the layers' LAI [-]
    double roughnessMax = 0.0;   // max(0, roughness lengths of the layers) [m]
    double groundAlbedo = 0.0;   // CEB: albedo of the snow below [-]
    double groundSurfaceTemperature = 0.0;  // CEB: its surface temperature [K]
    double groundSnow = 0.0;     // CEB: total snow storage below [mm]
    // State, in and out.
    double load = 0.0;           // snow held in the canopy [mm]
    double albedo = 0.2;         // albedo of the canopy snow [-]
    double age = 0.0;            // age of the canopy snow
    double previousCanopyTemperature = 0.0;  // CEB: canopy temperature of the previous step [K]; 0 unknown
    // Out.
    double liquid = 0.0;         // water leaving the canopy, the storages' input W [mm/step]
    double solid = 0.0;          // snow leaving the canopy [mm/step]
    double subTemperature = 0.0; // air temperature below the canopy [deg C]
    double subHumidity = 0.0;    // relative humidity below the canopy [-]
    double subRadiation = 0.0;   // short-wave radiation below the canopy
    double subWind = 0.0;        // wind below the canopy [m/s]
    double longwave = 0.0;       // long-wave radiation below the canopy [W/m2]
    double sublimation = 0.0;    // [mm/step]
    double residual = 0.0;       // CEB: energy-balance residual [W/m2]
    double canopyTemperature = 0.0;  // CEB: [K]
    double difference = 0.0;     // CEB: canopy minus above-canopy air temperature [K]
};

// True when the cell's vegetation passes both thresholds (strictly above).
inline bool CanopyRuns(const CanopySettings& settings, double laiSum, double roughnessMax) noexcept
{
    return laiSum > settings.minimumLai && roughnessMax > settings.minimumRoughness;
}

// The snow canopy of one cell. Where the vegetation passes the thresholds
// the canopy snow record is filled (air temperature + 273.16, the last
// day's mean + 273.16 and a third of it in deg C limited to -2..2 as the
// offset), the precipitation split, the snow intercepted and, with the
// energy balance and snow on the ground, the canopy temperature solved;
// without snow on the ground the canopy temperature is the air below the
// canopy. Elsewhere the water passes unchanged, the canopy drops the snow
// it held as unloaded snow and is emptied (albedo 0.2) and the open-field values are taken, the canopy temperature
// being T + 273.15. Returns whether the canopy ran.
bool SnowCanopy(const CanopySettings& settings, CanopyCell& cell) noexcept;

}  // namespace interception
