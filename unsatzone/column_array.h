// One column array of a solver thread: valid for the levels
// -maxSnowLayers..maxLayers, index 0 the surface (without snow) or the
// lowest snow layer, allocated once and reused for every cell the thread
// solves; data() addresses index 0, so the kernels index it by layer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <stdexcept>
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
    // A view of maxSnowLayers + maxLayers + 1 values owned elsewhere (a
    // ColumnArrayBlock), starting at level -maxSnowLayers.
    ColumnArray(double* first, int maxSnowLayers) noexcept : base_(first + maxSnowLayers) {}
    ColumnArray(const ColumnArray&) = delete;
    ColumnArray& operator=(const ColumnArray&) = delete;

    double& operator[](std::ptrdiff_t k) noexcept { return base_[k]; }
    const double& operator[](std::ptrdiff_t k) const noexcept { return base_[k]; }
    double* data() noexcept { return base_; }
    const double* data() const noexcept { return base_; }

private:
    std::vector<double> values_;  // empty for a view
    double* base_ = nullptr;      // index 0
};

// The values of several column arrays in one allocation, zeroed in one go:
// a solver thread clears its arrays for every cell, and one pass over the
// block costs less than a pass per array.
class ColumnArrayBlock {
public:
    ColumnArrayBlock(int arrays, int maxSnowLayers, int maxLayers)
        : arrays_(arrays), maxSnowLayers_(maxSnowLayers),
          length_(static_cast<std::size_t>(maxSnowLayers + maxLayers + 1)),
          values_(static_cast<std::size_t>(arrays) * length_, 0.0)
    {
    }
    // Moving keeps the values' buffer, and with it what the views address.
    ColumnArrayBlock(ColumnArrayBlock&&) noexcept = default;
    ColumnArrayBlock& operator=(ColumnArrayBlock&&) noexcept = default;
    ColumnArrayBlock(const ColumnArrayBlock&) = delete;
    ColumnArrayBlock& operator=(const ColumnArrayBlock&) = delete;

    // Array i (0 <= i < arrays) over the block; throws beyond (a workspace
    // that lists more arrays than it made room for).
    ColumnArray View(int i)
    {
        if (i < 0 || i >= arrays_) throw std::out_of_range("column array block: array index beyond the block");
        return ColumnArray(values_.data() + static_cast<std::size_t>(i) * length_, maxSnowLayers_);
    }
    // Zeroes every level of every array.
    void Clear() noexcept { std::fill(values_.begin(), values_.end(), 0.0); }
    // Zeroes levels from..to (within -maxSnowLayers..maxLayers; none when
    // to < from) of the arrays first .. first + count - 1; arrays that are
    // cleared whole lie back to back and go in one pass.
    void ClearLevels(int first, int count, int from, int to) noexcept
    {
        if (to < from || count <= 0) return;
        double* const begin = values_.data() + static_cast<std::size_t>(first) * length_;
        const auto lo = static_cast<std::size_t>(from + maxSnowLayers_);
        const auto hi = static_cast<std::size_t>(to + maxSnowLayers_) + 1;
        if (lo == 0 && hi == length_) {
            std::fill(begin, begin + static_cast<std::size_t>(count) * length_, 0.0);
            return;
        }
        for (int a = 0; a < count; ++a) {
            double* const array = begin + static_cast<std::size_t>(a) * length_;
            std::fill(array + lo, array + hi, 0.0);
        }
    }

private:
    int arrays_;
    int maxSnowLayers_;
    std::size_t length_;
    std::vector<double> values_;
};

}  // namespace unsatkernels
