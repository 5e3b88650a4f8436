// The arithmetic of the channel routing's water-level/discharge tables and
// of the routing descriptions, as free functions on plain data.
//
// A channel (the channel of a tributary, of a sum of tributaries or of an
// inflow) is a rectangular mean channel of bankfull depth with a rectangular
// flood plain on top. Its table holds, for n + 1 specific discharges spaced
// evenly in the logarithm between qmin and qmax [l/s/km2], the flow in the
// mean channel and on the flood plain by Manning's formula, the mean
// velocity, the travel time through the channel and the delay of one
// sub-channel in sub-intervals of the routing time step.
//
// Manning's formula for a rectangle of width b carrying Q [m3/s] at the
// velocity u: area A = Q/u, depth A/b, wetted perimeter b + 2 A/b, hydraulic
// radius R = A/P, v = M R^0.66667 sqrt(I) (M the Manning coefficient
// [m^(1/3)/s], I the slope). Velocity and area depend on each other; the
// iteration starts from a velocity and repeats with the new velocity until
// two agree within the tolerance (0.005 m/s in the table) or the iteration
// limit (50) is reached. The exponent 0.66667 is the table's, not 2/3.
//
// Once the mean channel alone would run deeper than bankfull, the water is
// shared: the level h = (dm + df + bankfull)/2 of the mean channel's depth
// dm and the flood plain's depth df is sought by moving discharge between
// the two, at most 50 times, until dm - df differs from the bankfull depth
// by 0.01 m or less.
//
// Literature: Manning, R. (1891), On the flow of water in open channels and
// pipes, Trans. Inst. Civ. Eng. Ireland 20, 161-207.
#pragma once

#include <array>
#include <string_view>
#include <vector>

