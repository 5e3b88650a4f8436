// Dynamic glaciers (methods 11, 12, 13) through the snow model object on
// the row of tests/snow/glacier_fixture.h: the glacier grid checks, firn
// drained by the melt, the mass balance, the snow of the glacier part by
// the glacier factors or by the snow method, their statistics, the copies
// of hydrologic response units, a slide over a glacier cell and a restart
// from the written glacier state.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "snow/snowmod.h"
#include "tests/snow/glacier_fixture.h"
#include "tests/snow/snow_run_support.h"
#include "tests/support/test_support.h"

namespace glacier_dynamic_step_test {

using namespace glaciertests;
using snowruns::Means;
using testsupport::CodeOf;
using testsupport::DiagLine;

namespace {

class DynamicGlacier : public Glacier {};

TEST_F(DynamicGlacier, RefusalsOfTheDynamicGlacierGrids)
{
    RowGrid& fraction = Put("GlacierizedCells", 1.0);
    RowGrid& codes = Put("GlacierCodes", 1.0);
    IceFirn values;
    values.method = "11";
    values.qglac = "qglac.txt 2001\n" + DynamicRows();
    const std::string control = SnowSection("60") + values.Text();

    codes.cells[1][2] = kNodata;
    EXPECT_EQ(TryBuild(control), err::kGlacierGrids);
    EXPECT_NE(model.console.str().find("\n-----------Fatal Error:----------\nThere is a cell in the "
                                       "GlacierizedCells-grid having no valid value in \nGlacierCodes (must be an "
                                       "integer ID for each separate glacier) at row 1 and col 2"),
              std::string::npos)
        << model.console.str();
    model.console.str("");

    codes.cells[1][2] = 1.0;
    for (int c = 1; c <= 3; ++c) fraction.cells[1][c] = 0.0;
    EXPECT_EQ(TryBuild(control), err::kGlacierGrids);
    EXPECT_NE(model.console.str().find("There are no glacierized cells in GlacierizedCells-grid (all nodata or "
                                       "equal to 0)!"),
              std::string::npos);
    model.console.str("");

    // One glacier in two subbasins.
    for (int c = 1; c <= 3; ++c) fraction.cells[1][c] = 1.0;
    subbasins.cells[1][3] = 2.0;
    EXPECT_EQ(TryBuild(control), err::kGlacierInSeveralSubbasins);
    EXPECT_NE(model.console.str().find("glacier 1 is located in more than one subbasin:\nFirst cell was found in "
                                       "subbasin 1,\nwhereas the cell in row 1 and col 3 belongs to subbasin 2.\n"
                                       "Please make sure that each single glacier belongs to one specific subbasin "
                                       "only."),
              std::string::npos)
        << model.console.str();
}

// The grids of the glaciers follow the snow model's own in a fixed order,
// each in the next entry; with an energy-balance snow method the glacier
// part keeps its temperatures and energy too.
TEST_F(DynamicGlacier, GridsTakeTheirEntriesInOrder)
{
    Put(gridname::kGlacierizedCells, 1.0);
    Put("GlacierCodes", 1.0);
    Put("deposition_index", 0.0);
    Put(gridname::kCloudiness, 0.3);
    Put(inputname::kWindSpeed, 2.0);
    Put(inputname::kAirHumidity, 0.5);
    Put(gridname::kAspectCorrectedGlobalRadiation, 0.0);
    Build(SnowSectionOfMethod("11") + Method11IceFirn());
    struct Entry {
        std::string gridName;
        std::string fileName;
    };
    const std::vector<Entry> entries = {
        {"melt_from_snowcover", "meltonly.asc"},
        {"melt_from_firn", "firn.asc"},
        {"melt_from_ice", "ice.asc"},
        {"firn_WE_stack", "firnstack.asc"},
        {gridname::kGlacierMassBalance, "mb.asc"},
        {"OldGlacierMassBalance", "oldmb.asc"},
        {gridname::kSolidSnowStorageOnGlacier, "solid.asc"},
        {"LiquidSnowStorage_onGlacier", "liquid.asc"},
        {gridname::kTotalSnowStorageOnGlacier, "total.asc"},
        {gridname::kSurftempOnGlacier, "surf.asc"},
        {"snowtemp_onGlacier", "stemp.asc"},
        {gridname::kEnergyBalanceOnGlacier, gridname::kEnergyBalanceOnGlacier},
        {gridname::kGlacierizedCellsOld, ""},
        {"GlacierCodesOld", ""},
        {"SnowMelt_onGlacier", "melt.asc"},
        {gridname::kSnowEvaporationOnGlacier, "evap.asc"},
    };
    const int first = model.table.Find(entries[0].gridName, false);
    ASSERT_GT(first, 0);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const GridEntry& e = model.table[first + static_cast<int>(k)];
        EXPECT_EQ(e.gridName.value_or(""), entries[k].gridName) << k;
        EXPECT_EQ(e.fileName.value_or(""), entries[k].fileName) << k;
    }
    const GridEntry& stack = model.table[model.table.Find("firn_WE_stack", false)];
    EXPECT_NE(stack.stack, nullptr);
    EXPECT_EQ(stack.levelCount, 3);
}

TEST_F(DynamicGlacier, DynamicGlacierCellsDrainTheirFirnAndSumTheirMassBalance)
{
    RowGrid& fraction = Put("GlacierizedCells", 1.0);
    RowGrid& codes = Put("GlacierCodes", 1.0);
    fraction.cells[1][3] = 0.0;
    codes.cells[1][3] = kNodata;
    IceFirn values;
    values.method = "11";
    values.qglac = "qglac.txt 2001\n" + DynamicRows();
    Build(SnowSection("60") + values.Text());
    const DynamicGlaciers& g = snow->GetGlaciers().Dynamic();
    ASSERT_EQ(g.Field().firnLevels, 3);
    // Below firn_base: glacier cells start without firn, the open cell nodata.
    EXPECT_EQ(g.Field().firnTotal[1][1], 0.0);
    EXPECT_EQ(g.Field().firnTotal[1][3], kNodata);
    double* levels = g.Field().firn[1][1];
    levels[1] = 0.3;
    levels[2] = 0.2;
    levels[3] = 0.1;
    levels[0] = 0.6;
    g.Field().firnTotal[1][1] = 0.6;

    Step(1);
    // Firn melt 4.8 * 4 / 24 = 0.8 empties the three levels; the rest melts ice.
    EXPECT_NEAR(Firn(1), 0.8, 1e-12);
    EXPECT_NEAR(Ice(1), 0.2, 1e-12);
    for (int k = 0; k <= 3; ++k) EXPECT_EQ(levels[k], 0.0) << k;
    EXPECT_EQ(g.Field().firnTotal[1][1], 0.0);
    // Bare ice: 6 * 4 / 24.
    EXPECT_NEAR(Ice(2), 1.0, 1e-12);
    EXPECT_NEAR(g.Field().massBalance[1][1], -1.0, 1e-12);
    EXPECT_NEAR(g.Field().massBalance[1][2], -1.0, 1e-12);
    EXPECT_EQ(g.Field().massBalance[1][3], 0.0);
    EXPECT_EQ(g.Field().fractionOld[1][2], 1.0);
}

// Glacier method 13: the snow method melts the cell's snow cover and then,
// with the step's amounts as they stand in "snow_fraction" and
// "rain_fraction", the snow of the glacier part; ice and firn melt by the
// radiation factors of method 12.
TEST_F(DynamicGlacier, Method13MeltsTheGlacierSnowByTheSnowMethod)
{
    RowGrid& fraction = Put(gridname::kGlacierizedCells, 1.0);
    RowGrid& codes = Put("GlacierCodes", 1.0);
    fraction.cells[1][3] = 0.0;
    codes.cells[1][3] = kNodata;
    Put(gridname::kIeffMax, 100.0);
    precipitation.cells[1][1] = precipitation.cells[1][2] = 2.0;
    Build(SnowSectionOfMethod("1") + Method13IceFirn());
    const DynamicGlaciers& g = snow->GetGlaciers().Dynamic();
    g.Snow().solidOnGlacier[1][1] = 10.0;
    g.Snow().totalOnGlacier[1][1] = 10.0;

    Step(1);
    // Rain at 4 degC: the cell's empty cover lets it through; the glacier
    // part takes it as well, and its 10 mm melt by the snow method's DDF 3
    // (not DDFsnow 3.6): 3 * 4 / 24 = 0.5, CWH 0 passes all liquid on.
    EXPECT_EQ(At(SnowGrid::SnowFraction, 1), 0.0);
    EXPECT_NEAR(At(SnowGrid::RainFraction, 1), 2.0, 1e-12);
    EXPECT_NEAR(At(SnowGrid::SnowcoverOutflow, 1), 2.0, 1e-12);
    EXPECT_NEAR(g.Part().snowMelt[1][1], 2.5, 1e-12);
    EXPECT_NEAR(g.Snow().solidOnGlacier[1][1], 9.5, 1e-12);
    EXPECT_NEAR(g.Snow().totalOnGlacier[1][1], 9.5, 1e-12);
    EXPECT_EQ(Ice(1), 0.0);
    EXPECT_NEAR(g.Field().massBalance[1][1], 2.0 - 2.5, 1e-12);
    // Bare ice: (MF/24 + Aice I) 4 = (0.1 + 0.03) 4.
    EXPECT_NEAR(g.Part().snowMelt[1][2], 2.0, 1e-12);
    EXPECT_NEAR(Ice(2), 0.52, 1e-12);
    EXPECT_NEAR(g.Field().massBalance[1][2], 2.0 - 2.0 - 0.52, 1e-12);
    // No glacier: no snow on a glacier part.
    EXPECT_EQ(g.Snow().solidOnGlacier[1][3], 0.0);
}

TEST_F(DynamicGlacier, Method13GlacierPartTakesTheStepsAmountsWithoutLayers)
{
    // Snow method 10 scales snowfall by the deposition index: the glacier
    // part receives the scaled amount the cell's kernel wrote.
    Put(gridname::kGlacierizedCells, 1.0);
    Put("GlacierCodes", 1.0);
    Put(gridname::kIeffMax, 100.0);
    Put("deposition_index", 0.5);
    for (auto& row : temperature.cells) std::fill(row.begin(), row.end(), -2.0);
    precipitation.cells[1][1] = 2.0;
    Build(SnowSectionOfMethod("10") + Method13IceFirn());
    const DynamicGlaciers& g = snow->GetGlaciers().Dynamic();
    Step(1);
    EXPECT_NEAR(At(SnowGrid::SnowFraction, 1), 3.0, 1e-12);
    EXPECT_NEAR(precipitation.cells[1][1], 3.0, 1e-12);
    EXPECT_NEAR(At(SnowGrid::SnowstorageSolid, 1), 3.0, 1e-12);
    EXPECT_NEAR(g.Snow().solidOnGlacier[1][1], 3.0, 1e-12);
    EXPECT_NEAR(g.Field().massBalance[1][1], 3.0, 1e-12);
}

// With layered snow only the cell's own snow cover reaches the layers.
TEST_F(DynamicGlacier, Method13SnowOnTheGlacierPartDoesNotReachTheSnowLayers)
{
    SnowLayers layers;
    PutSnowLayers(layers);
    Put(gridname::kGlacierizedCells, 1.0);
    Put("GlacierCodes", 1.0);
    Put(gridname::kIeffMax, 100.0);

    for (auto& row : temperature.cells) std::fill(row.begin(), row.end(), -5.0);
    precipitation.cells[1][1] = 2.0;
    Build(SnowSectionOfMethod("1") + Method13IceFirn());
    snow->BindLayeredSnowStack(true, layers.types.data(), -1.0);
    Step(1);
    EXPECT_NEAR(snow->GetGlaciers().Dynamic().Snow().solidOnGlacier[1][1], 2.0, 1e-12);
    EXPECT_NEAR(At(SnowGrid::SnowstorageSolid, 1), 2.0, 1e-12);
    EXPECT_NEAR(layers.solid.rows[1][1][0], 2.0, 1e-12);
}

// An energy-balance snow method: the glacier part keeps its own snow
// temperatures, sublimation and energy; the sublimation lowers the mass
// balance.
TEST_F(DynamicGlacier, Method13EnergyBalanceUsesTheGlacierPartTemperatures)
{
    Put(gridname::kGlacierizedCells, 1.0);
    Put("GlacierCodes", 1.0);
    Put(gridname::kIeffMax, 100.0);
    Put("deposition_index", 0.0);
    Put(gridname::kCloudiness, 0.3);
    Put(inputname::kWindSpeed, 2.0);
    Put(inputname::kAirHumidity, 0.5);
    Put(gridname::kAspectCorrectedGlobalRadiation, 0.0);
    Put("snow_evaporation", 0.0);
    for (auto& row : temperature.cells) std::fill(row.begin(), row.end(), -5.0);
    Build(SnowSectionOfMethod("11") + Method13IceFirn());
    const DynamicGlaciers& g = snow->GetGlaciers().Dynamic();
    ASSERT_NE(g.Part().surftemp, nullptr);
    ASSERT_NE(g.Part().energy, nullptr);
    // Fresh start: 0 on the glacier part, nodata for the cell's own cover.
    EXPECT_EQ(g.Part().surftemp[1][1], 0.0);
    EXPECT_EQ(At(SnowGrid::Snowtemp, 1), kNodata);
    g.Snow().solidOnGlacier[1][1] = 50.0;
    g.Snow().totalOnGlacier[1][1] = 50.0;

    Step(1);
    // The cell has no snow of its own: its temperatures stay without value.
    EXPECT_EQ(At(SnowGrid::Snowtemp, 1), kNodata);
    EXPECT_EQ(At(SnowGrid::Surftemp, 1), kNodata);
    const double surface = g.Part().surftemp[1][1];
    const double pack = g.Part().snowtemp[1][1];
    EXPECT_GT(surface, 250.0);
    EXPECT_LE(surface, 273.16);
    EXPECT_GT(pack, 250.0);
    EXPECT_LT(pack, 273.16);
    // The radiatively cooled surface takes up vapour (a negative
    // sublimation): the glacier part and its mass balance gain it.
    const double sublimation = g.Part().evaporation[1][1];
    EXPECT_LT(sublimation, 0.0);
    EXPECT_NEAR(g.Snow().solidOnGlacier[1][1], 50.0 - sublimation, 1e-12);
    EXPECT_NEAR(g.Field().massBalance[1][1], -sublimation, 1e-12);
    EXPECT_EQ(g.Part().snowMelt[1][1], 0.0);
}

// The statistics of dynamic glaciers: firn water equivalent and mass
// balance per subbasin (the open part counting 0) and per glacier part;
// snow melt from ice areas and the snow outside glaciers in their own files.
TEST_F(DynamicGlacier, DynamicGlacierStatistics)
{
    RowGrid& fraction = Put(gridname::kGlacierizedCells, 1.0);
    RowGrid& codes = Put("GlacierCodes", 1.0);
    fraction.cells[1][2] = 0.5;
    fraction.cells[1][3] = 0.0;
    codes.cells[1][3] = kNodata;
    std::string rows = DynamicRows();
    for (const char* name : {"qsnowonglac.txt", "firnstat.txt", "mbstat1.txt", "mbstat2.txt", "snowglac.txt"}) {
        const std::string statistic = std::string(name) + " 0";
        rows.replace(rows.find(statistic), statistic.size(), std::string(name) + " 2001");
    }
    Build(SnowSection("60") + Method11IceFirn(rows));
    const DynamicGlaciers& g = snow->GetGlaciers().Dynamic();
    double* levels = g.Field().firn[1][1];
    levels[1] = 100.0;
    levels[0] = 100.0;
    g.Field().firnTotal[1][1] = 100.0;

    Step(1);
    // Cell 1 melts 0.8 of its firn, cell 2 1.0 of ice.
    EXPECT_NEAR(g.Field().firnTotal[1][1], 99.2, 1e-12);
    snow->CloseStatistics();
    const auto single = [&](const std::string& name) {
        const std::vector<double> means = Means(Out(name));
        EXPECT_EQ(means.size(), 1u) << name;
        return means.empty() ? 0.0 : means[0];
    };
    EXPECT_NEAR(single("firnstat.txt"), 99.2 / 3.0, 1e-4);
    EXPECT_NEAR(single("mbstat1.txt"), (-0.8 - 0.5 * 1.0) / 3.0, 1e-5);
    EXPECT_NEAR(single("mbstat2.txt"), (-0.8 - 0.5 * 1.0) / 1.5, 1e-5);
    EXPECT_EQ(single("qsnowonglac.txt"), 0.0);
    EXPECT_EQ(single("snowglac.txt"), 0.0);
    EXPECT_EQ(testsupport::ReadLines(Out("firnstat.txt"))[1], "WE_in_firn_[mm_per_subbasin]_submodel:snow_model");
    EXPECT_EQ(testsupport::ReadLines(Out("mbstat1.txt"))[1],
              "glacier_mass_balance_[mm_per_subbasin]_submodel:snow_model");
    EXPECT_EQ(testsupport::ReadLines(Out("mbstat2.txt"))[1],
              "glacier_mass_balance_[mm_GlacierPartOfSubbasin]_submodel:snow_model");
    EXPECT_EQ(testsupport::ReadLines(Out("qsnowonglac.txt"))[1], "snow_melt_from_ice_areas___submodel:snow_model");
    EXPECT_EQ(testsupport::ReadLines(Out("snowglac.txt"))[1],
              "snow_storage_in_mm_WITHOUT_GLACIERS__submodel:snow_model");
    // Dynamic glaciers name the file of snow melt from ice areas themselves.
    EXPECT_FALSE(std::filesystem::exists(Out("qglac_qsgl_.txt")));
}

// Hydrologic response units: the other cells of a unit take the master's
// firn levels and the grids of its glacier part.
TEST_F(DynamicGlacier, HydrologicResponseUnitsCopyTheFirnLevelsOfTheirMaster)
{
    Put(gridname::kGlacierizedCells, 1.0);
    Put("GlacierCodes", 1.0);
    Put(gridname::kHydrologicResponseUnits, 1.0);
    RowGrid& masters = Put(gridname::kMasterHydrologicResponseUnits, kNodata);
    masters.cells[1][1] = 1.0;
    HruList list;
    list.push_back(std::make_unique<HydrologicResponseUnit>());
    auto unit = std::make_unique<HydrologicResponseUnit>();
    unit->id = 1;
    unit->row = 1;
    unit->column = 1;
    list.push_back(std::move(unit));
    settings.hruList = &list;
    for (auto& row : temperature.cells) std::fill(row.begin(), row.end(), -5.0);
    precipitation.cells[1][1] = 1.0;
    Build(SnowSection("60") + Method11IceFirn());
    const DynamicGlaciers& g = snow->GetGlaciers().Dynamic();
    double* levels = g.Field().firn[1][1];
    levels[1] = 10.0;
    levels[2] = 20.0;
    levels[3] = 30.0;
    levels[0] = 60.0;
    g.Field().firnTotal[1][1] = 60.0;
    Step(1);
    for (int column = 1; column <= 3; ++column) {
        SCOPED_TRACE(column);
        const double* copy = g.Field().firn[1][column];
        EXPECT_EQ(copy[0], 60.0);
        EXPECT_EQ(copy[1], 10.0);
        EXPECT_EQ(copy[2], 20.0);
        EXPECT_EQ(copy[3], 30.0);
        EXPECT_EQ(g.Field().firnTotal[1][column], 60.0);
        EXPECT_NEAR(g.Snow().solidOnGlacier[1][column], 1.0, 1e-12);
        EXPECT_NEAR(g.Snow().totalOnGlacier[1][column], 1.0, 1e-12);
        // The copied snowfall counts in every cell's balance.
        EXPECT_NEAR(g.Field().massBalance[1][column], 1.0, 1e-12);
    }
    snow->DeleteModule();
    snow.reset();
    settings.hruList = nullptr;
}

// A slide over a fully glacierized cell (snow method 8, glacier method 11;
// slides to the next column, largest deposit 1000 mm): the glacier cell
// mobilises only the snow of its glacier part and receives only there; its
// mass balance gains what it keeps of the slide.
TEST_F(DynamicGlacier, SlideOverAFullyGlacierizedCell)
{
    RowGrid& fraction = Put(gridname::kGlacierizedCells, 0.0);
    RowGrid& codes = Put("GlacierCodes", kNodata);
    fraction.cells[1][2] = 1.0;
    codes.cells[1][2] = 1.0;
    Put(gridname::kSlopeAngle, 40.0);
    Put("slidefraction1", 0.0);
    Put("slidefraction2", 0.0);
    Put("slidefraction3", 1.0);
    Put("slidefraction4", 0.0);
    Put("max_deposition", 1000.0);
    elevation.cells[1][1] = 2600.0;
    elevation.cells[1][3] = 2400.0;
    for (auto& row : temperature.cells) std::fill(row.begin(), row.end(), -5.0);
    Build(SnowSectionOfMethod("8") + Method11IceFirn());
    const DynamicGlaciers& g = snow->GetGlaciers().Dynamic();
    double** solid = snow->Grid(SnowGrid::SnowstorageSolid);
    double** total = snow->Grid(SnowGrid::SnowStorageTotal);
    solid[1][1] = total[1][1] = 100.0;
    solid[1][2] = total[1][2] = 7.0;
    g.Snow().solidOnGlacier[1][2] = g.Snow().totalOnGlacier[1][2] = 40.0;

    Step(1);
    // Cell 1 sends half its snow (slideMassFrac 0.5) to the glacier part of
    // cell 2, which passes on half of its own 40 mm to cell 3.
    EXPECT_NEAR(At(SnowGrid::InputMass, 1), 50.0, 1e-12);
    EXPECT_NEAR(At(SnowGrid::SnowStorageTotal, 1), 50.0, 1e-12);
    EXPECT_NEAR(At(SnowGrid::InputMass, 2), 20.0, 1e-12);
    EXPECT_NEAR(At(SnowGrid::Deposition, 2), 50.0, 1e-12);
    EXPECT_NEAR(At(SnowGrid::SnowStorageTotal, 2), 7.0, 1e-12);
    EXPECT_NEAR(g.Snow().totalOnGlacier[1][2], 70.0, 1e-12);
    EXPECT_NEAR(g.Snow().solidOnGlacier[1][2], 70.0, 1e-12);
    EXPECT_NEAR(At(SnowGrid::SnowStorageTotal, 3), 20.0, 1e-12);
    EXPECT_NEAR(g.Field().massBalance[1][2], 50.0 - 20.0, 1e-12);
}

// A restart with the glacier state switch: the snow state grids, the firn
// stack, the mass balances and the snow of the glacier part written after
// step 2 (binary double grids, write code 1) and the state section of the
// runoff storages make a second model that computes step 3 as the first
// one does.
TEST_F(DynamicGlacier, RestartFromTheWrittenGlacierStateGivesTheSameNextStep)
{
    RowGrid& fraction = Put(gridname::kGlacierizedCells, 1.0);
    RowGrid& codes = Put("GlacierCodes", 1.0);
    fraction.cells[1][2] = 0.5;
    fraction.cells[1][3] = 0.0;
    codes.cells[1][3] = kNodata;
    elevation.cells[1][1] = 2600.0;
    Put(gridname::kMPIRegions, 0.0);  // the grid output's process regions
    settings.writeDoubleGrids = true;
    // Every state grid written after every step under a name of its own.
    const auto control = [&](int readgrid, int stateSwitch) {
        std::string snowText = SnowSection("60");
        for (const char* name : {"snowdays.asc", "snowage.asc", "solid.asc", "liquid.asc", "total.asc"}) {
            const std::string from = std::string(name) + "\n0\n";
            snowText.replace(snowText.find(from), from.size(), std::string(name) + "\n1\n");
        }
        snowText.replace(snowText.find("0 readgrid"), 10, std::to_string(readgrid) + " readgrid");
        std::string rows = DynamicRows("3 2000 1.8");
        rows.replace(rows.find("0 read grid parameter"), 21, std::to_string(stateSwitch) + " read grid parameter");
        for (const char* name : {"firnstack.asc", "mb.asc", "oldmb.asc"}) {
            const std::string from = std::string(name) + "\n0\n";
            rows.replace(rows.find(from), from.size(), std::string(name) + "\n1\n");
        }
        for (const char* name : {"solid", "liquid", "total"}) {
            const std::string from = std::string(name) + ".asc\n0\n";
            const size_t at = rows.find(from);
            rows.replace(at, from.size(), std::string(name) + "glac.asc\n1\n");
        }
        return snowText + Method11IceFirn(rows);
    };
    const auto weather = [&](double T, double P) {
        for (auto& row : temperature.cells) std::fill(row.begin(), row.end(), T);
        for (auto& row : precipitation.cells) std::fill(row.begin(), row.end(), P);
    };
    // The state after a step: snow cover, glacier part, firn, balances.
    const auto state = [&] {
        const DynamicGlaciers& g = snow->GetGlaciers().Dynamic();
        std::vector<double> v;
        for (int c = 1; c <= 3; ++c) {
            for (SnowGrid grid : {SnowGrid::SnowstorageSolid, SnowGrid::SnowstorageLiquid, SnowGrid::SnowStorageTotal,
                                  SnowGrid::SnowAge, SnowGrid::SnowcoverOutflow}) {
                v.push_back(At(grid, c));
            }
            v.push_back(Firn(c));
            v.push_back(Ice(c));
            for (double** grid : {g.Field().massBalance, g.Field().oldMassBalance, g.Snow().solidOnGlacier,
                                  g.Snow().liquidOnGlacier, g.Snow().totalOnGlacier, g.Part().snowMelt,
                                  g.Field().firnTotal}) {
                v.push_back(grid[1][c]);
            }
            for (int k = 0; k <= g.Field().firnLevels; ++k) v.push_back(g.Field().firn[1][c][k]);
        }
        return v;
    };

    Build(control(0, 0));
    snow->ReadStorageContent(std::string("state.txt"), 0);
    weather(-3.0, 6.0);
    Step(1);
    weather(3.0, 0.0);
    Step(2);
    ASSERT_GT(glacierWater[1], 0.0);
    snow->WriteStorageContent(false);
    for (const char* name : {"snowdays.asc", "snowage.asc", "solid.asc", "liquid.asc", "total.asc", "firnstack.asc",
                             "mb.asc", "oldmb.asc", "solidglac.asc", "liquidglac.asc", "totalglac.asc", "state.txt"}) {
        std::filesystem::copy_file(Out(name), model.dir.file("init") + "/" + name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    weather(4.0, 1.0);
    Step(3);
    const std::vector<double> continued = state();
    const double runoff = glacierWater[1];
    ASSERT_GT(snow->GetGlaciers().Dynamic().Field().firnTotal[1][1], 0.0);

    Build(control(1, 1));
    snow->ReadStorageContent(std::string("state.txt"), 1);
    ASSERT_EQ(snow->GetGlaciers().Dynamic().Field().firnLevels, 3);
    Step(3);
    const std::vector<double> restarted = state();
    ASSERT_EQ(restarted.size(), continued.size());
    for (size_t k = 0; k < continued.size(); ++k) EXPECT_DOUBLE_EQ(restarted[k], continued[k]) << k;
    // The storages pass through the state section with six decimals.
    EXPECT_NEAR(glacierWater[1], runoff, 1e-6);
}

// Glacier method 11: the snow of the glacier part melts by DDFsnow from its
// total of the previous step, and its water above CWH leaves as
// "SnowMelt_onGlacier"; while it lies, neither ice nor firn melts.
TEST_F(DynamicGlacier, Method11SnowOfTheGlacierPartMeltsByDDFsnow)
{
    Put(gridname::kGlacierizedCells, 1.0);
    Put("GlacierCodes", 1.0);
    std::string control = SnowSection("60") + Method11IceFirn();
    control.replace(control.find("0 CWH"), 5, "0.1 CWH");
    Build(control);
    const DynamicGlaciers& g = snow->GetGlaciers().Dynamic();
    for (int c = 1; c <= 2; ++c) g.Snow().solidOnGlacier[1][c] = 10.0;
    g.Snow().liquidOnGlacier[1][1] = 1.5;
    g.Snow().totalOnGlacier[1][1] = 11.5;
    // Cell 2 had no snow on its glacier part at the end of the last step.
    g.Snow().totalOnGlacier[1][2] = 0.0;

    Step(1);
    // 3.6 * 4 / 24 = 0.6 melts; 2.1 liquid against a capacity of 0.94.
    EXPECT_NEAR(g.Snow().solidOnGlacier[1][1], 9.4, 1e-12);
    EXPECT_NEAR(g.Snow().liquidOnGlacier[1][1], 0.94, 1e-12);
    EXPECT_NEAR(g.Snow().totalOnGlacier[1][1], 10.34, 1e-12);
    EXPECT_NEAR(g.Part().snowMelt[1][1], 1.16, 1e-12);
    EXPECT_NEAR(g.Field().massBalance[1][1], -1.16, 1e-12);
    EXPECT_EQ(g.Snow().solidOnGlacier[1][2], 10.0);
    EXPECT_EQ(g.Part().snowMelt[1][2], 0.0);
    for (int c = 1; c <= 2; ++c) {
        EXPECT_EQ(Ice(c), 0.0) << c;
        EXPECT_EQ(Firn(c), 0.0) << c;
    }
}

}  // namespace
}  // namespace glacier_dynamic_step_test
