// The files exchanged with a coupled program (the settings are in
// settings/coupling.h, the waiting and publishing in
// app/doravaro_sync.cpp). defaultini (external_grids.cpp):
//
//   ReadExternalGrids   after a wait: each grid to read is read with the grid
//                       reader (relative to the initial-state directory)
//                       into its bound grid, then deleted, renamed to
//                       "<file>_YYYY_MM_DD_HH_<processor clock>" or kept by
//                       its rename code; last the semaphore file is deleted
//                       (a second try after 100 processor-clock ticks).
//   AccumulateExternalStatistics
//                       after a step without exchange: "Sum", "Mean" and
//                       "SumTotal" grids and statistics add this step.
//   WriteExternalStatistics
//                       after a step with exchange: every grid to write and
//                       every statistics file, relative to the output
//                       directory; "Sum" and "Mean" start again at 0.
//
// A summed cell is one of the zone area whose MPIRegions value is this
// process; every other cell of a summed grid is nodata.
//
// Statistics file (text, replaced at every exchange):
//   date: YYYY-MM-DD
//   hour: HHh
//   <name text, first 150 characters and "..." when longer>; <zones> zones
//   <zone code>\t<value>          per value slot 1 .. slots - 1
//   average\t<area-weighted value>
// Values "%g". A file that cannot be written ends the run with one ERROR
// entry naming it and the reason: the other program would otherwise read
// the previous exchange as current.
//
// Errors thrown: the grid reader's codes, 1001 (another failure while
// reading a grid; the semaphore file cannot be deleted), 1002 (a grid read
// cannot be renamed or deleted), the grid writer's codes, 26 and 27 (a
// statistics file cannot be created, or written and closed).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "settings/coupling.h"

// The name a read grid is renamed to.
std::string RenamedExternalGridName(std::string_view path, int64_t year, int64_t month, int64_t day, int64_t hour,
                                    long clockReading);

// Busy-waits until the processor clock has advanced by `ticks`; returns the
// last reading.
long BusyWaitClockTicks(long ticks);
