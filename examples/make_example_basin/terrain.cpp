// make_example_basin: terrain and grids.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "examples/make_example_basin/basin.h"

namespace examplebasin {

// An ASCII grid of `columns` x `rows` cells of 100 m with its lower-left
// corner at (x0, y0), values from `value` (rows from the north).
std::string AsciiGrid(int columns, int rows, const char* x0, const char* y0,
                      const std::function<double(int row, int column)>& value)
{
    std::ostringstream out;
    out << "ncols         " << columns << "\n"
        << "nrows         " << rows << "\n"
        << "xllcorner     " << x0 << "\n"
        << "yllcorner     " << y0 << "\n"
        << "cellsize      100\n"
        << "NODATA_value  " << kNodata << "\n";
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= columns; ++column) {
            out << (column > 1 ? " " : "") << value(row, column);
        }
        out << "\n";
    }
    return out.str();
}

std::string Grid(double (*value)(int row, int column))
{
    return AsciiGrid(kColumns, kRows, "3500000", "5500000", value);
}

bool InFrame(int row, int column) { return row == 1 || row == kRows || column == 1 || column == kColumns; }

double Zone(int row, int column)
{
    if (InFrame(row, column)) return kNodata;
    return column <= 4 ? 7.0 : 3.0;
}

double Elevation(int /*row*/, int column) { return 500.0 + column; }

double Landuse(int row, int column) { return InFrame(row, column) ? kNodata : 1.0; }

double RiverLink(int row, int column)
{
    if (InFrame(row, column)) return kNodata;
    if (row == 3 && column <= 3) return 1.0;
    return column == 6 ? 2.0 : 0.0;
}

double Region(int /*row*/, int column) { return column <= 4 ? 1.0 : 2.0; }

// The albedo grid the land-use table fills; it starts at 0.2.
double ValleyAlbedo(const ValleyShape& shape, int row, int column)
{
    return shape.Contains(row, column) ? 0.2 : kNodata;
}

// Meadow (1) on the valley floor, forest (2) from 150 m above it.
double ValleyLanduse(const ValleyShape& shape, int row, int column)
{
    if (!shape.Contains(row, column)) return kNodata;
    return shape.Elevation(row, column) < shape.Floor(column) + 150.0 ? 1.0 : 2.0;
}

// Loam on the valley floor up to 1100 m, sandy loam above.
double ValleySoil(const ValleyShape& shape, int row, int column)
{
    const double z = shape.Elevation(row, column);
    if (z == kNodata) return kNodata;
    return z <= 1100.0 ? 1.0 : 2.0;
}

// The glacier cells of --whole (ice, code 1 of the ice_firn grid): the
// top of the north ridge a quarter of the valley's length from its head
// (zone 1) and of the south ridge three quarters from it (zone 2); every
// other domain cell 0. Their columns (at 0.24 and 0.74 of the length) lie
// off the lake block of --lake (0.85) on every --size: the model refuses a
// glacier on a lake cell.
double ValleyIceFirn(const ValleyShape& shape, int row, int column)
{
    if (!shape.Contains(row, column)) return kNodata;
    const int northColumn = shape.ColumnAt(9.5 / kValleyColumns);
    const int southColumn = shape.ColumnAt(29.5 / kValleyColumns);
    if (column == northColumn) {
        int top = 1;
        while (!shape.Contains(top, column)) ++top;
        if (row == top) return 1.0;
    }
    if (column == southColumn) {
        int bottom = shape.rows;
        while (!shape.Contains(bottom, column)) --bottom;
        if (row == bottom) return 1.0;
    }
    return 0.0;
}

// The valley's grids, control file and station files; with `soils` the
// soil grid, with `whole` the glacier cells.
// The topographic index ln(a/tan b) of orvanvco64's soil model: high on the
// valley floor, where water gathers, low on the ridges.
double ValleyTopographicIndex(const ValleyShape& shape, int row, int column)
{
    const double z = shape.Elevation(row, column);
    if (z == kNodata) return kNodata;
    const double height = std::clamp((z - shape.Floor(column)) / 600.0, 0.0, 1.0);
    return 9.0 - 4.0 * height;
}

