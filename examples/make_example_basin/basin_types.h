// The shapes, constants and settings the parts of make_example_basin share:
// the 8 x 6 basin, the valley, the soil columns, the TOPMODEL strip and the
// complete valley (basin.h declares the functions).
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "frame/grid_names.h"

namespace examplebasin {

// An ASCII grid of 100 m cells with its lower-left corner at (x0, y0).
std::string AsciiGrid(int columns, int rows, const char* x0, const char* y0,
                      const std::function<double(int row, int column)>& value);

constexpr int kColumns = 8;

constexpr int kRows = 6;

constexpr double kNodata = -9999.0;

struct Section {
    std::string name;
    std::vector<std::string> lines;
    bool isModule = false;  // first two lines: flow control parameter, time interval
};

// What a variant changes in "[unsatzon_model]" (defaults: the basin's).
struct SoilWaterSetup {
    std::string iniGwLevel = "5";
    // Write codes by the short names of SoilWaterValues; 0 for the others.
    std::vector<std::pair<std::string, std::string>> writeCodes;
    // Statistics codes by the same short names; 0 (none) for the others.
    std::vector<std::pair<std::string, std::string>> statisticCodes;
    // The subbasin table: codes, kelsqd, kelsqi, density, kelsqlat,
    // QB-Red.Faktor, SnowRunoff_fraction.
    std::vector<std::string> subbasins = {"3 7", "10 10", "50 50", "1 1", "100 100", "0.5 0.5", "1 1"};
};

// Three stations around the basin (altitude, x, y) and their hourly values
// over the model time: a daily temperature cycle cooler with height, and a
// shower on the morning of the first day, wetter with height.
constexpr int kStations = 3;

constexpr double kStationAltitude[kStations] = {480.0, 530.0, 505.0};   // [m]

constexpr double kStationX[kStations] = {3500050.0, 3500750.0, 3500400.0};

constexpr double kStationY[kStations] = {5500050.0, 5500550.0, 5500300.0};

// ---------------------------------------------------------------------------
// The valley (--valley): 40 x 30 cells of 100 m, lower-left corner
// 600000/5200000, a valley running west to east whose floor falls from
// 1100 m at its head to 700 m at the outlet between ridges near 1980 m;
// the cells beyond the ridges are nodata. Zone 1 is the upper valley
// (columns 1-20), zone 2 the lower valley (columns 21-40). Four stations
// give hourly weather from 1.5.2001 00:00 on, every value from a closed
// formula of the hour and the station's altitude.
//
// --size <n>x<m> lays the same valley over n columns and m rows of 100 m:
// the floor falls over the n columns, the ridges bound the same share of
// the rows, the zones split the columns in half, the stations and the
// glacier cells keep their relative positions and the interpolation's
// search radius grows with the grid; heights and weather stay.

constexpr int kValleyColumns = 40;

constexpr int kValleyRows = 30;

constexpr int kValleyHours = 21 * 24;

constexpr double kPi = 3.14159265358979323846;

// Bounds of --size: at least the small basin's 8 x 6 cells, at most 12
// million cells.
constexpr int kValleyMinColumns = 8;

constexpr int kValleyMinRows = 6;

constexpr int kValleyMaxColumns = 4000;

constexpr int kValleyMaxRows = 3000;

struct ValleyShape {
    int columns = kValleyColumns;
    int rows = kValleyRows;

    // Half the valley's width [cells] between its ridges in a column; it
    // widens towards the middle, so the domain is not a rectangle.
    double HalfWidth(int column) const
    {
        return (10.5 + 3.0 * std::sin(kPi * (column - 0.5) / columns)) * (rows / static_cast<double>(kValleyRows));
    }

    double Distance(int row) const { return std::fabs(row - (rows + 1) / 2.0); }

    bool Contains(int row, int column) const { return Distance(row) <= HalfWidth(column); }

    double Floor(int column) const { return 1100.0 - 400.0 * (column - 1) / (columns - 1); }

    double Elevation(int row, int column) const
    {
        if (!Contains(row, column)) return kNodata;
        const double share = Distance(row) / HalfWidth(column);
        return std::round((Floor(column) + (1980.0 - Floor(column)) * share * share) * 10.0) / 10.0;
    }

    double Zone(int row, int column) const
    {
        if (!Contains(row, column)) return kNodata;
        return column <= columns / 2 ? 1.0 : 2.0;
    }

    // The column and row that hold the point at `share` (0..1) of the
    // valley's length from its west edge and of its width from its north
    // edge.
    int ColumnAt(double share) const { return static_cast<int>(std::floor(share * columns)) + 1; }
    int RowAt(double share) const { return static_cast<int>(std::floor(share * rows)) + 1; }

