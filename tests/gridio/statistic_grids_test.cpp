/*
 * Drives WriteStatisticGrids through simulated hourly steps on a small basin and checks which
 * grids are written, when, under which name and with which cell values. StatisticRun builds the
 * model tables and a StatisticProbe, whose overridden writers keep a copy of what they are given
 * and then pass it on to the real writers. A test registers grids with a numeric code, sets the
 * step date, fills the matrices and calls WriteStatisticGrids, in that order for a step. It then
 * compares the recorded names, dates and cells, and in places the files in the temporary folder.
 * The decimal digits of the code choose the outputs independently of each other.
 */
#include "gridio/statistic_grids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_table.h"
#include "frame/modelobject.h"
#include "settings/zone_ranking.h"
#include "tests/support/small_model.h"
#include "tests/support/test_support.h"

namespace statistic_grids_test {

namespace {

constexpr double kNodata = -9999.0;
constexpr int kCols = 8;
constexpr int kRows = 6;

// The basin of the settings tests: zone 7 in columns 2-4, zone 3 in columns
// 5-7 of rows 2-5, a nodata frame and the interior nodata cell (3, 6).
bool InZone(int row, int column)
{
    // The rectangle has 24 cells and the hole at (3, 6) leaves 23. The hole shows whether a
    // statistic respects nodata inside the row extents too, not just at the frame.
    return row >= 2 && row <= 5 && column >= 2 && column <= 7 && !(row == 3 && column == 6);
}

// One grid written: its name as handed to the writer, the date of the step
// and the cells (rows 1..6, columns 1..8, row by row).
struct Written {
    std::string name;
    ModelDate date;
    std::vector<double> cells;
    // Row and column count from 1 while the vector counts from 0: (2, 2) is index 8 + 1 = 9.
    double at(int row, int column) const { return cells[static_cast<size_t>((row - 1) * kCols + column - 1)]; }
};

// A model object that records every grid and stack it writes and then writes
// it as the model does.
class StatisticProbe : public modelobject {
public:
    explicit StatisticProbe(const ModelSettings& settings) : modelobject(settings) { moduleName = "statistic_test"; }
    void SetStepMinutes(int minutes) { timeStepMinutes = minutes; }

    void WriteGrid(const std::string& fileName, double** grid, int text, int doublePrecision, int netcdf, int64_t year,
                   int64_t month, int64_t day, int64_t hour, int64_t minute) override
    {
        // The cells are copied before the call is passed on, because the tests refill the same
        // matrix at the next step and a kept pointer would show the later values.
        grids.push_back({fileName, ModelDate{year, month, day, hour, minute}, Cells(grid)});
        modelobject::WriteGrid(fileName, grid, text, doublePrecision, netcdf, year, month, day, hour, minute);
    }
    void WriteGridSimple(const std::string& fileName, double** grid, int text, int doublePrecision, int netcdf) override
    {
        // This writer gets no date, so the current step date is recorded. Tests use it to check at
        // which step a statistic came out.
        statistics.push_back({fileName, GetCurrentStepDate(), Cells(grid)});
        modelobject::WriteGridSimple(fileName, grid, text, doublePrecision, netcdf);
    }
    void WriteStack(const std::string& fileName, double*** stack, int levelCount, int text, int doublePrecision,
                    int netcdf) override
    {
        // The cells stay empty, so at() must not be used on a recorded stack.
        stacks.push_back({fileName, GetCurrentStepDate(), {}});
        modelobject::WriteStack(fileName, stack, levelCount, text, doublePrecision, netcdf);
    }

    // The statistic grids written under `name`.
    std::vector<Written> Statistics(const std::string& name) const
    {
        // Matches the name as handed to the writer, without the output directory, and keeps the
        // order of writing. The result is empty if nothing was written under that name.
        std::vector<Written> found;
        std::copy_if(statistics.begin(), statistics.end(), std::back_inserter(found),
                     [&](const Written& w) { return w.name == name; });
        return found;
    }
    std::vector<std::string> StatisticNames() const
    {
        std::vector<std::string> names;
        // A name written twice appears twice, so a comparison with a full list also catches
        // repeated writes.
        for (const Written& w : statistics) names.push_back(w.name);
        return names;
    }

