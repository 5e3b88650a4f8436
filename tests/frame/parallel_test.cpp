#include "frame/parallel.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "tests/support/test_support.h"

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

}  // namespace
