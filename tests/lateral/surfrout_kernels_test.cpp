// The per-cell hydraulics of overland flow on a terrain of 5 x 5 cells of
// 10 m, all in zone 1: slopes, the split of the outflow, velocities, the
// stable sub-step and the flow resistance, against values worked out by
// hand from the equations.
#include "lateral/surfrout_kernels.h"
#include "lateral/surfrout_velocities.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace surfrout_kernels_test {

namespace {

constexpr int kSize = 5;
constexpr double kCell = 10.0;
constexpr double kNodata = -9999.0;

// A grid of 5 x 5 cells, rows and columns 1..5.
class Field {
public:
    explicit Field(double fill = 0.0) : values_(kSize + 1, std::vector<double>(kSize + 1, fill)), rows_(kSize + 1)
    {
        for (int r = 0; r <= kSize; ++r) rows_[static_cast<size_t>(r)] = values_[static_cast<size_t>(r)].data();
    }
    double** data() { return rows_.data(); }
    double* operator[](int r) { return rows_[static_cast<size_t>(r)]; }
    void Set(const std::function<double(int, int)>& f)
    {
        for (int r = 1; r <= kSize; ++r)
            for (int c = 1; c <= kSize; ++c) rows_[static_cast<size_t>(r)][c] = f(r, c);
    }

private:
    std::vector<std::vector<double>> values_;
    std::vector<double*> rows_;
};

// The terrain: a plane falling 1 m per row to the south, depth 0.01 m at
// the centre cell (3, 3).
struct Slope {
    Field zone{1.0};
    Field z;
    Field h;
    Field riverDepth;
    Field riverWidth;
    Field curvature;

    Slope()
    {
        z.Set([](int r, int) { return 100.0 - r; });
        h[3][3] = 0.01;
    }
    surfrout::Terrain View(int method = 2)
    {
        surfrout::Terrain t;
        t.zone = zone.data();
        t.elevation = z.data();
        t.depth = h.data();
        t.riverDepth = riverDepth.data();
        t.riverWidth = riverWidth.data();
        t.curvature = curvature.data();
        t.nrows = kSize;
        t.ncols = kSize;
        t.cellSize = kCell;
        t.nodata = kNodata;
        t.method = static_cast<SurfaceFlowMethod>(method);
        return t;
    }
    // The centre's 3 x 3 window, north-west to south-east row by row.
    void Window(const std::vector<double>& levels)
    {
        for (int k = 0; k < 9; ++k) z[2 + k / 3][2 + k % 3] = levels[static_cast<size_t>(k)];
    }
};

// The centre cell (3, 3) of `terrain` under `method` with its slope and
// split taken, as CalcVelocities then reads them.
struct CentreCell {
    surfrout::Terrain t;
    int type = 0;
    double weights[9] = {0};
    double velocity[10] = {0};
    double fluxes[9] = {0};
    CentreCell(Slope& terrain, int method) : t(terrain.View(method))
    {
        const surfrout::SlopeResult s = surfrout::CalcSlopes(t, 3, 3);
        type = s.type;
        velocity[0] = surfrout::CalcFlowWeights(t, 3, 3, type, 0, s.slope, s.direction, weights);
    }
};

surfrout::HydraulicSettings Settings(int method)
{
    surfrout::HydraulicSettings s;
    s.method = static_cast<SurfaceFlowMethod>(method);
    s.cellSize = kCell;
    s.minSubStep = 7.0;
    s.maxSubStep = 900.0;
    s.velocityTolerance = 1e-6;
    s.velocityIterations = 50;
    s.wakeTolerance = 1e-4;
    s.wakeIterations = 20;
    s.cropDepth = 0.001;
    s.concentrationFactor = 1.0;
    return s;
}

}  // namespace

