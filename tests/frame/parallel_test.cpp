/*
 * Exercises the row and cell loops, parallel and serial, by letting each loop body record what it
 * was called with and comparing the record afterwards. The fixture fixes the OpenMP team at 4
 * threads, and a loop's work, set against kParallelWorkThreshold, decides whether its body runs on
 * that team or on the calling thread. Bodies that throw show that the error reaches the caller as
 * a ModelError once the loop has ended. Rows and columns count from 1, so entry 0 of the tables is
 * a filler.
 */
#include "frame/parallel.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <numeric>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace parallel_test {

namespace {

// The thread count set here would outlast the test, so the count found in SetUp is put back in
// TearDown. Tests that expect a team of exactly 4, or more than one thread, rely on this setting
// and not on the machine's default.
class ParallelRowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedThreads_ = omp_get_max_threads();
        omp_set_num_threads(4);
    }
    void TearDown() override { omp_set_num_threads(savedThreads_); }

private:
    int savedThreads_ = 1;
};

// A work that puts a loop on the team, and one that keeps it on the
// calling thread.
const LoopWork kOnTheTeam{kParallelWorkThreshold};
const LoopWork kOnTheCallingThread{kParallelWorkThreshold - 1};

TEST_F(ParallelRowsTest, ErrorInsideTheLoopReachesTheCallerAfterIt)
{
    // Rows 10 and 500 throw the same code, so the result is 42 whichever of them is met first on
    // the team. On the calling thread the rows run as 1, 2, ..., 10 and stop, and as a row is
    // counted before it throws, the count is exactly 10. On the team it depends on scheduling, so
    // only a lower bound is checked.
    for (const LoopWork work : {kOnTheTeam, kOnTheCallingThread}) {
        SCOPED_TRACE(work.units);
        std::atomic<int> rowsRun{0};
        int caught = 0;
        bool returnedNormally = false;
        try {
            ParallelRows(1, 1000, work, [&](int row) {
                rowsRun.fetch_add(1, std::memory_order_relaxed);
                if (row == 10 || row == 500) {
                    throw ModelError{42};
                }
            });
            returnedNormally = true;
        } catch (const ModelError& error) {
            caught = error.code;
        }
        EXPECT_FALSE(returnedNormally);
        EXPECT_EQ(caught, 42);
        EXPECT_GE(rowsRun.load(), 1);
        if (work.units < kParallelWorkThreshold) {
            EXPECT_EQ(rowsRun.load(), 10) << "on the calling thread no row after the failing one";
        }
    }
}

TEST_F(ParallelRowsTest, EveryRowOnceWithoutError)
{
    std::vector<int> visits(21, 0);
    ParallelRows(3, 20, kOnTheTeam, [&](int row) { ++visits[row]; });
    for (int row = 0; row < 21; ++row) {
        EXPECT_EQ(visits[row], row >= 3 ? 1 : 0) << "row " << row;
    }
    // A last row below the first is an empty range, not an error.
    bool called = false;
    ParallelRows(5, 4, kOnTheTeam, [&](int) { called = true; });
    EXPECT_FALSE(called);
}

TEST_F(ParallelRowsTest, ForeignExceptionsBecomeCodes)
{
    struct Case {
        const char* name;
        void (*thrower)();
        int expected;
    };
    // An exception that is not a ModelError still has to leave the loop as one: running out of
    // memory has its own code, the rest share kForeignException. A ModelError with code 0 is
    // replaced as well; passed on unchanged it would leave caught at its starting value and look
    // like a loop without an error.
    const Case cases[] = {
        {"bad_alloc", [] { throw std::bad_alloc(); }, err::kMemoryExhausted},
        {"runtime_error", [] { throw std::runtime_error("x"); }, err::kForeignException},
        {"int", [] { throw 7; }, err::kForeignException},
        {"code 0", [] { throw ModelError{0}; }, err::kForeignException},
    };
    for (const Case& c : cases) {
        int caught = 0;
        try {
            ParallelRows(1, 50, kOnTheTeam, [&](int row) {
                if (row == 17) {
                    c.thrower();
                }
            });
        } catch (const ModelError& error) {
            caught = error.code;
        }
        EXPECT_EQ(caught, c.expected) << c.name;
    }
}

