// orvanvzo64 with evapotranspiration and interception switched on, in a
// temporary folder with every other module off: a row of three 100 m cells,
// one zone, one land-use entry (LAI 4, VCF 0.8, IntercepCap 0.3), two daily
// steps from 01.03.2021 at the equator, Hamon at 0 deg C (pot_transpiration1
// 0.799560 mm a day), precipitation from one station, 10 mm on the first
// day and none on the second. The statistics of the interception are
// checked row by row, the grids it writes by name; the settings that stop
// the start-up end the program with their status. A 200 x 200 variant with
// two layers and a tracer runs with one and with four threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/test_support.h"

namespace interzep_run_test {

using testsupport::DiagLine;
using testsupport::ProcessResult;
using testsupport::ProgramPath;
using testsupport::ReadFile;
using testsupport::ReadLines;
using testsupport::RunProcess;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

struct RunSetup {
    int switchValue = 1;
    std::string method = "1";
    std::string storageName = "istore.asc";
    int storageWriteCode = 0;
    int readParameter = 0;
    std::string after;  // sections after the interception section
    // The larger variant: 200 x 200 cells, two layers, one tracer, hourly
    // Penman-Monteith over 10 steps.
    bool large = false;
    // Snow in the canopy (methods 21 and above): the snow model on (T0R 0,
    // transzone 1), -5 deg C, saturated air, wind 2 m/s, roughness 0.5 m;
    // the minimum LAI of the canopy model.
    bool canopy = false;
    std::string minimumLai = "1";
    // With the canopy: the "ice_firn" grid of the row (1: ice) and the
    // snow model's "[ice_firn]"; the snow model's rain and snow grids are
    // written every step.
    std::string iceFirn;
};

// Static glaciers with one value each and empty storages.
const char* kIceFirnSection =
    "[ice_firn]\n1       Glacier-Method\n6       DDFice\n4.8     DDFfirn\n3.6     DDFsnow\n2.4     MF\n"
    "0.0003  Aice_min\n0.0003  Aice_max\n0.0002  Asnow_min\n0.0002  Asnow_max\n24      kice_els\n"
    "12      kfirn_els\n6       ksnow_els\n0       Qice\n0       Qfirn\n0       Qsnow\nfirnmelt.asc\n0\n"
    "qfirn.txt 2001\nicemelt.asc\n0\nqice.txt 2001\nqglac.txt 2001\n";

// The canopy entries of the interception section: each grid written
// (write code 1) with its statistics of every step.
std::string CanopyEntries(const RunSetup& s)
{
    std::string text;
    const int method = std::stoi(s.method);
    const auto grid = [&](const std::string& name) { text += name + ".asc\n1\n" + name + ".stat 2001\n"; };
    for (const char* name : {"scn_t", "scn_rh", "scn_rad", "scn_wind", "scn_load", "scn_age", "scn_alb", "scn_subl",
                             "scn_unload", "scn_liquid"}) {
        grid(name);
    }
    text += s.minimumLai + "   minimum LAI\n0.1   minimum z0\n1   LAI scaling\n";
    if (method >= 31) {
        for (const char* name : {"ceb_bal", "ceb_t", "ceb_old", "ceb_dummy"}) grid(name);
    }
    return text;
}

// Daily steps: the small fixture, and the large one with the canopy.
bool Daily(const RunSetup& s)
{
    return !s.large || s.canopy;
}

std::string GridText(int rows, int columns, const std::string& cells)
{
    std::ostringstream out;
    out << "ncols " << columns << "\nnrows " << rows
        << "\nxllcorner 3500000\nyllcorner 5500000\ncellsize 100\nnodata_value -9999\n" << cells;
    return out.str();
}

std::string Field(int rows, int columns, double (*value)(int, int))
{
    std::ostringstream cells;
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= columns; ++c) cells << (c > 1 ? " " : "") << value(r, c);
        cells << "\n";
    }
    return GridText(rows, columns, cells.str());
}

