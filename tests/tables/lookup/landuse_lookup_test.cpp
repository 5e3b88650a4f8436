// The day lookups of a land-use entry: the day of year, the fix points with
// their altitude shift and wrap, the dynamic start, the per-cell stack, the
// monthly format, the vegetation-period tests, the n-factor and the plain
// accessors; and that the lookups give the same results on any number of
// threads without allocating.
//
// Its own test program: it replaces the global allocation functions to count
// the calls made while lookups run.
#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "tables/landuse_table.h"
#include "tests/settings/settings_test_support.h"
#include "tests/support/counting_allocation.h"

namespace landuse_lookup_test {

using settingstest::ErrorCodeOf;
using settingstest::Expected;
using settingstest::LogEntry;
using settingstest::LoggedRun;

namespace {

// The keys every dynamic-phenology method reads besides the lists.
const std::string kPhenologyKeys =
    " F* = 150; DP1_t1_dorm = 5; DP1_T_Bf = 4.5; JDReset_TStart = 300; maxStartJDforDP1 = 160;\n"
    " DP2_t0_dorm = 10; DP2_t1_dorm = 20; DP2_T_Bf = 5; DP2_T_Bc = 2; DP2_Par_a = 0.5; DP2_Par_b = 0.1;\n"
    " DP2_Offset_1 = -2; DP2_Offset_2 = 10;\n"
    " DP4_t0_dorm = 1; DP4_t1_dorm = 2; DP4_T0 = 1; DP4_T1 = 2; DP4_Par_a = 1; DP4_Par_b = 1;\n"
    " DP4_T_xylstop = 1; DP4_t_xs1 = 1; DP4_SPSLF = 1;\n";

// A brace entry: the lists of the four fix points and any further items.
LanduseTableEntry Entry(const std::string& method, const std::string& julDays, const std::string& lai,
                        const std::string& altDep, const std::string& items = "", int code = 1)
{
    // The header line carries the code and then the word test, which GetCode and GetName give back
    // in the accessor test. Only the four lists and the items vary between tests. The items go in
    // just before the closing brace, so they have to bring their own separators, as in "
    // ForcingThreshold = -1 50 -1 -1;\n".
    const std::string text = std::to_string(code) + " test method " + method + " {\n" +
                             " RootDist = 1; TReduWet = 0.9; HReduDry = 2;\n JulDays = " + julDays +
                             ";\n LAI = " + lai + ";\n AltDep = " + altDep +
                             ";\n Albedo = 0.2 0.3 0.4 0.5; rsc = 50 60 70 80; Z0 = 0.1 0.2 0.3 0.4;\n"
                             " VCF = 0.5 0.6 0.7 0.8; RootDepth = 0.1 0.2 0.3 0.4;\n"
                             " SR_StemDiameter = 1 2 3 4; SR_ResidCovrg = 4 3 2 1; n-factor = 1 2 3 4;\n"
                             " rs_interception = 10 20 30 40; rs_evaporation = 100 200 300 400;\n" +
                             kPhenologyKeys + items + "}\n";
    LanduseTableEntry entry;
    // The method is passed a second time besides standing in the text, so both come from the one
    // parameter and cannot disagree.
    entry.ReadEntry(nullptr, text, method);
    return entry;
}

// The phenology grids of one layer over rows and columns 0..2 (cells
// 1..2), one stack level per fix point; not copyable, the references point
// into it.
class PhenologyGrids {
public:
    // Each of the nine cells owns n + 1 consecutive levels, because level 0 comes before the
    // levels of fix points 1 to n. With n = 4 the vector holds 45 values. It is never resized
    // afterwards, which keeps the pointers in cells_ valid.
    explicit PhenologyGrids(int n) : levels_(kSize * kSize * static_cast<size_t>(n + 1), 0.0)
    {
        for (size_t row = 0; row < kSize; ++row) {
            startRows_[row] = start_[row].data();
            forcingRows_[row] = forcing_[row].data();
            for (size_t column = 0; column < kSize; ++column) {
                // A start day of -1 means the start is still undetermined; a lookup then holds the
                // value of the fix point before it.
                start_[row][column] = -1.0;
                // With n = 4 the levels of cell (1, 1) begin at index (1 * 3 + 1) * 5 = 20 and end
                // at 24.
                cells_[row][column] = &levels_[(row * kSize + column) * static_cast<size_t>(n + 1)];
            }
            stackRows_[row] = cells_[row].data();
        }
    }
    PhenologyGrids(const PhenologyGrids&) = delete;
    PhenologyGrids& operator=(const PhenologyGrids&) = delete;

    // The setters write straight into the grids an entry already refers to, so a change after
    // Install is seen by the next lookup. Row and column must lie in 0..2; they are not checked.
    void SetStart(int row, int column, double day) { start_[At(row)][At(column)] = day; }
    void SetForcing(int row, int column, double sum) { forcing_[At(row)][At(column)] = sum; }
    void SetLevels(int row, int column, const std::vector<double>& q)
    {
        // q must not hold more than the n + 1 levels of a cell, since the next cell's levels
        // follow directly. A shorter q leaves the remaining levels as they were.
        for (size_t i = 0; i < q.size(); ++i) cells_[At(row)][At(column)][i] = q[i];
    }

