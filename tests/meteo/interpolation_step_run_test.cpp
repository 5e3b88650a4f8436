// orvanvzo64 on one-row basins: the interpolation step writes the values of
// the distance, nearest-station and regression methods into the result grid
// and the statistics, warns about cells without a station in range, keeps
// the previous values in a step without data, and gives the same files for
// any number of threads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "interpolation_step_support.h"
#include "meteo_test_support.h"

namespace interpolation_step_run_test {

using meteotest::Section;
using steptest::AsciiRow;
using steptest::OneRowBasin;
using steptest::RunOneRow;
using steptest::StationText;

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// Stations 10 at (0, 0) and 20 at (1000, 0), two hours.
Files TwoStations() { return {{"stations.txt", StationText({{0, 0, 0}, {1000, 0, 0}}, {{10, 20}, {10, 20}})}}; }

// Stations at 400, 800 and 1200 m holding 10, 8 and 6, two hours.
Files ThreeAltitudes()
{
    return {{"stations.txt", StationText({{0, 0, 400}, {500, 0, 800}, {1000, 0, 1200}}, {{10, 8, 6}, {10, 8, 6}})}};
}

}  // namespace

// The cells lie at x = 0, 250, 500, 750 and 1000. At 250 the distances are 250 and 750 m; weighted
// by the inverse square they count 9 to 1, giving (9 * 10 + 20) / 10 = 11. Cells on a station take
// its value. The zone mean is 75 / 5 = 15.
TEST(InterpolationStepRun, IdwRowAndZoneMean)
{
    Section s;
    const auto run = RunOneRow({s}, OneRowBasin{}, TwoStations());
    ASSERT_EQ(run->result.exitStatus, 0) << run->result.out;
    for (const char* file : {"out/temperature_20010501.0000", "out/temperature_20010501.0100"}) {
        EXPECT_EQ(AsciiRow(*run, file), "10\t11\t15\t19\t20") << file;
    }
    const auto stat = testsupport::ReadLines(run->dir.file("out/temperature.stat"));
    // Three heading lines come before the one line per step, so hour 0 is at index 3.
    ASSERT_EQ(stat.size(), 5u);
    EXPECT_EQ(stat[3], "2001\t 5\t 1\t 0\t15.000");
    EXPECT_EQ(stat[4], "2001\t 5\t 1\t 1\t15.000");
}

TEST(InterpolationStepRun, ElevationRegressionFittedToTheStations)
{
    Section s;
    s.method = "10";
    s.methodLine = "1500 2500 100 0 100";
    const auto run = RunOneRow({s}, OneRowBasin{}, ThreeAltitudes());
    ASSERT_EQ(run->result.exitStatus, 0) << run->result.out;
    EXPECT_EQ(AsciiRow(*run, "out/temperature_20010501.0000"), "12\t9.5\t7\t4.5\t2");
}

TEST(InterpolationStepRun, NearestStationWithLapseRate)
{
    struct Case {
        std::string line;
        double value;
        double altitude;
        std::string row;
    };
    // In the first case the station's 10 at 500 m is moved by -0.0065 per metre: at 0 m it gives
    // 10 + 3.25 = 13.25, at 2000 m 10 - 9.75 = 0.25. In the second, simply adding the lapse would
    // give -3.25 at the 500 m cell, but a station value of 0 has to stay 0 in the whole row.
    const std::vector<Case> cases{
        {"-0.0065", 10, 500, "13.25\t10\t6.75\t3.5\t0.25"},
        {"-0.0065 -9999 -9999 P-type", 0, 0, "0\t0\t0\t0\t0"},
    };
    for (const Case& c : cases) {
        Section s;
        s.method = "12";
        s.methodLine = c.line;
        const auto run = RunOneRow(
            {s}, OneRowBasin{}, {{"stations.txt", StationText({{500, 0, c.altitude}}, {{c.value}, {c.value}})}});
        ASSERT_EQ(run->result.exitStatus, 0) << c.line << "\n" << run->result.out;
        EXPECT_EQ(AsciiRow(*run, "out/temperature_20010501.0000"), c.row) << c.line;
    }
}

