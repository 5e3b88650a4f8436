#include "settings/zone_ranking.h"

#include <algorithm>
#include <cmath>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "settings/defltuzr.h"

double RankingCodeOf(double value)
{
    return std::trunc(std::trunc(value) + 0.5);
}

namespace {

bool InRange(double code, int lowest)
{
    return code >= lowest && code <= kMaxZoneCode;  // false for NaN
}

// Collects the distinct codes in order of first appearance. `slots` has one
// entry per possible code; `codes` grows by one per new code.
struct CodeCollector {
    std::vector<int> slots = std::vector<int>(static_cast<size_t>(kMaxZoneCode) + 1, 0);
    std::vector<int> codes;
    int highest = 0;

    // False when the code is new and the table is full.
    bool Add(int code, int maxCodes)
    {
        int& slot = slots[static_cast<size_t>(code)];
        if (slot != 0) return true;
        if (static_cast<int>(codes.size()) >= maxCodes) return false;
        codes.push_back(code);
        slot = static_cast<int>(codes.size());
        highest = std::max(highest, code);
        return true;
    }

    // Codes in ascending order and the table from code to 1-based rank.
    std::vector<int> SortedCodes(std::vector<int>& codeToIndex) const
    {
        std::vector<int> sorted = codes;
        std::sort(sorted.begin(), sorted.end());
        codeToIndex.assign(static_cast<size_t>(highest) + 1, 0);
        for (size_t k = 0; k < sorted.size(); ++k)
            codeToIndex[static_cast<size_t>(sorted[k])] = static_cast<int>(k) + 1;
        return sorted;
    }
};

}  // namespace

ZoneRanking RankZoneGrid(const double* const* zone, const double* const* weight, int ncols, int nrows, double nodata,
                         double cellsize, int maxZones)
{
    ZoneRanking result;
    result.rowExtents.assign(static_cast<size_t>(std::max(nrows, 0)) + 1, RowExtent{0, -1});
    CodeCollector collector;

    for (int i = 1; i <= nrows; ++i) {
        RowExtent& extent = result.rowExtents[static_cast<size_t>(i)];
        for (int j = 1; j <= ncols; ++j) {
            const double value = zone[i][j];
            if (value == nodata) continue;
            if (extent.firstColumn == 0) extent.firstColumn = j;
            extent.lastColumn = j;
            const double code = RankingCodeOf(value);
            if (!InRange(code, 0)) {
                result.failure = RankingFailure::InvalidCode;
                return result;
            }
            if (!collector.Add(static_cast<int>(code), maxZones)) {
                result.failure = RankingFailure::TooMany;
                return result;
            }
        }
    }

    const std::vector<int> sorted = collector.SortedCodes(result.codeToIndex);
    result.zoneCount = static_cast<int>(sorted.size());
    result.highestCode = collector.highest;
    result.records.assign(sorted.size() + 1, ZoneRecord{});
    for (size_t k = 0; k < sorted.size(); ++k) result.records[k + 1].zoneCode = sorted[k];

    for (int i = 1; i <= nrows; ++i) {
        const RowExtent extent = result.rowExtents[static_cast<size_t>(i)];
        for (int j = extent.firstColumn; j <= extent.lastColumn; ++j) {
            const double value = zone[i][j];
            if (value == nodata) continue;
            const int index = result.codeToIndex[static_cast<size_t>(RankingCodeOf(value))];
            const double w = weight != nullptr ? weight[i][j] : 1.0;
            ZoneRecord& record = result.records[static_cast<size_t>(index)];
            record.weightedValueSum += 1.0;
            record.weightCount += w;
            record.weightedAreaSum += w;
        }
    }

    double total = 0.0;
    for (size_t k = 1; k < result.records.size(); ++k) total += result.records[k].weightCount;
    if (total == 0.0) {
        result.failure = RankingFailure::AllNodata;
        return result;
    }
    for (size_t k = 1; k < result.records.size(); ++k)
        result.records[k].areaShare = result.records[k].weightCount / total;
    result.weightSum = total;
    result.totalAreaKm2 = total * cellsize * cellsize / 1.0e6;
    result.records[0].areaShare = result.totalAreaKm2;
    return result;
}

