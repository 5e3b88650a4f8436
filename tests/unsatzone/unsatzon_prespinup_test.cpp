// The soil-temperature pre-SpinUp of the soil-water model on the fixture
// uz-profile with heat transfer on (the air temperature a standard grid
// that each test sets per step): hourly steps ending their day in its last
// hour, the profile set from the degree days, the grids written
// and freed, a heat-flux grid, a freezing grid made elsewhere, a full grid
// table and heat transfer off.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/grid_table.h"
#include "tests/support/test_support.h"
#include "tests/unsatzone/heat_section.h"
#include "tests/unsatzone/uz_profile.h"
#include "tests/unsatzone/uz_run_support.h"
#include "unsatzone/prespinup_kernels.h"

namespace unsatzon_prespinup_test {

using uzprofile::BasinGrid;
using uzprofile::InDomain;
using uzprofile::kNodata;
using uzprofile::Replace;
using uzprofile::UzProfile;

namespace {

const std::string kStandardCount = "4       number of standard grids\n";

std::string HeatSection()
{
    return uzheat::HeatTransferSection(11, "2001");
}

// The fixture with hourly steps (min_to_int_end 60, the soil model's
// interval 60 min), the grids written in double precision, the air
// temperature a standard grid and heat transfer on (or off).
void Prepare(UzProfile& run, bool heatOn, const std::vector<std::string>& moreGrids = {})
{
    run.control = Replace(run.control, "DefaultOutputDirectory = out/\n",
                          "DefaultOutputDirectory = out/\nWriteDoubleGrids = 1\n");
    run.control = Replace(run.control, "1440    min_to_int_end [min]", "60      min_to_int_end [min]");
    run.control = Replace(run.control, "[unsatzon_model]\n1       flow control parameter\n1440",
                          "[unsatzon_model]\n1       flow control parameter\n60");
    if (heatOn) run.control = Replace(run.control, "[SurfaceRoutingModel]", HeatSection() + "[SurfaceRoutingModel]");
    std::vector<std::string> lines{"air.asc temperature 0"};
    lines.insert(lines.end(), moreGrids.begin(), moreGrids.end());
    std::string text = std::to_string(4 + lines.size()) + "       number of standard grids\n";
    for (const std::string& line : lines) text += line + "\n";
    run.control = Replace(run.control, kStandardCount, text);
    run.Write("air.asc", BasinGrid([](int, int) { return 0.0; }));
}

ModelDate Hour(int day, int hour) { return ModelDate{2001, 1, day, hour, 0}; }

// Runs `hours` hourly steps from 1 January 00:00 with the air temperature
// air(step) in every cell.
template <typename Air>
void Steps(UzProfile& run, int hours, Air air)
{
    double** grid = run.Grid("temperature");
    for (int step = 0; step < hours; ++step) {
        for (int row = 1; row <= 6; ++row) {
            for (int column = 1; column <= 8; ++column) grid[row][column] = air(step);
        }
        run.soil->PreSpinUpStep(Hour(1 + step / 24, step % 24));
    }
}

// Cell (row, column) of a written binary double grid of the basin.
double Cell(const std::vector<double>& grid, int row, int column)
{
    return grid.at(static_cast<size_t>((row - 1) * 8 + column - 1));
}

// Levels 0..6 of cell (row, column) of a written stack.
std::vector<double> Levels(const std::vector<double>& stack, int row, int column)
{
    const size_t base = static_cast<size_t>(((row - 1) * 8 + column - 1) * 7);
    if (stack.size() < base + 7) return {};
    return {stack.begin() + static_cast<std::ptrdiff_t>(base), stack.begin() + static_cast<std::ptrdiff_t>(base + 7)};
}

// The profile the kernel gives for cell (row, column) of the fixture.
std::vector<double> Expected(UzProfile& run, int row, int column, double freezing, double thawing, double air,
                             double years, double flux)
{
    const std::vector<double> thickness{0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.5};
    const std::vector<double> thetaSat(7, 0.43);
    const std::vector<double> lambda(7, 0.58);
    prespinup::ColumnInput in;
    in.layers = 6;
    in.thickness = thickness.data();
    in.thetaSat = thetaSat.data();
    in.lambdaSolid = lambda.data();
    in.theta = run.Stack("theta")[row][column];
    in.heights = run.Stack("geodetic_heads")[row][column];
    in.meanAirTemperature = air;
    in.freezingIndex = freezing;
    in.thawingIndex = thawing;
    in.years = years;
    in.geothermalFlux = flux;
    std::vector<double> t(7, 0.0);
    t[0] = run.Stack("Soil_Temperature_Stack")[row][column][0];
    prespinup::PreSpinUpColumn(in, t.data());
    return t;
}

}  // namespace

TEST(UzPreSpinUp, HourlyStepsEndTheirDayInTheLastHourAndSetTheProfile)
{
    UzProfile run;
    Prepare(run, true);
    ASSERT_EQ(run.Build(), -1);
    ASSERT_TRUE(run.soil->SoilTemperatureNeedsProfile());
    const int firstFree = run.table.FirstFreeByGridName();

    // Day 1: 12 h at -2, 12 h at +1 (mean -0.5); day 2 at +3; day 3 only
    // six hours at -8: not ended, so not booked.
    Steps(run, 54, [](int step) { return step < 12 ? -2.0 : step < 24 ? 1.0 : step < 48 ? 3.0 : -8.0; });
    // The four grids sit in the first free entries, 0 / nodata plus the sums.
    EXPECT_EQ(run.IndexOf("FreezingDegreeDays"), firstFree);
    EXPECT_EQ(run.IndexOf("AnnualTemperature"), firstFree + 3);
    EXPECT_DOUBLE_EQ(run.Grid("FreezingDegreeDays")[3][3], 0.5);
    EXPECT_DOUBLE_EQ(run.Grid("thawingDegreeDays")[3][3], 3.0);
    EXPECT_DOUBLE_EQ(run.Grid("DailyTemperature")[3][3], -48.0);
    EXPECT_EQ(run.Grid("thawingDegreeDays")[3][6], kNodata);
    EXPECT_EQ(run.Grid("DailyTemperature")[1][1], kNodata);

    run.soil->FinishPreSpinUp();
    const double air = (12 * -2.0 + 12 * 1.0 + 24 * 3.0 + 6 * -8.0) / 54.0;
    const double years = 54.0 * 60.0 / 525960.0;
    const auto out = [&](const char* name) { return uzruns::BinaryValues(run.dir.path() / "out" / name); };
    const std::vector<double> freezing = out("FreezingDegreeDays");
    const std::vector<double> thawing = out("thawingDegreeDays");
    const std::vector<double> annual = out("AnnualTemperature");
    const std::vector<double> stack = out("Soil_Temperature_Stack");
    ASSERT_EQ(freezing.size(), 48u);
    ASSERT_EQ(stack.size(), 48u * 7u);
    for (int row = 1; row <= 6; ++row) {
        for (int column = 1; column <= 8; ++column) {
            const bool in = InDomain(row, column);
            EXPECT_EQ(Cell(freezing, row, column), in ? 0.5 : kNodata) << row << column;
            EXPECT_EQ(Cell(thawing, row, column), in ? 3.0 : kNodata) << row << column;
            if (in) {
                EXPECT_NEAR(Cell(annual, row, column), air, 1e-12) << row << column;
            } else {
                EXPECT_EQ(Cell(annual, row, column), kNodata);
            }
        }
    }
    // Thawing wins: layer 1 at the mean air temperature, the 0.06 W/m2 of
    // the earth below; the stack in the grid table is the one written.
    const std::vector<double> expected = Expected(run, 3, 3, 0.5, 3.0, air, years, 0.06);
    const std::vector<double> written = Levels(stack, 3, 3);
    for (int k = 1; k <= 6; ++k) {
        EXPECT_NEAR(written[k], expected[k], 1e-12) << k;
        EXPECT_EQ(run.Stack("Soil_Temperature_Stack")[3][3][k], written[k]) << k;
    }
    EXPECT_NEAR(written[1], air, 1e-12);
    // Saturated layer 5 below layer 4 rises with the thawed conductivity.
    EXPECT_NEAR(written[5] - written[4], 0.5 * 0.06 / 0.5696437, 1e-6);

    // The four grids are gone from the table; the cold-start profile will
    // not overwrite the result.
    for (const char* name : {"FreezingDegreeDays", "thawingDegreeDays", "DailyTemperature", "AnnualTemperature"}) {
        EXPECT_LE(run.IndexOf(name), 0) << name;
    }
    EXPECT_EQ(run.table.FirstFreeByGridName(), firstFree);
    EXPECT_FALSE(run.soil->SoilTemperatureNeedsProfile());
}

TEST(UzPreSpinUp, PermafrostWithAHeatFluxGrid)
{
    UzProfile run;
    Prepare(run, true, {"flux.asc HeatFlux_Lower_Boundary_Condition 0"});
    run.Write("flux.asc", BasinGrid([](int, int column) { return column == 3 ? 0.12 : 0.06; }));
    ASSERT_EQ(run.Build(), -1);
    // Five cold days (-10) and two mild ones (+5), hourly.
    Steps(run, 7 * 24, [](int step) { return step < 120 ? -10.0 : 5.0; });
    run.soil->FinishPreSpinUp();
    const double air = (120 * -10.0 + 48 * 5.0) / 168.0;
    const double years = 168.0 * 60.0 / 525960.0;
    double*** t = run.Stack("Soil_Temperature_Stack");
    for (const int column : {2, 3}) {
        const double flux = column == 3 ? 0.12 : 0.06;
        const std::vector<double> expected = Expected(run, 3, column, 50.0, 10.0, air, years, flux);
        ASSERT_LT(expected[4], 0.0);
        for (int k = 0; k <= 6; ++k) EXPECT_NEAR(t[3][column][k], expected[k], 1e-12) << column << " " << k;
        // Below the permafrost top the frozen saturated loam conducts the flux.
        EXPECT_NEAR(t[3][column][5] - t[3][column][4], 0.5 * flux / 1.0546709949, 1e-9) << column;
        EXPECT_NEAR(t[3][column][0], air, 1e-12) << column;
    }
}

TEST(UzPreSpinUp, FreezingGridOfAnotherModuleIsBoundAndKept)
{
    UzProfile run;
    Prepare(run, true, {"fdd.asc FreezingDegreeDays 0"});
    run.Write("fdd.asc", BasinGrid([](int, int) { return 7.0; }));
    ASSERT_EQ(run.Build(), -1);
    const int index = run.IndexOf("FreezingDegreeDays");
    Steps(run, 24, [](int) { return -4.0; });
    EXPECT_EQ(run.IndexOf("FreezingDegreeDays"), index);
    EXPECT_DOUBLE_EQ(run.Grid("FreezingDegreeDays")[3][3], 11.0);
    EXPECT_DOUBLE_EQ(run.Grid("thawingDegreeDays")[3][3], 0.0);
    run.soil->FinishPreSpinUp();
    EXPECT_EQ(run.IndexOf("FreezingDegreeDays"), index) << "not ours to free";
    EXPECT_LE(run.IndexOf("thawingDegreeDays"), 0);
    EXPECT_EQ(Cell(uzruns::BinaryValues(run.dir.path() / "out" / "FreezingDegreeDays"), 3, 3), 11.0);
}

TEST(UzPreSpinUp, FailsWithoutHeatTransferOrAFreeGridEntry)
{
    {
        UzProfile run;
        Prepare(run, false);
        ASSERT_EQ(run.Build(), -1);
        EXPECT_EQ(settingstest::ErrorCodeOf([&] { run.soil->PreSpinUpStep(Hour(1, 0)); }),
                  err::kPreSpinUpWithoutHeat);
        EXPECT_EQ(err::kPreSpinUpWithoutHeat, 1040);
        EXPECT_EQ(run.Entries().back(),
                  settingstest::Expected(
                      0, "heat transfer model not active in unsatzon_model. This is required for pre-SpinUp!"));
    }
    {
        UzProfile run;
        Prepare(run, true);
        ASSERT_EQ(run.Build(), -1);
        for (int i = run.table.FirstFreeByGridName(); i > 0 && i <= 999; i = run.table.FirstFreeByGridName()) {
            run.table[i].gridName = "filler" + std::to_string(i);
        }
        EXPECT_EQ(settingstest::ErrorCodeOf([&] { run.soil->PreSpinUpStep(Hour(1, 0)); }), err::kNoFreeGrid);
        EXPECT_EQ(run.Entries().back(), settingstest::Expected(0, "no more free grids in memory, (max. 1000)!"));
    }
}

}  // namespace unsatzon_prespinup_test
