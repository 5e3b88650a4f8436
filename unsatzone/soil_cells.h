// SoilCells: the cells of the soil-water model's domain and the soil of each,
// as the model's components see them. The model hands a fresh value to each
// component call that needs it; the value only points into the model's grids
// and the soil table.
//
// A cell belongs to the domain when its zone (zonegrid_soilmodel) is not
// nodata, it lies inside its row's extent (when there are extents) and in
// this process's region (when there is an MPIRegions grid).
//
// Errors thrown: 32 (SoilOf: a cell whose soil type is no entry of the soil
// table).
#pragma once

#include <string>

#include "frame/diag_stream.h"
#include "frame/model_settings.h"
#include "tables/soil_table.h"

struct SoilCells {
    int nrows = 0;
    int ncols = 0;
    double nodata = -9999.0;
    double** zone = nullptr;                    // zonegrid_soilmodel
    const RowExtent* extents = nullptr;         // rows 1..nrows; null: whole rows
    double** processRegion = nullptr;           // MPIRegions; null: one process
    int processRank = 0;
    double** soilTypes = nullptr;               // soil-table position per cell
    const SoilTableEntry* soilTable = nullptr;  // entries 1..soilEntries
    int soilEntries = 0;
    DiagStream* log = nullptr;                  // for the failure of SoilOf
    const std::string* moduleName = nullptr;

    bool Contains(int row, int column) const noexcept
    {
        if (zone == nullptr || zone[row][column] == nodata) return false;
        if (extents != nullptr && (column < extents[row].firstColumn || column > extents[row].lastColumn)) {
            return false;
        }
        return processRegion == nullptr || static_cast<int>(processRegion[row][column]) == processRank;
    }

    // The soil-table entry of a cell (32 when its soil type is none).
    const SoilTableEntry& SoilOf(int row, int column) const;
};

