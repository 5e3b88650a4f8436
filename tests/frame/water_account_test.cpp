#include "frame/water_account.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <vector>

#include "frame/parallel.h"

namespace water_account_test {

namespace {

// A 4x3 grid (rows 1..3, columns 1..4) of cells of 10 m (0.1 m3 per mm):
// subbasin 1 in columns 1-2, subbasin 2 in columns 3-4, and in row 2 column
// 4 a cell of the domain without a subbasin; row 3 column 1 lies outside.
WaterCells FourByThree()
{
    WaterCells cells;
    cells.Resize(3, 4, 2);
    cells.zoneCodes = {0, 7, 9};
    for (int row = 1; row <= 3; ++row) {
        for (int column = 1; column <= 4; ++column) {
            const std::size_t i = cells.Index(row, column);
            cells.zone[i] = column <= 2 ? 1 : 2;
            cells.m3PerMm[i] = 0.1;
        }
    }
    cells.zone[cells.Index(2, 4)] = 0;
    cells.zone[cells.Index(3, 1)] = -1;
    for (std::size_t i = 0; i < cells.zone.size(); ++i) {
        if (cells.zone[i] >= 0) cells.zoneArea[static_cast<std::size_t>(cells.zone[i])] += 100.0;
    }
    return cells;
}

}  // namespace

TEST(WaterBook, BooksEachCellInItsSubbasinAndCellsOutsideNowhere)
{
    const WaterCells cells = FourByThree();
    WaterBook book("snow", cells);
    book.Add(WaterFlow::kEntered, 1, 1, 10.0);
    book.Add(WaterFlow::kEntered, 1, 3, 20.0);
    book.Add(WaterFlow::kEntered, 2, 4, 5.0);   // the basin, no subbasin
    book.Add(WaterFlow::kEntered, 3, 1, 99.0);  // outside
    book.AddCellM3(WaterFlow::kLeft, 2, 2, 2, 0.5);
    book.AddZoneM3(WaterFlow::kEvaporated, 2, 0.25);
    std::vector<WaterFlows> flows;
    std::vector<double> held;
    book.Take(flows, held);
    ASSERT_EQ(flows.size(), 3u);
    EXPECT_DOUBLE_EQ(flows[0][WaterFlow::kEntered], 0.5);
    EXPECT_DOUBLE_EQ(flows[1][WaterFlow::kEntered], 1.0);
    EXPECT_DOUBLE_EQ(flows[2][WaterFlow::kEntered], 2.0);
    EXPECT_DOUBLE_EQ(flows[1][WaterFlow::kLeft], 0.5);
    EXPECT_DOUBLE_EQ(flows[2][WaterFlow::kEvaporated], 0.25);
    EXPECT_DOUBLE_EQ(flows[1].Net(), 0.5);
    // Taken flows start anew.
    book.Take(flows, held);
    EXPECT_DOUBLE_EQ(flows[1][WaterFlow::kEntered], 0.0);
}

// A loop of row r may book the cells of rows r - 1 and r + 1 (a slide into
// a neighbour): the records of its own row keep them.
TEST(WaterBook, ARowBooksItsNeighbourRowsCellsInItsOwnRecords)
{
    const WaterCells cells = FourByThree();
    WaterBook book("snow", cells);
    book.AddAt(WaterFlow::kToSubbasins, 2, 2, 2, 1.0);
    book.AddAt(WaterFlow::kFromSubbasins, 2, 3, 3, 1.0);
    book.AddAt(WaterFlow::kFromSubbasins, 2, 1, 4, 2.0);
    book.HoldAt(1, 2, 4, 3.0);
    std::vector<WaterFlows> flows;
    std::vector<double> held;
    book.Take(flows, held);
    EXPECT_DOUBLE_EQ(flows[1][WaterFlow::kToSubbasins], 0.1);
    EXPECT_DOUBLE_EQ(flows[2][WaterFlow::kFromSubbasins], 0.3);
    EXPECT_DOUBLE_EQ(held[0], 0.3);
}

// Held is cleared only by ClearHeld, flows by every Take.
TEST(WaterBook, HeldStaysUntilClearedAndAddsPerSubbasin)
{
    const WaterCells cells = FourByThree();
    WaterBook book("soil", cells);
    for (int row = 1; row <= 3; ++row) {
        for (int column = 1; column <= 4; ++column) book.Hold(row, column, 100.0);
    }
    book.HoldZoneM3(1, 1.0);
    std::vector<WaterFlows> flows;
    std::vector<double> held;
    book.Take(flows, held);
    EXPECT_DOUBLE_EQ(held[0], 10.0);
    EXPECT_DOUBLE_EQ(held[1], 51.0);
    EXPECT_DOUBLE_EQ(held[2], 50.0);
    book.Take(flows, held);
    EXPECT_DOUBLE_EQ(held[1], 51.0);
    book.ClearHeld();
    book.Take(flows, held);
    EXPECT_DOUBLE_EQ(held[1], 0.0);
}

// A store held over a share of the cell that changes apart from the flows
// (a dynamic glacier's yearly update): with TrackShares a grown share books
// what it adds as entered, a shrunk one what it takes as left; the first
// hold of a cell, an unchanged share and an untracked book book nothing.
TEST(WaterBook, ChangedSharesBookWhatTheyMakeOrBury)
{
    const WaterCells cells = FourByThree();
    WaterBook tracked("soil", cells);
    WaterBook untracked("soil", cells);
    tracked.TrackShares();
    EXPECT_TRUE(tracked.TracksShares());
    EXPECT_FALSE(untracked.TracksShares());
    std::vector<WaterFlows> flows;
    std::vector<double> held;
    const auto hold = [&](double share11, double share13) {
        for (WaterBook* book : {&tracked, &untracked}) {
            book->HoldShare(1, 1, 1, share11, 200.0);
            book->HoldShare(1, 1, 3, share13, 50.0);
        }
        tracked.Take(flows, held);
    };
    hold(0.5, 1.0);
    EXPECT_DOUBLE_EQ(flows[1][WaterFlow::kEntered] + flows[1][WaterFlow::kLeft], 0.0);
    hold(0.5, 1.0);
    EXPECT_DOUBLE_EQ(flows[1][WaterFlow::kEntered] + flows[2][WaterFlow::kEntered], 0.0);
    // Open share 0.5 to 0.6 of 200 mm: 20 mm (2 m3) freed; the whole cell
    // of 50 mm buried to 0.2: 40 mm (4 m3) gone.
    hold(0.6, 0.2);
    EXPECT_DOUBLE_EQ(flows[1][WaterFlow::kEntered], 2.0);
    EXPECT_DOUBLE_EQ(flows[1][WaterFlow::kLeft], 0.0);
    EXPECT_DOUBLE_EQ(flows[2][WaterFlow::kLeft], 4.0);
    EXPECT_DOUBLE_EQ(flows[2][WaterFlow::kEntered], 0.0);
    untracked.Take(flows, held);
    EXPECT_DOUBLE_EQ(flows[1][WaterFlow::kEntered] + flows[2][WaterFlow::kLeft], 0.0);

    // A share the part moved with its water (a new glacier at the update)
    // books nothing; a change beyond it books as before. A cell never held
    // stays unheld.
    tracked.ShareMovedWithItsWater(1, 1, 0.85);
    tracked.ShareMovedWithItsWater(2, 2, 0.25);
    hold(0.85, 0.2);
    EXPECT_DOUBLE_EQ(flows[1][WaterFlow::kEntered] + flows[1][WaterFlow::kLeft], 0.0);
    tracked.ShareMovedWithItsWater(1, 1, 0.7);
    hold(0.8, 0.2);
    EXPECT_DOUBLE_EQ(flows[1][WaterFlow::kEntered], 2.0);
    tracked.HoldShare(2, 2, 2, 0.5, 100.0);
    tracked.Take(flows, held);
    for (const WaterFlows& f : flows) EXPECT_DOUBLE_EQ(f[WaterFlow::kEntered] + f[WaterFlow::kLeft], 0.0);
}

// The sums do not depend on the thread count: a large grid booked through
// the cell loop on 1 and 4 threads gives the same bits.
TEST(WaterBook, SumsAreTheSameForAnyThreadCount)
{
    WaterCells cells;
    const int rows = 200;
    const int columns = 150;
    cells.Resize(rows, columns, 3);
    cells.zoneCodes = {0, 1, 2, 3};
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= columns; ++column) {
            const std::size_t i = cells.Index(row, column);
            cells.zone[i] = 1 + (row * 7 + column * 3) % 3;
            cells.m3PerMm[i] = 0.1 + 1e-3 * column;
        }
    }
    auto sums = [&](int threads) {
        WaterBook book("soil", cells);
        const int before = omp_get_max_threads();
        omp_set_num_threads(threads);
        ParallelRows(1, rows, LoopWork{static_cast<long long>(rows) * columns}, [&](int row) {
            for (int column = 1; column <= columns; ++column) {
                book.Add(WaterFlow::kReceived, row, column, 1.0 / (row + column));
                if (row < rows) book.AddAt(WaterFlow::kFromSubbasins, row, row + 1, column, 0.1 * column);
                book.Hold(row, column, 300.0 + row);
            }
        });
        omp_set_num_threads(before);
        std::vector<WaterFlows> flows;
        std::vector<double> held;
        book.Take(flows, held);
        return std::make_pair(flows, held);
    };
    const auto one = sums(1);
    const auto four = sums(4);
    for (std::size_t zone = 0; zone < one.first.size(); ++zone) {
        EXPECT_EQ(one.first[zone].m3, four.first[zone].m3) << zone;
        EXPECT_EQ(one.second[zone], four.second[zone]) << zone;
    }
}

TEST(WaterAccount, FindsItsPartsByName)
{
    WaterAccount account(FourByThree(), {waterpart::kSnow, waterpart::kSoil});
    ASSERT_NE(account.Find(waterpart::kSnow), nullptr);
    EXPECT_EQ(account.Find(waterpart::kSnow)->Name(), "snow");
    EXPECT_EQ(account.Find(waterpart::kGroundwater), nullptr);
    EXPECT_EQ(account.Cells().ZoneOfCode(9), 2);
    EXPECT_EQ(account.Cells().ZoneOfCode(8), -1);
}

}  // namespace water_account_test
