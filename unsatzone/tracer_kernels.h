// Tracers in the soil column on plain data: the transport of dissolved
// substances with the water of one internal step of the column solver, the
// bookkeeping of the surface store (input, direct runoff, sealing water,
// pond overflow), radioactive decay, the start values of the storage stack
// and the tracer part of the runoff concentration per subbasin.
//
// Storage modes. An evaporating tracer is kept as a concentration per level
// (it stays behind when water evaporates); a non-evaporating tracer as an
// amount, concentration x layer water [mm] (theta x 1000 x dz). Level 0 is
// the surface store (the water at the surface, or the pond), levels 1..L
// the soil layers.
//
// Transport (`TracerTransport`). Layer by layer from the top, the tracer
// crossing the upper boundary (a_i) and the lower boundary (m_i = a_(i+1)),
// leaving with interflow, base flow and exfiltration to the river and
// entering with river water is booked. An outflow that takes more water
// than the layer held at the start of the step (mixing ratio phi < 1) takes
// the layer's own start value only for the share phi; the rest is water
// that passed through from the layer above and carries that layer's value,
// already updated. Non-evaporating amounts are capped at max_conc times the
// water moved. Below the groundwater layer g the layers g..L mix fully
// (with the groundwater model active, the mixed value goes back to its
// first aquifer layer, whose water the layers below the table are). With
// that model the base flow and the inflow from below are the change of that
// layer's water: the tracer its faces moved with them comes as the model
// handed it (aquiferPending), a share in every internal step, and the
// transported layers' base flow, inflow from below and the water the
// solver's table moves beyond the fluxes go to (or come from) the mixing
// below the table at the layer's value (aquiferTracer). What the column
// took of the aquifer's hand is booked (aquiferGiven, negative), so that
// the two models' tracer adds up.
//
// Units: rates [m/s] over the cell, thicknesses [m], D = 1000 dt [mm per
// m/s], amounts [mm x concentration].
//
// Nothing here allocates, logs or touches a grid: the column solver calls
// these inside its parallel cell loop.
#pragma once

#include "frame/model_settings.h"

