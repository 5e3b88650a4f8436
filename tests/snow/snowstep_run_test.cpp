// orvanvzo64 on the example basin with snow on, as a hydrologist sees it:
// - method 1 (DDF 3, CWH 0.1): a snow cover of 100 mm read from state grids
//   melts under a constant 5 degC without precipitation for 20 hourly steps;
//   the statistics rows and the storage grids written at the end;
// - method 5 (energy balance): one cold and one warm step from the same
//   state, with the standard grids the method needs;
// - a 200 x 200 variant of method 5 over 24 steps gives the same files
//   byte for byte with 1 and 4 threads and a static schedule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/snow/snow_run_support.h"
#include "tests/snow/snow_section.h"
#include "tests/support/test_support.h"

namespace snowstep_run_test {

using testsupport::ProcessResult;
using testsupport::ProgramPath;
using testsupport::RunProcess;
using testsupport::TempDir;

namespace {

using snowruns::Replace;
using snowruns::ConstantStations;
using snowruns::Means;
using snowruns::CellValues;

// An ASCII grid of the basin with `value` in every cell of the zone grid
// and nodata outside.
std::string StateGrid(const std::string& zoneGrid, const std::string& value)
{
    std::istringstream in(zoneGrid);
    std::string line, t;
    for (int i = 0; i < 6 && std::getline(in, line); ++i) t += line + "\n";
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        while (words >> word) t += (word == "-9999" ? word : value) + " ";
        t += "\n";
    }
    return t;
}

// The cell values (not nodata) of a binary double-precision grid
// (WriteDoubleGrids): twelve header values, then the rows.
std::vector<double> DoubleCellValues(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<double> all;
    double v = 0.0;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v)) all.push_back(v);
    std::vector<double> values;
    for (size_t i = 12; i < all.size(); ++i) {
        if (all[i] != -9999.0) values.push_back(all[i]);
    }
    return values;
}

// The snow section's lines for an energy-balance method: method 5, no
// liquid water held, ALBsnow_max 0.6, the state grids read, and the block
// of the methods above 4 with the snow temperatures read and written at
// the end.
void EnergyBalanceSnowSection(std::string& control)
{
    Replace(control, "1       method (1: temperature index)", "5       method: energy balance");
    Replace(control, "0.1     CWH", "0       CWH");
    Replace(control, "0.85    ALBsnow_max", "0.6     ALBsnow_max");
    // Method 5 makes no slide grids: their write codes go unused.
    snowtests::SnowSection block;
    block.E1 = "snowtemp.asc snow pack temperature";
    block.writeCode = "3";
    std::string extra = block.ExtraBlockText();
    extra.pop_back();  // the line end of the control file follows
    Replace(control, "0       readgrid: 1 reads the snow state grids", "1       readgrid\n" + extra);
    for (const char* name : {"snowsolid", "snowliquid", "snowoutflow"}) {
        Replace(control, std::string(name) + ".grd name of the grid\n0       write code (0: not written)",
                std::string(name) + ".asc\n3       write code: at the end");
    }
    for (const char* name : {"snowtotal", "snowdays", "snowage"}) {
        Replace(control, std::string(name) + ".grd name of the grid", std::string(name) + ".asc");
    }
    Replace(control, "DefaultOutputDirectory = out/", "DefaultOutputDirectory = out/\nWriteDoubleGrids = 1");
    // The inputs of the energy balance as standard grids.
    Replace(control, "4       number of standard grids", "8       number of standard grids");
    Replace(control, "zone.asc zonegrid_soilmodel 0",
            "zone.asc zonegrid_soilmodel 0\nhumidity.asc air_humidity 0\nwind.asc wind_speed 0\n"
            "cloudiness.asc cloudiness 0\nradiation.asc AspectCorrectedGlobalRadiation 0");
}