    // Sorted by the writer that was called: the grids themselves, plain or dated, come through
    // WriteGrid and the statistics through WriteGridSimple. An empty list therefore shows that
    // this kind of output did not happen.
    std::vector<Written> grids;
    std::vector<Written> statistics;
    std::vector<Written> stacks;

private:
    static std::vector<double> Cells(double** grid)
    {
        std::vector<double> cells;
        // The row pointers are indexed from column 1, so each row contributes elements 1 to 8 and
        // skips element 0.
        for (int r = 1; r <= kRows; ++r) cells.insert(cells.end(), grid[r] + 1, grid[r] + 1 + kCols);
        return cells;
    }
};

// A model object of the basin with the zone grid in entry 1 and "MPIRegions"
// (0 on the domain) in entry 2, working in a temporary folder that holds the
// output directory "out/".
struct StatisticRun : testsupport::SmallModel {
    modelobject allocator;
    // The table and the settings hold raw pointers into the zone, the regions and the ranking, so
    // these members have to live as long as the object is used.
    Grid2D zone;
    Grid2D regions;
    ZoneRanking ranking;
    std::unique_ptr<StatisticProbe> object;
    // Keeps the registered matrices alive, since the table and the tests work with their row
    // pointers.
    std::vector<Grid2D> grids;

    explicit StatisticRun(ModelDate end, std::optional<std::string> outputDirectory = std::string("out/"),
                          bool withRegions = true)
        : SmallModel(testsupport::SmallGrid{kCols, kRows, 3500000.0, 5500000.0, 100.0, kNodata})
    {
        // Must come before the directory is made, because "out" is a relative path and would
        // otherwise be created outside the temporary folder.
        WorkInFolder();
        std::filesystem::create_directory("out");
        zone = Made([](int r, int c) { return InZone(r, c) ? (c <= 4 ? 7.0 : 3.0) : kNodata; });
        table[1].fileName = "zone.asc";
        table[1].gridName = "[zone_grid]";
        table[1].data = zone.rows();
        // Left out when a test wants to see how the run ends without this grid.
        if (withRegions) {
            regions = Made([](int r, int c) { return InZone(r, c) ? 0.0 : kNodata; });
            table[2].fileName = "";
            table[2].gridName = "MPIRegions";
            table[2].data = regions.rows();
        }
        ranking = RankZoneGrid(zone.rows(), nullptr, kCols, kRows, kNodata, 100.0);

        ModelSettings& s = settings;
        // Points into the ranking's own storage, so the ranking must be computed first and not
        // replaced afterwards.
        s.rowExtents = ranking.rowExtents.data();
        s.endDate = end;
        s.outputDirectory = outputDirectory;
        s.writeAsciiGrids = true;
        // The settings are complete at this point; the object is constructed from them.
        object = std::make_unique<StatisticProbe>(s);
        // Matches the steps of Hourly. With 60 minutes, 23:00 is the last step of a day, and that
        // is where the tests expect daily and monthly files.
        object->SetStepMinutes(60);
    }

    Grid2D Made(const std::function<double(int, int)>& f)
    {
        // Columns are allocated from 0, but only 1 to 8 are filled, as the model counts from 1.
        Grid2D grid = allocator.matrix(1, kRows, 0, kCols, kRows);
        for (int r = 1; r <= kRows; ++r) {
            for (int c = 1; c <= kCols; ++c) grid[r][c] = f(r, c);
        }
        return grid;
    }

    // Registers a grid of the probe at `index` and returns its matrix.
    double** Register(int index, const std::string& fileName, int code, const std::string& outputName = {})
    {
        grids.push_back(Made([](int, int) { return 0.0; }));
        // An empty name leaves the table entry's output name as it was. A given one is set before
        // the grid is registered.
        if (!outputName.empty()) table[index].outputName = outputName;
        // The file name also serves as the grid's name, which is how the vegetation grids get the
        // names they are looked up by.
        object->RegisterGrid(index, fileName, grids.back().rows(), nullptr, 0, fileName, code, 1, kRows);
        return grids.back().rows();
    }

