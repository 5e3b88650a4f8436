/*
 * Runs the snow model's zone ranking on small hand-written grids and compares the zone table, the
 * code map, the failure codes and the log lines with values worked out by hand. A test usually
 * calls Make, which enters the grids in the shared grid table and returns an object built over
 * them, and then RankZones on that object. The fixture owns the grids and extents, while the table
 * and settings hold bare pointers into them. The expected records start with one for the whole
 * basin at index 0, and the zones follow from index 1 in ascending order of code.
 */
#include "frame/zone_ranking_submodel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/teilmod.h"
#include "tests/support/small_model.h"
#include "tests/support/test_support.h"

namespace zone_ranking_submodel_test {

namespace {

using testsupport::CodeOf;
using testsupport::DiagLine;
using testsupport::DiagMessageLines;

constexpr double N = -9999.0;  // nodata

// A grid in the model's layout: rows 1..n, columns 1..m, row and column 0
// unused.
class TestGrid {
public:
    // Each row must be as long as the first, because the width is taken from rows[0] and std::copy
    // checks no bounds. Two rows of three values become three vectors of four, with the first
    // value of the second row at data()[2][1]. Row pointer 0 stays null, so a read through row 0
    // does not find plausible numbers.
    explicit TestGrid(const std::vector<std::vector<double>>& rows)
        : values_(rows.size() + 1, std::vector<double>(rows.empty() ? 1 : rows[0].size() + 1, 0.0)),
          pointers_(rows.size() + 1, nullptr)
    {
        for (size_t i = 0; i < rows.size(); ++i) {
            std::copy(rows[i].begin(), rows[i].end(), values_[i + 1].begin() + 1);
            pointers_[i + 1] = values_[i + 1].data();
        }
    }
    double** data() { return pointers_.data(); }
    int rows() const { return static_cast<int>(values_.size()) - 1; }
    int columns() const { return static_cast<int>(values_[0].size()) - 1; }

private:
    std::vector<std::vector<double>> values_;
    // These point into the buffers of values_, so a copied TestGrid would still refer to the cells
    // of its source.
    std::vector<double*> pointers_;
};

// The snow model's base with a grid table holding the model's zone grid
// (entry 1), "zonegrid_soilmodel" and, when given, "RelCellArea".
class SubmodelRankingTest : public ::testing::Test {
protected:
    SubmodelRankingTest()
    {
        model_.WriteControlFile("[snow_model]\n0\n60\n");
        model_.UseZoneRanking(std::vector<int>(2, 0), {});
    }

    // Builds the object over `soil`; every row's extent is the whole row
    // unless `extents` is given.
    std::unique_ptr<teilmodellklasse> Make(const std::vector<std::vector<double>>& soil,
                                           const std::vector<std::vector<double>>* relativeArea = nullptr,
                                           std::vector<RowExtent> extents = {})
    {
        // Replacing the grid frees the previous one, so an object from an earlier Make in the same
        // test must not be used any more.
        soil_ = std::make_unique<TestGrid>(soil);
        const int nrows = soil_->rows();
        const int ncols = soil_->columns();
        if (extents.empty()) extents.assign(static_cast<size_t>(nrows), RowExtent{1, ncols});
        // Entry 0 is an empty range that stands for the unused row 0, so that the extent of row i
        // is found at index i. Callers pass extents for the real rows only.
        extents_ = {RowExtent{0, -1}};
        extents_.insert(extents_.end(), extents.begin(), extents.end());

        GridTable& table = model_.table;
        table[1].gridName = "[zone_grid]";
        table[1].fileName = "zones.asc";
        table[1].data = soil_->data();
        table[2].gridName = "zonegrid_soilmodel";
        table[2].fileName = "soilzones.asc";
        table[2].data = soil_->data();
        // Without an area grid entry 3 stays unset, and the tests then expect each cell to weigh
        // 1.
        if (relativeArea != nullptr) {
            area_ = std::make_unique<TestGrid>(*relativeArea);
            table[3].gridName = "RelCellArea";
            table[3].fileName = "relarea.asc";
            table[3].data = area_->data();
        }

        // The pointer is taken only after the insert above, which may move the vector's storage.
        settings_.rowExtents = extents_.data();
        settings_.geometry.ncols = ncols;
        settings_.geometry.nrows = nrows;
        settings_.lastRow = nrows;
        // A cell of 1000 m by 1000 m is 1 km², so the basin area in km² equals the sum of the cell
        // weights.
        settings_.geometry.cellsize = 1000.0;
        settings_.geometry.nodata = N;
        return std::make_unique<teilmodellklasse>(&log_, nullptr, 0, "snow_model", settings_, 1, true);
    }

