// Static glaciers through the snow model object on one row of three cells
// of 100 m: cell 1 ice, cell 2 firn, cell 3 without glacier, all in
// subbasin 1, hourly steps at 4 degC without precipitation (snow method 1,
// T0 0, CWH 0; DDFice 6, DDFfirn 4.8, DDFsnow 3.6, kice_els 24,
// kfirn_els 12, ksnow_els 6). Glacier cells, the glacier statistics and
// runoff, "[ice_firn]" refusals and the grouped per-subbasin table, and the
// snow section of the state file.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/parallel.h"
#include "snow/snowmod.h"
#include "tables/soil_table.h"
#include "tests/snow/snow_run_support.h"
#include "tests/snow/snow_section.h"
#include "tests/support/small_model.h"
#include "tests/support/test_support.h"

namespace glacier_test {

using testsupport::CodeOf;
using testsupport::DiagLine;

namespace {

using snowruns::Means;

constexpr double kNodata = -9999.0;

// One row of three cells (row 1, columns 1..3).
struct RowGrid {
    std::vector<std::vector<double>> cells;
    std::vector<double*> rows;
    explicit RowGrid(double value = 0.0) : cells(2, std::vector<double>(4, value))
    {
        for (auto& row : cells) rows.push_back(row.data());
    }
    RowGrid(double a, double b, double c) : RowGrid(0.0)
    {
        cells[1][1] = a;
        cells[1][2] = b;
        cells[1][3] = c;
    }
    double** data() { return rows.data(); }
};

// "[snow_model]" of the glacier tests: snow method 1, T0 0, CWH 0, no
// statistics files.
snowtests::SnowSection GlacierSnow(const std::string& step)
{
    snowtests::SnowSection s;
    s.step = step;
    s.CWH = "0";
    s.c0 = "2";
    s.c1 = "0.5";
    s.statisticsCode = "0";
    return s;
}

std::string SnowSection(const std::string& step) { return GlacierSnow(step).Text(); }

// The rows of "[ice_firn]" that dynamic glaciers read after the static ones.
std::string DynamicRows(const std::string& g12 = "3 3200 1.8", const std::string& g40 = "1000 0.25\n")
{
    return "qsnowonglac.txt 0\n0 read grid parameter\n" + g12 +
           "\n30 9\n28.5 1.36 1 0\nfirnstack.asc\n0\nfirnstat.txt 0\nmb.asc\n0\noldmb.asc\n0\nmbstat1.txt 0\n"
           "mbstat2.txt 0\n1 debris scaling\nsnowglac.txt 0\nsolid.asc\n0\nliquid.asc\n0\ntotal.asc\n0\nmelt.asc\n0\n"
           "surf.asc\n0\nstemp.asc\n0\nevap.asc\n0\n" + g40;
}

// The values of "[ice_firn]" with single values.
struct IceFirn {
    std::string method = "1";
    std::string DDFice = "6";
    std::string DDFfirn = "4.8";
    std::string MF = "2.4";
    std::string Aice = "0.0003";
    std::string qglac = "qglac.txt 2001";

    std::string Text() const
    {
        return "[ice_firn]\n" + method + " Glacier-Method\n" + DDFice + " DDFice\n" + DDFfirn +
               " DDFfirn\n3.6 DDFsnow\n" + MF + " MF\n" + Aice + " Aice_min\n" + Aice +
               " Aice_max\n0.0002 Asnow_min\n0.0002 Asnow_max\n24 kice_els\n12 kfirn_els\n6 ksnow_els\n"
               "0 Qice\n0 Qfirn\n0 Qsnow\nfirn.asc\n0\nqfirn.txt 2001\nice.asc\n0\nqice.txt 2001\n" +
               qglac + "\n";
    }
};

// R after one hourly step of the static-glacier run (g = 2/3, empty storages).
double FirstStepRunoff()
{
    const double g = 2.0 / 3.0;
    return ((1.0 - std::exp(-1.0 / 24.0)) * (1.0 / 3.0) / g + (1.0 - std::exp(-1.0 / 12.0)) * (0.8 / 3.0) / g) * g;
}

class Glacier : public ::testing::Test {
protected:
    Glacier() : model(testsupport::SmallGrid{3, 1, 0.0, 0.0, 100.0, kNodata})
    {
        model.UseZoneRanking({0, 1}, {{}, {0, 0, 1, 1, 0}});
        model.UseStatisticsRegistry();
        settings.outputDirectory = model.dir.file("out") + "/";
        settings.initialStateDirectory = model.dir.file("init") + "/";
        std::filesystem::create_directories(model.dir.file("out"));
        std::filesystem::create_directories(model.dir.file("init"));
        model.WorkInFolder();
        extra.reserve(20);
        Put(gridname::kZoneGrid, zone);
        Put(gridname::kElevationModel, elevation);
        Put(gridname::kSubmodelZoneGrid, subbasins);
        Put(gridname::kAlbedo, albedo);
        Put("landuse1", landuse);
        Put("precipitation", precipitation);
        Put("temperature", temperature);
        Put(gridname::kIceFirn, iceFirn);
        qgRows[0] = qgWater.data();
    }
    // Into the first free entry: the zone grid first, the elevation second.
    void Put(const std::string& name, RowGrid& grid)
    {
        GridEntry& e = model.table[model.table.FirstFreeByGridName()];
        e.fileName = name;
        e.gridName = name;
        e.data = grid.data();
        e.firstRow = 1;
        e.lastRow = 1;
    }
    RowGrid& Put(const std::string& name, double value)
    {
        RowGrid& g = extra.emplace_back(value);
        Put(name, g);
        return g;
    }
    // Three snow layers of 100 kg/m3 and at most 0.2 m above the soil
    // columns, in the table as the soil model registers them; the snow model
    // binds them with BindLayeredSnowStack(true, types.data(), -1.0).
    struct SnowLayers {
        static constexpr int N = 3;
        struct RowStack {
            std::vector<double> values;
            std::vector<double*> cells;
            std::vector<double**> rows;
            explicit RowStack(double value) : values(2 * 4 * (N + 1), value), cells(2 * 4), rows(2)
            {
                for (size_t i = 0; i < cells.size(); ++i) cells[i] = values.data() + i * (N + 1);
                for (size_t r = 0; r < rows.size(); ++r) rows[r] = cells.data() + r * 4;
            }
        };
        RowStack solid{0.0}, liquid{0.0}, thickness{kNodata}, density{kNodata};
        RowGrid upper{N + 1.0};
        std::vector<SoilTableEntry> types = std::vector<SoilTableEntry>(2);
    };
    void PutSnowLayers(SnowLayers& s)
    {
        const auto putStack = [&](const char* name, SnowLayers::RowStack& stack) {
            Put(name, 0.0);
            GridEntry& e = model.table[model.table.FindByGridName(name)];
            e.stack = stack.rows.data();
            e.levelCount = SnowLayers::N;
        };
        putStack(gridname::kSnowWaterEquivalentSolid, s.solid);
        putStack(gridname::kSnowWaterEquivalentLiquid, s.liquid);
        Put(gridname::kUpperIndexSnow, s.upper);
        putStack(gridname::kSnowLayerThickness, s.thickness);
        putStack(gridname::kSnowDensity, s.density);
        s.types[0].code = 1;
        s.types[1].layers = SnowLayers::N;
        s.types[1].DryDensity.assign(SnowLayers::N + 1, 100.0);
        s.types[1].thickness.assign(SnowLayers::N + 1, 0.2);
    }
    // A model built before is released first, so that its grids leave the
    // grid table.
    int TryBuild(const std::string& control)
    {
        if (snow) snow->DeleteModule();
        snow.reset();
        model.WriteControlFile(control);
        return CodeOf([&] { snow = std::make_unique<schneemodellklasse>(settings, "snow_model"); });
    }
    void Build(const std::string& control)
    {
        ASSERT_EQ(TryBuild(control), -1) << model.console.str();
        snow->BindMeteoInputs(false);
        snow->SetQg(qgRows);
    }
    void Step(int hour, int day = 1)
    {
        const ModelDate date{2001, 7, day, hour, 0};
        snow->RunTimeStep(date);
        snow->FinishTimeStep(date);
    }
    double At(SnowGrid g, int column) { return snow->Grid(g)[1][column]; }
    std::string Out(const std::string& name) const { return model.dir.file("out") + "/" + name; }

