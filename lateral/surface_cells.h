// SurfaceCells: the own cells of surface routing as its components see
// them. The model hands a fresh value to each component call; it only points
// into the model's grids.
//
// A cell is own when it lies inside its row's extent (when there are
// extents), its zone is not nodata and it lies in this process's region
// (when there is a process-region grid). A river cell has river depth and
// width both above 0.
#pragma once

#include "frame/model_settings.h"

struct SurfaceCells {
    int firstRow = 1;
    int lastRow = 0;
    const RowExtent* extents = nullptr;  // null: whole rows
    double** zone = nullptr;
    double** regions = nullptr;  // null: one process
    int processRank = 0;
    double nodata = -9999.0;
    double** riverDepth = nullptr;  // [m]
    double** riverWidth = nullptr;  // [m]

    bool Contains(int r, int c) const noexcept
    {
        if (extents != nullptr && (c < extents[r].firstColumn || c > extents[r].lastColumn)) return false;
        if (zone[r][c] == nodata) return false;
        return regions == nullptr || regions[r][c] == static_cast<double>(processRank);
    }
    bool IsRiver(int r, int c) const noexcept { return riverDepth[r][c] > 0.0 && riverWidth[r][c] > 0.0; }
};