    // [m] The search radius of the interpolation: 20 km on the 40 x 30
    // cells, growing with the larger stretch.
    int SearchRadius() const
    {
        const double stretch =
            std::max(columns / static_cast<double>(kValleyColumns), rows / static_cast<double>(kValleyRows));
        return static_cast<int>(std::lround(20000.0 * stretch));
    }

    std::string Grid(const std::function<double(int row, int column)>& value) const
    {
        return AsciiGrid(columns, rows, "600000", "5200000", value);
    }
};

// Outlet floor, upper floor, north slope and south ridge: not on one line,
// so that a trend plane through them is defined. Positions are the cells
// of the 40 x 30 valley; a stretched valley takes the cell at the same
// share of its length and width.
struct ValleyStation {
    const char* name;
    double altitude;  // [m]
    int row;
    int column;
};

constexpr ValleyStation kValleyStations[] = {
    {"Outlet", 720.0, 15, 38}, {"Head", 1080.0, 16, 3}, {"NorthSlope", 1450.0, 9, 20}, {"Ridge", 1950.0, 27, 28}};

// One weather: a value of an hour since 1.5.2001 00:00 at an altitude [m]
// per input.
using StationSeries = double (*)(int hour, double altitude);

struct ValleyWeather {
    StationSeries temperature;    // [deg C]
    StationSeries precipitation;  // [mm/h]
    StationSeries humidity;       // [%]
    StationSeries wind;           // [m/s]
    StationSeries radiation;      // [W/m2]
};

// The spring of the whole valley (--whole): every week a cold front
// arrives in the evening of its first day with 18 hours of precipitation
// (snow down to the valley floor in the night), then a warm spell melts the
// snow again, and a shower falls in the afternoon of the fifth day; the
// weeks warm by 0.15 K a day. The glacier cells on the ridges lie bare on
// the warm first afternoon.
constexpr int kWeekHours = 7 * 24;

constexpr int kFrontStart = 20;  // [h into the week]

constexpr int kFrontHours = 18;

constexpr int kShowerStart = 4 * 24 + 14;

constexpr int kShowerHours = 4;

// How the hourly values of a day become the day's station value (--daily).
enum class DailyValue { none, mean, sum };

// ---------------------------------------------------------- soil columns
//
// --uz-column alone: one soil column in a 3 x 3 grid of 100 m cells, the
// centre cell the only domain cell (zone 1, 500 m); one loam of 60 layers
// of 0.05 m (theta_r 0.078, theta_s 0.43, alpha 3.6 1/m, n 1.56, tau 0.5,
// k_sat 2.889e-6 m/s); one land use; the grids of the evapotranspiration
// model as variable grids of 0; one station with 1.0 mm of precipitation
// every hour over 480 hourly steps from 1.1.2020 00:00. "[unsatzon_model]":
// methode 2, no river interaction, ponding, drainage or clay, ini_gw_level
// 1.5 (cold start), subbasin 1 with kelsqd 1 h, kelsqi 1 h, density 0,
// kelsqlat 1, QB-Red.Faktor 10; N = 1. Grids in double precision: the
// precipitation, "SB_2_grid", directflow, interflow, baseflow,
// "infiltration_excess" and "real_transpiration0" every step (dated), the
// "theta" stack at the end.
// --uz-column with --valley: the valley's soils, two by elevation (a loam
// on the floor up to 1100 m, a sandy loam above), 20 layers of 0.1 m each,
// the soil-water model on with ini_gw_level 1.5 and the valley's zones; every
// grid and stack of the soil-water model at the end of every day (dated).

// --uz-basin: the column's soil, land use, station and parameters on 10 x 10
// domain cells of 100 m (subbasin 1, 500 m), 48 hourly steps; the standard
// grid flow_times (flow.asc, travel time to the outlet in s: 1800 in rows
// 1-5, 5400 in rows 6-8, 9000 in rows 9-10) is written once at the end as
// out/flowzones.grd.

constexpr int kColumnSize = 3;

constexpr int kColumnHours = 480;

constexpr int kColumnMaxDays = 366;

constexpr int kBasinSize = 10;

// ---------------------------------------------------------------------------
// The TOPMODEL strip (--topmodel-strip): orvanvco64 with its soil model on
// 1 row x 5 columns of 1000 m, lower-left corner (0, 0), zone 1 everywhere,
// ground at 500 m; subbasins (zonegrid_soilmodel) 3 3 3 7 7, one soil (field
// capacity 20 %, mSB 45, ksat 2e-6 m/s, suction 20), one land use with a
// root depth of 1 m all year, the topographic index 6 7 8 7 9, a soil
// storage of 0.9 and an albedo of 0.2 (variable grids), one precipitation station (12 mm in the first hour, 0
// in the second). "[soil_model]" on with method 2, every statistic of every
// step (code 2001), the subbasin table of codes 3 and 7 and a cold start;
// "[infiltration_model]" off; output in out/. The control file is
// basin.ctl.

constexpr int kStripColumns = 5;

const std::vector<double> kStripSubbasins = {3, 3, 3, 7, 7};

const std::vector<double> kStripTopographicIndex = {6, 7, 8, 7, 9};

// ------------------------------------------------- the complete valley
//
// --complete: the whole valley (--whole) with the lateral models and the
// channel routing on it:
//   groundwater   two aquifer layers under the soil (5 m and 20 m thick,
//                 conductivity 1e-5 and 1e-7 m/s, storage coefficients 0.15
//                 and 0.05, leakance 1e-8 1/s between them, no fixed heads or
//                 inflows), heads solved by point iteration every step, no
//                 flow across the subbasins' border (flow control parameter
//                 3: each subbasin's groundwater stays in it, so that its
//                 water balance closes); the heads of layer 2 are written
//                 at the end (out/heads2.bin), its balance grid summed over
//                 the run (out/balance2.sum); on the valley's steep slopes
//                 a more conductive lower layer drains its ridge cells dry
//                 within a step;
//   surface       method 2 (one direction per cell) towards the river
//                 cells, the valley floor: the six rows nearest the axis
//                 (river_depth 1 m, river_width 5 m), surface storage
//                 starting at 0. Overland flow takes no account of the
//                 subbasins: on a narrower river the floor cells beside it
//                 at the border of the subbasins send water of subbasin 1
//                 across the border into 2, where neither the routing nor
//                 any statistics books it; on the whole floor it reaches
//                 a river cell of its own subbasin first;
//   routing       subbasin 1 (upper valley) flows through a channel along
//                 half the valley into subbasin 2; at the outlet of 2 the
//                 reservoir 1 (out/res1.txt, 5000 m3 at the start, a rule
//                 table of volumes and releases) and from it a small
//                 abstraction that leaves the basin (AL 1 extern: half the
//                 flow above 0.02 m3/s, at most 0.01 m3/s, out/ab1.txt,
//                 booked as the reservoir's Abstr); the routed discharge in
//                 out/qrouted.txt in m3/s (the measure 1 of
//                 "[output_interval]", the unit of obs.txt), and
//                 after its rows the goodness of fit at the outlet against
//                 obs.txt (ObservedDischargeFile).
// The catchment areas are the domain cells of the zone grid (subbasin 2's
// includes subbasin 1's), so the start-up keeps them.
// Grids are written in double precision (WriteDoubleGrids: binary grids,
// named .bin by NameBinaryGrids), so that the heads of layer 2 carry the
// water of the balance, and
// first_step.ctl runs the first step alone into out/first_step/: the
// routing state and the heads at the end of that step, where the water
// balance (examples/water_balance.cpp) starts.

// [rows] The river cells: the valley floor, the rows within this distance
// of the valley's axis.
constexpr double kRiverHalfWidth = 2.5;

// [m/s] The speed of the surface runoff towards its subbasin's outlet in the
// daily valley (--daily), slow enough that the flow times span three days.
constexpr double kDailyFlowSpeed = 0.01;

// The grids of the aquifer layers: a constant on the domain per grid.
struct AquiferGrid {
    std::string name;
    double value;
};

// [mm] The available soil moisture of a part of a series: the field
// capacity of the cell's soil (loam 25 %, sandy loam 18 %) over the root
// depth of its land use (meadow 0.5 m, forest 1.2 m), as the model derives
// it from the tables.
constexpr const char* kTopmodelMoistureFile = "soilmoisture.grd";

// ---------------------------------------------------------------- routing
// --routing: "[routing_model]" switched on, hourly, without observed
// discharges, routed discharge in out/qrouted.stat (code 2001). The basin:
// zone 7 (west, 12 cells) drains through one channel into zone 3 (east, 12
// cells). --uz-basin: the one subbasin 1 (100 cells) passes its runoff to
// its outlet. The soil-water model's total runoff statistics (the 21st line
// of "[unsatzon_model]", out/qg.stat) get code 2001; for a switched-off
// soil-water model the section is padded up to that line, and the basin
// gets the file of a former run (FormerRunoffFile) for -mode:routing.

constexpr int kQgStatisticsLine = 21;  // after the section head

}  // namespace examplebasin