TEST(InterpolationStepRun, CellsWithoutStationInRangeWarnAfterTheLoop)
{
    // With a radius of 100 m the stations at 0 and 1000 reach only the cells they sit on, which
    // leaves these three without one.
    const std::vector<std::string> cells{"250", "500", "750"};
    for (const int warnings : {1, 0}) {
        Section s;
        s.maxDistance = "100";
        // The limits enclose -10000, the value expected in the cells out of range.
        s.limits = {"-99999", "-99999", "99999", "99999"};
        OneRowBasin basin;
        basin.warnings = warnings;
        const auto run = RunOneRow({s}, basin, TwoStations());
        ASSERT_EQ(run->result.exitStatus, 0) << run->result.out;
        EXPECT_EQ(AsciiRow(*run, "out/temperature_20010501.0000"), "10\t-10000\t-10000\t-10000\t20");
        // Each warning has to stand directly after the line before it, starting from the step line
        // of hour 0. The variable at moves along with the warnings, so the check covers their
        // order from west to east as well as their place.
        int at = run->IndexOf(4, meteotest::StepLine("temperature", 0));
        ASSERT_GE(at, 0);
        for (const std::string& x : cells) {
            // Method 1 writes two blanks after the level.
            const std::string text = " at x=" + x + ", y=0 no station within the specified search radius!";
            if (warnings == 1) {
                EXPECT_EQ(run->IndexOf(2, text), at + 1) << x;
                EXPECT_EQ(run->Count(2, text), 2) << "one per step";
                at = run->IndexOf(2, text);
            } else {
                // Switching the warnings off changes the log only; the grid checked above is the
                // same in both passes.
                EXPECT_EQ(run->Count(2, text), 0) << x;
            }
        }
    }
}

// Three inputs of one step are made in one row loop; the log keeps the
// order of one input after the other: each input's step line, then the
// warnings of its cells, then the next input's.
TEST(InterpolationStepRun, InputsOfAStepLogInTheirOrder)
{
    // The inputs share the station file and differ only in name, output files and radius. The
    // 10000 m of precipitation covers the whole row, so it alone logs no warnings, and a warning
    // filed under the wrong input would shift the positions checked below.
    const auto section = [](const std::string& name, const char* maxDistance) {
        Section s;
        s.name = name;
        s.result = name;
        s.statistic = name + ".stat 1001";
        s.maxDistance = maxDistance;
        s.limits = {"-99999", "-99999", "99999", "99999"};
        return s;
    };
    const auto run = RunOneRow({section("temperature", "100"), section("precipitation", "10000"),
                                section("air_humidity", "100")},
                               OneRowBasin{}, TwoStations());
    ASSERT_EQ(run->result.exitStatus, 0) << run->result.out;
    EXPECT_EQ(AsciiRow(*run, "out/precipitation_20010501.0000"), "10\t11\t15\t19\t20");
    EXPECT_EQ(AsciiRow(*run, "out/air_humidity_20010501.0000"), "10\t-10000\t-10000\t-10000\t20");
    // The whole line is compared, level included, and at() throws on a position past the end of
    // the log.
    const auto warning = [&](int at, const std::string& x) {
        return run->messages.at(static_cast<size_t>(at)) ==
               testsupport::DiagLine(2, " at x=" + x + ", y=0 no station within the specified search radius!");
    };
    for (const int hour : {0, 1}) {
        SCOPED_TRACE(hour);
        // Offsets from the first step line: three warnings at 1 to 3, precipitation at 4 with none
        // of its own, air_humidity at 5 and its three warnings at 6 to 8.
        const int at = run->IndexOf(4, meteotest::StepLine("temperature", hour));
        ASSERT_GE(at, 0);
        EXPECT_TRUE(warning(at + 1, "250") && warning(at + 2, "500") && warning(at + 3, "750"));
        EXPECT_EQ(run->IndexOf(4, meteotest::StepLine("precipitation", hour)), at + 4);
        EXPECT_EQ(run->IndexOf(4, meteotest::StepLine("air_humidity", hour)), at + 5);
        EXPECT_TRUE(warning(at + 6, "250") && warning(at + 7, "500") && warning(at + 8, "750"));
    }
}

