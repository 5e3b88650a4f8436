// The daily kernels of dynamic phenology, one table per method on hand
// values: a land-use entry, the day, the cell before and after.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "settings/phenology_kernels.h"

namespace phenology_kernels_test {

namespace {

// Forcing of the sigmoid at Tb + 18.4 °C.
constexpr double kHalfSigmoid = 14.2;

// The fix points of a cell: levels 0..3.
using FixPoints = std::array<double, 4>;

struct Case {
    const char* name;
    std::function<void(LanduseTableEntry&)> entry;  // changes to the method's base entry
    int t;
    PhenologyCell before;
    PhenologyCell after;
    std::optional<FixPoints> q = std::nullopt;        // the cell's fix points before, none without
    std::optional<FixPoints> qAfter = std::nullopt;
};

PhenologyCell Cell(double temperature, double forcing, double start, double chilling = 0.0, double fStar = 0.0,
                   double leafFall = 0.0)
{
    PhenologyCell cell;
    cell.temperature = temperature;
    cell.forcing = forcing;
    cell.start = start;
    cell.chilling = chilling;
    cell.fStar = fStar;
    cell.leafFall = leafFall;
    return cell;
}

// Three fix points on days 100, 150 and 200 (after the dynamic start a
// number of days, as the table keeps it).
LanduseTableEntry WithFixPoints(int method)
{
    LanduseTableEntry e;
    e.method = method;
    e.n = 3;
    e.JulDays = {200, 100, 150, 200};
    e.ForcingThreshold = {300.0, -1.0, 50.0, 300.0};
    e.AltDep = {0.0, 0.01, 0.0, -0.01};
    return e;
}

void RunTable(DynamicPhenology method, const LanduseTableEntry& base, const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LanduseTableEntry e = base;
        if (c.entry) c.entry(e);
        PhenologyCell cell = c.before;
        FixPoints q = c.q.value_or(FixPoints{});
        if (c.q) cell.fixPoints = q.data();
        PhenologyDay(method, e, c.t, cell);
        EXPECT_NEAR(cell.forcing, c.after.forcing, 1e-9);
        EXPECT_EQ(cell.start, c.after.start);
        EXPECT_NEAR(cell.chilling, c.after.chilling, 1e-9);
        EXPECT_NEAR(cell.fStar, c.after.fStar, 1e-9);
        EXPECT_EQ(cell.leafFall, c.after.leafFall);
        EXPECT_EQ(cell.coldDays, c.after.coldDays);
        if (c.qAfter) {
            EXPECT_EQ(q, *c.qAfter);
        }
    }
}

}  // namespace

TEST(PhenologyKernels, MethodsByNumber)
{
    EXPECT_EQ(DynamicPhenologyOf(2), std::nullopt);
    EXPECT_EQ(DynamicPhenologyOf(3), DynamicPhenology::Sigmoid);
    EXPECT_EQ(DynamicPhenologyOf(4), DynamicPhenology::Chilling);
    EXPECT_EQ(DynamicPhenologyOf(5), DynamicPhenology::FixPoints);
    EXPECT_EQ(DynamicPhenologyOf(6), DynamicPhenology::StartAndLeafFall);
    EXPECT_EQ(DynamicPhenologyOf(7), std::nullopt);
    EXPECT_FALSE(HasStartDay(DynamicPhenology::FixPoints));
    EXPECT_TRUE(HasStartDay(DynamicPhenology::StartAndLeafFall));
    EXPECT_FALSE(HasFixPointStack(DynamicPhenology::Chilling));
    EXPECT_TRUE(HasFixPointStack(DynamicPhenology::FixPoints));
}

