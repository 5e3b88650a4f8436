/*
 * Drives a zonal statistic through its life and compares the text file, the registry entry and the
 * zone records it leaves behind. The fixture owns the zone table, output list, path and registry,
 * and the statistic works on that memory directly, so a test sets them up before it builds the
 * statistic. Control then runs from construction to WriteHeader, then to steps of NewRow, AddCell
 * and CompleteRow, and ends with Flush or Release. Rows gather in a buffer, so the file shows them
 * after a flush, a release or a full buffer.
 */
#include "frame/zonal_statistic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "tests/support/test_support.h"

namespace zonal_statistic_test {

namespace {

using testsupport::ReadFile;
using testsupport::ReadLines;
using testsupport::TempDir;
using testsupport::WriteFile;

// A log, a zone table and a registry in a temporary folder.
class ZonalStatisticTest : public ::testing::Test {
protected:
    // The log is built from dir_ and console_, so both must stay declared before log_. The
    // registry gets its full size, which is larger than the capacity passed to WriteHeader; one
    // test looks at the entry just past that capacity.
    ZonalStatisticTest() : log_(dir_.file("diag.xml"), 4, console_) { registry_.resize(kStatisticsRegistrySize); }

    // Zone table with the given codes and area shares (entry 0 is no zone).
    void SetZones(const std::vector<double>& codes, const std::vector<double>& shares)
    {
        // Replaces the whole table, so sums booked by an earlier statistic are gone as well. Call
        // it before Make: the statistic keeps working on zones_.data(), and a reallocation here
        // would leave it with a dangling pointer.
        zones_.assign(codes.size() + 1, ZoneRecord{});
        for (std::size_t k = 0; k < codes.size(); ++k) {
            zones_[k + 1].zoneCode = codes[k];
            zones_[k + 1].areaShare = shares[k];
        }
    }

    // Builds a statistic on the fixture's members. The constructor may rewrite path_ in place, as
    // the output directory test shows, so a test that needs another path sets path_ before the
    // call.
    std::unique_ptr<zonalstatistic> Make(int code, int precision, std::vector<int> list = {}, bool minute = false,
                                         double** weights = nullptr, int rows = 0, int cols = 0)
    {
        list_ = std::move(list);
        // The list carries its own length in element 0: {5, 7} becomes {2, 5, 7}, and the
        // constructor gets the count 2 with a pointer to that 2. An empty list becomes {0} and is
        // passed as count 0 with a null pointer. It is a member so that the pointer outlives this
        // call.
        list_.insert(list_.begin(), static_cast<int>(list_.size()));
        return std::make_unique<zonalstatistic>(log_, weights, rows, cols, zones_.data(),
                                                static_cast<int>(zones_.size()) - 1, code, precision, path_,
                                                outputDirectory_, static_cast<int>(list_.size()) - 1,
                                                list_.size() > 1 ? list_.data() : nullptr, minute);
    }

    // One model step: every cell is (zone index, value) with weight 1.
    static void Step(zonalstatistic& stat, const std::vector<std::pair<int, double>>& cells, int64_t hour,
                     int64_t minute = 0)
    {
        // The order matters: NewRow opens the step, AddCell books into the zone records, and
        // CompleteRow closes the step with its time. The date is fixed, so rows differ in hour and
        // minute alone.
        stat.NewRow();
        int column = 1;
        for (const auto& [zone, value] : cells) {
            stat.AddCell(1, column++, zone, value, 1.0);
        }
        stat.CompleteRow(2000, 1, 1, hour, minute);
    }

    std::vector<std::string> FileLines() const { return ReadLines(dir_.file("stat.txt")); }

