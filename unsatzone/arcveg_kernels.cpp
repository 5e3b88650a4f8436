/*
 * Carries one cell's tundra vegetation through a season and then settles it in one core run.
 * DailyStep gathers snow-free day, inundation means and degree days in a SeasonCell, which
 * ResetSeason must have zeroed beforehand. RunCoreCell, the header template, then calls the detail
 * functions in a fixed order on one CoreCell: reset, mineralisation, growth, senescence, with
 * inundation scaling and seedlings in between. Nitrogen passes from the soil pool through the
 * growing periods into biomass, and ThickenTopLayers turns a thickness change into new layer
 * boundaries.
 */
#include "unsatzone/arcveg_kernels.h"

#include <algorithm>

namespace arcveg {

int DayOfYear(int month, int day, const int* monthLengths) noexcept
{
    // With January 31 and February 28, 1 March gives 1 + 31 + 28 = 60; a leap year counts only if
    // the caller's table has 29.
    int d = day;
    for (int m = 1; m < month && m <= 12; ++m) d += monthLengths[m];
    return d;
}

bool InSeasonWindow(int dayOfYear, int start, int end) noexcept
{
    if (end > start) return dayOfYear >= start && dayOfYear < end;
    // Equal start and end also land here and make every day part of the season.
    return dayOfYear >= start || dayOfYear < end;
}

int MinuteOfDayAtStepEnd(int hour, int minute, int minToIntEnd) noexcept
{
    // Not wrapped at midnight: DailyStep recognises the day's end by exactly 1440, as from 23:00
    // plus 60.
    return hour * 60 + minute + minToIntEnd;
}

void ResetSeason(SeasonCell& cell) noexcept
{
    for (int k = 0; k <= kHelperLevels; ++k) cell.helper[k] = 0.0;
    cell.gdd = 0.0;
    cell.max7DayMean = 0.0;
    cell.dayMeanTemperature = 0.0;
    cell.dayMeanInundation = 0.0;
    cell.snowFreeDay = 0.0;
}

void DailyStep(SeasonCell& cell, const DailyInputs& in) noexcept
{
    const double d = in.dayOfYear;
    const bool dayEnds = in.minuteOfDay == kMinutesPerDay;
    // Latched once per season, 0 meaning not yet reached, so later snowfall does not move the day.
    if (in.snowTotal < kSnowFreeLimit && cell.snowFreeDay == 0.0) cell.snowFreeDay = d;
    const double snowFree = cell.snowFreeDay;
    // Snow-free on day 150 with 14 waiting days starts the means on day 157, so seven days can be
    // collected before the maximum counts from day 164.
    if (snowFree > 0.0 && snowFree + in.waitingDays - kWindowDays <= d) {
        double* h = cell.helper;
        if (dayEnds) {
            h[0] -= h[kWindowDays] / kWindowDays;
            // Shifts from the oldest level down; the other direction would copy one value into all
            // of them.
            for (int k = kWindowDays; k >= 2; --k) h[k] = h[k - 1];
            h[1] = cell.dayMeanInundation;
            h[0] += h[1] / kWindowDays;
        }
        const double m = in.minuteOfDay;
        const double dt = in.stepMinutes;
        // Time-weighted mean since midnight. At the day's first step m equals dt, so yesterday's
        // mean gets weight 0 and needs no reset.
        cell.dayMeanTemperature = (cell.dayMeanTemperature * (m - dt) + in.airTemperature * dt) / m;
        cell.dayMeanInundation = (cell.dayMeanInundation * (m - dt) + in.inundation * dt) / m;
    }
    if ((snowFree + in.waitingDays <= d || snowFree == 0.0) && dayEnds) {
        cell.max7DayMean = std::max(cell.max7DayMean, cell.helper[0]);
        if (cell.dayMeanTemperature > 0.0) cell.gdd += cell.dayMeanTemperature;
    }
}

double InundationScaling(double x, double inFactFull, double inFactSome, double inUDIceWedge,
                         bool hasExcessIce) noexcept
{
    if (x > kFullInundation) return inFactFull;
    if (x < 0.0) return 0.0;
    const double share = x / kFullInundation;
    // Excess ice scales only the dry share: x = 150, inFactSome 0.8 and inUDIceWedge 0.6 give 0.3
    // + 0.4 = 0.7, against 0.9 without ice.
    const double dry = hasExcessIce ? (1.0 - share) * inUDIceWedge : 1.0 - share;
    return dry + share * inFactSome;
}

void ThickenTopLayers(double* h, int layersChanged, double delta, double* theta, const double* entryThickness) noexcept
{
    if (layersChanged < 1) return;
    const double total = h[0] - h[layersChanged];
    if (!(total > 0.0)) return;
    // From the lowest changed layer upwards: each grows by its share of
    // delta, its old thickness taken before its top boundary moves.
    double oldBottom = h[layersChanged];
    for (int k = layersChanged; k >= 1; --k) {
        const double oldTop = h[k - 1];
        const double thickness = oldTop - oldBottom;
        h[k - 1] = h[k] + thickness + delta * thickness / total;
        oldBottom = oldTop;
        if (theta != nullptr && entryThickness != nullptr) {
            const double before = std::max(thickness, entryThickness[k]);
            const double after = std::max(h[k - 1] - h[k], entryThickness[k]);
            // Keeps content times thickness constant: 0.2 m at 0.40 grown to 0.22 m becomes about
            // 0.364.
            if (after > 0.0) theta[k] *= before / after;
        }
    }
}

namespace detail {

void ResetCore(CoreCell& c) noexcept
{
    // Taken before seedlings and growth, so the later difference covers the whole run's biomass
    // change.
    for (int l = 1; l <= c.layers; ++l) c.biomassBefore[l] = c.biomass[l];
    c.nitrogenTotal = 0.0;
    for (int k = 0; k <= kMaxGrowingPeriods; ++k) c.nitrogen[k] = 0.0;
    for (int l = 0; l <= c.layers; ++l) c.inundationScaling[l] = 0.0;
}

void Mineralise(CoreCell& c, const NitrogenTable& nmin, CoreResult& result) noexcept
{
    for (int k = 1; k <= c.growingPeriods; ++k) {
        if (k > nmin.periods) {
            result.periodAboveLimit = k;
            return;
        }
        // Every period draws on the same starting pool, which is reduced only after the loop.
        c.nitrogen[k] = std::max(0.0, nmin.perPeriod[k] * c.soilNitrogen);
        c.nitrogenTotal += c.nitrogen[k];
    }
    c.soilNitrogen -= c.nitrogenTotal;
}

void Grow(CoreCell& c) noexcept
{
    const int periods = c.growingPeriods;
    for (int p = 1; p <= periods; ++p) {
        double demandSum = 0.0;
        for (int l = 1; l <= c.layers; ++l) {
            const LayerParameters& lp = c.parameters[l];
            if (lp.valid) demandSum += c.biomass[l] * c.inundationScaling[l] * lp.uptakeEfficiency[p];
        }
        const double available = c.nitrogen[p];
        for (int l = 1; l <= c.layers; ++l) {
            const LayerParameters& lp = c.parameters[l];
            if (!lp.valid) continue;
            const double demand = c.biomass[l] * c.inundationScaling[l] * lp.uptakeEfficiency[p];
            double uptake = 0.0;
            if (demandSum <= 0.0) {
                uptake = 0.0;
            } else if (demandSum <= available) {
                uptake = demand;
            } else {
                // Scarce nitrogen is shared by demand: demands of 6 and 2 with 4 available receive
                // 3 and 1.
                uptake = demand / demandSum * available;
            }
            c.biomass[l] = std::min(c.biomass[l] + lp.bnRatio * (c.retrans[l] / periods + uptake), lp.maxBio);
            c.nitrogen[p] -= uptake;
        }
        // What a period leaves goes to the next one; after the last level
        // it is dropped (the next core run starts from 0 anyway).
        if (p < kMaxGrowingPeriods) c.nitrogen[p + 1] += c.nitrogen[p];
    }
}

void RetranslocateAndSenesce(CoreCell& c) noexcept
{
    for (int l = 1; l <= c.layers; ++l) {
        const LayerParameters& lp = c.parameters[l];
        if (!lp.valid) continue;
        const double b = c.biomass[l];
        // Zero at no biomass and at maxBio, largest halfway. Growth has already run, so this
        // amount feeds the next core run.
        c.retrans[l] = lp.retran * b * lp.foliarProp * lp.propN * (lp.maxBio - b) / lp.maxBio;
        c.soilNitrogen -= c.retrans[l];
    }
    for (int l = 1; l <= c.layers; ++l) {
        const LayerParameters& lp = c.parameters[l];
        if (!lp.valid) continue;
        const double senescence = lp.senesce * c.biomass[l];
        // Dividing by bnRatio turns lost biomass back into nitrogen, the reverse of the factor in
        // Grow.
        c.soilNitrogen += senescence / lp.bnRatio;
        c.biomass[l] -= senescence;
    }
}

}  // namespace detail

}  // namespace arcveg
