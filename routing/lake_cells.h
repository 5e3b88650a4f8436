// LakeCells: the grid cells of one lake and the arithmetic between its
// stored volume, its level and the water on its cells. A lake's water is the
// ponding depth of its cells, which it shares with the soil model; the
// reservoir (routing/reservoir.h) collects it, balances it and puts it back
// as a level surface.
//
// Cells: every domain cell, row by row, whose submodel zone is not nodata and
// whose lake_codes value is the lake's code. Every cell's top (DEM +
// MAXPOND / 1000) lies within 0.01 m of the first cell's (else 213), and
// every cell's zone lies in the reservoir's routing subbasin (else 224). A
// code that no cell carries stops with "FATAL: lake <code> has no cells in
// the lake grid" (kLakeWithoutCells). A cell's area is cellsize^2 times its
// RelCellArea (1 without that grid, or where it holds nodata): a depth on it
// is that much volume, as the soil model and the water account count it.
//
// Level-volume table: levels from the highest top down to the lowest DEM in
// steps of 0.01 m for the first 4 m, 0.02 m for the next 10 m and 0.05 m
// below (each group's count truncated, the last one's rounded up), the last
// entry the bottom; the volume of a level L is the sum over the lake cells
// below L of the cell's area (L - DEM). It is written to "W_V_Table_%02d.dat" in
// the working directory (225 when it cannot be opened). Between two entries
// the level and the volume are interpolated linearly, beyond the ends
// extrapolated along the end pair; a pair with equal volumes (or levels)
// gives the lower entry's level (or volume).
//
// Tracers: level 0 of the unsaturated zone's storage stack of each tracer
// is the pond: a concentration for an evaporating tracer, an amount
// (concentration x mm) for a non-evaporating one.
#pragma once

#include <string>
#include <vector>

#include "frame/model_settings.h"

class DiagStream;
struct TracerSettings;

// The grids a lake reads and writes, bound by the routing model; null:
// absent (the optional ones).
struct LakeGrids {
    double** lakeCodes = nullptr;                // lake code [-]
    double** maxPonding = nullptr;               // MAXPOND [mm]
    double** ponding = nullptr;                  // water on the cell [mm]
    double** zones = nullptr;                    // zones of the soil model [-]
    double** elevation = nullptr;                // DEM [m a.s.l.]
    double** precipitation = nullptr;            // PrecOnLakes [mm per model step]
    double** transpiration = nullptr;            // real_transpiration0 [mm per model step]; optional
    double** interceptionEvaporation = nullptr;  // interception_evaporation0 [mm per model step]; optional
    // snow_evaporation [mm per model step] when PrecOnLakes is the input
    // after the snow model (SetSnowEvaporation), else none.
    double** snowEvaporation = nullptr;
    double** drainage = nullptr;                 // q_downext [m/s]; optional
    double** baseflow = nullptr;                 // drawn by the soil over the model step [mm]; optional
    double** relativeArea = nullptr;             // RelCellArea [-]; optional (every cell cellsize^2)
    std::vector<double***> tracers;              // per tracer 1..ntr (entry 0 unused): storage stacks
};

// Where the lake lies.
struct LakeGeometry {
    int nrows = 0;
    int ncols = 0;
    double cellsize = 0.0;  // [m]
    double nodata = -9999.0;
    const RowExtent* rowExtents = nullptr;  // rows 1..nrows
    const int* positionOf = nullptr;        // zone code -> subbasin position
    int highestCode = 0;                    // the table's last index
};

// The vertical fluxes of the wet cells in one routing time step [m3].
struct LakeFluxes {
    double evaporation = 0.0;    // ETR
    double groundwater = 0.0;    // QGW, into the lake > 0
    double precipitation = 0.0;  // PREC
};