    // Stays the first member because log_ and path_ are initialised from it, and members are built
    // in the order of their declaration.
    TempDir dir_;
    std::ostringstream console_;
    DiagStream log_;
    // The statistic accumulates in these records, so a test can read the running sums here between
    // two AddCell calls.
    std::vector<ZoneRecord> zones_;
    std::vector<StatisticsRegistryEntry> registry_;
    std::vector<int> list_;
    std::string path_ = dir_.file("stat.txt");
    std::optional<std::string> outputDirectory_;
};

// Code 2001 is mode 2 with 1 step per row: one column per zone and a total behind them, hence 4
// value slots for 3 zones. Indices start at 1, and the total takes index 4 with zone code 0 and
// share 1.
TEST_F(ZonalStatisticTest, EveryZoneTwoStepsHeaderRowsLogAndRegistry)
{
    SetZones({3, 5, 7}, {0.5, 0.3, 0.2});
    auto stat = Make(2001, 3);
    ASSERT_TRUE(stat->IsActive());
    EXPECT_EQ(stat->WriteHeader("name", "text", registry_.data(), kStatisticsRegistryCapacity), 0);
    WritePendingStatisticHeaders(registry_.data(), kStatisticsRegistryCapacity);

    const StatisticsRegistryEntry& entry = registry_[0];
    ASSERT_FALSE(entry.IsFree());
    EXPECT_EQ(entry.valueSlots, 4);
    ASSERT_NE(entry.nameText, nullptr);
    EXPECT_EQ(*entry.nameText, "name_submodel:text");
    EXPECT_EQ(entry.zoneCodes[1], 3);
    EXPECT_EQ(entry.zoneCodes[3], 7);
    EXPECT_EQ(entry.zoneCodes[4], 0);
    EXPECT_DOUBLE_EQ(entry.areaShares[2], 0.3);
    EXPECT_DOUBLE_EQ(entry.areaShares[4], 1.0);
    EXPECT_TRUE(registry_[1].IsFree());

    // Zone 1 has the mean (1 + 3) / 2 = 2. The total averages the cells, (1 + 3 + 10 + 4) / 4 =
    // 4.5; weighting the zone means by the area shares would give 4.8 instead.
    Step(*stat, {{1, 1.0}, {1, 3.0}, {2, 10.0}, {3, 4.0}}, 1);
    EXPECT_DOUBLE_EQ(entry.currentValues[1], 2.0);
    EXPECT_DOUBLE_EQ(entry.currentValues[4], 4.5);
    Step(*stat, {{1, 2.0}, {1, 6.0}, {2, 20.0}, {3, 8.0}}, 2);
    // The three lines are the header, which WritePendingStatisticHeaders wrote through the
    // registry above.
    EXPECT_EQ(FileLines().size(), 3u) << "rows stay in memory until the flush";
    stat->Flush();

    const std::vector<std::string> expected = {
        "YY\tMM\tDD\tHH\t\"3\"\t\"5\"\t\"7\"\ttot_average",
        "name_submodel:text",
        "--\t--\t--\t--\t0.5000000\t0.3000000\t0.2000000\t1.0000",
        "2000\t 1\t 1\t 1\t2.000\t10.000\t4.000\t4.500",
        "2000\t 1\t 1\t 2\t4.000\t20.000\t8.000\t9.000",
    };
    EXPECT_EQ(FileLines(), expected);
    // Two rows of 64 bytes make the 128: each row holds 4 time values and 4 value slots of 8
    // bytes.
    EXPECT_NE(console_.str().find("write " + path_ + "(128 of 2097152 buffer-bytes)\n"), std::string::npos)
        << console_.str();

    // Release gives the registry entry back and adds nothing to the file, since the flush has
    // already written both rows.
    stat->Release();
    EXPECT_TRUE(registry_[0].IsFree());
    EXPECT_EQ(registry_[0].nameText, nullptr);
    EXPECT_EQ(FileLines().size(), 5u);
}

// An inactive statistic must accept the whole sequence of calls without effect. WriteHeader
// answers -1 instead of an index, and neither a file nor a registry entry appears.
TEST_F(ZonalStatisticTest, InactiveCodeWritesNothing)
{
    SetZones({3}, {1.0});
    for (const int code : {1000, 0, -5}) {
        auto stat = Make(code, 3);
        EXPECT_FALSE(stat->IsActive());
        EXPECT_EQ(stat->WriteHeader("n", "t", registry_.data(), kStatisticsRegistryCapacity), -1);
        Step(*stat, {{1, 1.0}}, 1);
        stat->Flush();
        stat->Release();
    }
    EXPECT_FALSE(std::filesystem::exists(path_));
    EXPECT_TRUE(registry_[0].IsFree());
}

// The thousands of the code choose the mode and the rest is the number of steps per row. Modes 1
// and 2 give means, 3 and 4 sums; modes 1 and 3 write the total alone, 2 and 4 the zones as well.
TEST_F(ZonalStatisticTest, MeanAndSumOverThreeSteps)
{
    struct Case {
        int code;
        const char* row;
    };
    // Zone 1 has one cell in steps 1 and 2 and two cells in step 3, so the
    // sum modes divide all value sums by the two cells of the last step.
    const Case cases[] = {
        {2003, "2000\t 1\t 1\t 3\t2.50\t2.50"},  // (1 + 2 + 3 + 4) / 4
        {4003, "2000\t 1\t 1\t 3\t5.00\t5.00"},  // (1 + 2 + 3 + 4) / 2
        {1003, "2000\t 1\t 1\t 3\t2.50"},
        {3003, "2000\t 1\t 1\t 3\t5.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        SetZones({1}, {1.0});
        auto stat = Make(c.code, 2);
        // A null registry with capacity 0 is allowed: the file is written as usual and nothing is
        // registered.
        stat->WriteHeader("n", "t", nullptr, 0);
        Step(*stat, {{1, 1.0}}, 1);
        Step(*stat, {{1, 2.0}}, 2);
        // Steps 1 and 2 only add to the sums. The third completes the row, which carries the time
        // of that last step, hour 3.
        EXPECT_EQ(stat->RowsBuffered(), 0);
        Step(*stat, {{1, 3.0}, {1, 4.0}}, 3);
        EXPECT_EQ(stat->RowsBuffered(), 1);
        // The next row starts from nothing.
        Step(*stat, {{1, 10.0}}, 4);
        // Steps 4 to 6 add up to 30 over three cells. A mean mode gives 30 / 3 = 10, a sum mode 30
        // / 1 = 30 because the last step has one cell. Anything left over from the first row would
        // change both.
        Step(*stat, {{1, 10.0}}, 5);
        Step(*stat, {{1, 10.0}}, 6);
        stat->Release();
        const auto lines = FileLines();
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[3], c.row);
        EXPECT_NE(lines[4].find("\t 6\t"), std::string::npos) << lines[4];
        EXPECT_NE(lines[4].find(c.code / 1000 <= 2 ? "\t10.00" : "\t30.00"), std::string::npos) << lines[4];
    }
}

// With a list the columns are limited to zones 5 and 7, but the total still includes zone 3: (1 +
// 2 + 6) / 3 = 3.0. The slots are the two listed zones and the total.
TEST_F(ZonalStatisticTest, OutputListColumnsAndTotalOverAllZones)
{
    SetZones({3, 5, 7}, {0.5, 0.3, 0.2});
    auto stat = Make(5001, 1, {5, 7});
    EXPECT_EQ(stat->WriteHeader("n", "t", registry_.data(), kStatisticsRegistryCapacity), 0);
    EXPECT_EQ(registry_[0].valueSlots, 3);
    Step(*stat, {{1, 1.0}, {2, 2.0}, {3, 6.0}}, 1);
    stat->Release();
    const std::vector<std::string> expected = {
        "YY\tMM\tDD\tHH\t\"5\"\t\"7\"\ttot_average",
        "n_submodel:t",
        "--\t--\t--\t--\t0.3000000\t0.2000000\t1.0000",
        "2000\t 1\t 1\t 1\t2.0\t6.0\t3.0",
    };
    EXPECT_EQ(FileLines(), expected);
}

// The list must follow the order of the zone table. In {5, 3} code 3 does exist, but it lies
// before the place where the search for the second entry begins, so it fails just like the unknown
// code 4.
TEST_F(ZonalStatisticTest, OutputListCodeWithoutZoneFails)
{
    SetZones({3, 5, 7}, {0.5, 0.3, 0.2});
    // The search for the second position starts at the second zone.
    for (const std::vector<int>& list : {std::vector<int>{5, 3}, std::vector<int>{4}}) {
        // Emptied in each pass because the message is compared with the whole console text.
        console_.str("");
        int code = 0;
        try {
            Make(5001, 3, list);
        } catch (const ModelError& error) {
            code = error.code;
        }
        EXPECT_EQ(code, 1);
        const std::string expected = "\n\n ------ error ------\n\n there is a code in the output list which no zone "
                                     "exists for (" +
                                     std::to_string(list.back()) + ")\n";
        EXPECT_EQ(console_.str(), expected);
    }
    // Closed before the file is read back, so that its content is complete.
    log_.Close();
    // The cause of the stop is a FATAL line, so a log filtered down to its
    // errors keeps it.
    EXPECT_NE(ReadFile(dir_.file("diag.xml")).find("level=\"0\""), std::string::npos);
}

// Precision 99 writes 1/3 with six significant digits rather than fixed decimals. Zone 2 has no
// cell: its column shows 0, and it adds no area to the total, which stays 1/3. The minute flag
// adds a column to the title line, the share line and the rows.
TEST_F(ZonalStatisticTest, EmptyZonePrecisionAndMinuteColumn)
{
    SetZones({1, 2}, {0.25, 0.75});
    auto stat = Make(2001, 99, {}, true);
    stat->WriteHeader("n", "t", nullptr, 0);
    Step(*stat, {{1, 1.0 / 3.0}}, 13, 45);
    stat->Release();
    const auto lines = FileLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "YY\tMM\tDD\tHH\tmm\t\"1\"\t\"2\"\ttot_average");
    EXPECT_EQ(lines[2], "--\t--\t--\t--\t--\t0.2500000\t0.7500000\t1.0000");
    EXPECT_EQ(lines[3], "2000\t 1\t 1\t13\t45\t0.333333\t0\t0.333333");
}

// Tracer concentrations (precision 99): a rounding residue below 0 is
// written as 0, a value further below 0 as it is.
TEST_F(ZonalStatisticTest, ConcentrationResidueBelowZeroIsWrittenAsZero)
{
    SetZones({1, 2}, {0.5, 0.5});
    auto stat = Make(2001, 99, {}, false);
    stat->WriteHeader("n", "t", nullptr, 0);
    // The total is cleaned in the same way: (-2e-20 - 0.0) / 2 is a residue as well and gives 0.
    // In the next step the small positive value keeps its digits, and the total is -0.5 / 2 =
    // -0.25.
    Step(*stat, {{1, -2e-20}, {2, -0.0}}, 13);
    Step(*stat, {{1, -0.5}, {2, 2e-20}}, 14);
    stat->Release();
    const auto lines = FileLines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3], "2000\t 1\t 1\t13\t0\t0\t0");
    EXPECT_EQ(lines[4], "2000\t 1\t 1\t14\t-0.5\t2e-20\t-0.25");
}

