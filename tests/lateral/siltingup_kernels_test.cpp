// The soil sealing's per-cell physics and its start-up helpers on plain
// values: days since tillage across the turn of the year, the energy of the
// rain at its bounds, the energy sum and the rain pause, the water split
// (nothing lost), the codes line of the minimum rain pauses and the cutting
// of the expression block.
#include "lateral/siltingup_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lateral/siltingup.h"

namespace siltingup_kernels_test {

using namespace siltingup;

// Checks the sealing functions one at a time against worked numbers, each test walking a table
// whose case name is printed on failure. The rain tests form a chain: the energy per millimetre
// feeds the energy sum, the sum lowers the infiltration capacity, and the capacity splits the
// water. The links are typed in as literals (25.875984, 828.031488, 27.421524), so a changed
// formula also means new inputs in the later tables. The remaining tests cover tillage days and
// the reading of control input, and need no model.
TEST(SiltingUpKernels, DaysSinceTillage)
{
    // Tillage on days 100 and 250 of the year: d[0] = 250 - 366.
    const int twice[] = {-116, 100, 250};
    const int none[] = {-9999};
    // Slot 0 holds the year's last tillage day moved back by 366: 100 - 366 = -266. Day 1 then
    // gives 1 + 266 = 267 days. The count passed along leaves this slot out.
    const int once[] = {-266, 100};
    struct Case {
        const char* name;
        int t;
        const int* days;
        int count;
        double expected;
    };
    const Case cases[] = {
        {"no tillage days", 110, none, 0, 0.0},
        {"on the first tillage day", 100, twice, 2, 0.3},
        {"after the first", 110, twice, 2, 10.0},
        {"on the last", 250, twice, 2, 0.3},
        {"after the last", 300, twice, 2, 50.0},
        {"before the first: the last one of the year before", 20, twice, 2, 136.0},
        {"one day, before it", 1, once, 1, 267.0},
        {"one day, after it", 110, once, 1, 10.0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(DaysSinceTillage(c.t, c.count, c.days), c.expected) << c.name;
}

// A step adds 40 * 25.875984 * (1 - 0.2) = 828.031488 for 60 minutes of rain at cover 0.2. The
// previous sum is kept only while the pause is below the minimum, so a pause equal to it already
// starts afresh, and a minimum of 0 never keeps anything. T = 0 clears even an old sum of 500.
TEST(SiltingUpKernels, EnergyOfTheRainAndItsSum)
{
    EXPECT_EQ(EnergyPerMillimetre(0.05), 0.0);  // 0.05 mm/h is no rain
    EXPECT_NEAR(EnergyPerMillimetre(40.0), 25.875984, 1e-6);
    EXPECT_EQ(EnergyPerMillimetre(76.2), 28.33);
    EXPECT_EQ(EnergyPerMillimetre(500.0), 28.33);
    const double W = 25.875984;
    struct Case {
        const char* name;
        double cover, T, previous, pause, minimum, expected;
    };
    const Case cases[] = {
        {"first storm step", 0.2, 10, 0, 0, 0.5, 828.031488},
        {"the old sum adds while the pause is short", 0.2, 10, 828.031488, 0, 0.5, 1656.062976},
        {"a pause of the minimum ends the sum", 0.2, 10, 828.031488, 0.5, 0.5, 828.031488},
        {"minimum 0 keeps only the step's own", 0.2, 10, 828.031488, 0, 0, 828.031488},
        {"a full cover gives no energy of its own", 1.0, 10, 0, 0, 0.5, 0.0},
        {"no tillage, no energy", 0.2, 0, 500, 0, 0.5, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(KineticEnergy(40.0, W, c.cover, 60.0, c.T, c.previous, c.pause, c.minimum), c.expected, 1e-6)
            << c.name;
    }
}

// Follows one soil from grain sizes to runoff. The capacity falls from its start value towards
// Iinf as energy builds up: 32.5 in half an hour means a start of 65, and 4.371828 + (65 -
// 4.371828) * exp(-0.00116796 * 828.031488) gives the expected 27.42.
TEST(SiltingUpKernels, CapacityAndWaterSplit)
{
    const GrainSizes loam{0.3333, 0.3333, 0.3334, {0, 0, 0, 0}};
    const SealingParameters p;
    const double Dg = GeometricMeanDiameter(loam);
    EXPECT_NEAR(Dg, 10.402785, 1e-6);
    const double Iinf = FinalInfiltration(p, Dg, loam.sand);
    EXPECT_NEAR(Iinf, 4.371828, 1e-6);
    const double Cv = Disposition(p, Dg, loam.sand, 10.0);
    EXPECT_NEAR(Cv, 0.00116796, 1e-8);
    EXPECT_EQ(Disposition(p, Dg, loam.sand, 0.0), 0.0);
    EXPECT_NEAR(Capacity(p.A, Iinf, Cv, 828.031488, 60.0), 27.421524, 1e-6);
    EXPECT_NEAR(Capacity(p.A, Iinf, Cv, 0.0, 30.0), 32.5, 1e-12);  // I_0 over half an hour

    struct Case {
        const char* name;
        double U, S, capacity;
        bool tilled;
        double direct;
    };
    const Case cases[] = {
        {"beyond the capacity", 40, 0, 27.421524, true, 12.578476},
        {"the storage joins the input", 30, 10, 27.421524, true, 12.578476},
        {"below the capacity", 10, 5, 27.421524, true, 0.0},
        {"no tillage: all infiltrates", 40, 10, 1.0, false, 0.0},
        {"a capacity that is no number runs nothing off", 40, 0, std::nan(""), true, 0.0},
    };
    for (const Case& c : cases) {
        // Runoff is what input and storage together exceed the capacity by: 30 + 10 - 27.421524 =
        // 12.578476, the same as for 40 + 0. With 10 + 5 nothing exceeds it, and the result is 0
        // rather than negative.
        const WaterSplit w = SplitWater(c.U, c.S, c.capacity, c.tilled);
        EXPECT_NEAR(w.directRunoff, c.direct, 1e-9) << c.name;
        EXPECT_DOUBLE_EQ(w.directRunoff + w.infiltrating, c.U + c.S) << c.name;  // nothing lost
    }
}

TEST(SiltingUpKernels, SubbasinCodesLine)
{
    // Subbasins 1..8 with codes 1..8.
    std::vector<int> codes{0, 1, 2, 3, 4, 5, 6, 7, 8};
    // Looked up by code, giving the subbasin's index; here both are the same number. Slot 0 stands
    // for no subbasin.
    const std::vector<int> toIndex = codes;
    struct Case {
        const char* name;
        std::vector<int> read;
        std::vector<int> listed;  // 1..8; a value is read where > 0
    };
    const Case cases[] = {
        {"3 8: the first value from subbasin 1 to 7", {3, 8}, {0, 1, -1, -1, -1, -1, -1, -1, 8}},
        {"1 3 8: three values", {1, 3, 8}, {0, 1, -1, 3, -1, -1, -1, -1, 8}},
        {"8 alone: one value", {8}, {0, 1, -1, -1, -1, -1, -1, -1, -1}},
        {"every code", {1, 2, 3, 4, 5, 6, 7, 8}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        SealingSubbasinCodes line(codes, toIndex);
        for (std::size_t k = 0; k < c.read.size(); ++k) {
            // Every list ends with 8, the code of the last subbasin, and reaching it completes the
            // line; earlier codes ask for more.
            const auto expected = k + 1 < c.read.size() ? SealingSubbasinCodes::Result::More
                                                        : SealingSubbasinCodes::Result::Done;
            EXPECT_EQ(line.Add(c.read[k]), expected) << c.name << " code " << c.read[k];
        }
        std::vector<int> listed = line.Listed();
        // Reduces entries to their sign, keeping positive ones, because only those mark a subbasin
        // with a value of its own. The first code read counts for subbasin 1 whatever it is, so 3
        // 8 lists 1 and 8, not 3. Slot 0 is overwritten next and so not tested.
        for (int& v : listed) v = v > 0 ? v : (v < 0 ? -1 : 0);
        listed[0] = 0;
        EXPECT_EQ(listed, c.listed) << c.name;
    }
    // Zones 3 and 7 only: 5 is none, 0 and 9 neither.
    SealingSubbasinCodes line({0, 3, 7}, {0, 0, 0, 1, 0, 0, 0, 2});
    // Code 5 maps to index 0, while 9 and -1 fall outside the eight-entry table, so a code has to
    // be checked against its bounds before the lookup.
    for (int code : {0, 5, 9, -1}) EXPECT_EQ(line.Add(code), SealingSubbasinCodes::Result::NoSuchCode) << code;
}

// A semicolon ends an expression rather than separating two, which is why an unfinished tail is
// lost and a doubled one yields an empty string. Method numbers other than 2 and 3, negative ones
// included, fall back to Formulas instead of failing.
TEST(SiltingUpKernels, ExpressionBlockAndMethod)
{
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"blanks, tabs and line ends go", " Z = 1;\n\tW = 2 * P ;\r\n V=Z ; ", {"Z=1", "W=2*P", "V=Z"}},
        {"text after the last ; is dropped", "Z=1; W=2", {"Z=1"}},
        {"an empty piece is an empty expression", "Z=1;;", {"Z=1", ""}},
        {"no ;: none", "Z=1", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitExpressionBlock(c.content), c.expected) << c.name;
    EXPECT_EQ(SealingMethodOf(2), SealingMethod::Parameters);
    EXPECT_EQ(SealingMethodOf(3), SealingMethod::Expressions);
    for (int other : {1, 0, 4, 2001, -3}) EXPECT_EQ(SealingMethodOf(other), SealingMethod::Formulas) << other;
}

}  // namespace siltingup_kernels_test
