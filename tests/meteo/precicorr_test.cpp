// The precipitation correction on interpolators of the fixture basin: its
// section, the choice between station and grid mode, the correction of the
// station values with the temperature and wind at each station, the refit
// of the precipitation's elevation regression, and the correction of the
// grid cell by cell.
#include "meteo/precicorr.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "meteo/meteoint.h"
#include "meteo_test_support.h"

namespace precicorr_test {

using meteotest::Section;
using settingstest::Expected;

namespace {

constexpr double kGridNodata = -9999.0;
constexpr double kMissing = -10000.0;  // station marker of nodata 9999

// threshold 0, rain 1.05 + 0.02 u, snow 1.2 + 0.1 u.
std::string CorrectionSection(int doIt = 1)
{
    return "[precipitation_correction]\n" + std::to_string(doIt) +
           " do_it\n0 threshold\n1.05 b_rain\n0.02 a_rain\n1.2 b_snow\n0.1 a_snow\n";
}

// Four stations in the basin; 99999 is missing with nodata 9999.
std::string Stations(const std::string& values)
{
    std::string text = "stations\nYYYY MM DD HH 600 700 800 650\n"
                       "YYYY MM DD HH 3500250 3500550 3500650 3500350\n"
                       "YYYY MM DD HH 5500350 5500250 5500450 5500150\nS1 S2 S3 S4\n";
    for (int h = 0; h <= 5; ++h) text += "2001 05 01 0" + std::to_string(h) + " " + values + "\n";
    return text;
}

// An input of `name` from `file`, by IDW that sees only a station on the
// point (maximum distance 50 m) unless the method says otherwise.
Section Input(const std::string& name, const std::string& file, const std::string& method = "1",
              const std::string& methodLine = "regression.txt")
{
    Section s;
    s.name = name;
    s.result = name;
    s.statistic = name + ".stat 0";
    s.stationLines = {file};
    s.method = method;
    s.methodLine = methodLine;
    s.maxDistance = "50";
    s.limits = {"-1000", "-1000", "1000", "1000"};
    return s;
}

// The fixture basin with interpolators of `sections` (in this order, entry
// 0 empty) and the correction made on them.
struct CorrectionRun : meteotest::InterpolatorRun {
    InterpolatorList interpolators{1};
    std::vector<std::string> names{""};
    std::unique_ptr<precicorrclass> correction;
    int error = 0;

    ~CorrectionRun()
    {
        if (correction) correction->DeleteModule();
        for (auto& interpolator : interpolators) {
            if (interpolator) interpolator->DeleteModule();
        }
    }

    meteointerpol& Interpolator(int i) { return dynamic_cast<meteointerpol&>(*interpolators[static_cast<size_t>(i)]); }

