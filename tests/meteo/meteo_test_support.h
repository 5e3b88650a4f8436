// Shared by the interpolator tests: the interpolator section and station
// file of the demonstrations, an interpolator built on the settings of the
// fixture basin, and the real program run on the example basin.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "meteo/meteoint.h"
#include "tests/settings/basin_run.h"
#include "tests/support/test_support.h"

namespace meteotest {

// Three stations, hourly rows 1.5.2001 00:00 - 02:00; the 01:00 row has
// -9999 (missing with nodata 9999) at station 2.
inline constexpr const char* kStations =
    "demo stations\n"
    "YYYY MM DD HH 500 1500 900\n"
    "YYYY MM DD HH 0 1000 2000\n"
    "YYYY MM DD HH 0 0 500\n"
    "Low High Mid\n"
    "2001 05 01 00 10.0 4.5 7.0\n"
    "2001 05 01 01 10.5 -9999 7.2\n"
    "2001 05 01 02 11.0 5.5 7.9\n";

// Hourly from 1.5.2001 01:00 to 05:00 in the form without "timestep".
inline constexpr const char* kModelTime =
    "[model_time]\n1 start hour\n1 start day\n5 start month\n2001 start year\n5 end hour\n1 end day\n"
    "5 end month\n2001 end year\n";

// The header of kStations with hourly rows of 1.5.2001 from `first` to
// `last` (hours, 24 is 2.5. 00:00), leaving out the row of `skip`.
inline std::string HourlyStations(int first, int last, int skip = -1)
{
    std::string text = "demo stations\nYYYY MM DD HH 500 1500 900\nYYYY MM DD HH 0 1000 2000\n"
                       "YYYY MM DD HH 0 0 500\nLow High Mid\n";
    for (int h = first; h <= last; ++h) {
        if (h == skip) continue;
        char row[64];
        std::snprintf(row, sizeof row, "2001 05 %02d %02d %.1f %.1f %.1f\n", 1 + h / 24, h % 24, 10.0 + h, 4.0 + h,
                      7.0 + h);
        text += row;
    }
    return text;
}

// The step line of an input on 1.5.2001 at `hour` with hourly steps.
inline std::string StepLine(const std::string& name, int hour)
{
    return std::string(20 - name.size(), ' ') + name + " 1.5.2001 " + std::to_string(hour) + ". h ";
}

// "[output_interval]" with the log output interval and min_to_int_end.
inline std::string OutputInterval(int logInterval, int minToIntEnd)
{
    return "[output_interval]\n" + std::to_string(logInterval) + " log output interval\n1 warnings\n0\n" +
           std::to_string(minToIntEnd) + " min_to_int_end\nWriteAsciiGrids = 1\nDefaultOutputDirectory = out/\n\n";
}

// Hourly from 1.5.2001 00:00 to 05:00.
inline constexpr const char* kModelTimeFromMidnight =
    "[model_time]\n0 start hour\n1 start day\n5 start month\n2001 start year\n5 end hour\n1 end day\n"
    "5 end month\n2001 end year\n";

// A station file of `stations` {x, y[, altitude]} (altitude 0 when not
// given) with hourly rows 1.5.2001 00:00 - 05:00, each holding `values`.
inline std::string Stations(const std::vector<std::vector<double>>& stations, const std::vector<double>& values)
{
    std::string lines[3] = {"YYYY MM DD HH", "YYYY MM DD HH", "YYYY MM DD HH"};  // altitude, x, y
    for (const auto& s : stations) {
        const double fields[3] = {s.size() > 2 ? s[2] : 0.0, s[0], s[1]};
        for (size_t k = 0; k < 3; ++k) {
            lines[k] += ' ';
            lines[k] += std::to_string(fields[k]);
        }
    }
    std::string text = "stations\n";
    for (const std::string& line : lines) text += line + "\n";
    text += "names\n";
    for (int h = 0; h <= 5; ++h) {
        text += "2001 05 01 0" + std::to_string(h);
        for (double v : values) text += ' ' + std::to_string(v);
        text += "\n";
    }
    return text;
}

// The section of one interpolator, line by line; an empty methodLine is
// left out.
struct Section {
    std::string name = "temperature";
    std::string method = "1";
    std::vector<std::string> stationLines{"stations.txt"};
    std::string methodLine = "regression.txt";
    std::string result = "temperature";
    std::string writeCode = "0";
    std::string scaling = "1";
    std::string statistic = "temperature.stat 1001";
    std::string nodata = "9999";
    std::string idwWeight = "2";
    std::string fraction = "0.5";
    std::string maxDistance = "10000";
    std::string slope = "0";
    std::string ratio = "1";
    std::vector<std::string> limits{"-100", "-100", "100", "100"};
    std::string scenarios = "0       SzenUse\n";