// The regression r gives 12, 7 and 2 at cells 1, 3 and 5, and the stations there hold 10, 8 and 6,
// so the means are 11, 7.5 and 4. Cells 2 and 4 keep the plain regression values 9.5 and 4.5.
TEST(InterpolationStepRun, MixedMethodWarnsWithOneBlankAndTakesTheRegression)
{
    Section s;
    s.method = "11";
    s.methodLine = "1500 2500 100 0 100";
    s.maxDistance = "100";
    const auto run = RunOneRow({s}, OneRowBasin{}, ThreeAltitudes());
    ASSERT_EQ(run->result.exitStatus, 0) << run->result.out;
    // Cells 1, 3, 5 sit on a station: (r + w) / 2; cells 2 and 4 have none
    // within 100 m and take the regression.
    EXPECT_EQ(AsciiRow(*run, "out/temperature_20010501.0000"), "11\t9.5\t7.5\t4.5\t4");
    EXPECT_EQ(run->Count(2, "at x=250, y=0 no station within the specified search radius!"), 2);
    EXPECT_EQ(run->Count(2, "at x=750, y=0 no station within the specified search radius!"), 2);
    // The same text with a leading blank is the form method 1 writes; a count of 0 pins this
    // method's form to the one without it.
    EXPECT_EQ(run->Count(2, " at x=250, y=0 no station within the specified search radius!"), 0);
}

TEST(InterpolationStepRun, AnisotropyOutOfRange)
{
    struct Case {
        std::string slope;
        std::string ratio;
        std::string text;
        std::string key;  // on the entry's line of its place
    };
    // The ratio 0 tests the open end of its range and 1.2 the far side of its closed end; 91 is
    // just beyond the largest slope, with a ratio that is valid. The texts are compared as the
    // program writes them, the blank at the end of the slope text included.
    const std::vector<Case> cases{
        {"0", "0", "ratio of anisotropy has to range from +1 to >0 liegen", "anisotropy ratio"},
        {"0", "1.2", "ratio of anisotropy has to range from +1 to >0 liegen", "anisotropy ratio"},
        {"91", "1", "anisotropy slope has to range from -90 to +90 degree ", "anisotropy slope"},
    };
    for (const Case& c : cases) {
        Section s;
        s.slope = c.slope;
        s.ratio = c.ratio;
        const auto run = RunOneRow({s}, OneRowBasin{}, {{"stations.txt", StationText({{0, 0, 0}}, {{10}, {10}})}});
        EXPECT_EQ(run->result.exitStatus, 54) << c.slope << " " << c.ratio;
        // The place follows the message after a line break and names the key of the faulty entry,
        // so a ratio fault reported under the slope's key would fail here.
        const std::string place = "\n(control file basin.ctl.intern, [temperature], \"" + c.key + "\")";
        EXPECT_TRUE(run->Logged(0, c.text + place)) << c.slope << " " << c.ratio;
    }
}

TEST(InterpolationStepRun, StepWithoutAnyValueKeepsThePreviousValues)
{
    // Scaling by 2 makes a wrong repeat visible: hour 0 gives 10, 11, 15, 19, 20 doubled, and
    // scaling the kept values once more in hour 1 would give 40 in the first cell instead of 20.
    Section s;
    s.scaling = "2";
    OneRowBasin basin;
    basin.endHour = 2;
    // Hour 1: every value missing (beyond the nodata bound).
    const auto run = RunOneRow(
        {s}, basin, {{"stations.txt", StationText({{0, 0, 0}, {1000, 0, 0}}, {{10, 20}, {-99999, 99999}, {30, 30}})}});
    ASSERT_EQ(run->result.exitStatus, 0) << run->result.out;
    EXPECT_EQ(AsciiRow(*run, "out/temperature_20010501.0000"), "20\t22\t30\t38\t40");
    EXPECT_EQ(AsciiRow(*run, "out/temperature_20010501.0100"), "20\t22\t30\t38\t40") << "kept, not scaled again";
    EXPECT_EQ(AsciiRow(*run, "out/temperature_20010501.0200"), "60\t60\t60\t60\t60") << "all values equal";
    const auto stat = testsupport::ReadLines(run->dir.file("out/temperature.stat"));
    ASSERT_EQ(stat.size(), 6u);
    // Index 4 is hour 1, after three heading lines and hour 0. The mean of the kept values is 150
    // / 5 = 30.
    EXPECT_EQ(stat[4], "2001\t 5\t 1\t 1\t30.000") << "the kept cells are counted";
}

