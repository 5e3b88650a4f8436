// The scratch of the layer kernels (unsatzone/unsatzon_kernels.h) for one
// solver thread: the per-layer saturated conductivities of the column and
// the table intervals of the suction lookups for the heads and of the
// conductivity lookups, levels -maxSnowLayers..maxLayers, allocated once and reused for every cell.
#pragma once

#include <cstddef>
#include <vector>

namespace unsatkernels {

class ColumnWorkspace {
public:
    explicit ColumnWorkspace(int maxLayers, int maxSnowLayers = 0)
        : snow_(maxSnowLayers), ks_(static_cast<std::size_t>(maxLayers + maxSnowLayers + 1), 0.0),
          intervals_(ks_.size(), 0), krelIntervals_(ks_.size(), 0)
    {
    }
    // [m/s] Saturated conductivities; valid for -m..n.
    double* Ksat() noexcept { return ks_.data() + snow_; }
    // Per layer the retention-table interval of its last suction lookup
    // for the heads (a starting guess only); valid for -m..n.
    int* SuctionIntervals() noexcept { return intervals_.data() + snow_; }
    // The same for its conductivity lookups.
    int* ConductivityIntervals() noexcept { return krelIntervals_.data() + snow_; }

private:
    int snow_;
    std::vector<double> ks_;
    std::vector<int> intervals_;
    std::vector<int> krelIntervals_;
};

}  // namespace unsatkernels