    testsupport::SmallModel model;
    ModelSettings& settings = model.settings;
    RowGrid zone{1.0}, elevation{2500.0}, subbasins{1.0}, albedo{0.2}, landuse{1.0};
    RowGrid precipitation{0.0}, temperature{4.0}, iceFirn{1.0, 2.0, 0.0};
    std::vector<RowGrid> extra;
    std::vector<double> qgWater = std::vector<double>(2, -1.0);
    double* qgRows[1] = {nullptr};
    std::unique_ptr<schneemodellklasse> snow;
};


TEST_F(Glacier, IceAndFirnMeltWithStatisticsAndRunoff)
{
    Build(SnowSection("60") + IceFirn{}.Text());
    Step(1);
    EXPECT_NEAR(At(SnowGrid::MeltFromIce, 1), 1.0, 1e-12);
    EXPECT_EQ(At(SnowGrid::MeltFromFirn, 1), 0.0);
    EXPECT_NEAR(At(SnowGrid::MeltFromFirn, 2), 0.8, 1e-12);
    EXPECT_EQ(At(SnowGrid::MeltFromIce, 2), 0.0);
    EXPECT_EQ(At(SnowGrid::MeltFromIce, 3), 0.0);
    EXPECT_EQ(At(SnowGrid::MeltFromFirn, 3), 0.0);
    const double R1 = FirstStepRunoff();
    EXPECT_NEAR(R1, 0.03493, 5e-6);
    EXPECT_NEAR(qgWater[1], R1, 1e-12);
    Step(2);
    EXPECT_NEAR(qgWater[1], 0.06759, 5e-6);
    EXPECT_EQ(qgWater[0], -1.0);  // index 0 belongs to no subbasin

    snow->CloseStatistics();
    EXPECT_NEAR(Means(Out("qice.txt"))[0], 0.33333, 1e-9);
    EXPECT_NEAR(Means(Out("qfirn.txt"))[0], 0.26667, 1e-9);
    EXPECT_EQ(Means(Out("qglac_qsgl_.txt"))[0], 0.0);
    const std::vector<double> total = Means(Out("qglac.txt"));
    ASSERT_EQ(total.size(), 2u);
    EXPECT_NEAR(total[0], 0.03493, 1e-9);
    EXPECT_NEAR(total[1], 0.06759, 1e-9);
    EXPECT_EQ(testsupport::ReadLines(Out("qglac.txt"))[1], "glacier_melt_total(firn+ice)___submodel:snow_model");
    EXPECT_EQ(testsupport::ReadLines(Out("qglac_qsgl_.txt"))[1], "snow_melt_from_ice_areas___submodel:snow_model");
}

TEST_F(Glacier, SnowOnAGlacierCellMeltsBeforeTheIce)
{
    Build(SnowSection("60") + IceFirn{}.Text());
    double** solid = snow->Grid(SnowGrid::SnowstorageSolid);
    solid[1][1] = 1.0;
    snow->Grid(SnowGrid::SnowStorageTotal)[1][1] = 1.0;
    Step(1);
    EXPECT_NEAR(At(SnowGrid::MeltFromSnowcover, 1), 0.6, 1e-12);
    EXPECT_NEAR(At(SnowGrid::SnowstorageSolid, 1), 0.4, 1e-12);
    EXPECT_EQ(At(SnowGrid::MeltFromIce, 1), 0.0);
    Step(2);
    EXPECT_NEAR(At(SnowGrid::MeltFromSnowcover, 1), 0.4, 1e-12);
    EXPECT_EQ(At(SnowGrid::SnowstorageSolid, 1), 0.0);
    EXPECT_NEAR(At(SnowGrid::MeltFromIce, 1), 1.0, 1e-12);
}

TEST_F(Glacier, FreshSnowOnABareGlacierCellDoesNotMelt)
{
    // All precipitation falls as snow at 4 degC with T0R 5 (transzone 1).
    std::string control = SnowSection("60") + IceFirn{}.Text();
    control.replace(control.find("0 T0R"), 5, "5 T0R");
    precipitation.cells[1][1] = 2.0;
    Build(control);
    Step(1);
    EXPECT_NEAR(At(SnowGrid::SnowFraction, 1), 2.0, 1e-12);
    EXPECT_NEAR(At(SnowGrid::SnowstorageSolid, 1), 2.0, 1e-12);
    EXPECT_EQ(At(SnowGrid::MeltFromSnowcover, 1), 0.0);
    EXPECT_EQ(At(SnowGrid::MeltFromIce, 1), 0.0);
    // The next step melts from the storage of the end of this one.
    precipitation.cells[1][1] = 0.0;
    Step(2);
    EXPECT_NEAR(At(SnowGrid::MeltFromSnowcover, 1), 0.6, 1e-12);
}

// Snow layers above the soil column (three layers of 100 kg/m3 and at most
// 0.2 m): snowfall on a glacier cell and the melt of that snow reach them.
TEST_F(Glacier, SnowfallAndSnowMeltOfGlacierCellsReachTheSnowLayers)
{
    SnowLayers layers;
    PutSnowLayers(layers);

    for (auto& row : temperature.cells) std::fill(row.begin(), row.end(), -5.0);
    precipitation.cells[1][1] = 2.0;
    Build(SnowSection("60") + IceFirn{}.Text());
    snow->BindLayeredSnowStack(true, layers.types.data(), -1.0);
    ASSERT_TRUE(snow->IsLayeredSnowActive());
    Step(1);
    EXPECT_NEAR(layers.solid.rows[1][1][0], 2.0, 1e-12);

    for (auto& row : temperature.cells) std::fill(row.begin(), row.end(), 4.0);
    precipitation.cells[1][1] = 0.0;
    Step(2);
    EXPECT_NEAR(At(SnowGrid::MeltFromSnowcover, 1), 0.6, 1e-12);
    EXPECT_NEAR(layers.solid.rows[1][1][0], 1.4, 1e-12);
    EXPECT_NEAR(layers.liquid.rows[1][1][0], 0.6, 1e-12);
    EXPECT_EQ(At(SnowGrid::MeltFromIce, 1), 0.0);
}

TEST_F(Glacier, HydrologicResponseUnitsCopyTheMeltOfTheirMaster)
{
    // One unit whose master is the ice cell.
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
    Build(SnowSection("60") + IceFirn{}.Text());
    Step(1);
    for (int column = 1; column <= 3; ++column) {
        EXPECT_NEAR(At(SnowGrid::MeltFromIce, column), 1.0, 1e-12) << column;
        EXPECT_EQ(At(SnowGrid::MeltFromFirn, column), 0.0) << column;
    }
    snow->DeleteModule();
    snow.reset();
    settings.hruList = nullptr;
}

TEST_F(Glacier, RadiationMethodWithDebris)
{
    Put(inputname::kGlobalRadiation, 500.0);
    Put("debris_on_glaciers", 0.5);
    IceFirn values;
    values.method = "2";
    Build(SnowSection("60") + values.Text());
    Step(1, 20);
    // (2.4/24 + 0.0003 * 500) * 0.5 * 1 * 4
    EXPECT_NEAR(At(SnowGrid::MeltFromIce, 1), 0.5, 1e-12);
    // Firn: (2.4/24 + a_snow * 500) * 4 with a_snow = 0.0002 all year.
    EXPECT_NEAR(At(SnowGrid::MeltFromFirn, 2), (0.1 + 0.1) * 4.0, 1e-12);
}

TEST_F(Glacier, SeasonalCoefficientsTakeTheDayNumberOfTheRadiationMeltFactor)
{
    IceFirn values;
    values.method = "2";
    values.Aice = "0.0005";
    std::string text = values.Text();
    text.replace(text.find("0.0002 Asnow_min\n0.0002 Asnow_max"), 33, "0.0001 Asnow_min\n0.0003 Asnow_max");
    // The second Aice stays 0.0005 too: a constant coefficient for ice.
    Put(inputname::kGlobalRadiation, 100.0);
    Build(SnowSection("60") + text);
    // 10 March: N = 10 + 31 * 2 = 72 (the length of March times the months
    // before it), as for the radiation melt factor.
    const double sine = std::sin((72.0 - 80.0) * 0.017214206);
    EXPECT_NEAR(snow->SeasonalSnowRadiationCoeff(1, 10, 3), 0.0002 + 0.0001 * sine, 1e-15);
    EXPECT_NEAR(snow->SeasonalIceRadiationCoeff(1, 10, 3), 0.0005, 1e-15);
    // The firn melt of the step uses the snow coefficient of the day.
    const ModelDate date{2001, 3, 10, 12, 0};
    snow->RunTimeStep(date);
    snow->FinishTimeStep(date);
    EXPECT_NEAR(At(SnowGrid::MeltFromFirn, 2), (2.4 / 24.0 + (0.0002 + 0.0001 * sine) * 100.0) * 4.0, 1e-12);
}

TEST_F(Glacier, NegativeMeltIsNotRecorded)
{
    // Degree-day factors below 0 are refused; the radiation method's MF may
    // be negative.
    Put(inputname::kGlobalRadiation, 0.0);
    IceFirn values;
    values.method = "2";
    values.MF = "-2.4";
    Build(SnowSection("60") + values.Text());
    Step(1);
    EXPECT_EQ(At(SnowGrid::MeltFromIce, 1), 0.0);
    EXPECT_EQ(At(SnowGrid::MeltFromFirn, 2), 0.0);
}

TEST_F(Glacier, RefusalsOfTheGlacierSection)
{
    constexpr int kBuilt = -1;  // construction ends without an error
    struct Case {
        const char* name;
        std::string method;
        std::string qglac;
        int code;
        std::string message;  // part of a logged message
        std::string DDFice = "6";
        std::string DDFfirn = "4.8";
    };
    const std::vector<Case> cases = {
        {"method 3", "3", "qglac.txt 2001", err::kGlacierMethod, "Method for glacier melt must be 1(resp 11"},
        {"method 14", "14", "qglac.txt 2001", err::kGlacierMethod, "Method for glacier melt must be 1(resp 11"},
        {"method 102 (method 2 with a table) without radiation", "102", "qglac.txt 2001", err::kGridRequired,
         "Wether global_radiation, Ieff_max or ungueltiger_Name"},
        {"method 12 without radiation", "12", "qglac.txt 2001\n" + DynamicRows(), err::kGridRequired,
         "Wether global_radiation, Ieff_max or ungueltiger_Name"},
        {"method 11 builds", "11", "qglac.txt 2001\n" + DynamicRows(), kBuilt, ""},
        {"method 13 with two numbers for three", "13", "qglac.txt 2001\n" + DynamicRows("3 x"),
         err::kGlacierParameters,
         "\n------------- Fatal Error: -------------\nCould not read the three parameters firn_levels (int),\n"
         "firn_base (double), and deltafirnper100m (double)  \nfor dynamic glacier modelling "},
        {"G12 over three lines", "11", "qglac.txt 2001\n" + DynamicRows("3\n3200\n1.8"), kBuilt, ""},
        {"G40 with one number", "11", "qglac.txt 2001\n" + DynamicRows("3 3200 1.8", "800\n"), kBuilt,
         "Could not read the two optional parameters maxSnowPackToCreateGlacier (double),\nand relSizeNewGlacier "
         "(double) for dynamic glacier modelling that will be used for creating new glaciers\nSetting default values "
         "of 1000 and 0.25"},
        {"no point in the qglac name", "1", "qglac 2001", err::kForeignException, "has no point"},
        {"method 2 without radiation", "2", "qglac.txt 2001", err::kGridRequired,
         "Wether global_radiation, Ieff_max or ungueltiger_Name"},
        {"DDFice below 0", "1", "qglac.txt 2001", err::kControlValue,
         "[ice_firn]: \"DDFice  for \" must be a finite number not below 0 (read: -6)", "-6"},
        {"DDFfirn no number", "1", "qglac.txt 2001", err::kControlValue,
         "[ice_firn]: \"DDFfirn for \" must be a finite number not below 0 (read: nan)", "6", "nan"},
        {"DDFice 0", "1", "qglac.txt 2001", kBuilt, "", "0"},
    };
    // Dynamic glaciers: one glacier over the whole row.
    Put("GlacierizedCells", 1.0);
    Put("GlacierCodes", 1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IceFirn values;
        values.method = c.method;
        values.qglac = c.qglac;
        values.DDFice = c.DDFice;
        values.DDFfirn = c.DDFfirn;
        std::string text = values.Text();
        if (c.method == "102") {
            // A grouped table for subbasin 1 alone.
            text = "[ice_firn]\n102\n1\n6\n4.8\n3.6\n2.4\n0.0003\n0.0003\n0.0002\n0.0002\n24\n12\n6\n0\n0\n0\n0\n0\n"
                   "firn.asc\n0\nqfirn.txt 0\nice.asc\n0\nqice.txt 0\nqglac.txt 0\n";
        }
        EXPECT_EQ(TryBuild(SnowSection("60") + text), c.code);
        EXPECT_NE(model.console.str().find(c.message), std::string::npos) << model.console.str();
        if (c.code == kBuilt && c.method == "11") {
            const glacier::GlacierParameters& p = snow->GetGlacier().dynamicSettings.parameters;
            EXPECT_EQ(p.relSizeNewGlacier, 0.25);
        }
        model.console.str("");
    }
    EXPECT_EQ(TryBuild(SnowSection("60")), err::kControlValue);
    EXPECT_NE(model.console.str().find("ice_firn"), std::string::npos);
    model.console.str("");

    // With a radiation grid methods 12 and 13 build.
    Put("Ieff_max", 100.0);
    IceFirn dynamic;
    dynamic.qglac = "qglac.txt 2001\n" + DynamicRows();
    for (const char* method : {"12", "13"}) {
        dynamic.method = method;
        EXPECT_EQ(TryBuild(SnowSection("60") + dynamic.Text()), kBuilt) << method << model.console.str();
    }
}

TEST_F(Glacier, RefusalsOfTheDynamicGlacierGrids)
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

TEST(GlacierSection, NotReadWithoutAGlacierGrid)
{
    testsupport::SmallModel model(testsupport::SmallGrid{3, 1, 0.0, 0.0, 100.0, kNodata});
    model.UseZoneRanking({0, 1}, {{}, {0, 0, 1, 1, 0}});
    model.UseStatisticsRegistry();
    model.WorkInFolder();
    std::vector<RowGrid> grids;
    grids.reserve(5);
    for (int k = 0; k < 5; ++k) grids.emplace_back(1.0);
    int next = 1;
    for (const std::string& name : {std::string(gridname::kZoneGrid), std::string(gridname::kElevationModel),
                                    std::string(gridname::kSubmodelZoneGrid), std::string(gridname::kAlbedo),
                                    std::string("landuse1")}) {
        GridEntry& e = model.table[next];
        e.fileName = name;
        e.gridName = name;
        e.data = grids[static_cast<std::size_t>(next - 1)].data();
        e.firstRow = 1;
        e.lastRow = 1;
        ++next;
    }
    model.WriteControlFile(SnowSection("60") + "[ice_firn]\nbroken\n");
    std::unique_ptr<schneemodellklasse> snow;
    EXPECT_EQ(CodeOf([&] { snow = std::make_unique<schneemodellklasse>(model.settings, "snow_model"); }), -1)
        << model.console.str();
    EXPECT_FALSE(snow->GetGlacier().IsOn());
    EXPECT_EQ(snow->Grid(SnowGrid::MeltFromIce), nullptr);

    // Without glaciers nothing is read (no file, no WARNING), and the section
    // is still written at the end: the subbasin count and zeros.
    snow->SetQg(nullptr);
    snow->ReadStorageContent(std::string("state.txt"), 1);
    snow->DeleteModule();
    EXPECT_EQ(testsupport::ReadFile(model.file("state.txt")),
              "[snow_model_v2]\n1 (number of subasins)\n60.000 (timestep in minutes)\n"
              "1\t0(TG code and Qice_slr value)\n1\t0(TG code and Qfirn_slr value)\n"
              "1\t0(TG code and Qsnow_slr value)\n\n");
    EXPECT_EQ(model.console.str().find("WARNING"), std::string::npos);
}

// ------------------------------------------------------------ grouped table

class GroupedTable : public ::testing::Test {
protected:
    GroupedTable() : model(testsupport::SmallGrid{8, 1, 0.0, 0.0, 100.0, kNodata})
    {
        model.UseZoneRanking({0, 1}, {{}, {0, 0, 1, 1, 0}});
        model.UseStatisticsRegistry();
        model.WorkInFolder();
        for (int c = 1; c <= 8; ++c) {
            subbasins[1][c] = c;
            iceFirn[1][c] = 1.0;
        }
        int next = 1;
        const auto put = [&](const std::string& name, std::vector<std::vector<double>>& cells,
                             std::vector<double*>& rows) {
            rows = {cells[0].data(), cells[1].data()};
            GridEntry& e = model.table[next++];
            e.fileName = name;
            e.gridName = name;
            e.data = rows.data();
            e.firstRow = 1;
            e.lastRow = 1;
        };
        put(gridname::kZoneGrid, ones, onesRows);
        put(gridname::kElevationModel, ones, elevationRows);
        put(gridname::kSubmodelZoneGrid, subbasins, subbasinRows);
        put(gridname::kAlbedo, ones, albedoRows);
        put("landuse1", ones, landuseRows);
        put(gridname::kIceFirn, iceFirn, iceFirnRows);
    }
    // The table with the code line and the second number of the DDFfirn row.
    int Build(const std::string& codeLine, const std::string& secondFirn)
    {
        std::string t = SnowSection("60") + "[ice_firn]\n101 Glacier-Method\n" + codeLine + "\n5.0\t6.0\n4.0\t" +
                        secondFirn + "\n3.0\t3.4\n1.4\t1.45\n-0.0001\t-0.0000970\n0.0003\t0.00032\n0.00006\t0.00007\n"
                        "0.00025\t0.00025\n12.0\t13.0\n240.0\t220.0\n24.0\t23.0\n0.01\t0.012\n0.01\t0.012\n"
                        "0.01\t0.012\n3200\t2800\n1.80\t1.9\nfirn.asc\n0\nqfirn.txt 0\nice.asc\n0\nqice.txt 0\n"
                        "qglac.txt 0\n";
        if (snow) snow->DeleteModule();
        snow.reset();
        model.WriteControlFile(t);
        return CodeOf([&] { snow = std::make_unique<schneemodellklasse>(model.settings, "snow_model"); });
    }