// One step of method 5 on the example basin from 100 mm of dry snow with
// snow temperatures of 0 (not yet set).
struct EnergyBalanceStep {
    TempDir dir;
    ProcessResult run;
    EnergyBalanceStep(const std::string& temperature, const std::string& humidity, const std::string& wind,
                      const std::string& cloudiness, const std::string& radiation)
    {
        const ProcessResult made = RunProcess(ProgramPath("make_example_basin"),
                                              {dir.path().string(), "--meteo", "--module", "snow_model=1"}, dir.path());
        EXPECT_EQ(made.exitStatus, 0) << made.err;
        std::string control = testsupport::ReadFile(dir.file("basin.ctl"));
        Replace(control, "23      end hour", "0       end hour");
        Replace(control, "2       end day", "1       end day");
        EnergyBalanceSnowSection(control);
        testsupport::WriteFile(dir.file("basin.ctl"), control);
        testsupport::WriteFile(dir.file("stations.txt"), ConstantStations(temperature));
        testsupport::WriteFile(dir.file("precipitation.txt"), ConstantStations("0.00"));
        const std::string zones = testsupport::ReadFile(dir.file("zone.asc"));
        const std::map<std::string, std::string> grids = {
            {"snowsolid.asc", "100"}, {"snowliquid.asc", "0"},      {"snowtotal.asc", "100"},
            {"snowdays.asc", "0"},    {"snowage.asc", "0"},         {"snowtemp.asc", "0"},
            {"surftemp.asc", "0"},    {"humidity.asc", humidity},   {"wind.asc", wind},
            {"cloudiness.asc", cloudiness}, {"radiation.asc", radiation}};
        for (const auto& [file, value] : grids) testsupport::WriteFile(dir.file(file), StateGrid(zones, value));
        run = RunProcess(ProgramPath("orvanvzo64"), {"basin.ctl"}, dir.path());
    }
    std::vector<double> End(const char* name) { return DoubleCellValues(dir.file(std::string("out/") + name)); }
};

void ExpectAll(const std::vector<double>& values, double expected, double tolerance, const char* what)
{
    ASSERT_EQ(values.size(), 24u) << what;  // the basin's cells
    for (double v : values) EXPECT_NEAR(v, expected, tolerance) << what;
}

TEST(SnowStepRun, EnergyBalanceColdStepDepositsVapour)
{
    EnergyBalanceStep step("-5.00", "0.8", "2", "0.5", "0");
    ASSERT_EQ(step.run.exitStatus, 0) << step.run.out << step.run.err;
    ExpectAll(step.End("surftemp.asc"), 262.143908, 1e-6, "surftemp");
    ExpectAll(step.End("snowtemp.asc"), 267.974361, 1e-6, "snowtemp");
    ExpectAll(step.End("snowsolid.asc"), 100.013152, 1e-6, "snowstorage_solid");
    ExpectAll(step.End("snowliquid.asc"), 0.0, 0.0, "snowstorage_liquid");
    ExpectAll(step.End("snowoutflow.asc"), 0.0, 0.0, "snowcover_outflow");
    const std::vector<double> outflow = Means(step.dir.file("out/snowoutflow.stat"));
    ASSERT_EQ(outflow.size(), 1u);
    EXPECT_EQ(outflow[0], 0.0);
    EXPECT_NEAR(Means(step.dir.file("out/surftemp.stat")).back(), 262.143908, 1e-3);
}

TEST(SnowStepRun, EnergyBalanceWarmStepMeltsAndIgnoresCondensation)
{
    EnergyBalanceStep step("4.00", "0.9", "3", "0.3", "600");
    ASSERT_EQ(step.run.exitStatus, 0) << step.run.out << step.run.err;
    // Q = 233.160942 W/m2 melts Q 3600/337500 mm, which leaves at once.
    ExpectAll(step.End("snowoutflow.asc"), 233.160942 * 3600.0 / 337500.0, 1e-6, "snowcover_outflow");
    ExpectAll(step.End("snowoutflow.asc"), 2.487050, 1e-6, "snowcover_outflow");
    ExpectAll(step.End("snowsolid.asc"), 97.512950, 1e-6, "snowstorage_solid");
    ExpectAll(step.End("surftemp.asc"), 273.16, 1e-9, "surftemp");
    ExpectAll(step.End("snowtemp.asc"), 273.16, 1e-9, "snowtemp");
    EXPECT_NEAR(Means(step.dir.file("out/snowoutflow.stat")).back(), 2.48705, 1e-4);
}