TEST_F(ParallelRowsTest, FatalInsideTheLoopLogsItsEntryWhole)
{
    testsupport::TempDir dir;
    std::ostringstream console;
    int caught = 0;
    {
        DiagStream log(dir.file("diag.xml"), 4, console);
        try {
            ParallelRows(1, 100, kOnTheTeam, [&](int row) {
                if (row == 60) {
                    fatal(log, 42, "bad cell in row ", row);
                }
            });
        } catch (const ModelError& error) {
            caught = error.code;
        }
        log.Close();
    }
    EXPECT_EQ(caught, 42);
    EXPECT_NE(console.str().find("bad cell in row 60"), std::string::npos);
    EXPECT_NE(testsupport::ReadFile(dir.file("diag.xml")).find("bad cell in row 60"), std::string::npos);
}

// A 4 x 3 grid (4 rows, 3 columns): row 2 has no domain cell, row 3 only
// columns 2..3 of which column 3 is a nodata zone.
TEST_F(ParallelRowsTest, DomainCellsFollowTheRowExtentsAndSkipNodataZones)
{
    constexpr double nodata = -9999.0;
    // extents[row] holds the first and last domain column of a row. A last below the first, as in
    // {0, -1}, marks a row without domain cells.
    std::vector<RowExtent> extents(5);
    extents[1] = {1, 3};
    extents[2] = {0, -1};
    extents[3] = {2, 3};
    extents[4] = {1, 2};
    std::vector<std::vector<double>> zoneRows = {
        {}, {0, 1, 1, 2}, {0, nodata, nodata, nodata}, {0, nodata, 2, nodata}, {0, 1, 2, nodata}};
    // The loops take a table of row pointers, indexed like the extents. The pointers go into
    // zoneRows, which therefore must not be resized while zoneGrid is in use.
    std::vector<double*> zoneGrid;
    for (auto& row : zoneRows) {
        zoneGrid.push_back(row.data());
    }

    std::vector<std::vector<int>> visits(5, std::vector<int>(4, 0));
    // Extent and zone both have to admit a cell. Row 3 has the extent 2..3 and loses column 3 to
    // its nodata zone, which leaves column 2; row 4 already ends at column 2 by its extent.
    ParallelDomainCells(1, 4, extents.data(), zoneGrid.data(), nodata,
                        [&](int row, int column) { ++visits[row][column]; });
    const std::vector<std::vector<int>> expected = {
        {0, 0, 0, 0}, {0, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 1, 0}};
    EXPECT_EQ(visits, expected);

    // The row form hands over the extent as it is and takes no zones: row 3 counts 3 - 2 + 1 = 2
    // columns although column 3 is nodata.
    std::vector<int> rowsSeen(5, 0);
    ParallelRowExtents(1, 4, extents.data(), [&](int row, int first, int last) {
        rowsSeen[row] = last - first + 1;
    });
    EXPECT_EQ(rowsSeen, (std::vector<int>{0, 3, 0, 2, 2}));

    int caught = 0;
    try {
        // Cell (3, 3) lies inside the extent but in a nodata zone, so it is reached only when no
        // zones are tested. Throwing from exactly that cell turns the visit into a code that can
        // be checked.
        ParallelDomainCells(1, 4, extents.data(), nullptr, nodata, [&](int row, int column) {
            if (row == 3 && column == 3) {
                throw ModelError{42};
            }
        });
    } catch (const ModelError& error) {
        caught = error.code;
    }
    EXPECT_EQ(caught, 42) << "without a zone grid every domain cell is visited";
}

