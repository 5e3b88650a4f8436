/*
 * Checks with tables of cases when grids and stacks are written and which file names they get. The
 * planning tests turn a date, an end key and a step length into an OutputClock, pass it on with a
 * write mode and compare the returned list with literals; the naming tests pass the date directly.
 * Dated names also depend on a last-write date and a repeat count that the caller keeps and the
 * functions update. Calls that share one such state must therefore run in the order shown, while
 * independent cases need a fresh one.
 */
#include "gridio/grid_output.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace grid_output_test {

// PrintTo is the name GoogleTest calls to print a value. The endCopy flag is shown beside the name
// because two writes may differ in the flag alone: "out/t.asc" prints as {out/t.asc} or
// {out/t.asc, end copy}.
void PrintTo(const PlannedWrite& write, std::ostream* out)
{
    *out << "{" << write.name << (write.endCopy ? ", end copy}" : "}");
}

namespace {

// The end key a clock gets when a test names none; the run statistic checks below rely on it.
constexpr DateKey kEndOfMarch = MakeDateKey(2020, 3, 31, 23, 0);

// The step comes before the end key here, so that cases can leave the end out; OutputClock itself
// takes them the other way round.
OutputClock Clock(ModelDate date, double stepHours = 1.0, DateKey endKey = kEndOfMarch)
{
    return OutputClock{date, endKey, stepHours};
}

// Owns the two values that DatedWriteState refers to, so that a test can look at them after a
// call. It must outlive whatever ref() returned.
struct DatedState {
    // No case is dated with zeros, so the first dated write is not taken for a repeat and gets no
    // suffix.
    ModelDate lastWrite{0, 0, 0, 0, 0};
    int64_t repeat = 0;
    DatedWriteState ref() { return {lastWrite, repeat}; }
};

}  // namespace

// A step ends the day when its stamp plus its length gives exactly 24:00: 23:45 plus 0.25 h does,
// 22:00 plus 1 h gives 23:00 and 24:00 plus 1 h gives 25:00, so neither of these counts. Month and
// year ends need the day end as well, which is why 31 December 22:00 is none of the three.
TEST(GridOutput, TimeConditions)
{
    struct Case {
        const char* name;
        ModelDate date;
        double stepHours;
        bool endOfDay, endOfMonth, endOfYear, atOrAfterEnd;
    };
    // A third of an hour has no exact binary form, so the 20-minute row checks that 23:40 plus 20
    // minutes is still recognised as 24:00.
    const Case cases[] = {
        {"60-minute step stamped 23:00 ends the day", {2023, 6, 10, 23, 0}, 1.0, true, false, false, false},
        {"60-minute step stamped 22:00", {2023, 6, 10, 22, 0}, 1.0, false, false, false, false},
        {"60-minute step stamped 24:00 runs past", {2023, 6, 10, 24, 0}, 1.0, false, false, false, false},
        {"15-minute step stamped 23:45", {2023, 6, 10, 23, 45}, 0.25, true, false, false, false},
        {"15-minute step stamped 23:30", {2023, 6, 10, 23, 30}, 0.25, false, false, false, false},
        {"20-minute step stamped 23:40", {2023, 6, 10, 23, 40}, 20.0 / 60.0, true, false, false, false},
        {"daily data stamped 24:00 without a step", {2023, 6, 10, 24, 0}, 0.0, true, false, false, false},
        {"30 June", {2023, 6, 30, 23, 0}, 1.0, true, true, false, false},
        {"28 February 2023", {2023, 2, 28, 23, 0}, 1.0, true, true, false, false},
        {"28 February 2024 is no month end", {2024, 2, 28, 23, 0}, 1.0, true, false, false, false},
        {"29 February 2024", {2024, 2, 29, 23, 0}, 1.0, true, true, false, false},
        {"30 January", {2023, 1, 30, 23, 0}, 1.0, true, false, false, false},
        {"31 December 23:00", {2023, 12, 31, 23, 0}, 1.0, true, true, true, false},
        {"31 December 22:00", {2023, 12, 31, 22, 0}, 1.0, false, false, false, false},
        {"30 December", {2023, 12, 30, 23, 0}, 1.0, true, false, false, false},
        {"an hour before the end date", {2030, 3, 31, 22, 0}, 1.0, false, false, false, false},
        {"at the end date", {2030, 3, 31, 23, 0}, 1.0, true, true, false, true},
        {"after the end date", {2030, 4, 1, 5, 0}, 1.0, false, false, false, true},
    };
    for (const Case& c : cases) {
        // The end lies years after the 2023 and 2024 rows, so the last two rows alone may report
        // it. The row for 1 April 05:00 shows that being past the end does not make a step the end
        // of a day.
        const OutputClock clock = Clock(c.date, c.stepHours, MakeDateKey(2030, 3, 31, 23, 0));
        EXPECT_EQ(clock.EndOfDay(), c.endOfDay) << c.name;
        EXPECT_EQ(clock.EndOfMonth(), c.endOfMonth) << c.name;
        EXPECT_EQ(clock.EndOfYear(), c.endOfYear) << c.name;
        EXPECT_EQ(clock.AtOrAfterEnd(), c.atOrAfterEnd) << c.name;
    }
}