TEST(SnowStepRun, DegreeDayMeltFromStateGrids)
{
    TempDir dir;
    const ProcessResult made = RunProcess(ProgramPath("make_example_basin"),
                                          {dir.path().string(), "--meteo", "--module", "snow_model=1"}, dir.path());
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    std::string control = testsupport::ReadFile(dir.file("basin.ctl"));
    Replace(control, "23      end hour", "19      end hour");
    Replace(control, "2       end day", "1       end day");
    Replace(control, "0       readgrid: 1 reads the snow state grids", "1       readgrid");
    for (const char* name : {"snowsolid", "snowliquid"}) {
        Replace(control, std::string(name) + ".grd name of the grid\n0       write code (0: not written)",
                std::string(name) + ".asc\n3       write code: at the end");
    }
    for (const char* name : {"snowtotal", "snowdays", "snowage"}) {
        Replace(control, std::string(name) + ".grd name of the grid", std::string(name) + ".asc");
    }
    testsupport::WriteFile(dir.file("basin.ctl"), control);
    testsupport::WriteFile(dir.file("stations.txt"), ConstantStations("5.00"));
    testsupport::WriteFile(dir.file("precipitation.txt"), ConstantStations("0.00"));
    const std::string zones = testsupport::ReadFile(dir.file("zone.asc"));
    testsupport::WriteFile(dir.file("snowsolid.asc"), StateGrid(zones, "100"));
    testsupport::WriteFile(dir.file("snowliquid.asc"), StateGrid(zones, "0"));
    testsupport::WriteFile(dir.file("snowtotal.asc"), StateGrid(zones, "100"));
    testsupport::WriteFile(dir.file("snowdays.asc"), StateGrid(zones, "0"));
    testsupport::WriteFile(dir.file("snowage.asc"), StateGrid(zones, "0"));

    const ProcessResult run = RunProcess(ProgramPath("orvanvzo64"), {"basin.ctl"}, dir.path());
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;

    const std::vector<double> outflow = Means(dir.file("out/snowoutflow.stat"));
    ASSERT_EQ(outflow.size(), 20u);
    for (int k = 0; k < 14; ++k) EXPECT_EQ(outflow[k], 0.0) << "row " << k + 1;
    EXPECT_NEAR(outflow[14], 0.3125, 1e-9);
    for (int k = 15; k < 20; ++k) EXPECT_NEAR(outflow[k], 0.6875, 1e-9) << "row " << k + 1;
    const std::vector<double> melt = Means(dir.file("out/meltonly.stat"));
    ASSERT_EQ(melt.size(), 20u);
    for (int k = 0; k < 14; ++k) EXPECT_EQ(melt[k], 0.0) << "row " << k + 1;
    for (int k = 14; k < 20; ++k) EXPECT_NEAR(melt[k], 0.625, 1e-9) << "row " << k + 1;
    EXPECT_NEAR(Means(dir.file("out/snowstorage.stat")).back(), 96.25, 1e-9);
    EXPECT_NEAR(Means(dir.file("out/snowdays.stat")).back(), 0.042, 1e-9);
    EXPECT_NEAR(Means(dir.file("out/snowage.stat")).back(), 0.833, 1e-9);
    EXPECT_NEAR(Means(dir.file("out/albedo.stat")).back(), 0.832, 1e-9);

    const std::vector<double> solid = CellValues(dir.file("out/snowsolid.asc"));
    const std::vector<double> liquid = CellValues(dir.file("out/snowliquid.asc"));
    ASSERT_EQ(solid.size(), 24u);  // the basin's cells
    ASSERT_EQ(solid.size(), liquid.size());
    for (double v : solid) EXPECT_NEAR(v, 87.5, 1e-6);
    for (double v : liquid) EXPECT_NEAR(v, 8.75, 1e-6);
}

// ------------------------------------------------------------ threads

// The 200 x 200 variant of the example basin (cells of 50 m, so that every
// cell lies within the interpolation's reach of the stations): zone 7 in the west half, 3 in
// the east, elevation rising to the east and south, station temperatures
// around 0 degC that change every hour and showers every fifth hour, so
// that cells melt, refreeze and search their surface temperature in
// different ways. Method 5 over 24 hourly steps; the statistics of every
// step and the end grids are written.
class SquareBasin {
public:
    static constexpr int kSide = 200;