TEST_F(ZonalStatisticTest, CellWeightGridWeighsValuesAndAreas)
{
    // Row 1: weights 1 and 3; row 2: a missing weight and one outside.
    std::vector<double> row1{0.0, 1.0, 3.0};
    std::vector<double> row2{0.0, -9999.0, 2.0};
    // Rows and columns of the grid count from 1, so the row pointer at index 0 and the first value
    // of each row are never meant to be read.
    std::vector<double*> rows{nullptr, row1.data(), row2.data()};
    SetZones({1}, {1.0});
    auto stat = Make(1001, 3, {}, false, rows.data(), 2, 2);
    stat->WriteHeader("n", "t", nullptr, 0);
    stat->NewRow();
    stat->AddCell(1, 1, 1, 2.0, 1.0);  // area 1
    stat->AddCell(1, 2, 1, 6.0, 1.0);  // area 3
    // Each cell counts with area times weight: 1 + 3 = 4 for the areas and 2 * 1 + 6 * 3 = 20 for
    // the values.
    EXPECT_DOUBLE_EQ(zones_[1].weightedAreaSum, 4.0);
    EXPECT_DOUBLE_EQ(zones_[1].weightedValueSum, 20.0);
    stat->AddCell(2, 1, 1, 4.0, 0.5);  // missing weight: counts as area 1
    stat->AddCell(3, 1, 1, 4.0, 0.5);  // row outside the grid
    // Both cells without a usable area fall back to area 1, each adding 0.5 to the area sum and 4
    // * 0.5 = 2 to the value sum. The weight count ignores areas: 1 + 1 + 0.5 + 0.5 = 3. The row
    // below is then 24 / 5 = 4.8.
    EXPECT_DOUBLE_EQ(zones_[1].weightCount, 3.0);
    EXPECT_DOUBLE_EQ(zones_[1].weightedAreaSum, 5.0);
    EXPECT_DOUBLE_EQ(zones_[1].weightedValueSum, 24.0);
    stat->CompleteRow(2000, 1, 1, 1, 0);
    stat->Release();
    EXPECT_EQ(FileLines().back(), "2000\t 1\t 1\t 1\t4.800");
}

