/*
 * Does the arithmetic of flow times, zone shifting and storage factors on arrays the caller owns,
 * keeping no state between calls. Zones are indexed from 1, so entry 0 is never touched. The ratio
 * functions return 0 for a zero or NaN divisor.
 */
#include "unsatzone/runoff_concentration_kernels.h"

#include <algorithm>
#include <cmath>

namespace runoffconc {

int FlowTimeZoneNumber(double seconds, double stepMinutes, double nodata) noexcept
{
    if (seconds == nodata || !std::isfinite(seconds) || seconds < 0.0 || !(stepMinutes > 0.0)) return 0;
    // With 60-minute steps, 3600 s gives zone 1 and 3601 s gives zone 2.
    const double zone = std::ceil(seconds / 60.0 / stepMinutes);
    // Travel times beyond any model run would overflow an int: the longest
    // zone a subbasin can hold is far below.
    if (zone > 1.0e9) return 1000000000;
    return std::max(1, static_cast<int>(zone));
}

bool FlowTimeBeyondAYear(double seconds, double nodata) noexcept
{
    return seconds != nodata && seconds > kLongestFlowTime;
}

void AdvanceZones(FlowTimeZone* zones, int zoneCount) noexcept
{
    // Ascending order reads each zone before it is overwritten; descending would spread the last
    // zone's contents into all.
    for (int z = 2; z <= zoneCount; ++z) {
        zones[z - 1].n = zones[z].n;
        zones[z - 1].sx = zones[z].sx;
        zones[z - 1].RelCellSum = zones[z].RelCellSum;
    }
    if (zoneCount >= 1) {
        zones[zoneCount].n = 0.0;
        zones[zoneCount].sx = 0.0;
        zones[zoneCount].RelCellSum = 0.0;
    }
}

void AccumulateStartWeights(FlowTimeZone* zones, int zoneCount) noexcept
{
    // Descending order builds running sums: counts 2, 3, 1 become 6, 4, 1.
    for (int z = zoneCount; z >= 2; --z) {
        zones[z - 1].n += zones[z].n;
        zones[z - 1].RelCellSum += zones[z].RelCellSum;
    }
}

double OutletInflow(const FlowTimeZone& outlet) noexcept
{
    return outlet.RelCellSum > 0.0 ? outlet.sx / outlet.RelCellSum : 0.0;
}

double StorageRetention(double stepMinutes, double recessionMinutes, bool surfaceRouting) noexcept
{
    // Retention 0 makes the storage outflow equal its inflow.
    if (surfaceRouting || !(recessionMinutes > 0.0)) return 0.0;
    return std::exp(-stepMinutes / recessionMinutes);
}

double SubbasinBaseflow(double weightedSum, double weightSum) noexcept
{
    if (!(weightSum > 0.0)) return 0.0;
    return std::max(0.0, weightedSum / weightSum);
}

}  // namespace runoffconc