// Dormancy ends on day 60, Tb 4.5 °C, F* 20, reset on day 300.
TEST(PhenologyKernels, SigmoidStartDay)
{
    LanduseTableEntry e = WithFixPoints(3);
    e.DP1_t1_dorm = 60;
    e.DP1_T_Bf = 4.5;
    e.Fstar = 20.0;
    e.JDReset_TStart = 300;
    const auto stressed = [](LanduseTableEntry& entry) { entry.StressFactorDynPhen = 1.0; };
    PhenologyCell dry = Cell(22.9, 0.0, -1.0);
    dry.stress = 1.0;
    PhenologyCell dryAfter = dry;
    dryAfter.forcing = 2 * kHalfSigmoid;
    dryAfter.start = 100.0;
    const std::vector<Case> cases = {
        {"in the dormancy nothing adds", {}, 50, Cell(22.9, 0.0, -1.0), Cell(22.9, 0.0, -1.0)},
        {"forcing adds", {}, 100, Cell(22.9, 0.0, -1.0), Cell(22.9, kHalfSigmoid, -1.0)},
        {"passing F* starts the season", {}, 100, Cell(22.9, 10.0, -1.0), Cell(22.9, 10.0 + kHalfSigmoid, 100.0)},
        {"a begun season adds nothing", {}, 100, Cell(22.9, 25.0, 90.0), Cell(22.9, 25.0, 90.0)},
        {"water stress doubles the forcing", stressed, 100, dry, dryAfter},
        {"the reset day clears forcing, start and leaf fall", {}, 300, Cell(0.0, 30.0, 120.0, 0.0, 0.0, 280.0),
         Cell(0.0, 0.0, -1.0)},
        {"after an autumn reset no season until January", {}, 310, Cell(22.9, 0.0, -1.0), Cell(22.9, 0.0, -1.0)},
        {"the start moves the current phase to begin then", {}, 120, Cell(22.9, 10.0, -1.0),
         Cell(22.9, 10.0 + kHalfSigmoid, 120.0), FixPoints{0, 100, 150, 200}, FixPoints{0, 100, 120, 320}},
        {"the reset day puts the fix points back on their dates", {}, 300, Cell(0.0, 30.0, 120.0),
         Cell(0.0, 0.0, -1.0), FixPoints{0, 90, 120, 320}, FixPoints{0, 100, 150, 200}},
    };
    RunTable(DynamicPhenology::Sigmoid, e, cases);
}

// Dormancy from day 300 to day 60, chilling between -3.4, 5 and 12 °C,
// F* = 100 exp(-0.01 chilling), reset on day 250.
TEST(PhenologyKernels, ChillingDay)
{
    LanduseTableEntry e;
    e.method = 4;
    e.DP2_t0_dorm = 300;
    e.DP2_t1_dorm = 60;
    e.DP2_T_Bf = 4.5;
    e.DP2_T_Bc = 5.0;
    e.DP2_Offset_1 = -3.4;
    e.DP2_Offset_2 = 12.0;
    e.DP2_Par_a = 100.0;
    e.DP2_Par_b = -0.01;
    e.JDReset_TStart = 250;
    // The entry's own forcing with F* and Tb of the sigmoid start.
    const auto ownForcing = [](LanduseTableEntry& entry) {
        entry.forcing = true;
        entry.DP1_T_Bf = 4.5;
        entry.Fstar = 20.0;
    };
    const std::vector<Case> cases = {
        {"chilling in the dormancy", {}, 20, Cell(0.8, 0.0, -1.0, 3.0), Cell(0.8, 0.0, -1.0, 3.5)},
        {"its last day sets F*", {}, 59, Cell(20.0, 0.0, -1.0, 10.0, 7.0),
         Cell(20.0, 0.0, -1.0, 10.0, 100.0 * std::exp(-0.1))},
        {"forcing passes F*", {}, 100, Cell(22.9, 80.0, -1.0, 10.0, 90.0),
         Cell(22.9, 80.0 + kHalfSigmoid, 100.0, 10.0, 90.0)},
        {"chilling starts again the day before the dormancy", {}, 299, Cell(20.0, 0.0, 120.0, 12.0),
         Cell(20.0, 0.0, 120.0, 0.0)},
        {"the reset day keeps leaf fall", {}, 250, Cell(20.0, 95.0, 120.0, 0.0, 90.0, 7.0),
         Cell(20.0, 0.0, -1.0, 0.0, 90.0, 7.0)},
        {"the entry's own forcing runs the sigmoid start", ownForcing, 100, Cell(22.9, 10.0, -1.0, 10.0, 90.0),
         Cell(22.9, 10.0 + kHalfSigmoid, 100.0, 10.0, 90.0)},
    };
    RunTable(DynamicPhenology::Chilling, e, cases);
}

