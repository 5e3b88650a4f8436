// The humidity scan of the sub-models: values above 1.5 and values that are
// no number stop the run naming grid, cell, value and date; values in
// (1, 1.5] pass and are used as 1; cells outside the scanned ones are not
// looked at; the cell named is the first in row order for any thread count.
#include "frame/humidity_check.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <numeric>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "frame/error_codes.h"
#include "frame/parallel.h"
#include "frame/parallel_phases.h"
#include "frame/parallel_team.h"
#include "tests/support/small_model.h"
#include "tests/support/test_support.h"

namespace humidity_check_test {

using testsupport::CodeOf;

namespace {

constexpr double kNodata = -9999.0;

// A grid of 4 rows x 3 columns, rows and columns from 1.
struct Grid {
    std::vector<std::vector<double>> cells;
    std::vector<double*> rows;
    explicit Grid(double value) : cells(5, std::vector<double>(4, value))
    {
        for (auto& row : cells) rows.push_back(row.data());
    }
    double* const* data() const { return rows.data(); }
};

// A grid of 200 rows x 3 columns, every cell scanned, all 0.4 to start.
struct TallGrid {
    static constexpr int kRows = 200;
    std::vector<std::vector<double>> values = std::vector<std::vector<double>>(kRows + 1, std::vector<double>(4, 0.4));
    std::vector<double*> pointers;
    std::vector<RowExtent> extents = std::vector<RowExtent>(kRows + 1, RowExtent{1, 3});
    humidity::ScannedCells all;
    TallGrid()
    {
        for (auto& row : values) pointers.push_back(row.data());
        all.firstRow = 1;
        all.lastRow = kRows;
        all.ncols = 3;
        all.extents = extents.data();
    }
};

class HumidityScan : public ::testing::Test {
protected:
    HumidityScan()
    {
        zones.cells[2][3] = kNodata;
        cells.firstRow = 1;
        cells.lastRow = 4;
        cells.ncols = 3;
        cells.extents = model.rowExtents.data();
        cells.zoneGrid = zones.data();
        cells.nodata = kNodata;
    }

    // The code thrown by the scan of `grid` on 1.5.2001 00:00, -1 for none;
    // the console echo of the log is cleared first.
    int Scan(const Grid& grid)
    {
        model.console.str("");
        return CodeOf([&] {
            humidity::CheckHumidityGrid(&model.log, "air_humidity", grid.data(), cells, ModelDate{2001, 5, 1, 0, 0});
        });
    }
    bool Logged(const std::string& text) const { return model.console.str().find(text) != std::string::npos; }

