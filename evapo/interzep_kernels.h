// Interception kernels: the water balance of one cell's vegetation layers
// (storage fill, throughfall, evaporation of stored water within the
// potential values), the glacier blend and the tracers carried through a
// single layer's storage. Plain data in, plain data out; no allocation, no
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

struct CellSettings {
    int evaporationSource = 1;  // units digit of the method: 1 transpiration bound, 2 interception bound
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
// with h >= 0.99999 every E and S (0..n) and T_0 become 0 (the layer
// throughfalls 1..n are kept), then T_0 := (1 - h) T_0 + h P.
void BlendGlacier(double share, double input, std::span<LayerCell> layers) noexcept;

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

}  // namespace interception