// Degree days above 5 °C; phase 2 reached by 50 of them or on day 150,
// phase 3 by 300; phase 1 by date only.
TEST(PhenologyKernels, FixPointDay)
{
    LanduseTableEntry e = WithFixPoints(5);
    e.DP1_T_Bf = 5.0;
    const auto ownForcing = [](LanduseTableEntry& entry) { entry.forcing = true; };
    const std::vector<Case> cases = {
        {"degree days reach the phase's threshold", {}, 120, Cell(20.0, 40.0, -1.0), Cell(20.0, 55.0, -1.0),
         FixPoints{0, 100, -1, -1}, FixPoints{50, 100, 120, -1}},
        {"below the threshold nothing moves", {}, 120, Cell(20.0, 10.0, -1.0), Cell(20.0, 25.0, -1.0),
         FixPoints{0, 100, -1, -1}, FixPoints{0, 100, -1, -1}},
        {"the phase begins on its latest date", {}, 150, Cell(0.0, 0.0, -1.0), Cell(0.0, 0.0, -1.0),
         FixPoints{0, 100, -1, -1}, FixPoints{50, 100, 150, -1}},
        {"January 1 starts the year again", {}, 1, Cell(20.0, 300.0, -1.0), Cell(20.0, 0.0, -1.0),
         FixPoints{300, 100, 120, 200}, FixPoints{0, 100, -1, -1}},
        {"without fix points nothing adds", {}, 120, Cell(20.0, 40.0, -1.0), Cell(20.0, 40.0, -1.0)},
        {"the entry's forcing flag does not apply", ownForcing, 120, Cell(20.0, 40.0, -1.0), Cell(20.0, 55.0, -1.0),
         FixPoints{0, 100, -1, -1}, FixPoints{50, 100, 120, -1}},
    };
    RunTable(DynamicPhenology::FixPoints, e, cases);
}

// Dormancy from day 280 to day 60, forcing above 5 °C, chilling at or below
// 5 °C, F* = 200 - 20 ln(chilling), leaf fall from day 200 below a
// seven-day mean of 10 °C, reset on day 330.
TEST(PhenologyKernels, StartAndLeafFallDay)
{
    LanduseTableEntry e = WithFixPoints(6);
    e.DP4_t0_dorm = 280;
    e.DP4_t1_dorm = 60;
    e.DP4_T0 = 5.0;
    e.DP4_T1 = 5.0;
    e.DP4_Par_a = 200.0;
    e.DP4_Par_b = -20.0;
    e.DP4_T_xylstop = 10.0;
    e.DP4_t_xs1 = 200;
    e.DP4_SPSLF = 0;  // no fix point of its own: leaf fall by cold days only
    e.JDReset_TStart = 330;
    const auto fallOnFixPoint2 = [](LanduseTableEntry& entry) {
        entry.DP4_SPSLF = 2;
        entry.JulDays = {200, 100, 240, 300};
    };
    const auto fallBeyondFixPoints = [](LanduseTableEntry& entry) { entry.DP4_SPSLF = 4; };
    const auto leafFallCell = [](double movingMean, double coldDays, double leafFall) {
        PhenologyCell cell = Cell(15.0, 150.0, 100.0, 0.0, 140.0, leafFall);
        cell.movingMean = movingMean;
        cell.coldDays = coldDays;
        return cell;
    };
    const std::vector<Case> cases = {
        {"degree days pass F*", {}, 100, Cell(15.0, 95.0, -1.0, 10.0, 100.0),
         Cell(15.0, 105.0, 100.0, 10.0, 100.0)},
        {"a cold day in the dormancy chills", {}, 20, Cell(2.0, 0.0, -1.0, 3.0, 150.0),
         Cell(2.0, 0.0, -1.0, 4.0, 150.0)},
        {"F* follows the chilling until the start", {}, 70, Cell(2.0, 0.0, -1.0, 9.0, 150.0),
         Cell(2.0, 0.0, -1.0, 10.0, 200.0 - 20.0 * std::log(10.0))},
        {"F* without chilling is a", {}, 70, Cell(10.0, 0.0, -1.0, 0.0, 150.0), Cell(10.0, 5.0, -1.0, 0.0, 200.0)},
        {"the start moves the fix points", {}, 120, Cell(15.0, 95.0, -1.0, 10.0, 100.0),
         Cell(15.0, 105.0, 120.0, 10.0, 100.0), FixPoints{0, 100, 150, 200}, FixPoints{0, 100, 120, 320}},
        {"the fifth cold day begins leaf fall", {}, 250, leafFallCell(8.0, 4.0, 0.0), leafFallCell(8.0, 5.0, 250.0)},
        {"a warm week counts again", {}, 250, leafFallCell(12.0, 3.0, 0.0), leafFallCell(12.0, 0.0, 0.0)},
        {"leaf fall on its fix point's date moves it and keeps the next phase's length", fallOnFixPoint2, 250,
         leafFallCell(12.0, 0.0, 0.0), leafFallCell(12.0, 0.0, 250.0), FixPoints{0, 100, 260, 330},
         FixPoints{0, 100, 250, 320}},
        {"earlier fix points after the leaf fall move before it", fallOnFixPoint2, 250, leafFallCell(12.0, 0.0, 0.0),
         leafFallCell(12.0, 0.0, 250.0), FixPoints{0, 255, 260, 330}, FixPoints{0, 249, 250, 320}},
        {"an index beyond the fix points begins leaf fall at once", fallBeyondFixPoints, 250,
         leafFallCell(12.0, 0.0, 0.0), leafFallCell(12.0, 0.0, 250.0)},
        {"before day t_xs1 no leaf fall", {}, 150, leafFallCell(8.0, 4.0, 0.0), leafFallCell(8.0, 4.0, 0.0)},
        {"the reset day clears the season and the fix points; F* follows the chilling again", {}, 330, leafFallCell(12.0, 0.0, 250.0),
         Cell(15.0, 0.0, -1.0, 0.0, 200.0), FixPoints{0, 100, 250, 320}, FixPoints{0, 100, 150, 200}},
    };
    RunTable(DynamicPhenology::StartAndLeafFall, e, cases);
}