    testsupport::SmallModel model;
    std::vector<std::vector<double>> ones = std::vector<std::vector<double>>(2, std::vector<double>(9, 1.0));
    std::vector<std::vector<double>> subbasins = std::vector<std::vector<double>>(2, std::vector<double>(9, 0.0));
    std::vector<std::vector<double>> iceFirn = std::vector<std::vector<double>>(2, std::vector<double>(9, 0.0));
    std::vector<double*> onesRows, elevationRows, subbasinRows, albedoRows, landuseRows, iceFirnRows;
    std::unique_ptr<schneemodellklasse> snow;
};

TEST_F(GroupedTable, FirstColumnServesCodesUpToTheSecond)
{
    ASSERT_EQ(Build("3 8", "4.5"), -1) << model.console.str();
    const GlacierSubbasinParameters& p = snow->GetGlacier().subbasin;
    for (int i = 1; i <= 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p.DDFice[static_cast<std::size_t>(i)], 5.0);
        EXPECT_EQ(p.DDFfirn[static_cast<std::size_t>(i)], 4.0);
        EXPECT_EQ(p.deltafirnper100m[static_cast<std::size_t>(i)], 1.80);
        EXPECT_EQ(snow->GlacierStorages(i).snow, 0.01);
    }
    EXPECT_EQ(p.DDFice[8], 6.0);
    EXPECT_EQ(p.DDFfirn[8], 4.5);
    EXPECT_EQ(p.kice_els[8], 13.0);
    EXPECT_EQ(p.firn_base[8], 2800.0);
    EXPECT_EQ(snow->GlacierStorages(8).ice, 0.012);
}

TEST_F(GroupedTable, UnknownCodeAndUnreadableValue)
{
    const std::string help =
        "\npossible error by using the same parameters\nfor groups of subbasins:\nat least the first AND the last "
        "subbasin code have\nto be specified with all their parameters like this:\n(if the smallest code is 1 and "
        "the largest code is 8)\n1\t8\n5.0\t6.0\n4.0\t4.5\n3.0\t3.4\n1.4\t1.45\n-0.0001\t-0.0000970\n"
        "0.0003\t0.00032\n0.00006\t0.00007\n0.00025\t0.00025\n12.0\t13.0\n240.0\t220.0\n24.0\t23.0\n"
        "0.01\t0.012\n0.01\t0.012\n0.01\t0.012\n3200\t2800\n1.80\t1.9\nThen, to all subcatchments with "
        "zone-codes ranging from 1 to 7 the \nparameters of subbasin 1 will be assigned!";
    const std::string head = "\n-----------------error------------\n";
    EXPECT_EQ(Build("3 9", "4.5"), 10);
    const std::string noCode = head + "error! there is no code 9 (from " + model.settings.controlFileName +
                               ") for a subbasin in snow_model" + help;
    EXPECT_NE(model.console.str().find(noCode), std::string::npos) << model.console.str();
    EXPECT_EQ(Build("3 8", "x"), 10);
    const std::string unreadable = head + "error reading DDFfirn[8] for snow_model" + help;
    EXPECT_NE(model.console.str().find(unreadable), std::string::npos) << model.console.str();
    EXPECT_EQ(Build("x", "4.5"), 10);
    EXPECT_TRUE(model.Logged(DiagLine(0, noCode)));
    EXPECT_TRUE(model.Logged(DiagLine(0, unreadable)));
    EXPECT_TRUE(model.Logged(DiagLine(0, head + "error reading code[0] for snow_model" + help)));
}

TEST_F(GroupedTable, DegreeDayFactorsBelow0OrNoNumberAreRefused)
{
    const std::string head = "\n-----------------error------------\n[ice_firn]: DDFfirn[8] for snow_model must be a "
                             "finite number not below 0 (read: ";
    for (const char* value : {"-4.5", "nan", "inf"}) {
        SCOPED_TRACE(value);
        model.console.str("");
        EXPECT_EQ(Build("3 8", value), err::kGlacierSubbasinTable);
        EXPECT_NE(model.console.str().find(head + value + ")"), std::string::npos) << model.console.str();
    }
    EXPECT_EQ(Build("3 8", "0"), -1) << model.console.str();
}

// ------------------------------------------------------------ state section

class SnowState : public Glacier {
protected:
    std::string InitFile(const std::string& name) const { return model.dir.file("init") + "/" + name; }
    void Read(const std::string& content, int mode = 1)
    {
        testsupport::WriteFile(InitFile("state.txt"), content);
        snow->ReadStorageContent(std::string("state.txt"), mode);
    }
    int TryRead(const std::string& content)
    {
        return CodeOf([&] { Read(content); });
    }
};

TEST_F(SnowState, WrittenHourlyAndReadDaily)
{
    Build(SnowSection("60") + IceFirn{}.Text());
    snow->ReadStorageContent(std::string("state.txt"), 0);
    // The storages keep every digit of a double (a continued run equals an
    // unbroken one).
    snow->SetGlacierStorages(1, {1.0, 2.0, 3.0 + 1.0 / 3.0});
    snow->WriteStorageContent(false);
    const std::string written = testsupport::ReadFile(Out("state.txt"));
    EXPECT_EQ(written,
              "[snow_model_v2]\n1 (number of subasins)\n60.000 (timestep in minutes)\n"
              "1\t1(TG code and Qice_slr value)\n1\t2(TG code and Qfirn_slr value)\n"
              "1\t3.3333333333333335(TG code and Qsnow_slr value)\n\n");
    snow->DeleteModule();
    snow.reset();
    Put(gridname::kTemperatureNight, 4.0);
    Build(SnowSection("1440") + IceFirn{}.Text());
    Read(written);
    EXPECT_NEAR(snow->GlacierStorages(1).ice, 24.0, 1e-12);
    EXPECT_NEAR(snow->GlacierStorages(1).firn, 48.0, 1e-12);
    EXPECT_NEAR(snow->GlacierStorages(1).snow, (3.0 + 1.0 / 3.0) * 24.0, 1e-12);

    // One daily step: ice 24, firn 19.2 mm in one of three cells each, g 2/3.
    Step(0);
    const double g = 2.0 / 3.0;
    const double ice = 24.0 * std::exp(-1.0) + (1.0 - std::exp(-1.0)) * 8.0 / g;
    const double firn = 48.0 * std::exp(-2.0) + (1.0 - std::exp(-2.0)) * 6.4 / g;
    const double snowStorage = (3.0 + 1.0 / 3.0) * 24.0 * std::exp(-4.0);
    EXPECT_NEAR(qgWater[1], (ice + firn + snowStorage) * g, 1e-9);
}

TEST_F(SnowState, OldHeaderMissingFileAndReadModes)
{
    Build(SnowSection("60") + IceFirn{}.Text());
    Read("[routing_model_v2]\n5\n[snow_model]\n1 (number of subasins)\n1\t5.5(TG code and Qice_slr value)\n"
         "1\t6.5(TG code and Qfirn_slr value)\n1\t7.5(TG code and Qsnow_slr value)\n\n");
    const std::string path = InitFile("state.txt");
    EXPECT_TRUE(model.Logged(DiagLine(
        4, "INFORMATION: couldn't find section [snow_model_v2], looking now for [snow_model] in " + path)));
    EXPECT_EQ(snow->GlacierStorages(1).ice, 5.5);
    EXPECT_EQ(snow->GlacierStorages(1).firn, 6.5);
    EXPECT_EQ(snow->GlacierStorages(1).snow, 7.5);
}

TEST_F(SnowState, MissingFileIsAColdStart)
{
    IceFirn values;
    std::string text = values.Text();
    text.replace(text.find("0 Qice"), 6, "9 Qice");
    Build(SnowSection("60") + text);
    snow->ReadStorageContent(std::string("nothing.txt"), 1);
    EXPECT_EQ(snow->GlacierStorages(1).ice, 9.0);
    EXPECT_TRUE(model.Logged(DiagLine(
        2, "in snow/glacier model: error opening storage content file " + InitFile("nothing.txt"))));
    EXPECT_TRUE(model.Logged(DiagLine(2, "glacier model will be run with cold start initialization values")));
}

TEST_F(SnowState, ReadModeZeroReadsNothingAndStillWrites)
{
    Build(SnowSection("60") + IceFirn{}.Text());
    Read("[snow_model_v2]\n1\n60\n1\t5\n1\t6\n1\t7\n", 0);
    EXPECT_EQ(snow->GlacierStorages(1).ice, 0.0);
    snow->DeleteModule();
    EXPECT_EQ(testsupport::ReadLines(Out("state.txt"))[0], "[snow_model_v2]");
}

TEST_F(SnowState, ReadModesTwoAndFourNeitherReadNorWrite)
{
    Build(SnowSection("60") + IceFirn{}.Text());
    Read("[snow_model_v2]\n1\n60\n1\t5\n1\t6\n1\t7\n", 4);
    EXPECT_EQ(snow->GlacierStorages(1).ice, 0.0);
    EXPECT_FALSE(snow->GetStateFileName().has_value());
    snow->DeleteModule();
    EXPECT_FALSE(std::filesystem::exists(Out("state.txt")));
}

TEST_F(SnowState, RefusedContents)
{
    Build(SnowSection("60") + IceFirn{}.Text());
    const std::string path = InitFile("state.txt");
    struct Case {
        const char* name;
        std::string content;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"2 subbasins", "[snow_model_v2]\n2 (number of subasins)\n60\n",
         "(snow model) error in storage file content reading number of subbasins:\nvalue in actual control is:   "
         "1\nbut value in storage file is: 2\nOrvan throws..."},
        {"neither header", "[unsatzon_model_v2]\n1\n",
         "error locking for the section [snow_model_v2] or [snow_model] in " + path},
        {"header on the last line only", "[snow_model_v2]",
         "error locking for the section [snow_model_v2] or [snow_model] in " + path},
        {"abc for a value", "[snow_model_v2]\n1\n60\n1\t1\n1\tabc\n1\t3\n",
         "(snow model) error in storage file content reading Qfirn_slr of subbasin 1: no value could be read\n"
         "Orvan throws..."},
        {"stored step 0", "[snow_model_v2]\n1\n0.000 (timestep in minutes)\n1\t1\n1\t2\n1\t3\n",
         "(snow model) error in storage file content reading timestep in minutes:\nvalue in actual control is:   "
         "60\nbut value in storage file is: 0\nOrvan throws..."},
        {"index out of order", "[snow_model_v2]\n1\n60\n2\t1\n",
         "(snow model) error in storage file content reading subbasin code:\nvalue in actual control is:   1\nbut "
         "value in storage file is: 2\nOrvan throws..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TryRead(c.content), err::kSnowStateContent);
        EXPECT_NE(model.console.str().find(c.message), std::string::npos) << model.console.str();
        model.console.str("");
        // A refused file leaves the storages as they were.
        EXPECT_EQ(snow->GlacierStorages(1).ice, 0.0);
    }
}

TEST_F(SnowState, CheckStorageValueComparesRelatively)
{
    Build(SnowSection("60") + IceFirn{}.Text());
    const auto check = [&](const char* stored, double control) {
        testsupport::WriteFile(model.dir.file("value.txt"), stored);
        std::FILE* file = std::fopen(model.dir.file("value.txt").c_str(), "r");
        const int code = CodeOf([&] { snow->CheckStorageValue(file, control, "x"); });
        std::fclose(file);
        return code;
    };
    EXPECT_EQ(check("100.0005", 100.0), -1);
    EXPECT_EQ(check("100.01", 100.0), err::kSnowStateContent);
    EXPECT_EQ(check("0", 0.0), -1);
    EXPECT_EQ(check("0", 1e-9), err::kSnowStateContent);
}

// ------------------------------------------------------------ threads

namespace {

// 30 x 30 cells in three subbasins (by columns), glacier method 2 with
// ice, firn, a glacierized fraction and open cells mixed, some snow at the
// start, 12 hourly steps of varying temperature and radiation.
struct GlacierThreadsRun {
    static constexpr int kSide = 30;
    struct Grid {
        std::vector<std::vector<double>> cells;
        std::vector<double*> rows;
        explicit Grid(double value) : cells(kSide + 1, std::vector<double>(kSide + 1, value))
        {
            for (auto& row : cells) rows.push_back(row.data());
        }
    };
    testsupport::SmallModel model{testsupport::SmallGrid{kSide, kSide, 0.0, 0.0, 100.0, kNodata}};
    std::vector<std::unique_ptr<Grid>> grids;
    std::unique_ptr<schneemodellklasse> snow;
    std::vector<double> qg = std::vector<double>(4, 0.0);
    std::vector<std::vector<double>> results;
    std::string statistics;

