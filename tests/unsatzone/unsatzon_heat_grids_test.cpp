// The heat-transfer grids of the soil-water model's start-up on the fixture
// uz-profile with "[heat_transfer]" on at its defaults: the lower-boundary
// temperature made from the ground elevation and written at once, the
// temperature and liquid-share stacks, the thaw-depth grid and statistic,
// the frozen-soil grid with the groundwater grids, the colmation grids, and
// the temperature stack read with the state.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "gridio/grid_file_support.h"
#include "gridio/grid_formats.h"
#include "tests/unsatzone/heat_section.h"
#include "tests/unsatzone/uz_profile.h"

namespace unsatzon_heat_grids_test {

using uzprofile::BasinGrid;
using uzprofile::BasinStack;
using uzprofile::InDomain;
using uzprofile::kNodata;
using uzprofile::Replace;
using uzprofile::UzProfile;

namespace {

const std::string kStandardCount = "4       number of standard grids\n";

// "[heat_transfer]" on, method `method`, every value at its default.
std::string HeatSection(int method)
{
    return uzheat::HeatTransferSection(method, "2001", 2, 2, 2);
}

// The fixture with heat transfer on, the grids written in double precision
// and the air temperature as a standard grid (no interpolator runs here).
void SwitchHeatOn(UzProfile& run, const std::vector<std::string>& moreGrids = {})
{
    run.control = Replace(run.control, "DefaultOutputDirectory = out/\n",
                          "DefaultOutputDirectory = out/\nWriteDoubleGrids = 1\n");
    run.control = Replace(run.control, "[SurfaceRoutingModel]", HeatSection(1) + "[SurfaceRoutingModel]");
    std::vector<std::string> lines{"air.asc temperature 0"};
    lines.insert(lines.end(), moreGrids.begin(), moreGrids.end());
    std::string text = std::to_string(4 + lines.size()) + "       number of standard grids\n";
    for (const std::string& line : lines) text += line + "\n";
    run.control = Replace(run.control, kStandardCount, text);
    run.Write("air.asc", BasinGrid([](int, int) { return 5.0; }));
}

// The cells of a binary double-precision grid file, row by row.
std::vector<double> ReadDoubleGrid(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    GridHeader header;
    EXPECT_EQ(ReadBinaryHeader(in, BinaryPrecision::Double, header), 12) << path;
    std::vector<double> values(48, 0.0);
    std::vector<unsigned char> bytes;
    EXPECT_TRUE(ReadBinaryValues(in, BinaryPrecision::Double, values, bytes)) << path;
    return values;
}

}  // namespace

TEST(UzProfileHeat, LowerBoundaryStacksAndThawStatisticAtStartUp)
{
    UzProfile run;
    SwitchHeatOn(run);
    ASSERT_EQ(run.Build(), -1);

    double** lower = run.Grid("T_Lower_Boundary_Condition");
    ASSERT_NE(lower, nullptr);
    EXPECT_EQ(run.table[run.IndexOf("T_Lower_Boundary_Condition")].fileName.value_or(""), "T_Lower_Boundary_Condition");
    const std::vector<double> written = ReadDoubleGrid(run.dir.path() / "out" / "T_Lower_Boundary_Condition_000");
    for (int row = 1; row <= 6; ++row) {
        for (int column = 1; column <= 8; ++column) {
            const double expected = InDomain(row, column) ? 12.0 - 0.007 * (500 + column) : kNodata;
            EXPECT_NEAR(lower[row][column], expected, 1e-12) << row << " " << column;
            EXPECT_NEAR(written[static_cast<size_t>((row - 1) * 8 + column - 1)], expected, 1e-12)
                << row << " " << column;
        }
    }
    EXPECT_NEAR(lower[3][2], 8.486, 1e-12);
    EXPECT_NEAR(lower[3][7], 8.451, 1e-12);

    double*** temperature = run.Stack("Soil_Temperature_Stack");
    ASSERT_NE(temperature, nullptr);
    EXPECT_EQ(temperature[3][3][4], 0.0);
    EXPECT_TRUE(run.soil->GetSoilHeat().NeedsStartProfile());
    EXPECT_EQ(run.table[run.IndexOf("Soil_Temperature_Stack")].fileName.value_or(""), "temper.stk");
    double*** liquid = run.Stack("Soil_SE_Stack");
    ASSERT_NE(liquid, nullptr);
    EXPECT_EQ(run.Grid("Soil_SE_Stack")[3][3], 0.0);
    EXPECT_EQ(run.Grid("Soil_SE_Stack")[1][1], kNodata);
    EXPECT_EQ(run.Grid("ThawDepthTMod")[3][3], 0.0);
    EXPECT_EQ(run.Grid("ThawDepthTMod")[3][6], kNodata);
    // Without the groundwater grids of layer 1 no frozen-soil grid.
    EXPECT_EQ(run.Grid("frozenSoilInGroundwater"), nullptr);

    // The thaw statistic follows the substeps statistic's place.
    const auto statistics = run.soil->GetStatistics();
    ASSERT_EQ(statistics.size(), 13u);
    EXPECT_EQ(statistics[12]->NameText(), "soil thaw depth [m] _submodel:unsatzon_model");
    EXPECT_TRUE(std::filesystem::exists(run.dir.path() / "out" / "thaw.stat"));

    // The entries follow the order of the table of registered grids.
    EXPECT_EQ(run.IndexOf("T_Lower_Boundary_Condition"), run.IndexOf("hydraulic_heads") + 1);
    EXPECT_EQ(run.IndexOf("Soil_Temperature_Stack"), run.IndexOf("hydraulic_heads") + 2);
    EXPECT_EQ(run.IndexOf("Soil_SE_Stack"), run.IndexOf("q_down") + 1);
    EXPECT_EQ(run.IndexOf("ThawDepthTMod"), run.IndexOf("infiltration_saturation") + 1);
}

TEST(UzProfileHeat, GivenLowerBoundaryGridIsBoundNotMade)
{
    UzProfile run;
    SwitchHeatOn(run, {"tlower.asc T_Lower_Boundary_Condition 0", "flux.asc HeatFlux_Lower_Boundary_Condition 0"});
    run.Write("tlower.asc", BasinGrid([](int, int) { return 3.0; }));
    run.Write("flux.asc", BasinGrid([](int, int) { return 0.1; }));
    ASSERT_EQ(run.Build(), -1);
    EXPECT_EQ(run.Grid("T_Lower_Boundary_Condition")[3][3], 3.0);
    EXPECT_FALSE(std::filesystem::exists(run.dir.path() / "out" / "T_Lower_Boundary_Condition_000"));
    EXPECT_EQ(run.IndexOf("Soil_Temperature_Stack"), run.IndexOf("hydraulic_heads") + 1);
}

TEST(UzProfileHeat, FrozenSoilAndColmationGridsWithTheGroundwaterGrids)
{
    const std::vector<std::string> groundwater{"kx.asc gw_k_x_1 0", "ky.asc gw_k_y_1 0"};
    {
        UzProfile run;
        SwitchHeatOn(run, groundwater);
        run.Write("kx.asc", BasinGrid([](int, int) { return 1e-4; }));
        run.Write("ky.asc", BasinGrid([](int, int) { return 1e-4; }));
        ASSERT_EQ(run.Build(), -1);
        double** frozen = run.Grid("frozenSoilInGroundwater");
        ASSERT_NE(frozen, nullptr);
        EXPECT_NEAR(frozen[3][3], 2.0, 1e-12);  // the profile thickness
        EXPECT_EQ(frozen[1][1], kNodata);
        EXPECT_EQ(run.IndexOf("frozenSoilInGroundwater"), run.IndexOf("infiltration_saturation") + 1);
    }
    {
        // Frozen and unfrozen colmation without the current one: required.
        UzProfile run;
        std::vector<std::string> grids = groundwater;
        grids.push_back("cf.asc gw_1_colmation_frozen 0");
        grids.push_back("cu.asc gw_1_colmation_unfrozen 0");
        SwitchHeatOn(run, grids);
        for (const char* name : {"kx.asc", "ky.asc", "cf.asc", "cu.asc"}) {
            run.Write(name, BasinGrid([](int, int) { return 1e-4; }));
        }
        EXPECT_EQ(run.Build(), err::kGridRequired);
    }
}

TEST(UzProfileHeat, TemperatureStackReadWithTheState)
{
    for (int levels : {6, 5}) {
        SCOPED_TRACE(levels);
        UzProfile run;
        SwitchHeatOn(run);
        run.control = Replace(run.control, "0       readgrid", "1       readgrid");
        const std::string heights = BasinStack(6, [](int, int column, int k) { return 500.0 + column - 0.3 * k; });
        run.Write("theta.stk", BasinStack(6, [](int, int, int) { return 0.43; }));
        run.Write("hgeo.stk", heights);
        run.Write("hh.stk", heights);
        run.Write("temper.stk", BasinStack(levels, [](int, int, int k) { return 2.0 + k; }));
        for (const char* name : {"gwstand.grd", "gwlevel.grd", "gwtheta.grd", "baseflow.grd"}) {
            run.Write(name, BasinGrid([](int, int) { return 0.0; }));
        }
        const int code = run.Build();
        if (levels == 5) {
            EXPECT_EQ(code, err::kStackLevels);
            continue;
        }
        ASSERT_EQ(code, -1);
        EXPECT_EQ(run.Stack("Soil_Temperature_Stack")[3][3][4], 6.0);
        EXPECT_FALSE(run.soil->GetSoilHeat().NeedsStartProfile());
        // The lower boundary from the ground elevation read.
        EXPECT_NEAR(run.Grid("T_Lower_Boundary_Condition")[3][3], 12.0 - 0.007 * 503.0, 1e-12);
    }
}

}  // namespace unsatzon_heat_grids_test