double ColumnZone(int row, int column) { return row == 2 && column == 2 ? 1.0 : kNodata; }

double ColumnElevation(int /*row*/, int /*column*/) { return 500.0; }

std::string ColumnGrid(double (*value)(int row, int column))
{
    return AsciiGrid(kColumnSize, kColumnSize, "3500000", "5500000", value);
}

// A variable grid of one value over the domain: name, value, write code.
std::vector<std::string> ConstantGrid(const std::string& name, const std::string& value, const std::string& code)
{
    return {name + ".asc " + name + " 0 " + value, code + "       output code (0: not written)",
            "0       read code: the value on the domain"};
}

std::string StripGrid(const std::vector<double>& values)
{
    std::ostringstream out;
    out << "ncols         " << kStripColumns << "\n"
        << "nrows         1\n"
        << "xllcorner     0\n"
        << "yllcorner     0\n"
        << "cellsize      1000\n"
        << "NODATA_value  " << kNodata << "\n";
    for (std::size_t i = 0; i < values.size(); ++i) out << (i > 0 ? " " : "") << values[i];
    out << "\n";
    return out.str();
}

double BasinZone(int /*row*/, int /*column*/) { return 1.0; }

double BasinFlowTime(int row, int /*column*/) { return row <= 5 ? 1800.0 : (row <= 8 ? 5400.0 : 9000.0); }

std::string BasinGrid(double (*value)(int row, int column))
{
    return AsciiGrid(kBasinSize, kBasinSize, "3500000", "5500000", value);
}

double ValleyRiverDepth(const ValleyShape& shape, int row, int column)
{
    if (!shape.Contains(row, column)) return kNodata;
    return shape.Distance(row) <= kRiverHalfWidth ? 1.0 : 0.0;
}

double ValleyRiverWidth(const ValleyShape& shape, int row, int column)
{
    if (!shape.Contains(row, column)) return kNodata;
    return shape.Distance(row) <= kRiverHalfWidth ? 5.0 : 0.0;
}

// [s] The flow time of the daily valley's soil-water model: the distance
// along the valley to the subbasin's outlet, the east end of the subbasin,
// at kDailyFlowSpeed; the cells of the outlet's column 0. With daily steps
// the cells fall into three flow-time zones.
double ValleyDailyFlowTime(const ValleyShape& shape, int row, int column)
{
    if (!shape.Contains(row, column)) return kNodata;
    const int outlet = column <= shape.columns / 2 ? shape.columns / 2 : shape.columns;
    return (outlet - column) * 100.0 / kDailyFlowSpeed;
}

std::vector<AquiferGrid> AquiferGrids()
{
    using namespace gridname;
    const auto layer = [](const char* prefix, int n) { return std::string(prefix) + std::to_string(n); };
    return {{layer(kAquiferThickness, 1), 5.0},  {layer(kAquiferThickness, 2), 20.0},
            {layer(kGwConductivityX, 1), 1e-5},  {layer(kGwConductivityY, 1), 1e-5},
            {layer(kGwConductivityX, 2), 1e-7},  {layer(kGwConductivityY, 2), 1e-7},
            {layer(kGwStorageCoeff, 1), 0.15},   {layer(kGwStorageCoeff, 2), 0.05},
            {layer(kGwKolmation, 1), 1e-8},      {"gw_boundary_fix_h_1", kNodata},
            {"gw_boundary_fix_h_2", kNodata},    {"gw_boundary_fix_q_1", kNodata},
            {"gw_boundary_fix_q_2", kNodata}};
}

