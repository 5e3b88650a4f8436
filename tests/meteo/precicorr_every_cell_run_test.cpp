// orvanvzo64 with the gauge-catch correction on the example basin
// (make_example_basin --meteo: elevations 501-508 m, stations Valley 480 m,
// Ridge 530 m, Middle 505 m, hourly 1.-2.1.2020, a shower from 06:00 to
// 09:00) and on the example valley (--valley --days 3: four stations, rain
// on 3.5.2001 from 06:00): the corrected precipitation reaches every cell,
// whichever zone of an elevation regression or which lapse-rate shift
// carries it; equal readings are judged after the correction; a gauge's
// -9999 is missing; a missing start date is a FATAL entry. "Uncorrected" is
// the same run with do_it 0.
//
// The runs depend on the OpenMP thread count only through the program's
// own cell loops (results must not).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "gridio/grid_formats.h"
#include "tests/support/test_support.h"

namespace precicorr_every_cell_run_test {

using testsupport::ProcessResult;
using testsupport::ProgramPath;
using testsupport::RunProcess;

namespace {

// Correction values in file order: do_it, threshold, b_rain, a_rain, b_snow,
// a_snow.
const std::string kCorrection = "1 0 1.05 0 1.05 0";

// Replaces the first `from` at or after `at` in `text`; fails the test when
// there is none.
void ReplaceFrom(std::string& text, size_t at, const std::string& from, const std::string& to)
{
    const size_t found = text.find(from, at);
    ASSERT_NE(found, std::string::npos) << from;
    text.replace(found, from.size(), to);
}

// The six lines of "[precipitation_correction]".
void SetCorrection(std::string& control, const std::string& values)
{
    std::istringstream in(values);
    std::string lines;
    for (std::string v; in >> v;) lines += v + "\n";
    const size_t head = control.find("[precipitation_correction]\n");
    ASSERT_NE(head, std::string::npos);
    const size_t begin = head + std::string("[precipitation_correction]\n").size();
    size_t end = begin;
    for (int k = 0; k < 6; ++k) end = control.find('\n', end) + 1;
    control.replace(begin, end - begin, lines);
}

// The run of one edited fixture in its folder.
struct FixtureRun {
    testsupport::TempDir dir;
    ProcessResult result;
    std::vector<std::string> messages;

