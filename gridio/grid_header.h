// GridHeader: the twelve numbers that head every binary grid or stack file and
// every ASCII stack; the first six also head the ASCII grid. Fields are
// numbered 1 to 12 as in the file layout.
#pragma once

#include <array>

struct GridHeader {
    std::array<double, 12> field{};

    // Field i, 1-based.
    double& operator()(int i) { return field[static_cast<size_t>(i - 1)]; }
    double operator()(int i) const { return field[static_cast<size_t>(i - 1)]; }

    double& ncols() { return field[0]; }
    double& nrows() { return field[1]; }
    double& xllcorner() { return field[2]; }
    double& yllcorner() { return field[3]; }
    double& cellsize() { return field[4]; }
    double& nodata() { return field[5]; }
    double& weightSum() { return field[6]; }       // "cnt"
    double& minimum() { return field[7]; }         // "min"
    double& maximum() { return field[8]; }         // "max"
    double& sum() { return field[9]; }             // "sum"
    double& mean() { return field[10]; }           // "average"
    double& deviationOrLevels() { return field[11]; }  // grid: standard deviation; stack: highest level index
};
