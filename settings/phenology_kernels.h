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
//
// The daily step of one cell and vegetation layer is one kernel per method
// of the land-use entry (DynamicPhenology), on a PhenologyCell that holds
// the day's inputs and the cell's state; the entry supplies the parameters
// and is only read.
#pragma once

#include <optional>

#include "tables/landuse_table.h"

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
// and the capacity beyond p + a comes full, so the deficit below saturation
// is what is kept: the roots reach into the saturated zone, which gives the
// water q - p - a [mm], returned for the soil model to take from its
// saturated zone. A shallower one (q < p) gives capacity p - q with its water
// back. Either way b p + r a (+ the water returned) is kept. The saturated
// partition keeps its unsaturated part in mm: s = (s - 1) p / q + 1. Nothing
// changes when p or q is 0 or less.
double RedistributeRootZone(RootZoneStorages& c, double p, double q) noexcept;

// Mean of the last seven days: `levels` 1..7 hold the daily means, newest
// first; today's mean moves in at level 1 and the oldest drops out. Returns
// the sum of the seven levels over `days` (the days in the mean so far).
double PushDayIntoSevenDayMean(double* levels, double today, int days) noexcept;
// The same mean of the levels as they are, without a new day.
double SevenDayMean(const double* levels, int days) noexcept;

// ------------------------------------------------------------ daily step

// The dynamic methods of a land-use entry, by its method number.
enum class DynamicPhenology {
    Sigmoid = 3,           // "DynamicPhenology_1": sigmoid forcing up to F*
    Chilling = 4,          // "DynamicPhenology_2": chilling lowers the forcing needed
    FixPoints = 5,         // "DynamicPhenology_3": fix points reached by degree days
    StartAndLeafFall = 6,  // "DynamicPhenology_4": start and leaf fall
};

// The dynamic method of a land-use method number; none for the others.
std::optional<DynamicPhenology> DynamicPhenologyOf(int method) noexcept;
// The method keeps a start day per cell (Pheno_start): all but FixPoints.
bool HasStartDay(DynamicPhenology method) noexcept;
// The method keeps fix-point days per cell (MultipleStartTimes): FixPoints
// and StartAndLeafFall.
bool HasFixPointStack(DynamicPhenology method) noexcept;

// One cell and vegetation layer on day of year t.
struct PhenologyCell {
    // Inputs.
    double temperature = 0.0;  // [deg C] the day's mean
    double stress = 0.0;       // h [-] water stress of the forcing
    double movingMean = 0.0;   // [deg C] mean of the last seven days
    // State, in and out.
    double forcing = 0.0;      // sum of forcing units [-] ([deg C day] for FixPoints)
    double start = -1.0;       // start day [day of year]; below 0 while not begun
    double chilling = 0.0;     // sum of chilling units [-] (cold days for StartAndLeafFall)
    double fStar = 0.0;        // [-] forcing the start needs
    double leafFall = 0.0;     // start of leaf fall [day of year], 0 none; the cell's, shared by its layers
    double coldDays = 0.0;     // days in a row whose seven-day mean is below the xylem stop
    // The cell's fix points of the layer: level 0 the forcing threshold of
    // the phase reached last, levels 1..n their days [day of year], -1 not
    // reached yet; null for a method without them.
    double* fixPoints = nullptr;
};

// The sigmoid start: method Sigmoid, and Chilling and StartAndLeafFall on
// the days their entry's own forcing does not apply yet (`forcing`). From
// the end of the dormancy until the start the forcing adds up; passing F*
// starts the season on day t and moves the phase of the fix points, when
// the cell has them, to begin then. The reset day clears forcing, start,
// leaf fall and fix points.
void SigmoidStartDay(const LanduseTableEntry& e, int t, PhenologyCell& cell) noexcept;

// Chilling: the sigmoid forcing runs up to the start against the F* that
// the chilling of the dormancy set: F* = a exp(b chilling), on the day
// before its end; chilling adds up from its start to its end.
void ChillingDay(const LanduseTableEntry& e, int t, PhenologyCell& cell) noexcept;

// FixPoints: degree days add up all year; the current phase begins on the
// day they pass its threshold, or on its latest date. January 1 starts the
// year again.
void FixPointDay(const LanduseTableEntry& e, int t, PhenologyCell& cell) noexcept;

// StartAndLeafFall: degree days above T1 add up from the end of the
// dormancy to the start; the fix points move with it; days at or below T0
// count as chilling, which sets F* = a + b ln(chilling). After the start
// and from day t_xs1, leaf fall begins after five cold days in a row, on
// its fix point's date, or at once when its index lies beyond the fix
// points; it moves that fix point (and the levels before it) to day t.
void StartAndLeafFallDay(const LanduseTableEntry& e, int t, PhenologyCell& cell) noexcept;

// Day t of the entry's method: the sigmoid start while the entry's forcing
// applies to a method with a start day, else the method's own kernel.
void PhenologyDay(DynamicPhenology method, const LanduseTableEntry& e, int t, PhenologyCell& cell) noexcept;

// The state of a cell with a start day at the start of the run: what the
// grids hold unless it is below 0, else forcing 0, the entry's default
// start day, chilling 0 and the entry's F*. True when a chilling state was
// given (0 or more): the dormancy is under way and the entry's own forcing
// applies.
bool StartDayStateAtStart(const LanduseTableEntry& e, PhenologyCell& cell) noexcept;

// The fix points of a cell at the start of the run, start day of year t,
// cell elevation z [m], levels 0..e.n: each fix point's day shifted by its
// altitude dependence from 400 m; with FixPoints a phase reached by forcing
// after t is -1 and level 0 the threshold of a forcing phase before t.
// Level 0 is expected at 0.
void FixPointsAtStart(const LanduseTableEntry& e, DynamicPhenology method, int t, double z, double* q) noexcept;