    std::string Control() const { return testsupport::ReadFile(dir.file("basin.ctl")); }
    void Start(const std::string& control, const std::vector<std::string>& options = {})
    {
        testsupport::WriteFile(dir.file("basin.ctl"), control);
        std::vector<std::string> args = options;
        args.push_back("basin.ctl");
        result = RunProcess(ProgramPath("orvanvzo64"), args, dir.path());
        messages = testsupport::DiagMessageLines(dir.file("Orvan_Diag.xml"));
    }
    bool Logged(int level, const std::string& text) const
    {
        return std::find(messages.begin(), messages.end(), testsupport::DiagLine(level, text)) != messages.end();
    }
};

// ------------------------------------------------------------ basin B

// Edits of B: the precipitation method and its line, the altitudes of
// precipitation.txt, the values of its wet rows (06-09 h) and the
// correction.
struct BasinEdits {
    std::string method = "11";
    std::string methodLine = "490 520 5 0 100";
    std::string altitudes;  // empty: as generated
    std::string wetRow;     // empty: as generated
    std::string correction = kCorrection;
    std::string temperatureRow07;  // empty: as generated
};

std::unique_ptr<FixtureRun> RunBasin(const BasinEdits& e, const std::vector<std::string>& options = {})
{
    auto run = std::make_unique<FixtureRun>();
    const ProcessResult made =
        RunProcess(ProgramPath("make_example_basin"), {run->dir.path().string(), "--meteo"}, run->dir.path());
    EXPECT_EQ(made.exitStatus, 0) << made.err;
    std::string control = run->Control();
    ReplaceFrom(control, 0, "DefaultOutputDirectory = out/\n", "DefaultOutputDirectory = out/\nWriteAsciiGrids = 1\n");
    ReplaceFrom(control, control.find("[temperature]\n"), "50      write code", "2       write code");
    const size_t section = control.find("[precipitation]\n");
    ReplaceFrom(control, section, "11       interpolation method", e.method + "       interpolation method");
    ReplaceFrom(control, section, "490 520 5 0 100", e.methodLine);
    ReplaceFrom(control, section, "50      write code", "2       write code");
    SetCorrection(control, e.correction);

    std::string precipitation = testsupport::ReadFile(run->dir.file("precipitation.txt"));
    if (!e.altitudes.empty()) ReplaceFrom(precipitation, 0, "YYYY MM DD HH 480 530 505", "YYYY MM DD HH " + e.altitudes);
    if (!e.wetRow.empty()) {
        for (const char* hour : {"06", "07", "08", "09"}) {
            const std::string stamp = std::string("2020 01 01 ") + hour + " ";
            const size_t at = precipitation.find(stamp);
            EXPECT_NE(at, std::string::npos);
            precipitation.replace(at, precipitation.find('\n', at) - at, stamp + e.wetRow);
        }
    }
    testsupport::WriteFile(run->dir.file("precipitation.txt"), precipitation);
    if (!e.temperatureRow07.empty()) {
        std::string stations = testsupport::ReadFile(run->dir.file("stations.txt"));
        const size_t at = stations.find("2020 01 01 07 ");
        EXPECT_NE(at, std::string::npos);
        stations.replace(at, stations.find('\n', at) - at, "2020 01 01 07 " + e.temperatureRow07);
        testsupport::WriteFile(run->dir.file("stations.txt"), stations);
    }
    run->Start(control, options);
    return run;
}

BasinEdits Uncorrected(BasinEdits e)
{
    e.correction = "0 0 1.05 0 1.05 0";
    return e;
}

// The domain cells (rows 2-5, columns 2-7) of a dated grid of B.
std::vector<std::vector<double>> Domain(const FixtureRun& run, const std::string& file)
{
    const auto cells = testsupport::ExampleBasinGridCells(run.dir.file(file));
    std::vector<std::vector<double>> domain;
    for (int row = 2; row <= 5; ++row) {
        domain.emplace_back(cells[static_cast<size_t>(row)].begin() + 2, cells[static_cast<size_t>(row)].begin() + 8);
    }
    return domain;
}

// The total of the statistics row of 1.1.2020 at `hour`.
double StatisticAt(const FixtureRun& run, const std::string& file, int hour)
{
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "2020\t 1\t 1\t%2d\t", hour);
    for (const std::string& line : testsupport::ReadLines(run.dir.file(file))) {
        if (line.rfind(stamp, 0) != 0) continue;
        return std::stod(line.substr(line.find_last_of('\t') + 1));
    }
    ADD_FAILURE() << "no row for hour " << hour << " in " << file;
    return 0.0;
}

// Method 10 with both inversions far above the basin (one regression line
// 0.005 h through 400 m / 2, 800 m / 4, 1200 m / 6): the refit used to move
// the upper inversion to 0, leaving every cell uncorrected in zone 3.
TEST(CorrectedEveryCellRun, FlatHighUpperZoneOfAStepRegression)
{
    BasinEdits e;
    e.method = "10";
    e.methodLine = "5000 6000 100 0 10";
    e.altitudes = "400 1200 800";
    e.wetRow = "2.00 6.00 4.00";
    const auto corrected = RunBasin(e);
    ASSERT_EQ(corrected->result.exitStatus, 0) << corrected->result.out;
    const std::vector<double> row{2.6355, 2.64075, 2.646, 2.65125, 2.6565, 2.66175};  // 0.00525 x 502..507 m
    for (const auto& cells : Domain(*corrected, "out/precipitation_20200101.0700")) {
        for (size_t k = 0; k < row.size(); ++k) EXPECT_NEAR(cells[k], row[k], 1e-5) << k;
    }
    EXPECT_NEAR(StatisticAt(*corrected, "out/precipitation.stat", 7), 2.649, 5e-4);

    const auto uncorrected = RunBasin(Uncorrected(e));
    ASSERT_EQ(uncorrected->result.exitStatus, 0);
    EXPECT_NEAR(Domain(*uncorrected, "out/precipitation_20200101.0700")[0][0], 2.51, 1e-5);
    EXPECT_NEAR(StatisticAt(*uncorrected, "out/precipitation.stat", 7), 2.523, 5e-4);
}

// Method 11 as generated: the stations collapse into one flat level, which
// lies in zone 3 at the basin's height and was not refitted.
TEST(CorrectedEveryCellRun, FlatRegressionMixedWithIdw)
{
    const auto corrected = RunBasin(BasinEdits{});
    const auto uncorrected = RunBasin(Uncorrected(BasinEdits{}));
    ASSERT_EQ(corrected->result.exitStatus, 0) << corrected->result.out;
    ASSERT_EQ(uncorrected->result.exitStatus, 0);
    for (const char* hour : {"06", "07", "08", "09"}) {
        const std::string file = std::string("out/precipitation_20200101.") + hour + "00";
        const auto c = Domain(*corrected, file);
        const auto u = Domain(*uncorrected, file);
        for (size_t row = 0; row < c.size(); ++row) {
            for (size_t column = 0; column < c[row].size(); ++column) {
                EXPECT_NEAR(c[row][column], 1.05 * u[row][column], 1e-5) << file << " " << row << " " << column;
            }
        }
    }
    EXPECT_NEAR(StatisticAt(*corrected, "out/precipitation.stat", 7), 1.404, 5e-4);
    // Both rows are rounded to three decimals.
    EXPECT_NEAR(StatisticAt(*corrected, "out/precipitation.stat", 7),
                1.05 * StatisticAt(*uncorrected, "out/precipitation.stat", 7), 1.1e-3);
}

// IDW of equal readings 1.5: at 06:00 the Ridge (-0.02 deg C) has snow
// (1.2) and the others rain (1.05), so the corrected readings 1.575, 1.8,
// 1.575 are weighted by 1/d^2 at the cells' lower-left corners; at 07:00
// all have rain and the grid is 1.575. A temperature reading of -9999 is
// missing: the two others are equal and fill the grid.
TEST(CorrectedEveryCellRun, EqualReadingsJudgedAfterTheCorrection)
{
    BasinEdits e;
    e.method = "1";
    e.methodLine = "none";
    e.wetRow = "1.50 1.50 1.50";
    e.correction = "1 0 1.05 0 1.2 0";
    e.temperatureRow07 = "1.13 -9999 1.13";
    const auto run = RunBasin(e);
    ASSERT_EQ(run->result.exitStatus, 0) << run->result.out;
    const std::vector<double> row2{1.59997, 1.5981, 1.59171, 1.58898, 1.61582, 1.68717};
    const auto six = Domain(*run, "out/precipitation_20200101.0600");
    for (size_t k = 0; k < row2.size(); ++k) EXPECT_NEAR(six[0][k], row2[k], 1e-5) << k;
    for (const auto& cells : Domain(*run, "out/precipitation_20200101.0700")) {
        for (double v : cells) EXPECT_NEAR(v, 1.575, 1e-9);
    }
    for (const auto& cells : Domain(*run, "out/temperature_20200101.0700")) {
        for (double v : cells) EXPECT_NEAR(v, 1.13, 1e-9);
    }
}

// A start date the station file lacks stops the run with 51, and the cause
// stays in a log filtered down to its errors.
TEST(CorrectedEveryCellRun, MissingStartDateIsAFatalEntry)
{
    auto run = std::make_unique<FixtureRun>();
    const ProcessResult made =
        RunProcess(ProgramPath("make_example_basin"), {run->dir.path().string(), "--meteo"}, run->dir.path());
    ASSERT_EQ(made.exitStatus, 0);
    std::string control = run->Control();
    ReplaceFrom(control, 0, "1       start day", "3       start day");
    ReplaceFrom(control, 0, "2       end day", "3       end day");
    run->Start(control, {"-diaglevel:ERROR"});
    EXPECT_EQ(run->result.exitStatus, 51);
    EXPECT_TRUE(run->Logged(0, "\nfile stations.txt dosnt contain date  3. 1.2020,  0: 0(feof)!"));
}

// ------------------------------------------------------------ valley V

// The values of a binary double grid, row after row.
std::vector<double> DoubleGridValues(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    GridHeader header;
    if (ReadBinaryHeader(in, BinaryPrecision::Double, header) != 12) {
        ADD_FAILURE() << "no double grid header in " << path;
        return {};
    }
    const std::vector<char> rest{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<double> values(rest.size() / sizeof(double));
    DecodeValues(BinaryPrecision::Double,
                 std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(rest.data()),
                                                values.size() * sizeof(double)),
                 values);
    return values;
}

// V with the precipitation of `method` and its line, written every step
// in double precision, from 3.5. 00:00 (the day of its rain); temperature
// and wind speed one value for all stations when `uniformWeather` (5 deg C
// and 3 m/s, -2 deg C from noon of 3.5.).
std::unique_ptr<FixtureRun> RunValley(const std::string& method, const std::string& methodLine, const std::string& correction,
                               bool uniformWeather, const std::string& regressionFile = "",
                               const std::vector<std::pair<std::string, std::string>>& files = {})
{
    auto run = std::make_unique<FixtureRun>();
    const ProcessResult made = RunProcess(ProgramPath("make_example_basin"),
                                          {run->dir.path().string(), "--valley", "--days", "3"}, run->dir.path());
    EXPECT_EQ(made.exitStatus, 0) << made.err;
    std::string control = run->Control();
    ReplaceFrom(control, 0, "WriteAsciiGrids = 1", "WriteDoubleGrids = 1");
    ReplaceFrom(control, control.find("[model_time]\n"), "1       start day", "3       start day");
    const size_t section = control.find("[precipitation]\n");
    ReplaceFrom(control, section, "1       interpolation method", method + "       interpolation method");
    ReplaceFrom(control, section, "precipitation.txt\nnone", "precipitation.txt\n" + methodLine);
    ReplaceFrom(control, section, "5       write code", "2       write code");
    SetCorrection(control, correction);
    if (!regressionFile.empty()) testsupport::WriteFile(run->dir.file("regression.txt"), regressionFile);
    for (const auto& [name, content] : files) testsupport::WriteFile(run->dir.file(name), content);
    if (uniformWeather) {
        for (const char* input : {"temperature", "wind_speed"}) {
            const std::string file = run->dir.file(std::string(input) + ".txt");
            std::string text;
            int hour = 0;
            for (const std::string& line : testsupport::ReadLines(file)) {
                if (line.rfind("2001 05 ", 0) != 0) {
                    text += line + "\n";
                    continue;
                }
                const bool wind = std::string(input) == "wind_speed";
                const char* value = wind ? "3" : (hour < 2 * 24 + 12 ? "5" : "-2");
                text += line.substr(0, 13) + " " + value + " " + value + " " + value + " " + value + "\n";
                ++hour;
            }
            testsupport::WriteFile(file, text);
        }
    }
    run->Start(control);
    return run;
}

// Every step's precipitation grid of the corrected run is factor(step) x
// the uncorrected one, within a relative `tolerance`; returns the number of
// wet cells compared.
template <typename Factor>
int ExpectScaled(const FixtureRun& corrected, const FixtureRun& uncorrected, Factor factor, double tolerance,
                 const std::string& what)
{
    int wet = 0;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(uncorrected.dir.path() / "out")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("precipitation_2001", 0) != 0) continue;
        ++files;
        const std::vector<double> u = DoubleGridValues(entry.path());
        const std::vector<double> c = DoubleGridValues(corrected.dir.path() / "out" / name);
        EXPECT_EQ(c.size(), u.size()) << what << " " << name;
        const double f = factor(name);
        for (size_t k = 0; k < u.size() && k < c.size(); ++k) {
            if (u[k] == -9999.0) {
                EXPECT_EQ(c[k], -9999.0) << what << " " << name << " cell " << k;
                continue;
            }
            if (u[k] > 0.0) ++wet;
            EXPECT_LE(std::fabs(c[k] - f * u[k]), tolerance * std::fabs(f * u[k])) << what << " " << name << " " << k;
        }
    }
    EXPECT_EQ(files, 24) << what;
    return wet;
}

