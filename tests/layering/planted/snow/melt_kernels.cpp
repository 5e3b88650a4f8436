// A kernel may walk the rows itself.
#include "snow/melt_kernels.h"

void Melt(double** grid, int nrows, int ncols)
{
    for (int r = 1; r <= nrows; ++r) {
        for (int c = 1; c <= ncols; ++c) grid[r][c] = 0.0;
    }
}
