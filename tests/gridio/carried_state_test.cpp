#include "gridio/carried_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame/diag_stream.h"
#include "frame/grid_table.h"
#include "frame/model_settings.h"
#include "frame/memory_handling.h"
#include "tests/support/test_support.h"

namespace carried_state_test {

namespace {

constexpr double kNodata = -9999.0;
constexpr int kRows = 3;
constexpr int kCols = 4;

class Allocator : public memory_handling {
public:
    Allocator() : memory_handling(nullptr) {}
};

uint64_t Bits(double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Values whose decimal forms of fewer than 17 digits are other numbers.
double Awkward(int seed) { return std::nextafter(0.1 * seed + 1.0 / 3.0, 10.0); }

// A 4 x 3 table as a run builds it: the radiation correction's factor
// (carried values, the count of steps since its computed step), a
// temperature with a monthly sum, a vegetation-period sum and a minimum,
// and an evaporation grid nobody carries.
struct ModelTable {
    explicit ModelTable(int seed)
    {
        table = std::make_unique<GridTable>();
        for (Grid2D* grid : {&factor, &temperature, &evaporation}) *grid = memory.matrix(0, kRows + 1, 0, kCols + 1, 0);
        GridEntry& f = (*table)[2];
        f.gridName = "RadiationCorrection";
        f.data = factor.rows();
        f.carried = true;
        f.carriedCount = 3.0;
        GridEntry& t = (*table)[3];
        t.gridName = "temperature";
        t.data = temperature.rows();
        t.firstRow = 1;
        t.lastRow = kRows;
        t.runningStatisticDigit = 3;
        t.runningStatistic = memory.matrix(1, kRows, 0, kCols, kRows);
        t.vegetationDigit = 1;
        t.vegetationPeriod = memory.matrix(1, kRows, 0, kCols, kRows);
        t.minimumWanted = 1;
        t.minimum = memory.matrix(1, kRows, 0, kCols, kRows);
        t.stepCounter = 17.0;
        t.vegetationWrite = 1;
        t.extremesStarted = 1;
        GridEntry& e = (*table)[4];
        e.gridName = "real_evaporation";
        e.data = evaporation.rows();
        for (int i = 1; i <= kRows; ++i) {
            for (int j = 1; j <= kCols; ++j) {
                const int k = seed * 100 + i * 10 + j;
                factor[i][j] = Awkward(k);
                temperature[i][j] = Awkward(k + 1);
                evaporation[i][j] = Awkward(k + 2);
                t.runningStatistic[i][j] = i == 2 && j == 1 ? kNodata : Awkward(k + 3);
                t.vegetationPeriod[i][j] = Awkward(k + 4);
                t.minimum[i][j] = Awkward(k + 5);
            }
        }
    }
    Allocator memory;
    std::unique_ptr<GridTable> table;
    Grid2D factor, temperature, evaporation;
};

// Every cell of rows `first..last` of the two grids has the same bits.
void ExpectSameBits(double** expected, double** actual, int first, int last, const char* what)
{
    for (int i = first; i <= last; ++i) {
        for (int j = 1; j <= kCols; ++j) {
            EXPECT_EQ(Bits(actual[i][j]), Bits(expected[i][j])) << what << " at " << i << ", " << j;
        }
    }
}

}  // namespace

// The end of a run read back by the run that continues it: every carried
// value bit for bit, the sums and counters go on, the extremes start empty,
// and what is not carried keeps the continued run's own values.
TEST(CarriedState, WrittenAndReadBackBitForBit)
{
    testsupport::TempDir dir;
    const std::string path = dir.file(carriedstate::kFileName);
    ModelTable end(1);
    ASSERT_TRUE(carriedstate::Write(path, *end.table, kRows, kCols));

    ModelTable continued(2);
    GridEntry& t = (*continued.table)[3];
    t.extremesStarted = 0;
    t.stepCounter = 0.0;
    t.vegetationWrite = 0;
    (*continued.table)[2].carriedCount = 5.0;
    const carriedstate::ReadOutcome outcome = carriedstate::Read(path, *continued.table, kRows, kCols, kNodata);
    EXPECT_TRUE(outcome.found);
    ASSERT_EQ(outcome.error, "");

    ExpectSameBits(end.factor.rows(), continued.factor.rows(), 1, kRows, "factor");
    EXPECT_EQ((*continued.table)[2].carriedCount, 3.0);
    const GridEntry& u = (*end.table)[3];
    ExpectSameBits(u.runningStatistic.rows(), t.runningStatistic.rows(), 1, kRows, "running sum");
    ExpectSameBits(u.vegetationPeriod.rows(), t.vegetationPeriod.rows(), 1, kRows, "vegetation sum");
    EXPECT_EQ(t.stepCounter, 17.0);
    EXPECT_EQ(t.vegetationWrite, 1);
    EXPECT_EQ(t.extremesStarted, 1);
    for (int i = 1; i <= kRows; ++i) {
        for (int j = 1; j <= kCols; ++j) {
            EXPECT_EQ(t.minimum[i][j], kNodata) << i << ", " << j;
            // Input and output grids are the continued run's own.
            EXPECT_EQ(continued.temperature[i][j], Awkward(200 + i * 10 + j + 1));
            EXPECT_EQ(continued.evaporation[i][j], Awkward(200 + i * 10 + j + 2));
        }
    }
}

// A statistic that has not summed yet carries nothing, and a continued run
// whose state folder has no file (an older one) starts afresh.
TEST(CarriedState, NothingBeforeTheFirstSumAndNoFile)
{
    testsupport::TempDir dir;
    const std::string path = dir.file(carriedstate::kFileName);
    ModelTable end(1);
    (*end.table)[3].extremesStarted = 0;
    ASSERT_TRUE(carriedstate::Write(path, *end.table, kRows, kCols));

    ModelTable continued(2);
    GridEntry& t = (*continued.table)[3];
    t.extremesStarted = 0;
    t.stepCounter = 4.0;
    const double before = t.runningStatistic[1][1];
    ASSERT_EQ(carriedstate::Read(path, *continued.table, kRows, kCols, kNodata).error, "");
    EXPECT_EQ(t.extremesStarted, 0);
    EXPECT_EQ(t.stepCounter, 4.0);
    EXPECT_EQ(Bits(t.runningStatistic[1][1]), Bits(before));
    EXPECT_EQ(Bits(continued.factor[1][1]), Bits(end.factor[1][1]));

    ModelTable fresh(3);
    const carriedstate::ReadOutcome none =
        carriedstate::Read(dir.file("no_such_folder/carried_state.bin"), *fresh.table, kRows, kCols, kNodata);
    EXPECT_FALSE(none.found);
    EXPECT_EQ(none.error, "");
    EXPECT_EQ(Bits(fresh.factor[1][1]), Bits(Awkward(311)));
}

// A file that does not fit this run names what does not fit; nothing is
// taken silently from another configuration.
TEST(CarriedState, FileThatDoesNotFitIsNamed)
{
    testsupport::TempDir dir;
    const std::string path = dir.file(carriedstate::kFileName);
    ModelTable end(1);
    ASSERT_TRUE(carriedstate::Write(path, *end.table, kRows, kCols));
    const std::string whole = testsupport::ReadFile(path);

    struct Case {
        const char* name;
        std::string content;
        int rows;
        void (*change)(GridTable&);
        const char* message;
    };
    const Case cases[] = {
        {"other measures", whole, kRows + 1, nullptr, "the grids have 3 x 4 cells, this run's 4 x 4"},
        {"another grid at the entry", whole, kRows, [](GridTable& t) { t[2].gridName = "shadow"; },
         "grid RadiationCorrection (entry 2) is not this run's grid there"},
        {"values no longer carried", whole, kRows, [](GridTable& t) { t[2].carried = false; },
         "grid RadiationCorrection is kept otherwise in this run"},
        {"statistic rows differ", whole, kRows, [](GridTable& t) { t[3].lastRow = 2; },
         "grid temperature is kept otherwise in this run"},
        {"cut short", whole.substr(0, whole.size() - 40), kRows, nullptr,
         "grid temperature: its vegetation-period sum cannot be read"},
        {"not the file", "theta 0.3\n" + whole, kRows, nullptr, "not a carried grid state"},
    };
    for (const Case& c : cases) {
        testsupport::WriteFile(path, c.content);
        ModelTable continued(2);
        if (c.change != nullptr) c.change(*continued.table);
        const carriedstate::ReadOutcome outcome = carriedstate::Read(path, *continued.table, c.rows, kCols, kNodata);
        EXPECT_TRUE(outcome.found) << c.name;
        EXPECT_EQ(outcome.error, c.message) << c.name;
    }
}

// A file of an older run lacks states this run carries (the glaciers'
// extent, the permafrost counters): they keep their input values, the
// read names them, and the start-up writes a WARNING for each; what the
// file holds is read as before.
TEST(CarriedState, AnOlderFileWithoutAStateThisRunCarriesStartsFromTheInput)
{
    testsupport::TempDir dir;
    const std::string path = dir.file(carriedstate::kFileName);
    ModelTable old(1);
    (*old.table)[2].carried = false;
    ASSERT_TRUE(carriedstate::Write(path, *old.table, kRows, kCols));

    ModelTable continued(2);
    (*continued.table)[3].carried = true;  // its sums in the file, its values not
    (*continued.table)[3].extremesStarted = 0;
    const carriedstate::ReadOutcome outcome = carriedstate::Read(path, *continued.table, kRows, kCols, kNodata);
    ASSERT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.missing, (std::vector<std::string>{"RadiationCorrection", "temperature"}));
    EXPECT_EQ(Bits(continued.factor[1][1]), Bits(Awkward(211)));
    EXPECT_EQ(Bits(continued.temperature[1][1]), Bits(Awkward(212)));
    ExpectSameBits((*old.table)[3].runningStatistic.rows(), (*continued.table)[3].runningStatistic.rows(), 1, kRows,
                   "running sum");

