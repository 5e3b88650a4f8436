// Ranking of the zone grid and of the regression-region grid.
//
// Both grids carry arbitrary integer codes. Ranking turns them into
// consecutive indexes 1..n sorted by ascending code, with a table from code
// to index and one record per zone or region. The zone ranking also gives
// every grid row its domain columns (RowExtent), which all cell loops use.
//
// A cell value v becomes the code trunc(trunc(v) + 0.5): 2.6 gives 2, and
// every value above -2 and below 1 gives 0. Zone codes run 0..32767, region
// codes 1..32767; at most 16000 zones and 30 regions.
//
// The functions here are pure: grids in, tables out, a failure kind instead
// of a log entry. Both run on the one ranking core (frame/zone_ranking_core.h)
// with the rule above. defaultini::RankZones and defaultini::RankRegions
// (settings/zone_ranking.cpp) turn a failure into its FATAL entry:
//   invalid zone code     3   "invalid zone code in <file>!\n (codes has to be between 0 and 32767)!"
//   too many zones        4   "too much zones in <file>, (max. 16000)!"
//   no domain cell        7   "all cells in the zone grid <file> are NODATA!"
//   invalid region code   3   "invalid region code in <file>!\n (codes has to be between 1 and 32767)!\n"
//   too many regions      4   "too much zones in <file>, (max. 30)!\n"
#pragma once

#include <vector>

#include "frame/model_settings.h"
#include "frame/zone_ranking_core.h"

// Highest zone or region code.
inline constexpr int kMaxZoneCode = 32767;
// Most zones a zone grid may hold.
inline constexpr int kMaxZones = 16000;
// Most regression regions.
inline constexpr int kMaxRegions = 30;

// trunc(trunc(v) + 0.5), in double: values far outside the code range and
// NaN stay out of range instead of overflowing an integer.
double RankingCodeOf(double value) noexcept;

struct ZoneRanking {
    RankingFailure failure = RankingFailure::None;
    int zoneCount = 0;
    int highestCode = 0;
    // Index of each code 0..highestCode; 0 for codes that do not occur.
    std::vector<int> codeToIndex;
    // Records 0..zoneCount, sorted by code. Per zone: weightCount = area in
    // relative-cell units, weightedValueSum = number of cells, zoneCode,
    // areaShare = area / total, weightedAreaSum = area. Record 0 holds the
    // total area in km² in its areaShare.
    std::vector<ZoneRecord> records;
    // Rows 0..nrows (row 0 unused): the first and last column whose zone
    // value is not nodata; 0 and -1 for a row without such a cell.
    std::vector<RowExtent> rowExtents;
    double totalAreaKm2 = 0.0;  // [km²] sum of the weights x cellsize² / 1e6
    double weightSum = 0.0;     // [cells] sum of the weights
};

// Ranks the zone grid (rows 1..nrows, columns 1..ncols). `weight` is a
// relative cell-area grid or null (every cell weighs 1); `cellsize` in m.
ZoneRanking RankZoneGrid(const double* const* zone, const double* const* weight, int ncols, int nrows, double nodata,
                         double cellsize, int maxZones = kMaxZones);

struct RegionRecord {
    int meanRow = 0;     // truncated mean row of the region's cells
    int meanColumn = 0;  // truncated mean column
    double meanRowExact = 0.0;
    double meanColumnExact = 0.0;
    double cellCount = 0.0;
};

struct RegionRanking {
    RankingFailure failure = RankingFailure::None;
    int regionCount = 0;
    int highestCode = 0;
    // Index of each code 0..highestCode; 0 for codes that do not occur.
    std::vector<int> codeToIndex;
    // Records 0..regionCount sorted by code; record 0 is unused.
    std::vector<RegionRecord> records;
};

// Ranks the region grid over the cells whose zone value is not nodata.
RegionRanking RankRegionGrid(const double* const* zone, const double* const* region, int ncols, int nrows,
                             double nodata, int maxRegions = kMaxRegions);