    explicit SquareBasin(const std::vector<std::string>& environment)
    {
        const ProcessResult made = RunProcess(ProgramPath("make_example_basin"),
                                              {dir.path().string(), "--meteo", "--module", "snow_model=1"}, dir.path());
        EXPECT_EQ(made.exitStatus, 0) << made.err;
        std::string control = testsupport::ReadFile(dir.file("basin.ctl"));
        Replace(control, "2       end day", "1       end day");
        EnergyBalanceSnowSection(control);
        testsupport::WriteFile(dir.file("basin.ctl"), control);
        testsupport::WriteFile(dir.file("stations.txt"), Stations(false));
        testsupport::WriteFile(dir.file("precipitation.txt"), Stations(true));
        Write("zone.asc", [](int, int c) { return c < kSide / 2 ? 7.0 : 3.0; });
        Write("dem.asc", [](int r, int c) { return 500.0 + 2.0 * r + 3.0 * c; });
        Write("regions.asc", [](int, int c) { return c < kSide / 2 ? 1.0 : 2.0; });
        Write("river_links.asc", [](int, int) { return 0.0; });
        Write("landuse.asc", [](int, int) { return 1.0; });
        const auto solid = [](int r, int c) { return 20.0 + (r * 7 + c * 3) % 80; };
        const auto liquid = [](int r, int c) { return 0.5 * ((r + c) % 3); };
        Write("snowsolid.asc", solid);
        Write("snowliquid.asc", liquid);
        Write("snowtotal.asc", [&](int r, int c) { return solid(r, c) + liquid(r, c); });
        for (const char* name : {"snowdays.asc", "snowage.asc", "snowtemp.asc", "surftemp.asc"}) {
            Write(name, [](int, int) { return 0.0; });
        }
        Write("humidity.asc", [](int r, int) { return 0.6 + 0.002 * (r % 100); });
        Write("wind.asc", [](int, int c) { return 1.0 + 0.02 * (c % 100); });
        Write("cloudiness.asc", [](int r, int c) { return 0.1 * ((r + c) % 10); });
        Write("radiation.asc", [](int r, int c) { return 2.0 * ((r * 3 + c) % 150); });
        std::vector<std::string> args = environment;
        args.push_back(ProgramPath("orvanvzo64"));
        args.push_back("basin.ctl");
        run = RunProcess("/usr/bin/env", args, dir.path(), {}, 120);
    }

    // Every statistics file and end grid of the run, by name.
    std::map<std::string, std::string> Outputs() const
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "out")) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".stat") || name.starts_with("snow") || name.starts_with("surf")) {
                files[name] = testsupport::ReadFile(entry.path());
            }
        }
        return files;
    }

    TempDir dir;
    ProcessResult run;

private:
    template <class Value>
    void Write(const char* name, Value value)
    {
        std::string t = "ncols         200\nnrows         200\nxllcorner     3500000\nyllcorner     5500000\n"
                        "cellsize      50\nNODATA_value  -9999\n";
        char number[32];
        for (int r = 0; r < kSide; ++r) {
            for (int c = 0; c < kSide; ++c) {
                std::snprintf(number, sizeof number, "%.6g ", value(r, c));
                t += number;
            }
            t += "\n";
        }
        testsupport::WriteFile(dir.file(name), t);
    }

    // Three stations over 48 hours: temperatures from -6 degC rising by
    // 0.5 K an hour, offset per station; or precipitation every fifth hour.
    static std::string Stations(bool precipitation)
    {
        std::string t =
            "square\nYYYY MM DD HH 480 530 505\nYYYY MM DD HH 3500050 3500750 3500400\n"
            "YYYY MM DD HH 5500050 5500550 5500300\nValley Ridge Middle\n";
        const double offset[3] = {0.0, 1.5, -1.0};
        const double rain[3] = {0.5, 1.0, 0.2};
        for (int hour = 0; hour < 48; ++hour) {
            char row[120];
            double v[3];
            for (int k = 0; k < 3; ++k) {
                v[k] = precipitation ? (hour % 5 == 0 ? rain[k] : 0.0) : -6.0 + 0.5 * (hour % 24) + offset[k];
            }
            std::snprintf(row, sizeof row, "2020 01 %02d %02d %.2f %.2f %.2f\n", 1 + hour / 24, hour % 24, v[0], v[1],
                          v[2]);
            t += row;
        }
        return t;
    }
};

TEST(SnowStepRun, ThreadCountAndScheduleDoNotChangeTheFiles)
{
    const SquareBasin one({"OMP_NUM_THREADS=1"});
    ASSERT_EQ(one.run.exitStatus, 0) << one.run.out << one.run.err;
    const std::map<std::string, std::string> reference = one.Outputs();
    ASSERT_TRUE(reference.count("snowoutflow.stat") == 1 && reference.count("surftemp.asc") == 1 &&
                reference.count("snowsolid.asc") == 1);
    ASSERT_EQ(testsupport::ReadLines(one.dir.file("out/snowoutflow.stat")).size(), 3u + 24u);
    for (const std::vector<std::string>& environment :
         {std::vector<std::string>{"OMP_NUM_THREADS=4"},
          std::vector<std::string>{"OMP_NUM_THREADS=4", "OMP_SCHEDULE=static"}}) {
        const SquareBasin other(environment);
        ASSERT_EQ(other.run.exitStatus, 0) << other.run.out << other.run.err;
        const std::map<std::string, std::string> outputs = other.Outputs();
        ASSERT_EQ(outputs.size(), reference.size()) << environment.back();
        for (const auto& [name, content] : reference) {
            EXPECT_TRUE(outputs.at(name) == content) << name << " with " << environment.back();
        }
    }
}

}  // namespace

}  // namespace snowstep_run_test