std::string MeteoSection(const std::string& name, const std::string& stations)
{
    return "[" + name + "]\n1\n" + stations + "\nnone\n" + name + ".asc\n0\n1\n" + name +
           ".stat 0\n9999\n2\n0.5\n50000\n0\n1\n-100\n-100\n100\n100\n0\n";
}

std::string Sections(const RunSetup& s)
{
    std::ostringstream c;
    if (Daily(s)) {
        c << "[output_interval]\n24\n1\n0\n1440    min_to_int_end\nWriteAsciiGrids = 1\ntimestep = 1440\n"
             "DefaultOutputDirectory = out/\n\n[coordinates]\n"
          << (s.large ? "47\n15\n15\n0\n" : "0\n0\n0\n0\n")
          << "[model_time]\nstartminute = 0\nstarthour = 0\nstartday = 1\nstartmonth = 3\nstartyear = 2021\n"
             "endminute = 0\nendhour = 0\nendday = "
          << (s.large ? 3 : 2) << "\nendmonth = 3\nendyear = 2021\n\n";
    } else {
        c << "[output_interval]\n24\n1\n0\n0       min_to_int_end\nWriteAsciiGrids = 1\n"
             "DefaultOutputDirectory = out/\n\n[coordinates]\n47\n15\n15\n0\n"
             "[model_time]\n1\n21\n6\n2021\n10\n21\n6\n2021\n";
    }
    c << "[meteo_data_count]\n2\n[meteo_names]\ntemperature\nprecipitation\n"
      << "[landuse_table]\n1\n"
         "1 forest method VariableDayCount {\n RootDist = 1; TReduWet = 0.9; HReduDry = 2;\n JulDays = 1 366;\n"
         " Albedo = 0.2 0.2; rsc = 60 60; LAI = 4 4; Z0 = "
      << (s.canopy ? "0.5 0.5" : "0.1 0.1") << "; VCF = 0.8 0.8;\n"
         " RootDepth = 0.5 0.5; AltDep = 0 0;\n IntercepCap = 0.3;\n}\n"
      << "[region_transition_distance]\n0\n"
      << MeteoSection("temperature", "temperature.txt") << MeteoSection("precipitation", "precipitation.txt");
    if (!s.large) c << "[substance_transport]\n0       number of tracers\n";
    if (s.large) {
        c << "[multilayer_landuse]\n1\n1 two { Landuse_Layers = 1, 1; }\n"
          << "[substance_transport]\n1\nchloride non_radioactive non_evaporating min_conc = 0 max_conc = 100 mg/l "
             "soilini = 5 gwini = 10 statcode = 2001 gridcode = 1 path = ./ statext = sta gridext = asc\n";
    }
    return c.str();
}

std::string EtpSection(const RunSetup& s)
{
    std::string text = "[evapotranspiration]\n1       flow control parameter\n" +
                       std::string(Daily(s) ? "1440" : "60") + "      time interval\n";
    text += std::string(s.large ? "1" : "2") + "       method\n1 1 1 1 1 1 1 1 1 1 1 1\n1 1 1 1 1 1 1 1 1 1 1 1\n";
    text += "1.0     fk\netp.asc\n1\netp.stat 2001\netr.asc\n0\netr.stat 2001\nevap.asc\n0\nevap.stat 2001\n";
    text += "evar.asc\n0\nevar.stat 2001\nsnowevap.asc\n0\nsnowevap.stat 2001\neip.asc\n0\neip.stat 2001\n";
    text += "rgex.stat 2001\n0.2 0.8 0 0\n0.072 -0.808 1.749 -0.239\n0.7 0.05\n1000\n";
    text += "6 6 6 6 6 6 6 6 6 6 6 6\n0.5 0.2\ncloudiness.stat 2001\n\n";
    return text;
}

