// An ASCII grid file of the 8 x 6 test basin whose value depends on the
// column only.
#pragma once

#include <string>

namespace basin8x6 {

inline std::string GridText(double (*value)(int column))
{
    std::string text =
        "ncols 8\nnrows 6\nxllcorner 3500000\nyllcorner 5500000\ncellsize 100\nnodata_value -9999\n";
    for (int row = 1; row <= 6; ++row) {
        for (int column = 1; column <= 8; ++column) {
            text += std::to_string(value(column)) + (column < 8 ? " " : "\n");
        }
    }
    return text;
}

}  // namespace basin8x6
