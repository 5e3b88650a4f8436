// Both kernel headers are linked, the meteorology's through the snow.
#include "meteo/rain_kernels.h"
#include "snow/melt_kernels.h"

void Fill(double** grid, int nrows, int ncols)
{
    for (int row = 1; row <= nrows; ++row) {
        for (int column = 1; column <= ncols; ++column) grid[row][column] = 0.0;
    }
}