std::string InterceptionSection(const RunSetup& s)
{
    return "[interception_model]\n" + std::to_string(s.switchValue) + "       flow control parameter\n" +
           std::string(Daily(s) ? "1440" : "60") + "      time interval\n" + s.method + "   method\n" +
           "through.asc\n" + std::to_string(s.large ? 1 : 0) + "\nthrough.stat 2001\nievap.asc\n" +
           std::to_string(s.large ? 1 : 0) + "\nievap.stat 2001\n" + s.storageName + "\n" +
           std::to_string(s.storageWriteCode) + "\nistore.stat 2001\n0.2   storage maximum\n" +
           std::to_string(s.readParameter) + "   readgrid\n" + (s.canopy ? CanopyEntries(s) : std::string());
}

struct ModelRun : testsupport::ModelRun {
    // The error entries, for failure messages.
    std::string Errors() const
    {
        std::string text;
        for (const std::string& line : messages) {
            if (line.find("level=\"0\"") != std::string::npos || line.find("FATAL") != std::string::npos) {
                text += line + "\n";
            }
        }
        return text;
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(dir.file("out/" + name)); }
    // The values of the statistics rows of a file in out/ (date columns
    // dropped), one vector per row.
    std::vector<std::vector<double>> Rows(const std::string& name) const
    {
        std::vector<std::vector<double>> rows;
        const auto lines = ReadLines(dir.file("out/" + name));
        for (size_t k = 3; k < lines.size(); ++k) {
            std::istringstream in(lines[k]);
            std::vector<double> values;
            for (double v = 0.0; in >> v;) values.push_back(v);
            if (values.size() > 4) rows.emplace_back(values.begin() + 4, values.end());
        }
        return rows;
    }
};

