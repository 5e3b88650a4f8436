// orvanvzo64 on the example basin with the precipitation correction on:
// the corrected precipitation grid a hydrologist finds in the output folder,
// in station mode, in grid mode, and with an elevation regression whose
// refit has no zone-2 span.
//
// Inputs of method 1 (maximum distance 10000 m), each from one station at
// the basin's centre: "precipitation" 10 mm, "temperature" 15 deg C,
// "wind_speed" 3 m/s every hour; threshold 0, rain 1.05 + 0.02 u, snow
// 1.2 + 0.1 u; the regional superposition is off.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "meteo_test_support.h"

namespace precicorr_run_test {

using meteotest::BasinProcess;
using meteotest::Section;

namespace {

std::string CentreStation(double value)
{
    std::ostringstream text;
    text << "centre\nYYYY MM DD HH 504\nYYYY MM DD HH 3500400\nYYYY MM DD HH 5500300\ncentre\n";
    for (int h = 0; h <= 5; ++h) text << "2001 05 01 0" << h << " " << value << "\n";
    return text.str();
}

std::string CorrectionSection(int doIt)
{
    return "[precipitation_correction]\n" + std::to_string(doIt) +
           "       do_it\n0       threshold\n1.05    b_rain\n0.02    a_rain\n1.2     b_snow\n0.1     a_snow\n";
}

Section Input(const std::string& name, const std::string& file, const std::string& writeCode = "0")
{
    Section s;
    s.name = name;
    s.stationLines = {file};
    s.result = name + ".asc";
    s.writeCode = writeCode;
    s.statistic = name + ".stat 0";
    s.maxDistance = "10000";
    return s;
}

// The run with these inputs, the correction switch and further sections;
// `without` leaves sections of the example out.
std::unique_ptr<BasinProcess> RunWith(const std::vector<Section>& inputs, int doIt,
                                      const std::vector<std::pair<std::string, std::string>>& files,
                                      const std::string& more = "", std::vector<std::string> without = {})
{
    std::vector<std::string> options{"--without", "output_interval", "--without", "precipitation_correction"};
    for (const std::string& section : without) {
        options.push_back("--without");
        options.push_back(section);
    }
    const std::string sections = meteotest::OutputInterval(24, 60) + meteotest::MeteoSections(inputs) +
                                 CorrectionSection(doIt) + more;
    return meteotest::RunExampleBasin(sections, files, options);
}

// The cells of out/precipitation.asc, rows 1..6, columns 1..8.
std::vector<std::vector<double>> PrecipitationCells(const BasinProcess& run)
{
    const auto lines = testsupport::ReadLines(run.dir.file("out/precipitation.asc"));
    std::vector<std::vector<double>> cells(7, std::vector<double>(9, 0.0));
    EXPECT_EQ(lines.size(), 12u);
    for (size_t k = 6; k < lines.size() && k < 12; ++k) {
        std::istringstream in(lines[k]);
        for (int column = 1; column <= 8; ++column) in >> cells[k - 5][static_cast<size_t>(column)];
    }
    return cells;
}

bool InDomain(int row, int column) { return row >= 2 && row <= 5 && column >= 2 && column <= 7; }

// Every domain cell holds `value(column)`, every other cell nodata.
template <typename Value>
void ExpectPrecipitation(const BasinProcess& run, Value value, const std::string& what)
{
    const auto cells = PrecipitationCells(run);
    for (int row = 1; row <= 6; ++row) {
        for (int column = 1; column <= 8; ++column) {
            const double expected = InDomain(row, column) ? value(column) : -9999.0;
            EXPECT_NEAR(cells[static_cast<size_t>(row)][static_cast<size_t>(column)], expected, 1e-3)
                << what << ", cell " << row << ", " << column;
        }
    }
}

const std::vector<std::pair<std::string, std::string>> kStationFiles{
    {"p.txt", CentreStation(10)}, {"t.txt", CentreStation(15)}, {"u.txt", CentreStation(3)},
    {"t0.txt", CentreStation(0)}};

TEST(PrecipitationCorrectionRun, StationValuesCorrectedForRainInWind)
{
    const auto run = RunWith({Input("precipitation", "p.txt", "1"), Input("temperature", "t.txt"),
                              Input("wind_speed", "u.txt")},
                             1, kStationFiles);
    ASSERT_EQ(run->result.exitStatus, 0) << run->result.out;
    EXPECT_TRUE(testsupport::XmlWellFormed(run->dir.file("Orvan_Diag.xml")));
    ExpectPrecipitation(*run, [](int) { return 11.1; }, "1.05 + 0.02 x 3");
}

TEST(PrecipitationCorrectionRun, SnowCalmAndSwitchedOff)
{
    struct Case {
        std::string name;
        std::vector<Section> inputs;
        int doIt;
        double expected;  // [mm]
    };
    const Case cases[] = {
        {"temperature at the threshold: the snow pair",
         {Input("precipitation", "p.txt", "1"), Input("temperature", "t0.txt"), Input("wind_speed", "u.txt")}, 1,
         15.0},
        {"no wind input: calm", {Input("precipitation", "p.txt", "1"), Input("temperature", "t.txt")}, 1, 10.5},
        {"do_it 0", {Input("precipitation", "p.txt", "1"), Input("temperature", "t.txt"), Input("wind_speed", "u.txt")},
         0, 10.0},
    };
    for (const Case& c : cases) {
        const auto run = RunWith(c.inputs, c.doIt, kStationFiles);
        ASSERT_EQ(run->result.exitStatus, 0) << c.name << "\n" << run->result.out;
        ExpectPrecipitation(*run, [&](int) { return c.expected; }, c.name);
    }
}

// Temperature only as the standard grid "temperature": grid mode, the
// interpolated grid is corrected after the interpolation.
TEST(PrecipitationCorrectionRun, TemperatureGridCorrectsTheInterpolatedGrid)
{
    std::string grid = "ncols 8\nnrows 6\nxllcorner 3500000\nyllcorner 5500000\ncellsize 100\nnodata_value -9999\n";
    for (int row = 1; row <= 6; ++row) grid += "15 15 15 15 15 15 15 15\n";
    auto files = kStationFiles;
    files.emplace_back("temperature.asc", grid);
    const std::string standardGrids = "[standard_grids]\n3\nriver_links.asc river_links 0\n"
                                      "regions.asc regression_regions 0\ntemperature.asc temperature 0\n";
    const auto run = RunWith({Input("precipitation", "p.txt", "1"), Input("wind_speed", "u.txt")}, 1, files,
                             standardGrids, {"standard_grids"});
    ASSERT_EQ(run->result.exitStatus, 0) << run->result.out;
    ExpectPrecipitation(*run, [](int) { return 11.1; }, "grid mode");
}

// With the regional superposition on, the stations stay as measured and the
// interpolated grid is corrected once, after the superposition.
TEST(PrecipitationCorrectionRun, SuperpositionOnCorrectsTheGridOnly)
{
    const std::string superposition =
        "[RegionalSuperposition]\n1       flow control parameter\n60      time interval\nNumberOfEntities = 0;\n";
    const auto run = RunWith({Input("precipitation", "p.txt", "1"), Input("temperature", "t.txt"),
                              Input("wind_speed", "u.txt")},
                             1, kStationFiles, superposition, {"RegionalSuperposition"});
    ASSERT_EQ(run->result.exitStatus, 0) << run->result.out;
    ExpectPrecipitation(*run, [](int) { return 11.1; }, "corrected once");
}

// Method 10 from stations at 500 m (4 mm) and 1500 m (8 mm) with the lower
// inversion at 0: the step's regression is 2 + 0.004 h in zones 2 and 3
// with the upper inversion at 0, so zone 2 has no span to sample. The run
// ends normally; zone 3 is refitted and reaches the grid. Its samples have
// no position, where the temperature and wind IDW find no station within
// 10000 m; their one station fills their grids all the same, so the
// samples take 15 deg C and 3 m/s too: rain in wind, 1.05 + 0.02 x 3.
TEST(PrecipitationCorrectionRun, RefitWithTheUpperInversionAtZero)
{
    Section precipitation = Input("precipitation", "p2.txt", "1");
    precipitation.method = "10";
    precipitation.methodLine = "0 2000 100 0 100";
    auto files = kStationFiles;
    files.emplace_back("p2.txt", "two\nYYYY MM DD HH 500 1500\nYYYY MM DD HH 3500200 3500600\n"
                                 "YYYY MM DD HH 5500300 5500300\nlow high\n2001 05 01 00 4 8\n2001 05 01 01 4 8\n"
                                 "2001 05 01 02 4 8\n2001 05 01 03 4 8\n2001 05 01 04 4 8\n2001 05 01 05 4 8\n");
    const auto run = RunWith({precipitation, Input("temperature", "t.txt"), Input("wind_speed", "u.txt")}, 1, files);
    ASSERT_EQ(run->result.exitStatus, 0) << run->result.out;
    // The elevation of column c is 500 + c.
    ExpectPrecipitation(*run, [](int column) { return 1.11 * (2.0 + 0.004 * (500 + column)); }, "refitted zone 3");
}

}  // namespace

}  // namespace precicorr_run_test
