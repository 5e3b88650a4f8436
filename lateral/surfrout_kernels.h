// Overland flow of one cell: slope and main direction, the split of the
// outflow over the eight neighbours, the velocity per direction with its
// flow-resistance iteration, the stable sub-step, the gathering of inflows
// and the plan curvature of the terrain.
//
// Directions d = 1..8: 1 north (row - 1), 2 north-east, 3 east (column + 1),
// 4 south-east, 5 south (row + 1), 6 south-west, 7 west, 8 north-west; the
// opposite of d is d +- 4. Flow length L_d = a for 1, 3, 5, 7 and
// 1.4142135 a for the diagonals (a the cell size [m]).
//
// Units: terrain z and water depth h [m], surface storage S [mm], velocity
// [m/s], flows [m3/s], sub-steps [s], Strickler coefficient k [m^(1/3)/s].
//
// Level of a cell: H = z + h for methods 3, 4 and 5 (the water surface),
// H = z for methods 1, 2 and 6 (the terrain); a neighbour that is not
// present counts with depth 0. A neighbour is present for the slopes, the
// interior weights and the velocities when it lies inside the grid and its
// zone is > 0; for the drop weights and the gathering of inflows when it
// lies inside the grid and its zone is not nodata.
//
// Velocity (methods 1-4): v = k y^0.66667 sqrt(S_d), with y = Q_max / (v L)
// the depth that passes the largest stable discharge Q_max at v; iterated
// from the mean of the last two velocities until two successive values
// differ by at most the tolerance. The resistance k is the land use's
// Strickler coefficient, a grain roughness from the Reynolds number
// (k = Re^g / (a (100 c_r)^b)), or that roughness combined with the drag of
// plant stems after the wake-length approach (Lindner's drag coefficient,
// wake length and width, group factor and the depth ratio from the Froude
// number). Method 5 uses k = 10 and caps v at L / (20 T_min).
//
// Plan curvature after Zevenbergen and Thorne (1987) from the 3 x 3
// terrain window.
//
// Method 6 (iterative water levels): each cell's level H is relaxed towards
// the levels of its four face neighbours, weighted against its level at the
// routing sub-step's start by alpha = dx dy / (D dt), D the sum of the
// face coefficients (conveyances K = max(d, 0.02) M of land cells, M of
// river cells, harmonic means over the east and south faces). River cells
// hold their level at the terrain; what the land around them loses is
// handed to them per subbasin.
//
// Every function reads only the cells and values it is given, writes only
// the cell it is called for, allocates nothing and is safe to call from
// several threads on different cells.
#pragma once

#include <algorithm>
#include <cstdint>

// The flow schemes of "method for flowpath-calculation".
enum class SurfaceFlowMethod {
    SplitThreeWays = 1,        // terrain levels, up to three directions
    SteepestDescent = 2,       // terrain levels, one direction
    SplitThreeWaysDepth = 3,   // water levels, up to three directions
    SteepestDescentDepth = 4,  // water levels, one direction
    FixedRoughness = 5,        // water levels, one direction, k = 10
    WaterLevelScheme = 6,      // iterative water levels
};

