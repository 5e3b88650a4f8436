// SurfaceExplicitSweep: the explicit sweep of surface routing (methods 1-5),
// a component of surfaceroutingclass.
//
// Per routing sub-step i (e: the next at which settled velocities are
// recomputed) Step visits every own cell: its slope and flow type, then the
// split of its outflow, main direction (velocity level 0 and plane) and
// water level (velocity level 9), then its velocities and flows (levels
// 1..8, the flux plane), with the vegetation of the highest land-use layer
// that has a code. GatherInflows and CalcMaxSubTimeStep serve the depth
// update and the choice of the sub-step. The model's state lives in its
// grids, handed in as Grids; the sweep keeps only what methods 1 and 2 take
// from the terrain alone (see TerrainCell).
#pragma once

#include <vector>

#include "frame/model_date.h"
#include "lateral/surface_cells.h"
#include "lateral/surfrout_velocities.h"

struct LanduseTableEntry;
class teilmodellklasse;

class SurfaceExplicitSweep {
public:
    // The grids and parameters of one routing call.
    struct Grids {
        SurfaceCells cells;
        surfrout::Terrain terrain;
        surfrout::HydraulicSettings hydraulics;
        double*** weights = nullptr;     // split of the outflow per direction
        double*** velocities = nullptr;  // [m/s] per direction; 0: main direction, 9: level
        double*** fluxes = nullptr;      // [m3/s] per direction
        double** mainDirection = nullptr;
        double** fluxPlane = nullptr;
        double** criticalShear = nullptr;  // [N/m2]
        double** inflow = nullptr;         // [m3]
        double** outflow = nullptr;        // [m3]
        double** surfaceStorage = nullptr;  // S [mm]
        double** elevation = nullptr;       // z [m]
        // Land use: layers 1..N, table entries 1..table[0].code.
        int landuseLayers = 1;
        const LanduseTableEntry* landuseTable = nullptr;
        const std::vector<double**>* landuse = nullptr;
        ModelDate date{};
        DiagStream* log = nullptr;
        // Takes the floating-point checks of the velocities.
        teilmodellklasse* reporter = nullptr;
    };

    // The sweep of routing sub-step i over the own cells. Sub-step 0 (the
    // first of a routing call) computes every cell afresh and, for methods
    // 1 and 2, keeps what depends on the terrain alone; the later sub-steps
    // of the call take that from the store. Terrain, zones and rivers do not
    // change within a routing call. limitStep > 0 [s]: each cell's outflow
    // is then limited to the water it holds over that sub-step
    // (surfrout::LimitOutflow), as soon as its flows are known: a cell's
    // flows depend on no other cell's.
    void Step(const Grids& g, int i, int e, double limitStep = 0.0);
    // The cells first..last of row r as Step visits them on a sub-step
    // i > 0 of the call whose sub-step 0 went through Step: for a row loop
    // of the caller's, which may run several sub-steps in one go.
    void SweepRow(const Grids& g, int r, int first, int last, int i, int e, double limitStep);

    // ---- per cell
    static surfrout::SlopeResult CalcSlopes(const Grids& g, int r, int c);
    static void CalcFlowWeights(const Grids& g, int r, int c, int& type, int i, double slope, double direction);
    static void CalcVelocities(const Grids& g, int r, int c, int i, int e, int type);
    // Writes the inflow and outflow [m3] of the cell over dt seconds.
    static void GatherInflows(const Grids& g, int r, int c, double dt);
    // [s] the largest stable sub-step over the own cells, 1e36 without flow.
    static double CalcMaxSubTimeStep(const Grids& g);
    // The highest land-use layer whose code at the cell is not nodata (0
    // for none), and its table entry (none: null).
    static int LanduseLayerOf(int layers, const std::vector<double**>& landuse, double nodata, int r, int c);
    static const LanduseTableEntry* LanduseOf(int layers, const LanduseTableEntry* table,
                                              const std::vector<double**>& landuse, double nodata, int r, int c);

private:
    // What a cell's slope and split are under methods 1 and 2, whose levels
    // are the terrain: the slope result, and for an interior cell with a
    // downhill split (not the drop path, which reads the water depths) the
    // split weights 1..8 and its main direction.
    struct TerrainCell {
        surfrout::SlopeResult slope;
        bool fixedSplit = false;
        int main = 0;
        double weights[9] = {};
    };
    static bool TerrainOnly(SurfaceFlowMethod method) noexcept
    {
        return method == SurfaceFlowMethod::SplitThreeWays || method == SurfaceFlowMethod::SteepestDescent;
    }
    // The cell's split from the store into the stacks, as CalcFlowWeights
    // writes it on sub-step i > 0.
    static void StoredFlowWeights(const Grids& g, int r, int c, const TerrainCell& cell);
    // A cell whose velocity iterations wait for those of the other cells
    // of its batch: its vegetation and what its velocities have done so far.
    struct PendingCell {
        int c = 0;
        surfrout::CellVegetation vegetation;
        surfrout::CellVelocities velocities;
    };
    static constexpr int kBatchCells = 8;
    // The cells first..last of row r, each started by SweepCell and ended
    // by FinishCell, which limits its outflow over limitStep > 0.
    void SweepCells(const Grids& g, int r, int first, int last, int i, int e, bool fromStore, bool keep,
                    double limitStep);
    // One cell of Step up to its velocity iterations: from the store, or
    // afresh (and kept).
    void SweepCell(const Grids& g, int r, int c, int i, int e, bool fromStore, bool keep, PendingCell& pending);
    // The cell's vegetation for the step's date and the start of its
    // velocities.
    static void BeginVelocities(const Grids& g, int r, int c, int i, int e, int type, PendingCell& cell);
    // The cell's velocities and flows ended (levels 1..8, the flux plane),
    // a raised floating-point flag reported, and its outflow limited over
    // limitStep > 0.
    static void FinishCell(const Grids& g, int r, int c, surfrout::CellVelocities& velocities,
                           const surfrout::CellVegetation& veg, double limitStep);
    TerrainCell& StoredCell(int r, int c) { return terrain_[static_cast<size_t>(r) * stride_ + c]; }

    std::vector<TerrainCell> terrain_;  // (nrows + 1) x (ncols + 1), row-major
    size_t stride_ = 0;
    bool stored_ = false;  // filled by the last sub-step 0 of methods 1 and 2
};
