// The small basins of the interpolation-step runs: the example basin's
// control file with its four grids replaced by a grid of `rows` x `columns`
// cells (lower-left corner 0/0), hourly steps from 1.5.2001 00:00, result
// grids written dated every step as ASCII grids, statistics on.
#pragma once

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "meteo_test_support.h"

namespace steptest {

struct OneRowBasin {
    int rows = 1;
    int columns = 5;
    double cellSize = 250.0;  // [m]
    int warnings = 1;
    int endHour = 1;
    // More rows: one zone everywhere instead of two zones with gaps.
    bool oneZone = false;
    // One row: the elevations of the cells [m]; more rows: made up.
    std::vector<double> elevations{0, 500, 1000, 1500, 2000};

    std::string Grid(double (*value)(const OneRowBasin&, int row, int column)) const
    {
        char head[160];
        std::snprintf(head, sizeof head, "ncols %d\nnrows %d\nxllcorner 0\nyllcorner 0\ncellsize %g\nNODATA_value -9999\n",
                      columns, rows, cellSize);
        std::string text = head;
        for (int r = 1; r <= rows; ++r) {
            for (int c = 1; c <= columns; ++c) {
                char cell[32];
                std::snprintf(cell, sizeof cell, "%s%.10g", c > 1 ? " " : "", value(*this, r, c));
                text += cell;
            }
            text += "\n";
        }
        return text;
    }

    // One zone in a row; two zones and a few cells outside otherwise.
    static double Zone(const OneRowBasin& b, int r, int c)
    {
        if (b.rows == 1 || b.oneZone) return 1.0;
        if ((r * 7 + c * 3) % 23 == 0) return -9999.0;
        return c <= b.columns / 2 ? 1.0 : 2.0;
    }
    static double Elevation(const OneRowBasin& b, int r, int c)
    {
        if (b.rows == 1) return b.elevations[static_cast<size_t>(c - 1)];
        return 500.0 + 31.0 * r + 17.0 * c;
    }
    static double Zero(const OneRowBasin&, int, int) { return 0.0; }
    static double One(const OneRowBasin&, int, int) { return 1.0; }

    std::vector<std::pair<std::string, std::string>> Files() const
    {
        return {{"zone.asc", Grid(Zone)},
                {"dem.asc", Grid(Elevation)},
                {"river_links.asc", Grid(Zero)},
                {"regions.asc", Grid(One)}};
    }

    std::string Control(const std::vector<meteotest::Section>& sections) const
    {
        std::string modelTime = "[model_time]\n0 start hour\n1 start day\n5 start month\n2001 start year\n";
        modelTime += std::to_string(endHour);
        modelTime += " end hour\n1 end day\n5 end month\n2001 end year\n";
        std::string text = "[output_interval]\n1 log output interval\n";
        text += std::to_string(warnings);
        text += " warnings\n0\n60 min_to_int_end\nWriteAsciiGrids = 1\nDefaultOutputDirectory = out/\n\n";
        text += meteotest::MeteoSections(sections, modelTime);
        return text;
    }
};

// Station file: one {x, y, altitude} per station, one row of values per
// hour from 1.5.2001 00:00.
inline std::string StationText(const std::vector<std::vector<double>>& stations,
                               const std::vector<std::vector<double>>& hours)
{
    std::string lines[3] = {"YYYY MM DD HH", "YYYY MM DD HH", "YYYY MM DD HH"};
    char number[40];
    for (const std::vector<double>& s : stations) {
        const int order[3] = {2, 0, 1};  // altitude, x, y
        for (int k = 0; k < 3; ++k) {
            std::snprintf(number, sizeof number, " %.10g", s[static_cast<size_t>(order[k])]);
            lines[k] += number;
        }
    }
    std::string text = "stations\n" + lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\nnames\n";
    for (size_t h = 0; h < hours.size(); ++h) {
        std::snprintf(number, sizeof number, "2001 05 01 %02zu", h);
        text += number;
        for (double v : hours[h]) {
            std::snprintf(number, sizeof number, " %.10g", v);
            text += number;
        }
        text += "\n";
    }
    return text;
}

// orvanvzo64 on the basin with these interpolators (each writing its result
// grid dated every step) and files.
inline std::unique_ptr<meteotest::BasinProcess> RunOneRow(std::vector<meteotest::Section> sections,
                                                          const OneRowBasin& basin,
                                                          std::vector<std::pair<std::string, std::string>> files)
{
    for (meteotest::Section& s : sections) s.writeCode = "2";
    for (auto& file : basin.Files()) files.push_back(std::move(file));
    return meteotest::RunExampleBasin(basin.Control(sections), files, {"--without", "output_interval"});
}

// The cells of an ASCII grid the run wrote, [row - 1][column - 1].
inline std::vector<std::vector<double>> AsciiCells(const meteotest::BasinProcess& run, const std::string& file)
{
    const auto lines = testsupport::ReadLines(run.dir.file(file));
    std::vector<std::vector<double>> cells;
    for (size_t k = 6; k < lines.size(); ++k) {
        std::istringstream in(lines[k]);
        std::vector<double> row;
        double value = 0.0;
        while (in >> value) row.push_back(value);
        cells.push_back(row);
    }
    return cells;
}

// The first data row of an ASCII grid the run wrote.
inline std::string AsciiRow(const meteotest::BasinProcess& run, const std::string& file)
{
    const auto lines = testsupport::ReadLines(run.dir.file(file));
    return lines.size() > 6 ? lines[6] : std::string("<no grid rows in " + file + ">");
}

}  // namespace steptest