    Grid& Put(const std::string& name, double value)
    {
        grids.push_back(std::make_unique<Grid>(value));
        GridEntry& e = model.table[static_cast<int>(grids.size())];
        e.fileName = name;
        e.gridName = name;
        e.data = grids.back()->rows.data();
        e.firstRow = 1;
        e.lastRow = kSide;
        return *grids.back();
    }

    // glacierMethod "2" (static glaciers) or "13" (dynamic glaciers on the
    // same cells, one glacier per subbasin, firn from 2000 m).
    GlacierThreadsRun(int threads, bool dynamic, const std::string& glacierMethod = "2")
    {
        model.UseZoneRanking({0, 1}, {{}, {0, 0, 1, 1, 0}});
        model.UseStatisticsRegistry();
        model.settings.outputDirectory = model.dir.file("out") + "/";
        std::filesystem::create_directories(model.dir.file("out"));
        model.WorkInFolder();
        Put(gridname::kZoneGrid, 1.0);
        Put(gridname::kElevationModel, 2500.0);
        Grid& subbasins = Put(gridname::kSubmodelZoneGrid, 1.0);
        Put(gridname::kAlbedo, 0.2);
        Put("landuse1", 1.0);
        Grid& precipitation = Put("precipitation", 0.0);
        Grid& temperature = Put("temperature", 0.0);
        Grid& iceFirn = Put(gridname::kIceFirn, 0.0);
        Grid& radiation = Put(inputname::kGlobalRadiation, 0.0);
        const double kinds[4] = {0.0, 1.0, 2.0, 0.5};
        for (int r = 1; r <= kSide; ++r) {
            for (int c = 1; c <= kSide; ++c) {
                subbasins.rows[r][c] = 1.0 + (c - 1) / 10;
                iceFirn.rows[r][c] = kinds[(r + 2 * c) % 4];
            }
        }
        IceFirn values;
        values.method = glacierMethod;
        const bool dynamicGlaciers = glacierMethod == "13";
        if (dynamicGlaciers) {
            Grid& fraction = Put(gridname::kGlacierizedCells, 0.0);
            Grid& codes = Put("GlacierCodes", kNodata);
            for (int r = 1; r <= kSide; ++r) {
                for (int c = 1; c <= kSide; ++c) {
                    fraction.rows[r][c] = std::min(iceFirn.rows[r][c], 1.0);
                    if (fraction.rows[r][c] > 0.0) codes.rows[r][c] = subbasins.rows[r][c];
                }
            }
            values.qglac = "qglac.txt 2001\n" + DynamicRows("3 2000 1.8");
        }
        model.WriteControlFile(SnowSection("60") + values.Text());
        snow = std::make_unique<schneemodellklasse>(model.settings, "snow_model");
        snow->BindMeteoInputs(false);
        double* qgRows[1] = {qg.data()};
        snow->SetQg(qgRows);
        for (int r = 1; r <= kSide; ++r) {
            for (int c = 1; c <= kSide; ++c) {
                const double s = (r * 7 + c * 3) % 5 == 0 ? 1.5 : 0.0;
                snow->Grid(SnowGrid::SnowstorageSolid)[r][c] = s;
                snow->Grid(SnowGrid::SnowStorageTotal)[r][c] = s;
            }
        }
        const int savedThreads = omp_get_max_threads();
        omp_sched_t savedKind;
        int savedChunk = 0;
        omp_get_schedule(&savedKind, &savedChunk);
        omp_set_num_threads(threads);
        const ScopedParallelWorkThreshold everyLoopOnTheTeam(0);  // small grid: still on the team
        omp_set_schedule(dynamic ? omp_sched_dynamic : omp_sched_static, dynamic ? 1 : 0);
        for (int h = 0; h < 12; ++h) {
            for (int r = 1; r <= kSide; ++r) {
                for (int c = 1; c <= kSide; ++c) {
                    temperature.rows[r][c] = -2.0 + 0.7 * h + 0.01 * ((r + c + h) % 50);
                    precipitation.rows[r][c] = h % 4 == 0 ? 0.1 * (c % 5) : 0.0;
                    radiation.rows[r][c] = 50.0 * h + r;
                }
            }
            const ModelDate date{2001, 7, 10, h, 0};
            snow->RunTimeStep(date);
            snow->FinishTimeStep(date);
            results.push_back(qg);
        }
        omp_set_num_threads(savedThreads);
        omp_set_schedule(savedKind, savedChunk);
        snow->CloseStatistics();
        for (const char* name : {"qice.txt", "qfirn.txt", "qglac.txt"}) {
            statistics += testsupport::ReadFile(model.dir.file("out") + "/" + name);
        }
        for (SnowGrid g : {SnowGrid::MeltFromIce, SnowGrid::MeltFromFirn, SnowGrid::SnowstorageSolid,
                           SnowGrid::SnowcoverOutflow}) {
            std::vector<double> cells;
            for (int r = 1; r <= kSide; ++r) cells.insert(cells.end(), snow->Grid(g)[r] + 1, snow->Grid(g)[r] + kSide + 1);
            results.push_back(std::move(cells));
        }
        if (dynamicGlaciers) {
            const SnowGlacier& g = snow->GetGlacier();
            for (double** grid : {g.field.massBalance, g.field.firnTotal, g.glacierSnow.totalOnGlacier,
                                  g.snowMeltOnGlacier}) {
                std::vector<double> cells;
                for (int r = 1; r <= kSide; ++r) cells.insert(cells.end(), grid[r] + 1, grid[r] + kSide + 1);
                results.push_back(std::move(cells));
            }
        }
        snow->DeleteModule();
    }
};

}  // namespace

TEST(GlacierThreads, ResultsDoNotDependOnTheThreadCount)
{
    const GlacierThreadsRun one(1, false);
    const GlacierThreadsRun four(4, false);
    const GlacierThreadsRun dynamic(4, true);
    ASSERT_GT(one.results[11][1], 0.0);  // runoff of subbasin 1 after the last step
    for (const GlacierThreadsRun* other : {&four, &dynamic}) {
        EXPECT_EQ(other->statistics, one.statistics);
        ASSERT_EQ(other->results.size(), one.results.size());
        for (size_t k = 0; k < one.results.size(); ++k) {
            ASSERT_EQ(other->results[k].size(), one.results[k].size());
            EXPECT_EQ(std::memcmp(other->results[k].data(), one.results[k].data(),
                                  one.results[k].size() * sizeof(double)),
                      0)
                << k;
        }
    }
}

TEST(GlacierThreads, DynamicGlaciersOfMethod13DoNotDependOnTheThreadCount)
{
    const GlacierThreadsRun one(1, false, "13");
    const GlacierThreadsRun four(4, true, "13");
    ASSERT_GT(one.results[11][1], 0.0);
    EXPECT_EQ(four.statistics, one.statistics);
    ASSERT_EQ(four.results.size(), one.results.size());
    for (size_t k = 0; k < one.results.size(); ++k) {
        ASSERT_EQ(four.results[k].size(), one.results[k].size());
        EXPECT_EQ(std::memcmp(four.results[k].data(), one.results[k].data(), one.results[k].size() * sizeof(double)),
                  0)
            << k;
    }
}

TEST_F(Glacier, DynamicGlacierCellsDrainTheirFirnAndSumTheirMassBalance)
{
    RowGrid& fraction = Put("GlacierizedCells", 1.0);
    RowGrid& codes = Put("GlacierCodes", 1.0);
    fraction.cells[1][3] = 0.0;
    codes.cells[1][3] = kNodata;
    IceFirn values;
    values.method = "11";
    values.qglac = "qglac.txt 2001\n" + DynamicRows();
    Build(SnowSection("60") + values.Text());
    const SnowGlacier& g = snow->GetGlacier();
    ASSERT_EQ(g.field.firnLevels, 3);
    // Below firn_base: glacier cells start without firn, the open cell nodata.
    EXPECT_EQ(g.field.firnTotal[1][1], 0.0);
    EXPECT_EQ(g.field.firnTotal[1][3], kNodata);
    double* levels = g.field.firn[1][1];
    levels[1] = 0.3;
    levels[2] = 0.2;
    levels[3] = 0.1;
    levels[0] = 0.6;
    g.field.firnTotal[1][1] = 0.6;

    Step(1);
    // Firn melt 4.8 * 4 / 24 = 0.8 empties the three levels; the rest melts ice.
    EXPECT_NEAR(At(SnowGrid::MeltFromFirn, 1), 0.8, 1e-12);
    EXPECT_NEAR(At(SnowGrid::MeltFromIce, 1), 0.2, 1e-12);
    for (int k = 0; k <= 3; ++k) EXPECT_EQ(levels[k], 0.0) << k;
    EXPECT_EQ(g.field.firnTotal[1][1], 0.0);
    // Bare ice: 6 * 4 / 24.
    EXPECT_NEAR(At(SnowGrid::MeltFromIce, 2), 1.0, 1e-12);
    EXPECT_NEAR(g.field.massBalance[1][1], -1.0, 1e-12);
    EXPECT_NEAR(g.field.massBalance[1][2], -1.0, 1e-12);
    EXPECT_EQ(g.field.massBalance[1][3], 0.0);
    EXPECT_EQ(g.field.fractionOld[1][2], 1.0);
}

namespace {

// "[snow_model]" with snow method `method`; methods above 4 read the extra
// block of slide and radiation values (slideMassFrac 0.5).
std::string SnowSectionOfMethod(const std::string& method)
{
    snowtests::SnowSection s = GlacierSnow("60");
    s.method = method;
    s.slideMassFrac = "0.5";
    s.E22 = "1";
    return s.Text();
}

// Glacier method 13 on cells 1 and 2 (fully glacierized, glacier 1).
std::string Method13IceFirn()
{
    IceFirn values;
    values.method = "13";
    values.qglac = "qglac.txt 2001\n" + DynamicRows();
    return values.Text();
}

}  // namespace

// Glacier method 13: the snow method melts the cell's snow cover and then,
// with the step's amounts as they stand in "snow_fraction" and
// "rain_fraction", the snow of the glacier part; ice and firn melt by the
// radiation factors of method 12.
TEST_F(Glacier, Method13MeltsTheGlacierSnowByTheSnowMethod)
{
    RowGrid& fraction = Put(gridname::kGlacierizedCells, 1.0);
    RowGrid& codes = Put("GlacierCodes", 1.0);
    fraction.cells[1][3] = 0.0;
    codes.cells[1][3] = kNodata;
    Put(gridname::kIeffMax, 100.0);
    precipitation.cells[1][1] = precipitation.cells[1][2] = 2.0;
    Build(SnowSectionOfMethod("1") + Method13IceFirn());
    const SnowGlacier& g = snow->GetGlacier();
    g.glacierSnow.solidOnGlacier[1][1] = 10.0;
    g.glacierSnow.totalOnGlacier[1][1] = 10.0;

    Step(1);
    // Rain at 4 degC: the cell's empty cover lets it through; the glacier
    // part takes it as well, and its 10 mm melt by the snow method's DDF 3
    // (not DDFsnow 3.6): 3 * 4 / 24 = 0.5, CWH 0 passes all liquid on.
    EXPECT_EQ(At(SnowGrid::SnowFraction, 1), 0.0);
    EXPECT_NEAR(At(SnowGrid::RainFraction, 1), 2.0, 1e-12);
    EXPECT_NEAR(At(SnowGrid::SnowcoverOutflow, 1), 2.0, 1e-12);
    EXPECT_NEAR(g.snowMeltOnGlacier[1][1], 2.5, 1e-12);
    EXPECT_NEAR(g.glacierSnow.solidOnGlacier[1][1], 9.5, 1e-12);
    EXPECT_NEAR(g.glacierSnow.totalOnGlacier[1][1], 9.5, 1e-12);
    EXPECT_EQ(At(SnowGrid::MeltFromIce, 1), 0.0);
    EXPECT_NEAR(g.field.massBalance[1][1], 2.0 - 2.5, 1e-12);
    // Bare ice: (MF/24 + Aice I) 4 = (0.1 + 0.03) 4.
    EXPECT_NEAR(g.snowMeltOnGlacier[1][2], 2.0, 1e-12);
    EXPECT_NEAR(At(SnowGrid::MeltFromIce, 2), 0.52, 1e-12);
    EXPECT_NEAR(g.field.massBalance[1][2], 2.0 - 2.0 - 0.52, 1e-12);
    // No glacier: no snow on a glacier part.
    EXPECT_EQ(g.glacierSnow.solidOnGlacier[1][3], 0.0);
}

TEST_F(Glacier, Method13GlacierPartTakesTheStepsAmountsWithoutLayers)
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
    const SnowGlacier& g = snow->GetGlacier();
    Step(1);
    EXPECT_NEAR(At(SnowGrid::SnowFraction, 1), 3.0, 1e-12);
    EXPECT_NEAR(precipitation.cells[1][1], 3.0, 1e-12);
    EXPECT_NEAR(At(SnowGrid::SnowstorageSolid, 1), 3.0, 1e-12);
    EXPECT_NEAR(g.glacierSnow.solidOnGlacier[1][1], 3.0, 1e-12);
    EXPECT_NEAR(g.field.massBalance[1][1], 3.0, 1e-12);
}

