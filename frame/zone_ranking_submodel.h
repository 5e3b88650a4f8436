// Zone ranking of the soil and snow models.
//
// The snow model and the unsaturated zone keep their runoff and state per
// zone of their own zone grid, zonegrid_soilmodel, which may differ from
// the model's zone grid. teilmodellklasse::RankZones (defined in
// zone_ranking_submodel.cpp) finds that grid in the GridTable, ranks its
// codes and hands the tables to the calling sub-model, which owns them from
// then on.
//
// Ranking: over the domain cells (rows 1..nrows, the columns of each row's
// RowExtent) that are not nodata, a cell value v has the code
// floor(v + 0.5), the nearest whole number (2.6 gives 3, -0.4 gives 0).
// Codes are sorted ascending into zones 1..n. Each zone's weight is the sum
// of the relative cell areas of its cells (RelCellArea), or its cell
// count without that grid; its area share is its weight over the sum of
// all zones' weights.
//
// The ranking runs on the one ranking core (frame/zone_ranking_core.h) with
// this code rule and these limits.
//
// Tables (ZoneRecord, frame/model_settings.h), records 0..n:
//   zone k: weightCount = weight, weightedValueSum = cell count,
//           zoneCode, areaShare = weight / total, weightedAreaSum = weight
//   record 0 (the basin): 0, 0, 1, the basin area [km²], 0
// and the code map: for each code 0..highest code its zone, 0 for none.
//
// Errors thrown by RankZones:
//   33  no grid zonegrid_soilmodel (the entry of RequireGrid)
//    3  "wrong zone index in <file>!\n Zones have to range from 0 to 32767!"
//    4  "too much zones in <file>, (max. 16000!)"
//    4  "too much subbasins (<n>) in <module> (max. 10000). Ende!"
//    7  "all cells in <file> are NODATA!"
#pragma once

#include <vector>

#include "frame/model_settings.h"

// Highest zone code of zonegrid_soilmodel.
inline constexpr int kSubmodelMaxZoneCode = 32767;
// Most distinct codes the collection takes.
inline constexpr int kSubmodelMaxCollectedZones = 16000;
// Most zones a sub-model's zone table may hold.
inline constexpr int kSubmodelMaxZones = 10000;

enum class SubmodelRankingFailure {
    None,
    InvalidCode,    // a code outside 0..kSubmodelMaxZoneCode (or not a number)
    TooManyCodes,   // more than kSubmodelMaxCollectedZones distinct codes
    TooManyZones,   // more than kSubmodelMaxZones zones in the finished table
    AllNodata,      // no zone, or a total weight of 0
};

struct SubmodelZoneRanking {
    SubmodelRankingFailure failure = SubmodelRankingFailure::None;
    double** zoneGrid = nullptr;  // the grid ranked; owned by the grid's registrant
    std::vector<ZoneRecord> records;   // 0..zoneCount, ascending by code
    std::vector<int> codeToIndex;      // 0..highestCode
    int zoneCount = 0;
    int highestCode = 0;
    double totalWeight = 0.0;  // [cells] sum of the zones' weights
};

// The code of a cell value: the nearest whole number, in double so that
// values far outside the code range and NaN stay out of range.
double SubmodelZoneCodeOf(double value) noexcept;

// Ranks `zone` over rows 1..nrows and the columns of each row's extent
// (columns 1..ncols when `extents` is null). `relativeArea` is the
// relative cell-area grid or null (every cell weighs 1); `cellsize` in m.
// On a failure the fields up to the failing step are filled; TooManyZones
// comes with the complete table.
SubmodelZoneRanking RankSubmodelZoneGrid(const double* const* zone, const double* const* relativeArea,
                                         const RowExtent* extents, int ncols, int nrows, double nodata,
                                         double cellsize);
