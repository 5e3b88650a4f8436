/*
 * Builds the surroundings a model object needs in a test and hands them over through `settings`.
 * The settings point into the SmallModel's own members, so they hold only while it lives, and a
 * second UseZoneRanking replaces tables that earlier objects may still point at. Reading the
 * messages closes the log, so it belongs after the code under test has run.
 */
#include "tests/support/small_model.h"

#include <algorithm>

namespace testsupport {

WorkingDirectory::WorkingDirectory(const std::filesystem::path& folder) : previous_(std::filesystem::current_path())
{
    std::filesystem::current_path(folder);
}

WorkingDirectory::~WorkingDirectory()
{
    // The error_code overload does not throw on a failed change, which a destructor must not do.
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}

SmallModel::SmallModel(SmallGrid g)
    : grid(g),
      logPath(dir.file("diag.xml")),
      log(logPath, 4, console),
      registry(kStatisticsRegistrySize),
      rowExtents(static_cast<size_t>(g.nrows) + 1, RowExtent{1, g.ncols})
{
    // Rows count from 1: 4 rows make 5 extents, and entry 0 goes back to the default.
    rowExtents[0] = RowExtent{};
    settings.log = &log;
    settings.controlFileName = dir.file("control.intern");
    settings.gridTable = &table;
    settings.geometry.ncols = g.ncols;
    settings.geometry.nrows = g.nrows;
    settings.lastRow = g.nrows;
    settings.geometry.xllcorner = g.xllcorner;
    settings.geometry.yllcorner = g.yllcorner;
    settings.geometry.cellsize = g.cellsize;
    settings.geometry.nodata = g.nodata;
    settings.rowExtents = rowExtents.data();
}

void SmallModel::WriteControlFile(const std::string& text) const { WriteFile(settings.controlFileName, text); }

void SmallModel::UseZoneRanking(std::vector<int> codes, std::vector<ZoneRecord> records)
{
    zoneCodes = std::move(codes);
    zoneRecords = std::move(records);
    settings.zoneCodes = zoneCodes.data();
    settings.zoneRecords = zoneRecords.data();
    settings.zoneCount = zoneRecords.empty() ? 0 : static_cast<int>(zoneRecords.size()) - 1;
    // The table is indexed by zone code, so its last index is the highest code: {0, 0, 0, 1, 0, 2}
    // gives 5. An empty table gives 0, not -1.
    settings.highestZoneCode = zoneCodes.empty() ? 0 : static_cast<int>(zoneCodes.size()) - 1;
}

void SmallModel::UseStatisticsRegistry()
{
    settings.statisticsRegistry = registry.data();
    settings.statisticsRegistryCapacity = kStatisticsRegistryCapacity;
}

void SmallModel::WorkInFolder() { workingDirectory_.emplace(dir.path()); }

std::vector<std::string> SmallModel::Messages()
{
    log.Close();
    return DiagMessageLines(logPath);
}

std::string SmallModel::Xml()
{
    log.Close();
    return ReadFile(logPath);
}

bool SmallModel::Logged(const std::string& line)
{
    const auto lines = Messages();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace testsupport
