// Zonal statistics of the standard grids.
//
// A standard grid whose line carries "statfile" gets a statistics file
// (frame/zonal_statistic.h): per step the grid's mean over each zone of the
// zone grid, aggregated by its "statcode" (1000 or less: no file). The
// settings object creates them once after its initialisation and feeds them
// every step after the grid output:
//   CreateGridStatistics  the statistics and their headers; each enters the
//                         statistics registry as "<grid name>_submodel:(default)"
//   ResetGridStatistics   a new row
//   AddGridStatistics     every domain cell of the grid, weight 1
//   WriteGridStatistics   completes the row with the step's date
//   FlushGridStatistics   writes the buffered rows (Ctrl-C menu, end of run)
// The rows have a minute column when the "timestep" key of
// "[output_interval]" lies between 1 and 59; values with 5 decimals.
// Errors thrown: those of zonalstatistic (1 an output-list code without
// zone, 15 and 16 the file).
#pragma once

#include <memory>
#include <vector>

#include "frame/model_settings.h"
#include "frame/zonal_statistic.h"

// Decimals of the values in the statistics files of the standard grids.
inline constexpr int kGridStatisticsPrecision = 5;

// True when the statistics rows carry a minute column for this time step
// [min] (0: not given).
constexpr bool StatisticsMinuteColumn(int timestepMinutes)
{
    return timestepMinutes >= 1 && timestepMinutes <= 59;
}

// One statistic of a standard grid: the grid-table entry, its own copy of
// the zone records (the statistic sums into them) and the statistic.
struct GridStatistic {
    int index = 0;
    std::vector<ZoneRecord> zones;
    std::unique_ptr<zonalstatistic> statistic;
};
