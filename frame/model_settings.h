// ModelSettings: the model-wide values that the settings object hands to the
// constructor of every other model object. One copyable value struct; the
// pointers in it point into tables that the settings object owns and keeps
// until its DeleteModule, so a model object never frees them.
//
// Also the two small records that travel with it: ZoneRecord (one zone of a
// zone table) and RowExtent (the domain columns of one grid row).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/grid_geometry.h"
#include "frame/model_date.h"

class DiagStream;
class GridTable;
class zonalstatistic;
struct StatisticsRegistryEntry;
struct LanduseTableEntry;
struct SoilTableEntry;

// The soil table as the sub-models read it, read-only: entries 1..count
// (entry 0 belongs to the settings), and the largest layer count of them;
// none before the table is read.
struct SoilTableView {
    const SoilTableEntry* entries = nullptr;
    int count = 0;
    int maxLayers = 0;

    bool Exists() const { return entries != nullptr; }
};
struct IrrigationTableEntry;
struct MultilayerLanduseEntry;
struct RegionRecord;

// One zone of a zone table; tables are 1-based and sorted by ascending code.
struct ZoneRecord {
    double weightCount = 0.0;        // number of cells (or weight) counted
    double weightedValueSum = 0.0;   // sum of weight x value
    double zoneCode = 0.0;           // the zone's code in the zone grid
    double areaShare = 0.0;          // share of the zone in the domain area
    double weightedAreaSum = 0.0;    // sum of weight x relative cell area
};

// First and last column of the model domain in one grid row (1-based).
struct RowExtent {
    int32_t firstColumn = 0;
    int32_t lastColumn = 0;
};

// One hydrologic response unit of the spin-up (settings/spinup.h): cells of
// one combination of classes, or of one code of a given HRU grid.
struct HydrologicResponseUnit {
    int64_t id = 0;      // 1, 2, 3, ... in the order of first appearance
    std::string name;
    int row = 0;         // the first cell, in row-major order
    int column = 0;
    int64_t value = 0;   // free for the sub-models; starts at 0
};

// The HRU list; entry 0 is a placeholder with id 0, so that the index is the
// id.
using HruList = std::vector<std::unique_ptr<HydrologicResponseUnit>>;

// What the process-region set-up hands out. With the one process of this
// system the cell counts hold one slot per process plus one, and the two
// lists stay empty.
struct ProcessRegionRefs {
    const int64_t* processCellCounts = nullptr;
    const std::vector<int64_t>* firstList = nullptr;
    const std::vector<int64_t>* secondList = nullptr;
};

struct ModelSettings {
    DiagStream* log = nullptr;
    // Name of the preprocessed ".intern" copy of the control file; every
    // object reads its sections from it.
    std::string controlFileName;
    GridTable* gridTable = nullptr;
    StatisticsRegistryEntry* statisticsRegistry = nullptr;
    int statisticsRegistryCapacity = 0;

    // "[output_interval]"
    int outputInterval = 1;               // [h] log output interval
    int interpolationWarnings = 0;        // second value
    int reservedSwitch = 0;               // third value (0/1): the routing reads it itself as the measure of its routed discharge
    double minToIntEnd = 0.0;             // [min] min_to_int_end
    double minutesToInvEndRouting = 0.0;  // [min] MinutesToInvEndRouting
    int timestep = 0;                     // [min] the "timestep" key; 0 when not given

    // Meteorological inputs, in the order of "[meteo_names]".
    std::vector<std::string> meteoNames;

    // "[coordinates]"
    double latitude = 0.0;           // [deg]
    double longitude = 0.0;          // [deg]
    double referenceMeridian = 0.0;  // [deg]
    double timeShift = 0.0;          // [h]

    // "[output_list]": subbasin codes of the statistics outputs, 1-based.
    int* outputList = nullptr;
    int outputListLength = 0;

    int standardGridCount = 0;

    // Zone ranking of the zone grid: code-to-index table (may be null),
    // ZoneRecord table (1-based), number of zones, highest zone code.
    int* zoneCodes = nullptr;
    ZoneRecord* zoneRecords = nullptr;
    int zoneCount = 0;
    int highestZoneCode = 0;
    // Region ranking: code-to-index table, records 1..regionCount (mean
    // row and column, cell count; settings/zone_ranking.h).
    const int* regionCodes = nullptr;
    const RegionRecord* regionRecords = nullptr;
    int regionCount = 0;
    int highestRegionCode = 0;
    // Per row 1..nrows the domain columns.
    RowExtent* rowExtents = nullptr;

    // Grid geometry of the zone grid, and the rows of this process.
    GridGeometry geometry;
    int firstRow = 1;
    int lastRow = 0;

    // "[model_time]"
    ModelDate startDate;
    ModelDate endDate;

    // Tables of the land-use and soil readers; null until they are read.
    // Read-only during the time steps; entry 0 is the header.
    const LanduseTableEntry* landuseTable = nullptr;
    SoilTableView soilTable;
    const IrrigationTableEntry* irrigationTable = nullptr;
    const MultilayerLanduseEntry* multilayerTable = nullptr;

    // Output formats of the grid and stack writers.
    bool writeAsciiGrids = false;
    bool writeDoubleGrids = false;
    bool writeNetcdfGrids = false;
    bool writeCarriedState = false;  // "WriteCarriedState": the end state of gridio/carried_state.h
    bool writeWaterAccount = false;  // "WriteWaterAccount": the water account, app/basin_water_account.h
    // "InitialStateDirectory" and "DefaultOutputDirectory": text or none.
    std::optional<std::string> outputDirectory;
    std::optional<std::string> initialStateDirectory;

    ProcessRegionRefs processRegions;

    // Added by the application.
    bool routingOnly = false;       // "-mode:" given
    int spinUpSwitch = 0;
    const HruList* hruList = nullptr;
    int subSteps = 1;
};
