// Per-cell physics of the multi-layer groundwater model (lateral/gwflow.h):
// plain values in, a value or a small struct out; no grid table, no log.
//
// Conventions: heads, tops (U, the upper limit of a layer) and thicknesses
// in m; conductivities k in m/s; transmissivities T in m²/s; leakances in
// 1/s; leakage in m/s (positive: water rises from the layer below into the
// layer above); dt in s. A layer is "full" (confined) when its head stands
// 0.01 m or more above its top.
#pragma once

#include <string>

namespace gwflow {

// [m] above the top of a layer from which it counts as full.
inline constexpr double kFullMargin = 0.01;
// Confined cells count a fifth of their head change in a sweep's maximum.
inline constexpr double kConfinedChangeDivisor = 5.0;
// [m] a groundwater table closer to the surface than this carries the pond.
inline constexpr double kSurfaceTolerance = 0.001;

// Upper bounds of the inputs that have no physical one but overflow the
// solver when huge (1e300 heads or inflows give heads of 1e306 m; a k of
// 1e30 makes every sweep diverge). Each lies far beyond nature: no aquifer
// is 100 km thick, no rock conducts 10 m/s, no head stands 100 km from sea
// level, no fixed inflow brings 1 m of water per second.
inline constexpr double kMostThickness = 1e5;     // [m]
inline constexpr double kMostConductivity = 10.0;  // [m/s]
inline constexpr double kMostHead = 1e5;          // [m] |head|, fixed or at the start
inline constexpr double kMostInflow = 1.0;        // [m/s] |fixed inflow|

// [m/s] leakage between a layer (head h) and the layer below (head hb, top
// ub), leakance in 1/s: the head difference hb - h when the upper head is
// below the lower one or the lower layer is full; otherwise (the lower layer not
// full and below the upper head) the drop to the lower layer's top, ub - h,
// when the upper head stands above that top, else none. The difference
// counts at most 1 m either way.
double Leakage(double h, double hb, double ub, double leakance) noexcept;

// The same leakage as a linear function of the two heads near (h, hb):
// L = constant + upper h + lower hb. Where the difference counts in full,
// upper = -leakance and lower = leakance (or 0, when only the drop to the
// lower layer's top counts); where it is clamped, both are 0.
struct LeakageTerms {
    double constant = 0.0;  // [m/s]
    double upper = 0.0;     // [1/s]
    double lower = 0.0;     // [1/s]
};
LeakageTerms LinearLeakage(double h, double hb, double ub, double leakance) noexcept;

// How far one sub-step of explicit leakage moves the head difference
// between a layer and the one below: dt leakance (1/S_upper + 1/S_lower).
// Above 1 the explicit exchange overshoots (the difference changes sign);
// above 2 it grows from step to step. Such cells exchange with the heads
// being solved instead. 0 without leakance.
inline double ExchangeFactor(double dt, double leakance, double sUpper, double sLower) noexcept
{
    if (!(leakance > 0.0)) return 0.0;
    return dt * leakance * (1.0 / sUpper + 1.0 / sLower);
}

// [m] a cell's start head: elevation + groundwater distance, plus the water
// on the surface (pond, else sealing storage, both in mm) when the table is
// at the surface. pond < 0 or sealing <= 0 count as none.
double StartHead(double elevation, double distance, bool pondUsed, double pond, bool sealingBound,
                 double sealing) noexcept;

// What a cell's (or a neighbour's) transmissivity depends on.
struct TransmissivityCell {
    double h = 0.0;        // [m] head
    double top = 0.0;      // [m] upper limit of the layer
    double b = 0.0;        // [m] aquifer thickness
    double bReduced = 0.0; // [m] thickness when not full (frozen depth removed in layer 1)
    double k = 0.0;        // [m/s] conductivity in the direction at hand
    double glacier = 0.0;  // [-] glacier fraction 0..1
};

// [m²/s] the cell value: b k when full, else (h - U + b') k (negative when
// the head lies below the bottom); 0 under any glacier. `fullAtMargin`:
// full already at h = U + 0.01 (y faces and every neighbour), else only
// above it (the cell's own x value).
double CellTransmissivity(const TransmissivityCell& c, bool fullAtMargin) noexcept;

// [m²/s] the face between two cells from their cell values: a value <= 0
// takes the other side's when that is wet, higher and the dry side may
// conduct (k > 0, no glacier), else 0; then the harmonic mean.
double FaceTransmissivity(double tCell, double tNeighbour, const TransmissivityCell& cell,
                          const TransmissivityCell& neighbour) noexcept;

// [m] A face between two neighbouring cells: the distance of their
// centres and the face's length, the means of the two cells' sizes across
// the face (size) and along it (along), the same seen from either cell.
struct Face {
    double distance = 0.0;
    double length = 0.0;
};
inline Face FaceBetween(double size1, double size2, double along1, double along2) noexcept
{
    return {0.5 * (size1 + size2), 0.5 * (along1 + along2)};
}

// One cell of a point-iteration sweep (method 1).
struct SorCell {
    double h = 0.0;         // [m] current iterate
    double hOld = 0.0;      // [m] at the start of the sub-step
    double previous = 0.0;  // [m] the iterate before h (adaptive relaxation)
    double top = 0.0;       // [m] upper limit of the layer
    double storage = 0.0;   // [-] S of the layer (confined)
    double storage1 = 0.0;  // [-] S of layer 1 (drainable porosity)
    double source = 0.0;    // [m/s] L_m - L_(m-1) + q
    // [1/s] leakage that depends on the cell's own head: the source is
    // then source - vertical h (0: the leakage is fixed for the sub-step).
    double vertical = 0.0;
    double dx = 0.0, dy = 0.0;  // [m]
    double dt = 0.0;            // [s]
    double alpha = 1.0;         // weight of the new neighbour heads
    // Conductances [m²/s] and weighted neighbour heads [m]: north, east,
    // south, west.
    double c[4] = {0.0, 0.0, 0.0, 0.0};
    double hn[4] = {0.0, 0.0, 0.0, 0.0};
};

struct SorResult {
    double h = 0.0;         // [m] new iterate
    double previous = 0.0;  // [m] new previous iterate
    double change = 0.0;    // [m] what enters the sweep's maximum
    double weight = 0.0;    // relaxation factor used (adaptive only)
};

// One update of a cell; relaxation < = 0 is adaptive (factor 1..2 from the
// last two changes), 1 takes the new value, any other value scales the
// change.
SorResult SorUpdate(const SorCell& c, double relaxation) noexcept;

// Solves w_i x_(i-1) + d_i x_i + e_i x_(i+1) = r_i, i = 0..n-1, by the Thomas
// algorithm; d and r are overwritten, the solution goes to x.
void SolveTridiagonal(const double* w, double* d, const double* e, double* r, double* x, int n) noexcept;

// Whether a cell oscillates: the last two head changes d1, d2 [m] exceed
// `bound` in opposite directions.
inline bool Oscillates(double d1, double d2, double bound) noexcept
{
    return (d1 > bound && d2 < -bound) || (d1 < -bound && d2 > bound);
}

// [mm] balance error of a cell: storage change (h - hOld) S less the net
// inflow volume [m³] over the cell area [m²].
inline double BalanceError(double h, double hOld, double storage, double inflowVolume, double area) noexcept
{
    return ((h - hOld) * storage - inflowVolume / area) * 1000.0;
}

// [m] the water-filled part of a layer of thickness b and top `top` at head
// h: b, less what the head stands below the top, at least 0.
inline double SaturatedThickness(double b, double top, double h) noexcept
{
    const double s = h < top ? b - (top - h) : b;
    return s > 0.0 ? s : 0.0;
}

// [m] the water a cell of a layer gains per unit area when its head moves
// from hOld to h: sAbove per metre above the layer's top, sBelow per metre
// below it (a head crossing the top gains each part at its own
// coefficient). A function of the two heads alone, so the water a layer
// holds never depends on the path its head took.
inline double StorageChange(double hOld, double h, double top, double sAbove, double sBelow) noexcept
{
    const bool above = hOld >= top;
    if ((h >= top) == above) return (above ? sAbove : sBelow) * (h - hOld);
    return above ? sAbove * (top - hOld) + sBelow * (h - top) : sBelow * (top - hOld) + sAbove * (h - top);
}

// [m] the head at which a cell that started at hOld has gained `gain` [m of
// water per unit area] (the inverse of StorageChange). Where the side the
// head starts on stores nothing (a coefficient of 0) and the gain does not
// take it to the other side, no head stores the gain: `keep` is returned.
inline double HeadForGain(double hOld, double gain, double top, double sAbove, double sBelow, double keep) noexcept
{
    const bool above = hOld >= top;
    const double s = above ? sAbove : sBelow;
    const double other = above ? sBelow : sAbove;
    const bool across = above ? gain < s * (top - hOld) : gain >= s * (top - hOld);
    if (!across) return s > 0.0 ? hOld + gain / s : keep;
    if (!(other > 0.0)) return top;
    return top + (gain - s * (top - hOld)) / other;
}

// The faces of a cell in the order of the tracer mixing: north, east,
// south, west, from the layer above, from the layer below.
inline constexpr int kMixFaces = 6;

// A cell's tracer over one sub-step: the volume at the start v0 [m³] holds
// concentration c0; face i brings volume[i] [m³] (negative: out of the cell)
// at upstream[i], the concentration of the cell the water leaves (the
// neighbour's for an inflow, c0 for an outflow). A closed face has volume 0.
struct MixCell {
    double v0 = 0.0;
    double c0 = 0.0;
    double volume[kMixFaces] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    double upstream[kMixFaces] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
};

struct MixResult {
    double c1 = 0.0;    // mixed concentration; 0 when the cell ends empty
    double v1 = 0.0;    // [m³] volume at the end
    double mass = 0.0;  // [concentration x m³] what the cell got in all
};

// Mass balance of a fully mixed cell: c1 = (v0 c0 + sum volume_i
// upstream_i) / v1, v1 = v0 + sum volume_i; 0 when v1 <= 0.
inline MixResult Mix(const MixCell& c) noexcept
{
    double mass = c.v0 * c.c0;
    double v1 = c.v0;
    for (int i = 0; i < kMixFaces; ++i) {
        mass += c.volume[i] * c.upstream[i];
        v1 += c.volume[i];
    }
    return {v1 > 0.0 ? mass / v1 : 0.0, v1, mass};
}

// The file of the heads at the start of a sub-step: "_old" before the last
// "." of the head file's name, or appended when it has none.
std::string OldHeadFileName(const std::string& headFile);

}  // namespace gwflow