    // False when the settings or an interpolator fail; `error` is the
    // correction's code.
    bool Start(const std::vector<Section>& sections, const std::string& correctionSection,
               const std::string& standardGrids = "0\n", bool routingOnly = false)
    {
        basintest::ControlText control;
        control.outputInterval = "[output_interval]\n24\n1\n0\n60\nDefaultOutputDirectory = out/\n\n";
        control.rest = "[output_list]\n0\n[coordinates]\n50.5\n8.25\n15\n1\n[radiation_correction]\n0\n[irrigation]\n0\n" +
                       correctionSection;
        control.modelTime = meteotest::MeteoSections(sections);
        control.standardGrids = standardGrids;
        if (Run(control.Text()) != 0) return false;
        common = settings->GetModelSettings();
        common.log = &log;
        common.gridTable = &table;
        common.statisticsRegistry = registry.data();
        common.statisticsRegistryCapacity = kStatisticsRegistryCapacity;
        common.routingOnly = routingOnly;
        for (const Section& s : sections) {
            int code = 0;
            auto made = Make(code, s.name);
            if (code != 0) return false;
            interpolators.push_back(std::move(made));
            names.push_back(s.name);
        }
        const int code = testsupport::CodeOf([&] {
            correction = std::make_unique<precicorrclass>(common, interpolators, names,
                                                          static_cast<int>(sections.size()));
        });
        error = code == -1 ? 0 : code;
        return true;
    }
};

// A basin grid of `value(row, column)` for "[standard_grids]".
template <typename Value>
std::string BasinGrid(Value value)
{
    std::string text = "ncols 8\nnrows 6\nxllcorner 3500000\nyllcorner 5500000\ncellsize 100\nnodata_value -9999\n";
    for (int row = 1; row <= 6; ++row) {
        for (int column = 1; column <= 8; ++column) {
            text += std::to_string(value(row, column)) + (column < 8 ? " " : "\n");
        }
    }
    return text;
}

TEST(PrecipitationCorrection, ReadsItsSection)
{
    struct Case {
        std::string name;
        std::string section;
        bool routingOnly;
        int error;
        std::string message;  // the last entry when failing
    };
    const Case cases[] = {
        {"no section", "", false, err::kControlValue,
         "error in control file, [precipitation_correction]; (EOF)not found!"},
        {"a value that is no number", "[precipitation_correction]\n1\n0\n1.05\nwindy\n1.2\n0.1\n", false,
         err::kControlValue, "error in control file, Anstieg Regen fuer ; precipitation_correctionnot found!"},
        {"a value missing", "[precipitation_correction]\n1\n0\n1.05\n0.02\n1.2\n", false, err::kControlValue,
         "error in control file, Anstieg Schnee fuer ; precipitation_correctionnot found!"},
        {"switched off", CorrectionSection(0), false, 0, ""},
        {"routing-only mode switches it off", CorrectionSection(1), true, 0, ""},
        {"on", CorrectionSection(1), false, 0, ""},
    };
    for (const Case& c : cases) {
        CorrectionRun run;
        run.Write("stations.txt", Stations("10 10 10 10"));
        ASSERT_TRUE(run.Start({Input("precipitation", "stations.txt")}, c.section, "0\n", c.routingOnly)) << c.name;
        EXPECT_EQ(run.error, c.error) << c.name;
        if (c.error != 0) {
            const auto entries = run.Entries();
            ASSERT_FALSE(entries.empty());
            EXPECT_EQ(entries.back(), Expected(0, c.message)) << c.name;
            continue;
        }
        ASSERT_NE(run.correction, nullptr);
        EXPECT_EQ(run.correction->GetSwitch(), c.name == "on" ? 1 : 0) << c.name;
        EXPECT_FALSE(run.correction->GetControlFile().IsOpen()) << c.name;
        const precicorr::CatchCoefficients& k = run.correction->Coefficients();
        EXPECT_EQ(k.threshold, 0.0);
        EXPECT_EQ(k.bRain, 1.05);
        EXPECT_EQ(k.aRain, 0.02);
        EXPECT_EQ(k.bSnow, 1.2);
        EXPECT_EQ(k.aSnow, 0.1);
    }
}

// Grid mode when the precipitation is no input, the temperature or wind
// exists only as a grid, or comes from listed grids.
TEST(PrecipitationCorrection, ChoosesStationOrGridMode)
{
    const std::string list = "list\nYYYY MM DD HH 100\nYYYY MM DD HH 3500000\nYYYY MM DD HH 5500000\nfiles\n"
                             "2001 5 1 1 t.asc\n2001 5 1 2 t.asc\n";
    Section listed = Input("temperature", "list.txt", "9", "1 2 127 3 4");
    struct Case {
        std::string name;
        std::vector<Section> inputs;
        std::string standardGrids;
        bool gridMode;
    };
    const std::string temperatureGrid = "1\nt.asc temperature 0\n";
    const std::string windGrid = "1\nt.asc wind_speed 0\n";
    const std::string precipitationGrid = "1\nt.asc precipitation 0\n";
    const Case cases[] = {
        {"all three interpolated", {Input("precipitation", "s.txt"), Input("temperature", "s.txt"),
                                    Input("wind_speed", "s.txt")}, "0\n", false},
        {"precipitation alone", {Input("precipitation", "s.txt")}, "0\n", false},
        {"temperature only as a grid", {Input("precipitation", "s.txt")}, temperatureGrid, true},
        {"wind only as a grid", {Input("precipitation", "s.txt"), Input("temperature", "s.txt")}, windGrid, true},
        {"precipitation only as a grid", {Input("temperature", "s.txt")}, precipitationGrid, true},
        {"temperature from listed grids", {Input("precipitation", "s.txt"), listed}, "0\n", true},
        // A name that only resembles an input's is none.
        {"names are exact", {Input("precipitation", "s.txt"), Input("temperature2", "s.txt")}, "0\n", false},
    };
    for (const Case& c : cases) {
        CorrectionRun run;
        run.Write("s.txt", Stations("10 10 10 10"));
        run.Write("list.txt", list);
        run.Write("t.asc", BasinGrid([](int, int) { return 15; }));
        ASSERT_TRUE(run.Start(c.inputs, CorrectionSection(), c.standardGrids)) << c.name;
        ASSERT_EQ(run.error, 0) << c.name;
        EXPECT_EQ(run.correction->IsGridMode(), c.gridMode) << c.name;
    }

    // No precipitation at all: the grid is required.
    CorrectionRun run;
    run.Write("s.txt", Stations("10 10 10 10"));
    ASSERT_TRUE(run.Start({Input("temperature", "s.txt")}, CorrectionSection()));
    EXPECT_EQ(run.error, err::kGridRequired);
    const auto entries = run.Entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_NE(entries.back().description.find("precipitation not found in memory"), std::string::npos);
}

// Station mode: each station value with the temperature and wind at that
// station. S1 rain in wind, S2 at the threshold (snow), S3 missing, S4
// without temperature (rain) and without a wind reading of its own: the
// equal readings of the others give the wind everywhere, as in their grid.
TEST(PrecipitationCorrection, CorrectsTheStationValues)
{
    struct Case {
        std::string name;
        int doIt;
        bool withWind;
        std::vector<double> expected;  // stations 1..4
    };
    const Case cases[] = {
        {"temperature and wind", 1, true, {11.1, 15.0, kMissing, 11.1}},
        {"no wind input: calm", 1, false, {10.5, 12.0, kMissing, 10.5}},
        {"switched off", 0, true, {10.0, 10.0, kMissing, 10.0}},
    };
    for (const Case& c : cases) {
        CorrectionRun run;
        run.Write("p.txt", Stations("10 10 99999 10"));
        run.Write("t.txt", Stations("15 0 15 99999"));
        run.Write("u.txt", Stations("3 3 3 99999"));
        std::vector<Section> inputs{Input("precipitation", "p.txt"), Input("temperature", "t.txt")};
        if (c.withWind) inputs.push_back(Input("wind_speed", "u.txt"));
        ASSERT_TRUE(run.Start(inputs, CorrectionSection(c.doIt))) << c.name;
        ASSERT_EQ(run.error, 0) << c.name;
        ASSERT_FALSE(run.correction->IsGridMode());
        run.correction->CorrectStationValues();
        const std::vector<double>& values = run.Interpolator(1).StationValues(0);
        for (size_t j = 1; j <= 4; ++j) EXPECT_NEAR(values[j], c.expected[j - 1], 1e-12) << c.name << ", S" << j;
        // The temperature and wind stay as they are.
        EXPECT_EQ(run.Interpolator(2).StationValues(0)[1], 15.0);
    }
}

// Methods 10 and 11: the regression of the step is refitted to corrected
// values, with the temperature and wind at each sampled height (here one
// station each, taken everywhere by the nearest-station method).
TEST(PrecipitationCorrection, RefitsTheElevationRegression)
{
    struct Case {
        std::string name;
        std::string method;
        std::string temperature;  // station values, empty: no input
        std::string wind;
        double factor;
    };
    const Case cases[] = {
        {"no temperature, no wind: b_rain", "10", "", "", 1.05},
        {"snow in wind", "10", "-20 -20 -20 -20", "2 2 2 2", 1.2 + 0.1 * 2},
        {"rain in wind", "11", "20 20 20 20", "2 2 2 2", 1.05 + 0.02 * 2},
        {"wind missing: calm", "11", "20 20 20 20", "99999 99999 99999 99999", 1.05},
    };
    for (const Case& c : cases) {
        CorrectionRun run;
        run.Write("p.txt", Stations("10 10 10 10"));
        run.Write("t.txt", Stations(c.temperature));
        run.Write("u.txt", Stations(c.wind));
        std::vector<Section> inputs{Input("precipitation", "p.txt", c.method, "0 2000 100 0 100")};
        if (!c.temperature.empty()) inputs.push_back(Input("temperature", "t.txt", "4"));
        if (!c.wind.empty()) inputs.push_back(Input("wind_speed", "u.txt", "4"));
        ASSERT_TRUE(run.Start(inputs, CorrectionSection())) << c.name;
        ASSERT_EQ(run.error, 0) << c.name;
        run.correction->SetMaxElevation(1500.0);

        meteointerpol& precipitation = run.Interpolator(1);
        meteo::RegressionSet set = precipitation.GetRegressionParameters();
        set.intercept = {0, 2, 2, 2};
        set.gradient = {0, 0, 0.004, 0.004};
        set.upper = 1000;
        precipitation.SetRegressionParameters(set);
        run.correction->CorrectStationValues();

        const meteo::RegressionSet refitted = precipitation.GetRegressionParameters();
        EXPECT_NEAR(refitted.intercept[1], 2.0, 1e-12) << c.name;
        EXPECT_NEAR(refitted.gradient[1], 0.0, 1e-12) << c.name;
        for (size_t zone = 2; zone <= 3; ++zone) {
            EXPECT_NEAR(refitted.intercept[zone], 2.0 * c.factor, 1e-9) << c.name << ", zone " << zone;
            EXPECT_NEAR(refitted.gradient[zone], 0.004 * c.factor, 1e-12) << c.name << ", zone " << zone;
        }
        EXPECT_EQ(refitted.upper, 1000.0) << c.name;
        // Method 10 has no station values to correct, 11 has.
        const double expectedStation = c.method == "10" ? 10.0 : 10.0 * c.factor;
        EXPECT_NEAR(precipitation.StationValues(0)[1], expectedStation, 1e-12) << c.name;
    }
}

// Grid mode: every domain cell of this process with precipitation, by the
// cell's temperature (15 in the west, 0 in the east) and wind (3).
TEST(PrecipitationCorrection, CorrectsTheGrid)
{
    for (const int doIt : {1, 0}) {
        CorrectionRun run;
        run.Write("s.txt", Stations("10 10 10 10"));
        run.Write("t.asc", BasinGrid([](int, int column) { return column <= 4 ? 15 : 0; }));
        ASSERT_TRUE(run.Start({Input("precipitation", "s.txt"), Input("wind_speed", "s.txt")}, CorrectionSection(doIt),
                              "1\nt.asc temperature 0\n"));
        ASSERT_EQ(run.error, 0);
        EXPECT_EQ(run.correction->IsGridMode(), doIt == 1);

        double** rain = run.Interpolator(1).GetResultGrid();
        double** wind = run.Interpolator(2).GetResultGrid();
        for (int row = 1; row <= 6; ++row) {
            for (int column = 1; column <= 8; ++column) {
                rain[row][column] = 10.0;
                wind[row][column] = 3.0;
            }
        }
        rain[2][3] = kGridNodata;  // not computed
        rain[3][3] = kMissing;     // no station in range
        wind[5][3] = kGridNodata;  // calm
        double** regions = run.table[run.table.Find("MPIRegions", false)].data;
        ASSERT_NE(regions, nullptr);
        regions[5][6] = 1.0;  // another process's cell
        run.correction->CorrectGrid();

        for (int row = 1; row <= 6; ++row) {
            for (int column = 1; column <= 8; ++column) {
                // Outside the domain (and at its hole (4, 4), which belongs
                // to no process) nothing changes.
                double expected = !basintest::InDomain(row, column) ? 10.0 : column <= 4 ? 11.1 : 15.0;
                if (row == 2 && column == 3) expected = kGridNodata;
                if (row == 3 && column == 3) expected = kMissing;
                if (row == 5 && column == 3) expected = 10.5;
                if (row == 5 && column == 6) expected = 10.0;
                if (doIt == 0 && expected > 0) expected = 10.0;
                EXPECT_NEAR(rain[row][column], expected, 1e-12) << "do_it " << doIt << ", cell " << row << ", "
                                                                << column;
            }
        }
        regions[5][6] = 0.0;
    }
}

}  // namespace

}  // namespace precicorr_test