namespace surfrout {

inline constexpr double kDiagonalLength = 1.4142135;  // flow length and drop of a diagonal per a
inline constexpr double kDiagonalSlope = 1.414;       // slope of a diagonal per a
inline constexpr double kDegreesPerRadian = 57.29577951307855;
inline constexpr double kRadiansPerDegree = 0.017453;
inline constexpr double kWeightFloor = 1e-4;          // smaller split weights become 0
inline constexpr double kSmallestDrop = 1e-5;         // [m] a drop that counts on the drop path
inline constexpr double kSettledWeight = 0.01;        // a weight that changed less is settled
inline constexpr double kStartVelocity = 0.1;         // [m/s]
inline constexpr double kSmallestDepth = 1e-4;        // [m] shallower flow stops
inline constexpr double kNoFlowSubStep = 1e36;        // [s] the stable sub-step when nothing flows
inline constexpr double kDefaultStrickler = 10.0;     // [m^(1/3)/s] land use without entry; method 5
inline constexpr int kCultivationOther = 3;
inline constexpr int kMaxTracers = 9;  // as "[substance_transport]" allows

enum CellType { kNoType = 0, kRiverCell = 1, kInteriorCell = 2, kBorderCell = 3 };

// Row and column offsets of the directions 1..8 (index 0 the cell).
inline constexpr int kRowStep[9] = {0, -1, -1, 0, 1, 1, 1, 0, -1};
inline constexpr int kColumnStep[9] = {0, 0, 1, 1, 1, 0, -1, -1, -1};

inline constexpr int Opposite(int d) noexcept { return d > 4 ? d - 4 : d + 4; }
inline constexpr bool IsDiagonal(int d) noexcept { return d % 2 == 0; }

// Whether a cell's level adds its water depth to the terrain.
constexpr bool AddsDepth(SurfaceFlowMethod method) noexcept
{
    switch (method) {
    case SurfaceFlowMethod::SplitThreeWaysDepth:
    case SurfaceFlowMethod::SteepestDescentDepth:
    case SurfaceFlowMethod::FixedRoughness: return true;
    case SurfaceFlowMethod::SplitThreeWays:
    case SurfaceFlowMethod::SteepestDescent:
    case SurfaceFlowMethod::WaterLevelScheme: return false;
    }
    return false;
}

// Whether the outflow splits over up to three directions.
constexpr bool SplitsThreeWays(SurfaceFlowMethod method) noexcept
{
    switch (method) {
    case SurfaceFlowMethod::SplitThreeWays:
    case SurfaceFlowMethod::SplitThreeWaysDepth: return true;
    case SurfaceFlowMethod::SteepestDescent:
    case SurfaceFlowMethod::SteepestDescentDepth:
    case SurfaceFlowMethod::FixedRoughness:
    case SurfaceFlowMethod::WaterLevelScheme: return false;
    }
    return false;
}

// The grids a cell's hydraulics read, rows 1..nrows, columns 1..ncols.
struct Terrain {
    const double* const* zone = nullptr;        // zone grid: presence
    const double* const* elevation = nullptr;   // z [m]
    const double* const* depth = nullptr;       // h [m]
    const double* const* riverDepth = nullptr;  // a river cell: both > 0
    const double* const* riverWidth = nullptr;
    const double* const* curvature = nullptr;   // plan curvature, null: 0
    const double* const* relativeArea = nullptr;  // RelCellArea [-], null: all cells alike
    int nrows = 0;
    int ncols = 0;
    double cellSize = 0.0;  // a [m]
    double nodata = -9999.0;
    SurfaceFlowMethod method = SurfaceFlowMethod::SplitThreeWays;
};

// Whether the neighbour of (r, c) in direction d lies inside the grid and
// has a zone > 0 (slopes) or a zone that is not nodata (drops, inflows).
bool PresentForSlopes(const Terrain& t, int r, int c, int d) noexcept;
bool PresentForDrops(const Terrain& t, int r, int c, int d) noexcept;
// The level H of a cell by the method.
double Level(const Terrain& t, int r, int c) noexcept;

struct SlopeResult {
    double slope = 0.0;      // only whether it is 0 matters downstream
    double direction = 0.0;  // [deg] clockwise from north
    int type = kNoType;      // CellType
};

// Slope, main direction and type of cell (r, c). Ties of the steepest drop
// take the direction of the central differences.
SlopeResult CalcSlopes(const Terrain& t, int r, int c) noexcept;

// Writes the split weights of cell (r, c) into weights[1..8] and weights[0]
// (from sub-step index i > 0 on: how many directions changed by at most
// 0.01), reading the old weights from the same array. Returns the main
// direction (0: none). A river cell keeps its weights and returns 0. `type`
// becomes kBorderCell when the interior split leaves only uphill
// directions.
int CalcFlowWeights(const Terrain& t, int r, int c, int& type, int i, double slope, double direction,
                    double* weights) noexcept;

// The land use of a cell as the resistance needs it, gathered for the
// step's date.
struct CellVegetation {
    int cultivation = kCultivationOther;  // 1 conserving, 2 non-conserving, 3 other
    double strickler = kDefaultStrickler; // k_St [m^(1/3)/s]
    double residueCover = 0.5;            // c_r [-]
    double stemDiameter = 0.0;            // d_P [m]
    double cropDistX = 0.0;               // a_x [m]
    double cropDistY = 0.0;               // a_y [m]
    double wakeDrag = 0.0;                // C_WR [-]
    double rough1[3] = {0.0198, 0.712, 0.142};  // alpha, beta, gamma below Re 20000
    double rough2[3] = {0.0198, 0.712, 0.142};  // at and above
};

// The iteration settings of the section.
struct HydraulicSettings {
    SurfaceFlowMethod method = SurfaceFlowMethod::SplitThreeWays;
    double cellSize = 0.0;            // a [m]
    double minSubStep = 0.0;          // T_min [s]
    double maxSubStep = 0.0;          // T_max [s]
    double velocityTolerance = 0.0;   // [m/s]
    int velocityIterations = 0;
    double wakeTolerance = 0.0;       // A_NL tolerance [m]
    int wakeIterations = 0;
    double cropDepth = 0.0;           // [m]
    double concentrationFactor = 1.0; // [-] at most 1000
};

// Strickler coefficient for velocity v [m/s], depth y [m], residue cover
// c_r and sigma = sqrt(slope) by the cultivation mode (1 grain roughness,
// 2 grain and vegetation, other the land use's coefficient).
double CalcFlowResistance(const HydraulicSettings& s, const CellVegetation& veg, int mode, double v, double y,
                          double residueCover, double sigma) noexcept;

// One cell's velocities and flows. `weights`, `velocity` (levels 0..9) and
// `fluxes` (levels 0..8) are the cell's entries in the stacks; velocity[0]
// holds the main direction. Writes velocity[1..8], fluxes[0..8] and returns
// the flow of the main direction (the flux grid's value). i: sub-step
// index, e: the index of re-evaluation (velocities are reused from the last
// sub-step when the weights are settled, i != 0, i != e and the method is
// not 5).
double CalcVelocities(const Terrain& t, const HydraulicSettings& s, const CellVegetation& veg,
                      double criticalShearStress, int r, int c, int i, int e, int type, const double* weights,
                      double* velocity, double* fluxes) noexcept;
// Whether CalcVelocities keeps the last sub-step's velocities and flows
// (and so reads neither the vegetation nor the hydraulics).
inline bool ReusesVelocities(SurfaceFlowMethod method, const double* weights, int i, int e) noexcept
{
    return weights[0] >= 8.0 && i != 0 && i != e && method != SurfaceFlowMethod::FixedRoughness;
}

// The stable time step [s] of one cell's velocities (levels 1..8), from the
// cell size also for the diagonals; kNoFlowSubStep when nothing flows.
double CellMaxSubTimeStep(SurfaceFlowMethod method, double cellSize, const double* weights,
                          const double* velocity) noexcept;

// What cell (r, c) receives and sends in a sub-step of dt seconds [m3 over a whole cell, its depth's change times
// a^2]: a neighbour's flow (reckoned over a whole sender) times its relative area over the cell's, the same volume.
struct CellExchange {
    double inflow = 0.0;
    double outflow = 0.0;
};
// `fluxes`: the flux stack (levels 1..8 per cell).
CellExchange GatherInflows(const Terrain& t, const double* const* const* fluxes, int r, int c, double dt) noexcept;

// What cell (r, c) receives of a tracer in a sub-step of dt seconds
// [m3 x concentration x 1000]: the flows towards it, as GatherInflows
// takes them, times the senders' concentrations `conc`.
double GatherTracerInflow(const Terrain& t, const double* const* const* fluxes, const double* const* conc, int r,
                          int c, double dt) noexcept;

// The concentration of a tracer value the unsaturated zone hands over with
// `water` [mm]: an evaporating tracer's value is a concentration, any
// other's an amount (water x concentration); 0 without water.
inline double EntryConcentration(double value, double water, bool evaporating) noexcept
{
    if (evaporating) return value;
    return water > 0.0 ? value / water : 0.0;
}

// Scales the outgoing flows (levels 1..8) of a cell holding `storage` [mm]
// so that a sub-step of dt seconds sends at most what the cell holds; run
// over all cells before any gathers, so sender and receivers book the same
// amount.
void LimitOutflow(double* fluxes, double storage, double cellSize, double dt) noexcept;

// The routing sub-steps of one soil sub-step of T seconds, chosen from the
// stable sub-step ts [s] after the first sweep: dt = T / (floor(T / ts) + 1)
// clamped to [minStep, maxStep], count = floor(T / dt) + 1.
struct SubStepPlan {
    double dt = 0.0;
    int count = 0;
};
SubStepPlan PlanSubSteps(double soilStep, double stableStep, double minStep, double maxStep) noexcept;
// Whether routing goes on after `elapsed` of `span` seconds (until half
// the shortest sub-step before its end).
inline bool RoutesOn(double elapsed, double span, double minStep) noexcept { return elapsed < span - 0.5 * minStep; }
// Whether a soil sub-step of T seconds is routed at all (T > minStep / 2).
inline bool RoutesSoilStep(double soilStep, double minStep) noexcept { return RoutesOn(0.0, soilStep, minStep); }
// A soil sub-step is routed in windows of at most this many seconds, each
// planned as above from the state at its start: flow that slows down over a
// long soil sub-step then takes longer routing sub-steps.
inline constexpr double kPlanWindow = 3600.0;
// [s] the window that starts `start` seconds into a soil sub-step of T
// seconds: kPlanWindow, the last one the remainder.
inline double PlanWindow(double soilStep, double start) noexcept
{
    return soilStep - start < kPlanWindow ? soilStep - start : kPlanWindow;
}

// Cell (r, c) of `grid` becomes the mean of its valid neighbours (inside
// the grid, not nodata); unchanged when there is none.
void FillFromNeighbours(double* const* grid, int nrows, int ncols, double nodata, int r, int c) noexcept;

// The plan curvature of an interior cell from its 3 x 3 window (z[0] north-
// west .. z[8] south-east, row by row), a the cell size; 0 on a plane
// without gradient.
double PlanCurvature(const double* z, double a) noexcept;

// ---- method 6

// Face neighbours of the level scheme in the order of the stencils: north,
// east, south, west, as directions 1, 3, 5, 7.
inline constexpr int kFaceDirection[4] = {1, 3, 5, 7};
// Weight of each of the four neighbour levels in a level update.
inline constexpr double kLevelNeighbourWeight = 0.25;

// The grids of the level scheme, rows 1..nrows, columns 1..ncols.
struct LevelGrids {
    const double* const* zone = nullptr;
    const double* const* elevation = nullptr;  // z [m]
    const double* const* riverDepth = nullptr;
    const double* const* riverWidth = nullptr;
    const double* const* roughX = nullptr;     // conveyance of the east face
    const double* const* roughY = nullptr;     // conveyance of the south face
    const double* const* level = nullptr;      // H [m]
    const double* const* cellSizeX = nullptr;  // dx [m]; null: cellSize
    const double* const* cellSizeY = nullptr;
    int nrows = 0;
    int ncols = 0;
    double cellSize = 0.0;
    double nodata = -9999.0;
};

// A river cell: depth and width both above 0. A land cell of the level
// scheme: every other cell (0 and nodata alike mean no river).
bool IsLevelRiverCell(const LevelGrids& g, int r, int c) noexcept;
bool IsLevelLandCell(const LevelGrids& g, int r, int c) noexcept;

// Conveyance of one cell (river: M, else max(depth, 0.02) M) and the
// harmonic mean of two (0 when their sum is not above 0).
double CellConveyance(double depth, double manning, bool river) noexcept;
double HarmonicMean(double a, double b) noexcept;

// Everything the level update of a land cell uses, as the dump file lists
// it; faces in the order north, east, south, west.
struct LevelStencil {
    double level = 0.0;        // H before the update
    double faces[4] = {};      // Y_N, X_E, Y_S, X_W
    bool flows = false;        // a face that exists is above 0
    bool present[4] = {};      // the neighbour lies inside with a zone
    double neighbour[4] = {};  // H_n'
    double coefficient[4] = {};  // C_n
    double dx = 0.0;
    double dy = 0.0;
    double D = 0.0;
    double weighted = 0.0;     // sum of C_n H_n'
};
LevelStencil MakeLevelStencil(const LevelGrids& g, int r, int c) noexcept;

// The relaxation weight alpha = dx dy / (D dt) and the new level of a land
// cell from its stencil and its level at the routing sub-step's start.
double LevelWeight(const LevelStencil& s, double dt) noexcept;
double NewLevel(const LevelStencil& s, double levelOld, double alpha, double terrain) noexcept;

// What a sweep needs of a cell besides the levels and the terrain, fixed
// for one routing sub-step (conveyances, cell sizes, the sub-step and the
// level at its start do not change between its sweeps): what the sweep
// does with the cell, and for a land cell the two terms of NewLevel that do
// not hold the neighbours, rounded as NewLevel rounds them.
enum class LevelSweepKind : std::uint8_t {
    kSkip,     // not own, no zone, or no face conveys: left alone
    kRiver,    // held at the terrain
    kTerrain,  // a land cell whose alpha is -1: set to the terrain
    kLand,     // relaxed towards its neighbours
};
// How a land cell's neighbour across a face enters H_n' (2 bits per face,
// faces north, east, south, west from bit 2 up).
enum class LevelFace : std::uint8_t {
    kAbsent,  // outside or without zone: the cell's own level
    kRiver,   // a river cell: the cell's terrain
    kLand,    // from the neighbour's level and terrain
};
struct LevelSweepCell {
    double weightedOld = 0.0;  // alpha H_old
    double divisor = 1.0;      // alpha + 1
    std::uint16_t code = 0;    // kind in bits 0-1, faces above
};
// The sweep record of cell (r, c): kind, faces and the terms of a land
// cell; `own` says whether the cell is one of the sweep's own cells with a
// zone above nodata.
LevelSweepCell MakeLevelSweepCell(const LevelGrids& g, int r, int c, bool own, double levelOld, double dt) noexcept;

inline LevelSweepKind SweepKind(std::uint16_t code) noexcept { return static_cast<LevelSweepKind>(code & 3u); }
inline LevelFace SweepFace(std::uint16_t code, int n) noexcept
{
    return static_cast<LevelFace>((code >> (2 + 2 * n)) & 3u);
}

// H_n' of one face of a land cell at level H and terrain z; the
// neighbour's level and terrain, column c of the rows levels and terrain,
// are read only for a land neighbour (the rows may be null otherwise).
inline double SweepNeighbour(LevelFace face, double H, double z, const double* levels, const double* terrain,
                             int c) noexcept
{
    switch (face) {
        case LevelFace::kAbsent:
            return H;
        case LevelFace::kRiver:
            return z;
        case LevelFace::kLand:
            break;
    }
    const double Hn = levels[c];
    const double zn = terrain[c];
    return H < zn ? H + (Hn - zn) : std::max(z, Hn);
}

// The new level of a land cell (kind kLand) from its record and its four
// H_n', as NewLevel gives it.
inline double SweptLevel(const LevelSweepCell& cell, const double (&neighbour)[4]) noexcept
{
    const double sum = neighbour[0] + neighbour[1] + neighbour[2] + neighbour[3];
    return (cell.weightedOld + kLevelNeighbourWeight * sum) / cell.divisor;
}

// Flows [m3/s] and velocities [m/s] of a land cell over its four faces into
// fluxes[0..8] and velocity[0..8] (diagonals 0; level 0 the magnitude).
void LandFaceFlows(const LevelGrids& g, int r, int c, double* fluxes, double* velocity) noexcept;
// A river-network cell takes its neighbours' opposite faces (0 for a
// neighbour outside, without zone or with nodata); `sameZone` says whether
// a neighbour counts (module switch 3: only cells of the same zone code).
void RiverFaceFlows(const LevelGrids& g, const double* const* const* fluxes, const double* const* const* velocities,
                    bool sameZoneOnly, int r, int c, double* cellFluxes, double* cellVelocity) noexcept;

}  // namespace surfrout
