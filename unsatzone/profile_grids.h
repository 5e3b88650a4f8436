// The two whole-grid operations on the soil columns that the application
// calls between steps: the drainable pore volume below the groundwater table
// (Max_Pumping, what irrigation may pump from the groundwater) and a
// groundwater table imposed by a coupled groundwater program
// (GWTableExtern). Serial loops on the main thread; the per-cell work is
// done by the column kernels (unsatzone/unsatzon_kernels.h).
//
// Per cell the column is taken from the cell's soil entry (theta_s, layer
// thickness, the content at 3.45 m suction without the cell's override
// pair), the geodetic heights of the layer boundaries (level 0 the ground
// surface, level k the lower boundary of layer k) and the water contents
// (level k of the theta stack for layer k).
//
// Grids written: Max_Pumping [mm], "Balance" [mm], "groundwater_level"
// [layer], groundwater_distance [m], baseflow [m/s], GWTableExtern [m]
// (clamped to the profile bottom). Nothing is thrown.
#pragma once

#include <vector>

#include "tables/soil_table.h"

namespace unsatkernels {

// The grids of the soil columns, rows 1..nrows, columns 1..ncols.
struct ProfileGrids {
    int nrows = 0;
    int ncols = 0;
    double nodata = -9999.0;
    double** zone = nullptr;               // nodata: outside the model
    double** processRegion = nullptr;      // MPIRegions; null: every cell is the process's
    int processNumber = 0;
    double** soilIndex = nullptr;          // [-] soil-table index of the cell
    const SoilTableEntry* soilTable = nullptr;  // entries 1..soilEntries
    int soilEntries = 0;
    double*** geodeticHeads = nullptr;     // [m] z of the layer boundaries, level 0 the surface
    double*** theta = nullptr;             // [-] water content, level k = layer k
    double** groundwaterLevel = nullptr;   // [layer]
    double** groundwaterDistance = nullptr;  // [m] table minus surface, <= 0
    double** baseflow = nullptr;           // [m/s]
    // [-] GlacierizedCells: the dynamic glaciers' share of a cell, whose
    // column stands for the open rest alone; null: no such glaciers.
    double** glacierFraction = nullptr;
};

// Max_Pumping of every cell of the process's region [mm over the cell]: the
// drainable pore volume of its column times the open share the column
// stands for (none under a glacier covering the whole cell); other cells
// nodata.
void CalcDrainablePoreVolumeGrid(const ProfileGrids& grids, double** maxPumping);

// Imposes the table of GWTableExtern on every cell (rows 1..nrows,
// columns 1..ncols); "Balance" takes the water added or removed. `column`
// is the caller's scratch (resized once to the largest layer count).
void CalcGroundwaterLevelInProfileGrid(const ProfileGrids& grids, double** gwTableExtern, double** balance,
                                       std::vector<double>& column);

}  // namespace unsatkernels
