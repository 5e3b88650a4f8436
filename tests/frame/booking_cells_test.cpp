#include "frame/booking_cells.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "frame/diag_stream.h"
#include "frame/parallel.h"
#include "frame/zonal_statistic.h"
#include "tests/support/test_support.h"

namespace booking_cells_test {

namespace {

using Booked = std::tuple<int, int, int>;  // row, column, zone

std::vector<Booked> Listed(const BookingCells& cells)
{
    std::vector<Booked> listed;
    cells.ForEach([&](int row, int column, int zone) { listed.emplace_back(row, column, zone); });
    return listed;
}

// A 4 x 3 grid: row 1 every column, row 2 columns 2-3, row 3 no domain
// cells, row 4 columns 1-4 with a cell left out. Zone = row + column, -1
// leaves a cell out; the list is the same in row order for any thread count
// and for a second step whose cells differ.
TEST(BookingCells, CollectsTheBookedCellsInRowOrderForAnyThreadCount)
{
    const std::array<RowExtent, 5> extents{RowExtent{1, 0}, RowExtent{1, 4}, RowExtent{2, 3}, RowExtent{1, 0},
                                           RowExtent{1, 4}};
    const int saved = omp_get_max_threads();
    const ScopedParallelWorkThreshold everyLoop(0);
    for (const int threads : {1, 2, 4}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        omp_set_num_threads(threads);
        BookingCells cells;
        cells.Collect(1, 4, extents.data(), [](int row, int column) {
            if (row == 4 && column == 2) return -1;
            if (row == 3) ADD_FAILURE() << "a row without domain cells is visited";
            return row + column;
        });
        const std::vector<Booked> first{{1, 1, 2}, {1, 2, 3}, {1, 3, 4}, {1, 4, 5}, {2, 2, 4},
                                        {2, 3, 5}, {4, 1, 5}, {4, 3, 7}, {4, 4, 8}};
        EXPECT_EQ(Listed(cells), first);
        EXPECT_EQ(cells.Size(), first.size());
        // The next step books zone 0 cells and leaves out those of row 1.
        cells.Collect(1, 4, extents.data(), [](int row, int column) { return row == 1 ? -1 : column % 2 * 0; });
        const std::vector<Booked> second{{2, 2, 0}, {2, 3, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}};
        EXPECT_EQ(Listed(cells), second);
    }
    omp_set_num_threads(saved);
}

TEST(BookingCells, NothingCollectedListsNothing)
{
    const std::array<RowExtent, 3> extents{RowExtent{1, 0}, RowExtent{1, 4}, RowExtent{1, 4}};
    BookingCells cells;
    EXPECT_TRUE(Listed(cells).empty());
    cells.Collect(1, 2, extents.data(), [](int, int) { return -1; });
    EXPECT_TRUE(Listed(cells).empty());
    EXPECT_EQ(cells.Size(), 0U);
}

// Two statistics of a 4 x 3 grid with three zones (a cell left out, zones
// that come back within a row, an area grid) booked in zone groups on the
// team sum to the bits of AddCell cell by cell in row order, for any thread
// count: each zone's cells keep their order whichever task books them.
TEST(BookingCells, StatisticsBookedInZoneGroupsGiveTheBitsOfAddCell)
{
    const std::array<RowExtent, 4> extents{RowExtent{1, 0}, RowExtent{1, 4}, RowExtent{1, 4}, RowExtent{1, 4}};
    const int zoneOf[4][5] = {{}, {0, 1, 1, 2, 3}, {0, 3, -1, 2, 1}, {0, 2, 2, 1, 3}};
    std::vector<std::vector<double>> areas{{}, {0.0, 0.7, 1.3, 0.4, 0.9}, {0.0, 1.1, 0.3, 2.9, 1.7},
                                           {0.0, 0.1, 0.6, 1.9, 2.3}};
    std::vector<double*> areaRows{nullptr, areas[1].data(), areas[2].data(), areas[3].data()};
    const auto value = [](int statistic, int row, int column) {
        return (statistic + 1) * (0.1 * row + 1.0 / (column + 2.0));
    };
    const auto weight = [](int row, int column) { return row == 2 ? 0.35 + 0.1 * column : 1.0; };

    testsupport::TempDir dir;
    std::ostringstream console;
    DiagStream log(dir.file("diag.xml"), 4, console);
    const auto booked = [&](bool inGroups, int threads) {
        std::array<std::vector<ZoneRecord>, 2> zones;
        std::array<std::unique_ptr<zonalstatistic>, 2> statistics;
        for (int k = 0; k < 2; ++k) {
            zones[static_cast<std::size_t>(k)].assign(4, ZoneRecord{});
            std::string path = dir.file("stat" + std::to_string(k) + ".txt");
            statistics[static_cast<std::size_t>(k)] = std::make_unique<zonalstatistic>(
                log, areaRows.data(), 3, 4, zones[static_cast<std::size_t>(k)].data(), 3, 2001, 3, path,
                std::optional<std::string>{}, 0, nullptr, false);
            statistics[static_cast<std::size_t>(k)]->NewRow();
        }
        if (!inGroups) {
            for (int k = 0; k < 2; ++k) {
                for (int row = 1; row <= 3; ++row) {
                    for (int column = 1; column <= 4; ++column) {
                        if (zoneOf[row][column] < 0) continue;
                        statistics[static_cast<std::size_t>(k)]->AddCell(row, column, zoneOf[row][column],
                                                                         value(k, row, column), weight(row, column));
                    }
                }
            }
            return zones;
        }
        omp_set_num_threads(threads);
        BookingCells cells;
        cells.Collect(1, 3, extents.data(), [&](int row, int column) { return zoneOf[row][column]; });
        if (threads == 4) {
            EXPECT_EQ(cells.ZoneGroups(1), 3);
            EXPECT_EQ(cells.ZoneGroups(2), 2);
        }
        cells.BookStatistics(2, [&](int k, auto&& each) {
            ZoneBooking book(*statistics[static_cast<std::size_t>(k)]);
            each([&](int row, int column, int zone) {
                book.AddCell(row, column, zone, value(k, row, column), weight(row, column));
            });
        });
        return zones;
    };
    const int saved = omp_get_max_threads();
    const ScopedParallelWorkThreshold everyLoop(0);
    const auto plain = booked(false, 1);
    EXPECT_GT(plain[1][3].weightedValueSum, 0.0);
    for (const int threads : {1, 2, 4}) {
        const auto grouped = booked(true, threads);
        for (std::size_t k = 0; k < 2; ++k) {
            for (std::size_t z = 0; z < 4; ++z) {
                SCOPED_TRACE("threads " + std::to_string(threads) + " statistic " + std::to_string(k) + " zone " +
                             std::to_string(z));
                EXPECT_EQ(std::memcmp(&plain[k][z], &grouped[k][z], sizeof(ZoneRecord)), 0);
            }
        }
    }
    omp_set_num_threads(saved);
}

}  // namespace

}  // namespace booking_cells_test
