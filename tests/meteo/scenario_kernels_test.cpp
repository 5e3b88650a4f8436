// Result limits and climate scenarios of the interpolation step.
#include <gtest/gtest.h>

#include <vector>

#include "meteo/scenario_kernels.h"

namespace scenario_kernels_test {

namespace {

// A row at (x, y) whose month k holds 10 k.
meteo::ScenarioRow MonthlyRow(double x = 0.0, double y = 0.0)
{
    // The braces set all fields to zero, the day value among them, so a test that needs a day
    // value has to set or compute it.
    meteo::ScenarioRow row{};
    row[meteo::kScenarioX] = x;
    row[meteo::kScenarioY] = y;
    // Month k is stored at kScenarioJanuary + k - 1. The values 10 to 120 are all different, so a
    // blend with the wrong month shows in the result.
    for (size_t k = 1; k <= 12; ++k) row[meteo::kScenarioJanuary + k - 1] = 10.0 * static_cast<double>(k);
    return row;
}

}  // namespace

TEST(ScenarioKernels, DayValuesBlendWithTheNeighbouringMonthAroundMidMonth)
{
    struct Case {
        const char* name;
        int day;
        int month;
        long year;
        double expected;
    };
    // Up to day 15 the previous month enters with (16 - day) parts of its own length: 1 March
    // gives 13/28 x 30 + 15/28 x 20 = 24.64. From day 16 on the next month enters with (day - 15)
    // parts of the current month's length: 31 December gives 16/31 to January. The year matters
    // only through the length of February.
    const std::vector<Case> cases = {
        {"15 March, common year: February has 28 days", 15, 3, 2001, 27.0 / 28.0 * 30.0 + 1.0 / 28.0 * 20.0},
        {"15 March, leap year", 15, 3, 2000, 28.0 / 29.0 * 30.0 + 1.0 / 29.0 * 20.0},
        {"15 March 1900 is no leap year", 15, 3, 1900, 27.0 / 28.0 * 30.0 + 1.0 / 28.0 * 20.0},
        {"16 March", 16, 3, 2001, 30.0 / 31.0 * 30.0 + 1.0 / 31.0 * 40.0},
        {"1 March", 1, 3, 2001, 13.0 / 28.0 * 30.0 + 15.0 / 28.0 * 20.0},
        {"16 February, leap year", 16, 2, 2004, 28.0 / 29.0 * 20.0 + 1.0 / 29.0 * 30.0},
        {"15 January takes December before", 15, 1, 2001, 30.0 / 31.0 * 10.0 + 1.0 / 31.0 * 120.0},
        {"16 December takes January after", 16, 12, 2001, 30.0 / 31.0 * 120.0 + 1.0 / 31.0 * 10.0},
        {"31 December", 31, 12, 2001, 15.0 / 31.0 * 120.0 + 16.0 / 31.0 * 10.0},
        {"30 June", 30, 6, 2001, 15.0 / 30.0 * 60.0 + 15.0 / 30.0 * 70.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(meteo::ScenarioDayValue(MonthlyRow(), c.day, c.month, c.year), c.expected, 1e-12);
    }

    std::vector<meteo::ScenarioRow> rows = {MonthlyRow(), MonthlyRow()};
    // Only the share of April is left in this row, 40 / 31 = 1.29, so the test shows that each row
    // is blended from its own months.
    rows[1][meteo::kScenarioJanuary + 2] = 0.0;  // March of row 2
    meteo::UpdateScenarioDayValues(rows, 16, 3, 2001);
    EXPECT_NEAR(rows[0][meteo::kScenarioDay], 30.0 / 31.0 * 30.0 + 1.0 / 31.0 * 40.0, 1e-12);
    EXPECT_NEAR(rows[1][meteo::kScenarioDay], 1.0 / 31.0 * 40.0, 1e-12);
}

TEST(ScenarioKernels, MonthsBeyondTwelveWrap)
{
    EXPECT_EQ(meteo::ScenarioMonth(1), 1);
    EXPECT_EQ(meteo::ScenarioMonth(12), 12);
    // 13 and 25 both come back as January, after one and two turns of twelve months.
    EXPECT_EQ(meteo::ScenarioMonth(13), 1);
    EXPECT_EQ(meteo::ScenarioMonth(25), 1);
}

TEST(ScenarioKernels, NearestRowWinsAndOfEqualRowsTheLaterOne)
{
    std::vector<meteo::ScenarioRow> rows = {MonthlyRow(0.0, 0.0), MonthlyRow(1000.0, 0.0), MonthlyRow(0.0, 1000.0)};
    // The day value is set to the number of the row, so the value returned tells which row was
    // chosen.
    for (size_t i = 0; i < rows.size(); ++i) rows[i][meteo::kScenarioDay] = static_cast<double>(i + 1);
    EXPECT_EQ(meteo::NearestScenarioValue(rows, 100.0, 0.0), 1.0);
    EXPECT_EQ(meteo::NearestScenarioValue(rows, 900.0, 0.0), 2.0);
    EXPECT_EQ(meteo::NearestScenarioValue(rows, 500.0, 0.0), 2.0);  // rows 1 and 2 equally near
    EXPECT_EQ(meteo::NearestScenarioValue(rows, 1000.0, 1000.0), 3.0);  // rows 2 and 3 equally near
    // Without any rows the result is 0.
    EXPECT_EQ(meteo::NearestScenarioValue({}, 0.0, 0.0), 0.0);

    // SzenMeth 5 and 6 take the scenario grid's cell instead.
    EXPECT_EQ(meteo::ScenarioValue(5, 7.5, rows, 100.0, 0.0), 7.5);
    EXPECT_EQ(meteo::ScenarioValue(6, 7.5, rows, 100.0, 0.0), 7.5);
    // The second argument is the cell of the scenario grid. Method 2 ignores its 7.5 and takes the
    // day value of the nearest row, here row 1.
    EXPECT_EQ(meteo::ScenarioValue(2, 7.5, rows, 100.0, 0.0), 1.0);
}

TEST(ScenarioKernels, LimitsThenScenarioOnTheOneRowFixture)
{
    const std::vector<double> idw = {10, 11, 15, 19, 20};
    struct Case {
        const char* name;
        // In order: the lower limit, the value set below it, the upper limit, the value set above
        // it. A value equal to a limit is kept, so with {11, 0, 19, 100} the 10 becomes 0 while 11
        // and 19 stay.
        std::array<double, 4> limits;
        int szenMeth;  // 0: no scenario
        double scenario;
        std::vector<double> expected;
    };
    // Limits so wide that they change none of the values, which leaves the scenario alone to be
    // tested.
    const std::array<double, 4> none = {-1e30, -1e30, 1e30, 1e30};
    const std::vector<Case> cases = {
        {"SzenMeth 1 adds", none, 1, 2.0, {12, 13, 17, 21, 22}},
        {"SzenMeth 2 multiplies", none, 2, 2.0, {20, 22, 30, 38, 40}},
        {"SzenMeth 3 multiplies by the factor", none, 3, 1.05, {10.5, 11.55, 15.75, 19.95, 21}},
        {"SzenMeth 5 adds", none, 5, 2.0, {12, 13, 17, 21, 22}},
        {"SzenMeth 6 multiplies", none, 6, 2.0, {20, 22, 30, 38, 40}},
        {"limits by position", {12, 12, 18, 18}, 0, 0.0, {12, 12, 15, 18, 18}},
        {"replacements other than the limits", {11, 0, 19, 100}, 0, 0.0, {0, 11, 15, 19, 100}},
        {"limits before the scenario", {12, 12, 18, 18}, 1, 2.0, {14, 14, 17, 20, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t i = 0; i < idw.size(); ++i) {
            // The limits come before the scenario, so the final value may lie beyond them: with an
            // upper limit of 18 and an addition of 2, the value 19 becomes 18 and then 20.
            double v = meteo::ApplyResultLimits(idw[i], c.limits);
            if (c.szenMeth != 0) v = meteo::ApplyScenario(v, c.scenario, c.szenMeth);
            EXPECT_NEAR(v, c.expected[i], 1e-12);
        }
    }
    // A value below the lower limit is never also tested against the upper.
    EXPECT_EQ(meteo::ApplyResultLimits(-3.0, {0, 500, 100, 100}), 500.0);
    EXPECT_EQ(meteo::ApplyResultLimits(120.0, {0, 0, 100, 100}), 100.0);
    EXPECT_EQ(meteo::ApplyResultLimits(50.0, {0, 0, 100, 100}), 50.0);
}

}  // namespace scenario_kernels_test