// The name is cut at the first dot after the last slash, then date and time are added:
// "a/b.c/tempr.2.asc" keeps the dot of its directory but loses ".2.asc". A write with the same
// date as the one before gets a counted suffix.
TEST(GridOutput, DatedGridNames)
{
    const ModelDate noon{2020, 3, 15, 12, 30};
    {
        DatedState state;
        EXPECT_EQ(DatedGridName("out/tempr.grd", noon, state.ref(), false), "out/tempr_20200315.1230");
        EXPECT_EQ(DatedGridName("out/tempr.grd", noon, state.ref(), false), "out/tempr_20200315.1230_001");
        EXPECT_EQ(DatedGridName("out/tempr.grd", noon, state.ref(), false), "out/tempr_20200315.1230_002");
        // Three writes give 2, because the count holds the repeats and not the writes.
        EXPECT_EQ(state.repeat, 2);
        EXPECT_EQ(state.lastWrite, noon);
        // The next date starts again without suffix.
        EXPECT_EQ(DatedGridName("out/tempr.grd", {2020, 3, 15, 13, 30}, state.ref(), false), "out/tempr_20200315.1330");
        EXPECT_EQ(state.repeat, 0);
    }
    struct Case {
        const char* outputName;
        bool netcdf;
        const char* expected;
    };
    const Case cases[] = {
        {"tempr", false, "tempr_20200315.1230"},
        {".tempr", false, "_20200315.1230"},
        {"a/b.c/tempr.2.asc", false, "a/b.c/tempr_20200315.1230"},
        {"out/tempr.grd", true, "out/tempr_timeseries"},
        {"/data/out/year", false, "/data/out/year_20200315.1230"},
    };
    for (const Case& c : cases) {
        // With a state shared between the rows, the second row would already be a repeat of noon
        // and end in "_001".
        DatedState state;
        EXPECT_EQ(DatedGridName(c.outputName, noon, state.ref(), c.netcdf), c.expected) << c.outputName;
    }
    // netCDF output counts repeats all the same.
    DatedState state;
    // The returned names are of no interest here; the two calls are made for their effect on the
    // state.
    DatedGridName("tempr.grd", noon, state.ref(), true);
    DatedGridName("tempr.grd", noon, state.ref(), true);
    EXPECT_EQ(state.repeat, 1);
}

// A stack name keeps at most four characters of the stem, so "tempr" becomes "temp" and "ab" stays
// whole, and its extension is the hour in three digits: 12:30 gives ".012". Directories are not
// shortened.
TEST(GridOutput, DatedStackNames)
{
    DatedState state;
    EXPECT_EQ(DatedStackName("tempr.stk", {2020, 3, 15, 12, 30}, state.ref()), "temp_20200315.012");
    // Same hour, other minute: the name carries no minute, so a suffix keeps
    // the first file.
    EXPECT_EQ(DatedStackName("tempr.stk", {2020, 3, 15, 12, 45}, state.ref()), "temp_20200315.012_001");
    EXPECT_EQ(DatedStackName("tempr.stk", {2020, 3, 15, 13, 0}, state.ref()), "temp_20200315.013");

    struct Case {
        const char* fileName;
        const char* expected;
    };
    const Case cases[] = {
        {"ab.stk", "ab_20200315.012"},
        {"snowpack", "snow_20200315.012"},
        {"states/.stk", "states/_20200315.012"},
        {"states/soil_water.stk", "states/soil_20200315.012"},
    };
    for (const Case& c : cases) {
        DatedState fresh;
        EXPECT_EQ(DatedStackName(c.fileName, {2020, 3, 15, 12, 30}, fresh.ref()), c.expected) << c.fileName;
    }
}

