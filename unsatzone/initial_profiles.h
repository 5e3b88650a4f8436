// The initial soil-temperature profile of every column, built once in the
// first step after the soil-temperature stack was created without being
// read: level 0 the lower-boundary temperature, the layers between it and
// the step's air temperature by the relative depth of their middles
// (uzstep::InitialSoilTemperatures). Rows in parallel; cells outside the
// domain get nodata in levels 1..L.
#pragma once

#include "frame/model_settings.h"

struct InitialTemperatureGrids {
    int nrows = 0;
    int ncols = 0;
    int layers = 0;                          // L
    double nodata = -9999.0;
    const RowExtent* extents = nullptr;      // domain columns per row 1..nrows
    double** zone = nullptr;                 // nodata: outside the domain
    double** processRegion = nullptr;        // the process regions, or null
    int processRank = 0;
    double*** geodeticHeads = nullptr;       // [m] levels 0..L
    double** lowerBoundary = nullptr;        // [deg C] "T_Lower_Boundary_Condition"
    double** airTemperature = nullptr;       // [deg C] of the step
    double*** soilTemperature = nullptr;     // [deg C] levels 0..L, written
};

void BuildInitialSoilTemperatures(const InitialTemperatureGrids& g);
