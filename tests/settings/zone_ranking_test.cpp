/*
 * Checks how zone and region grids are turned into dense indexes, with areas, mean positions and
 * the column range of each row. Small 1-based test grids go through RankZoneGrid or
 * RankRegionGrid, and the returned ranking is compared by value. Indexes start at 1 in ascending
 * order of the codes, and the code table leads from a code back to its index. A failure is
 * reported in the result, and the remaining fields are compared only when there is none.
 */
#include "settings/zone_ranking.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zone_ranking_test {

namespace {

constexpr double kNodata = -9999.0;

// A matrix with 1-based rows and columns, as the model keeps its grids.
class TestGrid {
public:
    // One spare row and column are allocated so that indexes can start at 1. rows_ points into the
    // inner vectors of cells_, so cells_ must keep its size after construction and grids are
    // handed on by reference.
    TestGrid(int nrows, int ncols, double fill = kNodata)
        : ncols_(ncols),
          cells_(static_cast<size_t>(nrows + 1), std::vector<double>(static_cast<size_t>(ncols + 1), fill))
    {
        for (auto& row : cells_) rows_.push_back(row.data());
    }
    // Rows given as text-free lists, row 1 first.
    explicit TestGrid(const std::vector<std::vector<double>>& values)
        : TestGrid(static_cast<int>(values.size()), static_cast<int>(values.front().size()))
    {
        // The delegated constructor has already filled everything with nodata and set the row
        // pointers. The list must not be empty, and its first row sets the width for all rows.
        for (size_t i = 0; i < values.size(); ++i) {
            for (size_t j = 0; j < values[i].size(); ++j) cells_[i + 1][j + 1] = values[i][j];
        }
    }
    double* const* rows() const { return rows_.data(); }
    double& at(int row, int column) { return cells_[static_cast<size_t>(row)][static_cast<size_t>(column)]; }
    int nrows() const { return static_cast<int>(cells_.size()) - 1; }
    int ncols() const { return ncols_; }

private:
    int ncols_;
    std::vector<std::vector<double>> cells_;
    std::vector<double*> rows_;
};

ZoneRanking Rank(const TestGrid& zone, const TestGrid* weight = nullptr, double cellsize = 100.0)
{
    // Without a weight grid a null pointer is passed and each cell counts as 1.
    return RankZoneGrid(zone.rows(), weight != nullptr ? weight->rows() : nullptr, zone.ncols(), zone.nrows(), kNodata,
                        cellsize);
}

const char* Name(RankingFailure failure)
{
    // Failures are compared as text so that a mismatch prints a readable word. The return after
    // the switch serves values outside the enumeration.
    switch (failure) {
        case RankingFailure::None: return "none";
        case RankingFailure::InvalidCode: return "invalid code";
        case RankingFailure::TooMany: return "too many";
        case RankingFailure::AllNodata: return "all nodata";
    }
    return "?";
}

}  // namespace

TEST(ZoneRanking, CodesAreRankedByValue)
{
    struct Case {
        const char* name;
        std::vector<std::vector<double>> zone;
        RankingFailure failure;
        std::vector<int> codesByIndex;  // zone code of indexes 1..n
    };
    // Codes are cut to whole numbers before ranking: 2.6 becomes 2, while -1 and 0.4 both fall on
    // code 0, so three cells give just two zones. The order of appearance 7, 3, 12 has no
    // influence; the indexes follow 3, 7, 12.
    const Case cases[] = {
        {"first appearance 7, 3, 12", {{7, 3, 12}, {12, 7, kNodata}}, RankingFailure::None, {3, 7, 12}},
        {"2.6 counts as 2, -1 as 0", {{2.6, -1, 0.4}}, RankingFailure::None, {0, 2}},
        {"code 0 and 32767 are valid", {{0, 32767}}, RankingFailure::None, {0, 32767}},
        {"32768 is invalid", {{3, 32768}}, RankingFailure::InvalidCode, {}},
        {"-2 is invalid", {{3, -2}}, RankingFailure::InvalidCode, {}},
        {"all nodata", {{kNodata, kNodata}, {kNodata, kNodata}}, RankingFailure::AllNodata, {}},
    };
    for (const Case& c : cases) {
        const TestGrid zone(c.zone);
        const ZoneRanking r = Rank(zone);
        EXPECT_EQ(Name(r.failure), std::string(Name(c.failure))) << c.name;
        if (c.failure != RankingFailure::None) continue;
        ASSERT_EQ(r.zoneCount, static_cast<int>(c.codesByIndex.size())) << c.name;
        // Record 0 belongs to no zone, hence one record more than zones. The code table runs from
        // 0 to the highest code, so code 32767 needs 32768 entries.
        ASSERT_EQ(r.records.size(), c.codesByIndex.size() + 1) << c.name;
        EXPECT_EQ(r.highestCode, c.codesByIndex.back()) << c.name;
        ASSERT_EQ(r.codeToIndex.size(), static_cast<size_t>(r.highestCode) + 1) << c.name;
        for (size_t k = 0; k < c.codesByIndex.size(); ++k) {
            EXPECT_EQ(r.records[k + 1].zoneCode, c.codesByIndex[k]) << c.name << " index " << k + 1;
            EXPECT_EQ(r.codeToIndex[static_cast<size_t>(c.codesByIndex[k])], static_cast<int>(k) + 1) << c.name;
        }
    }
}

