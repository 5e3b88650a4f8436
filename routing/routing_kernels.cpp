#include "routing/routing_kernels.h"

#include <algorithm>
#include <cmath>

namespace routing {

namespace {

constexpr double kManningExponent = 0.66667;
// [h] storage constants, [m] widths and depth, [m^(1/3)/s], [m], [km2]
// taken for values not above 0.
constexpr double kDefaultStorageConstant = 0.01;
constexpr double kDefaultWidth = 0.1;
constexpr double kDefaultDepth = 0.1;
constexpr double kDefaultManning = 1.0;
constexpr double kDefaultLength = 1.0;
constexpr double kDefaultArea = 1e-6;
// [l/s/km2] the specific discharge of a flow of 0.
constexpr double kSmallestDischarge = 1e-7;
// [l/s/km2 per (mm/step)] times the step [min]: 1e6 m2 / 60 s.
constexpr double kMmToSpecificDischarge = 16666.668;
// m3/s <-> mm per step over 1 km2: 1e-3 m / 1e6 m2 per 60 s. An exact
// pair: water that passes a reservoir (mm -> m3/s -> mm) keeps its amount.
constexpr double kM3sToMm = 3.0 / 50.0;
constexpr double kMmToM3s = 50.0 / 3.0;
// [mm per h] of 1 l/s/km2.
constexpr double kSpecificDischargeToMm = 0.0036;
// [km2] the control file's area may differ from the zone grid's.
constexpr double kAreaTolerance = 0.001;

double OrDefault(double value, double fallback) { return value > 0.0 ? value : fallback; }

// [m/s] the velocity a row's iteration starts from: the one carried over,
// or the table's first guess once a part of the channel ran dry (a start
// at 0 would find no area and stay at 0 for every smaller row).
constexpr double kFirstVelocity = 1.0;
double StartVelocity(double carried) { return carried > 0.0 ? carried : kFirstVelocity; }

}  // namespace

ChannelParameters ChannelParametersOf(const ChannelValues& values) noexcept
{
    ChannelParameters p;
    p.kMain = OrDefault(values[0], kDefaultStorageConstant);
    p.kFlood = OrDefault(values[1], kDefaultStorageConstant);
    p.widthMain = OrDefault(values[2], kDefaultWidth);
    p.widthFlood = OrDefault(values[3], kDefaultWidth);
    p.depth = OrDefault(values[4], kDefaultDepth);
    p.manningMain = OrDefault(values[5], kDefaultManning);
    p.manningFlood = OrDefault(values[6], kDefaultManning);
    p.sqrtSlope = values[7] > 0.0 ? std::sqrt(values[7]) : kDefaultSqrtSlope;
    p.length = OrDefault(values[8], kDefaultLength);
    p.area = OrDefault(values[9], kDefaultArea);
    return p;
}

bool ValidTableBounds(const TableBounds& bounds) noexcept
{
    return bounds.qmin > 0.0 && bounds.qmax > bounds.qmin && std::isfinite(bounds.qmax) && bounds.intervals >= 1 &&
           bounds.subIntervals >= 1;
}

ManningFlow ManningVelocity(double discharge, double width, double startVelocity, double manning, double sqrtSlope,
                            double tolerance, int limit) noexcept
{
    ManningFlow flow;
    double u = startVelocity;
    for (;;) {
        const double area = u > 0.0 ? discharge / u : 0.0;
        flow.depth = area / width;
        const double perimeter = width + 2.0 * flow.depth;
        flow.radius = perimeter > 0.0 ? area / perimeter : 0.0;
        flow.velocity = flow.radius > 0.0 ? manning * std::pow(flow.radius, kManningExponent) * sqrtSlope : 0.0;
        ++flow.iterations;
        if (flow.iterations >= limit || std::fabs(u - flow.velocity) <= tolerance) break;
        u = flow.velocity;
    }
    return flow;
}

WQTable BuildWQTable(const ChannelParameters& p, const TableBounds& bounds, double stepMinutes, double areaFactor)
{
    WQTable table;
    const int n = bounds.intervals;
    const auto size = static_cast<std::size_t>(n) + 2;
    table.rows = n + 1;
    table.qmin = bounds.qmin;
    table.qmax = bounds.qmax;
    table.dlog = std::log(bounds.qmax / bounds.qmin) / n;
    for (auto* column : {&table.q, &table.qmm, &table.Q, &table.v, &table.vm, &table.vf, &table.t, &table.Rm,
                         &table.Rf, &table.dm, &table.df, &table.floodShare}) {
        column->assign(size, 0.0);
    }
    table.delta.assign(size, 0);

    double w = std::log(bounds.qmax) + table.dlog;
    double vm = kFirstVelocity;  // [m/s] carried from row to row
    for (int i = n + 1; i >= 1; --i) {
        w -= table.dlog;
        const double q = std::exp(w);
        const double Q = q / 1000.0 * p.area / areaFactor;
        double Qm = Q;
        double Qf = 0.0;
        ManningFlow main = ManningVelocity(Qm, p.widthMain, StartVelocity(vm), p.manningMain, p.sqrtSlope);
        vm = main.velocity;
        ManningFlow flood;
        if (main.depth > p.depth) {
            flood.velocity = vm;
            for (int k = 0; k < kFloodPlainIterations; ++k) {
                const double h = (main.depth + flood.depth + p.depth) / 2.0;
                flood.depth = h - p.depth;
                const double dh = std::fabs(main.depth - h);
                // No part gives more water than it carries.
                const double exchange = std::min(dh * p.widthMain * vm, dh * p.widthFlood * flood.velocity);
                const double moved = std::min(exchange, main.depth > h ? Qm : Qf);
                if (main.depth > h) {
                    Qm -= moved;
                    Qf += moved;
                } else {
                    Qm += moved;
                    Qf -= moved;
                }
                main = ManningVelocity(Qm, p.widthMain, StartVelocity(vm), p.manningMain, p.sqrtSlope);
                vm = main.velocity;
                flood = ManningVelocity(Qf, p.widthFlood, StartVelocity(flood.velocity), p.manningFlood,
                                        p.sqrtSlope);
                if (std::fabs(main.depth - flood.depth - p.depth) <= kFloodPlainTolerance) break;
            }
        }
        const auto r = static_cast<std::size_t>(i);
        table.q[r] = q;
        table.qmm[r] = q * kSpecificDischargeToMm * stepMinutes / 60.0;
        table.Q[r] = Q;
        table.vm[r] = vm;
        table.vf[r] = flood.velocity;
        table.Rm[r] = main.radius;
        table.Rf[r] = flood.radius;
        table.dm[r] = main.depth;
        table.df[r] = flood.depth;
        const double total = Qm + Qf;
        table.v[r] = total != 0.0 ? Qm / total * vm + Qf / total * flood.velocity : 0.0;
        table.floodShare[r] = total != 0.0 ? Qf / total : 0.0;
        table.t[r] = table.v[r] > 0.0 ? p.length / table.v[r] / 3600.0 : 0.0;
    }

    // Sub-channels: as many as keep the spread of the travel times within
    // one routing step per sub-channel. A channel whose travel times no
    // delay line can hold (or that are no numbers) is marked and left.
    const double stepHours = stepMinutes / 60.0;
    const double slowest = table.t[1];
    const double fastest = table.t[static_cast<std::size_t>(n) + 1];
    const auto outOfRange = [&] {
        table.delayInRange = false;
        return table;
    };
    if (!std::isfinite(slowest) || !std::isfinite(fastest) ||
        (slowest - fastest) / stepHours > static_cast<double>(kMostStorageElements)) {
        return outOfRange();
    }
    int F = 1;
    if (slowest > stepHours + fastest) {
        F = 2;
        while (slowest / F > fastest / F + stepHours) ++F;
    }
    table.subChannels = F;

    for (int i = 1; i <= n + 1; ++i) {
        const auto r = static_cast<std::size_t>(i);
        const double delta = table.t[r] / F / stepMinutes * 60.0 * bounds.subIntervals;
        // Tested before the cast, which is undefined out of range.
        if (!(delta >= 0.0) || (bounds.subIntervals + delta) * F > static_cast<double>(kMostStorageElements)) {
            return outOfRange();
        }
        table.delta[r] = static_cast<int>(delta);
        table.largestDelta = std::max(table.largestDelta, table.delta[r]);
    }
    // The delay lines are laid out for the largest delta (the first row's
    // while the velocity grows with the discharge).
    table.maxDelta = table.largestDelta;
    table.storageElements = (bounds.subIntervals + table.largestDelta) * F;
    return table;
}

int WQTableIndex(const WQTable& table, double flowMm, double stepMinutes) noexcept
{
    if (table.dlog <= 0.0) return 1;
    const double q = kMmToSpecificDischarge / stepMinutes * flowMm;
    // Written so that NaN falls to row 1: the cast below needs a number in range.
    const double row = std::ceil(std::log((q > kSmallestDischarge ? q : kSmallestDischarge) / table.qmin) / table.dlog);
    if (!(row >= 1.0)) return 1;
    if (row > table.rows) return table.rows;
    return static_cast<int>(row);
}

double StorageFactor(double hours, double stepMinutes) noexcept { return std::exp(-(stepMinutes / 60.0) / hours); }

double StorageHours(double factor, double stepMinutes) noexcept
{
    if (factor <= 0.0) return -9999.0;
    if (factor == 1.0) return 0.0;
    return -(stepMinutes / 60.0) / std::log(factor);
}

double M3sToMm(double discharge, double areaKm2, double stepMinutes) noexcept
{
    return discharge * kM3sToMm * stepMinutes / areaKm2;
}

double MmToM3s(double flowMm, double areaKm2, double stepMinutes) noexcept
{
    return flowMm * areaKm2 * kMmToM3s / stepMinutes;
}

AreaShares ChannelAreaShares(double ownArea, const std::vector<double>& channelAreas, double areaFactor)
{
    AreaShares result;
    result.shares.assign(channelAreas.size() < 1 ? 1 : channelAreas.size(), 0.0);
    result.shares[0] = ownArea;
    result.total = ownArea;
    for (std::size_t k = 1; k < channelAreas.size(); ++k) {
        result.shares[k] = channelAreas[k];
        result.total += channelAreas[k];
    }
    for (double& share : result.shares) share = result.total > 0.0 ? share / result.total * areaFactor : 0.0;
    return result;
}

bool AreaDiffers(double controlArea, double gridArea) noexcept
{
    // Compared in units of the tolerance, so that 2.001 against 2 counts as
    // equal despite the binary fractions.
    return std::fabs(controlArea - gridArea) > kAreaTolerance * (1.0 + 1e-9);
}

int CountPattern(std::string_view text, std::string_view pattern) noexcept
{
    if (pattern.empty()) return 0;
    int count = 0;
    for (std::size_t at = text.find(pattern); at != std::string_view::npos; at = text.find(pattern, at + 1)) ++count;
    return count;
}

double MmToM3(double depthMm, double areaKm2) noexcept
{
    return depthMm * areaKm2 * 1000.0;
}

double M3ToMm(double volume, double areaKm2) noexcept
{
    return areaKm2 > 0.0 ? volume / (areaKm2 * 1000.0) : 0.0;
}

}  // namespace routing
