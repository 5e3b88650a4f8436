// Runoff concentration per subbasin on plain data: the flow-time zones
// (isochrones of whole model steps) through which the direct runoff and the
// interflow of every cell travel to the subbasin outlet, and the linear
// storage behind the outlet.
//
// Method. A cell whose travel time to the outlet is s seconds books its
// runoff of a sub-interval into zone z = max(1, ceil(s / 60 / dt)) of its
// subbasin (dt the model step in minutes). At the start of every step each
// zone takes the contents of the zone above it (zone z - 1 <- zone z), so a
// contribution booked into zone z reaches zone 1, the outlet zone, z - 1
// steps later. The outlet zone's booked depth divided by its booked weight
// is the inflow Q of the subbasin's linear storage [mm per step]; the storage
// releases S_new = e S_old + (1 - e) Q with e = exp(-dt / k), k the
// recession constant in minutes (e = 0 when surface routing delays the
// water itself).
//
// Zones carry the booked depth `sx` together with the weight `RelCellSum`
// by which it is divided at the outlet, so Q is the area-weighted mean of
// what every cell contributed (its flow time - 1) steps ago; N, the number
// of sub-intervals, turns the mean over sub-intervals into a step sum.
#pragma once

namespace runoffconc {

// One flow-time zone of one subbasin.
struct FlowTimeZone {
    double n = 0.0;           // sum of the booked weights (cell counts at start-up)
    double sx = 0.0;          // [mm x weight] sum of the booked runoff contributions
    double zonenwert = 0.0;   // zone number 1..Z
    double rel = 0.0;         // share of the subbasin's cells in this zone
    double RelCellSum = 0.0;  // sum of the weights sx is divided by at the outlet
};

// Zone number of a travel time [s] for a model step of stepMinutes [min]:
// max(1, ceil(seconds / 60 / stepMinutes)), so a travel time of 0 belongs to
// the outlet zone. 0 for a time that is nodata, negative or not finite (no
// valid flow time).
int FlowTimeZoneNumber(double seconds, double stepMinutes, double nodata) noexcept;

// [s] The longest travel time a flow-time grid may hold: one year, so that a
// subbasin has at most 525600 / dt zones of a step of dt minutes.
constexpr double kLongestFlowTime = 525600.0 * 60.0;
// The exit code of a travel time beyond it, the code of the other faults of
// a flow-time grid.
constexpr int kFlowTimeBeyondAYearCode = 6;

// True for a valid travel time [s] beyond kLongestFlowTime (checked on the
// seconds, before any zone number is rounded from them).
bool FlowTimeBeyondAYear(double seconds, double nodata) noexcept;

// Start of a step for the zones 1..zoneCount (array indexed 0..zoneCount):
// zone z - 1 takes n, sx and RelCellSum of zone z for z = 2..zoneCount, and
// the last zone is emptied; zonenwert and rel stay. With one zone the outlet
// zone is emptied.
void AdvanceZones(FlowTimeZone* zones, int zoneCount) noexcept;

// Start-up: zone z receives the counts and weights of all zones above it,
// from the last zone down to zone 1, so that the contributions already on
// their way at the start of the run are weighted in.
void AccumulateStartWeights(FlowTimeZone* zones, int zoneCount) noexcept;

// The unglacierized part of a cell (weight w = 1 - g, cell weight a) with
// its depth [mm per sub-interval] in a step of N sub-intervals.
inline void BookOpenPart(FlowTimeZone& zone, double w, double a, int N, double depth) noexcept
{
    zone.n += w;
    zone.sx += N * w * a * depth;
    zone.RelCellSum += w * a;
}

// The glacierized part g of a cell: weight only, its melt reaches the total
// runoff through the snow model.
inline void BookGlacierPart(FlowTimeZone& zone, double g, double a) noexcept
{
    zone.n += g;
    zone.RelCellSum += g * a;
}

// [mm per step] Inflow to the storage: sx / RelCellSum of the outlet zone,
// 0 when nothing with weight reached it.
double OutletInflow(const FlowTimeZone& outlet) noexcept;

// [-] Retention factor e of a linear storage over one step: exp(-dt / k)
// with dt and k in minutes; 0 with surface routing (or k not above 0).
double StorageRetention(double stepMinutes, double recessionMinutes, bool surfaceRouting) noexcept;

// [mm per step] New outflow of a linear storage with retention e.
inline double LinearStorageOutflow(double e, double previousOutflow, double inflow) noexcept
{
    return e * previousOutflow + (1.0 - e) * inflow;
}

// [mm per step] Base flow of a subbasin from its weighted sums: never below
// 0, and 0 when no weight was booked.
double SubbasinBaseflow(double weightedSum, double weightSum) noexcept;

}  // namespace runoffconc