// The capacity is 2097152 bytes divided by 8 * (4 + slots), rounded down. Modes 1 and 3 keep 2
// slots whatever the zones or the list, so a row takes 48 bytes and 43690 fit.
TEST_F(ZonalStatisticTest, RowCapacityFromTheBufferBudget)
{
    SetZones({1, 2, 3}, {0.2, 0.3, 0.5});
    struct Case {
        int code;
        std::vector<int> list;
        int64_t rows;
        int64_t slots;
    };
    const Case cases[] = {
        {1001, {}, 43690, 2},
        {3001, {1, 2}, 43690, 2},
        {2001, {}, 2097152 / 64, 4},
        {5001, {1, 3}, 2097152 / 56, 3},
        {7001, {1}, 2097152 / 48, 2},
    };
    for (const Case& c : cases) {
        auto stat = Make(c.code, 3, c.list);
        EXPECT_EQ(stat->RowCapacity(), c.rows) << c.code;
        EXPECT_EQ(stat->ValueSlots(), c.slots) << c.code;
    }
}

TEST_F(ZonalStatisticTest, FullBufferIsAppendedAtOnceAndFlushBetweenRows)
{
    // 20000 zones leave room for 13 rows.
    std::vector<double> codes(20000);
    for (std::size_t k = 0; k < codes.size(); ++k) {
        codes[k] = static_cast<double>(k + 1);
    }
    SetZones(codes, std::vector<double>(codes.size(), 1.0 / 20000));
    auto stat = Make(2001, 0);
    // 20000 zones and the total need 8 * (4 + 20001) = 160040 bytes per row, and 2097152 / 160040
    // is a little over 13.
    ASSERT_EQ(stat->RowCapacity(), 13);
    stat->WriteHeader("n", "t", nullptr, 0);
    stat->WritePendingHeader();
    for (int hour = 1; hour <= 12; ++hour) {
        Step(*stat, {{1, 1.0}}, hour);
    }
    EXPECT_EQ(FileLines().size(), 3u);
    // The 13th row fills the buffer and is appended without a Flush: 3 header lines and 13 rows
    // make 16.
    Step(*stat, {{1, 1.0}}, 13);
    EXPECT_EQ(FileLines().size(), 16u);
    EXPECT_EQ(stat->RowsBuffered(), 0);

    // A flush between rows appends the rows so far; the next go to the next append.
    Step(*stat, {{1, 1.0}}, 14);
    stat->Flush();
    EXPECT_EQ(FileLines().size(), 17u);
    // A second flush with an empty buffer must not write the same row again.
    stat->Flush();
    EXPECT_EQ(FileLines().size(), 17u);
    Step(*stat, {{1, 1.0}}, 15);
    stat->Release();
    const auto lines = FileLines();
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[16].substr(0, 13), "2000\t 1\t 1\t14");
    EXPECT_EQ(lines[17].substr(0, 13), "2000\t 1\t 1\t15");
}

