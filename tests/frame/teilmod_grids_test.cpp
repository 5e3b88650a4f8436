/*
 * Checks how a sub-model takes entries of the shared grid table for its own grids and stacks,
 * fills them through a mask, gives them back, and opens statistics files for its zones. The
 * fixture prepares a small model first and then builds the sub-model on its log, registry and
 * settings. A test asks for a grid with a rule for choosing a free entry, gets back the index and
 * the data pointers, and compares them with the table entry of that index. Names in an entry mark
 * it as taken, and a release clears them so that the entry can be used again.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "frame/teilmod.h"
#include "tests/support/small_model.h"
#include "tests/support/test_support.h"

namespace teilmod_grids_test {

namespace {

constexpr double N = -9999.0;  // the small model's nodata

// A sub-model of the small model (4 rows x 3 columns, one hour steps) with
// two zones, and the grids its masks are made of.
class GridServiceTest : public ::testing::Test {
protected:
    // The order matters: the control file, the zone ranking, the registry and the output directory
    // are in place before the sub-model is built from them.
    GridServiceTest()
    {
        model_.WriteControlFile("[grid_model]\n1\n60\n");
        // Record 0 is a filler. Zone 1 has code 5 and share 0.75, zone 2 code 7 and share 0.25.
        // These shares are set by hand and do not follow from zones_, where code 5 covers 5 of the
        // 9 cells with data.
        model_.UseZoneRanking({0, 1, 2}, {{}, {0, 0, 5, 0.75, 0}, {0, 0, 7, 0.25, 0}});
        model_.UseStatisticsRegistry();
        model_.settings.outputDirectory = model_.dir.path().string() + "/";
        zones_ = Grid({{5, 5, N}, {5, 5, 7}, {N, 7, 7}, {5, N, 7}});
        // Only the cell in row 3, column 3 belongs to another region; the value 0 stands for the
        // region of this process.
        regions_ = Grid({{0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 0, 0}});
        // Row 2 from column 2 on; row 4 without domain cells.
        extents_ = {{}, {1, 3}, {2, 3}, {1, 3}, {0, -1}};
        sub_ = std::make_unique<teilmodellklasse>(&model_.log, model_.registry.data(), kStatisticsRegistryCapacity,
                                                  "grid_model", model_.settings, 1, true);
    }

    ~GridServiceTest() override
    {
        // This runs before the members are destroyed, so the table entries are given back while
        // model_ still exists.
        if (sub_) sub_->ReleaseOwnGrids();
    }

    // A 4x3 grid from its rows (rows and columns from 1).
    static std::vector<std::vector<double>> Grid(std::vector<std::vector<double>> rows)
    {
        // Adds an empty row 0 and a column 0 with 0.0, so that the rows written in a test can be
        // addressed from 1.
        rows.insert(rows.begin(), std::vector<double>{});
        for (std::size_t r = 1; r < rows.size(); ++r) rows[r].insert(rows[r].begin(), 0.0);
        return rows;
    }

    // Row pointers into a grid made by Grid().
    static std::vector<double*> Rows(std::vector<std::vector<double>>& grid)
    {
        // The pointers refer to the storage of grid, which must outlive them and must not be
        // resized. Row 0 has no cells, so its pointer must not be read.
        std::vector<double*> rows;
        for (auto& row : grid) rows.push_back(row.data());
        return rows;
    }

    // Cells 1..4 x 1..3 of a grid in memory.
    static std::vector<std::vector<double>> Cells(double** grid, int first = 1, int last = 4)
    {
        std::vector<std::vector<double>> cells;
        // The second pointer is one past the last cell, so columns 1 to 3 are copied.
        for (int r = first; r <= last; ++r) cells.emplace_back(grid[r] + 1, grid[r] + 4);
        return cells;
    }

    // Marks entries 1..last as taken (file and grid name).
    void TakeEntries(int last)
    {
        // Both names are set because one rule looks at the file name and the other at the grid
        // name; with only one of them the entry would still be free for the other rule.
        for (int i = 1; i <= last; ++i) {
            model_.table[i].fileName = "file" + std::to_string(i);
            model_.table[i].gridName = "grid" + std::to_string(i);
        }
    }

    // Declared first and so destroyed last: sub_, declared last, goes while the log and the
    // registry it was given still exist.
    testsupport::SmallModel model_;
    std::vector<std::vector<double>> zones_;
    std::vector<std::vector<double>> regions_;
    std::vector<RowExtent> extents_;
    std::unique_ptr<teilmodellklasse> sub_;
};

const FreeEntryRule kByFileName{.by = FreeEntryBy::FileName, .text = "no free grid left "};
const FreeEntryRule kByGridName{.by = FreeEntryBy::GridName, .text = "no free grid left "};

TEST_F(GridServiceTest, OwnGridFillsTheMaskedCellsAndRegistersTheGrid)
{
    // The masks in the cases hold plain pointers into these lists, so the lists must live as long
    // as the cases.
    std::vector<double*> zones = Rows(zones_);
    std::vector<double*> regions = Rows(regions_);
    struct Case {
        const char* name;
        CellMask mask;
        int firstRow;
        // 0 stands for the last row of the model, here 4.
        int lastRow;
        std::vector<std::vector<double>> expected;  // rows firstRow..lastRow
    };
    // Each case adds a condition, and a cell gets the inside value 1 only if it meets them all.
    // Zones alone exclude the three nodata cells. The extents also exclude row 2, column 1,
    // although its zone is 5, and all of row 4. The region then takes out row 3, column 3. The
    // last case allocates two rows only, so its expected list starts with row 2.
    const std::vector<Case> cases = {
        {"every cell", {}, 1, 0, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}},
        {"zones", {zones.data()}, 1, 0, {{1, 1, 2}, {1, 1, 1}, {2, 1, 1}, {1, 2, 1}}},
        {"zones in the extents", {zones.data(), extents_.data()}, 1, 0,
         {{1, 1, 2}, {2, 1, 1}, {2, 1, 1}, {2, 2, 2}}},
        {"zones, extents and this process's region", {zones.data(), extents_.data(), regions.data()}, 1, 0,
         {{1, 1, 2}, {2, 1, 1}, {2, 1, 2}, {2, 2, 2}}},
        {"rows 2 to 3", {zones.data()}, 2, 3, {{1, 1, 1}, {2, 1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GridRegistration as{.fileName = "own.asc", .gridName = c.name, .outputCode = 1011};
        const OwnedGrid own = sub_->OwnGrid(as, {.inside = 1.0, .outside = 2.0, .mask = c.mask,
                                                 .firstRow = c.firstRow, .lastRow = c.lastRow}, kByFileName);
        const int last = c.lastRow > 0 ? c.lastRow : 4;
        EXPECT_EQ(Cells(own.data, c.firstRow, last), c.expected);
        // Column 0 exists in each row but belongs to no cell; it stays 0 and gets neither the
        // inside nor the outside value.
        for (int r = c.firstRow; r <= last; ++r) EXPECT_EQ(own.data[r][0], 0.0);
        // The grids of earlier cases are not released in this loop, so the entry is found through
        // the returned index and not by a fixed number.
        const GridEntry& entry = model_.table[own.index];
        EXPECT_EQ(entry.data, own.data);
        EXPECT_EQ(entry.stack, nullptr);
        EXPECT_EQ(entry.gridName, std::string(c.name));
        EXPECT_EQ(entry.fileName, "own.asc");
        EXPECT_EQ(entry.writeMode, 1);
        EXPECT_EQ(entry.runningStatisticDigit, 1);
        EXPECT_EQ(entry.firstRow, c.firstRow);
        EXPECT_EQ(entry.lastRow, last);
    }
}

// Entry 4 has a file name but no grid name, entry 5 a grid name but no
// file name: each rule takes its own entry, and the limit of a rule counts.
TEST_F(GridServiceTest, EachRuleTakesItsOwnFreeEntry)
{
    TakeEntries(3);
    struct Case {
        const char* name;
        FreeEntryRule rule;
        int expected;  // 0: fails with 12
    };
    // By file name, entry 4 is passed over and 5 is taken; by grid name, 4 is already free. The
    // limit is inclusive: up to 5 still finds entry 5, while up to 4 finds nothing.
    const std::vector<Case> cases = {
        {"by file name", kByFileName, 5},
        {"by grid name", kByGridName, 4},
        {"by file name up to entry 5", {.by = FreeEntryBy::FileName, .text = "full", .lastEntry = 5}, 5},
        {"by file name up to entry 4", {.by = FreeEntryBy::FileName, .text = "full", .lastEntry = 4}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taking an entry overwrites its names and releasing it clears them, so both half-filled
        // entries are set up again for each case.
        model_.table[4].fileName = "file4";
        model_.table[5].gridName = "grid5";
        if (c.expected != 0) {
            // Asking does not take the entry: OwnGrid below must get the same index.
            EXPECT_EQ(sub_->NextFreeEntry(c.rule), c.expected);
        }
        if (c.expected == 0) {
            try {
                sub_->OwnGrid({"f", "g"}, {}, c.rule);
                ADD_FAILURE() << "no failure";
            } catch (const ModelError& error) {
                EXPECT_EQ(error.code, 12);
            }
            continue;
        }
        const OwnedGrid own = sub_->OwnGrid({"f", "g"}, {}, c.rule);
        EXPECT_EQ(own.index, c.expected);
        EXPECT_EQ(model_.table[c.expected].data, own.data);
        // Without this release the entry would stay taken and the next case would find a different
        // one.
        sub_->ReleaseOwnGrid(own.index);
    }
    // The number in the message is 1000 although the rule stopped at entry 4: it is not the limit
    // of the rule.
    EXPECT_TRUE(model_.Logged(testsupport::DiagLine(0, "full1000")));
}

// Each sub-model words a full table its own way; the code is always 12.
TEST(GridServiceFullTable, EachTextAsGivenWithCode12)
{
    struct Case {
        const char* name;
        FreeEntryRule rule;
        int level;
        std::string message;
    };
    // The message is the text, then 1000, then the tail, with nothing put between them: "no free
    // grid left" without a final space becomes "no free grid left1000". The spelling is compared
    // letter by letter, so a text changed in a sub-model must be changed here too. With fatal set
    // to false the line is logged at level 4 instead of 0, but the call still throws.
    const std::vector<Case> cases = {
        {"soil water", {.by = FreeEntryBy::GridName, .text = "no more free grids in memeory, (max. ", .tail = ")!"},
         0, "no more free grids in memeory, (max. 1000)!"},
        {"pre-SpinUp", {.by = FreeEntryBy::GridName, .text = "no more free grids in memory, (max. ", .tail = ")!"}, 0,
         "no more free grids in memory, (max. 1000)!"},
        {"interception", {.by = FreeEntryBy::FileName, .text = "no free grid left"}, 0, "no free grid left1000"},
        {"radiation correction", {.by = FreeEntryBy::FileName, .text = "no free grid left "}, 0,
         "no free grid left 1000"},
        {"evapotranspiration", {.by = FreeEntryBy::GridName, .text = "no free ghrid left of ", .tail = "!"}, 0,
         "no free ghrid left of 1000!"},
        {"superposition, without level",
         {.by = FreeEntryBy::GridName, .text = "no free grid anymore, allowed number of grids is ", .tail = "!",
          .fatal = false},
         4, "no free grid anymore, allowed number of grids is 1000!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::SmallModel model;
        model.WriteControlFile("[grid_model]\n1\n60\n");
        model.UseZoneRanking({0, 1}, {{}, {0, 0, 5, 1.0, 0}});
        // Both names are filled in each entry, so neither rule can find a free one.
        for (int i = 1; i <= kLastGridIndex; ++i) {
            model.table[i].fileName = "f";
            model.table[i].gridName = "g";
        }
        teilmodellklasse sub(&model.log, nullptr, 0, "grid_model", model.settings, 1, true);
        // Stays 0 if nothing is thrown, so the comparison with 12 also catches a call that returns
        // normally.
        int code = 0;
        try {
            sub.OwnGrid({"f", "g"}, {}, c.rule);
        } catch (const ModelError& error) {
            code = error.code;
        }
        EXPECT_EQ(code, 12);
        const std::vector<std::string> messages = model.Messages();
        // Stops here on an empty list, as back() may not be called on one.
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back(), testsupport::DiagLine(c.level, c.message));
    }
}

// The pre-SpinUp releases its grids before the run: the freed entry is the
// next one to take, and the last release leaves alone an entry another
// object registered meanwhile.
TEST_F(GridServiceTest, EarlyReleaseAndTheReleaseOfAll)
{
    TakeEntries(2);
    const OwnedGrid a = sub_->OwnGrid({"a", "a"}, {}, kByGridName);
    const OwnedGrid b = sub_->OwnGrid({"b", "b"}, {}, kByGridName);
    const OwnedGrid c = sub_->OwnGrid({"c", "c"}, {}, kByGridName);
    EXPECT_EQ(a.index, 3);
    EXPECT_EQ(b.index, 4);
    EXPECT_EQ(c.index, 5);

    sub_->ReleaseOwnGrid(b.index);
    EXPECT_FALSE(model_.table[4].gridName.has_value());
    EXPECT_EQ(model_.table[4].data, nullptr);
    // A second release of the same index must do nothing, even though the entry is free by now.
    sub_->ReleaseOwnGrid(b.index);  // nothing owned there any more
    // The lowest free entry is taken: the gap at 4 comes before the unused 6.
    const OwnedGrid d = sub_->OwnGrid({"d", "d"}, {}, kByGridName);
    EXPECT_EQ(d.index, 4);

    std::vector<std::vector<double>> other = Grid({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    std::vector<double*> otherRows = Rows(other);
    // Only the data pointer changes and the name c stays, so the release can recognise its own
    // entries by the pointer but not by the name.
    model_.table[5].data = otherRows.data();  // another object's grid now

    // The destructor of the fixture calls this once more, so a repeated call has to be harmless.
    sub_->ReleaseOwnGrids();
    for (const int index : {3, 4}) {
        EXPECT_FALSE(model_.table[index].gridName.has_value()) << index;
        EXPECT_EQ(model_.table[index].data, nullptr) << index;
    }
    EXPECT_EQ(model_.table[5].data, otherRows.data());
    EXPECT_EQ(model_.table[5].gridName, "c");
    EXPECT_EQ(model_.table[1].gridName, "grid1");
}

TEST_F(GridServiceTest, StacksAndGridsMadeElsewhere)
{
    std::vector<double*> zones = Rows(zones_);
    const OwnedGrid stack =
        sub_->OwnStack({"s.stk", "stack", 1}, 2, {.inside = 1.0, .outside = 2.0, .mask = {zones.data()}}, kByGridName);
    ASSERT_NE(stack.stack, nullptr);
    const GridEntry& entry = model_.table[stack.index];
    EXPECT_EQ(entry.stack, stack.stack);
    EXPECT_EQ(entry.data, stack.data);
    EXPECT_EQ(entry.levelCount, 2);
    EXPECT_EQ(Cells(stack.data), (std::vector<std::vector<double>>{{1, 1, 2}, {1, 1, 1}, {2, 1, 1}, {1, 2, 1}}));
    // Levels run from 0 to the level count, so a count of 2 means three values per cell. Row 1,
    // column 3 is nodata and has the outside value in each level; row 2, column 3 lies in zone 7
    // and has the inside value.
    for (int level = 0; level <= 2; ++level) {
        EXPECT_EQ(stack.stack[1][3][level], 2.0) << level;
        EXPECT_EQ(stack.stack[2][3][level], 1.0) << level;
    }

    // A stack and a grid the sub-model read: registered as they are, the
    // stack with a plain grid of 0.
    Stack3D read = sub_->Matrix3D(1, 4, 0, 3, 3, 4);
    // The pointer is fetched before the stack is moved away; finding it again in the result shows
    // that the storage was handed over and not copied.
    double*** readPlanes = read.planes();
    readPlanes[2][2][3] = 7.0;
    const OwnedGrid readStack = sub_->OwnStack(std::move(read), 3, {"r.stk", "read"}, kByGridName);
    EXPECT_EQ(readStack.stack, readPlanes);
    EXPECT_EQ(model_.table[readStack.index].levelCount, 3);
    EXPECT_EQ(Cells(readStack.data), (std::vector<std::vector<double>>(4, std::vector<double>(3, 0.0))));

    // Rows 2 to 3 and columns 0 to 3; the table entry must take its row range from the grid
    // itself, as the call below names none.
    Grid2D made = sub_->matrix(2, 3, 0, 3, 4);
    double** madeRows = made.rows();
    madeRows[3][1] = 4.0;
    const OwnedGrid grid = sub_->OwnGrid(std::move(made), {"m.asc", "made", 2}, kByFileName);
    EXPECT_EQ(grid.data, madeRows);
    // The two calls use different rules but get neighbouring entries, because the stack before had
    // set both names in its entry.
    EXPECT_EQ(grid.index, readStack.index + 1);
    EXPECT_EQ(model_.table[grid.index].firstRow, 2);
    EXPECT_EQ(model_.table[grid.index].lastRow, 3);
    EXPECT_EQ(model_.table[grid.index].writeMode, 2);
}

// The statistics file takes the codes and shares of the zone table it is
// given, the object's own by default, and its path the output directory.
TEST_F(GridServiceTest, OpenZoneStatisticWritesTheHeaderOfItsZones)
{
    // Both are filled by the call: records gets a filler and one record for each zone, 3 in all,
    // and path gets the directory in front.
    std::vector<ZoneRecord> records;
    std::string path = "own.txt";
    auto own = sub_->OpenZoneStatistic(records, path, 2001, 3, "own", "text of the own zones");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(path, model_.file("own.txt"));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].zoneCode, 7.0);
    // The header, once the run's files were checked.
    WritePendingStatisticHeaders(model_.registry.data(), kStatisticsRegistryCapacity);
    own->Release();
    EXPECT_EQ(testsupport::ReadLines(path),
              (std::vector<std::string>{"YY\tMM\tDD\tHH\t\"5\"\t\"7\"\ttot_average",
                                        "own_submodel:text of the own zones",
                                        "--\t--\t--\t--\t0.7500000\t0.2500000\t1.0000"}));
    // The release frees place 0 of the registry, and the second statistic below is registered
    // there again.
    EXPECT_EQ(model_.registry[0].nameText, nullptr);

    const std::vector<ZoneRecord> ranking = {{}, {0, 0, 11, 0.5, 0}, {0, 0, 12, 0.3, 0}, {0, 0, 13, 0.2, 0}};
    std::vector<ZoneRecord> rankingRecords;
    std::string rankingPath = "ranking.txt";
    // The count 3 leaves out the filler record 0, although the pointer starts at it. The header
    // then shows codes 11 to 13 instead of the sub-model's own 5 and 7.
    auto ranked = sub_->OpenZoneStatistic(rankingRecords, rankingPath, 2001, 3, "ranked", "subbasins",
                                          {ranking.data(), 3});
    EXPECT_EQ(*model_.registry[0].nameText, "ranked_submodel:subbasins");
    WritePendingStatisticHeaders(model_.registry.data(), kStatisticsRegistryCapacity);
    ranked->Release();
    ASSERT_FALSE(testsupport::ReadLines(rankingPath).empty());
    EXPECT_EQ(testsupport::ReadLines(rankingPath)[0], "YY\tMM\tDD\tHH\t\"11\"\t\"12\"\t\"13\"\ttot_average");
}

}  // namespace

}  // namespace teilmod_grids_test
