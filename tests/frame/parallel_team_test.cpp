#include "frame/parallel_team.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <numeric>
#include <set>
#include <thread>
#include <vector>

#include "frame/model_error.h"
#include "frame/parallel.h"
#include "frame/parallel_phases.h"

namespace parallel_team_test {

namespace {

class StepTeamTest : public ::testing::Test {
protected:
    void SetUp() override { savedThreads_ = omp_get_max_threads(); }
    void TearDown() override { omp_set_num_threads(savedThreads_); }

private:
    int savedThreads_ = 1;
};

const LoopWork kOnTheTeam{kParallelWorkThreshold};
const LoopWork kOnTheCallingThread{kParallelWorkThreshold - 1};

// Each loop form, alone and inside a step team of 1 and of 4 threads, on a
// 4 x 3 grid (below the work threshold: one thread, rows in order) and on
// one above it: the same grid as the serial sibling, bit for bit; with an
// error in one row the step team raises the code the loop raises alone.
class TeamGrid {
public:
    TeamGrid(int nrows, int ncols) : nrows_(nrows), ncols_(ncols), cells_(static_cast<size_t>((nrows + 2) * (ncols + 1)))
    {
        for (size_t i = 0; i < cells_.size(); ++i) {
            cells_[i] = 0.1 * static_cast<double>(i % 97);
        }
    }
    double& operator()(int row, int column) { return cells_[static_cast<size_t>(row * (ncols_ + 1) + column)]; }
    bool operator==(const TeamGrid& other) const { return cells_ == other.cells_; }
    int nrows() const { return nrows_; }
    int ncols() const { return ncols_; }

private:
    int nrows_;
    int ncols_;
    std::vector<double> cells_;
};

// Row 2 without domain cells; the others lose a column or two at the edges.
std::vector<RowExtent> TeamExtents(int nrows, int ncols)
{
    std::vector<RowExtent> extents(static_cast<size_t>(nrows) + 2);
    for (int row = 0; row <= nrows + 1; ++row) {
        extents[static_cast<size_t>(row)] =
            row == 2 ? RowExtent{0, -1} : RowExtent{1 + row % 2, static_cast<int32_t>(ncols - (row % 3 == 0 ? 1 : 0))};
    }
    return extents;
}

constexpr int kFailingCode = 77;

// A cell's update: order-free within a row, but a second visit or a
// neighbour row read before or after its own update changes it.
void UpdateCell(TeamGrid& grid, int row, int column)
{
    grid(row, column) = 0.5 * grid(row, column) + 0.25 * grid(row - 1, column) + 0.125 * grid(row + 1, column) + row;
}

// One phase of a sub-step: `to` from the cell and its neighbour rows in
// `from`; the next copies it back.
void SmoothRow(TeamGrid& from, TeamGrid& to, int row, int first, int last)
{
    for (int column = first; column <= last; ++column) {
        to(row, column) = 0.5 * from(row, column) + 0.25 * from(row - 1, column) + 0.125 * from(row + 1, column) + row;
    }
}

void TakeRow(TeamGrid& from, TeamGrid& to, int row, int first, int last)
{
    for (int column = first; column <= last; ++column) {
        to(row, column) = from(row, column);
    }
}

constexpr int kPhaseSubSteps = 3;

struct TeamForm {
    const char* name;
    // Runs the helper on `grid`; `failingRow` throws kFailingCode (0: none).
    std::function<void(TeamGrid&, const std::vector<RowExtent>&, int failingRow)> parallel;
    std::function<void(TeamGrid&, const std::vector<RowExtent>&)> serial;
};

std::vector<TeamForm> TeamForms()
{
    const auto failIf = [](int row, int failingRow) {
        if (row == failingRow) {
            throw ModelError{kFailingCode};
        }
    };
    const auto wholeRow = [](TeamGrid& grid, int row) {
        for (int column = 1; column <= grid.ncols(); ++column) {
            grid(row, column) += 0.5 * column + row;
        }
    };
    // The serial sibling of the phases' sub-steps: each smoothing and its
    // copy back over all rows in turn.
    const auto smoothAndTake = [](TeamGrid& grid, const std::vector<RowExtent>& extents) {
        TeamGrid next = grid;
        for (int k = 0; k < kPhaseSubSteps; ++k) {
            ForRowExtents(1, grid.nrows(), extents.data(),
                          [&](int row, int first, int last) { SmoothRow(grid, next, row, first, last); });
            ForRowExtents(1, grid.nrows(), extents.data(),
                          [&](int row, int first, int last) { TakeRow(next, grid, row, first, last); });
        }
    };
    const auto extentRow = [](TeamGrid& grid, int row, int first, int last) {
        for (int column = first; column <= last; ++column) {
            grid(row, column) += 0.5 * column + row;
        }
    };
    return {
        {"rows",
         [=](TeamGrid& grid, const std::vector<RowExtent>&, int failingRow) {
             ParallelRows(1, grid.nrows(), LoopWork{std::int64_t{grid.nrows()} * grid.ncols()}, [&](int row) {
                 failIf(row, failingRow);
                 wholeRow(grid, row);
             });
         },
         [=](TeamGrid& grid, const std::vector<RowExtent>&) {
             ForRows(1, grid.nrows(), [&](int row) { wholeRow(grid, row); });
         }},
        {"row extents",
         [=](TeamGrid& grid, const std::vector<RowExtent>& extents, int failingRow) {
             ParallelRowExtents(1, grid.nrows(), extents.data(), [&](int row, int first, int last) {
                 failIf(row, failingRow);
                 extentRow(grid, row, first, last);
             });
         },
         [=](TeamGrid& grid, const std::vector<RowExtent>& extents) {
             ForRowExtents(1, grid.nrows(), extents.data(),
                           [&](int row, int first, int last) { extentRow(grid, row, first, last); });
         }},
        {"two colours",
         [=](TeamGrid& grid, const std::vector<RowExtent>& extents, int failingRow) {
             ParallelRowExtentsTwoColour(1, grid.nrows(), extents.data(), [&](int row, int first, int last) {
                 failIf(row, failingRow);
                 for (int column = first; column <= last; ++column) {
                     UpdateCell(grid, row, column);
                 }
             });
         },
         [](TeamGrid& grid, const std::vector<RowExtent>& extents) {
             ForRowExtentsTwoColour(1, grid.nrows(), extents.data(), [&](int row, int first, int last) {
                 for (int column = first; column <= last; ++column) {
                     UpdateCell(grid, row, column);
                 }
             });
         }},
        {"domain cells",
         [=](TeamGrid& grid, const std::vector<RowExtent>& extents, int failingRow) {
             ParallelDomainCells(1, grid.nrows(), extents.data(), nullptr, 0.0, [&](int row, int column) {
                 failIf(row, failingRow);
                 grid(row, column) += 0.5 * column + row;
             });
         },
         [](TeamGrid& grid, const std::vector<RowExtent>& extents) {
             ForDomainCells(1, grid.nrows(), extents.data(), nullptr, 0.0,
                            [&](int row, int column) { grid(row, column) += 0.5 * column + row; });
         }},
        {"tasks",
         [=](TeamGrid& grid, const std::vector<RowExtent>&, int failingRow) {
             ParallelTasks(grid.nrows(), LoopWork{std::int64_t{grid.nrows()} * grid.ncols()}, [&](int task) {
                 failIf(task + 1, failingRow);
                 wholeRow(grid, task + 1);
             });
         },
         [=](TeamGrid& grid, const std::vector<RowExtent>&) {
             ForRows(1, grid.nrows(), [&](int row) { wholeRow(grid, row); });
         }},
        {"phases: three sub-steps of two loops each",
         [=](TeamGrid& grid, const std::vector<RowExtent>& extents, int failingRow) {
             TeamGrid next = grid;
             int done = 0;
             ParallelRowPhases(LoopWork{std::int64_t{grid.nrows()} * grid.ncols()}, [&](RowPhaseLoop& loop) {
                 int k = 0;
                 do {
                     const auto smooth = [&](int row, int first, int last) {
                         failIf(row, k == 1 ? failingRow : 0);
                         SmoothRow(grid, next, row, first, last);
                     };
                     if (!loop(1, grid.nrows(), extents.data(), smooth)) return;
                     const auto take = [&](int row, int first, int last) { TakeRow(next, grid, row, first, last); };
                     if (!loop(1, grid.nrows(), extents.data(), take)) return;
                     ++k;
                 } while (k < kPhaseSubSteps);
                 if (loop.Leads()) done = k;
             });
             if (done != kPhaseSubSteps) throw ModelError{kFailingCode + 1};
         },
         smoothAndTake},
        {"phases: each sub-step's first loop without a barrier, the second reading it through the marks",
         [=](TeamGrid& grid, const std::vector<RowExtent>& extents, int failingRow) {
             TeamGrid next = grid;
             RowMarks marks;
             int done = 0;
             const int rows = grid.nrows();
             for (int k = 0; k < kPhaseSubSteps; ++k) {
                 marks.Reset(rows);
                 ParallelRowPhases(LoopWork{std::int64_t{rows} * grid.ncols()}, [&](RowPhaseLoop& loop) {
                     const auto smooth = [&](int row, int first, int last) {
                         failIf(row, k == 1 ? failingRow : 0);
                         SmoothRow(grid, next, row, first, last);
                     };
                     if (!loop(1, rows, extents.data(), marks, smooth)) return;
                     // Row r of `grid` is read by the smoothing of rows r - 1
                     // to r + 1: it is written once those are done.
                     const auto take = [&](int row, int first, int last) {
                         for (int r = std::max(row - 1, 1); r <= std::min(row + 1, rows); ++r) marks.Await(r - 1);
                         TakeRow(next, grid, row, first, last);
                     };
                     if (!loop(1, rows, extents.data(), take)) return;
                     if (loop.Leads()) ++done;
                 });
             }
             if (done != kPhaseSubSteps) throw ModelError{kFailingCode + 1};
         },
         smoothAndTake},
        {"rows with an inner loop in each row",
         [=](TeamGrid& grid, const std::vector<RowExtent>&, int failingRow) {
             ParallelRows(1, grid.nrows(), LoopWork{std::int64_t{grid.nrows()} * grid.ncols()}, [&](int row) {
                 ParallelRows(row, row, LoopWork{kParallelWorkThreshold}, [&](int inner) {
                     failIf(inner, failingRow);
                     wholeRow(grid, inner);
                 });
             });
         },
         [=](TeamGrid& grid, const std::vector<RowExtent>&) {
             ForRows(1, grid.nrows(), [&](int row) { wholeRow(grid, row); });
         }},
    };
}

int RunAlone(const std::function<void()>& loop)
{
    try {
        loop();
    } catch (const ModelError& error) {
        return error.code;
    }
    return 0;
}

int RunInStepTeam(const std::function<void()>& loop)
{
    return RunAlone([&] { RunStepTeam(loop); });
}

TEST_F(StepTeamTest, SameGridAloneAndInsideAStepTeam)
{
    struct Size {
        int nrows;
        int ncols;
    };
    for (const Size size : {Size{4, 3}, Size{90, 70}}) {
        const std::vector<RowExtent> extents = TeamExtents(size.nrows, size.ncols);
        for (const TeamForm& form : TeamForms()) {
            SCOPED_TRACE(testing::Message() << form.name << ", " << size.nrows << " x " << size.ncols);
            TeamGrid expected(size.nrows, size.ncols);
            form.serial(expected, extents);
            for (const int threads : {1, 4}) {
                for (const bool inTeam : {false, true}) {
                    SCOPED_TRACE(testing::Message() << threads << " threads, " << (inTeam ? "in a step team" : "alone"));
                    omp_set_num_threads(threads);
                    const auto run = [&](const std::function<void()>& loop) {
                        return inTeam ? RunInStepTeam(loop) : RunAlone(loop);
                    };
                    TeamGrid grid(size.nrows, size.ncols);
                    EXPECT_EQ(run([&] { form.parallel(grid, extents, 0); }), 0);
                    EXPECT_TRUE(grid == expected) << "the serial sibling's grid, bit for bit";
                    for (const int failingRow : {1, size.nrows / 2 + 1}) {
                        TeamGrid failing(size.nrows, size.ncols);
                        EXPECT_EQ(run([&] { form.parallel(failing, extents, failingRow); }), kFailingCode)
                            << "row " << failingRow;
                    }
                }
            }
        }
    }
}

// Inside a step team no region is opened: the step's code runs on one
// thread, which is not parallel work; the bodies of a loop with enough work
// run on the team's threads at its level and are parallel work, each row
// once, all before the call returns; a loop below the threshold runs on the
// step's thread, rows in order; a loop started from a body of the team runs
// on that body's thread (from a body run by the step's thread in order, the
// loop is the step's and goes to the team, as it would open a region of its
// own outside a team).
TEST_F(StepTeamTest, TheTeamsThreadsTakeTheRowsOfTheStepsLoops)
{
    omp_set_num_threads(4);
    constexpr int kRows = 40;
    for (const LoopWork work : {kOnTheTeam, kOnTheCallingThread}) {
        SCOPED_TRACE(work.units);
        std::vector<int> order;
        std::mutex orderMutex;
        std::set<int> threads;
        std::atomic<int> wrongPlace{0};
        int stepThread = -1;
        int stepCalls = 0;
        bool stepIsSerial = false;
        bool rowsDoneOnReturn = false;
        RunStepTeam([&] {
            ++stepCalls;
            stepThread = omp_get_thread_num();
            stepIsSerial = !InParallelWork() && omp_get_level() == 1;
            ParallelRows(1, kRows, work, [&](int row) {
                const bool onTeam = work.units >= kParallelWorkThreshold;
                if (omp_get_level() != 1 || InParallelWork() != onTeam) {
                    wrongPlace.fetch_add(1);
                }
                int innerThread = -1;
                ParallelRows(1, 1, kOnTheTeam, [&](int) { innerThread = omp_get_thread_num(); });
                const std::lock_guard<std::mutex> lock(orderMutex);
                if (work.units >= kParallelWorkThreshold && innerThread != omp_get_thread_num()) {
                    wrongPlace.fetch_add(1);
                }
                order.push_back(row);
                threads.insert(omp_get_thread_num());
            });
            const std::lock_guard<std::mutex> lock(orderMutex);
            rowsDoneOnReturn = order.size() == static_cast<size_t>(kRows);
        });
        EXPECT_EQ(stepCalls, 1) << "the step runs once, not on every thread";
        EXPECT_EQ(stepThread, 0);
        EXPECT_TRUE(stepIsSerial) << "the step's own code is not parallel work";
        EXPECT_EQ(wrongPlace.load(), 0) << "bodies at the team's level; parallel work only on the team";
        EXPECT_TRUE(rowsDoneOnReturn) << "the loop has ended when the call returns";
        std::vector<int> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        std::vector<int> each(kRows);
        std::iota(each.begin(), each.end(), 1);
        EXPECT_EQ(sorted, each) << "each row once";
        if (work.units < kParallelWorkThreshold) {
            EXPECT_EQ(order, each) << "below the threshold rows in order";
            EXPECT_EQ(threads, std::set<int>{0}) << "on the step's thread";
        }
        EXPECT_FALSE(InParallelWork());
    }
}

// A step posts loop after loop, each reading what the one before wrote, in
// every form (rows, two colours, tasks, phases); the threads leave a loop
// each on its own and only the step's thread waits for the last of them.
// A row held up on some thread must still be done before the call returns,
// and no thread may take a row of the next loop early: every loop sees
// every row of the one before done, and ends with every row of its own.
TEST_F(StepTeamTest, EachLoopEndsOnEveryRowBeforeTheStepGoesOn)
{
    omp_set_num_threads(4);
    constexpr int kRows = 24;
    constexpr int kLoops = 120;
    std::vector<std::atomic<int>> done(kRows + 1);
    std::atomic<int> early{0};
    int late = 0;
    // Row `row` of loop k: the row before it in the last loop and its own
    // must show loop k - 1. Every row takes a while, so that all threads
    // wake in time to take some, and one row per loop is held up longer.
    auto visit = [&](int k, int row) {
        std::this_thread::sleep_for(std::chrono::microseconds(row == 1 + (k * 7) % kRows ? 400 : 40));
        const int previous = row > 1 ? row - 1 : kRows;
        if (done[static_cast<size_t>(row)].load() != k - 1 || done[static_cast<size_t>(previous)].load() < k - 1) {
            early.fetch_add(1);
        }
        done[static_cast<size_t>(row)].store(k);
    };
    auto allAt = [&](int k) {
        for (int row = 1; row <= kRows; ++row) {
            if (done[static_cast<size_t>(row)].load() != k) {
                return false;
            }
        }
        return true;
    };
    const std::vector<RowExtent> extents(kRows + 1, RowExtent{1, 1});
    RunStepTeam([&] {
        for (int k = 1; k <= kLoops; ++k) {
            switch (k % 4) {
                case 0:
                    ParallelRows(1, kRows, kOnTheTeam, [&](int row) { visit(k, row); });
                    break;
                case 1:
                    ParallelRowExtentsTwoColour(1, kRows, extents.data(), kOnTheTeam,
                                                [&](int row, int, int) { visit(k, row); });
                    break;
                case 2:
                    ParallelTasks(kRows, kOnTheTeam, [&](int task) { visit(k, task + 1); });
                    break;
                default:
                    ParallelRowPhases(kOnTheTeam, [&](RowPhaseLoop& loop) {
                        loop(1, kRows, extents.data(), [&](int row, int, int) { visit(k, row); });
                    });
                    break;
            }
            late += allAt(k) ? 0 : 1;
        }
    });
    EXPECT_EQ(late, 0) << "a loop returned before its last row was done";
    EXPECT_EQ(early.load(), 0) << "a row of a loop ran before the loop before it had ended";
}

// Loops without a barrier among loops with one, as a step's phases use
// them (rows, then the tasks that read them), with counts that differ from
// loop to loop so that every thread's block changes size: every row of
// every loop runs exactly once, a loop with a barrier sees every row of the
// loops before it done, and the marks let a row of the next loop read a row
// of a loop without a barrier only once it is done. Two loops without a
// barrier asked in a row get one after the second all the same. Some of
// the loops without a barrier hand out their rows in order (InOrder).
TEST_F(StepTeamTest, LoopsWithoutABarrierRunEachRowOnceAndMarkIt)
{
    omp_set_num_threads(4);
    constexpr int kLoops = 90;
    constexpr int kMostRows = 31;
    std::vector<std::atomic<int>> runs(static_cast<size_t>(kLoops + 1) * kMostRows);
    std::vector<std::atomic<int>> lastLoop(kMostRows);
    std::atomic<int> early{0};
    const std::vector<RowExtent> extents(kMostRows + 1, RowExtent{1, 1});
    const auto rowsOf = [](int k) { return 1 + (k * 13) % kMostRows; };
    // Without, with, without, without (that one gets a barrier), with.
    const auto unfenced = [](int k) { return k % 5 == 1 || k % 5 == 3 || k % 5 == 4; };
    std::vector<RowMarks> marks(kLoops + 1);
    for (int k = 1; k <= kLoops; ++k) marks[static_cast<size_t>(k)].Reset(rowsOf(k));
    RunStepTeam([&] {
        ParallelRowPhases(kOnTheTeam, [&](RowPhaseLoop& loop) {
            for (int k = 1; k <= kLoops; ++k) {
                const int rows = rowsOf(k);
                const auto visit = [&, k](int row, int, int) {
                    std::this_thread::sleep_for(std::chrono::microseconds(row == 1 + k % rows ? 300 : 20));
                    if (k > 1 && unfenced(k - 1)) {
                        for (int r = 1; r <= rowsOf(k - 1); ++r) marks[static_cast<size_t>(k - 1)].Await(r - 1);
                    }
                    for (int r = 1; r <= kMostRows; ++r) {
                        if (lastLoop[static_cast<size_t>(r - 1)].load() > k) early.fetch_add(1);
                    }
                    runs[static_cast<size_t>(k) * kMostRows + static_cast<size_t>(row - 1)].fetch_add(1);
                    lastLoop[static_cast<size_t>(row - 1)].store(k);
                };
                // Every other loop of the fourth kind takes its rows in order.
                RowMarks& own = marks[static_cast<size_t>(k)];
                const bool going = !unfenced(k)    ? loop(1, rows, extents.data(), visit)
                                   : k % 10 == 3 ? loop.InOrder(1, rows, extents.data(), own, visit)
                                                 : loop(1, rows, extents.data(), own, visit);
                if (!going) return;
            }
        });
    });
    for (int k = 1; k <= kLoops; ++k) {
        for (int row = 1; row <= rowsOf(k); ++row) {
            EXPECT_EQ(runs[static_cast<size_t>(k) * kMostRows + static_cast<size_t>(row - 1)].load(), 1)
                << "loop " << k << ", row " << row;
        }
    }
    EXPECT_EQ(early.load(), 0) << "a row ran while a later loop's rows were under way";
}

// A loop without a barrier run again within the phases, numbered by a
// RowSequence, as the sweeps of a routing window are: a stencil of two
// loops per round on 37 rows (the numbered loop reads its neighbours' rows
// of the loop with a barrier before it; that one reads the numbered loop's
// neighbours after their number is set), 12 rounds in each of two calls
// whose numbers go on, with slow rows. The result is the serial one, bit
// for bit, alone and in a step team, at 1 and 4 threads; a row that fails
// in a numbered loop ends the phases with its code instead of leaving the
// readers of its neighbours waiting.
TEST_F(StepTeamTest, NumberedLoopsWithoutABarrierFeedTheRowsThatReadThem)
{
    constexpr int kRows = 37;
    constexpr int kRounds = 12;
    const std::vector<RowExtent> extents(kRows + 2, RowExtent{1, 1});
    const auto at = [](int row) { return static_cast<size_t>(row); };
    // Rows 0 and kRows + 1 stay as the edge.
    const auto mix = [&](const std::vector<double>& from, int row) {
        return 0.25 * from[at(row - 1)] + 0.5 * from[at(row)] + 0.25 * from[at(row + 1)] + 1.0 / (row + 1);
    };
    std::vector<double> expectedA(kRows + 2, 0.0);
    std::vector<double> expectedB(kRows + 2, 1.0);
    for (int call = 0; call < 2; ++call) {
        for (int round = 0; round < kRounds; ++round) {
            std::vector<double> a = expectedA;
            for (int row = 1; row <= kRows; ++row) a[at(row)] = mix(expectedB, row);
            expectedA = a;
            std::vector<double> b = expectedB;
            for (int row = 1; row <= kRows; ++row) b[at(row)] = mix(expectedA, row);
            expectedB = b;
        }
    }
    for (const int threads : {1, 4}) {
        for (const bool inTeam : {false, true}) {
            for (const int failingRow : {0, 19}) {
                SCOPED_TRACE(testing::Message() << threads << " threads, " << (inTeam ? "in a step team" : "alone")
                                                << ", failing row " << failingRow);
                omp_set_num_threads(threads);
                std::vector<double> a(kRows + 2, 0.0);
                std::vector<double> b(kRows + 2, 1.0);
                RowSequence numbers;
                const auto phases = [&](int call) {
                    numbers.Reserve(kRows);
                    const std::uint64_t first = numbers.Last();
                    std::uint64_t last = first;
                    ParallelRowPhases(kOnTheTeam, [&](RowPhaseLoop& loop) {
                        std::uint64_t number = first;
                        for (int round = 0; round < kRounds; ++round) {
                            ++number;
                            if (loop.Leads()) last = number;
                            const auto numbered = [&](int row, int, int) {
                                if (call == 1 && round == 5 && row == failingRow) throw ModelError{kFailingCode};
                                if (row % 9 == round % 9) std::this_thread::sleep_for(std::chrono::microseconds(300));
                                a[at(row)] = mix(b, row);
                            };
                            if (!loop(1, kRows, extents.data(), numbers, number, numbered)) return;
                            const bool going = loop(1, kRows, extents.data(), [&](int row, int, int) {
                                for (int read = std::max(row - 1, 1); read <= std::min(row + 1, kRows); ++read) {
                                    numbers.Await(read - 1, number);
                                }
                                b[at(row)] = mix(a, row);
                            });
                            if (!going) return;
                        }
                    });
                    numbers.Used(last);
                };
                const int code = inTeam ? RunInStepTeam([&] {
                    phases(0);
                    phases(1);
                })
                                        : RunAlone([&] {
                                              phases(0);
                                              phases(1);
                                          });
                if (failingRow != 0) {
                    EXPECT_EQ(code, kFailingCode);
                    continue;
                }
                EXPECT_EQ(code, 0);
                EXPECT_EQ(a, expectedA);
                EXPECT_EQ(b, expectedB);
            }
        }
    }
}

// The phases' last loop has no barrier: the phases return once every row of
// it and of the loop without a barrier before it is done, slow rows among
// them, each row once; a row's error in the last loop is raised after the
// phases, alone and in a step team, at 1 and 4 threads.
TEST_F(StepTeamTest, TheLastLoopEndsWithThePhases)
{
    constexpr int kRows = 23;
    const std::vector<RowExtent> extents(kRows + 1, RowExtent{1, 1});
    for (const int threads : {1, 4}) {
        for (const int failing : {0, 17}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, failing row " << failing);
            omp_set_num_threads(threads);
            std::vector<std::atomic<int>> first(kRows + 1);
            std::vector<std::atomic<int>> last(kRows + 1);
            RowMarks marks;
            const auto phases = [&] {
                marks.Reset(kRows);
                ParallelRowPhases(kOnTheTeam, [&](RowPhaseLoop& loop) {
                    const bool going = loop(1, kRows, extents.data(), marks, [&](int row, int, int) {
                        if (row == 3) std::this_thread::sleep_for(std::chrono::milliseconds(3));
                        first[static_cast<size_t>(row)].fetch_add(1);
                    });
                    if (!going) return;
                    loop.Last(1, kRows, extents.data(), [&](int row, int, int) {
                        marks.Await(row - 1);
                        if (row == failing) throw ModelError{kFailingCode};
                        if (row == 5) std::this_thread::sleep_for(std::chrono::milliseconds(3));
                        EXPECT_EQ(first[static_cast<size_t>(row)].load(), 1);
                        last[static_cast<size_t>(row)].fetch_add(1);
                    });
                });
            };
            int code = 0;
            try {
                RunStepTeam(phases);
            } catch (const ModelError& error) {
                code = error.code;
            }
            EXPECT_EQ(code, failing != 0 ? kFailingCode : 0);
            for (int row = 1; row <= kRows; ++row) {
                EXPECT_EQ(first[static_cast<size_t>(row)].load(), 1) << "row " << row;
                if (failing == 0) {
                    EXPECT_EQ(last[static_cast<size_t>(row)].load(), 1) << "row " << row;
                }
            }
        }
    }
}

// What the step throws leaves the team on the calling thread, after the
// team has ended; with one thread the step runs without a team.
TEST_F(StepTeamTest, TheStepsErrorLeavesTheTeam)
{
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        omp_set_num_threads(threads);
        int level = -1;
        EXPECT_EQ(RunInStepTeam([&] {
                      level = omp_get_level();
                      throw ModelError{kFailingCode};
                  }),
                  kFailingCode);
        EXPECT_EQ(level, threads > 1 ? 1 : 0);
        EXPECT_FALSE(InParallelWork());
    }
}

}  // namespace

}  // namespace parallel_team_test