// The header waits until the run's files were checked: a file of the same
// name keeps its bytes through WriteHeader and a release without rows (a
// start-up that stops); the first rows, or the application once the files
// were checked, write the header in front.
TEST_F(ZonalStatisticTest, TheHeaderWaitsForTheFirstWrite)
{
    SetZones({3, 5}, {0.5, 0.5});
    enum class Then { Rows, Check, Stop };
    struct Case {
        const char* name;
        Then then;
        std::size_t lines;  // 0: the file as it was
    };
    for (const Case& c : {Case{"rows", Then::Rows, 4u}, Case{"checked", Then::Check, 3u},
                          Case{"stopped at the start-up", Then::Stop, 0u}}) {
        SCOPED_TRACE(c.name);
        WriteFile(path_, "an input\n");
        auto stat = Make(2001, 1);
        stat->WriteHeader("n", "t", registry_.data(), kStatisticsRegistryCapacity);
        EXPECT_EQ(ReadFile(path_), "an input\n");
        // WritePendingStatisticHeaders finds the statistic through this pointer. Release frees the
        // entry, so the next pass gets index 0 again.
        ASSERT_EQ(registry_[0].statistic, stat.get());
        if (c.then == Then::Rows) Step(*stat, {{1, 1.0}, {2, 3.0}}, 1);
        if (c.then == Then::Check) WritePendingStatisticHeaders(registry_.data(), kStatisticsRegistryCapacity);
        stat->Release();
        if (c.lines == 0) {
            EXPECT_EQ(ReadFile(path_), "an input\n");
            continue;
        }
        const std::vector<std::string> lines = FileLines();
        ASSERT_EQ(lines.size(), c.lines);
        EXPECT_EQ(lines[0], "YY\tMM\tDD\tHH\t\"3\"\t\"5\"\ttot_average");
        EXPECT_EQ(lines[1], "n_submodel:t");
    }
}