// With layered snow only the cell's own snow cover reaches the layers.
TEST_F(Glacier, Method13SnowOnTheGlacierPartDoesNotReachTheSnowLayers)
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
    EXPECT_NEAR(snow->GetGlacier().glacierSnow.solidOnGlacier[1][1], 2.0, 1e-12);
    EXPECT_NEAR(At(SnowGrid::SnowstorageSolid, 1), 2.0, 1e-12);
    EXPECT_NEAR(layers.solid.rows[1][1][0], 2.0, 1e-12);
}

// An energy-balance snow method: the glacier part keeps its own snow
// temperatures, sublimation and energy; the sublimation lowers the mass
// balance.
TEST_F(Glacier, Method13EnergyBalanceUsesTheGlacierPartTemperatures)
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
    const SnowGlacier& g = snow->GetGlacier();
    ASSERT_NE(g.surftempOnGlacier, nullptr);
    ASSERT_NE(g.energyOnGlacier, nullptr);
    // Fresh start: 0 on the glacier part, nodata for the cell's own cover.
    EXPECT_EQ(g.surftempOnGlacier[1][1], 0.0);
    EXPECT_EQ(At(SnowGrid::Snowtemp, 1), kNodata);
    g.glacierSnow.solidOnGlacier[1][1] = 50.0;
    g.glacierSnow.totalOnGlacier[1][1] = 50.0;

    Step(1);
    // The cell has no snow of its own: its temperatures stay without value.
    EXPECT_EQ(At(SnowGrid::Snowtemp, 1), kNodata);
    EXPECT_EQ(At(SnowGrid::Surftemp, 1), kNodata);
    const double surface = g.surftempOnGlacier[1][1];
    const double pack = g.snowtempOnGlacier[1][1];
    EXPECT_GT(surface, 250.0);
    EXPECT_LE(surface, 273.16);
    EXPECT_GT(pack, 250.0);
    EXPECT_LT(pack, 273.16);
    // The radiatively cooled surface takes up vapour (a negative
    // sublimation): the glacier part and its mass balance gain it.
    const double sublimation = g.evaporationOnGlacier[1][1];
    EXPECT_LT(sublimation, 0.0);
    EXPECT_NEAR(g.glacierSnow.solidOnGlacier[1][1], 50.0 - sublimation, 1e-12);
    EXPECT_NEAR(g.field.massBalance[1][1], -sublimation, 1e-12);
    EXPECT_EQ(g.snowMeltOnGlacier[1][1], 0.0);
}

