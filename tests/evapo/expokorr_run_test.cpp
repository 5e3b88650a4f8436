// orvanvzo64 with the radiation correction on small basins written by the
// test (tests/evapo/radiation_run_support.h): the factors and corrected
// temperatures of slopes, the shadows of a ridge, the dated shadow files of
// a short step, the refused and the silently mended settings, and the same
// files for any thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/evapo/radiation_run_support.h"

namespace expokorr_run_test {

using radiationtest::Basin;
using radiationtest::RunBasin;

namespace {

// 1 x 4 cells: flat, 30 deg south, 30 deg north, 60 deg east.
Basin Slopes()
{
    Basin b;
    b.slope = [](int, int column) { return std::vector<double>{0, 0, 30, 30, 60}[static_cast<size_t>(column)]; };
    b.aspect = [](int, int column) { return std::vector<double>{0, 0, 180, 0, 90}[static_cast<size_t>(column)]; };
    return b;
}

// A relief of rows x columns cells with slopes and aspects in all
// directions, method 2 with four sub-steps, every hour of a day, the
// factors and corrected temperatures written.
template <typename Elevation>
Basin ReliefDay(int rows, int columns, Elevation elevation)
{
    Basin b;
    b.rows = rows;
    b.columns = columns;
    b.elevation = elevation;
    b.slope = [](int r, int c) { return static_cast<double>((r * 7 + c * 3) % 70); };
    b.aspect = [](int r, int c) { return static_cast<double>((r * 11 + c * 5) % 360); };
    b.method = "2";
    b.subSteps = "4";
    b.factorCode = 2;
    b.temperatureCode = 2;
    b.startHour = 1;
    b.endHour = 0;
    b.endDay = 22;
    return b;
}

// 3 x 10 cells, flat but for a ridge of 280 m in column 8.
Basin Ridge(const std::string& method)
{
    Basin b;
    b.rows = 3;
    b.columns = 10;
    b.elevation = [](int, int column) { return column == 8 ? 280.0 : 0.0; };
    b.method = method;
    return b;
}

void ExpectRow(const std::vector<double>& actual, const std::vector<double>& expected, const std::string& what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t k = 0; k < expected.size(); ++k) EXPECT_NEAR(actual[k], expected[k], 1e-4) << what << ", column " << k + 1;
}

TEST(RadiationCorrectionRun, SlopesAtEightAndAtNight)
{
    const auto morning = RunBasin(Slopes());
    ASSERT_EQ(morning->result.exitStatus, 0) << morning->result.out;
    ExpectRow(morning->Grid("exkorr.asc").at(0), {1, 0.848875, 0.883176, 1.899286}, "factor at 08:00");
    ExpectRow(morning->Grid("tkorr.asc").at(0), {15, 14.886706, 14.914098, 15.443565}, "temperature at 08:00");

    Basin night = Slopes();
    night.startHour = night.endHour = 2;
    const auto dark = RunBasin(night);
    ASSERT_EQ(dark->result.exitStatus, 0) << dark->result.out;
    ExpectRow(dark->Grid("exkorr.asc").at(0), {0, 0, 0, 0}, "factor at 02:00");
    ExpectRow(dark->Grid("tkorr.asc").at(0), {15, 15, 15, 15}, "temperature at 02:00");
}

TEST(RadiationCorrectionRun, RidgeShadesTheCellsWestOfIt)
{
    const auto traced = RunBasin(Ridge("1"));
    ASSERT_EQ(traced->result.exitStatus, 0) << traced->result.out;
    const auto shade = traced->Grid("shape.asc");
    const auto factor = traced->Grid("exkorr.asc");
    ASSERT_EQ(shade.size(), 3u);
    ASSERT_EQ(factor.size(), 3u);
    for (size_t row = 0; row < 3; ++row) {
        ExpectRow(shade[row], {0, 0, 0, 1, 1, 1, 1, 0, 0, 0}, "shadow, row " + std::to_string(row + 1));
        ExpectRow(factor[row], {1, 1, 1, 0, 0, 0, 0, 1, 1, 1}, "factor, row " + std::to_string(row + 1));
    }
    // Method 1 corrects no temperature.
    EXPECT_FALSE(std::filesystem::exists(traced->dir.file("out/tkorr.asc")));

    const auto plain = RunBasin(Ridge("3"));
    ASSERT_EQ(plain->result.exitStatus, 0) << plain->result.out;
    for (const auto& row : plain->Grid("shape.asc")) ExpectRow(row, std::vector<double>(10, 0.0), "method 3 shadow");
    for (const auto& row : plain->Grid("exkorr.asc")) ExpectRow(row, std::vector<double>(10, 1.0), "method 3 factor");
}

TEST(RadiationCorrectionRun, FifteenMinuteStepWritesOneShadowFilePerSubStep)
{
    Basin b = Slopes();
    b.stepMinutes = 15;
    b.subSteps = "15";
    b.shadowFile = "shade.asc";
    b.shadowCode = 2;
    const auto run = RunBasin(b);
    ASSERT_EQ(run->result.exitStatus, 0) << run->result.out;
    std::set<std::string> dated;
    for (const auto& entry : std::filesystem::directory_iterator(run->dir.path() / "out")) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("shade_")) dated.insert(name);
    }
    std::set<std::string> expected{"shade_20210621.0800"};
    for (int k = 1; k <= 14; ++k) {
        char name[40];
        std::snprintf(name, sizeof name, "shade_20210621.0800_%03d", k);
        expected.insert(name);
    }
    EXPECT_EQ(dated, expected);
}

