/*
 * Works out what a soil column and the river crossing its cell trade in a step, and keeps the
 * records that tie this to the discharge. RiverReinfiltration clears the layer fluxes, compares
 * the table with the river bed and enters one of two branches, each limiting a potential rate and
 * spreading it over layers. BookRiverWithdrawal charges the result to the river record, which
 * lowers the share later readers find. AccumulateRiverExchangeRecords folds each sub-interval into
 * a mean, and RollRiverExchangeRecords hands that mean on after the step.
 */
#include "unsatzone/river_exchange_kernels.h"

#include <algorithm>
#include <cmath>

namespace unsatkernels {

namespace {

// [m] Summed layer thicknesses meet a depth within this margin, so that ten
// layers of 0.1 m reach 1 m although their sum rounds to 0.9999999999999999.
constexpr double kDepthMargin = 1e-9;

// A share of the rest e: at most e, taken from e.
double TakeShare(double share, double& rest) noexcept
{
    const double taken = std::min(share, rest);
    rest -= taken;
    return taken;
}

void Exfiltrate(const RiverCellExchange& river, const SoilColumnView& col, int g, int u, double zBed, double zGw,
                double dt, RiverAccumulators& rates) noexcept
{
    const double W = river.width;
    const double K = river.kolmation;
    rates.in = 0.0;
    // With K = 1e-5, 0.5 m between table and bed, W = 10 and a 100 m cell this is 5e-7 m/s.
    rates.out = K > 0.0 ? K * (zGw - zBed) * W / river.cellSize : 0.0;

    // The water above field capacity of the groundwater layer, for every layer below it.
    const double G = (col.thetaOld[g] + col.thetaNew[g]) / 2.0 - river.fieldCapacity[g];
    double E = rates.out;
    // A layer drier than field capacity makes G negative; the floor at 0 keeps it from taking
    // water out of the exchange.
    const auto share = [&](double height) { return TakeShare(std::max(0.0, height * G / dt), E); };
    if (u <= g) {
        col.riverOut[u] = share(zGw - zBed);
    } else {
        col.riverOut[g] = share(zGw - col.z[g]);
        for (int j = g + 1; j <= u - 1; ++j) col.riverOut[j] = share(col.dz[j]);
        col.riverOut[u] = share(col.z[u - 1] - zBed);
    }
    // Demand the layers could not meet is taken off, so the rate equals the sum of the layer
    // fluxes.
    if (E > 0.0) rates.out -= E;
}

void Reinfiltrate(const RiverCellExchange& river, const SoilColumnView& col, int g, int u, double zBed, double zGw,
                  double dt, RiverAccumulators& rates) noexcept
{
    rates.out = 0.0;
    if (river.interaction == 1 || river.link <= 0.0 || river.table == nullptr || river.record <= 0) return;
    RiverExchangeRecord& R = river.table[river.record];

    const double W = river.width;
    const double K = river.kolmation;
    const double c = river.cellSize;
    const double hw = RiverWaterDepth(R, W);
    // Below the groundwater layer the table's height drives the seepage, otherwise the bed layer's
    // own head.
    const double Z = u > g ? zGw : col.H[u];
    double Q = K > 0.0 ? K * (zBed + hw - Z) * W * c : 0.0;  // [m3/s]
    Q = std::max(Q, 0.0);
    double share = 0.0;
#pragma omp critical
    // A discharge of 0.6 over 6 sub-intervals with 0.04 already withdrawn leaves 0.06 m3/s.
    share = R.flowm3s / static_cast<double>(river.subIntervals) - R.withdrawal;
    Q = std::min(Q, share);
    // A river already drawn beyond its share (irrigation took from it after
    // the withdrawals) gives nothing rather than taking water back.
    rates.in = Q > 0.0 ? Q / (c * c) : 0.0;
    if (rates.in == 0.0) return;

    const int top = WaterSurfaceLayer(col.dz, col.n, river.depth, hw);
    double E = rates.in;
    const auto fill = [&](int j) {
        const double room = (col.thetaSat[j] - (col.thetaOld[j] + col.thetaNew[j]) / 2.0) * col.dz[j] / dt;
        col.riverIn[j] = std::min(E, room);
        E -= col.riverIn[j];
        if (river.tracerValues == nullptr) return;
        for (int t = 1; t <= river.tracers; ++t) river.tracerValues[t] = R.flow_mm[t];
    };
    // With u = 4, g = 6 and top = 2 the order is 4, 5, 6 and then 3.
    if (u <= g) {
        for (int j = u; j <= g; ++j) fill(j);
        if (E <= 0.0) return;
    }
    for (int j = u - 1; j >= top + 1; --j) fill(j);
    if (E > 0.0) rates.in -= E;
}

}  // namespace

int RiverBedLayer(const double* dz, int n, double depth) noexcept
{
    if (n < 1) return n;
    double sum = 0.0;
    for (int k = 1; k <= n; ++k) {
        sum += dz[k];
        if (sum >= depth - kDepthMargin) return k;
    }
    return n;
}

// The sum runs through layer k - 1: with layers of 0.1 m, depth 1 and water depth 0.4, the level
// 0.6 is met after layer 6 and 7 is returned.
int WaterSurfaceLayer(const double* dz, int n, double depth, double waterDepth) noexcept
{
    const double level = depth - waterDepth;
    if (n < 1 || level <= 0.0) return 1;
    double sum = 0.0;
    int k = 2;
    for (;; ++k) {
        sum += dz[k - 1];
        if (sum >= level - kDepthMargin || k > n) break;
    }
    return k;
}

double RiverWaterDepth(const RiverExchangeRecord& record, double width) noexcept
{
    // 6 m3/s at 1.5 m/s fill 4 m2, or 0.5 m at a width of 8 m. The width must not be 0.
    return (record.speed > 0.0 ? record.flowm3s / record.speed : 0.0) / width;
}

void RiverReinfiltration(const RiverCellExchange& river, const SoilColumnView& col, int g, double distance, double dt,
                         RiverAccumulators& rates) noexcept
{
    if (river.interaction <= 0) return;
    const int n = col.n;
    // Cleared before the returns below, so that no flux of an earlier iteration survives in a cell
    // without exchange.
    for (int k = 1; k <= n; ++k) {
        col.riverIn[k] = 0.0;
        col.riverOut[k] = 0.0;
    }
    if (river.lakeSwitch != 0 && river.lakeSwitch != 1) return;
    if (river.lakeSwitch == 1 && river.lakeCell && river.ponding >= 1.0) return;
    if (river.depth <= 0.0 || river.width <= 0.0 || n < 1) return;

    g = std::clamp(g, 1, n);
    const int u = RiverBedLayer(col.dz, n, river.depth);
    const double zBed = col.z[0] - river.depth;
    const double zGw = col.z[0] + distance;
    if (zGw > zBed) {
        Exfiltrate(river, col, g, u, zBed, zGw, dt, rates);
    } else {
        Reinfiltrate(river, col, g, u, zBed, zGw, dt, rates);
    }
}

void BookRiverWithdrawal(const RiverCellExchange& river, double rIn) noexcept
{
    if (river.interaction <= 1 || river.link <= 0.0 || river.table == nullptr || river.record <= 0) return;
    const double c = river.cellSize;
#pragma omp critical
    river.table[river.record].withdrawal += c * c * rIn;
}

void AccumulateRiverExchangeRecords(RiverExchangeRecord* table, std::size_t count, int subIntervals) noexcept
{
    if (table == nullptr) return;
    for (std::size_t i = 0; i < count; ++i) {
        // Four sub-intervals with 0.02, 0.04, 0 and 0.02 give a mean of 0.02.
        table[i].withdrawal_mean += table[i].withdrawal / static_cast<double>(subIntervals);
        table[i].withdrawal = 0.0;
    }
}

void RollRiverExchangeRecords(RiverExchangeRecord* table, std::size_t count) noexcept
{
    if (table == nullptr) return;
    for (std::size_t i = 0; i < count; ++i) {
        table[i].withdrawal = table[i].withdrawal_mean;
        table[i].withdrawal_mean = 0.0;
    }
}

int RiverLinkRecord(double link, const int* rankOfCode, int largestCode) noexcept
{
    // NaN fails the first test; a link of 7.9 with largest code 7 passes and is truncated to 7.
    if (!(link >= 1.0) || link >= static_cast<double>(largestCode) + 1.0) return 0;
    const int code = static_cast<int>(link);
    return std::max(0, rankOfCode[code]);
}

}  // namespace unsatkernels