namespace routing {

// [m/s] tolerance and iteration limit of the table's velocity iteration.
inline constexpr double kVelocityTolerance = 0.005;
inline constexpr int kVelocityIterations = 50;
// Iterations of the share between mean channel and flood plain, and the
// level difference [m] that ends them.
inline constexpr int kFloodPlainIterations = 50;
inline constexpr double kFloodPlainTolerance = 0.01;
// sqrt of the slope taken for a slope not above 0 (a slope of about 0.001).
inline constexpr double kDefaultSqrtSlope = 0.0316;

// The ten channel values of a description entry, in the order they are
// written, as read (before the defaults).
using ChannelValues = std::array<double, 10>;

// The ten parameters of a channel, values not above 0 replaced by their
// defaults; the storage constants are still hours here.
struct ChannelParameters {
    double kMain = 0.0;         // [h] storage constant of the mean channel
    double kFlood = 0.0;        // [h] storage constant of the flood plain
    double widthMain = 0.0;     // [m]
    double widthFlood = 0.0;    // [m]
    double depth = 0.0;         // [m] bankfull depth of the mean channel
    double manningMain = 0.0;   // [m^(1/3)/s]
    double manningFlood = 0.0;  // [m^(1/3)/s]
    double sqrtSlope = 0.0;     // [-] square root of the slope
    double length = 0.0;        // [m]
    double area = 0.0;          // [km2] catchment area of the channel
};

ChannelParameters ChannelParametersOf(const ChannelValues& values) noexcept;

// The model-wide bounds of every table: qmin, qmax [l/s/km2], the number
// of intervals n (rows 1..n + 1) and the sub-intervals per routing step.
struct TableBounds {
    double qmin = 0.0;
    double qmax = 0.0;
    int intervals = 0;
    int subIntervals = 0;
};

// Bounds a table can be built from: qmin > 0, a finite qmax > qmin, n >= 1
// and at least one sub-interval.
bool ValidTableBounds(const TableBounds& bounds) noexcept;

// Result of Manning's iteration for one rectangle.
struct ManningFlow {
    double velocity = 0.0;  // [m/s]
    double depth = 0.0;     // [m]
    double radius = 0.0;    // [m] hydraulic radius
    int iterations = 0;
};

// Manning's iteration from `startVelocity` [m/s] for `discharge` [m3/s] in
// a rectangle of `width` [m].
ManningFlow ManningVelocity(double discharge, double width, double startVelocity, double manning, double sqrtSlope,
                            double tolerance = kVelocityTolerance, int limit = kVelocityIterations) noexcept;

// The water-level/discharge table of one channel; rows 1..n + 1 (index 0
// unused), row 1 at qmin, row n + 1 at qmax.
struct WQTable {
    int rows = 0;  // n + 1
    double qmin = 0.0;
    double qmax = 0.0;
    double dlog = 0.0;  // ln(qmax/qmin)/n
    std::vector<double> q;           // [l/s/km2] specific discharge
    std::vector<double> qmm;         // [mm per routing step]
    std::vector<double> Q;           // [m3/s]
    std::vector<double> v;           // [m/s] mean velocity
    std::vector<double> vm;          // [m/s] mean channel
    std::vector<double> vf;          // [m/s] flood plain, 0 without flood-plain flow
    std::vector<double> t;           // [h] travel time through the channel
    std::vector<double> Rm;          // [m] hydraulic radius, mean channel
    std::vector<double> Rf;          // [m] hydraulic radius, flood plain
    std::vector<double> dm;          // [m] depth in the mean channel
    std::vector<double> df;          // [m] depth on the flood plain
    std::vector<double> floodShare;  // [-] flood-plain discharge / discharge
    std::vector<int> delta;          // [sub-intervals] delay of one sub-channel
    int subChannels = 1;             // F
    int maxDelta = 0;                // the largest delta, the delay lines' layout (row 1's as a rule)
    int largestDelta = 0;
    int storageElements = 0;         // (sub-intervals + largest delta) x F
    // False when the travel times need more than kMostStorageElements
    // storage elements or are no numbers: the rest of the table is unset.
    bool delayInRange = true;
};

// The most storage elements a channel may need: a delay line of this many
// values per tracer (far beyond any river's travel time at any splitting).
inline constexpr int kMostStorageElements = 1000000;

// Builds the table of a channel for a routing step of `stepMinutes`;
// `areaFactor` divides every row's discharge (1 for an inflow's channel).
// The bounds must be valid (ValidTableBounds).
WQTable BuildWQTable(const ChannelParameters& p, const TableBounds& bounds, double stepMinutes, double areaFactor);

// The row of the table serving `flowMm` [mm per routing step]: row i
// serves the specific discharges above row i's q up to row i + 1's; 1 below
// qmin, n + 1 above qmax. Total: a flow that is no number, infinite or
// negative gives row 1, an infinitely large one row n + 1.
int WQTableIndex(const WQTable& table, double flowMm, double stepMinutes) noexcept;

// A storage constant k [h] as the factor K = exp(-dt/k) by which a linear
// storage keeps its outflow over one routing step of dt = `stepMinutes`
// (exp(-1/k) for hourly steps), and back to k [h] for the table file
// (-9999 for a factor not above 0, 0 for a factor of 1).
double StorageFactor(double hours, double stepMinutes) noexcept;
double StorageHours(double factor, double stepMinutes) noexcept;

// Unit conversions over `areaKm2` for a routing step of `stepMinutes`.
double M3sToMm(double discharge, double areaKm2, double stepMinutes) noexcept;
double MmToM3s(double flowMm, double areaKm2, double stepMinutes) noexcept;
// [m3] <-> [mm over `areaKm2`]: 1 mm over 1 km2 is 1000 m3. Irrigation's
// reservoir water is a depth over the irrigated subbasin, the reservoir's
// volume a volume; 0 over no area.
double MmToM3(double depthMm, double areaKm2) noexcept;
double M3ToMm(double volume, double areaKm2) noexcept;

// The area shares of a stretch's channels, from the areas (in any unit)
// of the subbasins: the stretch's own at 0, each channel's (its subbasin's
// and its members') at its number; a channel whose code is the stretch's own
// has none. Each share becomes share / total x areaFactor.
struct AreaShares {
    std::vector<double> shares;  // 0..channels
    double total = 0.0;          // the stretch's catchment in the unit of the areas
};
// channelAreas[k]: the summed areas of channel k (0 for channels that take
// no share); ownArea the stretch subbasin's area.
AreaShares ChannelAreaShares(double ownArea, const std::vector<double>& channelAreas, double areaFactor);

// Whether the area of the control file differs from the zone grid's by
// more than 0.001 km2.
bool AreaDiffers(double controlArea, double gridArea) noexcept;

// Occurrences of `pattern` in `text`, overlapping ones included: each search
// restarts one character after the previous hit.
int CountPattern(std::string_view text, std::string_view pattern) noexcept;

}  // namespace routing