TEST(SurfaceSlopes, TypeDirectionAndSlopeOfTheCases)
{
    struct Case {
        std::string name;
        std::vector<double> window;  // empty: the plane
        int row;
        int column;
        int type;
        double direction;
        double slope;
    };
    const Case cases[] = {
        {"plane to the south", {}, 3, 3, surfrout::kInteriorCell, 180.0, 0.1},
        // South and east drop alike: the central differences point south-east,
        // not at the first of the two.
        {"two equal steepest drops", {10, 10, 10, 10, 10, 9, 10, 9, 10}, 3, 3, surfrout::kInteriorCell, 135.0, 0.1},
        {"flat cell", {10, 10, 10, 10, 10, 10, 10, 10, 10}, 3, 3, surfrout::kInteriorCell, 0.0, 0.0},
        {"pit", {10, 10, 10, 10, 5, 10, 10, 10, 10}, 3, 3, surfrout::kInteriorCell, 0.0, -5.0 / 14.14},
        // The top row misses its northern neighbours.
        {"border cell", {}, 1, 3, surfrout::kBorderCell, 180.0, 0.1},
    };
    for (const Case& c : cases) {
        Slope terrain;
        if (!c.window.empty()) terrain.Window(c.window);
        const surfrout::SlopeResult s = surfrout::CalcSlopes(terrain.View(), c.row, c.column);
        EXPECT_EQ(s.type, c.type) << c.name;
        EXPECT_NEAR(s.direction, c.direction, 1e-9) << c.name;
        EXPECT_NEAR(s.slope, c.slope, 1e-9) << c.name;
    }

    Slope river;
    river.riverDepth[3][3] = 1.0;
    river.riverWidth[3][3] = 2.0;
    const surfrout::SlopeResult s = surfrout::CalcSlopes(river.View(), 3, 3);
    EXPECT_EQ(s.type, surfrout::kRiverCell);
    EXPECT_EQ(s.direction, 0.0);
    EXPECT_EQ(s.slope, 0.0);
}

