// Runs of orvanvzo64 with the radiation correction on a small basin written
// by the test: cells of 100 m, one zone, "[coordinates]" 47 / 15 / 15 / 0,
// min_to_int_end 0, a temperature of 15 deg C from one station (nearest
// station), slope_angle and slope_aspect as standard grids, grids written as
// ASCII.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace radiationtest {

// Builds the input folder for one run of orvanvzo64 and reads back what the run leaves behind.
// RunBasin turns a Basin into text with ControlFile, AsciiGrid and StationFile, writes it under
// the file names the control text refers to, starts the program and returns a Run. A test sets
// only the Basin fields it is about; the defaults give one flat row of four cells. The file names,
// the number of listed grids and the step length appear in more than one function and have to
// agree. Run then offers the process result, the logged messages and the output grids.
struct Basin {
    int rows = 1;
    int columns = 4;
    // The grid functions get row and column counted from 1; row 1 is the first line below the
    // grid's header.
    std::function<double(int row, int column)> elevation = [](int, int) { return 0.0; };
    std::function<double(int row, int column)> slope = [](int, int) { return 0.0; };
    std::function<double(int row, int column)> aspect = [](int, int) { return 0.0; };
    std::function<double(int row, int column)> zone = [](int, int) { return 1.0; };
    // A sunshine_duration standard grid when set.
    std::function<double(int row, int column)> sunshine;

    // [radiation_correction]
    int flowControl = 1;
    // A string, not a number, since it goes into the control file as it stands; a test can put any
    // text on that line. subSteps works the same way.
    std::string method = "4";
    double scaling = 2.0;
    int period = 1;
    std::string subSteps = "1";
    std::string temperatureFile = "tkorr.asc";
    int temperatureCode = 1;
    std::string factorFile = "exkorr.asc";
    int factorCode = 1;
    std::string shadowFile = "shape.asc";
    int shadowCode = 1;

    // Steps of `stepMinutes` from start to end, stamped at their end.
    int stepMinutes = 60;
    // The minutes reach the control file only when stepMinutes is not 60. Month and year are fixed
    // to June 2021 in the control and station files.
    int startHour = 8, startMinute = 0, startDay = 21;
    int endHour = 8, endMinute = 0, endDay = 21;
    double temperature = 15.0;  // [deg C]
};

inline std::string AsciiGrid(const Basin& b, const std::function<double(int, int)>& value)
{
    std::ostringstream out;
    // Ten significant digits in place of the stream's usual six, so 1234.5678 is not shortened to
    // 1234.57.
    out.precision(10);
    out << "ncols " << b.columns << "\nnrows " << b.rows << "\nxllcorner 0\nyllcorner 0\ncellsize 100\n"
        << "NODATA_value -9999\n";
    for (int row = 1; row <= b.rows; ++row) {
        for (int column = 1; column <= b.columns; ++column) out << (column > 1 ? " " : "") << value(row, column);
        out << "\n";
    }
    return out.str();
}

// Writes one of two layouts: steps of 60 minutes give bare numbers under [model_time], any other
// length gives "key = value" lines with minutes and an extra timestep line.
inline std::string ControlFile(const Basin& b)
{
    const bool hourly = b.stepMinutes == 60;
    std::ostringstream c;
    c << "[output_interval]\n1\n1\n0\n0 min_to_int_end\nWriteAsciiGrids = 1\nDefaultOutputDirectory = out/\n";
    if (!hourly) c << "timestep = " << b.stepMinutes << "\n";
    c << "\n[output_list]\n0\n[coordinates]\n47\n15\n15\n0\n[meteo_data_count]\n1\n[meteo_names]\ntemperature\n";
    if (hourly) {
        // The bare numbers are told apart by their order alone: hour, day, month, year, first for
        // the start and then for the end. The defaults give 8, 21, 6, 2021 twice.
        c << "[model_time]\n" << b.startHour << "\n" << b.startDay << "\n6\n2021\n" << b.endHour << "\n" << b.endDay
          << "\n6\n2021\n";
    } else {
        c << "[model_time]\nstartminute = " << b.startMinute << "\nstarthour = " << b.startHour
          << "\nstartday = " << b.startDay << "\nstartmonth = 6\nstartyear = 2021\nendminute = " << b.endMinute
          << "\nendhour = " << b.endHour << "\nendday = " << b.endDay << "\nendmonth = 6\nendyear = 2021\n\n";
    }
    // The count under [standard_grids] has to match the lines that follow it: 2 for slope and
    // aspect, 3 when sunshine is set.
    c << "[landuse_table]\n0\n[soil_table]\n0\n[zone_grid]\nzone.asc\n[elevation_model]\ndem.asc\n[standard_grids]\n"
      << (b.sunshine ? 3 : 2) << "\nslope.asc slope_angle 0\naspect.asc slope_aspect 0\n";
    if (b.sunshine) c << "sunshine.asc sunshine_duration 0\n";
    c << "[variable_grids]\n0\n[region_transition_distance]\n1000\n[soil_surface_groundwater_substeps]\n1\n"
      << "[SpinUp]\n0\n[substance_transport]\n0\n"
      << "[precipitation_correction]\n0\n0\n1\n0\n1\n0\n"
      << "[radiation_correction]\n" << b.flowControl << " flow control parameter\n" << b.stepMinutes
      << " time interval\n" << b.method << " method\n" << b.temperatureFile << "\n" << b.temperatureCode << "\n"
      << b.scaling << "\n" << b.factorFile << "\n" << b.factorCode << "\n" << b.shadowFile << "\n" << b.shadowCode
      << "\n" << b.period << " period\n" << b.subSteps << " splittings\n";
    // These sections start as the radiation section does, with the flow control parameter and the
    // time interval, but with flow control 0.
    for (const char* name : {"irrigation", "RegionalSuperposition", "evapotranspiration", "snow_model",
                             "interception_model", "SiltingUpModel", "unsatzon_model", "SurfaceRoutingModel",
                             "groundwater_flow", "routing_model"}) {
        c << "[" << name << "]\n0\n" << b.stepMinutes << "\n";
    }
    c << "[temperature]\n4\nstation.txt\nnone\ntemperature.asc\n0\n1\ntemperature.stat 0\n9999\n2\n0.5\n100000\n0\n1\n"
      << "-100\n-100\n100\n100\n0\n";
    return c.str();
}