    // Every cell of the grid, counted or not.
    static void Fill(double** grid, double value)
    {
        // Cells outside the zone get the value as well, so a nodata there in a result was set by
        // the statistic and not by the input.
        for (int r = 1; r <= kRows; ++r) std::fill(grid[r] + 1, grid[r] + 1 + kCols, value);
    }

    // Hourly steps from `first` to `last` (whole hours), calling `step` with
    // each date after it has been made the current one.
    void Hourly(ModelDate first, ModelDate last, const std::function<void(const ModelDate&)>& step)
    {
        // Both ends are included, so 1 March 0:00 to 31 March 23:00 makes 744 steps. The loop ends
        // only when the date equals `last`: a `last` before `first` or with other minutes would
        // never be met.
        for (ModelDate d = first;;) {
            object->SetCurrentStepDate(d);
            step(d);
            if (d == last) break;
            // Carries hour into day, day into month and month into year. After 29 February 2024
            // 23:00 the day becomes 30, which is more than 29, so the date turns to 1 March 0:00.
            if (++d.hour == 24) {
                d.hour = 0;
                if (++d.day > DaysInMonth(d.year, d.month)) {
                    d.day = 1;
                    if (++d.month == 13) {
                        d.month = 1;
                        ++d.year;
                    }
                }
            }
        }
    }