    // Installs the grids as layer 1 of the entry; the stack only when asked.
    void Install(LanduseTableEntry& entry, bool withStack)
    {
        // The entry gets bare pointers into this object, so the grids must outlive every lookup
        // made through the entry. Assigning the entry anew would replace its references, so
        // Install comes after the entry has been read.
        LanduseTableEntry::PhenologyReferences refs;
        refs.phenoStart = startRows_.data();
        refs.sumOfForcingUnits = forcingRows_.data();
        // A null stack makes the entry work from the start day and the offsets after it; with a
        // stack the lookup reads the levels of the cell instead.
        refs.multipleStartTimes = withStack ? stackRows_.data() : nullptr;
        entry.phenology.assign(1, refs);
    }

private:
    // The lookups are called with rows and columns counted from 1, and index 0 is kept so that
    // these numbers can be used without an offset.
    static constexpr size_t kSize = 3;
    static size_t At(int i) { return static_cast<size_t>(i); }
    std::array<std::array<double, kSize>, kSize> start_{};
    std::array<std::array<double, kSize>, kSize> forcing_{};
    std::array<double*, kSize> startRows_{};
    std::array<double*, kSize> forcingRows_{};
    // One block for the levels of all cells; cells_ points to the beginning of each cell's part,
    // and stackRows_ to the rows of cells_.
    std::vector<double> levels_;
    std::array<std::array<double*, kSize>, kSize> cells_{};
    std::array<double**, kSize> stackRows_{};
};

// LAI by day form at layer 1, cell (1, 1).
double Lai(const LanduseTableEntry& entry, int day, double altitude, DiagStream* log = nullptr)
{
    // The day form takes six arguments with the altitude last. The date form takes eight, with
    // layer and altitude before the row and column, so the number of arguments selects the
    // overload.
    return entry.GetLAI(log, day, 1, 1, 1, altitude);
}

}  // namespace

// The cases fix how tolerant the function is. A month below 1 adds no days, a month above 12
// counts as December (31.13. gives 334 + 31 = 365), and the day is not held against the length of
// its month. Only the resulting day number is checked: 0 and 366 still pass, even in a year of 365
// days, while -1 and 400 fail.
TEST(LanduseLookup, DayOfYear)
{
    struct Case {
        int day, month, year, expected;
    };
    // 1900 and 2100 are no leap years but 2000 is, so the century rule is covered: 1 March 1900 is
    // 31 + 28 + 1 = 60, and 29 February 2000 is also 60.
    const Case cases[] = {
        {29, 2, 2000, 60},  {31, 12, 2000, 366}, {31, 12, 1900, 365}, {31, 12, 2100, 365}, {31, 12, 2004, 366},
        {1, 3, 1900, 60},   {1, 3, 2004, 61},    {5, 0, 2001, 5},     {5, -3, 2001, 5},    {31, 13, 2001, 365},
        {0, 1, 2001, 0},    {366, 1, 2001, 366}, {1, 1, 2001, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LanduseTableEntry::DayOfYear(c.day, c.month, c.year), c.expected)
            << c.day << "." << c.month << "." << c.year;
    }
    for (const auto& date : {std::pair{400, 1}, std::pair{-1, 1}, std::pair{2, 12}}) {
        const int day = date.first, month = date.second;
        const int year = month == 12 ? 2000 : 2001;  // 2.12.2000 is day 337: passes
        // ErrorCodeOf is expected to give -1 when the call raises no error, which is the outcome
        // for the valid date.
        const int expected = month == 12 ? -1 : err::kDayOfYear;
        EXPECT_EQ(ErrorCodeOf([&] { LanduseTableEntry::DayOfYear(day, month, year); }), expected) << day;
    }

    // A date form with a bad date: 150 and no entry in the log.
    LoggedRun run;
    const LanduseTableEntry entry = Entry("VariableDayCount", "10 121 131 366", "1 1 2 2", "0 0 0 0");
    EXPECT_EQ(ErrorCodeOf([&] { entry.GetLAI(&run.log, 400, 1, 2001, 1, 400.0, 1, 1); }), err::kDayOfYear);
    EXPECT_EQ(ErrorCodeOf([&] { entry.GetRootDepth(&run.log, 400, 1, 2001, 1, 400.0, 1, 1); }), err::kDayOfYear);
    EXPECT_TRUE(run.Entries().empty());
}

// A fix point moves by AltDep * (altitude - 400) days, cut toward zero, and the value is then
// interpolated between the two shifted neighbours. At 1400 m a factor of 0.025 gives 25 days, so
// fix points 121 and 131 become 146 and 156 and day 151 lies halfway. At 292 m the shift is -2.7,
// cut to -2, which gives 119 and 129 with day 124 halfway.
TEST(LanduseLookup, FixPointsShiftedWithAltitude)
{
    // The last factor is 0 because fix point 4 already lies on day 366, and a shift to a later day
    // would take it out of the year.
    const LanduseTableEntry up = Entry("VariableDayCount", "10 121 131 366", "1 1 2 2", "0.025 0.025 0.025 0");
    const LanduseTableEntry down = Entry("VariableDayCount", "10 121 131 366", "1 1 2 2", "0 -0.025 -0.025 0");
    // Fix points 2 and 3 share day 121. On that day the earlier one gives the value 2, and from
    // the next day on the line starts from the later one with 3.
    const LanduseTableEntry same = Entry("VariableDayCount", "10 121 121 366", "1 2 3 4", "0 0 0 0");
    // Three fix points, so nothing may rely on four. The wrap counts 366 days to a year: from day
    // 300 to day 10 + 366 = 376 are 76 days. Day 350 gives 5 - 4 * 50 / 76 = 2.368421, and day 5,
    // which is 71 days after the last fix point, gives 5 - 4 * 71 / 76 = 1.263158.
    const LanduseTableEntry wrap = Entry("VariableDayCount", "10 100 300", "1 3 5", "0 0 0");
    const LanduseTableEntry shiftedWrap =
        Entry("VariableDayCount", "60 120 240 300", "1 4 5 2", "0.025 0.025 -0.025 -0.025");
    struct Case {
        const char* name;
        const LanduseTableEntry* entry;
        int day;
        double altitude, expected;
    };
    const Case cases[] = {
        {"on a fix point's day its value exactly", &up, 121, 400.0, 1.0},
        {"between two fix points", &up, 126, 400.0, 1.5},
        {"1000 m higher 25 days later", &up, 151, 1400.0, 1.5},
        {"-2.7 days cut to -2", &up, 124, 292.0, 1.5},
        {"1000 m higher 25 days earlier", &down, 101, 1400.0, 1.5},
        {"two fix points on one day: the earlier one", &same, 121, 400.0, 2.0},
        {"after two fix points on one day", &same, 200, 400.0, 3.0 + (200.0 - 121.0) / 245.0},
        {"after the last fix point into the next year", &wrap, 350, 400.0, 2.368421},
        {"before the first fix point from the last year", &wrap, 5, 400.0, 1.263158},
        // At 1400 m the fix points lie on 85 145 215 275: the last one of the
        // year before on 275 - 366 = -91, so the year's end runs from 2
        // toward 1 without a step.
        {"shifted: on the last fix point", &shiftedWrap, 275, 1400.0, 2.0},
        {"shifted: the day after it", &shiftedWrap, 276, 1400.0, 2.0 - 1.0 / 176},
        {"shifted: 25 days after it", &shiftedWrap, 300, 1400.0, 2.0 - 25.0 / 176},
        {"shifted: December 31", &shiftedWrap, 365, 1400.0, 2.0 - 90.0 / 176},
        {"shifted: January 10", &shiftedWrap, 10, 1400.0, 2.0 - 101.0 / 176},
        {"shifted: on the first fix point", &shiftedWrap, 85, 1400.0, 1.0},
    };
    // The tolerance is 1e-6 because the wrap cases are written with six decimals.
    for (const Case& c : cases) EXPECT_NEAR(Lai(*c.entry, c.day, c.altitude), c.expected, 1e-6) << c.name;
    // The date form gives what the day form gives.
    EXPECT_NEAR(up.GetLAI(nullptr, 31, 5, 2001, 1, 1400.0, 1, 1), 1.5, 1e-12);  // day 151
    EXPECT_NEAR(up.GetLAI(nullptr, 30, 5, 2000, 1, 1400.0, 1, 1), 1.5, 1e-12);  // leap year: day 151

    // Fix point 1 shifted to 10 - 35 = -25: the lowest one outside is reported.
    LoggedRun run;
    // At -1000 m the shift is 0.025 * -1400 = -35 days, so fix point 2 also leaves the year, at
    // -15. The message still names fix point 1.
    const LanduseTableEntry low = Entry("VariableDayCount", "10 20 131 366", "1 1 2 2", "0.025 0.025 0 0");
    EXPECT_EQ(ErrorCodeOf([&] { Lai(low, 100, -1000.0, &run.log); }), err::kFixPointDay);
    // Two entries are expected in this order: the message about the fix point, then the place and
    // day of the lookup that met it.
    const std::vector<LogEntry> expected = {
        Expected(0, "\n---ERROR--\naltitude correction resulted in a Julian day of -25 for "
                    "fix point 1 (JD should be between 1 and 366)"),
        Expected(0, "Coordinates: i=1, j=1\nLayer=1\nAltitude=-1000m\nJulday=100\nLanduse Code=1\nTStart=-1")};
    EXPECT_EQ(run.Entries(), expected);
}

// Between two fix points of one value every day has exactly that value:
// the land-use grids of a day then do not depend on the day they were
// looked up for, so a run continued from a saved state takes the very
// values its unbroken run has (the daily update looks up the day that
// ends, a start-up the start day).
TEST(LanduseLookup, EqualFixPointsGiveTheirValueExactly)
{
    // Days 122 to 200 are not compared below, because the value falls from 1.2 to 0.9 there.
    const LanduseTableEntry entry = Entry("VariableDayCount", "1 121 200 366", "1.2 1.2 0.9 0.9", "0.025 0.025 0 0");
    for (int day = 1; day <= 366; ++day) {
        // The comparison is exact on purpose. Weighting 1.2 with two fractions that add up to one
        // can miss 1.2 in the last bit, and a tolerance would hide that.
        const double lai = Lai(entry, day, 400.0);
        if (day <= 121) {
            EXPECT_EQ(lai, 1.2) << "day " << day;
        } else if (day > 200) {
            EXPECT_EQ(lai, 0.9) << "day " << day;
        }
    }
    // Shifted by altitude (1000 m higher: 25 days later) the same.
    for (int day = 26; day <= 146; ++day) EXPECT_EQ(Lai(entry, day, 1400.0), 1.2) << "day " << day;
}

// The return value is the number, counted from 1, of the first shifted fix point that is not
// before the day. At 1400 m the days are 35, 146, 156 and 366, so day 151 gives 3.
TEST(LanduseLookup, ShiftFixPointsFillsTheShiftedDays)
{
    const LanduseTableEntry entry = Entry("VariableDayCount", "10 121 131 366", "1 1 2 2", "0.025 0.025 0.025 0");
    // Five elements for four fix points: the days are stored from index 1, and element 0 is
    // expected to stay 0.
    std::array<int, 5> shifted{};
    EXPECT_EQ(entry.ShiftFixPoints(nullptr, 151, -1, 1400.0, shifted.data()), 3);
    EXPECT_EQ(shifted, (std::array<int, 5>{0, 35, 146, 156, 366}));
    // The output array may be left out when only the number is wanted. At 400 m nothing shifts, so
    // day 5 lies before fix point 1 on day 10.
    EXPECT_EQ(entry.ShiftFixPoints(nullptr, 5, -1, 400.0), 1);
    EXPECT_EQ(entry.ShiftFixPoints(nullptr, 366, -1, 400.0), 4);
}

TEST(LanduseLookup, DynamicStart)
{
    // The -1 in JulDays marks fix point 2 as the dynamic start, taken from the grid of start days.
    // The 30 after it is an offset in days from that start and not a day of the year.
    LanduseTableEntry entry = Entry("DynamicPhenology_1", "1 -1 30 366", "1 1 5 5", "0 0 0 0", "", 30);
    // Without the phenology grids the start is undetermined: the value holds.
    EXPECT_EQ(Lai(entry, 150, 400.0), 1.0);

    PhenologyGrids grids(4);
    // The grid is there now, but its start is still -1, so the result must be the same as without
    // a grid.
    grids.Install(entry, false);
    EXPECT_EQ(Lai(entry, 150, 400.0), 1.0);
    grids.SetStart(1, 1, 122.0);
    // Start 122 puts fix point 3 on day 152. One day after the start the value is 1 + 4 * 1 / 30 =
    // 1.133333.
    EXPECT_NEAR(Lai(entry, 123, 400.0), 1.133333, 1e-6);
    EXPECT_EQ(Lai(entry, 152, 400.0), 5.0);
    EXPECT_EQ(Lai(entry, 100, 400.0), 1.0);  // before the start: held
    // The offset after the start is not shifted with altitude.
    entry.AltDep = {0.0, 0.0, 0.0, 0.025, 0.0};
    // If the offset were shifted by 25 days, fix point 3 would lie on day 177 and day 152 would
    // give 1 + 4 * 30 / 55, about 3.18, instead of 5.
    EXPECT_EQ(Lai(entry, 152, 1400.0), 5.0);
    entry.AltDep.assign(5, 0.0);

    // Fix point 3 now falls on 350 + 30 = 380, past day 366, so every lookup that works out the
    // fix points must fail.
    grids.SetStart(1, 1, 350.0);
    const std::string shiftMessage =
        "\n---ERROR--\naltitude correction resulted in a Julian day of 380 for fix point 3 (JD should be between 1 and "
        "366)";
    // Whichever lookup meets the fix point out of the year names the cell
    // once, after the fix-point message.
    const std::vector<LogEntry> contextEntries = {
        Expected(0, shiftMessage),
        Expected(0, "Coordinates: i=1, j=1\nLayer=1\nAltitude=400m\nJulday=150\nLanduse Code=30\nTStart=-1")};
    // This gives the vegetation-period lookup in the table below a fix point to look for; with 0
    // as the start the lookup answers 0, as the VegetationPeriod test shows.
    entry.StartVegetationPeriodForBalance = 2;
    struct Lookup {
        const char* name;
        std::function<void(DiagStream*)> call;
    };
    // The calls hold the entry by reference and therefore see the start day and the vegetation
    // start set above. Day and date forms are both listed, since a date form must not add a second
    // context entry.
    const Lookup lookups[] = {
        {"LAI", [&](DiagStream* log) { Lai(entry, 150, 400.0, log); }},
        {"albedo", [&](DiagStream* log) { entry.GetAlbedo(log, 150, 1, 1, 1, 400.0); }},
        {"root depth", [&](DiagStream* log) { entry.GetRootDepth(log, 150, 1, 1, 1, 400.0); }},
        // 30 May 2001 is day 150
        {"root depth by date", [&](DiagStream* log) { entry.GetRootDepth(log, 30, 5, 2001, 1, 400.0, 1, 1); }},
        {"rsc by date", [&](DiagStream* log) { entry.GetRsc(log, 30, 5, 2001, 1, 400.0, 1, 1); }},
        {"vegetation period", [&](DiagStream* log) { entry.InVegetationPeriod(log, 150, 1, 1, 1, 400.0); }},
    };
    for (const Lookup& lookup : lookups) {
        // A fresh log for each lookup, so that the comparison sees only the entries of that one
        // call.
        LoggedRun run;
        EXPECT_EQ(ErrorCodeOf([&] { lookup.call(&run.log); }), err::kFixPointDay) << lookup.name;
        EXPECT_EQ(run.Entries(), contextEntries) << lookup.name;
    }
}

// The levels hold the day of each fix point for the cell. Level 0 has two uses: before level 1 it
// is the day from which the last fix point's value runs, and in a phase governed by forcing it is
// the forcing sum at which the phase began.
TEST(LanduseLookup, PerCellStack)
{
    LanduseTableEntry entry = Entry("DynamicPhenology_3", "1 100 200 366", "1 2 4 3", "0 0 0 0",
                                    " ForcingThreshold = -1 50 -1 -1;\n");
    PhenologyGrids grids(4);
    grids.Install(entry, true);
    // The sum stays at 30 for all cases. With threshold 50 and a phase begun at 0, the weight of
    // fix point 2 is 30 / 50, so day 110 gives 1 * 0.4 + 2 * 0.6 = 1.6 whatever its distance from
    // the levels.
    grids.SetForcing(1, 1, 30.0);
    struct Case {
        const char* name;
        std::vector<double> q;
        int day;
        double expected;
    };
    // A phase that began at 50 with threshold 50 leaves no range to divide by, and the value of
    // its first fix point is expected. After a last level on day 300 the line from 4 to 3 goes on
    // falling by 0.01 a day, so day 340 gives 3 - 0.4 = 2.6.
    const std::vector<Case> cases = {
        {"before the first level: from level 0", {0, 20, 120, 200, 366}, 10, 3.0 * 10 / 20 + 1.0 * 10 / 20},
        {"by forcing", {0, 20, 120, 200, 366}, 110, 1.0 * 20 / 50 + 2.0 * 30 / 50},
        {"by forcing, the phase began at the threshold", {50, 20, 120, 200, 366}, 110, 1.0},
        {"between two levels", {0, 20, 120, 200, 366}, 150, 2.0 * 50 / 80 + 4.0 * 30 / 80},
        {"on the last level", {0, 20, 120, 200, 366}, 366, 3.0},
        {"after the last level: the line goes on", {0, 20, 120, 200, 300}, 340, 2.6},
        // Level 1 not reached: between levels 0 and 1, both 0 here, so level 0's value.
        {"first level not reached", {0, 0, 120, 200, 366}, 150, 3.0},
    };
    for (const Case& c : cases) {
        grids.SetLevels(1, 1, c.q);
        EXPECT_NEAR(Lai(entry, c.day, 400.0), c.expected, 1e-12) << c.name;
    }
    // The stack ignores the altitude: its levels are already shifted.
    grids.SetLevels(1, 1, {0, 20, 120, 200, 366});
    // Both results come from the same code path, so they must be equal to the last bit.
    EXPECT_EQ(Lai(entry, 150, 3000.0), Lai(entry, 150, 400.0));
}

// A phase that begins at a forcing fix point the forcing did not reach (set
// on its latest day, its JulDays day) runs by date toward the latest day of
// the next one and stays between the two values; a phase begun by forcing
// follows the forcing.
TEST(LanduseLookup, PhaseBegunOnItsLatestDay)
{
    // Fix points 2 and 3 have forcing thresholds, 300 and 600, and latest days, 100 and 150. The
    // lookup tells how phase 3 began by comparing level 2 with the JulDays day 100.
    LanduseTableEntry entry = Entry("DynamicPhenology_3", "1 100 150 366", "1 2 6 1", "0 0 0 0",
                                    " ForcingThreshold = -1 300 600 -1;\n");
    PhenologyGrids grids(4);
    grids.Install(entry, true);
    struct Case {
        const char* name;
        std::vector<double> q;
        double forcing;
        int day;
        double expected;
    };
    // With level 2 on day 100 the phase runs by date: day 149 gives 2 + 4 * 49 / 50 = 5.92. With
    // level 2 on day 90 it runs by forcing: (375 - 300) / (600 - 300) = 0.25, hence 2 + 4 * 0.25 =
    // 3. In the last case forcing gives 1 + 150 / 300 = 1.5, where the date would give 1 + 59 /
    // 99. A level of -1 is a fix point not reached yet.
    const std::vector<Case> cases = {
        {"fix point 2 set on day 100", {300, 1, 100, -1, 366}, 150, 100, 2.0},
        {"by date, halfway", {300, 1, 100, -1, 366}, 150, 125, 4.0},
        {"by date, the day before the latest day", {300, 1, 100, -1, 366}, 150, 149, 5.92},
        {"by date, whatever the forcing", {300, 1, 100, -1, 366}, 590, 110, 2.8},
        {"fix point 2 reached by forcing on day 90", {300, 1, 90, -1, 366}, 375, 125, 3.0},
        {"fix point 3 set on day 150: toward the last one", {600, 1, 100, 150, 366}, 150, 150, 6.0},
        {"phase 2 from the year's first fix point by forcing", {0, 1, -1, -1, 366}, 150, 60, 1.5},
    };
    for (const Case& c : cases) {
        grids.SetLevels(1, 1, c.q);
        grids.SetForcing(1, 1, c.forcing);
        EXPECT_NEAR(Lai(entry, c.day, 400.0), c.expected, 1e-12) << c.name;
    }
}

// Each monthly value belongs to the 15th of its month, and the days between run in a line from one
// 15th to the next. From 15 December to 1 January are 17 of 31 days, so the result is 40 + 60 * 17
// / 31 = 72.903226.
TEST(LanduseLookup, MonthlyValuesOfTheOldFormat)
{
    LanduseTableEntry entry;
    entry.ReadOldFormat(nullptr,
                        "30 meadow 0.2 100 90 80 70 60 50 50 60 70 80 90 40 1 121 131 366 1 1 2 2 0.1 0.1 0.1 0.1 "
                        "1 1 1 1 0.5 0.5 0.5 0.5 1.0 3.0",
                        2);
    struct Case {
        int day, month, year;
        double expected;
    };
    // The two cases for 1 March differ because the way from 15 February to 15 March is 29 days
    // long in 2000 and 28 in 2001.
    const Case cases[] = {
        {1, 1, 2001, 72.903226},                  // 17/31 from December to January
        {15, 3, 2001, 80.0},                      // the month's own value on the 15th
        {20, 3, 2001, 78.387097},                 // 5/31 toward April
        {31, 12, 2001, 40.0 + 60.0 * 16 / 31},    // toward the January after
        {1, 3, 2000, 90.0 - 10.0 * 15 / 29},      // February of a leap year
        {1, 3, 2001, 90.0 - 10.0 * 14 / 28},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(entry.GetRsc(nullptr, c.day, c.month, c.year, 1, 400.0, 1, 1), c.expected, 1e-6)
            << c.day << "." << c.month << "." << c.year;
        // In this format the evaporation resistance follows the same twelve values as rsc.
        EXPECT_NEAR(entry.GetRsEvaporation(nullptr, c.day, c.month, c.year, 1, 400.0, 1, 1), c.expected, 1e-6);
    }
    // Interception does not use the monthly values: on this date they would give 72.9.
    EXPECT_EQ(entry.GetRsInterception(nullptr, 1, 1, 2001, 1, 400.0, 1, 1), 20.0);
    // Every other parameter by the four fix points.
    EXPECT_NEAR(entry.GetLAI(nullptr, 6, 5, 2001, 1, 400.0, 1, 1), 1.5, 1e-12);  // day 126

    LoggedRun run;
    // DayOfYear accepts months 0 and 13, but here the month selects a value, so both must be
    // refused before any value is read.
    EXPECT_EQ(ErrorCodeOf([&] { entry.GetRsc(&run.log, 1, 13, 2001, 1, 400.0, 1, 1); }),
              err::kMonthOfMonthlyValue);
    EXPECT_EQ(ErrorCodeOf([&] { entry.GetRsc(&run.log, 1, 0, 2001, 1, 400.0, 1, 1); }), err::kMonthOfMonthlyValue);
    EXPECT_TRUE(run.Entries().empty());
}

// Both lookups answer with the day itself when they apply and with -1 when they do not; a
// fix-point number of 0 makes the lookup concerned answer 0.
TEST(LanduseLookup, VegetationPeriod)
{
    LanduseTableEntry entry = Entry("VariableDayCount", "10 121 131 366", "1 1 2 2", "0 0 0 0");
    struct Case {
        int start, stop, day;
        double inPeriod, atEnd;
    };
    // With fixed days, day 125 between fix points 2 and 3 gives -1 in both lookups. The per-cell
    // stack below behaves differently: there day 150, between its levels, gives 150. With start 3
    // and stop 2 the period runs over the end of the year, so day 366 counts and day 10 does not.
    const Case cases[] = {
        {2, 3, 121, 121, -1}, {2, 3, 100, -1, -1}, {2, 3, 131, -1, 131}, {2, 3, 125, -1, -1},
        {3, 2, 131, 131, -1}, {3, 2, 366, 366, -1}, {3, 2, 10, -1, -1},  {3, 2, 121, -1, 121},
        {0, 3, 131, 0, 131},  {2, 0, 121, 121, 0},
    };
    for (const Case& c : cases) {
        entry.StartVegetationPeriodForBalance = c.start;
        entry.StopVegetationPeriodForBalance = c.stop;
        const std::string name = std::to_string(c.start) + "/" + std::to_string(c.stop) + " day " +
                                 std::to_string(c.day);
        EXPECT_EQ(entry.InVegetationPeriod(nullptr, c.day, 1, 1, 1, 400.0), c.inPeriod) << name;
        EXPECT_EQ(entry.IsVegetationPeriodEnd(nullptr, c.day, 1, 1, 1, 400.0), c.atEnd) << name;
    }

    // By the per-cell stack.
    LanduseTableEntry stacked = Entry("DynamicPhenology_3", "1 100 200 366", "1 2 4 3", "0 0 0 0",
                                      " ForcingThreshold = -1 50 -1 -1;\n");
    PhenologyGrids grids(4);
    grids.Install(stacked, true);
    grids.SetLevels(1, 1, {0, 20, 120, 200, 366});
    stacked.StartVegetationPeriodForBalance = 2;
    stacked.StopVegetationPeriodForBalance = 3;
    // The levels decide and not JulDays: day 100 is the JulDays day of fix point 2 but gives -1,
    // because level 2 lies on day 120. The end is reported on the day of level 3 only, not on the
    // days after it.
    const Case stackCases[] = {
        {2, 3, 150, 150, -1}, {2, 3, 120, 120, -1}, {2, 3, 100, -1, -1},
        {2, 3, 200, -1, 200}, {2, 3, 250, -1, -1},  {2, 3, 10, -1, -1},
    };
    for (const Case& c : stackCases) {
        EXPECT_EQ(stacked.InVegetationPeriod(nullptr, c.day, 1, 1, 1, 400.0), c.inPeriod) << "stack day " << c.day;
        EXPECT_EQ(stacked.IsVegetationPeriodEnd(nullptr, c.day, 1, 1, 1, 400.0), c.atEnd) << "stack day " << c.day;
    }
}

// The n-factor lookup takes no altitude, so the factors of 0.025 in this entry must have no
// effect. On day 126, halfway from 121 to 131, the values 2 and 3 give 2.5.
TEST(LanduseLookup, NFactorByUnshiftedFixPoints)
{
    const LanduseTableEntry entry = Entry("VariableDayCount", "10 121 131 366", "1 1 2 2", "0.025 0.025 0.025 0");
    EXPECT_EQ(entry.GetNFactor(nullptr, 121), 2.0);
    EXPECT_EQ(entry.GetNFactor(nullptr, 126), 2.5);
    EXPECT_EQ(entry.GetNFactor(nullptr, 5), 4.0 * 5 / 10 + 1.0 * 5 / 10);  // from the last fix point of the year before
    EXPECT_EQ(entry.GetNFactor(nullptr, 6, 5, 2001), 2.5);                   // day 126
}

TEST(LanduseLookup, Accessors)
{
    // This entry leaves the optional items out, so apart from the name, the code and the three
    // values in the entry text the expectations are defaults. Changing a default in the table has
    // to be matched here.
    const LanduseTableEntry plain = Entry("VariableDayCount", "10 121 131 366", "1 1 2 2", "0 0 0 0", "", 7);
    EXPECT_EQ(plain.GetName(), "test");
    EXPECT_EQ(plain.GetCode(), 7);
    EXPECT_EQ(plain.GetRootDist(), 1.0);
    EXPECT_EQ(plain.GetHReduDry(), 2.0);
    EXPECT_EQ(plain.GetTReduWet(), 0.9);
    EXPECT_EQ(plain.GetLimitReduWet(), 0.0);
    EXPECT_EQ(plain.GetETPHamonFactor(), 1.0);
    EXPECT_EQ(plain.GetIntercepCap(), -1.0);
    EXPECT_EQ(plain.GetCultivation(), 3);
    EXPECT_EQ(plain.GetCropDistX(), 0.3);
    EXPECT_EQ(plain.GetCropDistY(), 0.3);
    EXPECT_EQ(plain.GetK_ST(), 10.0);
    EXPECT_EQ(plain.GetC_WR(), 1.5);
    EXPECT_EQ(plain.GetNfFreezing(), -9999.9);
    EXPECT_EQ(plain.GetNfThawing(), -9999.9);
    for (double value : {plain.GetArcVegInFactFull(), plain.GetArcVegInFactSome(), plain.GetArcVegInUDIceWdg(),
                         plain.GetArcVegBNratio(), plain.GetArcVegSenesce(), plain.GetArcVegRetran(),
                         plain.GetArcVegFoliarProp(), plain.GetArcVegPropN(), plain.GetArcVegAGProp(),
                         plain.GetArcVegMaxBio()})
        EXPECT_EQ(value, 1.0);
    // These lists are counted from 1 and element 0 stays 0, hence eight elements for seven values.
    EXPECT_EQ(plain.GetArcVegSeedMaxProb(), std::vector<double>(8, 0.0));
    EXPECT_EQ(plain.GetArcVegUptakeEfficiency(), std::vector<double>(7, 0.0));
    double c1 = 0, c2 = 0, c3 = 0;
    plain.GetRoughCoeff1(c1, c2, c3);
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ((std::array{c1, c2, c3}), (std::array{0.0198, 0.712, 0.142}));
    plain.GetRoughCoeff2(c1, c2, c3);
    EXPECT_EQ((std::array{c1, c2, c3}), (std::array{0.0198, 0.712, 0.142}));
    // Starting from -1 and a null pointer shows that the call sets both, even when the entry has
    // no tillage days.
    int count = -1;
    const int* days = nullptr;
    plain.GetSoilTillage(count, days);
    EXPECT_EQ(count, 0);
    // An ASSERT ends the test here on a null pointer, so the next line does not read through it.
    ASSERT_NE(days, nullptr);
    EXPECT_EQ(days[0], -9999);

    const LanduseTableEntry set =
        Entry("VariableDayCount", "10 121 131 366", "1 1 2 2", "0 0 0 0",
              " LimitReduWet = 0.4; ETPHamonFactor = 1.2; IntercepCap = 0.5; SR_cultivation = conserving;\n"
              " SR_CropDistX = 0.7; SR_CropDistY = 0.8; SR_K_ST = 12; SR_C_WR = 2.5; SR_rough_coeff1 = 1 2 3;\n"
              " SR_rough_coeff2 = 4 5 6; nf_freezing = 0.6; nf_thawing = 0.9; ArcVegMaxBio = 3;\n"
              " ArcVegSeedMaxProb = 1 2 3 4 5 6 7; ArcVegUptakeEfficiency = 1 2 3 4 5; SoilTillage = 100 200;\n");
    EXPECT_EQ(set.GetLimitReduWet(), 0.4);
    EXPECT_EQ(set.GetETPHamonFactor(), 1.2);
    EXPECT_EQ(set.GetIntercepCap(), 0.5);
    EXPECT_EQ(set.GetCultivation(), 1);
    EXPECT_EQ(set.GetCropDistX(), 0.7);
    EXPECT_EQ(set.GetCropDistY(), 0.8);
    EXPECT_EQ(set.GetK_ST(), 12.0);
    EXPECT_EQ(set.GetC_WR(), 2.5);
    set.GetRoughCoeff1(c1, c2, c3);
    EXPECT_EQ((std::array{c1, c2, c3}), (std::array{1.0, 2.0, 3.0}));
    set.GetRoughCoeff2(c1, c2, c3);
    EXPECT_EQ((std::array{c1, c2, c3}), (std::array{4.0, 5.0, 6.0}));
    EXPECT_EQ(set.GetNfFreezing(), 0.6);
    EXPECT_EQ(set.GetNfThawing(), 0.9);
    EXPECT_EQ(set.GetArcVegMaxBio(), 3.0);
    EXPECT_EQ(set.GetArcVegSeedMaxProb(), (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7}));
    // Only five values are given for the six usable places; the last one keeps its default 0.
    EXPECT_EQ(set.GetArcVegUptakeEfficiency(), (std::vector<double>{0, 1, 2, 3, 4, 5, 0}));
    set.GetSoilTillage(count, days);
    EXPECT_EQ(count, 2);
    // Element 0 holds the last tillage day moved back by one year, 200 - 366 = -166, so a day
    // before the first tillage still has a predecessor. The days themselves start at index 1.
    EXPECT_EQ((std::array{days[0], days[1], days[2]}), (std::array{200 - 366, 100, 200}));
}

