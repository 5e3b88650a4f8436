// What the fuzz targets share: a private working folder, the input written
// as a file (the readers read files), and a model object of a small model
// grid (8 columns x 6 rows) with a zone grid and a diagnostics log that
// goes to /dev/null.
//
// Each target reads one kind of outside bytes; every failure the model
// reports (a ModelError, a GifError) is an accepted end. What the fuzzer
// looks for is anything else: a crash, a sanitizer report, a leak, an
// allocation beyond the limit, or a run that does not end.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "frame/diag_stream.h"
#include "frame/grid_table.h"
#include "frame/model_settings.h"
#include "frame/modelobject.h"

namespace fuzz {

// A fresh folder for this process, made the working folder (the grid
// reader's model log goes there), removed when the process exits: a fuzz
// run spawns many processes and none should leave its folder behind.
inline const std::filesystem::path& Folder()
{
    struct OwnFolder {
        std::filesystem::path path;
        OwnFolder() : path(std::filesystem::temp_directory_path() / ("orvan_fuzz_" + std::to_string(getpid())))
        {
            std::filesystem::create_directories(path);
            std::filesystem::current_path(path);
        }
        ~OwnFolder()
        {
            std::error_code ignored;
            std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
            std::filesystem::remove_all(path, ignored);
        }
        OwnFolder(const OwnFolder&) = delete;
        OwnFolder& operator=(const OwnFolder&) = delete;
    };
    static const OwnFolder folder;
    return folder.path;
}

// Writes the input into `name` in the folder and returns the file's path.
inline std::string InputFile(const uint8_t* data, size_t size, const std::string& name)
{
    const std::string path = (Folder() / name).string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

// A model object of an 8 x 6 grid whose zone grid covers every cell.
struct SmallModel {
    std::ostream quiet{nullptr};
    // Entries are composed and escaped as always but not kept: a long run
    // would write gigabytes of refusals.
    DiagStream log{"/dev/null", 4, quiet};
    GridTable table;
    modelobject allocator;
    Grid2D zone;
    std::vector<RowExtent> extents;
    ModelSettings settings;
    std::unique_ptr<modelobject> object;

    SmallModel()
    {
        zone = allocator.matrix(1, 6, 1, 8, 0);
        for (int r = 1; r <= 6; ++r) {
            for (int c = 1; c <= 8; ++c) zone[r][c] = 1.0;
        }
        table[1].data = zone.rows();
        table[1].fileName = "zone.asc";
        table[1].gridName = "[zone_grid]";
        extents.assign(7, RowExtent{1, 8});
        settings.log = &log;
        settings.gridTable = &table;
        settings.geometry.ncols = 8;
        settings.geometry.nrows = 6;
        settings.lastRow = 6;
        settings.geometry.xllcorner = 3500000.0;
        settings.geometry.yllcorner = 5500000.0;
        settings.geometry.cellsize = 100.0;
        settings.geometry.nodata = -9999.0;
        settings.rowExtents = extents.data();
        settings.initialStateDirectory = "";
        settings.outputDirectory = "";
        object = std::make_unique<modelobject>(settings);
    }
};

// One model for the whole run of a target (the harness, not the model,
// keeps it).
inline SmallModel& Model()
{
    Folder();
    static SmallModel model;
    return model;
}

}  // namespace fuzz