namespace {

// Glacier method 11 on cell 1 (fully glacierized) and cell 2 (half), cell 3
// without glacier; `rows` the dynamic rows of "[ice_firn]".
std::string Method11IceFirn(const std::string& rows = DynamicRows())
{
    IceFirn values;
    values.method = "11";
    values.qglac = "qglac.txt 2001\n" + rows;
    return values.Text();
}

}  // namespace

// The statistics of dynamic glaciers: firn water equivalent and mass
// balance per subbasin (the open part counting 0) and per glacier part;
// snow melt from ice areas and the snow outside glaciers in their own files.
TEST_F(Glacier, DynamicGlacierStatistics)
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
    const SnowGlacier& g = snow->GetGlacier();
    double* levels = g.field.firn[1][1];
    levels[1] = 100.0;
    levels[0] = 100.0;
    g.field.firnTotal[1][1] = 100.0;

    Step(1);
    // Cell 1 melts 0.8 of its firn, cell 2 1.0 of ice.
    EXPECT_NEAR(g.field.firnTotal[1][1], 99.2, 1e-12);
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
TEST_F(Glacier, HydrologicResponseUnitsCopyTheFirnLevelsOfTheirMaster)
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
    const SnowGlacier& g = snow->GetGlacier();
    double* levels = g.field.firn[1][1];
    levels[1] = 10.0;
    levels[2] = 20.0;
    levels[3] = 30.0;
    levels[0] = 60.0;
    g.field.firnTotal[1][1] = 60.0;
    Step(1);
    for (int column = 1; column <= 3; ++column) {
        SCOPED_TRACE(column);
        const double* copy = g.field.firn[1][column];
        EXPECT_EQ(copy[0], 60.0);
        EXPECT_EQ(copy[1], 10.0);
        EXPECT_EQ(copy[2], 20.0);
        EXPECT_EQ(copy[3], 30.0);
        EXPECT_EQ(g.field.firnTotal[1][column], 60.0);
        EXPECT_NEAR(g.glacierSnow.solidOnGlacier[1][column], 1.0, 1e-12);
        EXPECT_NEAR(g.glacierSnow.totalOnGlacier[1][column], 1.0, 1e-12);
        // The copied snowfall counts in every cell's balance.
        EXPECT_NEAR(g.field.massBalance[1][column], 1.0, 1e-12);
    }
    snow->DeleteModule();
    snow.reset();
    settings.hruList = nullptr;
}

