// SurfaceLevelScheme: the iterative water levels of surface routing (method
// 6), a component of surfaceroutingclass.
//
// Per routing sub-step of dt seconds: Start computes the conveyances of the
// faces of every own cell (0 elsewhere) and each cell's sweep record; at
// least three sweeps of the level update follow (more while a sweep changes
// a level by more than the velocity tolerance, below the velocity
// iterations), in two colours of rows; Finish computes the face flows and
// velocities of the land cells, then of the river cells. Update keeps the
// levels at or above the terrain and sets S = 1000 (H - z). In dump mode a
// level that is not a number goes to SurfaceLevelDumps after the sweep.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lateral/surface_cells.h"
#include "lateral/surface_level_dumps.h"
#include "lateral/surfrout_kernels.h"

class SurfaceLevelScheme {
public:
    // The grids of one routing sub-step.
    struct Grids {
        SurfaceCells cells;
        surfrout::LevelGrids level;  // H, terrain, rivers, face conveyances
        double** head = nullptr;       // H [m]
        double** headOld = nullptr;    // H at the sub-step's start [m]
        double** manning = nullptr;    // Strickler coefficient [m^(1/3)/s]
        double** roughX = nullptr;     // conveyance of the east face
        double** roughY = nullptr;     // conveyance of the south face
        double** elevation = nullptr;  // z [m]
        double*** fluxes = nullptr;    // flow per direction [m3/s]
        double*** velocities = nullptr;
        double** fluxPlane = nullptr;
        double** velocityPlane = nullptr;
        double** surfaceStorage = nullptr;  // S [mm]
        bool sameZoneOnly = false;          // switch 3: faces only between cells of one zone
        // Where the dumps go.
        const std::optional<std::string>* outputDirectory = nullptr;
        DiagStream* log = nullptr;
    };

    // The sweeps of one routing sub-step of dt seconds.
    void Iterate(const Grids& g, double dt, double tolerance, int iterations, SurfaceLevelDumps& dumps);
    void StartCall() { sweepsOfCall_ = 0; }
    void Start(const Grids& g, double dt);
    // Sweep k; returns the largest level change.
    double Sweep(const Grids& g, double dt, int k, SurfaceLevelDumps& dumps);
    void Finish(const Grids& g) const;
    // The levels after the routing sub-step, and the surface storage.
    void Update(const Grids& g) const;

    int SweepsOfLastSubStep() const { return sweeps_; }
    long SweepsOfCall() const { return sweepsOfCall_; }

private:
    // The dump record of land cell (r, c), its level not yet replaced by
    // `updated`.
    SurfaceLevelDump MakeDump(const Grids& g, double dt, int r, int c, double updated) const;

    // Per cell (row stride ncols + 2) what the sweeps of the routing
    // sub-step need besides the levels; made by Start.
    std::vector<surfrout::LevelSweepCell> sweepCells_;
    int sweeps_ = 0;
    long sweepsOfCall_ = 0;
};