// The station file: one station, every step of the run at `temperature`.
inline std::string StationFile(const Basin& b)
{
    const bool hourly = b.stepMinutes == 60;
    const char* head = hourly ? "YYYY MM DD HH" : "YYYY MM DD HH mm";
    std::ostringstream s;
    s << "station\n" << head << " 0\n" << head << " 50\n" << head << " 50\nstation\n";
    // Minutes counted from day 0 of the month, with a day of margin on both sides. The defaults
    // give (21 * 24 + 8) * 60 - 1440 = 29280, which is day 20, hour 8; the last row is day 22,
    // hour 8. The day is not carried into another month, so the start day must be at least 2 and
    // the end day at most 29.
    const int first = (b.startDay * 24 + b.startHour) * 60 + b.startMinute - 24 * 60;
    const int last = (b.endDay * 24 + b.endHour) * 60 + b.endMinute + 24 * 60;
    for (int t = first; t <= last; t += b.stepMinutes) {
        char row[96];
        if (hourly) {
            std::snprintf(row, sizeof row, "2021 06 %02d %02d %g\n", t / 1440, (t / 60) % 24, b.temperature);
        } else {
            std::snprintf(row, sizeof row, "2021 06 %02d %02d %02d %g\n", t / 1440, (t / 60) % 24, t % 60,
                          b.temperature);
        }
        s << row;
    }
    return s.str();
}

// Result and messages are taken once, when the program has ended; Grid reads its file anew at each
// call.
struct Run {
    testsupport::TempDir dir;
    testsupport::ProcessResult result;
    std::vector<std::string> messages;

    // Compares whole lines as DiagLine formats them, so a part of a message or another level does
    // not match.
    bool Logged(int level, const std::string& text) const
    {
        return std::find(messages.begin(), messages.end(), testsupport::DiagLine(level, text)) != messages.end();
    }
    // The cells of an ASCII grid in out/, row by row.
    std::vector<std::vector<double>> Grid(const std::string& name) const
    {
        const auto lines = testsupport::ReadLines(dir.file("out/" + name));
        std::vector<std::vector<double>> cells;
        // Skips six header lines, as many as AsciiGrid writes. The result counts from 0: the
        // basin's row 1, column 1 is cells[0][0].
        for (size_t k = 6; k < lines.size(); ++k) {
            std::istringstream in(lines[k]);
            std::vector<double> row;
            for (double v = 0.0; in >> v;) row.push_back(v);
            if (!row.empty()) cells.push_back(row);
        }
        return cells;
    }
};

// Writes the basin into a fresh folder and runs orvanvzo64 there.
inline std::unique_ptr<Run> RunBasin(const Basin& b, const std::vector<std::string>& environment = {})
{
    auto run = std::make_unique<Run>();
    testsupport::WriteFile(run->dir.file("rad.ctl"), ControlFile(b));
    testsupport::WriteFile(run->dir.file("zone.asc"), AsciiGrid(b, b.zone));
    testsupport::WriteFile(run->dir.file("dem.asc"), AsciiGrid(b, b.elevation));
    testsupport::WriteFile(run->dir.file("slope.asc"), AsciiGrid(b, b.slope));
    testsupport::WriteFile(run->dir.file("aspect.asc"), AsciiGrid(b, b.aspect));
    // Same condition as in ControlFile, so the grid exists exactly when the control file lists it.
    if (b.sunshine) testsupport::WriteFile(run->dir.file("sunshine.asc"), AsciiGrid(b, b.sunshine));
    testsupport::WriteFile(run->dir.file("station.txt"), StationFile(b));
    // The folder named as DefaultOutputDirectory in the control file, and the one Grid reads from.
    std::filesystem::create_directories(run->dir.path() / "out");
    // Idle threads sleep rather than spin: the tests share the machine.
    std::vector<std::string> args{"OMP_WAIT_POLICY=passive"};
    // Entries must have the form NAME=value, since env takes the first argument without "=" as the
    // program to start. They come after the default, so a caller's own OMP_WAIT_POLICY wins.
    args.insert(args.end(), environment.begin(), environment.end());
    args.push_back(testsupport::ProgramPath("orvanvzo64"));
    args.push_back("rad.ctl");
    // The control file and the grids are named without a folder, so the program has to run inside
    // the basin's folder.
    run->result = testsupport::RunProcess("/usr/bin/env", args, run->dir.path(), {}, 300);
    run->messages = testsupport::DiagMessageLines(run->dir.file("Orvan_Diag.xml"));
    return run;
}

}  // namespace radiationtest
