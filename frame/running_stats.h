// The running statistics of a grid being written (the binary grid header's
// weight sum, minimum, maximum, sum, mean and standard deviation): values
// at or below the threshold plus kRunningStatsMargin (nodata) are left out.
//
// Add is inline and not virtual: the grid writers call it for every cell of
// every grid they write, on the step's lead while the team waits, and a
// call through the object's table for each cell cost more than the sums.
#pragma once

// Values within this margin above the threshold count as nodata.
inline constexpr double kRunningStatsMargin = 1.0;

struct RunningStats {
    double weightSum = 0.0;
    double minimum = 0.0;
    double maximum = 0.0;
    double sum = 0.0;
    double sumOfSquares = 0.0;
    double threshold = 0.0;
    bool firstValue = true;

    void Add(double value, double weight) noexcept
    {
        if (!(value > threshold + kRunningStatsMargin)) return;
        sum += weight * value;
        weightSum += weight;
        sumOfSquares += weight * value * value;
        if (firstValue) {
            minimum = value;
            maximum = value;
            firstValue = false;
        } else if (value < minimum) {
            minimum = value;
        } else if (value > maximum) {
            maximum = value;
        }
    }
};