// The serial siblings visit what the parallel forms visit (the 4 x 3 grid
// above), in row order with columns ascending, and stop at the first error.
TEST_F(ParallelRowsTest, SerialFormsVisitTheSameCellsInOrder)
{
    constexpr double nodata = -9999.0;
    std::vector<RowExtent> extents = {{0, -1}, {1, 3}, {0, -1}, {2, 3}, {1, 2}};
    std::vector<std::vector<double>> zoneRows = {
        {}, {0, 1, 1, 2}, {0, nodata, nodata, nodata}, {0, nodata, 2, nodata}, {0, 1, 2, nodata}};
    std::vector<double*> zoneGrid;
    for (auto& row : zoneRows) {
        zoneGrid.push_back(row.data());
    }

    std::vector<std::pair<int, int>> cells;
    ForDomainCells(1, 4, extents.data(), zoneGrid.data(), nodata,
                   [&](int row, int column) { cells.emplace_back(row, column); });
    EXPECT_EQ(cells, (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {1, 3}, {3, 2}, {4, 1}, {4, 2}}));

    cells.clear();
    // Three cells in row 1, none in row 2 and two each in rows 3 and 4 make 7; the zone grid had
    // taken away only cell (3, 3).
    ForDomainCells(1, 4, extents.data(), nullptr, nodata, [&](int row, int column) { cells.emplace_back(row, column); });
    EXPECT_EQ(cells.size(), 7u) << "without a zone grid every domain cell";

    std::vector<std::vector<int>> parallelVisits(5, std::vector<int>(4, 0));
    std::vector<std::vector<int>> serialVisits(5, std::vector<int>(4, 0));
    ParallelDomainCells(1, 4, extents.data(), zoneGrid.data(), nodata,
                        [&](int row, int column) { ++parallelVisits[row][column]; });
    ForDomainCells(1, 4, extents.data(), zoneGrid.data(), nodata,
                   [&](int row, int column) { ++serialVisits[row][column]; });
    EXPECT_EQ(serialVisits, parallelVisits);

    std::vector<std::array<int, 3>> rows;
    ForRowExtents(1, 4, extents.data(), [&](int row, int first, int last) { rows.push_back({row, first, last}); });
    EXPECT_EQ(rows, (std::vector<std::array<int, 3>>{{1, 1, 3}, {3, 2, 3}, {4, 1, 2}}));

    std::vector<int> order;
    ForRows(3, 6, [&](int row) { order.push_back(row); });
    EXPECT_EQ(order, (std::vector<int>{3, 4, 5, 6}));
    ForRows(5, 4, [&](int row) { order.push_back(row); });
    EXPECT_EQ(order.size(), 4u);

    order.clear();
    int caught = 0;
    try {
        ForRows(1, 10, [&](int row) {
            order.push_back(row);
            if (row == 4) {
                throw ModelError{42};
            }
        });
    } catch (const ModelError& error) {
        caught = error.code;
    }
    EXPECT_EQ(caught, 42);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4})) << "no row after the failing one";
}

// `total` cells spread over the rows 1..64, at least one a row.
std::vector<RowExtent> ExtentsOfCells(std::int64_t total)
{
    constexpr int kRows = 64;
    std::vector<RowExtent> extents(kRows + 1, RowExtent{0, -1});
    for (int row = 1; row <= kRows; ++row) {
        // The remainder goes to the first rows, one cell each, so the sum is exactly total. For
        // 130 cells, 130 / 64 is 2 with 2 left over: rows 1 and 2 get 3 cells, the other 62 get 2,
        // and 6 + 124 is 130. A total under 64 would leave the last rows without a cell.
        const std::int64_t cells = total / kRows + (row <= total % kRows ? 1 : 0);
        extents[static_cast<size_t>(row)] = {1, static_cast<int32_t>(cells)};
    }
    return extents;
}

