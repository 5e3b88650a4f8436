// One column array of a solver thread: valid for the levels
// -maxSnowLayers..maxLayers, index 0 the surface (without snow) or the
// lowest snow layer, allocated once and reused for every cell the thread
// solves; data() addresses index 0, so the kernels index it by layer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace unsatkernels {

class ColumnArray {
public:
    ColumnArray() = default;
    ColumnArray(int maxSnowLayers, int maxLayers)
        : values_(static_cast<std::size_t>(maxSnowLayers + maxLayers + 1), 0.0), base_(values_.data() + maxSnowLayers)
    {
    }
    // Moving keeps the buffer, and with it the address of index 0.
    ColumnArray(ColumnArray&& other) noexcept : values_(std::move(other.values_)), base_(other.base_)
    {
        other.base_ = nullptr;
    }
    ColumnArray& operator=(ColumnArray&& other) noexcept
    {
        values_ = std::move(other.values_);
        base_ = other.base_;
        other.base_ = nullptr;
        return *this;
    }
    ColumnArray(const ColumnArray&) = delete;
    ColumnArray& operator=(const ColumnArray&) = delete;

    double& operator[](std::ptrdiff_t k) noexcept { return base_[k]; }
    const double& operator[](std::ptrdiff_t k) const noexcept { return base_[k]; }
    double* data() noexcept { return base_; }
    const double* data() const noexcept { return base_; }
    // Zeroes -m..n.
    void Clear(int m, int n) noexcept { std::fill(base_ - m, base_ + n + 1, 0.0); }

private:
    std::vector<double> values_;
    double* base_ = nullptr;  // index 0
};

}  // namespace unsatkernels
