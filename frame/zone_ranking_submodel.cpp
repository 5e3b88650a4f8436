#include "frame/zone_ranking_submodel.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/teilmod.h"

namespace {

// The fixed name of the soil and snow models' zone grid.
constexpr const char* kSubmodelZoneGridName = gridname::kSubmodelZoneGrid;

}  // namespace

double SubmodelZoneCodeOf(double value) noexcept { return std::floor(value + 0.5); }

SubmodelZoneRanking RankSubmodelZoneGrid(const double* const* zone, const double* const* relativeArea,
                                         const RowExtent* extents, int ncols, int nrows, double nodata,
                                         double cellsize)
{
    SubmodelZoneRanking result;
    const auto columnsOf = [&](int row) {
        const RowExtent extent = extents != nullptr ? extents[row] : RowExtent{1, ncols};
        return RowExtent{std::max(extent.firstColumn, 1), std::min(extent.lastColumn, ncols)};
    };

    // Collect the distinct codes; `slot` marks the codes met.
    std::vector<char> slot(static_cast<size_t>(kSubmodelMaxZoneCode) + 1, 0);
    std::vector<int> codes;
    for (int i = 1; zone != nullptr && i <= nrows; ++i) {
        const RowExtent extent = columnsOf(i);
        for (int j = extent.firstColumn; j <= extent.lastColumn; ++j) {
            const double value = zone[i][j];
            if (value == nodata) continue;
            const double code = SubmodelZoneCodeOf(value);
            if (!(code >= 0.0 && code <= kSubmodelMaxZoneCode)) {
                result.failure = SubmodelRankingFailure::InvalidCode;
                return result;
            }
            char& seen = slot[static_cast<size_t>(code)];
            if (seen != 0) continue;
            if (static_cast<int>(codes.size()) >= kSubmodelMaxCollectedZones) {
                result.failure = SubmodelRankingFailure::TooManyCodes;
                return result;
            }
            seen = 1;
            codes.push_back(static_cast<int>(code));
        }
    }

    std::sort(codes.begin(), codes.end());
    result.zoneCount = static_cast<int>(codes.size());
    result.highestCode = codes.empty() ? 0 : codes.back();
    result.codeToIndex.assign(static_cast<size_t>(result.highestCode) + 1, 0);
    result.records.assign(codes.size() + 1, ZoneRecord{});
    result.records[0].zoneCode = 1.0;
    for (size_t k = 0; k < codes.size(); ++k) {
        result.codeToIndex[static_cast<size_t>(codes[k])] = static_cast<int>(k) + 1;
        result.records[k + 1].zoneCode = codes[k];
    }

    // Count with the same code as collected, so every counted cell lands in
    // its own zone.
    for (int i = 1; zone != nullptr && i <= nrows; ++i) {
        const RowExtent extent = columnsOf(i);
        for (int j = extent.firstColumn; j <= extent.lastColumn; ++j) {
            const double value = zone[i][j];
            if (value == nodata) continue;
            const auto index = static_cast<size_t>(result.codeToIndex[static_cast<size_t>(SubmodelZoneCodeOf(value))]);
            const double weight = relativeArea != nullptr ? relativeArea[i][j] : 1.0;
            ZoneRecord& record = result.records[index];
            record.weightCount += weight;
            record.weightedValueSum += 1.0;
            record.weightedAreaSum += weight;
        }
    }

    double total = 0.0;
    for (size_t k = 1; k < result.records.size(); ++k) total += result.records[k].weightCount;
    result.totalWeight = total;
    if (result.zoneCount == 0 || total == 0.0) {
        result.failure = SubmodelRankingFailure::AllNodata;
        return result;
    }
    for (size_t k = 1; k < result.records.size(); ++k)
        result.records[k].areaShare = result.records[k].weightCount / total;
    result.records[0].areaShare = cellsize * total * cellsize / 1.0e6;  // [km²]

    if (result.zoneCount > kSubmodelMaxZones) result.failure = SubmodelRankingFailure::TooManyZones;
    return result;
}

SubmodelZoneRanking teilmodellklasse::RankZones()
{
    const int index = RequireGrid(kSubmodelZoneGridName);
    const GridEntry& entry = (*gridTable)[index];
    const std::string fileName = entry.fileName.value_or(std::string{});
    if (log != nullptr) *log << "ranking zones from " << fileName << " for " << moduleName << kEndEntry;

    SubmodelZoneRanking ranking =
        RankSubmodelZoneGrid(entry.data, relCellArea, rowExtents, ncols, nrows, nodata, cellsize);
    ranking.zoneGrid = entry.data;
    switch (ranking.failure) {
        case SubmodelRankingFailure::InvalidCode:
            Fail(err::kWrongZoneCode, "wrong zone index in ", fileName, "!\n Zones have to range from 0 to ",
                 kSubmodelMaxZoneCode, "!");
        case SubmodelRankingFailure::TooManyCodes:
            Fail(err::kTooManyZones, "too much zones in ", fileName, ", (max. ", kSubmodelMaxCollectedZones, "!)");
        case SubmodelRankingFailure::TooManyZones:
            Fail(err::kTooManyZones, "too much subbasins (", ranking.zoneCount, ") in ", moduleName, " (max. ",
                 kSubmodelMaxZones, "). Ende!");
        case SubmodelRankingFailure::AllNodata:
            Fail(err::kZoneGridAllNodata, "all cells in ", fileName, " are NODATA!");
        case SubmodelRankingFailure::None: break;
    }
    return ranking;
}