// Below the work threshold a loop runs on the calling thread (thread 0, no
// team), its rows in order; at the threshold on the team of 4 threads. Each
// form, 64 rows, with a work one below and at the threshold: the given work,
// the cells of the extents, their cells times layers (the column solver).
// Rows of the first colour (firstRow, firstRow + 2, ...) all finish before a
// row of the second starts, on the team as on the calling thread; rows
// without domain cells are passed over; an error leaves after the loop.
TEST_F(ParallelRowsTest, TwoColoursOneAfterTheOther)
{
    // Rows 1 to 11 have four cells each, except row 5, which has none. Starting the loops at row 2
    // makes the even rows the first colour, so the colour follows from firstRow and not from a row
    // being odd.
    std::vector<RowExtent> extents(12, RowExtent{1, 4});
    extents[0] = RowExtent{};
    extents[5] = RowExtent{0, -1};
    for (const LoopWork work : {kOnTheTeam, kOnTheCallingThread}) {
        // The shared clock gives each visited row the next number, so the numbers tell the order
        // across threads. A row that is passed over keeps -1.
        std::atomic<int> clock{0};
        std::vector<int> visited(12, -1);
        std::vector<int> columns(12, 0);
        ParallelRowExtentsTwoColour(2, 11, extents.data(), work, [&](int row, int first, int last) {
            visited[static_cast<size_t>(row)] = clock++;
            columns[static_cast<size_t>(row)] = last - first + 1;
        });
        int lastOfFirst = -1;
        int firstOfSecond = 1000;
        for (int row = 2; row <= 11; ++row) {
            if (row == 5) {
                EXPECT_EQ(visited[5], -1);
                continue;
            }
            ASSERT_GE(visited[static_cast<size_t>(row)], 0) << row;
            EXPECT_EQ(columns[static_cast<size_t>(row)], 4);
            if (row % 2 == 0) {
                lastOfFirst = std::max(lastOfFirst, visited[static_cast<size_t>(row)]);
            } else {
                firstOfSecond = std::min(firstOfSecond, visited[static_cast<size_t>(row)]);
            }
        }
        // Only the order between the colours is checked, as rows of one colour may run in any
        // order on the team. On the calling thread the five even rows take the numbers 0 to 4 and
        // the four odd ones 5 to 8, nine calls in all without the empty row 5.
        EXPECT_LT(lastOfFirst, firstOfSecond);
        EXPECT_EQ(clock.load(), 9);
    }

    std::vector<int> order;
    ForRowExtentsTwoColour(2, 11, extents.data(), [&](int row, int, int) { order.push_back(row); });
    EXPECT_EQ(order, (std::vector<int>{2, 4, 6, 8, 10, 3, 7, 9, 11}));

    std::atomic<int> after{0};
    EXPECT_EQ(testsupport::CodeOf([&] {
                  ParallelRowExtentsTwoColour(2, 11, extents.data(), kOnTheTeam, [&](int row, int, int) {
                      if (row == 4) throw ModelError{33};
                      if (row % 2 == 1) ++after;
                  });
              }),
              33);
    EXPECT_EQ(after.load(), 0) << "the second colour does not start after an error";
}