    bool Exists(const std::string& path) const { return std::filesystem::exists(dir.path() / path); }
};

}  // namespace

TEST(StatisticGrids, DatedNamesOfGridsAndStacks)
{
    // The end date lies far ahead, so no end-of-run output mixes with the dated files. Without an
    // output directory the names are used as they stand.
    StatisticRun run({2021, 1, 1, 0, 0}, std::nullopt);
    StatisticProbe& o = *run.object;
    run.Register(3, "tempr.asc", 2, "out/tempr.grd");
    o.SetCurrentStepDate({2020, 3, 15, 12, 30});
    // Three calls at the same step would give the same name, so the second and third must get a
    // counter instead of replacing the first file.
    for (int call = 0; call < 3; ++call) o.WriteStatisticGrids(3);
    ASSERT_EQ(o.grids.size(), 3u);
    EXPECT_EQ(o.grids[0].name, "out/tempr_20200315.1230");
    EXPECT_EQ(o.grids[1].name, "out/tempr_20200315.1230_001");
    EXPECT_EQ(o.grids[2].name, "out/tempr_20200315.1230_002");
    EXPECT_EQ(o.grids[2].date, (ModelDate{2020, 3, 15, 12, 30}));
    for (const Written& w : o.grids) EXPECT_TRUE(run.Exists(w.name)) << w.name;

    Stack3D stack = o.Matrix3D(1, kRows, 0, kCols, 2, 0);
    run.table[4].fileName = "tempr.stk";
    // Entry 5 is registered while the arguments are evaluated; its matrix serves as the grid of
    // stack entry 4.
    o.RegisterGrid(4, "tempr.stk", run.Register(5, "stack_layer.asc", 0), stack.planes(), 2, "snow_stack", 2, 1, kRows);
    o.WriteGridEntry(4);
    // Stack names carry the hour but no minutes, so 12:45 collides with 12:30 and gets the
    // counter. The stem "tempr" is also cut to four letters.
    o.SetCurrentStepDate({2020, 3, 15, 12, 45});
    o.WriteGridEntry(4);
    ASSERT_EQ(o.stacks.size(), 2u);
    EXPECT_EQ(o.stacks[0].name, "temp_20200315.012");
    EXPECT_EQ(o.stacks[1].name, "temp_20200315.012_001");
    EXPECT_TRUE(run.Exists("temp_20200315.012"));
    EXPECT_TRUE(run.Exists("temp_20200315.012_001"));
}

TEST(StatisticGrids, MarchInHourlySteps)
{
    StatisticRun run({2020, 3, 31, 23, 0});
    StatisticProbe& o = *run.object;
    // In 331 the last digit writes the grid at every call, the middle one makes a monthly sum and
    // the first one the minimum and maximum of the run. In 81 the 8 makes a daily mean.
    double** albedo = run.Register(3, "albedo.asc", 331);
    double** tempr = run.Register(4, "tempr.asc", 81);
    StatisticRun::Fill(albedo, 0.2);
    int calls = 0;
    std::vector<ModelDate> monthlyWrites;
    run.Hourly({2020, 3, 1, 0, 0}, {2020, 3, 31, 23, 0}, [&](const ModelDate& d) {
        ++calls;
        // Day and hour are both readable in the value, so a mean taken over the wrong hours or the
        // wrong day shows.
        StatisticRun::Fill(tempr, 100.0 * static_cast<double>(d.day) + static_cast<double>(d.hour));
        // Comparing the count before and after the call finds the step at which the file was
        // written.
        const size_t before = o.Statistics("albedo_202003.sum").size();
        o.WriteStatisticGrids(3);
        if (o.Statistics("albedo_202003.sum").size() > before) monthlyWrites.push_back(d);
        o.WriteStatisticGrids(4);
    });
    ASSERT_EQ(calls, 744);

    // The code-331 grid itself at every call.
    const auto albedoWrites =
        std::count_if(o.grids.begin(), o.grids.end(), [](const Written& w) { return w.name == "albedo.asc"; });
    EXPECT_EQ(albedoWrites, 744);
    EXPECT_TRUE(run.Exists("out/albedo.asc"));

    // Its monthly sum once, at the step of 31 March 23:00.
    ASSERT_EQ(monthlyWrites.size(), 1u);
    EXPECT_EQ(monthlyWrites[0], (ModelDate{2020, 3, 31, 23, 0}));
    EXPECT_TRUE(run.Exists("out/albedo_202003.sum"));
    const Written sum = o.Statistics("albedo_202003.sum").at(0);
    for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kCols; ++c) {
            if (InZone(r, c)) {
                // 0.2 has no exact binary form and is added 744 times, so the sum of 148.8 is
                // compared with a tolerance.
                EXPECT_NEAR(sum.at(r, c), 744 * 0.2, 1e-9) << r << "," << c;
            } else {
                EXPECT_EQ(sum.at(r, c), kNodata) << r << "," << c;
            }
        }
    }
    // Minimum and maximum at the end only.
    for (const char* name : {"albedo.min", "albedo.max"}) {
        const auto written = o.Statistics(name);
        ASSERT_EQ(written.size(), 1u) << name;
        EXPECT_EQ(written[0].date, (ModelDate{2020, 3, 31, 23, 0})) << name;
        // A minimum or maximum is a copied value and not a sum, so it can be compared exactly.
        EXPECT_EQ(written[0].at(2, 2), 0.2) << name;
        EXPECT_EQ(written[0].at(3, 6), kNodata) << name;
        EXPECT_TRUE(run.Exists(std::string("out/") + name)) << name;
    }

    // The code-81 grid: a daily mean at the end of every day.
    const auto fifteenth = o.Statistics("tempr_002003.15m");
    ASSERT_EQ(fifteenth.size(), 1u);
    EXPECT_EQ(fifteenth[0].date, (ModelDate{2020, 3, 15, 23, 0}));
    // The hours 0 to 23 add up to 276, and 276 / 24 = 11.5. A mean that left out an hour or took
    // one from the next day would differ.
    EXPECT_DOUBLE_EQ(fifteenth[0].at(2, 2), 1500.0 + 11.5);  // hours 0..23 of the 15th
    EXPECT_EQ(fifteenth[0].at(1, 1), kNodata);
    EXPECT_TRUE(run.Exists("out/tempr_002003.15m"));
    const auto names = o.StatisticNames();
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.starts_with("tempr_"); }),
              31);
}

TEST(StatisticGrids, LeapYearFebruary)
{
    // The run ends after the last step simulated here, so the one file expected can only come from
    // the end of the month.
    StatisticRun run({2024, 3, 10, 0, 0});
    StatisticProbe& o = *run.object;
    double** grid = run.Register(3, "snow.asc", 31);
    StatisticRun::Fill(grid, 1.0);
    std::vector<ModelDate> writes;
    run.Hourly({2024, 2, 1, 0, 0}, {2024, 2, 29, 23, 0}, [&](const ModelDate& d) {
        const size_t before = o.statistics.size();
        o.WriteStatisticGrids(3);
        if (o.statistics.size() > before) writes.push_back(d);
    });
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], (ModelDate{2024, 2, 29, 23, 0}));
    EXPECT_EQ(o.statistics[0].name, "snow_202402.sum");
    // 696 hours: the sum must run through the 29th and not close on the 28th.
    EXPECT_EQ(o.statistics[0].at(2, 2), 29.0 * 24.0);
}

