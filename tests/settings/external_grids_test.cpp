// The files exchanged with a coupled program on the fixture basin: the
// other program's grids read, renamed or deleted with the semaphore file;
// summed, mean, total and current grids written at an exchange; the
// statistics files.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "settings/external_grids.h"
#include "tests/settings/basin_run.h"

namespace external_grids_test {

using basintest::BasinRun;
using basintest::ControlText;
using basintest::InDomain;
using basintest::kNodata;
using settingstest::Expected;

namespace {

std::string WithCoupling(const std::string& lists)
{
    return ControlText{}.Text() + "[ExternalCoupling]\n1\nsync.sem\n10\nD\n60\n" + lists + "inform.sem\nx\n";
}

// The elevation model of the basin holds 500 + column.
double Dem(int column) { return 500.0 + column; }

std::vector<std::string> FilesStartingWith(const std::filesystem::path& folder, const std::string& prefix)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix)) names.push_back(name);
    }
    return names;
}

TEST(ExternalGrids, ReadIntoTheBoundGridThenRenamedDeletedOrKept)
{
    BasinRun<> run;
    ASSERT_EQ(run.Run(WithCoupling("3\nrenamed.asc [elevation_model] 0 1\ndeleted.asc RelCellArea 0 0\n"
                                   "kept.asc RelCellArea 0 2\n0\n0\n")),
              0);
    run.settings->BindExternalEntities(run.registry.data(), kStatisticsRegistryCapacity);
    run.WriteGrid("renamed.asc", [](int row, int column) { return InDomain(row, column) ? row * 10 + column : -9999; });
    run.WriteGrid("deleted.asc", [](int, int) { return 2; });
    run.WriteGrid("kept.asc", [](int, int) { return 3; });
    run.Write("sync.sem", "Command=Continue;");

    run.settings->ReadExternalGrids(2003, 3, 5, 6);
    double** dem = run.settings->GetElevationMatrix();
    EXPECT_EQ(dem[2][3], 23.0);
    EXPECT_EQ(dem[5][7], 57.0);
    EXPECT_EQ(run.settings->GetRelCellArea()[3][3], 3.0);  // the last grid read wins

    EXPECT_FALSE(std::filesystem::exists(run.file("renamed.asc")));
    const auto renamed = FilesStartingWith(run.dir.path(), "renamed.asc_2003_03_05_06_");
    ASSERT_EQ(renamed.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(run.file("deleted.asc")));
    EXPECT_TRUE(std::filesystem::exists(run.file("kept.asc")));
    EXPECT_FALSE(std::filesystem::exists(run.file("sync.sem")));
}

TEST(ExternalGrids, ReadFailures)
{
    {
        // Without the semaphore file the second try to delete it fails.
        BasinRun<> run;
        ASSERT_EQ(run.Run(WithCoupling("0\n0\n0\n")), 0);
        EXPECT_EQ(settingstest::ErrorCodeOf([&] { run.settings->ReadExternalGrids(2020, 1, 1, 0); }),
                  err::kSemaphoreDelete);
        const auto entries = run.Entries();
        EXPECT_EQ(entries.back(), Expected(0, "error deleting semaphore file sync.sem"));
    }
    {
        // A grid the reader cannot recognise ends with the reader's code.
        BasinRun<> run;
        ASSERT_EQ(run.Run(WithCoupling("1\nbad.asc [elevation_model] 0 0\n0\n0\n")), 0);
        run.settings->BindExternalEntities(run.registry.data(), kStatisticsRegistryCapacity);
        run.Write("bad.asc", "not a grid\n");
        run.Write("sync.sem", "");
        EXPECT_EQ(settingstest::ErrorCodeOf([&] { run.settings->ReadExternalGrids(2020, 1, 1, 0); }),
                  err::kGridFormat);
        EXPECT_TRUE(std::filesystem::exists(run.file("sync.sem")));
    }
}

