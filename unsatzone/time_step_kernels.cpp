/*
 * Stateless formulas for one cell: water bound or freed as glacier cover changes, and starting
 * temperatures blended by depth.
 */
#include "unsatzone/time_step_kernels.h"

namespace uzstep {

double GlacierResizingWater(double previousFraction, double currentFraction, double sb2) noexcept
{
    if (previousFraction == currentFraction || previousFraction < 0.0 || currentFraction < 0.0) return 0.0;
    // Growth from 0.2 to 0.5 with sb2 0.1 gives -0.03.
    return (previousFraction - currentFraction) * sb2;
}

void InitialSoilTemperatures(const double* heights, int layers, double lowerBoundary, double air,
                             double* temperatures) noexcept
{
    temperatures[0] = lowerBoundary;
    const double depth = heights[0] - heights[layers];
    for (int k = 1; k <= layers; ++k) {
        // Zero column depth gives r = 0, hence air temperature; heights 10, 9, 7 give r = 1/6,
        // then 2/3.
        const double r = depth != 0.0 ? (heights[0] - (heights[k - 1] + heights[k]) / 2.0) / depth : 0.0;
        temperatures[k] = r * lowerBoundary + (1.0 - r) * air;
    }
}

}  // namespace uzstep
