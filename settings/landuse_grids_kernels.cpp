/*
 * Keeps a cell's land-use parameters within their limits, finds the steps that close a day, words
 * the daily log line and turns grid values into table indices. The limits for the start and for
 * the daily update share one common part and differ in roughness and resistances. ClosesDay and
 * LastDayCloseBefore use the same shifted minute sum, so a change to one must be made in the
 * other. No state is kept between calls.
 */
#include "settings/landuse_grids_kernels.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

void LimitCommon(CellLanduseParameters& p) noexcept
{
    if (p.rootDepth < kMinRootDepth) p.rootDepth = kMinRootDepth;
    if (p.vcf < 0.0) p.vcf = 0.0;
    if (p.vcf > 1.0) p.vcf = 1.0;
    if (p.lai < 0.0) p.lai = 0.0;
    if (p.rsInterception < 0.0) p.rsInterception = 0.0;
}

}  // namespace

void LimitAtStart(CellLanduseParameters& p) noexcept
{
    LimitCommon(p);
    if (p.rsc < 0.0) p.rsc = 0.0;
    if (p.hasSurfaceGrids && p.rsEvaporation < 0.0) p.rsEvaporation = 0.0;
    if (p.z0 < kMinRoughness) p.z0 = kMinRoughness;
}

// Unlike at the start, a small positive roughness stays: 0.005 is kept here, while LimitAtStart
// raises it to 0.01.
void LimitDaily(CellLanduseParameters& p) noexcept
{
    LimitCommon(p);
    if (p.z0 <= 0.0) p.z0 = kMinRoughness;
}

bool ClosesDay(const ModelDate& date, double hourShift) noexcept
{
    if (date.hour == kNoDate || date.minute == kNoDate) return false;
    // With a shift of 1 h, 23:00 gives 1380 + 60 = 1440 and closes the day.
    const double shifted = std::trunc(60.0 * hourShift + static_cast<double>(date.minute));
    const int64_t minutes = 60 * date.hour + static_cast<int64_t>(shifted);
    return minutes % 1440 == 0;
}

ModelDate LastDayCloseBefore(const ModelDate& start, double hourShift) noexcept
{
    const double shifted = std::trunc(60.0 * hourShift + static_cast<double>(start.minute));
    // The second modulo keeps the result within 0..1439 when a negative shift makes the sum
    // negative.
    const int64_t sinceClose = ((60 * start.hour + static_cast<int64_t>(shifted)) % 1440 + 1440) % 1440;
    // May go below 0: a start at 06:00 with a shift of 1 h is 420 minutes past the close, so 360 -
    // 420 = -60, which the loop turns into 23:00 of the day before.
    int64_t minutes = 60 * start.hour + start.minute - (sinceClose == 0 ? 1440 : sinceClose);
    ModelDate date = start;
    while (minutes < 0) {
        minutes += 1440;
        if (--date.day < 1) {
            if (--date.month < 1) {
                date.month = 12;
                --date.year;
            }
            date.day = DaysInMonth(date.year, date.month);
        }
    }
    date.hour = minutes / 60;
    date.minute = minutes % 60;
    return date;
}

bool LogsActualParameters(int logIntervalHours, const ModelDate& date) noexcept
{
    // The test for a positive interval comes first, as a modulo by 0 is undefined.
    return logIntervalHours > 0 && 24 % logIntervalHours == 0 && date.hour != 0;
}

std::string ActualParametersText(const ModelDate& date, int stepMinutes)
{
    char text[160];
    // "actual parameters" right-aligned in 20 characters.
    if (stepMinutes < 60) {
        std::snprintf(text, sizeof text, "%20s %lld.%lld.%lld %lld:%lld h (time of meteo data)", "actual parameters",
                      static_cast<long long>(date.day), static_cast<long long>(date.month),
                      static_cast<long long>(date.year), static_cast<long long>(date.hour),
                      static_cast<long long>(date.minute));
    } else {
        std::snprintf(text, sizeof text, "%20s %lld.%lld.%lld %lld. h (time of meteo data)", "actual parameters",
                      static_cast<long long>(date.day), static_cast<long long>(date.month),
                      static_cast<long long>(date.year), static_cast<long long>(date.hour));
    }
    return text;
}

std::string Numbered(const char* name, int layer) { return std::string(name) + std::to_string(layer); }

std::size_t EntryOf(double value, std::size_t tableSize)
{
    // The negated comparison also sends NaN to 0. The upper bound excludes the table size, so a
    // result is a valid index: with 5 entries 4.7 gives 4 and 5.0 gives 0.
    if (!(value >= 1.0) || value >= static_cast<double>(tableSize)) return 0;
    return static_cast<std::size_t>(value);
}