TEST(RadiationCorrectionRun, SettingsRefusedAndMended)
{
    Basin none = Slopes();
    none.subSteps = "0";
    const auto refused = RunBasin(none);
    EXPECT_EQ(refused->result.exitStatus, 17);
    EXPECT_TRUE(refused->Logged(
        0, "number of splittings for radiation_correction must be 1 or more (read: 0)"))
        << refused->result.out;

    // Method 7 is method 2: the shadows traced and the temperature corrected,
    // without a word about it.
    Basin seven = Ridge("7");
    const auto mended = RunBasin(seven);
    ASSERT_EQ(mended->result.exitStatus, 0) << mended->result.out;
    Basin two = Ridge("2");
    const auto second = RunBasin(two);
    ASSERT_EQ(second->result.exitStatus, 0);
    for (const char* file : {"shape.asc", "exkorr.asc", "tkorr.asc"}) {
        EXPECT_EQ(testsupport::ReadFile(mended->dir.file(std::string("out/") + file)),
                  testsupport::ReadFile(second->dir.file(std::string("out/") + file)))
            << file;
    }
    for (const std::string& line : mended->messages) {
        EXPECT_EQ(line.find("method"), std::string::npos) << line;
        EXPECT_EQ(line.find("methode"), std::string::npos) << line;
    }
}

// The files of out/ by name.
std::vector<std::pair<std::string, std::string>> OutputFiles(const radiationtest::Run& run)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : std::filesystem::directory_iterator(run.dir.path() / "out")) {
        files.emplace_back(entry.path().filename().string(), testsupport::ReadFile(entry.path()));
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(RadiationCorrectionRun, SameFilesForAnyThreadCount)
{
    // A relief of 200 x 200 cells with ridges and valleys in all directions.
    Basin b = ReliefDay(200, 200, [](int r, int c) {
        return 800.0 + 400.0 * std::sin(r / 13.0) * std::cos(c / 17.0) + 3.0 * ((r * c) % 7);
    });
    b.shadowCode = 1;
    const auto one = RunBasin(b, {"OMP_NUM_THREADS=1"});
    ASSERT_EQ(one->result.exitStatus, 0) << one->result.out;
    const auto files = OutputFiles(*one);
    EXPECT_GE(files.size(), 49u);  // 24 dated factor and temperature grids, the shadow
    for (const std::vector<std::string>& environment :
         {std::vector<std::string>{"OMP_NUM_THREADS=4"}, {"OMP_NUM_THREADS=4", "OMP_SCHEDULE=static"}}) {
        const auto many = RunBasin(b, environment);
        ASSERT_EQ(many->result.exitStatus, 0) << many->result.out;
        const auto other = OutputFiles(*many);
        ASSERT_EQ(other.size(), files.size()) << environment.back();
        for (size_t k = 0; k < files.size(); ++k) {
            EXPECT_EQ(other[k].first, files[k].first);
            EXPECT_TRUE(other[k].second == files[k].second) << files[k].first << " with " << environment.back();
        }
    }
}

TEST(RadiationCorrectionRun, ShadowOutputChangesNoOtherFile)
{
    // Without a shadow output the cells go through all sub-steps in one
    // pass, with one in a pass per sub-step: the factors and corrected
    // temperatures of a day on a relief are the same bytes.
    Basin b = ReliefDay(40, 50, [](int r, int c) { return 900.0 + 300.0 * std::sin(r / 5.0) * std::cos(c / 7.0); });
    b.shadowCode = 0;
    const auto onePass = RunBasin(b, {"OMP_NUM_THREADS=4"});
    ASSERT_EQ(onePass->result.exitStatus, 0) << onePass->result.out;
    b.shadowCode = 1;
    const auto perSubStep = RunBasin(b, {"OMP_NUM_THREADS=4"});
    ASSERT_EQ(perSubStep->result.exitStatus, 0) << perSubStep->result.out;
    auto withShadow = OutputFiles(*perSubStep);
    std::erase_if(withShadow, [](const auto& file) { return file.first.starts_with("shape"); });
    const auto files = OutputFiles(*onePass);
    EXPECT_GE(files.size(), 48u);  // 24 dated factor and temperature grids
    EXPECT_TRUE(files == withShadow);
}

TEST(RadiationCorrectionRun, ExampleBasinWithTheCorrectionOn)
{
    testsupport::TempDir dir;
    const auto made = testsupport::RunProcess(
        testsupport::ProgramPath("make_example_basin"),
        {dir.path().string(), "--meteo", "--module", "radiation_correction=1"}, dir.path());
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    const std::string control = testsupport::ReadFile(dir.file("basin.ctl"));
    EXPECT_NE(control.find("2       method"), std::string::npos);
    EXPECT_NE(control.find("4       sub-steps per step"), std::string::npos);
    const auto run = testsupport::RunProcess(
        "/usr/bin/env", {"OMP_WAIT_POLICY=passive", testsupport::ProgramPath("orvanvzo64"), "basin.ctl"}, dir.path());
    EXPECT_EQ(run.exitStatus, 0) << run.out;
    const auto messages = testsupport::DiagMessageLines(dir.file("Orvan_Diag.xml"));
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        testsupport::DiagLine(4, "deleting module radiation_correction")),
              messages.end());
}

}  // namespace

}  // namespace expokorr_run_test