namespace {

// Entries of methods 1, 2, 3 and 5 shared by the threads, with the
// phenology grids of methods 3 and 5 installed.
struct SharedEntries {
    // The dynamic and stacked entries point into the two grid members below, so entries and grids
    // live and die together. The grids cannot be copied, and so neither can this struct.
    LanduseTableEntry monthly, variable, dynamic, stacked;
    PhenologyGrids dynamicGrids{4};
    PhenologyGrids stackGrids{4};

    SharedEntries()
    {
        // The fix points begin on day 30 and end on day 340, which leaves 29 days at the start of
        // the year and 26 at its end before a shift would take one out of it.
        monthly.ReadOldFormat(nullptr,
                              "1 meadow 0.2 100 90 80 70 60 50 50 60 70 80 90 40 30 121 131 340 1 1 2 2 0.1 0.1 0.1 "
                              "0.1 1 1 1 1 0.5 0.5 0.5 0.5 1.0 3.0",
                              2);
        variable = Entry("VariableDayCount", "10 121 131 366", "1 1 2 2", "0.025 0.025 0.025 0");
        dynamic = Entry("DynamicPhenology_1", "1 -1 30 366", "1 1 5 5", "0 0 0 0");
        stacked = Entry("DynamicPhenology_3", "1 100 200 366", "1 2 4 3", "0 0 0 0",
                        " ForcingThreshold = -1 50 -1 -1;\n");
        // The entries must be assigned before this step, because an assignment made later would
        // replace the installed references.
        dynamicGrids.Install(dynamic, false);
        stackGrids.Install(stacked, true);
        for (int row = 1; row <= 2; ++row) {
            for (int column = 1; column <= 2; ++column) {
                // Every cell gets a different start day, from 111 to 122, so a lookup that read
                // the wrong cell would change the checksum. With the offset of 30 the latest fix
                // point 3 is day 152, well inside the year.
                dynamicGrids.SetStart(row, column, 100.0 + 10 * row + column);
                stackGrids.SetLevels(row, column, {5.0 * row, 20.0 + column, 120, 200, 366});
                // The sums run from 22 to 24, below the threshold of 50 and above level 0, which
                // is 5 or 10. The forcing phase is therefore always partly done; cell (1, 1)
                // stands at (22 - 5) / (50 - 5).
                stackGrids.SetForcing(row, column, 20.0 + row + column);
                stackGrids.SetStart(row, column, 20.0);
            }
        }
        for (LanduseTableEntry* entry : {&monthly, &variable, &dynamic, &stacked}) {
            entry->StartVegetationPeriodForBalance = 2;
            entry->StopVegetationPeriodForBalance = 3;
        }
    }
};

// A checksum of `count` date-form lookups of every parameter, starting at
// lookup `first`; altitudes from 300 m to 700 m keep every shift in range.
double Lookups(const SharedEntries& shared, long first, long count)
{
    // The sum is built in a fixed order from i alone, so the same range gives the same bits on any
    // thread and can be compared exactly.
    double sum = 0.0;
    const LanduseTableEntry* entries[] = {&shared.monthly, &shared.variable, &shared.dynamic, &shared.stacked};
    for (long i = first; i < first + count; ++i) {
        // The day stays within 1..28 and is valid in every month, and the three years include the
        // leap year 2000. Lookup 0 is 1.1.1999 at 300 m in cell (1, 1); lookup 400 is 9.5.2000 at
        // 700 m. Four lookups in a row visit all four cells.
        const int month = static_cast<int>(i % 12) + 1;
        const int day = static_cast<int>(i % 28) + 1;
        const int year = 1999 + static_cast<int>(i % 3);
        const double altitude = 300.0 + static_cast<double>(i % 401);
        const int row = static_cast<int>(i % 2) + 1;
        const int column = static_cast<int>((i / 2) % 2) + 1;
        for (const LanduseTableEntry* e : entries) {
            // No log is passed, so the threads share nothing they write to. The inputs must also
            // stay valid, because an exception that leaves an OpenMP parallel region ends the
            // program.
            sum += e->GetAlbedo(nullptr, day, month, year, 1, altitude, row, column);
            sum += e->GetRsc(nullptr, day, month, year, 1, altitude, row, column);
            sum += e->GetRsInterception(nullptr, day, month, year, 1, altitude, row, column);
            sum += e->GetRsEvaporation(nullptr, day, month, year, 1, altitude, row, column);
            sum += e->GetZ0(nullptr, day, month, year, 1, altitude, row, column);
            sum += e->GetLAI(nullptr, day, month, year, 1, altitude, row, column);
            sum += e->GetVCF(nullptr, day, month, year, 1, altitude, row, column);
            sum += e->GetRootDepth(nullptr, day, month, year, 1, altitude, row, column);
            sum += e->GetStemDiameter(nullptr, day, month, year, 1, altitude, row, column);
            sum += e->GetResidueCoverage(nullptr, day, month, year, 1, altitude, row, column);
            sum += e->InVegetationPeriod(nullptr, day, month, year, 1, altitude, row, column);
            sum += e->IsVegetationPeriodEnd(nullptr, day, month, year, 1, altitude, row, column);
            sum += e->GetNFactor(nullptr, day, month, year);
        }
    }
    return sum;
}

}  // namespace

