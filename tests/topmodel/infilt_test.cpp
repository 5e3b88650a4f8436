// The infiltration model: the cell formula on plain data and the strip of
// make_example_basin --topmodel-strip stepped twice with infiltration on.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frame/grid_table.h"
#include "tests/topmodel/topmodel_strip.h"
#include "topmodel/bodenmod_kernels.h"

namespace infilt_test {

using testsupport::ReplaceFirst;
using topmodelstrip::ExpectCells;
using topmodelstrip::kGridHeader;
using topmodelstrip::Strip;
using topmodelstrip::TestGrid;

// ------------------------------------------------------------ one cell

TEST(InfiltrationCell, FrontSaturationAndExcess)
{
    // s = n_f ψ with ψ 20 mm: n_f 0.3 gives s = 6, n_f 1 gives s = 20.
    struct Case {
        const char* name;
        // satm is the saturation flag left by the step before: at 1 the wet front has no way left
        // to go, so ts is 0.
        double WI, K, nf, satm;
        // Both amounts are in mm and add up to WI; what runs off and what enters the soil share
        // the whole input.
        double excess, waterInput, saturated;
    };
    // s = 6 gives ts = 6 / (10/4 - 1) / 10 = 0.4 h, with 10 * 0.4 = 4 mm already in. Keff = 4 * (1
    // - 0.4) = 2.4, and 55.84 = 1.2² + 2.4 * (4 + 2 * 6) + 4². With n_f 1, ts would be 1.33 h,
    // past the step, so that case has no excess.
    const double F1 = 1.2 + std::sqrt(55.84);  // ts 0.4, Keff 2.4
    // With nothing infiltrated before saturation, 52 = 2² + 4 * 2 * 6.
    const double F2 = 2.0 + std::sqrt(52.0);   // saturated: ts 0, Keff 4
    const Case cases[] = {
        {"front saturates within the step", 10, 4, 0.3, 0, 0.8 * (10 - F1), F1 + 0.2 * (10 - F1), 1},
        {"saturated in the last step", 10, 4, 0.3, 1, 0.8 * (10 - F2), F2 + 0.2 * (10 - F2), 1},
        {"front saturates after the step", 10, 4, 1.0, 0, 0, 10, 0},
        {"input equal to the conductivity", 4, 4, 0.3, 1, 0, 4, 0},
        {"no conductivity", 10, 0, 0.3, 1, 0, 10, 0},
        {"no fillable porosity", 10, 4, 0, 1, 0, 10, 0},
        {"infiltration takes everything", 10, 9.9, 0.3, 1, 0, 10, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 20.0 is ψ and 0.2 the share of the excess that infiltrates again, hence the 0.8 and 0.2
        // in the expected values.
        const topmodel::InfiltrationResult r = topmodel::InfiltrationCellStep(c.WI, c.K, c.nf, 20.0, 0.2, c.satm);
        EXPECT_NEAR(r.excess, c.excess, 1e-12);
        EXPECT_NEAR(r.waterInput, c.waterInput, 1e-12);
        EXPECT_EQ(r.saturated, c.saturated);
        EXPECT_NEAR(r.excess + r.waterInput, c.WI, 1e-12) << "water lost or made";
    }
    // Plain numbers pin the expressions above, so a slip in typing them can't pass unnoticed.
    EXPECT_NEAR(F1, 8.672617, 1e-6);
    EXPECT_NEAR(F2, 9.211103, 1e-6);
    EXPECT_NEAR(0.8 * (10 - F1), 1.061907, 1e-6);
}

// 0.75 is (40 - 10) / 40, and 0.02 is the unfilled tenth of 200 mm, 20 mm, spread over 1 m of
// roots.
TEST(InfiltrationCell, FillablePorosity)
{
    // θd 0.25, SB 0.9, nFK 200, rd 1 m: the soil adds 0.02.
    EXPECT_NEAR(topmodel::FillablePorosity(40, 10, 0.25, 0.9, 200, 1), 0.75 * 0.25 + 0.02, 1e-15);
    // A deficit of 0 or less: the soil storage alone.
    EXPECT_NEAR(topmodel::FillablePorosity(0, 2, 0.25, 0.9, 200, 1), 0.02, 1e-15);
    EXPECT_NEAR(topmodel::FillablePorosity(-3, 2, 0.25, 0.9, 200, 1), 0.02, 1e-15);
    // No root depth: the deficit's part alone.
    EXPECT_NEAR(topmodel::FillablePorosity(40, 10, 0.25, 0.9, 200, 0), 0.75 * 0.25, 1e-15);
}

// ------------------------------------------------------------ the strip

const char* const kSwitchedOff =
    "[infiltration_model]\n0       flow control parameter (0 = off)\n60      time interval [min]\n";

std::string SwitchedOn(int flag)
{
    // The flag is the only value that varies; the lines after the interval are absent from the
    // switched-off block.
    return "[infiltration_model]\n" + std::to_string(flag) +
           "       flow control parameter\n60      time interval [min]\n"
           "infex.grd\n0       write code\ninfex.stat 2001\nsatm.grd\n0       write code\n"
           "0.2     P\n";
}

TEST(InfiltrationStrip, TwoStepsOfTwelveMillimetres)
{
    Strip strip;
    ASSERT_NE(strip.control.find(kSwitchedOff), std::string::npos);
    strip.control = ReplaceFirst(strip.control, kSwitchedOff, SwitchedOn(1));
    TestGrid snow;
    // Index 0 is unused, so this is column 5, the only cell with snow.
    snow.cells[5] = 20.0;
    // The table keeps pointers into the TestGrid, which must therefore outlive the steps and stay
    // where it is.
    strip.beforeSoil = [&] { snow.Enter(strip.table, "snowstorage_solid"); };
    TestGrid precipitation;
    ASSERT_EQ(strip.Build(), -1) << strip.console.str();
    precipitation.Enter(strip.table, "precipitation");
    strip.soil->SelectWaterInputGrid(false);
    for (int c = 1; c <= 5; ++c) precipitation.cells[static_cast<std::size_t>(c)] = 12.0;
    strip.soil->RunTimeStep({2020, 1, 1, 0, 0});
    const double a = 0.227701;
    const double b = 3.143148;
    ExpectCells(strip.Cells("infiltration_excess"), {a, a, b, a, b}, 1e-6);
    ExpectCells(strip.Cells("fillable_porosity"), {0.27, 0.27, 0.02, 0.27, 0.02}, 1e-6);
    ExpectCells(strip.Cells("infiltration_saturation"), {1, 1, 1, 1, 1}, 0);
    // Column 5 also sheds half of the water left after the excess: 0.5 * (12 - 3.143148) =
    // 4.428426, the strip's SR_Anteil being 0.5.
    ExpectCells(strip.Cells("directflow"), {a, a, b, a, b + 4.428426}, 1e-6);
    double** qg = strip.soil->GetQg();
    EXPECT_NEAR(qg[0][1], 0.94805, 1e-5);
    EXPECT_NEAR(qg[0][2], 3.28375, 1e-5);

    // Filled again so the second step gets its full 12 mm whatever the first left in the grid.
    for (int c = 1; c <= 5; ++c) precipitation.cells[static_cast<std::size_t>(c)] = 12.0;
    strip.soil->RunTimeStep({2020, 1, 1, 1, 0});
    ExpectCells(strip.Cells("infiltration_excess"), {0, 0, 0.391140, 0, 0}, 1e-6);
    EXPECT_NEAR(qg[0][1], 2.45638, 1e-5);
    EXPECT_NEAR(qg[0][2], 4.28701, 1e-5);

    // The rows are read back from disk, so they have to be written out first.
    strip.soil->FlushStatistics();
    const std::string infex = testsupport::ReadFile(strip.dir.path() / "out" / "infex.stat");
    EXPECT_NE(infex.find("Infiltrationueberschuss in mm je Zone  "), std::string::npos) << infex;
    // Zone means: columns 1 to 3 give (2 * 0.227701 + 3.143148) / 3 = 1.19952, columns 4 and 5
    // give 1.68542, and the second step gives 0.391140 / 3 = 0.13038.
    EXPECT_NE(infex.find("1.19952"), std::string::npos) << infex;
    EXPECT_NE(infex.find("1.68542"), std::string::npos) << infex;
    EXPECT_NE(infex.find("0.13038"), std::string::npos) << infex;
}

TEST(InfiltrationStrip, SetUpButNeverRun)
{
    // A switch other than 0 and 1 builds everything, the step never runs.
    Strip strip;
    strip.control = ReplaceFirst(strip.control, kSwitchedOff, SwitchedOn(2));
    TestGrid precipitation;
    ASSERT_EQ(strip.Build(), -1) << strip.console.str();
    precipitation.Enter(strip.table, "precipitation");
    strip.soil->SelectWaterInputGrid(false);
    for (int c = 1; c <= 5; ++c) precipitation.cells[static_cast<std::size_t>(c)] = 12.0;
    strip.soil->RunTimeStep({2020, 1, 1, 0, 0});
    // Cells returns an empty vector for an unknown grid, so five zeros also prove that the grid
    // was created.
    ExpectCells(strip.Cells("infiltration_excess"), {0, 0, 0, 0, 0}, 0);
    ExpectCells(strip.Cells("infiltration_saturation"), {0, 0, 0, 0, 0}, 0);
    // The soil step as without infiltration.
    EXPECT_NEAR(strip.soil->GetQg()[0][1], 0.59934, 1e-5);
}

}  // namespace infilt_test
