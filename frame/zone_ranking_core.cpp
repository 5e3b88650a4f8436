/*
 * Ranks the codes of a 1-based grid and weighs the cells of each rank. RankAndWeighZones first
 * lets RankCodes collect and sort the distinct codes, then walks the same cells a second time and
 * uses the code-to-index table to add each cell to its record. Both passes share the extents, the
 * nodata test and the code function, which keeps the table lookups in range. DomainRowExtents
 * yields row extents of the kind these passes accept, so that they can leave out the empty ends of
 * rows.
 */
#include "frame/zone_ranking_core.h"

#include <algorithm>

#include "frame/parallel.h"

// The seen slots let a repeated code be dropped without a search, so codes holds each code once,
// in order of meeting until the sort. After a failure the codes are unsorted and codeToIndex is
// empty: test failure before any lookup.
ZoneCodeTable RankCodes(const double* const* mask, const double* const* values, const RowExtent* extents, int ncols,
                        int nrows, double nodata, const ZoneCodeRule& rule)
{
    ZoneCodeTable result;
    // One slot per possible code: whether it has been met.
    std::vector<char> seen(static_cast<size_t>(std::max(rule.highestCode, 0)) + 1, 0);
    std::vector<RowExtent> wholeRows;
    // Serial: the codes are collected in row order, and the first fault ends
    // the collection (the cells after it are passed over).
    ForRowExtents(1, mask != nullptr ? nrows : 0, ExtentsOrWholeRows(extents, nrows, ncols, wholeRows),
                  [&](int i, int firstColumn, int lastColumn) {
        // Clipping keeps an extent inside the grid. An empty row's extent 0 and -1 becomes 1 and
        // -1, and the loop does not run.
        const int first = std::max(firstColumn, 1);
        const int last = std::min(lastColumn, ncols);
        for (int j = first; j <= last && result.failure == RankingFailure::None; ++j) {
            if (mask[i][j] == nodata) continue;
            const double code = rule.codeOf(values[i][j]);
            // This test has to come before the cast to an index: it bounds the code by the last
            // slot of seen. It also means that a rule's lowestCode must not be negative.
            if (!(code >= rule.lowestCode && code <= rule.highestCode)) {  // false for NaN
                result.failure = RankingFailure::InvalidCode;
                break;
            }
            char& met = seen[static_cast<size_t>(code)];
            if (met != 0) continue;
            // Repeated codes never get here. With maxCodes 2, the codes 5, 3, 5 pass and a
            // following 7 gives TooMany.
            if (static_cast<int>(result.codes.size()) >= rule.maxCodes) {
                result.failure = RankingFailure::TooMany;
                break;
            }
            met = 1;
            result.codes.push_back(static_cast<int>(code));
        }
    });
    if (result.failure != RankingFailure::None) return result;

    std::sort(result.codes.begin(), result.codes.end());
    result.highestCode = result.codes.empty() ? 0 : result.codes.back();
    // Codes met as 7, 2, 7, 4 become 2, 4, 7, and the table gets eight slots: 0 0 1 0 2 0 0 3.
    // Without codes it has the single slot 0.
    result.codeToIndex.assign(static_cast<size_t>(result.highestCode) + 1, 0);
    for (size_t k = 0; k < result.codes.size(); ++k)
        result.codeToIndex[static_cast<size_t>(result.codes[k])] = static_cast<int>(k) + 1;
    return result;
}

// RankCodes does not report an empty grid as a failure; AllNodata arises only here. After
// InvalidCode or TooMany the records are empty, after AllNodata they exist with their zone codes
// but without shares.
WeighedZones RankAndWeighZones(const double* const* zone, const double* const* weight, const RowExtent* extents,
                               int ncols, int nrows, double nodata, double cellsize, const ZoneCodeRule& rule)
{
    WeighedZones result;
    result.table = RankCodes(zone, zone, extents, ncols, nrows, nodata, rule);
    if (result.table.failure != RankingFailure::None) {
        result.failure = result.table.failure;
        return result;
    }
    const std::vector<int>& codes = result.table.codes;
    result.records.assign(codes.size() + 1, ZoneRecord{});
    for (size_t k = 0; k < codes.size(); ++k) result.records[k + 1].zoneCode = codes[k];

    // Counted with the same code as collected, so every counted cell lands
    // in its own zone.
    // Serial: the zone sums add up in row order.
    std::vector<RowExtent> wholeRows;
    ForRowExtents(1, zone != nullptr ? nrows : 0, ExtentsOrWholeRows(extents, nrows, ncols, wholeRows),
                  [&](int i, int firstColumn, int lastColumn) {
        const int first = std::max(firstColumn, 1);
        const int last = std::min(lastColumn, ncols);
        for (int j = first; j <= last; ++j) {
            const double value = zone[i][j];
            if (value == nodata) continue;
            const auto index = static_cast<size_t>(result.table.codeToIndex[static_cast<size_t>(rule.codeOf(value))]);
            const double w = weight != nullptr ? weight[i][j] : 1.0;
            ZoneRecord& record = result.records[index];
            record.weightCount += w;
            record.weightedValueSum += 1.0;
            record.weightedAreaSum += w;
        }
    });

    double total = 0.0;
    for (size_t k = 1; k < result.records.size(); ++k) total += result.records[k].weightCount;
    result.totalWeight = total;
    // Catches both a grid without zones and zones whose weights add up to 0, before the division
    // below.
    if (total == 0.0) {
        result.failure = RankingFailure::AllNodata;
        return result;
    }
    for (size_t k = 1; k < result.records.size(); ++k)
        result.records[k].areaShare = result.records[k].weightCount / total;
    // For example, a total weight of 500 with cells of 100 m gives 5 km².
    result.records[0].areaShare = total * cellsize * cellsize / 1.0e6;  // [km²]
    return result;
}

std::vector<RowExtent> DomainRowExtents(const double* const* zone, int ncols, int nrows, double nodata)
{
    std::vector<RowExtent> extents(static_cast<size_t>(std::max(nrows, 0)) + 1, RowExtent{0, -1});
    ForRows(1, nrows, [&](int i) {
        RowExtent& extent = extents[static_cast<size_t>(i)];
        for (int j = 1; j <= ncols; ++j) {
            if (zone[i][j] == nodata) continue;
            // Columns count from 1, so 0 can mean that no cell was found yet. Nodata cells between
            // the two ends stay inside the extent: nodata, 4, nodata, 9 gives 2..4, so users of
            // the extent still have to test each cell.
            if (extent.firstColumn == 0) extent.firstColumn = j;
            extent.lastColumn = j;
        }
    });
    return extents;
}
