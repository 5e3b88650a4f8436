// The soil-water model's runoff arrays on the fixture uz-profile: asked for
// before InitTracers they are a programmer's error; InitTracers fills the
// base flow of the cold start and Qg, its mean per subbasin weighted by the
// cell areas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "tests/unsatzone/uz_profile.h"

namespace uz_runoff_model_test {

using uzprofile::InDomain;
using uzprofile::Replace;
using uzprofile::UzProfile;

TEST(UzRunoffModel, RunoffBeforeInitTracersThenTheBaseFlowOfTheColdStart)
{
    UzProfile run;
    // Base flow at the start: 2 and 3 mm at a table depth of 0 m.
    run.control = Replace(run.control, "0 0     QB-Red.Faktor", "2 3     QB-Red.Faktor");
    run.control = Replace(run.control, "1 1     kelsqlat", "1 0.5   kelsqlat");
    ASSERT_EQ(run.Build(), -1);
    const int code = settingstest::ErrorCodeOf([&] { run.soil->GetQg(); });
    EXPECT_EQ(code, err::kRunoffArrayMissing);
    EXPECT_EQ(code, 57);

    // Unequal cell areas (every other column counts half) and table depths
    // that grow from west to east.
    double** area = run.Grid(gridname::kRelCellArea);
    double** distance = run.Grid("groundwater_distance");
    ASSERT_NE(area, nullptr);
    for (int r = 1; r <= 6; ++r) {
        for (int c = 1; c <= 8; ++c) {
            area[r][c] = c % 2 == 0 ? 0.5 : 1.0;
            if (InDomain(r, c)) distance[r][c] = -0.3 * c;
        }
    }
    int error = -1;
    run.soil->InitTracers(error, 0, nullptr, run.registry.data(), kStatisticsRegistryCapacity);
    ASSERT_EQ(error, 0);
    double** qg = run.soil->GetQg();
    double** baseflow = run.Grid("baseflow");
    // Zone 7 (columns 2-4) is rank 2, zone 3 (columns 5-7) rank 1.
    double sums[3] = {}, weights[3] = {};
    for (int r = 1; r <= 6; ++r) {
        for (int c = 1; c <= 8; ++c) {
            if (!InDomain(r, c)) continue;
            const int rank = c <= 4 ? 2 : 1;
            const double expected = rank == 1 ? 2.0 * std::exp(distance[r][c]) : 3.0 * std::exp(2.0 * distance[r][c]);
            EXPECT_NEAR(baseflow[r][c], expected, 1e-12) << r << "," << c;
            sums[rank] += area[r][c] * expected;
            weights[rank] += area[r][c];
        }
    }
    EXPECT_NEAR(qg[0][1], sums[1] / weights[1], 1e-12);
    EXPECT_NEAR(qg[0][2], sums[2] / weights[2], 1e-12);
    // Not the plain mean.
    double plain = 0.0;
    for (int c = 5; c <= 7; ++c) plain += 2.0 * std::exp(-0.3 * c);
    EXPECT_GT(std::abs(qg[0][1] - plain / 3.0), 1e-3);
    const auto entries = run.Entries();
    EXPECT_NE(std::find(entries.begin(), entries.end(),
                        settingstest::Expected(
                            0, "Qg not initialized (may be, tracer module not linked? -> programmers error!)")),
              entries.end());
}

TEST(UzRunoffModel, AStepEndWithoutRunoffArraysIsAProgrammersError)
{
    UzProfile run;
    ASSERT_EQ(run.Build(), -1);
    const int code = settingstest::ErrorCodeOf([&] { run.soil->FinishTimeStep(ModelDate{2001, 1, 1, 0, 0}, 1); });
    EXPECT_EQ(code, err::kRunoffArrayMissing);
    const auto entries = run.Entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back(), settingstest::Expected(0, "Qg[1] not initialized (may be, tracer module not linked? -> "
                                                        "programmers error!)"));
}

}  // namespace uz_runoff_model_test
