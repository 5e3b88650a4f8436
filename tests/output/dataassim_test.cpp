// The data assimilation's times, its snow split and its reservoir rule
// against the routing's lake 12 on 4 cells of 100 m at 500 m (volume 40000
// (level - 500) m3) with daily steps 2001-05-01 .. 05-05 stamped 00:00 and
// hourly observation files.
#include "output/dataassim.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "frame/diag_stream.h"
#include "frame/model_error.h"
#include "routing/reservoir.h"
#include "tests/support/flat_grids.h"
#include "tests/support/small_model.h"
#include "tests/support/test_support.h"

namespace dataassim_test {

namespace {

// Checks the two steps that turn a model date into a time for comparison with observations: the
// step length gives a shift in whole hours, and that shift is taken off the UTC seconds of the
// date. With a second argument of 0 a step of 60 minutes gives 1 and one of 1440 gives 24; with 30
// the hourly step gives 0.
TEST(AssimilationTimes, HourShiftAndCarry)
{
    EXPECT_EQ(AssimilationHourShift(60, 0.0), 1);
    EXPECT_EQ(AssimilationHourShift(1440, 0.0), 24);
    EXPECT_EQ(AssimilationHourShift(60, 30.0), 0);
    for (const int shift : {0, 1, 24}) {
        // Hour 24 of one day must be the same instant as hour 0 of the next, whatever the shift,
        // because a model date may be written either way.
        EXPECT_EQ(AssimilationTime(2001, 5, 1, 24, shift), AssimilationTime(2001, 5, 2, 0, shift)) << shift;
    }
    // The C library's UTC conversion, whatever the machine's time zone.
    EXPECT_EQ(UtcSeconds(1970, 1, 1, 0), 0);
    // 2001-01-01 00:00 is 978307200, and the 120 days up to 1 May add 10368000 seconds.
    EXPECT_EQ(UtcSeconds(2001, 5, 1, 0), 988675200);
    // The leap day of a century year that is divisible by 400, at its last full hour: a calendar
    // rule that drops 29 February 2000 would be a day off here.
    EXPECT_EQ(UtcSeconds(2000, 2, 29, 23), 951865200);
    // Day 0 counts back to the last day of the month before, here 31 December 1969, one day of
    // 86400 s before the epoch. The result has to stay signed.
    EXPECT_EQ(UtcSeconds(1970, 1, 0, 0), -86400);
    // The shift is subtracted: 978307200 for the new year less 3600 s.
    EXPECT_EQ(AssimilationTime(2001, 1, 1, 0, 1), 978303600);  // the last hour of 2000
    // Months outside 1 to 12 carry into the neighbouring year, in both directions: month 13 is
    // January of the next year and month 0 December of the previous one.
    EXPECT_EQ(UtcSeconds(2001, 13, 1, 0), UtcSeconds(2002, 1, 1, 0));
    EXPECT_EQ(UtcSeconds(2001, 0, 1, 0), UtcSeconds(2000, 12, 1, 0));
}

// The new total is divided by the old liquid share, liquid / (liquid + solid). With 10 liquid and
// 30 solid the share is 0.25, so a total of 80 becomes 20 and 60. When the old solid part is 0,
// the default of 20 % liquid applies instead and gives 16 and 64.
TEST(SnowSplit, ByTheOldShareOrTheDefaultPercentageAndTheGlacierFraction)
{
    // The cell before and after the split. With `weighing` the glacier part is split by its own
    // old share, 5 / (5 + 15) = 0.25 in the case of fraction 0.5. A part with no area is set to
    // zero: the glacier at fraction 0, the open ground at fraction 1. Without it the glacier
    // fields keep their old values, even at fraction 1.
    struct Case {
        const char* name;
        SnowCell before;
        double total;
        bool weighing;
        SnowCell after;
    };
    // liquid, solid, liquid on glacier, solid on glacier, total on glacier, fraction
    const Case cases[] = {
        {"solid 0: 20 %", {10, 0, 0, 0, 0, 0}, 80, false, {16, 64, 0, 0, 0, 0}},
        {"solid 30, liquid 10", {10, 30, 0, 0, 0, 0}, 80, false, {20, 60, 0, 0, 0, 0}},
        {"without weighing the glacier stays", {10, 30, 5, 5, 10, 1}, 80, false, {20, 60, 5, 5, 10, 1}},
        {"fraction 0", {10, 30, 5, 5, 10, 0}, 80, true, {20, 60, 0, 0, 0, 0}},
        {"fraction 0.5", {10, 30, 5, 15, 20, 0.5}, 80, true, {20, 60, 20, 60, 80, 0.5}},
        {"fraction 1, glacier solid 0", {10, 30, 5, 0, 5, 1}, 80, true, {0, 0, 16, 64, 80, 1}},
    };
    for (const Case& c : cases) {
        // SplitSnowCell changes the cell in place, so it works on a copy of the constant case.
        SnowCell cell = c.before;
        SplitSnowCell(cell, c.total, 20.0, c.weighing);
        EXPECT_DOUBLE_EQ(cell.liquid, c.after.liquid) << c.name;
        EXPECT_DOUBLE_EQ(cell.solid, c.after.solid) << c.name;
        EXPECT_DOUBLE_EQ(cell.liquidOnGlacier, c.after.liquidOnGlacier) << c.name;
        EXPECT_DOUBLE_EQ(cell.solidOnGlacier, c.after.solidOnGlacier) << c.name;
        EXPECT_DOUBLE_EQ(cell.totalOnGlacier, c.after.totalOnGlacier) << c.name;
    }
}

// Lake 12 as the routing builds it: a reservoir on the 2 x 2 cells of rows
// 2-3, columns 1-2 of a 4 x 3 grid of 100 m cells, ground at 500 m, room for
// 5 m of water (volume 40000 (level - 500) m3), starting at 500.1 m. With
// `lake` false the same entry as a plain reservoir, without level-volume
// table.
struct RealLake {
    // Fills the grids, hands them to the reservoir and then reads its parameters and builds its
    // table. The table comes after the parameters and the grids, since it belongs to the reservoir
    // that they describe.
    explicit RealLake(bool lake = true)
    {
        // -9999 marks cells outside any lake, the same nodata value that the lake geometry is
        // given below.
        grids.lakeCodes = store.NewGrid(-9999.0);
        grids.maxPonding = store.NewGrid(0.0);
        grids.ponding = store.NewGrid(0.0);
        grids.zones = store.NewGrid(10.0);
        grids.elevation = store.NewGrid(510.0);
        grids.tracers.assign(1, nullptr);
        for (int i = 2; i <= 3; ++i) {
            for (int j = 1; j <= 2; ++j) {
                grids.lakeCodes[i][j] = 12;
                // In millimetres, like the ponding grid: 5000 mm above ground at 500 m puts the
                // top of the level-volume table at 505 m.
                grids.maxPonding[i][j] = 5000.0;
                grids.elevation[i][j] = 500.0;
            }
        }
        ReservoirContext context;
        context.subbasinCode = 10;
        context.lakeSwitch = lake ? 1 : 0;
        // Expect reads the ponding through `grids` after the reservoir has changed it, so the
        // context's copy and this member have to refer to the same grids in `store`.
        context.lakeGrids = grids;
        // The geometry carries raw pointers into `extents` and `positionOf`, so those vectors must
        // not be resized or moved while the reservoir can still use them.
        context.lakeGeometry = {4, 3, 100.0, -9999.0, extents.data(), positionOf.data(), 10};
        sp.Initialize(context);
        // V0 = 4000 m3 on four cells of 10000 m2 is 0.1 m of water, hence the starting level of
        // 500.1 m that the tests expect until an observation is applied.
        sp.ReadReservoirParams(12, "SP 12 (file = lake.txt, V0 = 4000, C0 = 0 0 0 0 0 0 0 0 0, dTmin = 3600)", 6);
        sp.BuildLevelVolumeTable();
        sp.SetLakeVolume(sp.StoredVolume());
    }

