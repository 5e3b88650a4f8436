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