TEST(LanduseLookup, EightThreadsGiveTheResultsOfOne)
{
    constexpr int kThreads = 8;
    constexpr long kPerThread = 100000;
    // The entries are const, so the threads can call const methods only; what this test looks for
    // is state hidden behind them.
    const SharedEntries shared;
    std::array<double, kThreads> serial{};
    // The serial pass covers the very ranges the threads take later: thread 3, for instance,
    // starts at lookup 300000.
    for (int t = 0; t < kThreads; ++t) serial[static_cast<size_t>(t)] = Lookups(shared, t * kPerThread, kPerThread);

    std::array<double, kThreads> parallel{};
    std::atomic<int> teamSize{0};
#pragma omp parallel num_threads(kThreads)
    {
        const int t = omp_get_thread_num();
        if (t == 0) teamSize = omp_get_num_threads();
        // Each thread writes only its own element, so the results need no lock.
        parallel[static_cast<size_t>(t)] = Lookups(shared, t * kPerThread, kPerThread);
    }
    // The runtime may provide fewer threads than requested. The test would then not have run eight
    // at once, and the elements of the missing threads would still be 0.
    EXPECT_EQ(teamSize.load(), kThreads);
    // Compared without a tolerance: a single lookup disturbed by another thread should show.
    EXPECT_EQ(parallel, serial);
}