std::unique_ptr<ModelRun> RunModel(const RunSetup& s, const std::vector<std::string>& environment = {})
{
    auto run = std::make_unique<ModelRun>();
    std::vector<std::string> args = {run->dir.path().string()};
    for (const char* without : {"output_interval", "coordinates", "meteo_data_count", "meteo_names", "model_time",
                                "landuse_table", "standard_grids", "region_transition_distance",
                                "evapotranspiration", "interception_model", "substance_transport"}) {
        args.push_back("--without");
        args.push_back(without);
    }
    if (Daily(s)) {
        for (const char* module : {"radiation_correction", "irrigation", "RegionalSuperposition", "snow_model",
                                   "SiltingUpModel", "unsatzon_model", "SurfaceRoutingModel", "groundwater_flow",
                                   "routing_model"}) {
            const bool on = s.canopy && std::string(module) == "snow_model";
            args.push_back("--module");
            args.push_back(std::string(module) + (on ? "=1/1440" : "=0/1440"));
        }
    }
    const ProcessResult made = RunProcess(ProgramPath("make_example_basin"), args, run->dir.path());
    EXPECT_EQ(made.exitStatus, 0) << made.err;

    std::vector<std::pair<std::string, std::string>> grids;  // name, file text
    int rows = 1, columns = 3;
    if (!s.large) {
        WriteFile(run->dir.file("zone.asc"), GridText(1, 3, "1 1 1\n"));
        WriteFile(run->dir.file("dem.asc"), GridText(1, 3, "0 1800 0\n"));
        std::vector<std::pair<const char*, const char*>> fields = {
            {"sunshine_duration", "1"}, {"air_humidity", s.canopy ? "1.0" : "0.6"}, {"landuse", "1"}, {"albedo", "0.2"}};
        if (s.canopy) {
            fields.emplace_back("wind_speed", "2");
            fields.emplace_back("zonegrid_soilmodel", "1");
        }
        for (const auto& [name, value] : fields) {
            grids.emplace_back(name, GridText(1, 3, std::string(value) + " " + value + " " + value + "\n"));
        }
        if (!s.iceFirn.empty()) grids.emplace_back("ice_firn", GridText(1, 3, s.iceFirn + "\n"));
    } else {
        rows = columns = 200;
        WriteFile(run->dir.file("zone.asc"), Field(rows, columns, [](int r, int c) -> double {
                      const bool frame = r == 1 || c == 1 || r == 200 || c == 200;
                      return frame ? -9999 : 1 + (r > 100) + 2 * (c > 100);
                  }));
        WriteFile(run->dir.file("dem.asc"),
                  Field(rows, columns, [](int r, int c) { return 800.0 + 400.0 * std::sin(r / 13.0) * std::cos(c / 17.0); }));
        grids.emplace_back("global_radiation", Field(rows, columns, [](int, int) { return 600.0; }));
        grids.emplace_back("air_humidity", Field(rows, columns, [](int, int) { return 0.6; }));
        grids.emplace_back("landuse", Field(rows, columns, [](int, int) { return 1.0; }));
        grids.emplace_back("albedo", Field(rows, columns, [](int, int) { return 0.2; }));
        grids.emplace_back("wind_speed", Field(rows, columns, [](int r, int c) { return 0.5 + 0.1 * ((r + 2 * c) % 30); }));
        if (!s.canopy) {  // glaciers would need the snow model's glacier part
            grids.emplace_back("GlacierizedCells", Field(rows, columns, [](int r, int c) {
                                   return (r + c) % 17 == 0 ? 0.4 : (r * c) % 23 == 0 ? 1.5 : 0.0;
                               }));
        }
        grids.emplace_back("concflux_tracer_1_input",
                           Field(rows, columns, [](int r, int c) { return 1.0 + 0.01 * ((r * 7 + c) % 50); }));
        if (s.canopy) {
            // The snow model's subbasins, and in place of its energy
            // balance a snow surface temperature.
            grids.emplace_back("zonegrid_soilmodel", ReadFile(run->dir.file("zone.asc")));
            grids.emplace_back("surftemp", Field(rows, columns, [](int r, int c) { return 265.0 + (r * c) % 6; }));
        }
    }
    std::string standard;
    for (const auto& [name, text] : grids) {
        WriteFile(run->dir.file(name + ".asc"), text);
        standard += name + ".asc " + name + " 0\n";
    }
    std::ostringstream temperature, precipitation;
    const std::string head = "one station\nYYYY MM DD HH mm 500\nYYYY MM DD HH mm 3500150\nYYYY MM DD HH mm 5500050\n"
                             "Station\n";
    temperature << head;
    precipitation << head;
    if (s.canopy) {
        // Snow at -5 and -2 deg C, rain at 1 deg C.
        for (const auto& [day, air, rain] : {std::tuple{"2021 02 28", -5, 0}, std::tuple{"2021 03 01", -5, 10},
                                             std::tuple{"2021 03 02", -2, 5}, std::tuple{"2021 03 03", 1, 8},
                                             std::tuple{"2021 03 04", 1, 0}}) {
            temperature << day << " 00 00 " << air << "\n";
            precipitation << day << " 00 00 " << rain << "\n";
        }
    } else if (!s.large) {
        for (const auto& [day, rain] : {std::pair{"2021 02 28", 0}, std::pair{"2021 03 01", 10},
                                        std::pair{"2021 03 02", 0}, std::pair{"2021 03 03", 0}}) {
            temperature << day << " 00 00 0\n";
            precipitation << day << " 00 00 " << rain << "\n";
        }
    } else {
        for (int hour = 0; hour <= 11; ++hour) {
            char row[64];
            std::snprintf(row, sizeof row, "2021 06 21 %02d 00 ", hour);
            temperature << row << 15 + hour * 0.5 << "\n";
            precipitation << row << (hour % 3 == 0 ? 0.0 : 1.5 * (hour % 4)) << "\n";
        }
    }
    WriteFile(run->dir.file("temperature.txt"), temperature.str());
    WriteFile(run->dir.file("precipitation.txt"), precipitation.str());
    std::string control = ReadFile(run->dir.file("basin.ctl"));
    std::string after = s.after;
    if (!s.iceFirn.empty()) {
        for (const char* grid : {"rain.grd", "snow.grd"}) {
            const std::string line = std::string(grid) + " name of the grid\n0 ";
            const size_t at = control.find(line);
            if (at != std::string::npos) control[at + line.size() - 2] = '1';
        }
        after += kIceFirnSection;
    }
    WriteFile(run->dir.file("basin.ctl"), control + Sections(s) + "[standard_grids]\n" + std::to_string(grids.size()) +
                                              "\n" + standard + EtpSection(s) + InterceptionSection(s) + after);
    std::vector<std::string> env{"OMP_WAIT_POLICY=passive"};
    env.insert(env.end(), environment.begin(), environment.end());
    env.push_back(ProgramPath("orvanvzo64"));
    env.push_back("basin.ctl");
    run->result = RunProcess("/usr/bin/env", env, run->dir.path(), {}, 300);
    run->messages = testsupport::DiagMessageLines(run->dir.file("Orvan_Diag.xml"));
    return run;
}