TEST(PhenologyKernels, StateAtTheStart)
{
    LanduseTableEntry e = WithFixPoints(5);
    e.defaultStartDay = -1;
    e.Fstar = 20.0;

    PhenologyCell unset = Cell(0.0, -1.0, -5.0, -1.0, -1.0);
    EXPECT_FALSE(StartDayStateAtStart(e, unset));
    EXPECT_EQ(unset.forcing, 0.0);
    EXPECT_EQ(unset.start, -1.0);
    EXPECT_EQ(unset.chilling, 0.0);
    EXPECT_EQ(unset.fStar, 20.0);
    PhenologyCell given = Cell(0.0, 12.0, 110.0, 0.0, 35.0);
    EXPECT_TRUE(StartDayStateAtStart(e, given)) << "a chilling state of 0 is given";
    EXPECT_EQ(given.forcing, 12.0);
    EXPECT_EQ(given.start, 110.0);
    EXPECT_EQ(given.fStar, 35.0);

    // Start on day 120 at 500 m: one day later for phase 1, one earlier for
    // phase 3; phase 2 (threshold 50) lies ahead and waits for its forcing.
    FixPoints q{};
    FixPointsAtStart(e, DynamicPhenology::FixPoints, 120, 500.0, q.data());
    EXPECT_EQ(q, (FixPoints{0, 101, -1, -1})) << "phase 3 lies ahead too";
    q = FixPoints{};
    FixPointsAtStart(e, DynamicPhenology::FixPoints, 160, 500.0, q.data());
    EXPECT_EQ(q, (FixPoints{50, 101, 150, -1})) << "a forcing phase before the start began at its threshold";
    q = FixPoints{};
    FixPointsAtStart(e, DynamicPhenology::StartAndLeafFall, 120, 500.0, q.data());
    EXPECT_EQ(q, (FixPoints{0, 101, 150, 199})) << "by date only";

    std::array<double, 8> levels{9.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0};
    EXPECT_NEAR(PushDayIntoSevenDayMean(levels.data(), 14.0, 7), (14.0 + 1 + 2 + 3 + 4 + 5 + 6) / 7.0, 1e-12);
    EXPECT_EQ(levels, (std::array<double, 8>{9.0, 14.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0})) << "level 0 stays";
}

}  // namespace phenology_kernels_test