    testsupport::SmallModel model;
    Grid zones{1.0};
    humidity::ScannedCells cells;
};

TEST_F(HumidityScan, ValuesAbove1Point5OrNoNumberStopTheRun)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double value;
        int code;              // -1: passes
        std::string message;   // the value as the message prints it
    };
    const std::vector<Case> cases = {
        {"a fraction", 0.65, -1, ""},
        {"0", 0.0, -1, ""},
        {"1", 1.0, -1, ""},
        {"slightly above 1", 1.0000001, -1, ""},
        {"1.5", 1.5, -1, ""},
        {"just above 1.5", 1.5000001, err::kMeteoInputRead, "air_humidity holds 1.5 at row 3, column 2"},
        {"percent", 100.0, err::kMeteoInputRead, "air_humidity holds 100 at row 3, column 2"},
        {"not a number", nan, err::kMeteoInputRead, "air_humidity holds nan at row 3, column 2"},
        {"infinite", inf, err::kMeteoInputRead, "air_humidity holds inf at row 3, column 2"},
        {"minus infinite", -inf, err::kMeteoInputRead, "air_humidity holds -inf at row 3, column 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Grid grid(0.5);
        grid.cells[3][2] = c.value;
        EXPECT_EQ(Scan(grid), c.code);
        if (c.code < 0) continue;
        EXPECT_TRUE(Logged(c.message + " on 1.5.2001 00:00: relative humidity is a fraction 0..1 (values up to 1.5 "
                                       "are taken as 1)"))
            << model.console.str();
    }
}

TEST_F(HumidityScan, CellsOutsideTheScannedOnesAreNotLookedAt)
{
    Grid grid(0.5);
    grid.cells[2][3] = 100.0;  // zone nodata
    grid.cells[1][0] = 100.0;  // column 0
    EXPECT_EQ(Scan(grid), -1);

    // Row 4 outside the rows, row 1 with no domain columns, row 2 from
    // column 2 on.
    cells.lastRow = 3;
    model.rowExtents[1] = RowExtent{0, -1};
    model.rowExtents[2] = RowExtent{2, 3};
    grid.cells[4][1] = 100.0;
    grid.cells[1][2] = 100.0;
    grid.cells[2][1] = 100.0;
    EXPECT_EQ(Scan(grid), -1);

    // Cells of another process.
    Grid regions(0.0);
    regions.cells[3][3] = 1.0;
    cells.processRegions = regions.data();
    grid.cells[3][3] = 100.0;
    EXPECT_EQ(Scan(grid), -1);
    cells.processRank = 1.0;
    EXPECT_EQ(Scan(grid), err::kMeteoInputRead);
    EXPECT_TRUE(Logged("air_humidity holds 100 at row 3, column 3")) << model.console.str();
}

TEST_F(HumidityScan, WithoutExtentsEveryColumnOfTheRows)
{
    cells.extents = nullptr;
    Grid grid(0.5);
    grid.cells[4][3] = 99.0;
    EXPECT_EQ(Scan(grid), err::kMeteoInputRead);
    EXPECT_TRUE(Logged("air_humidity holds 99 at row 4, column 3")) << model.console.str();
    EXPECT_EQ(CodeOf([&] {
                  humidity::CheckHumidityGrid(&model.log, "air_humidity", nullptr, cells, ModelDate{2001, 5, 1, 0, 0});
              }),
              -1);
}

TEST_F(HumidityScan, TheFirstBadCellInRowOrderForAnyThreadCount)
{
    // Bad cells in rows 150, 37 (columns 3 and 2) and 180.
    TallGrid grid;
    grid.values[150][1] = 70.0;
    grid.values[37][3] = 80.0;
    grid.values[37][2] = 90.0;
    grid.values[180][1] = std::numeric_limits<double>::quiet_NaN();
    const int saved = omp_get_max_threads();
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        omp_set_num_threads(threads);
        const ScopedParallelWorkThreshold everyLoopOnTheTeam(0);  // small grid: still on the team
        model.console.str("");
        EXPECT_EQ(CodeOf([&] {
                      humidity::CheckHumidityGrid(&model.log, "air_humidity_14", grid.pointers.data(), grid.all,
                                                  ModelDate{2001, 12, 24, 13, 5});
                  }),
                  err::kMeteoInputRead);
        EXPECT_TRUE(Logged("air_humidity_14 holds 90 at row 37, column 2 on 24.12.2001 13:05")) << model.console.str();
    }
    omp_set_num_threads(saved);
}

// The scan as the first phase of a team loop (humidity::HumidityScan): on
// the 4 x 3 grid, alone and inside a step team, at 1 and 4 threads, a bad
// cell keeps the loop after it from running and the report names the first
// bad cell in row order; a clean grid lets it run on every row with cells.
TEST_F(HumidityScan, AsAPhaseItStopsTheLoopsAfterIt)
{
    const int saved = omp_get_max_threads();
    const ScopedParallelWorkThreshold everyLoopOnTheTeam(0);  // small grid: still on the team
    for (const bool bad : {true, false}) {
        Grid grid(0.5);
        if (bad) {
            grid.cells[3][1] = 60.0;
            grid.cells[2][2] = 70.0;
        }
        for (const int threads : {1, 4}) {
            for (const bool inTeam : {false, true}) {
                SCOPED_TRACE(testing::Message() << (bad ? "bad cells, " : "clean, ") << threads << " threads, "
                                                << (inTeam ? "in a step team" : "alone"));
                omp_set_num_threads(threads);
                model.console.str("");
                std::vector<int> computed(5, 0);
                const auto step = [&] {
                    humidity::HumidityScan scan(grid.data(), cells);
                    ParallelRowPhases(LoopWork{12}, [&](RowPhaseLoop& loop) {
                        const auto scanRow = [&](int row, int first, int last) { scan.ScanRow(row, first, last); };
                        if (!loop(1, 4, cells.extents, scanRow) || scan.Found()) return;
                        loop(1, 4, cells.extents, [&](int row, int, int) { computed[static_cast<size_t>(row)] = 1; });
                    });
                    scan.Report(&model.log, "air_humidity", ModelDate{2001, 5, 1, 0, 0});
                };
                const int code = CodeOf([&] {
                    if (inTeam) {
                        RunStepTeam(step);
                    } else {
                        step();
                    }
                });
                if (bad) {
                    EXPECT_EQ(code, err::kMeteoInputRead);
                    EXPECT_TRUE(Logged("air_humidity holds 70 at row 2, column 2")) << model.console.str();
                    EXPECT_EQ(computed, std::vector<int>(5, 0));
                } else {
                    EXPECT_EQ(code, -1);
                    EXPECT_EQ(computed, (std::vector<int>{0, 1, 1, 1, 1}));
                }
            }
        }
    }
    omp_set_num_threads(saved);
}

