/*
 * Keeps one zonal statistic for each standard grid that names a statistics file and feeds it from
 * the grid table. Creation must come first; then each step opens a row, adds the cells and
 * completes the row with the date. The grid table holds plain pointers into the objects owned by
 * gridStatistics, so release clears those pointers before it destroys the owners.
 */
#include "settings/grid_statistics.h"

#include "frame/grid_table.h"
#include "frame/parallel.h"
#include "settings/defltuzr.h"
#include "settings/zone_ranking.h"

namespace {

constexpr const char* kStatisticsText = "(default)";

}  // namespace

void defaultini::CreateGridStatistics()
{
    if (gridTable == nullptr) return;
    GridTable& table = *gridTable;
    // Standard grids start at index 2: with a count of 5, entries 2 to 7 are checked, capped at
    // the table's last index.
    for (int index = 2; index <= standardGridCount + 2 && index <= kLastGridIndex; ++index) {
        GridEntry& e = table[index];
        if (e.statisticsFileName.empty()) continue;
        GridStatistic& s = gridStatistics.emplace_back();
        s.index = index;
        // Sized once, with room for record 0, because the statistic and the grid table keep the
        // address of this array. Later growth of gridStatistics moves the vector object but not
        // its elements.
        s.zones.assign(static_cast<size_t>(zoneCount) + 1, ZoneRecord{});
        for (int zone = 0; zone <= zoneCount; ++zone) {
            const ZoneRecord& from = zoneRecords[zone];
            ZoneRecord& to = s.zones[static_cast<size_t>(zone)];
            // Only the zone's description is copied; the remaining fields start from their
            // defaults, apart from the sums in zoneRecords.
            to.zoneCode = from.zoneCode;
            to.areaShare = from.areaShare;
            to.weightedAreaSum = from.weightedAreaSum;
        }
        std::string path = e.statisticsFileName;
        s.statistic = std::make_unique<zonalstatistic>(*log, relCellArea, nrows, ncols, s.zones.data(), zoneCount,
                                                       e.statisticsCode, kGridStatisticsPrecision, path,
                                                       outputDirectory, outputListLength, outputList,
                                                       StatisticsMinuteColumn(output.timestep));
        e.statistic = s.statistic.get();
        e.statisticsZones = s.zones.data();
        e.statisticsZoneGrid = zoneMatrix;
        s.statistic->WriteHeader(e.gridName.value_or(std::string{}), kStatisticsText, statisticsRegistry,
                                 statisticsRegistryCapacity);
    }
}

void defaultini::ResetGridStatistics()
{
    for (GridStatistic& s : gridStatistics) s.statistic->NewRow();
}

void defaultini::AddGridStatistics()
{
    if (gridTable == nullptr || rowExtents == nullptr) return;
    for (GridStatistic& s : gridStatistics) {
        // Looked up at every step, so a matrix that has been replaced in the table is picked up.
        double** grid = (*gridTable)[s.index].data;
        if (grid == nullptr) continue;
        zonalstatistic& statistic = *s.statistic;
        // Serial: the zone sums add up in row order.
        ForDomainCells(firstRow, lastRow, rowExtents, zoneMatrix, nodata, [&](int row, int column) {
            // The code as the ranking made it: the same as cutting the value
            // for every zone code, and never a negative index.
            const auto code = static_cast<int>(RankingCodeOf(zoneMatrix[row][column]));
            // Keeps the index into zoneCodes within 0 to highestZoneCode; cells with other codes
            // are left out.
            if (code < 0 || code > highestZoneCode) return;
            statistic.AddCell(row, column, zoneCodes[code], grid[row][column], 1.0);
        });
    }
}

void defaultini::WriteGridStatistics(const ModelDate& date)
{
    for (GridStatistic& s : gridStatistics) {
        s.statistic->CompleteRow(date.year, date.month, date.day, date.hour, date.minute);
    }
}

void defaultini::FlushGridStatistics()
{
    for (GridStatistic& s : gridStatistics) s.statistic->Flush();
}

void defaultini::ReleaseGridStatistics()
{
    for (GridStatistic& s : gridStatistics) {
        s.statistic->Release();
        if (gridTable != nullptr) {
            GridEntry& e = (*gridTable)[s.index];
            e.statistic = nullptr;
            e.statisticsZones = nullptr;
            e.statisticsZoneGrid = nullptr;
        }
    }
    // With the list empty, the per-step methods above do nothing.
    gridStatistics.clear();
}