// Method 10 on four stations fits a trend plane: it stands in for the
// zone-1 intercept and is corrected with the zones.
TEST(CorrectedEveryCellRun, TrendPlaneOfAStepRegression)
{
    const auto corrected = RunValley("10", "1200 1800 1000 0 10", kCorrection, false);
    const auto uncorrected = RunValley("10", "1200 1800 1000 0 10", "0 0 1.05 0 1.05 0", false);
    ASSERT_EQ(corrected->result.exitStatus, 0) << corrected->result.out;
    ASSERT_EQ(uncorrected->result.exitStatus, 0);
    EXPECT_GT(ExpectScaled(*corrected, *uncorrected, [](const std::string&) { return 1.05; }, 1e-9, "method 10"), 0);
}

// With one temperature and wind for all stations the catch factor is one
// number per step (1.05 + 0.02 x 3 = 1.11 in rain, 1.2 + 0.1 x 3 = 1.5 in
// snow from noon of 3.5.), so every method must give factor x uncorrected.
// The regression records of methods 2 and 3 meet at their inversions and
// cover a lower inversion with a flat zone 1, a flat zone 3, an upper
// inversion above the highest cell and a trend.
TEST(CorrectedEveryCellRun, EveryMethodScalesEveryCell)
{
    std::string regression = "jr mo tg st a1 g1 h1 a2 g2 h2 a3 g3 c x y\n";
    for (int hour = 0; hour < 72; ++hour) {
        char record[200];
        const int day = 1 + hour / 24;
        const int h = hour % 24;
        // Zone 1 flat at 1.2 up to 900 m, zone 2 1.2 + 0.002 (z - 900) up to
        // 1500 m, zone 3 flat at 2.4 (meeting at 900 and 1500 m); from 08:00
        // the upper inversion lies above the valley (2500 m), and from 16:00
        // a trend plane 1 + 1e-5 (x - 600000) - 1e-5 (y - 5200000) takes the
        // zone-1 intercept's place.
        const double upper = h < 8 ? 1500.0 : 2500.0;
        const double top = 1.2 + 0.002 * (upper - 900.0);
        const bool trend = h >= 16;
        std::snprintf(record, sizeof record,
                      "2001 5 %d %d 1.2 0 900 %.6f 0.002 %.1f %.6f 0 %.6f %s %s\n", day, h, 1.2 - 0.002 * 900.0,
                      upper, top, trend ? 1.0 - 6.0 + 52.0 : -99999.0, trend ? "0.00001" : "0",
                      trend ? "-0.00001" : "0");
        regression += record;
    }
    const std::string correction = "1 0 1.05 0.02 1.2 0.1";
    const std::string uncorrected = "0 0 1.05 0.02 1.2 0.1";
    struct Case {
        std::string method;
        std::string line;
    };
    const Case cases[] = {
        {"1", "none"}, {"2", "regression.txt"}, {"3", "regression.txt"}, {"4", "none"},
        {"10", "1200 1800 1000 0 10"}, {"11", "1200 1800 1000 0 10"}, {"12", "0.0005"},
    };
    const auto factor = [](const std::string& name) {
        // precipitation_200105DD.HHMM: snow from 3.5. 12:00.
        const int day = std::stoi(name.substr(20, 2));
        const int hour = std::stoi(name.substr(23, 2));
        return day == 3 && hour >= 12 ? 1.5 : 1.11;
    };
    for (const Case& c : cases) {
        const auto on = RunValley(c.method, c.line, correction, true, regression);
        const auto off = RunValley(c.method, c.line, uncorrected, true, regression);
        ASSERT_EQ(on->result.exitStatus, 0) << c.method << "\n" << on->result.out;
        ASSERT_EQ(off->result.exitStatus, 0) << c.method;
        EXPECT_GT(ExpectScaled(*on, *off, factor, 1e-9, "method " + c.method), 0) << c.method;
    }
}

