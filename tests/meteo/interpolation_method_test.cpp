// The interpolation methods that fit an elevation regression before the
// step: 10 and 11 of the twelve.
#include <gtest/gtest.h>

#include <optional>

#include "meteo/interpolation_method.h"

namespace interpolation_method_test {

TEST(InterpolationMethod, ElevationRegressionFirstOnlyForTenAndEleven)
{
    for (int number = 1; number <= 12; ++number) {
        const std::optional<InterpolationMethod> method = ParseInterpolationMethod(number);
        ASSERT_TRUE(method.has_value()) << number;
        EXPECT_EQ(FitsElevationRegression(*method), number == 10 || number == 11) << number;
    }
    EXPECT_EQ(ParseInterpolationMethod(0), std::nullopt);
    EXPECT_EQ(ParseInterpolationMethod(13), std::nullopt);
}

}  // namespace interpolation_method_test
