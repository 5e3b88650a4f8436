// Static glacier kernels: melt of snow, ice and firn on glacier cells,
// glacier shares, the linear storages of glacier runoff, the derived
// statistics name.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "snow/glacier_kernels.h"

namespace glacier_kernels_test {

using namespace glacier;

namespace {

constexpr double kHourly = 24.0;  // steps per day

// Chosen so that an hourly step at 4 degC gives round melts: ice 6 / 24 * 4 = 1.0, firn 4.8 / 24 *
// 4 = 0.8, snow 3.6 / 24 * 4 = 0.6. There is no separate radiation coefficient for firn, which
// shares aSnow with snow.
MeltFactors Factors()
{
    MeltFactors f;
    f.DDFice = 6.0;
    f.DDFfirn = 4.8;
    f.DDFsnow = 3.6;
    f.MF = 2.4;
    f.aIce = 0.0003;
    f.aSnow = 0.0002;
    return f;
}

}  // namespace

TEST(GlacierKernels, MeltOfSnowIceAndFirnByMethod)
{
    struct Case {
        const char* name;
        StaticMethod method;
        CellKind kind;
        double T;
        double radiation;
        double debris;
        double ice;
        double firn;
    };
    // Each row expects a melt in at most one of the two columns, as a cell is ice, firn or
    // neither. In the radiation rows the debris factor 0.5 halves the ice melt but leaves the firn
    // melt at its full 0.8.
    const std::vector<Case> cases = {
        {"degree-day ice at 4 degC", StaticMethod::DegreeDay, CellKind::Ice, 4.0, 0.0, 1.0, 1.0, 0.0},
        {"degree-day firn at 4 degC", StaticMethod::DegreeDay, CellKind::Firn, 4.0, 0.0, 1.0, 0.0, 0.8},
        {"debris halves ice melt", StaticMethod::DegreeDay, CellKind::Ice, 4.0, 0.0, 0.5, 0.5, 0.0},
        {"debris does not act on firn", StaticMethod::DegreeDay, CellKind::Firn, 4.0, 0.0, 0.5, 0.0, 0.8},
        // (2.4/24 + 0.0003 * 500) * 0.5 * 1 * 4 = 0.5
        {"radiation ice", StaticMethod::Radiation, CellKind::Ice, 4.0, 500.0, 0.5, 0.5, 0.0},
        // (2.4/24 + 0.0002 * 500) * 4 = 0.8
        {"radiation firn", StaticMethod::Radiation, CellKind::Firn, 4.0, 500.0, 0.5, 0.0, 0.8},
        {"at the threshold nothing", StaticMethod::DegreeDay, CellKind::Ice, 0.0, 0.0, 1.0, 0.0, 0.0},
        {"a fraction is neither ice nor firn", StaticMethod::DegreeDay, CellKind::Neither, 4.0, 0.0, 1.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The literals fix what the table doesn't vary: melt threshold 0 degC, global debris
        // scaling 1 and no snow melt in the step.
        const IceFirnMelt m = StaticIceFirnMelt(c.method, c.kind, Factors(), c.T, 0.0, c.radiation, c.debris, 1.0,
                                                0.0, kHourly);
        EXPECT_NEAR(m.ice, c.ice, 1e-12);
        EXPECT_NEAR(m.firn, c.firn, 1e-12);
    }
    // The global scaling multiplies the debris factor; the snow melt of the
    // step is subtracted and may leave a negative melt (not to be recorded).
    EXPECT_NEAR(StaticIceFirnMelt(StaticMethod::DegreeDay, CellKind::Ice, Factors(), 4.0, 0.0, 0.0, 0.5, 2.0, 0.0,
                                  kHourly)
                    .ice,
                1.0, 1e-12);
    // Potential ice melt is 6 / 24 * 4 = 1.0, and 1.5 of snow melt leaves -0.5. The kernel doesn't
    // clamp at zero, so its callers must expect a negative result.
    EXPECT_NEAR(StaticIceFirnMelt(StaticMethod::DegreeDay, CellKind::Ice, Factors(), 4.0, 0.0, 0.0, 1.0, 1.0, 1.5,
                                  kHourly)
                    .ice,
                -0.5, 1e-12);
}

TEST(GlacierKernels, SnowOnTheGlacierMeltsOnlyFromTheStorageOfThePreviousStep)
{
    // The fifth argument is the snow storage. With 1.0 stored, the degree-day melt 3.6 / 24 * 4 =
    // 0.6 comes through in full.
    EXPECT_NEAR(SnowOnGlacierMelt(StaticMethod::DegreeDay, Factors(), 4.0, 0.0, 1.0, 0.0, kHourly), 0.6, 1e-12);
    // An empty storage gives exactly zero, however warm the step is.
    EXPECT_EQ(SnowOnGlacierMelt(StaticMethod::DegreeDay, Factors(), 4.0, 0.0, 0.0, 0.0, kHourly), 0.0);
    EXPECT_EQ(SnowOnGlacierMelt(StaticMethod::DegreeDay, Factors(), -1.0, 0.0, 5.0, 0.0, kHourly), 0.0);
    // (2.4/24 + 0.0002 * 500) * 4
    EXPECT_NEAR(SnowOnGlacierMelt(StaticMethod::Radiation, Factors(), 4.0, 0.0, 1.0, 500.0, kHourly), 0.8, 1e-12);
}

TEST(GlacierKernels, FractionsSharesAndDebris)
{
    struct Case {
        double value;
        double fraction;
        bool hasGlacier;
        double glacier;
        double open;
    };
    // Firn code 2 counts as a fully glacierized cell, not as a share of 2, and nodata counts as a
    // fully open cell. The shares 0.25 and 0.75 are exact in binary, so plain equality holds.
    for (const Case& c : std::vector<Case>{{2.0, 1.0, true, 1.0, 0.0},
                                           {1.0, 1.0, true, 1.0, 0.0},
                                           {0.25, 0.25, true, 0.25, 0.75},
                                           {0.0, 0.0, false, 0.0, 1.0},
                                           {-9999.0, 0.0, false, 0.0, 1.0}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(GlacierFraction(c.value), c.fraction);
        // A new accumulator for each case, because AddCellShare adds to the sums it is given.
        SubbasinGlacierShare share;
        AddCellShare(share, c.value);
        EXPECT_EQ(share.hasGlacier, c.hasGlacier);
        EXPECT_EQ(share.glacierShareSum, c.glacier);
        EXPECT_EQ(share.openShareSum, c.open);
    }
    SubbasinGlacierShare share;
    // Ice and firn add 1 each to the glacier sum and the bare cell adds 1 to the open sum, so the
    // share is 2 / (2 + 1).
    for (double v : {1.0, 2.0, 0.0}) AddCellShare(share, v);
    EXPECT_NEAR(GlacierizedShare(share), 2.0 / 3.0, 1e-15);
    // With no cells added both sums are zero; the result must be 0, not the NaN of 0 / 0.
    EXPECT_EQ(GlacierizedShare(SubbasinGlacierShare{}), 0.0);

    EXPECT_EQ(KindOfCell(1.0), CellKind::Ice);
    EXPECT_EQ(KindOfCell(2.0), CellKind::Firn);
    // A partial share counts towards the glacier area but has no kind, so the static melt kernel
    // gives nothing for it.
    EXPECT_EQ(KindOfCell(0.5), CellKind::Neither);
    EXPECT_EQ(DebrisFactor(0.3, -9999.0), 0.3);
    EXPECT_EQ(DebrisFactor(-9999.0, -9999.0), 1.0);
    // The value isn't equal to nodata but still gives the neutral factor 1, so a bare equality
    // test in DebrisFactor would not be enough.
    EXPECT_EQ(DebrisFactor(-9998.5, -9999.0), 1.0);
}

TEST(GlacierKernels, LinearStoragesOfGlacierRunoff)
{
    // kice_els 24 h, Ii 2 mm, g 0.5, an empty storage, an hourly step.
    Storages q;
    // Melt is divided by the share to get a depth over the ice: (1 - exp(-1/24)) * 2 / 0.5 =
    // 0.163242. The runoff is scaled back by the share: 0.163242 * 0.5 = 0.081621. The storages
    // are updated in place.
    const double R = RouteGlacierMelt(q, {2.0, 0.0, 0.0}, {24.0, 12.0, 6.0}, 1.0, 0.5);
    EXPECT_NEAR(q.ice, 0.163242, 1e-6);
    EXPECT_NEAR(R, 0.081621, 1e-6);
    EXPECT_EQ(q.firn, 0.0);

    // The three storages recede on their own constants and add up.
    Storages full{1.0, 2.0, 3.0};
    // Without new melt and with a share of 1, each storage is just multiplied by exp(-1/k), and
    // the runoff is the sum of the updated storages, not of the amounts they lost.
    const double sum = RouteGlacierMelt(full, {0.0, 0.0, 0.0}, {24.0, 12.0, 6.0}, 1.0, 1.0);
    EXPECT_NEAR(full.ice, std::exp(-1.0 / 24.0), 1e-15);
    EXPECT_NEAR(full.firn, 2.0 * std::exp(-1.0 / 12.0), 1e-15);
    EXPECT_NEAR(full.snow, 3.0 * std::exp(-1.0 / 6.0), 1e-15);
    EXPECT_NEAR(sum, full.ice + full.firn + full.snow, 1e-15);

    // A glacierized share of 0 empties all three at once.
    Storages emptied{1.0, 2.0, 3.0};
    // The share is a divisor, so zero needs its own path: both the stored water and the new melt
    // are dropped and no runoff results.
    EXPECT_EQ(RouteGlacierMelt(emptied, {1.0, 1.0, 1.0}, {24.0, 12.0, 6.0}, 1.0, 0.0), 0.0);
    EXPECT_EQ(emptied.ice + emptied.firn + emptied.snow, 0.0);
}

TEST(GlacierKernels, SeasonalCoefficientAndDerivedName)
{
    // Day number 80 is the mean, 80 + 91.25 days later about the maximum.
    EXPECT_DOUBLE_EQ(SeasonalCoefficient(0.5, 0.25, 80), 0.5);
    // Day 171 is 91 days after day 80, slightly short of the quarter year, hence the wide
    // tolerance around 0.5 + 0.25.
    EXPECT_NEAR(SeasonalCoefficient(0.5, 0.25, 171), 0.75, 1e-3);
    EXPECT_EQ(SnowOnIceStatisticName("qglac.txt").value(), "qglac_qsgl_.txt");
    EXPECT_EQ(SnowOnIceStatisticName("a.b").value(), "a_qsgl_.b");
    // The insertion goes before the last dot, so earlier dots and the folder stay as they are. A
    // name without a dot gives no result.
    EXPECT_EQ(SnowOnIceStatisticName("out/q.glac.txt").value(), "out/q.glac_qsgl_.txt");
    EXPECT_FALSE(SnowOnIceStatisticName("qglac").has_value());
}

TEST(GlacierKernels, MethodNumbersOfTheSection)
{
    struct Case {
        int number;
        bool valid;
        GlacierMethod method;
        bool table, dynamic;
        StaticMethod factors;
    };
    // Adding 100 to a method number selects the subbasin table and leaves the method itself
    // unchanged: 113 is 13 with the table. The remainder must be valid too, so 100 and 103 fail
    // like 0 and 3, and a second hundred is refused.
    const std::vector<Case> cases = {
        {1, true, GlacierMethod::DegreeDay, false, false, StaticMethod::DegreeDay},
        {2, true, GlacierMethod::Radiation, false, false, StaticMethod::Radiation},
        {11, true, GlacierMethod::DynamicDegreeDay, false, true, StaticMethod::DegreeDay},
        {12, true, GlacierMethod::DynamicRadiation, false, true, StaticMethod::Radiation},
        {13, true, GlacierMethod::DynamicSnowMethod, false, true, StaticMethod::Radiation},
        {101, true, GlacierMethod::DegreeDay, true, false, StaticMethod::DegreeDay},
        {113, true, GlacierMethod::DynamicSnowMethod, true, true, StaticMethod::Radiation},
        {0, false, {}, false, false, {}},
        {3, false, {}, false, false, {}},
        {14, false, {}, false, false, {}},
        {100, false, {}, false, false, {}},
        {103, false, {}, false, false, {}},
        {201, false, {}, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const std::optional<GlacierMethodCode> code = ParseGlacierMethod(c.number);
        // ASSERT rather than EXPECT: a mismatch ends the test before an empty optional is
        // dereferenced below.
        ASSERT_EQ(code.has_value(), c.valid);
        // For refused numbers the remaining columns are only placeholders.
        if (!c.valid) continue;
        EXPECT_EQ(code->method, c.method);
        EXPECT_EQ(code->subbasinTable, c.table);
        EXPECT_EQ(IsDynamic(code->method), c.dynamic);
        EXPECT_EQ(MeltFactorsOf(code->method), c.factors);
    }
}

}  // namespace glacier_kernels_test
