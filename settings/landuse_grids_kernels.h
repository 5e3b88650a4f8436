// Per-cell rules of the land-use parameter grids: the limits a cell's
// parameters are kept within, the mask of an entry's table parameters, the
// end of a day and the INFO line of the daily update. Plain data in and
// out, no grid table, no log.
#pragma once

#include <cstddef>
#include <string>

#include "frame/model_date.h"

// Bits of an entry's `internalParametersMask` ("useInternalParameters",
// first character the highest bit): a set bit lets the table supply the
// parameter, a clear one keeps the grid as read from its file.
namespace landusemask {
inline constexpr int kZ0 = 128;
inline constexpr int kRootDepth = 64;
inline constexpr int kVCF = 32;
inline constexpr int kLAI = 16;
inline constexpr int kRsInterception = 8;
inline constexpr int kRsc = 4;
inline constexpr int kRsEvaporation = 2;
inline constexpr int kAlbedo = 1;
}  // namespace landusemask

// The parameters of one cell and vegetation layer. Soil-evaporation
// resistance and albedo exist for layer 1 only; the limits leave them alone
// when `hasSurfaceGrids` is false.
struct CellLanduseParameters {
    double rootDepth = 0.0;       // [m]
    double vcf = 0.0;             // [-] vegetation cover fraction
    double lai = 0.0;             // [m²/m²]
    double rsc = 0.0;             // [s/m] canopy resistance
    double rsInterception = 0.0;  // [s/m]
    double z0 = 0.0;              // [m] roughness length
    double rsEvaporation = 0.0;   // [s/m] soil-evaporation resistance (layer 1)
    double albedo = 0.0;          // [-] (layer 1)
    bool hasSurfaceGrids = false;
};

// Smallest root depth and roughness length a cell keeps.
inline constexpr double kMinRootDepth = 0.01;  // [m]
inline constexpr double kMinRoughness = 0.01;  // [m]

// Limits of the start: root depth and roughness at least 0.01, cover within
// 0..1, leaf area index and the three resistances at least 0.
void LimitAtStart(CellLanduseParameters& p) noexcept;

// Limits of the daily update: root depth at least 0.01, cover within 0..1,
// leaf area index and interception resistance at least 0, a roughness of 0
// or less becomes 0.01; canopy and soil-evaporation resistances stay as
// they are.
void LimitDaily(CellLanduseParameters& p) noexcept;

// True when the step of `date` closes a day: 60 x hour + trunc(60 x
// hourShift + minute) is a multiple of 1440 (0 included). A step without
// date (-9999) never closes one. `hourShift` [h] is min_to_int_end.
bool ClosesDay(const ModelDate& date, double hourShift) noexcept;

// The date of the last step before `start` that closed a day (ClosesDay):
// the day whose land-use parameters a run holds when it reaches `start`.
// A start that closes a day itself gives the same hour one day earlier.
ModelDate LastDayCloseBefore(const ModelDate& start, double hourShift) noexcept;

// True when the daily update logs its INFO line: 24 is a multiple of the log
// output interval [h] and the hour is not 0.
bool LogsActualParameters(int logIntervalHours, const ModelDate& date) noexcept;

// The INFO line's text without "INFO: ": "actual parameters" right-aligned
// in 20 characters, the date and hour, ":" minute " h " for steps under 60
// minutes or ". h " otherwise, and "(time of meteo data)".
std::string ActualParametersText(const ModelDate& date, int stepMinutes);

// A per-layer grid name: the name followed by the layer number ("<name>1").
std::string Numbered(const char* name, int layer);

// The table index of a layer-grid value, 0 when the cell has no land use
// (nodata, below 1 or beyond the table).
std::size_t EntryOf(double value, std::size_t tableSize);
