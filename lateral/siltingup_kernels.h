// Per-cell physics of the soil sealing (siltingupclass, lateral/siltingup.h)
// on plain values: no grid table, no log, no files.
//
// Rain beating on bare tilled soil seals its surface. The kinetic energy of
// the rain on the uncovered share of a cell is summed since the last rain
// pause long enough for the subbasin; the infiltration capacity falls from
// an initial value I_0 towards a final value I_inf as that energy grows:
//   capacity = (I_inf + (I_0 - I_inf) exp(-C_v KE)) dt / 60   [mm/step]
// with the disposition C_v set by soil texture and the days since the last
// tillage. Water beyond the capacity leaves as direct runoff.
//   Dg    geometric mean grain diameter [mm] from the grain-size fractions
//         (log-mean of the class diameters: silt, clay, sand, stones 1..4)
//   W     energy per millimetre of rain [J/(m2 mm)]: 11.89 + 8.73 log10(I)
//         for 0.05 < I < 76.2 mm/h, 28.33 from 76.2 mm/h, else 0
//   I_inf = B Dg^C (100 sand)^D               [mm/h]
//   C_v   = E (100 sand)^F Dg^G T^H, T the days since tillage (0 for T <= 0)
//   I_0   = A                                 [mm/h]
// Defaults of A..H: 65, 12.2, 0.52, -0.64, 0.013, -1.03, 0.7, -0.19.
#pragma once

namespace siltingup {

// Rain intensities [mm/h]: at most this is no rain; from the upper one the
// energy per millimetre stays constant.
inline constexpr double kNoRainIntensity = 0.05;
inline constexpr double kSaturatedEnergyIntensity = 76.2;
inline constexpr double kSaturatedEnergy = 28.33;  // [J/(m2 mm)]
// The largest |exponent| C, D, F, G, H of method 2: a power of Dg, 100 sand
// or T beyond it overflows the disposition or the final infiltration.
inline constexpr double kMostSealingExponent = 10.0;
// As method 1, method 3 has no disposition Z without tillage (T = 0) and no
// energy per millimetre W without rain: only a value that is used must be
// finite (W = 11.89 + 8.73 LOG10(P) is -inf in a dry step, a power of O
// infinite without tillage). The capacity's expressions then see them so.
inline void KeepUsedSealingValues(double T, double I, double& Z, double& W)
{
    if (!(T > 0.0)) Z = 0.0;
    if (!(I > kNoRainIntensity)) W = 0.0;
}
// Days since tillage on the day of tillage itself.
inline constexpr double kTillageDay = 0.3;
// Tillage lists whose first day lies below this hold no tillage.
inline constexpr double kNoTillageBelow = -9997.0;

struct GrainSizes {
    double sand = 0.0;
    double silt = 0.0;
    double clay = 0.0;
    double stones[4] = {0.0, 0.0, 0.0, 0.0};
};

// Parameters A..H of methods 1 and 2.
struct SealingParameters {
    double A = 65.0;
    double B = 12.2;
    double C = 0.52;
    double D = -0.64;
    double E = 0.013;
    double F = -1.03;
    double G = 0.7;
    double H = -0.19;
};

// [mm] geometric mean grain diameter.
double GeometricMeanDiameter(const GrainSizes& g) noexcept;

// Days since the last tillage for day of year t, tillage days d[1..count]
// ascending with d[0] = d[count] - 366 (the last one of the year before);
// 0 without tillage (d[0] below -9997), 0.3 on a tillage day.
double DaysSinceTillage(int t, int count, const int* d) noexcept;

// [J/(m2 mm)] energy per millimetre of rain of intensity I [mm/h].
double EnergyPerMillimetre(double intensity) noexcept;

// [mm/h] final infiltration capacity I_inf.
double FinalInfiltration(const SealingParameters& p, double Dg, double sand) noexcept;

// [1/(J/m2)] disposition C_v; 0 for T <= 0.
double Disposition(const SealingParameters& p, double Dg, double sand, double T) noexcept;

// [J/m2] kinetic energy after a step: the step's own (intensity I [mm/h],
// energy per mm W, uncovered share 1 - cover, dt [min]), plus the old sum
// while the cell's rain pause is shorter than the subbasin's minimum; 0
// without tillage (T <= 0).
double KineticEnergy(double I, double W, double cover, double dtMinutes, double T, double previous,
                     double rainPause, double minimumRainPause) noexcept;

// [mm/step] infiltration capacity of methods 1 and 2.
double Capacity(double I0, double Iinf, double Cv, double KE, double dtMinutes) noexcept;

// The water of a cell in a step: input U and surface storage S [mm] meet
// the capacity [mm]; what exceeds it runs off directly, unless the cell's
// land use has no tillage.
struct WaterSplit {
    double directRunoff = 0.0;  // [mm/step]
    double infiltrating = 0.0;  // [mm/step] what stays as the soil's input
};
WaterSplit SplitWater(double U, double S, double capacity, bool tilled) noexcept;

}  // namespace siltingup
