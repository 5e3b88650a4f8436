// The heat-transfer method of "[heat_transfer]": every number read is one
// method, and the number handed to the column kernels keeps the scheme the
// number read would choose there (explicit below 11, implicit from 11, the
// water's heat from 12), with the output written only above 0.
#include <gtest/gtest.h>

#include "unsatzone/heat_transfer_kernels.h"
#include "unsatzone/soil_heat.h"

namespace soil_heat_test {

TEST(SoilHeatMethod, EveryNumberIsOneMethod)
{
    const struct Case {
        int number;
        HeatTransferMethod method;
    } cases[] = {
        {-3, HeatTransferMethod::Unwritten}, {0, HeatTransferMethod::Unwritten},
        {1, HeatTransferMethod::Explicit},   {10, HeatTransferMethod::Explicit},
        {11, HeatTransferMethod::Implicit},  {12, HeatTransferMethod::ImplicitWithFlow},
        {40, HeatTransferMethod::ImplicitWithFlow},
    };
    for (const Case& c : cases) EXPECT_EQ(HeatTransferMethodOf(c.number), c.method) << c.number;
}

TEST(SoilHeatMethod, KernelNumberKeepsTheSchemeOfTheNumberRead)
{
    HeatTransferParameters on;
    on.heatSwitch = 1;
    for (int number = -2; number <= 15; ++number) {
        const int kernel = KernelMethodNumber(HeatTransferMethodOf(number));
        EXPECT_EQ(kernel < 11, number < 11) << number;
        EXPECT_EQ(unsatkernels::HeatSchemeOf(kernel), unsatkernels::HeatSchemeOf(number)) << number;
        on.method = HeatTransferMethodOf(number);
        EXPECT_EQ(on.Written(), number > 0) << number;
    }
    HeatTransferParameters off;
    off.method = HeatTransferMethod::Implicit;
    EXPECT_FALSE(off.Written());
}

}  // namespace soil_heat_test