// [km2] The domain cells of subbasin `zone` (0: every subbasin).
double ValleyArea(const ValleyShape& shape, int zone)
{
    int cells = 0;
    for (int row = 1; row <= shape.rows; ++row) {
        for (int column = 1; column <= shape.columns; ++column) {
            const double z = shape.Zone(row, column);
            if (z != kNodata && (zone == 0 || static_cast<int>(z) == zone)) ++cells;
        }
    }
    return cells * 0.01;
}

// --lake: reservoir 1 at the outlet is a lake on a block of floor cells of
// subbasin 2 (InLakeBlock): the lake codes (lake.asc: 1 on the block, nodata
// elsewhere) and the ponding room (maxpond.asc [m]: on the block up to one
// level, a metre above its highest ground; 0.05 m elsewhere), ponding on in
// the soil-water model (pond.grd, at the end with --start-day) and in the
// groundwater (its pond flag 1), the lake section on for routing, soil
// water, evapotranspiration and snow (method 1: the grids as given, open
// water of albedo 0.08 and roughness 0.001 m; the start volume V0 = 5000
// m3 spread onto the cells, readgrids 0).
bool InLakeBlock(const ValleyShape& shape, int row, int column)
{
    const int axis = (shape.rows + 1) / 2;
    const int east = shape.ColumnAt(0.85);
    return shape.Contains(row, column) && row >= axis - 1 && row <= axis + 2 && column == east;
}

// [m] The lake's top: a metre above the block's highest ground.
double LakeTop(const ValleyShape& shape)
{
    double top = 0.0;
    for (int row = 1; row <= shape.rows; ++row) {
        for (int column = 1; column <= shape.columns; ++column) {
            if (InLakeBlock(shape, row, column)) top = std::max(top, shape.Elevation(row, column) + 1.0);
        }
    }
    return top;
}

// ------------------------------------------------- the valley for orvanvco64
//
// basin_topmodel.ctl (written with --valley, --whole and --complete): the
// valley of --valley for orvanvco64 over the same days, on the weather the
// folder holds, with its output in out_topmodel/:
//   standard grids   the zone grid as zonegrid_soilmodel, soil_types
//                    (topmodel_soil.asc, ValleySoil), topographic_faktor
//                    (topmodel_topo.asc, ValleyTopographicIndex) and
//                    flow_times (topmodel_flow.asc, ValleyFlowTime); no
//                    ice_firn, no lake_codes;
//   soil_storage     a constant variable grid, a share of 0.5 (a part of a
//                    series writes it at its end, the next reads it back);
//   soilmoisture.grd a part of a series only: the available soil moisture
//                    as a standard grid, written at the end;
//   soil table       the two soils in the one-line form (FCap, mSB,
//                    ksat_topmodel, suction);
//   processes        radiation correction, evapotranspiration
//                    (Penman-Monteith), interception (method 11: before the
//                    snow model), snow (temperature index), the soil model
//                    (method 2, subbasins 1 and 2) with infiltration (P 0.2)
//                    ahead of it (rain above 1 mm/h bypasses the soil
//                    storage), and the channel routing of subbasin 1 into
//                    2 (out_topmodel/qrouted.txt, mm per hour over each
//                    catchment); the root depths of the land-use table are
//                    the same all year.

// [s] The travel time of surface runoff to its subbasin's outlet, the
// east end of the subbasin on the valley's axis: the distance along the
// valley at 1 m/s, 0 in the outlet's column.
double ValleyFlowTime(const ValleyShape& shape, int row, int column)
{
    if (!shape.Contains(row, column)) return kNodata;
    const int outlet = column <= shape.columns / 2 ? shape.columns / 2 : shape.columns;
    return (outlet - column) * 100.0;
}

double ValleyAvailableSoilMoisture(const ValleyShape& shape, int row, int column)
{
    if (!shape.Contains(row, column)) return kNodata;
    const double capacity = ValleySoil(shape, row, column) == 1.0 ? 25.0 : 18.0;
    const double rootDepth = ValleyLanduse(shape, row, column) == 1.0 ? 0.5 : 1.2;
    return capacity * rootDepth * 10.0;
}

}  // namespace examplebasin
