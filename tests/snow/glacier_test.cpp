// Static glaciers through the snow model object (the fixture of
// tests/snow/glacier_fixture.h): glacier cells, the glacier statistics and
// runoff, snow on glacier cells and its layers, the radiation method and
// the refusals of "[ice_firn]".
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/tracers.h"
#include "snow/glacier_kernels.h"
#include "snow/snowmod.h"
#include "tests/snow/glacier_fixture.h"
#include "tests/snow/snow_run_support.h"
#include "tests/support/test_support.h"

namespace glacier_test {

using namespace glaciertests;
using snowruns::Means;
using testsupport::CodeOf;
using testsupport::DiagLine;

namespace {

TEST_F(Glacier, IceAndFirnMeltWithStatisticsAndRunoff)
{
    Build(SnowSection("60") + IceFirn{}.Text());
    Step(1);
    EXPECT_NEAR(Ice(1), 1.0, 1e-12);
    EXPECT_EQ(Firn(1), 0.0);
    EXPECT_NEAR(Firn(2), 0.8, 1e-12);
    EXPECT_EQ(Ice(2), 0.0);
    EXPECT_EQ(Ice(3), 0.0);
    EXPECT_EQ(Firn(3), 0.0);
    const double R1 = FirstStepRunoff();
    EXPECT_NEAR(R1, 0.03493, 5e-6);
    EXPECT_NEAR(glacierWater[1], R1, 1e-12);
    Step(2);
    EXPECT_NEAR(glacierWater[1], 0.06759, 5e-6);
    EXPECT_EQ(glacierWater[0], -1.0);  // index 0 belongs to no subbasin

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

// The glacier runoff weighs each cell's melt by its glacier fraction and
// its relative area: an ice cell, a firn cell and a cell of 0.4 glacier
// with areas 0.5, 2 and 1.5, over two steps, bit for bit as the storages
// route the means summed cell by cell and input by input. The runoff handed
// on is R itself, over the subbasin's area (the volume the melt brought):
// not R times the cell count over the area sum, which made water where the
// areas sum to less than the count.
TEST_F(Glacier, RunoffWeighsTheMeltByFractionAndCellArea)
{
    RowGrid area{0.5, 2.0, 1.5};
    Put(gridname::kRelCellArea, area);
    iceFirn.cells[1][3] = 0.4;
    Build(SnowSection("60") + IceFirn{}.Text());
    glacier::SubbasinGlacierShare share;
    for (int c = 1; c <= 3; ++c) glacier::AddCellShare(share, iceFirn.cells[1][c]);
    glacier::Storages q;
    for (int hour = 1; hour <= 2; ++hour) {
        Step(hour);
        std::array<double, 3> areaSum{}, value{};
        for (int c = 1; c <= 3; ++c) {
            const double h = glacier::GlacierFraction(iceFirn.cells[1][c]);
            const double a = area.cells[1][c];
            const std::array<double, 3> in{Ice(c), Firn(c), 0.0};
            for (std::size_t k = 0; k < 3; ++k) {
                const auto add = [&](double v, double w) {
                    areaSum[k] += w * a;
                    value[k] += w * v * a;
                };
                if (h > 0.0) {
                    add(in[k], h);
                    add(0.0, 1.0 - h);
                } else {
                    add(0.0, 1.0);
                }
            }
        }
        const glacier::Storages melt{value[0] / areaSum[0], value[1] / areaSum[1], value[2] / areaSum[2]};
        const double R = glacier::RouteGlacierMelt(q, melt, {24.0, 12.0, 6.0}, 1.0, glacier::GlacierizedShare(share));
        EXPECT_EQ(glacierWater[1], R * areaSum[0] / areaSum[0]) << hour;
        EXPECT_NEAR(glacierWater[1], R, 1e-15) << hour;
    }
    EXPECT_GT(Ice(1), 0.0);
    EXPECT_GT(Firn(2), 0.0);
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
    EXPECT_EQ(Ice(1), 0.0);
    Step(2);
    EXPECT_NEAR(At(SnowGrid::MeltFromSnowcover, 1), 0.4, 1e-12);
    EXPECT_EQ(At(SnowGrid::SnowstorageSolid, 1), 0.0);
    EXPECT_NEAR(Ice(1), 1.0, 1e-12);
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
    EXPECT_EQ(Ice(1), 0.0);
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
    EXPECT_EQ(Ice(1), 0.0);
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
        EXPECT_NEAR(Ice(column), 1.0, 1e-12) << column;
        EXPECT_EQ(Firn(column), 0.0) << column;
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
    EXPECT_NEAR(Ice(1), 0.5, 1e-12);
    // Firn: (2.4/24 + a_snow * 500) * 4 with a_snow = 0.0002 all year.
    EXPECT_NEAR(Firn(2), (0.1 + 0.1) * 4.0, 1e-12);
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
    EXPECT_NEAR(snow->GetGlaciers().SeasonalSnowRadiationCoeff(*snow, 1, 10, 3), 0.0002 + 0.0001 * sine, 1e-15);
    EXPECT_NEAR(snow->GetGlaciers().SeasonalIceRadiationCoeff(*snow, 1, 10, 3), 0.0005, 1e-15);
    // The firn melt of the step uses the snow coefficient of the day.
    const ModelDate date{2001, 3, 10, 12, 0};
    snow->RunTimeStep(date);
    snow->FinishTimeStep(date);
    EXPECT_NEAR(Firn(2), (2.4 / 24.0 + (0.0002 + 0.0001 * sine) * 100.0) * 4.0, 1e-12);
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
    EXPECT_EQ(Ice(1), 0.0);
    EXPECT_EQ(Firn(2), 0.0);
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
         "[ice_firn]: \"DDFice\" is -6; it must be a finite number not below 0", "-6"},
        {"DDFfirn no number", "1", "qglac.txt 2001", err::kControlValue,
         "[ice_firn]: \"DDFfirn\" is nan; it must be a finite number not below 0", "6", "nan"},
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
            const glacier::GlacierParameters& p = snow->GetGlaciers().Dynamic().Settings().parameters;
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

// Tracers on glacier cells: the precipitation's tracer joins the cover of
// the ice, the firn and the open cell alike and leaves with the cover's
// outflow (it used to stay out of the glacier cells' cover, whose outflow
// kept the value of the step before); ice and firn melt carry none. The
// snow's tracer mass closes in every step: what the covers hold changes by
// what the precipitation brought less what the outflow took, evaporated
// and decayed. Tracer 1 is a carried amount, 2 evaporates and decays.
TEST_F(Glacier, TracersPassTheCoverOfGlacierCellsAndTheirMassCloses)
{
    constexpr double kCubicMetresPerMm = 100.0 * 100.0 / 1000.0;
    RowGrid& input1 = Put("concflux_tracer_1_input", 0.0);
    RowGrid& input2 = Put("concflux_tracer_2_input", 0.0);
    for (int c = 1; c <= 3; ++c) {
        input1.cells[1][c] = 0.5 * c;
        input2.cells[1][c] = 1.0 + c;
    }
    Build(SnowSection("60") + IceFirn{}.Text());
    for (int c = 1; c <= 3; ++c) {
        snow->Grid(SnowGrid::SnowstorageSolid)[1][c] = 1.0;
        snow->Grid(SnowGrid::SnowStorageTotal)[1][c] = 1.0;
    }
    std::vector<TracerSettings> tracers(3);
    for (int t = 1; t <= 2; ++t) {
        tracers[static_cast<size_t>(t)].name = t == 1 ? "chl" : "iso";
        tracers[static_cast<size_t>(t)].path = Out("");
        tracers[static_cast<size_t>(t)].statext = "sta";
        tracers[static_cast<size_t>(t)].gridext = "asc";
        tracers[static_cast<size_t>(t)].max_conc = 1000.0;
    }
    tracers[2].evaporating = 1;
    tracers[2].radioactive = 1;
    tracers[2].half_time = 1.0;
    int error = -1;
    snow->InitTracers(error, 2, tracers.data(), model.registry.data(), kStatisticsRegistryCapacity);
    ASSERT_EQ(error, 0) << model.console.str();
    const auto grid = [&](const std::string& name) { return model.table[model.table.FindByGridName(name)].data; };
    double held[3] = {0.0, 0.0, 0.0};
    const double rain[] = {2.0, 0.0, 1.0};
    for (int step = 0; step < 3; ++step) {
        for (int c = 1; c <= 3; ++c) precipitation.cells[1][c] = rain[step];
        Step(step + 1);
        for (int t = 1; t <= 2; ++t) {
            SCOPED_TRACE("step " + std::to_string(step + 1) + ", tracer " + std::to_string(t));
            const std::string n = std::to_string(t);
            double** flux = grid("concflux_tracer_" + n + "_snow_model");
            double** stored = grid("concstor_tracer_" + n + "_snow_model");
            double** input = grid("concflux_tracer_" + n + "_input");
            double entered = 0.0;
            double given = 0.0;
            double kept = 0.0;
            for (int c = 1; c <= 3; ++c) {
                const double outflow = At(SnowGrid::SnowcoverOutflow, c);
                const double water = At(SnowGrid::SnowstorageSolid, c) + At(SnowGrid::SnowstorageLiquid, c);
                EXPECT_GT(outflow, 0.0) << c;
                EXPECT_GT(flux[1][c], 0.0) << c;
                entered += rain[step] * input[1][c] * kCubicMetresPerMm;
                given += outflow * flux[1][c] * kCubicMetresPerMm;
                kept += (t == 2 ? stored[1][c] * water : stored[1][c]) * kCubicMetresPerMm;
            }
            const TracerMass mass = snow->ReportTracerMass(t);
            EXPECT_NEAR(mass.entered, entered, 1e-12 * std::max(entered, 1.0));
            EXPECT_EQ(mass.received, 0.0);
            EXPECT_NEAR(mass.given, given, 1e-12 * given);
            EXPECT_NEAR(mass.held, kept, 1e-12 * std::max(kept, 1.0));
            // Only the second step starts with tracer in covers: the first
            // starts without, the third with the snow melted.
            EXPECT_EQ(mass.decayed > 0.0, t == 2 && step == 1);
            if (step > 0) {
                const double flows = mass.entered - mass.given - mass.evaporated - mass.decayed;
                EXPECT_NEAR(mass.held - held[t], flows, 1e-12 * std::max({entered, given, kept}));
            }
            held[t] = mass.held;
        }
    }
    // The ice and the firn melted without tracer, the snow on them did not.
    EXPECT_GT(Ice(1), 0.0);
    EXPECT_GT(Firn(2), 0.0);
    snow->FreeTracers();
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
    EXPECT_FALSE(snow->GetGlaciers().IsActive());
    EXPECT_EQ(snow->GetGlaciers().MeltFromIce(), nullptr);

    // Without glaciers nothing is read (no file, no WARNING), and the section
    // is still written at the end: the subbasin count and zeros.
    SubbasinRunoff runoff(0, 1);
    snow->SetRunoffRecord(runoff);
    snow->ReadStorageContent(std::string("state.txt"), 1);
    snow->DeleteModule();
    EXPECT_EQ(testsupport::ReadFile(model.file("state.txt")),
              "[snow_model_v2]\n1 (number of subasins)\n60.000 (timestep in minutes)\n"
              "1\t0(TG code and Qice_slr value)\n1\t0(TG code and Qfirn_slr value)\n"
              "1\t0(TG code and Qsnow_slr value)\n\n");
    EXPECT_EQ(model.console.str().find("WARNING"), std::string::npos);
}

}  // namespace
}  // namespace glacier_test
