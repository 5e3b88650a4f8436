// The ranking of a grid of integer codes, shared by the settings' zone and
// region rankings (settings/zone_ranking.h) and the sub-models' ranking of
// their own zone grid (frame/zone_ranking_submodel.h).
//
// Ranking turns the codes met in the domain cells into consecutive indexes
// 1..n sorted by ascending code, with a table from code to index. Ranking a
// zone grid also weighs every zone: one ZoneRecord per zone with its cell
// count, its weight (the sum of a relative cell-area grid, or the cell
// count without one) and its share of the total weight; record 0 holds the
// domain area in km² in its areaShare.
//
// The rankings differ only in what a ZoneCodeRule holds: how a cell value
// becomes a code, the codes allowed and how many distinct codes may occur.
// What a failure means to the user (message, code) is the caller's.
#pragma once

#include <vector>

#include "frame/model_settings.h"

// How a cell value becomes a code, and the limits of the codes. codeOf works
// in double, so that values far outside the code range and NaN stay out of
// range instead of overflowing an integer.
struct ZoneCodeRule {
    double (*codeOf)(double value) noexcept = nullptr;
    int lowestCode = 0;
    int highestCode = 0;
    int maxCodes = 0;  // most distinct codes
};

enum class RankingFailure {
    None,
    InvalidCode,  // a code outside the rule's range
    TooMany,      // more distinct codes than the rule allows
    AllNodata,    // no domain cell (or a total weight of 0)
};

// The codes met, ranked.
struct ZoneCodeTable {
    RankingFailure failure = RankingFailure::None;
    std::vector<int> codes;  // distinct codes, ascending
    int highestCode = 0;     // 0 without codes
    // Index of each code 0..highestCode (1-based rank); 0 for codes that do
    // not occur.
    std::vector<int> codeToIndex;
};

// Collects and ranks the codes of `values` over the cells whose `mask`
// value is not nodata (none when `mask` is null): rows 1..nrows, the columns of each row's extent
// (columns 1..ncols when `extents` is null), row by row. Stops at the first
// cell whose code is out of range (InvalidCode) or that would be one code
// too many (TooMany).
ZoneCodeTable RankCodes(const double* const* mask, const double* const* values, const RowExtent* extents, int ncols,
                        int nrows, double nodata, const ZoneCodeRule& rule);

// A ranked and weighed zone grid.
struct WeighedZones {
    RankingFailure failure = RankingFailure::None;
    ZoneCodeTable table;
    // Records 0..zone count, sorted by code. Per zone: weightCount = weight,
    // weightedValueSum = number of cells, zoneCode, areaShare = weight /
    // total, weightedAreaSum = weight. Record 0: the domain area [km²] in
    // areaShare, the rest 0.
    std::vector<ZoneRecord> records;
    double totalWeight = 0.0;  // [cells] sum of the zones' weights
};

// Ranks the zone grid over its own domain cells as RankCodes does and weighs
// the zones. `weight` is a relative cell-area grid or null (every cell
// weighs 1); `cellsize` in m. AllNodata when the total weight is 0; the
// records are filled up to the failing step.
WeighedZones RankAndWeighZones(const double* const* zone, const double* const* weight, const RowExtent* extents,
                               int ncols, int nrows, double nodata, double cellsize, const ZoneCodeRule& rule);

// Rows 0..nrows (row 0 unused): the first and last column whose zone value
// is not nodata; 0 and -1 for a row without such a cell.
std::vector<RowExtent> DomainRowExtents(const double* const* zone, int ncols, int nrows, double nodata);