// Two steps accumulated and a third at the exchange: "Sum" and "SumTotal"
// hold three times the grid, "Mean" the grid, the current grid itself; a
// day file of the total. At the next exchange "Sum" starts again and the
// total goes on.
TEST(ExternalGrids, SummedMeanTotalAndCurrentGrids)
{
    BasinRun<> run;
    ASSERT_EQ(run.Run(WithCoupling("0\n4\nsum.asc [elevation_model] Sum\nmean.asc [elevation_model] Mean\n"
                                   "et.asc [elevation_model] SumTotal_D\nnow.asc [elevation_model] any\n0\n")),
              0);
    defaultini& s = *run.settings;
    s.BindExternalEntities(run.registry.data(), kStatisticsRegistryCapacity);
    s.AccumulateExternalStatistics();
    s.AccumulateExternalStatistics();
    s.WriteExternalStatistics(0, 2, 1, 2020, false, true, false, false);

    struct Expectation {
        const char* file;
        double factor;
    };
    auto check = [&](const std::vector<Expectation>& expectations) {
        for (const Expectation& e : expectations) {
            SCOPED_TRACE(e.file);
            const auto cells = run.ReadAsciiGrid(std::string("out/") + e.file);
            ASSERT_EQ(cells.size(), 7u);
            for (int row = 1; row <= 6; ++row) {
                ASSERT_EQ(cells[static_cast<size_t>(row)].size(), 9u);
                for (int column = 1; column <= 8; ++column) {
                    const double expected = InDomain(row, column) ? e.factor * Dem(column) : kNodata;
                    EXPECT_DOUBLE_EQ(cells[static_cast<size_t>(row)][static_cast<size_t>(column)], expected);
                }
            }
        }
    };
    check({{"sum.asc", 3}, {"mean.asc", 1}, {"et.asc", 3}, {"SumTotal_EndOf_Day_2020_01_02_et.asc", 3}});
    // The current grid is written as it is: nodata outside the domain too.
    EXPECT_EQ(run.ReadAsciiGrid("out/now.asc")[3][3], Dem(3));
    EXPECT_FALSE(std::filesystem::exists(run.file("out/SumTotal_EndOf_Month_2020_01_et.asc")));

    std::filesystem::remove(run.file("out/SumTotal_EndOf_Day_2020_01_02_et.asc"));
    s.WriteExternalStatistics(1, 2, 1, 2020, true, false, false, false);
    check({{"sum.asc", 1}, {"mean.asc", 1}, {"et.asc", 4}});
    EXPECT_FALSE(std::filesystem::exists(run.file("out/SumTotal_EndOf_Day_2020_01_02_et.asc")));
}

// A grid that changes from step to step tells the sum and the mean of the
// steps since the last exchange from the current values: steps of k times
// the elevation, k = 1, 2, 6, give the sum 9 and the mean 3 times it.
TEST(ExternalGrids, SumAndMeanOfAGridThatChangesEveryStep)
{
    BasinRun<> run;
    ASSERT_EQ(run.Run(WithCoupling("0\n2\nsum.asc [elevation_model] Sum\nmean.asc [elevation_model] Mean\n0\n")), 0);
    defaultini& s = *run.settings;
    s.BindExternalEntities(run.registry.data(), kStatisticsRegistryCapacity);
    double** dem = run.table[2].data;
    ASSERT_NE(dem, nullptr);
    auto setFactor = [&](double k) {
        for (int row = 1; row <= 6; ++row) {
            for (int column = 1; column <= 8; ++column) {
                if (InDomain(row, column)) dem[row][column] = k * Dem(column);
            }
        }
    };
    setFactor(1);
    s.AccumulateExternalStatistics();
    setFactor(2);
    s.AccumulateExternalStatistics();
    setFactor(6);
    s.WriteExternalStatistics(0, 2, 1, 2020, false, true, false, false);
    for (const auto& [file, factor] : {std::pair{"out/sum.asc", 9.0}, std::pair{"out/mean.asc", 3.0}}) {
        SCOPED_TRACE(file);
        const auto cells = run.ReadAsciiGrid(file);
        for (int row = 1; row <= 6; ++row) {
            for (int column = 1; column <= 8; ++column) {
                if (!InDomain(row, column)) continue;
                EXPECT_DOUBLE_EQ(cells[static_cast<size_t>(row)][static_cast<size_t>(column)], factor * Dem(column));
            }
        }
    }
}

// Three zones: value slots 1..3, area shares and zone codes; slot 0 unused.
struct ThreeZones {
    std::string name;
    std::vector<double> current{0.0, 1.0, 2.0, 4.0};
    std::vector<double> sums = std::vector<double>(4, 0.0);
    std::vector<double> shares{0.0, 0.5, 0.25, 0.25};
    std::vector<int64_t> codes{0, 3, 7, 12};
    void Enter(StatisticsRegistryEntry& entry)
    {
        entry.valueSlots = 4;
        entry.currentValues = current.data();
        entry.runningSums = sums.data();
        entry.areaShares = shares.data();
        entry.zoneCodes = codes.data();
        entry.nameText = &name;
    }
};

