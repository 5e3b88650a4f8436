// The interception methods by their numbers: what each one says about the
// order of interception and snow, the snow canopy, its energy balance and
// the bound of the evaporation.
#include <gtest/gtest.h>

#include <optional>

#include "evapo/interception_method.h"

namespace interception_method_test {

TEST(InterceptionMethod, NumbersAndWhatTheySay)
{
    struct Case {
        int number;
        bool beforeSnow;
        bool canopySnow;
        bool energyBalance;
        bool transpirationBound;
    };
    const Case cases[] = {
        {1, false, false, false, true},  {2, false, false, false, false}, {11, true, false, false, true},
        {12, true, false, false, false}, {21, true, true, false, true},   {22, true, true, false, false},
        {31, true, true, true, true},    {32, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const std::optional<InterceptionMethod> method = ParseInterceptionMethod(c.number);
        ASSERT_TRUE(method.has_value());
        EXPECT_EQ(static_cast<int>(*method), c.number) << "the enum keeps the section's number";
        EXPECT_EQ(RunsBeforeSnow(*method), c.beforeSnow);
        EXPECT_EQ(HoldsSnowInCanopy(*method), c.canopySnow);
        EXPECT_EQ(SolvesCanopyEnergyBalance(*method), c.energyBalance);
        EXPECT_EQ(TranspirationBoundsEvaporation(*method), c.transpirationBound);
    }
    for (const int number : {0, 3, 10, 13, 20, 33, 41, -1}) {
        EXPECT_EQ(ParseInterceptionMethod(number), std::nullopt) << number;
    }
}

}  // namespace interception_method_test