TEST(ZoneRanking, CodesThatDoNotOccurMapToZero)
{
    const ZoneRanking r = Rank(TestGrid({{7, 3, 12}}));
    ASSERT_EQ(r.codeToIndex.size(), 13u);
    for (int code = 0; code <= 12; ++code) {
        // 0 can mean "no such zone" because real indexes start at 1.
        const int expected = code == 3 ? 1 : code == 7 ? 2 : code == 12 ? 3 : 0;
        EXPECT_EQ(r.codeToIndex[static_cast<size_t>(code)], expected) << code;
    }
}

TEST(ZoneRanking, AtMost16000Zones)
{
    for (const int zones : {kMaxZones, kMaxZones + 1}) {
        TestGrid zone(1, zones);
        // Each cell gets its own code, so the number of zones equals the number of columns.
        // Expecting TooMany one above the limit also shows that the count fails here and not the
        // range of the codes.
        for (int j = 1; j <= zones; ++j) zone.at(1, j) = j;
        const ZoneRanking r = Rank(zone);
        if (zones <= kMaxZones) {
            EXPECT_EQ(r.failure, RankingFailure::None);
            EXPECT_EQ(r.zoneCount, kMaxZones);
            EXPECT_EQ(r.highestCode, kMaxZones);
        } else {
            EXPECT_EQ(r.failure, RankingFailure::TooMany);
        }
    }
}

TEST(ZoneRanking, AreasSharesAndRowExtents)
{
    // Zone 7 on three cells, zone 3 on one; row 2 holds no zone cell.
    const TestGrid zone({{kNodata, 7, 7, kNodata}, {kNodata, kNodata, kNodata, kNodata}, {3, kNodata, 7, kNodata}});
    {
        const ZoneRanking r = Rank(zone);
        ASSERT_EQ(r.failure, RankingFailure::None);
        ASSERT_EQ(r.rowExtents.size(), 4u);
        // An extent reaches from the first to the last zone cell and may contain nodata: row 3
        // spans columns 1 to 3 although column 2 is empty. A row without zone cells gets 0 and -1,
        // so a loop from first to last runs zero times.
        EXPECT_EQ(r.rowExtents[1].firstColumn, 2);
        EXPECT_EQ(r.rowExtents[1].lastColumn, 3);
        EXPECT_EQ(r.rowExtents[2].firstColumn, 0);
        EXPECT_EQ(r.rowExtents[2].lastColumn, -1);
        EXPECT_EQ(r.rowExtents[3].firstColumn, 1);
        EXPECT_EQ(r.rowExtents[3].lastColumn, 3);

        const ZoneRecord& z3 = r.records[1];
        const ZoneRecord& z7 = r.records[2];
        EXPECT_EQ(z3.weightedValueSum, 1.0);  // cells
        EXPECT_EQ(z7.weightedValueSum, 3.0);
        EXPECT_EQ(z3.weightCount, 1.0);  // area in cells
        EXPECT_EQ(z7.weightedAreaSum, 3.0);
        EXPECT_DOUBLE_EQ(z3.areaShare, 0.25);
        EXPECT_DOUBLE_EQ(z7.areaShare, 0.75);
        EXPECT_DOUBLE_EQ(r.weightSum, 4.0);
        EXPECT_DOUBLE_EQ(r.totalAreaKm2, 0.04);  // four cells of 100 m
        // Record 0 carries the total area in km2 in its share field: 4 cells * 0.01 km2.
        EXPECT_DOUBLE_EQ(r.records[0].areaShare, 0.04);
    }
    {
        // A relative cell-area grid weighs the cells.
        TestGrid weight(3, 4, 1.0);
        // Zone 3's single cell now weighs as much as the three cells of zone 7 together: 3 of 6
        // gives a share of 0.5. Its cell count stays 1, and with cells of 1 km2 the total area is
        // 6.
        weight.at(3, 1) = 3.0;
        const ZoneRanking r = Rank(zone, &weight, 1000.0);
        EXPECT_DOUBLE_EQ(r.records[1].areaShare, 0.5);
        EXPECT_DOUBLE_EQ(r.records[1].weightCount, 3.0);
        EXPECT_EQ(r.records[1].weightedValueSum, 1.0);
        EXPECT_DOUBLE_EQ(r.totalAreaKm2, 6.0);
    }
    {
        // Weights of 0 everywhere leave no area.
        const TestGrid weight(3, 4, 0.0);
        // A weight sum of 0 would leave the shares without a divisor, so it is reported like a
        // grid without zones.
        EXPECT_EQ(Rank(zone, &weight).failure, RankingFailure::AllNodata);
    }
}