// A slide over a fully glacierized cell (snow method 8, glacier method 11;
// slides to the next column, largest deposit 1000 mm): the glacier cell
// mobilises only the snow of its glacier part and receives only there; its
// mass balance gains what it keeps of the slide.
TEST_F(Glacier, SlideOverAFullyGlacierizedCell)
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
    const SnowGlacier& g = snow->GetGlacier();
    double** solid = snow->Grid(SnowGrid::SnowstorageSolid);
    double** total = snow->Grid(SnowGrid::SnowStorageTotal);
    solid[1][1] = total[1][1] = 100.0;
    solid[1][2] = total[1][2] = 7.0;
    g.glacierSnow.solidOnGlacier[1][2] = g.glacierSnow.totalOnGlacier[1][2] = 40.0;

    Step(1);
    // Cell 1 sends half its snow (slideMassFrac 0.5) to the glacier part of
    // cell 2, which passes on half of its own 40 mm to cell 3.
    EXPECT_NEAR(At(SnowGrid::InputMass, 1), 50.0, 1e-12);
    EXPECT_NEAR(At(SnowGrid::SnowStorageTotal, 1), 50.0, 1e-12);
    EXPECT_NEAR(At(SnowGrid::InputMass, 2), 20.0, 1e-12);
    EXPECT_NEAR(At(SnowGrid::Deposition, 2), 50.0, 1e-12);
    EXPECT_NEAR(At(SnowGrid::SnowStorageTotal, 2), 7.0, 1e-12);
    EXPECT_NEAR(g.glacierSnow.totalOnGlacier[1][2], 70.0, 1e-12);
    EXPECT_NEAR(g.glacierSnow.solidOnGlacier[1][2], 70.0, 1e-12);
    EXPECT_NEAR(At(SnowGrid::SnowStorageTotal, 3), 20.0, 1e-12);
    EXPECT_NEAR(g.field.massBalance[1][2], 50.0 - 20.0, 1e-12);
}