// Listed precipitation grids (method 9) are corrected cell by cell with the
// interpolated temperature and wind of the cell: the grids of an
// uncorrected IDW run, listed, come out factor x listed with the
// correction on, as they are without it.
TEST(CorrectedEveryCellRun, ListedGridsScaleEveryCell)
{
    const std::string uncorrected = "0 0 1.05 0.02 1.2 0.1";
    const auto base = RunValley("1", "none", uncorrected, true);
    ASSERT_EQ(base->result.exitStatus, 0) << base->result.out;
    std::string list = "grid list\nYYYY MM DD HH 0\nYYYY MM DD HH 0\nYYYY MM DD HH 0\nfiles\n";
    std::vector<std::pair<std::string, std::string>> files;
    for (int hour = 0; hour < 24; ++hour) {
        char name[64];
        std::snprintf(name, sizeof name, "precipitation_20010503.%02d00", hour);
        const std::string listed = "listed_" + std::to_string(hour) + ".bin";
        files.emplace_back(listed, testsupport::ReadFile(base->dir.path() / "out" / name));
        char row[96];
        std::snprintf(row, sizeof row, "2001 05 03 %02d %s\n", hour, listed.c_str());
        list += row;
    }
    files.emplace_back("precipitation.txt", list);
    const std::string line = "8.916787e-5 0.0767528404 127 6e-6 0.098";
    const auto on = RunValley("9", line, "1 0 1.05 0.02 1.2 0.1", true, "", files);
    const auto off = RunValley("9", line, uncorrected, true, "", files);
    ASSERT_EQ(on->result.exitStatus, 0) << on->result.out;
    ASSERT_EQ(off->result.exitStatus, 0) << off->result.out;
    const auto factor = [](const std::string& name) { return std::stoi(name.substr(23, 2)) >= 12 ? 1.5 : 1.11; };
    EXPECT_GT(ExpectScaled(*on, *off, factor, 1e-9, "method 9"), 0);
    EXPECT_GT(ExpectScaled(*off, *base, [](const std::string&) { return 1.0; }, 0.0, "listed as read"), 0);
}

}  // namespace

}  // namespace precicorr_every_cell_run_test