TEST(LanduseLookup, LookupsAllocateNothing)
{
    // Built before counting starts, since reading the entries and filling the grids allocates.
    const SharedEntries shared;
    allocationCalls = 0;
    // The counter works: an allocation on a counting thread is seen.
    countAllocations = true;
    auto* probe = new std::vector<double>(3);
    // Switched off before the check, so that allocations made by the test framework are not
    // counted.
    countAllocations = false;
    delete probe;
    // At least one and not an exact number, because the vector object and its elements are
    // allocated separately.
    EXPECT_GE(allocationCalls.load(), 1);

    // Clears the probe's calls, so that the count of 0 expected at the end belongs to the lookups
    // alone.
    allocationCalls = 0;
    std::array<double, 8> sums{};
#pragma omp parallel num_threads(8)
    {
        // Each thread switches counting on for itself, directly around its lookups, which leaves
        // out what the OpenMP runtime allocates to start the team.
        countAllocations = true;
        sums[static_cast<size_t>(omp_get_thread_num())] = Lookups(shared, 1000L * omp_get_thread_num(), 1000);
        countAllocations = false;
    }
    EXPECT_EQ(allocationCalls.load(), 0);
    // A sum other than 0 shows that the lookups ran and gave values while nothing was allocated.
    EXPECT_NE(sums[0], 0.0);
}

}  // namespace landuse_lookup_test