    std::string Text() const
    {
        std::string t = "[" + name + "]\n" + method + "       method\n";
        for (const std::string& line : stationLines) t += line + "\n";
        if (!methodLine.empty()) t += methodLine + "\n";
        t += result + "   result grid\n" + writeCode + "   write code\n" + scaling + "   scaling factor\n" +
             statistic + "   statistic file and code\n" + nodata + "   nodata value\n" + idwWeight +
             "   idw weight\n" + fraction + "   idw fraction\n" + maxDistance + "   maximum distance\n" + slope +
             "   anisotropy slope\n" + ratio + "   anisotropy b/a\n";
        for (const std::string& limit : limits) t += limit + "   limit\n";
        return t + scenarios;
    }
};

// The meteorological sections of a control file with these interpolators.
inline std::string MeteoSections(const std::vector<Section>& sections, const std::string& modelTime = kModelTime)
{
    std::string text = "[meteo_data_count]\n" + std::to_string(sections.size()) + "\n[meteo_names]\n";
    for (const Section& s : sections) text += s.name + "\n";
    text += modelTime;
    for (const Section& s : sections) text += s.Text();
    return text;
}

// The settings of the fixture basin "basin8x6links" (tests/settings) with
// these sections, and interpolators built on them as the application
// builds them.
struct InterpolatorRun : basintest::BasinRun<> {
    ModelSettings common;

    // Runs the settings; false when they fail.
    bool Prepare(const std::vector<Section>& sections, const std::string& modelTime = kModelTime,
                 const std::string& outputInterval =
                     "[output_interval]\n24\n1\n0\n60\nDefaultOutputDirectory = out/\n\n")
    {
        basintest::ControlText control;
        control.outputInterval = outputInterval;
        control.rest = "[output_list]\n0\n[coordinates]\n50.5\n8.25\n15\n1\n[radiation_correction]\n0\n[irrigation]\n0\n";
        control.modelTime = MeteoSections(sections, modelTime);
        if (Run(control.Text()) != 0) return false;
        common = settings->GetModelSettings();
        common.log = &log;
        common.gridTable = &table;
        common.statisticsRegistry = registry.data();
        common.statisticsRegistryCapacity = kStatisticsRegistryCapacity;
        return true;
    }

    // The interpolator of `name` in the first entry without grid name;
    // `error` receives the code it failed with (0 when built).
    std::unique_ptr<meteointerpol> Make(int& error, const std::string& name = "temperature")
    {
        std::unique_ptr<meteointerpol> made;
        const int code = testsupport::CodeOf([&] {
            made = std::make_unique<meteointerpol>(common, common.minToIntEnd, name, table.FirstFreeByGridName());
        });
        error = code == -1 ? 0 : code;
        return made;
    }

    bool Logged(int level, const std::string& text)
    {
        const auto entries = Entries();
        return std::find(entries.begin(), entries.end(), settingstest::Expected(level, text)) != entries.end();
    }
};

// orvanvzo64 run on the example basin with the meteorological sections
// appended and further files written into its folder.
struct BasinProcess {
    testsupport::TempDir dir;
    testsupport::ProcessResult made;
    testsupport::ProcessResult result;
    std::vector<std::string> messages;

    bool Logged(int level, const std::string& text) const
    {
        return std::find(messages.begin(), messages.end(), testsupport::DiagLine(level, text)) != messages.end();
    }
    // Index of the first message line equal to the entry, -1 when none.
    int IndexOf(int level, const std::string& text) const
    {
        const auto it = std::find(messages.begin(), messages.end(), testsupport::DiagLine(level, text));
        return it == messages.end() ? -1 : static_cast<int>(it - messages.begin());
    }
    int Count(int level, const std::string& text) const
    {
        return static_cast<int>(std::count(messages.begin(), messages.end(), testsupport::DiagLine(level, text)));
    }
};

inline std::unique_ptr<BasinProcess> RunExampleBasin(const std::string& appended,
                                                     const std::vector<std::pair<std::string, std::string>>& files,
                                                     std::vector<std::string> generatorOptions = {})
{
    auto run = std::make_unique<BasinProcess>();
    std::vector<std::string> args{run->dir.path().string(), "--without", "meteo_data_count", "--without",
                                  "meteo_names", "--without", "model_time"};
    args.insert(args.end(), generatorOptions.begin(), generatorOptions.end());
    run->made = testsupport::RunProcess(testsupport::ProgramPath("make_example_basin"), args, run->dir.path());
    EXPECT_EQ(run->made.exitStatus, 0) << run->made.err;
    const std::string control = testsupport::ReadFile(run->dir.file("basin.ctl"));
    testsupport::WriteFile(run->dir.file("basin.ctl"), control + appended);
    for (const auto& [name, text] : files) testsupport::WriteFile(run->dir.file(name), text);
    run->result = testsupport::RunProcess(testsupport::ProgramPath("orvanvzo64"), {"basin.ctl"}, run->dir.path());
    run->messages = testsupport::DiagMessageLines(run->dir.file("Orvan_Diag.xml"));
    return run;
}

}  // namespace meteotest
