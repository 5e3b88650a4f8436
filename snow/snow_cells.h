// The cells the snow model and its glaciers visit and book, as the snow
// model holds them: the rows with their column extents, the zone grid (grid
// table entry 1: nodata outside the basin), the process regions (cells of
// another region than 0 are not the model's), the relative cell areas of
// the statistics and the zone-code table that gives a cell's statistics
// zone. The snow model fills it once at start-up and hands it to its
// components.
#pragma once

#include "frame/model_settings.h"

struct SnowCells {
    int firstRow = 1;
    int lastRow = 0;
    const RowExtent* rowExtents = nullptr;  // rows 1..nrows
    double** zones = nullptr;
    double nodata = -9999.0;
    double** processRegions = nullptr;  // MPIRegions, or none
    double** relCellArea = nullptr;     // RelCellArea, or none
    const int* zoneCodes = nullptr;     // zone code -> statistics zone
    int highestZoneCode = 0;

    // In the basin and in region 0.
    bool Counted(int row, int column) const
    {
        return zones[row][column] != nodata && (processRegions == nullptr || processRegions[row][column] == 0.0);
    }
    // The statistics zone of the cell; 0 for a code outside the table.
    int ZoneIndexOf(int row, int column) const
    {
        const double code = zones[row][column];
        if (!(code >= 0.0) || code > highestZoneCode || zoneCodes == nullptr) return 0;
        return zoneCodes[static_cast<int>(code)];
    }
};