TEST(InterpolationStepRun, SameFilesForOneAndFourThreads)
{
    // 40 x 30 cells of 100 m, five stations, an IDW input (with cells out of
    // range, so warnings) and an IDW + regression input over four steps.
    OneRowBasin basin;
    basin.columns = 40;
    basin.rows = 30;
    basin.cellSize = 100;
    basin.endHour = 3;
    // This input reads its own station file, while the mixed one keeps the default name and file.
    // The radius of 1200 m leaves cells without a station on a basin of 4000 by 3000 m.
    Section idw;
    idw.name = "precipitation";
    idw.result = "precipitation";
    idw.statistic = "precipitation.stat 1001";
    idw.stationLines = {"precipitation.txt"};
    idw.idwWeight = "1.5";
    idw.maxDistance = "1200";
    Section mixed;
    mixed.method = "11";
    mixed.methodLine = "900 1400 100 0 50";
    mixed.slope = "30";
    mixed.ratio = "0.6";
    const std::vector<std::vector<double>> coordinates{
        {150, 120, 600}, {3900, 2950, 1250}, {2000, 1500, 900}, {700, 2600, 1400}, {3300, 400, 700}};
    // One row per hour and one column per station. Hour 1 lacks the third station and hour 2 has
    // five equal values, so the comparison also covers steps with a gap and with no variation.
    const std::vector<std::vector<double>> values{
        {4.1, 2.0, 3.3, 0, 1.7}, {5.2, 1.9, -99999, 0.4, 2.2}, {0.3, 0.3, 0.3, 0.3, 0.3}, {6.1, 2.5, 3.8, 1.1, 2.9}};
    const std::vector<std::pair<std::string, std::string>> files{
        {"precipitation.txt", StationText(coordinates, values)}, {"stations.txt", StationText(coordinates, values)}};

    // Index 0 holds the run with one thread, index 1 the run with four. The map is keyed by file
    // name because the order of a directory listing is not fixed.
    std::map<std::string, std::string> outputs[2];
    std::vector<std::string> warnings[2];
    const char* saved = std::getenv("OMP_NUM_THREADS");
    // The text is copied before setenv, which may invalidate the pointer from getenv. The pointer
    // itself is later tested only for null, to tell an unset variable from an empty one.
    const std::string savedValue = saved != nullptr ? saved : "";
    int k = 0;
    for (const char* threads : {"1", "4"}) {
        // The variable has to be set before the run, because the OpenMP runtime takes it from the
        // environment when the program starts.
        setenv("OMP_NUM_THREADS", threads, 1);
        const auto run = RunOneRow({idw, mixed}, basin, files);
        ASSERT_EQ(run->result.exitStatus, 0) << run->result.out;
        for (const auto& entry : std::filesystem::directory_iterator(run->dir.file("out"))) {
            const std::string name = entry.path().filename().string();
            // Only files of the two inputs are collected, so anything else in the folder does not
            // enter the count of 12 below.
            if (name.starts_with("precipitation") || name.starts_with("temperature")) {
                outputs[k][name] = testsupport::ReadFile(entry.path());
            }
        }
        for (const std::string& line : run->messages) {
            // The lines are kept in log order, so the comparison at the end fails if threads
            // change the order of the warnings, not only their number.
            if (line.find("no station within") != std::string::npos) warnings[k].push_back(line);
        }
        ++k;
    }
    if (saved != nullptr) {
        setenv("OMP_NUM_THREADS", savedValue.c_str(), 1);
    } else {
        unsetenv("OMP_NUM_THREADS");
    }
    // Two inputs with 4 + 1 + 1 files each make 12; the count keeps two equally incomplete runs
    // from passing as equal.
    EXPECT_EQ(outputs[0].size(), 12u) << "per input four dated grids, the last grid and the statistics";
    EXPECT_EQ(outputs[0], outputs[1]);
    // Without at least one warning, the comparison that follows would hold for two empty lists and
    // show nothing.
    EXPECT_FALSE(warnings[0].empty());
    EXPECT_EQ(warnings[0], warnings[1]);
}

}  // namespace interpolation_step_run_test