TEST(SurfaceFlowWeights, SplitOfTheOutflow)
{
    struct Case {
        std::string name;
        int method;
        double curvature;
        std::vector<double> expected;  // W[1..8]
    };
    const Case cases[] = {
        {"method 2: one direction", 2, 0.0, {0, 0, 0, 0, 1, 0, 0, 0}},
        // The side of the (zero) deviation takes sin(beta), whose 0.017453
        // per degree makes it differ from the other side's cos(beta).
        {"method 1: three directions", 1, 0.0, {0, 0, 0, 0.292889, 0.414214, 0.292897, 0, 0}},
        {"method 1 on a convex cell: the main direction alone", 1, 0.01, {0, 0, 0, 0, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Slope terrain;
        terrain.curvature[3][3] = c.curvature;
        const surfrout::Terrain t = terrain.View(c.method);
        const surfrout::SlopeResult s = surfrout::CalcSlopes(t, 3, 3);
        double weights[9] = {0};
        int type = s.type;
        const int main = surfrout::CalcFlowWeights(t, 3, 3, type, 0, s.slope, s.direction, weights);
        EXPECT_EQ(main, 5) << c.name;
        EXPECT_EQ(type, surfrout::kInteriorCell) << c.name;
        double sum = 0.0;
        for (int d = 1; d <= 8; ++d) {
            EXPECT_NEAR(weights[d], c.expected[static_cast<size_t>(d - 1)], 1e-6) << c.name << " direction " << d;
            sum += weights[d];
        }
        EXPECT_NEAR(sum, 1.0, 1e-12) << c.name;
        EXPECT_EQ(weights[0], 0.0) << c.name;
        // The same split again in a later sub-step: all eight settled.
        type = s.type;
        surfrout::CalcFlowWeights(t, 3, 3, type, 1, s.slope, s.direction, weights);
        EXPECT_EQ(weights[0], 8.0) << c.name;
    }
}

TEST(SurfaceFlowWeights, NoOutflowFromFlatCellsAndPits)
{
    for (const double centre : {10.0, 5.0}) {
        Slope terrain;
        terrain.Window({10, 10, 10, 10, centre, 10, 10, 10, 10});
        for (const int method : {1, 2}) {
            const surfrout::Terrain t = terrain.View(method);
            const surfrout::SlopeResult s = surfrout::CalcSlopes(t, 3, 3);
            double weights[9] = {0, 0.5, 0, 0, 0, 0.5, 0, 0, 0};
            int type = s.type;
            EXPECT_EQ(surfrout::CalcFlowWeights(t, 3, 3, type, 0, s.slope, s.direction, weights), 0) << centre;
            for (int d = 1; d <= 8; ++d) EXPECT_EQ(weights[d], 0.0) << centre << " method " << method << " d " << d;
        }
    }
    // Drop path of a border cell, method 1: shares by drop per length.
    Slope terrain;
    const surfrout::Terrain t = terrain.View(1);
    double weights[9] = {0};
    int type = surfrout::kBorderCell;
    EXPECT_EQ(surfrout::CalcFlowWeights(t, 1, 3, type, 0, 0.1, 180.0, weights), 5);
    const double diagonal = 1.0 / 1.4142135;
    EXPECT_NEAR(weights[5], 1.0 / (1.0 + 2.0 * diagonal), 1e-12);
    EXPECT_NEAR(weights[4], diagonal / (1.0 + 2.0 * diagonal), 1e-12);
    EXPECT_NEAR(weights[6], weights[4], 1e-15);
}

TEST(SurfaceVelocities, MainPathsAndLimits)
{
    const double sigma = std::sqrt(0.1);
    const double largest = kCell * kCell * 0.01 / 900.0;  // a^2 h / T_max [m3/s]
    EXPECT_NEAR(largest, 0.00111111, 1e-8);

    struct Case {
        std::string name;
        int method;
        double depth;
        double velocity;  // V[5]
        double flux;      // F[5]
        double tolerance;
    };
    const double fixedPoint = std::pow(10.0 * sigma * std::pow(largest / kCell, 0.66667), 1.0 / 1.66667);
    const Case cases[] = {
        {"method 2: the fixed point", 2, 0.01, 0.052275, 0.0011111, 1e-6},
        {"shallower than 1e-4 m after the iterations", 2, 1e-5, 0.0, 0.0, 0.0},
        // v = min(L / (20 T_min), 10 h^0.66667 sigma) = 10 / 140.
        {"method 5: capped", 5, 0.01, 10.0 / 140.0, 10.0 / 140.0 * kCell * 0.01, 1e-12},
    };
    for (const Case& c : cases) {
        Slope terrain;
        terrain.h[3][3] = c.depth;
        CentreCell cell(terrain, c.method);
        double* const weights = cell.weights;
        double* const velocity = cell.velocity;
        double* const fluxes = cell.fluxes;
        const double main = surfrout::CalcVelocities(cell.t, Settings(c.method), surfrout::CellVegetation{}, 0.9, 3, 3,
                                                     0, 0, cell.type, weights, velocity, fluxes);
        EXPECT_NEAR(velocity[5], c.velocity, c.tolerance) << c.name;
        EXPECT_NEAR(fluxes[5], c.flux, c.tolerance / 10) << c.name;
        EXPECT_EQ(main, fluxes[5]) << c.name;
        EXPECT_EQ(fluxes[0], fluxes[5]) << c.name;
        for (const int d : {1, 2, 3, 4, 6, 7, 8}) EXPECT_EQ(velocity[d], 0.0) << c.name << " d " << d;
        if (c.method == 2 && c.depth == 0.01) {
            EXPECT_NEAR(velocity[5], fixedPoint, 1e-6);
            // The flow passes what the stable step allows, no more.
            EXPECT_LE(fluxes[5], largest * (1.0 + 1e-12));
            EXPECT_NEAR(surfrout::CellMaxSubTimeStep(SurfaceFlowMethod::SteepestDescent, kCell, weights, velocity),
                        191.295, 0.01);
        }
    }
}

// A film thinner than the smallest flow depth stops, unless the flow
// concentrates (shear at least the critical one, factor above 1) into a
// depth of at least 1e-4 m.
TEST(SurfaceVelocities, AThinFilmFlowsOnlyWhereItConcentrates)
{
    struct Case {
        const char* name;
        double depth, factor, criticalShear;
        bool flows;
    };
    const Case cases[] = {
        {"just below the smallest depth", 0.99e-4, 1.0, 0.9, false},
        {"at the smallest depth", 1e-4, 1.0, 0.9, true},
        {"concentrated twofold above it", 0.6e-4, 2.0, 0.0, true},
        {"concentrated twofold, still below", 0.4e-4, 2.0, 0.0, false},
        {"not concentrated: shear below the critical", 0.6e-4, 2.0, 1e9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Slope terrain;
        terrain.h[3][3] = c.depth;
        CentreCell cell(terrain, 2);
        const double* const velocity = cell.velocity;
        const double* const fluxes = cell.fluxes;
        surfrout::HydraulicSettings settings = Settings(2);
        settings.concentrationFactor = c.factor;
        surfrout::CalcVelocities(cell.t, settings, surfrout::CellVegetation{}, c.criticalShear, 3, 3, 0, 0, cell.type,
                                 cell.weights, cell.velocity, cell.fluxes);
        EXPECT_EQ(velocity[5] > 0.0, c.flows) << velocity[5];
        EXPECT_EQ(fluxes[5] > 0.0, c.flows) << fluxes[5];
        if (!c.flows) {
            EXPECT_EQ(fluxes[0], 0.0);
        }
    }
}

TEST(SurfaceVelocities, ReusedWhenTheWeightsAreSettled)
{
    Slope terrain;
    const surfrout::Terrain t = terrain.View(2);
    double weights[9] = {8, 0, 0, 0, 0, 1, 0, 0, 0};
    double velocity[10] = {5, 0, 0, 0, 0, 0.3, 0, 0, 0, 0};
    double fluxes[9] = {0, 0, 0, 0, 0, 0.2, 0, 0, 0};
    // Sub-step 2 of re-evaluation 1: nothing recomputed.
    EXPECT_EQ(surfrout::CalcVelocities(t, Settings(2), {}, 0.9, 3, 3, 2, 1, 2, weights, velocity, fluxes), 0.2);
    EXPECT_EQ(velocity[5], 0.3);
    // At the re-evaluation itself they are.
    surfrout::CalcVelocities(t, Settings(2), {}, 0.9, 3, 3, 1, 1, 2, weights, velocity, fluxes);
    EXPECT_NEAR(velocity[5], 0.052275, 1e-6);
}

// Velocity iterations run side by side give, bit for bit, what each gives
// alone: more jobs than run at once (a finished one hands its place on),
// every resistance mode, starts near and far from the fixed point and one
// from NaN; with a limit of 3 iterations every job ends at the limit.
TEST(SurfaceVelocities, IterationsSideBySideEqualEachAlone)
{
    surfrout::CellVegetation modes[3];
    for (int m = 0; m < 3; ++m) {
        modes[m].cultivation = m + 1;
        modes[m].stemDiameter = 0.01;
        modes[m].cropDistX = 0.3;
        modes[m].cropDistY = 0.3;
        modes[m].wakeDrag = 1.5;
    }
    std::vector<surfrout::VelocityJob> given;
    for (int k = 0; k < 11; ++k) {
        surfrout::VelocityJob job;
        job.veg = &modes[k % 3];
        job.discharge = 1e-4 * (1 + k * k);
        job.length = k % 2 == 0 ? kCell : 1.4142135 * kCell;
        job.start = k == 4 ? 40.0 : 0.02 * (k + 1);
        job.sigma = std::sqrt(0.01 * (k % 4 + 1));
        given.push_back(job);
    }
    given[6].start = std::numeric_limits<double>::quiet_NaN();
    // The centre cell of MainPathsAndLimits: its fixed point.
    surfrout::VelocityJob known;
    known.veg = &modes[2];
    known.discharge = kCell * kCell * 0.01 / 900.0;
    known.length = kCell;
    known.start = surfrout::kStartVelocity;
    known.sigma = std::sqrt(0.1);
    given.push_back(known);

    for (const int limit : {50, 3}) {
        SCOPED_TRACE(limit);
        surfrout::HydraulicSettings s = Settings(2);
        s.velocityIterations = limit;
        std::vector<surfrout::VelocityJob> alone = given;
        for (surfrout::VelocityJob& job : alone) {
            surfrout::VelocityJob* one = &job;
            surfrout::IterateVelocities(s, &one, 1);
        }
        std::vector<surfrout::VelocityJob> jobs = given;
        std::vector<surfrout::VelocityJob*> all;
        for (surfrout::VelocityJob& job : jobs) all.push_back(&job);
        surfrout::IterateVelocities(s, all.data(), static_cast<int>(all.size()));
        for (size_t k = 0; k < jobs.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(jobs[k].velocity), std::bit_cast<std::uint64_t>(alone[k].velocity));
            EXPECT_EQ(std::bit_cast<std::uint64_t>(jobs[k].depth), std::bit_cast<std::uint64_t>(alone[k].depth));
            EXPECT_EQ(std::bit_cast<std::uint64_t>(jobs[k].resistance),
                      std::bit_cast<std::uint64_t>(alone[k].resistance));
        }
        EXPECT_TRUE(std::isnan(jobs[6].velocity));
        if (limit == 50) {
            EXPECT_NEAR(jobs.back().velocity, 0.052275, 1e-6);
        } else {
            EXPECT_GT(std::fabs(jobs.back().velocity - 0.052275), 1e-3);
        }
    }
}

TEST(SurfaceSubStep, NothingFlowingAndMethodSix)
{
    const double none[10] = {0};
    EXPECT_EQ(surfrout::CellMaxSubTimeStep(SurfaceFlowMethod::SteepestDescent, kCell, none, none), 1e36);
    // Below the thresholds: 1e-4 for the explicit methods, 1e-6 for method 6.
    const double weights[9] = {0, 1, 0, 0, 0, 0, 0, 0, 0};
    const double slow[10] = {0, 5e-5, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(surfrout::CellMaxSubTimeStep(SurfaceFlowMethod::SteepestDescent, kCell, weights, slow), 1e36);
    EXPECT_NEAR(surfrout::CellMaxSubTimeStep(SurfaceFlowMethod::WaterLevelScheme, kCell, none, slow), kCell / 5e-5,
                1e-6);
    const double backwards[10] = {0, 0, 0, 0, 0, 0, 0, -0.5, 0, 0};
    EXPECT_NEAR(surfrout::CellMaxSubTimeStep(SurfaceFlowMethod::WaterLevelScheme, kCell, none, backwards), 20.0,
                1e-12);
}

TEST(SurfaceFlowResistance, ModesAgainstWorkedValues)
{
    surfrout::HydraulicSettings s = Settings(2);
    surfrout::CellVegetation veg;
    veg.strickler = 10.0;
    veg.stemDiameter = 0.01;
    veg.cropDistX = 0.3;
    veg.cropDistY = 0.3;
    veg.wakeDrag = 1.5;
    const double sigma = std::sqrt(0.1);
    struct Case {
        std::string name;
        int mode;
        double stem;
        double depth;
        double expected;
    };
    const Case cases[] = {
        {"grain roughness", 1, 0.01, 0.002, 118.2571},
        {"grain and vegetation", 2, 0.01, 0.002, 9.99363},
        {"other: the Strickler coefficient", 3, 0.01, 0.002, 10.0},
        {"stems thinner than 1 mm", 2, 0.0005, 0.002, 10.0},
        {"flow below the crop depth", 2, 0.01, 0.0005, 10.0},
    };
    for (const Case& c : cases) {
        veg.stemDiameter = c.stem;
        const double k = surfrout::CalcFlowResistance(s, veg, c.mode, 0.05, c.depth, 0.01, sigma);
        EXPECT_NEAR(k, c.expected, 1e-4 * c.expected) << c.name;
    }
}

namespace {

// A flux stack of the 5 x 5 cells, levels 0..8 per cell, all 0.
struct FluxStack {
    std::vector<std::vector<std::vector<double>>> values{
        kSize + 1, std::vector<std::vector<double>>(kSize + 1, std::vector<double>(9, 0.0))};
    std::vector<std::vector<double*>> rows{kSize + 1, std::vector<double*>(kSize + 1)};
    std::vector<double**> stack = std::vector<double**>(kSize + 1);
    FluxStack()
    {
        for (int r = 0; r <= kSize; ++r) {
            for (int c = 0; c <= kSize; ++c) rows[r][c] = values[r][c].data();
            stack[r] = rows[r].data();
        }
    }
    const double* const* const* data() const { return stack.data(); }
};

}  // namespace

TEST(SurfaceInflows, GatheredFromThePresentNeighbours)
{
    Slope terrain;
    terrain.zone[2][2] = kNodata;  // its flow does not count
    const surfrout::Terrain t = terrain.View(2);
    FluxStack f;
    auto& values = f.values;
    values[2][3][5] = 0.001;  // north, towards the south
    values[2][2][4] = 0.5;    // north-west, outside the zones
    values[4][4][8] = 0.002;  // south-east, towards the north-west
    values[3][4][3] = 0.7;    // east, away from the cell
    values[2][4][6] = -0.3;   // north-east, towards the cell but negative
    values[3][3][5] = 0.004;  // the cell's own outflow
    values[3][3][1] = -0.1;   // negative: not an outflow
    const surfrout::CellExchange x = surfrout::GatherInflows(t, f.data(), 3, 3, 60.0);
    EXPECT_NEAR(x.inflow, 60.0 * 0.003, 1e-12);
    EXPECT_NEAR(x.outflow, 60.0 * 0.004, 1e-12);
}

// A land use may give a negative Strickler coefficient; with few velocity
// iterations the flow down the plane then ends below zero. The sender does
// not count it as an outflow, so the receiver must not count it as an
// inflow (nor its tracer): what the cells gather is what they send.
TEST(SurfaceInflows, AFlowBelowZeroMovesNothingOnEitherSide)
{
    for (const int iterations : {1, 2}) {
        SCOPED_TRACE("iterations " + std::to_string(iterations));
        Slope terrain;
        CentreCell cell(terrain, 2);
        surfrout::HydraulicSettings settings = Settings(2);
        settings.velocityIterations = iterations;
        surfrout::CellVegetation veg;
        veg.strickler = -10.0;
        FluxStack f;
        double* const fluxes = f.values[3][3].data();
        surfrout::CalcVelocities(cell.t, settings, veg, 0.9, 3, 3, 0, 0, cell.type, cell.weights, cell.velocity,
                                 fluxes);
        ASSERT_LT(fluxes[5], 0.0);
        Field conc{2.0};
        const double* const* concentrations = conc.data();
        double in = 0.0;
        double out = 0.0;
        double tracerIn = 0.0;
        for (int r = 1; r <= kSize; ++r) {
            for (int c = 1; c <= kSize; ++c) {
                const surfrout::CellExchange x = surfrout::GatherInflows(cell.t, f.data(), r, c, 60.0);
                in += x.inflow;
                out += x.outflow;
                tracerIn += surfrout::GatherTracerInflow(cell.t, f.data(), concentrations, r, c, 60.0);
            }
        }
        EXPECT_EQ(in, out);
        EXPECT_EQ(in, 0.0);
        EXPECT_EQ(tracerIn, 0.0);
    }
}

// A sweep of the level scheme works from records made once per routing
// sub-step; each land cell's new level must be the one the full stencil
// gives, bit for bit: at the edges (absent faces), beside river cells and
// cells without zone, above and below the neighbours' terrain, with a cell
// whose faces convey nothing, one whose alpha is -1 and a level that is
// not a number.
TEST(SurfaceLevelSweep, RecordGivesTheStencilsLevelBitForBit)
{
    Field zone{1.0};
    Field z;
    Field level;
    Field levelOld;
    Field riverDepth{kNodata};
    Field riverWidth{kNodata};
    Field roughX;
    Field roughY;
    zone[1][5] = kNodata;
    z.Set([](int r, int c) { return 100.0 - 0.7 * r + 0.3 * std::sin(1.7 * c + r); });
    for (int c = 1; c <= 3; ++c) {
        riverDepth[5][c] = 0.5;
        riverWidth[5][c] = 2.0;
    }
    riverDepth[5][4] = 0.5;  // width nodata: land
    level.Set([&](int r, int c) { return z[r][c] + 0.01 * ((r * 7 + c * 3) % 5); });
    level[2][4] = z[2][4] - 0.4;  // below its neighbours' terrain
    level[4][2] = std::numeric_limits<double>::quiet_NaN();
    levelOld.Set([&](int r, int c) { return z[r][c] + 0.002 * c; });
    roughX.Set([](int r, int c) { return c < kSize ? 0.01 * (1 + (r + c) % 3) : 0.0; });
    roughY.Set([](int r, int c) { return r < kSize ? 0.02 * (1 + (r * c) % 2) : 0.0; });
    // (2, 2) conveys over no face.
    roughX[2][1] = roughX[2][2] = roughY[1][2] = roughY[2][2] = 0.0;
    // (3, 3): D = 1 - 2 = -1, so alpha = 10 x 10 / (-1 x 100) = -1.
    roughY[2][3] = roughX[3][2] = 0.0;
    roughX[3][3] = 1.0;
    roughY[3][3] = -2.0;

    surfrout::LevelGrids g;
    g.zone = zone.data();
    g.elevation = z.data();
    g.riverDepth = riverDepth.data();
    g.riverWidth = riverWidth.data();
    g.roughX = roughX.data();
    g.roughY = roughY.data();
    g.level = level.data();
    g.nrows = kSize;
    g.ncols = kSize;
    g.cellSize = kCell;
    g.nodata = kNodata;
    const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    int seen[4] = {};
    for (double dt : {100.0, 7.5, 900.0}) {
        for (int r = 1; r <= kSize; ++r) {
            for (int c = 1; c <= kSize; ++c) {
                const bool own = zone[r][c] > kNodata;
                const surfrout::LevelSweepCell cell = surfrout::MakeLevelSweepCell(g, r, c, own, levelOld[r][c], dt);
                const surfrout::LevelSweepKind kind = surfrout::SweepKind(cell.code);
                ++seen[static_cast<int>(kind)];
                const std::string where = "cell " + std::to_string(r) + "," + std::to_string(c) + " dt " +
                                          std::to_string(dt);
                if (!own || !surfrout::IsLevelLandCell(g, r, c)) {
                    const bool river = own && surfrout::IsLevelRiverCell(g, r, c);
                    EXPECT_EQ(kind, river ? surfrout::LevelSweepKind::kRiver : surfrout::LevelSweepKind::kSkip)
                        << where;
                    continue;
                }
                const surfrout::LevelStencil st = surfrout::MakeLevelStencil(g, r, c);
                if (!st.flows) {
                    EXPECT_EQ(kind, surfrout::LevelSweepKind::kSkip) << where;
                    continue;
                }
                const double alpha = surfrout::LevelWeight(st, dt);
                const double expected = surfrout::NewLevel(st, levelOld[r][c], alpha, z[r][c]);
                double got = z[r][c];
                if (kind == surfrout::LevelSweepKind::kLand) {
                    const double H = level[r][c];
                    const double* north = r > 1 ? level[r - 1] : nullptr;
                    const double* zNorth = r > 1 ? z[r - 1] : nullptr;
                    const double* south = r < kSize ? level[r + 1] : nullptr;
                    const double* zSouth = r < kSize ? z[r + 1] : nullptr;
                    const double neighbour[4] = {
                        surfrout::SweepNeighbour(surfrout::SweepFace(cell.code, 0), H, z[r][c], north, zNorth, c),
                        surfrout::SweepNeighbour(surfrout::SweepFace(cell.code, 1), H, z[r][c], level[r], z[r], c + 1),
                        surfrout::SweepNeighbour(surfrout::SweepFace(cell.code, 2), H, z[r][c], south, zSouth, c),
                        surfrout::SweepNeighbour(surfrout::SweepFace(cell.code, 3), H, z[r][c], level[r], z[r], c - 1)};
                    for (int n = 0; n < 4; ++n) {
                        EXPECT_EQ(bits(neighbour[n]), bits(st.neighbour[n])) << where << " face " << n;
                    }
                    got = surfrout::SweptLevel(cell, neighbour);
                } else {
                    EXPECT_EQ(kind, surfrout::LevelSweepKind::kTerrain) << where;
                }
                EXPECT_EQ(bits(got), bits(expected)) << where << ": " << got << " against " << expected;
            }
        }
    }
    // Every kind of cell was met.
    for (int k = 0; k < 4; ++k) EXPECT_GT(seen[k], 0) << "kind " << k;
}

}  // namespace surfrout_kernels_test
