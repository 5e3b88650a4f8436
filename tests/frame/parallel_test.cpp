#include "frame/parallel.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <cstdlib>
#include <string>
#include <atomic>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace parallel_test {

namespace {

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

TEST_F(ParallelRowsTest, ErrorInsideTheLoopReachesTheCallerAfterIt)
{
    std::atomic<int> rowsRun{0};
    int caught = 0;
    bool returnedNormally = false;
    try {
        ParallelRows(1, 1000, [&](int row) {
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
}

TEST_F(ParallelRowsTest, EveryRowOnceWithoutError)
{
    std::vector<int> visits(21, 0);
    ParallelRows(3, 20, [&](int row) { ++visits[row]; });
    for (int row = 0; row < 21; ++row) {
        EXPECT_EQ(visits[row], row >= 3 ? 1 : 0) << "row " << row;
    }
    bool called = false;
    ParallelRows(5, 4, [&](int) { called = true; });
    EXPECT_FALSE(called);
}

TEST_F(ParallelRowsTest, ForeignExceptionsBecomeCodes)
{
    struct Case {
        const char* name;
        void (*thrower)();
        int expected;
    };
    const Case cases[] = {
        {"bad_alloc", [] { throw std::bad_alloc(); }, err::kMemoryExhausted},
        {"runtime_error", [] { throw std::runtime_error("x"); }, err::kForeignException},
        {"int", [] { throw 7; }, err::kForeignException},
        {"code 0", [] { throw ModelError{0}; }, err::kForeignException},
    };
    for (const Case& c : cases) {
        int caught = 0;
        try {
            ParallelRows(1, 50, [&](int row) {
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
            ParallelRows(1, 100, [&](int row) {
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
    std::vector<RowExtent> extents(5);
    extents[1] = {1, 3};
    extents[2] = {0, -1};
    extents[3] = {2, 3};
    extents[4] = {1, 2};
    std::vector<std::vector<double>> zoneRows = {
        {}, {0, 1, 1, 2}, {0, nodata, nodata, nodata}, {0, nodata, 2, nodata}, {0, 1, 2, nodata}};
    std::vector<double*> zoneGrid;
    for (auto& row : zoneRows) {
        zoneGrid.push_back(row.data());
    }

    std::vector<std::vector<int>> visits(5, std::vector<int>(4, 0));
    ParallelDomainCells(1, 4, extents.data(), zoneGrid.data(), nodata,
                        [&](int row, int column) { ++visits[row][column]; });
    const std::vector<std::vector<int>> expected = {
        {0, 0, 0, 0}, {0, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 1, 0}};
    EXPECT_EQ(visits, expected);

    std::vector<int> rowsSeen(5, 0);
    ParallelRowExtents(1, 4, extents.data(), [&](int row, int first, int last) {
        rowsSeen[row] = last - first + 1;
    });
    EXPECT_EQ(rowsSeen, (std::vector<int>{0, 3, 0, 2, 2}));

    int caught = 0;
    try {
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

TEST(ParallelErrors, KeepsTheFirstCode)
{
    ParallelErrors errors;
    EXPECT_FALSE(errors.Any());
    EXPECT_NO_THROW(errors.RethrowIfAny());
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

// Without OMP_SCHEDULE the programs hand out single rows; a schedule the
// user names is left alone.
TEST(RowSchedule, SingleRowsUnlessOmpScheduleNamesOne)
{
    omp_sched_t savedKind;
    int savedChunk = 0;
    omp_get_schedule(&savedKind, &savedChunk);
    const char* before = std::getenv("OMP_SCHEDULE");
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
    omp_set_schedule(omp_sched_guided, 3);
    UseRowScheduleUnlessSet();
    omp_get_schedule(&kind, &chunk);
    EXPECT_EQ(kind, omp_sched_guided);
    EXPECT_EQ(chunk, 3);

    if (before != nullptr) {
        setenv("OMP_SCHEDULE", saved.c_str(), 1);
    } else {
        unsetenv("OMP_SCHEDULE");
    }
    omp_set_schedule(savedKind, savedChunk);
}

}  // namespace

}  // namespace parallel_test
