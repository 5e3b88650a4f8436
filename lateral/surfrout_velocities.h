// The velocities of a cell in three parts, so that a sweep can run the
// velocity iterations of several cells side by side: BeginVelocities sets
// every direction that needs no iteration and leaves a job for each that
// does, IterateVelocities solves the jobs, each exactly as it would alone
// (several chains of pow calls overlap in the processor), and
// FinishVelocities ends the directions in order and returns what
// surfrout::CalcVelocities, which is the three in a row, returns. Between
// Begin and Finish the cell's velocity and flux entries are not to be
// touched.
#pragma once

#include <cstdint>

#include "lateral/surfrout_kernels.h"

namespace surfrout {

struct VelocityJob {
    const CellVegetation* veg = nullptr;
    double discharge = 0.0;  // [m3/s] the largest stable one
    double length = 0.0;     // [m] flow length
    double factor = 1.0;     // the depth is factor times the passing one
    double start = 0.0;      // [m/s] the velocity the iteration starts from
    double sigma = 0.0;      // sqrt of the slope
    // After IterateVelocities: the last velocity, and the depth and
    // resistance of the last iteration.
    double velocity = 0.0;
    double depth = 0.0;
    double resistance = 0.0;
};
struct CellVelocities {
    bool reuse = false;             // the last sub-step's velocities stay
    double h = 0.0;                 // [m] the cell's water depth
    double lastEqualisation = 0.0;  // [m3/s] of the last direction looked at
    std::uint16_t adds = 0;         // bit d: fluxes[d] is final and counts
    std::uint16_t iterates = 0;     // bit d: jobs[d] waits for its iteration
    VelocityJob jobs[9];
};
// The jobs `cell` left waiting, in direction order, into `jobs` (room for
// 8); returns how many.
inline int WaitingJobs(CellVelocities& cell, VelocityJob** jobs) noexcept
{
    int count = 0;
    for (int d = 1; d <= 8; ++d) {
        if ((cell.iterates & (1u << d)) != 0) jobs[count++] = &cell.jobs[d];
    }
    return count;
}
void BeginVelocities(const Terrain& t, const HydraulicSettings& s, const CellVegetation& veg, int r, int c, int i,
                     int e, int type, const double* weights, double* velocity, double* fluxes,
                     CellVelocities& cell) noexcept;
void IterateVelocities(const HydraulicSettings& s, VelocityJob* const* jobs, int count) noexcept;
double FinishVelocities(const HydraulicSettings& s, const CellVegetation& veg, double criticalShearStress,
                        CellVelocities& cell, double* velocity, double* fluxes) noexcept;

}  // namespace surfrout