TEST(StatisticGrids, NodataNeverEntersAStatistic)
{
    StatisticRun run({2020, 4, 30, 23, 0});
    StatisticProbe& o = *run.object;
    // The last digit 0 switches off the grid itself, so only the monthly sum and the extremes are
    // written.
    double** grid = run.Register(3, "runoff.asc", 330);
    run.Hourly({2020, 3, 1, 0, 0}, {2020, 4, 30, 23, 0}, [&](const ModelDate& d) {
        StatisticRun::Fill(grid, 1.0);
        // Cell (2, 2) is nodata in the first step of March and 7 once in
        // April; cell (4, 4) is nodata in one step in the middle of March.
        if (d == ModelDate{2020, 3, 1, 0, 0}) grid[2][2] = kNodata;
        // These lines have to follow the Fill, which would otherwise overwrite the special cells.
        if (d == ModelDate{2020, 4, 10, 6, 0}) grid[2][2] = 7.0;
        if (d == ModelDate{2020, 3, 12, 12, 0}) grid[4][4] = kNodata;
        o.WriteStatisticGrids(3);
    });
    const auto march = o.Statistics("runoff_202003.sum");
    const auto april = o.Statistics("runoff_202004.sum");
    ASSERT_EQ(march.size(), 1u);
    ASSERT_EQ(april.size(), 1u);
    EXPECT_EQ(march[0].at(2, 2), kNodata);
    // One nodata step makes the whole month's sum nodata, whether it comes first or in the middle.
    // A sum over fewer hours would look complete.
    EXPECT_EQ(march[0].at(4, 4), kNodata);
    EXPECT_EQ(march[0].at(3, 3), 744.0);
    // April has 720 steps, 719 with 1 and one with 7. The sum starts afresh, so March's nodata
    // does not carry over.
    EXPECT_EQ(april[0].at(2, 2), 719.0 + 7.0);
    EXPECT_EQ(april[0].at(4, 4), 720.0);
    EXPECT_EQ(april[0].at(3, 6), kNodata);

    const auto minimum = o.Statistics("runoff.min");
    const auto maximum = o.Statistics("runoff.max");
    ASSERT_EQ(minimum.size(), 1u);
    ASSERT_EQ(maximum.size(), 1u);
    EXPECT_EQ(minimum[0].at(2, 2), 1.0);  // started at nodata, took the next valid value
    EXPECT_EQ(maximum[0].at(2, 2), 7.0);
    // Had the nodata value entered, the minimum here would be -9999.
    EXPECT_EQ(minimum[0].at(4, 4), 1.0);
    EXPECT_EQ(maximum[0].at(4, 4), 1.0);
    EXPECT_EQ(minimum[0].at(1, 1), kNodata);
    // Write mode 0: the grid itself is never written.
    EXPECT_TRUE(o.grids.empty());
}

