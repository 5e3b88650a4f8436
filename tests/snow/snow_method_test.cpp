// The snow methods: the numbers the section accepts and what each method
// asks for.
#include "snow/snow_method.h"

#include <gtest/gtest.h>

#include <vector>

namespace snow_method_test {

using snowcell::MeltFamily;

// Checks both edges of the accepted range and then the round trip, so a number that parses to the
// wrong method fails as well as one that is refused.
TEST(SnowMethod, NumbersOneToFourteen)
{
    for (int number : {0, -1, 15, 100}) EXPECT_FALSE(ParseSnowMethod(number).has_value()) << number;
    for (int number = 1; number <= 14; ++number) {
        const std::optional<SnowMethod> method = ParseSnowMethod(number);
        // Must be an ASSERT: it ends the test before the next line would dereference an empty
        // optional.
        ASSERT_TRUE(method.has_value()) << number;
        EXPECT_EQ(static_cast<int>(*method), number);
    }
}

TEST(SnowMethod, TraitsOfEveryMethod)
{
    // The rows below fill this struct by position, so reordering the bools still compiles but
    // shifts every expectation.
    struct Case {
        int number;
        MeltFamily family;
        bool extraBlock, energyBalance, slides, depositionIndex, vaporPressure, wind;
    };
    using F = MeltFamily;
    // Patterns to keep when adding a row: energyBalance goes with the EnergyBalance family, wind
    // is false just for TemperatureIndex, and extraBlock starts at 5, as SnowSection::Text()
    // assumes. Methods 3 and 4 differ in vaporPressure alone.
    const std::vector<Case> cases = {
        // number family       extra  energy slides deposit vapour wind
        {1, F::TemperatureIndex, false, false, false, false, false, false},
        {2, F::TemperatureWind, false, false, false, false, false, true},
        {3, F::RainOnSnow, false, false, false, false, false, true},
        {4, F::RainOnSnow, false, false, false, false, true, true},
        {5, F::EnergyBalance, true, true, false, false, false, true},
        {6, F::EnergyBalance, true, true, true, false, false, true},
        {7, F::EnergyBalance, true, true, true, true, false, true},
        {8, F::TemperatureIndex, true, false, true, false, false, false},
        {9, F::TemperatureIndex, true, false, true, true, false, false},
        {10, F::TemperatureIndex, true, false, false, true, false, false},
        {11, F::EnergyBalance, true, true, false, true, false, true},
        {12, F::TemperatureWind, true, false, true, false, false, true},
        {13, F::TemperatureWind, true, false, false, true, false, true},
        {14, F::TemperatureWind, true, false, true, true, false, true},
    };
    for (const Case& c : cases) {
        // Puts the method number into each failure message, which the comparisons below do not
        // print.
        SCOPED_TRACE(c.number);
        // Dereferenced unchecked, so every number in the table must be one that ParseSnowMethod
        // accepts.
        const SnowMethodTraits t = TraitsOfSnowMethod(*ParseSnowMethod(c.number));
        EXPECT_EQ(t.family, c.family);
        EXPECT_EQ(t.extraBlock, c.extraBlock);
        EXPECT_EQ(t.energyBalance, c.energyBalance);
        EXPECT_EQ(t.slides, c.slides);
        EXPECT_EQ(t.depositionIndex, c.depositionIndex);
        EXPECT_EQ(t.vaporPressure, c.vaporPressure);
        EXPECT_EQ(t.wind, c.wind);
    }
}

}  // namespace snow_method_test