    // Storage, level and the water on the cells at `level`.
    void Expect(double level, const std::string& name) const
    {
        EXPECT_NEAR(sp.StoredVolume(), 40000.0 * (level - 500.0), 1e-6) << name;
        EXPECT_NEAR(sp.Level(), level, 1e-9) << name;
        for (int i = 1; i <= 4; ++i) {
            for (int j = 1; j <= 3; ++j) {
                // Each lake cell carries the full depth in mm, since the ground is flat: 502.5 m
                // gives 2500 mm. Cells outside the lake must stay dry, so a volume spread over the
                // wrong cells fails here too.
                const double mm = grids.lakeCodes[i][j] == 12 ? (level - 500.0) * 1000.0 : 0.0;
                EXPECT_NEAR(grids.ponding[i][j], mm, 1e-6) << name << " cell " << i << "," << j;
            }
        }
    }

    // Members are built in this order and destroyed in reverse: the folder has to exist before
    // `here` takes its path, and `here` goes before the folder does.
    testsupport::TempDir dir;  // the level-volume table goes to the working folder
    testsupport::WorkingDirectory here{dir.path()};
    testsupport::FlatGridStore store{4, 3, 0};
    // Rows count from 1, so five entries serve four rows and entry 0 is only a filler.
    std::vector<RowExtent> extents = std::vector<RowExtent>(5, RowExtent{1, 3});
    // Eleven entries make the subbasin code 10 a valid index.
    std::vector<int> positionOf = std::vector<int>(11, 1);
    LakeGrids grids;
    SP_class sp;
};

// Levels at 00:00 of 1 .. 5 May; 499 at the other hours.
constexpr double kMidnight[] = {502.5, 501.0, -9999.0, 503.0, 500.5};

// `day` must be 1 to 5, the range of kMidnight. The 499 m at other hours lies below the table's
// 500 m, so a step that picked the wrong row would end at 500 m instead of the midnight level.
double LevelAt(int day, int hour) { return hour == 0 ? kMidnight[day - 1] : 499.0; }

std::string OrvanFile(int firstDay, int month = 5)
{
    std::string text = "lake 12 levels\nYYYY MM DD HH 500\nYYYY MM DD HH 3500400\nYYYY MM DD HH 5500300\n"
                       "YYYY MM DD HH lake12\n";
    char line[64];
    for (int day = firstDay; day <= 5; ++day) {
        for (int hour = 0; hour < 24; ++hour) {
            std::snprintf(line, sizeof line, "%d %d %d %d %g\n", 2001, month, day, hour, LevelAt(day, hour));
            text += line;
        }
    }
    return text;
}

std::string BafuFile(int month = 5)
{
    std::string text = "Lake 12, water level\nstation 2012\nm a.s.l.\n";
    char line[96];
    for (int day = 1; day <= 5; ++day) {
        for (int hour = 0; hour < 24; ++hour) {
            std::snprintf(line, sizeof line, "%-22s%04d %02d.%02d %02d    %10.3f\n", "2012 lake", 2001, month, day,
                          hour, LevelAt(day, hour));
            text += line;
        }
    }
    return text;
}

// LIST stands for the path of the observation file, which the caller has to put in. The search for
// it is case-sensitive and so passes over the key `listfilename`.
std::string Rule(const std::string& options)
{
    return "reservoir {\n  lake-ID = 12;\n  AverageWaterTable = 0;\n  listfilename = " + std::string("LIST") +
           ";\n" + options + "}\n";
}

class ReservoirRuleTest : public ::testing::Test {
protected:
    // The log writes to the stream `console_` as well as to its file, and the tests look for
    // warnings and errors there.
    ReservoirRuleTest() : log_(dir_.file("diag.xml"), 4, console_)
    {
        setting_.log = &log_;
        setting_.hourShift = AssimilationHourShift(1440, 0.0);
        // With daily steps the shift is 24 hours, so the start lies at 30 April 00:00. The record
        // of 1 May 00:00 therefore comes after it and is there for the first step.
        setting_.startTime = AssimilationTime(2001, 5, 1, 0, setting_.hourShift);
    }

