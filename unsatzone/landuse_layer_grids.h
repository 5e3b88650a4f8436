// The land-use parameter grids the soil-water model binds per land-use
// layer 1..n_lu (entry 0 holds only the transpiration grids of layer 0).
#pragma once

struct LanduseLayerGrids {
    double** landuse = nullptr;
    double** rootDepth = nullptr;               // [m]
    double** vegetationCover = nullptr;
    double** leafAreaIndex = nullptr;
    double** canopyResistance = nullptr;        // [s/m]
    double** interceptionResistance = nullptr;  // [s/m]
    double** roughnessLength = nullptr;         // [m]
    double** potentialTranspiration = nullptr;  // [mm]
    double** realTranspiration = nullptr;       // [mm]
};
