// The scratch of the layer kernels (unsatzone/unsatzon_kernels.h) for one
// solver thread: the per-layer saturated conductivities of the column,
// levels -maxSnowLayers..maxLayers, allocated once and reused for every cell.
#pragma once

#include <cstddef>
#include <vector>

namespace unsatkernels {

class ColumnWorkspace {
public:
    explicit ColumnWorkspace(int maxLayers, int maxSnowLayers = 0)
        : snow_(maxSnowLayers), ks_(static_cast<std::size_t>(maxLayers + maxSnowLayers + 1), 0.0)
    {
    }
    // [m/s] Saturated conductivities; valid for -m..n.
    double* Ksat() noexcept { return ks_.data() + snow_; }

private:
    int snow_;
    std::vector<double> ks_;
};

}  // namespace unsatkernels
