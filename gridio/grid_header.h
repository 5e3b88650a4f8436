// GridHeader: the twelve numbers that head every binary grid or stack file and
// every ASCII stack; the first six also head the ASCII grid. Fields are
// numbered 1 to 12 as in the file layout.
//
// Fields 7 to 12 of a grid file hold the writer's running statistics (weight
// sum, minimum, maximum, sum, mean, standard deviation); readers ignore them.
// In a stack file fields 7 to 11 are 0 and field 12 is the highest level
// index, one less than the number of levels.
#pragma once

#include <array>
#include <cstddef>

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

    double ncols() const { return field[0]; }
    double nrows() const { return field[1]; }
    double xllcorner() const { return field[2]; }
    double yllcorner() const { return field[3]; }
    double cellsize() const { return field[4]; }
    double nodata() const { return field[5]; }
    double weightSum() const { return field[6]; }
    double minimum() const { return field[7]; }
    double maximum() const { return field[8]; }
    double sum() const { return field[9]; }
    double mean() const { return field[10]; }
    double deviationOrLevels() const { return field[11]; }
};
