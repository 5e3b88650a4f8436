// The test support for small models: what a test of a model object or a
// sub-model needs around it, in one place.
//
//   WorkingDirectory  makes a folder the working folder for a scope; for
//                     objects that write into it (the model log
//                     "modell_0.log") and for messages that name files by
//                     the short names a user writes
//   SmallModel        a temporary folder, a DEBUG log "diag.xml" in it that
//                     can be read back, a grid table, the statistics
//                     registry, row extents, zone tables and the
//                     ModelSettings of a small grid (4 rows x 3 columns by
//                     default) pointing at them
//
// A sub-model test makes a SmallModel, writes its control file, hands the
// zone ranking it needs and builds the object from `settings`:
//
//   testsupport::SmallModel model;
//   model.WriteControlFile("[snow_model]\n1\n60\n");
//   model.UseZoneRanking({0, 0, 0, 1, 0, 2}, {{}, {0, 0, 3, 0.6, 0}, {0, 0, 5, 0.4, 0}});
//   schneemodellklasse snow(&model.log, model.registry.data(), kStatisticsRegistryCapacity,
//                           "snow_model", model.settings, 1, true);
//   EXPECT_TRUE(model.Logged(testsupport::DiagLine(4, "initializing module snow_model")));
#pragma once

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "frame/diag_stream.h"
#include "frame/grid_table.h"
#include "frame/model_settings.h"
#include "frame/zonal_statistic.h"
#include "tests/support/test_support.h"

namespace testsupport {

// Makes `folder` the working folder until the end of the scope, then returns
// to the one before.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::filesystem::path& folder);
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path previous_;
};

// Geometry of the small model's grid.
struct SmallGrid {
    int ncols = 3;
    int nrows = 4;
    double xllcorner = 0.0;
    double yllcorner = 0.0;
    double cellsize = 1.0;
    double nodata = -9999.0;
};

struct SmallModel {
    // `settings` then holds the log, the control file "control.intern" of the
    // folder (not written yet), the grid table, the geometry of `grid` and
    // row extents covering every column of every row. It holds no zone
    // ranking (a sub-model base then keeps its defaults), no statistics
    // registry and no directories: tests that need them set them.
    explicit SmallModel(SmallGrid grid = {});

    SmallGrid grid;
    TempDir dir;
    std::ostringstream console;
    std::string logPath;
    DiagStream log;
    GridTable table;
    std::vector<StatisticsRegistryEntry> registry;
    std::vector<RowExtent> rowExtents;  // 1..nrows; entry 0 unused
    std::vector<int> zoneCodes;
    std::vector<ZoneRecord> zoneRecords;
    ModelSettings settings;

    std::string file(const std::string& name) const { return dir.file(name); }

    // Writes the control file that `settings.controlFileName` names.
    void WriteControlFile(const std::string& text) const;

    // Hands a zone ranking to the objects made from `settings`: the code
    // table (index by zone code) and the zone records (record 0 the basin);
    // the zone count is records.size() - 1.
    void UseZoneRanking(std::vector<int> codes, std::vector<ZoneRecord> records);

    // Hands the statistics registry to the objects made from `settings`.
    void UseStatisticsRegistry();

    // Makes the folder the working folder until the model ends.
    void WorkInFolder();

    // Close the log and return its message lines as the file holds them, the
    // whole file, or whether `line` (see DiagLine) is among the messages.
    std::vector<std::string> Messages();
    std::string Xml();
    bool Logged(const std::string& line);

private:
    std::optional<WorkingDirectory> workingDirectory_;  // last: restored before the folder goes
};

}  // namespace testsupport