TEST(StatisticGrids, Pipeline)
{
    // A run that ends on 20 March: no monthly file; run statistics at the end.
    {
        StatisticRun run({2020, 3, 20, 12, 0});
        // The grid "dir/b.grd" goes into a subfolder of the output directory. The run is
        // constructed first because that changes to the temporary folder.
        std::filesystem::create_directories("out/dir");
        StatisticProbe& o = *run.object;
        double** monthly = run.Register(3, "a.asc", 70);
        double** runMean = run.Register(4, "dir/b.grd", 50);
        double** runSum = run.Register(5, "c.asc", 10);
        run.Hourly({2020, 3, 20, 0, 0}, {2020, 3, 20, 12, 0}, [&](const ModelDate& d) {
            StatisticRun::Fill(monthly, 1.0);
            StatisticRun::Fill(runMean, static_cast<double>(d.hour));
            StatisticRun::Fill(runSum, 2.0);
            for (int index : {3, 4, 5}) o.WriteStatisticGrids(index);
        });
        // The full list also shows that "a.asc" wrote no monthly file, as the run stops before the
        // month does.
        EXPECT_EQ(o.StatisticNames(), (std::vector<std::string>{"dir/b.mit", "c.sum"}));
        // The 13 steps add up to 78, and 78 / 13 = 6.
        EXPECT_DOUBLE_EQ(o.Statistics("dir/b.mit").at(0).at(2, 2), 6.0);  // mean of hours 0..12
        EXPECT_EQ(o.Statistics("c.sum").at(0).at(2, 2), 26.0);
    }
    // A stack entry takes level 1 of its stack; with the suppression flag
    // its own grid; the suppress argument writes the grid but no statistic.
    {
        // The current date is the end date, so a call that is not suppressed writes the run's sum
        // at once.
        StatisticRun run({2020, 3, 1, 0, 0});
        StatisticProbe& o = *run.object;
        Stack3D stack = o.Matrix3D(1, kRows, 0, kCols, 2, 0);
        for (int r = 1; r <= kRows; ++r) {
            for (int c = 1; c <= kCols; ++c) stack[r][c][1] = 5.0;
        }
        double** a = run.Register(3, "a.asc", 11);
        double** b = run.Register(4, "b.asc", 11);
        run.table[3].stack = stack.planes();
        run.table[4].stack = stack.planes();
        // Entries 3 and 4 share one stack and differ in this flag, so different sums come from the
        // flag alone.
        run.table[4].suppressLayerCopy = 1;
        StatisticRun::Fill(a, 1.0);
        StatisticRun::Fill(b, 1.0);
        o.SetCurrentStepDate({2020, 3, 1, 0, 0});
        // Only the writing of the statistic is held back. The values are still added, which the
        // last check of this block relies on.
        o.WriteStatisticGrids(3, 1, 1);
        EXPECT_TRUE(o.statistics.empty());
        ASSERT_EQ(o.grids.size(), 1u);
        EXPECT_EQ(o.grids[0].at(2, 2), 5.0);
        EXPECT_EQ(o.grids[0].at(1, 1), 1.0);  // not counted: not copied
        o.WriteStatisticGrids(4);
        EXPECT_EQ(o.Statistics("b.sum").at(0).at(2, 2), 1.0);
        o.WriteStatisticGrids(3);
        // The suppressed call added 5 and this one adds another 5.
        EXPECT_EQ(o.Statistics("a.sum").at(0).at(2, 2), 10.0);  // two calls of level 1
    }
    // Write mode 8: once as ".filled", then the digit is 0.
    {
        StatisticRun run({2021, 1, 1, 0, 0});
        StatisticProbe& o = *run.object;
        run.Register(3, "land.asc", 8);
        o.SetCurrentStepDate({2020, 3, 1, 0, 0});
        o.WriteStatisticGrids(3);
        // The first call has set the write mode to 0, so this one writes nothing.
        o.WriteStatisticGrids(3);
        ASSERT_EQ(o.grids.size(), 1u);
        EXPECT_EQ(o.grids[0].name, "land.asc.filled");
        EXPECT_EQ(run.table[3].writeMode, 0);
        EXPECT_TRUE(run.Exists("out/land.asc.filled"));
    }
    // Dated daily output at the end date also writes the end copy, with the
    // date -1.
    {
        StatisticRun run({2020, 3, 1, 23, 0});
        StatisticProbe& o = *run.object;
        run.Register(3, "et.asc", 5);
        o.SetCurrentStepDate({2020, 3, 1, 23, 0});
        o.WriteStatisticGrids(3);
        ASSERT_EQ(o.grids.size(), 2u);
        EXPECT_EQ(o.grids[0].name, "et_20200301.2300");
        EXPECT_EQ(o.grids[1].name, "et.asc");
        EXPECT_EQ(o.grids[1].date, (ModelDate{-1, -1, -1, -1, -1}));
    }
}

