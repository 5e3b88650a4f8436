/*
 * Turns one cell's texture, tillage and rain into a split of its water between soil and direct
 * runoff. Grain diameter and days since tillage feed the final capacity and the disposition; with
 * the energy sum these give the step's capacity, which SplitWater applies. Nothing is stored here,
 * so the caller hands the previous energy sum back in.
 */
#include "lateral/siltingup_kernels.h"

#include <algorithm>
#include <cmath>

namespace siltingup {

double GeometricMeanDiameter(const GrainSizes& g) noexcept
{
    // Log10 of the class diameters [mm] (squared: the 0.5 takes the mean of
    // each class's bounds), weighted by the class fractions.
    const double exponent = 2.1003620619491743 * g.silt - 1.0969100130080562 * g.clay + 5.100385157531412 * g.sand +
                            7.100370545117563 * g.stones[0] + 8.100370545117563 * g.stones[1] +
                            9.100370545117563 * g.stones[2] + 10.100370545117563 * g.stones[3];
    return std::pow(10.0, 0.5 * exponent);
}

double DaysSinceTillage(int t, int count, const int* d) noexcept
{
    if (d[0] < kNoTillageBelow) return 0.0;
    // With d = {-66, 100, 300} and count 2, day 50 gives 116, day 200 gives 100 and day 300 gives
    // 0.3.
    int reference = d[count];
    if (t < d[count] && count > 0) {
        if (t < d[1]) {
            reference = d[0];
        } else {
            for (int i = 2; i <= count; ++i) {
                if (t < d[i]) {
                    reference = d[i - 1];
                    break;
                }
            }
        }
    }
    const int days = t - reference;
    // Zero would read as no tillage in Disposition and KineticEnergy.
    return days == 0 ? kTillageDay : static_cast<double>(days);
}

double EnergyPerMillimetre(double intensity) noexcept
{
    if (intensity >= kSaturatedEnergyIntensity) return kSaturatedEnergy;
    // Just above 0.05 mm/h this is still about 0.53, so the logarithm never makes the energy
    // negative.
    if (intensity > kNoRainIntensity) return 11.89 + 8.73 * std::log10(intensity);
    return 0.0;
}

double FinalInfiltration(const SealingParameters& p, double Dg, double sand) noexcept
{
    return p.B * std::pow(Dg, p.C) * std::pow(100.0 * sand, p.D);
}

double Disposition(const SealingParameters& p, double Dg, double sand, double T) noexcept
{
    if (!(T > 0.0)) return 0.0;
    return p.E * std::pow(100.0 * sand, p.F) * std::pow(Dg, p.G) * std::pow(T, p.H);
}

double KineticEnergy(double I, double W, double cover, double dtMinutes, double T, double previous,
                     double rainPause, double minimumRainPause) noexcept
{
    if (!(T > 0.0)) return 0.0;
    double energy = I * W * (1.0 - cover) * dtMinutes / 60.0;
    // A pause equal to the minimum already drops the old sum.
    if (minimumRainPause > rainPause) energy += previous;
    return energy;
}

double Capacity(double I0, double Iinf, double Cv, double KE, double dtMinutes) noexcept
{
    return (Iinf + (I0 - Iinf) * std::exp(-Cv * KE)) * dtMinutes / 60.0;
}

WaterSplit SplitWater(double U, double S, double capacity, bool tilled) noexcept
{
    const double w = U + S;
    WaterSplit split;
    // With U = 5, S = 2 and capacity 4, 3 runs off and 4 infiltrates; untilled, all 7 infiltrate.
    split.directRunoff = tilled ? w - std::min(w, capacity) : 0.0;
    split.infiltrating = w - split.directRunoff;
    return split;
}

}  // namespace siltingup
