// What the snow model binds and keeps between its phases: the slots of its
// grids and statistics, the grids it reads, the snow layers of the soil
// column it feeds, the dump options and the values of the day.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "frame/zonal_statistic.h"

struct SnowGridSlot {
    double** data = nullptr;
    int index = 0;       // GridTable entry
    bool owned = false;  // registered here (OwnGrid), not bound
};

struct SnowStatisticSlot {
    std::vector<ZoneRecord> records;  // zones 0..zoneCount
    std::string path;
    std::unique_ptr<zonalstatistic> statistic;
};

struct SnowMeteoInputs {
    double** precipitation = nullptr;  // [mm]
    double** canopyUnload = nullptr;   // [mm]
    double** canopyLongwave = nullptr; // [W/m2]
    double** wind = nullptr;           // [m/s]
    double** humidity = nullptr;       // [-] relative, scanned each step; above 1 counts as 1
    std::string humidityName;          // the grid bound as humidity
    double** radiation = nullptr;      // [W/m2]
    double** temperature = nullptr;    // [°C]
};

struct SnowInputGrids {
    double** elevation = nullptr;  // [m]
    double** processRegions = nullptr;
    double** processHelper = nullptr;
    double** albedo = nullptr;
    double** snowEvaporation = nullptr;  // [mm]
    std::vector<double**> landuse;        // layers 1..L
    double** vaporPressure = nullptr;
    double** temperatureNight = nullptr;  // [°C]
    double** depositionIndex = nullptr;
    double** cloudiness = nullptr;
    double** surfaceTemperature = nullptr;
    double** thawCoefficient = nullptr;
    double** thawDepth = nullptr;  // [m]
    double** rootDepth1 = nullptr; // [m]
    double** hydrologicResponseUnits = nullptr;
    double** masterHydrologicResponseUnits = nullptr;
    double** slopeAngle = nullptr;  // [deg] slide methods
    std::array<double**, 4> slideFraction{};  // previous row, previous column, next column, next row
};

struct SnowLakeGrids {
    double** codes = nullptr;
    double** ponding = nullptr;  // [mm]
};

struct SnowDumpOptions {
    int mode = 0;
    int closeAfter = 0;
    int repairAfter = 0;
    long maxFiles = 0;
};

// The snow layers of the soil column (layered snow on): stacks of levels
// 0..N per cell owned by the unsaturated zone, and of snow type 1 the
// dry density [kg/m3] and largest thickness [m] of layers 1..N.
struct SnowLayerStacks {
    double*** solid = nullptr;        // [mm]
    double*** liquid = nullptr;       // [mm]
    double*** thickness = nullptr;    // [m]
    double*** density = nullptr;      // [-]
    double*** temperature = nullptr;  // [degC], heat transfer only
    double** upperIndex = nullptr;
    int layers = 0;
    const double* dryDensity = nullptr;
    const double* maxThickness = nullptr;
    double freshSnowOffset = 0.0;  // [K]
};

// Values of the day, set at the start of every step before the cell
// loop and only read inside it.
struct SnowDayValues {
    double ddf = 0.0;  // [mm/(°C d)]
    double c0 = 0.0;   // [mm/(°C d)]
    double c1 = 0.0;   // [mm/(°C d) per m/s]
    double rmf = 0.0;  // radiation melt factor
    int day = 0;
    int month = 0;
    int year = 0;
    int dayOfYear = -1;  // of the land-use lookups; -1: the date has none
    double nightFraction = 0.0;
    double dayFraction = 1.0;
};
