// Per-cell physics of dynamic glaciers: the firn levels a glacier cell
// starts with, the melt of firn taken from its levels, the mass-balance
// increment of a step and the transfers of the evaluation date (snow on
// the glacier becomes a firn layer; deep snow outside glaciers becomes
// glacier).
//
// Units: water in mm; elevations in m. Firn levels are an array of L + 1
// values: level 0 the total, levels 1..L the layers, level 1 the youngest.
//
// All functions are free and noexcept; they touch only the values handed
// to them.
#pragma once

namespace glacier {

// Start-up firn of a glacier cell: every level 1..L holds
// v = (elevation - firnBase) deltaPer100m, 0 when negative; level 0 the sum,
// which is returned.
double StartFirnLevels(double* levels, int L, double elevation, double firnBase, double deltaPer100m) noexcept;

// Sum of levels 1..L, a level holding nodata counting 0.
double FirnLevelSum(const double* levels, int L, double nodata) noexcept;

// Takes a firn melt Mf [mm] from the levels, youngest first (nodata counts
// 0); what the levels cannot supply is returned (it melts ice). With L = 0
// everything is returned. Level 0 ends as the sum of the levels.
double DrainFirnLevels(double* levels, int L, double firnMelt, double nodata) noexcept;

// Mass-balance increment of a glacier cell in one step [mm].
struct MassBalanceTerms {
    double snow = 0.0;           // "snow_fraction"
    double rain = 0.0;           // rain_fraction
    double snowMeltOnGlacier = 0.0;
    double firnMelt = 0.0;       // "melt_from_firn"
    double iceMelt = 0.0;        // "melt_from_ice"
    bool slides = false;         // slide grids present
    double mobileMass = 0.0;
    double deposition = 0.0;
    double inputMass = 0.0;
    bool evaporation = false;    // SnowEvaporation_onGlacier present
    double snowEvaporationOnGlacier = 0.0;
};
double MassBalanceIncrement(const MassBalanceTerms& t) noexcept;

// What the evaluation date changes in one cell.
struct EvaluationCell {
    double fraction = 0.0;      // GlacierizedCells (h)
    double fractionOld = 0.0;   // GlacierizedCellsOld
    double code = 0.0;          // GlacierCodes
    double codeOld = 0.0;       // "GlacierCodesOld"
    double total = 0.0;         // total snow storage of the cell
    double solid = 0.0;         // snowstorage_solid
    double liquid = 0.0;        // snowstorage_liquid
    bool glacierSnow = false;   // the three grids of snow on the glacier part exist
    double totalOnGlacier = 0.0;
    double solidOnGlacier = 0.0;
    double liquidOnGlacier = 0.0;
    double massBalance = 0.0;     // GlacierMassBalance
    double oldMassBalance = 0.0;  // "OldGlacierMassBalance"
    double firnTotal = 0.0;       // "firn_WE_stack"
};
struct EvaluationResult {
    bool becameGlacier = false;
    double layerAmount = 0.0;  // change of the snow layers (-excess), 0 for none
    bool layerChange = false;
};
// levels: the cell's firn levels 0..L (may be null when L is 0).
EvaluationResult EvaluateGlacierCell(EvaluationCell& cell, double* levels, int L, double maxSnowPack,
                                     double relSizeNewGlacier, double nodata) noexcept;

// True on the last step of the evaluation day: the day and month of the
// evaluation date and trunc(minute + hourShift 60) + hour 60 = 1440 (the
// step stamped 24:00, hourShift the shift of the time stamp to the step
// end [h]).
bool IsEvaluationStep(int minute, int hour, int day, int month, double hourShift, int evalDay,
                      int evalMonth) noexcept;

}  // namespace glacier