RegionRanking RankRegionGrid(const double* const* zone, const double* const* region, int ncols, int nrows,
                             double nodata, int maxRegions)
{
    RegionRanking result;
    CodeCollector collector;
    for (int i = 1; i <= nrows; ++i) {
        for (int j = 1; j <= ncols; ++j) {
            if (zone[i][j] == nodata) continue;
            const double code = RankingCodeOf(region[i][j]);
            if (!InRange(code, 1)) {
                result.failure = RankingFailure::InvalidCode;
                return result;
            }
            if (!collector.Add(static_cast<int>(code), maxRegions)) {
                result.failure = RankingFailure::TooMany;
                return result;
            }
        }
    }

    collector.SortedCodes(result.codeToIndex);
    result.regionCount = static_cast<int>(collector.codes.size());
    result.highestCode = collector.highest;
    result.records.assign(static_cast<size_t>(result.regionCount) + 1, RegionRecord{});

    // Sums first: whole-number row and column sums for the truncated means.
    std::vector<long long> rowSums(result.records.size(), 0);
    std::vector<long long> columnSums(result.records.size(), 0);
    for (int i = 1; i <= nrows; ++i) {
        for (int j = 1; j <= ncols; ++j) {
            if (zone[i][j] == nodata) continue;
            const size_t index =
                static_cast<size_t>(result.codeToIndex[static_cast<size_t>(RankingCodeOf(region[i][j]))]);
            rowSums[index] += i;
            columnSums[index] += j;
            result.records[index].cellCount += 1.0;
        }
    }
    for (size_t k = 1; k < result.records.size(); ++k) {
        RegionRecord& record = result.records[k];
        const auto count = static_cast<long long>(record.cellCount);
        record.meanRow = static_cast<int>(rowSums[k] / count);
        record.meanColumn = static_cast<int>(columnSums[k] / count);
        record.meanRowExact = static_cast<double>(rowSums[k]) / record.cellCount;
        record.meanColumnExact = static_cast<double>(columnSums[k]) / record.cellCount;
    }
    return result;
}

// ------------------------------------------------------------ defaultini

namespace {

std::string EntryFileName(const GridTable* table, int index)
{
    if (table == nullptr || index < 1 || index > kLastGridIndex) return {};
    return (*table)[index].fileName.value_or(std::string{});
}

}  // namespace

double defaultini::RankZones(GridTable* table, double** weight, int columns, int rows, double nodataValue,
                             double& weightSum)
{
    weightSum = 0.0;
    if (processRank != 0) return 0.0;
    const std::string fileName = EntryFileName(table, 1);
    *log << "ranking zones from " << fileName << " for " << moduleName << kEndEntry;
    double** zone = table != nullptr ? (*table)[1].data : nullptr;
    if (zone == nullptr) fatal(*log, err::kZoneGridAllNodata, "all cells in the zone grid ", fileName, " are NODATA!");

    ZoneRanking ranking = RankZoneGrid(zone, weight, columns, rows, nodataValue, cellsize);
    switch (ranking.failure) {
        case RankingFailure::InvalidCode:
            fatal(*log, err::kWrongZoneCode, "invalid zone code in ", fileName, "!\n (codes has to be between 0 and ",
                  kMaxZoneCode, ")!");
        case RankingFailure::TooMany:
            fatal(*log, err::kTooManyZones, "too much zones in ", fileName, ", (max. ", kMaxZones, ")!");
        case RankingFailure::AllNodata:
            fatal(*log, err::kZoneGridAllNodata, "all cells in the zone grid ", fileName, " are NODATA!");
        case RankingFailure::None: break;
    }

    zones = std::move(ranking);
    zoneCodes = zones.codeToIndex.data();
    zoneRecords = zones.records.data();
    zoneCount = zones.zoneCount;
    highestZoneCode = zones.highestCode;
    rowExtents = zones.rowExtents.data();
    weightSum = zones.weightSum;
    return zones.totalAreaKm2;
}

const std::vector<RegionRecord>& defaultini::RankRegions(int regionIndex)
{
    if (processRank != 0) return regions.records;
    const std::string fileName = EntryFileName(gridTable, regionIndex);
    *log << "ranking regions from " << fileName << " for " << moduleName << kEndEntry;
    double** zone = gridTable != nullptr ? (*gridTable)[1].data : nullptr;
    double** region = gridTable != nullptr && regionIndex >= 1 && regionIndex <= kLastGridIndex
                          ? (*gridTable)[regionIndex].data
                          : nullptr;
    if (zone == nullptr || region == nullptr) {
        fatal(*log, err::kWrongZoneCode, "invalid region code in ", fileName, "!\n (codes has to be between 1 and ",
              kMaxZoneCode, ")!\n");
    }

    RegionRanking ranking = RankRegionGrid(zone, region, ncols, nrows, nodata);
    switch (ranking.failure) {
        case RankingFailure::InvalidCode:
        case RankingFailure::AllNodata:
            fatal(*log, err::kWrongZoneCode, "invalid region code in ", fileName, "!\n (codes has to be between 1 and ",
                  kMaxZoneCode, ")!\n");
        case RankingFailure::TooMany:
            fatal(*log, err::kTooManyZones, "too much zones in ", fileName, ", (max. ", maxRegions, ")!\n");
        case RankingFailure::None: break;
    }
    regions = std::move(ranking);
    return regions.records;
}
