// TracerMassRows: what a sub-model's cell loop books of its tracers' mass
// (frame/tracers.h, TracerMass), one record per tracer and row. Each row's
// cells add in column order on whichever thread runs the row, and Drain
// adds the rows in row order afterwards: the sums are the same for any
// thread count. The records add up over the steps until they are drained.
//
// Mass is concentration times water volume [m3]: a cell's water depth in mm
// times CubicMetresPerMm of the cell.
#pragma once

#include <cstddef>
#include <vector>

#include "frame/tracers.h"

// [m3 per mm] of a cell of relative area `relativeArea` (1 without a
// relative-area grid) on a grid of square cells of `cellSize` [m].
inline double CubicMetresPerMm(double relativeArea, double cellSize) noexcept
{
    return relativeArea * cellSize * cellSize / 1000.0;
}

class TracerMassRows {
public:
    // Tracers 1..tracers, rows 0..rows, every record zero.
    void Resize(int tracers, int rows)
    {
        tracers_ = tracers > 0 ? tracers : 0;
        rows_ = rows > 0 ? rows : 0;
        records_.assign(static_cast<std::size_t>(tracers_) * (static_cast<std::size_t>(rows_) + 1), TracerMass{});
    }
    bool Empty() const { return records_.empty(); }
    // The record of tracer 1..tracers and row 0..rows.
    TracerMass& At(int tracer, int row)
    {
        return records_[static_cast<std::size_t>(tracer - 1) * (static_cast<std::size_t>(rows_) + 1) +
                        static_cast<std::size_t>(row)];
    }
    // Adds the rows of `tracer` in row order to `sum` and clears them.
    void Drain(int tracer, TracerMass& sum)
    {
        if (tracer < 1 || tracer > tracers_) return;
        for (int row = 0; row <= rows_; ++row) {
            TracerMass& record = At(tracer, row);
            sum += record;
            record = TracerMass{};
        }
    }

private:
    int tracers_ = 0;
    int rows_ = 0;
    std::vector<TracerMass> records_;
};
