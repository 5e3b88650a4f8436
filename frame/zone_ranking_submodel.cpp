/*
 * Ranks a sub-model's own zone grid on the shared ranking core and turns failures into that
 * model's errors. RankSubmodelZoneGrid supplies the code rule, moves the core's tables into its
 * result and applies a second, lower zone limit; it reports a failure only in a field. RankZones
 * fetches the grid, calls it and raises the error that belongs to the failure.
 */
#include "frame/zone_ranking_submodel.h"

#include <cmath>
#include <string>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/teilmod.h"
#include "frame/zone_ranking_core.h"

namespace {

// The fixed name of the soil and snow models' zone grid.
constexpr const char* kSubmodelZoneGridName = gridname::kSubmodelZoneGrid;

}  // namespace

// Halves go up: 2.5 gives 3 and -0.5 gives 0, while -0.6 gives -1, which the rule refuses.
double SubmodelZoneCodeOf(double value) noexcept { return std::floor(value + 0.5); }

SubmodelZoneRanking RankSubmodelZoneGrid(const double* const* zone, const double* const* relativeArea,
                                         const RowExtent* extents, int ncols, int nrows, double nodata,
                                         double cellsize)
{
    const ZoneCodeRule rule{SubmodelZoneCodeOf, 0, kSubmodelMaxZoneCode, kSubmodelMaxCollectedZones};
    WeighedZones weighed = RankAndWeighZones(zone, relativeArea, extents, ncols, nrows, nodata, cellsize, rule);
    SubmodelZoneRanking result;
    // InvalidCode and TooMany return at once because the core has built no records then, and the
    // code below writes to record 0. After AllNodata record 0 exists, so the tables are still
    // handed over.
    switch (weighed.failure) {
        case RankingFailure::InvalidCode: result.failure = SubmodelRankingFailure::InvalidCode; return result;
        case RankingFailure::TooMany: result.failure = SubmodelRankingFailure::TooManyCodes; return result;
        case RankingFailure::AllNodata: result.failure = SubmodelRankingFailure::AllNodata; break;
        case RankingFailure::None: break;
    }
    result.zoneCount = static_cast<int>(weighed.table.codes.size());
    result.highestCode = weighed.table.highestCode;
    result.codeToIndex = std::move(weighed.table.codeToIndex);
    result.records = std::move(weighed.records);
    result.records[0].zoneCode = 1.0;
    result.totalWeight = weighed.totalWeight;
    // The collection limit is the higher one, so 12000 zones are fully ranked and can be reported
    // with their exact count; above 16000 the collection stops without a count.
    if (result.failure == SubmodelRankingFailure::None && result.zoneCount > kSubmodelMaxZones)
        result.failure = SubmodelRankingFailure::TooManyZones;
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
    // Set here because the ranking function sees the grid only through a const pointer. The result
    // borrows the grid and must not free it.
    ranking.zoneGrid = entry.data;
    // The failure cases have no break and rely on Fail throwing; if it returned, control would run
    // into the next case.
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