TEST(ZoneRanking, Regions)
{
    const TestGrid zone({{1, 1, 1}, {1, 1, kNodata}});
    struct Case {
        const char* name;
        std::vector<std::vector<double>> region;
        RankingFailure failure;
    };
    // Every cell with a zone needs a region code above 0; cell (2,3) has no zone, so a missing
    // region is accepted there. Unlike with zones, code 0 is refused.
    const Case cases[] = {
        {"nodata region inside the domain", {{5, kNodata, 5}, {5, 5, 9}}, RankingFailure::InvalidCode},
        {"code 0 is no region", {{5, 0, 5}, {5, 5, 9}}, RankingFailure::InvalidCode},
        {"nodata region outside the domain", {{9.7, 2, 9}, {2, 2, kNodata}}, RankingFailure::None},
    };
    for (const Case& c : cases) {
        const TestGrid region(c.region);
        const RegionRanking r = RankRegionGrid(zone.rows(), region.rows(), 3, 2, kNodata);
        EXPECT_EQ(Name(r.failure), std::string(Name(c.failure))) << c.name;
    }

    const TestGrid region({{9.7, 2, 9}, {2, 2, kNodata}});
    const RegionRanking r = RankRegionGrid(zone.rows(), region.rows(), 3, 2, kNodata);
    ASSERT_EQ(r.regionCount, 2);
    EXPECT_EQ(r.highestCode, 9);
    EXPECT_EQ(r.codeToIndex[2], 1);
    EXPECT_EQ(r.codeToIndex[9], 2);
    // Region 2: cells (1,2), (2,1), (2,2); region 9: (1,1), (1,3).
    EXPECT_EQ(r.records[1].cellCount, 3.0);
    EXPECT_EQ(r.records[1].meanRow, 1);  // 5 / 3 truncated
    EXPECT_DOUBLE_EQ(r.records[1].meanRowExact, 5.0 / 3.0);
    // The columns are 2, 1 and 2, so the mean is 5 / 3 here as well, and the whole-number field
    // cuts it to 1.
    EXPECT_EQ(r.records[1].meanColumn, 1);
    EXPECT_DOUBLE_EQ(r.records[1].meanColumnExact, 5.0 / 3.0);
    EXPECT_EQ(r.records[2].meanRow, 1);
    EXPECT_EQ(r.records[2].meanColumn, 2);
}

TEST(ZoneRanking, AtMost30Regions)
{
    for (const int regions : {kMaxRegions, kMaxRegions + 1}) {
        const TestGrid zone(1, regions, 1.0);
        TestGrid region(1, regions);
        // The codes start at 101, well above the number of regions, so the limit applies to how
        // many regions occur and not to how high their codes are.
        for (int j = 1; j <= regions; ++j) region.at(1, j) = 100 + j;
        const RegionRanking r = RankRegionGrid(zone.rows(), region.rows(), regions, 1, kNodata);
        EXPECT_EQ(Name(r.failure),
                  std::string(Name(regions <= kMaxRegions ? RankingFailure::None : RankingFailure::TooMany)))
            << regions;
    }
}

}  // namespace zone_ranking_test
