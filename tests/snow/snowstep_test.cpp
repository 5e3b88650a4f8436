// The snow model's time step on the small model (4 rows x 3 columns, one
// zone, cell (2, 3) outside the basin): degree-day melt of a 100 mm snow
// cover with its statistics and end grids, the energy balance through the
// object, daily steps with deposition, and the HRU copy with its check.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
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
#include "frame/tracers.h"
#include "snow/snowmod.h"
#include "tables/landuse_table.h"
#include "tables/soil_table.h"
#include "tests/snow/snow_section.h"
#include "tests/support/small_model.h"
#include "tests/support/test_support.h"

namespace snowstep_test {

using testsupport::CodeOf;

namespace {

constexpr double kNodata = -9999.0;

struct TestGrid {
    std::vector<std::vector<double>> cells;
    std::vector<double*> rows;
    explicit TestGrid(double value = 0.0) : cells(5, std::vector<double>(4, value))
    {
        for (auto& row : cells) rows.push_back(row.data());
    }
    double** data() { return rows.data(); }
};

// "[snow_model]" with the step, method, CWH, ALBsnow_max and write code
// given, c0 2 and c1 0.5.
std::string SnowSectionText(const std::string& step, const std::string& method, const std::string& cwh,
                            const std::string& albMax, const std::string& writeCode)
{
    snowtests::SnowSection s;
    s.step = step;
    s.method = method;
    s.CWH = cwh;
    s.ALBsnow_max = albMax;
    s.writeCode = writeCode;
    s.c0 = "2";
    s.c1 = "0.5";
    return s.Text();
}

// The last column (the mean over all zones) of every data row of a
// statistics file.
std::vector<double> StatisticMeans(const std::string& path)
{
    std::vector<double> means;
    std::ifstream in(path);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        if (++lineNo <= 3) continue;
        std::istringstream words(line);
        std::string word, last;
        while (words >> word) last = word;
        if (!last.empty()) means.push_back(std::stod(last));
    }
    return means;
}

class SnowStep : public ::testing::Test {
protected:
    SnowStep()
    {
        model.UseZoneRanking({0, 1}, {{}, {0, 0, 1, 1, 0}});
        model.UseStatisticsRegistry();
        zone.cells[2][3] = kNodata;
        soilZones.cells[2][3] = kNodata;
        settings.outputDirectory = model.dir.file("out") + "/";
        std::filesystem::create_directories(model.dir.file("out"));
        model.WorkInFolder();
        extra.reserve(50);
        Put(gridname::kZoneGrid, zone);
        Put(gridname::kElevationModel, elevation);
        Put(gridname::kSubmodelZoneGrid, soilZones);
        Put(gridname::kAlbedo, albedo);
        Put("landuse1", landuse);
        Put("precipitation", precipitation);
        Put("temperature", temperature);
    }
    int Put(const std::string& name, TestGrid& grid)
    {
        const int index = next++;
        GridEntry& e = model.table[index];
        e.fileName = name;
        e.gridName = name;
        e.data = grid.data();
        e.firstRow = 1;
        e.lastRow = 4;
        return index;
    }
    TestGrid& Put(const std::string& name, double value)
    {
        TestGrid& g = extra.emplace_back(value);
        Put(name, g);
        return g;
    }
    void Build(const std::string& control)
    {
        model.WriteControlFile(control);
        const int code = CodeOf([&] { snow = std::make_unique<schneemodellklasse>(settings, "snow_model"); });
        ASSERT_EQ(code, -1) << model.console.str();
        snow->BindMeteoInputs(false);
    }
    // Fills the snow cover of every basin cell: solid 100 mm, no liquid.
    void HundredMillimetres()
    {
        for (int r = 1; r <= 4; ++r) {
            for (int c = 1; c <= 3; ++c) {
                if (zone.cells[r][c] == kNodata) continue;
                snow->Grid(SnowGrid::SnowstorageSolid)[r][c] = 100.0;
                snow->Grid(SnowGrid::SnowstorageLiquid)[r][c] = 0.0;
                snow->Grid(SnowGrid::SnowStorageTotal)[r][c] = 100.0;
                snow->Grid(SnowGrid::SnowAge)[r][c] = 0.0;
                snow->Grid(SnowGrid::DaysSnow)[r][c] = 0.0;
            }
        }
    }
    void Step(int hour, int day = 1)
    {
        const ModelDate date{2001, 1, day, hour, 0};
        snow->RunTimeStep(date);
        snow->FinishTimeStep(date);
    }
    double Cell(SnowGrid g) { return snow->Grid(g)[1][1]; }