TEST(StatisticGrids, VegetationPeriod)
{
    StatisticRun run({2021, 1, 1, 0, 0});
    StatisticProbe& o = *run.object;
    // The 2 at the end of the output name matches the 2 in the names of the three vegetation grids
    // below.
    double** lai = run.Register(3, "lai.asc", 2000, "lai_Layer_2.grd");
    double** start = run.Register(4, "VegetationStart2", 0);
    double** stop = run.Register(5, "VegetationStop2", 0);
    double** duration = run.Register(6, "VegetationDuration2", 0);
    StatisticRun::Fill(start, 0.0);
    StatisticRun::Fill(stop, 0.0);
    StatisticRun::Fill(duration, 2.0);
    // A duration of 0 cannot be divided by, so this cell must come out as nodata.
    duration[2][3] = 0.0;
    stop[2][4] = 1.0;  // after the period: not added
    StatisticRun::Fill(lai, 3.0);
    lai[2][5] = kNodata;
    o.SetCurrentStepDate({2020, 6, 1, 0, 0});
    o.WriteStatisticGrids(3);
    // Cells outside the domain are marked at the first call and stay so, even after the reset at
    // the end.
    EXPECT_EQ(run.table[3].vegetationPeriod[1][1], kNodata);  // outside the domain from the start
    lai[2][5] = 3.0;
    o.WriteStatisticGrids(3);
    // Two calls have only added values; nothing is written until the write flag is set.
    EXPECT_TRUE(o.statistics.empty());

    run.table[3].vegetationWrite = 1;
    run.table[3].vegetationReset = 1;
    // This third call adds its values before it writes, so (2, 2) holds 3 + 3 + 3 = 9 by then.
    // Writing first would give 6 / 2 = 3.
    o.WriteStatisticGrids(3);
    const auto mean = o.Statistics("lai_2020_vegper.mit");
    ASSERT_EQ(mean.size(), 1u);
    EXPECT_EQ(mean[0].at(2, 2), 4.5);      // 9 / 2
    EXPECT_EQ(mean[0].at(2, 3), kNodata);  // duration 0
    EXPECT_EQ(mean[0].at(2, 4), 0.0);      // never in the period
    EXPECT_EQ(mean[0].at(2, 5), 3.0);      // the nodata value was skipped: 6 / 2
    EXPECT_EQ(mean[0].at(1, 1), kNodata);
    // Both flags work once and are cleared by the call that acts on them.
    EXPECT_EQ(run.table[3].vegetationWrite, 0);
    EXPECT_EQ(run.table[3].vegetationReset, 0);
    // The reset puts cells of the domain back to 0, while those outside keep nodata.
    EXPECT_EQ(run.table[3].vegetationPeriod[2][2], 0.0);
    EXPECT_EQ(run.table[3].vegetationPeriod[1][1], kNodata);
    EXPECT_EQ(run.table[3].vegetationPeriod[3][6], kNodata);
}

TEST(StatisticGrids, MissingGridsEndTheRun)
{
    {
        StatisticRun run({2021, 1, 1, 0, 0}, std::string("out/"), false);
        run.Register(3, "a.asc", 1);
        run.object->SetCurrentStepDate({2020, 3, 1, 0, 0});
        EXPECT_EQ(testsupport::CodeOf([&] { run.object->WriteStatisticGrids(3); }), err::kGridRequired);
        // The log is closed before its file is read, so that the entry is in it.
        run.log.Close();
        const auto lines = testsupport::DiagMessageLines(run.dir.file("diag.xml"));
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
            return l.find("MPIRegions not found in memory") != std::string::npos;
        }));
    }
    {
        StatisticRun run({2021, 1, 1, 0, 0});
        // "MPIRegions" is present here, but no vegetation grids are registered, and the code's
        // first digit needs them.
        run.Register(3, "lai.asc", 1000);
        run.object->SetCurrentStepDate({2020, 3, 1, 0, 0});
        EXPECT_EQ(testsupport::CodeOf([&] { run.object->WriteStatisticGrids(3); }), err::kGridRequired);
    }
    {
        // Nothing to do: no digits, or no data.
        StatisticRun run({2021, 1, 1, 0, 0}, std::string("out/"), false);
        // With code 0 the call must return before it looks for "MPIRegions", which is absent in
        // this run. The indexes 0 and 1001 have no grid registered and must be passed over quietly
        // too.
        run.Register(3, "a.asc", 0);
        run.object->WriteStatisticGrids(3);
        run.object->WriteStatisticGrids(0);
        run.object->WriteStatisticGrids(1001);
        EXPECT_TRUE(run.object->grids.empty());
    }
}

}  // namespace statistic_grids_test
