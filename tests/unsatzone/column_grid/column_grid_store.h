// A flat rows x cols store with the column solver's binding over it, for the
// grid tests and benchmarks: zone 1 and soil entry 1 in every cell, zone 1 of
// rank 1 with the given base-flow factor and kelsqlat 1, the four column
// stacks (levels 0..layers), and the water-input and groundwater-state grids
// at 0. Callers add the grids of their case and fill the columns.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "tables/soil_table.h"
#include "tests/support/flat_grids.h"
#include "unsatzone/column_grid_solver.h"

namespace columntest {

struct ColumnGridStore : testsupport::FlatGridStore {
    int n;
    double nodata = -9999.0;
    std::vector<SoilTableEntry> soils;  // entry 0 unused
    std::vector<int> rankOfZone{0, 1};
    std::vector<double> q0, inverse{0.0, 1.0};
    std::vector<RowExtent> extents;
    unsatkernels::ColumnGridBinding b;

    ColumnGridStore(int gridRows, int gridCols, int layers, std::vector<SoilTableEntry> soilTable, double baseflowQ0)
        : FlatGridStore(gridRows, gridCols, layers), n(layers), soils(std::move(soilTable)), q0{0.0, baseflowQ0}
    {
        extents.assign(static_cast<size_t>(rows + 1), RowExtent{1, static_cast<int32_t>(cols)});
        b.firstRow = 1;
        b.lastRow = rows;
        b.extents = extents.data();
        b.n = n;
        b.nodata = nodata;
        b.zone = NewGrid(1.0);
        b.soilTypes = NewGrid(1.0);
        b.soils = soils.data();
        b.rankOfZone = &rankOfZone;
        b.baseflowQ0 = &q0;
        b.inverseRecession = &inverse;
        b.theta = NewStack();
        b.heads = NewStack();
        b.geodetic = NewStack();
        b.qDown = NewStack();
        b.waterInput = NewGrid(0.0);
        b.groundwaterDistance = NewGrid(0.0);
        b.groundwaterLevel = NewGrid(0.0);
        b.thetaAtGroundwater = NewGrid(0.0);
    }
    // The binding points into the store's own vectors.
    ColumnGridStore(const ColumnGridStore&) = delete;
    ColumnGridStore& operator=(const ColumnGridStore&) = delete;
};

}  // namespace columntest