    // The rule over `fileText` with `options` in its block.
    std::unique_ptr<ReservoirAssimilationRule> Make(const std::string& fileText, const std::string& options)
    {
        // The same file is overwritten on each call. `setting_` and `reservoirs_` are taken as
        // they stand now, so a test that changes them must do so before calling Make.
        testsupport::WriteFile(dir_.path() / "lake12.txt", fileText);
        std::string text = Rule(options);
        text.replace(text.find("LIST"), 4, dir_.file("lake12.txt"));
        return std::make_unique<ReservoirAssimilationRule>(setting_, text, reservoirs_);
    }
    // The five days, each followed by the lake's state at `levels[day - 1]`.
    static void RunDays(ReservoirAssimilationRule& rule, const RealLake& lake, const std::vector<double>& levels,
                        const std::string& name)
    {
        for (int day = 1; day <= 5; ++day) {
            // The days have to run forwards, because the rule reads on through its file. `levels`
            // needs five entries, one for the state after each day.
            rule.Assimilate(ModelDate{2001, 5, day, 0, 0});
            lake.Expect(levels[static_cast<std::size_t>(day) - 1], name + ", day " + std::to_string(day));
        }
    }
    testsupport::TempDir dir_;
    std::ostringstream console_;
    DiagStream log_;
    AssimilationSetting setting_;
    RealLake lake_;
    // Holds plain pointers and owns nothing, so it is declared after `lake_`. Tests with a lake of
    // their own replace the list.
    ReservoirList reservoirs_{&lake_.sp};
};

// Whatever the format and skiprows, a daily step must land on the midnight row. The same stride
// from midnight to midnight is written as 24 in orvan and as 23 in bafu.
TEST_F(ReservoirRuleTest, DailyStepsTakeTheMidnightLevelsOfHourlyFiles)
{
    struct Case {
        const char* name;
        std::string file;
        std::string options;
        // How many steps report passed-over rows. With skiprows 0 the first step takes the first
        // row, and each of the four later ones passes the 23 hours between two midnights: 4
        // warnings.
        long warnings;
    };
    const Case cases[] = {
        {"orvan, skiprows 24", OrvanFile(1), "  options {\n    format = orvan;\n    skiprows = 24;\n  }\n", 0},
        {"bafu, skiprows 23", BafuFile(), "  options {\n    format = bafu;\n    skiprows = 23;\n  }\n", 0},
        {"bafu-hourly, skiprows 0", BafuFile(), "  options {\n    format = bafu-hourly;\n    skiprows = 0;\n  }\n",
         4},
        {"orvan without options", OrvanFile(1), "", 4},
        // Each option has its default: skiprows 0, format orvan.
        {"orvan, no skiprows", OrvanFile(1), "  options {\n    format = orvan;\n  }\n", 4},
        {"skiprows 24, no format", OrvanFile(1), "  options {\n    skiprows = 24;\n  }\n", 0},
    };
    for (const Case& c : cases) {
        // A new lake for each case starts at 500.1 m again, so a level left by the case before
        // can't make this one pass.
        RealLake lake;
        reservoirs_ = {&lake.sp};
        // The console keeps growing over the cases; only the text after this position belongs to
        // the current one.
        const std::size_t before = console_.str().size();
        auto rule = Make(c.file, c.options);
        // The -9999 of 3 May changes nothing.
        RunDays(*rule, lake, {502.5, 501.0, 501.0, 503.0, 500.5}, c.name);
        const std::string logged = console_.str().substr(before);
        long warnings = 0;
        for (std::size_t at = logged.find("data assimilation: 23 entries of "); at != std::string::npos;
             at = logged.find("data assimilation: 23 entries of ", at + 1)) {
            ++warnings;
        }
        EXPECT_EQ(warnings, c.warnings) << c.name << "\n" << logged;
    }
}

TEST_F(ReservoirRuleTest, OneStepSetsVolumeStorageAndLevel)
{
    auto rule = Make(OrvanFile(1), "  options {\n    format = orvan;\n    skiprows = 24;\n  }\n");
    rule->Assimilate(ModelDate{2001, 5, 1, 0, 0});
    // 40000 m2 times 2.5 m of water.
    EXPECT_NEAR(lake_.sp.StoredVolume(), 100000.0, 1e-6);
    EXPECT_DOUBLE_EQ(lake_.sp.Level(), 502.5);
    EXPECT_NEAR(lake_.grids.ponding[2][1], 2500.0, 1e-6);
    lake_.Expect(502.5, "one step");
}

TEST_F(ReservoirRuleTest, ObservationsBeforeTheStart)
{
    // orvan: nothing is applied; bafu: the set-up reads past the end.
    auto rule = Make(OrvanFile(1, 4), "");
    // Rows of 1 to 5 April all lie before the start, so the lake keeps its starting level on each
    // day.
    RunDays(*rule, lake_, std::vector<double>(5, 500.1), "April only");
    EXPECT_EQ(testsupport::CodeOf([&] { Make(BafuFile(4), "  options {\n format = bafu;\n skiprows = 23;\n }\n"); }),
              1299);
    EXPECT_NE(console_.str().find("reservoir rule for lake-ID 12: the observation file " + dir_.file("lake12.txt") +
                                  " (format bafu) has no observation at or after the start: it ends after line "),
              std::string::npos)
        << console_.str();
    // The first observation row breaks off after the date and has no hour. During set-up this is
    // an error, even though a complete row for 2 May follows, because the search for the start
    // can't place the row in time.
    const std::string shortLine = "Lake 12, water level\nstation 2012\nm a.s.l.\n2012 lake             2001 05.01\n"
                                  "2012 lake             2001 05.02 00       501.000\n";
    EXPECT_EQ(testsupport::CodeOf([&] { Make(shortLine, "  options {\n format = bafu;\n }\n"); }), 1299);
    EXPECT_NE(console_.str().find("(format bafu) has no observation at or after the start: line 4 is too short for its "
                                  "date"),
              std::string::npos)
        << console_.str();
}

TEST_F(ReservoirRuleTest, ShortBafuLinesDuringTheRun)
{
    // Daily lines: 1 May complete, 2 May without its level field (nodata,
    // skipped), 3 May complete, 4 May too short for its hour: the end.
    const std::string text = "Lake 12, water level\nstation 2012\nm a.s.l.\n"
                             "2012 lake             2001 05.01 00       502.500\n"
                             "2012 lake             2001 05.02 00    \n"
                             "2012 lake             2001 05.03 00       501.000\n"
                             "2012 lake             2001 05.04\n"
                             "2012 lake             2001 05.05 00       503.000\n";
    auto rule = Make(text, "  options {\n    format = bafu;\n    skiprows = 0;\n  }\n");
    // Day 2 keeps 502.5 m because its row has a time but no level. The row of 4 May has no hour
    // and ends the reading without an error, so the 503 m of 5 May is never applied.
    RunDays(*rule, lake_, {502.5, 502.5, 501.0, 501.0, 501.0}, "short lines");
}

// An observed level outside the lake's level-volume table (500 to 505 m)
// takes the table's end, with a WARNING: never a volume below 0 or beyond
// the table.
TEST_F(ReservoirRuleTest, LevelsOutsideTheTableTakeItsEnds)
{
    const std::string text = "lake 12 levels\nYYYY MM DD HH 500\nYYYY MM DD HH 3500400\nYYYY MM DD HH 5500300\n"
                             "YYYY MM DD HH lake12\n2001 5 1 0 450\n2001 5 2 0 650\n2001 5 3 0 502\n";
    auto rule = Make(text, "");
    const std::size_t before = console_.str().size();
    // 450 m is taken as 500 m, an empty lake, and 650 m as 505 m, or 200000 m3. The file ends on 3
    // May, and the last two days keep 502 m.
    RunDays(*rule, lake_, {500.0, 505.0, 502.0, 502.0, 502.0}, "450, 650, 502 m");
    const std::string logged = console_.str().substr(before);
    for (const char* level : {"the level 450 m", "the level 650 m"}) {
        const std::size_t at = logged.find(level);
        ASSERT_NE(at, std::string::npos) << logged;
        // One warning for each level outside the table: a second hit would mean that it was
        // reported twice.
        EXPECT_EQ(logged.find(level, at + 1), std::string::npos) << logged;
    }
    EXPECT_NE(logged.find("lies outside the water-level/volume table of reservoir 12 (500 to 505 m); taken as 500 m"),
              std::string::npos)
        << logged;
    // A level inside the table must pass without a warning.
    EXPECT_EQ(logged.find("the level 502"), std::string::npos) << logged;
}

// A value that reads as no level is skipped with a WARNING naming the file
// and line; the rule goes on with the next.
TEST_F(ReservoirRuleTest, UnreadableLevelsAreSkipped)
{
    std::string bafu = "Lake 12, water level\nstation 2012\nm a.s.l.\n";
    char line[96];
    // 1e308 is a finite number, but 40000 times it overflows a double. It counts as no level and
    // is skipped, unlike 650 m, which is moved to the end of the table.
    const char* values[] = {"n/a", "inf", "1e308", "502.000", "503.000"};
    for (int day = 1; day <= 5; ++day) {
        std::snprintf(line, sizeof line, "%-22s%04d %02d.%02d %02d    %10s\n", "2012 lake", 2001, 5, day, 0,
                      values[day - 1]);
        bafu += line;
    }
    const std::string orvan = "lake 12 levels\nYYYY MM DD HH 500\nYYYY MM DD HH 3500400\nYYYY MM DD HH 5500300\n"
                              "YYYY MM DD HH lake12\n2001 5 1 0 abc\n2001 5 2 0 502\n2001 5 3 0 503\n";
    struct Case {
        const char* name;
        std::string file;
        std::string options;
        std::vector<double> levels;
        std::vector<std::string> skipped;  // the lines named
    };
    const Case cases[] = {
        {"bafu", bafu, "  options {\n    format = bafu;\n    skiprows = 0;\n  }\n",
         {500.1, 500.1, 500.1, 502.0, 503.0}, {"line 4 of ", "line 5 of ", "line 6 of "}},
        {"orvan", orvan, "", {500.1, 502.0, 503.0, 503.0, 503.0}, {"line 6 of "}},
    };
    for (const Case& c : cases) {
        RealLake lake;
        reservoirs_ = {&lake.sp};
        const std::size_t before = console_.str().size();
        auto rule = Make(c.file, c.options);
        RunDays(*rule, lake, c.levels, c.name);
        const std::string logged = console_.str().substr(before);
        for (const std::string& skipped : c.skipped) {
            EXPECT_NE(logged.find("data assimilation: " + skipped + dir_.file("lake12.txt") +
                                  " holds no level"),
                      std::string::npos)
                << c.name << ": " << skipped << "\n" << logged;
        }
    }
}

// Each block makes one thing wrong in the set-up and checks both the error code and the framed
// message on the console. Code 1220 stands for a rule that doesn't fit the model, 1200 for a list
// file that can't be opened.
TEST_F(ReservoirRuleTest, SetUpFailures)
{
    const std::string head = "\n---------------------- error in data assimilation model ------------------- \n";
    const std::string tail = "\n" + std::string(71, '-') + "\n";
    {
        const int code = testsupport::CodeOf(
            [&] { Make(OrvanFile(1), "  options {\n    format = csv;\n    skiprows = 0;\n  }\n"); });
        EXPECT_EQ(code, 1220);
        EXPECT_NE(console_.str().find(head + "for reservoir 12: format csvnot defined " + tail), std::string::npos)
            << console_.str();
    }
    {
        RealLake plain(false);
        // The entry is found under its number 12, but without a level-volume table an observed
        // level can't be turned into a volume.
        reservoirs_ = {&plain.sp};
        EXPECT_EQ(testsupport::CodeOf([&] { Make(OrvanFile(1), ""); }), 1220);
        EXPECT_NE(console_.str().find(
                      head + "reservoir 12 has no water-level/volume table; reservoir-type data assimilation needs a lake" +
                      tail),
                  std::string::npos)
            << console_.str();
    }
    {
        reservoirs_ = {};
        EXPECT_EQ(testsupport::CodeOf([&] { Make(OrvanFile(1), ""); }), 1220);
        EXPECT_NE(console_.str().find(head + "reservoir 12 as defined for data assimilation not found in the actual "
                                             "model configuration" +
                                      tail),
                  std::string::npos);
    }
    {
        // The lake is back in the list, so the missing file is the only thing wrong. Make isn't
        // used here, as it would write the observation file and put in its path.
        reservoirs_ = {&lake_.sp};
        setting_.log = &log_;
        const std::string missing = dir_.file("none.lst");
        std::string text = Rule("");
        text.replace(text.find("LIST"), 4, missing);
        EXPECT_EQ(testsupport::CodeOf([&] { ReservoirAssimilationRule rule(setting_, text, reservoirs_); }), 1200);
        EXPECT_NE(console_.str().find(head + "error opening input list file " + missing +
                                      " for reservoir-type data assimilation for reservoir 12" + tail),
                  std::string::npos);
    }
}

}  // namespace

}  // namespace dataassim_test
