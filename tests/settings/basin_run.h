// The settings object run on the fixture basin "basin8x6links": 8 x 6 cells
// of 100 m, corner 3500000/5500000; the domain is rows 2-5, columns 2-7
// without the cell (4, 4); zone 7 in columns 2-4, zone 3 in columns 5-7;
// dem.asc holds 500 + column in every cell; river_links.asc holds link 1 at
// (3, 2) and (3, 3) and link 2 in column 6, rows 2-5; regions.asc region 1
// in columns 2-4 and region 2 in columns 5-7.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frame/grid_table.h"
#include "frame/zonal_statistic.h"
#include "settings/defltuzr.h"
#include "tests/settings/settings_test_support.h"

namespace basintest {

inline constexpr double kNodata = -9999.0;

inline bool InDomain(int row, int column)
{
    return row >= 2 && row <= 5 && column >= 2 && column <= 7 && !(row == 4 && column == 4);
}

// A control file of sections; tests replace the ones they are about.
struct ControlText {
    std::string outputInterval =
        "[output_interval]\n24\n1\n0\n0\nWriteAsciiGrids = 1\nDefaultOutputDirectory = out/\n\n";
    std::string rest =
        "[output_list]\n0\n[coordinates]\n50.5\n8.25\n15\n1\n[meteo_data_count]\n0\n[meteo_names]\n"
        "[radiation_correction]\n0\n[irrigation]\n0\n";
    std::string modelTime = "[model_time]\n0\n1\n1\n2020\n23\n2\n1\n2020\n";
    std::string standardGrids = "0\n";
    std::string variableGrids = "0\n";
    std::string transitionDistance = "300\n";
    std::string landuseTable = "[landuse_table]\n0\n[soil_table]\n0\n";

    std::string Text() const
    {
        return outputInterval + rest + modelTime + landuseTable + "[zone_grid]\nzone.asc\n[elevation_model]\ndem.asc\n" +
               "[standard_grids]\n" + standardGrids + "[variable_grids]\n" + variableGrids +
               "[region_transition_distance]\n" + transitionDistance;
    }
};

// Records the grid-table entries written through WriteStatisticGrids and
// writes them as the settings object does.
class RecordingSettings : public defaultini {
public:
    using defaultini::defaultini;
    void WriteStatisticGrids(int index, int regionFlag, int suppress) override
    {
        written.push_back(index);
        defaultini::WriteStatisticGrids(index, regionFlag, suppress);
    }
    std::vector<int> written;
};

template <typename Settings = RecordingSettings>
struct BasinRun : settingstest::LoggedRun {
    GridTable table;
    std::vector<StatisticsRegistryEntry> registry = std::vector<StatisticsRegistryEntry>(kStatisticsRegistrySize);
    std::unique_ptr<Settings> settings;
    int calls = 0;
    bool done = false;

    BasinRun()
    {
        for (const char* name : {"zone.asc", "dem.asc", "river_links.asc", "regions.asc"}) {
            std::filesystem::copy_file(settingstest::FixturePath(std::string("basin8x6links/") + name), file(name));
        }
        std::filesystem::create_directory(file("out"));
    }

    // Writes the control file and runs the states 0 .. states - 1; returns
    // the code the run ended with (0 when no error).
    int Run(const std::string& control, int states = kInitStateCount, int variant = 2)
    {
        Write("basin.ctl", control);
        int constructorCode = -1;
        settings = std::make_unique<Settings>(constructorCode, log, "basin.ctl", registry.data(),
                                              kStatisticsRegistryCapacity, variant, &table);
        EXPECT_EQ(constructorCode, 0);
        const int code = settingstest::ErrorCodeOf([&] {
            while (calls < states && !done) {
                ++calls;
                settings->InitStep(done);
            }
        });
        return code == -1 ? 0 : code;
    }

    // An ASCII grid of the basin's geometry whose cells are value(row, column).
    template <typename Value>
    void WriteGrid(const std::string& name, Value value) const
    {
        std::string text = "ncols 8\nnrows 6\nxllcorner 3500000\nyllcorner 5500000\ncellsize 100\nnodata_value -9999\n";
        for (int row = 1; row <= 6; ++row) {
            for (int column = 1; column <= 8; ++column) {
                text += std::to_string(value(row, column)) + (column < 8 ? " " : "\n");
            }
        }
        Write(name, text);
    }

    // The cells of an ASCII grid written by the model, rows 1..6.
    std::vector<std::vector<double>> ReadAsciiGrid(const std::string& name) const
    {
        const auto lines = testsupport::ReadLines(file(name));
        std::vector<std::vector<double>> cells(7);
        for (size_t k = 6; k < lines.size() && k < 12; ++k) {
            std::istringstream in(lines[k]);
            std::vector<double>& row = cells[k - 5];
            row.push_back(0.0);  // column 0
            double value = 0.0;
            while (in >> value) row.push_back(value);
        }
        return cells;
    }
};

}  // namespace basintest