TEST_F(ParallelRowsTest, SmallLoopsRunOnTheCallingThreadInRowOrder)
{
    constexpr int kRows = 64;
    const std::int64_t threshold = kParallelWorkThreshold;
    // With a threshold above 64, threshold - 1 cells still give each of the 64 rows at least one,
    // and layersBelow is at least 1. Otherwise some rows would be empty and the expected visits
    // would no longer hold.
    ASSERT_GT(threshold, kRows);
    const std::vector<RowExtent> cellsBelow = ExtentsOfCells(threshold - 1);
    const std::vector<RowExtent> cellsAt = ExtentsOfCells(threshold);
    const std::vector<RowExtent> oneCellEach = ExtentsOfCells(kRows);
    // The work is 64 cells times the layers, so the largest layer count under the threshold is
    // rounded down and the smallest that reaches it is rounded up. With a threshold of 1000, for
    // instance, 999 / 64 gives 15 layers and a work of 960, and 1063 / 64 gives 16 layers and
    // 1024.
    const int layersBelow = static_cast<int>((threshold - 1) / kRows);
    const int layersAt = static_cast<int>((threshold + kRows - 1) / kRows);

    using Visit = std::function<void(int)>;
    struct Case {
        const char* form;
        bool team;
        std::function<void(const Visit&)> loop;
    };
    const auto rowsOf = [](const std::vector<RowExtent>& extents) {
        return [&extents](const Visit& visit) {
            ParallelRowExtents(1, kRows, extents.data(), [&](int row, int, int) { visit(row); });
        };
    };
    const auto cellsOf = [](const std::vector<RowExtent>& extents) {
        return [&extents](const Visit& visit) {
            ParallelDomainCells(1, kRows, extents.data(), nullptr, 0.0, [&](int row, int column) {
                // This form calls its body for each cell, so only column 1, which every row has,
                // reports the row. Without the test a row would be noted as often as it has cells.
                if (column == 1) visit(row);
            });
        };
    };
    const auto layered = [&oneCellEach](int layers) {
        return [&oneCellEach, layers](const Visit& visit) {
            // The extents hold only 64 cells in all, which alone stay under the threshold; the
            // layer count passed to ExtentWork is what lifts the work to it.
            ParallelRowExtents(1, kRows, oneCellEach.data(), ExtentWork(1, kRows, oneCellEach.data(), layers),
                               [&](int row, int, int) { visit(row); });
        };
    };
    const auto given = [](std::int64_t work) {
        return [work](const Visit& visit) { ParallelRows(1, kRows, LoopWork{work}, visit); };
    };
    const std::vector<Case> cases = {
        {"ParallelRows, work below", false, given(threshold - 1)},
        {"ParallelRows, work at", true, given(threshold)},
        {"ParallelRowExtents, cells below", false, rowsOf(cellsBelow)},
        {"ParallelRowExtents, cells at", true, rowsOf(cellsAt)},
        {"ParallelRowExtents, cells x layers below", false, layered(layersBelow)},
        {"ParallelRowExtents, cells x layers at", true, layered(layersAt)},
        {"ParallelDomainCells, cells below", false, cellsOf(cellsBelow)},
        {"ParallelDomainCells, cells at", true, cellsOf(cellsAt)},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        std::vector<int> rows;
        std::set<int> threads;
        bool anyInTeam = false;
        std::mutex lock;
        std::atomic<int> inside{0};
        std::atomic<bool> overlapped{false};
        c.loop([&](int row) {
            // On a team a row waits (5 ms at most) until a second thread is
            // inside too, so that the team's threads take rows even on a
            // busy machine.
            if (inside.fetch_add(1) > 0) overlapped = true;
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
            // Outside a team omp_in_parallel is 0 and the wait ends at once. On a team the first
            // overlap sets the flag for the rest of the case, so later rows do not wait any more.
            while (omp_in_parallel() != 0 && !overlapped && std::chrono::steady_clock::now() < until) {
            }
            inside.fetch_sub(1);
            // The vector, the set and the plain bool are shared by the team, so only one thread at
            // a time may change them.
            const std::lock_guard<std::mutex> guard(lock);
            rows.push_back(row);
            threads.insert(omp_get_thread_num());
            anyInTeam = anyInTeam || omp_in_parallel() != 0;
        });
        std::vector<int> inOrder(kRows);
        std::iota(inOrder.begin(), inOrder.end(), 1);
        if (!c.team) {
            EXPECT_EQ(rows, inOrder);
            EXPECT_EQ(threads, std::set<int>{0});
            EXPECT_FALSE(anyInTeam);
        } else {
            std::sort(rows.begin(), rows.end());
            EXPECT_EQ(rows, inOrder) << "each row once";
            EXPECT_TRUE(anyInTeam);
            EXPECT_GT(threads.size(), 1u) << "rows on more than one thread";
        }
    }
}

// A test may lower the threshold for its lifetime (tests that compare thread
// counts on small grids): then a loop of a few cells runs on the team.
TEST_F(ParallelRowsTest, ScopedThresholdPutsSmallLoopsOnTheTeam)
{
    // Returns the largest team that one of the four rows has seen. When another thread changes
    // largest in between, the exchange fails and loads the newer value into seen, so the loop ends
    // as soon as the stored value is at least this thread's team size.
    const auto teamSize = [] {
        std::atomic<int> largest{0};
        ParallelRows(1, 4, LoopWork{4}, [&](int) {
            int seen = largest.load();
            const int team = omp_get_num_threads();
            while (team > seen && !largest.compare_exchange_weak(seen, team)) {
            }
        });
        return largest.load();
    };
    EXPECT_EQ(teamSize(), 1);
    {
        // With a threshold of 0 the work of 4 reaches it, and the team has the fixture's 4
        // threads. Leaving the block destroys the object, which puts the former threshold back.
        const ScopedParallelWorkThreshold everyLoop(0);
        EXPECT_EQ(teamSize(), 4);
    }
    EXPECT_EQ(teamSize(), 1) << "the threshold is back";
}