// Year files put 00 where month files have the month, so 202000 cannot clash with 202003. Day
// files have the year without its century, padded to four digits, then the month, and the day
// moves into the extension: 15 March 2020 gives "002003.15s" for the sum and "002003.15m" for the
// mean.
TEST(GridOutput, StatisticGridNames)
{
    const ModelDate date{2020, 3, 15, 23, 0};
    struct Case {
        StatisticGridKind kind;
        const char* expected;
    };
    const Case cases[] = {
        {StatisticGridKind::Minimum, "out/albedo.min"},
        {StatisticGridKind::Maximum, "out/albedo.max"},
        {StatisticGridKind::RunSum, "out/albedo.sum"},
        {StatisticGridKind::RunMean, "out/albedo.mit"},
        {StatisticGridKind::YearSum, "out/albedo_202000.sum"},
        {StatisticGridKind::YearMean, "out/albedo_202000.mit"},
        {StatisticGridKind::MonthSum, "out/albedo_202003.sum"},
        {StatisticGridKind::MonthMean, "out/albedo_202003.mit"},
        {StatisticGridKind::DaySum, "out/albedo_002003.15s"},
        {StatisticGridKind::DayMean, "out/albedo_002003.15m"},
        {StatisticGridKind::VegetationSum, "out/albedo_2020_vegper.sum"},
        {StatisticGridKind::VegetationMean, "out/albedo_2020_vegper.mit"},
    };
    for (const Case& c : cases) EXPECT_EQ(StatisticGridName("out/albedo.asc", c.kind, date), c.expected);
    // The year 2009 shows that the two-digit year keeps its leading zero: "0009", then "12".
    EXPECT_EQ(StatisticGridName("tempr", StatisticGridKind::DayMean, {2009, 12, 1, 0, 0}), "tempr_000912.01m");
}

TEST(GridOutput, RunningStatisticDigits)
{
    struct Case {
        int digit;
        StatisticPeriod period;
        bool mean;
    };
    // Digits 5 to 8 repeat the periods of 1 to 4 as means, so 7 is the mean of the period that 3
    // sums, the month. The digits 0 and 9 at both ends select nothing.
    const Case cases[] = {
        {0, StatisticPeriod::None, false},  {1, StatisticPeriod::Run, false},  {2, StatisticPeriod::Year, false},
        {3, StatisticPeriod::Month, false}, {4, StatisticPeriod::Day, false},  {5, StatisticPeriod::Run, true},
        {6, StatisticPeriod::Year, true},   {7, StatisticPeriod::Month, true}, {8, StatisticPeriod::Day, true},
        {9, StatisticPeriod::None, false},
    };
    for (const Case& c : cases) {
        const RunningStatistic s = RunningStatisticOf(c.digit);
        EXPECT_EQ(s.period, c.period) << c.digit;
        EXPECT_EQ(s.mean, c.mean) << c.digit;
    }
    // A run statistic is complete at or after the end date only.
    EXPECT_FALSE(PeriodComplete(StatisticPeriod::Run, Clock({2020, 3, 31, 22, 0})));
    EXPECT_TRUE(PeriodComplete(StatisticPeriod::Run, Clock({2020, 3, 31, 23, 0})));
    // This stamp ends the day, the month and the run at once, and still None is not complete.
    EXPECT_FALSE(PeriodComplete(StatisticPeriod::None, Clock({2020, 3, 31, 23, 0})));
}

