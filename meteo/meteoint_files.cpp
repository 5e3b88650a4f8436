// The files a meteorological input reads: the list for the start-up's check
// that no output of the run overwrites them, the listed grids of method 9
// and the check of the scaling grid.
#include <cmath>
#include <cstdio>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "meteo/meteoint.h"

namespace {

// A list entry as it names itself in a FATAL entry: the list file, the
// entry's date columns and its grid.
std::string GridListRowText(const GridList& list, const ModelDate& date, const std::string& grid)
{
    char columns[96];
    if (list.minuteColumn) {
        std::snprintf(columns, sizeof columns, "%04lld %02lld %02lld %02lld %02lld", static_cast<long long>(date.year),
                      static_cast<long long>(date.month), static_cast<long long>(date.day),
                      static_cast<long long>(date.hour), static_cast<long long>(date.minute));
    } else {
        std::snprintf(columns, sizeof columns, "%04lld %02lld %02lld %02lld", static_cast<long long>(date.year),
                      static_cast<long long>(date.month), static_cast<long long>(date.day),
                      static_cast<long long>(date.hour));
    }
    return "grid list " + list.name + ", row \"" + columns + " " + grid + "\"";
}

}  // namespace

std::vector<std::string> meteointerpol::InputFiles() const
{
    std::vector<std::string> files;
    for (int i = 0; i < params.stationFileLines && i < static_cast<int>(stationFiles.size()); ++i) {
        const std::string& name = stationFiles[static_cast<std::size_t>(i)].name;
        if (!name.empty()) files.push_back(name);
    }
    if (!params.regressionFileName.empty()) files.push_back(params.regressionFileName);
    if (params.szenUse != 0) {
        for (const std::string& name : params.scenarioFiles) {
            if (!name.empty()) files.push_back(name);
        }
    }
    return files;
}

void meteointerpol::ReadListedGrid()
{
    // "-9999" stands for no new grid: the last one is read again.
    constexpr const char* kNoNewGrid = "-9999";
    std::string name = gridList.gridName;
    ModelDate date = gridList.date;
    if (name == kNoNewGrid) {
        if (gridList.lastValidGridName.empty()) {
            fatal(*log, err::kNoValidGridName,
                  "interpolation method 9 (read from grid) no valid grid name was found (-9999 as input) and no last "
                  "valid grid name present (i.e., simulation starts, when input list file contains -9999 only)");
        }
        name = gridList.lastValidGridName;
        date = gridList.lastValidDate;
    }
    // Holes inside the zone grid are filled from their neighbours without
    // a report; a hole too large takes 0, counted in one warning. The
    // result grid spans all rows and is filled in place, so its grid-table
    // entry stays valid.
    GridReadOptions options;
    options.fillMode = 1;
    options.allocate = false;
    options.verbose = false;
    options.defaultValue = 0.0;
    options.strict = true;
    options.defaultForLargeHoles = true;
    options.wholeGrid = true;
    // A netCDF file named without a slice index gives the slice of the
    // entry's date.
    options.sliceDate = date;
    options.sliceOwner = GridListRowText(gridList, date, name);
    ReadGrid(name, resultGrid, options);
    gridList.lastValidGridName = name;
    gridList.lastValidDate = date;
}

void meteointerpol::CheckScalingGrid()
{
    // Every step: a periodic standard grid may have been read again. A
    // nodata or non-finite factor would turn the cell's value into a large
    // negative or non-finite one.
    if (scalingGrid == nullptr || zones == nullptr) return;
    for (int row = firstRow; row <= lastRow; ++row) {
        const double* scale = scalingGrid[row];
        const double* zone = zones[row];
        for (int column = 1; column <= ncols; ++column) {
            if (zone[column] == nodata || (std::isfinite(scale[column]) && scale[column] != nodata)) continue;
            const std::string gridName = "ScalingGrid_" + moduleName;
            const int index = FindGrid(gridName, false);
            const std::string file = index > 0 ? (*gridTable)[index].fileName.value_or(gridName) : gridName;
            fatal(*log, err::kGridFormat, "error in the scaling grid ", gridName, " (file ", file,
                  "): the cell in row ", row, ", column ", column, " lies inside the basin but holds ", scale[column],
                  "; a scaling grid needs a finite factor in every cell of the zone grid");
        }
    }
}