TEST(ExternalStatistics, FilesBySumMeanTotalAndCurrent)
{
    BasinRun<> run;
    ASSERT_EQ(run.Run(WithCoupling("0\n0\n4\nsum.txt first Sum\nmean.txt second Mean\ntotal.txt third SumTotal\n"
                                   "now.txt fourth any\n")),
              0);
    std::vector<ThreeZones> statistics(4);
    const char* names[] = {"first_submodel:(default)", "second_submodel:(default)", "third_submodel:(default)",
                           "fourth_submodel:(default)"};
    for (size_t k = 0; k < 4; ++k) {
        statistics[k].name = names[k];
        statistics[k].Enter(run.registry[k]);
    }
    defaultini& s = *run.settings;
    s.BindExternalEntities(run.registry.data(), kStatisticsRegistryCapacity);
    s.AccumulateExternalStatistics();
    s.WriteExternalStatistics(6, 2, 1, 2020, false, true, false, false);

    const std::string head = "date: 2020-01-02\nhour: 06h\n";
    EXPECT_EQ(testsupport::ReadFile(run.file("out/sum.txt")),
              head + "first_submodel:(default); 2 zones\n3\t2\n7\t4\n12\t8\naverage\t4\n");
    EXPECT_EQ(testsupport::ReadFile(run.file("out/mean.txt")),
              head + "second_submodel:(default); 2 zones\n3\t1\n7\t2\n12\t4\naverage\t2\n");
    EXPECT_EQ(testsupport::ReadFile(run.file("out/total.txt")),
              head + "third_submodel:(default); 2 zones\n3\t2\n7\t4\n12\t8\naverage\t4\n");
    EXPECT_EQ(testsupport::ReadFile(run.file("out/now.txt")),
              head + "fourth_submodel:(default); 2 zones\n3\t1\n7\t2\n12\t4\naverage\t2\n");
    // Sum and Mean start again; the total keeps growing.
    EXPECT_EQ(statistics[0].sums, (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(statistics[1].sums, (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(statistics[2].sums, (std::vector<double>{0, 2, 4, 8}));
    EXPECT_EQ(statistics[3].sums, (std::vector<double>{0, 0, 0, 0}));

    // A long name text is cut to its first 150 characters.
    statistics[0].name = std::string(200, 'n');
    s.WriteExternalStatistics(7, 2, 1, 2020, true, false, false, false);
    EXPECT_EQ(testsupport::ReadLines(run.file("out/sum.txt"))[2], std::string(150, 'n') + "...; 2 zones");
    EXPECT_EQ(testsupport::ReadFile(run.file("out/total.txt")),
              "date: 2020-01-02\nhour: 07h\nthird_submodel:(default); 2 zones\n3\t3\n7\t6\n12\t12\naverage\t6\n");
}

// Statistics that change from step to step: "Sum" adds every step's
// values, "Mean" divides by the steps; neither is the current value.
TEST(ExternalStatistics, SumAndMeanOfValuesThatChangeEveryStep)
{
    BasinRun<> run;
    ASSERT_EQ(run.Run(WithCoupling("0\n0\n2\nsum.txt first Sum\nmean.txt second Mean\n")), 0);
    std::vector<ThreeZones> statistics(2);
    statistics[0].name = "first_submodel:(default)";
    statistics[1].name = "second_submodel:(default)";
    for (size_t k = 0; k < 2; ++k) statistics[k].Enter(run.registry[k]);
    defaultini& s = *run.settings;
    s.BindExternalEntities(run.registry.data(), kStatisticsRegistryCapacity);
    for (const double factor : {1.0, 2.0}) {
        for (ThreeZones& z : statistics) z.current = {0.0, factor, 2.0 * factor, 4.0 * factor};
        s.AccumulateExternalStatistics();
    }
    for (ThreeZones& z : statistics) z.current = {0.0, 6.0, 12.0, 24.0};
    s.WriteExternalStatistics(6, 2, 1, 2020, false, true, false, false);
    const std::string head = "date: 2020-01-02\nhour: 06h\n";
    EXPECT_EQ(testsupport::ReadFile(run.file("out/sum.txt")),
              head + "first_submodel:(default); 2 zones\n3\t9\n7\t18\n12\t36\naverage\t18\n");
    EXPECT_EQ(testsupport::ReadFile(run.file("out/mean.txt")),
              head + "second_submodel:(default); 2 zones\n3\t3\n7\t6\n12\t12\naverage\t6\n");
}

// A statistics file that cannot be written ends the run: the other program
// would otherwise read the previous exchange as current.
TEST(ExternalStatistics, FileThatCannotBeWrittenEndsTheRun)
{
    BasinRun<> run;
    ASSERT_EQ(run.Run(WithCoupling("0\n0\n1\nmissing/sum.txt first Sum\n")), 0);
    ThreeZones statistic;
    statistic.name = "first_submodel:(default)";
    statistic.Enter(run.registry[0]);
    defaultini& s = *run.settings;
    s.BindExternalEntities(run.registry.data(), kStatisticsRegistryCapacity);
    EXPECT_EQ(settingstest::ErrorCodeOf([&] { s.WriteExternalStatistics(6, 2, 1, 2020, false, true, false, false); }),
              err::kGridOpenWrite);
    const auto entries = run.Entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back(), Expected(1, "error writing out/missing/sum.txt: No such file or directory"));
}

TEST(ExternalGridNames, RenamedAndClock)
{
    EXPECT_EQ(RenamedExternalGridName("in/gw.asc", 2003, 3, 5, 6, 12345), "in/gw.asc_2003_03_05_06_12345");
    const long before = static_cast<long>(std::clock());
    EXPECT_GE(BusyWaitClockTicks(100) - before, 100);
}

}  // namespace

}  // namespace external_grids_test
