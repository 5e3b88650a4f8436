// The snow model's time step on the small model (4 rows x 3 columns, one
// zone, cell (2, 3) outside the basin): degree-day melt of a 100 mm snow
// cover with its statistics and end grids, the energy balance through the
// object, daily steps with deposition, and the HRU copy with its check.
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
#include "snow/snowmod.h"
#include "tests/support/small_model.h"
#include "tests/support/test_support.h"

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

std::string SnowSectionText(const std::string& step, const std::string& method, const std::string& cwh,
                            const std::string& albMax, const std::string& writeCode)
{
    std::string t = "[snow_model]\n1 switch\n" + step + " time interval\n" + method +
                    " method\n1 transzone\n0 T0R\n0 T0\n" + cwh + " CWH\n0.5 CRFR\n3\n2\n0.5\n0.01 z0\n1 RMFMIN\n"
                    "3 RMFMAX\n0.4 ALBsnow_min\n" + albMax + " ALBsnow_max\n";
    const auto grid = [&](const std::string& name) { t += name + "\n" + writeCode + "\n"; };
    const auto statistic = [&](const std::string& name) { t += name + " 2001\n"; };
    grid("rain.asc");
    statistic("rain.stat");
    grid("snow.asc");
    statistic("snow.stat");
    grid("snowdays.asc");
    statistic("snowdays.stat");
    grid("snowage.asc");
    statistic("snowage.stat");
    statistic("albedo.stat");
    grid("outflow.asc");
    statistic("outflow.stat");
    grid("meltonly.asc");
    statistic("meltonly.stat");
    grid("solid.asc");
    grid("liquid.asc");
    statistic("storage.stat");
    grid("total.asc");
    t += "0 readgrid\n";
    if (std::stoi(method) > 4) {
        t += "snowtemp.asc\n0\n";
        statistic("snowtemp.stat");
        t += "surftemp.asc\n0\n";
        statistic("surftemp.stat");
        t += "input.asc\n0\n";
        statistic("input.stat");
        t += "mobile.asc\n0\n";
        statistic("mobile.stat");
        t += "deposition.asc\n0\n";
        statistic("deposition.stat");
        t += "55\n1\n30\n0.01\n1\n1\n1 EnBalScaling\n";
    }
    return t;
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

    units.cells[4][2] = 7.0;
    EXPECT_EQ(CodeOf([&] { Step(2); }), err::kInvalidHydrologicResponseUnit);
    EXPECT_NE(model.console.str().find("invalid hydrologic response unit 7 at row 4, column 2 in snow_model"),
              std::string::npos);
    EXPECT_NE(model.Xml().find("invalid hydrologic response unit 7 at row 4, column 2 in snow_model"),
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
