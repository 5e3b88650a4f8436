// RiverExchangeRecord: one record per routing subbasin, through which the
// unsaturated zone, the routing, irrigation and groundwater exchange river
// water (the riverflow_table).
//
// The unsaturated zone makes the table (records 0..N, N the subbasins of its
// zone ranking of zonegrid_soilmodel; record 0 belongs to no subbasin) and
// frees it; the others keep the pointer and never free it. Record i belongs
// to the subbasin at position i of that ranking; the routing indexes the
// same table through its own code table over the same codes.
//
// Layout: 16 values of 8 bytes, the two ints sharing the place of the last;
// the routing's state section reads and writes entries 0..tracer count, 10
// and 11 by this layout.
#pragma once

#include <cstddef>

struct RiverExchangeRecord {
    static constexpr int kFlowEntries = 10;

    // [mm/step] over the catchment area: [0] the routed water of the
    // subbasin's channel in the step, [t] the routed amount of tracer t.
    double flow_mm[kFlowEntries] = {};
    double flowm3s = 0.0;          // [m3/s] routed discharge of the channel
    double speed = 0.0;            // [m/s] flow velocity at that discharge
    double catchment_area = 0.0;   // [km2] over which discharge and mm convert
    double withdrawal = 0.0;       // [m3/s, later mm] river water taken by re-infiltration
    double withdrawal_mean = 0.0;  // [m3/s] mean of withdrawal over the step's sub-intervals
    int stretch = 0;               // 1-based routing stretch that fills the record; 0 = none
    int channel = 0;               // 1-based channel within that stretch
};

static_assert(sizeof(RiverExchangeRecord) == 16 * 8, "the riverflow_table keeps 16 values of 8 bytes a record");
static_assert(offsetof(RiverExchangeRecord, flowm3s) == 10 * 8);
static_assert(offsetof(RiverExchangeRecord, catchment_area) == 12 * 8);
static_assert(offsetof(RiverExchangeRecord, stretch) == 15 * 8);