class LakeCells {
public:
    // Finds the cells of lake `code` in routing subbasin `subbasinCode` and
    // builds the table (WriteTable writes its file).
    void Build(int code, int subbasinCode, DiagStream* log, const LakeGeometry& geometry, const LakeGrids& grids,
               int tracerCount, const TracerSettings* tracerTable);

    bool Built() const { return !levels.empty(); }
    double LevelFromVolume(double volume) const;
    double VolumeFromLevel(double level) const;
    // out[0] the water on the wet cells [m3], out[k] the volume-weighted
    // concentration of tracer k. Returns the number of wet cells.
    int CollectWater(std::vector<double>& out) const;
    // [m3] The water on the wet cells, as CollectWater finds it.
    double WaterOnCells() const;
    // The water `volume` as a level surface on the cells, tracer k at
    // `concentrations[k]` on the flooded ones, dry ones 0. Returns the
    // level and the number of flooded cells.
    int SetVolume(double volume, const std::vector<double>& concentrations, double& level);
    // ETR, QGW and PREC of the wet cells over `seconds`, the model step's
    // grids shared among `stepsPerModelStep` routing time steps.
    LakeFluxes Fluxes(double seconds, double stepsPerModelStep) const;
    // The same share of what the pond itself took and gave: a cell the pond
    // covered for only part of the model step (dry when SetVolume last put
    // the lake on the cells, dry now, or a pond that its evaporation and the
    // ground's draw would empty within the step) counts its PREC and ETR,
    // and its QGW is what the ground took from or gave to its pond beyond
    // them (the soil soaks up rain that falls on a dry cell, and feeds the
    // evaporation of a cell whose pond ran dry). Cells dry at both ends
    // count nothing.
    LakeFluxes PondFluxes(double seconds, double stepsPerModelStep) const;
    // [m2] of the wet cells.
    double WetArea() const;
    // The snow evaporation the wet cells' ETR leaves out (none: it counts).
    void SetSnowEvaporation(double** grid)
    {
        grids.snowEvaporation = grid;
        pondSnowEvaporation = grid;
    }
    // With the interception before the snow the lake input is the snow's
    // input: the pond receives the cover's outflow `input` and none of what
    // the cover evaporated, which the file's PREC and ETR follow
    // (PondFluxes; the routing's own share of the step stays Fluxes').
    void SetPondInput(double** input, double** snowEvaporation)
    {
        pondInput = input;
        pondSnowEvaporation = snowEvaporation;
    }
    // [m3] The water SetVolume last put on the cells: what the lake left
    // there for the soil model's next step.
    double OnCells() const { return onCells; }

    const std::vector<double>& Levels() const { return levels; }
    const std::vector<double>& Volumes() const { return volumes; }
    int CellCount() const { return static_cast<int>(cells.size()); }

    // "W_V_Table_<code>.dat" in the working directory.
    static std::string TableName(int code);
    // Writes the table's file (225 when it cannot be written).
    void WriteTable(int code, DiagStream* log) const;

private:
    struct Cell {
        int row = 0;
        int col = 0;
        double relativeArea = 1.0;  // [-] its area over cellsize^2
        double area = 0.0;          // [m2] cellsize^2 times relativeArea
        double left = 0.0;          // [mm] the depth SetVolume last put on it
    };
    double Concentration(const Cell& c, int k) const;
    void SetConcentration(const Cell& c, int k, double value) const;

    LakeGrids grids;
    double cellArea = 0.0;  // [m2] cellsize^2
    int tracerCount = 0;
    const TracerSettings* tracerTable = nullptr;
    std::vector<Cell> cells;      // the cells of the bounding box with the lake's code
    std::vector<double> levels;   // [m a.s.l.], descending
    std::vector<double> volumes;  // [m3], descending
    double onCells = 0.0;         // [m3] see OnCells
    double** pondInput = nullptr;            // PondFluxes' PREC [mm per model step]; null: PrecOnLakes
    double** pondSnowEvaporation = nullptr;  // what PondFluxes' ETR leaves out [mm per model step]; optional
};