// Each row's values (zone 1 and the total) against the expected value of
// that day.
void ExpectRows(const ModelRun& run, const std::string& file, const std::vector<double>& days, const std::string& what)
{
    const auto rows = run.Rows(file);
    ASSERT_EQ(rows.size(), days.size()) << what << ": " << file;
    for (size_t d = 0; d < days.size(); ++d) {
        ASSERT_FALSE(rows[d].empty()) << what;
        for (const double value : rows[d]) EXPECT_NEAR(value, days[d], 1e-5) << what << ": " << file << ", day " << d + 1;
    }
}

TEST(ModelRun, LayerStatisticsOfTwoDays)
{
    for (const char* method : {"1", "11"}) {
        RunSetup s;
        s.method = method;
        const auto run = RunModel(s);
        ASSERT_EQ(run->result.exitStatus, 0) << method << "\n" << run->result.err << run->Errors();
        ExpectRows(*run, "through.stat", {8.8, 0.0}, method);
        ExpectRows(*run, "istore.stat", {0.40044, 0.0}, method);
        ExpectRows(*run, "ievap.stat", {0.79956, 0.40044}, method);
        // Nothing else evaporates: the real evapotranspiration is the
        // interception evaporation.
        ExpectRows(*run, "etr.stat", {0.79956, 0.40044}, method);
        ExpectRows(*run, "through_Layer_1.stat", {8.8, 0.0}, method);
    }
}

TEST(ModelRun, StorageReadFromItsFiles)
{
    RunSetup s;
    s.readParameter = 1;
    const auto run = RunModel(s);
    WriteFile(run->dir.file("istore.asc"), GridText(1, 3, "0.5 0.5 0.5\n"));
    WriteFile(run->dir.file("istore_Layer_1.asc"), GridText(1, 3, "0.5 0.5 0.5\n"));
    const ProcessResult again = RunProcess("/usr/bin/env",
                                           {"OMP_WAIT_POLICY=passive", ProgramPath("orvanvzo64"), "basin.ctl"},
                                           run->dir.path(), {}, 300);
    ASSERT_EQ(again.exitStatus, 0) << again.err;
    const auto rows = run->Rows("through.stat");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NEAR(rows[0].front(), 9.3, 1e-5);
    EXPECT_NEAR(run->Rows("istore.stat")[0].front(), 0.40044, 1e-5);
    EXPECT_NEAR(run->Rows("ievap.stat")[0].front(), 0.79956, 1e-5);
}

TEST(ModelRun, StorageGridsAndLayerFilesCarryTheLayerTag)
{
    RunSetup s;
    s.storageWriteCode = 1;
    const auto run = RunModel(s);
    ASSERT_EQ(run->result.exitStatus, 0) << run->result.err << run->Errors();
    EXPECT_TRUE(run->Exists("istore.asc"));
    EXPECT_TRUE(run->Exists("istore_Layer_1.asc"));
    for (const char* file : {"through_Layer_1.stat", "ievap_Layer_1.stat", "istore_Layer_1.stat"}) {
        EXPECT_TRUE(run->Exists(file)) << file;
    }
    const auto header = ReadLines(run->dir.file("out/ievap_Layer_1.stat"));
    ASSERT_GT(header.size(), 1u);
    EXPECT_EQ(header[1], "interception_evaporation_in_mm_layer_1__submodel:interception_model");
}