    std::vector<std::string> Messages() { return model_.Messages(); }
    bool Logged(const std::string& line) { return model_.Logged(line); }

    // Must be declared before log_ and settings_, which are references bound to its members.
    testsupport::SmallModel model_;
    DiagStream& log_ = model_.log;
    ModelSettings& settings_ = model_.settings;
    std::unique_ptr<TestGrid> soil_;
    std::unique_ptr<TestGrid> area_;
    std::vector<RowExtent> extents_;
};

TEST_F(SubmodelRankingTest, CodesAreSortedAndMappedToTheirPositions)
{
    auto snow = Make({{7, 3, 7}, {5, N, N}, {N, N, N}, {3, 5, 7}});
    const SubmodelZoneRanking r = snow->RankZones();
    EXPECT_EQ(r.zoneGrid, soil_->data());
    ASSERT_EQ(r.zoneCount, 3);
    EXPECT_EQ(r.highestCode, 7);
    ASSERT_EQ(r.records.size(), 4u);
    EXPECT_DOUBLE_EQ(r.records[1].zoneCode, 3.0);
    EXPECT_DOUBLE_EQ(r.records[2].zoneCode, 5.0);
    EXPECT_DOUBLE_EQ(r.records[3].zoneCode, 7.0);
    // The map is indexed by code and runs from 0 to the highest code, here eight entries. Code 5
    // leads to record 2, and codes that do not occur hold 0, the index of the basin record.
    EXPECT_EQ(r.codeToIndex, (std::vector<int>{0, 0, 0, 1, 0, 2, 0, 3}));
    EXPECT_TRUE(Logged(DiagLine(4, "ranking zones from soilzones.asc for snow_model")));
}

TEST_F(SubmodelRankingTest, ZoneTableHoldsCellsWeightsSharesAndTheBasinArea)
{
    auto snow = Make({{1, 1, N}, {1, 2, N}, {1, 2, N}, {N, N, N}});
    const SubmodelZoneRanking r = snow->RankZones();
    ASSERT_EQ(r.zoneCount, 2);
    const ZoneRecord& basin = r.records[0];
    EXPECT_DOUBLE_EQ(basin.weightCount, 0.0);
    EXPECT_DOUBLE_EQ(basin.weightedValueSum, 0.0);
    EXPECT_DOUBLE_EQ(basin.zoneCode, 1.0);
    // In the basin record this field holds the total area in km², whereas in a zone's record it is
    // a fraction of the total weight.
    EXPECT_DOUBLE_EQ(basin.areaShare, 6.0) << "[km²] 6 cells of 1 km²";
    EXPECT_DOUBLE_EQ(basin.weightedAreaSum, 0.0);

    struct Expected {
        double weight, cells, code, share;
    };
    // Code 1 covers 2 + 1 + 1 cells and code 2 covers 1 + 1. With every weight at 1, weight and
    // cell count coincide; the next test tells them apart.
    const Expected expected[] = {{4.0, 4.0, 1.0, 4.0 / 6.0}, {2.0, 2.0, 2.0, 2.0 / 6.0}};
    for (size_t k = 0; k < 2; ++k) {
        const ZoneRecord& z = r.records[k + 1];
        EXPECT_DOUBLE_EQ(z.weightCount, expected[k].weight) << "zone " << k + 1;
        EXPECT_DOUBLE_EQ(z.weightedValueSum, expected[k].cells) << "zone " << k + 1;
        EXPECT_DOUBLE_EQ(z.zoneCode, expected[k].code) << "zone " << k + 1;
        EXPECT_DOUBLE_EQ(z.areaShare, expected[k].share) << "zone " << k + 1;
        EXPECT_DOUBLE_EQ(z.weightedAreaSum, expected[k].weight) << "zone " << k + 1;
    }
    EXPECT_DOUBLE_EQ(r.totalWeight, 6.0);
}

TEST_F(SubmodelRankingTest, RelativeCellAreasWeighTheZonesAndTheSharesAddUpToOne)
{
    // Zone 4 has three cells of 0.5, which gives weight 1.5 from 3 cells, and zone 9 has two cells
    // of 1.0. The nodata cell's area of 1.0 is left out, so the total is 3.5 and not 4.5.
    const std::vector<std::vector<double>> area{{0.5, 0.5, 0.5}, {1.0, 1.0, 1.0}};
    auto snow = Make({{4, 4, 4}, {9, 9, N}}, &area);
    const SubmodelZoneRanking r = snow->RankZones();
    ASSERT_EQ(r.zoneCount, 2);
    EXPECT_DOUBLE_EQ(r.records[1].weightCount, 1.5);
    EXPECT_DOUBLE_EQ(r.records[1].weightedValueSum, 3.0);
    EXPECT_DOUBLE_EQ(r.records[2].weightCount, 2.0);
    EXPECT_DOUBLE_EQ(r.records[2].weightedAreaSum, 2.0);
    // The total is the exact sum of the weights, so the shares add up to one.
    EXPECT_DOUBLE_EQ(r.records[1].areaShare, 1.5 / 3.5);
    EXPECT_DOUBLE_EQ(r.records[2].areaShare, 2.0 / 3.5);
    EXPECT_DOUBLE_EQ(r.records[0].areaShare, 3.5);
}

TEST_F(SubmodelRankingTest, AZoneOfLessThanOneCellAreaIsStillAZone)
{
    // The only zone weighs 0.4, which would be lost if weights were cut to whole cells. Its share
    // is 0.4 / 0.4 = 1.
    const std::vector<std::vector<double>> area{{0.4, 0.0}};
    auto snow = Make({{2, N}}, &area);
    const SubmodelZoneRanking r = snow->RankZones();
    ASSERT_EQ(r.zoneCount, 1);
    EXPECT_DOUBLE_EQ(r.records[1].areaShare, 1.0);
    EXPECT_DOUBLE_EQ(r.records[0].areaShare, 0.4);
}

TEST_F(SubmodelRankingTest, OnlyTheDomainColumnsOfEachRowAreRanked)
{
    // Row 2 reaches only column 1 in the model's domain; the 9 beyond it and
    // the row outside the domain are not zones.
    auto snow = Make({{1, 1, 1}, {1, N, 9}, {8, 8, 8}}, nullptr, {RowExtent{1, 3}, RowExtent{1, 1}, RowExtent{0, -1}});
    const SubmodelZoneRanking r = snow->RankZones();
    ASSERT_EQ(r.zoneCount, 1);
    EXPECT_EQ(r.highestCode, 1);
    // Three cells of row 1 and one of row 2.
    EXPECT_DOUBLE_EQ(r.records[1].weightedValueSum, 4.0);
}

TEST_F(SubmodelRankingTest, CellValuesAreRoundedToTheNearestCode)
{
    struct Case {
        double value;
        int code;  // -1: the value fails
    };
    const Case cases[] = {{2.6, 3}, {2.4, 2}, {-0.4, 0}, {0.0, 0}, {32767.4, 32767}, {-0.6, -1}, {32767.5, -1}};
    for (const Case& c : cases) {
        const double code = SubmodelZoneCodeOf(c.value);
        // The function returns a rounded double even for bad values, so the range is checked
        // before the code is used: -0.6 becomes -1 and 32767.5 becomes 32768, both outside, while
        // -0.4 still counts as 0.
        const bool valid = code >= 0.0 && code <= kSubmodelMaxZoneCode;
        if (c.code < 0) {
            EXPECT_FALSE(valid) << c.value;
        } else {
            EXPECT_EQ(code, c.code) << c.value;
        }
    }
    // A cell of 2.6 is counted in the zone it was collected for.
    auto snow = Make({{2.6, 3.0, 1.0}});
    const SubmodelZoneRanking r = snow->RankZones();
    ASSERT_EQ(r.zoneCount, 2);
    EXPECT_DOUBLE_EQ(r.records[2].zoneCode, 3.0);
    EXPECT_DOUBLE_EQ(r.records[2].weightedValueSum, 2.0);
    EXPECT_DOUBLE_EQ(r.records[1].weightedValueSum, 1.0);
    EXPECT_DOUBLE_EQ(r.records[0].weightedValueSum, 0.0) << "no cell lands in the basin record";
}

TEST_F(SubmodelRankingTest, ACodeOutsideTheRangeFailsWithCode3)
{
    // One bad cell between valid ones is enough to fail the whole ranking.
    auto snow = Make({{1, -0.6, 1}});
    EXPECT_EQ(CodeOf([&] { snow->RankZones(); }), 3);
    EXPECT_TRUE(Logged(DiagLine(0, "wrong zone index in soilzones.asc!\n Zones have to range from 0 to 32767!")));
}

TEST_F(SubmodelRankingTest, AllNodataFailsWithCode7)
{
    auto snow = Make({{N, N, N}, {N, N, N}});
    EXPECT_EQ(CodeOf([&] { snow->RankZones(); }), 7);
    EXPECT_TRUE(Logged(DiagLine(0, "all cells in soilzones.asc are NODATA!")));
}

TEST_F(SubmodelRankingTest, ZoneCellsOfNoWeightFailWithCode7)
{
    // Both cells carry valid codes, but the total weight is 0 and no share could be formed by
    // dividing by it.
    const std::vector<std::vector<double>> area{{0.0, 0.0}};
    auto snow = Make({{1, 2}}, &area);
    EXPECT_EQ(CodeOf([&] { snow->RankZones(); }), 7);
}

TEST_F(SubmodelRankingTest, MoreCodesThanTheCollectionTakesFailWithCode4)
{
    // The codes 0 to 16000 are all valid and distinct, one more than the collection takes. They
    // also exceed the table's limit of 10000, so the message shows that the collection limit is
    // met first.
    std::vector<double> row(static_cast<size_t>(kSubmodelMaxCollectedZones) + 1);
    for (size_t j = 0; j < row.size(); ++j) row[j] = static_cast<double>(j);
    auto snow = Make({row});
    EXPECT_EQ(CodeOf([&] { snow->RankZones(); }), 4);
    EXPECT_TRUE(Logged(DiagLine(0, "too much zones in soilzones.asc, (max. 16000!)")));
}

TEST_F(SubmodelRankingTest, MoreZonesThanATableHoldsFailWithCode4)
{
    // 10001 distinct codes stay below the collection limit of 16000, so only the table limit can
    // fail. Doubling them leaves gaps, which keeps the highest code (20000) apart from the zone
    // count.
    std::vector<double> row(static_cast<size_t>(kSubmodelMaxZones) + 1);
    for (size_t j = 0; j < row.size(); ++j) row[j] = static_cast<double>(j) * 2.0;
    auto snow = Make({row});
    EXPECT_EQ(CodeOf([&] { snow->RankZones(); }), 4);
    EXPECT_TRUE(Logged(DiagLine(0, "too much subbasins (10001) in snow_model (max. 10000). Ende!")));

    // One zone fewer is taken.
    row.pop_back();
    // Called directly, the ranking reports its outcome in the failure field. The temporary grid
    // lives only until the end of this statement, so the zoneGrid pointer in the result must not
    // be followed afterwards.
    const SubmodelZoneRanking r = RankSubmodelZoneGrid(TestGrid({row}).data(), nullptr, nullptr,
                                                       static_cast<int>(row.size()), 1, N, 1000.0);
    EXPECT_EQ(r.failure, SubmodelRankingFailure::None);
    EXPECT_EQ(r.zoneCount, kSubmodelMaxZones);
    EXPECT_EQ(r.highestCode, 2 * (kSubmodelMaxZones - 1));
}

TEST_F(SubmodelRankingTest, WithoutTheGridTheLookUpFailsWithCode33)
{
    auto snow = Make({{1}});
    // Renamed after Make, so the object is built normally and the failure comes from the look-up
    // within RankZones.
    model_.table[2].gridName = "other_grid";
    EXPECT_EQ(CodeOf([&] { snow->RankZones(); }), 33);
}

}  // namespace

}  // namespace zone_ranking_submodel_test
