// SurfaceTracers: the tracers of surface routing, a component of
// surfaceroutingclass.
//
// Start-up (the model's InitTracers, after the unsaturated zone's): per
// tracer t the unsaturated zone's "_CONC_QD_<t>_" and "_CONC_QI_<t>_" (33
// when missing) and a surface-storage concentration grid
// concstor_tracer_<t>_SiltingUpModel (borrowed when present, else made,
// nodata, and registered with the tracer's file and code).
//
// Routing (methods 1-5): a cell's concentration comes from the unsaturated
// zone's direct-runoff value (an evaporating tracer's value is a
// concentration, any other's an amount); it moves with the flows, gathered
// from the concentrations at the routing sub-step's start (the copies
// kept here); the river cells collect the amounts, the rest stays on the
// surface (concstor_tracer_<t>_SiltingUpModel after the call). Method 6
// moves no tracer between land cells: each keeps the mass its water held
// at the call's start, over the water it holds at the end; what the river
// cells and the drained land cells held goes with the subbasin's released
// water to its river cells.
#pragma once

#include <vector>

#include "frame/memory_handling.h"
#include "frame/tracers.h"
#include "lateral/surfrout_kernels.h"

class SurfaceTracers {
public:
    // The number of tracers t.
    int Count() const { return direct.empty() ? 0 : static_cast<int>(direct.size()) - 1; }
    // Entries 0..t, none bound yet.
    void Reset(size_t tracers);
    // Forgets the grids (the model frees the owned ones first).
    void Clear();

    // Grids per tracer 1..t.
    std::vector<double**> direct;       // _CONC_QD_<t>_
    std::vector<double**> inter;        // _CONC_QI_<t>_
    std::vector<double**> storage;      // concstor_tracer_<t>_SiltingUpModel
    std::vector<int> storageIndex;      // grid-table index; negative: borrowed
    std::vector<Grid2D> storageOwned;
    // The storage concentrations at the routing sub-step's start, which the
    // gathering reads while the depth update changes them; method 6: the
    // cells' masses [mm x concentration] at the call's start.
    std::vector<Grid2D> copy;
    bool allStorageBorrowed = true;
    // The mass book per tracer 1..t since the last report (frame/tracers.h),
    // and one sum per row and tracer of the parallel loops.
    std::vector<TracerMass> report;
    std::vector<double> rowSums;
    // Per tracer 1..t, with the soil sealing on (its storage grid
    // borrowed), the mass the cells kept at the last hand-over: the sealing
    // takes the kept water before the next call, so that call gives this.
    // It is the borrowed grid's carried count, so that the first call of a
    // continued run gives what the former part kept; null when owned.
    std::vector<double*> keptAtHandOver;
};

// [concentration x m3] of a cell's [mm x concentration].
inline double CellTracerMass(double mmTimesConcentration, double cellSize)
{
    return mmTimesConcentration * cellSize * cellSize / 1000.0;
}

// The row pointers of the tracers' grids the depth update reads and
// writes, per tracer 1..count.
struct SurfaceTracerRows {
    int count = 0;
    double** conc[surfrout::kMaxTracers + 1] = {};      // the storage concentrations
    double** copy[surfrout::kMaxTracers + 1] = {};      // their copies at the sub-step's start
    double** tracerIn[surfrout::kMaxTracers + 1] = {};  // the gathered inflows
};
