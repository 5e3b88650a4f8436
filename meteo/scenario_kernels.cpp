/*
 * Turns twelve monthly values per scenario row into one value for a given day and looks that value
 * up by position. UpdateScenarioDayValues stores the day value in the row itself and
 * NearestScenarioValue reads it from there, so the rows have to be updated for the step's date
 * before a lookup.
 */
#include "meteo/scenario_kernels.h"

#include "frame/model_date.h"

namespace meteo {

namespace {

// Starting best squared distance of the nearest-row search [m^2].
constexpr double kFarAway = 1e15;
// The day up to which the month before weighs in.
constexpr int kMidMonth = 15;

}  // namespace

int ScenarioMonth(long month) noexcept
{
    // The remainder takes the sign of the dividend: month 0 gives -1, is lifted to 11 and returns
    // as 12; month 13 returns as 1.
    const long m = (month - 1) % 12;
    return static_cast<int>(m < 0 ? m + 12 : m) + 1;
}

double ScenarioDayValue(const ScenarioRow& row, int day, int month, long year) noexcept
{
    const int m = ScenarioMonth(month);
    const int prev = m == 1 ? 12 : m - 1;
    const int next = m == 12 ? 1 : m + 1;
    const auto monthly = [&](int k) { return row[kScenarioJanuary + static_cast<size_t>(k - 1)]; };
    const double cur = monthly(m);
    const double d = day;
    if (day <= kMidMonth) {
        const double l = DaysInMonth(year, prev);
        // The weights sum to 1: after a month of 31 days, day 1 gives 16/31 and 15/31, day 15
        // gives 30/31 and 1/31.
        return (d + l - 16.0) / l * cur + (16.0 - d) / l * monthly(prev);
    }
    const double l = DaysInMonth(year, m);
    return (l - d + 15.0) / l * cur + (d - 15.0) / l * monthly(next);
}

void UpdateScenarioDayValues(std::span<ScenarioRow> rows, int day, int month, long year) noexcept
{
    for (ScenarioRow& row : rows) row[kScenarioDay] = ScenarioDayValue(row, day, month, year);
}

double NearestScenarioValue(std::span<const ScenarioRow> rows, double x, double y) noexcept
{
    double best = kFarAway;
    double value = 0.0;
    for (const ScenarioRow& row : rows) {
        const double dx = row[kScenarioX] - x;
        const double dy = row[kScenarioY] - y;
        const double d2 = dx * dx + dy * dy;
        // A row farther off than about 3.2e7 m never passes this test, so the result stays 0 if no
        // other row does.
        if (d2 <= best) {
            best = d2;
            value = row[kScenarioDay];
        }
    }
    return value;
}

}  // namespace meteo