namespace uztracer {

// Values that turn a half-time [d] into an e-folding time.
inline constexpr double kHalfTimeToEFolding = 1.442695041111;
// Value of the layer-1 concentration grid of a non-evaporating tracer in a
// layer with (almost) no water.
inline constexpr double kNoWaterConcentration = 99999.0;
// [m3/m3] Water contents at or below these count as no water.
inline constexpr double kDryLayer = 0.001;
inline constexpr double kDryTopLayer = 0.0001;
// The point files: a non-evaporating tracer's concentration in a layer with
// at most this water content [m3/m3] is written as the second value.
inline constexpr double kPointDryLayer = 0.00001;
inline constexpr double kPointNoWaterConcentration = 1000000000.0;
// Mixing ratios above this take the outflow whole at the layer's own value.
inline constexpr double kWholeOutflow = 0.99999;

// What the transport and the bookkeeping need of one tracer's settings.
struct TracerRule {
    bool evaporating = false;
    bool radioactive = false;
    double maxConc = 0.0;   // x; caps the amount a non-evaporating flux carries
    double decay = 1.0;     // fraction left after one internal step (1: no decay)
};

// Fraction of a radioactive tracer left after an internal step of
// `stepMinutes` [min]: exp(-(step [d]) / (half_time 1.442695041111)).
double DecayFactor(double stepMinutes, double halfTimeDays) noexcept;

// `teilmodellklasse::WeightedMean`: (a c + b d) / (c + d), 0 when c + d = 0.
inline double WeightedMean(double a, double b, double c, double d) noexcept
{
    return c + d == 0.0 ? 0.0 : (a * c + b * d) / (c + d);
}

// The column of one internal step, arrays indexed 0..L.
struct TracerColumn {
    int L = 0;                        // soil layers
    int g = 1;                        // groundwater layer of the step
    const double* thetaOld = nullptr; // [-] content at the start of the step's iteration
    const double* theta = nullptr;    // [-] content after the step
    const double* thetaSat = nullptr;
    const double* dz = nullptr;       // [m]
    const double* q = nullptr;        // [m/s] flux through the lower boundary, negative downward (q[0]: surface)
    const double* interflow = nullptr;   // I [m/s]
    const double* baseflow = nullptr;    // B [m/s] drawn from the layer
    const double* inflowBelow = nullptr; // p [m/s]
    const double* riverIn = nullptr;     // Rin [m/s]
    const double* riverOut = nullptr;    // Rout [m/s]
    double z0 = 0.0;                  // [m] surface
    double zL = 0.0;                  // [m] bottom of the column
    double dt = 0.0;                  // [s] internal step
    double D = 0.0;                   // 1000 dt
    double rd = 0.0;                  // [m/s] direct runoff rate before the sealing water
    double ri = 0.0;                  // [m/s] interflow rate of the cell
    bool groundwaterModel = false;    // the aquifer below joins the mixing
    int stepsLeft = 1;                // internal steps of the sub-interval left, this one included
    // [m/s] The part of the base flow pumped for irrigation: it leaves the
    // saturated layers at the value the fields got (pumpValue), not with the
    // base flow.
    double pumped = 0.0;
};

// One tracer of the cell: its levels, worked on in place, and what the
// transport reports.
struct TracerCellValues {
    double* v = nullptr;        // levels 0..L of the storage stack
    double* start = nullptr;    // scratch 0..L: the start values of the step
    double riverValue = 0.0;    // rho: value of the infiltrating river water
    double groundwater = 0.0;   // c_gw: the groundwater model's layer-1 concentration (in and out)
    // _CONC_QI_: evaporating, the interflow concentration of the step
    // (set); non-evaporating, the interflow amount (added, so that a
    // sub-interval's internal steps sum up; the caller clears it per cell).
    double interflowValue = 0.0;
    // Amounts that left or entered the column in the step (evaporating:
    // concentration x mm), for the balance.
    double interflowOut = 0.0, baseflowOut = 0.0, riverOutflow = 0.0, riverInflow = 0.0, bottomOut = 0.0;
    // With the groundwater model, the tracer the layers gave the aquifer
    // with the fluxes of the step (negative: took from it; concentration x
    // mm, or the amount): the mixing below the table spreads it over the
    // layers.
    double aquiferTracer = 0.0;
    // What the groundwater model's first layer gained in the cell and the
    // column has not taken yet (in: the model's hand; out: the rest), and
    // what the column took, negated, summed over the internal steps.
    double aquiferPending = 0.0;
    double aquiferGiven = 0.0;
    // The tracer of the water reaching the surface store (added over the
    // internal steps) and what decayed in the column.
    double surfaceIn = 0.0;
    double decayed = 0.0;
    // An evaporating tracer's mass that left with the water the roots and
    // the soil surface took.
    double evaporated = 0.0;
    // The tracer of the soil sealing's water that joined the direct runoff.
    double sealingIn = 0.0;
    // The value of the pumped water, as the irrigation gave it to the
    // fields; pumpedOut: what it took out of the column (concentration x mm).
    double pumpValue = 0.0;
    double pumpedOut = 0.0;
};

// What one cell's tracer gained and lost over a model step, each added up
// over the sub-intervals (concentration x mm over the cell, or the amount):
// the soil-water model's account of its tracer mass.
struct CellTracerBook {
    double surfaceIn = 0.0;     // with the water reaching the surface store
    double sealingIn = 0.0;     // with the soil sealing's water
    double riverIn = 0.0;       // with the water infiltrating from the river
    double riverOut = 0.0;      // with the water exfiltrating to the river
    double pumped = 0.0;        // with the groundwater pumped for irrigation
    double aquiferGiven = 0.0;  // net to the groundwater model's first layer (negative: taken)
    double bottomOut = 0.0;     // through the column's bottom
    double decayed = 0.0;
    double evaporated = 0.0;
    double runoff = 0.0;        // direct runoff and interflow of the whole cell
    double base = 0.0;          // base flow of the whole cell
    double glacierRunoff = 0.0; // the glacierized share of those two, which no subbasin books
    double glacierBase = 0.0;
    // Of `pumped`, the share beside a dynamic glacier that no field gets: the
    // column of the open share pumps the whole cell's amount over that
    // share, and its tracer stands for the whole cell, as its runoff does.
    double glacierPumped = 0.0;
};

// The column's part of one sub-interval, as the transport booked it in `t`.
inline void AddToBook(CellTracerBook& book, const TracerCellValues& t) noexcept
{
    book.surfaceIn += t.surfaceIn;
    book.sealingIn += t.sealingIn;
    book.riverIn += t.riverInflow;
    book.riverOut += t.riverOutflow;
    book.pumped += t.pumpedOut;
    book.aquiferGiven += t.aquiferGiven;
    book.bottomOut += t.bottomOut;
    book.decayed += t.decayed;
    book.evaporated += t.evaporated;
}

// The tracer that left the column with the water booked as its base flow
// (concentration x mm, or the amount): over an active aquifer the
// exfiltration to the river (the base flow proper goes into the aquifer),
// otherwise the base flow of every layer, pumped water not included.
inline double BaseflowTracer(const TracerCellValues& t, bool groundwaterModel) noexcept
{
    return groundwaterModel ? t.riverOutflow : t.baseflowOut;
}

// Called after every layer and after the mixing with (layer, tracer) and
// five values of the layer, so that a floating-point error can name them.
struct FpeCheck {
    void (*check)(void* context, int layer, int tracer, double a1, double a2, double a3, double a4,
                  double a5) = nullptr;
    void* context = nullptr;
    void operator()(int layer, int tracer, double a1, double a2, double a3, double a4, double a5) const
    {
        if (check != nullptr) check(context, layer, tracer, a1, a2, a3, a4, a5);
    }
};

// The deepest layer n that takes part in the layer-by-layer transport: L
// when g + 1 >= L; otherwise from g + 1 down while the layer below gets
// inflow from below, then further while it exchanges with the river.
int DeepestTransportLayer(const TracerColumn& col) noexcept;

// Mixing ratios phi[1..n]: M / O when 0 < M < O (M the layer's start water
// as a rate, O its outflows), else 1.
void MixingRatios(const TracerColumn& col, int n, double* phi) noexcept;

// One internal step of T tracers (tracers[0..T-1], specs alike) through the
// column; phi is scratch of L + 1 values. Levels 0..L of every tracer
// change in place; the radioactive ones decay in levels 1..L at the end
// (the surface store decays with its input, SurfaceInput). Returns n.
int TracerTransport(const TracerColumn& col, const TracerRule* specs, TracerCellValues* tracers, int T, double* phi,
                    const FpeCheck& fpe = {}) noexcept;

// The tracers of one cell as the column solver carries them through its
// internal steps (arrays of `count` entries, owned by the solver's thread).
struct ColumnTracers {
    int count = 0;                       // T
    TracerRule* specs = nullptr;         // decay set by the solver for its internal step
    const double* halfTimes = nullptr;   // [d] of the radioactive tracers
    TracerCellValues* values = nullptr;  // v bound to the cell's stack levels 0..L
    const double* input = nullptr;       // c_in, the value of the water reaching the soil
    const double* sealing = nullptr;     // the value of the soil sealing's water; null: none
    double* directRunoff = nullptr;      // _CONC_QD_ of the sub-interval (out)
    double* phi = nullptr;               // scratch, L + 1 values
    bool groundwaterModel = false;
    FpeCheck fpe;
};

// ---- bookkeeping of a column step

// The water reaching the surface in one internal step [mm].
struct SurfaceWater {
    double input = 0.0;         // w_in
    double snowShare = 0.0;     // x
    double sealing = 0.0;       // sigma
    bool ponding = false;
    double pond = 0.0;          // P before the step's water is added
    bool sealingIsSurfaceStore = false;  // SurfStorSiltingUp is the sealing grid
    double sealingValue = 0.0;  // the value of the sealing's water
    bool sealingRunsOff = false;  // the surface store's sealing water runs off directly
};

// The tracer the step's water brought into the surface store: with the
// input (and snowmelt) and with the soil sealing's water.
struct SurfaceTracerIn {
    double input = 0.0;
    double sealing = 0.0;
};

// Decay of the surface store, then the tracer of the step's water booked
// into it (level 0): the input at value cIn, the sealing's water (in the
// pond, or in the surface store when it does not run off) at its own value.
// Returns the tracer that came (concentration x mm, or the amount).
SurfaceTracerIn SurfaceInput(double& v0, const TracerRule& spec, double cIn, const SurfaceWater& water) noexcept;

// Direct runoff after the transport: the value of the step's direct
// runoff (_CONC_QD_). Evaporating: the surface value. Non-evaporating:
// at most max_conc r_d D, taken out of the surface store (whose share that
// infiltrated the transport has already taken).
double DirectRunoffValue(double& v0, const TracerRule& spec, double rd, double D) noexcept;

// The sealing water sigma [mm] at value cs joins the direct runoff value
// cQD of rate rd [m/s] (before sigma / D is added to it).
double WithSealingWater(double cQD, const TracerRule& spec, double sigma, double cs, double rd, double D) noexcept;

// Pond overflow: with P above P_max the value that leaves with P - P_max
// (non-evaporating at most max_conc (P - P_max) and the pond's share
// (P - P_max) / P, taken out of the store); otherwise 0.
double PondOverflowValue(double& v0, const TracerRule& spec, double pond, double maxPond) noexcept;

// ---- start values and grids

// Start value of layer k: soilini above g, gwini from g on (all gwini for
// g < 2), as an amount value theta 1000 dz for a non-evaporating tracer.
double StartValue(int k, int g, double soilini, double gwini, bool evaporating, double theta, double dz) noexcept;

// Concentration of a level: the value itself (evaporating) or the amount
// over the level's water, 0 for a level without water.
double Concentration(double value, bool evaporating, double theta, double dz) noexcept;

// The layer-1 concentration grid: the stack value (evaporating) or the
// amount over the water of layer 1, 99999 when theta(1) <= 0.0001.
double TopLayerConcentration(double value, bool evaporating, double theta1, double dz1) noexcept;

// Concentration at the groundwater layer at the start: the concentration of
// level g, capped at max_conc when max_conc > 0.
double GroundwaterStartConcentration(double value, bool evaporating, double theta, double dz, double maxConc) noexcept;

// ---- runoff concentration of a tracer per subbasin

// Outflow value of a linear storage with retention e: 0 when the new water
// outflow S <= 0, else (e c_old S_old + (1 - e) c_in Q) / S.
double StorageOutflowConcentration(double e, double previousValue, double previousOutflow, double inflowValue,
                                   double inflow, double outflow) noexcept;

// One cell's base flow (share w of its weight a, water q [mm] above 0,
// `tracer` the tracer that left with it) added to its subbasin's sums,
// whose weighted value over weighted area is then the value the subbasin
// hands on: the sum of the tracer over the sum of the water.
inline void AddBaseflowTracer(ZoneRecord& sums, bool evaporating, double w, double a, double q, double tracer) noexcept
{
    sums.weightCount += w;
    if (evaporating) {
        const double weight = q * w;
        sums.weightedValueSum += weight * a * (tracer / q);
        sums.weightedAreaSum += weight * a;
        return;
    }
    sums.weightedValueSum += w * a * tracer;
    sums.weightedAreaSum += w * a * q;
}

// Qg of a tracer: the flow-weighted mean of base flow, interflow and direct
// runoff; 0 when the three flows are not above 0.
double TotalRunoffConcentration(double qb, double cb, double qi, double ci, double qd, double cd) noexcept;

}  // namespace uztracer
