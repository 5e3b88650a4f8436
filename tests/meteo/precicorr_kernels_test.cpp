// The arithmetic of the precipitation correction: the catch factor with its
// rules for missing values and inputs, and the refit of an elevation
// regression to corrected values.
#include "meteo/precicorr_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace precicorr_kernels_test {

using namespace precicorr;

namespace {

// The coefficients of the example: threshold 0, rain 1.05 + 0.02 u, snow
// 1.2 + 0.1 u.
constexpr CatchCoefficients kExample{0.0, 1.05, 0.02, 1.2, 0.1};
constexpr MissingBounds kBounds{9999.0, 9999.0, 9999.0};
constexpr double kMissing = -10000.0;  // what the interpolators hold for a missing value

TEST(CatchCorrection, ValuesAtAPoint)
{
    struct Case {
        std::string name;
        double precipitation;     // [mm]
        PointWeather weather;
        double expected;          // [mm]
    };
    const Case cases[] = {
        {"rain in wind", 10.0, {15.0, 3.0}, 11.1},
        {"temperature at the threshold is snow", 10.0, {0.0, 3.0}, 15.0},
        {"below the threshold", 10.0, {-5.0, 0.0}, 12.0},
        {"no wind input: calm", 10.0, {15.0, std::nullopt}, 10.5},
        {"no temperature input: rain", 10.0, {std::nullopt, 3.0}, 11.1},
        {"no inputs at all: b_rain", 10.0, {std::nullopt, std::nullopt}, 10.5},
        {"temperature missing: rain", 10.0, {kMissing, 3.0}, 11.1},
        {"wind missing: calm snow", 10.0, {-2.0, kMissing}, 12.0},
        {"temperature at the bound is a value", 10.0, {-9999.0, 0.0}, 12.0},
        {"missing precipitation stays missing", kMissing, {15.0, 3.0}, kMissing},
        {"precipitation at the bound is corrected", -9999.0, {std::nullopt, std::nullopt}, -9999.0 * 1.05},
        {"no precipitation", 0.0, {-3.0, 8.0}, 0.0},
    };
    for (const Case& c : cases) {
        const double factor = PointCatchFactor(kExample, kBounds, c.weather);
        EXPECT_NEAR(CorrectedPrecipitation(c.precipitation, kBounds.precipitation, factor), c.expected, 1e-9)
            << c.name;
    }
}

TEST(CatchCorrection, MethodsCorrectedAndRefitted)
{
    for (int method = 1; method <= 12; ++method) {
        EXPECT_EQ(CorrectsStationValues(method), method != 2 && method != 10) << method;
        EXPECT_EQ(RefitsRegression(method), method == 2 || method == 3 || method == 10 || method == 11) << method;
    }
}

// value = intercept + h gradient.
struct Line {
    double intercept;
    double gradient;
};

meteo::RegressionSet Zones(double lower, double upper, Line z1, Line z2, Line z3)
{
    meteo::RegressionSet set;
    set.lower = lower;
    set.upper = upper;
    set.intercept = {0.0, z1.intercept, z2.intercept, z3.intercept};
    set.gradient = {0.0, z1.gradient, z2.gradient, z3.gradient};
    // A trend plane, which stands in for the zone-1 intercept.
    set.trend = true;
    set.trendConstant = 7.0;
    set.trendX = 0.01;
    set.trendY = -0.02;
    return set;
}

// `set` with the trend plane t0 + tx x + ty y.
meteo::RegressionSet Trend(meteo::RegressionSet set, double t0, double tx, double ty)
{
    set.trend = t0 > -9999.0;
    set.trendConstant = t0;
    set.trendX = tx;
    set.trendY = ty;
    return set;
}

void ExpectZone(const meteo::RegressionSet& set, int zone, double intercept, double gradient, const std::string& what)
{
    const auto z = static_cast<size_t>(zone);
    EXPECT_NEAR(set.intercept[z], intercept, 1e-9) << what;
    EXPECT_NEAR(set.gradient[z], gradient, 1e-12) << what;
}

// Every zone a cell can lie in is corrected: zone 1 whenever there is a
// lower inversion, zone 3 also when flat or above every cell; the upper
// inversion moves only with a refitted zone 3. The trend plane is scaled
// with the mean factor, rebased on the refitted zone-1 intercept.
TEST(Refit, ZonesAfterTheCorrection)
{
    struct Case {
        std::string name;
        meteo::RegressionSet set;
        double maxElevation;  // [m]
        double factor;        // the catch factor at every height
        meteo::RegressionSet expected;
    };
    const Line line{2.0, 0.004};
    const Line corrected{2.1, 0.0042};
    // t0 - i1 = 5 scaled by 1.05 on i1 = 2; t0 - i1 = 6 by 2 on i1 = 2.
    const auto scaled = [](meteo::RegressionSet set) { return Trend(set, 2.0 + 1.05 * 5.0, 0.0105, -0.021); };
    const auto doubled = [](meteo::RegressionSet set, double i1, double i1Before) {
        return Trend(set, i1 + 2.0 * (7.0 - i1Before), 0.02, -0.04);
    };
    const Case cases[] = {
        // Without temperature and wind every height has b_rain.
        {"zones 2 and 3 scaled, upper stays", Zones(0, 1000, {2, 0}, line, line), 1500, 1.05,
         scaled(Zones(0, 1000, {2, 0}, corrected, corrected))},
        // Zone 2 has no span; zone 3 gets steeper and upper moves to where
        // the lines meet: (2 - 2.1) / (0.0042 - 0.004).
        {"upper 0 keeps zone 2", Zones(0, 0, {2, 0}, line, line), 1500, 1.05,
         scaled(Zones(0, -500, {2, 0}, line, corrected))},
        {"upper below 0 keeps zone 2", Zones(0, -100, {2, 0}, line, line), 1500, 1.05,
         scaled(Zones(0, -500, {2, 0}, line, corrected))},
        // Zone 1 refitted, zone 3 refitted, zone 2 joins them:
        // 2 + 0.004 h at 500 m is 4 and 4 + 0.008 h at 1000 m is 12.
        {"lower inversion: zone 2 joins zones 1 and 3", Zones(500, 1000, {1, 0.002}, {7, 7}, line), 1500, 2.0,
         doubled(Zones(500, 1000, {2, 0.004}, {-4, 0.016}, {4, 0.008}), 2, 1)},
        {"lower equal to upper keeps zone 2", Zones(500, 500, {1, 0.002}, {7, 7}, line), 1500, 2.0,
         doubled(Zones(500, 500, {2, 0.004}, {7, 7}, {4, 0.008}), 2, 1)},
        // Flat zones 1 and 3 are corrected too; zone 2 joins 6 at 500 m and
        // 4 at 1000 m.
        {"flat zones 1 and 3", Zones(500, 1000, {3, 0}, line, {2, 0}), 1500, 2.0,
         doubled(Zones(500, 1000, {6, 0}, {8, -0.004}, {4, 0}), 6, 3)},
        // Zones 2 and 3 meet at 1000 m, and still do: upper stays.
        {"flat zone 3", Zones(0, 1000, {2, 0}, line, {6, 0}), 1500, 1.05,
         scaled(Zones(0, 1000, {2, 0}, corrected, {6.3, 0}))},
        // No cell above upper: zone 3 is sampled from upper to 2 upper.
        {"maximum below upper", Zones(0, 1000, {2, 0}, line, {1.8, 0.0042}), 900, 1.05,
         scaled(Zones(0, 1000, {2, 0}, corrected, {1.89, 0.00441}))},
        {"without trend", Trend(Zones(0, 1000, {2, 0}, line, line), -10000, 0, 0), 1500, 1.05,
         Trend(Zones(0, 1000, {2, 0}, corrected, corrected), -10000, 0, 0)},
        {"missing regression is left", Zones(0, 1000, {-10000, 0}, line, line), 1500, 1.05,
         Zones(0, 1000, {-10000, 0}, line, line)},
    };
    for (const Case& c : cases) {
        const meteo::RegressionSet out = RefitRegression(c.set, c.maxElevation, 9999.0, [&](double) noexcept {
            return c.factor;
        });
        EXPECT_NEAR(out.lower, c.expected.lower, 1e-9) << c.name;
        EXPECT_NEAR(out.upper, c.expected.upper, 1e-6) << c.name;
        for (int zone = 1; zone <= 3; ++zone) {
            const auto z = static_cast<size_t>(zone);
            ExpectZone(out, zone, c.expected.intercept[z], c.expected.gradient[z],
                       c.name + ", zone " + std::to_string(zone));
        }
        EXPECT_NEAR(out.trendConstant, c.expected.trendConstant, 1e-9) << c.name;
        EXPECT_NEAR(out.trendX, c.expected.trendX, 1e-12) << c.name;
        EXPECT_NEAR(out.trendY, c.expected.trendY, 1e-12) << c.name;
    }
}

// The heights at which the factor is asked: zone 2 from 0 to upper in
// tenths, zone 3 from upper in tenths of the span to the maximum and on up
// to twice the upper inversion.
TEST(Refit, SamplesAtIndexedHeights)
{
    std::vector<double> heights;
    const Line line{2.0, 0.004};
    RefitRegression(Zones(0, 1000, {2, 0}, line, line), 1500, 9999.0, [&](double h) {
        heights.push_back(h);
        return 1.0;
    });
    ASSERT_EQ(heights.size(), 11u + 21u);
    for (int i = 0; i <= 10; ++i) EXPECT_DOUBLE_EQ(heights[static_cast<size_t>(i)], 100.0 * i);
    for (int i = 0; i <= 20; ++i) EXPECT_DOUBLE_EQ(heights[static_cast<size_t>(11 + i)], 1000.0 + 50.0 * i);

    // Zone 1 (0 to 500 m in tenths), then zone 3 up to the maximum only.
    heights.clear();
    RefitRegression(Zones(500, 400, {1, 0.002}, line, line), 1400, 9999.0, [&](double h) {
        heights.push_back(h);
        return 1.0;
    });
    ASSERT_EQ(heights.size(), 22u);
    EXPECT_DOUBLE_EQ(heights[10], 500.0);
    EXPECT_DOUBLE_EQ(heights[11], 400.0);
    EXPECT_DOUBLE_EQ(heights[21], 1400.0);

    // A factor that changes with height: snow above 1000 m halves the
    // zone-3 samples against rain below, so the line bends into a fit.
    const meteo::RegressionSet bent = RefitRegression(Zones(0, 1000, {2, 0}, line, line), 1500, 9999.0,
                                                 [](double h) noexcept { return h > 1000.0 ? 0.5 : 1.0; });
    ExpectZone(bent, 2, 2.0, 0.004, "zone 2 all rain");
    EXPECT_LT(bent.gradient[3], 0.004);
    // The trend takes the mean factor of the 32 samples: 12 of rain (up to
    // 1000 m in both zones), 20 of snow.
    EXPECT_NEAR(bent.trendX, 0.01 * (12.0 + 20.0 * 0.5) / 32.0, 1e-15);

    // No cell above upper: zone 3 from upper to twice upper in tenths.
    heights.clear();
    RefitRegression(Zones(0, 1000, {2, 0}, line, line), 900, 9999.0, [&](double h) {
        heights.push_back(h);
        return 1.0;
    });
    ASSERT_EQ(heights.size(), 22u);
    for (int i = 0; i <= 10; ++i) EXPECT_DOUBLE_EQ(heights[static_cast<size_t>(11 + i)], 1000.0 + 100.0 * i);
}

TEST(Refit, LineFitWithoutSpreadKeepsTheLine)
{
    double intercept = 5.0;
    double gradient = 0.5;
    LineFit fit;
    EXPECT_FALSE(fit.Fit(intercept, gradient));
    fit.Add(100.0, 3.0);
    fit.Add(100.0, 4.0);
    EXPECT_FALSE(fit.Fit(intercept, gradient));
    EXPECT_EQ(intercept, 5.0);
    EXPECT_EQ(gradient, 0.5);
    fit.Add(200.0, 5.5);
    EXPECT_TRUE(fit.Fit(intercept, gradient));
    EXPECT_NEAR(intercept, 1.5, 1e-9);
    EXPECT_NEAR(gradient, 0.02, 1e-12);
}

}  // namespace

}  // namespace precicorr_kernels_test