TEST(ParallelErrors, KeepsTheFirstCode)
{
    ParallelErrors errors;
    EXPECT_FALSE(errors.Any());
    EXPECT_NO_THROW(errors.RethrowIfAny());
    // Capture runs the function and keeps the code of what it throws instead of letting the
    // exception out. 17 comes first and stays; the later 33 and the call that does not throw leave
    // it unchanged.
    errors.Capture([] { throw ModelError{17}; });
    errors.Capture([] { throw ModelError{33}; });
    errors.Capture([] {});
    EXPECT_EQ(errors.Code(), 17);
    try {
        errors.RethrowIfAny();
        FAIL() << "no throw";
    } catch (const ModelError& error) {
        EXPECT_EQ(error.code, 17);
    }
}

// The whole-grid forms on a 4 x 3 grid whose mask leaves out the cells of
// zone nodata: the fills touch columns 1..ncols of rows 1..nrows and the
// asked levels only, the masked loop goes through the masked cells in row
// order and stops at the first error.
TEST(WholeGridLoops, FillAndVisitTheMaskedCells)
{
    constexpr double nodata = -9999.0;
    constexpr int nrows = 4;
    constexpr int ncols = 3;
    std::vector<std::vector<double>> zoneRows = {
        {}, {0, 1, 1, 2}, {0, nodata, nodata, nodata}, {0, nodata, 2, nodata}, {0, 1, 2, nodata}};
    std::vector<double*> zoneGrid;
    for (auto& row : zoneRows) {
        zoneGrid.push_back(row.data());
    }
    const ZoneCells inZone{zoneGrid.data(), nodata};

    constexpr double kUntouched = 7.5;
    // Rows 0 and nrows + 1 and column 0 are a margin around the grid. None of the fills uses the
    // value 7.5, so a cell that still holds it was not written.
    std::vector<std::vector<double>> cells(nrows + 2, std::vector<double>(ncols + 1, kUntouched));
    std::vector<double*> grid;
    for (auto& row : cells) {
        grid.push_back(row.data());
    }
    FillDomain(grid.data(), nrows, ncols, 0.5, nodata, inZone);
    const std::vector<std::vector<double>> filled = {{kUntouched, kUntouched, kUntouched, kUntouched},
                                                     {kUntouched, 0.5, 0.5, 0.5},
                                                     {kUntouched, nodata, nodata, nodata},
                                                     {kUntouched, nodata, 0.5, nodata},
                                                     {kUntouched, 0.5, 0.5, nodata},
                                                     {kUntouched, kUntouched, kUntouched, kUntouched}};
    EXPECT_EQ(cells, filled) << "row 0, row nrows + 1 and column 0 stay";
    // AllCells leaves no cell outside the mask, so the 3.0 is used nowhere. Row 2, all nodata
    // after the first fill, becomes 2.0 in each of its columns.
    FillDomain(grid.data(), nrows, ncols, 2.0, 3.0, AllCells{});
    EXPECT_EQ(cells[2], (std::vector<double>{kUntouched, 2.0, 2.0, 2.0}));

    // Levels 0..3 of each cell; levels 1..2 are filled.
    std::vector<std::vector<std::vector<double>>> levels(
        nrows + 1, std::vector<std::vector<double>>(ncols + 1, std::vector<double>(4, kUntouched)));
    // stack[row][column][level] needs a table of column pointers for each row. A row's table is
    // filled completely before its address goes into stack, because push_back may move its
    // contents.
    std::vector<std::vector<double*>> columnTables(nrows + 1);
    std::vector<double**> stack;
    for (int row = 0; row <= nrows; ++row) {
        for (auto& cell : levels[static_cast<size_t>(row)]) {
            columnTables[static_cast<size_t>(row)].push_back(cell.data());
        }
        stack.push_back(columnTables[static_cast<size_t>(row)].data());
    }
    FillDomainLevels(stack.data(), nrows, ncols, 1, 2, 0.0, nodata, inZone);
    EXPECT_EQ(levels[3][2], (std::vector<double>{kUntouched, 0.0, 0.0, kUntouched}));
    EXPECT_EQ(levels[3][3], (std::vector<double>{kUntouched, nodata, nodata, kUntouched}));
    EXPECT_EQ(levels[1][0], (std::vector<double>(4, kUntouched))) << "column 0";

    std::vector<std::pair<int, int>> visited;
    ForMaskedCells(nrows, ncols, inZone, [&](int row, int column) { visited.emplace_back(row, column); });
    EXPECT_EQ(visited, (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {1, 3}, {3, 2}, {4, 1}, {4, 2}}));

    visited.clear();
    ForGridCells(nrows, ncols, [&](int row, int column) { visited.emplace_back(row, column); });
    ASSERT_EQ(visited.size(), 12u);
    EXPECT_EQ(visited.front(), (std::pair<int, int>{1, 1}));
    EXPECT_EQ(visited[3], (std::pair<int, int>{2, 1})) << "row by row";
    EXPECT_EQ(visited.back(), (std::pair<int, int>{4, 3}));

    visited.clear();
    int caught = 0;
    try {
        ForMaskedCells(nrows, ncols, inZone, [&](int row, int column) {
            visited.emplace_back(row, column);
            // The condition names the whole row, but (3, 1) is masked out, so (3, 2) is the first
            // cell to throw and the last one noted.
            if (row == 3) {
                throw ModelError{42};
            }
        });
    } catch (const ModelError& error) {
        caught = error.code;
    }
    EXPECT_EQ(caught, 42);
    EXPECT_EQ(visited.back(), (std::pair<int, int>{3, 2})) << "no cell after the failing one";
}

