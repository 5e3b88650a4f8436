#include "frame/booking_cells.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "frame/model_error.h"
#include "frame/parallel.h"
#include "frame/parallel_phases.h"
#include "frame/parallel_team.h"

namespace booking_cells_test {

namespace {

using Booked = std::tuple<int, int, int>;  // row, column, zone

std::vector<Booked> Listed(const BookingCells& cells)
{
    std::vector<Booked> listed;
    cells.ForEach([&](int row, int column, int zone) { listed.emplace_back(row, column, zone); });
    return listed;
}

// The code `phases` ends with, alone or in a step team; 0 for none.
template <typename Phases>
int CodeOfPhases(bool inTeam, const Phases& phases)
{
    try {
        if (inTeam) {
            RunStepTeam(phases);
        } else {
            phases();
        }
    } catch (const ModelError& error) {
        return error.code;
    }
    return 0;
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

// The cells collected row by row in one loop of ParallelRowPhases and the
// statistics booked as tasks in the next (PhaseTasks): on the 4 x 3 grid
// above, alone and inside a step team, at 1 and 4 threads, the same list as
// Collect and the same sums, each task adding its zone's values in row
// order; its error is raised when a row fails. With a barrier between the
// loops a failed row stops the phases before the tasks; without one (the
// marks) the tasks start while rows are still collected, a slow row among
// them, and wait for each row they reach.
TEST(BookingCells, CollectedInPhasesAndBookedAsTasksForAnyThreadCount)
{
    const std::array<RowExtent, 5> extents{RowExtent{1, 0}, RowExtent{1, 4}, RowExtent{2, 3}, RowExtent{1, 0},
                                           RowExtent{1, 4}};
    const auto zoneOf = [](int row, int column) { return row == 4 && column == 2 ? -1 : (row + column) % 3; };
    const auto value = [](int row, int column) { return 0.1 * row + 0.01 * column; };
    constexpr int kTasks = 3;  // one per zone
    BookingCells serial;
    serial.Collect(1, 4, extents.data(), zoneOf);
    std::array<double, kTasks> expected{};
    serial.ForEach([&](int row, int column, int zone) { expected[static_cast<size_t>(zone)] += value(row, column); });

    const int saved = omp_get_max_threads();
    const ScopedParallelWorkThreshold everyLoop(0);
    for (const int threads : {1, 4}) {
        for (const bool inTeam : {false, true}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, " << (inTeam ? "in a step team" : "alone"));
            omp_set_num_threads(threads);
            // The collection with a barrier, without one, and beside the
            // tasks (as the phases' last loop or with a barrier).
            for (const int form : {0, 1, 2, 3}) {
              for (const int failingRow : {0, 2}) {
                const bool withoutBarrier = form != 0;
                SCOPED_TRACE(testing::Message() << "form " << form << ", failing row " << failingRow);
                BookingCells cells;
                PhaseTasks tasks;
                std::array<double, kTasks> sums{};
                std::atomic<int> booked{0};
                const auto phases = [&] {
                    cells.Prepare(1, 4, extents.data());
                    tasks.Reserve(kTasks);
                    ParallelRowPhases(LoopWork{12}, [&](RowPhaseLoop& loop) {
                        const auto collect = [&](int row, int, int) {
                            if (row == failingRow) throw ModelError{7};
                            if (row == 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                            cells.CollectRow(row, zoneOf);
                        };
                        const auto book = [&](int task) {
                            booked.fetch_add(1);
                            cells.ForEach([&](int row, int column, int zone) {
                                if (zone == task) sums[static_cast<size_t>(task)] += value(row, column);
                            });
                        };
                        if (form == 2) {
                            tasks.RunBesideLast(loop, 1, 4, extents.data(), cells.Marks(), collect, kTasks, book);
                            return;
                        }
                        if (form == 3) {
                            tasks.RunBeside(loop, 1, 4, extents.data(), cells.Marks(), collect, kTasks, book);
                            return;
                        }
                        const bool collected = withoutBarrier ? loop(1, 4, extents.data(), cells.Marks(), collect)
                                                              : loop(1, 4, extents.data(), collect);
                        if (!collected) return;
                        tasks.Run(loop, kTasks, book);
                    });
                };
                const int code = CodeOfPhases(inTeam, phases);
                if (failingRow != 0) {
                    EXPECT_EQ(code, 7);
                    if (!withoutBarrier) {
                        EXPECT_EQ(booked.load(), 0) << "no task after a failed row";
                    }
                    continue;
                }
                EXPECT_EQ(code, 0);
                EXPECT_EQ(Listed(cells), Listed(serial));
                EXPECT_EQ(booked.load(), kTasks) << "each task once";
                for (int zone = 0; zone < kTasks; ++zone) {
                    EXPECT_EQ(sums[static_cast<size_t>(zone)], expected[static_cast<size_t>(zone)]) << "zone " << zone;
                }
              }
            }
        }
    }
    omp_set_num_threads(saved);
}

// Rows and tasks as one, with more tasks than threads: at 4 threads every
// thread starts with a task, so the rows are taken only by threads whose
// task waits for a row's mark. On 23 rows (row 3 slow), each of 7 tasks
// sums the rows' values in row order, each read after its row is done; the
// sums are those of a serial pass, every row runs once, and a loop after
// the tasks (with a barrier) finds every task done. A failing row or task
// ends the phases with its code, alone and in a step team, at 1 and 4
// threads.
TEST(BookingCells, RowsBesideTasksThatOutnumberTheThreads)
{
    constexpr int kRows = 23;
    constexpr int kTasks = 7;
    const std::vector<RowExtent> extents(kRows + 1, RowExtent{1, 1});
    const auto value = [](int row, int task) { return 1.0 / (row + 3.0 * task + 1.0); };
    std::array<double, kTasks> expected{};
    for (int task = 0; task < kTasks; ++task) {
        for (int row = 1; row <= kRows; ++row) expected[static_cast<size_t>(task)] += value(row, task);
    }
    const int saved = omp_get_max_threads();
    const ScopedParallelWorkThreshold everyLoop(0);
    for (const int threads : {1, 4}) {
        for (const bool last : {false, true}) {
            for (const auto& [rowFails, taskFails] : {std::pair{0, -1}, std::pair{17, -1}, std::pair{0, 5}}) {
                // Named copies: a lambda captures no structured binding.
                const int failingRow = rowFails;
                const int failingTask = taskFails;
                SCOPED_TRACE(testing::Message() << threads << " threads, " << (last ? "last, " : "with a barrier, ")
                                                << "failing row " << failingRow << ", failing task " << failingTask);
                omp_set_num_threads(threads);
                RowMarks marks;
                PhaseTasks tasks;
                std::vector<std::atomic<int>> ran(kRows + 1);
                std::array<double, kTasks> sums{};
                std::array<std::atomic<int>, kTasks> done{};
                std::atomic<int> unreadyReads{0};
                std::atomic<int> tasksUndone{0};
                const auto phases = [&] {
                    marks.Reset(kRows);
                    tasks.Reserve(kTasks);
                    ParallelRowPhases(LoopWork{kRows * kTasks}, [&](RowPhaseLoop& loop) {
                        const auto row = [&](int r, int, int) {
                            if (r == failingRow) throw ModelError{7};
                            if (r == 3) std::this_thread::sleep_for(std::chrono::milliseconds(3));
                            ran[static_cast<size_t>(r)].fetch_add(1);
                        };
                        const auto task = [&](int t) {
                            if (t == failingTask) throw ModelError{8};
                            for (int r = 1; r <= kRows; ++r) {
                                marks.Await(r - 1);
                                // After a failure the rows left are skipped, marked all the same.
                                if (ran[static_cast<size_t>(r)].load() != 1 && failingRow == 0 && failingTask < 0) {
                                    unreadyReads.fetch_add(1);
                                }
                                sums[static_cast<size_t>(t)] += value(r, t);
                            }
                            done[static_cast<size_t>(t)].store(1);
                        };
                        if (last) {
                            tasks.RunBesideLast(loop, 1, kRows, extents.data(), marks, row, kTasks, task);
                            return;
                        }
                        if (!tasks.RunBeside(loop, 1, kRows, extents.data(), marks, row, kTasks, task)) return;
                        loop(1, kRows, extents.data(), [&](int, int, int) {
                            for (const auto& each : done) {
                                if (each.load() == 0) tasksUndone.fetch_add(1);
                            }
                        });
                    });
                };
                for (const bool inTeam : {false, true}) {
                    SCOPED_TRACE(inTeam ? "in a step team" : "alone");
                    for (auto& each : ran) each.store(0);
                    for (auto& each : done) each.store(0);
                    sums = {};
                    const int code = CodeOfPhases(inTeam, phases);
                    EXPECT_EQ(unreadyReads.load(), 0);
                    if (failingRow != 0 || failingTask >= 0) {
                        EXPECT_EQ(code, failingRow != 0 ? 7 : 8);
                        continue;
                    }
                    EXPECT_EQ(code, 0);
                    EXPECT_EQ(tasksUndone.load(), 0);
                    for (int r = 1; r <= kRows; ++r) EXPECT_EQ(ran[static_cast<size_t>(r)].load(), 1) << "row " << r;
                    for (int t = 0; t < kTasks; ++t) {
                        EXPECT_EQ(sums[static_cast<size_t>(t)], expected[static_cast<size_t>(t)]) << "task " << t;
                    }
                }
            }
        }
    }
    omp_set_num_threads(saved);
}

// Zones in groups: a 4 x 3 grid whose rows hold cells of zones 1-3 of
// different sizes (zone 0 for a cell outside the zone table's range, 9). Each
// group holds whole zones; the groups together list every cell once, each
// zone's cells in the order of the whole list, so each zone's sums come out
// the same bits as in one pass. With one group in use (too many statistics
// for the threads) a task goes through every cell. An empty collection
// groups nothing, so a later one still can.
TEST(BookingCells, ZoneGroupsHoldWholeZonesAndBookEachZoneInTheListsOrder)
{
    const std::array<RowExtent, 5> extents{RowExtent{1, 0}, RowExtent{1, 3}, RowExtent{1, 3}, RowExtent{2, 3},
                                           RowExtent{1, 3}};
    const std::array<std::array<int, 4>, 5> zoneGrid{{{0, 0, 0, 0}, {0, 1, 1, 2}, {0, 1, 3, 2}, {0, 0, 9, 3},
                                                      {0, 3, 3, 1}}};
    const auto zoneOf = [&](int row, int column) { return zoneGrid[static_cast<size_t>(row)][static_cast<size_t>(column)]; };
    const auto value = [](int row, int column) { return 0.1 * row + 0.013 * column + 1e-17 * row * column; };

    BookingCells cells;
    cells.Collect(1, 4, extents.data(), [](int, int) { return -1; });
    cells.GroupZonesOnce(3);
    EXPECT_EQ(cells.ZoneGroups(), 1) << "nothing collected, nothing grouped";
    cells.Collect(1, 4, extents.data(), zoneOf);
    cells.GroupZonesOnce(3);
    const int groups = cells.ZoneGroups();
    ASSERT_GE(groups, 2);
    ASSERT_LE(groups, BookingCells::kMostZoneGroups);

    // One pass: each zone's running sum, and the list.
    std::array<double, 10> expected{};
    cells.ForEach([&](int row, int column, int zone) { expected[static_cast<size_t>(zone)] += value(row, column); });
    const std::vector<Booked> whole = Listed(cells);

    std::vector<Booked> merged;
    std::array<int, 10> groupOfZone{};
    groupOfZone.fill(-1);
    std::array<double, 10> sums{};
    for (int group = 0; group < groups; ++group) {
        SCOPED_TRACE("group " + std::to_string(group));
        std::vector<Booked> own;
        cells.ForEachInGroup(group, groups, [&](int row, int column, int zone) {
            own.emplace_back(row, column, zone);
            sums[static_cast<size_t>(zone)] += value(row, column);
            int& seen = groupOfZone[static_cast<size_t>(zone)];
            EXPECT_TRUE(seen == -1 || seen == group) << "zone " << zone << " in two groups";
            seen = group;
        });
        EXPECT_FALSE(own.empty());
        // The group's cells in the order of the whole list.
        std::vector<Booked> inOrder;
        for (const Booked& cell : whole) {
            if (groupOfZone[static_cast<size_t>(std::get<2>(cell))] == group) inOrder.push_back(cell);
        }
        EXPECT_EQ(own, inOrder);
        merged.insert(merged.end(), own.begin(), own.end());
    }
    EXPECT_EQ(merged.size(), whole.size()) << "every cell once";
    for (size_t zone = 0; zone < sums.size(); ++zone) EXPECT_EQ(sums[zone], expected[zone]) << "zone " << zone;

    // Too many statistics for the threads: one group of every cell.
    EXPECT_EQ(cells.GroupsFor(3, 8), 3 * groups <= 8 ? groups : 1);
    EXPECT_EQ(cells.GroupsFor(5, 4), 1);
    std::vector<Booked> all;
    cells.ForEachInGroup(0, 1, [&](int row, int column, int zone) { all.emplace_back(row, column, zone); });
    EXPECT_EQ(all, whole);
}

}  // namespace

// Without tasks the tasks' loop still ends the rows collected without a
// barrier: a loop after it finds every row done, a slow one among them.
TEST(BookingCells, NoTasksStillEndTheRowsCollectedWithoutABarrier)
{
    const std::array<RowExtent, 9> extents{RowExtent{1, 0}, RowExtent{1, 4}, RowExtent{1, 4}, RowExtent{1, 4},
                                           RowExtent{1, 4}, RowExtent{1, 4}, RowExtent{1, 4}, RowExtent{1, 4},
                                           RowExtent{1, 4}};
    const int saved = omp_get_max_threads();
    const ScopedParallelWorkThreshold everyLoop(0);
    omp_set_num_threads(4);
    BookingCells cells;
    PhaseTasks tasks;
    std::array<std::atomic<int>, 9> done{};
    std::atomic<int> early{0};
    RunStepTeam([&] {
        cells.Prepare(1, 8, extents.data());
        ParallelRowPhases(LoopWork{32}, [&](RowPhaseLoop& loop) {
            const auto collect = [&](int row, int, int) {
                if (row == 2) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                cells.CollectRow(row, [](int, int) { return 0; });
                done[static_cast<size_t>(row)].store(1);
            };
            if (!loop(1, 8, extents.data(), cells.Marks(), collect)) return;
            if (!tasks.Run(loop, 0, [](int) {})) return;
            loop(1, 8, extents.data(), [&](int, int, int) {
                for (int row = 1; row <= 8; ++row) {
                    if (done[static_cast<size_t>(row)].load() == 0) early.fetch_add(1);
                }
            });
        });
    });
    omp_set_num_threads(saved);
    EXPECT_EQ(early.load(), 0);
}

}  // namespace booking_cells_test
