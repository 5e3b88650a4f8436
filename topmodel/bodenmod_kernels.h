// The soil model's rules on plain data: the conversions of its subbasin
// parameters, the TOPMODEL quantities of the start and the transfer of its
// hydraulic conductivity to the model step.
//
// TOPMODEL (Beven and Kirkby 1979): a subbasin's saturated zone drains
// Q = Q0 exp(-S̄ / m) with the transmissivity term
// Q0 = T exp(-λ̄), T = 60000000 dt Tkorr [mm per step] (Tkorr the
// transmissivity in m²/s, 1000 mm per m, 60 s per minute, dt in minutes),
// λ̄ the mean topographic index ln(a / tan β) of its cells and m the
// recession parameter [mm]. The local deficit of a cell is
// SD = S̄ - (λ - λ̄) m: wetter (lower deficit) where the index is higher.
#pragma once

namespace topmodel {

// [min] A recession constant given in hours: 60 below 0.001 h (0 switches
// the storage to an hour), else hours × 60.
double RecessionMinutes(double hours) noexcept;

// [-] The share of a linear storage's content kept over one step,
// exp(-dt / k), with dt and k in minutes.
double RecessionFactor(double stepMinutes, double recessionMinutes) noexcept;

// [per step] The delayed base flow's generation rate given per hour.
double AlphaPerStep(double alphaPerHour, double stepMinutes) noexcept;

// [mm per step] The water input above which the excess bypasses the soil
// storage, given for an hourly step: scaled by (dt / 60)^0.6.
double BypassThresholdPerStep(double hourlyThreshold, double stepMinutes) noexcept;

// [mm per step] A saturated conductivity in m/s over a step of dt minutes.
double ConductivityPerStep(double metresPerSecond, double stepMinutes) noexcept;

// [mm per step] The transmissivity term Q0 = exp(ln(60000000 dt Tkorr) - λ̄).
double TransmissivityTerm(double stepMinutes, double tkorr, double meanIndex) noexcept;

// [mm per step] Base flow of a subbasin: Q0 exp(-S̄ / m).
double SubbasinBaseflow(double q0, double meanDeficit, double m) noexcept;

// Sums of a subbasin over its cells, each value weighted by its cell weight
// w (RelCellArea, or 1): sx += v w, weight += w.
struct WeightedSum {
    double sx = 0.0;
    double weight = 0.0;

    void Add(double value, double w) noexcept
    {
        sx += value * w;
        weight += w;
    }
    // The weighted mean; `none` when no weight was added.
    double Mean(double none) const noexcept { return weight > 0.0 ? sx / weight : none; }
};

}  // namespace topmodel