// Modes 1 and 2 write at every call, 3 at the end of the run, 4 and 5 at day ends, 6 at month ends
// and 7 at year ends; 2, 5, 6 and 7 use dated names. In the rows for 2, 5 and 8 that reach the
// end, the undated file is added as an end copy. Mode 4 writes the undated file anyway, so its
// last step yields one plain write.
TEST(GridOutput, GridWritesByWriteMode)
{
    const ModelDate midDay{2020, 3, 15, 12, 0};
    const ModelDate endOfDay{2020, 3, 15, 23, 0};
    const ModelDate endOfMonth{2020, 2, 29, 23, 0};
    const ModelDate endOfYear{2019, 12, 31, 23, 0};
    // Equal to the midDay stamp, so a clock built from both stands exactly at its end.
    const DateKey endMidDay = MakeDateKey(2020, 3, 15, 12, 0);
    // Later than the four dates above, so with this key the end of the run plays no part.
    const DateKey endOfRun = MakeDateKey(2021, 1, 1, 0, 0);
    using W = std::vector<PlannedWrite>;
    struct Case {
        const char* name;
        int mode;
        ModelDate date;
        DateKey endKey;
        // Compared as a whole, so the order counts too: the dated file comes first, the end copy
        // second.
        W expected;
    };
    const Case cases[] = {
        {"0 never", 0, endOfYear, endMidDay, {}},
        {"9 never", 9, endOfYear, endMidDay, {}},
        {"1 every call", 1, midDay, endOfRun, {{"out/t.asc"}}},
        {"2 dated", 2, midDay, endOfRun, {{"out/t_20200315.1200"}}},
        {"2 dated at the end: end copy", 2, midDay, endMidDay, {{"out/t_20200315.1200"}, {"out/t.asc", true}}},
        {"3 before the end", 3, midDay, endOfRun, {}},
        {"3 at the end", 3, midDay, endMidDay, {{"out/t.asc"}}},
        {"4 mid-day", 4, midDay, endOfRun, {}},
        {"4 end of day", 4, endOfDay, endOfRun, {{"out/t.asc"}}},
        {"5 end of day", 5, endOfDay, endOfRun, {{"out/t_20200315.2300"}}},
        // A run may end at any hour: the end copy is there for the run
        // that continues it.
        {"5 last step mid-day: the end copy alone", 5, midDay, endMidDay, {{"out/t.asc", true}}},
        {"4 last step mid-day", 4, midDay, endMidDay, {{"out/t.asc"}}},
        {"6 end of day", 6, endOfDay, endOfRun, {}},
        {"6 leap-year month end", 6, endOfMonth, endOfRun, {{"out/t_20200229.2300"}}},
        {"7 month end", 7, endOfMonth, endOfRun, {}},
        {"7 year end", 7, endOfYear, endOfRun, {{"out/t_20191231.2300"}}},
        {"8 once", 8, midDay, endOfRun, {{"out/t.asc.filled"}}},
        {"8 at the end", 8, midDay, endMidDay, {{"out/t.asc.filled"}, {"out/t.asc", true}}},
    };
    for (const Case& c : cases) {
        // A copy, because planning may change the mode and the table is constant.
        int mode = c.mode;
        DatedState state;
        const W writes = PlanGridWrites(mode, "out/t.asc", Clock(c.date, 1.0, c.endKey), state.ref(), false);
        EXPECT_EQ(writes, c.expected) << c.name;
        // Mode 8 turns itself into 0, which plans nothing, so the ".filled" grid is planned a
        // single time however often the caller asks.
        EXPECT_EQ(mode, c.mode == 8 ? 0 : c.mode) << c.name;
    }
}

// Modes 1 to 5 follow the rules for grids but use the short stack names; 6 to 8 plan nothing.
TEST(GridOutput, StackWritesByWriteMode)
{
    const ModelDate midDay{2020, 3, 15, 12, 30};
    // The last day of a month, so the row for mode 6 is empty although a grid would be written at
    // this date.
    const ModelDate endOfDay{2020, 3, 31, 23, 0};
    const DateKey endMidDay = MakeDateKey(2020, 3, 15, 12, 30);
    const DateKey endOfRun = MakeDateKey(2021, 1, 1, 0, 0);
    using W = std::vector<PlannedWrite>;
    struct Case {
        const char* name;
        int mode;
        ModelDate date;
        DateKey endKey;
        W expected;
    };
    const Case cases[] = {
        {"1 every call", 1, midDay, endOfRun, {{"tempr.stk"}}},
        {"2 dated", 2, midDay, endOfRun, {{"temp_20200315.012"}}},
        {"2 at the end", 2, midDay, endMidDay, {{"temp_20200315.012"}, {"tempr.stk", true}}},
        {"3 at the end", 3, midDay, endMidDay, {{"tempr.stk"}}},
        {"4 mid-day", 4, midDay, endOfRun, {}},
        {"5 end of day", 5, endOfDay, endOfRun, {{"temp_20200331.023"}}},
        {"5 last step mid-day: the end copy alone", 5, midDay, endMidDay, {{"tempr.stk", true}}},
        {"4 last step mid-day", 4, midDay, endMidDay, {{"tempr.stk"}}},
        {"6 month end: no stack output", 6, endOfDay, endOfRun, {}},
        {"7", 7, endOfDay, endOfRun, {}},
        {"8", 8, endOfDay, endOfRun, {}},
    };
    for (const Case& c : cases) {
        DatedState state;
        EXPECT_EQ(PlanStackWrites(c.mode, "tempr.stk", Clock(c.date, 1.0, c.endKey), state.ref()), c.expected)
            << c.name;
    }
}

}  // namespace grid_output_test