// A restart with the glacier state switch: the snow state grids, the firn
// stack, the mass balances and the snow of the glacier part written after
// step 2 (binary double grids, write code 1) and the state section of the
// runoff storages make a second model that computes step 3 as the first
// one does.
TEST_F(Glacier, RestartFromTheWrittenGlacierStateGivesTheSameNextStep)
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
        const SnowGlacier& g = snow->GetGlacier();
        std::vector<double> v;
        for (int c = 1; c <= 3; ++c) {
            for (SnowGrid grid : {SnowGrid::SnowstorageSolid, SnowGrid::SnowstorageLiquid, SnowGrid::SnowStorageTotal,
                                  SnowGrid::SnowAge, SnowGrid::SnowcoverOutflow, SnowGrid::MeltFromFirn,
                                  SnowGrid::MeltFromIce}) {
                v.push_back(At(grid, c));
            }
            for (double** grid : {g.field.massBalance, g.field.oldMassBalance, g.glacierSnow.solidOnGlacier,
                                  g.glacierSnow.liquidOnGlacier, g.glacierSnow.totalOnGlacier, g.snowMeltOnGlacier,
                                  g.field.firnTotal}) {
                v.push_back(grid[1][c]);
            }
            for (int k = 0; k <= g.field.firnLevels; ++k) v.push_back(g.field.firn[1][c][k]);
        }
        return v;
    };

    Build(control(0, 0));
    snow->ReadStorageContent(std::string("state.txt"), 0);
    weather(-3.0, 6.0);
    Step(1);
    weather(3.0, 0.0);
    Step(2);
    ASSERT_GT(qgWater[1], 0.0);
    snow->WriteStorageContent(false);
    for (const char* name : {"snowdays.asc", "snowage.asc", "solid.asc", "liquid.asc", "total.asc", "firnstack.asc",
                             "mb.asc", "oldmb.asc", "solidglac.asc", "liquidglac.asc", "totalglac.asc", "state.txt"}) {
        std::filesystem::copy_file(Out(name), model.dir.file("init") + "/" + name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    weather(4.0, 1.0);
    Step(3);
    const std::vector<double> continued = state();
    const double runoff = qgWater[1];
    ASSERT_GT(snow->GetGlacier().field.firnTotal[1][1], 0.0);

    Build(control(1, 1));
    snow->ReadStorageContent(std::string("state.txt"), 1);
    ASSERT_EQ(snow->GetGlacier().field.firnLevels, 3);
    Step(3);
    const std::vector<double> restarted = state();
    ASSERT_EQ(restarted.size(), continued.size());
    for (size_t k = 0; k < continued.size(); ++k) EXPECT_DOUBLE_EQ(restarted[k], continued[k]) << k;
    // The storages pass through the state section with six decimals.
    EXPECT_NEAR(qgWater[1], runoff, 1e-6);
}

// Glacier method 11: the snow of the glacier part melts by DDFsnow from its
// total of the previous step, and its water above CWH leaves as
// "SnowMelt_onGlacier"; while it lies, neither ice nor firn melts.
TEST_F(Glacier, Method11SnowOfTheGlacierPartMeltsByDDFsnow)
{
    Put(gridname::kGlacierizedCells, 1.0);
    Put("GlacierCodes", 1.0);
    std::string control = SnowSection("60") + Method11IceFirn();
    control.replace(control.find("0 CWH"), 5, "0.1 CWH");
    Build(control);
    const SnowGlacier& g = snow->GetGlacier();
    for (int c = 1; c <= 2; ++c) g.glacierSnow.solidOnGlacier[1][c] = 10.0;
    g.glacierSnow.liquidOnGlacier[1][1] = 1.5;
    g.glacierSnow.totalOnGlacier[1][1] = 11.5;
    // Cell 2 had no snow on its glacier part at the end of the last step.
    g.glacierSnow.totalOnGlacier[1][2] = 0.0;

    Step(1);
    // 3.6 * 4 / 24 = 0.6 melts; 2.1 liquid against a capacity of 0.94.
    EXPECT_NEAR(g.glacierSnow.solidOnGlacier[1][1], 9.4, 1e-12);
    EXPECT_NEAR(g.glacierSnow.liquidOnGlacier[1][1], 0.94, 1e-12);
    EXPECT_NEAR(g.glacierSnow.totalOnGlacier[1][1], 10.34, 1e-12);
    EXPECT_NEAR(g.snowMeltOnGlacier[1][1], 1.16, 1e-12);
    EXPECT_NEAR(g.field.massBalance[1][1], -1.16, 1e-12);
    EXPECT_EQ(g.glacierSnow.solidOnGlacier[1][2], 10.0);
    EXPECT_EQ(g.snowMeltOnGlacier[1][2], 0.0);
    for (int c = 1; c <= 2; ++c) {
        EXPECT_EQ(At(SnowGrid::MeltFromIce, c), 0.0) << c;
        EXPECT_EQ(At(SnowGrid::MeltFromFirn, c), 0.0) << c;
    }
}

}  // namespace
}  // namespace glacier_test
