// The scratch of the layer kernels (unsatzone/unsatzon_kernels.h) for one
// solver thread: the per-layer saturated conductivities of the column, the
// relative conductivities the flux loop looks up before it forms the pairs,
// the table intervals of the suction lookups for the heads and for the
// saturation limit and of the conductivity lookups, levels
// -maxSnowLayers..maxLayers, and the soil layers' lookups of the cell,
// allocated once and reused for every cell.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tables/soil_table.h"

namespace unsatkernels {

// The contents of a soil at a suction over the cell's range of each layer
// (SoilTableEntry::ThetaFromPsi), kept per layer with the arguments of its
// last lookup: neighbouring cells mostly share soil, suction and ranges, and
// a lookup whose arguments have not changed bit for bit gives its value
// again. Soil layers 1..maxLayers; the soil entries must stay as they are
// until Forget.
class SuctionContents {
public:
    explicit SuctionContents(int maxLayers) : slots_(static_cast<std::size_t>(maxLayers) + 1) {}
    double At(const SoilTableEntry& soil, int k, double psi, double thetaRes, double thetaSat) noexcept
    {
        Slot& s = slots_[static_cast<std::size_t>(k)];
        if (s.soil != &soil || !Same(s.psi, psi) || !Same(s.thetaRes, thetaRes) || !Same(s.thetaSat, thetaSat)) {
            s = {&soil, psi, thetaRes, thetaSat, soil.ThetaFromPsi(k, psi, thetaRes, thetaSat)};
        }
        return s.value;
    }
    void Forget() noexcept
    {
        for (Slot& s : slots_) s.soil = nullptr;
    }

private:
    struct Slot {
        const SoilTableEntry* soil = nullptr;
        double psi = 0.0;
        double thetaRes = 0.0;
        double thetaSat = 0.0;
        double value = 0.0;
    };
    static bool Same(double a, double b) noexcept
    {
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
    }
    std::vector<Slot> slots_;
};

// A soil layer's lookups in one cell: the entry's tables of the layer and
// the cell's range of it (the override pair thetaRes, thetaSat), with the
// terms of the range mapping that every lookup would otherwise recompute.
struct ColumnLayerLookup {
    SoilLayerTables tables;
    bool rescales = false;       // the cell's range maps contents onto the layer's
    double cellRes = 0.0;        // [-] the cell's thetaRes
    double cellSpan = 0.0;       // [-] the cell's thetaSat - thetaRes
    bool sameRangeAbove = true;  // the range is that of the layer above, bit for bit
};

// The ranges thetaRes, thetaSat of levels first..n that something was
// worked out for, kept to tell whether a cell's are the same bit for bit:
// neighbouring cells mostly share soil and ranges, and then the result of
// the cell before stays.
class KeptRanges {
public:
    explicit KeptRanges(int maxLayers)
        : res_(static_cast<std::size_t>(maxLayers) + 1, 0.0), sat_(res_.size(), 0.0)
    {
    }
    bool Match(int first, int n, const double* thetaRes, const double* thetaSat) const noexcept
    {
        const std::size_t bytes = static_cast<std::size_t>(n - first + 1) * sizeof(double);
        const std::size_t at = static_cast<std::size_t>(first);
        return layers_ == n && std::memcmp(&thetaRes[first], &res_[at], bytes) == 0 &&
               std::memcmp(&thetaSat[first], &sat_[at], bytes) == 0;
    }
    void Keep(int first, int n, const double* thetaRes, const double* thetaSat) noexcept
    {
        for (int k = first; k <= n; ++k) {
            res_[static_cast<std::size_t>(k)] = thetaRes[k];
            sat_[static_cast<std::size_t>(k)] = thetaSat[k];
        }
        layers_ = n;
    }

private:
    std::vector<double> res_;
    std::vector<double> sat_;
    int layers_ = -1;  // -1: none kept
};

class ColumnWorkspace {
public:
    explicit ColumnWorkspace(int maxLayers, int maxSnowLayers = 0)
        : snow_(maxSnowLayers), ks_(static_cast<std::size_t>(maxLayers + maxSnowLayers + 1), 0.0),
          intervals_(ks_.size(), 0), krelIntervals_(ks_.size(), 0), limitIntervals_(ks_.size(), 0),
          searchAbove_(ks_.size(), 0), searchBelow_(ks_.size(), 0), meanKrel_(ks_.size(), 0.0),
          lookups_(static_cast<std::size_t>(maxLayers) + 1), keptRanges_(maxLayers)
    {
    }
    // Keeps the tables of the entry's layers 1..n for FillLookups, from the
    // call before while it is the same entry: the entries must stay as they
    // are until ForgetTables.
    void KeepTables(const SoilTableEntry& soil, int n) noexcept
    {
        if (tablesOf_ == &soil && tablesLayers_ >= n) return;
        for (int k = 1; k <= n; ++k) lookups_[static_cast<std::size_t>(k)].tables = soil.LayerTables(k);
        tablesOf_ = &soil;
        tablesLayers_ = n;
    }
    void ForgetTables() noexcept
    {
        tablesOf_ = nullptr;
        tablesLayers_ = 0;
    }
    // The lookups of soil layers 1..n (n at most maxLayers) with the cell's
    // range thetaRes, thetaSat (levels 0..n), indexed by layer; the tables
    // kept for the entry or else taken from it.
    const ColumnLayerLookup* FillLookups(const SoilTableEntry& soil, int n, const double* thetaRes,
                                         const double* thetaSat) noexcept
    {
        if (tablesOf_ != &soil || tablesLayers_ < n) {
            for (int k = 1; k <= n; ++k) lookups_[static_cast<std::size_t>(k)].tables = soil.LayerTables(k);
            ForgetTables();
        }
        // Neighbouring cells mostly share their ranges: those of the cell
        // before stay while every level 0..n is the same bit for bit.
        if (keptRanges_.Match(0, n, thetaRes, thetaSat)) return lookups_.data();
        keptRanges_.Keep(0, n, thetaRes, thetaSat);
        for (int k = 1; k <= n; ++k) {
            ColumnLayerLookup& l = lookups_[static_cast<std::size_t>(k)];
            const double r = thetaRes[k];
            const double s = thetaSat[k];
            l.rescales = r > 0.0 && s > 0.0 && s > r;
            l.cellRes = r;
            l.cellSpan = s - r;
            l.sameRangeAbove = Same(r, thetaRes[k - 1]) && Same(s, thetaSat[k - 1]);
        }
        return lookups_.data();
    }
    // [m/s] Saturated conductivities; valid for -m..n.
    double* Ksat() noexcept { return ks_.data() + snow_; }
    // Per layer the retention-table interval of its last suction lookup
    // for the heads (a starting guess only); valid for -m..n.
    int* SuctionIntervals() noexcept { return intervals_.data() + snow_; }
    // The same for its conductivity lookups.
    int* ConductivityIntervals() noexcept { return krelIntervals_.data() + snow_; }
    // Per layer the intervals of the saturation limit's suction lookups
    // (starting guesses as well): of the layer below a boundary at the
    // iteration's fluxes, and of the layers above and below a boundary at
    // the smallest factor of the head-reversal search. From one iteration
    // to the next these contents move little, and mostly not far from
    // where the same lookup found them before, while they often lie
    // intervals away from the heads' contents. Valid for -m..n.
    int* LimitIntervals() noexcept { return limitIntervals_.data() + snow_; }
    int* SearchIntervalsAbove() noexcept { return searchAbove_.data() + snow_; }
    int* SearchIntervalsBelow() noexcept { return searchBelow_.data() + snow_; }
    // [-] Per layer the relative conductivity at its mean content of the
    // iteration, for the pairs of the flux loop; valid for -m..n.
    double* MeanKrel() noexcept { return meanKrel_.data() + snow_; }

private:
    int snow_;
    std::vector<double> ks_;
    std::vector<int> intervals_;
    std::vector<int> krelIntervals_;
    std::vector<int> limitIntervals_;
    std::vector<int> searchAbove_;
    std::vector<int> searchBelow_;
    std::vector<double> meanKrel_;
    std::vector<ColumnLayerLookup> lookups_;
    const SoilTableEntry* tablesOf_ = nullptr;  // whose tables lookups_ keep; null: none
    int tablesLayers_ = 0;
    KeptRanges keptRanges_;  // the ranges of levels 0..n the lookups were filled with
    static bool Same(double a, double b) noexcept
    {
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
    }
};

}  // namespace unsatkernels
