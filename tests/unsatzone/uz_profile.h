// The fixture "uz-profile" (tests/unsatzone/fixtures/uz-profile/): the 8 x 6
// basin of 100 m cells (zone 7 in columns 2-4, zone 3 in columns 5-7, rows
// 2-5, cell (3, 6) outside; ground 500 m + column), one loam of six layers
// (0.1 0.2 0.3 0.4 0.5 0.5 m; theta_r 0.078, theta_s 0.43, alpha 3.6 1/m,
// n 1.56), one land use with root depth 0.5 m, the evapotranspiration grids
// as variable grids of 0, daily steps, "[unsatzon_model]" on with
// ini_gw_level 2.
//
// UzProfile copies the fixture into a temporary folder (the working folder
// while it lives), lets a test edit the control file and add grid files,
// runs the settings object in the process and builds the soil-water model
// on them without its solver stop, so the grid table can be inspected.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame/grid_table.h"
#include "frame/zonal_statistic.h"
#include "settings/defltuzr.h"
#include "settings/process_regions.h"
#include "tests/settings/settings_test_support.h"
#include "tests/support/test_support.h"
#include "unsatzone/unsatzon.h"

namespace uzprofile {

inline std::filesystem::path FixtureFolder()
{
    return testsupport::SourcePath("tests/unsatzone/fixtures/uz-profile");
}

inline constexpr double kNodata = -9999.0;

inline bool InDomain(int row, int column)
{
    return row >= 2 && row <= 5 && column >= 2 && column <= 7 && !(row == 3 && column == 6);
}

// Replaces the first `from` of the text; the test fails when there is none.
std::string Replace(std::string text, const std::string& from, const std::string& to);

// An ASCII grid of the basin whose cells are value(row, column).
std::string BasinGrid(const std::function<double(int, int)>& value);
// An ASCII stack of the basin with levels 0..highest, value(row, column, level).
std::string BasinStack(int highest, const std::function<double(int, int, int)>& value);

struct UzProfile : settingstest::LoggedRun {
    UzProfile();

    std::string control;  // the fixture's control file, to be edited before Build

    // Writes the control file and runs settings and model; the code thrown,
    // -1 when none.
    int Build(UnsatzonStartup startup = UnsatzonStartup::ConfigurationOnly);
    // The same with the model settings changed by `adjust` before the model is built.
    int Build(UnsatzonStartup startup, const std::function<void(ModelSettings&)>& adjust);

    // The grid or stack registered under `name` (null when absent).
    double** Grid(const std::string& name) const;
    double*** Stack(const std::string& name) const;
    int IndexOf(const std::string& name) const { return table.FindByGridName(name); }
    std::string ModelLog() const;

    GridTable table;
    std::vector<StatisticsRegistryEntry> registry = std::vector<StatisticsRegistryEntry>(kStatisticsRegistrySize);
    std::unique_ptr<defaultini> settings;
    ModelSettings common;
    RiverLinkLists links;
    std::unique_ptr<unsatzonmodellklasse> soil;
};

}  // namespace uzprofile