TEST(ModelRun, SettingsThatStopTheStartUpAndSwitchOff)
{
    RunSetup method13;
    method13.method = "13";
    const auto bad = RunModel(method13);
    EXPECT_EQ(bad->result.exitStatus, 1161 % 256);
    EXPECT_TRUE(bad->Logged(0, "method 13 is not supported in interception model (use one of 1, 2, 11, 12, 21, 22, "
                               "31, 32)"));

    // The energy balance needs the snow model's surface temperature.
    RunSetup method31;
    method31.method = "31";
    method31.canopy = true;
    const auto canopy = RunModel(method31);
    EXPECT_EQ(canopy->result.exitStatus, 1160 % 256);
    EXPECT_TRUE(canopy->Logged(0, "snow surface temperatur not available in advanced snow interception model with "
                                  "canopy energy balance (in snow model, an energy balance approach should be used)"))
        << canopy->Errors();

    RunSetup off;
    off.switchValue = 0;
    off.storageWriteCode = 1;
    const auto none = RunModel(off);
    ASSERT_EQ(none->result.exitStatus, 0) << none->result.err;
    for (const char* file : {"istore.asc", "through.stat", "ievap.stat", "istore.stat"}) {
        EXPECT_FALSE(none->Exists(file)) << file;
    }
    ExpectRows(*none, "etr.stat", {0.0, 0.0}, "switched off");
}

// Method 21 under the snow model (T0R 0, transzone 1): the first day's 10 mm
// fall as snow at -5 deg C into an empty canopy of LAI 4.
TEST(ModelRun, SnowCanopyFirstDay)
{
    RunSetup s;
    s.method = "21";
    s.canopy = true;
    const auto run = RunModel(s);
    ASSERT_EQ(run->result.exitStatus, 0) << run->result.err << run->Errors();
    const auto first = [&](const std::string& file, double expected) {
        const auto rows = run->Rows(file);
        ASSERT_FALSE(rows.empty()) << file;
        for (const double value : rows[0]) EXPECT_NEAR(value, expected, 1e-5) << file;
    };
    first("scn_load.stat", 5.34005);
    first("scn_unload.stat", 4.65995);
    first("scn_liquid.stat", 0.0);
    first("scn_subl.stat", 0.0);
    first("scn_t.stat", -3.41329);
    first("scn_rh.stat", 1.0);
    first("scn_wind.stat", 0.473856);
    // Only the liquid part reaches the storage.
    first("through.stat", 0.0);
    // The snow model ran on the throughfall and the snow from the canopy.
    EXPECT_TRUE(run->Exists("snowstorage.stat"));
}

// Minimum LAI 4: a forest of LAI 4 is not above it, so the open field.
TEST(ModelRun, SnowCanopyBelowTheMinimumLai)
{
    RunSetup s;
    s.method = "21";
    s.canopy = true;
    s.minimumLai = "4";
    const auto run = RunModel(s);
    ASSERT_EQ(run->result.exitStatus, 0) << run->result.err << run->Errors();
    const auto first = [&](const std::string& file, double expected) {
        const auto rows = run->Rows(file);
        ASSERT_FALSE(rows.empty()) << file;
        for (const double value : rows[0]) EXPECT_NEAR(value, expected, 1e-5) << file;
    };
    first("scn_load.stat", 0.0);
    first("scn_alb.stat", 0.2);
    first("scn_liquid.stat", 10.0);
    first("scn_t.stat", -5.0);
    first("through.stat", 8.8);
}