// The scan in the loop that computes the cells (RowUsable), on 200 rows
// with bad cells in rows 37, 150 and 180: whichever order the rows come in,
// no row is computed once a bad cell is found (so none of the bad rows), the
// report names the first bad cell in row order, and the rows computed before
// are those the order reached first. A clean grid computes every row.
TEST_F(HumidityScan, InTheCellLoopNoRowIsComputedOnceABadCellIsFound)
{
    constexpr int rows = TallGrid::kRows;
    TallGrid grid;
    std::vector<std::vector<double>>& values = grid.values;
    const std::vector<RowExtent>& extents = grid.extents;
    const auto run = [&](const auto& order) {
        std::vector<int> computed(rows + 1, 0);
        model.console.str("");
        humidity::HumidityScan scan(grid.pointers.data(), grid.all);
        order([&](int row) {
            if (scan.RowUsable(row, 1, 3)) computed[static_cast<size_t>(row)] = 1;
        });
        const int code = CodeOf([&] { scan.Report(&model.log, "air_humidity", ModelDate{2001, 5, 1, 0, 0}); });
        return std::pair{code, computed};
    };
    const auto ascending = [&](const auto& body) {
        for (int row = 1; row <= rows; ++row) body(row);
    };
    const auto descending = [&](const auto& body) {
        for (int row = rows; row >= 1; --row) body(row);
    };
    const auto computedRows = [](const std::vector<int>& computed) {
        std::vector<int> listed;
        for (std::size_t row = 0; row < computed.size(); ++row) {
            if (computed[row] != 0) listed.push_back(static_cast<int>(row));
        }
        return listed;
    };
    const auto [cleanCode, cleanComputed] = run(ascending);
    EXPECT_EQ(cleanCode, -1);
    EXPECT_EQ(computedRows(cleanComputed).size(), static_cast<std::size_t>(rows));

    values[150][1] = 70.0;
    values[37][3] = 80.0;
    values[37][2] = 90.0;
    values[180][1] = std::numeric_limits<double>::quiet_NaN();
    std::vector<int> before37(36);
    std::iota(before37.begin(), before37.end(), 1);
    std::vector<int> after180(20);
    std::iota(after180.begin(), after180.end(), 181);
    for (const auto& [name, order, expected] :
         {std::tuple{"ascending", std::function<void(const std::function<void(int)>&)>(ascending), before37},
          std::tuple{"descending", std::function<void(const std::function<void(int)>&)>(descending), after180}}) {
        SCOPED_TRACE(name);
        const auto [code, computed] = run(order);
        EXPECT_EQ(code, err::kMeteoInputRead);
        EXPECT_TRUE(Logged("air_humidity holds 90 at row 37, column 2")) << model.console.str();
        EXPECT_EQ(computedRows(computed), expected);
    }

    // On a step team of 4 threads: no bad row computed, the same report.
    const int saved = omp_get_max_threads();
    omp_set_num_threads(4);
    const ScopedParallelWorkThreshold everyLoopOnTheTeam(0);
    const auto onTheTeam = [&](const auto& body) {
        RunStepTeam([&] {
            ParallelRowPhases(LoopWork{3 * rows}, [&](RowPhaseLoop& loop) {
                loop.Last(1, rows, extents.data(), [&](int row, int, int) { body(row); });
            });
        });
    };
    const auto [code, computed] = run(onTheTeam);
    omp_set_num_threads(saved);
    EXPECT_EQ(code, err::kMeteoInputRead);
    EXPECT_TRUE(Logged("air_humidity holds 90 at row 37, column 2")) << model.console.str();
    for (const int bad : {37, 150, 180}) EXPECT_EQ(computed[static_cast<size_t>(bad)], 0) << "row " << bad;
}

TEST(HumidityAsUsed, ValuesAbove1AreOne)
{
    EXPECT_EQ(humidity::HumidityAsUsed(0.0), 0.0);
    EXPECT_EQ(humidity::HumidityAsUsed(0.73), 0.73);
    EXPECT_EQ(humidity::HumidityAsUsed(1.0), 1.0);
    EXPECT_EQ(humidity::HumidityAsUsed(1.2), 1.0);
    EXPECT_EQ(humidity::HumidityAsUsed(1.5), 1.0);
}

}  // namespace

}  // namespace humidity_check_test