namespace topmodel {

// The soil method of the control file: 2 keeps the delayed base-flow
// storage QBB, any other number runs without it.
enum class SoilMethod { WithoutDelayedBaseflow, WithDelayedBaseflow };

// ------------------------------------------------------------ one soil cell
//
// The step of a soil cell (not glacier, not lake). The local deficit comes
// from the subbasin's mean: SD = S̄ - λs. Water moves in this order:
//   capillary rise out of the interflow storage into the soil storage
//     (only with SHmax > 0.001): c = SIF x Rrueck with x = SIF / SHmax while
//     SIF fits into the soil's room y = (1 - SB) nFK, else x y Rrueck;
//   exchange with the saturated zone while SD lies below the root zone's
//     threshold thr = 1000 θd rd Rrueck [mm]: at SD <= 0.1 the soil storage
//     is filled from it (SSP = 1); otherwise the saturated part p = 1 - SD /
//     thr gives back or takes the soil water between SBold and SB, the part
//     above the last step's SSP interpolated towards a full soil storage;
//     the inactive storage is dissolved, its water SBia nFKia lowering the
//     deficit. Below the root zone (SD >= thr) a deeper table shrinks the
//     inactive capacity nFKia, the water of the capacity leaving lowering
//     the deficit;
//   snow share: on a cell with solid snow above 10 mm the share QDsnow of the
//     water input runs off directly (the water-input grid loses it);
//   the soil storage takes the water input up to Pgrenz, the rest enters
//     the drainage storage SUZ; an overflowing soil storage fills the
//     inactive storage (nFKia >= 1), the rest goes to SUZ; a store filled
//     beyond full ends (nFKia 0) and its whole content goes to SUZ;
//   so SB nFK + SBia nFKia + SUZ + SIF - SD changes by the water input and
//     the outflows only;
//   SUZ beyond the unsaturated room SD - SHmax spills into the interflow
//     storage; SIF above SHmax runs off directly;
//   interflow QI = (1 - f) SIF with f the recession factor per step;
//   drainage from SUZ to the saturated zone K Kkorr exp(-SD / m) (exp(0)
//     above the surface), at most SUZ; method 2: delayed base flow
//     alpha exp(-SD / m).
// Units: mm and mm per step; SB, SBold, SBia, SSP shares.

struct SoilCellParameters {
    double m = 0.0;        // [mm]
    double Kkorr = 0.0;    // [-]
    double SHmax = 0.0;    // [mm]
    double f = 0.0;        // [-] interflow recession factor per step
    double alpha = 0.0;    // [per step]
    double Pgrenz = 0.0;   // [mm per step]
    double Rrueck = 0.0;   // [-]
    double QDsnow = 0.0;   // [-]
    SoilMethod method = SoilMethod::WithoutDelayedBaseflow;
};

// What the step changes in place.
struct SoilCellState {
    double SD = 0.0;     // [mm]
    double SUZ = 0.0;    // [mm]
    double SIF = 0.0;    // [mm]
    double SB = 0.0;     // [-]
    double SBold = 0.0;  // [-]
    double SBia = 0.0;   // [-]
    double nFKia = 0.0;  // [mm]
    double SSP = 0.0;    // [-]
};

struct SoilCellInputs {
    double meanDeficit = 0.0;    // S̄ [mm]
    double scaledIndex = 0.0;    // λs = (λ - λ̄) m [mm]
    double nFK = 0.0;            // [mm], above 0
    double K = 0.0;              // [mm per step]
    double thetaD = 0.0;         // [-] drainable porosity
    double rootDepth = 0.0;      // [m]
    double snowSolid = 0.0;      // [mm]; 0 without the grid
    double infiltrationExcess = 0.0;  // [mm per step]; 0 without the grid
};

struct SoilCellFluxes {
    double deficit = 0.0;        // SD after the exchange (the subbasin's deficit sum)
    double QI = 0.0;             // interflow [mm per step]
    double QD = 0.0;             // direct runoff [mm per step]
    double drainage = 0.0;       // SUZ to the saturated zone [mm per step]
    double delayed = 0.0;        // delayed base-flow generation [mm per step]
    // When the interpolation of the exchange would divide by 1 - SSP = 0:
    // the new partition and the flow so far.
    bool capillaryFailure = false;
    double failedPartition = 0.0;
    double failedFlow = 0.0;
};

// The step of one soil cell; `waterInput` [mm per step] loses the snow
// share. On a capillary failure the cell is left where it failed.
SoilCellFluxes SoilCellStep(SoilCellState& cell, double& waterInput, const SoilCellInputs& in,
                            const SoilCellParameters& p) noexcept;

// Infinite-slope stability index (factor of safety) of a cell: soil depth h
// [m], wet density rho [kg/m³], slope [degrees], friction angle phi
// [radians], cohesions [Pa], the saturated height from SD [mm] and θd.
// -1 where h, rho or the slope is not above 0 or the slope reaches 90°.
double SlopeStabilityIndex(double rootCohesion, double soilCohesion, double rho, double phi, double h,
                           double slopeDegrees, double SD, double thetaD) noexcept;

}  // namespace topmodel

namespace topmodel {

// ------------------------------------------------------------ infiltration
//
// Green-Ampt style infiltration of one cell's water input WI [mm per step]
// ahead of the soil step. The soil takes up to its conductivity K [mm per
// step]; a wetting front with the storage suction s = n_f ψ [mm] (n_f the
// fillable porosity, ψ the soil's suction) reaches saturation after
//   ts = (s / WI) / (WI / K - 1)   [steps];
// before it the soil takes everything, after it the effective conductivity
// Keff = K (1 - ts) (a cell saturated in the last step: ts = 0, Keff = K)
// gives the infiltration
//   F = min(WI, Keff / 2 + sqrt(Keff² / 4 + Keff (2 s + WI ts) + (WI ts)²)).
// Of the rest WI - F the share P bypasses through macropores and stays in
// the water input; (1 - P)(WI - F) is the infiltration excess.
// No excess (and no saturation) when WI <= K, K <= 0, n_f <= 0 or ts > 1.

// [-] The fillable porosity: (1 - SUZ / SD) θd (0 when SD <= 0) plus the
// room of the soil storage (1 - SB) nFK 0.001 / rd when the root depth rd
// [m] is above 0.
double FillablePorosity(double SD, double SUZ, double thetaD, double SB, double nFK, double rootDepth) noexcept;

struct InfiltrationResult {
    double excess = 0.0;      // INFEX [mm per step]
    double waterInput = 0.0;  // the water input left for the soil [mm per step]
    double saturated = 0.0;   // SATM: 1 when the front reached saturation
};

// One cell: WI, K [mm per step], n_f [-], ψ [mm], P [-] and the last step's
// SATM.
InfiltrationResult InfiltrationCellStep(double WI, double K, double fillablePorosity, double suction, double P,
                                        double saturatedBefore) noexcept;

}  // namespace topmodel
