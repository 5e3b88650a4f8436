/*
 * Checks how domain cells are assigned to process regions and how river cells are gathered into
 * links. CollectRiverCells counts the regular cells and returns the river cells, BuildRiverLinks
 * groups and sorts these, and DistributeLinks decides how many links are taken and what cell
 * budget is left. These steps and FillHelperRow are first tested on small hand-made input, then
 * together on the basin, where BasinRun performs the set-up and the tests read the grid table, the
 * settings and the log. Rows and columns count from 1 throughout.
 */
#include "settings/process_regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/grid_table.h"
#include "tests/settings/basin_run.h"

namespace process_regions_test {

using basintest::BasinRun;
using basintest::ControlText;
using basintest::InDomain;
using basintest::kNodata;
using settingstest::Expected;

namespace {

// A small grid of rows 1..rows and columns 1..columns (column 0 unused)
// from its cells row by row.
struct SmallGrid {
    int rows = 0;
    int columns = 0;
    std::vector<double> cells;
    // Row pointers into cells, so cells must not be resized after the constructor, and a copied
    // SmallGrid would still point at the cells of its source.
    std::vector<double*> table;

    SmallGrid(int r, int c, const std::vector<double>& values) : rows(r), columns(c)
    {
        // One extra row and column leave index 0 free. For 1 row and 4 columns that makes 10
        // values, and cell (1, 1) lies at 1 * 5 + 1 = 6, filled from values[0]. The caller must
        // pass at least r * c values, since the index is not checked.
        cells.assign(static_cast<size_t>((r + 1) * (c + 1)), 0.0);
        for (int i = 1; i <= r; ++i) {
            for (int j = 1; j <= c; ++j) {
                cells[static_cast<size_t>(i * (c + 1) + j)] = values[static_cast<size_t>((i - 1) * c + j - 1)];
            }
        }
        // Row 0 stays null, so code that starts counting rows at 0 fails instead of reading unused
        // cells.
        table.assign(static_cast<size_t>(r + 1), nullptr);
        for (int i = 1; i <= r; ++i) table[static_cast<size_t>(i)] = cells.data() + i * (c + 1);
    }
    // The pointer is valid only as long as the grid object lives.
    double** rowsOf() { return table.data(); }
};

// Link numbers in the order of the list, which is by falling cell count and not by number.
std::vector<int> LinkOrder(const std::vector<std::unique_ptr<RiverLink>>& links)
{
    std::vector<int> order;
    for (const auto& link : links) order.push_back(link->LinkNumber());
    return order;
}

bool Has(const std::vector<settingstest::LogEntry>& entries, const settingstest::LogEntry& entry)
{
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

}  // namespace

TEST(RiverLinks, CellsAndLinks)
{
    struct Case {
        const char* name;
        std::vector<double> zone, links, elevation;  // one row of four cells
        bool withLinks;
        int64_t regular;
        std::vector<int> order;              // link numbers in list order
        std::vector<std::vector<double>> cellElevations;  // per link, in cell order
    };
    // The link number is the grid value without its fraction: 2.7 belongs to link 2 and 0.5 to
    // link 0. A value of exactly 0 or below marks a regular cell, so 0.5 still makes a river cell.
    // Cells outside the domain count neither as regular nor as river cells, whatever their link
    // value. Within a link the cells run from the highest to the lowest.
    const Case cases[] = {
        {"no river_links grid", {1, 1, 1, 1}, {}, {400, 401, 402, 403}, false, 4, {}, {}},
        {"values 2.7, 0, -9999, 3", {1, 1, 1, 1}, {2.7, 0, -9999, 3}, {400, 401, 402, 403}, true, 2, {2, 3},
         {{400}, {403}}},
        {"0.5 is a cell of link 0", {1, 1, 1, 1}, {0.5, 0, 0, 0}, {400, 401, 402, 403}, true, 3, {0}, {{400}}},
        {"link 5 at 410, 405, 412", {1, 1, 1, -9999}, {5, 5, 5, 0}, {410, 405, 412, 0}, true, 0, {5},
         {{412, 410, 405}}},
        {"a river cell outside the domain", {1, -9999, 1, 1}, {0, 4, 0, 0}, {400, 401, 402, 403}, true, 3, {}, {}},
        {"equal elevations keep scan order", {1, 1, 1, 1}, {6, 6, 6, 0}, {400, 400, 401, 0}, true, 1, {6},
         {{401, 400, 400}}},
    };
    for (const Case& c : cases) {
        SmallGrid zone(1, 4, c.zone);
        SmallGrid elevation(1, 4, c.elevation);
        // The zeros only fill the object when a case has no links grid; the call below then gets a
        // null pointer, which makes every domain cell a regular one.
        SmallGrid links(1, 4, c.withLinks ? c.links : std::vector<double>(4, 0.0));
        // Starts at a value that no case expects, so a count that is never set is noticed even
        // where 0 is right.
        int64_t regular = -1;
        auto cells = CollectRiverCells(zone.rowsOf(), c.withLinks ? links.rowsOf() : nullptr, elevation.rowsOf(), 1,
                                       4, kNodata, regular);
        EXPECT_EQ(regular, c.regular) << c.name;
        const auto built = BuildRiverLinks(std::move(cells));
        EXPECT_EQ(LinkOrder(built), c.order) << c.name;
        // The second bound keeps the loop inside the expected lists when the number of links is
        // wrong, because a failed EXPECT does not stop the test.
        for (size_t k = 0; k < built.size() && k < c.cellElevations.size(); ++k) {
            std::vector<double> elevations;
            for (const RiverLinkCell& cell : built[k]->GetCells()) elevations.push_back(cell.elevation);
            EXPECT_EQ(elevations, c.cellElevations[k]) << c.name;
            EXPECT_EQ(built[k]->CellCount(), static_cast<int>(elevations.size())) << c.name;
            // The last cell is the lowest one of the link. A link has at least one cell, so back()
            // has something to return.
            EXPECT_EQ(built[k]->GetLastCell().elevation, elevations.back()) << c.name;
        }
    }
    // The cells of equal elevation keep their columns in scan order.
    SmallGrid zone(1, 4, {1, 1, 1, 1});
    SmallGrid elevation(1, 4, {400, 400, 401, 0});
    SmallGrid links(1, 4, {6, 6, 6, 0});
    int64_t regular = 0;
    const auto built = BuildRiverLinks(
        CollectRiverCells(zone.rowsOf(), links.rowsOf(), elevation.rowsOf(), 1, 4, kNodata, regular));
    ASSERT_EQ(built.size(), 1u);
    // Index 0 holds the cell at 401 from column 3, so the two cells at 400 follow at 1 and 2. A
    // sort that does not keep the order of equal elements could swap them.
    EXPECT_EQ(built[0]->GetCells()[1].column, 1);
    EXPECT_EQ(built[0]->GetCells()[2].column, 2);
}

TEST(RiverLinks, OrderAndDistribution)
{
    // Link 1 with 3 cells and link 2 with 7: link 2 first.
    std::vector<RiverLinkCell> cells;
    for (int k = 0; k < 3; ++k) cells.push_back({1, k + 1, 1, 0, 0, 400.0 - k, 0});
    for (int k = 0; k < 7; ++k) cells.push_back({2, k + 1, 2, 0, 0, 300.0 - k, 0});
    // The cells are not moved in, since the first three are used again below for the single link.
    const auto links = BuildRiverLinks(cells);
    EXPECT_EQ(LinkOrder(links), (std::vector<int>{2, 1}));

    struct Case {
        const char* name;
        int64_t domainCells;
        int64_t budget;
        size_t taken;
    };
    // Each link taken reduces the budget by its cells: 20 - 7 - 3 = 10. With 10 domain cells, 10 -
    // 7 = 3 remain and link 1 would leave 0, so it is not taken. The first link is taken even if
    // it does not fit, as with 5 cells against 7, and the budget is then held at 1.
    const Case cases[] = {
        {"room for both", 20, 10, 2},
        {"only river cells: the last link is not taken", 10, 3, 1},
        {"too few cells for the first: the budget stays 1", 5, 1, 1},
    };
    for (const Case& c : cases) {
        const LinkDistribution d = DistributeLinks(links, c.domainCells);
        EXPECT_EQ(d.budget, c.budget) << c.name;
        EXPECT_EQ(d.linksTaken, c.taken) << c.name;
    }
    // A single link that is the whole domain.
    std::vector<RiverLinkCell> one(cells.begin(), cells.begin() + 3);
    // The link uses up all 3 domain cells, yet as the first one it is taken and the budget stays
    // at 1 instead of 0.
    const LinkDistribution single = DistributeLinks(BuildRiverLinks(one), 3);
    EXPECT_EQ(single.budget, 1);
    EXPECT_EQ(single.linksTaken, 1u);
    // Without links the whole domain remains as the budget.
    EXPECT_TRUE(DistributeLinks({}, 7).linksTaken == 0 && DistributeLinks({}, 7).budget == 7);
}

TEST(ProcessRegions, HelperRows)
{
    const double n = kNodata;
    struct Case {
        const char* name;
        std::vector<double> regions;  // columns 1..ncols
        std::vector<double> helper;   // columns 0..ncols
    };
    // Entry 0 is the length of the nodata run at the start of the row, 0 if the row starts in the
    // domain. After it come pairs of value and length for the further runs: 2, then 0 for 3 cells,
    // then nodata for 1 cell. Unused entries are 0. The last case would need 1 + 4 * 2 = 9
    // entries, but a row of 5 columns has 6.
    const Case cases[] = {
        {"nodata, nodata, 0, 0, 0, nodata", {n, n, 0, 0, 0, n}, {2, 0, 3, n, 1, 0, 0}},
        {"the whole row in the domain", {0, 0, 0, 0}, {0, 0, 4, 0, 0}},
        {"a row without domain cells", {n, n, n}, {3, 0, 0, 0}},
        // Runs that do not fit into the row are dropped.
        {"more runs than room", {n, 0, n, 0, n}, {1, 0, 1, n, 1, 0}},
    };
    for (const Case& c : cases) {
        const int ncols = static_cast<int>(c.regions.size());
        // Column 0 of a grid row is unused, so the cells of the case are put behind one filler
        // value.
        std::vector<double> regions{0.0};
        regions.insert(regions.end(), c.regions.begin(), c.regions.end());
        std::vector<double> helper(static_cast<size_t>(ncols) + 1, 0.0);
        FillHelperRow(regions.data(), helper.data(), ncols, n);
        EXPECT_EQ(helper, c.helper) << c.name;
    }
}

TEST(ProcessRegions, OnTheBasin)
{
    BasinRun run;
    ControlText control;
    control.standardGrids = "1\nriver_links.asc river_links 0\n";
    ASSERT_EQ(run.Run(control.Text()), 0);
    defaultini& s = *run.settings;
    GridTable& t = run.table;
    // The river_links grid takes one table entry more than a run without it, so the three grids
    // start at 4 here and at 3 in the test of free entries below.
    EXPECT_EQ(t[4].gridName, std::optional<std::string>("MPIRegions"));
    EXPECT_EQ(t[5].gridName, std::optional<std::string>("MPIHelper"));
    EXPECT_EQ(t[6].gridName, std::optional<std::string>("MPIHalo"));
    for (int index = 4; index <= 6; ++index) {
        EXPECT_EQ(t[index].fileName, std::optional<std::string>("")) << index;
        EXPECT_EQ(t[index].writeMode, 0) << index;
    }
    for (int row = 1; row <= 6; ++row) {
        for (int column = 1; column <= 8; ++column) {
            // A single instance owns the whole domain, so every domain cell is in region 0 and the
            // halo grid has no cell at all.
            EXPECT_EQ(t[4].data[row][column], InDomain(row, column) ? 0.0 : kNodata) << row << "," << column;
            EXPECT_EQ(t[6].data[row][column], kNodata) << row << "," << column;
        }
    }
    // Row 4: nodata, 0, 0, nodata, 0, 0, 0, nodata.
    const std::vector<double> helperRow(t[5].data[4], t[5].data[4] + 9);
    // Read as a leading nodata run of 1, then 2 cells of region 0, 1 nodata, 3 cells of region 0
    // and 1 nodata: 8 columns in exactly the 9 entries available.
    EXPECT_EQ(helperRow, (std::vector<double>{1, 0, 2, kNodata, 1, 0, 3, kNodata, 1}));

    const ProcessRegionSetUp& p = s.GetProcessRegions();
    // The 17 regular and 6 river cells together, all counted for instance 0.
    EXPECT_EQ(p.cellCounts, (std::vector<int64_t>{23, 0}));
    const RiverLinkLists& lists = s.GetRiverLinkLists();
    // Link 2 has 4 cells and link 1 has 2, so link 2 comes first. The size is asserted because the
    // references below index the list.
    ASSERT_EQ(lists.RiverLinkList.size(), 2u);
    const RiverLink& link2 = *lists.RiverLinkList[0];
    const RiverLink& link1 = *lists.RiverLinkList[1];
    EXPECT_EQ(link2.LinkNumber(), 2);
    EXPECT_EQ(link2.CellCount(), 4);
    EXPECT_EQ(link1.LinkNumber(), 1);
    // Link 1 from its highest cell: (3, 3) at 503, then (3, 2) at 502.
    const auto& cells1 = const_cast<RiverLink&>(link1).GetCells();
    ASSERT_EQ(cells1.size(), 2u);
    EXPECT_EQ(cells1[0].column, 3);
    EXPECT_EQ(cells1[0].position, 0);
    EXPECT_EQ(cells1[1].column, 2);
    EXPECT_EQ(cells1[1].position, 1);
    EXPECT_EQ(cells1[1].elevation, 502.0);
    // Equal elevations in column 6: rows in scan order.
    const auto& cells2 = const_cast<RiverLink&>(link2).GetCells();
    for (size_t k = 0; k < cells2.size(); ++k) EXPECT_EQ(cells2[k].row, static_cast<int>(k) + 2);
    ASSERT_EQ(lists.LinkCellsByLinkProcess.size(), 1u);
    ASSERT_EQ(lists.LinkCellsByRegion.size(), 1u);
    EXPECT_EQ(lists.LinkCellsByLinkProcess[0].size(), 6u);
    EXPECT_EQ(lists.LinkCellsByRegion[0].size(), 6u);
    // The lists hold pointers to the cells stored in the links, not copies, so the cell vectors of
    // the links must not be reallocated while the lists are in use. The 4 cells of link 2 come
    // first, which puts the first cell of link 1 at index 4.
    EXPECT_EQ(lists.LinkCellsByRegion[0][0], &cells2[0]);
    EXPECT_EQ(lists.LinkCellsByRegion[0][4], &cells1[0]);

    const ModelSettings m = s.GetModelSettings();
    EXPECT_EQ(m.firstRow, 1);
    EXPECT_EQ(m.lastRow, 6);
    ASSERT_NE(m.processRegions.processCellCounts, nullptr);
    EXPECT_EQ(m.processRegions.processCellCounts[0], 23);
    EXPECT_TRUE(m.processRegions.firstList->empty());
    EXPECT_TRUE(m.processRegions.secondList->empty());

    const auto entries = run.Entries();
    // The texts must match as a whole, including the leading blanks and the line end between the
    // two counts.
    for (const char* text : {"MPI regular cells: 17\nMPI river cells: 6", "MPI num cells: 17 for instance: 0",
                             " + link cells: 4 for river link 2", " + link cells: 2 for river link 1",
                             "        total: 23 for instance 0"}) {
        EXPECT_TRUE(Has(entries, Expected(4, text))) << text;
    }
}

TEST(ProcessRegions, WithoutRiverLinks)
{
    BasinRun run;
    ASSERT_EQ(run.Run(ControlText{}.Text()), 0);
    const RiverLinkLists& lists = run.settings->GetRiverLinkLists();
    EXPECT_TRUE(lists.RiverLinkList.empty());
    EXPECT_TRUE(lists.LinkCellsByLinkProcess.empty());
    // The list by region keeps one empty entry for the only region, whereas the list by link
    // process has no entry at all, so only the former can be indexed with 0.
    ASSERT_EQ(lists.LinkCellsByRegion.size(), 1u);
    EXPECT_TRUE(lists.LinkCellsByRegion[0].empty());
    const auto entries = run.Entries();
    EXPECT_TRUE(Has(entries, Expected(4, "MPI regular cells: 23\nMPI river cells: 0")));
    EXPECT_TRUE(Has(entries, Expected(4, "MPI num cells: 23 for instance: 0")));
    // The total is logged only when links add cells to the regular ones.
    EXPECT_TRUE(std::none_of(entries.begin(), entries.end(), [](const settingstest::LogEntry& e) {
        return e.description.find("total:") != std::string::npos;
    }));
}

TEST(ProcessRegions, TheThreeEntriesMustBeFree)
{
    struct Case {
        const char* name;
        int firstTaken;  // entries firstTaken..lastTaken get a file name before state 6
        int lastTaken;
        int code;
        std::string entry;
    };
    // The three grids need consecutive entries: with 5 taken, the free entries 3 and 4 do not help
    // and no later place is tried. Index 999 is the last usable one. With 3 to 997 taken, two
    // grids fit at 998 and 999 and the third would need 1000, which gives a different text.
    const Case cases[] = {
        {"no free entry", 3, 999, err::kNoFreeGrid,
         "when trying to create MPI-Regions: no free grid found in memory (at position 1000)"},
        {"the entry for MPIHalo is taken", 5, 5, err::kNoFreeGrid,
         "when trying to create MPI-Regions: no free grid found in memory (at position 5)"},
        {"MPIHalo would be entry 1000", 3, 997, err::kNoFreeGrid, "no free grid in memory,(max. 1000)!"},
    };
    for (const Case& c : cases) {
        BasinRun run;
        // The run stops before state 6, so that the table can be filled first; the InitStep call
        // below then performs that state and has to fail.
        ASSERT_EQ(run.Run(ControlText{}.Text(), 6), 0) << c.name;
        for (int index = c.firstTaken; index <= c.lastTaken; ++index) run.table[index].fileName = "taken.asc";
        EXPECT_EQ(settingstest::ErrorCodeOf([&] { run.settings->InitStep(run.done); }), c.code) << c.name;
        EXPECT_TRUE(Has(run.Entries(), Expected(0, c.entry))) << c.name;
    }
}

}  // namespace process_regions_test
