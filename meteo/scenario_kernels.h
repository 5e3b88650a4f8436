// Post-processing of an interpolated value: the result limits and the
// climate scenario (SzenUse 1), as pure functions.
//
// Order per cell in the interpolation step: value x scaling factor, then
// ApplyResultLimits, then ApplyScenario with ScenarioValue, then the
// scaling grid.
//
// Scenario methods (SzenMeth): 5 and 6 take the value of the monthly
// scenario grid at the cell (re-read when the step's month changes); every
// other method takes, from the scenario rows, the day value of the row
// nearest to the cell. 1 and 5 add the scenario value, all others multiply
// by it (SzenMeth 3 rows hold the factor 1 + percent/100 already).
//
// Day value of a row: the monthly values are taken to hold at the middle
// of their months and interpolated linearly by the day d of month m, with
// L(k) the length of month k in the step's year (Gregorian February; the
// month before January is December, the one after December January):
//   d <= 15: (d + L(prev) - 16)/L(prev) * cur + (16 - d)/L(prev) * prev
//   d >  15: (L(m) - d + 15)/L(m) * cur + (d - 15)/L(m) * next
//
// Nothing here logs, allocates or touches globals.
#pragma once

#include <array>
#include <cstddef>
#include <span>

namespace meteo {

// One scenario row as the control section stores it, 1-based columns:
// 1 x [m], 2 y [m], 3..14 the values of January..December, 15 the value of
// the current day (recomputed every step); element 0 carries no meaning.
using ScenarioRow = std::array<double, 16>;
inline constexpr size_t kScenarioX = 1;
inline constexpr size_t kScenarioY = 2;
inline constexpr size_t kScenarioJanuary = 3;
inline constexpr size_t kScenarioDay = 15;

// SzenMeth 5 and 6 read monthly scenario grids.
constexpr bool ScenarioFromGrids(int szenMeth) noexcept { return szenMeth == 5 || szenMeth == 6; }
// SzenMeth 1 and 5 add the scenario value; the others multiply by it.
constexpr bool ScenarioAdds(int szenMeth) noexcept { return szenMeth == 1 || szenMeth == 5; }

// A month number brought into 1..12: ((month - 1) mod 12) + 1.
int ScenarioMonth(long month) noexcept;

// The day value of one row for day `day` of month `month` of `year`.
double ScenarioDayValue(const ScenarioRow& row, int day, int month, long year) noexcept;

// Column 15 of every row for the step's date.
void UpdateScenarioDayValues(std::span<ScenarioRow> rows, int day, int month, long year) noexcept;

// Column 15 of the row nearest to (x, y) by squared distance (best starting
// at 1e15; a row at most as far as the best so far wins, so of equally near
// rows the later one); 0 without rows.
double NearestScenarioValue(std::span<const ScenarioRow> rows, double x, double y) noexcept;

// The scenario value of a cell: `gridValue` (the scenario grid's cell) for
// SzenMeth 5 and 6, else NearestScenarioValue at the cell's CoordX,
// CoordY.
inline double ScenarioValue(int szenMeth, double gridValue, std::span<const ScenarioRow> rows, double x,
                            double y) noexcept
{
    return ScenarioFromGrids(szenMeth) ? gridValue : NearestScenarioValue(rows, x, y);
}

inline double ApplyScenario(double value, double scenario, int szenMeth) noexcept
{
    return ScenarioAdds(szenMeth) ? value + scenario : value * scenario;
}

// The four limits of the control section in file order: a value below the
// first becomes the second; otherwise a value above the third becomes the
// fourth.
inline double ApplyResultLimits(double value, const std::array<double, 4>& limits) noexcept
{
    if (value < limits[0]) return limits[1];
    if (value > limits[2]) return limits[3];
    return value;
}

}  // namespace meteo
