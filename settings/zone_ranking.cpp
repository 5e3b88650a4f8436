/*
 * Turns zone and region grids with freely chosen codes into compact record tables, with a lookup
 * from code to record index. RankZoneGrid and RankRegionGrid do the work and report trouble as a
 * failure value; the defaultini methods call them, pass failures to fatal and keep the result as a
 * member. RankZones also publishes bare pointers into that member, which go stale when it is
 * replaced. Both methods rank on process 0 only, and the other processes return early.
 */
#include "settings/zone_ranking.h"

#include <cmath>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/parallel.h"
#include "settings/defltuzr.h"

double RankingCodeOf(double value) noexcept
{
    // 3.9 becomes 3, then 3.5, then 3. Negative values move up by one: -2 becomes -1.5 and then
    // -1.
    return std::trunc(std::trunc(value) + 0.5);
}

namespace {

ZoneCodeRule SettingsRule(int lowestCode, int maxCodes)
{
    // The rule carries the same RankingCodeOf that RankRegionGrid applies again when it looks up a
    // cell; with two different roundings the lookup would miss.
    return ZoneCodeRule{RankingCodeOf, lowestCode, kMaxZoneCode, maxCodes};
}

}  // namespace

ZoneRanking RankZoneGrid(const double* const* zone, const double* const* weight, int ncols, int nrows, double nodata,
                         double cellsize, int maxZones)
{
    ZoneRanking result;
    // Comes first because the weighing below takes these row extents as input.
    result.rowExtents = DomainRowExtents(zone, ncols, nrows, nodata);
    WeighedZones weighed = RankAndWeighZones(zone, weight, result.rowExtents.data(), ncols, nrows, nodata, cellsize,
                                             SettingsRule(0, maxZones));
    result.failure = weighed.failure;
    // After these two failures only the extents and the failure are set. AllNodata goes on, so the
    // count and the tables are still taken over, but not the sums.
    if (result.failure == RankingFailure::InvalidCode || result.failure == RankingFailure::TooMany) return result;
    result.zoneCount = static_cast<int>(weighed.table.codes.size());
    result.highestCode = weighed.table.highestCode;
    result.codeToIndex = std::move(weighed.table.codeToIndex);
    result.records = std::move(weighed.records);
    if (result.failure != RankingFailure::None) return result;
    result.weightSum = weighed.totalWeight;
    // Entry 0 is not a zone; its areaShare is used as the total of the whole grid.
    result.totalAreaKm2 = result.records[0].areaShare;
    return result;
}

RegionRanking RankRegionGrid(const double* const* zone, const double* const* region, int ncols, int nrows,
                             double nodata, int maxRegions)
{
    RegionRanking result;
    ZoneCodeTable table = RankCodes(zone, region, nullptr, ncols, nrows, nodata, SettingsRule(1, maxRegions));
    result.failure = table.failure;
    if (result.failure != RankingFailure::None) return result;
    result.codeToIndex = std::move(table.codeToIndex);
    result.regionCount = static_cast<int>(table.codes.size());
    result.highestCode = table.highestCode;
    // One entry more than regions, since the indices from codeToIndex start at 1.
    result.records.assign(static_cast<size_t>(result.regionCount) + 1, RegionRecord{});

    // Sums first: whole-number row and column sums for the truncated means.
    std::vector<long long> rowSums(result.records.size(), 0);
    std::vector<long long> columnSums(result.records.size(), 0);
    ForRows(1, nrows, [&](int i) {
        for (int j = 1; j <= ncols; ++j) {
            // The zone grid alone decides which cells belong to the domain; region codes outside
            // it are not counted.
            if (zone[i][j] == nodata) continue;
            // The code is used as an index without a range test. That rests on RankCodes having
            // refused codes outside the allowed range, after which this loop is not reached.
            const size_t index =
                static_cast<size_t>(result.codeToIndex[static_cast<size_t>(RankingCodeOf(region[i][j]))]);
            rowSums[index] += i;
            columnSums[index] += j;
            result.records[index].cellCount += 1.0;
        }
    });
    for (size_t k = 1; k < result.records.size(); ++k) {
        RegionRecord& record = result.records[k];
        const auto count = static_cast<long long>(record.cellCount);
        // Cells in rows 2, 3 and 3 sum to 8, so meanRow is 2 and meanRowExact about 2.67. The
        // division needs at least one cell for each ranked region.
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
    // An empty name is enough here, as the callers use it only in messages and build it before
    // they test whether the grid exists.
    if (table == nullptr || index < 1 || index > kLastGridIndex) return {};
    return (*table)[index].fileName.value_or(std::string{});
}

}  // namespace

double defaultini::RankZones(GridTable* table, double** weight, int columns, int rows, double nodataValue,
                             double& weightSum)
{
    // Set before the early return, so the caller gets a defined 0 on the other processes as well.
    weightSum = 0.0;
    if (processRank != 0) return 0.0;
    const std::string fileName = EntryFileName(table, 1);
    *log << "ranking zones from " << fileName << " for " << moduleName << kEndEntry;
    double** zone = table != nullptr ? (*table)[1].data : nullptr;
    if (zone == nullptr) fatal(*log, err::kZoneGridAllNodata, "all cells in the zone grid ", fileName, " are NODATA!");

    ZoneRanking ranking = RankZoneGrid(zone, weight, columns, rows, nodataValue, cellsize);
    // The failing cases have no break and rely on fatal not returning; otherwise InvalidCode would
    // run on into the next message.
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
    // The pointers are taken after the move, from the member and not from the local result. Any
    // new ranking has to renew all of them together.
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
    // The index is tested before the table is accessed; a bad index gives null and ends in the
    // error below.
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
        // A region grid without any usable cell is reported in the same way as a wrong code.
        case RankingFailure::AllNodata:
            fatal(*log, err::kWrongZoneCode, "invalid region code in ", fileName, "!\n (codes has to be between 1 and ",
                  kMaxZoneCode, ")!\n");
        case RankingFailure::TooMany:
            fatal(*log, err::kTooManyZones, "too much zones in ", fileName, ", (max. ", maxRegions, ")!\n");
        case RankingFailure::None: break;
    }
    regions = std::move(ranking);
    // A reference to the member, so its content changes with the next call on process 0.
    return regions.records;
}