// A statistics file that cannot be written still stops the start-up.
TEST_F(ZonalStatisticTest, AFolderThatDoesNotExistStopsAtTheHeader)
{
    SetZones({3}, {1.0});
    path_ = dir_.file("missing/stat.txt");
    auto stat = Make(2001, 1);
    try {
        // The header text waits for the first write, but a path that cannot be opened is reported
        // here already, and the missing folder is not created.
        stat->WriteHeader("n", "t", nullptr, 0);
        FAIL() << "no error";
    } catch (const ModelError& error) {
        EXPECT_EQ(error.code, err::kStatisticOpen);
    }
    EXPECT_FALSE(std::filesystem::exists(dir_.file("missing")));
}

// With 0 steps a row is never complete, so the file ends after its three header lines. Unlike code
// 1000, code 3000 still counts as active and writes them.
TEST_F(ZonalStatisticTest, StepsZeroNeverGivesARow)
{
    SetZones({1}, {1.0});
    auto stat = Make(3000, 3);  // mode 3, steps 0
    ASSERT_EQ(stat->Steps(), 0);
    stat->WriteHeader("n", "t", nullptr, 0);
    stat->WritePendingHeader();
    for (int hour = 1; hour <= 5; ++hour) {
        Step(*stat, {{1, 1.0}}, hour);
    }
    stat->Release();
    EXPECT_EQ(FileLines().size(), 3u);
}

// The constructor changes the caller's path string itself. A relative name gets the directory in
// front; one that starts at the root or with ~ stays as it is.
TEST_F(ZonalStatisticTest, OutputDirectoryInFrontOfRelativePaths)
{
    SetZones({1}, {1.0});
    std::filesystem::create_directory(dir_.path() / "out");
    outputDirectory_ = dir_.file("out") + "/";
    struct Case {
        std::string path;
        std::string expected;
    };
    const Case cases[] = {
        {"rel.txt", dir_.file("out") + "/rel.txt"},
        {dir_.file("abs.txt"), dir_.file("abs.txt")},
        {"~/home.txt", "~/home.txt"},
    };
    for (const Case& c : cases) {
        path_ = c.path;
        auto stat = Make(1001, 3);
        EXPECT_EQ(path_, c.expected);
        EXPECT_EQ(stat->Path(), c.expected);
    }
    path_ = "rel.txt";
    auto stat = Make(1001, 3);
    stat->WriteHeader("n", "t", nullptr, 0);
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "out" / "rel.txt"));
}

TEST_F(ZonalStatisticTest, RegistryFullLeavesTheStatisticUnregistered)
{
    SetZones({1}, {1.0});
    double dummy = 0.0;
    // An entry counts as taken once currentValues is not null, so a dummy pointer is enough to
    // fill the registry.
    for (int i = 0; i < kStatisticsRegistryCapacity; ++i) {
        registry_[i].currentValues = &dummy;
    }
    auto stat = Make(1001, 3);
    // 0 is also the index of the first entry, so the return value does not tell a full registry
    // from a registration there.
    EXPECT_EQ(stat->WriteHeader("n", "t", registry_.data(), kStatisticsRegistryCapacity), 0);
    EXPECT_TRUE(registry_[kStatisticsRegistryCapacity].IsFree()) << "the entry past the capacity stays unused";
    stat->Release();
    EXPECT_EQ(registry_[0].currentValues, &dummy) << "release must not clear an entry it never took";

    // A free entry in the middle is taken.
    registry_[7].currentValues = nullptr;
    auto second = Make(1001, 3);
    EXPECT_EQ(second->WriteHeader("n", "t", registry_.data(), kStatisticsRegistryCapacity), 7);
    // Destroyed without a Release, so the destructor has to clear the entry itself.
    second.reset();
    EXPECT_TRUE(registry_[7].IsFree()) << "a destroyed statistic leaves no pointer behind";
}