// Without OMP_SCHEDULE the programs hand out single rows; a schedule the
// user names is left alone.
TEST(RowSchedule, SingleRowsUnlessOmpScheduleNamesOne)
{
    // The schedule and the environment variable outlast the test, so both are saved here and
    // restored at the end. The checks in between are EXPECT, which carry on after a failure, so
    // the restoring lines are still reached.
    omp_sched_t savedKind;
    int savedChunk = 0;
    omp_get_schedule(&savedKind, &savedChunk);
    const char* before = std::getenv("OMP_SCHEDULE");
    // The text is copied because the pointer from getenv need not stay valid once the variable is
    // changed.
    const std::string saved = before != nullptr ? before : "";

    unsetenv("OMP_SCHEDULE");
    omp_set_schedule(omp_sched_static, 0);
    UseRowScheduleUnlessSet();
    omp_sched_t kind;
    int chunk = 0;
    omp_get_schedule(&kind, &chunk);
    EXPECT_EQ(kind, omp_sched_dynamic);
    EXPECT_EQ(chunk, 1);

    setenv("OMP_SCHEDULE", "guided,3", 1);
    // OpenMP reads OMP_SCHEDULE when the program starts, so setting the variable now does not
    // change the schedule in force; the same schedule is set by hand.
    omp_set_schedule(omp_sched_guided, 3);
    UseRowScheduleUnlessSet();
    omp_get_schedule(&kind, &chunk);
    EXPECT_EQ(kind, omp_sched_guided);
    EXPECT_EQ(chunk, 3);

    // A variable that was not set must be removed again: set to an empty text it would no longer
    // give a null pointer from getenv.
    if (before != nullptr) {
        setenv("OMP_SCHEDULE", saved.c_str(), 1);
    } else {
        unsetenv("OMP_SCHEDULE");
    }
    omp_set_schedule(savedKind, savedChunk);
}

}  // namespace

}  // namespace parallel_test
