// Per-cell rules of dynamic phenology and of the land-use update with soil
// state: forcing and chilling units from the day's mean temperature, the
// water-stress factor, the running day mean and the redistribution of soil
// water when the roots deepen or retreat. Plain data in and out, no grid
// table, no log.
//
// The sigmoid forcing is the one commonly used for bud burst of temperate
// trees (forcing units per day rising from 0 to 28.4 around Tb + 18.4 °C);
// the chilling function is the triangular one with its maximum of one unit
// per day at the chilling optimum and none outside the two offsets.
#pragma once

// Forcing units of one day [-/day] at the day's mean temperature t [°C] with
// base temperature tb [°C]: 28.4 / (1 + exp(-0.185 (t - tb - 18.4))) above
// tb, 0 at or below it.
double SigmoidForcing(double t, double tb) noexcept;

// Degree-day forcing [°C day]: t - tb above tb, 0 otherwise.
double LinearForcing(double t, double tb) noexcept;

// Chilling units of one day [-/day]: 0 at or below offset1 and at or above
// offset2, rising linearly to 1 at tc, falling linearly from tc to offset2.
double ChillingUnits(double t, double offset1, double tc, double offset2) noexcept;

// Water stress of the forcing [-]: (m - hReduDry) / (150 - hReduDry) for m at
// or above hReduDry, else 0; 0 when hReduDry is 150 (no range to scale in).
double WaterStress(double meanTheta, double hReduDry) noexcept;

// The forcing a day adds with stress h: f (1 + factor h) for a positive
// stress factor, f otherwise.
double StressedForcing(double f, double stressFactor, double h) noexcept;

// Running mean of the k-th value (k from 1): mean + (value - mean) / k.
double RunningMean(double mean, double value, int k) noexcept;

// One cell of the orvanvco64 soil model when the root zone's capacity
// changes from p to q [mm]: b relative fill of the active storage
// (soil_storage), a inactive field capacity (nFKia) [mm], r relative fill
// of the inactive storage (SBia), s saturated soil partition (SSP).
struct RootZoneStorages {
    double b = 0.0;  // [-]
    double a = 0.0;  // [mm]
    double r = 0.0;  // [-]
    double s = 0.0;  // [-]
};

// Moves capacity and water between the active and the inactive storage: a
// deeper root zone (q > p) takes capacity q - p with its water from the
// inactive storage; when q exceeds p + a it takes all of it (a = 0, r = 1)
// and the capacity beyond p + a counts as full, so the deficit below
// saturation is what is kept. A shallower one (q < p) gives capacity p - q
// with its water back. The saturated partition keeps its unsaturated part
// in mm: s = (s - 1) p / q + 1. Nothing changes when p or q is 0 or less.
void RedistributeRootZone(RootZoneStorages& c, double p, double q) noexcept;