    // The start-up names each in a WARNING and goes on.
    std::ostringstream console;
    DiagStream log(dir.file("run.log"), 4, console);
    ModelTable run(2);
    (*run.table)[3].carried = true;
    ModelSettings settings;
    settings.initialStateDirectory = dir.file("");
    settings.geometry.nrows = kRows;
    settings.geometry.ncols = kCols;
    settings.geometry.nodata = kNodata;
    carriedstate::ReadAtStartUp(settings, *run.table, log);
    for (const char* name : {"RadiationCorrection", "temperature"}) {
        EXPECT_NE(console.str().find(path + " holds no carried grid " + name +
                                     " (written by an older run): it starts from its input grid"),
                  std::string::npos)
            << console.str();
    }
    const std::string diagnostics = testsupport::ReadFile(dir.file("run.log"));
    EXPECT_NE(diagnostics.find("level=\"2\" description= \"" + path + " holds no carried grid RadiationCorrection"),
              std::string::npos)
        << diagnostics;
}

// The marks of the vegetation period go on for an entry that carries values
// only, as for one with sums: the continued run's file says what the
// unbroken run's says.
TEST(CarriedState, VegetationMarksOfAValuesOnlyEntryAreRestored)
{
    testsupport::TempDir dir;
    const std::string path = dir.file(carriedstate::kFileName);
    ModelTable end(1);
    (*end.table)[2].vegetationWrite = 1;
    (*end.table)[2].vegetationReset = 1;
    ASSERT_TRUE(carriedstate::Write(path, *end.table, kRows, kCols));
    ModelTable continued(2);
    ASSERT_EQ(carriedstate::Read(path, *continued.table, kRows, kCols, kNodata).error, "");
    EXPECT_EQ((*continued.table)[2].vegetationWrite, 1);
    EXPECT_EQ((*continued.table)[2].vegetationReset, 1);
}

// Right after the standard grids: the values of the entries the table
// already holds under the same name, every other entry skipped.
TEST(CarriedState, PresentValuesReadBeforeTheModulesStart)
{
    testsupport::TempDir dir;
    const std::string path = dir.file(carriedstate::kFileName);
    ModelTable end(1);
    (*end.table)[3].carried = true;
    GridEntry& extentAtEnd = (*end.table)[5];
    extentAtEnd.gridName = "GlacierizedCells";
    extentAtEnd.data = end.evaporation.rows();
    extentAtEnd.carried = true;
    ASSERT_TRUE(carriedstate::Write(path, *end.table, kRows, kCols));

    // Only the extent exists yet; the factor's entry is another grid.
    ModelTable early(2);
    (*early.table)[2].gridName = "landuse";
    (*early.table)[5].gridName = "GlacierizedCells";
    Grid2D extent = early.memory.matrix(0, kRows + 1, 0, kCols + 1, 0);
    (*early.table)[5].data = extent.rows();
    EXPECT_TRUE(carriedstate::ReadPresentValues(path, *early.table, kRows, kCols));
    ExpectSameBits(end.evaporation.rows(), extent.rows(), 1, kRows, "extent");
    ExpectSameBits(end.temperature.rows(), early.temperature.rows(), 1, kRows, "temperature");
    EXPECT_EQ(Bits(early.factor[1][1]), Bits(Awkward(211)));
    EXPECT_FALSE(carriedstate::ReadPresentValues(dir.file("none.bin"), *early.table, kRows, kCols));
}

namespace {

// Entry 6 of `m` becomes the carried stack `name` of `levels` levels, every
// value a distinct awkward double from `seed`.
void AddCarriedStack(ModelTable& m, Stack3D& stack, int levels, int seed, const char* name)
{
    stack = m.memory.Matrix3D(0, kRows + 1, 0, kCols + 1, levels, 0);
    for (int i = 1; i <= kRows; ++i) {
        for (int j = 1; j <= kCols; ++j) {
            for (int k = 0; k <= levels; ++k) stack[i][j][k] = Awkward(seed + i * 100 + j * 10 + k);
        }
    }
    GridEntry& e = (*m.table)[6];
    e.gridName = name;
    e.stack = stack.planes();
    e.levelCount = levels;
    e.carried = true;
}

}  // namespace

// A carried stack (the layered snow's flux) goes back cell by cell, every
// level bit for bit; a run whose stack has another number of levels stops
// naming the grid.
TEST(CarriedState, StackReadBackBitForBit)
{
    testsupport::TempDir dir;
    const std::string path = dir.file(carriedstate::kFileName);
    constexpr int kLevels = 2;
    const auto withStack = [](ModelTable& m, Stack3D& stack, int levels, int seed) {
        AddCarriedStack(m, stack, levels, seed, "q_down_Snow");
    };
    ModelTable end(1);
    Stack3D endStack;
    withStack(end, endStack, kLevels, 1000);
    ASSERT_TRUE(carriedstate::Write(path, *end.table, kRows, kCols));

    ModelTable continued(2);
    Stack3D stack;
    withStack(continued, stack, kLevels, 5000);
    const carriedstate::ReadOutcome outcome = carriedstate::Read(path, *continued.table, kRows, kCols, kNodata);
    ASSERT_EQ(outcome.error, "");
    EXPECT_TRUE(outcome.missing.empty());
    for (int i = 1; i <= kRows; ++i) {
        for (int j = 1; j <= kCols; ++j) {
            for (int k = 0; k <= kLevels; ++k) EXPECT_EQ(Bits(stack[i][j][k]), Bits(endStack[i][j][k])) << i << j << k;
        }
    }
    // Read early, the stack is left to its module.
    ModelTable early(3);
    Stack3D earlyStack;
    withStack(early, earlyStack, kLevels, 7000);
    EXPECT_TRUE(carriedstate::ReadPresentValues(path, *early.table, kRows, kCols));
    EXPECT_EQ(Bits(earlyStack[1][1][0]), Bits(Awkward(7110)));
    EXPECT_EQ(Bits(early.factor[1][1]), Bits(end.factor[1][1]));

    ModelTable other(4);
    Stack3D otherStack;
    withStack(other, otherStack, kLevels + 1, 9000);
    EXPECT_EQ(carriedstate::Read(path, *other.table, kRows, kCols, kNodata).error,
              "grid q_down_Snow is kept otherwise in this run");
}

// A module's own entries read before it starts (the phenology's grids and
// fix-point stacks): the listed values and stacks as written, past the
// statistics of other entries; an entry not listed, or a stack of another
// level count, is left alone.
TEST(CarriedState, ListedEntriesWithTheirStacksReadEarly)
{
    testsupport::TempDir dir;
    const std::string path = dir.file(carriedstate::kFileName);
    const auto withStack = [](ModelTable& m, Stack3D& stack, int levels, int seed) {
        AddCarriedStack(m, stack, levels, seed, "MultipleStartTimes1");
    };
    ModelTable end(1);
    Stack3D endStack;
    withStack(end, endStack, 2, 1000);
    ASSERT_TRUE(carriedstate::Write(path, *end.table, kRows, kCols));

    ModelTable early(2);
    Stack3D stack;
    withStack(early, stack, 2, 5000);
    EXPECT_EQ(carriedstate::ReadEntries(path, *early.table, kRows, kCols, {6}), std::vector<int>{6});
    for (int i = 1; i <= kRows; ++i) {
        for (int j = 1; j <= kCols; ++j) {
            for (int k = 0; k <= 2; ++k) EXPECT_EQ(Bits(stack[i][j][k]), Bits(endStack[i][j][k])) << i << j << k;
        }
    }
    EXPECT_EQ(Bits(early.factor[1][1]), Bits(Awkward(211))) << "not listed";
    EXPECT_EQ(carriedstate::ReadEntries(path, *early.table, kRows, kCols, {2, 6}), (std::vector<int>{2, 6}));
    ExpectSameBits(end.factor.rows(), early.factor.rows(), 1, kRows, "factor");

    ModelTable other(3);
    Stack3D otherStack;
    withStack(other, otherStack, 3, 9000);
    EXPECT_TRUE(carriedstate::ReadEntries(path, *other.table, kRows, kCols, {6}).empty());
    EXPECT_EQ(Bits(otherStack[1][1][0]), Bits(Awkward(9110)));
    EXPECT_TRUE(carriedstate::ReadEntries(dir.file("none.bin"), *other.table, kRows, kCols, {6}).empty());
}

}  // namespace carried_state_test