// The third cell is all ice: no canopy there, so the snow model finds the
// open field's air below the canopy and not 0 deg C. The grids hold the
// second day: -2 deg C, 5 mm, which fall as snow on the glacier (T0R 0,
// transzone 1).
TEST(ModelRun, SnowCanopyOnAGlacierCellIsTheOpenField)
{
    RunSetup s;
    s.method = "21";
    s.canopy = true;
    s.iceFirn = "0 0 1";
    const auto run = RunModel(s);
    ASSERT_EQ(run->result.exitStatus, 0) << run->result.err << run->Errors();
    const auto cells = [&](const std::string& name) {
        const auto lines = ReadLines(run->dir.file("out/" + name));
        std::vector<double> values;
        if (lines.size() > 6) {
            std::istringstream in(lines[6]);
            for (double v = 0.0; in >> v;) values.push_back(v);
        }
        EXPECT_EQ(values.size(), 3u) << name;
        values.resize(3, -1.0);
        return values;
    };
    const auto below = cells("scn_t.asc");
    EXPECT_NE(below[0], -2.0);  // under the forest
    EXPECT_EQ(below[2], -2.0);  // the air above the ice
    EXPECT_EQ(cells("scn_rh.asc")[2], 1.0);
    EXPECT_EQ(cells("scn_wind.asc")[2], 2.0);
    EXPECT_EQ(cells("scn_liquid.asc")[2], 5.0);
    EXPECT_EQ(cells("scn_unload.asc")[2], 0.0);
    // The snow model's phase split at -2 deg C: all snow, no rain.
    EXPECT_EQ(cells("rain.grd")[2], 0.0);
    EXPECT_NEAR(cells("snow.grd")[2], 5.0, 1e-9);
}

std::vector<std::pair<std::string, std::string>> OutputFiles(const ModelRun& run)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& entry : std::filesystem::directory_iterator(run.dir.file("out"))) {
        out.emplace_back(entry.path().filename().string(), ReadFile(entry.path()));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Runs `s` with one and with four threads and compares every output file;
// returns the run with one thread.
std::unique_ptr<ModelRun> ExpectSameFiles(const RunSetup& s, const std::vector<std::string>& mustExist)
{
    auto one = RunModel(s, {"OMP_NUM_THREADS=1"});
    EXPECT_EQ(one->result.exitStatus, 0) << one->result.err << one->Errors();
    const auto reference = OutputFiles(*one);
    for (const std::string& name : mustExist) EXPECT_TRUE(one->Exists(name)) << name;
    const auto many = RunModel(s, {"OMP_NUM_THREADS=4"});
    EXPECT_EQ(many->result.exitStatus, 0) << many->result.err << many->Errors();
    const auto other = OutputFiles(*many);
    EXPECT_EQ(other.size(), reference.size());
    for (size_t k = 0; k < std::min(other.size(), reference.size()); ++k) {
        EXPECT_EQ(other[k].first, reference[k].first);
        EXPECT_TRUE(other[k].second == reference[k].second) << reference[k].first;
    }
    return one;
}

TEST(ModelRun, IdenticalFilesForAnyThreadCount)
{
    RunSetup s;
    s.large = true;
    s.storageWriteCode = 1;
    ExpectSameFiles(s, {"through_Layer_2.stat", "chlinter.sta"});
}

// Method 31 on the 200 x 200 basin over three days (snow, snow, rain), the
// canopy grids written every day.
TEST(ModelRun, IdenticalCanopyFilesForAnyThreadCount)
{
    RunSetup s;
    s.large = true;
    s.canopy = true;
    s.method = "31";
    s.storageWriteCode = 1;
    const auto run = ExpectSameFiles(
        s, {"scn_load.stat", "ceb_t.stat", "ceb_dummy.stat", "through_Layer_2.stat", "scn_load.asc", "ceb_t.asc"});
    // The canopy held snow on the first day; the energy balance was solved
    // once the snow model had snow on the ground.
    const auto load = run->Rows("scn_load.stat");
    const auto balance = run->Rows("ceb_bal.stat");
    ASSERT_EQ(load.size(), 3u);
    ASSERT_EQ(balance.size(), 3u);
    EXPECT_GT(load[0].back(), 0.0) << ReadFile(run->dir.file("out/scn_load.stat")) << ReadFile(run->dir.file("out/scn_t.stat"));
    EXPECT_EQ(balance[0].back(), 0.0);
    EXPECT_NE(balance[1].back(), 0.0);
}

}  // namespace

}  // namespace interzep_run_test