    testsupport::SmallModel model;
    ModelSettings& settings = model.settings;
    TestGrid zone{1.0}, elevation{1000.0}, soilZones{3.0}, albedo{0.2}, landuse{1.0};
    TestGrid precipitation{0.0}, temperature{5.0};
    std::vector<TestGrid> extra;
    int next = 1;
    std::unique_ptr<schneemodellklasse> snow;
};

TEST_F(SnowStep, DegreeDayMeltOfAHundredMillimetres)
{
    Build(SnowSectionText("60", "1", "0.1", "0.85", "0"));
    HundredMillimetres();
    std::vector<double> outflow, melt;
    for (int h = 1; h <= 20; ++h) {
        Step(h);
        outflow.push_back(Cell(SnowGrid::SnowcoverOutflow));
        melt.push_back(Cell(SnowGrid::MeltFromSnowcover));
    }
    for (int k = 0; k < 14; ++k) {
        EXPECT_EQ(outflow[k], 0.0) << k + 1;
        EXPECT_EQ(melt[k], 0.0) << k + 1;
    }
    EXPECT_NEAR(outflow[14], 0.3125, 1e-9);
    for (int k = 14; k < 20; ++k) EXPECT_NEAR(melt[k], 0.625, 1e-9) << k + 1;
    for (int k = 15; k < 20; ++k) EXPECT_NEAR(outflow[k], 0.6875, 1e-9) << k + 1;
    EXPECT_NEAR(Cell(SnowGrid::SnowstorageSolid), 87.5, 1e-9);
    EXPECT_NEAR(Cell(SnowGrid::SnowstorageLiquid), 8.75, 1e-9);
    EXPECT_NEAR(Cell(SnowGrid::SnowStorageTotal), 96.25, 1e-9);
    EXPECT_NEAR(Cell(SnowGrid::DaysSnow), 1.0 / 24.0, 1e-12);
    EXPECT_NEAR(Cell(SnowGrid::SnowAge), 20.0 / 24.0, 1e-9);
    EXPECT_NEAR(albedo.cells[1][1], 0.4 + 0.45 * std::exp(-0.05 * 20.0 / 24.0), 1e-9);
    // The cell outside the basin is never touched.
    EXPECT_EQ(snow->Grid(SnowGrid::SnowstorageSolid)[2][3], kNodata);

    snow->CloseStatistics();
    const auto out = [&](const char* name) { return StatisticMeans(model.dir.file("out") + "/" + name); };
    const std::vector<double> outflowRows = out("outflow.stat");
    ASSERT_EQ(outflowRows.size(), 20u);
    for (int k = 0; k < 14; ++k) EXPECT_EQ(outflowRows[k], 0.0) << k + 1;
    EXPECT_NEAR(outflowRows[14], 0.3125, 1e-4);
    for (int k = 15; k < 20; ++k) EXPECT_NEAR(outflowRows[k], 0.6875, 1e-4);
    const std::vector<double> meltRows = out("meltonly.stat");
    ASSERT_EQ(meltRows.size(), 20u);
    EXPECT_EQ(meltRows[13], 0.0);
    EXPECT_NEAR(meltRows[14], 0.625, 1e-4);
    EXPECT_NEAR(out("storage.stat").back(), 96.25, 1e-3);
    EXPECT_NEAR(out("snowdays.stat").back(), 0.042, 1e-3);
    EXPECT_NEAR(out("snowage.stat").back(), 0.833, 1e-3);
    EXPECT_NEAR(out("albedo.stat").back(), 0.832, 1e-3);
}

// Each statistic books its own grid over the basin's cells, whether it is
// booked together with another, alone (an odd number of them) or not at
// all (code 0, no rows): two steps with snow lying on some cells, rain on
// the warm ones and snowfall on the cold ones, then every file's last mean
// against the mean of its grid.
TEST_F(SnowStep, EachStatisticBooksItsOwnGrid)
{
    const std::vector<std::string> all = {"rain.stat",    "snow.stat",    "snowdays.stat", "snowage.stat",
                                          "albedo.stat",  "outflow.stat", "meltonly.stat", "storage.stat"};
    struct Case {
        const char* name;
        std::vector<std::string> off;
    };
    const Case cases[] = {
        {"all eight", {}},
        {"seven, one of them alone", {"albedo.stat"}},
        {"the storage only", {"rain.stat", "snow.stat", "snowdays.stat", "snowage.stat", "albedo.stat",
                              "outflow.stat", "meltonly.stat"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (snow) snow->DeleteModule();
        snow.reset();
        std::filesystem::remove_all(model.dir.file("out"));
        std::filesystem::create_directories(model.dir.file("out"));
        std::string control = SnowSectionText("60", "1", "0.1", "0.85", "0");
        for (const std::string& name : c.off) {
            const size_t at = control.find(name + " 2001");
            ASSERT_NE(at, std::string::npos) << name;
            control.replace(at, name.size() + 5, name + " 0");
        }
        Build(control);
        for (int r = 1; r <= 4; ++r) {
            for (int column = 1; column <= 3; ++column) {
                temperature.cells[r][column] = -3.0 + r + 0.5 * column;
                precipitation.cells[r][column] = 0.5 * r * column;
                if (zone.cells[r][column] == kNodata || (r + column) % 2 == 0) continue;
                snow->Grid(SnowGrid::SnowstorageSolid)[r][column] = 20.0 * r;
                snow->Grid(SnowGrid::SnowstorageLiquid)[r][column] = 0.5 * column;
            }
        }
        Step(1);
        Step(2);
        snow->CloseStatistics();

        const auto mean = [&](auto&& value) {
            double sum = 0.0;
            int n = 0;
            for (int r = 1; r <= 4; ++r) {
                for (int column = 1; column <= 3; ++column) {
                    if (zone.cells[r][column] == kNodata) continue;
                    sum += value(r, column);
                    ++n;
                }
            }
            return sum / n;
        };
        const auto gridMean = [&](SnowGrid g) { return mean([&](int r, int column) { return snow->Grid(g)[r][column]; }); };
        const auto expected = [&](const std::string& name) {
            if (name == "rain.stat") return gridMean(SnowGrid::RainFraction);
            if (name == "snow.stat") return gridMean(SnowGrid::SnowFraction);
            if (name == "snowdays.stat") return gridMean(SnowGrid::DaysSnow);
            if (name == "snowage.stat") return gridMean(SnowGrid::SnowAge);
            if (name == "albedo.stat") return mean([&](int r, int column) { return albedo.cells[r][column]; });
            if (name == "outflow.stat") return gridMean(SnowGrid::SnowcoverOutflow);
            if (name == "meltonly.stat") return gridMean(SnowGrid::MeltFromSnowcover);
            return gridMean(SnowGrid::SnowStorageTotal);
        };
        // The grids differ from one another, so a statistic booking another's
        // grid shows.
        EXPECT_GT(std::fabs(expected("rain.stat") - expected("snow.stat")), 0.1);
        EXPECT_GT(std::fabs(expected("outflow.stat") - expected("meltonly.stat")), 0.01);
        for (const std::string& name : all) {
            const std::vector<double> rows = StatisticMeans(model.dir.file("out") + "/" + name);
            const bool off = std::find(c.off.begin(), c.off.end(), name) != c.off.end();
            if (off) {
                EXPECT_TRUE(rows.empty()) << name;
                continue;
            }
            ASSERT_EQ(rows.size(), 2u) << name;
            EXPECT_NEAR(rows.back(), expected(name), 1e-3) << name;
        }
    }
}

// A cell without snow takes its land use's albedo of the step's day: the
// value follows the day, a change of the cell's land-use code and a change
// of its altitude (the fix points of entry 2 move with it) at once, on any
// step of the day, as the table's own lookup gives it.
TEST_F(SnowStep, LanduseAlbedoFollowsTheDayTheCodeAndTheAltitude)
{
    const auto entry = [](const std::string& head, const std::string& items) {
        LanduseTableEntry e;
        e.ReadEntry(nullptr,
                    head + " method VariableDayCount {\n RootDist = 1; TReduWet = 0.9; HReduDry = 2; rsc = 60 60;"
                           " LAI = 3 3; Z0 = 0.1 0.1; VCF = 0.9 0.9; RootDepth = 0.5 0.5;\n" +
                        items + "\n}\n",
                    "VariableDayCount");
        return e;
    };
    std::vector<LanduseTableEntry> table(3);
    table[0].code = 2;
    table[1] = entry("1 meadow", "JulDays = 1 366; Albedo = 0.1 0.6; AltDep = 0 0;");
    table[2] = entry("2 rock", "JulDays = 20 300; Albedo = 0.2 0.7; AltDep = 0.01 0.01;");
    settings.landuseTable = table.data();
    Build(SnowSectionText("60", "1", "0.1", "0.85", "0"));

    struct Change {
        int day, hour;
        int row, column;
        double code, altitude;
    };
    const Change steps[] = {
        {1, 1, 1, 1, 1.0, 1000.0},  // as built
        {1, 2, 1, 1, 2.0, 1000.0},  // another land use
        {1, 3, 1, 1, 2.0, 1500.0},  // higher up, fix points later
        {1, 4, 3, 2, 2.0, 1000.0},
        {2, 1, 4, 3, 1.0, 1000.0},  // the next day
        {2, 2, 1, 1, 1.0, 1500.0},
    };
    double dayOne = 0.0;
    for (const Change& c : steps) {
        SCOPED_TRACE(std::to_string(c.day) + "/" + std::to_string(c.hour));
        landuse.cells[c.row][c.column] = c.code;
        elevation.cells[c.row][c.column] = c.altitude;
        Step(c.hour, c.day);
        for (int r = 1; r <= 4; ++r) {
            for (int column = 1; column <= 3; ++column) {
                if (zone.cells[r][column] == kNodata) continue;
                const LanduseTableEntry& e = table[static_cast<size_t>(landuse.cells[r][column])];
                EXPECT_EQ(albedo.cells[r][column], e.GetAlbedo(nullptr, c.day, 1, r, column, elevation.cells[r][column]))
                    << r << "," << column;
            }
        }
        if (c.day == 1) dayOne = albedo.cells[4][3];
    }
    // The day, the code and the altitude each change the value.
    EXPECT_NE(albedo.cells[4][3], dayOne);
    EXPECT_NE(table[1].GetAlbedo(nullptr, 1, 1, 1, 1, 1000.0), table[2].GetAlbedo(nullptr, 1, 1, 1, 1, 1000.0));
    EXPECT_NE(table[2].GetAlbedo(nullptr, 1, 1, 1, 1, 1000.0), table[2].GetAlbedo(nullptr, 1, 1, 1, 1, 1500.0));
}

TEST_F(SnowStep, ColdEnergyBalanceThroughTheObject)
{
    Put("air_humidity", 0.8);
    Put("wind_speed", 2.0);
    Put("cloudiness", 0.5);
    Put("AspectCorrectedGlobalRadiation", 0.0);
    TestGrid& evaporation = Put("snow_evaporation", 0.0);
    for (auto& row : temperature.cells) std::fill(row.begin(), row.end(), -5.0);
    Build(SnowSectionText("60", "5", "0", "0.6", "0"));
    HundredMillimetres();
    for (SnowGrid g : {SnowGrid::Snowtemp, SnowGrid::Surftemp}) snow->Grid(g)[1][1] = 0.0;
    Step(1);
    EXPECT_NEAR(Cell(SnowGrid::Surftemp), 262.143908, 1e-6);
    EXPECT_NEAR(Cell(SnowGrid::Snowtemp), 267.974361, 1e-6);
    EXPECT_NEAR(Cell(SnowGrid::SnowstorageSolid), 100.013152, 1e-6);
    EXPECT_NEAR(evaporation.cells[1][1], -0.013152, 1e-6);
    EXPECT_EQ(Cell(SnowGrid::SnowcoverOutflow), 0.0);
}

TEST_F(SnowStep, WarmEnergyBalanceThroughTheObject)
{
    // 4 degC, humidity 0.9, wind 3, cloudiness 0.3, 600 Wh/m2.
    Put("air_humidity", 0.9);
    Put("wind_speed", 3.0);
    Put("cloudiness", 0.3);
    Put("AspectCorrectedGlobalRadiation", 600.0);
    TestGrid& evaporation = Put("snow_evaporation", 0.0);
    for (auto& row : temperature.cells) std::fill(row.begin(), row.end(), 4.0);
    Build(SnowSectionText("60", "5", "0", "0.6", "0"));
    HundredMillimetres();
    for (SnowGrid g : {SnowGrid::Snowtemp, SnowGrid::Surftemp}) snow->Grid(g)[1][1] = 0.0;
    Step(2);
    EXPECT_NEAR(Cell(SnowGrid::SnowcoverOutflow), 2.487050, 1e-6);
    EXPECT_NEAR(Cell(SnowGrid::SnowstorageSolid), 97.512950, 1e-6);
    EXPECT_NEAR(Cell(SnowGrid::Snowtemp), 273.16, 1e-9);
    EXPECT_NEAR(Cell(SnowGrid::Surftemp), 273.16, 1e-9);
    EXPECT_EQ(evaporation.cells[1][1], 0.0);
}

// Humidity in (1, 1.5] counts as 1; above 1.5 stops the step before the
// cells, naming grid, cell, value and date. The cell outside the basin is
// not looked at.
TEST_F(SnowStep, EnergyBalanceHumidityAboveOneCountsAsOneAbove1Point5Stops)
{
    TestGrid& humidity = Put("air_humidity", 1.0);
    humidity.cells[1][2] = 1.3;
    humidity.cells[2][3] = 100.0;
    Put("wind_speed", 2.0);
    Put("cloudiness", 0.5);
    Put("AspectCorrectedGlobalRadiation", 300.0);
    TestGrid& evaporation = Put("snow_evaporation", 0.0);
    for (auto& row : temperature.cells) std::fill(row.begin(), row.end(), -2.0);
    Build(SnowSectionText("60", "5", "0", "0.6", "0"));
    HundredMillimetres();
    for (const int c : {1, 2}) {
        for (SnowGrid g : {SnowGrid::Snowtemp, SnowGrid::Surftemp}) snow->Grid(g)[1][c] = 0.0;
    }
    Step(1);
    for (SnowGrid g : {SnowGrid::Surftemp, SnowGrid::Snowtemp, SnowGrid::SnowstorageSolid,
                       SnowGrid::SnowcoverOutflow}) {
        EXPECT_EQ(snow->Grid(g)[1][2], snow->Grid(g)[1][1]);
    }
    EXPECT_NE(evaporation.cells[1][1], 0.0);
    EXPECT_EQ(evaporation.cells[1][2], evaporation.cells[1][1]);
    EXPECT_EQ(humidity.cells[1][2], 1.3);

    humidity.cells[3][2] = 1.6;
    model.console.str("");
    EXPECT_EQ(CodeOf([&] { snow->RunTimeStep(ModelDate{2001, 1, 1, 2, 0}); }), err::kMeteoInputRead);
    EXPECT_NE(model.console.str().find("air_humidity holds 1.6 at row 3, column 2 on 1.1.2001 02:00: relative "
                                       "humidity is a fraction 0..1"),
              std::string::npos)
        << model.console.str();
}

TEST_F(SnowStep, DailyStepsRunNightThenDayAndDepositOnce)
{
    Put(gridname::kTemperatureNight, -5.0);
    Put("wind_speed", 1.0);
    TestGrid& deposition = Put("deposition_index", 0.5);
    (void)deposition;
    for (auto& row : temperature.cells) std::fill(row.begin(), row.end(), -2.0);
    for (auto& row : precipitation.cells) std::fill(row.begin(), row.end(), 10.0);
    settings.latitude = 47.5;
    settings.longitude = 8.5;
    settings.referenceMeridian = 15.0;
    Build(SnowSectionText("1440", "10", "0", "0.85", "0"));
    snow->RunTimeStep(ModelDate{2001, 1, 10, 23, 0});
    // All snow in both calls: 10 mm scaled by 1.5 per call, the parts of the
    // step sum to one, so the grid and the snow cover grow by 15 mm.
    EXPECT_NEAR(precipitation.cells[1][1], 15.0, 1e-9);
    EXPECT_NEAR(Cell(SnowGrid::SnowstorageSolid), 15.0, 1e-9);
    EXPECT_NEAR(Cell(SnowGrid::SnowFraction), 15.0, 1e-9);
    EXPECT_EQ(Cell(SnowGrid::RainFraction), 0.0);

    // Night at -5 degC (snow), day at 2 degC (rain): the night call first,
    // with the night fraction; the amounts in the grids are the day call's.
    for (auto& row : temperature.cells) std::fill(row.begin(), row.end(), 2.0);
    for (auto& row : precipitation.cells) std::fill(row.begin(), row.end(), 10.0);
    snow->RunTimeStep(ModelDate{2001, 1, 11, 23, 0});
    const double night = snow->GetDayNightSplit().nightFraction;
    const double day = snow->GetDayNightSplit().dayFraction;
    ASSERT_GT(night, 0.0);
    ASSERT_GT(day, 0.0);
    EXPECT_NEAR(night + day, 1.0, 1e-12);
    EXPECT_EQ(Cell(SnowGrid::SnowFraction), 0.0);
    EXPECT_NEAR(Cell(SnowGrid::RainFraction), 10.0, 1e-12);
    // The day call melts (2 - 0) DDF 3 / 1 step a day, times the day part.
    EXPECT_NEAR(Cell(SnowGrid::SnowstorageSolid), 15.0 + night * 15.0 - 6.0 * day, 1e-9);
    EXPECT_NEAR(Cell(SnowGrid::MeltFromSnowcover), 6.0 * day, 1e-9);
    EXPECT_NEAR(precipitation.cells[1][1], 10.0 + night * 5.0, 1e-9);
}

// The deposit of the deposition index is snow from outside the cell: it
// enters with the precipitation's tracer (it used to come without, making
// the cover's amount that of the precipitation alone). Tracer 1 is an
// amount, 2 a concentration; the second day's rain and melt close the books.
TEST_F(SnowStep, TheDepositEntersWithThePrecipitationsTracer)
{
    Put(gridname::kTemperatureNight, -5.0);
    Put("wind_speed", 1.0);
    Put("deposition_index", 0.5);
    Put("concflux_tracer_1_input", 2.0);
    Put("concflux_tracer_2_input", 3.0);
    for (auto& row : temperature.cells) std::fill(row.begin(), row.end(), -2.0);
    for (auto& row : precipitation.cells) std::fill(row.begin(), row.end(), 10.0);
    settings.latitude = 47.5;
    settings.longitude = 8.5;
    settings.referenceMeridian = 15.0;
    Build(SnowSectionText("1440", "10", "0", "0.85", "0"));
    std::vector<TracerSettings> tracers(3);
    for (int t = 1; t <= 2; ++t) {
        tracers[static_cast<size_t>(t)].name = t == 1 ? "chl" : "iso";
        tracers[static_cast<size_t>(t)].path = model.dir.file("out") + "/";
        tracers[static_cast<size_t>(t)].statext = "sta";
        tracers[static_cast<size_t>(t)].gridext = "asc";
        tracers[static_cast<size_t>(t)].max_conc = 1000.0;
    }
    tracers[2].evaporating = 1;
    int error = -1;
    snow->InitTracers(error, 2, tracers.data(), model.registry.data(), kStatisticsRegistryCapacity);
    ASSERT_EQ(error, 0) << model.console.str();
    const auto store = [&](int t) {
        return model.table[model.table.Find("concstor_tracer_" + std::to_string(t) + "_snow_model", false)].data[1][1];
    };
    Step(23, 10);
    EXPECT_NEAR(Cell(SnowGrid::SnowstorageSolid), 15.0, 1e-9);
    EXPECT_NEAR(store(1), 15.0 * 2.0, 1e-9);
    EXPECT_NEAR(store(2), 3.0, 1e-12);
    TracerMass first[3];
    for (int t = 1; t <= 2; ++t) {
        first[t] = snow->ReportTracerMass(t);
        EXPECT_GT(first[t].entered, 0.0);
        EXPECT_NEAR(first[t].held, first[t].entered, 1e-12 * first[t].entered);
        EXPECT_EQ(first[t].given, 0.0);
    }
    for (auto& row : temperature.cells) std::fill(row.begin(), row.end(), 2.0);
    for (auto& row : precipitation.cells) std::fill(row.begin(), row.end(), 10.0);
    Step(23, 11);
    for (int t = 1; t <= 2; ++t) {
        const TracerMass mass = snow->ReportTracerMass(t);
        EXPECT_GT(mass.given, 0.0) << t;
        const double flows = mass.entered - mass.given - mass.evaporated - mass.decayed;
        EXPECT_NEAR(mass.held - first[t].held, flows, 1e-12 * first[t].held) << t;
    }
    snow->FreeTracers();
}

TEST_F(SnowStep, HruCopyAndItsCheck)
{
    // Two units: cells of row 1 are the masters of their columns' units.
    TestGrid& units = Put(gridname::kHydrologicResponseUnits, 1.0);
    TestGrid& masters = Put(gridname::kMasterHydrologicResponseUnits, kNodata);
    masters.cells[1][1] = 1.0;
    HruList list;
    list.push_back(std::make_unique<HydrologicResponseUnit>());
    auto unit = std::make_unique<HydrologicResponseUnit>();
    unit->id = 1;
    unit->row = 1;
    unit->column = 1;
    list.push_back(std::move(unit));
    list.push_back(std::make_unique<HydrologicResponseUnit>());
    settings.hruList = &list;
    Build(SnowSectionText("60", "1", "0.1", "0.85", "0"));
    HundredMillimetres();
    snow->Grid(SnowGrid::SnowstorageSolid)[3][2] = 5.0;
    Step(1);
    EXPECT_NEAR(snow->Grid(SnowGrid::SnowstorageSolid)[1][1], 99.375, 1e-9);
    EXPECT_NEAR(snow->Grid(SnowGrid::SnowstorageSolid)[3][2], 99.375, 1e-9);
    EXPECT_NEAR(snow->Grid(SnowGrid::SnowstorageLiquid)[4][3], 0.625, 1e-9);

    // The first bad cell in row order is named; the code is the one the
    // evapotranspiration's unit check stops with.
    units.cells[4][2] = 7.0;
    units.cells[4][3] = 9.0;
    EXPECT_EQ(CodeOf([&] { Step(2); }), err::kInvalidHydrologicResponseUnit);
    EXPECT_NE(model.console.str().find("invalid hydrologic response unit 7 at row 4, column 2 in snow_model"),
              std::string::npos);
    EXPECT_NE(model.Xml().find("invalid hydrologic response unit 7 at row 4, column 2 in snow_model"),
              std::string::npos);
    EXPECT_EQ(model.console.str().find("unit 9"), std::string::npos);
    // Entry 0 of the list is a placeholder, no unit.
    units.cells[4][2] = 0.0;
    units.cells[4][3] = 1.0;
    EXPECT_EQ(CodeOf([&] { Step(3); }), err::kInvalidHydrologicResponseUnit);
    EXPECT_NE(model.console.str().find("invalid hydrologic response unit 0 at row 4, column 2 in snow_model"),
              std::string::npos);
}

TEST_F(SnowStep, PermafrostThawDepthCapsTheRootDepth)
{
    Put(gridname::kThawCoeffPermaFrost, 0.1);
    TestGrid& depth = Put(gridname::kPermafrostThawDepth, 0.0);
    TestGrid& root = Put(gridname::kRootDepth1, 0.5);
    Build(SnowSectionText("60", "1", "0.1", "0.85", "0") +
          "[permafrost]\n1 Permafrost-Method\n10 Min_Snow_Age_Refreeze\n5 Max_SWE_SnowFree\nthaw.stat 2001\n"
          "1e-9 reduced k_sat\n");
    // The land-use update sets the table's root depth again every step.
    for (int step = 0; step < 96; ++step) {
        for (auto& row : root.cells) std::fill(row.begin(), row.end(), 0.5);
        Step(step % 24, 1 + step / 24);
    }
    EXPECT_NEAR(depth.cells[1][1], 0.2, 1e-9);
    EXPECT_NEAR(root.cells[1][1], 0.2, 1e-9);
    EXPECT_NEAR(snow->Grid(SnowGrid::SnowFreeDays)[1][1], 4.0, 1e-9);
    snow->CloseStatistics();
    const std::vector<double> thaw = StatisticMeans(model.dir.file("out") + "/thaw.stat");
    ASSERT_EQ(thaw.size(), 96u);
    EXPECT_NEAR(thaw.back(), 0.2, 1e-9);
    const std::vector<std::string> lines = testsupport::ReadLines(model.dir.file("out") + "/thaw.stat");
    EXPECT_NE(lines.at(1).find("thaw_depth_in_m_"), std::string::npos);
    EXPECT_TRUE(lines.back().ends_with("0.2000")) << lines.back();
}

// ------------------------------------------------------------ tracers

TEST_F(SnowStep, TracersMixDecayAndLeaveWithTheOutflow)
{
    // Tracer 1 decays (half time 1 d) and leaves at most at max_conc, 2
    // evaporates with the water (a concentration), 3 neither.
    Put("concflux_tracer_1_input", 0.5);
    Put("concflux_tracer_2_input", 2.0);
    Put("concflux_tracer_3_input", 0.5);
    for (auto& row : precipitation.cells) std::fill(row.begin(), row.end(), 2.0);
    Build(SnowSectionText("60", "1", "0", "0.85", "0"));
    HundredMillimetres();
    std::vector<TracerSettings> tracers(4);
    const char* names[] = {"", "chl", "iso", "brm"};
    for (int i = 1; i <= 3; ++i) {
        tracers[i].name = names[i];
        tracers[i].path = model.dir.file("out") + "/";
        tracers[i].statext = "sta";
        tracers[i].gridext = "asc";
        tracers[i].statcode = 2001;
        tracers[i].max_conc = 1000.0;
    }
    tracers[1].radioactive = 1;
    tracers[1].half_time = 1.0;
    tracers[1].max_conc = 0.1;
    tracers[2].evaporating = 1;
    int error = -1;
    snow->InitTracers(error, 3, tracers.data(), model.registry.data(), kStatisticsRegistryCapacity);
    ASSERT_EQ(error, 0) << model.console.str();
    const auto grid = [&](const std::string& name) { return model.table[model.table.Find(name, false)].data; };
    const auto store = [&](int i) -> double& { return grid("concstor_tracer_" + std::to_string(i) + "_snow_model")[1][1]; };
    const auto flux = [&](int i) { return grid("concflux_tracer_" + std::to_string(i) + "_snow_model")[1][1]; };
    for (int r = 1; r <= 4; ++r) {
        for (int c = 1; c <= 3; ++c) {
            if (zone.cells[r][c] == kNodata) continue;
            for (int i = 1; i <= 3; ++i) {
                grid("concstor_tracer_" + std::to_string(i) + "_snow_model")[r][c] = i == 2 ? 1.0 : 10.0;
            }
        }
    }
    Step(1);
    // 2 mm of rain on 100 mm; 0.625 mm melt; CWH 0: 2.625 mm leave the
    // cover, 99.375 mm stay.
    ASSERT_NEAR(Cell(SnowGrid::SnowcoverOutflow), 2.625, 1e-12);
    const double outflow = 2.625, W = 2.625 + 99.375;
    const double decay = std::pow(0.5, 1.0 / 24.0);
    // 1: decayed, plus P cin; the outflow's share capped at max_conc.
    const double s1 = 10.0 * decay + 2.0 * 0.5;
    ASSERT_GT(s1 * outflow / W, 0.1 * outflow);
    EXPECT_NEAR(flux(1), 0.1, 1e-12);
    EXPECT_NEAR(store(1), s1 - 0.1 * outflow, 1e-9);
    // 2: the weighted mean of store and input; the outflow carries it.
    const double c2 = (1.0 * 100.0 + 2.0 * 2.0) / 102.0;
    EXPECT_NEAR(store(2), c2, 1e-12);
    EXPECT_NEAR(flux(2), c2, 1e-12);
    // 3: no decay, the outflow's share of the store.
    const double s3 = 10.0 + 2.0 * 0.5;
    EXPECT_NEAR(flux(3), s3 / W, 1e-12);
    EXPECT_NEAR(store(3), s3 - s3 * outflow / W, 1e-12);
    snow->CloseStatistics();
    snow->FreeTracers();
    // The snow cover's concentration of the evaporating tracer, per zone.
    const std::vector<double> means = StatisticMeans(model.dir.file("out") + "/isosnow_.sta");
    ASSERT_EQ(means.size(), 1u);
    EXPECT_NEAR(means[0], c2, 1e-5);
}

// ------------------------------------------------------------ snow layers

// Stand-in stacks of the unsaturated zone's snow layers, levels 0..N for
// every cell of the small model.
struct TestStack {
    std::vector<double> values;
    std::vector<double*> cells;
    std::vector<double**> rows;
    TestStack(int levels, double value)
        : values(static_cast<size_t>(20) * (levels + 1), value), cells(20), rows(5)
    {
        for (size_t i = 0; i < cells.size(); ++i) cells[i] = values.data() + i * static_cast<size_t>(levels + 1);
        for (size_t r = 0; r < rows.size(); ++r) rows[r] = cells.data() + r * 4;
    }
};

// Three layers of new-snow density 100 kg/m3 and at most 0.2 m each.
class SnowLayers : public SnowStep {
protected:
    static constexpr int N = 3;
    SnowLayers()
    {
        types[0].code = 1;
        types[1].layers = N;
        types[1].DryDensity.assign(N + 1, 100.0);
        types[1].thickness.assign(N + 1, 0.2);
    }
    void PutStack(const char* name, TestStack& stack)
    {
        GridEntry& e = model.table[Put(name, placeholder)];
        e.stack = stack.rows.data();
        e.levelCount = N;
    }
    void PutStacks(bool heatTransfer)
    {
        PutStack(gridname::kSnowWaterEquivalentSolid, solid);
        PutStack(gridname::kSnowWaterEquivalentLiquid, liquid);
        Put(gridname::kUpperIndexSnow, upper);
        PutStack(gridname::kSnowLayerThickness, thickness);
        PutStack(gridname::kSnowDensity, density);
        if (heatTransfer) PutStack(gridname::kTemperatureStackSnow, layerTemperature);
    }
    double Layer(const TestStack& stack, int level) const { return stack.rows[1][1][level]; }
    // Level 0 of the solid stack holds the sum of the layers.
    void ExpectLayerSum(int r, int c)
    {
        double sum = 0.0;
        for (int d = 1; d <= N; ++d) sum += solid.rows[r][c][d];
        EXPECT_NEAR(solid.rows[r][c][0], sum, 1e-9) << r << "," << c;
    }

    std::vector<SoilTableEntry> types = std::vector<SoilTableEntry>(2);
    TestStack solid{N, 0.0}, liquid{N, 0.0}, thickness{N, kNodata}, density{N, kNodata},
        layerTemperature{N, kNodata};
    TestGrid upper{N + 1.0}, placeholder;
};

TEST_F(SnowLayers, SnowfallAndMeltReachTheLayers)
{
    PutStacks(false);
    for (auto& row : temperature.cells) std::fill(row.begin(), row.end(), -5.0);
    for (auto& row : precipitation.cells) std::fill(row.begin(), row.end(), 50.0);
    Build(SnowSectionText("60", "1", "0.1", "0.85", "0"));
    snow->BindLayeredSnowStack(true, types.data(), -1.0);
    ASSERT_TRUE(snow->IsLayeredSnowActive());

    // 50 mm on an empty cell: layers 3 and 2 full (20 mm each), layer 1 10.
    Step(1);
    EXPECT_NEAR(Layer(solid, 3), 20.0, 1e-12);
    EXPECT_NEAR(Layer(solid, 2), 20.0, 1e-12);
    EXPECT_NEAR(Layer(solid, 1), 10.0, 1e-12);
    EXPECT_NEAR(Layer(solid, 0), 50.0, 1e-12);
    EXPECT_EQ(upper.cells[1][1], 1.0);
    EXPECT_NEAR(Layer(thickness, 1), 0.1, 1e-12);
    EXPECT_NEAR(Layer(density, 2), 0.1, 1e-12);
    EXPECT_EQ(Cell(SnowGrid::SnowstorageSolid), 50.0);
    // The cell outside the basin keeps its empty stack.
    EXPECT_EQ(upper.cells[2][3], N + 1.0);
    EXPECT_EQ(solid.rows[2][3][0], 0.0);

    // 8 degC: 1 mm melts per step, from the top layer, and is the water the
    // layers release in the step (reset at the start of each step).
    for (auto& row : temperature.cells) std::fill(row.begin(), row.end(), 8.0);
    for (auto& row : precipitation.cells) std::fill(row.begin(), row.end(), 0.0);
    for (int hour = 2; hour <= 3; ++hour) {
        Step(hour);
        EXPECT_NEAR(Layer(liquid, 0), 1.0, 1e-12) << hour;
    }
    EXPECT_NEAR(Layer(solid, 1), 8.0, 1e-12);
    EXPECT_NEAR(Layer(solid, 0), 48.0, 1e-12);
    EXPECT_NEAR(Cell(SnowGrid::SnowstorageSolid), 48.0, 1e-12);
    ExpectLayerSum(1, 1);
}

// The evapotranspiration model takes the snow evaporation out of the solid
// storage after the cell loop; before the soil column reads the layers the
// snow model takes it out of the total and the layers, from the top.
TEST_F(SnowLayers, EvaporatedSnowLeavesTheTotalAndTheLayersInTheStep)
{
    PutStacks(false);
    TestGrid& evaporation = Put("snow_evaporation", 0.0);
    for (auto& row : temperature.cells) std::fill(row.begin(), row.end(), -5.0);
    for (auto& row : precipitation.cells) std::fill(row.begin(), row.end(), 50.0);
    Build(SnowSectionText("60", "1", "0.1", "0.85", "0"));
    snow->BindLayeredSnowStack(true, types.data(), -1.0);
    const ModelDate date{2001, 1, 1, 1, 0};
    snow->RunTimeStep(date);  // layers 3 and 2 hold 20 mm each, layer 1 10
    for (int r = 1; r <= 4; ++r) {
        for (int c = 1; c <= 3; ++c) {
            if (zone.cells[r][c] == kNodata) continue;
            evaporation.cells[r][c] = 12.0;
            snow->Grid(SnowGrid::SnowstorageSolid)[r][c] -= 12.0;
        }
    }
    snow->TakeSnowEvaporation(date);
    EXPECT_NEAR(Cell(SnowGrid::SnowStorageTotal), 38.0, 1e-12);
    EXPECT_EQ(Layer(solid, 1), 0.0);
    EXPECT_NEAR(Layer(solid, 2), 18.0, 1e-12);
    EXPECT_NEAR(Layer(solid, 3), 20.0, 1e-12);
    EXPECT_EQ(upper.cells[1][1], 2.0);
    snow->FinishTimeStep(date);  // nothing left to settle
    EXPECT_NEAR(Layer(solid, 0), 38.0, 1e-12);
    EXPECT_NEAR(Cell(SnowGrid::SnowstorageSolid), 38.0, 1e-12);
    ExpectLayerSum(1, 1);
}

TEST_F(SnowLayers, WarmEnergyBalanceLeavesTheMeltToTheSoilColumn)
{
    PutStacks(true);
    Put("air_humidity", 0.9);
    Put("wind_speed", 3.0);
    Put("cloudiness", 0.3);
    Put("AspectCorrectedGlobalRadiation", 600.0);
    for (auto& row : temperature.cells) std::fill(row.begin(), row.end(), 4.0);
    Build(SnowSectionText("60", "5", "0", "0.6", "0"));
    snow->SetHeatTransferActive(true);
    snow->BindLayeredSnowStack(true, types.data(), -1.0);
    HundredMillimetres();
    snow->Grid(SnowGrid::Snowtemp)[1][1] = 270.0;
    snow->Grid(SnowGrid::Surftemp)[1][1] = 0.0;
    Step(2);
    // No melt, the pack temperature stays; the energy goes to the column.
    EXPECT_EQ(Cell(SnowGrid::SnowcoverOutflow), 0.0);
    EXPECT_EQ(Cell(SnowGrid::SnowstorageSolid), 100.0);
    EXPECT_EQ(Cell(SnowGrid::Snowtemp), 270.0);
    EXPECT_NEAR(Cell(SnowGrid::EnergyBalance), 233.160942, 1e-6);
    // The 100 mm the layers lacked arrive at the end of the step, at the
    // air temperature capped at 0 degC with the fresh-snow offset.
    EXPECT_NEAR(Layer(solid, 0), 100.0, 1e-9);
    EXPECT_NEAR(Layer(solid, 1), 60.0, 1e-9);
    EXPECT_NEAR(Layer(layerTemperature, 3), -1.0, 1e-12);
}

TEST_F(SnowLayers, DailyStepsWithRefreezingEndWithLayersEqualToTheSnowCover)
{
    // Rain on snow (method 3) in daily steps: night, then day; the layers
    // receive the refrozen water times the part of the step twice, and the
    // end of the step settles them on "snowstorage_solid".
    PutStacks(false);
    TestGrid& night = Put(gridname::kTemperatureNight, -4.0);
    Put("wind_speed", 2.0);
    settings.latitude = 47.5;
    settings.longitude = 8.5;
    settings.referenceMeridian = 15.0;
    Build(SnowSectionText("1440", "3", "0.2", "0.85", "0"));
    snow->BindLayeredSnowStack(true, types.data(), -1.0);
    struct Day {
        double nightT, dayT, P;
    };
    const Day days[] = {{-4.0, -2.0, 30.0}, {-4.0, 3.0, 10.0}, {-6.0, -2.0, 0.0}, {-8.0, -5.0, 0.0}};
    double liquidBefore = 0.0;
    for (int d = 0; d < 4; ++d) {
        for (auto& row : night.cells) std::fill(row.begin(), row.end(), days[d].nightT);
        for (auto& row : temperature.cells) std::fill(row.begin(), row.end(), days[d].dayT);
        for (auto& row : precipitation.cells) std::fill(row.begin(), row.end(), days[d].P);
        liquidBefore = Cell(SnowGrid::SnowstorageLiquid);
        Step(23, 10 + d);
        for (int r = 1; r <= 4; ++r) {
            for (int c = 1; c <= 3; ++c) {
                if (zone.cells[r][c] == kNodata) continue;
                EXPECT_NEAR(solid.rows[r][c][0], snow->Grid(SnowGrid::SnowstorageSolid)[r][c], 0.0005)
                    << "day " << d + 1 << " cell " << r << "," << c;
                ExpectLayerSum(r, c);
            }
        }
    }
    // The last day refroze liquid water.
    EXPECT_LT(Cell(SnowGrid::SnowstorageLiquid), liquidBefore);
    EXPECT_GT(Cell(SnowGrid::SnowstorageSolid), 30.0);
}

TEST_F(SnowLayers, BindingNeedsTheSnowTypesAndEveryStack)
{
    Build(SnowSectionText("60", "1", "0.1", "0.85", "0"));
    // Off: nothing is looked up.
    snow->BindLayeredSnowStack(false, nullptr, 0.0);
    EXPECT_FALSE(snow->IsLayeredSnowActive());
    // Without the unsaturated zone's snow types layered snow cannot run.
    EXPECT_EQ(CodeOf([&] { snow->BindLayeredSnowStack(true, nullptr, 0.0); }), err::kNotAvailable);
    EXPECT_NE(model.console.str().find("module snow_model (layered snow) is not available in this build"),
              std::string::npos);
    // A missing stack ends the run with the look-up's FATAL.
    EXPECT_EQ(CodeOf([&] { snow->BindLayeredSnowStack(true, types.data(), 0.0); }), err::kGridRequired);
    EXPECT_NE(model.console.str().find(std::string(gridname::kSnowWaterEquivalentSolid) + " not found in memory"),
              std::string::npos);
    EXPECT_FALSE(snow->IsLayeredSnowActive());
}

TEST_F(SnowLayers, HeatTransferNeedsTheTemperatureStack)
{
    PutStacks(false);
    Build(SnowSectionText("60", "1", "0.1", "0.85", "0"));
    snow->SetHeatTransferActive(true);
    EXPECT_EQ(CodeOf([&] { snow->BindLayeredSnowStack(true, types.data(), 0.0); }), err::kGridRequired);
    EXPECT_NE(model.console.str().find(std::string(gridname::kTemperatureStackSnow) + " not found in memory"),
              std::string::npos);
}

// ------------------------------------------------------------ threads

// A 200 x 200 basin with two zones, the energy balance (method 5) over 24
// hourly steps with temperatures around 0 degC that differ by cell and step.
struct BigRun {
    static constexpr int kSide = 200;
    struct Grid {
        std::vector<double> cells;
        std::vector<double*> rows;
        explicit Grid(double value) : cells(static_cast<size_t>(kSide + 1) * (kSide + 1), value)
        {
            for (int r = 0; r <= kSide; ++r) rows.push_back(cells.data() + static_cast<size_t>(r) * (kSide + 1));
        }
    };
    testsupport::SmallModel model{testsupport::SmallGrid{kSide, kSide, 0.0, 0.0, 100.0, -9999.0}};
    std::vector<std::unique_ptr<Grid>> grids;
    std::unique_ptr<schneemodellklasse> snow;
    std::vector<std::string> statistics;
    std::vector<std::vector<double>> state;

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

    BigRun(int threads, bool dynamic)
    {
        model.UseZoneRanking({0, 1, 2}, {{}, {0, 1, 1, 0.5, 0}, {0, 2, 2, 0.5, 0}});
        model.UseStatisticsRegistry();
        model.settings.outputDirectory = model.dir.file("out") + "/";
        std::filesystem::create_directories(model.dir.file("out"));
        model.WorkInFolder();
        Grid& zone = Put(gridname::kZoneGrid, 1.0);
        Grid& elevation = Put(gridname::kElevationModel, 800.0);
        Put(gridname::kSubmodelZoneGrid, 1.0);
        Put(gridname::kAlbedo, 0.2);
        Put("landuse1", 1.0);
        Grid& precipitation = Put("precipitation", 0.0);
        Grid& temperature = Put("temperature", 0.0);
        Put("air_humidity", 0.8);
        Put("wind_speed", 2.0);
        Put("cloudiness", 0.5);
        Grid& radiation = Put("AspectCorrectedGlobalRadiation", 0.0);
        Put("snow_evaporation", 0.0);
        for (int r = 1; r <= kSide; ++r) {
            for (int c = 1; c <= kSide; ++c) {
                zone.rows[r][c] = c <= kSide / 2 ? 1.0 : 2.0;
                elevation.rows[r][c] = 500.0 + 3.0 * r + 2.0 * c;
            }
        }
        model.WriteControlFile(SnowSectionText("60", "5", "0.1", "0.85", "0"));
        snow = std::make_unique<schneemodellklasse>(model.settings, "snow_model");
        snow->BindMeteoInputs(false);
        for (int r = 1; r <= kSide; ++r) {
            for (int c = 1; c <= kSide; ++c) {
                snow->Grid(SnowGrid::SnowstorageSolid)[r][c] = 20.0 + (r * 7 + c * 3) % 80;
                snow->Grid(SnowGrid::SnowStorageTotal)[r][c] = snow->Grid(SnowGrid::SnowstorageSolid)[r][c];
            }
        }
        const int savedThreads = omp_get_max_threads();
        omp_sched_t savedKind;
        int savedChunk = 0;
        omp_get_schedule(&savedKind, &savedChunk);
        omp_set_num_threads(threads);
        omp_set_schedule(dynamic ? omp_sched_dynamic : omp_sched_static, dynamic ? 1 : 0);
        for (int h = 0; h < 24; ++h) {
            for (int r = 1; r <= kSide; ++r) {
                for (int c = 1; c <= kSide; ++c) {
                    temperature.rows[r][c] = -6.0 + 0.5 * h + 0.01 * ((r + c + h) % 200);
                    precipitation.rows[r][c] = (h % 5 == 0) ? 0.1 * (c % 7) : 0.0;
                    radiation.rows[r][c] = h >= 8 && h <= 16 ? 300.0 : 0.0;
                }
            }
            const ModelDate date{2001, 3, 10, h, 0};
            snow->RunTimeStep(date);
            snow->FinishTimeStep(date);
        }
        omp_set_num_threads(savedThreads);
        omp_set_schedule(savedKind, savedChunk);
        snow->CloseStatistics();
        for (const char* name : {"outflow.stat", "meltonly.stat", "storage.stat", "snowtemp.stat", "surftemp.stat",
                                 "albedo.stat", "snowage.stat"}) {
            statistics.push_back(testsupport::ReadFile(model.dir.file("out") + "/" + name));
        }
        for (SnowGrid g : {SnowGrid::SnowstorageSolid, SnowGrid::SnowstorageLiquid, SnowGrid::SnowcoverOutflow,
                           SnowGrid::Snowtemp, SnowGrid::Surftemp, SnowGrid::SnowAge}) {
            std::vector<double> values;
            for (int r = 1; r <= kSide; ++r) values.insert(values.end(), snow->Grid(g)[r] + 1, snow->Grid(g)[r] + kSide + 1);
            state.push_back(std::move(values));
        }
    }
};

TEST(SnowStepThreads, ResultsDoNotDependOnTheThreadCount)
{
    const BigRun one(1, false);
    const BigRun four(4, false);
    const BigRun dynamic(4, true);
    ASSERT_FALSE(one.statistics.front().empty());
    for (const BigRun* other : {&four, &dynamic}) {
        EXPECT_EQ(other->statistics, one.statistics);
        ASSERT_EQ(other->state.size(), one.state.size());
        for (size_t g = 0; g < one.state.size(); ++g) {
            EXPECT_EQ(std::memcmp(other->state[g].data(), one.state[g].data(), one.state[g].size() * sizeof(double)),
                      0)
                << "grid " << g;
        }
    }
}

}  // namespace

// ------------------------------------------------------------ dump mode

namespace {

// Method 2 at -5 degC without precipitation; cell (2, 3) (here inside the
// basin) holds 5 mm of snow in layer 1 over the empty layers 2 and 3.
class SnowDumpMode : public SnowLayers {
protected:
    void SetUpCell(int layers, int dumpMode, int closeAfterDump)
    {
        zone.cells[2][3] = 1.0;
        soilZones.cells[2][3] = 3.0;
        types[1].layers = layers;
        PutStacks(false);
        Put(inputname::kWindSpeed, 2.0);
        for (auto& row : temperature.cells) std::fill(row.begin(), row.end(), -5.0);
        Build(SnowSectionText("60", "2", "0.1", "0.85", "0"));
        snow->BindLayeredSnowStack(true, types.data(), -1.0);
        snow->SetDumpOptions(dumpMode, closeAfterDump, 0, 0);
        solid.rows[2][3][1] = 5.0;
        solid.rows[2][3][0] = 5.0;
        thickness.rows[2][3][1] = 0.05;
        density.rows[2][3][1] = 0.1;
        upper.cells[2][3] = 1.0;
        snow->Grid(SnowGrid::SnowstorageSolid)[2][3] = 5.0;
        snow->Grid(SnowGrid::SnowStorageTotal)[2][3] = 5.0;
    }
    std::vector<std::string> DumpFiles() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(model.dir.file("out"))) {
            const std::string name = e.path().filename().string();
            if (name.size() > 4 && name.substr(name.size() - 4) == ".dmp") names.push_back(name);
        }
        return names;
    }
    static constexpr const char* kFile = "MPI_0_swes(1)_dump_row_2_col_3_2001010112.dmp";
};


TEST_F(SnowDumpMode, SnowAboveAnEmptyLayerIsDumped)
{
    SetUpCell(N, 1, 0);
    Step(12);
    ASSERT_EQ(DumpFiles(), std::vector<std::string>{kFile});
    const std::string bytes = testsupport::ReadFile(model.dir.file("out") + "/" + kFile);
    ASSERT_EQ(bytes.size(), 236u);  // 27 doubles, 5 int32
    const auto value = [&](size_t i) {
        double v = 0.0;
        std::memcpy(&v, bytes.data() + 8 * i, 8);
        return v;
    };
    EXPECT_EQ(value(1), 5.0);       // layer 1
    EXPECT_EQ(value(2), 0.0);       // layer 2
    EXPECT_EQ(value(9), 0.05);      // thickness of layer 1
    EXPECT_EQ(value(16), 1.0);      // upperIndexSnow
    EXPECT_EQ(value(17), -9999.0);  // no snow_evaporation
    EXPECT_EQ(value(20), 5.0);      // snow_storage_total
    EXPECT_EQ(value(21), -5.0);     // air temperature
    EXPECT_EQ(value(24), 1000.0);   // elevation
    EXPECT_EQ(value(26), 2.0);      // wind
    std::int32_t ints[5] = {};
    std::memcpy(ints, bytes.data() + 216, sizeof ints);
    EXPECT_EQ(ints[0], 0);
    EXPECT_EQ(ints[1], 12);
    EXPECT_EQ(ints[2], 1);
    EXPECT_EQ(ints[3], 1);
    EXPECT_EQ(ints[4], 2001);
}

TEST_F(SnowDumpMode, NoFileWithoutDumpMode)
{
    SetUpCell(N, 0, 0);
    Step(12);
    EXPECT_TRUE(DumpFiles().empty());
}

TEST_F(SnowDumpMode, NoFileWithOneSnowLayer)
{
    SetUpCell(1, 1, 0);
    Step(12);
    EXPECT_TRUE(DumpFiles().empty());
}

TEST_F(SnowDumpMode, StaticGlacierGridIsDumped)
{
    // The cell is glacierized by half (no ice or firn melt); its glacier
    // value follows the elevation in the file and the wind moves one on.
    TestGrid& glacier = Put(gridname::kIceFirn, 0.0);
    glacier.cells[2][3] = 0.5;
    zone.cells[2][3] = 1.0;
    soilZones.cells[2][3] = 3.0;
    PutStacks(false);
    Put(inputname::kWindSpeed, 2.0);
    for (auto& row : temperature.cells) std::fill(row.begin(), row.end(), -5.0);
    Build(SnowSectionText("60", "2", "0.1", "0.85", "0") +
          "[ice_firn]\n1\n6\n4.8\n3.6\n2.4\n0\n0\n0\n0\n24\n12\n6\n0\n0\n0\nfirn.asc\n0\nqfirn.txt 0\n"
          "ice.asc\n0\nqice.txt 0\nqglac.txt 0\n");
    snow->BindLayeredSnowStack(true, types.data(), -1.0);
    snow->SetDumpOptions(1, 0, 0, 0);
    solid.rows[2][3][1] = 5.0;
    solid.rows[2][3][0] = 5.0;
    thickness.rows[2][3][1] = 0.05;
    density.rows[2][3][1] = 0.1;
    upper.cells[2][3] = 1.0;
    snow->Grid(SnowGrid::SnowstorageSolid)[2][3] = 5.0;
    snow->Grid(SnowGrid::SnowStorageTotal)[2][3] = 5.0;
    Step(12);
    ASSERT_EQ(DumpFiles(), std::vector<std::string>{kFile});
    const std::string bytes = testsupport::ReadFile(model.dir.file("out") + "/" + kFile);
    ASSERT_EQ(bytes.size(), 244u);  // 28 doubles, 5 int32
    const auto value = [&](size_t i) {
        double v = 0.0;
        std::memcpy(&v, bytes.data() + 8 * i, 8);
        return v;
    };
    EXPECT_EQ(value(24), 1000.0);  // elevation
    EXPECT_EQ(value(26), 0.5);     // ice_firn
    EXPECT_EQ(value(27), 2.0);     // wind
}

TEST_F(SnowDumpMode, CloseAfterDumpEndsTheStepWith199)
{
    SetUpCell(N, 1, 1);
    EXPECT_EQ(CodeOf([&] { snow->RunTimeStep(ModelDate{2001, 1, 1, 12, 0}); }), err::kCloseAfterDump);
    EXPECT_EQ(DumpFiles(), std::vector<std::string>{kFile});
    EXPECT_NE(model.console.str().find("Snowm odel: command line option -closeAfterDump active!"), std::string::npos);
}

TEST_F(SnowDumpMode, SameCellsDumpedWithOneAndFourThreads)
{
    SetUpCell(N, 1, 0);
    // Four more cells with snow above an empty layer, five in all.
    for (const auto& [r, c] : std::vector<std::pair<int, int>>{{1, 2}, {3, 1}, {3, 3}, {4, 2}}) {
        solid.rows[r][c][1] = 5.0;
        solid.rows[r][c][0] = 5.0;
        upper.cells[r][c] = 1.0;
        snow->Grid(SnowGrid::SnowstorageSolid)[r][c] = 5.0;
        snow->Grid(SnowGrid::SnowStorageTotal)[r][c] = 5.0;
    }
    const int before = omp_get_max_threads();
    std::vector<std::vector<std::string>> written;
    // The limit counts over the run: 3 files of the first step's five cells
    // with one thread, then with four threads up to 8, again 3 files.
    for (const auto& [threads, limit] : std::vector<std::pair<int, long>>{{1, 3}, {4, 8}}) {
        for (const std::string& name : DumpFiles()) std::filesystem::remove(model.dir.file("out") + "/" + name);
        omp_set_num_threads(threads);
        const ScopedParallelWorkThreshold everyLoopOnTheTeam(0);  // small grid: still on the team
        snow->SetDumpOptions(1, 0, 0, limit);
        Step(12);
        written.push_back(DumpFiles());
        std::sort(written.back().begin(), written.back().end());
    }
    omp_set_num_threads(before);
    const std::vector<std::string> firstThree = {"MPI_0_swes(1)_dump_row_1_col_2_2001010112.dmp",
                                                 "MPI_0_swes(1)_dump_row_2_col_3_2001010112.dmp",
                                                 "MPI_0_swes(1)_dump_row_3_col_1_2001010112.dmp"};
    EXPECT_EQ(written[0], firstThree);
    EXPECT_EQ(written[1], firstThree);
}

}  // namespace
}  // namespace snowstep_test