TEST_F(ZonalStatisticTest, FileThatCannotBeOpenedFails)
{
    SetZones({1}, {1.0});
    path_ = dir_.path().string();  // a folder cannot be opened for writing, also as root
    auto stat = Make(1001, 3);
    int code = 0;
    try {
        stat->WriteHeader("n", "t", registry_.data(), kStatisticsRegistryCapacity);
    } catch (const ModelError& error) {
        code = error.code;
    }
    EXPECT_EQ(code, 15);
    EXPECT_NE(console_.str().find("error opening \n" + path_ + "\n"), std::string::npos) << console_.str();
    log_.Close();
    // The log holds the same message as the console, with a semicolon in place of the line break.
    EXPECT_NE(ReadFile(dir_.file("diag.xml")).find("level=\"0\" description= \"error opening ;"), std::string::npos);
}

// A booking that holds a zone's sums back ends with the same bits in every
// record as AddCell cell by cell: on a 4x3 grid with areas (one missing, one
// cell outside the area grid), zones that alternate and come back, values
// and weights whose sums round, over two bookings of one step.
TEST_F(ZonalStatisticTest, ZoneBookingGivesTheBitsOfAddCell)
{
    std::vector<std::vector<double>> areas{{}, {0.0, 0.7, 1.3, -9999.0, 0.9},
                                           {0.0, 1.1, 0.3, 2.9, 1.7}, {0.0, 0.1, 0.6, 1.9, 2.3}};
    std::vector<double*> areaRows{nullptr, areas[1].data(), areas[2].data(), areas[3].data()};
    struct Cell {
        int row, column, zone;
        double value, weight;
    };
    std::vector<Cell> cells;
    const int zoneOf[4][5] = {{}, {0, 1, 1, 2, 2}, {0, 2, 3, 3, 1}, {0, 1, 1, 0, 3}};
    for (int row = 1; row <= 3; ++row) {
        for (int column = 1; column <= 4; ++column) {
            const double value = 0.1 * row + 1.0 / (column + 2.0);
            const double g = column == 2 ? 0.35 : 0.0;
            cells.push_back({row, column, zoneOf[row][column], value, 1.0 - g});
            // Column 2 is split into a part of weight 0.65 with the value and one of weight 0.35
            // with value 0, so a zone gets two bookings in a row from the same cell.
            if (g > 0.0) cells.push_back({row, column, zoneOf[row][column], 0.0, g});
        }
    }
    cells.push_back({4, 1, 2, 0.3, 1.0});  // row outside the area grid

    const auto records = [&](bool booking, int code) {
        SetZones({10, 20, 30}, {0.2, 0.3, 0.5});
        auto stat = Make(code, 3, {}, false, areaRows.data(), 3, 4);
        stat->NewRow();
        for (int pass = 0; pass < 2; ++pass) {
            if (booking) {
                // The booking lives for one pass only. Its held sums must be back in the records
                // when the block ends, because the next pass and the returned copy build on them.
                ZoneBooking book(*stat);
                for (const Cell& c : cells) book.AddCell(c.row, c.column, c.zone, c.value * (pass + 1), c.weight);
            } else {
                for (const Cell& c : cells) stat->AddCell(c.row, c.column, c.zone, c.value * (pass + 1), c.weight);
            }
        }
        return zones_;
    };
    for (const int code : {2001, 1000}) {
        const std::vector<ZoneRecord> plain = records(false, code);
        const std::vector<ZoneRecord> booked = records(true, code);
        ASSERT_EQ(plain.size(), booked.size());
        for (std::size_t z = 0; z < plain.size(); ++z) {
            SCOPED_TRACE("code " + std::to_string(code) + " zone " + std::to_string(z));
            // Compares the bytes, since a tolerance would hide a different order of rounding, and
            // == would take -0.0 for 0.0.
            EXPECT_EQ(std::memcmp(&plain[z], &booked[z], sizeof(ZoneRecord)), 0);
        }
        if (code == 1000) {
            EXPECT_EQ(booked[1].weightCount, 0.0);  // inactive: nothing booked
        } else {
            // Makes sure that something was booked at all; two untouched tables would also be
            // equal.
            EXPECT_GT(booked[3].weightedValueSum, 0.0);
        }
    }
}

}  // namespace

}  // namespace zonal_statistic_test
