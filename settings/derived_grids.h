// Derived grids of the settings object: grids every later module looks up
// by name, made once during the initialisation (states 10, 11, 17, 18, 19).
//
//   grid name                 file name (written once)   made from
//   RelCellArea               <zone>.intern.rca           CellSizeX/Y or 1  [-]
//   CellSizeX, CellSizeY      <zone>.intern.csx, .csy     RelCellArea       [m]
//   CoordX, CoordY            <zone>.intern.cx, .cy       the cell sizes    [m] lower-left corner
//   slope_angle               <dem>.intern.sl             elevation model   [deg]
//   slope_aspect              <dem>.intern.ex             elevation model   [deg] clockwise from north
//   available_soil_moisture   <soil>.intern.fk            soil table        [mm] (orvanvco64 only)
//   hydraulic_conductivity    <soil>.intern.k             soil table        (orvanvco64 only)
//   fillable_porosity         <soil>.intern.na            soil table        [-] (orvanvco64 only)
// <zone>, <dem>, <soil>: the file name of the zone grid, the elevation model
// and soil_types without its extension (the part after the last "." of
// the name behind the last "/"). A grid of these names that is already in
// the grid table (a standard or variable grid) is used as it is and not
// written. Each grid made here takes the first entry without file name,
// output code 0, and counts as a standard grid.
//
// Cell sizes: with x = CellSizeX, y = CellSizeY, r = RelCellArea and cs the
// cell size of the model, x * y = r * cs^2 in every domain cell. Given
// grids fix the others; with all three given they must agree within 1e-5.
// Outside the domain all three hold nodata.
//
// Slope and aspect: central differences of the four neighbours,
// p = (z[east] - z[west]) / 2cs, q = (z[north] - z[south]) / 2cs,
// slope = atan(sqrt(p^2 + q^2)), aspect = 180 - atan(q/p) + 90 sign(p)
// (p = 0: 180 for q > 0, else 0). Cells on the grid border or with a nodata
// neighbour take the mean of their valid neighbours (row by row, cells
// filled earlier count).
//
// Errors thrown: 12 (no free grid-table entry), 66 (a cell size of 0, a
// relative cell area of 0 or less, cell sizes that disagree with the given
// relative cell area), 33 (root_depth1 missing for the soil grids), 1010
// (a derived grid would be written over an input), the writers' codes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "gridio/grid_output.h"

// "<base up to its last '.'><suffix>", the dot looked for in the name after
// the last "/" only; the whole base when that name has none.
std::string InternalGridName(std::string_view base, std::string_view suffix);

// ---- cell sizes of one domain cell

enum class CellSizeFault { None, ZeroX, ZeroY, AreaNotPositive, Mismatch };

struct CellSizes {
    double x = 0.0;  // [m]
    double y = 0.0;  // [m]
    double r = 0.0;  // [-] relative cell area
    double ratio = 0.0;  // x * y / cs^2 when x and y are given
    CellSizeFault fault = CellSizeFault::None;
};

// The sizes of one domain cell: what is given stays, the rest follows from
// it (r is 1 when it is not given).
CellSizes ResolveCellSizes(double x, double y, double r, bool xGiven, bool yGiven, bool rGiven,
                           double cellsize) noexcept;

// Largest allowed difference between a given relative cell area and the
// one of the given cell sizes.
inline constexpr double kCellAreaTolerance = 1e-5;

// ---- slope and aspect of one cell

inline constexpr double kDegreesPerRadian = 57.29577951307855;

struct SlopeAspect {
    double slope = 0.0;   // [deg]
    double aspect = 0.0;  // [deg] clockwise from north
};

// From the elevations [m] of the four neighbours and the cell size [m].
SlopeAspect SlopeAndAspect(double west, double east, double north, double south, double cellsize) noexcept;

// ---- soil values of the TOPMODEL-variant soil grids

// What the soil grids take of one soil-table entry.
struct TopmodelSoilValues {
    double FCap = 0.0;           // [mm/dm] field capacity
    double ksat_topmodel = 0.0;  // saturated conductivity of TOPMODEL
    double mSB = 0.0;            // [%] fillable porosity
};

// ---- what the settings object keeps

struct DerivedGrids {
    double** cellSizeX = nullptr;
    double** cellSizeY = nullptr;
    double** coordX = nullptr;
    double** coordY = nullptr;
    double** slopeAngle = nullptr;
    double** slopeAspect = nullptr;
    double** availableSoilMoisture = nullptr;
    double** hydraulicConductivity = nullptr;
    double** fillablePorosity = nullptr;
    double** iceFirn = nullptr;
    // Grid-table entries of the grids made here (their matrices are the
    // settings object's).
    std::vector<int> made;
    // The grids written once at the start-up, with their files (WriteGridOnce).
    std::vector<GridFileUse> written;
};
